// Stored functions through a login: called from queries and from routines'
// expressions, in modules and schemas named through the path, in views,
// calling themselves, beside built-ins of their name; refused while in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/codec.h"
#include "client/statement.h"
#include "kernel/system_block.h"
#include "platform/decimal_text.h"
#include "platform/packed_decimal.h"
#include "routines/tests/started/call_fixture.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client::Value;
using client_test::Rows;

// Stored functions called from queries, per row: in the select list and
// in WHERE, over a column and over a value computed from it, described
// with their declared result types (INTEGER, DECIMAL(10,2)); a function
// computing its value and one reading it through a variable agree.
TEST_F(FunctionCallTest, AFunctionInAQuery) {
  Ok("CREATE TABLE FQ_T (A INTEGER)");
  for (int a : {1, 2, 3, 4}) Ok("INSERT INTO FQ_T VALUES (" + std::to_string(a) + ")");
  Define("CREATE FUNCTION FQ_F (x INT) RETURNS INT RETURN x * 10 + 1");
  Define(
      "CREATE FUNCTION FQ_H (x INT) RETURNS INT BEGIN DECLARE y INT; SET y = x * 10 + 1; "
      "RETURN y; END");
  Define("CREATE FUNCTION FQ_D (x DECIMAL(10, 2)) RETURNS DECIMAL(10, 2) RETURN x / 4");
  EXPECT_EQ(Query("SELECT A, FQ_F(A), FQ_H(A), FQ_F(A * 1000) FROM FQ_T ORDER BY A"),
            (Rows{{"1", "11", "11", "10001"},
                  {"2", "21", "21", "20001"},
                  {"3", "31", "31", "30001"},
                  {"4", "41", "41", "40001"}}));
  EXPECT_EQ(Query("SELECT A FROM FQ_T WHERE FQ_F(A) > 25 ORDER BY A"), (Rows{{"3"}, {"4"}}));
  EXPECT_EQ(Query("SELECT A, FQ_D(A) FROM FQ_T WHERE A = 3"), (Rows{{"3", "0.75"}}));
  client::Statement s(&session());
  ASSERT_EQ(s.Prepare("SELECT A, FQ_F(A), FQ_D(A) FROM FQ_T"), 0);
  const auto& columns = s.description().columns;
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[1].type.code, columns[0].type.code) << "INTEGER, as the column";
  EXPECT_EQ(columns[1].type.length, columns[0].type.length);
  EXPECT_EQ(columns[2].type.length, 10);
  EXPECT_EQ(columns[2].type.scale, 2);
  EXPECT_EQ(session().Rollback(), 0);
}

// Another ident's function runs in a query only once EXECUTE on it is
// granted: before, and after the REVOKE, it is unknown to the query
// (-12831), in the select list and in WHERE alike, as a procedure is to a
// CALL. The function reads a table the caller may not read: it runs with
// its owner's rights.
TEST_F(FunctionCallTest, AnotherIdentsFunctionRunsOnlyWithExecute) {
  Ok("CREATE TABLE FX_T (A INTEGER)");
  Ok("INSERT INTO FX_T VALUES (1)");
  Ok("CREATE TABLE FX_S (A INTEGER)");
  Ok("INSERT INTO FX_S VALUES (42)");
  Define(
      "CREATE FUNCTION FX_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT A INTO r FROM SYSADM.FX_S; RETURN r + x; END");
  Ok("CREATE IDENT FX_U AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  Ok("GRANT SELECT ON SYSADM.FX_T TO FX_U");
  ClientConnection u = LoggedIn("FX_U", "pwU1");
  const char* queries[] = {"SELECT SYSADM.FX_F(A) FROM SYSADM.FX_T",
                           "SELECT A FROM SYSADM.FX_T WHERE SYSADM.FX_F(A) > 0"};
  auto refused = [&] {
    for (const char* q : queries) {
      const client::SqlOutcome o = client::RunSql(u.session.get(), q);
      EXPECT_EQ(Refused(o), -12831) << q;
      EXPECT_EQ(u.session->Rollback(), 0);
    }
  };
  refused();
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.FX_F TO FX_U");
  const Rows expected[] = {{{"43"}}, {{"1"}}};
  for (size_t i = 0; i < 2; ++i) {
    const client::SqlOutcome o = client::RunSql(u.session.get(), queries[i]);
    EXPECT_EQ(o.status, 0) << queries[i] << ": " << client::FormatError(o);
    EXPECT_EQ(AsText(o.rows), expected[i]) << queries[i];
    EXPECT_EQ(u.session->Commit(), 0);
  }
  EXPECT_EQ(Refused(client::RunSql(u.session.get(), "SELECT A FROM SYSADM.FX_S")), -12270)
      << "the caller reads the function's table only through it";
  u.session->Rollback();
  Ok("REVOKE EXECUTE ON FUNCTION SYSADM.FX_F FROM FX_U");
  refused();
}

// A routine reads its unqualified names in its own schema, whoever calls
// it: another ident holding EXECUTE runs a function and a procedure whose
// bodies name their owner's tables without a schema, and reads and writes
// the owner's rows (in its own schema the names are unknown).
TEST_F(FunctionCallTest, ARoutineReadsItsOwnSchemaForAnotherIdent) {
  Ok("CREATE TABLE FO_T (A INTEGER)");
  for (int a : {5, 7}) Ok("INSERT INTO FO_T VALUES (" + std::to_string(a) + ")");
  Ok("CREATE TABLE FO_LOG (A INTEGER)");
  Define(
      "CREATE FUNCTION FO_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT SUM(A) INTO r FROM FO_T; RETURN r + x; END");
  Define(
      "CREATE PROCEDURE FO_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO FO_LOG SELECT A + x FROM FO_T; END");
  Ok("CREATE IDENT FO_U AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.FO_F TO FO_U");
  Ok("GRANT EXECUTE ON PROCEDURE SYSADM.FO_P TO FO_U");
  ClientConnection u = LoggedIn("FO_U", "pwU1");
  client::SqlOutcome o =
      client::RunSql(u.session.get(), "SELECT SYSADM.FO_F(1) FROM information_schema.ext_onerow");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(AsText(o.rows), (Rows{{"13"}}));
  EXPECT_EQ(u.session->Commit(), 0);
  o = client::RunSql(u.session.get(), "CALL SYSADM.FO_P(100)");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(u.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT A FROM FO_LOG ORDER BY A"), (Rows{{"105"}, {"107"}}));
}

// Routines of two schemas, each reading its own table of one name
// unqualified: another ident's procedure calls the administrator's, and
// each reads its own schema's table whoever calls it.
TEST_F(FunctionCallTest, RoutinesOfTwoSchemasEachReadTheirOwnTable) {
  Ok("CREATE TABLE FW_T (A INTEGER)");
  Ok("INSERT INTO FW_T VALUES (1)");
  Ok("CREATE IDENT FW_U AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  Ok("GRANT TABLE ON DATABANK USERDB TO FW_U");
  Define(
      "CREATE PROCEDURE FW_P1 (OUT n INT) READS SQL DATA BEGIN "
      "SELECT SUM(A) INTO n FROM FW_T; END");
  Ok("GRANT EXECUTE ON PROCEDURE SYSADM.FW_P1 TO FW_U");
  ClientConnection u = LoggedIn("FW_U", "pwU1");
  for (const char* sql :
       {"CREATE TABLE FW_U.FW_T (A INTEGER)", "INSERT INTO FW_U.FW_T VALUES (20)"}) {
    const client::SqlOutcome r = client::RunSql(u.session.get(), sql);
    EXPECT_EQ(r.status, 0) << sql << ": " << client::FormatError(r);
    EXPECT_EQ(u.session->Commit(), 0);
  }
  {
    client::Statement s(u.session.get());
    client::PrepareOptions options;
    options.kind = 3;
    const int32_t st = s.Prepare(
        "CREATE PROCEDURE FW_U.FW_P2 (OUT n INT) READS SQL DATA BEGIN DECLARE m INT; "
        "CALL SYSADM.FW_P1(m); SELECT SUM(A) INTO n FROM FW_T; SET n = n + m; END",
        options);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(u.session->Commit(), 0);
  }
  Ok("CREATE TABLE FW_LOG (W INTEGER, N INTEGER)");
  Ok("GRANT INSERT ON SYSADM.FW_LOG TO FW_U");
  int w = 0;
  for (const auto& [s, call] :
       {std::pair{u.session.get(), "FW_U.FW_P2"}, std::pair{&session(), "SYSADM.FW_P1"},
        std::pair{u.session.get(), "SYSADM.FW_P1"}, std::pair{u.session.get(), "FW_U.FW_P2"}}) {
    const std::string block = "BEGIN DECLARE n INT; CALL " + std::string(call) +
                              "(n); INSERT INTO SYSADM.FW_LOG VALUES (" + std::to_string(++w) +
                              ", n); END";
    const client::SqlOutcome r = client::RunSql(s, block);
    EXPECT_EQ(r.status, 0) << block << ": " << client::FormatError(r);
    EXPECT_EQ(s->Commit(), 0);
  }
  EXPECT_EQ(Query("SELECT W, N FROM FW_LOG ORDER BY W"),
            (Rows{{"1", "21"}, {"2", "1"}, {"3", "1"}, {"4", "21"}}));
}

// A procedure the administrator makes in another schema of its, its body
// naming the administrator's table unqualified: the making accepts it, so
// its call must run it (the run-time link compiles the body in the
// routine's own schema and fails, -12773 logged, -19301 to the client).
TEST_F(FunctionCallTest, ARoutineInAnotherSchemaOfItsMakerRunsAsMade) {
  Ok("CREATE SCHEMA FY_S");
  Ok("CREATE TABLE FY_T (A INTEGER)");
  Ok("INSERT INTO FY_T VALUES (1)");
  Ok("CREATE TABLE FY_LOG (N INTEGER)");
  int32_t status = 0;
  {
    client::Statement s(&session());
    client::PrepareOptions options;
    options.kind = 3;
    status = s.Prepare(
        "CREATE PROCEDURE FY_S.FY_P (OUT n INT) READS SQL DATA BEGIN "
        "SELECT SUM(A) INTO n FROM FY_T; END",
        options);
  }
  if (status < 0) {
    EXPECT_EQ(session().Rollback(), 0);
    GTEST_SKIP() << "made in its own schema's names: " << status;
  }
  ASSERT_EQ(session().Commit(), 0);
  const client::SqlOutcome r =
      Run("BEGIN DECLARE n INT; CALL FY_S.FY_P(n); INSERT INTO FY_LOG VALUES (n); END");
  EXPECT_EQ(r.status, 0) << client::FormatError(r);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT N FROM FY_LOG"), (Rows{{"1"}}));
}

// Routines of every kind the administrator makes in another schema of
// its, each body naming the administrator's tables unqualified: a
// function in a query, a procedure that writes, a function calling the
// other schema's function, each run as made; another ident holding
// EXECUTE (and a table of the same name of its own) runs them on the
// administrator's rows too; a function dropped and made again with
// qualified names reads what its new body names.
TEST_F(FunctionCallTest, RoutinesInAnotherSchemaOfTheirMakerRunAsMade) {
  Ok("CREATE SCHEMA FV_S");
  Ok("CREATE TABLE FV_T (A INTEGER)");
  for (int a : {2, 3}) Ok("INSERT INTO FV_T VALUES (" + std::to_string(a) + ")");
  Ok("CREATE TABLE FV_LOG (N INTEGER)");
  Ok("CREATE TABLE FV_S.FV_T (A INTEGER)");
  Ok("INSERT INTO FV_S.FV_T VALUES (1000)");
  Define(
      "CREATE FUNCTION FV_S.FV_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT SUM(A) INTO r FROM SYSADM.FV_T; RETURN r + x; END");
  // Unqualified: the maker's path names SYSADM, not FV_S.
  ASSERT_EQ(Prepared("CREATE FUNCTION FV_S.FV_G (x INT) RETURNS INT READS SQL DATA BEGIN "
                     "DECLARE r INT; SELECT COUNT(*) INTO r FROM FV_LOG; RETURN r * 100 + x; END"),
            0);
  ASSERT_EQ(Prepared("CREATE PROCEDURE FV_S.FV_P (IN x INT) MODIFIES SQL DATA BEGIN "
                     "INSERT INTO FV_LOG SELECT A + x FROM FV_T; END"),
            0);
  ASSERT_EQ(Prepared("CREATE FUNCTION FV_S.FV_H (x INT) RETURNS INT READS SQL DATA "
                     "RETURN FV_S.FV_G(x) + FV_S.FV_F(0)"),
            0);
  EXPECT_EQ(Query("SELECT A, FV_S.FV_G(A) FROM FV_T ORDER BY A"), (Rows{{"2", "2"}, {"3", "3"}}));
  Ok("CALL FV_S.FV_P(10)");
  EXPECT_EQ(Query("SELECT N FROM FV_LOG ORDER BY N"), (Rows{{"12"}, {"13"}}));
  EXPECT_EQ(Query("SELECT FV_S.FV_H(1) FROM FV_T WHERE A = 2"), (Rows{{"206"}}));
  Ok("CREATE IDENT FV_U AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  Ok("GRANT TABLE ON DATABANK USERDB TO FV_U");
  for (const char* g : {"GRANT EXECUTE ON FUNCTION FV_S.FV_H TO FV_U",
                        "GRANT EXECUTE ON PROCEDURE FV_S.FV_P TO FV_U"})
    Ok(g);
  ClientConnection u = LoggedIn("FV_U", "pwU1");
  for (const char* sql : {"CREATE TABLE FV_U.FV_LOG (N INTEGER)",
                          "INSERT INTO FV_U.FV_LOG VALUES (7)", "CALL FV_S.FV_P(20)"}) {
    const client::SqlOutcome r = client::RunSql(u.session.get(), sql);
    EXPECT_EQ(r.status, 0) << sql << ": " << client::FormatError(r);
    EXPECT_EQ(u.session->Commit(), 0);
  }
  const client::SqlOutcome h =
      client::RunSql(u.session.get(), "SELECT FV_S.FV_H(1) FROM information_schema.ext_onerow");
  EXPECT_EQ(h.status, 0) << client::FormatError(h);
  EXPECT_EQ(AsText(h.rows), (Rows{{"406"}})) << "four rows of SYSADM.FV_LOG, not FV_U's one";
  EXPECT_EQ(u.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT N FROM FV_LOG ORDER BY N"), (Rows{{"12"}, {"13"}, {"22"}, {"23"}}));
  Ok("DROP FUNCTION FV_S.FV_H");
  Ok("DROP FUNCTION FV_S.FV_G");
  ASSERT_EQ(Prepared("CREATE FUNCTION FV_S.FV_G (x INT) RETURNS INT READS SQL DATA BEGIN "
                     "DECLARE r INT; SELECT SUM(A) INTO r FROM FV_S.FV_T; RETURN r + x; END"),
            0);
  EXPECT_EQ(Query("SELECT FV_S.FV_G(1) FROM information_schema.ext_onerow"), (Rows{{"1001"}}));
}

// A module made while the path named another schema: its routines read
// their bodies' unqualified names through that path whoever calls them.
// Another session, whose path is its default, calls one (directly, and
// through another routine of the module calling it unqualified), and it
// writes the table of the path's schema, not the one of the module's own
// schema that bears the same name; a function of the module in a query
// reads it so too.
TEST_F(FunctionCallTest, AModulesRoutinesReadTheirNamesThroughThePathTheyWereMadeWith) {
  Ok("CREATE SCHEMA FP_S");
  Ok("CREATE TABLE FP_S.FP_T (A INTEGER)");
  Ok("CREATE TABLE FP_T (A INTEGER)");
  Ok("SET PATH FP_S");
  Define(
      "CREATE MODULE SYSADM.FP_M "
      "DECLARE PROCEDURE FP_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO FP_T VALUES (x); END; "
      "DECLARE FUNCTION FP_F () RETURNS INT READS SQL DATA BEGIN DECLARE n INT; "
      "SELECT SUM(A) INTO n FROM FP_T; RETURN n; END; "
      "DECLARE PROCEDURE FP_Q (IN x INT) MODIFIES SQL DATA BEGIN CALL fp_p(x + 1); END; "
      "END MODULE");
  Ok("SET PATH SYSADM");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  for (const char* sql : {"CALL SYSADM.FP_P(3)", "CALL SYSADM.FP_Q(3)"}) {
    const client::SqlOutcome o = client::RunSql(other.session.get(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(other.session->Commit(), 0);
  }
  const client::SqlOutcome o = client::RunSql(
      other.session.get(), "SELECT SYSADM.FP_F() FROM information_schema.ext_onerow");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(AsText(o.rows), (Rows{{"7"}}));
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT A FROM FP_S.FP_T ORDER BY A"), (Rows{{"3"}, {"4"}}));
  EXPECT_EQ(Query("SELECT A FROM SYSADM.FP_T"), Rows{});
  // Each routine of the module keeps the path, which goes with the module.
  const std::string kept =
      "SELECT O.OBJECT_NAME FROM SYSTEM.SOURCES S, SYSTEM.OBJECTS O WHERE S.OBJECT_ID = "
      "O.OBJECT_ID AND S.SOURCE_TYPE = 'PATH' AND O.OBJECT_NAME LIKE 'FP_%' ORDER BY 1";
  EXPECT_EQ(Query(kept), (Rows{{"FP_F"}, {"FP_P"}, {"FP_Q"}}));
  const std::string ids =
      "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('FP_M', 'FP_P', 'FP_F', "
      "'FP_Q')";
  const Rows made = Query(ids);
  ASSERT_EQ(made.size(), 4u);
  Ok("DROP MODULE SYSADM.FP_M");
  EXPECT_EQ(Query(ids), Rows{});
  for (const auto& id : made) {
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.SOURCES WHERE OBJECT_ID = " + id[0]),
              (Rows{{"0"}}))
        << id[0];
  }
}

// A module made while the path names a schema holding routines of the
// same names as the module's: a routine of the module calling one
// unqualified calls the module's, declared before or after it, whoever
// calls and whatever their path; a routine of the path's schema of another
// shape (two parameters) does not stand in the way of the module's (one).
TEST_F(FunctionCallTest, AModulesOwnRoutineBeforeThePathsOfTheSameName) {
  Ok("CREATE SCHEMA FM_S");
  Ok("CREATE TABLE FM_LOG (N INTEGER)");
  Define(
      "CREATE PROCEDURE FM_S.FM_X (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FM_LOG VALUES (x + 1000); END");
  Define(
      "CREATE PROCEDURE FM_S.FM_Y (IN x INT, IN y INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FM_LOG VALUES (x + 2000); END");
  const std::string x =
      "DECLARE PROCEDURE FM_X (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FM_LOG VALUES (x); END; "
      "DECLARE PROCEDURE FM_Y (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FM_LOG VALUES (x + 10); END; ";
  const std::string q =
      "DECLARE PROCEDURE FM_Q (IN x INT) MODIFIES SQL DATA BEGIN "
      "CALL fm_x(x); CALL fm_y(x); END; ";
  struct Case {
    const char* order;
    std::string text;
  } const cases[] = {{"callee first", x + q}, {"caller first", q + x}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    Ok("SET PATH FM_S");
    Define("CREATE MODULE SYSADM.FM_M " + c.text + "END MODULE");
    Ok("SET PATH SYSADM");
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    for (const char* sql : {"CALL SYSADM.FM_Q(1)", "SET PATH FM_S", "CALL SYSADM.FM_Q(2)"}) {
      const client::SqlOutcome o = client::RunSql(other.session.get(), sql);
      EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
      EXPECT_EQ(other.session->Commit(), 0);
    }
    Ok("CALL FM_Q(3)");
    EXPECT_EQ(Query("SELECT N FROM FM_LOG ORDER BY N"),
              (Rows{{"1"}, {"2"}, {"3"}, {"11"}, {"12"}, {"13"}}));
    Ok("DELETE FROM FM_LOG");
    Ok("DROP MODULE SYSADM.FM_M");
  }
}

// A module made in its maker's schema with no path set: its routines call
// each other unqualified and qualified from another session; dropped and
// made again with other bodies, the same calls from a session that ran
// the old ones run the new.
TEST_F(FunctionCallTest, ProbeAModuleInItsMakersSchemaDroppedAndMadeAgain) {
  Ok("CREATE TABLE FE_LOG (N INTEGER)");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  for (int add : {0, 100}) {
    SCOPED_TRACE(add);
    Define(
        "CREATE MODULE SYSADM.FE_M "
        "DECLARE PROCEDURE FE_B (IN x INT) MODIFIES SQL DATA BEGIN "
        "INSERT INTO FE_LOG VALUES (x + " +
        std::to_string(add) +
        "); END; "
        "DECLARE FUNCTION FE_F (x INT) RETURNS INT RETURN x + " +
        std::to_string(add) +
        "; "
        "DECLARE PROCEDURE FE_A (IN x INT) MODIFIES SQL DATA BEGIN "
        "DECLARE y INT; CALL fe_b(x); SET y = fe_f(x); CALL SYSADM.FE_B(y + 10); END; "
        "END MODULE");
    for (const char* sql : {"CALL SYSADM.FE_A(1)", "CALL FE_A(2)"}) {
      const client::SqlOutcome o = client::RunSql(other.session.get(), sql);
      EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
      EXPECT_EQ(other.session->Commit(), 0);
    }
    const std::string a = std::to_string(add);
    EXPECT_EQ(Query("SELECT N FROM FE_LOG ORDER BY N"), (Rows{{std::to_string(1 + add)},
                                                              {std::to_string(2 + add)},
                                                              {std::to_string(11 + 2 * add)},
                                                              {std::to_string(12 + 2 * add)}}));
    Ok("DELETE FROM FE_LOG");
    Ok("DROP MODULE SYSADM.FE_M");
  }
}

// A function of a module called by another routine of the module, each
// way of writing the call: its CREATE takes every one, and the call runs
// the module's function.
TEST_F(FunctionCallTest, AModulesFunctionCalledInTheModuleEachWay) {
  Ok("CREATE TABLE FK_LOG (N INTEGER)");
  struct Case {
    const char* how;
    const char* body;
  } const cases[] = {
      {"SET unqualified", "DECLARE y INT; SET y = fk_f(x); INSERT INTO FK_LOG VALUES (y);"},
      {"SET qualified", "DECLARE y INT; SET y = SYSADM.FK_F(x); INSERT INTO FK_LOG VALUES (y);"},
      {"in an INSERT", "INSERT INTO FK_LOG VALUES (fk_f(x));"},
      {"CALL argument", "CALL fk_b(fk_f(x));"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string m = "SYSADM.FK_M" + std::to_string(++n);
    const std::string text =
        "CREATE MODULE " + m +
        " DECLARE PROCEDURE FK_B (IN x INT) MODIFIES SQL DATA BEGIN INSERT INTO FK_LOG VALUES (x); "
        "END; DECLARE FUNCTION FK_F (x INT) RETURNS INT RETURN x + 1; "
        "DECLARE PROCEDURE FK_A (IN x INT) MODIFIES SQL DATA BEGIN " +
        c.body + " END; END MODULE";
    int32_t status = 0;
    {
      client::Statement st(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = st.Prepare(text, options);
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(status, 0) << text;
    if (status != 0) continue;
    Ok("CALL FK_A(1)");
    EXPECT_EQ(Query("SELECT N FROM FK_LOG"), (Rows{{"2"}}));
    Ok("DELETE FROM FK_LOG");
    Ok("DROP MODULE " + m);
  }
}

// A module made while the path names a schema with a function of the same
// name and shape as the module's: a routine of the module calls it in an
// assignment and in an embedded INSERT; both are the module's function's.
// And a caller declared before a callee of the module whose name and shape
// the path's schema holds too: its CREATE, and the call's run.
TEST_F(FunctionCallTest, AModulesFunctionAndThePathsNamesakeInStatements) {
  Ok("CREATE SCHEMA FJ_S");
  Ok("CREATE TABLE FJ_LOG (N INTEGER)");
  Define("CREATE FUNCTION FJ_S.FJ_F (x INT) RETURNS INT RETURN x + 1000");
  Define(
      "CREATE PROCEDURE FJ_S.FJ_X (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FJ_LOG VALUES (x + 5000); END");
  Ok("SET PATH FJ_S");
  Define(
      "CREATE MODULE SYSADM.FJ_M "
      "DECLARE FUNCTION FJ_F (x INT) RETURNS INT RETURN x + 1; "
      "DECLARE PROCEDURE FJ_A (IN x INT) MODIFIES SQL DATA BEGIN DECLARE y INT; "
      "SET y = fj_f(x); INSERT INTO SYSADM.FJ_LOG VALUES (y); "
      "INSERT INTO SYSADM.FJ_LOG VALUES (fj_f(x) + 10); END; END MODULE");
  const int32_t first = [&] {
    client::Statement st(&session());
    client::PrepareOptions options;
    options.kind = 3;
    return st.Prepare(
        "CREATE MODULE SYSADM.FJ_N "
        "DECLARE PROCEDURE FJ_Q (IN x INT) MODIFIES SQL DATA BEGIN CALL fj_x(x); END; "
        "DECLARE PROCEDURE FJ_X (IN x INT) MODIFIES SQL DATA BEGIN "
        "INSERT INTO SYSADM.FJ_LOG VALUES (x + 100); END; END MODULE",
        options);
  }();
  EXPECT_EQ(first < 0 ? session().Rollback() : session().Commit(), 0);
  EXPECT_EQ(first, 0) << "a caller declared before its callee, the path holding the callee's name";
  Ok("SET PATH SYSADM");
  Ok("CALL FJ_A(1)");
  if (first == 0) Ok("CALL FJ_Q(1)");
  EXPECT_EQ(Query("SELECT N FROM FJ_LOG ORDER BY N"), (Rows{{"2"}, {"12"}, {"101"}}));
}

// A module's function named inside the SQL statements of another routine
// of the module is the module's, as in the routine's own assignments: in a
// query's select list and WHERE, an INSERT's VALUES, an UPDATE's SET and a
// cursor's query; declared before or after its caller; whether the path
// the module was made with names a schema holding a function of the name
// or one holding none; called from a session whose path names the
// namesake's schema.
TEST_F(FunctionCallTest, AModulesFunctionInItsRoutinesStatementsIsTheModules) {
  Ok("CREATE SCHEMA FS_S");
  Ok("CREATE SCHEMA FS_E");
  Ok("CREATE TABLE FS_T (K INTEGER, N INTEGER)");
  Ok("CREATE TABLE FS_LOG (W VARCHAR(10), N INTEGER)");
  Ok("INSERT INTO FS_T VALUES (1, 10)");
  Ok("INSERT INTO FS_T VALUES (2, 20)");
  Define("CREATE FUNCTION FS_S.FS_F (x INT) RETURNS INT RETURN x + 1000");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(client::RunSql(other.session.get(), "SET PATH FS_S").status, 0);
  // FS_A(9): fs_f(x) is 10 through the module's function, 1009 through the
  // path's.
  struct Case {
    const char* place;
    const char* body;
    const char* value;
  } const cases[] = {
      {"select", "SELECT fs_f(N) INTO y FROM SYSADM.FS_T WHERE K = 1;", "11"},
      {"where", "SELECT N INTO y FROM SYSADM.FS_T WHERE K = fs_f(x) - 8;", "20"},
      {"values", "SET y = 0; INSERT INTO SYSADM.FS_LOG VALUES ('values', fs_f(x) + 10);", "20"},
      {"update",
       "UPDATE SYSADM.FS_T SET N = fs_f(N) WHERE K = 1; "
       "SELECT N INTO y FROM SYSADM.FS_T WHERE K = 1; UPDATE SYSADM.FS_T SET N = 10 WHERE K = 1;",
       "11"},
      {"cursor",
       "BEGIN DECLARE c CURSOR FOR SELECT K, fs_f(N) FROM SYSADM.FS_T ORDER BY K; "
       "OPEN c; FETCH c INTO z, y; CLOSE c; END;",
       "11"},
  };
  const std::string function = "DECLARE FUNCTION FS_F (x INT) RETURNS INT RETURN x + 1; ";
  for (const char* path : {"FS_S", "FS_E"}) {
    for (const bool callee_first : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(path) + (callee_first ? ", callee first, " : ", caller first, ") +
                     c.place);
        const std::string caller =
            std::string(
                "DECLARE PROCEDURE FS_A (IN x INT) MODIFIES SQL DATA BEGIN DECLARE y, z INT; ") +
            c.body +
            (std::string(c.place) == "values" ? "" : " INSERT INTO SYSADM.FS_LOG VALUES ('") +
            (std::string(c.place) == "values" ? "" : std::string(c.place) + "', y);") + " END; ";
        Ok(std::string("SET PATH ") + path);
        Define("CREATE MODULE SYSADM.FS_M " +
               (callee_first ? function + caller : caller + function) + "END MODULE");
        Ok("SET PATH SYSADM");
        const client::SqlOutcome o = client::RunSql(other.session.get(), "CALL SYSADM.FS_A(9)");
        EXPECT_EQ(o.status, 0) << client::FormatError(o);
        EXPECT_EQ(other.session->Commit(), 0);
        EXPECT_EQ(Query("SELECT W, N FROM FS_LOG"), (Rows{{c.place, c.value}}));
        EXPECT_EQ(Query("SELECT K, N FROM FS_T ORDER BY K"), (Rows{{"1", "10"}, {"2", "20"}}));
        Ok("DELETE FROM FS_LOG");
        Ok("DROP MODULE SYSADM.FS_M");
      }
    }
  }
}

// A stored function a routine names only inside its SQL statements is
// used by the routine as one its assignments name: dropping the function
// RESTRICT is refused while the routine stands, and the routine still
// runs; the routine dropped, the function goes.
TEST_F(FunctionCallTest, AFunctionNamedInARoutinesStatementIsUsedByIt) {
  Ok("CREATE TABLE UF_T (N INTEGER)");
  Define("CREATE FUNCTION UF_F (x INT) RETURNS INT RETURN x * 2");
  Define(
      "CREATE PROCEDURE UF_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO UF_T VALUES (uf_f(x)); END");
  Define(
      "CREATE PROCEDURE UF_Q (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO UF_T SELECT uf_f(N) + x FROM UF_T WHERE N = uf_f(x); END");
  for (const char* routine : {"UF_P", "UF_Q"}) {
    SCOPED_TRACE(routine);
    const client::SqlOutcome drop = Run("DROP FUNCTION SYSADM.UF_F RESTRICT");
    EXPECT_EQ(drop.status, -12592) << client::FormatError(drop);
    EXPECT_EQ(drop.status < 0 ? session().Rollback() : session().Commit(), 0);
    Ok(std::string("CALL ") + routine + "(1)");
    Ok(std::string("DROP PROCEDURE SYSADM.") + routine);
  }
  EXPECT_EQ(Query("SELECT N FROM UF_T ORDER BY N"), (Rows{{"2"}, {"5"}}));
  Ok("DROP FUNCTION SYSADM.UF_F RESTRICT");
}

// A stored function named only in the SQL statements of a trigger, of a
// module's routine, or of a routine beside it in its module is used by
// them: RESTRICT is refused while they stand; CASCADE takes the user with
// it, and the function made again is free to go once its user is gone.
TEST_F(FunctionCallTest, AFunctionNamedInATriggersOrAModulesStatementIsUsedByIt) {
  Ok("CREATE TABLE UG_LOG (N INTEGER)");
  Ok("CREATE TABLE UG_S (A INTEGER)");
  struct Case {
    const char* label;
    std::vector<std::string> define;
    const char* run;        // runs the user, logging one row
    const char* drop_fn;    // the function's drop
    const char* drop_user;  // the user's drop
  } const cases[] = {
      {"trigger",
       {"CREATE FUNCTION UG_F1 (x INT) RETURNS INT RETURN x * 2",
        "CREATE TRIGGER UG_TR AFTER INSERT ON UG_S REFERENCING NEW TABLE AS nt "
        "BEGIN ATOMIC INSERT INTO UG_LOG SELECT ug_f1(A) FROM nt; END"},
       "INSERT INTO UG_S VALUES (1)",
       "DROP FUNCTION SYSADM.UG_F1",
       "DROP TRIGGER SYSADM.UG_TR"},
      {"module's procedure",
       {"CREATE FUNCTION UG_F2 (x INT) RETURNS INT RETURN x * 2",
        "CREATE MODULE SYSADM.UG_M2 DECLARE PROCEDURE UG_P2 (IN x INT) MODIFIES SQL DATA "
        "BEGIN INSERT INTO UG_LOG VALUES (ug_f2(x)); END; END MODULE"},
       "CALL UG_P2(1)",
       "DROP FUNCTION SYSADM.UG_F2",
       "DROP MODULE SYSADM.UG_M2"},
      {"module's own function",
       {"CREATE MODULE SYSADM.UG_M3 "
        "DECLARE FUNCTION UG_F3 (x INT) RETURNS INT RETURN x * 2; "
        "DECLARE PROCEDURE UG_P3 (IN x INT) MODIFIES SQL DATA "
        "BEGIN INSERT INTO UG_LOG VALUES (ug_f3(x)); END; END MODULE"},
       "CALL UG_P3(1)",
       "DROP FUNCTION SYSADM.UG_F3",
       "DROP MODULE SYSADM.UG_M3"},
      {"procedure, CASCADE",
       {"CREATE FUNCTION UG_F4 (x INT) RETURNS INT RETURN x * 2",
        "CREATE PROCEDURE UG_P4 (IN x INT) MODIFIES SQL DATA BEGIN "
        "INSERT INTO UG_LOG VALUES (ug_f4(x)); END"},
       "CALL UG_P4(1)",
       "DROP FUNCTION SYSADM.UG_F4",
       "DROP PROCEDURE SYSADM.UG_P4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& d : c.define) Define(d);
    Ok("DELETE FROM UG_LOG");
    Ok(c.run);
    EXPECT_EQ(Query("SELECT N FROM UG_LOG"), (Rows{{"2"}}));
    const client::SqlOutcome refused = Run(std::string(c.drop_fn) + " RESTRICT");
    EXPECT_EQ(refused.status, -12592) << client::FormatError(refused);
    EXPECT_EQ(refused.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (std::string(c.label).find("CASCADE") != std::string::npos) {
      Ok(std::string(c.drop_fn) + " CASCADE");
      const client::SqlOutcome call = Run(c.run);
      EXPECT_LT(call.status, 0) << "the user went with the function";
      EXPECT_NE(call.status, -19301) << client::FormatError(call);
      session().Rollback();
      // Made again, the function has no stale user.
      for (const std::string& d : c.define) Define(d);
    }
    Ok(c.run);
    Ok(c.drop_user);
    if (std::string(c.label) != "module's own function") Ok(std::string(c.drop_fn) + " RESTRICT");
  }
}

// A function a standing procedure names in its SQL statements, while
// another session holds an open query calling it: its drop is refused as
// in use (-12752, naming it) before the procedure refuses it (-12592);
// the query closed, the procedure refuses it; the procedure gone, it goes.
TEST_F(FunctionCallTest, AFunctionInUseIsRefusedSoBeforeItsUsersRefuseIt) {
  Ok("CREATE TABLE UH_T (N INTEGER)");
  Ok("INSERT INTO UH_T VALUES (1)");
  Define("CREATE FUNCTION UH_F (x INT) RETURNS INT RETURN x * 2");
  Define(
      "CREATE PROCEDURE UH_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO UH_T VALUES (uh_f(x)); END");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  auto drop = [&](const char* behaviour) {
    const client::SqlOutcome o = Run(std::string("DROP FUNCTION SYSADM.UH_F ") + behaviour);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    return o;
  };
  {
    client::Statement query(other.session.get());
    ASSERT_EQ(query.Prepare("SELECT N, SYSADM.UH_F(N) FROM SYSADM.UH_T"), 0);
    ASSERT_EQ(query.Open({}), 0);
    for (const char* behaviour : {"RESTRICT", "CASCADE"}) {
      SCOPED_TRACE(behaviour);
      const client::SqlOutcome o = drop(behaviour);
      EXPECT_EQ(o.status, -12752) << client::FormatError(o);
      EXPECT_NE(client::FormatError(o).find("UH_F"), std::string::npos) << client::FormatError(o);
    }
  }
  EXPECT_EQ(other.session->Commit(), 0);
  const client::SqlOutcome refused = drop("RESTRICT");
  EXPECT_EQ(refused.status, -12592) << client::FormatError(refused);
  Ok("CALL UH_P(3)");
  EXPECT_EQ(Query("SELECT N FROM UH_T ORDER BY N"), (Rows{{"1"}, {"6"}}));
  Ok("DROP PROCEDURE SYSADM.UH_P");
  Ok("DROP FUNCTION SYSADM.UH_F RESTRICT");
}

// A routine of a module dropped alone while another of the module calls
// it unqualified, and the path the module was made with holds a routine of
// that name: the caller never runs the path's routine in its place (the
// drop is refused while the caller uses it).
TEST_F(FunctionCallTest, ProbeAModuleRoutineDroppedAloneBesideThePathsNamesake) {
  Ok("CREATE SCHEMA FD_S");
  Ok("CREATE TABLE FD_LOG (N INTEGER)");
  Define(
      "CREATE PROCEDURE FD_S.FD_X (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FD_LOG VALUES (x + 1000); END");
  Ok("SET PATH FD_S");
  Define(
      "CREATE MODULE SYSADM.FD_M "
      "DECLARE PROCEDURE FD_X (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.FD_LOG VALUES (x); END; "
      "DECLARE PROCEDURE FD_Q (IN x INT) MODIFIES SQL DATA BEGIN CALL fd_x(x); END; "
      "END MODULE");
  Ok("SET PATH SYSADM");
  Ok("CALL FD_Q(1)");
  const client::SqlOutcome drop = Run("DROP PROCEDURE SYSADM.FD_X");
  std::cout << "drop of the module's FD_X: " << drop.status << " " << client::FormatError(drop)
            << "\n";
  EXPECT_EQ(drop.status == 0 ? session().Commit() : session().Rollback(), 0);
  const client::SqlOutcome call = Run("CALL FD_Q(2)");
  std::cout << "call after: " << call.status << " " << client::FormatError(call) << "\n";
  EXPECT_EQ(call.status == 0 ? session().Commit() : session().Rollback(), 0);
  const Rows log = Query("SELECT N FROM FD_LOG ORDER BY N");
  for (const auto& r : log) std::cout << "log " << r[0] << "\n";
  EXPECT_TRUE(std::find(log.begin(), log.end(), std::vector<std::string>{"1002"}) == log.end())
      << "the module's caller ran the path's routine of the dropped one's name";
}

// A schema dropped and made again with a table and a procedure of the
// same names: the new procedure reads the new table.
TEST_F(FunctionCallTest, ARoutineOfASchemaDroppedAndMadeAgain) {
  Ok("CREATE TABLE FZ_LOG (N INTEGER)");
  for (int round = 1; round <= 2; ++round) {
    Ok("CREATE SCHEMA FZ_S");
    Ok("CREATE TABLE FZ_S.FZ_T (A INTEGER)");
    Ok("INSERT INTO FZ_S.FZ_T VALUES (" + std::to_string(round * 10) + ")");
    Define(
        "CREATE PROCEDURE FZ_S.FZ_P (OUT n INT) READS SQL DATA BEGIN "
        "SELECT SUM(A) INTO n FROM FZ_S.FZ_T; END");
    const client::SqlOutcome r =
        Run("BEGIN DECLARE n INT; CALL FZ_S.FZ_P(n); INSERT INTO FZ_LOG VALUES (n); END");
    EXPECT_EQ(r.status, 0) << round << ": " << client::FormatError(r);
    EXPECT_EQ(session().Commit(), 0);
    if (round == 1) Ok("DROP SCHEMA FZ_S CASCADE");
  }
  EXPECT_EQ(Query("SELECT N FROM FZ_LOG ORDER BY N"), (Rows{{"10"}, {"20"}}));
}

// Routines called one after another in one transaction, nothing committed
// between: a query calling a function, then a CALL of a procedure that
// inserts, then a block calling both; each is compiled from its source
// inside the transaction the first one began, and the rollback takes every
// row back.
TEST_F(FunctionCallTest, RoutinesCalledInOneTransaction) {
  Ok("CREATE TABLE FT_T (A INTEGER)");
  Ok("INSERT INTO FT_T VALUES (4)");
  Define(
      "CREATE FUNCTION FT_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT MAX(A) INTO r FROM FT_T; RETURN r + x; END");
  Define(
      "CREATE PROCEDURE FT_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO FT_T VALUES (x); END");
  auto run = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    return AsText(o.rows);
  };
  EXPECT_EQ(run("SELECT FT_F(A) FROM FT_T"), (Rows{{"8"}}));
  run("CALL ft_p(10)");
  EXPECT_EQ(run("SELECT A, FT_F(0) FROM FT_T ORDER BY A"), (Rows{{"4", "10"}, {"10", "10"}}));
  run("BEGIN DECLARE n INT; SET n = ft_f(100); CALL ft_p(n); END");
  EXPECT_EQ(run("SELECT A FROM FT_T ORDER BY A"), (Rows{{"4"}, {"10"}, {"110"}}));
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT A FROM FT_T"), (Rows{{"4"}}));
  // The catalog rows the compilations read do not hold the transaction
  // against another session's definition, nor that definition against it.
  run("CALL ft_p(5)");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  {
    client::Statement s(other.session.get());
    client::PrepareOptions options;
    options.kind = 3;
    EXPECT_EQ(s.Prepare("CREATE PROCEDURE FT_Q (IN x INT) MODIFIES SQL DATA BEGIN "
                        "INSERT INTO FT_T VALUES (x + 1); END",
                        options),
              0);
  }
  EXPECT_EQ(other.session->Commit(), 0);
  run("CALL ft_p(6)");
  EXPECT_EQ(session().Commit(), 0);
  Ok("CALL ft_q(6)");
  EXPECT_EQ(Query("SELECT A FROM FT_T ORDER BY A"), (Rows{{"4"}, {"5"}, {"6"}, {"7"}}));
}

// Routines linked one inside another in a transaction of the session's own
// statements: a query calling a function that calls a function, a CALL of
// a procedure whose insert calls them and fires a trigger that calls one in
// turn, each compiled from its source inside the transaction the first
// query began; the rollback takes every row back.
TEST_F(FunctionCallTest, NestedLinksInOneTransaction) {
  Ok("CREATE TABLE FN_T (A INTEGER)");
  Ok("INSERT INTO FN_T VALUES (3)");
  Ok("CREATE TABLE FN_AUDIT (N INTEGER)");
  Ok("CREATE TABLE FN_C (V INTEGER)");
  Ok("INSERT INTO FN_C VALUES (400)");
  Define(
      "CREATE FUNCTION FN_K (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT MAX(V) INTO r FROM FN_C; RETURN r + x; END");
  // The trigger before the routines reading its table, which takes none
  // once one does (-12648).
  Define(
      "CREATE TRIGGER FN_TR AFTER INSERT ON FN_T REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC INSERT INTO FN_AUDIT SELECT A + FN_K(0) FROM nt; END");
  Define(
      "CREATE FUNCTION FN_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "SELECT MAX(A) INTO r FROM FN_T; RETURN r + x; END");
  Define("CREATE FUNCTION FN_G (x INT) RETURNS INT READS SQL DATA RETURN FN_F(x) * 10");
  Define(
      "CREATE PROCEDURE FN_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO FN_T VALUES (FN_G(x)); END");
  auto run = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    return AsText(o.rows);
  };
  EXPECT_EQ(run("SELECT FN_G(A) FROM FN_T"), (Rows{{"60"}}));
  run("CALL fn_p(1)");
  EXPECT_EQ(run("SELECT A FROM FN_T ORDER BY A"), (Rows{{"3"}, {"40"}}));
  EXPECT_EQ(run("SELECT N FROM FN_AUDIT"), (Rows{{"440"}}));
  run("BEGIN DECLARE n INT; SET n = fn_g(2); CALL fn_p(n - 400); END");
  EXPECT_EQ(run("SELECT A FROM FN_T ORDER BY A"), (Rows{{"3"}, {"40"}, {"600"}}));
  EXPECT_EQ(run("SELECT N FROM FN_AUDIT ORDER BY N"), (Rows{{"440"}, {"1000"}}));
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT A FROM FN_T"), (Rows{{"3"}}));
  EXPECT_EQ(Query("SELECT N FROM FN_AUDIT"), Rows{});
}

// Stored functions called in a routine's own expressions, over a loopback
// socket.
class RoutineFunctionsTest : public LoopbackAdminTest {};

// A function's value in SET (inside arithmetic, nested, given NULL), in
// an IF's and a WHILE's condition, in RETURN of a function calling
// itself, in a procedure's SET, and in the queries of a block (INSERT
// VALUES with an INTEGER given to a DECIMAL parameter, SELECT INTO over a
// column): the rows against the same arithmetic done here. A function
// that ends without RETURN refuses the block (-14700, 2F005), an argument
// out of its parameter's range -10312, and either leaves nothing.
TEST_F(RoutineFunctionsTest, FunctionsInARoutinesExpressions) {
  ASSERT_EQ(Outcome("CREATE TABLE RF_T (N INTEGER, V DECIMAL(20, 2))").first, 0);
  Define("CREATE FUNCTION RF_F (x INT) RETURNS INT RETURN x * 10 + 1");
  Define("CREATE FUNCTION RF_D (x DECIMAL(10, 2)) RETURNS DECIMAL(10, 2) RETURN x / 4");
  Define("CREATE FUNCTION RF_S (x SMALLINT) RETURNS INT RETURN x");
  Define(
      "CREATE FUNCTION RF_FACT (n INT) RETURNS BIGINT BEGIN IF n <= 1 THEN RETURN 1; END IF; "
      "RETURN n * rf_fact(n - 1); END");
  Define("CREATE FUNCTION RF_NONE (x INT) RETURNS INT BEGIN IF x > 0 THEN RETURN x; END IF; END");
  Define("CREATE PROCEDURE RF_P (IN a INT, OUT r INT) BEGIN SET r = rf_f(a) * 2; END");
  const auto f = [](int64_t x) { return x * 10 + 1; };
  const auto fact = [](int64_t n) {
    int64_t r = 1;
    for (int64_t k = 2; k <= n; ++k) r *= k;
    return r;
  };
  int64_t x = 3;
  while (f(x) < 100) x += 4;
  // V is a DECIMAL of two fraction digits: every value reads with them.
  const Rows expected = {
      {"1", std::to_string(f(3) + 1) + ".00"}, {"2", std::to_string(f(f(3))) + ".00"},
      {"3", f(3) > 30 ? "1.00" : "0.00"},      {"4", "0.75"},
      {"5", std::to_string(f(1)) + ".00"},     {"6", "1.00"},
      {"7", std::to_string(x) + ".00"},        {"8", std::to_string(fact(12)) + ".00"},
      {"9", std::to_string(2 * f(4)) + ".00"},
  };
  ASSERT_EQ(
      Outcome("BEGIN DECLARE x INT DEFAULT 3; DECLARE v INT; DECLARE b BIGINT; "
              "SET v = rf_f(x) + 1; INSERT INTO RF_T VALUES (1, v); "
              "SET v = rf_f(rf_f(x)); INSERT INTO RF_T VALUES (2, v); "
              "IF rf_f(x) > 30 THEN INSERT INTO RF_T VALUES (3, 1); "
              "ELSE INSERT INTO RF_T VALUES (3, 0); END IF; "
              "INSERT INTO RF_T VALUES (4, rf_d(x)); "
              "SELECT rf_f(N) INTO v FROM RF_T WHERE N = 1; INSERT INTO RF_T VALUES (5, v); "
              "SET v = rf_f(NULL); IF v IS NULL THEN INSERT INTO RF_T VALUES (6, 1); END IF; "
              "WHILE rf_f(x) < 100 DO SET x = x + 4; END WHILE; INSERT INTO RF_T VALUES (7, x); "
              "SET b = rf_fact(12); INSERT INTO RF_T VALUES (8, b); "
              "CALL rf_p(4, v); INSERT INTO RF_T VALUES (9, v); END"),
      (std::pair<int32_t, std::string>{0, ""}));
  EXPECT_EQ(Query("SELECT N, V FROM RF_T ORDER BY N"), expected);
  const std::pair<std::string, std::pair<int32_t, std::string>> refused[] = {
      {"BEGIN DECLARE v INT; INSERT INTO RF_T VALUES (10, 0); SET v = rf_none(0); END",
       {-14700, "2F005"}},
      {"BEGIN DECLARE v INT; INSERT INTO RF_T VALUES (10, 0); SET v = rf_s(40000); END",
       {-10312, "22003"}},
  };
  for (const auto& [block, outcome] : refused) EXPECT_EQ(Outcome(block), outcome) << block;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM RF_T WHERE N = 10"), (Rows{{"0"}}));
}

// A connection that drops without a logout while its session holds a
// prepared query calling a function, an open cursor over a query whose
// function calls another, and a prepared CALL of a procedure calling both:
// the clean-up closes every statement with its caller (the log stays
// clean) and the routines can be dropped after it.
TEST_F(RoutineFunctionsTest, ADroppedConnectionClosesCallingStatementsCleanly) {
  for (const char* sql : {"DROP PROCEDURE SYSADM.KD_P", "DROP FUNCTION SYSADM.KD_F2",
                          "DROP FUNCTION SYSADM.KD_F1", "DROP TABLE SYSADM.KD_T"}) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.KD_T (N INT)"), 0);
  for (int n = 1; n <= 5; ++n)
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.KD_T VALUES (" + std::to_string(n) + ")"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const auto define_routines = [&] {
    Define("CREATE FUNCTION SYSADM.KD_F1 (x INT) RETURNS INT RETURN x * 10");
    Define("CREATE FUNCTION SYSADM.KD_F2 (x INT) RETURNS INT RETURN SYSADM.KD_F1(x) + 1");
    Define(
        "CREATE PROCEDURE SYSADM.KD_P (IN a INT) MODIFIES SQL DATA\n"
        "BEGIN\n"
        "  INSERT INTO SYSADM.KD_T VALUES (SYSADM.KD_F2(a) + SYSADM.KD_F1(a));\n"
        "END");
  };
  define_routines();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TcpConnection c = ConnectTcp(server_->port());
    ASSERT_EQ(c.status, 0);
    client::Statement prepared(c.session.get()), cursor(c.session.get()), call(c.session.get());
    ASSERT_EQ(prepared.Prepare("SELECT SYSADM.KD_F1(N) FROM SYSADM.KD_T"), 0);
    ASSERT_EQ(cursor.Prepare("SELECT SYSADM.KD_F2(N) FROM SYSADM.KD_T"), 0);
    ASSERT_EQ(call.Prepare("CALL SYSADM.KD_P(2)"), 0);
    if (round == 2) {
      ASSERT_EQ(call.Execute(), 0);
    }
    std::vector<std::vector<client::Value>> rows;
    ASSERT_EQ(cursor.Fetch(8, &rows), 0);
    ASSERT_GE(rows.size(), 1u);
    ASSERT_LT(rows.size(), 5u) << "the cursor stays open";
    LogWatch watch;
    c.transport->Close();
    // The server's clean-up of the connection ends before the drops below
    // can take the routines; wait for it.
    bool dropped = false;
    for (int k = 0; k < 300 && !dropped; ++k) {
      dropped = Run(session(), "DROP PROCEDURE SYSADM.KD_P") == 0;
      EXPECT_EQ(dropped ? session().Commit() : session().Rollback(), 0);
      if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(watch.Lines(), "");
    EXPECT_EQ(Run(session(), "DROP FUNCTION SYSADM.KD_F2"), 0);
    EXPECT_EQ(Run(session(), "DROP FUNCTION SYSADM.KD_F1"), 0);
    ASSERT_EQ(session().Commit(), 0);
    if (round < 2) define_routines();
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSADM.KD_T"), (Rows{{"5"}}))
      << "the CALL was not committed";
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM.KD_T"), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A module's functions named in its routines' statements, on the roads
// the module's own tests do not take: a subquery, a namesake of another
// parameter count, two modules of the same function name, a routine
// outside the module and a trigger calling the module's function,
// qualified calls, a function naming itself. Each definition's and call's
// outcome is checked with its message.
class ModuleFunctionNamesTest : public FunctionCallTest {
 protected:
  void Called(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
};

TEST_F(ModuleFunctionNamesTest, AModulesFunctionInASubqueryAndQualifiedIsTheModules) {
  Ok("CREATE SCHEMA PQ_S");
  Ok("CREATE TABLE PQ_T (K INTEGER, N INTEGER)");
  Ok("CREATE TABLE PQ_LOG (W VARCHAR(10), N INTEGER)");
  Ok("INSERT INTO PQ_T VALUES (1, 10)");
  Ok("INSERT INTO PQ_T VALUES (2, 11)");
  Define("CREATE FUNCTION PQ_S.PQ_F (x INT) RETURNS INT RETURN x + 1000");
  Ok("SET PATH PQ_S");
  struct Case {
    const char* place;
    const char* body;
    const char* value;
  } const cases[] = {
      // pq_f(10) is 11 by the module's function: K 2's N.
      {"subquery",
       "SELECT COUNT(*) INTO y FROM SYSADM.PQ_T WHERE N IN (SELECT pq_f(N) FROM SYSADM.PQ_T);",
       "1"},
      {"exists",
       "SELECT COUNT(*) INTO y FROM SYSADM.PQ_T a WHERE EXISTS "
       "(SELECT 1 FROM SYSADM.PQ_T b WHERE b.N = pq_f(a.N));",
       "1"},
      {"qualified", "INSERT INTO SYSADM.PQ_LOG VALUES ('qualified', SYSADM.PQ_F(x)); SET y = 0;",
       "0"},
      {"nested", "SET y = 0; INSERT INTO SYSADM.PQ_LOG VALUES ('nested', pq_f(pq_f(x)));", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const int32_t status = Prepared(
        "CREATE MODULE SYSADM.PQ_M DECLARE FUNCTION PQ_F (x INT) RETURNS INT RETURN x + 1; "
        "DECLARE PROCEDURE PQ_A (IN x INT) MODIFIES SQL DATA BEGIN DECLARE y INT; " +
        std::string(c.body) + " INSERT INTO SYSADM.PQ_LOG VALUES ('" + c.place +
        "', y); END; END MODULE");
    EXPECT_EQ(status, 0);
    if (status != 0) continue;
    Ok("SET PATH SYSADM");
    Called("CALL SYSADM.PQ_A(5)");
    Ok("SET PATH PQ_S");
    const Rows log = Query("SELECT W, N FROM SYSADM.PQ_LOG ORDER BY N");
    const std::string place = c.place;
    if (place == "qualified") {
      EXPECT_EQ(log, (Rows{{"qualified", "0"}, {"qualified", "6"}}));
    } else if (place == "nested") {
      EXPECT_EQ(log, (Rows{{"nested", "0"}, {"nested", "7"}}));
    } else {
      EXPECT_EQ(log, (Rows{{c.place, c.value}}));
    }
    Ok("DELETE FROM SYSADM.PQ_LOG");
    Ok("DROP MODULE SYSADM.PQ_M");
  }
  Ok("SET PATH SYSADM");
}

// The path's schema holds a function of the module function's name with
// two parameters; the module's has one. Names find routines by name alone,
// the module's first: a statement of the module calling the name with one
// argument runs the module's, one calling it with two is refused -12735
// (the module's parameter count) at the module's CREATE, as an assignment
// calling so is, and nothing is made.
TEST_F(ModuleFunctionNamesTest, AModulesFunctionCalledWithAnotherArityIsRefusedAtCreate) {
  Ok("CREATE SCHEMA PR_S");
  Ok("CREATE TABLE PR_LOG (W VARCHAR(10), N INTEGER)");
  Define("CREATE FUNCTION PR_S.PR_F (x INT, y INT) RETURNS INT RETURN x + y + 1000");
  Ok("SET PATH PR_S");
  const std::string head =
      "CREATE MODULE SYSADM.PR_M DECLARE FUNCTION PR_F (x INT) RETURNS INT RETURN x + 1; "
      "DECLARE PROCEDURE PR_A (IN x INT) MODIFIES SQL DATA BEGIN DECLARE y INT; "
      "INSERT INTO SYSADM.PR_LOG VALUES ('one', pr_f(x)); ";
  for (const char* two :
       {"INSERT INTO SYSADM.PR_LOG VALUES ('two', pr_f(x, 2));", "SET y = pr_f(x, 2);"}) {
    SCOPED_TRACE(two);
    EXPECT_EQ(Prepared(head + two + " END; END MODULE"), -12735);
    EXPECT_EQ(Objects("PR_M"), (Rows{}));
    EXPECT_EQ(Objects("PR_A"), (Rows{}));
    EXPECT_EQ(Objects("PR_F"), (Rows{{"PR_S", "FUNCTION"}}));
  }
  EXPECT_EQ(Prepared(head + " END; END MODULE"), 0);
  Ok("SET PATH SYSADM");
  Called("CALL SYSADM.PR_A(5)");
  EXPECT_EQ(Query("SELECT W, N FROM PR_LOG ORDER BY W"), (Rows{{"one", "6"}}));
}

// Two modules declaring a function of the same name (in two schemas), each
// with a routine naming it in a statement: each reads its own.
TEST_F(ModuleFunctionNamesTest, TwoModulesOfOneFunctionNameEachReadTheirOwn) {
  Ok("CREATE SCHEMA PT_S");
  Ok("CREATE TABLE PT_LOG (W VARCHAR(10), N INTEGER)");
  Define(
      "CREATE MODULE SYSADM.PT_M1 DECLARE FUNCTION PT_F (x INT) RETURNS INT RETURN x + 1; "
      "DECLARE PROCEDURE PT_A (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.PT_LOG VALUES ('one', pt_f(x)); END; END MODULE");
  Define(
      "CREATE MODULE PT_S.PT_M2 DECLARE FUNCTION PT_F (x INT) RETURNS INT RETURN x + 2; "
      "DECLARE PROCEDURE PT_B (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.PT_LOG VALUES ('two', pt_f(x)); END; END MODULE");
  // Each called with the other's schema first on the path.
  Ok("SET PATH PT_S, SYSADM");
  Called("CALL SYSADM.PT_A(10)");
  Ok("SET PATH SYSADM, PT_S");
  Called("CALL PT_S.PT_B(10)");
  EXPECT_EQ(Query("SELECT W, N FROM PT_LOG ORDER BY W"), (Rows{{"one", "11"}, {"two", "12"}}));
}

// A procedure outside any module and a trigger naming a module's function
// in their statements (through the path, in the module's schema) run it;
// they are its users: the module's drop RESTRICT is refused (-12592) and
// changes nothing, CASCADE takes them with it.
TEST_F(ModuleFunctionNamesTest, OutsideCallersOfAModulesFunctionUseTheModule) {
  Ok("CREATE TABLE PO_T (A INTEGER)");
  Ok("CREATE TABLE PO_LOG (W VARCHAR(10), N INTEGER)");
  Define(
      "CREATE MODULE SYSADM.PO_M DECLARE FUNCTION PO_F (x INT) RETURNS INT RETURN x + 1; "
      "END MODULE");
  Define(
      "CREATE PROCEDURE SYSADM.PO_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.PO_LOG VALUES ('proc', po_f(x)); END");
  Define(
      "CREATE TRIGGER PO_TR AFTER INSERT ON PO_T REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC INSERT INTO SYSADM.PO_LOG SELECT 'trig', po_f(A) FROM nt; END");
  for (const char* behaviour : {"", " RESTRICT"}) {
    SCOPED_TRACE(behaviour);
    Called("CALL SYSADM.PO_P(10)");
    Ok("INSERT INTO PO_T VALUES (20)");
    EXPECT_EQ(Query("SELECT W, N FROM PO_LOG ORDER BY W"), (Rows{{"proc", "11"}, {"trig", "21"}}));
    Ok("DELETE FROM PO_LOG");
    const client::SqlOutcome drop = Run(std::string("DROP MODULE SYSADM.PO_M") + behaviour);
    EXPECT_EQ(drop.status, -12592) << client::FormatError(drop);
    EXPECT_EQ(drop.status == 0 ? session().Commit() : session().Rollback(), 0);
  }
  Ok("DROP MODULE SYSADM.PO_M CASCADE");
  EXPECT_EQ(Objects("PO_P"), (Rows{}));
  EXPECT_EQ(Objects("PO_TR"), (Rows{}));
  Ok("INSERT INTO PO_T VALUES (30)");
  EXPECT_EQ(Query("SELECT W, N FROM PO_LOG"), (Rows{}));
}

// A function of a module naming itself inside its own SQL statements
// calls itself when it runs, not the namesake the path the module was made
// with finds (nor the caller's).
TEST_F(ModuleFunctionNamesTest, AModulesFunctionNamingItselfInItsStatementsCallsItself) {
  Ok("CREATE SCHEMA PF_S");
  Define("CREATE FUNCTION PF_S.PF_R (n INT) RETURNS INT RETURN 1000 + n");
  Ok("SET PATH PF_S");
  Define(
      "CREATE MODULE SYSADM.PF_M DECLARE FUNCTION PF_R (n INT) RETURNS INT READS SQL DATA "
      "BEGIN DECLARE y INT; IF n <= 0 THEN RETURN 0; END IF; "
      "SELECT pf_r(n - 1) + 1 INTO y FROM information_schema.ext_onerow; RETURN y; END; "
      "END MODULE");
  for (const char* path : {"PF_S", "SYSADM"}) {
    SCOPED_TRACE(path);
    Ok(std::string("SET PATH ") + path);
    EXPECT_EQ(Query("SELECT SYSADM.PF_R(3), PF_S.PF_R(3) FROM information_schema.ext_onerow"),
              (Rows{{"3", "1003"}}));
  }
}

// Two sessions, one on a path naming a namesake's schema, one on another,
// calling the same module routine at once, each several times: both run
// the module's function.
TEST_F(ModuleFunctionNamesTest, TwoSessionsOfOtherPathsRunTheModulesFunction) {
  Ok("CREATE SCHEMA PS_S");
  Ok("CREATE TABLE PS_LOG (N INTEGER)");
  Define("CREATE FUNCTION PS_S.PS_F (x INT) RETURNS INT RETURN x + 1000");
  Define(
      "CREATE MODULE SYSADM.PS_M DECLARE FUNCTION PS_F (x INT) RETURNS INT RETURN x + 1; "
      "DECLARE PROCEDURE PS_A (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.PS_LOG VALUES (ps_f(x)); END; END MODULE");
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(client::RunSql(a.session.get(), "SET PATH PS_S").status, 0);
  ASSERT_EQ(client::RunSql(b.session.get(), "SET PATH SYSADM").status, 0);
  for (int i = 0; i < 3; ++i) {
    for (client::Session* s : {a.session.get(), b.session.get()}) {
      const client::SqlOutcome o = client::RunSql(s, "CALL SYSADM.PS_A(" + std::to_string(i) + ")");
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      EXPECT_EQ(s->Commit(), 0);
    }
  }
  EXPECT_EQ(Query("SELECT N FROM PS_LOG ORDER BY N"),
            (Rows{{"1"}, {"1"}, {"2"}, {"2"}, {"3"}, {"3"}}));
}

// A function used by one object of each kind (a procedure's statement and
// its expression, another function's statement, a trigger, a check) and
// granted to another ident. While another session's query runs it, its drop is refused as in use
// (-12752) under RESTRICT and CASCADE; once free, RESTRICT is refused for its user (-12592). Each
// refusal leaves everything as it was: the function runs in the refused drop's own transaction and
// after it, the grantee still calls it, its user still runs it and still refuses a later RESTRICT;
// the user gone, it goes.
TEST_F(FunctionCallTest, ProbeARefusedDropOfAUsedFunctionLeavesEverythingAsItWas) {
  Ok("CREATE TABLE PA_T (N INTEGER)");
  Ok("INSERT INTO PA_T VALUES (1)");
  Ok("CREATE TABLE PA_LOG (N INTEGER)");
  Ok("CREATE IDENT PA_U AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  ClientConnection grantee = LoggedIn("PA_U", "pwU1");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection watcher = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  struct Case {
    const char* label;
    const char* user;  // the user's definition
    const char* user_name;
    const char* run;  // runs the user: it logs 2 into PA_LOG (a check lets its row in)
    const char* drop_user;
  } const cases[] = {
      {"procedure's statement",
       "CREATE PROCEDURE PA_P1 () MODIFIES SQL DATA BEGIN INSERT INTO PA_LOG VALUES (pa_f1(1)); "
       "END",
       "PA_P1", "CALL PA_P1()", "DROP PROCEDURE SYSADM.PA_P1"},
      {"procedure's expression",
       "CREATE PROCEDURE PA_P2 () MODIFIES SQL DATA BEGIN DECLARE y INT; SET y = pa_f2(1); "
       "INSERT INTO PA_LOG VALUES (y); END",
       "PA_P2", "CALL PA_P2()", "DROP PROCEDURE SYSADM.PA_P2"},
      {"function's statement",
       "CREATE FUNCTION PA_G3 (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE y INT; "
       "SELECT pa_f3(x) INTO y FROM information_schema.ext_onerow; RETURN y; END",
       "PA_G3", "INSERT INTO PA_LOG VALUES (PA_G3(1))", "DROP FUNCTION SYSADM.PA_G3"},
      {"trigger",
       "CREATE TRIGGER PA_TR4 AFTER INSERT ON PA_T REFERENCING NEW TABLE AS nt "
       "BEGIN ATOMIC INSERT INTO PA_LOG SELECT pa_f4(1) FROM nt; END",
       "PA_TR4", "INSERT INTO PA_T VALUES (5)", "DROP TRIGGER SYSADM.PA_TR4"},
      {"check", "CREATE TABLE PA_C5 (A INTEGER, CHECK (SYSADM.PA_F5(A) = 2))", "PA_C5",
       "INSERT INTO PA_C5 VALUES (1)", "DROP TABLE SYSADM.PA_C5"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string f = "PA_F" + std::to_string(++k);
    Define("CREATE FUNCTION " + f + " (x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
    Ok("GRANT EXECUTE ON FUNCTION SYSADM." + f + " TO PA_U");
    Define(c.user);
    const Rows user_object = Objects(c.user_name);
    ASSERT_EQ(user_object.size(), 1u);
    const std::string one = "SELECT SYSADM." + f + "(1) FROM information_schema.ext_onerow";
    // The function and its user as they stood, seen by `s` in its open
    // transaction.
    auto stands = [&](client::Session* s) {
      const client::SqlOutcome o = client::RunSql(s, one);
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      EXPECT_EQ(AsText(o.rows), (Rows{{"2"}}));
      const client::SqlOutcome objects =
          client::RunSql(s, "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('" + f +
                                "', '" + c.user_name + "') ORDER BY 1");
      Rows names{{f}, {c.user_name}};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(AsText(objects.rows), names);
    };
    auto refused = [&](const std::string& behaviour, int32_t code) {
      SCOPED_TRACE(behaviour);
      const client::SqlOutcome o = Run("DROP FUNCTION SYSADM." + f + " " + behaviour);
      EXPECT_EQ(Refused(o), code) << client::FormatError(o);
      if (code == -12752) {
        EXPECT_NE(client::FormatError(o).find(f), std::string::npos) << client::FormatError(o);
      }
      // Nothing of the refused drop shows in its own transaction.
      stands(&session());
      EXPECT_EQ(session().Commit(), 0);
      stands(watcher.session.get());
      EXPECT_EQ(watcher.session->Commit(), 0);
    };
    {
      client::Statement query(other.session.get());
      ASSERT_EQ(query.Prepare("SELECT N, SYSADM." + f + "(N) FROM SYSADM.PA_T"), 0);
      ASSERT_EQ(query.Open({}), 0);
      refused("RESTRICT", -12752);
      refused("CASCADE", -12752);
      EXPECT_EQ(Objects(c.user_name), user_object);
    }
    EXPECT_EQ(other.session->Commit(), 0);
    refused("RESTRICT", -12592);
    refused("RESTRICT", -12592);
    // The grantee's privilege and the user's usage stand.
    const client::SqlOutcome g = client::RunSql(grantee.session.get(), one);
    EXPECT_EQ(g.status, 0) << client::FormatError(g);
    EXPECT_EQ(AsText(g.rows), (Rows{{"2"}}));
    EXPECT_EQ(grantee.session->Commit(), 0);
    Ok("DELETE FROM PA_LOG");
    Ok(c.run);
    if (std::string(c.label) == "check") {
      EXPECT_EQ(Refused("INSERT INTO PA_C5 VALUES (3)"), -10103);
    } else {
      EXPECT_EQ(Query("SELECT N FROM PA_LOG"), (Rows{{"2"}}));
    }
    Ok(c.drop_user);
    Ok("DROP FUNCTION SYSADM." + f + " RESTRICT");
    EXPECT_EQ(Objects(f), (Rows{}));
  }
}

// A module or a schema holding a function another session's query runs:
// their drop, under RESTRICT and CASCADE, is refused and leaves the
// function, its module and its user running; freed, the schema's CASCADE
// takes a procedure of another schema calling the function.
TEST_F(FunctionCallTest, ProbeAModuleOrSchemaOfAFunctionInUseIsRefusedAndKept) {
  Ok("CREATE SCHEMA PB_S");
  Ok("CREATE TABLE PB_T (N INTEGER)");
  Ok("INSERT INTO PB_T VALUES (1)");
  Define(
      "CREATE MODULE SYSADM.PB_M DECLARE FUNCTION PB_MF (x INT) RETURNS INT RETURN x + 1; "
      "END MODULE");
  Define("CREATE FUNCTION PB_S.PB_SF (x INT) RETURNS INT RETURN x + 2");
  Define(
      "CREATE PROCEDURE SYSADM.PB_P (IN x INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO SYSADM.PB_T VALUES (PB_S.PB_SF(x)); END");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  const std::string both =
      "SELECT SYSADM.PB_MF(1), PB_S.PB_SF(1) FROM information_schema.ext_onerow";
  {
    client::Statement query(other.session.get());
    ASSERT_EQ(query.Prepare("SELECT SYSADM.PB_MF(N), PB_S.PB_SF(N) FROM SYSADM.PB_T"), 0);
    ASSERT_EQ(query.Open({}), 0);
    for (const char* drop : {"DROP MODULE SYSADM.PB_M RESTRICT", "DROP MODULE SYSADM.PB_M CASCADE",
                             "DROP SCHEMA PB_S CASCADE"}) {
      SCOPED_TRACE(drop);
      const client::SqlOutcome o = Run(drop);
      EXPECT_EQ(Refused(o), -12752) << client::FormatError(o);
      const client::SqlOutcome after = Run(both);
      EXPECT_EQ(after.status, 0) << client::FormatError(after);
      EXPECT_EQ(AsText(after.rows), (Rows{{"2", "3"}}));
      EXPECT_EQ(session().Commit(), 0);
      EXPECT_EQ(Objects("PB_M"), (Rows{{"SYSADM", "MODULE"}}));
      EXPECT_EQ(Objects("PB_SF"), (Rows{{"PB_S", "FUNCTION"}}));
      EXPECT_EQ(Objects("PB_P"), (Rows{{"SYSADM", "PROCEDURE"}}));
    }
  }
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_NE(Refused("DROP SCHEMA PB_S RESTRICT"), 0);
  Ok("CALL SYSADM.PB_P(1)");
  Ok("DROP SCHEMA PB_S CASCADE");
  EXPECT_EQ(Objects("PB_SF"), (Rows{}));
  EXPECT_EQ(Objects("PB_P"), (Rows{}));
  Ok("DROP MODULE SYSADM.PB_M RESTRICT");
  EXPECT_EQ(Query("SELECT N FROM PB_T ORDER BY N"), (Rows{{"1"}, {"3"}}));
}

// A stored function's argument count against its parameters, zero
// parameters among them, in a routine's assignment, its SQL statements
// and its RETURN, a function calling itself, and in a client's query:
// another count is -12735 at the CREATE (or the prepare) and nothing is
// made; the right count runs.
TEST_F(FunctionCallTest, ProbeArgumentCountsOfStoredFunctionsEverywhere) {
  Ok("CREATE TABLE PC_LOG (N INTEGER)");
  Define("CREATE FUNCTION PC_Z () RETURNS INT RETURN 7");
  Define("CREATE FUNCTION PC_T (x INT, y INT) RETURNS INT RETURN x * 10 + y");
  struct Case {
    const char* body;
    int32_t code;
  } const cases[] = {
      {"SET y = pc_z();", 0},
      {"SET y = pc_z(1);", -12735},
      {"SET y = pc_t(1);", -12735},
      {"SET y = pc_t(1, 2, 3);", -12735},
      {"SET y = pc_t(pc_z(), 2);", 0},
      {"SET y = pc_t(pc_z(1), 2);", -12735},
      {"SELECT pc_z() INTO y FROM information_schema.ext_onerow;", 0},
      {"SELECT pc_z(2) INTO y FROM information_schema.ext_onerow;", -12735},
      {"SELECT pc_t(1) INTO y FROM information_schema.ext_onerow;", -12735},
      {"SET y = 0; INSERT INTO PC_LOG VALUES (pc_t(1, 2, 3));", -12735},
      {"SET y = 0; INSERT INTO PC_LOG SELECT N FROM PC_LOG WHERE N = pc_z(0);", -12735},
      {"IF pc_z(1) > 0 THEN SET y = 1; END IF;", -12735},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const int32_t status =
        Prepared(std::string("CREATE PROCEDURE PC_P () MODIFIES SQL DATA BEGIN DECLARE y INT; ") +
                 c.body + " INSERT INTO PC_LOG VALUES (y); END");
    EXPECT_EQ(status, c.code);
    if (status != 0) {
      EXPECT_EQ(Objects("PC_P"), (Rows{}));
      continue;
    }
    Ok("CALL PC_P()");
    Ok("DROP PROCEDURE SYSADM.PC_P");
  }
  EXPECT_EQ(Query("SELECT N FROM PC_LOG ORDER BY N"), (Rows{{"7"}, {"7"}, {"72"}}));
  for (const char* f : {"CREATE FUNCTION PC_R (n INT) RETURNS INT RETURN pc_r(n, 1)",
                        "CREATE FUNCTION PC_R (n INT) RETURNS INT RETURN pc_z(n)"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Prepared(f), -12735);
    EXPECT_EQ(Objects("PC_R"), (Rows{}));
  }
  for (const char* q : {"SELECT pc_z(1) FROM information_schema.ext_onerow",
                        "SELECT pc_t(1) FROM information_schema.ext_onerow"}) {
    EXPECT_EQ(Refused(q), -12735) << q;
  }
}

// Two functions of a module calling each other inside their SQL
// statements, beside namesakes on the path: the statement a query links for
// a function's SELECT INTO comes from the cache, one program for every
// tree it stands in, and the call in it recurses in some trees only (under
// the other function's first call, not under its own). Each tree's
// statements are freed with it: the values are the model's under either
// path and with a second session's cursor open meanwhile, the server holds
// the statements it held before, its files do not grow round after round,
// and its log stays empty through the logouts ("Inconsistent internal
// areas encountered in DSRSS3" when a tree's call was read as recursive in
// all of them, its linked statement left to the logout).
TEST_F(FunctionCallTest, ModuleFunctionsRecursingThroughEachOthersStatements) {
  Ok("CREATE SCHEMA PD_S");
  Define("CREATE FUNCTION PD_S.PD_A (n INT) RETURNS INT RETURN 1000 + n");
  Define("CREATE FUNCTION PD_S.PD_B (n INT) RETURNS INT RETURN 2000 + n");
  Ok("CREATE TABLE PD_N (N INTEGER)");
  for (int n = 0; n <= 6; ++n) Ok("INSERT INTO PD_N VALUES (" + std::to_string(n) + ")");
  Ok("SET PATH PD_S");
  Define(
      "CREATE MODULE SYSADM.PD_M "
      "DECLARE FUNCTION PD_A (n INT) RETURNS INT READS SQL DATA "
      "BEGIN DECLARE y INT; IF n <= 0 THEN RETURN 0; END IF; "
      "SELECT pd_b(n - 1) + 1 INTO y FROM information_schema.ext_onerow; RETURN y; END; "
      "DECLARE FUNCTION PD_B (n INT) RETURNS INT READS SQL DATA "
      "BEGIN DECLARE y INT; IF n <= 0 THEN RETURN 0; END IF; "
      "SELECT pd_a(n - 1) + 10 INTO y FROM information_schema.ext_onerow; RETURN y; END; "
      "END MODULE");
  Ok("SET PATH SYSADM");
  // The model: a(n) = b(n - 1) + 1, b(n) = a(n - 1) + 10, both 0 from n = 0.
  Rows want;
  for (int n = 0, a = 0, b = 0; n <= 6; ++n) {
    if (n > 0) std::tie(a, b) = std::make_tuple(b + 1, a + 10);
    want.push_back({std::to_string(n), std::to_string(a), std::to_string(b)});
  }
  const std::string query = "SELECT N, SYSADM.PD_A(N), SYSADM.PD_B(N) FROM SYSADM.PD_N ORDER BY N";
  auto home_bytes = [] {
    uintmax_t bytes = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(TheStartedDatabase().home))
      if (f.is_regular_file()) bytes += f.file_size();
    return bytes;
  };
  LogWatch watch;
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ClientConnection second = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    int32_t held = 0;
    uintmax_t settled = 0;
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      if (round == 1) held = KernelStatements();
      if (round == 4) settled = home_bytes();
      for (const char* path : {"PD_S", "SYSADM"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(client::RunSql(other.session.get(), std::string("SET PATH ") + path).status, 0);
        // The second session's cursor holds its own tree meanwhile.
        client::Statement cursor(second.session.get());
        ASSERT_EQ(cursor.Prepare("SELECT SYSADM.PD_B(5), SYSADM.PD_A(5) FROM "
                                 "information_schema.ext_onerow"),
                  0);
        const client::SqlOutcome o = client::RunSql(other.session.get(), query);
        ASSERT_EQ(o.status, 0) << client::FormatError(o);
        EXPECT_EQ(AsText(o.rows), want);
        ASSERT_EQ(other.session->Commit(), 0);
        std::vector<std::vector<client::Value>> rows;
        EXPECT_EQ(cursor.FetchAll(100, &rows), 0);
        EXPECT_EQ(AsText(rows), (Rows{{want[5][2], want[5][1]}}));
        EXPECT_EQ(cursor.Close(), 0);
        ASSERT_EQ(second.session->Commit(), 0);
      }
      if (round >= 1) {
        EXPECT_EQ(KernelStatements(), held);
      }
    }
    EXPECT_EQ(home_bytes(), settled);
  }
  EXPECT_EQ(watch.Lines(), "");
}

// A stored function named as a built-in is, taking a count the built-in
// does not take, beside the built-in's own call in one routine's own
// expressions: each call is resolved by its own count, in either order
// (MOD(7, 3) the built-in, MOD(1, 2, 3) the stored one; the routine held
// one symbol a name, the first call's, and the CREATE was refused -12735).
// A count neither takes is refused with the stored function's count
// ("003"), whatever call came first. Every routine calling the stored one
// holds it against a DROP (-12592). Inside an SQL statement the same rule
// holds: MOD(8, 5) there is the built-in (it was refused -12735 with the
// stored function's count, "3"). Each routine runs: the built-in's calls
// computed in the routine, the stored one's called.
TEST_F(FunctionCallTest, AStoredFunctionOfABuiltinsNameAndAnotherCount) {
  Ok("CREATE TABLE PE_LOG (W VARCHAR(10), N INTEGER)");
  Define("CREATE FUNCTION MOD (a INT, b INT, c INT) RETURNS INT RETURN a * 100 + b * 10 + c");
  const std::vector<std::pair<std::string, std::string>> users = {
      {"PE_P", "SET y = mod(1, 2, 3); SET y = mod(7, 3);"},
      {"PE_Q", "SET y = mod(7, 3); SET y = mod(1, 2, 3);"},
      {"PE_R", "SET y = mod(mod(9, 4), 2, 3) + mod(9, 5);"},
      {"PE_S", "IF mod(y, 2) = 0 THEN SET y = mod(y, 0, 1); END IF;"},
      {"PE_T", "SET y = mod(7, 3); INSERT INTO PE_LOG VALUES ('PE_T', mod(4, 5, 6));"},
      {"PE_V", "SET y = mod(7, 3); INSERT INTO PE_LOG VALUES ('PE_V', mod(8, 5));"},
  };
  for (const auto& [name, body] : users) {
    SCOPED_TRACE(name);
    Define("CREATE PROCEDURE " + name + " () MODIFIES SQL DATA BEGIN DECLARE y INT; " + body +
           " INSERT INTO PE_LOG VALUES ('" + name + "', y); END");
    EXPECT_EQ(Objects(name), (Rows{{"SYSADM", "PROCEDURE"}}));
    Ok("CALL " + name + "()");
  }
  // Each runs, the built-in's calls computed by the routine, the stored
  // one's by its call.
  EXPECT_EQ(Query("SELECT W, N FROM PE_LOG ORDER BY W, N"), (Rows{{"PE_P", "1"},
                                                                  {"PE_Q", "123"},
                                                                  {"PE_R", "127"},
                                                                  {"PE_S", "NULL"},
                                                                  {"PE_T", "1"},
                                                                  {"PE_T", "456"},
                                                                  {"PE_V", "1"},
                                                                  {"PE_V", "3"}}));
  Ok("DELETE FROM PE_LOG");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SET y = mod(1);", "003"},
      {"SET y = mod(7, 3); SET y = mod(1);", "003"},
      {"SET y = mod(1, 2, 3); SET y = mod(1, 2, 3, 4);", "003"},
  };
  for (const auto& [body, text] : refused) {
    RefusedArgumentCount(
        "CREATE PROCEDURE PE_X () MODIFIES SQL DATA BEGIN DECLARE y INT; " + body + " END", "PE_X",
        text);
  }
  // The stored one runs where it is called alone.
  Define(
      "CREATE PROCEDURE PE_U () MODIFIES SQL DATA BEGIN DECLARE y INT; SET y = mod(1, 2, 3); "
      "INSERT INTO PE_LOG VALUES ('PE_U', y); END");
  Ok("CALL PE_U()");
  EXPECT_EQ(Query("SELECT N FROM PE_LOG WHERE W = 'PE_U'"), (Rows{{"123"}}));
  for (const auto& [name, body] : users) {
    SCOPED_TRACE(name);
    const client::SqlOutcome o = Run("DROP FUNCTION SYSADM.MOD RESTRICT");
    EXPECT_EQ(Refused(o), -12592) << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
    Ok("DROP PROCEDURE SYSADM." + name);
  }
  Ok("DROP PROCEDURE SYSADM.PE_U");
  Ok("DROP FUNCTION SYSADM.MOD RESTRICT");
}

// A function of no module calling itself inside its own SQL statement
// (SELECT INTO of its own call): its CREATE checks the call against its
// own declaration, as a module's function's is checked (it was refused
// -12831, not stored yet, whatever the count), and each call runs it again
// (a copy a level), the model's sums over a table's rows, with nothing left
// behind. Its statement means itself even where the path it was made with
// names a namesake first, as its own expressions do. A call of another
// count is refused -12735 with its parameter count (the SQL compiler's
// "1"; in its own expression the routine compiler's "001") and nothing is
// stored.
TEST_F(FunctionCallTest, AFunctionCallingItselfInsideItsOwnStatement) {
  Ok("CREATE SCHEMA PSR_S");
  Define("CREATE FUNCTION PSR_S.PSR_F (n INT, m INT) RETURNS INT RETURN 5000");
  Ok("CREATE TABLE PSR_N (N INTEGER)");
  for (int n : {0, 1, 2, 5, 9, 30}) Ok("INSERT INTO PSR_N VALUES (" + std::to_string(n) + ")");
  Ok("SET PATH PSR_S, SYSADM");
  Define(
      "CREATE FUNCTION SYSADM.PSR_F (n INT) RETURNS INT READS SQL DATA BEGIN DECLARE y INT; "
      "IF n <= 0 THEN RETURN 0; END IF; "
      "SELECT psr_f(n - 1) + n INTO y FROM information_schema.ext_onerow; RETURN y; END");
  Ok("SET PATH SYSADM");
  Rows want;
  for (int n : {0, 1, 2, 5, 9, 30})
    want.push_back({std::to_string(n), std::to_string(n * (n + 1) / 2)});
  const int32_t held = KernelStatements();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Query("SELECT N, SYSADM.PSR_F(N) FROM PSR_N ORDER BY N"), want);
    EXPECT_EQ(KernelStatements(), held);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SELECT psr_g(n - 1, 2) + n INTO y FROM information_schema.ext_onerow;", "1"},
      {"SELECT SYSADM.psr_g() INTO y FROM information_schema.ext_onerow;", "1"},
      {"SET y = psr_g(n - 1, 2);", "001"},
  };
  for (const auto& [body, text] : refused) {
    RefusedArgumentCount(
        "CREATE FUNCTION PSR_G (n INT) RETURNS INT READS SQL DATA BEGIN DECLARE y INT; " + body +
            " RETURN y; END",
        "PSR_G", text);
  }
}

// A view whose column is a stored function's value is read, and copied by
// INSERT ... SELECT (both ended with the internal -19215, "QBE: qbeexp").
TEST_F(FunctionCallTest, ProbeAViewOfAStoredFunctionIsRead) {
  Ok("CREATE TABLE PV_T (N INTEGER)");
  Ok("INSERT INTO PV_T VALUES (1)");
  Ok("CREATE TABLE PV_LOG (N INTEGER)");
  Define("CREATE FUNCTION PV_F (x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  Ok("CREATE VIEW PV_V (M) AS SELECT SYSADM.PV_F(N) FROM SYSADM.PV_T WHERE N = 1");
  EXPECT_EQ(Query("SELECT M FROM PV_V"), (Rows{{"2"}}));
  Ok("INSERT INTO PV_LOG SELECT M FROM PV_V");
  EXPECT_EQ(Query("SELECT N FROM PV_LOG"), (Rows{{"2"}}));
}

// Views whose select lists, WHERE, grouping, set operations, subqueries
// and joins call stored functions (one computed in its RETURN, one through
// a variable, one of two arguments, one reading a table) are read as
// their queries are: each view's rows are its own query's, and SQLite's
// with the functions' bodies written in their place; a column of a
// function's value read twice in one statement, in the select list and in
// WHERE; the rows copied by INSERT ... SELECT; rows a second session adds
// read through the views by the first, and a user granted SELECT on a
// view alone reading it.
TEST_F(FunctionCallTest, ViewsOfStoredFunctionsGiveTheirQueriesRows) {
  client_test::SqliteModel sqlite;
  auto both = [&](const std::string& sql) {
    Ok(sql);
    sqlite.Exec(client_test::WithoutSchema(sql));
  };
  both("CREATE TABLE SYSADM.PW_T (N INTEGER, G INTEGER)");
  both("CREATE TABLE SYSADM.PW_LOG (N INTEGER)");
  auto insert = [&](client::Session* s, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
      const std::string g = n % 4 == 3 ? "NULL" : std::to_string(n % 3);
      const std::string sql = "INSERT INTO PW_T VALUES (" + std::to_string(n) + ", " + g + ")";
      const client::SqlOutcome o = client::RunSql(s, sql);
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      sqlite.Exec(sql);
    }
    EXPECT_EQ(s->Commit(), 0);
  };
  insert(&session(), 1, 8);
  Define("CREATE FUNCTION PW_F (x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  Define(
      "CREATE FUNCTION PW_H (x INT) RETURNS INT BEGIN DECLARE y INT; SET y = x + 100; RETURN y; "
      "END");
  Define("CREATE FUNCTION PW_K (x INT, y INT) RETURNS INT RETURN x * 10 + y");
  Define(
      "CREATE FUNCTION PW_R () RETURNS INT READS SQL DATA BEGIN DECLARE y INT; SELECT MAX(N) "
      "INTO y FROM SYSADM.PW_T; RETURN y; END");
  // Each view's query, ours and SQLite's (the functions' bodies in their
  // place).
  struct View {
    const char* name;
    const char* ours;
    const char* theirs;
  };
  const View views[] = {
      {"PW_V1", "SELECT SYSADM.PW_F(N) AS M FROM SYSADM.PW_T", "SELECT N * 2 AS M FROM PW_T"},
      {"PW_V2", "SELECT N, G FROM SYSADM.PW_T WHERE SYSADM.PW_F(N) > 9",
       "SELECT N, G FROM PW_T WHERE N * 2 > 9"},
      {"PW_V3", "SELECT N, G, SYSADM.PW_F(N) AS M, SYSADM.PW_H(G) AS H FROM SYSADM.PW_T",
       "SELECT N, G, N * 2 AS M, G + 100 AS H FROM PW_T"},
      {"PW_V4", "SELECT G, SUM(SYSADM.PW_F(N)) AS S FROM SYSADM.PW_T GROUP BY G",
       "SELECT G, SUM(N * 2) AS S FROM PW_T GROUP BY G"},
      {"PW_V5",
       "SELECT SYSADM.PW_K(N, G) AS K FROM SYSADM.PW_T UNION SELECT SYSADM.PW_F(G) FROM "
       "SYSADM.PW_T",
       "SELECT N * 10 + G AS K FROM PW_T UNION SELECT G * 2 FROM PW_T"},
      {"PW_V6",
       "SELECT N FROM SYSADM.PW_T WHERE N IN (SELECT SYSADM.PW_H(G) - 99 FROM SYSADM.PW_T WHERE "
       "SYSADM.PW_F(G) > 1)",
       "SELECT N FROM PW_T WHERE N IN (SELECT G + 100 - 99 FROM PW_T WHERE G * 2 > 1)"},
      {"PW_V7", "SELECT A.N, A.M, W.S FROM SYSADM.PW_V3 A, SYSADM.PW_V4 W WHERE A.G = W.G",
       "SELECT A.N, A.M, W.S FROM PW_V3 A, PW_V4 W WHERE A.G = W.G"},
      {"PW_V8", "SELECT SYSADM.PW_R() AS R, N FROM SYSADM.PW_T WHERE N < 4",
       "SELECT (SELECT MAX(N) FROM PW_T) AS R, N FROM PW_T WHERE N < 4"},
      {"PW_V9",
       "SELECT N, SYSADM.PW_F(N) + 1 AS P, SYSADM.PW_K(SYSADM.PW_F(N), G) AS Q FROM "
       "SYSADM.PW_T",
       "SELECT N, N * 2 + 1 AS P, N * 2 * 10 + G AS Q FROM PW_T"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Ok(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.ours);
    sqlite.Exec(std::string("CREATE VIEW ") + v.name + " AS " + v.theirs);
  }
  auto sorted = [](Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Every view read whole and by queries over it, on `s`: SQLite's rows,
  // and a view's rows its own query's.
  auto expect_views = [&](client::Session* s) {
    auto read = [&](const std::string& sql) {
      const client::SqlOutcome o = client::RunSql(s, sql);
      EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
      EXPECT_EQ(s->Commit(), 0);
      return sorted(AsText(o.rows));
    };
    for (const View& v : views) {
      SCOPED_TRACE(v.name);
      const Rows got = read(std::string("SELECT * FROM SYSADM.") + v.name);
      EXPECT_FALSE(got.empty());
      EXPECT_EQ(got, sorted(sqlite.Query(std::string("SELECT * FROM ") + v.name)));
      EXPECT_EQ(got, read(v.ours));
    }
    for (const char* q : {"SELECT M, M + 1 FROM PW_V3 WHERE M > 6 AND H > 100",
                          "SELECT N, M FROM PW_V3 WHERE M = N * 2 AND N IN (SELECT N FROM PW_V2)",
                          "SELECT K FROM PW_V5 WHERE K > 20",
                          "SELECT V.M, W.S FROM PW_V1 V, PW_V4 W WHERE V.M = W.G * 2",
                          "SELECT N, M, S FROM PW_V7 WHERE S > M",
                          "SELECT P, Q, P + Q FROM PW_V9 WHERE P > 9 AND Q < 250 AND N <> P",
                          "SELECT A.M, B.P FROM PW_V3 A, PW_V9 B WHERE A.M + 1 = B.P AND A.M > 4",
                          "SELECT N FROM PW_V2 WHERE N IN (SELECT M FROM PW_V3 WHERE M < N * 3)"}) {
      SCOPED_TRACE(q);
      std::string ours = q;
      for (size_t p = 0; (p = ours.find("PW_", p)) != std::string::npos; p += 10)
        ours.insert(p, "SYSADM.");
      const Rows want = sorted(sqlite.Query(q));
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(read(ours), want);
    }
  };
  expect_views(&session());
  both("INSERT INTO SYSADM.PW_LOG SELECT M FROM SYSADM.PW_V1 WHERE M > 10");
  both("INSERT INTO SYSADM.PW_LOG SELECT S FROM SYSADM.PW_V7 WHERE N < 3");
  EXPECT_EQ(sorted(Query("SELECT N FROM SYSADM.PW_LOG")),
            sorted(sqlite.Query("SELECT N FROM PW_LOG")));
  // A second session adds rows; the first reads them through the views.
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_TRUE(other.session->connected());
  insert(other.session.get(), 9, 14);
  expect_views(&session());
  expect_views(other.session.get());
  Ok("GRANT SELECT ON SYSADM.PW_V3 TO PLAIN_USER");
  ClientConnection user = LoggedIn(kStartedUser, kStartedUserPassword);
  ASSERT_TRUE(user.session->connected());
  const client::SqlOutcome o = client::RunSql(user.session.get(), "SELECT * FROM SYSADM.PW_V3");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(sorted(AsText(o.rows)), sorted(sqlite.Query("SELECT * FROM PW_V3")));
  EXPECT_EQ(user.session->Commit(), 0);
}

// Changes through views whose WHERE calls a stored function: UPDATE and
// DELETE change the rows the view shows (their own WHERE calling the
// function too); through one WITH CHECK OPTION an INSERT of a row the
// view would not show is refused (-10104) and left out. The table's rows
// are SQLite's after the same changes written on the table.
TEST_F(FunctionCallTest, ChangesThroughAViewOfAStoredFunction) {
  client_test::SqliteModel sqlite;
  Ok("CREATE TABLE PX_T (N INTEGER, G INTEGER)");
  sqlite.Exec("CREATE TABLE PX_T (N INTEGER, G INTEGER)");
  for (int32_t n = 1; n <= 12; ++n) {
    const std::string sql = "INSERT INTO PX_T VALUES (" + std::to_string(n) + ", " +
                            (n % 4 == 3 ? "NULL" : std::to_string(n % 3)) + ")";
    Ok(sql);
    sqlite.Exec(sql);
  }
  Define("CREATE FUNCTION PX_F (x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  Ok("CREATE VIEW PX_U AS SELECT N, G FROM SYSADM.PX_T WHERE SYSADM.PX_F(N) > 9");
  Ok("CREATE VIEW PX_V AS SELECT N, G FROM SYSADM.PX_T WHERE SYSADM.PX_F(N) > 9 WITH CHECK "
     "OPTION");
  Ok("CREATE VIEW PX_W AS SELECT N, G FROM SYSADM.PX_T WHERE N > SYSADM.PX_F(3) WITH CHECK "
     "OPTION");
  struct Change {
    const char* ours;
    const char* theirs;  // null: refused, nothing changed
  };
  const Change changes[] = {
      {"UPDATE SYSADM.PX_U SET G = 7 WHERE G IS NULL",
       "UPDATE PX_T SET G = 7 WHERE G IS NULL AND N * 2 > 9"},
      {"DELETE FROM SYSADM.PX_U WHERE SYSADM.PX_F(G) = 2",
       "DELETE FROM PX_T WHERE G * 2 = 2 AND N * 2 > 9"},
      {"UPDATE SYSADM.PX_U SET N = SYSADM.PX_F(N) WHERE G = 0",
       "UPDATE PX_T SET N = N * 2 WHERE G = 0 AND N * 2 > 9"},
      {"INSERT INTO SYSADM.PX_V VALUES (30, 1)", "INSERT INTO PX_T VALUES (30, 1)"},
      {"INSERT INTO SYSADM.PX_V VALUES (2, 1)", nullptr},
      {"DELETE FROM SYSADM.PX_V WHERE SYSADM.PX_F(N) > 40", "DELETE FROM PX_T WHERE N * 2 > 40"},
      {"UPDATE SYSADM.PX_V SET G = 5 WHERE N = 5", "UPDATE PX_T SET G = 5 WHERE N = 5"},
      {"UPDATE SYSADM.PX_V SET N = 11 WHERE N = 8", "UPDATE PX_T SET N = 11 WHERE N = 8"},
      {"UPDATE SYSADM.PX_V SET N = 4 WHERE N = 12", nullptr},
      {"UPDATE SYSADM.PX_V SET N = N - 3 WHERE G = 7", nullptr},
      {"UPDATE SYSADM.PX_V SET N = SYSADM.PX_F(N) WHERE G = 2",
       "UPDATE PX_T SET N = N * 2 WHERE G = 2 AND N * 2 > 9"},
      {"UPDATE SYSADM.PX_W SET G = 9 WHERE N = 7", "UPDATE PX_T SET G = 9 WHERE N = 7"},
      {"UPDATE SYSADM.PX_W SET N = 6 WHERE N = 7", nullptr},
      {"UPDATE SYSADM.PX_W SET N = N + 1 WHERE G = 9", "UPDATE PX_T SET N = N + 1 WHERE G = 9"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.ours);
    if (c.theirs == nullptr) {
      EXPECT_EQ(Refused(c.ours), -10104);
    } else {
      Ok(c.ours);
      sqlite.Exec(c.theirs);
    }
    Rows got = Query("SELECT N, G FROM SYSADM.PX_T");
    std::sort(got.begin(), got.end());
    Rows want = sqlite.Query("SELECT N, G FROM PX_T");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// Stored functions in the places of a view a reading statement meets
// them: over an aggregate and in HAVING of a grouped view, in a DISTINCT
// view, in an ON condition and a CASE, in a correlated subquery, nested in
// another call, a view of such a view reading its column again, a grouped
// one beside a table, and a view whose HAVING subquery reads one; the view
// column read in the select list, WHERE, GROUP BY and ORDER BY of one
// statement; each against SQLite with the bodies written in place; read by
// UPDATE's and DELETE's subqueries and SET values, and by two sessions at
// once.
TEST_F(FunctionCallTest, ViewsOfStoredFunctionsInEveryPlaceOfTheirQueries) {
  client_test::SqliteModel sqlite;
  auto both = [&](const std::string& sql) {
    Ok(sql);
    sqlite.Exec(client_test::WithoutSchema(sql));
  };
  both("CREATE TABLE SYSADM.PXA_T (N INTEGER, G INTEGER)");
  both("CREATE TABLE SYSADM.PXA_U (G INTEGER, NM VARCHAR(8))");
  for (int32_t n = 1; n <= 12; ++n) {
    const std::string g = n % 5 == 4 ? "NULL" : std::to_string(n % 3);
    both("INSERT INTO SYSADM.PXA_T VALUES (" + std::to_string(n) + ", " + g + ")");
  }
  for (int32_t g = 0; g <= 3; ++g)
    both("INSERT INTO SYSADM.PXA_U VALUES (" + std::to_string(g) + ", 'g" + std::to_string(g) +
         "')");
  Define("CREATE FUNCTION PXA_F (x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  Define("CREATE FUNCTION PXA_K (x INT, y INT) RETURNS INT RETURN x * 10 + y");
  struct View {
    const char* name;
    const char* ours;
    const char* theirs;
  };
  const View views[] = {
      {"PXA_V1",
       "SELECT G, SYSADM.PXA_F(SUM(N)) AS S FROM SYSADM.PXA_T GROUP BY G HAVING "
       "SYSADM.PXA_F(COUNT(*)) "
       "> 6",
       "SELECT G, SUM(N) * 2 AS S FROM PXA_T GROUP BY G HAVING COUNT(*) * 2 > 6"},
      {"PXA_V2", "SELECT DISTINCT SYSADM.PXA_F(G) AS M FROM SYSADM.PXA_T",
       "SELECT DISTINCT G * 2 AS M FROM PXA_T"},
      {"PXA_V3",
       "SELECT T.N, U.NM FROM SYSADM.PXA_T T LEFT JOIN SYSADM.PXA_U U ON SYSADM.PXA_F(U.G) = T.G * "
       "2 "
       "AND SYSADM.PXA_F(T.N) > 8",
       "SELECT T.N, U.NM FROM PXA_T T LEFT JOIN PXA_U U ON U.G * 2 = T.G * 2 AND T.N * 2 > 8"},
      {"PXA_V4",
       "SELECT N, CASE WHEN SYSADM.PXA_F(N) > 12 THEN SYSADM.PXA_K(N, 1) ELSE SYSADM.PXA_F(N) END "
       "AS "
       "C FROM SYSADM.PXA_T",
       "SELECT N, CASE WHEN N * 2 > 12 THEN N * 10 + 1 ELSE N * 2 END AS C FROM PXA_T"},
      {"PXA_V5",
       "SELECT U.NM FROM SYSADM.PXA_U U WHERE EXISTS (SELECT * FROM SYSADM.PXA_T T WHERE "
       "SYSADM.PXA_F(T.G) = SYSADM.PXA_F(U.G) AND T.N > 9)",
       "SELECT U.NM FROM PXA_U U WHERE EXISTS (SELECT * FROM PXA_T T WHERE T.G * 2 = U.G * 2 AND "
       "T.N > 9)"},
      {"PXA_V6", "SELECT N, SYSADM.PXA_F(SYSADM.PXA_K(N, SYSADM.PXA_F(N))) AS M FROM SYSADM.PXA_T",
       "SELECT N, (N * 10 + N * 2) * 2 AS M FROM PXA_T"},
      {"PXA_V7", "SELECT N, M, M + 1 AS M1 FROM SYSADM.PXA_V6 WHERE M > 40",
       "SELECT N, M, M + 1 AS M1 FROM PXA_V6 WHERE M > 40"},
      {"PXA_V8", "SELECT U.NM, V.S FROM SYSADM.PXA_V1 V, SYSADM.PXA_U U WHERE U.G = V.G",
       "SELECT U.NM, V.S FROM PXA_V1 V, PXA_U U WHERE U.G = V.G"},
      {"PXA_V9",
       "SELECT G, COUNT(*) AS C FROM SYSADM.PXA_T GROUP BY G HAVING COUNT(*) >= (SELECT MIN(M) / 2 "
       "FROM SYSADM.PXA_V2 WHERE M > 0)",
       "SELECT G, COUNT(*) AS C FROM PXA_T GROUP BY G HAVING COUNT(*) >= (SELECT MIN(M) / 2 FROM "
       "PXA_V2 WHERE M > 0)"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Ok(std::string("CREATE VIEW SYSADM.") + v.name + " AS " + v.ours);
    sqlite.Exec(std::string("CREATE VIEW ") + v.name + " AS " + v.theirs);
  }
  auto sorted = [](Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto ours = [](std::string q) {
    for (size_t p = 0; (p = q.find("PXA_", p)) != std::string::npos; p += 10)
      q.insert(p, "SYSADM.");
    return q;
  };
  std::vector<std::string> texts;
  for (const View& v : views) texts.push_back(std::string("SELECT * FROM ") + v.name);
  for (const char* q :
       {"SELECT M, M1, COUNT(*) FROM PXA_V7 WHERE M1 > 50 GROUP BY M, M1 ORDER BY M1",
        "SELECT N, C FROM PXA_V4 WHERE C > 10 AND C < 100 ORDER BY C DESC",
        "SELECT M, M * 2 FROM PXA_V2 WHERE M IS NOT NULL ORDER BY M",
        "SELECT NM, S FROM PXA_V8 WHERE S > 20 ORDER BY S"}) {
    texts.push_back(q);
  }
  std::vector<Rows> want;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    want.push_back(t.find("ORDER BY") == std::string::npos ? sorted(sqlite.Query(t))
                                                           : sqlite.Query(t));
    EXPECT_FALSE(want.back().empty());
    const client::SqlOutcome o = client::RunSql(&session(), ours(t));
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(t.find("ORDER BY") == std::string::npos ? sorted(AsText(o.rows)) : AsText(o.rows),
              want.back());
  }
  // Two sessions over real sockets read them at once, statement after
  // statement.
  LoopbackServer server(4);
  ASSERT_NE(server.port(), 0);
  TcpConnection a = ConnectTcp(server.port());
  TcpConnection b = ConnectTcp(server.port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  auto reader = [&](client::Session* s, std::vector<std::string>* faults) {
    for (int32_t round = 0; round < 8; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        const client::SqlOutcome o = client::RunSql(s, ours(texts[i]));
        if (o.status != 0) {
          faults->push_back(texts[i] + ": " + client::FormatError(o));
        } else {
          const Rows got = texts[i].find("ORDER BY") == std::string::npos ? sorted(AsText(o.rows))
                                                                          : AsText(o.rows);
          if (got != want[i]) faults->push_back(texts[i] + ": other rows");
        }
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
  a = TcpConnection{};
  b = TcpConnection{};
  // Changes whose subqueries and SET values read them.
  both("UPDATE SYSADM.PXA_U SET NM = 'x' WHERE G IN (SELECT G FROM SYSADM.PXA_V1)");
  both("UPDATE SYSADM.PXA_U SET G = (SELECT MAX(M) FROM SYSADM.PXA_V2) WHERE NM = 'g3'");
  both("DELETE FROM SYSADM.PXA_T WHERE N IN (SELECT N FROM SYSADM.PXA_V7 WHERE M1 > 200)");
  for (const char* q : {"SELECT G, NM FROM PXA_U", "SELECT N, G FROM PXA_T"}) {
    SCOPED_TRACE(q);
    const client::SqlOutcome o = client::RunSql(&session(), ours(q));
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(sorted(AsText(o.rows)), sorted(sqlite.Query(q)));
  }
}

// A function calling itself inside its own SQL statement (its SELECT INTO
// a call of it) runs a copy a level down to the interpreter's bound: the
// deepest passing call gives the model's sum, one level deeper is the
// depth error (-11047), and a failure met deep in the tree (a condition
// signalled at the deepest level) is the client's. After each failure the
// session runs the function again, the server holds no more statements
// round after round (a session of its own, logged out, leaves none), and
// nothing is logged (a call read as owning a statement it did not, or the
// reverse, left statements behind or logged "Inconsistent internal areas"
// at the logout).
TEST_F(FunctionCallTest, ProbeASelfCallingFunctionToItsBoundAndAFailureDeepInIt) {
  Define(
      "CREATE FUNCTION SYSADM.AU_RF (n INT, z INT) RETURNS INT READS SQL DATA BEGIN "
      "DECLARE y INT; IF n <= 0 THEN IF z = 0 THEN SIGNAL SQLSTATE '75001'; END IF; RETURN 10; "
      "END IF; "
      "SELECT au_rf(n - 1, z) + n INTO y FROM information_schema.ext_onerow; RETURN y; END");
  auto call = [&](int n, int z) {
    return Run("SELECT SYSADM.AU_RF(" + std::to_string(n) + ", " + std::to_string(z) +
               ") FROM information_schema.ext_onerow");
  };
  LogWatch watch;
  int deepest = -1;
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    EXPECT_EQ(Query("SELECT SYSADM.AU_RF(3, 5) FROM information_schema.ext_onerow"),
              (Rows{{"16"}}));
    const int32_t held = KernelStatements();
    for (int n = 0; n <= 200; ++n) {
      const client::SqlOutcome o = call(n, 1);
      EXPECT_EQ(session().Rollback(), 0);
      if (o.status != 0) {
        EXPECT_EQ(Refused(o), -11047) << n << ": " << client::FormatError(o);
        break;
      }
      EXPECT_EQ(AsText(o.rows), (Rows{{std::to_string(10 + n * (n + 1) / 2)}})) << n;
      deepest = n;
    }
    EXPECT_GT(deepest, 10);
    EXPECT_LT(deepest, 200);
    // The session may keep one statement of the refused tree for its next
    // run (a session of its own gives it back at its logout, below); no
    // more round after round.
    EXPECT_LE(KernelStatements(), held + 1);
    const int32_t kept = KernelStatements();
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      // Past the bound, and a condition signalled at the deepest level.
      const client::SqlOutcome deep = call(deepest + 1, 1);
      EXPECT_EQ(session().Rollback(), 0);
      EXPECT_EQ(Refused(deep), -11047) << client::FormatError(deep);
      const client::SqlOutcome zero = call(std::min(deepest, 12), 0);
      EXPECT_EQ(session().Rollback(), 0);
      const client::SqlOutcome top = call(0, 0);
      EXPECT_EQ(session().Rollback(), 0);
      EXPECT_LT(top.status, 0);
      EXPECT_EQ(zero.status, top.status) << client::FormatError(zero);
      EXPECT_EQ(Refused(zero), Refused(top));
      ASSERT_FALSE(zero.conditions.empty());
      EXPECT_EQ(zero.conditions[0].sqlstate, "75001");
      // The other session's call meanwhile, and this one's again.
      const client::SqlOutcome o = client::RunSql(
          other.session.get(), "SELECT SYSADM.AU_RF(4, 2) FROM information_schema.ext_onerow");
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      EXPECT_EQ(AsText(o.rows), (Rows{{"20"}}));
      EXPECT_EQ(other.session->Commit(), 0);
      EXPECT_EQ(Query("SELECT SYSADM.AU_RF(5, 1) FROM information_schema.ext_onerow"),
                (Rows{{"25"}}));
      EXPECT_EQ(KernelStatements(), kept);
    }
  }
  // A session of its own past the bound, then logged out.
  const int32_t before = KernelStatements();
  {
    ClientConnection third = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    const client::SqlOutcome o =
        client::RunSql(third.session.get(), "SELECT SYSADM.AU_RF(" + std::to_string(deepest + 1) +
                                                ", 1) FROM information_schema.ext_onerow");
    EXPECT_EQ(o.status, -11047) << client::FormatError(o);
    EXPECT_EQ(third.session->Rollback(), 0);
  }
  EXPECT_EQ(KernelStatements(), before);
  EXPECT_EQ(watch.Lines(), "");
}

// Two sessions over real sockets run the same self-calling function at
// once, statement after statement: one past its bound and into a
// condition signalled deep in the tree by turns, the other within it. The
// failing session's trees never disturb the other's values, every failure
// is its own code, and the server holds the statements it held before.
TEST_F(FunctionCallTest, ProbeTwoSessionsRunOneSelfCallingFunctionOneFailing) {
  Define(
      "CREATE FUNCTION SYSADM.AU_RG (n INT, z INT) RETURNS INT READS SQL DATA BEGIN "
      "DECLARE y INT; IF n <= 0 THEN IF z = 0 THEN SIGNAL SQLSTATE '75001'; END IF; RETURN 10; "
      "END IF; "
      "SELECT au_rg(n - 1, z) + n INTO y FROM information_schema.ext_onerow; RETURN y; END");
  Ok("CREATE TABLE AU_RN (N INTEGER)");
  for (int n : {0, 1, 4, 9}) Ok("INSERT INTO AU_RN VALUES (" + std::to_string(n) + ")");
  const Rows want = {{"0", "10"}, {"1", "11"}, {"4", "20"}, {"9", "55"}};
  EXPECT_EQ(Query("SELECT N, SYSADM.AU_RG(N, 1) FROM AU_RN ORDER BY N"), want);
  const int32_t held = KernelStatements();
  LogWatch watch;
  {
    LoopbackServer server(4);
    ASSERT_NE(server.port(), 0);
    TcpConnection a = ConnectTcp(server.port());
    TcpConnection b = ConnectTcp(server.port());
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    std::vector<std::string> faults_a, faults_b;
    std::thread good([&] {
      for (int round = 0; round < 20; ++round) {
        const client::SqlOutcome o = client::RunSql(
            a.session.get(), "SELECT N, SYSADM.AU_RG(N, 1) FROM SYSADM.AU_RN ORDER BY N");
        if (o.status != 0 || AsText(o.rows) != want)
          faults_a.push_back(std::to_string(round) + ": " + client::FormatError(o));
        if (a.session->Commit() != 0) faults_a.push_back("commit");
      }
    });
    std::thread failing([&] {
      for (int round = 0; round < 20; ++round) {
        const bool deep = round % 2 == 0;
        const client::SqlOutcome o = client::RunSql(
            b.session.get(), deep ? "SELECT SYSADM.AU_RG(400, 1) FROM information_schema.ext_onerow"
                                  : "SELECT SYSADM.AU_RG(9, 0) FROM information_schema.ext_onerow");
        const int32_t code = o.conditions.empty() ? 0 : o.conditions[0].native_error;
        const std::string state = o.conditions.empty() ? "" : o.conditions[0].sqlstate;
        if (o.status >= 0 || (deep ? o.status != -11047 || code != -11047 : state != "75001"))
          faults_b.push_back(std::to_string(round) + ": " + std::to_string(o.status) + " " +
                             client::FormatError(o));
        if (b.session->Rollback() != 0) faults_b.push_back("rollback");
      }
    });
    good.join();
    failing.join();
    EXPECT_EQ(faults_a, std::vector<std::string>{});
    EXPECT_EQ(faults_b, std::vector<std::string>{});
    a = TcpConnection{};
    b = TcpConnection{};
  }
  EXPECT_EQ(KernelStatements(), held);
  EXPECT_EQ(watch.Lines().find("Inconsistent"), std::string::npos) << watch.Lines();
}

// Calls of one name resolved by their own argument counts where more than
// one call takes the stored function's resolution: a stored MOD of three
// arguments called twice after the built-in's own call, or around a
// nested built-in, or between two built-in calls in one expression. Each
// routine is stored, and each holds the stored function against its
// DROP (-12592) until the routine goes. (Only their CREATE is probed: a
// built-in function in a routine's own expression is not generated yet,
// and such a routine's call fails -19301 naming itself in the log.)
TEST_F(FunctionCallTest, ProbeStoredCallsOfABuiltinsNameBesideTheBuiltinsOwn) {
  Ok("CREATE SCHEMA AU_S");
  Define("CREATE FUNCTION AU_S.MOD (a INT, b INT, c INT) RETURNS INT RETURN a * 100 + b * 10 + c");
  Ok("SET PATH AU_S, SYSADM");
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"AU_MA", "SET y = mod(7, 3); SET y = y + mod(1, 2, 3) + mod(4, 5, 6);"},
      {"AU_MB", "SET y = mod(1, 2, 3); SET y = y + mod(4, 5, 6) + mod(mod(9, 4), 0, 0);"},
      {"AU_MC", "SET y = mod(9, 5) + mod(2, 3, 4) + mod(1, 1, 1) + mod(8, 3);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Define(std::string("CREATE PROCEDURE SYSADM.") + c.name +
           " () MODIFIES SQL DATA BEGIN DECLARE y INT; " + c.body + " END");
    EXPECT_EQ(Objects(c.name), (Rows{{"SYSADM", "PROCEDURE"}}));
  }
  Ok("SET PATH SYSADM");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const client::SqlOutcome o = Run("DROP FUNCTION AU_S.MOD RESTRICT");
    EXPECT_EQ(Refused(o), -12592) << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
    Ok(std::string("DROP PROCEDURE SYSADM.") + c.name);
  }
  Ok("DROP FUNCTION AU_S.MOD RESTRICT");
}

// A statement trigger whose INSERT into its own table fires it again (it
// fires for a change of no rows too): each firing runs a copy of the
// trigger's program, down to the interpreter's bound, where the first
// INSERT is refused with the depth error (-11047) and leaves no row in
// either table; the trigger dropped, the INSERT runs. A refused session
// leaves no statement after its logout, and nothing is logged.
TEST_F(FunctionCallTest, ProbeATriggerFiringItselfEndsWithTheDepthError) {
  Ok("CREATE TABLE AU_TT (N INTEGER)");
  Ok("CREATE TABLE AU_TU (N INTEGER)");
  Define(
      "CREATE TRIGGER AU_TTR AFTER INSERT ON AU_TT REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC INSERT INTO AU_TT SELECT N + 1 FROM nt WHERE N < 5; "
      "INSERT INTO AU_TU SELECT N FROM nt; END");
  LogWatch watch;
  // Sessions of their own, each giving back at its logout what it keeps
  // of the refused trees; the first readies what the server caches.
  int32_t held = 0;
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    {
      ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
      for (int round = 0; round < 2; ++round) {
        const client::SqlOutcome o =
            client::RunSql(other.session.get(), "INSERT INTO AU_TT VALUES (1)");
        EXPECT_EQ(other.session->Rollback(), 0);
        EXPECT_EQ(Refused(o), -11047) << client::FormatError(o);
      }
    }
    if (turn == 0) held = KernelStatements();
    EXPECT_EQ(KernelStatements(), held);
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AU_TT"), (Rows{{"0"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AU_TU"), (Rows{{"0"}}));
  Ok("DROP TRIGGER SYSADM.AU_TTR");
  Ok("INSERT INTO AU_TT VALUES (1)");
  EXPECT_EQ(Query("SELECT N FROM AU_TT"), (Rows{{"1"}}));
  EXPECT_EQ(watch.Lines(), "");
}

// A function the text declares with a built-in's name and another count,
// beside the built-in's own call: a function MOD of three arguments whose
// body calls the built-in MOD of two; a module declaring such a MOD whose
// procedure calls the built-in beside it. Each call in the routine's own
// expressions is resolved by its own count, as beside a stored function
// of the name, and each routine runs: the built-in computed in the
// routine, the text's function called.
TEST_F(FunctionCallTest, ADeclaredFunctionOfABuiltinsNameBesideTheBuiltin) {
  for (const char* schema : {"RW_S2", "RW_S3"}) Ok(std::string("CREATE SCHEMA ") + schema);
  Ok("CREATE TABLE RW_MODLOG (N INTEGER)");
  const struct {
    const char* text;
    const char* name;
    Rows objects;
  } cases[] = {
      {"CREATE FUNCTION RW_S2.MOD (a INT, b INT, c INT) RETURNS INT "
       "RETURN MOD(a, b) * 100 + c",
       "MOD",
       {{"RW_S2", "FUNCTION"}}},
      {"CREATE MODULE RW_S3.RW_MM "
       "DECLARE FUNCTION MOD (a INT, b INT, c INT) RETURNS INT RETURN a + b + c; "
       "DECLARE PROCEDURE RW_MQ () MODIFIES SQL DATA BEGIN DECLARE y INT; "
       "SET y = mod(7, 3) + mod(1, 2, 3); INSERT INTO SYSADM.RW_MODLOG VALUES (y); END; "
       "END MODULE",
       "RW_MQ",
       {{"RW_S3", "PROCEDURE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Define(c.text);
    EXPECT_EQ(Objects(c.name), c.objects);
  }
  // MOD(17, 5) * 100 + 3; the module's 7 MOD 3 + (1 + 2 + 3).
  EXPECT_EQ(Query("SELECT RW_S2.MOD(17, 5, 3), MOD(17, 5) FROM information_schema.ext_onerow"),
            (Rows{{"203", "2"}}));
  Ok("CALL RW_S3.RW_MQ()");
  EXPECT_EQ(Query("SELECT N FROM RW_MODLOG"), (Rows{{"7"}}));
  // A count neither the built-in nor the text's function takes is
  // refused with the text's function's count.
  const client::SqlOutcome o = client_test::DefiningRoutines(session())(
      "CREATE FUNCTION RW_S2.RW_MOD1 (a INT) RETURNS INT RETURN RW_S2.MOD(a) + MOD(a, a)");
  std::string message;
  EXPECT_EQ(Refused(o, &message), -12735) << client::FormatError(o);
  EXPECT_EQ(message, "003");
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Objects("RW_MOD1"), Rows{});
}

}  // namespace
