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

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "client/codec.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "client/status.h"
#include "client/tests/loopback_server.h"
#include "client/tests/sql_model.h"
#include "client/tests/tcp_fixture.h"
#include "platform/bytes.h"

extern char** environ;

namespace {

using client::SqlOutcome;
using client::TcpTransport;
using client::Value;
using Clock = std::chrono::steady_clock;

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
       client::kClientNoReply,
       {}},
      {"no handshake reply: the connection closed", true, [](int) {}, client::kClientNoReply, {}},
      {"a reply length of 8",
       false,
       [](int fd) {
         Write(fd, Le({8, 38}));
       },
       client::kClientNoReply,
       {}},
      {"a negative reply length",
       false,
       [](int fd) {
         Write(fd, Le({-12, 38, 0}));
       },
       client::kClientNoReply,
       {}},
      {"a reply length over 10,000,000",
       false,
       [](int fd) {
         Write(fd, Le({10000001, 38, 0}));
       },
       client::kClientNoReply,
       {}},
      {"closed in the middle of the reply",
       false,
       [](int fd) {
         Write(fd, Le({100, 38, 0, 1, 2}));
       },
       client::kClientNoReply,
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
  RawServer server([&](int fd) {
    AcceptHandshake(fd);
    request_seen = ReadRequest(fd);
    // The reply comes only after the cancel message.
    cancel_seen = ReadBytes(fd, 8);
    Write(fd, Le({16, 38, -16229, 0}));
    ReadBytes(fd, 1);  // until the client closes
  });
  TcpTransport t;
  ASSERT_EQ(t.Open("127.0.0.1", server.port(), 10000), 0);
  // Before the handshake the server would take it for one: not sent.
  EXPECT_EQ(t.Cancel(), client::kClientNotConnected);
  std::vector<uint8_t> packet = client::EncodeHandshake("SOMEDB1", 8, 32);
  ASSERT_EQ(t.Exchange(&packet), 0);
  std::vector<uint8_t> request = Le({16, 38, 0, 0});
  int32_t rc = 1;
  std::thread waiting([&] { rc = t.Exchange(&request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(t.Cancel(), 0);
  waiting.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(request, Le({16, 38, -16229, 0}));
  EXPECT_EQ(request_seen, Le({16, 38, 0, 0}));
  EXPECT_EQ(cancel_seen, (std::vector<uint8_t>{0x08, 0, 0, 0, 0x48, 0xFF, 0xFF, 0xFF}));
  t.Close();
  EXPECT_EQ(t.Cancel(), client::kClientNotConnected);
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

  // Runs the statements on the session, each committed: the failure.
  static std::string Run(client::Session* s, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
      SqlOutcome o = client::RunSql(s, sql);
      if (o.status < 0) return sql + ": " + client::FormatError(o);
      if (const int32_t rc = s->Commit(); rc != 0) return sql + ": commit " + std::to_string(rc);
    }
    return "";
  }
  // The rows of a query.
  static TextRows Query(client::Session* s, const std::string& sql) {
    SqlOutcome o = client::RunSql(s, sql);
    EXPECT_EQ(o.status, 0) << sql << client::FormatError(o);
    s->Commit();
    return AsText(o);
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
      EXPECT_EQ(Query(&s, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11"),
                TextRows{{"11"}});
      continue;
    }
    // The server closed the connection after its answer.
    std::vector<uint8_t> more = Le({16, 39, 0, 0});
    EXPECT_EQ(t.Exchange(&more), client::kClientNoReply);
  }
  // A refused login leaves the connection, and the next login is served.
  TcpConnection c = ConnectTcp(server_->port(), kStartedAdmin, "not-the-password");
  EXPECT_GT(c.status, 0);
  EXPECT_EQ(c.session->Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);
  EXPECT_EQ(Query(c.session.get(), "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11"),
            TextRows{{"11"}});
}

// One writer's script: two tables of its own, rows in, changed and deleted,
// then queries with joins, groups and order.
std::vector<std::string> WriterScript(int32_t w) {
  const std::string d = "TW" + std::to_string(w) + "_D", e = "TW" + std::to_string(w) + "_E";
  std::vector<std::string> s = {
      "CREATE TABLE " + d + " (ID INT NOT NULL, NAME VARCHAR(10), PRIMARY KEY (ID))",
      "CREATE TABLE " + e + " (ID INT NOT NULL, DEPT INT, SALARY INT, PRIMARY KEY (ID))",
  };
  for (int32_t k = 1; k <= 4; ++k)
    s.push_back("INSERT INTO " + d + " VALUES (" + std::to_string(k) + ", 'dept" +
                std::to_string((k * 3 + w) % 5) + "')");
  for (int32_t k = 1; k <= 16; ++k)
    s.push_back("INSERT INTO " + e + " VALUES (" + std::to_string(k) + ", " +
                std::to_string((k * 7 + w) % 4 + 1) + ", " + std::to_string(100 * k + w) + ")");
  const std::string dept = std::to_string(w % 4 + 1);
  s.push_back("UPDATE " + e + " SET SALARY = SALARY + 10 WHERE DEPT = " + dept);
  s.push_back("DELETE FROM " + e + " WHERE ID > 12 AND DEPT <> " + dept);
  s.push_back("SELECT D.NAME, E.ID, E.SALARY FROM " + d + " D JOIN " + e +
              " E ON E.DEPT = D.ID ORDER BY D.NAME, E.ID");
  s.push_back("SELECT DEPT, COUNT(*), SUM(SALARY) FROM " + e + " GROUP BY DEPT ORDER BY DEPT");
  s.push_back("SELECT E.ID, D.NAME FROM " + e + " E LEFT JOIN " + d +
              " D ON D.ID = E.DEPT AND D.ID > 2 WHERE E.SALARY > 600 ORDER BY E.ID DESC");
  return s;
}

std::vector<std::string> ReaderQueries(int32_t r) {
  const std::string g = std::to_string(r % 5);
  return {
      "SELECT G, COUNT(*), SUM(K) FROM TCP_SHARED GROUP BY G ORDER BY G",
      "SELECT A.K, B.V FROM TCP_SHARED A JOIN TCP_SHARED B ON B.K = A.K + 1 WHERE A.G = " + g +
          " ORDER BY A.K",
      "SELECT K, V FROM TCP_SHARED WHERE K >= " + std::to_string(r) + " ORDER BY V, K",
  };
}

struct ClientRun {
  std::vector<SqlOutcome> outcomes;
  std::string failure;
};

TEST_F(ClientTcpTest, ConcurrentClientsGetSQLitesRowsForTheirScripts) {
  constexpr int32_t kWriters = 32, kReaders = 32, kReaderRounds = 3;
  // The shared set the readers read, made and committed first.
  std::vector<std::string> shared = {
      "CREATE TABLE TCP_SHARED (K INT NOT NULL, G INT, V VARCHAR(12), PRIMARY KEY (K))"};
  for (int32_t k = 0; k < 60; ++k)
    shared.push_back("INSERT INTO TCP_SHARED VALUES (" + std::to_string(k) + ", " +
                     std::to_string(k * 13 % 5) + ", 'v" + std::to_string(k * 37 % 23) + "')");
  {
    TcpConnection admin = ConnectTcp(server_->port());
    ASSERT_EQ(admin.status, 0);
    ASSERT_EQ(Run(admin.session.get(), shared), "");
  }
  // Client c's statements: a writer's script, or a reader's queries
  // several times over.
  auto Script = [&](int32_t c) {
    if (c < kWriters) return WriterScript(c);
    std::vector<std::string> script;
    for (int32_t round = 0; round < kReaderRounds; ++round)
      for (const std::string& q : ReaderQueries(c - kWriters)) script.push_back(q);
    return script;
  };
  std::vector<ClientRun> runs(kWriters + kReaders);
  std::vector<std::thread> threads;
  for (int32_t c = 0; c < kWriters + kReaders; ++c) {
    threads.emplace_back([&, c] {
      ClientRun& run = runs[c];
      TcpConnection conn = ConnectTcp(server_->port());
      if (conn.status != 0) {
        run.failure = "login " + std::to_string(conn.status);
        return;
      }
      const std::vector<std::string> script = Script(c);
      for (const std::string& sql : script) {
        run.outcomes.push_back(client::RunSql(conn.session.get(), sql));
        if (run.outcomes.back().status < 0) {
          run.failure = sql + ": " + client::FormatError(run.outcomes.back());
          return;
        }
        conn.session->Commit();
      }
    });
  }
  for (auto& t : threads) t.join();
  SqliteModel shared_model;
  bool ok = true;
  for (const std::string& sql : shared) shared_model.Run(sql, &ok);
  for (int32_t c = 0; c < kWriters + kReaders; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    ASSERT_EQ(runs[c].failure, "");
    SqliteModel own;
    SqliteModel& model = c < kWriters ? own : shared_model;
    const std::vector<std::string> script = Script(c);
    ASSERT_EQ(runs[c].outcomes.size(), script.size());
    int32_t queries = 0;
    for (size_t k = 0; k < script.size(); ++k) {
      const TextRows expected = model.Run(script[k], &ok);
      ASSERT_TRUE(ok) << script[k];
      if (!runs[c].outcomes[k].query) continue;
      ++queries;
      EXPECT_EQ(AsText(runs[c].outcomes[k]), expected) << script[k];
      EXPECT_FALSE(expected.empty()) << script[k];
    }
    EXPECT_EQ(queries, c < kWriters ? 3 : 3 * kReaderRounds);
  }
}

TEST_F(ClientTcpTest, ACancelEndsALongFetchWithItsCodeAndTheConnectionGoesOn) {
  TcpConnection c = ConnectTcp(server_->port());
  ASSERT_EQ(c.status, 0);
  ASSERT_EQ(Run(c.session.get(), {"CREATE TABLE TCP_LONG (K INT NOT NULL, PRIMARY KEY (K))"}), "");
  {
    client::Statement insert(c.session.get());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO TCP_LONG (K) VALUES (?)", markers), 0);
    std::vector<std::vector<Value>> sets;
    for (int32_t k = 0; k < 400; ++k) sets.push_back({Value::Integer(k)});
    ASSERT_EQ(insert.Execute(sets), 0);
    ASSERT_EQ(c.session->Commit(), 0);
  }
  // A cancel while no request runs ends nothing that comes after it.
  ASSERT_EQ(c.transport->Cancel(), 0);
  EXPECT_EQ(Query(c.session.get(), "SELECT COUNT(*) FROM TCP_LONG"), TextRows{{"400"}});
  // 64,000,000 combinations, about a minute's work: the fetch runs until
  // the cancel ends it.
  SqlOutcome long_fetch;
  Clock::time_point ended;
  std::thread fetch([&] {
    long_fetch = client::RunSql(c.session.get(),
                                "SELECT COUNT(*) FROM TCP_LONG A, TCP_LONG B, TCP_LONG C WHERE "
                                "A.K + B.K + C.K < 0");
    ended = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const Clock::time_point cancelled = Clock::now();
  const int32_t sent = c.transport->Cancel();
  fetch.join();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(long_fetch.status, -16229);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled).count(), 5000);
  ASSERT_FALSE(long_fetch.conditions.empty());
  EXPECT_EQ(long_fetch.conditions[0].native_error, -16229);
  EXPECT_EQ(server_->cancels(), 2);
  // The connection and its session go on.
  c.session->Rollback();
  EXPECT_EQ(Query(c.session.get(), "SELECT COUNT(*) FROM TCP_LONG WHERE K < 10"), TextRows{{"10"}});
}

// The child of the test below: logs in over the port it is given, inserts
// rows without a commit, says so and waits to be killed.
TEST(ClientTcpChild, InsertsWithoutACommitAndWaits) {
  const char* port = std::getenv("HB_TCP_CHILD_PORT");
  if (port == nullptr) GTEST_SKIP() << "a child of AClientKilledInItsTransactionLeavesNoRow";
  TcpTransport t;
  ASSERT_EQ(t.Open("127.0.0.1", std::atoi(port), kTcpTestTimeoutMs), 0);
  client::Session s(&t);
  ASSERT_EQ(s.Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);
  for (int32_t k = 1; k <= 3; ++k) {
    SqlOutcome o = client::RunSql(&s, "INSERT INTO TCP_KILLED VALUES (" + std::to_string(k) + ")");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
  }
  SqlOutcome own = client::RunSql(&s, "SELECT COUNT(*) FROM TCP_KILLED");
  ASSERT_EQ(AsText(own), TextRows{{"3"}});
  std::printf("inserted\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(ClientTcpTest, AClientKilledInItsTransactionLeavesNoRow) {
  TcpConnection c = ConnectTcp(server_->port());
  ASSERT_EQ(c.status, 0);
  ASSERT_EQ(Run(c.session.get(), {"CREATE TABLE TCP_KILLED (K INT NOT NULL, PRIMARY KEY (K))"}),
            "");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env_text = {"HB_TCP_CHILD_PORT=" + std::to_string(server_->port())};
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=ClientTcpChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // The child's rows are in when it says so (at most 30 s).
  std::string said;
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
       said.find("inserted") == std::string::npos && Clock::now() < until;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) continue;
    char b[256];
    const ssize_t k = read(out[0], b, sizeof b);
    if (k <= 0) break;
    said.append(b, static_cast<size_t>(k));
  }
  const int32_t ended_before = server_->connections_ended();
  kill(child, SIGKILL);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  close(out[0]);
  ASSERT_NE(said.find("inserted"), std::string::npos) << said;
  // Its connection is ended by the server, and none of its rows is seen.
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
       server_->connections_ended() == ended_before && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->connections_ended(), ended_before + 1);
  EXPECT_EQ(Query(c.session.get(), "SELECT COUNT(*) FROM TCP_KILLED"), TextRows{{"0"}});
  // Nothing of it holds the keys it took.
  EXPECT_EQ(Run(c.session.get(), {"INSERT INTO TCP_KILLED VALUES (2)"}), "");
  EXPECT_EQ(Query(c.session.get(), "SELECT K FROM TCP_KILLED"), TextRows{{"2"}});
}

}  // namespace
