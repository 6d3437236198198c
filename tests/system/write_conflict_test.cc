// Two sessions changing one row at once: the transaction that commits
// second changed a row the first changed after it began, and is refused
// (-10001), at read committed as at repeatable read, so that no change is
// lost; two sessions changing different rows of one table both commit.
#include "tests/system/system_server.h"

namespace {

using namespace system_test;

constexpr int32_t kWcIsolationAttribute = 11, kWcReadCommitted = 8, kWcRepeatableRead = 9;
constexpr int32_t kWcLostConflict = -10001;

class WriteConflicts : public SystemServer, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort());
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    for (Connection* c : {&a_, &b_}) {
      *c = Admin();
      ASSERT_EQ(c->status, 0) << Output();
      ASSERT_EQ(c->session->SetAttributes({{kWcIsolationAttribute, GetParam()}}), 0);
    }
    ASSERT_EQ(
        RunCommitted(a_.session.get(),
                     {"CREATE TABLE WC_ACCT (ID INT NOT NULL, BAL INT, PRIMARY KEY (ID))",
                      "INSERT INTO WC_ACCT VALUES (1, 100)", "INSERT INTO WC_ACCT VALUES (2, 100)",
                      "INSERT INTO WC_ACCT VALUES (3, 100)"}),
        "");
  }
  void TearDown() override {
    for (Connection* c : {&a_, &b_})
      if (c->session) c->session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  // Runs `sql` in the session's open transaction, leaving it open.
  static void Change(Connection& c, const std::string& sql) {
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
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
