// Execute requests (codes 37, 72, 73, 93) and the execution right after a
// prepare: one execution per parameter set, the sets consumed from the end
// of the data area. A change answers a pair of result words per execution
// (its status and the rows it touched); a query is only handed its
// parameters, its rows come with the fetch. A run the runtime gives up
// (-16234) saves the executions done in the channel and the request
// resumes with the next set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "du/transactions.h"
#include "interp/exec_stm.h"
#include "kernel/control_blocks.h"
#include "kernel/cursor_row_check.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/execute/execution_internal.h"
#include "request/execute/lob_transfer.h"
#include "request/request_dispatcher.h"

using exec_internal::CheckArea;
using exec_internal::CheckStatement;
using exec_internal::ExecutionStep;
using exec_internal::Fail;
using exec_internal::IsQuery;
using exec_internal::IsQueryMember;
using exec_internal::LogState;

namespace {

constexpr int32_t kRestartMode = 1;
// Words of the prepare reply (from word 7) naming the execution block.
constexpr int32_t kExecBlockPosition = 7;
constexpr int32_t kExecBlockLength = 8;

// The pairs of the executions done before a requeue, kept in a block of
// the word storage named by CHA LV_3 (word 0 their count) until the request
// runs again.
void SavePairs(int32_t* base, int32_t cha, const std::vector<int32_t>& pairs) {
  int32_t block = 0;
  DSGetMem(base, &block, 4 * (static_cast<int32_t>(pairs.size()) + 1));
  Wd(base, cha, CHA_LV_3) = block;
  if (block == 0) return;
  Wd(base, block, 0) = static_cast<int32_t>(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) Wd(base, block, static_cast<int32_t>(k) + 1) = pairs[k];
}

std::vector<int32_t> TakePairs(int32_t* base, int32_t cha) {
  std::vector<int32_t> pairs;
  int32_t block = Wd(base, cha, CHA_LV_3);
  Wd(base, cha, CHA_LV_3) = 0;
  if (block == 0 || !InStorage(base, block, 1)) return pairs;
  const int32_t n = Wd(base, block, 0);
  if (n > 0 && InStorage(base, block, int64_t{n} + 1))
    for (int32_t k = 1; k <= n; ++k) pairs.push_back(Wd(base, block, k));
  DSPoolMem(base, &block, 0, 0);
  return pairs;
}

// The words an area needs for `data` words of results (RVEC_PC), held to
// the word's range.
int32_t WordsNeeded(int64_t data) {
  return static_cast<int32_t>(std::min<int64_t>(AREA_HEADER_WORDS + data, INT32_MAX));
}

// The channel of a request resumed after a requeue of `stm`, else 0.
int32_t ResumedChannel(int32_t* base, int32_t usr, int32_t stm) {
  const int32_t cha = Wd(base, usr, USR_CHA);
  const int32_t requeued = Wd(base, stm, STM_CHA_WHEN_REQUEUED);
  return requeued != 0 && requeued == cha && InStorage(base, cha, CHA_WORDS) ? cha : 0;
}

// Where a request of `stm` starts: resumed after its requeue, the sets it
// had done in `*done` (and, when `pairs` is given, the result pairs it had
// written), answering true; else a new request, `*done` 0 and the
// statement's requeue mark cleared, answering false.
bool Resumed(int32_t* base, int32_t usr, int32_t stm, int32_t* done,
             std::vector<int32_t>* pairs = nullptr) {
  *done = 0;
  if (const int32_t cha = ResumedChannel(base, usr, stm); cha != 0) {
    *done = Wd(base, cha, CHA_LV_1);
    if (pairs != nullptr) *pairs = TakePairs(base, cha);
    return true;
  }
  Wd(base, stm, STM_CHA_WHEN_REQUEUED) = 0;
  return false;
}

// A request refused before it ran: its status, no set done, the area
// holding nothing.
void Refused(int32_t* params, int32_t* area, int32_t rc) {
  params[EXE_STATUS] = rc;
  params[EXE_COUNT] = 0;
  area[AREA_USED] = AREA_HEADER_WORDS;
}

int32_t Requeued(int32_t* base, int32_t usr, int32_t stm, int32_t done, int32_t sets) {
  const int32_t cha = Wd(base, usr, USR_CHA);
  if (InStorage(base, cha, CHA_WORDS)) {
    Wd(base, cha, CHA_LV_1) = done;
    Wd(base, cha, CHA_LV_2) = sets;
    Wd(base, stm, STM_CHA_WHEN_REQUEUED) = cha;
  }
  return ERR_STATEMENT_WAIT;
}

// The checks every execute starts with; 0 or the status, with the area
// left holding nothing and word 7 -1: no execution could start.
int32_t CheckRequest(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  int32_t rc = CheckStatement(base, usr, stm);
  if (rc == 0) rc = CheckArea(area);
  if (rc != 0) {
    area[AREA_USED] = AREA_HEADER_WORDS;
    params[EXE_COUNT] = -1;
  }
  return rc;
}

// Mode 1 restarts a statement whose last execution's work is not ended.
void Restart(int32_t* base, int32_t stm, int32_t mode) {
  if (mode == kRestartMode && Wd(base, stm, STM_STATUS) != STM_NEEDS_PARAMS)
    Wd(base, stm, STM_STATUS) = STM_WORK_TO_END;
}

// One execution of the set at the end of the used part: a query is handed
// its parameters only, anything else runs. The result and rows in `pair`.
int32_t ExecuteSet(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t* pair) {
  pair[0] = pair[1] = 0;
  if (IsQuery(base, stm)) {
    if (Wd(base, stm, STM_STATUS) == STM_WORK_TO_END || Wd(base, stm, STM_STATUS) == STM_AT_END) {
      int32_t end[3] = {0, usr, stm};
      if (DSStmWorkEnd(base, end) != 0) return end[0];
    }
    int32_t move[3] = {0, usr, stm};
    DSMoveParams(base, move, area);
    return move[0];
  }
  int32_t exec[interp::kExecWords];
  const int32_t rc = ExecutionStep(base, usr, stm, area, exec);
  pair[0] = rc;
  pair[1] = exec[interp::kExecRows];
  return rc;
}

// The members of the statement's chain: its own part, then the further
// statements of its text.
std::vector<int32_t> ChainMembers(int32_t* base, int32_t stm) {
  std::vector<int32_t> chain;
  ForEachCompound(base, stm, [&](int32_t com) { chain.push_back(com); });
  return chain;
}

// The session's transaction ended by the request's outcome unless the
// session keeps it open (88); the request's status.
int32_t EndTransaction(int32_t* base, int32_t usr, int32_t rc) {
  int32_t end[3] = {rc < 0 ? rc : 0, usr, 0};
  DSEndTransIfOpen(base, end);
  return rc >= 0 && end[0] < 0 ? Fail(base, usr, end[0]) : rc;
}

}  // namespace

void DSARX3(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t sets = params[EXE_COUNT];
  int32_t rc = CheckRequest(base, params, area);
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    return;
  }
  if (rc == 0 && (params[EXE_STATUS] < 0 || params[EXE_STATUS] > 2)) rc = ERR_UNKNOWN_MODE;
  if (rc == 0 && sets < 1) rc = ERR_BAD_COUNT;
  if (rc == 0 && params[EXE_WORD6] != 0) {
    LogState(ERR_BAD_WORD6, "DSARX3");
    Fail(base, usr, ERR_BAD_WORD6);
    rc = ERR_UNKNOWN_MODE;
  }
  // Every statement of the text runs once a set, its own part first; each
  // one that is not a query answers a pair.
  const std::vector<int32_t> chain = rc == 0 ? ChainMembers(base, stm) : std::vector<int32_t>{};
  const int64_t per_set = std::count_if(chain.begin(), chain.end(),
                                        [&](int32_t com) { return !IsQueryMember(base, com); });
  if (rc == 0 && int64_t{area[AREA_CAPACITY]} - AREA_HEADER_WORDS < 2 * per_set * sets) {
    rc = Fail(base, usr, ERR_DATA_AREA_FULL);
    Wd(base, usr, USR_RVEC_PC) = WordsNeeded(2 * per_set * sets);
  }
  if (rc != 0) return Refused(params, area, rc);
  int32_t done = 0;
  size_t member = 0;
  std::vector<int32_t> pairs;
  if (const int32_t cha = ResumedChannel(base, usr, stm); cha != 0)
    member = static_cast<size_t>(
        std::clamp<int32_t>(Wd(base, cha, CHA_LV_4), 0, static_cast<int32_t>(chain.size()) - 1));
  if (!Resumed(base, usr, stm, &done, &pairs)) Restart(base, stm, params[EXE_STATUS]);
  // The pairs are written once every set is consumed: until then the words
  // from the data's start hold the sets still to run.
  for (; done < sets && rc >= 0; ++done, member = 0) {
    for (; member < chain.size(); ++member) {
      Wd(base, stm, STM_ACTIVE_COM) = chain[member];
      // A member after the first takes its own parameters: what the one
      // before it was handed is not its.
      if (member > 0 && Wd(base, stm, STM_STATUS) == STM_READY)
        Wd(base, stm, STM_STATUS) = STM_NEEDS_PARAMS;
      int32_t pair[2];
      rc = ExecuteSet(base, usr, stm, area, pair);
      if (rc == ERR_STATEMENT_WAIT) {
        const int32_t cha = Wd(base, usr, USR_CHA);
        SavePairs(base, cha, pairs);
        params[EXE_STATUS] = Requeued(base, usr, stm, done, sets);
        if (InStorage(base, cha, CHA_WORDS)) Wd(base, cha, CHA_LV_4) = static_cast<int32_t>(member);
        return;
      }
      if (!IsQueryMember(base, chain[member])) pairs.insert(pairs.end(), pair, pair + 2);
      if (rc < 0) break;
    }
    if (rc < 0) break;
  }
  // The statement stands on its own part again, where a fetch finds it.
  Wd(base, stm, STM_ACTIVE_COM) = stm + STM_NEXT_COM;
  if (!pairs.empty()) std::memcpy(area + AREA_DATA_OFFSET, pairs.data(), pairs.size() * 4);
  if (per_set != 0 || rc < 0)
    area[AREA_USED] = AREA_HEADER_WORDS + static_cast<int32_t>(pairs.size());
  params[EXE_COUNT] = done;
  if (rc > 0) rc = 0;
  params[EXE_STATUS] = EndTransaction(base, usr, rc < 0 ? Fail(base, usr, rc) : rc);
}

void DSExecBatch(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  int32_t rc = CheckRequest(base, params, area);
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    return;
  }
  int32_t done = 0;
  if (!Resumed(base, usr, stm, &done)) Restart(base, stm, params[EXE_STATUS]);
  // Every set of the area runs, the last one first; a statement without
  // parameters runs once.
  do {
    int32_t pair[2];
    rc = ExecuteSet(base, usr, stm, area, pair);
    if (rc == ERR_STATEMENT_WAIT) {
      params[EXE_STATUS] = Requeued(base, usr, stm, done, 0);
      return;
    }
    if (rc < 0) break;
    ++done;
  } while (area[AREA_USED] > AREA_HEADER_WORDS &&
           Wd(base, Wd(base, stm, STM_ACTIVE_COM), COM_IPARSZ_W) > 0);
  params[EXE_COUNT] = done;
  // As an execute's (73), the session's transaction ends with the request
  // unless the session keeps it open (88): the sets done are committed
  // before the reply counts them, also when a later set failed (that set's
  // own work was taken back when it failed).
  params[EXE_STATUS] = EndTransaction(base, usr, rc < 0 ? Fail(base, usr, rc) : 0);
}

void DSAXC3(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t cursor = params[EXE_WORD6], executions = params[EXE_COUNT];
  int32_t rc = CheckRequest(base, params, area);
  if (rc == 0) {
    rc = CheckStatement(base, usr, cursor);
    if (rc == 0 && Wd(base, cursor, STM_LVL) != Wd(base, stm, STM_LVL)) rc = DSBadHandle(base, usr);
  }
  if (rc == 0 && executions < 1) rc = ERR_BAD_COUNT;
  if (rc == 0 && int64_t{area[AREA_CAPACITY]} - AREA_HEADER_WORDS < 2 * int64_t{executions}) {
    rc = Fail(base, usr, ERR_DATA_AREA_FULL);
    Wd(base, usr, USR_RVEC_PC) = WordsNeeded(2 * int64_t{executions});
  }
  params[EXE_WORD8] = 0;
  if (rc != 0) return Refused(params, area, rc);
  const int32_t first = params[EXE_STATUS] == 0 ? 1 : params[EXE_STATUS];
  int32_t done = 0;
  std::vector<int32_t> pairs;
  Resumed(base, usr, stm, &done, &pairs);
  for (; done < executions; ++done) {
    // The positioned statement is put on the cursor's row first.
    const int32_t row = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + done, INT32_MAX));
    int32_t check[4] = {0, usr, 0, row};
    rc = DSChkStmOp(base, check, cursor, stm);
    int32_t pair[2] = {rc, 0};
    if (rc == 0) rc = ExecuteSet(base, usr, stm, area, pair);
    if (rc == ERR_STATEMENT_WAIT) {
      SavePairs(base, Wd(base, usr, USR_CHA), pairs);
      params[EXE_STATUS] = Requeued(base, usr, stm, done, executions);
      return;
    }
    pairs.insert(pairs.end(), pair, pair + 2);
    if (rc < 0) break;
  }
  if (!pairs.empty()) std::memcpy(area + AREA_DATA_OFFSET, pairs.data(), pairs.size() * 4);
  area[AREA_USED] = AREA_HEADER_WORDS + static_cast<int32_t>(pairs.size());
  params[EXE_COUNT] = done;
  if (rc > 0) rc = 0;
  params[EXE_STATUS] = EndTransaction(base, usr, rc < 0 ? Fail(base, usr, rc) : rc);
}

void DSExecAtRow(int32_t* base, int32_t* params) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t cursor = params[EXE_WORD6];
  int32_t rc = CheckStatement(base, usr, stm);
  if (rc == 0) {
    rc = CheckStatement(base, usr, cursor);
    if (rc == 0 && Wd(base, cursor, STM_LVL) != Wd(base, stm, STM_LVL)) rc = DSBadHandle(base, usr);
  }
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    return;
  }
  int32_t done = 0;
  if (!Resumed(base, usr, stm, &done)) {
    // Parameters handed over by 55 stay; any other state starts afresh.
    const int32_t status = Wd(base, stm, STM_STATUS);
    if (status != STM_READY && status != STM_NEEDS_PARAMS)
      Wd(base, stm, STM_STATUS) = STM_WORK_TO_END;
    int32_t check[4] = {0, usr, 0, params[EXE_STATUS] == 0 ? 1 : params[EXE_STATUS]};
    rc = DSChkStmOp(base, check, cursor, stm);
    if (rc != 0) {
      // A row gone since the cursor read it changes nothing: 100.
      params[EXE_STATUS] = EndTransaction(base, usr, rc);
      return;
    }
  }
  // No data area: a statement with input items has them from 55.
  int32_t area[AREA_HEADER_WORDS] = {AREA_HEADER_WORDS, AREA_HEADER_WORDS, AREA_HEADER_WORDS};
  int32_t exec[interp::kExecWords] = {};
  rc = ExecutionStep(base, usr, stm, area, exec);
  if (rc == ERR_STATEMENT_WAIT) {
    params[EXE_STATUS] = Requeued(base, usr, stm, 0, 0);
    return;
  }
  // The change ran in a transaction of its own, begun for it: it ends with
  // the request as the change of a row list's rows (72) does, unless the
  // session keeps it open (88). The cursor's own transaction, parked on
  // the cursor, is not this one and stays.
  params[EXE_STATUS] = EndTransaction(base, usr, rc < 0 ? Fail(base, usr, rc) : rc);
}

namespace {

// Where the row of the set with `before` sets ahead of it goes (data-area
// word), the `k`-th row of the request (from 1); -1 when it does not fit.
// A row no longer than a set lies where that set lay, or after the rows of
// the sets before it; a shorter one grows down from the area's end, clear
// of the sets still to run.
int64_t ArrayRowAt(int32_t o, int32_t i, int32_t capacity, int32_t used, int32_t before,
                   int32_t k) {
  if (o >= i) {
    const int64_t at = AREA_DATA_OFFSET + int64_t{o} * before;
    return at + o > capacity ? -1 : at;
  }
  const int64_t at = int64_t{capacity} - int64_t{o} * k;
  return at < used ? -1 : at;
}

}  // namespace

void DSExecArray(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t sets = params[EXE_WORD6];
  int32_t rc = CheckRequest(base, params, area);
  if (rc == 0 && sets < 1) rc = ERR_BAD_COUNT;
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    if (rc == ERR_BAD_COUNT) params[EXE_COUNT] = 0;
    params[EXE_WORD8] = 0;
    return;
  }
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t o = Wd(base, com, COM_OPARSZ_W), i = Wd(base, com, COM_IPARSZ_W);
  int32_t done = 0;
  if (!Resumed(base, usr, stm, &done)) {
    Wd(base, usr, USR_TRANSACTION_ENDED) = 0;
    Restart(base, stm, params[EXE_STATUS]);
  }
  const int32_t capacity = area[AREA_CAPACITY];
  for (; done < sets; ++done) {
    // Each set is a new execution: a query left on its first row ends it.
    if (Wd(base, stm, STM_STATUS) == STM_CURSOR_OPEN) Wd(base, stm, STM_STATUS) = STM_WORK_TO_END;
    int32_t exec[interp::kExecWords] = {};
    rc = ExecutionStep(base, usr, stm, area, exec);
    if (rc == ERR_STATEMENT_WAIT) {
      params[EXE_STATUS] = Requeued(base, usr, stm, done, sets);
      return;
    }
    if (rc < 0) break;
    if (o > 0) {
      const int64_t at = ArrayRowAt(o, i, capacity, area[AREA_USED], sets - 1 - done, done + 1);
      if (at < 0) {
        rc = Fail(base, usr, ERR_DATA_AREA_FULL);
        Wd(base, usr, USR_RVEC_PC) = o + area[AREA_USED];
        break;
      }
      if (rc == 0) {
        DSMoveRowAt(base, usr, stm, area, static_cast<int32_t>(at));
      } else {
        std::memset(area + at, 0, 4 * static_cast<size_t>(o));  // the set found no row
      }
    }
    rc = 0;
  }
  if (rc == 0 && o > 0 && o < i) {
    // The rows grew down from the end in the order of their sets.
    std::memmove(area + AREA_DATA_OFFSET, area + capacity - int64_t{o} * sets,
                 4 * static_cast<size_t>(o) * sets);
  }
  // Each set's run ended the one before it, and the objects its row
  // delivered with it: the reply hands over every set's row.
  if (rc == 0) NoteDeliveredRows(base, usr, stm, area, AREA_DATA_OFFSET, o, sets);
  area[AREA_USED] = rc == 0 ? AREA_DATA_OFFSET + o * sets : AREA_HEADER_WORDS;
  params[EXE_COUNT] = done;
  const int32_t tp = Wd(base, usr, USR_TP);
  const bool ended_before = Wd(base, usr, USR_TRANSACTION_ENDED) != 0;
  rc = EndTransaction(base, usr, rc < 0 ? Fail(base, usr, rc) : rc);
  int32_t indicator = 0;
  if (ended_before || Wd(base, usr, USR_TRANSACTION_AUTOCOMMIT) != NO_AUTOMATIC_END)
    indicator += 10;
  if (tp != 0 && DSGetTransState(base, usr) >= 1) indicator += 100;
  Wd(base, usr, USR_TRANSACTION_ENDED) = -1;
  params[EXE_WORD8] = indicator;
  params[EXE_STATUS] = rc;
}

void DSExecAfterPrepare(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  const int32_t sets = params[EXE_STATUS];
  params[EXE_STATUS] = 0;
  if (sets < 1) return;
  // The changes of the chain run here (two result words each a set); a
  // query waits for its fetch. A member waiting for parameters cannot run
  // without them, and a chain of queries alone runs nothing.
  int64_t changes = 0;
  for (const int32_t com : ChainMembers(base, stm)) {
    if (Wd(base, com, COM_PGM) == 0 || Wd(base, com, COM_IPARSZ_W) > 0) return;
    if (!IsQueryMember(base, com)) ++changes;
  }
  if (changes == 0) return;
  // The reply area: word 7 its used words, word 9 the words it may hold
  // (three fewer than the capacity sent).
  const int64_t pairs = 2 * changes * sets;
  if (int64_t{area[AREA_CAPACITY]} - AREA_HEADER_WORDS - area[AREA_USED] < pairs + 3) return;
  std::vector<int32_t> temporary(static_cast<size_t>(pairs + 3), 0);
  temporary[AREA_USED] = AREA_HEADER_WORDS;
  temporary[AREA_OFFSET] = AREA_DATA_OFFSET;
  temporary[AREA_CAPACITY] = static_cast<int32_t>(pairs + 3);
  int32_t run[6] = {1, usr, stm, 0, sets, 0};
  DSARX3(base, run, temporary.data());
  // Appended behind the description: status, 0, executions, the pairs;
  // reply words 14 and 15 name where it lies and its length.
  std::vector<int32_t> block = {run[EXE_STATUS], 0, run[EXE_COUNT]};
  block.insert(block.end(), temporary.begin() + AREA_DATA_OFFSET,
               temporary.begin() + temporary[AREA_USED]);
  const int32_t at = area[AREA_USED];
  std::memcpy(area + at, block.data(), block.size() * 4);
  area[AREA_USED] += static_cast<int32_t>(block.size());
  area[kExecBlockPosition] = at;
  area[kExecBlockLength] = static_cast<int32_t>(block.size());
}
