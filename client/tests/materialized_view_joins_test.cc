// Views whose FROM list holds a view that must be materialized (grouped,
// DISTINCT or a UNION) beside other tables, through the client over a real
// loopback socket: each view's rows, and queries over them, are SQLite's
// rows of the same views; read in small fetch blocks and by a scrollable
// cursor, copied by INSERT ... SELECT, nested, and read by a user granted
// SELECT on the outer view alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/statement.h"
#include "client/tests/tcp_fixture.h"
#include "client/tests/user_rows.h"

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
      for (const char* table : {"MJ_E", "MJ_D", "MJ_R", "MJ_COPY"})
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
  static std::string Unqualified(std::string text) {
    for (size_t p; (p = text.find("SYSADM.")) != std::string::npos;) text.erase(p, 7);
    return text;
  }
  void Both(const std::string& ours) { Both(ours, Unqualified(ours)); }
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
  void ExpectRows(const std::string& q) {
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
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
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

}  // namespace
