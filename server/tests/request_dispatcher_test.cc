// Client requests through DSPMD4 on channels and sessions of the started
// database, logged in as a client's connect makes them: codes without a
// handler, sessions of other channels, the diagnostics bookkeeping, bad
// blocks, and random mutations of requests in blocks of exactly the bytes
// received.
#include "request/request_dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/started_database.h"

namespace {

class RequestDispatcherTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    ServerDatabase* run = TheStartedDatabase().run;
    for (int i = 0; i < 2; ++i) {
      cha_[i] = ServerNewChannel(run, ++channel_number_);
      ASSERT_NE(cha_[i], 0);
      ASSERT_EQ(ServerLogin(run, cha_[i], kStartedUser, kStartedUserPassword, &usr_[i]), 0);
    }
  }
  void TearDown() override {
    for (int32_t usr : usr_)
      if (usr != 0 && Wd(base_, usr, USR_CHA) != 0) ServerLogout(TheStartedDatabase().run, usr);
  }

  struct Answer {
    int32_t result = -1, length = -1;
  };
  Answer Send(int32_t cha, std::vector<int32_t>& block, int32_t request_number = 9) {
    Answer a;
    DSPMD4(base_, &a.result, cha, request_number, block.data(),
           static_cast<int32_t>(block.size() * 4), &a.length);
    return a;
  }
  // A block of `words` words: its length word, the code, the session in
  // the code's session word.
  std::vector<int32_t> Request(int32_t code, int32_t usr, int32_t words = 64) {
    std::vector<int32_t> block(words, 0);
    block[0] = words * 4;
    block[1] = code;
    const int32_t session_word = RequestSessionWord(code);
    if (session_word > 1 && session_word <= words) block[session_word - 1] = usr;
    return block;
  }

  int32_t cha_[2] = {}, usr_[2] = {};
  static inline int32_t channel_number_ = 4700;
};

TEST_F(RequestDispatcherTest, CodesWithoutAHandlerAnswerTwelveBytes) {
  // 94 has no handler; the deprecated codes are logged and answered as well.
  for (int32_t code : {0, 120, 94, -7, 43, 59, 77, 80, 84, 92}) {
    SCOPED_TRACE(code);
    std::vector<int32_t> block = Request(code, usr_[0]);
    block[3] = usr_[0];
    Wd(base_, cha_[0], CHA_REQNO_CANCEL) = 5;
    Wd(base_, cha_[0], CHA_INTERRUPT_REQNO) = 5;
    const Answer a = Send(cha_[0], block);
    EXPECT_EQ(a.result, DISPATCH_REPLY);
    EXPECT_EQ(a.length, 12);
    EXPECT_EQ(block[0], 12);
    EXPECT_EQ(block[2], ERR_UNKNOWN_CODE);
    EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO), 0);
    EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO_CANCEL), 0);
    EXPECT_EQ(Wd(base_, cha_[0], CHA_INTERRUPT_REQNO), 0);
  }
}

TEST_F(RequestDispatcherTest, ASessionOfAnotherChannelRunsNoHandler) {
  Wd(base_, usr_[1], USR_TRANSACTION_START) = 1;
  // 87 with (6, 2) would set the session's transaction start.
  std::vector<int32_t> block = Request(87, usr_[1], 16);
  block[4] = 7, block[7] = 6, block[8] = 2;
  Wd(base_, cha_[0], CHA_REQNO) = 0;
  Wd(base_, cha_[0], CHA_REQNO_CANCEL) = 9;
  Answer a = Send(cha_[0], block);
  EXPECT_EQ(a.length, 12);
  EXPECT_EQ(block[2], ERR_NO_SESSION);
  EXPECT_EQ(Wd(base_, usr_[1], USR_TRANSACTION_START), 1);
  EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO), 0);
  EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO_CANCEL), 0);

  // On its own channel the same request runs: (6, 2) set, then (8, 5) refused.
  block = Request(87, usr_[1], 16);
  block[4] = 9, block[7] = 6, block[8] = 2, block[9] = 8, block[10] = 5;
  a = Send(cha_[1], block);
  EXPECT_EQ(a.length, 16);
  EXPECT_EQ(block[0], 16);
  EXPECT_EQ(block[2], -18020);
  EXPECT_EQ(Wd(base_, usr_[1], USR_TRANSACTION_START), 2);
  EXPECT_EQ(Wd(base_, usr_[1], USR_RVEC_OPCODE), 5);
  // The failure is marked as the request argument's (bit 2).
  EXPECT_EQ(Wd(base_, usr_[1], USR_RVEC_BITVEC), 4);
  EXPECT_EQ(Wd(base_, cha_[1], CHA_REQNO), 0);
}

TEST_F(RequestDispatcherTest, OnlyCode18FindsAHandleInReversedByteOrder) {
  const int32_t reversed = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(usr_[0])));
  std::vector<int32_t> block = Request(18, 0);
  block[2] = reversed;
  Send(cha_[0], block);
  // Found: its handler answered (no databank of a blank name: -12).
  EXPECT_EQ(block[2], -12);
  block = Request(47, 0);
  block[3] = reversed;
  Send(cha_[0], block);
  EXPECT_EQ(block[2], ERR_NO_SESSION);
}

TEST_F(RequestDispatcherTest, OnlyDiagnosticsRequestsKeepTheErrorCount) {
  struct Case {
    int32_t code;
    bool kept;
  } cases[] = {{46, true},  {53, true},  {60, true},  {100, true},
               {47, false}, {87, false}, {50, false}, {85, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Wd(base_, usr_[0], USR_TOTAL_ERROR_COUNT) = 3;
    Wd(base_, usr_[0], USR_DIA_ADDED_FLAG) = 0;
    std::vector<int32_t> block = Request(c.code, usr_[0]);
    const Answer a = Send(cha_[0], block);
    EXPECT_EQ(a.result, DISPATCH_REPLY);
    EXPECT_EQ(Wd(base_, usr_[0], USR_TOTAL_ERROR_COUNT), c.kept ? 3 : 0);
    // 46 and 53 name no session: theirs is not looked for.
    EXPECT_EQ(Wd(base_, usr_[0], USR_DIA_ADDED_FLAG), RequestSessionWord(c.code) == 1 ? 0 : 2);
    EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO), 0);
  }
}

TEST_F(RequestDispatcherTest, AHandlerNotBuiltAnswersMinus19040WithNoDataWords) {
  // The XA recovery request: 6 + w7 words; its count word as the client
  // sent it would make the reply carry words the handler never wrote.
  std::vector<int32_t> block = Request(113, usr_[0]);
  block[6] = 40;
  const Answer a = Send(cha_[0], block);
  EXPECT_EQ(block[2], -19040);
  EXPECT_EQ(block[6], 0);
  EXPECT_EQ(a.length, 6 * 4);
  EXPECT_EQ(Wd(base_, usr_[0], USR_RVEC_RCODE), -19040);
  EXPECT_STREQ(RequestHandlerName(113), "DSXAR3");
}

TEST_F(RequestDispatcherTest, ABlockTheBytesReceivedDoNotHoldIsRefused) {
  struct Case {
    const char* what;
    int32_t code, words, length_word, count_word, count;
  } cases[] = {
      {"length under 12", 47, 8, 8, 0, 0},
      {"length past the bytes", 47, 8, 36, 0, 0},
      {"negative length", 47, 8, -4, 0, 0},
      {"capacity past the bytes", 85, 16, 64, 9, 20},
      {"negative capacity", 85, 16, 64, 9, -3},
      {"reply past the bytes", 50, 8, 32, 0, 0},
      {"session word past the bytes", 47, 3, 12, 0, 0},
      {"byte count word past the bytes", 116, 12, 48, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> block = Request(c.code, usr_[0], c.words);
    block[0] = c.length_word;
    if (c.count_word != 0) block[c.count_word - 1] = c.count;
    Wd(base_, usr_[0], USR_TOTAL_ERROR_COUNT) = 3;
    const Answer a = Send(cha_[0], block);
    EXPECT_EQ(a.length, 12);
    EXPECT_EQ(block[0], 12);
    EXPECT_EQ(block[2], ERR_ITEM_CODE_OUT_OF_RANGE);
    // Refused before the session is touched.
    EXPECT_EQ(Wd(base_, usr_[0], USR_TOTAL_ERROR_COUNT), 3);
  }
  // Under 12 bytes there is no room for a reply.
  std::vector<int32_t> block = {8, 47};
  const Answer a = Send(cha_[0], block);
  EXPECT_EQ(a.result, ERR_ITEM_CODE_OUT_OF_RANGE);
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(block, (std::vector<int32_t>{8, 47}));
}

TEST(RequestLengths, CommEventReadsTheCountWordOfTheCode) {
  struct Case {
    std::vector<int32_t> codes;
    int32_t count_word, extra;
  } cases[] = {
      {{12, 38, 72, 93, 95, 96, 69}, 11, 8},
      {{19}, 24, 21},
      {{22}, 13, 10},
      {{46, 49, 56, 86, 107, 108, 115, 116}, 8, 5},
      {{53, 73}, 10, 7},
      {{66, 85, 113, 118}, 9, 6},
      {{70, 71, 91, 97, 100, 112}, 7, 4},
      {{98}, 14, 11},
      {{1, 37, 47, 87, 94, 119, 0, 120}, 0, 0},
  };
  for (const Case& c : cases) {
    for (int32_t code : c.codes) {
      SCOPED_TRACE(code);
      std::vector<int32_t> block(30, 0);
      block[1] = code;
      if (c.count_word != 0) block[c.count_word - 1] = 5;
      int32_t length = -7, kind = 0;
      DSCommEvent(1, block.data(), 120, &length, &kind);
      EXPECT_EQ(kind, COMM_REQUEST);
      EXPECT_EQ(length, c.count_word == 0 ? 0 : (5 + c.extra) * 4);
      if (c.count_word == 0) continue;
      // A count word not yet received, or negative, gives no length.
      DSCommEvent(1, block.data(), (c.count_word - 1) * 4, &length, &kind);
      EXPECT_EQ(length, -1);
      block[c.count_word - 1] = -1;
      DSCommEvent(1, block.data(), 120, &length, &kind);
      EXPECT_EQ(length, -1);
    }
  }
  std::vector<int32_t> interrupt = {0, REQ_INTERRUPT_CODE};
  int32_t length = -7, kind = 0;
  DSCommEvent(1, interrupt.data(), 8, &length, &kind);
  EXPECT_EQ(kind, COMM_INTERRUPT);
  EXPECT_EQ(length, 0);
}

TEST_F(RequestDispatcherTest, MutatedRequestsGetTheirCodesAndWriteNothingPastTheBlock) {
  // Requests as a client builds them, each word mutated at random; the block
  // is exactly the bytes received, so a write past it is the sanitizers'.
  std::mt19937 random(47);
  const std::set<int32_t> answers = {0, ERR_ITEM_CODE_OUT_OF_RANGE, ERR_UNKNOWN_CODE,
                                     ERR_NO_SESSION, -19040, -19078, -18020, -14011, -14651, -14013,
                                     90,
                                     // the diagnostics requests: a handle not the channel's, a
                                     // reply area too small, more records than room
                                     -19039, -19053, 1,
                                     // the information requests: the trace switches' answers, a
                                     // databank name no databank has
                                     -1, -2, -12523,
                                     // the statement requests': bad modes, counts and offsets, a
                                     // statement in the wrong state, a query at its end
                                     -19020, -19085, -19093, -19086, -14001, -14601, 100};
  const int32_t codes[] = {35, 36, 38, 40, 46, 47, 50, 53, 60,  61,  66,  67,  69,
                           70, 71, 73, 85, 86, 87, 95, 96, 100, 101, 112, 116, 118};
  int served = 0;
  // A new channel's request number is 1; a request refused before its
  // session is looked for leaves it as it is.
  Wd(base_, cha_[0], CHA_REQNO) = 0;
  for (int i = 0; i < 1000; ++i) {
    const int32_t code = codes[random() % std::size(codes)];
    const int32_t words = 3 + static_cast<int32_t>(random() % 30);
    std::vector<int32_t> block = Request(code, usr_[0], words);
    for (int m = static_cast<int>(random() % 4); m >= 0; --m) {
      const int32_t w = static_cast<int32_t>(random() % words);
      switch (random() % 4) {
        case 0:
          block[w] = static_cast<int32_t>(random());
          break;
        case 1:
          block[w] = static_cast<int32_t>(random() % 200) - 50;
          break;
        case 2:
          block[w] ^= 1 << (random() % 32);
          break;
        default:
          block[w] = usr_[random() % 2];
      }
    }
    if (block[1] == 48 || block[1] == 88) continue;  // keep the session logged in
    SCOPED_TRACE(testing::Message() << "code " << block[1] << " words " << words);
    const Answer a = Send(cha_[0], block);
    if (a.result == ERR_ITEM_CODE_OUT_OF_RANGE) continue;
    ASSERT_EQ(a.result, DISPATCH_REPLY);
    EXPECT_GE(a.length, 12);
    EXPECT_LE(a.length, words * 4);
    EXPECT_EQ(block[0], a.length);
    EXPECT_TRUE(answers.count(block[2]) != 0) << block[2];
    EXPECT_EQ(Wd(base_, cha_[0], CHA_REQNO), 0);
    served += block[2] != ERR_NO_SESSION && block[2] != ERR_ITEM_CODE_OUT_OF_RANGE;
  }
  // The mutations leave most requests whole enough to reach their handlers.
  EXPECT_GT(served, 250);
}

// A connect block of `words` words at `at`: mode, the ident and password
// texts from its word 9; the block's word 2 its capacity, as a client sends it.
void PutConnectBlock(std::vector<int32_t>& block, int32_t at, int32_t words,
                     const std::string& ident, const std::string& password) {
  int32_t* area = &block[at - 1];
  area[0] = words;
  area[2] = words;
  area[3] = 1;
  area[6] = static_cast<int32_t>(ident.size());
  area[7] = static_cast<int32_t>(password.size());
  char* text = reinterpret_cast<char*>(area + 9);
  std::memcpy(text, ident.data(), ident.size());
  std::memcpy(text + ident.size(), password.data(), password.size());
}

TEST_F(RequestDispatcherTest, ConnectRequestsLogInAndNeverEchoThePassword) {
  ServerDatabase* run = TheStartedDatabase().run;
  const std::string ident = kStartedUser, password = kStartedUserPassword;
  struct Case {
    int32_t code;
    bool right_password;
  } cases[] = {{95, true}, {86, true}, {40, true}, {95, false}, {86, false}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.right_password ? " right" : " wrong"));
    const int32_t cha = ServerNewChannel(run, ++channel_number_);
    ASSERT_NE(cha, 0);
    const std::string pw = c.right_password ? password : "not-" + password;
    std::vector<int32_t> block;
    int32_t reply_words = 0;
    if (c.code == 40) {
      block = Request(40, 0, 16);
      std::string names = ident + std::string(20 - ident.size(), ' ') + pw;
      names.resize(40, ' ');
      std::memcpy(&block[5], names.data(), 40);
      reply_words = 10;
    } else {
      const int32_t at = c.code == 95 ? 9 : 6;
      block = Request(c.code, 0, at - 1 + 20);
      PutConnectBlock(block, at, 20, ident, pw);
      reply_words = at - 1 + 20;
      int32_t length = 0, kind = 0;
      DSCommEvent(cha, block.data(), static_cast<int32_t>(block.size() * 4), &length, &kind);
      EXPECT_EQ(length, block[0]);
    }
    const Answer a = Send(cha, block);
    const int32_t usr = block[3];
    if (c.right_password) {
      EXPECT_EQ(block[2], 0);
      ASSERT_NE(usr, 0);
      EXPECT_EQ(Wd(base_, cha, CHA_USR), usr);
      EXPECT_EQ(Wd(base_, usr, USR_LVL), block[4]);
      EXPECT_EQ(a.length, reply_words * 4);
    } else {
      // Refused: no session stays on the channel.
      EXPECT_EQ(block[2], 90);
      EXPECT_EQ(usr, 0);
      EXPECT_EQ(Wd(base_, cha, CHA_USR), 0);
    }
    // The password's bytes are gone from the block, the ident's are echoed.
    const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size() * 4);
    EXPECT_EQ(bytes.find(pw), std::string::npos);
    if (c.code != 40) {
      EXPECT_NE(bytes.find(ident), std::string::npos);
    }
    if (usr != 0) {
      std::vector<int32_t> logout = Request(88, usr, 4);
      Send(cha, logout);
      EXPECT_EQ(logout[2], 0);
      EXPECT_EQ(Wd(base_, cha, CHA_USR), 0);
    }
  }
}

TEST_F(RequestDispatcherTest, AConnectBlockLargerThanTheRequestIsRefusedWithoutEcho) {
  const int32_t cha = ServerNewChannel(TheStartedDatabase().run, ++channel_number_);
  std::vector<int32_t> block = Request(95, 0, 28);
  PutConnectBlock(block, 9, 20, kStartedUser, kStartedUserPassword);
  block[8] = 500;  // its size word, the reply's count
  const Answer a = Send(cha, block);
  EXPECT_EQ(block[2], -19078);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(a.length, 8 * 4);
  EXPECT_EQ(Wd(base_, cha, CHA_USR), 0);
}

TEST_F(RequestDispatcherTest, TransactionStartAndViewAnswerTheirPreviousValue) {
  struct Case {
    int32_t code, before, sent, after, answer;
  } cases[] = {
      {64, 1, 2, 2, 1}, {64, 2, 0, 2, 2}, {64, 2, 5, 2, 2}, {64, 2, 3, 3, 2}, {64, 3, -1, 3, 3},
      {65, 2, 0, 3, 1}, {65, 3, 7, 2, 0}, {65, 3, 0, 3, 0}, {65, 9, 1, 2, 1}, {65, 9, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " sent " << c.sent << " over " << c.before);
    const int32_t field = c.code == 64 ? USR_TRANSACTION_START : USR_TRANSACTION_VIEW;
    Wd(base_, usr_[0], field) = c.before;
    std::vector<int32_t> block = Request(c.code, usr_[0], 4);
    block[2] = c.sent;
    const Answer a = Send(cha_[0], block);
    EXPECT_EQ(a.length, 12);
    EXPECT_EQ(block[2], c.answer);
    EXPECT_EQ(Wd(base_, usr_[0], field), c.after);
  }
  Wd(base_, usr_[0], USR_TRANSACTION_VIEW) = 2;
}

TEST_F(RequestDispatcherTest, ARefusedLobReadCarriesNoBytesWhateverWord15Held) {
  // Word 15 holds the bytes a read sends, which cut the reply's last word;
  // a read refused (too short, or a statement that is none) sends none.
  for (const auto& [words, bytes, status, length] :
       {std::tuple{16, 10, -16183, 20}, std::tuple{24, 13, -19039, 76}}) {
    SCOPED_TRACE(words);
    std::vector<int32_t> block = Request(116, usr_[0], words);
    block[14] = bytes;
    block[7] = words - 5;
    block[4] = 12345;
    const Answer a = Send(cha_[0], block);
    EXPECT_EQ(block[2], status);
    EXPECT_EQ(block[14], 0);
    EXPECT_EQ(a.length, length);
    EXPECT_EQ(block[0], length);
  }
}

TEST_F(RequestDispatcherTest, ATransactionBegunByRequestEndsByRequest) {
  std::vector<int32_t> begin = Request(39, usr_[0], 4);
  Send(cha_[0], begin);
  ASSERT_EQ(begin[2], 0);
  EXPECT_NE(DSGetTransState(base_, usr_[0]), 0);
  std::vector<int32_t> end = Request(47, usr_[0], 4);
  const Answer a = Send(cha_[0], end);
  EXPECT_EQ(a.length, 12);
  EXPECT_EQ(end[2], 0);
  EXPECT_EQ(DSGetTransState(base_, usr_[0]), 0);
  // A mode the begin does not know.
  begin = Request(39, usr_[0], 4);
  begin[2] = 7;
  Send(cha_[0], begin);
  EXPECT_EQ(begin[2], -19020);
  EXPECT_EQ(DSGetTransState(base_, usr_[0]), 0);
}

}  // namespace
