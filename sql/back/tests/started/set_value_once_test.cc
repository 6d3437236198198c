// Each value of an UPDATE's SET list and of an INSERT's values is worked
// out once for each row the statement changes, over a real socket: a
// stored function that logs each of its calls into a table, called in the
// values by every road a change takes (searched and positioned UPDATE,
// INSERT VALUES and INSERT ... SELECT, through a view with and without an
// instead trigger and with a check option, onto a column with a check, a
// domain, a NOT NULL rule, a narrow type or an index, a table with a
// trigger reading its new rows, a key the change moves, a routine's own
// UPDATE), of integer, character and decimal values, in a correlated
// subquery and a CASE. The number of calls each case logs is PostgreSQL
// 15's for the same statements (its PL/pgSQL function of the same body,
// its instead triggers row-level; recorded in the table below).
// Before, UPDATE T SET V = F(V) called F twice for each row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/loopback_admin.h"

namespace {

class SetValueOnceTest : public LoopbackAdminTest {
 protected:
  // The one value `sql` answers as text, committed.
  std::string Answer(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    const ClientTextRows rows = AsText(o.rows);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0]
                                                   : "rows " + std::to_string(rows.size());
  }
  // The calls logged so far, the log emptied.
  std::string Calls() {
    const std::string n = Answer("SELECT COUNT(*) FROM SYSADM.SV1_LOG");
    Ok("DELETE FROM SYSADM.SV1_LOG");
    return n;
  }
};

TEST_F(SetValueOnceTest, EveryRoadCallsEachValueOncePerRow) {
  Ok("CREATE TABLE SYSADM.SV1_LOG (A INTEGER)");
  Define(
      "CREATE FUNCTION SYSADM.SV1_F (A INTEGER) RETURNS INTEGER MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.SV1_LOG VALUES (A); RETURN A; END");
  Define(
      "CREATE FUNCTION SYSADM.SV1_FC (A VARCHAR(20)) RETURNS VARCHAR(20) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.SV1_LOG VALUES (1); RETURN A || 'x'; END");
  Define(
      "CREATE FUNCTION SYSADM.SV1_FD (A DECIMAL(7,2)) RETURNS DECIMAL(7,2) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.SV1_LOG VALUES (1); RETURN A + 0.25; END");
  Define("CREATE DOMAIN SYSADM.SV1_DOM AS INTEGER CHECK (VALUE > 0)");
  // The tables, each holding K = 1 and 2 with V = 10 K.
  const char* tables[][2] = {
      {"SV1_T", "V INTEGER"},        {"SV1_C", "V INTEGER CHECK (V > 0)"},
      {"SV1_D", "V SYSADM.SV1_DOM"}, {"SV1_N", "V INTEGER NOT NULL"},
      {"SV1_S", "V SMALLINT"},       {"SV1_X", "V INTEGER"},
      {"SV1_G", "V INTEGER"},        {"SV1_B", "V INTEGER"},
      {"SV1_R", "V INTEGER"},
  };
  for (const auto& t : tables) {
    Ok(std::string("CREATE TABLE SYSADM.") + t[0] + " (K INTEGER, " + t[1] + ")");
    Ok(std::string("INSERT INTO SYSADM.") + t[0] + " VALUES (1, 10)");
    Ok(std::string("INSERT INTO SYSADM.") + t[0] + " VALUES (2, 20)");
  }
  Ok("CREATE INDEX SYSADM.SV1_XV ON SYSADM.SV1_X (V)");
  Ok("CREATE TABLE SYSADM.SV1_K (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))");
  Ok("INSERT INTO SYSADM.SV1_K SELECT K, V FROM SYSADM.SV1_T");
  Ok("CREATE TABLE SYSADM.SV1_W (K INTEGER, C VARCHAR(20), D DECIMAL(7,2))");
  Ok("INSERT INTO SYSADM.SV1_W VALUES (1, 'a', 1.5)");
  Ok("INSERT INTO SYSADM.SV1_W VALUES (2, 'bc', 2.5)");
  Ok("CREATE TABLE SYSADM.SV1_GL (K INTEGER, V INTEGER)");
  Define(
      "CREATE TRIGGER SYSADM.SV1_GU AFTER UPDATE ON SYSADM.SV1_G REFERENCING NEW TABLE AS NT "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.SV1_GL SELECT K, V FROM NT; END");
  Define(
      "CREATE TRIGGER SYSADM.SV1_GI AFTER INSERT ON SYSADM.SV1_G REFERENCING NEW TABLE AS NT "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.SV1_GL SELECT K, V FROM NT; END");
  Ok("CREATE VIEW SYSADM.SV1_VP AS SELECT K, V FROM SYSADM.SV1_T");
  Ok("CREATE VIEW SYSADM.SV1_VW AS SELECT K, V FROM SYSADM.SV1_T WHERE V > 0 WITH CHECK OPTION");
  Ok("CREATE VIEW SYSADM.SV1_VI AS SELECT K, V FROM SYSADM.SV1_B");
  Define(
      "CREATE TRIGGER SYSADM.SV1_VIU INSTEAD OF UPDATE ON SYSADM.SV1_VI REFERENCING NEW TABLE "
      "AS NT FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.SV1_B WHERE K IN (SELECT K FROM "
      "NT); INSERT INTO SYSADM.SV1_B SELECT K, V FROM NT; END");
  Define(
      "CREATE TRIGGER SYSADM.SV1_VII INSTEAD OF INSERT ON SYSADM.SV1_VI REFERENCING NEW TABLE "
      "AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.SV1_B SELECT K, V FROM NT; END");
  // A view no change goes through: its rows are read from its query.
  Ok("CREATE VIEW SYSADM.SV1_VD AS SELECT DISTINCT K, V FROM SYSADM.SV1_B");
  Define(
      "CREATE TRIGGER SYSADM.SV1_VDU INSTEAD OF UPDATE ON SYSADM.SV1_VD REFERENCING NEW TABLE "
      "AS NT FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.SV1_B WHERE K IN (SELECT K FROM "
      "NT); INSERT INTO SYSADM.SV1_B SELECT K, V FROM NT; END");
  Define(
      "CREATE PROCEDURE SYSADM.SV1_P (IN N INTEGER) MODIFIES SQL DATA BEGIN UPDATE SYSADM.SV1_T "
      "SET V = SYSADM.SV1_F(V + N) WHERE K = 1; END");
  struct Case {
    std::string change;  // $ stands for SYSADM.SV1_
    std::string calls;   // PostgreSQL 15's
  };
  const Case cases[] = {
      {"UPDATE $T SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $T SET V = $F(V)", "2"},
      {"UPDATE $T SET V = $F(V) WHERE K = 3", "0"},
      {"UPDATE $T SET V = $F(V), K = $F(K)", "4"},
      {"UPDATE $T SET V = $F($F(V) + 1) WHERE K = 1", "2"},
      {"UPDATE $T SET V = CASE WHEN $F(V) > 0 THEN V + 1 ELSE 0 END", "2"},
      {"UPDATE $T SET V = $F(K) + $F(V) WHERE K = 2", "2"},
      {"UPDATE $T SET V = (SELECT $F(MAX(V)) FROM $R) WHERE K = 1", "1"},
      {"UPDATE $T SET V = (SELECT $F(R.V) FROM $R R WHERE R.K = SYSADM.SV1_T.K)", "2"},
      {"UPDATE $W SET C = $FC(C)", "2"},
      {"UPDATE $W SET D = $FD(D), C = $FC(C || 'y') WHERE K = 2", "2"},
      {"INSERT INTO $W VALUES (3, $FC('c'), $FD(3))", "2"},
      {"UPDATE $C SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $C SET V = $F(V)", "2"},
      {"UPDATE $D SET V = $F(V)", "2"},
      {"UPDATE $N SET V = $F(V)", "2"},
      {"UPDATE $S SET V = $F(V)", "2"},
      {"UPDATE $X SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $X SET V = $F(V)", "2"},
      {"UPDATE $X SET V = $F(V + 1) WHERE V = 20", "1"},
      {"UPDATE $G SET V = $F(V)", "2"},
      {"UPDATE $K SET K = $F(K) + 10", "2"},
      {"UPDATE $K SET K = $F(K) - 10, V = $F(V) WHERE K = 11", "2"},
      {"UPDATE $VP SET V = $F(V)", "2"},
      {"UPDATE $VW SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $VW SET V = $F(V)", "2"},
      {"UPDATE $VI SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $VI SET V = $F(V)", "2"},
      {"UPDATE $VD SET V = $F(V) WHERE K = 1", "1"},
      {"UPDATE $VD SET V = $F(V)", "2"},
      {"INSERT INTO $T VALUES (3, $F(30))", "1"},
      {"INSERT INTO $T (K, V) SELECT K + 10, $F(V) FROM $R", "2"},
      {"INSERT INTO $C VALUES (3, $F(30))", "1"},
      {"INSERT INTO $D VALUES (3, $F(30))", "1"},
      {"INSERT INTO $N VALUES (3, $F(30))", "1"},
      {"INSERT INTO $S SELECT K + 10, $F(V) FROM $R", "2"},
      {"INSERT INTO $X VALUES (3, $F(30))", "1"},
      {"INSERT INTO $G SELECT K + 10, $F(V) FROM $R", "2"},
      {"INSERT INTO $VP VALUES (4, $F(40))", "1"},
      {"INSERT INTO $VW VALUES (5, $F(50))", "1"},
      {"INSERT INTO $VI VALUES (3, $F(30))", "1"},
      {"INSERT INTO $VI SELECT K + 10, $F(V) FROM $R", "2"},
      {"CALL $P(1)", "1"},
  };
  for (const Case& k : cases) {
    std::string sql = k.change;
    for (size_t at = sql.find('$'); at != std::string::npos; at = sql.find('$', at))
      sql.replace(at, 1, "SYSADM.SV1_");
    Ok(sql);
    EXPECT_EQ(Calls(), k.calls) << sql;
  }
  // The values the calls gave are the ones stored.
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM SYSADM.SV1_GL"), "4");
  EXPECT_EQ(Query("SELECT K, C, D FROM SYSADM.SV1_W ORDER BY K"),
            (ClientTextRows{{"1", "ax", "1.50"}, {"2", "bcxyx", "2.75"}, {"3", "cx", "3.25"}}));
}

// A function that refuses its second call in a statement: a change of one
// row calls it once and is kept; a change of two rows is refused as a
// whole, leaving neither row changed nor any call logged. A positioned
// UPDATE calls it once for its row. Another session holding uncommitted
// rows in the table meanwhile: the change calls the function for the rows
// it sees, committed or its own, and leaves the other's rows alone, which
// that session then commits. PostgreSQL 15, the same function in
// PL/pgSQL: the one-row changes kept with one call each, the two-row ones
// refused with 45001, the other session's row neither called for nor
// changed.
TEST_F(SetValueOnceTest, AFunctionRefusingItsSecondCallRefusesOnlyTheSecondRow) {
  Ok("CREATE TABLE SYSADM.SV2_LOG (A INTEGER)");
  Define(
      "CREATE FUNCTION SYSADM.SV2_F (A INTEGER) RETURNS INTEGER MODIFIES SQL DATA BEGIN "
      "DECLARE N INTEGER; SELECT COUNT(*) INTO N FROM SYSADM.SV2_LOG; INSERT INTO "
      "SYSADM.SV2_LOG VALUES (A); IF N > 0 THEN SIGNAL SQLSTATE '45001'; END IF; RETURN A + 1; "
      "END");
  Ok("CREATE TABLE SYSADM.SV2_T (K INTEGER, V INTEGER)");
  Ok("INSERT INTO SYSADM.SV2_T VALUES (1, 10)");
  Ok("INSERT INTO SYSADM.SV2_T VALUES (2, 20)");
  const auto rows = [&] {
    return Answer("SELECT SUM(V) FROM SYSADM.SV2_T") + "/" +
           Answer("SELECT COUNT(*) FROM SYSADM.SV2_T") + "/" +
           Answer("SELECT COUNT(*) FROM SYSADM.SV2_LOG");
  };
  struct Case {
    const char* change;
    const char* sqlstate;  // "" kept
    const char* after;     // SUM(V) / rows / calls logged
  };
  const Case cases[] = {
      {"UPDATE SYSADM.SV2_T SET V = SYSADM.SV2_F(V) WHERE K = 1", "", "31/2/1"},
      {"UPDATE SYSADM.SV2_T SET V = SYSADM.SV2_F(V)", "45001", "31/2/0"},
      {"INSERT INTO SYSADM.SV2_T VALUES (3, SYSADM.SV2_F(30))", "", "62/3/1"},
      {"INSERT INTO SYSADM.SV2_T SELECT K + 10, SYSADM.SV2_F(V) FROM SYSADM.SV2_T", "45001",
       "62/3/0"},
      {"UPDATE SYSADM.SV2_T SET V = SYSADM.SV2_F(V) WHERE K = 3", "", "63/3/1"},
  };
  for (const Case& k : cases) {
    Ok("DELETE FROM SYSADM.SV2_LOG");
    const std::pair<int32_t, std::string> o = Outcome(k.change);
    EXPECT_EQ(o.second, k.sqlstate) << k.change;
    if (o.first != 0) Ok("DELETE FROM SYSADM.SV2_LOG");
    EXPECT_EQ(rows(), k.after) << k.change;
  }
  Ok("DELETE FROM SYSADM.SV2_LOG");

  // Through a cursor, the row it stands on.
  {
    client::Statement cursor(&session()), update(&session());
    ASSERT_EQ(cursor.Prepare("SELECT K, V FROM SYSADM.SV2_T WHERE K = 2"), 0);
    ASSERT_EQ(update.Prepare("UPDATE SYSADM.SV2_T SET V = SYSADM.SV2_F(V) WHERE CURRENT OF C1"), 0);
    std::vector<std::vector<client::Value>> fetched;
    cursor.Fetch(3 + cursor.description().row_words(), &fetched);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(update.ExecuteAtCursor(cursor), 0);
  }
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(rows(), "64/3/1");
  Ok("DELETE FROM SYSADM.SV2_LOG");

  // Another session's uncommitted row.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  const client::SqlOutcome added =
      client::RunSql(other.session.get(), "INSERT INTO SYSADM.SV2_T VALUES (4, 40)");
  ASSERT_EQ(added.status, 0) << client::FormatError(added);
  const std::pair<int32_t, std::string> o =
      Outcome("UPDATE SYSADM.SV2_T SET V = SYSADM.SV2_F(V) WHERE K >= 3");
  EXPECT_EQ(o.first, 0) << o.second;
  EXPECT_EQ(rows(), "65/3/1");
  Ok("DELETE FROM SYSADM.SV2_LOG");
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(rows(), "105/4/0");
  EXPECT_EQ(Answer("SELECT V FROM SYSADM.SV2_T WHERE K = 3"), "33");
}

}  // namespace

// SET of the null literal, or of DEFAULT for a column without a default,
// fills the column null by every type a row holds, alone and beside other
// changed columns, on each row of a two-row change and on a positioned
// one; a NOT NULL column still refuses them. Before, a national character
// or interval column took the null literal's bytes as a value and the
// change failed with -19077. PostgreSQL 15 (nvarchar and interval day its
// varchar and interval): every column set null, the others kept; the NOT
// NULL columns refused (23502).
TEST_F(SetValueOnceTest, NullOrNoDefaultFillsEveryTypeNull) {
  Ok("CREATE TABLE SYSADM.SV3_T (K INTEGER, N NCHAR(6), W NATIONAL CHARACTER VARYING(8), "
     "I INTERVAL DAY, H INTERVAL HOUR TO MINUTE, D DATE, S SMALLINT, V VARCHAR(5), "
     "C CLOB(100), M NCHAR(4) DEFAULT 'q')");
  const std::string row = "'n', 'w', INTERVAL '3' DAY, INTERVAL '1:30' HOUR TO MINUTE, "
                          "DATE '2024-02-29', 7, 'v', 'c', 'm')";
  const char* columns[] = {"N", "W", "I", "H", "D", "S", "V"};
  for (const char* value : {"NULL", "DEFAULT"}) {
    for (const char* column : columns) {
      Ok("DELETE FROM SYSADM.SV3_T");
      Ok("INSERT INTO SYSADM.SV3_T VALUES (1, " + row);
      Ok("INSERT INTO SYSADM.SV3_T VALUES (2, " + row);
      const std::string set = std::string(column) + " = " + value;
      Ok("UPDATE SYSADM.SV3_T SET " + set);
      EXPECT_EQ(Answer(std::string("SELECT COUNT(*) FROM SYSADM.SV3_T WHERE ") + column +
                       " IS NULL AND M = 'm' AND K IN (1, 2)"),
                "2")
          << set;
      Ok("UPDATE SYSADM.SV3_T SET M = DEFAULT, " + set + " WHERE K = 1");
      EXPECT_EQ(Answer("SELECT COUNT(*) FROM SYSADM.SV3_T WHERE M = 'q'"), "1") << set;
    }
  }
  Ok("UPDATE SYSADM.SV3_T SET N = 'a', I = INTERVAL '4' DAY WHERE K = 2");
  {
    client::Statement cursor(&session()), update(&session());
    ASSERT_EQ(cursor.Prepare("SELECT K, N FROM SYSADM.SV3_T WHERE K = 2"), 0);
    ASSERT_EQ(update.Prepare("UPDATE SYSADM.SV3_T SET N = NULL, I = DEFAULT WHERE CURRENT OF C1"),
              0);
    std::vector<std::vector<client::Value>> fetched;
    cursor.Fetch(3 + cursor.description().row_words(), &fetched);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(update.ExecuteAtCursor(cursor), 0);
  }
  EXPECT_EQ(session().Commit(), 0);
  // A column that refuses nulls still refuses them, the row kept.
  Ok("CREATE TABLE SYSADM.SV3_R (N NCHAR(4) NOT NULL, I INTERVAL DAY NOT NULL)");
  Ok("INSERT INTO SYSADM.SV3_R VALUES ('a', INTERVAL '1' DAY)");
  for (const char* set : {"N = NULL", "I = NULL", "N = DEFAULT", "I = DEFAULT"}) {
    EXPECT_EQ(Outcome(std::string("UPDATE SYSADM.SV3_R SET ") + set),
              (std::pair<int32_t, std::string>{-10100, "23000"}))
        << set;
  }
  EXPECT_EQ(Query("SELECT N, I FROM SYSADM.SV3_R"), (ClientTextRows{{"a", "1"}}));
  EXPECT_EQ(Query("SELECT K, N, I, D, S FROM SYSADM.SV3_T ORDER BY K"),
            (ClientTextRows{{"1", "n", "3", "2024-02-29", "7"},
                            {"2", "NULL", "NULL", "2024-02-29", "7"}}));
}
