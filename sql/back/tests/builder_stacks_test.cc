// The builder's stacks: their limits (tested before anything changes),
// empty pops, peeks by distance, the ring queue past its wrap, and the
// work-list push's order.
#include "sql/back/tests/builder_fixture.h"
#include "sql/front/analysis/trav_stack.h"

namespace {

// Each test starts after Begin, whose qbqinit, qbsinit and qbginit calls set up the stacks tested
// here.
class StacksTest : public BuilderTest {
 protected:
  void SetUp() override { Begin(); }
};

TEST_F(StacksTest, QueryBlocksNestTwentyOneDeep) {
  QbeWorkArea* w = Qbe(ctx());
  w->query.level = 1;
  w->query.end_label = 77;
  // The jump is pushed before any query push, so the outermost saved frame holds it: peek at
  // distance 21 shows it in jumps[0][0], and qbjpop returns 500 once all query frames are popped.
  qbjpush(ctx(), 500, 38);
  // Each push starts a fresh level: level goes up by one, end_label is cleared and jump_depth is
  // -1. The 21st push sets end_label to 1020, so kQbeQueryStackSlots is 21.
  for (int32_t i = 0; i < kQbeQueryStackSlots; ++i) {
    qbqpush(ctx());
    EXPECT_EQ(w->query.level, i + 2);
    EXPECT_EQ(w->query.end_label, 0);
    EXPECT_EQ(w->query.jump_depth, -1);
    w->query.end_label = 1000 + i;
  }
  // The 22nd push is refused at severity 4 before the current frame changes, so end_label stays
  // 1020.
  ExpectExit([&] { qbqpush(ctx()); }, ERR_BUILDER_QUERY_STACK_FULL);
  EXPECT_EQ(FakeKernel::conditions.back().severity, 4);
  EXPECT_EQ(w->query.end_label, 1020);  // unchanged by the refused push
  QueryBlockFrame peek;
  int32_t status = 9;
  // Distance 0 is the current frame and 21 is the outermost saved one. Distances 22 and -1 give
  // status -1 and leave `peek` as it was (end_label 5).
  qbqpeek(ctx(), 0, &peek, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(peek.end_label, 1020);
  qbqpeek(ctx(), 21, &peek, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(peek.end_label, 77);
  EXPECT_EQ(peek.jumps[0][0], 500);
  peek.end_label = 5;
  qbqpeek(ctx(), 22, &peek, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(peek.end_label, 5);
  qbqpeek(ctx(), -1, &peek, &status);
  EXPECT_EQ(status, -1);
  for (int32_t i = 0; i < kQbeQueryStackSlots; ++i) qbqpop(ctx());
  EXPECT_EQ(w->query.end_label, 77);
  int32_t node = 0;
  qbjpop(ctx(), &node);
  EXPECT_EQ(node, 500);
  ExpectExit([&] { qbqpop(ctx()); }, ERR_BUILDER_QUERY_EMPTY, "QBE: qbqpop");
  ExpectExit([&] { qbjpop(ctx(), &node); }, ERR_BUILDER_QUERY_EMPTY, "QBE: qbjpop");
}

// The refusal uses the query stack's full code. Pops are last-in first-out, so the first value
// back is kQbeJumpSlots.
TEST_F(StacksTest, JumpStackHoldsTwoHundredFiftySix) {
  for (int32_t i = 0; i < kQbeJumpSlots; ++i) qbjpush(ctx(), i + 1, 40);
  ExpectExit([&] { qbjpush(ctx(), 999, 40); }, ERR_BUILDER_QUERY_STACK_FULL);
  int32_t node = 0;
  qbjpop(ctx(), &node);
  EXPECT_EQ(node, kQbeJumpSlots);
}

TEST_F(StacksTest, TableLevelsAndTheirRing) {
  QbeWorkArea* w = Qbe(ctx());
  w->table.block_level = 3;
  w->table.level_counter = 1;
  w->table.exit_target = 42;
  // Each push keeps block_level, adds one to level_counter and clears exit_target. Peek at
  // distance kQbeTableStackSlots reaches the frame holding 42.
  for (int32_t i = 0; i < kQbeTableStackSlots; ++i) qbspush(ctx());
  EXPECT_EQ(w->table.block_level, 3);
  EXPECT_EQ(w->table.level_counter, kQbeTableStackSlots + 1);
  EXPECT_EQ(w->table.exit_target, 0);
  ExpectExit([&] { qbspush(ctx()); }, ERR_BUILDER_TABLES_FULL);
  TableAccessFrame peek;
  int32_t status = 0;
  qbspeek(ctx(), kQbeTableStackSlots, &peek, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(peek.exit_target, 42);
  qbspeek(ctx(), kQbeTableStackSlots + 1, &peek, &status);
  EXPECT_EQ(status, -1);
  for (int32_t i = 0; i < kQbeTableStackSlots; ++i) qbspop(ctx());
  EXPECT_EQ(w->table.exit_target, 42);
  ExpectExit([&] { qbspop(ctx()); }, ERR_BUILDER_TABLE_EMPTY, "QBE: qbspop");

  // The ring: a frame saved comes back after the indexes passed slot 255.
  for (int32_t i = 0; i < 600; ++i) {
    w->table.exit_target = i;
    qbssave(ctx());
    w->table.exit_target = -1;
    qbsres(ctx());
    ASSERT_EQ(w->table.exit_target, i);
  }
  ExpectExit([&] { qbsres(ctx()); }, ERR_BUILDER_RING_EMPTY, "QBE: qbsres");
  // The ring takes kQbeRingSlots - 1 frames before a save is refused. Restores return frames in
  // save order, first saved first.
  for (int32_t i = 0; i < kQbeRingSlots - 1; ++i) {
    w->table.exit_target = i;
    qbssave(ctx());
  }
  ExpectExit([&] { qbssave(ctx()); }, ERR_BUILDER_RING_FULL);
  for (int32_t i = 0; i < kQbeRingSlots - 1; ++i) {
    qbsres(ctx());
    ASSERT_EQ(w->table.exit_target, i);
  }
}

TEST_F(StacksTest, OperandStackHoldsOneHundredTwentyEight) {
  for (int32_t i = 0; i < kQbeOperandSlots; ++i) {
    // The third field is 5, and each push returns 5 times the count of values already pushed: 0,
    // 5, 10 and so on.
    EXPECT_EQ(qbgpush(ctx(), QbeValue{i, -1, 5, 0, 0}), 5 * i);
  }
  ExpectExit([&] { qbgpush(ctx(), QbeValue{}); }, ERR_BUILDER_OPERANDS_FULL);
  QbeValue v;
  for (int32_t i = kQbeOperandSlots; i-- > 0;) {
    qbgpop(ctx(), &v);
    ASSERT_EQ(v.offset, i);
  }
  ExpectExit([&] { qbgpop(ctx(), &v); }, ERR_BUILDER_OPERAND_EMPTY, "QBE: qbgpop");
}

TEST_F(BuilderTest, WorkListFramesPopInListOrder) {
  // The list is made before Begin, while the tree's block is the newest.
  int32_t list = List({101, 202, 303});
  Begin();
  int32_t depth = ctx()->trav.depth;
  int32_t count = 0;
  // The frames come off in list order (101 first), so the last element is pushed first. The list
  // comes back with count 3, and the depth returns after three pops with the list left whole.
  EXPECT_EQ(qbworklist(ctx(), 1, 7, list, &count), list);
  EXPECT_EQ(count, 3);
  for (int32_t node : {101, 202, 303}) {
    TravFrame f = TravPop(ctx());
    EXPECT_EQ(f.routine, 1);
    EXPECT_EQ(f.resume, 7);
    EXPECT_EQ(f.node, node);
  }
  EXPECT_EQ(ctx()->trav.depth, depth);
  EXPECT_EQ(qqlnth(ctx(), list, 1), 101);
  EXPECT_EQ(qqlnth(ctx(), list, 3), 303);
}

}  // namespace
