// Values in routines through a login: assignments, concatenations of fixed
// and varying values, nulls, national and binary values and their
// comparisons, rows assigned field by field, each against what a SELECT or
// PostgreSQL 15 gives.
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
