// The diagnostics requests through DSPMD4 on a session a client's login
// made: the records request (100) after failed requests and failed SQL,
// its SQLSTATEs held to PostgreSQL 15's classes for the same faults, and
// the texts of the records (46) and of one code (53).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/type_encoding.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "request/info/diagnostics_records.h"
#include "request/info/diagnostics_texts.h"
#include "request/request_dispatcher.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/tests/client_session_fixture.h"
#include "test_paths.h"

namespace {

class DiagnosticsRequestsTest : public ClientSessionTest {
 protected:
  // Sends `block` (its length word set to its size) on the test's channel;
  // the reply's length in bytes.
  int32_t Send(std::vector<int32_t>& block) {
    block[0] = static_cast<int32_t>(block.size() * 4);
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, cha_, 7, block.data(), block[0], &length);
    EXPECT_EQ(result, DISPATCH_REPLY);
    return length;
  }

  // A failed request that records no condition: code 87 with an attribute
  // the session settings do not know.
  void FailARequest() {
    std::vector<int32_t> block(12, 0);
    block[1] = 87;
    block[3] = usr_;
    block[4] = 7, block[7] = 8, block[8] = 5;
    Send(block);
    ASSERT_EQ(block[2], -18020);
    ASSERT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 0);
  }

  // Code 100 for condition `condition` and item `item`, `capacity` words
  // from word 5 available.
  struct Records {
    std::vector<int32_t> block;
    int32_t length = 0;
    int32_t status() const { return block[2]; }
    int32_t w(int32_t k) const { return block[static_cast<size_t>(k - 1)]; }
    // Entry word `word` of condition k (from 0).
    int32_t entry(int32_t k, int32_t word) const { return w(13 + 46 * k + word); }
    // The text item whose (offset, length) pair stands at entry word `word`.
    std::string text(int32_t k, int32_t word) const {
      const int32_t fixed = w(6);
      const char* area = reinterpret_cast<const char*>(&block[static_cast<size_t>(fixed + 3)]);
      return std::string(area + entry(k, word), static_cast<size_t>(entry(k, word + 1)));
    }
  };
  Records Diagnostics(int32_t condition, int32_t item, int32_t capacity = 400) {
    Records r;
    r.block.assign(static_cast<size_t>(capacity + 4), 0x5A5A5A5A);
    r.block[1] = 100;
    r.block[2] = 0;
    r.block[3] = usr_;
    r.block[6] = capacity;
    r.block[7] = condition;
    r.block[8] = item;
    r.length = Send(r.block);
    return r;
  }
};

TEST_F(DiagnosticsRequestsTest, AFailedRequestWithoutAConditionIsConditionOne) {
  FailARequest();
  Records r = Diagnostics(0, 0);
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.w(10), 1);
  EXPECT_EQ(r.w(6), 46 + 10);
  EXPECT_EQ(r.w(11), 46);
  EXPECT_EQ(r.w(12), 9);
  EXPECT_EQ(r.entry(0, 0), -18020);
  EXPECT_EQ(r.text(0, 3), "S1000");
  // A class of the server's own names it, whatever the standard's map says.
  EXPECT_EQ(r.text(0, 5), "ZAVOR");
  EXPECT_EQ(r.text(0, 7), "ZAVOR");
  // The reply ends at the last text word.
  int32_t text_bytes = 0;
  for (int32_t pair : {1, 3, 5, 7})
    text_bytes = std::max(text_bytes, r.entry(0, pair) + r.entry(0, pair + 1));

  EXPECT_EQ(r.w(5), 46 + 9 + (text_bytes + 3) / 4);
  EXPECT_EQ(r.length, (r.w(5) + 4) * 4);
  // Condition 1 asked by its number: the same.
  Records one = Diagnostics(1, 33);
  ASSERT_EQ(one.status(), 0);
  EXPECT_EQ(one.entry(0, 0), -18020);
  EXPECT_EQ(one.entry(0, 3), 0);  // only the item asked
}

TEST_F(DiagnosticsRequestsTest, RefusalsLeaveTheConditionsToBeReadAgain) {
  FailARequest();
  struct Case {
    const char* what;
    int32_t condition, item, capacity, status;
  } cases[] = {
      {"one word short of the fixed part", 0, 0, 46 + 10 - 1, -19053},
      {"item 28 alone", 0, 28, 400, -16183},
      {"item 26 alone", 1, 26, 400, -16183},
      {"item 39", 0, 39, 400, -16183},
      {"item 8", 0, 8, 400, -16183},
      {"condition -1", -1, 0, 400, -14651},
      {"condition 2 of 1", 2, 0, 400, -14651},
      {"texts past the room", 0, 0, 46 + 10, -19053},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records r = Diagnostics(c.condition, c.item, c.capacity);
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(r.w(5), 3);
    EXPECT_EQ(r.w(6), 0);
    EXPECT_EQ(r.length, 7 * 4);
  }
  Records r = Diagnostics(0, 0);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.entry(0, 0), -18020);
  // A request without its condition and item words (the block ends at word 7).
  std::vector<int32_t> short_block = {0, 100, 0, usr_, 0, 0, 3};
  EXPECT_EQ(Send(short_block), 7 * 4);
  EXPECT_EQ(short_block[2], -16183);
  // A request without an error code and without conditions: nothing to read.
  Wd(base_, usr_, USR_RVEC_RCODE) = 0;
  EXPECT_EQ(Diagnostics(0, 38).status(), -14651);
}

TEST_F(DiagnosticsRequestsTest, ARoomPastTheBlockIsRefusedAndNothingWrittenPastIt) {
  // The requests' blocks end before their capacity words, or their capacity
  // claims words never received: the dispatcher refuses them before their
  // handlers write the room. Guard words follow the bytes received.
  FailARequest();
  constexpr int32_t kGuard = 0x5A5A5A5A;
  struct Case {
    const char* what;
    int32_t code, words, capacity_word, capacity, status;
  } cases[] = {
      {"100: room for 400 words in 20", 100, 20, 7, 400, -16183},
      {"100: one word past the block", 100, 60, 7, 57, -16183},
      {"100: the block ends at word 5", 100, 5, 0, 0, -16183},
      {"46: room for 200 words in 8", 46, 8, 8, 200, -16183},
      {"46: one word past the block", 46, 30, 8, 26, -16183},
      {"46: the block ends at word 6", 46, 6, 0, 0, -16183},
      {"53: room for 60 words in 12", 53, 12, 10, 60, -16183},
      {"53: one word past the block", 53, 30, 10, 24, -16183},
      {"53: the block ends at word 8", 53, 8, 0, 0, -16183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> block(static_cast<size_t>(c.words), 0);
    block[0] = c.words * 4;
    block[1] = c.code;
    block[3] = usr_;
    if (c.capacity_word != 0) block[static_cast<size_t>(c.capacity_word - 1)] = c.capacity;
    block.resize(block.size() + 64, kGuard);
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, cha_, 7, block.data(), c.words * 4, &length);
    EXPECT_EQ(result, DISPATCH_REPLY);
    EXPECT_EQ(block[2], c.status);
    EXPECT_LE(length, c.words * 4);
    EXPECT_EQ(std::count(block.begin() + c.words, block.end(), kGuard), 64);
  }
  // The condition is still there to be read.
  EXPECT_EQ(Diagnostics(0, 0).entry(0, 0), -18020);
}

TEST_F(DiagnosticsRequestsTest, SqlStatesOfTheServersCodes) {
  struct Case {
    int32_t code;
    const char* state;
    const char* class_origin;
    const char* subclass_origin;
  } cases[] = {
      {-14044, "45000", "ISO 9075", "ISO 9075"},
      {-12500, "42000", "ISO 9075", "ISO 9075"},
      {-11002, "S1001", "ZAVOR", "ZAVOR"},
      {-10101, "23000", "ISO 9075", "ISO 9075"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Wd(base_, usr_, USR_TOTAL_ERROR_COUNT) = 0;
    Wd(base_, usr_, USR_RVEC_RCODE) = c.code;
    Records r = Diagnostics(0, 0);
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(r.text(0, 3), c.state);
    EXPECT_EQ(r.text(0, 5), c.class_origin);
    EXPECT_EQ(r.text(0, 7), c.subclass_origin);
  }
}

// The faults of scripts/sqlstate_pg15.sh that both servers raise, as our
// SQL writes them.
const std::map<std::string, std::string> kFaults = {
    {"division_by_zero", "SELECT 1 / 0 FROM SYSTEM.TABLES WHERE TABLE_ID = 11"},
    {"negative_substring_length",
     "SELECT SUBSTRING('abc' FROM 1 FOR -1) FROM SYSTEM.TABLES WHERE TABLE_ID = 11"},
    {"bad_like_escape",
     "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11 AND 'a' LIKE 'a' ESCAPE 'xy'"},
};

TEST_F(DiagnosticsRequestsTest, FailedSqlGivesPostgresClassesThroughTheRecords) {
  std::ifstream in(HARBOUND_SOURCE_DIR "/server/tests/data/sqlstate_pg15.txt");
  std::map<std::string, std::string> postgres;
  for (std::string name, state; in >> name >> state;) postgres[name] = state;
  ASSERT_FALSE(postgres.empty()) << "sqlstate_pg15.txt missing";
  for (const auto& [fault, sql] : kFaults) {
    SCOPED_TRACE(fault);
    ASSERT_EQ(postgres.count(fault), 1u);
    const SqlRunResult run = SqlRun(base_, usr_, sql);
    ASSERT_LT(run.status, 0);
    ASSERT_FALSE(run.codes.empty());
    Records r = Diagnostics(0, 0);
    ASSERT_EQ(r.status(), 0);
    ASSERT_EQ(r.w(10), static_cast<int32_t>(run.codes.size()));
    EXPECT_EQ(r.entry(0, 0), run.codes[0]);
    EXPECT_EQ(r.text(0, 3).substr(0, 2), postgres[fault].substr(0, 2));
    EXPECT_EQ(r.text(0, 5), "ISO 9075");
  }
}

// Two conditions recorded as a failing program records them, the second
// with substitution values (item letters, a tab and the value, separated
// by the separator byte).
void AddConditions(int32_t* base, int32_t usr, const std::string& file) {
  Wd(base, usr, USR_DIA_ADDED_FLAG) = 1;
  ASSERT_EQ(DSAddDiag(base, usr, 1, -18020, 3, nullptr, 0), 0);
  const std::string text =
      "D\tBANK1\xFF"
      "F\t" +
      file;
  ASSERT_EQ(DSAddDiag(base, usr, 2, -16142, 3, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size())),
            0);
  ASSERT_EQ(Wd(base, usr, USR_TOTAL_ERROR_COUNT), 2);
}

TEST_F(DiagnosticsRequestsTest, RecordsOfAllConditionsWithTheirMessages) {
  AddConditions(base_, usr_, "data.file");
  Records r = Diagnostics(0, 0);
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.w(10), 2);
  EXPECT_EQ(r.w(6), 2 * 46 + 10);
  EXPECT_EQ(r.entry(0, 0), -18020);
  EXPECT_EQ(r.entry(1, 0), -16142);
  EXPECT_EQ(r.text(1, 1), "Databank BANK1, file data.file not found");
  // A code without a message row: its substitution text alone (none here).
  EXPECT_EQ(r.text(0, 1), "");
  // Two conditions need two entries: one word short fails.
  EXPECT_EQ(Diagnostics(0, 0, 2 * 46 + 9).status(), -19053);
  Records second = Diagnostics(2, 38);
  ASSERT_EQ(second.status(), 0);
  EXPECT_EQ(second.w(10), 1);
  EXPECT_EQ(second.entry(0, 0), 0);
  EXPECT_EQ(second.text(0, 3), "S1000");
}

TEST_F(DiagnosticsRequestsTest, AParametersNameByItsRoutineAndPosition) {
  // Two parameters of a routine id of their own, committed by the
  // administrator's dictionary work.
  const int32_t admin = TheStartedDatabase().admin_usr;
  int32_t pb[2] = {0, admin};
  DDBegWork(base_, pb);
  ASSERT_EQ(pb[0], 0);
  int32_t routine = 0;
  DDNewIds(base_, pb, 1, &routine);
  ASSERT_EQ(pb[0], 0);
  DDTypeInput type;
  type.code = 5;
  type.length = 10;
  for (const auto& [position, name] : {std::pair{1, "PARM_ONE"}, {2, "PARM_TWO"}}) {
    DDParameterDef d;
    d.routine_id = routine;
    d.position = position;
    d.name = name;
    d.name_length = static_cast<int32_t>(std::strlen(name));
    d.type = &type;
    DDInsParameter(base_, pb, d);
    ASSERT_EQ(pb[0], 0);
  }
  pb[0] = 0;
  DDEndWork(base_, pb);
  ASSERT_EQ(pb[0], 0);

  // A condition naming the routine and its parameter 2.
  Wd(base_, usr_, USR_DIA_ADDED_FLAG) = 1;
  ASSERT_EQ(DSAddDiag(base_, usr_, 1, -14044, 3, nullptr, 0), 0);
  Wd(base_, usr_, USR_DIA_ROUTINE_SYSID) = routine;
  Wd(base_, usr_, USR_DIA_PARAMETER_NUMBER) = 2;
  Records r = Diagnostics(1, 22);
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.text(0, 27), "PARM_TWO");
  // A position the routine does not have: the item stays empty.
  Wd(base_, usr_, USR_DIA_PARAMETER_NUMBER) = 7;
  r = Diagnostics(1, 22);
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.entry(0, 27), 0);
  EXPECT_EQ(r.entry(0, 28), 0);
}

// Code 46 on the test's channel: the records of the session's conditions
// with their texts; `capacity` words from word 6.
struct TextReply {
  std::vector<int32_t> block;
  int32_t length = 0;
  int32_t w(int32_t k) const { return block[static_cast<size_t>(k - 1)]; }
  std::string text(int32_t k) const {
    const char* area = reinterpret_cast<const char*>(&block[static_cast<size_t>(5 + w(7))]);
    const int32_t from = k == 0 ? 0 : w(9 + 4 * (k - 1) + 2);
    return std::string(area + from, static_cast<size_t>(w(9 + 4 * k + 2) - from));
  }
  // Asks code 46 for `usr`'s record texts with `room` words for them.
  void Ask(int32_t* base, int32_t cha, int32_t usr, int32_t room) {
    block.assign(205, 0);
    block[1] = 46;
    block[3] = usr;
    block[7] = room;
    block[0] = static_cast<int32_t>(block.size() * 4);
    int32_t result = 0;
    DSPMD4(base, &result, cha, 3, block.data(), block[0], &length);
  }
};

TEST_F(DiagnosticsRequestsTest, RecordTextsCutTheirLinesAndFillTheValues) {
  const std::string file(64, 'f');
  AddConditions(base_, usr_, file);
  TextReply t;
  t.Ask(base_, cha_, usr_, 200);
  ASSERT_EQ(t.w(3), 0);
  EXPECT_EQ(t.w(7), 4 * 2 + 4);
  EXPECT_EQ(t.w(9), -18020);
  EXPECT_EQ(t.w(13), -16142);
  EXPECT_EQ(t.w(16), 3);
  EXPECT_EQ(t.w(12), 6);  // no message row: severity 0 counts as 6
  const std::string first = t.text(0);
  EXPECT_EQ(first.substr(0, 6), "ZAVOR/");
  EXPECT_EQ(first.substr(9), "code -18020\xFF");
  const std::string line = "Databank BANK1, file " + file + " not found";
  std::string expected = "error -16142\xFF";
  for (const std::string& piece : {line.substr(0, 70), line.substr(70)})
    expected.append(9, ' ').append(piece).push_back('\xFF');
  EXPECT_EQ(t.text(1).substr(9), expected);
  EXPECT_EQ(t.w(6), t.w(7) + (t.w(15) + 3) / 4);
  EXPECT_EQ(t.length, (t.w(6) + 5) * 4);

  // Room for the first record only: word 3 = 1, the second left cleared.
  t.Ask(base_, cha_, usr_, 4 * 2 + 5 + static_cast<int32_t>(first.size() + 3) / 4);
  EXPECT_EQ(t.w(3), 1);
  EXPECT_EQ(t.w(9), -18020);
  EXPECT_EQ(t.w(13), 0);
  EXPECT_EQ(t.text(0), first);
  // No room for the records' words at all: only word 3 = 1.
  int32_t result = 0;
  t.block[7] = 4 * 2 + 5;
  t.block[0] = static_cast<int32_t>(t.block.size() * 4);
  DSPMD4(base_, &result, cha_, 3, t.block.data(), t.block[0], &t.length);
  EXPECT_EQ(t.w(3), 1);
  EXPECT_EQ(t.length, 5 * 4);
  // A session of another channel is not this channel's.
  t.block[3] = TheStartedDatabase().user_usr;
  t.block[7] = 200;
  t.block[0] = static_cast<int32_t>(t.block.size() * 4);
  DSPMD4(base_, &result, cha_, 3, t.block.data(), t.block[0], &t.length);
  EXPECT_EQ(t.w(3), -19039);
}

TEST_F(DiagnosticsRequestsTest, AFailedRowRemovalShowsItsSecondCode) {
  // A -14042 record (a row removal that failed) at position 17, after a
  // record of another code: each record's second word is its position, and
  // the -14042 text's first line ends with ":", six blanks and it.
  Wd(base_, usr_, USR_DIA_ADDED_FLAG) = 1;
  ASSERT_EQ(DSAddDiag(base_, usr_, 5, -18020, 3, nullptr, 0), 0);
  ASSERT_EQ(DSAddDiag(base_, usr_, 17, -14042, 3, nullptr, 0), 0);
  TextReply t;
  t.Ask(base_, cha_, usr_, 200);
  ASSERT_EQ(t.w(3), 0);
  EXPECT_EQ(t.w(9), -18020);
  EXPECT_EQ(t.w(10), 5);
  EXPECT_EQ(t.w(13), -14042);
  EXPECT_EQ(t.w(14), 17);
  const std::string second = t.text(1);
  const size_t end = second.find('\xFF');
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(second.substr(9, end - 9).substr(second.substr(9, end - 9).find("-14042")),
            "-14042:      17");
  // Another code's line has no such number.
  EXPECT_EQ(t.text(0).substr(9), "code -18020\xFF");
}

TEST_F(DiagnosticsRequestsTest, AnUnsetCodeWithoutAConditionIsShownAsMinus14043) {
  // A request that failed with a packed SQLSTATE ("HY000") and left no
  // condition: the one record's line shows -14043, not the packed word.
  const int32_t packed = static_cast<int32_t>(0x80000000u | 17u | (34u << 6));
  Wd(base_, usr_, USR_TOTAL_ERROR_COUNT) = 0;
  Wd(base_, usr_, USR_RVEC_RCODE) = packed;
  TextReply t;
  t.Ask(base_, cha_, usr_, 200);
  ASSERT_EQ(t.w(3), 0);
  const std::string line = t.text(0);
  const std::string first = line.substr(0, line.find('\xFF'));
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first.substr(first.size() - 6), "-14043") << first;
  EXPECT_EQ(first.find(std::to_string(packed)), std::string::npos) << first;
}

// Code 53 for `code`: the reply block, `capacity` words from word 8.
std::vector<int32_t> Info(int32_t* base, int32_t cha, int32_t code, int32_t argument,
                          int32_t capacity, int32_t* length) {
  std::vector<int32_t> block(static_cast<size_t>(capacity + 7), 0);
  block[0] = static_cast<int32_t>(block.size() * 4);
  block[1] = 53;
  block[4] = code;
  block[5] = argument;
  block[9] = capacity;
  int32_t result = 0;
  DSPMD4(base, &result, cha, 3, block.data(), block[0], length);
  return block;
}

std::string InfoText(const std::vector<int32_t>& block) {
  return std::string(reinterpret_cast<const char*>(&block[15]), static_cast<size_t>(block[12]));
}

TEST_F(DiagnosticsRequestsTest, OneCodesMessageAndSeverity) {
  int32_t length = 0;
  std::vector<int32_t> b = Info(base_, cha_, -16142, 0, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[8], 8) << "where the entry begins, counted from word 8";
  EXPECT_EQ(b[10], -16142);
  EXPECT_EQ(b[11], -1);
  EXPECT_EQ(b[13], 3);
  EXPECT_EQ(b[14], -1);
  const std::string text = InfoText(b);
  EXPECT_EQ(text.substr(0, 6), "ZAVOR/");
  // The severity statement's name column follows the code.
  EXPECT_EQ(text.substr(6, text.find('\xFF') - 6), "?? error -16142 in function server error");
  EXPECT_EQ(text.substr(text.find('\xFF') + 1), "         Databank <%>, file <%> not found\xFF");
  EXPECT_EQ(b[7], (b[12] - 1) / 4 + 9);
  EXPECT_EQ(length, (b[7] + 7) * 4);

  // Cut at the room: word 3 = 1.
  b = Info(base_, cha_, -16142, 0, 9 + 5, &length);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[12], 20);
  EXPECT_EQ(InfoText(b), text.substr(0, 20));
  // No room for the answer's fixed words.
  b = Info(base_, cha_, -16142, 0, 8, &length);
  EXPECT_EQ(b[2], -19053);
  EXPECT_EQ(length, 7 * 4);

  // A code without a row of a family below -1100, word 6 negative: the
  // family's message is looked for; the first line keeps the code asked.
  b = Info(base_, cha_, -12345, -1, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[13], 6);
  EXPECT_NE(InfoText(b).find(" code -12345\xFF"), std::string::npos);

  // A packed SQLSTATE: -14043 and its state in quotes after the first line.
  int32_t packed = 0;
  const char state[] = "HZ1A2";
  for (int k = 4; k >= 0; --k) {
    const char c = state[k];
    packed = (packed << 6) | (c <= '9' ? c - '0' : c - 'A' + 10);
  }
  packed |= static_cast<int32_t>(0x80000000u);
  b = Info(base_, cha_, packed, 0, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[10], packed);
  const std::string p = InfoText(b);
  EXPECT_NE(p.find(" -14043"), std::string::npos) << p;
  // -14043 has no message row: the state follows the first line.
  EXPECT_EQ(p.substr(p.find('\xFF') - 8), " 'HZ1A2'\xFF") << p;
  // Cut before the quotes end: the digits stay "0".
  std::string zero = p;
  zero.replace(p.size() - 7, 5, "00000");
  const int32_t capacity = 9 + static_cast<int32_t>(p.size() - 2) / 4;
  b = Info(base_, cha_, packed, 0, capacity, &length);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(InfoText(b), zero.substr(0, static_cast<size_t>(capacity - 9) * 4));
}

// The thread's own user borrows a session's transaction for the catalog
// work it runs for it. A request of another session on the same thread
// runs without it: the first session may have ended meanwhile on another
// thread and its transaction block been freed and given to another use,
// and the severity statement run as the thread's user read that block as
// a transaction (found by the thread sanitizer beside a logout).
TEST_F(DiagnosticsRequestsTest, ARequestFindsNoTransactionAnotherSessionLeftOnItsThread) {
  const int32_t thr = CurrentThread();
  ASSERT_TRUE(InStorage(base_, thr, THR_WORDS));
  const int32_t own = thr + THR_USR_START;
  // A freed block whose words now read as an open transaction that checks
  // its reads at its commit (isolation level 9).
  int32_t stale = 0;
  DSGetMem(base_, &stale, TP_BYTES);
  ASSERT_NE(stale, 0);
  Wd(base_, stale, TP_TRANSACTION_STATE) = 1;
  Wd(base_, stale, TP_ISOLATION_LEVEL) = 9;
  Wd(base_, stale, TP_READ_WRITE_MODE) = 0;
  Wd(base_, own, USR_TP) = stale;
  Wd(base_, own, USR_TRV_COND) = 0;
  int32_t length = 0;
  const std::vector<int32_t> b = Info(base_, cha_, -16142, 0, 60, &length);
  EXPECT_EQ(b[2], 0);
  EXPECT_NE(Wd(base_, own, USR_TP), stale);
  EXPECT_EQ(Wd(base_, own, USR_TRV_COND), 0);
  if (Wd(base_, own, USR_TP) == stale) Wd(base_, own, USR_TP) = 0;
  DSGetMem(base_, &stale, 0);
}

// A code below -1100 without a message of its own, asked with word 6
// negative, is told by its family's message ((code rem 100) - 1000) under
// its own number; with word 6 not negative, or for a code above -1100, it
// is not. The catalog holds no family message: the test gives the
// administrator the privileges on the message tables, puts the family's
// rows in and takes them out again.
TEST_F(DiagnosticsRequestsTest, AFamilysMessageStandsForACodeWithoutItsOwn) {
  const int32_t admin = TheStartedDatabase().admin_usr;
  auto run = [&](const std::string& sql) {
    const SqlRunResult r = SqlRun(base_, admin, sql);
    const int32_t end[5] = {0, 0, 0, 0, admin};
    EXPECT_GE(DSTransEndReq(base_, end), 0);
    return r.status;
  };
  int32_t work[2] = {0, admin};
  DDBegWork(base_, work);
  ASSERT_EQ(work[0], 0);
  const std::string grantee = kStartedAdmin;
  const int32_t n = static_cast<int32_t>(grantee.size());
  const std::vector<std::pair<int32_t, std::vector<std::string>>> tables = {
      {49, {"SOURCE_ID", "MESSAGE_NO", "LINE_NO", "MESSAGE_TEXT"}},
      {50, {"SOURCE_ID", "MESSAGE_NO", "SEVERITY", "SEVERITY_NAME"}}};
  for (const auto& [table, columns] : tables) {
    for (int32_t privilege : {1, 2, 3}) {
      int32_t p[2] = {0, admin};
      DDInsTablePriv(base_, p, table, privilege, grantee.data(), n, "SYSTEM", 6, false, false);
      EXPECT_EQ(p[0], 0) << table << " " << privilege;
    }
    for (const std::string& column : columns) {
      int32_t p[2] = {0, admin};
      DDInsColumnPriv(base_, p, table, 2, column.data(), static_cast<int32_t>(column.size()),
                      grantee.data(), n, "SYSTEM", 6, false);
      EXPECT_EQ(p[0], 0) << table << " " << column;
    }
  }
  int32_t end[2] = {0, admin};
  DDEndWork(base_, end);
  ASSERT_EQ(end[0], 0);
  ASSERT_EQ(run("INSERT INTO SYSTEM.MESSAGES VALUES (1, -1045, 1, 'Family line <%>')"), 0);
  ASSERT_EQ(run("INSERT INTO SYSTEM.SEVERITIES VALUES (1, -1045, 2, 'family')"), 0);
  int32_t length = 0;
  std::vector<int32_t> b = Info(base_, cha_, -12345, -1, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[10], -12345);
  EXPECT_EQ(b[13], 2);
  std::string text = InfoText(b);
  const std::string first = text.substr(0, text.find('\xFF'));
  EXPECT_NE(first.find(" warning -12345"), std::string::npos) << text;
  EXPECT_EQ(text.substr(first.size() + 1), "         Family line <%>\xFF");
  // The same code with word 6 not negative: its own (none).
  b = Info(base_, cha_, -12345, 0, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[13], 6);
  EXPECT_EQ(InfoText(b).find("Family"), std::string::npos) << InfoText(b);
  // A code above -1100 of the same remainder keeps its own (none).
  b = Info(base_, cha_, -945, -1, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[13], 6);
  // The family's own code: its message.
  b = Info(base_, cha_, -1045, -1, 60, &length);
  ASSERT_EQ(b[2], 0);
  EXPECT_EQ(b[13], 2);
  EXPECT_EQ(run("DELETE FROM SYSTEM.MESSAGES WHERE MESSAGE_NO = -1045"), 0);
  EXPECT_EQ(run("DELETE FROM SYSTEM.SEVERITIES WHERE MESSAGE_NO = -1045"), 0);
  b = Info(base_, cha_, -12345, -1, 60, &length);
  EXPECT_EQ(b[13], 6);
}

TEST(DiagnosticsTexts, SeverityWordsAndValueFilling) {
  const char* words[] = {"code ",        "message ",        "warning ", "error ",
                         "fatal error ", "internal error ", "code ",    "code "};
  for (int32_t s = 0; s <= 7; ++s) EXPECT_EQ(DiagSeverityWord(s), words[s]) << s;
  const std::vector<std::string> values = DiagSubstitutionValues(
      "a\xFF\xFF"
      "c");
  ASSERT_EQ(values.size(), 3u);
  size_t next = 0;
  EXPECT_EQ(DiagFillLine("<%>-<%>-<%>-<%>", values, &next), "a--c-<%>");
  EXPECT_EQ(next, 3u);
  EXPECT_TRUE(DiagSubstitutionValues("").empty());
}

}  // namespace
