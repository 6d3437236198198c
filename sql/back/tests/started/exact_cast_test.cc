// CAST to an exact number spelled with a precision and no scale (DECIMAL(p),
// NUMERIC(p), INTEGER(p)) over a real socket: the value gets no fraction
// digits, as with the scale 0 written out, from a number, a text, a
// parameter and a column; one the precision cannot hold is refused. Without
// a scale, the cast failed -19204 ("QBE: qbintcon") before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/status.h"
#include "server/testing/loopback_admin.h"

namespace {

using client::Value;

class ExactCastTest : public LoopbackAdminTest {};

TEST_F(ExactCastTest, APrecisionWithoutAScaleRoundsToWholeNumbers) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.CAST_SRC (K INT, D DECIMAL(9,3), C CHAR(8))"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.CAST_SRC VALUES (1, -41.625, '17.5')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const struct {
    const char* expression;
    std::vector<Value> parameters;
    const char* value;
  } cases[] = {
      {"CAST(12.6 AS DECIMAL(5))", {}, "13"},
      {"CAST(12.4 AS DECIMAL(5))", {}, "12"},
      {"CAST(-7.5 AS NUMERIC(3))", {}, "-8"},
      {"CAST(99999 AS DECIMAL(5))", {}, "99999"},
      {"CAST(D AS DECIMAL(4))", {}, "-42"},
      // A text's fraction digits are cut, as for DECIMAL(4,0).
      {"CAST(C AS DECIMAL(4))", {}, "17"},
      {"CAST(K AS DECIMAL(1))", {}, "1"},
      {"CAST(D AS INTEGER(5))", {}, "-42"},
      {"CAST('305' AS DECIMAL(3))", {}, "305"},
      {"CAST(? AS DECIMAL(6)) + 1", {Value::Integer(41)}, "42"},
      {"CAST(D AS DECIMAL(9,2))", {}, "-41.63"},
  };
  for (const auto& c : cases) {
    const std::string sql =
        std::string("SELECT ") + c.expression + " FROM SYSADM.CAST_SRC WHERE K = 1";
    int32_t status = 0;
    EXPECT_EQ(Single(sql, c.parameters, &status), c.value) << sql;
    EXPECT_EQ(status, 0) << sql;
    // The same with the scale 0 written out.
    const size_t close = sql.find("))");
    if (sql.find("INTEGER") == std::string::npos && sql.find(",", sql.find("AS ")) > close) {
      const std::string spelled = sql.substr(0, close) + ",0" + sql.substr(close);
      EXPECT_EQ(Single(spelled, c.parameters, &status), c.value) << spelled;
      EXPECT_EQ(status, 0) << spelled;
    }
  }
  // A value past the precision: refused, no value.
  int32_t status = 0;
  EXPECT_EQ(Single("SELECT CAST(123456 AS DECIMAL(5)) FROM SYSADM.CAST_SRC", {}, &status), "");
  EXPECT_LT(status, 0);
  EXPECT_NE(status, -19204);
}

}  // namespace
