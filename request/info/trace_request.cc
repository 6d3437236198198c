// DSTraceReq (see trace_request.h).
#include "request/info/trace_request.h"

#include "interp/instruction_trace.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"

namespace {

constexpr int32_t kSwitchWords = 4;

// The session's trace block once no switch is on any more (its first four
// words 0) is freed: DAMAE2 then reads no block at all.
void FreeWhenOff(int32_t* base, int32_t usr) {
  int32_t& field = Wd(base, usr, USR_TRACEFLAGS);
  if (field == 0 || !InStorage(base, field, interp::kTraceBlockWords)) return;
  for (int32_t k = 0; k < kSwitchWords; ++k)
    if (sqlpool_word(base, int64_t{field} + k) != 0) return;
  DSGetMem(base, &field, 0);
  field = 0;
}

}  // namespace

int32_t DSTraceReq(int32_t* base, int32_t usr, int32_t which, int32_t value) {
  if (which >= 1 && which <= 7) return TRACE_NO_COMPILER_SWITCH;
  if (which >= 8 && which <= 11) {
    const int32_t rc = interp::DATraceSwitch(base, usr, which, value);
    FreeWhenOff(base, usr);
    return rc;
  }
  if (which == 12 || which == 13) {
    Wd(base, usr, USR_PSM_DUMP_FLAG) = value == 0 ? 0 : which - 11;
    return 0;
  }
  return TRACE_REFUSED;
}
