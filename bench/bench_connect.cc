// Connection set-up over TCP/IP loopback, one client connecting again and
// again: through tolvek (connect to tolvek's port, the handshake peeked,
// the socket handed to harbound, the login on harbound, the close),
// straight to harbound's own port (the same without tolvek), and
// PostgreSQL 15's through libpq (PQconnectdb and PQfinish: its startup,
// authentication "trust" and its backend's fork). The servers are started
// by the program (bench/tcp_servers.h), tolvek by this one.
//
// Each case runs five rounds of connections; the median round counts.
// Counter "us_per_connect"; at the end "connect_ratio" of tolvek's and of
// harbound's own port over PostgreSQL's (at most 1 is the goal). With
// HARBOUND_BENCH_SMOKE set each round is a few connections.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/tcp_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kSmoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
const int32_t kConnectsPerRound = kSmoke ? 3 : 200;
const int32_t kRounds = kSmoke ? 1 : 5;
constexpr char kDb[] = "BENCHCONN";
constexpr char kPassword[] = "secret";

bench_tcp::TcpServers* g_servers = nullptr;
std::map<std::string, double> g_us_per_connect;

// tolvek on a port of its own in front of the servers' harbound: its
// PathName a folder holding harbound, its TCP values in the servers'
// registry. Stopped with the object.
class Tolvek {
 public:
  ~Tolvek() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string Start() {
    if (pid_ > 0) return "";
    namespace fs = std::filesystem;
    const fs::path install = g_servers->dir() / "install";
    fs::create_directories(install);
    std::error_code ec;
    fs::create_symlink(HARBOUND, install / "harbound", ec);
    port_ = harbound_test::FreeLoopbackPort();
    std::ofstream(g_servers->dir() / "registry", std::ios::app)
        << "[SOFTWARE\\Zavor\\Zavor SQL\\9.1]\nPathName=sz:" << install.string()
        << "\n[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\TCP]\nService=sz:" << port_
        << "\nAddress=sz:127.0.0.1\nProtocol=sz:TCP\nPeekHandshakeTimeout=dword:10\n";
    const fs::path out = g_servers->dir() / "tolvek.out";
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(TOLVEK, TOLVEK, static_cast<char*>(nullptr));
      _exit(127);
    }
    for (const auto until = Clock::now() + std::chrono::seconds(30);
         bench_tcp::ReadFile(out).find("network server started.") == std::string::npos;) {
      if (Clock::now() > until || waitpid(pid_, nullptr, WNOHANG) == pid_)
        return "tolvek did not start: " + bench_tcp::ReadFile(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  int32_t port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int32_t port_ = 0;
};
Tolvek* g_tolvek = nullptr;

// Rounds of `connect` (false: a failure); the median round's time a
// connection.
void RunConnects(benchmark::State& state, const std::string& name,
                 const std::function<bool()>& connect) {
  int64_t failures = 0;
  std::vector<double> rounds;
  for (auto _ : state) {
    for (int32_t r = 0; r < kRounds; ++r) {
      const Clock::time_point start = Clock::now();
      for (int32_t c = 0; c < kConnectsPerRound; ++c)
        if (!connect()) ++failures;
      rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                       kConnectsPerRound);
    }
  }
  std::sort(rounds.begin(), rounds.end());
  const double us = rounds.empty() ? 0 : rounds[rounds.size() / 2];
  g_us_per_connect[name] = us;
  state.counters["us_per_connect"] = us;
  state.counters["failures"] = static_cast<double>(failures);
}

// A login to harbound as SYSADM on `port`, then the logout and close.
bool HarboundConnect(int32_t port) {
  client::TcpTransport t;
  client::Session s(&t);
  int32_t rc = t.Open("127.0.0.1", port, 60000);
  if (rc == 0) rc = s.Connect(g_servers->database(), "SYSADM", g_servers->password());
  if (rc == 0) rc = s.Logout();
  t.Close();
  return rc == 0;
}

void BM_PostgresConnect(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  const std::string conninfo = g_servers->pg_conninfo();
  RunConnects(state, "postgres", [&] {
    PGconn* c = PQconnectdb(conninfo.c_str());
    const bool good = PQstatus(c) == CONNECTION_OK;
    PQfinish(c);
    return good;
  });
}

void BM_HarboundConnect(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound("Completion"); !why.empty())
    return state.SkipWithError(why.c_str());
  RunConnects(state, "harbound", [] { return HarboundConnect(g_servers->harbound_port()); });
}

void BM_TolvekConnect(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound("Completion"); !why.empty())
    return state.SkipWithError(why.c_str());
  if (const std::string why = g_tolvek->Start(); !why.empty())
    return state.SkipWithError(why.c_str());
  RunConnects(state, "tolvek", [] { return HarboundConnect(g_tolvek->port()); });
}

void Runs(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PostgresConnect)->Apply(Runs);
BENCHMARK(BM_HarboundConnect)->Apply(Runs);
BENCHMARK(BM_TolvekConnect)->Apply(Runs);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_tcp::TcpServers servers(
      kDb, kPassword, [] { return std::string(); }, "CREATE TABLE bc (k integer)");
  g_servers = &servers;
  servers.failure = servers.Prepare();
  {
    Tolvek tolvek;
    g_tolvek = &tolvek;
    benchmark::RunSpecifiedBenchmarks();
  }
  const double pg = g_us_per_connect.count("postgres") ? g_us_per_connect["postgres"] : 0;
  for (const char* ours : {"tolvek", "harbound"}) {
    if (!g_us_per_connect.count(ours) || pg <= 0) continue;
    std::printf("%s connect_ratio=%.2f (%.1f us vs %.1f us)\n", ours, g_us_per_connect[ours] / pg,
                g_us_per_connect[ours], pg);
  }
  benchmark::Shutdown();
  return 0;
}
