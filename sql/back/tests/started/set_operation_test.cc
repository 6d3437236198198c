// Set operations end to end: the client prepares UNION and UNION ALL
// queries (two and three operands, with ORDER BY, CHAR columns of
// different lengths, scrollable or not), reads their descriptions (the
// first operand's names, the types of the operation's rows) and fetches
// their rows, which equal SQLite's rows of the same query.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/sql_script.h"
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

class SetOperationTest : public client_test::AdminClientTest {
 protected:
  // A scrollable cursor's rows read from the first to the last and from
  // the last to the first are `want`, in its order.
  static void ExpectBothWays(Statement& cursor, const Rows& want) {
    std::vector<std::vector<Value>> forward, backward, one;
    for (int32_t rc = cursor.FetchScroll(client::Orientation::kFirst, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(client::Orientation::kNext, 0, 0, &one)) {
      forward.insert(forward.end(), one.begin(), one.end());
    }
    EXPECT_EQ(AsText(forward), want);
    for (int32_t rc = cursor.FetchScroll(client::Orientation::kLast, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(client::Orientation::kPrior, 0, 0, &one)) {
      backward.insert(backward.begin(), one.begin(), one.end());
    }
    EXPECT_EQ(AsText(backward), want);
  }
  // SYSADM.<u> (A key, B, C CHAR(10)) and SYSADM.<k> (K CHAR(3) key, V),
  // committed, their rows also in SQLite's tables U and K.
  void Fill(const std::string& u, const std::string& k, Sqlite* model) {
    std::vector<client_test::UserRow> rows;
    for (int32_t a = 1; a <= 14; ++a) {
      rows.push_back({a, a % 5 == 2 ? std::nullopt : std::optional<int32_t>(a % 6),
                      a % 4 == 0 ? "ab" : "c" + std::to_string(a % 9)});
    }
    client_test::FillUserTable(session(), u, rows, model, "U");
    ASSERT_EQ(MakeCharKeyTable(TheStartedDatabase(), k), "");
    model->Exec("CREATE TABLE K (K TEXT PRIMARY KEY, V INTEGER)");
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(session().Begin(), 0);
    Statement insert(&session());
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM." + k + " (K, V) VALUES (?, ?)", markers), 0);
    std::vector<std::vector<Value>> sets;
    const char* keys[] = {"ab", "c1", "c7", "zz", "q"};
    int32_t v = 0;
    for (const char* key : keys) {
      sets.push_back({Value::Text(key), v == 3 ? Value::Null() : Value::Integer(v)});
      model->Exec(std::string("INSERT INTO K VALUES ('") + key + "', " +
                  (v == 3 ? std::string("NULL") : std::to_string(v)) + ")");
      ++v;
    }
    ASSERT_EQ(insert.Execute(sets), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
};

TEST_F(SetOperationTest, UnionsGiveTheRowsOfSQLite) {
  Sqlite sqlite;
  Fill("SET_U", "SET_K", &sqlite);
  struct Query {
    std::string ours, theirs;
    bool ordered;  // else both sides are sorted before the comparison
  };
  const Query queries[] = {
      {"SELECT A, C FROM SYSADM.SET_U WHERE A < 6 UNION SELECT B, C FROM SYSADM.SET_U",
       "SELECT A, C FROM U WHERE A < 6 UNION SELECT B, C FROM U", false},
      {"SELECT B FROM SYSADM.SET_U UNION ALL SELECT V FROM SYSADM.SET_K",
       "SELECT B FROM U UNION ALL SELECT V FROM K", false},
      {"SELECT C, B FROM SYSADM.SET_U UNION ALL SELECT K, V FROM SYSADM.SET_K ORDER BY 1, 2",
       "SELECT C, B FROM U UNION ALL SELECT K, V FROM K ORDER BY 1, 2 NULLS LAST", true},
      // A union of three, sorted once.
      {"SELECT B FROM SYSADM.SET_U UNION SELECT V FROM SYSADM.SET_K UNION "
       "SELECT A FROM SYSADM.SET_U WHERE A > 10 ORDER BY 1 DESC",
       "SELECT B FROM U UNION SELECT V FROM K UNION SELECT A FROM U WHERE A > 10 "
       "ORDER BY 1 DESC NULLS FIRST",
       true},
      {"SELECT A, C FROM SYSADM.SET_U WHERE B = 1 UNION ALL SELECT V, K FROM SYSADM.SET_K "
       "UNION ALL SELECT A, C FROM SYSADM.SET_U WHERE A < 3",
       "SELECT A, C FROM U WHERE B = 1 UNION ALL SELECT V, K FROM K "
       "UNION ALL SELECT A, C FROM U WHERE A < 3",
       false},
      // CHAR(3) first, CHAR(10) second and the other way round: equal
      // values of the two lengths are one row.
      {"SELECT K FROM SYSADM.SET_K UNION SELECT C FROM SYSADM.SET_U ORDER BY 1",
       "SELECT K FROM K UNION SELECT C FROM U ORDER BY 1", true},
      {"SELECT C FROM SYSADM.SET_U UNION SELECT K FROM SYSADM.SET_K ORDER BY 1 DESC",
       "SELECT C FROM U UNION SELECT K FROM K ORDER BY 1 DESC", true},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.ours);
    Statement s(&session());
    ASSERT_EQ(s.Prepare(q.ours), 0);
    std::vector<std::vector<Value>> rows;
    // Two rows a block: the rows span several fetches.
    ASSERT_EQ(s.FetchAll(3 + 2 * s.description().row_words(), &rows), 0);
    Rows got = AsText(rows), want = sqlite.Query(q.theirs);
    ASSERT_FALSE(want.empty());
    if (!q.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
  ASSERT_EQ(session().Commit(), 0);
}

// INSERT ... SELECT from UNION and UNION ALL of two and three operands
// (duplicates kept or lost, CHAR lengths mixed, into a table with a key
// and one without, an operand reading the target itself, the result
// through a view WITH CHECK OPTION): after each statement the target's
// rows are SQLite's; a row of a duplicate key, or one the view does not
// show, refuses the whole statement in both.
TEST_F(SetOperationTest, AnInsertTakesTheRowsOfAUnion) {
  Sqlite sqlite;
  Fill("SIU_U", "SIU_K", &sqlite);
  for (const char* sql :
       {"CREATE TABLE SYSADM.SIU_T (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10))",
        "CREATE TABLE SYSADM.SIU_N (X INTEGER, Y CHAR(10))",
        "CREATE VIEW SYSADM.SIU_V AS SELECT A, B, C FROM SYSADM.SIU_T "
        "WHERE A < 1000 WITH CHECK OPTION"}) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    ASSERT_EQ(session().Commit(), 0);
  }
  sqlite.Exec("CREATE TABLE T (A INTEGER PRIMARY KEY, B INTEGER, C TEXT)");
  sqlite.Exec("CREATE TABLE N (X INTEGER, Y TEXT)");
  struct Change {
    std::string ours, theirs;
    int32_t code;  // 0, or the refusal (SQLite refuses it too)
  };
  const Change changes[] = {
      {"INSERT INTO SYSADM.SIU_T SELECT A, B, C FROM SYSADM.SIU_U WHERE A < 5 UNION "
       "SELECT COALESCE(V, 9) + 100, V, K FROM SYSADM.SIU_K",
       "INSERT INTO T SELECT A, B, C FROM U WHERE A < 5 UNION SELECT COALESCE(V, 9) + 100, V, K "
       "FROM K",
       0},
      {"INSERT INTO SYSADM.SIU_N (Y, X) SELECT C, B FROM SYSADM.SIU_U UNION ALL "
       "SELECT K, V FROM SYSADM.SIU_K",
       "INSERT INTO N (Y, X) SELECT C, B FROM U UNION ALL SELECT K, V FROM K", 0},
      {"INSERT INTO SYSADM.SIU_N SELECT B, C FROM SYSADM.SIU_U UNION SELECT V, K FROM SYSADM.SIU_K",
       "INSERT INTO N SELECT B, C FROM U UNION SELECT V, K FROM K", 0},
      // Three operands, UNION under UNION ALL.
      {"INSERT INTO SYSADM.SIU_N SELECT B, C FROM SYSADM.SIU_U WHERE A > 10 UNION ALL "
       "SELECT V, K FROM SYSADM.SIU_K UNION SELECT B, C FROM SYSADM.SIU_U WHERE A > 8",
       "INSERT INTO N SELECT B, C FROM U WHERE A > 10 UNION ALL SELECT V, K FROM K UNION "
       "SELECT B, C FROM U WHERE A > 8",
       0},
      // Its operands read the target: every row is there before the first is added.
      {"INSERT INTO SYSADM.SIU_N SELECT X + 1, Y FROM SYSADM.SIU_N UNION ALL "
       "SELECT X, Y FROM SYSADM.SIU_N WHERE X > 3",
       "INSERT INTO N SELECT X + 1, Y FROM N UNION ALL SELECT X, Y FROM N WHERE X > 3", 0},
      {"INSERT INTO SYSADM.SIU_T SELECT A + 2000, B, C FROM SYSADM.SIU_T UNION "
       "SELECT A + 3000, B, C FROM SYSADM.SIU_T",
       "INSERT INTO T SELECT A + 2000, B, C FROM T UNION SELECT A + 3000, B, C FROM T", 0},
      // A duplicate key: nothing is added.
      {"INSERT INTO SYSADM.SIU_T SELECT A + 400, B, C FROM SYSADM.SIU_U UNION ALL "
       "SELECT A + 400, B, 'again' FROM SYSADM.SIU_U WHERE A = 3",
       "INSERT INTO T SELECT A + 400, B, C FROM U UNION ALL "
       "SELECT A + 400, B, 'again' FROM U WHERE A = 3",
       -10101},
      {"INSERT INTO SYSADM.SIU_V SELECT A + 500, B, C FROM SYSADM.SIU_U UNION "
       "SELECT A + 600, B, C FROM SYSADM.SIU_U",
       "INSERT INTO T SELECT A + 500, B, C FROM U UNION SELECT A + 600, B, C FROM U", 0},
      {"INSERT INTO SYSADM.SIU_V SELECT A + 700, B, C FROM SYSADM.SIU_U UNION "
       "SELECT A + 990, B, C FROM SYSADM.SIU_U",
       "", -10104},
  };
  const auto trimmed = [](Rows rows) {
    for (auto& row : rows)
      for (std::string& v : row)
        while (!v.empty() && v.back() == ' ') v.pop_back();
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.ours);
    const client::SqlOutcome o = client::RunSql(&session(), c.ours);
    const int32_t code =
        o.status == 0 || o.conditions.empty() ? o.status : o.conditions[0].native_error;
    EXPECT_EQ(code, c.code) << client::FormatError(o);
    if (c.code == 0) {
      sqlite.Exec(c.theirs);
    } else if (!c.theirs.empty()) {
      EXPECT_FALSE(sqlite.Refuses(c.theirs).empty()) << c.theirs;
    }
    ASSERT_EQ(session().Commit(), 0);
    for (const auto& [ours, theirs] :
         {std::pair<std::string, std::string>{"SELECT A, B, C FROM SYSADM.SIU_T",
                                              "SELECT A, B, C FROM T"},
          {"SELECT X, Y FROM SYSADM.SIU_N", "SELECT X, Y FROM N"}}) {
      Statement s(&session());
      ASSERT_EQ(s.Prepare(ours), 0);
      std::vector<std::vector<Value>> rows;
      ASSERT_EQ(s.FetchAll(3 + 20 * s.description().row_words(), &rows), 0);
      EXPECT_EQ(trimmed(AsText(rows)), trimmed(sqlite.Query(theirs))) << ours;
    }
    ASSERT_EQ(session().Commit(), 0);
  }
}

// A prepared INSERT from a UNION ALL with parameter markers, run twice
// with other values: each run inserts its own rows only (the table the
// operands fill starts empty at every run); the target's rows are
// SQLite's after the same two statements with the values written in.
TEST_F(SetOperationTest, AnInsertFromAUnionRunAgainTakesItsOwnRows) {
  Sqlite sqlite;
  Fill("SIA_U", "SIA_K", &sqlite);
  const client::SqlOutcome made =
      client::RunSql(&session(), "CREATE TABLE SYSADM.SIA_T (X INTEGER, Y CHAR(10))");
  ASSERT_EQ(made.status, 0) << client::FormatError(made);
  ASSERT_EQ(session().Commit(), 0);
  sqlite.Exec("CREATE TABLE T (X INTEGER, Y TEXT)");
  client::PrepareOptions markers;
  markers.kind = 2;
  Statement insert(&session());
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.SIA_T SELECT A, C FROM SYSADM.SIA_U WHERE A > ? "
                           "UNION ALL SELECT V, K FROM SYSADM.SIA_K WHERE V < ?",
                           markers),
            0);
  for (const auto& [above, below] : {std::pair<int32_t, int32_t>{10, 2}, {12, 5}}) {
    EXPECT_EQ(insert.Execute({{Value::Integer(above), Value::Integer(below)}}), 0);
    sqlite.Exec("INSERT INTO T SELECT A, C FROM U WHERE A > " + std::to_string(above) +
                " UNION ALL SELECT V, K FROM K WHERE V < " + std::to_string(below));
  }
  ASSERT_EQ(session().Commit(), 0);
  Statement q(&session());
  ASSERT_EQ(q.Prepare("SELECT X, Y FROM SYSADM.SIA_T ORDER BY X, Y"), 0);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(q.FetchAll(3 + 20 * q.description().row_words(), &rows), 0);
  Rows got = AsText(rows);
  for (auto& row : got)
    while (!row[1].empty() && row[1].back() == ' ') row[1].pop_back();
  EXPECT_EQ(got, sqlite.Query("SELECT X, Y FROM T ORDER BY X, Y"));
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(SetOperationTest, TheDescriptionNamesTheFirstOperandsColumnsWithTheResultsTypes) {
  Sqlite sqlite;
  Fill("SET_D", "SET_DK", &sqlite);
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::vector<int32_t> lengths;  // characters of the CHAR columns, else -1
    std::vector<bool> nullable;
  };
  const Case cases[] = {
      // CHAR(3) with CHAR(10) is CHAR(10), whichever comes first; the key K
      // is not nullable, B is.
      {"SELECT K, V FROM SYSADM.SET_DK UNION SELECT C, A FROM SYSADM.SET_D",
       {"K", "V"},
       {10, -1},
       {true, true}},
      {"SELECT C AS NAME, A FROM SYSADM.SET_D UNION ALL SELECT K, V FROM SYSADM.SET_DK "
       "ORDER BY 2",
       {"NAME", "A"},
       {10, -1},
       {true, true}},
      {"SELECT K FROM SYSADM.SET_DK UNION SELECT K FROM SYSADM.SET_DK", {"K"}, {3}, {false}},
      {"SELECT A FROM SYSADM.SET_D UNION SELECT A FROM SYSADM.SET_D UNION ALL "
       "SELECT B FROM SYSADM.SET_D",
       {"A"},
       {-1},
       {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Statement s(&session());
    ASSERT_EQ(s.Prepare(c.text), 0);
    const client::StatementDescription& d = s.description();
    ASSERT_EQ(d.columns.size(), c.names.size());
    for (size_t i = 0; i < d.columns.size(); ++i) {
      EXPECT_EQ(d.columns[i].name, c.names[i]) << i;
      EXPECT_EQ(d.columns[i].type.nullable, c.nullable[i]) << i;
      if (c.lengths[i] >= 0) {
        EXPECT_TRUE(client::IsCharacterType(d.columns[i].type.code)) << i;
        EXPECT_EQ(d.columns[i].type.length, c.lengths[i]) << i;
      }
    }
    std::vector<std::vector<Value>> rows;
    EXPECT_EQ(s.FetchAll(3 + 3 * d.row_words(), &rows), 0);
    EXPECT_FALSE(rows.empty());
  }
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(SetOperationTest, AScrollableUnionReadsBothWays) {
  Sqlite sqlite;
  Fill("SET_S", "SET_SK", &sqlite);
  const std::string text =
      "SELECT C, B FROM SYSADM.SET_S UNION SELECT K, V FROM SYSADM.SET_SK ORDER BY 1, 2";
  const Rows want =
      sqlite.Query("SELECT C, B FROM U UNION SELECT K, V FROM K ORDER BY 1, 2 NULLS LAST");
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  Statement cursor(&session());
  ASSERT_EQ(cursor.Prepare(text, scroll), 0);
  ASSERT_EQ(cursor.description().columns.size(), 2u);
  ExpectBothWays(cursor, want);
  ASSERT_EQ(session().Commit(), 0);
}

// A DISTINCT operand of a UNION ALL keeps one of its own equal rows, the
// other operand every row: through a view of the union, a scrollable
// cursor over it (read both ways) and a second open of one statement, the
// rows are SQLite's.
TEST_F(SetOperationTest, ADistinctOperandOfAUnionAllThroughAViewAndAScrollableCursor) {
  Sqlite sqlite;
  Fill("SET_DU", "SET_DUK", &sqlite);
  ASSERT_EQ(client::RunSql(&session(),
                           "CREATE VIEW SYSADM.SET_DUV (B) AS SELECT DISTINCT B FROM SYSADM.SET_DU "
                           "UNION ALL SELECT V FROM SYSADM.SET_DUK")
                .status,
            0);
  ASSERT_EQ(session().Commit(), 0);
  sqlite.Exec("CREATE VIEW DV AS SELECT DISTINCT B FROM U UNION ALL SELECT V FROM K");
  const struct {
    std::string ours, theirs;
  } queries[] = {
      {"SELECT B FROM SYSADM.SET_DUV", "SELECT B FROM DV"},
      {"SELECT B, COUNT(*) FROM SYSADM.SET_DUV GROUP BY B",
       "SELECT B, COUNT(*) FROM DV GROUP BY B"},
      {"SELECT V FROM SYSADM.SET_DUK UNION ALL SELECT DISTINCT B FROM SYSADM.SET_DU",
       "SELECT V FROM K UNION ALL SELECT DISTINCT B FROM U"},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.ours);
    Statement s(&session());
    ASSERT_EQ(s.Prepare(q.ours), 0);
    for (int run = 0; run < 2; ++run) {
      if (run == 1) {
        ASSERT_EQ(s.Open({}), 0);
      }
      std::vector<std::vector<Value>> rows;
      ASSERT_EQ(s.FetchAll(3 + 2 * s.description().row_words(), &rows), 0);
      Rows got = AsText(rows), want = sqlite.Query(q.theirs);
      ASSERT_FALSE(want.empty());
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "run " << run;
    }
  }
  const std::string text =
      "SELECT DISTINCT C, B FROM SYSADM.SET_DU UNION ALL SELECT K, V FROM SYSADM.SET_DUK ORDER BY "
      "1, 2";
  const Rows want = sqlite.Query(
      "SELECT DISTINCT C, B FROM U UNION ALL SELECT K, V FROM K ORDER BY 1, 2 NULLS LAST");
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  Statement cursor(&session());
  ASSERT_EQ(cursor.Prepare(text, scroll), 0);
  ExpectBothWays(cursor, want);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace
