// Rewrites and temporary tables: sorting, grouping, duplicate elimination
// and reading a table while writing it all go through temporary tables. A
// rewrite splits a query block in two: the inner block fills a temporary
// table whose rows begin with the sort or grouping key, the outer block
// reads it. Also here: the row layout of a temporary table with its length
// check (qoarof, which the view merge calls too) and the attribute pass's
// rewrite of quantified comparisons.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// Words of a row item (a select item, kind 2 for an expression at word 3;
// kinds 3 to 5 counters): a kind 2 item's byte offset (6), length (8) and
// length field offset (1, varying types); a counter's offset (2).
constexpr int32_t ITM_KIND = 0;
constexpr int32_t ITM_LENGTH_FIELD = 1;
constexpr int32_t ITM_COUNTER_OFFSET = 2;
constexpr int32_t ITM_EXPRESSION = 3;
constexpr int32_t ITM_OFFSET = 6;
constexpr int32_t ITM_LENGTH = 8;

// Lays out a temporary row over the item list (cells of row items) and
// checks it against the kernel's limit for a temporary table's record,
// recording -11114 ("QOP", severity 3, the row length and the limit) when it
// is longer. Answers the limit.
int32_t qoarof(SqlCompileCtx* ctx, int32_t items, int32_t key_count, int32_t* key_length,
               int32_t* row_length, int32_t* row_number_offset, int32_t varying_last,
               int32_t truncate);

// A temporary table reference, entered in the work area's list.
int32_t OptTemporaryTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t row_length,
                          int32_t item_count, int32_t key_length, int32_t condition);

// A view the analysis materialized, the one FROM item of `block`: its
// query (chained first in the block's chain) fills a temporary table of
// the optimizer's kind, a counter its key, which the block reads instead
// of the view; the view's own reference reads nothing.
void OptMaterializedView(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t block);

// The target of a searched DELETE or UPDATE that is a view the analysis
// materialized (one that is not updatable, whose instead trigger takes
// the change): its query, chained first in the change's chain, fills a
// temporary table as above, and the change reads that table's rows.
void OptChangedViewTable(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node);

// x op ALL (subquery) and x op ANY (subquery) become subquery predicates.
// `null_rows`: the table references on an outer join's inner side, whose
// columns are null in its null row whatever their own NOT NULL says.
void OptRewriteQuantified(SqlCompileCtx* ctx, int32_t comparison,
                          const std::vector<int32_t>& null_rows);

// The set functions of a block: in its select list and HAVING, not inside
// subqueries, each once, in the order met.
std::vector<int32_t> OptBlockSetFunctions(SqlCompileCtx* ctx, int32_t query);

// The statement's ORDER BY (when `distinct`, also a SELECT DISTINCT's
// duplicates) through a sorted temporary table.
void OptOrderByRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool distinct);
void OptGroupingRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool grouping_order);
// A block's rows read through a temporary table filled first: distinct
// (the whole row the key), or each kept under a counter. An INSERT's source
// (a source reading the INSERT's own target keeps every row), and a
// DISTINCT operand of the statement's UNION ALL, whose block in its place
// then reads its distinct rows into the set operation.
void OptRowCopyRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query, bool distinct);
void OptDistinctSetFunction(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query,
                            const OptJoinStep* steps, int32_t n);
void OptMinMaxRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query);
// The set-key list of a query statement: the result columns of its set
// operation (0 for a single SELECT block). The set operation's rows are
// made distinct, or kept in order, through a temporary table keyed on it.
int32_t OptSetKeyList(SqlCompileCtx* ctx, int32_t statement);
// Appends the set-key positions the ORDER BY does not name to it (in the
// set-key column's collation when the set operation removes duplicates;
// -12638 for a position the ORDER BY names in another).
void OptSetKeyOrdering(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t statement);
// The set-key rewrite of one outermost block of the set operation.
void OptSetKeyRewrite(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t query);
void OptMaterializedResult(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t statement);
// A scrollable cursor that positioned UPDATE and DELETE may change through
// (statement kind 58) reading one stored table: that table's reference,
// else 0. The table's key (its record's leading key bytes) is kept behind
// each numbered row and put back into the table's record at each fetch.
int32_t OptScrollCursorTable(SqlCompileCtx* ctx, int32_t query);
