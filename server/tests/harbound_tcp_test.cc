// harbound's TCP/IP channels over real loopback sockets, on both request
// roads: the connection handshake as a Python client of socket and struct
// sends it, requests of the client library through a socket of the test's
// own (whole, byte by byte, behind a cancel message), and the refusals of
// requests no kernel could answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "client/session.h"
#include "client/statement.h"
#include "platform/bytes.h"
#include "server/server_channel.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace {

using namespace harbound_test;

constexpr const char* kTcpRoads[] = {"Completion", "CommThreads"};

// One connection to the server on 127.0.0.1, with a time limit on every
// receive.
class Wire {
 public:
  // `seconds`: the most a receive waits.
  explicit Wire(int port, int seconds = 10) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Stretched with the tests' other waits (a sanitizer build under load).
    timeval limit{static_cast<time_t>(seconds) * WaitScale(), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Every send goes out at once, however small.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Wire() { close(fd_); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool connected() const { return connected_; }
  bool Send(const uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t sent = send(fd_, data, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }
  bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
  // Exactly n bytes; false when the connection ended or the time ran out.
  bool Receive(uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t got = recv(fd_, data, n, 0);
      if (got <= 0) return false;
      data += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  // Ends the connection at once with a reset, as a killed client's system
  // does.
  void Reset() {
    linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd_);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
  }
  // Ends the sending side (the server meets the end of the stream).
  void EndSending() { shutdown(fd_, SHUT_WR); }
  // Ends both sides at once, waking a receive another thread waits in, as
  // the end of a killed client's process does.
  void Kill() {
    linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(fd_, SHUT_RDWR);
  }
  // Reads until the server closes; false when it did not within the
  // receive limit.
  bool DrainUntilClosed() {
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
      if (got < 0) return false;
    }
  }
  // Whether the server closed the connection (within the receive limit)
  // without sending anything more.
  bool ClosedByServer() {
    uint8_t byte = 0;
    const ssize_t got = recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The 8-byte cancel message: length 8, code -184.
std::vector<uint8_t> CancelMessage() {
  std::vector<uint8_t> out(8);
  store_le32(out.data(), 8);
  store_le32(out.data() + 4, static_cast<uint32_t>(-184));
  return out;
}

// The client library's transport over a Wire: the handshake's reply is
// framed by its big-endian first word, a request's by its little-endian
// one. A request may go out byte by byte, or behind a cancel message in
// the same send.
class WireTransport : public client::Transport {
 public:
  explicit WireTransport(int port, int seconds = 10) : wire_(port, seconds) {}
  int32_t Exchange(std::vector<uint8_t>* message) override {
    std::vector<uint8_t> out;
    if (cancel_before_next_) {
      out = CancelMessage();
      cancel_before_next_ = false;
    }
    out.insert(out.end(), message->begin(), message->end());
    bool sent = true;
    if (trickle_) {
      for (size_t i = 0; i < out.size() && sent; ++i) {
        if (i > 0 && pause_.count() > 0) std::this_thread::sleep_for(pause_);
        sent = wire_.Send(&out[i], 1);
      }
    } else {
      sent = wire_.Send(out);
    }
    if (!sent) return -1;
    uint8_t head[4];
    if (!wire_.Receive(head, 4)) return -1;
    const uint32_t length = handshaken_ ? load_le32(head) : load_be32(head);
    handshaken_ = true;
    if (length < 4 || length > 20000000) return -1;
    message->assign(head, head + 4);
    message->resize(length);
    return wire_.Receive(message->data() + 4, length - 4) ? 0 : -1;
  }
  Wire& wire() { return wire_; }
  // Each byte a send of its own, `pause` apart.
  void set_trickle(bool on, std::chrono::microseconds pause = {}) {
    trickle_ = on;
    pause_ = pause;
  }
  void CancelBeforeNext() { cancel_before_next_ = true; }

 private:
  Wire wire_;
  bool handshaken_ = false, trickle_ = false, cancel_before_next_ = false;
  std::chrono::microseconds pause_{0};
};

// A connection's request numbers: 0 is its handshake, the requests count
// from 1 and start again at 1 after 1,000,000,000, never reaching 0.
TEST(RequestNumbers, StartAgainAtOneAfterOneBillion) {
  EXPECT_EQ(NextRequestNumber(0), 1);
  EXPECT_EQ(NextRequestNumber(1), 2);
  EXPECT_EQ(NextRequestNumber(999999999), 1000000000);
  EXPECT_EQ(NextRequestNumber(1000000000), 1);
}

class HarboundTcp : public HarboundProgram {
 protected:
  // Starts DEMO on `road` listening on a free port; `env` for the process.
  pid_t StartOn(const std::string& road, const std::string& extra = "",
                const std::vector<std::string>& env = {}) {
    port_ = FreeLoopbackPort();
    registry_.Database(
        kDb, "TCPPort=sz:" + std::to_string(port_) + "\nRequestRoad=sz:" + road + "\n" + extra);
    const pid_t pid = Harbound({kDb}, env);
    ++starts_;
    EXPECT_TRUE(WaitStarted(starts_)) << Output();
    return pid;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }

  // A long fetch on each road ended by a cancel message 300 ms on.
  void CancelEndsALongFetch();

  int port_ = 0;
  size_t starts_ = 0;
};

// The catalog tables the long fetch joins with: enough for the fetch to
// outlast another client's handshake by seconds; fewer under TSan, which
// runs the fetch some forty times slower.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kLongFetchTables = "12";
#else
constexpr const char* kLongFetchTables = "90";
#endif

// A session over its own connection with a long query prepared: a count
// over a three-way join of catalog tables, seconds of work alone (many
// more under a sanitizer, so its receives wait up to two minutes). An
// endless one joins every catalog table once more: it runs for minutes,
// longer than any test waits, and only a cancel or a stop ends it.
struct LongFetch {
  explicit LongFetch(int port, bool endless = false)
      : transport(port, 120), session(&transport), statement(&session) {
    EXPECT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
    EXPECT_EQ(
        statement.Prepare(std::string("SELECT COUNT(*) FROM SYSTEM.COLUMNS A, SYSTEM.COLUMNS "
                                      "B, SYSTEM.TABLES C") +
                          (endless ? ", SYSTEM.TABLES D" : "") +
                          " WHERE A.COLUMN_ID <> B.TABLE_ID AND C.TABLE_ID < " + kLongFetchTables),
        0);
  }
  int32_t Fetch(std::vector<std::vector<client::Value>>* rows) {
    return statement.FetchAll(60, rows);
  }

  WireTransport transport;
  client::Session session;
  client::Statement statement;
};

// The Python check: FF FF FF E0 is answered with the server's levels 8 and
// 32, version 913, 0 and packet size 16000 and the name upper-cased; a
// wrong name gets -18501 and the connection is closed; E0 FF FF FF gets no
// reply and is closed.
TEST_F(HarboundTcp, APythonClientsHandshakes) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    int status = -1;
    std::string said;
    ASSERT_NO_FATAL_FAILURE(
        RunPythonCheck("tcp_handshake_check.py", std::to_string(port_) + " demo", &status, &said));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << road << ":\n" << said;
    Stop(pid);
  }
}

// The rows of a catalog query on a session, fetched a few rows a block.
std::vector<std::string> CatalogQuery(client::Session& session, int32_t* status) {
  std::vector<std::string> rows;
  client::Statement statement(&session);
  *status = statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 60");
  if (*status != 0) return rows;
  std::vector<std::vector<client::Value>> values;
  *status = statement.FetchAll(60, &values);
  for (const auto& row : values) {
    std::string text;
    for (const client::Value& v : row) text += v.ToString() + "|";
    rows.push_back(text);
  }
  if (*status == ERR_NO_DATA) *status = 0;
  statement.Close();
  return rows;
}

// The catalog query's rows through the client library over `t`, logged in
// as the administrator.
std::vector<std::string> CatalogRows(WireTransport& t, int32_t* status) {
  client::Session session(&t);
  *status = session.Connect(kDb, "SYSADM", "secret");
  if (*status != 0) return {};
  std::vector<std::string> rows = CatalogQuery(session, status);
  session.Logout();
  return rows;
}

// A request arrives whole, byte by byte, or behind a cancel message in the
// same receive (the message is taken out, the request served): the same
// rows every way, on both roads.
TEST_F(HarboundTcp, RequestsWholeByteByByteAndBehindACancelMessage) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    int32_t status = 0;
    WireTransport whole(port_);
    const std::vector<std::string> model = CatalogRows(whole, &status);
    ASSERT_EQ(status, 0) << road;
    ASSERT_GT(model.size(), 10u) << road;
    WireTransport trickled(port_);
    trickled.set_trickle(true);
    EXPECT_EQ(CatalogRows(trickled, &status), model) << road;
    EXPECT_EQ(status, 0) << road;
    // Every request of this connection goes out behind a cancel message.
    struct Cancelling : WireTransport {
      using WireTransport::WireTransport;
      int32_t Exchange(std::vector<uint8_t>* message) override {
        if (handshaken) CancelBeforeNext();
        handshaken = true;
        return WireTransport::Exchange(message);
      }
      bool handshaken = false;
    } cancelling(port_);
    EXPECT_EQ(CatalogRows(cancelling, &status), model) << road;
    EXPECT_EQ(status, 0) << road;
    Stop(pid);
  }
}

// A request the kernel asks to run again later (-16234) gets no reply
// meanwhile and resumes where it stopped: with every request interrupted
// once (a test seam marks each new request as the scheduler would), the
// rows are those of an uninterrupted run.
TEST_F(HarboundTcp, ARequeuedRequestResumesWithoutAnInterimReply) {
  Create();
  for (const char* road : kTcpRoads) {
    pid_t pid = StartOn(road);
    int32_t status = 0;
    WireTransport plain(port_);
    const std::vector<std::string> model = CatalogRows(plain, &status);
    ASSERT_EQ(status, 0) << road;
    Stop(pid);
    pid = StartOn(road, "", {"HARBOUND_TEST_INTERRUPT_REQUESTS=1"});
    WireTransport interrupted(port_);
    EXPECT_EQ(CatalogRows(interrupted, &status), model) << road;
    EXPECT_EQ(status, 0) << road;
    Stop(pid);
    EXPECT_NE(Output().find("requeued for the test"), std::string::npos) << road;
  }
}

// Requests no kernel could answer end the connection (-21136): longer than
// 10,000,000 bytes, under 12 bytes (length 0, a negative one, 8 bytes of
// another code than the cancel message's), or shorter than the part its
// own count word claims. A request the storage cannot hold is read to its
// end and answered {12, -1, -11002}, and the connection goes on.
TEST_F(HarboundTcp, RequestsNoKernelCouldAnswer) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road, "MaxSQLPool=dword:4000\n");
    struct Case {
      const char* name;
      std::vector<int32_t> words;
    } closing[] = {
        {"10,000,001 bytes", {10000001, 38, 0}},
        {"length 0", {0, 38, 0}},
        {"negative length", {-5, 38, 0}},
        {"8 bytes", {8, 37}},
        {"count past its length", {48, 38, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0}},
    };
    for (const Case& c : closing) {
      WireTransport t(port_);
      client::Session session(&t);
      ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road << " " << c.name;
      std::vector<uint8_t> bytes(c.words.size() * 4);
      for (size_t i = 0; i < c.words.size(); ++i)
        store_le32(bytes.data() + 4 * i, static_cast<uint32_t>(c.words[i]));
      ASSERT_TRUE(t.wire().Send(bytes)) << road << " " << c.name;
      EXPECT_TRUE(t.wire().ClosedByServer()) << road << " " << c.name;
    }
    // Too large for the storage, not for the limit.
    WireTransport t(port_);
    client::Session session(&t);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    constexpr int32_t kLarge = 9000000;
    std::vector<uint8_t> large(kLarge, 0);
    store_le32(large.data(), kLarge);
    store_le32(large.data() + 4, 38);
    ASSERT_TRUE(t.wire().Send(large)) << road;
    uint8_t reply[12];
    ASSERT_TRUE(t.wire().Receive(reply, sizeof reply)) << road;
    EXPECT_EQ(static_cast<int32_t>(load_le32(reply)), 12) << road;
    EXPECT_EQ(static_cast<int32_t>(load_le32(reply + 4)), -1) << road;
    EXPECT_EQ(static_cast<int32_t>(load_le32(reply + 8)), -11002) << road;
    client::Statement statement(&session);
    EXPECT_EQ(statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 3"), 0)
        << road;
    Stop(pid);
    const std::string log = Log();
    EXPECT_NE(log.find("Bad network packet length. Channel was dropped."), std::string::npos)
        << log;
  }
}

// Connections past the channels (Users 1: 12 channels, the listener, the
// local control channel and the named pipe's listener three of them, so 9
// clients) are answered at once with a handshake reply carrying -21024
// and closed, and -21024 is logged; the clients connected are served
// throughout.
TEST_F(HarboundTcp, AConnectionBeyondTheChannelsIsClosed) {
  Create("Users=dword:1\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    std::vector<std::unique_ptr<WireTransport>> clients;
    std::vector<std::unique_ptr<client::Session>> sessions;
    for (int i = 0; i < 9; ++i) {
      clients.push_back(std::make_unique<WireTransport>(port_));
      sessions.push_back(std::make_unique<client::Session>(clients.back().get()));
      ASSERT_EQ(sessions.back()->Connect(kDb, "SYSADM", "secret"), 0) << road << " " << i;
    }
    Wire beyond(port_);
    EXPECT_TRUE(beyond.connected());
    uint8_t refusal[40];
    ASSERT_TRUE(beyond.Receive(refusal, sizeof refusal)) << road;
    EXPECT_EQ(static_cast<int32_t>(load_be32(refusal)), 40) << road;
    EXPECT_EQ(static_cast<int32_t>(load_be32(refusal + 8)), -21024) << road;
    EXPECT_TRUE(beyond.ClosedByServer()) << road;
    {
      client::Statement statement(sessions.front().get());
      EXPECT_EQ(statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 3"), 0);
    }
    sessions.clear();
    clients.clear();
    // Their channels are free again once the server has seen the closes.
    int32_t status = -1;
    for (int attempt = 0; attempt < 100 && status != 0; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(milliseconds(50));
      WireTransport again(port_);
      client::Session session(&again);
      status = session.Connect(kDb, "SYSADM", "secret");
    }
    EXPECT_EQ(status, 0) << road;
    Stop(pid);
    EXPECT_NE(Log().find("No available channel id number"), std::string::npos) << road;
  }
}

// The server's process out of descriptors (its soft limit lowered from
// outside to its lowest free one): a connection waits unaccepted, the
// server does not spin on its ready listener (little processor time, -21002
// logged once), a logged-in session is still answered, and once the limit
// is raised the waiting connection and a new one log in.
TEST_F(HarboundTcp, AServerOutOfDescriptorsRestsAndAcceptsLater) {
  Create();
  // utime + stime of a process, in clock ticks.
  const auto cpu_ticks = [](pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    return ticks;
  };
  // The -21002 line of a failed accept.
  const std::string failed = "Error trying to ASSIGN channel for TCP/IP communication";
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    const size_t failed_before = Count(Log(), failed);
    WireTransport transport(port_);
    client::Session session(&transport);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    rlimit kept{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &kept), 0);
    std::set<long> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      open.insert(std::stol(entry.path().filename().string()));
    long lowest = 0;
    while (open.count(lowest) != 0) ++lowest;
    rlimit starved = kept;
    starved.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &starved, nullptr), 0);
    WireTransport waiting(port_);
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(milliseconds(500));
    const long spent = cpu_ticks(pid) - before;
    int32_t status = -1;
    const std::vector<std::string> rows = CatalogQuery(session, &status);
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &kept, nullptr), 0);
    EXPECT_EQ(status, 0) << road;
    EXPECT_FALSE(rows.empty()) << road;
    // A spinning listener burns the half second; a resting one a tick or two.
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 5) << road;
    client::Session late(&waiting);
    EXPECT_EQ(late.Connect(kDb, "SYSADM", "secret"), 0) << road;
    WireTransport fresh(port_);
    client::Session again(&fresh);
    EXPECT_EQ(again.Connect(kDb, "SYSADM", "secret"), 0) << road;
    Stop(pid);
    EXPECT_EQ(Count(Log(), failed), failed_before + 1) << road << "\n" << Log();
  }
}

// A stop under load: clients running catalog queries over and over while
// SIGTERM comes. The server stops ("STOPPED", exit 0) and every client's
// connection ends; no client hangs.
TEST_F(HarboundTcp, AStopUnderLoadEndsEveryConnection) {
  Create("RequestThreads=dword:2\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    constexpr int kClients = 8;
    std::atomic<int> served{0}, ended{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&] {
        WireTransport t(port_);
        client::Session session(&t);
        int32_t status = session.Connect(kDb, "SYSADM", "secret");
        while (status == 0 && !CatalogQuery(session, &status).empty()) served.fetch_add(1);
        ended.fetch_add(1);
      });
    }
    EXPECT_TRUE(WaitFor([&] { return served.load() >= 2 * kClients; })) << road;
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << road << "\n" << Output();
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(ended.load(), kClients) << road;
    EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Information>") << road;
  }
}

// A client that trickles a request and one that never reads its replies
// hold only their own channels: with one request thread, a third client is
// served meanwhile, and the trickled request is served once it is whole.
TEST_F(HarboundTcp, SlowClientsHoldOnlyTheirChannels) {
  Create("RequestThreads=dword:1\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    // The trickler: its login and prepare go out a byte at a time.
    std::atomic<bool> trickled_done{false};
    std::thread trickler([&] {
      WireTransport t(port_);
      t.set_trickle(true, std::chrono::microseconds(100));
      client::Session session(&t);
      EXPECT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
      client::Statement statement(&session);
      EXPECT_EQ(statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 60"), 0);
      trickled_done = true;
    });
    // A client that never reads: once logged in, its prepares go out and
    // their replies pile up unread.
    struct Deaf : WireTransport {
      using WireTransport::WireTransport;
      int32_t Exchange(std::vector<uint8_t>* message) override {
        if (!deaf) return WireTransport::Exchange(message);
        wire().Send(*message);
        return -1;
      }
      bool deaf = false;
    } deaf(port_);
    client::Session deaf_session(&deaf);
    ASSERT_EQ(deaf_session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    deaf.deaf = true;
    for (int i = 0; i < 30; ++i) {
      client::Statement statement(&deaf_session);
      statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 60");
    }
    // A normal client is served throughout.
    for (int i = 0; i < 5; ++i) {
      WireTransport t(port_);
      int32_t status = 0;
      EXPECT_FALSE(CatalogRows(t, &status).empty()) << road;
      EXPECT_EQ(status, 0) << road;
    }
    EXPECT_FALSE(trickled_done.load()) << road << ": the trickled requests were not slow enough";
    trickler.join();
    EXPECT_TRUE(trickled_done.load()) << road;
    Stop(pid);
  }
}

// Clients that go away, by a reset in the middle of their session or by
// closing while a request runs, end their connections without a log line
// (a lost connection is no error), and their channels serve new clients.
TEST_F(HarboundTcp, ClientsThatGoAwayLeaveNoLogLine) {
  Create("Users=dword:1\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    for (int i = 0; i < 15; ++i) {
      // Once logged in, a request goes out and the client stops sending.
      struct Leaving : WireTransport {
        using WireTransport::WireTransport;
        int32_t Exchange(std::vector<uint8_t>* message) override {
          if (!leaving) return WireTransport::Exchange(message);
          wire().Send(*message);
          wire().EndSending();
          return -1;
        }
        bool leaving = false;
      } t(port_);
      client::Session session(&t);
      ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road << " " << i;
      if (i % 2 == 0) {
        t.wire().Reset();
      } else {
        t.leaving = true;
        client::Statement statement(&session);
        statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 60");
      }
    }
    // Nine channels for clients: all of them free again.
    std::vector<std::unique_ptr<WireTransport>> clients;
    for (int i = 0; i < 9; ++i) {
      int32_t status = -1;
      for (int attempt = 0; attempt < 100 && status != 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(milliseconds(20));
        clients.push_back(std::make_unique<WireTransport>(port_));
        client::Session session(clients.back().get());
        status = session.Connect(kDb, "SYSADM", "secret");
      }
      EXPECT_EQ(status, 0) << road << " " << i;
    }
    Stop(pid);
    EXPECT_EQ(Log().find("Error detected in channel"), std::string::npos) << road << "\n" << Log();
  }
}

// A cancel message that comes while a long fetch runs (a three-way join
// counted, seconds of work alone) ends it with -16229 soon after, and the
// connection goes on: with a second request thread idle, and with the one
// request thread running the fetch, when only the communication thread
// waits on the sockets.
void HarboundTcp::CancelEndsALongFetch() {
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    LongFetch fetch(port_);
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(300));
      fetch.transport.wire().Send(CancelMessage());
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<client::Value>> rows;
    EXPECT_EQ(fetch.Fetch(&rows), -16229) << road;
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_LT(took, std::chrono::seconds(2)) << road;
    int32_t status = -1;
    EXPECT_FALSE(CatalogQuery(fetch.session, &status).empty()) << road;
    EXPECT_EQ(status, 0) << road;
    Stop(pid);
  }
}

TEST_F(HarboundTcp, ACancelMessageEndsALongFetch) {
  Create("RequestThreads=dword:2\n");
  CancelEndsALongFetch();
}

TEST_F(HarboundTcp, ACancelMessageReachesTheOnlyRequestThreadWhileItRuns) {
  Create("RequestThreads=dword:1\n");
  CancelEndsALongFetch();
}

// A stop while a long fetch runs cancels it: the server stops soon after
// the signal with "STOPPED" of severity 1, well before the fetch alone
// would have ended.
TEST_F(HarboundTcp, AStopCancelsARunningRequest) {
  Create("RequestThreads=dword:2\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    LongFetch fetch(port_);
    std::chrono::steady_clock::duration took{};
    std::thread stopper([&] {
      std::this_thread::sleep_for(milliseconds(300));
      const auto start = std::chrono::steady_clock::now();
      kill(pid, SIGTERM);
      EXPECT_EQ(ExitStatus(pid), 0) << road;
      took = std::chrono::steady_clock::now() - start;
    });
    std::vector<std::vector<client::Value>> rows;
    const int32_t fetched = fetch.Fetch(&rows);
    stopper.join();
    EXPECT_NE(fetched, 0) << road;
    EXPECT_LT(took, milliseconds(1000) * WaitScale()) << road;
    EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Information>") << road;
  }
}

// With one request thread, a second client's request waits behind a long
// fetch. A stop cancels the running fetch and ends the waiting request too:
// it gets the cancel's code or its connection closes, soon after the
// signal, never a wait for a reply that cannot come; the server stops with
// "STOPPED" of severity 1.
TEST_F(HarboundTcp, AStopEndsARequestStillQueued) {
  Create("RequestThreads=dword:1\n");
  for (const char* road : {"Completion", "CommThreads"}) {
    SCOPED_TRACE(road);
    const pid_t pid = StartOn(road);
    LongFetch running(port_), queued(port_);
    int32_t running_rc = 0, queued_rc = 0;
    std::chrono::steady_clock::time_point signalled, running_end, queued_end;
    std::thread first([&] {
      std::vector<std::vector<client::Value>> rows;
      running_rc = running.Fetch(&rows);
      running_end = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(milliseconds(300));
    std::thread second([&] {
      std::vector<std::vector<client::Value>> rows;
      queued_rc = queued.Fetch(&rows);
      queued_end = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(milliseconds(300));
    signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    first.join();
    second.join();
    EXPECT_EQ(ExitStatus(pid), 0);
    for (const int32_t rc : {running_rc, queued_rc})
      EXPECT_TRUE(rc == -16229 || rc == ERR_SERVER_NO_REPLY_CONNECTION) << rc;
    EXPECT_LT(running_end - signalled, std::chrono::seconds(5));
    EXPECT_LT(queued_end - signalled, std::chrono::seconds(5));
    EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Information>");
  }
}

// A stop that meets a cancel: one client's long fetch runs while another's
// is cancelled by its cancel message, and the signal comes at the same
// moment. Both requests are inside record access when the stop begins
// (scans that hand out rows of page copies and test for a cancel outside
// the databank kernel's request gate); the stop waits for their threads
// before the control area and the word storage go, so the server ends with
// "STOPPED" of severity 1 and status 0 each time, on both roads.
TEST_F(HarboundTcp, AStopMeetingACancelWaitsForTheScansToLeave) {
  Create("RequestThreads=dword:2\n");
  for (int round = 0; round < 3; ++round) {
    for (const char* road : kTcpRoads) {
      SCOPED_TRACE(std::string(road) + " round " + std::to_string(round));
      const pid_t pid = StartOn(road);
      LongFetch running(port_), cancelled(port_);
      int32_t running_rc = 0, cancelled_rc = 0;
      std::thread first([&] {
        std::vector<std::vector<client::Value>> rows;
        running_rc = running.Fetch(&rows);
      });
      std::thread second([&] {
        std::vector<std::vector<client::Value>> rows;
        cancelled_rc = cancelled.Fetch(&rows);
      });
      std::this_thread::sleep_for(milliseconds(300 + 50 * round));
      cancelled.transport.wire().Send(CancelMessage());
      kill(pid, SIGTERM);
      first.join();
      second.join();
      EXPECT_EQ(ExitStatus(pid), 0) << Output();
      for (const int32_t rc : {running_rc, cancelled_rc})
        EXPECT_TRUE(rc == -16229 || rc == ERR_SERVER_NO_REPLY_CONNECTION) << rc;
      EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Information>");
    }
  }
}

// The handshake a client sends for `name`: ten big-endian words and the name.
std::vector<uint8_t> HandshakeBytes(const std::string& name) {
  std::vector<uint8_t> out(40 + name.size());
  const int32_t words[10] = {static_cast<int32_t>(out.size()), -32, 0, 8, 32, 913, 0, 16000, 0,
                             static_cast<int32_t>(name.size())};
  for (int i = 0; i < 10; ++i) store_be32(out.data() + 4 * i, static_cast<uint32_t>(words[i]));
  std::memcpy(out.data() + 40, name.data(), name.size());
  return out;
}

// Bad input, seeded: handshakes with a word changed (the length's bytes 2
// and 3 up to 999 and past, the name's length negative, 129, past the
// bytes sent) or cut short, and, after an accepted handshake, requests
// whose word 1 runs from -1 to past the bytes sent, with codes outside
// 1..119, in pieces, behind stray cancel messages. Each connection is
// answered or closed once the client stops sending, the server stays up,
// and a client logged in throughout is served after every ten cases.
TEST_F(HarboundTcp, MutatedHandshakesAndRequests) {
  Create();
  std::mt19937 random(52);
  auto pick = [&random](std::initializer_list<int32_t> values) {
    return *(values.begin() + random() % values.size());
  };
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    WireTransport steady(port_);
    client::Session steady_session(&steady);
    ASSERT_EQ(steady_session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    for (int i = 0; i < 400; ++i) {
      Wire w(port_);
      ASSERT_TRUE(w.connected()) << road << " case " << i << "\n" << Output();
      std::vector<uint8_t> out = HandshakeBytes("DEMO");
      if (i % 2 == 0) {
        switch (random() % 4) {
          case 0:
            store_be32(out.data() + 4 * (random() % 10), static_cast<uint32_t>(random()));
            break;
          case 1:
            out[2] = static_cast<uint8_t>(pick({0, 3, 4, 0xFF}));
            out[3] = static_cast<uint8_t>(random());
            break;
          case 2:
            store_be32(out.data() + 36, static_cast<uint32_t>(pick({-1, -100, 129, 1000, 44})));
            break;
          default:
            out.resize(random() % out.size());
        }
        w.Send(out);
      } else {
        ASSERT_TRUE(w.Send(out)) << road << " case " << i;
        uint8_t reply[44];
        ASSERT_TRUE(w.Receive(reply, sizeof reply)) << road << " case " << i;
        const int32_t bytes = static_cast<int32_t>(random() % 80);
        std::vector<uint8_t> request(static_cast<size_t>(std::max(bytes, 8)), 0);
        for (uint8_t& b : request) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0);
        store_le32(
            request.data(),
            static_cast<uint32_t>(pick({-1, 0, 4, 8, 11, 12, 13, bytes, bytes + 100, 10000001})));
        store_le32(request.data() + 4,
                   static_cast<uint32_t>(pick({-184, 0, 120, 1000, -1, 38, 85})));
        request.resize(static_cast<size_t>(bytes));
        if (random() % 3 == 0) {
          const std::vector<uint8_t> cancel = CancelMessage();
          request.insert(request.begin(), cancel.begin(), cancel.end());
        }
        // In pieces; a send the server refused by closing ends the case.
        for (size_t at = 0; at < request.size(); at += 7) {
          if (!w.Send(request.data() + at, std::min<size_t>(7, request.size() - at))) break;
          if (random() % 4 == 0) std::this_thread::sleep_for(milliseconds(1));
        }
      }
      w.EndSending();
      EXPECT_TRUE(w.DrainUntilClosed()) << road << " case " << i;
      if (i % 10 == 9) {
        client::Statement statement(&steady_session);
        ASSERT_EQ(statement.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 3"), 0)
            << road << " case " << i << "\n"
            << Output();
      }
    }
    Stop(pid);
  }
}

// One request thread and a request that runs far longer than the test
// waits: the scheduler marks it (its databank calls since its start or last
// mark pass 100), it yields with -16234 and is queued behind the others, so
// other clients are answered while it still runs, again and again: a new
// connection's handshake and a query of a session logged in before, twice
// each (the second time the long request surely holds the thread). A
// cancel then ends it with -16229 and the server stops as usual. Were long
// requests never to yield, the first answer would not come before the
// receive's limit.
TEST_F(HarboundTcp, ALongRequestYieldsToOthers) {
  Create("RequestThreads=dword:1\n");
  for (const char* road : kTcpRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = StartOn(road);
    WireTransport t(port_);
    client::Session other(&t);
    ASSERT_EQ(other.Connect(kDb, "SYSADM", "secret"), 0);
    int32_t status = -1;
    const std::vector<std::string> model = CatalogQuery(other, &status);
    ASSERT_EQ(status, 0);
    LongFetch fetch(port_, /*endless=*/true);
    std::atomic<bool> long_ended{false};
    int32_t fetched = 0;
    std::thread runner([&] {
      std::vector<std::vector<client::Value>> rows;
      fetched = fetch.Fetch(&rows);
      long_ended = true;
    });
    std::this_thread::sleep_for(milliseconds(300));
    for (int round = 0; round < 2 && !long_ended; ++round) {
      Wire w(port_);
      uint8_t reply[44];
      EXPECT_TRUE(w.Send(HandshakeBytes("DEMO")) && w.Receive(reply, sizeof reply)) << round;
      EXPECT_FALSE(long_ended) << round;
      EXPECT_EQ(CatalogQuery(other, &status), model) << round;
      EXPECT_EQ(status, 0) << round;
      EXPECT_FALSE(long_ended) << round;
      if (HasFailure()) break;
    }
    EXPECT_TRUE(fetch.transport.wire().Send(CancelMessage()));
    runner.join();
    EXPECT_EQ(fetched, -16229);
    Stop(pid);
  }
}

}  // namespace

// A request of `length` bytes and `code`, its other words 0.
std::vector<uint8_t> RawRequest(int32_t length, int32_t code) {
  std::vector<uint8_t> out(static_cast<size_t>(length), 0);
  store_le32(out.data(), static_cast<uint32_t>(length));
  store_le32(out.data() + 4, static_cast<uint32_t>(code));
  return out;
}

// One reply's bytes (framed by its first word); empty when the connection
// ended or the time ran out.
std::vector<uint8_t> RawReply(Wire& w) {
  uint8_t head[4];
  if (!w.Receive(head, 4)) return {};
  const uint32_t length = load_le32(head);
  if (length < 12 || length > 20000000) return {};
  std::vector<uint8_t> out(head, head + 4);
  out.resize(length);
  if (!w.Receive(out.data() + 4, length - 4)) return {};
  return out;
}

// Requests sent back to back without waiting for replies are each
// answered in order, also when the receive that holds them went into a
// buffer a longer request grew earlier (the bytes behind the first one
// are more than a fresh buffer holds).
TEST_F(HarboundTcp, PipelinedRequestsBehindAGrownBuffer) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    WireTransport t(port_);
    client::Session session(&t);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    Wire& w = t.wire();
    ASSERT_TRUE(w.Send(RawRequest(30000, 1000))) << road;
    const std::vector<uint8_t> model = RawReply(w);
    ASSERT_FALSE(model.empty()) << road;
    ASSERT_TRUE(w.Send(RawRequest(12, 1000))) << road;
    ASSERT_EQ(RawReply(w), model) << road;
    std::vector<uint8_t> burst = RawRequest(12, 1000);
    const std::vector<uint8_t> second = RawRequest(25000, 1000);
    burst.insert(burst.end(), second.begin(), second.end());
    ASSERT_TRUE(w.Send(burst)) << road;
    // An unknown code's refusal, the same for each.
    EXPECT_EQ(RawReply(w), model) << road;
    EXPECT_EQ(RawReply(w), model) << road;
    // On a new connection, the bytes behind a request fill the other
    // buffer exactly and are only the start of a longer request: that
    // buffer grows and takes the rest.
    WireTransport t2(port_);
    client::Session session2(&t2);
    ASSERT_EQ(session2.Connect(kDb, "SYSADM", "secret"), 0) << road;
    Wire& w2 = t2.wire();
    ASSERT_TRUE(w2.Send(RawRequest(30000, 1000))) << road;
    ASSERT_EQ(RawReply(w2), model) << road;
    ASSERT_TRUE(w2.Send(RawRequest(12, 1000))) << road;
    ASSERT_EQ(RawReply(w2), model) << road;
    std::vector<uint8_t> start = RawRequest(12, 1000);
    const std::vector<uint8_t> longer = RawRequest(25000, 1000);
    start.insert(start.end(), longer.begin(), longer.begin() + 17000);
    ASSERT_TRUE(w2.Send(start)) << road;
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_TRUE(w2.Send(longer.data() + 17000, longer.size() - 17000)) << road;
    EXPECT_EQ(RawReply(w2), model) << road;
    EXPECT_EQ(RawReply(w2), model) << road;
    Stop(pid);
  }
}

// A cancel message for a request whose reply went out already cancels
// nothing: the requests after it run to their end, whether the message
// came alone or in one send with the next request.
TEST_F(HarboundTcp, ACancelForAFinishedRequestCancelsNothingAfterIt) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    WireTransport plain(port_);
    int32_t status = 0;
    const std::vector<std::string> model = CatalogRows(plain, &status);
    ASSERT_EQ(status, 0) << road;
    WireTransport t(port_);
    client::Session session(&t);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(t.wire().Send(CancelMessage())) << road;
      std::this_thread::sleep_for(milliseconds(20));
      EXPECT_EQ(CatalogQuery(session, &status), model) << road << " " << round;
      EXPECT_EQ(status, 0) << road << " " << round;
      t.CancelBeforeNext();
      EXPECT_EQ(CatalogQuery(session, &status), model) << road << " " << round;
      EXPECT_EQ(status, 0) << road << " " << round;
    }
    Stop(pid);
  }
}

// A request too large for the storage is read to its end and refused; a
// request sent right behind it, in the same send, is served and not taken
// for more of the refused one.
TEST_F(HarboundTcp, ARequestBehindARefusedOneIsServed) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road, "MaxSQLPool=dword:4000\n");
    WireTransport t(port_);
    client::Session session(&t);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    Wire& w = t.wire();
    ASSERT_TRUE(w.Send(RawRequest(12, 1000))) << road;
    const std::vector<uint8_t> model = RawReply(w);
    ASSERT_FALSE(model.empty()) << road;
    std::vector<uint8_t> burst = RawRequest(9000000, 38);
    const std::vector<uint8_t> next = RawRequest(12, 1000);
    burst.insert(burst.end(), next.begin(), next.end());
    ASSERT_TRUE(w.Send(burst)) << road;
    const std::vector<uint8_t> refusal = RawReply(w);
    ASSERT_EQ(refusal.size(), 12u) << road;
    EXPECT_EQ(static_cast<int32_t>(load_le32(refusal.data() + 8)), -11002) << road;
    EXPECT_EQ(RawReply(w), model) << road;
    Stop(pid);
  }
}

// 64 connections opened at once, in the middle of their handshakes (none
// of it sent, a part, or a whole one and a request whose length says more
// than comes); half go away, by a reset or an orderly close: the server
// stays up, logs no channel error, a client logs in after them, and the
// stop ends the process and closes the connections still there.
TEST_F(HarboundTcp, ConnectionsDroppedMidHandshakeLeaveTheServerWhole) {
  Create();
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    std::vector<std::unique_ptr<Wire>> wires;
    for (int i = 0; i < 64; ++i) {
      // The listener's queue holds 5: a burst past it waits for the
      // system's connect retries, a second each.
      if (i % 4 == 0) std::this_thread::sleep_for(milliseconds(5));
      wires.push_back(std::make_unique<Wire>(port_));
      ASSERT_TRUE(wires.back()->connected()) << road << " " << i;
      std::vector<uint8_t> out = HandshakeBytes("DEMO");
      if (i % 4 == 3) {
        // A whole handshake, then a request whose word 1 lies.
        std::vector<uint8_t> request(20, 0);
        store_le32(request.data(), 1000);
        store_le32(request.data() + 4, 38);
        out.insert(out.end(), request.begin(), request.end());
      } else {
        out.resize(static_cast<size_t>(i % 40));
      }
      wires.back()->Send(out);
    }
    // Half go away; the rest are still there at the stop.
    for (size_t i = 0; i < wires.size(); i += 2) {
      if (i % 4 == 0)
        wires[i]->Reset();
      else
        wires[i].reset();
    }
    WireTransport idle(port_);
    client::Session idle_session(&idle);
    EXPECT_EQ(idle_session.Connect(kDb, "SYSADM", "secret"), 0) << road << "\n" << Output();
    WireTransport t(port_);
    int32_t status = -1;
    EXPECT_FALSE(CatalogRows(t, &status).empty()) << road;
    EXPECT_EQ(status, 0) << road << "\n" << Output();
    Stop(pid);
    for (size_t i = 1; i < wires.size(); i += 2) {
      errno = 0;
      const bool closed = wires[i]->DrainUntilClosed();
      EXPECT_TRUE(closed) << road << " " << i << " errno " << errno;
    }
    EXPECT_EQ(Log().find("Error detected in channel"), std::string::npos) << road << "\n" << Log();
  }
}

// A client killed while its long fetch runs: the server notices the lost
// connection, serves others, and the stop ends the process soon.
TEST_F(HarboundTcp, AClientKilledMidFetchLeavesTheServerWhole) {
  Create("RequestThreads=dword:2\n");
  for (const char* road : kTcpRoads) {
    const pid_t pid = StartOn(road);
    {
      LongFetch fetch(port_);
      std::thread killer([&] {
        std::this_thread::sleep_for(milliseconds(300));
        fetch.transport.wire().Kill();
      });
      std::vector<std::vector<client::Value>> rows;
      EXPECT_NE(fetch.Fetch(&rows), 0) << road;
      killer.join();
    }
    WireTransport t(port_);
    int32_t status = -1;
    EXPECT_FALSE(CatalogRows(t, &status).empty()) << road;
    EXPECT_EQ(status, 0) << road;
    const auto start = std::chrono::steady_clock::now();
    Stop(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << road;
    EXPECT_EQ(Log().find("Error detected in channel"), std::string::npos) << road << "\n" << Log();
  }
}
