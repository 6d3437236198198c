// A script of definitions and data changes run over the started database
// and over SQLite (foreign keys on) side by side: a databank, tables in it
// and in the default databank with primary keys, NOT NULL, UNIQUE, foreign
// keys, checks and defaults, an index; every change accepted or refused
// (SQLSTATE class 23) where SQLite accepts or refuses it, the queries (a
// join, an outer join, aggregates) giving SQLite's rows, before and after a
// stop and a start. (No query or change here reads through the new index;
// groupings are server/tests/started_sql_grouping_test.cc's.)
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "server/testing/started_definition_fixture.h"

namespace {

using RowList = std::vector<std::vector<std::string>>;

// Runs one script of definitions and data changes against both the started database and an
// in-memory SQLite database, then checks that the two agree. Each change must be accepted by both
// or refused by both, and SQLite's refusals must be constraint errors. Each Query's sql runs on
// both sides, and its forms string tells how to turn every column into a string: its length is the
// column count, N gives a number and T gives text. The queries are compared after the script,
// again after a restart, and once more after later changes, so the stored constraints must survive
// the stop.
struct Query {
  const char* sql;
  const char* forms;  // per column: N a number, T a text
};

// Every ORDER BY fixes the row order, because RowList compares rows in sequence.
const Query kQueries[] = {
    {"SELECT E.ID, D.NAME, E.SALARY FROM CMP_EMP E, CMP_DEPT D WHERE E.DEPT = D.ID ORDER BY E.ID",
     "NTN"},
    {"SELECT COUNT(*), SUM(SALARY), MAX(SALARY) FROM CMP_EMP WHERE DEPT IS NOT NULL", "NNN"},
    {"SELECT ID, SALARY, GRADE FROM CMP_EMP ORDER BY ID", "NNT"},
    {"SELECT D.NAME, E.ID FROM CMP_DEPT D LEFT JOIN CMP_EMP E ON E.DEPT = D.ID ORDER BY D.NAME, "
     "E.ID",
     "TN"},
    {"SELECT ID, NAME FROM CMP_DEPT ORDER BY ID", "NT"},
};

// The changes, each accepted or refused by both.
const char* const kChanges[] = {
    "INSERT INTO CMP_DEPT VALUES (1, 'SALES')",
    "INSERT INTO CMP_DEPT VALUES (2, 'RD')",
    "INSERT INTO CMP_DEPT VALUES (3, 'SALES')",
    "INSERT INTO CMP_DEPT VALUES (1, 'OTHER')",
    "INSERT INTO CMP_DEPT (ID) VALUES (4)",
    "INSERT INTO CMP_DEPT VALUES (5, 'OPS')",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (10, 1, 500)",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (11, 2, 300)",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (12, 9, 100)",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (13, 1, 0)",
    "INSERT INTO CMP_EMP (ID, DEPT) VALUES (14, 2)",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (15, NULL, 50)",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY, GRADE) VALUES (16, 5, 70, 'A')",
    "INSERT INTO CMP_EMP (ID, SALARY) VALUES (10, 1)",
    "UPDATE CMP_EMP SET SALARY = SALARY + 10 WHERE ID = 10",
    "UPDATE CMP_EMP SET SALARY = -5 WHERE ID = 11",
    "UPDATE CMP_EMP SET DEPT = 7 WHERE ID = 10",
    "UPDATE CMP_EMP SET DEPT = 5 WHERE ID = 14",
    "DELETE FROM CMP_DEPT WHERE ID = 2",
    "DELETE FROM CMP_EMP WHERE ID = 15",
    "DELETE FROM CMP_DEPT WHERE ID = 3",
    "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (17, 2, 40)",
};

class StartedSqliteScriptTest : public StartedDefinitionsTest {
 protected:
  void SetUp() override {
    StartedDefinitionsTest::SetUp();
    // Each test starts from an empty SQLite database, since ":memory:" is private to this
    // connection.
    ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
    Lite("PRAGMA foreign_keys = ON");
  }
  void TearDown() override {
    sqlite3_close(lite_);
    StartedDefinitionsTest::TearDown();
  }
  bool Lite(const std::string& sql) {
    return sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  int32_t LiteCode() { return sqlite3_errcode(lite_); }
  // Each row is read as text, and a SQL NULL becomes "NULL"; a prepare failure is reported but
  // lets the test go on.
  RowList LiteRows(const Query& q) {
    RowList rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite_, q.sql, -1, &st, nullptr), SQLITE_OK) << q.sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      // The number of columns read comes from forms, not from the statement, so a mismatch shows
      // up as a differing row.
      for (int k = 0; q.forms[k] != 0; ++k) {
        const unsigned char* t = sqlite3_column_text(st, k);
        row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }
  // Runs the query in a work of its own and ends that work with 1, the flag Change uses for a
  // failed change.
  RowList OurRows(const Query& q) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, q.sql);
    EXPECT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(r.compile_status, 0) << q.sql;
    RowList rows;
    for (const auto& values : r.rows) {
      std::vector<std::string> row;
      // Stops at whichever is shorter, forms or the returned values, so a short row compares
      // unequal instead of being read past its end.
      for (int k = 0; q.forms[k] != 0 && k < static_cast<int>(values.size()); ++k)
        row.push_back(q.forms[k] == 'N' ? SqlRunNumber(values[k]) : SqlRunText(values[k]));
      rows.push_back(row);
    }
    return rows;
  }
  // Runs a change committed; 0 or its failure.
  int32_t Change(const std::string& sql) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    // A compile failure takes precedence over the run status. For example, compile 0 and a
    // negative run status return that run status.
    const int32_t status = r.compile_status != 0 ? r.compile_status : r.status;
    // Only a negative status counts as a failure: that change's work ends with 1, and every other
    // work ends with 0.
    EXPECT_EQ(End(admin_, status < 0 ? 1 : 0), 0) << sql;
    return status < 0 ? status : 0;
  }
  void CompareQueries(const char* when) {
    for (const Query& q : kQueries) EXPECT_EQ(OurRows(q), LiteRows(q)) << when << ": " << q.sql;
  }

  sqlite3* lite_ = nullptr;
};

TEST_F(StartedSqliteScriptTest, ChangesAndQueriesAsSqliteBeforeAndAfterARestart) {
  // CMP_DEPT goes into the databank and CMP_EMP into the default one. SQLite receives the same
  // definitions without the IN clause.
  ASSERT_EQ(Define("CREATE DATABANK CMP_BANK").status, 0);
  ASSERT_EQ(Define("CREATE TABLE CMP_DEPT (ID INT NOT NULL, NAME CHAR(10) NOT NULL, PRIMARY KEY "
                   "(ID), UNIQUE (NAME)) IN CMP_BANK")
                .status,
            0);
  ASSERT_EQ(Define("CREATE TABLE CMP_EMP (ID INT NOT NULL, DEPT INT, SALARY INT DEFAULT 100, "
                   "GRADE CHAR(1) DEFAULT 'C', PRIMARY KEY (ID), FOREIGN KEY (DEPT) REFERENCES "
                   "CMP_DEPT (ID), CHECK (SALARY > 0))")
                .status,
            0);
  ASSERT_EQ(Define("CREATE INDEX CMP_EMP_DEPT ON CMP_EMP (DEPT)").status, 0);
  ASSERT_TRUE(
      Lite("CREATE TABLE CMP_DEPT (ID INT NOT NULL, NAME CHAR(10) NOT NULL, PRIMARY KEY "
           "(ID), UNIQUE (NAME))"));
  ASSERT_TRUE(
      Lite("CREATE TABLE CMP_EMP (ID INT NOT NULL, DEPT INT, SALARY INT DEFAULT 100, "
           "GRADE CHAR(1) DEFAULT 'C', PRIMARY KEY (ID), FOREIGN KEY (DEPT) REFERENCES "
           "CMP_DEPT (ID), CHECK (SALARY > 0))"));
  ASSERT_TRUE(Lite("CREATE INDEX CMP_EMP_DEPT ON CMP_EMP (DEPT)"));
  // For example, (3, 'SALES') breaks UNIQUE, (12, 9, 100) breaks the foreign key, SALARY 0 breaks
  // the CHECK, and (ID) 4 leaves NAME null. Employee 14 takes the default SALARY of 100.
  for (const char* change : kChanges) {
    const bool lite = Lite(change);
    if (!lite) {
      // A refusal must be a constraint error, so a statement SQLite cannot parse is not counted as
      // a matching refusal.
      EXPECT_EQ(LiteCode(), SQLITE_CONSTRAINT) << change;
    }
    const int32_t ours = Change(change);
    // Only acceptance is compared; our failure code is printed when the two sides differ.
    EXPECT_EQ(ours == 0, lite) << change << ": " << ours;
  }
  CompareQueries("before the restart");
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  // The fixture's handles are taken afresh from the restarted database before any later call uses
  // them.
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  CompareQueries("after the restart");
  // The constraints still hold.
  for (const char* change :
       {"INSERT INTO CMP_DEPT VALUES (1, 'AGAIN')", "INSERT INTO CMP_DEPT VALUES (8, 'SALES')",
        "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (30, 99, 1)",
        "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (31, 1, -1)",
        "INSERT INTO CMP_EMP (ID, DEPT, SALARY) VALUES (32, 1, 1)"}) {
    // Each of these checks the primary key, UNIQUE, the foreign key, the CHECK and one valid
    // insert once more, now against the restarted database.
    const bool lite = Lite(change);
    EXPECT_EQ(Change(change) == 0, lite) << change;
  }
  CompareQueries("after the changes behind the restart");
}

}  // namespace
