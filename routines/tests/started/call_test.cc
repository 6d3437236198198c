// CALL through a login: a client's CALL, and a routine's, runs the called
// procedure's program, compiled from its stored source when the calling
// statement is prepared. IN arguments go in, OUT and INOUT arguments come
// back (through a work area of the parameter's type when the argument's
// type differs), a procedure calls another, and one that calls itself runs
// a copy of itself per level, down to the interpreter's bound. Faults are
// the system's own codes: at the prepare for an unknown procedure, a wrong
// argument count or type and a procedure the caller may not execute, at
// the run for a value out of a parameter's range and a recursion too deep.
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
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client_test::Rows;

class CallTest : public client_test::AdminClientTest {
 protected:
  // The rows of a table, ordered by its first column.
  Rows All(const std::string& table) { return Query("SELECT * FROM " + table + " ORDER BY 1"); }
  // A procedure `name` of `body` defined and called with `arguments`: the
  // call's answer is `code`, `table` then holds `rows` and is emptied.
  void CallCase(const std::string& name, const std::string& body, const std::string& arguments,
                int32_t code, const Rows& rows, const std::string& table) {
    int32_t status = 0;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = s.Prepare(
          "CREATE PROCEDURE " + name + " () MODIFIES SQL DATA BEGIN " + body + " END", options);
    }
    EXPECT_EQ(status, 0) << body;
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    if (status < 0) return;
    const std::string call = "CALL " + name + "(" + arguments + ")";
    if (code == 0) {
      Ok(call);
    } else {
      std::string message;
      EXPECT_EQ(Refused(call, &message), code) << body << " " << message;
    }
    EXPECT_EQ(All(table), rows) << body;
    Ok("DELETE FROM " + table);
  }
};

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

// A concatenation assigned to a VARCHAR variable in a called procedure
// (and returned by a function): `w || 'x'` grows w up to its declared
// length; past it, a lost character refuses the call (-10311) and its
// rows, while lost blanks are cut. A CHAR operand keeps its blanks, a
// chain of concatenations goes through temporaries, and a null operand
// makes the value null. (Every such call failed -19301: the assignment
// from a concatenation was not generated.) An empty literal given to a
// parameter is the empty value (it came in as one blank).
TEST_F(CallTest, AConcatenationIsAssignedToAVarchar) {
  Ok("CREATE TABLE CL_T (N INTEGER, W VARCHAR(5), V VARCHAR(20))");
  Define(
      "CREATE PROCEDURE CL_P (IN a VARCHAR(10), IN b CHAR(3), IN n INT, IN tail VARCHAR(2)) "
      "MODIFIES SQL DATA BEGIN DECLARE w VARCHAR(5) DEFAULT ''; DECLARE v VARCHAR(20); "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET w = w || 'x'; SET i = i + 1; END WHILE; "
      "SET w = w || tail; SET v = a || b || w; INSERT INTO CL_T VALUES (n, w, v); END");
  struct Case {
    const char* arguments;
    int32_t code;
    Rows rows;
  } const cases[] = {
      {"'ab', 'cd', 0, ''", 0, {{"0", "", "abcd "}}},
      {"'ab', 'cd', 5, ''", 0, {{"5", "xxxxx", "abcd xxxxx"}}},
      {"'ab', 'cd', 3, 'yz'", 0, {{"3", "xxxyz", "abcd xxxyz"}}},
      {"'ab', 'cd', 5, ' '", 0, {{"5", "xxxxx", "abcd xxxxx"}}},
      {"'ab', 'cd', 6, ''", -10311, {}},
      {"'ab', 'cd', 4, 'yz'", -10311, {}},
      {"NULL, 'cd', 1, ''", 0, {{"1", "x", "NULL"}}},
      {"'', 'cd', 1, ''", 0, {{"1", "x", "cd x"}}},
      {"'ab', 'cd', 2, NULL", 0, {{"2", "NULL", "NULL"}}},
  };
  for (const Case& c : cases) {
    const std::string call = std::string("CALL cl_p(") + c.arguments + ")";
    if (c.code == 0) {
      Ok(call);
    } else {
      EXPECT_EQ(Refused(call), c.code) << call;
    }
    EXPECT_EQ(All("CL_T"), c.rows) << call;
    Ok("DELETE FROM CL_T");
  }
  Define("CREATE FUNCTION CL_F (a VARCHAR(4), b VARCHAR(4)) RETURNS VARCHAR(6) RETURN a || b");
  EXPECT_EQ(Query("SELECT cl_f('abc', 'def') FROM information_schema.ext_onerow"),
            (Rows{{"abcdef"}}));
  EXPECT_EQ(Refused("SELECT cl_f('abcd', 'efg') FROM information_schema.ext_onerow"), -10311);
}

// Concatenations assigned in a procedure's body, one procedure a case: a
// CHAR operand on either side keeps its blanks, a CHAR target takes the
// value padded (a non-blank past its length refused -10311, blanks cut),
// a literal NULL on either side makes the value null, an empty literal
// adds nothing, a chain with a null variable in the middle is null, a
// value of exactly 15000 bytes is kept and one past it refused, and an
// empty literal given to a CHAR, a VARCHAR and an INTEGER parameter is
// the blank-padded, the empty value and a refusal. Binary values alike; a
// national concatenation answers the internal error naming itself.
TEST_F(CallTest, ConcatenationsOfFixedAndVaryingValuesAndNulls) {
  Ok("CREATE TABLE CLX_T (N INTEGER, V VARCHAR(40), C CHAR(5))");
  struct Case {
    const char* body;
    const char* arguments;
    int32_t code;
    Rows rows;
  } const cases[] = {
      {"DECLARE c CHAR(3) DEFAULT 'ab'; DECLARE v VARCHAR(10); SET v = c || 'x'; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "ab x", "NULL"}}},
      {"DECLARE c CHAR(3) DEFAULT 'ab'; DECLARE v VARCHAR(10); SET v = 'x' || c; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "xab ", "NULL"}}},
      {"DECLARE c CHAR(5); SET c = 'ab' || 'c'; INSERT INTO CLX_T VALUES (1, c || '|', c);",
       "",
       0,
       {{"1", "abc  |", "abc"}}},
      {"DECLARE c CHAR(2); SET c = 'ab' || 'c'; INSERT INTO CLX_T VALUES (1, NULL, c);",
       "",
       -10311,
       {}},
      {"DECLARE c CHAR(2); SET c = 'ab' || '  '; INSERT INTO CLX_T VALUES (1, NULL, c);",
       "",
       0,
       {{"1", "NULL", "ab"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = NULL || 'x'; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = 'x' || NULL; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = 'a' || '' || 'b'; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "ab", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = '' || ''; "
       "INSERT INTO CLX_T VALUES (1, v || '|', NULL);",
       "",
       0,
       {{"1", "|", "NULL"}}},
      {"DECLARE v VARCHAR(10); DECLARE z VARCHAR(3); SET v = 'a' || z || 'b'; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      {"DECLARE v VARCHAR(10); SET v = v || 'a'; INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'ab'; SET v = v || v; SET v = v || v; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "abababab", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'ab'; SET v = v || v || v || v || v || v; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       -10311,
       {}},
      {"DECLARE v VARCHAR(3) DEFAULT 'ab'; DECLARE c CHAR(5); SET c = v || 'c'; "
       "INSERT INTO CLX_T VALUES (1, c || '|', c);",
       "",
       0,
       {{"1", "abc  |", "abc"}}},
      {"DECLARE v VARCHAR(3) DEFAULT 'ab'; DECLARE c CHAR(2); SET c = v || 'c'; "
       "INSERT INTO CLX_T VALUES (1, NULL, c);",
       "",
       -10311,
       {}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = NULL || v; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      {"DECLARE v VARCHAR(10) DEFAULT 'q'; SET v = v || NULL; "
       "INSERT INTO CLX_T VALUES (1, v, NULL);",
       "",
       0,
       {{"1", "NULL", "NULL"}}},
      // 7500 bytes twice: exactly 15000; then one more byte.
      {"DECLARE b VARCHAR(15000) DEFAULT ''; DECLARE i INT DEFAULT 0; "
       "WHILE i < 750 DO SET b = b || 'xxxxxxxxxx'; SET i = i + 1; END WHILE; "
       "SET b = b || b; INSERT INTO CLX_T VALUES (CHAR_LENGTH(b), NULL, NULL);",
       "",
       0,
       {{"15000", "NULL", "NULL"}}},
      {"DECLARE b VARCHAR(15000) DEFAULT ''; DECLARE i INT DEFAULT 0; "
       "WHILE i < 750 DO SET b = b || 'xxxxxxxxxx'; SET i = i + 1; END WHILE; "
       "SET b = b || b; SET b = b || 'y'; INSERT INTO CLX_T VALUES (CHAR_LENGTH(b), NULL, NULL);",
       "",
       -10201,
       {}},
      {"DECLARE b VARCHAR(15000) DEFAULT ''; DECLARE i INT DEFAULT 0; "
       "WHILE i < 14 DO SET b = b || b || 'x'; SET i = i + 1; END WHILE; "
       "INSERT INTO CLX_T VALUES (CHAR_LENGTH(b), NULL, NULL);",
       "",
       -10201,
       {}},
  };
  int n = 0;
  for (const Case& c : cases)
    CallCase("CLX_P" + std::to_string(++n), c.body, c.arguments, c.code, c.rows, "CLX_T");
  // An empty literal given to parameters of three types.
  Define(
      "CREATE PROCEDURE CLX_E (IN c CHAR(3), IN v VARCHAR(3)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO CLX_T VALUES (CHAR_LENGTH(v), '<' || c || '>' || v || '|', c); END");
  Ok("INSERT INTO CLX_T VALUES (0, '<   >|', '   ')");
  const Rows direct = All("CLX_T");
  Ok("DELETE FROM CLX_T");
  Ok("CALL clx_e('', '')");
  EXPECT_EQ(All("CLX_T"), direct);
  Ok("DELETE FROM CLX_T");
  Ok("BEGIN CALL clx_e('', ''); END");
  EXPECT_EQ(All("CLX_T"), direct);
  Ok("DELETE FROM CLX_T");
  Define(
      "CREATE PROCEDURE CLX_I (IN k INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO CLX_T VALUES (k, NULL, NULL); END");
  std::string message;
  EXPECT_NE(Refused("CALL clx_i('')", &message), 0) << message;
  EXPECT_EQ(All("CLX_T"), Rows{});
  // A function's RETURN of a chain with a CHAR operand.
  Define("CREATE FUNCTION CLX_F (a CHAR(3), b VARCHAR(4)) RETURNS VARCHAR(8) RETURN a || b || a");
  EXPECT_EQ(Query("SELECT clx_f('x', 'yz') || '|' FROM information_schema.ext_onerow"),
            (Rows{{"x  yzx  |"}}));
  EXPECT_EQ(Query("SELECT clx_f(NULL, 'yz') FROM information_schema.ext_onerow"), (Rows{{"NULL"}}));
  // Only blanks lost past the RETURNS type's length: cut.
  EXPECT_EQ(Query("SELECT clx_f('x', 'yzw') || '|' FROM information_schema.ext_onerow"),
            (Rows{{"x  yzwx |"}}));
  EXPECT_EQ(Refused("SELECT clx_f('xy', 'yzwv') FROM information_schema.ext_onerow"), -10311);
  // Binary values: two fixed ones make a fixed value of both lengths, a
  // varying one a varying value, a null operand a null.
  Ok("CREATE TABLE CLX_B (N INTEGER, B VARBINARY(8), F BINARY(4))");
  Define(
      "CREATE PROCEDURE CLX_BP (IN x BINARY(2), IN y VARBINARY(3)) MODIFIES SQL DATA BEGIN "
      "DECLARE f BINARY(4); DECLARE v VARBINARY(8); SET f = x || x; SET v = x || y; "
      "INSERT INTO CLX_B VALUES (1, v, f); SET v = y || x || y; "
      "INSERT INTO CLX_B VALUES (2, v, NULL); END");
  const struct {
    const char* arguments;
    Rows rows;
  } binaries[] = {
      {"X'0A0B', X'0C'", {{"1", "X'0A0B0C'", "X'0A0B0A0B'"}, {"2", "X'0C0A0B0C'", "NULL"}}},
      {"NULL, X'0C'", {{"1", "NULL", "NULL"}, {"2", "NULL", "NULL"}}},
      {"X'0A0B', NULL", {{"1", "NULL", "X'0A0B0A0B'"}, {"2", "NULL", "NULL"}}},
  };
  for (const auto& b : binaries) {
    Ok(std::string("CALL clx_bp(") + b.arguments + ")");
    EXPECT_EQ(All("CLX_B"), b.rows) << b.arguments;
    Ok("DELETE FROM CLX_B");
  }
  // A national concatenation appends national characters (AUV).
  Define(
      "CREATE PROCEDURE CLX_N () MODIFIES SQL DATA BEGIN DECLARE w NCHAR VARYING(6); "
      "DECLARE u NCHAR VARYING(3) DEFAULT 'ab'; SET w = u || u; "
      "IF w = N'abab' THEN INSERT INTO CLX_T VALUES (1, NULL, NULL); END IF; END");
  Ok("CALL clx_n()");
  EXPECT_EQ(All("CLX_T"), (Rows{{"1", "NULL", "NULL"}}));
}

// Concatenations and character assignments (national varying values among
// them) and arithmetic with a NULL literal on either side, in procedures
// called through the client, each statement's outcome and a query's rows
// compared with PostgreSQL 15's recorded ones.
TEST_F(CallTest, ConcatenationsAndCharacterAssignmentsAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_concatenation.sql",
                                             data + "/routine_concatenation_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            31u);
}

// NULL literals in routines' expressions (arithmetic of every type,
// signs, CAST, CASE, COALESCE and NULLIF with the NULL first, last or
// alone, comparisons in IF, NOT and WHILE, SET, RETURN and defaults), each
// statement's outcome and a query's rows compared with PostgreSQL 15's
// recorded ones. An operator with a NULL on both sides has no type to take
// and is refused where it is defined (-12756 at the operator, nothing
// stored), as PostgreSQL refuses it where its body is compiled.
TEST_F(CallTest, NullLiteralsInExpressionsAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_null_literals.sql",
                                             data + "/routine_null_literals_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            29u);
  for (const char* set : {"SET i = NULL + NULL;", "SET i = (NULL - NULL) * a;",
                          "SET i = a + (NULL / NULL);", "SET i = -(NULL * NULL);"}) {
    SCOPED_TRACE(set);
    client::SqlOutcome o = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE NL_BOTH (IN a INT) BEGIN DECLARE i INT; " + std::string(set) + " END");
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Refused(o), -12756) << client::FormatError(o);
    EXPECT_EQ(Objects("NL_BOTH"), Rows{});
  }
  // CAST gives a NULL its target type, so an operator over it is typed
  // and its value null; a CAST of a value runs, the operator's NULL making
  // the value null.
  const struct {
    const char* set;
    int32_t code;
  } casts[] = {{"SET i = CAST(NULL AS INT) + a;", 0}, {"SET i = CAST(a AS INT) / NULL;", 0}};
  for (const auto& c : casts) {
    SCOPED_TRACE(c.set);
    Define("CREATE PROCEDURE NL_CAST (IN a INT) BEGIN DECLARE i INT; " + std::string(c.set) +
           " END");
    std::string message;
    EXPECT_EQ(Refused("CALL NL_CAST(3)", &message), c.code) << message;
    Ok("DROP PROCEDURE NL_CAST");
  }
}
// Temporaries given values of different types across the branches of a
// CASE, COALESCE or NULLIF (INTEGER and DECIMAL(30, 10), DECIMAL and FLOAT,
// REAL and FLOAT beside INTEGER and DECIMAL, CHAR(1) and VARCHAR(100),
// VARCHAR and national values beside a NULL), nested in arithmetic, a
// merged DECIMAL widened to hold both values' integer digits; comparisons
// with NULL literals as conditions of IF, WHILE and UNTIL, under NOT, and
// in IN lists; NULL given to IN and
// INOUT parameters; RETURN NULL from functions of each type; NULL into
// CHAR, VARCHAR and DECIMAL variables: each outcome and a query's
// rows compared with PostgreSQL 15's recorded ones.
TEST_F(CallTest, TemporariesOfMergedTypesAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_null_merges.sql",
                                             data + "/routine_null_merges_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            48u);
}

// A CASE or COALESCE whose branches are fixed character values of
// different lengths is of the fixed type of the longer: every branch's
// value is padded to it, whether the branch is a literal, a variable or a
// concatenation of fixed values (CHAR(1) || CHAR(1) is CHAR(2)), so that
// one CASE gives one value for 'ab' and for 'a' || 'b'. A concatenation
// alone keeps its own length.
TEST_F(CallTest, FixedConcatenationsInACaseTakeTheMergedFixedType) {
  Ok("CREATE TABLE RM_T (K INTEGER, S VARCHAR(20))");
  Define(
      "CREATE PROCEDURE RM_P (IN a INT) MODIFIES SQL DATA BEGIN DECLARE s VARCHAR(20); "
      "DECLARE c1 CHAR(1) DEFAULT 'c'; DECLARE c2 CHAR(1) DEFAULT 'd'; "
      "SET s = CASE WHEN a > 0 THEN 'ab' ELSE 'abcdefg' END; INSERT INTO RM_T VALUES (1, s); "
      "SET s = CASE WHEN a > 0 THEN 'a' || 'b' ELSE 'abcdefg' END; INSERT INTO RM_T VALUES (2, s); "
      "SET s = CASE WHEN a > 0 THEN c1 || c2 ELSE 'abcdefg' END; INSERT INTO RM_T VALUES (3, s); "
      "SET s = COALESCE(NULL, c1 || c2, 'abcdefg'); INSERT INTO RM_T VALUES (4, s); "
      "SET s = c1 || c2; INSERT INTO RM_T VALUES (5, s); END");
  Ok("CALL RM_P(1)");
  EXPECT_EQ(Query("SELECT K, CHAR_LENGTH(S), S FROM RM_T ORDER BY K"), (Rows{{"1", "7", "ab     "},
                                                                             {"2", "7", "ab     "},
                                                                             {"3", "7", "cd     "},
                                                                             {"4", "7", "cd     "},
                                                                             {"5", "2", "cd"}}));
}

// DATE, TIME and TIMESTAMP values in routines (defaults of a literal, NULL
// and CURRENT_DATE; assignments between variables, from parameters and from
// CURRENT_DATE and CURRENT_TIMESTAMP; a TIME's and a TIMESTAMP's fraction
// cut to the target's digits, a time below one second among them; CASE and
// COALESCE over dates; a function's DATE result), each outcome and a
// query's rows compared with PostgreSQL 15's recorded ones.
TEST_F(CallTest, DatesAndTimesInRoutinesAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_datetime.sql",
                                             data + "/routine_datetime_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            15u);
}

// Built-in functions and CAST in routines' SET, CASE, IF and a function's
// RETURN give PostgreSQL 15's values (the routines in PL/pgSQL), NULL
// arguments null ones; a CAST that does not fit, a text that is no number
// and a remainder by zero fail in its classes (22).
TEST_F(CallTest, BuiltinFunctionsInRoutinesAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_builtins.sql",
                                             data + "/routine_builtins_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            18u);
}

// Concatenations of fixed operands in every place a routine reads one:
// CHAR(3) || CHAR(2) (every blank of each kept) into CHAR targets shorter
// (only blanks lost: cut; else -10311), equal and longer (padded), into
// VARCHAR targets alike; chains of three and four; a NULL in every
// position of a chain, NULL || NULL; concatenations in IF and WHILE
// conditions and in a function's RETURN; binary values of zero bytes; a
// fixed result of exactly 15000 bytes. Each case its own procedure, whose
// call either keeps its row or is refused with nothing kept.
TEST_F(CallTest, FixedConcatenationsInTargetsConditionsAndReturns) {
  Ok("CREATE TABLE CFX_T (N INTEGER, V VARCHAR(40))");
  const std::string ab = "DECLARE a CHAR(3) DEFAULT 'ab'; DECLARE b CHAR(2) DEFAULT 'c'; ";
  const std::string into = "INSERT INTO CFX_T VALUES (1, t || '|'); ";
  struct Case {
    std::string body;
    int32_t code;
    Rows rows;
  } const cases[] = {
      {ab + "DECLARE t CHAR(5); SET t = a || b; " + into, 0, {{"1", "ab c |"}}},
      {ab + "DECLARE t CHAR(4); SET t = a || b; " + into, 0, {{"1", "ab c|"}}},
      {ab + "DECLARE t CHAR(8); SET t = a || b; " + into, 0, {{"1", "ab c    |"}}},
      {"DECLARE a CHAR(3) DEFAULT 'abc'; DECLARE b CHAR(2) DEFAULT 'de'; DECLARE t CHAR(4); "
       "SET t = a || b; " +
           into,
       -10311,
       {}},
      {"DECLARE a CHAR(3) DEFAULT 'abc'; DECLARE b CHAR(2) DEFAULT 'de'; DECLARE t CHAR(5); "
       "SET t = a || b; " +
           into,
       0,
       {{"1", "abcde|"}}},
      {ab + "DECLARE t VARCHAR(10); SET t = a || b; " + into, 0, {{"1", "ab c |"}}},
      {ab + "DECLARE t VARCHAR(4); SET t = a || b; " + into, 0, {{"1", "ab c|"}}},
      {ab + "DECLARE t VARCHAR(3); SET t = a || b; " + into, -10311, {}},
      {ab + "DECLARE t VARCHAR(20); SET t = a || b || a; " + into, 0, {{"1", "ab c ab |"}}},
      {ab + "DECLARE t CHAR(10); SET t = a || b || a || b; " + into, 0, {{"1", "ab c ab c |"}}},
      {ab + "DECLARE t CHAR(12); SET t = b || 'x' || a || ''; " + into,
       0,
       {{"1", "c xab       |"}}},
      // A NULL in every position of a chain, and nothing but NULLs.
      {ab + "DECLARE t VARCHAR(20) DEFAULT 'q'; SET t = NULL || a || b; " + into,
       0,
       {{"1", "NULL"}}},
      {ab + "DECLARE t VARCHAR(20) DEFAULT 'q'; SET t = a || NULL || b; " + into,
       0,
       {{"1", "NULL"}}},
      {ab + "DECLARE t VARCHAR(20) DEFAULT 'q'; SET t = a || b || NULL; " + into,
       0,
       {{"1", "NULL"}}},
      {ab + "DECLARE t CHAR(6) DEFAULT 'q'; SET t = NULL || a || b; " + into, 0, {{"1", "NULL"}}},
      {ab + "DECLARE n CHAR(2); DECLARE t VARCHAR(20) DEFAULT 'q'; SET t = a || n || b; " + into,
       0,
       {{"1", "NULL"}}},
      // Conditions.
      {ab + "IF a || b = 'ab c ' THEN INSERT INTO CFX_T VALUES (1, 'eq'); "
            "ELSE INSERT INTO CFX_T VALUES (1, 'ne'); END IF;",
       0,
       {{"1", "eq"}}},
      {ab + "IF b || a <> 'c ab ' THEN INSERT INTO CFX_T VALUES (1, 'ne'); "
            "ELSE INSERT INTO CFX_T VALUES (1, 'eq'); END IF;",
       0,
       {{"1", "eq"}}},
      {ab + "IF (NULL || a) IS NULL THEN INSERT INTO CFX_T VALUES (1, 'null'); "
            "ELSE INSERT INTO CFX_T VALUES (1, 'value'); END IF;",
       0,
       {{"1", "null"}}},
      {ab + "IF a || NULL = 'ab ' THEN INSERT INTO CFX_T VALUES (1, 'eq'); "
            "ELSE INSERT INTO CFX_T VALUES (1, 'else'); END IF;",
       0,
       {{"1", "else"}}},
      {ab + "DECLARE t VARCHAR(20) DEFAULT ''; DECLARE i INT DEFAULT 0; "
            "WHILE t || a || b <> 'xxxab c ' AND i < 20 DO SET t = t || 'x'; SET i = i + 1; "
            "END WHILE; INSERT INTO CFX_T VALUES (i, t || '|');",
       0,
       {{"3", "xxx|"}}},
      {ab + "DECLARE i INT DEFAULT 0; WHILE (NULL || a) = 'ab ' AND i < 9 DO SET i = i + 1; "
            "END WHILE; INSERT INTO CFX_T VALUES (i, 'done');",
       0,
       {{"0", "done"}}},
      // The 15000-byte bound: two fixed operands that fill it exactly.
      {"DECLARE a CHAR(7500) DEFAULT 'a'; DECLARE b CHAR(7500) DEFAULT 'b'; "
       "DECLARE t VARCHAR(15000); SET t = a || b; "
       "INSERT INTO CFX_T VALUES (CHAR_LENGTH(t), SUBSTRING(t FROM 7500 FOR 3));",
       0,
       {{"15000", " b "}}},
  };
  int n = 0;
  for (const Case& c : cases)
    CallCase("CFX_P" + std::to_string(++n), c.body, "", c.code, c.rows, "CFX_T");
  // Nothing but NULLs has no type to take: refused at the definition.
  for (const char* body : {"SET t = NULL || NULL;", "SET t = NULL || NULL || NULL;"}) {
    client::Statement st(&session());
    client::PrepareOptions options;
    options.kind = 3;
    EXPECT_EQ(st.Prepare(std::string("CREATE PROCEDURE CFX_NN () BEGIN DECLARE t VARCHAR(20); ") +
                             body + " END",
                         options),
              -12756)
        << body;
    EXPECT_EQ(session().Rollback(), 0);
  }
  // RETURN of fixed concatenations: into a CHAR of their length, a shorter
  // one (only blanks lost), a VARCHAR; null on either side.
  Define("CREATE FUNCTION CFX_F1 (a CHAR(3), b CHAR(2)) RETURNS CHAR(5) RETURN a || b");
  Define("CREATE FUNCTION CFX_F2 (a CHAR(3), b CHAR(2)) RETURNS CHAR(4) RETURN a || b");
  Define("CREATE FUNCTION CFX_F3 (a CHAR(3), b CHAR(2)) RETURNS VARCHAR(9) RETURN NULL || a || b");
  Define("CREATE FUNCTION CFX_F4 (a CHAR(3), b CHAR(2)) RETURNS VARCHAR(9) RETURN b || a || NULL");
  EXPECT_EQ(Query("SELECT cfx_f1('ab', 'c') || '|', cfx_f2('ab', 'c') || '|' "
                  "FROM information_schema.ext_onerow"),
            (Rows{{"ab c |", "ab c|"}}));
  EXPECT_EQ(Refused("SELECT cfx_f2('abc', 'de') FROM information_schema.ext_onerow"), -10311);
  EXPECT_EQ(Query("SELECT cfx_f3('ab', 'c'), cfx_f4('ab', 'c') FROM information_schema.ext_onerow"),
            (Rows{{"NULL", "NULL"}}));
  // Binary values of zero bytes: BINARY(1) || BINARY(2) into a VARBINARY,
  // BINARY(2) || BINARY(2) into a BINARY of that length; a byte lost
  // refuses the call.
  Ok("CREATE TABLE CFX_B (N INTEGER, B VARBINARY(8), F BINARY(4))");
  Define(
      "CREATE PROCEDURE CFX_BP (IN x BINARY(1), IN y BINARY(2)) MODIFIES SQL DATA BEGIN "
      "DECLARE v VARBINARY(8); DECLARE f BINARY(4); SET v = x || y; SET f = y || y; "
      "INSERT INTO CFX_B VALUES (OCTET_LENGTH(v), v, f); END");
  Ok("CALL cfx_bp(X'00', X'0000')");
  EXPECT_EQ(All("CFX_B"), (Rows{{"3", "X'000000'", "X'00000000'"}}));
  Define(
      "CREATE PROCEDURE CFX_BQ (IN y BINARY(2)) MODIFIES SQL DATA BEGIN "
      "DECLARE f BINARY(3); SET f = y || y; INSERT INTO CFX_B VALUES (9, NULL, NULL); END");
  std::string message;
  EXPECT_EQ(Refused("CALL cfx_bq(X'0000')", &message), -10311) << message;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CFX_B WHERE N = 9"), (Rows{{"0"}}));
}

// National values assigned in a procedure over a login: characters past
// one byte (U+20AC, U+65E5, sent as a client's national parameter) and
// past 127 given to NCHAR VARYING and NCHAR variables of room enough, of
// too little (only blanks lost: cut; else -10311) and to a VARCHAR or
// CHAR, where a character past one byte cannot be kept (-10351, the
// conversion's own refusal, unless a character is cut: -10311); a
// VARCHAR's characters given to a national variable; nothing kept by a
// refused call. (The client shows a character past one byte as "?".)
TEST_F(CallTest, NationalValuesAssignedAcrossWidthsAndCharacterSets) {
  Ok("CREATE TABLE CNX_S (K INTEGER, W NCHAR VARYING(10))");
  Ok("CREATE TABLE CNX_T (K INTEGER, W NCHAR VARYING(12), V VARCHAR(12))");
  {
    // Row 1: U+00E4, U+20AC, U+65E5.
    client::Statement st(&session());
    ASSERT_EQ(st.Prepare("INSERT INTO CNX_S VALUES (?, ?)"), 0);
    const client::StatementDescription& d = st.description();
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(
                  d, {client::Value::Integer(1), client::Value::Text("\xe4xy")}, &set),
              0);
    const size_t at = static_cast<size_t>(d.parameters[0].bytes) + 1;
    for (const auto& [k, a, b] : {std::tuple{1, 0x20, 0xAC}, std::tuple{2, 0x65, 0xE5}}) {
      set[at + 3 * k + 1] = static_cast<uint8_t>(a);
      set[at + 3 * k + 2] = static_cast<uint8_t>(b);
    }
    client::Message e =
        client::ExecuteRequest(session().usr(), st.handle(), 1, {set}, d.set_words(), 8);
    ASSERT_EQ(session().Exchange(&e), 0);
    ASSERT_EQ(e.Word(3), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  Ok("INSERT INTO CNX_S VALUES (2, '\xe4\xe9  ')");
  Ok("INSERT INTO CNX_S VALUES (3, 'ab   ')");
  EXPECT_EQ(Query("SELECT K, W, CHAR_LENGTH(W) FROM CNX_S ORDER BY K"),
            (Rows{{"1", "\xe4??", "3"}, {"2", "\xe4\xe9  ", "4"}, {"3", "ab   ", "5"}}));
  struct Case {
    int key;
    std::string body;
    int32_t code;
    Rows rows;
  } const cases[] = {
      {1,
       "DECLARE w NCHAR VARYING(3); SET w = u; INSERT INTO CNX_T VALUES (1, w || '|', NULL);",
       0,
       {{"1", "\xe4??|", "NULL"}}},
      {1,
       "DECLARE f NCHAR(5); SET f = u; INSERT INTO CNX_T VALUES (1, f || '|', NULL);",
       0,
       {{"1", "\xe4??  |", "NULL"}}},
      {1,
       "DECLARE w NCHAR VARYING(2); SET w = u; INSERT INTO CNX_T VALUES (1, w, NULL);",
       -10311,
       {}},
      {1, "DECLARE f NCHAR(2); SET f = u; INSERT INTO CNX_T VALUES (1, f, NULL);", -10311, {}},
      {2,
       "DECLARE w NCHAR VARYING(2); SET w = u; INSERT INTO CNX_T VALUES (2, w || '|', NULL);",
       0,
       {{"2", "\xe4\xe9|", "NULL"}}},
      {2,
       "DECLARE f NCHAR(3); SET f = u; INSERT INTO CNX_T VALUES (2, f || '|', NULL);",
       0,
       {{"2", "\xe4\xe9 |", "NULL"}}},
      // To single-byte values.
      {1, "DECLARE v VARCHAR(10); SET v = u; INSERT INTO CNX_T VALUES (1, NULL, v);", -10351, {}},
      {1, "DECLARE c CHAR(10); SET c = u; INSERT INTO CNX_T VALUES (1, NULL, c);", -10351, {}},
      {1, "DECLARE v VARCHAR(1); SET v = u; INSERT INTO CNX_T VALUES (1, NULL, v);", -10311, {}},
      {3,
       "DECLARE v VARCHAR(3); SET v = u; INSERT INTO CNX_T VALUES (3, NULL, v || '|');",
       0,
       {{"3", "NULL", "ab |"}}},
      {3, "DECLARE v VARCHAR(1); SET v = u; INSERT INTO CNX_T VALUES (3, NULL, v);", -10311, {}},
      {2,
       "DECLARE v VARCHAR(3); SET v = u; INSERT INTO CNX_T VALUES (2, NULL, v || '|');",
       0,
       {{"2", "NULL", "\xe4\xe9 |"}}},
      {2,
       "DECLARE c CHAR(6); SET c = u; INSERT INTO CNX_T VALUES (2, NULL, c || '|');",
       0,
       {{"2", "NULL", "\xe4\xe9    |"}}},
      // From single-byte values.
      {3,
       "DECLARE v VARCHAR(6) DEFAULT 'ab    '; DECLARE w NCHAR VARYING(3); SET w = v; "
       "INSERT INTO CNX_T VALUES (3, w || '|', NULL);",
       0,
       {{"3", "ab |", "NULL"}}},
      {3,
       "DECLARE v VARCHAR(6) DEFAULT 'abcd'; DECLARE w NCHAR VARYING(3); SET w = v; "
       "INSERT INTO CNX_T VALUES (3, w, NULL);",
       -10311,
       {}},
      {3,
       "DECLARE c CHAR(2) DEFAULT '\xe4'; DECLARE f NCHAR(4); SET f = c; "
       "INSERT INTO CNX_T VALUES (3, f || '|', NULL);",
       0,
       {{"3", "\xe4   |", "NULL"}}},
      {3,
       "DECLARE w NCHAR VARYING(6); SET w = NULL; SET u = w; "
       "INSERT INTO CNX_T VALUES (3, u, NULL);",
       0,
       {{"3", "NULL", "NULL"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The body's declarations, then the value read, then its statements.
    const size_t split = c.body.find("SET ");
    CallCase("CNX_P" + std::to_string(++n),
             "DECLARE u NCHAR VARYING(10); " + c.body.substr(0, split) +
                 "SELECT W INTO u FROM CNX_S WHERE K = " + std::to_string(c.key) + "; " +
                 c.body.substr(split),
             "", c.code, c.rows, "CNX_T");
  }
}

// Binary assignments in a procedure's body, one procedure a case: a
// BINARY(4) target takes a value of exactly its length and refuses a
// shorter fixed one (-10307) and a longer one (-10311); from a varying
// value it is padded with X'00'; a VARBINARY(4) target takes any value up
// to its length and refuses any byte past it (-10311), trailing X'00' and
// blanks alike; a NULL makes either null. Each literal case gives what an
// INSERT of the same literal into a column of the target's type gives. A
// call's argument is held to its parameter alike, a RETURN to its type.
TEST_F(CallTest, BinaryTargetsArePaddedWithZerosAndLoseNoByte) {
  Ok("CREATE TABLE CBN_T (N INTEGER, B BINARY(4), V VARBINARY(4))");
  const std::string declare =
      "DECLARE b BINARY(4); DECLARE v VARBINARY(4); DECLARE w VARBINARY(6) DEFAULT X'0A0B'; "
      "DECLARE f BINARY(2) DEFAULT X'0C0D'; DECLARE g BINARY(5) DEFAULT X'0102030405'; ";
  const std::string into = " INSERT INTO CBN_T VALUES (1, b, v);";
  struct Case {
    std::string set;
    int32_t code;
    Rows rows;
    std::string insert;  // the same value given to the column directly
  } const cases[] = {
      {"SET b = X'0A0B0C0D';", 0, {{"1", "X'0A0B0C0D'", "NULL"}}, "X'0A0B0C0D', NULL"},
      {"SET b = X'0A0B';", -10307, {}, "X'0A0B', NULL"},
      {"SET b = X'0A0B0C0D0E';", -10311, {}, "X'0A0B0C0D0E', NULL"},
      {"SET b = X'0A0B0C0D00';", -10311, {}, "X'0A0B0C0D00', NULL"},
      {"SET v = X'0A';", 0, {{"1", "NULL", "X'0A'"}}, "NULL, X'0A'"},
      {"SET v = X'0A0B0C0D';", 0, {{"1", "NULL", "X'0A0B0C0D'"}}, "NULL, X'0A0B0C0D'"},
      {"SET v = X'0A0B0C0D0E';", -10311, {}, "NULL, X'0A0B0C0D0E'"},
      {"SET v = X'0A0B0C0D20';", -10311, {}, "NULL, X'0A0B0C0D20'"},
      {"SET b = w;", 0, {{"1", "X'0A0B0000'", "NULL"}}, ""},
      {"SET w = X'0A0B0C0D0E'; SET b = w;", -10311, {}, ""},
      {"SET b = f;", -10307, {}, ""},
      {"SET b = g;", -10311, {}, ""},
      {"SET v = f; SET b = X'01020304';", 0, {{"1", "X'01020304'", "X'0C0D'"}}, ""},
      {"SET v = g;", -10311, {}, ""},
      {"SET b = X'01020304'; SET v = b; SET b = NULL;", 0, {{"1", "NULL", "X'01020304'"}}, ""},
      {"SET v = X'0102'; SET w = v; SET v = NULL; SET b = X'0A0B0C0D'; SET v = w;",
       0,
       {{"1", "X'0A0B0C0D'", "X'0102'"}},
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    CallCase("CBN_P" + std::to_string(++n), declare + c.set + into, "", c.code, c.rows, "CBN_T");
    if (c.insert.empty()) continue;
    const std::string insert = "INSERT INTO CBN_T VALUES (1, " + c.insert + ")";
    if (c.code == 0) {
      Ok(insert);
    } else {
      EXPECT_EQ(Refused(insert), c.code) << insert;
    }
    EXPECT_EQ(All("CBN_T"), c.rows) << insert;
    Ok("DELETE FROM CBN_T");
  }
  // Arguments of each length given to BINARY(2) and VARBINARY(2)
  // parameters: a longer one is refused, never cut.
  Ok("CREATE TABLE CBN_A_T (N INTEGER, B BINARY(2), V VARBINARY(2))");
  Define(
      "CREATE PROCEDURE CBN_A (IN b BINARY(2), IN v VARBINARY(2)) MODIFIES SQL DATA "
      "BEGIN INSERT INTO CBN_A_T VALUES (2, b, v); END");
  const struct {
    const char* arguments;
    int32_t code;
    Rows rows;
  } arguments[] = {
      {"X'0A0B', X'0C'", 0, {{"2", "X'0A0B'", "X'0C'"}}},
      {"X'0A0B', NULL", 0, {{"2", "X'0A0B'", "NULL"}}},
      {"X'0A', X'0C'", -10307, {}},
      {"X'0A0B0C', X'0C'", -10311, {}},
      {"X'0A0B', X'0C0D0E'", -10311, {}},
  };
  for (const auto& a : arguments) {
    const std::string call = std::string("CALL cbn_a(") + a.arguments + ")";
    if (a.code == 0) {
      Ok(call);
    } else {
      EXPECT_EQ(Refused(call), a.code) << call;
    }
    EXPECT_EQ(All("CBN_A_T"), a.rows) << call;
    Ok("DELETE FROM CBN_A_T");
  }
  // A function's RETURN of each length into its BINARY(3) result.
  Define(
      "CREATE FUNCTION CBN_F (k INT) RETURNS BINARY(3) BEGIN "
      "IF k = 2 THEN RETURN X'0102'; END IF; IF k = 4 THEN RETURN X'01020304'; END IF; "
      "RETURN X'010203'; END");
  EXPECT_EQ(Query("SELECT cbn_f(3) FROM information_schema.ext_onerow"), (Rows{{"X'010203'"}}));
  EXPECT_EQ(Refused("SELECT cbn_f(2) FROM information_schema.ext_onerow"), -10307);
  EXPECT_EQ(Refused("SELECT cbn_f(4) FROM information_schema.ext_onerow"), -10311);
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

// Character and binary values are of two classes: a value of one given to
// a target of the other is refused where the routine is defined (-12748,
// nothing stored), whichever road it takes: SET, RETURN of a function's
// result, an argument for a called procedure's parameter, a variable's
// default. Within each class the same roads are stored and run.
TEST_F(CallTest, CharacterAndBinaryValuesAreNotAssignedToEachOther) {
  Define("CREATE PROCEDURE CB_PB (IN b VARBINARY(10)) BEGIN END");
  Define("CREATE PROCEDURE CB_PC (IN c VARCHAR(10)) BEGIN END");
  struct Road {
    const char* binary_target;     // a character value given to a binary target
    const char* character_target;  // a binary value given to a character target
  } const roads[] = {
      {"CREATE PROCEDURE CB_X () BEGIN DECLARE b VARBINARY(10); SET b = 'abc'; END",
       "CREATE PROCEDURE CB_X () BEGIN DECLARE c VARCHAR(10); SET c = X'0A0B'; END"},
      {"CREATE FUNCTION CB_X (a INT) RETURNS VARBINARY(10) RETURN 'abc'",
       "CREATE FUNCTION CB_X (a INT) RETURNS VARCHAR(10) RETURN X'0A0B'"},
      {"CREATE FUNCTION CB_X (a INT) RETURNS BINARY(3) BEGIN DECLARE c CHAR(3) DEFAULT 'abc'; "
       "RETURN c; END",
       "CREATE FUNCTION CB_X (a INT) RETURNS CHAR(3) BEGIN DECLARE b BINARY(3) DEFAULT X'0A0B0C'; "
       "RETURN b; END"},
      {"CREATE FUNCTION CB_X (a INT) RETURNS VARBINARY(10) RETURN 'a' || 'b'",
       "CREATE FUNCTION CB_X (a INT) RETURNS VARCHAR(10) RETURN X'0A' || X'0B'"},
      {"CREATE PROCEDURE CB_X () BEGIN CALL cb_pb('abc'); END",
       "CREATE PROCEDURE CB_X () BEGIN CALL cb_pc(X'0A0B'); END"},
      {"CREATE PROCEDURE CB_X () BEGIN DECLARE b VARBINARY(10) DEFAULT 'abc'; END",
       "CREATE PROCEDURE CB_X () BEGIN DECLARE c VARCHAR(10) DEFAULT X'0A0B'; END"},
  };
  for (const Road& road : roads) {
    for (const char* text : {road.binary_target, road.character_target}) {
      SCOPED_TRACE(text);
      client::SqlOutcome o = client_test::DefiningRoutines(session())(text);
      EXPECT_EQ(session().Rollback(), 0);
      EXPECT_EQ(Refused(o), -12748) << client::FormatError(o);
      EXPECT_EQ(Objects("CB_X"), Rows{});
    }
  }
  Define("CREATE FUNCTION CB_FB (a INT) RETURNS VARBINARY(10) RETURN X'0A0B'");
  Define("CREATE FUNCTION CB_FC (a INT) RETURNS VARCHAR(10) RETURN 'a' || 'bc'");
  Define(
      "CREATE FUNCTION CB_FF (a INT) RETURNS BINARY(3) BEGIN DECLARE b VARBINARY(2) "
      "DEFAULT X'0A0B'; RETURN b; END");
  EXPECT_EQ(Query("SELECT cb_fb(1), cb_fc(1), cb_ff(1) FROM information_schema.ext_onerow"),
            (Rows{{"X'0A0B'", "abc", "X'0A0B00'"}}));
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

}  // namespace

namespace {

using client_test::Rows;

class FunctionCallTest : public client_test::AdminClientTest {
 protected:
  // A definition prepared as kind 3 and committed (rolled back when
  // refused): the prepare's status.
  int32_t Prepared(const std::string& text) {
    int32_t status = 0;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = s.Prepare(text, options);
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    return status;
  }
  // The statements the server holds, every session's.
  int32_t KernelStatements() const { return Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS); }
  // A CREATE of routine `name` refused -12735 with `message`, nothing
  // stored.
  void RefusedArgumentCount(const std::string& text, const std::string& name,
                            const std::string& message) {
    SCOPED_TRACE(text);
    const client::SqlOutcome o = Run(text);
    std::string got;
    EXPECT_EQ(Refused(o, &got), -12735) << client::FormatError(o);
    EXPECT_EQ(got, message);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Objects(name), Rows{});
  }
};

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

}  // namespace

namespace {

using client::Value;
using client_test::Rows;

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

}  // namespace

namespace {

using client_test::Rows;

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

}  // namespace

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

namespace {

// A binary literal that is no string of whole bytes (an odd count of
// digits, a character no hexadecimal digit) is the user's error in a
// routine as in an INSERT of it (the scanner's -12124), at the block's
// prepare and at a procedure's CREATE; whole bytes are taken, in either
// case of digits.
TEST_F(CallTest, ABadBinaryLiteralIsTheUsersErrorInARoutine) {
  Ok("CREATE TABLE CBL_T (N INTEGER, V VARBINARY(4))");
  const struct {
    const char* literal;
    int32_t code;
    const char* value;
  } cases[] = {
      {"X'ABC'", -12124, nullptr},
      {"X'GG'", -12124, nullptr},
      {"X'0A0'", -12124, nullptr},
      {"X'0G'", -12124, nullptr},
      {"X'0a0B'", 0, "X'0A0B'"},
      {"X'0102'", 0, "X'0102'"},
      // A doubled quote among the digits is no digit, as in a statement.
      {"X'0A''0B'", -12124, nullptr},
      {"X''''", -12124, nullptr},
      {"X'0A0B'''", -12124, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string insert = std::string("INSERT INTO CBL_T VALUES (1, ") + c.literal + ")";
    EXPECT_EQ(Refused(insert), c.code);
    const std::string body = std::string("BEGIN DECLARE v VARBINARY(4); SET v = ") + c.literal +
                             "; INSERT INTO CBL_T VALUES (2, v); END";
    EXPECT_EQ(Refused(body), c.code);
    EXPECT_EQ(Refused("CREATE PROCEDURE CBL_P () MODIFIES SQL DATA " + body), c.code);
    EXPECT_EQ(All("CBL_T"), Rows{});
    if (c.code != 0) continue;
    Ok(body);
    EXPECT_EQ(All("CBL_T"), (Rows{{"2", c.value}}));
    Ok("DELETE FROM CBL_T");
  }
}

}  // namespace

namespace {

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

}  // namespace

namespace {

// A concatenation of fixed values, wherever a routine reads it, gives what
// the literal of its value gives: in a CASE, COALESCE or NULLIF beside a
// longer fixed value it is padded to the merged type as the literal is;
// beside a varying value it stays unpadded; in a chain, a condition, a
// shorter target. Each pair runs as a block, and
// both of a pair end alike (the same code, the same row kept).
TEST_F(CallTest, ProbeFixedConcatenationsAgreeWithTheirLiterals) {
  Ok("CREATE TABLE PCL_T (K INTEGER, S VARCHAR(40), B VARBINARY(20), N INTEGER)");
  const std::string declarations =
      "DECLARE a INT DEFAULT 1; DECLARE s VARCHAR(40); DECLARE b VARBINARY(20); "
      "DECLARE n INT; DECLARE c1 CHAR(1) DEFAULT 'c'; DECLARE c2 CHAR(1) DEFAULT 'd'; "
      "DECLARE c3 CHAR(2) DEFAULT 'e'; DECLARE v VARCHAR(5) DEFAULT 'd'; "
      "DECLARE vcd VARCHAR(5) DEFAULT 'cd'; DECLARE b1 BINARY(1) DEFAULT X'0A'; "
      "DECLARE b2 BINARY(2) DEFAULT X'0B0C'; DECLARE c CHAR(1); DECLARE i INT DEFAULT 5; ";
  const struct {
    const char* concatenated;  // statements over a concatenation
    const char* literal;       // the same over the literal of its value
  } pairs[] = {
      {"SET s = CASE WHEN a > 0 THEN c1 || c2 || c3 ELSE 'abcdefg' END;",
       "SET s = CASE WHEN a > 0 THEN 'cde ' ELSE 'abcdefg' END;"},
      {"SET s = CASE WHEN a > 0 THEN (c1 || c2) || 'x' ELSE 'abcdefg' END;",
       "SET s = CASE WHEN a > 0 THEN 'cdx' ELSE 'abcdefg' END;"},
      {"SET s = CASE WHEN a > 0 THEN c1 || (c2 || 'x') ELSE 'abcdefg' END;",
       "SET s = CASE WHEN a > 0 THEN 'cdx' ELSE 'abcdefg' END;"},
      {"SET s = CASE WHEN a > 0 THEN c1 || v ELSE 'abcdefg' END;",
       "SET s = CASE WHEN a > 0 THEN vcd ELSE 'abcdefg' END;"},
      {"SET s = CASE WHEN a < 0 THEN 'abcdefg' ELSE c1 || c2 END;",
       "SET s = CASE WHEN a < 0 THEN 'abcdefg' ELSE 'cd' END;"},
      {"SET s = COALESCE(c1 || c2, 'abcdefg');", "SET s = COALESCE('cd', 'abcdefg');"},
      {"SET s = NULLIF(c1 || c2, 'abcdefg');", "SET s = NULLIF('cd', 'abcdefg');"},
      {"SET s = NULLIF(c1 || c2, 'cd');", "SET s = NULLIF('cd', 'cd');"},
      {"SET s = CASE WHEN a > 0 THEN NULL || c1 ELSE 'abcdefg' END;",
       "SET s = CASE WHEN a > 0 THEN NULL ELSE 'abcdefg' END;"},
      {"SET s = CASE WHEN a > 0 THEN c1 || c2 ELSE c3 END;",
       "SET s = CASE WHEN a > 0 THEN 'cd' ELSE c3 END;"},
      {"IF CASE WHEN a > 0 THEN c1 || c2 ELSE 'abcdefg' END = 'cd     ' THEN SET n = 1; END IF;",
       "IF CASE WHEN a > 0 THEN 'cd' ELSE 'abcdefg' END = 'cd     ' THEN SET n = 1; END IF;"},
      {"IF c1 || c2 || c3 = 'cde ' THEN SET n = 1; END IF;",
       "IF 'cde ' = 'cde ' THEN SET n = 1; END IF;"},
      {"SET s = (CASE WHEN a > 0 THEN c1 || c2 ELSE 'abcdefg' END) || '|';",
       "SET s = (CASE WHEN a > 0 THEN 'cd' ELSE 'abcdefg' END) || '|';"},
      {"SET c = c1 || c2;", "SET c = 'cd';"},
      {"SET c = CASE WHEN a > 0 THEN c1 || '  ' ELSE 'x' END;",
       "SET c = CASE WHEN a > 0 THEN 'c  ' ELSE 'x' END;"},
      {"SET n = CASE WHEN a > 0 THEN i + 1 ELSE 2 END;",
       "SET n = CASE WHEN a > 0 THEN 6 ELSE 2 END;"},
  };
  auto outcome = [&](const std::string& statements) {
    const std::string block =
        "BEGIN " + declarations + statements + " INSERT INTO PCL_T VALUES (1, s || '|', b, n); END";
    const client::SqlOutcome o = Run(block);
    const int32_t code = Refused(o);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
    std::pair<int32_t, Rows> got{code, Query("SELECT S, B, N FROM PCL_T")};
    Ok("DELETE FROM PCL_T");
    return got;
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.concatenated);
    const auto model = outcome(p.literal);
    // Each model runs but the one of a value too long for its target.
    EXPECT_EQ(model.first, std::string(p.literal) == "SET c = 'cd';" ? -10311 : 0);
    EXPECT_EQ(outcome(p.concatenated), model);
  }
}

}  // namespace

namespace {

// CHAR(10000) || CHAR(10000) is of CHAR(15000) and its value 20000
// characters: wherever it is given to a temporary of that type (a CASE's
// branch) or to a target, the characters past 15000 that are no blanks are
// not cut silently; the call ends alike both ways, nothing kept when it is
// refused.
TEST_F(CallTest, ProbeAConcatenationPastTheLongestStringIsNotCutSilently) {
  Ok("CREATE TABLE PCX_T (K INTEGER, N INTEGER, S VARCHAR(20))");
  const std::string declarations =
      "DECLARE a INT DEFAULT 1; DECLARE s VARCHAR(15000); "
      "DECLARE c1 CHAR(10000) DEFAULT 'a'; DECLARE c2 CHAR(10000) DEFAULT 'b'; ";
  const char* statements[] = {
      "SET s = c1 || c2;",
      "SET s = CASE WHEN a > 0 THEN c1 || c2 ELSE 'x' END;",
      "SET s = COALESCE(c1 || c2, 'x');",
  };
  for (const char* st : statements) {
    SCOPED_TRACE(st);
    const client::SqlOutcome o = Run(std::string("BEGIN ") + declarations + st +
                                     " INSERT INTO PCX_T VALUES (1, CHAR_LENGTH(s), NULL); END");
    const int32_t code = Refused(o);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_LT(code, 0) << "the 'b' at 10001.. of 20000 characters kept in 15000";
    EXPECT_EQ(Query("SELECT K, N, S FROM PCX_T"), Rows{});
    Ok("DELETE FROM PCX_T");
  }
}

// RETURN gives its value to the function's result as SET gives it to a
// variable of the result's type: for every pair of a result type and a
// value, RETURN value and SET r = value; RETURN r are refused alike at the
// CREATE, and where both are stored, the call gives the same value or
// the same error.
TEST_F(CallTest, ProbeReturnAgreesWithSetForEveryTypePair) {
  const char* types[] = {"INTEGER",   "SMALLINT",     "DECIMAL(5,2)", "DOUBLE PRECISION",
                         "CHAR(4)",   "VARCHAR(4)",   "NCHAR(4)",     "NCHAR VARYING(4)",
                         "BINARY(3)", "VARBINARY(3)", "DATE",         "TIME",
                         "TIMESTAMP"};
  const char* values[] = {"7",
                          "123456",
                          "1.25",
                          "'ab'",
                          "'abcdef'",
                          "N'ab'",
                          "X'0A0B'",
                          "X'0A0B0C0D'",
                          "NULL",
                          "CAST(NULL AS INT)",
                          "DATE '2020-02-03'",
                          "TIME '10:11:12'",
                          "a + 1",
                          "'ab' || 'c'"};
  int k = 0, ran = 0;
  for (const char* type : types) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(type) + " <- " + value);
      const std::string n = std::to_string(++k);
      const std::string direct = "PRF_A" + n, set = "PRF_B" + n;
      const client::SqlOutcome od = client_test::DefiningRoutines(session())(
          "CREATE FUNCTION " + direct + " (a INT) RETURNS " + type + " RETURN " + value);
      EXPECT_EQ(od.status < 0 ? session().Rollback() : session().Commit(), 0);
      const client::SqlOutcome os = client_test::DefiningRoutines(session())(
          "CREATE FUNCTION " + set + " (a INT) RETURNS " + type + " BEGIN DECLARE r " + type +
          "; SET r = " + value + "; RETURN r; END");
      EXPECT_EQ(os.status < 0 ? session().Rollback() : session().Commit(), 0);
      EXPECT_EQ(Refused(od), Refused(os))
          << client::FormatError(od) << " / " << client::FormatError(os);
      if (od.status < 0 || os.status < 0) continue;
      auto call = [&](const std::string& f) {
        const client::SqlOutcome o = Run("SELECT " + f + "(1) FROM information_schema.ext_onerow");
        const int32_t code = Refused(o);
        EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
        return std::make_pair(code, code < 0 ? Rows{} : AsText(o.rows));
      };
      const auto direct_called = call(direct);
      EXPECT_EQ(direct_called, call(set));
      if (direct_called.first == 0) ++ran;
    }
  }
  std::cout << "[ probe ] RETURN pairs run alike: " << ran << " of " << k << "\n";
}

}  // namespace

namespace {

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

// Built-in functions and CAST in a routine's own expressions give what
// the same expression gives in a SELECT over the same values: each case
// is computed in a SET, in the branch of a CASE, in an IF's condition,
// in a function's RETURN (the function called by a SELECT) and as an
// embedded INSERT's argument, the values read from a row of the source
// table into variables of the columns' names. Each value is written as
// the text a CAST to VARCHAR of the case's type makes.
TEST_F(CallTest, BuiltinFunctionsInRoutinesAgreeWithSelect) {
  Ok("CREATE TABLE BF_S (A INTEGER, B INTEGER, S VARCHAR(20), C CHAR(6), D DATE, "
     "T TIMESTAMP(3), X DECIMAL(9, 3), F DOUBLE PRECISION, N INTEGER, M VARCHAR(10))");
  Ok("INSERT INTO BF_S VALUES (17, 5, 'Hello World', 'ab', DATE '2024-03-15', "
     "TIMESTAMP '2023-12-31 23:59:58.250', -12.345, 2.25, NULL, NULL)");
  Ok("CREATE TABLE BF_T (K INTEGER, V VARCHAR(300))");
  const std::string columns = "a, b, s, c, d, t, x, f, n, m";
  const std::string declared =
      "DECLARE a INT; DECLARE b INT; DECLARE s VARCHAR(20); DECLARE c CHAR(6); DECLARE d DATE; "
      "DECLARE t TIMESTAMP(3); DECLARE x DECIMAL(9, 3); DECLARE f DOUBLE PRECISION; "
      "DECLARE n INT; DECLARE m VARCHAR(10); ";
  const std::string parameters =
      "a INT, b INT, s VARCHAR(20), c CHAR(6), d DATE, t TIMESTAMP(3), x DECIMAL(9, 3), "
      "f DOUBLE PRECISION, n INT, m VARCHAR(10)";
  struct Case {
    std::string value, type;
  } const cases[] = {
      {"MOD(a, b)", "INTEGER"},
      {"MOD(-a, b)", "INTEGER"},
      {"MOD(a, n)", "INTEGER"},
      {"ABS(x)", "DECIMAL(9, 3)"},
      {"ABS(-a)", "INTEGER"},
      {"SIGN(x)", "INTEGER"},
      {"CEILING(x)", "INTEGER"},
      {"FLOOR(x)", "INTEGER"},
      {"ROUND(x, 1)", "DECIMAL(10, 3)"},
      {"TRUNCATE(x, 2)", "DECIMAL(10, 3)"},
      {"DSQRT(f)", "DOUBLE PRECISION"},
      {"DPOWER(f, 2)", "DOUBLE PRECISION"},
      {"DLOG10(a)", "DOUBLE PRECISION"},
      {"DLOG(f)", "DOUBLE PRECISION"},
      {"DEXP(f)", "DOUBLE PRECISION"},
      {"DSIN(f)", "DOUBLE PRECISION"},
      {"DCOS(f)", "DOUBLE PRECISION"},
      {"DTAN(f)", "DOUBLE PRECISION"},
      {"DCOT(f)", "DOUBLE PRECISION"},
      {"DASIN(f - 2)", "DOUBLE PRECISION"},
      {"DACOS(f - 2)", "DOUBLE PRECISION"},
      {"DATAN(f)", "DOUBLE PRECISION"},
      {"DATAN2(f, x)", "DOUBLE PRECISION"},
      {"DDEGREES(f)", "DOUBLE PRECISION"},
      {"DRADIANS(x)", "DOUBLE PRECISION"},
      {"IRAND(a)", "INTEGER"},
      {"UPPER(s)", "VARCHAR(20)"},
      {"LOWER(s)", "VARCHAR(20)"},
      {"UPPER(c)", "CHAR(6)"},
      {"UPPER(m)", "VARCHAR(20)"},
      {"CHAR_LENGTH(s)", "INTEGER"},
      {"CHARACTER_LENGTH(c)", "INTEGER"},
      {"OCTET_LENGTH(s)", "INTEGER"},
      {"BIT_LENGTH(c)", "INTEGER"},
      {"CHAR_LENGTH(m)", "INTEGER"},
      {"SUBSTRING(s FROM 7)", "VARCHAR(20)"},
      {"SUBSTRING(s FROM b FOR 3)", "VARCHAR(20)"},
      {"SUBSTRING(s FROM 10 FOR 20)", "VARCHAR(20)"},
      {"SUBSTRING(c FROM 2 FOR 3)", "VARCHAR(20)"},
      {"SUBSTRING(s FROM n FOR 2)", "VARCHAR(20)"},
      {"POSITION('World' IN s)", "INTEGER"},
      {"POSITION('z' IN s)", "INTEGER"},
      {"TRIM(c)", "VARCHAR(20)"},
      {"TRIM(LEADING 'H' FROM s)", "VARCHAR(20)"},
      {"TRIM(TRAILING 'd' FROM s)", "VARCHAR(20)"},
      {"REPEAT(c, 3)", "VARCHAR(40)"},
      {"REPLACE(s, 'o', '0')", "VARCHAR(40)"},
      {"PASTE(s, 6, 1, '-')", "VARCHAR(40)"},
      {"TAIL(s, 5)", "VARCHAR(20)"},
      {"ASCII_CODE(s)", "INTEGER"},
      {"ASCII_CHAR(a + 48)", "CHAR(1)"},
      {"SOUNDEX(s)", "VARCHAR(10)"},
      {"DAYOFWEEK(d)", "INTEGER"},
      {"DAYOFYEAR(d)", "INTEGER"},
      {"WEEK(t)", "INTEGER"},
      {"EXTRACT(YEAR FROM d)", "INTEGER"},
      {"EXTRACT(DAY FROM t)", "INTEGER"},
      {"EXTRACT(SECOND FROM t)", "DECIMAL(5, 3)"},
      {"CAST(a AS VARCHAR(10))", "VARCHAR(10)"},
      {"CAST(x AS CHAR(12))", "CHAR(12)"},
      {"CAST(x AS INTEGER)", "INTEGER"},
      {"CAST(x AS DECIMAL(5, 1))", "DECIMAL(5, 1)"},
      {"CAST('42' AS SMALLINT)", "SMALLINT"},
      {"CAST(SUBSTRING(s FROM 1 FOR 2) || '7' AS VARCHAR(5))", "VARCHAR(5)"},
      {"CAST(d AS VARCHAR(20))", "VARCHAR(20)"},
      {"CAST('2020-02-29' AS DATE)", "DATE"},
      {"CAST(t AS CHAR(30))", "CHAR(30)"},
      {"CAST(n AS VARCHAR(5))", "VARCHAR(5)"},
      {"CHAR_LENGTH(UPPER(SUBSTRING(s FROM 2 FOR b)))", "INTEGER"},
      {"MOD(CHAR_LENGTH(s), ABS(b - 9))", "INTEGER"},
      {"CAST(INTERVAL '5' DAY AS INTERVAL HOUR(4))", "INTERVAL HOUR(4)"},
      {"CAST(INTERVAL '1-6' YEAR TO MONTH AS INTERVAL MONTH(3))", "INTERVAL MONTH(3)"},
      {"CAST(INTERVAL '2 03:04:05' DAY TO SECOND AS INTERVAL HOUR(3) TO SECOND(1))",
       "INTERVAL HOUR(3) TO SECOND(1)"},
      {"CAST(INTERVAL '90' MINUTE AS VARCHAR(20))", "VARCHAR(20)"},
  };
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    const std::string id = std::to_string(k);
    const std::string text = "CAST(r AS VARCHAR(300))";
    Define("CREATE FUNCTION BF_F" + id + " (" + parameters + ") RETURNS " + c.type + " RETURN " +
           c.value);
    Define("CREATE PROCEDURE BF_P" + id + " () MODIFIES SQL DATA BEGIN " + declared + "DECLARE r " +
           c.type + "; DECLARE q " + c.type + "; " + "SELECT A, B, S, C, D, T, X, F, N, M INTO " +
           columns + " FROM BF_S; " + "SET r = " + c.value + "; INSERT INTO BF_T VALUES (1, " +
           text + "); " + "SET q = CASE WHEN a > 0 THEN " + c.value + " ELSE NULL END; " +
           "INSERT INTO BF_T VALUES (2, CAST(q AS VARCHAR(300))); " + "IF " + c.value +
           " IS NULL THEN INSERT INTO BF_T VALUES (3, 'null'); " + "ELSEIF " + c.value +
           " = r THEN INSERT INTO BF_T VALUES (3, 'same'); " +
           "ELSE INSERT INTO BF_T VALUES (3, 'other'); END IF; " +
           "INSERT INTO BF_T VALUES (4, CAST(CAST(" + c.value + " AS " + c.type +
           ") AS VARCHAR(300))); END");
    const Rows expected =
        Query("SELECT CAST(CAST(" + c.value + " AS " + c.type + ") AS VARCHAR(300)) FROM BF_S");
    ASSERT_EQ(expected.size(), 1u) << c.value;
    const std::string v = expected[0][0];
    Ok("CALL BF_P" + id + "()");
    EXPECT_EQ(All("BF_T"),
              (Rows{{"1", v}, {"2", v}, {"3", v == "NULL" ? "null" : "same"}, {"4", v}}))
        << c.value;
    Ok("DELETE FROM BF_T");
    EXPECT_EQ(Query("SELECT CAST(BF_F" + id + "(" + columns + ") AS VARCHAR(300)) FROM BF_S"),
              (Rows{{v}}))
        << c.value;
  }
}

// A number cast to fewer fraction digits in a routine is rounded half away
// from zero, as a SELECT's CAST rounds it (the assignment alone cut it:
// CAST(999.50 AS SMALLINT) gave 999). Arithmetic of dates and intervals
// stores the dates a query computes, never an impossible one (the decimal
// ADD over a DATE's digits stored 2879-37-31); a DATE plus a number is
// refused at the definition.
TEST_F(CallTest, CastsRoundNumbersAndDateArithmeticStoresRealDates) {
  Ok("CREATE TABLE BF_R (K INTEGER, X DECIMAL(9, 3))");
  const char* const values[] = {"999.500", "-12.350",  "2.125", "-0.500",
                                "0.499",   "-999.499", "NULL"};
  for (int k = 1; k <= 7; ++k)
    Ok("INSERT INTO BF_R VALUES (" + std::to_string(k) + ", " + values[k - 1] + ")");
  Ok("CREATE TABLE BF_RO (K INTEGER, S SMALLINT, D DECIMAL(5, 1), E DECIMAL(6, 2))");
  Define(
      "CREATE PROCEDURE BF_RP (IN k INT, IN x DECIMAL(9, 3)) MODIFIES SQL DATA BEGIN "
      "DECLARE s SMALLINT; DECLARE d DECIMAL(5, 1); DECLARE e DECIMAL(6, 2); "
      "SET s = CAST(x AS SMALLINT); SET d = CAST(x AS DECIMAL(5, 1)); "
      "SET e = CAST(x AS DECIMAL(6, 2)); INSERT INTO BF_RO VALUES (k, s, d, e); END");
  EXPECT_EQ(session().Commit(), 0);
  for (int k = 1; k <= 7; ++k) {
    const client::SqlOutcome o =
        Run("CALL BF_RP(" + std::to_string(k) + ", " + values[k - 1] + ")");
    EXPECT_EQ(o.status, 0) << k << " " << client::FormatError(o);
  }
  EXPECT_EQ(Query("SELECT K, S, D, E FROM BF_RO ORDER BY K"),
            Query("SELECT K, CAST(X AS SMALLINT), CAST(X AS DECIMAL(5, 1)), "
                  "CAST(X AS DECIMAL(6, 2)) FROM BF_R ORDER BY K"));
  EXPECT_EQ(Query("SELECT S FROM BF_RO WHERE K = 1"), (Rows{{"1000"}}));
  Ok("DELETE FROM BF_RO");
  Ok("CREATE TABLE BF_RD (K INTEGER, D DATE, T TIMESTAMP)");
  const struct {
    const char* arithmetic;
    const char* d;
    const char* t;
  } dates[] = {
      {"SET d = d + INTERVAL '99' DAY", "DATE '2024-01-31' + INTERVAL '99' DAY",
       "TIMESTAMP '2024-01-31 00:00:00'"},
      {"SET d = d - INTERVAL '1-10' YEAR TO MONTH",
       "DATE '2024-01-31' - INTERVAL '1-10' YEAR TO MONTH", "TIMESTAMP '2024-01-31 00:00:00'"},
      {"SET t = t + INTERVAL '10:59' HOUR TO MINUTE", "DATE '2024-01-31'",
       "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '10:59' HOUR TO MINUTE"},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.arithmetic);
    Ok(std::string("BEGIN DECLARE d DATE DEFAULT DATE '2024-01-31'; DECLARE t TIMESTAMP "
                   "DEFAULT TIMESTAMP '2024-01-31 00:00:00'; ") +
       c.arithmetic + "; INSERT INTO BF_RD VALUES (8, d, t); END");
    Ok(std::string("INSERT INTO BF_RD SELECT 9, ") + c.d + ", " + c.t +
       " FROM information_schema.ext_onerow");
    EXPECT_EQ(Query("SELECT D, T FROM BF_RD WHERE K = 8"),
              Query("SELECT D, T FROM BF_RD WHERE K = 9"));
    Ok("DELETE FROM BF_RD");
  }
  EXPECT_EQ(
      Query("SELECT DATE '2024-01-31' + INTERVAL '99' DAY FROM information_schema.ext_onerow"),
      (Rows{{"2024-05-09"}}));
  const client::SqlOutcome o =
      Run("BEGIN DECLARE d DATE DEFAULT DATE '2024-01-31'; SET d = d + 1; "
          "INSERT INTO BF_RO (K) VALUES (8); END");
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Refused(o), -12748) << client::FormatError(o);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM BF_RO"), (Rows{{"0"}}));
}

// Intervals assigned in routines: a default, a variable of another field
// and precision, each as the same CAST in a SELECT gives it.
TEST_F(CallTest, IntervalAssignmentsInRoutinesAgreeWithSelect) {
  Ok("CREATE TABLE BF_I (K INTEGER, V VARCHAR(40))");
  Define(
      "CREATE PROCEDURE BF_IQ () MODIFIES SQL DATA BEGIN "
      "DECLARE d INTERVAL DAY(2) DEFAULT INTERVAL '3' DAY; DECLARE m INTERVAL MINUTE(6); "
      "DECLARE y INTERVAL YEAR(2) TO MONTH DEFAULT INTERVAL '2-5' YEAR TO MONTH; "
      "DECLARE n INTERVAL MONTH(4); DECLARE h INTERVAL HOUR(4); SET m = d; SET n = y; "
      "SET h = INTERVAL '5' DAY; "
      "INSERT INTO BF_I VALUES (1, CAST(m AS VARCHAR(40))); "
      "INSERT INTO BF_I VALUES (2, CAST(n AS VARCHAR(40))); "
      "INSERT INTO BF_I VALUES (3, CAST(h AS VARCHAR(40))); END");
  Ok("CALL BF_IQ()");
  const Rows expected = Query(
      "SELECT CAST(CAST(INTERVAL '3' DAY AS INTERVAL MINUTE(6)) AS VARCHAR(40)), "
      "CAST(CAST(INTERVAL '2-5' YEAR TO MONTH AS INTERVAL MONTH(4)) AS VARCHAR(40)), "
      "CAST(CAST(INTERVAL '5' DAY AS INTERVAL HOUR(4)) AS VARCHAR(40)) FROM BF_I WHERE K = 1");
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(All("BF_I"),
            (Rows{{"1", expected[0][0]}, {"2", expected[0][1]}, {"3", expected[0][2]}}));
}

// A routine's built-in function or CAST that fails at run time fails as
// the same expression fails in a SELECT, with its code; the call changes
// nothing.
TEST_F(CallTest, BuiltinFunctionFailuresInRoutinesAreTheSelectsCodes) {
  Ok("CREATE TABLE BF_E (A INTEGER, S VARCHAR(20), X DECIMAL(9, 3))");
  Ok("INSERT INTO BF_E VALUES (100000, 'Hello', 123456.5)");
  Ok("CREATE TABLE BF_ET (V VARCHAR(40))");
  struct Case {
    std::string value, type;
  } const cases[] = {
      {"CAST(a AS SMALLINT)", "SMALLINT"},
      {"CAST(x AS DECIMAL(5, 1))", "DECIMAL(5, 1)"},
      {"CAST(s AS INTEGER)", "INTEGER"},
      {"CAST(a AS CHAR(3))", "CHAR(3)"},
      {"CAST(s AS DATE)", "DATE"},
      {"SUBSTRING(s FROM 2 FOR -1)", "VARCHAR(20)"},
      {"MOD(a, 0)", "INTEGER"},
      {"DSQRT(-a)", "DOUBLE PRECISION"},
      {"REPEAT(s, 5000)", "VARCHAR(40)"},
      {"CAST(INTERVAL '5' DAY AS INTERVAL HOUR(2))", "INTERVAL HOUR(2)"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string id = std::to_string(++k);
    std::string message;
    const int32_t code = Refused("SELECT " + c.value + " FROM BF_E", &message);
    EXPECT_LT(code, 0) << c.value;
    Define("CREATE PROCEDURE BF_EP" + id +
           " () MODIFIES SQL DATA BEGIN DECLARE a INT; "
           "DECLARE s VARCHAR(20); DECLARE x DECIMAL(9, 3); DECLARE r " +
           c.type +
           "; "
           "SELECT A, S, X INTO a, s, x FROM BF_E; INSERT INTO BF_ET VALUES ('before'); "
           "SET r = " +
           c.value + "; INSERT INTO BF_ET VALUES ('after'); END");
    EXPECT_EQ(Refused("CALL BF_EP" + id + "()", &message), code) << c.value << " " << message;
    EXPECT_EQ(All("BF_ET"), Rows{}) << c.value;
  }
}

}  // namespace

namespace {

// A binary literal in every place a routine reads one answers as the same
// literal in a client's INSERT (the model): refused with the INSERT's code,
// or taken with the INSERT's value. Places: SET, a default, RETURN, a
// call's argument, an embedded INSERT.
TEST_F(CallTest, ProbeBinaryLiteralsInEveryPlaceAnswerAsInAnInsert) {
  Ok("CREATE TABLE LT_BT (N INTEGER, V VARBINARY(6))");
  Define(
      "CREATE PROCEDURE LT_BIN (IN b VARBINARY(6)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO LT_BT VALUES (9, b); END");
  const char* literals[] = {
      "X''",    "x'0a0b'", "X'0A 0B'", "X'0A0B0C0D0E0F'", "X'0A0B0C0D0E0F00'", "X'0A''0B'", "X''''",
      "X'0A0'", "X'-1'",   "X'0x'",    "X'  '",           "X'0A0B\xe4'"};
  int k = 0;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    const std::string l = literal;
    const client::SqlOutcome model = Run("INSERT INTO LT_BT VALUES (1, " + l + ")");
    const int32_t code = Refused(model);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
    const Rows value = All("LT_BT");
    Ok("DELETE FROM LT_BT");
    const std::string places[] = {
        "BEGIN DECLARE v VARBINARY(6); SET v = " + l + "; INSERT INTO LT_BT VALUES (1, v); END",
        "BEGIN DECLARE v VARBINARY(6) DEFAULT " + l + "; INSERT INTO LT_BT VALUES (1, v); END",
        "BEGIN INSERT INTO LT_BT VALUES (1, " + l + "); END",
        "BEGIN CALL lt_bin(" + l + "); END",
    };
    for (const std::string& place : places) {
      SCOPED_TRACE(place);
      const client::SqlOutcome o = Run(place);
      const int32_t got = Refused(o);
      EXPECT_EQ(got < 0 ? session().Rollback() : session().Commit(), 0);
      EXPECT_EQ(got, code) << client::FormatError(o);
      Rows rows = All("LT_BT");
      for (auto& r : rows) r[0] = "1";
      if (code == 0) {
        EXPECT_EQ(rows, value);
      }
      Ok("DELETE FROM LT_BT");
    }
    const std::string f = "LT_BF" + std::to_string(++k);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        "CREATE FUNCTION " + f + " (a INT) RETURNS VARBINARY(6) RETURN " + l);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    // A literal of whole bytes too long for the result is refused at the call.
    if (o.status < 0 || code == 0) {
      EXPECT_EQ(Refused(o), code) << client::FormatError(o);
      continue;
    }
    const client::SqlOutcome called = Run("SELECT " + f + "(1) FROM information_schema.ext_onerow");
    EXPECT_EQ(Refused(called), code) << client::FormatError(called);
    EXPECT_EQ(called.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
}

}  // namespace

namespace {

// DATE, TIME and TIMESTAMP values in a routine land as SQL's own INSERT
// lands them (the model): a literal set directly or as a default into a
// variable of the column's type, and a value of more fraction digits first
// held in a wider variable, then given to the column's type (the model
// moves it from a wider column by INSERT ... SELECT). Bad literals answer
// the INSERT's code.
TEST_F(CallTest, ProbeDatesAndTimesInARoutineLandAsAnInsertLandsThem) {
  const struct {
    const char* type;   // the column's and the variable's type
    const char* wider;  // the wider type a value passes through, or null
    const char* literal;
  } cases[] = {
      {"TIMESTAMP(2)", "TIMESTAMP(6)", "TIMESTAMP '2024-01-31 23:59:58.996'"},
      {"TIMESTAMP(2)", "TIMESTAMP(6)", "TIMESTAMP '2024-12-31 23:59:59.999999'"},
      {"TIME(0)", "TIME(3)", "TIME '23:59:59.999'"},
      {"TIME(0)", "TIME(3)", "TIME '00:00:00.600'"},
      {"TIMESTAMP(6)", "TIMESTAMP(6)", "TIMESTAMP '2024-03-01 10:11:12.340000'"},
      {"DATE", nullptr, "DATE '2024-02-29'"},
      {"DATE", nullptr, "DATE '2023-02-29'"},
      {"DATE", nullptr, "DATE '2024-13-01'"},
      {"TIME(0)", nullptr, "TIME '24:00:00'"},
      {"TIME(0)", nullptr, "TIME '23:60:00'"},
      {"TIMESTAMP(0)", nullptr, "TIMESTAMP '2024-02-29 25:00:00'"},
      {"TIMESTAMP(2)", nullptr, "TIMESTAMP '2024-02-29 10:00:00.123'"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.literal);
    const std::string t = "LT_DT" + std::to_string(++k), w = "LT_DW" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, V " + c.type + ")");
    std::string model_insert = "INSERT INTO " + t + " VALUES (1, " + c.literal + ")";
    if (c.wider != nullptr) {
      Ok("CREATE TABLE " + w + " (V " + c.wider + ")");
      Ok("INSERT INTO " + w + " VALUES (" + c.literal + ")");
      model_insert = "INSERT INTO " + t + " SELECT 1, V FROM " + w;
    }
    auto outcome = [&](const std::string& statement) {
      const client::SqlOutcome o = Run(statement);
      const int32_t code = Refused(o);
      EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
      const Rows rows = Query("SELECT N, V FROM " + t);
      Ok("DELETE FROM " + t);
      return std::make_pair(code, rows);
    };
    const auto model = outcome(model_insert);
    const std::string via = c.wider == nullptr ? std::string("SET v = ") + c.literal + ";"
                                               : std::string("DECLARE w ") + c.wider + " DEFAULT " +
                                                     c.literal + "; SET v = w;";
    // Declarations first: the wider variable's before the statements.
    std::string block = "BEGIN DECLARE v " + std::string(c.type) + "; ";
    if (c.wider != nullptr) {
      block = std::string("BEGIN DECLARE w ") + c.wider + " DEFAULT " + c.literal + "; DECLARE v " +
              c.type + "; SET v = w; ";
    } else {
      block += via + " ";
    }
    EXPECT_EQ(outcome(block + "INSERT INTO " + t + " VALUES (1, v); END"), model) << block;
    if (c.wider == nullptr) {
      EXPECT_EQ(outcome("BEGIN DECLARE v " + std::string(c.type) + " DEFAULT " + c.literal +
                        "; INSERT INTO " + t + " VALUES (1, v); END"),
                model);
    }
    // A literal the INSERT's scanner refuses is refused where a procedure
    // holding it is defined, and nothing is stored.
    if (model.first != -12280) continue;
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE LT_DP" + std::to_string(k) + " () MODIFIES SQL DATA " + block +
        "INSERT INTO " + t + " VALUES (1, v); END");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), -12280) << client::FormatError(o);
    EXPECT_EQ(Objects("LT_DP" + std::to_string(k)), Rows{});
  }
}

}  // namespace

namespace {

// Binary, DATE, TIME, TIMESTAMP and INTERVAL literals in a routine are
// read as a statement reads the same text (the model: an INSERT of it into a column
// of the type, or of a date moved by it): one that is no value of its type
// is refused with the statement's code where a block holding it is
// prepared and where a procedure holding it is defined, and nothing is
// stored; a good one gives the INSERT's value, in a block and in a call of
// the procedure.
TEST_F(CallTest, DatetimeLiteralsInARoutineAreReadAsAStatementReadsThem) {
  const struct {
    const char* type;
    const char* value;  // the literal, or an expression over it
  } cases[] = {
      {"DATE", "DATE '2024-02-29'"},
      {"DATE", "DATE '2023-02-29'"},
      {"DATE", "DATE '2024-04-31'"},
      {"DATE", "DATE '2024-00-10'"},
      {"DATE", "DATE 'yesterday'"},
      {"DATE", "DATE ''"},
      {"DATE", "DATE '2024-1-5'"},
      {"TIME(0)", "TIME '00:00:00'"},
      {"TIME(0)", "TIME '12:61:00'"},
      {"TIME(0)", "TIME '12:00:60'"},
      {"TIME(3)", "TIME '12:00:00.123'"},
      {"TIME(3)", "TIME '12:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-31 23:59:59'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-32 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-31 24:00:00'"},
      {"TIMESTAMP(3)", "TIMESTAMP '2024-06-01 10:00:00.5'"},
      {"DATE", "DATE '2024-01-31' + INTERVAL 'x' DAY"},
      {"DATE", "DATE '2024-01-31' - INTERVAL '1-' YEAR TO MONTH"},
      // At the edges of what a statement reads, binary literals too.
      {"VARBINARY(4)", "X''"},
      {"VARBINARY(4)", "X'0a0B'"},
      {"VARBINARY(4)", "X'0A 0B'"},
      {"VARBINARY(4)", "X' 0A'"},
      {"VARBINARY(4)", "X'G0'"},
      {"VARBINARY(4)", "X'0A0'"},
      {"BINARY(3)", "X''''"},
      {"DATE", "DATE '0001-01-01'"},
      {"DATE", "DATE '9999-12-31'"},
      {"DATE", "DATE '2024-02-30'"},
      {"DATE", "DATE '2024-13-01'"},
      {"DATE", "DATE '24-01-01'"},
      {"DATE", "DATE '2024-01-01 10:00:00'"},
      {"TIME(0)", "TIME '23:59:59'"},
      {"TIME(0)", "TIME '-1:00:00'"},
      {"TIME(3)", "TIME '12:00:00.1234'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-02-29 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2023-02-29 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-01'"},
      {"TIMESTAMP(6)", "TIMESTAMP '2024-01-01 00:00:00.9999999'"},
      {"TIME(9)", "TIME '12:00:00.123456789'"},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.123456789'"},
      {"DATE", "DATE '2024-01-31' + INTERVAL '' DAY"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '1 25' DAY TO HOUR"},
      {"DATE", "DATE '2024-01-31' + INTERVAL '1-12' YEAR TO MONTH"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '10:60' HOUR TO MINUTE"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.value);
    const std::string t = "LT_DL" + std::to_string(++k), p = "LT_DLP" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, V " + c.type + ")");
    auto outcome = [&](const std::string& statement, const std::string& n) {
      const client::SqlOutcome o = Run(statement);
      const int32_t code = Refused(o);
      EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
      Rows rows = All(t);
      Ok("DELETE FROM " + t);
      for (auto& r : rows) {
        EXPECT_EQ(r[0], n);
        r[0] = "1";
      }
      return std::make_pair(code, rows);
    };
    const auto model = outcome("INSERT INTO " + t + " VALUES (1, " + c.value + ")", "1");
    const std::string body = std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.value +
                             "; INSERT INTO " + t + " VALUES (2, v); END";
    EXPECT_EQ(outcome(body, "2"), model) << body;
    const client::SqlOutcome defined = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA " + body);
    EXPECT_EQ(defined.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (model.first != 0) {
      EXPECT_EQ(Refused(defined), model.first) << client::FormatError(defined);
      EXPECT_EQ(Objects(p), Rows{});
      continue;
    }
    EXPECT_EQ(Refused(defined), 0) << client::FormatError(defined);
    EXPECT_EQ(outcome("CALL " + p + "()", "2"), model);
  }
}

// A literal past the precision its type can hold (a TIME or TIMESTAMP of
// ten fraction digits; an interval whose leading field its qualifier's
// default precision of two does not hold, positive or negative) is the
// user's error, as an INSERT of it answers: where a block holding it is
// prepared and where a procedure holding it is defined, nothing stored.
TEST_F(CallTest, ALiteralPastItsPrecisionIsTheUsersError) {
  const struct {
    const char* type;
    const char* value;
    int32_t code;
  } cases[] = {
      {"TIME(9)", "TIME '12:00:00.1234567891'", -12280},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.1234567891'", -12280},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.123456789012'", -12280},
      {"DATE", "DATE '2024-01-31' + INTERVAL '999' DAY", -12281},
      {"DATE", "DATE '2024-01-31' - INTERVAL '-100' DAY", -12281},
      {"DATE", "DATE '2024-01-31' + INTERVAL '100-0' YEAR TO MONTH", -12281},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '100 01' DAY TO HOUR", -12281},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '100:00' HOUR TO MINUTE",
       -12281},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string t = "CZ_PL" + std::to_string(++k), p = "CZ_PLP" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, V " + c.type + ")");
    EXPECT_EQ(Refused("INSERT INTO " + t + " VALUES (1, " + c.value + ")"), c.code);
    const std::string body = std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.value +
                             "; INSERT INTO " + t + " VALUES (2, v); END";
    EXPECT_EQ(Refused(body), c.code);
    const client::SqlOutcome defined = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA " + body);
    EXPECT_EQ(defined.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(defined), c.code) << client::FormatError(defined);
    EXPECT_EQ(Objects(p), Rows{});
    EXPECT_EQ(All(t), Rows{});
    // As a column's default: one that does not fit its column (-12636).
    EXPECT_EQ(
        Refused("CREATE TABLE " + t + "D (N INTEGER, V " + c.type + " DEFAULT " + c.value + ")"),
        -12636);
  }
  // At the edge: nine fraction digits.
  Ok("CREATE TABLE CZ_PLE (N INTEGER, V TIME(9) DEFAULT TIME '12:00:00.123456789')");
  Ok("INSERT INTO CZ_PLE (N) VALUES (1)");
  EXPECT_EQ(All("CZ_PLE"), (Rows{{"1", "12:00:00.123456789"}}));
}

// The same literals in statements (INSERT, a query's condition, CAST),
// against PostgreSQL 15's outcomes: what both hold agrees; a value no type
// holds is refused by both, PostgreSQL in class 22 (22008, 22015), we with
// the literal's own error of class 42; and a fraction past nine digits or
// an interval past its qualifier's leading precision, which PostgreSQL
// takes (it rounds the one and gives intervals no leading precision), is
// our refusal.
TEST_F(CallTest, LiteralsPastTheirPrecisionInStatementsAnswerAsPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const client_test::PgDifference differences[] = {
      {-12280, "22", "a datetime literal no date or time holds: our class 42"},
      {-12281, "22", "an interval literal no interval holds: our class 42"},
      {-12280, "ok", "ten fraction digits: PostgreSQL rounds them to six"},
      {-12281, "ok", "a leading field past its qualifier's precision: none in PostgreSQL"},
  };
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/literal_precision.sql",
                                             data + "/literal_precision_pg15.txt", differences),
            21u);
}

// A built-in function's value is typed where a routine is defined, as
// the routine computes it: an operator over it, its assignment and its
// RETURN that the type rules refuse are -12748 at the CREATE, nothing
// stored (they were stored and failed each call); the same operators over
// values that fit run and give what a SELECT of them gives.
TEST_F(CallTest, ABuiltinFunctionsValueIsTypedWhereTheRoutineIsDefined) {
  Ok("CREATE TABLE CZ_BV (K INTEGER, S VARCHAR(20), D DATE, I INTEGER, V VARCHAR(40))");
  Ok("INSERT INTO CZ_BV VALUES (1, 'Hello', DATE '2024-03-15', NULL, NULL)");
  const std::string declared =
      "DECLARE s VARCHAR(20) DEFAULT 'Hello'; DECLARE d DATE DEFAULT DATE '2024-03-15'; "
      "DECLARE i INT; DECLARE v VARCHAR(40); ";
  const char* refused[] = {
      "SET d = CHAR_LENGTH(s) + d;", "SET d = UPPER(s);",
      "SET i = LOWER(s) * 2;",       "IF DAYOFWEEK(d) = s THEN SET i = 1; END IF;",
      "SET v = ABS(i) || s;",
  };
  int k = 0;
  for (const char* statement : refused) {
    SCOPED_TRACE(statement);
    const std::string p = "CZ_BVP" + std::to_string(++k);
    const client::SqlOutcome defined = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA BEGIN " + declared + statement + " END");
    EXPECT_EQ(defined.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(defined), -12748) << client::FormatError(defined);
    EXPECT_EQ(Objects(p), Rows{});
  }
  const client::SqlOutcome function = client_test::DefiningRoutines(session())(
      "CREATE FUNCTION CZ_BVF (s VARCHAR(20)) RETURNS DATE BEGIN RETURN CHAR_LENGTH(s); END");
  EXPECT_EQ(function.status < 0 ? session().Rollback() : session().Commit(), 0);
  EXPECT_EQ(Refused(function), -12748) << client::FormatError(function);
  EXPECT_EQ(Objects("CZ_BVF"), Rows{});
  Define("CREATE PROCEDURE CZ_BVQ () MODIFIES SQL DATA BEGIN " + declared +
         "SET i = CHAR_LENGTH(s) * 2 + DAYOFWEEK(d); SET v = UPPER(s) || LOWER(s); "
         "INSERT INTO CZ_BV VALUES (2, s, d, i, v); "
         "SET i = CASE WHEN i > 0 THEN ABS(-i) + 1 ELSE 0 END; "
         "INSERT INTO CZ_BV VALUES (3, s, d, i, v); END");
  Ok("CALL CZ_BVQ()");
  EXPECT_EQ(Query("SELECT K, I, V FROM CZ_BV WHERE K > 1 ORDER BY K"),
            Query("SELECT 2, CHAR_LENGTH(S) * 2 + DAYOFWEEK(D), UPPER(S) || LOWER(S) FROM CZ_BV "
                  "WHERE K = 1 UNION ALL SELECT 3, ABS(-(CHAR_LENGTH(S) * 2 + DAYOFWEEK(D))) + 1, "
                  "UPPER(S) || LOWER(S) FROM CZ_BV WHERE K = 1 ORDER BY 1"));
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

}  // namespace

namespace {

// A VARBINARY variable shorter than its type, read by a condition (IF,
// CASE, WHILE) or by an embedded statement's WHERE (a cursor's SELECT,
// UPDATE, DELETE), compares as its value: each against the same test in a
// client's SELECT over the table (the model), rows of X'', X'0A', X'0A0B'
// and X'0A0B00'.
TEST_F(CallTest, ProbeAShortVaryingBinaryVariableComparesAsItsValue) {
  Ok("CREATE TABLE PVB_T (N INTEGER, V VARBINARY(6), W VARCHAR(20))");
  Ok("CREATE TABLE PVB_G (N INTEGER, K VARCHAR(10))");
  const char* rows[] = {"(1, X'', '')", "(2, X'0A', '')", "(3, X'0A0B', '')", "(4, X'0A0B00', '')"};
  const struct {
    const char* value;
    const char* op;
  } cases[] = {{"X'0A0B'", "="}, {"X'0A0B'", "<>"}, {"X'0A0B'", ">"},  {"X'0A0B'", "<"},
               {"X'0A'", "="},   {"X''", "="},      {"X'0A0B00'", "="}};
  for (const auto& c : cases) {
    const std::string test = std::string("V ") + c.op + " " + c.value;
    SCOPED_TRACE(test);
    Ok("DELETE FROM PVB_T");
    for (const char* r : rows) Ok(std::string("INSERT INTO PVB_T VALUES ") + r);
    const Rows model = Query("SELECT N FROM PVB_T WHERE " + test + " ORDER BY N");
    // The variables are named apart from the columns: in an embedded
    // statement a column beats a variable of its name (V = v is V = V).
    const std::string declare = std::string("BEGIN DECLARE bv VARBINARY(6) DEFAULT ") + c.value +
                                "; DECLARE bw VARBINARY(6); DECLARE n INT; ";
    const std::string with_v = std::string("V ") + c.op + " bv";
    // The conditions: each row's value read into bw and tested against bv.
    for (int r = 1; r <= 4; ++r) {
      const std::string read = "SELECT V INTO bw FROM PVB_T WHERE N = " + std::to_string(r) + "; ";
      const std::string n = std::to_string(r);
      const std::string w_v = std::string("bw ") + c.op + " bv";
      Ok(declare + read + "IF " + w_v + " THEN INSERT INTO PVB_G VALUES (" + n +
         ", 'if'); END IF; " + "SET n = CASE WHEN " + w_v + " THEN " + n + " ELSE 0 END; " +
         "IF n > 0 THEN INSERT INTO PVB_G VALUES (n, 'case'); END IF; SET n = 0; " + "WHILE " +
         w_v + " AND n = 0 DO SET n = 1; INSERT INTO PVB_G VALUES (" + n +
         ", 'while'); END WHILE; END");
    }
    for (const char* k : {"if", "case", "while"}) {
      EXPECT_EQ(Query(std::string("SELECT N FROM PVB_G WHERE K = '") + k + "' ORDER BY N"), model)
          << k;
    }
    Ok("DELETE FROM PVB_G");
    // An embedded cursor's SELECT, an UPDATE and a DELETE.
    Ok(declare + "DECLARE k CURSOR FOR SELECT N FROM PVB_T WHERE " + with_v +
       "; DECLARE CONTINUE HANDLER FOR NOT FOUND SET n = -1; SET n = 0; OPEN k; FETCH k INTO n; "
       "WHILE n > 0 DO INSERT INTO PVB_G VALUES (n, 'cursor'); FETCH k INTO n; END WHILE; "
       "CLOSE k; END");
    EXPECT_EQ(Query("SELECT N FROM PVB_G ORDER BY N"), model) << "cursor";
    Ok("DELETE FROM PVB_G");
    Ok(declare + "UPDATE PVB_T SET W = 'hit' WHERE " + with_v + "; END");
    EXPECT_EQ(Query("SELECT N FROM PVB_T WHERE W = 'hit' ORDER BY N"), model) << "update";
    Ok(declare + "DELETE FROM PVB_T WHERE " + with_v + "; END");
    EXPECT_EQ(Query("SELECT N FROM PVB_T WHERE W = 'hit' ORDER BY N"), Rows{}) << "delete";
    EXPECT_EQ(Query("SELECT COUNT(*) FROM PVB_T"), (Rows{{std::to_string(4 - model.size())}}))
        << "delete";
  }
}

}  // namespace

namespace {

// A CASE or COALESCE over binary values of two lengths in a routine gives
// what the same CASE or COALESCE gives in a client's SELECT (the model):
// the branch taken, whether it is a literal, a fixed variable or a
// concatenation of fixed variables.
TEST_F(CallTest, ProbeACaseOverBinaryValuesOfTwoLengthsAgreesWithSelect) {
  Ok("CREATE TABLE PBC_T (N INTEGER, V VARBINARY(8))");
  Ok("INSERT INTO PBC_T VALUES (0, NULL)");
  const Rows model =
      Query("SELECT CASE WHEN N = 0 THEN X'0A0B0C' ELSE X'0102030405' END FROM PBC_T");
  ASSERT_EQ(model, (Rows{{"X'0A0B0C'"}}));
  EXPECT_EQ(Query("SELECT COALESCE(X'0A0B0C', X'0102030405') FROM PBC_T"), model);
  const std::string declarations =
      "DECLARE a INT DEFAULT 1; DECLARE v VARBINARY(8); DECLARE b1 BINARY(1) DEFAULT X'0A'; "
      "DECLARE b2 BINARY(2) DEFAULT X'0B0C'; DECLARE b3 BINARY(3) DEFAULT X'0A0B0C'; ";
  const char* values[] = {
      "CASE WHEN a > 0 THEN X'0A0B0C' ELSE X'0102030405' END",
      "CASE WHEN a > 0 THEN b3 ELSE X'0102030405' END",
      "CASE WHEN a > 0 THEN b1 || b2 ELSE X'0102030405' END",
      "COALESCE(b1 || b2, X'0102030405')",
      "COALESCE(b3, X'0102030405')",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const client::SqlOutcome o = Run("BEGIN " + declarations + "SET v = " + value +
                                     "; INSERT INTO PBC_T VALUES (1, v); END");
    EXPECT_EQ(Refused(o), 0) << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Query("SELECT V FROM PBC_T WHERE N = 1"), model);
    Ok("DELETE FROM PBC_T WHERE N = 1");
  }
}

}  // namespace

namespace {

// Two binary values compare as SQL compares them, by their bytes and then
// their lengths (a BINARY value by its whole fixed length): in IF and CASE
// conditions on variables, on a procedure's parameter, and in embedded
// UPDATE, DELETE and SELECT INTO that read such a value, against SQLite's
// BLOB compare (the model, rows stored as our columns store them: BINARY
// padded with X'00') and against the client's SELECT of the same test.
TEST_F(CallTest, BinaryValuesCompareByTheirBytesThenTheirLengths) {
  client_test::SqliteModel sqlite;
  Ok("CREATE TABLE BN_T (N INTEGER, B BINARY(3), V VARBINARY(6))");
  Ok("CREATE TABLE BN_D (N INTEGER, B BINARY(3), V VARBINARY(6), K VARCHAR(2))");
  Ok("CREATE TABLE BN_G (N INTEGER, K VARCHAR(10))");
  sqlite.Exec("CREATE TABLE BN_T (N INTEGER, B BLOB, V BLOB)");
  const char* rows[] = {
      "1, X'000000', X''",
      "2, X'0A0000', X'0A'",
      "3, X'0A0B00', X'0A0B'",
      "4, X'0A0B0C', X'0A0B00'",
      "5, X'0B0000', X'0B'",
      "6, NULL, NULL",
      "7, X'0A0B00', X'0A0B0C0D0E0F'",
  };
  for (const char* r : rows) {
    Ok(std::string("INSERT INTO BN_T VALUES (") + r + ")");
    sqlite.Exec(std::string("INSERT INTO BN_T VALUES (") + r + ")");
  }
  const struct {
    const char* type;
    const char* value;   // as the routine and the client's CAST write it
    const char* stored;  // as SQLite holds it
  } probes[] = {
      {"VARBINARY(4)", "X'0A0B'", "X'0A0B'"},  {"VARBINARY(4)", "X'0A0B00'", "X'0A0B00'"},
      {"VARBINARY(4)", "X''", "X''"},          {"VARBINARY(4)", "NULL", "NULL"},
      {"BINARY(3)", "X'0A0B00'", "X'0A0B00'"}, {"BINARY(2)", "X'0A0B'", "X'0A0B'"},
      {"BINARY(1)", "X'0B'", "X'0B'"},
  };
  const struct {
    const char* op;
    const char* mirrored;
  } ops[] = {{"=", "="}, {"<>", "<>"}, {"<", ">"}, {"<=", ">="}, {">", "<"}, {">=", "<="}};
  // One procedure an operator, its parameter the VARBINARY(4) probes.
  for (const auto& o : ops) {
    const std::string name = std::string("BN_P") + std::to_string(&o - ops);
    Define("CREATE PROCEDURE " + name +
           " (IN p VARBINARY(4)) MODIFIES SQL DATA BEGIN DECLARE xv VARBINARY(6); "
           "DECLARE r INT DEFAULT 1; WHILE r <= 7 DO SELECT V INTO xv FROM BN_T WHERE N = r; "
           "IF xv " +
           o.op +
           " p THEN INSERT INTO BN_G VALUES (r, 'param'); END IF; "
           "SET r = r + 1; END WHILE; END");
  }
  auto numbers = [](const Rows& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(std::stoi(r[0]));
    return out;
  };
  for (const auto& p : probes) {
    for (const auto& o : ops) {
      const std::string test = std::string(o.op) + " CAST(" + p.value + " AS " + p.type + ")";
      SCOPED_TRACE(std::string(p.type) + " " + p.value + " " + o.op);
      const auto model = [&](const char* column) {
        const Rows m = sqlite.Query(std::string("SELECT N FROM BN_T WHERE ") + column + " " + o.op +
                                    " " + p.stored + " ORDER BY N");
        EXPECT_EQ(
            Query(std::string("SELECT N FROM BN_T WHERE ") + column + " " + test + " ORDER BY N"),
            m)
            << "SELECT " << column;
        return m;
      };
      const Rows model_b = model("B"), model_v = model("V");
      const std::string op = o.op;
      Ok("BEGIN DECLARE p " + std::string(p.type) + " DEFAULT " + p.value +
         "; DECLARE xb BINARY(3); DECLARE xv VARBINARY(6); DECLARE r INT DEFAULT 1; "
         "DECLARE m INT; WHILE r <= 7 DO SELECT B, V INTO xb, xv FROM BN_T WHERE N = r; "
         "IF xb " +
         op +
         " p THEN INSERT INTO BN_G VALUES (r, 'if b'); END IF; "
         "IF p " +
         o.mirrored +
         " xv THEN INSERT INTO BN_G VALUES (r, 'if v'); END IF; "
         "SET m = CASE WHEN xv " +
         op +
         " p THEN r ELSE 0 END; "
         "IF m > 0 THEN INSERT INTO BN_G VALUES (m, 'case v'); END IF; SET r = r + 1; END WHILE; "
         "INSERT INTO BN_D SELECT N, B, V, '' FROM BN_T; "
         "UPDATE BN_D SET K = 'u' WHERE V " +
         op + " p; DELETE FROM BN_D WHERE B " + op +
         " p; "
         "SELECT COUNT(*) INTO m FROM BN_T WHERE V " +
         op +
         " p; "
         "INSERT INTO BN_G VALUES (m, 'count v'); END");
      auto given = [&](const char* k) {
        return Query(std::string("SELECT N FROM BN_G WHERE K = '") + k + "' ORDER BY N");
      };
      EXPECT_EQ(given("if b"), model_b);
      EXPECT_EQ(given("if v"), model_v);
      EXPECT_EQ(given("case v"), model_v);
      EXPECT_EQ(given("count v"), (Rows{{std::to_string(model_v.size())}}));
      // The rows DELETE left, those UPDATE marked among them.
      Rows left, marked;
      const std::vector<int> deleted = numbers(model_b), hit = numbers(model_v);
      for (int n = 1; n <= 7; ++n) {
        if (std::count(deleted.begin(), deleted.end(), n) != 0) continue;
        left.push_back({std::to_string(n)});
        if (std::count(hit.begin(), hit.end(), n) != 0) marked.push_back({std::to_string(n)});
      }
      EXPECT_EQ(Query("SELECT N FROM BN_D ORDER BY N"), left) << "DELETE";
      EXPECT_EQ(Query("SELECT N FROM BN_D WHERE K = 'u' ORDER BY N"), marked) << "UPDATE";
      if (std::string(p.type) == "VARBINARY(4)") {
        Ok(std::string("CALL BN_P") + std::to_string(&o - ops) + "(" + p.value + ")");
        EXPECT_EQ(given("param"), model_v) << "parameter";
      }
      Ok("DELETE FROM BN_G");
      Ok("DELETE FROM BN_D");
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

}  // namespace

namespace {

// A national literal (N'...') in every place a routine reads one gives
// what an INSERT of the same literal into a column of the type gives (the
// model): SET, a default, a call's argument, a function's RETURN, an
// embedded INSERT; a value too long for the type answers the INSERT's
// code.
TEST_F(CallTest, NationalLiteralsInARoutineAnswerAsInAnInsert) {
  Ok("CREATE TABLE LT_NL (N INTEGER, V NCHAR VARYING(6))");
  Define(
      "CREATE PROCEDURE LT_NLIN (IN b NCHAR VARYING(6)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO LT_NL VALUES (9, b); END");
  const char* literals[] = {
      "N''",       "N'abc'",     "n'abc   '", "N'it''s'", "N'\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80'",
      "N'abcdef'", "N'abcdefg'", "N''''"};
  int k = 0;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    const std::string l = literal;
    auto outcome = [&](const std::string& statement) {
      const client::SqlOutcome o = Run(statement);
      const int32_t code = Refused(o);
      EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0) << client::FormatError(o);
      Rows rows = All("LT_NL");
      Ok("DELETE FROM LT_NL");
      for (auto& r : rows) r[0] = "1";
      return std::make_pair(code, rows);
    };
    const auto model = outcome("INSERT INTO LT_NL VALUES (1, " + l + ")");
    const std::string places[] = {
        "BEGIN DECLARE v NCHAR VARYING(6); SET v = " + l + "; INSERT INTO LT_NL VALUES (1, v); END",
        "BEGIN DECLARE v NCHAR VARYING(6) DEFAULT " + l + "; INSERT INTO LT_NL VALUES (1, v); END",
        "BEGIN INSERT INTO LT_NL VALUES (1, " + l + "); END",
        "BEGIN CALL lt_nlin(" + l + "); END",
    };
    for (const std::string& place : places) EXPECT_EQ(outcome(place), model) << place;
    if (model.first != 0) continue;
    const std::string f = "LT_NLF" + std::to_string(++k);
    Define("CREATE FUNCTION " + f + " (a INT) RETURNS NCHAR VARYING(6) RETURN " + l);
    EXPECT_EQ(
        outcome("INSERT INTO LT_NL SELECT 1, " + f + "(1) FROM information_schema.ext_onerow"),
        model);
  }
}

}  // namespace

namespace {

// A character or national literal in a routine holds what a statement's
// literal holds (15000 bytes, a national one's characters three bytes
// each): the longest is taken, one character more is the statement's
// -12121 where a block holding it is prepared and a procedure holding it is
// defined (the model: a SELECT of it), and nothing is stored.
TEST_F(CallTest, LongLiteralsInARoutineAreHeldToAStatementsLength) {
  const struct {
    const char* type;
    std::string literal;
    int32_t code;  // the statement's answer
  } cases[] = {
      {"VARCHAR(15000)", "'" + std::string(15000, 'a') + "'", 0},
      {"VARCHAR(15000)", "'" + std::string(15001, 'a') + "'", -12121},
      {"VARCHAR(15000)", "'" + std::string(14999, 'a') + "'''", 0},
      {"NCHAR VARYING(5000)", "N'" + std::string(5000, 'a') + "'", 0},
      {"NCHAR VARYING(5000)", "N'" + std::string(5001, 'a') + "'", -12121},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.literal.size()));
    const int32_t model = Refused("SELECT " + c.literal + " FROM information_schema.ext_onerow");
    EXPECT_EQ(model, c.code);
    const std::string body =
        std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.literal + "; END";
    EXPECT_EQ(Refused(body), model);
    const std::string p = "LT_LLP" + std::to_string(++k);
    const client::SqlOutcome o =
        client_test::DefiningRoutines(session())("CREATE PROCEDURE " + p + " () " + body);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), model) << client::FormatError(o);
    EXPECT_EQ(Objects(p), model == 0 ? (Rows{{"SYSADM", "PROCEDURE"}}) : Rows{});
  }
}

}  // namespace

namespace {

// A variable or parameter of each type in an embedded statement's WHERE
// compares by its value, as the same comparison with a CAST of the value
// to the variable's type does in a client's SELECT over the same rows: a
// DELETE leaves the rows the SELECT does not find, SELECT COUNT(*) INTO
// counts those it finds, for each operator and for variables of lengths,
// precisions and fractions other than the column's. A NULL variable finds
// no row under any operator.
TEST_F(CallTest, AnEmbeddedWhereComparesAVariableOfEachTypeByItsValue) {
  struct Case {
    const char* column;               // the column's type
    const char* variable;             // the variable's and the parameter's type
    std::vector<const char*> rows;    // the column's values, rows 1..n
    std::vector<const char*> probes;  // the variable's values
  };
  const Case cases[] = {
      {"CHAR(5)", "CHAR(3)", {"'a'", "'ab'", "'abc'", "'abcde'", "'b'"}, {"'ab'", "'abc'"}},
      {"CHAR(5)", "VARCHAR(8)", {"'a'", "'ab'", "'abc'", "'abcde'", "'b'"}, {"'ab'", "''"}},
      {"VARCHAR(8)", "CHAR(10)", {"'a'", "'ab'", "'ab '", "'abcdefgh'", "''"}, {"'ab'", "''"}},
      {"VARCHAR(8)", "VARCHAR(3)", {"'a'", "'ab'", "'abc'", "'abcdefgh'", "'b'"}, {"'ab'"}},
      {"NCHAR(4)", "NCHAR VARYING(6)", {"'a'", "'ab'", "'abcd'", "'b'"}, {"'ab'", "'abcd'"}},
      {"NCHAR VARYING(6)", "NCHAR(2)", {"'a'", "'ab'", "'abc'", "'b'"}, {"'ab'"}},
      {"DECIMAL(7, 2)", "DECIMAL(5, 1)", {"1.5", "1.55", "12.25", "-3", "0"}, {"1.5", "-3"}},
      {"INTEGER", "DECIMAL(6, 2)", {"7", "8", "-7", "0"}, {"7", "7.5"}},
      {"DECIMAL(9, 3)", "INTEGER", {"7", "7.001", "-7", "100000"}, {"7", "100000"}},
      {"SMALLINT", "INTEGER", {"1", "2", "-32768", "32767"}, {"2", "70000"}},
      {"DOUBLE PRECISION", "DECIMAL(4, 2)", {"1.25", "1.5", "-1"}, {"1.25"}},
      {"DATE",
       "DATE",
       {"DATE '2024-01-01'", "DATE '2024-02-29'", "DATE '1999-12-31'"},
       {"DATE '2024-02-29'"}},
      {"TIME(0)",
       "TIME(0)",
       {"TIME '00:00:00'", "TIME '12:30:00'", "TIME '23:59:59'"},
       {"TIME '12:30:00'"}},
      {"TIMESTAMP(3)",
       "TIMESTAMP(0)",
       {"TIMESTAMP '2024-01-01 10:00:00.000'", "TIMESTAMP '2024-01-01 10:00:00.500'",
        "TIMESTAMP '2023-01-01 00:00:00'"},
       {"TIMESTAMP '2024-01-01 10:00:00'"}},
      {"BINARY(3)", "VARBINARY(4)", {"X'0A0B00'", "X'0A0B0C'", "X'000000'"}, {"X'0A0B00'"}},
      {"VARBINARY(4)", "BINARY(2)", {"X'0A0B'", "X'0A'", "X'0A0B00'", "X''"}, {"X'0A0B'"}},
  };
  const char* ops[] = {"=", "<>", "<", ">="};
  Ok("CREATE TABLE AR_WC (N INTEGER)");
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    const std::string t = "AR_W" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, C " + c.column + ")");
    const auto fill = [&] {
      Ok("DELETE FROM " + t);
      int n = 0;
      for (const char* r : c.rows)
        Ok("INSERT INTO " + t + " VALUES (" + std::to_string(++n) + ", " + r + ")");
    };
    std::vector<const char*> probes = c.probes;
    probes.push_back("NULL");
    for (size_t o = 0; o < std::size(ops); ++o) {
      const char* op = ops[o];
      const std::string p = "AR_WP" + std::to_string(k) + "_" + std::to_string(o);
      Define("CREATE PROCEDURE " + p + " (IN p " + c.variable + ") MODIFIES SQL DATA BEGIN " +
             "DECLARE m INT; SELECT COUNT(*) INTO m FROM " + t + " WHERE C " + op +
             " p; INSERT INTO AR_WC VALUES (m); DELETE FROM " + t + " WHERE C " + op + " p; END");
      for (const char* probe : probes) {
        const std::string value = std::string("CAST(") + probe + " AS " + c.variable + ")";
        SCOPED_TRACE(std::string(c.column) + " C " + op + " " + value);
        fill();
        const Rows found =
            Query("SELECT N FROM " + t + " WHERE C " + op + " " + value + " ORDER BY N");
        Rows left = Query("SELECT N FROM " + t + " ORDER BY N");
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [&](const std::vector<std::string>& r) {
                                    return std::find(found.begin(), found.end(), r) != found.end();
                                  }),
                   left.end());
        const Rows count{{std::to_string(found.size())}};
        // A block's variable.
        Ok(std::string("BEGIN DECLARE v1 ") + c.variable +
           (std::string(probe) == "NULL" ? std::string() : std::string(" DEFAULT ") + probe) +
           "; DECLARE m INT; SELECT COUNT(*) INTO m FROM " + t + " WHERE C " + op +
           " v1; INSERT INTO AR_WC VALUES (m); DELETE FROM " + t + " WHERE C " + op + " v1; END");
        EXPECT_EQ(Query("SELECT N FROM AR_WC"), count) << "block's count";
        EXPECT_EQ(Query("SELECT N FROM " + t + " ORDER BY N"), left) << "block's DELETE";
        Ok("DELETE FROM AR_WC");
        // A procedure's parameter.
        fill();
        Ok("CALL " + p + "(" + probe + ")");
        EXPECT_EQ(Query("SELECT N FROM AR_WC"), count) << "parameter's count";
        EXPECT_EQ(Query("SELECT N FROM " + t + " ORDER BY N"), left) << "parameter's DELETE";
        Ok("DELETE FROM AR_WC");
      }
    }
  }
}

}  // namespace

namespace {

// A function's parameter of a national type is kept in the catalog as a
// column of it is (at most 5000 characters): one longer is refused at the
// CREATE with the longest length, nothing stored; a routine's own
// variable keeps the routine's longer limit and holds its value.
TEST_F(CallTest, ANationalParameterPastTheCatalogsLengthIsRefusedAVariableIsNot) {
  for (const char* type : {"NCHAR(5001)", "NCHAR VARYING(5001)", "NATIONAL CHARACTER(14999)"}) {
    SCOPED_TRACE(type);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        std::string("CREATE FUNCTION AR_NF (a ") + type + ") RETURNS INT RETURN 1");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    std::string message;
    EXPECT_EQ(Refused(o, &message), -12717) << client::FormatError(o);
    EXPECT_NE(message.find("5000"), std::string::npos) << message;
    EXPECT_EQ(Objects("AR_NF"), Rows{});
  }
  Ok("CREATE TABLE AR_NV (N INTEGER, V NCHAR VARYING(10))");
  Define(
      "CREATE PROCEDURE AR_NP () MODIFIES SQL DATA BEGIN DECLARE v NCHAR VARYING(6000); "
      "DECLARE w NCHAR VARYING(10); SET v = 'ab'; SET w = v; INSERT INTO AR_NV VALUES (1, w); END");
  Ok("CALL AR_NP()");
  EXPECT_EQ(All("AR_NV"), (Rows{{"1", "ab"}}));
}

}  // namespace

namespace {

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

namespace {

// Built-in functions in a routine's SET over variables read from a row:
// NULL variables in each argument's place, values whose result needs one
// digit more than the argument (CEILING of 999.50, FLOOR of -999.50), the
// smallest INTEGER: each gives the value, or the refusal's code, that the
// same expression over the row's columns gives in a client's SELECT.
TEST_F(CallTest, BuiltinFunctionsOverNullAndEdgeVariablesAgreeWithSelect) {
  Ok("CREATE TABLE RW_FS (A INTEGER, N INTEGER, M VARCHAR(10), S VARCHAR(20), "
     "X DECIMAL(5, 2), "
     "Y DECIMAL(5, 2), DN DATE, FN DOUBLE PRECISION, CN CHAR(4), I INTEGER)");
  Ok("INSERT INTO RW_FS VALUES (17, NULL, NULL, 'Hello World', 999.50, "
     "-999.50, NULL, NULL, NULL, "
     "-2147483648)");
  Ok("CREATE TABLE RW_FT (V VARCHAR(300))");
  const std::string declared =
      "DECLARE a INT; DECLARE n INT; DECLARE m VARCHAR(10); DECLARE s "
      "VARCHAR(20); "
      "DECLARE x DECIMAL(5, 2); DECLARE y DECIMAL(5, 2); DECLARE dn DATE; "
      "DECLARE fn DOUBLE PRECISION; DECLARE cn CHAR(4); DECLARE i INT; ";
  const struct {
    const char* value;
    const char* type;
  } cases[] = {
      {"CEILING(x)", "INTEGER"},
      {"FLOOR(y)", "INTEGER"},
      {"CEILING(y)", "INTEGER"},
      {"ROUND(x, 0)", "DECIMAL(7, 2)"},
      {"ROUND(y, -1)", "DECIMAL(7, 2)"},
      {"TRUNCATE(x, 1)", "DECIMAL(7, 2)"},
      {"ABS(i)", "BIGINT"},
      {"ABS(n)", "INTEGER"},
      {"SIGN(n)", "INTEGER"},
      {"CEILING(n)", "INTEGER"},
      {"FLOOR(n)", "INTEGER"},
      {"ROUND(n, 1)", "INTEGER"},
      {"ROUND(x, n)", "DECIMAL(7, 2)"},
      {"TRUNCATE(x, n)", "DECIMAL(7, 2)"},
      {"MOD(n, a)", "INTEGER"},
      {"MOD(a, n)", "INTEGER"},
      {"DSQRT(fn)", "DOUBLE PRECISION"},
      {"DPOWER(fn, 2)", "DOUBLE PRECISION"},
      {"UPPER(m)", "VARCHAR(10)"},
      {"LOWER(cn)", "CHAR(4)"},
      {"POSITION(m IN s)", "INTEGER"},
      {"POSITION('o' IN m)", "INTEGER"},
      {"TRIM(m)", "VARCHAR(10)"},
      {"TRIM(LEADING m FROM s)", "VARCHAR(20)"},
      {"REPEAT(m, 2)", "VARCHAR(40)"},
      {"REPEAT(s, n)", "VARCHAR(40)"},
      {"REPLACE(s, m, 'x')", "VARCHAR(40)"},
      {"REPLACE(s, 'o', m)", "VARCHAR(40)"},
      {"REPLACE(m, 'a', 'b')", "VARCHAR(40)"},
      {"PASTE(s, n, 1, '-')", "VARCHAR(40)"},
      {"PASTE(s, 1, 1, m)", "VARCHAR(40)"},
      {"TAIL(s, n)", "VARCHAR(20)"},
      {"TAIL(m, 2)", "VARCHAR(20)"},
      {"ASCII_CODE(m)", "INTEGER"},
      {"ASCII_CHAR(n)", "CHAR(1)"},
      {"SOUNDEX(m)", "VARCHAR(10)"},
      {"SUBSTRING(m FROM 2)", "VARCHAR(10)"},
      {"SUBSTRING(s FROM 2 FOR n)", "VARCHAR(20)"},
      {"CHAR_LENGTH(cn)", "INTEGER"},
      {"OCTET_LENGTH(m)", "INTEGER"},
      {"DAYOFWEEK(dn)", "INTEGER"},
      {"WEEK(dn)", "INTEGER"},
      {"EXTRACT(YEAR FROM dn)", "INTEGER"},
      {"CAST(m AS INTEGER)", "INTEGER"},
      {"CAST(dn AS VARCHAR(20))", "VARCHAR(20)"},
      {"CAST(n AS DECIMAL(5, 1))", "DECIMAL(5, 1)"},
      {"CAST(x AS SMALLINT)", "SMALLINT"},
      {"CAST(s AS CHAR(5))", "CHAR(5)"},
      {"CAST(i AS VARCHAR(11))", "VARCHAR(11)"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string p = "RW_FP" + std::to_string(++k);
    const client::SqlOutcome model = Run(std::string("SELECT CAST(CAST(") + c.value + " AS " +
                                         c.type + ") AS VARCHAR(300)) FROM RW_FS");
    EXPECT_EQ(model.status < 0 ? session().Rollback() : session().Commit(), 0);
    Define("CREATE PROCEDURE " + p + " () MODIFIES SQL DATA BEGIN " + declared + "DECLARE r " +
           c.type +
           "; SELECT A, N, M, S, X, Y, DN, FN, CN, I INTO a, n, m, s, x, y, "
           "dn, fn, cn, i "
           "FROM RW_FS; SET r = " +
           c.value + "; INSERT INTO RW_FT VALUES (CAST(r AS VARCHAR(300))); END");
    std::string message;
    const client::SqlOutcome called = Run("CALL " + p + "()");
    const int32_t code = Refused(called, &message);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(code, Refused(model)) << message << " / SELECT: " << client::FormatError(model);
    if (model.status >= 0 && code == 0) {
      EXPECT_EQ(All("RW_FT"), AsText(model.rows));
    }
    Ok("DELETE FROM RW_FT");
  }
}

}  // namespace

namespace {

// Null tests of rows (a row value's, one holding a NULL item) and rows
// with a NULL item compared, as conditions of IF, under NOT, as the first
// leaf of an OR and under AND, of three fields too, and as a WHILE's and
// an UNTIL's condition, each condition and its NOT logged where they
// hold, compared with PostgreSQL 15's recorded outcomes: a row is null
// when every field is, not null when none is, and NOT of its null test
// holds when some field is not null; a NULL item makes its pair unknown.
TEST_F(CallTest, RowNullTestsAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_rows.sql",
                                             data + "/routine_rows_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            21u);
  // Rows in order are refused where the routine is defined (a listed
  // difference: PostgreSQL orders them), nothing stored.
  for (const char* condition :
       {"(a, b) < (1, 2)", "(a, b) >= (1, 2)", "(a, b) BETWEEN (1, 2) AND (3, 4)"}) {
    SCOPED_TRACE(condition);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        std::string("CREATE PROCEDURE RW_PO (IN a INT, IN b INT) BEGIN IF ") + condition +
        " THEN SET a = 1; END IF; END");
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Refused(o), -12781) << client::FormatError(o);
    EXPECT_EQ(Objects("RW_PO"), Rows{});
  }
}

}  // namespace

namespace {

// A quotient of integers returned by a function or set in a procedure is
// the one a query computes over the same values (its fraction cut), for
// each divisor: one digit or two, negative, null; a zero divisor fails as
// the query fails.
TEST_F(CallTest, QuotientsInRoutinesAgreeWithSelect) {
  Ok("CREATE TABLE RW_Q (Z INTEGER)");
  for (const char* z : {"1", "2", "3", "5", "7", "10", "11", "-3", "NULL"})
    Ok(std::string("INSERT INTO RW_Q VALUES (") + z + ")");
  Ok("CREATE TABLE RW_QL (Z INTEGER, N INTEGER, D DECIMAL(9, 2))");
  Define("CREATE FUNCTION RW_QF (z INT) RETURNS INT RETURN 10 / z");
  Define("CREATE FUNCTION RW_QS (z SMALLINT) RETURNS SMALLINT RETURN 10 / z");
  Define("CREATE FUNCTION RW_QD (z DECIMAL(5, 0)) RETURNS INT RETURN 10 / z");
  Define(
      "CREATE FUNCTION RW_QV (z INT) RETURNS INT BEGIN DECLARE t INT DEFAULT 10; "
      "RETURN t / z; END");
  Define(
      "CREATE PROCEDURE RW_QP (IN z INT) MODIFIES SQL DATA BEGIN DECLARE n INT; "
      "DECLARE d DECIMAL(9, 2); SET n = 100 / z; SET d = 10 / z; "
      "INSERT INTO RW_QL VALUES (z, n, d); END");
  EXPECT_EQ(Query("SELECT Z, RW_QF(Z), RW_QS(Z), RW_QD(Z), RW_QV(Z) FROM RW_Q ORDER BY Z"),
            Query("SELECT Z, 10 / Z, 10 / Z, 10 / Z, 10 / Z FROM RW_Q ORDER BY Z"));
  // Each integer type of divisor and of result.
  const char* const types[] = {"SMALLINT", "INTEGER", "BIGINT"};
  int n = 0;
  for (const char* zt : types) {
    for (const char* rt : types) {
      SCOPED_TRACE(std::string(zt) + " -> " + rt);
      const std::string f = "RW_QX" + std::to_string(++n);
      Define("CREATE FUNCTION " + f + " (z " + zt + ") RETURNS " + rt + " RETURN 10 / z");
      const client::SqlOutcome ours =
          Run("SELECT Z, " + f + "(Z) FROM RW_Q WHERE Z > 0 ORDER BY Z");
      EXPECT_EQ(session().Commit(), 0);
      const client::SqlOutcome model = Run("SELECT Z, CAST(10 / CAST(Z AS " + std::string(zt) +
                                           ") AS " + rt + ") FROM RW_Q WHERE Z > 0 ORDER BY Z");
      EXPECT_EQ(session().Commit(), 0);
      EXPECT_EQ(Refused(ours), Refused(model)) << client::FormatError(ours);
      EXPECT_EQ(AsText(ours.rows), AsText(model.rows));
    }
  }
  for (const auto& row : Query("SELECT Z FROM RW_Q")) Ok("CALL RW_QP(" + row[0] + ")");
  EXPECT_EQ(All("RW_QL"),
            Query("SELECT Z, 100 / Z, CAST(10 / Z AS DECIMAL(9, 2)) FROM RW_Q ORDER BY 1"));
  Ok("DELETE FROM RW_Q");
  Ok("INSERT INTO RW_Q VALUES (0)");
  const int32_t model = Refused("SELECT 10 / Z FROM RW_Q");
  EXPECT_LT(model, 0);
  EXPECT_EQ(Refused("SELECT RW_QF(Z) FROM RW_Q"), model);
  EXPECT_EQ(Refused("CALL RW_QP(0)"), model);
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

namespace {

// USER, CURRENT_USER, SESSION_USER and CURRENT_PROGRAM() set in a
// routine's own expressions, compared in a condition and returned by a
// function give what the same words give in the routine's SQL statement
// and in a client's SELECT: the user's name, the connected ident, and a
// null for CURRENT_PROGRAM.
TEST_F(CallTest, UserFormsAndCurrentProgramAgreeWithSelect) {
  Ok("CREATE TABLE RW_U (K INTEGER, A VARCHAR(128), B VARCHAR(128), C VARCHAR(128), "
     "D VARCHAR(128))");
  Define(
      "CREATE PROCEDURE RW_UP () MODIFIES SQL DATA BEGIN DECLARE a VARCHAR(128); "
      "DECLARE b VARCHAR(128); DECLARE c VARCHAR(128); DECLARE d VARCHAR(128) DEFAULT 'x'; "
      "SET a = USER; SET b = CURRENT_USER; SET c = SESSION_USER; SET d = CURRENT_PROGRAM(); "
      "INSERT INTO RW_U VALUES (1, a, b, c, d); "
      "INSERT INTO RW_U VALUES (2, USER, CURRENT_USER, SESSION_USER, CURRENT_PROGRAM()); "
      "IF USER = CURRENT_USER AND SESSION_USER IS NOT NULL AND CURRENT_PROGRAM() IS NULL THEN "
      "INSERT INTO RW_U (K) VALUES (3); END IF; END");
  Define("CREATE FUNCTION RW_UF () RETURNS VARCHAR(128) RETURN SESSION_USER");
  Ok("CALL RW_UP()");
  const Rows model = Query(
      "SELECT USER, CURRENT_USER, SESSION_USER, CURRENT_PROGRAM() FROM "
      "information_schema.ext_onerow");
  ASSERT_EQ(model.size(), 1u);
  EXPECT_EQ(model[0][0], "SYSADM");
  EXPECT_EQ(model[0][3], "NULL");
  Rows want;
  for (const char* k : {"1", "2"}) {
    want.push_back({k});
    for (const std::string& v : model[0]) want.back().push_back(v);
  }
  want.push_back({"3", "NULL", "NULL", "NULL", "NULL"});
  EXPECT_EQ(All("RW_U"), want);
  EXPECT_EQ(Query("SELECT RW_UF() FROM information_schema.ext_onerow"), (Rows{{model[0][2]}}));
  // SYSTEM_USER is refused where the routine is defined.
  const client::SqlOutcome o = client_test::DefiningRoutines(session())(
      "CREATE PROCEDURE RW_US () BEGIN DECLARE a VARCHAR(128); SET a = SYSTEM_USER; END");
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Refused(o), -12800) << client::FormatError(o);
}

}  // namespace

namespace {

// A row variable given a row variable (fields of other types converted,
// a SMALLINT field's range checked), a row value holding a NULL item, a
// row value of literals and variables, and NULL: each field takes the
// value in its place, as the same values given field by field would.
TEST_F(CallTest, RowsAreAssignedFieldByField) {
  Ok("CREATE TABLE RW_RA (K INTEGER, X INTEGER, Y VARCHAR(10), Z DECIMAL(7, 2))");
  const std::string head =
      "BEGIN DECLARE r ROW (x INT, y VARCHAR(10), z DECIMAL(7, 2)); "
      "DECLARE s ROW (x SMALLINT, y CHAR(3), z INT); DECLARE n ROW (x INT, w ROW (y VARCHAR(4), "
      "z SMALLINT)); DECLARE a INT DEFAULT 7; SET r = (-1, 'old', -1); ";
  const std::string log = "INSERT INTO RW_RA VALUES (1, r.x, r.y, r.z); END";
  // (the assignment, the same values given field by field)
  const std::pair<const char*, const char*> cases[] = {
      {"SET s.x = 5; SET s.y = 'ab'; SET s.z = 12; SET r = s; ",
       "SET r.x = 5; SET r.y = 'ab '; SET r.z = 12; "},
      {"SET r = (1, NULL, 2.5); ", "SET r.x = 1; SET r.y = NULL; SET r.z = 2.5; "},
      {"SET r = (a, 'q', a + 1); ", "SET r.x = a; SET r.y = 'q'; SET r.z = a + 1; "},
      {"SET r = NULL; ", "SET r.x = NULL; SET r.y = NULL; SET r.z = NULL; "},
      {"SET n = (a, ('v', 9)); SET r = n; ", "SET r.x = a; SET r.y = 'v'; SET r.z = 9; "},
      {"SET r = (NULL, NULL, NULL); ", "SET r.x = NULL; SET r.y = NULL; SET r.z = NULL; "},
  };
  for (const auto& [assigned, by_field] : cases) {
    SCOPED_TRACE(assigned);
    Ok(head + by_field + log);
    const Rows model = All("RW_RA");
    Ok("DELETE FROM RW_RA");
    const client::SqlOutcome o = Run(head + assigned + log);
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(All("RW_RA"), model);
    EXPECT_NE(model[0][1], "-1");
    Ok("DELETE FROM RW_RA");
  }
  // A value past a SMALLINT field's range is refused as it is given to
  // the field alone.
  for (const char* body : {"SET r = (40000, 'a', 1); SET s = r; ", "SET s.x = 40000; "}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Refused(head + body + "END"), -10312);
  }
}

}  // namespace
