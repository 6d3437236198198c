// Subqueries in grouped queries end to end: the client prepares each
// query and fetches its rows, which equal SQLite's rows of the same query
// over the same rows. A correlated one-value subquery in a grouped
// query's select list reads the group's columns; a subquery in the HAVING
// of a grouped subquery (correlated with the row of the block around it
// or not) reads the group's columns and set functions.
#include <gtest/gtest.h>

#include <algorithm>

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

class GroupedSubqueryTest : public client_test::AdminClientTest {
 protected:
  // SYSADM.<u> (A key, B, C CHAR(10)): B repeating and sometimes null, C
  // repeating; SYSADM.<k> (K CHAR(3) key, V): V unique or null. Committed,
  // and in SQLite's tables U and K.
  void Fill(const std::string& u, const std::string& k) {
    std::vector<client_test::UserRow> rows;
    for (int32_t a = 1; a <= 16; ++a) {
      rows.push_back({a, a % 6 == 5 ? std::nullopt : std::optional<int32_t>(a % 4),
                      "c" + std::to_string(a % 3)});
    }
    client_test::FillUserTable(session(), u, rows, &sqlite_, "U");
    ASSERT_EQ(MakeCharKeyTable(TheStartedDatabase(), k), "");
    sqlite_.Exec("CREATE TABLE K (K TEXT PRIMARY KEY, V INTEGER)");
    ASSERT_EQ(session().Begin(), 0);
    const char* keys[] = {"ab", "c1", "c7", "zz", "q"};
    for (int32_t v = 0; v < 5; ++v) {
      const std::string value = v == 3 ? "NULL" : std::to_string(v);
      const std::string row = std::string("('") + keys[v] + "', " + value + ")";
      Statement insert(&session());
      ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM." + k + " (K, V) VALUES " + row), 0);
      ASSERT_EQ(insert.Execute({}), 0);
      sqlite_.Exec("INSERT INTO K VALUES " + row);
    }
    ASSERT_EQ(session().Commit(), 0);
    u_ = u;
    k_ = k;
  }
  // `sql` (tables U and K) on both sides: the same rows, in order when
  // `ordered`, else as multisets.
  void Same(const std::string& sql, bool ordered = false) {
    SCOPED_TRACE(sql);
    std::string ours = sql;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"FROM U", "FROM SYSADM." + u_},
          {"FROM K", "FROM SYSADM." + k_}}) {
      for (size_t at = ours.find(from); at != std::string::npos; at = ours.find(from, at + 1)) {
        const char next = at + from.size() < ours.size() ? ours[at + from.size()] : ' ';
        if (next == ' ' || next == ')') ours.replace(at, from.size(), to);
      }
    }
    Statement s(&session());
    ASSERT_EQ(s.Prepare(ours), 0) << ours;
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(s.FetchAll(3 + 3 * s.description().row_words(), &rows), 0) << ours;
    Rows got = AsText(rows);
    Rows want = sqlite_.Query(ordered ? sql + " NULLS LAST" : sql);
    if (!ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << ours;
  }
  Sqlite sqlite_;
  std::string u_, k_;
};

TEST_F(GroupedSubqueryTest, ACorrelatedOneValueSubqueryInTheSelectListReadsTheGroup) {
  Fill("GSQ_U", "GSQ_K");
  ASSERT_EQ(session().Begin(), 0);
  Same("SELECT T.B, COUNT(*), (SELECT MAX(X.A) FROM U X WHERE X.B = T.B) FROM U T GROUP BY T.B");
  Same("SELECT T.B, (SELECT K.K FROM K K WHERE K.V = T.B) FROM U T GROUP BY T.B");
  Same(
      "SELECT T.B, SUM(T.A), (SELECT COUNT(*) FROM K K WHERE K.V < T.B) FROM U T GROUP BY T.B "
      "HAVING COUNT(*) > 2");
  Same(
      "SELECT T.C, T.B, (SELECT COUNT(*) FROM U X WHERE X.C = T.C AND X.B > T.B) + COUNT(*) "
      "FROM U T WHERE T.A > 2 GROUP BY T.C, T.B");
  Same(
      "SELECT T.B, (SELECT MIN(K.V) FROM K K WHERE K.V > T.B + 1) FROM U T GROUP BY T.B "
      "ORDER BY 1",
      true);
  // Uncorrelated, beside a correlated one.
  Same(
      "SELECT T.C, (SELECT MAX(V) FROM K), (SELECT COUNT(*) FROM U X WHERE X.C = T.C) "
      "FROM U T GROUP BY T.C");
  // Nested: the inner subquery reads the group's column through the outer one.
  Same(
      "SELECT T.B, (SELECT COUNT(*) FROM K K WHERE K.V IN (SELECT X.B FROM U X WHERE "
      "X.B <= T.B)) FROM U T GROUP BY T.B");
  // A subquery finding two rows for a group ends the statement.
  Statement two(&session());
  ASSERT_EQ(two.Prepare("SELECT T.B, (SELECT X.A FROM SYSADM.GSQ_U X WHERE X.B = T.B) FROM "
                        "SYSADM.GSQ_U T GROUP BY T.B"),
            0);
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(two.FetchAll(64, &rows), -10107);
  ASSERT_EQ(session().Rollback(), 0);
}

TEST_F(GroupedSubqueryTest, ASubqueryInTheHavingOfAGroupedSubquery) {
  Fill("GSH_U", "GSH_K");
  ASSERT_EQ(session().Begin(), 0);
  // The statement's own grouping first.
  Same(
      "SELECT B, COUNT(*) FROM U GROUP BY B HAVING COUNT(*) > (SELECT COUNT(*) FROM K WHERE "
      "V > 1)");
  Same(
      "SELECT T.B, COUNT(*) FROM U T GROUP BY T.B HAVING MAX(T.A) > (SELECT MAX(X.A) - 4 FROM U "
      "X WHERE X.B = T.B)");
  // A grouped subquery correlated with the row around it.
  Same(
      "SELECT T.A FROM U T WHERE T.B IN (SELECT X.B FROM U X WHERE X.C = T.C GROUP BY X.B "
      "HAVING COUNT(*) > (SELECT COUNT(*) FROM K WHERE V > 2))");
  // The HAVING's subquery reads the row around the grouped subquery (a
  // select list names no outer table: its WHERE does).
  Same(
      "SELECT T.A FROM U T WHERE EXISTS (SELECT X.B FROM U X WHERE X.A < T.A GROUP BY X.B "
      "HAVING MAX(X.A) > (SELECT MIN(K.V) FROM K K WHERE K.V < T.A - 12))");
  Same(
      "SELECT T.A FROM U T WHERE EXISTS (SELECT X.B FROM U X GROUP BY X.B HAVING MAX(X.A) > "
      "T.A AND COUNT(*) > (SELECT COUNT(*) FROM K K WHERE K.V < T.A))");
  Same(
      "SELECT T.A, (SELECT COUNT(*) FROM K K WHERE K.V IN (SELECT X.B FROM U X WHERE X.C = T.C "
      "GROUP BY X.B HAVING COUNT(*) >= (SELECT COUNT(*) FROM K J WHERE J.V < X.B))) FROM U T");
  Same(
      "SELECT T.A FROM U T WHERE T.B = (SELECT MAX(X.B) FROM U X WHERE X.C = T.C GROUP BY X.C "
      "HAVING SUM(X.A) > (SELECT SUM(V) FROM K))");
  // Not correlated.
  Same(
      "SELECT T.A FROM U T WHERE T.B IN (SELECT X.B FROM U X GROUP BY X.B HAVING COUNT(*) < "
      "(SELECT COUNT(*) FROM K))");
  ASSERT_EQ(session().Rollback(), 0);
}

}  // namespace
