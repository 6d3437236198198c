// The builder's stacks (builder_stacks.h). Frames are copied whole into and
// out of their stacks (the jump entries above a frame's depth are never
// read, so only the ones in use are copied); no stack keeps a reference
// into the live frames.
#include "sql/back/builder_stacks.h"

#include <cstddef>
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/back/program_builder.h"
#include "sql/front/compile_diag.h"

namespace {

// Bytes of a query-block frame up to and including its jump entries in use.
size_t UsedBytes(const QueryBlockFrame& f) {
  // A depth below -1 or at or past kQbeJumpSlots is taken as the last slot, so the copy then spans
  // the whole jump array and never runs past it.
  int32_t depth =
      f.jump_depth < -1 || f.jump_depth >= kQbeJumpSlots ? kQbeJumpSlots - 1 : f.jump_depth;
  // For example, a depth of 2 gives the bytes before jumps plus three entries, and a depth of -1
  // gives the bytes before jumps alone.
  return offsetof(QueryBlockFrame, jumps) + static_cast<size_t>(depth + 1) * sizeof(f.jumps[0]);
}

void ClearQueryFrame(QueryBlockFrame* f) {
  // Only the fields before the jump entries are zeroed; the entries are left as they are, because
  // a depth of -1 marks none of them in use.
  std::memset(f, 0, offsetof(QueryBlockFrame, jumps));
  f->jump_depth = -1;
}

}  // namespace

// Empties the saved frames (depth -1) and the condition stack, and marks the block state as having
// no flag area (-1); push, pop and peek all assume these starting values.
void qbqinit(SqlCompileCtx* ctx) {
  QbeWorkArea* w = QbeEnsureWorkArea(ctx);
  w->query_depth = -1;
  ClearQueryFrame(&w->query);
  w->block = QbeBlockState{};
  w->block.flag_area = -1;
  w->condition_depth = -1;
}

void qbqpush(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->query_depth + 1 >= kQbeQueryStackSlots) qclimerr(ctx, ERR_BUILDER_QUERY_STACK_FULL, "");
  // The frame and the block state are saved in the same slot, so that qbqpop restores them as a
  // pair.
  QueryBlockFrame& top = w->query_saved[++w->query_depth];
  std::memcpy(&top, &w->query, UsedBytes(w->query));
  w->block_saved[w->query_depth] = w->block;
  // The new block's joins go on the work area's join stack above the
  // enclosing block's.
  const int32_t joins = w->block.join_first + w->block.join_count;
  // The child block's join_first starts where the parent's joins end: for example, parent joins
  // 2..4 (first 2, count 3) give first 5.
  w->block = QbeBlockState{};
  w->block.flag_area = -1;
  w->block.join_first = joins;
  int32_t level = w->query.level;
  ClearQueryFrame(&w->query);
  // The level goes one deeper, for example from 1 to 2, and the jump stack starts empty.
  w->query.level = level + 1;
}

void qbqpop(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->query_depth < 0) qcinterr(ctx, "QBE: qbqpop", ERR_BUILDER_QUERY_EMPTY);
  w->block = w->block_saved[w->query_depth];
  const QueryBlockFrame& top = w->query_saved[w->query_depth--];
  std::memcpy(&w->query, &top, UsedBytes(top));
}

void qbqpeek(SqlCompileCtx* ctx, int32_t distance, QueryBlockFrame* out, int32_t* status) {
  QbeWorkArea* w = Qbe(ctx);
  // Valid distances run from 0 to query_depth+1; distance d above 0 reads slot query_depth+1-d, so
  // with depth 2, distance 1 reads slot 2 and distance 3 reads slot 0.
  if (distance < 0 || distance > w->query_depth + 1) {
    *status = -1;
    return;
  }
  *out = distance == 0 ? w->query : w->query_saved[w->query_depth + 1 - distance];
  *status = 0;
}

void qbsinit(SqlCompileCtx* ctx) {
  QbeWorkArea* w = QbeEnsureWorkArea(ctx);
  w->table_depth = -1;
  w->ring_head = -1;
  w->ring_tail = -1;
  w->table = TableAccessFrame{};
}

void qbspush(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->table_depth + 1 >= kQbeTableStackSlots) qclimerr(ctx, ERR_BUILDER_TABLES_FULL, "");
  w->table_saved[++w->table_depth] = w->table;
  TableAccessFrame fresh{};
  fresh.block_level = w->table.block_level;
  // The new frame keeps the block level and counts one table deeper, for example from 1 to 2.
  fresh.level_counter = w->table.level_counter + 1;
  w->table = fresh;
}

void qbspop(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->table_depth < 0) qcinterr(ctx, "QBE: qbspop", ERR_BUILDER_TABLE_EMPTY);
  w->table = w->table_saved[w->table_depth--];
}

void qbspeek(SqlCompileCtx* ctx, int32_t distance, TableAccessFrame* out, int32_t* status) {
  QbeWorkArea* w = Qbe(ctx);
  if (distance < 0 || distance > w->table_depth + 1) {
    *status = -1;
    return;
  }
  *out = distance == 0 ? w->table : w->table_saved[w->table_depth + 1 - distance];
  *status = 0;
}

void qbssave(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  // The slots waiting between tail and head, wrapped around: with 8 slots, head 1 and tail 6 give
  // (1-6+8)%8 = 3. At most slots-1 can wait, because head equal to tail means the ring is empty.
  int32_t pending = (w->ring_head - w->ring_tail + kQbeRingSlots) % kQbeRingSlots;
  if (pending >= kQbeRingSlots - 1) qclimerr(ctx, ERR_BUILDER_RING_FULL, "");
  w->ring_head = (w->ring_head + 1) % kQbeRingSlots;
  w->ring[w->ring_head] = w->table;
}

void qbsres(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->ring_head == w->ring_tail) qcinterr(ctx, "QBE: qbsres", ERR_BUILDER_RING_EMPTY);
  // Saved frames come back first in, first out: the oldest one still waiting is restored.
  w->ring_tail = (w->ring_tail + 1) % kQbeRingSlots;
  w->table = w->ring[w->ring_tail];
}

void qbginit(SqlCompileCtx* ctx) {
  QbeEnsureWorkArea(ctx)->operand_depth = -1;
}

int32_t qbgpush(SqlCompileCtx* ctx, const QbeValue& value) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->operand_depth + 1 >= kQbeOperandSlots) qclimerr(ctx, ERR_BUILDER_OPERANDS_FULL, "");
  w->operands[++w->operand_depth] = value;
  // The first push lands at depth 0 and returns 0, the next returns kQbeValueWords.
  return kQbeValueWords * w->operand_depth;
}

void qbgpop(SqlCompileCtx* ctx, QbeValue* out) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->operand_depth < 0) qcinterr(ctx, "QBE: qbgpop", ERR_BUILDER_OPERAND_EMPTY);
  *out = w->operands[w->operand_depth--];
}

void qbjpush(SqlCompileCtx* ctx, int32_t node, int32_t mark) {
  QbeWorkArea* w = Qbe(ctx);
  // The jump entries live in the live query-block frame, so qbqpush saves and qbqpop restores them
  // together with it.
  QueryBlockFrame& f = w->query;
  if (f.jump_depth + 1 >= kQbeJumpSlots) qclimerr(ctx, ERR_BUILDER_QUERY_STACK_FULL, "");
  ++f.jump_depth;
  f.jumps[f.jump_depth][0] = node;
  f.jumps[f.jump_depth][1] = mark;
}

void qbjpop(SqlCompileCtx* ctx, int32_t* node) {
  QbeWorkArea* w = Qbe(ctx);
  QueryBlockFrame& f = w->query;
  if (f.jump_depth < 0) qcinterr(ctx, "QBE: qbjpop", ERR_BUILDER_QUERY_EMPTY);
  *node = f.jumps[f.jump_depth--][0];
}

void QbeSaveCondition(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  // Each saved triple waits for a traversal frame of its own, so the
  // traversal stack's limit comes first; this one only guards the array.
  if (w->condition_depth + 1 >= kQbeConditionSlots)
    qclimerr(ctx, ERR_STATEMENT_TOO_COMPLEX_NESTING, "");
  // The sense and both labels are saved together; QbeRestoreCondition puts back the most recently
  // saved triple first.
  int32_t* t = w->conditions[++w->condition_depth];
  t[0] = w->query.sense;
  t[1] = w->query.true_label;
  t[2] = w->query.false_label;
}

void QbeRestoreCondition(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->condition_depth < 0) qcinterr(ctx, "QBE: qbcpop", ERR_BUILDER_QUERY_EMPTY);
  const int32_t* t = w->conditions[w->condition_depth--];
  w->query.sense = t[0];
  w->query.true_label = t[1];
  w->query.false_label = t[2];
}
