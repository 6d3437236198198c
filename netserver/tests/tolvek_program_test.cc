// tolvek as a user runs it, with databases made by hbcreate and servers
// that are real harbound processes, in a registry and run directory of the
// test's own, on a loopback port of its own: clients of a running server
// and of one tolvek starts reach them through one port and get SQLite's
// rows; refused connections get their code or, for a bad handshake,
// nothing; a server that ends leaves tolvek's list; the stop counts the
// connections served.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "client/local_layout.h"
#include "client/one_shot.h"
#include "netserver/tests/descriptors.h"
#include "platform/bytes.h"
#include "server/database_entry.h"
#include "server/testing/tcp_scenarios.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace {

using namespace harbound_test;
using std::chrono::duration_cast;
using std::chrono::steady_clock;
using tolvek_test::OpenDescriptors;

constexpr char kAdmin[] = "SYSADM";
constexpr char kPassword[] = "secret";
constexpr char kRunning[] = "TESTDB";
constexpr char kAutomatic[] = "NETAUTO";
constexpr char kManual[] = "NETMANUAL";
constexpr char kStartedText[] = "ZAVOR TCP/IP network server started.";
constexpr char kPidfd[] = "anon_inode:[pidfd]";

class TolvekTest : public HarboundProgram {
 protected:
  void TearDown() override {
    // Servers tolvek started are not the test's children.
    for (const std::string& name : databases_) {
      const pid_t holder = DatabaseLockHolder(name);
      if (holder <= 0) continue;
      kill(holder, SIGKILL);
      DatabaseLock lock;
      std::string error;
      WaitFor([&] { return lock.Take(name, 0, &error) != DatabaseLock::kBusy; }, seconds(10));
    }
    HarboundProgram::TearDown();
  }

  fs::path InstallDir() const { return registry_.dir() / "install"; }

  // A database made by hbcreate with `lines` added to its section, under a
  // SharedMemoryId of this test's own.
  void CreateDatabase(const std::string& name, const std::string& lines) {
    const fs::path password = registry_.dir() / "password";
    std::ofstream(password) << kPassword << "\n";
    const pid_t pid = Spawn(HBCREATE_PROGRAM, {"--home", (registry_.dir() / name).string(),
                                               "--password-file", password.string(), name});
    ASSERT_EQ(ExitStatus(pid), 0) << Output();
    Define(name, lines);
  }
  // A database's section alone, under a SharedMemoryId of the test's own
  // (answered).
  int32_t Define(const std::string& name, const std::string& lines) {
    const int32_t id = FreshSharedMemoryId();
    registry_.Database(name, std::string(kTestBufferpool) +
                                 "SharedMemoryId=dword:" + std::to_string(id) + "\n" + lines);
    databases_.push_back(name);
    return id;
  }

  // A local communication storage of `name` under `id` whose buffer 0 says
  // layout `version` and `state` (no server behind it), removed at the end.
  void LeaveStorage(const std::string& name, int32_t id, int32_t version, int32_t state) {
    const std::string object = "/" + local::ObjectName(local::kCommShmemName, name, id);
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << object;
    ASSERT_EQ(ftruncate(fd, local::HEADER_BYTES), 0);
    void* at = mmap(nullptr, local::HEADER_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(at, MAP_FAILED);
    local::Word(at, local::H_VERSION).store(version);
    local::Word(at, local::H_MIN_VERSION).store(version);
    local::Word(at, local::H_STATE).store(state);
    local::Word(at, local::H_RECORD_AT).store(local::RECORD_AT);
    local::Word(at, local::H_RECORD_SIZE).store(local::RECORD_SIZE);
    munmap(at, local::HEADER_BYTES);
    objects_.push_back(object);
  }
  ~TolvekTest() override {
    for (const std::string& object : objects_) shm_unlink(object.c_str());
  }

  // The installation key: PathName a folder holding harbound, tolvek's
  // TCP values on a free loopback port (without Protocol when asked).
  void Install(bool with_protocol = true) {
    fs::create_directories(InstallDir());
    fs::create_symlink(HARBOUND_PROGRAM, InstallDir() / "harbound");
    port_ = FreeLoopbackPort();
    registry_.Append("[SOFTWARE\\Zavor\\Zavor SQL\\9.1]\nPathName=sz:" + InstallDir().string() +
                     "\n[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\TCP]\nService=sz:" +
                     std::to_string(port_) + "\n" + (with_protocol ? "Protocol=sz:TCP\n" : "") +
                     "PeekHandshakeTimeout=dword:0\nAddress=sz:127.0.0.1\n");
  }

  pid_t StartTolvek(const std::vector<std::string>& env = {}) {
    const pid_t pid = Spawn(TOLVEK_PROGRAM, {}, env);
    EXPECT_TRUE(WaitFor([&] {
      const std::string out = Output();
      return out.find(kStartedText) != std::string::npos ||
             out.find("Unable to start") != std::string::npos ||
             out.find("Error retrieving") != std::string::npos;
    })) << Output();
    return pid;
  }

  pid_t StartServer(const std::string& name) {
    const std::string line = "Zavor SQL server for database " + name + " STARTED at ";
    const size_t before = Count(Output(), line);
    const pid_t pid = Harbound({name});
    EXPECT_TRUE(WaitFor([&] { return Count(Output(), line) > before; })) << Output();
    return pid;
  }
  void StopServer(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }

  tcp_scenarios::Server Through(const std::string& database) const {
    return {port_, database, kAdmin, kPassword, "", -1};
  }

  // A connection to tolvek's port: its descriptor, -1 when refused.
  int ConnectToTolvek() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
  }

  // Sends `bytes` as a connection's first packet to tolvek and reads what
  // comes back until the connection closes or a whole reply came (at most
  // 30 s); then closes, as a client does.
  std::string Exchange(const std::string& bytes) const {
    return Exchange(ConnectToTolvek(), bytes);
  }
  // The same on a connection made already (closed here).
  static std::string Exchange(int fd, const std::string& bytes) {
    std::string reply;
    if (fd >= 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) {
          reply += "(no end)";
          break;
        }
        char piece[1024];
        const ssize_t got = recv(fd, piece, sizeof piece, 0);
        if (got <= 0) break;
        reply.append(piece, static_cast<size_t>(got));
        if (reply.size() >= 40 &&
            reply.size() >= load_be32(reinterpret_cast<const uint8_t*>(reply.data())))
          break;
      }
    } else {
      reply = "(not connected)";
    }
    if (fd >= 0) close(fd);
    return reply;
  }

  int port_ = 0;
  std::vector<std::string> databases_, objects_;
};

// A handshake for `name` with its marker and name length as given.
std::string Handshake(const std::string& name, int32_t marker = -32, int32_t name_length = -1) {
  if (name_length == -1) name_length = static_cast<int32_t>(name.size());
  std::string bytes(40, '\0');
  const int32_t words[10] = {
      40 + static_cast<int32_t>(name.size()), marker, 0, 8, 32, 913, 0, 16000, 0, name_length};
  for (int i = 0; i < 10; ++i)
    store_be32(reinterpret_cast<uint8_t*>(bytes.data()) + 4 * i, static_cast<uint32_t>(words[i]));
  return bytes + name;
}

// The return code of a handshake reply, and its name; "" for no reply.
int32_t ReplyCode(const std::string& reply) {
  if (reply.size() < 40) return 0;
  return static_cast<int32_t>(load_be32(reinterpret_cast<const uint8_t*>(reply.data()) + 8));
}

// Clients of a running server (its TCP/IP "<Name Server>") and of a
// stopped one whose start type is automatic reach them through tolvek's
// one port and get SQLite's rows; the stopped one was started by tolvek; a
// lower-case name is served; tolvek keeps no socket it handed over; a
// server that ends leaves tolvek's list and registers again at the next
// connection; the stop counts every connection handed over.
TEST_F(TolvekTest, ClientsOfEveryDatabaseReachTheirServerThroughOnePort) {
  CreateDatabase(kRunning, "TCPPort=sz:<Name Server>\nStartupType=sz:Manual\n");
  CreateDatabase(kAutomatic, "TCPPort=sz:<Name Server>\nStartupType=sz:Autostart\n");
  Install();
  pid_t running = StartServer(kRunning);
  const pid_t tolvek = StartTolvek();
  ASSERT_NE(Output().find(kStartedText), std::string::npos) << Output();
  EXPECT_LE(DatabaseLockHolder(kAutomatic), 0);

  int32_t served = 0;
  tcp_scenarios::ClientsMatchSqlite(Through("testdb"), "R_", "RSHARED", 4, 4);
  served += 9;
  tcp_scenarios::ClientsMatchSqlite(Through(kAutomatic), "A_", "ASHARED", 4, 4);
  served += 9;
  // The automatic one runs, started by tolvek with its name.
  const pid_t started = DatabaseLockHolder(kAutomatic);
  EXPECT_GT(started, 0);
  EXPECT_EQ(
      Count(Output(), std::string("Zavor SQL server for database ") + kAutomatic + " STARTED at "),
      1u);

  // Two clients connected: tolvek holds its listener and no other socket,
  // and a pidfd of each server.
  TcpConnection one = Through("testdb").Connect(), two = Through(kAutomatic).Connect();
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(two.status, 0);
  served += 2;
  // tolvek closes its copy of a handed-over socket just after the hand-over,
  // which the client's login need not wait for.
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors(tolvek, "socket:") == 1; }))
      << OpenDescriptors(tolvek, "socket:");
  EXPECT_EQ(OpenDescriptors(tolvek, kPidfd), 2);
  EXPECT_EQ(tcp_scenarios::QueryRows(one.session.get(), "SELECT COUNT(*) FROM RSHARED"),
            TextRows({{"60"}}));

  // The running server ends: it leaves the list; started again, the next
  // connection registers it again and is served.
  one = TcpConnection();
  StopServer(running);
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors(tolvek, kPidfd) == 1; }));
  running = StartServer(kRunning);
  TcpConnection again = Through(kRunning).Connect();
  EXPECT_EQ(again.status, 0);
  served += 1;
  EXPECT_EQ(OpenDescriptors(tolvek, kPidfd), 2);
  EXPECT_EQ(tcp_scenarios::QueryRows(again.session.get(), "SELECT COUNT(*) FROM RSHARED"),
            TextRows({{"60"}}));

  // The automatic one killed: the next connection starts it again.
  two = TcpConnection();
  kill(started, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors(tolvek, kPidfd) == 1; }));
  TcpConnection restarted = Through(kAutomatic).Connect();
  EXPECT_EQ(restarted.status, 0);
  served += 1;
  const pid_t second = DatabaseLockHolder(kAutomatic);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, started);

  again = TcpConnection();
  restarted = TcpConnection();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  const std::string total =
      "A total of " + std::to_string(served) + " TCP/IP clients has been served.";
  EXPECT_NE(Output().find(total), std::string::npos) << Output();
  // The log file is in the installation's folder, with the same lines.
  const std::string log = ReadFile(InstallDir() / "DADORU.LOG");
  EXPECT_NE(log.find(kStartedText), std::string::npos) << log;
  EXPECT_NE(log.find(total), std::string::npos) << log;
  // The server tolvek started outlives it.
  EXPECT_EQ(DatabaseLockHolder(kAutomatic), second);
  StopServer(running);
}

// Connections tolvek cannot hand over: an unknown name -18501 (a name of
// 130 bytes or more too), a stopped
// server of a manual start type -21054 (nothing started), a server without
// TCP/IP -21058, a storage not ready -21026 and one of another layout
// -21027 (at once), each reply echoing the name in upper case; bad
// handshakes are closed without a byte and logged; tolvek goes on serving.
TEST_F(TolvekTest, RefusedConnectionsGetTheirReason) {
  CreateDatabase(kRunning, "TCPPort=sz:-\nStartupType=sz:Manual\n");
  Define(kManual,
         "Directory=sz:" + (registry_.dir() / "nowhere").string() + "\nStartupType=sz:Manual\n");
  Define("REMOTE", "Protocol=sz:TCP\nStartupType=sz:Autostart\n");
  LeaveStorage("NETSTARTING", Define("NETSTARTING", "StartupType=sz:Autostart\n"), 2, 1);
  LeaveStorage("NETLAYOUT", Define("NETLAYOUT", "StartupType=sz:Autostart\n"), 3, 3);
  Install();
  const pid_t running = StartServer(kRunning);
  const pid_t tolvek = StartTolvek();

  const struct {
    std::string name;
    int32_t rc;
  } refused[] = {{"nosuch", -18501}, {"remote", -18501},      {"netmanual", -21054},
                 {"testdb", -21058}, {"netstarting", -21026}, {"netlayout", -21027}};
  for (const auto& c : refused) {
    const std::string reply = Exchange(Handshake(c.name));
    ASSERT_EQ(reply.size(), 40 + c.name.size()) << c.name;
    EXPECT_EQ(ReplyCode(reply), c.rc) << c.name;
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(reply.substr(40), upper);
    EXPECT_EQ(load_be32(reinterpret_cast<const uint8_t*>(reply.data())), 40 + c.name.size());
  }
  // A name of 130 bytes or more names no database: refused with its
  // reply, the name echoed as it came.
  const std::string long_name(130, 'x');
  const std::string long_reply = Exchange(Handshake(long_name));
  ASSERT_EQ(long_reply.size(), 170u);
  EXPECT_EQ(ReplyCode(long_reply), -18501);
  EXPECT_EQ(long_reply.substr(40), long_name);
  for (const char* name : {"NETMANUAL", "NETSTARTING", "NETLAYOUT"})
    EXPECT_EQ(Output().find(std::string("Zavor SQL server for database ") + name),
              std::string::npos);
  EXPECT_LE(DatabaseLockHolder(kManual), 0);

  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"marker -31", Handshake("TESTDB", -31)},
      {"39 bytes", Handshake("TESTDB").substr(0, 39)},
      {"negative name length", Handshake("TESTDB", -32, -6)},
      {"name past the bytes", Handshake("TESTDB", -32, 7)},
      {"name past the peek", Handshake("TESTDB", -32, 100000)},
  };
  size_t logged = Count(Output(), "Invalid handshake sequence. Connection terminated.");
  for (const auto& c : bad) {
    EXPECT_EQ(Exchange(c.bytes), "") << c.what;
    EXPECT_EQ(Count(Output(), "Invalid handshake sequence. Connection terminated."), ++logged)
        << c.what;
  }
  // tolvek still serves: the server, given TCP/IP, is reached.
  StopServer(running);
  registry_.Database(kRunning, "TCPPort=sz:<Name Server>\n");
  const pid_t again = StartServer(kRunning);
  TcpConnection client = Through(kRunning).Connect();
  EXPECT_EQ(client.status, 0);
  client = TcpConnection();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0);
  EXPECT_NE(Output().find("A total of 1 TCP/IP clients has been served."), std::string::npos)
      << Output();
  StopServer(again);
}

// A server that takes the registration's request and never answers (here
// a stopped process, its doorbell still there): the client gets -21042
// once tolvek's reply wait has passed (shortened for the test), tolvek
// goes on; once the server runs again, the request tolvek gave up is not
// served in another's place, and the next connection reaches the server.
TEST_F(TolvekTest, AServerThatNeverAnswersIsMinus21042AfterTheReplyWait) {
  CreateDatabase(kRunning, "TCPPort=sz:<Name Server>\nStartupType=sz:Manual\n");
  Install();
  const pid_t server = StartServer(kRunning);
  constexpr int32_t kWaitMs = 1500;
  const pid_t tolvek = StartTolvek({"HARBOUND_TEST_REPLY_WAIT_MS=" + std::to_string(kWaitMs)});
  ASSERT_NE(Output().find(kStartedText), std::string::npos) << Output();
  // Every thread of the server stopped before tolvek rings: one that still
  // ran served the registration and took the socket, and the client then
  // waited for a handshake reply from a stopped server.
  ASSERT_TRUE(SuspendProcess(server));
  const auto asked = steady_clock::now();
  const std::string reply = Exchange(Handshake("testdb"));
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - asked).count();
  ASSERT_EQ(reply.size(), 46u) << reply << " after " << waited << " ms\n" << Output();
  EXPECT_EQ(ReplyCode(reply), -21042);
  EXPECT_EQ(reply.substr(40), kRunning);
  EXPECT_GE(waited, kWaitMs - 100);
  EXPECT_LT(waited, 20000);
  EXPECT_EQ(OpenDescriptors(tolvek, kPidfd), 0);

  // Another requester hands a connection over while the server is still
  // stopped. Running again, the server reads tolvek's ring first, but the
  // request it rang for was given up: the record is the other requester's
  // by then, and is served once, on that one's own ring. (Served on
  // tolvek's ring too, the socket was taken there and the requester's own
  // ring then found none: -21052.)
  local::StorageClient storage;
  std::string error;
  ASSERT_EQ(storage.Open(kRunning, ReadSharedMemoryId(kRunning), &error), 0) << error;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  close(listener);
  uint32_t token = 0;
  ASSERT_EQ(storage.PassSocket(accepted, &token), 0);
  close(accepted);
  auto taken = std::async(std::launch::async, [&storage, token] {
    int32_t rc = 1;
    const int32_t result = storage.AskTakeOver(token, &rc);
    return result == 0 ? rc : result;
  });
  EXPECT_TRUE(WaitFor([&] {
    return local::Word(storage.header(), local::H_MUTEX_IN_USE).load() == 1 &&
           local::Word(storage.header(), local::RECORD_AT + local::OS_RC).load() ==
               ERR_ERROR_CREATING_MAILBOX;
  }));
  std::this_thread::sleep_for(milliseconds(200));  // its ring on its way
  ASSERT_EQ(kill(server, SIGCONT), 0);
  EXPECT_EQ(taken.get(), 0);
  storage.Close();
  // The connection is the server's: it answers the handshake.
  const std::string handshake_reply = Exchange(connection, Handshake(kRunning));
  ASSERT_EQ(handshake_reply.size(), 46u) << handshake_reply;
  EXPECT_EQ(ReplyCode(handshake_reply), 0);
  TcpConnection client = Through(kRunning).Connect();
  EXPECT_EQ(client.status, 0);
  EXPECT_EQ(OpenDescriptors(tolvek, kPidfd), 1);
  client = TcpConnection();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  StopServer(server);
}

// A server that takes no connection any more (here a stopped process) has
// its doorbell's queue of connections full after as many registrations as
// it holds: each later one is -21042 at once, and tolvek goes on serving
// every other database. A connect that waited for room held tolvek's one
// thread, and with it every client of the machine's port, until the
// server ran again.
TEST_F(TolvekTest, AServerWhoseQueueIsFullDoesNotHoldTolvek) {
  CreateDatabase(kRunning, "TCPPort=sz:<Name Server>\nStartupType=sz:Manual\n");
  Install();
  const pid_t server = StartServer(kRunning);
  const pid_t tolvek = StartTolvek({"HARBOUND_TEST_REPLY_WAIT_MS=100"});
  ASSERT_NE(Output().find(kStartedText), std::string::npos) << Output();
  ASSERT_TRUE(SuspendProcess(server));
  // More than the doorbell's queue holds (64, and one more).
  for (int i = 0; i < 80; ++i) {
    const std::string reply = Exchange(Handshake("testdb"));
    ASSERT_EQ(reply.size(), 46u) << "connection " << i << ": " << reply << "\n" << Output();
    EXPECT_EQ(ReplyCode(reply), -21042) << i;
  }
  const std::string other = Exchange(Handshake("nosuchdb"));
  ASSERT_EQ(other.size(), 48u) << other;
  EXPECT_EQ(ReplyCode(other), -18501);
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  ASSERT_EQ(kill(server, SIGCONT), 0);
  StopServer(server);
}

// Another client holds the server's one-shot mutex past tolvek's wait for
// it (shortened for the test). While the server is ready and there, tolvek
// waits another round, and its client is served once the mutex is let go;
// a server that stops meanwhile is -21026 after the round.
TEST_F(TolvekTest, AMutexHeldPastTheWaitIsWaitedForAgainWhileTheServerIsReady) {
  CreateDatabase(kRunning, "TCPPort=sz:<Name Server>\nStartupType=sz:Manual\n");
  Install();
  pid_t server = StartServer(kRunning);
  constexpr int32_t kWaitMs = 1000;
  const pid_t tolvek = StartTolvek({"HARBOUND_TEST_MUTEX_WAIT_MS=" + std::to_string(kWaitMs)});
  ASSERT_NE(Output().find(kStartedText), std::string::npos) << Output();
  // Holds the running server's mutex from `taken` on until `release` (a
  // robust mutex is let go by the thread that took it).
  auto hold = [this](std::promise<void>* taken, std::function<void()> release) {
    return std::thread([this, taken, release] {
      local::StorageClient storage;
      std::string error;
      pthread_mutex_t* mutex = nullptr;
      if (storage.Open(kRunning, ReadSharedMemoryId(kRunning), &error) == 0)
        mutex = static_cast<pthread_mutex_t*>(
            local::MapObject(static_cast<const char*>(storage.header()) + local::MUTEX_NAME_AT,
                             sizeof(pthread_mutex_t)));
      const bool held = mutex != nullptr && pthread_mutex_lock(mutex) == 0;
      EXPECT_TRUE(held) << error;
      taken->set_value();
      release();
      if (held) pthread_mutex_unlock(mutex);
      if (mutex != nullptr) munmap(mutex, sizeof(pthread_mutex_t));
    });
  };

  std::promise<void> first, stopped;
  std::thread holder = hold(&first, [&] { stopped.get_future().wait(); });
  first.get_future().wait();
  std::string reply;
  std::thread asking([&] { reply = Exchange(Handshake("testdb")); });
  std::this_thread::sleep_for(milliseconds(kWaitMs * 3 / 2));
  StopServer(server);
  asking.join();
  stopped.set_value();
  holder.join();
  ASSERT_EQ(reply.size(), 46u) << reply << "\n" << Output();
  EXPECT_EQ(ReplyCode(reply), -21026);

  server = StartServer(kRunning);
  std::promise<void> second;
  holder = hold(&second, [] { std::this_thread::sleep_for(milliseconds(kWaitMs * 5 / 2)); });
  second.get_future().wait();
  const auto asked = steady_clock::now();
  TcpConnection client = Through(kRunning).Connect();
  EXPECT_EQ(client.status, 0);
  EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - asked).count(), 2 * kWaitMs);
  holder.join();
  client = TcpConnection();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  StopServer(server);
}

// A client that connects and sends nothing is closed without a byte once
// the peek's time-out has passed (shortened for the test), logged as a
// failed peek and a bad handshake; tolvek serves one connection at a time,
// so a client that came meanwhile gets its answer after that. A client
// that closes without sending is dropped the same way.
TEST_F(TolvekTest, ASilentClientIsDroppedAfterThePeekTimeOut) {
  Install();
  constexpr int32_t kPeekMs = 1500;
  const pid_t tolvek = StartTolvek({"HARBOUND_TEST_PEEK_TIMEOUT_MS=" + std::to_string(kPeekMs)});
  const size_t failed = Count(Output(), "Error occurred while setting up a new connection");
  const size_t bad = Count(Output(), "Invalid handshake sequence. Connection terminated.");
  const auto connected = steady_clock::now();
  const int silent = ConnectToTolvek();
  ASSERT_GE(silent, 0);
  std::string next_reply;
  std::chrono::steady_clock::time_point answered;
  std::thread next([&] {
    next_reply = Exchange(Handshake("nosuch"));
    answered = steady_clock::now();
  });
  pollfd p{silent, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  char byte;
  EXPECT_EQ(recv(silent, &byte, 1, 0), 0);  // closed, nothing sent
  const auto closed = steady_clock::now();
  close(silent);
  next.join();
  EXPECT_GE(duration_cast<milliseconds>(closed - connected).count(), kPeekMs - 100);
  EXPECT_EQ(ReplyCode(next_reply), -18501);
  // Answered only once the silent one was given up (which thread sees its
  // end first is the scheduler's choice).
  EXPECT_GE(duration_cast<milliseconds>(answered - connected).count(), kPeekMs - 100);
  EXPECT_TRUE(WaitFor([&] {
    return Count(Output(), "Invalid handshake sequence. Connection terminated.") == bad + 1;
  })) << Output();
  EXPECT_EQ(Count(Output(), "Error occurred while setting up a new connection"), failed + 1)
      << Output();

  // Closed at once without a byte: no wait, dropped as a bad handshake.
  const int quitter = ConnectToTolvek();
  ASSERT_GE(quitter, 0);
  close(quitter);
  EXPECT_TRUE(WaitFor([&] {
    return Count(Output(), "Invalid handshake sequence. Connection terminated.") == bad + 2;
  })) << Output();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
}

// A connection tolvek hands over and that never logs in falls under the
// server's LoginTimeout (here 1 s) as one of its own port's does: the
// server closes it after its handshake's reply, while a client that logged
// in through tolvek meanwhile goes on.
TEST_F(TolvekTest, AHandedOverConnectionThatNeverLogsInIsClosed) {
  CreateDatabase(kRunning,
                 "TCPPort=sz:<Name Server>\nStartupType=sz:Manual\nLoginTimeout=dword:1\n");
  Install();
  const pid_t running = StartServer(kRunning);
  const pid_t tolvek = StartTolvek();
  TcpConnection logged = Through(kRunning).Connect();
  ASSERT_EQ(logged.status, 0);
  const int idle = ConnectToTolvek();
  ASSERT_GE(idle, 0);
  const std::string hello = Handshake(kRunning);
  ASSERT_EQ(send(idle, hello.data(), hello.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(hello.size()));
  std::string reply;
  bool ended = false;
  for (const auto until = steady_clock::now() + seconds(30);
       !ended && steady_clock::now() < until;) {
    pollfd p{idle, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char piece[256];
    const ssize_t got = recv(idle, piece, sizeof piece, 0);
    if (got <= 0)
      ended = true;
    else
      reply.append(piece, static_cast<size_t>(got));
  }
  close(idle);
  EXPECT_EQ(ReplyCode(reply), 0) << "the server took the connection";
  EXPECT_TRUE(ended) << "the connection that never logged in is still open";
  EXPECT_EQ(tcp_scenarios::QueryRows(logged.session.get(),
                                     "SELECT COUNT(*) FROM SYSTEM.TABLES "
                                     "WHERE TABLE_ID < 0"),
            TextRows({{"0"}}));
  logged = TcpConnection();
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  StopServer(running);
}

// Without the Protocol value tolvek logs which value it missed and listens
// on nothing; it stays until it is stopped.
TEST_F(TolvekTest, NoProtocolNoListener) {
  Install(false);
  const pid_t tolvek = StartTolvek();
  const std::string out = Output();
  EXPECT_NE(out.find("Error retrieving network server parameters for TCP server. Value name "
                     "\"Protocol\"."),
            std::string::npos)
      << out;
  EXPECT_LT(out.find("Zavor Server Fatal Error"), out.find("Error retrieving")) << out;
  EXPECT_EQ(out.find(kStartedText), std::string::npos);
  EXPECT_EQ(Exchange(Handshake("TESTDB")), "(not connected)");
  EXPECT_EQ(OpenDescriptors(tolvek, "socket:"), 0);
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0);
}

}  // namespace
