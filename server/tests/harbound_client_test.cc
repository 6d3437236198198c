// The client library and hbsql against a started harbound over its TCP/IP
// port, on both request roads: hbsql runs a script; 32 clients run scripts
// on tables of their own while 32 more read a shared set, every query's
// rows SQLite's; a long fetch ends with -16229 soon after the cancel
// message and its connection goes on; a client process killed in its
// transaction or in the middle of a statement leaves no row, and its
// session (USECOUNT), its request thread and the table it read are given
// back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "client/message.h"
#include "client/one_shot.h"
#include "diag/tests/console_request.h"
#include "server/database_entry.h"
#include "server/shell_helpers.h"
#include "server/testing/tcp_scenarios.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace {

using namespace harbound_test;

constexpr const char* kRoads[] = {"Completion", "CommThreads"};
constexpr char kClientAdmin[] = "SYSADM";
constexpr char kClientPassword[] = "secret";

class HarboundClientTest : public HarboundProgram {
 protected:
  // DEMO started on `road`, listening on a free loopback port, with
  // channels for 80 users.
  pid_t Start(const std::string& road, const std::vector<std::string>& env = {}) {
    port_ = FreeLoopbackPort();
    registry_.Database(kDb, "TCPPort=sz:" + std::to_string(port_) + "\nRequestRoad=sz:" + road +
                                "\nUsers=dword:80\n");
    const pid_t pid = Harbound({kDb}, env);
    EXPECT_TRUE(WaitStarted(++starts_)) << Output();
    return pid;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
  tcp_scenarios::Server Server() const {
    return {port_, kDb, kClientAdmin, kClientPassword, "", -1};
  }

  int port_ = 0;
  size_t starts_ = 0;
};

// The server's statistics items (request 71) as the session sees them:
// one value an item, -1 for an item not answered.
std::vector<int32_t> Statistics(client::Session* s, const std::vector<int32_t>& items) {
  constexpr int32_t kCapacity = 40;
  client::Message m(71, kCapacity + 4);
  m.SetWord(4, s->usr());
  m.SetWord(5, 3 + static_cast<int32_t>(items.size()));
  m.SetWord(7, kCapacity);
  for (size_t i = 0; i < items.size(); ++i) m.SetWord(8 + static_cast<int32_t>(i), items[i]);
  std::vector<int32_t> values(items.size(), -1);
  if (s->Exchange(&m) != 0 || m.Word(3) != 0) return values;
  for (size_t i = 0; i < items.size(); ++i)
    if (m.Word(8 + 2 * static_cast<int32_t>(i)) == 1)
      values[i] = m.Word(9 + 2 * static_cast<int32_t>(i));
  return values;
}

// Sessions logged in and request threads busy (the asking request's own
// among them). The statements open and the storage in use are no measure
// of one session's end: the catalog's own statements, kept for every
// session, grow with the first sessions' work.
const std::vector<int32_t> kSessionCounts = {1, 50};

TEST_F(HarboundClientTest, HbsqlRunsAScript) {
  Create();
  const fs::path script = registry_.dir() / "script.sql";
  const fs::path out = registry_.dir() / "hbsql.out";
  const fs::path password = registry_.dir() / "password";
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    const std::string t = std::string("HB_") + road;
    std::ofstream(script) << "CREATE TABLE " << t
                          << " (K INT NOT NULL, V VARCHAR(8), PRIMARY KEY (K));\n"
                             "INSERT INTO "
                          << t << " VALUES (1, 'one'); INSERT INTO " << t
                          << " VALUES (2, 'two; 2');\n"
                             "UPDATE "
                          << t << " SET V = 'uno' WHERE K = 1; -- a comment; here\n"
                          << "SELECT K, V FROM " << t << " ORDER BY K DESC;\n";
    const std::string command = std::string(HBSQL_PROGRAM) + " --port " + std::to_string(port_) +
                                " --password-file " + password.string() + " demo <" +
                                script.string() + " >" + out.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
    EXPECT_EQ(ReadFile(out),
              "OK\n1 row changed\n1 row changed\n1 row changed\n"
              "K | V     \n"
              "--+-------\n"
              "2 | two; 2\n"
              "1 | uno   \n"
              "(2 rows)\n");
    // -c: a failed statement is the exit status 1, with the server's code,
    // SQLSTATE and text.
    const std::string failing =
        std::string(HBSQL_PROGRAM) + " --port " + std::to_string(port_) + " --password-file " +
        password.string() + " -c 'SELECT X FROM HB_NONE; SELECT 1' DEMO >" + out.string() + " 2>&1";
    const int status = std::system(failing.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(out).rfind("ERROR -12200 (SQLSTATE 42000): ", 0), 0u) << ReadFile(out);
    Stop(pid);
  }
}

TEST_F(HarboundClientTest, ConcurrentClientsGetSQLitesRows) {
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    const std::string r = road;
    tcp_scenarios::ClientsMatchSqlite(Server(), "W_" + r + "_", "SHARED_" + r, 32, 32);
    Stop(pid);
  }
}

// 64 clients connect and log in at the same moment, twice over, more than
// the listener's backlog of 5 and the request threads: every login gets in,
// and the server logs nothing but its start (no channel refused with
// -21024, none closed for want of storage).
TEST_F(HarboundClientTest, SixtyFourLoginsAtOnceAllGetIn) {
  constexpr int32_t kClients = 64;
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    for (int32_t round = 0; round < 2; ++round) {
      std::vector<int32_t> status(kClients, 1);
      std::vector<std::thread> threads;
      for (int32_t c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
          TcpConnection conn = Server().Connect();
          status[static_cast<size_t>(c)] = conn.status;
          if (conn.status == 0) status[static_cast<size_t>(c)] = conn.session->Commit();
        });
      for (auto& t : threads) t.join();
      for (int32_t c = 0; c < kClients; ++c)
        EXPECT_EQ(status[static_cast<size_t>(c)], 0) << "round " << round << " client " << c;
    }
    const std::string log = Log();
    EXPECT_EQ(Count(log, "<"), Count(log, "<Information>")) << log;
    Stop(pid);
  }
}

// NamedPipe "<Database Name>": the server listens on the Unix-domain
// socket "<run directory>/pipe/DEMO" beside its TCP/IP port, reports flag 4
// to Get Handle, and clients over the pipe get SQLite's rows on both roads.
// The stop removes the socket file.
TEST_F(HarboundClientTest, PipeClientsGetSQLitesRows) {
  Create();
  registry_.Database(kDb, "NamedPipe=sz:<Database Name>\nSharedMemoryId=dword:" +
                              std::to_string(FreshSharedMemoryId()) + "\n");
  const fs::path pipe = registry_.dir() / "run" / "pipe" / kDb;
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    EXPECT_TRUE(fs::is_socket(pipe));
    local::StorageClient storage;
    std::string error;
    ASSERT_EQ(storage.Open(kDb, ReadSharedMemoryId(kDb), &error), 0) << error;
    local::OneShotRecord handle;
    handle.set(local::OS_FUNCTION, local::FN_GET_HANDLE);
    ASSERT_EQ(storage.Request(&handle), 0);
    EXPECT_EQ(handle.get(local::OS_DATA), local::FLAG_LOCAL | local::FLAG_TCP | local::FLAG_PIPE);
    storage.Close();
    tcp_scenarios::Server server = Server();
    server.pipe = pipe.string();
    const std::string r = road;
    tcp_scenarios::ClientsMatchSqlite(server, "P_" + r + "_", "PSHARED_" + r, 8, 8);
    Stop(pid);
    EXPECT_FALSE(fs::exists(pipe));
  }
}

// A database name of 128 characters, the longest a database may have: the
// paths of its doorbell, hand-over socket and named pipe would not fit a
// socket address, so their files are named by a digest. The server starts,
// and local, pipe and TCP/IP clients reach it and get SQLite's rows; the
// stop leaves none of its socket files. It failed to start with -21018.
TEST_F(HarboundClientTest, ADatabaseNameOf128CharactersIsReachedOnEveryRoad) {
  const std::string name = "L" + std::string(127, 'N');
  const fs::path password = registry_.dir() / "password";
  std::ofstream(password) << kClientPassword << "\n";
  const fs::path home = registry_.dir() / "long";
  ASSERT_EQ(ExitStatus(Spawn(HBCREATE_PROGRAM, {"--home", home.string(), "--password-file",
                                                password.string(), name})),
            0)
      << Output();
  port_ = FreeLoopbackPort();
  const int32_t id = FreshSharedMemoryId();
  registry_.Database(name, "TCPPort=sz:" + std::to_string(port_) +
                               "\nNamedPipe=sz:<Database Name>\nSharedMemoryId=dword:" +
                               std::to_string(id) + "\n");
  const pid_t pid = Harbound({name});
  // The banner wraps the long name.
  ASSERT_TRUE(WaitFor([&] { return Output().find(" STARTED at") != std::string::npos; }))
      << Output();
  const fs::path run = registry_.dir() / "run";
  ASSERT_GE((run / name).string().size(), sizeof(sockaddr_un::sun_path));
  EXPECT_TRUE(fs::is_socket(local::PipePath(name)));

  struct Road {
    const char* what;
    std::string pipe;
    int32_t local_id;
  };
  for (const Road& road : {Road{"TCP/IP", "", -1}, Road{"pipe", local::PipePath(name), -1},
                           Road{"local", "", ReadSharedMemoryId(name)}}) {
    SCOPED_TRACE(road.what);
    const tcp_scenarios::Server server{port_,           name,      kClientAdmin,
                                       kClientPassword, road.pipe, road.local_id};
    const std::string r = std::string(road.what).substr(0, 1);
    tcp_scenarios::ClientsMatchSqlite(server, "N" + r + "_", "NSHARED_" + r, 2, 2);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  for (const auto& entry : fs::recursive_directory_iterator(run))
    EXPECT_FALSE(entry.is_socket()) << entry.path();
}

// Local clients (the shared memory storage and the doorbell) get SQLite's
// rows on both roads; with 50 connected at once "Local Pids" gives 40
// pids, and the buffers of clients that ended are free again; a stop with
// local clients connected ends them.
TEST_F(HarboundClientTest, LocalClientsGetSQLitesRows) {
  Create();
  registry_.Database(kDb, "SharedMemoryId=dword:" + std::to_string(FreshSharedMemoryId()) + "\n");
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    tcp_scenarios::Server server = Server();
    server.local_id = ReadSharedMemoryId(kDb);
    const std::string r = road;
    tcp_scenarios::ClientsMatchSqlite(server, "L_" + r + "_", "LSHARED_" + r, 8, 8);

    std::vector<TcpConnection> clients;
    for (int i = 0; i < 50; ++i) {
      clients.push_back(server.Connect());
      ASSERT_EQ(clients.back().status, 0) << i;
    }
    local::StorageClient storage;
    std::string error;
    ASSERT_EQ(storage.Open(kDb, server.local_id, &error), 0) << error;
    local::OneShotRecord pids;
    pids.set(local::OS_FUNCTION, local::FN_LOCAL_PIDS);
    ASSERT_EQ(storage.Request(&pids), 0);
    EXPECT_EQ(pids.get(local::OS_RC), 0);
    ASSERT_EQ(pids.get(local::OS_BSXIX), 40);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(pids.get(local::OS_DATA + 4 * i), getpid()) << i;
    // Clients that end give their buffers back; two stay through the stop.
    for (size_t i = 2; i < clients.size(); ++i) {
      EXPECT_EQ(clients[i].session->Logout(), 0);
      clients[i].local->Close();
    }
    EXPECT_TRUE(WaitFor([&] {
      pids.set(local::OS_FUNCTION, local::FN_LOCAL_PIDS);
      return storage.Request(&pids) == 0 && pids.get(local::OS_BSXIX) == 2;
    }));
    storage.Close();
    Stop(pid);
    std::vector<uint8_t> request(12, 0);
    EXPECT_EQ(clients[0].local->Exchange(&request), ERR_SERVER_NO_REPLY_CONNECTION);
  }
}

// REPORT USER run over a local client's own channel names each client's
// protocol and, for the local and the pipe client, the operating-system
// user of the process that connected (upper case); a TCP/IP client's is
// blank and its node the peer's address.
TEST_F(HarboundClientTest, ReportUserNamesTheOsUserOfLocalAndPipeClients) {
  Create();
  registry_.Database(kDb, "NamedPipe=sz:<Database Name>\nSharedMemoryId=dword:" +
                              std::to_string(FreshSharedMemoryId()) + "\n");
  const pid_t pid = Start("Completion");
  tcp_scenarios::Server local_server = Server(), pipe_server = Server();
  local_server.local_id = ReadSharedMemoryId(kDb);
  pipe_server.pipe = (registry_.dir() / "run" / "pipe" / kDb).string();
  TcpConnection local = local_server.Connect(), pipe = pipe_server.Connect(),
                tcp = Server().Connect();
  ASSERT_EQ(local.status, 0);
  ASSERT_EQ(pipe.status, 0);
  ASSERT_EQ(tcp.status, 0);
  std::string os_user = AccountName(geteuid());
  ASSERT_FALSE(os_user.empty());
  for (char& c : os_user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The column is 13 wide; a longer name ends its line.
  const std::string column = os_user.size() < 13 ? os_user + std::string(13 - os_user.size(), ' ')
                                                 : os_user + "\n" + std::string(54, ' ');
  char node[16];
  std::snprintf(node, sizeof node, "%08X", static_cast<unsigned>(getpid()));
  const std::string report = ConsoleOutput(*local.session, "REPORT USER");
  EXPECT_NE(report.find(column + "Local  " + node + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find(column + "Pipe   \n"), std::string::npos) << report;
  EXPECT_NE(report.find(std::string(13, ' ') + "TCP    127.0.0.1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nTotal of 3 users\n"), std::string::npos) << report;
  // The local communication storage's report shows the local client's
  // buffer in use after buffer 0 and the one-shot record.
  const std::string shm = ConsoleOutput(*local.session, "REPORT CK SHM");
  const size_t head = shm.find("\nDUMP OF COMM BUFFERS:\nBuf: 0 V"),
               record = shm.find("One shot request buffer: Size: ");
  EXPECT_NE(head, std::string::npos) << shm;
  EXPECT_LT(head, record) << shm;
  EXPECT_NE(shm.find("\nBuf: ", record), std::string::npos) << shm;
  for (TcpConnection* c : {&local, &pipe, &tcp}) EXPECT_EQ(c->session->Logout(), 0);
  Stop(pid);
}

// Messages longer than a client buffer's data area (64000 bytes less the
// header) go in pieces both ways: a query of 66 KB of text and a fetch of
// 1500 rows in one block of 240 KB give over the local channel what they
// give over TCP/IP, on both roads.
TEST_F(HarboundClientTest, LongLocalMessagesGoInPieces) {
  Create();
  registry_.Database(kDb, "SharedMemoryId=dword:" + std::to_string(FreshSharedMemoryId()) + "\n");
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    tcp_scenarios::Server local_server = Server();
    local_server.local_id = ReadSharedMemoryId(kDb);
    TcpConnection tcp = Server().Connect(), local = local_server.Connect();
    ASSERT_EQ(tcp.status, 0);
    ASSERT_EQ(local.status, 0);
    const std::string t = std::string("LP_") + road;
    ASSERT_EQ(tcp_scenarios::RunCommitted(
                  local.session.get(),
                  {"CREATE TABLE " + t + " (K INT NOT NULL, V VARCHAR(60), PRIMARY KEY (K))"}),
              "");
    std::vector<std::string> inserts;
    for (int k = 0; k < 1500; ++k)
      inserts.push_back("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", '" +
                        std::string(40, static_cast<char>('a' + k % 26)) + std::to_string(k) +
                        "')");
    for (const std::string& insert : inserts)
      ASSERT_EQ(client::RunSql(local.session.get(), insert).status, 0) << insert;
    ASSERT_EQ(local.session->Commit(), 0);
    std::string in = "SELECT K, V FROM " + t + " WHERE K IN (";
    for (int k = 0; k < 10000; ++k) in += (k ? ", " : "") + std::to_string(k * 13);
    in += ") ORDER BY K";
    ASSERT_GT(in.size(), 66000u);
    const client::SqlOutcome by_tcp = client::RunSql(tcp.session.get(), in);
    const client::SqlOutcome by_local = client::RunSql(local.session.get(), in);
    EXPECT_EQ(by_local.status, by_tcp.status);
    EXPECT_EQ(AsText(by_local), AsText(by_tcp));
    tcp.session->Commit();
    local.session->Commit();
    std::vector<std::vector<client::Value>> rows[2];
    for (int i = 0; i < 2; ++i) {
      client::Statement all(i == 0 ? tcp.session.get() : local.session.get());
      ASSERT_EQ(all.Prepare("SELECT K, V FROM " + t + " ORDER BY K"), 0);
      EXPECT_EQ(all.FetchAll(60000, &rows[i]), 0);
    }
    EXPECT_EQ(rows[1].size(), 1500u);
    client::SqlOutcome a, b;
    a.rows = rows[0];
    b.rows = rows[1];
    EXPECT_EQ(AsText(a), AsText(b));
    tcp.session->Logout();
    local.session->Logout();
    Stop(pid);
  }
}

// With 3 request threads on the completion road the spin threshold is 2:
// one local client is served in spin mode (a request thread holds its
// buffer, server wake state 1 to 3), three are served in pipe mode (4),
// and when two of them end the one left spins again; SQL runs in both.
// The server's first connection spins by its own connect: the channel's
// pipe mode was set after the connect count had switched it to spin mode,
// so only another channel's later end brought it there.
TEST_F(HarboundClientTest, OneLocalClientSpinsThreeGoByPipe) {
  Create();
  registry_.Database(kDb, "RequestThreads=dword:3\nSharedMemoryId=dword:" +
                              std::to_string(FreshSharedMemoryId()) + "\n");
  const pid_t pid = Start("Completion");
  tcp_scenarios::Server server = Server();
  server.local_id = ReadSharedMemoryId(kDb);
  auto spinning = [](const TcpConnection& c) {
    const int32_t state = local::Word(c.local->buffer(), local::CB_SERVER_WAKE).load();
    return state >= local::SERVER_AWAKE && state <= local::SERVER_COMPLETE &&
           local::Word(c.local->buffer(), local::CB_REQUEST_THREAD).load() != 0;
  };
  auto by_pipe = [](const TcpConnection& c) {
    return local::Word(c.local->buffer(), local::CB_SERVER_WAKE).load() == local::SERVER_PIPE_MODE;
  };
  auto query = [](const TcpConnection& c) {
    const client::SqlOutcome o = client::RunSql(c.session.get(), "SELECT COUNT(*) FROM SPSHARED");
    c.session->Commit();
    return o.status;
  };
  std::vector<TcpConnection> clients;
  clients.push_back(server.Connect());
  ASSERT_EQ(clients[0].status, 0);
  EXPECT_TRUE(WaitFor([&] { return spinning(clients[0]); }));
  // The scenario's two clients put it in pipe mode for their time.
  tcp_scenarios::ClientsMatchSqlite(server, "SP_", "SPSHARED", 1, 0);
  EXPECT_TRUE(WaitFor([&] { return spinning(clients[0]); }));
  EXPECT_EQ(query(clients[0]), 0);
  for (int i = 1; i < 3; ++i) {
    clients.push_back(server.Connect());
    ASSERT_EQ(clients.back().status, 0);
  }
  EXPECT_TRUE(WaitFor([&] {
    return by_pipe(clients[0]) && by_pipe(clients[1]) && by_pipe(clients[2]) &&
           local::Word(clients[0].local->buffer(), local::CB_REQUEST_THREAD).load() == 0;
  }));
  for (const TcpConnection& c : clients) EXPECT_EQ(query(c), 0);
  for (int i = 1; i < 3; ++i) {
    clients[static_cast<size_t>(i)].session->Logout();
    clients[static_cast<size_t>(i)].local->Close();
  }
  EXPECT_TRUE(WaitFor([&] { return spinning(clients[0]); }));
  EXPECT_EQ(query(clients[0]), 0);
  Stop(pid);
}

TEST_F(HarboundClientTest, ANameHeldInAKeptTransactionRefusesOthersAtOnceItsEndGetsThrough) {
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    tcp_scenarios::HeldNameRefusesOthersAtOnce(Server(), std::string("HELD_") + road, 24);
    Stop(pid);
  }
}

// Every request given way once (the server's test seam) and resumed by
// whichever request thread is free: a writer's script and a reader's
// queries (every other round), six times over on each road, give SQLite's rows. A scan resumed
// on another thread took the prefix length another scan had left in that
// thread's work entry, and a searched DELETE or UPDATE found no row in
// about one script in four.
TEST_F(HarboundClientTest, RequestsGivingWayAndResumedOnAnyThreadGiveSQLitesRows) {
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road, {"HARBOUND_TEST_INTERRUPT_REQUESTS=1"});
    for (int32_t round = 0; round < 6; ++round) {
      const std::string r = std::string(road) + "_" + std::to_string(round);
      tcp_scenarios::ClientsMatchSqlite(Server(), "RQ_" + r + "_", "RQS_" + r, 1, round % 2);
    }
    Stop(pid);
  }
}

TEST_F(HarboundClientTest, ACancelEndsALongFetchAndTheConnectionGoesOn) {
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    TcpConnection c = Server().Connect();
    ASSERT_EQ(c.status, 0);
    tcp_scenarios::LongFetchIsCancelled(c, std::string("LONG_") + road);
    c = TcpConnection{};
    Stop(pid);
  }
}

TEST(HarboundClientChild, InsertsWithoutACommitAndWaits) {
  tcp_scenarios::ChildInsertsAndWaits();
}

TEST_F(HarboundClientTest, AClientKilledInItsTransactionLeavesNoRow) {
  Create();
  for (const char* road : kRoads) {
    SCOPED_TRACE(road);
    pid_t pid = Start(road);
    const std::string table = std::string("KILLED_") + road;
    // The server tells no one when it has ended the killed connection's
    // session: a moment is given to it, and its rows are looked for again
    // after a stop and start, which ends every session.
    tcp_scenarios::KilledClientLeavesNoRow(Server(), table,
                                           "HarboundClientChild.InsertsWithoutACommitAndWaits", [] {
                                             std::this_thread::sleep_for(milliseconds(300));
                                             return true;
                                           });
    // A connection lost is closed without a log line.
    EXPECT_EQ(Output().find("21036"), std::string::npos) << Output();
    EXPECT_EQ(Log().find("21036"), std::string::npos) << Log();
    Stop(pid);
    pid = Start(road);
    TcpConnection c = Server().Connect();
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(tcp_scenarios::QueryRows(c.session.get(), "SELECT K FROM " + table), TextRows{{"2"}});
    c = TcpConnection{};
    Stop(pid);
  }
}

// The same with the client over the local channel (its doorbell connection
// ends with it) and over the named pipe.
TEST_F(HarboundClientTest, AClientKilledInAStatementEndsItsSessionAndRequest) {
  Create();
  registry_.Database(kDb, "SharedMemoryId=dword:" + std::to_string(FreshSharedMemoryId()) + "\n");
  for (const char* road : kRoads) {
    for (const char* over : {"tcp", "local", "pipe"}) {
      SCOPED_TRACE(std::string(road) + " " + over);
      const pid_t pid = Start(road);
      const std::string r = std::string(road) + "_" + over;
      tcp_scenarios::Server server = Server();
      if (std::string(over) == "local") server.local_id = ReadSharedMemoryId(kDb);
      if (std::string(over) == "pipe")
        server.pipe = (registry_.dir() / "run" / "pipe" / kDb).string();
      // A connection of its own watches the counts: the scenario's own
      // connection makes tables meanwhile.
      TcpConnection watch = Server().Connect();
      ASSERT_EQ(watch.status, 0);
      std::vector<int32_t> before;
      tcp_scenarios::Killing killing;
      killing.long_table = "KILLED_LONG_" + r;
      killing.spawning = [&] { before = Statistics(watch.session.get(), kSessionCounts); };
      std::vector<int32_t> after;
      tcp_scenarios::KilledClientLeavesNoRow(
          server, "KILLED_IN_" + r, "HarboundClientChild.InsertsWithoutACommitAndWaits",
          [&] {
            after = Statistics(watch.session.get(), kSessionCounts);
            return after == std::vector<int32_t>{before[0], 1};
          },
          killing);
      // The watching session and the scenario's own before, and again after.
      EXPECT_EQ(before[0], 2);
      EXPECT_EQ(after, (std::vector<int32_t>{2, 1}));
      // Nothing of the killed query holds the table it read.
      EXPECT_EQ(tcp_scenarios::RunCommitted(
                    watch.session.get(), {"DELETE FROM " + killing.long_table + " WHERE K < 10"}),
                "");
      EXPECT_EQ(tcp_scenarios::QueryRows(watch.session.get(),
                                         "SELECT COUNT(*) FROM " + killing.long_table),
                TextRows{{"390"}});
      EXPECT_EQ(Output().find("21036"), std::string::npos) << Output();
      watch = TcpConnection{};
      Stop(pid);
    }
  }
}

}  // namespace
