// Two sessions changing one row at once: the transaction that commits
// second changed a row the first changed after it began, and is refused
// (-10001), at read committed as at repeatable read, so that no change is
// lost; two sessions changing different rows of one table both commit.
// Searched changes, and positioned ones at the row a cursor FOR UPDATE
// stands on.
#include "tests/system/system_server.h"

namespace {

using namespace system_test;

constexpr int32_t kWcIsolationAttribute = 11, kWcReadCommitted = 8, kWcRepeatableRead = 9;
constexpr int32_t kWcLostConflict = -10001;

class WriteConflicts : public SystemServer, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWithSessions(&server_, {&a_, &b_}));
    for (Connection* c : {&a_, &b_})
      ASSERT_EQ(c->session->SetAttributes({{kWcIsolationAttribute, GetParam()}}), 0);
    ASSERT_EQ(
        RunCommitted(a_.session.get(),
                     {"CREATE TABLE WC_ACCT (ID INT NOT NULL, BAL INT, PRIMARY KEY (ID))",
                      "INSERT INTO WC_ACCT VALUES (1, 100)", "INSERT INTO WC_ACCT VALUES (2, 100)",
                      "INSERT INTO WC_ACCT VALUES (3, 100)"}),
        "");
  }
  void TearDown() override {
    StopWithSessions(server_, {&a_, &b_});
    SystemServer::TearDown();
  }
  // Runs `sql` in the session's open transaction, leaving it open.
  static void Change(Connection& c, const std::string& sql) {
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  // Runs `sql` in the session's open transaction: a positioned change
  // (WHERE CURRENT OF) at the row of account `id` a cursor FOR UPDATE has
  // fetched, any other statement as it is.
  static void Change(Connection& c, const std::string& sql, int32_t id) {
    if (sql.find("CURRENT OF") == std::string::npos) return Change(c, sql);
    client::Statement cursor(c.session.get()), positioned(c.session.get());
    const std::string query =
        "SELECT ID, BAL FROM WC_ACCT WHERE ID = " + std::to_string(id) + " FOR UPDATE";
    ASSERT_EQ(cursor.Prepare(query), 0) << query;
    std::vector<std::vector<client::Value>> rows;
    ASSERT_GE(cursor.Fetch(3 + cursor.description().row_words(), &rows), 0) << query;
    ASSERT_EQ(rows.size(), 1u) << query;
    ASSERT_EQ(positioned.Prepare(sql), 0) << sql;
    ASSERT_EQ(positioned.ExecuteAtCursor(cursor), 0) << sql;
  }
  std::string Balances() {
    std::string error, text;
    for (const auto& row :
         Rows(a_.session.get(), "SELECT ID, BAL FROM WC_ACCT ORDER BY ID", &error))
      text += row[0] + "=" + row[1] + " ";
    EXPECT_EQ(error, "");
    return text;
  }

  pid_t server_ = -1;
  Connection a_, b_;
};

TEST_P(WriteConflicts, TheSecondChangeOfOneRowIsRefused) {
  // A searched UPDATE and a searched DELETE, each against an UPDATE the
  // other session committed first.
  Change(a_, "UPDATE WC_ACCT SET BAL = BAL + 1 WHERE ID = 1");
  Change(b_, "UPDATE WC_ACCT SET BAL = BAL + 10 WHERE ID = 1");
  EXPECT_EQ(a_.session->Commit(), 0);
  EXPECT_EQ(b_.session->Commit(), kWcLostConflict);
  EXPECT_EQ(Balances(), "1=101 2=100 3=100 ");

  Change(b_, "UPDATE WC_ACCT SET BAL = BAL - 5 WHERE ID = 2");
  Change(a_, "DELETE FROM WC_ACCT WHERE ID = 2");
  EXPECT_EQ(b_.session->Commit(), 0);
  EXPECT_EQ(a_.session->Commit(), kWcLostConflict);
  EXPECT_EQ(Balances(), "1=101 2=95 3=100 ");

  // Each session again once the other's change is in: nothing is lost.
  Change(b_, "UPDATE WC_ACCT SET BAL = BAL + 10 WHERE ID = 1");
  EXPECT_EQ(b_.session->Commit(), 0);
  EXPECT_EQ(Balances(), "1=111 2=95 3=100 ");
}

// Positioned changes against each other and against searched ones, each
// read by both sessions before either commits: the second to commit is
// refused and the row holds the first change only (before, the last
// positioned change of a row won at read committed and undid the other).
TEST_P(WriteConflicts, TheSecondChangeOfOneRowIsRefusedAtACursorToo) {
  const std::string kUpOne = "UPDATE WC_ACCT SET BAL = BAL + 1 WHERE CURRENT OF C1";
  const std::string kUpTen = "UPDATE WC_ACCT SET BAL = BAL + 10 WHERE CURRENT OF C1";
  const std::string kErase = "DELETE FROM WC_ACCT WHERE CURRENT OF C1";
  struct Case {
    const char* what;
    int32_t id;
    std::string first, second;  // the first commits first
    const char* balances;
  };
  const Case cases[] = {
      {"positioned UPDATE against positioned UPDATE", 1, kUpOne, kUpTen, "1=101 2=100 3=100 "},
      {"positioned DELETE against positioned UPDATE", 2, kErase, kUpTen, "1=101 3=100 "},
      {"positioned UPDATE against positioned DELETE", 3, kUpOne, kErase, "1=101 3=101 "},
      {"searched UPDATE against positioned UPDATE", 1,
       "UPDATE WC_ACCT SET BAL = BAL + 1 WHERE ID = 1", kUpTen, "1=102 3=101 "},
      {"positioned UPDATE against searched DELETE", 3, kUpOne, "DELETE FROM WC_ACCT WHERE ID = 3",
       "1=102 3=102 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Change(a_, c.first, c.id);
    Change(b_, c.second, c.id);
    EXPECT_EQ(a_.session->Commit(), 0);
    EXPECT_EQ(b_.session->Commit(), kWcLostConflict);
    EXPECT_EQ(Balances(), c.balances);
  }
  // Positioned changes of different rows both commit at read committed. At
  // repeatable read a cursor's query is kept in the read set as a read of
  // the table, so the other's change refuses the second: a conflict over
  // no common row, which loses nothing.
  Change(a_, kUpOne, 1);
  Change(b_, kErase, 3);
  EXPECT_EQ(a_.session->Commit(), 0);
  const bool repeatable = GetParam() == kWcRepeatableRead;
  EXPECT_EQ(b_.session->Commit(), repeatable ? kWcLostConflict : 0);
  EXPECT_EQ(Balances(), repeatable ? "1=103 3=102 " : "1=103 ");
}

TEST_P(WriteConflicts, ChangesOfDifferentRowsBothCommit) {
  Change(a_, "UPDATE WC_ACCT SET BAL = BAL + 1 WHERE ID = 1");
  Change(b_, "UPDATE WC_ACCT SET BAL = BAL + 10 WHERE ID = 2");
  Change(b_, "DELETE FROM WC_ACCT WHERE ID = 3");
  EXPECT_EQ(a_.session->Commit(), 0);
  EXPECT_EQ(b_.session->Commit(), 0);
  EXPECT_EQ(Balances(), "1=101 2=110 ");
}

INSTANTIATE_TEST_SUITE_P(Levels, WriteConflicts,
                         testing::Values(kWcReadCommitted, kWcRepeatableRead),
                         [](const testing::TestParamInfo<int32_t>& p) {
                           return p.param == kWcReadCommitted ? "ReadCommitted" : "RepeatableRead";
                         });

}  // namespace
