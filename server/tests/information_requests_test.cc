// The information requests through DSPMD4 on a session a client's login
// made: server information by kind (70), statistics items (71), catalog
// names by internal id (112 kind 26) and the trace switches (67).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "request/info/server_information.h"
#include "request/request_dispatcher.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/user_table.h"
#include "server/tests/client_session_fixture.h"

namespace {

class InformationRequestsTest : public ClientSessionTest {
 protected:
  struct Reply {
    std::vector<int32_t> block;
    int32_t length = 0;
    int32_t w(int32_t k) const { return block[static_cast<size_t>(k - 1)]; }
    std::string text(int32_t k, int32_t bytes) const {
      return std::string(reinterpret_cast<const char*>(&block[static_cast<size_t>(k - 1)]),
                         static_cast<size_t>(bytes));
    }
  };
  // A request of `code` with `capacity` words from word 5 (word 7), word 3
  // `w3`, the session in word 4 and `words` from word 5 on (word 7 is then
  // set to the capacity).
  Reply Send(int32_t code, int32_t w3, int32_t capacity, std::vector<int32_t> words = {},
             int32_t session = -1) {
    Reply r;
    r.block.assign(static_cast<size_t>(capacity + 4), 0);
    r.block[1] = code;
    r.block[2] = w3;
    r.block[3] = session == -1 ? usr_ : session;
    words.resize(std::min(words.size(), r.block.size() - 4));
    std::copy(words.begin(), words.end(), r.block.begin() + 4);
    r.block[6] = capacity;
    r.block[0] = static_cast<int32_t>(r.block.size() * 4);
    int32_t result = -1;
    DSPMD4(base_, &result, cha_, 5, r.block.data(), r.block[0], &r.length);
    EXPECT_EQ(result, DISPATCH_REPLY);
    return r;
  }
};

TEST_F(InformationRequestsTest, ServerInformationKindsWithTheirTexts) {
  struct Case {
    int32_t kind, word8;
    std::string text;
    int32_t word5;
  } cases[] = {
      {1, 28, "09.01.0003 ZAVOR/DB 9.1.3   ", 11},
      {25, 17, "ZAVOR/DB 9.1.3   ", 9},
      {4, 129,
       "BOTH,CALL,DO,ELSEIF,IF,INOUT,LEADING,LEAVE,LOOP,NATURAL,OUT,REPEAT,RESIGNAL,RETURN,"
       "SIGNAL,SQLEXCEPTION,START,TRAILING,UNTIL,WHILE",
       37},
      {5, 99,
       "CALL,DO,ELSEIF,IF,INOUT,LEAVE,LOOP,OUT,REPEAT,RESIGNAL,RETURN,SIGNAL,SQLEXCEPTION,START,"
       "UNTIL,WHILE",
       29},
      {6, 32, "", 4},
      {7, 252, "", 4},
      {8, 16000, "", 4},
      {9, 16000, "", 4},
      {10, 15000, "", 4},
      {15, 128, "", 4},
      {16, 128, "", 4},
      {17, 128, "", 4},
      {18, 128, "", 4},
      {29, 0, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Reply r = Send(70, c.kind, 60);
    ASSERT_EQ(r.w(3), 0);
    EXPECT_EQ(r.w(8), c.word8);
    EXPECT_EQ(r.w(5), c.word5);
    EXPECT_EQ(r.w(6), 4);
    EXPECT_EQ(r.length, (c.word5 + 4) * 4);
    if (!c.text.empty()) {
      EXPECT_EQ(r.text(9, c.word8), c.text);
    }
    // One word short of the reply.
    Reply s = Send(70, c.kind, c.word5 - 1);
    EXPECT_EQ(s.w(3), -19053);
    EXPECT_EQ(s.w(7), c.word5);
    EXPECT_EQ(s.length, 7 * 4);
  }
  Wd(base_, usr_, USR_TRANSACTION_TIMEOUT) = 321;
  EXPECT_EQ(Send(70, 28, 10).w(8), 321);
}

TEST_F(InformationRequestsTest, KindsNotServedAndSessionsNotTheChannels) {
  for (int32_t kind : {26, 27, 30, 0, -1, 1000}) {
    SCOPED_TRACE(kind);
    Wd(base_, usr_, USR_RVEC_OPCODE) = 0;
    Reply r = Send(70, kind, 20);
    EXPECT_EQ(r.w(3), -18020);
    EXPECT_EQ(r.length, 7 * 4);
    EXPECT_EQ(Wd(base_, usr_, USR_RVEC_OPCODE), kind);
  }
  EXPECT_EQ(Send(70, 1, 20, {}, TheStartedDatabase().user_usr).w(3), -19039);
  // Without a session the fixed facts are served, the session's are not.
  EXPECT_EQ(Send(70, 1, 20, {}, 0).w(3), 0);
  EXPECT_EQ(Send(70, 19, 20, {}, 0).w(3), -19039);
}

TEST_F(InformationRequestsTest, TheWholeItemAreaStandsItemByItem) {
  const int32_t area = Wd(base_, KernelSys(base_), SYS_SIIA);
  ASSERT_NE(area, 0);
  const int32_t in_use = sqlpool_word(base_, area);
  Reply r = Send(70, 22, in_use + 2);
  ASSERT_EQ(r.w(3), 0);
  EXPECT_EQ(r.w(5), in_use);
  EXPECT_EQ(r.w(6), 167);
  EXPECT_EQ(r.length, (in_use + 4) * 4);
  // Item n in reply word n + 4; a text item's offset counts from word 172.
  EXPECT_EQ(r.w(4 + 4), 63);
  EXPECT_EQ(r.w(35 + 4), 8388607);
  const int32_t offset = r.w(94 + 4), length = r.w(95 + 4);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.block[171]) + offset, 28),
            "09.01.0003 ZAVOR/DB 9.1.3   ");
  Reply s = Send(70, 22, in_use - 1);
  EXPECT_EQ(s.w(3), -19053);
  EXPECT_EQ(s.w(7), in_use);
}

TEST_F(InformationRequestsTest, TheSessionsStateAndNames) {
  Wd(base_, usr_, USR_NEXT_ISOLATION_LEVEL) = 3;
  Wd(base_, usr_, USR_TRANSACTION_START) = 3;
  Wd(base_, usr_, USR_SESSION_READ_WRITE_MODE) = 2;
  Reply r = Send(70, 19, 20);
  ASSERT_EQ(r.w(3), 0);
  EXPECT_EQ(r.w(5), 8);
  EXPECT_EQ(r.w(6), 8);
  EXPECT_EQ(r.w(8), 0);
  EXPECT_EQ(r.w(9), 3);
  EXPECT_EQ(r.w(11), 2);
  EXPECT_EQ(r.w(12), 2);
  EXPECT_EQ(r.length, 12 * 4);
  // A load in progress counts as a transaction.
  Wd(base_, usr_, USR_LOADCB) = 1;
  EXPECT_EQ(Send(70, 19, 20).w(8), 1);
  Wd(base_, usr_, USR_LOADCB) = 0;

  Reply n = Send(70, 23, 72);
  ASSERT_EQ(n.w(3), 0);
  const std::string name = n.text(13, n.w(11));
  EXPECT_EQ(name, kStartedUser);
  EXPECT_EQ(n.w(12), 0);
  EXPECT_EQ(n.w(5), (n.w(11) - 1) / 4 + 9);
  Reply small = Send(70, 23, 71);
  EXPECT_EQ(small.w(3), -19078);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_RCODE), -19078);
}

TEST_F(InformationRequestsTest, NamesOfACatalogObjectByItsId) {
  // Table 11 of the catalog, as the table look-up names it.
  uint8_t names[OBJECT_NAME_BYTES];
  ASSERT_EQ(DSGetObjectName(base_, OBJECT_KIND_TABLE, 11, names, OBJECT_NAME_BYTES), 0);
  auto trimmed = [](const uint8_t* s) {
    std::string t(reinterpret_cast<const char*>(s), 128);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  const std::string first = trimmed(names), second = trimmed(names + 128);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  Reply r = Send(70, 11, 60, {11});
  ASSERT_EQ(r.w(3), 0);
  EXPECT_EQ(r.text(9, r.w(8)), first);
  r = Send(70, 12, 60, {11});
  EXPECT_EQ(r.text(9, r.w(8)), second);
  Reply k24 = Send(70, 24, 60, {11});
  Reply k20 = Send(70, 20, 60, {11});
  ASSERT_EQ(k24.w(3), 0);
  ASSERT_EQ(k20.w(3), 0);
  EXPECT_EQ(k20.w(8), static_cast<int32_t>(k24.text(9, k24.w(8)).find('.')));
  EXPECT_EQ(k20.text(9, k24.w(8)), k24.text(9, k24.w(8)));
  EXPECT_EQ(k20.w(5), k24.w(5));
  // No such object: the look-up's status, an empty reply.
  Reply none = Send(70, 11, 60, {987654});
  EXPECT_EQ(none.w(3), 1);
  EXPECT_EQ(none.length, 7 * 4);
}

TEST_F(InformationRequestsTest, FixedRecordTableOfKind3) {
  Reply r = Send(70, 3, 30);
  ASSERT_EQ(r.w(3), 0);
  EXPECT_EQ(r.length, 7 * 4);
  EXPECT_EQ(r.w(7), 25);
  EXPECT_EQ(r.w(8), -18723);
  EXPECT_EQ(r.text(20, 40), "!ISO 9075|!ODBC|TEST_SUBCLASS|S1000AB789");
  EXPECT_EQ(Send(70, 3, 24).w(3), -19053);
}

TEST_F(InformationRequestsTest, ARoomPastTheBlockIsRefusedAndNothingWrittenPastIt) {
  // Capacity words naming more than the words received, or blocks ending
  // before them: refused before the handler writes its room (guard words
  // behind the bytes received).
  constexpr int32_t kGuard = 0x5A5A5A5A;
  struct Case {
    const char* what;
    int32_t code, words, capacity_word, capacity;
  } cases[] = {
      {"70: room for 200 words in 12", 70, 12, 7, 200},
      {"70: one word past the block", 70, 30, 7, 27},
      {"70: the block ends at word 6", 70, 6, 0, 0},
      {"71: room for 300 words in 10", 71, 10, 7, 300},
      {"71: one word past the block", 71, 30, 7, 27},
      {"112: room for 60 words in 9", 112, 9, 7, 60},
      {"112: one word past the block", 112, 20, 7, 17},
      {"66: one word past the block", 66, 30, 9, 25},
      {"69: one word past the block", 69, 30, 11, 23},
      {"69: the block ends at word 10", 69, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> block(static_cast<size_t>(c.words), 0);
    block[0] = c.words * 4;
    block[1] = c.code;
    block[2] = c.code == 112 ? 26 : c.code == 70 ? 22 : 0;
    block[3] = usr_;
    if (c.capacity_word != 0) block[static_cast<size_t>(c.capacity_word - 1)] = c.capacity;
    block.resize(block.size() + 64, kGuard);
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, cha_, 9, block.data(), c.words * 4, &length);
    EXPECT_EQ(result, DISPATCH_REPLY);
    EXPECT_EQ(block[2], -16183);
    EXPECT_LE(length, c.words * 4);
    EXPECT_EQ(std::count(block.begin() + c.words, block.end(), kGuard), 64);
  }
}

TEST_F(InformationRequestsTest, StatisticsItems) {
  // Items 39 (logins) and 1 (sessions), then 23, which no one knows.
  Reply before = Send(71, 0, 20, {3 + 3, 0, 20, 39, 1, 23});
  ASSERT_EQ(before.w(3), 0);
  EXPECT_EQ(before.w(8), 1);
  EXPECT_EQ(before.w(10), 1);
  EXPECT_EQ(before.w(12), -2);
  EXPECT_EQ(before.w(6), 4 + 5);
  EXPECT_EQ(before.w(5), 4 + 5 + 4);
  EXPECT_EQ(before.length, (4 + 5 + 4 + 4) * 4);
  int32_t other_usr = 0;
  const int32_t other = ServerNewChannel(TheStartedDatabase().run, NextChannelNumber());
  ASSERT_EQ(
      ServerLogin(TheStartedDatabase().run, other, kStartedUser, kStartedUserPassword, &other_usr),
      0);
  Reply after = Send(71, 0, 20, {3 + 3, 0, 20, 39, 1, 23});
  EXPECT_EQ(after.w(9), before.w(9) + 1);
  EXPECT_EQ(after.w(11), before.w(11) + 1);
  ServerLogout(TheStartedDatabase().run, other_usr);

  Reply bad = Send(71, 5, 20, {4, 0, 20, 39});
  EXPECT_EQ(bad.w(3), -16183);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_RCODE), -16183);
  for (int32_t used : {3, 260}) {
    SCOPED_TRACE(used);
    std::vector<int32_t> words(300, 1);
    words[0] = used;
    words[2] = 300;
    EXPECT_EQ(Send(71, 0, 300, words).w(3), -19053);
  }
  // Answers with their trailer past the capacity.
  Reply tight = Send(71, 0, 8, {4, 0, 8, 39});
  EXPECT_EQ(tight.w(3), -19053);
  EXPECT_EQ(tight.w(7), 6);
}

TEST_F(InformationRequestsTest, ObjectNamesOfItemsFailedLookUpsAndRoom) {
  Reply names = Send(70, 24, 60, {11});
  ASSERT_EQ(names.w(3), 0);
  const std::string whole = names.text(9, names.w(8));
  const std::string first = whole.substr(0, whole.find('.'));
  const std::string second = whole.substr(whole.find('.') + 1);
  // 0x12002 of table 11, of no object, of table 11 again; an unknown item.
  Reply r = Send(112, 26, 60, {3 + 7, 0, 60, 0x12002, 11, 0x12002, 987654, 0x11001, 11});
  ASSERT_EQ(r.w(3), 0);
  EXPECT_EQ(r.w(6), 3 + 5);
  const int32_t a = static_cast<int32_t>(first.size()), b = a + static_cast<int32_t>(second.size());
  EXPECT_EQ(r.w(8), a);
  EXPECT_EQ(r.w(9), b);
  EXPECT_EQ(r.w(10), -1);
  EXPECT_EQ(r.w(11), -1);
  EXPECT_EQ(r.w(12), b + a);
  EXPECT_EQ(r.text(13, b + a), first + second + first);
  EXPECT_EQ(r.w(5), (b + a + 3) / 4 + 3 + 5);
  // The names do not fit: the words the data area would need.
  const int32_t capacity = 3 + 2 + 2 + (b - 1) / 4;
  Reply small = Send(112, 26, capacity, {3 + 2, 0, capacity, 0x12002, 11});
  EXPECT_EQ(small.w(3), -19053);
  EXPECT_EQ(small.w(7), 3 + 2 + (b + 3) / 4 + 2);
  EXPECT_EQ(small.length, 7 * 4);
  // An item whose arguments run past the used length.
  EXPECT_EQ(Send(112, 26, 60, {3 + 2, 0, 60, 0x32002, 11}).w(3), -19053);
  // A header of 65,535 argument words (its top bit set), and one of as
  // many slots as the bits give, in a short list.
  EXPECT_EQ(Send(112, 26, 60, {3 + 2, 0, 60, static_cast<int32_t>(0xFFFF2002u), 11}).w(3), -19053);
  EXPECT_EQ(Send(112, 26, 8, {3 + 2, 0, 8, 0x1F002, 11}).w(3), -19053);
  // Kinds not served.
  Reply k = Send(112, 31, 20, {3, 0, 20});
  EXPECT_EQ(k.w(3), -18020);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_OPCODE), 31);
}

TEST_F(InformationRequestsTest, TraceSwitches) {
  struct Case {
    int32_t which, value, status;
    bool block;
  } cases[] = {
      // The options A and B keep no word of their own set: alone they
      // leave no block either.
      {9, 1, 0, true},    {9, 0, 0, false},  {10, 1, -1, false}, {10, 0, 0, false},
      {11, 1, -1, false}, {9, 1, 0, true},   {11, 0, 0, true},   {9, 0, 0, false},
      {8, 0, 0, false},   {1, 1, -1, false}, {7, 0, -1, false},  {14, 1, -2, false},
      {0, 1, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.which << " " << c.value);
    std::vector<int32_t> block = {5 * 4, 67, c.which, usr_, c.value};
    int32_t result = 0, length = 0;
    DSPMD4(base_, &result, cha_, 1, block.data(), 20, &length);
    EXPECT_EQ(block[2], c.status);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(Wd(base_, usr_, USR_TRACEFLAGS) != 0, c.block);
  }
  // A request that ends before its value word.
  std::vector<int32_t> short_block = {4 * 4, 67, 9, usr_};
  int32_t result = 0, length = 0;
  DSPMD4(base_, &result, cha_, 1, short_block.data(), 16, &length);
  EXPECT_EQ(short_block[2], -16183);
  EXPECT_EQ(length, 12);
  for (const auto& [which, value, flag] : {std::tuple{12, 1, 1}, {13, 5, 2}, {13, 0, 0}}) {
    std::vector<int32_t> block = {5 * 4, 67, which, usr_, value};
    int32_t result = 0, length = 0;
    DSPMD4(base_, &result, cha_, 1, block.data(), 20, &length);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(Wd(base_, usr_, USR_PSM_DUMP_FLAG), flag);
  }
}

}  // namespace

namespace {

// The name of databank `lid` as the catalog's databank look-up gives it.
std::string DatabankName(int32_t* base, int32_t lid) {
  uint8_t names[OBJECT_NAME_BYTES];
  if (DSGetObjectName(base, -1, lid, names, OBJECT_NAME_BYTES) != 0) return "";
  std::string n(reinterpret_cast<const char*>(names), 128);
  return n.substr(0, n.find_last_not_of(' ') + 1);
}

// Code 101 for `name` (blank padded to 128 bytes); the reply block.
std::vector<int32_t> Figures101(int32_t* base, int32_t cha, int32_t usr, const std::string& name,
                                int32_t* length) {
  std::vector<int32_t> block(68, 0x77777777);
  block[0] = 68 * 4;
  block[1] = 101;
  block[2] = 0;
  block[3] = usr;
  std::string padded = name;
  padded.resize(128, ' ');
  std::memcpy(&block[4], padded.data(), 128);
  int32_t result = 0;
  DSPMD4(base, &result, cha, 2, block.data(), 68 * 4, length);
  return block;
}

TEST_F(InformationRequestsTest, DatabankFiguresByName) {
  const std::string name = DatabankName(base_, 2);
  ASSERT_FALSE(name.empty());
  int32_t length = 0;
  std::vector<int32_t> b = Figures101(base_, cha_, usr_, name, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(length, 68 * 4);
  // Units in use and the file's units: some in use, no more than there are;
  // the highest unit in use (counted from 0) inside the file and no lower
  // than the units in use allow.
  EXPECT_GT(b[36], 0);
  EXPECT_GE(b[37], b[36]);
  EXPECT_GE(b[38], b[36] - 1);
  EXPECT_LT(b[38], b[37]);
  for (int32_t k = 39; k < 68; ++k) EXPECT_EQ(b[static_cast<size_t>(k)], 0) << k;
  // The name in lower case is the same databank.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  std::vector<int32_t> again = Figures101(base_, cha_, usr_, lower, &length);
  EXPECT_EQ(again[2], 0);
  EXPECT_EQ(again[37], b[37]);

  // Code 61 with the name in 18 bytes: the figures from word 10.
  std::vector<int32_t> short_name(41, 0x77777777);
  short_name[0] = 41 * 4;
  short_name[1] = 61;
  short_name[3] = usr_;
  std::string padded = name;
  padded.resize(20, ' ');
  std::memcpy(&short_name[4], padded.data(), 20);
  int32_t result = 0;
  DSPMD4(base_, &result, cha_, 2, short_name.data(), 41 * 4, &length);
  EXPECT_EQ(short_name[2], 0);
  EXPECT_EQ(length, 41 * 4);
  EXPECT_EQ(short_name[10], b[37]);

  // Code 70 kind 21: the name's length in word 8, its bytes from word 9.
  std::vector<int32_t> words(40, 0);
  words[3] = static_cast<int32_t>(name.size());
  std::memcpy(&words[4], name.data(), name.size());
  Reply k21 = Send(70, 21, 40, words);
  ASSERT_EQ(k21.w(3), 0);
  EXPECT_EQ(k21.w(5), 35);
  EXPECT_EQ(k21.w(9), b[37]);
  EXPECT_EQ(k21.length, 39 * 4);
  words[3] = 0;
  EXPECT_EQ(Send(70, 21, 40, words).w(3), -19078);
  words[3] = static_cast<int32_t>(name.size());
  EXPECT_EQ(Send(70, 21, 34, words).w(3), -19078);
  // A name longer than the data area holds from word 9 (the request ends
  // at word 39): refused, not read past the block.
  words[3] = 125;
  EXPECT_EQ(Send(70, 21, 35, words).w(3), -19078);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_RCODE), -19078);

  // No such databank: -12523, the figures cleared.
  b = Figures101(base_, cha_, usr_, "NO_SUCH_BANK", &length);
  EXPECT_EQ(b[2], -12523);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_RCODE), -12523);
  for (int32_t k = 36; k < 68; ++k) EXPECT_EQ(b[static_cast<size_t>(k)], 0) << k;
}

}  // namespace

namespace {

TEST_F(InformationRequestsTest, TheCompiledSectionOfAStatementPacked) {
  SqlRunResult prepared;
  const int32_t stm =
      SqlPrepare(base_, usr_, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11", &prepared);
  ASSERT_NE(stm, 0) << prepared.status;
  const int32_t sd = Wd(base_, Wd(base_, stm, STM_ACTIVE_COM), COM_SD);
  const auto h = [&](int32_t k) { return Wd(base_, sd, k); };
  Reply r = Send(70, 2, 4000, {0, 0, 0, stm});
  ASSERT_EQ(r.w(3), 0);
  const int32_t* out = &r.block[7];
  const auto same = [&](int32_t at, int32_t from, int32_t words) {
    return std::equal(out + at, out + at + words, &Wd(base_, sd, from));
  };
  EXPECT_EQ(out[2], 21);
  EXPECT_TRUE(same(0, 0, 2));
  EXPECT_EQ(out[4], h(4));
  const int32_t instructions = out[6] - 21;
  EXPECT_GT(instructions, 0);
  EXPECT_LE(instructions, h(3) - h(2));
  EXPECT_TRUE(same(21, h(2), instructions));
  // The lists and descriptions one after another, in header order.
  int32_t at = 21 + instructions;
  for (const auto& [word, words] : {std::pair{6, h(7) + 1},
                                    {8, h(9) + 1},
                                    {10, h(11) + 1},
                                    {12, 2 * h(13) + 1},
                                    {14, 2 * h(14 + 1) + 1}}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(out[word], at);
    EXPECT_TRUE(same(at, h(word), words));
    at += words;
  }
  EXPECT_EQ(out[3], at);
  EXPECT_TRUE(same(at, h(3), h(4)));
  EXPECT_EQ(r.w(6), at);
  EXPECT_EQ(r.w(5), at + h(4) + 3);
  EXPECT_EQ(r.length, (r.w(5) + 4) * 4);

  // Capacities short of the header, of the instructions, of the whole.
  Reply s = Send(70, 2, 20, {0, 0, 0, stm});
  EXPECT_EQ(s.w(3), -19053);
  EXPECT_EQ(s.w(7), 21);
  s = Send(70, 2, 21 + instructions + 3, {0, 0, 0, stm});
  EXPECT_EQ(s.w(3), -19053);
  EXPECT_EQ(s.w(7), 21 + instructions + 4);
  s = Send(70, 2, at + h(4) + 3, {0, 0, 0, stm});
  EXPECT_EQ(s.w(3), -19053);
  EXPECT_EQ(s.w(7), at + h(4) + 4);
  // A request that ends before word 8.
  EXPECT_EQ(Send(70, 2, 3).w(3), -19053);
  // No statement: an empty reply; one not the session's: a bad handle.
  Reply none = Send(70, 2, 40, {0, 0, 0, 0});
  EXPECT_EQ(none.w(3), 0);
  EXPECT_EQ(none.length, 7 * 4);
  EXPECT_EQ(Send(70, 2, 40, {0, 0, 0, usr_}).w(3), -19039);
  SqlClose(base_, usr_, stm);
}

}  // namespace

namespace {

// The text as code 112 carries it: one byte a character, or three (the
// code point most significant byte first).
std::vector<int32_t> EscapeWords(const std::string& text, int32_t width, int32_t capacity) {
  std::vector<int32_t> words(static_cast<size_t>(capacity), 0);
  words[2] = capacity;
  words[3] = static_cast<int32_t>(text.size()) * width;
  uint8_t* out = reinterpret_cast<uint8_t*>(&words[4]);
  for (size_t k = 0; k < text.size(); ++k) {
    if (width == 3) out += 2;
    *out++ = static_cast<uint8_t>(text[k]);
  }
  return words;
}

TEST_F(InformationRequestsTest, EscapeClausesTranslatedInPlaceInBothWidths) {
  const std::string in = "{fn CONCAT({fn UCASE('a')},'b')}";
  const std::string out = "((UPPER('a'))||('b'))";
  for (int32_t width : {1, 3}) {
    SCOPED_TRACE(width);
    Reply r = Send(112, width == 1 ? 27 : 30, 60, EscapeWords(in, width, 60));
    ASSERT_EQ(r.w(3), 0);
    const int32_t bytes = static_cast<int32_t>(out.size()) * width;
    EXPECT_EQ(r.w(8), bytes);
    EXPECT_EQ(r.w(5), bytes / 4 + 5);
    EXPECT_EQ(r.length, (bytes / 4 + 9) * 4);
    std::string text;
    const std::string got = r.text(9, bytes);
    for (size_t k = width - 1; k < got.size(); k += static_cast<size_t>(width)) text += got[k];
    EXPECT_EQ(text, out);
    // Room for the text but not for its translation: the translator's -168.
    const int32_t capacity = 4 + (9 * width + 3) / 4;
    Reply small =
        Send(112, width == 1 ? 27 : 30, capacity, EscapeWords("{fn PI()}", width, capacity));
    EXPECT_EQ(small.w(3), -168);
    EXPECT_EQ(small.length, 7 * 4);
  }
  // A translation that fills the data area to its last byte: the reply
  // ends with it, inside the request.
  for (int32_t width : {1, 3}) {
    SCOPED_TRACE(width);
    const std::string plain = width == 1 ? "SELECT 123456789" : "SELECT 12345";
    const int32_t capacity = 4 + static_cast<int32_t>(plain.size()) * width / 4;
    Reply full = Send(112, width == 1 ? 27 : 30, capacity, EscapeWords(plain, width, capacity));
    ASSERT_EQ(full.w(3), 0);
    EXPECT_EQ(full.w(8), static_cast<int32_t>(plain.size()) * width);
    EXPECT_EQ(full.w(5), capacity);
    EXPECT_EQ(full.length, (capacity + 4) * 4);
  }
  // A text longer than its data area, or not of whole characters.
  std::vector<int32_t> words = EscapeWords("SELECT 1", 1, 8);
  words[3] = 17;
  EXPECT_EQ(Send(112, 27, 8, words).w(3), -19053);
  words = EscapeWords("SELECT 1", 3, 20);
  words[3] = 23;
  EXPECT_EQ(Send(112, 30, 20, words).w(3), -19053);
  // An unknown function: the translator's code, also the session's.
  Reply bad = Send(112, 27, 40, EscapeWords("SELECT {fn NO_SUCH(1)}", 1, 40));
  EXPECT_EQ(bad.w(3), -172);
  EXPECT_EQ(Wd(base_, usr_, USR_RVEC_RCODE), -172);
}

}  // namespace

namespace {

// Code 69 with the context statement `context` and an old prepare area of
// a count word of `area_words` at word 12 (5 words sent; the text
// "SELECT 1" from its word 3).
std::vector<int32_t> Prepare69(int32_t* base, int32_t cha, int32_t usr, int32_t context,
                               int32_t area_words, int32_t* length) {
  std::vector<int32_t> block(11 + 5, 0);
  block[0] = static_cast<int32_t>(block.size() * 4);
  block[1] = 69;
  block[2] = 2;  // prepare kind 2
  block[3] = usr;
  block[4] = context;
  block[5] = -1;  // area word 5
  block[10] = 5;  // the request's count word
  block[11] = area_words;
  block[12] = 3;
  block[13] = 8;
  std::memcpy(&block[14], "SELECT 1", 8);
  int32_t result = 0;
  DSPMD4(base, &result, cha, 4, block.data(), block[0], length);
  return block;
}

TEST_F(InformationRequestsTest, OlderPreparesCheckTheirAreaAndContextStatement) {
  // The administrator on a channel of this test: its table for an INSERT.
  int32_t admin = 0;
  const int32_t cha = ServerNewChannel(TheStartedDatabase().run, NextChannelNumber());
  ASSERT_EQ(
      ServerLogin(TheStartedDatabase().run, cha, kStartedAdmin, kStartedAdminPassword, &admin), 0);
  ASSERT_EQ(MakeUserTable(TheStartedDatabase(), "OLD_PREPARE_T"), "");
  SqlRunResult run;
  const int32_t insert =
      SqlPrepare(base_, admin, "INSERT INTO SYSADM.OLD_PREPARE_T (A, B) VALUES (1, 2)", &run);
  ASSERT_NE(insert, 0) << run.status;
  const int32_t query = SqlPrepare(base_, admin, "SELECT A FROM SYSADM.OLD_PREPARE_T", &run);
  ASSERT_NE(query, 0) << run.status;
  const int32_t kind = Wd(base_, Wd(base_, Wd(base_, insert, STM_ACTIVE_COM), COM_SD), 1);
  int32_t length = 0;
  std::vector<int32_t> b = Prepare69(base_, cha, admin, insert, 5, &length);
  EXPECT_EQ(b[2], -14401) << "kind " << kind;
  EXPECT_EQ(length, 11 * 4);
  EXPECT_EQ(Wd(base_, admin, USR_RVEC_RCODE), -14401);
  // An area of 3 words, or one longer than the request.
  EXPECT_EQ(Prepare69(base_, cha, admin, query, 3, &length)[2], -16183);
  EXPECT_EQ(Prepare69(base_, cha, admin, query, 6, &length)[2], -16183);
  // A statement of another session.
  EXPECT_EQ(Prepare69(base_, cha_, usr_, query, 5, &length)[2], -19039);
  // A query as the context: the text goes to the compiler, which refuses a
  // SELECT without FROM; no statement is left.
  b = Prepare69(base_, cha, admin, query, 5, &length);
  EXPECT_EQ(b[2], -12101);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(length, 11 * 4);

  // Code 66: its area from word 10.
  std::vector<int32_t> old(16, 0);
  old[0] = 16 * 4;
  old[1] = 66;
  old[3] = admin;
  old[8] = 6;
  old[9] = 3;
  int32_t result = 0;
  DSPMD4(base_, &result, cha, 5, old.data(), old[0], &length);
  EXPECT_EQ(old[2], -16183);
  EXPECT_EQ(length, 9 * 4);
  // An area whose text position lies in its header.
  old[0] = 16 * 4;
  old[9] = 6;
  DSPMD4(base_, &result, cha, 5, old.data(), old[0], &length);
  EXPECT_EQ(old[2], -16183);
  SqlClose(base_, admin, query);
  SqlClose(base_, admin, insert);
  ServerLogout(TheStartedDatabase().run, admin);
}

}  // namespace
