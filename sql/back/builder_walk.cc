// The builder's walk loop and its statement routines (builder_walk.h): the
// statement root, the query statement, SELECT blocks, select lists
// and their items. A routine that needs to come back after its children
// pushes its own continuation first and the children's frames after it.
#include "sql/back/builder_walk.h"

#include <algorithm>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/builder_walk_internal.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/program_prologue.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_services.h"

namespace qbw {

int32_t EnsureLabel(SqlCompileCtx* ctx, int32_t* label) {
  if (*label == 0) *label = qblabnew(ctx);
  return *label;
}

int32_t BlockExitLabel(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  // A truth-value subquery without rows leaves for the label its EXISTS
  // gave; a found row falls through behind the block.
  // One of set functions ends its rows at the functions' end, whose HAVING
  // then decides.
  if (f.statement_class == kClassTruth && f.exit_label != 0 && State(ctx).aggregate == 0)
    return f.exit_label;
  return EnsureLabel(ctx, &f.end_label);
}

int32_t JumpBack(SqlCompileCtx* ctx, int32_t code_index) {
  return qbemit2(ctx, kOpJMP, qbreldisp(ctx, code_index));
}

void JumpBackOnExit(SqlCompileCtx* ctx, int32_t at, int32_t operand, int32_t target) {
  const int32_t label = qblabnew(ctx);
  qblabset(ctx, label, target);
  qbfixup(ctx, label, at, operand);
}

int32_t JumpTo(SqlCompileCtx* ctx, int32_t label) {
  int32_t at = qbemit2(ctx, kOpJMP, 0);
  qbfixup(ctx, label, at, 1);
  return at;
}

void OpenCondition(SqlCompileCtx* ctx, int32_t true_label, int32_t false_label) {
  QbeSaveCondition(ctx);
  QueryBlockFrame& f = Block(ctx);
  f.sense = 0;
  f.true_label = true_label;
  f.false_label = false_label;
}

void CloseCondition(SqlCompileCtx* ctx) {
  QbeRestoreCondition(ctx);
}

void NotBuilt(SqlCompileCtx* ctx, const char* what) {
  qcinterr(ctx, what, ERR_BUILDER_LABEL_UNSET);
}

int32_t ItemValue(SqlCompileCtx* ctx, int32_t item) {
  int32_t value = W(ctx, item, SLI_VALUE);
  if (value != 0 && W(ctx, value, EXN_KIND) == kExprWrapper && W(ctx, value, EXN_OPERAND1) != 0)
    return W(ctx, value, EXN_OPERAND1);
  return value;
}

namespace {

// Statement node kinds.
constexpr int32_t kKindRoot = 0;
constexpr int32_t kKindQueryStatement = 21;
// A SELECT block's resumes around its materialised source: the source
// walked in frames of its own, and those frames given back.
constexpr int32_t kSourceBegin = 2;
constexpr int32_t kSourceDone = 40;

int32_t TypeCode(SqlCompileCtx* ctx, int32_t expr, int32_t* length) {
  int32_t type = expr == 0 ? 0 : W(ctx, expr, EXN_TYPE);
  *length = type == 0 ? 0 : W(ctx, type, TD_LENGTH);
  return type == 0 ? 0 : W(ctx, type, TD_CODE);
}

// ---- Statement root (kind 0) ----------------------------------------------------

void Root(SqlCompileCtx* ctx, int32_t root) {
  QbeWorkArea* w = Qbe(ctx);
  qbqinit(ctx);
  qbsinit(ctx);
  qbginit(ctx);
  Clause(ctx, kClauseSelect);
  w->root = root;
  w->output_first = w->output_last = 0;
  w->output_values = w->output_count = 0;
  w->output_rebind = -1;
  w->result_columns = 0;
  w->output_typed = 0;
  w->one_constant = -1;
  w->computed_count = 0;
  w->sort = QbeSortKeys{};
  w->scroll = {-1, -1, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0};
  qbstoreset(ctx, ctx->typing.constant_bytes + W(ctx, root, ROOT_SIZE));
  qbimported(ctx, ctx->query.transition_refs);
  qbtransitions(ctx, W(ctx, root, ROOT_TRANSITIONS), W(ctx, root, ROOT_TABLE_REFS),
                W(ctx, root, ROOT_TARGET));
  qbtablists(ctx, W(ctx, root, ROOT_TABLE_REFS), W(ctx, root, ROOT_TEMPORARY),
             W(ctx, root, ROOT_TRANSITIONS));
  qbinplist(ctx, ctx->parameter_list);
  qbcsdlist(ctx, Qbe(ctx)->call_status_list);
  Push(ctx, kQbeRoutineStatement, kResumeFirst, W(ctx, root, STN_ROOT_TOP));
}

// ---- Query statement (kind 21) ----------------------------------------------------

// The storage of a row number (a 10-digit decimal).
constexpr int32_t kScrollNumberBytes = 10 / 2 + 2;

// The hint area of a byte compare (ten words), and the compare's operator
// that holds when the bytes differ.
constexpr int32_t kHintBytes = 40;
constexpr int32_t kOperatorDiffers = 6;

// Behind a scrollable result's row: no row at the number asked for leaves
// the number one past the last row and exits without a row (EXN), the
// next fetch coming back to the number's test; a null number asks for the
// last row.
void ScrollEnds(SqlCompileCtx* ctx, int32_t first) {
  const auto& s = Qbe(ctx)->scroll;
  qblabset(ctx, s.none_label, qbcodepos(ctx));
  qbemit5(ctx, kOpMVN, s.position, 10, s.count, 10);
  qbemit3(ctx, kOpSIV, s.position, 10);
  qbemit2(ctx, kOpEXN, qbreldisp(ctx, first));
  qblabset(ctx, s.last_label, qbcodepos(ctx));
  // The last row: every row numbered first.
  if (s.lazy != 0 && s.fill_restart > 0) {
    JumpBackOnExit(ctx, qbemit4(ctx, kOpTVT, 1, s.filled_flag, 0), 3, s.fill_restart);
  }
  qbemit5(ctx, kOpMVN, s.position, 10, s.count, 10);
  JumpTo(ctx, s.read_label);
}

// A DISTINCT query's rows with equal ones together: the first row is kept
// in a copy of the output places; each later row compares its output bytes
// with the copy (SBF, operator 6, a hint area of its own), goes back for the
// next row when they are equal, else clears the hint (RSK) and becomes the
// copy.
void PassOverEqualRow(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  const QueryBlockFrame& f = Block(ctx);
  const int32_t flag = State(ctx).distinct_flag;
  int32_t low = 0, high = 0;
  for (int32_t k = 0; k < w->output_count; ++k) {
    const QbeOutputItem& out = w->outputs[k];
    const int32_t end = out.offset + QbeStorageLength(out.type_code, out.length, out.high);
    if (k == 0 || out.offset < low) low = out.offset;
    high = std::max(high, end);
    if (out.field >= 0) {
      low = std::min(low, out.field);
      high = std::max(high, out.field + QbeLengthFieldBytes(out.length));
    }
  }
  if (w->output_count == 0 || high <= low) NotBuilt(ctx, "QBE: qbtrav STM");
  const int32_t bytes = high - low;
  const int32_t copy = qbstoal(ctx, bytes);
  const int32_t hint = qbstoal4(ctx, kHintBytes) + 1;
  const int32_t compare = qblabnew(ctx), keep = qblabnew(ctx);
  qbfixup(ctx, compare, qbemit4(ctx, kOpTVT, 2, flag, 0), 3);
  qbemit3(ctx, kOpSZV, flag, 1);
  JumpTo(ctx, keep);
  qblabset(ctx, compare, qbcodepos(ctx));
  qbemit(ctx, kOpSBF, kOperatorDiffers, low, copy, bytes, qbreldisp(ctx, f.restart_position), hint);
  qbemit2(ctx, kOpRSK, hint);
  qblabset(ctx, keep, qbcodepos(ctx));
  qbemit4(ctx, kOpMVB, copy, low, bytes);
}

void QueryStatement(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  if (resume == kResumeFirst) {
    Push(ctx, kQbeRoutineStatement, kResumeAllDone, node);
    f.statement_class = kClassQuery;
    f.level = 1;
    Qbe(ctx)->table.level_counter = 1;
    Qbe(ctx)->table.block_level = 1;
    b.order_by = W(ctx, node, QST_ORDER_BY);
    Qbe(ctx)->result_columns = W(ctx, node, QST_SELECT);
    b.descending = 0;
    for (int32_t c = b.order_by; c != 0; c = W(ctx, c, CELL_NEXT)) {
      if (W(ctx, W(ctx, c, CELL_VALUE), SRT_ORDERING) == 1) b.descending = 2;
    }
    f.result_mode = b.order_by != 0 ? 6 : 0;
    QbeWorkArea* w = Qbe(ctx);
    if (w->statement_kind == 57 || w->statement_kind == 58) {
      // A scrollable result: its rows numbered into a table, read by the
      // number a fetch puts into the statement's first input item, a null
      // number asking for the last row.
      if (!NumberedSource(ctx, W(ctx, node, QST_QUERY)) || w->scroll.position < 0)
        NotBuilt(ctx, "QBE: qbtrav STM");
      f.result_mode = 9;
      w->scroll.count = qbstoal(ctx, kScrollNumberBytes);
      w->scroll.order_by = b.order_by;
    }
    Push(ctx, kQbeRoutineStatement, kResumeFirst, W(ctx, node, QST_QUERY));
    return;
  }
  if (resume != kResumeAllDone) NotBuilt(ctx, "QBE: qbtrav STM");
  // An ORDER BY the plan's order gives needs no sort; a descending key
  // read along an ascending path would (the sort's temporary table is
  // not built here).
  if (f.result_mode == 6 && b.descending == 2 && f.temp_table != 0)
    NotBuilt(ctx, "QBE: qbtrav STM");
  if (f.continue_label == 0) f.continue_label = EnsureLabel(ctx, &f.end_label);
  if (f.restart_position > 0) {
    qbselmv(ctx, f.select_list);
    if (b.distinct_flag > 0) PassOverEqualRow(ctx);
    // A scrollable result reads its numbered table by number; the sorted
    // source's key stays as its numbering left it for the next get.
    if (f.result_mode != 9) ReadingRowOut(ctx);
    qbemit2(ctx, kOpEXI, qbreldisp(ctx, f.restart_position));
    if (f.result_mode == 9) ScrollEnds(ctx, f.restart_position);
  } else if (b.has_from != 0) {
    qbselmv(ctx, f.select_list);
    qbemit2(ctx, kOpEND, 0);
  }
  qblabset(ctx, f.continue_label, qbcodepos(ctx));
  qbemit2(ctx, kOpEND, 1);
  if (Qbe(ctx)->scroll.duplicate_label != 0) {
    qblabset(ctx, Qbe(ctx)->scroll.duplicate_label, qbcodepos(ctx));
    qbemit2(ctx, kOpEND, ERR_DUPLICATE_TEMPORARY_LABEL);
  }
  qberrexits(ctx);
}

// ---- SELECT block (kind 28) ------------------------------------------------

// The blocks the optimizer linked into the statement chain of `block`
// (word 18) to be computed before its rows: correlated with a level two or
// more above them, so that their value stays the same through the rows of
// the block. A chain runs on into the chain of the block that holds
// `block` (a linked block's own chain comes right behind it): a block
// computed already, inside an earlier one, is not computed again. False
// when the chain holds a query of another kind (a materialised view's).
bool ComputedChain(SqlCompileCtx* ctx, int32_t block, std::vector<int32_t>* chain) {
  constexpr int32_t kMaxChain = 100000;
  int32_t n = 0;
  for (int32_t q = W(ctx, block, QSP_NEXT); q > 0 && q != block; q = W(ctx, q, QSP_NEXT)) {
    if (++n > kMaxChain || W(ctx, q, STN_KIND) != kKindQuerySpec ||
        W(ctx, q, QSP_CORRELATED) != 1) {
      return false;
    }
    if (QbeComputedOf(Qbe(ctx), q) == nullptr) chain->push_back(q);
  }
  return true;
}

// Routine 20: a linked block computed once, before the rows of the block
// that receives it: a truth value into a flag (null when it found no row,
// 0 when it found one), one value into its result; the predicate or
// subquery that uses it reads the place (expr_predicates.cc).
void ComputedSubquery(SqlCompileCtx* ctx, int32_t query, int32_t resume) {
  QbeWorkArea* w = Qbe(ctx);
  if (resume == kResumeFirst) {
    // Computed already inside a block earlier in the chain.
    if (QbeComputedOf(w, query) != nullptr) return;
    const int32_t opened_by = W(ctx, query, QSP_OPENED_BY);
    // A value wherever it stands (a comparison, a select item, an
    // operator's operand, a LIKE pattern); a truth value under EXISTS, IN
    // and a quantified comparison.
    const bool truth = opened_by == kContextExists || opened_by == kContextQuantified;
    if (w->computed_count >= kQbeComputed) qclimerr(ctx, ERR_BUILDER_QUERY_STACK_FULL, "");
    QbeComputed& c = w->computed[w->computed_count++];
    c = QbeComputed{query, truth ? 1 : 0, -1, -1, 0};
    Push(ctx, kQbeRoutineSubquery, kResumeAllDone, query);
    qbspush(ctx);
    qbqpush(ctx);
    QueryBlockFrame& f = Block(ctx);
    if (truth) {
      c.offset = qbstoal(ctx, 2);
      c.length = 1;
      qbemit3(ctx, kOpSNV, c.offset, 2);
      f.target_kind = kTargetTruth;
      f.exit_label = qblabnew(ctx);
    } else {
      f.target_kind = kTargetOneValue;
      f.second_label = qblabnew(ctx);
    }
    Push(ctx, kQbeRoutineStatement, kResumeFirst, query);
    return;
  }
  if (resume != kResumeAllDone) NotBuilt(ctx, "QBE: qbtrav DAO");
  QbeComputed* c = nullptr;
  for (int32_t k = 0; k < w->computed_count; ++k) {
    if (w->computed[k].query == query) c = &w->computed[k];
  }
  if (c == nullptr) NotBuilt(ctx, "QBE: qbtrav DAO");
  QueryBlockFrame& f = Block(ctx);
  if (c->truth != 0) {
    // The block found a row: it falls out of its end here.
    qbemit3(ctx, kOpSZV, c->offset, 1);
    qblabset(ctx, f.exit_label, qbcodepos(ctx));
  } else {
    c->offset = f.value_place[0];
    c->field = f.value_place[1];
    c->length = f.value_place[2];
  }
  qbqpop(ctx);
  qbspop(ctx);
}

bool SubqueryValue(const QueryBlockFrame& f) {
  return f.statement_class == kClassTruth || f.statement_class == kClassOneValue;
}

void QuerySpec(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  switch (resume) {
    case kResumeFirst: {
      b.query = node;
      Clause(ctx, kClauseSelect);
      // A subquery's block: its class is what its expression asked for.
      if (f.statement_class == kClassQuery &&
          (f.target_kind == kTargetOneValue || f.target_kind == kTargetTruth)) {
        f.statement_class = f.target_kind;
      }
      Qbe(ctx)->table.level_counter = 1;
      Qbe(ctx)->table.block_level = f.level;
      f.per_row_list = 0;
      f.select_list = W(ctx, node, QSP_SELECT);
      f.grouping_list = W(ctx, node, QSP_GROUP_BY);
      f.temp_table = 0;
      b.has_from = W(ctx, node, QSP_FROM) != 0 ? 1 : 0;
      const int32_t source = W(ctx, node, QSP_NEXT);
      b.source = MaterialisedSource(ctx, node);
      if (f.result_mode != 9) MergeSortedSource(ctx, b.source);
      // Groupings, DISTINCT, set functions and sources other than a
      // sorted temporary table are not built yet. A subquery's DISTINCT
      // is built where it runs: a truth value does not depend on it (a row
      // found is one found), a one-value subquery passes over a row equal
      // to the one it holds.
      // Or the blocks linked to be computed before its rows.
      std::vector<int32_t> chain;
      const std::vector<int32_t> joined =
          b.source == 0 ? JoinedSources(ctx, node) : std::vector<int32_t>();
      const bool computed = b.source == 0 && ComputedChain(ctx, node, &chain);
      const bool filling = W(ctx, node, QSP_TARGET) != 0;
      b.aggregate = AggregateBlock(ctx, node) ? 1 : 0;
      b.grouped = f.grouping_list != 0 && filling && f.statement_class == kClassTemporary ? 1 : 0;
      // A DISTINCT query whose rows come with equal ones together passes
      // over a row equal to the one before it (its flag null until the
      // first row).
      const bool in_order = W(ctx, node, QSP_GROUP_IN_ORDER) == kDistinctInOrder &&
                            f.statement_class == kClassQuery && f.level == 1 && !filling &&
                            (source == 0 || source == node) && b.source == 0 && b.aggregate == 0 &&
                            b.grouped == 0;
      b.distinct_flag = in_order ? qbstoal(ctx, 2) : 0;
      if ((f.grouping_list != 0 && b.grouped == 0) ||
          (filling && f.statement_class != kClassTemporary) ||
          (source != 0 && source != node && b.source == 0 && joined.empty() && !computed) ||
          (b.aggregate == 0 && b.grouped == 0 &&
           (W(ctx, node, QSP_SET_FUNCTIONS) != 0 || W(ctx, node, QSP_HAVING) != 0)) ||
          (W(ctx, node, QSP_DISTINCT) != 0 && b.aggregate == 0 && b.grouped == 0 &&
           !SubqueryValue(f) && !in_order) ||
          (W(ctx, node, QSP_QUANTIFIER) == 1 && !SubqueryValue(f) && !in_order)) {
        NotBuilt(ctx, "QBE: qbtrav STM");
      }
      if (filling) StartFilling(ctx, node);
      // A scrollable result's sorted rows are read by the block that
      // numbers them, below the statement's own.
      if (b.source != 0)
        NoteSortKeys(ctx, node, b.source, b.order_by != 0 ? b.order_by : Qbe(ctx)->scroll.order_by);
      f.single_row = 1;
      for (int32_t c = W(ctx, node, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) {
        if (qbplain(ctx, W(ctx, c, CELL_VALUE)) == 0) f.single_row = 0;
      }
      if (b.has_from == 0) f.single_row = 0;
      Push(ctx, kQbeRoutineStatement, 3, node);
      // The linked blocks are computed after the prologue, in chain order.
      for (size_t k = chain.size(); k-- > 0;)
        Push(ctx, kQbeRoutineSubquery, kResumeFirst, chain[k]);
      if (b.source != 0) {
        Push(ctx, kQbeRoutineStatement, kSourceDone, node);
        Push(ctx, kQbeRoutineStatement, kSourceBegin, node);
      }
      // Sources beside other FROM items each fill their table in turn.
      for (size_t k = joined.size(); k-- > 0;) {
        Push(ctx, kQbeRoutineStatement, kSourceDone, joined[k]);
        Push(ctx, kQbeRoutineStatement, kSourceBegin, joined[k]);
      }
      if (f.statement_class == kClassQuery) Push(ctx, kQbeRoutineStatement, 1, node);
      if (f.statement_class != kClassTruth)
        Push(ctx, kQbeRoutineSelectList, kResumeFirst, f.select_list);
      return;
    }
    case 1:
      // A later operand of a UNION ALL runs in the program the first began.
      if (Qbe(ctx)->output_rebind >= 0) return;
      qbprolog(ctx);
      qbspecial(ctx);
      if (b.distinct_flag > 0) qbemit3(ctx, kOpSNV, b.distinct_flag, 2);
      return;
    case kSourceBegin:
      // A joined source is the frame's own node; the one source its block's.
      BeginSource(ctx, b.source != 0 ? b.source : node);
      return;
    case kSourceDone:
      EndSource(ctx);
      return;
    case 3:
      Push(ctx, kQbeRoutineStatement, kResumeAllDone, node);
      Push(ctx, kQbeRoutineFromList, kResumeFirst, W(ctx, node, QSP_FROM));
      if (b.aggregate != 0) StartAggregate(ctx, node);
      return;
    case kAggregateHaving:
    case kAggregateValues:
    case kAggregateOut:
      AggregateStep(ctx, node, resume);
      return;
    case kGroupKey:
    case kGroupEnded:
    case kGroupFeed:
    case kGroupFed:
    case kGroupValues:
      GroupingStep(ctx, node, resume);
      return;
    case kResumeAllDone:
      if (b.aggregate != 0) {
        b.aggregate = 0;
        EndAggregate(ctx, node);
        return;
      }
      if (f.statement_class == kClassTemporary) EndFilling(ctx);
      if (f.statement_class == kClassOneValue || f.statement_class == kClassTruth)
        qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav STM");
  }
}

// ---- Select list (routine 10) and its items (routine 9) ---------------------------

// The output list's pair for a value of `bytes` at `offset`. Every value
// has a pair of its own: a fetch finds column n at pair n.
void OutputPair(SqlCompileCtx* ctx, int32_t offset, int32_t bytes) {
  QbeWorkArea* w = Qbe(ctx);
  int32_t at = qbprgal(ctx, 8);
  qbprgword(ctx, at)[0] = offset;
  qbprgword(ctx, at)[1] = bytes;
  if (w->output_first == 0) w->output_first = at;
  w->output_last = at;
}

void SelectList(SqlCompileCtx* ctx, int32_t list, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  QbeWorkArea* w = Qbe(ctx);
  if (resume == kResumeFirst) {
    if (f.clause_context == kClauseSelect && f.statement_class == kClassQuery && f.level == 1 &&
        w->output_rebind < 0)
      Push(ctx, kQbeRoutineSelectList, kResumeAllDone, list);
    int32_t count = 0;
    qbworklist(ctx, kQbeRoutineSelectItem, kResumeFirst, list, &count);
    return;
  }
  if (resume != kResumeAllDone) NotBuilt(ctx, "QBE: qbtrav STM");
  // The end of the output list and its count in the descriptor.
  int32_t end = qbprgal(ctx, 4);
  *qbprgword(ctx, end) = -1;
  int32_t* header = qbhdrptr(ctx);
  if (w->output_first != 0) {
    header[interp::kDescOutputStart] = w->output_first;
    header[interp::kDescOutputSize] = w->output_values;
  }
}

// A DISTINCT one-value subquery's row: the first one's value is taken; a
// later one equal to it (moved the same way into a place of its own and
// compared byte for byte) goes on to the next row, another ends the
// statement with -10107.
void DistinctOneValue(SqlCompileCtx* ctx, int32_t code, int32_t length, const QbeValue& v,
                      int32_t next_label) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  QbeWorkArea* w = Qbe(ctx);
  if (w->one_constant < 0) w->one_constant = qbintcon(ctx, 1);
  const int32_t bytes = b.value_bytes;
  const int32_t scratch = qbstoal(ctx, bytes);
  const int32_t scratch_field =
      f.value_place[1] >= 0 ? scratch + (f.value_place[1] - f.value_place[0]) : -1;
  auto next_row = [&](int32_t at, int32_t operand) {
    if (next_label > 0) {
      qbfixup(ctx, next_label, at, operand);
    } else if (f.restart_position > 0) {
      const int32_t label = qblabnew(ctx);
      qblabset(ctx, label, f.restart_position);
      qbfixup(ctx, label, at, operand);
    } else {
      qbfixup(ctx, EnsureLabel(ctx, &f.end_label), at, operand);
    }
  };
  // Under a set operation mixing UNION and UNION ALL an equal row is a
  // second one unless the operand that made the result lies under the
  // same UNION as this one (or is this DISTINCT one).
  const QbeOrigin origin = b.value_root != 0 ? OneValueOrigin(ctx) : QbeOrigin{-1, -1, -1};
  const int32_t take = qblabnew(ctx);
  qbemit3(ctx, kOpSIV, b.flag_area, 1);
  qbfixup(ctx, take, qbemit(ctx, kOpCBF, 4, b.flag_area, w->one_constant, 2, 0), 5);
  // A null row and a null result compare equal: both are laid out as a
  // null fills its place, whatever bytes a set function's null value or
  // an earlier row left behind it.
  auto move_or_null = [&](int32_t place, int32_t field) {
    qbemit3(ctx, kOpSNV, place, bytes);
    const int32_t moved = qblabnew(ctx);
    qbfixup(ctx, moved, qbemit4(ctx, kOpTVT, 1, v.offset, 0), 3);
    QbeMoveByType(ctx, code, place, length, field, v.offset, v.length, v.length_field);
    qblabset(ctx, moved, qbcodepos(ctx));
  };
  move_or_null(scratch, scratch_field);
  if (origin.place < 0) {
    next_row(qbemit(ctx, kOpCBT, 1, scratch, f.value_place[0], bytes, 0), 5);
  } else {
    const int32_t second = qblabnew(ctx);
    qbfixup(ctx, second, qbemit(ctx, kOpCBF, 1, scratch, f.value_place[0], bytes, 0), 5);
    next_row(qbemit(ctx, kOpCBT, 2, origin.place, origin.lowest, kOriginPlaceBytes, 0), 5);
    qblabset(ctx, second, qbcodepos(ctx));
  }
  qbemit2(ctx, kOpEND, ERR_ROW_BREAKS_CONSTRAINT);
  qblabset(ctx, take, qbcodepos(ctx));
  move_or_null(f.value_place[0], f.value_place[1]);
  if (origin.place >= 0) qbemit4(ctx, kOpMVB, origin.place, origin.number, kOriginPlaceBytes);
  next_row(qbemit2(ctx, kOpJMP, 0), 1);
}

// The type of the output place the next select item lays out: the
// statement's result column's where a value of the item's type moves into
// it by the same rule (a CHAR item under a VARCHAR column, an INTEGER
// under a DECIMAL one), at least as long as the item. The place must be of
// the column the client is described: a CHAR(3) first operand of a UNION
// ALL with a VARCHAR(8) one laid out a place without a length field, and
// the rows no longer matched their description.
void ResultType(SqlCompileCtx* ctx, int32_t* code, int32_t* length) {
  int32_t column = Qbe(ctx)->result_columns;
  for (int32_t k = 0; k < Qbe(ctx)->output_count && column != 0; ++k)
    column = W(ctx, column, CELL_NEXT);
  if (column == 0) return;
  const int32_t type = W(ctx, W(ctx, column, CELL_VALUE), RSC_TYPE);
  if (type <= 0) return;
  const int32_t result = W(ctx, type, TD_CODE);
  if (result != *code &&
      (QbeMoveOpcode(result) != QbeMoveOpcode(*code) || QbeMoveOpcode(result) == kOpByteMove))
    return;
  *code = result;
  *length = std::max(*length, W(ctx, type, TD_LENGTH));
}

void SelectItem(SqlCompileCtx* ctx, int32_t item, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  QbeWorkArea* w = Qbe(ctx);
  const int32_t value = ItemValue(ctx, item);
  // A counter of the filled table's row: keeping equal keys apart (3),
  // behind a DISTINCT set function (4), or numbering the rows (5).
  const int32_t form = W(ctx, item, SLI_FORM);
  if (f.statement_class == kClassTemporary && (form == 3 || form == 4 || form == 5)) {
    if (resume == kResumeFirst) FillingItem(ctx, item);
    return;
  }
  if (W(ctx, item, SLI_FORM) != 2 || value == 0) NotBuilt(ctx, "QBE: qbtrav STM");
  if (resume == kResumeFirst) {
    Push(ctx, kQbeRoutineSelectItem, kResumeAllDone, item);
    // The places of the select list come before the program's first
    // instruction: a value is computed (and placed) at the row, so that a
    // subquery in it runs there and not ahead of BEG.
    if (f.clause_context != kClauseSelect) Push(ctx, kQbeRoutineExpression, kResumeFirst, value);
    return;
  }
  if (resume != kResumeAllDone) NotBuilt(ctx, "QBE: qbtrav STM");
  int32_t length = 0;
  int32_t code = TypeCode(ctx, value, &length);
  if (w->output_typed != 0 && w->output_rebind < 0) ResultType(ctx, &code, &length);
  const int32_t type = W(ctx, value, EXN_TYPE);
  const int32_t high = QbeLobHigh(code, type == 0 ? 0 : W(ctx, type, TD_SCALE));
  const int32_t bytes = QbeStorageLength(code, length, high);
  const int32_t field_bytes = QbeVarying(code) ? QbeLengthFieldBytes(length) : 0;
  if (f.statement_class == kClassQuery && f.clause_context == kClauseSelect && f.level == 1 &&
      w->output_rebind >= 0) {
    // A later operand of a UNION ALL: its value goes out through the place
    // of the first operand's item at its position.
    if (w->output_rebind >= w->output_count) NotBuilt(ctx, "QBE: qbtrav EXP");
    w->outputs[w->output_rebind++].item = item;
    return;
  }
  if (f.statement_class == kClassQuery && f.clause_context == kClauseSelect && f.level == 1) {
    if (w->output_count >= kQbeOutputSlots) qclimerr(ctx, ERR_BUILDER_DESCRIPTORS_FULL, "");
    // The output place: the value and its length field right behind it.
    int32_t offset = qbstoal(ctx, bytes + field_bytes);
    QbeOutputItem& out = w->outputs[w->output_count++];
    out = QbeOutputItem{item, offset, field_bytes > 0 ? offset + bytes : -1, length, code, high};
    OutputPair(ctx, offset, bytes);
    ++w->output_values;
    if (field_bytes > 0) {
      OutputPair(ctx, offset + bytes, field_bytes);
      ++w->output_values;
    }
    return;
  }
  if (f.statement_class == kClassTemporary) {
    FillingItem(ctx, item);
    return;
  }
  if (f.statement_class == kClassOneValue && f.clause_context == kClauseSelect) {
    // A later operand of a set operation moves its value into the result
    // the first made, which must be as long.
    if (State(ctx).value_shared != 0 && State(ctx).value_bytes != bytes + field_bytes)
      NotBuilt(ctx, "QBE: qbtrav EXP");
    if (f.value_place[0] == 0) {
      int32_t offset = qbstoal(ctx, bytes + field_bytes);
      f.value_place[0] = offset;
      f.value_place[1] = field_bytes > 0 ? offset + bytes : -1;
      f.value_place[2] = length;
      State(ctx).value_bytes = bytes + field_bytes;
    }
    return;
  }
  if (f.statement_class == kClassOneValue && f.clause_context == kClauseRow) {
    OneValueRow(ctx, code, length, Qbe(ctx)->value, 0);
  }
}

}  // namespace

void OneValueRow(SqlCompileCtx* ctx, int32_t code, int32_t length, const QbeValue& v,
                 int32_t next_label) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  QbeWorkArea* w = Qbe(ctx);
  const int32_t query = b.query;
  if (b.flag_area >= 0 && (W(ctx, query, QSP_DISTINCT) != 0 || W(ctx, query, QSP_QUANTIFIER) == 1 ||
                           b.value_distinct != 0)) {
    DistinctOneValue(ctx, code, length, v, next_label);
    return;
  }
  QbeMoveByType(ctx, code, f.value_place[0], length, f.value_place[1], v.offset, v.length,
                v.length_field);
  if (b.flag_area < 0) return;
  if (w->one_constant < 0) w->one_constant = qbintcon(ctx, 1);
  qbemit3(ctx, kOpSIV, b.flag_area, 1);
  // The first row goes back for the next; a block of unique accesses
  // has no next row and goes to its end.
  if (next_label <= 0 && f.restart_position > 0) {
    qbemit(ctx, kOpCBF, 4, b.flag_area, w->one_constant, 2, qbreldisp(ctx, f.restart_position));
  } else {
    const int32_t at = qbemit(ctx, kOpCBF, 4, b.flag_area, w->one_constant, 2, 0);
    qbfixup(ctx, next_label > 0 ? next_label : EnsureLabel(ctx, &f.end_label), at, 5);
  }
  qbemit2(ctx, kOpEND, ERR_ROW_BREAKS_CONSTRAINT);
}

namespace {

// ---- The walk ------------------------------------------------------------------------

void Statement(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  const int32_t kind = W(ctx, node, STN_KIND);
  if (kind >= 1 && kind <= 20) qcinterr(ctx, "QBE: qbtrav", ERR_BUILDER_DEFINITION);
  switch (kind) {
    case kKindRoot:
      if (resume != kResumeFirst) NotBuilt(ctx, "QBE: qbtrav");
      Root(ctx, node);
      return;
    case kKindQueryStatement:
      QueryStatement(ctx, node, resume);
      return;
    case kKindQuerySpec:
      QuerySpec(ctx, node, resume);
      return;
    case kKindSetOperation:
      SetOperation(ctx, node, resume);
      return;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      DataChange(ctx, node, resume);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav");
  }
}

}  // namespace
}  // namespace qbw

int32_t qbtrav(SqlCompileCtx* ctx, int32_t root) {
  using namespace qbw;
  qbprginit(ctx);
  qbhdrinit(ctx);
  const int32_t depth = ctx->trav.depth;
  TravPush(ctx, kTravEndOfWalk, 0, 0);
  TravPush(ctx, kQbeRoutineStatement, kResumeFirst, root);
  for (;;) {
    const TravFrame f = TravPopFrom(ctx->trav);
    if (f.routine == kTravEndOfWalk) break;
    switch (f.routine) {
      case kQbeRoutineExpression:
        qbeexp(ctx, f.node, f.resume);
        break;
      case kQbeRoutineList:
      case kQbeRoutinePerRow: {
        int32_t count = 0;
        qbworklist(ctx, kQbeRoutineExpression, kResumeFirst, f.node, &count);
        break;
      }
      case kQbeRoutineStatement:
        Statement(ctx, f.node, f.resume);
        break;
      case kQbeRoutineSelectItem:
        SelectItem(ctx, f.node, f.resume);
        break;
      case kQbeRoutineSubquery:
        ComputedSubquery(ctx, f.node, f.resume);
        break;
      case kQbeRoutineSelectList:
        SelectList(ctx, f.node, f.resume);
        break;
      case kQbeRoutineFromElement:
        FromElement(ctx, f.node, f.resume);
        break;
      case kQbeRoutineFromList:
        FromList(ctx, f.node, f.resume);
        break;
      case kQbeRoutineTable:
        TableLevel(ctx, f.node, f.resume);
        break;
      case kQbeRoutineJoin:
        JoinedTable(ctx, f.node, f.resume);
        break;
      case kQbeRoutineDiagItem:
        DiagItem(ctx, f.node, f.resume);
        break;
      case kQbeRoutineCheck:
        CheckStep(ctx, f.node, f.resume);
        break;
      default:
        break;  // other routine numbers are passed over
    }
  }
  ctx->trav.depth = depth;
  return qbprgend(ctx);
}

void SqlInstallBuilder() {
  using namespace qbw;
  SqlPhaseServices phases = SqlPhases();
  phases.build = qbtrav;
  phases.build_work_bytes = kQbeWorkBytes;
  SqlInstallPhaseServices(&phases);
}
