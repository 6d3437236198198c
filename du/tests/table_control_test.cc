// Open tables: the access-mode rule between users, work tables, the last
// close freeing every block with its kernel tables and databank reference,
// references opened and paired, the attach of a record block, the lists of
// a statement, handles, and threads opening and closing one table at once.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "du/tests/table_fixture.h"

namespace {

// Fixture over the model tables, with no members of its own.
class TableControlTest : public ModelTableTest {};

TEST_F(TableControlTest, UsersShareATableByAccessMode) {
  // The block count is taken first so that the end can show the opens and closes leave no block
  // behind.
  const int64_t blocks = BlocksInUse();
  // a and b share mode 3; c asks for mode 1, which is refused while the two mode-3 users hold the
  // table.
  auto a = Record(30, 3), b = Record(30, 3), c = Record(30, 1);
  ASSERT_EQ(Open(a), 0);
  ASSERT_EQ(Open(b), 0);
  const int32_t tcb = Find(30);
  ASSERT_NE(tcb, 0);
  EXPECT_EQ(W(tcb + TCB_USECOUNT), 2);
  EXPECT_EQ(DUTcbUseCount(base_, 30), 2);
  EXPECT_EQ(Open(c), ERR_TABLE_LOCKED_ANOTHER_OWNER);
  EXPECT_EQ(W(tcb + TCB_USECOUNT), 2);
  // Through the statement open, a table another user holds is -16001.
  auto d = Record(30, 1);
  // With used_by_user set in the upper model, the statement open reports ERR_TABLE_LOCKED; once it
  // is cleared, the same conflict gives ERR_TABLE_LOCKED_ANOTHER_OWNER.
  upper_.used_by_user = 1;
  EXPECT_EQ(OpenDcb(d), ERR_TABLE_LOCKED);
  upper_.used_by_user = 0;
  EXPECT_EQ(OpenDcb(d), ERR_TABLE_LOCKED_ANOTHER_OWNER);

  EXPECT_EQ(a[DUREC_TBL], W(tcb + TCB_TBL));
  EXPECT_EQ(a[DUREC_MERGE], 2);  // the databank is written through transactions
  EXPECT_EQ(a[DUREC_REQUEST_WORDS], QueueRecordWords(12));
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(W(tcb + TCB_USECOUNT), 1);
  // The databank reference stays while any user has the table open, and the last close gives it
  // back, removing the block from Find and from the kernel's open tables.
  EXPECT_EQ(upper_.databank_refs[kLid], 1);
  EXPECT_EQ(Close(b), 0);
  EXPECT_EQ(Find(30), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
  EXPECT_TRUE(kernel_.open_tables.empty());
  EXPECT_EQ(BlocksInUse(), blocks);
}

TEST_F(TableControlTest, ASharedOpenerDoesNotMakeTheTableLookNew) {
  auto a = Record(kParent, 5), b = Record(kParent, 3);
  ASSERT_EQ(Open(a), 0);
  ASSERT_EQ(Open(b), 0);
  const int32_t tcb = Find(kParent);
  int32_t icbs = 0;
  // The index blocks hang from TCB_ICB in a list linked through each block's first word; a count
  // of one shows the second open did not fill them again.
  for (int32_t i = W(tcb + TCB_ICB); i != 0; i = W(i)) ++icbs;
  EXPECT_EQ(icbs, 1);                        // filled once
  EXPECT_EQ(upper_.databank_refs[kLid], 2);  // the parent and the child it references
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(Close(b), 0);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(TableControlTest, IdleTableOpenedExclusively) {
  auto a = Record(30, 1);
  ASSERT_EQ(Open(a), 0);
  const int32_t tcb = Find(30);
  // Mode 1 on an idle table takes it exclusively: the block records outer mode 1, and the databank
  // counts one exclusive table until the close.
  EXPECT_EQ(W(tcb + TCB_OUTER_ACCESS_MODE), 1);
  EXPECT_EQ(W(dcb_ + DCB_EXCLUSIVE_TABLES), 1);
  auto b = Record(30, 3);
  EXPECT_EQ(Open(b), ERR_TABLE_LOCKED_ANOTHER_OWNER);
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(W(dcb_ + DCB_EXCLUSIVE_TABLES), 0);

  // A block kept by a reference alone is idle for its own users: mode 1
  // takes it.
  auto child = Record(kChild, 3);
  ASSERT_EQ(Open(child), 0);
  const int32_t parent = Find(kParent);
  ASSERT_NE(parent, 0);
  // Opening the child brings in the parent through the reference alone, so the parent's own use
  // count is 0.
  EXPECT_EQ(W(parent + TCB_USECOUNT), 0);
  W(parent + TCB_REFERENCE_USECOUNT) = 0;  // as if the reference were given up
  // The parent is given outer mode 5 and open status 6 to show that mode 1 still takes a block
  // that neither a user nor a reference holds.
  W(parent + TCB_OUTER_ACCESS_MODE) = 5;
  W(parent + TCB_OPEN_STATUS) = 6;
  auto p = Record(kParent, 1);
  EXPECT_EQ(Open(p), 0);
  EXPECT_EQ(W(parent + TCB_OUTER_ACCESS_MODE), 1);
  // The reference count is put back and a removal count set before the closes, which then free
  // both blocks.
  W(parent + TCB_REFERENCE_USECOUNT) = 1;
  W(parent + TCB_REMOVAL_USECOUNT) = 2;
  EXPECT_EQ(Close(p), 0);
  EXPECT_EQ(Close(child), 0);
  EXPECT_EQ(TcbCount(), 0);

  // A databank claimed exclusively refuses exclusive tables.
  W(dcb_ + DCB_EXCLUSIVE_TABLES) = -1;
  auto e = Record(31, 1);
  // With DCB_EXCLUSIVE_TABLES at -1 the exclusive open is refused; the check passes if no block
  // exists for 31 or if its outer mode is still 5.
  EXPECT_EQ(Open(e), ERR_TABLE_LOCKED);
  EXPECT_EQ(Find(31) != 0 ? W(Find(31) + TCB_OUTER_ACCESS_MODE) : 5, 5);
  // The claim goes and another table of the databank is taken exclusively
  // before the refused block is closed: the close gives back no count the
  // refused open never took.
  W(dcb_ + DCB_EXCLUSIVE_TABLES) = 0;
  auto f = Record(30, 1);
  ASSERT_EQ(Open(f), 0);
  EXPECT_EQ(W(dcb_ + DCB_EXCLUSIVE_TABLES), 1);
  EXPECT_EQ(Close(e), 0);
  EXPECT_EQ(W(dcb_ + DCB_EXCLUSIVE_TABLES), 1);
  int32_t status = 1, table = 0;
  // The claim fails while an exclusive table is open and names that table, 30.
  DSClaimDatabank(base_, &status, dcb_, &table);
  EXPECT_EQ(status, ERR_TABLE_LOCKED);
  EXPECT_EQ(table, 30);
  EXPECT_EQ(Close(f), 0);
  EXPECT_EQ(W(dcb_ + DCB_EXCLUSIVE_TABLES), 0);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(TableControlTest, EveryWorkTableOpenMakesANewBlock) {
  auto a = Record(DU_WORK_TABLE, 3, 4, 12), b = Record(DU_WORK_TABLE, 3, 4, 12);
  // Work tables take their databank from the record block; each open builds its own block and
  // sends one DK_CRT1, two in all.
  a[DUREC_LID] = b[DUREC_LID] = kLid;
  ASSERT_EQ(Open(a), 0);
  ASSERT_EQ(Open(b), 0);
  EXPECT_NE(a[DUREC_OBJECT], b[DUREC_OBJECT]);
  EXPECT_EQ(TcbCount(), 2);
  EXPECT_EQ(W(a[DUREC_OBJECT] + TCB_OPEN_STATUS), 1);
  EXPECT_EQ(kernel_.Sent(DK_CRT1), 2);
  // CLOSE_DROP_WORK closes and drops each work table, leaving no block and no open kernel table.
  EXPECT_EQ(Close(a, CLOSE_DROP_WORK), 0);
  EXPECT_EQ(Close(b, CLOSE_DROP_WORK), 0);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_TRUE(kernel_.open_tables.empty());
}

TEST_F(TableControlTest, ReferencesArePairedAndGivenBackWithTheLastUser) {
  const int64_t blocks = BlocksInUse();
  auto child = Record(kChild, 3, 8, 40);
  ASSERT_EQ(Open(child), 0);
  const int32_t c = Find(kChild), p = Find(kParent);
  ASSERT_NE(p, 0);
  // Opening the child opens the parent by reference: one reference use, the child's foreign-key
  // index points at the parent block, and the parent's FICB points back at that index.
  EXPECT_EQ(W(p + TCB_REFERENCE_USECOUNT), 1);
  const int32_t fk = W(c + TCB_ICB);
  EXPECT_EQ(W(fk + ICB_REFCB), p);  // the parent's key
  const int32_t ficb = W(p + TCB_FICB);
  EXPECT_EQ(W(ficb + FICB_ICB), fk);
  // The child reaches its parent in mode 5, and the databank holds two references, one for each
  // block.
  EXPECT_EQ(W(c + TCB_FK_ACCESS_MODE), 5);
  EXPECT_EQ(upper_.databank_refs[kLid], 2);

  // The parent opened by its own user takes no second reference.
  auto parent = Record(kParent, 3, 8, 40);
  ASSERT_EQ(Open(parent), 0);
  EXPECT_EQ(W(p + TCB_USECOUNT), 1);
  // The parent's own open raises only its user count, and the child gains no reference use from
  // it.
  EXPECT_EQ(W(c + TCB_REFERENCE_USECOUNT), 0);
  EXPECT_EQ(Close(parent), 0);
  EXPECT_EQ(Find(kParent), p);  // still held by the reference

  EXPECT_EQ(Close(child), 0);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
  EXPECT_TRUE(kernel_.open_tables.empty());
  EXPECT_EQ(BlocksInUse(), blocks);

  // From the parent's end: the child is opened and paired the same way.
  ASSERT_EQ(Open(parent), 0);
  ASSERT_NE(Find(kChild), 0);
  EXPECT_EQ(W(Find(kChild) + TCB_REFERENCE_USECOUNT), 1);
  EXPECT_EQ(W(W(Find(kChild) + TCB_ICB) + ICB_REFCB), Find(kParent));
  EXPECT_EQ(Close(parent), 0);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
}

TEST_F(TableControlTest, CatalogAndStatementMustAgreeOnLengths) {
  // A record length of 44 against the catalog's 40 is refused, and the table is named in
  // USR_RVEC_TNAME; the unknown table 77 gets the same code, and neither leaves a block or a
  // reference.
  auto wrong = Record(kParent, 3, 8, 44);
  EXPECT_EQ(OpenDcb(wrong), ERR_BAD_DESCRIPTION_LENGTHS);
  EXPECT_EQ(W(usr_ + USR_RVEC_TNAME), kParent);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
  auto missing = Record(77, 3);
  EXPECT_EQ(OpenDcb(missing), ERR_BAD_DESCRIPTION_LENGTHS);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(TableControlTest, BadDescriptionsAreRefused) {
  const std::vector<int32_t> good = upper_.descriptions[kParent];
  struct Case {
    const char* name;
    std::vector<int32_t> description;
  };
  // The description with its last word dropped.
  std::vector<int32_t> unended(good.begin(), good.end() - 1);
  std::vector<int32_t> kind3 = good;
  kind3[DESC_KIND] = 3;
  std::vector<int32_t> long_key = good;
  // The key description length is set to 5000.
  long_key[DESC_ENTRIES + DESCIX_XD] = 5000;
  std::vector<int32_t> no_index = good;
  no_index[no_index.size() - 2] = 99;  // a foreign key through an index the table lacks
  // Each of these three bad descriptions gives ERR_INDEX_OR_IMAGE_MISSING and builds no block.
  for (const Case& c :
       {Case{"unended", unended}, Case{"kind", kind3}, Case{"key description", long_key}}) {
    SCOPED_TRACE(c.name);
    upper_.descriptions[kParent] = c.description;
    auto r = Record(kParent, 3);
    EXPECT_EQ(OpenDcb(r), ERR_INDEX_OR_IMAGE_MISSING);
    EXPECT_EQ(TcbCount(), 0);
  }
  upper_.descriptions[kParent] = no_index;
  auto r = Record(kParent, 3);
  // The foreign key naming an index the table lacks gives -19011 and takes no databank reference.
  EXPECT_EQ(OpenDcb(r), -19011);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
}

TEST_F(TableControlTest, KernelLengthsMustMatch) {
  upper_.used_by_user = 0;
  // The kernel's open reply is altered: word 7 grown by 4 gives ERR_KERNEL_LENGTHS, word 0 set to
  // 7 gives ERR_TABLE_LOCKED_ANOTHER_OWNER, and a DK_OPT1 failure of -46 comes back offset by
  // ERR_DATABANK_KERNEL_BASE.
  kernel_.open_table = [](int32_t* b) { b[7] += 4; };
  auto r = Record(30, 3);
  EXPECT_EQ(OpenDcb(r), ERR_KERNEL_LENGTHS);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_TRUE(kernel_.open_tables.empty());
  kernel_.open_table = [](int32_t* b) { b[0] = 7; };
  EXPECT_EQ(OpenDcb(r), ERR_TABLE_LOCKED_ANOTHER_OWNER);
  kernel_.open_table = nullptr;
  kernel_.fail[DK_OPT1] = -46;
  EXPECT_EQ(OpenDcb(r), -46 + ERR_DATABANK_KERNEL_BASE);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
}

TEST_F(TableControlTest, InvalidCloseCodeIsLogged) {
  auto r = Record(30, 3);
  ASSERT_EQ(Open(r), 0);
  // Close code 7 is logged as invalid and sets ERR_INDEX_OR_IMAGE_MISSING, leaving the table open
  // with its one use.
  int32_t close[CLB_WORDS] = {7};
  DUCLT1(base_, r.data(), close);
  EXPECT_TRUE(log_.Has("DUCLT1: Invalid function code"));
  EXPECT_EQ(r[DUREC_STATUS], ERR_INDEX_OR_IMAGE_MISSING);
  EXPECT_EQ(DUTcbUseCount(base_, 30), 1);
  EXPECT_EQ(Close(r), 0);
  // A record block without a table is only cleared.
  r[DUREC_FETCH_CODE] = 20;
  EXPECT_EQ(Close(r), 0);
  EXPECT_EQ(r[DUREC_FETCH_CODE], 0);
}

TEST_F(TableControlTest, AttachChecksTheRecordBlockAgainstTheTable) {
  auto r = Record(30, 3, 4, 12);
  ASSERT_EQ(Open(r), 0);
  const int32_t tcb = r[DUREC_OBJECT];
  struct Case {
    const char* name;
    int32_t word, value;
  };
  // A record length, key length or databank that differs from the open table's makes DUOSTX1
  // refuse with ERR_BAD_DESCRIPTION_LENGTHS; nothing is attached, and the use count stays at 1.
  for (Case c : {Case{"record length", DUREC_RECLEN, 16}, Case{"key length", DUREC_KEYLEN, 8},
                 Case{"databank", DUREC_LID, 6}}) {
    SCOPED_TRACE(c.name);
    auto a = Record(30, 3, 4, 12);
    a[DUREC_LID] = kLid;
    a[c.word] = c.value;
    DUOSTX1(base_, a.data(), tcb, 0);
    EXPECT_EQ(a[DUREC_STATUS], ERR_BAD_DESCRIPTION_LENGTHS);
    EXPECT_EQ(a[DUREC_OBJECT], 0);
    EXPECT_EQ(W(tcb + TCB_USECOUNT), 1);
  }
  EXPECT_TRUE(log_.Has("DUOSTX1: Invalid parameter"));
  // Access mode 7 is logged as an invalid function code, yet the block is attached: the use count
  // rises to 2 and the table's TBL number is copied.
  auto a = Record(30, 7, 4, 12);
  a[DUREC_LID] = kLid;
  DUOSTX1(base_, a.data(), tcb, 0);
  EXPECT_TRUE(log_.Has("DUOSTX1: Invalid function code"));
  EXPECT_EQ(a[DUREC_STATUS], 0);  // goes on after its message
  EXPECT_EQ(W(tcb + TCB_USECOUNT), 2);
  EXPECT_EQ(a[DUREC_TBL], W(tcb + TCB_TBL));
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(Close(r), 0);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(TableControlTest, IndexRecordBlockUsesItsBaseTable) {
  auto t = Record(kParent, 3, 8, 40);
  ASSERT_EQ(Open(t), 0);
  auto x = Record(kParentUnique, 3, 16, 16);
  // An index record block names its base table in DUREC_KEY_FLAG; its open adds a use to the base
  // table's block and returns the index block, with queue record words for length 16.
  x[DUREC_TYPE] = DU_TYPE_INDEX;
  x[DUREC_KEY_FLAG] = kParent;
  ASSERT_EQ(Open(x), 0);
  const int32_t icb = x[DUREC_OBJECT];
  EXPECT_EQ(W(icb + ICB_TNAME), kParentUnique);
  EXPECT_EQ(W(icb + ICB_QRECLEN), QueueRecordWords(16));
  EXPECT_EQ(W(Find(kParent) + TCB_USECOUNT), 2);
  auto y = Record(99, 3, 16, 16);
  y[DUREC_TYPE] = DU_TYPE_INDEX;
  y[DUREC_KEY_FLAG] = kParent;
  // An index name the base table lacks, 99, is refused with ERR_NO_BASE_TABLE.
  EXPECT_EQ(Open(y), ERR_NO_BASE_TABLE);
  EXPECT_EQ(Close(x), 0);
  EXPECT_EQ(Close(t), 0);
  EXPECT_EQ(TcbCount(), 0);
}

// A statement whose permanent list names the given tables.
class StatementTablesTest : public ModelTableTest {
 protected:
  // Each entry takes 40 words of the statement's storage from offset 1, listed from word 20 of the
  // descriptor and ended by -1; three tables give offsets 1, 41 and 81 at words 20 to 22, with -1
  // at word 23. A count of 0 or more replaces the list's length in SD_PERM_COUNT.
  int32_t Statement(const std::vector<int32_t>& tables, int32_t count = -1) {
    const int32_t stm = NewStatement(usr_, 2);
    const int32_t sd = W(stm + STM_SD), stg = W(stm + STM_STG);
    W(sd + du::SD_PERM_COUNT) = count < 0 ? static_cast<int32_t>(tables.size()) : count;
    for (size_t k = 0; k < tables.size(); ++k) {
      const int32_t offset = 1 + 40 * static_cast<int32_t>(k);
      W(sd + 20 + static_cast<int32_t>(k)) = offset;
      W(stg + offset + DUREC_ACCESS_MODE) = 3;
      W(stg + offset + DUREC_TNAME) = tables[k];
      W(stg + offset + DUREC_TYPE) = 1;
    }
    W(sd + 20 + static_cast<int32_t>(tables.size())) = -1;
    return stm;
  }
};

TEST_F(StatementTablesTest, AFailingThirdTableClosesTheFirstTwo) {
  const int32_t stm = Statement({30, 31, 77});
  int32_t pb[2] = {0, usr_};
  // Table 77 fails after 30 and 31 are open; the open names 77 and closes the first two, leaving
  // no block, reference or kernel table.
  DSOpenStmPermTables(base_, pb, stm);
  EXPECT_EQ(pb[0], ERR_BAD_DESCRIPTION_LENGTHS);
  EXPECT_EQ(W(usr_ + USR_RVEC_TNAME), 77);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
  EXPECT_TRUE(kernel_.open_tables.empty());

  const int32_t good = Statement({30, 31});
  DSOpenStmPermTables(base_, pb, good);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(TcbCount(), 2);
  DSCloseStmPermTables(base_, pb, good);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);

  // The list is read no further than its count, and an empty one opens
  // nothing.
  const int32_t short_count = Statement({30, 77}, 1);
  // With the count at 1, only 30 is opened, even though 77 follows it in the list.
  DSOpenStmPermTables(base_, pb, short_count);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(TcbCount(), 1);
  DSCloseStmPermTables(base_, pb, short_count);
  const int32_t empty = Statement({});
  DSOpenStmPermTables(base_, pb, empty);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(StatementTablesTest, TablesLockedByAnotherUserStopTheTemporaryOpen) {
  const int32_t stm = Statement({30});
  int32_t pb[2] = {0, usr_};
  DSOpenStmPermTables(base_, pb, stm);
  ASSERT_EQ(pb[0], 0);
  const int32_t other = NewUser();
  const int32_t tcb = Find(30);
  // Another user's lock on the open table stops the temporary open with ERR_TABLE_LOCKED until
  // DUFreeTableRefs gives the lock up.
  EXPECT_EQ(DUSetTableLock(base_, other, tcb), 0);
  DSOpenStmTempTables(base_, pb, stm);
  EXPECT_EQ(pb[0], ERR_TABLE_LOCKED);
  DUFreeTableRefs(base_, other, tcb);
  DSOpenStmTempTables(base_, pb, stm);
  EXPECT_EQ(pb[0], 0);
  DSCloseStmPermTables(base_, pb, stm);
  EXPECT_EQ(TcbCount(), 0);
}

TEST_F(StatementTablesTest, HandlesKeepATableOpen) {
  auto r = Record(30, 3);
  ASSERT_EQ(Open(r), 0);
  int32_t handle = 0;
  int32_t pb[2] = {0, usr_};
  // The handle keeps the block after the record block is closed; closing the handle sets it to 0
  // and frees the block.
  DSOTH2(base_, pb, &handle, r.data());
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(Close(r), 0);
  EXPECT_EQ(TcbCount(), 1);
  DSCloseTableHandle(base_, pb, &handle);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(TcbCount(), 0);
  DSCloseTableHandle(base_, pb, &handle);  // a second close finds no handle
  EXPECT_EQ(pb[0], ERR_INDEX_OR_IMAGE_MISSING);
  auto none = Record(30, 3);
  // A record block that was never opened yields no handle.
  DSOTH2(base_, pb, &handle, none.data());
  EXPECT_EQ(pb[0], ERR_INDEX_OR_IMAGE_MISSING);
}

// Threads of several users open and close tables in mixed modes; every
// refusal is an access-mode conflict, and at the end nothing is left open.
TEST_F(TableControlTest, ThreadsOpeningAndClosingLeaveNothingOpen) {
  constexpr int kWorkers = 6, kRounds = 300;
  std::vector<int32_t> users;
  for (int i = 0; i < kWorkers; ++i) users.push_back(NewUser());
  std::atomic<int> unexpected{0}, opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      // Each thread attaches to the enqueue area under its own number, from 2 up.
      enqdeq_attach(enq_.data(), 2 + i);
      std::mt19937 rng(static_cast<uint32_t>(i));
      // Mode 3 appears twice, so it is drawn twice as often as each other mode.
      const int32_t modes[] = {1, 3, 3, 5, 4};
      const int32_t tables[] = {30, 31, kChild, kParent};
      for (int round = 0; round < kRounds; ++round) {
        // Opens clash with other threads' opens; only the two locked codes count as expected
        // refusals, and each successful open must close without error.
        auto r = Record(tables[rng() % 4], modes[rng() % 5]);
        const int32_t rc = OpenDcb(r, users[i]);
        if (rc == 0) {
          ++opened;
          std::this_thread::yield();
        } else if (rc != ERR_TABLE_LOCKED_ANOTHER_OWNER && rc != ERR_TABLE_LOCKED) {
          ++unexpected;
        }
        if (rc == 0 && Close(r, CLOSE_TABLE, users[i]) != 0) ++unexpected;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  // More than a quarter of the 1,800 opens, that is above 450, must succeed.
  EXPECT_GT(opened.load(), kWorkers * kRounds / 4);
  EXPECT_EQ(TcbCount(), 0);
  EXPECT_EQ(upper_.databank_refs[kLid], 0);
  EXPECT_TRUE(kernel_.open_tables.empty());
}

}  // namespace

namespace {

TEST_F(TableControlTest, KeyPositionLookups) {
  auto t = Record(kParent, 3, 8, 40);
  ASSERT_EQ(Open(t), 0);
  const int32_t tcb = t[DUREC_OBJECT];
  int32_t offset = 0, index = 0, length = 0;
  // For the argument 8, the parent's unique index is found at offset 0.
  DUIndexLimits(base_, tcb, 8, &offset, &index);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(index, kParentUnique);
  DUIndexLimits(base_, tcb, 0, &offset, &index);  // only behind a part of kind 1
  // With 0 the lookup finds no index and leaves the offset at the largest int32.
  EXPECT_EQ(offset, 2147483647);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(DUFindIndexKind(base_, tcb, kParentUnique, 0, &offset, &length), 0);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(length, 8);
  // With 30 the offset is 16 plus 30 and the length 0, against offset 8 and length 8 with 0.
  EXPECT_EQ(DUFindIndexKind(base_, tcb, kParentUnique, 30, &offset, &length), 0);
  EXPECT_EQ(offset, 16 + 30);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(DUFindIndexKind(base_, tcb, 99, 0, &offset, &length), ERR_INDEX_OR_IMAGE_MISSING);
  int32_t cursor = 0, out[6] = {};
  // The cursor walks the table's entries: the first call gives the databank block, the unique
  // index and constraint 901, and the second finds no more.
  ASSERT_EQ(DUNextTableInfo(base_, tcb, &cursor, out), 0);
  EXPECT_EQ(out[0], dcb_);
  EXPECT_EQ(out[4], kParentUnique);
  EXPECT_EQ(out[5], 901);
  EXPECT_EQ(DUNextTableInfo(base_, tcb, &cursor, out), ERR_INDEX_OR_IMAGE_MISSING);
  int32_t* list[1] = {t.data()};
  // Dropping the one-table list sends a single DK_DRP1 before the table is closed.
  EXPECT_EQ(DUDropTableList(base_, list, 1), 0);
  EXPECT_EQ(kernel_.Sent(DK_DRP1), 1);
  EXPECT_EQ(Close(t), 0);
}

}  // namespace

namespace {

TEST_F(TableControlTest, XaRecoveryAttach) {
  int32_t dcb_hash = 0;
  // The attach fails with ERR_INVALID_SYSTEM_IDENTIFIER until SYS_DCB_LIST points at a hash of
  // TCBH_BUCKET_COUNT buckets, each with its semaphore at 1.
  DSGetMem(base_, &dcb_hash, TCBH_BYTES);
  W(dcb_hash) = TCBH_BUCKET_COUNT;
  for (int32_t k = 0; k < TCBH_BUCKET_COUNT; ++k)
    enqdeq_init_semaphore(&W(dcb_hash + TCBH_FIRST_BUCKET + TCBH_BUCKET_WORDS * k), 1);
  int32_t pb[2] = {0, usr_};
  int32_t first = 0, second = 0;
  EXPECT_EQ(DSXaAttachTable(base_, pb, &first, 30, 9, 3), ERR_INVALID_SYSTEM_IDENTIFIER);
  W(sys_ + SYS_DCB_LIST) = dcb_hash;
  // Both attaches of table 30 on databank 9 return 1 and share one handle with use count 2, linked
  // both ways with the table block.
  ASSERT_EQ(DSXaAttachTable(base_, pb, &first, 30, 9, 3), 1);
  ASSERT_EQ(DSXaAttachTable(base_, pb, &second, 30, 9, 3), 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(W(first + RATH_USECOUNT), 2);
  const int32_t tcb = W(first + RATH_TCB);
  EXPECT_EQ(W(tcb + TCB_RATH), first);
  EXPECT_EQ(W(tcb + TCB_USECOUNT), 2);
  const int32_t dcb = W(first + RATH_DCB);
  ASSERT_NE(dcb, 0);
  EXPECT_EQ(W(dcb + DCB_ACCESS_MODE), 10);
  EXPECT_EQ(W(dcb + DCB_LID), 9);
  EXPECT_EQ(W(dcb + DCB_REFCOUNT), 1);
  int32_t excl = 0;
  // Mode 1 is refused while the handle holds the table in mode 3.
  EXPECT_EQ(DSXaAttachTable(base_, pb, &excl, 30, 9, 1), ERR_TABLE_LOCKED_ANOTHER_OWNER);
  // Databank 9 is given one reference in the upper model, so the first close leaves it at 1 and
  // the last shows it given back.
  upper_.databank_refs[9] = 1;
  DSCloseTableHandle(base_, pb, &first);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(upper_.databank_refs[9], 1);
  DSCloseTableHandle(base_, pb, &second);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(upper_.databank_refs[9], 0);  // the recovery handle's databank given back
  EXPECT_EQ(TcbCount(), 0);
}

}  // namespace
