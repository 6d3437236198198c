// MIN and MAX read along an index (opt_rewrites.h): a block whose MIN or
// MAX functions over one table all ask for the same end of one key column
// reads that table along the index that leads with the column, in the
// direction that meets the wanted end first. Each function gets a running
// value (a wrapper over the function: its value so far) and a condition
// that passes only rows improving it, ANDed into the WHERE before the
// block's conditions are analysed, so that it is a restriction of the
// table like any other; the statement is marked for the early stop.
#include <vector>

#include "sql/back/opt_access_paths.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using walk_words::W;

int32_t NoDefault(int32_t collation) {
  return collation == 0 || SqlIsDefaultCollation(collation) ? 0 : collation;
}

// The set functions of the table's list in select-list order (the binding
// puts each new one in front).
std::vector<int32_t> Functions(SqlCompileCtx* ctx, int32_t list) {
  std::vector<int32_t> out;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT))
    out.insert(out.begin(), W(ctx, c, CELL_VALUE));
  return out;
}

// The path entry whose key columns hold `column` at the lowest position (a
// later path wins a tie); -1 when none holds it. *position gets it.
int32_t LowestPath(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, int32_t column,
                   int32_t* position) {
  int32_t best = -1;
  *position = -1;
  for (int32_t k = 0;; ++k) {
    const int32_t e = OptPathLookup(ctx, wa, t, k);
    if (e < 0) break;
    const OptPathEntry& p = wa.paths[e];
    for (int32_t j = 0; j < p.key_count && j < kOptKeyColumns; ++j) {
      if (p.columns[j] != column) continue;
      if (best < 0 || j <= *position) {
        best = e;
        *position = j;
      }
      break;
    }
  }
  return best;
}

int32_t Truth(SqlCompileCtx* ctx, int32_t node) {
  W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
  W(ctx, node, EXN_ANALYSED) = 1;
  return node;
}

// The running value of `function` and the condition that passes a row
// whose argument improves it (or when there is none yet).
int32_t RunningCondition(SqlCompileCtx* ctx, int32_t function) {
  const int32_t* at = &W(ctx, function, EXN_LINE);
  const int32_t argument = W(ctx, function, EXN_SF_ARGUMENT);
  const int32_t running = ExprOfKind(ctx, kExprWrapper, at, function, 0);
  for (int32_t w : {EXN_TYPE, EXN_TYPE_CLASS, EXN_DERIVATION, EXN_TYPE_FLAG, EXN_COLLATION_LEVEL,
                    EXN_COLLATION}) {
    W(ctx, running, w) = W(ctx, function, w);
  }
  W(ctx, running, EXN_NULLABLE) = 1;
  W(ctx, running, EXN_ANALYSED) = 1;
  W(ctx, function, EXN_SF_RUNNING) = running;
  const int32_t op = W(ctx, function, EXN_KIND) == kExprMin ? kExprLt : kExprGt;
  int32_t condition = Truth(ctx, qqcbix(ctx, op, at, argument, running, 0, 0));
  // The running value is null until the first row passes, whatever the
  // column's nullability: without this test no row would ever pass.
  const int32_t none = Truth(ctx, ExprOfKind(ctx, kExprIsNull, at, running, 0));
  W(ctx, none, EXN_NULLABLE) = 0;
  condition = Truth(ctx, qqcbix(ctx, kExprOr, at, condition, none, 0, 0));
  W(ctx, function, EXN_SF_CONDITION) = condition;
  return condition;
}

// Fixes the path of one table for its MIN and MAX functions; the
// functions' conditions ANDed, 0 when the rewrite does not apply.
int32_t RewriteTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t ref) {
  if (W(ctx, ref, TRF_MIN_MAX_MARK) == 0) return 0;
  const std::vector<int32_t> functions = Functions(ctx, W(ctx, ref, TRF_MIN_MAX_LIST));
  if (functions.empty()) return 0;
  const int32_t t = W(ctx, ref, TRF_NUMBER);
  const int32_t first = W(ctx, functions[0], EXN_SF_ARGUMENT);
  if (first <= 0 || W(ctx, first, EXN_KIND) != kExprColumnRef) return 0;
  const int32_t column = W(ctx, first, EXN_COLUMN_ID);
  int32_t position = -1;
  const int32_t entry = LowestPath(ctx, wa, t, column, &position);
  // Only the leading key column of a key (not the stored order, which is
  // no key order) gives the wanted end at once.
  if (entry < 0 || position != 0 || wa.paths[entry].kind == kPathStoredOrder) return 0;
  const OptPathEntry& p = wa.paths[entry];
  int32_t direction = -1;
  for (int32_t f : functions) {
    const int32_t kind = W(ctx, f, EXN_KIND);
    const int32_t argument = W(ctx, f, EXN_SF_ARGUMENT);
    if ((kind != kExprMin && kind != kExprMax) || argument <= 0 ||
        W(ctx, argument, EXN_KIND) != kExprColumnRef || W(ctx, argument, EXN_TABLE_REF) != ref ||
        W(ctx, argument, EXN_COLUMN_ID) != column ||
        NoDefault(W(ctx, argument, EXN_COLLATION)) != NoDefault(p.collation[0])) {
      return 0;
    }
    // MIN wants the lowest value first: the key's own order when it is
    // ascending; MAX the other way.
    const int32_t d = kind == kExprMin ? p.descending[0] : 1 - p.descending[0];
    if (direction >= 0 && d != direction) return 0;
    direction = d;
  }
  W(ctx, ref, TRF_PATH) = entry;
  W(ctx, ref, TRF_DIRECTION) = direction;
  int32_t conditions = 0;
  for (int32_t f : functions) {
    const int32_t c = RunningCondition(ctx, f);
    conditions = conditions == 0
                     ? c
                     : Truth(ctx, qqcbix(ctx, kExprAnd, &W(ctx, f, EXN_LINE), conditions, c, 0, 0));
  }
  wa.early_stop = 1;
  return conditions;
}

}  // namespace

void OptMinMaxRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query) {
  // The running conditions pass only the rows that improve a MIN or MAX:
  // every other set function of the block, and each group of a grouped
  // one, must see all the rows.
  if (W(ctx, query, QSP_GROUP_BY) != 0) return;
  for (int32_t f : OptBlockSetFunctions(ctx, query)) {
    const int32_t kind = W(ctx, f, EXN_KIND);
    if (kind != kExprMin && kind != kExprMax) return;
  }
  // The running conditions of one table pass only the join rows that
  // improve its functions: a function over another table would miss the
  // rows they hold back. Every set function of the block is the one
  // table's, or nothing is rewritten.
  const size_t count = OptBlockSetFunctions(ctx, query).size();
  int32_t ref = 0;
  for (int32_t c = W(ctx, query, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t item = W(ctx, c, CELL_VALUE);
    if (item <= 0 || W(ctx, item, FRM_FORM) != 0 || W(ctx, item, FRM_BOUND) <= 0) continue;
    const int32_t r = W(ctx, item, FRM_BOUND);
    if (W(ctx, r, TRF_MIN_MAX_MARK) == 0 || W(ctx, r, TRF_MIN_MAX_LIST) == 0) continue;
    if (ref != 0) return;
    ref = r;
  }
  if (ref == 0 || Functions(ctx, W(ctx, ref, TRF_MIN_MAX_LIST)).size() != count) return;
  const int32_t conditions = RewriteTable(ctx, wa, ref);
  if (conditions == 0) return;
  const int32_t where = W(ctx, query, QSP_WHERE);
  W(ctx, query, QSP_WHERE) =
      where == 0 ? conditions : Truth(ctx, qqcbix(ctx, kExprAnd, nullptr, where, conditions, 0, 0));
}
