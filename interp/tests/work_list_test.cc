// The statement work list of a server thread: every run on the thread
// clears the list's keys, and the entry a block gets (a reused one or a new
// one) carries nothing of the scan it served before, which may have been
// another session's on this thread, or of the block another run gave it:
// a scan given way and resumed on another thread (or fetched on by a later
// request there) gets such an entry for its next fetch.
#include <utility>
#include <vector>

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

// A run keeps the entry its last record instruction found and takes it
// again while it serves the block: whenever it does, the list would hand
// out that very entry, through runs that clear the list (a nested run's)
// and blocks that take the freed entries in other orders.
TEST_F(WorkListTest, AKeptEntryServesItsBlockOnlyWhileTheListWouldHandItOut) {
  DSClrStmList(base_, thr_);
  std::vector<std::pair<int32_t, int32_t>> kept;  // block, entry, as runs keep them
  uint32_t seed = 53;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 7; };
  for (int step = 0; step < 400; ++step) {
    const uint32_t pick = next();
    if (pick == 0) {
      DSClrStmList(base_, thr_);
      for (const auto& [block, entry] : kept) EXPECT_FALSE(DSStmWorkServes(base_, entry, block));
      continue;
    }
    const int32_t block = 10 * static_cast<int32_t>(pick);
    kept.emplace_back(block, EntryOf(block));
    for (const auto& [b, entry] : kept) {
      SCOPED_TRACE(step);
      if (DSStmWorkServes(base_, entry, b)) {
        EXPECT_EQ(EntryOf(b), entry) << b;
      }
    }
  }
  EXPECT_FALSE(DSStmWorkServes(base_, 0, 10));
  EXPECT_FALSE(DSStmWorkServes(base_, kept.back().second, 0));
}

// The clear ends at the list's first free entry: a run that claimed fewer
// entries than the list holds leaves the rest free, and a later run meets
// none of the blocks, scan modes or prefixes of any earlier one.
TEST_F(WorkListTest, AClearFreesEveryEntryAfterRunsOfFewerBlocks) {
  constexpr int32_t kScanModeWord = 3;
  DSClrStmList(base_, thr_);
  std::vector<int32_t> entries;
  for (int32_t block = 1; block <= 6; ++block) {
    entries.push_back(EntryOf(block * 10));
    Wd(base_, entries.back(), kPrefixWord) = block;
    Wd(base_, entries.back(), kScanModeWord) = 1;
  }
  for (const int32_t claimed : {2, 0, 6, 1}) {
    SCOPED_TRACE(claimed);
    DSClrStmList(base_, thr_);
    for (int32_t k = 0; k < 6; ++k) EXPECT_FALSE(DSStmWorkServes(base_, entries[k], (k + 1) * 10));
    // Other blocks take the entries again in chain order, fresh.
    for (int32_t k = 0; k < claimed; ++k) {
      const int32_t entry = EntryOf(100 + k);
      EXPECT_EQ(entry, entries[k]);
      EXPECT_EQ(Wd(base_, entry, kPrefixWord), 0);
      EXPECT_EQ(Wd(base_, entry, kScanModeWord), 0);
      Wd(base_, entry, kPrefixWord) = 9;
      Wd(base_, entry, kScanModeWord) = 2;
    }
  }
  // Every block of every run before the last clear is gone.
  DSClrStmList(base_, thr_);
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t entry = EntryOf(10 * (k + 1));
    EXPECT_EQ(entry, entries[k]);
    EXPECT_EQ(Wd(base_, entry, kPrefixWord), 0);
  }
}

}  // namespace
