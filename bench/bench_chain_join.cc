// A join of 30 tables in one chain over TCP/IP loopback, compiled and run
// afresh each round: T1 .. T30 (A INTEGER, the primary key, and B), 10
// rows each, every table's B meeting the next one's A, the FROM list
// written in a shuffled order (a fixed one) that the join-order search
// must undo, and the same query with FROM in chain order, over the
// tables' statistics on both servers, and both again over tables U1 ..
// U30 of the same rows made after the statistics (none on either server).
// One client sends
// each round's query to a started harbound (through the client library,
// over a database hbcreate made: prepare, fetch to the end, commit) and to
// PostgreSQL 15 (through libpq, a throwaway cluster), same run. Each round
// carries a literal of its own, so that neither server answers from a
// program it compiled before: the time is the compile and the run.
//
// Counters: "ms_per_round" (the median of five runs) and "failures" (a
// round whose rows are not the chain's 10); at the end the ratios ours
// over PostgreSQL's, shuffled and in order, with and without statistics
// (the goal: at most 10). With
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

// The tables (T1 .. with statistics, U1 .. without) and their rows, one
// statement each, in our spelling (the schema SYSADM's) or PostgreSQL's.
std::vector<std::string> Load(bool ours, const std::string& prefix) {
  std::vector<std::string> out;
  const std::string schema = ours ? "SYSADM." : "";
  for (int32_t t = 1; t <= kTables; ++t) {
    const std::string name = schema + prefix + std::to_string(t);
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
std::string Chain(bool shuffled, int32_t round, bool ours, const std::string& p) {
  const std::string schema = ours ? "SYSADM." : "";
  std::vector<int32_t> order;
  for (int32_t k = 1; k <= kTables; ++k) order.push_back(k);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(99));
  std::string from;
  for (int32_t k : order) from += (from.empty() ? " FROM " : ", ") + schema + p + std::to_string(k);
  std::string where = " WHERE " + p + "1.A > " + std::to_string(-round);
  for (int32_t k = 1; k < kTables; ++k) {
    where += " AND " + p + std::to_string(k) + ".B = " + p + std::to_string(k + 1) + ".A";
  }
  return "SELECT " + p + "1.A, " + p + std::to_string(kTables) + ".B" + from + where;
}

std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  auto run = [&](const std::vector<std::string>& statements) -> std::string {
    for (const std::string& sql : statements) {
      const client::SqlOutcome o = client::RunSql(&s, sql);
      if (o.status != 0 || s.Commit() != 0) return sql + " failed: " + std::to_string(o.status);
    }
    return "";
  };
  // As PostgreSQL's ANALYZE, over the T tables alone: the U tables come
  // after it.
  std::string why = run(Load(true, "T"));
  if (why.empty()) why = run({"UPDATE STATISTICS"});
  if (why.empty()) why = run(Load(true, "U"));
  return why;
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

// A case's name: the FROM order, and "-nostats" over the U tables.
std::string CaseName(const benchmark::State& state) {
  return std::string(state.range(0) != 0 ? "shuffled" : "ordered") +
         (state.range(1) != 0 ? "" : "-nostats");
}
std::string Prefix(const benchmark::State& state) {
  return state.range(1) != 0 ? "T" : "U";
}

void BM_HarboundChain(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  const std::string p = Prefix(state);
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  Measure(state, "harbound-" + CaseName(state), [&](int32_t k) {
    const client::SqlOutcome o = client::RunSql(&c.s, Chain(shuffled, k, true, p));
    const bool good = c.s.Commit() == 0 && o.status == 0 && o.rows.size() == kRows;
    if (!good && k == 1)
      std::fprintf(stderr, "harbound: status %d, %zu rows: %s\n", o.status, o.rows.size(),
                   client::FormatError(o).c_str());
    return good;
  });
}

void BM_PostgresChain(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  const std::string p = Prefix(state);
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> c(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, "postgres-" + CaseName(state), [&](int32_t k) {
    PGresult* r = PQexec(c.get(), Chain(shuffled, k, false, p).c_str());
    const bool good = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kRows;
    PQclear(r);
    return good;
  });
}

void Once(benchmark::internal::Benchmark* b) {
  // (FROM shuffled, over statistics)
  b->Args({1, 1})->Args({0, 1})->Args({1, 0})->Args({0, 0});
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PostgresChain)->Apply(Once);
BENCHMARK(BM_HarboundChain)->Apply(Once);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string pg_load = "BEGIN;";
  for (const std::string& sql : Load(false, "T")) pg_load += sql + ";";
  pg_load += "COMMIT; ANALYZE; BEGIN;";
  for (const std::string& sql : Load(false, "U")) pg_load += sql + ";";
  pg_load += "COMMIT;";
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound, pg_load);
  g_servers = &servers;
  servers.failure = servers.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  for (const char* order : {"shuffled", "ordered", "shuffled-nostats", "ordered-nostats"}) {
    const double ours = g_ms_per_round[std::string("harbound-") + order];
    const double theirs = g_ms_per_round[std::string("postgres-") + order];
    if (ours > 0 && theirs > 0)
      std::printf("%s_ratio=%.2f (%.3f ms vs %.3f ms a compile and run)\n", order, ours / theirs,
                  ours, theirs);
  }
  benchmark::Shutdown();
  return 0;
}
