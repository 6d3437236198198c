// A definition inside a transaction the client keeps (its protocol's own
// transactions, no automatic end): the definition's work is folded into the
// client's transaction (scope 2), and the client's end decides it whole. A roll back
// takes the catalog rows away and the databank kernel's table is never
// made; a commit makes both.
#include <gtest/gtest.h>

#include <string>

#include "ddl/physical_tables.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "du/transactions.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"

namespace {

class StartedKeptTransactionTest : public StartedWorkTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    cha_ = Wd(base_, admin_, USR_CHA);
    protocol_ = Wd(base_, cha_, CHA_PROTOCOL_VERSION);
    autocommit_ = Wd(base_, admin_, USR_TRANSACTION_AUTOCOMMIT);
  }
  void TearDown() override {
    Plain();
    StartedWorkTest::TearDown();
  }
  // The administrator's session as a client that keeps its transaction.
  void Keeping() {
    Wd(base_, cha_, CHA_PROTOCOL_VERSION) = DD_PROTOCOL_OWN_TRANSACTION;
    Wd(base_, admin_, USR_TRANSACTION_AUTOCOMMIT) = NO_AUTOMATIC_END;
  }
  void Plain() {
    if (cha_ == 0) return;
    Wd(base_, cha_, CHA_PROTOCOL_VERSION) = protocol_;
    Wd(base_, admin_, USR_TRANSACTION_AUTOCOMMIT) = autocommit_;
  }
  // The client's transaction ended: 0 commits.
  int32_t EndClient(int32_t outcome) {
    int32_t end[8] = {0, 0, 0, outcome, admin_};
    return DSTransEndReq(base_, end);
  }
  // Whether the table is in the catalog, and then whether its kernel table
  // opens in its databank (a new work, rolled back).
  bool InCatalog(const std::string& name, DDTableAttr* a) {
    EXPECT_EQ(Begin(admin_), 0);
    const int32_t found = Find(admin_, kStartedAdmin, name, a);
    EXPECT_EQ(End(admin_, 1), 0);
    return found == 0;
  }
  // The table looked up inside the open transaction, as a definition's own
  // work reads it (in the dictionary scope, with a work block); the scope
  // is given back.
  int32_t FindInside(const std::string& name, DDTableAttr* a) {
    const int32_t tp = Wd(base_, admin_, USR_TP);
    Wd(base_, tp, TP_TRANSACTION_SCOPE) = DD_SCOPE_DICTIONARY;
    int32_t pb[2] = {0, admin_};
    DDCreUcom(base_, pb);
    const int32_t found = pb[0] == 0 ? Find(admin_, kStartedAdmin, name, a) : pb[0];
    DDDelUcom(base_, pb);
    Wd(base_, tp, TP_TRANSACTION_SCOPE) = DD_SCOPE_USER;
    return found;
  }
  static bool KernelTableThere(const DDTableAttr& a) {
    int32_t table = 0;
    const int32_t rc =
        OpenKernelTable(3, a.logical_id, a.id, a.key_length, a.record_length, &table);
    if (rc != 0) return false;
    int32_t close[CRT_WORDS] = {};
    close[RQ_TABLE] = table;
    close[RQ_TBL] = a.id;
    DKCLT1(close);
    return true;
  }

  int32_t cha_ = 0, protocol_ = 0, autocommit_ = 0;
};

TEST_F(StartedKeptTransactionTest, TheClientsRollBackTakesTheTableAwayAndItsCommitKeepsIt) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const std::string name = commit ? "KEPT_DEF_COMMITTED" : "KEPT_DEF_ROLLED_BACK";
    Keeping();
    const SqlRunResult made =
        SqlDefine(base_, admin_, "CREATE TABLE " + name + " (K INT, PRIMARY KEY (K))");
    ASSERT_EQ(made.status, 0);
    ASSERT_TRUE(made.codes.empty()) << made.codes[0];
    // The work is left open in the client's transaction; its kernel table
    // is a record of that transaction, made by its commit.
    EXPECT_EQ(DSGetTransScope(base_, admin_), DD_SCOPE_USER);
    DDTableAttr inside{};
    ASSERT_EQ(FindInside(name, &inside), 0);
    EXPECT_FALSE(KernelTableThere(inside));
    EXPECT_EQ(DSGetTransScope(base_, admin_), DD_SCOPE_USER);
    EXPECT_EQ(EndClient(commit ? 0 : 1), 0);
    Plain();
    DDTableAttr after{};
    EXPECT_EQ(InCatalog(name, &after), commit);
    EXPECT_EQ(KernelTableThere(inside), commit) << "the kernel table " << inside.id;
  }
  // The name is free again after the roll back.
  EXPECT_EQ(
      SqlDefine(base_, admin_, "CREATE TABLE KEPT_DEF_ROLLED_BACK (K INT, PRIMARY KEY (K))").status,
      0);
}

}  // namespace
