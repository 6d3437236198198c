// Fetch requests (codes 38 and 96): a query's rows are run one by one and
// packed behind the data area's used words until the next one would not
// fit or the query ends (100, the statement then at its end). A run the
// runtime gives up (-16234) keeps the rows moved so far in the request,
// which the request thread runs again: the row count is saved in the
// channel and the resumed request goes straight on with the next row.
#include <cstdint>

#include "du/transactions.h"
#include "interp/exec_stm.h"
#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "request/execution_internal.h"
#include "request/request_dispatcher.h"

using namespace exec_internal;

namespace {

constexpr int32_t kFetchSavepointMode = 32;
constexpr int32_t kFirstFetchMode = 30;
constexpr int32_t kLastFetchMode = 33;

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
    // A restart runs the query again from its first row.
    if (Wd(base, stm, STM_STATUS) == STM_AT_END) Wd(base, stm, STM_STATUS) = STM_WORK_TO_END;
  } else if (Wd(base, stm, STM_STATUS) == STM_AT_END) {
    return Fail(base, usr, EXE_AT_END);
  }
  int32_t status = Wd(base, stm, STM_STATUS);
  if (status == STM_WORK_TO_END) {
    int32_t end[3] = {0, usr, stm};
    if (DSStmWorkEnd(base, end) != 0) return Fail(base, usr, end[0]);
    status = STM_NEEDS_PARAMS;
  }
  if (status != STM_CURSOR_OPEN && (!IsQuery(base, stm) || OutputWords(base, stm) < 1)) {
    LogState(EXE_BAD_STATE, routine);
    return Fail(base, usr, EXE_NOT_A_FETCH);
  }
  if (status == STM_CREATED || status == STM_RELEASED || status == STM_CLOSE_PENDING ||
      status == STM_CLOSE_PENDING_IDLE) {
    LogState(EXE_BAD_STATE, routine);
    return Fail(base, usr, EXE_BAD_STATE);
  }
  if (status == STM_NEEDS_PARAMS) {
    int32_t move[3] = {0, usr, stm};
    DSMoveParams(base, move, area);
    if (move[0] != 0) return move[0];
  }
  return 0;
}

// The loop of both fetches from `rows` rows moved; the status. The rows
// moved are in *rows.
int32_t FetchRows(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t* rows,
                  int32_t mode) {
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
    if (rc == REQ_REQUEUE) {
      const int32_t cha = Wd(base, usr, USR_CHA);
      if (InStorage(base, cha, CHA_WORDS)) {
        Wd(base, cha, CHA_LV_1) = *rows;
        Wd(base, cha, CHA_LV_2) = mode;
        Wd(base, stm, STM_CHA_WHEN_REQUEUED) = cha;
      }
      return REQ_REQUEUE;
    }
    if (rc < 0) return rc;
    if (rc > 0) {
      Wd(base, stm, STM_STATUS) = STM_AT_END;
      return EXE_NO_MORE_ROWS;
    }
    const int32_t moved = DSMoveRow(base, usr, stm, area);
    if (moved != 0) return moved;
    ++*rows;
    if (exec[interp::kExecPc] == 0) {
      // The row was the program's last: it ended after handing it over.
      Wd(base, stm, STM_STATUS) = STM_AT_END;
      return EXE_NO_MORE_ROWS;
    }
  }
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
  int32_t rows = 0;
  const int32_t cha = Wd(base, usr, USR_CHA);
  const int32_t requeued = Wd(base, stm, STM_CHA_WHEN_REQUEUED);
  if (requeued != 0 && requeued == cha && InStorage(base, cha, CHA_WORDS)) {
    // The same request again: its rows so far are in the area already.
    rows = Wd(base, cha, CHA_LV_1);
    mode = Wd(base, cha, CHA_LV_2);
  } else {
    Wd(base, stm, STM_CHA_WHEN_REQUEUED) = 0;
    rc = StartFetch(base, params, area, routine);
  }
  if (rc == 0) rc = FetchRows(base, usr, stm, area, &rows, mode);
  params[EXE_STATUS] = rc;
  params[EXE_COUNT] = rows;
  if (rc == REQ_REQUEUE) return;
  if (rc < 0) Fail(base, usr, rc);
  // The statement's hold on the session's transaction is given back or
  // kept as the mode says.
  int32_t resume[4] = {0, usr, stm, mode};
  DSStmResumeTrans(base, resume);
  if (resume[0] < 0 && rc >= 0) params[EXE_STATUS] = Fail(base, usr, resume[0]);
}

}  // namespace

void DSARF3(int32_t* base, int32_t* params, int32_t* area) {
  Fetch(base, params, area, kFetchSavepointMode, "DSARF3");
}

void DSAXF3(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION];
  int32_t rc = 0;
  if (params[EXE_STATUS] < 0) {
    rc = EXE_BAD_MODE;
  } else if (params[EXE_WORD6] < kFirstFetchMode || params[EXE_WORD6] > kLastFetchMode) {
    LogState(EXE_BAD_WORD6, "DSAXF3");
    Fail(base, usr, EXE_BAD_WORD6);
    rc = EXE_BAD_MODE;
  } else if (params[EXE_COUNT] != 0) {
    rc = EXE_BAD_COUNT;
  }
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    params[EXE_COUNT] = -1;
    area[AREA_USED] = AREA_HEADER_WORDS;
    return;
  }
  Fetch(base, params, area, params[EXE_WORD6], "DSAXF3");
}
