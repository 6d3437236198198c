// DROP (statement kind 9): a table or view with what rests on it.
#pragma once

#include <cstdint>

#include "sql/front/compile_context.h"

void ExecuteDrop(SqlCompileCtx* ctx, int32_t node);
