// Requests of tools through a logged-in session: the echo through the
// databank kernel (56) with its byte count clamped, its repeat count held
// to its range and its block's last word checked and turned, never
// written past the request; a statement handle checked (49); the
// session's state (50); the server's state (75); a kernel work area opened
// (78) and released (74); a databank's file taken into the transaction
// (106) and its copy's state (76).
#include <gtest/gtest.h>

#include "client/message.h"
#include "client/statement.h"
#include "server/testing/user_rows.h"

namespace {

using client::Message;
using client_test::Rows;

class ServiceRequestsTest : public client_test::AdminClientTest {
 protected:
  // Code 56 with `n` block words from word 6, the last one `last`, in a
  // request of 5 + `words` words (word 8 counts them for the reader).
  Message Echo(int32_t repeat, int32_t bytes, int32_t n, int32_t last, int32_t words) {
    Message m(56, 5 + words);
    m.SetWord(3, repeat);
    m.SetWord(4, session().usr());
    m.SetWord(5, bytes);
    for (int32_t k = 7; k <= 5 + words; ++k) m.SetWord(k, 1000 + k);
    m.SetWord(6, n);
    m.SetWord(8, words);
    if (n >= 1 && n <= words) m.SetWord(5 + n, last);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m;
  }
};

TEST_F(ServiceRequestsTest, AnEchoClampsItsBytesAndTurnsItsLastWord) {
  struct Case {
    int32_t bytes, ran_with;
  };
  for (const Case c : {Case{4, 8}, Case{20000, 16436}, Case{100, 100}, Case{-7, 8}}) {
    SCOPED_TRACE(c.bytes);
    const Message m = Echo(3, c.bytes, 4, -4, 4);
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Word(5), c.ran_with);
    EXPECT_EQ(m.Word(9), 4);
    EXPECT_EQ(m.Word(7), 1007);
    EXPECT_EQ(m.size(), (5 + 4) * 4);
  }
  // Not ending in -n: that word 0 and -16183.
  const Message wrong = Echo(1, 64, 5, 5, 5);
  EXPECT_EQ(wrong.Word(3), -16183);
  EXPECT_EQ(wrong.Word(10), 0);
  EXPECT_EQ(wrong.Word(9), 1009);
  // A block past the request: nothing written, no block answered.
  for (int32_t n : {6, 1000, INT32_MAX, 0, -3}) {
    SCOPED_TRACE(n);
    const Message past = Echo(1, 64, n, -n, 5);
    EXPECT_EQ(past.Word(3), -16183);
    EXPECT_EQ(past.Word(6), 0);
    EXPECT_EQ(past.size(), 5 * 4);
  }
}

// The repeat count runs the echo that many times, from none to the
// largest; one more, a negative count or INT_MAX is refused with -16183
// before anything runs: the block is not turned and word 6 answers 0.
TEST_F(ServiceRequestsTest, AnEchosRepeatCountIsHeldToItsRange) {
  struct Case {
    int32_t repeat, status;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1000000, 0}, Case{1000001, -16183},
                       Case{-1, -16183}, Case{INT32_MIN, -16183}, Case{INT32_MAX, -16183}}) {
    SCOPED_TRACE(c.repeat);
    const Message m = Echo(c.repeat, 64, 4, -4, 4);
    EXPECT_EQ(m.Word(3), c.status);
    if (c.status == 0) {
      EXPECT_EQ(m.Word(9), 4);
      EXPECT_EQ(m.Word(5), 64);
      EXPECT_EQ(m.size(), (5 + 4) * 4);
    } else {
      EXPECT_EQ(m.Word(6), 0);
      EXPECT_EQ(m.size(), 5 * 4);
    }
  }
  // The session answers as before after the refusals.
  EXPECT_EQ(Echo(2, 64, 4, -4, 4).Word(3), 0);
}

TEST_F(ServiceRequestsTest, AStatementCheckAndTheSessionAndServerStates) {
  client::Statement st(&session());
  ASSERT_EQ(st.Prepare("SELECT 1 FROM SYSTEM.IDENTS"), 0);
  for (int32_t stm : {st.handle(), st.handle() + 4, 0}) {
    Message m(49, 8);
    m.SetWord(4, session().usr());
    m.SetWord(5, stm);
    m.SetWord(8, 3);
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), stm == st.handle() ? 0 : -19039);
    EXPECT_EQ(m.Word(6), 3);
    EXPECT_EQ(m.Word(7), 3);
  }
  auto state = [&] {
    Message m(50, 17);
    m.SetWord(4, session().usr());
    EXPECT_EQ(session().Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), 0);
    return m;
  };
  const Message before = state();
  EXPECT_EQ(before.Word(4), 0);
  EXPECT_EQ(before.Text(7, 18), std::string("SYSADM") + std::string(12, ' '));
  EXPECT_EQ(before.Text(12, 18), std::string(18, ' '));
  ASSERT_EQ(session().Begin(), 0);
  EXPECT_EQ(state().Word(4), 1);
  ASSERT_EQ(session().Commit(), 0);
  // Word 6 the transaction start mode, 3 reported as 2; the reply is the
  // request's 17 words.
  int32_t start = 0;
  ASSERT_EQ(session().SetTransactionStart(1, &start), 0);
  for (const auto& [mode, reported] : {std::pair{3, 2}, {2, 2}, {1, 1}}) {
    SCOPED_TRACE(mode);
    int32_t previous = 0;
    ASSERT_EQ(session().SetTransactionStart(mode, &previous), 0);
    const Message now = state();
    EXPECT_EQ(now.Word(6), reported);
    EXPECT_EQ(now.size(), 17 * 4);
  }
  ASSERT_EQ(session().SetTransactionStart(start, &start), 0);

  Message m(75, 10);
  m.SetWord(4, session().usr());
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(3), 0);
  EXPECT_EQ(m.Word(5), 1);
  EXPECT_EQ(m.Word(6), 2);
  EXPECT_EQ(m.Word(7), 0);
}

// A work area opened by 78 is the session's own until 74 releases it: a
// second release, another session's release or a version other than 1
// are refused, and a request too short for the block does nothing.
TEST_F(ServiceRequestsTest, AWorkAreaIsOpenedAndReleasedByItsSessionOnly) {
  auto request = [&](client::Session& s, int32_t code, int32_t word3, int32_t area,
                     int32_t words = 5) {
    Message m(code, words);
    m.SetWord(3, word3);
    m.SetWord(4, s.usr());
    if (words >= 5) m.SetWord(5, area);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  };
  const Message wrong = request(session(), 78, 2, 0);
  EXPECT_EQ(wrong.Word(3), -19901);
  EXPECT_EQ(wrong.Word(5), 0);
  const Message opened = request(session(), 78, 1, 0);
  ASSERT_EQ(opened.Word(3), 0);
  const int32_t area = opened.Word(5);
  ASSERT_NE(area, 0);
  EXPECT_EQ(request(session(), 74, 0, area, 4).Word(3), -16183);
  ClientConnection other = LoggedIn();
  EXPECT_EQ(request(*other.session, 74, 0, area).Word(3), -19039);
  const Message released = request(session(), 74, 0, area);
  EXPECT_EQ(released.Word(3), 0);
  EXPECT_EQ(released.Word(5), 0);
  EXPECT_EQ(request(session(), 74, 0, area).Word(3), -19039);
  // Opened again after the release, and released by the session's logout.
  ASSERT_EQ(request(session(), 78, 1, 0).Word(3), 0);
}

// 106 finds a databank's file by its sequence number: a file the databank
// kernel has not marked answers 1 and enters nothing; a number the catalog
// has no file of is refused and stands in the session's result vector; a
// request without room for the file block does nothing.
TEST_F(ServiceRequestsTest, ADatabankFileRequestFindsTheFileByItsNumber) {
  const client::SqlOutcome made = Run("CREATE DATABANK FILEREQ IN 'filereq.dbf'");
  ASSERT_EQ(made.status, 0) << client::FormatError(made);
  ASSERT_EQ(session().Commit(), 0);
  const Rows id = Query("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'FILEREQ'");
  ASSERT_EQ(id.size(), 1u);
  const int32_t databank = std::stoi(id[0][0]);
  auto file = [&](int32_t number, int32_t words = 138) {
    Message m(106, words);
    m.SetWord(3, 1);
    m.SetWord(4, session().usr());
    m.SetWord(5, databank);
    m.SetWord(7, number);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m.Word(3);
  };
  // 76: the state of the databank's first copy.
  auto root = [&](int32_t lid, int32_t number) {
    Message m(76, 7);
    m.SetWord(4, session().usr());
    m.SetWord(5, lid);
    m.SetWord(6, number);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m;
  };
  const Message first = root(databank, -1);
  EXPECT_EQ(first.Word(3), 0);
  EXPECT_GT(first.Word(5), 0);
  EXPECT_EQ(first.Word(6), 1);
  EXPECT_EQ(first.Word(7), 0);
  const Message same = root(databank, 1);
  EXPECT_EQ(same.Word(3), 0);
  EXPECT_EQ(same.Word(5), first.Word(5));
  EXPECT_EQ(same.Word(6), 1);
  // No such copy: the databank kernel's refusal; a databank it does not
  // hold: its positive answer, passed on.
  EXPECT_LT(root(databank, 7).Word(3), -16140);
  EXPECT_GT(root(987654, -1).Word(3), 0);
  ASSERT_EQ(session().Begin(), 0);
  EXPECT_EQ(file(1), 1);
  EXPECT_EQ(file(7), -19046);
  EXPECT_EQ(file(1, 100), -16183);
  ASSERT_EQ(session().Commit(), 0);
}

// The server's state (75) asked with a user handle that is not the
// channel's own (another session's, none): word 5 = 2 and -18011, or 0
// when word 3 asked for quiet (2); the other session's state is
// untouched, its own request still answered 1.
TEST_F(ServiceRequestsTest, GfTheServerStateAnswersOnlyTheChannelsOwnSession) {
  ClientConnection other = LoggedIn();
  ASSERT_TRUE(other.session->connected());
  for (const auto& [usr, quiet] : {std::pair{other.session->usr(), 0},
                                   std::pair{other.session->usr(), 2}, std::pair{0, 0},
                                   std::pair{session().usr() + 4, 0}}) {
    SCOPED_TRACE(testing::Message() << usr << " " << quiet);
    Message m(75, 10);
    m.SetWord(3, quiet);
    m.SetWord(4, usr);
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), quiet == 2 ? 0 : -18011);
    EXPECT_EQ(m.Word(5), 2);
    EXPECT_EQ(m.Word(6), 2);
  }
  Message own(75, 10);
  own.SetWord(4, other.session->usr());
  ASSERT_EQ(other.session->Exchange(&own), 0);
  EXPECT_EQ(own.Word(3), 0);
  EXPECT_EQ(own.Word(5), 1);
  EXPECT_EQ(own.Word(7), 0);
}

}  // namespace
