// DSPrepareInReq and DSPrepareOldReq (see older_prepare.h).
#include "request/older_prepare.h"

#include <string>

#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"

namespace {

constexpr int32_t kBadRequest = -16183;
constexpr int32_t kNotAQuery = -14401;
constexpr int32_t kMinAreaWords = 4;
// The statement kind word of a compiled descriptor.
constexpr int32_t kDescriptorKind = 1;

bool InRange(int32_t k, int32_t low, int32_t high) {
  return k >= low && k <= high;
}

// The old prepare area from word `at`: its count word must exceed 3 and the
// area lie inside the `words` received.
bool AreaInside(const int32_t* block, int32_t words, int32_t at) {
  if (at > words) return false;
  const int32_t count = block[at - 1];
  return count >= kMinAreaWords && count <= words - at + 1;
}

// A statement's kind through its compiled descriptor; 0 when it has none.
int32_t StatementKind(int32_t* base, int32_t stm) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (com == 0 || !InStorage(base, com, COM_SD + 1)) return 0;
  const int32_t sd = Wd(base, com, COM_SD);
  return sd != 0 && InStorage(base, sd, kDescriptorKind + 1) ? Wd(base, sd, kDescriptorKind) : 0;
}

// The text step of the prepare, which both layouts end in.
int32_t PrepareTextStep(int32_t* base, int32_t usr) {
  static const std::string kName = "DSPrepareText";
  DSErrRep(kName.data(), static_cast<int32_t>(kName.size()), KERNEL_NOT_STARTED, SEV_ERROR);
  Wd(base, usr, USR_RVEC_RCODE) = KERNEL_NOT_STARTED;
  return KERNEL_NOT_STARTED;
}

}  // namespace

void DSPrepareInReq(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  w(9) = 0;
  if (!AreaInside(block, words, 12)) {
    w(3) = kBadRequest;
    return;
  }
  if (const int32_t context = w(5); context != 0) {
    const bool open = AnySessionStatement(
        base, usr, [&](int32_t s) { return s == context && Wd(base, s, STM_STATUS) == STM_OPEN; });
    if (!open) {
      w(3) = DSBadHandle(base, usr);
      return;
    }
    const int32_t kind = StatementKind(base, context);
    if (!(kind == 1 || kind == 2 || kind == 16 || InRange(kind, 57, 59))) {
      w(3) = kNotAQuery;
      Wd(base, usr, USR_RVEC_RCODE) = kNotAQuery;
      return;
    }
  }
  w(3) = PrepareTextStep(base, usr);
}

void DSPrepareOldReq(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  w(7) = 0;
  if (!AreaInside(block, words, 10)) {
    w(3) = kBadRequest;
    return;
  }
  w(3) = PrepareTextStep(base, usr);
}
