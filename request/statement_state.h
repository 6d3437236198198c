// Requests on one statement of the session (word 5) besides execute and
// fetch: its running state saved and restored (58, 57), its active
// compound part's area words checked (52), and its program dumped to the
// log (44). Each takes the request from word 1 (`block`), the words
// received and the session the dispatcher found; a statement that is not
// the session's is the invalid-handle report.
//   58: the statement's STATUS, PC, row list (STM LRID) and storage saved on
//       its stack of saved states (STM PUSH); -14203 while its work tables
//       hold the rows of a run not ended (a cursor open or fetched to its
//       end), -11002 without storage.
//   57: the last saved state back, its save block freed; the warning 92
//       when nothing was saved.
//   52: words 6-10 the active part's SD, SND, PGM, IPARSZ_W and OPARSZ_W:
//       0 when they are the words it holds, else -19078 and nothing
//       written.
//   44: word 6 the depth: 0 the statement's program, 1 and more also the
//       statements it calls (each under a separator of its nesting); the
//       program's descriptor and instructions go to the log. 0, or 1 when
//       the statement has no program.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

inline constexpr int32_t POP_NOTHING_SAVED = 92;
inline constexpr int32_t DUMP_NO_PROGRAM = 1;

void DSStmPush(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSStmPop(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSSetComArea(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSPgmDump(int32_t* base, int32_t* block, int32_t words, int32_t usr);
