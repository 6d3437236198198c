// The statement work list of a server thread: every run on the thread
// clears the list's keys, and the entry a block gets (a reused one or a new
// one) carries nothing of the scan it served before, which may have been
// another session's on this thread, or of the block another run gave it:
// a scan given way and resumed on another thread (or fetched on by a later
// request there) gets such an entry for its next fetch.
#include "interp/tests/interp_fixture.h"

namespace {

using namespace interp;

// Record access's word of a work entry that keeps the prefix length of a
// scan begun by its prefix (WRK_PREFIX).
constexpr int32_t kPrefixWord = 4;

class WorkListTest : public InterpTest {
 protected:
  int32_t EntryOf(int32_t block) {
    int32_t record[kRecStatus + 1] = {};
    int32_t entry = 0;
    DSGetStmWork(base_, record, block, thr_, &entry);
    EXPECT_EQ(record[kRecStatus], 0);
    EXPECT_GT(entry, 0);
    return entry;
  }
};

TEST_F(WorkListTest, AnEntryServesItsBlockWithoutThePrefixOfAnEarlierScan) {
  DSClrStmList(base_, thr_);
  const int32_t first = EntryOf(10);
  Wd(base_, first, kPrefixWord) = 5;  // a scan of block 10 begun by a prefix of 5 bytes
  // In the same run the block finds its entry, prefix and all.
  EXPECT_EQ(EntryOf(10), first);
  EXPECT_EQ(Wd(base_, first, kPrefixWord), 5);
  // A second block of the run gets a new entry of its own.
  const int32_t second = EntryOf(20);
  EXPECT_NE(second, first);
  EXPECT_EQ(Wd(base_, second, kPrefixWord), 0);
  Wd(base_, second, kPrefixWord) = 7;
  // The next run on the thread (of any statement, any session): the
  // entries are taken again in chain order, by other blocks.
  DSClrStmList(base_, thr_);
  for (int32_t block : {30, 10}) {
    SCOPED_TRACE(block);
    const int32_t entry = EntryOf(block);
    EXPECT_EQ(Wd(base_, entry, kPrefixWord), 0);
  }
}

}  // namespace
