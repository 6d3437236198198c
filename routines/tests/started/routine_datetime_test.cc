// Arithmetic of dates, times and intervals in routines, through a login:
// a DATE, TIME or TIMESTAMP plus or minus an interval, intervals added,
// subtracted, multiplied and divided, the sign turned round and ABS, in a
// SET, an IF, a CASE, a function's RETURN and an embedded statement's
// argument, each against the same expression in a client's query (the
// model: its value, or its error code); OVERLAPS of a start and a length;
// procedures and functions with interval parameters and results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client_test::Rows;

class RoutineDatetimeTest : public client_test::AdminClientTest {
 protected:
  // `text` with every "@" and "#" replaced by `a` and `b`.
  static std::string Fill(const std::string& text, const std::string& a, const std::string& b) {
    std::string out;
    for (char c : text) {
      if (c == '@') {
        out += a;
      } else if (c == '#') {
        out += b;
      } else {
        out += c;
      }
    }
    return out;
  }
};

// One expression of two values (@ and #), their types and literals, and
// the type of the target it is assigned to.
struct Case {
  const char* expression;  // over @ and #
  const char* a_type;
  const char* a;
  const char* b_type;
  const char* b;
  const char* target;
};

// Each expression computed by a procedure in a SET, an IF's condition, a
// CASE and an INSERT's argument, and by a function's RETURN, into a column
// of the target's type: every row holds what the client's query of the
// same expression over the literals, cast to that type, answers, or the
// call fails with the query's error code and keeps nothing. Month ends (January 31 and a
// month, a leap day and a year), negative intervals, NULL operands, a
// year past 9999, fractions of seconds, an interval first in a sum and a
// number first in a product.
TEST_F(RoutineDatetimeTest, ArithmeticAgreesWithTheSameExpressionInAQuery) {
  const Case cases[] = {
      {"@ + #", "DATE", "DATE '2024-01-31'", "INTERVAL DAY(3)", "INTERVAL '99' DAY", "DATE"},
      {"@ + #", "DATE", "DATE '2024-01-31'", "INTERVAL MONTH(2)", "INTERVAL '1' MONTH", "DATE"},
      {"@ + #", "DATE", "DATE '2024-01-31'", "INTERVAL MONTH(2)", "INTERVAL '2' MONTH", "DATE"},
      {"@ + #", "DATE", "DATE '2024-02-29'", "INTERVAL YEAR(2)", "INTERVAL '1' YEAR", "DATE"},
      {"@ + #", "DATE", "DATE '2024-02-29'", "INTERVAL YEAR(2)", "INTERVAL '4' YEAR", "DATE"},
      {"@ - #", "DATE", "DATE '2024-03-31'", "INTERVAL YEAR(2) TO MONTH",
       "INTERVAL '1-1' YEAR TO MONTH", "DATE"},
      {"@ - #", "DATE", "DATE '2024-05-31'", "INTERVAL YEAR(2) TO MONTH",
       "INTERVAL '1-3' YEAR TO MONTH", "DATE"},
      {"@ - #", "DATE", "DATE '2024-03-01'", "INTERVAL DAY(2)", "INTERVAL '1' DAY", "DATE"},
      {"@ + #", "DATE", "DATE '2024-03-10'", "INTERVAL DAY(2)", "INTERVAL '-10' DAY", "DATE"},
      {"@ - #", "DATE", "DATE '2024-03-10'", "INTERVAL MONTH(2)", "INTERVAL '-11' MONTH", "DATE"},
      {"@ + #", "DATE", "DATE '9999-12-31'", "INTERVAL DAY(2)", "INTERVAL '1' DAY", "DATE"},
      {"@ - #", "DATE", "DATE '0001-01-01'", "INTERVAL MONTH(2)", "INTERVAL '1' MONTH", "DATE"},
      {"@ + #", "DATE", "CAST(NULL AS DATE)", "INTERVAL DAY(2)", "INTERVAL '1' DAY", "DATE"},
      {"@ + #", "DATE", "DATE '2024-01-01'", "INTERVAL DAY(2)", "CAST(NULL AS INTERVAL DAY(2))",
       "DATE"},
      {"# + @", "DATE", "DATE '2024-02-28'", "INTERVAL DAY(2)", "INTERVAL '1' DAY", "DATE"},
      {"@ + #", "TIMESTAMP(0)", "TIMESTAMP '2024-01-31 23:30:00'", "INTERVAL HOUR(2) TO MINUTE",
       "INTERVAL '01:45' HOUR TO MINUTE", "TIMESTAMP(0)"},
      {"@ - #", "TIMESTAMP(0)", "TIMESTAMP '2024-03-01 00:15:00'", "INTERVAL HOUR(2) TO MINUTE",
       "INTERVAL '-01:45' HOUR TO MINUTE", "TIMESTAMP(0)"},
      {"@ + #", "TIMESTAMP(6)", "TIMESTAMP '2024-12-31 23:59:59.999999'",
       "INTERVAL DAY(2) TO SECOND(6)", "INTERVAL '0 00:00:00.000001' DAY TO SECOND(6)",
       "TIMESTAMP(6)"},
      {"@ - #", "TIMESTAMP(3)", "TIMESTAMP '2024-03-01 12:00:00.250'",
       "INTERVAL DAY(2) TO SECOND(3)", "INTERVAL '1 12:00:00.500' DAY TO SECOND(3)",
       "TIMESTAMP(3)"},
      {"@ + #", "TIMESTAMP(2)", "TIMESTAMP '2023-01-31 10:00:00.50'", "INTERVAL MONTH(2)",
       "INTERVAL '1' MONTH", "TIMESTAMP(2)"},
      {"@ + #", "TIMESTAMP(0)", "TIMESTAMP '9999-12-31 23:00:00'", "INTERVAL HOUR(2)",
       "INTERVAL '1' HOUR", "TIMESTAMP(0)"},
      {"@ + #", "TIME(0)", "TIME '23:30:00'", "INTERVAL MINUTE(2)", "INTERVAL '45' MINUTE",
       "TIME(0)"},
      {"@ - #", "TIME(0)", "TIME '00:10:00'", "INTERVAL HOUR(2)", "INTERVAL '1' HOUR", "TIME(0)"},
      {"@ + #", "TIME(3)", "TIME '12:00:00.125'", "INTERVAL SECOND(2,3)", "INTERVAL '1.5' SECOND",
       "TIME(3)"},
      {"@ + #", "INTERVAL DAY(2)", "INTERVAL '1' DAY", "INTERVAL HOUR(2)", "INTERVAL '02' HOUR",
       "INTERVAL DAY(3) TO HOUR"},
      {"@ - #", "INTERVAL YEAR(2) TO MONTH", "INTERVAL '1-6' YEAR TO MONTH", "INTERVAL YEAR(2)",
       "INTERVAL '2' YEAR", "INTERVAL YEAR(3) TO MONTH"},
      {"@ + #", "INTERVAL SECOND(2,3)", "INTERVAL '1.25' SECOND", "INTERVAL MINUTE(2) TO SECOND(3)",
       "INTERVAL '1:59.875' MINUTE TO SECOND(3)", "INTERVAL MINUTE(3) TO SECOND(3)"},
      {"@ * #", "INTERVAL HOUR(2) TO MINUTE", "INTERVAL '1:30' HOUR TO MINUTE", "INTEGER", "3",
       "INTERVAL HOUR(3) TO MINUTE"},
      {"# * @", "INTERVAL YEAR(2) TO MONTH", "INTERVAL '1-1' YEAR TO MONTH", "INTEGER", "2",
       "INTERVAL YEAR(3) TO MONTH"},
      {"@ / #", "INTERVAL DAY(2) TO HOUR", "INTERVAL '10 00' DAY TO HOUR", "INTEGER", "4",
       "INTERVAL DAY(3) TO HOUR"},
      {"@ * #", "INTERVAL DAY(2) TO SECOND(3)", "INTERVAL '1 00:00:01.500' DAY TO SECOND(3)",
       "DECIMAL(3,1)", "2.5", "INTERVAL DAY(3) TO SECOND(3)"},
      {"@ * #", "INTERVAL DAY(2)", "INTERVAL '90' DAY", "INTEGER", "2", "INTERVAL DAY(2)"},
      {"@ * #", "INTERVAL DAY(2)", "CAST(NULL AS INTERVAL DAY(2))", "INTEGER", "2",
       "INTERVAL DAY(2)"},
      {"-@ + #", "INTERVAL DAY(2)", "INTERVAL '3' DAY", "INTERVAL DAY(2)", "INTERVAL '1' DAY",
       "INTERVAL DAY(2)"},
      {"ABS(@) + #", "INTERVAL HOUR(2) TO MINUTE", "INTERVAL '-2:30' HOUR TO MINUTE",
       "INTERVAL HOUR(2)", "INTERVAL '1' HOUR", "INTERVAL HOUR(3) TO MINUTE"},
      {"@ + ABS(#)", "DATE", "DATE '2024-02-27'", "INTERVAL DAY(2)", "INTERVAL '-2' DAY", "DATE"},
      // Differences, with the qualifier written around them.
      {"(@ - #) DAY", "DATE", "DATE '2024-03-01'", "DATE", "DATE '2024-01-31'", "INTERVAL DAY(3)"},
      {"(@ - #) DAY(4)", "DATE", "DATE '2023-03-01'", "DATE", "DATE '2024-03-01'",
       "INTERVAL DAY(4)"},
      {"(@ - #) MONTH", "DATE", "DATE '2024-03-30'", "DATE", "DATE '2024-01-31'",
       "INTERVAL MONTH(2)"},
      {"(@ - #) YEAR TO MONTH", "TIMESTAMP(0)", "TIMESTAMP '2024-02-29 00:00:00'", "TIMESTAMP(0)",
       "TIMESTAMP '2020-03-01 12:00:00'", "INTERVAL YEAR(2) TO MONTH"},
      {"(@ - #) DAY TO SECOND(3)", "TIMESTAMP(3)", "TIMESTAMP '2024-03-01 00:00:00.250'",
       "TIMESTAMP(3)", "TIMESTAMP '2024-02-28 23:59:59.500'", "INTERVAL DAY(2) TO SECOND(3)"},
      {"(@ - #) HOUR TO MINUTE", "TIME(0)", "TIME '08:15:00'", "TIME(0)", "TIME '23:45:00'",
       "INTERVAL HOUR(2) TO MINUTE"},
      {"(@ - #) DAY", "DATE", "DATE '9999-12-31'", "DATE", "DATE '0001-01-01'", "INTERVAL DAY(7)"},
      {"(@ - #) DAY", "DATE", "CAST(NULL AS DATE)", "DATE", "DATE '0001-01-01'", "INTERVAL DAY(2)"},
      {"# + (@ - #) DAY", "DATE", "DATE '2024-03-01'", "DATE", "DATE '2024-01-31'", "DATE"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = std::to_string(++n);
    SCOPED_TRACE(tag + ": " + Fill(c.expression, c.a, c.b));
    Ok(std::string("CREATE TABLE DA_T (K INTEGER, V ") + c.target + ")");
    // The model: the query's value cast to the target's type, or its error.
    const std::string model = std::string("SELECT CAST(") + Fill(c.expression, c.a, c.b) + " AS " +
                              c.target + ") FROM information_schema.ext_onerow";
    std::string message;
    const int32_t code = Refused(model, &message);
    Rows expected;
    if (code == 0) {
      const Rows value = Query(model);
      for (const char* k : {"1", "2", "3", "4", "5"}) expected.push_back({k, value[0][0]});
    }
    const std::string e = Fill(c.expression, "a", "b");
    Define(std::string("CREATE PROCEDURE DA_P (IN k INT) MODIFIES SQL DATA BEGIN ") + "DECLARE a " +
           c.a_type + " DEFAULT " + c.a + "; DECLARE b " + c.b_type + " DEFAULT " + c.b +
           "; DECLARE r " + c.target + "; DECLARE s " + c.target + "; " + "SET r = " + e +
           "; INSERT INTO DA_T VALUES (1, r); " +
           // The condition's value is compared with itself: true unless null.
           "SET s = " + e + "; IF " + e + " = s OR (s IS NULL AND (" + e +
           ") IS NULL) THEN INSERT INTO DA_T VALUES (2, s); END IF; " +
           "SET r = CASE WHEN k > 0 THEN " + e +
           " ELSE NULL END; INSERT INTO DA_T VALUES (3, r); " + "INSERT INTO DA_T VALUES (4, " + e +
           "); END");
    Define(std::string("CREATE FUNCTION DA_F (a ") + c.a_type + ", b " + c.b_type + ") RETURNS " +
           c.target + " RETURN " + e);
    const client::SqlOutcome o = Run("CALL DA_P(1)");
    const int32_t call = Refused(o, &message);
    EXPECT_EQ(call < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(call, code) << message;
    if (call == 0) {
      Ok(std::string("INSERT INTO DA_T SELECT 5, DA_F(") + c.a + ", " + c.b +
         ") FROM information_schema.ext_onerow");
    } else {
      EXPECT_EQ(Refused(std::string("INSERT INTO DA_T SELECT 5, DA_F(") + c.a + ", " + c.b +
                        ") FROM information_schema.ext_onerow"),
                code);
    }
    EXPECT_EQ(Query("SELECT K, V FROM DA_T ORDER BY K"), expected);
    Ok("DROP PROCEDURE DA_P");
    Ok("DROP FUNCTION DA_F");
    Ok("DROP TABLE DA_T");
  }
}

// Interval parameters and results: a procedure with IN, INOUT and OUT
// intervals is defined and called by a client's block, whose variables
// take the OUT values back; a client's CALL passes interval literals; a
// function returns an interval. Each value as the client's query of the
// same expressions stores it.
TEST_F(RoutineDatetimeTest, IntervalParametersAndResultsGoInAndComeBack) {
  Ok("CREATE TABLE DA_T (K INTEGER, VD DATE, VJ INTERVAL DAY(4) TO HOUR, "
     "VM INTERVAL YEAR(3) TO MONTH, VH INTERVAL HOUR(4) TO MINUTE)");
  Define(
      "CREATE PROCEDURE DA_IP (IN i INTERVAL DAY(3), IN d DATE, OUT r DATE, "
      "INOUT j INTERVAL DAY(4) TO HOUR, OUT m INTERVAL YEAR(3) TO MONTH) BEGIN "
      "SET r = d + i; SET j = j + i * 2; SET m = (d - DATE '2000-01-01') YEAR TO MONTH; END");
  Define(
      "CREATE PROCEDURE DA_IQ (IN k INT, IN h INTERVAL HOUR(2) TO MINUTE, "
      "IN m INTERVAL YEAR(2) TO MONTH) MODIFIES SQL DATA BEGIN "
      "INSERT INTO DA_T (K, VM, VH) VALUES (k, m * 3, h - INTERVAL '30' MINUTE); END");
  Define(
      "CREATE FUNCTION DA_IF (a TIMESTAMP(0), b TIMESTAMP(0)) "
      "RETURNS INTERVAL HOUR(4) TO MINUTE RETURN (a - b) HOUR TO MINUTE");
  Ok("BEGIN DECLARE r DATE; DECLARE j INTERVAL DAY(4) TO HOUR DEFAULT INTERVAL '1 01' DAY TO HOUR; "
     "DECLARE m INTERVAL YEAR(3) TO MONTH; "
     "CALL da_ip(INTERVAL '2' DAY, DATE '2024-02-27', r, j, m); "
     "INSERT INTO DA_T (K, VD, VJ, VM) VALUES (1, r, j, m); END");
  Ok("CALL DA_IQ(2, INTERVAL '1:15' HOUR TO MINUTE, INTERVAL '1-5' YEAR TO MONTH)");
  Ok("CALL DA_IQ(3, NULL, INTERVAL '-0-7' YEAR TO MONTH)");
  Ok("INSERT INTO DA_T (K, VH) SELECT 4, DA_IF(TIMESTAMP '2024-03-01 01:30:00', "
     "TIMESTAMP '2024-02-28 23:00:00') FROM information_schema.ext_onerow");
  // The model: the same values from a query.
  Ok("INSERT INTO DA_T (K, VD, VJ, VM) SELECT 11, DATE '2024-02-27' + INTERVAL '2' DAY, "
     "INTERVAL '1 01' DAY TO HOUR + INTERVAL '2' DAY * 2, "
     "(DATE '2024-02-27' - DATE '2000-01-01') YEAR TO MONTH FROM information_schema.ext_onerow");
  Ok("INSERT INTO DA_T (K, VM, VH) SELECT 12, INTERVAL '1-5' YEAR TO MONTH * 3, "
     "INTERVAL '1:15' HOUR TO MINUTE - INTERVAL '30' MINUTE FROM information_schema.ext_onerow");
  Ok("INSERT INTO DA_T (K, VM, VH) SELECT 13, INTERVAL '-0-7' YEAR TO MONTH * 3, "
     "CAST(NULL AS INTERVAL HOUR(4) TO MINUTE) "
     "FROM information_schema.ext_onerow");
  Ok("INSERT INTO DA_T (K, VH) SELECT 14, (TIMESTAMP '2024-03-01 01:30:00' - "
     "TIMESTAMP '2024-02-28 23:00:00') HOUR TO MINUTE FROM information_schema.ext_onerow");
  const Rows got = Query("SELECT K + 10, VD, VJ, VM, VH FROM DA_T WHERE K < 10 ORDER BY 1");
  const Rows model = Query("SELECT K, VD, VJ, VM, VH FROM DA_T WHERE K > 10 ORDER BY K");
  EXPECT_EQ(got, model);
  EXPECT_EQ(model.size(), 4u);
}

// The same arithmetic in a procedure and a function written alike for
// PostgreSQL 15 (in PL/pgSQL): dates, time stamps and times plus and minus
// days, months, negative lengths, fractions of seconds and a time past
// midnight, a product first in a sum, the days between two dates,
// OVERLAPS of a start and a length, NULL arguments; each outcome and the
// rows compared with PostgreSQL's recorded ones.
TEST_F(RoutineDatetimeTest, ArithmeticAgreesWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_datetime_arith.sql",
                                             data + "/routine_datetime_arith_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            13u);
}

}  // namespace
