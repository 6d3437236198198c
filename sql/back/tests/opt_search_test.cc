// The join-order search over a model of the order cost: the arrangements
// of join groups in their fixed order, the exhaustive search's cheapest
// order (the first of equally cheap ones), pairwise interchange, and
// cross products put last where costs tie or pass their limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sql/back/opt_estimates.h"
#include "sql/back/opt_join_search.h"

namespace {

// A block of tables: each table's access and row cost and rows, and a
// selectivity for each pair of tables joined by a restriction (1 when
// none), applied by the later of the two.
struct Model {
  std::vector<float> access, row_cost;
  std::vector<int32_t> rows;
  std::vector<std::vector<float>> pair;
  // Marks each step joined when a pair joins it to a table before it.
  bool mark_joined = false;

  // The model's own cost of an order: the sum over positions of
  // (A + C) times the rows of the tables before, as the estimates define it.
  double Cost(const std::vector<int32_t>& order) const {
    double total = 0.0, outer = 1.0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (total > 1.7e29 || outer > 1.7e29) break;
      int32_t t = order[i];
      total = static_cast<float>(total + (static_cast<double>(access[t]) + row_cost[t]) * outer);
      outer = static_cast<float>(outer * static_cast<float>(rows[t]) * Selectivity(order, i));
    }
    return static_cast<float>(total);
  }
  float Selectivity(const std::vector<int32_t>& order, size_t i) const {
    double s = 1.0;
    for (size_t j = 0; j < i; ++j) s *= pair[order[i]][order[j]];
    return static_cast<float>(s);
  }
  // The evaluator the search calls, fills the steps the model gives.
  OptOrderEvaluator Evaluator(std::vector<std::vector<int32_t>>* seen) const {
    return [this, seen](const int32_t* order, OptJoinStep* steps, int32_t lo, int32_t hi,
                        float* cost, float* rows_out) {
      const int32_t n = static_cast<int32_t>(rows.size());
      std::vector<int32_t> o(order, order + n);
      if (seen != nullptr) seen->push_back(o);
      for (int32_t i = lo; i <= hi; ++i) {
        OptJoinStep& s = steps[i];
        s.table = o[i];
        s.access = access[o[i]];
        s.row_cost = row_cost[o[i]];
        s.rows = rows[o[i]];
        s.selectivity = Selectivity(o, static_cast<size_t>(i));
        s.joined = mark_joined && s.selectivity < 1.0f ? 1 : 0;
      }
      OptOrderCost(steps, n, cost, rows_out);
    };
  }
};

Model RandomModel(std::mt19937& rng, int32_t n) {
  Model m;
  std::uniform_int_distribution<int32_t> rows(1, 5000);
  std::uniform_real_distribution<float> cost(0.5f, 500.0f);
  std::uniform_int_distribution<int32_t> coin(0, 3);
  m.pair.assign(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n), 1.0f));
  for (int32_t t = 0; t < n; ++t) {
    m.access.push_back(coin(rng) == 0 ? 10.0f : cost(rng));  // some ties
    m.row_cost.push_back(coin(rng) == 0 ? 0.0f : cost(rng) / 10);
    m.rows.push_back(coin(rng) == 0 ? 100 : rows(rng));
  }
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = a + 1; b < n; ++b) {
      if (coin(rng) != 0) continue;
      float s = 1.0f / static_cast<float>(1 + coin(rng) * 50);
      m.pair[a][b] = m.pair[b][a] = s;
    }
  }
  return m;
}

TEST(OptSearch, ThreeGroupsComeInTheirFixedOrder) {
  Model m;
  m.access = {1, 1, 1};
  m.row_cost = {0, 0, 0};
  m.rows = {1, 1, 1};
  m.pair.assign(3, std::vector<float>(3, 1.0f));
  std::vector<std::vector<int32_t>> seen;
  int32_t order[3] = {0, 1, 2};
  OptJoinStep steps[3] = {};
  const int32_t starts[3] = {1, 1, 1};
  OptSearchResult r;
  OptSearchOrders(0, 3, order, steps, starts, false, m.Evaluator(&seen), &r);
  const std::vector<std::vector<int32_t>> expected = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                                      {0, 2, 1}, {1, 2, 0}, {2, 1, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(r.orders_evaluated, 6);
  // All equally cheap: the first order stays.
  EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{0, 1, 2}));
}

TEST(OptSearch, SixTablesEvaluateEveryOrderAndAGroupStaysTogether) {
  std::mt19937 rng(7);
  Model m = RandomModel(rng, 6);
  std::vector<std::vector<int32_t>> seen;
  int32_t order[6] = {0, 1, 2, 3, 4, 5};
  OptJoinStep steps[6] = {};
  const int32_t one_each[6] = {1, 1, 1, 1, 1, 1};
  OptSearchResult r;
  OptSearchOrders(0, 6, order, steps, one_each, false, m.Evaluator(&seen), &r);
  EXPECT_EQ(r.orders_evaluated, 720);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // Tables 1, 2, 3 one FROM item (a join): they stay together and in order.
  const int32_t joined[6] = {1, 1, 0, 0, 1, 1};
  seen.clear();
  int32_t order2[6] = {0, 1, 2, 3, 4, 5};
  OptSearchOrders(0, 6, order2, steps, joined, false, m.Evaluator(&seen), &r);
  EXPECT_EQ(r.orders_evaluated, 24);
  for (const std::vector<int32_t>& o : seen) {
    auto at = std::find(o.begin(), o.end(), 1);
    ASSERT_LE(at + 3, o.end());
    EXPECT_EQ(at[1], 2);
    EXPECT_EQ(at[2], 3);
  }
  // The keep-order word evaluates the written order alone.
  seen.clear();
  OptSearchOrders(0, 6, order2, steps, one_each, true, m.Evaluator(&seen), &r);
  EXPECT_EQ(r.orders_evaluated, 1);
}

// Over random blocks of up to 6 tables the exhaustive search returns a
// cheapest order by the model, the first one met of equally cheap ones.
TEST(OptSearch, ExhaustiveSearchFindsTheModelsCheapestOrder) {
  std::mt19937 rng(45);
  for (int32_t round = 0; round < 300; ++round) {
    const int32_t n = 1 + round % 6;
    Model m = RandomModel(rng, n);
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    std::vector<int32_t> starts(static_cast<size_t>(n), 1);
    std::vector<OptJoinStep> steps(static_cast<size_t>(n));
    std::vector<std::vector<int32_t>> seen;
    OptSearchResult r;
    OptSearchOrders(0, n, order.data(), steps.data(), starts.data(), false, m.Evaluator(&seen), &r);
    double best = 1e300;
    std::vector<int32_t> first_best;
    for (const std::vector<int32_t>& o : seen) {
      double c = m.Cost(o);
      if (c < best) {
        best = c;
        first_best = o;
      }
    }
    std::vector<int32_t> all(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) all[i] = i;
    double brute = 1e300;
    do {
      brute = std::min(brute, m.Cost(all));
    } while (std::next_permutation(all.begin(), all.end()));
    EXPECT_EQ(static_cast<float>(brute), static_cast<float>(best)) << "round " << round;
    EXPECT_EQ(order, first_best) << "round " << round;
    EXPECT_EQ(r.cost, static_cast<float>(best)) << "round " << round;
  }
}

// Seven tables go pairwise: never dearer than the start, at most
// m(m-1)/2 = 21 failed tries in a row.
TEST(OptSearch, PairwiseInterchangeNeverEndsDearerThanItsStart) {
  std::mt19937 rng(4545);
  for (int32_t round = 0; round < 200; ++round) {
    const int32_t n = 7 + round % 6;
    Model m = RandomModel(rng, n);
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    const double start = m.Cost(order);
    std::vector<int32_t> starts(static_cast<size_t>(n), 1);
    std::vector<OptJoinStep> steps(static_cast<size_t>(n));
    OptSearchResult r;
    OptSearchOrders(0, n, order.data(), steps.data(), starts.data(), false, m.Evaluator(nullptr),
                    &r);
    EXPECT_LE(m.Cost(order), start) << "round " << round;
    EXPECT_EQ(static_cast<float>(m.Cost(order)), r.cost) << "round " << round;
    EXPECT_LE(r.longest_failures, n * (n - 1) / 2);
    if (n == 7) {
      EXPECT_LE(r.longest_failures, 21);
    }
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
  }
}

// A chain of n tables alike, each joined to the next with `selectivity`.
Model ChainModel(int32_t n, float access, float row_cost, int32_t rows, float selectivity) {
  Model m;
  m.pair.assign(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n), 1.0f));
  for (int32_t t = 0; t < n; ++t) {
    m.access.push_back(access);
    m.row_cost.push_back(row_cost);
    m.rows.push_back(rows);
    if (t > 0) m.pair[t][t - 1] = m.pair[t - 1][t] = selectivity;
  }
  return m;
}

// Thirty tables of 10 rows joined in one chain, the FROM list shuffled:
// the search starts from a greedy order (each position the table that
// costs least after those placed) and spends a bounded number of
// evaluations in all, and ends no dearer than the chain written in order.
TEST(OptSearch, AShuffledChainOfThirtyIsSearchedWithinItsBudget) {
  constexpr int32_t n = 30;
  const Model m = ChainModel(n, 3.0f, 1.0f, 10, 0.1f);
  std::vector<int32_t> chain(n);
  for (int32_t i = 0; i < n; ++i) chain[i] = i;
  std::vector<int32_t> order = chain;
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  std::vector<int32_t> starts(n, 1);
  std::vector<OptJoinStep> steps(n);
  OptSearchResult r;
  OptSearchOrders(0, n, order.data(), steps.data(), starts.data(), false, m.Evaluator(nullptr), &r);
  EXPECT_LE(r.orders_evaluated, 1 + n * (n + 1) / 2 + 1 + OptInterchangeBudget(n));
  EXPECT_LE(m.Cost(order), m.Cost(chain));
  EXPECT_EQ(static_cast<float>(m.Cost(order)), r.cost);
}

// The same chain as estimated without statistics (50,000 rows a table, a
// join 0.001): every order passes the limit at which costs stop
// accumulating, and the order found still joins each table to one before.
TEST(OptSearch, AShuffledChainPastTheCostLimitMakesNoCrossProduct) {
  constexpr int32_t n = 30;
  Model m = ChainModel(n, 400.0f, 50.0f, 50000, 0.001f);
  m.mark_joined = true;
  std::vector<int32_t> order(n);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  std::vector<int32_t> starts(n, 1);
  std::vector<OptJoinStep> steps(n);
  OptSearchResult r;
  OptSearchOrders(0, n, order.data(), steps.data(), starts.data(), false, m.Evaluator(nullptr), &r);
  EXPECT_TRUE(OptOrderStopped(r.cost, r.rows));
  for (int32_t i = 1; i < n; ++i) {
    const auto before = order.begin() + i;
    EXPECT_TRUE(std::find(order.begin(), before, order[i] - 1) != before ||
                std::find(order.begin(), before, order[i] + 1) != before)
        << "table " << order[i] << " at " << i;
  }
}

// Which of two orders is better: the cheaper, of equally cheap ones the
// one with fewer cross products; two past the limit at which costs stop
// accumulating count as equally cheap.
TEST(OptSearch, FewerCrossProductsBreakTiesAndDecidePastTheLimit) {
  const float past = 2.0e29f;
  const struct {
    float cost, rows;
    int32_t crossings;
    float best, best_rows;
    int32_t best_crossings;
    bool better;
  } cases[] = {
      {10.0f, 1.0f, 3, 20.0f, 1.0f, 0, true},      // cheaper wins, cross products or not
      {20.0f, 1.0f, 0, 10.0f, 1.0f, 3, false},     // dearer loses
      {10.0f, 1.0f, 0, 10.0f, 1.0f, 1, true},      // a tie: fewer cross products
      {10.0f, 1.0f, 1, 10.0f, 1.0f, 1, false},     // a full tie keeps the first
      {past, 1.0f, 0, past * 2, 1.0f, 2, true},    // both past: cross products decide
      {past, 1.0f, 2, past * 2, 1.0f, 0, false},   // even when cheaper
      {1.0e28f, past, 0, 1.0e27f, past, 5, true},  // rows past the limit count too
      {past, 1.0f, 1, past * 2, 1.0f, 1, true},    // equal cross products: the cheaper
      {past, 1.0f, 0, 1.0e20f, 1.0f, 5, false},    // one below the limit: its cost decides
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OptOrderBetter(c.cost, c.rows, c.crossings, c.best, c.best_rows, c.best_crossings),
              c.better)
        << c.cost << " " << c.crossings << " against " << c.best << " " << c.best_crossings;
  }
}

}  // namespace
