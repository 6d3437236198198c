// Data changes users write, each statement run over the started database
// and over SQLite with the same rows, both outcomes compared (a refusal by
// its SQLSTATE class), the tables read after each change: changes of a
// key that move rows across the range being read, values swapped in one
// SET, changes whose subqueries read the changed table (plain and
// correlated), INSERT ... SELECT from the target and from a table with
// columns of the same names under table and column checks, nulls into
// NOT NULL columns, refusals on a later row that leave nothing of the
// statement, and changes of keys that other tables' rows refer to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/sql_compare.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedDataChangeCompareTest : public StartedDefinitionsTest {
 protected:
  void Make(SqlCompare& compare, const std::string& table) {
    ASSERT_EQ(Define("CREATE TABLE " + table).status, 0) << table;
    ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "") << table;
  }
  // Each change, then each table of `tables` read whole.
  void Script(SqlCompare& compare, const std::vector<std::string>& changes,
              const std::vector<std::string>& tables) {
    for (const std::string& change : changes) {
      EXPECT_EQ(Both(compare, change), "");
      for (const std::string& t : tables)
        EXPECT_EQ(Both(compare, "SELECT * FROM SYSADM." + t), "") << "after " << change;
    }
  }
};

TEST_F(StartedDataChangeCompareTest, KeyChangesSwapsAndSubqueriesOverTheChangedTable) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  Make(compare, "DCC_A (K INT, A INT, B INT, PRIMARY KEY (K))");
  Make(compare, "DCC_B (K INT, A INT, B INT, PRIMARY KEY (K))");
  std::vector<std::string> changes;
  for (int k = 1; k <= 8; ++k) {
    const std::string key = std::to_string(k);
    changes.push_back("INSERT INTO SYSADM.DCC_A VALUES (" + key + ", " + std::to_string(k * 10) +
                      ", " + std::to_string(100 - k) + ")");
    changes.push_back("INSERT INTO SYSADM.DCC_B VALUES (" + key + ", " + std::to_string(k % 3) +
                      ", " + (k % 2 != 0 ? std::string("NULL") : key) + ")");
  }
  changes.insert(
      changes.end(),
      {
          // The key moves forwards and backwards across the range read.
          "UPDATE SYSADM.DCC_A SET K = K + 100 WHERE K > 2 AND K < 6",
          "UPDATE SYSADM.DCC_A SET K = K + 1 WHERE K > 100",
          "UPDATE SYSADM.DCC_A SET K = K - 1 WHERE K >= 100",
          "UPDATE SYSADM.DCC_A SET K = K + 1",
          "UPDATE SYSADM.DCC_A SET K = K * 2 WHERE K < 50",
          // Values swapped: each new value from the old row.
          "UPDATE SYSADM.DCC_A SET A = B, B = A",
          "UPDATE SYSADM.DCC_A SET A = B, B = A WHERE K BETWEEN 3 AND 10",
          "UPDATE SYSADM.DCC_A SET K = A, A = K WHERE K > 100",
          // Subqueries over the changed table see it as it was.
          "DELETE FROM SYSADM.DCC_A WHERE A > (SELECT MIN(A) FROM SYSADM.DCC_A) + 20",
          "DELETE FROM SYSADM.DCC_B WHERE K IN (SELECT K + 1 FROM SYSADM.DCC_B)",
          "INSERT INTO SYSADM.DCC_B SELECT K + 10, A, B FROM SYSADM.DCC_B",
          "INSERT INTO SYSADM.DCC_B SELECT K + 20, A, B FROM SYSADM.DCC_B WHERE K > 5",
          "INSERT INTO SYSADM.DCC_B (K, A) SELECT MAX(K) + 1, COUNT(*) FROM SYSADM.DCC_B",
          // Set functions over another table: one row, with or without rows
          // read; grouped, a row a group.
          "INSERT INTO SYSADM.DCC_A (K, A) SELECT 1000 + COUNT(*), MAX(A) FROM SYSADM.DCC_B",
          "INSERT INTO SYSADM.DCC_A (K, B) SELECT 1100 + COUNT(*), MIN(B) FROM SYSADM.DCC_B "
          "WHERE K < 0",
          "INSERT INTO SYSADM.DCC_A (K, A) SELECT 1200 + A, COUNT(*) FROM SYSADM.DCC_B GROUP BY A",
          // Correlated.
          "UPDATE SYSADM.DCC_B SET B = (SELECT COUNT(*) FROM SYSADM.DCC_B X WHERE X.A = "
          "SYSADM.DCC_B.A)",
          "UPDATE SYSADM.DCC_B Y SET B = (SELECT MAX(X.K) FROM SYSADM.DCC_B X WHERE X.A = Y.A AND "
          "X.K < Y.K)",
          "DELETE FROM SYSADM.DCC_B Y WHERE EXISTS (SELECT * FROM SYSADM.DCC_B X WHERE X.A = Y.A "
          "AND X.K > Y.K + 15)",
          "DELETE FROM SYSADM.DCC_B WHERE NOT EXISTS (SELECT * FROM SYSADM.DCC_A X WHERE X.K = "
          "SYSADM.DCC_B.K)",
          "UPDATE SYSADM.DCC_A SET B = (SELECT DCC_B.B FROM SYSADM.DCC_B WHERE DCC_B.K = DCC_A.K)",
      });
  Script(compare, changes, {"DCC_A", "DCC_B"});
}

// The checks of an INSERT ... SELECT test the new row's values, not the
// source row's columns of the same names: from the target itself and from
// another table (a table check and a column check); a refusal on a later
// row keeps nothing of the statement; NOT NULL refuses a null from a
// query, a VALUES list and a SET.
TEST_F(StartedDataChangeCompareTest, ChecksTestTheNewRowWhateverTheSourceReads) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  Make(compare, "DCC_T (K INT, A INT NOT NULL, B INT, PRIMARY KEY (K), CHECK (B < 50))");
  Make(compare, "DCC_C (K INT, A INT, B INT CHECK (B < 50), PRIMARY KEY (K))");
  Make(compare, "DCC_S (K INT, A INT, B INT, PRIMARY KEY (K))");
  Script(compare,
         {
             "INSERT INTO SYSADM.DCC_T VALUES (1, 1, 10)",
             "INSERT INTO SYSADM.DCC_T VALUES (2, 2, 20)",
             "INSERT INTO SYSADM.DCC_C VALUES (1, 1, 10)",
             "INSERT INTO SYSADM.DCC_C VALUES (2, 2, 20)",
             "INSERT INTO SYSADM.DCC_S VALUES (1, 1, 10)",
             "INSERT INTO SYSADM.DCC_S VALUES (2, NULL, 20)",
             "INSERT INTO SYSADM.DCC_S VALUES (3, 3, 45)",
             // New B 70 and 140 over sources of B 10 and 20.
             "INSERT INTO SYSADM.DCC_T SELECT K + 10, A, B * 7 FROM SYSADM.DCC_T",
             "INSERT INTO SYSADM.DCC_T SELECT K + 10, 1, B * 7 FROM SYSADM.DCC_S",
             "INSERT INTO SYSADM.DCC_C SELECT K + 10, A, B * 7 FROM SYSADM.DCC_C",
             "INSERT INTO SYSADM.DCC_C SELECT K + 10, A, B * 7 FROM SYSADM.DCC_S",
             "INSERT INTO SYSADM.DCC_T SELECT K + 40, A, 60 FROM SYSADM.DCC_T WHERE K = 1",
             // New B 1 and 2 over sources of B 10 and 20: taken.
             "INSERT INTO SYSADM.DCC_T SELECT K + 50, B, A FROM SYSADM.DCC_T",
             "INSERT INTO SYSADM.DCC_T SELECT K + 60, 1, K FROM SYSADM.DCC_S",
             // The third row of the source breaks the check, the second NOT NULL.
             "INSERT INTO SYSADM.DCC_T SELECT K + 70, 7, B + 3 FROM SYSADM.DCC_S",
             "INSERT INTO SYSADM.DCC_T SELECT K + 80, A, 1 FROM SYSADM.DCC_S",
             "INSERT INTO SYSADM.DCC_T (K, B) SELECT K + 90, B FROM SYSADM.DCC_T",
             "INSERT INTO SYSADM.DCC_T VALUES (100, NULL, 1)",
             "UPDATE SYSADM.DCC_T SET A = NULL WHERE K = 2",
             "UPDATE SYSADM.DCC_T SET A = (SELECT A FROM SYSADM.DCC_S WHERE K = 2) WHERE K = 1",
             "UPDATE SYSADM.DCC_T SET B = B + 30",
             "UPDATE SYSADM.DCC_T SET B = (SELECT MAX(B) FROM SYSADM.DCC_T) + 25",
             "UPDATE SYSADM.DCC_C SET B = B + 25 WHERE K IN (SELECT K FROM SYSADM.DCC_C)",
             "UPDATE SYSADM.DCC_T SET B = B + 1 WHERE K IN (SELECT K FROM SYSADM.DCC_S)",
         },
         {"DCC_T", "DCC_C"});
}

// A parent's key that a row of another table refers to is neither deleted
// nor changed (no reference has an update action, whatever its delete
// rule); one no row refers to is; a child's value must name a parent. The
// delete action itself (a trigger) is not run here, so the parent with an
// ON DELETE CASCADE child sees updates only.
TEST_F(StartedDataChangeCompareTest, KeysOtherRowsReferToStay) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Sqlite("PRAGMA foreign_keys = ON").state_class, "");
  Make(compare, "DCF_P (K INT, A INT, PRIMARY KEY (K))");
  Make(compare, "DCF_C (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES DCF_P (K))");
  Make(compare, "DCF_Q (K INT, A INT, PRIMARY KEY (K))");
  Make(compare,
       "DCF_D (K INT, P INT, PRIMARY KEY (K), "
       "FOREIGN KEY (P) REFERENCES DCF_Q (K) ON DELETE CASCADE)");
  std::vector<std::string> changes;
  for (int k = 1; k <= 4; ++k) {
    const std::string key = std::to_string(k);
    changes.push_back("INSERT INTO SYSADM.DCF_P VALUES (" + key + ", " + key + ")");
    changes.push_back("INSERT INTO SYSADM.DCF_Q VALUES (" + key + ", " + key + ")");
  }
  changes.insert(changes.end(),
                 {
                     "INSERT INTO SYSADM.DCF_C VALUES (1, 1)",
                     "INSERT INTO SYSADM.DCF_C VALUES (2, 9)",
                     "INSERT INTO SYSADM.DCF_C VALUES (3, NULL)",
                     "INSERT INTO SYSADM.DCF_C VALUES (4, 2)",
                     "INSERT INTO SYSADM.DCF_D VALUES (1, 1)",
                     "INSERT INTO SYSADM.DCF_D VALUES (2, 9)",
                     "INSERT INTO SYSADM.DCF_D VALUES (3, 1)",
                     "DELETE FROM SYSADM.DCF_P WHERE K = 1",
                     "DELETE FROM SYSADM.DCF_P WHERE K = 3",
                     "DELETE FROM SYSADM.DCF_P WHERE K > 1",
                     "UPDATE SYSADM.DCF_P SET K = 10 WHERE K = 2",
                     "UPDATE SYSADM.DCF_P SET K = K + 10 WHERE K > 3",
                     "UPDATE SYSADM.DCF_P SET A = 0 WHERE K = 1",
                     "UPDATE SYSADM.DCF_Q SET K = 10 WHERE K = 1",
                     "UPDATE SYSADM.DCF_Q SET K = K + 10",
                     "UPDATE SYSADM.DCF_Q SET K = 20 WHERE K = 2",
                     "UPDATE SYSADM.DCF_Q SET A = 0",
                     "UPDATE SYSADM.DCF_C SET P = 7 WHERE K = 1",
                     "UPDATE SYSADM.DCF_C SET P = 14 WHERE K = 1",
                     "UPDATE SYSADM.DCF_D SET P = 20 WHERE K = 1",
                     "UPDATE SYSADM.DCF_D SET P = 3 WHERE K = 1",
                     "INSERT INTO SYSADM.DCF_C SELECT K + 10, K FROM SYSADM.DCF_P",
                     "INSERT INTO SYSADM.DCF_C SELECT K + 20, K + 1 FROM SYSADM.DCF_P",
                 });
  Script(compare, changes, {"DCF_P", "DCF_C", "DCF_Q", "DCF_D"});
}

}  // namespace
