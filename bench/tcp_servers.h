// The servers a benchmark over TCP/IP loopback compares: harbound over a
// database hbcreate makes in a temporary registry and directory, started on
// a request road, and a throwaway PostgreSQL 15 cluster listening on
// loopback (as the user postgres when run as root). Each benchmark gives
// the name and password of its database and what each server is loaded
// with; everything stops and the directory goes with the object.
#pragma once

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace bench_tcp {

namespace fs = std::filesystem;

inline const char* const kPg = "/usr/lib/postgresql/15/bin";

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pieces of a command line joined (a stream, where a chain of string
// additions draws g++'s false bounds warnings once inlined).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::ostringstream s;
  (s << ... << parts);
  return s.str();
}

inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The suite's smoke run measures nothing: its server gets a bufferpool of
// 18 MB instead of one sized by the machine's memory, which it would lay
// out buffer by buffer at each start. A measured run keeps the default.
inline const bool kSmokeRun = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
inline constexpr char kSmokeBufferpool[] =
    "Pages2K=dword:2000\nPages16K=dword:400\nPages64K=dword:128\n";

// HARBOUND_BENCH_SETTINGS: registry lines added to harbound's section, e.g.
// "GroupCommitWait=dword:0" (lines separated by ';'), to measure a setting
// against its default in one sitting.
inline std::string Settings() {
  const char* v = std::getenv("HARBOUND_BENCH_SETTINGS");
  std::string lines = v ? v : "";
  for (char& c : lines)
    if (c == ';') c = '\n';
  return lines.empty() ? lines : lines + "\n";
}

class TcpServers {
 public:
  // `load_harbound` runs once, after harbound's first start; `pg_load` is
  // SQL run once on the new cluster.
  TcpServers(std::string db, std::string password, std::function<std::string()> load_harbound,
             std::string pg_load)
      : db_(std::move(db)),
        password_(std::move(password)),
        load_harbound_(std::move(load_harbound)),
        pg_load_(std::move(pg_load)) {}
  ~TcpServers() { Stop(); }
  std::string failure;

  std::string Prepare() {
    char tmpl[] = "/tmp/bench_tcp_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return "no temporary directory";
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    setenv("ZAVOR_REGISTRY", (dir_ / "registry").c_str(), 1);
    setenv("ZAVOR_RUNDIR", (dir_ / "run").c_str(), 1);
    std::ofstream(dir_ / "password") << password_ << "\n";
    if (Run(Cat(HBCREATE, " --home ", (dir_ / "db").string(), " --password-file ",
                (dir_ / "password").string(), " ", db_, " >", (dir_ / "hbcreate.out").string(),
                " 2>&1")) != 0)
      return "hbcreate failed: " + ReadFile(dir_ / "hbcreate.out");
    return StartPostgres();
  }

  // harbound on `road`, loaded on the first start.
  std::string StartHarbound(const std::string& road) {
    if (harbound_ > 0 && road == road_) return "";
    StopHarbound();
    road_ = road;
    port_ = harbound_test::FreeLoopbackPort();
    std::ofstream(dir_ / "registry", std::ios::app)
        << "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\" << db_
        << "]\nTCPAddress=sz:127.0.0.1\nTCPPort=sz:" << port_ << "\nRequestRoad=sz:" << road
        << "\nUsers=dword:80\nSharedMemoryId=dword:" << shm_id() << "\n"
        << (kSmokeRun ? kSmokeBufferpool : "") << Settings();
    const fs::path out = dir_ / Cat("harbound_", road, ".out");
    // The last start's output would pass for this one's before the child
    // has truncated it.
    fs::remove(out);
    harbound_ = fork();
    if (harbound_ == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      // HARBOUND_BENCH_PROGRAM runs another build's harbound on the same
      // database (a figure before a change against one after, in one run).
      const char* program = std::getenv("HARBOUND_BENCH_PROGRAM");
      if (program == nullptr || *program == '\0') program = HARBOUND;
      execl(program, program, db_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         ReadFile(out).find("STARTED at") == std::string::npos;) {
      if (std::chrono::steady_clock::now() > until ||
          waitpid(harbound_, nullptr, WNOHANG) == harbound_)
        return "harbound did not start: " + ReadFile(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!loaded_) {
      if (std::string why = load_harbound_(); !why.empty()) return why;
      loaded_ = true;
    }
    return "";
  }

  // harbound stopped and started again on its road (its load kept): what
  // its last start held in memory alone is gone.
  std::string RestartHarbound() {
    const std::string road = road_;
    StopHarbound();
    return StartHarbound(road);
  }

  int32_t harbound_port() const { return port_; }
  // The directory (harbound's output and log among it) stays for a look
  // after a run that went wrong.
  void KeepForALook() { keep_ = true; }
  // `session` over `transport`, connected to harbound by TCP/IP and logged
  // in as SYSADM: 0 or the first failure's status.
  int32_t HarboundLogin(client::TcpTransport* transport, client::Session* session) const {
    int32_t rc = transport->Open("127.0.0.1", port_, 60000);
    if (rc == 0) rc = session->Connect(db_, "SYSADM", password_);
    return rc;
  }
  // The local storage's id: the program's own, so that no other server's
  // storage holds the name.
  static int32_t shm_id() { return static_cast<int32_t>(getpid() % 100000) * 100 + 7; }
  std::string pg_conninfo() const {
    return "host=127.0.0.1 port=" + std::to_string(pg_port_) + " user=postgres dbname=postgres";
  }
  // Over the cluster's Unix-domain socket (its directory).
  std::string pg_unix_conninfo() const {
    return "host=" + (dir_ / "pg").string() + " port=" + std::to_string(pg_port_) +
           " user=postgres dbname=postgres";
  }
  // The temporary directory (its registry is the environment's), the
  // database and its administrator's password.
  const fs::path& dir() const { return dir_; }
  const std::string& database() const { return db_; }
  const std::string& password() const { return password_; }

 private:
  std::string AsPostgres(const std::string& command) const {
    return getuid() == 0 ? "runuser -u postgres -- " + command : command;
  }

  std::string StartPostgres() {
    const fs::path pg = dir_ / "pg";
    fs::create_directories(pg);
    if (getuid() == 0 && Run("chown postgres " + pg.string()) != 0) return "chown failed";
    if (Run(AsPostgres(
            Cat(kPg, "/initdb -D ", pg.string(), " -A trust -U postgres >/dev/null 2>&1"))) != 0)
      return "initdb failed (apt-get install postgresql-15)";
    pg_port_ = harbound_test::FreeLoopbackPort();
    if (Run(AsPostgres(Cat(kPg, "/pg_ctl -D ", pg.string(), " -w -l ", (pg / "log").string(),
                           " -o '-p ", pg_port_, " -k ", pg.string(),
                           " -c listen_addresses=127.0.0.1' start >/dev/null 2>&1"))) != 0)
      return "pg_ctl start failed";
    pg_started_ = true;
    PGconn* c = PQconnectdb(pg_conninfo().c_str());
    std::string failure;
    if (PQstatus(c) != CONNECTION_OK) failure = PQerrorMessage(c);
    if (failure.empty()) {
      PGresult* r = PQexec(c, pg_load_.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK) failure = PQerrorMessage(c);
      PQclear(r);
    }
    PQfinish(c);
    return failure;
  }

  void StopHarbound() {
    if (harbound_ <= 0) return;
    int status = 0;
    if (waitpid(harbound_, &status, WNOHANG) == harbound_) {
      // The server ended before its stop: its output, its log and any core
      // stay in the kept directory for a look.
      keep_ = true;
      std::fprintf(stderr, "harbound ended before its stop (wait status 0x%x); its output:\n%s\n",
                   static_cast<unsigned>(status),
                   ReadFile(dir_ / Cat("harbound_", road_, ".out")).c_str());
    } else {
      kill(harbound_, SIGTERM);
      waitpid(harbound_, nullptr, 0);
    }
    harbound_ = 0;
  }

  void Stop() {
    StopHarbound();
    if (pg_started_)
      Run(AsPostgres(
          Cat(kPg, "/pg_ctl -D ", (dir_ / "pg").string(), " -m immediate stop >/dev/null 2>&1")));
    pg_started_ = false;
    if (keep_) {
      std::fprintf(stderr, "kept for a look: %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  std::string db_, password_;
  std::function<std::string()> load_harbound_;
  std::string pg_load_;
  fs::path dir_;
  std::string road_;
  pid_t harbound_ = 0;
  int32_t port_ = 0, pg_port_ = 0;
  bool pg_started_ = false, loaded_ = false, keep_ = false;
};

// A session logged in to `servers`' harbound as SYSADM; `open` says whether
// the login went through.
// A login to harbound, started on the completion road if it is not
// running: `why` empty, or what a benchmark skips for.
struct HarboundConnection {
  client::TcpTransport t;
  client::Session s{&t};
  std::string why;
  explicit HarboundConnection(TcpServers& servers) {
    why = servers.failure;
    if (why.empty()) why = servers.StartHarbound("Completion");
    if (why.empty() && servers.HarboundLogin(&t, &s) != 0) why = "no login to harbound";
  }
};

// The cheapest request harbound serves on a connection of its own: the
// server's information of kind 6 (the packet size the server works with,
// 32), no statement and no table. Empty when the login failed.
inline std::function<bool(int32_t)> HarboundFloorRequest(TcpServers& servers) {
  struct Conn {
    client::TcpTransport t;
    client::Session s{&t};
  };
  auto c = std::make_shared<Conn>();
  const int32_t rc = servers.HarboundLogin(&c->t, &c->s);
  if (rc != 0) {
    std::fprintf(stderr, "harbound client: %d\n", rc);
    return {};
  }
  return [c](int32_t) {
    constexpr int32_t kCapacity = 60;
    client::Message m(70, kCapacity + 4);
    m.SetWord(3, 6);
    m.SetWord(4, c->s.usr());
    m.SetWord(7, kCapacity);
    return c->s.Exchange(&m) == 0 && m.Word(3) == 0 && m.Word(8) == 32;
  };
}

// PostgreSQL's cheapest round trip on a connection of its own: an empty
// query.
inline std::function<bool(int32_t)> PostgresFloorRequest(const TcpServers& servers) {
  PGconn* raw = PQconnectdb(servers.pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (PQstatus(raw) != CONNECTION_OK) return {};
  return [c](int32_t) {
    PGresult* r = PQexec(c.get(), "");
    const bool good = PQresultStatus(r) == PGRES_EMPTY_QUERY;
    PQclear(r);
    return good;
  };
}

// The milliseconds a round of each of `runs` runs of `rounds_per_run`
// rounds, in the order run, and the rounds that answered false.
struct TimedRuns {
  std::vector<double> ms_per_round;
  int64_t failures = 0;
  double median() const {
    std::vector<double> sorted = ms_per_round;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

// A statement through our client, its transaction ended; 0 or the status.
inline int32_t Define(client::Session* s, const std::string& sql) {
  client::Statement st(s);
  const int32_t rc = st.Prepare(sql);
  return rc != 0 ? rc : s->Commit();
}

inline void TimeRounds(int32_t runs, int32_t rounds_per_run, const std::function<bool()>& round,
                       TimedRuns* out) {
  using Clock = std::chrono::steady_clock;
  for (int32_t r = 0; r < runs; ++r) {
    const Clock::time_point start = Clock::now();
    for (int32_t k = 0; k < rounds_per_run; ++k)
      if (!round()) ++out->failures;
    out->ms_per_round.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds_per_run);
  }
}

}  // namespace bench_tcp
