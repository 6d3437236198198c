// The databank requests of a client (54 open, 41 close, 42 copy, 63 the
// databank operation) over a real loopback socket with real logins: the
// administrator's open takes a reference its close gives back, a close of
// a reference the session never took is refused, a copy needs its target
// held alone, an operation other than the close needs a transaction; an
// ordinary user is refused every one with nothing taken; short and hostile
// blocks are refused with the system's codes and the session goes on.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "client/message.h"
#include "server/testing/tcp_fixture.h"

namespace {

using client::Message;
using client_test::Rows;

constexpr int32_t kBadRequest = -16183, kNotAdministrator = -12506, kNotOpen = -19046;
constexpr int32_t kNotHeldAlone = -16191, kNoTransaction = -14012, kSameFile = -19078;
constexpr int32_t kUnknownDatabank = 987654;

// The words of each code's layout: 54 to word 7, 41 to word 6, 42 to word
// 9, 63 to word 12.
int32_t LayoutWords(int32_t code) {
  switch (code) {
    case 54:
      return 7;
    case 41:
      return 6;
    case 42:
      return 9;
    default:
      return 12;
  }
}

class DatabankClientRequestsTest : public AdminTcpClientTest {
 protected:
  // A databank of the test's own: its id.
  int32_t Databank(const std::string& name) {
    const client::SqlOutcome made = Run("CREATE DATABANK " + name + " IN '" + name + ".dbf'");
    EXPECT_EQ(made.status, 0) << client::FormatError(made);
    EXPECT_EQ(session().Commit(), 0);
    const Rows id =
        Query("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = '" + name + "'");
    EXPECT_EQ(id.size(), 1u);
    return id.empty() ? 0 : std::stoi(id[0][0]);
  }

  // Request `code` on session `s` with `words` words: word 3, the databank
  // in word 5 and the words from 6 on as given.
  static Message Send(client::Session& s, int32_t code, int32_t word3, int32_t id,
                      std::initializer_list<int32_t> more = {}, int32_t words = 0) {
    Message m(code, words != 0 ? words : LayoutWords(code));
    m.SetWord(3, word3);
    m.SetWord(4, s.usr());
    if (m.words() >= 5) m.SetWord(5, id);
    int32_t k = 6;
    for (int32_t v : more)
      if (k <= m.words()) m.SetWord(k++, v);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  Message Send(int32_t code, int32_t word3, int32_t id, std::initializer_list<int32_t> more = {},
               int32_t words = 0) {
    return Send(session(), code, word3, id, more, words);
  }
};

TEST_F(DatabankClientRequestsTest, AnOpenTakesAReferenceItsCloseGivesBack) {
  const int32_t id = Databank("DBCLIENT1");
  ASSERT_NE(id, 0);
  // A databank no session opened: nothing to look at or to close.
  EXPECT_EQ(Send(54, 5, id).Word(3), kNotOpen);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), kNotOpen);
  // Mode 3 takes a shared reference, given back by one close only; mode 5
  // only looks: the kernel's entry and the block, no reference.
  const Message open = Send(54, 3, id);
  ASSERT_EQ(open.Word(3), 0);
  EXPECT_NE(open.Word(6), 0);
  EXPECT_NE(open.Word(7), 0);
  EXPECT_EQ(open.size(), 7 * 4);
  const Message look = Send(54, 5, id);
  EXPECT_EQ(look.Word(3), 0);
  EXPECT_EQ(look.Word(6), open.Word(6));
  EXPECT_EQ(look.Word(7), open.Word(7));
  const Message closed = Send(41, 0, id, {-1});
  EXPECT_EQ(closed.Word(3), 0);
  EXPECT_EQ(closed.size(), 3 * 4);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), kNotOpen);
  // Mode 1 claims it alone: a second claim, of another session too, is
  // refused until the close.
  ASSERT_EQ(Send(54, 1, id).Word(3), 0);
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_LT(Send(*other.session, 54, 1, id).Word(3), 0);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), 0);
  EXPECT_EQ(Send(*other.session, 54, 1, id).Word(3), 0);
  EXPECT_EQ(Send(*other.session, 41, 0, id, {-1}).Word(3), 0);
  // A databank there is none of; mode 8 asks the databank kernel about a
  // copy.
  EXPECT_EQ(Send(54, 3, kUnknownDatabank).Word(3), kNotOpen);
  EXPECT_EQ(Send(54, 8, id, {0, -1}).Word(3), 0);
  EXPECT_LT(Send(54, 8, id, {0, 77}).Word(3), -16140);
}

TEST_F(DatabankClientRequestsTest, ACopyNeedsItsTargetHeldAloneAndAnOperationATransaction) {
  const int32_t id = Databank("DBCLIENT2");
  ASSERT_NE(id, 0);
  // The copy of the databank onto its own first file: not open, open but
  // not held alone, then held alone but one file.
  EXPECT_EQ(Send(42, 0, id, {0, 1, id, 1}).Word(3), kNotOpen);
  ASSERT_EQ(Send(54, 3, id).Word(3), 0);
  EXPECT_EQ(Send(42, 0, id, {0, 1, id, 1}).Word(3), kNotHeldAlone);
  EXPECT_EQ(Send(42, 0, kUnknownDatabank, {0, 1, kUnknownDatabank, 1}).Word(3), kNotOpen);
  // 63: word 6 the databank's kernel entry; a mode other than the close
  // outside a transaction is refused.
  const Message look = Send(54, 5, id);
  ASSERT_EQ(look.Word(3), 0);
  const Message outside = Send(63, 1, id, {0, -1});
  EXPECT_EQ(outside.Word(3), kNoTransaction);
  EXPECT_EQ(outside.Word(6), look.Word(6));
  EXPECT_EQ(outside.size(), 6 * 4);
  EXPECT_EQ(Send(63, 1, kUnknownDatabank, {0, -1}).Word(3), kNotOpen);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), 0);
  ASSERT_EQ(Send(54, 1, id).Word(3), 0);
  EXPECT_EQ(Send(42, 0, id, {0, 1, id, 1}).Word(3), kSameFile);
  EXPECT_EQ(Send(42, 0, id, {0, 1, kUnknownDatabank, 1}).Word(3), kNotOpen);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), 0);
}

// An ordinary user is refused each code before anything is touched: its
// claim of the databank alone is not taken, so the administrator's is.
TEST_F(DatabankClientRequestsTest, AnOrdinaryUserIsRefusedEveryCode) {
  const int32_t id = Databank("DBCLIENT3");
  ASSERT_NE(id, 0);
  TcpConnection plain = ConnectTcp(link_.server->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(plain.status, 0);
  client::Session& s = *plain.session;
  EXPECT_EQ(Send(s, 54, 1, id).Word(3), kNotAdministrator);
  EXPECT_EQ(Send(s, 54, 5, id).Word(3), kNotAdministrator);
  EXPECT_EQ(Send(s, 41, 0, id, {-1}).Word(3), kNotAdministrator);
  EXPECT_EQ(Send(s, 42, 0, id, {0, 1, id, 1}).Word(3), kNotAdministrator);
  EXPECT_EQ(Send(s, 63, 2, id, {0, -1}).Word(3), kNotAdministrator);
  ASSERT_EQ(Send(54, 1, id).Word(3), 0);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), 0);
}

// Blocks shorter than their layout and hostile words: refused with the
// system's codes, and the session answers as before after them.
TEST_F(DatabankClientRequestsTest, ShortAndHostileBlocksAreRefused) {
  const int32_t id = Databank("DBCLIENT4");
  ASSERT_NE(id, 0);
  for (int32_t code : {54, 41, 42, 63}) {
    SCOPED_TRACE(code);
    for (int32_t words = 4; words < LayoutWords(code); ++words) {
      const Message m = Send(code, 1, id, {0, 0, id, 0}, words);
      EXPECT_EQ(m.Word(3), kBadRequest) << words;
    }
  }
  struct Case {
    int32_t code, word3, id;
    std::initializer_list<int32_t> more;
  };
  const Case cases[] = {
      {54, 99, id, {}},
      {54, -1, id, {}},
      {54, INT_MIN, id, {}},
      {54, 3, 0, {}},
      {54, 3, -1, {}},
      {54, 3, INT_MAX, {}},
      {54, 8, INT_MIN, {0, INT_MAX}},
      {41, 0, -1, {INT_MIN}},
      {41, 3, INT_MIN, {}},
      {41, INT_MAX, id, {-1}},
      {42, 0, id, {0, INT_MIN, INT_MAX, INT_MIN}},
      {42, 0, -1, {0, 0, -1, 0}},
      {63, 2, INT_MIN, {}},
      {63, INT_MIN, id, {0, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.word3 << " " << c.id);
    EXPECT_LT(Send(c.code, c.word3, c.id, c.more).Word(3), 0);
  }
  // Nothing was left held: the databank is claimed alone and given back.
  ASSERT_EQ(Send(54, 1, id).Word(3), 0);
  EXPECT_EQ(Send(41, 0, id, {-1}).Word(3), 0);
  EXPECT_EQ(
      Query("SELECT COUNT(*) FROM SYSTEM.DATABANKS WHERE DATABANK_ID = " + std::to_string(id)),
      (Rows{{"1"}}));
}

}  // namespace
