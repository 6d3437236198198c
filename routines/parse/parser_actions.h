// The action groups the routine parser runs itself (new attributes, new
// entries, value shaping, the trigger header, the atomic block end) and the
// dispatch of the declaring, referencing and literal groups to the symbol
// table. Internal to the routine parser.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"
#include "routines/parse/parse_tree.h"

// One reduction's action: the group's work for `reduction`, on its values.
// The status is 0, -1 (a failure already recorded) or an error to record.
void RunActionGroup(int32_t& status, const RoutineCompile& rc, int32_t group, int32_t reduction,
                    ReductionValues& values);
