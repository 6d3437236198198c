// Built-in functions, casts, dates and times in routines through a login:
// each agrees with what the same expression gives in a SELECT or in
// PostgreSQL 15, its failures with the SELECT's codes.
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

// Each FETCH of a routine's cursor runs the cursor's program and returns
// to the routine, which takes its user back on the return: USER and
// CURRENT_USER read between FETCHes, after the last one and after the
// CLOSE are the whole name, no blank kept past it, as a client's SELECT
// gives them.
TEST_F(CallTest, UserFormsBetweenCursorFetchesAgreeWithSelect) {
  Ok("CREATE TABLE RW_CS (K INTEGER)");
  for (const char* k : {"1", "2", "3"}) Ok(std::string("INSERT INTO RW_CS VALUES (") + k + ")");
  Ok("CREATE TABLE RW_CU (K INTEGER, A VARCHAR(140), B VARCHAR(140))");
  CallCase("RW_CUP",
           "DECLARE k INTEGER; DECLARE done INTEGER DEFAULT 0; "
           "DECLARE c CURSOR FOR SELECT K FROM RW_CS ORDER BY K; "
           "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
           "OPEN c; l: LOOP FETCH c INTO k; "
           "INSERT INTO RW_CU VALUES (k + 10 * done, USER || '|', CURRENT_USER || '|'); "
           "IF done = 1 THEN LEAVE l; END IF; END LOOP l; CLOSE c; "
           "INSERT INTO RW_CU VALUES (99, USER || '|', CURRENT_USER || '|');",
           "", 0,
           client_test::Rows{{"1", "SYSADM|", "SYSADM|"},
                             {"2", "SYSADM|", "SYSADM|"},
                             {"3", "SYSADM|", "SYSADM|"},
                             {"13", "SYSADM|", "SYSADM|"},
                             {"99", "SYSADM|", "SYSADM|"}},
           "RW_CU");
  EXPECT_EQ(Query("SELECT USER || '|', CURRENT_USER || '|' FROM information_schema.ext_onerow"),
            (client_test::Rows{{"SYSADM|", "SYSADM|"}}));
}

}  // namespace
