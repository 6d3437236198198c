// Table statistics over a recording stand-in of the dictionary: the rows
// come from memory, every statistics update is kept with its words.
#include "du/table_statistics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "du/pool_words.h"
#include "du/record_access_words.h"
#include "du/tests/storage_fixture.h"
#include "platform/decimal_text.h"
#include "platform/sql_limits.h"

namespace {

using du::W;

// One recorded call of the update service. `mode` is whatever the caller left in pb[0]. Each has_
// flag says whether that pointer was given, and its value is then 0 when it was not. `low` and
// `high` hold STAT_TEXT bytes, or are empty when no text was passed.
struct Update {
  int32_t mode, table, second;
  std::string name;
  bool has_count, has_estimate, has_nonnull;
  int32_t row_count, estimate, nonnull;
  std::string low, high;
};

// The state that every service below reads and advances. A test sets these fields before Run and
// then inspects `updates` and `calls`, the log of names each logging service writes.
struct FakeDictionary {
  int32_t* base = nullptr;
  int32_t cha = 0;
  bool privilege = true;
  StatTable table{7, 5, 1001, 1, 4, 0, 1};
  std::vector<StatColumn> columns;
  std::vector<int32_t> keys;
  std::vector<std::vector<uint8_t>> rows;
  // Read position of ScanRows. It goes back to 0 when a scan starts, that is, when pb[0] is
  // positive on entry.
  size_t next_row = 0;
  size_t cancel_at = SIZE_MAX;  // row whose read raises the cancel request
  size_t next_column = 0, next_key = 0;
  std::vector<Update> updates;
  std::vector<std::string> calls;
  int32_t commit_failures = 0;  // -10001 answers before a commit succeeds
  int32_t begin_status = 0;     // the begin's answer
  // The tables of the schema cursor, each with the status its scan gives
  // (0: its rows are `rows`).
  std::vector<std::pair<std::string, int32_t>> tables;
  // Cursor of NextTable. The first call of a table scan passes a nonzero pb[0], which rewinds it.
  size_t next_table = 0;
  // FindSchema answers 0 when true and 1 when false; the statement then answers 1 (see the NOSUCH
  // case).
  bool schema_exists = true;
  int32_t chain = 0;  // the scan statement's chain block, 0 for none
};

// The services are free functions with no context argument, so they reach the test's dictionary
// through this pointer. The fixture's constructor sets it and its destructor clears it.
FakeDictionary* fake = nullptr;

// Answers 1 when granted and 0 when refused; a refusal makes the statement answer 2 and store
// nothing.
void CheckPrivilege(int32_t*, int32_t* pb, int32_t kind, int32_t, const char*, int32_t) {
  fake->calls.push_back("privilege " + std::to_string(kind));
  pb[0] = fake->privilege ? 1 : 0;
}
// Copies the configured table. When the blank-trimmed name equals entry i of `tables`, its id
// becomes 100 + i, so ScanRows can find that table's status; for example "T1" at index 1 gets id
// 101.
void GetTable(int32_t*, int32_t* pb, const char*, int32_t schema_length, const char* name,
              int32_t length, StatTable* t) {
  // Both lengths must stay within the name field, even when the statement is given 300-byte names.
  EXPECT_LE(schema_length, kSqlMaxNameBytes);
  EXPECT_LE(length, kSqlMaxNameBytes);
  std::string n(name, length);
  // For an all-blank name, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole name
  // is erased.
  n.erase(n.find_last_not_of(' ') + 1);
  fake->calls.push_back("table " + n);
  *t = fake->table;
  for (size_t i = 0; i < fake->tables.size(); ++i)
    if (fake->tables[i].first == n) t->id = 100 + static_cast<int32_t>(i);
  pb[0] = 0;
}
void FindSchema(int32_t*, int32_t* pb, const char*, int32_t) {
  pb[0] = fake->schema_exists ? 0 : 1;
}
// A nonzero pb[0] on entry marks the first call. It rewinds the cursor and logs the schema length,
// which is 1 for "S" and 0 when every schema is scanned.
void NextTable(int32_t*, int32_t* pb, const char*, int32_t schema_length, char* schema_out,
               char* name_out) {
  if (pb[0] != 0) {
    fake->next_table = 0;
    fake->calls.push_back("tables " + std::to_string(schema_length));
  }
  // Past the last table it answers 1, which ends the statement's table loop.
  if (fake->next_table >= fake->tables.size()) {
    pb[0] = 1;
    return;
  }
  // Both outputs are blank-padded to the full name field and only the name is copied in; the
  // schema output stays blank.
  std::memset(schema_out, ' ', kSqlMaxNameBytes);
  std::memset(name_out, ' ', kSqlMaxNameBytes);
  const std::string& n = fake->tables[fake->next_table++].first;
  std::memcpy(name_out, n.data(), n.size());
  pb[0] = 0;
}
int32_t ScanChain(int32_t*, int32_t) { return fake->chain; }
// Same protocol as NextTable: a nonzero pb[0] restarts the list, 1 answers the end, and 0 means a
// column was delivered.
void NextColumn(int32_t*, int32_t* pb, int32_t, StatColumn* c) {
  if (pb[0] != 0) fake->next_column = 0;
  if (fake->next_column >= fake->columns.size()) {
    pb[0] = 1;
    return;
  }
  *c = fake->columns[fake->next_column++];
  pb[0] = 0;
}
void NextKey(int32_t*, int32_t* pb, int32_t, int32_t* key) {
  if (pb[0] != 0) fake->next_key = 0;
  if (fake->next_key >= fake->keys.size()) {
    pb[0] = 1;
    return;
  }
  *key = fake->keys[fake->next_key++];
  pb[0] = 0;
}
// A restart needs pb[0] > 0, so a negative status on entry does not rewind the rows.
void ScanRows(int32_t*, int32_t* pb, const StatTable& t, uint8_t* row) {
  if (pb[0] > 0) fake->next_row = 0;
  // A table named in `tables` with a nonzero status answers that status instead of rows; for
  // example {"T1", -16143} answers -16143 for id 101. Tables with status 0 all read the same
  // `rows`.
  for (size_t i = 0; i < fake->tables.size(); ++i)
    if (t.id == 100 + static_cast<int32_t>(i) && fake->tables[i].second != 0) {
      pb[0] = fake->tables[i].second;
      return;
    }
  if (fake->next_row >= fake->rows.size()) {
    // 100 marks the end of the rows.
    pb[0] = 100;
    return;
  }
  // Before handing out row `cancel_at`, the current request number is copied into the cancel word.
  // The statistics code then sees a cancel asked for the request it serves.
  if (fake->next_row == fake->cancel_at)
    W(fake->base, fake->cha + CHA_REQNO_CANCEL) = W(fake->base, fake->cha + CHA_REQNO);
  // Exactly t.reclen bytes are copied, so each stored row must be at least that long.
  std::memcpy(row, fake->rows[fake->next_row++].data(), t.reclen);
  pb[0] = 0;
}
void UpdateStatistics(int32_t*, int32_t* pb, int32_t table, int32_t second, const char* name,
                      int32_t name_length, const int32_t* count, const int32_t* estimate,
                      const int32_t* nonnull, const char* low, const char* high) {
  // Taking pb[0] as the mode lets tests check which kind of update was asked. In the empty-table
  // test, modes 1 and 2 go to the two columns and mode 3 to key 41.
  Update u{pb[0], table, second, name ? std::string(name, name_length) : "",
           count != nullptr, estimate != nullptr, nonnull != nullptr,
           count ? *count : 0, estimate ? *estimate : 0, nonnull ? *nonnull : 0,
           low ? std::string(low, STAT_TEXT) : "", high ? std::string(high, STAT_TEXT) : ""};
  fake->updates.push_back(u);
  pb[0] = 0;
}
void ListDependencies(int32_t*, int32_t* pb, int32_t id) {
  fake->calls.push_back("deps " + std::to_string(id));
  pb[0] = 0;
}
void Begin(int32_t*, int32_t* pb) {
  fake->calls.push_back("begin");
  pb[0] = fake->begin_status;
}
// Each call is one attempt to commit the storing transaction.
void End(int32_t*, int32_t* pb) {
  fake->calls.push_back("end");
  // The transaction end reads the statement from word 2: none.
  EXPECT_EQ(pb[2], 0);
  // While failures remain, the commit answers -10001; with two failures the statement is expected
  // to end three times.
  if (fake->commit_failures > 0) {
    --fake->commit_failures;
    pb[0] = -10001;
    return;
  }
  pb[0] = 0;
}
void EndOpen(int32_t*, int32_t* pb) {
  fake->calls.push_back("end open");
  pb[0] = 0;
}

// Services in the order of DUStatisticsServices. The last one is left null; tests that need key
// batches install a copy with key_batches set.
const DUStatisticsServices kFake = {CheckPrivilege, GetTable, FindSchema, NextTable, NextColumn,
                                    NextKey, ScanRows, ScanChain, UpdateStatistics,
                                    ListDependencies, Begin, End, EndOpen, nullptr};

void KeyBatches(int32_t*, int32_t* pb, const StatTable& t, int32_t flag) {
  fake->calls.push_back("batches " + std::to_string(t.id) + " " + std::to_string(flag));
  pb[0] = 0;
}

StatColumn Column(const std::string& name, int32_t type, int32_t length, int32_t scale,
                  int32_t stored) {
  // Zero-initialised, so the offset is 0 until SetColumns lays the columns out, and the name is
  // copied without a length check.
  StatColumn c{};
  std::memcpy(c.name, name.data(), name.size());
  c.name_length = static_cast<int32_t>(name.size());
  c.type_code = type;
  c.length = length;
  c.scale = scale;
  c.stored = stored;
  return c;
}

// Writes prefix and 7 digits of v behind the row's indicator byte.
void PutKey(std::vector<uint8_t>& row, char prefix, int v) {
  // The value is taken modulo 10^7 so that it fits 7 digits. The 8 text bytes go to row[1..8]
  // without the terminator, and row[0] is left as the caller set it. For example, 'v' with 42
  // gives "v0000042".
  char text[24];
  std::snprintf(text, sizeof text, "%c%07d", prefix, v % 10000000);
  std::memcpy(&row[1], text, 8);
}

class TableStatisticsTest : public StorageTest {
 protected:
  // A user block and a channel block are made in the storage pool. Dictionary work is allowed
  // (DDUCOM 1), and the request number 5 differs from the cancel number 4, so no cancel is pending
  // until ScanRows copies 5 across.
  TableStatisticsTest() : StorageTest(4000000, 2000000) {
    usr_ = du::NewBlock(base_, USR_BYTES);
    cha_ = du::NewBlock(base_, CHA_BYTES);
    W(base_, usr_ + USR_DDUCOM) = 1;
    W(base_, usr_ + USR_CHA) = cha_;
    W(base_, cha_ + CHA_REQNO) = 5;
    W(base_, cha_ + CHA_REQNO_CANCEL) = 4;
    dict_.base = base_;
    dict_.cha = cha_;
    fake = &dict_;
    // The services installed before are kept so that the destructor can put them back.
    previous_ = DUInstallStatisticsServices(&kFake);
  }
  ~TableStatisticsTest() override {
    DUInstallStatisticsServices(previous_);
    fake = nullptr;
  }

  // Lays the columns out one after the other; the record is as long as
  // they are.
  void SetColumns(std::vector<StatColumn> columns) {
    // Offsets accumulate in list order. For example, A with 11 stored bytes and B with 5 get
    // offsets 0 and 11, and reclen 16.
    dict_.columns = std::move(columns);
    int32_t reclen = 0;
    for (auto& c : dict_.columns) {
      c.offset = reclen;
      reclen += c.stored;
    }
    dict_.table.reclen = reclen;
  }
  int32_t Offset(size_t column) { return dict_.columns[column].offset; }
  // All bytes are 0, so every indicator byte reads as not null until SetNull is used.
  std::vector<uint8_t> NewRow() { return std::vector<uint8_t>(dict_.table.reclen, 0); }
  void SetText(std::vector<uint8_t>& row, size_t column, const std::string& text) {
    const int32_t o = Offset(column);
    // Indicator 0, then the text blank-padded over the rest of the column's stored bytes.
    row[o] = 0;
    std::memset(&row[o + 1], ' ', dict_.columns[column].stored - 1);
    std::memcpy(&row[o + 1], text.data(), text.size());
  }
  void SetNull(std::vector<uint8_t>& row, size_t column) {
    // Every stored byte of the column, indicator included, is set to 255.
    std::memset(&row[Offset(column)], 255, dict_.columns[column].stored);
  }
  void SetDecimal(std::vector<uint8_t>& row, size_t column, const std::string& text) {
    // The decimal is written at the column's offset with its declared length and scale; a text
    // that does not convert fails the test.
    const value_descriptor d{Offset(column), dict_.columns[column].length,
                             dict_.columns[column].scale, 0};
    ASSERT_EQ(text_to_decimal(ByteSpan(row.data(), row.size()), d,
                              ConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size()),
                              0, static_cast<int32_t>(text.size())),
              0);
  }

  int32_t Run(int32_t key_pass = 0, int32_t remove = 0, const char* schema = "S",
              const char* table = "T") {
    // pb[0] carries the remove flag in and the status out; pb[1] names the user block.
    int32_t pb[2] = {remove, usr_};
    DSTabStat(base_, pb, schema, static_cast<int32_t>(std::strlen(schema)), table,
              static_cast<int32_t>(std::strlen(table)), &key_pass);
    return pb[0];
  }
  void AddRows(int32_t n) {
    // Each row holds the text of its index in the first column, so n rows have n distinct values.
    for (int32_t v = 0; v < n; ++v) {
      auto row = NewRow();
      SetText(row, 0, std::to_string(v));
      dict_.rows.push_back(row);
    }
  }
  int32_t Timestamp() { return W(base_, sys_ + SYS_SHP_TIMESTAMP); }

  // A column entry with an empty sample, for the sampling tests.
  int32_t Entry(int32_t length) {
    // The hash list has room for STAT_SAMPLE words. CS_LENGTH counts one more byte than CS_HASHED,
    // which fits the indicator byte that PutKey leaves in front of the value.
    const int32_t e = du::NewBlock(base_, CS_BYTES);
    W(base_, e + CS_HASHES) = du::NewBlock(base_, 4 * STAT_SAMPLE);
    W(base_, e + CS_KIND) = 1;
    W(base_, e + CS_LENGTH) = length + 1;
    W(base_, e + CS_HASHED) = length;
    return e;
  }

  int32_t usr_ = 0, cha_ = 0;
  FakeDictionary dict_;
  const DUStatisticsServices* previous_ = nullptr;
};

// Lane k is checked against the byte value table: all 256 indices map to 256 different values from
// 0 to 255, and the first four entries are fixed.
TEST(StatisticsHashTable, EveryLaneIsAPermutationKeepingTheGivenEntries) {
  const int32_t given[4][4] = {
      {5, 83, 94, 105}, {154, 95, 106, 117}, {157, 22, 33, 44}, {74, 89, 100, 111}};
  for (int32_t k = 0; k < 4; ++k) {
    std::set<int32_t> seen;
    for (int32_t i = 0; i < 256; ++i) seen.insert(DUStatHashLane(i, k));
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 255);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(DUStatHashLane(i, k), given[i][k]);
  }
  // One byte 0: every lane takes entry 0 once.
  const uint8_t zero = 0;
  // The single byte 0 sits at index 0 of every lane, and lane k's entry becomes byte k of the
  // hash.
  EXPECT_EQ(DUStatHash(&zero, 1), 5u + 83u * 256 + 94u * 65536 + 105u * 16777216);
  // A second byte 0 takes entry (0 XOR h) of each lane.
  const uint8_t two[2] = {0, 0};
  // For the second byte, each lane is indexed by its own byte of the first hash XOR 0, that is,
  // entries 5, 83, 94 and 105.
  const uint32_t h = DUStatHashLane(5, 0) | DUStatHashLane(83, 1) << 8 |
                     DUStatHashLane(94, 2) << 16 | static_cast<uint32_t>(DUStatHashLane(105, 3)) << 24;
  EXPECT_EQ(DUStatHash(two, 2), h);
}

TEST_F(TableStatisticsTest, UpToOneHundredDistinctValuesStayExact) {
  const int32_t e = Entry(8);
  std::vector<uint8_t> row(9, 0);
  // 100 values seen three times each: the sample keeps every distinct hash once, and no reduction
  // happens.
  for (int round = 0; round < 3; ++round)
    for (int v = 0; v < 100; ++v) {
      PutKey(row, 'v', v);
      DSTabStatHash(base_, e, row.data());
    }
  EXPECT_EQ(W(base_, e + CS_COUNT), 100);
  EXPECT_EQ(W(base_, e + CS_DEPTH), 0);
  W(base_, e + CS_NONNULL) = 300;
  // At depth 0 the estimate is the exact count, 100, although 300 non-null values were seen.
  EXPECT_EQ(DUStatEstimate(base_, e, 300), 100);
}

TEST_F(TableStatisticsTest, TheHundredAndFirstValueHalvesTheSampleByBitZero) {
  const int32_t e = Entry(8);
  std::vector<uint8_t> row(9, 0);
  std::vector<uint32_t> hashes;
  // Each value's hash is recorded in the order the values are fed.
  for (int v = 0; v < 101; ++v) {
    PutKey(row, 'v', v);
    hashes.push_back(DUStatHash(&row[1], 8));
    DSTabStatHash(base_, e, row.data());
  }
  EXPECT_EQ(W(base_, e + CS_DEPTH), 1);
  EXPECT_EQ(W(base_, e + CS_SELECTOR), 1);
  std::vector<int32_t> expected;
  // After the reduction only hashes with bit 0 set remain, in the order they came, and the 101st
  // is kept if it matches too.
  for (uint32_t h : hashes)
    if (h & 1) expected.push_back(static_cast<int32_t>(h));
  ASSERT_GT(expected.size(), 0u);
  ASSERT_LT(expected.size(), 101u);
  const int32_t* list = &W(base_, W(base_, e + CS_HASHES));
  EXPECT_EQ(std::vector<int32_t>(list, list + W(base_, e + CS_COUNT)), expected);
}

// When no kept hash matches the new selector bit, the first 50 stay; the
// selector's bits alternate 1, 0, 1, ... as the depth grows.
TEST_F(TableStatisticsTest, AReductionWithoutMatchesKeepsTheFirstFifty) {
  // Collects 101 values whose hashes have bit 0 clear and one value whose hash has it set; only
  // the even ones are fed at first.
  const int32_t e = Entry(8);
  std::vector<uint8_t> row(9, 0);
  std::vector<int32_t> even;
  int32_t odd_value = -1;
  for (int v = 0; even.size() < 101 || odd_value < 0; ++v) {
    PutKey(row, 'w', v);
    const uint32_t h = DUStatHash(&row[1], 8);
    if ((h & 1) == 0 && even.size() < 101) {
      even.push_back(v);
      DSTabStatHash(base_, e, row.data());
    } else if ((h & 1) == 1 && odd_value < 0) {
      odd_value = v;
    }
  }
  // The 101st even hash reduced the sample and was not admitted.
  EXPECT_EQ(W(base_, e + CS_DEPTH), 1);
  EXPECT_EQ(W(base_, e + CS_SELECTOR), 1);
  EXPECT_EQ(W(base_, e + CS_COUNT), 50);
  const int32_t* list = &W(base_, W(base_, e + CS_HASHES));
  for (int i = 0; i < 50; ++i) {
    PutKey(row, 'w', even[size_t(i)]);
    EXPECT_EQ(list[i], static_cast<int32_t>(DUStatHash(&row[1], 8)));
  }
  // Slots freed by the reduction are zeroed.
  for (int i = 50; i < STAT_SAMPLE; ++i) EXPECT_EQ(list[i], 0);
  // An odd hash is admitted after them.
  PutKey(row, 'w', odd_value);
  DSTabStatHash(base_, e, row.data());
  EXPECT_EQ(W(base_, e + CS_COUNT), 51);

  // Many values: the selector is 0b0101... over the depth reached.
  const int32_t f = Entry(8);
  for (int v = 0; v < 200000; ++v) {
    PutKey(row, 'x', v);
    DSTabStatHash(base_, f, row.data());
  }
  const int32_t depth = W(base_, f + CS_DEPTH);
  EXPECT_GE(depth, 9);
  // With alternating bits, a depth of 9 gives a selector of 0x155.
  EXPECT_EQ(static_cast<uint32_t>(W(base_, f + CS_SELECTOR)), 0x55555555u & ((1u << depth) - 1));
  W(base_, f + CS_NONNULL) = 200000;
  // 200000 distinct values, each seen once, estimated within 30%.
  EXPECT_NEAR(DUStatEstimate(base_, f, 200000), 200000, 60000);
}

TEST_F(TableStatisticsTest, EmptyTableAndAllNullColumnStoreMinusOne) {
  // No rows and key 41 give three updates: one per column with row count 0, estimate -1, no
  // non-null count and empty texts, then one for the key.
  SetColumns({Column("A", 1, 10, 0, 11), Column("B", 1, 4, 0, 5)});
  dict_.keys = {41};
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(dict_.updates.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dict_.updates[i].mode, i == 0 ? 1 : 2);
    EXPECT_EQ(dict_.updates[i].row_count, 0);
    EXPECT_EQ(dict_.updates[i].estimate, -1);
    EXPECT_FALSE(dict_.updates[i].has_nonnull);
    EXPECT_EQ(dict_.updates[i].low, "");
  }
  EXPECT_EQ(dict_.updates[2].mode, 3);
  EXPECT_EQ(dict_.updates[2].second, 41);

  dict_.updates.clear();
  for (int v = 0; v < 5; ++v) {
    auto row = NewRow();
    SetText(row, 0, "x" + std::to_string(v));
    SetNull(row, 1);
    dict_.rows.push_back(row);
  }
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(dict_.updates.size(), 3u);
  EXPECT_EQ(dict_.updates[0].row_count, 5);
  EXPECT_EQ(dict_.updates[0].estimate, 5);
  EXPECT_EQ(dict_.updates[0].nonnull, 5);
  // Text bounds are blank-padded to 16 bytes.
  EXPECT_EQ(dict_.updates[0].low, "x0              ");
  EXPECT_EQ(dict_.updates[0].high, "x4              ");
  EXPECT_EQ(dict_.updates[1].name, "B");
  EXPECT_EQ(dict_.updates[1].row_count, 5);
  // Column B is null in all 5 rows: it still counts 5 rows, but its estimate is -1.
  EXPECT_EQ(dict_.updates[1].estimate, -1);
}

TEST_F(TableStatisticsTest, StampRisesByOneAndRemovalStoresMinusOne) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  for (int v = 0; v < 3; ++v) {
    auto row = NewRow();
    SetText(row, 0, std::to_string(v));
    dict_.rows.push_back(row);
  }
  const int32_t before = Timestamp();
  EXPECT_EQ(Run(), 0);
  // Each statement raises the shared timestamp by one.
  EXPECT_EQ(Timestamp(), before + 1);
  EXPECT_EQ(dict_.updates.at(0).estimate, 3);
  dict_.updates.clear();
  // With the remove flag, the estimate is -1 and the row count 0, whatever rows the scan would
  // find.
  EXPECT_EQ(Run(0, 1), 0);
  EXPECT_EQ(Timestamp(), before + 2);
  EXPECT_EQ(dict_.updates.at(0).estimate, -1);
  EXPECT_EQ(dict_.updates.at(0).row_count, 0);
}

// Inside dictionary work the scan has read in the work's transaction: the
// begin's "transaction open" counts as begun and the figures are stored;
// another failure of the begin stores nothing.
TEST_F(TableStatisticsTest, AnOpenTransactionCountsAsBegun) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  for (int v = 0; v < 3; ++v) {
    auto row = NewRow();
    SetText(row, 0, std::to_string(v));
    dict_.rows.push_back(row);
  }
  // This status is taken as a transaction already open, so the figures are stored and the
  // transaction is still ended.
  dict_.begin_status = ERR_BACKUP_MODE_ALREADY;
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(dict_.updates.empty());
  EXPECT_EQ(dict_.updates.at(0).estimate, 3);
  EXPECT_NE(std::find(dict_.calls.begin(), dict_.calls.end(), "end"), dict_.calls.end());
  dict_.updates.clear();
  // Any other failure of the begin is answered as the statement's status.
  dict_.begin_status = -14012;
  EXPECT_EQ(Run(), -14012);
  EXPECT_TRUE(dict_.updates.empty());
}

TEST_F(TableStatisticsTest, CancelAnswersAndStoresNothing) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  for (int v = 0; v < 10; ++v) {
    auto row = NewRow();
    SetText(row, 0, std::to_string(v));
    dict_.rows.push_back(row);
  }
  // The cancel is raised while row 4 is read. The statement answers ERR_STATEMENT_CANCELLED,
  // begins no transaction, stores nothing, leaves the timestamp unchanged and counts one cancel.
  dict_.cancel_at = 4;
  const int32_t before = Timestamp();
  const int32_t cancels = W(base_, sys_ + SYS_ST_CANCEL_COUNT);
  EXPECT_EQ(Run(), ERR_STATEMENT_CANCELLED);
  EXPECT_TRUE(dict_.updates.empty());
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "begin"), 0);
  EXPECT_EQ(W(base_, sys_ + SYS_ST_CANCEL_COUNT), cancels + 1);
  EXPECT_EQ(Timestamp(), before);
}

TEST_F(TableStatisticsTest, AScanOutsideARequestIsNeverCancelled) {
  // REQNO 0 (no request served) and REQNO_CANCEL 0 (no cancel asked): 0
  // names no request, so the scan runs to its end.
  SetColumns({Column("A", 1, 3, 0, 4)});
  for (int v = 0; v < 10; ++v) {
    auto row = NewRow();
    SetText(row, 0, std::to_string(v));
    dict_.rows.push_back(row);
  }
  // Both words are 0, so they are equal but name no request.
  W(base_, cha_ + CHA_REQNO) = 0;
  W(base_, cha_ + CHA_REQNO_CANCEL) = 0;
  const int32_t cancels = W(base_, sys_ + SYS_ST_CANCEL_COUNT);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(dict_.updates.empty());
  EXPECT_EQ(W(base_, sys_ + SYS_ST_CANCEL_COUNT), cancels);
}

TEST_F(TableStatisticsTest, RefusalsAndMissingServices) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  dict_.privilege = false;
  // The privilege refusal answers 2, and a table of kind 3 answers 3.
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(dict_.updates.empty());
  dict_.privilege = true;
  dict_.table.kind = 3;
  EXPECT_EQ(Run(), 3);
  dict_.table.kind = 1;
  // The storing transaction is repeated after -10001.
  dict_.commit_failures = 2;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "end"), 3);
  EXPECT_EQ(dict_.updates.size(), 3u);
  // Names are read only within their 128-byte fields.
  const std::string long_name(300, 'N');
  EXPECT_EQ(Run(0, 0, long_name.c_str(), long_name.c_str()), 0);
  // A column name longer than its field is refused before anything is read.
  dict_.updates.clear();
  // One byte more than the field holds is enough for the column to be refused with no update sent.
  dict_.columns[0].name_length = kSqlMaxNameBytes + 1;
  EXPECT_EQ(Run(), ERR_INDEX_OR_IMAGE_MISSING);
  EXPECT_TRUE(dict_.updates.empty());
  dict_.columns[0].name_length = 1;
  W(base_, usr_ + USR_DDUCOM) = 0;
  EXPECT_EQ(Run(), ERR_USER_NO_DICTIONARY_WORK);
  W(base_, usr_ + USR_DDUCOM) = 1;
  // Without the dictionary's statistics update the statement fails with
  // the absent service's status.
  DUStatisticsServices partial = kFake;
  // Without the update service the statement answers ERR_INVALID_SYSTEM_IDENTIFIER.
  partial.update_statistics = nullptr;
  DUInstallStatisticsServices(&partial);
  EXPECT_EQ(Run(), ERR_INVALID_SYSTEM_IDENTIFIER);
  DUInstallStatisticsServices(&kFake);
}

TEST_F(TableStatisticsTest, SchemaAndEveryTableSkipOnlyTheTablesThatMayBeSkipped) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  AddRows(4);
  // With schema "S" and an empty table name, every table of the schema is done. T1's -16143 skips
  // it; T0 and T2 get ids 100 and 102.
  dict_.tables = {{"T0", 0}, {"T1", -16143}, {"T2", 0}};
  const int32_t before = Timestamp();
  EXPECT_EQ(Run(0, 0, "S", ""), 0);
  // Two tables stored (one column each), the skipped one not; every
  // stored table's dependents are walked.
  ASSERT_EQ(dict_.updates.size(), 2u);
  EXPECT_EQ(dict_.updates[0].table, 100);
  EXPECT_EQ(dict_.updates[1].table, 102);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "deps 100"), 1);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "deps 102"), 1);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "tables 1"), 1);
  // The timestamp rises once for the whole statement, not once per table.
  EXPECT_EQ(Timestamp(), before + 1);

  // Every table: the cursor over all schemas, one dependency walk at the
  // end; any other failure ends the statement.
  dict_.calls.clear();
  dict_.updates.clear();
  // -16150 is not skipped. T0 is stored, the statement stops with that status, and the final walk
  // with id 0 does not run.
  dict_.tables = {{"T0", 0}, {"T1", -16150}, {"T2", 0}};
  EXPECT_EQ(Run(0, 0, "", ""), -16150);
  EXPECT_EQ(dict_.updates.size(), 1u);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "tables 0"), 1);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "deps 0"), 0);
  dict_.tables = {{"T0", 0}};
  dict_.calls.clear();
  EXPECT_EQ(Run(0, 0, "", ""), 0);
  // After the last table of all schemas, dependencies are walked once with id 0.
  EXPECT_EQ(dict_.calls.back(), "deps 0");

  dict_.schema_exists = false;
  EXPECT_EQ(Run(0, 0, "NOSUCH", ""), 1);
}

TEST_F(TableStatisticsTest, KeyPassFlagFollowsTheScanStatementsChain) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  AddRows(2);
  // Block: word 2 heads the chain, word 6 positive, word 19 the count.
  const int32_t block = du::NewBlock(base_, 80);
  const int32_t e1 = du::NewBlock(base_, 32);
  const int32_t e2 = du::NewBlock(base_, 32);
  W(base_, block + 2) = e1;
  W(base_, e1) = e2;
  W(base_, e2 + 7) = 1;
  W(base_, block + 6) = 1;
  W(base_, block + 19) = 77;
  // With word 6 positive, passing 1 counts both entries (2) and passing 0 counts one.
  DUCountUsers(base_, block, 1);
  EXPECT_EQ(W(base_, block + 19), 2);
  DUCountUsers(base_, block, 0);
  EXPECT_EQ(W(base_, block + 19), 1);
  W(base_, block + 6) = 0;
  // With word 6 at 0, nothing is counted.
  DUCountUsers(base_, block, 1);
  EXPECT_EQ(W(base_, block + 19), 0);
  W(base_, block + 6) = 1;
  // Word 19 is set back to 77 to check that the scan below never writes it.
  W(base_, block + 19) = 77;

  struct Case {
    int32_t chain, flag, expected;
  } cases[] = {{0, 1, 0}, {block, 1, 1}, {block, 2, 2}, {block, 3, 3}};
  for (const Case& c : cases) {
    dict_.chain = c.chain;
    int32_t flag = c.flag;
    int32_t pb[2] = {0, usr_};
    int32_t count = 0;
    std::vector<uint8_t> row(4), low(4), high(4);
    StatTable t = dict_.table;
    // Two rows are counted in every case.
    DSTabStatScan(base_, pb, &count, t, 0, row.data(), low.data(), high.data(), &flag);
    EXPECT_EQ(pb[0], 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flag, c.expected) << c.chain << " " << c.flag;
    EXPECT_EQ(W(base_, block + 19), 77);  // the count word keeps its value
  }
  // With no entry marked in word 7, flag 2 finds nothing and is cleared.
  W(base_, e2 + 7) = 0;
  int32_t flag = 2;
  int32_t pb[2] = {0, usr_};
  int32_t count = 0;
  std::vector<uint8_t> row(4), low(4), high(4);
  DSTabStatScan(base_, pb, &count, dict_.table, 0, row.data(), low.data(), high.data(), &flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(TableStatisticsTest, KeyPassRunsOnlyWhenTheChainCountsEntries) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  AddRows(2);
  const int32_t block = du::NewBlock(base_, 80);
  const int32_t e1 = du::NewBlock(base_, 32);
  W(base_, block + 2) = e1;
  W(base_, block + 6) = 1;
  // No chain: the flag is cleared by the scan and no pass runs.
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "end open"), 1);
  // A chain with an entry: the pass looks the table up again, ends the open
  // transaction and runs the batches, which nobody installed yet.
  dict_.chain = block;
  dict_.calls.clear();
  const int32_t before = Timestamp();
  // The figures are stored first; the key pass then ends the open transaction again and fails on
  // the missing key_batches service.
  EXPECT_EQ(Run(1), ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_EQ(Timestamp(), before + 1);  // the figures were stored before the pass
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "end open"), 2);
  DUStatisticsServices with_batches = kFake;
  with_batches.key_batches = KeyBatches;
  DUInstallStatisticsServices(&with_batches);
  dict_.calls.clear();
  EXPECT_EQ(Run(1), 0);
  // The pass calls batches with the table's id and flag 1, then walks that table's dependencies
  // last.
  EXPECT_EQ(dict_.calls.back(), "deps 7");
  EXPECT_EQ(std::count(dict_.calls.begin(), dict_.calls.end(), "batches 7 1"), 1);
  // Flag 2 counts only entries with word 7 set: none, so no pass; removal
  // never runs one.
  dict_.calls.clear();
  EXPECT_EQ(Run(2), 0);
  EXPECT_EQ(Run(1, 1), 0);
  EXPECT_EQ(std::count_if(dict_.calls.begin(), dict_.calls.end(),
                          [](const std::string& c) { return c.rfind("batches", 0) == 0; }),
            0);
  DUInstallStatisticsServices(&kFake);
}

// Rows longer than 16000 bytes: the buffer and images follow the record.
TEST_F(TableStatisticsTest, RowsLongerThanSixteenThousandBytes) {
  // The first column takes 20001 bytes, so Z starts at byte 20001 and each row is 20010 bytes
  // long.
  SetColumns({Column("PAD", 1, 20000, 0, 20001), Column("Z", 1, 8, 0, 9)});
  for (int v = 0; v < 3; ++v) {
    auto row = NewRow();
    SetText(row, 0, std::string(19990, char('a' + v)));
    SetText(row, 1, "z" + std::to_string(v));
    dict_.rows.push_back(row);
  }
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(dict_.updates.size(), 2u);
  // The 19990-letter texts give only their first 16 bytes as bounds.
  EXPECT_EQ(dict_.updates[0].low, std::string(16, 'a'));
  EXPECT_EQ(dict_.updates[0].high, std::string(16, 'c'));
  EXPECT_EQ(dict_.updates[1].estimate, 3);
  EXPECT_EQ(dict_.updates[1].low, "z0              ");
  EXPECT_EQ(dict_.updates[1].high, "z2              ");
}

// Statistics of random integer, decimal and text columns against SQLite's
// COUNT(DISTINCT), MIN and MAX of the same values.
TEST_F(TableStatisticsTest, AgreesWithSqlite) {
  // The integer and decimal columns use the stored size decimal_bytes gives for their precision;
  // the text column has one indicator byte and 12 text bytes.
  SetColumns({Column("I", 3, 10, 0, decimal_bytes(10)), Column("D", 3, 12, 2, decimal_bytes(12)),
              Column("T", 1, 12, 0, 13)});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(i INTEGER, d INTEGER, s TEXT)", nullptr, nullptr, nullptr);
  std::mt19937 random(30);
  for (int32_t distinct : {7, 100, 1000, 20000, 150000}) {
    SCOPED_TRACE(distinct);
    dict_.rows.clear();
    dict_.updates.clear();
    sqlite3_exec(db, "DELETE FROM t; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    // At least 300 rows, and three per value; for example, 7 distinct values give 300 rows.
    const int32_t rows = std::max(3 * distinct, 300);
    std::uniform_int_distribution<int64_t> pick(0, distinct - 1);
    for (int32_t r = 0; r < rows; ++r) {
      // Each column draws from `distinct` values of its own.
      const int64_t i = pick(random) * 7919 - 500000;
      // The decimal column holds hundredths, so -100000 is written as "-1000.00".
      const int64_t d = pick(random) * 37 - 100000;  // hundredths
      const int64_t s = pick(random);
      std::string text = "k";
      for (int64_t x = s * 2654435761u % 1000003 + s; x > 0; x /= 26) text += char('a' + x % 26);
      auto row = NewRow();
      SetDecimal(row, 0, std::to_string(i));
      char dtext[40];
      std::snprintf(dtext, sizeof dtext, "%s%lld.%02lld", d < 0 ? "-" : "",
                    static_cast<long long>(std::llabs(d) / 100),
                    static_cast<long long>(std::llabs(d) % 100));
      SetDecimal(row, 1, dtext);
      SetText(row, 2, text);
      // One text value in ten is null, 30 of 300 rows for example, so the text column's non-null
      // count is below the row count, while the numeric columns' counts equal it.
      if (r % 10 == 3) SetNull(row, 2);
      dict_.rows.push_back(row);
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_int64(insert, 2, d);
      if (r % 10 == 3) sqlite3_bind_null(insert, 3); else sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(dict_.updates.size(), 3u);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT COUNT(DISTINCT i), MIN(i), MAX(i), COUNT(DISTINCT d), MIN(d), "
                       "MAX(d), COUNT(DISTINCT s), MIN(s), MAX(s), COUNT(s), COUNT(*) FROM t",
                       -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    for (int c = 0; c < 3; ++c) {
      const Update& u = dict_.updates[c];
      const int64_t exact = sqlite3_column_int64(q, 3 * c);
      EXPECT_EQ(u.row_count, sqlite3_column_int(q, 10));
      // Up to 100 distinct values the estimate must be exact, as in the sampling tests above;
      // beyond that it must be within 30%.
      if (exact <= 100) {
        EXPECT_EQ(u.estimate, exact) << c;
      } else {
        EXPECT_NEAR(u.estimate, exact, 0.3 * exact) << c;
      }
      if (c < 2) {
        // Decimal bounds are scaled back to hundredths before they are compared with SQLite's
        // integers.
        const double scale = c == 0 ? 1 : 100;
        EXPECT_DOUBLE_EQ(std::stod(u.low) * scale, sqlite3_column_double(q, 3 * c + 1)) << u.low;
        EXPECT_DOUBLE_EQ(std::stod(u.high) * scale, sqlite3_column_double(q, 3 * c + 2)) << u.high;
        EXPECT_EQ(u.nonnull, sqlite3_column_int(q, 10));
      } else {
        std::string low(reinterpret_cast<const char*>(sqlite3_column_text(q, 7)));
        std::string high(reinterpret_cast<const char*>(sqlite3_column_text(q, 8)));
        // SQLite's bounds are blank-padded to STAT_TEXT to match the stored bound form.
        low.resize(STAT_TEXT, ' ');
        high.resize(STAT_TEXT, ' ');
        EXPECT_EQ(u.low, low);
        EXPECT_EQ(u.high, high);
        EXPECT_EQ(u.nonnull, sqlite3_column_int(q, 9));
      }
    }
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
}

}  // namespace

namespace {

// The estimate over 1,000 to 1,000,000 distinct values, each seen twice, of
// an integer, a decimal and a text column: within 30% of the exact count.
TEST_F(TableStatisticsTest, EstimatesStayWithinThirtyPercentUpToAMillion) {
  SetColumns({Column("I", 3, 10, 0, decimal_bytes(10)), Column("D", 3, 12, 2, decimal_bytes(12)),
              Column("T", 1, 12, 0, 13)});
  std::mt19937 random(125);
  for (int32_t distinct : {1000, 10000, 100000, 1000000}) {
    SCOPED_TRACE(distinct);
    std::vector<int32_t> entries;
    for (size_t c = 0; c < 3; ++c) {
      // Each entry gets its column's offset and full stored length, and DUStatColumnKind sets its
      // kind from the column description.
      const int32_t e = Entry(0);
      W(base_, e + CS_OFFSET) = Offset(c);
      W(base_, e + CS_LENGTH) = dict_.columns[c].stored;
      DUStatColumnKind(base_, e, dict_.columns[c]);
      entries.push_back(e);
    }
    // Distinct values in a random order: a random stride through them.
    const int64_t stride = 1 + 2 * static_cast<int64_t>(random() % 500000);
    auto row = NewRow();
    for (int32_t round = 0; round < 2; ++round) {
      for (int64_t k = 0; k < distinct; ++k) {
        const int64_t v = (k * stride) % distinct;
        // v runs from 0 to 999999, so the integer runs from -4000000000 to 3919992081, within the
        // column's 10 digits.
        SetDecimal(row, 0, std::to_string(v * 7919 - 4000000000LL));
        char d[32];
        std::snprintf(d, sizeof d, "%lld.%02lld", static_cast<long long>(v / 100),
                      static_cast<long long>(v % 100));
        SetDecimal(row, 1, d);
        SetText(row, 2, "k" + std::to_string(v * 2654435761LL % 1000000007LL));
        for (int32_t e : entries) DSTabStatHash(base_, e, row.data());
      }
    }
    for (size_t c = 0; c < 3; ++c) {
      // Every value was fed twice, so the non-null count is twice the number of distinct values.
      W(base_, entries[c] + CS_NONNULL) = 2 * distinct;
      EXPECT_NEAR(DUStatEstimate(base_, entries[c], 2 * distinct), distinct, 0.3 * distinct)
          << c;
      // Both blocks are freed each round, so the next round starts with a new sample.
      du::FreeBlock(base_, W(base_, entries[c] + CS_HASHES));
      du::FreeBlock(base_, entries[c]);
    }
  }
}

}  // namespace

namespace {

// Column lengths and places that no record holds are refused before the
// scan.
TEST_F(TableStatisticsTest, ColumnsLongerThanAnyRecordAreRefused) {
  SetColumns({Column("A", 1, 3, 0, 4)});
  AddRows(2);
  // Assigning the columns directly keeps every offset at 0 and reclen at 4, while each stored
  // length is 1 << 30.
  dict_.columns = {Column("A", 1, 3, 0, 1 << 30), Column("B", 1, 3, 0, 1 << 30),
                   Column("C", 1, 3, 0, 1 << 30), Column("D", 1, 3, 0, 4)};
  EXPECT_EQ(Run(), ERR_INDEX_OR_IMAGE_MISSING);
  // With reclen 4, each of these offsets places the column outside the record.
  for (const int32_t offset : {-1, 1 << 30, (1 << 30) - 3}) {
    dict_.columns = {Column("A", 1, 3, 0, 4)};
    dict_.columns[0].offset = offset;
    EXPECT_EQ(Run(), ERR_INDEX_OR_IMAGE_MISSING) << offset;
  }
  EXPECT_TRUE(dict_.updates.empty());
}

// Column order is not the row's: a table without a primary key lists its
// internal key column last and holds it in front of the row. Each column
// is read where the row holds it.
TEST_F(TableStatisticsTest, EachColumnIsReadWhereTheRowHoldsIt) {
  // SetColumns gives the row-id column offset 0 before the rotation; the rotation moves it to the
  // end of the list without changing any offset.
  SetColumns({Column("ZAVOR_ROWID", 1, 6, 0, 7), Column("V", 1, 2, 0, 3),
              Column("C", 1, 4, 0, 5)});
  for (int v = 0; v < 12; ++v) {
    auto row = NewRow();
    SetText(row, 0, "r" + std::to_string(v));
    SetText(row, 1, std::to_string(v % 2));
    // Column C is null when v is a multiple of 4, that is, in 3 of 12 rows, which leaves 9
    // non-null values among c1, c2 and c0.
    if (v % 4 == 0)
      SetNull(row, 2);
    else
      SetText(row, 2, "c" + std::to_string(v % 3));
    dict_.rows.push_back(row);
  }
  std::rotate(dict_.columns.begin(), dict_.columns.begin() + 1, dict_.columns.end());
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(dict_.updates.size(), 3u);
  const struct {
    const char* name;
    int32_t estimate, nonnull;
    const char* low;
  } want[] = {{"V", 2, 12, "0"}, {"C", 3, 9, "c0"}, {"ZAVOR_ROWID", 12, 12, "r0"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(dict_.updates[i].name, want[i].name);
    EXPECT_EQ(dict_.updates[i].row_count, 12);
    EXPECT_EQ(dict_.updates[i].estimate, want[i].estimate);
    EXPECT_EQ(dict_.updates[i].nonnull, want[i].nonnull);
    EXPECT_EQ(dict_.updates[i].low.substr(0, std::strlen(want[i].low)), want[i].low);
  }
}

}  // namespace
