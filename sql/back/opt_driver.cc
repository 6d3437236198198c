// The optimizer's driver and its two walks (opt_driver.h). The walks recurse
// over the tree; their depth is bounded like the traversal stack's (2047,
// -11107), and every query level has its block record (46 levels).
#include "sql/back/opt_driver.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/opt_access_paths.h"
#include "sql/back/opt_block_plan.h"
#include "sql/back/opt_estimates.h"
#include "sql/back/opt_restrictions.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/opt_work_area.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_arena.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace {

constexpr int32_t kMaxDepth = kTravSlots - 1;

using walk_words::W;

// The attribute pass: quantified comparisons become subquery predicates.
class AttributeWalk {
 public:
  explicit AttributeWalk(SqlCompileCtx* ctx) : ctx_(ctx) {}
  void Statement(int32_t node);

 private:
  void Expression(int32_t node);
  void Enter() {
    if (++depth_ > kMaxDepth) TravFull(ctx_);
  }
  // The table references of the outer joins' inner sides met so far.
  void NullRowTables(int32_t from);
  SqlCompileCtx* ctx_;
  int32_t depth_ = 0;
  int32_t level_ = 0;
  std::vector<int32_t> null_rows_;
};

void AttributeWalk::NullRowTables(int32_t from) {
  std::vector<std::pair<int32_t, bool>> items;  // (FROM item, on an inner side)
  for (int32_t c = from; c != 0; c = W(ctx_, c, CELL_NEXT))
    items.emplace_back(W(ctx_, c, CELL_VALUE), false);
  while (!items.empty() && null_rows_.size() < 4096) {
    const auto [item, inner] = items.back();
    items.pop_back();
    if (item <= 0) continue;
    if (W(ctx_, item, FRM_FORM) == 0) {
      if (inner) null_rows_.push_back(W(ctx_, item, FRM_BOUND));
      continue;
    }
    const int32_t left = W(ctx_, item, FRM_CORRELATION), right = W(ctx_, item, FRM_RIGHT);
    const bool outer = W(ctx_, item, FRM_NAME) != 0;
    const int32_t preserved = W(ctx_, item, 2) == right ? right : left;
    items.emplace_back(left, inner || (outer && left != preserved));
    items.emplace_back(right, inner || (outer && right != preserved));
  }
}

void AttributeWalk::Statement(int32_t node) {
  if (node <= 0) return;
  Enter();
  int32_t kind = W(ctx_, node, STN_KIND);
  if (kind < 0 || kind > 28) qcinterr(ctx_, "QOP: qoaatr", ERR_BUILDER_DEFINITION);
  auto exprs = [&](int32_t list) {
    for (int32_t c = list; c != 0; c = W(ctx_, c, CELL_NEXT)) Expression(W(ctx_, c, CELL_VALUE));
  };
  switch (kind) {
    case 0:
    case 21:
      Statement(W(ctx_, node, STN_FIRST_ARG));
      break;
    case 22:
    case 23:
      Expression(W(ctx_, node, DLT_WHERE));
      break;
    case 24:
    case 25:
      Expression(W(ctx_, node, UPD_WHERE));
      for (int32_t c = W(ctx_, node, UPD_SET); c != 0; c = W(ctx_, c, CELL_NEXT)) {
        Expression(W(ctx_, W(ctx_, c, CELL_VALUE), ASG_VALUE));
      }
      Expression(W(ctx_, node, UPD_VIEW));
      break;
    case 26:
      exprs(W(ctx_, node, INS_SOURCE));
      Expression(W(ctx_, node, INS_VIEW));
      break;
    case 27:
      Statement(W(ctx_, node, SOP_FIRST));
      Statement(W(ctx_, node, SOP_SECOND));
      break;
    case 28: {
      NullRowTables(W(ctx_, node, QSP_FROM));
      for (int32_t c = W(ctx_, node, QSP_SELECT); c != 0; c = W(ctx_, c, CELL_NEXT)) {
        Expression(W(ctx_, W(ctx_, c, CELL_VALUE), SLI_VALUE));
      }
      Expression(W(ctx_, node, QSP_WHERE));
      exprs(W(ctx_, node, QSP_GROUP_BY));
      Expression(W(ctx_, node, QSP_HAVING));
      std::vector<int32_t> joins;
      for (int32_t c = W(ctx_, node, QSP_FROM); c != 0; c = W(ctx_, c, CELL_NEXT)) {
        joins.push_back(W(ctx_, c, CELL_VALUE));
      }
      while (!joins.empty()) {
        int32_t item = joins.back();
        joins.pop_back();
        if (item <= 0 || W(ctx_, item, FRM_FORM) != 1) continue;
        Expression(W(ctx_, item, FRM_ON));
        joins.push_back(W(ctx_, item, FRM_CORRELATION));
        joins.push_back(W(ctx_, item, FRM_RIGHT));
      }
      break;
    }
    default:
      break;
  }
  --depth_;
}

void AttributeWalk::Expression(int32_t node) {
  if (node <= 0) return;
  Enter();
  int32_t kind = W(ctx_, node, EXN_KIND);
  if (kind < 0 || kind > kExprConversion) qcinterr(ctx_, "QOP: qoaatr", ERR_INTERNAL_ERROR_QOAATR);
  TreeChild child[kMaxExprChildren];
  int32_t n = TreeExprChildren(kind, child);
  for (int32_t i = 0; i < n; ++i) {
    int32_t value = W(ctx_, node, child[i].word);
    if (value <= 0) continue;
    if (child[i].kind == kRefExpression) {
      Expression(value);
    } else if (child[i].kind == kRefExpressionList) {
      for (int32_t c = value; c != 0; c = W(ctx_, c, CELL_NEXT)) Expression(W(ctx_, c, CELL_VALUE));
    } else if (child[i].kind == kRefStatement) {
      ++level_;
      Statement(value);
      --level_;
    }
  }
  if (kind == kExprCount && W(ctx_, node, EXN_SF_LEVEL) == 0) W(ctx_, node, EXN_SF_LEVEL) = level_;
  if (kind >= kExprEq && kind <= kExprGe) {
    int32_t right = W(ctx_, node, EXN_OPERAND2);
    int32_t rk = right > 0 ? W(ctx_, right, EXN_KIND) : -1;
    if (rk == kExprSubquery) Opt(ctx_).subquery_comparison = 1;
    // A quantified subquery, or one under the analysis's national wrap.
    const int32_t inner = rk == kExprCast ? W(ctx_, right, EXN_OPERAND1) : 0;
    const int32_t ik = inner > 0 ? W(ctx_, inner, EXN_KIND) : -1;
    if (rk == kExprAll || rk == kExprAny || ik == kExprAll || ik == kExprAny)
      OptRewriteQuantified(ctx_, node, null_rows_);
  }
  --depth_;
}

// The main walk.
class MainWalk {
 public:
  MainWalk(SqlCompileCtx* ctx, OptWorkArea& wa) : ctx_(ctx), wa_(wa) {}
  void Statement(int32_t node);

 private:
  void Query(int32_t node);
  void SetOperation(int32_t node);
  void DataChange(int32_t node, int32_t kind);
  void Expression(int32_t node, bool analyse);
  void Condition(int32_t node, int32_t clause);
  void Conjuncts(int32_t node);
  void Values(int32_t list);
  void StartBlock(int32_t query);
  void EndBlock();
  void Enter() {
    if (++depth_ > kMaxDepth) TravFull(ctx_);
  }
  SqlCompileCtx* ctx_;
  OptWorkArea& wa_;
  int32_t depth_ = 0;
  int32_t set_parent_ = 0;  // the set operation whose operand is walked
};

void MainWalk::StartBlock(int32_t query) {
  if (wa_.level >= kOptMaxLevels) qclimerr(ctx_, ERR_OPTIMIZER_FRAMES_FULL, "");
  if (wa_.conjunct_counter + 1 >= kOptMaxConjuncts)
    qclimerr(ctx_, ERR_STATEMENT_TOO_COMPLEX_MORE, "");
  ++wa_.conjunct_counter;
  OptBlockRec& b = wa_.block[wa_.level];
  Init(b.tables);
  b.first_conjunct = wa_.conjunct_counter;
  b.open_conjunct = 0;
  b.open_entry = 0;
  b.clause = 3;
  b.query = query;
  b.grouping_refs = 0;
  b.outer_refs = 0;
  b.subquery_cost = 0.0f;
  b.deepest_level = wa_.mode == kOptModeInsert ? 0 : -1;
  b.set_operand = 0;
}

void MainWalk::EndBlock() {
  OptBlockRec& b = wa_.block[wa_.level];
  for (int32_t c = b.first_conjunct; c < wa_.conjunct_counter; ++c) {
    if (wa_.conjunct[c].graph >= 0) qodggp(ctx_, &wa_.pool, wa_.conjunct[c].graph);
    wa_.conjunct[c].graph = -1;
  }
  wa_.conjunct_counter = b.first_conjunct - 1;
}

void MainWalk::Statement(int32_t node) {
  if (node <= 0) return;
  Enter();
  int32_t kind = W(ctx_, node, STN_KIND);
  if (kind < 0 || kind > 28) qcinterr(ctx_, "QOP: qotrav", ERR_BUILDER_DEFINITION);
  switch (kind) {
    case 0:
      Statement(W(ctx_, node, STN_ROOT_TOP));
      W(ctx_, node, ROOT_TEMPORARY) = wa_.temporary_tables;
      W(ctx_, node, ROOT_SUBQUERY_COMPARISON) = wa_.subquery_comparison;
      if (wa_.early_stop != 0) {
        W(ctx_, node, ROOT_EARLY_STOP) = 1;
        W(ctx_, node, ROOT_STOP_LEVEL) = std::max(W(ctx_, node, ROOT_STOP_LEVEL), 2);
      }
      break;
    case 21:
      wa_.query_statement = node;
      wa_.query_expression = W(ctx_, node, QST_QUERY);
      wa_.order_by = W(ctx_, node, QST_ORDER_BY) != 0 ? 1 : 0;
      wa_.set_key_list = OptSetKeyList(ctx_, node);
      wa_.set_key = wa_.set_key_list != 0 ? 1 : 0;
      if (wa_.set_key != 0) OptSetKeyOrdering(ctx_, wa_, node);
      Statement(W(ctx_, node, QST_QUERY));
      if (wa_.level == 0 && wa_.frames.depth > 0) {
        OptFrame f;
        qospop(ctx_, &wa_.frames, &f);
      }
      OptMaterializedResult(ctx_, wa_, node);
      break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      // A positioned change (23, 25) is planned as the searched one of its
      // target without conditions: its row comes from the cursor.
      DataChange(node, kind == 23 ? 22 : kind == 25 ? 24 : kind);
      break;
    case 27:
      SetOperation(node);
      break;
    case 28:
      Query(node);
      break;
    default:
      break;
  }
  --depth_;
}

void MainWalk::DataChange(int32_t node, int32_t kind) {
  wa_.mode = kind;
  wa_.query_statement = node;
  StartBlock(node);
  // The target is the block's one FROM item.
  int32_t target = W(ctx_, node, kind == 26 ? INS_TARGET : DLT_TARGET);
  OptChangedViewTable(ctx_, wa_, node);
  OptNumberTables(ctx_, wa_, target > 0 ? qqlcons(ctx_, 0, target) : 0, true);
  if (kind == 22) Condition(W(ctx_, node, DLT_WHERE), 0);
  if (kind == 24) {
    Condition(W(ctx_, node, UPD_WHERE), 0);
    wa_.block[wa_.level].clause = 2;
    for (int32_t c = W(ctx_, node, UPD_SET); c != 0; c = W(ctx_, c, CELL_NEXT)) {
      Expression(W(ctx_, W(ctx_, c, CELL_VALUE), ASG_VALUE), false);
    }
    wa_.block[wa_.level].clause = 3;
  }
  if (kind == 26) {
    const int32_t subquery = OptInsertSubquery(ctx_, node);
    if (subquery > 0) {
      Expression(subquery, true);
    } else {
      Values(W(ctx_, node, INS_SOURCE));
    }
  }
  // The extra condition (a view's check) is tested over the row as it
  // will be stored: a value of the block like the SET list's; its
  // subqueries are planned here.
  const int32_t extra = kind == 26   ? W(ctx_, node, INS_VIEW)
                        : kind == 24 ? W(ctx_, node, UPD_VIEW)
                                     : 0;
  if (extra > 0) {
    wa_.block[wa_.level].clause = 2;
    Expression(extra, false);
    wa_.block[wa_.level].clause = 3;
  }
  OptSingleTableDriver(ctx_, wa_, node, kind);
  EndBlock();
}

void MainWalk::Values(int32_t list) {
  wa_.block[wa_.level].clause = 2;
  for (int32_t c = list; c != 0; c = W(ctx_, c, CELL_NEXT)) {
    int32_t v = W(ctx_, c, CELL_VALUE);
    if (v > 0) Expression(v, false);
  }
  wa_.block[wa_.level].clause = 3;
}

void MainWalk::SetOperation(int32_t node) {
  // The enclosing set operation comes down the walk (word 5 of a set
  // operation is the front end's outermost mark).
  const int32_t parent = set_parent_;
  if (parent > 0) {
    if (W(ctx_, node, SOP_ALL) == 1 && W(ctx_, parent, SOP_ALL) != 1) {
      W(ctx_, node, SOP_ALL) = 0;
    } else if (W(ctx_, node, SOP_ALL) != 1 && W(ctx_, parent, SOP_ALL) == 1 && wa_.level == 0 &&
               wa_.set_key != 0) {
      // Its rows lose their duplicates in a table of their own before
      // they join the parent's (the set-key rewrite).
      wa_.set_operation = node;
      wa_.set_operand = parent;
      wa_.stage2 = 0;
    }
  }
  set_parent_ = node;
  Statement(W(ctx_, node, SOP_FIRST));
  set_parent_ = node;
  Statement(W(ctx_, node, SOP_SECOND));
  set_parent_ = parent;
  // The parent's other operands fill the first table again.
  if (wa_.set_operation == node) wa_.current_target = wa_.first_target;
  // One frame for the operation: the operands' costs and rows together.
  OptFrame second, first;
  qospop(ctx_, &wa_.frames, &second);
  qospop(ctx_, &wa_.frames, &first);
  OptFrame r = NewFrame(kFrameBlock);
  SetFrameCost(&r, static_cast<float>(static_cast<double>(FrameCost(first)) + FrameCost(second)));
  SetFrameFloat(&r, FRM_BLK_ROWS,
                static_cast<float>(static_cast<double>(FrameFloat(first, FRM_BLK_ROWS)) +
                                   FrameFloat(second, FRM_BLK_ROWS)));
  r.w[FRM_BLK_VALID] = first.w[FRM_BLK_VALID] != 0 && second.w[FRM_BLK_VALID] != 0 ? 1 : 0;
  r.w[FRM_BLK_LEVEL] = std::max(first.w[FRM_BLK_LEVEL], second.w[FRM_BLK_LEVEL]);
  qospush(ctx_, &wa_.frames, r);
}

void MainWalk::Query(int32_t node) {
  const int32_t parent = set_parent_;
  set_parent_ = 0;  // a subquery's set operations are its own
  // A DISTINCT operand of the statement's UNION: the union's table keeps
  // one of equal rows of all its operands, so the operand's own DISTINCT
  // adds nothing (a UNION ALL under a UNION was made a UNION above).
  if (parent > 0 && wa_.level == 0 && W(ctx_, parent, SOP_ALL) != 1 &&
      W(ctx_, node, QSP_QUANTIFIER) == 1) {
    W(ctx_, node, QSP_QUANTIFIER) = 2;
    W(ctx_, node, QSP_DISTINCT) = 0;
  }
  StartBlock(node);
  OptBlockRec& b = wa_.block[wa_.level];
  b.set_operand = parent > 0 ? 1 : 0;
  std::vector<int32_t> on;
  OptMaterializedView(ctx_, wa_, node);
  OptNumberTables(ctx_, wa_, W(ctx_, node, QSP_FROM), false);
  // Before the conditions are analysed: the running conditions it adds to
  // the WHERE are restrictions of their table like any other.
  OptMinMaxRewrite(ctx_, wa_, node);
  // ON conditions of the joins that remain (outer joins).
  std::vector<int32_t> items;
  for (int32_t c = W(ctx_, node, QSP_FROM); c != 0; c = W(ctx_, c, CELL_NEXT)) {
    items.push_back(W(ctx_, c, CELL_VALUE));
  }
  while (!items.empty()) {
    int32_t item = items.back();
    items.pop_back();
    if (item <= 0 || W(ctx_, item, FRM_FORM) != 1) continue;
    if (W(ctx_, item, FRM_ON) > 0) Condition(W(ctx_, item, FRM_ON), 0);
    items.push_back(W(ctx_, item, FRM_CORRELATION));
    items.push_back(W(ctx_, item, FRM_RIGHT));
  }
  Condition(W(ctx_, node, QSP_WHERE), 0);
  b.clause = 2;
  for (int32_t c = W(ctx_, node, QSP_SELECT); c != 0; c = W(ctx_, c, CELL_NEXT)) {
    Expression(W(ctx_, W(ctx_, c, CELL_VALUE), SLI_VALUE), false);
  }
  for (int32_t c = W(ctx_, node, QSP_GROUP_BY); c != 0; c = W(ctx_, c, CELL_NEXT)) {
    Expression(W(ctx_, c, CELL_VALUE), false);
  }
  b.clause = 3;
  Condition(W(ctx_, node, QSP_HAVING), 1);
  qofixn(ctx_, wa_);
  EndBlock();
  set_parent_ = parent;
}

void MainWalk::Condition(int32_t node, int32_t clause) {
  if (node <= 0) return;
  wa_.block[wa_.level].clause = clause;
  Conjuncts(node);
  wa_.block[wa_.level].clause = 3;
}

void MainWalk::Conjuncts(int32_t node) {
  if (W(ctx_, node, EXN_KIND) == kExprAnd) {
    Enter();
    Conjuncts(W(ctx_, node, EXN_OPERAND1));
    Conjuncts(W(ctx_, node, EXN_OPERAND2));
    --depth_;
    return;
  }
  OptBeginConjunct(ctx_, wa_, node);
  Expression(node, true);
  qoccbe(ctx_, wa_, node);
}

void MainWalk::Expression(int32_t node, bool analyse) {
  if (node <= 0) {
    if (analyse) OptPushLeaf(ctx_, wa_, 0);
    return;
  }
  Enter();
  const int32_t kind = W(ctx_, node, EXN_KIND);
  if (kind < 0 || kind > kExprConversion) qcinterr(ctx_, "QOP: qotrav", ERR_INTERNAL_ERROR_QOAATR);
  if (kind == kExprSubquery) {
    if (wa_.level + 1 >= kOptMaxLevels) qclimerr(ctx_, ERR_OPTIMIZER_FRAMES_FULL, "");
    ++wa_.level;
    Statement(W(ctx_, node, EXN_OPERAND1));
    --wa_.level;
    if (!analyse) {
      OptFrame f;
      qospop(ctx_, &wa_.frames, &f);
    }
    --depth_;
    return;
  }
  OptBlockRec& b = wa_.block[wa_.level];
  if (kind >= kExprCount && kind <= kExprMin && b.open_conjunct != 0 && b.clause == 1) {
    wa_.conjunct[b.open_entry].aggregate = 1;
  }
  TreeChild child[kMaxExprChildren];
  int32_t n = TreeExprChildren(kind, child);
  int32_t pushed = 0;
  const OptCaseTables case_tables =
      analyse && kind == kExprCase ? OptCaseBegin(wa_) : OptCaseTables{};
  for (int32_t i = 0; i < n; ++i) {
    int32_t value = W(ctx_, node, child[i].word);
    if (value <= 0) continue;
    if (child[i].kind == kRefExpression) {
      Expression(value, analyse);
      ++pushed;
    } else if (child[i].kind == kRefExpressionList) {
      for (int32_t c = value; c != 0; c = W(ctx_, c, CELL_NEXT)) {
        Expression(W(ctx_, c, CELL_VALUE), analyse);
        ++pushed;
      }
    }
  }
  if (analyse) {
    if (pushed == 0) {
      OptPushLeaf(ctx_, wa_, node);
    } else {
      qorsem(ctx_, wa_, node, pushed);
    }
    OptCaseEnd(wa_, case_tables);
  }
  --depth_;
}

void ResetWorkArea(OptWorkArea& wa) {
  wa.mode = kOptModeQuery;
  wa.keep_order = 0;
  wa.no_unique = 0;
  wa.set_key = 0;
  wa.query_expression = 0;
  wa.set_operand = 0;
  wa.set_operation = 0;
  wa.first_target = 0;
  wa.set_row_length = 0;
  wa.set_key_list = 0;
  wa.temporary_tables = 0;
  wa.level = 0;
  wa.query_statement = 0;
  wa.order_by = 0;
  wa.early_stop = 0;
  wa.stage1 = 0;
  wa.stage2 = 1;
  wa.current_target = 0;
  wa.conjunct_counter = -1;
  wa.path_count = 0;
  wa.frames.depth = 0;
  OptPoolReset(&wa.pool);
  wa.single_mode = 0;
  wa.order_direction = 0;
  wa.table_count = 0;
  wa.orders_evaluated = 0;
  wa.longest_failures = 0;
  wa.last_join_rows = 0.0f;
  wa.last_block_rows = 0.0f;
  wa.last_block_valid = 0;
  for (OptBlockRec& b : wa.block) b.open_conjunct = 0;
}

}  // namespace

int32_t OptWorkAreaBytes() {
  return static_cast<int32_t>(sizeof(OptWorkArea));
}

int32_t OptInsertSubquery(SqlCompileCtx* ctx, int32_t insert) {
  const int32_t source = W(ctx, insert, INS_SOURCE);
  const int32_t first = source > 0 ? W(ctx, source, CELL_VALUE) : 0;
  return first > 0 && W(ctx, first, EXN_KIND) == kExprSubquery && ctx->statement_kind == 4 ? first
                                                                                           : 0;
}

void OptTableFiguresInto(SqlCompileCtx* ctx, int32_t ref) {
  const int32_t* f = &W(ctx, ref, TRF_FIGURES);
  const bool known = W(ctx, ref, TRF_FIGURES_SET) == 1;
  W(ctx, ref, TRF_IDENT) = W(ctx, ref, TRF_TABLE_ID);
  W(ctx, ref, TRF_ROWS) = known && f[7] >= 0 ? f[7] : -1;
  // A temporary table (a materialized view's) keeps the layout it was made
  // with: it has no catalog attributes.
  if (W(ctx, ref, TRF_TEMP_KIND) != 4) {
    W(ctx, ref, TRF_KEY_LENGTH) = W(ctx, ref, TRF_ATTRS + 2);
    W(ctx, ref, TRF_ROW_BYTES) =
        W(ctx, ref, TRF_MERGED) == 2 ? W(ctx, ref, TRF_TEMP_ROW) : W(ctx, ref, TRF_ATTRS + 3);
    W(ctx, ref, TRF_COLUMN_COUNT) = W(ctx, ref, TRF_ATTRS + kTableAttrColumnCount);
  }
  W(ctx, ref, TRF_DATA_PAGE) = known && f[1] > 0 ? f[1] : 2048;
  W(ctx, ref, TRF_INDEX_PAGE) = known && f[0] > 0 ? f[0] : 2048;
  W(ctx, ref, TRF_LEVELS) = known && f[2] >= 0 ? f[2] : -1;
  W(ctx, ref, TRF_PATH) = -1;
  W(ctx, ref, TRF_NEEDED_KNOWN) = 1;
  W(ctx, ref, TRF_MIN_MAX_MARK) = W(ctx, ref, TRF_MINMAX);
  W(ctx, ref, TRF_MIN_MAX_LIST) = W(ctx, ref, TRF_MINMAX_LIST);
}

void OptNumberTables(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t from_list, bool alone) {
  OptBlockRec& b = wa.block[wa.level];
  Init(b.tables);
  std::vector<int32_t> numbered;
  struct Pending {
    int32_t item;
    int32_t group_start;
  };
  std::vector<Pending> stack;
  std::vector<int32_t> cells;
  for (int32_t c = from_list; c != 0; c = W(ctx, c, CELL_NEXT)) cells.push_back(c);
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    stack.push_back({W(ctx, *it, CELL_VALUE), 1});
  }
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (p.item <= 0) continue;
    if (W(ctx, p.item, FRM_FORM) == 1) {
      int32_t on = W(ctx, p.item, FRM_ON);
      // Each ON conjunct carries its join node as its join marker.
      std::vector<int32_t> parts{on};
      while (!parts.empty()) {
        int32_t e = parts.back();
        parts.pop_back();
        if (e <= 0) continue;
        if (W(ctx, e, EXN_KIND) == kExprAnd) {
          parts.push_back(W(ctx, e, EXN_OPERAND1));
          parts.push_back(W(ctx, e, EXN_OPERAND2));
        } else {
          W(ctx, e, EXN_JOIN_MARK) = p.item;
        }
      }
      stack.push_back({W(ctx, p.item, FRM_RIGHT), 0});
      stack.push_back({W(ctx, p.item, FRM_CORRELATION), p.group_start});
      continue;
    }
    int32_t ref = W(ctx, p.item, FRM_BOUND);
    if (ref <= 0) continue;
    if (wa.table_count >= kOptMaxTables) qclimerr(ctx, ERR_TOO_MANY_TABLES, "");
    int32_t t = wa.table_count++;
    wa.table[t] = {ref, p.group_start};
    W(ctx, ref, TRF_NUMBER) = t;
    OptTableFiguresInto(ctx, ref);
    OptSetAdd(b.tables.bytes, t);
    numbered.push_back(t);
  }
  std::vector<int32_t> rows;
  for (int32_t t : numbered) rows.push_back(W(ctx, wa.table[t].ref, TRF_ROWS));
  if (alone) {
    for (int32_t& r : rows) r = r == -1 ? 50000 : r;
  } else {
    OptFillRowCounts(rows.data(), static_cast<int32_t>(rows.size()));
  }
  for (size_t i = 0; i < numbered.size(); ++i)
    W(ctx, wa.table[numbered[i]].ref, TRF_ROWS) = rows[i];
}

void qoaatr(SqlCompileCtx* ctx, int32_t root) {
  AttributeWalk walk(ctx);
  walk.Statement(root);
}

void qotrav(SqlCompileCtx* ctx, int32_t root) {
  MainWalk walk(ctx, Opt(ctx));
  walk.Statement(root);
}

namespace {

// An INSERT whose rows come from a set operation reads them from the table
// the operation fills: the operation is put under a query statement and
// planned as a view's query is (its rows kept in a table, those of a
// UNION ALL apart under a counter), and the block the plan put in the
// operation's place, which reads that table, becomes the INSERT's source.
// Every row is in the table before the first is inserted, so an operand
// that reads the INSERT's target never meets the rows it adds.
void PlanSetSource(SqlCompileCtx* ctx, int32_t insert) {
  const int32_t subquery = OptInsertSubquery(ctx, insert);
  const int32_t query = subquery > 0 ? W(ctx, subquery, EXN_OPERAND1) : 0;
  if (query <= 0 || W(ctx, query, STN_KIND) != 27) return;
  const int32_t statement = qmquerystmt(ctx, query);
  const int32_t phase = ctx->semantic_phase;
  ctx->semantic_phase = 1;
  qodrive(ctx, statement);
  ctx->semantic_phase = phase;
  const int32_t planned = W(ctx, statement, QST_QUERY);
  if (planned <= 0 || planned == query || W(ctx, planned, STN_KIND) != 28)
    qcinterr(ctx, "QOP: qodrive", ERR_BUILDER_LABEL_UNSET);
  W(ctx, subquery, EXN_OPERAND1) = planned;
}

}  // namespace

void qodrive(SqlCompileCtx* ctx, int32_t root) {
  // Only queries and data changes are planned: a definition (a view
  // defined over a view that must be materialized) keeps the tree it
  // stores as the analysis left it.
  const int32_t kind = ctx->statement_kind;
  if (!((kind >= 1 && kind <= 10) || kind == 57 || kind == 58)) return;
  // A change through a view is planned and built as the change of the
  // table the view reads; an INSERT's set operation is planned first, on
  // its own.
  const int32_t top = root > 0 ? W(ctx, root, STN_ROOT_TOP) : 0;
  const int32_t top_kind = top > 0 ? W(ctx, top, STN_KIND) : 0;
  if (W(ctx, root, STN_KIND) == 0 && top_kind >= 22 && top_kind <= 26) {
    if (!SemChangeThroughView(ctx, top)) qcinterr(ctx, "QOP: qodrive", ERR_BUILDER_LABEL_UNSET);
    if (top_kind == 26) PlanSetSource(ctx, top);
  }
  if (ctx->work_area == nullptr || ctx->work_area_bytes < OptWorkAreaBytes()) {
    ctx->work_area = ArenaAllocAligned(&ctx->arena, OptWorkAreaBytes());
    ctx->work_area_bytes = OptWorkAreaBytes();
  }
  OptWorkArea& wa = Opt(ctx);
  ResetWorkArea(wa);
  wa.paths = nullptr;
  wa.path_sets = nullptr;
  OptTakePathTables(ctx, wa);
  wa.subquery_comparison = 0;
  qoaatr(ctx, root);
  ResetWorkArea(wa);
  qotrav(ctx, root);
  OptFreePathTables(ctx, wa);
}

namespace {
void OptimizePhase(SqlCompileCtx* ctx, int32_t root) {
  qodrive(ctx, root);
}
}  // namespace

void SqlInstallOptimizer() {
  SqlPhaseServices phases = SqlPhases();
  phases.optimize = OptimizePhase;
  phases.optimize_work_bytes = OptWorkAreaBytes();
  SqlInstallPhaseServices(&phases);
  SqlOptimizerServices services;
  services.qodrive = qodrive;
  services.qoarof = qoarof;
  SqlInstallOptimizerServices(&services);
}
