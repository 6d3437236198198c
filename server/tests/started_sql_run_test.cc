// SQL run end to end over the started database: statements compiled by the
// compiler the server's start installed (parse, analysis, optimizer,
// builder), their statements made and set up by the request layer and run
// by the statement runtime, rows read at each row exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server/testing/sql_run.h"
#include "server/tests/started_work_fixture.h"

namespace {

class StartedSqlRunTest : public StartedWorkTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Begin(admin_), 0);
    begun_ = true;
  }
  void TearDown() override {
    if (begun_) {
      EXPECT_EQ(End(admin_, 1), 0);
    }
  }
  bool begun_ = false;
};

TEST_F(StartedSqlRunTest, CatalogSelectGivesTheRowsOfItsTable) {
  SqlRunResult r =
      SqlRun(base_, admin_, "SELECT TABLE_ID, TABLE_TYPE FROM SYSTEM.TABLES WHERE TABLE_ID < 20");
  ASSERT_EQ(r.compile_status, 0);
  EXPECT_EQ(r.status, 1);
  std::set<std::string> ids;
  for (const auto& row : r.rows) {
    ASSERT_EQ(row.size(), 2u);
    ids.insert(SqlRunNumber(row[0]));
    EXPECT_EQ(SqlRunText(row[1]).empty(), false);
  }
  for (const char* id : {"11", "12", "13", "14", "15", "16", "17", "19"})
    EXPECT_TRUE(ids.count(id)) << id;
  for (const std::string& id : ids) EXPECT_LT(std::stoi(id), 20);
}

TEST_F(StartedSqlRunTest, UnknownTableLeavesItsCodeInTheDiagnostics) {
  SqlRunResult r = SqlRun(base_, admin_, "SELECT A FROM SYSTEM.NO_SUCH_TABLE");
  EXPECT_NE(r.compile_status, 0);
  EXPECT_NE(std::find(r.codes.begin(), r.codes.end(), -12200), r.codes.end());
}

TEST_F(StartedSqlRunTest, TheSameTextAgainIsFoundInTheCacheAndGivesTheSameRows) {
  const std::string sql = "SELECT OWNER_ID, TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID >= 20";
  SqlRunResult first, second;
  const int32_t held = SqlPrepare(base_, admin_, sql, &first);
  ASSERT_NE(held, 0) << first.status;
  EXPECT_EQ(first.compile_status, 0);
  SqlRunStatement(base_, admin_, held, &first);
  const int32_t again = SqlPrepare(base_, admin_, sql, &second);
  ASSERT_NE(again, 0) << second.status;
  EXPECT_EQ(second.compile_status, 5);
  SqlRunStatement(base_, admin_, again, &second);
  EXPECT_EQ(first.rows, second.rows);
  EXPECT_FALSE(first.rows.empty());
  EXPECT_EQ(second.status, 1);
  SqlClose(base_, admin_, again);
  SqlClose(base_, admin_, held);
}

}  // namespace
