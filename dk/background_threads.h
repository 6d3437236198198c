// The databank kernel's background threads: each runs DKSSD1 for its whole
// life. The first to register is the master: it waits for work, scans the
// transaction states, applies committed write sets to the tables (DKPTR1)
// and secures them; the others wait in the slave queue.
#pragma once

#include <cstdint>
#include <span>

#include "dk/bitmap_page.h"
#include "dk/error_log.h"

// Slot words beyond the layout's (SWA_* in control_words.h).
constexpr int32_t SWA_TRANS = 1;     // prepare number of the transaction applied
constexpr int32_t SWA_COUNT = 2;     // transactions applied by this thread
constexpr int32_t SWA_PARALLEL = 3;  // its parallel count
constexpr int32_t SWA_SEQNO = 4;     // sequence number of the work unit
constexpr int32_t SWA_PHASE = 5;     // 18 apply table operations, 20 checkpoint
constexpr int32_t SWA_APPLYING = 6;  // mark of the row change the slot applies, 0 none

// Slot states.
constexpr int32_t SLOT_UNUSED = 0;
constexpr int32_t SLOT_PREPARING = 1;
constexpr int32_t SLOT_INACTIVE = 2;
constexpr int32_t SLOT_INACTIVE_SLAVE = 3;
constexpr int32_t SLOT_ACTIVE_SOON = 4;
constexpr int32_t SLOT_ACTIVE = 5;
constexpr int32_t SLOT_ACTIVE_SLAVE = 6;
constexpr int32_t SLOT_QUEUES = 7;
constexpr int32_t SLOT_IO = 8;
constexpr int32_t SLOT_CHECKING = 9;

// Words of the control area the threads keep.
constexpr int32_t BP_MASTER_SLOT = 150;
constexpr int32_t BP_SLAVE_QUEUE = 151;
constexpr int32_t BP_LAST_UNIT = 152;
// The unit whose records are being read (its TSS; 0 when reading is over)
// and whether one of its records went to the log. Area words 119 to 122
// hold its commit number, the read mode and the position reached.
constexpr int32_t BP_UNIT_TSS = 196;
constexpr int32_t BP_UNIT_LOGGED = 201;
// TSS word: the first failure of applying the transaction's records.
constexpr int32_t TSS_APPLIED_RESULT = 18;

// The thread body; returns when the kernel leaves the up state. The caller
// has attached the thread to the ENQ/DEQ area.
void DKSSD1();

// Whether work units overlap: the next unit read and applied while the
// last one's records are still applied and it is secured, ordered by the
// slots' wait-for pairs. On unless turned off (tests that run units one
// at a time).
void DKOverlapUnits(bool on);

// How long the background waits for another commit before it writes the
// pages of the transactions it applied (microseconds; 0 writes them once
// nothing else waits to be applied, as before). A queue older than ten
// times this is written whatever comes; so is one with a committer that
// waits for its securing, one of the flush rate's size (word 153), or one
// met with no free transaction entry.
constexpr int32_t kDefaultSecuringWaitMicroseconds = 5000;
void DKSetSecuringWait(int32_t microseconds);

// Writes and secures the transactions applied and waiting for their page
// write now, when called on a background thread (inside a unit's apply
// that waits for room; on any other thread, a restart's replay, it does
// nothing): the pages a removal lets go of are free only once the pages
// that stopped naming them are on disk, and the queue would otherwise wait
// for the master's place, which a unit waiting for room may hold.
void DKSecureApplied();

// Before a committed record that redefines a table (its rows rewritten, an
// index built or rebuilt, a table or its contents dropped) is applied: the
// transactions applied before it are written and secured and the stamp
// that says so is on disk (the commit set's changed pages written now).
// The restart replays only commits from the stamp on disk, and the records
// of an earlier commit are in the table's old form: replayed over the
// redefined table's pages, which may reach disk once the apply begins,
// they would not find the table they were made for. Once a unit (`commit`
// its number); nothing on any other thread than the background's. 0, or
// the commit-set write's error.
int32_t DKSecureBeforeDefinition(int32_t commit);

// The master's scan of the transaction states: stores the low limits,
// frees secured entries every transaction has seen, and answers the
// committed transaction to apply next (0 when none): one waiting for a
// checkpoint first, within one state the lowest commit number. Only the
// master runs it (the limits are its to write).
int32_t DKScanTransactionStates();

// The records of a work unit: the unit's thread opens the reading of the
// transaction's records, then it and each slave woken to help take records
// in turn and apply them (DKTakeUnitRecords returns once the header is
// read); the close waits until every record taken is applied and answers
// the first failure. A row change waits only for earlier records of its
// row; every other record is applied alone.
// With `gives_master_up` the reader of the header gives the master's place
// up, so that the next unit may start while this one's last records are
// applied and it is secured.
void DKOpenUnitReading(int32_t tss, bool gives_master_up = false);
void DKTakeUnitRecords(int32_t slot);
int32_t DKCloseUnitReading(int32_t slot, int32_t tss);
// The mark of a row change (insert, update, delete): its first table entry
// and key, hashed into a positive word. 0 for every other record and for a
// change whose table or root entry cannot be read, which is then applied
// alone (and reports its own fault).
int32_t DKRowMark(std::span<const int32_t> record);

// Applies one committed write-set record (the request it carries, from its
// word 0) under the commit number `commit`. Records whose routines are not
// part of the kernel answer the invalid-code result.
int32_t DKPTR1(std::span<int32_t> record, int32_t commit);

// A committed change is applied in full, later if it must. DKApplyWhenRoom
// calls `apply` (a routine that changes nothing when it answers a lack of
// disk space, -21 to -24) and, while it answers that and a file could not
// grow meanwhile (a record that fits no page is no full disk), calls it
// again after a wait (DKRoomWait: the wait logged once, new
// commits that write the databank refused meanwhile) until it finds room or
// the server stops; the last answer is the result.
class DKRoomWait {
 public:
  // `rc`: the first answer, a lack of room.
  DKRoomWait(int32_t databank, int32_t rc);
  ~DKRoomWait();
  DKRoomWait(const DKRoomWait&) = delete;
  DKRoomWait& operator=(const DKRoomWait&) = delete;
  // Waits before the next try; false once the server stops.
  bool Next();
  // The answer of the last try.
  void Answered(int32_t rc) { rc_ = rc; }

 private:
  int32_t databank_;
  int32_t wait_;
  int32_t rc_;
  DKQuietDiskFull quiet_;
};
// Whether a committed change waits for `databank` to grow.
bool DKRoomAwaited(int32_t databank);
template <class Apply>
int32_t DKApplyWhenRoom(int32_t databank, Apply apply) {
  DKMetFullDisk(true);
  int32_t rc = apply();
  if (!DKIsDiskFull(rc) || !DKMetFullDisk(true)) return rc;
  DKRoomWait wait(databank, rc);
  while (wait.Next()) {
    wait.Answered(rc = apply());
    if (!DKIsDiskFull(rc) || !DKMetFullDisk(true)) break;
  }
  return rc;
}

// The log table (a set, TBL 8 on the LOG databank) that takes a copy of the
// records of logged databanks; 0 or less when it is not open.
constexpr int32_t BP_LOG_TABLE = 104;
// Before a record is applied (and for the header that ends a transaction's
// records): a record of a databank of kind 3 is appended to the log table
// under the commit number; the header too when `closes_logged` (a record of
// its transaction went to the log), so that the log's records of a
// transaction end with their header. 1 when appended, 0 when not, or the
// append's code.
int32_t DKPTL1(std::span<const int32_t> record, int32_t commit, bool closes_logged);
// Gives a header bound for the log its commit key, the local time text of
// now, unless it carries one already (its key words not all zero): a commit
// passed to the log again keeps the key it was first logged with.
void DKStampCommitKey(std::span<int32_t> header);

// The background check of a databank's data pages (the databank
// verification installs it): called with a databank entry in check state
// 17; it leaves the state it ends in.
using DKBackgroundCheck = int32_t (*)(int32_t databank);
void DKInstallBackgroundCheck(DKBackgroundCheck check);
// Run by a master that found nothing to apply: while fewer threads than
// area word 168 are checking, the databanks in check state 16 are checked
// one at a time (the first found each pass), a further pass only while
// area word 171 counts refused requests, each pass taking one; at the limit
// word 171 grows instead. Without an installed check, -86 is reported
// naming DKVDB0 and the databank stays in state 16.
void DKCheckWaitingDatabanks();

// Whether a committed transaction's records still wait to be applied to
// their tables (TSS states 17 and 18) while a background thread is
// registered to apply them. A reader of a table's own records (the index
// build) sees such rows only once they are applied.
bool DKCommitsWaitingToApply();
// Waits (bounded) until no committed transaction's records are left for
// the background threads to apply. Until then readers see those rows
// through the transaction cache, but a search of the catalog by a name
// (an index of its rows) or a scan of a table's own records does not.
void AwaitAppliedCommits();
