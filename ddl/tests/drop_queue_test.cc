// The drop queue's entries are pool blocks chained from the dictionary work
// block: taken back newest first with their words and names, a nested
// run's entries above the other's and only its own taken back, -11002 when
// the pool has no room (nothing pushed, the queue as it was), and every
// block given back when a run ends, whatever it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/drop_internal.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"

namespace {

using ddl_drop::DropQueue;
using ddl_drop::QueueEntry;

class DropQueueTest : public ::testing::Test {
 protected:
  static constexpr int32_t kInitialWords = 1 << 14;
  void SetUp() override {
    base_ = SqlPoolCreate(int64_t{1} << 16, kInitialWords);
    ASSERT_NE(base_, nullptr);
    int32_t w = kInitialWords;
    DSPoolMem(base_, &w, -1, 0);
    DSGetMem(base_, &usr_, USR_BYTES);
    DSGetMem(base_, &ucom_, DDUCOM_BYTES);
    ASSERT_NE(usr_, 0);
    ASSERT_NE(ucom_, 0);
    Wd(base_, usr_, USR_DDUCOM) = ucom_;
  }
  void TearDown() override { SqlPoolDestroy(base_); }
  int64_t Used() const { return DSPoolSize(base_, sqlpool::ITEM_BYTES_USED); }
  static QueueEntry Entry(int32_t id, const std::string& name) {
    QueueEntry e;
    e.operation = ddl_drop::kOpDropOne;
    e.id = id;
    e.kind = 7;
    e.qualifier = id % 2;
    e.restrict_word = 1;
    e.used_id = id + 1000;
    e.used_kind = 6;
    e.names[0] = "DQ_SCHEMA";
    e.names[1] = name;
    return e;
  }

  int32_t* base_ = nullptr;
  int32_t usr_ = 0, ucom_ = 0;
};

TEST_F(DropQueueTest, EntriesComeBackNewestFirstWithTheirWordsAndNames) {
  const int64_t before = Used();
  DropQueue q(base_, usr_);
  const std::string long_name(128, 'N');
  for (int32_t id = 1; id <= 3; ++id)
    ASSERT_EQ(q.Push(Entry(id, id == 2 ? long_name : "DQ_" + std::to_string(id))), 0);
  EXPECT_NE(Wd(base_, ucom_, DDUCOM_DROP_QUEUE), 0);
  for (int32_t id = 3; id >= 1; --id) {
    QueueEntry e;
    ASSERT_TRUE(q.Pop(&e));
    const QueueEntry want = Entry(id, id == 2 ? long_name : "DQ_" + std::to_string(id));
    EXPECT_EQ(e.operation, want.operation);
    EXPECT_EQ(e.id, want.id);
    EXPECT_EQ(e.kind, want.kind);
    EXPECT_EQ(e.qualifier, want.qualifier);
    EXPECT_EQ(e.restrict_word, want.restrict_word);
    EXPECT_EQ(e.used_id, want.used_id);
    EXPECT_EQ(e.used_kind, want.used_kind);
    for (int k = 0; k < ddl_drop::kQueueNames; ++k) EXPECT_EQ(e.names[k], want.names[k]) << k;
  }
  QueueEntry e;
  EXPECT_FALSE(q.Pop(&e));
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(Wd(base_, ucom_, DDUCOM_DROP_QUEUE), 0);
  EXPECT_EQ(Used(), before);
}

// A run nested in another takes back only its own entries, and the blocks
// it left go when it ends; the outer run's stay where they were.
TEST_F(DropQueueTest, ANestedRunTakesOnlyItsOwnEntries) {
  const int64_t before = Used();
  DropQueue outer(base_, usr_);
  ASSERT_EQ(outer.Push(Entry(1, "DQ_OUTER1")), 0);
  ASSERT_EQ(outer.Push(Entry(2, "DQ_OUTER2")), 0);
  {
    DropQueue inner(base_, usr_);
    ASSERT_EQ(inner.Push(Entry(10, "DQ_INNER1")), 0);
    ASSERT_EQ(inner.Push(Entry(11, "DQ_INNER2")), 0);
    QueueEntry e;
    ASSERT_TRUE(inner.Pop(&e));
    EXPECT_EQ(e.id, 11);
    ASSERT_EQ(inner.Push(Entry(12, "DQ_INNER3")), 0);
  }  // entries 10 and 12 left: freed
  std::vector<int32_t> ids;
  QueueEntry e;
  while (outer.Pop(&e)) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Used(), before);
}

// Pushing until the pool has no room: -11002, the entry not pushed and the
// queue as it was; the run's end gives every block back.
TEST_F(DropQueueTest, AFullPoolRefusesAnEntryWithNoStorageAndLosesNothing) {
  const int64_t before = Used();
  int32_t pushed = 0, status = 0;
  {
    DropQueue q(base_, usr_);
    const std::string name(128, 'X');
    while (pushed < 1000000 && (status = q.Push(Entry(pushed + 1, name))) == 0) ++pushed;
    EXPECT_EQ(status, ERR_SQLPOOL_EXHAUSTED);
    EXPECT_GT(pushed, 100);
    // The newest entry is the last one pushed, whole.
    QueueEntry e;
    ASSERT_TRUE(q.Pop(&e));
    EXPECT_EQ(e.id, pushed);
    EXPECT_EQ(e.names[1], name);
    // Room again for one.
    EXPECT_EQ(q.Push(Entry(pushed, name)), 0);
  }
  EXPECT_EQ(Wd(base_, ucom_, DDUCOM_DROP_QUEUE), 0);
  EXPECT_EQ(Used(), before);
}

TEST_F(DropQueueTest, WithoutAWorkBlockNothingIsQueued) {
  Wd(base_, usr_, USR_DDUCOM) = 0;
  DropQueue q(base_, usr_);
  EXPECT_EQ(q.Push(Entry(1, "DQ_NONE")), ERR_USER_NO_DICTIONARY_WORK);
  EXPECT_TRUE(q.Empty());
}

}  // namespace
