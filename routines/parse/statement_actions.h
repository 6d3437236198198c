// The statements' actions of the routine parser: statement reductions as
// sequences of statement construction steps (SPCNT3), symbol references as
// entries (SPCNN3), the end of a statement (its embedded record), and the
// compound statements' attributes. Internal to the routine parser.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"
#include "routines/parse/parse_tree.h"

// Group 19: one statement reduction's steps.
void SPCNT3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values);
// Group 18: a symbol reference of the construct list as the reduction's
// value entry.
void SPCNN3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values);
// Group 8: the end of a statement that may hold an embedded statement.
void StatementEnd(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// A handler's body begins as a compound statement of its own.
void HandlerCompoundBegin(int32_t& status, const RoutineCompile& rc);
// A compound statement that is a statement of its block begins.
void CompoundStatementStart(int32_t& status, const RoutineCompile& rc);
