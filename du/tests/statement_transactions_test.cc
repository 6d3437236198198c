// Statements bound to the user's transaction: the automatic begin, the
// read-only rule on the databanks a statement touches, scope 4, and a
// statement-owned transaction parked on its statement and resumed.
#include <gtest/gtest.h>

#include "du/tests/record_access_fixture.h"

namespace {

// Fixture whose helper starts a statement against the user's current transaction and returns the
// status DSStmStartTrans reports.
class StatementTransactionTest : public RecordAccessTest {
 protected:
  // The status starts at 99, so a call that never writes it still returns nonzero; a user of 0
  // picks the fixture's own user.
  int32_t Start(int32_t stm, int32_t usr = 0) {
    int32_t status = 99;
    DSStmStartTrans(base_, &status, stm, usr ? usr : usr_);
    return status;
  }
};

TEST_F(StatementTransactionTest, ReadOnlyTransactionLetsSelectsReadAndRefusesWrites) {
  const int32_t trs = NewTrs(usr_, NewDatabank(5, 3));
  // Set before Begin, so the transaction begun next is read only; a select with access 3 is let
  // in, and the entry is raised only as far as read only.
  W(usr_ + USR_NEXT_READ_WRITE_MODE) = READ_ONLY_MODE;
  ASSERT_EQ(Begin(1), 0);

  const int32_t select = NewStatement(usr_, 1);
  SetAccess(select, {{trs, 3}});
  EXPECT_EQ(Start(select), 0);
  EXPECT_EQ(W(trs + TRS_STATUS), 1);  // raised to read only
  EXPECT_EQ(W(select + STM_TP), Tp());

  const int32_t update = NewStatement(usr_, 2);
  SetAccess(update, {{trs, 3}});
  // The refusal is also left as the code in the user's return vector, and the entry keeps status 1
  // from the select.
  EXPECT_EQ(Start(update), ERR_ROWCHK_READ_ONLY);
  EXPECT_EQ(W(usr_ + USR_RVEC_RCODE), ERR_ROWCHK_READ_ONLY);
  EXPECT_EQ(W(trs + TRS_STATUS), 1);

  int32_t pb[1];
  // DSChkTransWritable reports the same refusal for the user without any statement.
  EXPECT_EQ(DSChkTransWritable(base_, pb, usr_), ERR_ROWCHK_READ_ONLY);
}

TEST_F(StatementTransactionTest, ScopeFourAndABlockOfAnotherTransaction) {
  const int32_t trs = NewTrs(usr_, NewDatabank(5, 3));
  ASSERT_EQ(Begin(1), 0);
  int32_t status = 0;
  // At scope 4 the start refuses with ERR_DEFINITIONS_CANNOT_RUN_INSIDE; the scope goes back to 1
  // before the next tries.
  DSSetTransScope(base_, &status, usr_, 4);
  const int32_t stm = NewStatement(usr_, 2);
  SetAccess(stm, {{trs, 3}});
  EXPECT_EQ(Start(stm), ERR_DEFINITIONS_CANNOT_RUN_INSIDE);
  DSSetTransScope(base_, &status, usr_, 1);
  // A STM_TP naming a transaction other than the current one is refused; cleared to 0, the start
  // binds the statement and the entry takes status 3.
  W(stm + STM_TP) = Tp() + 1;
  EXPECT_EQ(Start(stm), ERR_OTHER_TRANSACTION);
  W(stm + STM_TP) = 0;
  EXPECT_EQ(Start(stm), 0);
  EXPECT_EQ(W(trs + TRS_STATUS), 3);
}

TEST_F(StatementTransactionTest, StartWithoutTransactionByTheStartRule) {
  const int32_t trs = NewTrs(usr_, NewDatabank(5, 3));
  // Start rule 2 lets the reader with access 1 run with no transaction begun (Tp() stays 0) but
  // refuses the writer with access 3.
  W(usr_ + USR_TRANSACTION_START) = 2;
  const int32_t reader = NewStatement(usr_, 1);
  SetAccess(reader, {{trs, 1}});
  EXPECT_EQ(Start(reader), 0);
  EXPECT_EQ(Tp(), 0);
  const int32_t writer = NewStatement(usr_, 2);
  SetAccess(writer, {{trs, 3}});
  EXPECT_EQ(Start(writer), ERR_NO_TRANSACTION_ACTIVE);

  W(usr_ + USR_TRANSACTION_START) = 1;  // now the start begins one
  EXPECT_EQ(Start(writer), 0);
  ASSERT_NE(Tp(), 0);
  // The transaction begun by the start is marked as begun automatically and runs at scope 1.
  EXPECT_EQ(W(Tp() + TP_FTR_START), BEGIN_AUTOMATIC);
  EXPECT_EQ(DSGetTransScope(base_, usr_), 1);
  EXPECT_EQ(W(trs + TRS_STATUS), 3);
}

TEST_F(StatementTransactionTest, ScopeTwoEndsTheTransactionAtTheNextStart) {
  const int32_t trs = NewTrs(usr_, NewDatabank(5, 3));
  ASSERT_EQ(Begin(1), 0);
  int32_t status = 0;
  DSSetTransScope(base_, &status, usr_, 2);
  const int32_t stm = NewStatement(usr_, 1);
  SetAccess(stm, {{trs, 1}});
  // At scope 2 the start ends the open transaction, which is the one entry in kernel_.ended, and
  // then begins a new one.
  EXPECT_EQ(Start(stm), 0);
  EXPECT_EQ(kernel_.ended.size(), 1u);
  EXPECT_EQ(W(Tp() + TP_TRANSACTION_STATE), 1);  // begun again by the start
}

TEST_F(StatementTransactionTest, ParkedOwnedTransactionKeepsItsKernelEntry) {
  // With USR_TRANSACTION_AUTOCOMMIT at 89, resuming a statement that has no transaction creates
  // one owned by that statement.
  W(usr_ + USR_TRANSACTION_AUTOCOMMIT) = 89;
  const int32_t outer_trs = NewTrs(usr_, NewDatabank(5, 3));
  const int32_t stm = NewStatement(usr_, 2);
  SetAccess(stm, {{outer_trs, 3}});

  // The parameter block holds the status, user, statement and a fourth word, which is set to 1 for
  // the park below and 0 for the resume.
  int32_t pb[4] = {0, usr_, stm, 0};
  DSStmResumeTrans(base_, pb);
  ASSERT_EQ(pb[0], 0);
  const int32_t owned = Tp();
  ASSERT_NE(owned, 0);
  EXPECT_EQ(W(owned + TP_OWNER_STM), stm);
  ASSERT_EQ(Start(stm), 0);
  // The kernel entry is kept from before the park so the resume can be shown to bring back the
  // same one.
  const int32_t tss = W(owned + TP_TSS);
  EXPECT_EQ(W(outer_trs + TRS_STATUS), 3);

  // Parked between requests: off the stack, the entries saved in it.
  int32_t access = 1;
  pb[0] = 0;
  pb[3] = 1;
  // After the park the stack is empty and the statement holds the transaction in STM_TP; the entry
  // drops to 0 while the kernel still counts one open entry.
  DSStmParkTrans(base_, pb, 37, &access);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(Tp(), 0);
  EXPECT_EQ(W(stm + STM_TP), owned);
  EXPECT_EQ(W(outer_trs + TRS_STATUS), 0);
  EXPECT_EQ(kernel_.open_tss, 1);

  // Resumed: back on the stack with its kernel entry and its entries.
  pb[0] = 0;
  pb[3] = 0;
  DSStmResumeTrans(base_, pb);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(Tp(), owned);
  EXPECT_EQ(W(owned + TP_TSS), tss);
  EXPECT_EQ(W(outer_trs + TRS_STATUS), 3);

  // Done: committed with 86.
  pb[0] = 0;
  // Ending the statement's transaction closes the kernel entry, and the last ended record starts
  // with 0.
  DSEndStmTrans(base_, pb);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(kernel_.open_tss, 0);
  EXPECT_EQ(kernel_.ended.back()[0], 0);
}

TEST_F(StatementTransactionTest, SaveWithCode103OnlyFreesStaleCopies) {
  const int32_t trs = NewTrs(usr_, NewDatabank(5, 3));
  ASSERT_EQ(Begin(1), 0);
  // A plain save with fourth word 0 stores a copy in TP_SAVE_TRS and clears the entry's status.
  W(trs + TRS_STATUS) = 3;
  int32_t pb[4] = {0, usr_, 0, 0};
  DSSaveTrs(base_, pb);
  ASSERT_EQ(pb[0], 0);
  EXPECT_NE(W(Tp() + TP_SAVE_TRS), 0);
  EXPECT_EQ(W(trs + TRS_STATUS), 0);
  W(trs + TRS_STATUS) = 1;
  // Code 103 frees the stored copy and sets TP_SAVE_STATE to 1, leaving the status the entry has
  // now untouched.
  pb[3] = 103;
  DSSaveTrs(base_, pb);
  EXPECT_EQ(W(Tp() + TP_SAVE_TRS), 0);
  EXPECT_EQ(W(Tp() + TP_SAVE_STATE), 1);
  EXPECT_EQ(W(trs + TRS_STATUS), 1);

  pb[3] = 0;
  // With the transaction in state 1, a save followed by a restore returns the entry to its status
  // at the save, and the save state goes back to 0.
  W(Tp() + TP_TRANSACTION_STATE) = 1;
  DSSaveTrs(base_, pb);
  W(trs + TRS_STATUS) = 0;
  DSRestoreTrs(base_, pb);
  EXPECT_EQ(W(trs + TRS_STATUS), 1);
  EXPECT_EQ(W(Tp() + TP_SAVE_STATE), 0);
}

TEST_F(StatementTransactionTest, AHeldReadOnlyStatementGetsNoOwnedTransaction) {
  W(usr_ + USR_TRANSACTION_AUTOCOMMIT) = 89;
  const int32_t stm = NewStatement(usr_, 1);
  // A statement created with 1 and held with 2 gets no owned transaction from the resume, unlike
  // the statement created with 2 above.
  W(stm + STM_WITH_HOLD) = 2;
  int32_t pb[4] = {0, usr_, stm, 0};
  DSStmResumeTrans(base_, pb);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(Tp(), 0);
}

TEST_F(StatementTransactionTest, EndClosesOpenCursorsOfTheTransaction) {
  ASSERT_EQ(Begin(1), 0);
  const int32_t cursor = NewStatement(usr_, 1);
  const int32_t held = NewStatement(usr_, 1);
  // Both statements are open (status 3) on the current transaction; the commit sets only the one
  // without hold to 7 and unbinds it.
  W(cursor + STM_STATUS) = 3;
  W(cursor + STM_TP) = Tp();
  W(held + STM_STATUS) = 3;
  W(held + STM_WITH_HOLD) = 1;
  W(held + STM_TP) = Tp();
  EXPECT_EQ(End(END_CLIENT_COMMIT), 0);
  EXPECT_EQ(W(cursor + STM_STATUS), 7);
  EXPECT_EQ(W(held + STM_STATUS), 3);
  EXPECT_EQ(W(cursor + STM_TP), 0);
}

TEST_F(StatementTransactionTest, RequestTransCheckEndsAStatementsOwnTransaction) {
  W(usr_ + USR_TRANSACTION_AUTOCOMMIT) = 89;
  const int32_t stm = NewStatement(usr_, 2);
  int32_t pb[4] = {0, usr_, stm, 0};
  DSStmResumeTrans(base_, pb);
  ASSERT_EQ(pb[0], 0);
  // Bound and marked as run by hand, so the check finds an owned transaction to end; it ends it
  // through upper_ exactly once.
  W(stm + STM_TP) = Tp();
  W(stm + STM_STATUS) = 3;
  int32_t check[3] = {0, usr_, stm};
  DSReqTransCheck(base_, check);
  EXPECT_EQ(check[0], 0);
  EXPECT_EQ(upper_.work_ends, 1);
  EXPECT_EQ(kernel_.open_tss, 0);  // committed
  EXPECT_EQ(W(Tp()), 0);           // and never linked to itself
  W(stm + STM_STATUS) = 1;         // linked, not run: nothing to do
  DSReqTransCheck(base_, check);
  EXPECT_EQ(upper_.work_ends, 1);
  // A statement of no level of the user is an invalid handle.
  const int32_t other = NewUser();
  check[1] = other;
  DSReqTransCheck(base_, check);
  // -19039 is given both for a user who does not own the statement and for statement 0.
  EXPECT_EQ(check[0], -19039);
  check[2] = 0;
  DSReqTransCheck(base_, check);
  EXPECT_EQ(check[0], -19039);
}

}  // namespace
