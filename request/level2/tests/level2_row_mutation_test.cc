// The record interface's row requests through DSPMD4 as a client builds
// them (value entries in their data areas), each word mutated at random, in
// blocks of the bytes received followed by guard words (two columns of
// domains whose checks test every row written): every request answers a
// level-2 reply code, its reply never passes the block, nothing
// is written behind it, and the table's description goes when the handle
// is closed; a transaction's end keeps the rows the session saw when it
// commits and none of its own when it rolls back, as SQL reads them; so do
// mutated work-table opens (20), loads and sorts, opens (19) and search
// conditions (33).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/statement_session.h"

namespace {

using statement_session::Session;

constexpr int32_t kRowGuard = 0x5A5A5A5A, kRowGuardWords = 64;
constexpr int32_t kPrepareAndRun = 7;
// Word 3 of the transaction end (47): 0 commits, any other rolls back.
constexpr int32_t kEndCommit = 0, kEndRollback = 87;

class Level2RowMutationTest : public StartedDatabaseTest {
 protected:
  // The rows of the mutated table as session `usr` reads them by SQL
  // (its own changes in sight), each value's stored bytes.
  std::vector<std::vector<std::vector<uint8_t>>> RowsOf(int32_t usr) {
    const SqlRunResult r =
        SqlRun(base_, usr, "SELECT K, NAME, AMOUNT, RATE FROM SYSADM.L2_MUTATED ORDER BY K");
    EXPECT_GE(r.status, 0);
    return r.rows;
  }
  // The rows committed: as the administrator's session reads them, its
  // read ended again.
  std::vector<std::vector<std::vector<uint8_t>>> CommittedRows() {
    const auto rows = RowsOf(admin_);
    const int32_t end[5] = {0, 0, kEndCommit, 0, admin_};
    EXPECT_GE(DSTransEndReq(base_, end), 0);
    return rows;
  }
  // Request 47 on session `c` with word 3 `how`: its result.
  static int32_t EndTransaction(statement_session::Session& c, int32_t how) {
    std::vector<int32_t> end = {4 * 4, 47, how, c.usr()};
    c.Send(end);
    return end[2];
  }
  static inline int32_t channel_number_ = 4920;
};

// The data area's first word of each code, its first-entry word and its
// mode word (0 none).
struct RowCode {
  int32_t code, area, first, second;
};
constexpr RowCode kRowCodes[] = {{12, 9, 8, 0}, {22, 11, 8, 9}, {23, 11, 8, 9}, {34, 9, 8, 0},
                                 {30, 8, 7, 0}, {6, 0, 0, 0},   {10, 0, 0, 0},  {24, 0, 0, 0},
                                 {21, 0, 0, 0}, {7, 0, 0, 0},   {27, 0, 0, 0},  {98, 12, 11, 7},
                                 {32, 0, 0, 0}};

// A request of `words` words with the handle in its word and, for the codes
// with a data area, the four columns' entries and their values in it.
std::vector<int32_t> RowRequest(const RowCode& rc, int32_t words, int32_t usr, int32_t handle,
                                int32_t mode, int32_t key) {
  std::vector<int32_t> block(size_t(words + kRowGuardWords), kRowGuard);
  std::fill(block.begin(), block.begin() + words, 0);
  block[0] = words * 4;
  block[1] = rc.code;
  const int32_t session_word = RequestSessionWord(rc.code);
  if (session_word > 1 && session_word <= words) block[size_t(session_word - 1)] = usr;
  const int32_t handle_word = session_word + 1;
  if (handle_word <= words) block[size_t(handle_word - 1)] = handle;
  if (words >= 3) block[2] = mode;
  if (rc.code == 24 && words >= 6) block[5] = key;
  if (rc.area == 0 || rc.area > words) return block;
  int32_t* a = &block[size_t(rc.area - 1)];
  const int32_t n = words - rc.area + 1;
  a[0] = n;
  if (n > 2) a[2] = n;
  // Four entries of 13 words from word 3, the values behind them.
  struct V {
    int32_t column, type, length;
    std::string bytes;
  };
  const std::string k(reinterpret_cast<const char*>(&key), 4);
  const double rate = key / 8.0;
  const std::array<V, 4> values = {
      V{1, 6, 4, k}, V{2, 5, 10, "NAME " + std::to_string(key)},
      V{3, 5, 6, std::to_string(key % 1000) + ".5"},
      V{4, 7, 8, std::string(reinterpret_cast<const char*>(&rate), 8)}};
  int32_t at = (3 + 13 * 4) * 4, count = 0;
  for (int32_t e = 4, i = 0; i < 4 && e + 11 < n && at + 12 <= n * 4; ++i, e += 13) {
    a[e - 1] = 0;
    if (i > 0) a[e - 14] = e;
    a[e] = values[size_t(i)].column;
    a[e + 6] = at;
    a[e + 10] = values[size_t(i)].length;
    a[e + 11] = values[size_t(i)].type;
    std::memcpy(reinterpret_cast<char*>(a) + at, values[size_t(i)].bytes.data(),
                std::min<size_t>(values[size_t(i)].bytes.size(), size_t(values[size_t(i)].length)));
    at += 12;
    ++count;
  }
  if (count > 0) {
    block[size_t(rc.first - 1)] = 4;
    if (rc.second != 0) block[size_t(rc.second - 1)] = 4;
  }
  return block;
}

TEST_F(Level2RowMutationTest, MutatedRowRequestsAnswerTheirCodesWithinTheirBlocks) {
  Session c(base_, ++channel_number_);
  ASSERT_NE(c.usr(), 0);
  c.Prepare("DROP TABLE SYSADM.L2_MUTATED", kPrepareAndRun);
  // Two columns of domains with checks: every write runs their program.
  for (const char* domain :
       {"CREATE DOMAIN SYSADM.L2M_NAME AS CHAR(10) CHECK (VALUE LIKE 'NAME%' OR VALUE = 'ROW')",
        "CREATE DOMAIN SYSADM.L2M_AMOUNT AS DECIMAL(8,2) CHECK (VALUE >= 0 AND VALUE < 900)"}) {
    const int32_t status = c.Prepare(domain, kPrepareAndRun).status;
    ASSERT_TRUE(status == 0 || status == -12620) << status;
  }
  ASSERT_EQ(c.Prepare("CREATE TABLE SYSADM.L2_MUTATED (K INT PRIMARY KEY, NAME SYSADM.L2M_NAME, "
                      "AMOUNT SYSADM.L2M_AMOUNT, RATE FLOAT)",
                      kPrepareAndRun)
                .status,
            0);
  // Each insert run once at its prepare (word 3: one set of no
  // parameters), the first beginning the transaction.
  ASSERT_GE(c.TransactionStart(1), 0);
  for (int k = 1; k <= 20; ++k) {
    std::vector<int32_t> insert = c.PrepareBlock(
        "INSERT INTO SYSADM.L2_MUTATED VALUES (" + std::to_string(k * 10) + ", 'ROW', 1.5, 0.5)",
        kPrepareAndRun);
    insert[2] = 1;
    c.Send(insert);
    ASSERT_EQ(insert[2], 0);
  }
  ASSERT_EQ(RowsOf(c.usr()).size(), 20u);
  ASSERT_EQ(EndTransaction(c, kEndCommit), 0);
  // The SQL rows stay.
  const auto sql_rows = CommittedRows();
  ASSERT_EQ(sql_rows.size(), 20u);
  std::vector<int32_t> open(21 + 200, 0);
  open[0] = int32_t(open.size() * 4);
  open[1] = 19;
  open[5] = c.usr();
  open[9] = 1;
  const std::string name = "SYSADM.L2_MUTATED";
  std::memcpy(&open[11], (name + std::string(38 - name.size(), ' ')).data(), 38);
  open[23] = 200;
  c.Send(open);
  ASSERT_EQ(open[2], 0) << open[3];
  const int32_t handle = open[6];
  // A row inserted (23 mode 1) and rolled back is not kept; inserted and
  // committed, it is.
  for (const int32_t how : {kEndRollback, kEndCommit}) {
    std::vector<int32_t> insert = RowRequest(kRowCodes[2], 80, c.usr(), handle, 1, 5);
    c.Send(insert);
    ASSERT_EQ(insert[2], 0) << insert[3];
    EXPECT_EQ(RowsOf(c.usr()).size(), 21u);
    ASSERT_EQ(EndTransaction(c, how), 0);
    const auto rows = CommittedRows();
    EXPECT_EQ(rows.size(), how == kEndCommit ? 21u : 20u);
    EXPECT_EQ(RowsOf(c.usr()), rows);
    if (how == kEndRollback) {
      EXPECT_EQ(rows, sql_rows);
    }
  }
  auto committed = CommittedRows();

  std::mt19937 random(5757);
  int served = 0, rows = 0, commits = 0;
  for (int i = 0; i < 4000; ++i) {
    const RowCode& rc = kRowCodes[random() % std::size(kRowCodes)];
    const int32_t words = 3 + static_cast<int32_t>(random() % 90);
    std::vector<int32_t> block =
        RowRequest(rc, words, c.usr(), handle, 1 + static_cast<int32_t>(random() % 4),
                   static_cast<int32_t>(random() % 300));
    for (int m = static_cast<int>(random() % 4); m >= 0 && words > 3; --m) {
      const int32_t w = 2 + static_cast<int32_t>(random() % (words - 2));
      switch (random() % 5) {
        case 0:
          block[size_t(w)] = static_cast<int32_t>(random());
          break;
        case 1:
          block[size_t(w)] = static_cast<int32_t>(random() % 300) - 100;
          break;
        case 2:
          block[size_t(w)] ^= 1 << (random() % 32);
          break;
        case 3:
          block[size_t(w)] = random() % 2 == 0 ? INT32_MAX : INT32_MIN;
          break;
        default:
          block[size_t(w)] = random() % 2 == 0 ? handle : -4;
      }
    }
    SCOPED_TRACE(testing::Message()
                 << "request " << i << " code " << block[1] << " words " << words);
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c.cha(), 1000 + i, block.data(), words * 4, &length);
    if (result == ERR_ITEM_CODE_OUT_OF_RANGE) continue;
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    const int32_t answer = block[2];
    EXPECT_TRUE(answer == 0 || answer == 1 || answer == 100 ||
                answer == ERR_ITEM_CODE_OUT_OF_RANGE || answer == ERR_NO_SESSION ||
                (answer <= -11 && answer >= -99))
        << answer;
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(block[size_t(words + g)], kRowGuard) << g;
    served += answer != ERR_NO_SESSION;
    rows += answer == 0 && (block[1] == 12 || block[1] == 34);
    // Now and then the transaction ends, committed or rolled back, a load
    // ended first by its sort and three rows inserted by 23 (its list of
    // the four columns, keys the requests' values do not take): a commit
    // keeps the rows the session saw, a rollback leaves those committed
    // before (read by the administrator between the session's
    // transactions).
    if (i % 200 == 199) {
      std::vector<int32_t> sort = {7 * 4, 32, 0, 0, 0, c.usr(), handle};
      c.Send(sort);
      std::vector<std::string> inserted;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t key = 300 + 3 * (i / 200) + k;
        std::vector<int32_t> insert = RowRequest(kRowCodes[2], 80, c.usr(), handle, 1, key);
        c.Send(insert);
        EXPECT_EQ(insert[2], 0) << insert[3];
        inserted.push_back(std::to_string(key));
      }
      const auto seen = RowsOf(c.usr());
      const int32_t how = random() % 2 == 0 ? kEndCommit : kEndRollback;
      EXPECT_EQ(EndTransaction(c, how), 0);
      const auto before = committed;
      committed = CommittedRows();
      EXPECT_EQ(RowsOf(c.usr()), committed);
      EXPECT_EQ(committed, how == kEndCommit ? seen : before);
      int kept = 0;
      for (const auto& row : committed)
        kept += std::count(inserted.begin(), inserted.end(), SqlRunNumber(row.at(0)));
      EXPECT_EQ(kept, how == kEndCommit ? 3 : 0);
      commits += how == kEndCommit;
    }
  }
  EXPECT_GT(served, 1500);
  EXPECT_GT(rows, 50);
  EXPECT_GT(commits, 2);
  // Work tables (20) of the open table's columns, their entries mutated:
  // each open answers a level-2 code within its block; a handle made takes
  // a load and a sort, and its close takes its table and description.
  int made = 0;
  for (int i = 0; i < 400; ++i) {
    constexpr int32_t kColumns = 4, kWords = 13 + 7 * kColumns;
    std::vector<int32_t> block(size_t(kWords + kRowGuardWords), kRowGuard);
    std::fill(block.begin(), block.begin() + kWords, 0);
    block[0] = kWords * 4;
    block[1] = 20;
    block[4] = c.usr();
    block[6] = 1;
    block[10] = 1;
    for (int32_t k = 0, offset = 0; k < kColumns; ++k) {
      const int32_t e = 1 + 7 * k, at = 12 + e;  // word 13 + e, from 0
      block[size_t(at - 1)] = k + 1 < kColumns ? e + 7 : 0;
      block[size_t(at)] = offset;
      for (int32_t f = 0; f < 4; ++f) block[size_t(at + 1 + f)] = open[size_t(26 + 6 * k + f)];
      block[size_t(at + 5)] = k == 0 ? 1 : 0;
      offset += open[size_t(26 + 6 * k + 2)];
    }
    for (int m = static_cast<int>(random() % 3); m >= 0; --m) {
      const int32_t w = 4 + static_cast<int32_t>(random() % (kWords - 4));
      block[size_t(w)] = random() % 2 == 0 ? static_cast<int32_t>(random() % 64) - 8
                                           : static_cast<int32_t>(random());
    }
    SCOPED_TRACE(testing::Message() << "work table " << i);
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c.cha(), 9000 + i, block.data(), kWords * 4, &length);
    if (result == ERR_ITEM_CODE_OUT_OF_RANGE) continue;
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_LE(length, kWords * 4);
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(block[size_t(kWords + g)], kRowGuard) << g;
    const int32_t answer = block[2];
    EXPECT_TRUE(answer == 0 || answer == ERR_NO_SESSION || (answer <= -11 && answer >= -99))
        << answer;
    if (answer != 0) continue;
    ++made;
    const int32_t h = block[6];
    for (int32_t k = 3; k > 0; --k) {
      std::vector<int32_t> load = RowRequest(kRowCodes[3], 80, c.usr(), h, 2, k);
      c.Send(load);
    }
    std::vector<int32_t> sort = {7 * 4, 32, 0, 0, 0, c.usr(), h};
    c.Send(sort);
    EXPECT_TRUE(sort[2] == 0 || sort[2] == 1 || (sort[2] <= -11 && sort[2] >= -99)) << sort[2];
    std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), h, 0};
    c.Send(close);
    EXPECT_EQ(close[2], 0);
  }
  EXPECT_GT(made, 20);
  std::vector<int32_t> rollback = {4 * 4, 47, 87, c.usr()};
  c.Send(rollback);
  std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), handle, 0};
  c.Send(close);
  EXPECT_EQ(close[2], 0);
  const int32_t list = Wd(base_, KernelSys(base_), SYS_LVL2_OTCB);
  for (int32_t b = 0; b < Wd(base_, list, HL_BUCKETS); ++b)
    EXPECT_EQ(Wd(base_, HashListHead(base_, list, b), 0), 0) << b;
}

}  // namespace

namespace {

// A value entry of a data area: column, client type, length, scale, bytes.
struct ShapeValue {
  int32_t column, type, length, scale;
  std::string bytes;
};

// Code `code` with its data area from word `area` (words 6 user, 7 handle,
// 8 the first entry): the entries from area word 3 (13 words each), their
// values behind, `room` spare words; guard words behind the block.
std::vector<int32_t> ShapeRequest(int32_t code, int32_t area, int32_t usr, int32_t handle,
                                  const std::vector<ShapeValue>& values, int32_t room,
                                  int32_t* words) {
  int32_t bytes = 0;
  for (const ShapeValue& v : values) bytes += (std::max(v.length, 0) + 3) / 4 * 4;
  const int32_t n = 3 + 13 * static_cast<int32_t>(values.size()) + bytes / 4 + room;
  *words = area - 1 + n;
  std::vector<int32_t> block(size_t(*words + kRowGuardWords), kRowGuard);
  std::fill(block.begin(), block.begin() + *words, 0);
  block[0] = *words * 4;
  block[1] = code;
  block[5] = usr;
  block[6] = handle;
  block[7] = values.empty() ? 0 : 4;
  int32_t* a = &block[size_t(area - 1)];
  a[0] = n;
  a[2] = n;
  int32_t at = (3 + 13 * static_cast<int32_t>(values.size())) * 4;
  for (size_t k = 0; k < values.size(); ++k) {
    const int32_t e = 4 + 13 * static_cast<int32_t>(k);
    a[e - 1] = k + 1 < values.size() ? e + 13 : 0;
    a[e] = values[k].column;
    a[e + 6] = at;
    a[e + 8] = values[k].scale;
    a[e + 10] = values[k].length;
    a[e + 11] = values[k].type;
    std::memcpy(reinterpret_cast<char*>(a) + at, values[k].bytes.data(),
                std::min<size_t>(values[k].bytes.size(), size_t(std::max(values[k].length, 0))));
    at += (std::max(values[k].length, 0) + 3) / 4 * 4;
  }
  return block;
}

}  // namespace

// A work table (20) of columns whose figures agree with no SQL type (a
// character column of one byte for a hundred declared, three-byte
// characters, a decimal of more digits than its bytes hold or a scale past
// them, a float of two bytes): rows written with values of every client
// type, length and scale, and read back into every one, answer level-2
// codes within their blocks and write nothing behind them.
TEST_F(Level2RowMutationTest, WorkTablesOfOddColumnsReadAndWriteWithinTheirRows) {
  Session c(base_, ++channel_number_);
  ASSERT_NE(c.usr(), 0);
  // {length, scale, storage, class} of each column, the first the key.
  const std::vector<std::array<int32_t, 4>> columns = {
      {7, 0, 8, 1},   {100, 0, 2, 1}, {13, 0, 40, 1}, {45, 2, 3, 2}, {5, 40, 4, 2},
      {200, 0, 2, 3}, {8, -1, 2, 4},  {3, -5, 3, 2},  {9, 0, 6, 3}};
  const int32_t n = static_cast<int32_t>(columns.size()), fixed = 13 + 7 * n;
  std::vector<int32_t> open(size_t(fixed), 0);
  open[0] = fixed * 4;
  open[1] = 20;
  open[4] = c.usr();
  open[6] = 2;
  open[10] = 1;
  for (int32_t k = 0, offset = 0; k < n; ++k) {
    const int32_t e = 1 + 7 * k, at = 12 + e;
    open[size_t(at - 1)] = k + 1 < n ? e + 7 : 0;
    open[size_t(at)] = offset;
    for (int32_t f = 0; f < 4; ++f) open[size_t(at + 1 + f)] = columns[size_t(k)][size_t(f)];
    open[size_t(at + 5)] = k == 0 ? 1 : 0;
    offset += columns[size_t(k)][2];
  }
  c.Send(open);
  ASSERT_EQ(open[2], 0) << open[3];
  const int32_t h = open[6];
  std::mt19937 random(2020);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % uint32_t(n)); };
  // A value of a client type: text of digits and letters, integers of 1-8
  // bytes, floats, packed decimals of any length and scale, some of
  // lengths the type does not take.
  auto value = [&](int32_t column) {
    ShapeValue v{column, 5 + pick(4), 0, 0, ""};
    switch (v.type) {
      case 5: {
        v.length = pick(60);
        for (int32_t k = 0; k < v.length; ++k) v.bytes.push_back("0123456789.-+EAZ "[pick(17)]);
        break;
      }
      case 6: {
        static const int32_t kLengths[] = {1, 2, 4, 8, 3, 0};
        v.length = kLengths[pick(6)];
        for (int32_t k = 0; k < v.length; ++k) v.bytes.push_back(char(random()));
        break;
      }
      case 7: {
        v.length = pick(4) == 0 ? 5 : pick(2) == 0 ? 4 : 8;
        const double d = (static_cast<int32_t>(random()) % 100000) / 7.0;
        const float f = static_cast<float>(d);
        v.bytes = v.length == 4 ? std::string(reinterpret_cast<const char*>(&f), 4)
                                : std::string(reinterpret_cast<const char*>(&d), 8);
        break;
      }
      default: {
        v.length = pick(26);
        v.scale = pick(2 * v.length + 2) - 1;
        for (int32_t k = 0; k < v.length; ++k)
          v.bytes.push_back(char((pick(10) << 4) | (k + 1 == v.length ? 12 : pick(10))));
      }
    }
    return v;
  };
  auto level2_code = [](int32_t answer) {
    return answer == 0 || answer == 1 || answer == 100 || (answer <= -11 && answer >= -99);
  };
  int written = 0, read = 0;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    std::vector<ShapeValue> row = {{1, 5, 7, 0, "K" + std::to_string(10000 + i).substr(1) + "  "}};
    // Every other row holds its key alone, which is always taken.
    for (int32_t k = 2; k <= n && i % 2 == 1; ++k)
      if (pick(5) != 0) row.push_back(value(k));
    int32_t words = 0;
    std::vector<int32_t> write = ShapeRequest(34, 9, c.usr(), h, row, 0, &words);
    write[2] = 1;
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c.cha(), 30000 + 2 * i, write.data(), words * 4, &length);
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_LE(length, words * 4);
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(write[size_t(words + g)], kRowGuard) << g;
    EXPECT_TRUE(level2_code(write[2])) << write[2];
    written += write[2] == 0;
    // Rows read from the table's start (30 with no values) into values of
    // any type and length.
    std::vector<int32_t> restart = {8 * 4, 30, 0, 0, c.usr(), h, 0, 0};
    c.Send(restart);
    ASSERT_EQ(restart[2], 0);
    std::vector<ShapeValue> targets;
    for (int32_t k = 1; k <= n; ++k) {
      ShapeValue t = value(k);
      t.bytes.clear();
      if (t.type == 5) t.length = pick(3) == 0 ? 0 : 1 + pick(70);
      targets.push_back(t);
    }
    std::vector<int32_t> reading = ShapeRequest(12, 9, c.usr(), h, targets, pick(8), &words);
    if (pick(4) == 0) reading[7] = -4;
    DSPMD4(base_, &result, c.cha(), 30001 + 2 * i, reading.data(), words * 4, &length);
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_LE(length, words * 4);
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(reading[size_t(words + g)], kRowGuard) << g;
    EXPECT_TRUE(level2_code(reading[2])) << reading[2];
    read += reading[2] == 0;
  }
  EXPECT_GE(written, 150);
  EXPECT_GT(read, 100);
  std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), h, 0};
  c.Send(close);
  EXPECT_EQ(close[2], 0);
}

namespace {

// A test of a search condition: its operator (0 an any-of and -1 an
// all-of group, whose children are the next entries no group took before),
// column and client value.
struct ShapeTest {
  int32_t op, column, type;
  std::string value;
  int32_t children = 0;  // of a group: how many of the next entries
};

// The tests as a data area: entries from area word 3 (13 words each: the
// sibling word, then child, operator, column, -, length, -, byte offset,
// -, scale, -, -, type), the values behind them; the top chain's first
// entry in *first.
std::vector<int32_t> ConditionArea(const std::vector<ShapeTest>& tests, int32_t* first) {
  const int32_t n = static_cast<int32_t>(tests.size());
  std::vector<int32_t> a(size_t(3 + 13 * n), 0);
  std::string values;
  std::vector<int32_t> at;
  for (const ShapeTest& t : tests) {
    at.push_back(static_cast<int32_t>(values.size()));
    values += t.value;
    values.resize((values.size() + 3) / 4 * 4, '\0');
  }
  const int32_t values_at = static_cast<int32_t>(a.size()) * 4;
  // Entry k at word 4 + 13k; a group's children the entries behind it, a
  // chain of siblings; the top chain the entries no group takes.
  std::vector<int32_t> top;
  std::vector<int32_t> chain_of(size_t(n), -1);
  for (int32_t k = 0; k < n; ++k) {
    const ShapeTest& t = tests[size_t(k)];
    const int32_t e = 4 + 13 * k;
    a[size_t(e + 1)] = t.op;
    a[size_t(e + 2)] = t.column;
    a[size_t(e + 4)] = static_cast<int32_t>(t.value.size());
    a[size_t(e + 6)] = values_at + at[size_t(k)];
    a[size_t(e + 11)] = t.type;
    if (t.op <= 0) {
      int32_t last = 0;
      for (int32_t c = k + 1; c <= std::min(n - 1, k + t.children); ++c) {
        if (chain_of[size_t(c)] >= 0) break;
        chain_of[size_t(c)] = k;
        const int32_t ce = 4 + 13 * c;
        if (last == 0)
          a[size_t(e)] = ce;
        else
          a[size_t(last - 1)] = ce;
        last = ce;
      }
    }
    if (chain_of[size_t(k)] < 0) top.push_back(e);
  }
  for (size_t k = 0; k + 1 < top.size(); ++k) a[size_t(top[k] - 1)] = top[k + 1];
  *first = top.empty() ? 0 : top[0];
  a.resize(a.size() + values.size() / 4, 0);
  std::memcpy(reinterpret_cast<char*>(a.data()) + values_at, values.data(), values.size());
  a[0] = static_cast<int32_t>(a.size());
  a[2] = a[0];
  return a;
}

}  // namespace

// Opens (19) of mutated rooms, names and modes, and search conditions (33)
// of mutated entries over a table of several keys (its primary key, a
// descending index, a CHAR index with nulls, a unique one), each followed
// by reads: every request answers a level-2 reply code within its block
// and writes nothing behind it; once the handles are closed no description
// is left.
TEST_F(Level2RowMutationTest, MutatedOpensAndConditionsAnswerWithinTheirBlocks) {
  Session c(base_, ++channel_number_);
  ASSERT_NE(c.usr(), 0);
  c.Prepare("DROP TABLE SYSADM.L2_MUT_KEYS", kPrepareAndRun);
  for (const char* sql :
       {"CREATE TABLE SYSADM.L2_MUT_KEYS (K INT PRIMARY KEY, D INT, C CHAR(6), N DECIMAL(6,2))",
        "CREATE INDEX SYSADM.L2_MUT_D ON SYSADM.L2_MUT_KEYS (D DESC, C)",
        "CREATE INDEX SYSADM.L2_MUT_C ON SYSADM.L2_MUT_KEYS (C)",
        "CREATE UNIQUE INDEX SYSADM.L2_MUT_N ON SYSADM.L2_MUT_KEYS (N)"})
    ASSERT_EQ(c.Prepare(sql, kPrepareAndRun).status, 0) << sql;
  std::vector<int32_t> commit = {4 * 4, 47, 0, c.usr()};
  c.Send(commit);
  ASSERT_EQ(commit[2], 0);
  std::mt19937 random(3319);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % uint32_t(n)); };
  auto level2_code = [](int32_t answer) {
    return answer == 0 || answer == 1 || answer == 100 || answer == ERR_NO_SESSION ||
           answer == ERR_ITEM_CODE_OUT_OF_RANGE || (answer <= -11 && answer >= -99);
  };
  // Sends `block` of `words` words (guard words behind them): false when
  // the dispatcher refused it.
  int32_t request = 40000;
  auto send = [&](std::vector<int32_t>& block, int32_t words) {
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c.cha(), ++request, block.data(), words * 4, &length);
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      EXPECT_EQ(block[size_t(words + g)], kRowGuard) << g;
    if (result == ERR_ITEM_CODE_OUT_OF_RANGE) return false;
    EXPECT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    EXPECT_TRUE(level2_code(block[2])) << block[2];
    return true;
  };
  const std::string table = "SYSADM.L2_MUT_KEYS";
  constexpr int32_t kNeeded = (18 * 4 - 1) / 4 + 6 * 4 + 5;
  auto open_block = [&](int32_t words, int32_t room, const std::string& name, int32_t mode) {
    std::vector<int32_t> block(size_t(words + kRowGuardWords), kRowGuard);
    std::fill(block.begin(), block.begin() + words, 0);
    block[0] = words * 4;
    block[1] = 19;
    auto set = [&](int32_t word, int32_t value) {
      if (word <= words) block[size_t(word - 1)] = value;
    };
    set(6, c.usr());
    set(10, mode);
    set(24, room);
    const std::string field = (name + std::string(38, ' ')).substr(0, 38);
    for (int32_t b = 0; b < 38 && 44 + b < words * 4; ++b)
      reinterpret_cast<char*>(block.data())[44 + b] = field[size_t(b)];
    return block;
  };
  std::vector<int32_t> handles;
  int opened = 0;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(testing::Message() << "open " << i);
    const int32_t words = pick(3) == 0 ? 3 + pick(60) : 21 + kNeeded - 2 + pick(4);
    const int32_t rooms[] = {kNeeded, kNeeded - 1, words - 21, words - 20,  0,
                             -1,      INT32_MAX,   INT32_MIN,  kNeeded + 1, pick(100)};
    static const char* const kNames[] = {"SYSADM.L2_MUT_KEYS",
                                         "L2_MUT_KEYS",
                                         "SYSADM.L2_MUT",
                                         "SYSADM.L2_MUT_KEYS.X",
                                         "",
                                         ".",
                                         "SYSADM.",
                                         "A_SCHEMA_OF_MORE_THAN_18.L2_MUT_KEYS"};
    std::vector<int32_t> block =
        open_block(words, pick(2) == 0 ? kNeeded : rooms[pick(std::size(rooms))],
                   pick(2) == 0 ? kNames[0] : kNames[pick(std::size(kNames))],
                   pick(4) == 0 ? pick(5) : 1 + pick(3));
    for (int m = pick(3); m > 0 && words > 4; --m)
      block[size_t(3 + pick(words - 3))] =
          pick(2) == 0 ? static_cast<int32_t>(random()) : pick(300) - 100;
    if (!send(block, words) || block[2] != 0) continue;
    ++opened;
    handles.push_back(block[6]);
    if (handles.size() > 4) {
      std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), handles.front(), 0};
      c.Send(close);
      EXPECT_EQ(close[2], 0);
      handles.erase(handles.begin());
    }
  }
  EXPECT_GT(opened, 20);
  for (int32_t h : handles) {
    std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), h, 0};
    c.Send(close);
    EXPECT_EQ(close[2], 0);
  }
  // Conditions on one handle: tests of every operator on the columns, in
  // groups, their words mutated now and then.
  std::vector<int32_t> open = open_block(21 + kNeeded, kNeeded, table, 1);
  ASSERT_TRUE(send(open, 21 + kNeeded));
  ASSERT_EQ(open[2], 0) << open[3];
  const int32_t h = open[6];
  // The rows, written by 23 (mode 1: the entries' columns the insert list)
  // on the handle: D null every seventh, C every fifth.
  for (int32_t k = 1; k <= 30; ++k) {
    const int32_t d = k % 9 - 4;
    const std::string n = std::to_string(k) + ".25";
    std::vector<ShapeValue> row = {{1, 6, 4, 0, std::string(reinterpret_cast<const char*>(&k), 4)},
                                   {4, 5, static_cast<int32_t>(n.size()), 0, n}};
    if (k % 7 != 0) row.push_back({2, 6, 4, 0, std::string(reinterpret_cast<const char*>(&d), 4)});
    const std::string text = "C" + std::to_string(k);
    if (k % 5 != 0) row.push_back({3, 5, static_cast<int32_t>(text.size()), 0, text});
    int32_t words = 0;
    std::vector<int32_t> write = ShapeRequest(23, 11, c.usr(), h, row, 0, &words);
    write[2] = 1;
    write[8] = write[7];
    ASSERT_TRUE(send(write, words));
    ASSERT_EQ(write[2], 0) << write[3] << " row " << k;
  }
  commit = {4 * 4, 47, 0, c.usr()};
  c.Send(commit);
  ASSERT_EQ(commit[2], 0);
  auto test = [&]() {
    ShapeTest t{0, 0, 0, "", 0};
    if (pick(6) == 0) {
      t.op = pick(2) == 0 ? 0 : -1;
      t.children = 1 + pick(3);
      return t;
    }
    // Column 5 the table lacks; every operator on C, the comparisons and
    // null tests on the numbers.
    t.column = pick(12) == 0 ? 5 : 1 + pick(4);
    if (t.column == 3) {
      t.op = 1 + pick(16);
      t.type = 5;
      static const char* const kTexts[] = {"C1", "C12 ", "C2%", "_1", "C123456", "", "C3"};
      t.value = kTexts[pick(std::size(kTexts))];
      return t;
    }
    static const int32_t kOps[] = {1, 2, 4, 5, 6, 7, 8, 9};
    t.op = kOps[pick(std::size(kOps))];
    switch (pick(3)) {
      case 0: {
        t.type = 6;
        const int32_t v = pick(40) - 6;
        t.value.assign(reinterpret_cast<const char*>(&v), 4);
        break;
      }
      case 1: {
        t.type = 7;
        const double v = pick(80) / 2.0 - 6;
        t.value.assign(reinterpret_cast<const char*>(&v), 8);
        break;
      }
      default:
        t.type = 5;
        t.value = std::to_string(pick(60) - 6) + (pick(2) == 0 ? ".25" : "");
    }
    return t;
  };
  int found = 0, refused = 0;
  for (int i = 0; i < 1500; ++i) {
    SCOPED_TRACE(testing::Message() << "condition " << i);
    std::vector<ShapeTest> tests;
    for (int k = 1 + pick(5); k > 0; --k) tests.push_back(test());
    int32_t first = 0;
    const std::vector<int32_t> area = ConditionArea(tests, &first);
    const int32_t words = 11 + static_cast<int32_t>(area.size()) + pick(3);
    std::vector<int32_t> block(size_t(words + kRowGuardWords), kRowGuard);
    std::fill(block.begin(), block.begin() + words, 0);
    block[0] = words * 4;
    block[1] = 33;
    block[4] = c.usr();
    block[5] = h;
    block[6] = first;
    std::copy(area.begin(), area.end(), block.begin() + 11);
    for (int m = pick(4) == 0 ? 1 + pick(3) : 0; m > 0; --m) {
      const int32_t w = 4 + pick(words - 4);
      switch (pick(4)) {
        case 0:
          block[size_t(w)] = static_cast<int32_t>(random());
          break;
        case 1:
          block[size_t(w)] = pick(80) - 20;
          break;
        case 2:
          block[size_t(w)] ^= 1 << pick(32);
          break;
        default:
          block[size_t(w)] = pick(2) == 0 ? INT32_MAX : INT32_MIN;
      }
    }
    if (!send(block, words)) continue;
    if (block[2] != 0) {
      ++refused;
      continue;
    }
    // The rows it finds, read by 12 into an integer (the key) with guards.
    for (int n = 0; n < 40; ++n) {
      std::vector<int32_t> read(size_t(9 + 3 + 13 + 1 + kRowGuardWords), kRowGuard);
      const int32_t rw = 9 + 3 + 13 + 1;
      std::fill(read.begin(), read.begin() + rw, 0);
      read[0] = rw * 4;
      read[1] = 12;
      read[5] = c.usr();
      read[6] = h;
      read[7] = 4;
      int32_t* a = &read[8];
      a[0] = 3 + 13 + 1;
      a[2] = a[0];
      a[4] = 1;
      a[4 + 6] = (3 + 13) * 4;
      a[4 + 10] = 4;
      a[4 + 11] = 6;
      if (!send(read, rw) || read[2] != 0) break;
      ++found;
    }
  }
  EXPECT_GT(found, 100);
  EXPECT_GT(refused, 50);
  std::vector<int32_t> close = {6 * 4, 2, 0, c.usr(), h, 0};
  c.Send(close);
  EXPECT_EQ(close[2], 0);
  std::vector<int32_t> rollback = {4 * 4, 47, 1, c.usr()};
  c.Send(rollback);
  const int32_t list = Wd(base_, KernelSys(base_), SYS_LVL2_OTCB);
  for (int32_t b = 0; b < Wd(base_, list, HL_BUCKETS); ++b)
    EXPECT_EQ(Wd(base_, HashListHead(base_, list, b), 0), 0) << b;
}
