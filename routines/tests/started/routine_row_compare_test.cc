// Comparisons of two rows in a routine's IF, through a login, against
// SQLite's row values: every operator over pairs that differ in the first
// field, in the second, in neither, and with a null in either place; true,
// false and unknown told apart (IF c, ELSEIF NOT c, ELSE). (Rows take
// the equality operators only.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace routine_row_compare {

using Rows = client_test::Rows;
using Model = client_test::SqliteModel;

class RoutineRowCompareTest : public client_test::AdminClientTest {};

TEST_F(RoutineRowCompareTest, RowComparisonsAgreeWithSqlite) {
  Model model;
  Ok("CREATE TABLE GH_RW (N INTEGER, R INTEGER)");
  const char* values[] = {"1", "2", "NULL"};
  const char* ops[] = {"=", "<>"};
  int n = 0;
  std::string block = "BEGIN DECLARE a INT; DECLARE b INT; DECLARE c INT; DECLARE d INT; ";
  Rows expected;
  for (const char* op : ops) {
    for (const char* a : values)
      for (const char* b : values)
        for (const char* c : values)
          for (const char* d : values) {
            ++n;
            const std::string cmp = std::string("(a, b) ") + op + " (c, d)";
            block += std::string("SET a = ") + a + "; SET b = " + b + "; SET c = " + c +
                     "; SET d = " + d + "; IF " + cmp + " THEN INSERT INTO GH_RW VALUES (" +
                     std::to_string(n) + ", 1); ELSEIF NOT (" + cmp +
                     ") THEN INSERT INTO GH_RW VALUES (" + std::to_string(n) +
                     ", 0); ELSE INSERT INTO GH_RW VALUES (" + std::to_string(n) + ", -1); END IF; ";
            const std::string lit = std::string("(") + a + ", " + b + ") " + op + " (" + c + ", " +
                                    d + ")";
            const Rows r = model.Query("SELECT CASE WHEN " + lit + " THEN 1 WHEN NOT (" + lit +
                                       ") THEN 0 ELSE -1 END");
            expected.push_back({std::to_string(n), r.empty() ? "?" : r[0][0]});
          }
    // One block an operator, so that a refused operator leaves the others.
    block += "END";
    const client::SqlOutcome o = Run(block);
    EXPECT_EQ(o.status, 0) << op << ": " << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    block = "BEGIN DECLARE a INT; DECLARE b INT; DECLARE c INT; DECLARE d INT; ";
  }
  const Rows got = Query("SELECT N, R FROM GH_RW ORDER BY N");
  // Cases that differ, each with its comparison.
  std::vector<std::string> wrong;
  for (size_t k = 0; k < expected.size(); ++k) {
    const std::string ours = k < got.size() ? got[k][1] : "missing";
    if (ours != expected[k][1]) {
      const int i = static_cast<int>(k);
      wrong.push_back(std::string("(") + values[(i / 27) % 3] + ", " + values[(i / 9) % 3] + ") " +
                      ops[i / 81] + " (" + values[(i / 3) % 3] + ", " + values[i % 3] +
                      "): ours " + ours + ", SQLite " + expected[k][1]);
    }
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace routine_row_compare
