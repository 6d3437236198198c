// Bulk loads against single inserts of the same rows: runs, duplicates, an
// empty load, a load into a table that has records, a load that fails
// half-way (the table keeps every record it had), and an index created from
// its table against the entries a model derives from the rows.
#include "dk/bulk_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "dk/index_create.h"
#include "dk/table_cursor.h"
#include "dk/tests/table_fixture.h"

namespace {

class BulkLoadTest : public TableTest {
 protected:
  void Shape() override {
    TableTest::Shape();
    params_.pages[PG_2K] = 400;
    params_.pages[PG_16K] = 60;
  }
  std::vector<int32_t> LoadBlock(const Table& t) {
    std::vector<int32_t> b(static_cast<size_t>(LoadBlockWords(t.length)) + 1, 0);
    b[LOA_TABLE] = t.entry;
    b[LOA_TBL] = t.tbl;
    b[LOA_KEY_LENGTH] = t.key;
    b[LOA_RECORD_LENGTH] = t.length;
    return b;
  }
  // A DKRCX1 block: index `index_tbl` (type 2) over `base`, its entries the
  // first `entry` bytes of the records.
  static std::vector<int32_t> RebuildBlock(const Table& base, int32_t index_tbl, int32_t entry) {
    std::vector<int32_t> b(RCX_FIRST_PART + 3, 0);
    b[RQ_DID] = 5;
    b[CRX_INDEX_TYPE] = 2;
    b[RQ_TABLE] = base.entry;
    b[RQ_TBL] = base.tbl;
    b[CRX_BASE_RECORD_LENGTH] = base.length;
    b[CRX_INDEX_TBL] = index_tbl;
    b[CRX_KEY_LENGTH] = entry;
    b[CRX_ENTRY_LENGTH] = entry;
    b[RCX_PARTS] = 1;
    b[RCX_FIRST_PART + 1] = entry;
    return b;
  }
  // Opens index `tbl` of type code `type`, entries of `length` bytes.
  static Table OpenIndex(int32_t tbl, int32_t type, int32_t length, int32_t method = 0) {
    int32_t crt[CRT_WORDS] = {};
    crt[RQ_DID] = 5;
    crt[RQ_TYPE] = type;
    crt[RQ_TBL] = tbl;
    crt[RQ_KEY_LENGTH] = length;
    crt[RQ_RECORD_LENGTH] = length;
    crt[RQ_METHOD] = method;
    DKEXE1(16, crt);
    EXPECT_EQ(crt[RQ_STATUS], 0);
    return {crt[RQ_TABLE], tbl, length, length};
  }
  int32_t Add(std::vector<int32_t>& b, const std::string& r) {
    std::memcpy(b.data() + LOA_RECORD, r.data(), r.size());
    b[LOA_STATUS] = 0;
    DKEXE1(40, b.data());
    return b[LOA_STATUS];
  }
  int32_t End(std::vector<int32_t>& b) {
    b[LOA_STATUS] = kLoadEndOfInput;
    DKEXE1(40, b.data());
    return b[LOA_STATUS];
  }
  // The runs an ended load wrote, from its work page.
  int32_t Runs(const std::vector<int32_t>& b) {
    int32_t cb = Get(db_, b[LOA_CONTROL], kControlPageSize, GET_SHARED);
    int32_t work = PageWords(cb)[CP_WORK_PAGE];
    DKPUT0(PUT_END_SHARED, cb);
    const int32_t size = LoadWord(BP_MAX_PAGE_SIZE);
    int32_t wb = Get(db_, work, size, GET_SHARED);
    int32_t runs = reinterpret_cast<int32_t*>(PageBytes(wb) + size - kLoadStateBytes)[LS_RUNS];
    DKPUT0(PUT_END_SHARED, wb);
    return runs;
  }
  // Load, merge and build; the status of the first step that fails.
  int32_t LoadAll(const Table& t, const std::vector<std::string>& rows,
                  int32_t* duplicates = nullptr, int32_t* runs = nullptr) {
    auto b = LoadBlock(t);
    for (const std::string& r : rows)
      if (int32_t rc = Add(b, r)) return rc;
    if (int32_t rc = End(b)) return rc;
    if (runs) *runs = b[LOA_CONTROL] ? Runs(b) : 0;
    DKEXE1(42, b.data());
    if (b[LOA_STATUS] != 0) return b[LOA_STATUS];
    b[LOA_STATUS] = 0;
    DKEXE1(7, b.data());
    if (duplicates) *duplicates = b[LOA_DUPLICATES];
    return b[LOA_STATUS];
  }
  int32_t FreeUnits() {
    int32_t b = Get(db_, 0, kUnitBytes, GET_SHARED);
    int32_t free = PageWords(b)[BMP_FREE];
    DKPUT0(PUT_END_SHARED, b);
    return free;
  }
};

std::string Row(uint32_t n, int32_t key, int32_t length, char fill) {
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i)
    k[static_cast<size_t>(i)] = "0123456789abcdef"[(n >> (28 - 4 * i)) & 15];
  return MakeRecord(k, key, length, fill);
}

TEST_F(BulkLoadTest, InputInKeyOrderMakesOneRunAndAnEmptyLoadAnEmptyTree) {
  Table t = CreateTable(60, 8, 100);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 3000; ++i) rows.push_back(Row(i, 8, 100, 'x'));
  int32_t runs = 0;
  ASSERT_EQ(LoadAll(t, rows, nullptr, &runs), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ReadTree(t).records, rows);
  std::reverse(rows.begin(), rows.end());
  Table u = CreateTable(61, 8, 100);
  ASSERT_EQ(LoadAll(u, rows, nullptr, &runs), 0);
  EXPECT_GT(runs, 1);
  Table e = CreateTable(62, 8, 100);
  ASSERT_EQ(LoadAll(e, {}, nullptr, &runs), 0);
  EXPECT_EQ(Levels(e), 0);
  EXPECT_EQ(Top(e), 0);
}

// The tree of a load into an empty table reaches the file before the root
// entry that names it; read back from the file it is the same.
TEST_F(BulkLoadTest, ALoadedTreeReadsBackFromTheFile) {
  Table t = CreateTable(59, 8, 100, 2048, 2048);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 2000; ++i) rows.push_back(Row(i * 2654435761u % 100000, 8, 100, 'f'));
  ASSERT_EQ(LoadAll(t, rows), 0);
  const auto loaded = ReadTree(t).records;
  Flush();
  int32_t drop[PAGREQ_WORDS] = {db_, 0, 0, 0, -1, 0, 0, 0};
  ASSERT_EQ(DKPAG0(drop, 3), 0);
  EXPECT_EQ(ReadTree(t).records, loaded);
  EXPECT_GE(Levels(t), 2);
}

TEST_F(BulkLoadTest, DuplicatesRaiseTheCountAndTheFirstRowStays) {
  Table t = CreateTable(63, 8, 100);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 50; ++i) rows.push_back(Row(i, 8, 100, 'a'));
  // The same keys again, in a later run and in the run being written.
  for (uint32_t i = 0; i < 50; i += 5) rows.push_back(Row(i, 8, 100, 'b'));
  rows.push_back(Row(49, 8, 100, 'c'));
  int32_t duplicates = 0;
  ASSERT_EQ(LoadAll(t, rows, &duplicates), 0);
  EXPECT_EQ(duplicates, 11);
  auto tree = ReadTree(t).records;
  ASSERT_EQ(tree.size(), 50u);
  for (const std::string& r : tree) EXPECT_EQ(r.back(), 'a');
}

struct LoadShape {
  const char* name;
  int32_t key, length, data_size, index_size, rows, keys;
  int32_t method = 0;
};
void PrintTo(const LoadShape& s, std::ostream* out) {
  *out << s.name;
}

class BulkLoadModelTest : public BulkLoadTest, public ::testing::WithParamInterface<LoadShape> {};

// Random rows loaded in bulk give the tree that inserting them one by one
// gives, record for record; rows of one key differ, and as an insert of a
// key that is there changes nothing, the load keeps the first of them.
TEST_P(BulkLoadModelTest, TheLoadedTreeHoldsWhatSingleInsertsHold) {
  const LoadShape s = GetParam();
  Table loaded = CreateTable(70, s.key, s.length, s.data_size, s.index_size, nullptr, s.method);
  Table inserted = CreateTable(71, s.key, s.length, s.data_size, s.index_size, nullptr, s.method);
  std::mt19937 rng(11);
  std::vector<std::string> rows;
  for (int32_t i = 0; i < s.rows; ++i) {
    uint32_t n = rng() % static_cast<uint32_t>(s.keys);
    rows.push_back(Row(n, s.key, s.length, static_cast<char>('a' + i % 26)));
  }
  for (const std::string& r : rows) ASSERT_GE(Insert(inserted, r), 0);
  int32_t duplicates = 0;
  ASSERT_EQ(LoadAll(loaded, rows, &duplicates), 0);
  const auto expected = ReadTree(inserted).records;
  EXPECT_EQ(ReadTree(loaded).records, expected);
  EXPECT_EQ(duplicates, s.rows - static_cast<int32_t>(expected.size()));
  // The loaded tree takes further records as any tree does.
  for (uint32_t i = 0; i < 200; ++i) {
    std::string r = Row(0x7fff0000 + i, s.key, s.length, 'z');
    ASSERT_EQ(Insert(loaded, r), 0);
    ASSERT_EQ(Insert(inserted, r), 0);
  }
  EXPECT_EQ(ReadTree(loaded).records, ReadTree(inserted).records);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BulkLoadModelTest,
    ::testing::Values(LoadShape{"small_pages", 8, 100, 2048, 2048, 4000, 3000},
                      LoadShape{"long_keys", 200, 300, 2048, 2048, 1500, 100000},
                      LoadShape{"large_pages", 12, 40, 16384, 2048, 20000, 15000},
                      LoadShape{"run_length", 8, 300, 2048, 2048, 3000, 2500, 1},
                      LoadShape{"back_reference", 8, 300, 16384, 2048, 3000, 2500, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A load that serves a sort: the merged chain read record by record.
TEST_F(BulkLoadTest, ASortedChainIsReadInKeyOrder) {
  for (int32_t method : {0, 1}) {
    SCOPED_TRACE(method);
    Table t = CreateTable(68 + method * 10, 8, 200, 2048, 2048, nullptr, method);
    std::mt19937 rng(2);
    std::map<std::string, std::string> model;
    auto b = LoadBlock(t);
    for (int i = 0; i < 3000; ++i) {
      std::string r = Row(rng() % 2000, 8, 200, static_cast<char>('a' + i % 26));
      model.emplace(r.substr(0, 8), r);
      ASSERT_EQ(Add(b, r), 0);
    }
    ASSERT_EQ(End(b), 0);
    DKEXE1(42, b.data());
    ASSERT_EQ(b[LOA_STATUS], 0);
    std::vector<int32_t> c(static_cast<size_t>(ChainBlockWords(200)), 0);
    c[MS_FIRST] = b[LOA_CHAIN];
    c[MS_TABLE] = t.entry;
    c[MS_TBL] = t.tbl;
    c[MS_RECORD_LENGTH] = 200;
    c[MS_PAGE_SIZE] = 2048;
    std::vector<std::string> read;
    for (DKEXE1(30, c.data()); c[MS_STATUS] == 0; DKEXE1(30, c.data()))
      read.emplace_back(reinterpret_cast<const char*>(c.data() + MS_RECORD), 200);
    EXPECT_EQ(c[MS_STATUS], kStatusEnd);
    std::vector<std::string> expected;
    for (auto& [k, r] : model) expected.push_back(r);
    EXPECT_EQ(read, expected);
    auto bad = c;
    bad[MS_PAGE] = b[LOA_CHAIN];
    bad[MS_POSITION] = 0;
    DKEXE1(30, bad.data());
    EXPECT_EQ(bad[MS_STATUS], -43);
  }
}

// Keys of all 0x00 and all 0xFF bytes, short and at the longest key a page
// takes, in a sort read back as a chain (DKFMS1) and in a loaded tree: both
// hold the model's rows in key order (the first arrival of a key), and a
// fetch after the 0xFF key ends the table.
TEST_F(BulkLoadTest, ExtremeKeysSortAndLoadInKeyOrder) {
  struct Shape {
    const char* what;
    int32_t key, length, size, method, fillers;
  };
  const Shape shapes[] = {{"8-byte keys", 8, 100, 2048, 0, 1000},
                          {"8-byte keys, compressed", 8, 300, 2048, 1, 1000},
                          {"longest keys", 16000, 16000, 65536, 0, 12}};
  int32_t tbl = 150;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    std::mt19937 rng(static_cast<uint32_t>(tbl));
    std::map<std::string, std::string> model;
    std::vector<std::string> rows;
    auto add = [&](std::string key) {
      std::string r = MakeRecord(key, s.key, s.length, static_cast<char>('a' + rows.size() % 26));
      model.emplace(key, r);
      rows.push_back(r);
    };
    for (int32_t i = 0; i < s.fillers; ++i) {
      std::string key(static_cast<size_t>(s.key), '\0');
      for (char& c : key) c = static_cast<char>(rng() % 256);
      key[0] = static_cast<char>(1 + rng() % 254);
      add(key);
      // The extreme keys arrive twice, early and late.
      if (i == 1 || i == s.fillers - 2) {
        add(std::string(static_cast<size_t>(s.key), '\0'));
        add(std::string(static_cast<size_t>(s.key), '\xFF'));
      }
    }
    std::vector<std::string> expected;
    for (auto& [key, r] : model) expected.push_back(r);

    Table sorted = CreateTable(++tbl, s.key, s.length, s.size, s.size, nullptr, s.method);
    auto b = LoadBlock(sorted);
    for (const std::string& r : rows) ASSERT_EQ(Add(b, r), 0);
    ASSERT_EQ(End(b), 0);
    DKEXE1(42, b.data());
    ASSERT_EQ(b[LOA_STATUS], 0);
    std::vector<int32_t> c(static_cast<size_t>(ChainBlockWords(s.length)), 0);
    c[MS_FIRST] = b[LOA_CHAIN];
    c[MS_TABLE] = sorted.entry;
    c[MS_TBL] = sorted.tbl;
    c[MS_RECORD_LENGTH] = s.length;
    c[MS_PAGE_SIZE] = s.size;
    std::vector<std::string> read;
    for (DKEXE1(30, c.data()); c[MS_STATUS] == 0; DKEXE1(30, c.data()))
      read.emplace_back(reinterpret_cast<const char*>(c.data() + MS_RECORD),
                        static_cast<size_t>(s.length));
    EXPECT_EQ(c[MS_STATUS], kStatusEnd);
    EXPECT_TRUE(read == expected);

    Table loaded = CreateTable(++tbl, s.key, s.length, s.size, s.size, nullptr, s.method);
    ASSERT_EQ(LoadAll(loaded, rows), 0);
    ASSERT_GE(Levels(loaded), 2);
    EXPECT_TRUE(ReadTree(loaded).records == expected);
    auto cur = Cursor(loaded, FET_AFTER_KEY, std::string(static_cast<size_t>(s.key), '\xFF'));
    DKEXE1(27, cur.data());
    EXPECT_EQ(cur[CUR_STATUS], kStatusEnd);
    EXPECT_EQ(area_[db_ + DBE_ERROR], 0);
  }
}

TEST_F(BulkLoadTest, ALoadIntoATableWithRecordsKeepsThem) {
  Table t = CreateTable(64, 8, 100);
  std::map<std::string, std::string> model;
  for (uint32_t i = 0; i < 400; i += 2) {
    std::string r = Row(i, 8, 100, 'o');
    ASSERT_EQ(Insert(t, r), 0);
    model.emplace(r.substr(0, 8), r);
  }
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 800; i += 3) {
    rows.push_back(Row(i, 8, 100, 'n'));
    model.emplace(rows.back().substr(0, 8), rows.back());  // a stored row stays
  }
  ASSERT_EQ(LoadAll(t, rows), 0);
  std::vector<std::string> expected;
  for (auto& [k, r] : model) expected.push_back(r);
  EXPECT_EQ(ReadTree(t).records, expected);
}

TEST_F(BulkLoadTest, AFailedLoadLosesNoRowTheTableHad) {
  Table t = CreateTable(65, 8, 100);
  std::vector<std::string> before;
  for (uint32_t i = 0; i < 300; ++i) {
    before.push_back(Row(i * 7, 8, 100, 'o'));
    ASSERT_EQ(Insert(t, before.back()), 0);
  }
  std::sort(before.begin(), before.end());
  Flush();
  const int32_t free_before = FreeUnits();
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 5000; ++i) rows.push_back(Row(i * 13 + 1, 8, 100, 'n'));
  // The build writes the new tree before the root entry names it; that
  // write fails.
  auto b = LoadBlock(t);
  for (const std::string& r : rows) ASSERT_EQ(Add(b, r), 0);
  ASSERT_EQ(End(b), 0);
  DKEXE1(42, b.data());
  ASSERT_EQ(b[LOA_STATUS], 0);
  fault_.FailNthWrite(3, EIO);
  b[LOA_STATUS] = 0;
  DKEXE1(7, b.data());
  EXPECT_LT(b[LOA_STATUS], 0);
  fault_.FailNthWrite(0, 0);
  EXPECT_EQ(ReadTree(t).records, before);
  // Every page the load took is given back.
  Flush();
  EXPECT_EQ(FreeUnits(), free_before);
  // The same load again, with nothing failing, gives both.
  ASSERT_EQ(LoadAll(t, rows), 0);
  std::set<std::string> keys;
  for (const auto& r : before) keys.insert(r.substr(0, 8));
  for (const auto& r : rows) keys.insert(r.substr(0, 8));
  EXPECT_EQ(ReadTree(t).records.size(), keys.size());
}

TEST_F(BulkLoadTest, ALoadThatRunsOutOfDiskMidWayGivesItsPagesBackAndKeepsTheTable) {
  Table t = CreateTable(66, 8, 1000, 16384, 2048);
  for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(Insert(t, Row(i, 8, 1000, 'o')), 0);
  const auto before = ReadTree(t).records;
  fault_.SetDiskFull(true);
  auto b = LoadBlock(t);
  int32_t rc = 0;
  for (uint32_t i = 0; i < 20000 && rc == 0; ++i)
    rc = Add(b, Row(1000000 + i * 17 % 20000, 8, 1000, 'n'));
  fault_.SetDiskFull(false);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(b[LOA_CONTROL], 0);
  EXPECT_EQ(ReadTree(t).records, before);
}

TEST_F(BulkLoadTest, BadLoadBlocksAreRefused) {
  Table t = CreateTable(67, 8, 100);
  struct Case {
    const char* what;
    int word, value, status;
  };
  const Case cases[] = {
      {"record length 0", LOA_RECORD_LENGTH, 0, -67},
      {"record length past any page", LOA_RECORD_LENGTH, 70000, -67},
      {"key longer than the record", LOA_KEY_LENGTH, 101, -67},
      {"page size not configured", LOA_PAGE_SIZE, 4096, -76},
      {"control page that is no page", LOA_CONTROL, 3, -43},
      {"control page of another load", LOA_CONTROL, 8 * 40, -65},
      {"another table's TBL", LOA_TBL, 5, -46},
  };
  for (const Case& c : cases) {
    auto b = LoadBlock(t);
    b[c.word] = c.value;
    EXPECT_EQ(Add(b, Row(1, 8, 100, 'x')), c.status) << c.what;
  }
  auto b = LoadBlock(t);
  ASSERT_EQ(End(b), 0);
  DKEXE1(42, b.data());
  EXPECT_EQ(b[LOA_STATUS], 0);
  EXPECT_EQ(b[LOA_CHAIN], 0);
}

// A load whose own pages were damaged between calls answers the corruption
// code (or refuses the block) and never reads or writes outside its pages.
TEST_F(BulkLoadTest, DamagedLoadPagesGiveTheCorruptionCode) {
  struct Case {
    const char* what;
    bool control;  // damage the control page, else the work page
    int32_t word;  // page word (from the end for the work page when negative)
    int32_t value;
  };
  const Case cases[] = {
      {"winner slot past the slots", true, 2 * 0 + 4, 0},  // word filled in below
      {"work page number no page", true, CP_WORK_PAGE, 5},
      {"pair count changed", true, CP_PAIRS, 7},
      {"run page past the file", false, -16 + LS_RUN_LAST, 3000000},
      {"run page that is a 64K unit", false, -16 + LS_RUN_LAST, 33},
      {"record length in the state", false, -16 + LS_RECORD_LENGTH, 101},
  };
  int32_t tbl = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t = CreateTable(tbl++, 8, 100);
    auto b = LoadBlock(t);
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(Add(b, Row(i * 37 % 1000, 8, 100, 'd')), 0);
    int32_t cb = Get(db_, b[LOA_CONTROL], kControlPageSize, GET_UPDATE);
    ASSERT_GT(cb, 0);
    int32_t* cp = PageWords(cb);
    const int32_t pairs = cp[CP_PAIRS] - 1, work = cp[CP_WORK_PAGE];
    if (c.control) {
      const int32_t word = c.word == 4 ? 2 * pairs + 4 : c.word;  // the winner's slot
      cp[word] = c.word == 4 ? pairs + 5 : c.value;
      DKPUT0(PUT_CHANGED, cb);
    } else {
      DKPUT0(PUT_UNCHANGED, cb);
      const int32_t size = LoadWord(BP_MAX_PAGE_SIZE);
      int32_t wb = Get(db_, work, size, GET_UPDATE);
      ASSERT_GT(wb, 0);
      PageWords(wb)[size / 4 + c.word] = c.value;
      DKPUT0(PUT_CHANGED, wb);
    }
    int32_t rc = 0;
    for (uint32_t i = 0; i < 400 && rc == 0; ++i) rc = Add(b, Row(5000 + i, 8, 100, 'e'));
    EXPECT_TRUE(rc == -65 || rc == -43 || rc == -44) << rc;  // -44: a read past the file
  }
}

// An index from its table: the entries a model derives from the rows (a
// part copied, a part complemented so that it sorts descending).
TEST_F(BulkLoadTest, AnIndexCreatedFromItsTableHoldsTheModelsEntries) {
  Table base = CreateTable(80, 8, 60);
  std::mt19937 rng(5);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 2000; ++i) {
    std::string r = Row(i, 8, 60, 'r');
    for (int j = 8; j < 60; ++j) r[static_cast<size_t>(j)] = static_cast<char>('a' + rng() % 26);
    if (Insert(base, r) == 0) rows.push_back(r);
  }
  std::vector<int32_t> b(CRX_FIRST_PART + 6, 0);
  b[RQ_DID] = 5;
  b[CRX_INDEX_TYPE] = 1;
  b[RQ_TABLE] = base.entry;
  b[RQ_TBL] = 80;
  b[CRX_BASE_RECORD_LENGTH] = 60;
  b[CRX_INDEX_TBL] = 81;
  b[CRX_KEY_LENGTH] = 12;
  b[CRX_ENTRY_LENGTH] = 12;
  b[CRX_PARTS] = 2;
  const int32_t parts[6] = {20, 4, -1, 0, 8, 0};  // byte 20..23 descending, then the base key
  std::memcpy(b.data() + CRX_FIRST_PART, parts, sizeof parts);
  DKEXE1(17, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  std::vector<std::string> model;
  for (const std::string& r : rows) {
    std::string e = r.substr(20, 4);
    for (char& c : e) c = static_cast<char>(c ^ 0xFF);
    model.push_back(e + r.substr(0, 8));
  }
  std::sort(model.begin(), model.end());
  int32_t crt[CRT_WORDS] = {};
  crt[RQ_DID] = 5;
  crt[RQ_TYPE] = 11;
  crt[RQ_TBL] = 81;
  crt[RQ_KEY_LENGTH] = 12;
  crt[RQ_RECORD_LENGTH] = 12;
  DKEXE1(16, crt);
  ASSERT_EQ(crt[RQ_STATUS], 0);
  Table index{crt[RQ_TABLE], 81, 12, 12};
  EXPECT_EQ(ReadTree(index).records, model);
  // The first part sorts descending: byte 20 of the rows falls along the index.
  auto tree = ReadTree(index).records;
  for (size_t i = 1; i < tree.size(); ++i)
    EXPECT_GE(static_cast<uint8_t>(tree[i - 1][0] ^ 0xFF), static_cast<uint8_t>(tree[i][0] ^ 0xFF));

  // Bad key parts and index types.
  auto bad = b;
  bad[CRX_INDEX_TYPE] = 3;
  DKEXE1(17, bad.data());
  EXPECT_EQ(bad[RQ_STATUS], -86);
  bad = b;
  bad[CRX_ENTRY_LENGTH] = 13;
  DKEXE1(17, bad.data());
  EXPECT_EQ(bad[RQ_STATUS], -43);
  bad = b;
  bad[CRX_FIRST_PART] = 58;  // runs past the base record
  DKEXE1(17, bad.data());
  EXPECT_EQ(bad[RQ_STATUS], -43);
  bad = b;
  bad[CRX_FIRST_PART + 2] = 9;  // a collation nobody installed
  DKEXE1(17, bad.data());
  EXPECT_EQ(bad[RQ_STATUS], -43);
}

TEST_F(BulkLoadTest, ACompressedIndexHoldsTheModelsEntries) {
  Table base = CreateTable(84, 8, 60);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 1500; ++i) {
    rows.push_back(Row(i * 7919 % 100000, 8, 60, static_cast<char>('a' + i % 3)));
    ASSERT_EQ(Insert(base, rows.back()), 0);
  }
  std::vector<int32_t> b(CRX_FIRST_PART + 3, 0);
  b[RQ_DID] = 5;
  b[CRX_INDEX_TYPE] = 11;
  b[RQ_TABLE] = base.entry;
  b[RQ_TBL] = 84;
  b[CRX_BASE_RECORD_LENGTH] = 60;
  b[CRX_INDEX_TBL] = 85;
  b[CRX_KEY_LENGTH] = 40;
  b[CRX_ENTRY_LENGTH] = 40;
  b[CRX_METHOD] = 1;
  b[CRX_PARTS] = 1;
  b[CRX_FIRST_PART] = 0;
  b[CRX_FIRST_PART + 1] = 40;
  DKEXE1(17, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  std::set<std::string> model;
  for (const std::string& r : rows) model.insert(r.substr(0, 40));
  ASSERT_EQ(model.size(), rows.size());
  Table index = OpenIndex(85, 111, 40, 1);
  EXPECT_EQ(RootEntry(index)[9], 1);
  EXPECT_EQ(ReadTree(index).records, std::vector<std::string>(model.begin(), model.end()));
}

// A rebuilt index holds the entries of the table as it is now, with the
// lengths asked for.
TEST_F(BulkLoadTest, ARebuiltIndexHoldsTheTablesEntriesNow) {
  Table base = CreateTable(86, 8, 60);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 800; ++i) {
    rows.push_back(Row(i * 31 % 5000, 8, 60, static_cast<char>('a' + i % 26)));
    ASSERT_EQ(Insert(base, rows.back()), 0);
  }
  auto b = RebuildBlock(base, 87, 9);  // the key and the first filler byte
  DKEXE1(56, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  for (uint32_t i = 0; i < 300; ++i) {
    rows.push_back(Row(100000 + i, 8, 60, 'z'));
    ASSERT_EQ(Insert(base, rows.back()), 0);
  }
  b[RQ_TABLE] = base.entry;
  b[RQ_STATUS] = 0;
  DKEXE1(56, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  std::set<std::string> model;
  for (const std::string& r : rows) model.insert(r.substr(0, 9));
  Table index = OpenIndex(87, 24, 9);
  EXPECT_EQ(ReadTree(index).records, std::vector<std::string>(model.begin(), model.end()));
  // Mode -1 leaves an index with the wanted lengths as it is.
  b[RQ_STATUS] = -1;
  b[RQ_TABLE] = base.entry;
  DKEXE1(56, b.data());
  EXPECT_EQ(b[RQ_STATUS], 0);
  EXPECT_EQ(ReadTree(index).records.size(), model.size());
  b[RQ_STATUS] = 0;
  b[RQ_TABLE] = base.entry;
  b[CRX_INDEX_TYPE] = 1;
  DKEXE1(56, b.data());
  EXPECT_EQ(b[RQ_STATUS], -86);
}

// A restart replays an index rebuild that keeps the entry's length after a
// replayed change of the index committed before it: on pages of 16384
// bytes under a transaction that change moves the index's top page, to a
// page the live apply may not have taken. The rebuild is still owed and
// is carried out; a second replay of it, once it is on the index, leaves
// the index as it is (a row added to the table alone meanwhile stays out).
TEST_F(BulkLoadTest, AReplayedRebuildAfterAReplayedChangeOfTheIndexIsCarriedOut) {
  Table base = CreateTable(88, 8, 60);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 200; ++i) {
    rows.push_back(Row(i * 17 % 3000, 8, 60, static_cast<char>('a' + i % 26)));
    ASSERT_EQ(Insert(base, rows.back()), 0);
  }
  auto b = RebuildBlock(base, 89, 9);
  b[RCX_DATA_PAGE_SIZE] = 16384;
  b[RCX_INDEX_PAGE_SIZE] = 16384;
  DKEXE1(56, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  Table index = OpenIndex(89, 24, 9);
  ASSERT_EQ(Levels(index), 1);
  // Rows the index lacks: the rebuild is owed.
  for (uint32_t i = 0; i < 100; ++i) {
    rows.push_back(Row(50000 + i, 8, 60, 'q'));
    ASSERT_EQ(Insert(base, rows.back()), 0);
  }
  Flush();
  auto owed = b;
  owed[RQ_TABLE] = base.entry;
  ASSERT_EQ(DKRCXStampTree(owed.data(), index.entry), 0);
  EXPECT_EQ(owed[RCX_OLD_TREE_KNOWN], kOldTreeGeneration);
  // The replayed change: a row and its entry under a transaction (write
  // mode 9); the index's top page moves.
  const int32_t top = Top(index);
  rows.push_back(Row(70000, 8, 60, 'r'));
  ASSERT_EQ(Insert(base, rows.back(), 9), 0);
  ASSERT_EQ(Insert(index, rows.back().substr(0, 9), 9), 0);
  EXPECT_NE(Top(index), top);
  auto replay = owed;
  replay[RQ_STATUS] = -1;
  DKEXE1(56, replay.data());
  ASSERT_EQ(replay[RQ_STATUS], 0);
  std::set<std::string> model;
  for (const std::string& r : rows) model.insert(r.substr(0, 9));
  EXPECT_EQ(ReadTree(index).records, std::vector<std::string>(model.begin(), model.end()))
      << "the replay took the rebuild for done";
  // Applied: a second replay leaves the index.
  ASSERT_EQ(Insert(base, Row(80000, 8, 60, 's')), 0);
  auto again = owed;
  again[RQ_STATUS] = -1;
  again[RQ_TABLE] = base.entry;
  DKEXE1(56, again.data());
  ASSERT_EQ(again[RQ_STATUS], 0);
  EXPECT_EQ(ReadTree(index).records, std::vector<std::string>(model.begin(), model.end()))
      << "the replay rebuilt the index again";
}

TEST_F(BulkLoadTest, AnIndexOnAnEmptyTableIsEmpty) {
  Table base = CreateTable(82, 8, 60);
  std::vector<int32_t> b(CRX_FIRST_PART + 3, 0);
  b[RQ_DID] = 5;
  b[CRX_INDEX_TYPE] = 2;
  b[RQ_TABLE] = base.entry;
  b[RQ_TBL] = 82;
  b[CRX_BASE_RECORD_LENGTH] = 60;
  b[CRX_INDEX_TBL] = 83;
  b[CRX_KEY_LENGTH] = 8;
  b[CRX_ENTRY_LENGTH] = 8;
  b[CRX_PARTS] = 1;
  b[CRX_FIRST_PART + 1] = 8;
  DKEXE1(17, b.data());
  ASSERT_EQ(b[RQ_STATUS], 0);
  int32_t crt[CRT_WORDS] = {};
  crt[RQ_DID] = 5;
  crt[RQ_TYPE] = 21;
  crt[RQ_TBL] = 83;
  crt[RQ_KEY_LENGTH] = 8;
  crt[RQ_RECORD_LENGTH] = 8;
  DKEXE1(16, crt);
  Table index{crt[RQ_TABLE], 83, 8, 8};
  EXPECT_EQ(Levels(index), 0);
}

}  // namespace

namespace {

// The table of cases is every write of a load, merge and build into a
// table that has records, each failing in turn: a load that fails keeps
// every record the table had, one that gets through holds both.
TEST_F(BulkLoadTest, ALoadFailingAtAnyWriteLosesNoRowTheTableHad) {
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    Table t = CreateTable(100 + n, 8, 100);
    std::map<std::string, std::string> model;
    for (uint32_t i = 0; i < 60; ++i) {
      std::string r = Row(i * 5, 8, 100, 'o');
      ASSERT_EQ(Insert(t, r), 0);
      model.emplace(r.substr(0, 8), r);
    }
    const auto before = ReadTree(t).records;
    Flush();
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < 400; ++i) {
      rows.push_back(Row((i * 37) % 400 * 3 + 1, 8, 100, 'n'));
      model.emplace(rows.back().substr(0, 8), rows.back());
    }
    fault_.FailNthWrite(n, EIO);
    const int32_t rc = LoadAll(t, rows);
    fault_.FailNthWrite(0, 0);
    // The root page's own write comes last; a page whose write failed
    // stays unreadable until its databank is opened again.
    if (rc == -61) break;
    Flush();
    std::vector<std::string> both;
    for (auto& [k, r] : model) both.push_back(r);
    EXPECT_EQ(ReadTree(t).records, rc == 0 ? both : before) << rc;
    if (rc == 0) break;
  }
}

}  // namespace
