// Group 23 of the routine parser: built-in forms and function invocations,
// and the list of built-in functions. Internal to the routine parser.
#pragma once

#include <cstdint>
#include <string>

#include "routines/compile_records.h"
#include "routines/parse/parse_tree.h"

// Group 23: one reduction's built-in form or invocation.
void SPCNB3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values);
// The built-in function of an upper-case name: its number (1 to 42) when
// the argument count fits, minus the number when it does not (BIT_LENGTH
// always, so that a stored function of that name comes first), 0 for a
// name of no built-in.
int32_t BuiltinFunctionNumber(const std::string& name, int32_t arguments);
// Whether function symbol `f` was resolved to a built-in function: its
// word 5 the built-in's number and its word 6 0, as the resolution leaves
// it. (A stored function's id may be as small; the dictionary's look-up
// sets word 6 to the kind it found, the module's declaration owns its
// symbol.)
bool BuiltinFunctionSymbol(const RoutineCompile& rc, int32_t f);
// The argument count built-in `number` takes: `given` when it fits, else
// the count to report (the fewest it takes).
int32_t BuiltinExpectedArguments(int32_t number, int32_t given);
// The operator code of built-in `number` in parse-tree entries (0 for
// COALESCE and NULLIF).
int32_t BuiltinOperatorCode(int32_t number);
