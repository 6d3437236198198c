// Routine-debugger sessions (DBS): a pool in SYS DBS of blocks that join a
// connection running a routine (the debuggee) with the connection that
// controls it (the debugger). DSDBG2 hands blocks out, attaches, detaches,
// wakes and frees them; the SYS semaphore guards the list and USECOUNT.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

inline constexpr int32_t DBG_OPEN_DEBUGGEE = 1;
inline constexpr int32_t DBG_ATTACH_DEBUGGER = 2;
inline constexpr int32_t DBG_DETACH = 5;
inline constexpr int32_t DBG_CREATE = 6;
inline constexpr int32_t DBG_REMOVE_ONE = 7;
inline constexpr int32_t DBG_WAKE_ALL = 8;
inline constexpr int32_t DBG_FREE_INFO = 9;
inline constexpr int32_t DBG_FREE_ALL = 10;

// request[0] the status, request[1] the session; `argument` in and out.
void DSDBG2(int32_t* base, int32_t* request, int32_t operation, int32_t* argument);

// Debug information of a program compiled for the debugger (COM DBGINF,
// made by the routine compiler, released through DBG_FREE_INFO, which
// frees every block reached through the first two words of a block): a
// block whose word 0 names the instruction debug table and word 1 the
// compound statement debug table.
inline constexpr int32_t DBGINF_INSTRUCTIONS = 0;
inline constexpr int32_t DBGINF_COMPOUNDS = 1;
inline constexpr int32_t DBGINF_WORDS = 2;
// Both tables' entries begin at word 2. The instruction debug table: words
// 0 and 1 zero, then three words an instruction (position, source line,
// compound statement id), ended by a word below 1. The compound statement
// debug table: word 0 the head of the statement's watch list, word 1 zero,
// then two words a compound statement (its id, the head of its chain of
// variable records; id 0 first, the routine's parameters), ended by id
// -1; the variable records follow in the same block.
inline constexpr int32_t DBGTAB_FIRST_ENTRY = 2;
inline constexpr int32_t DBGTAB_WATCHES = 0;
// A variable record: link to the next of its chain, a link for row
// variables (0), 0, the data type code, length, scale, storage byte
// offset, storage bytes, the name's bytes, then the name.
inline constexpr int32_t DBGVAR_NEXT = 0;
inline constexpr int32_t DBGVAR_CODE = 3;
inline constexpr int32_t DBGVAR_LENGTH = 4;
inline constexpr int32_t DBGVAR_SCALE = 5;
inline constexpr int32_t DBGVAR_OFFSET = 6;
inline constexpr int32_t DBGVAR_BYTES = 7;
inline constexpr int32_t DBGVAR_NAME_BYTES = 8;
inline constexpr int32_t DBGVAR_NAME = 9;
// A watch: link, 0 (so that the release's walk stops), the statement, the
// storage byte offset and bytes watched.
inline constexpr int32_t WATCH_NEXT = 0;
inline constexpr int32_t WATCH_STM = 2;
inline constexpr int32_t WATCH_OFFSET = 3;
inline constexpr int32_t WATCH_BYTES = 4;
inline constexpr int32_t WATCH_WORDS = 5;
