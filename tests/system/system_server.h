// The whole system as its users meet it, for the system tests: a harbound
// process on a database hbcreate made, listening on a loopback port of the
// test's own, started, killed and started again; client sessions over real
// TCP/IP connections to it; client processes of this program that the
// driver starts and reads over a pipe.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/session.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "client/status.h"
#include "server/testing/tcp_session.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"

extern char** environ;

namespace system_test {

using harbound_test::kDb;
using Clock = std::chrono::steady_clock;

constexpr char kAdmin[] = "SYSADM";
constexpr char kAdminPassword[] = "secret";

// A session over its own TCP/IP connection; `status` is the connect's and
// login's.
using Connection = TcpConnection;

inline Connection Connect(int32_t port, const std::string& ident = kAdmin,
                          const std::string& password = kAdminPassword,
                          int32_t limit_ms = kTcpTestTimeoutMs) {
  return OpenTcp(port, kDb, ident, password, limit_ms);
}

// The rows of a query as text, its transaction committed after it; the
// failure's text in *error ("" when it ran).
inline std::vector<std::vector<std::string>> Rows(client::Session* s, const std::string& sql,
                                                  std::string* error) {
  client::SqlOutcome o = client::RunSql(s, sql);
  std::vector<std::vector<std::string>> out;
  if (o.status < 0 && o.status != ERR_NO_DATA) {
    *error = sql + ": " + client::FormatError(o);
    s->Rollback();
    return out;
  }
  for (const auto& row : o.rows) {
    std::vector<std::string> r;
    for (const client::Value& v : row) r.push_back(v.ToString());
    out.push_back(std::move(r));
  }
  s->Commit();
  return out;
}

using tcp_scenarios::RunCommitted;

// A routine defined as a client defines one (prepared with kind 3).
inline int32_t Define(client::Session* s, const std::string& sql) {
  int32_t rc = 0;
  {
    client::Statement st(s);
    client::PrepareOptions options;
    options.kind = 3;
    rc = st.Prepare(sql, options);
  }
  const int32_t end = rc < 0 ? s->Rollback() : s->Commit();
  return rc != 0 ? rc : end;
}

// The code a statement failed with: its first condition's, or its status;
// its transaction rolled back.
inline int32_t CodeOf(client::Session* s, const std::string& sql) {
  client::SqlOutcome o = client::RunSql(s, sql);
  s->Rollback();
  if (o.status >= 0) return o.status;
  return o.conditions.empty() ? o.status : o.conditions[0].native_error;
}

// A bufferpool just above the smallest the parameters allow (11 pages of 2 KB
// and 16 KB): a 20,000-row transaction and its apply swap pages out all the
// time they run.
constexpr char kSmallBufferpool[] = "Pages2K=dword:200\nPages16K=dword:70\nPages64K=dword:60\n";

// harbound run as a user runs it, on a port of the test's own.
class SystemServer : public harbound_test::HarboundProgram {
 protected:
  // DEMO made by hbcreate with the lines of `extra` in its section, and the
  // port it will listen on.
  void CreateOnPort(const std::string& extra = "") {
    port_ = harbound_test::FreeLoopbackPort();
    ASSERT_NE(port_, 0);
    Create("TCPPort=sz:" + std::to_string(port_) + "\n" + extra);
  }
  // Starts the server and waits until it says it started.
  pid_t StartServer() {
    const pid_t pid = Harbound({kDb});
    ++starts_;
    if (!WaitStarted(starts_)) {
      ADD_FAILURE() << "no start " << starts_ << "\n" << Output();
      return -1;
    }
    return pid;
  }
  // Starts the server and kills it before it may have finished (a kill in
  // the middle of its restart); the start is counted when it got so far.
  void StartAndKillEarly(std::chrono::milliseconds after) {
    const pid_t pid = Harbound({kDb});
    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
    harbound_test::WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
    std::erase(children_, pid);
    starts_ = harbound_test::Count(Output(), StartedLine());
    // The lock is free once the process is gone.
    harbound_test::WaitFor([&] { return LockFree(); }, std::chrono::seconds(10));
  }
  // Kills the server, which must have been running until then.
  void KillServer(pid_t pid) {
    kill(pid, SIGKILL);
    const int status = ExitStatus(pid);
    if (status != 1000 + SIGKILL) {
      const std::string out = Output();
      ADD_FAILURE() << "the server had ended already with " << status << "\n"
                    << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    }
    ASSERT_TRUE(harbound_test::WaitFor([&] { return LockFree(); }, std::chrono::seconds(10)));
  }
  void StopServer(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
  Connection Admin() const { return Connect(port_); }
  // The database made on a port (the small bufferpool), its server
  // started and `setup` run and committed by the administrator: the
  // server's process, or -1 when none started (the failure recorded).
  pid_t StartedWith(const std::vector<std::string>& setup) {
    CreateOnPort(kSmallBufferpool);
    if (testing::Test::HasFatalFailure()) return -1;
    const pid_t server = StartServer();
    if (server <= 0) {
      ADD_FAILURE() << "no server: " << Output();
      return -1;
    }
    Connection admin = Admin();
    EXPECT_EQ(admin.status, 0) << Output();
    if (admin.status == 0) {
      EXPECT_EQ(RunCommitted(admin.session.get(), setup), "");
      admin.session->Logout();
    }
    return server;
  }
  // An administrator's session whose transactions end as `automatic_end`
  // says (option class 10: 88, the client ends them; 89, the server ends
  // each statement's).
  Connection AdminEnding(int32_t automatic_end) const {
    Connection c = Admin();
    EXPECT_EQ(c.status, 0);
    if (c.status == 0) {
      EXPECT_EQ(c.session->SetAttributes({{10, automatic_end}}), 0);
    }
    return c;
  }
  // The database made, the server started (*server) and each connection
  // logged in as the administrator.
  void StartWithSessions(pid_t* server, std::initializer_list<Connection*> sessions) {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort());
    *server = StartServer();
    ASSERT_GT(*server, 0);
    for (Connection* c : sessions) {
      *c = Admin();
      ASSERT_EQ(c->status, 0) << Output();
    }
  }
  // Each connection logged out, then the server stopped when it was started.
  void StopWithSessions(pid_t server, std::initializer_list<Connection*> sessions) {
    for (Connection* c : sessions)
      if (c->session) c->session->Logout();
    if (server > 0) StopServer(server);
  }

  int32_t port_ = 0;
  size_t starts_ = 0;
};

// Client processes: this test program run again with only `test` (whose
// body reads its orders from the environment), each given `env` and
// writing its lines to the one pipe the driver reads (its descriptor 3);
// their other output goes to `log`.
class ClientProcesses {
 public:
  ClientProcesses() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~ClientProcesses() {
    KillAll();
    if (read_ >= 0) close(read_);
    if (write_ >= 0) close(write_);
  }
  ClientProcesses(const ClientProcesses&) = delete;
  ClientProcesses& operator=(const ClientProcesses&) = delete;

  bool Start(const std::string& test, const std::vector<std::string>& env, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_, 3);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env_text = env;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pids_.push_back(pid);
    return true;
  }
  // Reads what came within `wait`: whole lines only, appended to *lines.
  void Read(std::chrono::milliseconds wait, std::vector<std::string>* lines) {
    pollfd p{read_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return;
    char b[8192];
    const ssize_t k = read(read_, b, sizeof b);
    if (k <= 0) return;
    pending_.append(b, static_cast<size_t>(k));
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      lines->push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  // Waits until every client ended (killing those still there after
  // `limit`), reading their last lines; false when one had to be killed.
  bool Finish(std::chrono::milliseconds limit, std::vector<std::string>* lines) {
    const Clock::time_point end = Clock::now() + limit;
    bool all = true;
    while (!pids_.empty()) {
      Read(std::chrono::milliseconds(20), lines);
      std::erase_if(pids_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; });
      if (Clock::now() > end) {
        all = false;
        KillAll();
      }
    }
    // The pipe holds what they wrote last.
    for (int k = 0; k < 50; ++k) {
      const size_t before = lines->size() + pending_.size();
      Read(std::chrono::milliseconds(0), lines);
      if (lines->size() + pending_.size() == before) break;
    }
    return all;
  }
  void KillAll() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pids_.clear();
  }

 private:
  int read_ = -1, write_ = -1;
  std::vector<pid_t> pids_;
  std::string pending_;
};

// A client process's line to its driver: written whole in one write (a pipe
// takes writes of up to 4096 bytes whole, so the lines of several clients
// never mix).
inline void Say(const std::string& line) {
  const std::string text = line + "\n";
  const ssize_t n = write(3, text.data(), text.size());
  (void)n;
}

inline std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// A started server (small bufferpool) whose database the fixture's
// `Tables()` fills before each test; stopped after it.
class StartedServer : public SystemServer {
 protected:
  virtual std::vector<std::string> Tables() const = 0;
  void SetUp() override {
    server_ = StartedWith(Tables());
    ASSERT_GT(server_, 0);
    ASSERT_FALSE(HasFailure());
  }
  void TearDown() override {
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }

  pid_t server_ = -1;
};

// A started server and two admin sessions over TCP/IP of their own: one
// that runs statements over a table, one that defines it.
class TwoSessionServer : public SystemServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort());
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    runner_ = Admin();
    ASSERT_EQ(runner_.status, 0) << Output();
    definer_ = Admin();
    ASSERT_EQ(definer_.status, 0) << Output();
  }
  void TearDown() override {
    if (runner_.session) runner_.session->Logout();
    if (definer_.session) definer_.session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  client::Session* runner() { return runner_.session.get(); }
  client::Session* definer() { return definer_.session.get(); }

  pid_t server_ = 0;
  Connection runner_, definer_;
};

}  // namespace system_test
