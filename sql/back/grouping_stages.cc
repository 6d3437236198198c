// Materialised sources of the builder's walk: a block whose rows go into a
// temporary table (statement class 4) before the block that reads it runs.
// The filling block empties its table first (DRP), moves each row's values
// into the table's row area and loads it (LOA); once its rows are exhausted
// the loaded runs are sorted into the table (SRT) or merged, keeping one
// row of a key (MRG). The reading block then scans the table like any.
// Descending ORDER BY keys are complemented in the row before it is loaded
// and again after it is read, so that the table's ascending key gives the
// descending order; once the row's values are out they are complemented
// once more, as the next get goes on from the key in the row area.
#include <algorithm>
#include <vector>

#include "sql/back/builder_walk_internal.h"
#include "sql/back/expr_code.h"
#include "sql/back/expr_support.h"
#include "sql/back/opt_rewrite_support.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/expression_kinds.h"

namespace qbw {
namespace {

// Target record of a filling block (its QSP_TARGET): the temporary table
// and the kind of its filling.
constexpr int32_t TGT_TABLE = 0;
constexpr int32_t TGT_MODE = 1;
// Target modes: 0 grouped, 1 sorted, 2 numbered rows, 3 unique rows.
constexpr int32_t kTargetSorted = 1;
constexpr int32_t kTargetNumbered = 2;
constexpr int32_t kTargetUnique = 3;

// The group instructions: set up, the break test, the last group.
constexpr int32_t kOpAGB = interp::OpcodeByName("AGB");
constexpr int32_t kOpAGH = interp::OpcodeByName("AGH");
constexpr int32_t kOpAGE = interp::OpcodeByName("AGE");

// The storage byte offset of a temporary table's row area.
int32_t RowArea(SqlCompileCtx* ctx, int32_t temp) {
  return (qbgttd(ctx, temp) - 1) * 4 + kTableDescriptorBytes;
}

int32_t TypeOf(SqlCompileCtx* ctx, int32_t expr, int32_t* length) {
  const int32_t type = expr == 0 ? 0 : W(ctx, expr, EXN_TYPE);
  *length = type == 0 ? 0 : W(ctx, type, TD_LENGTH);
  return type == 0 ? 0 : W(ctx, type, TD_CODE);
}

// Routine 1 on every set function of the block, in the evaluation mode
// set now (the frames run before anything changes it).
void PushSetFunctions(SqlCompileCtx* ctx, int32_t node, int32_t mode) {
  Block(ctx).eval_mode = mode;
  const std::vector<int32_t> functions = OptBlockSetFunctions(ctx, node);
  for (size_t k = functions.size(); k-- > 0;)
    Push(ctx, kQbeRoutineExpression, kResumeFirst, functions[k]);
}

// TRL 1 over every descending key of the table's row.
void ComplementKeys(SqlCompileCtx* ctx, int32_t temp) {
  const QbeSortKeys& s = Qbe(ctx)->sort;
  if (s.table != temp) return;
  const int32_t row = RowArea(ctx, temp);
  for (int32_t k = 0; k < s.count; ++k) qbemit4(ctx, kOpTRL, 1, row + s.keys[k][0], s.keys[k][1]);
}

}  // namespace

// ---- Grouping ------------------------------------------------------------------
//
// A grouping block reads its rows sorted by their group (the optimizer's
// sorted source) and fills the grouped table, one row a group, through the
// group instructions: AGB sets the group block up before the rows, AGH
// compares each row's key (moved into the table's row area first) with the
// open group's and, at a new key, writes the finished group's row; AGE
// writes the last one behind the rows. A new group starts the set
// functions, every row feeds them, and then the row area is made the
// group's row so far: each function's accumulator is kept aside, ended in
// place, the other items' values moved in, and the accumulator put back
// for the next row. The HAVING stays with the grouped table: the block
// that reads it puts each read row's values back where the HAVING reads
// them (the set functions' places, the source's grouping columns) first.

namespace {

struct GroupItems {
  std::vector<int32_t> key, other;
};

int32_t KeyLength(SqlCompileCtx* ctx) {
  return W(ctx, Block(ctx).temp_table, TRF_KEY_LENGTH);
}

GroupItems ItemsOf(SqlCompileCtx* ctx, int32_t select_list, int32_t key_length) {
  GroupItems out;
  for (int32_t c = select_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t item = W(ctx, c, CELL_VALUE);
    // The counter behind a DISTINCT function (kind 4) stays 0: the
    // function keeps its values in a table of its own.
    if (W(ctx, item, ITM_KIND) == 4) continue;
    if (W(ctx, item, ITM_KIND) != 2) NotBuilt(ctx, "QBE: qbtrav STM");
    (W(ctx, item, ITM_OFFSET) < key_length ? out.key : out.other).push_back(item);
  }
  return out;
}

GroupItems ItemsOf(SqlCompileCtx* ctx) {
  return ItemsOf(ctx, Block(ctx).select_list, KeyLength(ctx));
}

// The value of `item` moved into its place of a row area at `row`.
void MoveItem(SqlCompileCtx* ctx, int32_t item, int32_t row) {
  int32_t length = 0;
  const int32_t code = TypeOf(ctx, W(ctx, item, ITM_EXPRESSION), &length);
  const QbeValue v = qbe::PlaceValue(ctx, ItemValue(ctx, item));
  const int32_t field = W(ctx, item, ITM_LENGTH_FIELD);
  QbeMoveByType(ctx, code, row + W(ctx, item, ITM_OFFSET), length, field >= 0 ? row + field : -1,
                v.offset, v.length, v.length_field);
}

bool IsSetFunction(SqlCompileCtx* ctx, int32_t expr) {
  const int32_t kind = W(ctx, expr, EXN_KIND);
  return kind >= kExprCount && kind <= kExprMin;
}

}  // namespace

void StartGrouping(SqlCompileCtx* ctx, int32_t node) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  // Only a block whose rows come sorted by their group from a table of its
  // own is built: AGH tells a group's end from the row after it.
  if (b.source == 0 || W(ctx, node, QSP_GROUP_IN_ORDER) != 1) NotBuilt(ctx, "QBE: qbtrav STM");
  ItemsOf(ctx);
  b.group_word = qbworkword(ctx);
  b.group_saves = 0;
  // A DISTINCT grouped block loads its rows (kind 2), sorted into the
  // table behind its last group; another inserts them (kind 1). Its rows
  // differ by their group in either case: the reading block removes the
  // equal ones.
  qbemit4(ctx, kOpAGB, qbgttd(ctx, f.temp_table), b.group_word,
          W(ctx, node, QSP_DISTINCT) != 0 ? 2 : 1);
}

void GroupingRow(SqlCompileCtx* ctx, int32_t node) {
  Clause(ctx, kEvalPlain);
  Push(ctx, kQbeRoutineStatement, kGroupKey, node);
  const GroupItems items = ItemsOf(ctx);
  for (size_t k = items.key.size(); k-- > 0;)
    Push(ctx, kQbeRoutineExpression, kResumeFirst, ItemValue(ctx, items.key[k]));
}

void GroupingStep(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  const int32_t table_row = RowArea(ctx, f.temp_table);
  const std::vector<int32_t> functions = OptBlockSetFunctions(ctx, node);
  switch (resume) {
    case kGroupKey: {
      for (int32_t item : ItemsOf(ctx).key) MoveItem(ctx, item, table_row);
      // The same key feeds the open group; a new one (the finished group
      // written by AGH) starts the set functions first.
      b.group_feed = qblabnew(ctx);
      qbfixup(ctx, b.group_feed, qbemit3(ctx, kOpAGH, b.group_word, 0), 2);
      Push(ctx, kQbeRoutineStatement, kGroupFeed, node);
      PushSetFunctions(ctx, node, kEvalKeyMatch);
      return;
    }
    case kGroupFeed:
      qblabset(ctx, b.group_feed, qbcodepos(ctx));
      Push(ctx, kQbeRoutineStatement, kGroupFed, node);
      PushSetFunctions(ctx, node, kEvalGroupRow);
      return;
    case kGroupFed: {
      // Each accumulator kept aside, then ended in place for the row.
      int32_t bytes = 0;
      for (int32_t function : functions) bytes += qbe::SetFunctionAccumulator(ctx, function).length;
      if (b.group_saves == 0) b.group_saves = qbstoal(ctx, std::max(bytes, 1));
      int32_t at = b.group_saves;
      for (int32_t function : functions) {
        const QbeValue a = qbe::SetFunctionAccumulator(ctx, function);
        qbemit4(ctx, kOpMVB, at, a.offset, a.length);
        at += a.length;
      }
      Push(ctx, kQbeRoutineStatement, kGroupValues, node);
      const GroupItems items = ItemsOf(ctx);
      for (size_t k = items.other.size(); k-- > 0;)
        Push(ctx, kQbeRoutineExpression, kResumeFirst, ItemValue(ctx, items.other[k]));
      Push(ctx, kQbeRoutineStatement, kGroupEnded, node);
      PushSetFunctions(ctx, node, kEvalGroupEnd);
      return;
    }
    case kGroupEnded:
      Clause(ctx, kEvalPlain);
      return;
    case kGroupValues: {
      // The row area holds the group's row so far, which AGH or AGE
      // writes; the accumulators go on from where they were.
      for (int32_t item : ItemsOf(ctx).other) MoveItem(ctx, item, table_row);
      int32_t at = b.group_saves;
      for (int32_t function : functions) {
        const QbeValue a = qbe::SetFunctionAccumulator(ctx, function);
        qbemit4(ctx, kOpMVB, a.offset, at, a.length);
        at += a.length;
      }
      if (f.restart_position > 0) JumpBack(ctx, f.restart_position);
      return;
    }
    default:
      NotBuilt(ctx, "QBE: qbtrav STM");
  }
}

void EndGrouping(SqlCompileCtx* ctx) {
  // The rows are exhausted: the last group's row, when there is one.
  qbemit2(ctx, kOpAGE, State(ctx).group_word);
  if (W(ctx, State(ctx).query, QSP_DISTINCT) != 0)
    qbemit2(ctx, kOpSRT, qbgttd(ctx, Block(ctx).temp_table));
}

void ReadingGroupedRow(SqlCompileCtx* ctx, int32_t ref) {
  const int32_t source = State(ctx).source;
  if (source == 0 || W(ctx, ref, TRF_RESIDUAL) == 0) return;
  const int32_t filling = FillingBlock(ctx, source);
  if (filling == 0 || W(ctx, filling, QSP_GROUP_BY) == 0) return;
  const int32_t target = W(ctx, filling, QSP_TARGET);
  if (target == 0 || W(ctx, target, TGT_TABLE) != ref) return;
  // The HAVING reads the set functions' places and the grouping columns of
  // the grouping block's source: the row read is put back there.
  const int32_t row = RowArea(ctx, ref);
  for (int32_t c = W(ctx, filling, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t item = W(ctx, c, CELL_VALUE);
    if (W(ctx, item, ITM_KIND) != 2) continue;
    const int32_t expr = ItemValue(ctx, item);
    int32_t length = 0;
    const int32_t code = TypeOf(ctx, W(ctx, item, ITM_EXPRESSION), &length);
    const int32_t field = W(ctx, item, ITM_LENGTH_FIELD);
    QbeValue to{};
    if (IsSetFunction(ctx, expr)) {
      if (!qbe::HasPlace(ctx, expr)) continue;
      to = qbe::PlaceValue(ctx, expr);
    } else if (W(ctx, expr, EXN_KIND) == kExprColumnRef && W(ctx, expr, EXN_TABLE_REF) != ref) {
      int32_t column_length = 0;
      const int32_t column_code = TypeOf(ctx, expr, &column_length);
      if (column_code >= 31 && column_code <= 33) continue;
      const int32_t table_row = RowArea(ctx, W(ctx, expr, EXN_TABLE_REF));
      to = QbeValue{table_row + W(ctx, expr, EXN_ROW_OFFSET), -1, column_length, 0, 0};
      if (QbeVarying(column_code)) to.length_field = table_row + W(ctx, expr, EXN_ROW_LENGTH_FIELD);
    } else {
      continue;
    }
    QbeMoveByType(ctx, code, to.offset, to.length, to.length_field, row + W(ctx, item, ITM_OFFSET),
                  length, field >= 0 ? row + field : -1);
  }
}

// The SELECT block that fills a source's table: the source itself, or the
// leftmost block of its set operation.
int32_t FillingBlock(SqlCompileCtx* ctx, int32_t source) {
  for (int32_t n = 0; n < 4096 && source > 0; ++n) {
    const int32_t kind = W(ctx, source, STN_KIND);
    if (kind == kKindQuerySpec) return source;
    if (kind != kKindSetOperation) return 0;
    source = W(ctx, source, SOP_FIRST);
  }
  return 0;
}

int32_t FilledTable(SqlCompileCtx* ctx, int32_t source) {
  const int32_t filling = source > 0 ? FillingBlock(ctx, source) : 0;
  const int32_t target = filling > 0 ? W(ctx, filling, QSP_TARGET) : 0;
  return target > 0 ? W(ctx, target, TGT_TABLE) : 0;
}

int32_t MaterialisedSource(SqlCompileCtx* ctx, int32_t node) {
  const int32_t source = W(ctx, node, QSP_NEXT);
  if (source == 0 || source == node) return 0;
  const int32_t filling = FillingBlock(ctx, source);
  if (filling == 0) return 0;
  const int32_t target = W(ctx, filling, QSP_TARGET);
  if (target == 0) return 0;
  // The reading block scans the table its source fills, and nothing else.
  const int32_t from = W(ctx, node, QSP_FROM);
  if (from == 0 || W(ctx, from, CELL_NEXT) != 0) return 0;
  const int32_t element = W(ctx, from, CELL_VALUE);
  if (W(ctx, element, FRM_FORM) != 0 || W(ctx, element, FRM_BOUND) != W(ctx, target, TGT_TABLE))
    return 0;
  return source;
}

std::vector<int32_t> JoinedSources(SqlCompileCtx* ctx, int32_t node) {
  std::vector<int32_t> sources;
  for (int32_t ref : opt_rewrite::FromRefs(ctx, W(ctx, node, QSP_FROM))) {
    const int32_t filling = ref > 0 ? W(ctx, ref, TRF_FILLED_BY) : 0;
    if (filling > 0) sources.push_back(filling);
  }
  return sources;
}

void CursorKey(SqlCompileCtx* ctx, int32_t filling, CursorKeyMove move) {
  const int32_t table = OptScrollCursorTable(ctx, filling);
  const int32_t target = filling > 0 ? W(ctx, filling, QSP_TARGET) : 0;
  if (table == 0 || target == 0 || W(ctx, target, TGT_MODE) != kTargetNumbered) return;
  const int32_t temp = W(ctx, target, TGT_TABLE);
  const int32_t bytes = W(ctx, table, TRF_KEY_LENGTH);
  const int32_t place = W(ctx, temp, TRF_ROW_BYTES) - bytes;
  if (place < 0) NotBuilt(ctx, "QBE: qbtrav STM");
  const int32_t row = RowArea(ctx, table), kept = RowArea(ctx, temp) + place;
  switch (move) {
    case CursorKeyMove::kKeep:
      qbemit4(ctx, kOpMVB, kept, row, bytes);
      return;
    case CursorKeyMove::kPutBack:
      qbemit4(ctx, kOpMVB, row, kept, bytes);
      return;
  }
}

bool NumberedSource(SqlCompileCtx* ctx, int32_t node) {
  const int32_t source = MaterialisedSource(ctx, node);
  return source != 0 &&
         W(ctx, W(ctx, FillingBlock(ctx, source), QSP_TARGET), TGT_MODE) == kTargetNumbered;
}

void MergeSortedSource(SqlCompileCtx* ctx, int32_t source) {
  if (source == 0 || FillingBlock(ctx, source) != source) return;
  const int32_t target = W(ctx, source, QSP_TARGET);
  if (target == 0 || W(ctx, target, TGT_MODE) != kTargetSorted) return;
  if (W(ctx, source, QSP_GROUP_BY) != 0 || W(ctx, source, QSP_DISTINCT) != 0 ||
      W(ctx, source, QSP_SET_FUNCTIONS) != 0 || W(ctx, source, QSP_HAVING) != 0)
    return;
  const int32_t temp = W(ctx, target, TGT_TABLE);
  if (temp <= 0 || W(ctx, temp, TRF_RANGE_CONJUNCTS) != 0 || W(ctx, temp, TRF_KEY_CONJUNCTS) != 0 ||
      W(ctx, temp, TRF_DIRECTION) == 1 || W(ctx, temp, TRF_UNIQUE) != 0 ||
      W(ctx, temp, TRF_IDENT) != -1)
    return;
  W(ctx, target, TGT_MODE) = kTargetUnique;
  W(ctx, temp, TRF_IDENT) = -2;
}

void NoteSortKeys(SqlCompileCtx* ctx, int32_t node, int32_t source, int32_t order_by) {
  QbeSortKeys& s = Qbe(ctx)->sort;
  const int32_t target = W(ctx, FillingBlock(ctx, source), QSP_TARGET);
  const int32_t mode = W(ctx, target, TGT_MODE);
  if (order_by == 0 || (mode != kTargetSorted && mode != kTargetUnique)) return;
  const int32_t temp = W(ctx, target, TGT_TABLE);
  // The ORDER BY's positions count the result's columns: a counter that
  // numbers a scrollable result's rows ahead of them is none.
  std::vector<int32_t> items;
  for (int32_t c = W(ctx, node, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    if (W(ctx, W(ctx, c, CELL_VALUE), ITM_KIND) != 5) items.push_back(W(ctx, c, CELL_VALUE));
  }
  s.table = temp;
  s.count = 0;
  for (int32_t c = order_by; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t sort = W(ctx, c, CELL_VALUE);
    if (W(ctx, sort, SRT_ORDERING) != 1) continue;
    const int32_t position = W(ctx, sort, SRT_POSITION);
    if (position < 1 || position > static_cast<int32_t>(items.size()))
      NotBuilt(ctx, "QBE: qbtrav STM");
    // The key is the read column's place in the row, wholly inside the key.
    const int32_t column = ItemValue(ctx, items[static_cast<size_t>(position - 1)]);
    if (W(ctx, column, EXN_KIND) != kExprColumnRef || W(ctx, column, EXN_TABLE_REF) != temp)
      NotBuilt(ctx, "QBE: qbtrav STM");
    int32_t length = 0;
    const int32_t code = TypeOf(ctx, column, &length);
    const int32_t offset = W(ctx, column, EXN_ROW_OFFSET);
    int32_t bytes = QbeStorageLength(code, length);
    // A varying value's length field right behind its bytes is of its
    // key: a descending key is its bytes and its length, complemented.
    const int32_t field = W(ctx, column, EXN_ROW_LENGTH_FIELD);
    if ((code == 8 || code == 35) && field == offset + bytes) bytes += QbeLengthFieldBytes(length);
    if (offset < 0 || offset + bytes > W(ctx, temp, TRF_KEY_LENGTH) || s.count >= kQbeSortKeys)
      NotBuilt(ctx, "QBE: qbtrav STM");
    s.keys[s.count][0] = offset;
    s.keys[s.count][1] = bytes;
    ++s.count;
  }
}

void BeginSource(SqlCompileCtx* ctx, int32_t source) {
  const int32_t mode = Block(ctx).result_mode;
  qbspush(ctx);
  qbqpush(ctx);
  QueryBlockFrame& f = Block(ctx);
  f.statement_class = kClassTemporary;
  // A sorted or scrollable result's rows go into their table first.
  f.result_mode = mode == 6 || mode == 7 || mode == 9 ? 5 : mode;
  Qbe(ctx)->table.level_counter = 1;
  Push(ctx, kQbeRoutineStatement, kResumeFirst, source);
}

void EndSource(SqlCompileCtx* ctx) {
  qbqpop(ctx);
  qbspop(ctx);
}

namespace {

// A scrollable result's rows numbered one fetch at a time, as far as the
// row asked for (all of them for the last row): the block that numbers
// them reads its rows in a loop of its own (no grouping, set functions or
// set operation fills the table). A cursor whose positioned changes reach
// its table (kind 58) reads it whole at the start unless it numbers a
// sorted source: a changed row moved ahead of a scan still open would be
// numbered again.
bool LazyNumbering(SqlCompileCtx* ctx) {
  const QbeBlockState& b = State(ctx);
  const QbeWorkArea* w = Qbe(ctx);
  if (b.grouped != 0 || b.aggregate != 0 || w->sort.set_depth != 0 || w->scroll.count < 0 ||
      w->scroll.position < 0)
    return false;
  return w->statement_kind == 57 || (w->statement_kind == 58 && b.source != 0);
}

}  // namespace

void StartFilling(SqlCompileCtx* ctx, int32_t node) {
  QueryBlockFrame& f = Block(ctx);
  QbeBlockState& b = State(ctx);
  const int32_t target = W(ctx, node, QSP_TARGET);
  f.temp_table = W(ctx, target, TGT_TABLE);
  b.temp_kind = W(ctx, target, TGT_MODE);
  // Sorted, merged unique, numbered and grouped fillings.
  if (b.temp_kind != kTargetSorted && b.temp_kind != kTargetUnique &&
      b.temp_kind != kTargetNumbered && b.grouped == 0)
    NotBuilt(ctx, "QBE: qbtrav STM");
  // Each run starts from an empty table; the blocks of a set operation
  // fill the table it emptied. Any other table inside an operand (a
  // grouped subquery's) is emptied at each run as well: left as the run
  // before filled it, the subquery's next run met its own rows (-10101).
  const QbeSortKeys& sets = Qbe(ctx)->sort;
  if (sets.set_depth == 0 || sets.set_tables[sets.set_depth - 1][0] != f.temp_table)
    qbemit2(ctx, kOpDRP, qbgttd(ctx, f.temp_table));
  if (b.grouped != 0) StartGrouping(ctx, node);
  if (b.temp_kind == kTargetNumbered && LazyNumbering(ctx)) {
    // Numbered as far as the fetches ask: the flag stays null until the
    // source is exhausted.
    auto& s = Qbe(ctx)->scroll;
    s.lazy = 1;
    s.filled_flag = qbstoal(ctx, 2);
    qbemit3(ctx, kOpSNV, s.filled_flag, 2);
  }
}

void FillingItem(SqlCompileCtx* ctx, int32_t item) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t row = RowArea(ctx, f.temp_table);
  const int32_t kind = W(ctx, item, ITM_KIND);
  // The counter behind a DISTINCT set function stays 0 (the function keeps
  // its values in a table of its own).
  if (kind == 4) return;
  if (kind == 3 || kind == 5) {
    // A counter keeps rows of equal keys apart, or numbers the rows of a
    // scrollable result (its key): zero at the start, one more at each
    // row, over all the blocks of a set operation.
    int32_t at = row + W(ctx, item, ITM_COUNTER_OFFSET);
    auto& scroll = Qbe(ctx)->scroll;
    if (kind == 5) scroll.key_place = at;
    // The rows numbered are counted outside the row, whose number a read
    // by number overwrites; each row takes the count as its number.
    const bool counted = kind == 5 && scroll.count >= 0;
    if (counted) at = scroll.count;
    if (f.clause_context == kClauseRow) {
      qbemit3(ctx, kOpSIV, at, 10);
      if (counted) qbemit5(ctx, kOpMVN, scroll.key_place, 10, scroll.count, 10);
      return;
    }
    QbeSortKeys& s = Qbe(ctx)->sort;
    int32_t* set = s.set_depth > 0 ? s.set_tables[s.set_depth - 1] : nullptr;
    if (set != nullptr && set[0] == f.temp_table) {
      if (set[1] != 0) return;
      set[1] = 1;
    }
    qbemit3(ctx, kOpSZV, at, 10);
    return;
  }
  if (f.clause_context != kClauseRow) return;
  // The row place has the item's type (a set operation's result column),
  // which may be longer than the value's own. A CHAR column's value under
  // a varying result column leaves its padding behind, as a compare of the
  // two reads it: 'a' of a CHAR(6) and 'a' of a VARCHAR(8) are one row.
  int32_t length = 0;
  const int32_t code = TypeOf(ctx, W(ctx, item, ITM_EXPRESSION), &length);
  const QbeValue& v = Qbe(ctx)->value;
  const int32_t field = W(ctx, item, ITM_LENGTH_FIELD);
  const QbeValue place{row + W(ctx, item, ITM_OFFSET), field >= 0 ? row + field : -1, length};
  QbeMoveByType(ctx, code, place.offset, place.length, place.length_field, v.offset, v.length,
                v.length_field);
  if (place.length_field >= 0 && qbe::PaddedFixed(ctx, ItemValue(ctx, item), code))
    qbe::DropTrailingBlanks(ctx, place, code == 35);
}

void FillingRowDone(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  if (State(ctx).grouped != 0) return;  // the grouping goes back itself
  ComplementKeys(ctx, f.temp_table);
  if (State(ctx).temp_kind == kTargetNumbered)
    CursorKey(ctx, State(ctx).query, CursorKeyMove::kKeep);
  auto& s = Qbe(ctx)->scroll;
  if (State(ctx).temp_kind == kTargetNumbered && s.lazy != 0) {
    // The row is there to be read at once; a number taken already is a
    // fault of the numbering.
    qbfixup(ctx, EnsureLabel(ctx, &s.duplicate_label),
            qbemit3(ctx, kOpINS, qbgttd(ctx, f.temp_table), 0), 2);
  } else {
    qbemit2(ctx, kOpLOA, qbgttd(ctx, f.temp_table));
  }
  // The next row of the source, or its end when a unique access read it;
  // a sorted source goes on from its key complemented again.
  ReadingRowOut(ctx);
  if (f.restart_position <= 0) return;
  if (State(ctx).temp_kind == kTargetNumbered && s.lazy != 0) {
    // On to the next row until the row asked for is numbered (a null
    // number, the last row, never is), then to its read; the next fetch
    // asking further comes back to the source's restart.
    s.fill_restart = f.restart_position;
    JumpBackOnExit(ctx, qbemit(ctx, kOpCNF, 3, s.position, 10, s.count, 10, 0), 6,
                   f.restart_position);
    JumpTo(ctx, EnsureLabel(ctx, &s.read_label));
    return;
  }
  JumpBack(ctx, f.restart_position);
}

namespace {

// Behind a filling block's last row: the last group written, or the table
// counted and sorted (a set operation's once, behind its last block).
void CloseFilling(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  if (State(ctx).grouped != 0) return EndGrouping(ctx);
  // A set operation's table is sorted once, behind its last block.
  const QbeSortKeys& s = Qbe(ctx)->sort;
  if (s.set_depth > 0 && s.set_tables[s.set_depth - 1][0] == f.temp_table) return;
  const int32_t table = qbgttd(ctx, f.temp_table);
  if (State(ctx).temp_kind == kTargetNumbered) {
    auto& s = Qbe(ctx)->scroll;
    if (s.count < 0 || s.key_place < 0) NotBuilt(ctx, "QBE: qbtrav STM");
    if (s.lazy != 0) {
      // Every row numbered: the count is final, the number tested again.
      qbemit3(ctx, kOpSZV, s.filled_flag, 1);
      JumpTo(ctx, EnsureLabel(ctx, &s.test_label));
      return;
    }
  }
  qbemit2(ctx, State(ctx).temp_kind == kTargetUnique ? kOpMRG : kOpSRT, table);
}

}  // namespace

void EndFilling(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
  CloseFilling(ctx);
}

// ---- Set operations (kind 27) ----------------------------------------------------

namespace {

constexpr int32_t kSetRight = 26;
constexpr int32_t kSetDone = 27;

// Each operand is walked in frames of its own that fill the table.
void OperandFrames(SqlCompileCtx* ctx) {
  const int32_t mode = Block(ctx).result_mode;
  qbspush(ctx);
  qbqpush(ctx);
  Block(ctx).statement_class = kClassTemporary;
  Block(ctx).result_mode = mode;
  Qbe(ctx)->table.level_counter = 1;
}

void OperandFramesDone(SqlCompileCtx* ctx) {
  qbqpop(ctx);
  qbspop(ctx);
}

}  // namespace

namespace {

constexpr int32_t kTruthRight = 28;
constexpr int32_t kTruthDone = 29;

// A set operation whose truth value is asked (under IN or EXISTS): it has
// a row when either operand has one, whatever UNION keeps of equal rows,
// so each operand is a truth-value block of its own: the left one's row
// found goes on behind the set operation, none found tries the right one,
// whose exhaustion leaves for the set operation's own exit. The labels of
// the set operation's frame: exit_label the exit, second_label the end.
void OperandOfTruth(SqlCompileCtx* ctx, int32_t operand, int32_t exit) {
  qbspush(ctx);
  qbqpush(ctx);
  Block(ctx).target_kind = kTargetTruth;
  Block(ctx).exit_label = exit;
  Qbe(ctx)->table.level_counter = 1;
  Push(ctx, kQbeRoutineStatement, kResumeFirst, operand);
}

void TruthSetOperation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  switch (resume) {
    case kResumeFirst: {
      QueryBlockFrame& f = Block(ctx);
      f.second_label = qblabnew(ctx);
      const int32_t right = qblabnew(ctx);
      f.continue_label = right;
      Push(ctx, kQbeRoutineStatement, kTruthRight, node);
      OperandOfTruth(ctx, W(ctx, node, SOP_FIRST), right);
      return;
    }
    case kTruthRight: {
      EndSource(ctx);
      QueryBlockFrame& f = Block(ctx);
      JumpTo(ctx, f.second_label);
      qblabset(ctx, f.continue_label, qbcodepos(ctx));
      Push(ctx, kQbeRoutineStatement, kTruthDone, node);
      OperandOfTruth(ctx, W(ctx, node, SOP_SECOND), f.exit_label);
      return;
    }
    case kTruthDone:
      EndSource(ctx);
      qblabset(ctx, Block(ctx).second_label, qbcodepos(ctx));
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav EXP");
  }
}

constexpr int32_t kValueRight = 32;
constexpr int32_t kValueDone = 33;

// Whether every set operation of the tree at `node` has the ALL flag
// `all`.
bool SameAll(SqlCompileCtx* ctx, int32_t node, int32_t all) {
  std::vector<int32_t> nodes{node};
  for (size_t k = 0; k < nodes.size() && k < 4096; ++k) {
    const int32_t n = nodes[k];
    if (n <= 0 || W(ctx, n, STN_KIND) != kKindSetOperation) continue;
    if ((W(ctx, n, SOP_ALL) == 1) != (all == 1)) return false;
    nodes.push_back(W(ctx, n, SOP_FIRST));
    nodes.push_back(W(ctx, n, SOP_SECOND));
  }
  return true;
}

// An operand's number as a 4-digit decimal (4 bytes): 1000 + n.
constexpr int32_t kOriginBase = 1000;
constexpr int32_t kOriginLeaves = 8000;

struct OriginWalk {
  int32_t leaf;
  int32_t count = 0;
  int32_t number = 0;  // the leaf's, 0 not found
  int32_t lowest = 0;  // the lowest origin an equal row of the leaf repeats
};

// Numbers the operands of the tree at `node` from the left; at `leaf`
// notes the lowest operand number whose row an equal row of `leaf` only
// repeats: the first operand under the highest UNION above it (the rows
// of that UNION's operands are one set), else the leaf itself when it is
// DISTINCT, else none (its own number + 1).
void NumberOperands(SqlCompileCtx* ctx, int32_t node, int32_t union_first, int32_t depth,
                    OriginWalk* w) {
  if (depth > kQbeQueryStackSlots * 8 || w->count >= kOriginLeaves)
    NotBuilt(ctx, "QBE: qbtrav EXP");
  if (node <= 0 || W(ctx, node, STN_KIND) != kKindSetOperation) {
    const int32_t n = ++w->count;
    if (node != w->leaf) return;
    const bool distinct = W(ctx, node, QSP_DISTINCT) != 0 || W(ctx, node, QSP_QUANTIFIER) == 1;
    w->number = n;
    w->lowest = union_first != 0 ? union_first : distinct ? n : n + 1;
    return;
  }
  if (union_first == 0 && W(ctx, node, SOP_ALL) != 1) union_first = w->count + 1;
  NumberOperands(ctx, W(ctx, node, SOP_FIRST), union_first, depth + 1, w);
  NumberOperands(ctx, W(ctx, node, SOP_SECOND), union_first, depth + 1, w);
}

// A set operation giving one value (a scalar subquery over a UNION): each
// operand is a one-value block of its own in frames of its own, all of
// them moving their rows into one result and counting them in one flag:
// the first operand makes both, the later ones go on with them. Under
// UNION a later row equal to the result is no second row; under UNION ALL
// it is (-10107); in a tree mixing the two, as the operands' places in it
// say.
void OperandOfValue(SqlCompileCtx* ctx, int32_t operand, int32_t distinct) {
  const QueryBlockFrame& parent = Block(ctx);
  const QbeBlockState shared = State(ctx);
  const int32_t place[3] = {parent.value_place[0], parent.value_place[1], parent.value_place[2]};
  qbspush(ctx);
  qbqpush(ctx);
  QueryBlockFrame& f = Block(ctx);
  f.target_kind = kTargetOneValue;
  f.second_label = qblabnew(ctx);
  Qbe(ctx)->table.level_counter = 1;
  QbeBlockState& b = State(ctx);
  b.value_distinct = distinct;
  b.value_root = shared.value_root;
  b.value_origin = shared.value_origin;
  if (shared.value_shared != 0) {
    for (int32_t k = 0; k < 3; ++k) f.value_place[k] = place[k];
    b.flag_area = shared.flag_area;
    b.value_bytes = shared.value_bytes;
    b.value_shared = 1;
  }
  Push(ctx, kQbeRoutineStatement, kResumeFirst, operand);
}

// An operand done: its result and flag are the set operation's from now on.
void OperandOfValueDone(SqlCompileCtx* ctx) {
  const QueryBlockFrame& f = Block(ctx);
  const int32_t place[3] = {f.value_place[0], f.value_place[1], f.value_place[2]};
  const QbeBlockState made = State(ctx);
  EndSource(ctx);
  QueryBlockFrame& g = Block(ctx);
  for (int32_t k = 0; k < 3; ++k) g.value_place[k] = place[k];
  QbeBlockState& b = State(ctx);
  b.flag_area = made.flag_area;
  b.value_bytes = made.value_bytes;
  b.value_shared = 1;
}

void ValueSetOperation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  // A tree mixing UNION and UNION ALL: every operand compares its rows
  // with the result, and the operand that made it decides whether an equal
  // row is a second one (OneValueOrigin).
  if (resume == kResumeFirst && State(ctx).value_root == 0 &&
      !SameAll(ctx, node, W(ctx, node, SOP_ALL))) {
    State(ctx).value_root = node;
    State(ctx).value_origin = qbstoal(ctx, kOriginPlaceBytes);
  }
  const int32_t distinct = State(ctx).value_root != 0 || W(ctx, node, SOP_ALL) != 1 ? 1 : 0;
  switch (resume) {
    case kResumeFirst:
      Push(ctx, kQbeRoutineStatement, kValueRight, node);
      OperandOfValue(ctx, W(ctx, node, SOP_FIRST), distinct);
      return;
    case kValueRight:
      OperandOfValueDone(ctx);
      Push(ctx, kQbeRoutineStatement, kValueDone, node);
      OperandOfValue(ctx, W(ctx, node, SOP_SECOND), distinct);
      return;
    case kValueDone:
      OperandOfValueDone(ctx);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav EXP");
  }
}

constexpr int32_t kRowsRight = 30;
constexpr int32_t kRowsDone = 31;

// The statement's UNION ALL without a table (no order asked): each
// operand's rows go out as they come, a block after the other, in frames
// of their own as the statement's own block (level 1, class 0); the first
// block lays out the output places, the later ones send their values
// through them.
void OperandOfRows(SqlCompileCtx* ctx, int32_t operand) {
  const int32_t mode = Block(ctx).result_mode;
  qbspush(ctx);
  qbqpush(ctx);
  QueryBlockFrame& f = Block(ctx);
  f.statement_class = kClassQuery;
  f.level = 1;
  f.result_mode = mode;
  Qbe(ctx)->table.level_counter = 1;
  Qbe(ctx)->table.block_level = 1;
  QbeWorkArea* w = Qbe(ctx);
  w->output_rebind = w->output_count > 0 ? 0 : -1;
  Push(ctx, kQbeRoutineStatement, kResumeFirst, operand);
}

// An operand's end: a block's row leaves (EXI) and the next get follows; its
// exhaustion goes on with the next operand. A set operation's operands
// ended their own.
void OperandOfRowsDone(SqlCompileCtx* ctx, int32_t operand) {
  QueryBlockFrame& f = Block(ctx);
  if (W(ctx, operand, STN_KIND) == kKindQuerySpec) {
    if (State(ctx).has_from == 0) NotBuilt(ctx, "QBE: qbtrav EXP");
    qbselmv(ctx, f.select_list);
    if (f.restart_position > 0) {
      qbemit2(ctx, kOpEXI, qbreldisp(ctx, f.restart_position));
    } else {
      qbemit2(ctx, kOpEXI, 2);  // one row: it goes on behind the exit
    }
    if (f.continue_label != 0) qblabset(ctx, f.continue_label, qbcodepos(ctx));
    qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
  }
  EndSource(ctx);
}

bool RowsSetOperation(SqlCompileCtx* ctx, int32_t node) {
  const QueryBlockFrame& f = Block(ctx);
  if (f.statement_class != kClassQuery || f.level != 1 || f.target_kind != 0) return false;
  const int32_t filling = FillingBlock(ctx, node);
  return filling != 0 && W(ctx, filling, QSP_TARGET) == 0 && W(ctx, node, SOP_ALL) == 1;
}

}  // namespace

QbeOrigin OneValueOrigin(SqlCompileCtx* ctx) {
  const QbeBlockState& b = State(ctx);
  OriginWalk w;
  w.leaf = b.query;
  NumberOperands(ctx, b.value_root, 0, 0, &w);
  if (w.number == 0) NotBuilt(ctx, "QBE: qbtrav EXP");
  return {b.value_origin, qbintcon(ctx, kOriginBase + w.number),
          qbintcon(ctx, kOriginBase + w.lowest)};
}

void SetOperation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QbeSortKeys& s = Qbe(ctx)->sort;
  const QueryBlockFrame& g = Block(ctx);
  if (resume == kTruthRight || resume == kTruthDone ||
      (resume == kResumeFirst && g.statement_class == kClassQuery &&
       g.target_kind == kTargetTruth && g.exit_label != 0)) {
    TruthSetOperation(ctx, node, resume);
    return;
  }
  if (resume == kValueRight || resume == kValueDone ||
      (resume == kResumeFirst && g.statement_class == kClassQuery &&
       g.target_kind == kTargetOneValue)) {
    ValueSetOperation(ctx, node, resume);
    return;
  }
  if (resume == kRowsRight) {
    OperandOfRowsDone(ctx, W(ctx, node, SOP_FIRST));
    Push(ctx, kQbeRoutineStatement, kRowsDone, node);
    OperandOfRows(ctx, W(ctx, node, SOP_SECOND));
    return;
  }
  if (resume == kRowsDone) {
    OperandOfRowsDone(ctx, W(ctx, node, SOP_SECOND));
    Qbe(ctx)->output_rebind = -1;
    Qbe(ctx)->output_typed = 0;
    return;
  }
  if (resume == kResumeFirst && RowsSetOperation(ctx, node)) {
    Qbe(ctx)->output_typed = 1;
    Push(ctx, kQbeRoutineStatement, kRowsRight, node);
    OperandOfRows(ctx, W(ctx, node, SOP_FIRST));
    return;
  }
  switch (resume) {
    case kResumeFirst: {
      // Its rows go into a temporary table (UNION ALL without an order
      // sends them out as they come, which is not built).
      const int32_t filling = FillingBlock(ctx, node);
      if (Block(ctx).statement_class != kClassTemporary || filling == 0 ||
          W(ctx, filling, QSP_TARGET) == 0 || s.set_depth >= kQbeQueryStackSlots)
        NotBuilt(ctx, "QBE: qbtrav EXP");
      const int32_t temp = W(ctx, W(ctx, filling, QSP_TARGET), TGT_TABLE);
      const bool own = s.set_depth == 0 || s.set_tables[s.set_depth - 1][0] != temp;
      if (own) qbemit2(ctx, kOpDRP, qbgttd(ctx, temp));
      s.set_tables[s.set_depth][0] = temp;
      s.set_tables[s.set_depth][1] = own ? 0 : s.set_tables[s.set_depth - 1][1];
      ++s.set_depth;
      Push(ctx, kQbeRoutineStatement, kSetRight, node);
      OperandFrames(ctx);
      Push(ctx, kQbeRoutineStatement, kResumeFirst, W(ctx, node, SOP_FIRST));
      return;
    }
    case kSetRight:
      OperandFramesDone(ctx);
      Push(ctx, kQbeRoutineStatement, kSetDone, node);
      OperandFrames(ctx);
      Push(ctx, kQbeRoutineStatement, kResumeFirst, W(ctx, node, SOP_SECOND));
      return;
    case kSetDone: {
      OperandFramesDone(ctx);
      const int32_t temp = s.set_tables[--s.set_depth][0];
      const bool own = s.set_depth == 0 || s.set_tables[s.set_depth - 1][0] != temp;
      if (!own) {
        s.set_tables[s.set_depth - 1][1] = s.set_tables[s.set_depth][1];
        return;
      }
      qbemit2(ctx, kOpSRT, qbgttd(ctx, temp));
      return;
    }
    default:
      NotBuilt(ctx, "QBE: qbtrav EXP");
  }
}

void ReadingRow(SqlCompileCtx* ctx, int32_t ref) {
  if (State(ctx).source != 0) ComplementKeys(ctx, ref);
}

void ReadingRowOut(SqlCompileCtx* ctx) {
  // The next get goes on from the key the table holds, complemented.
  if (State(ctx).source != 0 && Qbe(ctx)->sort.table != 0)
    ComplementKeys(ctx, Qbe(ctx)->sort.table);
}

// ---- A block of set functions without GROUP BY -------------------------------

bool AggregateBlock(SqlCompileCtx* ctx, int32_t node) {
  if (W(ctx, node, QSP_GROUP_BY) != 0) return false;
  if (W(ctx, node, QSP_SET_FUNCTIONS) == 0 && W(ctx, node, QSP_HAVING) == 0) return false;
  // One row: to the cursor from the query's own block, or the value of a
  // one-value subquery.
  const QueryBlockFrame& f = Block(ctx);
  const bool cursor = f.statement_class == kClassQuery && f.level == 1;
  const bool value = f.statement_class == kClassOneValue;
  const bool truth = f.statement_class == kClassTruth && f.exit_label != 0;
  // Or the one row of a table's filling (a scrollable result numbers it).
  const bool filling = f.statement_class == kClassTemporary && W(ctx, node, QSP_TARGET) != 0;
  if (!cursor && !value && !truth && !filling) NotBuilt(ctx, "QBE: qbtrav STM");
  return true;
}

void StartAggregate(SqlCompileCtx* ctx, int32_t node) {
  PushSetFunctions(ctx, node, kEvalKeyMatch);
}

void AggregateRow(SqlCompileCtx* ctx, int32_t node) {
  PushSetFunctions(ctx, node, kEvalGroupRow);
}

// MIN and MAX read along a key of the block's one table (the optimizer's
// running conditions on every function): the first row fed with a value
// is the answer, and the rows end there. A function that counted no value
// yet (the rows so far held nulls) reads on.
void AggregateRowDone(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t query = State(ctx).query;
  const int32_t from = W(ctx, query, QSP_FROM);
  const std::vector<int32_t> functions = OptBlockSetFunctions(ctx, query);
  bool early = from != 0 && W(ctx, from, CELL_NEXT) == 0 && !functions.empty() &&
               W(ctx, W(ctx, from, CELL_VALUE), FRM_FORM) == 0 && f.restart_position > 0;
  for (int32_t fn : functions) early = early && W(ctx, fn, EXN_SF_RUNNING) != 0;
  if (early) {
    const int32_t zero = qbintcon(ctx, 0);
    for (int32_t fn : functions) {
      JumpBackOnExit(
          ctx,
          qbemit(ctx, kOpCNT, 1, QbeSetFunctionCounter(ctx, fn), kQbeCounterDigits, zero, 1, 0), 6,
          f.restart_position);
    }
    JumpTo(ctx, EnsureLabel(ctx, &f.end_label));
    return;
  }
  if (f.restart_position > 0) JumpBack(ctx, f.restart_position);
}

void EndAggregate(SqlCompileCtx* ctx, int32_t node) {
  QueryBlockFrame& f = Block(ctx);
  // The rows are exhausted: the results made, then the HAVING and the
  // select list over them, in the frames pushed here (the last runs first).
  qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
  f.restart_position = 0;
  State(ctx).has_from = 0;
  f.continue_label = qblabnew(ctx);
  Push(ctx, kQbeRoutineStatement, kAggregateOut, node);
  if (f.statement_class != kClassTruth)
    Push(ctx, kQbeRoutineSelectList, kResumeFirst, f.select_list);
  Push(ctx, kQbeRoutineStatement, kAggregateValues, node);
  const int32_t having = W(ctx, node, QSP_HAVING);
  if (having != 0) {
    Push(ctx, kQbeRoutineExpression, kResumeFirst, having);
    Push(ctx, kQbeRoutineStatement, kAggregateHaving, node);
  }
  PushSetFunctions(ctx, node, kEvalGroupEnd);
}

void AggregateStep(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  switch (resume) {
    case kAggregateHaving:
      // A HAVING that fails leaves no row (a truth value: none found).
      OpenCondition(ctx, qblabnew(ctx),
                    f.statement_class == kClassTruth ? f.exit_label : f.continue_label);
      Clause(ctx, kClauseCondition);
      return;
    case kAggregateValues:
      if (W(ctx, node, QSP_HAVING) != 0) {
        qblabset(ctx, f.true_label, qbcodepos(ctx));
        CloseCondition(ctx);
      }
      Clause(ctx, kEvalPlain);
      // A filling block's items move their values into the table's row as
      // they are computed, the counter raised to 1.
      if (f.statement_class == kClassTemporary) f.clause_context = kClauseRow;
      return;
    case kAggregateOut:
      // A truth value: its one row found, falling through behind the block.
      if (f.statement_class == kClassTruth) return;
      if (f.statement_class == kClassTemporary) {
        // The one row loaded (none when the HAVING refused it), then the
        // table closed as behind any filling's rows.
        ComplementKeys(ctx, f.temp_table);
        qbemit2(ctx, kOpLOA, qbgttd(ctx, f.temp_table));
        qblabset(ctx, f.continue_label, qbcodepos(ctx));
        CloseFilling(ctx);
        return;
      }
      if (f.statement_class == kClassOneValue) {
        // The subquery's value; a refused HAVING leaves it null. Its one
        // row counts as any block's: an operand of a set operation that
        // comes after another's row is a second row.
        const int32_t item = W(ctx, f.select_list, CELL_VALUE);
        int32_t length = 0;
        const int32_t code = TypeOf(ctx, ItemValue(ctx, item), &length);
        const QbeValue v = qbe::PlaceValue(ctx, ItemValue(ctx, item));
        OneValueRow(ctx, code, length, v, f.continue_label);
        qblabset(ctx, f.continue_label, qbcodepos(ctx));
        return;
      }
      qbselmv(ctx, f.select_list);
      qbemit2(ctx, kOpEND, 0);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav STM");
  }
}

// ---- An UPDATE of the own key through a copy of its rows ---------------------

void StartUpdateCopy(SqlCompileCtx* ctx, int32_t target) {
  const int32_t copy = W(ctx, target, TRF_UPDATE_COPY);
  qbemit2(ctx, kOpDRP, qbgttd(ctx, copy));
  qbemit3(ctx, kOpSZV, RowArea(ctx, copy), 10);
}

void UpdateFromCopy(SqlCompileCtx* ctx, int32_t target) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t copy = W(ctx, target, TRF_UPDATE_COPY);
  const int32_t copy_table = qbgttd(ctx, copy), table = qbgttd(ctx, target);
  const int32_t copy_row = RowArea(ctx, copy), row = RowArea(ctx, target);
  const int32_t bytes = W(ctx, target, TRF_ROW_BYTES);
  const int32_t counter_bytes = W(ctx, copy, TRF_KEY_LENGTH);
  // Each qualifying row, whole, behind its counter.
  qbemit3(ctx, kOpSIV, copy_row, 10);
  qbemit4(ctx, kOpMVB, copy_row + counter_bytes, row, bytes);
  qbemit2(ctx, kOpLOA, copy_table);
  if (f.restart_position > 0) JumpBack(ctx, f.restart_position);
  qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
  qbemit2(ctx, kOpSRT, copy_table);
  // Read back: each row found again by its key and changed; one gone
  // meanwhile is passed over.
  f.end_label = 0;
  qbemit2(ctx, kOpIGN, copy_table);
  const int32_t next = qbcodepos(ctx);
  qbfixup(ctx, EnsureLabel(ctx, &f.end_label), qbemit3(ctx, kOpGNR, copy_table, 0), 2);
  qbemit4(ctx, kOpMVB, row, copy_row + counter_bytes, bytes);
  JumpBackOnExit(ctx, qbemit3(ctx, kOpGUR, table, 0), 2, next);
  f.restart_position = next;
}

}  // namespace qbw
