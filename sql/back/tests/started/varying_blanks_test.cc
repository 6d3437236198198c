// Varying character values that differ only by trailing blanks ('t5',
// 't5 ', 't5  ') are three values, as the key of a varying column holds
// its length: a UNIQUE column and a varying primary key take all three, a
// lookup by the unique or primary key finds the one whose length it gives,
// and a plain WHERE, a secondary index, IN, ranges, DISTINCT, ORDER BY
// and a join over the keys agree with it and with SQLite's rows over the
// same values; for VARCHAR and national VARCHAR alike. A CHAR column's
// trailing blanks stay padding: against a varying value (by compare and
// by a lookup of its key) it is read without them. A LIKE of a literal
// prefix takes the values that are the prefix itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/started_clients.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;
using Sqlite = client_test::SqliteModel;

using VaryingBlanksTest = StartedClientsTest;

// The SQL of both sides from one text: '$' the schema (ours SYSADM.),
// '#' the tables' suffix, '@' a literal's prefix (ours N for national).
struct Kind {
  const char *varying, *fixed, *suffix, *prefix;
  std::string Ours(std::string sql) const {
    return Put(Put(Put(sql, '$', "SYSADM."), '#', suffix), '@', prefix);
  }
  std::string Theirs(std::string sql) const {
    return Put(Put(Put(sql, '$', ""), '#', suffix), '@', "");
  }
  static std::string Put(std::string sql, char mark, const std::string& what) {
    for (size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, 1, what);
    return sql;
  }
};

TEST_F(VaryingBlanksTest, TrailingBlanksOfAVaryingValueAreItsOwn) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  for (const Kind& kind : {Kind{"VARCHAR", "CHAR", "", ""},
                           Kind{"NATIONAL CHARACTER VARYING", "NATIONAL CHARACTER", "N", "N"}}) {
    SCOPED_TRACE(kind.varying);
    Sqlite sqlite;
    const auto both = [&](const std::string& sql) {
      ASSERT_EQ(Run(s, kind.Ours(sql)), 0) << kind.Ours(sql);
      sqlite.Exec(kind.Theirs(sql));
    };
    // VU unique, VN under an index, VS plain; VP's key varying. Large
    // enough that equalities on VU and on P are read by their keys.
    const std::string v = kind.varying, c = kind.fixed;
    both("CREATE TABLE $VB# (K INT, VU " + v + "(10), VN " + v + "(10), VS " + v + "(10), C " + c +
         "(6), PRIMARY KEY (K), UNIQUE (VU))");
    ASSERT_EQ(s.Commit(), 0);
    both("CREATE INDEX $VB#_VN ON $VB# (VN)");
    ASSERT_EQ(s.Commit(), 0);
    both("CREATE TABLE $VP# (P " + v + "(8), X INT, PRIMARY KEY (P))");
    ASSERT_EQ(s.Commit(), 0);
    // Row r: 't' and r / 3, then r % 3 blanks; the CHAR column the same.
    constexpr int kRows = 60;
    for (int r = 0; r < kRows; ++r) {
      const std::string value = "@'t" + std::to_string(r / 3) + std::string(r % 3, ' ') + "'";
      const std::string k = std::to_string(r);
      both("INSERT INTO $VB# VALUES (" + k + ", " + value + ", " + value + ", " + value + ", " +
           value + ")");
      both("INSERT INTO $VP# VALUES (" + value + ", " + k + ")");
    }
    ASSERT_EQ(s.Commit(), 0);
    // A CHAR column's values, padded to its width and read without the
    // padding against a varying value (SQLite's CHAR keeps no padding).
    both("CREATE TABLE $VC# (J INT, C " + c + "(4), PRIMARY KEY (J))");
    const char* fixed_values[] = {"@'t5'", "@'t6'", "@'t19'", "@'x'"};
    for (int j = 0; j < 4; ++j)
      both("INSERT INTO $VC# VALUES (" + std::to_string(j) + ", " + fixed_values[j] + ")");
    ASSERT_EQ(s.Commit(), 0);
    // A value taken already, with its own blanks, is refused by both keys.
    EXPECT_NE(Run(s, kind.Ours("INSERT INTO $VB# VALUES (100, @'t5 ', @'a', @'a', @'a')")), 0);
    ASSERT_EQ(s.Rollback(), 0);
    EXPECT_NE(Run(s, kind.Ours("INSERT INTO $VP# VALUES (@'t5  ', 100)")), 0);
    ASSERT_EQ(s.Rollback(), 0);

    std::vector<std::string> queries;
    for (const std::string col : {"VU", "VN", "VS"}) {
      for (const char* value : {"@'t5'", "@'t5 '", "@'t5  '", "@'t5   '", "@'t19'", "@'t7 '"}) {
        queries.push_back("SELECT K, " + col + " FROM $VB# WHERE " + col + " = " + value +
                          " ORDER BY K");
        queries.push_back("SELECT K FROM $VB# WHERE " + std::string(value) + " = " + col +
                          " ORDER BY K");
      }
      queries.push_back("SELECT K FROM $VB# WHERE " + col +
                        " IN (@'t3', @'t4  ', @'t9 ') ORDER BY K");
      queries.push_back("SELECT K FROM $VB# WHERE " + col + " > @'t5' AND " + col +
                        " < @'t6' ORDER BY K");
      queries.push_back("SELECT K FROM $VB# WHERE " + col +
                        " BETWEEN @'t1 ' AND @'t10' ORDER BY K");
      queries.push_back("SELECT K FROM $VB# WHERE " + col + " <> @'t2 ' AND K < 9 ORDER BY K");
      queries.push_back("SELECT K FROM $VB# WHERE " + col + " >= @'t2 ' AND K < 9 ORDER BY K");
      queries.push_back("SELECT " + col + ", K FROM $VB# WHERE K < 12 ORDER BY 1 DESC");
      queries.push_back("SELECT DISTINCT " + col + " FROM $VB# WHERE K < 15 ORDER BY 1");
      queries.push_back("SELECT COUNT(DISTINCT " + col + "), COUNT(*) FROM $VB#");
      // A literal prefix's LIKE reads a key range beside it: a value that
      // is the prefix itself is in the range.
      for (const char* pattern : {"@'t1%'", "@'t5%'", "@'t5 %'", "@'%'", "@'t1%%'", "@'t_%'"}) {
        queries.push_back("SELECT K FROM $VB# WHERE " + col + " LIKE " + pattern + " ORDER BY K");
        queries.push_back("SELECT K FROM $VB# WHERE " + col + " NOT LIKE " + pattern +
                          " ORDER BY K");
      }
    }
    for (const char* value : {"@'t5'", "@'t5 '", "@'t5  '", "@'t11  '", "@'t11   '"}) {
      queries.push_back("SELECT X, P FROM $VP# WHERE P = " + std::string(value));
      queries.push_back("SELECT X FROM $VP# WHERE X >= 0 AND P = " + std::string(value));
    }
    queries.push_back(
        "SELECT A.K, B.X FROM $VB# A, $VP# B WHERE A.VU = B.P AND A.K < 10 ORDER BY A.K");
    queries.push_back(
        "SELECT A.K, B.X FROM $VP# B, $VB# A WHERE B.P = A.VN AND B.X > 50 ORDER BY A.K");
    queries.push_back(
        "SELECT A.K FROM $VB# A WHERE A.VS = A.VU AND A.VN = A.VS AND K < 7 ORDER BY K");
    for (const std::string col : {"T.VU", "T.VN", "T.VS"}) {
      queries.push_back("SELECT S.J, T.K FROM $VC# S, $VB# T WHERE " + col +
                        " = S.C ORDER BY S.J, T.K");
      queries.push_back("SELECT S.J, T.K FROM $VB# T, $VC# S WHERE S.C = " + col +
                        " ORDER BY S.J, T.K");
    }
    queries.push_back("SELECT S.J, P.X FROM $VC# S, $VP# P WHERE P.P = S.C ORDER BY S.J");
    for (const std::string& q : queries)
      EXPECT_EQ(QueryRows(s, kind.Ours(q)), sqlite.Query(kind.Theirs(q))) << kind.Ours(q);
    // A CHAR value's blanks are padding: the three values of a base are one.
    for (const char* where : {"C = @'t5'", "@'t5 ' = C", "C = @'t5   '"}) {
      EXPECT_EQ(
          QueryRows(s, kind.Ours("SELECT K FROM $VB# WHERE " + std::string(where) + " ORDER BY K")),
          (Rows{{"15"}, {"16"}, {"17"}}))
          << where;
    }
  }
}

}  // namespace
