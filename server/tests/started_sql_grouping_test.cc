// Queries over temporary tables end to end (sorts, and the rows a statement
// reads of its own target), each compared with SQLite's rows of the same
// statement over the same rows: a user table of the started database and
// an in-memory SQLite table loaded with them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "request/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/user_table.h"
#include "server/tests/started_work_fixture.h"

namespace {

// The rows of SYSADM.RUN_G1 (A key, B, C CHAR(10)): equal B values,
// negative ones, NULLs in B and C.
const char* const kRows[] = {
    "(1, 10, 'ab')", "(2, -5, 'cd')",    "(3, 10, NULL)", "(4, 7, 'ab')",   "(5, NULL, 'x')",
    "(6, 0, 'cd')",  "(7, 10, 'ab')",    "(8, -5, 'zz')", "(9, 3, NULL)",   "(10, 7, 'x')",
    "(11, 42, 'm')", "(12, NULL, NULL)", "(13, 3, 'ab')", "(14, -20, 'x')",
};

using Rows = std::vector<std::vector<std::string>>;

class SqliteModel {
 public:
  SqliteModel() {
    sqlite3_open(":memory:", &db_);
    Exec("CREATE TABLE RUN_G1 (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10))");
    for (const char* row : kRows) Exec(std::string("INSERT INTO RUN_G1 VALUES ") + row);
  }
  ~SqliteModel() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(error, nullptr) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  Rows Query(const std::string& sql) {
    Rows out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
        const unsigned char* text = sqlite3_column_text(stmt, k);
        row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string Describe(const SqlRunResult& r);

class StartedSqlGroupingTest : public StartedWorkTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    static const std::string made = MakeUserTable(TheStartedDatabase(), "RUN_G1");
    ASSERT_EQ(made, "");
    static bool loaded = false;
    if (!loaded) {
      ASSERT_EQ(Begin(admin_), 0);
      for (const char* row : kRows) {
        SqlRunResult r =
            SqlRun(base_, admin_, std::string("INSERT INTO SYSADM.RUN_G1 (A, B, C) VALUES ") + row);
        ASSERT_EQ(r.status, 0) << row;
      }
      ASSERT_EQ(End(admin_, 0), 0);
      loaded = true;
    }
    ASSERT_EQ(Begin(admin_), 0);
    begun_ = true;
  }
  void TearDown() override {
    if (begun_) {
      EXPECT_EQ(End(admin_, 1), 0);
    }
  }
  // Ours, each value as text (columns of `text_columns` as characters,
  // the others as integers).
  Rows Ours(const std::string& sql, const std::vector<int>& text_columns, SqlRunResult* out) {
    *out = SqlRun(base_, admin_, sql);
    Rows rows;
    for (const auto& row : out->rows) {
      std::vector<std::string> values;
      for (size_t k = 0; k < row.size(); ++k) {
        const bool text =
            std::find(text_columns.begin(), text_columns.end(), k) != text_columns.end();
        values.push_back(text ? SqlRunText(row[k]) : SqlRunNumber(row[k]));
      }
      rows.push_back(values);
    }
    return rows;
  }
  bool begun_ = false;
  SqliteModel model_;
};

std::string Describe(const SqlRunResult& r) {
  std::string s = " status " + std::to_string(r.status);
  for (size_t k = 0; k < r.codes.size(); ++k)
    s += "; " + std::to_string(r.codes[k]) + " " + (k < r.texts.size() ? r.texts[k] : "");
  return s;
}

std::string Show(const Rows& rows) {
  std::string s;
  for (const auto& row : rows) {
    s += "(";
    for (size_t k = 0; k < row.size(); ++k) s += (k ? "," : "") + row[k];
    s += ") ";
  }
  return s;
}

// The keys of each row, in order.
Rows Keys(const Rows& rows, const std::vector<int>& keys) {
  Rows out;
  for (const auto& row : rows) {
    std::vector<std::string> k;
    for (int c : keys) k.push_back(row[static_cast<size_t>(c)]);
    out.push_back(k);
  }
  return out;
}

// ORDER BY with ascending and descending keys over several columns: the
// rows in SQLite's order of their keys (a NULL sorts as the largest value,
// as SQLite's NULLS LAST and NULLS FIRST say), every row once.
TEST_F(StartedSqlGroupingTest, OrderByGivesSqlitesOrder) {
  const struct {
    const char* ours;
    const char* sqlite;
    std::vector<int> text_columns;
    std::vector<int> keys;
  } cases[] = {
      {"SELECT A, B FROM SYSADM.RUN_G1 ORDER BY B DESC",
       "SELECT A, B FROM RUN_G1 ORDER BY B DESC NULLS FIRST",
       {},
       {1}},
      {"SELECT B, A FROM SYSADM.RUN_G1 ORDER BY 1",
       "SELECT B, A FROM RUN_G1 ORDER BY 1 NULLS LAST",
       {},
       {0}},
      {"SELECT A, B, C FROM SYSADM.RUN_G1 ORDER BY C, B DESC",
       "SELECT A, B, C FROM RUN_G1 ORDER BY C NULLS LAST, B DESC NULLS FIRST",
       {2},
       {2, 1}},
      {"SELECT C, B, A FROM SYSADM.RUN_G1 WHERE A > 2 ORDER BY C DESC, B, A DESC",
       "SELECT C, B, A FROM RUN_G1 WHERE A > 2 ORDER BY C DESC NULLS FIRST, B NULLS LAST, A DESC",
       {0},
       {0, 1, 2}},
      {"SELECT A FROM SYSADM.RUN_G1 WHERE B = 10 ORDER BY A DESC",
       "SELECT A FROM RUN_G1 WHERE B = 10 ORDER BY A DESC",
       {},
       {0}},
      {"SELECT B + 1, A FROM SYSADM.RUN_G1 WHERE B < 100 ORDER BY 1 DESC, 2",
       "SELECT B + 1, A FROM RUN_G1 WHERE B < 100 ORDER BY 1 DESC, 2",
       {},
       {0, 1}},
      {"SELECT A FROM SYSADM.RUN_G1 WHERE A > 100 ORDER BY A DESC",
       "SELECT A FROM RUN_G1 WHERE A > 100 ORDER BY A DESC",
       {},
       {0}},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, c.text_columns, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << ": " << (r.codes.empty() ? 0 : r.codes[0]);
    EXPECT_EQ(r.status, 1) << c.ours << Describe(r);
    Rows want = model_.Query(c.sqlite);
    EXPECT_EQ(Keys(ours, c.keys), Keys(want, c.keys))
        << c.ours << "\n ours " << Show(ours) << "\n want " << Show(want);
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << c.ours;
  }
}

// Set functions over all the rows a block reads (no GROUP BY): one row,
// also of no rows (COUNT 0, the others NULL), and none when the HAVING
// fails.
TEST_F(StartedSqlGroupingTest, SetFunctionsWithoutGroupingGiveSqlitesRow) {
  const struct {
    const char* ours;
    const char* sqlite;
  } cases[] = {
      {"SELECT COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM SYSADM.RUN_G1",
       "SELECT COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM RUN_G1"},
      {"SELECT COUNT(*), SUM(B), MAX(A) FROM SYSADM.RUN_G1 WHERE B > 5",
       "SELECT COUNT(*), SUM(B), MAX(A) FROM RUN_G1 WHERE B > 5"},
      {"SELECT COUNT(*), SUM(B), MIN(B) FROM SYSADM.RUN_G1 WHERE A > 100",
       "SELECT COUNT(*), SUM(B), MIN(B) FROM RUN_G1 WHERE A > 100"},
      {"SELECT SUM(B) + COUNT(*) * 2, MIN(A) FROM SYSADM.RUN_G1 WHERE C IS NOT NULL",
       "SELECT SUM(B) + COUNT(*) * 2, MIN(A) FROM RUN_G1 WHERE C IS NOT NULL"},
      {"SELECT MIN(A), MAX(A) FROM SYSADM.RUN_G1", "SELECT MIN(A), MAX(A) FROM RUN_G1"},
      {"SELECT AVG(B), AVG(A) FROM SYSADM.RUN_G1 WHERE B < 5",
       "SELECT CAST(AVG(B) AS INTEGER), CAST(AVG(A) AS INTEGER) FROM RUN_G1 WHERE B < 5"},
      {"SELECT SUM(B), COUNT(*) FROM SYSADM.RUN_G1 WHERE C IS NOT NULL",
       "SELECT SUM(B), COUNT(*) FROM RUN_G1 WHERE C IS NOT NULL"},
      {"SELECT SUM(B) + 1 FROM SYSADM.RUN_G1 WHERE C IS NOT NULL",
       "SELECT SUM(B) + 1 FROM RUN_G1 WHERE C IS NOT NULL"},
      {"SELECT COUNT(*) * 2 FROM SYSADM.RUN_G1 WHERE C IS NOT NULL",
       "SELECT COUNT(*) * 2 FROM RUN_G1 WHERE C IS NOT NULL"},
      {"SELECT COUNT(*) FROM SYSADM.RUN_G1 HAVING COUNT(*) > 3",
       "SELECT COUNT(*) FROM RUN_G1 HAVING COUNT(*) > 3"},
      {"SELECT COUNT(*) FROM SYSADM.RUN_G1 HAVING SUM(B) < 0",
       "SELECT COUNT(*) FROM RUN_G1 HAVING SUM(B) < 0"},
      {"SELECT COUNT(DISTINCT A), SUM(B) FROM SYSADM.RUN_G1 WHERE B > 0",
       "SELECT COUNT(DISTINCT A), SUM(B) FROM RUN_G1 WHERE B > 0"},
      {"SELECT MAX(B), COUNT(*) FROM SYSADM.RUN_G1 WHERE B < 10 ORDER BY 1",
       "SELECT MAX(B), COUNT(*) FROM RUN_G1 WHERE B < 10 ORDER BY 1"},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, {}, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << Describe(r);
    EXPECT_EQ(ours, model_.Query(c.sqlite)) << c.ours << Describe(r);
  }
}

// SELECT DISTINCT keeps one row of equal ones (NULLs equal), in its
// ORDER BY's order when it has one.
TEST_F(StartedSqlGroupingTest, DistinctKeepsOneOfEqualRowsAsSqliteDoes) {
  const struct {
    const char* ours;
    const char* sqlite;
    std::vector<int> text_columns;
    std::vector<int> keys;  // the ORDER BY's columns
  } cases[] = {
      {"SELECT DISTINCT B FROM SYSADM.RUN_G1", "SELECT DISTINCT B FROM RUN_G1", {}, {}},
      {"SELECT DISTINCT C FROM SYSADM.RUN_G1", "SELECT DISTINCT C FROM RUN_G1", {0}, {}},
      {"SELECT DISTINCT B, C FROM SYSADM.RUN_G1 WHERE A < 12",
       "SELECT DISTINCT B, C FROM RUN_G1 WHERE A < 12",
       {1},
       {}},
      {"SELECT DISTINCT C, B FROM SYSADM.RUN_G1 ORDER BY B DESC",
       "SELECT DISTINCT C, B FROM RUN_G1 ORDER BY B DESC NULLS FIRST",
       {0},
       {1}},
      {"SELECT DISTINCT B + 1 FROM SYSADM.RUN_G1 WHERE B > 0 ORDER BY 1",
       "SELECT DISTINCT B + 1 FROM RUN_G1 WHERE B > 0 ORDER BY 1",
       {},
       {0}},
      {"SELECT DISTINCT A FROM SYSADM.RUN_G1 ORDER BY A DESC",
       "SELECT DISTINCT A FROM RUN_G1 ORDER BY A DESC",
       {},
       {0}},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, c.text_columns, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << Describe(r);
    EXPECT_EQ(r.status, 1) << c.ours << Describe(r);
    Rows want = model_.Query(c.sqlite);
    EXPECT_EQ(Keys(ours, c.keys), Keys(want, c.keys)) << c.ours << "\n ours " << Show(ours);
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << c.ours;
  }
}

// UNION keeps one of equal rows of all its blocks, UNION ALL every row
// (in its ORDER BY's order), a UNION under a UNION ALL its own ones.
TEST_F(StartedSqlGroupingTest, UnionsGiveSqlitesRows) {
  const struct {
    const char* ours;
    const char* sqlite;
    std::vector<int> text_columns;
    std::vector<int> keys;  // the ORDER BY's columns
  } cases[] = {
      {"SELECT B FROM SYSADM.RUN_G1 WHERE A < 5 UNION SELECT B FROM SYSADM.RUN_G1 WHERE A > 8",
       "SELECT B FROM RUN_G1 WHERE A < 5 UNION SELECT B FROM RUN_G1 WHERE A > 8",
       {},
       {}},
      {"SELECT B, C FROM SYSADM.RUN_G1 UNION SELECT A, C FROM SYSADM.RUN_G1 WHERE A < 4 UNION "
       "SELECT B, 'zz' FROM SYSADM.RUN_G1",
       "SELECT B, C FROM RUN_G1 UNION SELECT A, C FROM RUN_G1 WHERE A < 4 UNION "
       "SELECT B, 'zz' FROM RUN_G1",
       {1},
       {}},
      {"SELECT B FROM SYSADM.RUN_G1 UNION ALL SELECT A FROM SYSADM.RUN_G1 WHERE A < 4 UNION ALL "
       "SELECT B FROM SYSADM.RUN_G1 WHERE B > 5 ORDER BY 1 DESC",
       "SELECT B FROM RUN_G1 UNION ALL SELECT A FROM RUN_G1 WHERE A < 4 UNION ALL "
       "SELECT B FROM RUN_G1 WHERE B > 5 ORDER BY 1 DESC NULLS FIRST",
       {},
       {0}},
      {"SELECT C, B FROM SYSADM.RUN_G1 UNION SELECT C, A FROM SYSADM.RUN_G1 ORDER BY 1, 2 DESC",
       "SELECT C, B FROM RUN_G1 UNION SELECT C, A FROM RUN_G1 ORDER BY 1 NULLS LAST, 2 DESC "
       "NULLS FIRST",
       {0},
       {0, 1}},
      {"SELECT B FROM SYSADM.RUN_G1 WHERE A < 3 UNION ALL (SELECT B FROM SYSADM.RUN_G1 UNION "
       "SELECT A FROM SYSADM.RUN_G1) ORDER BY 1",
       "SELECT B FROM RUN_G1 WHERE A < 3 UNION ALL SELECT * FROM (SELECT B FROM RUN_G1 UNION "
       "SELECT A FROM RUN_G1) ORDER BY 1 NULLS LAST",
       {},
       {0}},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, c.text_columns, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << Describe(r);
    EXPECT_EQ(r.status, 1) << c.ours << Describe(r);
    Rows want = model_.Query(c.sqlite);
    EXPECT_EQ(Keys(ours, c.keys), Keys(want, c.keys)) << c.ours << "\n ours " << Show(ours);
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << c.ours << "\n ours " << Show(ours) << "\n want " << Show(want);
  }
}

// INSERT INTO t SELECT ... FROM t adds each row it read once: its source
// is read through a temporary table filled before the first insert.
TEST_F(StartedSqlGroupingTest, InsertFromItsOwnTargetAddsEachRowOnce) {
  SqlRunResult r = SqlRun(base_, admin_,
                          "INSERT INTO SYSADM.RUN_G1 (A, B, C) SELECT A + 1000, B, C FROM "
                          "SYSADM.RUN_G1 WHERE A < 1000");
  ASSERT_EQ(r.compile_status, 0) << Describe(r);
  EXPECT_EQ(r.status, 0) << Describe(r);
  model_.Exec("INSERT INTO RUN_G1 (A, B, C) SELECT A + 1000, B, C FROM RUN_G1 WHERE A < 1000");
  const char* check = "SELECT A, B, C FROM SYSADM.RUN_G1 WHERE A > 1000";
  SqlRunResult got;
  Rows ours = Ours(check, {2}, &got);
  Rows want = model_.Query("SELECT A, B, C FROM RUN_G1 WHERE A > 1000");
  std::sort(ours.begin(), ours.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ours.size(), std::size(kRows));
  EXPECT_EQ(ours, want);
  // A second copy meets the keys of the first: its first row's key is
  // taken (-10101).
  SqlRunResult again = SqlRun(base_, admin_,
                              "INSERT INTO SYSADM.RUN_G1 (A, B, C) SELECT A + 1000, B, C FROM "
                              "SYSADM.RUN_G1 WHERE A < 20");
  EXPECT_EQ(again.status, -10101) << Describe(again);
  EXPECT_EQ(SqlRun(base_, admin_, "DELETE FROM SYSADM.RUN_G1 WHERE A > 1000").status, 0);
}

// GROUP BY with set functions, HAVING, DISTINCT and ORDER BY over the
// groups: SQLite's groups (NULL one group of its own).
TEST_F(StartedSqlGroupingTest, GroupByGivesSqlitesGroups) {
  const struct {
    const char* ours;
    const char* sqlite;
    std::vector<int> text_columns;
    std::vector<int> keys;  // the ORDER BY's columns
  } cases[] = {
      {"SELECT B, COUNT(*) FROM SYSADM.RUN_G1 GROUP BY B",
       "SELECT B, COUNT(*) FROM RUN_G1 GROUP BY B",
       {},
       {}},
      {"SELECT C, COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(A) FROM SYSADM.RUN_G1 GROUP BY C",
       "SELECT C, COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(A) FROM RUN_G1 GROUP BY C",
       {0},
       {}},
      {"SELECT C, B, COUNT(*) FROM SYSADM.RUN_G1 WHERE A > 1 GROUP BY C, B",
       "SELECT C, B, COUNT(*) FROM RUN_G1 WHERE A > 1 GROUP BY C, B",
       {0},
       {}},
      {"SELECT B, SUM(A) FROM SYSADM.RUN_G1 GROUP BY B HAVING COUNT(*) > 1",
       "SELECT B, SUM(A) FROM RUN_G1 GROUP BY B HAVING COUNT(*) > 1",
       {},
       {}},
      {"SELECT B + 1, SUM(A) * 2 FROM SYSADM.RUN_G1 GROUP BY B HAVING B > 0 AND SUM(A) > 5",
       "SELECT B + 1, SUM(A) * 2 FROM RUN_G1 GROUP BY B HAVING B > 0 AND SUM(A) > 5",
       {},
       {}},
      {"SELECT C, COUNT(*) FROM SYSADM.RUN_G1 GROUP BY C ORDER BY 2 DESC, 1",
       "SELECT C, COUNT(*) FROM RUN_G1 GROUP BY C ORDER BY 2 DESC, 1 NULLS LAST",
       {0},
       {1, 0}},
      {"SELECT DISTINCT COUNT(*) FROM SYSADM.RUN_G1 GROUP BY B",
       "SELECT DISTINCT COUNT(*) FROM RUN_G1 GROUP BY B",
       {},
       {}},
      {"SELECT B, COUNT(*) FROM SYSADM.RUN_G1 WHERE A > 100 GROUP BY B",
       "SELECT B, COUNT(*) FROM RUN_G1 WHERE A > 100 GROUP BY B",
       {},
       {}},
      {"SELECT A, MAX(B) FROM SYSADM.RUN_G1 GROUP BY A ORDER BY A DESC",
       "SELECT A, MAX(B) FROM RUN_G1 GROUP BY A ORDER BY A DESC",
       {},
       {0}},
      // The average of integers is an integer, cut toward zero.
      {"SELECT C, AVG(B), AVG(A) FROM SYSADM.RUN_G1 GROUP BY C",
       "SELECT C, CAST(AVG(B) AS INTEGER), CAST(AVG(A) AS INTEGER) FROM RUN_G1 GROUP BY C",
       {0},
       {}},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, c.text_columns, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << Describe(r);
    EXPECT_EQ(r.status, 1) << c.ours << Describe(r);
    Rows want = model_.Query(c.sqlite);
    EXPECT_EQ(Keys(ours, c.keys), Keys(want, c.keys)) << c.ours << "\n ours " << Show(ours);
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << c.ours << "\n ours " << Show(ours) << "\n want " << Show(want);
  }
}

// A one-value subquery of set functions: its one value, NULL over no rows
// (COUNT 0) or a refused HAVING; correlated, once for each outer row.
TEST_F(StartedSqlGroupingTest, SetFunctionSubqueriesGiveOneValueEach) {
  const struct {
    const char* ours;
    const char* sqlite;
  } cases[] = {
      {"SELECT A FROM SYSADM.RUN_G1 WHERE B = (SELECT MAX(B) FROM SYSADM.RUN_G1)",
       "SELECT A FROM RUN_G1 WHERE B = (SELECT MAX(B) FROM RUN_G1)"},
      {"SELECT A FROM SYSADM.RUN_G1 WHERE B > (SELECT AVG(B) FROM SYSADM.RUN_G1 WHERE C = 'ab')",
       "SELECT A FROM RUN_G1 WHERE B > (SELECT CAST(AVG(B) AS INTEGER) FROM RUN_G1 WHERE C = "
       "'ab')"},
      {"SELECT T.A, (SELECT COUNT(*) FROM SYSADM.RUN_G1 X WHERE X.B = T.B) FROM SYSADM.RUN_G1 T",
       "SELECT T.A, (SELECT COUNT(*) FROM RUN_G1 X WHERE X.B = T.B) FROM RUN_G1 T"},
      {"SELECT T.A, (SELECT SUM(X.A) FROM SYSADM.RUN_G1 X WHERE X.A < T.A AND X.B > 100) FROM "
       "SYSADM.RUN_G1 T WHERE T.A < 4",
       "SELECT T.A, (SELECT SUM(X.A) FROM RUN_G1 X WHERE X.A < T.A AND X.B > 100) FROM RUN_G1 T "
       "WHERE T.A < 4"},
      {"SELECT A, (SELECT SUM(B) FROM SYSADM.RUN_G1 WHERE A < 3 HAVING COUNT(*) > 5) FROM "
       "SYSADM.RUN_G1 WHERE A < 2",
       "SELECT A, (SELECT SUM(B) FROM RUN_G1 WHERE A < 3 HAVING COUNT(*) > 5) FROM RUN_G1 WHERE A "
       "< 2"},
  };
  for (const auto& c : cases) {
    SqlRunResult r;
    Rows ours = Ours(c.ours, {}, &r);
    ASSERT_EQ(r.compile_status, 0) << c.ours << Describe(r);
    EXPECT_EQ(r.status, 1) << c.ours << Describe(r);
    Rows want = model_.Query(c.sqlite);
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << c.ours << "\n ours " << Show(ours) << "\n want " << Show(want);
  }
}

// An UPDATE of the table's own key changes each row it selects once, read
// through a copy of its rows: the table then equals SQLite's.
TEST_F(StartedSqlGroupingTest, AnUpdateOfTheOwnKeyMovesEachRowOnce) {
  // The rows again under keys of their own, 2000 on.
  SqlRunResult copied = SqlRun(base_, admin_,
                               "INSERT INTO SYSADM.RUN_G1 (A, B, C) SELECT A + 2000, B, C FROM "
                               "SYSADM.RUN_G1 WHERE A < 1000");
  ASSERT_EQ(copied.status, 0) << Describe(copied);
  model_.Exec("INSERT INTO RUN_G1 (A, B, C) SELECT A + 2000, B, C FROM RUN_G1");
  const char* change = "UPDATE SYSADM.RUN_G1 SET A = A + 100, B = B + 1 WHERE A > 2000 AND B > 0";
  SqlRunResult r = SqlRun(base_, admin_, change);
  ASSERT_EQ(r.compile_status, 0) << Describe(r);
  EXPECT_EQ(r.status, 0) << Describe(r);
  model_.Exec("UPDATE RUN_G1 SET A = A + 100, B = B + 1 WHERE A > 2000 AND B > 0");
  SqlRunResult got;
  Rows ours = Ours("SELECT A, B, C FROM SYSADM.RUN_G1 WHERE A > 2000", {2}, &got);
  Rows want = model_.Query("SELECT A, B, C FROM RUN_G1 WHERE A > 2000");
  std::sort(ours.begin(), ours.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ours, want) << "\n ours " << Show(ours) << "\n want " << Show(want);
  EXPECT_EQ(SqlRun(base_, admin_, "DELETE FROM SYSADM.RUN_G1 WHERE A > 2000").status, 0);
}

// The same statement run twice gives its rows twice: each run starts from
// an empty temporary table.
TEST_F(StartedSqlGroupingTest, ASortedStatementRunAgainStartsFromAnEmptyTable) {
  const std::string sql = "SELECT A, B FROM SYSADM.RUN_G1 WHERE B > 0 ORDER BY B DESC, A";
  SqlRunResult first;
  const int32_t stm = SqlPrepare(base_, admin_, sql, &first);
  ASSERT_NE(stm, 0) << first.status;
  SqlRunStatement(base_, admin_, stm, &first);
  SqlRunResult second;
  SqlRunStatement(base_, admin_, stm, &second);
  SqlClose(base_, admin_, stm);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(first.rows.size(), 8u);
  EXPECT_EQ(first.rows, second.rows);
}

}  // namespace
