// CASE, COALESCE and NULLIF over columns of two types, over a real socket:
// each row's value is the chosen column converted to the CASE's type, as a
// CAST of that column to the type gives it. A column read at the CASE's
// type instead of its own took the bytes behind it in the row: CHAR(2)
// 'ab' beside VARCHAR(5) 'xyz' came back 'ab xy', DECIMAL(3,1) 12.5 beside
// DECIMAL(7,2) as "12.5<059", BINARY(2) beside VARBINARY(5) with the next
// column's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/tests/loopback_admin.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class CaseOfColumnsTest : public LoopbackAdminTest {
 protected:
  Rows Query(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
    Rows rows;
    for (const auto& row : o.rows) {
      rows.emplace_back();
      for (const client::Value& v : row) rows.back().push_back(v.ToString());
    }
    return rows;
  }
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
    ASSERT_EQ(session().Commit(), 0);
  }
};

// The first operand's columns (X...) and the second's (Y...) stand apart,
// each followed in the row by a column holding data, so that a value read
// past its own bytes shows. Row 1: both set; row 2: the X columns null;
// row 3: all null.
TEST_F(CaseOfColumnsTest, EachRowIsTheChosenColumnConvertedToTheCasesType) {
  Ok("CREATE TABLE CW_T (K INTEGER, XC CHAR(2), YV VARCHAR(5), XN DECIMAL(3,1), "
     "YD DECIMAL(7,2), XS SMALLINT, YC CHAR(7), XB BINARY(2), YB VARBINARY(5), "
     "XT TIMESTAMP(0), YT TIMESTAMP(6), XI INTEGER, YF FLOAT, "
     "XV VARCHAR(3), YN DECIMAL(12,5), TAIL VARCHAR(8))");
  Ok("INSERT INTO CW_T VALUES (1, 'ab', 'xyz', 12.5, 99999.99, 7, 'seven  ', X'0A0B', "
     "X'010203', TIMESTAMP '2024-01-31 10:11:12', TIMESTAMP '2025-02-28 01:02:03.456789', "
     "123456, 2.5, 'pq', -1234567.12345, 'zzzzzzzz')");
  Ok("INSERT INTO CW_T VALUES (2, NULL, 'uvw', NULL, -0.01, NULL, 'c', NULL, X'FF', NULL, "
     "TIMESTAMP '1999-12-31 23:59:59.5', NULL, -4.75, NULL, 0.00001, 'zzzzzzzz')");
  Ok("INSERT INTO CW_T (K, TAIL) VALUES (3, 'zzzzzzzz')");
  const struct {
    const char *x, *y, *type;
  } pairs[] = {
      {"XC", "YV", "VARCHAR(5)"},
      {"XC", "YC", "CHAR(7)"},
      {"XN", "YD", "DECIMAL(7,2)"},
      {"XS", "YD", "DECIMAL(7,2)"},
      {"XN", "YN", "DECIMAL(12,5)"},
      {"XI", "YN", "DECIMAL(15,5)"},
      {"XI", "YF", "FLOAT"},
      {"XB", "YB", "VARBINARY(5)"},
      {"XT", "YT", "TIMESTAMP(6)"},
      {"XV", "YC", "VARCHAR(7)"},
  };
  for (const auto& p : pairs) {
    const std::string x = p.x, y = p.y, t = p.type;
    SCOPED_TRACE(x + ", " + y);
    // Character values carry a mark behind them: pad blanks show.
    const bool text = t.find("CHAR") != std::string::npos;
    auto shown = [&](const std::string& v) { return text ? v + " || '|'" : v; };
    const Rows model = Query("SELECT K, CASE K WHEN 1 THEN " + shown("CAST(" + x + " AS " + t + ")") +
                             " WHEN 2 THEN " + shown("CAST(" + y + " AS " + t + ")") +
                             " END FROM CW_T ORDER BY K");
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(model[2][1], "NULL");
    for (const std::string& e : {"CASE WHEN K = 1 THEN " + x + " ELSE " + y + " END",
                                 "CASE WHEN K <> 1 THEN " + y + " ELSE " + x + " END",
                                 "CASE K WHEN 1 THEN " + x + " WHEN 2 THEN " + y + " END",
                                 "COALESCE(" + x + ", " + y + ")"}) {
      EXPECT_EQ(Query("SELECT K, " + shown(e) + " FROM CW_T ORDER BY K"), model) << e;
    }
  }
  // The model's own values, for the types whose text shows the conversion.
  EXPECT_EQ(Query("SELECT K, COALESCE(XC, YV) || '|', COALESCE(XN, YD), COALESCE(XB, YB), "
                  "CASE WHEN K = 1 THEN XS ELSE YD END, COALESCE(XC, YC) || '|' "
                  "FROM CW_T ORDER BY K"),
            (Rows{{"1", "ab|", "12.50", "X'0A0B'", "7", "ab     |"},
                  {"2", "uvw|", "-0.01", "X'FF'", "-0.01", "c      |"},
                  {"3", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
  // NULLIF keeps its first operand's type; nested CASEs convert twice.
  EXPECT_EQ(Query("SELECT K, NULLIF(XN, YD), CASE WHEN K = 1 THEN CASE WHEN XS > 0 THEN XN "
                  "ELSE XS END ELSE YD END FROM CW_T ORDER BY K"),
            (Rows{{"1", "12.5", "12.50"}, {"2", "NULL", "-0.01"}, {"3", "NULL", "NULL"}}));
}

}  // namespace
