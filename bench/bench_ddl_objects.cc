// Definitions over TCP/IP loopback: rounds of CREATE VIEW, GRANT SELECT on
// it to a second ident, REVOKE of that grant and DROP VIEW, each statement
// committed, sent by one client to a started harbound (through the client
// library, over a database hbcreate made) and to PostgreSQL 15 (through
// libpq, a throwaway cluster), same run. The goal: at most PostgreSQL's
// time a round.
//
// The floor the design sets, measured in the same run: a definition is
// compiled and executed inside the prepare of its text and writes the
// catalog through one dictionary statement a row, committed as a
// transaction of its own. The floor case sends the same four requests a
// round, each the cheapest request harbound serves (server information of
// kind 6: no statement, no catalog), against PostgreSQL's empty query: it
// is the wire and the request's road; the rest of a round is the
// definitions' own work (compilation, catalog rows, commits).
//
// Counters: "ms_per_round" (the median of five runs of the rounds) and
// at the end "round_ratio" (ours over PostgreSQL's, at most 1 is the
// goal) and "floor_ratio". With HARBOUND_BENCH_SMOKE set each run has a
// few rounds.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/tcp_servers.h"
#include "client/message.h"
#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"

namespace {

const bool kSmoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
const int32_t kRoundsPerRun = kSmoke ? 5 : 500;
const int32_t kRuns = kSmoke ? 1 : 5;
constexpr char kDb[] = "BENCHDDL";
constexpr char kPassword[] = "secret";

// One round's statements, ours and PostgreSQL's spelling.
constexpr const char* kOurs[] = {"CREATE VIEW SYSADM.BV AS SELECT K, V FROM SYSADM.BT WHERE K > 1",
                                 "GRANT SELECT ON SYSADM.BV TO BENCH_READER",
                                 "REVOKE SELECT ON SYSADM.BV FROM BENCH_READER",
                                 "DROP VIEW SYSADM.BV"};
constexpr const char* kTheirs[] = {"CREATE VIEW bv AS SELECT k, v FROM bt WHERE k > 1",
                                   "GRANT SELECT ON bv TO bench_reader",
                                   "REVOKE SELECT ON bv FROM bench_reader", "DROP VIEW bv"};

bench_tcp::TcpServers* g_servers = nullptr;
using bench_tcp::Define;

// The table the views read and the second ident, made over harbound's
// first start.
std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  for (const char* sql : {"CREATE TABLE SYSADM.BT (K INT NOT NULL, V CHAR(10), PRIMARY KEY (K))",
                          "INSERT INTO SYSADM.BT (K, V) VALUES (1, 'one')",
                          "INSERT INTO SYSADM.BT (K, V) VALUES (2, 'two')",
                          "CREATE IDENT BENCH_READER AS USER IDENTIFIED 'reader-pw'"}) {
    if (const int32_t rc = Define(&s, sql); rc != 0)
      return std::string(sql) + " failed: " + std::to_string(rc);
  }
  return "";
}

std::map<std::string, double> g_ms_per_round;

// Runs `round` kRoundsPerRun times a run, kRuns runs; the median run's
// milliseconds a round count. A round answering false is a failure.
void Measure(benchmark::State& state, const std::string& name, const std::function<bool()>& round) {
  bench_tcp::TimedRuns runs;
  for (auto _ : state) bench_tcp::TimeRounds(kRuns, kRoundsPerRun, round, &runs);
  // The first and the last run apart: a catalog that grows slower with the
  // rows the rounds delete shows as a last run slower than the first.
  if (!runs.ms_per_round.empty()) {
    state.counters["first_run_ms_per_round"] = runs.ms_per_round.front();
    state.counters["last_run_ms_per_round"] = runs.ms_per_round.back();
  }
  const double ms = runs.median();
  g_ms_per_round[name] = ms;
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = ms;
}

std::shared_ptr<PGconn> TheirConnection() {
  return std::shared_ptr<PGconn>(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
}

bool TheirStatement(PGconn* c, const char* sql, ExecStatusType expected) {
  PGresult* r = PQexec(c, sql);
  const bool good = PQresultStatus(r) == expected;
  PQclear(r);
  return good;
}

void BM_HarboundRounds(benchmark::State& state) {
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  Measure(state, "harbound", [&] {
    bool good = true;
    for (const char* sql : kOurs) good = Define(&c.s, sql) == 0 && good;
    return good;
  });
}

void BM_PostgresRounds(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> c = TheirConnection();
  if (PQstatus(c.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, "postgres", [&] {
    bool good = true;
    for (const char* sql : kTheirs) good = TheirStatement(c.get(), sql, PGRES_COMMAND_OK) && good;
    return good;
  });
}

// Four of harbound's cheapest requests a round: the server's information
// of kind 6 (the packet size it works with, 32).
void BM_HarboundFloor(benchmark::State& state) {
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  Measure(state, "floor-harbound", [&] {
    bool good = true;
    for (size_t k = 0; k < std::size(kOurs); ++k) {
      constexpr int32_t kCapacity = 60;
      client::Message m(70, kCapacity + 4);
      m.SetWord(3, 6);
      m.SetWord(4, c.s.usr());
      m.SetWord(7, kCapacity);
      good = c.s.Exchange(&m) == 0 && m.Word(3) == 0 && m.Word(8) == 32 && good;
    }
    return good;
  });
}

// Four of PostgreSQL's cheapest round trips a round: an empty query.
void BM_PostgresFloor(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> c = TheirConnection();
  if (PQstatus(c.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, "floor-postgres", [&] {
    bool good = true;
    for (size_t k = 0; k < std::size(kTheirs); ++k)
      good = TheirStatement(c.get(), "", PGRES_EMPTY_QUERY) && good;
    return good;
  });
}

void Once(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PostgresRounds)->Apply(Once);
BENCHMARK(BM_HarboundRounds)->Apply(Once);
BENCHMARK(BM_PostgresFloor)->Apply(Once);
BENCHMARK(BM_HarboundFloor)->Apply(Once);

double Ratio(const std::string& ours, const std::string& theirs) {
  const double b = g_ms_per_round.count(theirs) != 0 ? g_ms_per_round[theirs] : 0;
  return b > 0 ? g_ms_per_round[ours] / b : 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound,
                                "CREATE TABLE bt (k integer PRIMARY KEY, v char(10)); "
                                "INSERT INTO bt VALUES (1, 'one'), (2, 'two'); "
                                "CREATE ROLE bench_reader");
  g_servers = &servers;
  servers.failure = servers.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  if (g_ms_per_round.count("harbound") != 0 && g_ms_per_round.count("postgres") != 0) {
    std::printf("round_ratio=%.2f (%.3f ms vs %.3f ms a round of four definitions)\n",
                Ratio("harbound", "postgres"), g_ms_per_round["harbound"],
                g_ms_per_round["postgres"]);
  }
  if (g_ms_per_round.count("floor-harbound") != 0 && g_ms_per_round.count("floor-postgres") != 0) {
    std::printf("floor_ratio=%.2f (%.3f ms vs %.3f ms a round of four cheapest requests)\n",
                Ratio("floor-harbound", "floor-postgres"), g_ms_per_round["floor-harbound"],
                g_ms_per_round["floor-postgres"]);
  }
  benchmark::Shutdown();
  return 0;
}
