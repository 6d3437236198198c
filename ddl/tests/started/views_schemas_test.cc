// Views and schemas end to end: the client defines views and schemas on
// the created and started database, reads the rows of the views (over
// joins, groups and computed columns) against SQLite's rows of the same
// views, and reads back what the catalog keeps of each: the view's
// privileges, its texts, the order in which a schema's definitions were
// made, and nothing at all of a definition that was refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "ddl/create_view.h"
#include "ddl/definition_executor.h"
#include "ddl/dependents.h"
#include "ddl/tests/started/losing_commit.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"

namespace {

using client::Value;
using client_test::AsText;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

class ViewsSchemasTest : public client_test::AdminClientTest {
 protected:
  client::SqlOutcome RunAs(ClientConnection& c, const std::string& sql) {
    return client::RunSql(c.session.get(), sql);
  }
  // The statement ran (a definition: committed).
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  // SYSADM.<name> (A INTEGER key, B INTEGER, C CHAR(10)) made by CREATE
  // TABLE and filled, committed; the same rows in SQLite's <name>.
  void Fill(const std::string& name, const std::vector<client_test::UserRow>& rows, Sqlite* model) {
    Ok("CREATE TABLE SYSADM." + name + " (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10))");
    model->Exec("CREATE TABLE " + name + " (A INTEGER PRIMARY KEY, B INTEGER, C TEXT)");
    for (const client_test::UserRow& r : rows) {
      const std::string values = std::to_string(r.a) + ", " +
                                 (r.b ? std::to_string(*r.b) : std::string("NULL")) + ", '" + r.c +
                                 "'";
      Ok("INSERT INTO SYSADM." + name + " (A, B, C) VALUES (" + values + ")");
      model->Exec("INSERT INTO " + name + " VALUES (" + values + ")");
    }
    ASSERT_EQ(session().Commit(), 0);
  }
  // The dependency walk over `object_id` in a work of its own, committed:
  // what a change of the object leaves its dependents (their trees gone).
  void DropDependentTrees(int32_t object_id) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    DDListDeps(db.base, pb, object_id);
    ASSERT_EQ(pb[0], 0);
    int32_t end[2] = {0, db.admin_usr};
    DDEndWork(db.base, end);
    ASSERT_EQ(end[0], 0);
  }
  // SELECT on `id` and its columns A and B for `user` (a 7-letter name),
  // granted by SYSADM without grant option: the rows a grant writes.
  void GrantSelectOnAB(int32_t id, const char* user) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    DDInsTablePriv(db.base, pb, id, 1, user, 7, "SYSADM", 6, false, false);
    ASSERT_EQ(pb[0], 0);
    for (const char* column : {"A", "B"}) {
      DDInsColumnPriv(db.base, pb, id, 1, column, 1, user, 7, "SYSADM", 6, false);
      ASSERT_EQ(pb[0], 0);
    }
    int32_t end[2] = {0, db.admin_usr};
    DDEndWork(db.base, end);
    ASSERT_EQ(end[0], 0);
  }
  int32_t IdOf(const std::string& schema, const std::string& name) {
    const Rows r = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = '" + schema +
                         "' AND OBJECT_NAME = '" + name + "'");
    return r.size() == 1 ? std::stoi(r[0][0]) : 0;
  }
};

// Two tables with NULLs, in both engines, and views over a join, a left
// join, groups (with HAVING), computed columns, DISTINCT, a view of a view
// and a view of a grouped view: each view's rows, and queries over the
// views (a grouped view read with a condition, counted, joined, ordered;
// a grouping over a computed column; views in IN, EXISTS and one-value
// subqueries), are SQLite's.
TEST_F(ViewsSchemasTest, ViewsGiveTheRowsOfSQLite) {
  Sqlite sqlite;
  std::vector<client_test::UserRow> rows;
  for (int32_t a = 1; a <= 15; ++a) {
    rows.push_back({a, a % 4 == 3 ? std::nullopt : std::optional<int32_t>(a % 5),
                    a % 3 == 0 ? "x" : "y" + std::to_string(a % 4)});
  }
  Fill("VW_T", rows, &sqlite);
  std::vector<client_test::UserRow> others;
  for (int32_t a = 1; a <= 6; ++a)
    others.push_back({a, a == 4 ? std::nullopt : std::optional<int32_t>(a * 10), "o"});
  Fill("VW_S", others, &sqlite);
  struct View {
    std::string name, query;
  };
  const View views[] = {
      {"VW_PLAIN", "SELECT A, C FROM SYSADM.VW_T"},
      {"VW_WHERE", "SELECT A, C FROM SYSADM.VW_T WHERE B > 1"},
      {"VW_JOIN", "SELECT T.A, T.C, S.B AS SB FROM SYSADM.VW_T T, SYSADM.VW_S S WHERE T.B = S.A"},
      {"VW_LEFT", "SELECT T.A, S.B AS SB FROM SYSADM.VW_T T LEFT JOIN SYSADM.VW_S S ON T.B = S.A"},
      {"VW_GROUP",
       "SELECT B, COUNT(*) AS N, SUM(A) AS TOTAL, MAX(C) AS HIGH FROM SYSADM.VW_T GROUP BY B"},
      {"VW_HAVING", "SELECT C, COUNT(B) AS N FROM SYSADM.VW_T GROUP BY C HAVING COUNT(*) > 2"},
      {"VW_EXPR", "SELECT A, A * 2 + 1 AS TWICE, B - A AS DIFF, C FROM SYSADM.VW_T WHERE A > 3"},
      {"VW_CASE",
       "SELECT A, CASE WHEN B IS NULL THEN -1 ELSE B END AS BB FROM SYSADM.VW_T WHERE C <> 'x'"},
      {"VW_OF_VIEW", "SELECT A, TWICE FROM SYSADM.VW_EXPR WHERE DIFF > -10"},
      {"VW_DISTINCT", "SELECT DISTINCT B FROM SYSADM.VW_T"},
      {"VW_OF_GROUP", "SELECT B, N FROM SYSADM.VW_GROUP WHERE N > 1"},
      {"VW_UNION", "SELECT A, B FROM SYSADM.VW_T WHERE A < 4 UNION SELECT A, B FROM SYSADM.VW_S"},
      {"VW_UNION_ALL", "SELECT B FROM SYSADM.VW_T WHERE A < 4 UNION ALL SELECT B FROM SYSADM.VW_S"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Ok("CREATE VIEW SYSADM." + v.name + " AS " + v.query);
    sqlite.Exec("CREATE VIEW " + v.name + " AS " + client_test::WithoutSchema(v.query));
  }
  const std::string queries[] = {
      "SELECT * FROM VW_PLAIN",
      "SELECT * FROM VW_WHERE",
      "SELECT * FROM VW_JOIN",
      "SELECT * FROM VW_LEFT",
      "SELECT * FROM VW_EXPR",
      "SELECT * FROM VW_CASE",
      "SELECT * FROM VW_OF_VIEW",
      "SELECT * FROM VW_DISTINCT",
      "SELECT E.A, E.TWICE, J.SB FROM VW_EXPR E, VW_JOIN J WHERE E.A = J.A",
      "SELECT * FROM VW_GROUP",
      "SELECT * FROM VW_HAVING",
      "SELECT * FROM VW_OF_GROUP",
      "SELECT B, N FROM VW_GROUP WHERE TOTAL > 10",
      "SELECT COUNT(*) FROM VW_GROUP",
      "SELECT C, SUM(TWICE) FROM VW_EXPR GROUP BY C",
      "SELECT * FROM VW_UNION",
      "SELECT A FROM VW_T WHERE B IN (SELECT B FROM VW_GROUP WHERE N > 2)",
      "SELECT A FROM VW_T WHERE B IN (SELECT A FROM VW_WHERE)",
      "SELECT A FROM VW_T WHERE B IN (SELECT B FROM VW_DISTINCT)",
      "SELECT A FROM VW_T WHERE B = (SELECT MAX(N) FROM VW_GROUP)",
      "SELECT A FROM VW_T WHERE EXISTS (SELECT * FROM VW_GROUP G WHERE G.B = VW_T.B AND G.N > 2)",
      "SELECT A FROM VW_T WHERE B IN (SELECT B FROM VW_UNION)",
      "SELECT A FROM VW_T WHERE EXISTS (SELECT * FROM VW_EXPR E WHERE E.A = VW_T.A + 1)",
      "SELECT B, N FROM VW_GROUP ORDER BY N DESC, B",
      "SELECT A, TWICE FROM VW_EXPR ORDER BY TWICE DESC",
      "SELECT DISTINCT N FROM VW_GROUP",
      "SELECT A FROM VW_UNION ORDER BY A",
      "SELECT * FROM VW_UNION_ALL",
      "SELECT A FROM VW_UNION WHERE B > 5",
      "SELECT U.A, T.C FROM VW_UNION U, VW_T T WHERE U.A = T.A",
      "SELECT G.B, G.N, E.A FROM VW_GROUP G, VW_EXPR E WHERE G.B = E.DIFF + E.A",
      "SELECT G.B, H.C FROM VW_GROUP G, VW_HAVING H WHERE G.N = H.N",
      "SELECT T.A, G.N FROM VW_T T LEFT JOIN VW_GROUP G ON T.B = G.B",
      "SELECT A, TWICE FROM VW_OF_VIEW WHERE TWICE < 25",
      "SELECT J.A, J.SB FROM VW_JOIN J WHERE J.SB > 10",
  };
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    std::string ours = q;
    for (const char* name :
         {"VW_T", "VW_PLAIN", "VW_WHERE", "VW_JOIN", "VW_LEFT", "VW_GROUP", "VW_HAVING", "VW_EXPR",
          "VW_CASE", "VW_OF_VIEW", "VW_DISTINCT", "VW_OF_GROUP", "VW_UNION_ALL", "VW_UNION"}) {
      // Qualify the views' names in our text (the view names are unique
      // words of the query).
      const std::string n = name;
      for (size_t p = 0; (p = ours.find(n, p)) != std::string::npos; p += n.size() + 7) {
        const bool whole = (p == 0 || ours[p - 1] == ' ') &&
                           (p + n.size() == ours.size() || ours[p + n.size()] == ' ');
        if (!whole) continue;
        ours.insert(p, "SYSADM.");
      }
    }
    Rows got = Query(ours), want = sqlite.Query(q);
    // Rows in the order asked for, else in any.
    if (q.find("ORDER BY") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
  ASSERT_EQ(session().Commit(), 0);
}

// Grouping over the columns a view computes (arithmetic, CASE, a
// concatenation, a NULL group among them), with WHERE, HAVING, ORDER BY,
// set functions over other computed columns, a join, a subquery, and a
// view defined by such a grouping (whose stored query groups over the
// expressions themselves), gives SQLite's rows. A GROUP BY of an
// expression written in the query itself is refused by the grammar
// (-12101): a grouping item is a column.
TEST_F(ViewsSchemasTest, GroupingOverAViewsComputedColumnsGivesTheRowsOfSQLite) {
  Sqlite sqlite;
  std::vector<client_test::UserRow> rows;
  for (int32_t a = 1; a <= 17; ++a) {
    rows.push_back({a, a % 5 == 4 ? std::nullopt : std::optional<int32_t>(a % 4 - 1),
                    a % 3 == 0 ? "p" : "q" + std::to_string(a % 2)});
  }
  Fill("VGX_T", rows, &sqlite);
  struct View {
    std::string name, query;
  };
  const View views[] = {
      {"VGX_E",
       "SELECT A, B * 2 + 1 AS B2, CASE WHEN B IS NULL THEN 'none' WHEN B > 0 THEN 'pos' "
       "ELSE 'neg' END AS SIGN, TRIM(C) || '-' AS CC, A - B AS D FROM SYSADM.VGX_T"},
      {"VGX_G",
       "SELECT SIGN, B2, COUNT(*) AS N, SUM(A) AS TOTAL FROM SYSADM.VGX_E GROUP BY SIGN, B2"},
      {"VGX_H",
       "SELECT CC, MAX(D) AS HIGH FROM SYSADM.VGX_E WHERE A > 2 GROUP BY CC HAVING COUNT(*) > 1"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Ok("CREATE VIEW SYSADM." + v.name + " AS " + v.query);
    sqlite.Exec("CREATE VIEW " + v.name + " AS " + client_test::WithoutSchema(v.query));
  }
  const std::string queries[] = {
      "SELECT B2, COUNT(*) FROM VGX_E GROUP BY B2",
      "SELECT SIGN, COUNT(*), SUM(A), MIN(CC) FROM VGX_E GROUP BY SIGN",
      "SELECT CC, SIGN, COUNT(D) FROM VGX_E GROUP BY CC, SIGN",
      "SELECT B2, SUM(D) FROM VGX_E WHERE A > 3 GROUP BY B2 HAVING COUNT(*) > 1",
      "SELECT SIGN, MAX(B2) FROM VGX_E GROUP BY SIGN ORDER BY 2 DESC, 1",
      "SELECT E.SIGN, COUNT(*) FROM VGX_E E, VGX_T T WHERE E.A = T.A + 1 GROUP BY E.SIGN",
      "SELECT A FROM VGX_T WHERE B * 2 + 1 IN (SELECT B2 FROM VGX_E GROUP BY B2 HAVING COUNT(*) > "
      "3)",
      "SELECT * FROM VGX_G",
      "SELECT SIGN, N FROM VGX_G WHERE TOTAL > 20",
      "SELECT * FROM VGX_H",
      "SELECT SIGN, SUM(N) FROM VGX_G GROUP BY SIGN",
  };
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    std::string ours = q;
    for (const char* name : {"VGX_T", "VGX_E", "VGX_G", "VGX_H"}) {
      const std::string n = name;
      for (size_t p = 0; (p = ours.find(n, p)) != std::string::npos; p += n.size() + 7)
        ours.insert(p, "SYSADM.");
    }
    // A null sorts above every value.
    std::string theirs = q;
    if (const size_t p = theirs.find("DESC"); p != std::string::npos)
      theirs.insert(p + 4, " NULLS FIRST");
    Rows got = Query(ours), want = sqlite.Query(theirs);
    ASSERT_FALSE(want.empty());
    if (q.find("ORDER BY") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
  std::string message;
  EXPECT_EQ(Refused(Run("SELECT B + 1, COUNT(*) FROM SYSADM.VGX_T GROUP BY B + 1")), -12101);
  ASSERT_EQ(session().Commit(), 0);
}

// A view's name in use (a view's or a table's): -12560 with the qualified
// name, and nothing written.
TEST_F(ViewsSchemasTest, AViewsNameInUseIsRefused) {
  Ok("CREATE TABLE SYSADM.VN_T (A INTEGER PRIMARY KEY, B INTEGER)");
  Ok("CREATE VIEW SYSADM.VN_V AS SELECT A FROM SYSADM.VN_T");
  const Rows before = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS");
  for (const char* name : {"VN_V", "VN_T"}) {
    SCOPED_TRACE(name);
    std::string message;
    EXPECT_EQ(Refused(Run(std::string("CREATE VIEW ") + name + " AS SELECT B FROM SYSADM.VN_T"),
                      &message),
              -12560);
    EXPECT_NE(message.find(std::string("SYSADM.") + name), std::string::npos) << message;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS"), before);
  EXPECT_EQ(Objects("VN_V"), (Rows{{"SYSADM", "VIEW"}}));
}

// The creator's SELECT on a view passes on only when the creator may pass
// on SELECT of what the view reads: a view over a table its creator holds
// SELECT on without grant option gets a SELECT row that is not grantable;
// over the creator's own table, a grantable one.
TEST_F(ViewsSchemasTest, TheViewsSelectIsGrantableOnlyWhereWhatItReadsIs) {
  Ok("CREATE IDENT VG_USER AS USER IDENTIFIED 'vg-pass' WITH SCHEMA");
  Ok("CREATE TABLE SYSADM.VG_T (A INTEGER PRIMARY KEY, B INTEGER)");
  Ok("INSERT INTO SYSADM.VG_T (A, B) VALUES (1, 10)");
  Ok("INSERT INTO SYSADM.VG_T (A, B) VALUES (2, NULL)");
  ASSERT_EQ(session().Commit(), 0);
  // SELECT on the table for VG_USER, without grant option (there is no
  // GRANT yet: the rows a grant writes).
  const int32_t table = IdOf("SYSADM", "VG_T");
  ASSERT_GT(table, 0);
  ASSERT_NO_FATAL_FAILURE(GrantSelectOnAB(table, "VG_USER"));
  ClientConnection user = LoggedIn("VG_USER", "vg-pass");
  client::SqlOutcome o =
      RunAs(user, "CREATE VIEW VG_V AS SELECT A, B FROM SYSADM.VG_T WHERE A > 0");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  o = RunAs(user, "SELECT * FROM VG_USER.VG_V");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  Rows rows = AsText(o.rows);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{{"1", "10"}, {"2", "NULL"}}));
  Ok("CREATE VIEW SYSADM.VG_OWN AS SELECT A, B FROM SYSADM.VG_T");
  const Rows privileges = Query(
      "SELECT O.OBJECT_NAME, P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR, P.IS_GRANTABLE FROM "
      "SYSTEM.TABLE_PRIVILEGES P, SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND "
      "O.OBJECT_NAME IN ('VG_V', 'VG_OWN') ORDER BY 1, 2");
  EXPECT_EQ(privileges, (Rows{{"VG_OWN", "DELETE", "SYSADM", "_SYSTEM", "YES"},
                              {"VG_OWN", "INSERT", "SYSADM", "_SYSTEM", "YES"},
                              {"VG_OWN", "SELECT", "SYSADM", "_SYSTEM", "YES"},
                              {"VG_OWN", "UPDATE", "SYSADM", "_SYSTEM", "YES"},
                              {"VG_V", "SELECT", "VG_USER", "_SYSTEM", "NO"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// A view's printed query is kept in its view row up to 400 characters; a
// longer one is kept as a source text of kind VIEW instead (the row's text
// empty), whole.
TEST_F(ViewsSchemasTest, AViewTextOver400CharactersIsAlsoAViewSource) {
  Ok("CREATE TABLE SYSADM.VL_T (A INTEGER PRIMARY KEY, C CHAR(10))");
  auto text_of = [&](const std::string& view) {
    const Rows r = Query(
        "SELECT V.VIEW_DEFINITION FROM SYSTEM.VIEWS V, SYSTEM.OBJECTS O WHERE V.TABLE_ID = "
        "O.OBJECT_ID AND O.OBJECT_NAME = '" +
        view + "'");
    std::string t = r.size() == 1 ? r[0][0] : "?";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  auto define = [&](const std::string& view, size_t padding) {
    Ok("CREATE VIEW SYSADM." + view + " AS SELECT A, C FROM SYSADM.VL_T WHERE C <> '" +
       std::string(padding, 'p') + "'");
  };
  define("VL_PROBE", 10);
  const size_t probe = text_of("VL_PROBE").size();
  ASSERT_GT(probe, 40u);
  ASSERT_LT(probe, 400u);
  define("VL_400", 10 + 400 - probe);
  define("VL_401", 10 + 401 - probe);
  EXPECT_EQ(text_of("VL_400").size(), 400u);
  EXPECT_EQ(text_of("VL_401"), "");
  const Rows sources = Query(
      "SELECT O.OBJECT_NAME, S.PIECE_NO, S.TOTAL_LENGTH FROM SYSTEM.SOURCES S, SYSTEM.OBJECTS O "
      "WHERE S.OBJECT_ID = O.OBJECT_ID AND S.SOURCE_TYPE = 'VIEW' AND O.OBJECT_NAME LIKE 'VL%' "
      "ORDER BY 1, 2");
  EXPECT_EQ(sources, (Rows{{"VL_401", "1", "401"}}));
  // The source is the printed query: the 400-character one and the
  // 401-character one differ by one letter of the literal.
  const Rows piece = Query(
      "SELECT S.SOURCE_TEXT FROM SYSTEM.SOURCES S, SYSTEM.OBJECTS O WHERE S.OBJECT_ID = "
      "O.OBJECT_ID AND S.SOURCE_TYPE = 'VIEW' AND O.OBJECT_NAME = 'VL_401'");
  ASSERT_EQ(piece.size(), 1u);
  std::string long_text = piece[0][0];
  while (!long_text.empty() && long_text.back() == ' ') long_text.pop_back();
  std::string short_text = text_of("VL_400");
  EXPECT_EQ(long_text.size(), 401u);
  EXPECT_EQ(long_text.substr(0, 100), short_text.substr(0, 100));
  // Both views read as written.
  Ok("INSERT INTO SYSADM.VL_T (A, C) VALUES (1, 'abc')");
  EXPECT_EQ(Query("SELECT A, C FROM SYSADM.VL_401"), (Rows{{"1", "abc"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// A view's condition is also kept as rows of its simple predicates (AND
// of OR groups, each a column of the table it reads, by its number, an
// operator and a value), for a reader without the compiler; one that is
// not simple keeps none.
TEST_F(ViewsSchemasTest, AViewsSimpleConditionIsKeptAsRows) {
  Ok("CREATE TABLE SYSADM.VP_T (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10))");
  Ok("CREATE VIEW SYSADM.VP_V AS SELECT A, C FROM SYSADM.VP_T WHERE A > 3 AND (C = 'x' OR B IS "
     "NULL) AND C NOT LIKE 'y%'");
  Ok("CREATE VIEW SYSADM.VP_W AS SELECT A FROM SYSADM.VP_T WHERE A + B > 3");
  const std::string table = std::to_string(IdOf("SYSADM", "VP_T"));
  Rows rows = Query(
      "SELECT L.POSITION, L.CONNECTIVE, L.INT_14, L.INT_21, L.OPERATOR, L.INT_27, L.OPERAND FROM "
      "SYSTEM.LV2_CONDITIONS2 L, SYSTEM.OBJECTS O WHERE L.OBJECT_ID = O.OBJECT_ID AND "
      "O.OBJECT_NAME IN ('VP_V', 'VP_W') ORDER BY 1");
  for (auto& row : rows) {
    while (!row[6].empty() && row[6].back() == ' ') row[6].pop_back();
    EXPECT_EQ(row[2], table);
    row.erase(row.begin() + 2);
  }
  EXPECT_EQ(rows, (Rows{{"1", "AND", "1", "GT", "1", "3"},
                        {"2", "AND", "3", "EQ", "1", "x"},
                        {"3", "OR", "2", "NU", "0", ""},
                        {"4", "AND", "3", "N5", "2", "y%"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// A view of more columns than a table takes is refused, nothing written;
// one of 252 is made and read.
TEST_F(ViewsSchemasTest, AViewsColumnsAreChecked) {
  Ok("CREATE TABLE SYSADM.VC_T (A INTEGER PRIMARY KEY, B INTEGER)");
  std::string items = "A";
  for (int32_t k = 2; k <= 253; ++k)
    items += ", A + " + std::to_string(k) + " AS C" + std::to_string(k);
  std::string message;
  EXPECT_EQ(
      Refused(Run("CREATE VIEW SYSADM.VC_WIDE AS SELECT " + items + " FROM SYSADM.VC_T"), &message),
      -12544);
  EXPECT_NE(message.find("CREATE VIEW"), std::string::npos) << message;
  EXPECT_EQ(Objects("VC_WIDE"), Rows{});
  // 252 columns are taken.
  items = "A";
  for (int32_t k = 2; k <= 252; ++k)
    items += ", A + " + std::to_string(k) + " AS C" + std::to_string(k);
  Ok("CREATE VIEW SYSADM.VC_252 AS SELECT " + items + " FROM SYSADM.VC_T");
  Ok("INSERT INTO SYSADM.VC_T (A, B) VALUES (1, 2)");
  const Rows wide = Query("SELECT C2, C252 FROM SYSADM.VC_252");
  EXPECT_EQ(wide, (Rows{{"3", "253"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// The table step of a view column (the creator's privilege on the table
// the column shows, the rows of the table and column): its statuses 3 and
// 4 are the user's errors, the view not made; they were a silent roll
// back.
int32_t g_table_answer = 0;
int32_t AnswerTableStep(int32_t*, int32_t, int32_t, int32_t, const char*, int32_t, int32_t,
                        const char*) {
  return g_table_answer;
}

TEST_F(ViewsSchemasTest, TheTableStepsRefusalsAreTheUsersErrors) {
  Ok("CREATE TABLE SYSADM.VS_T (A INTEGER PRIMARY KEY, B INTEGER)");
  struct Case {
    int32_t answer, code;
  };
  for (const Case c : {Case{3, -12503}, Case{4, -12200}}) {
    SCOPED_TRACE(c.answer);
    g_table_answer = c.answer;
    const ViewTableStep real = DdlSetViewTableStep(AnswerTableStep);
    std::string message;
    const int32_t code = Refused(Run("CREATE VIEW SYSADM.VS_V AS SELECT A, B + 1 AS C FROM "
                                     "SYSADM.VS_T"),
                                 &message);
    DdlSetViewTableStep(real);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(message.find("SYSADM.VS_T"), std::string::npos) << message;
    EXPECT_EQ(Objects("VS_V"), Rows{});
  }
  // A view without a plain column takes no table step.
  g_table_answer = 3;
  const ViewTableStep real = DdlSetViewTableStep(AnswerTableStep);
  const client::SqlOutcome o = Run("CREATE VIEW SYSADM.VS_W AS SELECT A + 1 AS C FROM SYSADM.VS_T");
  DdlSetViewTableStep(real);
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Commit(), 0);
}

// CREATE SCHEMA with another ident's AUTHORIZATION, or of a name in use
// or reserved: refused, nothing written.
TEST_F(ViewsSchemasTest, ASchemaOfAnotherIdentOrOfAReservedNameIsRefused) {
  Ok("CREATE IDENT SC_OTHER AS USER IDENTIFIED 'sc-pass'");
  const Rows before = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS");
  struct Case {
    std::string sql;
    int32_t code;
    std::string named;
  };
  const Case cases[] = {
      {"CREATE SCHEMA SC_A AUTHORIZATION SC_OTHER CREATE TABLE T1 (A INTEGER)", -12847, "SC_OTHER"},
      {"CREATE SCHEMA AUTHORIZATION SC_OTHER", -12847, "SC_OTHER"},
      {"CREATE SCHEMA SYSTEM CREATE TABLE T1 (A INTEGER)", -12621, "SYSTEM"},
      {"CREATE SCHEMA PUBLIC", -12621, "PUBLIC"},
      // The administrator's own schema is there.
      {"CREATE SCHEMA SYSADM", -12621, "SYSADM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(Refused(Run(c.sql), &message), c.code);
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS"), before);
}

// The definitions a schema holds are made in a fixed order of kinds and
// the views by what they read, whatever the written order: a view after
// the view it reads, a table before its index. Unqualified names are of
// the new schema; the schema is the administrator's.
TEST_F(ViewsSchemasTest, ASchemasDefinitionsAreMadeInTheirOrder) {
  Ok("CREATE SCHEMA SC_ORDER AUTHORIZATION SYSADM "
     "CREATE VIEW V2 AS SELECT A, TWICE FROM V1 WHERE A > 1 "
     "CREATE INDEX I1 ON T1 (B) "
     "CREATE VIEW V1 AS SELECT A, B * 2 AS TWICE FROM SC_ORDER.T1 "
     "CREATE TABLE T1 (A INTEGER PRIMARY KEY, B INTEGER)");
  // Ids are taken in the order the objects are made.
  Rows made = Query(
      "SELECT OBJECT_ID, OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
      "'SC_ORDER' AND OBJECT_NAME IN ('T1', 'I1', 'V1', 'V2') ORDER BY 1");
  for (auto& row : made) row.erase(row.begin());
  EXPECT_EQ(made, (Rows{{"T1", "BASE TABLE"}, {"I1", "INDEX"}, {"V1", "VIEW"}, {"V2", "VIEW"}}));
  EXPECT_EQ(Query("SELECT OBJECT_SCHEMA, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = "
                  "'SC_ORDER'"),
            (Rows{{"SYSADM", "SCHEMA"}}));
  // The schema's objects work: rows in, rows out through both views.
  Ok("INSERT INTO SC_ORDER.T1 (A, B) VALUES (1, 5)");
  Ok("INSERT INTO SC_ORDER.T1 (A, B) VALUES (2, 7)");
  Ok("INSERT INTO SC_ORDER.T1 (A, B) VALUES (3, NULL)");
  Rows rows = Query("SELECT A, TWICE FROM SC_ORDER.V2");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{{"2", "14"}, {"3", "NULL"}}));
  // Each view keeps its own text of the statement as its definition's text.
  Rows texts = Query(
      "SELECT O.OBJECT_NAME, C.CHECK_TEXT FROM SYSTEM.CHECK_TEXTS C, SYSTEM.OBJECTS O WHERE "
      "C.INT_0 = O.OBJECT_ID AND C.INT_7 = 0 AND O.OBJECT_SCHEMA = 'SC_ORDER' AND "
      "O.OBJECT_TYPE = 'VIEW' ORDER BY 1");
  for (auto& row : texts)
    while (!row[1].empty() && (row[1].back() == ' ' || row[1].back() == 0)) row[1].pop_back();
  EXPECT_EQ(texts, (Rows{{"V1", "CREATE VIEW V1 AS SELECT A, B * 2 AS TWICE FROM SC_ORDER.T1"},
                         {"V2", "CREATE VIEW V2 AS SELECT A, TWICE FROM V1 WHERE A > 1"}}));
  // The schema's owner may make further objects in it alone.
  Ok("CREATE TABLE SC_ORDER.T2 (A INTEGER PRIMARY KEY)");
  ASSERT_EQ(session().Commit(), 0);
}

// A definition of another schema inside CREATE SCHEMA is refused with
// -12844, and the whole statement is rolled back: the schema and what was
// made before the refusal are gone. So is one whose view is refused.
TEST_F(ViewsSchemasTest, AContainedDefinitionOfAnotherSchemaRollsTheSchemaBack) {
  const Rows before = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS");
  struct Case {
    std::string sql;
    int32_t code;
    std::string named;
  };
  const Case cases[] = {
      {"CREATE SCHEMA SC_BACK CREATE TABLE T1 (A INTEGER PRIMARY KEY) "
       "CREATE TABLE SYSADM.SC_T2 (A INTEGER)",
       -12844, "SYSADM"},
      {"CREATE SCHEMA SC_BACK CREATE TABLE T1 (A INTEGER PRIMARY KEY) "
       "CREATE INDEX SYSADM.SC_I ON T1 (A)",
       -12844, "SYSADM"},
      {"CREATE SCHEMA SC_BACK CREATE TABLE T1 (A INTEGER PRIMARY KEY) "
       "CREATE VIEW SYSADM.SC_V AS SELECT A FROM T1",
       -12844, "SYSADM"},
      // A view's name in use by a table of the schema.
      {"CREATE SCHEMA SC_BACK CREATE TABLE T1 (A INTEGER PRIMARY KEY) "
       "CREATE VIEW T1 AS SELECT A FROM T1",
       -12560, "SC_BACK.T1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(Refused(Run(c.sql), &message), c.code);
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_EQ(Objects("SC_BACK"), Rows{});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS"), before);
  }
  // The name is free for a schema that goes through.
  Ok("CREATE SCHEMA SC_BACK CREATE TABLE T1 (A INTEGER PRIMARY KEY)");
  EXPECT_EQ(Objects("SC_BACK"), (Rows{{"SYSADM", "SCHEMA"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// A commit that loses a conflict runs the schema again, every definition
// it holds with it, once: the catalog holds each object once. A view the
// lost run analysed over that run's tables is analysed again over the
// second run's.
using losing_commit::LosingCommit;

TEST_F(ViewsSchemasTest, ALostCommitRunsTheSchemaAgainOnce) {
  losing_commit::losses = 1;
  losing_commit::commits = 0;
  DefinitionCommit real = DdlSetDefinitionCommit(LosingCommit);
  const client::SqlOutcome made =
      Run("CREATE SCHEMA SC_AGAIN CREATE INDEX I1 ON T1 (B) "
          "CREATE TABLE T1 (A INTEGER PRIMARY KEY, B INTEGER)");
  const int32_t made_commits = losing_commit::commits;
  losing_commit::commits = 0;
  const client::SqlOutcome viewed =
      Run("CREATE SCHEMA SC_LOST CREATE VIEW V2 AS SELECT A FROM V1 WHERE A > 1 "
          "CREATE TABLE T1 (A INTEGER PRIMARY KEY) CREATE VIEW V1 AS SELECT A FROM T1");
  const int32_t viewed_commits = losing_commit::commits;
  DdlSetDefinitionCommit(real);
  EXPECT_EQ(made.status, 0) << client::FormatError(made);
  EXPECT_EQ(made_commits, 2);
  EXPECT_EQ(Query("SELECT OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
                  "'SC_AGAIN' AND OBJECT_TYPE <> 'CONSTRAINT' ORDER BY 1"),
            (Rows{{"I1", "INDEX"}, {"T1", "BASE TABLE"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SC_AGAIN' AND "
                  "OBJECT_TYPE = 'CONSTRAINT'"),
            (Rows{{"1"}}));
  EXPECT_EQ(Objects("SC_AGAIN"), (Rows{{"SYSADM", "SCHEMA"}}));
  Ok("INSERT INTO SC_AGAIN.T1 (A, B) VALUES (1, 2)");
  EXPECT_EQ(Query("SELECT A, B FROM SC_AGAIN.T1"), (Rows{{"1", "2"}}));
  // The views rest on the second run's table: its rows are theirs, and
  // dropping it takes them.
  EXPECT_EQ(viewed.status, 0) << client::FormatError(viewed);
  EXPECT_EQ(viewed_commits, 2);
  EXPECT_EQ(Objects("SC_LOST"), (Rows{{"SYSADM", "SCHEMA"}}));
  EXPECT_EQ(Query("SELECT OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
                  "'SC_LOST' AND OBJECT_TYPE <> 'CONSTRAINT' ORDER BY 1"),
            (Rows{{"T1", "BASE TABLE"}, {"V1", "VIEW"}, {"V2", "VIEW"}}));
  Ok("INSERT INTO SC_LOST.T1 (A) VALUES (1)");
  Ok("INSERT INTO SC_LOST.T1 (A) VALUES (2)");
  EXPECT_EQ(Query("SELECT A FROM SC_LOST.V2"), (Rows{{"2"}}));
  ASSERT_EQ(session().Commit(), 0);
  Ok("DROP TABLE SC_LOST.T1 CASCADE");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SC_LOST' AND "
                  "OBJECT_TYPE = 'VIEW'"),
            (Rows{{"0"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// The grammar gives a schema no ALTER TABLE element: one written after
// the schema's table is a syntax error at the keyword, and nothing of the
// schema is made.
TEST_F(ViewsSchemasTest, ASchemaHoldsNoAlteration) {
  std::string message;
  EXPECT_EQ(Refused(Run("CREATE SCHEMA SC_ALT CREATE TABLE T1 (A INTEGER PRIMARY KEY, B INTEGER) "
                        "ALTER TABLE T1 ADD UNIQUE (B)"),
                    &message),
            -12101)
      << message;
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Objects("SC_ALT"), Rows{});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SC_ALT'"),
            (Rows{{"0"}}));
}

// Two sessions at once: B keeps its transaction open over a GRANT of
// SELECT on a table to VS_RACE; A, whose statements end their own
// transactions (89), grants the same in a CREATE SCHEMA. B commits while
// A's commit is on its way, so A's dictionary commit meets B's rows and is
// refused; A's schema runs again, its views analysed anew, and goes
// through.
ClientConnection* g_other = nullptr;
int32_t g_other_commit = 1;
int32_t g_first_commit = 1;
void CommitAfterTheOther(int32_t* base, int32_t* pb) {
  ++losing_commit::commits;
  if (losing_commit::commits == 1 && g_other != nullptr)
    g_other_commit = g_other->session->Commit();
  DDEndWork(base, pb);
  if (losing_commit::commits == 1) g_first_commit = pb[0];
}

TEST_F(ViewsSchemasTest, ASchemaWhoseCommitAnotherSessionBeatsRunsAgain) {
  Ok("CREATE IDENT VS_RACE AS USER IDENTIFIED 'vs-race-pw' WITH SCHEMA");
  Ok("CREATE TABLE SYSADM.VS_SHARED (A INTEGER PRIMARY KEY, B INTEGER)");
  ASSERT_EQ(session().Commit(), 0);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(other.session->SetAttributes({{10, 88}}), 0);
  const client::SqlOutcome granted =
      RunAs(other, "GRANT SELECT ON SYSADM.VS_SHARED TO VS_RACE WITH GRANT OPTION");
  ASSERT_EQ(granted.status, 0) << client::FormatError(granted);
  ClientConnection mine = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(mine.session->SetAttributes({{10, 89}}), 0);
  g_other = &other;
  losing_commit::commits = 0;
  DefinitionCommit real = DdlSetDefinitionCommit(CommitAfterTheOther);
  const client::SqlOutcome made = RunAs(mine,
                                        "CREATE SCHEMA SC_RACE CREATE VIEW V2 AS SELECT A FROM V1 "
                                        "CREATE VIEW V1 AS SELECT A, B FROM T1 "
                                        "CREATE TABLE T1 (A INTEGER PRIMARY KEY, B INTEGER) "
                                        "GRANT SELECT ON SYSADM.VS_SHARED TO VS_RACE");
  DdlSetDefinitionCommit(real);
  g_other = nullptr;
  EXPECT_EQ(g_other_commit, 0);
  EXPECT_EQ(made.status, 0) << client::FormatError(made);
  EXPECT_EQ(g_first_commit, ERR_TRANSACTION_CONFLICT);
  EXPECT_EQ(losing_commit::commits, 2);
  EXPECT_EQ(made.status, 0) << client::FormatError(made);
  EXPECT_EQ(Query("SELECT OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
                  "'SC_RACE' AND OBJECT_TYPE <> 'CONSTRAINT' ORDER BY 1"),
            (Rows{{"T1", "BASE TABLE"}, {"V1", "VIEW"}, {"V2", "VIEW"}}));
  Ok("INSERT INTO SC_RACE.T1 (A, B) VALUES (1, 2)");
  EXPECT_EQ(Query("SELECT A FROM SC_RACE.V2"), (Rows{{"1"}}));
  ASSERT_EQ(session().Commit(), 0);
  mine.session->Logout();
  other.session->Logout();
}

}  // namespace

// A view whose compiled tree is gone (what a change of a table it rests on
// leaves: DDListDeps over the table) is compiled again from its text when
// a statement reads it, a view it reads first; its names are read in the
// view's schema, and a reader holding SELECT on the view alone reads it.
// The trees are stored again; the texts stay. Before, the reading
// statement failed (-19040 naming DSCompileDependents).
TEST_F(ViewsSchemasTest, AViewWhoseTreeIsGoneIsCompiledAgainFromItsText) {
  Ok("CREATE IDENT VR_USER AS USER IDENTIFIED 'vr-pass' WITH SCHEMA");
  Ok("CREATE TABLE SYSADM.VR_T (A INTEGER PRIMARY KEY, B INTEGER)");
  for (int32_t a = 1; a <= 8; ++a)
    Ok("INSERT INTO SYSADM.VR_T (A, B) VALUES (" + std::to_string(a) + ", " +
       std::to_string(a % 4) + ")");
  ASSERT_EQ(session().Commit(), 0);
  // Unqualified names: the creator's schema.
  Ok("CREATE VIEW VR_V AS SELECT A, B FROM VR_T WHERE B > 1");
  Ok("CREATE VIEW SYSADM.VR_W AS SELECT A FROM VR_V WHERE A < 7");
  ASSERT_EQ(session().Commit(), 0);
  const int32_t table = IdOf("SYSADM", "VR_T"), v = IdOf("SYSADM", "VR_V");
  const int32_t w = IdOf("SYSADM", "VR_W");
  ASSERT_GT(table, 0);
  ASSERT_GT(v, 0);
  ASSERT_GT(w, 0);
  const StartedDatabase& db = TheStartedDatabase();
  // The length of stored definition `number` of `id`, -1 when there is none.
  auto stored = [&](int32_t id, int32_t number) {
    int32_t pb[2] = {0, db.admin_usr}, total = 0;
    DDCmpDefinitionInfo(db.base, pb, id, number, &total);
    return pb[0] == 0 ? total : -1;
  };
  auto drop_trees = [&] {
    ASSERT_NO_FATAL_FAILURE(DropDependentTrees(table));
    for (int32_t id : {v, w}) {
      EXPECT_EQ(stored(id, DD_DEFINITION_TREE), -1) << id;
      EXPECT_GT(stored(id, DD_DEFINITION_TEXT), 0) << id;
    }
  };
  const int32_t v_tree = stored(v, DD_DEFINITION_TREE), w_tree = stored(w, DD_DEFINITION_TREE);
  ASSERT_GT(v_tree, 0);
  drop_trees();
  Rows rows = Query("SELECT A FROM SYSADM.VR_W");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{{"2"}, {"3"}, {"6"}}));
  EXPECT_EQ(stored(v, DD_DEFINITION_TREE), v_tree);
  EXPECT_EQ(stored(w, DD_DEFINITION_TREE), w_tree);
  // Read again: the trees serve as they are.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSADM.VR_V"), (Rows{{"4"}}));
  // Another user, holding SELECT on the view alone (the rows a grant
  // writes), reads it after its tree is gone: its names are SYSADM's.
  ASSERT_NO_FATAL_FAILURE(GrantSelectOnAB(v, "VR_USER"));
  drop_trees();
  ClientConnection user = LoggedIn("VR_USER", "vr-pass");
  client::SqlOutcome o = RunAs(user, "SELECT A, B FROM SYSADM.VR_V WHERE A > 4");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  rows = AsText(o.rows);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{{"6", "2"}, {"7", "3"}}));
  EXPECT_EQ(stored(v, DD_DEFINITION_TREE), v_tree);
  // The reader holds nothing on the table itself.
  o = RunAs(user, "SELECT A FROM SYSADM.VR_T");
  EXPECT_EQ(Refused(o), -12270);
  ASSERT_EQ(user.session->Commit(), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A view dropped with the table it rests on is refused by name when read
// again (-12200), at once after the drop, through the client.
TEST_F(ViewsSchemasTest, AViewDroppedWithItsTableIsAnUnknownName) {
  Ok("CREATE TABLE SYSADM.VD_T (A INTEGER PRIMARY KEY, B INTEGER)");
  Ok("CREATE VIEW SYSADM.VD_V AS SELECT A FROM SYSADM.VD_T");
  Ok("CREATE VIEW SYSADM.VD_W AS SELECT A FROM SYSADM.VD_V");
  ASSERT_EQ(session().Commit(), 0);
  Ok("DROP TABLE SYSADM.VD_T CASCADE");
  ASSERT_EQ(session().Commit(), 0);
  for (const char* view : {"VD_W", "VD_V"}) {
    std::string message;
    EXPECT_EQ(Refused(Run(std::string("SELECT A FROM SYSADM.") + view), &message), -12200) << view;
    EXPECT_NE(message.find(view), std::string::npos) << message;
  }
  ASSERT_EQ(session().Commit(), 0);
}

// Read inside the reader's open transaction (a row inserted, not yet
// committed), a view whose tree is gone is compiled again in a
// transaction of its own: the reader's transaction goes on, its row seen
// through the view, and its roll back takes the row and leaves the tree.
TEST_F(ViewsSchemasTest, AViewIsCompiledAgainInsideTheReadersTransaction) {
  Ok("CREATE TABLE SYSADM.VX_T (A INTEGER PRIMARY KEY, B INTEGER)");
  Ok("INSERT INTO SYSADM.VX_T (A, B) VALUES (1, 5)");
  ASSERT_EQ(session().Commit(), 0);
  Ok("CREATE VIEW SYSADM.VX_V AS SELECT A, B FROM SYSADM.VX_T WHERE B > 2");
  ASSERT_EQ(session().Commit(), 0);
  const int32_t table = IdOf("SYSADM", "VX_T"), v = IdOf("SYSADM", "VX_V");
  ASSERT_GT(v, 0);
  const StartedDatabase& db = TheStartedDatabase();
  auto tree = [&] {
    int32_t pb[2] = {0, db.admin_usr}, total = 0;
    DDCmpDefinitionInfo(db.base, pb, v, DD_DEFINITION_TREE, &total);
    return pb[0] == 0 ? total : -1;
  };
  const int32_t stored_tree = tree();
  ASSERT_NO_FATAL_FAILURE(DropDependentTrees(table));
  ASSERT_EQ(tree(), -1);
  Ok("INSERT INTO SYSADM.VX_T (A, B) VALUES (2, 7)");
  client::SqlOutcome o = Run("SELECT A FROM SYSADM.VX_V");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  Rows rows = AsText(o.rows);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(tree(), stored_tree);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT A FROM SYSADM.VX_V"), (Rows{{"1"}}));
  EXPECT_EQ(tree(), stored_tree);
}

// Sessions reading at once a view whose tree is gone (and a view over it)
// each have it compiled again; the first to commit the tree stores it,
// and the others' own work, which wrote the same tree, loses to it at its
// commit. Each reader still gets the view's rows, in a transaction of its
// own or inside one it holds (which goes on: its roll back ends it). Before,
// every reader but the first failed its prepare with -10001.
TEST_F(ViewsSchemasTest, ReadersAtOnceOfAViewWhoseTreeIsGoneEachGetItsRows) {
  Ok("CREATE TABLE SYSADM.VA_T (A INTEGER PRIMARY KEY, B INTEGER)");
  for (int32_t a = 1; a <= 6; ++a)
    Ok("INSERT INTO SYSADM.VA_T (A, B) VALUES (" + std::to_string(a) + ", " +
       std::to_string(a % 3) + ")");
  ASSERT_EQ(session().Commit(), 0);
  Ok("CREATE VIEW SYSADM.VA_V AS SELECT A, B FROM SYSADM.VA_T WHERE B > 0");
  Ok("CREATE VIEW SYSADM.VA_W AS SELECT A FROM SYSADM.VA_V WHERE A > 2");
  ASSERT_EQ(session().Commit(), 0);
  const int32_t table = IdOf("SYSADM", "VA_T");
  ASSERT_GT(table, 0);
  const StartedDatabase& db = TheStartedDatabase();
  constexpr int kReaders = 4;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(DropDependentTrees(table));
    std::vector<std::string> failures(kReaders);
    std::vector<std::thread> readers;
    for (int who = 0; who < kReaders; ++who) {
      readers.emplace_back([&, who] {
        std::string& failure = failures[static_cast<size_t>(who)];
        if (ServerAttachThread(db.run, 5 + who) != 0) {
          failure = "no thread block";
          return;
        }
        {
          ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
          // Odd readers hold a transaction of their own statements first.
          const bool held = who % 2 == 1;
          if (held && c.session->Begin() != 0) failure = "begin";
          const bool over = who / 2 == 1;
          const client::SqlOutcome o =
              RunAs(c, over ? "SELECT A FROM SYSADM.VA_W" : "SELECT A FROM SYSADM.VA_V");
          Rows rows = AsText(o.rows);
          std::sort(rows.begin(), rows.end());
          const Rows want = over ? Rows{{"4"}, {"5"}} : Rows{{"1"}, {"2"}, {"4"}, {"5"}};
          if (o.status != 0) {
            failure = client::FormatError(o);
          } else if (rows != want) {
            failure = "rows differ";
          }
          const int32_t ended = held ? c.session->Rollback() : c.session->Commit();
          if (ended != 0 && failure.empty()) failure = "end " + std::to_string(ended);
        }
        ServerDetachThread(db.run);
      });
    }
    for (std::thread& t : readers) t.join();
    for (int who = 0; who < kReaders; ++who) EXPECT_EQ(failures[who], "") << "reader " << who;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSADM.VA_W"), (Rows{{"2"}}));
}

// A view whose tree is gone and whose text no longer compiles (it reads
// through a synonym dropped since) refuses the reading statement with the
// first condition of its compilation, naming what is missing; the reader's
// own transaction goes on, and its roll back ends it.
TEST_F(ViewsSchemasTest, AViewWhoseTextNoLongerCompilesRefusesTheReaderWithItsCondition) {
  Ok("CREATE TABLE SYSADM.VU_T (A INTEGER PRIMARY KEY)");
  Ok("INSERT INTO SYSADM.VU_T (A) VALUES (3)");
  ASSERT_EQ(session().Commit(), 0);
  Ok("CREATE SYNONYM SYSADM.VU_S FOR SYSADM.VU_T");
  ASSERT_EQ(session().Commit(), 0);
  Ok("CREATE VIEW SYSADM.VU_V AS SELECT A FROM SYSADM.VU_S");
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT A FROM SYSADM.VU_V"), (Rows{{"3"}}));
  Ok("DROP SYNONYM SYSADM.VU_S");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_NO_FATAL_FAILURE(DropDependentTrees(IdOf("SYSADM", "VU_T")));
  Ok("INSERT INTO SYSADM.VU_T (A) VALUES (4)");
  std::string message;
  EXPECT_EQ(Refused(Run("SELECT A FROM SYSADM.VU_V"), &message), -12200);
  EXPECT_NE(message.find("VU_S"), std::string::npos) << message;
  client::SqlOutcome o = Run("SELECT A FROM SYSADM.VU_T");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(o.rows.size(), 2u);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT A FROM SYSADM.VU_T"), (Rows{{"3"}}));
}

// A session whose transactions are read only (SET SESSION CHARACTERISTICS
// ... READ ONLY: attribute 12, 31) reads a view whose compiled tree is
// gone, in a transaction of its own and inside one it holds: storing the
// tree again is the catalog's work, not the reader's change. Its own
// transaction stays read only. Before, the read failed with -14014.
TEST_F(ViewsSchemasTest, AReadOnlySessionReadsAViewWhoseTreeIsGone) {
  Ok("CREATE TABLE SYSADM.VO_T (A INTEGER PRIMARY KEY)");
  Ok("INSERT INTO SYSADM.VO_T (A) VALUES (3)");
  ASSERT_EQ(session().Commit(), 0);
  Ok("CREATE VIEW SYSADM.VO_V AS SELECT A FROM SYSADM.VO_T");
  ASSERT_EQ(session().Commit(), 0);
  const int32_t table = IdOf("SYSADM", "VO_T");
  ASSERT_GT(table, 0);
  ClientConnection reader = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(reader.session->SetAttributes({{12, 31}}), 0);
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "inside a transaction it holds" : "in a transaction of its own");
    ASSERT_NO_FATAL_FAILURE(DropDependentTrees(table));
    if (held) {
      ASSERT_EQ(reader.session->Begin(), 0);
    }
    const client::SqlOutcome o = RunAs(reader, "SELECT A FROM SYSADM.VO_V");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(AsText(o.rows), (Rows{{"3"}}));
    EXPECT_EQ(Refused(RunAs(reader, "INSERT INTO SYSADM.VO_T (A) VALUES (4)")), -14014);
    ASSERT_EQ(reader.session->Rollback(), 0);
  }
  // SET TRANSACTION READ ONLY (attribute 9, 31) is the next transaction's,
  // the one the read begins, not the dependent's.
  ClientConnection next = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_NO_FATAL_FAILURE(DropDependentTrees(table));
  ASSERT_EQ(next.session->SetAttributes({{9, 31}}), 0);
  const client::SqlOutcome o = RunAs(next, "SELECT A FROM SYSADM.VO_V");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(Refused(RunAs(next, "INSERT INTO SYSADM.VO_T (A) VALUES (5)")), -14014);
  ASSERT_EQ(next.session->Rollback(), 0);
  EXPECT_EQ(Query("SELECT A FROM SYSADM.VO_T"), (Rows{{"3"}}));
}
