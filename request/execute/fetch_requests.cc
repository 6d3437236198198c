// Fetch requests (codes 38 and 96): a query's rows are run one by one and
// packed behind the data area's used words until the next one would not
// fit or the query ends (100, the statement then at its end). A run the
// runtime gives up (-16234) keeps the rows moved so far in the request,
// which the request thread runs again: the row count is saved in the
// channel and the resumed request goes straight on with the next row.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "du/transactions.h"
#include "interp/exec_stm.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/cursor_row_check.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "request/execute/execution_internal.h"
#include "request/request_dispatcher.h"

using exec_internal::CheckArea;
using exec_internal::CheckStatement;
using exec_internal::Fail;
using exec_internal::IsQuery;
using exec_internal::LogState;
using exec_internal::OutputWords;

namespace {

constexpr int32_t kFetchSavepointMode = 32;
constexpr int32_t kFirstFetchMode = 30;
constexpr int32_t kLastFetchMode = 33;

// A scrollable result (statement kinds 57 and 58, and 85: a block whose
// rows a result procedure gives): its first input item is the number of
// the row a fetch asks for (a 10-digit decimal, null for the last row),
// which the fetch's data area begins with.
constexpr int32_t kScrollKinds[3] = {57, 58, 85};
constexpr int32_t kRowNumberDigits = 10;
constexpr int32_t kRowNumberBytes = kRowNumberDigits / 2 + 2;
constexpr int32_t kRowNumberWords = (kRowNumberBytes + 3) / 4;
constexpr int32_t kLastRow = INT32_MIN;

// The storage offset of the statement's first input item when the
// statement is a scrollable result, else -1.
int32_t RowNumberOffset(int32_t* base, int32_t stm) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_STG + 1)) return -1;
  const int32_t sd = Wd(base, com, COM_SD);
  if (!InStorage(base, sd, interp::kDescriptorWords)) return -1;
  const int32_t kind = Wd(base, sd, interp::kDescType);
  const int32_t list = Wd(base, sd, interp::kDescInputStart);
  if (std::find(std::begin(kScrollKinds), std::end(kScrollKinds), kind) == std::end(kScrollKinds) ||
      list <= 0 || Wd(base, sd, interp::kDescInputSize) < 1 ||
      !InStorage(base, int64_t{sd} + list, 2) || Wd(base, sd, list + 1) != kRowNumberBytes)
    return -1;
  return Wd(base, sd, list);
}

bool Scrollable(int32_t* base, int32_t stm) {
  return RowNumberOffset(base, stm) >= 0;
}

// The requested row number's place in the statement's storage, null when
// the statement is no scrollable result.
uint8_t* ScrollPlace(int32_t* base, int32_t stm) {
  const int32_t place = RowNumberOffset(base, stm);
  if (place < 0) return nullptr;
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t sd = Wd(base, com, COM_SD), stg = Wd(base, com, COM_STG);
  const int32_t words = Wd(base, sd, interp::kDescStorageSize);
  if (int64_t{place} + kRowNumberBytes > 4 * int64_t{words} || !InStorage(base, stg, words))
    return nullptr;
  return reinterpret_cast<uint8_t*>(&Wd(base, stg, 0)) + place;
}

value_descriptor RowNumber() {
  value_descriptor d;
  d.precision = kRowNumberDigits;
  d.scale = 0;
  return d;
}

// A row number of the storage's form (`bytes`): 0 and the number
// (kLastRow for null), or the conversion's status less 10300.
int32_t ReadRowNumber(const uint8_t* bytes, int32_t* number) {
  if (bytes[0] == 0xFF) {
    *number = kLastRow;
    return 0;
  }
  const int32_t r = decimal_to_int(number, ConstByteSpan(bytes, kRowNumberBytes), RowNumber());
  return r == 0 ? 0 : r + ERR_VALUE_BASE;
}

// The fetch before its loop: the cursor stepped or its end refused, its
// previous work ended, the statement found to be a query, parameters handed
// over. 0 or the status.
int32_t StartFetch(int32_t* base, int32_t* params, int32_t* area, const char* routine) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t restart = params[EXE_STATUS];
  if (restart >= 1) {
    int32_t step[3] = {restart, 0, stm};
    DSStepRing(base, step);
    if (step[0] < 0) return Fail(base, usr, step[0]);
    // A restart runs the query again from its first row, also one still
    // delivering rows (its new parameters taken). What a run left in the
    // middle called and left open (a block's cursor over a result
    // procedure, the procedure's own cursors) is ended first: the run
    // again opens it anew (its open met it still running, -14601).
    if (Wd(base, stm, STM_STATUS) == STM_CURSOR_OPEN) {
      if (const int32_t rc = interp::DSEndCalledWork(base, usr, stm); rc < 0)
        return Fail(base, usr, rc);
    }
    if (Wd(base, stm, STM_STATUS) == STM_AT_END || Wd(base, stm, STM_STATUS) == STM_CURSOR_OPEN)
      Wd(base, stm, STM_STATUS) = STM_WORK_TO_END;
  } else if (Wd(base, stm, STM_STATUS) == STM_AT_END) {
    return Fail(base, usr, ERR_CURSOR_END);
  }
  int32_t status = Wd(base, stm, STM_STATUS);
  if (status == STM_WORK_TO_END) {
    int32_t end[3] = {0, usr, stm};
    if (DSStmWorkEnd(base, end) != 0) return Fail(base, usr, end[0]);
    status = STM_NEEDS_PARAMS;
  }
  if (status != STM_CURSOR_OPEN && (!IsQuery(base, stm) || OutputWords(base, stm) < 1)) {
    LogState(ERR_STATEMENT_STATE_CANNOT_EXECUTED, routine);
    return Fail(base, usr, ERR_STATEMENT_NO_QUERY);
  }
  if (status == STM_CREATED || status == STM_RELEASED || status == STM_CLOSE_PENDING ||
      status == STM_CLOSE_PENDING_IDLE) {
    LogState(ERR_STATEMENT_STATE_CANNOT_EXECUTED, routine);
    return Fail(base, usr, ERR_STATEMENT_STATE_CANNOT_EXECUTED);
  }
  if (status == STM_NEEDS_PARAMS) {
    int32_t move[3] = {0, usr, stm};
    DSMoveParams(base, move, area);
    if (move[0] != 0) return move[0];
  }
  return 0;
}

// The row list a fetch keeps for positioned statements (STM LRID): for a
// cursor a positioned UPDATE or DELETE may work on (kinds 2, 16, 59), the
// key of each row of the last block, so that code 72 or 68 can put such a
// statement on any of them. LRIDSZ words of pairs, two a row (the key's
// byte offset from the list's start, its length), the keys behind them.
constexpr int32_t kListedKinds[3] = {2, 16, 59};
constexpr int32_t kRecKeyLength = 25, kRecLength = 26, kRecRow = 29;

int32_t FirstRecord(int32_t* base, int32_t stm) {
  int32_t record = 0;
  ForEachTableHandle(base, Wd(base, stm, STM_ACTIVE_COM), [&](int32_t handle) {
    if (record == 0) record = handle;
  });
  return record;
}

// The key length of the rows whose keys the statement's fetch keeps, 0
// when it keeps none.
int32_t ListedKeyLength(int32_t* base, int32_t stm) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_STG + 1)) return 0;
  const int32_t sd = Wd(base, com, COM_SD);
  if (!InStorage(base, sd, interp::kDescriptorWords)) return 0;
  const int32_t kind = Wd(base, sd, interp::kDescType);
  if (kind != kListedKinds[0] && kind != kListedKinds[1] && kind != kListedKinds[2]) return 0;
  const int32_t record = FirstRecord(base, stm);
  if (record == 0) return 0;
  const int32_t key = Wd(base, record, kRecKeyLength), length = Wd(base, record, kRecLength);
  return key >= 1 && key <= length && InStorage(base, record, kRecRow + (length + 3) / 4) ? key : 0;
}

// The list made or cleared for the `fit` rows of this fetch; 0 or -11002.
int32_t StartRowList(int32_t* base, int32_t usr, int32_t stm, int32_t fit, int32_t key) {
  int32_t list = Wd(base, stm, STM_LRID);
  if (list != 0 && Wd(base, stm, STM_LRIDSZ) == 2 * fit) {
    for (int32_t k = 0; k < 2 * fit; ++k) Wd(base, list, k) = 0;
    return 0;
  }
  if (list != 0) DSGetMem(base, &list, 0);
  Wd(base, stm, STM_LRID) = 0;
  Wd(base, stm, STM_LRIDSZ) = 0;
  if (fit < 1) return 0;
  const int64_t bytes = int64_t{fit} * (8 + 4 * ((int64_t{key} + 3) / 4));
  if (bytes > INT32_MAX) return Fail(base, usr, ERR_SQLPOOL_EXHAUSTED);
  DSGetMem(base, &list, static_cast<int32_t>(bytes));
  if (list == 0) return Fail(base, usr, ERR_SQLPOOL_EXHAUSTED);
  Wd(base, stm, STM_LRID) = list;
  Wd(base, stm, STM_LRIDSZ) = 2 * fit;
  return 0;
}

// The key of the row just moved, the `index`-th of the block (from 0).
void KeepRow(int32_t* base, int32_t stm, int32_t index, int32_t key) {
  const int32_t list = Wd(base, stm, STM_LRID), rows = Wd(base, stm, STM_LRIDSZ) / 2;
  const int32_t record = FirstRecord(base, stm);
  if (list == 0 || index < 0 || index >= rows || record == 0) return;
  const int32_t at = 8 * rows + index * 4 * ((key + 3) / 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&Wd(base, list, 0)) + at, &Wd(base, record, kRecRow),
              static_cast<size_t>(key));
  Wd(base, list, 2 * index) = at;
  Wd(base, list, 2 * index + 1) = key;
}

// A statement given way under a requeue keeps where its fetch stood in its
// channel's words (rows moved, mode, the scrollable fetch's requested row),
// so that the request run again goes on from there; the requeue status.
int32_t KeepForRequeue(int32_t* base, int32_t usr, int32_t stm, int32_t rows, int32_t mode,
                       int32_t requested) {
  const int32_t cha = Wd(base, usr, USR_CHA);
  if (InStorage(base, cha, CHA_WORDS)) {
    Wd(base, cha, CHA_LV_1) = rows;
    Wd(base, cha, CHA_LV_2) = mode;
    Wd(base, cha, CHA_LV_3) = requested;
    Wd(base, stm, STM_CHA_WHEN_REQUEUED) = cha;
  }
  return ERR_STATEMENT_WAIT;
}

// The loop of both fetches from `rows` rows moved; the status. The rows
// moved are in *rows; with `key` each row's key in the row list.
int32_t FetchRows(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t* rows,
                  int32_t mode, int32_t key) {
  const int32_t row_words = OutputWords(base, stm);
  for (;;) {
    if (int64_t{area[AREA_USED]} + row_words > area[AREA_CAPACITY]) {
      // A data area that offers room for no row at all but still has
      // words is too small for the query's rows.
      if (*rows == 0 && area[AREA_CAPACITY] > AREA_HEADER_WORDS)
        return DSMoveRow(base, usr, stm, area);
      return 0;
    }
    int32_t exec[interp::kExecWords] = {0, usr, stm, 0, 0, 0};
    interp::DSExecStm(base, exec);
    const int32_t rc = exec[interp::kExecResult];
    if (rc == ERR_STATEMENT_WAIT) return KeepForRequeue(base, usr, stm, *rows, mode, 0);
    if (rc < 0) return rc;
    if (rc > 0) {
      Wd(base, stm, STM_STATUS) = STM_AT_END;
      return ERR_NO_DATA;
    }
    const int32_t moved = DSMoveRow(base, usr, stm, area);
    if (moved != 0) return moved;
    if (key > 0) KeepRow(base, stm, *rows, key);
    ++*rows;
    if (exec[interp::kExecPc] == 0) {
      // The row was the program's last: it ended after handing it over.
      Wd(base, stm, STM_STATUS) = STM_AT_END;
      return ERR_NO_DATA;
    }
  }
}

// The rows of a scrollable result from row `requested` on (kLastRow: the
// last row), as many as fit; the status (100 when a row asked for is not
// there: before the first, 0 or below, or past the last). *position the
// number of the last row moved, else 0 before the first and one past the
// last row after it. A `resumed` request goes on with the run it gave way
// in: the row number the program works on is its own until that run ends.
int32_t ScrollRows(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t requested,
                   int32_t* rows, int32_t mode, int32_t* position, bool resumed) {
  const int32_t row_words = OutputWords(base, stm);
  int64_t next = requested == kLastRow ? kLastRow : int64_t{requested} + *rows;
  for (;; resumed = false) {
    if (int64_t{area[AREA_USED]} + row_words > area[AREA_CAPACITY]) {
      if (*rows == 0 && area[AREA_CAPACITY] > AREA_HEADER_WORDS)
        return DSMoveRow(base, usr, stm, area);
      return 0;
    }
    if (next != kLastRow && next < 1) {
      *position = 0;
      return ERR_NO_DATA;
    }
    uint8_t* place = ScrollPlace(base, stm);
    if (place == nullptr) return ERR_STATEMENT_STATE_CANNOT_EXECUTED;
    if (resumed) {
      // The row number stands as the run left it.
    } else if (next == kLastRow) {
      std::memset(place, 0xFF, kRowNumberBytes);
    } else if (next > INT32_MAX || int_to_decimal(ByteSpan(place, kRowNumberBytes), RowNumber(),
                                                  static_cast<int32_t>(next)) != 0) {
      *position = INT32_MAX;
      return ERR_NO_DATA;
    }
    int32_t exec[interp::kExecWords] = {0, usr, stm, 0, 0, 0};
    interp::DSExecStm(base, exec);
    const int32_t rc = exec[interp::kExecResult];
    if (rc == ERR_STATEMENT_WAIT) return KeepForRequeue(base, usr, stm, *rows, mode, requested);
    if (rc < 0) return rc;
    // The program leaves the number of the row it read, or one past the
    // last row when there is none.
    place = ScrollPlace(base, stm);
    int32_t at = 0;
    if (place == nullptr || ReadRowNumber(place, &at) != 0 || at == kLastRow)
      return ERR_STATEMENT_STATE_CANNOT_EXECUTED;
    *position = at;
    if (rc > 0 || exec[interp::kExecPc] == 0) return ERR_NO_DATA;
    const int32_t moved = DSMoveRow(base, usr, stm, area);
    if (moved != 0) return moved;
    ++*rows;
    next = int64_t{at} + 1;
  }
}

// A scrollable fetch's requested row from the area's first data words
// (the parameter set of a statement waiting for one begins with it), or,
// without one, the row after the statement's last; 0 or the conversion's
// status.
int32_t RequestedRow(int32_t* base, int32_t stm, const int32_t* area, int32_t* requested) {
  if (area[AREA_USED] >= AREA_HEADER_WORDS + kRowNumberWords) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(area + AREA_DATA_OFFSET);
    return ReadRowNumber(bytes, requested);
  }
  const uint8_t* place = ScrollPlace(base, stm);
  int32_t at = 0;
  if (Wd(base, stm, STM_STATUS) != STM_CURSOR_OPEN || place == nullptr ||
      ReadRowNumber(place, &at) != 0 || at == kLastRow || at < 0)
    at = 0;
  *requested = at == INT32_MAX ? at : at + 1;
  return 0;
}

void Fetch(int32_t* base, int32_t* params, int32_t* area, int32_t mode, const char* routine) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  int32_t rc = CheckStatement(base, usr, stm);
  if (rc == 0) rc = CheckArea(area);
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    params[EXE_COUNT] = -1;
    area[AREA_USED] = AREA_HEADER_WORDS;
    return;
  }
  int32_t rows = 0, requested = 0, position = 0;
  const int32_t cha = Wd(base, usr, USR_CHA);
  const int32_t requeued = Wd(base, stm, STM_CHA_WHEN_REQUEUED);
  const bool scroll = Scrollable(base, stm);
  const bool resumed = requeued != 0 && requeued == cha && InStorage(base, cha, CHA_WORDS);
  if (resumed) {
    // The same request again: its rows so far are in the area already.
    rows = Wd(base, cha, CHA_LV_1);
    mode = Wd(base, cha, CHA_LV_2);
    requested = Wd(base, cha, CHA_LV_3);
  } else {
    Wd(base, stm, STM_CHA_WHEN_REQUEUED) = 0;
    if (scroll) rc = RequestedRow(base, stm, area, &requested);
    if (rc == 0) rc = StartFetch(base, params, area, routine);
    // The rows go where the number lay; a fetch refused before its first
    // row hands back no row, not the parameter set it was given (a change's
    // fetch, refused -14001, echoed its values as a row of no columns).
    if (scroll || (rc != 0 && rc != ERR_STATEMENT_WAIT)) area[AREA_USED] = AREA_HEADER_WORDS;
    if (rc == 0) {
      // The statement's own transaction is resumed (or, under autocommit
      // with none open, begun) for its rows; a requeued request kept it.
      int32_t resume[4] = {0, usr, stm, mode};
      DSStmResumeTrans(base, resume);
      if (resume[0] < 0) rc = Fail(base, usr, resume[0]);
    }
  }
  if (rc == 0 && scroll) {
    rc = ScrollRows(base, usr, stm, area, requested, &rows, mode, &position, resumed);
    // Before the first row or past the last the cursor stands on none: a
    // positioned change through it is refused, not made to the row it
    // stood on before.
    if (rc == ERR_NO_DATA) DSCursorOffRow(base, stm);
  } else if (rc == 0) {
    const int32_t key = ListedKeyLength(base, stm);
    if (key > 0 && !resumed) {
      const int32_t row_words = OutputWords(base, stm);
      const int32_t fit = row_words > 0 ? (area[AREA_CAPACITY] - AREA_HEADER_WORDS) / row_words : 0;
      rc = StartRowList(base, usr, stm, fit, key);
    }
    if (rc == 0) rc = FetchRows(base, usr, stm, area, &rows, mode, key);
  }
  params[EXE_STATUS] = rc;
  // A scrollable result tells where it stands: the last row's number.
  params[EXE_COUNT] = scroll ? position : rows;
  if (rc == ERR_STATEMENT_WAIT) return;
  if (rc < 0) Fail(base, usr, rc);
  // A cursor fetched to its end needs the transaction it owns no more: it
  // ends here. Parked in the statement, a read-write one (a query by key)
  // outlived the statement's close and kept its kernel entry taken.
  if (rc == ERR_NO_DATA && !scroll && (mode == kFetchSavepointMode || mode == kLastFetchMode)) {
    int32_t end[3] = {0, usr, stm};
    DSEndStmTrans(base, end);
    if (end[0] < 0) params[EXE_STATUS] = Fail(base, usr, end[0]);
  }
  // A query owning a read-only transaction of its own is held over it
  // (DSMarkAtomicEnd), so that the transaction's end leaves its cursor.
  DSSetStmHold(base, stm);
  // The fetch's savepoint closed: the statement's own transaction ended, or
  // parked in the statement until its next request.
  int32_t park[4] = {rc < 0 ? rc : 0, usr, stm, 0};
  DSStmParkTrans(base, park, mode, nullptr);
  if (park[0] < 0 && rc >= 0) params[EXE_STATUS] = Fail(base, usr, park[0]);
}

}  // namespace

void DSARF3(int32_t* base, int32_t* params, int32_t* area) {
  Fetch(base, params, area, kFetchSavepointMode, "DSARF3");
}

void DSAXF3(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION];
  int32_t rc = 0;
  if (params[EXE_STATUS] < 0) {
    rc = ERR_UNKNOWN_MODE;
  } else if (params[EXE_WORD6] < kFirstFetchMode || params[EXE_WORD6] > kLastFetchMode) {
    LogState(ERR_BAD_WORD6, "DSAXF3");
    Fail(base, usr, ERR_BAD_WORD6);
    rc = ERR_UNKNOWN_MODE;
  } else if (params[EXE_COUNT] != 0) {
    rc = ERR_BAD_COUNT;
  }
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    params[EXE_COUNT] = -1;
    area[AREA_USED] = AREA_HEADER_WORDS;
    return;
  }
  Fetch(base, params, area, params[EXE_WORD6], "DSAXF3");
}
