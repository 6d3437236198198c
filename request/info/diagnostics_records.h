// The diagnostics records request (code 100, DSDiagReq): the conditions of
// the session's last request, one fixed entry of numeric items and (byte
// offset, length) references into a text area behind the entries.
#pragma once

#include <cstdint>

// Reply words, counted from word 5 as position 1.
inline constexpr int32_t DIAG_ENTRY_WORDS = 46;
inline constexpr int32_t DIAG_FIRST_ENTRY = 9;
// The fixed part of n entries: DIAG_ENTRY_WORDS * n + DIAG_FIXED_WORDS.
inline constexpr int32_t DIAG_FIXED_WORDS = 10;

// params: request word 3 on (0 the status out, 1 the session the dispatcher
// found). reply: request word 5 on: [0] out the reply's data words (the
// reply is reply[0] + 4 words), [1] out 46 x n + 10, [2] in the words
// available from word 5, [3] in the condition wanted (0 all), [4] in the
// item wanted (0 all), [5] out n, [6] out 46, [7] out 9; the entries from
// position 9 (reply[8]), the text area from position 46 x n + 10. `words`
// words from word 5 were received; the caller guarantees reply[0 ..
// reply[2] - 1] lie inside them. A request without its words 8 and 9:
// -16183.
// Statuses: 0, -14651 (no condition, a negative or unknown condition
// number), -16183 (an item outside 9..38, or 26..32 asked alone), -19053
// (the words available do not hold the entries or the texts), or a
// catalog look-up's failure; on a failure reply[0] = 3 and reply[1] = 0,
// and the session's conditions are untouched.
void DSDiagReq(int32_t* base, int32_t* params, int32_t* reply, int32_t words);
