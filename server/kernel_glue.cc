// The kernel's start and stop in the steps the server process runs them in.
#include "server/kernel_glue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/request.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/debugger_sessions.h"
#include "kernel/error_report.h"
#include "kernel/kernel_begin.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/thread_blocks.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "platform/thread_slots.h"

namespace {

// Sets the calling thread's channel slot to 0 from a local status pair, so the kernel call that
// follows runs on no client's channel.
void ClearChannelSlot() {
  StatusPair st;
  mdr_tls_set(&st, 0, TLS_SLOT_CHA);
}

// Writes SYSTEM_STATUS under the SYS semaphore. An action of 0 leaves GBS_ACTION as it was: a
// failed begin passes (-2, 0) and a ready one passes (0, 1).
void SetSystemStatus(int32_t* base, int32_t sys, int32_t status, int32_t action) {
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  Wd(base, sys, SYS_SYSTEM_STATUS) = status;
  if (action != 0) Wd(base, sys, SYS_GBS_ACTION) = action;
}

// The steps after SYS exists; the first failing status.
int32_t OpenSteps(const KernelStart& s, int32_t sys) {
  int32_t* base = s.base;
  // The lengths are checked before anything is copied, so the memcpy calls below stay within the
  // MULTIDIR and DATABASE fields of SYS.
  if (s.home.size() > STB_MULTIDIR_BYTES || s.database.empty() ||
      s.database.size() > kSqlMaxNameBytes)
    return ERR_INVALID_MOS_PARAMETER;
  Wd(base, sys, SYS_MLEN) = static_cast<int32_t>(s.home.size());
  Wd(base, sys, SYS_DLEN) = static_cast<int32_t>(s.database.size());
  std::memcpy(&Wd(base, sys, SYS_MULTIDIR), s.home.data(), s.home.size());
  std::memcpy(&Wd(base, sys, SYS_DATABASE), s.database.data(), s.database.size());
  // DKSTA9 gets the home as a blank-padded field of kSqlMaxNameBytes with its length passed
  // separately. A longer home is cut to that length.
  char name[kSqlMaxNameBytes];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, s.home.data(), std::min<size_t>(s.home.size(), sizeof name));
  int32_t counts[4];
  std::copy(s.counts, s.counts + 4, counts);
  int32_t rc = 0;
  DKSTA9(&rc, name, kSqlMaxNameBytes, counts, s.pages, s.threads, s.check_option);
  // When DKSTA9 fails, the group commit wait is not set and the system databank is never opened.
  if (rc != 0) return rc;
  DKSetGroupCommitWait(s.group_commit_wait_us);
  // DSOpenSysdb opens the system databank in the databank kernel itself
  // (with its DCB); an open by DKOSY9 before it would make its open fail.
  int32_t status = 0;
  DSOpenSysdb(base, &status);
  return status;
}

}  // namespace

void KernelCheckBlockData(int32_t* status) {
  ClearChannelSlot();
  *status = DSChkBlkData();
}

void KernelOpenDatabase(int32_t* status, const KernelStart& start) {
  ClearChannelSlot();
  *status = DSChkBlkData();
  if (*status != 0) return;
  // rc carries the start mode into DSInitSys and comes back holding its status.
  int32_t rc = start.mode;
  DSInitSys(start.base, &rc);
  const int32_t sys = KernelSys(start.base);
  // Without SYS there is no RVEC to record the failure in, so DSInitSys's status is only returned.
  if (sys == 0) {
    *status = rc;
    return;
  }
  // Storage access is installed whenever SYS exists, even after a failed DSInitSys. Only a zero rc
  // goes on to the open steps.
  KernelInstallDkStorageAccess(start.base);
  if (rc == 0) rc = OpenSteps(start, sys);
  if (rc != 0) Wd(start.base, sys, SYS_RVEC) = rc;
  *status = rc;
}

void KernelAttachThread(int32_t* base, int32_t* status) {
  ClearChannelSlot();
  int32_t thr = 0;
  DSCreateThr(base, status, &thr);
}

void KernelFreeThread(int32_t* base, int32_t* status) {
  ClearChannelSlot();
  *status = 0;
  // Without a kernel, or when the current thread's block is not within the storage, nothing is
  // freed and the status stays 0.
  if (KernelSys(base) != 0 && InStorage(base, CurrentThread(), THR_WORDS)) DSFreeThr(base, status);
}

void KernelBegin(int32_t* base, int32_t* result) {
  ClearChannelSlot();
  const int32_t sys = KernelSys(base);
  if (sys == 0) {
    *result = -2;
    return;
  }
  int32_t check[8] = {};
  DKEXE1(DKF_BEG1, check);
  // A negative first check word is the databank kernel's refusal. Adding the base turns it into a
  // kernel error code, which is stored in RVEC and reported.
  if (check[0] < 0) {
    const int32_t code = check[0] + ERR_DATABANK_KERNEL_BEGIN_BASE;
    Wd(base, sys, SYS_RVEC) = code;
    DSErrRep("DKBEG1", 6, code, SEV_ERROR);
    SetSystemStatus(base, sys, -2, 0);
    *result = -2;
    return;
  }
  int32_t status = 0;
  DSBEG2(base, &status, Wd(base, sys, SYS_MODE));
  // A non-negative DSBEG2 status means the database is ready.
  if (status >= 0) {
    SetSystemStatus(base, sys, 0, 1);
    *result = 0;
    return;
  }
  int32_t state = 0, classified[SES_WORDS] = {};
  // DSSysErrState works out what the failed DSBEG2 left behind. Its state becomes the result, for
  // example -1 when the database runs but is unavailable.
  DSSysErrState(base, &state, classified);
  *result = state;
  // A databank's open that ended the begin was logged by the databank
  // kernel where it failed (the databank and the fault); the begin adds
  // its code. Its other failures it reported itself.
  if (const int32_t code = KernelBeginDatabankError(base); state != -1 && code != 0)
    DSErrRep("DSBEG2", 6, code, SEV_ERROR);
}

int32_t KernelBeginDatabankError(int32_t* base) {
  const int32_t sys = KernelSys(base);
  // RVEC counts as a databank's error only while the databank bit of RVEC_BITVEC is set.
  if (sys == 0 || (Wd(base, sys, SYS_RVEC_BITVEC) & RVEC_MASK_DATABANK) == 0) return 0;
  return Wd(base, sys, SYS_RVEC);
}

void KernelSetStopping(int32_t* base, int32_t* status) {
  ClearChannelSlot();
  const int32_t sys = KernelSys(base);
  if (sys == 0) {
    *status = DSBadHandle(base, 0);
    return;
  }
  // SYSTEM_STATUS 4 is written before the wake-up, so each debugger session that is woken finds
  // the system stopping.
  SetSystemStatus(base, sys, 4, 0);
  int32_t request[2] = {0, sys + SYS_USR_START};
  int32_t argument = 0;
  DSDBG2(base, request, DBG_WAKE_ALL, &argument);
  *status = 0;
}

void KernelStopXA(int32_t* base, int32_t* status) {
  ClearChannelSlot();
  if (KernelSys(base) == 0) {
    *status = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  DSStopTables(base);
  *status = 0;
}

void KernelStop(int32_t* base, int32_t* status) {
  ClearChannelSlot();
  int32_t rc = 0;
  // With a kernel, SYS is freed before the databank kernel shuts down; otherwise the shutdown
  // comes first. The background stop's rc is discarded, and only the shutdown's status is
  // returned.
  if (base != nullptr && KernelSys(base) != 0) {
    DSFreeSys(base);
    DKStopBackground(&rc);
    DKShutdown(status);
    return;
  }
  DKShutdown(status);
  DKStopBackground(&rc);
}

void SetChannelCancel(int32_t* base, int32_t cha, int32_t request_number) {
  // A cha that is 0, or whose block is not within the storage, is left alone. The store is atomic
  // because a running request reads this word while it runs.
  if (cha == 0 || !InStorage(base, cha, CHA_WORDS)) return;
  std::atomic_ref<int32_t>(Wd(base, cha, CHA_REQNO_CANCEL)).store(request_number);
}
