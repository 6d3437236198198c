// The plan of one query block and its annotation: qofixn runs the join-order
// search, tries a plan that delivers ORDER BY or GROUP BY order from indexes,
// keeps the cheaper by a fixed rule, writes each table's access path into
// its reference (the apply step), orders the FROM list and the HAVING
// conjuncts, starts the rewrites and pushes the block's result frame. The
// single-table drivers do the same for the target of a searched DELETE or
// UPDATE and of an INSERT.
#pragma once

#include <cstdint>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

void qofixn(SqlCompileCtx* ctx, OptWorkArea& wa);
void OptSingleTableDriver(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node, int32_t kind);
void OptApplyStep(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t ref, const OptJoinStep& step);

// The conjuncts of a set joined into one AND tree by the join-marker rule
// (key and range lists), in the order given.
int32_t OptJoinConjuncts(SqlCompileCtx* ctx, const int32_t* conjuncts, int32_t n);
// The residual rule: unmarked conjuncts ANDed, marked ones left out (and
// marked -1 with the AND and OR nodes below them).
int32_t OptJoinResidual(SqlCompileCtx* ctx, const int32_t* conjuncts, int32_t n);
