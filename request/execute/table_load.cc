// Table load begin and end (START LOAD, COMMIT LOAD, ROLLBACK LOAD, and the
// kernel's clean-up of a session that goes mid-load). The load control
// block is du's (du/table_load.h); this file holds the table for the load,
// makes and drops the load's own tables and ends the load. See
// request/doc/execute_fetch.md ("Table load").
#include "request/execute/table_load.h"

#include <vector>

#include "du/record_access_words.h"
#include "du/table_load.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "kernel/table_description.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/execute/opened_table.h"
#include "request/execute/sequence_values.h"

namespace {

constexpr int32_t kInsertAccess = 3;     // the open of a record block that inserts
constexpr int32_t kLoadBeginMode = 2;    // DSBTR3's mode for a load's own transactions
constexpr int32_t kCommitApplied = 128;  // commit kinds: returns once applied,
constexpr int32_t kCommitSecured = 129;  // once secured
constexpr int32_t kNumberTries = 8;      // sets of numbers tried for the load's tables

int32_t LoadFail(int32_t* base, int32_t usr, int32_t status) {
  Wd(base, usr, USR_RVEC_RCODE) = status;
  return status;
}

int32_t BeginWork(int32_t* base, int32_t usr) {
  int32_t pb[2] = {kLoadBeginMode, usr};
  DSBTR3(base, pb);
  return pb[0];
}

int32_t EndWork(int32_t* base, int32_t usr, int32_t code) {
  int32_t pb[3] = {code, usr, 0};
  DSEndTrans(base, pb);
  return pb[0];
}

// The record block the load holds its table by, between the requests of
// the load: a block of the word storage (it outlives every request).
int32_t HeldRecord(int32_t* base, int32_t table, int32_t keylen, int32_t reclen) {
  int32_t held = 0;
  DSGetMem(base, &held, 4 * DurecWords(reclen));
  if (held == 0) return 0;
  int32_t* r = &Wd(base, held, 0);
  r[DUREC_ACCESS_MODE] = kInsertAccess;
  r[DUREC_TNAME] = table;
  r[DUREC_KEYLEN] = keylen;
  r[DUREC_RECLEN] = reclen;
  r[DUREC_TYPE] = 1;
  return held;
}

// The table of the held block closed (when it was opened) and the block
// freed.
void FreeHeld(int32_t* base, int32_t usr, int32_t held, bool opened) {
  if (held == 0) return;
  if (opened) {
    int32_t pb[2] = {0, usr};
    int32_t close[CLB_WORDS] = {CLOSE_TABLE};
    int32_t* r = &Wd(base, held, 0);
    r[DUREC_STATUS] = 0;
    DSCloseTableRefs(base, pb, r, close);
  }
  DSGetMem(base, &held, 0);
}

// `count` consecutive values of the identifier sequence taken in a
// transaction of their own: 0 or the failure.
int32_t TakeNumbers(int32_t* base, int32_t usr, int32_t count, int32_t* first) {
  if (const int32_t rc = BeginWork(base, usr); rc != 0) return rc;
  int32_t sequence[2] = {0, usr};
  const int32_t rc = DSSeqValue(base, sequence, LOAD_IDENTIFIER_SEQUENCE, count, first);
  const int32_t end = EndWork(base, usr, rc == 0 ? END_AUTOMATIC : END_ROLLBACK);
  return rc != 0 ? rc : end;
}

// The table opened and locked for the session inside a transaction of its
// own, and the identifiers of the load's own tables taken there: 0, or the
// failure with the transaction rolled back, nothing locked and the held
// block freed.
int32_t HoldTable(int32_t* base, int32_t usr, int32_t held, int32_t* first) {
  if (const int32_t rc = BeginWork(base, usr); rc != 0) {
    FreeHeld(base, usr, held, false);
    return rc;
  }
  int32_t* r = &Wd(base, held, 0);
  int32_t pb[2] = {0, usr};
  int32_t open[OPB_WORDS] = {OPEN_BASE};
  DSOpenTableDcb(base, pb, r, open);
  int32_t rc = pb[0];
  const bool opened = rc == 0;
  if (opened) {
    const int32_t tcb = r[DUREC_OBJECT];
    // A refused lock gives back what it took itself.
    rc = DUSetTableLock(base, usr, tcb);
    const bool locked = rc == 0;
    int32_t indexes = 0;
    for (int32_t icb = Wd(base, tcb, TCB_ICB); icb != 0; icb = Wd(base, icb, 0)) ++indexes;
    int32_t sequence[2] = {0, usr};
    if (rc == 0) rc = DSSeqValue(base, sequence, LOAD_IDENTIFIER_SEQUENCE, indexes + 2, first);
    if (rc == 0) {
      DSSetTransType(base, usr, kCommitApplied);
      rc = EndWork(base, usr, END_AUTOMATIC);
      if (rc == 0) return 0;
    }
    if (locked) DUFreeTableRefs(base, usr, tcb);
  }
  if (DSGetTransState(base, usr) != 0) EndWork(base, usr, END_ROLLBACK);
  FreeHeld(base, usr, held, opened);
  return rc;
}

// `work` run on the load's table, opened for inserts in a transaction of
// its own with the scope of a definition's: committed secured when the
// work answers 0, rolled back otherwise. The work's answer, or the failure
// of the begin, the open or the commit.
int32_t InLoadTransaction(int32_t* base, int32_t usr, const int32_t* held,
                          int32_t (*work)(int32_t* base, int32_t usr, int32_t* record)) {
  if (const int32_t rc = BeginWork(base, usr); rc != 0) return rc;
  int32_t rc = 0;
  DSSetTransScope(base, &rc, usr, 3);
  OpenedTable table(base, usr);
  if (rc == 0)
    rc = table.Open(held[DUREC_TNAME], held[DUREC_KEYLEN], held[DUREC_RECLEN], kInsertAccess);
  if (rc == 0) {
    DSSetCursorOrder(base, usr, DSNextCursorOrder(base, usr));
    rc = work(base, usr, table.r());
  }
  if (rc == 0) {
    DSSetTransType(base, usr, kCommitSecured);
    return EndWork(base, usr, END_AUTOMATIC);
  }
  EndWork(base, usr, END_ROLLBACK);
  return rc;
}

// The load's rows moved into its table in one transaction, committed
// secured when every row went in, rolled back otherwise.
int32_t MoveRows(int32_t* base, int32_t usr, const int32_t* held) {
  return InLoadTransaction(base, usr, held, DUMoveLoadRows);
}

// The large objects of the load's rows given up in a transaction of their
// own, for a load that ends without its rows: their pages and directory
// rows were committed with each piece, and no row of the table took them.
// Nothing is done for a table without large-object columns, nor inside a
// transaction the session opened (a refused end: those objects stay
// unreferenced, as any object no row took).
void ReleaseObjects(int32_t* base, int32_t usr, const int32_t* held) {
  const int32_t tcb = held[DUREC_OBJECT];
  const int32_t lobcols = InStorage(base, tcb, TCB_WORDS) ? Wd(base, tcb, TCB_LOBCOLS) : 0;
  if (lobcols == 0 || !InStorage(base, lobcols, 1) || Wd(base, lobcols, 0) < 1) return;
  if (DSGetTransState(base, usr) != 0) return;
  InLoadTransaction(base, usr, held, DUReleaseLoadObjects);
}

}  // namespace

int32_t DSLoadBegin(int32_t* base, int32_t usr, int32_t table) {
  if (DSGetTransState(base, usr) != 0 || Wd(base, usr, USR_LOADCB) != 0)
    return LoadFail(base, usr, ERR_BACKUP_MODE_ALREADY);
  int32_t open[OPEN_WORDS] = {};
  open[OPEN_TABLE] = table;
  int32_t status = 0;
  DSLoadTableDesc(base, &status, open);
  if (status != 0) return LoadFail(base, usr, status < 0 ? status : ERR_CATALOG_ROW_MISSING);
  const int32_t keylen = open[OPEN_KEYLEN], reclen = open[OPEN_RECLEN];
  if (keylen < 1 || reclen < keylen) return LoadFail(base, usr, ERR_INVALID_MOS_PARAMETER);
  const int32_t held = HeldRecord(base, table, keylen, reclen);
  if (held == 0) return LoadFail(base, usr, ERR_SQLPOOL_EXHAUSTED);
  int32_t first = 0;
  if (const int32_t rc = HoldTable(base, usr, held, &first); rc != 0)
    return LoadFail(base, usr, rc);
  const int32_t tcb = Wd(base, held, DUREC_OBJECT);
  std::vector<int32_t> tables(1);
  for (int32_t icb = Wd(base, tcb, TCB_ICB); icb != 0; icb = Wd(base, icb, 0)) tables.push_back(0);
  const int32_t count = static_cast<int32_t>(tables.size());
  // The load's tables take `first` (the table's) and first + 2 on (its
  // indexes'). The identifiers are new, but the kernel keeps numbers of its
  // own among them (KernelNumbersTaken), which are passed over before any
  // table is asked for (the kernel would refuse them with a log record),
  // and a number the databank describes already is passed over too.
  int32_t rc = 0;
  for (int32_t tries = 1;; ++tries) {
    rc = KernelNumbersTaken(first, count + 1)
             ? ERR_TABLE_LOCKED_ANOTHER_OWNER
             : DUCrtTempTable(base, tcb, first, tables.data(), count);
    if (rc != ERR_TABLE_LOCKED_ANOTHER_OWNER || tries == kNumberTries) break;
    if ((rc = TakeNumbers(base, usr, count + 1, &first)) != 0) break;
  }
  if (rc == 0) {
    rc = DUNewLoadBlock(base, usr, tcb, tables.data(), first);
    if (rc != 0) DUDropTempTables(Wd(base, tcb, TCB_LID), tables.data(), first, count);
  }
  if (rc != 0) {
    DUFreeTableRefs(base, usr, tcb);
    FreeHeld(base, usr, held, true);
    return LoadFail(base, usr, rc);
  }
  Wd(base, Wd(base, Wd(base, usr, USR_LOADCB), LCB_TABLE_ENTRY), LCBT_HELD) = held;
  return 0;
}

int32_t DSLoadEnd(int32_t* base, int32_t usr, int32_t mode, int32_t table) {
  const int32_t lcb = Wd(base, usr, USR_LOADCB);
  if (lcb == 0) return LoadFail(base, usr, ERR_LOAD_ENDED_WITHOUT_LOAD);
  const int32_t tcb = Wd(base, usr, USR_LOCKED_TCB);
  const int32_t loaded = InStorage(base, tcb, TCB_WORDS) ? Wd(base, tcb, TCB_TNAME) : 0;
  if (mode < LOAD_END_CLEANUP && loaded != table) {
    Wd(base, usr, USR_RVEC_TNAME) = loaded;
    return LoadFail(base, usr, ERR_LOAD_ENDED_ANOTHER_TABLE);
  }
  const int32_t entry = InStorage(base, lcb, LCB_FIRST_INDEX) ? Wd(base, lcb, LCB_TABLE_ENTRY) : 0;
  const int32_t held = InStorage(base, entry, LCBT_WORDS) ? Wd(base, entry, LCBT_HELD) : 0;
  int32_t status = 0;
  if (mode == LOAD_END_KEEP)
    status = held != 0 ? MoveRows(base, usr, &Wd(base, held, 0)) : ERR_INDEX_OR_IMAGE_MISSING;
  if ((mode != LOAD_END_KEEP || status != 0) && held != 0)
    ReleaseObjects(base, usr, &Wd(base, held, 0));
  DUDropLoadTables(base, usr);
  DUFreeTableRefs(base, usr, tcb);
  FreeHeld(base, usr, held, true);
  DUFreeLoadBlock(base, usr);
  if (status != 0) {
    Wd(base, usr, USR_RVEC_TNAME) = loaded;
    return LoadFail(base, usr, status);
  }
  return 0;
}

int32_t DSLockTables(int32_t* base, int32_t usr, int32_t mode) {
  if (mode != LOAD_END_CLEANUP || Wd(base, usr, USR_LOADCB) == 0) return 0;
  return DSLoadEnd(base, usr, LOAD_END_CLEANUP, 0);
}
