// The kernel's entry for client requests after the handshake: DSPMD4 checks
// the request block, finds the session the function code names among the
// channel's sessions, runs the code's handler on the block and sets the
// reply length. DSCommEvent tells the communication layer a request's length
// by its function code; DSStatCounter where the SYS statistics counters lie.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Request block words, counted from word 1 (block[0]).
inline constexpr int32_t REQ_LENGTH = 1;
inline constexpr int32_t REQ_CODE = 2;
inline constexpr int32_t REQ_STATUS = 3;

inline constexpr int32_t REQ_FIRST_CODE = 1;
inline constexpr int32_t REQ_LAST_CODE = 119;
// A reply carrying only words 1 to 3.
inline constexpr int32_t REQ_SHORT_REPLY = 12;

// Results of DSPMD4 and the statuses it writes into word 3 itself.
inline constexpr int32_t DISPATCH_REPLY = 0;
inline constexpr int32_t DISPATCH_REQUEUE = 1;

// The session word of `code` (1..119): the request word holding the
// session handle, 1 for a code that needs no session; 0 outside 1..119.
int32_t RequestSessionWord(int32_t code);

// The handler's name of `code` as the logs and -19040 reports give it; ""
// outside 1..119.
const char* RequestHandlerName(int32_t code);

// Whether `usr` is one of the sessions of channel `cha` (0 never is).
bool RequestChannelSession(int32_t* base, int32_t cha, int32_t usr);

// Serves one request of channel `cha`. `block` holds `received` bytes, word 1
// in block[0], in host order; the reply is written over it and never past
// those bytes. *result 0: the reply's length is in *reply_length and word 1;
// 1: the handler must wait, send nothing and run the request again (word 1
// unwritten, *reply_length 0). A buffer under 12 bytes gets no reply at all
// (*result -16183, *reply_length 0).
void DSPMD4(int32_t* base, int32_t* result, int32_t cha, int32_t request_number, int32_t* block,
            int32_t received, int32_t* reply_length);

// The operator console's handler (code 91) lives in the diagnostics, above
// this layer: they install it at start. `block` and `words` are the request
// as DSPMD4 checked it; the handler sets word 3 and the reply's words from
// word 5 in word 5. Without one the code answers -19040 naming itself.
using ConsoleHandler = void (*)(int32_t* base, int32_t cha, int32_t* block, int32_t words);
void InstallConsoleHandler(ConsoleHandler handler);

// The routine debugger's handler (code 97) lives in the diagnostics too:
// `usr` the session of word 4; it sets word 3 and the reply's data words
// from word 5, their count in word 5. Without one the code answers -19040.
using DebuggerHandler = void (*)(int32_t* base, int32_t usr, int32_t* block, int32_t words);
void InstallDebuggerHandler(DebuggerHandler handler);

// Interrupt message: function code -184, kind 1.
inline constexpr int32_t REQ_INTERRUPT_CODE = -184;
inline constexpr int32_t COMM_INTERRUPT = 1;
inline constexpr int32_t COMM_REQUEST = 2;

// The bytes the whole request occupies by its function code (0 for a code
// without a variable part), read from the first `received` bytes of
// `block`; -1 when its count word has not arrived or is negative, or the
// length would pass 2^31 bytes. *kind 1 for an interrupt message, else 2.
void DSCommEvent(int32_t cha, const int32_t* block, int32_t received, int32_t* length,
                 int32_t* kind);

// Codes of DSStatCounter.
inline constexpr int32_t STAT_USECOUNT = 1;
inline constexpr int32_t STAT_REQUESTS = 43;
inline constexpr int32_t STAT_SPLIT_TRANSFERS = 44;
inline constexpr int32_t STAT_COMMUNICATIONS = 45;
inline constexpr int32_t STAT_WAKE_USER_COUNT = 46;
inline constexpr int32_t STAT_REQUEST_THREADS_ACTIVE = 50;

// The storage index of the SYS counter of `code`; 0 for any other code or
// when the kernel is not started.
int32_t DSStatCounter(const int32_t* base, int32_t code);
