// Context records of the semantic walk and its two stacks.
#include "sql/front/analysis/sem_stack.h"

#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"

void qmqinit(SqlCompileCtx* ctx) {
  ctx->sem.query_depth = -1;
}

void qmqrph(SqlCompileCtx* ctx, int32_t query) {
  SemStacks& s = ctx->sem;
  // The push writes index query_depth + 1, so it is refused once that index would reach 16.
  if (s.query_depth + 1 >= kSemStackSlots) qcinterr(ctx, "QME: qmqrph", ERR_INTERNAL_ERROR_QMQRPH);
  s.query[++s.query_depth] = query;
}

void qmqrpp(SqlCompileCtx* ctx, int32_t* query) {
  SemStacks& s = ctx->sem;
  if (s.query_depth < 0) qcinterr(ctx, "QME: qmqrpp", ERR_INTERNAL_ERROR_QMQRPP);
  *query = s.query[s.query_depth--];
}

// A fresh record has level -1, every flag clear except `flag` (ignored outside 0 to 15) and
// expression context 6. SEM_FROM_COUNT is left untouched. Both stacks are emptied as well.
void qmqinitrec(SqlCompileCtx* ctx, int32_t owner, int32_t flag, SemContext* record) {
  int32_t* w = record->w;
  w[SEM_LEVEL] = -1;
  for (int32_t n = 0; n < 16; ++n) w[SEM_FLAG0 + n] = 0;
  if (flag >= 0 && flag < 16) w[SEM_FLAG0 + flag] = 1;
  w[SEM_EXPR_CONTEXT] = 6;
  w[SEM_DISTINCT] = 0;
  w[SEM_ITEMS] = 0;
  w[SEM_FROM_LIST] = 0;
  w[SEM_GROUPED] = 0;
  w[SEM_VIEW_COLUMNS] = 0;
  w[SEM_CONDITION] = 0;
  w[SEM_OWNER] = owner;
  ctx->sem.saved_depth = -1;
  qmqinit(ctx);
}

void qmqset(SqlCompileCtx* ctx, int32_t owner, SemContext* record) {
  SemStacks& s = ctx->sem;
  // The record is saved before it changes, so qmqres can give back the enclosing block's context
  // unchanged.
  if (s.saved_depth + 1 >= kSemStackSlots) qcinterr(ctx, "QME: qmqset", ERR_QUERY_BLOCKS_TOO_DEEP);
  s.saved[++s.saved_depth] = *record;
  int32_t* w = record->w;
  // The level rises by one per nesting, so a fresh record's first block gets level 0.
  int32_t level = ++w[SEM_LEVEL];
  if (level > 0) {
    // For example, a record with flag 10 set that enters its second block (level 1) gets flag 15
    // rather than flag 0.
    if (level == 1 && qmflagtst(record, 10)) {
      qmflagset(record, 15);
    } else {
      qmflagset(record, 0);
    }
  }
  qmflagclr(record, 7);
  // An open flag 2 or 4 of the enclosing block is carried into the nested block as flag 3 or 5,
  // and the open flag itself is cleared.
  if (qmflagtst(record, 2)) qmflagset(record, 3);
  if (qmflagtst(record, 4)) qmflagset(record, 5);
  qmflagclr(record, 2);
  qmflagclr(record, 4);
  w[SEM_EXPR_CONTEXT] = 6;
  w[SEM_DISTINCT] = 0;
  w[SEM_ITEMS] = 0;
  w[SEM_FROM_LIST] = 0;
  w[SEM_VIEW_COLUMNS] = 0;
  w[SEM_CONDITION] = 0;
  w[SEM_OWNER] = owner;
}

void qmqres(SqlCompileCtx* ctx, SemContext* record) {
  SemStacks& s = ctx->sem;
  if (s.saved_depth < 0) qcinterr(ctx, "QME: qmqres", ERR_BUILDER_QUERY_EMPTY);
  *record = s.saved[s.saved_depth--];
}

namespace {

// The saved record of level k: the one saved when the block of level k + 1
// was entered was current while level k was analysed, and the outermost
// block's entry saved the record of level -1 at index 0.
SemContext* SavedOfLevel(SqlCompileCtx* ctx, int32_t level, const char* routine) {
  SemStacks& s = ctx->sem;
  // Level k maps to index k + 1: level -1 gives 0 and level 2 gives 3. Any level below -1 counts
  // as -1.
  int32_t index = (level < -1 ? -1 : level) + 1;
  if (index > s.saved_depth) qcinterr(ctx, routine, ERR_BUILDER_QUERY_EMPTY);
  return &s.saved[index];
}

}  // namespace

void qmqget(SqlCompileCtx* ctx, SemContext* record, int32_t level) {
  *record = *SavedOfLevel(ctx, level, "QME: qmqget");
}

void qmqput(SqlCompileCtx* ctx, const SemContext* record, int32_t level) {
  *SavedOfLevel(ctx, level, "QME: qmqput") = *record;
}

void qmflagset(SemContext* record, int32_t n) {
  // Flag numbers outside 0 to 15 write nothing, so no word past the flags is touched.
  if (n >= 0 && n < 16) record->w[SEM_FLAG0 + n] = 1;
}

void qmflagclr(SemContext* record, int32_t n) {
  if (n >= 0 && n < 16) record->w[SEM_FLAG0 + n] = 0;
}

int32_t qmflagtst(const SemContext* record, int32_t n) {
  // An out-of-range flag number tests as 0.
  return n >= 0 && n < 16 && record->w[SEM_FLAG0 + n] != 0 ? 1 : 0;
}
