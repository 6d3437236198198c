// Interval columns through a login: a column of each interval family (of
// a leading precision above the default, with fractions of seconds), one
// of a domain's interval type and one whose interval type ALTER COLUMN
// widens hold the values an INSERT gives them, as the same CAST in a query
// answers; a value whose leading field does not fit is the CAST's error.
#include <gtest/gtest.h>

#include <string>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class IntervalColumnTest : public client_test::AdminClientTest {};

TEST_F(IntervalColumnTest, ColumnsHoldTheValuesACastGives) {
  Ok("CREATE DOMAIN DA_HM AS INTERVAL HOUR(3) TO MINUTE");
  Ok("CREATE TABLE DA_C (K INTEGER, A INTERVAL DAY(2), B INTERVAL DAY(4) TO HOUR, "
     "C INTERVAL YEAR(3) TO MONTH, D INTERVAL MINUTE(2) TO SECOND(3), E DA_HM, F INTERVAL MONTH(2))");
  Ok("ALTER TABLE DA_C ALTER COLUMN F INTERVAL MONTH(4)");
  const struct {
    const char* column;
    const char* type;
    const char* value;
  } cases[] = {
      {"A", "INTERVAL DAY(2)", "INTERVAL '99' DAY"},
      {"A", "INTERVAL DAY(2)", "INTERVAL '-7' DAY"},
      {"B", "INTERVAL DAY(4) TO HOUR", "INTERVAL '1234 05' DAY(4) TO HOUR"},
      {"C", "INTERVAL YEAR(3) TO MONTH", "INTERVAL '123-11' YEAR(3) TO MONTH"},
      {"D", "INTERVAL MINUTE(2) TO SECOND(3)", "INTERVAL '59:59.125' MINUTE TO SECOND(3)"},
      {"E", "INTERVAL HOUR(3) TO MINUTE", "INTERVAL '100:30' HOUR(3) TO MINUTE"},
      {"F", "INTERVAL MONTH(4)", "INTERVAL '1234' MONTH(4)"},
      {"A", "INTERVAL DAY(2)", "INTERVAL '100' DAY(3)"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string key = std::to_string(++k);
    const std::string model = std::string("SELECT CAST(") + c.value + " AS " + c.type +
                              ") FROM information_schema.ext_onerow";
    std::string message;
    const int32_t code = Refused(model, &message);
    const std::string insert =
        std::string("INSERT INTO DA_C (K, ") + c.column + ") VALUES (" + key + ", " + c.value + ")";
    if (code != 0) {
      EXPECT_EQ(Refused(insert), code);
      continue;
    }
    Ok(insert);
    EXPECT_EQ(Query(std::string("SELECT ") + c.column + " FROM DA_C WHERE K = " + key),
              Query(model));
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM DA_C"), (Rows{{"7"}}));
}

}  // namespace
