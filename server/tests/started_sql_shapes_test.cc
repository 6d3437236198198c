// Query shapes that once gave wrong rows or failed, each against SQLite's
// rows of the same question over the same tables (server/testing/
// sql_compare.h), with its family around it: a negated subquery beside an
// inner join under an outer join, a CASE or COALESCE of a row's own
// column compared with a key column, MIN and MAX over key columns of two
// joined tables, NOT IN and ALL over a NOT NULL column of an outer join's
// inner side, MAX and MIN of varying values that differ in trailing
// blanks, a DISTINCT set function written twice (refused), DISTINCT rows
// read along a key, unary plus, a set function inside
// BETWEEN and IN in HAVING, and a chain of thirty joined tables written in shuffled order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/testing/sql_compare.h"
#include "server/testing/started_definition_fixture.h"

namespace {

// A question, and SQLite's own text of it where SQLite lacks the form.
struct Shape {
  std::string sql;
  std::string sqlite = "";
};

class StartedSqlShapesTest : public StartedDefinitionsTest {
 protected:
  void SetUp() override {
    StartedDefinitionsTest::SetUp();
    if (HasFatalFailure()) return;
    compare = std::make_unique<SqlCompare>(TheStartedDatabase(), admin_);
  }
  // Tables defined on both sides (the same text), then their rows.
  void Tables(const std::vector<std::string>& definitions, const std::vector<std::string>& rows) {
    for (const std::string& d : definitions) {
      ASSERT_EQ(Define(d).status, 0) << d;
      ASSERT_EQ(compare->Sqlite(d).state_class, "") << d;
    }
    for (const std::string& r : rows) ASSERT_EQ(Both(*compare, r), "") << r;
  }
  // Each shape gives SQLite's rows.
  void Expect(const std::vector<Shape>& shapes) {
    ASSERT_EQ(Begin(admin_), 0);
    for (const Shape& s : shapes) EXPECT_EQ(compare->Compare(s.sql, s.sqlite), "");
    ASSERT_EQ(End(admin_, 1), 0);
  }
  std::unique_ptr<SqlCompare> compare;
};

// A NOT EXISTS (NOT IN, <> ALL, > ALL) of the WHERE that held jumped to
// the level's true label, which lies behind an inner join's ON test when
// that join stays a join under an outer join: the ON condition was
// skipped, and every combination of the joined tables came out.
TEST_F(StartedSqlShapesTest, NegatedSubqueriesBesideAnInnerJoinKeepItsOnCondition) {
  Tables({"CREATE TABLE SYSADM.OJ1 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.OJ2 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.OJ3 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.OJ4 (A INTEGER NOT NULL, PRIMARY KEY (A))"},
         {"INSERT INTO SYSADM.OJ1 VALUES (1, 1)", "INSERT INTO SYSADM.OJ1 VALUES (2, 2)",
          "INSERT INTO SYSADM.OJ2 VALUES (1, 10)", "INSERT INTO SYSADM.OJ2 VALUES (2, 20)",
          "INSERT INTO SYSADM.OJ3 VALUES (1, 100)", "INSERT INTO SYSADM.OJ3 VALUES (3, 300)",
          "INSERT INTO SYSADM.OJ4 VALUES (5)"});
  const std::string from =
      "SELECT OJ1.A, OJ2.B, OJ3.B FROM SYSADM.OJ1 OJ1 JOIN SYSADM.OJ2 OJ2 ON OJ2.A = OJ1.A LEFT "
      "JOIN SYSADM.OJ3 OJ3 ON OJ3.A = OJ1.B WHERE ";
  const std::vector<Shape> shapes = {
      {from + "OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4)"},
      {from + "NOT EXISTS (SELECT * FROM SYSADM.OJ4 Z WHERE Z.A = OJ2.B)"},
      {from + "OJ2.B <> ALL (SELECT A FROM SYSADM.OJ4)",
       from + "OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4)"},
      {from + "OJ2.B > ALL (SELECT A FROM SYSADM.OJ4)",
       from + "NOT EXISTS (SELECT * FROM SYSADM.OJ4 Z WHERE Z.A >= OJ2.B)"},
      {from + "OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4) AND OJ1.A > 0"},
      {from + "OJ1.A > 0 AND OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4)"},
      {from + "(OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4) OR OJ1.A = 7)"},
      {from + "NOT (OJ2.B IN (SELECT A FROM SYSADM.OJ4))"},
      {from + "OJ3.B IS NULL AND NOT EXISTS (SELECT * FROM SYSADM.OJ4 Z WHERE Z.A = OJ1.A)"},
      {"SELECT OJ1.A, OJ2.B FROM SYSADM.OJ1 OJ1 JOIN SYSADM.OJ2 OJ2 ON OJ2.A = OJ1.A WHERE "
       "OJ2.B NOT IN (SELECT A FROM SYSADM.OJ4)"},
      {"SELECT OJ1.A, OJ2.B FROM SYSADM.OJ1 OJ1, SYSADM.OJ2 OJ2 WHERE OJ2.B NOT IN (SELECT A "
       "FROM SYSADM.OJ4) AND OJ2.A = OJ1.A"},
      {"SELECT OJ1.A, OJ3.B FROM SYSADM.OJ1 OJ1 LEFT JOIN SYSADM.OJ3 OJ3 ON OJ3.A = OJ1.B AND "
       "NOT EXISTS (SELECT * FROM SYSADM.OJ4 Z WHERE Z.A = OJ3.B)"},
  };
  Expect(shapes);
  // OJ4 = {5, 10}: OJ2's 10 is refused; and empty: nothing is.
  ASSERT_EQ(Both(*compare, "INSERT INTO SYSADM.OJ4 VALUES (10)"), "");
  Expect(shapes);
  ASSERT_EQ(Both(*compare, "DELETE FROM SYSADM.OJ4"), "");
  Expect(shapes);
}

// A CASE (COALESCE, NULLIF) over the row's own column compared with a key
// column was taken for a bound of the key: its WHEN's predicate cleared
// the tables the comparison had seen, so the row's own value bounded the
// scan of its own table.
TEST_F(StartedSqlShapesTest, CaseOfTheRowsOwnColumnIsNoKeyBound) {
  Tables({"CREATE TABLE SYSADM.CK1 (A INTEGER NOT NULL, B INTEGER NOT NULL, PRIMARY KEY (A, B))",
          "CREATE TABLE SYSADM.CK2 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))"},
         {"INSERT INTO SYSADM.CK1 VALUES (1, 5)", "INSERT INTO SYSADM.CK1 VALUES (2, 1)",
          "INSERT INTO SYSADM.CK1 VALUES (3, 9)", "INSERT INTO SYSADM.CK2 VALUES (1, 2)",
          "INSERT INTO SYSADM.CK2 VALUES (2, NULL)", "INSERT INTO SYSADM.CK2 VALUES (3, 4)"});
  Expect({
      {"SELECT A, B FROM SYSADM.CK1 WHERE COALESCE(B, 1) > A"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE CASE WHEN B > 0 THEN B ELSE 0 END > A"},
      {"SELECT COUNT(*) FROM SYSADM.CK1 WHERE CASE WHEN B > 0 THEN B ELSE 0 END > A"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE A < COALESCE(B, 1)"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE A <= CASE WHEN B > 4 THEN 2 ELSE 3 END"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE CASE WHEN B > 4 THEN 2 ELSE 3 END >= A"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE NULLIF(B, 5) >= A"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE A = COALESCE(NULLIF(B, 1), 2)"},
      {"SELECT A, B FROM SYSADM.CK1 WHERE COALESCE(B, A) > 3 AND A > 1"},
      {"SELECT A, B FROM SYSADM.CK2 WHERE COALESCE(B, 3) > A"},
      {"SELECT A, B FROM SYSADM.CK2 WHERE A = COALESCE(B, 2)"},
      {"SELECT X.A, Y.A FROM SYSADM.CK1 X, SYSADM.CK2 Y WHERE Y.A = COALESCE(Y.B, X.A)"},
      {"SELECT X.A, Y.A FROM SYSADM.CK1 X, SYSADM.CK2 Y WHERE Y.A < CASE WHEN X.B > 4 THEN X.A "
       "ELSE Y.B END"},
  });
}

// MIN and MAX of key columns of two joined tables: the running condition
// of one function kept back the join rows the other needed.
TEST_F(StartedSqlShapesTest, MinAndMaxOverKeysOfJoinedTablesSeeEveryRow) {
  Tables({"CREATE TABLE SYSADM.MX1 (A INTEGER NOT NULL, K INTEGER, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.MX2 (A INTEGER NOT NULL, K INTEGER, PRIMARY KEY (A))"},
         {"INSERT INTO SYSADM.MX1 VALUES (1, 1)", "INSERT INTO SYSADM.MX1 VALUES (2, 2)",
          "INSERT INTO SYSADM.MX2 VALUES (10, 1)", "INSERT INTO SYSADM.MX2 VALUES (5, 2)"});
  Expect({
      {"SELECT MIN(MX1.A), MIN(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K"},
      {"SELECT MAX(MX1.A), MAX(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K"},
      {"SELECT MIN(MX1.A), MAX(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K"},
      {"SELECT MIN(MX1.A), MIN(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2"},
      {"SELECT MIN(MX1.A), MIN(MX2.K) FROM SYSADM.MX1 MX1 JOIN SYSADM.MX2 MX2 ON MX1.K = MX2.K"},
      {"SELECT MIN(MX2.A), MAX(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K"},
      {"SELECT MIN(MX2.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K AND MX1.A = 1"},
      {"SELECT MIN(MX1.A), MIN(MX1.A) FROM SYSADM.MX1 MX1, SYSADM.MX2 MX2 WHERE MX1.K = MX2.K"},
      {"SELECT MIN(A), MAX(A) FROM SYSADM.MX2"},
      {"SELECT MAX(A) FROM SYSADM.MX2 WHERE K = 1"},
      {"SELECT MIN(A) FROM SYSADM.MX2 WHERE K > 5"},
      {"SELECT X.A, (SELECT MAX(Y.A) FROM SYSADM.MX2 Y WHERE Y.K <= X.K) FROM SYSADM.MX1 X"},
  });
}

// NOT IN and ALL over a column of an outer join's inner side: its NOT
// NULL does not hold in the null row, so a set without the null value
// still leaves the comparison unknown there.
TEST_F(StartedSqlShapesTest, AllOverAnInnerSidesNotNullColumnMeetsItsNullRow) {
  Tables({"CREATE TABLE SYSADM.NN1 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.NN2 (A INTEGER NOT NULL, B INTEGER NOT NULL, PRIMARY KEY (A))",
          "CREATE TABLE SYSADM.NN3 (A INTEGER NOT NULL, PRIMARY KEY (A))"},
         {"INSERT INTO SYSADM.NN1 VALUES (1, 7)", "INSERT INTO SYSADM.NN1 VALUES (2, 8)",
          "INSERT INTO SYSADM.NN2 VALUES (8, 8)", "INSERT INTO SYSADM.NN3 VALUES (5)"});
  const std::string from =
      "SELECT NN1.B, NN2.B FROM SYSADM.NN1 NN1 LEFT JOIN SYSADM.NN2 NN2 ON NN2.A = NN1.B WHERE ";
  const std::vector<Shape> shapes = {
      {from + "NN2.B NOT IN (SELECT A FROM SYSADM.NN3)"},
      {from + "NN2.B <> ALL (SELECT A FROM SYSADM.NN3)",
       from + "NN2.B NOT IN (SELECT A FROM SYSADM.NN3)"},
      {from + "NN2.B > ALL (SELECT A FROM SYSADM.NN3)",
       from + "(NOT EXISTS (SELECT * FROM SYSADM.NN3) OR NN2.B > (SELECT MAX(A) FROM "
              "SYSADM.NN3))"},
      {from + "NN2.A + 1 NOT IN (SELECT A FROM SYSADM.NN3)"},
      {from + "NOT (NN2.B IN (SELECT A FROM SYSADM.NN3))"},
      {"SELECT NN1.B FROM SYSADM.NN1 NN1 WHERE NN1.A NOT IN (SELECT NN2.B FROM SYSADM.NN3 NN3 "
       "LEFT JOIN SYSADM.NN2 NN2 ON NN2.A = NN3.A)"},
      {"SELECT NN1.B, NN2.B FROM SYSADM.NN2 NN2 RIGHT JOIN SYSADM.NN1 NN1 ON NN2.A = NN1.B "
       "WHERE NN2.B NOT IN (SELECT A FROM SYSADM.NN3)"},
  };
  Expect(shapes);
  // Over an empty set NOT IN and ALL hold, null row or not.
  ASSERT_EQ(Both(*compare, "DELETE FROM SYSADM.NN3"), "");
  Expect(shapes);
}

// A varying value's trailing blanks are its own (a UNIQUE column takes
// 'a' and 'a ' both): MAX and MIN order them so, as every compare does.
TEST_F(StartedSqlShapesTest, MaxAndMinOfVaryingValuesCountTheirTrailingBlanks) {
  Tables(
      {"CREATE TABLE SYSADM.VB1 (K INTEGER NOT NULL, A VARCHAR(6), G INTEGER, PRIMARY KEY (K))"},
      {"INSERT INTO SYSADM.VB1 VALUES (1, 'a', 1)", "INSERT INTO SYSADM.VB1 VALUES (2, 'a ', 1)",
       "INSERT INTO SYSADM.VB1 VALUES (3, '', 2)", "INSERT INTO SYSADM.VB1 VALUES (4, ' ', 2)",
       "INSERT INTO SYSADM.VB1 VALUES (5, 'b  ', 3)", "INSERT INTO SYSADM.VB1 VALUES (6, 'b', 3)",
       "INSERT INTO SYSADM.VB1 VALUES (7, 'b ', 3)"});
  Expect({
      {"SELECT MAX(A) || '|', MIN(A) || '|' FROM SYSADM.VB1"},
      {"SELECT G, MAX(A) || '|', MIN(A) || '|' FROM SYSADM.VB1 GROUP BY G"},
      {"SELECT MAX(A) || '|' FROM SYSADM.VB1 WHERE G = 1"},
      {"SELECT MIN(A) || '|' FROM SYSADM.VB1 WHERE G = 2"},
      {"SELECT MAX(A) || '|' FROM SYSADM.VB1 WHERE G = 2"},
      {"SELECT MIN(A) || '|', MAX(A) || '|' FROM SYSADM.VB1 WHERE G = 3"},
      {"SELECT K FROM SYSADM.VB1 WHERE A = (SELECT MAX(A) FROM SYSADM.VB1 WHERE G = 1)"},
  });
}

// DISTINCT is taken once per query block, in the select list or
// in one set function: a DISTINCT set function written again in HAVING is
// a second one, refused -12207 (SQLite and PostgreSQL take it). Written
// once, with other set functions in HAVING, it gives SQLite's rows.
TEST_F(StartedSqlShapesTest, ADistinctSetFunctionWrittenTwiceIsRefused) {
  Tables({"CREATE TABLE SYSADM.DH1 (K INTEGER NOT NULL, A INTEGER, B INTEGER, PRIMARY KEY (K))"},
         {"INSERT INTO SYSADM.DH1 VALUES (1, 1, 5)", "INSERT INTO SYSADM.DH1 VALUES (2, 1, 5)",
          "INSERT INTO SYSADM.DH1 VALUES (3, 1, 6)", "INSERT INTO SYSADM.DH1 VALUES (4, 2, 7)",
          "INSERT INTO SYSADM.DH1 VALUES (5, 2, 7)", "INSERT INTO SYSADM.DH1 VALUES (6, 3, NULL)",
          "INSERT INTO SYSADM.DH1 VALUES (7, NULL, 1)"});
  ASSERT_EQ(Begin(admin_), 0);
  for (const char* sql :
       {"SELECT A, COUNT(DISTINCT B) FROM SYSADM.DH1 GROUP BY A HAVING COUNT(DISTINCT B) > 1",
        "SELECT COUNT(DISTINCT B) FROM SYSADM.DH1 HAVING COUNT(DISTINCT B) > 2",
        "SELECT A FROM SYSADM.DH1 GROUP BY A HAVING COUNT(DISTINCT B) > SUM(DISTINCT B)"}) {
    const SqlOutcome o = compare->Harbound(sql);
    EXPECT_EQ(o.error.substr(0, 6), "-12207") << sql << ": " << o.error;
  }
  ASSERT_EQ(End(admin_, 1), 0);
  Expect({
      {"SELECT A FROM SYSADM.DH1 GROUP BY A HAVING COUNT(DISTINCT B) > 1"},
      {"SELECT A, COUNT(DISTINCT B) FROM SYSADM.DH1 GROUP BY A HAVING COUNT(*) > 1"},
      {"SELECT A, SUM(DISTINCT B) FROM SYSADM.DH1 GROUP BY A HAVING MAX(B) > 6"},
  });
}

// A DISTINCT query read along a key or index that leads with its select
// items passes over a row equal to the one before it (no sorted table):
// duplicates of a key's first column, nulls of an index, decimals, a
// backward read, an empty result, and a second run of each question.
TEST_F(StartedSqlShapesTest, DistinctRowsAlongAKeyPassOverEqualOnes) {
  std::vector<std::string> rows;
  for (int k = 1; k <= 300; ++k) {
    const std::string c = k % 11 == 0 ? "NULL" : std::to_string(k % 7) + ".50";
    const std::string n = k % 13 == 0 ? "NULL" : std::to_string((k * 7) % 40 - 10);
    rows.push_back("INSERT INTO SYSADM.DS1 VALUES (" + std::to_string(k % 23) + ", " +
                   std::to_string(k) + ", " + c + ", " + n + ")");
  }
  Tables({"CREATE TABLE SYSADM.DS1 (A INTEGER NOT NULL, B INTEGER NOT NULL, C DECIMAL(5,2), "
          "N INTEGER, PRIMARY KEY (A, B))"},
         rows);
  for (const char* index :
       {"CREATE INDEX DS1_N ON SYSADM.DS1 (N)", "CREATE INDEX DS1_C ON SYSADM.DS1 (C)"})
    ASSERT_EQ(Define(index).status, 0) << index;
  const std::vector<Shape> shapes = {
      {"SELECT DISTINCT A FROM SYSADM.DS1"},
      {"SELECT DISTINCT A FROM SYSADM.DS1 WHERE B > 1"},
      {"SELECT DISTINCT B, A FROM SYSADM.DS1"},
      {"SELECT DISTINCT A, A FROM SYSADM.DS1"},
      {"SELECT DISTINCT A FROM SYSADM.DS1 ORDER BY A"},
      {"SELECT DISTINCT A FROM SYSADM.DS1 ORDER BY A DESC"},
      {"SELECT DISTINCT A FROM SYSADM.DS1 WHERE A = 1"},
      {"SELECT DISTINCT A FROM SYSADM.DS1 WHERE A > 99"},
      {"SELECT DISTINCT N FROM SYSADM.DS1 WHERE N > 0"},
      {"SELECT DISTINCT N FROM SYSADM.DS1 WHERE N BETWEEN -2 AND 3"},
      {"SELECT DISTINCT N FROM SYSADM.DS1 WHERE N < 5 OR N IS NULL"},
      {"SELECT DISTINCT N FROM SYSADM.DS1 ORDER BY N"},
      {"SELECT DISTINCT N FROM SYSADM.DS1 ORDER BY N DESC"},
      {"SELECT DISTINCT C FROM SYSADM.DS1 WHERE C > 1"},
      {"SELECT DISTINCT C FROM SYSADM.DS1 WHERE C BETWEEN 2 AND 4.5"},
      {"SELECT DISTINCT C FROM SYSADM.DS1 ORDER BY C DESC"},
      {"SELECT DISTINCT N, A FROM SYSADM.DS1 WHERE N > 0"},
  };
  Expect(shapes);
  Expect(shapes);
  ASSERT_EQ(Both(*compare, "INSERT INTO SYSADM.DS1 VALUES (0, 999, 2.00, NULL)"), "");
  Expect(shapes);
}

// Unary plus is its operand's value, wherever it stands.
TEST_F(StartedSqlShapesTest, UnaryPlusIsItsOperandsValue) {
  Tables(
      {"CREATE TABLE SYSADM.UP1 (K INTEGER NOT NULL, A INTEGER, D DECIMAL(7,2), "
       "PRIMARY KEY (K))"},
      {"INSERT INTO SYSADM.UP1 VALUES (1, 7, 2.5)", "INSERT INTO SYSADM.UP1 VALUES (2, -3, NULL)",
       "INSERT INTO SYSADM.UP1 VALUES (3, NULL, -1.25)"});
  Expect({
      {"SELECT + A FROM SYSADM.UP1"},
      {"SELECT +A, + D, + K FROM SYSADM.UP1"},
      {"SELECT + 7 FROM SYSADM.UP1"},
      {"SELECT + (A + 1), - + A, + - A FROM SYSADM.UP1"},
      {"SELECT + MAX(DISTINCT - 78) FROM SYSADM.UP1"},
      {"SELECT + MAX(A), SUM(+ A), + COUNT(*) FROM SYSADM.UP1"},
      {"SELECT K FROM SYSADM.UP1 WHERE + A > 0"},
      {"SELECT K FROM SYSADM.UP1 WHERE A = + 7"},
      {"SELECT K, + D * 2 FROM SYSADM.UP1 ORDER BY K"},
      {"SELECT K FROM SYSADM.UP1 GROUP BY K HAVING + COUNT(*) = 1"},
  });
}

// A set function inside BETWEEN, IN and a null test of a HAVING.
TEST_F(StartedSqlShapesTest, SetFunctionsInsidePredicatesOfHaving) {
  Tables({"CREATE TABLE SYSADM.HV1 (K INTEGER NOT NULL, B INTEGER, PRIMARY KEY (K))"},
         {"INSERT INTO SYSADM.HV1 VALUES (1, 0)", "INSERT INTO SYSADM.HV1 VALUES (2, 1)",
          "INSERT INTO SYSADM.HV1 VALUES (3, 1)", "INSERT INTO SYSADM.HV1 VALUES (4, 2)",
          "INSERT INTO SYSADM.HV1 VALUES (5, 3)", "INSERT INTO SYSADM.HV1 VALUES (6, NULL)"});
  Expect({
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING B BETWEEN 0 AND COUNT(*)"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING COUNT(*) BETWEEN 2 AND 3"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING B NOT BETWEEN COUNT(*) AND SUM(K)"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING COUNT(*) IN (2, 3)"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING B IN (COUNT(*), 3)"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING COUNT(*) NOT IN (1)"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING MAX(B) IS NULL"},
      {"SELECT B FROM SYSADM.HV1 GROUP BY B HAVING NOT (MIN(K) BETWEEN 2 AND 4)"},
      {"SELECT COUNT(*) FROM SYSADM.HV1 HAVING COUNT(*) BETWEEN 1 AND MAX(K)"},
  });
}

// Thirty tables joined in one chain, the FROM list in shuffled order: the
// join order search bounds its work and still finds the chain.
TEST_F(StartedSqlShapesTest, AChainOfThirtyTablesInShuffledOrderGivesSqlitesRows) {
  constexpr int kTables = 30;
  std::vector<std::string> definitions, rows;
  for (int t = 1; t <= kTables; ++t) {
    const std::string name = "SYSADM.CH" + std::to_string(t);
    definitions.push_back("CREATE TABLE " + name +
                          " (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))");
    for (int r = 1; r <= 4; ++r) {
      rows.push_back("INSERT INTO " + name + " VALUES (" + std::to_string(r) + ", " +
                     std::to_string(r % 3 + 1) + ")");
    }
  }
  Tables(definitions, rows);
  std::vector<int> order(kTables);
  for (int t = 0; t < kTables; ++t) order[t] = t + 1;
  std::mt19937 random(99);
  std::vector<Shape> shapes;
  for (int n = 0; n < 3; ++n) {
    std::shuffle(order.begin(), order.end(), random);
    std::string from, where;
    for (int t : order)
      from += (from.empty() ? "" : ", ") + std::string("SYSADM.CH") + std::to_string(t) + " T" +
              std::to_string(t);
    for (int t = 1; t < kTables; ++t)
      where += (t > 1 ? " AND " : "") + std::string("T") + std::to_string(t) + ".B = T" +
               std::to_string(t + 1) + ".A";
    shapes.push_back({"SELECT T1.A, T" + std::to_string(kTables) + ".B FROM " + from + " WHERE " +
                      where + (n == 2 ? " AND T7.A = 2" : "")});
  }
  Expect(shapes);
}

}  // namespace

namespace {

// Tables large enough that the plans read along their indexes: an index
// positioned by its key (equalities and ranges on an indexed INTEGER,
// DECIMAL and VARCHAR column, values with trailing blanks, nulls and
// duplicates among them), an inner table reached per outer row through
// its key or an index, MIN and MAX stopping at their first row, each
// against SQLite's rows.
TEST_F(StartedSqlShapesTest, IndexesPositionedByTheirKeysGiveSqlitesRows) {
  std::vector<std::string> rows;
  static const char* const kTexts[] = {"'a'", "'ab'", "'ab '", "'abc'", "'b'",  "'ba'",
                                       "''",  "' '",  "NULL",  "'zz'",  "'b  '"};
  for (int k = 1; k <= 400; ++k) {
    const std::string n = k % 17 == 0 ? "NULL" : std::to_string((k * 7) % 50 - 10);
    const std::string d = k % 13 == 0 ? "NULL" : std::to_string((k * 3) % 40 - 20) + ".5";
    rows.push_back("INSERT INTO SYSADM.PX1 VALUES (" + std::to_string(k) + ", " + n + ", " + d +
                   ", " + kTexts[k % 11] + ")");
  }
  for (int k = 1; k <= 30; ++k)
    rows.push_back("INSERT INTO SYSADM.PX2 VALUES (" + std::to_string(k) + ", " +
                   std::to_string(k * 3 - 20) + ")");
  Tables({"CREATE TABLE SYSADM.PX1 (K INTEGER NOT NULL, N INTEGER, D DECIMAL(7,2), V VARCHAR(8), "
          "PRIMARY KEY (K))",
          "CREATE TABLE SYSADM.PX2 (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))"},
         rows);
  for (const char* index :
       {"CREATE INDEX PX1_N ON SYSADM.PX1 (N)", "CREATE INDEX PX1_D ON SYSADM.PX1 (D)",
        "CREATE INDEX PX1_V ON SYSADM.PX1 (V)"})
    ASSERT_EQ(Define(index).status, 0) << index;
  Expect({
      {"SELECT K FROM SYSADM.PX1 WHERE N = 5"},
      {"SELECT K, N FROM SYSADM.PX1 WHERE N = -10 ORDER BY K"},
      {"SELECT K FROM SYSADM.PX1 WHERE N > 30"},
      {"SELECT K FROM SYSADM.PX1 WHERE N >= 30 AND N < 33"},
      {"SELECT K FROM SYSADM.PX1 WHERE N BETWEEN -3 AND 2"},
      {"SELECT K FROM SYSADM.PX1 WHERE N < -8"},
      {"SELECT N, K FROM SYSADM.PX1 WHERE N < -5 ORDER BY N DESC, K"},
      {"SELECT K FROM SYSADM.PX1 WHERE N = 5.5"},
      {"SELECT K FROM SYSADM.PX1 WHERE N > 29.5 AND N <= 31"},
      {"SELECT K FROM SYSADM.PX1 WHERE N IS NULL"},
      {"SELECT K FROM SYSADM.PX1 WHERE D = 2.5"},
      {"SELECT K FROM SYSADM.PX1 WHERE D > 17 AND D < 19.5"},
      {"SELECT K FROM SYSADM.PX1 WHERE D <= -19.5"},
      {"SELECT K FROM SYSADM.PX1 WHERE V = 'ab'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V = 'ab '"},
      {"SELECT K FROM SYSADM.PX1 WHERE V = 'b'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V = ''"},
      {"SELECT K FROM SYSADM.PX1 WHERE V = ' '"},
      {"SELECT K FROM SYSADM.PX1 WHERE V > 'ab'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V >= 'ab' AND V < 'b'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V < 'ab '"},
      {"SELECT K FROM SYSADM.PX1 WHERE V > 'b' AND V <= 'zz'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V > 'a'"},
      {"SELECT K FROM SYSADM.PX1 WHERE V <= 'b '"},
      {"SELECT V || '|', K FROM SYSADM.PX1 WHERE V > 'a' ORDER BY 1 DESC, 2"},
      {"SELECT K FROM SYSADM.PX1 WHERE V LIKE 'ab%'"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X, SYSADM.PX1 Y WHERE Y.N = X.B"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X, SYSADM.PX1 Y WHERE Y.K = X.B"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X JOIN SYSADM.PX1 Y ON Y.N = X.B AND Y.D > 0"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X, SYSADM.PX1 Y WHERE Y.N > X.B AND Y.N < X.B + 2"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.N = X.B"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K = X.B"},
      {"SELECT X.A, Y.K, Y.N FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K = X.B AND Y.N > 5"},
      {"SELECT X.A, Y.K FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K > X.B AND Y.K < X.B + 3"},
      {"SELECT X.A FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K = X.B WHERE Y.K IS NULL"},
      {"SELECT X.A, Y.K FROM SYSADM.PX1 Y RIGHT JOIN SYSADM.PX2 X ON Y.K = X.B + 1"},
      {"SELECT X.A, Y.K, Z.A FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K = X.B LEFT JOIN "
       "SYSADM.PX2 Z ON Z.A = Y.N"},
      {"SELECT COUNT(*), COUNT(Y.K) FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.K = X.B - 5"},
      {"SELECT X.A, Y.N, Y.K FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.N = X.B + 25"},
      {"SELECT X.A, Y.V || '|' FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.N = X.B AND Y.D > 0"},
      {"SELECT X.A, Y.N FROM SYSADM.PX2 X LEFT JOIN SYSADM.PX1 Y ON Y.N > X.B AND Y.N < X.B + 2 "
       "WHERE Y.N IS NULL OR Y.N > 3"},
      {"SELECT X.A, Y.N FROM SYSADM.PX1 Y RIGHT JOIN SYSADM.PX2 X ON Y.N = X.B ORDER BY X.A, Y.N"},
      {"SELECT MIN(K), MAX(K) FROM SYSADM.PX1"},
      {"SELECT MIN(N) FROM SYSADM.PX1"},
      {"SELECT MAX(N) FROM SYSADM.PX1"},
      {"SELECT MAX(V) FROM SYSADM.PX1"},
      {"SELECT MAX(V) || '|' FROM SYSADM.PX1 WHERE V < 'zz'"},
      {"SELECT MAX(N), MAX(N) FROM SYSADM.PX1"},
      {"SELECT MIN(V) || '|' FROM SYSADM.PX1"},
      {"SELECT MAX(D) FROM SYSADM.PX1 WHERE K > 390"},
      {"SELECT MIN(N) FROM SYSADM.PX1 WHERE N > 100"},
      {"SELECT N, COUNT(*) FROM SYSADM.PX1 WHERE N > 35 GROUP BY N"},
      {"SELECT K FROM SYSADM.PX1 WHERE N = 5 AND V = 'abc'"},
      {"SELECT K FROM SYSADM.PX1 WHERE N IN (5, 7, 39)"},
      {"SELECT K FROM SYSADM.PX1 WHERE N = 5 OR D = 2.5"},
  });
  // Changes whose target is read along an index range, then every row.
  for (const char* change :
       {"UPDATE SYSADM.PX1 SET D = D + 1 WHERE N = 5",
        "UPDATE SYSADM.PX1 SET V = 'q' WHERE N > 35 AND N < 38",
        "DELETE FROM SYSADM.PX1 WHERE V = 'ab '", "DELETE FROM SYSADM.PX1 WHERE N <= -8",
        "UPDATE SYSADM.PX1 SET N = N + 100 WHERE D BETWEEN 3 AND 4"})
    ASSERT_EQ(Both(*compare, change), "") << change;
  Expect({{"SELECT K, N, D, V || '|' FROM SYSADM.PX1 ORDER BY K"},
          {"SELECT K FROM SYSADM.PX1 WHERE N = 5"},
          {"SELECT K FROM SYSADM.PX1 WHERE V = 'q'"}});
}

}  // namespace
