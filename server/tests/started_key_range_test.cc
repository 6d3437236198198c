// Range scans over a table's own key at the edges of the key's type, each
// statement's rows compared with SQLite's: bounds at, just past and far
// past the smallest and largest value of SMALLINT, INTEGER, BIGINT,
// DECIMAL(5,2), REAL and DOUBLE PRECISION keys, bounds between two values
// the key can hold and bounds with more digits than the key keeps, under
// every comparison, BETWEEN, and in both scan directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/sql_compare.h"
#include "server/testing/started_definition_fixture.h"

namespace {

struct KeyType {
  std::string table, type;
  std::vector<std::string> keys;    // the rows' keys
  std::vector<std::string> bounds;  // compared with the key under every operator
};

const KeyType kTypes[] = {
    {"KR_SMALL",
     "SMALLINT",
     {"-32768", "-32767", "-1", "0", "1", "32766", "32767"},
     {"-32768", "32767", "-32768.5", "-32767.5", "32766.5", "32767.5", "-32769", "32768", "-0.5",
      "0.5", "99999.5", "-99999.5", "123456", "-123456"}},
    {"KR_INT",
     "INTEGER",
     {"-2147483648", "-2147483647", "-1", "0", "1", "2147483646", "2147483647"},
     {"-2147483648", "2147483647", "-2147483648.5", "-2147483647.5", "2147483646.5", "2147483647.5",
      "-2147483649", "2147483648", "0.5", "-0.5", "9999999999.5", "-9999999999.5"}},
    {"KR_BIG",
     "BIGINT",
     {"-9223372036854775808", "-9223372036854775807", "-1", "0", "1", "9223372036854775806",
      "9223372036854775807"},
     {"-9223372036854775808", "9223372036854775807", "9223372036854775806", "-0.5", "0.5",
      "4503599627370495.5", "12345678901234567890", "-12345678901234567890"}},
    {"KR_DEC",
     "DECIMAL(5,2)",
     {"-999.99", "-999.98", "-1.5", "-0.01", "0", "0.01", "1.5", "999.98", "999.99"},
     {"-999.99", "999.99", "999.985", "-999.985", "999.995", "-999.995", "1000", "-1000", "0.005",
      "-0.005", "1.505", "-1.505"}},
    {"KR_REAL",
     "REAL",
     {"-7654321", "-3.5", "-1", "0", "0.25", "1234567", "7654321"},
     {"7654320.5", "-7654320.5", "1234567.5", "-1234566.5", "0.125", "-0.5", "99999999",
      "-99999999", "7654321", "-7654321"}},
    {"KR_DBL",
     "DOUBLE PRECISION",
     {"-1234567890123456", "-0.5", "0", "0.5", "1234567890123455", "1234567890123456"},
     {"1234567890123455.5", "-1234567890123455.5", "-1234567890123456.5", "1234567890123456.5",
      "0.25", "-0.25", "12345678901234567", "-12345678901234567"}},
};

class StartedKeyRangeTest : public StartedDefinitionsTest {};

TEST_F(StartedKeyRangeTest, BoundsAtAndPastTheKeysTypeGiveSqlitesRows) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  int statements = 0;
  for (const KeyType& t : kTypes) {
    SCOPED_TRACE(t.type);
    const std::string table = t.table + " (K " + t.type + ", B INT, PRIMARY KEY (K))";
    ASSERT_EQ(Define("CREATE TABLE " + table).status, 0) << table;
    ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "");
    int b = 0;
    for (const std::string& key : t.keys) {
      ASSERT_EQ(Both(compare, "INSERT INTO SYSADM." + t.table + " (K, B) VALUES (" + key + ", " +
                                  std::to_string(++b) + ")"),
                "");
      ++statements;
    }
    const std::string from = "SELECT K, B FROM SYSADM." + t.table + " WHERE ";
    std::vector<std::string> sqls;
    for (const std::string& bound : t.bounds) {
      for (const char* op : {" = ", " < ", " <= ", " > ", " >= "}) {
        sqls.push_back(from + "K" + op + bound);
        sqls.push_back(from + "K" + op + bound + " ORDER BY K DESC");
      }
      sqls.push_back(from + "K BETWEEN " + bound + " AND " + t.bounds[0]);
      sqls.push_back(from + "K BETWEEN " + t.bounds[0] + " AND " + bound + " ORDER BY K");
      sqls.push_back(from + "K > " + bound + " AND K <= " + t.bounds[1] + " ORDER BY K DESC");
    }
    ASSERT_EQ(Begin(admin_), 0);
    for (const std::string& sql : sqls) EXPECT_EQ(compare.Compare(sql), "");
    ASSERT_EQ(End(admin_, 1), 0);
    statements += static_cast<int>(sqls.size());
  }
  EXPECT_EQ(compare.Ran(), statements);
}

}  // namespace
