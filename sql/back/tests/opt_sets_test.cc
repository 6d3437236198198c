// The optimizer's bit sets, frame stack and graph-node pool.
#include "sql/back/opt_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "sql/back/opt_driver.h"
#include "sql/back/opt_work_area.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/tests/compile_test_support.h"

namespace {

// Each test gets a fake kernel, a test context and a graph-node pool held on the heap. The pool is
// reset before every test, so node numbers start again from 0.
class OptSetsTest : public ::testing::Test {
 protected:
  FakeKernel kernel_;
  TestContext tc_;
  std::unique_ptr<OptGraphPool> pool_ = std::make_unique<OptGraphPool>();

  // FakeKernel::conditions is static and outlives a test, so it is cleared here. Otherwise a
  // condition left by an earlier test would be read as this one's.
  void SetUp() override {
    FakeKernel::conditions.clear();
    OptPoolReset(pool_.get());
  }
  // The code of the condition a call leaves by.
  template <typename F>
  int32_t Exit(F f) {
    // A failing call records its condition and leaves by throwing CompileJump. Exit returns the
    // last recorded condition's code, or 0 when the call returns normally or jumps without
    // recording one. Clearing first keeps codes from earlier calls out.
    FakeKernel::conditions.clear();
    try {
      f();
    } catch (const CompileJump&) {
      return FakeKernel::conditions.empty() ? 0 : FakeKernel::conditions.back().code;
    }
    return 0;
  }
  // Takes the next pool node and fills its fields. In the tests below, nodes merge only when both
  // state and column match, and a kGraphUntied node is multiplied in alone.
  int32_t Node(int32_t state, int32_t column, float low, float high, float cost = 0.0f) {
    int32_t g = OptPoolTake(&tc_.ctx, pool_.get());
    OptGraphNode& n = pool_->node[g];
    n.state = state;
    n.column = column;
    n.low = low;
    n.high = high;
    n.cost = cost;
    return g;
  }
};

// Members come back in ascending order, whatever order they were added in. A start of -1 asks for
// the first member, and -1 comes back past the last one.
TEST_F(OptSetsTest, NextVisitsMembersInOrderAndEndsWithMinusOne) {
  OptSetConjuncts s;
  Init(s);
  EXPECT_EQ(OptSetNext(s.bytes, -1), -1);
  EXPECT_EQ(OptSetEmpty(s.bytes), 1);
  for (int32_t i : {511, 0, 7, 8, 300}) OptSetAdd(s.bytes, i);
  std::vector<int32_t> seen;
  OPT_FOR_EACH(m, s.bytes) seen.push_back(m);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 7, 8, 300, 511}));
  EXPECT_EQ(OptSetNext(s.bytes, 511), -1);
  EXPECT_EQ(OptSetCount(s.bytes), 5);
  OptSetRemove(s.bytes, 7);
  EXPECT_EQ(OptSetTest(s.bytes, 7), 0);
  EXPECT_EQ(OptSetTest(s.bytes, 8), 1);
  // Masks run low bit first.
  EXPECT_EQ(s.bytes[1], 0x01);
  EXPECT_EQ(s.bytes[2], 0x01);
}

// Contains(x, y) is 1 when every member of y is in x, so any set contains the empty one. With a =
// {3, 200} and b = {200, 9}, the union is {3, 9, 200}, the difference is {3} and the intersection
// is {200}.
TEST_F(OptSetsTest, ContainsAndTheCombinations) {
  OptSetTables a, b, empty;
  Init(a);
  Init(b);
  OptSetInit(empty.bytes, 0);
  EXPECT_EQ(OptSetContains(a.bytes, empty.bytes), 1);
  EXPECT_EQ(OptSetContains(a.bytes, b.bytes), 1);
  OptSetAdd(a.bytes, 3);
  OptSetAdd(a.bytes, 200);
  OptSetAdd(b.bytes, 200);
  EXPECT_EQ(OptSetContains(a.bytes, b.bytes), 1);
  EXPECT_EQ(OptSetContains(b.bytes, a.bytes), 0);
  OptSetAdd(b.bytes, 9);
  OptSetTables u = a;
  OptSetUnion(u.bytes, b.bytes);
  EXPECT_EQ(OptSetCount(u.bytes), 3);
  OptSetTables d = a;
  OptSetDifference(d.bytes, b.bytes);
  EXPECT_EQ(OptSetNext(d.bytes, -1), 3);
  EXPECT_EQ(OptSetNext(d.bytes, 3), -1);
  OptSetTables i = a;
  OptSetIntersect(i.bytes, b.bytes);
  EXPECT_EQ(OptSetNext(i.bytes, -1), 200);
  EXPECT_EQ(OptSetCount(i.bytes), 1);
}

// The first 64 pushes succeed. The 65th raises the severity-4 condition -11111 and leaves the
// stack as it was, so the pop still returns frame 63. Popping an empty stack is the internal error
// -19240, which names qospop.
TEST_F(OptSetsTest, TheSixtyFifthFrameAndAnEmptyPopAreErrors) {
  auto stack = std::make_unique<OptFrameStack>();
  OptFrame f{};
  for (int32_t k = 0; k < 64; ++k) {
    f.w[0] = k;
    ASSERT_EQ(Exit([&] { qospush(&tc_.ctx, stack.get(), f); }), 0);
  }
  EXPECT_EQ(Exit([&] { qospush(&tc_.ctx, stack.get(), f); }), -11111);
  EXPECT_EQ(FakeKernel::conditions.back().severity, 4);
  OptFrame out{};
  qospop(&tc_.ctx, stack.get(), &out);
  EXPECT_EQ(out.w[0], 63);
  stack->depth = 0;
  EXPECT_EQ(Exit([&] { qospop(&tc_.ctx, stack.get(), &out); }), -19240);
  EXPECT_EQ(FakeKernel::conditions.back().text, "N\tQOP: qospop");
}

// Takes hand out numbers 0 up to kOptGraphNodes - 1 in order, and one more take is -11115.
// Freeing, reading or merging a node that is already free is -19211, naming the routine that met
// it.
TEST_F(OptSetsTest, The533rdNodeIsACapacityErrorAndAFreeNodeAnInternalOne) {
  for (int32_t k = 0; k < kOptGraphNodes; ++k) ASSERT_EQ(OptPoolTake(&tc_.ctx, pool_.get()), k);
  EXPECT_EQ(Exit([&] { OptPoolTake(&tc_.ctx, pool_.get()); }), -11115);
  qodggp(&tc_.ctx, pool_.get(), 17);
  EXPECT_EQ(OptPoolTake(&tc_.ctx, pool_.get()), 17);  // the lowest free number
  qodggp(&tc_.ctx, pool_.get(), 5);
  EXPECT_EQ(Exit([&] { qodggp(&tc_.ctx, pool_.get(), 5); }), -19211);
  EXPECT_EQ(FakeKernel::conditions.back().text, "N\tQOP: qodggp");
  EXPECT_EQ(Exit([&] { qosggp(&tc_.ctx, pool_.get(), 5); }), -19211);
  EXPECT_EQ(FakeKernel::conditions.back().text, "N\tQOP: qosggp");
  OptSetNodes s;
  Init(s);
  OptSetAdd(s.bytes, 5);
  OptSetNodes t;
  EXPECT_EQ(Exit([&] { qorsgp(&tc_.ctx, pool_.get(), s.bytes, t.bytes); }), -19211);
  EXPECT_EQ(FakeKernel::conditions.back().text, "N\tQOP: qorsgp");
}

TEST_F(OptSetsTest, BoundsOnOneColumnMergeIntoOneRange) {
  // Two lower bounds keep the smaller low factor; a lower and an upper
  // bound give high + low - 1, and 0.002 when they do not overlap.
  int32_t a = Node(0, 2, 0.6f, 1.0f, 0.003f);
  int32_t b = Node(0, 2, 0.4f, 1.0f, 0.003f);
  int32_t c = Node(0, 2, 1.0f, 0.7f, 0.001f);
  OptSetNodes s;
  Init(s);
  for (int32_t g : {a, b, c}) OptSetAdd(s.bytes, g);
  OptSetNodes merged;
  // a, b and c share state 0 and column 2, so they merge into one node: low 0.4, high 0.7, costs
  // summed to 0.007, and selectivity 0.7 + 0.4 - 1 = 0.1.
  qorsgp(&tc_.ctx, pool_.get(), s.bytes, merged.bytes);
  ASSERT_EQ(OptSetCount(merged.bytes), 1);
  const OptGraphNode& m = pool_->node[OptSetNext(merged.bytes, -1)];
  EXPECT_FLOAT_EQ(m.low, 0.4f);
  EXPECT_FLOAT_EQ(m.high, 0.7f);
  EXPECT_FLOAT_EQ(m.cost, 0.007f);
  EXPECT_FLOAT_EQ(qosggp(&tc_.ctx, pool_.get(), OptSetNext(merged.bytes, -1)), 0.1f);
  OptPoolFreeSet(&tc_.ctx, pool_.get(), merged.bytes);
  EXPECT_FLOAT_EQ(OptSetSelectivity(&tc_.ctx, pool_.get(), s.bytes), 0.1f);
  int32_t below = Node(1, 0, 1.0f, 0.2f);
  int32_t above = Node(1, 0, 0.3f, 1.0f);
  OptSetNodes apart;
  Init(apart);
  OptSetAdd(apart.bytes, below);
  OptSetAdd(apart.bytes, above);
  // below and above share state 1 and column 0. Their bounds give 0.2 + 0.3 - 1 = -0.5, meaning no
  // overlap, so the result is 0.002.
  EXPECT_FLOAT_EQ(OptSetSelectivity(&tc_.ctx, pool_.get(), apart.bytes), 0.002f);
  // Different columns and untied nodes multiply.
  int32_t other = Node(1, 1, 0.5f, 1.0f);
  int32_t untied = Node(kGraphUntied, -1, 0.5f, 1.0f);
  OptSetNodes both;
  Init(both);
  OptSetAdd(both.bytes, other);
  OptSetAdd(both.bytes, untied);
  OptSetAdd(both.bytes, a);
  // other gives 0.5, untied gives 0.5 and a alone gives 0.6, so 0.5 * 0.5 * 0.6 = 0.15.
  EXPECT_FLOAT_EQ(OptSetSelectivity(&tc_.ctx, pool_.get(), both.bytes), 0.15f);
  // The source nodes stay, and every merged copy was freed again.
  int32_t taken = 0;
  for (const OptGraphNode& n : pool_->node) taken += n.state != kGraphFree ? 1 : 0;
  // The seven are a, b, c, below, above, other and untied. OptPoolFreeSet freed the merged node,
  // and each selectivity call freed the merge copies it made.
  EXPECT_EQ(taken, 7);
}

TEST_F(OptSetsTest, SelectivityOverNoNodeIsOneAndNeverBelowTheSmallestNormalFloat) {
  OptSetNodes none;
  Init(none);
  EXPECT_EQ(OptSetSelectivity(&tc_.ctx, pool_.get(), none.bytes), 1.0f);
  OptSetNodes many;
  Init(many);
  // Twenty nodes, each with its own state, give 0.002 apiece. Their product, 0.002^20, is about
  // 1e-54, which is below the smallest normal float, so it is raised to that minimum.
  for (int32_t k = 0; k < 20; ++k) OptSetAdd(many.bytes, Node(k, 0, 0.002f, 1.0f));
  EXPECT_EQ(OptSetSelectivity(&tc_.ctx, pool_.get(), many.bytes),
            std::numeric_limits<float>::min());
  int32_t nan = Node(kGraphUntied, -1, std::numeric_limits<float>::quiet_NaN(), 1.0f);
  // A NaN low factor is read back as 0.002.
  EXPECT_FLOAT_EQ(qosggp(&tc_.ctx, pool_.get(), nan), 0.002f);
}

}  // namespace

namespace {

// The 257th table of a statement is the capacity error -11108 (the
// analysis refuses a statement of more table references first).
TEST_F(OptSetsTest, The257thTableIsACapacityError) {
  // This test uses its own context, built with 1 << 20, to hold the 257 zeroed table references
  // and the form-0 FROM leaves bound to them.
  TestContext big(1 << 20);
  SqlCompileCtx& ctx = big.ctx;
  qqwsnewblk(&ctx);
  auto wa = std::make_unique<OptWorkArea>();
  wa->level = 0;
  wa->table_count = 0;
  int32_t list = 0;
  for (int32_t k = 0; k < 257; ++k) {
    int32_t ref = qqwsal(&ctx, kTableRefWords * 4);
    std::memset(qqwsadr(&ctx, ref), 0, kTableRefWords * 4);
    int32_t leaf = JoinLeaf(&ctx, 0, 0, 0);
    WsWord(&ctx, leaf, FRM_FORM) = 0;
    WsWord(&ctx, leaf, FRM_BOUND) = ref;
    list = qqlcons(&ctx, list, leaf);
  }
  // Numbering stops at the 257th reference, leaving table_count at 256 and a severity-4 condition.
  EXPECT_EQ(Exit([&] { OptNumberTables(&ctx, *wa, list, false); }), -11108);
  EXPECT_EQ(wa->table_count, 256);
  EXPECT_EQ(FakeKernel::conditions.back().severity, 4);
}

}  // namespace
