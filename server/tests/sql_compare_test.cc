// The SQL road against SQLite: scripts of data changes and queries run on
// both and compared (the fixture server/testing/sql_compare).
#include "server/testing/sql_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "du/transactions.h"
#include "kernel/record_access_services.h"
#include "request/transaction_requests.h"
#include "server/tests/started_work_fixture.h"

namespace {

// Each test's tables made by the dictionary's work of their own, then the
// statements run in a transaction of the administrator's, rolled back at
// the test's end.
class SqlCompareTest : public StartedWorkTest {
 protected:
  void BeginTransaction() {
    int32_t begin[2] = {1, admin_};
    DSBTR3(base_, begin);
    ASSERT_EQ(begin[0], 0);
    begun_ = true;
  }
  void TearDown() override {
    if (!begun_) return;
    int32_t end[8] = {0, 0, 0, 1, admin_};
    EXPECT_GE(DSTransEndReq(base_, end), 0);
  }
  bool begun_ = false;
};

const std::vector<UserColumn> kScriptColumns = {
    {"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "CHAR(10)"}, {"D", "DECIMAL(7,2)"}};

TEST_F(SqlCompareTest, AScriptOfChangesGivesSqlitesRows) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Table("CMP_S1", kScriptColumns), "");
  BeginTransaction();
  const std::vector<std::string> script = {
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (1, 10, 'one', 1.5)",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (2, -5, 'two', -20.25)",
      "INSERT INTO SYSADM.CMP_S1 (A, B) VALUES (3, 7)",
      "INSERT INTO SYSADM.CMP_S1 (A, C, D) VALUES (4, 'four', 0)",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (5, 10, 'five', 99999.99)",
      // A second row of key 1: refused by both, nothing changed.
      "INSERT INTO SYSADM.CMP_S1 (A, B, C) VALUES (1, 0, 'again')",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1",
      "SELECT A, D FROM SYSADM.CMP_S1 WHERE D > 0 ORDER BY A",
      "UPDATE SYSADM.CMP_S1 SET B = B + 100 WHERE B > 0",
      "UPDATE SYSADM.CMP_S1 SET D = D * 2, C = 'changed' WHERE A IN (2, 4)",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1",
      "DELETE FROM SYSADM.CMP_S1 WHERE B IS NULL OR B < 0",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1 ORDER BY A DESC",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (6, NULL, NULL, NULL)",
      "SELECT A FROM SYSADM.CMP_S1 WHERE C IS NULL AND D IS NULL",
      "DELETE FROM SYSADM.CMP_S1",
      "SELECT A FROM SYSADM.CMP_S1",
  };
  EXPECT_EQ(compare.Script(script), "");
}

// The fixture tells a difference: a row SQLite alone holds, a refusal of
// one side only, rows in another order where the statement orders them.
TEST_F(SqlCompareTest, ADifferenceIsReported) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Table("CMP_S2", kScriptColumns), "");
  BeginTransaction();
  EXPECT_EQ(compare.Compare("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (1, 1)"), "");
  EXPECT_EQ(compare.Sqlite("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (2, 2)").state_class, "");
  EXPECT_NE(compare.Compare("SELECT A, B FROM SYSADM.CMP_S2"), "");
  // Refused by SQLite alone; then both hold (2, 2) again.
  EXPECT_NE(compare.Compare("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (2, 3)"), "");
  EXPECT_EQ(compare.Harbound("UPDATE SYSADM.CMP_S2 SET B = 2 WHERE A = 2").state_class, "");
  EXPECT_EQ(compare.Compare("SELECT A, B FROM SYSADM.CMP_S2 ORDER BY A DESC"), "");

  SqlOutcome one, two;
  one.rows = {{"1"}, {"2"}};
  two.rows = {{"2"}, {"1"}};
  EXPECT_EQ(SqlCompare::Difference(one, two, false), "");
  EXPECT_NE(SqlCompare::Difference(one, two, true), "");
  EXPECT_TRUE(SqlCompare::Ordered("SELECT A FROM T ORDER BY A"));
  EXPECT_FALSE(SqlCompare::Ordered("SELECT A FROM T WHERE A IN (SELECT B FROM S ORDER BY B)"));
  EXPECT_FALSE(SqlCompare::Ordered("SELECT A FROM T WHERE C = 'x ORDER BY y'"));
}

}  // namespace
