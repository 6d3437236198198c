// Whole statements compiled to the end of analysis by the compiler the
// server's start installed, over the test schema written into the started
// database: what the dictionary's inserts store (the character columns'
// collation words among it) and what the compiler makes of it must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/started_compiler.h"
#include "sql/front/tests/started/written_schema.h"

namespace {

class StartedStatements : public SchemaFixture {
 protected:
  // `sql` compiled for the administrator, in the dictionary work the
  // fixture keeps open.
  StartedCompilation Compile(const std::string& sql) {
    StartedCompiler compiler(base_);
    return compiler.Compile(admin_, sql);
  }
};

std::string Codes(const std::vector<int32_t>& codes) {
  std::string s;
  for (int32_t c : codes) s += std::to_string(c) + " ";
  return s;
}

// Character columns stored with the default collation words (135, national
// 139) meet each other, national columns and literals as columns without a
// collation of their own: no collation error and no collation node
// (expression kind 100, printed F100).
TEST_F(StartedStatements, DefaultCollationsOfStoredColumnsAreNone) {
  const char* ok[] = {
      "SELECT NAME FROM CUSTOMERS WHERE NAME = NICK",
      "SELECT NAME FROM CUSTOMERS WHERE NICK <> CODE",
      "SELECT NAME FROM CUSTOMERS WHERE NAME LIKE 'A%'",
      "SELECT NAME FROM CUSTOMERS WHERE NICK >= 'A'",
      "SELECT NAME FROM CUSTOMERS WHERE NICK LIKE NAME",
      "SELECT NAME FROM CUSTOMERS WHERE NICK LIKE 'A_'",
      "SELECT NAME FROM CUSTOMERS WHERE NAME LIKE NICK ESCAPE '!'",
      "SELECT NAME FROM CUSTOMERS WHERE CODE = 'ABC'",
      "SELECT CASE WHEN ID = 1 THEN NAME ELSE NICK END FROM CUSTOMERS",
      "SELECT CASE WHEN ID = 1 THEN CODE ELSE NAME END FROM CUSTOMERS",
      "SELECT MAX(NAME) FROM CUSTOMERS",
      "SELECT NAME FROM CUSTOMERS UNION SELECT NOTE FROM ORDERS",
      "SELECT NAME FROM CUSTOMERS, ORDERS WHERE NAME = NOTE ORDER BY 1",
      "SELECT POSITION(NICK IN NAME) FROM CUSTOMERS",
  };
  for (const char* sql : ok) {
    const StartedCompilation o = Compile(sql);
    EXPECT_EQ(o.status, 0) << sql;
    EXPECT_TRUE(o.codes.empty()) << sql << ": " << Codes(o.codes);
    EXPECT_EQ(o.printed.find("F100("), std::string::npos) << sql << ": " << o.printed;
  }
}

// A collation of the schema's own still makes its node, and two of them
// that differ still clash.
TEST_F(StartedStatements, NamedCollationsStillCount) {
  const std::string named = "SELECT NAME FROM CUSTOMERS WHERE NAME COLLATE " +
                            std::string(kStartedAdmin) + ".C_BIN = 'A'";
  const StartedCompilation o = Compile(named);
  EXPECT_TRUE(o.codes.empty()) << Codes(o.codes);
  EXPECT_NE(o.printed.find("F100("), std::string::npos) << o.printed;
}

}  // namespace
