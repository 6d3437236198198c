// The client's other execute and fetch requests end to end over the
// started database: a batch execute (37), parameters handed over alone
// (55), an array execute (93), a fetch with its transaction mode (96);
// parameter markers prepared with the default prepare kind; and two
// sessions fetching at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/client_fixture.h"
#include "server/testing/sql_run.h"
#include "server/testing/user_rows.h"
#include "server/testing/user_table.h"

namespace {

using client::Statement;
using client::Value;
using Rows = ClientTextRows;

using ClientExecuteCodesTest = client_test::AdminClientTest;

TEST_F(ClientExecuteCodesTest, BatchHandOverArrayAndModeFetchOverOneTable) {
  ASSERT_EQ(
      MakeTestTable(TheStartedDatabase(), "CLIENT_CODES", {{"K", "INTEGER"}, {"S", "CHAR(6)"}}),
      "");
  ASSERT_EQ(session().Begin(), 0);
  // The default prepare kind (1) with markers and an empty host list.
  Statement insert(&session());
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.CLIENT_CODES (K, S) VALUES (?, ?)"), 0);
  ASSERT_EQ(insert.description().parameters.size(), 2u);
  int32_t executions = 0;
  EXPECT_EQ(insert.ExecuteBatch({{Value::Integer(1), Value::Text("one")},
                                 {Value::Integer(2), Value::Text("two")},
                                 {Value::Integer(3), Value::Text("three")},
                                 {Value::Integer(4), Value::Null()}},
                                &executions),
            0);
  EXPECT_EQ(executions, 4);

  // Parameters handed over alone; the fetch with mode 32 runs with them.
  Statement range(&session());
  ASSERT_EQ(range.Prepare("SELECT K, S FROM SYSADM.CLIENT_CODES WHERE K >= ? ORDER BY K"), 0);
  EXPECT_EQ(range.HandOver({Value::Integer(2)}), 0);
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(range.FetchWithMode(100, 32, &rows), ERR_NO_DATA);
  EXPECT_EQ(AsText(rows), (Rows{{"2", "two"}, {"3", "three"}, {"4", "NULL"}}));
  // A mode outside 30..33 is refused.
  rows.clear();
  EXPECT_EQ(range.HandOver({Value::Integer(1)}), 0);
  EXPECT_EQ(range.FetchWithMode(100, 29, &rows), -19020);
  EXPECT_TRUE(rows.empty());

  // One row a set, in the order of the sets.
  Statement one(&session());
  ASSERT_EQ(one.Prepare("SELECT S, K FROM SYSADM.CLIENT_CODES WHERE K = ?"), 0);
  rows.clear();
  EXPECT_EQ(
      one.ExecuteArray({{Value::Integer(3)}, {Value::Integer(1)}, {Value::Integer(2)}}, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"three", "3"}, {"one", "1"}, {"two", "2"}}));

  EXPECT_EQ(session().Rollback(), 0);
}

TEST_F(ClientExecuteCodesTest, TwoSessionsFetchAtOnceEachGettingEveryRow) {
  const std::string sql =
      "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T JOIN SYSTEM.COLUMNS C ON "
      "C.TABLE_ID = T.TABLE_ID WHERE T.TABLE_ID < 20 ORDER BY T.TABLE_ID, C.COLUMN_NAME";
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  Statement mine(&session()), theirs(other.session.get());
  ASSERT_EQ(mine.Prepare(sql), 0);
  ASSERT_EQ(theirs.Prepare(sql), 0);
  // Two rows a block each, in turns, until both reach their end.
  std::vector<std::vector<Value>> a, b;
  int32_t sa = 0, sb = 0;
  for (int turns = 0; (sa == 0 || sb == 0) && turns < 1000; ++turns) {
    if (sa == 0) sa = mine.Fetch(3 + 2 * mine.description().row_words(), &a);
    if (sb == 0) sb = theirs.Fetch(3 + 2 * theirs.description().row_words(), &b);
  }
  EXPECT_EQ(sa, ERR_NO_DATA);
  EXPECT_EQ(sb, ERR_NO_DATA);
  const SqlRunResult model = SqlRun(base_, admin_, sql);
  const int32_t end[5] = {0, 0, 0, 0, admin_};
  EXPECT_GE(DSTransEndReq(base_, end), 0);
  ASSERT_FALSE(model.rows.empty());
  EXPECT_EQ(a.size(), model.rows.size());
  EXPECT_EQ(AsText(a), AsText(b));
  for (size_t i = 0; i < a.size() && i < model.rows.size(); ++i)
    EXPECT_EQ(a[i][0].ToString(), SqlRunNumber(model.rows[i][0]));
}

}  // namespace
