// DSSetupStmTree over statement trees made by hand: the walk sets up every
// created statement a call entry leads to and comes back through
// CALLING_STM; a chain that does not lead back, a loop, a statement of no
// level of the session end the walk with an error instead of looping.
// DSPrepareLink's refusals leave nothing behind.
#include "request/execute/statement_link.h"

#include <vector>

#include "kernel/shared_programs.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/tests/core_fixture.h"

namespace {

int32_t TablesOk(int32_t*, int32_t, int32_t) {
  return 0;
}

class StatementLinkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    services_.open_com_tables = TablesOk;
    usr_ = sys_ + SYS_USR_START;
    lvl_ = W(usr_, USR_LVL);
    ASSERT_NE(lvl_, 0);
  }

  // A created statement (STATUS 1) on the session's level whose
  // descriptor's call list has `calls` entries, each naming storage slot k.
  int32_t Statement(int32_t calls) {
    const int32_t stm = Alloc(STM_BYTES);
    const int32_t com = stm + STM_NEXT_COM;
    const int32_t entries = SD_MIN_WORDS + 2;
    const int32_t sd = Alloc((entries + calls * CALL_ENTRY_WORDS + 1) * 4);
    const int32_t stg = Alloc(8 * 4);
    W(sd, SD_STORAGE_WORDS) = 8;
    W(sd, SD_CALL_LIST) = calls > 0 ? entries : -1;
    for (int32_t k = 0; k < calls; ++k) {
      W(sd, entries + k * CALL_ENTRY_WORDS + CALL_SLOT) = k;
      W(sd, entries + k * CALL_ENTRY_WORDS + CALL_NOT_OWNED) = 0;
    }
    W(sd, entries + calls * CALL_ENTRY_WORDS) = -1;
    W(com, COM_SD) = sd;
    W(com, COM_STG) = stg;
    W(stm, STM_ACTIVE_COM) = com;
    W(stm, STM_LVL) = lvl_;
    W(stm, STM_NEXT) = W(lvl_, LVL_STM);
    W(lvl_, LVL_STM) = stm;
    W(stm, STM_STATUS) = STM_CREATED;
    return stm;
  }
  // Call k of `caller` leads to `callee`.
  void Calls(int32_t caller, int32_t k, int32_t callee) {
    W(W(caller + STM_NEXT_COM, COM_STG), k) = callee;
    W(callee, STM_CALLING_STM) = caller;
  }
  int32_t Setup(int32_t stm) {
    int32_t pb[3] = {0, usr_, stm};
    const int32_t rc = DSSetupStmTree(base_, pb);
    EXPECT_EQ(pb[2], stm);
    EXPECT_EQ(pb[0], rc);
    return rc;
  }
  int32_t usr_ = 0, lvl_ = 0;
};

TEST_F(StatementLinkTest, EveryCreatedStatementOfTheTreeIsSetUp) {
  const int32_t a = Statement(2), b = Statement(1), c = Statement(0), d = Statement(0);
  Calls(a, 0, b);
  Calls(b, 0, c);
  Calls(a, 1, d);
  EXPECT_EQ(Setup(a), 0);
  for (int32_t s : {a, b, c, d}) EXPECT_EQ(W(s, STM_STATUS), STM_OPEN) << s;
}

TEST_F(StatementLinkTest, DamagedChainsEndTheWalkWithAnError) {
  {  // the callee names another caller
    const int32_t a = Statement(1), b = Statement(0), other = Statement(0);
    Calls(a, 0, b);
    W(b, STM_CALLING_STM) = other;
    EXPECT_EQ(Setup(a), ERR_INVALID_MOS_PARAMETER);
    EXPECT_EQ(W(usr_, USR_RVEC_RCODE), ERR_INVALID_MOS_PARAMETER);
  }
  {  // a loop: b calls a, which called b
    const int32_t a = Statement(1), b = Statement(1);
    Calls(a, 0, b);
    Calls(b, 0, a);
    EXPECT_EQ(Setup(a), ERR_INVALID_MOS_PARAMETER);
  }
  {  // a statement calling itself
    const int32_t a = Statement(1);
    Calls(a, 0, a);
    EXPECT_EQ(Setup(a), ERR_INVALID_MOS_PARAMETER);
  }
  {  // a slot past the storage
    const int32_t a = Statement(1);
    const int32_t sd = W(a + STM_NEXT_COM, COM_SD);
    W(sd, SD_MIN_WORDS + 2 + CALL_SLOT) = 9;
    EXPECT_EQ(Setup(a), ERR_INVALID_MOS_PARAMETER);
  }
}

TEST_F(StatementLinkTest, AStatementOfNoLevelOfTheSessionIsAnInvalidHandle) {
  const int32_t a = Statement(0);
  W(a, STM_LVL) = 0;
  int32_t pb[3] = {0, usr_, a};
  EXPECT_EQ(DSSetupStmTree(base_, pb), ERR_BAD_STATEMENT_HANDLE);
  int32_t freed[3] = {0, usr_, 0};
  EXPECT_EQ(DSSetupStmTree(base_, freed), ERR_BAD_STATEMENT_HANDLE);
}

TEST_F(StatementLinkTest, APrepareWithoutTheProgramItNeedsLeavesNothing) {
  CompiledStatement c;
  c.description = Alloc(16);
  const int64_t live = Live();
  const int32_t statements = W(sys_, SYS_ST_STATEMENTS);
  int32_t pb[3] = {0, usr_, 77};
  EXPECT_EQ(DSPrepareLink(base_, pb, c, true), ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
  EXPECT_EQ(pb[2], 0);
  EXPECT_EQ(W(usr_, USR_RVEC_RCODE), ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
  EXPECT_EQ(W(sys_, SYS_ST_STATEMENTS), statements);
  EXPECT_EQ(Live(), live - 1);  // the description is freed with it
  EXPECT_EQ(W(lvl_, LVL_STM), 0);
}

}  // namespace
