// Expressions a routine computes in its own code against a client's SELECT
// of the same expression over the same values (the model): each value is
// given to a variable (SET), through a CASE, and RETURNed by a function,
// and stored in a column of one type beside the SELECT's, so that both are
// read alike. Differences of dates and time stamps (one CASE over both),
// exact quotients (cut to their type's digits as a query's) and interval
// literals whose qualifier ends in TO SECOND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class RoutineExpressionTest : public client_test::AdminClientTest {
 protected:
  void SetUp() override {
    client_test::AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    Ok("CREATE TABLE EE_S (K INT, D1 DATE, D2 DATE, T1 TIMESTAMP(3), T2 TIMESTAMP(3), "
       "X DECIMAL(5, 1), I INT, F DOUBLE PRECISION)");
    Ok("INSERT INTO EE_S VALUES (1, DATE '2024-03-15', DATE '2024-01-10', "
       "TIMESTAMP '2024-03-15 10:00:00.250', TIMESTAMP '2024-03-01 22:30:00', 10.0, 7, 2.0E0 / 3)");
    Ok("INSERT INTO EE_S VALUES (2, DATE '2023-02-28', DATE '2024-02-29', "
       "TIMESTAMP '2023-12-31 23:59:59.999', TIMESTAMP '2024-01-01 00:00:00', -123.4, -3, -1234.5678901234567E0)");
    Ok("INSERT INTO EE_S VALUES (3, NULL, DATE '2024-02-29', NULL, "
       "TIMESTAMP '2024-01-01 00:00:00', 2.5, NULL, NULL)");
  }
  void TearDown() override {
    if (conn_.session != nullptr && conn_.session->connected()) Ok("DROP TABLE EE_S");
    client_test::AdminClientTest::TearDown();
  }

  struct Case {
    std::string routine;  // the routine's expression over d1, d2, t1, t2, x, i, f
    std::string select;   // the SELECT's over the columns of the same names
    std::string type;     // the column both are stored in
  };

  // Each case over each row of EE_S: the routine's value given to a
  // variable, through a CASE and RETURNed by a function, stored in a
  // column of the case's type, against the SELECT's value stored so.
  void Agree(const std::string& tag, const std::vector<Case>& cases) {
    const std::string declared =
        "DECLARE d1 DATE; DECLARE d2 DATE; DECLARE t1 TIMESTAMP(3); DECLARE t2 TIMESTAMP(3); "
        "DECLARE x DECIMAL(5, 1); DECLARE i INT; DECLARE f DOUBLE PRECISION; ";
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.routine + " :: " + c.type);
      const std::string id = tag + std::to_string(++n);
      Ok("CREATE TABLE EE_R (K INT, W INT, V " + c.type + ")");
      struct Drop {
        RoutineExpressionTest* t;
        ~Drop() { t->Ok("DROP TABLE EE_R"); }
      } drop{this};
      Define("CREATE FUNCTION EE_F" + id +
             " (d1 DATE, d2 DATE, t1 TIMESTAMP(3), t2 TIMESTAMP(3), x DECIMAL(5, 1), i INT, "
             "f DOUBLE PRECISION) "
             "RETURNS " + c.type + " RETURN " + c.routine);
      for (int k = 1; k <= 3; ++k) {
        const std::string key = std::to_string(k);
        const client::SqlOutcome o = Run(
            "BEGIN " + declared + "DECLARE v " + c.type + "; DECLARE w " + c.type +
            "; SELECT D1, D2, T1, T2, X, I, F INTO d1, d2, t1, t2, x, i, f FROM EE_S WHERE K = " +
            key + "; SET v = " + c.routine + "; INSERT INTO EE_R VALUES (" + key +
            ", 1, v); SET w = CASE WHEN x > -1000 OR x IS NULL THEN " + c.routine +
            " ELSE NULL END; INSERT INTO EE_R VALUES (" + key + ", 2, w); END");
        EXPECT_EQ(o.status, 0) << k << " " << client::FormatError(o);
        EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
      }
      Ok("INSERT INTO EE_R SELECT K, 3, EE_F" + id + "(D1, D2, T1, T2, X, I, F) FROM EE_S");
      Ok("INSERT INTO EE_R SELECT K, 0, " + c.select + " FROM EE_S");
      const Rows model = Query("SELECT K, V FROM EE_R WHERE W = 0 ORDER BY K");
      ASSERT_EQ(model.size(), 3u);
      for (int w = 1; w <= 3; ++w) {
        EXPECT_EQ(Query("SELECT K, V FROM EE_R WHERE W = " + std::to_string(w) + " ORDER BY K"),
                  model)
            << "way " << w;
      }
    }
  }
};

// A CASE whose branches are differences of two datetime types (a DATE and
// a TIMESTAMP difference), as the routine writes it, "(CASE ... END) DAY",
// against the query's CASE over the two intervals (a query refuses the
// qualifier around a CASE, -12283); a sum of two such differences; NULL
// operands make the interval null.
TEST_F(RoutineExpressionTest, DatetimeDifferencesOfTwoTypesInOneCaseAgreeWithSelect) {
  Agree("D", {
      {"(CASE WHEN i > 0 THEN d1 - d2 ELSE t1 - t2 END) DAY",
       "CASE WHEN I > 0 THEN (D1 - D2) DAY ELSE (T1 - T2) DAY END", "INTERVAL DAY(5)"},
      {"(CASE WHEN i > 0 THEN t1 - t2 ELSE d1 - d2 END) HOUR(6)",
       "CASE WHEN I > 0 THEN (T1 - T2) HOUR(6) ELSE (D1 - D2) HOUR(6) END", "INTERVAL HOUR(6)"},
      {"(CASE WHEN i < 0 THEN d2 - d1 ELSE t2 - t1 END) DAY(4) TO SECOND(3)",
       "CASE WHEN I < 0 THEN (D2 - D1) DAY(4) TO SECOND(3) ELSE (T2 - T1) DAY(4) TO SECOND(3) END",
       "INTERVAL DAY(4) TO SECOND(3)"},
      {"(CASE WHEN i > 0 THEN d1 - d2 WHEN i < 0 THEN t1 - t2 END) MONTH(3)",
       "CASE WHEN I > 0 THEN (D1 - D2) MONTH(3) WHEN I < 0 THEN (T1 - T2) MONTH(3) END",
       "INTERVAL MONTH(3)"},
      {"(d1 - d2) DAY(5) + (t1 - t2) DAY(5)", "(D1 - D2) DAY(5) + (T1 - T2) DAY(5)",
       "INTERVAL DAY(5)"},
      {"(CASE WHEN i IS NULL THEN NULL ELSE t1 - t2 END) MINUTE(8)",
       "CASE WHEN I IS NULL THEN NULL ELSE (T1 - T2) MINUTE(8) END", "INTERVAL MINUTE(8)"},
      {"(CASE WHEN i > 0 THEN d1 - d2 ELSE d2 - d1 END) DAY(4)",
       "CASE WHEN I > 0 THEN (D1 - D2) DAY(4) ELSE (D2 - D1) DAY(4) END", "INTERVAL DAY(5)"},
  });
}

// An exact quotient is cut to the digits of its type, as a query's is
// (DECIMAL(5, 1) by INT is a DECIMAL(15, 11), 10.0 / 7 a DECIMAL(15, 13)),
// whatever type holds it next; a query's quotient of a quotient, a sum
// divided and a quotient stored in fewer digits (cut, as an INSERT cuts).
TEST_F(RoutineExpressionTest, ExactQuotientsAreCutAsASelectCutsThem) {
  Agree("Q", {
      {"x / i", "X / I", "DECIMAL(15, 13)"},
      {"x / i", "X / I", "DECIMAL(5, 2)"},
      {"10.0 / 7", "10.0 / 7", "DECIMAL(20, 15)"},
      {"10.0 / 7", "10.0 / 7", "DECIMAL(5, 2)"},
      {"x / i / 3", "X / I / 3", "DECIMAL(30, 20)"},
      {"(x + 1) / 3", "(X + 1) / 3", "DECIMAL(30, 20)"},
      {"x / 3.0 * 2", "X / 3.0 * 2", "DECIMAL(30, 20)"},
      {"i / 3.0", "I / 3.0", "DECIMAL(30, 20)"},
      {"i / 2", "I / 2", "INTEGER"},
      {"x * x / 7", "X * X / 7", "DECIMAL(30, 20)"},
  });
}

// An interval literal whose qualifier ends in TO SECOND with no fraction
// written keeps no fraction digits, as a query reads it (SECOND alone
// keeps six); written fraction digits are kept.
TEST_F(RoutineExpressionTest, IntervalLiteralsToSecondKeepTheFractionAQueryKeeps) {
  Agree("I", {
      {"INTERVAL '1 02:03:04.5' DAY TO SECOND", "INTERVAL '1 02:03:04.5' DAY TO SECOND",
       "INTERVAL DAY(2) TO SECOND(6)"},
      {"INTERVAL '02:03:04.75' HOUR TO SECOND", "INTERVAL '02:03:04.75' HOUR TO SECOND",
       "INTERVAL HOUR(2) TO SECOND(6)"},
      {"INTERVAL '03:04.125' MINUTE TO SECOND", "INTERVAL '03:04.125' MINUTE TO SECOND",
       "INTERVAL MINUTE(2) TO SECOND(6)"},
      {"INTERVAL '04.5' SECOND", "INTERVAL '04.5' SECOND", "INTERVAL SECOND(2, 6)"},
      {"INTERVAL '1 02:03:04.5' DAY TO SECOND(2)", "INTERVAL '1 02:03:04.5' DAY TO SECOND(2)",
       "INTERVAL DAY(2) TO SECOND(6)"},
      {"INTERVAL '1 02:03:04.5' DAY TO SECOND + INTERVAL '0.25' SECOND",
       "INTERVAL '1 02:03:04.5' DAY TO SECOND + INTERVAL '0.25' SECOND",
       "INTERVAL DAY(2) TO SECOND(6)"},
      {"CAST(INTERVAL '1 02:03:04.5' DAY TO SECOND AS VARCHAR(30))",
       "CAST(INTERVAL '1 02:03:04.5' DAY TO SECOND AS VARCHAR(30))", "VARCHAR(30)"},
  });
}

// Floating values: a declared DOUBLE PRECISION's value shown as text in
// its 15 digits (its sign turned round too), floating quotients and sums
// stored in a DOUBLE PRECISION and in an exact type, as a query stores them.
TEST_F(RoutineExpressionTest, FloatingValuesAgreeWithSelect) {
  Agree("F", {
      {"CAST(f AS VARCHAR(40))", "CAST(F AS VARCHAR(40))", "VARCHAR(40)"},
      {"CAST(-f AS VARCHAR(40))", "CAST(-F AS VARCHAR(40))", "VARCHAR(40)"},
      {"f / 3", "F / 3", "DOUBLE PRECISION"},
      {"x / f", "X / F", "DECIMAL(30, 20)"},
      {"f * 1.1 + i", "F * 1.1 + I", "DOUBLE PRECISION"},
      {"f - x", "F - X", "DOUBLE PRECISION"},
      {"CASE WHEN i > 0 THEN f ELSE -f END", "CASE WHEN I > 0 THEN F ELSE -F END",
       "DOUBLE PRECISION"},
  });
}

// A CASE's type is its branches' common type whatever their order: a NULL
// branch (first, in the middle, all but one) takes the type of the others,
// for intervals, numbers, characters and datetimes alike.
TEST_F(RoutineExpressionTest, NullBranchesOfACaseTakeTheOtherBranchesType) {
  Agree("N", {
      {"CASE WHEN i > 0 THEN NULL ELSE (d1 - d2) DAY(4) END",
       "CASE WHEN I > 0 THEN NULL ELSE (D1 - D2) DAY(4) END", "INTERVAL DAY(5)"},
      {"CASE WHEN i IS NULL THEN NULL WHEN i > 0 THEN (t1 - t2) HOUR(6) ELSE NULL END",
       "CASE WHEN I IS NULL THEN NULL WHEN I > 0 THEN (T1 - T2) HOUR(6) ELSE NULL END",
       "INTERVAL HOUR(6)"},
      {"CASE WHEN i > 0 THEN x WHEN i < 0 THEN NULL ELSE x * 2 END",
       "CASE WHEN I > 0 THEN X WHEN I < 0 THEN NULL ELSE X * 2 END", "DECIMAL(9, 1)"},
      {"CASE WHEN i > 0 THEN NULL WHEN i < 0 THEN NULL ELSE i + 1 END",
       "CASE WHEN I > 0 THEN NULL WHEN I < 0 THEN NULL ELSE I + 1 END", "INTEGER"},
      {"CASE WHEN i > 0 THEN NULL ELSE f END", "CASE WHEN I > 0 THEN NULL ELSE F END",
       "DOUBLE PRECISION"},
      {"CASE WHEN i < 0 THEN NULL ELSE 'abc' END", "CASE WHEN I < 0 THEN NULL ELSE 'abc' END",
       "VARCHAR(10)"},
      {"CASE i WHEN 7 THEN NULL WHEN -3 THEN 'de' ELSE 'fghij' END",
       "CASE I WHEN 7 THEN NULL WHEN -3 THEN 'de' ELSE 'fghij' END", "VARCHAR(10)"},
      {"CASE WHEN i > 0 THEN NULL ELSE d2 END", "CASE WHEN I > 0 THEN NULL ELSE D2 END", "DATE"},
      {"CASE WHEN i > 0 THEN NULL WHEN i < 0 THEN t1 ELSE NULL END",
       "CASE WHEN I > 0 THEN NULL WHEN I < 0 THEN T1 ELSE NULL END", "TIMESTAMP(3)"},
      {"(CASE WHEN i < 0 THEN NULL ELSE d1 - d2 END) DAY",
       "CASE WHEN I < 0 THEN NULL ELSE (D1 - D2) DAY END", "INTERVAL DAY(5)"},
  });
}

}  // namespace
