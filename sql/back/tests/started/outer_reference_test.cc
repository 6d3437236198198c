// Names of an enclosing query in a subquery end to end: the client
// prepares each query and fetches its rows, which equal SQLite's rows of
// the same query over the same rows. An unqualified or qualified name that
// only an enclosing block's table has binds there from a subquery's WHERE,
// one or two levels out, under EXISTS, IN and a one-value subquery; a name
// the subquery's own table has binds to it; a name two tables of the
// block where it is found both have is refused. A subquery's select list
// sees its own block only.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"
#include "server/testing/user_table.h"

namespace {

using client::Statement;
using client::Value;
using client_test::AsText;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

class OuterReferenceTest : public client_test::AdminClientTest {
 protected:
  // SYSADM.ORF_U (A key, B, C CHAR(10)) and SYSADM.ORF_K (K CHAR(3) key,
  // V), committed once for the program (the database is the program's),
  // and in SQLite's tables of the same names: the two share no column name.
  void SetUp() override {
    client_test::AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    static const bool loaded = Load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(session().Begin(), 0);
  }
  void TearDown() override {
    session().Rollback();
    client_test::AdminClientTest::TearDown();
  }
  bool Load() {
    std::vector<client_test::UserRow> rows;
    for (int32_t a = 1; a <= 12; ++a) {
      rows.push_back({a, a % 5 == 4 ? std::nullopt : std::optional<int32_t>(a % 4),
                      "c" + std::to_string(a % 3)});
    }
    client_test::FillUserTable(session(), "ORF_U", rows, &sqlite_, "ORF_U");
    if (HasFatalFailure()) return false;
    EXPECT_EQ(MakeCharKeyTable(TheStartedDatabase(), "ORF_K"), "");
    sqlite_.Exec("CREATE TABLE ORF_K (K TEXT PRIMARY KEY, V INTEGER)");
    EXPECT_EQ(session().Begin(), 0);
    const char* keys[] = {"ab", "c1", "c7", "zz", "q", "m"};
    for (int32_t v = 0; v < 6; ++v) {
      const std::string value = v == 3 ? "NULL" : std::to_string(v * 2);
      const std::string row = std::string("('") + keys[v] + "', " + value + ")";
      Statement insert(&session());
      EXPECT_EQ(insert.Prepare("INSERT INTO SYSADM.ORF_K (K, V) VALUES " + row), 0);
      EXPECT_EQ(insert.Execute({}), 0);
      sqlite_.Exec("INSERT INTO ORF_K VALUES " + row);
    }
    EXPECT_EQ(session().Commit(), 0);
    return !HasFailure();
  }

  // `sql` over ORF_U and ORF_K as harbound runs it: the tables in
  // schema SYSADM (a qualifier that names one stays).
  static std::string Ours(const std::string& sql) {
    static const std::regex table("\\b(ORF_[UK])\\b(?!\\.)");
    return std::regex_replace(sql, table, "SYSADM.$1");
  }
  // `sql` on both sides: the same rows, as multisets, and at least one.
  void Same(const std::string& sql) {
    SCOPED_TRACE(sql);
    const std::string ours = Ours(sql);
    Statement s(&session());
    ASSERT_EQ(s.Prepare(ours), 0) << ours;
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(s.FetchAll(3 + 3 * s.description().row_words(), &rows), 0) << ours;
    Rows got = AsText(rows);
    Rows want = sqlite_.Query(sql);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << ours;
    EXPECT_FALSE(want.empty());
  }
  // `sql` refused by harbound's compiler with `code`.
  void Refused(const std::string& sql, int32_t code) {
    Statement s(&session());
    EXPECT_EQ(s.Prepare(Ours(sql)), code) << sql;
  }
  static Sqlite sqlite_;
};

Sqlite OuterReferenceTest::sqlite_;

TEST_F(OuterReferenceTest, ANameOnlyTheEnclosingBlockHasBindsThere) {
  const char* const queries[] = {
      // Unqualified, one level out.
      "SELECT A FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K WHERE V = B)",
      "SELECT A, C FROM ORF_U WHERE NOT EXISTS (SELECT * FROM ORF_K WHERE V = B + A)",
      "SELECT A FROM ORF_U WHERE B IN (SELECT V FROM ORF_K WHERE V < A - 6)",
      "SELECT A FROM ORF_U WHERE B NOT IN (SELECT V FROM ORF_K WHERE V IS NOT NULL AND V > A)",
      "SELECT A FROM ORF_U WHERE A > (SELECT MAX(V) FROM ORF_K WHERE V < B * 4)",
      "SELECT A, (SELECT COUNT(*) FROM ORF_K WHERE V < A) FROM ORF_U",
      "SELECT A, (SELECT MIN(K) FROM ORF_K WHERE V = B) FROM ORF_U WHERE B IS NOT NULL",
      // Qualified, one level out, with and without a correlation name.
      "SELECT T.A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_K WHERE ORF_K.V = T.B)",
      "SELECT A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_K M WHERE M.V = T.B AND M.V < T.A)",
      // Two levels out, past a block that does not have the name.
      "SELECT A FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K M WHERE M.V = B AND EXISTS (SELECT * "
      "FROM ORF_K J WHERE J.V <= M.V AND J.V < A))",
      "SELECT T.A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_K M WHERE M.V >= T.B AND EXISTS "
      "(SELECT * "
      "FROM ORF_K J WHERE J.V = M.V + T.B))",
      "SELECT A, (SELECT COUNT(*) FROM ORF_K M WHERE M.V IN (SELECT J.V FROM ORF_K J WHERE J.V < "
      "A)) "
      "FROM ORF_U",
      // In a joined table's ON condition and WHERE inside the subquery.
      "SELECT A FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K M JOIN ORF_K J ON J.V = M.V + B "
      "WHERE M.V < A)",
      // In a grouped subquery's WHERE and HAVING.
      "SELECT A FROM ORF_U WHERE EXISTS (SELECT V FROM ORF_K WHERE V < A GROUP BY V HAVING V > B)",
  };
  for (const char* sql : queries) Same(sql);
}

TEST_F(OuterReferenceTest, ASubqueryInAnOnConditionSeesItsOwnTableFirst) {
  const char* const queries[] = {
      // The subquery's own table has the name: bound to the join's
      // operand, A = T.A + 1 held for no row and X.A = A + 1 for some.
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON M.V = T.B AND EXISTS (SELECT * FROM ORF_U X "
      "WHERE A = T.A + 1)",
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON M.V = T.B AND NOT EXISTS (SELECT * FROM "
      "ORF_U X WHERE X.A = A + 1)",
      "SELECT T.A, M.K FROM ORF_U T LEFT JOIN ORF_K M ON M.V = T.B AND EXISTS (SELECT * FROM "
      "ORF_U X WHERE A = T.A + 2)",
      // A join inside the subquery ends its own ON scope, not the outer one.
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON EXISTS (SELECT * FROM ORF_K X JOIN ORF_K Y "
      "ON X.V = Y.V WHERE X.V = T.B) AND V = B",
      "SELECT T.A, M.K FROM ORF_U T LEFT JOIN ORF_K M ON EXISTS (SELECT * FROM ORF_K X JOIN "
      "ORF_K Y ON X.K = Y.K AND Y.V < A) AND V = B AND K <> 'ab'",
      // Only the join's operand has it.
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON M.V = T.B AND EXISTS (SELECT * FROM ORF_K X "
      "WHERE X.V < A)",
      // From the WHERE of a block whose FROM is a join.
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON M.V = T.B WHERE EXISTS (SELECT * FROM ORF_K "
      "J WHERE J.V = A - 4)",
      "SELECT T.A, M.K FROM ORF_U T JOIN ORF_K M ON M.V = T.B WHERE EXISTS (SELECT * FROM ORF_K "
      "J WHERE J.V <= V AND J.K = K)",
  };
  for (const char* sql : queries) Same(sql);
}

TEST_F(OuterReferenceTest, AChangesSubqueryReadsTheTargetRow) {
  // The target's names, unqualified, in the WHERE of a subquery of a
  // DELETE and of an UPDATE; the rows after each as SQLite's.
  const char* const changes[] = {
      "DELETE FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K WHERE V = B AND V < A)",
      "UPDATE ORF_U SET C = 'x' WHERE B IN (SELECT V FROM ORF_K WHERE V < A - 4)",
      "UPDATE ORF_U SET B = (SELECT MAX(V) FROM ORF_K WHERE V <= A) WHERE A > 3",
  };
  for (const char* sql : changes) {
    SCOPED_TRACE(sql);
    sqlite_.Exec("SAVEPOINT change");
    Statement change(&session());
    ASSERT_EQ(change.Prepare(Ours(sql)), 0);
    ASSERT_EQ(change.Execute({}), 0);
    sqlite_.Exec(sql);
    Same("SELECT A, B, C FROM ORF_U");
    sqlite_.Exec("ROLLBACK TO change");
    sqlite_.Exec("RELEASE change");
    ASSERT_EQ(session().Rollback(), 0);
    ASSERT_EQ(session().Begin(), 0);
  }
}

TEST_F(OuterReferenceTest, AnInsertsValueSubqueryReadsTheTargetJoinedWithACatalogView) {
  // A one-value subquery first in an INSERT's VALUES gives one value of
  // the one row inserted (a null when it finds no row), also when it reads
  // the INSERT's own table joined with SYSTEM.TABLES: the rows after it
  // are SQLite's after the same INSERT without the join. A second row
  // found refuses the INSERT, which inserts nothing.
  struct Case {
    const char* ours;
    const char* model;
    int32_t code;
  };
  const Case cases[] = {
      {"INSERT INTO ORF_U (B, A) VALUES ((SELECT B FROM ORF_U X LEFT JOIN SYSTEM.TABLES T "
       "ON A IS NULL WHERE A = 2), 100)",
       "INSERT INTO ORF_U (B, A) VALUES ((SELECT B FROM ORF_U X WHERE A = 2), 100)", 0},
      {"INSERT INTO ORF_U (C, A) VALUES ((SELECT C FROM ORF_U X, SYSTEM.TABLES T "
       "WHERE B IS NULL AND A > 50), 101)",
       "INSERT INTO ORF_U (C, A) VALUES (NULL, 101)", 0},
      {"INSERT INTO ORF_U (B, A) VALUES ((SELECT B FROM ORF_U X LEFT JOIN SYSTEM.TABLES T "
       "ON A IS NULL), 102)",
       nullptr, -10107},
      {"INSERT INTO ORF_U (B, A) VALUES ((SELECT B FROM ORF_U X WHERE A = 3), 103)",
       "INSERT INTO ORF_U (B, A) VALUES ((SELECT B FROM ORF_U X WHERE A = 3), 103)", 0},
      {"INSERT INTO ORF_U (B, A) VALUES ((SELECT V FROM ORF_K WHERE V > 100), 104)",
       "INSERT INTO ORF_U (B, A) VALUES (NULL, 104)", 0},
      {"INSERT INTO ORF_U (B, A) VALUES ((SELECT V FROM ORF_K), 105)", nullptr, -10107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ours);
    sqlite_.Exec("SAVEPOINT change");
    Statement insert(&session());
    if (insert.Prepare(Ours(c.ours)) == 0) {
      EXPECT_EQ(insert.Execute({}), c.code);
      if (c.model != nullptr) sqlite_.Exec(c.model);
    } else {
      ADD_FAILURE() << "not prepared";
    }
    Same("SELECT A, B, C FROM ORF_U");
    sqlite_.Exec("ROLLBACK TO change");
    sqlite_.Exec("RELEASE change");
    ASSERT_EQ(session().Rollback(), 0);
    ASSERT_EQ(session().Begin(), 0);
  }
}

TEST_F(OuterReferenceTest, ANameBothBlocksHaveBindsToTheInnerOne) {
  // Bound outward, B = T.B + 1 would hold for no row and A = T.A for each.
  Same("SELECT T.A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_U X WHERE B = T.B + 1)");
  Same("SELECT T.A FROM ORF_U T WHERE (SELECT COUNT(*) FROM ORF_U X WHERE A <= T.A) = T.A");
  Same("SELECT A FROM ORF_U WHERE B IN (SELECT A FROM ORF_U X WHERE C = 'c1')");
  // Two levels deep: the middle block's table is nearer than the outermost.
  Same(
      "SELECT A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_U X WHERE X.A = T.A + 1 AND EXISTS "
      "(SELECT * "
      "FROM ORF_K WHERE V = B))");
}

TEST_F(OuterReferenceTest, ANameTwoTablesOfOneBlockHaveIsRefused) {
  // Ambiguous in the subquery, though the enclosing block has it once.
  Refused("SELECT T.A FROM ORF_U T WHERE EXISTS (SELECT * FROM ORF_U X, ORF_U Y WHERE A = 1)",
          -12204);
  // Ambiguous in the enclosing block where the search finds it.
  Refused("SELECT T.A FROM ORF_U T, ORF_U S WHERE EXISTS (SELECT * FROM ORF_K WHERE V = B)",
          -12204);
  // A name no table in scope has.
  Refused("SELECT A FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K WHERE V = Z)", -12202);
  Refused("SELECT A FROM ORF_U WHERE EXISTS (SELECT * FROM ORF_K WHERE V = S.B)", -12203);
}

TEST_F(OuterReferenceTest, ASubquerysSelectListSeesItsOwnBlockOnly) {
  Refused("SELECT T.A, (SELECT M.V + T.A FROM ORF_K M WHERE M.K = 'c1') FROM ORF_U T", -12203);
  Refused("SELECT A, (SELECT V + A FROM ORF_K WHERE K = 'c1') FROM ORF_U", -12202);
  Refused("SELECT A FROM ORF_U WHERE EXISTS (SELECT B FROM ORF_K)", -12202);
  // Its WHERE does see the enclosing block.
  Same("SELECT T.A, (SELECT M.V FROM ORF_K M WHERE M.V = T.A) FROM ORF_U T");
}

}  // namespace
