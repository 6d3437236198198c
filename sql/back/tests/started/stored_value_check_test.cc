// A domain's checks and a table's check see the value a change stores: the
// value brought to the column's type (a DECIMAL(5,2) cut to two places, a
// VARCHAR or CHAR value's blanks beyond its length cut), by every road a
// change takes (INSERT with values, INSERT from a query, UPDATE). The
// outcomes are PostgreSQL 15's for the same statements (a domain's or a
// table's check broken is 23514 there). Before, a domain's check read the
// value as written: 100.004 kept CHECK (VALUE <> 100.00) and was stored as
// 100.00, and 'abc ' broke CHECK (VALUE NOT LIKE '% ') though 'abc' was
// what a VARCHAR(3) stored.
#include <gtest/gtest.h>

#include <string>

#include "client/statement.h"
#include "server/testing/loopback_admin.h"

namespace {

class StoredValueCheckTest : public LoopbackAdminTest {};

TEST_F(StoredValueCheckTest, ACheckSeesTheValueAsTheColumnStoresIt) {
  Define("CREATE DOMAIN SYSADM.SV_P AS DECIMAL(5,2) CHECK (VALUE <> 100.00)");
  Define("CREATE DOMAIN SYSADM.SV_V AS VARCHAR(3) CHECK (VALUE NOT LIKE '% ')");
  Define("CREATE TABLE SYSADM.SV_SRC (K INTEGER, D DECIMAL(6,3), C VARCHAR(6))");
  Ok("INSERT INTO SYSADM.SV_SRC VALUES (1, 100.004, 'abc ')");
  Ok("INSERT INTO SYSADM.SV_SRC VALUES (2, 100.01, 'ab')");
  struct Column {
    const char* name;
    const char* type;
    int32_t breaks;       // the condition of a broken check
    const char* written;  // a value the check refuses once stored
    const char* source;   // the same value's column of SV_SRC
    const char* kept;     // a value the check keeps, stored as `stored`
    const char* stored;
  };
  constexpr int32_t kDomain = -10102, kTable = -10103;
  const Column columns[] = {
      {"SV_DP", "SYSADM.SV_P", kDomain, "100.004", "D", "100.01", "100.01"},
      {"SV_TP", "DECIMAL(5,2) CHECK (E <> 100.00)", kTable, "100.004", "D", "100.01", "100.01"},
      // The VARCHAR's check refuses no value once its blanks are cut: 'abc '
      // is kept as 'abc'; 'ab ' keeps its blank and is refused.
      {"SV_DV", "SYSADM.SV_V", 0, "'abc '", "C", "'ab'", "ab"},
  };
  for (const Column& c : columns) {
    const std::string t = std::string("SYSADM.") + c.name;
    Define("CREATE TABLE " + t + " (K INTEGER, E " + c.type + ")");
    const struct {
      std::string sql;
      int32_t status;
    } cases[] = {
        {"INSERT INTO " + t + " (K, E) VALUES (1, " + c.written + ")", c.breaks},
        {"INSERT INTO " + t + " (K, E) SELECT 2, " + c.source + " FROM SYSADM.SV_SRC WHERE K = 1",
         c.breaks},
        {"INSERT INTO " + t + " (K, E) VALUES (3, " + c.kept + ")", 0},
        {"UPDATE " + t + " SET E = " + c.written + " WHERE K = 3", c.breaks},
        {"UPDATE " + t + " SET E = (SELECT " + c.source + " FROM SYSADM.SV_SRC WHERE K = 1)" +
             " WHERE K = 3",
         c.breaks},
    };
    for (const auto& k : cases) EXPECT_EQ(Outcome(k.sql).first, k.status) << k.sql;
    // Every row it holds keeps the check.
    int32_t status = 0;
    const std::string broken = c.breaks == kDomain || c.breaks == kTable ? "100.00" : "";
    if (!broken.empty()) {
      EXPECT_EQ(Single("SELECT COUNT(*) FROM " + t + " WHERE E = " + broken, {}, &status), "0")
          << t;
      EXPECT_EQ(status, 0);
      EXPECT_EQ(Single("SELECT E FROM " + t + " WHERE K = 3", {}, &status), c.stored) << t;
    } else {
      EXPECT_EQ(Single("SELECT COUNT(*) FROM " + t + " WHERE E = 'abc'", {}, &status), "3") << t;
    }
    EXPECT_EQ(status, 0);
  }
}

// A VARCHAR value keeps the blanks its length holds, a CHAR value is cut to
// its length, a domain's default is stored as the column's type stores it
// and then checked, a change through a view is checked as the table's, and
// a null keeps every check (PostgreSQL 15 alike).
TEST_F(StoredValueCheckTest, BlanksDefaultsAndNullsAreCheckedAsStored) {
  Define("CREATE DOMAIN SYSADM.SB_V AS VARCHAR(3) CHECK (VALUE NOT LIKE '% ')");
  Define("CREATE DOMAIN SYSADM.SB_C AS CHAR(3) CHECK (VALUE <> 'abc')");
  Define("CREATE DOMAIN SYSADM.SB_N AS DECIMAL(5,2) DEFAULT 100.004 CHECK (VALUE <> 100.00)");
  Define("CREATE TABLE SYSADM.SB_X (K INTEGER, V SYSADM.SB_V, C SYSADM.SB_C)");
  Define("CREATE TABLE SYSADM.SB_Y (K INTEGER, N SYSADM.SB_N)");
  Define("CREATE VIEW SYSADM.SB_YV AS SELECT K, N FROM SYSADM.SB_Y");
  constexpr int32_t kDomain = -10102;
  const struct {
    const char* sql;
    int32_t status;
  } cases[] = {
      {"INSERT INTO SYSADM.SB_X (K, V) VALUES (1, 'ab ')", kDomain},
      {"INSERT INTO SYSADM.SB_X (K, C) VALUES (2, 'abc ')", kDomain},
      {"INSERT INTO SYSADM.SB_X (K, C) VALUES (3, 'ab ')", 0},
      {"INSERT INTO SYSADM.SB_X (K, V) VALUES (4, 'ab')", 0},
      {"INSERT INTO SYSADM.SB_Y (K) VALUES (5)", kDomain},
      {"INSERT INTO SYSADM.SB_Y (K, N) VALUES (6, NULL)", 0},
      {"INSERT INTO SYSADM.SB_YV (K, N) VALUES (7, 100.004)", kDomain},
      {"UPDATE SYSADM.SB_YV SET N = 100.004 WHERE K = 6", kDomain},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.sql).first, c.status) << c.sql;
  EXPECT_EQ(Query("SELECT K, V, C FROM SYSADM.SB_X ORDER BY K"),
            (ClientTextRows{{"3", "NULL", "ab"}, {"4", "ab", "NULL"}}));
  EXPECT_EQ(Query("SELECT K, N FROM SYSADM.SB_Y ORDER BY K"), (ClientTextRows{{"6", "NULL"}}));
}

// The stored value is checked before the row reaches the table: a refused
// INSERT ... SELECT leaves none of its rows (those before the refused one
// included) and the transaction goes on, unseen by a second session until
// its commit; a swap of two columns of the domain, a positioned UPDATE, a
// procedure's INSERT of a variable and a trigger's INSERT are checked as
// stored (PostgreSQL 15 alike where it has the road).
TEST_F(StoredValueCheckTest, EveryRoadIsCheckedBeforeTheRowIsStored) {
  Define("CREATE DOMAIN SYSADM.SR_P AS DECIMAL(5,2) CHECK (VALUE <> 100.00)");
  Define("CREATE TABLE SYSADM.SR_SRC (K INTEGER, D DECIMAL(6,3))");
  Define("CREATE TABLE SYSADM.SR_T (K INTEGER, A SYSADM.SR_P)");
  Define("CREATE TABLE SYSADM.SR_AB (K INTEGER, A SYSADM.SR_P, B SYSADM.SR_P)");
  for (const char* v : {"(1, 1.0)", "(2, 100.004)", "(3, 2.0)"})
    Ok(std::string("INSERT INTO SYSADM.SR_SRC VALUES ") + v);
  constexpr int32_t kDomain = -10102;
  TcpConnection a = ConnectTcp(server_->port()), b = ConnectTcp(server_->port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  const auto rows = [](client::Session& x) {
    const client::SqlOutcome q = client::RunSql(&x, "SELECT K, A FROM SYSADM.SR_T ORDER BY K");
    EXPECT_EQ(q.status, 0);
    return AsText(q.rows);
  };
  EXPECT_EQ(Run(s, "INSERT INTO SYSADM.SR_T VALUES (100, 1.00)"), 0);
  EXPECT_EQ(Run(s, "INSERT INTO SYSADM.SR_T SELECT K, D FROM SYSADM.SR_SRC"), kDomain);
  EXPECT_EQ(Run(s, "UPDATE SYSADM.SR_T SET A = A + 99.004"), kDomain);
  EXPECT_EQ(Run(s, "INSERT INTO SYSADM.SR_T VALUES (101, 2.00)"), 0);
  const ClientTextRows held{{"100", "1.00"}, {"101", "2.00"}};
  EXPECT_EQ(rows(s), held);
  EXPECT_EQ(rows(o), ClientTextRows{});
  EXPECT_EQ(o.Rollback(), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(rows(o), held);
  EXPECT_EQ(o.Rollback(), 0);
  {
    ASSERT_EQ(s.Begin(), 0);
    client::Statement cursor(&s), literal(&s), marker(&s);
    ASSERT_EQ(cursor.Prepare("SELECT K, A FROM SYSADM.SR_T"), 0);
    ASSERT_EQ(literal.Prepare("UPDATE SYSADM.SR_T SET A = 100.004 WHERE CURRENT OF C1"), 0);
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(marker.Prepare("UPDATE SYSADM.SR_T SET A = ? WHERE CURRENT OF C1", markers), 0);
    std::vector<std::vector<client::Value>> got;
    ASSERT_EQ(cursor.Fetch(3 + cursor.description().row_words(), &got), 0);
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    EXPECT_EQ(literal.ExecuteAtCursor(cursor), kDomain);
    EXPECT_EQ(marker.ExecuteAtCursor(cursor, {{client::Value::Text("100.004")}}, &pairs), kDomain);
    EXPECT_EQ(marker.ExecuteAtCursor(cursor, {{client::Value::Text("3.004")}}, &pairs), 0);
    EXPECT_EQ(rows(s), (ClientTextRows{{"100", "3.00"}, {"101", "2.00"}}));
    EXPECT_EQ(s.Rollback(), 0);
  }
  Define(
      "CREATE PROCEDURE SYSADM.SR_PUT (IN x DECIMAL(6,3)) MODIFIES SQL DATA\n"
      "BEGIN\n  DECLARE y DECIMAL(6,3);\n  SET y = x;\n"
      "  INSERT INTO SYSADM.SR_T VALUES (200, y);\nEND");
  Define("CREATE TABLE SYSADM.SR_TR (K INTEGER, D DECIMAL(6,3))");
  Define(
      "CREATE TRIGGER SYSADM.SR_TRG AFTER INSERT ON SYSADM.SR_TR REFERENCING NEW TABLE AS N "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.SR_T SELECT K, D FROM N; END");
  Ok("INSERT INTO SYSADM.SR_AB VALUES (1, 5.00, 99.00)");
  const struct {
    const char* sql;
    int32_t status;
  } cases[] = {
      {"CALL SYSADM.SR_PUT(100.004)", kDomain},
      {"CALL SYSADM.SR_PUT(7.004)", 0},
      {"INSERT INTO SYSADM.SR_TR VALUES (300, 100.004)", kDomain},
      {"INSERT INTO SYSADM.SR_TR VALUES (301, 8.004)", 0},
      {"UPDATE SYSADM.SR_AB SET A = B + 1.004, B = A WHERE K = 1", kDomain},
      {"UPDATE SYSADM.SR_AB SET A = B, B = A + 95.004 WHERE K = 1", kDomain},
      {"UPDATE SYSADM.SR_AB SET A = B, B = A WHERE K = 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.sql).first, c.status) << c.sql;
  EXPECT_EQ(Query("SELECT K, A FROM SYSADM.SR_T ORDER BY K"),
            (ClientTextRows{{"100", "1.00"}, {"101", "2.00"}, {"200", "7.00"}, {"301", "8.00"}}));
  EXPECT_EQ(Query("SELECT K, D FROM SYSADM.SR_TR"), (ClientTextRows{{"301", "8.004"}}));
  EXPECT_EQ(Query("SELECT A, B FROM SYSADM.SR_AB"), (ClientTextRows{{"99.00", "5.00"}}));
}

}  // namespace
