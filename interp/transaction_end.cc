// DSEndSessionTransaction and DSEndTransactionStatement (see transaction_end.h).
#include "interp/transaction_end.h"

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace interp {
namespace {

constexpr int32_t kEndCommitClient = 1962;
constexpr int32_t kEndRollback = 87;
constexpr int32_t kStartedHere = 82;
constexpr int32_t kScopeBackup = 4;
constexpr int32_t kStatusRunning = 3;

}  // namespace

// Returns ERR_NO_OPEN_TP only when the user has an XA entry, a nonzero TP lying inside the
// storage, and that TP's TP_FTR_START word differs from kStartedHere; every other case returns 0.
// It reads the user's words unchecked, so the caller must first confirm that usr lies in storage.
int32_t DSCheckXaBranch(int32_t* base, int32_t usr) {
  const int32_t tp = Wd(base, usr, USR_TP);
  return Wd(base, usr, USR_XAENT) != 0 && tp != 0 && InStorage(base, tp, TP_WORDS) &&
                 Wd(base, tp, TP_FTR_START) != kStartedHere
             ? ERR_NO_OPEN_TP
             : 0;
}

int32_t DSEndSessionTransaction(int32_t* base, int32_t usr, bool commit) {
  if (!InStorage(base, usr, USR_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  // The storage check must come first, because DSCheckXaBranch reads the user's words without
  // checking them.
  if (const int32_t rc = DSCheckXaBranch(base, usr)) return rc;
  if (DSGetTransScope(base, usr) == kScopeBackup) return 0;
  // Word 0 carries the end code in (commit or rollback) and DSEndTrans's status out, which is what
  // this returns.
  int32_t pb[3] = {commit ? kEndCommitClient : kEndRollback, usr, 0};
  DSEndTrans(base, pb);
  return pb[0];
}

int32_t DSEndTransactionStatement(int32_t* base, int32_t usr, int32_t stm, bool commit) {
  const int32_t status = DSEndSessionTransaction(base, usr, commit);
  if (status != 0) {
    // The failure may be the invalid-parameter case, where usr is outside storage, so the return
    // code is stored only when it fits.
    if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
    return status;
  }
  if (Wd(base, usr, USR_TRANSACTION_ENDED) == 0) Wd(base, usr, USR_TRANSACTION_ENDED) = 1;
  // Marks the statement and each caller up its chain as running, stopping at a zero link, a
  // statement outside storage, or after 65536 steps, so a cyclic chain cannot loop forever.
  for (int32_t s = stm, steps = 0; s != 0 && steps < (1 << 16); ++steps) {
    if (!InStorage(base, s, STM_WORDS)) break;
    Wd(base, s, STM_STATUS) = kStatusRunning;
    s = Wd(base, s, STM_CALLING_STM);
  }
  return 0;
}

}  // namespace interp
