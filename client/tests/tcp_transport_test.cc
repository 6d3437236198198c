// The client over a real loopback socket: the handshake and its refusals,
// replies the stream cannot hold, the cancel message, scripts of many
// clients at once against SQLite's rows, a long fetch cancelled, and a
// client killed in the middle of its transaction.
#include "client/tcp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "client/codec.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "client/status.h"
#include "platform/bytes.h"
#include "server/testing/loopback_server.h"
#include "server/testing/sql_model.h"
#include "server/testing/tcp_fixture.h"
#include "server/testing/tcp_scenarios.h"

namespace {

using client::TcpTransport;
using tcp_scenarios::QueryRows;

// --- A server whose bytes the test writes itself ----------------------------

// Listens on a loopback port and runs `serve` on the one connection it
// accepts, then closes it.
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, serve] {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      close(fd);
    });
  }
  ~RawServer() {
    thread_.join();
    close(listener_);
  }
  int32_t port() const { return port_; }

 private:
  int listener_ = -1;
  int32_t port_ = 0;
  std::thread thread_;
};

// Exactly n bytes (fewer when the peer closed or 10 s passed).
std::vector<uint8_t> ReadBytes(int fd, size_t n) {
  std::vector<uint8_t> out;
  uint8_t b[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    const ssize_t k = recv(fd, b, std::min(sizeof b, n - out.size()), 0);
    if (k <= 0) break;
    out.insert(out.end(), b, b + k);
  }
  return out;
}

void Write(int fd, const std::vector<uint8_t>& bytes) {
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::vector<uint8_t> Le(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t k = 0;
  for (int32_t w : words) store_le32(&out[4 * k++], static_cast<uint32_t>(w));
  return out;
}

// Reads the handshake and answers it accepted (the packet sent back: its
// length is 40 + the name's, its word 3 is 0).
void AcceptHandshake(int fd) {
  std::vector<uint8_t> head = ReadBytes(fd, 4);
  if (head.size() < 4) return;
  std::vector<uint8_t> rest = ReadBytes(fd, ((size_t{head[2]} << 8) | head[3]) - 4);
  head.insert(head.end(), rest.begin(), rest.end());
  Write(fd, head);
}

// Reads one request by its length word.
std::vector<uint8_t> ReadRequest(int fd) {
  std::vector<uint8_t> head = ReadBytes(fd, 4);
  if (head.size() < 4) return head;
  std::vector<uint8_t> rest = ReadBytes(fd, load_le32(head.data()) - 4);
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

TEST(ClientTcpStreamTest, RepliesTheStreamCannotHoldCloseTheConnection) {
  struct Case {
    const char* name;
    bool handshake_only;             // the fault is in the handshake's reply
    std::function<void(int)> reply;  // the server's bytes after reading the message
    int32_t status;
    std::vector<uint8_t> expected_reply;  // when the status is 0
  };
  const std::vector<uint8_t> whole = Le({16, 38, 0, 77});
  const Case cases[] = {
      {"a handshake reply of 39 bytes",
       true,
       [](int fd) {
         std::vector<uint8_t> r(39, 0);
         r[3] = 39;
         Write(fd, r);
       },
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"no handshake reply: the connection closed",
       true,
       [](int) {},
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"a reply length of 8",
       false,
       [](int fd) {
         Write(fd, Le({8, 38}));
       },
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"a negative reply length",
       false,
       [](int fd) {
         Write(fd, Le({-12, 38, 0}));
       },
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"a reply length over 10,000,000",
       false,
       [](int fd) {
         Write(fd, Le({10000001, 38, 0}));
       },
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"closed in the middle of the reply",
       false,
       [](int fd) {
         Write(fd, Le({100, 38, 0, 1, 2}));
       },
       ERR_SERVER_NO_REPLY_CONNECTION,
       {}},
      {"a reply in pieces of one byte", false,
       [&whole](int fd) {
         for (uint8_t b : whole) {
           Write(fd, {b});
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
       },
       0, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&c](int fd) {
      if (c.handshake_only) {
        ReadBytes(fd, 4 + 36 + 7);
        c.reply(fd);
        return;
      }
      AcceptHandshake(fd);
      ReadRequest(fd);
      c.reply(fd);
    });
    TcpTransport t;
    ASSERT_EQ(t.Open("127.0.0.1", server.port(), 10000), 0);
    std::vector<uint8_t> packet = client::EncodeHandshake("SOMEDB1", 8, 32);
    ASSERT_EQ(packet.size(), 47u);
    if (c.handshake_only) {
      EXPECT_EQ(t.Exchange(&packet), c.status);
      EXPECT_FALSE(t.open());
      continue;
    }
    ASSERT_EQ(t.Exchange(&packet), 0);
    std::vector<uint8_t> request = Le({16, 38, 0, 0});
    EXPECT_EQ(t.Exchange(&request), c.status);
    EXPECT_EQ(t.open(), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(request, c.expected_reply);
    }
  }
}

TEST(ClientTcpStreamTest, ACancelFromASecondThreadGoesOutWhileTheRequestWaits) {
  std::vector<uint8_t> request_seen, cancel_seen;
  std::atomic<bool> request_read{false};
  RawServer server([&](int fd) {
    AcceptHandshake(fd);
    request_seen = ReadRequest(fd);
    request_read = true;
    // The reply comes only after the cancel message.
    cancel_seen = ReadBytes(fd, 8);
    Write(fd, Le({16, 38, -16229, 0}));
    ReadBytes(fd, 1);  // until the client closes
  });
  TcpTransport t;
  ASSERT_EQ(t.Open("127.0.0.1", server.port(), 10000), 0);
  // Before the handshake the server would take it for one: not sent.
  EXPECT_EQ(t.Cancel(), ERR_NOT_CONNECTED_SESSION_GONE);
  std::vector<uint8_t> packet = client::EncodeHandshake("SOMEDB1", 8, 32);
  ASSERT_EQ(t.Exchange(&packet), 0);
  std::vector<uint8_t> request = Le({16, 38, 0, 0});
  int32_t rc = 1;
  std::thread waiting([&] { rc = t.Exchange(&request); });
  // The cancel goes out once the server holds the request (sent before
  // it, the server would read it as the request's head).
  for (int k = 0; k < 3000 && !request_read; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(t.Cancel(), 0);
  waiting.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(request, Le({16, 38, -16229, 0}));
  EXPECT_EQ(request_seen, Le({16, 38, 0, 0}));
  EXPECT_EQ(cancel_seen, (std::vector<uint8_t>{0x08, 0, 0, 0, 0x48, 0xFF, 0xFF, 0xFF}));
  t.Close();
  EXPECT_EQ(t.Cancel(), ERR_NOT_CONNECTED_SESSION_GONE);
}

// A port nothing listens on right now.
int32_t UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(ClientTcpStreamTest, ARefusedConnectIsTriedAgainForAWhile) {
  // A listener that comes up 150 ms after the connect began is reached.
  const int32_t port = UnusedPort();
  std::atomic<bool> accepted{false};
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) == 1) {
        const int c = accept(fd, nullptr, nullptr);
        accepted = c >= 0;
        if (c >= 0) close(c);
      }
    }
    close(fd);
  });
  TcpTransport t;
  EXPECT_EQ(t.Open("127.0.0.1", port, 10000), 0);
  late.join();
  EXPECT_TRUE(accepted.load());
  // Nothing ever listening: refused after the tries, within a second.
  const auto start = std::chrono::steady_clock::now();
  TcpTransport none;
  EXPECT_EQ(none.Open("127.0.0.1", UnusedPort(), 10000), ERR_NO_SERVER_CONNECTION);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(none.Open("127.0.0.1", 0), ERR_NO_SERVER_CONNECTION);
  EXPECT_EQ(none.Open("no-such-host.invalid", 1360), ERR_NO_SERVER_CONNECTION);
}

// --- Over the loopback server and the started database --------------------

class ClientTcpTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    server_ = std::make_unique<LoopbackServer>(8);
    ASSERT_NE(server_->port(), 0);
  }
  void TearDown() override { server_.reset(); }
  tcp_scenarios::Server Server() const {
    return {server_->port(), kStartedDbName, kStartedAdmin, kStartedAdminPassword, "", -1};
  }

  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(ClientTcpTest, HandshakeRefusalsAreAnsweredThenTheConnectionIsClosed) {
  struct Case {
    const char* name;
    std::string database;
    int32_t low, high;
    int32_t status;
  };
  const Case cases[] = {
      {"the served name in small letters", "startdb", 8, 32, 0},
      {"levels 4 to 40 meet 8 to 32", kStartedDbName, 4, 40, 0},
      {"another database", "OTHERDB", 8, 32, -18501},
      {"a name one letter longer", std::string(kStartedDbName) + "X", 8, 32, -18501},
      {"levels above the server's", kStartedDbName, 33, 40, -18504},
      {"levels below the server's", kStartedDbName, 1, 7, -18504},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpTransport t;
    ASSERT_EQ(t.Open("127.0.0.1", server_->port(), kTcpTestTimeoutMs), 0);
    client::Session s(&t);
    client::ConnectOptions o;
    o.low_level = c.low;
    o.high_level = c.high;
    EXPECT_EQ(s.Connect(c.database, kStartedAdmin, kStartedAdminPassword, o), c.status);
    if (c.status == 0) {
      EXPECT_EQ(s.handshake().name, kStartedDbName);
      EXPECT_EQ(s.handshake().version, 913);
      EXPECT_EQ(QueryRows(&s, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11"),
                TextRows{{"11"}});
      continue;
    }
    // The server closed the connection after its answer.
    std::vector<uint8_t> more = Le({16, 39, 0, 0});
    EXPECT_EQ(t.Exchange(&more), ERR_SERVER_NO_REPLY_CONNECTION);
  }
  // A refused login leaves the connection, and the next login is served.
  TcpConnection c = ConnectTcp(server_->port(), kStartedAdmin, "not-the-password");
  EXPECT_GT(c.status, 0);
  EXPECT_EQ(c.session->Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);
  EXPECT_EQ(QueryRows(c.session.get(), "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11"),
            TextRows{{"11"}});
}

TEST_F(ClientTcpTest, ConcurrentClientsGetSQLitesRowsForTheirScripts) {
  tcp_scenarios::ClientsMatchSqlite(Server(), "TW", "TCP_SHARED", 32, 32);
}

TEST_F(ClientTcpTest, ANameHeldInAKeptTransactionRefusesOthersAtOnceItsEndGetsThrough) {
  tcp_scenarios::HeldNameRefusesOthersAtOnce(Server(), "TCP_HELD", 16);
}

TEST_F(ClientTcpTest, ACancelEndsALongFetchWithItsCodeAndTheConnectionGoesOn) {
  TcpConnection c = ConnectTcp(server_->port());
  ASSERT_EQ(c.status, 0);
  const int32_t sent = tcp_scenarios::LongFetchIsCancelled(c, "TCP_LONG");
  // The one sent with nothing running, and each sent while the query ran.
  EXPECT_EQ(server_->cancels(), 1 + sent);
}

TEST(ClientTcpChild, InsertsWithoutACommitAndWaits) {
  tcp_scenarios::ChildInsertsAndWaits();
}

TEST_F(ClientTcpTest, AClientKilledInItsTransactionLeavesNoRow) {
  // The connection to check with is made first: the next one ended is the
  // child's.
  const int32_t ended_before = server_->connections_ended();
  tcp_scenarios::KilledClientLeavesNoRow(
      Server(), "TCP_KILLED", "ClientTcpChild.InsertsWithoutACommitAndWaits",
      [&] { return server_->connections_ended() > ended_before; });
}

}  // namespace
