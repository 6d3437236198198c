// The record interface's LIKE patterns (operators 13-16, "L4 N4 L5 N5"),
// read as SQL reads LIKE and LIKE4: "%" any run of characters, "_" any one
// character, no escape character; a fixed character column matched with
// its pad blanks, a varying one by its current length. The check and view
// programs (their CC2 tests) and a search's condition (code 33) compile
// their patterns here and match them with record access's one matcher.
#pragma once

#include <cstdint>
#include <vector>

#include "request/level2/row_values.h"

// The self-contained pattern program of the `length` bytes at `text` into
// *program (sized to its words): its words, or the compiler's negative
// error.
int32_t Level2CompilePattern(const uint8_t* text, int32_t length, std::vector<int32_t>* program);

// Whether the value of character column `c` in `row` (not null) matches
// the program of `words` words: 1 it does, 2 it does not, negative a bad
// program. A fixed column's value is all its characters, its pad blanks
// among them, as CC2 and SQL match it.
int32_t Level2MatchPattern(const int32_t* program, int32_t words, const Level2Column& c,
                           const uint8_t* row);
