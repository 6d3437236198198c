// Committed changes taken out of the transaction cache once they are
// applied, secured and held by every running view: a reader whose view
// misses them still reads the old rows (against a model of what each view
// sees), a conflicting writer is still refused, an uncommitted writer's own
// records stay, and an older change not yet secured holds a row's later
// changes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "dk/background_threads.h"
#include "dk/request.h"
#include "dk/tests/transaction_cache_fixture.h"
#include "platform/enqdeq.h"

namespace {

class CachePurgeTest : public TransactionCacheTest {
 protected:
  // The value of a key as transaction `tss` reads it: its cache's answer,
  // else the table's row; nullopt when the row is not there.
  std::optional<int32_t> Seen(int32_t tss, int32_t key) {
    std::string out;
    const int32_t rc = FetchRow(tss, 1, Row(key, 0), &out);
    if (rc == 1) return std::nullopt;
    if (rc == 0) return ValueOf(out);
    EXPECT_EQ(rc, 4) << "key " << key;
    const std::optional<std::string> base = BaseRow(Row(key, 0));
    if (!base) return std::nullopt;
    return ValueOf(*base);
  }
  void ExpectSees(int32_t tss, const std::map<int32_t, std::optional<int32_t>>& model,
                  const char* who) {
    for (const auto& [key, value] : model) EXPECT_EQ(Seen(tss, key), value) << who << " key " << key;
  }

  // The scan the background runs (running views into word 132), then a
  // sweep; until `done` holds or five seconds pass.
  template <typename Done>
  void PurgeUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
      {
        EnqdeqGuard choosing(area_ + BP_LOCK_SERVER);
        DKScanTransactionStates();
      }
      ASSERT_GE(DKPurgeAppliedCacheRecords(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  size_t RecordsOf(int32_t start) {
    size_t n = 0;
    for (const CacheSuffix& s : CacheRecords()) n += s.start == start ? 1 : 0;
    return n;
  }

  // A writer's committed changes, cached as record access caches them (an
  // update as its before image, kind 3, then its new image): updates of
  // keys 1..4, a delete of 5, an insert of 20. Committed with kind 129, so
  // secured when End answers.
  int32_t WriteAndCommit(const Began& w) {
    Sets ws = NewSets();
    AppendTo(ws.write, Header(129, {{db_, 7}}));
    for (int32_t key = 1; key <= 4; ++key) {
      EXPECT_EQ(Cache(w.tss, 3, 1, Row(key, key)), 0);
      EXPECT_EQ(Cache(w.tss, kChangeUpdate, 1, Row(key, 100 + key)), 0);
      AppendTo(ws.write, Change(2, t_, Row(key, 100 + key)));
    }
    EXPECT_EQ(Cache(w.tss, kChangeDelete, 1, Row(5, 5)), 0);
    AppendTo(ws.write, Change(4, t_, Row(5, 5)));
    EXPECT_EQ(Cache(w.tss, kChangeInsert, 1, Row(20, 20)), 0);
    AppendTo(ws.write, Change(1, t_, Row(20, 20)));
    return End(w.tss, ws);
  }
};

TEST_F(CachePurgeTest, AnOldViewKeepsTheRecordsItNeedsAndAnEmptiedCacheReadsTheSame) {
  DKInstallTransactionCacheChecks();
  StartBackground(1);
  std::vector<std::vector<int32_t>> base;
  for (int32_t key = 1; key <= 8; ++key) base.push_back(Change(1, t_, Row(key, key)));
  ASSERT_EQ(CommitChanges(base), 0);
  std::map<int32_t, std::optional<int32_t>> before, after;
  for (int32_t key = 1; key <= 8; ++key) before[key] = after[key] = key;
  before[20] = std::nullopt;
  for (int32_t key = 1; key <= 4; ++key) after[key] = 100 + key;
  after[5] = std::nullopt;
  after[20] = 20;

  Began old = Begin();
  ASSERT_EQ(old.rc, 0);
  Began w = Begin();
  ASSERT_EQ(WriteAndCommit(w), 0);
  const size_t written = RecordsOf(w.start);
  ASSERT_EQ(written, 10u);
  // An uncommitted writer of another row, begun after the commit.
  Began open = Begin();
  ASSERT_EQ(Cache(open.tss, 3, 1, Row(6, 6)), 0);
  ASSERT_EQ(Cache(open.tss, kChangeUpdate, 1, Row(6, 600)), 0);

  // Applied and secured, but the old view misses the commit: nothing goes.
  for (int i = 0; i < 3; ++i) {
    {
      EnqdeqGuard choosing(area_ + BP_LOCK_SERVER);
      DKScanTransactionStates();
    }
    ASSERT_GE(DKPurgeAppliedCacheRecords(), 0);
  }
  EXPECT_EQ(RecordsOf(w.start), written);
  ExpectSees(old.tss, before, "old view");
  Began fresh = Begin();
  ExpectSees(fresh.tss, after, "view after the commit, cache full");

  Sets none = NewSets();
  ASSERT_EQ(End(old.tss, none, kEndAbort), 0);
  PurgeUntil([&] { return RecordsOf(w.start) == 0; });
  EXPECT_EQ(RecordsOf(w.start), 0u) << "every running view holds the commit";
  EXPECT_EQ(RecordsOf(open.start), 2u) << "the uncommitted writer's own records stay";
  ExpectSees(fresh.tss, after, "view after the commit, cache emptied");
  Began last = Begin();
  ExpectSees(last.tss, after, "view begun after the sweep");
  std::string own;
  ASSERT_EQ(FetchRow(open.tss, 2, Row(6, 0), &own), 0);
  EXPECT_EQ(ValueOf(own), 600) << "its own change, still read";
  for (const Began& b : {fresh, last, open}) ASSERT_EQ(End(b.tss, none, kEndAbort), 0);
}

TEST_F(CachePurgeTest, AWriterMissedByTheCheckersViewStillConflictsAndOneSeenDoesNot) {
  DKInstallTransactionCacheChecks();
  StartBackground(1);
  ASSERT_EQ(CommitChanges({Change(1, t_, Row(7, 7))}), 0);
  // The read-set record of a read of row 7 by a checker.
  auto read_of_seven = [&] {
    std::vector<int32_t> read(RSC_KEY - RS_ROW_VIEW + kKey / 4, 0);
    read[RS_KIND] = 0;
    read[RSC_TABLE - RS_ROW_VIEW] = t_.entry;
    read[RSC_TBL - RS_ROW_VIEW] = t_.tbl;
    read[RSC_KEY_LENGTH - RS_ROW_VIEW] = kKey;
    const std::string key = Row(7, 0);
    std::memcpy(read.data() + RSC_KEY - RS_ROW_VIEW, key.data(), kKey);
    return read;
  };
  auto commit_reader = [&](const Began& r, int32_t other_key) {
    Sets rs = NewSets();
    AppendTo(rs.read, read_of_seven());
    AppendTo(rs.write, Header(129, {{db_, 3}}));
    AppendTo(rs.write, Change(1, t_, Row(other_key, other_key)));
    AppendTo(rs.write, Change(1, t_, Row(other_key + 100, other_key)));
    return End(r.tss, rs);
  };
  Began reader = Begin();
  Began w = Begin();
  ASSERT_EQ(Cache(w.tss, 3, 1, Row(7, 7)), 0);
  ASSERT_EQ(Cache(w.tss, kChangeUpdate, 1, Row(7, 70)), 0);
  Sets ws = NewSets();
  AppendTo(ws.write, Header(129, {{db_, 3}}));
  AppendTo(ws.write, Change(2, t_, Row(7, 70)));
  AppendTo(ws.write, Change(1, t_, Row(40, 40)));
  ASSERT_EQ(End(w.tss, ws), 0);
  for (int i = 0; i < 3; ++i) {
    {
      EnqdeqGuard choosing(area_ + BP_LOCK_SERVER);
      DKScanTransactionStates();
    }
    ASSERT_GE(DKPurgeAppliedCacheRecords(), 0);
  }
  EXPECT_EQ(RecordsOf(w.start), 2u) << "the reader's view misses the commit";
  EXPECT_EQ(commit_reader(reader, 30), kConflict);

  // A checker whose view holds the commit: once the records went, it
  // commits (the change came before its view).
  Began later = Begin();
  PurgeUntil([&] { return RecordsOf(w.start) == 0; });
  EXPECT_EQ(RecordsOf(w.start), 0u);
  EXPECT_EQ(commit_reader(later, 31), 0);
}

// The background alone empties the cache of a large committed load while a
// reader begun after it runs, and the reader sees every loaded row.
TEST_F(CachePurgeTest, TheBackgroundEmptiesTheCacheOfALoadOnceEveryViewHoldsIt) {
  constexpr int32_t kRows = 3000;
  StartBackground(1);
  Began w = Begin();
  Sets ws = NewSets();
  AppendTo(ws.write, Header(0, {{db_, kRows + 1}}));
  for (int32_t key = 1; key <= kRows; ++key) {
    ASSERT_EQ(Cache(w.tss, kChangeInsert, 1, Row(key, key)), 0);
    AppendTo(ws.write, Change(1, t_, Row(key, key)));
  }
  ASSERT_EQ(End(w.tss, ws), 0);
  Began reader = Begin();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RecordsOf(w.start) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(RecordsOf(w.start), 0u);
  for (int32_t key = 1; key <= kRows; key += 97) EXPECT_EQ(Seen(reader.tss, key), key);
  EXPECT_EQ(Seen(reader.tss, kRows + 1), std::nullopt);
  Sets none = NewSets();
  ASSERT_EQ(End(reader.tss, none, kEndAbort), 0);
}

// A reader walking a row while the sweep takes a writer's three changes of
// it out reads the latest change or the table's row (the same), never an
// earlier change: the records go oldest change first. States set by hand.
TEST_F(CachePurgeTest, AWalkDuringASweepNeverReadsAnEarlierChange) {
  constexpr int32_t kRounds = 150;
  const int32_t view = area_[BP_LOW_VIEW_TRANS], secured = area_[BP_SECURED_TRANS_NUMBER];
  area_[BP_LOW_VIEW_TRANS] = 100;
  area_[BP_SECURED_TRANS_NUMBER] = kRounds;
  Began reader = Begin();
  area_[reader.tss + TSS_VIEW] = 100;
  std::atomic<int32_t> key{0};
  std::atomic<bool> done{false};
  std::atomic<int32_t> wrong{0}, read{0};
  std::thread walker([&] {
    enqdeq_attach(enq_, 2);
    while (!done.load()) {
      const int32_t k = key.load();
      if (k == 0) continue;
      std::vector<int32_t> b = Request(reader.tss, 2, 1, Row(k, 0));
      DKEXE1(28, b.data());
      if (b[TC_MODE] != 0) continue;
      read.fetch_add(1);
      std::string out(reinterpret_cast<const char*>(b.data() + TC_ROW), kLength);
      if (ValueOf(out) != 3) wrong.fetch_add(1);
    }
  });
  Sets none = NewSets();
  for (int32_t round = 1; round <= kRounds; ++round) {
    Began w = Begin();
    for (int32_t value = 1; value <= 3; ++value)
      ASSERT_EQ(Cache(w.tss, value == 1 ? kChangeInsert : kChangeUpdate, 1, Row(round, value)),
                0);
    ASSERT_EQ(Insert(t_, Row(round, 3)), 0);
    {
      // The walker reads the writer's entry under the TSS lock.
      EnqdeqGuard lock(area_ + BP_LOCK_TSS_HASH);
      area_[w.tss + TSS_STATE] = TSS_SECURED;
      area_[w.tss + TSS_ON_DISK] = 5;
    }
    key.store(round);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    DKNoteAppliedRows(t_.entry, t_.tbl, round, 5);
    const int32_t removed = DKPurgeAppliedCacheRecords();
    EXPECT_EQ(RecordsOf(w.start), 0u) << "round " << round << " removed " << removed;
    {
      EnqdeqGuard lock(area_ + BP_LOCK_TSS_HASH);
      area_[w.tss + TSS_STATE] = TSS_BUILDUP_RW;
      area_[w.tss + TSS_ON_DISK] = 0;
    }
    ASSERT_EQ(End(w.tss, none, kEndAbort), 0);
  }
  done.store(true);
  walker.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << read.load() << " reads through the cache";
  EXPECT_GT(read.load(), 0);
  area_[BP_LOW_VIEW_TRANS] = view;
  area_[BP_SECURED_TRANS_NUMBER] = secured;
  ASSERT_EQ(End(reader.tss, none, kEndAbort), 0);
}

// Written with the writers' states set by hand (no background runs): a
// covered change goes only once no older committed change of its row stays.
TEST_F(CachePurgeTest, AnOlderChangeNotYetSecuredHoldsTheRowsLaterChangesBack) {
  Began a = Begin(), b = Begin(), c = Begin();
  ASSERT_EQ(Cache(a.tss, kChangeInsert, 1, Row(9, 1)), 0);
  ASSERT_EQ(Cache(b.tss, 3, 1, Row(9, 1)), 0);
  ASSERT_EQ(Cache(b.tss, kChangeUpdate, 1, Row(9, 2)), 0);
  ASSERT_EQ(Cache(b.tss, kChangeInsert, 1, Row(10, 10)), 0);
  ASSERT_EQ(Cache(c.tss, kChangeInsert, 1, Row(11, 11)), 0);
  struct Step {
    const char* what;
    int32_t a_state, b_state, c_state;
    size_t a_left, b_left, c_left;
  } steps[] = {
      {"a committed, not secured: b's change of row 9 stays, its row 10 goes", TSS_COMMITTED,
       TSS_SECURED, TSS_BUILDUP_RW, 1, 2, 1},
      {"a secured: both go; c, uncommitted, stays", TSS_SECURED, TSS_SECURED, TSS_BUILDUP_RW, 0, 0,
       1},
  };
  const int32_t view = area_[BP_LOW_VIEW_TRANS], secured = area_[BP_SECURED_TRANS_NUMBER];
  area_[BP_LOW_VIEW_TRANS] = 100;
  area_[BP_SECURED_TRANS_NUMBER] = 100;
  int32_t commit = 0;
  area_[a.tss + TSS_ON_DISK] = 10;
  area_[b.tss + TSS_ON_DISK] = 11;
  for (const Step& s : steps) {
    area_[a.tss + TSS_STATE] = s.a_state;
    area_[b.tss + TSS_STATE] = s.b_state;
    area_[c.tss + TSS_STATE] = s.c_state;
    DKNoteAppliedRows(t_.entry, t_.tbl, ++commit, 11);
    EXPECT_GE(DKPurgeAppliedCacheRecords(), 0) << s.what;
    EXPECT_EQ(RecordsOf(a.start), s.a_left) << s.what;
    EXPECT_EQ(RecordsOf(b.start), s.b_left) << s.what;
    EXPECT_EQ(RecordsOf(c.start), s.c_left) << s.what;
  }
  area_[BP_LOW_VIEW_TRANS] = view;
  area_[BP_SECURED_TRANS_NUMBER] = secured;
  Sets none = NewSets();
  for (const Began& x : {a, b, c}) {
    area_[x.tss + TSS_STATE] = TSS_BUILDUP_RW;
    area_[x.tss + TSS_ON_DISK] = 0;
    ASSERT_EQ(End(x.tss, none, kEndAbort), 0);
  }
}

}  // namespace
