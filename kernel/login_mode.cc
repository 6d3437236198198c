// DSLoginMode, DSSetExclusive, the requests' entry gate and the two
// no-operation requests.
#include <atomic>

#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"

namespace {

constexpr int32_t kExclusiveKind = 5;
constexpr int32_t kCleanupBytes = 8;

}  // namespace

int32_t DSLoginMode(int32_t* base, int32_t mode) {
  const int32_t sys = KernelSys(base);
  if (sys == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  if (mode != 1 && mode != 0 && mode != -1) return ERR_INVALID_MOS_PARAMETER;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  // Logins read the word without the lock.
  std::atomic_ref<int32_t> word(Wd(base, sys, SYS_LOGIN_MODE));
  if (mode != -1) word.store(mode);
  return word.load();
}

void DSSetExclusive(int32_t* base, int32_t* params, int32_t take) {
  const int32_t sys = KernelSys(base);
  const int32_t usr = params[SES_PRM_USR];
  if (sys == 0) {
    params[SES_PRM_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  if (!InStorage(base, usr, USR_WORDS)) {
    params[SES_PRM_STATUS] = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  if (take == 1) {
    int32_t entry = 0;
    DSGetMem(base, &entry, kCleanupBytes);
    int32_t status = entry == 0 ? ERR_SQLPOOL_EXHAUSTED : 0;
    if (status == 0) {
      EnqdeqGuard guard(&Wd(base, sys, SYS_S));
      if (Wd(base, sys, SYS_USECOUNT) > 1)
        status = ERR_OTHER_SESSIONS_CONNECTED;
      else
        Wd(base, sys, SYS_SYSTEM_EXCLUSIVE) = 1;
    }
    if (status == 0) {
      Wd(base, entry, 1) = kExclusiveKind;
      Wd(base, entry, 0) = Wd(base, usr, USR_CLN);
      Wd(base, usr, USR_CLN) = entry;
    } else {
      if (entry != 0) DSGetMem(base, &entry, 0);
      Wd(base, usr, USR_RVEC_RCODE) = status;
    }
    params[SES_PRM_STATUS] = status;
    return;
  }
  for (int32_t at = usr + USR_CLN, steps = 0; sqlpool_word(base, at) != 0 && steps < (1 << 20);
       at = sqlpool_word(base, at), ++steps) {
    int32_t e = sqlpool_word(base, at);
    if (!InStorage(base, e, 2)) break;
    if (Wd(base, e, 1) != kExclusiveKind) continue;
    sqlpool_word(base, at) = Wd(base, e, 0);
    DSGetMem(base, &e, 0);
    break;
  }
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    Wd(base, sys, SYS_SYSTEM_EXCLUSIVE) = 0;
  }
  params[SES_PRM_STATUS] = 0;
}

void DSReqCode35(int32_t*, int32_t* params) {
  params[SES_PRM_STATUS] = 0;
}

void DSReqCode36(int32_t*, int32_t* params) {
  params[SES_PRM_STATUS] = 0;
}

int32_t DSEnterRequest(int32_t* base) {
  const int32_t sys = KernelSys(base);
  if (sys == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  std::atomic_ref<int32_t> in(Wd(base, sys, SYS_REQUESTS_IN));
  // Counted first, then the hold looked at in the same word: a restart that
  // takes the hold after this sees the count, one that took it before is
  // seen here.
  if ((in.fetch_add(1) & REQUESTS_HELD) != 0) {
    in.fetch_sub(1);
    return ERR_ACCESS_DENIED_ZAVOR_MULTIUSER;
  }
  // The thread's own user borrows the working session's transaction for
  // the catalog work it runs for it, and keeps it after. A request starts
  // without it: it may be another session's, which may have ended since
  // on another thread and its block been freed and given to another use,
  // and a statement run as the thread's user (a message's severity) read
  // that block as a transaction.
  if (const int32_t thr = CurrentThread(); InStorage(base, thr, THR_WORDS))
    Wd(base, thr + THR_USR_START, USR_TP) = 0;
  return 0;
}

void DSLeaveRequest(int32_t* base) {
  if (const int32_t sys = KernelSys(base); sys != 0)
    std::atomic_ref<int32_t>(Wd(base, sys, SYS_REQUESTS_IN)).fetch_sub(1);
}

bool DSHoldRequests(int32_t* base) {
  const int32_t sys = KernelSys(base);
  if (sys == 0) return false;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  // Logins are admitted under this semaphore: with the hold taken inside
  // it, no session is admitted after the count was read.
  const int32_t state = Wd(base, sys, SYS_SYSTEM_STATUS);
  if (Wd(base, sys, SYS_USECOUNT) != 1 || (state != 0 && state != -1)) return false;
  int32_t alone = 1;
  if (!std::atomic_ref<int32_t>(Wd(base, sys, SYS_REQUESTS_IN))
           .compare_exchange_strong(alone, 1 | REQUESTS_HELD))
    return false;
  Wd(base, sys, SYS_SYSTEM_STATUS) = 2;
  return true;
}

void DSReleaseRequests(int32_t* base) {
  if (const int32_t sys = KernelSys(base); sys != 0)
    std::atomic_ref<int32_t>(Wd(base, sys, SYS_REQUESTS_IN)).fetch_and(~REQUESTS_HELD);
}
