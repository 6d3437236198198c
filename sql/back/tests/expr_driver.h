// The test and benchmark driver that stands for the statement walk while it
// is not built: builds the program of one expression node of an analysed
// statement as the walk would for a select item.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/back/qbe_work_area.h"

struct SqlCompileCtx;

// Storage with the statement's constant area (the literals' bytes and the
// root's size word), the input parameter list, the prologue, the
// expression's frames in plain evaluation, END 1 and the error exits; the
// finished program's words from its descriptor on. `place` gets the
// value's place. Leaves by the compiler's exits like any phase.
std::vector<int32_t> BuildExpressionProgram(SqlCompileCtx* ctx, int32_t root, int32_t expr,
                                            QbeValue* place);
