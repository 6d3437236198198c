// The background threads' loop: registration into a slot, the master that
// waits for work and scans the transaction states, the slaves that wait in
// their queue, and the work unit that applies one committed transaction's
// records from the commit set and secures it.
#include "dk/background_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "dk/bufferpool.h"
#include "dk/checkpoint.h"
#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/error_log.h"
#include "dk/request.h"
#include "dk/set_pages.h"
#include "dk/set_table.h"
#include "dk/stored_tss.h"
#include "dk/table_entries.h"
#include "dk/test_points.h"
#include "dk/transactions.h"
#include "platform/enqdeq.h"

namespace {

using dkset::RoutineIndex;

// The securing of units, one at a time while units overlap ("Restart-no.
// queue": it moves the restart number on).
constexpr int32_t BP_LOCK_SECURING = BP_LOCK_RESTART_NUMBER;

// Whether the next unit may start once a unit's records are all read (off
// only for tests that run units one at a time).
std::atomic<bool> overlapping_units{true};

// Set on the background threads (DKSSD1) once they hold a slot.
thread_local bool background_thread = false;

// The securing wait (DKSetSecuringWait), and when the queue of applied
// transactions (word 158) last took a member while empty.
std::atomic<int32_t> securing_wait_us{kDefaultSecuringWaitMicroseconds};
std::atomic<int64_t> queued_since_us{0};

int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t* A() {
  return Bufferpool();
}

bool Up() {
  return LoadWord(BP_STATUS) == BP_STATUS_UP;
}

// TSS states are read under the TSS lock by other threads.
void SetState(int32_t tss, int32_t state) {
  DKLock(BP_LOCK_TSS_HASH);
  A()[tss + TSS_STATE] = state;
  DKUnlock(BP_LOCK_TSS_HASH);
}

// Takes the first unused slot (state 1); 0 when every slot is taken.
int32_t Register() {
  int32_t* a = A();
  EnqdeqGuard guard(a + BP_LOCK_SERVER);
  for (int32_t s = a[BP_FIRST_SWA]; s > 0 && s <= a[BP_LAST_SWA]; s += SWA_WORDS) {
    if (LoadWord(s + SWA_STATE) == SLOT_UNUSED) {
      StoreWord(s + SWA_STATE, SLOT_PREPARING);
      return s;
    }
  }
  return 0;
}

// Under lock 210: the slot becomes the master when there is none.
bool ClaimMaster(int32_t slot) {
  int32_t* a = A();
  EnqdeqGuard guard(a + BP_LOCK_BACKGROUND_CS_READ);
  if (LoadWord(BP_MASTER_SLOT) == 0) StoreWord(BP_MASTER_SLOT, slot);
  return LoadWord(BP_MASTER_SLOT) == slot;
}

// A slave waits in the slave queue until it is woken; then, when the
// master's place is free, it takes it.
void SlaveWait(int32_t slot) {
  int32_t* a = A();
  DKLock(BP_LOCK_BACKGROUND_CS_READ);
  if (LoadWord(BP_MASTER_SLOT) == 0) {
    StoreWord(BP_MASTER_SLOT, slot);
    DKUnlock(BP_LOCK_BACKGROUND_CS_READ);
    return;
  }
  a[slot + ENTRY_LINK] = a[BP_SLAVE_QUEUE];
  a[BP_SLAVE_QUEUE] = slot;
  StoreWord(slot + SWA_STATE, SLOT_INACTIVE_SLAVE);
  DKUnlock(BP_LOCK_BACKGROUND_CS_READ);
  DKLock(slot + SWA_WAKE);
  StoreWord(slot + SWA_STATE, SLOT_ACTIVE_SLAVE);
  // Woken while a master runs: to take records of the unit being read.
  if (Up() && LoadWord(BP_MASTER_SLOT) != 0) DKTakeUnitRecords(slot);
  ClaimMaster(slot);
}

// The master gives its place up and wakes the first slave, which takes it.
void GiveUpMaster() {
  int32_t* a = A();
  DKLock(BP_LOCK_BACKGROUND_CS_READ);
  StoreWord(BP_MASTER_SLOT, 0);
  const int32_t slave = a[BP_SLAVE_QUEUE];
  if (slave > 0) a[BP_SLAVE_QUEUE] = a[slave + ENTRY_LINK];
  DKUnlock(BP_LOCK_BACKGROUND_CS_READ);
  if (slave > 0) DKUnlock(slave + SWA_WAKE);
}

// Once a unit's records are read, while nobody has taken the master's
// place yet: the first slave is woken to take it.
void WakeNextMaster() {
  int32_t* a = A();
  DKLock(BP_LOCK_BACKGROUND_CS_READ);
  int32_t slave = 0;
  if (LoadWord(BP_MASTER_SLOT) == 0) {
    slave = a[BP_SLAVE_QUEUE];
    if (slave > 0) a[BP_SLAVE_QUEUE] = a[slave + ENTRY_LINK];
  }
  DKUnlock(BP_LOCK_BACKGROUND_CS_READ);
  if (slave > 0) DKUnlock(slave + SWA_WAKE);
}

// The master waits for a request (under lock 204); false when the kernel
// is no longer up (lock 204 then given back).
bool AwaitWork(int32_t slot) {
  DKLock(BP_LOCK_BACKGROUND_QUEUE);
  // Read without the lock elsewhere, so changed atomically. A slave that
  // became master after the stop woke it has no wake left to wait for.
  if (!Up()) {
    DKUnlock(BP_LOCK_BACKGROUND_QUEUE);
    return false;
  }
  if (LoadWord(BP_PENDING_BACKGROUND) >= 1) {
    AddWord(BP_PENDING_BACKGROUND, -1);
  } else {
    StoreWord(slot + SWA_STATE, SLOT_INACTIVE);
    DKUnlock(BP_LOCK_BACKGROUND_QUEUE);
    DKLock(slot + SWA_WAKE);
    DKLock(BP_LOCK_BACKGROUND_QUEUE);
  }
  if (!Up()) {
    DKUnlock(BP_LOCK_BACKGROUND_QUEUE);
    return false;
  }
  DKLock(BP_LOCK_SERVER);
  DKUnlock(BP_LOCK_BACKGROUND_QUEUE);
  return true;
}

// Puts an entry into the queue at word 158 by its commit number; lock 206
// held.
void InsertApplied(int32_t tss) {
  int32_t* a = A();
  int32_t* at = &a[BP_AFTER_PROC_QUEUE];
  while (*at > 0 && a[*at + TSS_COMMIT] < a[tss + TSS_COMMIT]) at = &a[*at + TSS_LINK];
  a[tss + TSS_LINK] = *at;
  *at = tss;
}

bool NoFreeEntry() {
  int32_t* a = A();
  EnqdeqGuard guard(a + BP_LOCK_TSS_FREE);
  return a[a[BP_TSS_HASH] + HASH_FREE_HEAD] <= 0;
}

// Applied transactions wait in the queue at word 158 (ascending commit
// number, linked through TSS word 7) until their pages are written: up to
// the flush rate (word 153) of them share one write, while more commits
// wait to be applied or come within the securing wait, unless one has a
// committer waiting for it to be secured. Queues the transaction; true when
// the queue is to be written now.
bool QueueApplied(int32_t tss, int32_t applied) {
  int32_t* a = A();
  a[tss + TSS_APPLIED_RESULT] = applied;
  SetState(tss, TSS_AFTER_PROC);
  EnqdeqGuard guard(a + BP_LOCK_BACKGROUND_IO);
  if (a[BP_AFTER_PROC_QUEUE] == 0) queued_since_us.store(NowMicroseconds());
  InsertApplied(tss);
  int32_t count = 0;
  bool waiting = false;
  for (int32_t x = a[BP_AFTER_PROC_QUEUE]; x > 0; x = a[x + TSS_LINK]) {
    waiting = waiting || a[x + TSS_KIND] == kKindWaitSecured;
    ++count;
  }
  const bool more = LoadWord(BP_PENDING_BACKGROUND) > 0;
  const bool later = more || (securing_wait_us.load() > 0 && Up());
  return waiting || !later || count >= a[BP_BACKGROUND_FLUSH_RATE] || NoFreeEntry();
}

// With applied transactions queued for their page write and nothing to
// apply: whether a wake came within the securing wait (the master then
// takes it, and the commit it brings shares the queue's write). Not once
// the queue is ten waits old, nor while a begin finds no free entry (the
// secured ones go back to the free list only after the write).
bool WakeWithinSecuringWait() {
  int32_t* a = A();
  const int64_t wait = securing_wait_us.load();
  bool queued = false;
  {
    EnqdeqGuard guard(a + BP_LOCK_BACKGROUND_IO);
    queued = a[BP_AFTER_PROC_QUEUE] > 0;
  }
  if (wait <= 0 || !queued) return false;
  const int64_t until = std::min(NowMicroseconds() + wait, queued_since_us.load() + 10 * wait);
  while (Up() && NowMicroseconds() < until && !NoFreeEntry()) {
    if (LoadWord(BP_PENDING_BACKGROUND) > 0) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// A run whose page write failed: its pages are not all on disk, so none of
// it is secured, in this run of the kernel or later. Its members stay
// applied (state 19) in no queue: the secured number and every restart
// stamp stay below them, and the restart replays them from the commit set.
// They are not written again: the pool answers every later get of a page
// whose write failed with the failure, and once the databank's buffers are
// dropped (at its close) a later page write would find nothing left to
// write and secure changes that never reached the disk. A committer
// waiting for one of them to be secured is answered with the failure.
void KeepUnsecured(int32_t run, int32_t failure) {
  int32_t* a = A();
  std::vector<int32_t> members;
  for (int32_t x = run, n = 0; DKIsTssEntry(x) && n <= a[BP_TSS_COUNT]; x = a[x + TSS_LINK], ++n)
    members.push_back(x);
  bool answer = false;
  DKLock(BP_LOCK_TSS_HASH);
  for (int32_t x : members) {
    answer = answer || a[x + TSS_KIND] == kKindWaitSecured;
    a[x + TSS_LINK] = 0;
  }
  DKUnlock(BP_LOCK_TSS_HASH);
  if (answer) DKWakeSynchronousCommitter(failure);
}

bool SecureRun(int32_t slot);

// The members one group write takes at most: the flush rate (word 153),
// without a bound when it is 0 (every applied unit written at once, with
// whatever the queue holds by then).
int32_t FlushRate() {
  const int32_t rate = A()[BP_BACKGROUND_FLUSH_RATE];
  return rate > 0 ? rate : INT32_MAX;
}

// Writes the pages of every queued transaction, then marks them secured
// (only when every page was written); a committer of kind 129 is woken here.
// `slot` shows the write in its state (0: a thread in a unit's apply, whose
// state stays). Units that overlap secure one at a time, and the queue
// grows while an earlier write holds the turn: what it holds once this
// write has its turn is written in runs of at most the flush rate, in
// commit order, until a run fails (members queued later are left to the
// units that queued them, or to the master's write after the securing wait).
void SecureQueued(int32_t slot) {
  int32_t* a = A();
  EnqdeqGuard securing(a + BP_LOCK_SECURING);
  int32_t queued = 0;
  {
    EnqdeqGuard queue(a + BP_LOCK_BACKGROUND_IO);
    for (int32_t x = a[BP_AFTER_PROC_QUEUE]; x > 0; x = a[x + TSS_LINK]) ++queued;
  }
  const int32_t rate = FlushRate();
  for (; queued > 0 && SecureRun(slot); queued -= rate) {
  }
}

// Writes one run of the queue (its first members, the flush rate's number
// at most), the turn to secure (lock 224) held; false when the queue was
// empty or the run's write failed.
bool SecureRun(int32_t slot) {
  int32_t* a = A();
  DKLock(BP_LOCK_BACKGROUND_IO);
  int32_t run = a[BP_AFTER_PROC_QUEUE], last = 0;
  {
    int32_t x = run;
    for (int32_t n = 1, rate = FlushRate(); x > 0 && n < rate; ++n)
      x = a[x + TSS_LINK];
    a[BP_AFTER_PROC_QUEUE] = x > 0 ? a[x + TSS_LINK] : 0;
    if (x > 0) a[x + TSS_LINK] = 0;
  }
  // The last one's header is found now: once secured, its entry may be
  // given back by a master's scan and taken by a begin, which clears the
  // words naming the header, before this thread stamps it.
  DKHeaderPlace header;
  for (int32_t x = run; x > 0; x = a[x + TSS_LINK])
    if (a[x + TSS_COMMIT] > last) last = a[x + TSS_COMMIT], header = DKHeaderPlaceOf(x);
  DKUnlock(BP_LOCK_BACKGROUND_IO);
  if (run == 0) return false;
  if (slot != 0) StoreWord(slot + SWA_STATE, SLOT_IO);
  int32_t pag[PAGREQ_WORDS] = {};
  pag[PAGREQ_ORDER] = last;
  DKReachTestPoint(DKTestPoint::kRunWriting, last);
  const int32_t written = DKPAG0(pag, 2);
  if (slot != 0) StoreWord(slot + SWA_STATE, SLOT_QUEUES);
  // The pool has reported the failed write against its databank.
  if (written != 0) {
    KeepUnsecured(run, written);
    return false;
  }
  // A member whose databank has a copy out of step waits for its
  // checkpoint unit, and so does every later one.
  DKAskCheckpoints(run);
  // The results of the committers waiting for their securing are read
  // with the entries' states: once the lock is given back, a master's scan
  // may give a secured entry back and a begin take it again.
  std::vector<int32_t> results;
  DKLock(BP_LOCK_TSS_HASH);
  for (int32_t x = run; x > 0; x = a[x + TSS_LINK]) {
    if (a[x + TSS_STATE] == TSS_CHECKPOINT) continue;
    a[x + TSS_STATE] = TSS_SECURED;
    // Stored whole: the pool's report and tests watch it without the lock.
    StoreWord(BP_TSS_SAFE_COMMIT, std::max(a[BP_TSS_SAFE_COMMIT], a[x + TSS_COMMIT]));
    ++a[BP_TSS_SECURED];
    if (a[x + TSS_KIND] == kKindWaitSecured) results.push_back(a[x + TSS_APPLIED_RESULT]);
  }
  DKUnlock(BP_LOCK_TSS_HASH);
  // Not simply to `last`: a lower commit number may still be on its way
  // into the commit set.
  DKRaiseSecuredNumber();
  // Stamped while the entries still name their headers, and before the trim
  // may take the header's page out. The commits are secured whatever the
  // stamp's fate: a failure is reported and costs the restart replay work.
  DKReachTestPoint(DKTestPoint::kRunSecured, last);
  DKFPQ1(header);
  {
    // What frees or stores entries runs as the master's scan does, under
    // lock 222, so that no entry is given back twice.
    EnqdeqGuard choosing(a + BP_LOCK_SERVER);
    // The entries just secured go back to the free list now rather than at
    // the next wake, which may not come while begins find no free entry; a
    // waiting committer reads only word 144 once woken, not its entry.
    DKScanTransactionStates();
    // Secured entries that running views still hold, once there are too
    // many of them or none is left to begin with, are kept as stored
    // records.
    DKStoreTssOverflow();
  }
  // The commit set's pages of what is secured may be taken again; the stamp
  // is in its page already.
  DKMarkCommitSet();
  // Synchronous commits run one at a time (lock 244), so at most one waits;
  // it finds the work of this page write done.
  for (int32_t result : results) DKWakeSynchronousCommitter(result);
  return true;
}

// A unit cut short: left applied (state 19) in no queue, as a run whose
// page write failed is; a committer waiting for its securing is answered
// with the failure.
void KeepUnapplied(int32_t tss, int32_t failure) {
  int32_t* a = A();
  a[tss + TSS_APPLIED_RESULT] = failure;
  DKLock(BP_LOCK_TSS_HASH);
  a[tss + TSS_STATE] = TSS_AFTER_PROC;
  a[tss + TSS_LINK] = 0;
  const bool answer = a[tss + TSS_KIND] == kKindWaitSecured;
  DKUnlock(BP_LOCK_TSS_HASH);
  if (answer) DKWakeSynchronousCommitter(failure);
}

// Writes the queue now, or leaves it to the master, woken for it: once it
// finds nothing to apply it writes the queue (after the securing wait).
void Secure(int32_t slot, int32_t tss, int32_t applied) {
  if (QueueApplied(tss, applied))
    SecureQueued(slot);
  else if (LoadWord(BP_PENDING_BACKGROUND) == 0)
    DKBTW0(24);
}

// The locks that order the units: lock 248 taken, then either lock 250
// taken (a unit of a commit kind or a checkpoint unit; lock 248 kept, true)
// or lowered without a wait and lock 248 given back (false).
bool DKUnitLocks(int32_t kind, bool checkpoint) {
  DKLock(BP_LOCK_BACKGROUND_SYNCH);
  if (kind != 0 || checkpoint) {
    DKLock(BP_LOCK_KERNEL_250);
    return true;
  }
  PoolWord(BP_LOCK_KERNEL_250 + ENQDEQ_COUNT).fetch_sub(1);
  DKUnlock(BP_LOCK_BACKGROUND_SYNCH);
  return false;
}

// Under lock 222, at the start of a unit: the unit waits (its wait-for pair
// lowered once for each) for every active unit that committed before it
// prepared, whose changes its own may rest on: both that unit's prepare
// number and its parallel count (slot words 1 and 3) below this unit's
// prepare number. The ends of those units' records give the pair back.
void OrderAfterEarlierUnits(int32_t slot) {
  int32_t* a = A();
  for (int32_t s = a[BP_FIRST_SWA]; s > 0 && s <= a[BP_LAST_SWA]; s += SWA_WORDS)
    if (s != slot && LoadWord(s + SWA_STATE) == SLOT_ACTIVE &&
        a[s + SWA_TRANS] < a[slot + SWA_TRANS] && a[s + SWA_PARALLEL] < a[slot + SWA_TRANS])
      PoolWord(slot + SWA_LOCK1 + ENQDEQ_COUNT).fetch_sub(1);
}

// Under lock 222, once a unit's records are applied: the later active units
// that wait for this one (the counterpart of OrderAfterEarlierUnits).
void ReleaseLaterUnits(int32_t slot) {
  int32_t* a = A();
  for (int32_t s = a[BP_FIRST_SWA]; s > 0 && s <= a[BP_LAST_SWA]; s += SWA_WORDS)
    if (s != slot && LoadWord(s + SWA_STATE) == SLOT_ACTIVE &&
        a[s + SWA_SEQNO] > a[slot + SWA_SEQNO] && a[s + SWA_TRANS] > a[slot + SWA_TRANS] &&
        a[s + SWA_TRANS] > a[slot + SWA_PARALLEL])
      DKUnlock(s + SWA_LOCK1);
}

// The work unit of one committed transaction, begun with lock 222 held.
// With overlapping units, once its records are all read the master's place
// goes on, and the next unit may begin while this one's last records are
// applied and it is secured: a unit whose transaction prepared after an
// active one committed waits for that one's records to be applied first.
void WorkUnit(int32_t slot, int32_t tss) {
  int32_t* a = A();
  const bool overlap = overlapping_units.load();
  a[slot + SWA_PHASE] = a[tss + TSS_STATE] == TSS_CHECKPOINT ? TSS_CHECKPOINT : TSS_TABLE_PROC;
  SetState(tss, TSS_TABLE_PROC);
  a[slot + SWA_TRANS] = a[tss + TSS_PREPARE];
  a[slot + SWA_PARALLEL] = a[tss + TSS_PARALLEL];
  if (overlap) OrderAfterEarlierUnits(slot);
  a[slot + SWA_SEQNO] = ++a[BP_LAST_UNIT];
  StoreWord(slot + SWA_STATE, SLOT_ACTIVE);
  DKUnlock(BP_LOCK_SERVER);
  ++a[slot + SWA_COUNT];
  const bool checkpoint = a[slot + SWA_PHASE] == TSS_CHECKPOINT;
  const int32_t kind = a[tss + TSS_KIND];
  DKReachTestPoint(DKTestPoint::kUnitBegun, a[tss + TSS_COMMIT]);
  if (overlap) {
    DKLock(slot + SWA_LOCK1);
    DKUnlock(slot + SWA_LOCK1);
  }
  // A unit of a commit kind or a checkpoint unit runs once every unit begun
  // before it has ended (it takes lock 250, which every other unit lowers
  // while it runs) and keeps lock 248, which the next unit takes first: a
  // kind-128 unit until its records are applied, the others to their end.
  bool ordered = DKUnitLocks(kind, checkpoint);
  int32_t logged = 0;
  if (checkpoint) {
    DKStartCheckpointUnit();
    logged = DKPassCheckpointLog(tss);
  }
  DKOpenUnitReading(tss, overlap);
  DKTakeUnitRecords(slot);
  // Every record is read and, with overlapping units, the master's place
  // given up by the reader of the header: a slave takes it.
  if (overlap) WakeNextMaster();
  int32_t applied = DKCloseUnitReading(slot, tss);
  if (applied == 0 && logged < 0) applied = logged;
  if (checkpoint) DKEndCheckpointUnit();
  if (kind == kKindWaitApplied && !checkpoint && ordered) {
    DKUnlock(BP_LOCK_BACKGROUND_SYNCH);
    ordered = false;
  }
  // Its committer was woken when the records were first applied; a
  // checkpoint unit passes them again while a later committer may wait.
  if (kind == kKindWaitApplied && !checkpoint) DKWakeSynchronousCommitter(applied);
  DKReachTestPoint(DKTestPoint::kUnitApplied, a[tss + TSS_COMMIT]);
  if (overlap) {
    EnqdeqGuard choosing(a + BP_LOCK_SERVER);
    StoreWord(slot + SWA_STATE, SLOT_QUEUES);
    ReleaseLaterUnits(slot);
  } else {
    StoreWord(slot + SWA_STATE, SLOT_QUEUES);
  }
  // A unit whose records the stop of the server cut short (an apply that
  // waited for a databank to grow) is not secured: the secured number and
  // every restart stamp stay below it, and the restart replays it.
  if (applied < 0 && !Up())
    KeepUnapplied(tss, applied);
  else
    Secure(slot, tss, applied);
  if (ordered) DKUnlock(BP_LOCK_BACKGROUND_SYNCH);
  DKUnlock(BP_LOCK_KERNEL_250);
}

// Nothing to apply: the master's place goes to a slave.
void NothingToApply(int32_t slot) {
  int32_t* a = A();
  DKUnlock(BP_LOCK_SERVER);
  if (WakeWithinSecuringWait()) return;
  SecureQueued(slot);
  StoreWord(slot + SWA_STATE, SLOT_CHECKING);
  GiveUpMaster();
  DKLock(BP_LOCK_BACKGROUND_QUEUE);
  if (a[BP_DEFERRED_THREADS] > 0) --a[BP_DEFERRED_THREADS];
  DKUnlock(BP_LOCK_BACKGROUND_QUEUE);
  DKCheckWaitingDatabanks();
  StoreWord(slot + SWA_STATE, SLOT_ACTIVE_SLAVE);
}

// Whether `entry` (state 17 or 20) goes before the candidate chosen so far.
bool Before(int32_t entry, int32_t chosen) {
  const int32_t* a = A();
  if (chosen == 0) return true;
  const bool chosen_checkpoint = a[chosen + TSS_STATE] == TSS_CHECKPOINT;
  if (a[entry + TSS_STATE] == TSS_CHECKPOINT)
    return !chosen_checkpoint || a[chosen + TSS_COMMIT] > a[entry + TSS_COMMIT];
  return !chosen_checkpoint && a[chosen + TSS_COMMIT] > a[entry + TSS_COMMIT];
}

}  // namespace

void DKOverlapUnits(bool on) {
  overlapping_units.store(on);
}

void DKSetSecuringWait(int32_t microseconds) {
  securing_wait_us.store(std::max(microseconds, 0));
}

void DKSecureApplied() {
  if (background_thread) SecureQueued(0);
}

int32_t DKSecureBeforeDefinition(int32_t commit) {
  // Once a unit: its later definition records find the stamp on disk.
  thread_local int32_t stamped_for = 0;
  if (!background_thread || commit == stamped_for) return 0;
  SecureQueued(0);
  const int32_t rc = DKWriteCommitSetStamps();
  if (rc == 0) stamped_for = commit;
  return rc;
}

int32_t DKScanTransactionStates() {
  int32_t* a = A();
  int32_t lowest_start = INT32_MAX, lowest_writing = INT32_MAX;
  int32_t chosen = 0;
  std::vector<int32_t> freed;
  DKLock(BP_LOCK_TSS_HASH);
  int32_t lowest_view = a[BP_COMMITS_SECURED], lowest_release = a[BP_TSS_SAFE_COMMIT];
  int32_t state[4] = {0, a[BP_TSS_HASH], 0, 0};
  for (int32_t e = DKHMS0(state); e > 0; e = DKHMS0(state)) {
    for (int32_t x = e, n = 0; DKIsTssEntry(x) && n <= a[BP_TSS_COUNT];
         x = a[x + TSS_DEPENDENT], ++n) {
      lowest_start = std::min(lowest_start, a[x + TSS_START]);
      const int32_t s = a[x + TSS_STATE];
      if (s == TSS_BUILDUP_RO || s == TSS_BUILDUP_RW || s == TSS_PREPARED) {
        lowest_view = std::min(lowest_view, a[x + TSS_VIEW]);
        if (s != TSS_PREPARED) lowest_release = std::min(lowest_release, a[x + TSS_SAFE_RELEASE]);
      }
      if (s == TSS_BUILDUP_RW || (s >= TSS_PREPARED && s <= TSS_CHECKPOINT && s != TSS_AFTER_PROC))
        lowest_writing = std::min(lowest_writing, a[x + TSS_START]);
      if ((s == TSS_COMMITTED || s == TSS_CHECKPOINT) && Before(x, chosen)) chosen = x;
      if (s == TSS_SECURED && x == e) freed.push_back(x);
      if (s < TSS_BUILDUP_RO || s > TSS_SECURED) {
        DKUnlock(BP_LOCK_TSS_HASH);
        DKReportError(RoutineIndex("DKSSD1"), -85, DK_SEV_INTERNAL, &x, x);
        return 0;
      }
    }
  }
  // With no entry in the hash the limit stays: every later start number is
  // above it, while the largest value would have the cache checks take
  // every writer of a transaction begun before the next scan for an old
  // one, and miss its conflicts.
  const int32_t low_start = DKLowStartWithStored(lowest_start);
  // The cache's walks read word 131 without 236.
  if (low_start != INT32_MAX) StoreWord(BP_LOW_START_TRANS, low_start);
  a[BP_LOW_VIEW_TRANS] = std::max(a[BP_LOW_VIEW_TRANS], lowest_view);
  a[BP_TSS_SAFE_LOW] = std::max(a[BP_TSS_SAFE_LOW], lowest_release);
  if (lowest_writing != INT32_MAX) StoreWord(BP_SAFE_HIGH_START, lowest_writing);
  // A secured entry goes once every transaction began after it reached disk
  // and after it was secured: no check can ask for it any more.
  std::erase_if(freed, [a](int32_t x) {
    return a[x + TSS_ON_DISK] >= a[BP_LOW_VIEW_TRANS] || a[x + TSS_COMMIT] >= a[BP_TSS_SAFE_LOW];
  });
  DKUnlock(BP_LOCK_TSS_HASH);
  // The stored records these entries' views no longer need go first: a
  // writer the lookup finds neither in the hash nor stored has its cache
  // records removed, and an older writer of the same row still found stored
  // would then be read instead of the row the freed one left in the table.
  // The entries freed here are below the same low view, so every stored
  // writer older than they are goes with this purge. Kept when it fails.
  if (freed.empty() || DKPurgeStoredTss(a[BP_LOW_VIEW_TRANS]) < 0) return chosen;
  DKLock(BP_LOCK_TSS_HASH);
  for (int32_t x : freed)
    if (a[x + TSS_COMMIT] != 0) --a[BP_TSS_SECURED];
  DKUnlock(BP_LOCK_TSS_HASH);
  // With their dependents, as an end gives entries back.
  for (int32_t x : freed) DKFreeTss(x);
  return chosen;
}

bool DKCommitsWaitingToApply() {
  int32_t* a = A();
  bool registered = false;
  for (int32_t s = a[BP_FIRST_SWA]; s > 0 && s <= a[BP_LAST_SWA] && !registered; s += SWA_WORDS)
    registered = LoadWord(s + SWA_STATE) != SLOT_UNUSED;
  if (!registered || !Up()) return false;
  bool waiting = false;
  DKLock(BP_LOCK_TSS_HASH);
  int32_t state[4] = {0, a[BP_TSS_HASH], 0, 0};
  for (int32_t e = DKHMS0(state); e > 0 && !waiting; e = DKHMS0(state)) {
    for (int32_t x = e, n = 0; DKIsTssEntry(x) && n <= a[BP_TSS_COUNT];
         x = a[x + TSS_DEPENDENT], ++n) {
      const int32_t s = a[x + TSS_STATE];
      waiting = waiting || s == TSS_COMMITTED || s == TSS_TABLE_PROC;
    }
  }
  DKUnlock(BP_LOCK_TSS_HASH);
  return waiting;
}

void AwaitAppliedCommits() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (DKCommitsWaitingToApply() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DKSSD1() {
  int32_t check[1] = {0};
  DKBEG1(check);
  if (check[0] != 0) {
    if (check[0] != -1)
      DKReportError(RoutineIndex("DKSSD1"), check[0], DK_SEV_FATAL_REPEATED, nullptr, 0);
    return;
  }
  const int32_t slot = Register();
  if (slot == 0) {
    int32_t configured = A()[BP_BACKGROUND_THREADS];
    DKReportError(RoutineIndex("DKSSD1"), -43, DK_SEV_FATAL, &configured, configured);
    return;
  }
  background_thread = true;
  PoolWord(BP_LOCK_BACKGROUND_BARRIER).fetch_sub(1);
  ClaimMaster(slot);
  for (;;) {
    if (LoadWord(BP_MASTER_SLOT) != slot) {
      if (!Up()) break;
      SlaveWait(slot);
      continue;
    }
    if (!AwaitWork(slot)) break;
    // Stored records every running view already holds are no longer asked for.
    DKPurgeStoredTss(LoadWord(BP_LOW_VIEW_TRANS));
    const int32_t tss = DKScanTransactionStates();
    if (tss == 0) {
      NothingToApply(slot);
      continue;
    }
    WorkUnit(slot, tss);
    StoreWord(slot + SWA_STATE, SLOT_PREPARING);
    A()[slot + SWA_TRANS] = A()[slot + SWA_PARALLEL] = 0;
  }
  SecureQueued(slot);
  background_thread = false;
  StoreWord(slot + SWA_STATE, SLOT_UNUSED);
  DKUnlock(BP_LOCK_BACKGROUND_BARRIER);
}
