// Query block plan and annotation (opt_block_plan.h).
#include "sql/back/opt_block_plan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sql/back/opt_access_paths.h"
#include "sql/back/opt_driver.h"
#include "sql/back/opt_estimates.h"
#include "sql/back/opt_join_search.h"
#include "sql/back/opt_restrictions.h"
#include "sql/back/opt_rewrite_support.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/program_format.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/sql_types.h"

namespace {

using walk_words::W;

struct Plan {
  std::vector<int32_t> order;
  std::vector<OptJoinStep> steps;
  float cost = 0.0f;
  float rows = 0.0f;
};

OptOrderEvaluator Evaluator(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t n, OptStepCache* cache) {
  return [ctx, &wa, n, cache](const int32_t* order, OptJoinStep* steps, int32_t lo, int32_t hi,
                              float* cost, float* rows) {
    OptEvaluateOrder(ctx, wa, wa.level, order, steps, n, lo, hi, cost, rows, cache);
  };
}

void Search(SqlCompileCtx* ctx, OptWorkArea& wa, Plan* plan, int32_t f) {
  const int32_t n = static_cast<int32_t>(plan->order.size());
  std::vector<int32_t> starts(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) starts[i] = wa.table[plan->order[i]].group_start;
  OptSearchResult r;
  OptStepCache cache;
  cache.Prepare(wa, wa.level);
  OptSearchOrders(f, n, plan->order.data(), plan->steps.data(), starts.data(), wa.keep_order != 0,
                  Evaluator(ctx, wa, n, &cache), &r);
  plan->cost = r.cost;
  plan->rows = r.rows;
  wa.orders_evaluated = r.orders_evaluated;
  wa.longest_failures = r.longest_failures;
}

// The column reference an ordering item names: its key, or the select
// item at its position.
int32_t OrderColumn(SqlCompileCtx* ctx, int32_t query, int32_t sort) {
  // The select item's column first: a sort key written as a column with a
  // COLLATE carries that collation in its own node, where the column's
  // (the order its keys are kept in) is wanted.
  const int32_t position = W(ctx, sort, SRT_POSITION);
  const int32_t item = position >= 1 ? qqlnth(ctx, W(ctx, query, QSP_SELECT), position) : 0;
  if (item > 0) {
    int32_t value = W(ctx, item, SLI_VALUE);
    while (value > 0 && W(ctx, value, EXN_KIND) == kExprWrapper &&
           W(ctx, value, EXN_OPERAND1) > 0) {
      value = W(ctx, value, EXN_OPERAND1);
    }
    return value > 0 && W(ctx, value, EXN_KIND) == kExprColumnRef ? value : 0;
  }
  const int32_t key = W(ctx, sort, SRT_KEY);
  return key > 0 && W(ctx, key, EXN_KIND) == kExprColumnRef && W(ctx, key, EXN_TABLE_REF) > 0 ? key
                                                                                              : 0;
}

struct OrderItem {
  int32_t column;  // column reference
  int32_t descending;
  int32_t collation;
};

bool OwnColumn(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t column) {
  return column > 0 && W(ctx, column, EXN_CLASS) != 6 && W(ctx, column, EXN_TABLE_REF) > 0 &&
         W(ctx, column, EXN_LEVEL) == W(ctx, wa.block[wa.level].query, QSP_LEVEL);
}

// The order the ordered plan must deliver; empty when none.
std::vector<OrderItem> RequiredOrder(SqlCompileCtx* ctx, OptWorkArea& wa, bool* grouping_order) {
  *grouping_order = false;
  std::vector<OrderItem> items;
  const int32_t query = wa.block[wa.level].query;
  const int32_t group_by = W(ctx, query, QSP_GROUP_BY);
  const int32_t order_by = W(ctx, wa.query_statement, QST_ORDER_BY);
  if (group_by == 0 && order_by == 0) return items;
  if (group_by == 0) {
    for (int32_t c = order_by; c != 0; c = W(ctx, c, CELL_NEXT)) {
      int32_t sort = W(ctx, c, CELL_VALUE);
      // The column's own collation is the order its keys are kept in.
      const int32_t column = OrderColumn(ctx, query, sort);
      int32_t collation = W(ctx, sort, SRT_COLLATION);
      if (collation == 136 || collation == 138 || collation == 140 ||
          (column > 0 && collation == W(ctx, column, EXN_COLLATION))) {
        collation = 0;
      }
      items.push_back({column, W(ctx, sort, 1) == 1 ? 1 : 0, collation});
    }
    return items;
  }
  if (order_by != 0) {
    bool same = true;
    int32_t g = group_by;
    int32_t o = order_by;
    int32_t direction = W(ctx, W(ctx, o, CELL_VALUE), 1) == 1 ? 1 : 0;
    for (; g != 0 && o != 0; g = W(ctx, g, CELL_NEXT), o = W(ctx, o, CELL_NEXT)) {
      int32_t gc = W(ctx, g, CELL_VALUE);
      int32_t sort = W(ctx, o, CELL_VALUE);
      int32_t oc = OrderColumn(ctx, query, sort);
      int32_t d = W(ctx, sort, 1) == 1 ? 1 : 0;
      if (gc <= 0 || oc <= 0 || W(ctx, gc, EXN_KIND) != kExprColumnRef ||
          W(ctx, gc, EXN_TABLE_REF) != W(ctx, oc, EXN_TABLE_REF) ||
          W(ctx, gc, EXN_COLUMN_ID) != W(ctx, oc, EXN_COLUMN_ID) || W(ctx, gc, EXN_CLASS) == 6 ||
          W(ctx, oc, EXN_CLASS) == 6 || d != direction) {
        same = false;
        break;
      }
    }
    if (same && ((g == 0 && o == 0) || (o == 0 && W(ctx, query, QSP_NO_REORDER) == 0))) {
      *grouping_order = true;
      wa.order_direction = direction;
    }
  }
  for (int32_t c = group_by; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t gc = W(ctx, c, CELL_VALUE);
    items.push_back({gc > 0 && W(ctx, gc, EXN_KIND) == kExprColumnRef ? gc : 0,
                     *grouping_order ? wa.order_direction : 0, 0});
  }
  return items;
}

// The ordered plan: 1 with the plan when indexes deliver the order.
int32_t OrderedPlan(SqlCompileCtx* ctx, OptWorkArea& wa, Plan* plan, bool* grouping_order) {
  std::vector<OrderItem> items = RequiredOrder(ctx, wa, grouping_order);
  if (items.empty()) return 0;
  // The items visit each table in one run.
  std::vector<int32_t> run;
  std::vector<std::vector<OrderItem>> per_table;
  for (const OrderItem& it : items) {
    if (!OwnColumn(ctx, wa, it.column)) return 0;
    int32_t t = W(ctx, W(ctx, it.column, EXN_TABLE_REF), TRF_NUMBER);
    if (t < 0 || t >= wa.table_count || !OptSetTest(wa.block[wa.level].tables.bytes, t)) return 0;
    if (!run.empty() && run.back() == t) {
      per_table.back().push_back(it);
      continue;
    }
    if (std::find(run.begin(), run.end(), t) != run.end()) return 0;
    run.push_back(t);
    per_table.push_back({it});
  }
  std::vector<int32_t> chosen, direction;
  for (size_t r = 0; r < run.size(); ++r) {
    const int32_t t = run[r];
    std::vector<int32_t> row;
    for (int32_t k = 0;; ++k) {
      int32_t e = OptPathLookup(ctx, wa, t, k);
      if (e < 0) break;
      row.push_back(e);
    }
    // Each path's scan direction comes from its own leading column: paths
    // of one table may keep that column in opposite orders, and a path read
    // in another path's direction delivers the rows reversed.
    std::vector<int32_t> dirs;
    const std::vector<OrderItem>& its = per_table[r];
    for (size_t j = 0; j < its.size(); ++j) {
      const int32_t column = W(ctx, its[j].column, EXN_COLUMN_ID);
      std::vector<int32_t> kept, kept_dirs;
      for (size_t i = 0; i < row.size(); ++i) {
        const int32_t e = row[i];
        const OptPathEntry& p = wa.paths[e];
        if (p.key_count <= static_cast<int32_t>(j) || j >= 10 || p.kind == kPathStoredOrder ||
            p.columns[j] != column || p.collation[j] != its[j].collation) {
          continue;
        }
        const int32_t dir = its[j].descending == p.descending[j] ? 0 : 1;
        if (j > 0 && dir != dirs[i]) continue;
        kept.push_back(e);
        kept_dirs.push_back(dir);
      }
      row = kept;
      dirs = kept_dirs;
      if (row.empty()) return 0;
    }
    // A table the order passes on from must give each value of its items
    // one row: the rows of the tables inside it follow each of its rows,
    // and two rows of equal items would repeat their order. So its path is
    // a unique key wholly among the items, none of which can be null.
    auto one_row = [&](const OptPathEntry& p) {
      if (p.key_count > static_cast<int32_t>(its.size()) || p.key_count > 10) return false;
      if (p.kind == kPathPrimary) return true;
      if (!PathIsUnique(p) || p.kind == kPathStoredOrder) return false;
      for (int32_t j = 0; j < p.key_count; ++j) {
        if (W(ctx, its[static_cast<size_t>(j)].column, EXN_NULLABLE) != 0) return false;
      }
      return true;
    };
    int32_t pick = -1;
    for (size_t i = 0; i < row.size(); ++i) {
      const int32_t e = row[i];
      if (r + 1 == run.size() || one_row(wa.paths[e])) {
        pick = static_cast<int32_t>(i);
        break;
      }
    }
    if (pick < 0) return 0;
    chosen.push_back(row[static_cast<size_t>(pick)]);
    direction.push_back(dirs[static_cast<size_t>(pick)]);
  }
  const int32_t query = wa.block[wa.level].query;
  const int32_t n = OptSetCount(wa.block[wa.level].tables.bytes);
  if (static_cast<int32_t>(run.size()) < n && W(ctx, query, QSP_NO_REORDER) != 0) return 0;
  plan->order = run;
  OPT_FOR_EACH(t, wa.block[wa.level].tables.bytes) {
    if (std::find(run.begin(), run.end(), t) == run.end()) plan->order.push_back(t);
  }
  // An outer join's tables stay together in their written order (they are
  // numbered so): a run that starts inside one or leaves one would read
  // the null-supplying side first, its ON condition applied nowhere.
  for (size_t i = 0; i < plan->order.size(); ++i) {
    const int32_t t = plan->order[i];
    if (wa.table[t].group_start == 0 && (i == 0 || plan->order[i - 1] != t - 1)) return 0;
  }
  plan->steps.assign(plan->order.size(), OptJoinStep{});
  // The run's paths are fixed while the rest is searched.
  std::vector<int32_t> saved, saved_path;
  for (size_t r = 0; r < run.size(); ++r) {
    int32_t ref = wa.table[run[r]].ref;
    saved.push_back(W(ctx, ref, TRF_DIRECTION));
    saved_path.push_back(W(ctx, ref, TRF_PATH));
    W(ctx, ref, TRF_PATH) = chosen[r];
    W(ctx, ref, TRF_DIRECTION) = direction[r];
  }
  float all_cost = 0.0f, all_rows = 0.0f;
  OptEvaluateOrder(ctx, wa, wa.level, plan->order.data(), plan->steps.data(),
                   static_cast<int32_t>(plan->order.size()), 0,
                   static_cast<int32_t>(plan->order.size()) - 1, &all_cost, &all_rows);
  if (run.size() < plan->order.size()) Search(ctx, wa, plan, static_cast<int32_t>(run.size()));
  for (size_t r = 0; r < run.size(); ++r) {
    int32_t ref = wa.table[run[r]].ref;
    W(ctx, ref, TRF_PATH) = saved_path[r];
    W(ctx, ref, TRF_DIRECTION) = saved[r];
  }
  OptOrderCost(plan->steps.data(), static_cast<int32_t>(run.size()), &plan->cost, &plan->rows);
  return 1;
}

// The mean key position of a conjunct's columns on the step's path.
double MeanKeyPosition(const OptWorkArea& wa, const OptPathEntry& e, int32_t table, int32_t c) {
  const OptPredEntry& p = wa.conjunct[c];
  const uint8_t* cols = OptSetNext(p.key.bytes, -1) == table ? p.columns1.bytes : p.columns2.bytes;
  double sum = 0.0;
  int32_t count = 0;
  OPT_FOR_EACH(col, cols) {
    int32_t pos = -1;
    for (int32_t j = 0; j < std::min(e.key_count, kOptKeyColumns); ++j) {
      if (e.columns[j] == col) {
        pos = j;
        break;
      }
    }
    sum += pos;
    ++count;
  }
  return count == 0 ? -1.0 : sum / count;
}

std::vector<int32_t> KeyOrdered(const OptWorkArea& wa, const OptPathEntry& e, int32_t table,
                                const uint8_t* set) {
  std::vector<int32_t> list;
  OPT_FOR_EACH(c, set) list.push_back(c);
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      double a = MeanKeyPosition(wa, e, table, list[i]);
      double b = MeanKeyPosition(wa, e, table, list[i + 1]);
      float ca = wa.pool.node[wa.conjunct[list[i]].graph].cost;
      float cb = wa.pool.node[wa.conjunct[list[i + 1]].graph].cost;
      if (a > b || (a == b && ca > cb)) {
        std::swap(list[i], list[i + 1]);
        swapped = true;
      }
    }
  }
  return list;
}

// Conjuncts in rank order: cheap and selective first.
std::vector<int32_t> RankOrdered(SqlCompileCtx* ctx, OptWorkArea& wa, std::vector<int32_t> list) {
  auto rank = [&](int32_t c) {
    int32_t g = wa.conjunct[c].graph;
    return qcfdiv(wa.pool.node[g].cost, 1.0 - qosggp(ctx, &wa.pool, g));
  };
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      if (rank(list[i]) - rank(list[i + 1]) > 5e-7) {
        std::swap(list[i], list[i + 1]);
        swapped = true;
      }
    }
  }
  return list;
}

std::vector<int32_t> Expressions(const OptWorkArea& wa, const std::vector<int32_t>& conjuncts) {
  std::vector<int32_t> out;
  for (int32_t c : conjuncts) out.push_back(wa.conjunct[c].expression);
  return out;
}

// Relinks the FROM list's items in the order their first table comes in
// the steps.
void RelinkFrom(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, const Plan& plan) {
  std::vector<int32_t> cells;
  for (int32_t c = W(ctx, query, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) cells.push_back(c);
  std::vector<std::pair<int32_t, int32_t>> keyed;  // (first step position, item)
  for (int32_t c : cells) {
    int32_t item = W(ctx, c, CELL_VALUE);
    int32_t first = INT32_MAX;
    std::vector<int32_t> stack{item};
    while (!stack.empty()) {
      int32_t it = stack.back();
      stack.pop_back();
      if (it <= 0) continue;
      if (W(ctx, it, FRM_FORM) == 1) {
        stack.push_back(W(ctx, it, FRM_CORRELATION));
        stack.push_back(W(ctx, it, FRM_RIGHT));
        continue;
      }
      int32_t ref = W(ctx, it, FRM_BOUND);
      if (ref <= 0) continue;
      for (size_t i = 0; i < plan.order.size(); ++i) {
        if (plan.steps[i].table == W(ctx, ref, TRF_NUMBER)) {
          first = std::min(first, static_cast<int32_t>(i));
        }
      }
    }
    keyed.push_back({first, item});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < cells.size(); ++i) W(ctx, cells[i], CELL_VALUE) = keyed[i].second;
  (void)wa;
}

// The table reference of a step, found in the FROM tree.
int32_t StepRef(OptWorkArea& wa, const OptJoinStep& s) {
  if (s.table < 0 || s.table >= wa.table_count) return 0;
  return wa.table[s.table].ref;
}

// Links the correlated block `query` into the statement chain of
// `receiver` (the queries run before its rows): the next-query links (word
// 18) of a SELECT block, or the chain that starts at a searched DELETE's or
// UPDATE's first query link (word 3). It goes behind the queries the
// analysis chained (a materialized view's query runs once, before all) and
// before the correlated blocks linked earlier, with its own chain in
// between: those were finished before it, so they are blocks inside it or
// beside it, never around it, and no block's chain reaches a block that
// holds it.
void LinkIntoChain(SqlCompileCtx* ctx, int32_t receiver, int32_t query) {
  if (receiver <= 0 || receiver == query) return;
  const int32_t kind = W(ctx, receiver, STN_KIND);
  int32_t* link = nullptr;
  if (kind == 28) {
    link = &W(ctx, receiver, QSP_NEXT);
  } else if (kind == 22 || kind == 24) {
    link = &W(ctx, receiver, DCH_FIRST_QUERY);
  } else {
    return;
  }
  // The walks are bounded, so that a damaged chain that loops ends too.
  constexpr int32_t kMaxChain = 100000;
  for (int32_t n = 0; *link > 0; ++n) {
    if (*link == query || n >= kMaxChain) return;
    if (W(ctx, *link, STN_KIND) == 28 && W(ctx, *link, QSP_CORRELATED) == 1) break;
    link = &W(ctx, *link, QSP_NEXT);
  }
  int32_t end = query;
  for (int32_t n = 0; W(ctx, end, QSP_NEXT) > 0; ++n) {
    end = W(ctx, end, QSP_NEXT);
    if (end == query || end == *link || n >= kMaxChain) return;
  }
  W(ctx, end, QSP_NEXT) = *link;
  *link = query;
}

void PushResult(SqlCompileCtx* ctx, OptWorkArea& wa, float cost, float rows, int32_t valid) {
  const OptBlockRec& b = wa.block[wa.level];
  OptFrame f = NewFrame(kFrameBlock);
  SetFrameCost(&f, static_cast<float>(static_cast<double>(cost) + b.subquery_cost));
  SetFrameFloat(&f, FRM_BLK_ROWS, rows);
  f.w[FRM_BLK_VALID] = valid;
  int32_t receive = -1;
  // Every level it refers to (the blocks inside it included) lies two or
  // more above it: evaluated once per row of the innermost of them, before
  // the rows of the level inside that one. A block that also refers to a
  // level nearer it changes with that level's rows and runs where it is
  // used. The enclosing block depends on what this one refers to above it.
  // An operand of a set operation is not computed apart: the operation's
  // value is what its user reads, built where it stands (computed alone,
  // an operand gave a one-value subquery's value of its own, unused, and
  // its second row failed it even where the UNION kept one of them).
  if (b.deepest_level >= 0 && wa.level - b.deepest_level >= 2 && b.set_operand == 0) {
    receive = b.deepest_level + 1;
    W(ctx, b.query, QSP_CORRELATED) = 1;
    LinkIntoChain(ctx, wa.block[receive].query, b.query);
  }
  if (wa.level > 0 && b.deepest_level >= 0 && b.deepest_level < wa.level - 1) {
    OptBlockRec& enclosing = wa.block[wa.level - 1];
    enclosing.deepest_level = std::max(enclosing.deepest_level, b.deepest_level);
  }
  f.w[FRM_BLK_LEVEL] = receive;
  qospush(ctx, &wa.frames, f);
}

// The INSERT's columns take the items of its source's select list as the
// source now delivers them (a rewrite may have made the source read a
// temporary table): the column list's assignments pair with the items in
// order; those after them give the other columns their defaults.
void SourceItems(SqlCompileCtx* ctx, int32_t insert, int32_t source) {
  if (source <= 0 || W(ctx, source, STN_KIND) != 28) return;
  int32_t a = W(ctx, insert, INS_ASSIGNMENTS);
  for (int32_t c = W(ctx, source, QSP_SELECT); c != 0 && a != 0;
       c = W(ctx, c, CELL_NEXT), a = W(ctx, a, CELL_NEXT)) {
    const int32_t item = W(ctx, c, CELL_VALUE);
    const int32_t value = item > 0 ? W(ctx, item, SLI_VALUE) : 0;
    if (value > 0) W(ctx, W(ctx, a, CELL_VALUE), ASG_VALUE) = value;
  }
}

// Whether an UPDATE's assignments change a column of table t's own key.
// A DISTINCT statement block whose rows come with equal ones together:
// one table read along a key or index whose leading columns are the
// block's select items (each a number column of the table, a value whose
// bytes are equal exactly when the values are), no grouping or set
// functions, and no numbered or materialised result made of it.
bool DistinctInOrder(SqlCompileCtx* ctx, int32_t query) {
  if (ctx->request_word7 != 0 || ctx->semantic_phase != 0 || ctx->statement_kind == 57 ||
      ctx->statement_kind == 58)
    return false;
  if (W(ctx, query, QSP_GROUP_BY) != 0 || W(ctx, query, QSP_SET_FUNCTIONS) != 0 ||
      W(ctx, query, QSP_HAVING) != 0)
    return false;
  const int32_t from = W(ctx, query, QSP_FROM);
  if (from == 0 || W(ctx, from, CELL_NEXT) != 0) return false;
  const int32_t element = W(ctx, from, CELL_VALUE);
  if (element <= 0 || W(ctx, element, FRM_FORM) != 0) return false;
  const int32_t ref = W(ctx, element, FRM_BOUND);
  if (ref <= 0 || W(ctx, ref, TRF_PATH) == -1 || W(ctx, ref, TRF_TEMP_KIND) == kTemporaryRef)
    return false;
  std::vector<int32_t> columns;
  for (int32_t c = W(ctx, query, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t value = opt_rewrite::ItemValue(ctx, W(ctx, c, CELL_VALUE));
    if (value <= 0 || W(ctx, value, EXN_KIND) != kExprColumnRef ||
        W(ctx, value, EXN_TABLE_REF) != ref || W(ctx, value, EXN_CLASS) != 5)
      return false;
    const int32_t type = W(ctx, value, EXN_TYPE);
    const int32_t code = type == 0 ? 0 : W(ctx, type, TD_CODE);
    if (code < 1 || code > 3) return false;
    const int32_t id = W(ctx, value, EXN_COLUMN_ID);
    if (std::find(columns.begin(), columns.end(), id) == columns.end()) columns.push_back(id);
  }
  if (columns.empty() || columns.size() > static_cast<size_t>(kOptKeyColumns)) return false;
  for (size_t j = 0; j < columns.size(); ++j) {
    const int32_t id = W(ctx, ref, TRF_KEY_COLUMNS + static_cast<int32_t>(j));
    if (std::find(columns.begin(), columns.end(), id) == columns.end()) return false;
  }
  return true;
}

bool ChangesOwnKey(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, int32_t set) {
  for (int32_t k = 0;; ++k) {
    const int32_t e = OptPathLookup(ctx, wa, t, k);
    if (e < 0) return false;
    const OptPathEntry& p = wa.paths[e];
    if (p.kind != kPathPrimary) continue;
    for (int32_t c = set; c != 0; c = W(ctx, c, CELL_NEXT)) {
      const int32_t column = W(ctx, W(ctx, c, CELL_VALUE), ASG_TARGET);
      const int32_t id = column <= 0 ? 0 : W(ctx, column, EXN_COLUMN_ID);
      for (int32_t j = 0; j < p.key_count && j < kOptKeyColumns; ++j) {
        if (id != 0 && p.columns[j] == id) return true;
      }
    }
    return false;
  }
}

// Whether the block is an INSERT's source that reads the INSERT's own
// target in its FROM list (its joined tables' operands too): its loop would
// meet the rows the INSERT adds.
bool ReadsInsertTarget(SqlCompileCtx* ctx, const OptWorkArea& wa, int32_t query) {
  const int32_t insert = wa.query_statement;
  if (insert <= 0 || W(ctx, insert, STN_KIND) != 26) return false;
  const int32_t source = OptInsertSubquery(ctx, insert);
  if (source <= 0 || W(ctx, source, EXN_OPERAND1) != query) return false;
  int32_t target = W(ctx, insert, INS_TARGET);
  if (target > 0 && W(ctx, target, FRM_FORM) == 0 && W(ctx, target, FRM_BOUND) > 0)
    target = W(ctx, target, FRM_BOUND);
  if (target <= 0) return false;
  const int32_t id = W(ctx, target, TRF_TABLE_ID);
  for (int32_t ref : opt_rewrite::FromRefs(ctx, W(ctx, query, QSP_FROM)))
    if (W(ctx, ref, TRF_TABLE_ID) == id) return true;
  return false;
}

}  // namespace

int32_t OptJoinConjuncts(SqlCompileCtx* ctx, const int32_t* conjuncts, int32_t n) {
  if (n <= 0) return 0;
  int32_t result = conjuncts[0];
  for (int32_t i = 1; i < n; ++i) {
    int32_t next = conjuncts[i];
    int32_t rm = W(ctx, result, EXN_JOIN_MARK);
    int32_t nm = W(ctx, next, EXN_JOIN_MARK);
    if ((rm == 0) == (nm == 0)) {
      int32_t both = qqcbix(ctx, kExprAnd, &W(ctx, next, EXN_LINE), result, next, 0, 0);
      W(ctx, both, EXN_JOIN_MARK) = nm;
      result = both;
    } else if (nm != 0) {
      continue;  // a marked conjunct after unmarked ones is left out
    } else {
      W(ctx, result, EXN_JOIN_MARK) = -1;
      result = next;
    }
  }
  return result;
}

int32_t OptJoinResidual(SqlCompileCtx* ctx, const int32_t* conjuncts, int32_t n) {
  int32_t result = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t c = conjuncts[i];
    if (W(ctx, c, EXN_JOIN_MARK) != 0) {
      std::vector<int32_t> stack{c};
      while (!stack.empty()) {
        int32_t e = stack.back();
        stack.pop_back();
        if (e <= 0) continue;
        W(ctx, e, EXN_JOIN_MARK) = -1;
        int32_t k = W(ctx, e, EXN_KIND);
        if (k == kExprAnd || k == kExprOr) {
          stack.push_back(W(ctx, e, EXN_OPERAND1));
          stack.push_back(W(ctx, e, EXN_OPERAND2));
        }
      }
      continue;
    }
    result = result == 0 ? c : qqcbix(ctx, kExprAnd, &W(ctx, c, EXN_LINE), result, c, 0, 0);
  }
  return result;
}

void OptApplyStep(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t ref, const OptJoinStep& step) {
  const OptCandidate& c = step.c;
  const OptPathEntry& e = wa.paths[c.entry];
  const int32_t id = W(ctx, ref, TRF_IDENT);
  W(ctx, ref, TRF_PATH) = e.kind == kPathStoredOrder ? -1 : e.kind == kPathPrimary ? id : e.index;
  W(ctx, ref, TRF_DIRECTION) = c.direction;
  W(ctx, ref, TRF_UNIQUE) = c.unique;
  const int32_t path = W(ctx, ref, TRF_PATH);
  if (path != id && path != -1 && path != -2) {
    // The index's descriptor words as its path entry was loaded with them
    // in this compilation (the same lookup's answer).
    if (e.index_known != 0) {
      for (int32_t j = 0; j < 3; ++j) W(ctx, ref, TRF_INDEX_WORDS + j) = e.index_words[j];
    } else {
      // Read in stored order, every condition tested on every row: a
      // unique index that is gone gives no unique access of the table's
      // own key, which its key conditions do not bound.
      W(ctx, ref, TRF_PATH) = -1;
      W(ctx, ref, TRF_UNIQUE) = 0;
    }
  }
  W(ctx, ref, TRF_INDEX_ONLY) = 0;
  if (e.kind != kPathStoredOrder) {
    for (int32_t j = 0; j < kOptKeyColumns; ++j) {
      W(ctx, ref, TRF_KEY_DESCENDING + j) = e.descending[j];
      W(ctx, ref, TRF_KEY_COLUMNS + j) = e.columns[j];
      W(ctx, ref, TRF_KEY_FURTHER + j) = e.further[j];
    }
    if (c.unique == 0 && e.dict_word2 != 0 && e.index_only != 0 &&
        W(ctx, ref, TRF_NEEDED_KNOWN) != 0 && W(ctx, ref, TRF_PATH) == path) {
      W(ctx, ref, TRF_INDEX_ONLY) = 1;
    }
  }
  const int32_t table = step.table;
  std::vector<int32_t> key = Expressions(wa, KeyOrdered(wa, e, table, c.key.bytes));
  W(ctx, ref, TRF_KEY_CONJUNCTS) =
      OptJoinConjuncts(ctx, key.data(), static_cast<int32_t>(key.size()));
  std::vector<int32_t> range = Expressions(wa, KeyOrdered(wa, e, table, c.range.bytes));
  for (int32_t x : range) W(ctx, x, EXN_RANGE_MARK) = 1;
  W(ctx, ref, TRF_RANGE_CONJUNCTS) =
      OptJoinConjuncts(ctx, range.data(), static_cast<int32_t>(range.size()));
  std::vector<int32_t> residual_set;
  OPT_FOR_EACH(x, c.residual.bytes) residual_set.push_back(x);
  std::vector<int32_t> residual = Expressions(wa, RankOrdered(ctx, wa, residual_set));
  if (const int32_t own = W(ctx, ref, TRF_OWN_CONDITION); own > 0)
    residual.insert(residual.begin(), own);
  W(ctx, ref, TRF_RESIDUAL) =
      OptJoinResidual(ctx, residual.data(), static_cast<int32_t>(residual.size()));
}

void qofixn(SqlCompileCtx* ctx, OptWorkArea& wa) {
  OptBlockRec& b = wa.block[wa.level];
  const int32_t query = b.query;
  wa.keep_order = W(ctx, query, QSP_KEEP_ORDER);
  wa.no_unique = W(ctx, query, QSP_NO_UNIQUE);
  wa.single_mode = 28;
  Plan plan;
  OPT_FOR_EACH(t, b.tables.bytes) plan.order.push_back(t);
  const int32_t n = static_cast<int32_t>(plan.order.size());
  plan.steps.assign(static_cast<size_t>(n), OptJoinStep{});
  Search(ctx, wa, &plan, 0);
  bool grouping_order = false;
  bool no_sort = false;
  const bool outermost = wa.level == 0 && wa.mode == kOptModeQuery && wa.set_key == 0 &&
                         wa.query_statement > 0 && W(ctx, wa.query_statement, STN_KIND) == 21;
  if (outermost && n > 0) {
    Plan ordered;
    bool flag = false;
    if (OrderedPlan(ctx, wa, &ordered, &flag) == 1 &&
        static_cast<double>(40 / n) * plan.cost > ordered.cost) {
      plan = ordered;
      no_sort = W(ctx, query, QSP_GROUP_BY) == 0 ? true : flag;
    } else {
      no_sort = flag;
    }
    grouping_order = flag;
  }
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    int32_t ref = StepRef(wa, plan.steps[i]);
    if (ref > 0) OptApplyStep(ctx, wa, ref, plan.steps[i]);
  }
  RelinkFrom(ctx, wa, query, plan);
  // HAVING: the conjuncts that wait for the grouping, cheapest rank first.
  std::vector<int32_t> having;
  for (int32_t c = b.first_conjunct; c < wa.conjunct_counter; ++c) {
    if (wa.conjunct[c].clause == 1 && wa.conjunct[c].aggregate == 1) having.push_back(c);
  }
  if (W(ctx, query, QSP_HAVING) != 0) {
    std::vector<int32_t> ex = Expressions(wa, RankOrdered(ctx, wa, having));
    W(ctx, query, QSP_HAVING) = OptJoinConjuncts(ctx, ex.data(), static_cast<int32_t>(ex.size()));
  }
  OptDistinctSetFunction(ctx, wa, query, plan.order.empty() ? nullptr : plan.steps.data(),
                         static_cast<int32_t>(plan.steps.size()));
  if (wa.level == 0 && wa.query_statement > 0 && W(ctx, wa.query_statement, STN_KIND) == 21 &&
      W(ctx, query, QSP_SET_FUNCTIONS) != 0 && W(ctx, query, QSP_GROUP_BY) == 0 &&
      wa.set_key == 0) {
    W(ctx, wa.query_statement, QST_ORDER_BY) = 0;
  }
  // Grouped rows.
  OptSetConjuncts first, second;
  Init(first);
  Init(second);
  for (int32_t c = b.first_conjunct; c < wa.conjunct_counter; ++c) {
    OptSetAdd(PredChoosesPath(wa.conjunct[c]) ? first.bytes : second.bytes, c);
  }
  OptSetNodes n1, n2;
  OptConjunctNodes(wa, first.bytes, n1.bytes);
  OptConjunctNodes(wa, second.bytes, n2.bytes);
  const double s1 = OptSetSelectivity(ctx, &wa.pool, n1.bytes);
  const double s2 = OptSetSelectivity(ctx, &wa.pool, n2.bytes);
  float rows = plan.rows;
  int32_t valid = 0;
  const int32_t group_by = W(ctx, query, QSP_GROUP_BY);
  if (group_by == 0) {
    if (W(ctx, query, QSP_HAVING) != 0 || W(ctx, query, QSP_SET_FUNCTIONS) != 0) {
      rows = static_cast<float>(s2);
      valid = 1;
    }
  } else {
    std::vector<int32_t> distinct;
    for (int32_t c = group_by; c != 0; c = W(ctx, c, CELL_NEXT)) {
      int32_t item = W(ctx, c, CELL_VALUE);
      int32_t d = -1;
      if (item > 0 && W(ctx, item, EXN_KIND) == kExprColumnRef && W(ctx, item, EXN_CLASS) == 5) {
        OptColumnStats st = OptStatsOf(ctx, item);
        if (st.present) d = st.distinct;
      }
      distinct.push_back(d);
    }
    const int32_t k = OptGroupingFactor(distinct.data(), static_cast<int32_t>(distinct.size()));
    rows = static_cast<float>(s2 * std::min<double>(plan.rows, k * s1));
    valid = 1;
    // In order from the path when the GROUP BY is the leading key of one
    // table's ascending path.
    bool in_order = true;
    int32_t ref = 0, j = 0;
    for (int32_t c = group_by; c != 0 && in_order; c = W(ctx, c, CELL_NEXT), ++j) {
      int32_t item = W(ctx, c, CELL_VALUE);
      if (item <= 0 || W(ctx, item, EXN_KIND) != kExprColumnRef) {
        in_order = false;
        break;
      }
      int32_t r = W(ctx, item, EXN_TABLE_REF);
      if (ref == 0) ref = r;
      in_order = r == ref && r > 0 && j < kOptKeyColumns && W(ctx, r, TRF_PATH) != -1 &&
                 W(ctx, r, TRF_KEY_COLUMNS + j) == W(ctx, item, EXN_COLUMN_ID) &&
                 W(ctx, r, TRF_KEY_DESCENDING + j) == 0;
    }
    if (in_order) W(ctx, query, QSP_GROUP_IN_ORDER) = 1;
    OptGroupingRewrite(ctx, wa, query, grouping_order);
    plan.cost = static_cast<float>(plan.cost * 5.0);
  }
  // A DISTINCT statement block keeps one row of equal ones through the key
  // of a sorted table, its ORDER BY leading that key.
  // Where its rows come with equal ones together, it passes over a row
  // equal to the one before instead.
  const bool distinct = outermost && W(ctx, query, QSP_QUANTIFIER) == 1;
  const bool in_order = distinct && DistinctInOrder(ctx, query);
  if (in_order) W(ctx, query, QSP_GROUP_IN_ORDER) = kDistinctInOrder;
  if (outermost && W(ctx, wa.query_statement, QST_ORDER_BY) != 0) {
    if (no_sort && (!distinct || in_order)) {
      W(ctx, wa.query_statement, QST_ORDER_BY) = 0;
    } else {
      W(ctx, query, QSP_GROUP_IN_ORDER) = 0;
      OptOrderByRewrite(ctx, wa, query, distinct);
    }
  } else if (distinct && !in_order) {
    OptOrderByRewrite(ctx, wa, query, true);
  }
  if (wa.level == 0 && wa.mode == kOptModeQuery && wa.set_key != 0 && wa.query_statement > 0 &&
      W(ctx, wa.query_statement, STN_KIND) == 21) {
    // A DISTINCT operand of the statement's UNION ALL (one under a UNION
    // lost its DISTINCT in the walk) keeps one of its equal rows in a table
    // of its own; the block in its place reads them into the set operation.
    if (W(ctx, query, QSP_QUANTIFIER) == 1) OptRowCopyRewrite(ctx, wa, query, true);
    OptSetKeyRewrite(ctx, wa, query);
  }
  // An INSERT's source whose rows must be distinct, that reads the
  // INSERT's own target, or whose one row is made by set functions without
  // GROUP BY, is read through a temporary table filled first: a block of
  // set functions delivers its row to a cursor, a subquery's value or a
  // table's filling, never straight to an INSERT.
  if (wa.level == 1 && wa.mode == kOptModeInsert) {
    const bool distinct = W(ctx, query, QSP_QUANTIFIER) == 1;
    const bool aggregate =
        W(ctx, query, QSP_GROUP_BY) == 0 &&
        (W(ctx, query, QSP_SET_FUNCTIONS) != 0 || W(ctx, query, QSP_HAVING) != 0);
    if (distinct || aggregate || ReadsInsertTarget(ctx, wa, query))
      OptRowCopyRewrite(ctx, wa, query, distinct);
  }
  wa.last_join_rows = plan.rows;
  wa.last_block_rows = rows;
  wa.last_block_valid = valid;
  PushResult(ctx, wa, plan.cost, rows, valid);
}

void OptSingleTableDriver(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node, int32_t kind) {
  wa.mode = kind;
  wa.single_mode = kind;
  if (kind == kOptModeInsert) {
    const int32_t source = OptInsertSubquery(ctx, node);
    if (source > 0) {
      if (wa.frames.depth > 0) {
        OptFrame f;
        qospop(ctx, &wa.frames, &f);
      }
      SourceItems(ctx, node, W(ctx, source, EXN_OPERAND1));
    }
  }
  OptBlockRec& b = wa.block[wa.level];
  Plan plan;
  OPT_FOR_EACH(t, b.tables.bytes) plan.order.push_back(t);
  if (plan.order.empty()) return;
  plan.steps.assign(plan.order.size(), OptJoinStep{});
  Search(ctx, wa, &plan, 0);
  int32_t ref = StepRef(wa, plan.steps[0]);
  if (ref > 0) OptApplyStep(ctx, wa, ref, plan.steps[0]);
  // A positioned UPDATE changes one row and reads no others.
  if (kind == kOptModeUpdate && W(ctx, node, STN_KIND) == kOptModeUpdate && ref > 0 &&
      W(ctx, ref, TRF_UNIQUE) == 0 &&
      ChangesOwnKey(ctx, wa, plan.steps[0].table, W(ctx, node, UPD_SET))) {
    // Its rows are copied (each under a counter, its key) before the
    // first changes: read in its own key's order, a changed row would come
    // back ahead of the scan.
    const int32_t bytes = W(ctx, ref, TRF_ROW_BYTES);
    if (bytes > 0) {
      W(ctx, ref, TRF_UPDATE_COPY) = OptTemporaryTable(ctx, wa, bytes + opt_rewrite::kCounterBytes,
                                                       1, opt_rewrite::kCounterBytes, 0);
    }
  }
  if (kind == kOptModeDelete) W(ctx, node, DLT_WHERE) = 0;
  if (kind == kOptModeUpdate) W(ctx, node, UPD_WHERE) = 0;
}
