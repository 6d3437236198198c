// Trees whose pages hold what a damaged file could hold, and trees changed by
// several threads at once. A damaged page gives the kernel's corruption code
// and leaves no page held; threads that share a table lose no record.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "dk/tests/table_fixture.h"

namespace {

class TreeFaultTest : public TableTest {
 protected:
  // A two-level table of 100-byte records on 2048-byte pages.
  Table TwoLevels(int32_t tbl) {
    Table t = CreateTable(tbl, 8, 100, 2048, 2048);
    for (int32_t i = 0; i < 60; ++i)
      EXPECT_EQ(Insert(t, MakeRecord("k" + std::to_string(1000 + 10 * i), 8, 100)), 0);
    EXPECT_EQ(Levels(t), 2);
    return t;
  }
  // Changes a page as a read of a damaged file would have left it.
  void Damage(int32_t page, const std::function<void(uint8_t*)>& change) {
    int32_t b = Get(db_, page, 2048, GET_UPDATE);
    ASSERT_GT(b, 0);
    change(PageBytes(b));
    DKPUT0(PUT_CHANGED, b);
  }
  void ThreadsOnOneTable(int32_t method);
  // The tree's first records are, writer by writer, the odd-numbered ones
  // of the `each` keys writer w ('a' + w) wrote, filled with '0' + w.
  static void ExpectOddRecordsOfEachWriter(const TreeShape& shape, int writers, int each) {
    char key[16];
    size_t i = 0;
    for (int w = 0; w < writers; ++w)
      for (int n = 1; n < each; n += 2) {
        std::snprintf(key, sizeof key, "%c%06d", 'a' + w, n);
        ASSERT_LT(i, shape.records.size());
        EXPECT_EQ(shape.records[i++], MakeRecord(key, 8, 100, static_cast<char>('0' + w)));
      }
  }
  int32_t FirstChild(const Table& t) {
    int32_t b = Get(db_, Top(t), 2048, GET_SHARED);
    int32_t child = LoadChild(PageBytes(b) + kPageHeaderBytes + 8);
    DKPUT0(PUT_END_SHARED, b);
    return child;
  }
};

TEST_F(TreeFaultTest, DamagedPagesGiveTheCorruptionCodeAndHoldNothing) {
  struct Case {
    const char* what;
    bool leaf;  // damage the first leaf, else the top page
    std::function<void(uint8_t*, int32_t top)> change;
  };
  const Case cases[] = {
      {"entry length 0", true, [](uint8_t* p, int32_t) { SetPageWord(p, 1, 0); }},
      {"entry length below the key", true, [](uint8_t* p, int32_t) { SetPageWord(p, 1, 7); }},
      {"negative entry length", true, [](uint8_t* p, int32_t) { SetPageWord(p, 1, -100); }},
      {"used end past the page", true, [](uint8_t* p, int32_t) { SetPageWord(p, 2, 3016); }},
      {"used end in the header", true, [](uint8_t* p, int32_t) { SetPageWord(p, 2, 4); }},
      {"used end between entries", true, [](uint8_t* p, int32_t) { SetPageWord(p, 2, 166); }},
      {"index entry length wrong", false, [](uint8_t* p, int32_t) { SetPageWord(p, 1, 100); }},
      {"child page 0", false, [](uint8_t* p, int32_t) { StoreChild(p + 24, 0); }},
      {"child is the header", false, [](uint8_t* p, int32_t) { StoreChild(p + 24, 1); }},
      {"child is the page itself", false, [](uint8_t* p, int32_t top) { StoreChild(p + 24, top); }},
      {"child past the file", false, [](uint8_t* p, int32_t) { StoreChild(p + 24, 3000000); }},
      {"child is negative", false, [](uint8_t* p, int32_t) { StoreChild(p + 24, -77); }},
      {"no fill key: the key lands past the last entry", false,
       [](uint8_t* p, int32_t) { SetPageWord(p, 2, 16 + 24); }},
  };
  const Table clean = CreateTable(90, 8, 100, 2048, 2048);
  int32_t tbl = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t = TwoLevels(tbl++);
    int32_t top = Top(t);
    Damage(c.leaf ? FirstChild(t) : top, [&](uint8_t* p) { c.change(p, top); });
    // The first key of the table goes through the damaged entry; past every
    // key when the top page lost its fill key.
    const std::string r =
        MakeRecord(std::string(c.what).starts_with("no fill") ? "zzzz" : "k1000", 8, 100);
    EndsWithin(20, c.what, [&] {
      for (int32_t code : {38, 55, 20, 10}) {
        int32_t status = Send(code, t, r);
        EXPECT_TRUE(status == -63 || status == -65 || status == -44)
            << c.what << " " << code << ": " << status;
      }
      // Nothing stayed held: the root page they share is free for others.
      EXPECT_EQ(Insert(clean, MakeRecord(std::to_string(tbl), 8, 100)), 0);
    });
  }
}

// A query that meets one damaged page at every row (or clients that retry
// it) logs the corruption once an interval, not once a row: one count of a
// table over a damaged page wrote 42,348 records.
TEST_F(TreeFaultTest, ADamagedPageMetAgainAndAgainIsLoggedOncePerInterval) {
  TestLogClock clock(false);
  Table t = TwoLevels(300);
  Damage(FirstChild(t), [](uint8_t* p) { SetPageWord(p, 1, 0); });
  const std::string r = MakeRecord("k1000", 8, 100);
  log_.records.clear();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Send(10, t, r), -65);
  // The databank's disabling notice, then the error once: each from its
  // kernel line on.
  auto kernel_records = [&] {
    std::vector<std::vector<std::string>> found;
    for (const LogRecord& rec : log_.records)
      for (size_t i = 0; i < rec.lines.size(); ++i)
        if (rec.lines[i].find("kernel error -16205") != std::string::npos)
          found.emplace_back(rec.lines.begin() + static_cast<std::ptrdiff_t>(i), rec.lines.end());
    return found;
  };
  ASSERT_EQ(kernel_records().size(), 1u);
  EXPECT_EQ(kernel_records()[0].at(1),
            "Databank tables, corrupt data page, pageid = " + std::to_string(FirstChild(t)));
  EXPECT_LE(log_.records.size(), 2u);
  clock.now += DK_LOG_REPEAT_INTERVAL_MS;
  ASSERT_EQ(Send(10, t, r), -65);
  ASSERT_EQ(kernel_records().size(), 2u);
  EXPECT_EQ(kernel_records()[1].back(),
            "The same error was reported 999 more times since its last record and was not "
            "written");
}

TEST_F(TreeFaultTest, DamagedDirectoryPagesGiveTheCorruptionCode) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> change;
  } cases[] = {
      {"count past the page", [](uint8_t* p) { SetPageWord(p, 511, 100000); }},
      {"negative count", [](uint8_t* p) { SetPageWord(p, 511, -3); }},
      {"first entry not at byte 16", [](uint8_t* p) { SetPageWord(p, 510, 5); }},
      {"offset past the used end", [](uint8_t* p) { SetPageWord(p, 509, 2000); }},
      {"offsets out of order", [](uint8_t* p) { SetPageWord(p, 508, 17); }},
      {"used end into the directory", [](uint8_t* p) { SetPageWord(p, 2, 2040); }},
      {"record length changed", [](uint8_t* p) { SetPageWord(p, 1, 99); }},
      {"garbled compressed bytes", [](uint8_t* p) { std::memset(p + 16, 0xC0, 40); }},
      {"keys out of order",
       [](uint8_t* p) {
         // The three records have forms of one length: the first and the
         // last change places.
         const int32_t n = DirLength(p, 2048, 1);
         std::vector<uint8_t> first(p + 16, p + 16 + n);
         std::memcpy(p + 16, p + 16 + 2 * n, static_cast<size_t>(n));
         std::memcpy(p + 16 + 2 * n, first.data(), static_cast<size_t>(n));
       }},
  };
  // Keys are checked for order while the databank's check is not complete.
  area_[db_ + DBE_STATE] = 17;
  int32_t tbl = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t = CreateTable(tbl++, 8, 120, 2048, 2048, nullptr, 1);
    for (int32_t i = 0; i < 3; ++i)
      ASSERT_EQ(Insert(t, MakeRecord("k" + std::to_string(10 + i), 8, 120, 'x')), 0);
    ASSERT_EQ(Levels(t), 1);
    Damage(Top(t), c.change);
    EndsWithin(20, c.what, [&] {
      for (int32_t code : {38, 55, 20, 10}) {
        int32_t status = Send(code, t, MakeRecord("k11", 8, 120, 'y'));
        EXPECT_TRUE(status == -65 || status == -43) << c.what << " " << code << ": " << status;
      }
    });
  }
}

TEST_F(TreeFaultTest, DamagedRootEntriesAreRefused) {
  const Table t = TwoLevels(300);
  struct Case {
    const char* what;
    int32_t word;  // root entry word, -1..8
    int32_t value;
  } cases[] = {
      {"levels beyond any tree", 0, 99},        {"negative levels", 0, -1},
      {"record length past the page", 2, 5000}, {"key longer than the record", 1, 101},
      {"unknown page size", 6, 4096},           {"a top page with no levels", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t record = 0;
    int32_t b = GetRootEntry(t.entry, GET_UPDATE, 10, &record);
    ASSERT_GT(b, 0);
    int32_t saved = area_[record + c.word];
    area_[record + c.word] = c.value;
    DKPUT0(PUT_CHANGED, b);
    EndsWithin(20, c.what, [&] {
      EXPECT_EQ(Insert(t, MakeRecord("k5", 8, 100)), -64);
      EXPECT_EQ(Check(t, MakeRecord("k5", 8, 100)), -64);
    });
    b = GetRootEntry(t.entry, GET_UPDATE, 10, &record);
    area_[record + c.word] = saved;
    DKPUT0(PUT_CHANGED, b);
  }
  EXPECT_EQ(Check(t, MakeRecord("k1000", 8, 100)), 0);
}

TEST_F(TreeFaultTest, ThreadsChangingOneTableLoseNothing) {
  for (int32_t method : {0, 1}) ThreadsOnOneTable(method);
}

void TreeFaultTest::ThreadsOnOneTable(int32_t method) {
  SCOPED_TRACE(method);
  const Table t = CreateTable(400 + method, 8, 100, 2048, 2048, nullptr, method);
  constexpr int kWriters = 4, kEach = 1500;
  // Records that stay put while the writers split and merge pages around
  // them: a reader must find each of them every time.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(Insert(t, MakeRecord("m" + std::to_string(100000 + i), 8, 100)), 0);
  std::atomic<bool> writing{true};
  EndsWithin(60, "four writers and a reader", [&] {
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      enqdeq_attach(enq_, 2 + 2 * kWriters + method);
      for (int round = 0; writing.load(); ++round)
        ASSERT_EQ(Check(t, MakeRecord("m" + std::to_string(100000 + round % 50), 8, 100)), 0)
            << round;
    });
    for (int w = 0; w < kWriters; ++w)
      threads.emplace_back([&, w] {
        enqdeq_attach(enq_, 2 + w + kWriters * method);  // an index per thread of the test
        char key[16];
        for (int i = 0; i < kEach; ++i) {
          std::snprintf(key, sizeof key, "%c%06d", 'a' + w, i * 7919 % kEach);
          EXPECT_EQ(Insert(t, MakeRecord(key, 8, 100, static_cast<char>('0' + w))), 0);
        }
        for (int i = 0; i < kEach; i += 2) {
          std::snprintf(key, sizeof key, "%c%06d", 'a' + w, i);
          EXPECT_EQ(Delete(t, MakeRecord(key, 8, 100)), 0);
          if (i % 6 == 0) {
            EXPECT_EQ(Check(t, MakeRecord(key, 8, 100)), kStatusCheck);
          }
        }
      });
    for (size_t n = 1; n < threads.size(); ++n) threads[n].join();
    writing = false;
    threads[0].join();
  });
  TreeShape shape = ReadTree(t);
  ASSERT_EQ(shape.records.size(), static_cast<size_t>(kWriters * kEach / 2 + 50));
  ExpectOddRecordsOfEachWriter(shape, kWriters, kEach);
}

// Writers under transactions of their own on a table of 16384-byte pages,
// whose pages an update walk moves to a new place before their first change
// in a write set, while a thread writes the pool out again and again (so
// every walk finds pages no write set holds and moves them), and a reader
// looks up and scans records that stay put: none is lost, found twice or
// found out of order, and at the end the tree is whole, every page of it
// in use in the file and every page given back no longer named.
class LargePageTreeFaultTest : public TreeFaultTest {
 protected:
  void Shape() override {
    TreeFaultTest::Shape();
    params_.pages[PG_16K] = 200;
  }
};

TEST_F(LargePageTreeFaultTest, TransactionsMovingLargePagesBeingWrittenLoseNothing) {
  const Table t = CreateTable(420, 8, 100, 16384, 16384);
  constexpr int kWriters = 4, kEach = 1500, kStay = 50;
  for (int i = 0; i < kStay; ++i)
    ASSERT_EQ(Insert(t, MakeRecord("m" + std::to_string(100000 + i), 8, 100)), 0);
  Flush();
  std::atomic<bool> writing{true};
  std::atomic<int> moved{0};
  EndsWithin(120, "four writers, a reader and a flusher", [&] {
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      enqdeq_attach(enq_, 2 + 2 * kWriters);
      for (int round = 0; writing.load(); ++round) {
        ASSERT_EQ(Check(t, MakeRecord("m" + std::to_string(100000 + round % kStay), 8, 100)), 0)
            << round;
        auto c = Cursor(t, FET_FROM_KEY, "m");
        for (int i = 0; i < kStay; ++i) {
          DKEXE1(27, c.data());
          ASSERT_EQ(c[CUR_STATUS], 0) << round << " " << i;
          ASSERT_EQ(RecordIn(c, t.length), MakeRecord("m" + std::to_string(100000 + i), 8, 100))
              << round << " " << i;
          c[CUR_STATUS] = FET_NEXT;
        }
      }
    });
    threads.emplace_back([&] {
      enqdeq_attach(enq_, 3 + 2 * kWriters);
      int32_t top = Top(t);
      while (writing.load()) {
        Flush();
        const int32_t now = Top(t);
        moved += now != top;
        top = now;
      }
    });
    for (int w = 0; w < kWriters; ++w)
      threads.emplace_back([&, w] {
        enqdeq_attach(enq_, 2 + w);
        const int32_t tss = 11 + w;  // a write set of its own
        char key[16];
        for (int i = 0; i < kEach; ++i) {
          std::snprintf(key, sizeof key, "%c%06d", 'a' + w, i * 7919 % kEach);
          EXPECT_EQ(Insert(t, MakeRecord(key, 8, 100, static_cast<char>('0' + w)), tss), 0);
          if (i % 250 == 0) Flush();
        }
        for (int i = 0; i < kEach; i += 2) {
          std::snprintf(key, sizeof key, "%c%06d", 'a' + w, i);
          EXPECT_EQ(Delete(t, MakeRecord(key, 8, 100), tss), 0);
          if (i % 6 == 0) {
            EXPECT_EQ(Update(t, MakeRecord(key, 8, 100), tss), kStatusNotFound);
          }
        }
      });
    for (size_t n = 2; n < threads.size(); ++n) threads[n].join();
    writing = false;
    threads[0].join();
    threads[1].join();
  });
  Flush();
  // Written out, the top page moves again on the next change.
  const int32_t top = Top(t);
  ASSERT_EQ(Insert(t, MakeRecord("z0", 8, 100), 11), 0);
  ASSERT_EQ(Delete(t, MakeRecord("z0", 8, 100), 11), 0);
  EXPECT_NE(Top(t), top);
  std::printf("top page moves seen by the flusher: %d\n", moved.load());
  Flush();
  TreeShape shape = ReadTree(t);
  ASSERT_EQ(shape.records.size(), static_cast<size_t>(kWriters * kEach / 2 + kStay));
  ExpectOddRecordsOfEachWriter(shape, kWriters, kEach);
  // Every page the tree names is in use; the file holds no more 16384-byte
  // units in use than the tree's pages and what other structures hold.
  std::vector<int32_t> pages;
  std::function<void(int32_t, int32_t)> collect = [&](int32_t page, int32_t level) {
    pages.push_back(page);
    if (level == Levels(t)) return;
    int32_t b = Get(db_, page, 16384, GET_SHARED);
    ASSERT_GT(b, 0);
    std::vector<uint8_t> p(PageBytes(b), PageBytes(b) + 16384);
    DKPUT0(PUT_END_SHARED, b);
    for (int32_t o = kPageHeaderBytes; o < UsedEnd(p.data()); o += 12)
      collect(LoadChild(p.data() + o + 8), level + 1);
  };
  collect(Top(t), 1);
  for (int32_t page : pages) EXPECT_TRUE(InUse(page)) << "page " << page << " named but free";
  std::set<int32_t> distinct(pages.begin(), pages.end());
  EXPECT_EQ(distinct.size(), pages.size()) << "a page named twice";
}

// A full disk: a change under a transaction finds no page to move a leaf
// or the top page to and makes it in place; deletes and updates, which need
// no new page, still succeed, and the tree stays whole.
TEST_F(LargePageTreeFaultTest, ChangesUnderATransactionOnAFullDiskNeedNoNewPage) {
  const Table t = CreateTable(430, 8, 100, 16384, 16384);
  const int n = 1400;
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(Insert(t, MakeRecord("k" + std::to_string(100000 + i), 8, 100, 'a')), 0);
  ASSERT_GE(Levels(t), 2);
  Flush();
  // The file cannot grow, and every page free in it is taken.
  fault_.SetDiskFull(true);
  for (int taken = 0; taken < 4000; ++taken) {
    int32_t rq[REQ_WORDS] = {db_, 0, 16384, 0, -1, 0};
    const int32_t b = DKHLD0(rq, -1);
    if (b < 0) break;
    DKPUT0(PUT_UNCHANGED, b);
  }
  const int32_t top = Top(t);
  for (int i = 0; i < n; i += 7) {
    const std::string key = "k" + std::to_string(100000 + i);
    ASSERT_EQ(Update(t, MakeRecord(key, 8, 100, 'u'), 11), 0) << i;
    ASSERT_EQ(Delete(t, MakeRecord("k" + std::to_string(100000 + i + 1), 8, 100), 11), 0) << i;
    if (i % 70 == 0) Flush();
  }
  EXPECT_EQ(Top(t), top) << "moved with no page to move to";
  Flush();
  fault_.SetDiskFull(false);
  TreeShape shape = ReadTree(t);
  size_t expected = 0;
  for (int i = 0; i < n; ++i) expected += i % 7 != 1;
  EXPECT_EQ(shape.records.size(), expected);
  for (const std::string& r : shape.records) {
    const int i = std::stoi(r.substr(1, 6)) - 100000;
    EXPECT_EQ(r, MakeRecord("k" + std::to_string(100000 + i), 8, 100, i % 7 == 0 ? 'u' : 'a'));
  }
}

}  // namespace

namespace {

class ConcurrentCreateTest : public TableTest {};

TEST_F(ConcurrentCreateTest, ThreadsCreatingOneTableShareItsEntries) {
  constexpr int kThreadsAtOnce = 4;
  int32_t entries[kThreadsAtOnce] = {};
  EndsWithin(30, "four creates", [&] {
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreadsAtOnce; ++w)
      threads.emplace_back([&, w] {
        enqdeq_attach(enq_, 2 + w);
        int32_t rc = 0;
        Table t = CreateTable(600, 8, 40, 0, 0, &rc);
        EXPECT_EQ(rc, 0);
        entries[w] = t.entry;
        for (int i = 0; i < 200; ++i)
          EXPECT_EQ(Insert(t, MakeRecord(std::to_string(w * 1000 + i), 8, 40)), 0);
      });
    for (auto& th : threads) th.join();
  });
  for (int w = 1; w < kThreadsAtOnce; ++w) EXPECT_EQ(entries[w], entries[0]);
  Table t{entries[0], 600, 8, 40};
  EXPECT_EQ(ReadTree(t).records.size(), 800u);
  // One root entry only: the walk of the root entries finds the table once.
  int32_t block[NTE_WORDS] = {0, db_, 0, 0};
  int32_t seen = 0;
  for (DKNTE1(block); block[NTE_STATUS] == 0; DKNTE1(block)) seen += block[NTE_TBL] == 600;
  EXPECT_EQ(seen, 1);
}

}  // namespace
