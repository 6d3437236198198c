// Rewrites and temporary tables (opt_rewrites.h).
#include "sql/back/opt_rewrites.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/back/opt_rewrite_support.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/engine/statement_prescan.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"
#include "sql/front/sql_types.h"

namespace {

using walk_words::W;

}  // namespace

namespace opt_rewrite {

int32_t TypeWordOf(SqlCompileCtx* ctx, int32_t expr, int32_t word) {
  int32_t type = expr > 0 ? W(ctx, expr, EXN_TYPE) : 0;
  return type > 0 ? W(ctx, type, word) : 0;
}

// The bytes of a row item's value.
int32_t ItemStorage(SqlCompileCtx* ctx, int32_t expr, int32_t truncate) {
  const int32_t code = TypeWordOf(ctx, expr, TD_CODE);
  int32_t length = TypeWordOf(ctx, expr, TD_LENGTH);
  const int32_t second = TypeWordOf(ctx, expr, TD_SCALE);
  if (code >= 31 && code <= 33) return qctyplen(code, length, second);
  if (truncate != 0 &&
      (code == 4 || code == 8 || code == 29 || code == 30 || code == 34 || code == 35)) {
    // No column limit is configured in this compiler: the length stands.
  }
  if (length < 0) length = 0;
  switch (code) {
    case 4:
    case 8:
    case 29:
    case 30:
      return length + 1;
    case 34:
    case 35:
      return 3 * length + 1;
    default:
      break;
  }
  if (expr > 0 && W(ctx, expr, EXN_KIND) == kExprAvg && code == 1) {
    return qcdeclen(std::min(length + 10, kSqlMaxDecimalDigits));
  }
  return qcdeclen(length);
}

std::vector<int32_t> Cells(SqlCompileCtx* ctx, int32_t list) {
  std::vector<int32_t> out;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) out.push_back(W(ctx, c, CELL_VALUE));
  return out;
}

std::vector<int32_t> FromRefs(SqlCompileCtx* ctx, int32_t from) {
  std::vector<int32_t> items = Cells(ctx, from), refs;
  for (size_t k = 0; k < items.size() && k < 4096; ++k) {
    const int32_t item = items[k];
    if (item <= 0) continue;
    if (W(ctx, item, FRM_FORM) != 0) {
      items.push_back(W(ctx, item, FRM_CORRELATION));
      items.push_back(W(ctx, item, FRM_RIGHT));
    } else if (W(ctx, item, FRM_BOUND) > 0) {
      refs.push_back(W(ctx, item, FRM_BOUND));
    }
  }
  return refs;
}

int32_t ListOf(SqlCompileCtx* ctx, const std::vector<int32_t>& values) {
  int32_t list = 0;
  for (auto it = values.rbegin(); it != values.rend(); ++it) list = qqlcons(ctx, list, *it);
  return list;
}

// A new kind 2 row item over an expression, shaped as a select item: its
// word 3 a wrapper (kind 34) of the expression's type.
int32_t NewItem(SqlCompileCtx* ctx, int32_t expr) {
  int32_t item = PredicateNode(ctx, 2, expr > 0 ? &W(ctx, expr, EXN_LINE) : nullptr, expr, 0, 0);
  int32_t wrapper = W(ctx, item, ITM_EXPRESSION);
  if (expr > 0) {
    for (int32_t w : {EXN_TYPE, EXN_DERIVATION, EXN_TYPE_CLASS, EXN_NULLABLE, EXN_TYPE_FLAG,
                      EXN_COLLATION_LEVEL, EXN_COLLATION, EXN_COLUMNS}) {
      W(ctx, wrapper, w) = W(ctx, expr, w);
    }
  }
  W(ctx, wrapper, EXN_ANALYSED) = 1;
  return item;
}

int32_t Counter(SqlCompileCtx* ctx, int32_t kind) {
  return PredicateNode(ctx, kind, nullptr, 0, 0, 0);
}

int32_t CollatedItem(SqlCompileCtx* ctx, int32_t value, int32_t collation, bool judge) {
  if (typing::IsBuiltInCollation(collation)) return NewItem(ctx, value);
  const int32_t code = TypeWordOf(ctx, value, TD_CODE);
  if (judge && code != 4 && code != 8) {
    qcerrec(ctx, &W(ctx, value, EXN_LINE), "QOP", ERR_COLLATE_ORDERING_ITEM_NOT_TYPE, kSevSqlError,
            "");
  }
  constexpr int32_t kCollateLevel = 3;  // a collation named by COLLATE
  const int32_t node = typing::CollationNode(ctx, value, kCollateLevel, collation);
  W(ctx, node, EXN_ANALYSED) = 1;
  return NewItem(ctx, node);
}

// The value expression of a select item (the wrapper's operand).
int32_t ItemValue(SqlCompileCtx* ctx, int32_t item) {
  int32_t v = W(ctx, item, ITM_EXPRESSION);
  while (v > 0 && W(ctx, v, EXN_KIND) == kExprWrapper && W(ctx, v, EXN_OPERAND1) > 0) {
    v = W(ctx, v, EXN_OPERAND1);
  }
  return v;
}

// A column reference to row item `item` of a temporary table.
int32_t TemporaryColumn(SqlCompileCtx* ctx, int32_t temp, int32_t item, int32_t position) {
  int32_t source = W(ctx, item, ITM_EXPRESSION);
  int32_t node = ExprFixed(ctx, kExprColumnRef, nullptr, nullptr, 0);
  for (int32_t w : {3, EXN_TYPE, EXN_TYPE_CLASS, EXN_NULLABLE, EXN_TYPE_FLAG}) {
    W(ctx, node, w) = source > 0 ? W(ctx, source, w) : 0;
  }
  W(ctx, node, EXN_CLASS) = 5;
  W(ctx, node, EXN_TABLE_REF) = temp;
  // Its place in the temporary row, where the program builder reads a
  // column's place; its number is its 1-based position in the row.
  W(ctx, node, EXN_ROW_OFFSET) = W(ctx, item, ITM_OFFSET);
  W(ctx, node, EXN_ROW_LENGTH_FIELD) = W(ctx, item, ITM_LENGTH_FIELD);
  W(ctx, node, EXN_COLUMN_ID) = position;
  int32_t value = ItemValue(ctx, item);
  if (value > 0 && W(ctx, value, EXN_KIND) == kExprColumnRef) {
    W(ctx, node, 33) = W(ctx, value, 33);
    W(ctx, node, 37) = W(ctx, value, 37);
  }
  int32_t stats = TreeDoubleRecord(ctx);
  const double none = -1.0;
  std::memcpy(&W(ctx, stats, CST_LOW), &none, sizeof none);
  std::memcpy(&W(ctx, stats, CST_HIGH), &none, sizeof none);
  W(ctx, stats, CST_DISTINCT) = -1;
  W(ctx, node, EXN_STATISTICS) = stats;
  W(ctx, temp, TRF_COLUMNS) = qqlcons(ctx, W(ctx, temp, TRF_COLUMNS), node);
  return node;
}

// Select items over temporary columns, one per row item in order; a kind 3
// counter is appended unless `counter` is 1.
int32_t TemporaryColumns(SqlCompileCtx* ctx, const std::vector<int32_t>& items, int32_t counter,
                         int32_t temp) {
  std::vector<int32_t> out;
  int32_t position = 0;
  for (int32_t item : items) {
    ++position;
    if (W(ctx, item, ITM_KIND) != 2) continue;
    int32_t column = TemporaryColumn(ctx, temp, item, position);
    int32_t select = NewItem(ctx, column);
    W(ctx, select, 4) = W(ctx, item, 4);  // the item's name and AS mark stay
    W(ctx, select, 5) = W(ctx, item, 5);
    out.push_back(select);
  }
  if (counter != 1) out.push_back(Counter(ctx, 3));
  return ListOf(ctx, out);
}

// The common shape: the block at `query` now reads the temporary table and
// a new node holds the query that fills it (target mode `mode`).
int32_t Target(SqlCompileCtx* ctx, int32_t temp, int32_t mode) {
  int32_t values[2] = {temp, mode};
  return TreeRecord(ctx, 2, values);
}

int32_t ReadingBlock(SqlCompileCtx* ctx, int32_t temp, int32_t select, int32_t source,
                     int32_t like) {
  int32_t fresh = StmtGeneric(ctx, 28, &W(ctx, like, STN_LINE));
  int32_t leaf = JoinLeaf(ctx, 0, 0, 0);
  W(ctx, leaf, FRM_FORM) = 0;
  W(ctx, leaf, FRM_BOUND) = temp;
  W(ctx, fresh, QSP_SELECT) = select;
  W(ctx, fresh, QSP_FROM) = qqlcons(ctx, 0, leaf);
  W(ctx, fresh, QSP_NEXT) = source;
  W(ctx, fresh, QSP_LEVEL) = W(ctx, like, STN_KIND) == 28 ? W(ctx, like, QSP_LEVEL) : 0;
  return fresh;
}

int32_t SplitQuery(SqlCompileCtx* ctx, int32_t query, int32_t temp, int32_t mode,
                   int32_t reading_select) {
  int32_t target = Target(ctx, temp, mode);
  // After the exchange the reading block's source is the filling query.
  int32_t fresh = ReadingBlock(ctx, temp, reading_select, 0, query);
  W(ctx, fresh, QSP_NEXT) = fresh;
  W(ctx, query, QSP_TARGET) = target;
  int32_t* a = &W(ctx, query, 0);
  int32_t* b = &W(ctx, fresh, 0);
  for (int32_t w = 0; w < kStmtNodeWords; ++w) std::swap(a[w], b[w]);
  return fresh;
}

int32_t LayoutLimit(SqlCompileCtx* ctx, const std::vector<int32_t>& items, int32_t key_count,
                    int32_t varying_last, int32_t truncate, int32_t* key_length,
                    int32_t* row_length) {
  int32_t row_number = 0;
  return qoarof(ctx, ListOf(ctx, items), key_count, key_length, row_length, &row_number,
                varying_last, truncate);
}

}  // namespace opt_rewrite

using namespace opt_rewrite;

namespace {

// Set functions of a block: in its select list and HAVING, not inside
// subqueries.
void SetFunctions(SqlCompileCtx* ctx, int32_t node, std::vector<int32_t>* out) {
  std::vector<int32_t> stack{node};
  while (!stack.empty()) {
    int32_t e = stack.back();
    stack.pop_back();
    if (e <= 0) continue;
    int32_t kind = W(ctx, e, EXN_KIND);
    if (kind == kExprSubquery || kind < 0 || kind > kExprConversion) continue;
    if (kind >= kExprCount && kind <= kExprMin) {
      if (std::find(out->begin(), out->end(), e) == out->end()) out->push_back(e);
      continue;
    }
    TreeChild child[kMaxExprChildren];
    int32_t n = TreeExprChildren(kind, child);
    for (int32_t i = n - 1; i >= 0; --i) {
      int32_t v = W(ctx, e, child[i].word);
      if (v <= 0) continue;
      if (child[i].kind == kRefExpression) stack.push_back(v);
      if (child[i].kind == kRefExpressionList) {
        std::vector<int32_t> vs = Cells(ctx, v);
        for (auto it = vs.rbegin(); it != vs.rend(); ++it) stack.push_back(*it);
      }
    }
  }
}

bool SameColumn(SqlCompileCtx* ctx, int32_t a, int32_t b) {
  return a > 0 && b > 0 && W(ctx, a, EXN_KIND) == kExprColumnRef &&
         W(ctx, b, EXN_KIND) == kExprColumnRef &&
         W(ctx, a, EXN_TABLE_REF) == W(ctx, b, EXN_TABLE_REF) &&
         W(ctx, a, EXN_COLUMN_ID) == W(ctx, b, EXN_COLUMN_ID);
}

}  // namespace

std::vector<int32_t> OptBlockSetFunctions(SqlCompileCtx* ctx, int32_t query) {
  std::vector<int32_t> out;
  for (int32_t item : Cells(ctx, W(ctx, query, QSP_SELECT))) {
    SetFunctions(ctx, W(ctx, item, ITM_EXPRESSION), &out);
  }
  SetFunctions(ctx, W(ctx, query, QSP_HAVING), &out);
  return out;
}

int32_t qoarof(SqlCompileCtx* ctx, int32_t items, int32_t key_count, int32_t* key_length,
               int32_t* row_length, int32_t* row_number_offset, int32_t varying_last,
               int32_t truncate) {
  int64_t offset = 0;
  int32_t laid = 0;
  *key_length = 0;
  *row_number_offset = -1;
  std::vector<int32_t> list = Cells(ctx, items);
  for (int32_t item : list) {
    const int32_t kind = W(ctx, item, ITM_KIND);
    if (kind == 2) {
      if (W(ctx, item, ITM_LENGTH) != 0) qcinterr(ctx, "QOP: qoarof", ERR_ITEM_LAID_OUT_TWICE);
      int32_t expr = W(ctx, item, ITM_EXPRESSION);
      int32_t code = TypeWordOf(ctx, expr, TD_CODE);
      int32_t storage = ItemStorage(ctx, expr, truncate);
      W(ctx, item, ITM_OFFSET) = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
      W(ctx, item, ITM_LENGTH) = std::max(storage, 1);
      W(ctx, item, ITM_LENGTH_FIELD) = -1;
      offset += storage;
      // A varying value's length field stays right behind its bytes, in
      // the key: a VARCHAR's trailing blanks are its own, so 't5' and
      // 't5 ' are two keys, as the unique keys of a stored table hold them.
      if (code == 8 || code == 30 || code == 35) {
        W(ctx, item, ITM_LENGTH_FIELD) = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
        offset += qcdecdig(TypeWordOf(ctx, expr, TD_LENGTH));
      }
    } else if (kind >= 3 && kind <= 5) {
      W(ctx, item, ITM_COUNTER_OFFSET) = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
      offset += kCounterBytes;
    }
    ++laid;
    if (laid == key_count) *key_length = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
  }
  if (ctx->statement_kind == 58) {
    *row_number_offset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
    offset += 8;
  }
  // Asked to put the length fields last (behind the key), none is: the
  // key holds every varying value's length.
  (void)varying_last;
  *row_length = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
  const int32_t limit = qmrunkernel(2);
  if (*row_length > limit) {
    std::string text =
        std::string("L\t") + std::to_string(*row_length) + '\xff' + "M\t" + std::to_string(limit);
    qcerrec(ctx, ctx->position, "QOP", ERR_TEMPORARY_ROW_LONGER_SERVER, kSevSqlError, text.c_str());
  }
  return limit;
}

int32_t OptTemporaryTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t row_length,
                          int32_t item_count, int32_t key_length, int32_t condition) {
  int32_t ref = qqwsal(ctx, kTableRefWords * 4);
  std::memset(qqwsadr(ctx, ref), 0, kTableRefWords * 4);
  W(ctx, ref, TRF_TABLE_ID) = -1;
  W(ctx, ref, TRF_IDENT) = -1;
  W(ctx, ref, TRF_TEMP_KIND) = 4;
  W(ctx, ref, TRF_TEMP_USE) = 0;
  W(ctx, ref, TRF_ROWS) = -1;
  W(ctx, ref, TRF_KEY_LENGTH) = key_length;
  W(ctx, ref, TRF_COLUMN_COUNT) = item_count;
  W(ctx, ref, TRF_ROW_BYTES) = row_length;
  // A temporary table asks for no work area and is never a plain
  // descriptor; it has no index to be positioned by.
  W(ctx, ref, TRF_WORK_AREA) = 0;
  W(ctx, ref, TRF_PLAIN_FLAGS) = -1;
  W(ctx, ref, TRF_PLAIN_FLAGS + 1) = 0;
  W(ctx, ref, TRF_PLAIN_FLAGS + 2) = 0;
  W(ctx, ref, TRF_INDEX_POSITIONING) = -1;
  W(ctx, ref, TRF_DATA_PAGE) = 2048;
  W(ctx, ref, TRF_INDEX_PAGE) = 2048;
  W(ctx, ref, TRF_LEVELS) = -1;
  W(ctx, ref, TRF_PATH) = -1;
  W(ctx, ref, TRF_RESIDUAL) = condition;
  wa.temporary_tables = qqlcons(ctx, wa.temporary_tables, ref);
  return ref;
}

namespace {

// The SELECT blocks a subquery's rows come from: the block itself, or each
// operand block of its set operation, left to right.
std::vector<int32_t> OperandBlocks(SqlCompileCtx* ctx, int32_t statement) {
  std::vector<int32_t> blocks;
  std::vector<int32_t> stack{statement};
  while (!stack.empty()) {
    const int32_t node = stack.back();
    stack.pop_back();
    if (node <= 0) continue;
    const int32_t kind = W(ctx, node, STN_KIND);
    if (kind == 27) {
      stack.push_back(W(ctx, node, SOP_SECOND));
      stack.push_back(W(ctx, node, SOP_FIRST));
    } else if (kind == 28) {
      blocks.push_back(node);
    }
  }
  return blocks;
}

// The value the block's first select item computes, under its wrapper: the
// wrapper only stands for a value placed already, which nothing has
// placed where a condition of the block tests it.
int32_t FirstItemValue(SqlCompileCtx* ctx, int32_t block) {
  const int32_t first = W(ctx, block, QSP_SELECT);
  return first != 0 ? ItemValue(ctx, W(ctx, first, CELL_VALUE)) : 0;
}

}  // namespace

namespace {
// Whether an operand can be null: its nullable word, or a column of a
// table an outer join may give a null row for.
bool MayBeNull(SqlCompileCtx* ctx, int32_t operand, const std::vector<int32_t>& null_rows);
}  // namespace

void OptRewriteQuantified(SqlCompileCtx* ctx, int32_t comparison,
                          const std::vector<int32_t>& null_rows) {
  const int32_t kind = W(ctx, comparison, EXN_KIND);
  const int32_t outer = W(ctx, comparison, EXN_OPERAND1);
  int32_t quantified = W(ctx, comparison, EXN_OPERAND2);
  // A character subquery compared with a national value: the analysis
  // wrapped the quantified node in the conversion to NCHAR, which belongs
  // on each block's item (left as it was, the quantified node reached the
  // optimizer's walk, -19250).
  const bool national = W(ctx, quantified, EXN_KIND) == kExprCast;
  if (national) quantified = W(ctx, quantified, EXN_OPERAND1);
  const int32_t q = W(ctx, quantified, EXN_KIND);
  const int32_t subquery = W(ctx, quantified, EXN_OPERAND1);
  if (outer <= 0 || subquery <= 0 || W(ctx, subquery, EXN_KIND) != kExprSubquery) return;
  // Over a set operation every operand block gets the condition over its
  // own item: x = ANY (A UNION B) holds when a row of A or of B matches,
  // x > ALL (A UNION B) when no row of either contradicts it.
  const std::vector<int32_t> blocks = OperandBlocks(ctx, W(ctx, subquery, EXN_OPERAND1));
  if (blocks.empty() || FirstItemValue(ctx, blocks[0]) == 0) return;
  auto item_of = [&](int32_t block) {
    int32_t item = FirstItemValue(ctx, block);
    if (national && item != 0) {
      item = qmnchcast(ctx, item);
      W(ctx, item, EXN_ANALYSED) = 1;
    }
    return item;
  };
  const bool all = q == kExprAll;
  static constexpr int32_t kNegated[6] = {11, 10, 15, 14, 13, 12};  // = <> < > <= >=
  const int32_t op = all ? kNegated[kind - kExprEq] : kind;
  const int32_t* at = &W(ctx, comparison, EXN_LINE);
  auto typed = [&](int32_t node) {
    for (int32_t w : {EXN_TYPE, EXN_DERIVATION, EXN_TYPE_CLASS}) {
      W(ctx, node, w) = W(ctx, comparison, w);
    }
    W(ctx, node, EXN_ANALYSED) = 1;
    return node;
  };
  // The comparison of the outer operand with the item is judged as any
  // comparison (-12637 on a clash); one in a collation of its own compares
  // both operands in it. The operands of a set operation carry its result
  // columns' types, so the first one's item stands for them all.
  qmcoll(ctx, comparison, 10, outer, item_of(blocks[0]));
  const int32_t collation = W(ctx, comparison, EXN_COLLATION);
  const int32_t level = W(ctx, comparison, EXN_COLLATION_LEVEL);
  const bool collated = !typing::IsBuiltInCollation(collation);
  int32_t left = outer;
  if (collated) {
    left = typing::CollationNode(ctx, outer, level, collation);
    W(ctx, left, EXN_ANALYSED) = 1;
  }
  for (int32_t block : blocks) {
    const int32_t item = item_of(block);
    if (item == 0) continue;
    int32_t right = item;
    if (collated) {
      right = typing::CollationNode(ctx, item, level, collation);
      W(ctx, right, EXN_ANALYSED) = 1;
    }
    int32_t condition = typed(qqcbix(ctx, op, at, left, right, 0, 0));
    W(ctx, condition, EXN_COLLATION_LEVEL) = level;
    W(ctx, condition, EXN_COLLATION) = collation;
    if (all) {
      for (int32_t operand : {item, outer}) {
        if (!MayBeNull(ctx, operand, null_rows)) continue;
        int32_t test = typed(ExprOfKind(ctx, kExprIsNull, at, operand, 0));
        condition = typed(qqcbix(ctx, kExprOr, at, condition, test, 0, 0));
      }
    }
    const int32_t class_word = W(ctx, item, EXN_DERIVATION);
    const bool having = W(ctx, block, QSP_GROUP_BY) != 0 || W(ctx, block, QSP_HAVING) != 0 ||
                        class_word == 1 || class_word == 2;
    const int32_t word = having ? QSP_HAVING : QSP_WHERE;
    const int32_t old = W(ctx, block, word);
    W(ctx, block, word) =
        old == 0 ? condition : typed(qqcbix(ctx, kExprAnd, at, old, condition, 0, 0));
  }
  W(ctx, comparison, EXN_KIND) = kExprExists;
  W(ctx, comparison, EXN_OPERAND1) = subquery;
  W(ctx, comparison, EXN_NEGATED) = all ? 1 : 0;
}

void OptOrderByRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool distinct) {
  const int32_t statement = wa.query_statement;
  std::vector<int32_t> select = Cells(ctx, W(ctx, query, QSP_SELECT));
  std::vector<int32_t> keys;
  for (int32_t sort : Cells(ctx, W(ctx, statement, QST_ORDER_BY))) {
    int32_t position = W(ctx, sort, SRT_POSITION);
    if (position < 1 || position > static_cast<int32_t>(select.size())) continue;
    int32_t item = select[static_cast<size_t>(position - 1)];
    const int32_t collation = W(ctx, sort, SRT_COLLATION);
    // A key in a collation of its own compares the value through a
    // collation node; the value itself follows among the other items.
    if (!typing::IsBuiltInCollation(collation)) {
      item = CollatedItem(ctx, ItemValue(ctx, item), collation, true);
    }
    if (std::find(keys.begin(), keys.end(), item) == keys.end()) keys.push_back(item);
  }
  // The key ends in a counter: rows of equal values keep a key each, as
  // the table keeps one row of a key. Under DISTINCT the whole row is the
  // key, so that the table keeps one row of equal ones.
  if (!distinct) keys.push_back(Counter(ctx, 3));
  std::vector<int32_t> row = keys;
  for (int32_t item : select) {
    if (std::find(row.begin(), row.end(), item) == row.end()) row.push_back(item);
  }
  const int32_t key_count = static_cast<int32_t>(distinct ? row.size() : keys.size());
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, key_count, 1, 0, &key_length, &row_length);
  int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, 0);
  // The reading block delivers the select items in their own order.
  int32_t reading = TemporaryColumns(ctx, select, 1, temp);
  W(ctx, query, QSP_SELECT) = ListOf(ctx, row);
  const int32_t filling = SplitQuery(ctx, query, temp, 1, reading);
  if (distinct) {
    W(ctx, filling, QSP_QUANTIFIER) = 2;
    W(ctx, filling, QSP_DISTINCT) = 0;
  }
}

namespace {

// Every column reference under an expression, set functions' arguments
// included; false when it holds a subquery or a column of another table
// than `refs` (an outer reference).
// Without `strict` every column reference outside subqueries is
// collected, whatever its table; with `outer`, a column of another table
// is passed over (it reads the enclosing block's row where it is used).
bool SubqueryColumnRefs(SqlCompileCtx* ctx, int32_t subquery, const std::vector<int32_t>& refs,
                        std::vector<int32_t>* out, int32_t depth);

// With `subqueries`, a subquery is no obstacle: the references it makes to
// `refs` (its outer references to the block) are collected too.
bool ColumnRefs(SqlCompileCtx* ctx, int32_t expr, const std::vector<int32_t>& refs,
                std::vector<int32_t>* out, bool strict = true, bool outer = false,
                bool subqueries = false, int32_t depth = 0) {
  std::vector<int32_t> stack{expr};
  while (!stack.empty()) {
    const int32_t e = stack.back();
    stack.pop_back();
    if (e <= 0) continue;
    const int32_t kind = W(ctx, e, EXN_KIND);
    if (kind == kExprSubquery && subqueries) {
      if (!SubqueryColumnRefs(ctx, e, refs, out, depth + 1)) return false;
      continue;
    }
    if (kind == kExprSubquery || kind < 0 || kind > kExprConversion) {
      if (strict) return false;
      continue;
    }
    if (kind == kExprColumnRef) {
      const int32_t ref = W(ctx, e, EXN_TABLE_REF);
      if (strict && std::find(refs.begin(), refs.end(), ref) == refs.end()) {
        if (outer) continue;
        return false;
      }
      out->push_back(e);
      continue;
    }
    TreeChild child[kMaxExprChildren];
    const int32_t n = TreeExprChildren(kind, child);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = W(ctx, e, child[i].word);
      if (v <= 0) continue;
      if (child[i].kind == kRefExpression) stack.push_back(v);
      if (child[i].kind == kRefExpressionList) {
        for (int32_t x : Cells(ctx, v)) stack.push_back(x);
      }
    }
  }
  return true;
}

// Each column reference of `tree` (outside subqueries) that is one of
// `shared` replaced by a copy of its own.
void Unshare(SqlCompileCtx* ctx, int32_t tree, const std::vector<int32_t>& shared) {
  auto copied = [&](int32_t v) {
    if (v <= 0 || W(ctx, v, EXN_KIND) != kExprColumnRef ||
        std::find(shared.begin(), shared.end(), v) == shared.end())
      return v;
    const int32_t copy = ExprFixed(ctx, kExprColumnRef, nullptr, nullptr, 0);
    for (int32_t w = 0; w < kExprNodeWords; ++w) W(ctx, copy, w) = W(ctx, v, w);
    return copy;
  };
  std::vector<int32_t> stack{tree};
  for (size_t visited = 0; !stack.empty() && visited < 65536; ++visited) {
    const int32_t e = stack.back();
    stack.pop_back();
    if (e <= 0) continue;
    const int32_t kind = W(ctx, e, EXN_KIND);
    if (kind == kExprSubquery || kind < 0 || kind > kExprConversion) continue;
    TreeChild child[kMaxExprChildren];
    const int32_t n = TreeExprChildren(kind, child);
    for (int32_t i = 0; i < n; ++i) {
      if (child[i].kind == kRefExpression) {
        W(ctx, e, child[i].word) = copied(W(ctx, e, child[i].word));
        stack.push_back(W(ctx, e, child[i].word));
      } else if (child[i].kind == kRefExpressionList) {
        for (int32_t c = W(ctx, e, child[i].word); c != 0; c = W(ctx, c, CELL_NEXT)) {
          W(ctx, c, CELL_VALUE) = copied(W(ctx, c, CELL_VALUE));
          stack.push_back(W(ctx, c, CELL_VALUE));
        }
      }
    }
  }
}

bool MayBeNull(SqlCompileCtx* ctx, int32_t operand, const std::vector<int32_t>& null_rows) {
  if (W(ctx, operand, EXN_NULLABLE) != 0) return true;
  if (null_rows.empty()) return false;
  std::vector<int32_t> columns;
  ColumnRefs(ctx, operand, {}, &columns, false);
  for (int32_t c : columns) {
    if (std::find(null_rows.begin(), null_rows.end(), W(ctx, c, EXN_TABLE_REF)) != null_rows.end())
      return true;
  }
  return false;
}

// The column references to `refs` that a subquery's blocks make, in every
// expression they hold (their own columns passed over), nested subqueries
// included; false past a nesting of 32.
bool SubqueryColumnRefs(SqlCompileCtx* ctx, int32_t subquery, const std::vector<int32_t>& refs,
                        std::vector<int32_t>* out, int32_t depth) {
  if (depth > 32) return false;
  std::vector<int32_t> found;
  for (int32_t block : OperandBlocks(ctx, W(ctx, subquery, EXN_OPERAND1))) {
    std::vector<int32_t> exprs{W(ctx, block, QSP_WHERE), W(ctx, block, QSP_HAVING)};
    for (int32_t item : Cells(ctx, W(ctx, block, QSP_SELECT)))
      if (W(ctx, item, ITM_KIND) == 2) exprs.push_back(W(ctx, item, ITM_EXPRESSION));
    for (int32_t g : Cells(ctx, W(ctx, block, QSP_GROUP_BY))) exprs.push_back(g);
    for (int32_t ref : FromRefs(ctx, W(ctx, block, QSP_FROM))) {
      for (int32_t w : {TRF_KEY_CONJUNCTS, TRF_RANGE_CONJUNCTS, TRF_RESIDUAL})
        exprs.push_back(W(ctx, ref, w));
    }
    std::vector<int32_t> items = Cells(ctx, W(ctx, block, QSP_FROM));
    for (size_t k = 0; k < items.size() && k < 4096; ++k) {
      if (items[k] <= 0 || W(ctx, items[k], FRM_FORM) == 0) continue;
      exprs.push_back(W(ctx, items[k], FRM_ON));
      items.push_back(W(ctx, items[k], FRM_CORRELATION));
      items.push_back(W(ctx, items[k], FRM_RIGHT));
    }
    for (int32_t e : exprs) {
      std::vector<int32_t> all;
      if (!ColumnRefs(ctx, e, refs, &all, false, false, true, depth)) return false;
      for (int32_t node : all) {
        const int32_t ref = W(ctx, node, EXN_TABLE_REF);
        if (std::find(refs.begin(), refs.end(), ref) != refs.end()) found.push_back(node);
      }
    }
  }
  for (int32_t node : found) {
    if (std::find(out->begin(), out->end(), node) == out->end()) out->push_back(node);
  }
  return true;
}

// A grouping block's rows sorted by its GROUP BY columns first: a block in
// front of it fills a sorted table (the GROUP BY columns, a counter, every
// other column the grouping reads) from the block's FROM list and WHERE,
// and the grouping block reads that table, its column references turned
// into the table's columns. Nothing changes when the GROUP BY names other
// than columns of the block's tables or the grouping holds a subquery or
// an outer reference; the program builder then refuses the block.
void GroupingPresort(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t grouping) {
  const std::vector<int32_t> refs = FromRefs(ctx, W(ctx, grouping, QSP_FROM));
  const std::vector<int32_t> group_by = Cells(ctx, W(ctx, grouping, QSP_GROUP_BY));
  std::vector<int32_t> occurrences;
  for (int32_t g : group_by) {
    if (g <= 0 || W(ctx, g, EXN_KIND) != kExprColumnRef) return;
    if (!ColumnRefs(ctx, g, refs, &occurrences)) return;
  }
  // The select items and the HAVING (kept with the grouped table) read
  // the same columns; an outer reference among them (an IN's comparison
  // with the outer value moved into the HAVING) reads the enclosing row.
  const int32_t select = W(ctx, grouping, QSP_SELECT);
  for (int32_t item : Cells(ctx, select)) {
    if (W(ctx, item, ITM_KIND) == 2 &&
        !ColumnRefs(ctx, W(ctx, item, ITM_EXPRESSION), refs, &occurrences, true, true, true))
      return;
  }
  const int32_t grouped = W(ctx, W(ctx, grouping, QSP_TARGET), 0);
  // The occurrences become the sorted table's columns; one that a
  // condition of the block's tables shares (an IN's comparison with the
  // first select item) must keep reading its table.
  std::vector<int32_t> conditions{W(ctx, grouping, QSP_WHERE)};
  for (int32_t ref : refs) {
    for (int32_t w : {TRF_KEY_CONJUNCTS, TRF_RANGE_CONJUNCTS, TRF_RESIDUAL})
      conditions.push_back(W(ctx, ref, w));
  }
  std::vector<int32_t> items = Cells(ctx, W(ctx, grouping, QSP_FROM));
  for (size_t k = 0; k < items.size() && k < 4096; ++k) {
    if (items[k] <= 0 || W(ctx, items[k], FRM_FORM) == 0) continue;
    conditions.push_back(W(ctx, items[k], FRM_ON));
    items.push_back(W(ctx, items[k], FRM_CORRELATION));
    items.push_back(W(ctx, items[k], FRM_RIGHT));
  }
  std::vector<int32_t> shared;
  for (int32_t c : conditions) ColumnRefs(ctx, c, refs, &shared, false);
  // A HAVING's column that a condition of the tables reads too (BETWEEN
  // reads its operand twice: its comparison with a value goes to the
  // table, the one with a set function stays with the grouping) is a copy
  // of its own there.
  Unshare(ctx, W(ctx, grouped, TRF_RESIDUAL), shared);
  if (!ColumnRefs(ctx, W(ctx, grouped, TRF_RESIDUAL), refs, &occurrences, true, true, true)) return;
  for (int32_t& node : occurrences) {
    if (std::find(shared.begin(), shared.end(), node) == shared.end()) continue;
    // A select item's own value (an IN's comparison moved to the table's
    // conditions shares the first item) gets a copy of its own.
    int32_t wrapper = 0;
    for (int32_t item : Cells(ctx, select)) {
      if (W(ctx, item, ITM_KIND) != 2) continue;
      for (int32_t v = W(ctx, item, ITM_EXPRESSION); v > 0 && W(ctx, v, EXN_KIND) == kExprWrapper;
           v = W(ctx, v, EXN_OPERAND1)) {
        if (W(ctx, v, EXN_OPERAND1) == node) wrapper = v;
      }
    }
    if (wrapper == 0) return;
    const int32_t copy = ExprFixed(ctx, kExprColumnRef, nullptr, nullptr, 0);
    for (int32_t w = 0; w < kExprNodeWords; ++w) W(ctx, copy, w) = W(ctx, node, w);
    for (int32_t& other : occurrences) {
      if (&other != &node && other == node) other = copy;
    }
    W(ctx, wrapper, EXN_OPERAND1) = copy;
    node = copy;
  }
  // One row item per column, the GROUP BY's first; their clones read the
  // block's tables in the filling block.
  std::vector<int32_t> columns;  // the first occurrence of each column
  auto index_of = [&](int32_t node) {
    for (size_t k = 0; k < columns.size(); ++k) {
      if (SameColumn(ctx, columns[k], node)) return static_cast<int32_t>(k);
    }
    return -1;
  };
  for (int32_t node : occurrences) {
    if (index_of(node) < 0) columns.push_back(node);
  }
  const int32_t key_columns = static_cast<int32_t>(group_by.size());
  std::vector<int32_t> row;
  for (size_t k = 0; k < columns.size(); ++k) {
    const int32_t clone = ExprFixed(ctx, kExprColumnRef, nullptr, nullptr, 0);
    for (int32_t w = 0; w < kExprNodeWords; ++w) W(ctx, clone, w) = W(ctx, columns[k], w);
    if (static_cast<int32_t>(k) == key_columns) row.push_back(Counter(ctx, 3));
    row.push_back(NewItem(ctx, clone));
  }
  if (static_cast<int32_t>(columns.size()) == key_columns) row.push_back(Counter(ctx, 3));
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, key_columns + 1, 0, 0, &key_length, &row_length);
  const int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, 0);
  // Every occurrence reads its column's place in the sorted row.
  items.clear();
  for (int32_t item : row) {
    if (W(ctx, item, ITM_KIND) == 2) items.push_back(item);
  }
  std::vector<int32_t> column_of;
  for (int32_t node : occurrences) column_of.push_back(index_of(node));
  for (size_t o = 0; o < occurrences.size(); ++o) {
    const int32_t node = occurrences[o];
    const int32_t item = items[static_cast<size_t>(column_of[o])];
    int32_t position = 1;
    for (int32_t r : row) {
      if (r == item) break;
      ++position;
    }
    W(ctx, node, EXN_CLASS) = 5;
    W(ctx, node, EXN_TABLE_REF) = temp;
    W(ctx, node, EXN_ROW_OFFSET) = W(ctx, item, ITM_OFFSET);
    W(ctx, node, EXN_ROW_LENGTH_FIELD) = W(ctx, item, ITM_LENGTH_FIELD);
    W(ctx, node, EXN_COLUMN_ID) = position;
  }
  for (int32_t item : items) {
    W(ctx, temp, TRF_COLUMNS) = qqlcons(ctx, W(ctx, temp, TRF_COLUMNS), ItemValue(ctx, item));
  }
  const int32_t target = W(ctx, grouping, QSP_TARGET);
  const int32_t distinct = W(ctx, grouping, QSP_DISTINCT);
  const int32_t group_list = W(ctx, grouping, QSP_GROUP_BY);
  const int32_t functions = W(ctx, grouping, QSP_SET_FUNCTIONS);
  W(ctx, grouping, QSP_SELECT) = ListOf(ctx, row);
  const int32_t filling = SplitQuery(ctx, grouping, temp, 1, select);
  W(ctx, filling, QSP_GROUP_BY) = 0;
  W(ctx, filling, QSP_SET_FUNCTIONS) = 0;
  W(ctx, filling, QSP_DISTINCT) = 0;
  W(ctx, filling, QSP_QUANTIFIER) = 2;
  W(ctx, filling, QSP_GROUP_IN_ORDER) = 0;
  W(ctx, grouping, QSP_TARGET) = target;
  W(ctx, grouping, QSP_DISTINCT) = distinct;
  W(ctx, grouping, QSP_GROUP_BY) = group_list;
  W(ctx, grouping, QSP_SET_FUNCTIONS) = functions;
  W(ctx, grouping, QSP_QUANTIFIER) = 2;
  W(ctx, grouping, QSP_GROUP_IN_ORDER) = 1;
}

}  // namespace

void OptGroupingRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool grouping_order) {
  std::vector<int32_t> select = Cells(ctx, W(ctx, query, QSP_SELECT));
  std::vector<int32_t> row;
  for (int32_t g : Cells(ctx, W(ctx, query, QSP_GROUP_BY))) {
    int32_t found = 0;
    for (int32_t item : select) {
      if (SameColumn(ctx, ItemValue(ctx, item), g)) {
        found = item;
        break;
      }
    }
    if (found == 0) found = NewItem(ctx, g);
    if (std::find(row.begin(), row.end(), found) == row.end()) row.push_back(found);
  }
  const int32_t key_count = static_cast<int32_t>(row.size());
  for (int32_t f : OptBlockSetFunctions(ctx, query)) {
    row.push_back(NewItem(ctx, f));
    if (W(ctx, f, EXN_SF_DISTINCT) == 1) {
      row.push_back(Counter(ctx, 4));
      W(ctx, f, 29) = -2;
    }
  }
  for (int32_t item : select) {
    if (std::find(row.begin(), row.end(), item) == row.end()) row.push_back(item);
  }
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, key_count, 0, 0, &key_length, &row_length);
  const int32_t having = W(ctx, query, QSP_HAVING);
  int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, having);
  W(ctx, query, QSP_HAVING) = 0;
  if (grouping_order && wa.order_direction == 1) W(ctx, temp, TRF_DIRECTION) = 1;
  // The reading block delivers the block's own select items, each read
  // from its place in the grouped row.
  int32_t reading = TemporaryColumns(ctx, select, 1, temp);
  const int32_t quantifier = W(ctx, query, QSP_QUANTIFIER);
  W(ctx, query, QSP_SELECT) = ListOf(ctx, row);
  int32_t filling = SplitQuery(ctx, query, temp, 0, reading);
  // The DISTINCT of the block applies to the grouped rows it reads.
  W(ctx, query, QSP_QUANTIFIER) = quantifier;
  W(ctx, filling, QSP_QUANTIFIER) = 2;
  GroupingPresort(ctx, wa, filling);
}

void OptRowCopyRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool distinct) {
  std::vector<int32_t> select = Cells(ctx, W(ctx, query, QSP_SELECT));
  // Distinct rows: the whole row is the key. Otherwise every row is kept,
  // each under a counter of its own.
  std::vector<int32_t> row = select;
  if (!distinct) row.insert(row.begin(), Counter(ctx, 3));
  const int32_t key_count = distinct ? static_cast<int32_t>(row.size()) : 1;
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, key_count, 0, 0, &key_length, &row_length);
  int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, 0);
  int32_t reading = TemporaryColumns(ctx, select, 1, temp);
  W(ctx, query, QSP_SELECT) = ListOf(ctx, row);
  const int32_t filling = SplitQuery(ctx, query, temp, 1, reading);
  if (distinct) {
    W(ctx, filling, QSP_QUANTIFIER) = 2;
    W(ctx, filling, QSP_DISTINCT) = 0;
  }
}

namespace {

// One DISTINCT set function: MIN and MAX need none; an argument whose rows
// come without repeated values or in its order keeps the compare with the
// value before; any other gets a table of its own (the argument, then the
// GROUP BY items; the whole row its key): the target record (the table,
// mode 0, its row items).
void DistinctSetFunction(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, int32_t f,
                         const OptJoinStep* steps, int32_t n) {
  const int32_t kind = W(ctx, f, EXN_KIND);
  if (kind == kExprMax || kind == kExprMin) {
    W(ctx, f, EXN_SF_DISTINCT) = 0;
    return;
  }
  const int32_t argument = W(ctx, f, EXN_SF_ARGUMENT);
  const int32_t group_by = W(ctx, query, QSP_GROUP_BY);
  if (argument > 0 && W(ctx, argument, EXN_KIND) == kExprColumnRef &&
      W(ctx, argument, EXN_CLASS) == 5) {
    const int32_t ref = W(ctx, argument, EXN_TABLE_REF);
    const int32_t from = W(ctx, query, QSP_FROM);
    const bool single = from != 0 && W(ctx, from, CELL_NEXT) == 0 &&
                        W(ctx, W(ctx, from, CELL_VALUE), FRM_FORM) == 0 &&
                        W(ctx, W(ctx, from, CELL_VALUE), FRM_BOUND) == ref;
    if (single && W(ctx, argument, EXN_COLUMN_ID) == 0 && W(ctx, ref, TRF_COLUMN_COUNT) == 1)
      return;
    // Only the outermost table's rows come in its key's order; an inner
    // table's start again at each outer row, so equal values of it need
    // not meet.
    if (group_by == 0 && ref > 0 && steps != nullptr && n > 0 &&
        wa.table[steps[0].table].ref == ref) {
      const OptPathEntry& e = wa.paths[steps[0].c.entry];
      if (e.kind != kPathStoredOrder && e.columns[0] == W(ctx, argument, EXN_COLUMN_ID)) return;
    }
  }
  std::vector<int32_t> row{NewItem(ctx, argument)};
  for (int32_t g : Cells(ctx, group_by)) row.push_back(NewItem(ctx, g));
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, static_cast<int32_t>(row.size()), 0, 0, &key_length, &row_length);
  int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), row_length, 0);
  int32_t values[3] = {temp, 0, ListOf(ctx, row)};
  W(ctx, f, EXN_SF_TARGET) = TreeRecord(ctx, 3, values);
}

}  // namespace

void OptDistinctSetFunction(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query,
                            const OptJoinStep* steps, int32_t n) {
  // The block's first DISTINCT function: the analysis takes no second
  // (-12207).
  for (int32_t f : OptBlockSetFunctions(ctx, query)) {
    if (W(ctx, f, EXN_SF_DISTINCT) != 1) continue;
    DistinctSetFunction(ctx, wa, query, f, steps, n);
    return;
  }
}

int32_t OptScrollCursorTable(SqlCompileCtx* ctx, int32_t query) {
  if (ctx->statement_kind != 58 || query <= 0 || W(ctx, query, STN_KIND) != 28) return 0;
  const int32_t from = W(ctx, query, QSP_FROM);
  if (from == 0 || W(ctx, from, CELL_NEXT) != 0) return 0;
  const int32_t element = W(ctx, from, CELL_VALUE);
  if (element <= 0 || W(ctx, element, FRM_FORM) != 0) return 0;
  const int32_t ref = W(ctx, element, FRM_BOUND);
  if (ref <= 0 || W(ctx, ref, TRF_TEMP_KIND) != 0 || W(ctx, ref, TRF_KEY_LENGTH) <= 0) return 0;
  return ref;
}

void OptMaterializedResult(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t statement) {
  // The second option word asks for a result the cursor moves about in:
  // its rows are numbered into a temporary table first.
  if (ctx->request_word7 == 0 || ctx->semantic_phase != 0) return;
  const int32_t query = W(ctx, statement, QST_QUERY);
  if (query <= 0 || W(ctx, query, STN_KIND) != 28) return;
  const std::vector<int32_t> select = Cells(ctx, W(ctx, query, QSP_SELECT));
  std::vector<int32_t> row{Counter(ctx, 5)};
  row.insert(row.end(), select.begin(), select.end());
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, row, 1, 0, 0, &key_length, &row_length);
  // A cursor's table's key behind the row, where the row's fetch finds it.
  if (const int32_t table = OptScrollCursorTable(ctx, query); table != 0)
    row_length += W(ctx, table, TRF_KEY_LENGTH);
  const int32_t temp =
      OptTemporaryTable(ctx, wa, row_length, static_cast<int32_t>(row.size()), key_length, 0);
  const int32_t reading = TemporaryColumns(ctx, select, 1, temp);
  W(ctx, query, QSP_SELECT) = ListOf(ctx, row);
  SplitQuery(ctx, query, temp, 2, reading);
}
