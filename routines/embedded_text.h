// The SQL text of an embedded statement or condition as the SQL compiler
// gets it (SPRSR3): every routine variable or parameter it reads becomes a
// typed parameter marker, "cast(?as <type>)", the INTO list of a SELECT INTO
// becomes blanks, and a bare search condition is wrapped into a query of
// one row.
#pragma once

#include <cstdint>
#include <string>

#include "routines/compile_records.h"

// The query a search condition is wrapped in.
inline constexpr char kOneRowQuery[] = "select 1 from information_schema.ext_onerow where ";
inline constexpr int32_t kConditionRoom = 60;

// The type text of a cast of the symbol's value ("INT" for a symbol
// without a data type); false, with no text, for a type a cast cannot
// name (a row).
bool CastTypeText(const RoutineCompile& rc, int32_t symbol, std::string* text);

// Rewrites the text of the embedded statement record `ads` (its references
// follow it on its chain, in source order) into a block hung on the record
// (word 12; its length in characters in word 13, the prefix written before
// the statement's text in word 11, the INTO clause blanked in words 9 and
// 10). Status 0; -19290 when the block cannot be had; -19301 without a
// record; -1 when a variable has a type no cast names (-12785 recorded at
// the reference, the rewrite goes on).
void SPRSR3(int32_t& status, const RoutineCompile& rc, int32_t ads);

// The rewritten text of a record, one byte a character ("" without one).
std::string RewrittenText(const RoutineCompile& rc, int32_t ads);
