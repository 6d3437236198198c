// Queries over temporary tables end to end (sorts, DISTINCT, set functions,
// groupings, unions, and the changes that read their own target through a
// copy), each compared with SQLite's rows of the same statement over the
// same rows (server/testing/sql_compare.h): a table of the test databank,
// changed in a transaction the test rolls back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "du/transactions.h"
#include "kernel/word_storage.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_compare.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"

namespace {

// The rows of SYSADM.<table> (A key, B, C CHAR(10)): equal B values,
// negative ones, NULLs in B and C.
const char* const kGroupingRows[] = {
    "(1, 10, 'ab')", "(2, -5, 'cd')",    "(3, 10, NULL)", "(4, 7, 'ab')",   "(5, NULL, 'x')",
    "(6, 0, 'cd')",  "(7, 10, 'ab')",    "(8, -5, 'zz')", "(9, 3, NULL)",   "(10, 7, 'x')",
    "(11, 42, 'm')", "(12, NULL, NULL)", "(13, 3, 'ab')", "(14, -20, 'x')",
};

using Rows = std::vector<std::vector<std::string>>;

struct Case {
  Case(std::string s, std::string l = "", std::vector<int> k = {})
      : sql(std::move(s)), sqlite(std::move(l)), keys(std::move(k)) {}
  std::string sql;        // run by both sides with "T" the test's table
  std::string sqlite;     // SQLite's own text where it differs ("" none)
  std::vector<int> keys;  // the columns the ORDER BY orders by
};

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
    for (int c : keys) k.push_back(c < static_cast<int>(row.size()) ? row[c] : "?");
    out.push_back(k);
  }
  return out;
}

std::string Named(std::string sql, const std::string& table) {
  for (size_t at = sql.find("SYSADM.T"); at != std::string::npos;
       at = sql.find("SYSADM.T", at + 1)) {
    const size_t end = at + 8;
    if (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
      continue;
    sql.replace(at, 8, "SYSADM." + table);
  }
  return sql;
}

class StartedSqlGroupingTest : public StartedAdminTransactionTest {
 protected:
  // The test's own table of kRows on both sides, in a transaction.
  // `others` are more tables, empty, made before the transaction begins.
  void Load(const std::string& table,
            const std::vector<std::pair<std::string, std::vector<UserColumn>>>& others = {}) {
    table_ = table;
    compare_ = std::make_unique<SqlCompare>(TheStartedDatabase(), admin_);
    ASSERT_EQ(compare_->Table(table, {{"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "CHAR(10)"}}), "");
    for (const auto& [name, columns] : others) ASSERT_EQ(compare_->Table(name, columns), "");
    BeginTransaction();
    for (const char* row : kGroupingRows)
      ASSERT_EQ(Compare(std::string("INSERT INTO SYSADM.T (A, B, C) VALUES ") + row), "");
  }
  std::string Compare(const std::string& sql) { return compare_->Compare(Named(sql, table_)); }
  // Each case: both sides ran it; the same rows (as multisets), their
  // ORDER BY keys in the same order.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string sql = Named(c.sql, table_);
      const SqlOutcome ours = compare_->Harbound(sql);
      const SqlOutcome want = compare_->Sqlite(
          SqlCompare::SqliteText(Named(c.sqlite.empty() ? c.sql : c.sqlite, table_)));
      ASSERT_EQ(ours.state_class, "") << sql << ": " << ours.error;
      ASSERT_EQ(want.state_class, "") << sql << ": " << want.error;
      EXPECT_EQ(Keys(ours.rows, c.keys), Keys(want.rows, c.keys))
          << sql << "\n ours " << Show(ours.rows) << "\n want " << Show(want.rows);
      Rows a = ours.rows, b = want.rows;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << sql << "\n ours " << Show(ours.rows) << "\n want " << Show(want.rows);
    }
  }
  std::unique_ptr<SqlCompare> compare_;
  std::string table_;
};

// ORDER BY with ascending and descending keys over several columns: the
// rows in SQLite's order of their keys (a NULL sorts as the largest
// value), every row once.
TEST_F(StartedSqlGroupingTest, OrderByGivesSqlitesOrder) {
  Load("GRP_O1");
  Run({
      {"SELECT A, B FROM SYSADM.T ORDER BY B DESC", "", {1}},
      {"SELECT B, A FROM SYSADM.T ORDER BY 1", "", {0}},
      {"SELECT A, B, C FROM SYSADM.T ORDER BY C, B DESC", "", {2, 1}},
      {"SELECT C, B, A FROM SYSADM.T WHERE A > 2 ORDER BY C DESC, B, A DESC", "", {0, 1, 2}},
      {"SELECT A FROM SYSADM.T WHERE B = 10 ORDER BY A DESC", "", {0}},
      {"SELECT B + 1, A FROM SYSADM.T WHERE B < 100 ORDER BY 1 DESC, 2", "", {0, 1}},
      {"SELECT A FROM SYSADM.T WHERE A > 100 ORDER BY A DESC", "", {0}},
  });
}

// Set functions over all the rows a block reads (no GROUP BY): one row,
// also of no rows (COUNT 0, the others NULL), none when the HAVING fails.
// The average of integers is an integer, cut toward zero.
TEST_F(StartedSqlGroupingTest, SetFunctionsWithoutGroupingGiveSqlitesRow) {
  Load("GRP_S1");
  Run({
      {"SELECT COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM SYSADM.T"},
      {"SELECT COUNT(*), SUM(B), MAX(A) FROM SYSADM.T WHERE B > 5"},
      {"SELECT COUNT(*), SUM(B), MIN(B) FROM SYSADM.T WHERE A > 100"},
      {"SELECT SUM(B) + COUNT(*) * 2, MIN(A) FROM SYSADM.T WHERE C IS NOT NULL"},
      {"SELECT MIN(A), MAX(A) FROM SYSADM.T"},
      {"SELECT AVG(B), AVG(A) FROM SYSADM.T WHERE B < 5",
       "SELECT CAST(AVG(B) AS INTEGER), CAST(AVG(A) AS INTEGER) FROM SYSADM.T WHERE B < 5"},
      {"SELECT COUNT(*) FROM SYSADM.T HAVING COUNT(*) > 3"},
      {"SELECT COUNT(*) FROM SYSADM.T HAVING SUM(B) < 0"},
      {"SELECT COUNT(DISTINCT A), SUM(B) FROM SYSADM.T WHERE B > 0"},
      {"SELECT MAX(B), COUNT(*) FROM SYSADM.T WHERE B < 10 ORDER BY 1"},
  });
}

// SELECT DISTINCT keeps one row of equal ones (NULLs equal), in its ORDER
// BY's order when it has one.
TEST_F(StartedSqlGroupingTest, DistinctKeepsOneOfEqualRowsAsSqliteDoes) {
  Load("GRP_D1");
  Run({
      {"SELECT DISTINCT B FROM SYSADM.T"},
      {"SELECT DISTINCT C FROM SYSADM.T"},
      {"SELECT DISTINCT B, C FROM SYSADM.T WHERE A < 12"},
      {"SELECT DISTINCT C, B FROM SYSADM.T ORDER BY B DESC", "", {1}},
      {"SELECT DISTINCT B + 1 FROM SYSADM.T WHERE B > 0 ORDER BY 1", "", {0}},
      {"SELECT DISTINCT A FROM SYSADM.T ORDER BY A DESC", "", {0}},
  });
}

// UNION keeps one of equal rows of all its blocks, UNION ALL every row (in
// its ORDER BY's order), a UNION under a UNION ALL its own ones.
TEST_F(StartedSqlGroupingTest, UnionsGiveSqlitesRows) {
  Load("GRP_U1");
  Run({
      {"SELECT B FROM SYSADM.T WHERE A < 5 UNION SELECT B FROM SYSADM.T WHERE A > 8"},
      {"SELECT B, C FROM SYSADM.T UNION SELECT A, C FROM SYSADM.T WHERE A < 4 UNION "
       "SELECT B, 'zz' FROM SYSADM.T"},
      {"SELECT B FROM SYSADM.T UNION ALL SELECT A FROM SYSADM.T WHERE A < 4 UNION ALL "
       "SELECT B FROM SYSADM.T WHERE B > 5 ORDER BY 1 DESC",
       "",
       {0}},
      {"SELECT C, B FROM SYSADM.T UNION SELECT C, A FROM SYSADM.T ORDER BY 1, 2 DESC", "", {0, 1}},
      {"SELECT B FROM SYSADM.T WHERE A < 3 UNION ALL (SELECT B FROM SYSADM.T UNION "
       "SELECT A FROM SYSADM.T) ORDER BY 1",
       "SELECT B FROM SYSADM.T WHERE A < 3 UNION ALL SELECT * FROM (SELECT B FROM SYSADM.T "
       "UNION SELECT A FROM SYSADM.T) ORDER BY 1",
       {0}},
      // UNION ALL without an order: each block's rows as they come, through
      // the first block's output places (types and lengths of the result
      // columns).
      {"SELECT B FROM SYSADM.T WHERE A < 5 UNION ALL SELECT A FROM SYSADM.T WHERE A > 8"},
      {"SELECT B, C FROM SYSADM.T UNION ALL SELECT A, 'zz' FROM SYSADM.T WHERE B > 5 UNION ALL "
       "SELECT B + 100, C FROM SYSADM.T WHERE C IS NULL"},
      {"SELECT A, C FROM SYSADM.T WHERE A = 3 UNION ALL SELECT X.A, Y.C FROM SYSADM.T X, "
       "SYSADM.T Y WHERE X.A = Y.A + 1 AND Y.B = 10"},
      {"SELECT B FROM SYSADM.T WHERE A > 100 UNION ALL SELECT A FROM SYSADM.T WHERE A < 3"},
      {"SELECT B FROM SYSADM.T WHERE A < 3 UNION ALL (SELECT B FROM SYSADM.T UNION SELECT A FROM "
       "SYSADM.T WHERE A > 12)",
       "SELECT B FROM SYSADM.T WHERE A < 3 UNION ALL SELECT * FROM (SELECT B FROM SYSADM.T UNION "
       "SELECT A FROM SYSADM.T WHERE A > 12)"},
  });
}

// A DISTINCT operand of a UNION: the union keeps one of equal rows of all
// its operands, the operand's own duplicates among them (B and C hold
// duplicates), also where a UNION ALL lies between.
TEST_F(StartedSqlGroupingTest, DistinctOperandsOfUnionsGiveSqlitesRows) {
  Load("GRP_U2");
  Run({
      {"SELECT DISTINCT B FROM SYSADM.T UNION SELECT A FROM SYSADM.T"},
      {"SELECT A FROM SYSADM.T UNION SELECT DISTINCT B FROM SYSADM.T"},
      {"SELECT DISTINCT B FROM SYSADM.T UNION SELECT A FROM SYSADM.T ORDER BY 1 DESC", "", {0}},
      {"SELECT DISTINCT C, B FROM SYSADM.T WHERE A > 3 UNION SELECT C, A FROM SYSADM.T "
       "ORDER BY 1, 2",
       "",
       {0, 1}},
      {"SELECT DISTINCT B FROM SYSADM.T UNION SELECT DISTINCT A FROM SYSADM.T UNION "
       "SELECT B FROM SYSADM.T ORDER BY 1",
       "",
       {0}},
      {"SELECT DISTINCT C FROM SYSADM.T UNION ALL SELECT C FROM SYSADM.T WHERE A < 4 UNION "
       "SELECT DISTINCT C FROM SYSADM.T WHERE A > 10"},
  });
}

// A DISTINCT operand of a UNION ALL with no UNION above it keeps one of
// its own equal rows, and the other operands' rows stay as they are, also
// those equal to its own (B and C hold duplicates): sent as they come
// without an order, through the ordered table with one, beside a UNION
// of its own, and as the source of an INSERT.
TEST_F(StartedSqlGroupingTest, DistinctOperandsOfUnionAllGiveSqlitesRows) {
  Load("GRP_U3", {{"GRP_U3I", {{"K", "INTEGER"}, {"B", "INTEGER"}}}});
  Run({
      {"SELECT DISTINCT B FROM SYSADM.T UNION ALL SELECT B FROM SYSADM.T"},
      {"SELECT A FROM SYSADM.T UNION ALL SELECT DISTINCT B FROM SYSADM.T"},
      {"SELECT DISTINCT B FROM SYSADM.T UNION ALL SELECT DISTINCT B FROM SYSADM.T"},
      {"SELECT DISTINCT B FROM SYSADM.T UNION ALL SELECT A FROM SYSADM.T WHERE A < 4 ORDER BY 1 "
       "DESC",
       "",
       {0}},
      {"SELECT A FROM SYSADM.T WHERE A > 10 UNION ALL SELECT DISTINCT B FROM SYSADM.T ORDER BY 1",
       "",
       {0}},
      {"SELECT DISTINCT C, B FROM SYSADM.T WHERE A > 3 UNION ALL SELECT C, A FROM SYSADM.T "
       "ORDER BY 1, 2",
       "",
       {0, 1}},
      {"SELECT DISTINCT C FROM SYSADM.T UNION ALL SELECT C FROM SYSADM.T WHERE A < 4 UNION ALL "
       "SELECT DISTINCT C FROM SYSADM.T WHERE A > 5"},
      {"SELECT DISTINCT C FROM SYSADM.T UNION ALL SELECT C FROM SYSADM.T WHERE A < 4 UNION ALL "
       "SELECT DISTINCT C FROM SYSADM.T WHERE A > 5 ORDER BY 1 DESC",
       "",
       {0}},
      {"SELECT DISTINCT B FROM SYSADM.T WHERE A > 100 UNION ALL SELECT A FROM SYSADM.T WHERE A < "
       "3"},
      {"SELECT DISTINCT X.B FROM SYSADM.T X, SYSADM.T Y WHERE X.C = Y.C UNION ALL SELECT A FROM "
       "SYSADM.T WHERE A = 1"},
      {"SELECT DISTINCT B + 1, 'k' FROM SYSADM.T UNION ALL SELECT A, C FROM SYSADM.T WHERE A < 4"},
      {"SELECT DISTINCT B FROM SYSADM.T UNION ALL (SELECT B FROM SYSADM.T UNION SELECT A FROM "
       "SYSADM.T WHERE A > 12)",
       "SELECT DISTINCT B FROM SYSADM.T UNION ALL SELECT * FROM (SELECT B FROM SYSADM.T UNION "
       "SELECT A FROM SYSADM.T WHERE A > 12)"},
      {"SELECT DISTINCT COUNT(*) FROM SYSADM.T GROUP BY C UNION ALL SELECT A FROM SYSADM.T WHERE "
       "A < 3"},
      {"SELECT DISTINCT C, COUNT(*) FROM SYSADM.T GROUP BY C HAVING COUNT(*) > 1 UNION ALL "
       "SELECT C, A FROM SYSADM.T WHERE A < 3 ORDER BY 1, 2",
       "",
       {0, 1}},
      {"SELECT DISTINCT COUNT(*), MAX(B) FROM SYSADM.T UNION ALL SELECT A, B FROM SYSADM.T WHERE "
       "A < 3"},
  });
  // The rows an INSERT takes from such a union (K its table's key: a
  // second row of a B value would be refused).
  EXPECT_EQ(Compare("INSERT INTO SYSADM.GRP_U3I (K, B) SELECT DISTINCT B, 1 FROM SYSADM.T WHERE "
                    "B IS NOT NULL UNION ALL SELECT A + 100, B FROM SYSADM.T WHERE A < 5"),
            "");
  EXPECT_EQ(Compare("SELECT K, B FROM SYSADM.GRP_U3I"), "");
  EXPECT_EQ(Compare("SELECT COUNT(*) FROM SYSADM.GRP_U3I"), "");
  // Run again, each run starts from an empty table of the operand's rows:
  // the eight B values (NULL one of them) and the two rows of A.
  for (const char* order : {"", " ORDER BY 1"}) {
    const std::string sql =
        "SELECT DISTINCT B FROM SYSADM.GRP_U3 UNION ALL SELECT A FROM SYSADM.GRP_U3 WHERE A < 3" +
        std::string(order);
    SqlRunResult first;
    const int32_t stm = SqlPrepare(base_, admin_, sql, &first);
    ASSERT_NE(stm, 0) << sql << ": " << first.status;
    SqlRunStatement(base_, admin_, stm, &first);
    SqlRunResult second;
    SqlRunStatement(base_, admin_, stm, &second);
    SqlClose(base_, admin_, stm);
    EXPECT_EQ(first.rows.size(), 10u) << sql;
    EXPECT_EQ(first.rows, second.rows) << sql;
  }
}

// GROUP BY with set functions, HAVING, DISTINCT and ORDER BY over the
// groups: SQLite's groups (NULL one group of its own).
TEST_F(StartedSqlGroupingTest, GroupByGivesSqlitesGroups) {
  Load("GRP_G1");
  Run({
      {"SELECT B, COUNT(*) FROM SYSADM.T GROUP BY B"},
      {"SELECT C, COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(A) FROM SYSADM.T GROUP BY C"},
      {"SELECT C, B, COUNT(*) FROM SYSADM.T WHERE A > 1 GROUP BY C, B"},
      {"SELECT B, SUM(A) FROM SYSADM.T GROUP BY B HAVING COUNT(*) > 1"},
      // The last group (NULL) fails the HAVING, the others are kept.
      {"SELECT C, COUNT(*) FROM SYSADM.T GROUP BY C HAVING COUNT(*) < 3"},
      {"SELECT B + 1, SUM(A) * 2 FROM SYSADM.T GROUP BY B HAVING B > 0 AND SUM(A) > 5"},
      {"SELECT C, COUNT(*) FROM SYSADM.T GROUP BY C ORDER BY 2 DESC, 1", "", {1, 0}},
      {"SELECT DISTINCT COUNT(*) FROM SYSADM.T GROUP BY B"},
      {"SELECT B, COUNT(*) FROM SYSADM.T WHERE A > 100 GROUP BY B"},
      {"SELECT A, MAX(B) FROM SYSADM.T GROUP BY A ORDER BY A DESC", "", {0}},
      {"SELECT C, AVG(B), AVG(A) FROM SYSADM.T GROUP BY C",
       "SELECT C, CAST(AVG(B) AS INTEGER), CAST(AVG(A) AS INTEGER) FROM SYSADM.T GROUP BY C"},
  });
}

// DISTINCT set functions over values that do not come in their order
// (B is no key; an inner table of a join starts again at each outer row):
// each value counted once a group, NULLs not at all.
TEST_F(StartedSqlGroupingTest, DistinctSetFunctionsOutOfOrderCountEachValueOnce) {
  Load("GRP_C1");
  Run({
      {"SELECT COUNT(DISTINCT B) FROM SYSADM.T"},
      {"SELECT COUNT(DISTINCT C), SUM(B), COUNT(*) FROM SYSADM.T"},
      {"SELECT SUM(DISTINCT B), MAX(C) FROM SYSADM.T WHERE A > 2"},
      {"SELECT C, COUNT(DISTINCT B), SUM(B) FROM SYSADM.T GROUP BY C"},
      {"SELECT B, COUNT(DISTINCT C) FROM SYSADM.T GROUP BY B HAVING COUNT(*) > 1"},
      {"SELECT COUNT(DISTINCT Y.B) FROM SYSADM.T X, SYSADM.T Y WHERE X.A = Y.A + 1"},
      {"SELECT X.C, COUNT(DISTINCT Y.C) FROM SYSADM.T X, SYSADM.T Y WHERE X.B = Y.B GROUP BY X.C"},
      {"SELECT AVG(DISTINCT B) FROM SYSADM.T WHERE B IS NOT NULL",
       "SELECT CAST(AVG(DISTINCT B) AS INTEGER) FROM SYSADM.T WHERE B IS NOT NULL"},
      {"SELECT COUNT(DISTINCT B) FROM SYSADM.T WHERE A > 100"},
      {"SELECT X.A, (SELECT COUNT(DISTINCT Y.B) FROM SYSADM.T Y WHERE Y.A <= X.A) FROM SYSADM.T X"},
  });
}

// A one-value subquery of set functions: its one value, NULL over no rows
// (COUNT 0) or a refused HAVING; correlated, once for each outer row.
TEST_F(StartedSqlGroupingTest, SetFunctionSubqueriesGiveOneValueEach) {
  Load("GRP_Q1");
  Run({
      {"SELECT A FROM SYSADM.T WHERE B = (SELECT MAX(B) FROM SYSADM.T)"},
      {"SELECT A FROM SYSADM.T WHERE B > (SELECT AVG(B) FROM SYSADM.T WHERE C = 'ab')",
       "SELECT A FROM SYSADM.T WHERE B > (SELECT CAST(AVG(B) AS INTEGER) FROM SYSADM.T WHERE C = "
       "'ab')"},
      {"SELECT X.A, (SELECT COUNT(*) FROM SYSADM.T Y WHERE Y.B = X.B) FROM SYSADM.T X"},
      {"SELECT X.A, (SELECT SUM(Y.A) FROM SYSADM.T Y WHERE Y.A < X.A AND Y.B > 100) FROM "
       "SYSADM.T X WHERE X.A < 4"},
      {"SELECT A, (SELECT SUM(B) FROM SYSADM.T WHERE A < 3 HAVING COUNT(*) > 5) FROM SYSADM.T "
       "WHERE A < 2"},
  });
}

// A one-value, EXISTS or IN subquery over a grouping is materialised where
// it runs. DISTINCT and set operations in subqueries are refused, not
// answered wrongly.
TEST_F(StartedSqlGroupingTest, SubqueriesOverTemporaryTables) {
  Load("GRP_Q2");
  Run({
      {"SELECT X.A FROM SYSADM.T X WHERE EXISTS (SELECT Y.C FROM SYSADM.T Y WHERE Y.B = X.B "
       "GROUP BY Y.C HAVING COUNT(*) > 1)"},
      {"SELECT X.A FROM SYSADM.T X WHERE NOT EXISTS (SELECT Y.C FROM SYSADM.T Y WHERE Y.B = X.B "
       "GROUP BY Y.C HAVING COUNT(*) > 1)"},
      {"SELECT X.A FROM SYSADM.T X WHERE EXISTS (SELECT Y.B FROM SYSADM.T Y GROUP BY Y.B "
       "HAVING Y.B = X.B AND COUNT(*) > 2)"},
      {"SELECT A, (SELECT COUNT(*) FROM SYSADM.T WHERE B = 10 GROUP BY B) FROM SYSADM.T WHERE A < "
       "3"},
      {"SELECT A, (SELECT MAX(C) FROM SYSADM.T WHERE B < 5 GROUP BY B HAVING B = -5) FROM "
       "SYSADM.T WHERE A > 11"},
      // IN over a grouping: the comparison with a grouping column goes to
      // the grouped block's conditions, one with a set function stays in
      // its HAVING, tested over each grouped row read.
      {"SELECT A FROM SYSADM.T WHERE B IN (SELECT B FROM SYSADM.T GROUP BY B HAVING COUNT(*) > "
       "1)"},
      {"SELECT A FROM SYSADM.T WHERE B NOT IN (SELECT B FROM SYSADM.T WHERE B IS NOT NULL GROUP "
       "BY B HAVING COUNT(*) > 1)"},
      {"SELECT A FROM SYSADM.T WHERE A IN (SELECT MAX(A) FROM SYSADM.T GROUP BY C)"},
      {"SELECT A FROM SYSADM.T WHERE A IN (SELECT COUNT(*) + 1 FROM SYSADM.T GROUP BY B)"},
      {"SELECT X.A FROM SYSADM.T X WHERE X.B IN (SELECT Y.B FROM SYSADM.T Y WHERE Y.A <> X.A "
       "GROUP BY Y.B)"},
      {"SELECT X.A FROM SYSADM.T X WHERE X.A IN (SELECT SUM(Y.A) FROM SYSADM.T Y WHERE Y.C = X.C "
       "GROUP BY Y.B HAVING COUNT(*) = 1)"},
      // Set functions without GROUP BY under IN and EXISTS: one row, or
      // none when the HAVING (the IN's comparison among it) refuses it.
      {"SELECT A FROM SYSADM.T WHERE B IN (SELECT MAX(B) FROM SYSADM.T)"},
      {"SELECT X.A FROM SYSADM.T X WHERE X.A NOT IN (SELECT MIN(Y.A) FROM SYSADM.T Y WHERE Y.C = "
       "X.C)"},
      {"SELECT X.A FROM SYSADM.T X WHERE EXISTS (SELECT COUNT(*) FROM SYSADM.T Y WHERE Y.B = X.B "
       "HAVING COUNT(*) > 1)"},
      {"SELECT X.A FROM SYSADM.T X WHERE NOT EXISTS (SELECT SUM(Y.A) FROM SYSADM.T Y WHERE Y.B > "
       "X.B HAVING SUM(Y.A) > 20)"},
      {"SELECT A FROM SYSADM.T WHERE EXISTS (SELECT MAX(B) FROM SYSADM.T WHERE A > 100)"},
      // DISTINCT and set operations under IN and EXISTS: a row found is
      // one found, in either operand.
      {"SELECT A FROM SYSADM.T WHERE B IN (SELECT DISTINCT B FROM SYSADM.T WHERE A > 5)"},
      {"SELECT X.A FROM SYSADM.T X WHERE NOT EXISTS (SELECT DISTINCT Y.C FROM SYSADM.T Y WHERE "
       "Y.B = X.B AND Y.A <> X.A)"},
      {"SELECT A FROM SYSADM.T WHERE B IN (SELECT B FROM SYSADM.T WHERE A < 3 UNION SELECT A "
       "FROM SYSADM.T)"},
      {"SELECT A FROM SYSADM.T WHERE B NOT IN (SELECT B FROM SYSADM.T WHERE A < 3 AND B IS NOT "
       "NULL UNION ALL SELECT A FROM SYSADM.T WHERE A > 8)"},
      {"SELECT X.A FROM SYSADM.T X WHERE EXISTS (SELECT Y.A FROM SYSADM.T Y WHERE Y.B = X.B + 10 "
       "UNION SELECT Y.A FROM SYSADM.T Y WHERE Y.C = X.C AND Y.A > X.A UNION SELECT 1 FROM "
       "SYSADM.T Y WHERE X.A = 14)"},
      {"SELECT X.A FROM SYSADM.T X WHERE X.B IN (SELECT Y.B FROM SYSADM.T Y WHERE Y.A = X.A + 1 "
       "UNION SELECT MAX(Y.B) FROM SYSADM.T Y WHERE Y.C = X.C)"},
      // A DISTINCT one-value subquery: equal rows are one value.
      {"SELECT A, (SELECT DISTINCT B FROM SYSADM.T WHERE B = 10) FROM SYSADM.T WHERE A < 4"},
      {"SELECT X.A, (SELECT DISTINCT Y.C FROM SYSADM.T Y WHERE Y.B = X.B AND Y.C = 'ab') FROM "
       "SYSADM.T X"},
      {"SELECT A FROM SYSADM.T WHERE B = (SELECT DISTINCT B FROM SYSADM.T WHERE C = 'zz' OR B = "
       "-5)"},
      // A set operation giving one value: under UNION equal rows of its
      // operands are one, NULL over no rows.
      {"SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION SELECT B FROM SYSADM.T WHERE A = 3) "
       "FROM SYSADM.T WHERE A < 4"},
      {"SELECT X.A, (SELECT Y.B FROM SYSADM.T Y WHERE Y.A = X.A UNION ALL SELECT Y.B FROM "
       "SYSADM.T Y WHERE Y.A = X.A + 100) FROM SYSADM.T X"},
      {"SELECT A FROM SYSADM.T WHERE B = (SELECT B FROM SYSADM.T WHERE A = 4 UNION SELECT B FROM "
       "SYSADM.T WHERE A = 10 UNION SELECT B FROM SYSADM.T WHERE A > 100)"},
      {"SELECT A, (SELECT B FROM SYSADM.T WHERE A > 100 UNION SELECT B FROM SYSADM.T WHERE A < 0) "
       "FROM SYSADM.T WHERE A = 2"},
      // Mixing UNION and UNION ALL: equal rows of operands under one UNION
      // are one row, whatever UNION ALL lies below it.
      {"SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION SELECT B FROM SYSADM.T WHERE A = 3 "
       "UNION ALL SELECT B FROM SYSADM.T WHERE A > 100) FROM SYSADM.T WHERE A < 3"},
      {"SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION ALL SELECT B FROM SYSADM.T WHERE A = "
       "3 UNION SELECT B FROM SYSADM.T WHERE B = 10) FROM SYSADM.T WHERE A < 3"},
      {"SELECT X.A, (SELECT Y.B FROM SYSADM.T Y WHERE Y.A = X.A UNION SELECT Y.B FROM SYSADM.T Y "
       "WHERE Y.A = X.A UNION ALL SELECT Y.B FROM SYSADM.T Y WHERE Y.A = X.A + 100) FROM "
       "SYSADM.T X"},
      {"SELECT A, (SELECT B FROM SYSADM.T WHERE A > 100 UNION ALL (SELECT B FROM SYSADM.T WHERE "
       "A = 3 UNION SELECT B FROM SYSADM.T WHERE B = 10)) FROM SYSADM.T WHERE A = 5",
       "SELECT A, (SELECT B FROM SYSADM.T WHERE A > 100 UNION ALL SELECT * FROM (SELECT B FROM "
       "SYSADM.T WHERE A = 3 UNION SELECT B FROM SYSADM.T WHERE B = 10)) FROM SYSADM.T WHERE A = "
       "5"},
  });
  // Two values of a DISTINCT one-value subquery, or of a set operation
  // giving one value, are still two rows; equal values of a UNION ALL's
  // operands too, also where one of them is a UNION of its own or the
  // UNION lies below the UNION ALL.
  for (const char* sql : {
           "SELECT A, (SELECT DISTINCT B FROM SYSADM.T WHERE B > 5) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION SELECT B FROM SYSADM.T WHERE A = "
           "2) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION ALL SELECT B FROM SYSADM.T WHERE A "
           "= 3) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION SELECT B FROM SYSADM.T WHERE A = "
           "3 UNION ALL SELECT B FROM SYSADM.T WHERE A = 7) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION ALL (SELECT B FROM SYSADM.T WHERE "
           "A = 3 UNION SELECT B FROM SYSADM.T WHERE A = 7)) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE B = 10 UNION ALL (SELECT B FROM SYSADM.T "
           "WHERE A > 100 UNION SELECT B FROM SYSADM.T WHERE A < 0)) FROM SYSADM.T",
           "SELECT A, (SELECT B FROM SYSADM.T WHERE A = 1 UNION SELECT B FROM SYSADM.T WHERE A = "
           "4 UNION ALL SELECT B FROM SYSADM.T WHERE A > 100) FROM SYSADM.T",
       }) {
    const SqlOutcome ours = compare_->Harbound(Named(sql, table_));
    EXPECT_EQ(ours.error.substr(0, 6), "-10107") << sql << ": " << ours.error;
  }
}

// INSERT INTO t SELECT ... FROM t adds each row it read once: its source
// is read through a temporary table filled before the first insert. A
// second copy meets the keys of the first: refused by both.
TEST_F(StartedSqlGroupingTest, InsertFromItsOwnTargetAddsEachRowOnce) {
  Load("GRP_I1");
  EXPECT_EQ(Compare("INSERT INTO SYSADM.T (A, B, C) SELECT A + 1000, B, C FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("SELECT COUNT(*) FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("INSERT INTO SYSADM.T (A, B, C) SELECT A + 1000, B, C FROM SYSADM.T WHERE "
                    "A < 20"),
            "");
}

// A DELETE and an UPDATE whose subqueries hold a block correlated with the
// target from two levels down (computed before the rows of the block
// around it, once for each target row) and one that is not correlated:
// the table then equals SQLite's.
TEST_F(StartedSqlGroupingTest, ChangesThroughNestedSubqueriesGiveSqlitesRows) {
  Load("GRP_N1");
  EXPECT_EQ(Compare("UPDATE SYSADM.T SET B = B + 1 WHERE EXISTS (SELECT X.A FROM SYSADM.T X "
                    "WHERE X.A < 4 AND EXISTS (SELECT Y.A FROM SYSADM.T Y WHERE Y.C = "
                    "SYSADM.T.C AND Y.A <> SYSADM.T.A))"),
            "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("DELETE FROM SYSADM.T WHERE B IN (SELECT X.B FROM SYSADM.T X WHERE EXISTS "
                    "(SELECT Y.A FROM SYSADM.T Y WHERE Y.B = SYSADM.T.B + 1) UNION SELECT MAX(Z.B) "
                    "FROM SYSADM.T Z)"),
            "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("UPDATE SYSADM.T SET C = 'n' WHERE A IN (SELECT COUNT(*) FROM SYSADM.T X "
                    "GROUP BY X.C)"),
            "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
}

// An UPDATE of the table's own key changes each row it selects once, read
// through a copy of its rows: the table then equals SQLite's.
TEST_F(StartedSqlGroupingTest, AnUpdateOfTheOwnKeyMovesEachRowOnce) {
  Load("GRP_K1");
  EXPECT_EQ(Compare("UPDATE SYSADM.T SET A = A + 100, B = B + 1 WHERE B > 0"), "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
  EXPECT_EQ(Compare("UPDATE SYSADM.T SET A = A + 1000 WHERE C IS NOT NULL OR B IS NULL"), "");
  EXPECT_EQ(Compare("SELECT A, B, C FROM SYSADM.T"), "");
}

// The same statement run twice gives its rows twice: each run starts from
// an empty temporary table.
TEST_F(StartedSqlGroupingTest, ASortedStatementRunAgainStartsFromAnEmptyTable) {
  Load("GRP_R1");
  const std::string sql = "SELECT A, B FROM SYSADM.GRP_R1 WHERE B > 0 ORDER BY B DESC, A";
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

// A statement's work blocks (the group block of a grouping, the compiled
// pattern of a LIKE) are given back when the statement closes: a statement
// run and closed again and again leaves the storage in use as it was.
TEST_F(StartedSqlGroupingTest, RunsOfAStatementLeaveNoWorkBlocks) {
  Load("GRP_L1");
  const std::vector<std::string> statements = {
      "SELECT B, COUNT(*) FROM SYSADM.GRP_L1 GROUP BY B",
      "SELECT C, SUM(A) FROM SYSADM.GRP_L1 WHERE C LIKE 'a%' GROUP BY C",
      "SELECT A FROM SYSADM.GRP_L1 WHERE C LIKE '%b' OR C LIKE 'x!%' ESCAPE '!'",
      "SELECT A FROM SYSADM.GRP_L1 WHERE 'ab' LIKE C",
  };
  for (const std::string& sql : statements) {
    auto run = [&] {
      const SqlRunResult r = SqlRun(base_, admin_, sql);
      ASSERT_GE(r.status, 0) << sql;
      ASSERT_EQ(r.compile_status == 0 || r.compile_status == 5, true) << sql;
    };
    // The first runs fill the statement cache.
    for (int k = 0; k < 2; ++k) run();
    const int64_t used = DSPoolSize(base_, sqlpool::ITEM_BYTES_USED);
    const int64_t blocks =
        DSPoolSize(base_, sqlpool::ITEM_ALLOCS) - DSPoolSize(base_, sqlpool::ITEM_DEALLOCS);
    for (int k = 0; k < 20; ++k) run();
    EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_BYTES_USED), used) << sql;
    EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_ALLOCS) - DSPoolSize(base_, sqlpool::ITEM_DEALLOCS),
              blocks)
        << sql;
  }
}

// Set functions and groupings over an empty table (COUNT(*) one row of 0,
// a GROUP BY no row, a HAVING without GROUP BY its one group or none) and
// over groups of NULLs only; DISTINCT of NULLs; outer joins of empty
// tables and ON conditions over both sides with NULL keys; grouped
// subqueries correlated with the outer row; UNION and UNION ALL of
// characters of different lengths.
TEST_F(StartedSqlGroupingTest, EmptyTablesNullGroupsAndOuterJoinsGiveSqlitesRows) {
  Load("GRP_P1", {{"GRP_P1E", {{"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "CHAR(10)"}}}});
  Run({
      {"SELECT COUNT(*) FROM SYSADM.GRP_P1E"},
      {"SELECT COUNT(*), SUM(B), MIN(C), MAX(A), COUNT(DISTINCT B) FROM SYSADM.GRP_P1E"},
      {"SELECT B, COUNT(*) FROM SYSADM.GRP_P1E GROUP BY B"},
      {"SELECT COUNT(*) FROM SYSADM.GRP_P1E HAVING COUNT(*) = 0"},
      {"SELECT COUNT(*) FROM SYSADM.GRP_P1E HAVING COUNT(*) > 0"},
      {"SELECT SUM(B) FROM SYSADM.T HAVING MIN(A) = 1"},
      {"SELECT C, SUM(B), MIN(B), MAX(B), COUNT(B), COUNT(*) FROM SYSADM.T WHERE B IS NULL "
       "GROUP BY C"},
      {"SELECT SUM(B), COUNT(B), COUNT(DISTINCT B) FROM SYSADM.T WHERE B IS NULL"},
      {"SELECT DISTINCT B FROM SYSADM.T WHERE B IS NULL"},
      {"SELECT DISTINCT B, C FROM SYSADM.T WHERE B IS NULL OR C IS NULL"},
      {"SELECT X.A, Y.A FROM SYSADM.T X RIGHT JOIN SYSADM.GRP_P1E Y ON X.A = Y.A"},
      {"SELECT X.A, Y.A FROM SYSADM.GRP_P1E Y RIGHT JOIN SYSADM.T X ON X.A = Y.A"},
      {"SELECT X.A, Y.A FROM SYSADM.GRP_P1E X RIGHT JOIN SYSADM.GRP_P1E Y ON X.A = Y.A"},
      {"SELECT COUNT(*) FROM SYSADM.GRP_P1E X RIGHT JOIN SYSADM.T Y ON X.B = Y.B"},
      {"SELECT Y.B, COUNT(X.A) FROM SYSADM.GRP_P1E X RIGHT JOIN SYSADM.T Y ON X.B = Y.B GROUP BY "
       "Y.B"},
      {"SELECT X.A, Y.A FROM SYSADM.T X LEFT JOIN SYSADM.T Y ON X.B = Y.B AND Y.A > X.A"},
      {"SELECT X.A, Y.A FROM SYSADM.T X RIGHT JOIN SYSADM.T Y ON X.B = Y.B AND X.C = Y.C"},
      {"SELECT X.A, Y.A FROM SYSADM.T X JOIN SYSADM.T Y ON X.B = Y.B AND X.A + Y.A = 8"},
      {"SELECT X.A, (SELECT MAX(Y.B) FROM SYSADM.T Y WHERE Y.C = X.C GROUP BY Y.C) FROM SYSADM.T "
       "X"},
      {"SELECT X.A FROM SYSADM.T X WHERE X.B IN (SELECT Y.B FROM SYSADM.T Y WHERE Y.C = X.C "
       "GROUP BY Y.B HAVING SUM(Y.A) > X.A)"},
      {"SELECT C FROM SYSADM.T UNION SELECT 'ab' FROM SYSADM.GRP_P1E"},
      {"SELECT C FROM SYSADM.T UNION SELECT 'abcdefghijklm' FROM SYSADM.T WHERE A = 1"},
      {"SELECT 'ab' FROM SYSADM.T WHERE A = 1 UNION SELECT C FROM SYSADM.T"},
      // UNION ALL without an order: its output places are as long as the
      // result column, not the first operand's literal.
      {"SELECT 'a' FROM SYSADM.T WHERE A = 1 UNION ALL SELECT C FROM SYSADM.T"},
      {"SELECT 'a', B FROM SYSADM.T WHERE A < 3 UNION ALL SELECT C, A FROM SYSADM.T UNION ALL "
       "SELECT 'abcdefghij', 7 FROM SYSADM.T WHERE A = 4"},
  });
}

// Key ranges at the edges of the key's type: the smallest and largest
// INTEGER, bounds past them and between two integers; negative zero and
// the largest DECIMAL(5,2); CHAR keys compared with trailing blanks (equal
// to the value without them) and with values longer than the column.
TEST_F(StartedSqlGroupingTest, KeyRangesAtTheTypesEdgesGiveSqlitesRows) {
  Load("GRP_P2", {{"GRP_P2I", {{"A", "INTEGER"}, {"B", "INTEGER"}}},
                  {"GRP_P2D", {{"A", "DECIMAL(5,2)"}, {"B", "INTEGER"}}},
                  {"GRP_P2C", {{"A", "CHAR(5)"}, {"B", "INTEGER"}}}});
  for (const char* row : {"(-2147483648, 1)", "(2147483647, 2)", "(0, 3)", "(-1, 4)", "(1, 5)",
                          "(-2147483647, 6)", "(2147483646, 7)"})
    ASSERT_EQ(Compare(std::string("INSERT INTO SYSADM.GRP_P2I (A, B) VALUES ") + row), "");
  for (const char* row : {"(-1.5, 1)", "(0, 2)", "(1.5, 3)", "(-0.01, 4)", "(0.01, 5)",
                          "(999.99, 6)", "(-999.99, 7)"})
    ASSERT_EQ(Compare(std::string("INSERT INTO SYSADM.GRP_P2D (A, B) VALUES ") + row), "");
  for (const char* row :
       {"('ab', 1)", "('a', 2)", "('abc', 3)", "('', 4)", "('b', 5)", "('abcde', 6)"})
    ASSERT_EQ(Compare(std::string("INSERT INTO SYSADM.GRP_P2C (A, B) VALUES ") + row), "");
  Run({
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A >= -2147483648"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > -2147483648"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A <= 2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A < 2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A = 2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A = -2147483648"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > 2147483646"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A < -2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A BETWEEN -2147483648 AND 2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A BETWEEN 2147483647 AND -2147483648"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > 2147483647"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A < -2147483648"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > 2147483647.5"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A >= 2147483646.5"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A < -2147483647.5"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > 0.5 AND A < 1.5"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > -0.5 AND A <= 0"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A < 9999999999"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A > -9999999999"},
      {"SELECT A FROM SYSADM.GRP_P2I WHERE A IN (-2147483648, 2147483647)"},
      {"SELECT A FROM SYSADM.GRP_P2I ORDER BY A DESC", "", {0}},
      {"SELECT MIN(A), MAX(A), COUNT(*) FROM SYSADM.GRP_P2I"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A = -0.0"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A = -0"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A >= -0.00"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A <= -0.00"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A < -0.0"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A > -0.0"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A BETWEEN -0.0 AND 0.0"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A > -0.005 AND A < 0.005"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A >= -999.99"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A <= 999.99"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A > 999.985"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A < 1000000"},
      {"SELECT A FROM SYSADM.GRP_P2D WHERE A > -1000000"},
      {"SELECT A FROM SYSADM.GRP_P2D ORDER BY A", "", {0}},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = 'ab   '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A = 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A > 'ab  '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A > 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A >= 'ab '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A >= 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A <= 'ab '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A <= 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A < 'ab '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A < 'ab'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = ''"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = ' '", "SELECT A FROM SYSADM.GRP_P2C WHERE A = ''"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A < 'a'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A > 'abcde'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A >= 'abcdef'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A < 'abcdef'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = 'abcdef'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A BETWEEN 'a ' AND 'abc  '",
       "SELECT A FROM SYSADM.GRP_P2C WHERE A BETWEEN 'a' AND 'abc'"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A LIKE 'ab%'"},
      {"SELECT A FROM SYSADM.GRP_P2C UNION SELECT C FROM SYSADM.T"},
      {"SELECT A FROM SYSADM.GRP_P2C WHERE A = 'ab' UNION SELECT C FROM SYSADM.T WHERE A = 1"},
      {"SELECT X.A, Y.A FROM SYSADM.GRP_P2C X JOIN SYSADM.T Y ON X.A = Y.C"},
  });
}

// DISTINCT operands of a UNION ALL on more roads: nulls in the whole row,
// long texts that differ only past their first bytes, inside subqueries
// (IN, EXISTS), with grouping and HAVING, and both operands DISTINCT under
// ORDER BY, against SQLite; in a derived table joined to a table, outside
// the dialect.
TEST_F(StartedSqlGroupingTest, DistinctOperandsOfUnionAllOnMoreRoadsGiveSqlitesRows) {
  Load("GRP_P1", {{"GRP_P1L", {{"K", "INTEGER"}, {"L", "CHAR(254)"}, {"M", "CHAR(254)"}}}});
  for (int k = 1; k <= 6; ++k) {
    const std::string l = std::string(250, 'q') + std::to_string(k % 3);
    ASSERT_EQ(Compare("INSERT INTO SYSADM.GRP_P1L (K, L, M) VALUES (" + std::to_string(k) + ", '" +
                      l + "', '" + l + "')"),
              "");
  }
  const std::vector<std::string> cases = {
      "SELECT DISTINCT B, C FROM SYSADM.T UNION ALL SELECT B, C FROM SYSADM.T WHERE A < 3",
      "SELECT DISTINCT L FROM SYSADM.GRP_P1L UNION ALL SELECT L FROM SYSADM.GRP_P1L WHERE K = 1",
      "SELECT DISTINCT L, M FROM SYSADM.GRP_P1L UNION ALL SELECT L, M FROM SYSADM.GRP_P1L WHERE "
      "K = 2",
      "SELECT DISTINCT K / 4, L FROM SYSADM.GRP_P1L UNION ALL SELECT 0, 'x' FROM SYSADM.T WHERE "
      "A = 1",
      "SELECT A FROM SYSADM.T WHERE B IN (SELECT DISTINCT B FROM SYSADM.T WHERE A > 5 UNION ALL "
      "SELECT A FROM SYSADM.T WHERE A < 3)",
      "SELECT A FROM SYSADM.T X WHERE EXISTS (SELECT DISTINCT B FROM SYSADM.T WHERE B = X.A UNION "
      "ALL SELECT A FROM SYSADM.T WHERE A = X.B)",
      "SELECT DISTINCT C, COUNT(*) FROM SYSADM.T GROUP BY C HAVING COUNT(*) > 1 UNION ALL SELECT "
      "C, A FROM SYSADM.T WHERE A < 3",
      "SELECT DISTINCT B FROM SYSADM.T UNION ALL SELECT DISTINCT A FROM SYSADM.T WHERE A < 5 "
      "ORDER BY 1",
  };
  int failures = 0;
  for (const std::string& c : cases) {
    const std::string sql = Named(c, table_);
    const SqlOutcome ours = compare_->Harbound(sql);
    const SqlOutcome want = compare_->Sqlite(SqlCompare::SqliteText(sql));
    Rows a = ours.rows, b = want.rows;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const bool same = ours.state_class == want.state_class && a == b;
    EXPECT_TRUE(same) << sql << "\n ours " << ours.state_class << " " << ours.error << " "
                      << Show(a).substr(0, 400) << "\n want " << want.state_class << " "
                      << Show(b).substr(0, 400);
    if (!same) ++failures;
  }
  EXPECT_EQ(failures, 0);
  // A set operation in a derived table is outside the dialect (-12104),
  // with or without a DISTINCT operand.
  for (const char* q : {"SELECT Y.A, Z.B FROM SYSADM.T Y, (SELECT DISTINCT B FROM SYSADM.T UNION "
                        "ALL SELECT A FROM SYSADM.T WHERE A < 3) Z WHERE Y.A = Z.B",
                        "SELECT Y.A, Z.B FROM SYSADM.T Y, (SELECT B FROM SYSADM.T UNION ALL "
                        "SELECT A FROM SYSADM.T WHERE A < 3) Z WHERE Y.A = Z.B"}) {
    const SqlOutcome ours = compare_->Harbound(Named(q, table_));
    EXPECT_EQ(ours.error.substr(0, 6), "-12104") << q << ": " << ours.error;
    EXPECT_EQ(ours.state_class, "42") << q << ": " << ours.error;
  }
}

}  // namespace
