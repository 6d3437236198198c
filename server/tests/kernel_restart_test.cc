// The administrator's kernel restart (request 104) against a started
// harbound over its TCP/IP port, on both request roads: alone, the session
// is logged in again and the database serves on with what was committed
// before; with another session logged in it is refused (-18244) and both
// go on; logins racing restarts are served or refused with -18903, never
// left to the thread statements a restart frees (-19040 and worse).
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "client/sql_script.h"
#include "server/testing/tcp_scenarios.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"

namespace {

using namespace harbound_test;

constexpr const char* kRestartRoads[] = {"Completion", "CommThreads"};
constexpr char kRestartAdmin[] = "SYSADM";
constexpr char kRestartPassword[] = "secret";
constexpr int32_t kOthersIn = -18244, kHeldOut = -18903;

class KernelRestartTest : public HarboundProgram {
 protected:
  pid_t Start(const std::string& road) {
    port_ = FreeLoopbackPort();
    registry_.Database(kDb, "TCPPort=sz:" + std::to_string(port_) + "\nRequestRoad=sz:" + road +
                                "\nUsers=dword:40\n");
    const pid_t pid = Harbound({kDb});
    EXPECT_TRUE(WaitStarted(++starts_)) << Output();
    return pid;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
  TcpConnection Admin() const { return OpenTcp(port_, kDb, kRestartAdmin, kRestartPassword); }
  // The one value of `sql` as text, its transaction committed.
  static std::string Value(client::Session* s, const std::string& sql) {
    const TextRows rows = tcp_scenarios::QueryRows(s, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0]
                                                   : "(rows: " + std::to_string(rows.size()) + ")";
  }
  // The log's lines of an error or worse.
  std::string LoggedErrors() const {
    std::string errors;
    const std::string log = Log();
    for (size_t at = 0; at < log.size();) {
      const size_t end = std::min(log.find('\n', at), log.size());
      const std::string line = log.substr(at, end - at);
      if (line.find("<Error>") != std::string::npos ||
          line.find("<Internal error>") != std::string::npos ||
          line.find("<Fatal error>") != std::string::npos)
        errors += line + "\n";
      at = end + 1;
    }
    return errors;
  }

  int port_ = 0;
  size_t starts_ = 0;
};

TEST_F(KernelRestartTest, AloneTheSessionIsLoggedInAgainAndTheDatabaseServesOn) {
  Create();
  for (const char* road : kRestartRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    TcpConnection admin = Admin();
    ASSERT_EQ(admin.status, 0);
    client::Session* s = admin.session.get();
    const std::string table = std::string("KR_") + road;
    ASSERT_EQ(client::RunSql(s, "CREATE TABLE " + table + " (A INT PRIMARY KEY, B CHAR(8))").status,
              0);
    ASSERT_EQ(client::RunSql(s, "INSERT INTO " + table + " VALUES (1, 'before')").status, 0);
    ASSERT_EQ(s->Commit(), 0);
    // Work left open in the transaction goes with the session's logout.
    ASSERT_EQ(client::RunSql(s, "INSERT INTO " + table + " VALUES (2, 'open')").status, 0);

    const int32_t before = s->usr();
    ASSERT_EQ(s->RestartKernel(kRestartAdmin, kRestartPassword), 0);
    EXPECT_NE(s->usr(), 0);
    EXPECT_NE(s->usr(), before);
    EXPECT_EQ(Value(s, "SELECT COUNT(*) FROM " + table), "1");
    // The restart's connect asks for transaction start mode 2, which a
    // connect takes as 3 (a change needs its transaction begun).
    int32_t start = 0;
    ASSERT_EQ(s->SetTransactionStart(1, &start), 0);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(client::RunSql(s, "INSERT INTO " + table + " VALUES (3, 'after')").status, 0);
    EXPECT_EQ(s->Commit(), 0);

    // Another user gets in after it, reads what was committed and holds a
    // second restart off; both sessions serve on.
    TcpConnection other = Admin();
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(Value(other.session.get(), "SELECT MAX(A) FROM " + table), "3");
    const int32_t held = s->usr();
    EXPECT_EQ(s->RestartKernel(kRestartAdmin, kRestartPassword), kOthersIn);
    EXPECT_EQ(s->usr(), held);
    EXPECT_EQ(Value(s, "SELECT B FROM " + table + " WHERE A = 3"), "after");
    EXPECT_EQ(Value(other.session.get(), "SELECT B FROM " + table + " WHERE A = 1"), "before");
    ASSERT_EQ(other.session->Logout(), 0);

    // Alone again: a second restart in the same server, then one whose
    // password no longer logs in: the kernel restarts, the session is gone,
    // and a login with the right one gets in.
    ASSERT_EQ(s->RestartKernel(kRestartAdmin, kRestartPassword), 0);
    EXPECT_EQ(Value(s, "SELECT COUNT(*) FROM " + table), "2");
    EXPECT_EQ(s->RestartKernel(kRestartAdmin, "wrong"), 90);
    EXPECT_FALSE(s->connected());
    TcpConnection again = Admin();
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(Value(again.session.get(), "SELECT COUNT(*) FROM " + table), "2");
    again = TcpConnection{};
    admin = TcpConnection{};
    EXPECT_EQ(LoggedErrors(), "");
    Stop(pid);
  }
}

// Clients log in, read and log out without pause while the administrator
// asks for restarts: every login is served or refused with -18903 while a
// restart holds requests out, every restart runs or is refused with
// -18244, and once the clients stop a restart runs and the database serves.
TEST_F(KernelRestartTest, LoginsRacingRestartsAreServedOrRefusedCleanly) {
  constexpr int32_t kClients = 3, kRestarts = 40;
  Create();
  for (const char* road : kRestartRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    TcpConnection admin = Admin();
    ASSERT_EQ(admin.status, 0);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> served{0}, refused{0};
    std::vector<std::set<int32_t>> odd(kClients);
    std::vector<std::thread> clients;
    for (int32_t c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        while (!stop.load()) {
          TcpConnection conn = Admin();
          if (conn.status == kHeldOut) {
            ++refused;
            continue;
          }
          if (conn.status != 0) {
            odd[static_cast<size_t>(c)].insert(conn.status);
            continue;
          }
          const client::SqlOutcome o =
              client::RunSql(conn.session.get(), "SELECT COUNT(*) FROM SYSTEM.IDENTS");
          if (o.status < 0) odd[static_cast<size_t>(c)].insert(o.status);
          const int32_t out = conn.session->Logout();
          if (out != 0) odd[static_cast<size_t>(c)].insert(out);
          ++served;
          // A pause leaves the administrator alone now and then.
          std::this_thread::sleep_for(milliseconds(3 + c));
        }
      });
    std::set<int32_t> restarts;
    int32_t ran = 0;
    for (int32_t r = 0; r < kRestarts && admin.session->connected(); ++r) {
      const int32_t status = admin.session->RestartKernel(kRestartAdmin, kRestartPassword);
      restarts.insert(status);
      if (status == 0) ++ran;
      std::this_thread::sleep_for(milliseconds(5));
    }
    stop.store(true);
    for (auto& t : clients) t.join();
    for (int32_t c = 0; c < kClients; ++c)
      EXPECT_TRUE(odd[static_cast<size_t>(c)].empty())
          << "client " << c << " got " << *odd[static_cast<size_t>(c)].begin();
    for (int32_t status : restarts) EXPECT_TRUE(status == 0 || status == kOthersIn) << status;
    EXPECT_GT(served.load(), 0);
    EXPECT_GT(ran, 0) << "no restart found the administrator alone";
    ASSERT_TRUE(admin.session->connected());
    ASSERT_EQ(admin.session->RestartKernel(kRestartAdmin, kRestartPassword), 0);
    EXPECT_EQ(Value(admin.session.get(), "SELECT COUNT(*) FROM SYSTEM.IDENTS"),
              Value(Admin().session.get(), "SELECT COUNT(*) FROM SYSTEM.IDENTS"));
    admin = TcpConnection{};
    EXPECT_EQ(LoggedErrors(), "");
    Stop(pid);
  }
}

// Restart requests of a bad shape, with the administrator alone: a request
// of five words (-16183) and ones naming no session of the channel, 0 or
// the next block (-19041), are refused, nothing restarted, and the session
// serves on. One whose name and password no login takes (128 bytes
// without a blank, zero bytes): the kernel restarts, its connect fails and
// the session is gone; a login gets in and reads what was committed, and
// the log holds no error.
TEST_F(KernelRestartTest, RestartRequestsOfABadShapeAreRefusedOrEndTheSession) {
  constexpr int32_t kTooShort = -16183, kNoSession = -19041;
  Create();
  const pid_t pid = Start(kRestartRoads[0]);
  TcpConnection admin = Admin();
  ASSERT_EQ(admin.status, 0);
  client::Session* s = admin.session.get();
  ASSERT_EQ(client::RunSql(s, "CREATE TABLE KR_BAD (A INT PRIMARY KEY)").status, 0);
  ASSERT_EQ(client::RunSql(s, "INSERT INTO KR_BAD VALUES (7)").status, 0);
  ASSERT_EQ(s->Commit(), 0);
  // Code 104 of `words` words for session `usr`: the name from word 6 and
  // the password from word 38, as far as the words go; its reply code.
  auto restart = [](client::Session* on, int32_t words, int32_t usr, const std::string& name,
                    const std::string& password) {
    client::Message m(104, words);
    m.SetWord(4, usr);
    const std::string texts = name + password;
    for (int32_t k = 6; k <= words && size_t(4 * (k - 6)) < texts.size(); ++k) {
      int32_t word = 0;
      std::memcpy(&word, texts.data() + 4 * (k - 6), 4);
      m.SetWord(k, word);
    }
    EXPECT_EQ(on->Exchange(&m), 0);
    return m.Word(3);
  };
  const std::string name = kRestartAdmin + std::string(128 - std::strlen(kRestartAdmin), ' ');
  const std::string password = kRestartPassword + std::string(128 - std::strlen(kRestartPassword), ' ');
  EXPECT_EQ(restart(s, 5, s->usr(), name, password), kTooShort);
  EXPECT_EQ(restart(s, 69, 0, name, password), kNoSession);
  EXPECT_EQ(restart(s, 69, s->usr() + 4, name, password), kNoSession);
  EXPECT_EQ(Value(s, "SELECT A FROM KR_BAD"), "7");
  const int32_t before = s->usr();
  const int32_t failed = restart(s, 69, before, std::string(128, 'A'), std::string(128, '\0'));
  EXPECT_NE(failed, 0);
  // The session went with the restart.
  EXPECT_EQ(restart(s, 69, before, name, password), kNoSession);
  TcpConnection again = Admin();
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(Value(again.session.get(), "SELECT A FROM KR_BAD"), "7");
  again = TcpConnection{};
  admin = TcpConnection{};
  EXPECT_EQ(LoggedErrors(), "");
  Stop(pid);
}

}  // namespace
