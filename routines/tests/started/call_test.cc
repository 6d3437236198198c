// CALL through a login: a client's CALL, and a routine's, runs the called
// procedure's program, compiled from its stored source when the calling
// statement is prepared. IN arguments go in, OUT and INOUT arguments come
// back (through a work area of the parameter's type when the argument's
// type differs), a procedure calls another, and one that calls itself runs
// a copy of itself per level, down to the interpreter's bound. Faults are
// the system's own codes: at the prepare for an unknown procedure, a wrong
// argument count or type and a procedure the caller may not execute, at
// the run for a value out of a parameter's range and a recursion too deep.
// A client's CALL with markers; warnings and conditions a call leaves.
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

// IN, INOUT and OUT arguments of the parameters' own types and of others
// (a SMALLINT into an INT, a CHAR into a VARCHAR, an INT back into a
// DECIMAL), literals and NULL: the procedure sees what was given and its
// OUT values reach the caller's variables.
TEST_F(CallTest, ArgumentsGoInAndComeBack) {
  Ok("CREATE TABLE CA_T (N INTEGER, A INTEGER, B INTEGER, C VARCHAR(20))");
  Define(
      "CREATE PROCEDURE CA_P (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN "
      "IF a IS NULL THEN SET c = 'no a'; ELSE SET b = b + a; SET c = 'sum'; END IF; END");
  struct Case {
    const char* block;
    Rows rows;
  } const cases[] = {
      {"BEGIN DECLARE x INT DEFAULT 5; DECLARE y INT DEFAULT 10; DECLARE z VARCHAR(20); "
       "CALL ca_p(x, y, z); INSERT INTO CA_T VALUES (1, x, y, z); END",
       {{"1", "5", "15", "sum"}}},
      {"BEGIN DECLARE x SMALLINT DEFAULT 7; DECLARE y DECIMAL(9, 0) DEFAULT 100; "
       "DECLARE z CHAR(5); CALL ca_p(x, y, z); INSERT INTO CA_T VALUES (2, x, y, z); END",
       {{"2", "7", "107", "sum  "}}},
      {"BEGIN DECLARE y INT DEFAULT 1; DECLARE z VARCHAR(20); "
       "CALL ca_p(40, y, z); INSERT INTO CA_T VALUES (3, NULL, y, z); END",
       {{"3", "NULL", "41", "sum"}}},
      {"BEGIN DECLARE y INT DEFAULT 3; DECLARE z VARCHAR(20) DEFAULT 'old'; "
       "CALL ca_p(NULL, y, z); INSERT INTO CA_T VALUES (4, NULL, y, z); END",
       {{"4", "NULL", "3", "no a"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    Ok(c.block);
    EXPECT_EQ(Query("SELECT * FROM CA_T WHERE N = " + std::to_string(n)), c.rows) << c.block;
  }
}

// A client's own CALL with literal arguments runs the procedure, whose
// data changes stand; an argument out of its parameter's range is refused
// by the range check (-10312) and changes nothing.
TEST_F(CallTest, AClientCallsAProcedure) {
  Ok("CREATE TABLE CB_T (A SMALLINT, B VARCHAR(10))");
  Define(
      "CREATE PROCEDURE CB_P (IN x SMALLINT, IN y VARCHAR(10)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO CB_T VALUES (x, y); END");
  Ok("CALL cb_p(12, 'twelve')");
  Ok("CALL CB_P(-3, 'minus')");
  EXPECT_EQ(All("CB_T"), (Rows{{"-3", "minus"}, {"12", "twelve"}}));
  EXPECT_EQ(Refused("CALL cb_p(40000, 'big')"), -10312);
  EXPECT_EQ(All("CB_T"), (Rows{{"-3", "minus"}, {"12", "twelve"}}));
}

// Procedures calling procedures three deep: each level's OUT value is the
// next one's input, and the innermost one's data change stands.
TEST_F(CallTest, AProcedureCallsAProcedure) {
  Ok("CREATE TABLE CC_T (A INTEGER)");
  Define(
      "CREATE PROCEDURE CC_3 (IN x INT, OUT r INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO CC_T VALUES (x); SET r = x * 2; END");
  Define(
      "CREATE PROCEDURE CC_2 (IN a INT, OUT r INT) MODIFIES SQL DATA BEGIN "
      "DECLARE m INT; SET m = a + 1; CALL cc_3(m, r); SET r = r + 1; END");
  Define(
      "CREATE PROCEDURE CC_1 (IN a INT, OUT r INT) MODIFIES SQL DATA BEGIN "
      "DECLARE s INT; CALL cc_2(a, s); CALL cc_2(s, r); END");
  Ok("BEGIN DECLARE r INT; CALL cc_1(1, r); INSERT INTO CC_T VALUES (r * 1000); END");
  // cc_2(1): cc_3(2) inserts 2, gives 5; cc_2(5): cc_3(6) inserts 6, gives 13.
  EXPECT_EQ(All("CC_T"), (Rows{{"2"}, {"6"}, {"13000"}}));
}

// A procedure calling itself: each level runs a copy of its own (its own
// variables), down to a bound it sets; without one, the 48th level is
// refused (-11047) and the whole call changes nothing.
TEST_F(CallTest, ARecursiveProcedure) {
  Ok("CREATE TABLE CD_T (A INTEGER, B BIGINT)");
  Define(
      "CREATE PROCEDURE CD_FACT (IN n INT, OUT r BIGINT) BEGIN DECLARE m INT; DECLARE s BIGINT; "
      "IF n <= 1 THEN SET r = 1; ELSE SET m = n - 1; CALL cd_fact(m, s); SET r = n * s; "
      "END IF; END");
  for (int n : {1, 5, 15}) {
    Ok("BEGIN DECLARE r BIGINT; CALL cd_fact(" + std::to_string(n) +
       ", r); INSERT INTO CD_T VALUES (" + std::to_string(n) + ", r); END");
  }
  EXPECT_EQ(All("CD_T"), (Rows{{"1", "1"}, {"5", "120"}, {"15", "1307674368000"}}));
  Define(
      "CREATE PROCEDURE CD_DEEP (IN n INT) MODIFIES SQL DATA BEGIN DECLARE m INT; "
      "INSERT INTO CD_T VALUES (n, 0); SET m = n + 1; CALL cd_deep(m); END");
  EXPECT_EQ(Refused("CALL cd_deep(100)"), -11047);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CD_T WHERE A >= 100"), (Rows{{"0"}}));
}

// A module's routines keep their declarations as their texts ("DECLARE
// PROCEDURE ..."): a call compiles such a text as the definition it
// stands for. Two routines of a module calling each other recurse through
// copies as a routine calling itself does, each copy running its own
// statements (its INSERT and SELECT INTO), down to the bound their rows
// set.
TEST_F(CallTest, AModulesRoutinesCallEachOther) {
  Ok("CREATE TABLE CF_T (A INTEGER)");
  Define(
      "CREATE MODULE SYSADM.CF_M "
      "DECLARE PROCEDURE CF_P () MODIFIES SQL DATA BEGIN DECLARE n INT; "
      "INSERT INTO CF_T VALUES (1); SELECT COUNT(*) INTO n FROM CF_T; "
      "IF n < 5 THEN CALL cf_q(); END IF; END; "
      "declare procedure CF_Q () MODIFIES SQL DATA BEGIN INSERT INTO CF_T VALUES (2); "
      "CALL cf_p(); END; "
      "END MODULE");
  Ok("CALL cf_p()");
  EXPECT_EQ(All("CF_T"), (Rows{{"1"}, {"1"}, {"1"}, {"2"}, {"2"}}));
  Ok("DELETE FROM CF_T");
  Ok("CALL cf_q()");
  EXPECT_EQ(All("CF_T"), (Rows{{"1"}, {"1"}, {"1"}, {"2"}, {"2"}, {"2"}}));
}

// A cycle of stored routines without an end (A calls B calls A, and three
// round: procedures, functions, result procedures read through cursors):
// each is linked once, the calls up the chain made copies, so the link
// ends and the run goes down to the interpreter's bound: the 48th level
// is refused (-11047), the whole statement changes nothing, and the
// session serves on.
TEST_F(CallTest, ACycleOfStoredRoutinesEndsWithTheDepthError) {
  Ok("CREATE TABLE CY_T (A INTEGER)");
  struct Case {
    const char* module;
    const char* run;
  } const cases[] = {
      {"CREATE MODULE SYSADM.CY_M1 "
       "DECLARE PROCEDURE CY_A (IN n INT) MODIFIES SQL DATA BEGIN "
       "INSERT INTO CY_T VALUES (n); CALL cy_b(n + 1); END; "
       "DECLARE PROCEDURE CY_B (IN n INT) MODIFIES SQL DATA BEGIN CALL cy_a(n + 1); END; "
       "END MODULE",
       "CALL cy_a(1)"},
      {"CREATE MODULE SYSADM.CY_M2 "
       "DECLARE PROCEDURE CY_P (IN n INT) MODIFIES SQL DATA BEGIN "
       "INSERT INTO CY_T VALUES (n); CALL cy_q(n); END; "
       "DECLARE PROCEDURE CY_Q (IN n INT) MODIFIES SQL DATA BEGIN CALL cy_r(n); END; "
       "DECLARE PROCEDURE CY_R (IN n INT) MODIFIES SQL DATA BEGIN CALL cy_p(n); END; "
       "END MODULE",
       "BEGIN CALL cy_q(7); END"},
      {"CREATE MODULE SYSADM.CY_M3 "
       "DECLARE FUNCTION CY_F (n INT) RETURNS INT READS SQL DATA BEGIN "
       "RETURN cy_g(n + 1) + 1; END; "
       "DECLARE FUNCTION CY_G (n INT) RETURNS INT READS SQL DATA BEGIN "
       "RETURN cy_f(n + 1) + 1; END; "
       "END MODULE",
       "SELECT cy_f(1) FROM information_schema.ext_onerow"},
      {"CREATE MODULE SYSADM.CY_M4 "
       "DECLARE PROCEDURE CY_X (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
       "DECLARE v INT DEFAULT 0; DECLARE c CURSOR FOR CALL cy_y(n + 1); "
       "OPEN c; FETCH c INTO v; CLOSE c; RETURN v + 1; END; "
       "DECLARE PROCEDURE CY_Y (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
       "DECLARE v INT DEFAULT 0; DECLARE c CURSOR FOR CALL cy_x(n + 1); "
       "OPEN c; FETCH c INTO v; CLOSE c; RETURN v + 1; END; "
       "END MODULE",
       "BEGIN DECLARE v INT; DECLARE c CURSOR FOR CALL cy_x(1); OPEN c; FETCH c INTO v; "
       "INSERT INTO CY_T VALUES (v); CLOSE c; END"},
  };
  for (const Case& c : cases) {
    Define(c.module);
    EXPECT_EQ(Refused(c.run), -11047) << c.run;
    EXPECT_EQ(All("CY_T"), Rows{}) << c.run;
    // Refused again the same way: nothing of the first run stays linked.
    EXPECT_EQ(Refused(c.run), -11047) << c.run;
    Ok("INSERT INTO CY_T VALUES (1)");
    EXPECT_EQ(All("CY_T"), (Rows{{"1"}})) << c.run;
    Ok("DELETE FROM CY_T");
  }
}

// The routines of the cycles above, given an end: each call really runs
// (A's rows are its odd levels, the functions count their levels), down
// to a bound the argument sets; the deepest run the interpreter allows
// passes, and one level deeper is the depth error with nothing kept.
TEST_F(CallTest, ACycleGivenAnEndRunsEveryLevel) {
  Ok("CREATE TABLE CYE_T (A INTEGER)");
  Define(
      "CREATE MODULE SYSADM.CYE_M1 "
      "DECLARE PROCEDURE CYE_A (IN n INT, IN k INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO CYE_T VALUES (n); IF n < k THEN CALL cye_b(n + 1, k); END IF; END; "
      "DECLARE PROCEDURE CYE_B (IN n INT, IN k INT) MODIFIES SQL DATA BEGIN "
      "IF n < k THEN CALL cye_a(n + 1, k); END IF; END; "
      "END MODULE");
  Ok("CALL cye_a(1, 9)");
  EXPECT_EQ(All("CYE_T"), (Rows{{"1"}, {"3"}, {"5"}, {"7"}, {"9"}}));
  Ok("DELETE FROM CYE_T");
  // The deepest passing chain and the first refused one.
  int deepest = 0;
  for (int k = 40; k <= 400; ++k) {
    const client::SqlOutcome o = Run("CALL cye_a(1, " + std::to_string(k) + ")");
    EXPECT_EQ(session().Rollback(), 0);
    if (o.status != 0) {
      EXPECT_EQ(Refused(o), -11047) << k;
      break;
    }
    deepest = k;
  }
  EXPECT_GT(deepest, 20);
  EXPECT_EQ(All("CYE_T"), Rows{});
  // The plain recursion of one procedure, for comparison.
  Define(
      "CREATE PROCEDURE CYE_R (IN n INT, IN k INT) MODIFIES SQL DATA BEGIN "
      "IF n < k THEN CALL cye_r(n + 1, k); END IF; END");
  int recursion = 0;
  for (int k = 40; k <= 400; ++k) {
    const client::SqlOutcome o = Run("CALL cye_r(1, " + std::to_string(k) + ")");
    EXPECT_EQ(session().Rollback(), 0);
    if (o.status != 0) {
      EXPECT_EQ(Refused(o), -11047) << k;
      break;
    }
    recursion = k;
  }
  // The bound counts each routine's own copies: two routines calling
  // round go twice as deep as one calling itself.
  EXPECT_EQ(recursion, 48);
  EXPECT_EQ(deepest, 2 * recursion);
  Define(
      "CREATE MODULE SYSADM.CYE_M2 "
      "DECLARE FUNCTION CYE_F (n INT) RETURNS INT READS SQL DATA BEGIN "
      "IF n <= 0 THEN RETURN 0; END IF; RETURN cye_g(n - 1) + 1; END; "
      "DECLARE FUNCTION CYE_G (n INT) RETURNS INT READS SQL DATA BEGIN "
      "IF n <= 0 THEN RETURN 100; END IF; RETURN cye_f(n - 1) + 1; END; "
      "END MODULE");
  EXPECT_EQ(Query("SELECT cye_f(6), cye_f(7) FROM information_schema.ext_onerow"),
            (Rows{{"6", "107"}}));
  EXPECT_EQ(Refused("SELECT cye_f(100) FROM information_schema.ext_onerow"), -11047);
  EXPECT_EQ(Query("SELECT cye_g(3) FROM information_schema.ext_onerow"), (Rows{{"3"}}));
}

// A module's routines take arguments as a routine of its own does: each has
// its parameter rows, numbered from 1 (a second routine's too), so a call
// of one with IN, INOUT and OUT arguments runs, and so does one routine of
// the module calling another with arguments.
TEST_F(CallTest, AModulesRoutinesTakeArguments) {
  Ok("CREATE TABLE CG_T (A INTEGER, B VARCHAR(10))");
  Define(
      "CREATE MODULE SYSADM.CG_M "
      "DECLARE PROCEDURE CG_P (IN a INT, INOUT b INT, OUT c VARCHAR(10)) BEGIN "
      "SET b = b + a; SET c = 'p'; END; "
      "DECLARE PROCEDURE CG_Q (IN x INT, OUT y INT) MODIFIES SQL DATA BEGIN "
      "DECLARE m INT; DECLARE z VARCHAR(10); SET m = x * 2; CALL cg_p(x, m, z); "
      "INSERT INTO CG_T VALUES (m, z); SET y = m; END; "
      "END MODULE");
  EXPECT_EQ(Query("SELECT O.OBJECT_NAME, P.PARAMETER_NAME, P.ORDINAL_POSITION FROM "
                  "SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = O.OBJECT_ID "
                  "AND O.OBJECT_NAME LIKE 'CG_%' ORDER BY 1, 3"),
            (Rows{{"CG_P", "A", "1"},
                  {"CG_P", "B", "2"},
                  {"CG_P", "C", "3"},
                  {"CG_Q", "X", "1"},
                  {"CG_Q", "Y", "2"}}));
  Ok("BEGIN DECLARE b INT DEFAULT 10; DECLARE c VARCHAR(10); CALL cg_p(5, b, c); "
     "INSERT INTO CG_T VALUES (b, c); END");
  Ok("BEGIN DECLARE y INT; CALL cg_q(4, y); INSERT INTO CG_T VALUES (y, 'q'); END");
  // cg_q(4): y = 8, cg_p(4, 8) gives 12 and 'p', inserted; then 12 back.
  EXPECT_EQ(All("CG_T"), (Rows{{"12", "p"}, {"12", "q"}, {"15", "p"}}));
}

// A module's routine may read, through a cursor, the rows of a result
// procedure the module declares after it, as it may CALL a later one: the
// cursor's call waits for the declaration as a plain call does. A name
// the module never declares is still refused at its end.
TEST_F(CallTest, AModulesCursorReadsALaterRoutinesRows) {
  Ok("CREATE TABLE CJ_T (A INTEGER)");
  Define(
      "CREATE MODULE SYSADM.CJ_M "
      "DECLARE PROCEDURE CJ_P (IN n INT) MODIFIES SQL DATA BEGIN DECLARE x INT; "
      "DECLARE done INT DEFAULT 0; DECLARE c CURSOR FOR CALL cj_rows(n); "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN c; FETCH c INTO x; WHILE done = 0 DO INSERT INTO CJ_T VALUES (x); FETCH c INTO x; "
      "END WHILE; CLOSE c; END; "
      "DECLARE PROCEDURE CJ_ROWS (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; RETURN i * 10; END WHILE; END; "
      "END MODULE");
  Ok("CALL cj_p(3)");
  EXPECT_EQ(All("CJ_T"), (Rows{{"10"}, {"20"}, {"30"}}));
  // The cursor's call is a use of the later routine, as a CALL is.
  EXPECT_EQ(Refused("DROP PROCEDURE SYSADM.CJ_ROWS RESTRICT"), -12592);
  // The later routine's result columns are the FETCH's: one target too
  // many, or one of another type, is refused as against any procedure.
  struct Case {
    const char* targets;
    int32_t code;
  } kCases[] = {{"x, x", -12760}, {"d", -12748}};
  for (const Case& c : kCases) {
    EXPECT_EQ(Refused(std::string("CREATE MODULE SYSADM.CJ_M3 "
                                  "DECLARE PROCEDURE CJ_R () READS SQL DATA BEGIN DECLARE x INT; "
                                  "DECLARE d DATE; DECLARE c CURSOR FOR CALL cj_rows3(1); OPEN c; "
                                  "FETCH c INTO ") +
                      c.targets +
                      "; CLOSE c; END; DECLARE PROCEDURE CJ_ROWS3 (IN n INT) RETURNS (k INT) "
                      "READS SQL DATA BEGIN RETURN n; END; END MODULE"),
              c.code)
        << c.targets;
  }
  EXPECT_EQ(Refused("CREATE MODULE SYSADM.CJ_M2 "
                    "DECLARE PROCEDURE CJ_Q () READS SQL DATA BEGIN DECLARE x INT; "
                    "DECLARE c CURSOR FOR CALL cj_none(1); OPEN c; FETCH c INTO x; CLOSE c; END; "
                    "END MODULE"),
            -12743);
}

// A module's cursor over a result procedure of one, two and three columns,
// declared after the procedure reading it and before it: every FETCH
// gives every column to its target (a later routine's third column was
// lost, its target left null), the rows those of a model of the call.
TEST_F(CallTest, AModulesCursorReadsSeveralColumnsOfALaterRoutine) {
  Ok("CREATE TABLE CK_T (C VARCHAR(10), X INTEGER, V VARCHAR(10), Y INTEGER)");
  const char* const columns[] = {"a INT", "b VARCHAR(10)", "c INT"};
  const char* const values[] = {"i", "w", "i * k"};
  const char* const targets[] = {"x", "v", "y"};
  for (int count = 1; count <= 3; ++count) {
    for (bool later : {true, false}) {
      const std::string tag = std::to_string(count) + (later ? "L" : "B");
      std::string returns, row, into;
      for (int k = 0; k < count; ++k) {
        returns += std::string(k ? ", " : "") + columns[k];
        row += std::string(k ? ", " : "") + values[k];
        into += std::string(k ? ", " : "") + targets[k];
      }
      const std::string reader =
          "DECLARE PROCEDURE CK_P" + tag +
          " (n INT) MODIFIES SQL DATA BEGIN DECLARE x INT; "
          "DECLARE v VARCHAR(10); DECLARE y INT; DECLARE done INT DEFAULT 0; "
          "DECLARE c CURSOR FOR CALL ck_rows" +
          tag +
          "(n * 2 + 1); "
          "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
          "OPEN c; FETCH c INTO " +
          into +
          "; WHILE done = 0 DO "
          "INSERT INTO CK_T VALUES ('" +
          tag + "', x, v, y); FETCH c INTO " + into + "; END WHILE; CLOSE c; END; ";
      const std::string rows =
          "DECLARE PROCEDURE CK_ROWS" + tag + " (k INT) RETURNS (" + returns +
          ") READS SQL DATA BEGIN DECLARE i INT DEFAULT 0; DECLARE w VARCHAR(10) DEFAULT 'rv'; "
          "WHILE i < k DO SET i = i + 1; RETURN (" +
          row + "); END WHILE; END; ";
      Define("CREATE MODULE SYSADM.CK_M" + tag + " " + (later ? reader + rows : rows + reader) +
             "END MODULE");
      for (int n : {1, 2}) {
        Ok("CALL ck_p" + tag + "(" + std::to_string(n) + ")");
        Rows model;
        const int k = n * 2 + 1;
        for (int i = 1; i <= k; ++i) {
          model.push_back({tag, std::to_string(i), count >= 2 ? "rv" : "NULL",
                           count >= 3 ? std::to_string(i * k) : "NULL"});
        }
        EXPECT_EQ(Query("SELECT * FROM CK_T WHERE C = '" + tag + "' ORDER BY X"), model)
            << tag << " n " << n;
        Ok("DELETE FROM CK_T");
      }
    }
  }
}

// Arguments computed by expressions (arithmetic over variables, a stored
// function's call, a CAST, a CASE (of CHAR(5), as its longer branch), a
// concatenation, NULLIF), given IN from
// a client's block, from a client's own CALL and from a stored procedure:
// each is computed by the SQL compiler's query of it and comes in through
// its parameter's type; one out of an INTEGER parameter's range is refused
// (-10312) and changes nothing. An expression given for an OUT or INOUT
// parameter is refused at the prepare (-12728).
TEST_F(CallTest, ArgumentsComputedByExpressions) {
  Ok("CREATE TABLE CH_T (N INTEGER, A INTEGER, B VARCHAR(10), C DECIMAL(9, 2))");
  Define("CREATE FUNCTION CH_F (x INT) RETURNS INT RETURN x * 10");
  Define(
      "CREATE PROCEDURE CH_P (IN n INT, IN a INT, IN b VARCHAR(10), IN c DECIMAL(9, 2)) "
      "MODIFIES SQL DATA BEGIN INSERT INTO CH_T VALUES (n, a, b, c); END");
  Define(
      "CREATE PROCEDURE CH_Q (IN x INT) MODIFIES SQL DATA BEGIN "
      "CALL ch_p(x, x * x - 1, 'q' || 'r', x / 4.0); END");
  Ok("BEGIN DECLARE x INT DEFAULT 5; DECLARE s VARCHAR(4) DEFAULT 'ab'; "
     "CALL ch_p(1, x + 1, s || 'cd', CAST(x AS DECIMAL(9, 2)) / 4); END");
  Ok("BEGIN DECLARE x INT DEFAULT 3; CALL ch_p(2, ch_f(x) + 1, "
     "CASE WHEN x > 2 THEN 'big' ELSE 'small' END, NULLIF(x, x)); END");
  Ok("CALL ch_p(3, 7 * 6, 'b' || 'cd', 1.5 + 2)");
  Ok("CALL ch_q(6)");
  EXPECT_EQ(All("CH_T"), (Rows{{"1", "6", "abcd", "1.25"},
                               {"2", "31", "big  ", "NULL"},
                               {"3", "42", "bcd", "3.50"},
                               {"6", "35", "qr", "1.50"}}));
  EXPECT_EQ(Refused("BEGIN DECLARE x DECIMAL(15, 0) DEFAULT 10000000000; "
                    "CALL ch_p(4, x + 1, 'big', 0); END"),
            -10312);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CH_T WHERE N = 4"), (Rows{{"0"}}));
  Define("CREATE PROCEDURE CH_R (IN a INT, INOUT b INT, OUT c INT) BEGIN SET c = a; END");
  for (const char* text : {"BEGIN DECLARE b INT; DECLARE c INT; CALL ch_r(1, b + 1, c); END",
                           "BEGIN DECLARE b INT; DECLARE c INT; CALL ch_r(1, b, c + 1); END"}) {
    EXPECT_EQ(Refused(text), -12728) << text;
  }
}

// Faults found at the prepare: an unknown procedure (-12743), an argument
// missing (-12836) or one too many (-12735), an argument of a type the parameter cannot take
// (-12748), an OUT parameter given a value (-12728), and another ident's
// procedure its caller holds no EXECUTE on, refused as an unknown one is.
TEST_F(CallTest, FaultsAreRefusedAtThePrepare) {
  Define("CREATE PROCEDURE CE_P (IN a INT, OUT b INT) BEGIN SET b = a; END");
  struct Case {
    const char* text;
    int32_t code;
  } const cases[] = {
      {"CALL ce_nowhere(1)", -12743},
      {"CALL ce_p(1)", -12836},
      {"BEGIN DECLARE b INT; CALL ce_p(1, b, b); END", -12735},
      {"BEGIN DECLARE d DATE; DECLARE b INT; CALL ce_p(d, b); END", -12748},
      {"CALL ce_p(1, 2)", -12728},
  };
  for (const Case& c : cases) EXPECT_EQ(Refused(c.text), c.code) << c.text;
  Ok("CREATE IDENT CE_U1 AS USER IDENTIFIED 'pwU1' WITH SCHEMA");
  ClientConnection u1 = LoggedIn("CE_U1", "pwU1");
  const char* call = "BEGIN DECLARE b INT; CALL SYSADM.CE_P(1, b); END";
  client::SqlOutcome o = client::RunSql(u1.session.get(), call);
  EXPECT_EQ(Refused(o), -12743);
  EXPECT_EQ(u1.session->Rollback(), 0);
  Ok("GRANT EXECUTE ON PROCEDURE SYSADM.CE_P TO CE_U1");
  o = client::RunSql(u1.session.get(), call);
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(u1.session->Commit(), 0);
}

// A condition raised inside a called procedure names that procedure: its
// handler's GET DIAGNOSTICS reads the routine's schema and name. A
// condition of the block itself names none.
TEST_F(CallTest, AConditionInAProcedureNamesIt) {
  Ok("CREATE TABLE CN_T (N INTEGER, RS VARCHAR(128), RN VARCHAR(128))");
  Define("CREATE PROCEDURE CN_P (IN a INT) BEGIN SIGNAL SQLSTATE '45000'; END");
  const std::string handler =
      "DECLARE s, r VARCHAR(128); DECLARE EXIT HANDLER FOR SQLSTATE '45000' BEGIN "
      "GET DIAGNOSTICS CONDITION 1 s = ROUTINE_SCHEMA; "
      "GET DIAGNOSTICS CONDITION 1 r = ROUTINE_NAME; ";
  Ok("BEGIN " + handler + "INSERT INTO CN_T VALUES (1, s, r); END; CALL cn_p(1); END");
  Ok("BEGIN " + handler + "INSERT INTO CN_T VALUES (2, s, r); END; SIGNAL SQLSTATE '45000'; END");
  EXPECT_EQ(Query("SELECT N, COALESCE(RS, '-'), COALESCE(RN, '-') FROM CN_T ORDER BY N"),
            (Rows{{"1", "SYSADM", "CN_P"}, {"2", "", ""}}));
}

// A client's CALL with markers, over a real loopback socket.
class CallMarkersTest : public LoopbackAdminTest {
 protected:
  // The first condition's code of a prepare that is refused.
  int32_t Refused(const std::string& text) {
    client::Statement s(&session());
    const int32_t status = s.Prepare(text);
    std::vector<client::Condition> conditions;
    if (status < 0) session().Diagnostics(&conditions);
    EXPECT_EQ(session().Rollback(), 0);
    return conditions.empty() ? status : conditions[0].native_error;
  }
};

// The prepare describes the IN and INOUT markers as the statement's
// parameters and the INOUT and OUT ones as the row a run gives back (kind
// 84), each typed as its parameter; each run takes its set and gives back
// the OUT values (a null where the procedure set none). A value given for
// an OUT or INOUT parameter beside the markers is refused (-12728).
TEST_F(CallMarkersTest, OutValuesComeBackToTheClient) {
  Define(
      "CREATE PROCEDURE CM_P (IN a INT, INOUT b DECIMAL(9, 2), OUT c VARCHAR(20)) BEGIN "
      "IF a IS NOT NULL THEN SET b = b + a; SET c = 'sum'; END IF; END");
  client::Statement s(&session());
  ASSERT_EQ(s.Prepare("CALL cm_p(?, ?, ?)"), 0);
  const client::StatementDescription& d = s.description();
  EXPECT_EQ(d.kind, 84);
  ASSERT_EQ(d.parameters.size(), 2u);
  ASSERT_EQ(d.columns.size(), 2u);
  EXPECT_EQ(d.parameters[1].type.length, 9);
  EXPECT_EQ(d.parameters[1].type.scale, 2);
  EXPECT_EQ(d.columns[0].type.scale, 2);
  EXPECT_EQ(d.columns[1].type.length, 20);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(s.ExecuteArray({{Value::Integer(5), Value::Decimal("10.50")},
                            {Value::Null(), Value::Decimal("1.25")},
                            {Value::Integer(-3), Value::Decimal("0.25")}},
                           &rows),
            0);
  EXPECT_EQ(AsText(rows), (Rows{{"15.50", "sum"}, {"1.25", "NULL"}, {"-2.75", "sum"}}));
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(session().Commit(), 0);
  for (const char* text : {"CALL cm_p(?, 1 + 1, ?)", "CALL cm_p(?, ?, 'x')"})
    EXPECT_EQ(Refused(text), -12728) << text;
}

// The block's invocation record as the prepare's reply carries it: the
// output markers (the row a run gives back) first, then the input ones,
// each record holding its mode word, one more as the block gives back
// output parameters and no result set (101 IN, 301 INOUT, 201 OUT), and
// its position among the block's markers, from 1; a "?" has no name.
TEST_F(CallMarkersTest, TheInvocationRecordCarriesModesAndPositions) {
  Define(
      "CREATE PROCEDURE CM_R (IN a INT, INOUT b INT, OUT c INT) BEGIN "
      "SET b = a; SET c = a; END");
  client::Message m =
      client::PrepareRequest(session().usr(), 0, "CALL cm_r(?, ?, ?)", client::PrepareOptions{});
  ASSERT_EQ(session().Exchange(&m), 0);
  ASSERT_EQ(m.Word(3), 0);
  auto desc = [&](int32_t k) { return m.Word(client::kPrepareDescription + k); };
  const int32_t s = desc(4);
  ASSERT_EQ(desc(s), 84);
  ASSERT_EQ(desc(s + 3), 2) << "columns";
  ASSERT_EQ(desc(s + 4), 2) << "parameters";
  EXPECT_EQ(desc(s + 5), 0) << "no name bytes";
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {301, 2}, {201, 3}, {101, 1}, {301, 2}};
  for (int32_t n = 0; n < 4; ++n) {
    const int32_t r = s + 8 + 9 * n;
    EXPECT_EQ(desc(r + 4), 0) << n;
    EXPECT_EQ((std::pair<int32_t, int32_t>{desc(r + 7), desc(r + 8)}), expected[n]) << n;
  }
  EXPECT_EQ(session().Rollback(), 0);
}

// A marker's value enters a procedure as its parameter's type, whatever
// fraction digits the client's bytes carry: a packed decimal of the
// parameter's precision holds 1.23456 as well as 1.234, and the client's
// bytes went in as they came (an INOUT DECIMAL(10, 3) of 1.23456 times
// 1000 gave 1234.560). The procedure sees the value cut to its scale, and
// one out of its type's range is refused (-10312). Each value is sent as
// raw bytes of the described precision, as a client that does not cut
// them would send it; NULL passes.
TEST_F(CallMarkersTest, InputsComeInAsTheirParametersTypes) {
  struct Case {
    const char* type;
    const char* sent;  // nullptr: NULL
    const char* in;    // what the procedure stored, or the refusal
    const char* out;   // the INOUT value times 1000
  } const cases[] = {
      {"DECIMAL(10, 3)", "1.23456", "1.234000", "1234.000"},
      {"DECIMAL(10, 3)", "1.5", "1.500000", "1500.000"},
      {"NUMERIC(6, 2)", "-0.125", "-0.120000", "-120"},
      {"DECIMAL(9, 0)", "7.9", "7.000000", "7000"},
      {"INTEGER", "-7.9", "-7.000000", "-7000"},
      {"DECIMAL(10, 3)", nullptr, "NULL", "NULL"},
      {"DECIMAL(5, 2)", "12345", "-10312", ""},
      {"SMALLINT", "40000", "-10312", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "CN_P" + std::to_string(++n);
    const std::string table = "CN_T" + std::to_string(n);
    ASSERT_EQ(Run(session(), "CREATE TABLE " + table + " (V DECIMAL(20, 6))"), 0);
    EXPECT_EQ(session().Commit(), 0);
    Define("CREATE PROCEDURE " + name + " (INOUT b " + c.type + ") MODIFIES SQL DATA BEGIN " +
           "INSERT INTO " + table + " VALUES (b * 1); SET b = b * 1000; END");
    client::Statement s(&session());
    ASSERT_EQ(s.Prepare("CALL " + name + "(?)"), 0) << c.type;
    ASSERT_EQ(s.description().parameters.size(), 1u);
    const int32_t precision = s.description().parameters[0].type.length;
    Value sent = Value::Null();
    if (c.sent != nullptr) {
      std::string raw(static_cast<size_t>(decimal_bytes(precision)), '\0');
      const std::string text = c.sent;
      ASSERT_EQ(
          text_to_decimal(ByteSpan(reinterpret_cast<uint8_t*>(raw.data()), raw.size()),
                          value_descriptor{0, precision, -1},
                          ConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                          0, static_cast<int32_t>(text.size())),
          0)
          << text;
      sent = Value::Raw(raw);
    }
    std::vector<std::vector<Value>> rows;
    const int32_t ran = s.ExecuteArray({{sent}}, &rows);
    EXPECT_EQ(s.Close(), 0);
    if (c.out[0] == '\0') {
      EXPECT_EQ(std::to_string(ran), c.in) << c.type << " " << c.sent;
      EXPECT_EQ(session().Rollback(), 0);
      continue;
    }
    EXPECT_EQ(ran, 0) << c.type;
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(rows), (Rows{{c.out}})) << c.type << " " << (c.sent ? c.sent : "NULL");
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT V FROM " + table);
    EXPECT_EQ(AsText(o.rows), (Rows{{c.in}})) << c.type;
    EXPECT_EQ(session().Commit(), 0);
  }
}

// A client's marker inside an argument computed by an expression (CALL
// p(? * 10 + 1, ...)) is read by the query computing the argument, typed
// by its context there as the SQL compiler types a client's marker (an
// INTEGER beside an INTEGER, a decimal beside a decimal, a character
// value in a concatenation, a CAST's type), and is one of the block's parameters, so described; a
// run per parameter set. It was refused with an internal error naming
// the marker.
TEST_F(CallMarkersTest, AMarkerInsideAComputedArgument) {
  ASSERT_EQ(Run(session(),
                "CREATE TABLE CX_T (A INTEGER, B DECIMAL(9, 2), C VARCHAR(10), D DECIMAL(9, 2))"),
            0);
  EXPECT_EQ(session().Commit(), 0);
  Define(
      "CREATE PROCEDURE CX_P (IN a INT, IN b DECIMAL(9, 2), IN c VARCHAR(10), IN d DECIMAL(9, 2)) "
      "MODIFIES SQL DATA BEGIN INSERT INTO CX_T VALUES (a, b, c, d); END");
  client::Statement s(&session());
  ASSERT_EQ(s.Prepare("CALL cx_p(? * 10 + 1, ? * 1.5, 'x' || ?, CAST(? AS DECIMAL(9, 2)) / 4)"), 0);
  const client::StatementDescription& d = s.description();
  ASSERT_EQ(d.parameters.size(), 4u);
  EXPECT_EQ(d.parameters[1].type.scale, 1) << "as the literal beside it";
  EXPECT_EQ(d.parameters[3].type.length, 9);
  EXPECT_EQ(d.parameters[3].type.scale, 2);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(
      s.ExecuteArray(
          {{Value::Integer(3), Value::Decimal("2.5"), Value::Text("ab"), Value::Decimal("1.00")},
           {Value::Integer(-2), Value::Decimal("-4"), Value::Text(""), Value::Decimal("10.00")}},
          &rows),
      0);
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(session().Commit(), 0);
  const client::SqlOutcome o = client::RunSql(&session(), "SELECT A, B, C, D FROM CX_T ORDER BY A");
  EXPECT_EQ(AsText(o.rows), (Rows{{"-19", "-6.00", "x", "2.50"}, {"31", "3.75", "xab", "0.25"}}));
  EXPECT_EQ(session().Commit(), 0);
}

// A FETCH or SELECT INTO whose value is longer than its character or
// binary target keeps what fits and raises the moves' warning, 54 (01004);
// a shorter value into a BINARY target is padded with X'00' and raises 58
// (01008). A handler for SQLWARNING or for the SQLSTATE takes it; without
// one the block goes on with nothing recorded: the condition step records
// only what a handler takes and exceptions, so a warning never stands in
// the diagnostics where a later failure of the statement must.
TEST_F(CallTest, AFetchIntoAShorterTargetWarns) {
  Ok("CREATE TABLE CFW_S (V VARBINARY(8), C VARCHAR(8), B BINARY(2), F CHAR(6))");
  Ok("CREATE TABLE CFW_L (N INTEGER, V VARCHAR(8), B VARBINARY(8))");
  Ok("INSERT INTO CFW_S VALUES (X'0102030405', 'abcde', X'0A0B', 'fixed')");
  const struct {
    const char* target;
    const char* read;  // the statement that reads into v
    const char* state;
    int32_t code;
    const char* kept;  // v as the log keeps it
  } cases[] = {
      {"VARBINARY(4)", "FETCH k INTO v;", "01004", 54, "X'01020304'"},
      {"VARCHAR(4)", "FETCH k INTO v;", "01004", 54, "abcd"},
      {"BINARY(4)", "FETCH k INTO v;", "01008", 58, "X'0A0B0000'"},
      {"CHAR(3)", "FETCH k INTO v;", "01004", 54, "fix"},
      {"VARBINARY(4)", "SELECT V INTO v FROM CFW_S;", "01004", 54, "X'01020304'"},
      {"VARCHAR(2)", "SELECT C INTO v FROM CFW_S;", "01004", 54, "ab"},
  };
  const char* const columns[] = {"V", "C", "B", "F", "V", "C"};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.read);
    const std::string column = columns[k++];
    const bool binary = std::string(c.target).find("BINARY") != std::string::npos;
    const std::string declare = std::string("DECLARE v ") + c.target +
                                "; DECLARE k CURSOR FOR SELECT " + column + " FROM CFW_S; ";
    const std::string log =
        std::string("INSERT INTO CFW_L VALUES (w, ") + (binary ? "NULL, v" : "v, NULL") + ");";
    const std::string read = std::string("OPEN k; ") + c.read + " CLOSE k; ";
    for (const std::string& handler :
         {std::string(), std::string("DECLARE CONTINUE HANDLER FOR SQLWARNING SET w = 7; "),
          std::string("DECLARE CONTINUE HANDLER FOR SQLSTATE '") + c.state + "' SET w = 8; "}) {
      const client::SqlOutcome o =
          Run("BEGIN DECLARE w INT DEFAULT 0; " + declare + handler + read + log + " END");
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      EXPECT_EQ(session().Commit(), 0);
      std::vector<std::pair<int32_t, std::string>> warnings;
      for (const client::Condition& w : conditions)
        warnings.emplace_back(w.native_error, w.sqlstate);
      const std::string w = handler.empty()                                   ? "0"
                            : handler.find("SQLWARNING") != std::string::npos ? "7"
                                                                              : "8";
      // Taken by a handler, the condition is its (the handler's end clears
      // the area); untaken, the warning is not recorded.
      EXPECT_EQ(warnings, (std::vector<std::pair<int32_t, std::string>>{}));
      EXPECT_EQ(Query("SELECT N, V, B FROM CFW_L"),
                (Rows{{w, binary ? "NULL" : c.kept, binary ? c.kept : "NULL"}}));
      Ok("DELETE FROM CFW_L");
    }
  }
}

// The conditions of a statement as (native code, SQLSTATE), the first the
// most recent.
std::vector<std::pair<int32_t, std::string>> CodesOf(const std::vector<client::Condition>& cs) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const client::Condition& c : cs) out.emplace_back(c.native_error, c.sqlstate);
  return out;
}

// A warning no handler takes (a value cut by a FETCH or SELECT INTO)
// leaves the block going on. A later failure the runtime meets
// performing an action (an OPEN of a cursor open and read, a CLOSE of a
// closed one) ends the block: the client finds that failure as the
// statement's first condition, as it does where the target is long enough
// and nothing was cut, never the warning standing for the failure.
TEST_F(CallTest, ProbeAnUnhandledWarningDoesNotStandForALaterFailure) {
  Ok("CREATE TABLE AU_WS (C VARCHAR(8))");
  Ok("INSERT INTO AU_WS VALUES ('abcde')");
  const char* const bodies[] = {
      "OPEN k; FETCH k INTO v; OPEN k;",
      "OPEN k; SELECT C INTO v FROM AU_WS; FETCH k INTO v; OPEN k;",
      "OPEN k; FETCH k INTO v; CLOSE k; CLOSE k;",
      "OPEN k; SELECT C INTO v FROM AU_WS; CLOSE k; CLOSE k;",
  };
  for (const char* body : bodies) {
    for (const char* length : {"8", "2"}) {
      SCOPED_TRACE(std::string("VARCHAR(") + length + "): " + body);
      const client::SqlOutcome o =
          Run(std::string("BEGIN DECLARE v VARCHAR(") + length +
              "); DECLARE k CURSOR FOR SELECT C FROM AU_WS; " + body + " END");
      EXPECT_EQ(session().Rollback(), 0);
      EXPECT_EQ(o.status, -14601) << client::FormatError(o);
      ASSERT_FALSE(o.conditions.empty());
      EXPECT_EQ(o.conditions[0].native_error, o.status) << client::FormatError(o);
    }
  }
}

// A trigger whose SELECT INTO cuts a value to its shorter target goes on
// and its statement succeeds: nothing the client reads of it is the
// triggered action's exception (-14703, 09000), which names a trigger
// that failed.
TEST_F(CallTest, ProbeAWarningInATriggerIsNoTriggeredActionException) {
  Ok("CREATE TABLE AU_TS (N INTEGER)");
  Ok("CREATE TABLE AU_TC (C VARCHAR(8))");
  Ok("CREATE TABLE AU_TL (V VARCHAR(2))");
  Ok("INSERT INTO AU_TC VALUES ('abcde')");
  Define(
      "CREATE TRIGGER AU_TR AFTER INSERT ON AU_TS REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC DECLARE v VARCHAR(2); SELECT C INTO v FROM AU_TC; "
      "INSERT INTO AU_TL VALUES (v); END");
  const client::SqlOutcome o = Run("INSERT INTO AU_TS VALUES (1)");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  std::vector<client::Condition> conditions;
  session().Diagnostics(&conditions);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT V FROM AU_TL"), (Rows{{"ab"}}));
  for (const auto& [code, state] : CodesOf(conditions)) {
    EXPECT_NE(code, -14703) << state;
    EXPECT_NE(state, "09000") << code;
  }
}

// A function whose SELECT INTO cuts a value (an unhandled warning)
// called by a client's change that then fails (a key twice, a
// reference to no row, a check broken): the client finds the change's own
// failure as the first condition, the same as with a function that cuts
// nothing, never the function's warning.
TEST_F(CallTest, ProbeAWarningInAFunctionDoesNotStandForItsStatementsFailure) {
  Ok("CREATE TABLE AU_FP (K INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE AU_FC (K INTEGER, P INTEGER, PRIMARY KEY (K), "
     "FOREIGN KEY (P) REFERENCES AU_FP, CHECK (K < 100))");
  Ok("CREATE TABLE AU_FW (C VARCHAR(8))");
  Ok("INSERT INTO AU_FW VALUES ('abcde')");
  Ok("INSERT INTO AU_FP VALUES (1)");
  Ok("INSERT INTO AU_FC VALUES (1, 1)");
  for (const char* length : {"2", "8"})
    Define(std::string("CREATE FUNCTION AU_CUT") + length + " (x INT) RETURNS INT READS SQL DATA " +
           "BEGIN DECLARE v VARCHAR(" + length + "); SELECT C INTO v FROM AU_FW; RETURN x; END");
  const char* const changes[] = {
      "INSERT INTO AU_FC VALUES (%(1), 1)",    // the key twice
      "INSERT INTO AU_FC VALUES (%(2), 7)",    // no such parent
      "INSERT INTO AU_FC VALUES (%(500), 1)",  // the check
      "UPDATE AU_FC SET P = %(9) WHERE K = 1",
  };
  for (const char* change : changes) {
    std::vector<std::pair<int32_t, int32_t>> got;  // status, first condition
    for (const char* length : {"8", "2"}) {
      std::string text = change;
      const size_t at = text.find("%(");
      text.replace(at, 2, std::string("AU_CUT") + length + "(");
      SCOPED_TRACE(text);
      const client::SqlOutcome o = Run(text);
      EXPECT_EQ(session().Rollback(), 0);
      EXPECT_LT(o.status, 0);
      got.emplace_back(o.status, o.conditions.empty() ? 0 : o.conditions[0].native_error);
      EXPECT_EQ(got.back().second, o.status) << client::FormatError(o);
    }
    EXPECT_EQ(got[0], got[1]) << change;
  }
}

// OPEN of a cursor already open fails as SQL's OPEN of an open cursor
// does (-14601, 24000), whether the cursor was read from or not and
// whether any FETCH of it follows; a handler for 24000 takes it. A
// cursor closed is opened again.
TEST_F(CallTest, ACursorOpenedTwiceIsRefusedBeforeItsFetch) {
  Ok("CREATE TABLE RW_OC (C VARCHAR(8))");
  Ok("INSERT INTO RW_OC VALUES ('abc')");
  Ok("CREATE TABLE RW_OL (N INTEGER)");
  const std::string head = "BEGIN DECLARE v VARCHAR(8); DECLARE k CURSOR FOR SELECT C FROM RW_OC; ";
  const struct {
    const char* body;
    int32_t code;
  } cases[] = {
      {"OPEN k; OPEN k;", -14601},
      {"OPEN k; OPEN k; FETCH k INTO v;", -14601},
      {"OPEN k; FETCH k INTO v; OPEN k;", -14601},
      {"OPEN k; CLOSE k; OPEN k; FETCH k INTO v; CLOSE k;", 0},
      {"OPEN k; CLOSE k; OPEN k; CLOSE k;", 0},
      {"OPEN k; CLOSE k; CLOSE k;", -14601},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const client::SqlOutcome o = Run(head + c.body + " END");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), c.code) << client::FormatError(o);
  }
  Ok(head +
     "DECLARE CONTINUE HANDLER FOR SQLSTATE '24000' INSERT INTO RW_OL VALUES (1); "
     "OPEN k; OPEN k; INSERT INTO RW_OL VALUES (2); END");
  EXPECT_EQ(All("RW_OL"), (Rows{{"1"}, {"2"}}));
}

}  // namespace
