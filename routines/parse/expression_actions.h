// The expression actions of the routine parser (group 24), the operand
// lists they and the built-in functions read, and the end of a
// parenthesised query (group 25). Internal to the routine parser.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"
#include "routines/parse/parse_tree.h"

// Group 24: predicates, operand lists, CASE expressions.
void ExpressionAction(int32_t& status, const RoutineCompile& rc, int32_t reduction,
                      ReductionValues& values);
// Group 25: a parenthesised query or a trigger's WHEN condition ends.
void QueryEnd(int32_t& status, const RoutineCompile& rc, ReductionValues& values);
// Frees an operand list (its count attribute and elements).
void ListFree(const RoutineCompile& rc, int32_t list);
// Gives back the operand lists an embedded statement left on the stack of
// word 40 (its VALUES rows, its calls' arguments) down to what lies under
// them.
void DropOpenLists(const RoutineCompile& rc);
