// The texts the escape translator writes for ODBC's scalar functions, their
// CONVERT type names and their TIMESTAMPADD and TIMESTAMPDIFF units.
#pragma once

#include <cstdint>

namespace esc {

// What replaces a scalar function: its name and "(" (open), each comma of
// its argument list (sep, by the comma's number; null: the unit's text)
// and its ")" (close; null: the unit's text).
struct FunctionText {
  int32_t token;
  const char* open;
  const char* sep[3];
  const char* close;
};

// The text of function keyword `token`; null for a word of no function.
const FunctionText* FunctionFor(int32_t token);
// The SQL type of an ODBC type name of CONVERT; null for none.
const char* ConvertTypeText(int32_t token);
// The TIMESTAMPADD text written after the count, and the TIMESTAMPDIFF
// closing text, of an SQL_TSI_ unit; null for none.
const char* TimestampAddUnit(int32_t token);
const char* TimestampDiffUnit(int32_t token);

}  // namespace esc
