// Restart records beyond row changes: a table emptied, dropped or created
// again on the copies a section owes it to, records whose routine the
// kernel lacks, damaged records; the LOG databank's replay into its log
// table; the rebuild of a TRANS copy; and the records a copy that was
// offline missed, owed in the restart set by the write-set application.
#include <gtest/gtest.h>

#include <map>

#include "dk/databank_restart.h"
#include "dk/databank_verification.h"
#include "dk/set_requests.h"
#include "dk/set_table.h"
#include "dk/table_alter.h"
#include "dk/table_cursor.h"
#include "dk/page_tree.h"
#include "dk/table_open.h"
#include "dk/tests/large_object_fixture.h"
#include "dk/tests/table_fixture.h"
#include "dk/transactions.h"
#include "platform/record_conversion.h"

namespace {

class RestartRecordsTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    copy_ = Create("copy", 4000, 5, 4);
    trans_ = Create("trans", 800, 2, 1);
    GiveTransRootPage(trans_);
    area_[BP_TRANS_ENTRY] = trans_;
    table_ = CreateTable(70, 4, 20);
    copy_table_ = {area_[table_.entry + TBE_NEXT], 70, 4, 20};
    for (const Table& t : {table_, copy_table_})
      ASSERT_EQ(Insert(t, MakeRecord("bbbb", 4, 20, '1')), 0);
    // Closed as after the server stopped; the entry stays in the table hash.
    int32_t close[CRT_WORDS] = {0, 0, 5, 0, table_.entry, 70};
    DKCLT1(close);
    area_[BP_LOG_TABLE] = 1;  // marks are rewritten, settled sets dropped
  }

  // A set of TRANS (made when missing), its entry.
  int32_t TransSet(int32_t tbl, int32_t did = 2) { return MakeTransSet(tbl, did); }
  static void Append(int32_t set, int32_t tbl, const std::vector<int32_t>& record) {
    std::vector<int32_t> b(static_cast<size_t>(SetRequestBlockWords()), 0);
    b[SETRQ_TABLE] = set;
    b[SETRQ_TBL] = tbl;
    b[SETRQ_LENGTH] = static_cast<int32_t>(record.size());
    std::copy(record.begin(), record.end(), b.begin() + SETRQ_RECORD);
    ASSERT_EQ(DKAXR0(b), 0);
  }
  static std::vector<std::vector<int32_t>> Records(int32_t set, int32_t tbl) {
    std::vector<std::vector<int32_t>> out;
    std::vector<int32_t> b(static_cast<size_t>(SetRequestBlockWords()), 0);
    b[SETRQ_TABLE] = set;
    b[SETRQ_TBL] = tbl;
    for (;;) {
      b[SETRQ_RC] = 0;
      if (DKGXN0(b) != 0) break;
      out.emplace_back(b.begin() + SETRQ_RECORD, b.begin() + SETRQ_RECORD + b[SETRQ_LENGTH]);
    }
    return out;
  }
  // The records of a restart set of TRANS, read through an open of it (a
  // replay closes the sets it reads).
  static std::vector<std::vector<int32_t>> Owed(int32_t tbl) {
    int32_t open[CRT_WORDS] = {3, 0, 2, kKindSet, 0, tbl};
    DKOPT1(open);
    EXPECT_EQ(open[RQ_STATUS], 0);
    if (open[RQ_STATUS] != 0) return {};
    auto out = Records(open[RQ_TABLE], tbl);
    open[RQ_STATUS] = 0;
    DKCLT1(open);
    return out;
  }
  // A record of code `code` for table 70 of DID 5: CRT words filled.
  static std::vector<int32_t> TableRecord(int32_t code, int32_t tbl = 70, int32_t type = 10) {
    std::vector<int32_t> r(RQ_RECORD + 6, 0);
    r[0] = code;
    r[RQ_DID] = 5;
    r[RQ_TYPE] = type;
    r[RQ_TBL] = tbl;
    r[RQ_KEY_LENGTH] = 4;
    r[RQ_RECORD_LENGTH] = 20;
    if (code == 18 || code == 19) r[RQ_RECORD] = -1;  // the table itself
    return r;
  }
  int32_t Replay(int32_t did, int32_t entry) {
    int32_t rq[RSD_WORDS] = {-1, entry, did, -1};
    return DKRSD1(rq);
  }
  bool Logged(const std::string& text) {
    for (const LogRecord& r : log_.records)
      for (const std::string& line : r.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // DKCHK1 of a row of table 70 on the head (copy false) or on copy 4,
  // through an open of the table, as the replay closed it.
  int32_t CheckRow(bool copy, const std::string& row) {
    int32_t open[CRT_WORDS] = {3, 0, 5, -1, 0, 70, 4, 20};
    DKOPT1(open);
    if (open[RQ_STATUS] != 0) return open[RQ_STATUS];
    const int32_t head = open[RQ_TABLE];
    const int32_t rc = Check({copy ? area_[head + TBE_NEXT] : head, 70, 4, 20}, row);
    open[RQ_STATUS] = 0;
    DKCLT1(open);
    return rc;
  }
  // The root entry type of TBL on a databank, -1 when it has none.
  int32_t RootType(int32_t databank, int32_t tbl) {
    int32_t nte[NTE_WORDS] = {};
    nte[NTE_DATABANK] = databank;
    for (DKNTE1(nte); nte[NTE_STATUS] == 0; DKNTE1(nte))
      if (nte[NTE_TBL] == tbl) return nte[NTE_TYPE] % 10;
    return -1;
  }

  // Rows of a table of key length 8, record length 20: the key, then two
  // six-byte fields.
  static std::string FieldsRow(int i) {
    std::string r = "k" + std::to_string(10000000 + i).substr(1) + "AAAAAA" + "BBBBBB";
    r[8] = static_cast<char>('a' + i % 26);
    r[14] = static_cast<char>('A' + i % 26);
    return r;
  }
  static std::string Swapped(const std::string& r) {
    return r.substr(0, 8) + r.substr(14, 6) + r.substr(8, 6);
  }
  // The owed insert of a row into table `tbl` of DID 5.
  static std::vector<int32_t> OwedInsert(int32_t tbl, const std::string& row) {
    std::vector<int32_t> insert(RQ_RECORD + 5, 0);
    insert[0] = 1;
    insert[RQ_DID] = 5;
    insert[RQ_TBL] = tbl;
    insert[RQ_RECORD_LENGTH] = 20;
    std::memcpy(insert.data() + RQ_RECORD, row.data(), row.size());
    return insert;
  }
  // An owed rewrite of table `tbl` of DID 5 in place, keeping both lengths,
  // along copy steps {length, from}; unstamped.
  static std::vector<int32_t> OwedRewrite(
      int32_t tbl, std::initializer_list<std::pair<int32_t, int32_t>> steps) {
    std::vector<int32_t> b(ALR_HEADER, 0);
    b[0] = 24;
    b[WSR_DID] = 5;
    b[RQ_TBL] = tbl;
    b[RQ_KEY_LENGTH] = 8;
    b[RQ_RECORD_LENGTH] = 20;
    b[ALR_HEADER_WORDS] = ALR_HEADER;
    b[ALR_STEP_WORDS] = LAY_ENTRY_WORDS;
    b[ALR_TYPE] = -1;  // the kind kept
    b[ALR_TARGET_TBL] = tbl;
    b[ALR_NEW_KEY] = 8;
    b[ALR_NEW_LENGTH] = 20;
    for (auto [length, from] : steps) {
      std::vector<int32_t> step(LAY_ENTRY_WORDS, 0);
      step[LAY_KIND] = 6;
      step[LAY_LENGTH] = length;
      step[LAY_SOURCE_POS] = from;
      b.insert(b.end(), step.begin(), step.end());
    }
    b.push_back(-1);
    b[ALR_TOTAL_WORDS] = static_cast<int32_t>(b.size());
    return b;
  }
  // The owed rewrite that swaps the two fields, stamped with `stamp` of the
  // kind `known`.
  static std::vector<int32_t> OwedSwap(int32_t tbl, int32_t stamp, int32_t known) {
    std::vector<int32_t> swap = OwedRewrite(tbl, {{8, 0}, {6, 14}, {6, 8}});
    swap[ALR_OLD_TREE] = stamp;
    swap[ALR_OLD_TREE_KNOWN] = known;
    return swap;
  }
  // A table of 16384-byte pages with `rows` rows on the head and the copy,
  // on disk, closed as after the server stopped.
  Table FilledTable(int32_t tbl, int rows, int32_t page_size = 16384) {
    Table t = CreateTable(tbl, 8, 20, page_size);
    const Table copy{area_[t.entry + TBE_NEXT], tbl, 8, 20};
    for (int i = 0; i < rows; ++i)
      for (const Table& on : {t, copy}) EXPECT_EQ(Insert(on, FieldsRow(i)), 0);
    Flush();
    return t;
  }
  // The rows of table `tbl` (key 8, record 20 bytes) on the head and on
  // the copy, through an open of it (a replay closes the tables it reads);
  // the head's tree generation goes to *generation when asked.
  void ExpectRows(int32_t tbl, const std::vector<std::string>& expected,
                  int32_t* generation = nullptr) {
    int32_t open[CRT_WORDS] = {3, 0, 5, -1, 0, tbl, 8, 20};
    DKOPT1(open);
    ASSERT_EQ(open[RQ_STATUS], 0);
    const Table head{open[RQ_TABLE], tbl, 8, 20};
    EXPECT_EQ(ReadTree(head).records, expected) << "the head";
    EXPECT_EQ(TableTest::Records(area_[head.entry + TBE_NEXT], head), expected) << "the copy";
    if (generation != nullptr) *generation = TreeGeneration(RootEntry(head).data() + 1);
    open[RQ_STATUS] = 0;
    DKCLT1(open);
  }
  static void CloseTable(const Table& t) {
    int32_t close[CRT_WORDS] = {0, 0, 5, 0, t.entry, t.tbl};
    DKCLT1(close);
  }

  int32_t copy_ = 0, trans_ = 0;
  Table table_, copy_table_;
};

TEST_F(RestartRecordsTest, TableRecordsReachTheCopiesTheirSectionNames) {
  struct Case {
    const char* what;
    int32_t mark, seqno;  // the section
    std::vector<int32_t> record;
    int32_t type_head, type_copy;  // root entry types of TBL 70 after
    bool rows_head, rows_copy;     // TBL 70 still holds its row
  } cases[] = {
      {"empty the table on every copy", 32, -1, TableRecord(5), 0, 0, false, false},
      {"empty it on copy 4 only", 31, 4, TableRecord(5), 0, 0, true, false},
      {"drop it on every copy", 32, -1, TableRecord(8), -1, -1, true, true},
      {"drop it on the head only", 31, 3, TableRecord(8), -1, 0, true, true},
      {"post-processing drops it", 32, -1, TableRecord(18), -1, -2, true, true},
      {"a section done already", 30, -1, TableRecord(5), 0, 0, true, true},
      {"kind and type changed on every copy", 32, -1, TableRecord(6, 70, 14), 4, 4, true, true},
      {"kind and type changed on copy 4", 31, 4, TableRecord(6, 70, 14), 0, 4, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const int32_t set = TransSet(5);
    Append(set, 5, {c.mark, 0, 5, c.seqno});
    Append(set, 5, c.record);
    EXPECT_EQ(Replay(5, db_), 0);
    EXPECT_EQ(RootType(db_, 70), c.type_head);
    if (c.type_copy != -2) {
      EXPECT_EQ(RootType(copy_, 70), c.type_copy);
    }
    if (c.type_head >= 0) {
      EXPECT_EQ(CheckRow(false, MakeRecord("bbbb", 4, 20, '1')) == 0, c.rows_head);
      EXPECT_EQ(CheckRow(true, MakeRecord("bbbb", 4, 20, '1')) == 0, c.rows_copy);
    }
  }
}

// A restart set written before trees carried a generation: an owed insert
// into a table of 16384-byte pages, then an owed rewrite of it that keeps
// both lengths, stamped with the top page of the tree it was written over
// (the kernel that wrote it changed that page in place). The replay judges
// the stamp before it changes anything: the rewrite is owed and carried
// out after the insert, on the head and on the copy, though the insert
// moved the top page first (marking the tree, generation 1999999, and the
// rewrite counts that on to 0). One of the same set stamped with the
// generation is carried out as well. A replay run again after a kill that
// came once the moved top page (or the new top page of a tree the inserts
// grew) was on disk, the rewrite not yet carried out, finds the rewrite
// owed by that mark. In the same set, the top page of a table that no
// rebuild is owed to moves as in any write set.
TEST_F(RestartRecordsTest, AnOwedRewriteStampedWithItsTopPageIsCarriedOutAfterAnOwedInsert) {
  enum Before { kNothing, kMoved, kGrown };  // what a killed replay left on disk
  struct Case {
    const char* what;
    int32_t known;
    Before before;
    int32_t generation;  // after
  } cases[] = {
      {"stamped with its top page", kOldTreeTop, kNothing, 0},
      {"stamped with its generation", kOldTreeGeneration, kNothing, 1},
      {"top page stamp, a killed replay moved the top", kOldTreeTop, kMoved, 0},
      {"top page stamp, a killed replay grew the tree", kOldTreeTop, kGrown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Pages of 2048 bytes are never moved: the tree grows a new top page.
    Table t = FilledTable(72, 40, c.before == kGrown ? 2048 : 16384);
    const Table other = FilledTable(73, 40);
    const int32_t top = Top(t), other_top = Top(other);
    int last = 40;  // the owed inserts are rows 40 up to this
    if (c.before != kNothing) {
      // The killed replay's inserts, its root page on disk.
      const TopPagePolicies marked{{{db_, 72}, TopPagePolicy::kMarkOwed}};
      DKSetTopPagePolicies(&marked);
      EXPECT_EQ(Insert(t, FieldsRow(last), 1), 0);
      while (c.before == kGrown && Levels(t) == 1 && last < 400)
        EXPECT_EQ(Insert(t, FieldsRow(++last), 1), 0);
      DKSetTopPagePolicies(nullptr);
      int32_t pag[PAGREQ_WORDS] = {db_, 0, 0, 0, -1, 0, 1, 0};
      EXPECT_EQ(DKPAG0(pag, PAG_WRITE_SETS_UP_TO), 0);
      Flush();
      ASSERT_NE(Top(t), top);
      ASSERT_EQ(TreeGeneration(RootEntry(t).data() + 1), kTopMovedRebuildOwed);
    }
    CloseTable(t);
    CloseTable(other);
    const int32_t set = TransSet(5);
    Append(set, 5, {32, 0, 5, -1});
    Append(set, 5, OwedInsert(73, FieldsRow(41)));
    for (int i = 40; i <= last; ++i) Append(set, 5, OwedInsert(72, FieldsRow(i)));
    Append(set, 5, OwedSwap(72, c.known == kOldTreeTop ? top : 0, c.known));
    EXPECT_EQ(Replay(5, db_), 0);
    std::vector<std::string> expected;
    for (int i = 0; i <= last; ++i) expected.push_back(Swapped(FieldsRow(i)));
    int32_t open[CRT_WORDS] = {3, 0, 5, -1, 0, 72, 8, 20};
    DKOPT1(open);
    ASSERT_EQ(open[RQ_STATUS], 0);
    const Table head{open[RQ_TABLE], 72, 8, 20};
    EXPECT_EQ(ReadTree(head).records, expected) << "the head's rewrite was skipped";
    EXPECT_EQ(TableTest::Records(area_[head.entry + TBE_NEXT], head), expected)
        << "the copy's rewrite was skipped";
    EXPECT_EQ(TreeGeneration(RootEntry(head).data() + 1), c.generation);
    open[RQ_STATUS] = 0;
    DKCLT1(open);
    int32_t reopen[CRT_WORDS] = {3, 0, 5, -1, 0, 73, 8, 20};
    DKOPT1(reopen);
    ASSERT_EQ(reopen[RQ_STATUS], 0);
    const Table moved{reopen[RQ_TABLE], 73, 8, 20};
    EXPECT_EQ(ReadTree(moved).records.size(), 41u);
    EXPECT_NE(Top(moved), other_top) << "a top page changed in place";
    EXPECT_EQ(TreeGeneration(RootEntry(moved).data() + 1), 0);
    reopen[RQ_STATUS] = 0;
    DKCLT1(reopen);
  }
}

// Two rewrites of one table written by one work: both are stamped with the
// tree's generation before the commit applies either. A kill leaves none,
// the first or both applied on the file; the replay of the restart set
// holding both (stamps as written) must carry out each owed one once, in
// order, on the head and on the copy. Rows hold a key and two six-byte
// fields a and b: the first rewrite swaps them, the second copies the first
// field over the second, so only both once in order leave (b, b). A second
// work's rewrite, stamped after the first work's apply, is told by its own
// stamp alone, also when it carries the first one's work number: the
// numbers start again at each start of the server, and a restart set owed
// to a copy gathers records of several runs.
TEST_F(RestartRecordsTest, TwoRewritesOfOneTableInOneWorkAreEachCarriedOutOnce) {
  auto row = [](int i) {
    return "k" + std::to_string(10000000 + i).substr(1) + std::string(6, 'a') +
           std::string(6, 'b');
  };
  // A rewrite of table 72 (entry `t`) along copy steps, written by `work`.
  auto rewrite = [](const Table& t, int32_t work,
                    std::initializer_list<std::pair<int32_t, int32_t>> steps) {
    std::vector<int32_t> b = OwedRewrite(72, steps);
    b[1] = work;
    b[RQ_TABLE] = t.entry;
    b[ALR_TARGET] = t.entry;
    return b;
  };
  // The commit's apply, in place on the head and on the copy.
  auto apply = [](std::vector<int32_t> b, const Table& head, const Table& copy) {
    for (const Table& on : {head, copy}) {
      b[RQ_TABLE] = on.entry;
      b[ALR_TARGET] = on.entry;
      b[RQ_STATUS] = -2;
      DKEXE1(4, b.data());
      EXPECT_EQ(b[RQ_STATUS], 0);
    }
  };
  struct Case {
    const char* what;
    bool one_work;  // else the second is a later work's, stamped after the first's apply
    int applied;    // rewrites the live run applied before the kill
    int32_t second_work = 8;  // the later work's number
  } cases[] = {
      {"one work, none applied", true, 0},
      {"one work, the first applied", true, 1},
      {"one work, both applied", true, 2},
      {"two works, the first applied", false, 1},
      {"two works, both applied", false, 2},
      {"two runs' works of one number, the first applied", false, 1, 7},
      {"two runs' works of one number, both applied", false, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Table t = CreateTable(72, 8, 20);
    const Table copy{area_[t.entry + TBE_NEXT], 72, 8, 20};
    for (int i = 0; i < 30; ++i)
      for (const Table& on : {t, copy}) ASSERT_EQ(Insert(on, row(i)), 0);
    auto swap = rewrite(t, 7, {{8, 0}, {6, 14}, {6, 8}});
    auto spread = rewrite(t, c.one_work ? 7 : c.second_work, {{8, 0}, {6, 8}, {6, 8}});
    ASSERT_EQ(DKALRStampTree(swap.data()), 0);
    if (c.one_work) {
      ASSERT_EQ(DKALRStampTree(spread.data()), 0);
    }
    if (c.applied >= 1) apply(swap, t, copy);
    if (!c.one_work) {
      ASSERT_EQ(DKALRStampTree(spread.data()), 0);
    }
    if (c.applied >= 2) apply(spread, t, copy);
    Flush();
    int32_t close[CRT_WORDS] = {0, 0, 5, 0, t.entry, 72};
    DKCLT1(close);
    const int32_t set = TransSet(5);
    Append(set, 5, {32, 0, 5, -1});
    Append(set, 5, swap);
    Append(set, 5, spread);
    EXPECT_EQ(Replay(5, db_), 0);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) expected.push_back(row(i).substr(0, 8) + std::string(12, 'b'));
    int32_t generation = -1;
    ExpectRows(72, expected, &generation);
    EXPECT_EQ(generation, 2);
  }
}

// A restart set written before trees carried a generation owes several
// rewrites of one table, each stamped with a top page: by one work, all
// with the tree's top; or by later works, each with the top of the tree
// the live run had built by then. A replay carries out the first `done` of
// them and is killed (here: a replay of the same set whose later rewrites
// lie in a section settled already, so that it stops there, its changes
// in the pool as a kill after a write of every page leaves them). The
// replay of the whole set after it must carry out each later rewrite once,
// in order, on the head and on the copy. Rows hold a key and two six-byte
// fields: two rewrites swap, then copy the first field over the second;
// three swap, swap, copy; only each once in order leaves the fields
// expected. A case with an owed insert before them has the top page moved
// before the kill.
TEST_F(RestartRecordsTest, OwedRewritesStampedWithTopPagesAreEachCarriedOutOnceAcrossAKill) {
  struct Case {
    const char* what;
    int count;      // rewrites owed
    bool one_work;  // all stamped with the top, else each with the tree it met
    int done;       // carried out by the killed replay
    bool insert;    // an owed insert comes first
  } cases[] = {
      {"one work, two, the first done", 2, true, 1, false},
      {"later works, two, the first done", 2, false, 1, false},
      {"one work, three, the first done", 3, true, 1, false},
      {"one work, three, two done", 3, true, 2, false},
      {"later works, three, two done", 3, false, 2, false},
      {"one work, three, the top moved and none done", 3, true, 0, true},
      {"one work, three, the top moved and the first done", 3, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const Table t = FilledTable(72, 30);
    const int32_t top = Top(t);
    CloseTable(t);
    std::vector<std::vector<int32_t>> rewrites;
    for (int i = 0; i < c.count; ++i) {
      std::vector<int32_t> b = i + 1 < c.count ? OwedRewrite(72, {{8, 0}, {6, 14}, {6, 8}})
                                               : OwedRewrite(72, {{8, 0}, {6, 8}, {6, 8}});
      b[1] = c.one_work ? 7 : 7 + i;
      b[ALR_OLD_TREE] = c.one_work || i == 0 ? top : top + 100 + i;
      b[ALR_OLD_TREE_KNOWN] = kOldTreeTop;
      rewrites.push_back(b);
    }
    // The set, its rewrites from `settled` on in a section settled already.
    auto owe = [&](int settled) {
      const int32_t set = TransSet(5);
      ASSERT_EQ(Records(set, 5).size(), 0u);
      Append(set, 5, {32, 0, 5, -1});
      if (c.insert) Append(set, 5, OwedInsert(72, FieldsRow(30)));
      for (int i = 0; i < c.count; ++i) {
        if (i == settled) Append(set, 5, {30, 0, 5, -1});
        Append(set, 5, rewrites[i]);
      }
    };
    owe(c.done);
    EXPECT_EQ(Replay(5, db_), 0);
    Flush();
    owe(c.count);
    EXPECT_EQ(Replay(5, db_), 0);
    std::vector<std::string> expected;
    for (int i = 0; i < (c.insert ? 31 : 30); ++i) {
      const std::string row = FieldsRow(i);
      const std::string kept = row.substr(c.count == 2 ? 14 : 8, 6);
      expected.push_back(row.substr(0, 8) + kept + kept);
    }
    int32_t generation = -1;
    ExpectRows(72, expected, &generation);
    EXPECT_EQ(generation, 0);
  }
}

// A rewrite stamped with a top page that is not the tree's top when the
// replay starts is done, though a change replayed before it moves the top
// to that page: a page freed when the rewrite installed its tree is
// free again for the move. The page the move takes is found by a first
// replay of the insert alone.
TEST_F(RestartRecordsTest, ARewriteJudgedDoneStaysDoneWhenTheTopMovesToItsStampedPage) {
  int32_t taken = 0;
  for (bool with_rewrite : {false, true}) {
    SCOPED_TRACE(with_rewrite ? "the insert and the rewrite" : "the insert alone");
    TearDown();
    SetUp();
    const Table t = FilledTable(72, 40);
    CloseTable(t);
    const int32_t set = TransSet(5);
    Append(set, 5, {32, 0, 5, -1});
    Append(set, 5, OwedInsert(72, FieldsRow(40)));
    if (with_rewrite) Append(set, 5, OwedSwap(72, taken, kOldTreeTop));
    EXPECT_EQ(Replay(5, db_), 0);
    if (with_rewrite) {
      std::vector<std::string> expected;
      for (int i = 0; i <= 40; ++i) expected.push_back(FieldsRow(i));
      ExpectRows(72, expected);  // the done rewrite not carried out again
      continue;
    }
    int32_t open[CRT_WORDS] = {3, 0, 5, -1, 0, 72, 8, 20};
    DKOPT1(open);
    ASSERT_EQ(open[RQ_STATUS], 0);
    taken = Top({open[RQ_TABLE], 72, 8, 20});
    open[RQ_STATUS] = 0;
    DKCLT1(open);
  }
}

// A restart set holds, in a section settled already, a rewrite of table 72,
// its drop and the table made again under the same number; then, owed, a
// rewrite of the new table by a work of the same number (a later run's).
// Both rewrites are stamped with generation 0, the first over the old tree,
// the second over the new one: the second is owed on the new tree, which
// the old table's rewrite is no earlier rebuild of.
TEST_F(RestartRecordsTest, ARewriteOfATableMadeAgainIsNotCountedUpByTheDroppedTablesRewrite) {
  const Table t = FilledTable(72, 30);
  CloseTable(t);
  auto by_work_7 = [](std::vector<int32_t> b) {
    b[1] = 7;
    b[ALR_OLD_TREE] = 0;
    b[ALR_OLD_TREE_KNOWN] = kOldTreeGeneration;
    return b;
  };
  std::vector<int32_t> create = TableRecord(9, 72);
  create[RQ_KEY_LENGTH] = 8;
  const int32_t set = TransSet(5);
  Append(set, 5, {30, 0, 5, -1});
  Append(set, 5, by_work_7(OwedSwap(72, 0, kOldTreeGeneration)));
  Append(set, 5, TableRecord(8, 72));
  Append(set, 5, create);
  Append(set, 5, {32, 0, 5, -1});
  Append(set, 5, by_work_7(OwedRewrite(72, {{8, 0}, {6, 8}, {6, 8}})));
  EXPECT_EQ(Replay(5, db_), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i)
    expected.push_back(FieldsRow(i).substr(0, 14) + FieldsRow(i).substr(8, 6));
  ExpectRows(72, expected);
}

TEST_F(RestartRecordsTest, ACreatedTableAppearsOnEveryCopy) {
  const int32_t set = TransSet(5);
  Append(set, 5, {32, 0, 5, -1});
  Append(set, 5, TableRecord(9, 71));
  EXPECT_EQ(Replay(5, db_), 0);
  EXPECT_EQ(RootType(db_, 71), 0);
  EXPECT_EQ(RootType(copy_, 71), 0);
}

TEST_F(RestartRecordsTest, RecordsWithoutARoutineAreReportedAndDamagedOnesSkipped) {
  const int32_t set = TransSet(5);
  Append(set, 5, {32, 0, 5, -1});
  Append(set, 5, {14, 0, 5});     // a restore directory stamp cut short
  Append(set, 5, {27, 0, 5, 0});  // no such record
  std::vector<int32_t> insert = TableRecord(1);
  const std::string row = MakeRecord("cccc", 4, 20, '2');
  std::memcpy(insert.data() + RQ_RECORD, row.data(), row.size());
  Append(set, 5, insert);
  EXPECT_EQ(Replay(5, db_), 0);
  EXPECT_TRUE(Logged("restart set corrupt, value = 14"));
  EXPECT_TRUE(Logged("restart set corrupt, value = 27"));
  // The replay went on past both.
  EXPECT_EQ(CheckRow(false, row), 0);
  EXPECT_EQ(CheckRow(true, row), 0);
}

TEST_F(RestartRecordsTest, TheLogReplayCopiesOwedRecordsIntoTheLogTableAndDropsTheSet) {
  const int32_t log = Create("log", 400, 3, 1);
  area_[BP_LOG_ENTRY] = log;
  const int32_t log_table = TransSet(8, 3);
  area_[BP_LOG_TABLE] = log_table;
  const int32_t set = TransSet(3);
  Append(set, 3, {32, 0, 3, -1});
  Append(set, 3, {1, 41, 5, 0, 0, 70, 0, 20, 0, 0, 7});
  std::vector<int32_t> header(WSH_DATABANKS + 1, 0);
  header[0] = kCodeHeader;
  header[1] = 41;
  Append(set, 3, header);
  // A header that carries its commit key already.
  header[1] = 42;
  std::memcpy(header.data() + WSH_COMMIT_KEY, "2001020304050607", 16);
  Append(set, 3, header);
  EXPECT_EQ(Replay(3, log), 0);
  const auto logged = Records(log_table, 8);
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0][0], 1);
  EXPECT_EQ(logged[0][RQ_RECORD], 7);
  EXPECT_EQ(logged[1][0], kCodeHeader);
  // The header without a key gets the time of the replay in words 16 to
  // 19; the one with a key keeps it.
  auto key = [](const std::vector<int32_t>& h) {
    return std::string(reinterpret_cast<const char*>(h.data() + WSH_COMMIT_KEY), 16);
  };
  EXPECT_EQ(key(logged[1]).substr(0, 2), "20");
  EXPECT_EQ(key(logged[1]).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(key(logged[2]), "2001020304050607");
  EXPECT_TRUE(Owed(3).empty());
}

class TransCopyTest : public RestartRecordsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The rows of a table in key order, each with the leaf it lies on.
  std::vector<std::pair<int32_t, std::string>> Leaves(const Table& t) {
    std::vector<int32_t> b(CursorBlockWords(t.length) + 1, 0);
    b[CUR_TABLE] = t.entry;
    b[CUR_TBL] = t.tbl;
    b[CUR_KEY_LENGTH] = t.key;
    b[CUR_RECORD_LENGTH] = t.length;
    std::vector<std::pair<int32_t, std::string>> rows;
    for (b[CUR_STATUS] = FET_FROM_KEY;; b[CUR_STATUS] = FET_NEXT) {
      DKFET1(b.data());
      if (b[CUR_STATUS] != 0) break;
      rows.emplace_back(b[CUR_PAGE],
                        std::string(reinterpret_cast<const char*>(b.data() + CUR_RECORD),
                                    static_cast<size_t>(t.length)));
    }
    EXPECT_EQ(b[CUR_STATUS], kStatusEnd);
    return rows;
  }
};

TEST_P(TransCopyTest, AStaleTransCopyIsRebuiltFromTheTransDatabank) {
  const bool by_record = GetParam();
  const int32_t copy = Create("transcopy", 800, 2, 2);
  GiveTransRootPage(copy);
  area_[trans_ + DBE_DEPENDENT] = copy;  // chained behind the TRANS databank
  const int32_t set = TransSet(6);
  ASSERT_EQ(area_[area_[set + TBE_NEXT] + TBE_DATABANK], copy);
  // Records the copy missed: appended on the TRANS databank alone.
  for (int32_t i = 1; i <= 5; ++i) Append(set, 6, {1, i, 5, 0, 0, 70, 0, 20, 0, 0, 100 + i});
  int32_t kernel[CRT_WORDS] = {0, 0, 2, 10, 0, 5, 128, 148};
  DKCRT1(kernel);
  ASSERT_EQ(kernel[RQ_STATUS], 0);
  const Table head5 = {kernel[RQ_TABLE], 5, 128, 148};
  ASSERT_EQ(Insert(head5, MakeRecord("kernel row", 128, 148, 'k')), 0);
  // Rows enough for several leaves, inserted out of order.
  for (int32_t i = 0; i < 60; ++i)
    ASSERT_EQ(Insert(head5, MakeRecord("row " + std::to_string(100 + i * 37 % 60), 128, 148)), 0);
  if (by_record) {
    // Record 17 of TRANS owed in its restart set: the copy came online.
    const int32_t owed = TransSet(2);
    Append(owed, 2, {32, 0, 2, -1});
    Append(owed, 2, {17, 0, 2, 2});
    ASSERT_EQ(Replay(2, trans_), 0);
  } else {
    int32_t rq[RSD_WORDS] = {-1, copy, 2, -1};
    ASSERT_EQ(DKRET1(rq), 0);
  }
  // The replay at an open closes the tables it leaves unused: opened again.
  int32_t open6[CRT_WORDS] = {3, 0, 2, kKindSet, 0, 6};
  DKOPT1(open6);
  ASSERT_EQ(open6[RQ_STATUS], 0);
  const int32_t head_set = open6[RQ_TABLE], copy_set = area_[head_set + TBE_NEXT];
  EXPECT_EQ(Records(copy_set, 6), Records(head_set, 6));
  EXPECT_EQ(Records(copy_set, 6).size(), 5u);
  int32_t open5[CRT_WORDS] = {3, 0, 2, -1, 0, 5, 128, 148};
  DKOPT1(open5);
  ASSERT_EQ(open5[RQ_STATUS], 0);
  const Table copy5 = {area_[open5[RQ_TABLE] + TBE_NEXT], 5, 128, 148};
  EXPECT_EQ(Check(copy5, MakeRecord("kernel row", 128, 148, 'k')), 0);
  // Copied page by page: the same rows, on whole leaves but the last.
  const std::vector<std::pair<int32_t, std::string>> copied = Leaves(copy5);
  const std::vector<std::pair<int32_t, std::string>> source =
      Leaves({open5[RQ_TABLE], 5, 128, 148});
  ASSERT_EQ(copied.size(), 61u);
  std::map<int32_t, int32_t> per_page;
  for (size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i].second, source[i].second) << i;
    ++per_page[copied[i].first];
  }
  const int32_t per_leaf = (RootEntry(copy5)[7] - kPageHeaderBytes) / 148;
  ASSERT_GE(per_page.size(), 2u);
  EXPECT_EQ(per_page.size(), (61u + per_leaf - 1) / per_leaf);
  for (int32_t* b : {open6, open5}) {
    b[RQ_STATUS] = 0;
    DKCLT1(b);
  }
  EXPECT_EQ(FileWord("transcopy", kHeaderUnit, HDR_CLOSE_MARK), 0);
  area_[trans_ + DBE_DEPENDENT] = 0;
}

INSTANTIATE_TEST_SUITE_P(DirectOrByRecord17, TransCopyTest, ::testing::Bool());

}  // namespace

namespace {

TEST_F(RestartRecordsTest, AnOwedDeleteOfAnExtentRowExplainsItsUnitsReachedTwice) {
  TestWordStorage storage(4000);
  storage.Install();
  ASSERT_EQ(DKRecordUnitsReachedTwice(db_, {2990, 3000, 3001, 3002, 3010}), 0);
  const int32_t set = TransSet(5);
  Append(set, 5, {32, 0, 5, -1});
  // A directory row of a table of extents: three 2048-byte pages from unit
  // 3000. A delete settles whatever databank the row was of (DID 6).
  Append(set, 5, DirectoryRowRecord(4, 6, 3000, 2048, 3));
  int32_t rq[RSD_WORDS] = {-1, db_, 5, -1};
  EXPECT_EQ(DKRSL1(rq), 0);
  EXPECT_EQ(DKUnitsReachedTwice(db_), (std::vector<int32_t>{2990, 3010}));
  DKForgetUnitsReachedTwice(db_);
  TestWordStorage::Uninstall();
}

}  // namespace

namespace {

// Each table operation reaches its own routine on both copies; these
// records carry no format, so each routine refuses it under its own name,
// the copies are disabled and the replay ends with their error word.
TEST_F(RestartRecordsTest, EachTableOperationReachesItsRoutineOnEveryCopy) {
  struct Case {
    int32_t code;
    const char* routine;
    int32_t result, reports;
  } cases[] = {
      {7, "DKDCT1", -67, 2},  {10, "DKACT1", -67, 2}, {11, "DKCRX1", -86, 2},
      {23, "DKRCX1", -86, 2}, {24, "DKALR1", -67, 2},
  };
  // The two copies' reports are alike: each written, none taken for a
  // repeat of the other.
  TestLogClock clock(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    TearDown();
    SetUp();
    log_.records.clear();
    const int32_t set = TransSet(5);
    Append(set, 5, {32, 0, 5, -1});
    Append(set, 5, TableRecord(c.code));
    EXPECT_EQ(Replay(5, db_), c.result);
    int32_t reports = 0;
    const std::string name = std::string("in function ") + c.routine;
    for (const LogRecord& r : log_.records)
      for (const std::string& line : r.lines) reports += line.find(name) != std::string::npos;
    EXPECT_EQ(reports, c.reports);
  }
}

}  // namespace

namespace {

TEST_F(RestartRecordsTest, TheSystemDatabankReplayedWithoutTheLogKeepsItsSetAndIsOwedAgain) {
  const int32_t sys = Create("sys", 2000, 1, 1);
  area_[BP_LOG_TABLE] = 0;
  area_[BP_SYSDB_RESTARTED] = 1;
  // TBLs are the kernel's, not a databank's: the system databank's own.
  int32_t c[CRT_WORDS] = {0, 0, 1, 10, 0, 71, 4, 20};
  DKCRT1(c);
  ASSERT_EQ(c[RQ_STATUS], 0);
  c[RQ_STATUS] = 0;
  DKCLT1(c);
  const int32_t set = TransSet(1);
  Append(set, 1, {32, 0, 1, -1});
  std::vector<int32_t> insert = TableRecord(1, 71);
  insert[RQ_DID] = 1;
  const std::string row = MakeRecord("ssss", 4, 20, '9');
  std::memcpy(insert.data() + RQ_RECORD, row.data(), row.size());
  Append(set, 1, insert);
  Append(set, 1, {31, 0, 1, 1});
  EXPECT_EQ(Replay(1, sys), 0);
  EXPECT_EQ(area_[BP_SYSDB_RESTARTED], 0);
  // Applied, the marks as they were, the set kept.
  int32_t open[CRT_WORDS] = {3, 0, 1, -1, 0, 71, 4, 20};
  DKOPT1(open);
  ASSERT_EQ(open[RQ_STATUS], 0);
  EXPECT_EQ(Check({open[RQ_TABLE], 71, 4, 20}, row), 0);
  open[RQ_STATUS] = 0;
  DKCLT1(open);
  const auto records = Owed(1);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0][0], 32);
  EXPECT_EQ(records[2][0], 31);
}

TEST_F(RestartRecordsTest, AStampOwedToABackupCopyIsLeftAlone) {
  area_[copy_ + DBE_KIND] = DBT_BACKUP;
  const int32_t set = TransSet(5);
  Append(set, 5, {31, 0, 5, 4});
  Append(set, 5, {13, 0, 307, 7, 0, 12, 0, 0, 0, 0});
  log_.records.clear();
  EXPECT_EQ(Replay(5, db_), 0);
  EXPECT_TRUE(log_.records.empty());
  EXPECT_EQ(FileWord("copy", kHeaderUnit, HDR_RESTORE_DIRECTORY), 0);
}

}  // namespace

namespace {

TEST_F(RestartRecordsTest, AnAppendForADidThatNamesAnotherTableIsRefused) {
  // TBL 70 is a table of DID 5: a databank with DID 70 would find it in
  // the table hash in place of its restart set.
  std::vector<int32_t> b(static_cast<size_t>(SetRequestBlockWords()), 0);
  b[SETRQ_LENGTH] = 4;
  b[SETRQ_RECORD] = 1;
  EXPECT_EQ(DKAppendRestartRecord(b, 70, -1), -46);
  EXPECT_EQ(b[SETRQ_RC], -46);
  // Given back as it was found: the table is still in use by nobody.
  EXPECT_EQ(area_[DKHMI0(area_[BP_TABLE_HASH], 70) + TBE_USES], 0);
  EXPECT_EQ(CheckRow(false, MakeRecord("bbbb", 4, 20, '1')), 0);
}

}  // namespace

namespace {

TEST_F(RestartRecordsTest, ADatabankThatOwesNothingLogsNothing) {
  log_.records.clear();
  EXPECT_EQ(Replay(5, db_), 0);
  int32_t rq[RSD_WORDS] = {-1, db_, 5, -1};
  EXPECT_EQ(DKRSL1(rq), 0);
  EXPECT_TRUE(log_.records.empty());
}

}  // namespace

namespace {

// Records 13 and 14 carry, as record access builds them from a backup's
// table descriptor, record access's DID (word 2, a databank entry of the
// process that wrote it, no key after a restart), the logical id that is
// the kernel's DID whose slot (word 3) and its stamp (word 5); the key's
// text after it (words 6 to 9) is no stamp.
TEST_F(RestartRecordsTest, StampsOwedToEveryCopyReachTheirRestoreDirectories) {
  const int32_t set = TransSet(5);
  constexpr int32_t kText = 0x30303030;  // "0000"
  Append(set, 5, {32, 0, 5, -1});
  Append(set, 5, {13, 0, 307, 7, 0, 12, kText, kText, kText, kText});
  EXPECT_EQ(Replay(5, db_), 0);
  for (const char* file : {"tables", "copy"}) {
    SCOPED_TRACE(file);
    const int32_t directory = FileWord(file, kHeaderUnit, HDR_RESTORE_DIRECTORY);
    ASSERT_GT(directory, 1);
    // The first slot: DID, stamp (one behind the record's), sequence, state.
    EXPECT_EQ(FileWord(file, directory, 4), 7);
    EXPECT_EQ(FileWord(file, directory, 5), 11);
    EXPECT_EQ(FileWord(file, directory, 7), 1);
  }
  // A stamp that does not fit the slot only warns at an open.
  const int32_t again = TransSet(5);
  Append(again, 5, {32, 0, 5, -1});
  Append(again, 5, {13, 0, 307, 7, 0, 30, kText, kText, kText, kText});
  log_.records.clear();
  EXPECT_EQ(Replay(5, db_), 0);
  EXPECT_TRUE(Logged("restore needed due to invalid timestamp"));
}

}  // namespace
