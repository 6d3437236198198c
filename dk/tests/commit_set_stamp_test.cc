// The post-processing flush: the header of the last secured transaction is
// stamped in the commit set with the secured number; a position
// that holds no header or another transaction's header is a corrupt commit
// set, which ends the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dk/test_points.h"
#include "dk/tests/transaction_fixture.h"
#include "platform/enqdeq.h"
#include "platform/host_services.h"

namespace {

class CommitSetStampTest : public TransactionTest {
 protected:
  struct Position {
    int32_t page, word;
  };
  // Appends to the commit set; where the record's first length word lies.
  Position Append(const std::vector<int32_t>& record) {
    std::vector<int32_t> b(SETRQ_RECORD + SetMaxRecordWords(kCommitSetPageSize), 0);
    b[SETRQ_TABLE] = commit_set_;
    b[SETRQ_TBL] = area_[commit_set_ + TBE_TBL];
    b[SETRQ_LENGTH] = static_cast<int32_t>(record.size());
    std::copy(record.begin(), record.end(), b.begin() + SETRQ_RECORD);
    EXPECT_EQ(DKAXR0(b), 0);
    return {b[SETRQ_PAGE], b[SETRQ_POSITION] - static_cast<int32_t>(record.size()) - 2};
  }
  std::vector<int32_t> ReadAt(Position p) {
    std::vector<int32_t> b(SETRQ_RECORD + SetMaxRecordWords(kCommitSetPageSize), 0);
    b[SETRQ_TABLE] = commit_set_;
    b[SETRQ_TBL] = area_[commit_set_ + TBE_TBL];
    b[SETRQ_PAGE] = p.page;
    b[SETRQ_POSITION] = p.word;
    b[SETRQ_RC] = 2;
    EXPECT_EQ(DKGXN0(b), 0);
    return {b.begin() + SETRQ_RECORD, b.begin() + SETRQ_RECORD + b[SETRQ_LENGTH]};
  }
};

TEST_F(CommitSetStampTest, HeaderOfTheLastSecuredIsStamped) {
  Table table = CreateTable(77, 4, 8);
  const Position change = Append(Change(1, table, MakeRecord("k1", 4, 8)));
  std::vector<int32_t> header = Header(0, {{db_, 2}});
  header[WSH_GROUP] = 3;
  header[WSH_PREPARE] = 7;
  header[WSH_COMMIT] = 41;
  const Position at = Append(header);
  Began t = Begin();
  area_[t.tss + TSS_END_PAGE] = at.page;
  area_[t.tss + TSS_END_POS] = at.word;
  area_[t.tss + TSS_PREPARE] = 7;
  area_[BP_SECURED_TRANS_NUMBER] = 41;
  ASSERT_EQ(DKFPQ1(DKHeaderPlaceOf(t.tss)), 0);
  std::vector<int32_t> stamped = header;
  stamped[WSH_STAMP] = 41;
  EXPECT_EQ(ReadAt(at), stamped);
  EXPECT_EQ(area_[BP_RESTART_TRANS_NUMBER], 41);
  EXPECT_EQ(area_[BP_POSTPROC_FLUSH_COUNT], 1);

  EXPECT_EQ(DKFPQ1(DKHeaderPlaceOf(t.tss + 1)), -43);

  // What the position must hold: a header, and this transaction's.
  struct Case {
    const char* what;
    Position position;
    int32_t prepare;
  } cases[] = {
      {"a change record", change, 7},
      {"another transaction's header", at, 8},
  };
  for (const Case& c : cases) {
    area_[t.tss + TSS_END_PAGE] = c.position.page;
    area_[t.tss + TSS_END_POS] = c.position.word;
    area_[t.tss + TSS_PREPARE] = c.prepare;
    EXPECT_THROW(DKFPQ1(DKHeaderPlaceOf(t.tss)), ServerException) << c.what;
  }
}

TEST_F(CommitSetStampTest, SecuringStampsAndRaisesTheRestartNumber) {
  StartBackground(2);
  Table table = CreateTable(77, 4, 8);
  for (const char* key : {"k1", "k2", "k3"})
    ASSERT_EQ(CommitChanges({Change(1, table, MakeRecord(key, 4, 8)),
                             Change(1, table, MakeRecord(std::string(key) + "x", 4, 8))}),
              0);
  EXPECT_EQ(area_[BP_SECURED_TRANS_NUMBER], 3);
  EXPECT_GE(area_[BP_POSTPROC_FLUSH_COUNT], 1);
  EXPECT_GE(area_[BP_RESTART_TRANS_NUMBER], 3);
}

// What the test points do, set while no background thread runs.
std::function<void(DKTestPoint, int32_t)> stamp_point;

void CallStampPoint(DKTestPoint point, int32_t value) {
  if (stamp_point) stamp_point(point, value);
}

// Polls `done` for up to 20 s.
template <class Done>
bool StampAwait(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class SecuredOutOfOrderTest : public CommitSetStampTest {
 protected:
  void TearDown() override {
    go_.store(true);
    StopBackground();
    DKInstallTestHook(nullptr);
    stamp_point = nullptr;
    CommitSetStampTest::TearDown();
  }
  std::atomic<bool> go_{false};
};

// A commits in a thread of its own while B prepares, so that neither's
// unit waits for the other's; B is secured while A's unit waits, so A's run
// is secured below the highest commit secured. Between A's securing and its
// stamp a later commit reaches the disk, the master's scan gives A's entry
// back (no view needs it any more) and a begin takes it again, clearing the
// words that named A's header.
// The stamp still lands in A's header; before, it read the commit set's
// first record, a change record, and ended the background thread with -86
// ("Invalid function code, value = 3").
TEST_F(SecuredOutOfOrderTest, AnEntryBegunAgainBeforeTheStampLeavesTheStampInItsHeader) {
  DKInstallTestHook(CallStampPoint);
  // Each applied transaction is written and secured at once, in a run of
  // its own: left to the flush rate, A's queued entry waited for the next
  // commit while background work was still counted (a loaded machine), and
  // A's run was never secured alone.
  area_[BP_BACKGROUND_FLUSH_RATE] = 0;
  StartBackground(2);
  Table table = CreateTable(77, 4, 8);
  ASSERT_EQ(CommitChanges({Change(1, table, MakeRecord("k0", 4, 8))}), 0);
  const int32_t a_commit = LoadWord(BP_COMMITS) + 1, b_commit = a_commit + 1;
  std::atomic<bool> a_numbered{false}, b_numbered{false}, a_secured{false};
  stamp_point = [&](DKTestPoint point, int32_t value) {
    if (point == DKTestPoint::kCommitNumbered) {
      (value == a_commit ? a_numbered : b_numbered) = true;
    } else if (point == DKTestPoint::kGroupAppended && a_numbered.load() && !b_numbered.load()) {
      StampAwait([&] { return b_numbered.load() || go_.load(); });
    } else if (point == DKTestPoint::kUnitApplied && value == a_commit) {
      StampAwait([&] { return LoadWord(BP_TSS_SAFE_COMMIT) >= b_commit || go_.load(); });
    } else if (point == DKTestPoint::kRunSecured && value == a_commit) {
      a_secured = true;
      StampAwait([&] { return go_.load(); });
    }
  };
  const Sets a_sets = NewSets();
  AppendTo(a_sets.write, Header(0, {{db_, kUseWritten}}));
  AppendTo(a_sets.write, Change(1, table, MakeRecord("k1", 4, 8)));
  std::atomic<int32_t> a_end{1};
  std::thread a_thread([&] {
    enqdeq_attach(enq_, 3);
    const Began t = Begin();
    a_end = t.rc != 0 ? t.rc : End(t.tss, a_sets);
  });
  const bool a_waits = StampAwait([&] { return a_numbered.load(); });
  const int32_t b_end = CommitChanges({Change(1, table, MakeRecord("k2", 4, 8))}, 0);
  a_thread.join();
  ASSERT_TRUE(a_waits);
  ASSERT_EQ(a_end.load(), 0);
  ASSERT_EQ(b_end, 0);
  ASSERT_TRUE(StampAwait([&] { return a_secured.load(); }));
  int32_t a_tss = 0;
  for (int32_t x = area_[BP_TSS_FIRST]; x <= area_[BP_TSS_LAST]; x += TSS_WORDS)
    if (area_[x + TSS_COMMIT] == a_commit && area_[x + TSS_STATE] == TSS_SECURED) a_tss = x;
  ASSERT_NE(a_tss, 0);
  const DKHeaderPlace header = DKHeaderPlaceOf(a_tss);
  // A later commit on disk: no view begun from now on needs A's entry, and
  // the master's scan gives it back (its own commit may take it again).
  ASSERT_EQ(CommitChanges({Change(1, table, MakeRecord("k3", 4, 8))}, 0), 0);
  {
    EnqdeqGuard master(area_ + BP_LOCK_SERVER);
    DKScanTransactionStates();
  }
  std::vector<int32_t> begun;
  while (area_[a_tss + TSS_STATE] == 0 && begun.size() < 60) {
    const Began t = Begin();
    ASSERT_EQ(t.rc, 0);
    begun.push_back(t.tss);
  }
  ASSERT_NE(area_[a_tss + TSS_STATE], 0);
  ASSERT_NE(area_[a_tss + TSS_STATE], TSS_SECURED) << "A's entry given back and taken again";
  const DKHeaderPlace now = DKHeaderPlaceOf(a_tss);
  EXPECT_FALSE(now.page == header.page && now.position == header.position);
  go_ = true;
  ASSERT_TRUE(StampAwait([&] {
    return background_running_.load() < 2 ||
           ReadAt({header.page, header.position})[WSH_STAMP] == b_commit;
  }));
  EXPECT_EQ(background_running_.load(), 2);
  EXPECT_GE(area_[BP_RESTART_TRANS_NUMBER], b_commit);
  const Sets none = NewSets();
  for (int32_t tss : begun) {
    Empty(none);
    AppendTo(none.write, Header(0, {{db_, kUseWritten}}));
    End(tss, none, kEndAbort);
  }
}

}  // namespace
