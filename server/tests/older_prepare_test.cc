// The older prepare layouts through DSPMD4 as an older client sends them:
// code 69 (its own layout, optionally in the context of an open cursor
// statement) and code 66 (code 85's layout), against code 85's
// description of the same text; their statements run by the execute and
// fetch requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/started_database.h"
#include "server/testing/user_table.h"
#include "server/tests/client_session_fixture.h"

namespace {

constexpr int32_t kPrepareKind2 = 2;
constexpr int32_t kPrepareKind3 = 3;
constexpr int32_t kEscapes = 0x80;

class OlderPrepareTest : public ClientSessionTest {
 protected:
  void SetUp() override {
    ClientSessionTest::SetUp();
    if (HasFatalFailure()) return;
    static const std::string made = MakeUserTable(TheStartedDatabase(), "OLD_PREP_T");
    ASSERT_EQ(made, "");
    admin_cha_ = ServerNewChannel(TheStartedDatabase().run, NextChannelNumber());
    ASSERT_EQ(ServerLogin(TheStartedDatabase().run, admin_cha_, kStartedAdmin,
                          kStartedAdminPassword, &admin_),
              0);
  }
  void TearDown() override {
    if (admin_ != 0) ServerLogout(TheStartedDatabase().run, admin_);
    ClientSessionTest::TearDown();
  }

  struct Reply {
    std::vector<int32_t> block;
    int32_t length = 0;
    int32_t w(int32_t k) const { return block[static_cast<size_t>(k - 1)]; }
    // The description from word `first` (its total words there).
    std::vector<int32_t> description(int32_t first) const {
      return std::vector<int32_t>(block.begin() + first - 1, block.begin() + first - 1 + w(first));
    }
  };
  Reply Send(std::vector<int32_t> block) {
    Reply r;
    r.block = std::move(block);
    r.block[0] = static_cast<int32_t>(r.block.size() * 4);
    int32_t result = 0;
    DSPMD4(base_, &result, admin_cha_, ++request_, r.block.data(), r.block[0], &r.length);
    EXPECT_EQ(result, DISPATCH_REPLY);
    return r;
  }
  // Code 69: flags in word 3, `context` in word 5, area words 5-7 in words
  // 6-8, `capacity` words for the description in word 11, the old area
  // from word 12 (its words, the text's position 3, its length) with
  // `spare` words behind the text.
  Reply Prepare69(const std::string& sql, int32_t flags, int32_t context = 0,
                  int32_t capacity = 300, int32_t spare = 0, int32_t claimed = 0) {
    const int32_t area_words = 3 + static_cast<int32_t>(sql.size() + 3) / 4 + spare;
    std::vector<int32_t> b(static_cast<size_t>(8 + std::max(area_words + 3, capacity)), 0);
    b[1] = 69;
    b[2] = flags;
    b[3] = admin_;
    b[4] = context;
    b[5] = -1;
    b[10] = claimed != 0 ? claimed : capacity;
    b[11] = area_words;
    b[12] = 3;
    b[13] = static_cast<int32_t>(sql.size());
    std::memcpy(&b[14], sql.data(), sql.size());
    return Send(b);
  }
  // Code 66: code 85's words, the old area from word 10.
  Reply Prepare66(const std::string& sql, int32_t flags, int32_t context = 0,
                  int32_t capacity = 300) {
    const int32_t area_words = 3 + static_cast<int32_t>(sql.size() + 3) / 4;
    std::vector<int32_t> b(static_cast<size_t>(6 + std::max(area_words + 3, capacity)), 0);
    b[1] = 66;
    b[2] = flags;
    b[3] = admin_;
    b[4] = context;
    b[5] = -1;
    b[8] = capacity;
    b[9] = area_words;
    b[10] = 3;
    b[11] = static_cast<int32_t>(sql.size());
    std::memcpy(&b[12], sql.data(), sql.size());
    return Send(b);
  }
  // Code 85 of the same text, kind 2.
  Reply Prepare85(const std::string& sql) {
    const int32_t text_at = 14;
    std::vector<int32_t> b(static_cast<size_t>(6 + 300), 0);
    b[1] = 85;
    b[3] = admin_;
    b[8] = 300;
    int32_t* area = &b[9];
    area[0] = text_at + static_cast<int32_t>(sql.size() + 3) / 4;
    area[1] = text_at;
    area[2] = static_cast<int32_t>(sql.size());
    area[3] = 7;
    area[4] = kPrepareKind2;
    area[5] = -1;
    std::memcpy(area + text_at, sql.data(), sql.size());
    return Send(b);
  }
  int32_t Close(int32_t stm) {
    std::vector<int32_t> b(5, 0);
    b[1] = 60;
    b[3] = admin_;
    b[4] = stm;
    return Send(b).w(3);
  }
  // Code 38: the rows' count of a fetch into `capacity` words.
  int32_t FetchCount(int32_t stm, int32_t* status) {
    std::vector<int32_t> b(static_cast<size_t>(8 + 400), 0);
    b[1] = 38;
    b[3] = admin_;
    b[4] = stm;
    b[8] = 3;
    b[9] = 3;
    b[10] = 400;
    Reply r = Send(b);
    *status = r.w(3);
    return r.w(7);
  }
  // The description `full` (code 85's) as an older client gets it: item
  // records of five words, types mapped.
  static std::vector<int32_t> Shortened(const std::vector<int32_t>& full) {
    const int32_t s = full[4];
    const int32_t items = full[s + 3] + full[s + 4];
    std::vector<int32_t> out(full.begin(), full.begin() + s + 8);
    const std::vector<std::pair<int32_t, int32_t>> map = {
        {-31, -2}, {-30, -7}, {-29, -6}, {-28, -3}, {28, 3}, {29, 6}, {30, 7}, {31, 2}};
    for (int32_t k = 0; k < items; ++k) {
      const auto item = full.begin() + s + 8 + 9 * k;
      int32_t type = item[0];
      for (const auto& [from, to] : map)
        if (type == from) type = to;
      out.push_back(type);
      out.insert(out.end(), item + 1, item + 5);
    }
    out.insert(out.end(), full.begin() + s + 8 + 9 * items, full.end());
    out[0] = out[1] = static_cast<int32_t>(out.size());
    out[6] = 5;
    return out;
  }

  int32_t admin_cha_ = 0, admin_ = 0, request_ = 0;
};

TEST_F(OlderPrepareTest, Code69DescribesWithShortRecordsAndTheStatementRuns) {
  const std::string sql =
      "SELECT A, B, C, A + 1, CAST(A AS SMALLINT), 1.5E0 FROM SYSADM.OLD_PREP_T WHERE A > ?";
  Reply full = Prepare85(sql);
  ASSERT_EQ(full.w(3), 0);
  std::vector<int32_t> expected = Shortened(full.description(7));
  expected[2] = 300;
  Close(full.w(5));
  Reply r = Prepare69(sql, kPrepareKind2);
  ASSERT_EQ(r.w(3), 0);
  ASSERT_NE(r.w(5), 0);
  EXPECT_EQ(r.description(9), expected);
  EXPECT_EQ(r.length, (11 + r.w(9)) * 4);
  const int32_t s = 9 + r.w(13);
  EXPECT_EQ(r.w(6), r.w(s));  // the kind, also in word 6
  EXPECT_EQ(r.w(s + 3), 6);   // six columns and one parameter
  EXPECT_EQ(r.w(s + 4), 1);
  // The last three words are zero; the statement is the session's.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(r.w(9 + r.w(9) + k), 0);
  EXPECT_EQ(Close(r.w(5)), 0);

  // The mapped types: every one of the table's codes that an older client
  // reads under another.
  bool mapped = false;
  for (size_t k = 0; k < expected.size(); ++k) mapped |= expected[k] != full.description(7)[k];
  EXPECT_TRUE(mapped) << "no type of the statement was mapped";

  // The statement runs: a query without markers fetched to its end.
  Reply q = Prepare69("SELECT A, C FROM SYSADM.OLD_PREP_T", kPrepareKind2);
  ASSERT_EQ(q.w(3), 0);
  int32_t status = 0;
  FetchCount(q.w(5), &status);
  EXPECT_EQ(status, 100);
  Close(q.w(5));
}

TEST_F(OlderPrepareTest, Code69InTheContextOfAnOpenQuery) {
  Reply cursor = Prepare85("SELECT A FROM SYSADM.OLD_PREP_T");
  ASSERT_EQ(cursor.w(3), 0);
  const int32_t context = cursor.w(5);
  Reply r = Prepare69("SELECT B FROM SYSADM.OLD_PREP_T", kPrepareKind2, context);
  ASSERT_EQ(r.w(3), 0);
  ASSERT_NE(r.w(5), 0);
  EXPECT_NE(r.w(5), context);
  EXPECT_EQ(Wd(base_, r.w(5), STM_DECLARE_STM), context);
  EXPECT_EQ(Wd(base_, context, STM_STATUS), STM_OPEN);  // the context stays
  Close(r.w(5));

  // A context of kind 3 (an INSERT) is no query: -14401, nothing prepared.
  Reply ins = Prepare85("INSERT INTO SYSADM.OLD_PREP_T (A, B) VALUES (1, 2)");
  ASSERT_EQ(ins.w(3), 0);
  const int32_t statements = Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS);
  Reply refused = Prepare69("SELECT B FROM SYSADM.OLD_PREP_T", kPrepareKind2, ins.w(5));
  EXPECT_EQ(refused.w(3), -14401);
  EXPECT_EQ(refused.w(9), 0);
  EXPECT_EQ(refused.length, 11 * 4);
  EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS), statements);
  Close(ins.w(5));
  Close(context);
}

TEST_F(OlderPrepareTest, Code69RefusesAShortAreaAndASmallDescriptionRoom) {
  // An area of 3 words.
  std::vector<int32_t> b(16, 0);
  b[1] = 69;
  b[3] = admin_;
  b[10] = 5;
  b[11] = 3;
  b[12] = 3;
  Reply r = Send(b);
  EXPECT_EQ(r.w(3), -16183);
  EXPECT_EQ(r.length, 11 * 4);
  // Room for the full description but not for the short one less a word:
  // -19053, no statement.
  const std::string sql = "SELECT A, B, C FROM SYSADM.OLD_PREP_T";
  Reply fits = Prepare69(sql, kPrepareKind2);
  ASSERT_EQ(fits.w(3), 0);
  const int32_t need = fits.w(9) + 3;
  Close(fits.w(5));
  Reply exact = Prepare69(sql, kPrepareKind2, 0, need);
  EXPECT_EQ(exact.w(3), 0);
  Close(exact.w(5));
  Reply tight = Prepare69(sql, kPrepareKind2, 0, need - 1);
  EXPECT_EQ(tight.w(3), -19053);
  EXPECT_EQ(tight.w(5), 0);
  EXPECT_EQ(tight.w(9), 0);
  EXPECT_EQ(Wd(base_, admin_, USR_RVEC_RCODE), -19053);
  EXPECT_EQ(Wd(base_, admin_, USR_RVEC_PC), need);
  // Room for the header alone: the text step itself finds no room for the
  // full description, and the need told is still the short one's.
  Reply header = Prepare69(sql, kPrepareKind2, 0, 8);
  EXPECT_EQ(header.w(3), -19053);
  EXPECT_EQ(header.w(5), 0);
  EXPECT_EQ(Wd(base_, admin_, USR_RVEC_PC), need);
  // A capacity past the request: refused before the handler.
  Reply lying = Prepare69(sql, kPrepareKind2, 0, need, 0, 1 << 30);
  EXPECT_EQ(lying.w(3), -16183);
  EXPECT_EQ(lying.length, 12);
}

TEST_F(OlderPrepareTest, Code66TellsAndRefusesTheKindsOfItsLayout) {
  // Kind 12 (COMMIT) prepared with kind 3: answered 12, nothing carried out.
  std::vector<int32_t> begin(4, 0);
  begin[1] = 39;
  begin[3] = admin_;
  ASSERT_EQ(Send(begin).w(3), 0);
  ASSERT_NE(DSGetTransState(base_, admin_), 0);
  Reply commit = Prepare66("COMMIT", kPrepareKind3);
  ASSERT_EQ(commit.w(3), 0);
  EXPECT_EQ(commit.w(6), 12);
  EXPECT_EQ(commit.w(7 + commit.w(11)), 12);
  EXPECT_NE(DSGetTransState(base_, admin_), 0) << "COMMIT was carried out";
  Close(commit.w(5));
  // The same text by code 85 commits (the difference is the layout's).
  Reply by85 = Prepare85("COMMIT");
  Close(by85.w(5));
  std::vector<int32_t> end(4, 0);
  end[1] = 47;
  end[3] = admin_;
  Send(end);

  // Kinds 52-55 (START TRANSACTION's modes, the session's transaction
  // view) cannot be carried: -18511, no statement, nothing done.
  const int32_t start = Wd(base_, admin_, USR_TRANSACTION_START);
  const int32_t view = Wd(base_, admin_, USR_TRANSACTION_VIEW);
  for (const char* text :
       {"SET TRANSACTION START EXPLICIT", "SET TRANSACTION START IMPLICIT",
        "SET TRANSACTION CHANGES INVISIBLE", "SET TRANSACTION CHANGES VISIBLE"}) {
    SCOPED_TRACE(text);
    Reply probe = Prepare85(text);
    if (probe.w(3) != 0) {
      ADD_FAILURE() << "code 85 refused it: " << probe.w(3);
      continue;
    }
    const int32_t kind = probe.w(7 + probe.w(11));
    Close(probe.w(5));
    EXPECT_GE(kind, 52);
    EXPECT_LE(kind, 55);
    Reply r = Prepare66(text, kPrepareKind3);
    EXPECT_EQ(r.w(3), -18511);
    EXPECT_EQ(r.w(5), 0);
    EXPECT_EQ(r.w(7), 0);
    EXPECT_EQ(r.length, 9 * 4);
    EXPECT_EQ(Wd(base_, admin_, USR_RVEC_RCODE), -18511);
  }
  EXPECT_EQ(Wd(base_, admin_, USR_TRANSACTION_START), start);
  EXPECT_EQ(Wd(base_, admin_, USR_TRANSACTION_VIEW), view);

  // A query: its kind kept, five-word records as code 69's.
  const std::string sql = "SELECT A, C FROM SYSADM.OLD_PREP_T";
  Reply full = Prepare85(sql);
  std::vector<int32_t> expected = Shortened(full.description(7));
  Close(full.w(5));
  Reply q = Prepare66(sql, kPrepareKind2);
  ASSERT_EQ(q.w(3), 0);
  EXPECT_EQ(q.description(7), expected);
  EXPECT_EQ(q.length, (9 + q.w(7)) * 4);
  int32_t status = 0;
  FetchCount(q.w(5), &status);
  EXPECT_EQ(status, 100);
  Close(q.w(5));
  // A definition (kind 17-41) is told as 11.
  Reply grant = Prepare66("GRANT SELECT ON SYSADM.OLD_PREP_T TO PUBLIC", kPrepareKind2);
  if (grant.w(3) == 0) {
    EXPECT_EQ(grant.w(6), 11);
    Close(grant.w(5));
  }
}

TEST_F(OlderPrepareTest, Code69TranslatesEscapeClausesAndRunsKind7) {
  // Flag bit 7: the escape clauses translated into the room the old area
  // has behind the text.
  Reply r = Prepare69("SELECT {fn UCASE(C)} FROM SYSADM.OLD_PREP_T WHERE {fn LENGTH(C)} > 0",
                      kPrepareKind2 | kEscapes, 0, 300, 16);
  ASSERT_EQ(r.w(3), 0);
  Close(r.w(5));
  Reply bad = Prepare69("SELECT {fn NO_SUCH(1)}", kPrepareKind2 | kEscapes, 0, 300, 8);
  EXPECT_EQ(bad.w(3), -172);
  EXPECT_EQ(bad.w(5), 0);
  // Kind 7 runs a change at once, its result behind the description.
  Reply ins = Prepare69("INSERT INTO SYSADM.OLD_PREP_T (A, B) VALUES (6901, 1)", 7);
  ASSERT_EQ(ins.w(3), 0);
  // Where the result block lies (from word 9) and its words: description
  // words 7 and 8.
  const int32_t at = ins.w(16);
  ASSERT_GT(at, 0);
  EXPECT_EQ(ins.w(17), 5);
  EXPECT_EQ(ins.w(9), at + 5);
  EXPECT_EQ(ins.w(9 + at), 0);      // status
  EXPECT_EQ(ins.w(9 + at + 2), 1);  // one execution
  EXPECT_EQ(ins.w(9 + at + 4), 1);  // one row
  Close(ins.w(5));
  std::vector<int32_t> rollback(4, 0);
  rollback[1] = 47;
  rollback[2] = 1;
  rollback[3] = admin_;
  Send(rollback);
}

TEST_F(OlderPrepareTest, Code69RefusesAnAreaWhoseTextPassesIt) {
  // The text's position in the area's header, or its length past the area:
  // -16183, nothing prepared.
  for (const auto& [position, length] : std::vector<std::pair<int32_t, int32_t>>{
           {2, 8}, {3, 9}, {3, -1}, {4, 5}, {1 << 30, 8}, {INT32_MAX, 8}, {INT32_MIN, 8}}) {
    SCOPED_TRACE(testing::Message() << position << " " << length);
    std::vector<int32_t> b(8 + 20, 0);
    b[1] = 69;
    b[2] = kPrepareKind2;
    b[3] = admin_;
    b[5] = -1;
    b[10] = 20;
    b[11] = 5;  // the area: words 12 to 16, the text from its word 3
    b[12] = position;
    b[13] = length;
    std::memcpy(&b[14], "SELECT 1", 8);
    Reply r = Send(b);
    EXPECT_EQ(r.w(3), -16183);
    EXPECT_EQ(r.w(5), 0);
    EXPECT_EQ(r.length, 11 * 4);
  }
}

// Escape texts mutated at random, prepared by codes 85 and 69 with flag
// bit 7 in blocks of exactly the bytes received (guard words behind them):
// a translator's refusal is one of its numbers, a failure leaves no
// statement, and nothing is written past the block.
TEST_F(OlderPrepareTest, MutatedEscapeTextsArePreparedOrRefusedWithTheirNumbers) {
  const std::set<int32_t> translator = {-1,   -155, -168, -172, -174, -175, -176,
                                        -177, -178, -179, -180, -191, -192, -235};
  const std::string seeds[] = {
      "SELECT {fn CONCAT({fn UCASE(T.C)}, 'b')}, {d '2001-01-01'} FROM {oj SYSADM.OLD_PREP_T T "
      "LEFT OUTER JOIN SYSADM.OLD_PREP_T U ON T.A = U.A} WHERE T.C LIKE 'x%' {escape '!'}",
      "SELECT {fn LOCATE('a', C, 2)}, {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2001-01-01 "
      "00:00:00'})}, {fn LEFT(C, {fn LENGTH(C)})} FROM SYSADM.OLD_PREP_T",
      "SELECT {fn CONVERT({fn SUBSTRING(C, 1, 2)}, SQL_VARCHAR)}, {interval '1' DAY} "
      "FROM SYSADM.OLD_PREP_T WHERE {fn MOD(A, 2)} = 0",
  };
  const char alphabet[] = "{}(),?='\"-. xfnd0123";
  constexpr int32_t kGuard = 0x5A5A5A5A;
  std::mt19937 random(6948);
  int32_t prepared = 0, refused = 0;
  for (int32_t round = 0; round < 300; ++round) {
    std::string text = seeds[round % 3];
    // The first rounds prepare the seeds as they are.
    const int32_t edits = round < 6 ? 0 : 1 + static_cast<int32_t>(random() % 4);
    for (int32_t e = edits; e > 0 && !text.empty(); --e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text.erase(at, 1 + random() % 3);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
          break;
        default:
          text[at] = alphabet[random() % (sizeof alphabet - 1)];
      }
    }
    const bool old = round % 2 == 1;
    const int32_t spare = static_cast<int32_t>(random() % 64);
    const int32_t text_words = static_cast<int32_t>(text.size() + 3) / 4;
    std::vector<int32_t> b;
    if (old) {
      const int32_t area = 3 + text_words + spare;
      b.assign(static_cast<size_t>(8 + std::max(area + 3, 200)), 0);
      b[1] = 69;
      b[2] = kPrepareKind2 | kEscapes;
      b[5] = -1;
      b[10] = static_cast<int32_t>(b.size()) - 8;
      b[11] = area;
      b[12] = 3;
      b[13] = static_cast<int32_t>(text.size());
      std::memcpy(&b[14], text.data(), text.size());
    } else {
      const int32_t area = 14 + text_words + spare;
      b.assign(static_cast<size_t>(6 + std::max(area + 3, 200)), 0);
      b[1] = 85;
      b[8] = static_cast<int32_t>(b.size()) - 6;
      int32_t* a = &b[9];
      a[0] = area;
      a[1] = 14;
      a[2] = static_cast<int32_t>(text.size());
      a[3] = 7;
      a[4] = kPrepareKind2 | kEscapes;
      a[5] = -1;
      std::memcpy(a + 14, text.data(), text.size());
    }
    b[3] = admin_;
    const int32_t words = static_cast<int32_t>(b.size());
    b[0] = words * 4;
    b.resize(b.size() + 32, kGuard);
    int32_t result = 0, length = 0;
    DSPMD4(base_, &result, admin_cha_, ++request_, b.data(), words * 4, &length);
    SCOPED_TRACE(text);
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_LE(length, words * 4);
    EXPECT_EQ(std::count(b.begin() + words, b.end(), kGuard), 32);
    const int32_t status = b[2];
    // A type mapped for the channel's protocol version is a warning.
    if (round < 6) {
      EXPECT_TRUE(status == 0 || status == -10250) << status;
    }
    if (status == 0 || status == -10250) {
      ++prepared;
      ASSERT_NE(b[4], 0);
      b.resize(static_cast<size_t>(words));
      Close(b[4]);
    } else {
      ++refused;
      EXPECT_LT(status, 0);
      EXPECT_EQ(b[4], 0);
      // A translator's number, or the compiler's (-10000 and below).
      EXPECT_TRUE(translator.count(status) != 0 || status <= -10000) << status;
    }
  }
  EXPECT_GE(prepared, 6);
  EXPECT_GT(refused, 10);
}

}  // namespace
