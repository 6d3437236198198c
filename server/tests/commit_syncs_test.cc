// The syncs a committed transaction costs, counted through the file-system
// seam under the started database: an autocommitted single-row INSERT and a
// TPC-B-like transaction (an account, its teller and branch changed, the
// balance read back, a history row written, then the commit), each run a
// number of times on one connection. The syncs the request's own thread
// makes (its begin, statements, end and the commit's group write) are
// counted apart from those of the background threads (the securing of the
// applied pages), which come after the commit's answer. Each figure may not
// rise above the ceiling below: a change that adds syncs to a commit fails
// here. The figures are printed, so a change that saves syncs shows what it
// saved (and lowers the ceiling).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/statement.h"
#include "dk/tests/pass_through_file_system.h"
#include "platform/databank_io.h"
#include "server/testing/started_clients.h"

namespace {

using client::Statement;
using client::Value;

// Counts the data syncs, those of one thread (the test's, whose requests the
// in-process transport runs) or of the client threads that say so apart
// from every other thread's.
class SyncCounter : public PassThroughFileSystem {
 public:
  explicit SyncCounter(FileSystem& base)
      : PassThroughFileSystem(base), own_(std::this_thread::get_id()) {}
  static inline thread_local bool client_thread = false;
  int SyncData(int handle) override {
    (std::this_thread::get_id() == own_ || client_thread ? own_syncs : other_syncs).fetch_add(1);
    return base_.SyncData(handle);
  }
  std::atomic<int> own_syncs{0}, other_syncs{0};

 private:
  const std::thread::id own_;
};

// Syncs a committed transaction, on the committing thread and behind it.
struct Figures {
  double own = 0;
  double background = 0;
};

// The ceilings: the figures measured last, the background's with a little
// room, since its batches depend on timing.
struct Ceiling {
  const char* what;
  double own;
  double background;
};

class CommitSyncsTest : public StartedClientsTest {
 protected:
  static constexpr int kTransactions = 20;
  static constexpr int kCounts = 3;
  // Syncs a whole count may make beyond its ceiling that timing, not the
  // commit, decides (under load, up to four more were seen in a count):
  // at most a quarter of a sync a commit, where a sync more a commit makes
  // kTransactions more.
  static constexpr int kTimedSyncs = kTransactions / 4;

  void SetUp() override {
    StartedClientsTest::SetUp();
    if (HasFatalFailure()) return;
    conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    client::Session& s = *conn_.session;
    for (const char* sql :
         {"CREATE TABLE SYSADM.SY_BRANCH (BID INT NOT NULL, BBAL INT, PRIMARY KEY (BID))",
          "CREATE TABLE SYSADM.SY_TELLER (TID INT NOT NULL, BID INT, TBAL INT, PRIMARY KEY (TID))",
          "CREATE TABLE SYSADM.SY_ACCOUNT (AID INT NOT NULL, BID INT, ABAL INT, "
          "FILLER CHAR(84), PRIMARY KEY (AID))",
          "CREATE TABLE SYSADM.SY_HISTORY (TID INT, BID INT, AID INT, DELTA INT, FILLER CHAR(22))",
          "CREATE TABLE SYSADM.SY_INS (K INT NOT NULL, V INT, PRIMARY KEY (K))"}) {
      ASSERT_EQ(Run(s, sql), 0) << sql;
      ASSERT_EQ(s.Commit(), 0) << sql;
    }
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SY_BRANCH VALUES (" + n + ", 0)"), 0);
      ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SY_TELLER VALUES (" + n + ", " + n + ", 0)"), 0);
    }
    for (int i = 1; i <= 40; ++i)
      ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SY_ACCOUNT VALUES (" + std::to_string(i) + ", " +
                           std::to_string((i - 1) % 4 + 1) + ", 0, 'x')"),
                0);
    ASSERT_EQ(s.Commit(), 0);
  }
  void TearDown() override {
    client::Session& s = *conn_.session;
    for (const char* t : {"SY_BRANCH", "SY_TELLER", "SY_ACCOUNT", "SY_HISTORY", "SY_INS"}) {
      Run(s, std::string("DROP TABLE SYSADM.") + t);
      s.Commit();
    }
    StartedClientsTest::TearDown();
  }

  // The figures of the count, of kCounts, with the fewest syncs on the
  // committing thread: a loaded machine adds syncs that are no commit's to
  // some counts, where a sync more a commit is in every one.
  Figures Count(const std::function<bool(int)>& transaction) {
    Figures fewest = CountOnce(transaction, 0);
    for (int count = 1; count < kCounts; ++count) {
      const Figures f = CountOnce(transaction, count * kTransactions);
      if (f.own < fewest.own) fewest = f;
    }
    return fewest;
  }

  // Runs `transaction` kTransactions times (its numbers from `first` on)
  // under the counting file system and waits for the background threads to
  // secure what it committed.
  Figures CountOnce(const std::function<bool(int)>& transaction, int first) {
    EXPECT_TRUE(AwaitApplied());
    SyncCounter& counter = NewCounter();
    FileSystem* previous = mdr_install_file_system(&counter);
    bool ok = true;
    for (int i = 0; ok && i < kTransactions; ++i) ok = transaction(first + i);
    const int own = counter.own_syncs.load();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(AwaitApplied());
    // The securing follows the apply; the syncs stop once it is done.
    int seen = -1;
    for (int quiet = 0, n = 0; quiet < 3 && n < 100; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int now = counter.other_syncs.load();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    mdr_install_file_system(previous);
    return {static_cast<double>(own) / kTransactions,
            static_cast<double>(counter.other_syncs.load()) / kTransactions};
  }

  static void Check(const Ceiling& c, const Figures& f) {
    std::printf("syncs a committed transaction, %s: %.2f on its thread, %.2f behind it\n", c.what,
                f.own, f.background);
    const auto syncs = [](double a_commit) { return std::lround(a_commit * kTransactions); };
    EXPECT_LE(syncs(f.own), syncs(c.own) + kTimedSyncs) << c.what;
    EXPECT_LE(syncs(f.own + f.background), syncs(c.own + c.background) + kTimedSyncs) << c.what;
  }

  // A counter over the file system installed now. It lives as long as the
  // process: a background thread of the started database (which outlives
  // the test) that took it as the file system before it was put back may
  // still be inside its sync after the count, the test and its fixture.
  static SyncCounter& NewCounter() {
    static auto* counters = new std::vector<std::unique_ptr<SyncCounter>>;
    counters->push_back(std::make_unique<SyncCounter>(*mdr_install_file_system(nullptr)));
    return *counters->back();
  }

  ClientConnection conn_;
};

TEST_F(CommitSyncsTest, AnAutocommittedInsertAndATpcbTransactionAddNoSyncs) {
  client::Session& s = *conn_.session;
  client::PrepareOptions markers;
  markers.kind = 2;
  Statement insert(&s);
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.SY_INS VALUES (?, ?)", markers), 0);
  ASSERT_EQ(s.Commit(), 0);
  const Figures inserts = Count([&](int i) {
    return insert.Execute({{Value::Integer(i), Value::Integer(i % 7)}}) >= 0 && s.Commit() == 0;
  });

  // The same INSERT in the server's own autocommit (option class 10, 89):
  // committed before its reply, in one request with no COMMIT of its own.
  ClientConnection each = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(each.session->SetAttributes({{10, 89}}), 0);
  Statement own_insert(each.session.get());
  ASSERT_EQ(own_insert.Prepare("INSERT INTO SYSADM.SY_INS VALUES (?, ?)", markers), 0);
  const Figures own_inserts = Count([&](int i) {
    return own_insert.Execute({{Value::Integer(100000 + i), Value::Integer(i % 7)}}) == 0;
  });
  const ClientTextRows committed =
      QueryRows(s, "SELECT COUNT(*) FROM SYSADM.SY_INS WHERE K >= 100000");
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(committed, (ClientTextRows{{std::to_string(kCounts * kTransactions)}}));
  own_insert.Close();
  each.session->Logout();

  std::vector<std::unique_ptr<Statement>> st;
  for (const char* sql :
       {"UPDATE SYSADM.SY_ACCOUNT SET ABAL = ABAL + ? WHERE AID = ?",
        "SELECT ABAL FROM SYSADM.SY_ACCOUNT WHERE AID = ?",
        "UPDATE SYSADM.SY_TELLER SET TBAL = TBAL + ? WHERE TID = ?",
        "UPDATE SYSADM.SY_BRANCH SET BBAL = BBAL + ? WHERE BID = ?",
        "INSERT INTO SYSADM.SY_HISTORY (TID, BID, AID, DELTA) VALUES (?, ?, ?, ?)"}) {
    st.push_back(std::make_unique<Statement>(&s));
    ASSERT_EQ(st.back()->Prepare(sql, markers), 0) << sql;
  }
  ASSERT_EQ(s.Commit(), 0);
  const Figures tpcb = Count([&](int i) {
    const int32_t aid = i % 40 + 1, tid = i % 4 + 1, bid = tid, delta = i + 1;
    std::vector<std::vector<Value>> rows;
    int32_t rc = st[0]->Execute({{Value::Integer(delta), Value::Integer(aid)}});
    if (rc >= 0) rc = st[1]->Open({Value::Integer(aid)});
    if (rc >= 0) rc = st[1]->Fetch(64, &rows);
    if (rc >= 0 || rc == ERR_NO_DATA)
      rc = rows.size() == 1 ? st[2]->Execute({{Value::Integer(delta), Value::Integer(tid)}}) : -1;
    if (rc >= 0) rc = st[3]->Execute({{Value::Integer(delta), Value::Integer(bid)}});
    if (rc >= 0)
      rc = st[4]->Execute(
          {{Value::Integer(tid), Value::Integer(bid), Value::Integer(aid), Value::Integer(delta)}});
    return rc >= 0 && s.Commit() == 0;
  });

  // One sync a commit on its thread, the group write's, since neither a
  // begin's emptying of its queues nor an end's close of the old write set
  // writes at once (measured 1.00 and 1.05; 3.00 and 3.05 before the close
  // wrote nothing), and under one behind it since the background secures a
  // batch of commits under one sync (0.10 to 0.40 measured at load 30; 1.15
  // to 1.70 when it secured each commit alone, 2.00 to 2.65 before).
  Check({"autocommitted INSERT", 1.0, 1.0}, inserts);
  Check({"INSERT in the server's autocommit", 1.0, 1.0}, own_inserts);
  Check({"TPC-B-like transaction", 1.0, 1.0}, tpcb);
}

// A read-only query that sorts (ORDER BY, GROUP BY, DISTINCT) makes a work
// table and drops it at its end: nothing of it is owed to the disk, since
// the open after a crash empties the work databank, so a query prepared,
// fetched to its end and committed (hbsql's road) makes no sync at all, on
// its thread or behind it. Each run is a new text, so each prepares anew.
// Before, the drop wrote the work databank's root page at once under a
// sync: one sync a query. The same in the server's own autocommit
// (option class 10, 89), where the query's fetch ends the read-only
// transaction it ran in, no COMMIT follows, and the next prepare on the
// statement handle closes it.
TEST_F(CommitSyncsTest, AQueryThatSortsAddsNoSyncs) {
  ClientConnection each = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(each.session->SetAttributes({{10, 89}}), 0);
  struct Case {
    const char* what;
    std::string (*text)(int);
    size_t rows;
  };
  const Case cases[] = {
      {"ORDER BY",
       [](int i) {
         return "SELECT AID, BID FROM SYSADM.SY_ACCOUNT WHERE AID > " + std::to_string(i % 5) +
                " ORDER BY BID DESC, AID";
       },
       0},
      {"GROUP BY",
       [](int i) {
         return "SELECT BID, COUNT(*) FROM SYSADM.SY_ACCOUNT WHERE AID <> " +
                std::to_string(100 + i) + " GROUP BY BID";
       },
       4},
      {"DISTINCT",
       [](int i) {
         return "SELECT DISTINCT BID FROM SYSADM.SY_ACCOUNT WHERE AID < " + std::to_string(100 + i);
       },
       4},
  };
  // The securing of the tables' rows made in SetUp is behind no query.
  CountOnce([](int) { return true; }, 0);
  Statement kept(each.session.get());
  for (const bool server_ends : {false, true})
  for (const Case& c : cases) {
    client::Session& s = server_ends ? *each.session : *conn_.session;
    const Figures f = Count([&](int i) {
      Statement fresh(&s);
      Statement& q = server_ends ? kept : fresh;
      std::vector<std::vector<Value>> rows;
      if (q.Prepare(c.text(i)) != 0) return false;
      const int32_t rc = q.FetchAll(256, &rows);
      if (rc < 0 && rc != ERR_NO_DATA) return false;
      if ((!server_ends && q.Close() < 0) || (!server_ends && s.Commit() != 0)) return false;
      const size_t want = c.rows != 0 ? c.rows : static_cast<size_t>(40 - i % 5);
      if (rows.size() != want) return false;
      // The rows come sorted: the sort ran.
      if (c.rows == 0)
        for (size_t r = 1; r < rows.size(); ++r)
          if (rows[r - 1][1].integer() < rows[r][1].integer() ||
              (rows[r - 1][1].integer() == rows[r][1].integer() &&
               rows[r - 1][0].integer() >= rows[r][0].integer()))
            return false;
      return true;
    });
    const std::string what = std::string(c.what) + (server_ends ? ", the server's autocommit" : "");
    std::printf("syncs a query, %s: %.2f on its thread, %.2f behind it\n", what.c_str(), f.own,
                f.background);
    EXPECT_EQ(f.own, 0.0) << what;
    EXPECT_EQ(f.background, 0.0) << what;
  }
  kept.Close();
  each.session->Logout();
}

// Clients committing at once share group writes: the syncs their threads
// make a committed INSERT stay within two a commit, whatever the timing
// lets them share (printed; 1.07 to 1.40 measured under load, 3 before
// the close wrote nothing). A committer whose group another has written
// may still write, under a sync of its own, the pages that wait to free
// the queues' pages, so one a commit is no ceiling here.
TEST_F(CommitSyncsTest, ClientsCommittingAtOnceAddNoSyncs) {
  constexpr int kClients = 4, kEach = 10;
  ASSERT_TRUE(AwaitApplied());
  SyncCounter& counter = NewCounter();
  FileSystem* previous = mdr_install_file_system(&counter);
  ClientsAtOnce(kClients, [&](int who, client::Session& s, std::string& failure) {
    client::PrepareOptions markers;
    markers.kind = 2;
    Statement insert(&s);
    if (insert.Prepare("INSERT INTO SYSADM.SY_INS VALUES (?, ?)", markers) != 0 ||
        s.Commit() != 0) {
      failure = "prepare";
      return;
    }
    SyncCounter::client_thread = true;
    for (int i = 0; i < kEach && failure.empty(); ++i)
      if (insert.Execute({{Value::Integer(1000 * (who + 1) + i), Value::Integer(i)}}) < 0 ||
          s.Commit() != 0)
        failure = "insert " + std::to_string(i);
    SyncCounter::client_thread = false;
  });
  mdr_install_file_system(previous);
  const double own = static_cast<double>(counter.own_syncs.load()) / (kClients * kEach);
  std::printf("syncs a committed INSERT, %d clients at once: %.2f on their threads\n", kClients,
              own);
  EXPECT_LE(counter.own_syncs.load(), 2 * kClients * kEach + CommitSyncsTest::kTimedSyncs);
}

// A session in the server's own autocommit (option class 10, 89) runs
// 700 point queries, each a new text prepared on the one statement handle
// (the prepare closes the statement before) and fetched to its end: hbsql's
// road. Each must answer its row. A query by key runs in a read-write
// transaction of its own, which the fetch parked in the statement and the
// statement's close then left behind: an entry of the databank kernel's
// transaction state table stayed taken a query (and a databank file grew a
// page at a time), so that after about 500 (the started database's table)
// every statement of the server failed with -16224. The fetch that reaches
// a cursor's end now ends the transaction the cursor owns.
TEST_F(CommitSyncsTest, PointQueriesInTheServersAutocommitLeaveNoKernelEntries) {
  ClientConnection each = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(each.session->SetAttributes({{10, 89}}), 0);
  Statement q(each.session.get());
  int failed = 0;
  int32_t first_failure = 0;
  for (int n = 0; n < 700; ++n) {
    std::vector<std::vector<Value>> rows;
    int32_t rc = q.Prepare("SELECT AID, BID FROM SYSADM.SY_ACCOUNT WHERE AID = " +
                           std::to_string(n % 40 + 1) + " AND ABAL <> " + std::to_string(-1 - n));
    if (rc == 0) rc = q.FetchAll(256, &rows);
    if (rc == ERR_NO_DATA) rc = 0;
    if (rc != 0 || rows.size() != 1) {
      if (failed++ == 0) first_failure = n;
      if (failed == 1) ADD_FAILURE() << "query " << n << ": " << rc;
    }
  }
  EXPECT_EQ(failed, 0) << "the first at query " << first_failure;
  q.Close();
  each.session->Logout();
}

}  // namespace
