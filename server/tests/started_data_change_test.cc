// Data changes over tables CREATE TABLE made, each statement in committed
// work of its own: a statement refused on its n-th row leaves nothing of
// itself, the boundaries of each column kind, nulls in every kind, changes
// of a table read by the same statement, and the whole table deleted and
// taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "kernel/sessions.h"
#include "request/sessions/transaction_requests.h"
#include "server/database_run.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedDataChangeTest : public StartedDefinitionsTest {
 protected:
  // `sql` run in the administrator's work, committed when it ran, else
  // rolled back; the run's status (its compile failure when it compiled
  // not).
  int32_t Data(const std::string& sql, int32_t outcome = -1) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    const int32_t status = r.compile_status < 0 ? r.compile_status : r.status;
    EXPECT_EQ(End(admin_, outcome >= 0 ? outcome : status < 0 ? 1 : 0), 0) << sql;
    return status;
  }
  // The rows of `sql` in committed state, sorted, each value as text by
  // its letter in `kinds` (default every value a number): n a number, t a
  // fixed text, v a varying text (its value and its length field).
  std::vector<std::string> Read(const std::string& sql, const std::string& kinds = "") {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(r.compile_status, 0) << sql;
    EXPECT_GE(r.status, 0) << sql;
    std::vector<std::string> out;
    for (const auto& row : r.rows) {
      std::string line;
      for (size_t v = 0, k = 0; v < row.size(); ++v, ++k) {
        if (!line.empty()) line += ":";
        const char kind = k < kinds.size() ? kinds[k] : 'n';
        if (kind == 'n') {
          line += SqlRunNumber(row[v]);
        } else if (kind == 't') {
          line += SqlRunText(row[v]);
        } else {
          const std::string length = v + 1 < row.size() ? SqlRunNumber(row[v + 1]) : "none";
          const std::string text = SqlRunText(row[v]);
          const bool known =
              !length.empty() && length.find_first_not_of("0123456789") == std::string::npos;
          line += text == "NULL" ? text
                  : known        ? text.substr(0, std::stoul(length)) + "/" + length
                                 : text + "/" + length;
          ++v;
        }
      }
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  using Rows = std::vector<std::string>;
};

// A row refused by a check or a unique key after others of the same
// statement were changed: none of the statement's changes stays.
TEST_F(StartedDataChangeTest, AStatementRefusedOnALaterRowLeavesNothingOfItself) {
  ASSERT_EQ(Define("CREATE TABLE DC_SRC (K INT, V INT, PRIMARY KEY (K))").status, 0);
  ASSERT_EQ(Define("CREATE TABLE DC_CHK (K INT, V INT, PRIMARY KEY (K), CHECK (V < 100))").status,
            0);
  ASSERT_EQ(Define("CREATE TABLE DC_UNQ (K INT, V INT, PRIMARY KEY (K), UNIQUE (V))").status, 0);
  for (int k = 1; k <= 5; ++k)
    ASSERT_EQ(Data("INSERT INTO DC_SRC VALUES (" + std::to_string(k) + ", " +
                   std::to_string(k * 30) + ")"),
              0);
  // 30, 60 and 90 pass, 120 is refused by the check.
  EXPECT_EQ(Data("INSERT INTO DC_CHK SELECT K, V FROM DC_SRC"), -10103);
  EXPECT_EQ(Read("SELECT K FROM DC_CHK"), Rows{});
  EXPECT_EQ(Data("INSERT INTO DC_CHK SELECT K, V FROM DC_SRC WHERE V < 100"), 0);
  // The third row's update breaks the check: the first two stay as they were.
  EXPECT_LT(Data("UPDATE DC_CHK SET V = V + 20"), 0);
  EXPECT_EQ(Read("SELECT K, V FROM DC_CHK"), (Rows{"1:30", "2:60", "3:90"}));
  // A unique value met again on a later row.
  EXPECT_LT(Data("INSERT INTO DC_UNQ SELECT K, V / 60 FROM DC_SRC"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_UNQ"), Rows{});
  EXPECT_EQ(Data("INSERT INTO DC_UNQ SELECT K, V FROM DC_SRC"), 0);
  EXPECT_LT(Data("UPDATE DC_UNQ SET V = 7 WHERE K > 2"), 0);
  EXPECT_EQ(Read("SELECT K, V FROM DC_UNQ"), (Rows{"1:30", "2:60", "3:90", "4:120", "5:150"}));
}

// INSERT ... SELECT from the table itself adds each row once; a change of
// the key columns moves each row once; DELETE of every row takes them all
// and a rollback gives them back.
TEST_F(StartedDataChangeTest, ChangesOfTheTableTheyRead) {
  ASSERT_EQ(Define("CREATE TABLE DC_SELF (K INT, V INT, C CHAR(4), PRIMARY KEY (K))").status, 0);
  for (int k = 1; k <= 4; ++k)
    ASSERT_EQ(Data("INSERT INTO DC_SELF VALUES (" + std::to_string(k) + ", " + std::to_string(k) +
                   ", 'r')"),
              0);
  EXPECT_EQ(Data("INSERT INTO DC_SELF SELECT K + 10, V, C FROM DC_SELF"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_SELF"), (Rows{"1", "11", "12", "13", "14", "2", "3", "4"}));
  EXPECT_EQ(Data("UPDATE DC_SELF SET K = K + 100 WHERE K > 10"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_SELF"), (Rows{"1", "111", "112", "113", "114", "2", "3", "4"}));
  // Subqueries over the target: each sees the rows as they were before the
  // statement.
  EXPECT_EQ(Data("UPDATE DC_SELF SET V = V + 10 WHERE K IN (SELECT K FROM DC_SELF WHERE V < 3)"),
            0);
  EXPECT_EQ(Data("DELETE FROM DC_SELF WHERE V > (SELECT AVG(V) FROM DC_SELF)"), 0);
  EXPECT_EQ(Data("UPDATE DC_SELF SET V = (SELECT MAX(V) FROM DC_SELF) WHERE K = 3"), 0);
  EXPECT_EQ(Read("SELECT K, V FROM DC_SELF"), (Rows{"113:3", "114:4", "3:4", "4:4"}));
  EXPECT_EQ(Data("DELETE FROM DC_SELF", 1), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_SELF").size(), 4u) << "rolled back";
  EXPECT_EQ(Data("DELETE FROM DC_SELF"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_SELF"), Rows{});
  EXPECT_EQ(Data("INSERT INTO DC_SELF VALUES (1, 1, 'a')"), 0);
  EXPECT_EQ(Read("SELECT K, C FROM DC_SELF", "nt"), Rows{"1:a"});
}

// Nulls in every column kind, and the boundaries of CHAR, VARCHAR and
// DECIMAL: a value that fits is kept whole, one that does not is refused
// and leaves no row.
TEST_F(StartedDataChangeTest, NullsAndTheBoundariesOfEachColumnKind) {
  ASSERT_EQ(Define("CREATE TABLE DC_KINDS (K INT, I INT, S SMALLINT, D DECIMAL(5,2), "
                   "C CHAR(3), V VARCHAR(4), T DATE, PRIMARY KEY (K))")
                .status,
            0);
  EXPECT_EQ(Data("INSERT INTO DC_KINDS VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL)"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_KINDS WHERE I IS NULL AND S IS NULL AND D IS NULL AND C IS "
                 "NULL AND V IS NULL AND T IS NULL"),
            Rows{"1"});
  EXPECT_EQ(Data("INSERT INTO DC_KINDS (K, D, C, V) VALUES (2, 999.99, 'abc', 'wxyz')"), 0);
  EXPECT_EQ(Data("INSERT INTO DC_KINDS (K, D, C, V) VALUES (3, -999.99, '', '')"), 0);
  EXPECT_EQ(Data("INSERT INTO DC_KINDS (K, I, S) VALUES (4, 2147483647, 32767)"), 0);
  EXPECT_EQ(Data("INSERT INTO DC_KINDS (K, I, S) VALUES (5, -2147483647, -32767)"), 0);
  const char* refused[] = {
      "INSERT INTO DC_KINDS (K, D) VALUES (10, 1000.00)",
      "INSERT INTO DC_KINDS (K, D) VALUES (11, -1000)",
      "INSERT INTO DC_KINDS (K, C) VALUES (12, 'abcd')",
      "INSERT INTO DC_KINDS (K, V) VALUES (13, 'vwxyz')",
      "INSERT INTO DC_KINDS (K, S) VALUES (14, 32768)",
      "INSERT INTO DC_KINDS (K, I) VALUES (15, 2147483648)",
      "INSERT INTO DC_KINDS (K, I) VALUES (NULL, 1)",
      "UPDATE DC_KINDS SET D = D * 10 WHERE K = 2",
      "UPDATE DC_KINDS SET V = V || 'a' WHERE K = 2",
      "UPDATE DC_KINDS SET C = C || 'x' WHERE K = 2",
      "UPDATE DC_KINDS SET C = V WHERE K = 2",
      "UPDATE DC_KINDS SET K = NULL WHERE K = 2",
  };
  for (const char* sql : refused) EXPECT_LT(Data(sql), 0) << sql;
  // The varying value keeps its length: the column after it is not its
  // length field.
  EXPECT_EQ(
      Read("SELECT K, C, V, CHAR_LENGTH(V), V || '.' FROM DC_KINDS WHERE K IN (2, 3)", "ntvnv"),
      (Rows{"2:abc:wxyz/4:4:wxyz./5", "3::/0:0:./1"}));
  EXPECT_EQ(Read("SELECT K FROM DC_KINDS WHERE D = 999.99 OR D = -999.99"), (Rows{"2", "3"}));
  EXPECT_EQ(Read("SELECT K, I, S FROM DC_KINDS WHERE K IN (4, 5)"),
            (Rows{"4:2147483647:32767", "5:-2147483647:-32767"}));
  EXPECT_EQ(Read("SELECT K FROM DC_KINDS"), (Rows{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Data("UPDATE DC_KINDS SET I = NULL, D = NULL, C = NULL, V = NULL WHERE K > 1"), 0);
  EXPECT_EQ(Read("SELECT K FROM DC_KINDS WHERE I IS NULL AND D IS NULL AND C IS NULL AND V IS "
                 "NULL"),
            (Rows{"1", "2", "3", "4", "5"}));
}

// Two sessions of one ident change one table, each in a transaction of its
// own: neither reads the other's rows before its commit; of two rows of one
// key the second commit loses and leaves nothing of itself; under
// repeatable read a change over rows another commit changed since loses
// (-10001: the commit check refused the scan the statement registered, and
// the session could begin no transaction after it), and the session goes on.
TEST_F(StartedDataChangeTest, TwoSessionsChangingOneTable) {
  ASSERT_EQ(Define("CREATE TABLE DC_TWO (K INT, V INT, PRIMARY KEY (K))").status, 0);
  ServerDatabase* run = TheStartedDatabase().run;
  const int32_t cha = ServerNewChannel(run, 146);
  ASSERT_NE(cha, 0);
  int32_t other = 0;
  ASSERT_EQ(ServerLogin(run, cha, kStartedAdmin, kStartedAdminPassword, &other), 0);
  auto begin = [&](int32_t usr) {
    int32_t pb[2] = {1, usr};
    DSBTR3(base_, pb);
    EXPECT_EQ(pb[0], 0);
  };
  auto end = [&](int32_t usr, int32_t outcome) {
    int32_t pb[8] = {0, 0, 0, outcome, usr};
    return DSTransEndReq(base_, pb);
  };
  auto run_sql = [&](int32_t usr, const std::string& sql) {
    SqlRunResult r = SqlRun(base_, usr, sql);
    return r.compile_status < 0 ? r.compile_status : r.status;
  };
  auto keys = [&](int32_t usr) {
    SqlRunResult r = SqlRun(base_, usr, "SELECT K, V FROM DC_TWO");
    EXPECT_GE(r.status, 0);
    Rows out;
    for (const auto& row : r.rows) out.push_back(SqlRunNumber(row[0]) + ":" + SqlRunNumber(row[1]));
    std::sort(out.begin(), out.end());
    return out;
  };
  begin(admin_);
  begin(other);
  EXPECT_EQ(run_sql(admin_, "INSERT INTO DC_TWO VALUES (1, 10)"), 0);
  EXPECT_EQ(keys(other), Rows{}) << "not committed yet";
  EXPECT_EQ(keys(admin_), Rows{"1:10"});
  EXPECT_GE(end(admin_, 0), 0);
  EXPECT_GE(end(other, 1), 0);
  // One key inserted by both.
  begin(admin_);
  begin(other);
  EXPECT_EQ(run_sql(admin_, "INSERT INTO DC_TWO VALUES (2, 20)"), 0);
  EXPECT_EQ(run_sql(other, "INSERT INTO DC_TWO VALUES (2, 21)"), 0);
  EXPECT_EQ(run_sql(other, "INSERT INTO DC_TWO VALUES (3, 31)"), 0);
  EXPECT_GE(end(admin_, 0), 0);
  EXPECT_LT(end(other, 0), 0) << "the second row of key 2 loses";
  EXPECT_EQ(Read("SELECT K, V FROM DC_TWO"), (Rows{"1:10", "2:20"}));
  // Repeatable read: one row changed by both, every row deleted by one
  // while the other adds a row after reading them.
  for (int32_t usr : {admin_, other}) {
    Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL) = 9;
    Wd(base_, usr, USR_NEXT_ISOLATION_LEVEL) = 9;
  }
  begin(admin_);
  begin(other);
  EXPECT_EQ(run_sql(admin_, "UPDATE DC_TWO SET V = 11 WHERE K = 1"), 0);
  EXPECT_EQ(run_sql(other, "UPDATE DC_TWO SET V = V + 2"), 0);
  EXPECT_EQ(keys(other), (Rows{"1:12", "2:22"}));
  EXPECT_GE(end(admin_, 0), 0);
  EXPECT_EQ(end(other, 0), -10001) << "the second change of the row loses";
  EXPECT_EQ(DSGetTransState(base_, other), 0);
  EXPECT_EQ(Read("SELECT K, V FROM DC_TWO"), (Rows{"1:11", "2:20"}));
  begin(admin_);
  begin(other);
  EXPECT_EQ(run_sql(admin_, "DELETE FROM DC_TWO"), 0);
  EXPECT_EQ(keys(admin_), Rows{});
  EXPECT_EQ(keys(other), (Rows{"1:11", "2:20"}));
  EXPECT_EQ(run_sql(other, "INSERT INTO DC_TWO VALUES (4, 40)"), 0);
  EXPECT_GE(end(admin_, 0), 0);
  EXPECT_EQ(end(other, 0), -10001);
  EXPECT_EQ(Read("SELECT K, V FROM DC_TWO"), Rows{});
  begin(other);
  EXPECT_EQ(run_sql(other, "INSERT INTO DC_TWO VALUES (4, 40)"), 0);
  EXPECT_GE(end(other, 0), 0);
  EXPECT_EQ(Read("SELECT K, V FROM DC_TWO"), Rows{"4:40"});
  for (int32_t usr : {admin_, other}) {
    Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL) = SESSION_ISOLATION;
    Wd(base_, usr, USR_NEXT_ISOLATION_LEVEL) = SESSION_ISOLATION;
  }
  EXPECT_EQ(ServerLogout(run, other), 0);
}

}  // namespace
