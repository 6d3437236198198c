// The record interface's databank requests: each takes the request from
// word 1 (`block`), the words received and the session the dispatcher
// found (0 for code 8, which names none); word 3 answers the level-2 reply
// code (error_codes.h).
//   1:  word 5 a databank's logical id: the session's (the request names
//       none: the channel's first) reference to it
//       (one its open put on the session's clean-up list) given back as
//       the utilities' release mode 0 gives it; -11 when the session holds
//       none.
//   8:  word 5 a databank's logical id: found open in the kernel (its
//       look-up, which takes no reference), word 6 out its access (1-4);
//       1 when the kernel does not hold it.
//   18: word 3 the session, 6-10 an 18-byte databank name, 11 a mode: the
//       databank looked up in the catalog (-12 when there is none) and
//       opened for the session (access 3 for mode 1, else the mode: 3 or
//       7, other modes -84), its logical id out in word 5; the reply code replaces the session in
//       word 3. The reference is the session's until its logout.
//   31: word 4 a logical id, 7 the session: the open databank of that id
//       (1 when none) and its figures as code 61 gives them by its name:
//       word 7 the units in use, 8 the file's units, 9 the highest unit in
//       use.
#pragma once

#include <cstdint>

void DSLv2ReleaseDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DatabankById(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2OpenDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DatabankFigures(int32_t* base, int32_t* block, int32_t words, int32_t usr);
