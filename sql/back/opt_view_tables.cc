// A view the analysis materialized (its query optimized on its own and
// chained in front of the block that reads it, its first block's target
// the view's reference) becomes a temporary table of the optimizer's
// kind: its rows, each under a counter that keeps them apart in the order
// they came, fill a work table the reading block scans like any source
// the optimizer made itself. The view's own reference then reads nothing.
#include <algorithm>
#include <vector>

#include "sql/back/opt_rewrite_support.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/program_format.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/parse/stmt_tree.h"

using opt_rewrite::Cells;
using opt_rewrite::Counter;
using opt_rewrite::FromRefs;
using opt_rewrite::LayoutLimit;
using opt_rewrite::ListOf;
using opt_rewrite::Target;

namespace {

constexpr int32_t kQuerySpec = 28;
constexpr int32_t kQueryStatement = 21;
constexpr int32_t kTargetSorted = 1;
// Target record words: the temporary table, the filling's mode.
constexpr int32_t TGT_TABLE = 0;
// The words of a table reference that hold conditions a plan put there.
constexpr int32_t kConditionWords[] = {TRF_OWN_CONDITION, TRF_KEY_CONJUNCTS, TRF_RANGE_CONJUNCTS,
                                       TRF_RESIDUAL};

using walk_words::W;

bool Listed(SqlCompileCtx* ctx, int32_t list, int32_t value) {
  for (int32_t c = list; c != 0; c = WsWord(ctx, c, CELL_NEXT))
    if (WsWord(ctx, c, CELL_VALUE) == value) return true;
  return false;
}

// The temporary tables a view's own optimization made (the tables the
// blocks of `block`'s chain fill, the ones they, their subqueries, the
// subqueries of their tables' conditions and `block` read) are
// entered in the statement's list, which the program makes at its open:
// that optimization kept its list apart.
void TakeTemporaries(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t block) {
  std::vector<int32_t> blocks{block};
  std::vector<int32_t> seen;
  while (!blocks.empty() && seen.size() < 4096) {
    const int32_t at = blocks.back();
    blocks.pop_back();
    if (at <= 0 || std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    const int32_t kind = W(ctx, at, STN_KIND);
    if (kind == kQueryStatement) {
      blocks.push_back(W(ctx, at, QST_QUERY));
      continue;
    }
    if (kind == 27) {
      blocks.push_back(W(ctx, at, SOP_FIRST));
      blocks.push_back(W(ctx, at, SOP_SECOND));
      continue;
    }
    if (kind != kQuerySpec) continue;
    // The subqueries of a block planned apart read the views chained
    // behind them through tables of that plan too; so do the subqueries of
    // the conditions a plan moved off a block onto its tables (a HAVING
    // its grouping table keeps, a HAVING's conjunct on grouping columns
    // put on the table it reads), which no walk of a block reaches.
    std::vector<int32_t> temps = FromRefs(ctx, W(ctx, at, QSP_FROM));
    std::vector<int32_t> subqueries;
    if (at != block) subqueries = qmsubqueries(ctx, at);
    for (int32_t ref : temps) {
      if (ref <= 0) continue;
      for (int32_t word : kConditionWords) {
        const std::vector<int32_t> found = qmexprsubqueries(ctx, W(ctx, ref, word));
        subqueries.insert(subqueries.end(), found.begin(), found.end());
      }
    }
    blocks.insert(blocks.end(), subqueries.begin(), subqueries.end());
    const int32_t target = W(ctx, at, QSP_TARGET);
    if (target > 0 && at != block) temps.push_back(W(ctx, target, TGT_TABLE));
    for (int32_t temp : temps) {
      if (temp <= 0 || W(ctx, temp, TRF_TEMP_KIND) != kTemporaryRef) continue;
      // A view beside other tables left its reading block's chain when
      // that block was planned: it is reached through the table it fills.
      blocks.push_back(W(ctx, temp, TRF_FILLED_BY));
      if (Listed(ctx, wa.temporary_tables, temp)) continue;
      wa.temporary_tables = qqlcons(ctx, wa.temporary_tables, temp);
      // Its condition (a grouping's HAVING) stays its own through the plan
      // of the block that reads it.
      if (W(ctx, temp, TRF_OWN_CONDITION) == 0)
        WsWord(ctx, temp, TRF_OWN_CONDITION) = W(ctx, temp, TRF_RESIDUAL);
    }
    blocks.push_back(W(ctx, at, QSP_NEXT));
  }
}

}  // namespace

namespace {

// The block of the chain starting at `first` whose target is `ref` (0
// none); `block` (the reader) ends the chain too.
int32_t ViewQuery(SqlCompileCtx* ctx, int32_t block, int32_t first, int32_t ref) {
  int32_t n = 0;
  for (int32_t q = first; q > 0 && q != block && n < 100000; q = W(ctx, q, QSP_NEXT), ++n) {
    if (W(ctx, q, STN_KIND) != kQuerySpec) continue;
    const int32_t target = W(ctx, q, QSP_TARGET);
    if (target > 0 && W(ctx, target, TGT_TABLE) == ref) return q;
  }
  return 0;
}

// An instead trigger's transition table read as its view (one that is not
// updatable): the table laid out as the change laid out the view's rows,
// it is the transition table itself, imported from the change, and the
// view's query leaves the block's chain unrun. 0: no query to walk.
int32_t TransitionTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t block, int32_t ref,
                        int32_t temp, int32_t view) {
  // Made by the change, not by this statement: a table it reads, named
  // by the descriptor the change passes.
  if (wa.temporary_tables != 0 && W(ctx, wa.temporary_tables, CELL_VALUE) == temp)
    wa.temporary_tables = W(ctx, wa.temporary_tables, CELL_NEXT);
  int32_t last = ctx->query.table_refs;
  for (int32_t n = 0; last > 0 && W(ctx, last, CELL_NEXT) > 0 && n < 100000; ++n)
    last = W(ctx, last, CELL_NEXT);
  if (last > 0) WsWord(ctx, last, CELL_NEXT) = qqlcons(ctx, 0, temp);
  for (int32_t* link = &WsWord(ctx, block, QSP_NEXT); *link > 0;
       link = &WsWord(ctx, *link, QSP_NEXT)) {
    if (*link != view) continue;
    *link = W(ctx, view, QSP_NEXT);
    break;
  }
  WsWord(ctx, view, QSP_NEXT) = 0;
  WsWord(ctx, temp, TRF_FILLED_BY) = 0;
  WsWord(ctx, temp, TRF_TRANSITION) = W(ctx, ref, TRF_TRANSITION);
  for (int32_t& list : ctx->query.transition_refs) {
    for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) {
      if (W(ctx, c, CELL_VALUE) == ref) WsWord(ctx, c, CELL_VALUE) = temp;
    }
  }
  return 0;
}

// The view read through `item` fills a temporary table its block reads;
// the view's query (0 when the item reads none).
int32_t ViewTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t block, int32_t item, int32_t first) {
  const int32_t ref = W(ctx, item, FRM_BOUND);
  if (ref <= 0 || W(ctx, ref, TRF_MERGED) != 2 || W(ctx, ref, TRF_TEMP_KIND) == kTemporaryRef)
    return 0;
  const int32_t view = ViewQuery(ctx, block, first, ref);
  if (view == 0) return 0;
  std::vector<int32_t> values = Cells(ctx, W(ctx, view, QSP_SELECT));
  // Laid out anew: the counter leads the row as its key.
  for (int32_t v : values) WsWord(ctx, v, ITM_LENGTH) = 0;
  std::vector<int32_t> row = values;
  row.insert(row.begin(), Counter(ctx, 3));
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, 1, 0, 0, &key_length, &row_length);
  const int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, 0);
  WsWord(ctx, view, QSP_SELECT) = ListOf(ctx, row);
  WsWord(ctx, view, QSP_TARGET) = Target(ctx, temp, kTargetSorted);
  WsWord(ctx, item, FRM_BOUND) = temp;
  // The reading block's columns of the view read the table's row.
  for (int32_t column : Cells(ctx, W(ctx, ref, TRF_COLUMNS))) {
    const int32_t n = W(ctx, column, EXN_COLUMN_ID);
    if (n < 1 || n > static_cast<int32_t>(values.size())) continue;
    const int32_t value = values[static_cast<size_t>(n - 1)];
    WsWord(ctx, column, EXN_TABLE_REF) = temp;
    WsWord(ctx, column, EXN_ROW_OFFSET) = W(ctx, value, ITM_OFFSET);
    WsWord(ctx, column, EXN_ROW_LENGTH_FIELD) = W(ctx, value, ITM_LENGTH_FIELD);
    WsWord(ctx, column, EXN_COLUMN_ID) = n + 1;
    WsWord(ctx, temp, TRF_COLUMNS) = qqlcons(ctx, W(ctx, temp, TRF_COLUMNS), column);
  }
  WsWord(ctx, ref, TRF_ACCESS) = -1;
  WsWord(ctx, temp, TRF_FILLED_BY) = view;
  if (W(ctx, ref, TRF_MERGE_STATE) == kMergeTransitionRows)
    return TransitionTable(ctx, wa, block, ref, temp, view);
  return view;
}

}  // namespace

void OptMaterializedView(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t block) {
  // A view whose query read its own source in the block's place brought
  // that source's tables along.
  TakeTemporaries(ctx, wa, block);
  // Each FROM item, joined operands too, that reads a materialized view.
  const bool joined = FromRefs(ctx, W(ctx, block, QSP_FROM)).size() > 1;
  std::vector<int32_t> views;
  std::vector<int32_t> items;
  for (int32_t c = W(ctx, block, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT))
    items.push_back(W(ctx, c, CELL_VALUE));
  for (size_t k = 0; k < items.size() && k < 100000; ++k) {
    const int32_t item = items[k];
    if (item <= 0) continue;
    if (W(ctx, item, FRM_FORM) == 1) {
      items.push_back(W(ctx, item, FRM_CORRELATION));
      items.push_back(W(ctx, item, FRM_RIGHT));
      continue;
    }
    const int32_t view = ViewTable(ctx, wa, block, item, W(ctx, block, QSP_NEXT));
    if (view != 0) views.push_back(view);
  }
  if (!joined || views.empty()) return;
  // Beside other FROM items each view's query is its table's own source:
  // it leaves the block's chain, whose queries (each view's, each one's
  // own sources behind it) ran into one another, and is walked through
  // its table.
  std::vector<int32_t> chain;
  int32_t n = 0;
  for (int32_t q = W(ctx, block, QSP_NEXT); q > 0 && q != block && n < 100000;
       q = W(ctx, q, QSP_NEXT), ++n)
    chain.push_back(q);
  WsWord(ctx, block, QSP_NEXT) = 0;
  for (int32_t q : chain) {
    const int32_t next = W(ctx, q, QSP_NEXT);
    if (std::find(views.begin(), views.end(), next) != views.end()) WsWord(ctx, q, QSP_NEXT) = 0;
  }
}

void OptChangedViewTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node) {
  const int32_t kind = W(ctx, node, STN_KIND);
  if (kind != 22 && kind != 24 && kind != 26) return;
  const int32_t item = W(ctx, node, kind == 26 ? INS_TARGET : DLT_TARGET);
  if (item <= 0 || W(ctx, item, FRM_FORM) != 0) return;
  // An INSERT's view query stays unchained: it lays out the table only.
  const int32_t ref = W(ctx, item, FRM_BOUND);
  const int32_t view = ref > 0 && W(ctx, ref, TRF_MERGED) == 2 ? W(ctx, ref, TRF_VIEW) : 0;
  const int32_t first = kind != 26 ? W(ctx, node, DCH_FIRST_QUERY)
                        : view > 0 ? W(ctx, view, STN_ROOT_TOP)
                                   : 0;
  // The tables of the view's own optimization (a grouping's) are made too.
  if (kind != 26) TakeTemporaries(ctx, wa, first);
  ViewTable(ctx, wa, node, item, first);
}
