// The SQL text of an embedded statement or condition as the SQL compiler
// gets it (SPRSR3): every routine variable or parameter it reads becomes a
// typed parameter marker, "cast(?as <type>)", the INTO list of a SELECT INTO
// becomes blanks, and a bare search condition is wrapped into a query of
// one row.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "routines/compile_records.h"

// The system's table of one row, and the query a search condition is
// wrapped in.
inline constexpr char kOneRowTable[] = "information_schema.ext_onerow";
inline constexpr char kOneRowQuery[] = "select 1 from information_schema.ext_onerow where ";
inline constexpr int32_t kConditionRoom = 60;

// The type text of a cast of the symbol's value ("INT" for a symbol
// without a data type); false, with no text, for a type a cast cannot
// name (a row).
bool CastTypeText(const RoutineCompile& rc, int32_t symbol, std::string* text);
// The same for a data type record `adt` (0: "INT").
bool CastTypeTextOf(const RoutineCompile& rc, int32_t adt, std::string* text);

// Where the left side of a condition over a query begins (the query's
// SELECT at `query`): the text before the comparison, IN or NOT IN in
// front of the query, back to the word, semicolon or parenthesis that
// opens the condition (a CASE expression's words are its own). -1 when
// the text shows none.
int32_t ConditionLeftStart(const RoutineCompile& rc, int32_t query);

// Where the written name ending with the part at `at` begins: back over
// the parts before it joined by dots (a label, a row's name), plain or
// quoted.
int32_t QualifiedNameStart(const RoutineCompile& rc, int32_t at);

// The characters of the routine's text a record's statement is made of:
// its own, or for a search condition over a query from the condition's
// first character (word 7 before the query) to the parenthesis closing
// the query, with the parentheses round the condition's parts.
std::pair<int32_t, int32_t> StatementTextRange(const RoutineCompile& rc, int32_t ads);

// Rewrites the text of the embedded statement record `ads` (its references
// follow it on its chain, in source order) into a block hung on the record
// (word 12; its length in characters in word 13, the prefix written before
// the statement's text in word 11, the INTO clause blanked in words 9 and
// 10). Status 0; -19290 when the block cannot be had; -19301 without a
// record; -1 when a variable has a type no cast names (-12785 recorded at
// the reference, the rewrite goes on).
void SPRSR3(int32_t& status, const RoutineCompile& rc, int32_t ads);

// Visits the characters of the routine's text from `start` to `end` that
// lie outside literals and quoted names: visit(i, c, depth) with the
// character folded to upper case and the parentheses around it (a
// parenthesis counts as outside itself); a visit answering false ends the
// walk.
template <typename Visit>
void WalkStatementText(const RoutineCompile& rc, int32_t start, int32_t end, Visit visit) {
  end = end < rc.text_length ? end : rc.text_length;
  int32_t depth = 0;
  char quote = 0;
  bool comment = false;  // "--" to the line's end
  for (int32_t i = start < 0 ? 0 : start; i < end; ++i) {
    char c = static_cast<char>(NarrowChar(rc.text + int64_t{i} * 3));
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '-' && i + 1 < end && NarrowChar(rc.text + int64_t{i + 1} * 3) == '-') {
      comment = true;
      continue;
    }
    if (c == ')') --depth;
    if (!visit(i, c, depth)) return;
    if (c == '(') ++depth;
  }
}
// Whether the keyword `word` (upper case) stands alone at character i of
// the text, not past `end`.
bool KeywordAt(const RoutineCompile& rc, int32_t i, int32_t end, const char* word);

// The rewritten text of a record, one byte a character ("" without one).
std::string RewrittenText(const RoutineCompile& rc, int32_t ads);

// The references of a statement (or of a condition's one-row query) that
// its rewritten text reads through markers, in the markers'
// order: the compiled statement's input parameters, one each.
std::vector<int32_t> MarkedReferences(const RoutineCompile& rc, int32_t ads);

// The arguments of a CALL as written, in order: where each stands in the
// routine's text, and the variable or parameter it names alone (0 for any
// other value). `refs` are the references of the call's record to the
// routine's variables and parameters (an anonymous block's markers too).
struct CallArgument {
  int32_t variable = 0;
  int32_t at = 0;
  int32_t end = 0;
};
std::vector<CallArgument> SPCallArguments(const RoutineCompile& rc, int32_t ads,
                                          const std::vector<int32_t>& refs);
// The references of a call's record to the routine's variables and
// parameters and to an anonymous block's markers: the `refs` of
// SPCallArguments.
std::vector<int32_t> SPCallReferences(const RoutineCompile& rc, int32_t ads);

// An argument written as a literal: a character string in quotes (its
// value with doubled quotes made single) or a number (a sign, at most 45
// digits, one point; its value the text as written), and the type it is a
// constant of (CHAR of its length, at least 1, or DEC of its digits).
struct ArgumentLiteral {
  int32_t code = 0;
  int32_t length = 0;
  int32_t scale = 0;
  std::string value;
};
bool SPArgumentLiteral(const RoutineCompile& rc, const CallArgument& a, ArgumentLiteral* out);
// Whether an argument is the word NULL alone.
bool SPArgumentNull(const RoutineCompile& rc, const CallArgument& a);
// Whether an argument is computed by an expression (a + 1, a function's
// call, a CAST): neither a variable, a parameter or a marker alone, nor a
// literal, nor NULL. Such a value is computed by a query of its own.
bool SPComputedArgument(const RoutineCompile& rc, const CallArgument& a);
