// The record interface's entry chains built to do harm, through DSPMD4 as
// a client sends them, with guard words behind each block: search
// condition entries (33) and value and list entries (12, 22, 23, 30, 34)
// that chain back to themselves, lead outside their area, nest past the
// bound or name value bytes outside it are refused with -84 (-19078
// behind it), nothing is written behind the block and no row is written;
// the echo test's block (56) must end inside the request; and a condition
// keeps no more bytes than its request brought.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/statement_session.h"

namespace level2_hostile_entries {

using statement_session::Session;

constexpr int32_t kGuard = 0x4A514A51, kGuardWords = 32;
constexpr int32_t kPrepareAndRun = 7;
constexpr int32_t kRefused = -84, kBadEntry = -19078;
// Entry words past the entry's index: a value entry's column, byte offset,
// length and type; a condition entry's child, operator, column, length,
// byte offset and type.
constexpr int32_t kValueColumn = 0, kValueAt = 6, kValueLength = 10, kValueType = 11;
constexpr int32_t kCondChild = 0, kCondOp = 1, kCondColumn = 2, kCondLength = 4, kCondAt = 6,
                  kCondType = 11;
constexpr int32_t kInteger = 6, kCharacter = 5;
constexpr int32_t kOpEq = 1, kOpBegins = 3, kOpNotNull = 9, kAnyOf = 0, kAllOf = -1;

class Level2HostileEntriesTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    c_ = std::make_unique<Session>(base_, ++channel_number_);
    ASSERT_NE(c_->usr(), 0);
    c_->Prepare("DROP TABLE SYSADM.AQ_ENTRIES", kPrepareAndRun);
    ASSERT_EQ(
        c_->Prepare("CREATE TABLE SYSADM.AQ_ENTRIES (K INT PRIMARY KEY, C CHAR(6))", kPrepareAndRun)
            .status,
        0);
    ASSERT_GE(c_->TransactionStart(1), 0);
    for (int k = 1; k <= 5; ++k) {
      std::vector<int32_t> insert =
          c_->PrepareBlock("INSERT INTO SYSADM.AQ_ENTRIES VALUES (" + std::to_string(k * 10) +
                               ", 'ROW" + std::to_string(k) + "')",
                           kPrepareAndRun);
      insert[2] = 1;
      c_->Send(insert);
      ASSERT_EQ(insert[2], 0);
    }
    Commit();
    std::vector<int32_t> open(21 + 200 + kGuardWords, kGuard);
    std::fill(open.begin(), open.begin() + 221, 0);
    open[0] = 221 * 4;
    open[1] = 19;
    open[5] = c_->usr();
    open[9] = 1;
    const std::string name = "SYSADM.AQ_ENTRIES";
    std::memcpy(&open[11], (name + std::string(38 - name.size(), ' ')).data(), 38);
    open[23] = 200;
    ASSERT_TRUE(Send(open, 221));
    ASSERT_EQ(open[2], 0) << open[3];
    handle_ = open[6];
  }
  void TearDown() override {
    if (handle_ != 0) {
      std::vector<int32_t> close = {6 * 4, 2, 0, c_->usr(), handle_, 0};
      c_->Send(close);
      EXPECT_EQ(close[2], 0);
      // No description is left once the handle is closed.
      const int32_t list = Wd(base_, KernelSys(base_), SYS_LVL2_OTCB);
      for (int32_t b = 0; b < Wd(base_, list, HL_BUCKETS); ++b)
        EXPECT_EQ(Wd(base_, HashListHead(base_, list, b), 0), 0) << b;
    }
    std::vector<int32_t> rollback = {4 * 4, 47, 1, c_->usr()};
    c_->Send(rollback);
    c_.reset();
  }
  void Commit() {
    std::vector<int32_t> commit = {4 * 4, 47, 0, c_->usr()};
    c_->Send(commit);
    ASSERT_EQ(commit[2], 0);
  }
  // DSPMD4 on the first `words` words of `block` (the guard words behind
  // them): false when the dispatcher refused the request as a whole.
  bool Send(std::vector<int32_t>& block, int32_t words) {
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c_->cha(), ++request_, block.data(), words * 4, &length);
    for (size_t g = size_t(words); g < block.size(); ++g)
      EXPECT_EQ(block[g], kGuard) << "guard word " << g - size_t(words);
    if (result == ERR_ITEM_CODE_OUT_OF_RANGE) return false;
    EXPECT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    return true;
  }
  // A block of `code` with its data area `area` from word `area_word`, the
  // session and handle in their words.
  std::vector<int32_t> Block(int32_t code, int32_t area_word, const std::vector<int32_t>& area) {
    const int32_t words = area_word - 1 + static_cast<int32_t>(area.size());
    std::vector<int32_t> block(size_t(words + kGuardWords), kGuard);
    std::fill(block.begin(), block.begin() + words, 0);
    std::copy(area.begin(), area.end(), block.begin() + (area_word - 1));
    block[0] = words * 4;
    block[1] = code;
    const int32_t session_word = RequestSessionWord(code);
    block[size_t(session_word - 1)] = c_->usr();
    block[size_t(session_word)] = handle_;
    return block;
  }
  // Reads start again at the table's start (33 with no condition).
  void Restart() {
    std::vector<int32_t> area(3, 0);
    std::vector<int32_t> block = Block(33, 12, area);
    ASSERT_TRUE(Send(block, 14));
    ASSERT_EQ(block[2], 0) << block[3];
  }
  // The keys of the rows the handle's search finds, read by 12 into an
  // integer.
  std::vector<int32_t> Found() {
    std::vector<int32_t> keys;
    for (int n = 0; n < 20; ++n) {
      std::vector<int32_t> area(3 + 13 + 1, 0);
      area[0] = static_cast<int32_t>(area.size());
      area[2] = area[0];
      area[4 + kValueColumn] = 1;
      area[4 + kValueAt] = (3 + 13) * 4;
      area[4 + kValueLength] = 4;
      area[4 + kValueType] = kInteger;
      std::vector<int32_t> read = Block(12, 9, area);
      read[7] = 4;
      if (!Send(read, 8 + static_cast<int32_t>(area.size())) || read[2] != 0) break;
      keys.push_back(read[8 + 16]);
    }
    return keys;
  }
  int64_t Rows() {
    const SqlRunResult r = SqlRun(base_, c_->usr(), "SELECT K FROM SYSADM.AQ_ENTRIES");
    EXPECT_GE(r.status, 0);
    return static_cast<int64_t>(r.rows.size());
  }

  std::unique_ptr<Session> c_;
  int32_t handle_ = 0;
  int32_t request_ = 90000;
  static inline int32_t channel_number_ = 5720;
};

// A condition area: `n` entries 13 words apart from word 4, all-zero; the
// values from byte `values_at`, `value_words` words of them.
struct CondArea {
  std::vector<int32_t> a;
  int32_t first = 4;
  static int32_t E(int32_t k) { return 4 + 13 * k; }
  CondArea(int32_t n, int32_t value_words) : a(size_t(3 + 13 * n + value_words), 0) {}
  int32_t ValuesAt() const { return static_cast<int32_t>(a.size()) * 4 - 16; }
  void Test(int32_t e, int32_t op, int32_t column) {
    a[size_t(e + kCondOp)] = op;
    a[size_t(e + kCondColumn)] = column;
  }
  void Value(int32_t e, int32_t at, int32_t length, int32_t type) {
    a[size_t(e + kCondAt)] = at;
    a[size_t(e + kCondLength)] = length;
    a[size_t(e + kCondType)] = type;
  }
};

// Chains that loop, lead outside the area or nest past 64 groups, and
// values outside the area: -84 with -19078 behind it. The bounds
// themselves are taken: an entry at the area's last place, 64 groups.
TEST_F(Level2HostileEntriesTest, ConditionChainsThatLoopOrLeaveTheAreaAreRefused) {
  struct Case {
    const char* what;
    std::function<void(CondArea&)> build;
    std::vector<int32_t> found;  // empty: refused
  };
  const int32_t e0 = CondArea::E(0), e1 = CondArea::E(1);
  // Two tests joined, K = 20 and C not null, with a 4-byte K at the values.
  auto two = [=](CondArea& c) {
    c.Test(e0, kOpEq, 1);
    c.Value(e0, c.ValuesAt(), 4, kInteger);
    const int32_t twenty = 20;
    std::memcpy(reinterpret_cast<char*>(c.a.data()) + c.ValuesAt(), &twenty, 4);
    c.Test(e1, kOpNotNull, 2);
    c.a[size_t(e0 - 1)] = e1;
  };
  auto nest = [](int32_t groups) {
    return [groups](CondArea& c) {
      // Group k at entry k, its one child the next entry; the leaf a null
      // test.
      for (int32_t k = 0; k < groups; ++k) {
        c.Test(CondArea::E(k), k % 2 == 0 ? kAnyOf : kAllOf, 0);
        c.a[size_t(CondArea::E(k) + kCondChild)] = CondArea::E(k + 1);
      }
      c.Test(CondArea::E(groups), kOpNotNull, 1);
    };
  };
  const std::vector<int32_t> all = {10, 20, 30, 40, 50};
  const std::vector<Case> cases = {
      {"two tests", two, {20}},
      {"a sibling naming itself", [=](CondArea& c) { two(c), c.a[size_t(e1 - 1)] = e1; }, {}},
      {"two siblings naming each other", [=](CondArea& c) { two(c), c.a[size_t(e1 - 1)] = e0; },
       {}},
      {"a group whose child is itself",
       [=](CondArea& c) {
         c.Test(e0, kAnyOf, 0);
         c.a[size_t(e0 + kCondChild)] = e0;
       },
       {}},
      {"a group whose child's sibling is the group",
       [=](CondArea& c) {
         c.Test(e0, kAllOf, 0);
         c.a[size_t(e0 + kCondChild)] = e1;
         c.Test(e1, kOpNotNull, 1);
         c.a[size_t(e1 - 1)] = e0;
       },
       {}},
      {"a group without a child", [=](CondArea& c) { c.Test(e0, kAnyOf, 0); }, {}},
      {"a first entry below the area", [=](CondArea& c) { two(c), c.first = -3; }, {}},
      {"the lowest first entry", [=](CondArea& c) { two(c), c.first = INT32_MIN; }, {}},
      {"the highest first entry", [=](CondArea& c) { two(c), c.first = INT32_MAX; }, {}},
      {"a sibling one word past the area's last place",
       [=](CondArea& c) {
         two(c);
         c.a[size_t(e1 - 1)] = static_cast<int32_t>(c.a.size()) - 11;
       },
       {}},
      {"a sibling at the area's last place",
       [=](CondArea& c) {
         two(c);
         const int32_t last = static_cast<int32_t>(c.a.size()) - 12;
         c.a[size_t(e1 - 1)] = last;
         // Its words overlap the values: a null test on K reads none.
         c.a[size_t(last - 1)] = 0;
         c.Test(last, kOpNotNull, 1);
       },
       {20}},
      {"a value in the area's fixed words", [=](CondArea& c) { two(c), c.a[size_t(e0 + kCondAt)] = 8; },
       {}},
      {"a value at a negative byte", [=](CondArea& c) { two(c), c.a[size_t(e0 + kCondAt)] = -4; },
       {}},
      {"a value one byte past the area",
       [=](CondArea& c) { two(c), c.a[size_t(e0 + kCondAt)] = c.ValuesAt() + 13; }, {}},
      {"the highest offset and length",
       [=](CondArea& c) {
         two(c);
         c.a[size_t(e0 + kCondAt)] = INT32_MAX;
         c.a[size_t(e0 + kCondLength)] = INT32_MAX;
       },
       {}},
      {"a negative length", [=](CondArea& c) { two(c), c.a[size_t(e0 + kCondLength)] = -1; }, {}},
      {"64 groups", nest(64), all},
      {"65 groups", nest(65), {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    CondArea c(70, 4);
    t.build(c);
    std::vector<int32_t> block = Block(33, 12, c.a);
    block[6] = c.first;
    ASSERT_TRUE(Send(block, 11 + static_cast<int32_t>(c.a.size())));
    if (t.found.empty()) {
      EXPECT_EQ(block[2], kRefused);
      EXPECT_EQ(block[3], kBadEntry);
      continue;
    }
    ASSERT_EQ(block[2], 0) << block[3];
    EXPECT_EQ(Found(), t.found);
  }
}

// Value entries (12, 30, 34) and list entries (22, 23) that loop or lead
// outside the area, and values outside it: -84 with -19078 behind it, no
// row written.
TEST_F(Level2HostileEntriesTest, ValueAndListChainsThatLoopOrLeaveTheAreaAreRefused) {
  // Two entries, K (an integer) and C (a text), their values behind them.
  constexpr int32_t e0 = 4, e1 = 17, kAreaWords = 3 + 26 + 4;
  auto area = [] {
    std::vector<int32_t> a(kAreaWords, 0);
    a[0] = 3;
    a[2] = kAreaWords;
    a[e0 - 1] = e1;
    a[e0 + kValueColumn] = 1;
    a[e0 + kValueAt] = 29 * 4;
    a[e0 + kValueLength] = 4;
    a[e0 + kValueType] = kInteger;
    a[e1 + kValueColumn] = 2;
    a[e1 + kValueAt] = 30 * 4;
    a[e1 + kValueLength] = 6;
    a[e1 + kValueType] = kCharacter;
    a[29] = 777;
    std::memcpy(&a[30], "AQ777 ", 6);
    return a;
  };
  struct Harm {
    const char* what;
    std::function<void(std::vector<int32_t>&, int32_t*)> apply;
  };
  const std::vector<Harm> harms = {
      {"a sibling naming itself", [](std::vector<int32_t>& a, int32_t*) { a[e1 - 1] = e1; }},
      {"two siblings naming each other", [](std::vector<int32_t>& a, int32_t*) { a[e1 - 1] = e0; }},
      {"a sibling one word past the area's last place",
       [](std::vector<int32_t>& a, int32_t*) { a[e1 - 1] = kAreaWords - 11; }},
      {"a first entry below the area", [](std::vector<int32_t>&, int32_t* first) { *first = -3; }},
      {"the lowest first entry",
       [](std::vector<int32_t>&, int32_t* first) { *first = INT32_MIN; }},
      {"a value in the area's fixed words",
       [](std::vector<int32_t>& a, int32_t*) { a[e0 + kValueAt] = 8; }},
      {"a value at a negative byte",
       [](std::vector<int32_t>& a, int32_t*) { a[e1 + kValueAt] = -6; }},
      {"a value one byte past the area",
       [](std::vector<int32_t>& a, int32_t*) { a[e1 + kValueAt] = kAreaWords * 4 - 5; }},
      {"the highest length",
       [](std::vector<int32_t>& a, int32_t*) { a[e1 + kValueLength] = INT32_MAX; }},
      {"a negative length", [](std::vector<int32_t>& a, int32_t*) { a[e1 + kValueLength] = -1; }},
  };
  // Each code: its area's word, the word of the entries it walks, a mode.
  struct Code {
    int32_t code, area_word, first_word, mode;
    bool list;  // the entries walked are 22's and 23's column list
  };
  const Code codes[] = {{12, 9, 8, 0, false},  {30, 8, 7, 0, false}, {34, 9, 8, 1, false},
                        {22, 11, 8, 3, true},  {23, 11, 8, 1, true}, {23, 11, 9, 1, false}};
  const int64_t rows = Rows();
  for (const Code& code : codes) {
    for (const Harm& harm : harms) {
      SCOPED_TRACE(testing::Message() << "code " << code.code << " word " << code.first_word
                                      << ": " << harm.what);
      Restart();
      {
        std::vector<int32_t> area(3 + 4, 0);
        area[0] = 3;
        area[2] = 7;
        std::vector<int32_t> read = Block(12, 9, area);
        read[7] = -4;
        ASSERT_TRUE(Send(read, 15));
        ASSERT_EQ(read[2], 0) << read[3];
      }
      std::vector<int32_t> a = area();
      int32_t first = e0;
      harm.apply(a, &first);
      std::vector<int32_t> block = Block(code.code, code.area_word, a);
      if (code.mode != 0) block[2] = code.mode;
      block[size_t(code.first_word - 1)] = first;
      // 22 and 23: the other chain the whole two entries.
      if (code.code == 22 || code.code == 23) block[size_t(code.list ? 8 : 7)] = e0;
      ASSERT_TRUE(Send(block, code.area_word - 1 + kAreaWords));
      EXPECT_EQ(block[2], kRefused) << block[3];
      EXPECT_EQ(block[3], kBadEntry);
    }
  }
  EXPECT_EQ(Rows(), rows);
  // The same entries unharmed write their row.
  std::vector<int32_t> write = Block(34, 9, area());
  write[2] = 1;
  write[7] = e0;
  ASSERT_TRUE(Send(write, 8 + kAreaWords));
  EXPECT_EQ(write[2], 0) << write[3];
  EXPECT_EQ(Rows(), rows + 1);
}

// The echo block of n words from word 6 ends inside the request: a block
// whose last word is the request's last is answered; one word further, or
// a count below 1 or past any request, is refused with nothing written.
// (Word 8 is the request's count word, words after word 5.)
TEST_F(Level2HostileEntriesTest, AnEchoBlockEndsInsideItsRequest) {
  struct Case {
    int32_t words, n, status;
  };
  for (const Case t : {Case{12, 7, 0}, Case{12, 8, -16183}, Case{20, 15, 0}, Case{20, 16, -16183},
                       Case{12, 0, -16183}, Case{12, -7, -16183}, Case{12, INT32_MAX, -16183},
                       Case{12, INT32_MIN, -16183}}) {
    SCOPED_TRACE(testing::Message() << t.words << " words, n " << t.n);
    std::vector<int32_t> block(size_t(t.words + kGuardWords), kGuard);
    std::fill(block.begin(), block.begin() + t.words, 0);
    block[0] = t.words * 4;
    block[1] = 56;
    block[2] = 2;
    block[3] = c_->usr();
    block[4] = 64;
    block[5] = t.n;
    block[7] = t.words - 5;
    if (t.n >= 4 && int64_t{t.n} + 5 <= t.words) block[size_t(4 + t.n)] = -t.n;
    ASSERT_TRUE(Send(block, t.words));
    EXPECT_EQ(block[2], t.status);
    if (t.status == 0) {
      EXPECT_EQ(block[size_t(4 + t.n)], t.n);
    } else {
      EXPECT_EQ(block[5], t.n >= 1 && int64_t{t.n} + 5 <= t.words ? t.n : 0);
    }
  }
}

// Text tests (BW) of many entries naming one long value: a request of 70
// KB may keep no more than it brought. Each entry keeps its own copy of
// the value however long it is, so 600 entries over one 40000-byte value
// keep 24 MB, and a request near the largest one a channel takes (10 MB)
// asks for terabytes, which ends the server (a C++ allocation failure on a
// request thread) or wraps the kept block's 32-bit size.
TEST_F(Level2HostileEntriesTest, ManyEntriesOverOneLongValueKeepNoMoreThanTheRequestBrought) {
  constexpr int32_t kEntries = 600, kValueBytes = 40000;
  CondArea c(kEntries, kValueBytes / 4 + 4);
  const int32_t at = (3 + 13 * kEntries) * 4;
  std::memset(reinterpret_cast<char*>(c.a.data()) + at, 'R', kValueBytes);
  for (int32_t k = 0; k < kEntries; ++k) {
    const int32_t e = CondArea::E(k);
    c.Test(e, kOpBegins, 2);
    c.Value(e, at, kValueBytes, kCharacter);
    if (k + 1 < kEntries) c.a[size_t(e - 1)] = CondArea::E(k + 1);
  }
  const int32_t words = 11 + static_cast<int32_t>(c.a.size());
  std::vector<int32_t> block = Block(33, 12, c.a);
  block[6] = c.first;
  ASSERT_TRUE(Send(block, words));
  if (block[2] != 0) {
    EXPECT_EQ(block[2], kRefused);
    return;
  }
  // Accepted: no row begins with 40000 R's.
  EXPECT_TRUE(Found().empty());
  const int32_t kept = Wd(base_, handle_, L2H_CONDITION);
  ASSERT_NE(kept, 0);
  EXPECT_LE(int64_t{Wd(base_, kept, 1)}, int64_t{words} * 4)
      << "value bytes kept for a request of " << words * 4 << " bytes";
}

}  // namespace level2_hostile_entries
