// The semantic actions of the routine parser that run for every reduction
// (the common step: statement lists opened and closed, scopes, counters, the
// record of an embedded statement opened by its first keyword) and the name
// parts of qualified names. The action groups still to be built answer an
// internal error that names them.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"

// The step every reduction runs before its group's action.
void SPCommonStep(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// Group 4: the current token (an identifier, 331, or a delimited identifier,
// 338) becomes the next part of the pending qualified name.
void SPNamePart(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// The start of a handler's body (declaring a handler runs it).
void HandlerBodyStart(int32_t& status, const RoutineCompile& rc);
// Records that `what` is not built: diagnostic -19301 with its name, and the
// status -1 (the failure is recorded).
void SPNotBuilt(int32_t& status, const RoutineCompile& rc, const char* what);
