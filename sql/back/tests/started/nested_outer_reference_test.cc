// Names of a query two or more levels out, over a real socket: a subquery
// inside a subquery reads a column of the outermost query (or of two
// different enclosing queries at once) from its WHERE, under EXISTS, IN and
// a one-value subquery, and the rows equal SQLite's rows of the same query
// over the same rows, nulls included. A subquery's select list sees its own
// block only, however deep it lies: a name of an outer query there is
// refused, never read as a null or as another block's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;
using Sqlite = client_test::SqliteModel;

class NestedOuterReferenceTest : public LoopbackAdminTest {
 protected:
  // The tables, committed once for the program (the database is the
  // program's), and the same rows in SQLite. GL_T1, GL_T2 and GL_T3 hold
  // one row each; GL_X (A, B), GL_Y (C, D) and GL_Z (E, F) several, with
  // nulls, and share no column name.
  void SetUp() override {
    LoopbackAdminTest::SetUp();
    if (HasFatalFailure()) return;
    static const bool loaded = Load();
    ASSERT_TRUE(loaded);
  }
  bool Load() {
    const char* const statements[] = {
        "CREATE TABLE GL_T1 (A INTEGER)",
        "CREATE TABLE GL_T2 (B INTEGER)",
        "CREATE TABLE GL_T3 (A INTEGER)",
        "CREATE TABLE GL_X (A INTEGER, B INTEGER)",
        "CREATE TABLE GL_Y (C INTEGER, D INTEGER)",
        "CREATE TABLE GL_Z (E INTEGER, F INTEGER)",
        "INSERT INTO GL_T1 VALUES (1)",
        "INSERT INTO GL_T2 VALUES (2)",
        "INSERT INTO GL_T3 VALUES (3)",
        "INSERT INTO GL_X VALUES (1, 1)",
        "INSERT INTO GL_X VALUES (2, NULL)",
        "INSERT INTO GL_X VALUES (3, 3)",
        "INSERT INTO GL_X VALUES (4, 2)",
        "INSERT INTO GL_X VALUES (NULL, 5)",
        "INSERT INTO GL_Y VALUES (1, 2)",
        "INSERT INTO GL_Y VALUES (2, 2)",
        "INSERT INTO GL_Y VALUES (3, NULL)",
        "INSERT INTO GL_Y VALUES (5, 1)",
        "INSERT INTO GL_Z VALUES (1, 1)",
        "INSERT INTO GL_Z VALUES (2, 3)",
        "INSERT INTO GL_Z VALUES (4, 4)",
        "INSERT INTO GL_Z VALUES (NULL, 2)",
    };
    for (const char* sql : statements) {
      const client::SqlOutcome o = client::RunSql(&session(), sql);
      EXPECT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
      EXPECT_EQ(session().Commit(), 0);
      sqlite_.Exec(sql);
    }
    return !HasFailure();
  }
  // `sql` on both sides: the same rows, as multisets.
  void Same(const std::string& sql) {
    SCOPED_TRACE(sql);
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(session().Rollback(), 0);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    Rows got;
    for (const auto& row : o.rows) {
      got.emplace_back();
      for (const client::Value& v : row) got.back().push_back(v.ToString());
    }
    Rows want = sqlite_.Query(sql);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  // `sql` refused with `code` and the text naming `name`.
  void Refused(const std::string& sql, int32_t code, const std::string& name) {
    SCOPED_TRACE(sql);
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(o.status, code) << client::FormatError(o);
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_EQ(o.conditions[0].native_error, code);
    EXPECT_NE(o.conditions[0].message.find(name), std::string::npos) << o.conditions[0].message;
    EXPECT_TRUE(o.rows.empty());
  }
  static Sqlite sqlite_;
};

Sqlite NestedOuterReferenceTest::sqlite_;

TEST_F(NestedOuterReferenceTest, GlTwoLevelsOutGivesSqlitesRows) {
  const char* const queries[] = {
      // The middle block reads nothing of the outermost one.
      "SELECT (SELECT MAX(B) FROM GL_T2 WHERE B IN (SELECT A FROM GL_T1 WHERE GL_T1.A < o.A)) "
      "FROM GL_T3 o",
      "SELECT * FROM GL_T3 o WHERE EXISTS (SELECT * FROM GL_T2 WHERE EXISTS (SELECT * FROM GL_T1 "
      "WHERE GL_T1.A < o.A))",
      "SELECT * FROM GL_T3 o WHERE NOT EXISTS (SELECT * FROM GL_T2 WHERE EXISTS (SELECT * FROM "
      "GL_T1 WHERE GL_T1.A > o.A))",
      "SELECT (SELECT MAX(B) FROM GL_T2 WHERE B > (SELECT MIN(A) FROM GL_T1 WHERE GL_T1.A < o.A)) "
      "FROM GL_T3 o",
      // Several rows at every level, nulls among them.
      "SELECT A, B FROM GL_X o WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE E = o.A))",
      "SELECT A, B FROM GL_X WHERE NOT EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM "
      "GL_Z WHERE F = B))",
      "SELECT A, (SELECT COUNT(*) FROM GL_Y WHERE C IN (SELECT E FROM GL_Z WHERE F < A)) FROM GL_X",
      "SELECT A, (SELECT MAX(D) FROM GL_Y WHERE C IN (SELECT E FROM GL_Z WHERE F <= GL_X.B)) "
      "FROM GL_X",
      "SELECT A FROM GL_X WHERE B > (SELECT MAX(D) FROM GL_Y WHERE C IN (SELECT E FROM GL_Z "
      "WHERE F <= GL_X.A))",
      "SELECT A FROM GL_X WHERE 2 = (SELECT COUNT(*) FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE E > A))",
      "SELECT A FROM GL_X WHERE B NOT IN (SELECT D FROM GL_Y WHERE D IS NOT NULL AND C IN "
      "(SELECT E FROM GL_Z WHERE F > A))",
      "SELECT A FROM GL_X WHERE A IN (SELECT C FROM GL_Y WHERE D IN (SELECT F FROM GL_Z WHERE "
      "E IS NULL OR E < B))",
      // Two different enclosing levels read by one subquery.
      "SELECT A, B FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE E = A AND F >= C))",
      "SELECT A, (SELECT COUNT(*) FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE E < A AND "
      "F < D)) FROM GL_X",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE D = B AND EXISTS (SELECT * FROM "
      "GL_Z WHERE E = C AND F <> A))",
      // Three levels out, past two blocks that do not read it.
      "SELECT A, B FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE EXISTS (SELECT * FROM GL_T1 WHERE GL_T1.A = GL_X.B)))",
      "SELECT A, (SELECT COUNT(*) FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE E IN (SELECT "
      "GL_T2.B FROM GL_T2 WHERE GL_T2.B = GL_X.A))) FROM GL_X",
      // Three levels, each inner one reading one of the levels above.
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE F = D AND EXISTS (SELECT * FROM GL_T2 WHERE GL_T2.B = GL_X.A OR GL_T2.B = E)))",
  };
  for (const char* sql : queries) Same(sql);
}

TEST_F(NestedOuterReferenceTest, GlASelectListDeepInsideSeesItsOwnBlockOnly) {
  // Read as a null, or as the row of another block, it gave wrong rows.
  Refused("SELECT (SELECT (SELECT o.A FROM GL_T1) FROM GL_T2) FROM GL_T3 o", -12203, "O");
  Refused("SELECT (SELECT (SELECT o.A + A FROM GL_T1) FROM GL_T2) FROM GL_T3 o", -12203, "O");
  Refused(
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT GL_X.B "
      "FROM GL_Z))",
      -12203, "GL_X");
  Refused("SELECT (SELECT (SELECT B FROM GL_Z) FROM GL_Y) FROM GL_X", -12202, "B");
}

// Beside other conditions, in HAVING, under a join, in a grouped, DISTINCT
// or ordered query, and in the WHERE and SET of changes (the rows after
// each as SQLite's, then undone).
TEST_F(NestedOuterReferenceTest, GlInEveryClauseAndInChanges) {
  const char* const queries[] = {
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE C > 1 AND EXISTS (SELECT * FROM "
      "GL_Z WHERE E = A))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT D FROM GL_Y GROUP BY D HAVING EXISTS (SELECT * FROM "
      "GL_Z WHERE E = A AND F = D))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE C = (SELECT MAX(E) FROM GL_Z "
      "WHERE F < A))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE C = (SELECT MAX(E) FROM GL_Z "
      "WHERE F < B))",
      "SELECT A FROM GL_X WHERE (SELECT COUNT(*) FROM GL_Y WHERE C < (SELECT COUNT(*) FROM GL_Z "
      "WHERE E < A)) > 1",
      "SELECT A, (SELECT SUM(C) FROM GL_Y WHERE C NOT IN (SELECT E FROM GL_Z WHERE E IS NOT NULL "
      "AND F <= A)) FROM GL_X",
      "SELECT A FROM GL_X WHERE A IN (SELECT C FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE E "
      "= B)) ",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y M JOIN GL_Z N ON N.E = M.C WHERE EXISTS "
      "(SELECT * FROM GL_T2 WHERE GL_T2.B = GL_X.A))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE "
      "E = A) AND EXISTS (SELECT * FROM GL_Z WHERE F = B))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE "
      "E = A) OR D = B)",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE NOT EXISTS (SELECT * FROM GL_Z "
      "WHERE E = A) AND C = B)",
      "SELECT A, B FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE C = B AND EXISTS (SELECT * "
      "FROM GL_Z WHERE E < A AND EXISTS (SELECT * FROM GL_T1 WHERE GL_T1.A = GL_X.B)))",
      "SELECT A FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE "
      "E = A) AND EXISTS (SELECT * FROM GL_T2 WHERE GL_T2.B = C))",
      "SELECT DISTINCT GL_X.A FROM GL_X, GL_T1 WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS "
      "(SELECT * FROM GL_Z WHERE E = GL_X.A + GL_T1.A))",
      "SELECT A FROM GL_X WHERE B IN (SELECT D FROM GL_Y WHERE C IN (SELECT E FROM GL_Z WHERE F = "
      "GL_X.A)) ORDER BY A",
      "SELECT B, COUNT(*) FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM "
      "GL_Z WHERE E = A)) GROUP BY B",
  };
  for (const char* sql : queries) Same(sql);
  const char* const changes[] = {
      "DELETE FROM GL_X WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z WHERE E "
      "= A))",
      "UPDATE GL_X SET B = 7 WHERE EXISTS (SELECT * FROM GL_Y WHERE EXISTS (SELECT * FROM GL_Z "
      "WHERE F = GL_X.B))",
      "UPDATE GL_X SET B = (SELECT MAX(D) FROM GL_Y WHERE C IN (SELECT E FROM GL_Z WHERE F < "
      "GL_X.A))",
      "DELETE FROM GL_X WHERE A IN (SELECT C FROM GL_Y WHERE D IN (SELECT F FROM GL_Z WHERE E < "
      "B))",
  };
  for (const char* sql : changes) {
    SCOPED_TRACE(sql);
    sqlite_.Exec("SAVEPOINT change");
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    sqlite_.Exec(sql);
    const client::SqlOutcome after = client::RunSql(&session(), "SELECT A, B FROM GL_X");
    Rows got;
    for (const auto& row : after.rows) {
      got.emplace_back();
      for (const client::Value& v : row) got.back().push_back(v.ToString());
    }
    Rows want = sqlite_.Query("SELECT A, B FROM GL_X");
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    ASSERT_EQ(session().Rollback(), 0);
    sqlite_.Exec("ROLLBACK TO change");
    sqlite_.Exec("RELEASE change");
  }
  Same("SELECT A, B FROM GL_X");
}

}  // namespace
