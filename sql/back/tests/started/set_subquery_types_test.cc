// Set operations whose operands' items are of two types (INTEGER beside
// DECIMAL, CHAR beside VARCHAR) where a statement does not read them as
// its own result: a one-value subquery in the select list of an INSERT's
// source query, and a view. Over a real socket, each statement's rows (or
// the rows it stored) against SQLite's after the same statements. An
// INSERT's one-value subquery in the select list was refused -19215 "QBE:
// qbtrav DAO" (over one block or a set operation alike), and once built
// it stored bytes of a place nothing wrote; a view over such a set
// operation was refused -19215 "QBE: qbtrav STM" wherever it was read.
// Beside them, a CASE whose every result is NULL in queries and routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class SetSubqueryTypesTest : public LoopbackAdminTest {
 protected:
  void SetUp() override {
    LoopbackAdminTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    // Ours, then SQLite's spelling of the same table where it differs.
    const std::pair<const char*, const char*> tables[] = {
        {"CREATE TABLE GE_T (K INTEGER, X INTEGER, C CHAR(2))", nullptr},
        {"CREATE TABLE GE_U (K INTEGER, Y DECIMAL(9,3), V VARCHAR(6))",
         "CREATE TABLE GE_U (K INTEGER, Y NUMERIC, V TEXT)"},
        {"CREATE TABLE GE_T3 (A INTEGER)", nullptr},
        {"CREATE TABLE GE_T2 (A INTEGER, Z DECIMAL(12,3))",
         "CREATE TABLE GE_T2 (A INTEGER, Z NUMERIC)"},
        {"CREATE TABLE GE_T2C (A INTEGER, Z VARCHAR(10))", nullptr},
    };
    for (const auto& [ours, theirs] : tables) {
      Both(ours, theirs);
      if (HasFatalFailure()) return;
    }
    for (const char* row :
         {"INSERT INTO GE_T VALUES (1, 10, 'ab')", "INSERT INTO GE_T VALUES (2, 20, 'cd')",
          "INSERT INTO GE_T VALUES (3, NULL, NULL)", "INSERT INTO GE_U VALUES (2, 2.5, 'xyzw')",
          "INSERT INTO GE_U VALUES (3, 3.125, 'q')", "INSERT INTO GE_U VALUES (4, NULL, NULL)",
          "INSERT INTO GE_U VALUES (5, 10, 'ab')", "INSERT INTO GE_T3 VALUES (1)",
          "INSERT INTO GE_T3 VALUES (2)", "INSERT INTO GE_T3 VALUES (3)",
          "INSERT INTO GE_T3 VALUES (4)", "INSERT INTO GE_T3 VALUES (5)"}) {
      Both(row);
    }
  }

  void TearDown() override {
    if (c_.session != nullptr && c_.session->connected()) Drop();
    LoopbackAdminTest::TearDown();
  }
  // The test's views and tables gone, whichever were made.
  void Drop() {
    for (const char* name : {"VIEW GE_V", "VIEW GE_VD", "VIEW GE_VC", "VIEW GE_VA", "TABLE GE_T",
                             "TABLE GE_U", "TABLE GE_T3", "TABLE GE_T2", "TABLE GE_T2C"}) {
      const client::SqlOutcome o = client::RunSql(&session(), std::string("DROP ") + name);
      EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    }
  }

  // The statement run and committed on both (SQLite's spelling apart when
  // given).
  void Both(const std::string& ours, const char* theirs = nullptr) {
    const client::SqlOutcome o = client::RunSql(&session(), ours);
    ASSERT_EQ(o.status, 0) << ours << "\n" << client::FormatError(o);
    ASSERT_EQ(session().Commit(), 0);
    sqlite_.Exec(theirs != nullptr ? theirs : ours);
  }
  // The query's rows, numbers written as SQLite writes them (a DECIMAL's
  // trailing zeros of the fraction left out), sorted.
  static Rows Normal(Rows rows) {
    for (auto& row : rows) {
      for (std::string& v : row) {
        const bool number = !v.empty() &&
                            v.find_first_not_of("-0123456789.") == std::string::npos &&
                            v.find('.') != std::string::npos;
        if (!number) continue;
        while (v.back() == '0') v.pop_back();
        if (v.back() == '.') v.pop_back();
      }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  Rows Ours(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
    return Normal(client_test::AsText(o.rows));
  }
  Rows Theirs(const std::string& sql) { return Normal(sqlite_.Query(sql)); }

  client_test::SqliteModel sqlite_;
};

// INSERT ... SELECT whose select list holds a one-value subquery, over one
// block or over a UNION or UNION ALL of an INTEGER and a DECIMAL, or a
// CHAR(2) and a VARCHAR(6) item, uncorrelated (computed once, before the
// source's rows) or correlated with the source's row: the rows stored are
// SQLite's.
TEST_F(SetSubqueryTypesTest, GeInsertsOfOneValueSubqueriesStoreSQLitesRows) {
  const std::string kTwoTypes =
      "(SELECT X FROM GE_T WHERE K = 9 UNION SELECT Y FROM GE_U WHERE K = 3)";
  const struct {
    const char* target;
    std::string insert;
  } cases[] = {
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = 1) FROM GE_T3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = 9) FROM GE_T3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, (SELECT Y FROM GE_U WHERE K = 2) FROM GE_T3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT (SELECT X FROM GE_T WHERE K = 2), A FROM GE_T3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, " + kTwoTypes + " FROM GE_T3"},
      {"GE_T2",
       "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = 9 UNION ALL "
       "SELECT Y FROM GE_U WHERE K = 3) FROM GE_T3"},
      {"GE_T2",
       "INSERT INTO GE_T2 SELECT A, (SELECT Y FROM GE_U WHERE K = 3 UNION ALL "
       "SELECT X FROM GE_T WHERE K = 9) FROM GE_T3"},
      // 10 and 10.000 are one row of the UNION; an operand's two equal
      // rows are one.
      {"GE_T2",
       "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = 1 UNION "
       "SELECT Y FROM GE_U WHERE K = 5) FROM GE_T3"},
      {"GE_T2",
       "INSERT INTO GE_T2 SELECT A, (SELECT 5 FROM GE_T WHERE K <= 2 UNION "
       "SELECT Y FROM GE_U WHERE K = 99) FROM GE_T3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, " + kTwoTypes + " + A FROM GE_T3 WHERE A < 3"},
      {"GE_T2", "INSERT INTO GE_T2 SELECT A, A FROM GE_T3 WHERE A > " + kTwoTypes},
      {"GE_T2", "INSERT INTO GE_T2 VALUES (7, " + kTwoTypes + ")"},
      {"GE_T2",
       "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = GE_T3.A AND K < 2 "
       "UNION SELECT Y FROM GE_U WHERE K = GE_T3.A AND K > 2) FROM GE_T3"},
      {"GE_T2C", "INSERT INTO GE_T2C SELECT A, (SELECT C FROM GE_T WHERE K = 1) FROM GE_T3"},
      {"GE_T2C", "INSERT INTO GE_T2C SELECT A, (SELECT V FROM GE_U WHERE K = 2) FROM GE_T3"},
      {"GE_T2C",
       "INSERT INTO GE_T2C SELECT A, (SELECT C FROM GE_T WHERE K = 9 UNION "
       "SELECT V FROM GE_U WHERE K = 2) FROM GE_T3"},
      {"GE_T2C",
       "INSERT INTO GE_T2C SELECT A, (SELECT V FROM GE_U WHERE K = 5 UNION "
       "SELECT C FROM GE_T WHERE K = 1) || '|' FROM GE_T3"},
      {"GE_T2C",
       "INSERT INTO GE_T2C SELECT A, (SELECT C FROM GE_T WHERE K = GE_T3.A AND K < 2 "
       "UNION SELECT V FROM GE_U WHERE K = GE_T3.A AND K > 2) FROM GE_T3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insert);
    Both(c.insert);
    const std::string rows = std::string("SELECT A, Z FROM ") + c.target;
    const Rows want = Theirs(rows);
    EXPECT_EQ(Ours(rows), want);
    EXPECT_FALSE(want.empty());
    Both(std::string("DELETE FROM ") + c.target);
  }
  // Two rows of a one-value subquery refuse the INSERT (-10107, as
  // PostgreSQL refuses it; SQLite takes the first) and store nothing.
  for (const char* sql :
       {"INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K = 1 UNION ALL "
        "SELECT Y FROM GE_U WHERE K = 5) FROM GE_T3",
        "INSERT INTO GE_T2 SELECT A, (SELECT X FROM GE_T WHERE K < 3) FROM GE_T3"}) {
    EXPECT_EQ(Outcome(sql).first, -10107) << sql;
    EXPECT_EQ(Ours("SELECT A, Z FROM GE_T2"), Rows{}) << sql;
  }
}

// Views over a UNION of an INTEGER and a DECIMAL item (either first), and
// of a CHAR(2) and a VARCHAR(6) item: read whole, with a condition, under
// a UNION and a UNION ALL, joined, counted and summed, under IN and a
// one-value subquery, their rows are SQLite's.
TEST_F(SetSubqueryTypesTest, GeViewsOverSetOperationsOfTwoTypesGiveSQLitesRows) {
  Both("CREATE VIEW GE_V (K, W) AS SELECT K, X FROM GE_T UNION SELECT K, Y FROM GE_U");
  Both("CREATE VIEW GE_VD (W) AS SELECT Y FROM GE_U UNION SELECT X FROM GE_T");
  Both("CREATE VIEW GE_VC (K, W) AS SELECT K, C FROM GE_T UNION SELECT K, V FROM GE_U");
  Both(
      "CREATE VIEW GE_VA (K, W) AS SELECT K, Y FROM GE_U WHERE K > 2 UNION ALL "
      "SELECT K, X FROM GE_T");
  // The catalog describes each column at the type its operands' items
  // share, not at its first item's (or the column that item shows).
  EXPECT_EQ(Ours("SELECT O.OBJECT_NAME, C.COLUMN_NAME, C.DATA_TYPE, C.CHARACTER_MAXIMUM_LENGTH, "
                 "C.NUMERIC_PRECISION, C.NUMERIC_SCALE FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O "
                 "WHERE C.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME LIKE 'GE@_V%' ESCAPE '@' AND "
                 "C.COLUMN_NAME = 'W'"),
            (Rows{{"GE_V", "W", "DECIMAL", "NULL", "13", "3"},
                  {"GE_VA", "W", "DECIMAL", "NULL", "13", "3"},
                  {"GE_VC", "W", "CHARACTER VARYING", "6", "NULL", "NULL"},
                  {"GE_VD", "W", "DECIMAL", "NULL", "13", "3"}}));
  const char* queries[] = {
      "SELECT K, W FROM GE_V",
      "SELECT K, W FROM GE_V WHERE W > 3",
      "SELECT K FROM GE_V UNION SELECT A FROM GE_T3",
      "SELECT W FROM GE_V UNION SELECT Y FROM GE_U",
      "SELECT K, W FROM GE_V UNION ALL SELECT A, A FROM GE_T3",
      "SELECT A, W FROM GE_V, GE_T3 WHERE K = A",
      "SELECT COUNT(*), SUM(W) FROM GE_V",
      "SELECT A FROM GE_T3 WHERE A IN (SELECT K FROM GE_V WHERE W > 3)",
      "SELECT A, (SELECT MAX(W) FROM GE_V WHERE K = A) FROM GE_T3",
      "SELECT W FROM GE_VD",
      "SELECT W FROM GE_VD WHERE W < 10",
      "SELECT K, W FROM GE_VC",
      "SELECT W || '|' FROM GE_VC WHERE W > 'b'",
      "SELECT W FROM GE_VC UNION SELECT C FROM GE_T",
      "SELECT K, W FROM GE_VA",
      "SELECT K, W FROM GE_VA WHERE K = 3",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    const Rows want = Theirs(q);
    EXPECT_EQ(Ours(q), want);
    EXPECT_FALSE(want.empty());
  }
}

// A CASE whose every result is NULL. A query refuses it (-12275), also
// under a CAST and in a routine's SQL statement, as PostgreSQL types it
// and SQLite takes it. A routine types its value by its context, as every
// NULL it holds (decision): assigned, the target's type; under a CAST, the
// cast's; RETURNed, the function's; so the value is NULL. Met by no typed
// value (a null test of it) it has no type and the routine is refused
// where it is defined (-12756), not at its call (-19301). A CAST of a CASE
// with a NULL result gives the other result's value converted, in a
// SELECT and a routine alike.
TEST_F(SetSubqueryTypesTest, GeCasesOfNullsOnlyInQueriesAndRoutines) {
  for (const char* sql :
       {"SELECT CASE WHEN A = 1 THEN NULL ELSE NULL END FROM GE_T3",
        "SELECT CAST(CASE WHEN A = 1 THEN NULL ELSE NULL END AS VARCHAR(20)) FROM GE_T3",
        "SELECT A FROM GE_T3 WHERE CASE A WHEN 1 THEN NULL END IS NULL",
        "BEGIN DECLARE k INTEGER; SET k = 1; "
        "INSERT INTO GE_T2C VALUES (1, CASE WHEN k = 1 THEN NULL ELSE NULL END); END"}) {
    EXPECT_EQ(Outcome(sql).first, -12275) << sql;
  }
  for (const char* sql : {"SELECT A, CAST(CASE WHEN A = 1 THEN NULL ELSE A END AS VARCHAR(20)) "
                          "FROM GE_T3",
                          "SELECT A, CAST(CASE WHEN A > 2 THEN 'x' END AS VARCHAR(20)) FROM GE_T3",
                          "SELECT A, CAST(CASE A WHEN 2 THEN NULL ELSE K END AS DECIMAL(5,1)) "
                          "FROM GE_T3, GE_U WHERE K = A"}) {
    EXPECT_EQ(Ours(sql), Theirs(sql)) << sql;
  }
  // Each routine's value for k = 1 and k = 2 into GE_T2C (Z as text), and
  // the same from the SELECT of the expression over GE_T3's A.
  const struct {
    const char* declared;  // v's type
    const char* routine;   // over k
    const char* select;    // over A, the model; nullptr: NULL
  } cases[] = {
      {"INTEGER", "CASE WHEN k = 1 THEN NULL ELSE NULL END", nullptr},
      {"VARCHAR(10)", "CASE k WHEN 3 THEN NULL END", nullptr},
      {"DECIMAL(5,1)", "CASE WHEN k = 1 THEN NULL WHEN k = 2 THEN NULL ELSE NULL END", nullptr},
      {"VARCHAR(20)", "CAST(CASE WHEN k = 1 THEN NULL ELSE NULL END AS VARCHAR(20))", nullptr},
      {"INTEGER", "CAST(CASE k WHEN 1 THEN NULL END AS DECIMAL(5,1))", nullptr},
      {"VARCHAR(20)", "CAST(CASE WHEN k = 1 THEN NULL ELSE k END AS VARCHAR(20))",
       "CAST(CASE WHEN A = 1 THEN NULL ELSE A END AS VARCHAR(20))"},
      {"VARCHAR(20)", "CAST(CASE WHEN k = 2 THEN 'ab' END AS VARCHAR(20))",
       "CAST(CASE WHEN A = 2 THEN 'ab' END AS VARCHAR(20))"},
      {"VARCHAR(20)", "CASE WHEN k = 1 THEN CAST(NULL AS VARCHAR(5)) ELSE NULL END", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routine);
    const std::string table =
        std::string(c.declared).find("CHAR") != std::string::npos ? "GE_T2C" : "GE_T2";
    for (int k = 1; k <= 2; ++k) {
      const std::string key = std::to_string(k);
      EXPECT_EQ(Outcome("INSERT INTO " + table +
                        (c.select != nullptr ? std::string(" SELECT A, ") + c.select +
                                                   " FROM GE_T3 WHERE A = " + key
                                             : " VALUES (" + key + ", NULL)"))
                    .first,
                0);
    }
    const Rows want = Ours("SELECT A, Z FROM " + table);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(Outcome("DELETE FROM " + table).first, 0);
    for (int k = 1; k <= 2; ++k) {
      const std::string block = std::string("BEGIN DECLARE k INTEGER; DECLARE v ") + c.declared +
                                " DEFAULT " + (table == "GE_T2C" ? "'d'" : "5") +
                                "; SET k = " + std::to_string(k) + "; SET v = " + c.routine +
                                "; INSERT INTO " + table + " VALUES (k, v); END";
      EXPECT_EQ(Outcome(block).first, 0) << block;
    }
    EXPECT_EQ(Ours("SELECT A, Z FROM " + table), want);
    EXPECT_EQ(Outcome("DELETE FROM " + table).first, 0);
  }
  // RETURNed by a function: the function's type.
  Define(
      "CREATE FUNCTION GE_F (k INTEGER) RETURNS VARCHAR(20) "
      "RETURN CASE WHEN k = 1 THEN NULL ELSE NULL END");
  Define(
      "CREATE FUNCTION GE_G (k INTEGER) RETURNS VARCHAR(20) "
      "RETURN CAST(CASE WHEN k = 1 THEN NULL ELSE NULL END AS VARCHAR(20))");
  EXPECT_EQ(Ours("SELECT A, GE_F(A), GE_G(A) FROM GE_T3 WHERE A < 3"),
            (Rows{{"1", "NULL", "NULL"}, {"2", "NULL", "NULL"}}));
  // Met by no typed value: refused where the routine is defined.
  for (const char* block :
       {"BEGIN DECLARE k INTEGER; DECLARE v VARCHAR(5); SET k = 2; "
        "IF CASE WHEN k = 1 THEN NULL ELSE NULL END IS NULL THEN SET v = 'n'; END IF; "
        "INSERT INTO GE_T2C VALUES (k, v); END",
        "BEGIN DECLARE k INTEGER; DECLARE v VARCHAR(5); SET k = 2; "
        "WHILE CASE k WHEN 1 THEN NULL END IS NOT NULL DO SET k = 3; END WHILE; "
        "INSERT INTO GE_T2C VALUES (k, v); END"}) {
    EXPECT_EQ(Outcome(block).first, -12756) << block;
  }
  EXPECT_EQ(Ours("SELECT A, Z FROM GE_T2C"), Rows{});
}

// A one-value subquery over a set operation whose operands are blocks of
// set functions (one row each): two rows are PostgreSQL's error 21000
// (more than one row), ours -10107 in the same class; they gave the last
// operand's value. One row (an operand without rows, equal rows under
// UNION, a single block, correlated or not) gives SQLite's value.
TEST_F(SetSubqueryTypesTest, GeSetOperationsOfSetFunctionsGiveOneValueOrRefuseTwo) {
  const char* const two_rows[] = {
      "SELECT A, (SELECT MAX(X) FROM GE_T UNION ALL SELECT MIN(X) FROM GE_T) FROM GE_T3",
      "SELECT A, (SELECT MAX(X) FROM GE_T WHERE K < 3 UNION ALL "
      "SELECT MAX(X) FROM GE_T WHERE K > 100) FROM GE_T3",
      "SELECT A FROM GE_T3 WHERE A < (SELECT COUNT(*) FROM GE_T UNION ALL "
      "SELECT COUNT(*) FROM GE_U)",
      "SELECT A, (SELECT MAX(X) FROM GE_T UNION SELECT MIN(X) FROM GE_T) FROM GE_T3",
      "SELECT A, (SELECT MAX(X) FROM GE_T WHERE K = GE_T3.A UNION ALL "
      "SELECT MIN(K) FROM GE_U WHERE K = GE_T3.A) FROM GE_T3",
      "SELECT A, (SELECT K FROM GE_T WHERE K = 1 UNION ALL SELECT MAX(K) FROM GE_U) FROM GE_T3",
  };
  for (const char* sql : two_rows) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, -10107) << sql;
    EXPECT_NE(client::FormatError(o).find("SQLSTATE 21000"), std::string::npos) << sql;
    EXPECT_EQ(session().Rollback(), 0);
  }
  const char* const one_row[] = {
      "SELECT A, (SELECT MAX(X) FROM GE_T UNION SELECT MAX(X) FROM GE_T) FROM GE_T3",
      "SELECT A, (SELECT K FROM GE_T WHERE K = 99 UNION ALL SELECT MAX(K) FROM GE_U) FROM GE_T3",
      "SELECT A, (SELECT MAX(K) FROM GE_U UNION ALL SELECT K FROM GE_T WHERE K = 99) FROM GE_T3",
      "SELECT A, (SELECT MIN(X) FROM GE_T) FROM GE_T3",
      "SELECT A, (SELECT COUNT(*) FROM GE_U WHERE K <= GE_T3.A) FROM GE_T3",
      "SELECT A FROM GE_T3 WHERE A = (SELECT COUNT(*) FROM GE_T UNION SELECT COUNT(*) FROM GE_T)",
      "SELECT A, (SELECT MAX(X) FROM GE_T WHERE K = GE_T3.A UNION "
      "SELECT MIN(X) FROM GE_T WHERE K = GE_T3.A) FROM GE_T3",
      // Two nulls under UNION are one row, after an outer row whose value
      // was not null.
      "SELECT A, (SELECT X FROM GE_T WHERE K = GE_T3.A UNION "
      "SELECT X FROM GE_T WHERE K = GE_T3.A) FROM GE_T3",
  };
  for (const char* sql : one_row) EXPECT_EQ(Ours(sql), Theirs(sql)) << sql;
}

// Linked blocks wherever a query may hold them, each built by the walk
// (a truth value under EXISTS and IN, one value elsewhere): in the select
// list, under CASE and COALESCE, in HAVING, as BETWEEN bounds and a LIKE
// pattern, inside a set function's argument, nested and correlated two
// levels out, under a grouped block's items. The rows are SQLite's.
TEST_F(SetSubqueryTypesTest, GeLinkedBlocksInEveryPlaceGiveSQLitesRows) {
  const char* const queries[] = {
      "SELECT A, (SELECT X FROM GE_T WHERE K = GE_T3.A) FROM GE_T3",
      "SELECT A, CASE WHEN A > (SELECT MIN(K) FROM GE_U) THEN 1 ELSE 0 END FROM GE_T3",
      "SELECT A, CASE WHEN EXISTS (SELECT * FROM GE_U WHERE K = GE_T3.A) THEN 1 ELSE 0 END "
      "FROM GE_T3",
      "SELECT A, CASE WHEN A IN (SELECT X / 10 FROM GE_T) THEN 1 ELSE 0 END FROM GE_T3",
      "SELECT A, COALESCE((SELECT X FROM GE_T WHERE K = GE_T3.A), -1) FROM GE_T3",
      "SELECT K, COUNT(*) FROM GE_U GROUP BY K HAVING K > (SELECT COUNT(*) FROM GE_T)",
      "SELECT K, COUNT(*) FROM GE_U GROUP BY K HAVING K IN (SELECT A FROM GE_T3 WHERE A > 3)",
      "SELECT K, COUNT(*) FROM GE_U GROUP BY K HAVING EXISTS (SELECT * FROM GE_T WHERE "
      "GE_T.K = GE_U.K)",
      "SELECT K, (SELECT MAX(A) FROM GE_T3 WHERE A < GE_U.K) FROM GE_U GROUP BY K",
      "SELECT A FROM GE_T3 WHERE A BETWEEN (SELECT MIN(K) FROM GE_U) AND (SELECT MAX(K) FROM GE_T)",
      "SELECT K FROM GE_U WHERE V LIKE (SELECT MIN(V) FROM GE_U WHERE K > 4)",
      "SELECT SUM((SELECT MAX(K) FROM GE_U)) FROM GE_T3",
      "SELECT A FROM GE_T3 WHERE EXISTS (SELECT * FROM GE_U WHERE GE_U.K = GE_T3.A AND EXISTS "
      "(SELECT * FROM GE_T WHERE GE_T.K = GE_T3.A - 1))",
      "SELECT A, (SELECT COUNT(*) FROM GE_U WHERE K IN (SELECT K FROM GE_T WHERE K <= GE_T3.A)) "
      "FROM GE_T3",
      "SELECT A FROM GE_T3 WHERE (SELECT COUNT(*) FROM GE_U WHERE K > GE_T3.A) > "
      "(SELECT COUNT(*) FROM GE_T WHERE K < GE_T3.A)",
      "SELECT A FROM GE_T3 WHERE A + (SELECT MIN(K) FROM GE_U) > 5",
      "SELECT A, (SELECT X FROM GE_T WHERE K = GE_T3.A) FROM GE_T3 UNION "
      "SELECT K, (SELECT A FROM GE_T3 WHERE A = GE_U.K + 1) FROM GE_U",
  };
  for (const char* sql : queries) EXPECT_EQ(Ours(sql), Theirs(sql)) << sql;
  // In the programs of changes: the rows they leave are SQLite's.
  const char* const changes[] = {
      "UPDATE GE_T3 SET A = (SELECT MAX(K) FROM GE_U) WHERE A = 1",
      "UPDATE GE_T3 SET A = CASE WHEN EXISTS (SELECT * FROM GE_T WHERE K = GE_T3.A) THEN A + 10 "
      "ELSE A END",
      "DELETE FROM GE_T3 WHERE A > (SELECT COUNT(*) FROM GE_U) + 10",
      "INSERT INTO GE_T3 SELECT K + 100 FROM GE_U WHERE EXISTS (SELECT * FROM GE_T WHERE "
      "GE_T.K = GE_U.K)",
  };
  for (const char* sql : changes) Both(sql);
  EXPECT_EQ(Ours("SELECT A FROM GE_T3"), Theirs("SELECT A FROM GE_T3"));
}

}  // namespace
