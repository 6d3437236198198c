// A join of 30 tables in one chain over TCP/IP loopback, compiled and run
// afresh each round: T1 .. T30 (A INTEGER, the primary key, and B), 10
// rows each, every table's B meeting the next one's A, the FROM list
// written in a shuffled order (a fixed one) that the join-order search
// must undo, and the same query with FROM in chain order, over the
// tables' statistics on both servers. One client sends
// each round's query to a started harbound (through the client library,
// over a database hbcreate made: prepare, fetch to the end, commit) and to
// PostgreSQL 15 (through libpq, a throwaway cluster), same run. Each round
// carries a literal of its own, so that neither server answers from a
// program it compiled before: the time is the compile and the run.
//
// Counters: "ms_per_round" (the median of five runs) and "failures" (a
// round whose rows are not the chain's 10); at the end the ratios ours
// over PostgreSQL's, shuffled and in order (the goal: at most 10). With
// HARBOUND_BENCH_SMOKE set each run has a few rounds.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/sql_script.h"
#include "client/tcp_transport.h"

namespace {

const bool kSmoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
const int32_t kRoundsPerRun = kSmoke ? 2 : 20;
const int32_t kRuns = kSmoke ? 1 : 5;
constexpr int32_t kTables = 30, kRows = 10;
constexpr char kDb[] = "BENCHCHAIN";
constexpr char kPassword[] = "secret";

bench_tcp::TcpServers* g_servers = nullptr;
std::map<std::string, double> g_ms_per_round;

// The tables and their rows, one statement each, in our spelling (the
// schema SYSADM's) or PostgreSQL's.
std::vector<std::string> Load(bool ours) {
  std::vector<std::string> out;
  const std::string schema = ours ? "SYSADM." : "";
  for (int32_t t = 1; t <= kTables; ++t) {
    const std::string name = schema + "T" + std::to_string(t);
    out.push_back("CREATE TABLE " + name + " (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))");
    for (int32_t r = 1; r <= kRows; ++r) {
      out.push_back("INSERT INTO " + name + " VALUES (" + std::to_string(r) + ", " +
                    std::to_string(r) + ")");
    }
  }
  return out;
}

// The chain's query, FROM shuffled or in chain order; `round` makes its
// text new (a bound every row meets).
std::string Chain(bool shuffled, int32_t round, bool ours) {
  const std::string schema = ours ? "SYSADM." : "";
  std::vector<int32_t> order;
  for (int32_t k = 1; k <= kTables; ++k) order.push_back(k);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(99));
  std::string from;
  for (int32_t k : order)
    from += (from.empty() ? " FROM " : ", ") + schema + "T" + std::to_string(k);
  std::string where = " WHERE T1.A > " + std::to_string(-round);
  for (int32_t k = 1; k < kTables; ++k) {
    where += " AND T" + std::to_string(k) + ".B = T" + std::to_string(k + 1) + ".A";
  }
  return "SELECT T1.A, T" + std::to_string(kTables) + ".B" + from + where;
}

std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  for (const std::string& sql : Load(true)) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    if (o.status != 0 || s.Commit() != 0) return sql + " failed: " + std::to_string(o.status);
  }
  // As PostgreSQL's ANALYZE: without statistics every table's estimate is
  // the same, and the order chosen for the shuffled list runs for more
  // than 30 s (its compile takes a few milliseconds).
  const client::SqlOutcome o = client::RunSql(&s, "UPDATE STATISTICS");
  if (o.status != 0 || s.Commit() != 0) return "UPDATE STATISTICS failed";
  return "";
}

void Measure(benchmark::State& state, const std::string& name,
             const std::function<bool(int32_t)>& round) {
  bench_tcp::TimedRuns runs;
  int32_t k = 0;
  for (auto _ : state)
    bench_tcp::TimeRounds(
        kRuns, kRoundsPerRun, [&] { return round(++k); }, &runs);
  g_ms_per_round[name] = runs.median();
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = runs.median();
}

void BM_HarboundChain(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  Measure(state, std::string("harbound") + (shuffled ? "-shuffled" : "-ordered"), [&](int32_t k) {
    const client::SqlOutcome o = client::RunSql(&c.s, Chain(shuffled, k, true));
    const bool good = c.s.Commit() == 0 && o.status == 0 && o.rows.size() == kRows;
    if (!good && k == 1)
      std::fprintf(stderr, "harbound: status %d, %zu rows: %s\n", o.status, o.rows.size(),
                   client::FormatError(o).c_str());
    return good;
  });
}

void BM_PostgresChain(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> c(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, std::string("postgres") + (shuffled ? "-shuffled" : "-ordered"), [&](int32_t k) {
    PGresult* r = PQexec(c.get(), Chain(shuffled, k, false).c_str());
    const bool good = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kRows;
    PQclear(r);
    return good;
  });
}

void Once(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PostgresChain)->Apply(Once);
BENCHMARK(BM_HarboundChain)->Apply(Once);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string pg_load = "BEGIN;";
  for (const std::string& sql : Load(false)) pg_load += sql + ";";
  pg_load += "COMMIT; ANALYZE;";
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound, pg_load);
  g_servers = &servers;
  servers.failure = servers.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  for (const char* order : {"shuffled", "ordered"}) {
    const double ours = g_ms_per_round[std::string("harbound-") + order];
    const double theirs = g_ms_per_round[std::string("postgres-") + order];
    if (ours > 0 && theirs > 0)
      std::printf("%s_ratio=%.2f (%.3f ms vs %.3f ms a compile and run)\n", order, ours / theirs,
                  ours, theirs);
  }
  benchmark::Shutdown();
  return 0;
}
