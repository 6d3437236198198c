// Alterations of a filled table over TCP/IP loopback: 100,000 rows, each
// alteration undone again in the same round, every statement committed,
// sent by one client to a started harbound (through the client library,
// over a database hbcreate made) and to PostgreSQL 15 (through libpq, a
// throwaway cluster), same run:
// - "type": a SMALLINT column made DECIMAL(10), then SMALLINT again
//   (ALTER COLUMN ... TYPE): every row converted twice;
// - "unique": ADD UNIQUE of a column of distinct values, then DROP
//   CONSTRAINT: the values checked and an index built from the rows;
// - "foreign": ADD FOREIGN KEY of a column every row of which names the
//   parent's one key, then DROP CONSTRAINT: every row looked up.
// The goal: at most PostgreSQL's time a round of each.
//
// Counters: "ms_per_round" (the median of the runs) and at the end each
// case's ratio (ours over PostgreSQL's). With HARBOUND_BENCH_SMOKE set the
// table has a few hundred rows and each case one run of one round.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"
#include "client/values.h"

namespace {

const int32_t kRows = bench::Sized(100000, 300);
const int32_t kRuns = bench::Sized(3, 1);
constexpr char kDb[] = "BENCHALT";
constexpr char kPassword[] = "secret";

struct Case {
  const char* name;
  std::vector<const char*> ours, theirs;
};
const Case kCases[] = {
    {"type",
     {"ALTER TABLE SYSADM.BA ALTER COLUMN S DECIMAL(10)",
      "ALTER TABLE SYSADM.BA ALTER COLUMN S SMALLINT"},
     {"ALTER TABLE ba ALTER COLUMN s TYPE decimal(10)",
      "ALTER TABLE ba ALTER COLUMN s TYPE smallint"}},
    {"unique",
     {"ALTER TABLE SYSADM.BA ADD CONSTRAINT BAU UNIQUE (U)",
      "ALTER TABLE SYSADM.BA DROP CONSTRAINT BAU"},
     {"ALTER TABLE ba ADD CONSTRAINT bau UNIQUE (u)", "ALTER TABLE ba DROP CONSTRAINT bau"}},
    {"foreign",
     {"ALTER TABLE SYSADM.BA ADD CONSTRAINT BAF FOREIGN KEY (P) REFERENCES SYSADM.BP",
      "ALTER TABLE SYSADM.BA DROP CONSTRAINT BAF"},
     {"ALTER TABLE ba ADD CONSTRAINT baf FOREIGN KEY (p) REFERENCES bp",
      "ALTER TABLE ba DROP CONSTRAINT baf"}},
};

bench_tcp::TcpServers* g_servers = nullptr;
using bench_tcp::Define;

// The parent of one key and the table of kRows rows (K and U distinct, S a
// SMALLINT, P the parent's key), inserted 500 a statement through one
// prepared INSERT.
std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  for (const char* q : {"CREATE TABLE SYSADM.BP (K INT NOT NULL, PRIMARY KEY (K))",
                        "CREATE TABLE SYSADM.BA (K INT NOT NULL, S SMALLINT, U INT, P INT, "
                        "PRIMARY KEY (K))"}) {
    if (Define(&s, q) != 0) return std::string(q) + " failed";
  }
  client::Statement parent(&s);
  if (parent.Prepare("INSERT INTO SYSADM.BP VALUES (1)") != 0 || parent.Execute() != 0 ||
      s.Commit() != 0)
    return "no parent row";
  client::Statement insert(&s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (insert.Prepare("INSERT INTO SYSADM.BA VALUES (?, 7, ?, 1)", markers) != 0) return "no insert";
  for (int32_t k = 1; k <= kRows;) {
    std::vector<std::vector<client::Value>> sets;
    for (; k <= kRows && sets.size() < 500; ++k)
      sets.push_back({client::Value::Integer(k), client::Value::Integer(k)});
    if (const int32_t rc = insert.Execute(sets); rc != 0 || s.Commit() != 0)
      return "the insert before row " + std::to_string(k) + " failed: " + std::to_string(rc);
  }
  client::Statement count(&s);
  std::vector<std::vector<client::Value>> rows;
  const int32_t prepared = count.Prepare("SELECT COUNT(*) FROM SYSADM.BA");
  const int32_t fetched = prepared == 0 ? count.FetchAll(2, &rows) : prepared;
  const std::string there = rows.size() == 1 ? rows[0][0].ToString() : "no row";
  if (fetched < 0 || there != std::to_string(kRows))
    return "the table holds " + there + " rows (" + std::to_string(fetched) + "), not " +
           std::to_string(kRows);
  return s.Commit() == 0 ? "" : "no commit";
}

std::map<std::string, double> g_ms_per_round;

void Measure(benchmark::State& state, const std::string& name, const std::function<bool()>& round) {
  bench_tcp::TimedRuns runs;
  for (auto _ : state) bench_tcp::TimeRounds(kRuns, 1, round, &runs);
  const double ms = runs.median();
  g_ms_per_round[name] = ms;
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = ms;
}

void BM_Harbound(benchmark::State& state, const Case* c) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  Measure(state, std::string("harbound-") + c->name, [&] {
    bool good = true;
    for (const char* sql : c->ours) good = Define(&h.s, sql) == 0 && good;
    return good;
  });
}

void BM_Postgres(benchmark::State& state, const Case* c) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> pg(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(pg.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, std::string("postgres-") + c->name, [&] {
    bool good = true;
    for (const char* sql : c->theirs) {
      PGresult* r = PQexec(pg.get(), sql);
      good = PQresultStatus(r) == PGRES_COMMAND_OK && good;
      PQclear(r);
    }
    return good;
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string rows = std::to_string(kRows);
  bench_tcp::TcpServers servers(
      kDb, kPassword, LoadHarbound,
      "CREATE TABLE bp (k integer PRIMARY KEY); INSERT INTO bp VALUES (1); "
      "CREATE TABLE ba (k integer PRIMARY KEY, s smallint, u integer, p integer); "
      "INSERT INTO ba SELECT g, 7, g, 1 FROM generate_series(1, " +
          rows + ") g; ANALYZE ba");
  g_servers = &servers;
  servers.failure = servers.Prepare();
  for (const Case& c : kCases) {
    for (const bool ours : {false, true}) {
      const std::string name = std::string(ours ? "BM_Harbound/" : "BM_Postgres/") + c.name;
      benchmark::RegisterBenchmark(name.c_str(), ours ? BM_Harbound : BM_Postgres, &c)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  for (const Case& c : kCases) {
    const std::string n = c.name;
    const double ours = g_ms_per_round["harbound-" + n], theirs = g_ms_per_round["postgres-" + n];
    if (ours > 0 && theirs > 0)
      std::printf("%s_ratio=%.2f (%.1f ms vs %.1f ms a round over %d rows)\n", c.name,
                  ours / theirs, ours, theirs, kRows);
  }
  benchmark::Shutdown();
  return 0;
}
