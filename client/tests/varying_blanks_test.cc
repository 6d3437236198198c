// VARCHAR values that differ only by trailing blanks ('t5', 't5 ', 't5  ')
// are three values, as the key of a VARCHAR column holds its length: a
// UNIQUE column and a VARCHAR primary key take all three, a lookup by the
// unique or primary key finds the one whose length it gives, and a plain
// WHERE, a secondary index, IN, ranges, DISTINCT, GROUP BY and a join over
// the keys agree with it and with SQLite's rows over the same values. A
// CHAR column's trailing blanks stay padding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "client/tests/started_clients.h"
#include "client/tests/user_rows.h"

namespace {

using client::Statement;
using client::Value;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

using VaryingBlanksTest = StartedClientsTest;

TEST_F(VaryingBlanksTest, TrailingBlanksOfAVaryingValueAreItsOwn) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  Sqlite sqlite;
  // VU unique, VN under an index, VS plain; VP's key a VARCHAR. Large
  // enough that equalities on VU and on P are read by their keys.
  const std::string vb = "(K INT, VU VARCHAR(10), VN VARCHAR(10), VS VARCHAR(10), C CHAR(6), ";
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.VB " + vb + "PRIMARY KEY (K), UNIQUE (VU))"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE INDEX SYSADM.VB_VN ON SYSADM.VB (VN)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.VP (P VARCHAR(8), X INT, PRIMARY KEY (P))"), 0);
  ASSERT_EQ(s.Commit(), 0);
  sqlite.Exec("CREATE TABLE VB " + vb + "PRIMARY KEY (K), UNIQUE (VU))");
  sqlite.Exec("CREATE TABLE VP (P VARCHAR(8), X INT, PRIMARY KEY (P))");
  // Row r: 't' and r / 3, then r % 3 blanks; the CHAR column the same.
  constexpr int kRows = 60;
  const auto value = [](int r) { return "t" + std::to_string(r / 3) + std::string(r % 3, ' '); };
  for (int r = 0; r < kRows; ++r) {
    const std::string v = "'" + value(r) + "'", k = std::to_string(r);
    for (const std::string& sql :
         {"INSERT INTO %VB VALUES (" + k + ", " + v + ", " + v + ", " + v + ", " + v + ")",
          "INSERT INTO %VP VALUES (" + v + ", " + k + ")"}) {
      std::string ours = sql, theirs = sql;
      ours.replace(ours.find('%'), 1, "SYSADM.");
      theirs.erase(theirs.find('%'), 1);
      ASSERT_EQ(Run(s, ours), 0) << ours;
      sqlite.Exec(theirs);
    }
  }
  ASSERT_EQ(s.Commit(), 0);
  // A value taken already, with its own blanks, is refused by both keys.
  EXPECT_NE(Run(s, "INSERT INTO SYSADM.VB VALUES (100, 't5 ', 'a', 'a', 'a')"), 0);
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_NE(Run(s, "INSERT INTO SYSADM.VP VALUES ('t5  ', 100)"), 0);
  ASSERT_EQ(s.Rollback(), 0);

  std::vector<std::string> queries;
  for (const char* column : {"VU", "VN", "VS"}) {
    const std::string c = column;
    for (const char* v : {"'t5'", "'t5 '", "'t5  '", "'t5   '", "'t19'", "'t7 '"}) {
      queries.push_back("SELECT K, " + c + " FROM %VB WHERE " + c + " = " + v + " ORDER BY K");
      queries.push_back("SELECT K FROM %VB WHERE " + std::string(v) + " = " + c + " ORDER BY K");
    }
    queries.push_back("SELECT K FROM %VB WHERE " + c + " IN ('t3', 't4  ', 't9 ') ORDER BY K");
    queries.push_back("SELECT K FROM %VB WHERE " + c + " > 't5' AND " + c + " < 't6' ORDER BY K");
    queries.push_back("SELECT K FROM %VB WHERE " + c + " BETWEEN 't1 ' AND 't10' ORDER BY K");
    queries.push_back("SELECT K FROM %VB WHERE " + c + " <> 't2 ' AND K < 9 ORDER BY K");
    queries.push_back("SELECT " + c + ", K FROM %VB WHERE K < 12 ORDER BY 1 DESC");
    queries.push_back("SELECT DISTINCT " + c + " FROM %VB WHERE K < 15 ORDER BY 1");
    queries.push_back("SELECT COUNT(DISTINCT " + c + "), COUNT(*) FROM %VB");
  }
  for (const char* v : {"'t5'", "'t5 '", "'t5  '", "'t11  '", "'t11   '"}) {
    queries.push_back("SELECT X, P FROM %VP WHERE P = " + std::string(v));
    queries.push_back("SELECT X FROM %VP WHERE X >= 0 AND P = " + std::string(v));
  }
  queries.push_back("SELECT A.K, B.X FROM %VB A, %VP B WHERE A.VU = B.P AND A.K < 10 ORDER BY A.K");
  queries.push_back("SELECT A.K, B.X FROM %VP B, %VB A WHERE B.P = A.VN AND B.X > 50 ORDER BY A.K");
  queries.push_back("SELECT A.K FROM %VB A WHERE A.VS = A.VU AND A.VN = A.VS AND K < 7 ORDER BY K");
  for (std::string q : queries) {
    std::string theirs = q;
    for (size_t at; (at = q.find('%')) != std::string::npos;) q.replace(at, 1, "SYSADM.");
    for (size_t at; (at = theirs.find('%')) != std::string::npos;) theirs.erase(at, 1);
    EXPECT_EQ(QueryRows(s, q), sqlite.Query(theirs)) << q;
  }
  // A CHAR value's blanks are padding: the three values of a base are one.
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.VB WHERE C = 't5' ORDER BY K"),
            (Rows{{"15"}, {"16"}, {"17"}}));
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.VB WHERE 't5 ' = C ORDER BY K"),
            (Rows{{"15"}, {"16"}, {"17"}}));
}

}  // namespace
