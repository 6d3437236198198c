// Cost and row estimates: the cost of reading one table through one access
// path per outer row (access cost A and row cost C), the cost and rows of a
// join order, the row counts assumed for tables without one, and the rows
// of a grouped query block. All arithmetic is double precision rounded to
// float where a result is stored.
#pragma once

#include <cstdint>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// A table's figures as its reference carries them.
struct OptTableFigures {
  int32_t rows = -1;  // R
  int32_t key_length = 0;
  int32_t row_length = 0;
  int32_t data_page = 2048;
  int32_t index_page = 2048;
  int32_t levels = -1;  // negative: computed
};
OptTableFigures OptFiguresOf(SqlCompileCtx* ctx, int32_t ref);

// ceil(x) of the cost formulas: x truncated to a 32-bit integer, plus 1
// when that differs from x; saturated at the 32-bit range (0 for no number).
int64_t OptCeil(double x);
// Levels of a tree of `rows` rows and `fanout` keys a page.
int32_t OptLevels(int32_t rows, int32_t fanout);

// The graph nodes of a set of conjuncts, and the summed cost words of those
// nodes (a node named by several conjuncts counts once).
void OptConjunctNodes(const OptWorkArea& wa, const uint8_t* conjuncts, uint8_t* nodes);
double OptConjunctCost(const OptWorkArea& wa, const uint8_t* conjuncts);

// Access cost and row cost of candidate `c` over path entry `e` of the table
// numbered `table` with figures `t`.
void OptCostCandidate(SqlCompileCtx* ctx, OptWorkArea& wa, const OptTableFigures& t, int32_t table,
                      const OptPathEntry& e, const OptCandidate& c, float* access, float* row_cost);

// Cost and rows of the steps 0..m-1 of a join order; stops adding once the
// total or the outer rows pass 1.7e29.
void OptOrderCost(const OptJoinStep* steps, int32_t m, float* cost, float* rows);
// The running total or rows past which an order's cost stops accumulating:
// two orders past it cost alike, whatever their figures say.
constexpr double kOptOrderStop = 1.7e29;
inline bool OptOrderStopped(float cost, float rows) {
  return cost > kOptOrderStop || rows > kOptOrderStop;
}

// The row counts of a block's tables: a missing count (-1) becomes the
// integer mean of the others, 50000 when none has one.
void OptFillRowCounts(int32_t* rows, int32_t n);

// The k of a GROUP BY list: the product of the items' distinct counts
// (1000 an item without one), saturated at 2^31 - 1.
int32_t OptGroupingFactor(const int32_t* distinct, int32_t n);
