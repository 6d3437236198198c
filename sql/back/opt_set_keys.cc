// The set-key rewrite (opt_rewrites.h): the rows of a query statement's
// set operation meet in one temporary table keyed on its result columns,
// ORDER BY columns first, which removes duplicates (a UNION) or keeps the
// order (an ORDER BY, with a counter that keeps equal rows apart under
// UNION ALL); a new block reads the table in the statement's place. A set
// operation that removes duplicates under one that keeps them fills a
// second table of its own, read into the first by a block in its place.
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/opt_rewrite_support.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"
#include "sql/front/sql_types.h"

using opt_rewrite::Cells;
using opt_rewrite::CollatedItem;
using opt_rewrite::Counter;
using opt_rewrite::kCounterBytes;
using opt_rewrite::LayoutLimit;
using opt_rewrite::ListOf;
using opt_rewrite::NewItem;
using opt_rewrite::ReadingBlock;
using opt_rewrite::Target;
using opt_rewrite::TemporaryColumns;

namespace {

using walk_words::W;

int32_t Norm(int32_t collation) {
  return collation == 0 || SqlIsDefaultCollation(collation) ? 0 : collation;
}

bool KeepsDuplicates(SqlCompileCtx* ctx, int32_t set_operation) {
  return set_operation > 0 && W(ctx, set_operation, SOP_ALL) == 1;
}

// The counted case: equal rows of a UNION ALL stay apart by a counter in
// the key (the rows are kept for their order, or materialized).
bool Counted(SqlCompileCtx* ctx, const OptWorkArea& wa) {
  return KeepsDuplicates(ctx, wa.query_expression) &&
         (wa.order_by != 0 || ctx->semantic_phase != 0 || ctx->request_word7 != 0);
}

struct KeyColumn {
  int32_t position;   // 1-based select-list position
  int32_t collation;  // 0, or a collation of its own the key is compared in
};

// The key, in the order of the statement's ORDER BY list (which holds every
// set-key position once the ordering is appended); a position the list
// names only in a collation of its own follows plain, so that the row also
// holds each value as it is.
std::vector<KeyColumn> KeyPlan(SqlCompileCtx* ctx, int32_t statement, int32_t n) {
  std::vector<KeyColumn> plan;
  std::vector<bool> plain(static_cast<size_t>(n) + 1, false);
  for (int32_t sort : Cells(ctx, W(ctx, statement, QST_ORDER_BY))) {
    const int32_t p = W(ctx, sort, SRT_POSITION);
    if (p < 1 || p > n) continue;
    const int32_t collation = Norm(W(ctx, sort, SRT_COLLATION));
    if (collation == 0) {
      if (plain[static_cast<size_t>(p)]) continue;
      plain[static_cast<size_t>(p)] = true;
    }
    plan.push_back({p, collation});
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (!plain[static_cast<size_t>(p)]) plan.push_back({p, 0});
  }
  return plan;
}

// Gives `item` the place `laid` has in the row, and its value's type.
void Realign(SqlCompileCtx* ctx, int32_t item, int32_t laid) {
  for (int32_t w : {ITM_OFFSET, ITM_LENGTH, ITM_LENGTH_FIELD}) W(ctx, item, w) = W(ctx, laid, w);
  const int32_t to = W(ctx, item, ITM_EXPRESSION);
  const int32_t from = W(ctx, laid, ITM_EXPRESSION);
  if (to > 0 && from > 0) W(ctx, to, EXN_TYPE) = W(ctx, from, EXN_TYPE);
}

int32_t RowCounter(SqlCompileCtx* ctx, int32_t offset) {
  const int32_t counter = Counter(ctx, 3);
  W(ctx, counter, ITM_COUNTER_OFFSET) = offset;
  return counter;
}

// The first block: the row is laid out over its values, typed as the
// result columns, and the first table made with the block that reads it.
void FirstTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query,
                const std::vector<int32_t>& select) {
  const int32_t statement = wa.query_statement;
  const std::vector<int32_t> columns = Cells(ctx, wa.set_key_list);
  const int32_t n = static_cast<int32_t>(columns.size());
  std::vector<int32_t> laid;  // by position
  for (int32_t p = 0; p < n; ++p) {
    const int32_t item = NewItem(ctx, opt_rewrite::ItemValue(ctx, select[static_cast<size_t>(p)]));
    const int32_t wrapper = W(ctx, item, ITM_EXPRESSION);
    const int32_t type = W(ctx, columns[static_cast<size_t>(p)], RSC_TYPE);
    if (type > 0) W(ctx, wrapper, EXN_TYPE) = type;
    W(ctx, wrapper, EXN_NULLABLE) = W(ctx, columns[static_cast<size_t>(p)], RSC_NULLABLE);
    laid.push_back(item);
  }
  std::vector<int32_t> keys;
  for (const KeyColumn& k : KeyPlan(ctx, statement, n)) {
    const int32_t base = laid[static_cast<size_t>(k.position - 1)];
    if (k.collation == 0) {
      keys.push_back(base);
      continue;
    }
    const int32_t key = CollatedItem(ctx, W(ctx, base, ITM_EXPRESSION), k.collation, true);
    keys.push_back(key);
  }
  const bool all = KeepsDuplicates(ctx, wa.query_expression);
  const bool counted = Counted(ctx, wa);
  int32_t key_length = 0, row_length = 0;
  LayoutLimit(ctx, keys, static_cast<int32_t>(keys.size()), !all || wa.order_by != 0 ? 1 : 0, 1,
              &key_length, &row_length);
  W(ctx, statement, QST_SET_KEYS) = ListOf(ctx, keys);
  wa.set_row_length = row_length;
  wa.stage1 = 1;
  if (all && !counted) return;  // the rows go out as they come
  const int32_t count = static_cast<int32_t>(keys.size());
  const int32_t temp = counted ? OptTemporaryTable(ctx, wa, row_length + kCounterBytes, count + 1,
                                                   row_length + kCounterBytes, 0)
                               : OptTemporaryTable(ctx, wa, row_length, count, key_length, 0);
  wa.first_target = Target(ctx, temp, 1);
  wa.current_target = wa.first_target;
  // The statement reads the result columns in their own order.
  const int32_t reading = TemporaryColumns(ctx, laid, 1, temp);
  W(ctx, statement, QST_QUERY) = ReadingBlock(ctx, temp, reading, wa.query_expression, query);
}

// The set operation recorded by the walk fills a second table; a block in
// its place reads that table into the first.
void SecondTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query) {
  const std::vector<int32_t> keys = Cells(ctx, W(ctx, wa.query_statement, QST_SET_KEYS));
  const bool counted = Counted(ctx, wa);
  const int32_t count = static_cast<int32_t>(keys.size());
  const int32_t row = wa.set_row_length;
  int32_t key_length = 0;
  if (!keys.empty()) {
    const int32_t last = keys.back();
    key_length = W(ctx, last, ITM_OFFSET) + W(ctx, last, ITM_LENGTH);
  }
  const int32_t temp =
      counted ? OptTemporaryTable(ctx, wa, row + kCounterBytes, count + 1, row + kCounterBytes, 0)
              : OptTemporaryTable(ctx, wa, row, count, key_length, 0);
  const int32_t reading = TemporaryColumns(ctx, keys, 1, temp);
  std::vector<int32_t> items = Cells(ctx, reading);
  for (size_t i = 0; i < items.size() && i < keys.size(); ++i) Realign(ctx, items[i], keys[i]);
  if (counted) items.push_back(RowCounter(ctx, row));
  const int32_t block = ReadingBlock(ctx, temp, ListOf(ctx, items), wa.set_operation, query);
  W(ctx, block, QSP_TARGET) = wa.first_target;
  const int32_t parent = wa.set_operand;
  if (W(ctx, parent, SOP_FIRST) == wa.set_operation) {
    W(ctx, parent, SOP_FIRST) = block;
  } else if (W(ctx, parent, SOP_SECOND) == wa.set_operation) {
    W(ctx, parent, SOP_SECOND) = block;
  }
  wa.current_target = Target(ctx, temp, 1);
  wa.stage2 = 1;
}

}  // namespace

int32_t OptSetKeyList(SqlCompileCtx* ctx, int32_t statement) {
  const int32_t query = W(ctx, statement, QST_QUERY);
  return query > 0 && W(ctx, query, STN_KIND) == 27 ? W(ctx, statement, QST_SELECT) : 0;
}

void OptSetKeyOrdering(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t statement) {
  const bool all = KeepsDuplicates(ctx, W(ctx, statement, QST_QUERY));
  std::vector<int32_t> order = Cells(ctx, W(ctx, statement, QST_ORDER_BY));
  const std::vector<int32_t> columns = Cells(ctx, wa.set_key_list);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i) + 1;
    const int32_t kind = all ? 0 : W(ctx, columns[i], RSC_COLLATION_KIND);
    const int32_t collation = all ? 0 : W(ctx, columns[i], RSC_COLLATION);
    int32_t named = 0;
    for (int32_t sort : order) {
      if (W(ctx, sort, SRT_POSITION) == p) named = sort;
    }
    if (named == 0) {
      const int32_t values[6] = {0, 0, p, 0, kind, collation};
      order.push_back(TreeRecord(ctx, 6, values));
    } else if (!all && Norm(W(ctx, named, SRT_COLLATION)) != Norm(collation)) {
      // Duplicates are found in the column's collation; an order in
      // another cannot come from the same key.
      qcerrec(ctx, &W(ctx, statement, STN_LINE), "QRT", ERR_STATEMENT_NOT_QRT, kSevSqlError, "");
    }
  }
  W(ctx, statement, QST_ORDER_BY) = ListOf(ctx, order);
}

void OptSetKeyRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query) {
  const int32_t statement = wa.query_statement;
  if (statement <= 0 || wa.query_expression <= 0 || W(ctx, wa.query_expression, STN_KIND) != 27) {
    return;
  }
  const std::vector<int32_t> select = Cells(ctx, W(ctx, query, QSP_SELECT));
  const int32_t n = qqllen(ctx, wa.set_key_list);
  if (static_cast<int32_t>(select.size()) != n) return;
  if (wa.stage1 == 0) FirstTable(ctx, wa, query, select);
  if (wa.stage2 == 0 && wa.set_operation > 0 && wa.set_operand > 0) SecondTable(ctx, wa, query);
  // Every block fills the current table with its values at the row's
  // places, in the key's order; the first table's rows take a counter in
  // the counted case.
  const std::vector<int32_t> keys = Cells(ctx, W(ctx, statement, QST_SET_KEYS));
  const std::vector<KeyColumn> plan = KeyPlan(ctx, statement, n);
  std::vector<int32_t> items;
  for (size_t i = 0; i < plan.size() && i < keys.size(); ++i) {
    const int32_t value =
        opt_rewrite::ItemValue(ctx, select[static_cast<size_t>(plan[i].position - 1)]);
    // The first block's key judged the collations already.
    const int32_t item = plan[i].collation == 0
                             ? NewItem(ctx, value)
                             : CollatedItem(ctx, value, plan[i].collation, false);
    Realign(ctx, item, keys[i]);
    items.push_back(item);
  }
  if (Counted(ctx, wa) && wa.current_target != 0 && wa.current_target == wa.first_target) {
    items.push_back(RowCounter(ctx, wa.set_row_length));
  }
  W(ctx, query, QSP_SELECT) = ListOf(ctx, items);
  W(ctx, query, QSP_TARGET) = wa.current_target;
}
