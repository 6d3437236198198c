// A transaction's queue (an anonymous set of the TRANS databank) is built,
// emptied and closed with nothing written at once: its root entry may name
// its first list page before the page is on disk (the page is the set's),
// the data pages an emptying lets go of stay the set's until the list page,
// which stops naming them, is on disk, and the pages a close lets go of
// stay the set's until the root page, which stops naming them, is; only
// then may another table take them. The power is cut at every changing
// call from the queue's first append on, through its flush, its emptying
// or close, the write of the pages holding releases (as the group write
// takes them) and the appends of a named set written at once, which take
// the freed pages again; whatever a crash keeps of what was not synced
// (none, all, every other page: writes torn apart and reordered), the
// queue's root entry on disk never names, directly or through its list
// page, a page the named set's lists on disk name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dk/bitmap_page.h"
#include "dk/tests/set_fixture.h"

namespace {

class QueueDropCrashTest : public SetTableTest {
 protected:
  void Shape() override {
    SetTableTest::Shape();
    params_.counts[3] = 8000;  // table entries for the release records and the many runs
  }

  struct Sets {
    int32_t entry = 0;
    int32_t queue = 0, named = 0;
    int32_t queue_root = 0, queue_word = 0, named_root = 0, named_word = 0;
    std::set<int32_t> queue_pages;  // the queue's pages before it is emptied
    int changes = 0;                // changing calls from the first append on
    int32_t empty_rc = 0;
    int letting_writes = 0;  // changes the emptying or close made
  };

  // How a queue lets go of its pages: a begin's emptying (keeping its
  // first pages) or an end's close of a queue it made (its table dropped).
  enum class Letting { kEmpty, kClose };

  struct Case {
    const char* what;
    Letting letting;
    int32_t records;
    int32_t named_before = 0;  // records the named set holds before
  };

  // A new TRANS file with a queue and a named set: the queue filled over
  // `records` records and flushed, then emptied or closed, the pages
  // holding releases written together, and the named set appended to at
  // once. The power is cut after `cut` changing calls from the queue's
  // first append on (never when negative); the databank entry is then
  // released without writing.
  Sets Run(const std::string& name, int cut, Letting letting = Letting::kEmpty,
           int32_t records = 12, int32_t named_before = 0) {
    Sets s;
    s.entry = Create(name, 600, 2);
    GiveTransRootPage(s.entry);
    s.queue = MakeSet(2048, 2048, -1, 0, s.entry, letting == Letting::kClose ? kTypeDropped : 0);
    s.named = MakeSet(2048, 2048, kTbl + next_tbl_++, 0, s.entry);
    s.queue_root = area_[s.queue + TBE_ROOT_PAGE];
    s.queue_word = area_[s.queue + TBE_ROOT_WORD];
    s.named_root = area_[s.named + TBE_ROOT_PAGE];
    s.named_word = area_[s.named + TBE_ROOT_WORD];
    for (int32_t i = 0; i < named_before; ++i)
      EXPECT_EQ(Append(s.named, Record(150, 200 + i), -2, 2048).rc, 0);
    if (cut >= 0) fault_.CutPowerAfter(cut);
    const int before = fault_.changes();
    for (int32_t i = 0; i < records; ++i) Append(s.queue, Record(150, i), 0, 2048);
    int32_t pag[PAGREQ_WORDS] = {s.entry, 0, 0, 0, -1, 0, 0, 0};
    const int32_t flushed = DKPAG0(pag, PAG_FLUSH);
    if (cut < 0) {
      EXPECT_EQ(flushed, 0);
      s.queue_pages = OnDiskPages(name, s.queue_root, s.queue_word);
    }
    const int letting_from = fault_.changes();
    if (letting == Letting::kEmpty) {
      std::vector<int32_t> empty = Block(s.queue, 2048);
      empty[SETRQ_RC] = 1;
      s.empty_rc = DKDXT0(empty);
    } else {
      int32_t close[CRT_WORDS] = {};
      close[RQ_STATUS] = -22;
      close[RQ_TABLE] = s.queue;
      close[RQ_TBL] = -1;
      DKCLT1(close);
      s.empty_rc = close[RQ_STATUS];
    }
    s.letting_writes = fault_.changes() - letting_from;
    int32_t rq[REQ_WORDS] = {0, 0, 0, 0, -1, 0};
    DKWriteTogether(rq, DKTakeReleaseKeepers());
    for (int32_t i = 0; i < 12; ++i) {
      const int32_t rc = Append(s.named, Record(150, 100 + i), -2, 2048).rc;
      if (cut < 0) {
        EXPECT_EQ(rc, 0);
      }
    }
    s.changes = fault_.changes() - before;
    ReleaseDatabank(s.entry, false);
    return s;
  }

  int32_t next_tbl_ = 0;  // a named table's TBL stays hashed after its file goes

  // The pages a set's root entry names on disk: its list pages and, of each
  // that is still one of its list pages there, the data pages it lists.
  std::set<int32_t> OnDiskPages(const std::string& name, int32_t root_page, int32_t root_word) {
    std::set<int32_t> pages;
    int32_t list = FileWord(name, root_page, root_word + 1 + SETROOT_FIRST_LIST);
    for (int steps = 0; list > 0 && steps < 100; ++steps) {
      pages.insert(list);
      if (FileWord(name, list, SETLIST_MARK) != kSetListMark) break;
      const int32_t last = FileWord(name, list, SETLIST_LAST);
      for (int32_t slot = SETLIST_FIRST; slot <= last && slot < 512; ++slot)
        pages.insert(FileWord(name, list, slot));
      list = FileWord(name, list, SETLIST_NEXT);
    }
    return pages;
  }
};

TEST_F(QueueDropCrashTest, AQueuesEntryOnDiskNeverNamesAPageAnotherTableTook) {
  // An emptying; a close of a queue of a few pages (the release record
  // holds them: nothing written); a close of one of more pages than one
  // record holds (the root written at once, as any set's drop).
  const Case cases[] = {{"emptied", Letting::kEmpty, 12},
                        {"closed", Letting::kClose, 12},
                        {"closed, many pages", Letting::kClose, 40}};
  const FaultFileSystem::CrashPlan plans[] = {
      {},
      {[this](const std::string&, int64_t) { return fault_.page_bytes(); }, nullptr},
      {[this](const std::string&, int64_t page) { return page % 2 == 0 ? fault_.page_bytes() : 0; },
       nullptr},
      {[this](const std::string&, int64_t page) { return page % 2 == 1 ? fault_.page_bytes() : 0; },
       nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = "whole" + std::to_string(n++);
    const Sets w = Run(whole, -1, c.letting, c.records);
    ASSERT_EQ(w.empty_rc, 0);
    ASSERT_GT(w.queue_pages.size(), 4u);
    // A close whose pages one release record holds writes nothing.
    if (c.letting == Letting::kClose && c.records < 20) {
      EXPECT_EQ(w.letting_writes, 0);
    }
    // The named set took pages the queue gave back once their release was
    // written.
    const std::set<int32_t> taken = OnDiskPages(whole, w.named_root, w.named_word);
    int reused = 0;
    for (int32_t p : taken) reused += w.queue_pages.count(p) != 0 ? 1 : 0;
    EXPECT_GT(reused, 0);
    for (int cut = 0; cut <= w.changes; ++cut) {
      for (size_t plan = 0; plan < std::size(plans); ++plan) {
        SCOPED_TRACE(testing::Message() << "cut " << cut << ", plan " << plan);
        const std::string name = "cut" + std::to_string(n++);
        const Sets s = Run(name, cut, c.letting, c.records);
        fault_.Crash(plans[plan]);
        const std::set<int32_t> queue = OnDiskPages(name, s.queue_root, s.queue_word);
        const std::set<int32_t> named = OnDiskPages(name, s.named_root, s.named_word);
        for (int32_t p : named) ASSERT_EQ(queue.count(p), 0u) << "page " << p << " named twice";
      }
    }
  }
}

// The releases an emptying holds back take table entries, which tables
// and transaction caches need too: an emptying of a queue of many pages,
// or of one whose list page holds releases still (no group write since the
// last emptying), writes its list page at once and frees behind it, so a
// queue holds back at most one release record however often it is filled
// and emptied. (Fault mended: every round held back a record per eleven
// pages until the table entries ran out and the next cache table was
// refused with -14.)
TEST_F(QueueDropCrashTest, AQueueHoldsBackAtMostOneReleaseRecord) {
  const int32_t entry = Create("rounds", 2000, 2);
  GiveTransRootPage(entry);
  const int32_t queue = MakeSet(2048, 2048, -1, 0, entry);
  const int32_t hash = area_[BP_TABLE_HASH];
  const int32_t in_use = area_[hash + 1];
  for (const int32_t records : {40, 2, 40, 5, 40}) {
    SCOPED_TRACE(testing::Message() << records << " records");
    for (int32_t i = 0; i < records; ++i) ASSERT_EQ(Append(queue, Record(150, i), 0, 2048).rc, 0);
    std::vector<int32_t> empty = Block(queue, 2048);
    empty[SETRQ_RC] = 1;
    ASSERT_EQ(DKDXT0(empty), 0);
    EXPECT_LE(area_[hash + 1] - in_use, 1);
  }
  int32_t rq[REQ_WORDS] = {0, 0, 0, 0, -1, 0};
  EXPECT_EQ(DKWriteTogether(rq, DKTakeReleaseKeepers()), 0);
  EXPECT_EQ(area_[hash + 1], in_use) << "the written list page gave its record back";
  ReleaseDatabank(entry, false);
}

// The same crash points, with a crash that keeps any part of what was not
// synced: each unsynced page lost, kept whole or torn at a word boundary,
// chosen afresh in each of many draws, so that a crash falls between any
// two of the close's, the group write's and the named set's writes in
// either order, and a page may be half written.
TEST_F(QueueDropCrashTest, AnyPartOfTheUnsyncedWritesLeavesNoPageNamedTwice) {
  // The named set also holds a full data page before, so that the pages it
  // takes again are named by a list page written without its root page.
  const Case cases[] = {{"emptied", Letting::kEmpty, 12},
                        {"closed", Letting::kClose, 12},
                        {"emptied, named set started", Letting::kEmpty, 12, 13},
                        {"closed, named set started", Letting::kClose, 12, 13}};
  constexpr int kDraws = 6;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = "whole" + std::to_string(n++);
    const Sets w = Run(whole, -1, c.letting, c.records, c.named_before);
    int reused = 0;
    for (int32_t p : OnDiskPages(whole, w.named_root, w.named_word))
      reused += w.queue_pages.count(p) != 0 ? 1 : 0;
    EXPECT_GT(reused, 0) << "the named set took none of the queue's pages";
    for (int cut = 0; cut <= w.changes; ++cut) {
      for (int draw = 0; draw < kDraws; ++draw) {
        SCOPED_TRACE(testing::Message() << "cut " << cut << ", draw " << draw);
        const std::string name = "any" + std::to_string(n++);
        const Sets s = Run(name, cut, c.letting, c.records, c.named_before);
        const uint64_t seed = static_cast<uint64_t>(cut) * 7919u + static_cast<uint64_t>(draw);
        const int64_t page_bytes = fault_.page_bytes();
        fault_.Crash({[seed, page_bytes](const std::string&, int64_t page) -> int64_t {
                        uint64_t h = (seed + 1) * 0x9E3779B97F4A7C15ull ^
                                     static_cast<uint64_t>(page) * 0xBF58476D1CE4E5B9ull;
                        h ^= h >> 29;
                        switch (h % 3) {
                          case 0:
                            return 0;
                          case 1:
                            return page_bytes;
                          default:
                            return static_cast<int64_t>((h >> 8) % (page_bytes / 4)) * 4;
                        }
                      },
                      nullptr});
        const std::set<int32_t> queue = OnDiskPages(name, s.queue_root, s.queue_word);
        const std::set<int32_t> named = OnDiskPages(name, s.named_root, s.named_word);
        for (int32_t p : named) ASSERT_EQ(queue.count(p), 0u) << "page " << p << " named twice";
      }
    }
  }
}

// Queues closed one after the other with no group write between them (the
// commits of many clients before one group write) share the root page's
// one release record while it has room; a close that finds none writes the
// root page at once and frees behind it, so the closes hold back at most
// one record.
TEST_F(QueueDropCrashTest, ClosedQueuesHoldBackAtMostOneReleaseRecord) {
  const int32_t entry = Create("closes", 2000, 2);
  GiveTransRootPage(entry);
  const int32_t hash = area_[BP_TABLE_HASH];
  const int32_t in_use = area_[hash + 1];
  for (const int32_t records : {2, 20, 2, 2, 2, 2, 30, 2}) {
    SCOPED_TRACE(testing::Message() << records << " records");
    const int32_t queue = MakeSet(2048, 2048, -1, 0, entry, kTypeDropped);
    for (int32_t i = 0; i < records; ++i) ASSERT_EQ(Append(queue, Record(150, i), 0, 2048).rc, 0);
    int32_t close[CRT_WORDS] = {};
    close[RQ_STATUS] = -22;
    close[RQ_TABLE] = queue;
    close[RQ_TBL] = -1;
    DKCLT1(close);
    ASSERT_EQ(close[RQ_STATUS], 0);
    EXPECT_LE(area_[hash + 1] - in_use, 1);
  }
  int32_t rq[REQ_WORDS] = {0, 0, 0, 0, -1, 0};
  EXPECT_EQ(DKWriteTogether(rq, DKTakeReleaseKeepers()), 0);
  EXPECT_EQ(area_[hash + 1], in_use) << "the written root page gave its record back";
  ReleaseDatabank(entry, false);
}

}  // namespace
