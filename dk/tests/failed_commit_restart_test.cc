// A commit answered with an error must stay undone, also after the restart:
// its records went into the commit set's pages before the write that failed,
// and the other pages of that write (or a later one) can bring them to the
// file whole, where the restart would find the group complete. And a commit
// answered 0 is applied whole, also when the databank of its table cannot
// grow when the background applies it or the restart replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "dk/background_threads.h"
#include "dk/request.h"
#include "dk/test_points.h"
#include "dk/tests/pass_through_file_system.h"
#include "dk/tests/restart_fixture.h"
#include "platform/host_services.h"

namespace {

// A committer that marks itself is held between its append to the commit
// set and its group write, until the test lets it go; `appended_held`
// counts those held.
// The applies that waited for room, and what was applied and secured when
// the first began to wait.
std::atomic<int> room_waits{0};
std::atomic<int32_t> applied_at_wait{0}, secured_at_wait{0}, applied_highest{0};

void SeeRoomWaits(DKTestPoint point, int32_t value) {
  if (point == DKTestPoint::kUnitApplied) {
    int32_t seen = applied_highest.load();
    while (value > seen && !applied_highest.compare_exchange_weak(seen, value)) {
    }
  }
  if (point != DKTestPoint::kRoomWaiting || room_waits++ != 0) return;
  applied_at_wait = applied_highest.load();
  secured_at_wait = LoadWord(BP_SECURED_TRANS_NUMBER);
}

thread_local bool hold_after_append = false;
std::atomic<int> appended_held{0};
std::atomic<bool> appended_go{false};

void HoldAfterGroupAppend(DKTestPoint point, int32_t) {
  if (point != DKTestPoint::kGroupAppended || !hold_after_append) return;
  ++appended_held;
  appended_held.notify_all();
  appended_go.wait(false);
}

class FailedCommitRestartTest : public RestartCrashTest {
 protected:
  static constexpr int32_t kLength = 1000;  // a few rows fill a commit-set page

  void SetUp() override {
    RestartCrashTest::SetUp();
    table_ = CreateTable(70, 4, kLength);
  }

  std::string Row(int32_t key, int32_t value = 0) {
    char k[16];
    std::snprintf(k, sizeof k, "k%03d", key);
    return MakeRecord(k, 4, kLength, static_cast<char>('a' + (key + value) % 26));
  }

  // Inserts (code 1) or updates (2) rows `from` to `to` - 1 to `value` in
  // one transaction of commit kind `kind`, kept in the model when it is
  // answered 0; the n-th write of its end fails (0: none does).
  int32_t Commit(int32_t code, int32_t from, int32_t to, int32_t value = 0, int n = 0,
                 int32_t kind = 0) {
    Began t = Begin();
    EXPECT_EQ(t.rc, 0);
    if (reused_.write == 0) reused_ = NewSets();
    Empty(reused_);
    AppendTo(reused_.write, Header(kind, {{db_, kUseWritten}}));
    for (int32_t key = from; key < to; ++key)
      AppendTo(reused_.write, Change(code, table_, Row(key, value)));
    if (n > 0) fault_.FailNthWrite(n, EIO);
    const int32_t rc = EndOrUnknown(t.tss, reused_);
    fault_.FailNthWrite(0, 0);
    if (rc == 0)
      for (int32_t key = from; key < to; ++key) model_[key] = Row(key, value);
    if (rc == kUnknown) undecided_.push_back({from, to, value});
    return rc;
  }

  // The end's answer, kUnknown when the server ended instead (a fatal
  // report): the outcome of the commit is not known.
  static constexpr int32_t kUnknown = 1 << 30;
  int32_t EndOrUnknown(int32_t tss, const Sets& s) {
    try {
      return End(tss, s);
    } catch (const ServerException&) {
      return kUnknown;
    }
  }

  // Inserts rows [from, from + rows) over work tables of the TRANS
  // databank, as a session's are, from any thread; the answer.
  int32_t InsertOverWorkTables(int32_t from, int32_t rows) {
    const Sets s{MakeSet(2, -1), MakeSet(2, -1)};
    Began t = Begin();
    EXPECT_EQ(t.rc, 0);
    Empty(s);
    AppendTo(s.write, Header(0, {{db_, kUseWritten}}));
    for (int32_t k = from; k < from + rows; ++k) AppendTo(s.write, Change(1, table_, Row(k)));
    return EndOrUnknown(t.tss, s);
  }

  // After the restart: a commit whose outcome was unknown is taken into the
  // model when its first row is there as it wrote it; Differences() then
  // shows it whole or not at all.
  void Decide() {
    const std::vector<std::string> rows = TableRows(70, 4, kLength);
    for (const Undecided& u : undecided_) {
      const std::string first = Row(u.from, u.value).substr(0, 5);
      if (std::any_of(rows.begin(), rows.end(),
                      [&](const std::string& r) { return r.substr(0, 5) == first; }))
        for (int32_t key = u.from; key < u.to; ++key) model_[key] = Row(key, u.value);
    }
    undecided_.clear();
  }
  struct Undecided {
    int32_t from, to, value;
  };
  std::vector<Undecided> undecided_;
  int32_t Insert(int32_t from, int32_t to, int n = 0) { return Commit(1, from, to, 0, n); }

  // "" when the table holds the model's rows, else the first difference.
  std::string Differences() {
    const std::vector<std::string> rows = TableRows(70, 4, kLength);
    auto it = model_.begin();
    for (size_t i = 0; i < std::max(rows.size(), model_.size()); ++i, ++it) {
      const std::string have = i < rows.size() ? rows[i].substr(0, 5) : "(none)";
      const std::string want = it != model_.end() ? it->second.substr(0, 5) : "(none)";
      if (have != want) return "row " + std::to_string(i) + ": " + have + " for " + want;
    }
    return "";
  }

  // The files a crash left, kept aside, and put back before each try.
  void SaveFiles() {
    std::filesystem::create_directory(dir_ + "/saved");
    for (const char* name : {"trans", "tables"})
      std::filesystem::copy_file(Path(name), Saved(name));
  }
  void RestoreFiles() {
    for (const char* name : {"trans", "tables"})
      std::filesystem::copy_file(Saved(name), Path(name),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::string Saved(const std::string& name) { return dir_ + "/saved/" + name + ".dbf"; }

  std::map<int32_t, std::string> model_;

  Table table_;
};

// Each write of a commit in turn fails: the commit's records fill the rest of
// a page and go on over a new one, so that its write takes data pages, the
// list page that names the new one and the bitmap page. After the crash the
// rows of every commit answered 0 are there, none of a commit answered with
// an error, and those of one whose outcome is unknown (the server ended)
// whole or not at all, whichever of its writes failed.
TEST_F(FailedCommitRestartTest, ACommitAnsweredWithAnErrorIsNotReplayedWhicheverWriteFailed) {
  int32_t failed = 0;
  for (int32_t n = 1; n <= 8; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the commit fails");
    const int32_t base = 20 * n;
    ASSERT_EQ(Insert(base, base + 3), 0);
    failed += Insert(base + 3, base + 20, n) != 0;
    Crash();
    ASSERT_EQ(Reopen(), 0);
    Decide();
    ASSERT_EQ(Differences(), "");
  }
  EXPECT_GE(failed, 3);
}

// Three commits in one group: two held after their appends, the third
// making the group write, during which the disk fails: one write of it (each
// in turn, the first to the last), or the power is cut after each change in
// turn (a write or the sync, so that everything from there on fails). Their
// records spread over several commit-set pages, a header among another's
// records. Each commit is answered by what can have reached the disk: 0
// only once its group is synced; an error only when it cannot be replayed
// (its header marked and synced as a group the restart leaves alone); else
// the server ends (a fatal report), the outcome unknown. After a power cut
// that keeps none, all or every other one of the unsynced pages, a commit
// answered 0 is there, one answered with an error is not, and one whose
// outcome is unknown is there whole or not at all.
TEST_F(FailedCommitRestartTest, EachCommitOfAGroupWhoseWriteFailsIsAnsweredByWhatReachedDisk) {
  ASSERT_EQ(Insert(0, 3), 0);
  DKInstallTestHook(HoldAfterGroupAppend);
  const int64_t page = fault_.page_bytes();
  const FaultFileSystem::CrashPlan plans[] = {
      {},
      {[page](const std::string&, int64_t) { return page; }, nullptr},
      {[page](const std::string&, int64_t p) { return p % 2 ? page : 0; }, nullptr},
  };
  constexpr int kHeld = 2, kRows = 3;
  int32_t key = 10, plan = 0, unknown = 0, positions = 0;
  for (const bool cut : {false, true}) {
    for (int n = cut ? 0 : 1;; ++n, ++plan) {
      SCOPED_TRACE(cut ? "power cut after change " + std::to_string(n)
                       : "write " + std::to_string(n) + " fails");
      appended_held = 0;
      appended_go = false;
      auto commit = [&](int32_t from) { return InsertOverWorkTables(from, kRows); };
      std::vector<int32_t> from(kHeld + 1);
      for (int32_t& f : from) f = key, key += kRows;
      std::vector<std::atomic<int32_t>> rc(kHeld + 1);
      std::vector<std::thread> held;
      for (int h = 0; h < kHeld; ++h)
        held.emplace_back([&, h] {
          enqdeq_attach(enq_, 2 + h);
          hold_after_append = true;
          rc[h] = commit(from[h]);
          ++appended_held;  // also when it failed before its append
          appended_held.notify_all();
        });
      for (int seen = appended_held; seen < kHeld; seen = appended_held) appended_held.wait(seen);
      const int changes = fault_.changes(), writes = fault_.writes();
      if (cut)
        fault_.CutPowerAfter(n);
      else
        fault_.FailNthWrite(n, EIO);
      rc[kHeld] = commit(from[kHeld]);
      const bool reached = cut ? fault_.changes() - changes > n : fault_.writes() - writes >= n;
      fault_.FailNthWrite(0, 0);
      appended_go = true;
      appended_go.notify_all();
      for (std::thread& t : held) t.join();
      for (int m = 0; m <= kHeld; ++m) {
        const int32_t answer = rc[m];
        if (reached) {
          EXPECT_NE(answer, 0) << from[m];
        } else {
          EXPECT_EQ(answer, 0) << from[m];
        }
        unknown += answer == kUnknown;
        if (answer == kUnknown) undecided_.push_back({from[m], from[m] + kRows, 0});
        if (answer == 0)
          for (int32_t k = from[m]; k < from[m] + kRows; ++k) model_[k] = Row(k);
      }
      Crash([&] { fault_.Crash(plans[plan % std::size(plans)]); });
      ASSERT_EQ(Reopen(), 0);
      Decide();
      ASSERT_EQ(Differences(), "");
      if (!reached) break;
      ++positions;
    }
  }
  DKInstallTestHook(nullptr);
  std::printf("positions failed %d, unknown outcomes %d\n", positions, unknown);
  EXPECT_GT(unknown, 0);
}

// Holds the first sync of file data made by a thread that marks itself, once
// armed, until the test lets it go, and then fails it with EIO without passing
// it on: what that sync was to make durable stays unsynced, and a crash that
// drops what was not synced loses it.
class HeldFailingSync : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  static inline thread_local bool syncer = false;
  std::atomic<bool> armed{false}, inside{false}, go{false};
  int SyncData(int handle) override {
    bool was_armed = true;
    if (!syncer || !armed.compare_exchange_strong(was_armed, false))
      return base_.SyncData(handle);
    inside = true;
    inside.notify_all();
    go.wait(false);
    return EIO;
  }
};

// Committers whose groups a write took wait for that write's end, not for
// the lock. When the write's sync fails, its end is no sign that their
// groups are on disk: every commit of those groups is answered by what
// reached the disk (0 only when its rows survive a crash that drops all
// that was not synced), those that waited for the failed write included,
// and none waits for ever.
TEST_F(FailedCommitRestartTest, CommittersWaitingForAGroupWriteWhoseSyncFailsAreAnsweredByTheDisk) {
  ASSERT_EQ(Insert(0, 3), 0);
  constexpr int kWaiters = 3, kRows = 3;
  const struct {
    const char* what;
    bool disk_full;  // the waiters' own writes find no room either
  } cases[] = {{"the sync fails once", false}, {"the sync fails, the disk is full", true}};
  int32_t key = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DKInstallTestHook(HoldAfterGroupAppend);
    HeldFailingSync sync(*mdr_install_file_system(nullptr));
    FileSystem* previous = mdr_install_file_system(&sync);
    appended_held = 0;
    appended_go = false;
    auto commit = [&](int32_t from) { return InsertOverWorkTables(from, kRows); };
    std::vector<int32_t> from(kWaiters + 1);
    for (int32_t& f : from) f = key, key += kRows;
    std::vector<std::atomic<int32_t>> rc(kWaiters + 1);
    std::vector<std::thread> threads;
    // The waiters append and are held before their group write.
    for (int h = 0; h < kWaiters; ++h)
      threads.emplace_back([&, h] {
        enqdeq_attach(enq_, 2 + h);
        hold_after_append = true;
        rc[h] = commit(from[h]);
      });
    for (int seen = appended_held; seen < kWaiters; seen = appended_held)
      appended_held.wait(seen);
    // The writer's group write takes their groups with its own and is held
    // in its sync, holding the group-commit lock.
    sync.armed = true;
    threads.emplace_back([&] {
      enqdeq_attach(enq_, 2 + kWaiters);
      HeldFailingSync::syncer = true;
      rc[kWaiters] = commit(from[kWaiters]);
    });
    sync.inside.wait(false);
    // The waiters go on to wait for the end of that write. No test point
    // marks that wait; the answers are checked whichever way they went.
    appended_go = true;
    appended_go.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.disk_full) fault_.SetDiskFull(true);
    sync.go = true;
    sync.go.notify_all();
    for (std::thread& t : threads) t.join();
    fault_.SetDiskFull(false);
    mdr_install_file_system(previous);
    DKInstallTestHook(nullptr);
    EXPECT_NE(rc[kWaiters].load(), 0) << "the writer, whose own sync failed";
    for (int m = 0; m <= kWaiters; ++m) {
      const int32_t answer = rc[m];
      std::printf("%s: commit %d answered %d\n", c.what, m, answer);
      if (answer == kUnknown) undecided_.push_back({from[m], from[m] + kRows, 0});
      if (answer == 0)
        for (int32_t k = from[m]; k < from[m] + kRows; ++k) model_[k] = Row(k);
    }
    Crash([&] { fault_.DropUnsyncedData(); });
    ASSERT_EQ(Reopen(), 0);
    Decide();
    ASSERT_EQ(Differences(), "");
  }
}

// A synchronous commit (kind 129) whose group write fails: the server ends
// with its outcome unknown, and the committer gives the synchronous place
// back on the way out, so that a later synchronous commit is answered
// kernel-down instead of waiting for that place for ever. After the
// restart the commit is there whole or not at all.
TEST_F(FailedCommitRestartTest, ASynchronousCommitWhoseWriteFailsLeavesNoCommitterWaiting) {
  StartBackground(1);
  ASSERT_EQ(Commit(1, 0, 3, 0, 0, 129), 0);
  EXPECT_EQ(Commit(1, 3, 6, 0, 1, 129), kUnknown);
  int32_t later = 1;
  EndsWithin(60, "a later synchronous commit",
             [&] { later = CommitChanges({Change(1, table_, Row(9))}); });
  EXPECT_EQ(later, DK_RC_DOWN);
  Crash();
  ASSERT_EQ(Reopen(), 0);
  Decide();
  EXPECT_EQ(Differences(), "");
}

// The restart of the TRANS databank hands the commits left in the commit set
// on to their restart sets, writes them and then empties the commit set.
// Each of its writes in turn fails: that open may fail, but the next one
// opens, and every committed row is there once.
TEST_F(FailedCommitRestartTest, ARestartWhoseWriteFailsOpensWholeWhenRunAgain) {
  for (int32_t from = 0; from < 60; from += 10) ASSERT_EQ(Insert(from, from + 10), 0);
  Crash();
  SaveFiles();
  int32_t failed = 0;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the restart fails");
    RestoreFiles();
    const int writes = fault_.writes();
    fault_.FailNthWrite(n, EIO);
    const int32_t rc = Reopen();
    const bool reached = fault_.writes() - writes >= n;
    fault_.FailNthWrite(0, 0);
    failed += rc != 0;
    Crash();
    ASSERT_EQ(Reopen(), 0);
    ASSERT_EQ(Differences(), "");
    Crash();
    if (!reached) {
      std::printf("restart writes %d, opens failed %d\n", n - 1, failed);
      break;
    }
  }
  EXPECT_GT(failed, 0);
}

// The same once the commit set's ring went round: the background applies
// and secures the commits, and the ring takes its pages again, each new
// image written at once before the group goes in. Each write of a commit in
// turn fails; after the crash the table holds exactly the commits answered 0.
TEST_F(FailedCommitRestartTest, ACommitWhoseWriteFailsOnceTheRingTurnedIsNotReplayed) {
  ASSERT_EQ(Insert(0, 15), 0);
  int32_t failed = 0;
  for (int32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the commit fails");
    StartBackground(1);
    // One commit-set page each, each applied before its commit answers: the
    // ring of two list pages turns.
    for (int32_t value = 1; value <= 1400; ++value)
      ASSERT_EQ(Commit(2, 0, 15, value, 0, 129), 0) << value;
    ASSERT_GT(area_[BP_COMMIT_SET_LIMIT_DATA_PID], 0);
    StopBackground();
    failed += Commit(2, 0, 15, 5000 + n, n) != 0;
    Crash();
    ASSERT_EQ(Reopen(), 0);
    Decide();
    ASSERT_EQ(Differences(), "");
  }
  EXPECT_GE(failed, 2);
}

// The tables databank small, on a disk that cannot grow it: the commit set
// has room, so commits are answered 0 until the background, applying them,
// finds no room for a row.
class ApplyDiskFullTest : public FailedCommitRestartTest {
 protected:
  void Shape() override {
    FailedCommitRestartTest::Shape();
    tables_units_ = 48;
  }

  // Commits of five rows each, from key 0, until one is refused; its
  // answer (0 when none was, in 200). The disk is full from the first:
  // the transactions' write and read sets go in the TRANS databank, which
  // has room.
  int32_t CommitUntilRefused() {
    reused_ = {MakeSet(2, -1), MakeSet(2, -1)};
    fault_.SetDiskFull(true);
    for (int32_t from = 0; from < 1000; from += 5)
      if (int32_t rc = Insert(from, from + 5); rc != 0) return rc;
    return 0;
  }

  // Log records whose second line is `line`.
  int Logged(const std::string& line) {
    EnqdeqGuard guard(area_ + BP_LOCK_LOG);  // background threads write records under it
    return static_cast<int>(std::count_if(log_.records.begin(), log_.records.end(), [&](auto& r) {
      return r.lines.size() > 2 && r.lines[2] == line;
    }));
  }
  static constexpr const char* kWaits =
      "Committed changes wait to be applied until the databank can grow;";
  static constexpr const char* kResumed = "The committed changes that waited are applied";
};

// A commit answered 0 whose rows find no room when they are applied waits
// until the databank can grow, said once in the log, and new commits to the
// databank are refused with its disk-space code meanwhile. Once there is
// room, every commit answered 0 is there whole and commits go on.
TEST_F(ApplyDiskFullTest, AnAnsweredCommitWaitsForRoomAndIsAppliedWhole) {
  StartBackground(2);
  EXPECT_EQ(CommitUntilRefused(), -21);
  EXPECT_EQ(Logged(kWaits), 1);
  EXPECT_EQ(Logged(kResumed), 0);
  EXPECT_GT(model_.size(), 0u);
  fault_.SetDiskFull(false);
  // The apply tries again by itself; a commit that waits for its securing
  // is answered once every earlier one is applied.
  // Its key ("k-01") is none the commits before took: a key is the row's
  // first four characters, so 2000 would be row 200's when that many went
  // in before the refusal.
  int32_t rc = -21;
  for (int i = 0; i < 3000 && rc == -21; ++i) {
    rc = Commit(1, -1, 0, 0, 0, 129);
    if (rc == -21) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Logged(kWaits), 1);
  EXPECT_EQ(Logged(kResumed), 1);
  StopBackground();
  EXPECT_EQ(Differences(), "");
  Crash();
  ASSERT_EQ(Reopen(), 0);
  EXPECT_EQ(Differences(), "");
}

// The server stops while an answered commit waits for room: the commit is
// not secured, and after room is made the restart applies it and every
// later commit answered 0 whole.
TEST_F(ApplyDiskFullTest, ACommitStillWaitingAtTheStopIsAppliedByTheRestart) {
  StartBackground(2);
  EXPECT_EQ(CommitUntilRefused(), -21);
  Crash([this] { fault_.SetDiskFull(false); });
  ASSERT_EQ(Reopen(), 0);
  EXPECT_EQ(Differences(), "");
}

// A commit that removes rows lets their pages go only once its own pages are
// on disk. With the disk full, the next commit's rows find room only in
// those pages: its apply, waiting for room, writes the transactions applied
// before it, which the background otherwise keeps back to write with the
// next commit's (the securing wait, long here) and so with the apply that
// waits: that apply would wait until the disk had room again.
TEST_F(ApplyDiskFullTest, AnApplyWaitingForRoomWritesWhatFreesPagesBeforeIt) {
  struct Hooked {
    Hooked() {
      DKSetSecuringWait(2'000'000);
      room_waits = 0;
      applied_highest = 0;
      DKInstallTestHook(SeeRoomWaits);
    }
    ~Hooked() {
      DKInstallTestHook(nullptr);
      DKSetSecuringWait(kDefaultSecuringWaitMicroseconds);
    }
  } hooked;
  StartBackground(2);
  // 400 rows of 1000 bytes, every one secured: what room the file has left
  // (a few pages) is far less than the 200 rows put back below need, and
  // far less than the removal frees.
  constexpr int32_t kRows = 400;
  reused_ = {MakeSet(2, -1), MakeSet(2, -1)};
  for (int32_t from = 0; from < kRows; from += 20) ASSERT_EQ(Insert(from, from + 20), 0);
  ASSERT_EQ(Commit(2, 0, 1, 1, 0, kKindWaitSecured), 0);
  fault_.SetDiskFull(true);
  ASSERT_EQ(Commit(4, 0, kRows), 0);
  const int32_t removal = LoadWord(BP_COMMITS);
  model_.clear();
  // New keys past the removed ones.
  ASSERT_EQ(Insert(kRows, kRows + kRows / 2), 0);
  const int32_t last = LoadWord(BP_COMMITS);
  for (int i = 0; i < 1500 && LoadWord(BP_SECURED_TRANS_NUMBER) < last; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(LoadWord(BP_SECURED_TRANS_NUMBER), last) << "the rows put back wait for room";
  // The state the test is about: the rows put back waited for room while
  // the removal was applied and not yet written.
  EXPECT_GT(room_waits.load(), 0);
  EXPECT_GE(applied_at_wait.load(), removal);
  EXPECT_LT(secured_at_wait.load(), removal);
  fault_.SetDiskFull(false);
  StopBackground();
  EXPECT_EQ(Differences(), "");
  Crash();
  ASSERT_EQ(Reopen(), 0);
  EXPECT_EQ(Differences(), "");
}

// Commits answered 0 and left to the restart (no background applies them):
// the restart of the tables databank replays them into the bufferpool, and
// its writes fail, each in turn, with a full disk. The replay must not drop
// the restart set then: the open fails, and the next one, with room, brings
// back every commit answered 0 whole.
TEST_F(ApplyDiskFullTest, ARestartWhoseReplayCannotWriteKeepsItsRestartSet) {
  for (int32_t from = 0; from < 60; from += 10) ASSERT_EQ(Insert(from, from + 10), 0);
  Crash();
  SaveFiles();
  int32_t failed = 0;
  for (int32_t n = 0;; ++n) {
    SCOPED_TRACE(n == 0 ? std::string("the disk is full")
                        : "write " + std::to_string(n) + " of the replay fails");
    RestoreFiles();
    area_[BP_LOG_TABLE] = 1;
    ASSERT_EQ(OpenDb("trans", 2, 2, &trans_), 0);
    const int writes = fault_.writes();
    if (n == 0)
      fault_.SetDiskFull(true);
    else
      fault_.FailNthWrite(n, ENOSPC);
    const int32_t rc = OpenDb("tables", 5, 9, &db_);
    const bool reached = fault_.writes() - writes >= n;
    fault_.SetDiskFull(false);
    fault_.FailNthWrite(0, 0);
    if (n == 0) {
      EXPECT_EQ(rc, -21);  // the disk-space code
    }
    if (reached) {
      EXPECT_NE(rc, 0);
    }
    failed += rc != 0;
    Crash();
    ASSERT_EQ(Reopen(), 0);
    ASSERT_EQ(Differences(), "");
    Crash();
    if (n > 0 && !reached) {
      EXPECT_EQ(failed, n);  // every write of the replay, and the full disk
      break;
    }
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
