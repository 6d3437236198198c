// The group commit: committers whose records are in the commit set's pages
// share one page write, and a small write set waits, at most the
// group-commit wait, for the other commits in progress to join it.
// The interleavings are made with the kernel's test points, never with
// sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "dk/test_points.h"
#include "dk/tests/pass_through_file_system.h"
#include "dk/tests/transaction_fixture.h"
#include "platform/enqdeq.h"

namespace {

thread_local bool committer_held = false;  // the committer held after its append
std::atomic<int32_t> held_group{0};
std::atomic<bool> committer_go{false};
std::mutex sleeps_lock;
std::vector<int32_t> sleeps;  // the sleeps the test point saw, in order

FaultFileSystem* counted_fs = nullptr;
std::atomic<int> syncs_at_append{0};  // the syncs made when the last group was appended

std::function<void()> at_append;  // run by the committer after its append

// A committer that holds at its commit number (inside its commit, before
// its append) until `gather_count` committers have reached theirs.
thread_local bool gather_at_number = false;
std::atomic<int> gathered{0};
int gather_count = 0;
std::atomic<int32_t> count_at_number{-1};  // word 179 when a commit was numbered

void GroupCommitHook(DKTestPoint point, int32_t value) {
  if (point == DKTestPoint::kCommitNumbered) {
    count_at_number = LoadWord(BP_TRANSACTIONS_BEFORE_GROUP);
    if (gather_at_number) {
      gathered.fetch_add(1);
      gathered.notify_all();
      for (int n = gathered.load(); n < gather_count; n = gathered.load()) gathered.wait(n);
    }
  }
  if (point == DKTestPoint::kGroupAppended && counted_fs) syncs_at_append = counted_fs->syncs();
  if (point == DKTestPoint::kGroupAppended && at_append) at_append();
  if (point == DKTestPoint::kGroupCommitSleep) {
    std::lock_guard<std::mutex> guard(sleeps_lock);
    sleeps.push_back(value);
  }
  if (point != DKTestPoint::kGroupAppended || !committer_held) return;
  held_group.store(value);
  held_group.notify_all();
  committer_go.wait(false);
}

class GroupCommitTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    held_group = 0;
    committer_go = false;
    gathered = 0;
    gather_count = 0;
    count_at_number = -1;
    sleeps.clear();
    DKInstallTestHook(GroupCommitHook);
  }
  void TearDown() override {
    at_append = nullptr;
    DKInstallTestHook(nullptr);
    TransactionTest::TearDown();
  }

  // Commits `changes` (commit kind 0: no wait for the background) over the
  // sets `s` in a transaction of its own.
  int32_t CommitOn(const Sets& s, const std::vector<std::vector<int32_t>>& changes) {
    Began t = Begin();
    if (t.rc != 0) return t.rc;
    Empty(s);
    AppendTo(s.write, Header(0, {{db_, kUseWritten}}));
    for (const auto& c : changes) AppendTo(s.write, c);
    return End(t.tss, s);
  }

  // A new page of the commit set's databank, put back changed; 0 when none
  // was had.
  int32_t NewTransPage() {
    int32_t rq[REQ_WORDS] = {trans_, 0, 2048, 0, -1, 0};
    const int32_t held = DKHLD0(rq, -1);
    if (held <= 0) return 0;
    DKPUT0(PUT_CHANGED, held);
    return rq[REQ_PAGE];
  }

  // Gets the page for update and puts it back with `mode`, its word 4 set
  // to `value` first when the mode says it changed.
  int32_t SetTransWord(int32_t page, int32_t value, int32_t mode = PUT_CHANGED) {
    int32_t one[REQ_WORDS] = {trans_, page, 2048, 0, -1, 0};
    const int32_t b = DKGET0(one, GET_UPDATE);
    if (b <= 0) return b;
    if (mode == PUT_CHANGED) PageWords(b)[4] = value;
    return DKPUT0(mode, b);
  }

  static std::vector<int32_t> Filler(int32_t words) {
    std::vector<int32_t> r(static_cast<size_t>(words), 7);
    r[WS_CODE] = 3;  // a record applied as nothing
    return r;
  }
};

// A committer held between its append and its page write finds its group
// written by the committer that came after it: one write serves both, the
// second one's, counted as one group commit of two transactions.
TEST_F(GroupCommitTest, OneCommitterWritesTheGroupsPages) {
  Table table = CreateTable(77, 4, 8);
  const Sets first = NewSets(), second = NewSets();
  std::atomic<int32_t> rc{1};
  std::thread committer([&] {
    enqdeq_attach(enq_, 2);
    committer_held = true;
    rc = CommitOn(first, {Change(1, table, MakeRecord("a", 4, 8))});
  });
  held_group.wait(0);
  const int32_t group = held_group.load();
  EXPECT_LT(LoadWord(BP_COMMIT_SET_WRITTEN), group);
  ASSERT_EQ(CommitOn(second, {Change(1, table, MakeRecord("b", 4, 8))}), 0);
  // The second write covered the held group.
  EXPECT_EQ(LoadWord(BP_COMMIT_SET_WRITTEN), group + 1);
  EXPECT_EQ(LoadWord(BP_GROUP_COMMITS), 1);
  EXPECT_EQ(LoadWord(BP_GROUPED_TRANSACTIONS), 1);
  const int32_t pages_written = LoadWord(BP_PAGES_WRITTEN);
  committer_go = true;
  committer_go.notify_all();
  committer.join();
  EXPECT_EQ(rc.load(), 0);
  // The held committer wrote nothing and counts itself in the group.
  EXPECT_EQ(LoadWord(BP_PAGES_WRITTEN), pages_written);
  EXPECT_EQ(LoadWord(BP_GROUP_COMMITS), 1);
  EXPECT_EQ(LoadWord(BP_GROUPED_TRANSACTIONS), 2);
  EXPECT_EQ(LoadWord(BP_COMMIT_SET_WRITTEN), group + 1);
  // A committer alone is no group.
  ASSERT_EQ(CommitOn(first, {Change(1, table, MakeRecord("c", 4, 8))}), 0);
  EXPECT_EQ(LoadWord(BP_GROUP_COMMITS), 1);
  EXPECT_EQ(LoadWord(BP_GROUPED_TRANSACTIONS), 2);
}

// A committer whose group a write covered leaves once that write ends,
// even while another write (a later group's, its sync under way) holds the
// group-commit lock: it waits for the end of the write, not for the lock.
TEST_F(GroupCommitTest, ACommitterWhoseGroupIsWrittenDoesNotWaitForTheNextWrite) {
  Table table = CreateTable(77, 4, 8);
  const Sets first = NewSets(), second = NewSets();
  std::atomic<int32_t> rc{1};
  std::atomic<bool> done{false};
  std::thread committer([&] {
    enqdeq_attach(enq_, 2);
    committer_held = true;
    rc = CommitOn(first, {Change(1, table, MakeRecord("a", 4, 8))});
    done = true;
  });
  held_group.wait(0);
  const int32_t group = held_group.load();
  ASSERT_EQ(CommitOn(second, {Change(1, table, MakeRecord("b", 4, 8))}), 0);
  ASSERT_GE(LoadWord(BP_COMMIT_SET_WRITTEN), group);
  // The next write holds the lock.
  DKLock(BP_LOCK_GROUP_COMMIT);
  committer_go = true;
  committer_go.notify_all();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool done_while_held = done.load();
  DKUnlock(BP_LOCK_GROUP_COMMIT);
  committer.join();
  EXPECT_TRUE(done_while_held);
  EXPECT_EQ(rc.load(), 0);
  EXPECT_GE(LoadWord(BP_COMMIT_SET_WRITTEN), group);
}

// The wait (word 162, microseconds) is taken by a small write set while
// another commit is in progress (held inside its commit, before its
// append), is 0 without one, and is not taken by a write set filled past
// three quarters of its page or spread over several pages. A transaction
// under way that is not committing (it runs statements still) holds no
// commit back: the lone committer writes at once. The held commit never
// appends while the wait runs: the wait ends at its bound and the commit
// writes its group itself; the held one then commits too.
TEST_F(GroupCommitTest, SleepIsTakenBySmallWriteSetsWhileOtherCommitsAreInProgress) {
  Table table = CreateTable(77, 4, 8);
  DKSetGroupCommitWait(1);
  const Sets s = NewSets(), held = NewSets();
  enum Other { kNone, kUnderWay, kCommitting };
  const struct {
    const char* what;
    int32_t filler_words;
    int32_t fillers;
    Other other;
    std::vector<int32_t> expected;
  } cases[] = {
      {"small, alone", 0, 0, kNone, {0}},
      {"small, another under way but not committing", 0, 0, kUnderWay, {0}},
      {"small, another committing", 0, 0, kCommitting, {1}},
      {"small with filler, another committing", 2000, 1, kCommitting, {1}},
      {"past three quarters of its page", 3100, 1, kCommitting, {}},
      {"two data pages", 3000, 2, kCommitting, {}},
  };
  int key = 0;
  for (const auto& c : cases) {
    Began other{};
    std::thread committer;
    std::atomic<int32_t> held_rc{1};
    if (c.other == kUnderWay) {
      other = Begin();
      ASSERT_EQ(other.rc, 0) << c.what;
      EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0) << c.what;
    }
    if (c.other == kCommitting) {
      gathered = 0;
      gather_count = 2;  // itself and the test thread's release below
      const std::string k = "h" + std::to_string(key++);
      committer = std::thread([&, k] {
        enqdeq_attach(enq_, 2);
        gather_at_number = true;
        held_rc = CommitOn(held, {Change(1, table, MakeRecord(k, 4, 8))});
      });
      for (int n = gathered.load(); n < 1; n = gathered.load()) gathered.wait(n);
      EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 1) << c.what;
    }
    sleeps.clear();
    std::vector<std::vector<int32_t>> changes;
    for (int32_t i = 0; i < c.fillers; ++i) changes.push_back(Filler(c.filler_words));
    changes.push_back(Change(1, table, MakeRecord("k" + std::to_string(key++), 4, 8)));
    EXPECT_EQ(CommitOn(s, changes), 0) << c.what;
    EXPECT_EQ(sleeps, c.expected) << c.what;
    if (c.other == kUnderWay) {
      const Sets none = NewSets();
      AppendTo(none.write, Header(0, {{db_, kUseWritten}}));
      End(other.tss, none, kEndAbort);
    }
    if (c.other == kCommitting) {
      gathered.fetch_add(1);
      gathered.notify_all();
      committer.join();
      EXPECT_EQ(held_rc.load(), 0) << c.what;
    }
    EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0) << c.what;
  }
}

// Counts the data syncs the committing threads make, each of which says so
// itself; the background threads' and the test thread's are not counted.
class CommitterSyncs : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  static inline thread_local bool committer = false;
  int SyncData(int handle) override {
    if (committer) syncs.fetch_add(1);
    return base_.SyncData(handle);
  }
  std::atomic<int> syncs{0};
};

// Committers whose commits are in progress together share one group write:
// each waits after its append while another has still to append, the last
// one writes every group, and the others find theirs written. With no wait
// each one may write for itself; the commits are whole either way.
TEST_F(GroupCommitTest, CommittersInProgressTogetherShareOneSync) {
  const Table table = CreateTable(77, 4, 8);
  constexpr int kCommitters = 6;
  std::vector<Sets> sets;
  for (int i = 0; i < kCommitters; ++i) sets.push_back(NewSets());
  // The first commit sets the commit set's ring up; only then do commits
  // join groups.
  ASSERT_EQ(CommitOn(sets[0], {Change(1, table, MakeRecord("first", 4, 8))}), 0);
  struct Case {
    const char* what;
    int32_t wait;  // microseconds
    int most_syncs;
  } cases[] = {{"a wait long enough for all", 60 * 1000 * 1000, 1}, {"no wait", 0, kCommitters}};
  int key = 0;
  for (const Case& c : cases) {
    DKSetGroupCommitWait(c.wait);
    CommitterSyncs counter(*mdr_install_file_system(nullptr));
    FileSystem* previous = mdr_install_file_system(&counter);
    const int32_t commits = LoadWord(BP_COMMITS), groups = LoadWord(BP_GROUP_COMMITS);
    std::atomic<int> began{0};
    gathered = 0;
    gather_count = kCommitters;
    std::vector<int32_t> rcs(kCommitters, 1);
    std::vector<std::thread> committers;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kCommitters; ++i) {
      const int k = key++;
      committers.emplace_back([&, i, k] {
        enqdeq_attach(enq_, 2 + i);
        Began t = Begin();
        Empty(sets[i]);
        AppendTo(sets[i].write, Header(0, {{db_, kUseWritten}}));
        AppendTo(sets[i].write, Change(1, table, MakeRecord("c" + std::to_string(k), 4, 8)));
        // Every one under way before any ends.
        began.fetch_add(1);
        began.notify_all();
        for (int n = began.load(); n < kCommitters; n = began.load()) began.wait(n);
        // Every one inside its commit, numbered and not yet appended, before
        // any goes on.
        gather_at_number = true;
        CommitterSyncs::committer = true;
        rcs[i] = t.rc != 0 ? t.rc : End(t.tss, sets[i]);
        CommitterSyncs::committer = false;
      });
    }
    for (std::thread& t : committers) t.join();
    // The waiters are woken by the last append and the group's write, not
    // by their bound (a minute in the first case).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    mdr_install_file_system(previous);
    EXPECT_EQ(rcs, std::vector<int32_t>(kCommitters, 0)) << c.what;
    EXPECT_EQ(LoadWord(BP_COMMITS) - commits, kCommitters) << c.what;
    EXPECT_GE(counter.syncs.load(), 1) << c.what;
    EXPECT_LE(counter.syncs.load(), c.most_syncs) << c.what;
    if (c.most_syncs == 1) {
      EXPECT_EQ(LoadWord(BP_GROUP_COMMITS) - groups, 1) << c.what;
    }
    EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0) << c.what;
    EXPECT_EQ(LoadWord(BP_COMMIT_SET_WRITTEN), LoadWord(BP_COMMIT_SET_ORDER)) << c.what;
    std::printf("%s: %d syncs for %d commits\n", c.what, counter.syncs.load(), kCommitters);
  }
}

// A commit that waits for the background to apply it (kind 129) holds the
// kernel's one synchronous place from its check to its answer; another such
// commit counts as in progress while it queues for that place, but cannot
// append before the first one is answered. The first one must not wait for
// it to join its group: its wait would always run to the bound (a minute
// here), and every synchronous commit behind another would pay it.
TEST_F(GroupCommitTest, ASynchronousCommitDoesNotWaitForOneQueuedBehindIt) {
  const Table table = CreateTable(77, 4, 8);
  StartBackground(1);
  const Sets first = NewSets(), queued = NewSets();
  ASSERT_EQ(CommitOn(first, {Change(1, table, MakeRecord("r", 4, 8))}), 0);
  DKSetGroupCommitWait(60 * 1000 * 1000);
  auto synchronous = [&](const Sets& s, const std::string& key) {
    Began t = Begin();
    if (t.rc != 0) return t.rc;
    Empty(s);
    AppendTo(s.write, Header(129, {{db_, kUseWritten}}));
    AppendTo(s.write, Change(1, table, MakeRecord(key, 4, 8)));
    return End(t.tss, s);
  };
  std::atomic<int32_t> held_rc{1}, queued_rc{1};
  std::atomic<bool> held_done{false};
  std::chrono::steady_clock::time_point ended;
  std::thread held([&] {
    enqdeq_attach(enq_, 2);
    committer_held = true;
    held_rc = synchronous(first, "a");
    ended = std::chrono::steady_clock::now();
    held_done = true;
  });
  held_group.wait(0);
  std::thread behind([&] {
    enqdeq_attach(enq_, 3);
    queued_rc = synchronous(queued, "b");
  });
  // The one behind is inside its commit, queued for the synchronous place.
  std::atomic_ref<int32_t> queue(Bufferpool()[BP_LOCK_SYNCH_TRANS + ENQDEQ_HEAD]);
  while (queue.load() == 0) std::this_thread::yield();
  const auto released = std::chrono::steady_clock::now();
  committer_go = true;
  committer_go.notify_all();
  held.join();
  behind.join();
  EXPECT_EQ(held_rc.load(), 0);
  EXPECT_EQ(queued_rc.load(), 0);
  EXPECT_LT(ended - released, std::chrono::seconds(30));
  EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0);
  StopBackground();
}

// A transaction counts among the commits in progress only inside a commit
// that writes (here seen when its commit number is given), never from its
// begin; every end leaves the count, so that no committer waits for it.
TEST_F(GroupCommitTest, OnlyACommitInProgressCountsAndEveryEndLeavesTheCount) {
  const Table table = CreateTable(77, 4, 8);
  const Sets s = NewSets();
  const struct {
    const char* what;
    int32_t mode;
    bool changes;
    int32_t counted_inside;  // word 179 at the commit number; -1 none given
  } cases[] = {{"commit", kEndCommit, true, 1},
               {"end with the header alone (numbered too)", kEndCommit, false, 1},
               {"abort", kEndAbort, true, -1}};
  int key = 0;
  for (const auto& c : cases) {
    Began t = Begin();
    ASSERT_EQ(t.rc, 0) << c.what;
    EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0) << c.what;
    count_at_number = -1;
    Empty(s);
    AppendTo(s.write, Header(0, {{db_, kUseWritten}}));
    if (c.changes)
      AppendTo(s.write, Change(1, table, MakeRecord("e" + std::to_string(key++), 4, 8)));
    EXPECT_GE(End(t.tss, s, c.mode), 0) << c.what;
    EXPECT_EQ(count_at_number.load(), c.counted_inside) << c.what;
    EXPECT_EQ(LoadWord(BP_TRANSACTIONS_BEFORE_GROUP), 0) << c.what;
  }
}

// The group write brings the commit set's pages to disk and nothing else of
// its databank: a page of the TRANS databank changed beside the commit set
// (as a transaction cache's pages are) stays changed in the pool, and the
// commit's pages reach disk with one sync, be they one data page or many.
TEST_F(GroupCommitTest, TheGroupWriteTakesTheCommitSetsPagesAloneWithOneSync) {
  Table table = CreateTable(77, 4, 8);
  const Sets s = NewSets();
  ASSERT_EQ(CommitOn(s, {Change(1, table, MakeRecord("a", 4, 8))}), 0);
  int32_t rq[REQ_WORDS] = {trans_, 0, 2048, 0, -1, 0};
  const int32_t beside = DKHLD0(rq, -1);
  ASSERT_GT(beside, 0);
  PageWords(beside)[4] = 12345;
  DKPUT0(PUT_CHANGED, beside);
  const int32_t page = rq[REQ_PAGE];
  const struct {
    const char* what;
    int32_t fillers;
  } cases[] = {{"one data page", 0}, {"several data pages", 5}};
  int key = 0;
  for (const auto& c : cases) {
    std::vector<std::vector<int32_t>> changes;
    for (int32_t i = 0; i < c.fillers; ++i) changes.push_back(Filler(3000));
    changes.push_back(Change(1, table, MakeRecord("k" + std::to_string(key++), 4, 8)));
    const int32_t written = LoadWord(BP_PAGES_WRITTEN);
    counted_fs = &fault_;
    ASSERT_EQ(CommitOn(s, changes), 0) << c.what;
    counted_fs = nullptr;
    EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty()) << c.what;
    // The group's pages, filled (new ones were written empty as they joined
    // the ring), share one sync.
    EXPECT_EQ(fault_.syncs() - syncs_at_append, 1) << c.what;
    EXPECT_GT(LoadWord(BP_PAGES_WRITTEN) - written, c.fillers > 0 ? 2 : 0) << c.what;
    int32_t look[REQ_WORDS] = {trans_, page, 2048, 0, -1, 0};
    const int32_t b = DKGET0(look, GET_SHARED_IF_RESIDENT);
    ASSERT_GT(b, 0) << c.what;
    EXPECT_EQ(BufferIoStatus(b), IOS_CHANGED) << c.what;
    DKPUT0(PUT_END_SHARED, b);
  }
}

// A commit set's page that a swap-out wrote between the append and the
// group write is in the file, written without a sync of its own: the group
// write finds it clean and still makes it durable before the commit is
// answered.
TEST_F(GroupCommitTest, AGroupsPageSwappedOutBeforeTheGroupWriteIsSyncedByIt) {
  const Table table = CreateTable(77, 4, 8);
  const Sets s = NewSets();
  ASSERT_EQ(CommitOn(s, {Change(1, table, MakeRecord("a", 4, 8))}), 0);
  size_t unsynced = 0;
  at_append = [&] {
    // Reads of other pages of the commit set's page size replace every one
    // of them in the pool.
    const int32_t units = kCommitSetPageSize / kUnitBytes;
    for (int32_t i = 1; i <= 2 * Pages(kCommitSetPageSize); ++i) {
      const int32_t b = Get(db_, 2000 + i * units, kCommitSetPageSize, GET_SHARED);
      ASSERT_GT(b, 0);
      DKPUT0(PUT_END_SHARED, b);
    }
    unsynced = fault_.UnsyncedPages(Path("trans")).size();
  };
  ASSERT_EQ(CommitOn(s, {Change(1, table, MakeRecord("b", 4, 8))}), 0);
  at_append = nullptr;
  EXPECT_GT(unsynced, 0u);
  EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty());
}

// A page freed under a page that no write set holds waits in a release
// record (a table entry) until that page is on disk: here the only leaf of a
// table in the TRANS databank, emptied with no transaction, freed once the
// root page that named it is written. No securing writes that root page and
// the pool, using it all the time, never replaces it; the group write after
// it does, so the records come back, round after round, and the table
// entries never run out.
TEST_F(GroupCommitTest, ReleasesNoWriteSetOwnsAreRunByTheNextGroupWrite) {
  const Table table = CreateTable(77, 4, 8);
  int32_t b[CRT_WORDS] = {};
  b[RQ_DID] = kTransDid;
  b[RQ_TYPE] = 10;
  b[RQ_TBL] = 78;
  b[RQ_KEY_LENGTH] = 4;
  b[RQ_RECORD_LENGTH] = 8;
  DKEXE1(16, b);
  ASSERT_EQ(b[RQ_STATUS], 0);
  const Table scratch{b[RQ_TABLE], 78, 4, 8};
  const Sets s = NewSets();
  const int32_t in_use = area_[LoadWord(BP_TABLE_HASH) + 1];
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(Insert(scratch, MakeRecord("r", 4, 8)), 0);
    ASSERT_EQ(Delete(scratch, MakeRecord("r", 4, 8)), 0);
    ASSERT_EQ(CommitOn(s, {Change(1, table, MakeRecord("k" + std::to_string(round), 4, 8))}), 0);
    EXPECT_EQ(area_[LoadWord(BP_TABLE_HASH) + 1], in_use) << round;
  }
}

// Pages written together give their X back once their bytes are in the
// file, before the sync: a writer of one of them does not wait for the sync,
// and a page it changed meanwhile stays changed (its new bytes still to be
// written), while one left alone is clean once the sync made it durable.
TEST_F(GroupCommitTest, PagesWrittenTogetherCanBeChangedWhileTheirSyncIsAhead) {
  const int32_t page = NewTransPage();
  ASSERT_GT(page, 0);
  auto set_word = [&](int32_t value, int32_t mode) { return SetTransWord(page, value, mode); };
  const struct {
    const char* what;
    bool changed_meanwhile;
  } cases[] = {{"left alone", false}, {"changed meanwhile", true}};
  int32_t value = 100;
  for (const auto& c : cases) {
    const int32_t written = ++value;
    ASSERT_EQ(set_word(written, PUT_CHANGED), 0) << c.what;
    const DKPageRef ref{trans_, page, 2048};
    DKWriteBatch batch = DKStartWriteTogether(std::span<const DKPageRef>(&ref, 1));
    // Got for update by another thread before the sync; should it wait for
    // the sync, the finish below lets it go and the expectation fails.
    const int32_t later = ++value;
    std::future<int32_t> writer = std::async(std::launch::async, [&] {
      enqdeq_attach(enq_, 2);
      return set_word(later, c.changed_meanwhile ? PUT_CHANGED : PUT_UNCHANGED);
    });
    const bool ahead = writer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ahead) << c.what;
    if (!ahead) {
      int32_t out[REQ_WORDS] = {};
      DKFinishWriteTogether(out, batch);
      writer.get();
      break;
    }
    EXPECT_EQ(writer.get(), 0) << c.what;
    int32_t out[REQ_WORDS] = {};
    ASSERT_EQ(DKFinishWriteTogether(out, batch), 0) << c.what;
    EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty()) << c.what;
    EXPECT_EQ(FileWord("trans", page, 4), written) << c.what;
    int32_t look[REQ_WORDS] = {trans_, page, 2048, 0, -1, 0};
    const int32_t b = DKGET0(look, GET_SHARED_IF_RESIDENT);
    ASSERT_GT(b, 0) << c.what;
    EXPECT_EQ(BufferIoStatus(b), c.changed_meanwhile ? IOS_CHANGED : IOS_CLEAN) << c.what;
    EXPECT_EQ(PageWords(b)[4], c.changed_meanwhile ? later : written) << c.what;
    DKPUT0(PUT_END_SHARED, b);
  }
}

// Holds the first sync a marked thread makes after its append until the
// test lets it go.
class HeldSync : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  static inline thread_local bool marked = false, appended = false;
  int SyncData(int handle) override {
    if (marked && appended && !reached.exchange(true)) {
      reached.notify_all();
      go.wait(false);
    }
    return base_.SyncData(handle);
  }
  std::atomic<bool> reached{false}, go{false};
};

// While a group write's sync runs, the next committer appends its records
// to the commit set (the page that write took among them) and so is ready
// to be written by the next group write as soon as the first ends; both
// commits are on disk when answered.
TEST_F(GroupCommitTest, ACommitterAppendsWhileTheGroupBeforeItIsSynced) {
  const Table table = CreateTable(77, 4, 8);
  const Sets first = NewSets(), second = NewSets();
  ASSERT_EQ(CommitOn(first, {Change(1, table, MakeRecord("a", 4, 8))}), 0);
  DKSetGroupCommitWait(0);
  std::atomic<int> appends{0};
  at_append = [&] {
    HeldSync::appended = true;
    appends.fetch_add(1);
    appends.notify_all();
  };
  HeldSync held(*mdr_install_file_system(nullptr));
  FileSystem* previous = mdr_install_file_system(&held);
  int32_t rc_first = 1, rc_second = 1;
  std::thread a([&] {
    enqdeq_attach(enq_, 2);
    HeldSync::marked = true;
    rc_first = CommitOn(first, {Change(1, table, MakeRecord("b", 4, 8))});
    HeldSync::marked = false;
  });
  held.reached.wait(false);
  EXPECT_EQ(appends.load(), 1);
  std::thread b([&] {
    enqdeq_attach(enq_, 3);
    rc_second = CommitOn(second, {Change(1, table, MakeRecord("c", 4, 8))});
  });
  // Its append needs neither the commit-set lock nor a page the held write
  // took: it is made before the sync ends (the bound only keeps a failure
  // from hanging the test).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (appends.load() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(appends.load(), 2);
  held.go = true;
  held.go.notify_all();
  a.join();
  b.join();
  mdr_install_file_system(previous);
  EXPECT_EQ(rc_first, 0);
  EXPECT_EQ(rc_second, 0);
  EXPECT_EQ(LoadWord(BP_COMMIT_SET_WRITTEN), LoadWord(BP_COMMIT_SET_ORDER));
  EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty());
}

// Fails the next sync of file data once armed with EIO, as a device that
// lost the written pages does; the sync after it succeeds again.
class FailingSync : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  int SyncData(int handle) override {
    if (armed.exchange(false)) return EIO;
    return base_.SyncData(handle);
  }
  std::atomic<bool> armed{false};
};

// A sync that fails after the pages were given back fails the write, and
// the pages it may have lost are never counted written: not by this write,
// nor by a later one whose own sync succeeds, whether the page was changed
// between the write and the sync or not.
TEST_F(GroupCommitTest, AFailedSyncOfPagesGivenBackIsNotMaskedByALaterWrite) {
  const int32_t page = NewTransPage();
  ASSERT_GT(page, 0);
  int32_t rq[REQ_WORDS] = {trans_, 0, 0, 0, -1, 0};
  ASSERT_EQ(DKSyncDatabank(rq, trans_), 0);
  auto set_word = [&](int32_t value) { return SetTransWord(page, value); };
  ASSERT_EQ(set_word(201), 0);
  const DKPageRef ref{trans_, page, 2048};
  FailingSync failing(*mdr_install_file_system(nullptr));
  FileSystem* previous = mdr_install_file_system(&failing);
  DKWriteBatch batch = DKStartWriteTogether(std::span<const DKPageRef>(&ref, 1));
  EXPECT_EQ(set_word(202), 0);
  failing.armed = true;
  int32_t out[REQ_WORDS] = {};
  EXPECT_LT(DKFinishWriteTogether(out, batch), 0);
  EXPECT_EQ(out[REQ_PAGE], page);
  int32_t again[REQ_WORDS] = {};
  EXPECT_LT(DKWriteTogether(again, std::span<const DKPageRef>(&ref, 1)), 0);
  int32_t sync[REQ_WORDS] = {trans_, 0, 0, 0, -1, 0};
  EXPECT_LT(DKSyncDatabank(sync, trans_), 0);
  mdr_install_file_system(previous);
}

// Two writes of one page overlap (the second starts before the first's
// sync): whichever ends first, the file holds the later image, and the page
// is clean only when nothing changed it after that image.
TEST_F(GroupCommitTest, OverlappingWritesOfOnePageLeaveTheLaterImage) {
  const int32_t page = NewTransPage();
  ASSERT_GT(page, 0);
  auto set_word = [&](int32_t value) { return SetTransWord(page, value); };
  const DKPageRef ref{trans_, page, 2048};
  const struct {
    bool first_ends_first;
    bool changed_after_second;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  int32_t value = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first ends first " << c.first_ends_first
                                    << ", changed after the second " << c.changed_after_second);
    ASSERT_EQ(set_word(++value), 0);
    DKWriteBatch first = DKStartWriteTogether(std::span<const DKPageRef>(&ref, 1));
    const int32_t second_image = ++value;
    ASSERT_EQ(set_word(second_image), 0);
    DKWriteBatch second = DKStartWriteTogether(std::span<const DKPageRef>(&ref, 1));
    const int32_t last = c.changed_after_second ? ++value : second_image;
    if (c.changed_after_second) {
      ASSERT_EQ(set_word(last), 0);
    }
    int32_t out[REQ_WORDS] = {};
    DKWriteBatch& one = c.first_ends_first ? first : second;
    DKWriteBatch& other = c.first_ends_first ? second : first;
    EXPECT_EQ(DKFinishWriteTogether(out, one), 0);
    EXPECT_EQ(DKFinishWriteTogether(out, other), 0);
    EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty());
    EXPECT_EQ(FileWord("trans", page, 4), second_image);
    int32_t look[REQ_WORDS] = {trans_, page, 2048, 0, -1, 0};
    const int32_t b = DKGET0(look, GET_SHARED_IF_RESIDENT);
    ASSERT_GT(b, 0);
    EXPECT_EQ(BufferIoStatus(b), c.changed_after_second ? IOS_CHANGED : IOS_CLEAN);
    EXPECT_EQ(PageWords(b)[4], last);
    DKPUT0(PUT_END_SHARED, b);
  }
}

// Writes made to the TRANS file by others while a group write syncs (the
// background's securing, another transaction's set pages) are not the
// group's: its commit is answered after its one sync, with no second sync
// of the file for them; they stay for their own syncs.
TEST_F(GroupCommitTest, WritesOthersMakeDuringTheGroupsSyncCostItNoSecondSync) {
  Table table = CreateTable(78, 4, 8);
  const Sets s = NewSets();
  ASSERT_EQ(CommitOn(s, {Change(1, table, MakeRecord("a", 4, 8))}), 0);
  const int32_t beside = NewTransPage();
  ASSERT_GT(beside, 0);
  ASSERT_EQ(SetTransWord(beside, 1), 0);
  int32_t flush[PAGREQ_WORDS] = {trans_, 0, 0, 0, -1, 0, 0, 0};
  ASSERT_EQ(DKPAG0(flush, 1), 0);
  // Another writer: the page's bytes written again, without a sync, while
  // the first sync of the file after the arming runs.
  class WriteDuringSync : public PassThroughFileSystem {
   public:
    WriteDuringSync(FileSystem& base, int32_t file, int32_t block)
        : PassThroughFileSystem(base), file_(file), block_(block) {}
    std::atomic<bool> armed{false};
    std::atomic<int> writes{0};
    int SyncData(int handle) override {
      if (armed.exchange(false)) {
        std::vector<char> unit(2048);
        int32_t io[IO_REQUEST_WORDS] = {0, 0, file_, block_, 2048};
        mdrdmr(io, unit.data());
        if (io[IO_RC] == 0) {
          int32_t w[IO_REQUEST_WORDS] = {0, 0, file_, block_, 2048};
          const bool was = mdr_defer_syncs(true);
          mdrdmw(w, unit.data());
          mdr_defer_syncs(was);
          if (w[IO_RC] == 0) writes.fetch_add(1);
        }
      }
      return base_.SyncData(handle);
    }

   private:
    const int32_t file_, block_;
  };
  WriteDuringSync during(fault_, LoadWord(trans_ + DBE_CHANNEL), beside);
  FileSystem* was = mdr_install_file_system(&during);
  // Armed once the group is appended: the next sync is its write's.
  at_append = [&during] { during.armed = true; };
  counted_fs = &fault_;
  const int32_t rc = CommitOn(s, {Change(1, table, MakeRecord("b", 4, 8))});
  counted_fs = nullptr;
  at_append = nullptr;
  mdr_install_file_system(was);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(during.writes.load(), 1);
  // The group's one sync; the other write, made after the group's pages
  // were in the file, is left to the file's next sync.
  EXPECT_EQ(fault_.syncs() - syncs_at_append, 1);
  int32_t sync[REQ_WORDS] = {0, 0, 0, 0, -1, 0};
  EXPECT_EQ(DKSyncDatabank(sync, trans_), 0);
  EXPECT_TRUE(fault_.UnsyncedPages(Path("trans")).empty());
}

}  // namespace
