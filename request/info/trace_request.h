// The trace request (code 67, DSTraceReq): a session's compiler and
// interpreter trace switches and its routine dump flag.
#pragma once

#include <cstdint>

// Switch 1 to 7: the compiler's switches, none of which this compiler has
// (-1); 8 to 11: the interpreter's (interp::DATraceSwitch: 8 prints the
// per-opcode counts, 9 the trace, 10 and 11 the options A and B; value 0
// off); 12 and 13: USR PSM_DUMP_FLAG 1 or 2 (0 for value 0). Any other
// switch, or no storage for the trace block: -2.
inline constexpr int32_t TRACE_NO_COMPILER_SWITCH = -1;
inline constexpr int32_t TRACE_REFUSED = -2;
int32_t DSTraceReq(int32_t* base, int32_t usr, int32_t which, int32_t value);
