// Rows another session committed, read while the background threads have
// not applied them yet, as two clients see them: a transaction that begins
// after another's commit sees its rows by the key, through an index and in
// a scan; two users never both take one key or one unique value, and an
// update finds the row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/statement.h"
#include "dk/background_threads.h"
#include "dk/test_points.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"

namespace {

using client::Statement;
using client::Value;

class AppliedReadsTest : public StartedClientsTest {
 protected:
  // The first column of each row of `sql`, then the transaction committed.
  static std::vector<std::string> Column(client::Session& s, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : QueryRows(s, sql)) out.push_back(row.at(0));
    return out;
  }
  void MakeTable(client::Session& s, const std::string& name) {
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + name +
                         " (K INT, U CHAR(8), B INT, V INT, PRIMARY KEY (K), UNIQUE (U))"),
              0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(s, "CREATE INDEX SYSADM." + name + "_B ON SYSADM." + name + " (B)"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
};

// Session 1 commits a row; session 2 at once reads it by the key, by the
// unique index, by the secondary index and in a scan.
TEST_F(AppliedReadsTest, ARowCommittedIsSeenAtOnceByEveryPath) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  MakeTable(s, "APL_READ");
  SlowApply slow;
  constexpr int kRounds = 40;
  int missed_key = 0, missed_unique = 0, missed_index = 0, missed_scan = 0, unapplied = 0;
  for (int r = 0; r < kRounds; ++r) {
    const std::string n = std::to_string(r);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.APL_READ VALUES (" + n + ", 'u" + n + "', " + n + ", " +
                         n + ")"),
              0);
    ASSERT_EQ(s.Commit(), 0);
    if (DKCommitsWaitingToApply()) ++unapplied;
    if (Column(o, "SELECT K FROM SYSADM.APL_READ WHERE U = 'u" + n + "'").size() != 1)
      ++missed_unique;
    if (Column(o, "SELECT K FROM SYSADM.APL_READ WHERE K = " + n).size() != 1) ++missed_key;
    if (Column(o, "SELECT K FROM SYSADM.APL_READ WHERE B = " + n).size() != 1) ++missed_index;
    if (Column(o, "SELECT K FROM SYSADM.APL_READ WHERE V >= 0").size() !=
        static_cast<size_t>(r + 1))
      ++missed_scan;
  }
  // The reads did meet rows not applied yet.
  EXPECT_GT(unapplied, kRounds / 2) << unapplied;
  EXPECT_EQ(missed_key, 0) << "rounds whose row the key did not find";
  EXPECT_EQ(missed_unique, 0) << "rounds whose row the unique index did not find";
  EXPECT_EQ(missed_index, 0) << "rounds whose row the secondary index did not find";
  EXPECT_EQ(missed_scan, 0) << "rounds whose scan missed a row";
}

// Session 1 commits a key and a unique value; session 2, beginning after
// that commit, inserts the same key or the same unique value: refused, never
// two rows of one key or value.
TEST_F(AppliedReadsTest, AKeyOrUniqueValueJustCommittedIsTaken) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  MakeTable(s, "APL_TAKEN");
  SlowApply slow;
  constexpr int kRounds = 20;
  std::string taken;
  for (int r = 0; r < kRounds; ++r) {
    const std::string n = std::to_string(2 * r), m = std::to_string(2 * r + 1);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.APL_TAKEN VALUES (" + n + ", 'u" + n + "', 0, 1)"), 0);
    ASSERT_EQ(s.Commit(), 0);
    // The same key, another unique value.
    const int32_t same_key =
        Run(o, "INSERT INTO SYSADM.APL_TAKEN VALUES (" + n + ", 'x" + n + "', 0, 2)");
    const int32_t key_end = same_key == 0 ? o.Commit() : o.Rollback();
    if (same_key == 0 && key_end == 0) taken += "key " + n + "; ";
    // The same unique value, another key.
    const int32_t same_value =
        Run(o, "INSERT INTO SYSADM.APL_TAKEN VALUES (" + m + ", 'u" + n + "', 0, 3)");
    const int32_t value_end = same_value == 0 ? o.Commit() : o.Rollback();
    if (same_value == 0 && value_end == 0) taken += "value u" + n + "; ";
  }
  EXPECT_EQ(taken, "") << "committed twice";
  EXPECT_EQ(Column(s, "SELECT U FROM SYSADM.APL_TAKEN GROUP BY U HAVING COUNT(*) > 1").size(), 0u);
  EXPECT_EQ(Column(s, "SELECT K FROM SYSADM.APL_TAKEN WHERE V <> 1").size(), 0u)
      << "a row of session 1 overwritten or a second row made";
}

// Two sessions insert one key (and one unique value) at once and both
// commit: at most one of them keeps it.
TEST_F(AppliedReadsTest, TwoSessionsInsertingOneKeyAtOnceMakeOneRow) {
  {
    ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    MakeTable(*a.session, "APL_RACE");
  }
  SlowApply slow;
  constexpr int kSessions = 2, kRounds = 30;
  std::atomic<int> at{0};
  ClientsAtOnce(kSessions, [&](int who, client::Session& c, std::string& failure) {
    for (int r = 0; r < kRounds; ++r) {
      at.fetch_add(1);
      while (at.load() < kSessions * (r + 1)) std::this_thread::yield();
      const std::string n = std::to_string(r);
      const std::string k = std::to_string(who * 1000 + r);
      // One key (other unique values), then one unique value (other keys).
      for (const std::string& sql :
           {"INSERT INTO SYSADM.APL_RACE VALUES (" + n + ", 'k" + k + "', 0, " +
                std::to_string(who) + ")",
            "INSERT INTO SYSADM.APL_RACE VALUES (" + std::to_string(100000 + who * 1000 + r) +
                ", 'v" + n + "', 0, " + std::to_string(who) + ")"}) {
        const int32_t rc = Run(c, sql);
        const int32_t ended = rc == 0 ? c.Commit() : c.Rollback();
        const bool refused = rc == -10101 || rc == -10110 || rc == -10001 || ended == -10001;
        if (!(rc == 0 && ended == 0) && !refused)
          failure += sql + ": " + std::to_string(rc) + "/" + std::to_string(ended) + "; ";
      }
    }
  });
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Column(*c.session, "SELECT K FROM SYSADM.APL_RACE WHERE K < 100000").size(),
            static_cast<size_t>(kRounds))
      << "each key once";
  EXPECT_EQ(
      Column(*c.session, "SELECT U FROM SYSADM.APL_RACE GROUP BY U HAVING COUNT(*) > 1").size(), 0u)
      << "a unique value twice";
}

// Session 1 commits a row; session 2 at once updates it by the key and
// through the secondary index: both updates find it.
TEST_F(AppliedReadsTest, AnUpdateFindsARowJustCommitted) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  MakeTable(s, "APL_UPD");
  SlowApply slow;
  constexpr int kRounds = 30;
  std::string lost;
  for (int r = 0; r < kRounds; ++r) {
    const std::string n = std::to_string(r);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.APL_UPD VALUES (" + n + ", 'u" + n + "', " + n + ", 0)"),
              0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(o, "UPDATE SYSADM.APL_UPD SET V = V + 1 WHERE K = " + n), 0);
    ASSERT_EQ(o.Commit(), 0);
    ASSERT_EQ(Run(o, "UPDATE SYSADM.APL_UPD SET V = V + 10 WHERE B = " + n), 0);
    ASSERT_EQ(o.Commit(), 0);
    const std::vector<std::string> v = Column(s, "SELECT V FROM SYSADM.APL_UPD WHERE K = " + n);
    if (v != std::vector<std::string>{"11"})
      lost += n + ": " + (v.empty() ? std::string("none") : v[0]) + "; ";
  }
  EXPECT_EQ(lost, "") << "updates that missed the row (row: V after both)";
}

}  // namespace

namespace {

// A table large enough that an equality on a unique column is read through
// its unique index: each value finds its row, stored or still waiting to be
// applied, and a value nobody has finds none. The unique fetch was given an
// index key without the value (all zero bytes) and found no row.
TEST_F(AppliedReadsTest, AnEqualityOnAUniqueIndexFindsTheRow) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s,
                "CREATE TABLE SYSADM.APL_UNIQUE (K INT, N INT, C CHAR(8), D CHAR(6), "
                "PRIMARY KEY (K), UNIQUE (N), UNIQUE (C))"),
            0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE UNIQUE INDEX SYSADM.APL_UNIQUE_D ON SYSADM.APL_UNIQUE (D)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  constexpr int kRows = 60;
  for (int r = 0; r < kRows; ++r) {
    const std::string n = std::to_string(r);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.APL_UNIQUE VALUES (" + n + ", " + std::to_string(7 * r) +
                         ", 'c" + n + "', 'd" + n + "')"),
              0);
    ASSERT_EQ(s.Commit(), 0);
  }
  for (const bool applied : {false, true}) {
    if (applied) {
      ASSERT_TRUE(AwaitApplied());
    }
    for (const int r : {0, 5, kRows - 1}) {
      const std::string n = std::to_string(r);
      for (const std::string& where :
           {"N = " + std::to_string(7 * r), "C = 'c" + n + "'", "C = 'c" + n + "    '",
            "D = 'd" + n + "'", "N IN (" + std::to_string(7 * r) + ")"})
        EXPECT_EQ(Column(s, "SELECT K FROM SYSADM.APL_UNIQUE WHERE " + where),
                  std::vector<std::string>{n})
            << where << (applied ? " (applied)" : "");
    }
    for (const char* where : {"N = 8", "C = 'c60'", "D = 'x'"})
      EXPECT_EQ(Column(s, std::string("SELECT K FROM SYSADM.APL_UNIQUE WHERE ") + where).size(), 0u)
          << where;
  }
}

// The same through VARCHAR columns: a UNIQUE column and a CREATE UNIQUE INDEX
// column, values of several lengths, the empty string and trailing blanks
// among them. Each lookup finds what a scan of an unindexed copy of the
// column finds, and what a non-unique index over the same values finds.
TEST_F(AppliedReadsTest, AnEqualityOnAUniqueVaryingColumnFindsTheRow) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s,
                "CREATE TABLE SYSADM.APL_VARYING (K INT, VU VARCHAR(10), VI VARCHAR(12), "
                "VN VARCHAR(10), VS VARCHAR(10), PRIMARY KEY (K), UNIQUE (VU))"),
            0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE UNIQUE INDEX SYSADM.APL_VARYING_VI ON SYSADM.APL_VARYING (VI)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE INDEX SYSADM.APL_VARYING_VN ON SYSADM.APL_VARYING (VN)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  // Row r's value: the empty string once, else short, long or blank-ended.
  const auto value = [](int r) -> std::string {
    const std::string n = std::to_string(r);
    if (r == 2) return "";
    if (r % 3 == 0) return "u" + n;
    if (r % 3 == 1) return "value-" + n;
    return "t" + n + "  ";
  };
  constexpr int kRows = 60;
  for (int r = 0; r < kRows; ++r) {
    const std::string v = "'" + value(r) + "'";
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.APL_VARYING VALUES (" + std::to_string(r) + ", " + v +
                         ", " + v + ", " + v + ", " + v + ")"),
              0);
    ASSERT_EQ(s.Commit(), 0);
  }
  const auto keys = [&](const std::string& column, const std::string& condition) {
    return Column(s, "SELECT K FROM SYSADM.APL_VARYING WHERE " + column + condition);
  };
  for (const bool applied : {false, true}) {
    if (applied) {
      ASSERT_TRUE(AwaitApplied());
    }
    const std::string note = applied ? " (applied)" : "";
    for (const int r : {0, 1, 2, 5, 6, 7, 8, kRows - 1}) {
      const std::string n = std::to_string(r);
      const std::string v = "'" + value(r) + "'";
      for (const std::string& condition :
           {" = " + v, " IN (" + v + ")", " IN ('absent', " + v + ", 'u9999')"}) {
        const std::vector<std::string> scanned = keys("VS", condition);
        EXPECT_EQ(scanned, std::vector<std::string>{n}) << "VS" << condition << note;
        EXPECT_EQ(keys("VN", condition), scanned) << "VN" << condition << note;
        EXPECT_EQ(keys("VU", condition), scanned) << "VU" << condition << note;
        EXPECT_EQ(keys("VI", condition), scanned) << "VI" << condition << note;
      }
    }
    for (const char* condition : {" = 'u60'", " = 'u'", " = 'u5'", " = 'value-'", " = 'value-100'",
                                  " = 't5x'", " IN ('zz', 'u61')"}) {
      EXPECT_EQ(keys("VU", condition).size(), 0u) << "VU" << condition << note;
      EXPECT_EQ(keys("VI", condition).size(), 0u) << "VI" << condition << note;
      EXPECT_EQ(keys("VS", condition).size(), 0u) << "VS" << condition << note;
    }
  }
}

}  // namespace
