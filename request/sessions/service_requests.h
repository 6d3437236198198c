// Small requests of tools: a statement's handle checked (code 49), the
// session's state (50), an echo through the databank kernel (56) and the
// server's state (75). Each takes the request from word 1 (`block`), the
// words received and the session the dispatcher found.
//   49: word 5 the statement; word 3 0 or the invalid-handle report, words
//       6 and 7 answer 3 and 3.
//   50: word 4 the transaction state (1 for none while a load runs), 5 the
//       transaction view, 6 the transaction start (3 answered as 2), 7-11
//       the session's name, 12-16 the current level's (blanks at the
//       session's own level), 18 bytes each.
//   56: word 3 the repeat count (0 to ECHO_MOST_REPEATS), 5 the byte count
//       (answered as clamped to 8 ... 16436), 6 the words n of the echo
//       block from word 6, whose last word holds -n: answered +n, else that
//       word 0 and -16183; a block that does not lie inside the request, or
//       a repeat count outside its range, is -16183 with word 6 answered 0,
//       nothing run and nothing else written.
//   75: word 4 a session of the channel (else word 5 2 and -18011, or 0
//       for the quiet answers); word 3 2 asks for the quiet answers; word 5 the server's state (1
//       running, the system's action word or 4 when it is not), word 6 2,
//       7 the session's result code and 8-10 the system's result vector
//       (logical id, sequence, attribute) while the system is not running.
//   74: words 3-5 DSCloseWorkArea's block (word 5 the area), the area
//       closed; 78: words 3-5 DSOpenWorkArea's (word 3 the version, 1; the
//       area answered in word 5).
//   76: word 5 the databank in, the databank kernel's entry of its copy
//       out; word 6 the copy's sequence number in (-1 the first copy) and,
//       for -1, the number read from the databank's header out; word 7 out
//       1 when the copy needs a restore (then word 3 is 0), else 0. A
//       failure of the databank kernel c is c - 16140, in the session's
//       result vector with the databank (DSGetDbState).
//  103: word 5 the length (1-128) of an open databank's name, the name
//       from word 7 (blank padded to 128 bytes); out word 5 its header's
//       restore time stamp, word 6 its restore directory slot's stamp
//       (0 when the slot is not read). No open databank of the name: -19021
//       (in the session's result vector); a name outside the request -16183.
//  106: words 3-138 the databank file request's block (DSExecRoutine).
// A request too short for its block is -16183 with nothing done.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

inline constexpr int32_t ECHO_SMALLEST_BYTES = 8;
inline constexpr int32_t ECHO_LARGEST_BYTES = 16436;
inline constexpr int32_t ECHO_MOST_REPEATS = 1000000;

void DSStmCheck(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSSesInfo(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSEchoTest(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSServerState(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSReleaseWorkArea(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSWorkAreaReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSDbRootReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSTableInfoReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSDbFileReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
