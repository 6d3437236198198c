// Join-order search: the evaluation of one join order (each table's
// cheapest access path given the tables placed before it, and the order's
// cost) and the search over orders: every arrangement of the block's join
// groups up to 6 tables, pairwise interchange beyond.
#pragma once

#include <cstdint>
#include <functional>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// Evaluates positions lo..hi of an order of n tables of the block at
// `level` (positions outside keep their steps); the order's cost and rows.
// 1 when every restriction of the block is applied by some table.
int32_t OptEvaluateOrder(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, const int32_t* order,
                         OptJoinStep* steps, int32_t n, int32_t lo, int32_t hi, float* cost,
                         float* rows);

// What the search needs of an order's evaluation: it fills the steps of
// positions lo..hi and gives the cost and rows of the whole order.
using OptOrderEvaluator = std::function<void(const int32_t* order, OptJoinStep* steps, int32_t lo,
                                             int32_t hi, float* cost, float* rows)>;

struct OptSearchResult {
  float cost = 0.0f;
  float rows = 0.0f;
  int32_t orders_evaluated = 0;
  int32_t longest_failures = 0;  // pairwise interchange: failed tries in a row
};

// The search over positions f..n-1 (0..f-1 stay): `order` and `steps` hold
// the first order on entry and the best one on return; `group_start[i]` is 1
// when the table at position i begins a join group.
void OptSearchOrders(int32_t f, int32_t n, int32_t* order, OptJoinStep* steps,
                     const int32_t* group_start, bool keep_order, const OptOrderEvaluator& evaluate,
                     OptSearchResult* result);
