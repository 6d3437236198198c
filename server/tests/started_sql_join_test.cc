// Joins run end to end over user tables of the started database, each
// compared with SQLite's rows for the same text over the same rows: three
// and four tables, joins of joins, LEFT and RIGHT joins with rows left
// unmatched on either side, joins under key ranges.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"
#include "server/testing/user_table.h"

namespace {

// Four tables SYSADM.JN_A to JN_D (A INTEGER key, B INTEGER, C CHAR(10)):
// B joins to the next table's A, with nulls, duplicates and values no row
// of the next table holds, so that every join leaves rows unmatched on
// both sides.
const char* const kTables[] = {"JN_A", "JN_B", "JN_C", "JN_D"};
const char* const kJoinRows[] = {
    "INSERT INTO SYSADM.JN_A (A, B, C) VALUES (1, 10, 'a1')",
    "INSERT INTO SYSADM.JN_A (A, B, C) VALUES (2, 20, 'a2')",
    "INSERT INTO SYSADM.JN_A (A, B, C) VALUES (3, 20, 'a3')",
    "INSERT INTO SYSADM.JN_A (A, B, C) VALUES (4, 99, 'a4')",
    "INSERT INTO SYSADM.JN_A (A, B) VALUES (5, 30)",
    "INSERT INTO SYSADM.JN_A (A, C) VALUES (6, 'a6')",
    "INSERT INTO SYSADM.JN_A (A, B, C) VALUES (7, -1, 'a7')",
    "INSERT INTO SYSADM.JN_B (A, B, C) VALUES (10, 100, 'b10')",
    "INSERT INTO SYSADM.JN_B (A, B, C) VALUES (20, 200, 'b20')",
    "INSERT INTO SYSADM.JN_B (A, B, C) VALUES (30, 999, 'b30')",
    "INSERT INTO SYSADM.JN_B (A, B, C) VALUES (40, 100, 'b40')",
    "INSERT INTO SYSADM.JN_B (A, C) VALUES (50, 'b50')",
    "INSERT INTO SYSADM.JN_C (A, B, C) VALUES (100, 1, 'c100')",
    "INSERT INTO SYSADM.JN_C (A, B, C) VALUES (200, 2, 'c200')",
    "INSERT INTO SYSADM.JN_C (A, B, C) VALUES (300, 1, 'c300')",
    "INSERT INTO SYSADM.JN_C (A, B, C) VALUES (400, 9, 'c400')",
    "INSERT INTO SYSADM.JN_D (A, B, C) VALUES (1, 0, 'd1')",
    "INSERT INTO SYSADM.JN_D (A, B, C) VALUES (2, 0, 'd2')",
    "INSERT INTO SYSADM.JN_D (A, B, C) VALUES (3, 1, 'd3')",
};

// The generated statements' choices: a linear congruential sequence of a
// seed, so that a failure's seed gives its statement again.
struct JoinRng {
  uint64_t s;
  int32_t Below(int32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((s >> 33) % static_cast<uint64_t>(n));
  }
};

class StartedSqlJoinTest : public StartedAdminTransactionTest {
 protected:
  static sqlite3* lite_;

  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    // The tables and their rows, once for the program (the database is
    // the program's), committed.
    static const std::string loaded = Load(base_, admin_);
    ASSERT_EQ(loaded, "");
    BeginTransaction();
  }
  static void TearDownTestSuite() {
    if (lite_ != nullptr) sqlite3_close(lite_);
    lite_ = nullptr;
  }

  static std::string Load(int32_t* base, int32_t usr) {
    for (const char* t : kTables) {
      const std::string made = MakeUserTable(TheStartedDatabase(), t);
      if (!made.empty()) return std::string(t) + ": " + made;
    }
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) return "sqlite3_open";
    std::string schema = "ATTACH ':memory:' AS SYSADM;";
    for (const char* t : kTables) {
      schema += std::string("CREATE TABLE SYSADM.") + t +
                " (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10));";
    }
    if (sqlite3_exec(lite_, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(lite_);
    int32_t begin[2] = {1, usr};
    DSBTR3(base, begin);
    if (begin[0] != 0) return "DSBTR3 " + std::to_string(begin[0]);
    for (const char* sql : kJoinRows) {
      SqlRunResult r = SqlRun(base, usr, sql);
      if (r.compile_status != 0 || r.status != 0)
        return std::string(sql) + ": " + std::to_string(r.status);
      if (sqlite3_exec(lite_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(lite_);
    }
    int32_t end[8] = {0, 0, 0, 0, usr};
    if (DSTransEndReq(base, end) < 0) return "DSTransEndReq";
    return "";
  }

  // The rows of `sql` as texts (columns by `shape`: n a number, t a
  // character value), sorted.
  std::vector<std::string> Ours(const std::string& sql, const std::string& shape,
                                std::string* failure) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    std::vector<std::string> rows;
    if (r.compile_status != 0 || r.status < 0) {
      *failure = "status " + std::to_string(r.status);
      for (size_t k = 0; k < r.codes.size(); ++k)
        *failure +=
            "; " + std::to_string(r.codes[k]) + " " + (k < r.texts.size() ? r.texts[k] : "");
      return rows;
    }
    for (const auto& row : r.rows) {
      std::string s;
      for (size_t k = 0; k < row.size() && k < shape.size(); ++k)
        s += (k ? "|" : "") + (shape[k] == 'n' ? SqlRunNumber(row[k]) : SqlRunText(row[k]));
      rows.push_back(s);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<std::string> Theirs(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(lite_);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      std::string s;
      for (int k = 0; k < sqlite3_column_count(st); ++k) {
        const unsigned char* v = sqlite3_column_text(st, k);
        s += (k ? "|" : "") + std::string(v == nullptr ? "NULL" : reinterpret_cast<const char*>(v));
      }
      rows.push_back(s);
    }
    sqlite3_finalize(st);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  void ExpectSqliteRows(const std::string& sql, const std::string& shape) {
    std::string failure;
    const std::vector<std::string> ours = Ours(sql, shape, &failure);
    EXPECT_EQ(failure, "") << sql;
    const std::vector<std::string> theirs = Theirs(sql);
    EXPECT_EQ(ours, theirs) << sql;
    EXPECT_FALSE(theirs.empty()) << sql;
  }
};
sqlite3* StartedSqlJoinTest::lite_ = nullptr;

struct JoinCase {
  const char* sql;
  const char* shape;
};

TEST_F(StartedSqlJoinTest, InnerJoinsOfThreeAndFourTablesGiveSqlitesRows) {
  const JoinCase cases[] = {
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X, SYSADM.JN_B Y, SYSADM.JN_C Z WHERE X.B = Y.A "
       "AND Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.C, Z.A, W.C FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A JOIN SYSADM.JN_D W ON Z.B = W.A",
       "ntnt"},
      // The second table by its key (a unique get inside the loop).
      {"SELECT X.A, Y.A, W.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON Y.A = X.B, SYSADM.JN_D W "
       "WHERE W.B = 0",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_D W, SYSADM.JN_C Z, SYSADM.JN_B Y, "
       "SYSADM.JN_A X WHERE X.B = Y.A AND Y.B = Z.A AND Z.B = W.A AND X.A > 1",
       "nnnn"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
}

// Outer joins keep the rows of their preserved side that nothing matched,
// with nulls for the other side: a LEFT JOIN its left rows, a RIGHT JOIN
// its right rows, through chains and mixtures of joins.
TEST_F(StartedSqlJoinTest, OuterJoinsKeepTheirUnmatchedRowsAsSqliteDoes) {
  const JoinCase cases[] = {
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X RIGHT JOIN SYSADM.JN_B Y ON X.B = Y.A", "nn"},
      {"SELECT X.C, Y.C FROM SYSADM.JN_A X RIGHT OUTER JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE "
       "X.A IS NULL",
       "tt"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A LEFT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.C FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A LEFT "
       "JOIN SYSADM.JN_C Z ON Y.B = Z.A LEFT OUTER JOIN SYSADM.JN_D W ON Z.B = W.A",
       "nnnt"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A LEFT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A JOIN "
       "SYSADM.JN_C Z ON Z.B = X.A LEFT JOIN SYSADM.JN_D W ON W.A = Y.A",
       "nnnn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X RIGHT JOIN SYSADM.JN_B Y ON X.B = Y.A LEFT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      // A RIGHT JOIN over an inner join: the join's rows are the inner
      // side, nulled together; the WHERE tests them after the match.
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A RIGHT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A RIGHT JOIN SYSADM.JN_D W ON Z.B = W.A",
       "nnnn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A RIGHT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A WHERE X.A IS NULL OR X.A > 1",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A RIGHT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A LEFT JOIN SYSADM.JN_D W ON W.A = X.A",
       "nnnn"},
      // ... and over an outer join, whose own null rows the RIGHT JOIN's
      // ON condition tests in turn.
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A RIGHT "
       "JOIN SYSADM.JN_C Z ON Y.B = Z.A",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A RIGHT "
       "JOIN SYSADM.JN_C Z ON Y.B = Z.A OR (Y.A IS NULL AND Z.B = X.A) WHERE Y.A IS NULL",
       "nnn"},
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_A X RIGHT JOIN SYSADM.JN_B Y ON X.B = Y.A "
       "RIGHT JOIN SYSADM.JN_C Z ON Y.B = Z.A RIGHT JOIN SYSADM.JN_D W ON Z.B = W.A",
       "nnnn"},
      // An ON conjunct of the preserved side alone chooses matches, it
      // filters no preserved row; one of the inner side alone likewise.
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A AND X.A > 2", "nn"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A AND Y.B > 150",
       "nn"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON Y.A = X.B AND X.A < 0", "nn"},
      // The WHERE tests the joined row, nulls included.
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A LEFT JOIN "
       "SYSADM.JN_C Z ON Y.B = Z.A WHERE Z.A IS NULL",
       "nnn"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE Y.B = 100 "
       "OR X.A = 4",
       "nn"},
      // An outer join beside other tables of the FROM list, before and
      // after them.
      {"SELECT X.A, Y.A, W.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A, "
       "SYSADM.JN_D W WHERE W.B = 1",
       "nnn"},
      {"SELECT X.A, Y.A, W.A FROM SYSADM.JN_D W, SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = "
       "Y.A WHERE W.A = X.A OR W.B = 1",
       "nnn"},
      // (SQLite joins a comma's operands as tightly as a JOIN's, so the
      // outer joins stand where both readings agree.)
      {"SELECT X.A, Y.A, Z.A, W.A FROM SYSADM.JN_C Z RIGHT JOIN SYSADM.JN_D W ON Z.B = W.A, "
       "SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A",
       "nnnn"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
}

// USING joins (the common column of a RIGHT JOIN from its preserved
// side), SELECT * over an outer join, and subqueries beside and inside
// the joined row.
TEST_F(StartedSqlJoinTest, UsingStarAndSubqueriesOverJoinsGiveSqlitesRows) {
  const JoinCase cases[] = {
      {"SELECT X.A, Y.B FROM SYSADM.JN_A X JOIN SYSADM.JN_D Y USING (A)", "nn"},
      {"SELECT X.A, Y.B FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_D Y USING (A)", "nn"},
      {"SELECT A, X.B, Y.B FROM SYSADM.JN_A X RIGHT JOIN SYSADM.JN_D Y USING (A)", "nnn"},
      {"SELECT A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_D Y USING (A)", "n"},
      {"SELECT * FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A", "nntnnt"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE X.A IN "
       "(SELECT W.A FROM SYSADM.JN_D W)",
       "nn"},
      {"SELECT X.A, (SELECT Z.A FROM SYSADM.JN_C Z WHERE Z.A = Y.B) FROM SYSADM.JN_A X LEFT "
       "JOIN SYSADM.JN_B Y ON X.B = Y.A",
       "nn"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
}

// Key ranges of the joined tables: rows outside them are never joined, an
// outer join's inner table under a range keeps its preserved rows.
TEST_F(StartedSqlJoinTest, JoinsUnderKeyRangesGiveSqlitesRows) {
  const JoinCase cases[] = {
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X, SYSADM.JN_B Y WHERE X.B = Y.A AND X.A BETWEEN 2 AND "
       "5",
       "nn"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE Y.A >= 20 AND "
       "Y.A < 40 AND X.A <> 3",
       "nn"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A AND Y.A > 15 "
       "WHERE X.A < 6",
       "nn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X RIGHT JOIN SYSADM.JN_B Y ON X.B = Y.A AND X.A "
       "IN (1, 3) LEFT JOIN SYSADM.JN_C Z ON Z.A = Y.B WHERE Y.A BETWEEN 10 AND 40",
       "nnn"},
      {"SELECT X.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE X.A = 4", "n"},
      // Bounds from the level around: the inner scan narrowed per row.
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X, SYSADM.JN_B Y WHERE Y.A BETWEEN X.B AND X.B + 15",
       "nn"},
      {"SELECT X.A, Y.A, Z.A FROM SYSADM.JN_A X, SYSADM.JN_B Y, SYSADM.JN_C Z WHERE Y.A > X.B "
       "AND Y.A <= X.B + 20 AND Z.A >= Y.B AND Z.A < Y.B + 150 AND X.A < 5",
       "nnn"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A > 2 AND X.A <= 6 AND X.B IS NOT NULL", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A < 3 OR X.A > 6", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A >= 7", "n"},
      {"SELECT W.A, X.A FROM SYSADM.JN_D W, SYSADM.JN_A X WHERE X.A > W.A + 4", "nn"},
      // The bounds the scan enters at before its first row: a subquery's
      // value, correlated or not, a bound the key cannot hold, below zero.
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A = (SELECT MIN(Z.B) FROM SYSADM.JN_C Z)", "n"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X, SYSADM.JN_B Y WHERE Y.A = (SELECT MAX(Z.A) FROM "
       "SYSADM.JN_B Z WHERE Z.A <= X.B)",
       "nn"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B IN (SELECT Y.A FROM SYSADM.JN_B Y WHERE Y.A >= "
       "(SELECT MAX(Z.A) FROM SYSADM.JN_A Z))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A >= 2.5 AND X.A < 5", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A > -3 AND X.A <= 2", "n"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON Y.A = X.B AND Y.A < 25 "
       "WHERE X.A >= 2",
       "nn"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
  // Read backwards along the key under its range, in SQLite's order.
  for (const char* sql :
       {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A BETWEEN 2 AND 6 ORDER BY X.A DESC",
        "SELECT X.A FROM SYSADM.JN_A X WHERE X.A < 5 ORDER BY X.A DESC",
        "SELECT X.A FROM SYSADM.JN_A X WHERE X.A > 3 ORDER BY X.A DESC"}) {
    std::string failure;
    SqlRunResult r = SqlRun(base_, admin_, sql);
    std::vector<std::string> ours;
    for (const auto& row : r.rows) ours.push_back(SqlRunNumber(row[0]));
    EXPECT_EQ(r.status, 1) << sql;
    std::vector<std::string> theirs;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lite_, sql, -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      theirs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    EXPECT_EQ(ours, theirs) << sql;
  }
  // Ranges that hold no row.
  for (const char* sql : {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A > 7",
                          "SELECT X.A FROM SYSADM.JN_A X WHERE X.A BETWEEN 5 AND 2",
                          "SELECT X.A, Y.A FROM SYSADM.JN_A X, SYSADM.JN_B Y WHERE Y.A > X.A + "
                          "100"}) {
    std::string failure;
    EXPECT_TRUE(Ours(sql, "nn", &failure).empty()) << sql;
    EXPECT_EQ(failure, "") << sql;
    EXPECT_TRUE(Theirs(sql).empty()) << sql;
  }
}

// Sorts the plan cannot give read their temporary table back whole, merged
// (MRG) and read by FMS: SQLite's rows in SQLite's order, also when the
// statement runs again over the table its last run filled; a grouping's
// sorted source the same way.
TEST_F(StartedSqlJoinTest, MergedSortsGiveSqlitesRowsInOrder) {
  for (const char* sql :
       {"SELECT X.A, X.C FROM SYSADM.JN_A X WHERE X.C IS NOT NULL ORDER BY X.C DESC",
        "SELECT X.B, X.A FROM SYSADM.JN_A X WHERE X.B IS NOT NULL ORDER BY X.B, X.A DESC",
        "SELECT Y.B, X.A FROM SYSADM.JN_A X, SYSADM.JN_B Y WHERE X.B = Y.A AND Y.B IS NOT NULL "
        "ORDER BY Y.B DESC, X.A"}) {
    std::vector<std::string> theirs;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lite_, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW)
      theirs.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) +
                       "|" + reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    ASSERT_FALSE(theirs.empty()) << sql;
    const bool text = std::string(sql).find("X.C") != std::string::npos;
    for (int run = 0; run < 2; ++run) {
      SqlRunResult r = SqlRun(base_, admin_, sql);
      EXPECT_EQ(r.status, 1) << sql;
      std::vector<std::string> ours;
      for (const auto& row : r.rows)
        ours.push_back(SqlRunNumber(row[0]) + "|" +
                       (text ? SqlRunText(row[1]) : SqlRunNumber(row[1])));
      EXPECT_EQ(ours, theirs) << sql << " (run " << run << ")";
    }
  }
  ExpectSqliteRows(
      "SELECT X.B, COUNT(*), MAX(X.A) FROM SYSADM.JN_A X WHERE X.B IS NOT NULL GROUP BY X.B",
      "nnn");
}

// Subquery predicates over the same tables: IN and NOT IN become EXISTS
// and NOT EXISTS of the subquery under the comparison with its item
// (whose value the condition computes, not the item's output place), and
// a NOT EXISTS that finds a row fails, on either sense of the condition
// (alone, and as an OR's first operand).
TEST_F(StartedSqlJoinTest, SubqueryPredicatesGiveSqlitesRows) {
  const JoinCase cases[] = {
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B IN (SELECT Y.A FROM SYSADM.JN_B Y)", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A IN (SELECT Y.A FROM SYSADM.JN_D Y)", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B IN (SELECT Y.A FROM SYSADM.JN_B Y WHERE Y.B = "
       "100)",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A IN (SELECT Y.B FROM SYSADM.JN_C Y)", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B NOT IN (SELECT Y.A FROM SYSADM.JN_B Y WHERE "
       "Y.B = 100)",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B NOT IN (SELECT Y.B FROM SYSADM.JN_C Y)", "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE NOT (X.B IN (SELECT Y.A FROM SYSADM.JN_B Y WHERE "
       "Y.B = 100))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE NOT EXISTS (SELECT Y.A FROM SYSADM.JN_B Y WHERE "
       "Y.B = 100 AND Y.A = X.B)",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A = 4 OR EXISTS (SELECT Y.A FROM SYSADM.JN_B Y "
       "WHERE Y.B = 100 AND Y.A = X.B)",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A = 4 OR NOT EXISTS (SELECT Y.A FROM SYSADM.JN_B "
       "Y WHERE Y.B = 100 AND Y.A = X.B)",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.A = 4 OR X.B IN (SELECT Y.A FROM SYSADM.JN_B Y "
       "WHERE Y.B = 100)",
       "n"},
      {"SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A WHERE NOT "
       "EXISTS (SELECT Z.A FROM SYSADM.JN_C Z WHERE Z.A = Y.B)",
       "nn"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
  // > ALL, which SQLite lacks: the rows whose B passes 10 and 40.
  std::string failure;
  EXPECT_EQ(Ours("SELECT X.A FROM SYSADM.JN_A X WHERE X.B > ALL (SELECT Y.A FROM SYSADM.JN_B Y "
                 "WHERE Y.B = 100)",
                 "n", &failure),
            std::vector<std::string>{"4"});
  EXPECT_EQ(failure, "");
}

// A subquery that refers only to levels two or more above it is computed
// once per row of the nearest of them, before the rows of the block that
// uses it (a truth value into a flag, one value into its place); one that
// also refers to a nearer level runs where it is used. Both give SQLite's
// rows.
TEST_F(StartedSqlJoinTest, SubqueriesOfOuterLevelsGiveSqlitesRows) {
  const JoinCase cases[] = {
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE Y.A = X.B "
       "AND EXISTS (SELECT * FROM SYSADM.JN_C Z WHERE Z.B = X.A))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE Y.A = X.B "
       "AND NOT EXISTS (SELECT * FROM SYSADM.JN_C Z WHERE Z.B = X.A))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE Y.A = X.B "
       "AND (Y.B = 999 OR EXISTS (SELECT * FROM SYSADM.JN_C Z WHERE Z.B = X.A)))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE Y.A = X.B "
       "AND (Y.B = 999 OR NOT EXISTS (SELECT * FROM SYSADM.JN_C Z WHERE Z.B = X.A)))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE Y.A = X.B "
       "AND Y.B = (SELECT Z.A FROM SYSADM.JN_C Z WHERE Z.B = X.A AND Z.A < 250))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE X.B IN (SELECT Y.A FROM SYSADM.JN_B Y WHERE Y.B IN "
       "(SELECT Z.A FROM SYSADM.JN_C Z WHERE Z.B = X.A))",
       "n"},
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE EXISTS "
       "(SELECT * FROM SYSADM.JN_C Z WHERE Z.A = Y.B AND EXISTS (SELECT * FROM SYSADM.JN_D W "
       "WHERE W.A = X.A)))",
       "n"},
      // Three levels up and one level up: per row of the nearer.
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE EXISTS "
       "(SELECT * FROM SYSADM.JN_C Z WHERE Z.A = Y.B AND EXISTS (SELECT * FROM SYSADM.JN_D W "
       "WHERE W.A = X.A AND W.B = Y.A - 10)))",
       "n"},
      // Two levels up through a block inside it.
      {"SELECT X.A FROM SYSADM.JN_A X WHERE EXISTS (SELECT * FROM SYSADM.JN_B Y WHERE EXISTS "
       "(SELECT * FROM SYSADM.JN_C Z WHERE Z.B = X.A AND EXISTS (SELECT * FROM SYSADM.JN_D W "
       "WHERE W.A = Y.A - 9)))",
       "n"},
  };
  for (const JoinCase& c : cases) ExpectSqliteRows(c.sql, c.shape);
}

// FULL JOIN is no keyword of the grammar's joins: refused with a syntax
// error, running nothing.
TEST_F(StartedSqlJoinTest, FullJoinIsRefusedAsASyntaxError) {
  SqlRunResult full =
      SqlRun(base_, admin_, "SELECT X.A FROM SYSADM.JN_A X FULL JOIN SYSADM.JN_B Y ON X.B = Y.A");
  EXPECT_NE(full.compile_status, 0);
  ASSERT_FALSE(full.codes.empty());
  EXPECT_LE(full.codes[0], -12101);
  EXPECT_GE(full.codes[0], -12104);
  EXPECT_TRUE(full.rows.empty());
  SqlRunResult after = SqlRun(base_, admin_, "SELECT A FROM SYSADM.JN_D WHERE A = 2");
  EXPECT_EQ(after.rows.size(), 1u);
}

}  // namespace

// Seeded generated joins of two to four of the tables (inner, LEFT and
// RIGHT joins, ON conditions over any table already joined, a WHERE of
// ranges, null tests and comparisons across the tables) give SQLite's
// multiset of rows, RIGHT JOINs over inner and over outer joins among
// them. A failure names its seed and SQL.
TEST_F(StartedSqlJoinTest, GeneratedJoinsGiveSqlitesRows) {
  const char* const ops[] = {"=", "<", ">=", "<>"};
  const int32_t constants[] = {0, 1, 3, 5, 10, 20, 30, 100, 200, 300};
  int32_t over_outer = 0, compared = 0, with_rows = 0, rights = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    JoinRng r{seed};
    const int32_t n = 2 + r.Below(3);
    std::string from, select;
    bool right_over_join = false, outer_before = false, right_over_inner = false;
    auto column = [&](int32_t t) {
      return "T" + std::to_string(t) + (r.Below(2) == 0 ? ".A" : ".B");
    };
    for (int32_t t = 0; t < n; ++t) {
      const std::string table =
          std::string("SYSADM.") + kTables[r.Below(4)] + " T" + std::to_string(t);
      select += (t ? ", " : "") + std::string("T") + std::to_string(t) + ".A, T" +
                std::to_string(t) + ".B";
      if (t == 0) {
        from = table;
        continue;
      }
      static const char* const kinds[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
      const int32_t kind = r.Below(3);
      if (kind == 2 && outer_before) right_over_join = true;
      if (kind == 2 && t >= 2 && !outer_before) right_over_inner = true;
      if (kind != 0) outer_before = true;
      std::string on = column(r.Below(t)) + " " + ops[r.Below(4)] + " " + column(t);
      if (r.Below(3) == 0)
        on += " AND " + column(r.Below(t + 1)) + " > " + std::to_string(constants[r.Below(10)]);
      if (r.Below(5) == 0) on += " OR " + column(t) + " IS NULL";
      from += kinds[kind] + table + " ON " + on;
    }
    std::string where;
    const int32_t tests = r.Below(3);
    for (int32_t k = 0; k < tests; ++k) {
      std::string test;
      switch (r.Below(4)) {
        case 0:
          test = "T" + std::to_string(r.Below(n)) + ".A BETWEEN " +
                 std::to_string(constants[r.Below(5)]) + " AND " +
                 std::to_string(constants[5 + r.Below(5)]);
          break;
        case 1:
          test = column(r.Below(n)) + (r.Below(2) ? " IS NULL" : " IS NOT NULL");
          break;
        case 2:
          test = column(r.Below(n)) + " " + ops[r.Below(4)] + " " + column(r.Below(n));
          break;
        default:
          test = column(r.Below(n)) + " < " + std::to_string(constants[r.Below(10)]);
      }
      where += (k ? " AND " : " WHERE ") + test;
    }
    const std::string sql = "SELECT " + select + " FROM " + from + where;
    std::string failure;
    const std::vector<std::string> ours = Ours(sql, std::string(2 * n, 'n'), &failure);
    if (right_over_inner && !right_over_join) ++rights;
    if (right_over_join) ++over_outer;
    EXPECT_EQ(failure, "") << "seed " << seed << ": " << sql;
    EXPECT_EQ(ours, Theirs(sql)) << "seed " << seed << ": " << sql;
    ++compared;
    if (!ours.empty()) ++with_rows;
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(with_rows, 100);
  EXPECT_GT(over_outer, 10);  // RIGHT JOINs over outer joins
  EXPECT_GT(rights, 10);      // RIGHT JOINs over inner joins, built
}

// Long chains of LEFT JOINs, each inner table matched by the key of the
// one before: 63 (SQLite's limit of a join's tables is 64) give SQLite's
// rows, 100 each row of the first table with its match in all (about nine
// labels a join: 1024 labels a statement hold a hundred). A block
// whose ON condition holds a subquery with joins of its own keeps both
// blocks' joins apart.
TEST_F(StartedSqlJoinTest, LongChainsOfOuterJoinsAndJoinsInsideAnOnConditionRun) {
  auto chain = [](int32_t joins) {
    std::string sql = "SELECT T0.A";
    for (int32_t k = 1; k <= joins; ++k) sql += ", T" + std::to_string(k) + ".B";
    sql += " FROM SYSADM.JN_D T0";
    for (int32_t k = 1; k <= joins; ++k) {
      sql += " LEFT JOIN SYSADM." + std::string(k % 2 ? "JN_A" : "JN_D") + " T" +
             std::to_string(k) + " ON T" + std::to_string(k) + ".A = T" + std::to_string(k - 1) +
             ".A";
    }
    return sql;
  };
  ExpectSqliteRows(chain(63), std::string(64, 'n'));
  SqlRunResult long_chain = SqlRun(base_, admin_, chain(100));
  ASSERT_EQ(long_chain.compile_status, 0) << (long_chain.codes.empty() ? 0 : long_chain.codes[0]);
  ASSERT_EQ(long_chain.rows.size(), 3u);
  // JN_A's B of keys 1 to 3 is 10, 20, 20; JN_D's 0, 0, 1.
  const char* const a_b[] = {"10", "20", "20"};
  const char* const d_b[] = {"0", "0", "1"};
  std::vector<std::string> firsts;
  for (const auto& row : long_chain.rows) {
    ASSERT_EQ(row.size(), 101u);
    const int32_t key = std::stoi(SqlRunNumber(row[0]));
    firsts.push_back(SqlRunNumber(row[0]));
    for (int32_t k = 1; k <= 100; ++k)
      EXPECT_EQ(SqlRunNumber(row[k]), k % 2 ? a_b[key - 1] : d_b[key - 1]) << key << " " << k;
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, (std::vector<std::string>{"1", "2", "3"}));
  ExpectSqliteRows(
      "SELECT X.A, Y.A FROM SYSADM.JN_A X LEFT JOIN SYSADM.JN_B Y ON X.B = Y.A AND EXISTS "
      "(SELECT * FROM SYSADM.JN_C Z LEFT JOIN SYSADM.JN_D W ON W.A = Z.B WHERE Z.A = Y.B AND "
      "W.B IS NOT NULL) LEFT JOIN SYSADM.JN_C V ON V.A = Y.B",
      "nn");
}

// Seeded generated subqueries nested three deep (EXISTS, NOT EXISTS, IN
// and NOT IN), the innermost referring to its parent, to the outermost
// level or to both, so that some are computed once per outer row and some
// at each use: SQLite's rows. A failure names its seed and SQL.
TEST_F(StartedSqlJoinTest, GeneratedNestedSubqueriesGiveSqlitesRows) {
  const char* const ops[] = {"=", "<", ">=", "<>"};
  int32_t with_rows = 0;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    JoinRng r{seed};
    auto table = [&](int32_t t) {
      return std::string("SYSADM.") + kTables[r.Below(4)] + " T" + std::to_string(t);
    };
    auto column = [&](int32_t t) {
      return "T" + std::to_string(t) + (r.Below(2) == 0 ? ".A" : ".B");
    };
    auto predicate = [&](int32_t t, const std::string& query, const std::string& item) {
      switch (r.Below(4)) {
        case 0:
          return "EXISTS (" + query + ")";
        case 1:
          return "NOT EXISTS (" + query + ")";
        case 2:
          return column(t) + " IN (" + item + query.substr(query.find(" FROM ")) + ")";
        default:
          return column(t) + " NOT IN (" + item + query.substr(query.find(" FROM ")) + ")";
      }
    };
    // The innermost: its parent (T1), the outermost (T0) or both.
    const int32_t refers = r.Below(3);
    std::string inner_where = column(2) + " " + ops[r.Below(4)] + " " + column(refers == 1 ? 0 : 1);
    if (refers == 2) inner_where += " AND " + column(2) + " " + ops[r.Below(4)] + " " + column(0);
    const std::string inner = "SELECT T2.A FROM " + table(2) + " WHERE " + inner_where;
    std::string middle_where = predicate(1, inner, "SELECT T2.A");
    if (r.Below(2) == 0)
      middle_where = column(1) + " " + ops[r.Below(4)] + " " + column(0) + " AND " + middle_where;
    const std::string middle = "SELECT T1.A FROM " + table(1) + " WHERE " + middle_where;
    const std::string sql =
        "SELECT T0.A, T0.B FROM " + table(0) + " WHERE " + predicate(0, middle, "SELECT T1.A");
    std::string failure;
    const std::vector<std::string> ours = Ours(sql, "nn", &failure);
    EXPECT_EQ(failure, "") << "seed " << seed << ": " << sql;
    EXPECT_EQ(ours, Theirs(sql)) << "seed " << seed << ": " << sql;
    if (!ours.empty()) ++with_rows;
  }
  EXPECT_GT(with_rows, 40);
}
