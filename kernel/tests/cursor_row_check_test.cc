// The check of a cursor and a positioned statement (DSChkStmOp): the
// statement kinds that pair, the table they share, a read-only
// transaction, the row of the cursor's last block read again by its key
// into the positioned statement's record block.
#include "kernel/cursor_row_check.h"

#include "kernel/statements.h"
#include "kernel/tests/core_fixture.h"
#include "kernel/upper_services.h"

namespace {

// Record access's read by key: the row whose key is 4242 reads as 4243,
// any other is not there.
void ReadByKey(int32_t*, int32_t* record, int32_t) {
  const bool found = record[29] == 4242;
  if (found) record[29] = 4243;
  record[19] = found ? 0 : 100;
}

class RowCheckTest : public CoreTest {
 protected:
  static constexpr int32_t kStorageWords = 64, kHandleAt = 20, kRowIdByte = 4 * 50;

  // A statement of `kind` whose one table handle names `table`.
  int32_t Statement(int32_t kind, int32_t table) {
    const int32_t sd = Alloc(4 * (SD_MIN_WORDS + 2));
    const int32_t stg = Alloc(4 * kStorageWords);
    const int32_t stm = Alloc(STM_BYTES);
    W(sd, SD_STATEMENT_KIND) = kind;
    W(sd, SD_STORAGE_WORDS) = kStorageWords;
    W(sd, SD_ROW_ID_OFFSET) = kRowIdByte;
    W(sd, SD_TABLE_HANDLES) = SD_MIN_WORDS;
    W(sd, SD_TABLE_HANDLES + 1) = table == 0 ? 0 : 1;
    W(sd, SD_MIN_WORDS) = kHandleAt;
    W(stg, kHandleAt + HANDLE_TNAME) = table;
    // A record of one word, all key; the cursor stands on a row.
    W(stg, kHandleAt + 25) = 4;
    W(stg, kHandleAt + 26) = 4;
    W(stg, kHandleAt + 29) = 4242;
    W(stm, STM_STATUS) = 3;
    W(stm, STM_ACTIVE_COM) = stm + STM_NEXT_COM;
    W(stm, STM_SD) = sd;
    W(stm, STM_STG) = stg;
    return stm;
  }
  int32_t Check(int32_t cursor, int32_t stm, int32_t row = 1) {
    int32_t rq[4] = {0, usr_, 0, row};
    const int32_t rc = DSChkStmOp(base_, rq, cursor, stm);
    EXPECT_EQ(rq[ROWCHK_STATUS], rc);
    if (rc != 0) {
      EXPECT_EQ(W(usr_, USR_RVEC_RCODE), rc);
    }
    return rc;
  }
  void SetUp() override {
    CoreTest::SetUp();
    usr_ = Alloc(USR_BYTES);
    services_.read_row_by_key = ReadByKey;
    saved_ = KernelInstallUpperServices(&services_);
  }
  void TearDown() override {
    KernelInstallUpperServices(saved_);
    CoreTest::TearDown();
  }
  KernelUpperServices services_{};
  const KernelUpperServices* saved_ = nullptr;
  int32_t usr_ = 0;
};

TEST_F(RowCheckTest, KindsThatPair) {
  struct Case {
    int32_t k, j, want;
  };
  const Case cases[] = {
      {2, 5, 0},
      {2, 8, 0},
      {58, 8, 0},
      {16, 8, 0},
      {59, 8, 0},
      {1, 5, ERR_ROWCHK_NOT_UPDATABLE},
      {16, 5, ERR_ROWCHK_NOT_UPDATABLE},
      {57, 5, ERR_ROWCHK_NOT_UPDATABLE},
      {59, 5, ERR_ROWCHK_NOT_UPDATABLE},
      {1, 8, ERR_ROWCHK_NOT_DELETABLE},
      {57, 8, ERR_ROWCHK_NOT_DELETABLE},
      {3, 5, ERR_ROWCHK_BAD_PAIR},
      {2, 6, ERR_ROWCHK_BAD_PAIR},
      {2, 2, ERR_ROWCHK_BAD_PAIR},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(Statement(c.k, 7), Statement(c.j, 7)), c.want) << c.k << " " << c.j;
}

TEST_F(RowCheckTest, TableTransactionAndRow) {
  EXPECT_EQ(Check(Statement(2, 7), Statement(5, 8)), ERR_ROWCHK_OTHER_TABLE);
  EXPECT_EQ(Check(Statement(2, 0), Statement(5, 0)), ERR_ROWCHK_OTHER_TABLE);
  const int32_t cursor = Statement(2, 7), update = Statement(5, 7);
  const int32_t tp = Alloc(TP_BYTES);
  W(usr_, USR_TP) = tp;
  W(tp, TP_READ_WRITE_MODE) = 31;
  EXPECT_EQ(Check(cursor, update), ERR_ROWCHK_READ_ONLY);
  W(tp, TP_READ_WRITE_MODE) = 32;
  // Without a row list only row 1, the row the cursor stands on: its
  // record (one word, all key) copied into the positioned statement's and
  // read again by its key there.
  // A cursor at its end (or closed by a transaction end) stands on none.
  W(cursor, STM_STATUS) = 7;
  EXPECT_EQ(Check(cursor, update, 1), ERR_ROW_ID_PAIR_UNSET);
  W(cursor, STM_STATUS) = 3;
  W(W(cursor, STM_STG), kHandleAt + 29) = 4242;
  EXPECT_EQ(Check(cursor, update, 1), 0);
  EXPECT_EQ(W(W(update, STM_STG), kHandleAt + 29), 4243);
  EXPECT_EQ(W(W(cursor, STM_STG), kHandleAt + 29), 4242);
  // A row no longer there: 100, not an error.
  W(W(cursor, STM_STG), kHandleAt + 29) = 17;
  int32_t gone[4] = {0, usr_, 0, 1};
  EXPECT_EQ(DSChkStmOp(base_, gone, cursor, update), 100);
  W(W(cursor, STM_STG), kHandleAt + 29) = 4242;
  // A fetch that left the cursor on no row (before a scrollable cursor's
  // first row or past its last) leaves its record a key of no row.
  DSCursorOffRow(base_, cursor);
  EXPECT_EQ(Check(cursor, update, 1), ERR_ROW_ID_PAIR_UNSET);
  EXPECT_EQ(W(W(update, STM_STG), kHandleAt + 29), 17) << "the statement's record untouched";
  W(W(cursor, STM_STG), kHandleAt + 29) = 4242;
  EXPECT_EQ(Check(cursor, update, 2), ERR_ROWCHK_BAD_ROW);
  // Records of other lengths are no pair.
  W(W(update, STM_STG), kHandleAt + 26) = 8;
  EXPECT_EQ(Check(cursor, update, 1), ERR_INVALID_MOS_PARAMETER);
  W(W(update, STM_STG), kHandleAt + 26) = 4;
  // A list of three rows (six words of pairs), the second never filled;
  // each pair names its row's key behind them (byte offset, length).
  const int32_t list = Alloc(4 * 8);
  W(list, 0) = 24;
  W(list, 1) = 4;
  W(list, 4) = 28;
  W(list, 5) = 4;
  W(list, 6) = 4242;  // row 1's key: there
  W(list, 7) = 17;    // row 3's: gone
  W(cursor, STM_LRID) = list;
  W(cursor, STM_LRIDSZ) = 6;
  const int32_t stg = W(update, STM_STG), own = W(cursor, STM_STG);
  W(own, kHandleAt + 29) = 99;
  for (int32_t row : {0, 4, -1}) EXPECT_EQ(Check(cursor, update, row), ERR_ROWCHK_BAD_ROW) << row;
  EXPECT_EQ(Check(cursor, update, 2), ERR_ROW_ID_PAIR_UNSET);
  int32_t gone3[4] = {0, usr_, 0, 3};
  EXPECT_EQ(DSChkStmOp(base_, gone3, cursor, update), 100);
  EXPECT_EQ(Check(cursor, update, 1), 0);
  EXPECT_EQ(W(stg, kHandleAt + 29), 4243);
  // The cursor's own current row is left as it was.
  EXPECT_EQ(W(own, kHandleAt + 29), 99);
  // A pair naming bytes among the pairs, or of another length, is no row.
  W(list, 0) = 8;
  EXPECT_EQ(Check(cursor, update, 1), ERR_ROW_ID_PAIR_UNSET);
  W(list, 0) = 24;
  W(list, 1) = 8;
  EXPECT_EQ(Check(cursor, update, 1), ERR_INVALID_MOS_PARAMETER);
  // A statement index naming nothing.
  int32_t rq[4] = {0, usr_, 0, 1};
  EXPECT_EQ(DSChkStmOp(base_, rq, 0, update), ERR_INVALID_MOS_PARAMETER);
}

}  // namespace
