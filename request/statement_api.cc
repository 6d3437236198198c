// DSSelStm and DSPrepStm over the kernel's statement blocks and record
// access's cursor order numbers.
#include "request/statement_api.h"

#include <cstring>

#include "dict/upper_services.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/execute/sequence_values.h"
#include "request/level2/error_codes.h"

int32_t DSSelStm(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1], stm = pb[2];
  // On a bad session or statement, pb[0] gets DSBadHandle's answer and the same value is returned.
  if (!InStorage(base, usr, USR_WORDS) || !InStorage(base, stm, STM_WORDS)) {
    pb[0] = DSBadHandle(base, usr);
    return pb[0];
  }
  // On success pb[0] is 0 and the return value is the new cursor order number, not a status.
  const int32_t order = DSNextCursorOrder(base, usr);
  Wd(base, stm, STM_STATUS) = STM_SELECTED;
  Wd(base, stm, STM_CURSOR_ORDER_NUMBER) = order;
  pb[0] = 0;
  return order;
}

int32_t DSPrepStm(int32_t* base, int32_t* pb, int32_t number, const int16_t* header,
                  int32_t header_length, const int32_t* body, int32_t body_length) {
  const int32_t usr = pb[1];
  // A successful create puts back the caller's pb[0]. A failed create answers its code in pb[0]
  // with pb[2] left 0.
  const int32_t kept = pb[0];
  pb[2] = 0;
  int32_t stm = 0;
  int32_t rc = DSCreateStm(base, usr, number, header, header_length, body, body_length, &stm);
  if (rc != 0) return pb[0] = rc;
  pb[0] = kept;
  rc = DSOpenStm(base, 0, usr, stm);
  // ERR_INVALID_SYSTEM_IDENTIFIER does not discard the statement: it is handed back in pb[2] with
  // that code. For other failures, the result vector is saved around DSCloseStm so the open's
  // failure is what the caller sees.
  if (rc != 0 && rc != ERR_INVALID_SYSTEM_IDENTIFIER) {
    int32_t rvec[RVEC_WORDS];
    std::memcpy(rvec, &Wd(base, usr, USR_RVEC_RCODE), sizeof rvec);
    DSCloseStm(base, usr, &stm);
    std::memcpy(&Wd(base, usr, USR_RVEC_RCODE), rvec, sizeof rvec);
    return pb[0] = Wd(base, usr, USR_RVEC_RCODE);
  }
  pb[2] = stm;
  return pb[0] = rc;
}

namespace {

// The services are filled in once, during static initialisation, before
// RequestInstallDictionaryServices hands out their address.
const DDUpperServices kServices = [] {
  DDUpperServices s{};
  s.sel_stm = DSSelStm;
  s.prep_stm = DSPrepStm;
  s.seq_value = DSSeqValue;
  s.map_error_code = DSMapErrorCode;
  return s;
}();

}  // namespace

void RequestInstallDictionaryServices() {
  DDInstallUpperServices(&kServices);
}
