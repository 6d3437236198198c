// Requests of tools through a logged-in session: the echo through the
// databank kernel (56) with its byte count clamped and its block's last
// word checked and turned, never written past the request; a statement
// handle checked (49); the session's state (50); the server's state (75).
#include <gtest/gtest.h>

#include "client/message.h"
#include "client/statement.h"
#include "client/tests/user_rows.h"

namespace {

using client::Message;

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

  Message m(75, 10);
  m.SetWord(4, session().usr());
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(3), 0);
  EXPECT_EQ(m.Word(5), 1);
  EXPECT_EQ(m.Word(6), 2);
  EXPECT_EQ(m.Word(7), 0);
}

}  // namespace
