#include "sql/front/analysis/view_merge.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/query_block_state.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/stored_trees.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

using walk_words::W;

namespace {

SqlOptimizerServices g_optimizer;

void ViewMergeAppend(SqlCompileCtx* ctx, int32_t* list, int32_t value) {
  *list = qqlcat(ctx, *list, qqlcons(ctx, 0, value));
}

bool Listed(SqlCompileCtx* ctx, int32_t list, int32_t value) {
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT))
    if (W(ctx, c, CELL_VALUE) == value) return true;
  return false;
}

bool IsSelectBlock(SqlCompileCtx* ctx, int32_t query) {
  return query > 0 && W(ctx, query, STN_KIND) == 28;
}

// The value of a select item (under its wrapper), 0 for a star.
int32_t ViewMergeItemValue(SqlCompileCtx* ctx, int32_t item) {
  if (item <= 0 || W(ctx, item, SLI_FORM) != 2) return 0;
  int32_t wrapper = W(ctx, item, SLI_VALUE);
  return wrapper > 0 ? W(ctx, wrapper, EXN_OPERAND1) : 0;
}

// Whether `test` holds for a node of an expression: its operands, and the
// elements of its lists (a CASE's arms, a function's arguments), are
// looked at, with `links` the words beside them that hold nodes too (a
// third operand); subqueries are not entered.
template <typename Test>
bool AnyExprNode(SqlCompileCtx* ctx, int32_t expr, bool links, const Test& test) {
  std::vector<int32_t> pending{expr};
  size_t seen = 0;
  while (!pending.empty() && ++seen < 100000) {
    int32_t node = pending.back();
    pending.pop_back();
    if (node <= 0) continue;
    int32_t kind = W(ctx, node, EXN_KIND);
    if (test(node, kind)) return true;
    TreeChild children[kMaxExprNodeChildren];
    int32_t n = links ? TreeExprNodeChildren(kind, children) : TreeExprChildren(kind, children);
    for (int32_t i = 0; i < n; ++i) {
      int32_t child = W(ctx, node, children[i].word);
      if (children[i].kind == kRefExpression) pending.push_back(child);
      if (children[i].kind != kRefExpressionList) continue;
      for (int32_t c = child; c > 0 && ++seen < 100000; c = W(ctx, c, CELL_NEXT)) {
        pending.push_back(W(ctx, c, CELL_VALUE));
      }
    }
  }
  return false;
}

// Whether an expression holds a node of a kind from `low` to `high`.
bool HoldsKind(SqlCompileCtx* ctx, int32_t expr, int32_t low, int32_t high) {
  return AnyExprNode(ctx, expr, false,
                     [&](int32_t, int32_t kind) { return kind >= low && kind <= high; });
}

// What the reading block's (parsed) select list does with the view's
// columns: whether it holds a set function, and whether it leaves a view
// column out.
void ReadingList(SqlCompileCtx* ctx, int32_t outer, int32_t ref, ViewMergeFacts* f) {
  if (!IsSelectBlock(ctx, outer)) return;
  const std::string exposed = SemText(ctx, W(ctx, ref, TRF_EXPOSED));
  std::vector<std::string> shown;
  bool all = false;
  for (int32_t c = W(ctx, outer, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t item = W(ctx, c, CELL_VALUE);
    if (item <= 0) continue;
    if (W(ctx, item, SLI_FORM) == 0) {
      all = true;
    } else if (W(ctx, item, SLI_FORM) == 1) {
      int32_t part = W(ctx, item, SLI_VALUE);
      if (part > 0 && SemText(ctx, W(ctx, part, 2)) == exposed) all = true;
    } else {
      int32_t value = ViewMergeItemValue(ctx, item);
      if (HoldsKind(ctx, value, 16, 20)) f->outer_aggregate = true;
      if (value > 0 && W(ctx, value, EXN_KIND) == kExprColumnRef) {
        std::string qualifier = SemColumnQualifier(ctx, value);
        if (qualifier.empty() || qualifier == exposed) shown.push_back(SemColumnName(ctx, value));
      }
    }
  }
  if (all) return;
  int32_t count = W(ctx, ref, TRF_ATTRS + kTableAttrColumnCount);
  for (int32_t id = 1; id <= count; ++id) {
    SqlColumnDesc d;
    int32_t status = qdgetcolumn(ctx, ref, W(ctx, ref, TRF_TABLE_ID), nullptr, id, &d);
    if (status < 0) qcfatal(ctx, status);
    if (status > 0) break;
    bool found = false;
    for (const std::string& name : shown) found = found || name == d.name;
    if (!found) {
      f->outer_partial = true;
      return;
    }
  }
}

// The view's table references (and their columns) move into the reading
// block: their levels count from the block's, and they join the
// statement's list of table references. Too many of them is the
// statement's own error at its end (-12240); the walk over the list stops
// soon after the limit is passed.
void AdoptTables(SqlCompileCtx* ctx, int32_t root, int32_t level) {
  QueryBlockState& q = ctx->query;
  for (int32_t c = W(ctx, root, ROOT_TABLE_REFS);
       c != 0 && q.table_ref_count <= kMaxTableReferences; c = W(ctx, c, CELL_NEXT)) {
    int32_t ref = W(ctx, c, CELL_VALUE);
    if (ref <= 0) continue;
    W(ctx, ref, TRF_LEVEL) += level;
    for (int32_t k = W(ctx, ref, TRF_COLUMNS); k != 0; k = W(ctx, k, CELL_NEXT)) {
      int32_t column = W(ctx, k, CELL_VALUE);
      if (column > 0) W(ctx, column, EXN_LEVEL) += level;
    }
    ViewMergeAppend(ctx, &q.table_refs, ref);
    ++q.table_ref_count;
  }
}

// What typing noted of the view's query holds for the reading statement:
// each mark set in the view sets it, the null-literal mark brings its
// length, the constant-area bytes add up and the LIKE predicates join.
void TakeTypingMarks(SqlCompileCtx* ctx, int32_t root) {
  SqlTypingState& t = ctx->typing;
  for (int32_t i = 0; i < 4; ++i) {
    if (W(ctx, root, ROOT_VIEW_REGISTERS + i) != 0) t.register_marks[i] = 1;
  }
  if (W(ctx, root, ROOT_VIEW_DATE) != 0) t.leaf = 1;
  if (W(ctx, root, ROOT_VIEW_NULL) != 0) {
    t.null_cast = 1;
    t.null_cast_length = std::max(t.null_cast_length, W(ctx, root, ROOT_VIEW_NULL_LENGTH));
  }
  t.constant_bytes += W(ctx, root, ROOT_VIEW_CONSTANTS);
  t.like_list = qqlcat(ctx, t.like_list, W(ctx, root, ROOT_VIEW_LIKES));
}

// The tables a FROM list names (their items), the operands of its joins
// one by one; with `joins`, the joins' items too.
std::vector<int32_t> FromItems(SqlCompileCtx* ctx, int32_t list, bool joins) {
  std::vector<int32_t> items;
  std::vector<int32_t> pending;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) pending.push_back(W(ctx, c, CELL_VALUE));
  while (!pending.empty() && items.size() < 100000) {
    int32_t item = pending.back();
    pending.pop_back();
    if (item <= 0) continue;
    if (W(ctx, item, FRM_FORM) == 1) {
      pending.push_back(W(ctx, item, FRM_CORRELATION));
      pending.push_back(W(ctx, item, FRM_RIGHT));
      if (!joins) continue;
    }
    items.push_back(item);
  }
  return items;
}

// The number of tables a FROM list names, the operands of its joins
// counted one by one: a view inside a join stands beside other tables as
// much as one beside them in the list.
int32_t TablesOf(SqlCompileCtx* ctx, int32_t list) {
  return static_cast<int32_t>(FromItems(ctx, list, false).size());
}

// The end of a chain of next-query links (word 18 of SELECT blocks and
// set operations alike).
int32_t ChainEnd(SqlCompileCtx* ctx, int32_t query) {
  int32_t end = query;
  for (int32_t n = 0; W(ctx, end, QSP_NEXT) != 0 && n < 100000; ++n) end = W(ctx, end, QSP_NEXT);
  return end;
}

// Whether the outer node is a searched DELETE or UPDATE.
bool SearchedChange(SqlCompileCtx* ctx, int32_t outer) {
  return outer > 0 && (W(ctx, outer, STN_KIND) == 22 || W(ctx, outer, STN_KIND) == 24);
}

// The view's query runs before the block (or the change) that reads it:
// at the end of a SELECT block's chain of next queries, or of the chain
// that starts at a searched DELETE's or UPDATE's first query link.
void Chain(SqlCompileCtx* ctx, int32_t ref, int32_t outer, int32_t query) {
  if (IsSelectBlock(ctx, outer)) {
    W(ctx, ChainEnd(ctx, outer), QSP_NEXT) = query;
    W(ctx, ref, TRF_CHAINED) = 1;
  } else if (SearchedChange(ctx, outer)) {
    int32_t first = W(ctx, outer, DCH_FIRST_QUERY);
    if (first == 0) {
      W(ctx, outer, DCH_FIRST_QUERY) = query;
    } else {
      W(ctx, ChainEnd(ctx, first), QSP_NEXT) = query;
    }
    W(ctx, ref, TRF_CHAINED) = 1;
  } else {
    W(ctx, ref, TRF_CHAINED) = 0;
  }
}

// Merge state 2: a searched DELETE or UPDATE through a view whose own
// condition holds a subquery finds the rows to change through the view's
// query, run first into a temporary table, so that the subquery reads
// the rows as they were before any of them changed. The reference stays
// a view reference: the change goes through the view to its table.
// A view that is not updatable, the change's own target (an INSERT's
// too), finds its rows the same way: its instead trigger takes the change
// of those rows (no table of the view is changed through it). An INSERT
// runs no query: the table only lays out the view's new rows.
bool InsteadChangeTarget(SqlCompileCtx* ctx, int32_t ref, int32_t outer) {
  const int32_t kind = outer > 0 ? W(ctx, outer, STN_KIND) : 0;
  return (kind == 22 || kind == 24 || kind == 26) && W(ctx, ref, TRF_TRANSITION) == 0 &&
         W(ctx, ref, TRF_LEVEL) == 0 &&
         (SemChangedViewItem(ctx, W(ctx, ref, TRF_VIEW)) == 0 ||
          SemInsteadOverComputed(ctx, ref,
                                 kind == 22   ? kFlagDelete
                                 : kind == 24 ? kFlagUpdate
                                              : kFlagInsert));
}

int32_t MergeState(SqlCompileCtx* ctx, int32_t ref, int32_t outer) {
  if (InsteadChangeTarget(ctx, ref, outer)) return kMergeInsteadTarget;
  if (!SearchedChange(ctx, outer)) return W(ctx, ref, TRF_MERGE_STATE);
  int32_t where = W(ctx, outer, W(ctx, outer, STN_KIND) == 22 ? DLT_WHERE : UPD_WHERE);
  return HoldsKind(ctx, where, kExprSubquery, kExprSubquery) ? 2 : W(ctx, ref, TRF_MERGE_STATE);
}

// A row item's laid-out length (the optimizer's row layout, qoarof, takes
// only items not laid out yet).
constexpr int32_t kItemLaidLength = 8;

// The SELECT blocks of a set operation, left to right.
void OperandBlocks(SqlCompileCtx* ctx, int32_t query, std::vector<int32_t>* out, int32_t depth) {
  if (query <= 0 || depth > 1000) return;
  if (W(ctx, query, STN_KIND) == 27) {
    OperandBlocks(ctx, W(ctx, query, SOP_FIRST), out, depth + 1);
    OperandBlocks(ctx, W(ctx, query, SOP_SECOND), out, depth + 1);
  } else if (IsSelectBlock(ctx, query)) {
    out->push_back(query);
  }
}

// A stored set operation's result columns, as the analysis of a query
// statement records them (its definition's record is not kept with the
// view): each column the first block's item, of the common type of the
// operands' items (`qmcommontype`, as a statement's set operation unifies
// them: an INTEGER beside a DECIMAL a DECIMAL of both, a CHAR beside a
// VARCHAR the longer VARCHAR), nullable when any is. 0 when the operands'
// items differ in number, or a column has no type or no common one: the
// plan then has no result columns to key on. (Items of two type codes
// left the view without result columns, and every read of it failed
// -19215 "QBE: qbtrav STM".)
// The operands' select items, one list per SELECT block, and each
// position's common type and nullability; false when the operands' items
// differ in number, or a position has no type or no common one.
bool SetColumnTypes(SqlCompileCtx* ctx, int32_t query, std::vector<std::vector<int32_t>>* items,
                    std::vector<int32_t>* types, std::vector<int32_t>* nullables) {
  std::vector<int32_t> blocks;
  OperandBlocks(ctx, query, &blocks, 0);
  if (blocks.empty()) return false;
  for (int32_t block : blocks) {
    items->emplace_back();
    for (int32_t c = W(ctx, block, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT))
      items->back().push_back(W(ctx, c, CELL_VALUE));
    if (items->back().size() != items->front().size()) return false;
  }
  for (size_t p = 0; p < items->front().size(); ++p) {
    int32_t type = 0, nullable = 0;
    for (const std::vector<int32_t>& operand : *items) {
      const int32_t wrapper = W(ctx, operand[p], SLI_VALUE);
      const int32_t t = wrapper > 0 ? W(ctx, wrapper, EXN_TYPE) : 0;
      if (t <= 0) return false;
      if (W(ctx, wrapper, EXN_NULLABLE) != 0) nullable = 1;
      if (type == 0) {
        type = t;
        continue;
      }
      if (qmtypcls(W(ctx, t, TD_CODE)) != qmtypcls(W(ctx, type, TD_CODE))) return false;
      int32_t common = 0, common_class = 0;
      qmcommontype(ctx, type, t, &common, &common_class, 1);
      if (common <= 0) return false;
      type = common;
    }
    types->push_back(type);
    nullables->push_back(nullable);
  }
  return true;
}

int32_t SetResultColumns(SqlCompileCtx* ctx, int32_t query) {
  std::vector<std::vector<int32_t>> items;
  std::vector<int32_t> types, nullables;
  if (!SetColumnTypes(ctx, query, &items, &types, &nullables)) return 0;
  int32_t list = 0;
  for (size_t p = 0; p < items[0].size(); ++p) {
    const int32_t wrapper = W(ctx, items[0][p], SLI_VALUE);
    int32_t record[6] = {};
    record[RSC_TYPE] = types[p];
    record[RSC_NULLABLE] = nullables[p];
    record[RSC_COLLATION_KIND] = W(ctx, wrapper, EXN_COLLATION_LEVEL);
    record[RSC_COLLATION] = W(ctx, wrapper, EXN_COLLATION);
    record[RSC_ITEM] = items[0][p];
    list = qqlcat(ctx, list, qqlcons(ctx, 0, TreeRecord(ctx, 6, record)));
  }
  // Every operand lays its row down at the columns' types: an item of
  // another type (code, length, scale) is converted to its column's. (A
  // CHAR(2) first item left the rows laid out two characters wide, so a
  // VARCHAR(6) value beside it was cut, and the reading block's
  // description no longer matched its rows.)
  for (const std::vector<int32_t>& operand : items) {
    for (size_t p = 0; p < operand.size(); ++p) {
      qmitemtotype(ctx, operand[p], types[p]);
    }
  }
  return list;
}

// The optimizer takes a statement: a SELECT block or a set operation is
// put under a query statement (a set operation's with its result
// columns, which its plan keys the operation's rows on).
int32_t QueryStatement(SqlCompileCtx* ctx, int32_t query) {
  if (W(ctx, query, STN_KIND) == 21) return query;
  int32_t args[] = {query, 0, 0, 0};
  const int32_t statement =
      StmtNode(ctx, 21, &W(ctx, query, STN_LINE), args, StmtArgumentCount(21));
  if (W(ctx, query, STN_KIND) == 27) W(ctx, statement, QST_SELECT) = SetResultColumns(ctx, query);
  return statement;
}

// The query planned on its own, under a query statement; the block the
// plan put in its place to read its rows (a set operation's, through the
// table that keeps them apart), else the query itself.
int32_t PlanApart(SqlCompileCtx* ctx, int32_t query) {
  const int32_t statement = QueryStatement(ctx, query);
  ViewOptimize(ctx, statement);
  const int32_t planned = W(ctx, statement, QST_QUERY);
  return statement != query && planned != query && IsSelectBlock(ctx, planned) ? planned : query;
}

// The first SELECT block of a set operation (the query itself for a
// block): the one a materialized view's target is put on.
int32_t FirstBlock(SqlCompileCtx* ctx, int32_t query) {
  int32_t first = query;
  for (int32_t n = 0; first > 0 && W(ctx, first, STN_KIND) == 27 && n < 100000; ++n)
    first = W(ctx, first, SOP_FIRST);
  return first;
}

}  // namespace

namespace {

// The expressions of a SELECT block: its conditions, its lists, its
// select items and its joins' ON conditions.
std::vector<int32_t> BlockExpressions(SqlCompileCtx* ctx, int32_t block) {
  std::vector<int32_t> exprs{W(ctx, block, QSP_WHERE), W(ctx, block, QSP_CHECK),
                             W(ctx, block, QSP_HAVING)};
  for (int32_t list : {W(ctx, block, QSP_GROUP_BY), W(ctx, block, QSP_FURTHER)}) {
    for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) exprs.push_back(W(ctx, c, CELL_VALUE));
  }
  for (int32_t c = W(ctx, block, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t item = W(ctx, c, CELL_VALUE);
    if (item > 0 && W(ctx, item, SLI_FORM) >= 2) exprs.push_back(W(ctx, item, SLI_VALUE));
  }
  for (int32_t item : FromItems(ctx, W(ctx, block, QSP_FROM), true)) {
    if (W(ctx, item, FRM_FORM) == 1) exprs.push_back(W(ctx, item, FRM_ON));
  }
  return exprs;
}

}  // namespace

std::vector<int32_t> qmexprsubqueries(SqlCompileCtx* ctx, int32_t expr) {
  std::vector<int32_t> queries;
  AnyExprNode(ctx, expr, true, [&](int32_t node, int32_t kind) {
    if (kind == kExprSubquery) queries.push_back(W(ctx, node, EXN_OPERAND1));
    return false;
  });
  return queries;
}

std::vector<int32_t> qmsubqueries(SqlCompileCtx* ctx, int32_t block) {
  std::vector<int32_t> queries;
  for (int32_t expr : BlockExpressions(ctx, block)) {
    const std::vector<int32_t> found = qmexprsubqueries(ctx, expr);
    queries.insert(queries.end(), found.begin(), found.end());
  }
  return queries;
}

namespace {

// The query nodes of a view's tree: the SELECT blocks and set operations
// of its query, of the queries chained behind any of them (`chained`) and
// of the subqueries of every block.
struct ViewQueryNodes {
  std::vector<int32_t> all;
  std::vector<int32_t> blocks;
  std::vector<int32_t> chained;
};

ViewQueryNodes QueryNodesOf(SqlCompileCtx* ctx, int32_t query) {
  ViewQueryNodes out;
  std::vector<std::pair<int32_t, bool>> pending{{query, false}};
  while (!pending.empty() && out.all.size() < 100000) {
    const auto [node, chained] = pending.back();
    pending.pop_back();
    if (node <= 0 || std::find(out.all.begin(), out.all.end(), node) != out.all.end()) continue;
    const int32_t kind = W(ctx, node, STN_KIND);
    if (kind == 21) {
      pending.push_back({W(ctx, node, QST_QUERY), false});
      continue;
    }
    if (kind != 27 && kind != 28) continue;
    out.all.push_back(node);
    if (chained) out.chained.push_back(node);
    pending.push_back({W(ctx, node, QSP_NEXT), true});
    if (kind == 27) {
      pending.push_back({W(ctx, node, SOP_SECOND), false});
      pending.push_back({W(ctx, node, SOP_FIRST), false});
      continue;
    }
    out.blocks.push_back(node);
    for (int32_t sub : qmsubqueries(ctx, node)) pending.push_back({sub, false});
  }
  return out;
}

// The call elements of the routine calls in a stored view's tree join the
// reading statement's list, whose program lays out each call: the
// definition's typing made them, and a node is not typed again.
void TakeRoutineCalls(SqlCompileCtx* ctx, int32_t query) {
  int32_t& list = ctx->query.call_status;
  for (int32_t block : QueryNodesOf(ctx, query).blocks) {
    for (int32_t expr : BlockExpressions(ctx, block)) {
      AnyExprNode(ctx, expr, true, [&](int32_t node, int32_t kind) {
        const int32_t call = kind == kExprRoutineCall ? W(ctx, node, EXN_CALL_ELEMENT) : 0;
        if (call > 0 && !Listed(ctx, list, call)) ViewMergeAppend(ctx, &list, call);
        return false;
      });
    }
  }
}

// The views a stored view materialized itself are as its definition's
// analysis left them (a definition is not planned), each one's query
// chained behind the end of the chain of the block that reads it: behind
// the queries of the views read before it and their own. Each one is
// planned now, innermost first, as the analysis of a query plans it: its
// items' layout cleared, planned on its own with the views it reads
// chained behind it, its target put back on the block that delivers its
// rows (a rewrite may have put another block's words there; a set
// operation's plan puts a block reading its rows in its place), and
// chained behind the block that reads it, wherever that block stands: in
// the view's query, a set operation's operand, a subquery, the query of
// another of these views.
void PlanOwnMaterialized(SqlCompileCtx* ctx, int32_t root, int32_t query) {
  if (W(ctx, root, ROOT_MATERIALIZED) == 0) return;
  const ViewQueryNodes nodes = QueryNodesOf(ctx, query);
  struct Own {
    int32_t ref, query, reader;
  };
  std::vector<Own> own;
  for (int32_t c = W(ctx, root, ROOT_MATERIALIZED); c != 0; c = W(ctx, c, CELL_NEXT)) {
    Own o{W(ctx, c, CELL_VALUE), 0, query};
    for (int32_t chained : nodes.chained) {
      const int32_t first = FirstBlock(ctx, chained);
      const int32_t target = IsSelectBlock(ctx, first) ? W(ctx, first, QSP_TARGET) : 0;
      if (target > 0 && W(ctx, target, 0) == o.ref) o.query = chained;
    }
    for (int32_t block : nodes.blocks) {
      for (int32_t item : FromItems(ctx, W(ctx, block, QSP_FROM), false)) {
        if (W(ctx, item, FRM_BOUND) == o.ref) o.reader = block;
      }
    }
    if (o.query != 0) own.push_back(o);
  }
  // Each query is planned with none but its own views behind it.
  for (int32_t node : nodes.all) W(ctx, node, QSP_NEXT) = 0;
  for (const Own& o : own) {
    std::vector<int32_t> blocks;
    OperandBlocks(ctx, o.query, &blocks, 0);
    for (int32_t block : blocks) {
      for (int32_t i = W(ctx, block, QSP_SELECT); i != 0; i = W(ctx, i, CELL_NEXT))
        W(ctx, W(ctx, i, CELL_VALUE), kItemLaidLength) = 0;
    }
    const int32_t planned = PlanApart(ctx, o.query);
    int32_t pair[2] = {o.ref, 0};
    W(ctx, planned, QSP_TARGET) = TreeRecord(ctx, 2, pair);
    W(ctx, ChainEnd(ctx, o.reader), QSP_NEXT) = planned;
  }
}

// Materializes the view (its query optimized on its own, its rows kept in
// a temporary table the reference reads); 1 when the view's query is used
// directly instead.
int32_t Materialize(SqlCompileCtx* ctx, int32_t ref, int32_t root, int32_t outer,
                    const SemContext& cur, bool counter) {
  QueryBlockState& q = ctx->query;
  int32_t query = W(ctx, root, STN_ROOT_TOP);
  PlanOwnMaterialized(ctx, root, query);
  // A plan that put a block reading the query's rows in its place makes
  // that block the view's query: the set operation fills its own table,
  // and its first block keeps its target.
  if (const int32_t planned = PlanApart(ctx, query); planned != query) {
    query = planned;
    W(ctx, root, STN_ROOT_TOP) = query;
  }
  q.view_columns += W(ctx, ref, TRF_ATTRS + kTableAttrColumnCount);
  q.materialized = qqlcat(ctx, q.materialized, W(ctx, root, ROOT_MATERIALIZED));
  bool third = IsSelectBlock(ctx, query) && W(ctx, query, QSP_MARK_THIRD) != 0;
  if (!third && cur.w[SEM_LEVEL] == 0 && TablesOf(ctx, cur.w[SEM_FROM_LIST]) == 1 &&
      IsSelectBlock(ctx, query) && W(ctx, query, QSP_WHERE) == 0 &&
      W(ctx, query, QSP_GROUP_BY) == 0 && W(ctx, query, QSP_HAVING) == 0 &&
      W(ctx, query, QSP_NEXT) != 0 && W(ctx, ref, TRF_MERGE_STATE) != kMergeInsteadTarget &&
      W(ctx, ref, TRF_MERGE_STATE) != kMergeTransitionRows) {
    // The view's own materialized views run first; its query reads them
    // in the block's place.
    W(ctx, root, STN_ROOT_TOP) = query;
    Chain(ctx, ref, outer, W(ctx, query, QSP_NEXT));
    W(ctx, query, QSP_NEXT) = 0;
    W(ctx, ref, TRF_MERGED) = 1;
    return 1;
  }
  // An instead trigger's transition table read as its view runs none of
  // the view's queries: the sources its query read stay unchained.
  if (W(ctx, ref, TRF_TRANSITION) != 0 && IsSelectBlock(ctx, query)) W(ctx, query, QSP_NEXT) = 0;
  q.temporary = 1;
  // A view reference kept under a change goes on naming its view.
  if (!(SearchedChange(ctx, outer) && W(ctx, ref, TRF_MERGE_STATE) == 2) &&
      W(ctx, ref, TRF_MERGE_STATE) != kMergeInsteadTarget)
    W(ctx, ref, TRF_VIEW) = 0;
  W(ctx, ref, TRF_MERGED) = 2;
  ViewMergeAppend(ctx, &q.materialized, ref);
  int32_t target[2] = {ref, 0};
  const int32_t first = FirstBlock(ctx, query);
  if (IsSelectBlock(ctx, first)) {
    W(ctx, first, QSP_TARGET) = TreeRecord(ctx, 2, target);
    ViewRowLayout layout = qmviewlayout(ctx, W(ctx, first, QSP_SELECT), counter || third);
    W(ctx, ref, TRF_TEMP_COLUMNS) = layout.columns;
    W(ctx, ref, TRF_TEMP_ROW) = layout.row_length;
    W(ctx, ref, TRF_TEMP_DATA) = layout.data_length;
  }
  Chain(ctx, ref, outer, query);
  return 0;
}

// The column node overwritten by the view's defining expression (its
// operands shared with the view's select item, analysed once). A column
// stays bound as its definition is, read at the level the column was; a
// fresh node keeps the column as it was, and the definition put in its
// place links to it.
void MapColumn(SqlCompileCtx* ctx, int32_t column, int32_t defining) {
  int32_t kept = qqwsal(ctx, kExprNodeWords * 4);
  int32_t old[kExprNodeWords];
  for (int32_t i = 0; i < kExprNodeWords; ++i) old[i] = W(ctx, column, i);
  for (int32_t i = 0; i < kExprNodeWords; ++i) W(ctx, kept, i) = old[i];
  for (int32_t i = 0; i < kExprNodeWords; ++i) W(ctx, column, i) = W(ctx, defining, i);
  W(ctx, column, EXN_LINE) = old[EXN_LINE];
  W(ctx, column, EXN_POSITION) = old[EXN_POSITION];
  W(ctx, column, EXN_ANALYSED) = 1;
  W(ctx, column, EXN_MAPPED_FROM) = kept;
  // Each use of a literal's column needs the literal's storage again.
  if (W(ctx, column, EXN_KIND) == kExprLiteral)
    ctx->typing.constant_bytes += qmlitbytes(ctx, column);
  // Each column a routine call stands for calls through an element of its
  // own (sharing one, a column read in WHERE and in the select list took
  // the other's value).
  qmcallown(ctx, column);
  if (W(ctx, column, EXN_KIND) != kExprColumnRef) return;
  if (W(ctx, column, EXN_UNSET_A) == -1 && W(ctx, column, EXN_UNSET_B) == -1) {
    W(ctx, column, EXN_UNSET_A) = old[EXN_UNSET_A];
    W(ctx, column, EXN_UNSET_B) = old[EXN_UNSET_B];
  }
  W(ctx, column, EXN_DERIVATION) = old[EXN_DERIVATION];
  W(ctx, column, EXN_COLUMNS) = qqlcons(ctx, 0, column);
  int32_t ref = W(ctx, column, EXN_TABLE_REF);
  if (ref > 0) W(ctx, ref, TRF_COLUMNS) = qqlcons(ctx, W(ctx, ref, TRF_COLUMNS), column);
}

}  // namespace

SqlOptimizerServices SqlInstallOptimizerServices(const SqlOptimizerServices* services) {
  SqlOptimizerServices old = g_optimizer;
  g_optimizer = services != nullptr ? *services : SqlOptimizerServices{};
  return old;
}

int32_t qmandcomb(SqlCompileCtx* ctx, const int32_t* position, int32_t a, int32_t b, int32_t kind) {
  if (a == 0) return b;
  if (b == 0) return a;
  return qqcbix(ctx, kind, position, a, b, 0, 0);
}

int32_t qmquerystmt(SqlCompileCtx* ctx, int32_t query) {
  return QueryStatement(ctx, query);
}

void qmsetblocks(SqlCompileCtx* ctx, int32_t query, std::vector<int32_t>* out) {
  OperandBlocks(ctx, query, out, 0);
}

bool qmsettypes(SqlCompileCtx* ctx, int32_t query, std::vector<int32_t>* types,
                std::vector<int32_t>* nullables) {
  std::vector<std::vector<int32_t>> items;
  types->clear();
  nullables->clear();
  if (query > 0 && W(ctx, query, STN_KIND) == 27 &&
      SetColumnTypes(ctx, query, &items, types, nullables))
    return true;
  types->clear();
  nullables->clear();
  return false;
}

void ViewOptimize(SqlCompileCtx* ctx, int32_t statement) {
  if (g_optimizer.qodrive == nullptr) qcinterr(ctx, "QOP: qodrive", ERR_INVALID_SYSTEM_IDENTIFIER);
  g_optimizer.qodrive(ctx, statement);
}

bool ViewMustMaterialize(const ViewMergeFacts& f) {
  if (!f.select_block || f.materialized_own || f.counter) return true;
  if (f.query_context) {
    if (f.first) return true;
    if ((f.second || f.third) && f.from_items > 1) return true;
    if (f.third && (f.outer_where || f.outer_grouping || f.outer_aggregate || f.outer_partial)) {
      return true;
    }
    if (f.outer_grouping && f.computed_column) return true;
  }
  return ((f.statement_kind == 22 || f.statement_kind == 24) && f.merge_state == 2) ||
         f.merge_state == kMergeInsteadTarget;
}

ViewRowLayout qmviewlayout(SqlCompileCtx* ctx, int32_t items, bool counter) {
  if (g_optimizer.qoarof == nullptr) qcinterr(ctx, "QOP: qoarof", ERR_INVALID_SYSTEM_IDENTIFIER);
  ViewRowLayout out;
  for (int32_t c = items; c != 0; c = WsWord(ctx, c, CELL_NEXT)) ++out.columns;
  int32_t key_length = 0;
  int32_t row_number = 0;
  g_optimizer.qoarof(ctx, items, 0, &key_length, &out.row_length, &row_number, 0, 0);
  out.data_length = out.row_length;
  if (counter) {
    ++out.columns;
    out.row_length += kViewCounterBytes;
    out.data_length += kViewCounterBytes;
  }
  return out;
}

bool qmisview(SqlCompileCtx* ctx, int32_t ref) {
  return ref > 0 && W(ctx, ref, TRF_VIEW) != 0;
}

int32_t qmviewtabs(SqlCompileCtx* ctx, int32_t ref) {
  if (!qmisview(ctx, ref)) return 0;
  int32_t query = W(ctx, W(ctx, ref, TRF_VIEW), STN_ROOT_TOP);
  return IsSelectBlock(ctx, query) ? W(ctx, query, QSP_FROM) : 0;
}

int32_t qmviewcol(SqlCompileCtx* ctx, int32_t ref, int32_t n) {
  if (!qmisview(ctx, ref) || n < 1) return 0;
  int32_t query = W(ctx, W(ctx, ref, TRF_VIEW), STN_ROOT_TOP);
  if (!IsSelectBlock(ctx, query)) return 0;
  return ViewMergeItemValue(ctx, qqlnth(ctx, W(ctx, query, QSP_SELECT), n));
}

int32_t qmviewmrg(SqlCompileCtx* ctx, int32_t item, int32_t ref, SemContext* cur, bool outer_join,
                  int32_t* counter) {
  QueryBlockState& q = ctx->query;
  int32_t root = qmcopyview(ctx, W(ctx, ref, TRF_TABLE_ID));
  if (root <= 0 || W(ctx, root, STN_KIND) != 0 || W(ctx, root, STN_ROOT_TOP) <= 0) {
    qcinterr(ctx, "QME: qmviewmrg", ERR_WALK_ROUTINE_NOT_DEFINED);
  }
  W(ctx, ref, TRF_VIEW) = root;
  TakeTypingMarks(ctx, root);
  int32_t query = W(ctx, root, STN_ROOT_TOP);
  TakeRoutineCalls(ctx, query);
  int32_t outer = cur->w[SEM_OWNER];
  bool select_block = IsSelectBlock(ctx, query);
  // An instead trigger's transition table read as its view holds the rows
  // of the change, which the view's WHERE did not choose: a row inserted or
  // updated to values outside it is among them all the same.
  if (select_block && W(ctx, ref, TRF_TRANSITION) != 0) W(ctx, query, QSP_WHERE) = 0;
  ViewMergeFacts f;
  f.select_block = select_block;
  f.materialized_own = W(ctx, root, ROOT_MATERIALIZED) != 0;
  f.counter = *counter != 0;
  // The tests of a reading query block hold in a subquery's block too: a
  // grouped or DISTINCT view merged there would change what it reads.
  f.query_context = qmflagtst(cur, kFlagQuery) != 0 || qmflagtst(cur, kFlagSubquery) != 0;
  if (select_block) {
    f.first = W(ctx, query, QSP_MARK_FIRST) != 0;
    f.second = W(ctx, query, QSP_MARK_SECOND) != 0;
    f.third = W(ctx, query, QSP_MARK_THIRD) != 0;
    for (int32_t c = W(ctx, query, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
      int32_t value = ViewMergeItemValue(ctx, W(ctx, c, CELL_VALUE));
      if (value <= 0 || W(ctx, value, EXN_KIND) != kExprColumnRef) f.computed_column = true;
    }
  }
  f.from_items = TablesOf(ctx, cur->w[SEM_FROM_LIST]);
  if (IsSelectBlock(ctx, outer)) {
    f.outer_where = W(ctx, outer, QSP_WHERE) != 0;
    f.outer_grouping = W(ctx, outer, QSP_GROUP_BY) != 0 || W(ctx, outer, QSP_HAVING) != 0 ||
                       W(ctx, outer, QSP_FURTHER) != 0;
    if (f.third) ReadingList(ctx, outer, ref, &f);
  }
  f.statement_kind = outer > 0 ? W(ctx, outer, STN_KIND) : 0;
  W(ctx, ref, TRF_MERGE_STATE) = MergeState(ctx, ref, outer);
  f.merge_state = W(ctx, ref, TRF_MERGE_STATE);
  // An instead trigger's transition table of a view that is not updatable,
  // or that computes a column, holds the view's rows as the change's
  // temporary table laid them out: read as that table (its query never
  // runs), not merged.
  const bool transition_rows =
      W(ctx, ref, TRF_TRANSITION) != 0 &&
      (SemChangedViewItem(ctx, root) == 0 || SemViewComputesColumn(ctx, ref));
  if (transition_rows) W(ctx, ref, TRF_MERGE_STATE) = kMergeTransitionRows;
  const bool materialize = ViewMustMaterialize(f) || outer_join || transition_rows;
  AdoptTables(ctx, root, materialize ? 0 : cur->w[SEM_LEVEL]);
  if (materialize) return Materialize(ctx, ref, root, outer, *cur, f.counter);
  *counter = f.third ? 1 : 0;
  int32_t where = W(ctx, query, QSP_WHERE);
  const int32_t* at = &W(ctx, query, STN_LINE);
  // A view being defined takes the check conditions of the views it
  // merges: a view's own, or all of its WHERE when only the view being
  // defined says WITH CHECK OPTION.
  if (qmflagtst(cur, kFlagCollect) != 0 && qmflagtst(cur, kFlagSubquery) == 0 &&
      IsSelectBlock(ctx, outer)) {
    bool cascade = W(ctx, outer, QSP_CHECK_MARK) != 0 && W(ctx, query, QSP_CHECK_MARK) == 0;
    int32_t inner = cascade ? where : W(ctx, query, QSP_CHECK);
    W(ctx, outer, QSP_CHECK) = qmandcomb(ctx, at, W(ctx, outer, QSP_CHECK), inner, kExprAnd);
  }
  if (qmflagtst(cur, kFlagSubquery) != 0 || qmflagtst(cur, kFlagQuery) != 0) {
    if (IsSelectBlock(ctx, outer)) {
      W(ctx, outer, QSP_WHERE) = qmandcomb(ctx, at, W(ctx, outer, QSP_WHERE), where, kExprAnd);
      // The view's outer joins stand in the block's FROM list now.
      if (W(ctx, query, QSP_OUTER_JOIN) == 1) W(ctx, outer, QSP_OUTER_JOIN) = 1;
      // A DISTINCT view passes its DISTINCT on.
      if (W(ctx, query, QSP_QUANTIFIER) == 1) {
        W(ctx, outer, QSP_QUANTIFIER) = 1;
        if (cur->w[SEM_DISTINCT] == 0) cur->w[SEM_DISTINCT] = 1;
      }
      if (W(ctx, query, QSP_GROUP_BY) != 0 || W(ctx, query, QSP_HAVING) != 0) {
        cur->w[SEM_GROUPED] = 1;
      }
    }
  } else if (qmflagtst(cur, kFlagDelete) != 0 && f.statement_kind == 22) {
    W(ctx, outer, 5) = qmandcomb(ctx, at, W(ctx, outer, 5), where, kExprAnd);
  } else if (qmflagtst(cur, kFlagUpdate) != 0 && f.statement_kind == 24) {
    W(ctx, outer, 6) = qmandcomb(ctx, at, W(ctx, outer, 6), where, kExprAnd);
  }
  q.view_columns += W(ctx, ref, TRF_ATTRS + kTableAttrColumnCount);
  W(ctx, ref, TRF_MERGED) = 1;
  (void)item;
  return 1;
}

void qmviewfrom(SqlCompileCtx* ctx, int32_t query) {
  const SemContext& cur = ctx->query.context;
  if (qmflagtst(&cur, kFlagQuery) == 0 && qmflagtst(&cur, kFlagSubquery) == 0) return;
  bool mapped = false;
  for (int32_t c = W(ctx, query, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t item = W(ctx, c, CELL_VALUE);
    if (item <= 0 || W(ctx, item, FRM_FORM) != 0) continue;
    int32_t ref = W(ctx, item, FRM_BOUND);
    if (ref <= 0 || W(ctx, ref, TRF_MERGED) != 1 || !qmisview(ctx, ref)) continue;
    int32_t view = W(ctx, W(ctx, ref, TRF_VIEW), STN_ROOT_TOP);
    if (W(ctx, query, QSP_GROUP_BY) == 0) W(ctx, query, QSP_GROUP_BY) = W(ctx, view, QSP_GROUP_BY);
    if (W(ctx, query, QSP_HAVING) == 0) W(ctx, query, QSP_HAVING) = W(ctx, view, QSP_HAVING);
    // Every column bound to the view becomes its definition.
    for (int32_t k = W(ctx, ref, TRF_COLUMNS); k != 0; k = W(ctx, k, CELL_NEXT)) {
      int32_t column = W(ctx, k, CELL_VALUE);
      if (column <= 0 || W(ctx, column, EXN_KIND) != kExprColumnRef ||
          W(ctx, column, EXN_TABLE_REF) != ref) {
        continue;
      }
      int32_t defining = qmviewcol(ctx, ref, W(ctx, column, EXN_COLUMN_ID));
      if (defining <= 0) qcinterr(ctx, "QME: qmviewfrom", ERR_WALK_ROUTINE_NOT_DEFINED);
      MapColumn(ctx, column, defining);
      mapped = true;
    }
    // The view's columns are its definitions now: none stays bound to it.
    int32_t kept = 0;
    for (int32_t k = W(ctx, ref, TRF_COLUMNS); k != 0; k = W(ctx, k, CELL_NEXT)) {
      int32_t column = W(ctx, k, CELL_VALUE);
      if (column > 0 && W(ctx, column, EXN_KIND) == kExprColumnRef &&
          W(ctx, column, EXN_TABLE_REF) == ref) {
        kept = qqlcons(ctx, kept, column);
      }
    }
    W(ctx, ref, TRF_COLUMNS) = kept;
    // The view's FROM items take its place, in order.
    int32_t items = W(ctx, view, QSP_FROM);
    if (items == 0) continue;
    int32_t next = W(ctx, c, CELL_NEXT);
    W(ctx, c, CELL_VALUE) = W(ctx, items, CELL_VALUE);
    int32_t last = c;
    for (int32_t v = W(ctx, items, CELL_NEXT); v != 0; v = W(ctx, v, CELL_NEXT)) {
      int32_t cell = qqlcons(ctx, next, W(ctx, v, CELL_VALUE));
      W(ctx, last, CELL_NEXT) = cell;
      last = cell;
    }
    c = last;
  }
  // A view column that is an expression is a computed select item of the
  // block it now stands in.
  if (!mapped || qmflagtst(&cur, kFlagSubquery) != 0) return;
  for (int32_t c = W(ctx, query, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t value = ViewMergeItemValue(ctx, W(ctx, c, CELL_VALUE));
    if (value > 0 && W(ctx, value, EXN_KIND) != kExprColumnRef) {
      ctx->query.flags[kBlockComputedItem] = 1;
    }
  }
}

void qmitemtotype(SqlCompileCtx* ctx, int32_t item, int32_t type) {
  const int32_t wrapper = item > 0 ? W(ctx, item, SLI_VALUE) : 0;
  const int32_t value = ViewMergeItemValue(ctx, item);
  if (type <= 0 || wrapper <= 0 || value <= 0) return;
  const int32_t own = W(ctx, value, EXN_TYPE);
  const bool untyped = W(ctx, value, EXN_KIND) == kExprNull;
  if (!untyped && (own <= 0 || W(ctx, value, EXN_KIND) == kExprHostParameter)) return;
  if (!untyped && W(ctx, own, TD_CODE) == W(ctx, type, TD_CODE) &&
      W(ctx, own, TD_LENGTH) == W(ctx, type, TD_LENGTH) &&
      W(ctx, own, TD_SCALE) == W(ctx, type, TD_SCALE))
    return;
  const int32_t cast = qmcastto(ctx, value, type);
  W(ctx, cast, EXN_ANALYSED) = 1;
  W(ctx, wrapper, EXN_OPERAND1) = cast;
  W(ctx, wrapper, EXN_TYPE) = type;
  W(ctx, wrapper, EXN_TYPE_CLASS) = W(ctx, cast, EXN_TYPE_CLASS);
}
