// Selectivity formulas, cost and row estimates, over catalog figures that
// may be anything.
#include "sql/back/opt_estimates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "sql/back/opt_restrictions.h"
#include "sql/front/compile_diag.h"
#include "sql/front/tests/compile_test_support.h"

namespace {

// Builds statistics marked present with a distinct count and a low and high value; the tests pass
// -1 for a figure to leave it unset, and a default OptColumnStats for no statistics at all.
OptColumnStats Stats(int32_t distinct, double low, double high) {
  OptColumnStats s;
  s.present = true;
  s.distinct = distinct;
  s.low = low;
  s.high = high;
  return s;
}

// Worked figures: 1/50 = 0.02 for an equality; (30 - 10) / (110 - 10) = 0.2 below 30 and 1 - 0.2 =
// 0.8 above it; 1 - 0.001 = 0.999 and 1 - 1/50 = 0.98 for an inequality.
TEST(OptFormulas, TheRestrictionFiguresOfTheEdgeCases) {
  const OptColumnStats none;
  const OptColumnStats fifty = Stats(50, 1, 500);
  const OptColumnStats range = Stats(-1, 10, 110);
  const OptColumnStats single = Stats(-1, -1, -1);
  // Column = literal: 1/d, 0.001 without a distinct count.
  EXPECT_EQ(OptFormulaNumber(0, 1, 0), 1);
  EXPECT_DOUBLE_EQ(OptFormula(1, fifty, none, 7), 0.02);
  EXPECT_DOUBLE_EQ(OptFormula(1, none, none, 7), 0.001);
  // Column below / above 30 over 10..110; a range of one value knows nothing.
  EXPECT_EQ(OptFormulaNumber(0, 1, 3), 7);
  EXPECT_EQ(OptFormulaNumber(0, 1, 2), 8);
  EXPECT_NEAR(OptFormula(7, range, none, 30), 0.2, 1e-12);
  EXPECT_NEAR(OptFormula(8, range, none, 30), 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(OptFormula(7, single, none, 30), 0.51);
  EXPECT_DOUBLE_EQ(OptFormula(8, single, none, 30), 0.51);
  // A literal below a column is the column above the literal.
  EXPECT_EQ(OptFormulaNumber(1, 0, 3), 8);
  // Column <> parameter without a distinct count.
  EXPECT_EQ(OptFormulaNumber(0, 2, 1), 4);
  EXPECT_DOUBLE_EQ(OptFormula(4, none, none, 0), 0.999);
  EXPECT_FLOAT_EQ(static_cast<float>(OptFormula(4, fifty, none, 0)), 0.98f);
  // Column = column.
  EXPECT_DOUBLE_EQ(OptFormula(3, none, none, 0), 0.001);
  // Column = column takes one over the larger distinct count: 1/max(10, 20) = 0.05, whether or not
  // low and high are set.
  EXPECT_DOUBLE_EQ(OptFormula(3, Stats(10, 0, 100), Stats(20, 0, 100), 0), 0.05);
  EXPECT_DOUBLE_EQ(OptFormula(3, Stats(10, -1, -1), Stats(40, -1, -1), 0), 1.0 / 40);
  // A formula number outside those the formulas cover returns -1.
  EXPECT_EQ(OptFormula(12, none, none, 0), -1.0);
}

// Runs 9 x 9 statistics, 4 values and formulas 1 to 11, 3564 calls in all. A NaN result fails the
// check too, since every comparison with NaN is false.
TEST(OptFormulas, AnyStatisticsGiveASelectivityWithinZeroAndOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const OptColumnStats odd[] = {OptColumnStats{},        Stats(0, 0, 0),
                                Stats(-5, 3, 1),         Stats(1, 5, 5),
                                Stats(7, nan, 3),        Stats(2, -inf, inf),
                                Stats(3, 1e300, -1e300), Stats(1 << 30, -1e-300, 1e-300),
                                Stats(2, 100, -100)};
  for (const OptColumnStats& x : odd) {
    for (const OptColumnStats& y : odd) {
      for (double v : {0.0, -1.0, 1e308, nan}) {
        for (int32_t f = 1; f <= 11; ++f) {
          double s = OptFormula(f, x, y, v);
          EXPECT_TRUE(s >= 0.0 && s <= 1.0) << "formula " << f << " gave " << s;
        }
      }
    }
  }
}

TEST(OptEstimates, LevelsRowCountsAndGroupingFactor) {
  // Levels is the least power of the fan-out reaching the rows: 100^2 = 10000 >= 1000 gives 2.
  // With a fan-out of 1 raised to 4, 4^3 = 64 >= 50 gives 3.
  EXPECT_EQ(OptLevels(1000, 100), 2);
  EXPECT_EQ(OptLevels(-1, 100), 1);
  EXPECT_EQ(OptLevels(50, 1), 3);  // the fan-out counts as at least 4
  int32_t rows[] = {100, -1, 300};
  // An unknown count among known ones takes their mean: (100 + 300) / 2 = 200. With none known,
  // each gets 50000.
  OptFillRowCounts(rows, 3);
  EXPECT_EQ(rows[1], 200);
  int32_t none[] = {-1, -1, -1};
  OptFillRowCounts(none, 3);
  EXPECT_EQ(none[0], 50000);
  EXPECT_EQ(none[2], 50000);
  const int32_t two_expressions[] = {-1, -1};
  // Two expressions without counts give 1000 x 1000. For 2^20 x 2^20, the product passes 2^31 and
  // stays at INT32_MAX; the zero after it does not bring it down.
  EXPECT_EQ(OptGroupingFactor(two_expressions, 2), 1000000);
  const int32_t forty[] = {40};
  EXPECT_EQ(OptGroupingFactor(forty, 1), 40);
  const int32_t huge[] = {1 << 20, 1 << 20, 0};
  EXPECT_EQ(OptGroupingFactor(huge, 3), INT32_MAX);
}

TEST(OptEstimates, CeilTruncatesAndSaturates) {
  EXPECT_EQ(OptCeil(2.0), 2);
  EXPECT_EQ(OptCeil(2.1), 3);
  // The checks hold for truncating toward zero, then adding one for a fraction: 2.1 gives 2 + 1 =
  // 3, and -2.5 gives -2 + 1 = -1. Values past the int32 range clamp to its ends, and NaN gives 0.
  EXPECT_EQ(OptCeil(-2.5), -1);
  EXPECT_EQ(OptCeil(3e9), INT32_MAX);
  EXPECT_EQ(OptCeil(-3e9), INT32_MIN);
  EXPECT_EQ(OptCeil(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(OptEstimates, AnOrderStopsAddingPastItsLimit) {
  OptJoinStep steps[3] = {};
  for (OptJoinStep& s : steps) {
    s.rows = 1000000;
    s.selectivity = 1.0f;
    s.access = 1e20f;
    s.row_cost = 0.0f;
  }
  float cost = 0, rows = 0;
  // For one step, the cost is its access cost and the rows are its row count.
  OptOrderCost(steps, 1, &cost, &rows);
  EXPECT_FLOAT_EQ(cost, 1e20f);
  EXPECT_FLOAT_EQ(rows, 1e6f);
  // 1e20 + 1e20 * 1e6 passes 1.7e29 only after the third table's turn:
  // the third adds 1e20 * 1e12 and no more is added after.
  OptOrderCost(steps, 3, &cost, &rows);
  // Each term is added in float: 1e20, then 1e20 x 1e6, then 1e20 x 1e12, as the rows multiply by
  // 1e6 per table.
  EXPECT_FLOAT_EQ(cost, static_cast<float>(static_cast<float>(1e20 + 1e26) + 1e32));
  OptJoinStep more[4] = {steps[0], steps[1], steps[2], steps[2]};
  float cost4 = 0, rows4 = 0;
  // A fourth step after the limit was passed changes neither the cost nor the rows.
  OptOrderCost(more, 4, &cost4, &rows4);
  EXPECT_EQ(cost4, cost);
  EXPECT_EQ(rows4, rows);
}

class OptCostTest : public ::testing::Test {
 protected:
  FakeKernel kernel_;
  TestContext tc_;
  // The work area is held on the heap. SetUp empties its pool and zeroes the conjunct counter, so
  // each test starts from an empty area.
  std::unique_ptr<OptWorkArea> wa_ = std::make_unique<OptWorkArea>();
  void SetUp() override {
    OptPoolReset(&wa_->pool);
    wa_->conjunct_counter = 0;
  }
  // Gives a candidate with its four conjunct sets initialised and empty, so the cost sees no
  // restriction.
  OptCandidate Empty() {
    OptCandidate c{};
    Init(c.applicable);
    Init(c.key);
    Init(c.range);
    Init(c.residual);
    return c;
  }
};

// A secondary index read without a restriction over about 2^30 rows: the
// page cost ceil((levels + 1) / 2 * X) passes 2^31 and saturates instead of
// turning negative.
TEST_F(OptCostTest, AHugeUnrestrictedIndexReadCostsAFinitePositiveAmount) {
  OptTableFigures t;
  t.rows = 1 << 30;
  t.key_length = 8;
  t.row_length = 100;
  OptPathEntry e{};
  e.kind = 2;
  e.key_count = 1;
  e.entries = 1 << 30;
  e.key_length = 12;
  e.entry_length = 16;
  float a = 0, c = 0;
  OptCostCandidate(&tc_.ctx, *wa_, t, 0, e, Empty(), &a, &c);
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_GT(a, 2.0e9f);
  EXPECT_GE(c, 0.0f);
}

// Tree levels at the end of their range: the page cost's (levels + 1) / 2
// is computed without overflowing a 32-bit integer (the undefined-behaviour
// sanitizer stops at the overflow).
TEST_F(OptCostTest, LevelsAtTheEndOfTheirRangeCostFinitely) {
  OptTableFigures t;
  t.rows = 1000;
  t.key_length = 8;
  t.row_length = 100;
  t.levels = INT32_MAX;
  OptPathEntry e{};
  e.kind = 2;
  e.key_count = 1;
  e.entries = 1000;
  e.key_length = 12;
  e.entry_length = 16;
  float a = 0, c = 0;
  OptCostCandidate(&tc_.ctx, *wa_, t, 0, e, Empty(), &a, &c);
  EXPECT_TRUE(std::isfinite(a));
  // Reaching twice INT32_MAX shows that the levels feed the cost beyond the 32-bit range.
  EXPECT_GE(a, 2.0f * INT32_MAX);
}

TEST_F(OptCostTest, FiguresOfNoSenseKeepCostsFinite) {
  // 4 x 4 x 4 x 3 = 192 figure sets: zero, negative and INT32_MAX rows and lengths, and the same
  // page size for data and index.
  for (int32_t rows : {0, -7, 1, INT32_MAX}) {
    for (int32_t page : {0, -1, 1, 2048}) {
      for (int32_t key : {-4, -100, 0, INT32_MAX}) {
        OptTableFigures t;
        t.rows = rows;
        t.key_length = key;
        t.row_length = key;
        t.data_page = page;
        t.index_page = page;
        for (int32_t kind : {1, 2, 6}) {
          OptPathEntry e{};
          e.kind = kind;
          e.key_count = 1;
          e.entries = rows;
          e.key_length = key;
          e.entry_length = key;
          OptCandidate cand = Empty();
          // Only kind 1 is marked unique, so unique and non-unique costing both meet every figure.
          cand.unique = kind == 1 ? 1 : 0;
          float a = 0, c = 0;
          OptCostCandidate(&tc_.ctx, *wa_, t, 0, e, cand, &a, &c);
          EXPECT_TRUE(std::isfinite(a) && std::isfinite(c)) << rows << " " << page << " " << key;
        }
      }
    }
  }
}

}  // namespace
