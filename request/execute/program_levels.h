// Program levels: a session works under its own ident's level or under a
// program ident's level entered on top of it (codes 99 and 45) and left
// again (51), the level's statements closed with it or kept with the
// level detached for a later entry. The session's chain of levels
// (USR LVL, linked by LVL NEXT) holds the current level first, the
// session's own level after the entered ones and the detached levels
// (LVL USR 0) last.
//
//   99: word 3 in the reuse flag, out 0, the warning 90 (no such ident or
//       another password: nothing entered) or 91 (a detached level
//       attached again), or the failure; word 5 out the level; word 6 the
//       ident name's length (1-128), word 7 the password's (0-18); the name
//       from word 8, the password from word 40.
//   45: words 5-9 the ident name and 10-14 its password, 18 bytes each,
//       blank padded: entered as by 99 without the reuse flag; only word 3
//       is answered.
//   51: word 3 the keep flag: above 0 the level is detached with its
//       statements, else they are closed and the level freed; word 5 out
//       the new current level.
// A level changes only outside a transaction (-14021).
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

void DSEnterLevel(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSSetStmOption(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLevelReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
