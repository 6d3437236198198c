// The client's session against the started database through the
// in-process transport: the handshake's answers, logins with right and
// wrong passwords by each connect request, the transaction's end and the
// session's settings, the logout, and two connections at once.
#include "client/session.h"

#include <gtest/gtest.h>

#include "client/codec.h"
#include "client/statement.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "request/info/sql_state.h"
#include "server/testing/client_fixture.h"

namespace {

using client::ConnectOptions;
using client::Session;

class ClientSessionTest : public StartedDatabaseTest {};

TEST_F(ClientSessionTest, TheHandshakeMeetsTheServersLevelsAndName) {
  struct Case {
    const char* what;
    std::string name;
    int32_t low, high;
    int32_t result, agreed;
  } cases[] = {
      {"levels 4-40", kStartedDbName, 4, 40, 0, 32},
      {"levels 8-20", kStartedDbName, 8, 20, 0, 20},
      {"levels 33-40", kStartedDbName, 33, 40, -18504, 0},
      {"levels 1-7", kStartedDbName, 1, 7, -18504, 0},
      {"name in lower case", "startdb", 8, 32, 0, 32},
      {"another name of its length", "STARTDX", 8, 32, -18501, 32},
      {"a longer name", "STARTDB2", 8, 32, -18501, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientConnection conn = NewConnection();
    ConnectOptions o;
    o.low_level = c.low, o.high_level = c.high;
    const int32_t rc = conn.session->Connect(c.name, kStartedUser, kStartedUserPassword, o);
    EXPECT_EQ(rc, c.result);
    const client::HandshakeReply& h = conn.session->handshake();
    EXPECT_EQ(h.result, c.result);
    EXPECT_EQ(h.marker, -32);
    EXPECT_EQ(h.low_level, 8);
    EXPECT_EQ(h.high_level, 32);
    EXPECT_EQ(h.version, 913);
    if (c.result == -18504) {
      // The levels do not meet: no name comes back.
      EXPECT_EQ(h.length, 40);
      EXPECT_EQ(h.name, "");
      EXPECT_FALSE(conn.session->connected());
      continue;
    }
    EXPECT_EQ(h.reserved, 0);
    EXPECT_EQ(h.packet_size, 16000);
    // The name comes back, upper-cased when its length is the served one's.
    std::string echoed = c.name;
    if (echoed.size() == std::strlen(kStartedDbName))
      for (char& ch : echoed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(h.name, echoed);
    if (c.result != 0) {
      EXPECT_EQ(conn.transport->cha(), 0);
      continue;
    }
    // The channel serves the connection at the level agreed.
    ASSERT_NE(conn.transport->cha(), 0);
    EXPECT_EQ(Wd(base_, conn.transport->cha(), CHA_PROTOCOL_VERSION), c.agreed);
    EXPECT_TRUE(conn.session->connected());
  }
}

TEST_F(ClientSessionTest, APacketWithTheMarkerInHostOrderIsNoHandshake) {
  ClientConnection conn = NewConnection();
  std::vector<uint8_t> packet = client::EncodeHandshake(kStartedDbName, 8, 32);
  // FF FF FF E0 is -32 big-endian; E0 FF FF FF is not.
  std::swap(packet[4], packet[7]);
  EXPECT_EQ(conn.transport->Exchange(&packet), ERR_SERVER_NO_REPLY_CONNECTION);
  EXPECT_EQ(conn.transport->cha(), 0);
  // The connection is gone.
  EXPECT_EQ(conn.session->Connect(kStartedDbName, kStartedUser, kStartedUserPassword),
            ERR_SERVER_NO_REPLY_CONNECTION);
}

TEST_F(ClientSessionTest, EachConnectRequestLogsInWithTheRightPasswordOnly) {
  const int32_t logged_in = Wd(base_, KernelSys(base_), SYS_USECOUNT);
  struct Case {
    int32_t code;
    std::string ident, password;
    int32_t status;
  } cases[] = {
      {95, kStartedUser, kStartedUserPassword, 0},
      {86, kStartedUser, kStartedUserPassword, 0},
      {40, kStartedUser, kStartedUserPassword, 0},
      {95, kStartedUser, "wrong", 90},
      {86, kStartedUser, "wrong", 90},
      {40, kStartedUser, "wrong", 90},
      {95, "NO_SUCH_IDENT", kStartedUserPassword, 90},
      {95, kStartedAdmin, kStartedAdminPassword, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.ident << "/" << c.password);
    ClientConnection conn = NewConnection();
    ConnectOptions o;
    o.code = c.code;
    EXPECT_EQ(conn.session->Connect(kStartedDbName, c.ident, c.password, o), c.status);
    const int32_t cha = conn.transport->cha();
    ASSERT_NE(cha, 0);
    if (c.status != 0) {
      // A refused login leaves no session on the channel.
      EXPECT_FALSE(conn.session->connected());
      EXPECT_EQ(Wd(base_, cha, CHA_USR), 0);
      // The connection stays usable for another login.
      EXPECT_EQ(conn.session->Connect(kStartedDbName, kStartedUser, kStartedUserPassword), 0);
      EXPECT_EQ(Wd(base_, cha, CHA_USR), conn.session->usr());
      continue;
    }
    const int32_t usr = conn.session->usr();
    EXPECT_EQ(Wd(base_, cha, CHA_USR), usr);
    EXPECT_EQ(Wd(base_, usr, USR_CHA), cha);
    EXPECT_EQ(Wd(base_, usr, USR_LVL), conn.session->level());
    EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_USECOUNT), logged_in + 1);
    EXPECT_EQ(conn.session->Logout(), 0);
    EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_USECOUNT), logged_in);
  }
}

TEST_F(ClientSessionTest, CommitAndRollbackEndTheTransactionTheSessionBegan) {
  ClientConnection conn = LoggedIn();
  Session& s = *conn.session;
  const int32_t usr = s.usr();
  for (const bool rollback : {false, true}) {
    SCOPED_TRACE(rollback ? "rollback" : "commit");
    ASSERT_EQ(s.Begin(), 0);
    EXPECT_NE(DSGetTransState(base_, usr), 0);
    // Inside the transaction the next isolation level cannot change.
    EXPECT_EQ(s.SetAttributes({{8, 6}}), -14011);
    EXPECT_EQ(rollback ? s.Rollback() : s.Commit(), 0);
    EXPECT_EQ(DSGetTransState(base_, usr), 0);
  }
  // Outside one it can; a mode the begin does not know changes nothing.
  EXPECT_EQ(s.SetAttributes({{8, 6}, {11, 7}}), 0);
  EXPECT_EQ(Wd(base_, usr, USR_NEXT_ISOLATION_LEVEL), 7);
  EXPECT_EQ(Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL), 7);
  EXPECT_EQ(s.Begin(7), -19020);
  EXPECT_EQ(DSGetTransState(base_, usr), 0);
}

TEST_F(ClientSessionTest, SettingsApplyInOrderUpToTheFirstRefused) {
  ClientConnection conn = LoggedIn();
  Session& s = *conn.session;
  const int32_t usr = s.usr();
  Wd(base_, usr, USR_TRANSACTION_START) = 1;
  EXPECT_EQ(s.SetAttributes({{6, 2}, {8, 5}, {6, 1}}), -18020);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_START), 2);
  EXPECT_EQ(Wd(base_, usr, USR_RVEC_OPCODE), 5);
  EXPECT_EQ(s.SetAttributes({{16, 1}}), -18020);
  EXPECT_EQ(Wd(base_, usr, USR_RVEC_OPCODE), 16);
  EXPECT_EQ(s.SetAttributes({{14, 0}}), -14651);
  EXPECT_EQ(s.SetAttributes({{10, 89}, {14, 20}, {15, 30}}), 0);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_AUTOCOMMIT), 89);
  EXPECT_EQ(Wd(base_, usr, USR_SESS_DIAG_SIZE), 20);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_TIMEOUT), 30);
  // No pairs: the transaction's end only.
  EXPECT_EQ(s.SetAttributes({}), 0);

  int32_t previous = 0;
  EXPECT_EQ(s.SetTransactionStart(3, &previous), 0);
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(s.SetTransactionStart(0, &previous), 0);  // only reads it
  EXPECT_EQ(previous, 3);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_START), 3);
  int32_t was_on = -1;
  EXPECT_EQ(s.SetTransactionView(false, &was_on), 0);
  EXPECT_EQ(was_on, 1);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_VIEW), 3);
  EXPECT_EQ(s.SetTransactionView(true, &was_on), 0);
  EXPECT_EQ(was_on, 0);
  EXPECT_EQ(Wd(base_, usr, USR_TRANSACTION_VIEW), 2);
}

TEST_F(ClientSessionTest, AfterTheLogoutTheHandleNamesNoSession) {
  ClientConnection conn = LoggedIn();
  const int32_t usr = conn.session->usr(), cha = conn.transport->cha();
  EXPECT_EQ(conn.session->Logout(), 0);
  EXPECT_FALSE(conn.session->connected());
  EXPECT_EQ(Wd(base_, cha, CHA_USR), 0);
  EXPECT_EQ(conn.session->Commit(), ERR_NOT_CONNECTED_SESSION_GONE);
  // The old handle sent anyway: no session of the channel.
  client::Message m = client::SessionRequest(client::kCodeTransactionEnd, usr, 0);
  ASSERT_EQ(conn.session->Exchange(&m), 0);
  EXPECT_EQ(m.Word(client::kWordStatus), -19041);
  EXPECT_EQ(m.size(), 12);
}

TEST_F(ClientSessionTest, TwoConnectionsKeepTheirSessionsApart) {
  ClientConnection a = LoggedIn(), b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_NE(a.transport->cha(), b.transport->cha());
  const int32_t ua = a.session->usr(), ub = b.session->usr();
  ASSERT_EQ(a.session->Begin(), 0);
  EXPECT_NE(DSGetTransState(base_, ua), 0);
  EXPECT_EQ(DSGetTransState(base_, ub), 0);
  // B's settings change B's session only, while A's transaction runs.
  EXPECT_EQ(b.session->SetAttributes({{11, 6}}), 0);
  EXPECT_EQ(Wd(base_, ub, USR_SESSION_ISOLATION_LEVEL), 6);
  EXPECT_NE(Wd(base_, ua, USR_SESSION_ISOLATION_LEVEL), 6);
  EXPECT_EQ(a.session->SetAttributes({{11, 6}}), -14011);
  // A's handle on B's connection names no session there.
  client::Message m = client::SessionRequest(client::kCodeTransactionEnd, ua, 0);
  ASSERT_EQ(b.session->Exchange(&m), 0);
  EXPECT_EQ(m.Word(client::kWordStatus), -19041);
  EXPECT_NE(DSGetTransState(base_, ua), 0);
  EXPECT_EQ(a.session->Commit(), 0);
  EXPECT_EQ(b.session->Logout(), 0);
  // A goes on after B has gone.
  EXPECT_EQ(a.session->Begin(), 0);
  EXPECT_EQ(a.session->Rollback(), 0);
  EXPECT_EQ(a.session->Logout(), 0);
}

TEST_F(ClientSessionTest, ClosingTheConnectionLogsItsSessionOut) {
  const int32_t logged_in = Wd(base_, KernelSys(base_), SYS_USECOUNT);
  {
    ClientConnection conn = LoggedIn();
    EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_USECOUNT), logged_in + 1);
    ASSERT_EQ(conn.session->Begin(), 0);
  }
  EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_USECOUNT), logged_in);
}

TEST_F(ClientSessionTest, TheConditionsOfTheLastRequestAreReadBack) {
  ClientConnection conn = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  Session& s = *conn.session;
  std::vector<client::Condition> conditions;
  auto state_of = [](int32_t rc) {
    char state[6] = {};
    DSSqlState(rc, 0, 0, state);
    return std::string(state, 5);
  };
  // A text the compiler refuses: its conditions, each with its SQLSTATE.
  client::Statement bad(&s);
  const int32_t status = bad.Prepare("SELECT (TABLE_ID FROM SYSTEM.TABLES");
  ASSERT_LT(status, 0);
  ASSERT_EQ(s.Diagnostics(&conditions), 0);
  ASSERT_FALSE(conditions.empty());
  bool missing_parenthesis = false;
  for (const client::Condition& c : conditions) {
    SCOPED_TRACE(c.native_error);
    EXPECT_LT(c.native_error, 0);
    EXPECT_EQ(c.sqlstate, state_of(c.native_error));
    EXPECT_FALSE(c.message.empty());
    EXPECT_FALSE(c.class_origin.empty());
    missing_parenthesis |= c.native_error == -12101 && c.message.find("')'") != std::string::npos;
  }
  EXPECT_TRUE(missing_parenthesis) << conditions[0].message;
  // Read again: the conditions stay for the diagnostics requests.
  std::vector<client::Condition> again;
  ASSERT_EQ(s.Diagnostics(&again), 0);
  EXPECT_EQ(again.size(), conditions.size());
  // A refusal that recorded no condition: its code is the one condition.
  EXPECT_EQ(s.SetAttributes({{16, 1}}), -18020);
  ASSERT_EQ(s.Diagnostics(&conditions), 0);
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0].native_error, -18020);
  EXPECT_EQ(conditions[0].sqlstate, state_of(-18020));
}

}  // namespace
