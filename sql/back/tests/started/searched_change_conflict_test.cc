// Two sessions changing one row through searched UPDATE and DELETE by the
// roads a statement takes to its row (a scan without an index, a subquery,
// a range, a key that moves the row, a DELETE of all rows, a cascade, a
// trigger's UPDATE), at each isolation level a session can set: the second
// change of a row to commit is refused (-10001, SQLSTATE 40001 through the
// client). Changes a transaction makes to its own rows, twice or to rows it
// inserted, commit.
#include <gtest/gtest.h>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::AsText;
using client_test::Rows;

constexpr int32_t kScIsolation = 11;
constexpr int32_t kScRefused = -10001;

class SearchedChangeConflict : public client_test::AdminClientTest,
                               public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    client_test::AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    other_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ASSERT_EQ(session().SetAttributes({{kScIsolation, GetParam()}}), 0);
    ASSERT_EQ(other_.session->SetAttributes({{kScIsolation, GetParam()}}), 0);
  }
  void TearDown() override {
    session().SetAttributes({{kScIsolation, 8}});
    if (other_.session) other_.session->Logout();
  }
  std::string T(const std::string& name) {
    return "SYSADM.SC" + std::to_string(GetParam()) + "_" + name;
  }
  static void Change(client::Session& s, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  Rows All(const std::string& table) { return Query("SELECT * FROM " + table + " ORDER BY 1"); }
  client::Session& b() { return *other_.session; }
  ClientConnection other_;
};

TEST_P(SearchedChangeConflict, Roads) {
  const std::string t = T("ACCT"), u = T("PICK");
  Ok("CREATE TABLE " + t + " (ID INT NOT NULL, BAL INT, TAG INT, PRIMARY KEY (ID))");
  Ok("CREATE TABLE " + u + " (ID INT NOT NULL, PRIMARY KEY (ID))");
  Ok("INSERT INTO " + t + " VALUES (1, 100, 1)");
  Ok("INSERT INTO " + t + " VALUES (2, 100, 2)");
  Ok("INSERT INTO " + t + " VALUES (3, 100, 3)");
  Ok("INSERT INTO " + u + " VALUES (1)");
  struct Case {
    const char* what;
    std::string first, second;
  };
  const Case cases[] = {
      {"table scan", "UPDATE " + t + " SET BAL = BAL + 1 WHERE TAG = 1",
       "UPDATE " + t + " SET BAL = BAL + 10 WHERE TAG = 1"},
      {"subquery", "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID IN (SELECT ID FROM " + u + ")",
       "UPDATE " + t + " SET BAL = BAL + 10 WHERE EXISTS (SELECT * FROM " + u + " WHERE " + u +
           ".ID = " + t + ".ID)"},
      {"range", "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID < 2",
       "UPDATE " + t + " SET BAL = BAL + 10 WHERE ID BETWEEN 0 AND 1"},
  };
  int expect = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Change(session(), c.first);
    Change(b(), c.second);
    EXPECT_EQ(session().Commit(), 0);
    const client::SqlOutcome o = client::RunSql(&b(), "COMMIT");
    EXPECT_EQ(o.status, kScRefused) << client::FormatError(o);
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_EQ(o.conditions[0].native_error, kScRefused);
    EXPECT_EQ(o.conditions[0].sqlstate, "40001");
    ++expect;
    EXPECT_EQ(All(t)[0], (std::vector<std::string>{"1", std::to_string(expect), "1"}));
  }
}

TEST_P(SearchedChangeConflict, AKeyThatMovesTheRow) {
  const std::string t = T("MOVE");
  Ok("CREATE TABLE " + t + " (ID INT NOT NULL, BAL INT, PRIMARY KEY (ID))");
  Ok("INSERT INTO " + t + " VALUES (1, 100)");
  Ok("INSERT INTO " + t + " VALUES (2, 100)");
  // The move commits first: the other's change of the old row is refused.
  Change(session(), "UPDATE " + t + " SET ID = 11 WHERE ID = 1");
  Change(b(), "UPDATE " + t + " SET BAL = BAL + 10 WHERE ID = 1");
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(b().Commit(), kScRefused);
  EXPECT_EQ(All(t), (Rows{{"2", "100"}, {"11", "100"}}));
  // The change commits first: the move is refused.
  Change(session(), "UPDATE " + t + " SET ID = 12 WHERE ID = 2");
  Change(b(), "UPDATE " + t + " SET BAL = BAL + 10 WHERE ID = 2");
  EXPECT_EQ(b().Commit(), 0);
  EXPECT_EQ(session().Commit(), kScRefused);
  EXPECT_EQ(All(t), (Rows{{"2", "110"}, {"11", "100"}}));
  // Every row moved by one statement, in one transaction: no conflict.
  Change(session(), "UPDATE " + t + " SET ID = ID + 100");
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(All(t), (Rows{{"102", "110"}, {"111", "100"}}));
}

TEST_P(SearchedChangeConflict, OwnRowsCommit) {
  const std::string t = T("OWN");
  Ok("CREATE TABLE " + t + " (ID INT NOT NULL, BAL INT, PRIMARY KEY (ID))");
  Ok("INSERT INTO " + t + " VALUES (1, 100)");
  // Changed twice in one transaction; a row it inserted, changed, deleted.
  Change(session(), "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID = 1");
  Change(session(), "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID = 1");
  Change(session(), "INSERT INTO " + t + " VALUES (5, 50)");
  Change(session(), "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID = 5");
  Change(session(), "INSERT INTO " + t + " VALUES (6, 60)");
  Change(session(), "UPDATE " + t + " SET BAL = BAL + 1 WHERE ID = 6");
  Change(session(), "DELETE FROM " + t + " WHERE ID = 6");
  // Another session changes a different row meanwhile.
  Change(b(), "INSERT INTO " + t + " VALUES (7, 70)");
  EXPECT_EQ(b().Commit(), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(All(t), (Rows{{"1", "102"}, {"5", "51"}, {"7", "70"}}));
}

TEST_P(SearchedChangeConflict, DeleteAllAgainstAChange) {
  const std::string t = T("ALL");
  Ok("CREATE TABLE " + t + " (ID INT NOT NULL, BAL INT, PRIMARY KEY (ID))");
  Ok("INSERT INTO " + t + " VALUES (1, 100)");
  Ok("INSERT INTO " + t + " VALUES (2, 100)");
  Change(session(), "DELETE FROM " + t);
  Change(b(), "UPDATE " + t + " SET BAL = BAL + 10 WHERE ID = 1");
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(b().Commit(), kScRefused);
  EXPECT_EQ(All(t), Rows{});
}

TEST_P(SearchedChangeConflict, ACascadeAgainstAChangeOfTheChild) {
  const std::string p = T("PAR"), c = T("CHI");
  Ok("CREATE TABLE " + p + " (ID INT NOT NULL, PRIMARY KEY (ID))");
  Ok("CREATE TABLE " + c +
     " (ID INT NOT NULL, P INT, V INT, PRIMARY KEY (ID), FOREIGN KEY (P) "
     "REFERENCES " +
     p + " ON DELETE CASCADE)");
  Ok("INSERT INTO " + p + " VALUES (1)");
  Ok("INSERT INTO " + c + " VALUES (1, 1, 0)");
  Change(session(), "DELETE FROM " + p + " WHERE ID = 1");
  Change(b(), "UPDATE " + c + " SET V = V + 1 WHERE ID = 1");
  EXPECT_EQ(session().Commit(), 0);
  // The child's change would bring back a row whose parent is gone.
  EXPECT_EQ(b().Commit(), kScRefused);
  EXPECT_EQ(All(c), Rows{});
  EXPECT_EQ(All(p), Rows{});
}

TEST_P(SearchedChangeConflict, TheRowsATriggerChanges) {
  const std::string t = T("SRC"), s = T("SUM");
  Ok("CREATE TABLE " + t + " (ID INT NOT NULL, V INT, PRIMARY KEY (ID))");
  Ok("CREATE TABLE " + s + " (ID INT NOT NULL, N INT, PRIMARY KEY (ID))");
  Ok("INSERT INTO " + t + " VALUES (1, 0)");
  Ok("INSERT INTO " + t + " VALUES (2, 0)");
  Ok("INSERT INTO " + s + " VALUES (1, 0)");
  Define("CREATE TRIGGER " + T("TRG") + " AFTER UPDATE ON " + t +
         " FOR EACH STATEMENT BEGIN ATOMIC UPDATE " + s + " SET N = N + 1 WHERE ID = 1; END");
  // The trigger alone.
  Change(session(), "UPDATE " + t + " SET V = 5 WHERE ID = 1");
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(All(s), (Rows{{"1", "1"}})) << "trigger alone";
  Ok("UPDATE " + s + " SET N = 0");
  // Different rows of the table, one row of the trigger's.
  Change(session(), "UPDATE " + t + " SET V = 1 WHERE ID = 1");
  Change(b(), "UPDATE " + t + " SET V = 1 WHERE ID = 2");
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(b().Commit(), kScRefused);
  EXPECT_EQ(All(s), (Rows{{"1", "1"}}));
}

INSTANTIATE_TEST_SUITE_P(Levels, SearchedChangeConflict, testing::Values(6, 7, 8, 9));

}  // namespace
