// The purge of the transaction cache: after a load the cache keeps what the
// running transactions need (their own changes, and the changes some
// running view does not hold), and once the view that held the load back
// ends, the records of the applied load go, while every reader keeps
// reading what it read before. Checked against a model of the table and
// each transaction's view.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "dk/tests/transaction_cache_fixture.h"

namespace {

class TransactionCachePurgeTest : public TransactionCacheTest {
 protected:
  void SetUp() override {
    TransactionCacheTest::SetUp();
    DKInstallTransactionCacheChecks();
    StartBackground(1);
  }

  // Commits `values` (key to value) as one writer: each row's change cached
  // with the writer's start number and sent in its write set; `kind` 1
  // inserts, 2 updates. Waits until the background threads applied it.
  void Commit(int32_t kind, const std::map<int32_t, int32_t>& values) {
    Began w = Begin();
    ASSERT_EQ(w.rc, 0);
    if (reused_.write == 0) reused_ = NewSets();
    Empty(reused_);
    AppendTo(reused_.write, Header(129, {{db_, kUseWritten}}));
    for (auto [key, value] : values) {
      ASSERT_EQ(Cache(w.tss, kind, 1, Row(key, value)), 0);
      AppendTo(reused_.write, Change(kind, t_, Row(key, value)));
    }
    ASSERT_EQ(End(w.tss, reused_), 0);
    AwaitApplied();
  }

  // Waits up to ten seconds for the cache to hold `records` records; the
  // number it holds.
  size_t AwaitCacheRecords(size_t records) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t held = CacheRecords().size();
    while (held != records && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      held = CacheRecords().size();
    }
    return held;
  }

  // The value of `key` as transaction `tss` reads it: through the cache,
  // then the table; -1 when the row is not there for it.
  int32_t Read(int32_t tss, int32_t sequence, int32_t key) {
    std::string out;
    const int32_t rc = FetchRow(tss, sequence, Row(key, 0), &out);
    if (rc == 1) return -1;
    if (rc == 0) return ValueOf(out);
    EXPECT_EQ(rc, 4) << key;
    std::optional<std::string> base = BaseRow(Row(key, 0));
    return base ? ValueOf(*base) : -1;
  }
};

TEST_F(TransactionCachePurgeTest, AfterALoadTheCacheKeepsWhatRunningTransactionsNeed) {
  constexpr int32_t kRows = 600, kOwn = 3, kOwnInsert = kRows + 5;
  // A transaction open from before the load: its view does not hold it.
  Began old = Begin();
  std::map<int32_t, int32_t> load;
  for (int32_t key = 0; key < kRows; ++key) load[key] = 1000 + key;
  Commit(kChangeInsert, load);
  // A transaction begun after the load, with changes of its own: one of a
  // loaded row, one of a new row.
  Began mine = Begin();
  ASSERT_EQ(Cache(mine.tss, kChangeUpdate, 1, Row(kOwn, 7)), 0);
  ASSERT_EQ(Cache(mine.tss, kChangeInsert, 1, Row(kOwnInsert, 8)), 0);
  // While the old view runs, every record of the load stays: to it the
  // loaded rows are not there.
  EXPECT_EQ(CacheRecords().size(), static_cast<size_t>(kRows + 2));
  for (int32_t key : {0, kOwn, kRows - 1}) EXPECT_EQ(Read(old.tss, 1, key), -1) << key;
  // Its end lets the purge take the load's records out, but for the row
  // the running transaction changed: there the load's record stays beside
  // its change, which no other reader may take for the row.
  Sets s = NewSets();
  ASSERT_EQ(End(old.tss, s, kEndAbort), 0);
  EXPECT_EQ(AwaitCacheRecords(3), 3u);
  // Every reader reads what the model gives: the running transaction its
  // own changes and the load, a later reader the load.
  Began later = Begin();
  for (int32_t key = 0; key < kRows; ++key) {
    EXPECT_EQ(Read(mine.tss, 2, key), key == kOwn ? 7 : 1000 + key) << key;
    EXPECT_EQ(Read(later.tss, 1, key), 1000 + key) << key;
  }
  EXPECT_EQ(Read(mine.tss, 2, kOwnInsert), 8);
  EXPECT_EQ(Read(later.tss, 1, kOwnInsert), -1);
}

// A reader whose view holds an earlier commit of a row but not a later
// update of it reads the earlier change: the row's records stay together
// until every running view holds the later one, as the table already has
// it.
TEST_F(TransactionCachePurgeTest, ARowKeepsItsRecordsWhileALaterUpdateIsOutsideAView) {
  Began old = Begin();
  Commit(kChangeInsert, {{1, 10}, {2, 20}});
  Began reader = Begin();
  Commit(kChangeUpdate, {{1, 11}});
  Sets s = NewSets();
  ASSERT_EQ(End(old.tss, s, kEndAbort), 0);
  // Row 2's insert goes; row 1 keeps its insert beside the update the
  // reader's view does not hold.
  EXPECT_EQ(AwaitCacheRecords(2), 2u);
  EXPECT_EQ(Read(reader.tss, 1, 1), 10);
  EXPECT_EQ(Read(reader.tss, 1, 2), 20);
  // Once it ends, while a later transaction keeps the cache in use, the
  // purge takes the row's records out, the table's row standing for them.
  Began last = Begin();
  ASSERT_EQ(End(reader.tss, s, kEndAbort), 0);
  EXPECT_EQ(AwaitCacheRecords(0), 0u);
  EXPECT_EQ(Read(last.tss, 1, 1), 11);
  EXPECT_EQ(Read(last.tss, 1, 2), 20);
}

}  // namespace
