// Views whose FROM list holds a view that must be materialized (grouped,
// DISTINCT or a UNION) beside other tables, through the client over a real
// loopback socket: each view's rows, and queries over them, are SQLite's
// rows of the same views; read in small fetch blocks and by a scrollable
// cursor, copied by INSERT ... SELECT, nested, and read by a user granted
// SELECT on the outer view alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/statement.h"
#include "server/testing/tcp_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;
using Sqlite = client_test::SqliteModel;

class MaterializedViewJoinTest : public client_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    over_ = link_.Open();
    ASSERT_NE(over_, nullptr);
    MakeTables();
  }
  // The started database outlives the test: its tables go, and with them
  // every view over them.
  void TearDown() override {
    if (over_ != nullptr) {
      for (const char* table : {"MJ_E", "MJ_D", "MJ_R", "MJ_COPY", "MJ_Z"})
        Run(std::string("DROP TABLE SYSADM.") + table + " CASCADE");
      EXPECT_EQ(session().Commit(), 0);
    }
    over_ = nullptr;
    link_.Close();
  }
  // The same statement on both sides, ours with the schema written.
  void Both(const std::string& ours, const std::string& theirs) {
    Ok(ours);
    sqlite_.Exec(theirs);
  }
  void Both(const std::string& ours) { Both(ours, client_test::WithoutSchema(ours)); }
  // A query of the model's names with the schema written before each.
  static std::string Qualified(std::string text) {
    for (size_t p = 0; (p = text.find("MJ_", p)) != std::string::npos; p += 10)
      text.insert(p, "SYSADM.");
    return text;
  }
  // Staff (E, D, PAY), departments (D, NM), regions (D, REG) with NULLs and
  // a department without staff.
  void MakeTables() {
    Both("CREATE TABLE SYSADM.MJ_E (E INTEGER PRIMARY KEY, D INTEGER, PAY INTEGER)");
    Both("CREATE TABLE SYSADM.MJ_D (D INTEGER PRIMARY KEY, NM VARCHAR(10))");
    Both("CREATE TABLE SYSADM.MJ_R (D INTEGER PRIMARY KEY, REG VARCHAR(10))");
    for (int32_t e = 1; e <= 24; ++e) {
      const std::string d = e % 7 == 6 ? "NULL" : std::to_string(e % 5);
      const std::string pay = e % 9 == 4 ? "NULL" : std::to_string(100 + (e * 37) % 90);
      Both("INSERT INTO SYSADM.MJ_E VALUES (" + std::to_string(e) + ", " + d + ", " + pay + ")");
    }
    for (int32_t d = 0; d <= 5; ++d)
      Both("INSERT INTO SYSADM.MJ_D VALUES (" + std::to_string(d) + ", 'dept" + std::to_string(d) +
           "')");
    for (int32_t d : {0, 2, 3, 5})
      Both("INSERT INTO SYSADM.MJ_R VALUES (" + std::to_string(d) + ", 'reg" +
           std::to_string(d % 2) + "')");
    // The views that are materialized wherever another table stands beside
    // them.
    Both(
        "CREATE VIEW SYSADM.MJ_G (D, TOT, N) AS SELECT D, SUM(PAY), COUNT(*) FROM SYSADM.MJ_E "
        "GROUP BY D");
    Both(
        "CREATE VIEW SYSADM.MJ_U (D, X) AS SELECT D, PAY FROM SYSADM.MJ_E WHERE PAY > 150 UNION "
        "SELECT D, D * 100 FROM SYSADM.MJ_D");
    Both("CREATE VIEW SYSADM.MJ_X AS SELECT DISTINCT D, PAY / 50 AS BAND FROM SYSADM.MJ_E");
  }
  // Ours and SQLite's rows of `q` (the names unqualified in it), in the
  // order asked for, else sorted.
  void ExpectRows(const std::string& q, bool may_be_empty = false) {
    SCOPED_TRACE(q);
    std::string ours = q;
    for (size_t p = 0; (p = ours.find("MJ_", p)) != std::string::npos; p += 10) {
      if (p > 0 && ours[p - 1] != ' ' && ours[p - 1] != '(') continue;
      ours.insert(p, "SYSADM.");
    }
    Rows got = Query(ours), want = sqlite_.Query(q);
    if (q.find("ORDER BY") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    if (!may_be_empty) {
      EXPECT_FALSE(want.empty());
    }
    EXPECT_EQ(got, want);
  }

  // The files of the database's home, summed.
  static uintmax_t HomeBytes() {
    uintmax_t bytes = 0;
    for (const auto& f :
         std::filesystem::recursive_directory_iterator(TheStartedDatabase().home))
      if (f.is_regular_file()) bytes += f.file_size();
    return bytes;
  }

  LoopbackLink link_;
  Sqlite sqlite_;
};

// The views over a materialized view beside one and two tables, on either
// side, with their own WHERE, a LEFT JOIN, two materialized views side by
// side, a view of such a view and one nested two levels deep: defined
// without a refusal, and every view's rows and queries over them with
// WHERE and ORDER BY SQLite's.
TEST_F(MaterializedViewJoinTest, ViewsJoiningAMaterializedViewGiveTheRowsOfSQLite) {
  struct View {
    const char* name;
    const char* query;
  };
  const View views[] = {
      // A grouped view first, last, between two tables.
      {"MJ_GD", "SELECT D.NM, G.TOT FROM SYSADM.MJ_G G, SYSADM.MJ_D D WHERE G.D = D.D"},
      {"MJ_DG", "SELECT D.NM, G.TOT, G.N FROM SYSADM.MJ_D D, SYSADM.MJ_G G WHERE G.D = D.D"},
      {"MJ_DGR",
       "SELECT D.NM, G.TOT, R.REG FROM SYSADM.MJ_D D, SYSADM.MJ_G G, SYSADM.MJ_R R WHERE G.D = "
       "D.D AND R.D = G.D"},
      {"MJ_GDW",
       "SELECT D.NM, G.N FROM SYSADM.MJ_G G, SYSADM.MJ_D D WHERE G.D = D.D AND G.TOT > 300"},
      // A UNION view, either side, and beside two tables.
      {"MJ_UD", "SELECT U.D, U.X, D.NM FROM SYSADM.MJ_U U, SYSADM.MJ_D D WHERE U.D = D.D"},
      {"MJ_DU", "SELECT D.NM, U.X FROM SYSADM.MJ_D D, SYSADM.MJ_U U WHERE U.D = D.D AND U.X < 300"},
      {"MJ_RUD",
       "SELECT R.REG, U.X, D.NM FROM SYSADM.MJ_R R, SYSADM.MJ_U U, SYSADM.MJ_D D WHERE U.D = R.D "
       "AND D.D = U.D"},
      // A DISTINCT view either side.
      {"MJ_XD", "SELECT X.BAND, D.NM FROM SYSADM.MJ_X X, SYSADM.MJ_D D WHERE X.D = D.D"},
      {"MJ_DX", "SELECT D.NM, X.BAND FROM SYSADM.MJ_D D, SYSADM.MJ_X X WHERE X.D = D.D"},
      // An outer join keeps the department without staff.
      {"MJ_DLG", "SELECT D.D, D.NM, G.TOT FROM SYSADM.MJ_D D LEFT JOIN SYSADM.MJ_G G ON G.D = D.D"},
      // Two materialized views beside each other.
      {"MJ_GU", "SELECT G.D, G.TOT, U.X FROM SYSADM.MJ_G G, SYSADM.MJ_U U WHERE G.D = U.D"},
      // A view of such a view, and such a view beside a table again.
      {"MJ_GDV", "SELECT NM, TOT FROM SYSADM.MJ_GD WHERE TOT > 200"},
      {"MJ_GDR",
       "SELECT J.NM, J.TOT, R.REG FROM SYSADM.MJ_DGR J, SYSADM.MJ_R R WHERE J.REG = R.REG"},
      // A grouping over a join holding a grouped view.
      {"MJ_GDG",
       "SELECT D.NM, COUNT(*) AS C FROM SYSADM.MJ_G G, SYSADM.MJ_D D WHERE G.D >= D.D "
       "GROUP BY D.NM"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Both(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.query);
  }
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name);
  const char* const queries[] = {
      "SELECT NM, TOT FROM MJ_GD WHERE TOT > 250 ORDER BY TOT DESC",
      "SELECT NM, N FROM MJ_DG ORDER BY NM",
      "SELECT REG, COUNT(*), SUM(TOT) FROM MJ_DGR GROUP BY REG",
      "SELECT X, NM FROM MJ_UD WHERE D > 1 ORDER BY X, NM",
      "SELECT NM, BAND FROM MJ_DX WHERE BAND > 2 ORDER BY NM, BAND",
      "SELECT D, NM, TOT FROM MJ_DLG ORDER BY D",
      "SELECT A.NM, B.REG FROM MJ_GD A, MJ_GDR B WHERE A.NM = B.NM ORDER BY 1, 2",
      "SELECT T.NM FROM MJ_D T WHERE T.NM IN (SELECT NM FROM MJ_GD WHERE TOT > 300)",
  };
  for (const char* q : queries) ExpectRows(q);
}

// A grouped view and a UNION view beside a table, read as clients read
// them: one row a fetch block, and by a scrollable cursor from its end and
// back; copied by INSERT ... SELECT into a table; and read by a user
// granted SELECT on the outer view alone, who may read neither what it
// joins nor the views inside it.
TEST_F(MaterializedViewJoinTest, SuchViewsAreFetchedCopiedAndReadOnTheirOwnGrant) {
  Both(
      "CREATE VIEW SYSADM.MJ_GDC AS SELECT D.NM, G.TOT, G.N FROM SYSADM.MJ_G G, SYSADM.MJ_D D "
      "WHERE G.D = D.D");
  Both(
      "CREATE VIEW SYSADM.MJ_UDC AS SELECT U.X, D.NM FROM SYSADM.MJ_D D, SYSADM.MJ_U U WHERE U.D "
      "= D.D");
  for (const char* q :
       {"SELECT NM, TOT, N FROM MJ_GDC ORDER BY NM", "SELECT X, NM FROM MJ_UDC ORDER BY X, NM"}) {
    SCOPED_TRACE(q);
    const Rows want = sqlite_.Query(q);
    ASSERT_GT(want.size(), 3u);
    std::string ours = q;
    ours.insert(ours.find("MJ_"), "SYSADM.");
    client::Statement one(&session());
    ASSERT_EQ(one.Prepare(ours), 0);
    std::vector<std::vector<client::Value>> rows;
    int32_t blocks = 0;
    ASSERT_EQ(one.FetchAll(3 + one.description().row_words(), &rows, &blocks), 0);
    EXPECT_EQ(AsText(rows), want);
    EXPECT_GE(blocks, static_cast<int32_t>(want.size()));
    ASSERT_EQ(one.Close(), 0);
    client::PrepareOptions scroll;
    scroll.scrollable = true;
    client::Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(ours, scroll), 0);
    std::vector<std::vector<client::Value>> last, back, first;
    const int32_t room = 3 + cursor.description().row_words();
    ASSERT_GE(cursor.FetchScroll(client::Orientation::kLast, 0, room, &last), 0);
    ASSERT_GE(cursor.FetchScroll(client::Orientation::kPrior, 0, room, &back), 0);
    ASSERT_GE(cursor.FetchScroll(client::Orientation::kAbsolute, 1, room, &first), 0);
    ASSERT_FALSE(last.empty() || back.empty() || first.empty());
    EXPECT_EQ(AsText({last[0]}), Rows{want.back()});
    EXPECT_EQ(AsText({back[0]}), Rows{want[want.size() - 2]});
    EXPECT_EQ(AsText({first[0]}), Rows{want.front()});
    ASSERT_EQ(cursor.Close(), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  // INSERT ... SELECT of each view.
  Both("CREATE TABLE SYSADM.MJ_COPY (NM VARCHAR(10), TOT INTEGER)");
  Both("INSERT INTO SYSADM.MJ_COPY SELECT NM, TOT FROM SYSADM.MJ_GDC WHERE N > 3");
  Both("INSERT INTO SYSADM.MJ_COPY (TOT, NM) SELECT X, NM FROM SYSADM.MJ_UDC");
  ExpectRows("SELECT NM, TOT FROM MJ_COPY ORDER BY NM, TOT");
  // SELECT on the outer views alone.
  Ok("GRANT SELECT ON SYSADM.MJ_GDC TO PLAIN_USER");
  Ok("GRANT SELECT ON SYSADM.MJ_UDC TO PLAIN_USER");
  TcpConnection user = ConnectTcp(link_.server->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  for (const char* q :
       {"SELECT NM, TOT, N FROM MJ_GDC ORDER BY NM", "SELECT X, NM FROM MJ_UDC ORDER BY X, NM",
        "SELECT G.NM, U.X FROM MJ_GDC G, MJ_UDC U WHERE G.NM = U.NM AND U.X < "
        "G.TOT ORDER BY 1, 2"}) {
    SCOPED_TRACE(q);
    std::string ours = q;
    for (size_t p = 0; (p = ours.find("MJ_", p)) != std::string::npos; p += 10)
      ours.insert(p, "SYSADM.");
    const client::SqlOutcome o = client::RunSql(user.session.get(), ours);
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(AsText(o.rows), sqlite_.Query(q));
    ASSERT_EQ(user.session->Commit(), 0);
  }
  for (const char* inner : {"SYSADM.MJ_G", "SYSADM.MJ_U", "SYSADM.MJ_D", "SYSADM.MJ_E"}) {
    SCOPED_TRACE(inner);
    const client::SqlOutcome o =
        client::RunSql(user.session.get(), std::string("SELECT * FROM ") + inner);
    EXPECT_EQ(Refused(o), -12270) << client::FormatError(o);
    ASSERT_EQ(user.session->Rollback(), 0);
  }
}

// UNION ALL views, a materialized view joined to itself, three of them in
// one FROM list, outer joins with the view on either side, NULL keys,
// renamed columns, empty tables and views nested three levels, each
// against SQLite.
TEST_F(MaterializedViewJoinTest, MoreShapesOfSuchJoinsGiveTheRowsOfSQLite) {
  Both("CREATE TABLE SYSADM.MJ_Z (D INTEGER, V INTEGER)");
  Both(
      "CREATE VIEW SYSADM.MJ_A (D, X) AS SELECT D, PAY FROM SYSADM.MJ_E WHERE PAY > 170 UNION ALL "
      "SELECT D, D * 10 FROM SYSADM.MJ_D");
  Both("CREATE VIEW SYSADM.MJ_ZG (D, S) AS SELECT D, SUM(V) FROM SYSADM.MJ_Z GROUP BY D");
  // A union of groupings, and a union of a DISTINCT block with a union view.
  Both(
      "CREATE VIEW SYSADM.MJ_UG (D, K) AS SELECT D, COUNT(*) FROM SYSADM.MJ_E GROUP BY D UNION "
      "SELECT D, 0 FROM SYSADM.MJ_D");
  Both(
      "CREATE VIEW SYSADM.MJ_UX (D, X) AS SELECT DISTINCT D, PAY / 50 FROM SYSADM.MJ_E UNION ALL "
      "SELECT D, X FROM SYSADM.MJ_U");
  // A union whose operands read a grouped view, alone and beside a table.
  Both(
      "CREATE VIEW SYSADM.MJ_UGV (D, K) AS SELECT D, N FROM SYSADM.MJ_G UNION SELECT G.D, G.TOT "
      "FROM SYSADM.MJ_G G, SYSADM.MJ_R R WHERE G.D = R.D");
  struct View {
    const char* name;
    const char* query;
    bool empty;
  };
  const View views[] = {
      // A UNION ALL view beside one, two and three tables, either side.
      {"MJ_AD", "SELECT A.D, A.X, D.NM FROM SYSADM.MJ_A A, SYSADM.MJ_D D WHERE A.D = D.D", false},
      {"MJ_DA", "SELECT D.NM, A.X FROM SYSADM.MJ_D D, SYSADM.MJ_A A WHERE A.D = D.D AND A.X > 20",
       false},
      {"MJ_RDAE",
       "SELECT R.REG, D.NM, A.X, E.E FROM SYSADM.MJ_R R, SYSADM.MJ_D D, SYSADM.MJ_A A, "
       "SYSADM.MJ_E E WHERE R.D = D.D AND A.D = D.D AND E.D = A.D AND E.PAY = A.X",
       false},
      {"MJ_UGD", "SELECT D.NM, U.K FROM SYSADM.MJ_D D, SYSADM.MJ_UG U WHERE U.D = D.D", false},
      {"MJ_UXR",
       "SELECT U.D, U.X, R.REG FROM SYSADM.MJ_UX U, SYSADM.MJ_R R WHERE U.D = R.D AND U.X < 400",
       false},
      // The same materialized view twice.
      {"MJ_GG",
       "SELECT A.D AS AD, A.TOT, B.D AS BD, B.N FROM SYSADM.MJ_G A, SYSADM.MJ_G B WHERE A.D = B.D "
       "+ 1",
       false},
      {"MJ_UU",
       "SELECT A.D, A.X AS AX, B.X AS BX FROM SYSADM.MJ_U A, SYSADM.MJ_U B WHERE A.D = B.D AND "
       "A.X < B.X",
       false},
      // Three materialized views and a table.
      {"MJ_GXAD",
       "SELECT G.D, G.TOT, X.BAND, A.X, D.NM FROM SYSADM.MJ_G G, SYSADM.MJ_X X, SYSADM.MJ_A A, "
       "SYSADM.MJ_D D WHERE G.D = X.D AND A.D = G.D AND D.D = A.D AND X.BAND >= 3",
       false},
      // Outer joins, the view on either side; the grouped view's NULL key.
      {"MJ_GLR", "SELECT G.D, G.TOT, R.REG FROM SYSADM.MJ_G G LEFT JOIN SYSADM.MJ_R R ON R.D = G.D",
       false},
      {"MJ_RLA", "SELECT R.D, R.REG, A.X FROM SYSADM.MJ_R R LEFT JOIN SYSADM.MJ_A A ON A.D = R.D",
       false},
      {"MJ_GN",
       "SELECT G.N, G.TOT, E.E FROM SYSADM.MJ_G G, SYSADM.MJ_E E WHERE G.D IS NULL AND E.D IS "
       "NULL",
       false},
      // Columns renamed by the view.
      {"MJ_REN (VNM, VTOT, VDEPT)",
       "SELECT D.NM, G.TOT, G.D FROM SYSADM.MJ_G G, SYSADM.MJ_D D WHERE G.D = D.D", false},
      // Empty tables: a grouped view of one beside a table, a table beside one.
      {"MJ_ZGD", "SELECT D.NM, Z.S FROM SYSADM.MJ_ZG Z, SYSADM.MJ_D D WHERE Z.D = D.D", true},
      {"MJ_DLZ", "SELECT D.D, D.NM, Z.S FROM SYSADM.MJ_D D LEFT JOIN SYSADM.MJ_ZG Z ON Z.D = D.D",
       false},
      {"MJ_GZ", "SELECT G.D, Z.V FROM SYSADM.MJ_G G, SYSADM.MJ_Z Z WHERE G.D = Z.D", true},
      // Three levels: a grouped view beside a table, a DISTINCT view of that
      // beside another, a grouping of that beside a third.
      {"MJ_L1",
       "SELECT D.D, D.NM, G.TOT FROM SYSADM.MJ_D D, SYSADM.MJ_G G WHERE D.D = G.D", false},
      {"MJ_L2",
       "SELECT DISTINCT R.REG, L.D, L.TOT FROM SYSADM.MJ_L1 L, SYSADM.MJ_R R WHERE L.D = R.D",
       false},
      {"MJ_L3",
       "SELECT L.REG, COUNT(*) AS C, SUM(L.TOT) AS S FROM SYSADM.MJ_L2 L, SYSADM.MJ_D D WHERE "
       "L.D >= D.D GROUP BY L.REG",
       false},
      {"MJ_L4",
       "SELECT L.REG, L.S, A.X FROM SYSADM.MJ_L3 L, SYSADM.MJ_A A WHERE A.X > L.C * 10", false},
      // Five levels, the last beside a UNION view.
      {"MJ_L5",
       "SELECT L.REG, COUNT(*) AS C, MAX(U.X) AS M FROM SYSADM.MJ_L4 L, SYSADM.MJ_U U WHERE U.X > "
       "L.X GROUP BY L.REG",
       false},
      // A UNION inside a UNION ALL, joined with a grouped view, and a view of
      // that join beside a table.
      {"MJ_UXG",
       "SELECT U.D, U.X, G.TOT FROM SYSADM.MJ_UX U, SYSADM.MJ_G G WHERE U.D = G.D AND U.X < 200",
       false},
      {"MJ_UXGD",
       "SELECT D.NM, J.X, J.TOT FROM SYSADM.MJ_UXG J, SYSADM.MJ_D D WHERE J.D = D.D AND J.X > 2",
       false},
      // A grouped view under a UNION, the union joined with a table, and with
      // a view of a view of a grouped view.
      {"MJ_UGVD", "SELECT D.NM, U.K FROM SYSADM.MJ_D D, SYSADM.MJ_UGV U WHERE U.D = D.D", false},
      {"MJ_UGVL",
       "SELECT L.REG, U.K FROM SYSADM.MJ_L2 L, SYSADM.MJ_UGV U WHERE U.D = L.D AND U.K > 4",
       false},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Both(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.query);
  }
  for (const View& v : views) {
    std::string name = v.name;
    name = name.substr(0, name.find(' '));
    ExpectRows("SELECT * FROM " + name, v.empty);
  }
  const char* const queries[] = {
      "SELECT VNM, VTOT FROM MJ_REN WHERE VDEPT > 1 ORDER BY VNM",
      "SELECT D, COUNT(*), MAX(X) FROM MJ_AD WHERE NM <> 'dept3' GROUP BY D HAVING COUNT(*) > 1",
      "SELECT AD, TOT, N FROM MJ_GG ORDER BY AD",
      "SELECT REG, S, X FROM MJ_L4 ORDER BY REG, X",
      "SELECT REG, C, M FROM MJ_L5 ORDER BY REG",
      "SELECT NM, COUNT(*), SUM(X) FROM MJ_UXGD GROUP BY NM ORDER BY NM",
      "SELECT A.NM, A.K, B.REG FROM MJ_UGVD A LEFT JOIN MJ_UGVL B ON B.K = A.K",
      "SELECT G.D, G.REG, L.C FROM MJ_GLR G LEFT JOIN MJ_L3 L ON L.REG = G.REG",
      "SELECT D, NM FROM MJ_DLZ WHERE S IS NULL ORDER BY D",
      "SELECT COUNT(*) FROM MJ_ZGD",
      "SELECT E FROM MJ_E WHERE D IN (SELECT VDEPT FROM MJ_REN WHERE VTOT > 300) ORDER BY E",
  };
  for (const char* q : queries) ExpectRows(q);
}

// Such views as statements that change rows use them: INSERT ... SELECT
// into a table the view reads, UPDATE and DELETE under IN over the view;
// a cursor fetched in part and closed; DROP of the inner view under
// RESTRICT and CASCADE.
TEST_F(MaterializedViewJoinTest, SuchViewsFeedChangesAndFallWithTheirInnerView) {
  Both(
      "CREATE VIEW SYSADM.MJ_GDK AS SELECT D.D, D.NM, G.TOT, G.N FROM SYSADM.MJ_G G, SYSADM.MJ_D D "
      "WHERE G.D = D.D");
  Both(
      "CREATE VIEW SYSADM.MJ_UDK AS SELECT U.D, U.X FROM SYSADM.MJ_D D, SYSADM.MJ_U U WHERE U.D = "
      "D.D AND U.X > 150");
  // Rows of the views that read MJ_E go back into MJ_E.
  Both("INSERT INTO SYSADM.MJ_E SELECT D + 100, D, TOT FROM SYSADM.MJ_GDK WHERE N > 3");
  Both("INSERT INTO SYSADM.MJ_E SELECT X + 1000, D, X FROM SYSADM.MJ_UDK");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
  Both("UPDATE SYSADM.MJ_E SET PAY = PAY + 1 WHERE D IN (SELECT D FROM SYSADM.MJ_GDK WHERE TOT > 600)");
  Both("DELETE FROM SYSADM.MJ_R WHERE D IN (SELECT D FROM SYSADM.MJ_UDK WHERE X > 250)");
  Both("UPDATE SYSADM.MJ_D SET NM = 'big' WHERE D IN (SELECT D FROM SYSADM.MJ_GDK WHERE N > 5)");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
  ExpectRows("SELECT D, REG FROM MJ_R ORDER BY D", true);
  ExpectRows("SELECT D, NM FROM MJ_D ORDER BY D");
  ExpectRows("SELECT * FROM MJ_GDK");
  // A cursor fetched in part and closed; the statement again, whole.
  const std::string q = "SELECT D, X FROM MJ_UDK ORDER BY X, D";
  const Rows want = sqlite_.Query(q);
  ASSERT_GT(want.size(), 2u);
  for (int32_t round = 0; round < 3; ++round) {
    client::Statement part(&session());
    ASSERT_EQ(part.Prepare("SELECT D, X FROM SYSADM.MJ_UDK ORDER BY X, D"), 0);
    std::vector<std::vector<client::Value>> rows;
    const int32_t room = 3 + part.description().row_words();
    ASSERT_EQ(part.Fetch(room, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(AsText({rows[0]}), Rows{want.front()});
    ASSERT_EQ(part.Close(), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  ExpectRows(q);
  // The inner view stays while a view rests on it; CASCADE takes both.
  EXPECT_EQ(Refused("DROP VIEW SYSADM.MJ_G RESTRICT"), -12592);
  ExpectRows("SELECT * FROM MJ_GDK");
  Ok("DROP VIEW SYSADM.MJ_U CASCADE");
  EXPECT_TRUE(Objects("MJ_U").empty());
  EXPECT_TRUE(Objects("MJ_UDK").empty());
  EXPECT_NE(Refused("SELECT * FROM SYSADM.MJ_UDK"), 0);
  ExpectRows("SELECT * FROM MJ_GDK");
}

// Two sessions read the same views at once, statement after statement
// (the second compile of a text may take the first's program), and each
// gets SQLite's rows every time; a login granted the outer view alone
// reads a view nested three deep.
TEST_F(MaterializedViewJoinTest, TwoSessionsReadSuchViewsAtOnce) {
  Both(
      "CREATE VIEW SYSADM.MJ_S1 AS SELECT D.NM, G.TOT, G.D FROM SYSADM.MJ_D D, SYSADM.MJ_G G WHERE "
      "G.D = D.D");
  Both(
      "CREATE VIEW SYSADM.MJ_S2 AS SELECT S.NM, S.TOT, U.X FROM SYSADM.MJ_S1 S, SYSADM.MJ_U U WHERE "
      "U.D = S.D");
  Both(
      "CREATE VIEW SYSADM.MJ_S3 AS SELECT S.NM, COUNT(*) AS C, MAX(X.BAND) AS B FROM SYSADM.MJ_S2 "
      "S, SYSADM.MJ_X X, SYSADM.MJ_R R WHERE X.BAND * 100 < S.X AND R.REG = 'reg0' GROUP BY S.NM");
  const std::vector<std::string> texts = {"SELECT NM, TOT, X FROM MJ_S2 ORDER BY NM, X",
                                          "SELECT NM, C, B FROM MJ_S3 ORDER BY NM"};
  std::vector<Rows> want;
  for (const std::string& t : texts) {
    want.push_back(sqlite_.Query(t));
    ASSERT_FALSE(want.back().empty()) << t;
  }
  TcpConnection a = ConnectTcp(link_.server->port());
  TcpConnection b = ConnectTcp(link_.server->port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  auto reader = [&](client::Session* s, std::vector<std::string>* faults) {
    for (int32_t round = 0; round < 25; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        const client::SqlOutcome o = client::RunSql(s, Qualified(texts[i]));
        if (o.status != 0) faults->push_back(texts[i] + ": " + client::FormatError(o));
        else if (AsText(o.rows) != want[i]) faults->push_back(texts[i] + ": other rows");
        if (s->Commit() != 0) faults->push_back("commit");
      }
    }
  };
  std::vector<std::string> faults_a, faults_b;
  std::thread ta(reader, a.session.get(), &faults_a);
  std::thread tb(reader, b.session.get(), &faults_b);
  ta.join();
  tb.join();
  EXPECT_EQ(faults_a, std::vector<std::string>{});
  EXPECT_EQ(faults_b, std::vector<std::string>{});
  Ok("GRANT SELECT ON SYSADM.MJ_S3 TO PLAIN_USER");
  TcpConnection user = ConnectTcp(link_.server->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  const client::SqlOutcome o = client::RunSql(user.session.get(), Qualified(texts[1]));
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(AsText(o.rows), want[1]);
  ASSERT_EQ(user.session->Commit(), 0);
  for (const char* inner : {"SYSADM.MJ_S2", "SYSADM.MJ_S1", "SYSADM.MJ_G", "SYSADM.MJ_R"}) {
    SCOPED_TRACE(inner);
    const client::SqlOutcome r =
        client::RunSql(user.session.get(), std::string("SELECT * FROM ") + inner);
    EXPECT_EQ(Refused(r), -12270) << client::FormatError(r);
    ASSERT_EQ(user.session->Rollback(), 0);
  }
}

}  // namespace

namespace {

// A view joining a view that joins a grouped view, beside a UNION view:
// the join written as a query runs; stored as a view, it is read as well.
// And a UNION ALL view one of whose operands reads a UNION view is read.
TEST_F(MaterializedViewJoinTest, AViewOfSuchAViewBesideAUnionViewIsRead) {
  Both(
      "CREATE VIEW SYSADM.MJ_PGD AS SELECT D.D, D.NM, G.TOT FROM SYSADM.MJ_D D, SYSADM.MJ_G G "
      "WHERE G.D = D.D");
  const std::string join =
      "SELECT S.NM, U.X FROM SYSADM.MJ_PGD S, SYSADM.MJ_U U WHERE U.D = S.D";
  ExpectRows(client_test::WithoutSchema(join));
  Both("CREATE VIEW SYSADM.MJ_P1 AS " + join);
  ExpectRows("SELECT * FROM MJ_P1");
  Both(
      "CREATE VIEW SYSADM.MJ_PUX (D, X) AS SELECT D, PAY FROM SYSADM.MJ_E UNION ALL SELECT D, X "
      "FROM SYSADM.MJ_U");
  ExpectRows("SELECT * FROM MJ_PUX");
  ExpectRows("SELECT U.D, R.REG FROM MJ_PUX U, MJ_R R WHERE U.D = R.D");
}

// A stored view whose subquery reads a view that must be materialized:
// alone, beside a table or another such view, the subquery itself a join,
// one nested in another, and a view of such a view joined again.
TEST_F(MaterializedViewJoinTest, SubqueriesOfAStoredViewReadSuchViews) {
  struct View {
    const char* name;
    const char* query;
  };
  const View views[] = {
      {"MJ_Q1", "SELECT NM FROM SYSADM.MJ_D WHERE D IN (SELECT D FROM SYSADM.MJ_G WHERE TOT > 300)"},
      {"MJ_Q2",
       "SELECT D.NM, R.REG FROM SYSADM.MJ_D D, SYSADM.MJ_R R WHERE D.D = R.D AND D.D IN (SELECT D "
       "FROM SYSADM.MJ_U WHERE X > 150)"},
      {"MJ_Q3",
       "SELECT D.NM, G.TOT FROM SYSADM.MJ_D D, SYSADM.MJ_G G WHERE D.D = G.D AND D.D IN (SELECT D "
       "FROM SYSADM.MJ_U WHERE X > 150)"},
      {"MJ_Q4",
       "SELECT D.NM FROM SYSADM.MJ_D D WHERE D.D IN (SELECT U.D FROM SYSADM.MJ_U U, SYSADM.MJ_R R "
       "WHERE U.D = R.D)"},
      {"MJ_Q5",
       "SELECT E.E, E.PAY FROM SYSADM.MJ_E E WHERE EXISTS (SELECT * FROM SYSADM.MJ_X X WHERE X.D = "
       "E.D AND X.BAND = 3 AND X.D IN (SELECT D FROM SYSADM.MJ_G WHERE N > 4))"},
      {"MJ_Q6",
       "SELECT Q.NM, Q.TOT, U.X FROM SYSADM.MJ_Q3 Q, SYSADM.MJ_U U, SYSADM.MJ_D D WHERE U.X = "
       "Q.TOT / 4 OR (D.NM = Q.NM AND U.D = D.D AND U.X > 250)"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Both(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.query);
  }
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name);
  for (const char* q : {"SELECT Q.NM, G.N FROM MJ_Q1 Q, MJ_G G, MJ_D D WHERE Q.NM = D.NM AND D.D = G.D",
                        "SELECT NM, COUNT(*) FROM MJ_Q2 GROUP BY NM ORDER BY NM",
                        "SELECT E FROM MJ_Q5 WHERE PAY > 100 ORDER BY E"}) {
    ExpectRows(q);
  }
}

}  // namespace

namespace {

// Stored views whose subqueries of every kind read grouped, DISTINCT and
// UNION views: IN, NOT EXISTS, scalar and correlated scalar ones in WHERE,
// in a select item, in a join's ON, one nested in another,
// the same view read in two subqueries and beside its own subquery, and
// subqueries in both operands of a UNION view, scalar subqueries in a
// select list over such stored views; each against SQLite, then
// joined again, copied by INSERT ... SELECT and read by UPDATE and DELETE.
TEST_F(MaterializedViewJoinTest, SubqueriesOfEveryKindInStoredViewsReadSuchViews) {
  struct View {
    const char* name;
    const char* query;
  };
  const View views[] = {
      {"MJ_K1",
       "SELECT E, PAY FROM SYSADM.MJ_E WHERE PAY * 10 > (SELECT MAX(TOT) FROM SYSADM.MJ_G)"},
      {"MJ_K2",
       "SELECT D.D, D.NM FROM SYSADM.MJ_D D WHERE 4 < (SELECT N FROM SYSADM.MJ_G G WHERE G.D = "
       "D.D)"},
      {"MJ_K4",
       "SELECT D.NM, (SELECT G.TOT FROM SYSADM.MJ_G G WHERE G.D = D.D) AS T FROM SYSADM.MJ_D D"},
      {"MJ_K5",
       "SELECT NM FROM SYSADM.MJ_D D WHERE NOT EXISTS (SELECT * FROM SYSADM.MJ_U U WHERE U.D = "
       "D.D AND U.X > 180)"},
      {"MJ_K6",
       "SELECT D.NM, R.REG FROM SYSADM.MJ_D D LEFT JOIN SYSADM.MJ_R R ON R.D = D.D AND R.D IN "
       "(SELECT D FROM SYSADM.MJ_G WHERE N > 4)"},
      {"MJ_K7",
       "SELECT NM FROM SYSADM.MJ_D WHERE D IN (SELECT D FROM SYSADM.MJ_R WHERE D IN (SELECT D FROM "
       "SYSADM.MJ_X WHERE BAND = 3))"},
      {"MJ_K8",
       "SELECT NM FROM SYSADM.MJ_D WHERE D IN (SELECT D FROM SYSADM.MJ_G WHERE N > 4) OR D IN "
       "(SELECT D FROM SYSADM.MJ_G WHERE TOT < 300)"},
      {"MJ_K9",
       "SELECT G.D, G.TOT FROM SYSADM.MJ_G G, SYSADM.MJ_D D WHERE G.D = D.D AND G.TOT > (SELECT "
       "AVG(TOT) FROM SYSADM.MJ_G)"},
      {"MJ_KA",
       "SELECT D FROM SYSADM.MJ_D WHERE D IN (SELECT D FROM SYSADM.MJ_G WHERE N > 4) UNION SELECT "
       "D FROM SYSADM.MJ_R WHERE D IN (SELECT D FROM SYSADM.MJ_U WHERE X > 250)"},
      {"MJ_KB",
       "SELECT D, X FROM SYSADM.MJ_U WHERE X > (SELECT MIN(TOT) FROM SYSADM.MJ_G) UNION ALL "
       "SELECT D, BAND FROM SYSADM.MJ_X WHERE D IN (SELECT D FROM SYSADM.MJ_U)"},
      {"MJ_KC",
       "SELECT K.NM, K.T, U.X FROM SYSADM.MJ_K4 K, SYSADM.MJ_U U, SYSADM.MJ_D D WHERE D.NM = K.NM "
       "AND U.D = D.D AND U.X > (SELECT AVG(X) FROM SYSADM.MJ_U)"},
      {"MJ_KD",
       "SELECT NM, (SELECT COUNT(*) FROM SYSADM.MJ_K2) AS C2, (SELECT MAX(N) FROM SYSADM.MJ_G) "
       "AS C3 FROM SYSADM.MJ_K7"},
      // Subqueries in HAVING: a plan keeps the HAVING with its grouping
      // table, off the block.
      {"MJ_KE",
       "SELECT D, SUM(PAY) AS S FROM SYSADM.MJ_E GROUP BY D HAVING SUM(PAY) > (SELECT AVG(X) FROM "
       "SYSADM.MJ_U) AND D IN (SELECT D FROM SYSADM.MJ_X WHERE BAND = 3)"},
      {"MJ_KF",
       "SELECT E.D, COUNT(*) AS C FROM SYSADM.MJ_E E GROUP BY E.D HAVING COUNT(*) >= (SELECT G.N "
       "FROM SYSADM.MJ_G G WHERE G.D = E.D)"},
      {"MJ_KG",
       "SELECT NM FROM SYSADM.MJ_D WHERE D IN (SELECT D FROM SYSADM.MJ_E GROUP BY D HAVING "
       "COUNT(*) > (SELECT MIN(N) FROM SYSADM.MJ_G))"},
      {"MJ_KH",
       "SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING MAX(PAY) > (SELECT AVG(TOT) / "
       "5 FROM SYSADM.MJ_G) UNION SELECT D, 0 AS C FROM SYSADM.MJ_R"},
      {"MJ_KI", "SELECT NM, (SELECT COUNT(*) FROM SYSADM.MJ_KE) AS C FROM SYSADM.MJ_D WHERE D < 3"},
      {"MJ_KJ",
       "SELECT K.D, K.C, G.TOT FROM SYSADM.MJ_KF K, SYSADM.MJ_G G WHERE K.D = G.D AND K.C > "
       "(SELECT MIN(C) FROM SYSADM.MJ_KH)"},
      {"MJ_KK",
       "SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING COUNT(*) > (SELECT COUNT(*) "
       "FROM SYSADM.MJ_R WHERE D IN (SELECT D FROM SYSADM.MJ_E GROUP BY D HAVING COUNT(*) > "
       "(SELECT MIN(N) FROM SYSADM.MJ_G)))"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Both(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.query);
  }
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name);
  for (const char* q : {
           "SELECT A.NM, B.T FROM MJ_K5 A, MJ_K4 B WHERE A.NM = B.NM ORDER BY 1",
           "SELECT K.D, G.N FROM MJ_K9 K, MJ_G G WHERE K.D = G.D ORDER BY 1",
           "SELECT D FROM MJ_KA WHERE D IN (SELECT D FROM MJ_K2) ORDER BY D",
           "SELECT NM FROM MJ_D WHERE NM IN (SELECT NM FROM MJ_K8) AND D IN (SELECT D FROM MJ_KB)",
           "SELECT NM, C2, C3 FROM MJ_KD ORDER BY NM",
           "SELECT E.D, E.S, F.C FROM MJ_KE E, MJ_KF F WHERE E.D = F.D ORDER BY 1",
           "SELECT NM FROM MJ_D WHERE D IN (SELECT D FROM MJ_KH WHERE C > 0) ORDER BY NM",
       }) {
    ExpectRows(q);
  }
  Both("CREATE TABLE SYSADM.MJ_COPY (NM VARCHAR(10), TOT INTEGER)");
  Both("INSERT INTO SYSADM.MJ_COPY SELECT NM, T FROM SYSADM.MJ_K4 WHERE T IS NOT NULL");
  Both("INSERT INTO SYSADM.MJ_COPY SELECT NM, X FROM SYSADM.MJ_KC");
  ExpectRows("SELECT NM, TOT FROM MJ_COPY ORDER BY NM, TOT");
  Both("UPDATE SYSADM.MJ_E SET PAY = PAY + 1 WHERE D IN (SELECT D FROM SYSADM.MJ_K2)");
  Both("DELETE FROM SYSADM.MJ_COPY WHERE NM IN (SELECT NM FROM SYSADM.MJ_K5)");
  Both("UPDATE SYSADM.MJ_D SET NM = 'k' WHERE D IN (SELECT D FROM SYSADM.MJ_KA)");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
  ExpectRows("SELECT NM, TOT FROM MJ_COPY ORDER BY NM, TOT", true);
  ExpectRows("SELECT D, NM FROM MJ_D ORDER BY D");
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name, true);
}

// Views stacked eight deep, each level beside a grouped, UNION or DISTINCT
// view and with a subquery over one; every level against SQLite, read
// many times in one session; DROP of an inner view under CASCADE takes the
// levels above it and leaves those below.
TEST_F(MaterializedViewJoinTest, StacksOfSuchViewsEightDeepAndTheirDrop) {
  Both("CREATE VIEW SYSADM.MJ_H0 (D, NM, TOT) AS SELECT D.D, D.NM, G.TOT FROM SYSADM.MJ_D D, "
       "SYSADM.MJ_G G WHERE G.D = D.D");
  const char* const besides[] = {"SYSADM.MJ_U", "SYSADM.MJ_X", "SYSADM.MJ_G"};
  const char* const columns[] = {"X", "BAND", "N"};
  for (int32_t level = 1; level <= 8; ++level) {
    const std::string below = "SYSADM.MJ_H" + std::to_string(level - 1);
    const int32_t k = level % 3;
    Both("CREATE VIEW SYSADM.MJ_H" + std::to_string(level) +
         " (D, NM, TOT) AS SELECT H.D, H.NM, H.TOT + M." + columns[k] + " FROM " + below + " H, " +
         besides[k] + " M WHERE M.D = H.D AND H.D IN (SELECT D FROM " + besides[(k + 1) % 3] +
         ")");
  }
  for (int32_t level = 0; level <= 8; ++level)
    ExpectRows("SELECT COUNT(*), SUM(TOT) FROM MJ_H" + std::to_string(level));
  ExpectRows("SELECT A.NM, A.TOT, B.TOT FROM MJ_H8 A, MJ_H3 B WHERE A.D = B.D AND A.TOT > B.TOT");
  const std::string q = "SELECT D, COUNT(*), SUM(TOT) FROM MJ_H7 GROUP BY D ORDER BY D";
  const Rows want = sqlite_.Query(q);
  ASSERT_FALSE(want.empty());
  // The statement's temporary tables go at its release, so the work
  // databank does not grow round after round.
  uintmax_t settled = 0;
  for (int32_t round = 0; round < 300; ++round) {
    if (round == 30) settled = HomeBytes();
    const client::SqlOutcome o = Run("SELECT D, COUNT(*), SUM(TOT) FROM SYSADM.MJ_H7 GROUP BY D ORDER BY D");
    ASSERT_EQ(o.status, 0) << round << ": " << client::FormatError(o);
    ASSERT_EQ(AsText(o.rows), want) << round;
    ASSERT_EQ(session().Commit(), 0);
  }
  EXPECT_LE(HomeBytes(), settled + settled / 20);
  EXPECT_EQ(Refused("DROP VIEW SYSADM.MJ_H4 RESTRICT"), -12592);
  Ok("DROP VIEW SYSADM.MJ_H4 CASCADE");
  for (int32_t level = 4; level <= 8; ++level)
    EXPECT_TRUE(Objects("MJ_H" + std::to_string(level)).empty()) << level;
  ExpectRows("SELECT COUNT(*), SUM(TOT) FROM MJ_H3");
}

// Two sessions read views whose subqueries (in WHERE and HAVING) read such
// views while a third makes and drops views over the same ones: every
// read gets SQLite's rows.
TEST_F(MaterializedViewJoinTest, ReadersOfSuchViewsBesideAThirdSessionDefiningViews) {
  Both("CREATE VIEW SYSADM.MJ_W1 AS SELECT D.NM, G.TOT FROM SYSADM.MJ_D D, SYSADM.MJ_G G WHERE "
       "G.D = D.D AND D.D IN (SELECT D FROM SYSADM.MJ_U WHERE X > 150)");
  Both("CREATE VIEW SYSADM.MJ_W2 AS SELECT W.NM, W.TOT, X.BAND FROM SYSADM.MJ_W1 W, SYSADM.MJ_X "
       "X, SYSADM.MJ_D D WHERE D.NM = W.NM AND X.D = D.D AND X.BAND > (SELECT MIN(BAND) FROM "
       "SYSADM.MJ_X)");
  Both("CREATE VIEW SYSADM.MJ_W4 AS SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING "
       "COUNT(*) > (SELECT MIN(N) FROM SYSADM.MJ_G) AND D IN (SELECT D FROM SYSADM.MJ_U WHERE X > "
       "150)");
  const std::vector<std::string> texts = {"SELECT NM, TOT FROM MJ_W1 ORDER BY NM",
                                          "SELECT NM, TOT, BAND FROM MJ_W2 ORDER BY NM, BAND",
                                          "SELECT D, C FROM MJ_W4 ORDER BY D"};
  std::vector<Rows> want;
  for (const std::string& t : texts) {
    want.push_back(sqlite_.Query(t));
    ASSERT_FALSE(want.back().empty()) << t;
  }
  TcpConnection a = ConnectTcp(link_.server->port());
  TcpConnection b = ConnectTcp(link_.server->port());
  TcpConnection c = ConnectTcp(link_.server->port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(c.status, 0);
  auto reader = [&](client::Session* s, std::vector<std::string>* faults) {
    for (int32_t round = 0; round < 20; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        const client::SqlOutcome o = client::RunSql(s, Qualified(texts[i]));
        if (o.status != 0) faults->push_back(texts[i] + ": " + client::FormatError(o));
        else if (AsText(o.rows) != want[i]) faults->push_back(texts[i] + ": other rows");
        if (s->Commit() != 0) faults->push_back("commit");
      }
    }
  };
  auto definer = [&](client::Session* s, std::vector<std::string>* faults) {
    for (int32_t round = 0; round < 20; ++round) {
      for (const char* sql :
           {"CREATE VIEW SYSADM.MJ_W3 AS SELECT NM FROM SYSADM.MJ_W1 WHERE TOT IN (SELECT TOT "
            "FROM SYSADM.MJ_G)",
            "SELECT COUNT(*) FROM SYSADM.MJ_W3", "DROP VIEW SYSADM.MJ_W3",
            "CREATE VIEW SYSADM.MJ_W5 AS SELECT D FROM SYSADM.MJ_E GROUP BY D HAVING SUM(PAY) > "
            "(SELECT AVG(TOT) FROM SYSADM.MJ_G)",
            "SELECT COUNT(*) FROM SYSADM.MJ_W5", "DROP VIEW SYSADM.MJ_W5"}) {
        const client::SqlOutcome o = client::RunSql(s, sql);
        if (o.status != 0) faults->push_back(std::string(sql) + ": " + client::FormatError(o));
        if (s->Commit() != 0) faults->push_back("commit");
      }
    }
  };
  std::vector<std::string> faults_a, faults_b, faults_c;
  std::thread ta(reader, a.session.get(), &faults_a);
  std::thread tb(reader, b.session.get(), &faults_b);
  std::thread tc(definer, c.session.get(), &faults_c);
  ta.join();
  tb.join();
  tc.join();
  EXPECT_EQ(faults_a, std::vector<std::string>{});
  EXPECT_EQ(faults_b, std::vector<std::string>{});
  EXPECT_EQ(faults_c, std::vector<std::string>{});
}

}  // namespace

namespace {

// A stored view whose HAVING holds a scalar subquery over a grouped view,
// read alone and through a scalar subquery of another view's select list:
// SQLite's rows.
TEST_F(MaterializedViewJoinTest, AHavingSubqueryOfAStoredViewReadsAGroupedView) {
  Both(
      "CREATE VIEW SYSADM.MJ_V1 AS SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING "
      "COUNT(*) > (SELECT MIN(N) FROM SYSADM.MJ_G)");
  Both("CREATE VIEW SYSADM.MJ_V2 AS SELECT NM, (SELECT MAX(C) FROM SYSADM.MJ_V1) AS C FROM "
       "SYSADM.MJ_D WHERE D = 2");
  ExpectRows("SELECT * FROM MJ_V1");
  ExpectRows("SELECT * FROM MJ_V2");
}

}  // namespace

namespace {

// Stored views whose HAVING holds a subquery over grouped, DISTINCT and
// UNION views in the places a plan moves it to: a conjunct on the grouping
// key of the table read (an IN, an equality, a range), a HAVING without
// GROUP BY, a DISTINCT grouping, EXISTS and NOT IN, subqueries in a grouped
// select list, a grouping over such a view reading it again in its HAVING,
// a UNION ALL of two, such a view on an outer join's right side and in an
// ON's subquery, a HAVING subquery correlated two levels down; each against
// SQLite, read by UPDATE's and DELETE's subqueries and SET values, and read
// again after the changes.
TEST_F(MaterializedViewJoinTest, HavingSubqueriesInEveryPlaceAPlanPutsThem) {
  struct View {
    const char* name;
    const char* query;
  };
  const View views[] = {
      {"MJ_N1",
       "SELECT E, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY E HAVING E IN (SELECT N FROM "
       "SYSADM.MJ_G)"},
      {"MJ_N2",
       "SELECT E, MAX(PAY) AS P FROM SYSADM.MJ_E GROUP BY E HAVING E > (SELECT MAX(N) FROM "
       "SYSADM.MJ_G) AND E <= (SELECT MAX(BAND) * 5 FROM SYSADM.MJ_X)"},
      {"MJ_N3",
       "SELECT E, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY E HAVING E = (SELECT MAX(N) FROM "
       "SYSADM.MJ_G)"},
      {"MJ_N4",
       "SELECT COUNT(*) AS C, SUM(PAY) AS S FROM SYSADM.MJ_E HAVING COUNT(*) > (SELECT MAX(N) "
       "FROM SYSADM.MJ_G)"},
      {"MJ_N5",
       "SELECT DISTINCT COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING COUNT(*) >= (SELECT "
       "MIN(N) FROM SYSADM.MJ_G)"},
      {"MJ_N6",
       "SELECT E.D, COUNT(*) AS C FROM SYSADM.MJ_E E GROUP BY E.D HAVING EXISTS (SELECT * FROM "
       "SYSADM.MJ_X X WHERE X.D = E.D AND X.BAND = 3)"},
      {"MJ_N7",
       "SELECT D, SUM(PAY) AS S FROM SYSADM.MJ_E WHERE D IS NOT NULL GROUP BY D HAVING D NOT IN "
       "(SELECT D FROM SYSADM.MJ_U WHERE X > 350 AND D IS NOT NULL)"},
      {"MJ_N8",
       "SELECT E.D, COUNT(*) AS C, (SELECT MAX(N) FROM SYSADM.MJ_G) AS M, (SELECT G.TOT FROM "
       "SYSADM.MJ_G G WHERE G.D = E.D) AS T FROM SYSADM.MJ_E E GROUP BY E.D"},
      {"MJ_NA",
       "SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING COUNT(*) > (SELECT MIN(N) FROM "
       "SYSADM.MJ_G)"},
      {"MJ_NB",
       "SELECT C, COUNT(*) AS K FROM SYSADM.MJ_NA GROUP BY C HAVING C >= (SELECT MIN(C) FROM "
       "SYSADM.MJ_NA)"},
      {"MJ_NC",
       "SELECT D, C FROM SYSADM.MJ_NA UNION ALL SELECT D, COUNT(*) FROM SYSADM.MJ_E GROUP BY D "
       "HAVING MAX(PAY) > (SELECT AVG(X) FROM SYSADM.MJ_U)"},
      {"MJ_ND", "SELECT D.D, D.NM, A.C FROM SYSADM.MJ_D D LEFT JOIN SYSADM.MJ_NA A ON A.D = D.D"},
      {"MJ_NE",
       "SELECT D.NM, R.REG FROM SYSADM.MJ_D D LEFT JOIN SYSADM.MJ_R R ON R.D = D.D AND R.D IN "
       "(SELECT D FROM SYSADM.MJ_NA)"},
      {"MJ_NF",
       "SELECT E.D, COUNT(*) AS C FROM SYSADM.MJ_E E GROUP BY E.D HAVING COUNT(*) > (SELECT "
       "COUNT(*) FROM SYSADM.MJ_X X WHERE X.D = E.D AND X.BAND IN (SELECT BAND FROM SYSADM.MJ_X "
       "WHERE D IN (SELECT D FROM SYSADM.MJ_G WHERE N > 3)))"},
      {"MJ_NG",
       "SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING COUNT(*) <= (SELECT MAX(K) + "
       "4 FROM SYSADM.MJ_NB)"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Both(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.query);
  }
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name);
  for (const char* q : {
           "SELECT A.E, A.C, B.P FROM MJ_N1 A LEFT JOIN MJ_N2 B ON B.E = A.E + 4 ORDER BY 1",
           "SELECT D, NM, C FROM MJ_ND ORDER BY D",
           "SELECT NM FROM MJ_D WHERE D IN (SELECT D FROM MJ_N6) AND D NOT IN (SELECT D FROM "
           "MJ_N7) ORDER BY NM",
           "SELECT C, COUNT(*) FROM MJ_NC GROUP BY C HAVING COUNT(*) >= (SELECT MIN(K) FROM MJ_NB)",
       }) {
    ExpectRows(q);
  }
  // Changes whose subqueries and SET values read such views.
  Both("UPDATE SYSADM.MJ_D SET NM = 'h' WHERE D IN (SELECT D FROM SYSADM.MJ_NA)");
  Both("UPDATE SYSADM.MJ_E SET PAY = PAY + (SELECT MAX(C) FROM SYSADM.MJ_NA) WHERE E IN (SELECT "
       "E FROM SYSADM.MJ_N1)");
  Both("DELETE FROM SYSADM.MJ_R WHERE D IN (SELECT D FROM SYSADM.MJ_NF) OR D = (SELECT MAX(C) "
       "FROM SYSADM.MJ_N5)");
  Both("CREATE TABLE SYSADM.MJ_COPY (NM VARCHAR(10), TOT INTEGER)");
  Both("INSERT INTO SYSADM.MJ_COPY SELECT NM, C FROM SYSADM.MJ_ND WHERE C IS NOT NULL");
  ExpectRows("SELECT D, NM FROM MJ_D ORDER BY D");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
  ExpectRows("SELECT D, REG FROM MJ_R ORDER BY D", true);
  ExpectRows("SELECT NM, TOT FROM MJ_COPY ORDER BY NM, TOT");
  for (const View& v : views) ExpectRows(std::string("SELECT * FROM ") + v.name, true);
}

// A DELETE and an UPDATE of the table a HAVING view reads, the rows chosen
// through that view: the condition is the table's as it was before the
// statement, as SQLite's.
TEST_F(MaterializedViewJoinTest, ChangesOfTheTableAHavingViewReadsChooseRowsAsBefore) {
  Both("CREATE VIEW SYSADM.MJ_NH AS SELECT E, MAX(PAY) AS P FROM SYSADM.MJ_E GROUP BY E HAVING "
       "E > (SELECT MAX(N) FROM SYSADM.MJ_G)");
  ExpectRows("SELECT * FROM MJ_NH");
  Both("DELETE FROM SYSADM.MJ_E WHERE E IN (SELECT E FROM SYSADM.MJ_NH)");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
  Both("UPDATE SYSADM.MJ_E SET D = 4 WHERE D IN (SELECT D FROM SYSADM.MJ_G WHERE N = (SELECT "
       "MAX(N) FROM SYSADM.MJ_G))");
  ExpectRows("SELECT E, D, PAY FROM MJ_E ORDER BY E");
}

// A view stacked on HAVING views, read 120 times by one session, 50 times
// by one prepared statement opened again and again, and by two sessions at
// once: the same rows every time, and the database's files do not grow.
TEST_F(MaterializedViewJoinTest, HavingViewsReadRepeatedlyLeaveNoTemporaryBehind) {
  Both("CREATE VIEW SYSADM.MJ_NA AS SELECT D, COUNT(*) AS C FROM SYSADM.MJ_E GROUP BY D HAVING "
       "COUNT(*) > (SELECT MIN(N) FROM SYSADM.MJ_G)");
  Both("CREATE VIEW SYSADM.MJ_NB AS SELECT C, COUNT(*) AS K FROM SYSADM.MJ_NA GROUP BY C HAVING "
       "C >= (SELECT MIN(C) FROM SYSADM.MJ_NA)");
  Both("CREATE VIEW SYSADM.MJ_NJ AS SELECT D.NM, A.C, B.K FROM SYSADM.MJ_D D, SYSADM.MJ_NA A, "
       "SYSADM.MJ_NB B WHERE A.D = D.D AND B.C = A.C AND D.D IN (SELECT D FROM SYSADM.MJ_E GROUP "
       "BY D HAVING SUM(PAY) > (SELECT AVG(X) FROM SYSADM.MJ_U))");
  const std::string q = "SELECT NM, C, K FROM MJ_NJ ORDER BY NM";
  const Rows want = sqlite_.Query(q);
  ASSERT_FALSE(want.empty());
  uintmax_t settled = 0;
  for (int32_t round = 0; round < 120; ++round) {
    if (round == 20) settled = HomeBytes();
    const client::SqlOutcome o = Run(Qualified(q));
    ASSERT_EQ(o.status, 0) << round << ": " << client::FormatError(o);
    ASSERT_EQ(AsText(o.rows), want) << round;
    ASSERT_EQ(session().Commit(), 0);
  }
  EXPECT_LE(HomeBytes(), settled + settled / 20);
  client::Statement again(&session());
  ASSERT_EQ(again.Prepare(Qualified(q)), 0);
  for (int32_t round = 0; round < 50; ++round) {
    if (round > 0) {
      ASSERT_EQ(again.Open({}), 0) << round;
    }
    std::vector<std::vector<client::Value>> rows;
    ASSERT_EQ(again.FetchAll(3 + again.description().row_words(), &rows), 0) << round;
    ASSERT_EQ(AsText(rows), want) << round;
  }
  ASSERT_EQ(again.Close(), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_LE(HomeBytes(), settled + settled / 20);
  TcpConnection a = ConnectTcp(link_.server->port());
  TcpConnection b = ConnectTcp(link_.server->port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  auto reader = [&](client::Session* s, std::vector<std::string>* faults) {
    for (int32_t round = 0; round < 15; ++round) {
      const client::SqlOutcome o = client::RunSql(s, Qualified(q));
      if (o.status != 0) faults->push_back(client::FormatError(o));
      else if (AsText(o.rows) != want) faults->push_back("other rows");
      if (s->Commit() != 0) faults->push_back("commit");
    }
  };
  std::vector<std::string> faults_a, faults_b;
  std::thread ta(reader, a.session.get(), &faults_a);
  std::thread tb(reader, b.session.get(), &faults_b);
  ta.join();
  tb.join();
  EXPECT_EQ(faults_a, std::vector<std::string>{});
  EXPECT_EQ(faults_b, std::vector<std::string>{});
  EXPECT_LE(HomeBytes(), settled + settled / 20);
}

}  // namespace
