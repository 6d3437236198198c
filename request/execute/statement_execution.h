// Execute and fetch requests (function codes 37, 38, 55, 72, 73, 93, 96) and
// the steps they share: a prepared statement's input parameter sets are
// taken from the end of the request's data area, its program is run by the
// statement runtime, and output rows or result pairs are packed behind the
// area's used words. Every handler takes the request's parameter block
// (request word 3 on: status, session, statement, words 6 to 8) and its
// data area (word 9 on, word 8 for code 73): used length, data offset 3,
// capacity, then the data.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Parameter block words (request word 3 is params[0]).
inline constexpr int32_t EXE_STATUS = 0;
inline constexpr int32_t EXE_SESSION = 1;
inline constexpr int32_t EXE_STATEMENT = 2;
inline constexpr int32_t EXE_WORD6 = 3;  // second statement, fetch mode, 0, or the set count (93)
inline constexpr int32_t EXE_COUNT = 4;  // word 7: sets in; rows or executions out
inline constexpr int32_t EXE_WORD8 = 5;  // the transaction indicator of code 93

// Data area words.
inline constexpr int32_t AREA_USED = 0;
inline constexpr int32_t AREA_OFFSET = 1;
inline constexpr int32_t AREA_CAPACITY = 2;
inline constexpr int32_t AREA_HEADER_WORDS = 3;
inline constexpr int32_t AREA_DATA_OFFSET = 3;

// STM STATUS values the requests read and set (besides the kernel's 1 and
// the close's 8 and 9).
inline constexpr int32_t STM_READY = 2;         // parameters handed over
inline constexpr int32_t STM_CURSOR_OPEN = 3;   // running: rows still to come
inline constexpr int32_t STM_WORK_TO_END = 4;   // the last run's work not ended
inline constexpr int32_t STM_NEEDS_PARAMS = 5;  // waiting for parameters
inline constexpr int32_t STM_AT_END = 7;        // a cursor fetched to its end

// Code 55: one input parameter set from the end of the data area into the
// statement; STATUS 2 and the session's next cursor order number.
void DSMoveParams(int32_t* base, int32_t* params, int32_t* area);
// Appends one output row behind the used words; -19053 (RVEC_PC the words
// needed) when it does not fit.
int32_t DSMoveRow(int32_t* base, int32_t usr, int32_t stm, int32_t* area);
// Copies one output row to data-area word `at` (counted from the area's
// first word).
int32_t DSMoveRowAt(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t at);
// Ends the work of the statement's last execution (its temporary tables
// closed): STATUS 5, a WITH_HOLD of 2 cleared. Also record access's
// statement_work_end service.
int32_t DSStmWorkEnd(int32_t* base, int32_t* params);
int32_t DSStmWorkEndService(int32_t* base, int32_t usr, int32_t stm);

void DSExecBatch(int32_t* base, int32_t* params, int32_t* area);  // 37
void DSARF3(int32_t* base, int32_t* params, int32_t* area);       // 38
void DSAXC3(int32_t* base, int32_t* params, int32_t* area);       // 72
void DSARX3(int32_t* base, int32_t* params, int32_t* area);       // 73 (area at word 8)
void DSExecArray(int32_t* base, int32_t* params, int32_t* area);  // 93
void DSAXF3(int32_t* base, int32_t* params, int32_t* area);       // 96
// 68: params from word 3: the cursor's row (0 means 1), the session, the
// statement, the cursor. The positioned statement runs once on that row;
// its parameters come by code 55 first (it carries no data area).
void DSExecAtRow(int32_t* base, int32_t* params);

// Runs a statement just prepared with prepare kind 7: params[0] the number
// of parameter sets (set to 0), `area` the prepare's reply data area (from
// reply word 7: words 7 and 8 counts, word 9 capacity); the result block is
// inserted at the area's data offset.
void DSExecAfterPrepare(int32_t* base, int32_t* params, int32_t* area);
