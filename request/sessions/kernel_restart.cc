// Code 104: the kernel restarted by the administrator's session when it is
// the only one logged in. Every other request is held out of the kernel
// for the whole restart (DSHoldRequests): the restart frees the sessions,
// the open tables and databanks, the shared programs and every thread
// block's statements, and a login on another request thread runs its
// thread's login statement before it is admitted, so nothing else may run
// while those are freed and made again.
#include <cstring>

#include "kernel/control_blocks.h"
#include "kernel/control_tables.h"
#include "kernel/databank_control.h"
#include "kernel/kernel_begin.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "kernel/thread_blocks.h"
#include "kernel/xa_branches.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"
#include "request/info/catalog_requests.h"

namespace {

constexpr int32_t kRestartNameWord = 6, kRestartPasswordWord = 38;
constexpr int32_t kRestartWords = kRestartPasswordWord - 1 + kSqlMaxNameBytes / 4;
// The connect block the caller is logged in again with: 73 words, mode 2,
// the request's name and password of 128 bytes each.
constexpr int32_t kConnectWords = CNB_TEXT + 2 * kSqlMaxNameBytes / 4;

void SetStatus(int32_t* base, int32_t sys, int32_t status, int32_t action) {
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  Wd(base, sys, SYS_SYSTEM_STATUS) = status;
  if (action != 0) Wd(base, sys, SYS_GBS_ACTION) = action;
}

// Steps 2-4 with requests held out and the caller logged out: the lists
// freed, the system databank, the thread blocks and the kernel begun
// again. 0 when the system runs again (SYSTEM_STATUS 0, or -1 when the
// begin left it to the administrator), else the failure with the system
// stopped (-2).
int32_t Restart(int32_t* base, int32_t sys) {
  int32_t status = 0;
  DSFreeCtlTables(base, &status, 1);
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    std::memset(&Wd(base, sys, SYS_RVEC), 0, RVEC_WORDS * sizeof(int32_t));
    Wd(base, sys, SYS_GBS_ACTION) = 4;
    Wd(base, sys, SYS_THR_COUNT) = 0;
  }
  DSOpenSysdb(base, &status);
  // Every thread block stays on the chain and gets its statements again:
  // the other request threads are idle in the server, held out of the
  // kernel, and serve with them once requests are let in.
  for (int32_t thr = Wd(base, sys, SYS_THR); status == 0 && thr != 0; thr = Wd(base, thr, THR_NEXT))
    status = DSInitThrUsr(base, thr);
  if (status == 0) DSBEG2(base, &status, Wd(base, sys, SYS_MODE));
  if (status >= 0) {
    SetStatus(base, sys, 0, 1);
    return 0;
  }
  if (Wd(base, sys, SYS_RVEC) == 0) Wd(base, sys, SYS_RVEC) = status;
  int32_t state = 0, classified[SES_WORDS] = {};
  DSSysErrState(base, &state, classified);
  return state == -1 ? 0 : status;
}

}  // namespace

void DSRestartReq(int32_t* base, int32_t* block, int32_t words, int32_t usr, int32_t cha) {
  const BlockWords w{block};
  auto answer = [&](int32_t status) {
    w(3) = status < 0 ? exec_internal::Fail(base, usr, status) : status;
  };
  if (words < kRestartWords) return answer(ERR_ITEM_CODE_OUT_OF_RANGE);
  if (DSChkAdmIdent(base, usr) != 0) return answer(ERR_SESSION_ALREADY_INSIDE_PREPARE);
  // The restart logs every session out and frees what the request threads
  // serve them with: refused while anyone else is logged in, as taking the
  // database alone is, or while another request is inside the kernel.
  if (!DSHoldRequests(base)) return answer(ERR_OTHER_SESSIONS_CONNECTED);
  const int32_t sys = KernelSys(base);
  int32_t connect[kConnectWords] = {};
  connect[CNB_SIZE] = kConnectWords;
  connect[CNB_MODE] = 2;
  connect[CNB_IDENT_LENGTH] = kSqlMaxNameBytes;
  connect[CNB_PASSWORD_LENGTH] = kSqlMaxNameBytes;
  std::memcpy(connect + CNB_TEXT, w.Bytes(kRestartNameWord), kSqlMaxNameBytes);
  std::memcpy(reinterpret_cast<uint8_t*>(connect + CNB_TEXT) + kSqlMaxNameBytes,
              w.Bytes(kRestartPasswordWord), kSqlMaxNameBytes);
  std::memset(w.Bytes(kRestartPasswordWord), 0, kSqlMaxNameBytes);
  int32_t logout[SES_PRM_WORDS] = {0, cha, usr, 0};
  DSLogout(base, logout);
  const int32_t restarted = Restart(base, sys);
  if (restarted != 0) {
    SetStatus(base, sys, -2, 0);
    DSReleaseRequests(base);
    w(3) = restarted;
    w(4) = 0;
    return;
  }
  DSReleaseRequests(base);
  int32_t params[SES_PRM_WORDS] = {0, cha, 0, 0};
  DSConnectReq(base, params, connect, kConnectWords);
  std::memset(connect + CNB_TEXT, 0, 2 * kSqlMaxNameBytes);
  if (params[SES_PRM_STATUS] != 0 && params[SES_PRM_USR] != 0) {
    int32_t failed[SES_PRM_WORDS] = {0, 0, params[SES_PRM_USR], 0};
    DSLogout(base, failed);
    params[SES_PRM_USR] = params[SES_PRM_LVL] = 0;
  }
  w(3) = params[SES_PRM_STATUS];
  w(4) = params[SES_PRM_USR];
  w(5) = params[SES_PRM_LVL];
}
