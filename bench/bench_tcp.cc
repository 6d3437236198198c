// Round trips over TCP/IP loopback: a point query by key, prepared once,
// answered by a started harbound through the client library (on each
// request road) and by PostgreSQL 15 through libpq, over one table of the
// same rows (an integer key and a 100-byte value): the latency of one
// client and the throughput of 8 and 32 clients, each on its own
// connection. The servers are started by the program: harbound over a
// database hbcreate made in a temporary registry and directory, PostgreSQL
// as a throwaway cluster (initdb; as the user postgres when run as root).
//
// The floor the server's road sets, measured in the same run: the same
// connections sending the cheapest request harbound serves (server
// information of kind 6: no statement, no table, a 32-byte reply), and
// PostgreSQL's cheapest round trip (an empty query). What a query costs
// beyond its floor is the statement's own work; what the floor costs is
// the wire, the channel's road through the communication and request
// threads, and the request's dispatch.
//
// Each case runs five rounds on the same connections; the median round
// counts. Counters: "us_per_query" (wall time a query, per client) and
// "queries_per_s" (all clients); at the end "latency_ratio" (ours over
// PostgreSQL's at one client, at most 1 is the goal) and
// "throughput_ratio" (ours over PostgreSQL's, at least 1 is the goal) per
// road and client count. With HARBOUND_BENCH_SMOKE set the table has 1,000
// rows and every case runs a few queries.
//
// The same point query over the local channel (the client library's
// LocalTransport through harbound's shared memory storage) is measured
// against PostgreSQL's over its Unix-domain socket: "local/<road>/<n>"
// and "postgres-unix/<n>", with their "latency_ratio" and
// "throughput_ratio" at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/tcp_servers.h"
#include "client/local_transport.h"
#include "client/message.h"
#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kSmoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
const int32_t kRows = kSmoke ? 1000 : 100000;
const int32_t kQueriesPerClient = kSmoke ? 20 : 2000;
// Rounds of a case; the median round's figures count, so that a moment's
// load of a shared machine does not make the case.
const int32_t kRounds = kSmoke ? 1 : 5;
constexpr const char* kRoads[] = {"Completion", "CommThreads"};
constexpr char kDb[] = "BENCHTCP";
constexpr char kPassword[] = "secret";

bench_tcp::TcpServers* g_servers = nullptr;

// The table both servers hold: harbound's loaded over its first start.
std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  client::Statement create(&s);
  if (create.Prepare("CREATE TABLE BT (K INT NOT NULL, V CHAR(100), PRIMARY KEY (K))") != 0 ||
      s.Commit() != 0)
    return "CREATE TABLE failed";
  client::Statement insert(&s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (insert.Prepare("INSERT INTO BT (K, V) VALUES (?, ?)", markers) != 0) return "no insert";
  for (int32_t k = 1; k <= kRows;) {
    std::vector<std::vector<client::Value>> sets;
    for (; k <= kRows && sets.size() < 500; ++k)
      sets.push_back({client::Value::Integer(k), client::Value::Text("v" + std::to_string(k))});
    if (insert.Execute(sets) != 0 || s.Commit() != 0) return "insert failed";
  }
  return "";
}

// Wall seconds a query and queries a second of one case.
struct Result {
  double us_per_query = 0, queries_per_s = 0;
};
std::map<std::string, Result> g_results;

// `clients` threads, each on its own connection, run `queries` point
// queries of random keys through `query` (false: a wrong answer).
template <typename Connect>
void RunClients(benchmark::State& state, const std::string& name, int32_t clients,
                Connect connect) {
  int64_t failures = 0;
  std::vector<double> round_seconds;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<int64_t> failed(static_cast<size_t>(clients), 0);
    std::atomic<int32_t> ready{0}, round{0}, finished{0};
    for (int32_t c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto query = connect();
        ready.fetch_add(1);
        uint32_t x = 2463534242u + static_cast<uint32_t>(c);
        // Every client runs each round's queries on its one connection,
        // the rounds starting together.
        for (int32_t r = 1; r <= kRounds; ++r) {
          while (round.load() < r) std::this_thread::yield();
          for (int32_t q = 0; q < kQueriesPerClient; ++q) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            if (!query || !query(static_cast<int32_t>(x % static_cast<uint32_t>(kRows)) + 1))
              ++failed[static_cast<size_t>(c)];
          }
          finished.fetch_add(1);
        }
      });
    }
    while (ready.load() < clients) std::this_thread::yield();
    for (int32_t r = 1; r <= kRounds; ++r) {
      const Clock::time_point start = Clock::now();
      round.store(r);
      while (finished.load() < r * clients) std::this_thread::yield();
      round_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    for (auto& t : threads) t.join();
    for (int64_t f : failed) failures += f;
  }
  if (failures > 0) g_servers->KeepForALook();
  std::sort(round_seconds.begin(), round_seconds.end());
  const double seconds = round_seconds.empty() ? 0 : round_seconds[round_seconds.size() / 2];
  const double queries = static_cast<double>(clients) * kQueriesPerClient;
  Result r;
  r.queries_per_s = seconds > 0 ? queries / seconds : 0;
  r.us_per_query = queries > 0 ? seconds * 1e6 * clients / queries : 0;
  g_results[name] = r;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["us_per_query"] = r.us_per_query;
  state.counters["queries_per_s"] = r.queries_per_s;
}

using Query = std::function<bool(int32_t)>;

// A harbound connection's point query, prepared once; empty when the
// login or the prepare failed. `local`: over the local channel.
Query HarboundQuery(bool local) {
  struct Conn {
    client::TcpTransport t;
    client::LocalTransport l;
    client::Session s;
    std::unique_ptr<client::Statement> q;
    explicit Conn(bool local) : s(local ? static_cast<client::Transport*>(&l) : &t) {}
  };
  auto c = std::make_shared<Conn>(local);
  client::PrepareOptions markers;
  markers.kind = 2;
  int32_t rc = local ? c->l.Open(kDb, bench_tcp::TcpServers::shm_id(), 60000)
                     : c->t.Open("127.0.0.1", g_servers->harbound_port(), 60000);
  if (rc == 0) rc = c->s.Connect(kDb, "SYSADM", kPassword);
  c->q = std::make_unique<client::Statement>(&c->s);
  if (rc == 0) rc = c->q->Prepare("SELECT V FROM BT WHERE K = ?", markers);
  if (rc != 0) {
    std::fprintf(stderr, "harbound client: %d\n", rc);
    return {};
  }
  return [c](int32_t key) {
    std::vector<std::vector<client::Value>> rows;
    if (c->q->Open({client::Value::Integer(key)}) != 0) return false;
    const int32_t rc = c->q->Fetch(64, &rows);
    return (rc == 0 || rc == 100) && rows.size() == 1 &&
           rows[0][0].ToString() == "v" + std::to_string(key);
  };
}

Query HarboundFloorRequest() {
  return bench_tcp::HarboundFloorRequest(*g_servers);
}
Query PostgresFloorRequest() {
  return bench_tcp::PostgresFloorRequest(*g_servers);
}

Query PostgresQuery(bool unix_socket) {
  PGconn* raw =
      PQconnectdb((unix_socket ? g_servers->pg_unix_conninfo() : g_servers->pg_conninfo()).c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (PQstatus(raw) != CONNECTION_OK) return {};
  PGresult* p = PQprepare(raw, "q", "SELECT v FROM bt WHERE k = $1", 1, nullptr);
  const bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
  PQclear(p);
  if (!ok) return {};
  return [c](int32_t key) {
    const std::string k = std::to_string(key);
    const char* values[1] = {k.c_str()};
    PGresult* r = PQexecPrepared(c.get(), "q", 1, values, nullptr, nullptr, 0);
    bool good = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                std::string(PQgetvalue(r, 0, 0)).rfind("v" + k + " ", 0) == 0;
    PQclear(r);
    return good;
  };
}

void BM_Harbound(benchmark::State& state) {
  const std::string road = kRoads[state.range(0)];
  const int32_t clients = static_cast<int32_t>(state.range(1));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound(road); !why.empty())
    return state.SkipWithError(why.c_str());
  RunClients(state, road + "/" + std::to_string(clients), clients,
             [] { return HarboundQuery(false); });
}

void BM_HarboundLocal(benchmark::State& state) {
  const std::string road = kRoads[state.range(0)];
  const int32_t clients = static_cast<int32_t>(state.range(1));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound(road); !why.empty())
    return state.SkipWithError(why.c_str());
  RunClients(state, "local/" + road + "/" + std::to_string(clients), clients,
             [] { return HarboundQuery(true); });
}

void BM_PostgresUnix(benchmark::State& state) {
  const int32_t clients = static_cast<int32_t>(state.range(0));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  RunClients(state, "postgres-unix/" + std::to_string(clients), clients,
             [] { return PostgresQuery(true); });
}

void BM_Postgres(benchmark::State& state) {
  const int32_t clients = static_cast<int32_t>(state.range(0));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  RunClients(state, "postgres/" + std::to_string(clients), clients,
             [] { return PostgresQuery(false); });
}

void BM_HarboundFloor(benchmark::State& state) {
  const std::string road = kRoads[state.range(0)];
  const int32_t clients = static_cast<int32_t>(state.range(1));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound(road); !why.empty())
    return state.SkipWithError(why.c_str());
  RunClients(state, "floor-" + road + "/" + std::to_string(clients), clients, HarboundFloorRequest);
}

void BM_PostgresFloor(benchmark::State& state) {
  const int32_t clients = static_cast<int32_t>(state.range(0));
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  RunClients(state, "floor-postgres/" + std::to_string(clients), clients, PostgresFloorRequest);
}

// One timed run for each number of clients (1, 8, 32); harbound's runs
// also take each road in turn.
void PostgresRuns(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
void HarboundRuns(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {1, 8, 32}})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Postgres)->Apply(PostgresRuns);
BENCHMARK(BM_Harbound)->Apply(HarboundRuns);
BENCHMARK(BM_PostgresFloor)->Apply(PostgresRuns);
BENCHMARK(BM_HarboundFloor)->Apply(HarboundRuns);
BENCHMARK(BM_PostgresUnix)->Apply(PostgresRuns);
BENCHMARK(BM_HarboundLocal)->Apply(HarboundRuns);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_tcp::TcpServers servers(
      kDb, kPassword, LoadHarbound,
      "CREATE TABLE bt (k integer PRIMARY KEY, v char(100)); INSERT INTO bt SELECT g, 'v' || g "
      "FROM generate_series(1, " +
          std::to_string(kRows) + ") g; ANALYZE bt");
  g_servers = &servers;
  servers.failure = servers.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  for (const char* road : kRoads) {
    for (int clients : {1, 8, 32}) {
      const std::string ours = std::string(road) + "/" + std::to_string(clients);
      const std::string theirs = "postgres/" + std::to_string(clients);
      if (!g_results.count(ours) || !g_results.count(theirs)) continue;
      const Result& a = g_results[ours];
      const Result& b = g_results[theirs];
      if (clients == 1)
        std::printf("%s latency_ratio=%.2f (%.1f us vs %.1f us)\n", ours.c_str(),
                    b.us_per_query > 0 ? a.us_per_query / b.us_per_query : 0, a.us_per_query,
                    b.us_per_query);
      std::printf("%s throughput_ratio=%.2f (%.0f/s vs %.0f/s)\n", ours.c_str(),
                  b.queries_per_s > 0 ? a.queries_per_s / b.queries_per_s : 0, a.queries_per_s,
                  b.queries_per_s);
      // The floors: the road's cheapest request against PostgreSQL's
      // cheapest round trip, and the query's share above the floor.
      const std::string floor = "floor-" + ours, pg_floor = "floor-" + theirs;
      if (!g_results.count(floor) || !g_results.count(pg_floor)) continue;
      const Result& f = g_results[floor];
      const Result& pf = g_results[pg_floor];
      std::printf(
          "%s floor_ratio=%.2f (%.0f/s vs %.0f/s, %.1f us vs %.1f us a request) "
          "query_over_floor=%.2f\n",
          ours.c_str(), pf.queries_per_s > 0 ? f.queries_per_s / pf.queries_per_s : 0,
          f.queries_per_s, pf.queries_per_s, f.us_per_query, pf.us_per_query,
          f.queries_per_s > 0 ? a.queries_per_s / f.queries_per_s : 0);
    }
  }
  // The local channel against PostgreSQL's Unix-domain socket.
  for (const char* road : kRoads) {
    for (int clients : {1, 8, 32}) {
      const std::string ours = "local/" + std::string(road) + "/" + std::to_string(clients);
      const std::string theirs = "postgres-unix/" + std::to_string(clients);
      if (!g_results.count(ours) || !g_results.count(theirs)) continue;
      const Result& a = g_results[ours];
      const Result& b = g_results[theirs];
      if (clients == 1)
        std::printf("%s latency_ratio=%.2f (%.1f us vs %.1f us)\n", ours.c_str(),
                    b.us_per_query > 0 ? a.us_per_query / b.us_per_query : 0, a.us_per_query,
                    b.us_per_query);
      std::printf("%s throughput_ratio=%.2f (%.0f/s vs %.0f/s)\n", ours.c_str(),
                  b.queries_per_s > 0 ? a.queries_per_s / b.queries_per_s : 0, a.queries_per_s,
                  b.queries_per_s);
    }
  }
  benchmark::Shutdown();
  return 0;
}
