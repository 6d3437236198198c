// Requests of tools and of the record interface through DSPMD4, each word
// mutated at random, in blocks of the bytes received followed by guard
// words: every request answers one of its codes, its reply never passes
// the block, nothing is written behind it, and every record-interface
// description goes when its handles are closed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/started_database.h"
#include "server/testing/statement_session.h"

namespace {

using statement_session::Session;

constexpr int32_t kGuard = 0x5A5A5A5A, kGuardWords = 64;

class ToolRequestMutationTest : public StartedDatabaseTest {
 protected:
  static inline int32_t channel_number_ = 4820;
};

// A request as a client builds it: the session in its code's word, a
// statement in word 5 (the record interface's open: a table's name in
// words 12-21 and the room in 24; its close and descriptions: the handle;
// a record stream's: the scan and the request's words after word 5).
std::vector<int32_t> Build(int32_t code, int32_t words, int32_t usr, int32_t stm, int32_t handle,
                           int32_t scan = 0) {
  std::vector<int32_t> block(words + kGuardWords, kGuard);
  std::fill(block.begin(), block.begin() + words, 0);
  block[0] = words * 4;
  block[1] = code;
  const int32_t session_word = RequestSessionWord(code);
  if (session_word > 1 && session_word <= words) block[session_word - 1] = usr;
  auto put = [&](int32_t k, int32_t v) {
    if (k <= words) block[k - 1] = v;
  };
  switch (code) {
    case 19: {
      const std::string name = "SYSTEM.TABLES";
      if (words >= 21)
        std::memcpy(&block[11], (name + std::string(40 - name.size(), ' ')).data(), 40);
      put(10, 1);
      put(24, words - 21);
      break;
    }
    case 2:
    case 14:
      put(5, handle);
      break;
    case 13:
      put(6, handle);
      put(7, 1);
      break;
    case 15:
      put(4, 1);
      break;
    case 103:
      put(5, 5);
      if (words >= 8) std::memcpy(&block[6], "SYSDB", 5);
      break;
    case 107:
    case 108:
      put(5, scan);
      put(8, words - 5);
      break;
    case 110:
      put(5, 6);
      put(6, 6);
      if (words >= 8) std::memcpy(&block[6], "TABLES", 6);
      break;
    case 111:
      put(6, 8);
      if (words >= 8) std::memcpy(&block[6], "TABLE_ID", 8);
      break;
    default:
      put(5, stm);
  }
  return block;
}

TEST_F(ToolRequestMutationTest, MutatedRequestsAnswerTheirCodesWithinTheirBlocks) {
  Session c(base_, ++channel_number_);
  ASSERT_NE(c.usr(), 0);
  const Session::Prepared query = c.Prepare("SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES");
  ASSERT_EQ(query.status, 0);
  // A handle of the record interface to mutate closes on.
  std::vector<int32_t> open = Build(19, 21 + 200, c.usr(), 0, 0);
  open.resize(21 + 200);
  c.Send(open);
  ASSERT_EQ(open[2], 0) << open[3];
  const int32_t handle = open[6];
  // A scan over the log for the record streams.
  std::vector<int32_t> area = {5 * 4, 78, 1, c.usr(), 0};
  c.Send(area);
  ASSERT_EQ(area[2], 0);
  const int32_t scan = area[4];

  const std::set<int32_t> answers = {0,
                                     1,
                                     90,
                                     92,
                                     -11,
                                     -21,
                                     -31,
                                     -32,
                                     -38,
                                     -84,
                                     -91,
                                     ERR_ITEM_CODE_OUT_OF_RANGE,
                                     ERR_NO_SESSION,
                                     -19039,
                                     -19078,
                                     -19048,
                                     -16101,
                                     -12506,
                                     -19040,
                                     -14203,
                                     -19021,
                                     -19073,
                                     2,
                                     ERR_UNKNOWN_CODE};
  // The record interface's codes answer its reply codes (-11 to -99), 0 or
  // 1; 16's 711 the system's mode.
  auto answered = [&](int32_t code, int32_t answer) {
    if (answers.count(answer) != 0) return true;
    const bool level2 = code < 35;
    if (level2 && answer <= -11 && answer >= -99) return true;
    return code == 16 && answer == Wd(base_, KernelSys(base_), SYS_MODE);
  };
  const int32_t codes[] = {2,  11, 13,  14,  15,  16,  17,  19,  29,  44,  52,
                           57, 58, 102, 103, 104, 105, 107, 108, 109, 110, 111};
  std::mt19937 random(57);
  int served = 0;
  for (int i = 0; i < 3000; ++i) {
    const int32_t code = codes[random() % std::size(codes)];
    const int32_t words = 3 + static_cast<int32_t>(random() % 60);
    std::vector<int32_t> block = Build(code, words, c.usr(), query.stm, handle, scan);
    for (int m = static_cast<int>(random() % 4); m >= 0; --m) {
      const int32_t w = 2 + static_cast<int32_t>(random() % (words - 2));
      switch (random() % 5) {
        case 0:
          block[w] = static_cast<int32_t>(random());
          break;
        case 1:
          block[w] = static_cast<int32_t>(random() % 300) - 100;
          break;
        case 2:
          block[w] ^= 1 << (random() % 32);
          break;
        case 3:
          block[w] = random() % 2 == 0 ? INT32_MAX : INT32_MIN;
          break;
        default:
          block[w] = std::array<int32_t, 3>{query.stm, handle, scan}[random() % 3];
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
    EXPECT_TRUE(answered(code, block[2])) << block[2];
    for (int32_t g = 0; g < kGuardWords; ++g) ASSERT_EQ(block[words + g], kGuard) << g;
    // A handle a mutated open made is closed again at once.
    if (block[1] == 19 && block[2] >= 0 && words >= 7 && block[6] != handle) {
      std::vector<int32_t> close = Build(2, 6, c.usr(), 0, block[6]);
      close.resize(6);
      c.Send(close);
      EXPECT_EQ(close[2], 0);
    }
    served += block[2] != ERR_NO_SESSION;
  }
  EXPECT_GT(served, 1000);
  // The statement still runs; the handle closes (if no mutation closed it)
  // and no description is left behind.
  EXPECT_EQ(c.Fetch(query.stm, 400).status >= 0, true);
  std::vector<int32_t> close = Build(2, 6, c.usr(), 0, handle);
  close.resize(6);
  c.Send(close);
  const int32_t list = Wd(base_, KernelSys(base_), SYS_LVL2_OTCB);
  for (int32_t b = 0; b < Wd(base_, list, HL_BUCKETS); ++b)
    EXPECT_EQ(Wd(base_, HashListHead(base_, list, b), 0), 0) << b;
}

}  // namespace
