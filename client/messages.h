// The texts of the server's error and warning codes. The server sends a
// condition's code, position and parameter text; the texts are the
// client's own (platform/error_numbers.def, and the communication table
// for -21001 to -21499), filled with the condition's parameter values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/codec.h"

namespace client {

// The text of `code` with its "<%>" places open; "" when no text is known.
std::string MessageTemplate(int32_t code);

// The values of a parameter text: items of a key letter, a tab and the
// value, separated by the byte 0xFF (or by the blank the server's message
// text puts in its place). A text without items is no value.
std::vector<std::string> ParameterValues(const std::string& text);

// `code`'s text with `values` in its places, in order; values left over
// follow it, after ": " and separated by ", ".
std::string MessageText(int32_t code, const std::vector<std::string>& values);

// What a user reads of a condition: the text of its code with the values
// of its parameter text; a message the server filled itself from its own
// text of the code, or a code the table has no text for, is taken as it
// is; a message without items is the condition's values, blank-separated,
// and goes into the text as one value.
std::string ConditionText(const Condition& c);

// The codes the table holds (for the check that every raised code has one).
std::vector<int32_t> MessageCodes();

}  // namespace client
