// Values a routine computes in its own code against a client's SELECT of
// the same expression over the same values (the model), compared as text:
// each expression is shown by CAST to VARCHAR in the routine (a function
// called over the table's rows, and a procedure's OUT parameter through a
// CALL with markers) and in the SELECT, so that a difference of digits, of
// scale or of value shows. Quotients of a CASE's or a COALESCE's value of
// two exact types, signs before quotients, floating values of REAL and
// DOUBLE PRECISION; a number past an integer variable's range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/user_rows.h"

namespace {

using client::Value;
using client_test::Rows;

class RoutineValuesTest : public client_test::AdminClientTest {
 protected:
  void SetUp() override {
    client_test::AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    Ok("CREATE TABLE GD_V (K INT, X DECIMAL(5, 1), I INT, S SMALLINT, F DOUBLE PRECISION, "
       "R REAL)");
    Ok("INSERT INTO GD_V VALUES (1, 10.0, 7, 3, 2.0E0 / 3, 2.0E0 / 3)");
    Ok("INSERT INTO GD_V VALUES (2, -123.4, -3, -2, -1234.5678901234567E0, -1.5E0)");
    Ok("INSERT INTO GD_V VALUES (3, 2.5, NULL, NULL, NULL, NULL)");
    Ok("INSERT INTO GD_V VALUES (4, 0.1, 100000, 7, 1.0E-5 / 7, 12345.678E0)");
  }
  void TearDown() override {
    if (conn_.session != nullptr && conn_.session->connected()) Ok("DROP TABLE GD_V");
    client_test::AdminClientTest::TearDown();
  }

  struct Case {
    std::string expression;   // over k, x, i, s, f, r: the routine's names and the columns'
    std::string held = "";    // a type the routine gives the value to first ("" none)
    std::string select = "";  // the SELECT's value where it is another ("" the expression,
                              // cast to the held type)
  };

  // Each case over each row of GD_V: the SELECT's text of the expression
  // (cast to the held type first, where the routine holds it in a
  // variable of that type) against the text a function returns for the
  // row and the text a procedure gives back in its OUT parameter.
  void Agree(const std::string& tag, const std::vector<Case>& cases) {
    const std::string parameters =
        "k INT, x DECIMAL(5, 1), i INT, s SMALLINT, f DOUBLE PRECISION, r REAL";
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expression + (c.held.empty() ? "" : " :: " + c.held));
      const std::string id = tag + std::to_string(++n);
      const std::string value = !c.select.empty() ? "(" + c.select + ")"
                                : c.held.empty()  ? "(" + c.expression + ")"
                                                 : "CAST((" + c.expression + ") AS " + c.held + ")";
      const Rows model = Query("SELECT K, CAST(" + value + " AS VARCHAR(60)) FROM GD_V ORDER BY K");
      ASSERT_EQ(model.size(), 4u);
      // The routine's own code: the value held in a variable of the held
      // type first, where the case names one.
      const std::string held = c.held.empty() ? "" : "DECLARE h " + c.held + "; ";
      const std::string computed = c.held.empty() ? "(" + c.expression + ")" : "h";
      const std::string give = c.held.empty() ? "" : "SET h = " + c.expression + "; ";
      Define("CREATE FUNCTION GD_F" + id + " (" + parameters + ") RETURNS VARCHAR(60) BEGIN " +
             held + give + "RETURN CAST(" + computed + " AS VARCHAR(60)); END");
      EXPECT_EQ(Query("SELECT K, GD_F" + id + "(K, X, I, S, F, R) FROM GD_V ORDER BY K"), model)
          << "function";
      Define("CREATE PROCEDURE GD_P" + id +
             " (IN n INT, OUT o VARCHAR(60)) READS SQL DATA BEGIN DECLARE k INT; "
             "DECLARE x DECIMAL(5, 1); DECLARE i INT; DECLARE s SMALLINT; "
             "DECLARE f DOUBLE PRECISION; DECLARE r REAL; " +
             held +
             "SELECT GD_V.K, GD_V.X, GD_V.I, GD_V.S, GD_V.F, GD_V.R INTO k, x, i, s, f, r "
             "FROM GD_V WHERE GD_V.K = n; " +
             give + "SET o = CAST(" + computed + " AS VARCHAR(60)); END");
      Rows called;
      {
        client::Statement st(&session());
        ASSERT_EQ(st.Prepare("CALL gd_p" + id + "(?, ?)"), 0);
        std::vector<std::vector<Value>> rows;
        EXPECT_EQ(st.ExecuteArray({{Value::Integer(1)},
                                   {Value::Integer(2)},
                                   {Value::Integer(3)},
                                   {Value::Integer(4)}},
                                  &rows),
                  0);
        EXPECT_EQ(st.Close(), 0);
        const Rows texts = AsText(rows);
        for (size_t k = 0; k < texts.size(); ++k)
          called.push_back({std::to_string(k + 1), texts[k].empty() ? "" : texts[k][0]});
      }
      EXPECT_EQ(session().Commit(), 0);
      EXPECT_EQ(called, model) << "procedure";
      // The procedure reads the table, which cannot be dropped under it.
      Ok("DROP PROCEDURE GD_P" + id);
    }
  }
};

// A CASE or COALESCE whose values are a DECIMAL and an INTEGER is of
// their common type, and a quotient of it has the digits that type gives
// (DECIMAL(11, 1) by 7 keeps 5 fraction digits); a sign before a quotient
// and a quotient multiplied again keep the quotient's type.
TEST_F(RoutineValuesTest, GdQuotientsAgreeWithSelect) {
  // Each expression shown as it is, and held first in a DECIMAL(30, 20),
  // which keeps every digit the quotient has.
  std::vector<Case> cases;
  for (const char* e : {"(CASE WHEN k = 1 THEN x ELSE i END) / 7",
                        "(CASE WHEN k = 1 THEN i ELSE x END) / 7",
                        "(CASE WHEN k > 1 THEN i ELSE x END) * 2 / 7",
                        "(CASE WHEN k = 1 THEN NULL WHEN k = 2 THEN i ELSE x END) / 7",
                        "(CASE WHEN k = 1 THEN x ELSE NULL END) / 7",
                        "(CASE k WHEN 1 THEN s WHEN 2 THEN i ELSE x END) / 3",
                        "COALESCE(i, x) / 7",
                        "COALESCE(x, i) / 3",
                        "COALESCE(s, i) / 7",
                        "COALESCE(i, s, x) / i",
                        "NULLIF(x, 2.5) / 7",
                        "-x / 3 * 3",
                        "-x / 3",
                        "-(CASE WHEN k = 1 THEN x ELSE i END) / 7",
                        "-COALESCE(i, x) / 7 * 7",
                        "(x + i) / 7",
                        "x / i * i",
                        "(CASE WHEN k = 1 THEN x ELSE i END) / 7 + COALESCE(x, i) / 3",
                        "(CASE WHEN k = 1 THEN x ELSE i * 2 END) / 7",
                        "(CASE WHEN k = 1 THEN i * 2 ELSE x END) / 7",
                        "(CASE WHEN k = 1 THEN x / 3 ELSE x END) / 7",
                        "COALESCE(i + 1, x) / 7"}) {
    cases.push_back({e});
    cases.push_back({e, "DECIMAL(30, 20)"});
  }
  Agree("Q", cases);
}

// Floating values: DOUBLE PRECISION variables shown as text (15 digits),
// floating results of arithmetic (the digits of their type, 16 for a
// DOUBLE PRECISION's quotient), sums and quotients of DOUBLE PRECISION,
// REAL and exact numbers, a CASE over both kinds, and values held in a
// DOUBLE PRECISION, a REAL or a FLOAT(10) variable first. A routine's REAL
// is a DOUBLE PRECISION of 16 digits (a REAL column's 7 are its value's
// first 7): its value is a query's REAL value read as DOUBLE PRECISION.
TEST_F(RoutineValuesTest, GdFloatingValuesAgreeWithSelect) {
  const std::string real = "CAST(r AS DOUBLE PRECISION)";
  Agree("F", {
                 {"f"},
                 {"-f"},
                 {"f / 3"},
                 {"f / r"},
                 {"f + r"},
                 {"x / f"},
                 {"f * 1.1 + i"},
                 {"(f - x) / s"},
                 {"CASE WHEN k = 1 THEN f ELSE r END"},
                 {"CASE WHEN k = 1 THEN f ELSE f / 3 END"},
                 {"CASE WHEN k = 1 THEN f / 3 ELSE f END"},
                 {"CASE WHEN k = 1 THEN f / 3 ELSE x END"},
                 {"COALESCE(f, r) / 3"},
                 {"f / r", "DOUBLE PRECISION"},
                 {"x / 7", "DOUBLE PRECISION"},
                 {"f / 3", "FLOAT(10)"},
                 {"r", "", real},
                 {"-r", "", "-" + real},
                 {"r / 3", "", real + " / 3"},
                 {"r * 2", "", real + " * 2"},
                 {"x / r", "", "x / " + real},
                 {"f / 3", "REAL", "CAST(f / 3 AS DOUBLE PRECISION)"},
                 {"f", "REAL", "f"},
             });
}

// A number past an integer variable's range is refused by the range
// check of the routine's assignment, -10312, wherever the routine gives
// it (SET, a declaration's default, a sign before it, a sum); the same
// number given to a column of the type by an INSERT is refused with the
// statement's own -10109. A number at the limit is taken by both.
TEST_F(RoutineValuesTest, GdIntegersPastTheirRangeAreRefusedByTheAssignment) {
  struct Range {
    const char* type;
    const char* past;   // one past the upper limit
    const char* limit;  // the upper limit
  };
  for (const Range& c :
       {Range{"SMALLINT", "32768", "32767"}, Range{"INTEGER", "2147483648", "2147483647"},
        Range{"BIGINT", "9223372036854775808", "9223372036854775807"}}) {
    SCOPED_TRACE(c.type);
    const std::string past = c.past, limit = c.limit, type = c.type;
    Ok("CREATE TABLE GD_R (V " + type + ")");
    for (const std::string& body : {"DECLARE v " + type + "; SET v = " + past + ";",
                                    "DECLARE v " + type + " DEFAULT " + past + ";",
                                    "DECLARE v " + type + "; SET v = -" + past + " - 1;",
                                    "DECLARE v " + type + "; DECLARE w " + type +
                                        "; SET w = " + limit + "; SET v = w + 1;"}) {
      std::string message;
      EXPECT_EQ(Refused("BEGIN " + body + " INSERT INTO GD_R VALUES (v); END", &message), -10312)
          << body << " " << message;
    }
    EXPECT_EQ(Refused("INSERT INTO GD_R VALUES (" + past + ")"), -10109);
    EXPECT_EQ(Refused("INSERT INTO GD_R VALUES (-" + past + " - 1)"), -10109);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM GD_R"), (Rows{{"0"}}));
    Ok("BEGIN DECLARE v " + type + "; SET v = " + limit + "; INSERT INTO GD_R VALUES (v); END");
    Ok("INSERT INTO GD_R VALUES (" + limit + ")");
    EXPECT_EQ(Query("SELECT V FROM GD_R"), (Rows{{limit}, {limit}}));
    Ok("DROP TABLE GD_R");
  }
}

}  // namespace
