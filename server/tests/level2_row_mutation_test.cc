// The record interface's row requests through DSPMD4 as a client builds
// them (value entries in their data areas), each word mutated at random, in
// blocks of the bytes received followed by guard words (two columns of
// domains whose checks test every row written): every request answers a
// level-2 reply code, its reply never passes the block, nothing
// is written behind it, and the table's description goes when the handle
// is closed; so do mutated work-table opens (20), loads and sorts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/started_database.h"
#include "server/tests/statement_session.h"

namespace {

using statement_session::Session;

constexpr int32_t kRowGuard = 0x5A5A5A5A, kRowGuardWords = 64;
constexpr int32_t kPrepareAndRun = 7;

class Level2RowMutationTest : public StartedDatabaseTest {
 protected:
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
  for (int k = 1; k <= 20; ++k)
    ASSERT_EQ(c.Prepare("INSERT INTO SYSADM.L2_MUTATED VALUES (" + std::to_string(k * 10) +
                            ", 'ROW', 1.5, 0.5)",
                        kPrepareAndRun)
                  .status,
              0);
  std::vector<int32_t> commit = {4 * 4, 47, 1962, c.usr()};
  c.Send(commit);
  ASSERT_EQ(commit[2], 0);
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

  std::mt19937 random(5757);
  int served = 0, rows = 0;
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
    if (result == REQ_BAD_REQUEST) continue;
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    const int32_t answer = block[2];
    EXPECT_TRUE(answer == 0 || answer == 1 || answer == 100 || answer == REQ_BAD_REQUEST ||
                answer == REQ_NO_SESSION || (answer <= -11 && answer >= -99))
        << answer;
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(block[size_t(words + g)], kRowGuard) << g;
    served += answer != REQ_NO_SESSION;
    rows += answer == 0 && (block[1] == 12 || block[1] == 34);
    // Now and then the transaction ends, committed or rolled back.
    if (i % 200 == 199) {
      std::vector<int32_t> end = {4 * 4, 47, random() % 2 == 0 ? 1962 : 87, c.usr()};
      c.Send(end);
    }
  }
  EXPECT_GT(served, 1500);
  EXPECT_GT(rows, 50);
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
    if (result == REQ_BAD_REQUEST) continue;
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_LE(length, kWords * 4);
    for (int32_t g = 0; g < kRowGuardWords; ++g)
      ASSERT_EQ(block[size_t(kWords + g)], kRowGuard) << g;
    const int32_t answer = block[2];
    EXPECT_TRUE(answer == 0 || answer == REQ_NO_SESSION || (answer <= -11 && answer >= -99))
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
