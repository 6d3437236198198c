// The check pass (SPChkRtn3): the rules of the routine language the grammar
// cannot enforce, run over a parsed routine before code is generated. Each
// violation is one diagnostic at its position and the pass goes on; the
// status carries only storage (-19290) and dictionary (-12753) failures.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"

void SPChkRtn3(int32_t& status, const RoutineCompile& rc);

// The SQLSTATE value check of a character literal's symbol: -12769 for a
// class "00", -12708 with the value for anything but five upper-case
// letters and digits. True when it passes.
bool SPCheckSqlstate(const RoutineCompile& rc, int32_t literal);
