// The building blocks the rewrites share (opt_rewrites.cc): lists of
// cells, row items over expressions, column references to a temporary
// table's row, and the blocks that read a temporary table.
#pragma once

#include <cstdint>
#include <vector>

struct SqlCompileCtx;

namespace opt_rewrite {

// A 10-digit counter as the interpreter steps it (SZV, SIV): its null
// indicator and the packed digits with their sign.
constexpr int32_t kCounterBytes = 10 / 2 + 2;

// Word `word` of an expression's type record (0 without one).
int32_t TypeWordOf(SqlCompileCtx* ctx, int32_t expr, int32_t word);
// The values of a list's cells, and a new list of values in order.
std::vector<int32_t> Cells(SqlCompileCtx* ctx, int32_t list);
int32_t ListOf(SqlCompileCtx* ctx, const std::vector<int32_t>& values);
// The table references of a FROM list, its joined tables' operands too.
std::vector<int32_t> FromRefs(SqlCompileCtx* ctx, int32_t from);
// A kind 2 row item over an expression (its word 3 a wrapper of the
// expression's type); a counter item of kind 3, 4 or 5.
int32_t NewItem(SqlCompileCtx* ctx, int32_t expr);
int32_t Counter(SqlCompileCtx* ctx, int32_t kind);
// A row item over `value` compared in `collation`: over a collation node
// of the value when the collation is one of its own (not 0 or a default
// one), and then, with `judge`, -12636 for a value of no character type.
int32_t CollatedItem(SqlCompileCtx* ctx, int32_t value, int32_t collation, bool judge);
// The value expression of a select item (under its wrappers).
int32_t ItemValue(SqlCompileCtx* ctx, int32_t item);
// Select items over the temporary table's columns, one per kind 2 item of
// `items` in order (their laid-out places); a kind 3 counter appended
// unless `counter` is 1.
int32_t TemporaryColumns(SqlCompileCtx* ctx, const std::vector<int32_t>& items, int32_t counter,
                         int32_t temp);
// An insertion target: the temporary table and the target mode.
int32_t Target(SqlCompileCtx* ctx, int32_t temp, int32_t mode);
// A new SELECT block reading `temp` (select list `select`, source query
// `source`), at the position and level of `like`.
int32_t ReadingBlock(SqlCompileCtx* ctx, int32_t temp, int32_t select, int32_t source,
                     int32_t like);
// Lays out the items (qoarof) and answers the kernel's limit.
int32_t LayoutLimit(SqlCompileCtx* ctx, const std::vector<int32_t>& items, int32_t key_count,
                    int32_t varying_last, int32_t truncate, int32_t* key_length,
                    int32_t* row_length);

}  // namespace opt_rewrite
