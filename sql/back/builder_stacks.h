// The program builder's stacks of saved state beside the traversal stack:
// query-block frames, table-access frames and their ring queue, saved value
// descriptors (the operand stack), the joined tables being opened (the jump
// stack of the live query-block frame) and the saved condition triples of
// the expression code. Every limit is tested before anything is written.
// The work-list push is the front end's qbworklist (trav_stack.h).
#pragma once

#include <cstdint>

#include "sql/back/qbe_work_area.h"

void qbqinit(SqlCompileCtx* ctx);
void qbqpush(SqlCompileCtx* ctx);
void qbqpop(SqlCompileCtx* ctx);
// Distance 0 the live frame, 1 the enclosing block's, ...: status 0, or -1
// (buffer untouched) for a negative distance or one past the saved frames.
void qbqpeek(SqlCompileCtx* ctx, int32_t distance, QueryBlockFrame* out, int32_t* status);

void qbsinit(SqlCompileCtx* ctx);
void qbspush(SqlCompileCtx* ctx);
void qbspop(SqlCompileCtx* ctx);
void qbspeek(SqlCompileCtx* ctx, int32_t distance, TableAccessFrame* out, int32_t* status);
void qbssave(SqlCompileCtx* ctx);
void qbsres(SqlCompileCtx* ctx);

void qbginit(SqlCompileCtx* ctx);
// Returns five times the new depth.
int32_t qbgpush(SqlCompileCtx* ctx, const QbeValue& value);
void qbgpop(SqlCompileCtx* ctx, QbeValue* out);

void qbjpush(SqlCompileCtx* ctx, int32_t node, int32_t mark);
void qbjpop(SqlCompileCtx* ctx, int32_t* node);

// The condition triple of the live query-block frame saved and restored
// around the operands of AND, OR, CASE and its branches.
void QbeSaveCondition(SqlCompileCtx* ctx);
void QbeRestoreCondition(SqlCompileCtx* ctx);
