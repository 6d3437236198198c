// Definitions over tables another session holds open, as two clients make
// them: a statement prepared before the definition must not go on writing
// rows through what it knew of the table then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "dk/test_points.h"
#include "kernel/databank_control.h"
#include "request/execute/statement_link.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"

namespace {

using client::Statement;
using client::Value;

class DefinitionsInUseTest : public StartedClientsTest {
 protected:
  static size_t Count(client::Session& s, const std::string& sql) {
    return QueryRows(s, sql).size();
  }
};

// A table referring to one a prepared DELETE holds: refused while the
// delete holds it (made, the new table took no rows: its open could not
// pair with the parent's, -19077), made once the delete let it go, and the
// parent's deletes then see the rows that refer to it.
TEST_F(DefinitionsInUseTest, AReferenceToATableAnotherSessionHolds) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.HELD_PARENT (ID INT, PRIMARY KEY (ID))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.HELD_PARENT VALUES (1)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.HELD_PARENT VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string child =
      "CREATE TABLE SYSADM.HELD_CHILD (K INT, P INT, PRIMARY KEY (K), "
      "FOREIGN KEY (P) REFERENCES SYSADM.HELD_PARENT)";
  {
    Statement del(&s);
    ASSERT_EQ(del.Prepare("DELETE FROM SYSADM.HELD_PARENT WHERE ID = 1"), 0);
    EXPECT_EQ(Run(o, child), -16003);
    EXPECT_EQ(o.Rollback(), 0);
  }
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(o, child), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.HELD_CHILD VALUES (10, 1)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  EXPECT_EQ(Run(s, "DELETE FROM SYSADM.HELD_PARENT WHERE ID = 1"), -10106);
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_EQ(Run(s, "DELETE FROM SYSADM.HELD_PARENT WHERE ID = 2"), 0);
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(Count(o, "SELECT ID FROM SYSADM.HELD_PARENT"), 1u);
}

// A databank moves to a new file once no other session uses it: its table
// used since the start does not keep it (the server lets its hold go), a
// transaction of another session that changed a row of it does until it
// ends, and so does a statement another session has prepared over it until
// its close. Both sessions then go on with its rows on the new file.
TEST_F(DefinitionsInUseTest, ADatabankMovesOnceNoOtherSessionUsesIt) {
  // Commits return before the background threads apply their rows: the
  // reopen must not close the databank under them.
  SlowApply slow;
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  auto there = [](const std::string& file) {
    return std::filesystem::exists(std::filesystem::path(TheStartedDatabase().home) / file);
  };
  ASSERT_EQ(Run(s, "CREATE DATABANK D_IN_USE IN 'd_in_use.dbf'"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.IN_USE_T (K INT, PRIMARY KEY (K)) IN D_IN_USE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.IN_USE_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Count(o, "SELECT K FROM SYSADM.IN_USE_T"), 1u);
  const std::string move = "ALTER DATABANK D_IN_USE IN 'd_in_use_2.dbf'";
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.IN_USE_T VALUES (2)"), 0);
  EXPECT_EQ(Run(s, move), -16172) << "the other's transaction changed a row of it";
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_TRUE(there("d_in_use.dbf"));
  EXPECT_FALSE(there("d_in_use_2.dbf"));
  ASSERT_EQ(o.Commit(), 0);
  {
    Statement held(&o);
    ASSERT_EQ(held.Prepare("SELECT K FROM SYSADM.IN_USE_T"), 0);
    EXPECT_EQ(Run(s, move), -16172) << "a statement prepared over it";
    EXPECT_EQ(s.Rollback(), 0);
  }
  ASSERT_EQ(o.Commit(), 0);
  EXPECT_TRUE(there("d_in_use.dbf"));
  ASSERT_EQ(Run(s, move), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(there("d_in_use.dbf"));
  EXPECT_TRUE(there("d_in_use_2.dbf"));
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.IN_USE_T VALUES (3)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  EXPECT_EQ(Count(s, "SELECT K FROM SYSADM.IN_USE_T"), 3u);
  // A statement of its own session prepared over it: the reopen would
  // pull the databank from under the session itself, refused as such.
  {
    Statement own(&s);
    ASSERT_EQ(own.Prepare("SELECT K FROM SYSADM.IN_USE_T"), 0);
    EXPECT_EQ(Run(s, "ALTER DATABANK D_IN_USE IN 'd_in_use_3.dbf'"), -12541);
    EXPECT_EQ(s.Rollback(), 0);
  }
  EXPECT_EQ(Count(o, "SELECT K FROM SYSADM.IN_USE_T"), 3u);
  EXPECT_FALSE(there("d_in_use_3.dbf"));
  // Without a log and back: the databank reopened each time, its rows kept.
  ASSERT_EQ(Run(s, "ALTER DATABANK D_IN_USE (NULL)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.IN_USE_T VALUES (5)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.IN_USE_T VALUES (6)"), 0);
  EXPECT_EQ(Run(s, "ALTER DATABANK D_IN_USE (TRANS)"), -16172);
  EXPECT_EQ(s.Rollback(), 0);
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_EQ(Run(s, "ALTER DATABANK D_IN_USE (TRANS)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Count(o, "SELECT K FROM SYSADM.IN_USE_T"), 5u);
}

// An open table holds a reference of its databank, given back by its
// close: a parent table another databank keeps, which a prepared insert
// into its child opens through the foreign key (the statement names only
// the child), keeps the parent's databank from a move until the statement
// lets it go; opens and closes over and over leave the count as it was,
// and the databank then moves.
TEST_F(DefinitionsInUseTest, AnOpenTableHoldsItsDatabankUntilItsClose) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK D_REFS IN 'd_refs.dbf'"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.REFS_P (ID INT, PRIMARY KEY (ID)) IN D_REFS"), 0);
  ASSERT_EQ(Run(s,
                "CREATE TABLE SYSADM.REFS_C (K INT, P INT, PRIMARY KEY (K), "
                "FOREIGN KEY (P) REFERENCES SYSADM.REFS_P)"),
            0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.REFS_P VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows id =
      QueryRows(s, "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'D_REFS'");
  ASSERT_EQ(id.size(), 1u);
  const int32_t lid = std::stoi(id[0][0]);
  int32_t* base = TheStartedDatabase().base;
  ASSERT_TRUE(AwaitApplied());
  const int32_t idle = DSGetDcbRefs(base, lid);
  ASSERT_GT(idle, 0) << "used since the start: the server holds it";
  const std::string move = "ALTER DATABANK D_REFS IN 'd_refs_2.dbf'";
  {
    Statement insert(&o);
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.REFS_C VALUES (1, 1)"), 0);
    EXPECT_GT(DSGetDcbRefs(base, lid), idle) << "the parent open for the child's insert";
    EXPECT_EQ(Run(s, move), -16172);
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_EQ(insert.Execute(), 0);
  }
  ASSERT_EQ(o.Commit(), 0);
  EXPECT_EQ(DSGetDcbRefs(base, lid), idle);
  for (int n = 0; n < 20; ++n) {
    ASSERT_EQ(Count(o, "SELECT C.K FROM SYSADM.REFS_C C, SYSADM.REFS_P P WHERE C.P = P.ID"), 1u);
    ASSERT_EQ(Run(o, "DELETE FROM SYSADM.REFS_P WHERE ID = 1"), -10106);
    ASSERT_EQ(o.Rollback(), 0);
  }
  EXPECT_EQ(DSGetDcbRefs(base, lid), idle) << "each open's reference given back by its close";
  ASSERT_EQ(Run(s, move), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Count(o, "SELECT C.K FROM SYSADM.REFS_C C, SYSADM.REFS_P P WHERE C.P = P.ID"), 1u);
}

// A databank moved back and forth while another client inserts into its
// table and reads it over and over: each move is made or refused as in
// use (-16172), each insert runs or is refused as in use, nothing else;
// every committed row is there on the file the databank ends on, and after
// a restart.
TEST_F(DefinitionsInUseTest, ADatabankMovedUnderAWritingClientKeepsEveryCommittedRow) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(Run(*a.session, "CREATE DATABANK D_RACE IN 'd_race_0.dbf'"), 0);
  ASSERT_EQ(Run(*a.session, "CREATE TABLE SYSADM.RACE_T (K INT, PRIMARY KEY (K)) IN D_RACE"), 0);
  ASSERT_EQ(a.session->Commit(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> moves{0}, committed{0};
  ClientsAtOnce(2, [&](int who, client::Session& s, std::string& failure) {
    if (who == 0) {
      for (int n = 1; n <= 24 && failure.empty(); ++n) {
        const int32_t rc =
            Run(s, "ALTER DATABANK D_RACE IN 'd_race_" + std::to_string(n % 2) + ".dbf'");
        if (rc == 0) {
          if (s.Commit() != 0) failure = "a move's commit";
          ++moves;
        } else {
          s.Rollback();
          if (rc != -16172) failure = "move: " + std::to_string(rc);
        }
      }
      done = true;
      return;
    }
    for (int k = 0; !done && failure.empty(); ++k) {
      const int32_t rc = Run(s, "INSERT INTO SYSADM.RACE_T VALUES (" + std::to_string(k) + ")");
      if (rc == 0 && s.Commit() == 0) {
        ++committed;
      } else {
        s.Rollback();
        if (rc != -16172) failure = "insert: " + std::to_string(rc);
      }
    }
  });
  ASSERT_EQ(Count(*a.session, "SELECT K FROM SYSADM.RACE_T"), static_cast<size_t>(committed));
  a = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Count(*c.session, "SELECT K FROM SYSADM.RACE_T"), static_cast<size_t>(committed));
  RecordProperty("moves", moves.load());
}

// The statistics read of a compile that has reached the databank kernel's
// description of a table, held there once, for the databank of
// `describe_lid`: the move then tries its reopen.
std::atomic<int32_t> describe_lid{0};
std::atomic<bool> describe_held{false}, describe_go{false};

void HoldTheDescription(DKTestPoint point, int32_t value) {
  if (point != DKTestPoint::kDescribeFoundDatabank || value != describe_lid.load() ||
      describe_held.exchange(true))
    return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!describe_go.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A compile reading a table's figures from the databank kernel holds the
// databank as a table's open does: a move tried meanwhile is refused as in
// use (-16172), the read ends with the table's rows, and the move is made
// once the read is over. Before, the move closed the file under the read
// ("ReadFile: Bad file descriptor").
TEST_F(DefinitionsInUseTest, ADatabankIsNotMovedUnderACompileReadingItsFigures) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK D_FIGS IN 'd_figs_0.dbf'"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.FIGS_T (K INT, PRIMARY KEY (K)) IN D_FIGS"), 0);
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.FIGS_T VALUES (" + std::to_string(k) + ")"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows id =
      QueryRows(s, "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'D_FIGS'");
  ASSERT_EQ(id.size(), 1u);
  describe_lid = std::stoi(id[0][0]);
  describe_held = false;
  describe_go = false;
  DKInstallTestHook(HoldTheDescription);
  std::atomic<int32_t> move{1};
  std::atomic<size_t> rows{0};
  ClientsAtOnce(2, [&](int who, client::Session& c, std::string& failure) {
    if (who == 0) {
      rows = QueryRows(c, "SELECT K FROM SYSADM.FIGS_T WHERE K > 0").size();
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!describe_held.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!describe_held.load()) failure = "the compile read no figures of the table";
    move = Run(c, "ALTER DATABANK D_FIGS IN 'd_figs_1.dbf'");
    if (move != 0) c.Rollback();
    describe_go = true;
  });
  DKInstallTestHook(nullptr);
  EXPECT_EQ(move.load(), -16172) << "moved under the read";
  EXPECT_EQ(rows.load(), 3u);
  if (move.load() != 0) {
    ASSERT_EQ(Run(s, "ALTER DATABANK D_FIGS IN 'd_figs_1.dbf'"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
  EXPECT_EQ(Count(s, "SELECT K FROM SYSADM.FIGS_T WHERE K > 1"), 2u);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(TheStartedDatabase().home) / "d_figs_1.dbf"));
}

// A dropped databank is closed for good once the drop commits, its file
// removed, though a client read its table just before: made, used and
// dropped again and again, each time under its name and file, it never
// runs the databank kernel out of places for databanks.
TEST_F(DefinitionsInUseTest, ADroppedDatabankIsClosedAtTheDropsCommit) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  const std::filesystem::path file =
      std::filesystem::path(TheStartedDatabase().home) / "d_again.dbf";
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Run(s, "CREATE DATABANK D_AGAIN IN 'd_again.dbf'"), 0);
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.AGAIN_T (K INT, PRIMARY KEY (K)) IN D_AGAIN"), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(o, "INSERT INTO SYSADM.AGAIN_T VALUES (" + std::to_string(n) + ")"), 0);
    ASSERT_EQ(o.Commit(), 0);
    ASSERT_EQ(Count(o, "SELECT K FROM SYSADM.AGAIN_T"), 1u);
    const ClientTextRows id =
        QueryRows(s, "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'D_AGAIN'");
    ASSERT_EQ(id.size(), 1u);
    const int32_t lid = std::stoi(id[0][0]);
    ASSERT_EQ(Run(s, "DROP DATABANK D_AGAIN CASCADE"), 0);
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(DSGetDcbRefs(TheStartedDatabase().base, lid), 0) << "no block left";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(Run(o, "SELECT K FROM SYSADM.AGAIN_T"), 0);
    ASSERT_EQ(o.Rollback(), 0);
  }
}

// Three clients that end each statement with a commit of their own (their
// definitions folded into the transaction they keep) define the same
// tables and indexes at once: each name is made exactly once, its refusals
// are reported. A name was free again once its holder committed, while a
// search of the catalog by that name did not find the committed rows yet:
// two sessions both made an index of one name.
TEST_F(DefinitionsInUseTest, ClientsDefiningTheSameNamesAtOnceMakeEachOnce) {
  constexpr int kSessions = 3, kNames = 16;
  SlowApply slow;
  std::atomic<int> ready{0};
  ClientsAtOnce(kSessions, [&](int, client::Session& c, std::string& failure) {
    ready.fetch_add(1);
    while (ready.load() < kSessions) std::this_thread::yield();
    for (int k = 0; k < kNames; ++k) {
      const std::string n = std::to_string(k);
      for (const std::string& sql :
           {"CREATE TABLE SYSADM.SAME_T" + n + " (A INT, B CHAR(3), PRIMARY KEY (A), UNIQUE (B))",
            "CREATE INDEX SYSADM.SAME_I" + n + " ON SYSADM.SAME_T" + n + " (B)"}) {
        const int32_t rc = Run(c, sql);
        const int32_t ended = rc == 0 ? c.Commit() : c.Rollback();
        const bool reported =
            rc == 0 || rc == -12560 || rc == -12559 || rc == -16001 || rc == -12501;
        if (!reported || ended != 0) failure += sql + ": " + std::to_string(rc) + "; ";
      }
    }
  });
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Count(*c.session,
                  "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAME%' "
                  "GROUP BY OBJECT_NAME HAVING COUNT(*) > 1"),
            0u)
      << "a name made twice";
  EXPECT_EQ(
      Count(*c.session, "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAME_T%'"),
      static_cast<size_t>(kNames));
}

// Routines of one name made by clients at once: each name is made once,
// the others refused as a name in use. Their registration ran outside the
// one-at-a-time of definitions, so each client found the name free.
TEST_F(DefinitionsInUseTest, ClientsMakingRoutinesOfOneNameMakeEachOnce) {
  constexpr int kSessions = 4, kNames = 8;
  SlowApply slow;
  std::atomic<int> ready{0};
  std::atomic<int> made{0};
  ClientsAtOnce(kSessions, [&](int, client::Session& c, std::string& failure) {
    ready.fetch_add(1);
    while (ready.load() < kSessions) std::this_thread::yield();
    for (int k = 0; k < kNames; ++k) {
      const std::string sql = "CREATE PROCEDURE SYSADM.SAMEPR_" + std::to_string(k) +
                              " (IN x INT, OUT y INT) BEGIN SET y = x + 1; END";
      Statement s(&c);
      client::PrepareOptions o;
      o.kind = 3;
      int32_t rc = s.Prepare(sql, o);
      if (rc < 0) {
        std::vector<client::Condition> conditions;
        c.Diagnostics(&conditions);
        if (!conditions.empty()) rc = conditions[0].native_error;
      }
      if (rc == 0) made.fetch_add(1);
      const int32_t ended = rc == 0 ? c.Commit() : c.Rollback();
      if ((rc != 0 && rc != -12750 && rc != -16001) || ended != 0)
        failure +=
            std::to_string(k) + ": " + std::to_string(rc) + "/" + std::to_string(ended) + "; ";
    }
  });
  EXPECT_EQ(made.load(), kNames);
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Count(*c.session,
                  "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAMEPR%' "
                  "GROUP BY OBJECT_NAME HAVING COUNT(*) > 1"),
            0u)
      << "a name made twice";
  EXPECT_EQ(
      Count(*c.session, "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAMEPR%'"),
      static_cast<size_t>(kNames));
}

// Stored statements of one name made by clients at once: each name is
// stored once, the others refused as a name in use (or held). Their store
// ran outside the one-at-a-time of definitions, so every client's look for
// the name found it free and each stored its own statement.
TEST_F(DefinitionsInUseTest, ClientsStoringStatementsOfOneNameStoreEachOnce) {
  constexpr int kSessions = 4, kNames = 12;
  SlowApply slow;
  std::atomic<int> ready{0};
  std::atomic<int> stored{0};
  ClientsAtOnce(kSessions, [&](int, client::Session& c, std::string& failure) {
    ready.fetch_add(1);
    while (ready.load() < kSessions) std::this_thread::yield();
    for (int k = 0; k < kNames; ++k) {
      Statement s(&c);
      client::PrepareOptions o;
      o.kind = 3;
      const int32_t rc = s.Prepare("CREATE STATEMENT SAMEST_" + std::to_string(k) +
                                       " SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 50",
                                   o);
      if (rc == 0) stored.fetch_add(1);
      const int32_t ended = rc == 0 ? c.Commit() : c.Rollback();
      if ((rc != 0 && rc != -12641 && rc != -16001) || ended != 0)
        failure +=
            std::to_string(k) + ": " + std::to_string(rc) + "/" + std::to_string(ended) + "; ";
    }
  });
  EXPECT_EQ(stored.load(), kNames);
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Count(*c.session,
                  "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAMEST%' "
                  "GROUP BY OBJECT_NAME HAVING COUNT(*) > 1"),
            0u)
      << "a name stored twice";
  EXPECT_EQ(
      Count(*c.session, "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'SAMEST%'"),
      static_cast<size_t>(kNames));
  // Each stored statement runs by its name.
  const size_t rows = Count(*c.session, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 50");
  ASSERT_GT(rows, 0u);
  for (int k = 0; k < kNames; ++k)
    EXPECT_EQ(Count(*c.session, "EXECUTE STATEMENT SAMEST_" + std::to_string(k)), rows) << k;
}

}  // namespace

namespace {

// Names longer than 128 characters are refused, never cut: cut, a second
// session's table of another name that shares the first 128 characters
// was the first session's table.
TEST_F(DefinitionsInUseTest, NamesPastTheirLimitAreRefusedNotCut) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  const std::string stem(128, 'L');
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + stem + " (K INT, PRIMARY KEY (K))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + stem + " VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string longer[] = {stem + "X", "\"" + stem + "X\""};
  for (const std::string& name : longer) {
    EXPECT_EQ(Run(o, "CREATE TABLE SYSADM." + name + " (K INT, PRIMARY KEY (K))"), -12120) << name;
    EXPECT_EQ(o.Rollback(), 0);
    EXPECT_EQ(Run(o, "INSERT INTO SYSADM." + name + " VALUES (2)"), -12120) << name;
    EXPECT_EQ(o.Rollback(), 0);
    EXPECT_EQ(Run(o, "CREATE INDEX SYSADM." + name + " ON SYSADM." + stem + " (K)"), -12120)
        << name;
    EXPECT_EQ(o.Rollback(), 0);
  }
  // The first session's table kept its one row, and took no second table.
  EXPECT_EQ(Count(o, "SELECT K FROM SYSADM." + stem), 1u);
  EXPECT_EQ(Count(o, "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'LLLL%'"), 1u);
}

}  // namespace

namespace {

// A routine defined as a client defines one (prepared with kind 3): 0 or
// the refusal; committed or rolled back.
int32_t DefineRoutine(client::Session& s, const std::string& text) {
  int32_t rc = 0;
  {
    Statement st(&s);
    client::PrepareOptions o;
    o.kind = 3;
    rc = st.Prepare(text, o);
  }
  const int32_t ended = rc == 0 ? s.Commit() : s.Rollback();
  return rc != 0 ? rc : ended;
}

// The first condition of `sql` refused (its code and text), rolled back;
// {0, ""} when it ran, committed.
std::pair<int32_t, std::string> Refusal(client::Session& s, const std::string& sql) {
  const client::SqlOutcome o = client::RunSql(&s, sql);
  if (o.status >= 0) {
    EXPECT_EQ(s.Commit(), 0);
    return {0, ""};
  }
  EXPECT_EQ(s.Rollback(), 0);
  if (o.conditions.empty()) return {o.status, ""};
  return {o.conditions[0].native_error, o.conditions[0].message};
}

// A routine that a statement of a session runs (a prepared CALL of a
// procedure, a query calling a function) is not dropped under it: a DROP
// by name, RESTRICT or CASCADE, and the CASCADE of a view the routine
// reads, are refused with -12752 naming what the DROP named, and nothing
// goes, until the statement is closed. Held by the dropping session's own
// statement it is refused as well. A routine dropped and made again runs
// its new body for the next statement.
TEST_F(DefinitionsInUseTest, ARoutineAStatementRunsIsNotDroppedUnderIt) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.RU_T (N INT)"), 0);
  ASSERT_EQ(Run(s, "CREATE VIEW SYSADM.RU_V AS SELECT N FROM SYSADM.RU_T"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(DefineRoutine(s,
                          "CREATE PROCEDURE SYSADM.RU_P (IN x INT) MODIFIES SQL DATA "
                          "BEGIN DECLARE c INT; SELECT COUNT(*) INTO c FROM SYSADM.RU_V; "
                          "INSERT INTO SYSADM.RU_T VALUES (x); END"),
            0);
  ASSERT_EQ(DefineRoutine(s, "CREATE FUNCTION SYSADM.RU_F (x INT) RETURNS INT RETURN x * 10"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.RU_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const auto routines = [&] {
    return Count(o,
                 "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS "
                 "WHERE OBJECT_NAME IN ('RU_T', 'RU_V', 'RU_P', 'RU_F')");
  };
  ASSERT_EQ(routines(), 4u);
  {
    Statement call(&s);
    ASSERT_EQ(call.Prepare("CALL SYSADM.RU_P(2)"), 0);
    Statement query(&s);
    ASSERT_EQ(query.Prepare("SELECT SYSADM.RU_F(N) FROM SYSADM.RU_T"), 0);
    struct Case {
      const char* drop;
      const char* named;
    } const cases[] = {
        {"DROP PROCEDURE SYSADM.RU_P", "SYSADM.RU_P"},
        {"DROP PROCEDURE SYSADM.RU_P RESTRICT", "SYSADM.RU_P"},
        {"DROP PROCEDURE SYSADM.RU_P CASCADE", "SYSADM.RU_P"},
        {"DROP FUNCTION SYSADM.RU_F", "SYSADM.RU_F"},
        {"DROP FUNCTION SYSADM.RU_F CASCADE", "SYSADM.RU_F"},
        {"DROP VIEW SYSADM.RU_V CASCADE", "SYSADM.RU_V"},
    };
    for (const Case& c : cases) {
      for (client::Session* who : {&o, &s}) {
        const auto [code, text] = Refusal(*who, c.drop);
        EXPECT_EQ(code, -12752) << c.drop << (who == &s ? " (own statement)" : "");
        EXPECT_NE(text.find(c.named), std::string::npos) << c.drop << ": " << text;
      }
    }
    EXPECT_EQ(routines(), 4u);
    // The view's RESTRICT meets the procedure that reads it first.
    EXPECT_EQ(Refusal(o, "DROP VIEW SYSADM.RU_V RESTRICT").first, -12592);
    // Still whole for the statements that hold them.
    ASSERT_EQ(call.Execute(), 0);
    std::vector<std::vector<client::Value>> rows;
    const int32_t fetched = query.FetchAll(64, &rows);
    EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
    EXPECT_EQ(AsText(rows), (ClientTextRows{{"10"}, {"20"}}));
    ASSERT_EQ(s.Commit(), 0);
  }
  ASSERT_EQ(s.Commit(), 0);
  // Closed, both go; a drop not yet committed keeps others from linking
  // the procedure until it ends.
  ASSERT_EQ(Run(o, "DROP PROCEDURE SYSADM.RU_P"), 0);
  EXPECT_EQ(Run(s, "CALL SYSADM.RU_P(3)"), -16402) << "the procedure locked by the drop";
  EXPECT_EQ(s.Rollback(), 0);
  ASSERT_EQ(o.Rollback(), 0);
  ASSERT_EQ(Run(s, "CALL SYSADM.RU_P(3)"), 0) << "the drop rolled back";
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Refusal(o, "DROP PROCEDURE SYSADM.RU_P").first, 0);
  ASSERT_EQ(Refusal(o, "DROP FUNCTION SYSADM.RU_F").first, 0);
  EXPECT_EQ(routines(), 2u);
  EXPECT_EQ(Run(s, "CALL SYSADM.RU_P(4)"), -12743);
  EXPECT_EQ(s.Rollback(), 0);
  // Made again with another body: the next statement runs the new one.
  ASSERT_EQ(DefineRoutine(o,
                          "CREATE PROCEDURE SYSADM.RU_P (IN x INT) MODIFIES SQL DATA "
                          "BEGIN INSERT INTO SYSADM.RU_T VALUES (x + 100); END"),
            0);
  {
    Statement call(&s);
    ASSERT_EQ(call.Prepare("CALL SYSADM.RU_P(5)"), 0);
    ASSERT_EQ(call.Execute(), 0);
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(Refusal(o, "DROP PROCEDURE SYSADM.RU_P").first, -12752);
  }
  EXPECT_EQ(QueryRows(o, "SELECT N FROM SYSADM.RU_T ORDER BY N"),
            (ClientTextRows{{"1"}, {"2"}, {"3"}, {"105"}}));
  ASSERT_EQ(Refusal(o, "DROP TABLE SYSADM.RU_T CASCADE").first, 0);
  EXPECT_EQ(routines(), 0u) << "the view and the procedure went with the table";
}

// The uses a statement holds of the routines it runs end with it whatever
// ends it: a prepare refused after it linked one routine (another locked
// by a drop not yet ended), a statement calling a procedure that calls
// itself, or one reaching a function through a procedure, closed. Each
// time the other session's DROP then goes.
TEST_F(DefinitionsInUseTest, RoutineUsesEndWithWhatEndsTheirStatement) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.RE_T (N INT)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.RE_L (N INT)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.RE_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const auto define = [&](const std::string& text) {
    ASSERT_EQ(DefineRoutine(s, text), 0) << text;
  };
  const std::string f = "CREATE FUNCTION SYSADM.RE_F (x INT) RETURNS INT RETURN x * 10";
  const std::string g = "CREATE FUNCTION SYSADM.RE_G (x INT) RETURNS INT RETURN x + 1";
  define(f);
  define(g);
  // G locked by o's drop: the query's prepare is refused, and F, linked
  // with it, is free again.
  ASSERT_EQ(Run(o, "DROP FUNCTION SYSADM.RE_G"), 0);
  {
    Statement q(&s);
    EXPECT_EQ(q.Prepare("SELECT SYSADM.RE_F(N), SYSADM.RE_G(N) FROM SYSADM.RE_T"), -16402);
    Statement q2(&s);
    EXPECT_EQ(q2.Prepare("SELECT SYSADM.RE_G(N), SYSADM.RE_F(N) FROM SYSADM.RE_T"), -16402);
  }
  EXPECT_EQ(s.Rollback(), 0);
  ASSERT_EQ(o.Rollback(), 0);
  EXPECT_EQ(Refusal(o, "DROP FUNCTION SYSADM.RE_F").first, 0) << "after a refused prepare";
  // Reached through itself and through a procedure.
  struct Case {
    std::vector<std::string> made;
    const char* run;
    const char* drop;
  } const cases[] = {
      {{"CREATE PROCEDURE SYSADM.RE_R (IN x INT) MODIFIES SQL DATA "
        "BEGIN IF x > 0 THEN CALL SYSADM.RE_R(x - 1); END IF; "
        "INSERT INTO SYSADM.RE_L VALUES (x); END"},
       "CALL SYSADM.RE_R(3)",
       "DROP PROCEDURE SYSADM.RE_R"},
      {{f,
        "CREATE PROCEDURE SYSADM.RE_P (IN x INT) MODIFIES SQL DATA "
        "BEGIN INSERT INTO SYSADM.RE_L VALUES (SYSADM.RE_F(x)); END"},
       "CALL SYSADM.RE_P(2)",
       "DROP FUNCTION SYSADM.RE_F CASCADE"},
  };
  for (const Case& c : cases) {
    for (const std::string& text : c.made) define(text);
    {
      Statement st(&s);
      ASSERT_EQ(st.Prepare(c.run), 0) << c.run;
      ASSERT_EQ(st.Execute(), 0) << c.run;
      ASSERT_EQ(s.Commit(), 0);
      EXPECT_EQ(Refusal(o, c.drop).first, -12752) << c.run;
      ASSERT_EQ(st.Execute(), 0) << c.run << " again";
      ASSERT_EQ(s.Commit(), 0);
    }
    EXPECT_EQ(Refusal(o, c.drop).first, 0) << c.run << ", closed";
  }
  EXPECT_EQ(Refusal(o, "DROP TABLE SYSADM.RE_T CASCADE").first, 0);
  EXPECT_EQ(Refusal(o, "DROP TABLE SYSADM.RE_L CASCADE").first, 0);
}

// What the link hook runs, once, for the next statement set up: compiled,
// its calls not yet linked.
std::atomic<std::function<void()>*> before_link{nullptr};

void RunBeforeLink(int32_t*, int32_t, int32_t) {
  if (std::function<void()>* work = before_link.exchange(nullptr)) (*work)();
}

// The hook installed while it lives.
struct LinkHooked {
  LinkHooked() { DSInstallLinkTestHook(RunBeforeLink); }
  ~LinkHooked() {
    DSInstallLinkTestHook(nullptr);
    before_link = nullptr;
  }
};

// A drop that locks a routine after a statement is compiled and before its
// calls are linked refuses the statement (-16402) whatever order its calls
// come in. Before, a call that failed to link for another reason met first
// (its function dropped and committed meanwhile) hid the lock: the
// statement prepared, and its run failed at a call.
TEST_F(DefinitionsInUseTest, ARoutineLockedBeforeTheLinkRefusesTheStatementWhateverFailedFirst) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.RK_T (N INT)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.RK_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  LinkHooked hooked;
  for (const bool gone_first : {true, false}) {
    SCOPED_TRACE(gone_first ? "the dropped function's call first" : "the locked one's first");
    ASSERT_EQ(DefineRoutine(s, "CREATE FUNCTION SYSADM.RK_F (x INT) RETURNS INT RETURN x * 10"), 0);
    ASSERT_EQ(DefineRoutine(s, "CREATE FUNCTION SYSADM.RK_G (x INT) RETURNS INT RETURN x + 1"), 0);
    const std::string query = gone_first ? "SELECT SYSADM.RK_F(N), SYSADM.RK_G(N) FROM SYSADM.RK_T"
                                         : "SELECT SYSADM.RK_G(N), SYSADM.RK_F(N) FROM SYSADM.RK_T";
    // The other session, on a thread of its own: F dropped and committed,
    // G dropped and held until the statement has been refused.
    std::mutex m;
    std::condition_variable changed;
    int stage = 0;
    std::string failure;
    auto reach = [&](int next) {
      {
        std::lock_guard<std::mutex> lock(m);
        stage = next;
      }
      changed.notify_all();
    };
    auto await = [&](int wanted) {
      std::unique_lock<std::mutex> lock(m);
      changed.wait(lock, [&] { return stage >= wanted; });
    };
    std::thread other;
    std::function<void()> drops = [&] {
      other = std::thread([&] {
        if (ServerAttachThread(TheStartedDatabase().run, 5) != 0) {
          failure = "no thread block";
          reach(1);
          return;
        }
        {
          ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
          client::Session& o = *b.session;
          if (const int32_t rc = Refusal(o, "DROP FUNCTION SYSADM.RK_F").first; rc != 0)
            failure = "DROP FUNCTION SYSADM.RK_F: " + std::to_string(rc);
          else if (const int32_t held = Run(o, "DROP FUNCTION SYSADM.RK_G"); held != 0)
            failure = "DROP FUNCTION SYSADM.RK_G: " + std::to_string(held);
          reach(1);
          await(2);
          if (o.Rollback() != 0) failure += " and its rollback failed";
        }
        ServerDetachThread(TheStartedDatabase().run);
      });
      await(1);
    };
    before_link = &drops;
    {
      Statement q(&s);
      EXPECT_EQ(q.Prepare(query), -16402) << query;
    }
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_EQ(before_link.load(), nullptr) << "the hook ran";
    reach(2);
    if (other.joinable()) other.join();
    EXPECT_EQ(failure, "");
    // G is back with the other session's rollback, and nothing of the
    // refused statement holds it.
    EXPECT_EQ(QueryRows(s, "SELECT SYSADM.RK_G(N) FROM SYSADM.RK_T"), (ClientTextRows{{"2"}}));
    EXPECT_EQ(Refusal(s, "DROP FUNCTION SYSADM.RK_G").first, 0);
    EXPECT_EQ(Refusal(s, "DROP FUNCTION SYSADM.RK_F").first, -12517) << "dropped by the other";
  }
  EXPECT_EQ(Refusal(s, "DROP TABLE SYSADM.RK_T").first, 0);
}

// A function dropped and committed by another session after a query
// naming it was compiled and before its calls were linked: the query
// prepares, its call of the function is left unlinked beside a linked
// self-calling function whose statement's call is marked as running a
// copy, and its run fails at that call with the failure its link met, not
// the internal -19301 of a call without a statement (nor a call read as
// a recursive one). The function made again, the same session's same
// query runs, and again, with the other function's values each time.
TEST_F(DefinitionsInUseTest, ProbeACallWhoseLinkFailedGivesItsFailureAndRunsOnceMadeAgain) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.AU_LT (N INT)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.AU_LT VALUES (3)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(DefineRoutine(s,
                          "CREATE FUNCTION SYSADM.AU_LF (n INT) RETURNS INT READS SQL DATA "
                          "BEGIN DECLARE y INT; IF n <= 0 THEN RETURN 0; END IF; "
                          "SELECT au_lf(n - 1) + n INTO y FROM information_schema.ext_onerow; "
                          "RETURN y; END"),
            0);
  const std::string g = "CREATE FUNCTION SYSADM.AU_LG (x INT) RETURNS INT RETURN x * 10";
  ASSERT_EQ(DefineRoutine(s, g), 0);
  const std::string query = "SELECT SYSADM.AU_LF(N), SYSADM.AU_LG(N) FROM SYSADM.AU_LT";
  LinkHooked hooked;
  std::string failure;
  std::function<void()> drop = [&] {
    std::thread other([&] {
      if (ServerAttachThread(TheStartedDatabase().run, 5) != 0) {
        failure = "no thread block";
        return;
      }
      {
        ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
        if (const int32_t rc = Refusal(*b.session, "DROP FUNCTION SYSADM.AU_LG").first; rc != 0)
          failure = "DROP FUNCTION SYSADM.AU_LG: " + std::to_string(rc);
      }
      ServerDetachThread(TheStartedDatabase().run);
    });
    other.join();
  };
  before_link = &drop;
  {
    Statement q(&s);
    ASSERT_EQ(q.Prepare(query), 0) << query;
    EXPECT_EQ(before_link.load(), nullptr) << "the hook ran";
    ASSERT_EQ(failure, "");
    std::vector<std::vector<client::Value>> rows;
    const int32_t fetched = q.FetchAll(64, &rows);
    EXPECT_LT(fetched, 0);
    EXPECT_NE(fetched, -19301);
    EXPECT_NE(fetched, -14601);
    std::vector<client::Condition> conditions;
    s.Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty());
    EXPECT_EQ(conditions[0].native_error, fetched) << conditions[0].message;
    q.Close();
  }
  EXPECT_EQ(s.Rollback(), 0);
  ASSERT_EQ(DefineRoutine(s, g), 0);
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(QueryRows(s, query), (ClientTextRows{{"6", "30"}})) << round;
  EXPECT_EQ(Refusal(s, "DROP FUNCTION SYSADM.AU_LG").first, 0);
  EXPECT_EQ(Refusal(s, "DROP FUNCTION SYSADM.AU_LF").first, 0);
  EXPECT_EQ(Refusal(s, "DROP TABLE SYSADM.AU_LT").first, 0);
}

// A session that logs out holding a prepared query that calls a function
// ends cleanly, and the function can be dropped after it.
TEST_F(DefinitionsInUseTest, ALogoutWithAPreparedQueryCallingAFunctionEndsCleanly) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.LO_T (N INT)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(DefineRoutine(s, "CREATE FUNCTION SYSADM.LO_F (x INT) RETURNS INT RETURN x * 10"), 0);
  {
    ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    Statement q(c.session.get());
    ASSERT_EQ(q.Prepare("SELECT SYSADM.LO_F(N) FROM SYSADM.LO_T"), 0);
    ASSERT_EQ(c.session->Commit(), 0);
    EXPECT_EQ(c.session->Logout(), 0);
  }
  EXPECT_EQ(Run(s, "DROP FUNCTION SYSADM.LO_F"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "DROP TABLE SYSADM.LO_T"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

}  // namespace
