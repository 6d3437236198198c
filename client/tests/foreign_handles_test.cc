// Requests that name a statement the session may not use (another
// session's, or one closed before), fetches past the end, and prepare texts
// at the edges: each answered with an error and nothing else changed; the
// owner's statement still serves its rows afterwards.
#include <gtest/gtest.h>

#include <string>

#include "client/codec.h"
#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"

namespace {

using client::Message;

constexpr char kQuery[] = "SELECT TABLE_ID FROM SYSTEM.TABLES ORDER BY TABLE_ID";
constexpr int32_t kBadPrepareArea = -16183;

class ClientForeignHandlesTest : public StartedDatabaseTest {
 protected:
  // Sends `m` on `conn`; the reply's word 3.
  static int32_t Status(ClientConnection& conn, Message& m) {
    EXPECT_EQ(conn.session->Exchange(&m), 0);
    return m.Word(3);
  }
  // Every request with a statement handle, for statement `stm` of session `usr`.
  static std::vector<Message> HandleRequests(int32_t usr, int32_t stm) {
    const std::vector<uint8_t> set(8, 0x11);
    return {client::FetchRequest(usr, stm, 0, 40),
            client::FetchRequest(usr, stm, 1, 40),
            client::ExecuteRequest(usr, stm, 1, {{}}, 0, 1),
            client::ExecuteRequest(usr, stm, 1, {set, set}, 2, 2),
            client::BatchRequest(usr, stm, 1, {set}, 2),
            client::HandOverRequest(usr, stm, set),
            client::ArrayRequest(usr, stm, 1, {set, set}, 2, 3),
            client::FetchModeRequest(usr, stm, 0, 32, 40),
            client::CloseRequest(usr, stm)};
  }
  // A prepare naming statement `stm` whose area's text length is negative.
  static Message UnreadablePrepare(int32_t usr, int32_t stm) {
    Message m = client::PrepareRequest(usr, stm, kQuery, {});
    m.SetWord(client::kPrepareArea + client::kAreaTextLength, -1);
    return m;
  }
  // The statements the server holds.
  int32_t Statements() const { return Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS); }
  static int32_t RowCount(client::Statement& s) {
    int32_t n = 0;
    for (;;) {
      std::vector<std::vector<client::Value>> rows;
      const int32_t rc = s.Fetch(30, &rows);
      n += static_cast<int32_t>(rows.size());
      if (rc != 0) {
        EXPECT_EQ(rc, ERR_NO_DATA);
        return n;
      }
    }
  }
};

TEST_F(ClientForeignHandlesTest, AnotherSessionsStatementIsRefusedAndStaysItsOwners) {
  ClientConnection a = LoggedIn(), b = LoggedIn();
  client::Statement query(a.session.get());
  ASSERT_EQ(query.Prepare(kQuery), 0);
  const int32_t rows = RowCount(query);
  ASSERT_GT(rows, 3);
  ASSERT_EQ(query.Prepare(kQuery), 0);
  std::vector<std::vector<client::Value>> first;
  ASSERT_EQ(query.Fetch(6, &first), 0);
  for (Message& m : HandleRequests(b.session->usr(), query.handle())) {
    const int32_t code = m.Word(2);
    SCOPED_TRACE(testing::Message() << "code " << code);
    EXPECT_EQ(Status(b, m), ERR_BAD_STATEMENT_HANDLE);
    // The executes and fetches say that nothing ran: word 7 -1, no data.
    if (code == 55 || code == 60) continue;
    EXPECT_EQ(m.Word(7), -1);
    if (code != 37) {  // 37's reply ends at word 8
      EXPECT_EQ(m.Word(code == 73 ? 8 : 9), 3);
    }
  }
  // The owner's fetch goes on where it stood.
  EXPECT_EQ(static_cast<int32_t>(first.size()) + RowCount(query), rows);
}

TEST_F(ClientForeignHandlesTest, AClosedStatementsHandleIsRefused) {
  ClientConnection a = LoggedIn();
  int32_t stm = 0;
  {
    client::Statement query(a.session.get());
    ASSERT_EQ(query.Prepare(kQuery), 0);
    stm = query.handle();
    ASSERT_EQ(query.Close(), 0);
  }
  for (Message& m : HandleRequests(a.session->usr(), stm)) {
    SCOPED_TRACE(testing::Message() << "code " << m.Word(2));
    EXPECT_EQ(Status(a, m), ERR_BAD_STATEMENT_HANDLE);
  }
  // A prepare naming it whose area is refused closes nothing: the freed
  // block is the storage's again, and a close through it wrote the
  // statement's status over the links of the free list (the server then
  // halted with "Corrupt semaphore linkage", crashed or hung later).
  const int32_t statements = Statements();
  Message unreadable = UnreadablePrepare(a.session->usr(), stm);
  EXPECT_EQ(Status(a, unreadable), kBadPrepareArea);
  EXPECT_EQ(Statements(), statements);
  // Another session's new statement may take the freed block: still refused.
  ClientConnection b = LoggedIn();
  client::Statement other(b.session.get());
  ASSERT_EQ(other.Prepare(kQuery), 0);
  for (Message& m : HandleRequests(a.session->usr(), other.handle())) {
    SCOPED_TRACE(testing::Message() << "code " << m.Word(2));
    EXPECT_EQ(Status(a, m), ERR_BAD_STATEMENT_HANDLE);
  }
  const int32_t held = Statements();
  Message foreign = UnreadablePrepare(a.session->usr(), other.handle());
  EXPECT_EQ(Status(a, foreign), kBadPrepareArea);
  EXPECT_EQ(Statements(), held);
  EXPECT_GT(RowCount(other), 3);
}

TEST_F(ClientForeignHandlesTest, AFetchPastTheEndWithoutARestartIsRefused) {
  ClientConnection a = LoggedIn();
  client::Statement query(a.session.get());
  ASSERT_EQ(query.Prepare(kQuery), 0);
  RowCount(query);
  Message again = client::FetchRequest(a.session->usr(), query.handle(), 0, 40);
  EXPECT_EQ(Status(a, again), -14601);
  EXPECT_EQ(again.Word(9), 3);  // no row
}

TEST_F(ClientForeignHandlesTest, PrepareTextsAtTheEdges) {
  ClientConnection a = LoggedIn();
  struct Case {
    const char* what;
    std::string text;
    int32_t status;
    bool query;  // 0 and a query's rows; else no program to run
  };
  std::string nul = "SELECT TABLE_ID FROM SYSTEM.TABLES";
  nul[6] = '\0';
  const std::string blanks = "SELECT TABLE_ID FROM SYSTEM.TABLES" + std::string(65536, ' ');
  const std::string literal = "SELECT '" + std::string(65536 - 30, 'x') + "' FROM SYSTEM.TABLES";
  const Case cases[] = {
      {"empty", "", 0, false},
      {"blanks", std::string(10, ' '), 0, false},
      {"NUL as a separator", nul, 0, true},
      {"NUL at the end", std::string(kQuery) + '\0', 0, true},
      {"unterminated string", "SELECT 'abc FROM SYSTEM.TABLES", -12102, false},
      {"unterminated quoted name", "SELECT \"abc FROM SYSTEM.TABLES", -12102, false},
      {"64 KB of blanks after", blanks, 0, true},
      {"64 KB literal", literal, -12121, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client::Statement s(a.session.get());
    ASSERT_EQ(s.Prepare(c.text), c.status);
    if (c.status != 0) continue;
    if (c.query) {
      EXPECT_GT(RowCount(s), 3);
      continue;
    }
    // An empty text is a statement without a program: every request on it
    // is refused, none runs anything.
    for (Message& m : HandleRequests(a.session->usr(), s.handle())) {
      SCOPED_TRACE(testing::Message() << "code " << m.Word(2));
      const int32_t rc = Status(a, m);
      if (m.Word(2) == 55 || m.Word(2) == 60) {
        EXPECT_EQ(rc, 0);
      } else {
        EXPECT_LT(rc, 0);
      }
    }
  }
  // The session serves on.
  client::Statement query(a.session.get());
  ASSERT_EQ(query.Prepare(kQuery), 0);
  EXPECT_GT(RowCount(query), 3);
}

}  // namespace
