// The routine debugger's requests (code 97, DSDBG3): a second session
// opens or joins the debug session of a session running routines, plants
// breakpoints in its routines' programs, steps and resumes it, and reads
// the programs' debug tables. The breakpoints themselves are the request
// layer's (request/execute/debugger_breaks.h).
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Data words of a code-97 request (from word 5 of the request block).
inline constexpr int32_t DBG_WORDS = 0;     // in: request words; out: reply words
inline constexpr int32_t DBG_FIRST = 1;     // out: the words before a reply's byte part
inline constexpr int32_t DBG_CAPACITY = 2;  // in: the reply area's words
inline constexpr int32_t DBG_COMMAND = 3;   // in: the sub-command; out: the reply kind
inline constexpr int32_t DBG_ARG = 4;       // words 4 to 6: arguments and results

inline constexpr int32_t DBG_CHECK_VALUE = 1234567890;
inline constexpr int32_t DBG_REPLY_STOPPED = 103;
inline constexpr int32_t DBG_PLANTED = 1032;
inline constexpr int32_t DBG_STOPPED = 1033;
inline constexpr int32_t DBG_REMOVED = 1035;
inline constexpr int32_t DBG_REPLY_VALUES = 108;

// The handler of code 97: `block` and `words` the request as the
// dispatcher checked it (word 4 the session), the reply's count in word 5.
void DSDBG3(int32_t* base, int32_t usr, int32_t* block, int32_t words);
