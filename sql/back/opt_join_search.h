// Join-order search: the evaluation of one join order (each table's
// cheapest access path given the tables placed before it, and the order's
// cost) and the search over orders: every arrangement of the block's join
// groups up to 6 tables, pairwise interchange beyond.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "sql/back/opt_estimates.h"
#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// The steps chosen for a table after a set of placed tables, kept for one
// search of one block: a table's cheapest candidate depends only on which
// tables it shares a restriction with are placed before it (the conjuncts
// it can apply), on whether it comes first (a conjunct of no table is
// applied there) and on the no-unique word; an order that agrees on those
// gets the same step.
class OptStepCache {
 public:
  // The tables each table shares a restriction with, from the block's
  // conjuncts.
  void Prepare(const OptWorkArea& wa, int32_t level);
  const OptJoinStep* Find(int32_t t, const OptSetTables& placed, int32_t no_unique) const;
  void Keep(int32_t t, const OptSetTables& placed, int32_t no_unique, const OptJoinStep& step);

 private:
  struct Key {
    std::array<uint64_t, 4> placed;
    int32_t table;
    int32_t no_unique;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const;
  };
  Key Make(int32_t t, const OptSetTables& placed, int32_t no_unique) const;
  std::unordered_map<Key, OptJoinStep, Hash> steps_;
  std::unordered_map<int32_t, std::array<uint64_t, 4>> partners_;
};

// Evaluates positions lo..hi of an order of n tables of the block at
// `level` (positions outside keep their steps); the order's cost and rows.
// 1 when every restriction of the block is applied by some table. `cache`
// (may be null) keeps the steps of this search.
int32_t OptEvaluateOrder(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, const int32_t* order,
                         OptJoinStep* steps, int32_t n, int32_t lo, int32_t hi, float* cost,
                         float* rows, OptStepCache* cache = nullptr);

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

// Beyond six tables: the number of join groups from which the search
// starts from a greedy order (when it is cheaper than the written one),
// and the evaluations the pairwise interchange may spend in all.
constexpr int32_t kOptGreedyStart = 10;
constexpr int64_t OptInterchangeBudget(int32_t m) {
  return 2000 + 8 * static_cast<int64_t>(m) * m;
}

// The positions f..hi (from 1 on) whose table is joined to none placed
// before it: the cross products of the order.
int32_t OptCrossProducts(const OptJoinStep* steps, int32_t f, int32_t hi);

// Whether an order of the given cost, rows and cross products is better
// than the best one so far: the cheaper, and of equally cheap ones the one
// with fewer cross products; two orders past the point where the cost stops
// accumulating (OptOrderStopped) are equally cheap, the one with fewer
// cross products better, else the cheaper.
inline bool OptOrderBetter(float cost, float rows, int32_t crossings, float best, float best_rows,
                           int32_t best_crossings) {
  if (OptOrderStopped(cost, rows) && OptOrderStopped(best, best_rows) &&
      crossings != best_crossings) {
    return crossings < best_crossings;
  }
  return cost < best || (cost == best && crossings < best_crossings);
}

// The search over positions f..n-1 (0..f-1 stay): `order` and `steps` hold
// the first order on entry and the best one on return; `group_start[i]` is 1
// when the table at position i begins a join group.
void OptSearchOrders(int32_t f, int32_t n, int32_t* order, OptJoinStep* steps,
                     const int32_t* group_start, bool keep_order, const OptOrderEvaluator& evaluate,
                     OptSearchResult* result);
