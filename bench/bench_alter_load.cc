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
//   parent's one key, then DROP CONSTRAINT: every row looked up;
// - "foreign_indexed": ours the same, against PostgreSQL's key with the
//   index on the referring column ours always builds (CREATE INDEX after
//   the key, DROP INDEX before its drop);
// - "add_column": ADD of an INT column with a DEFAULT, then DROP COLUMN
//   (PostgreSQL's ADD with a constant default writes no row);
// - "add_column_rewrite": ours the same, against PostgreSQL's rewriting
//   forms: ADD with a volatile default (every row written) and DROP
//   COLUMN followed by VACUUM FULL (the rows written without it), two
//   rewrites a round as ours are;
// - "load": the rows of a new table of an INT key and two INT columns
//   (one UNIQUE) sent 500 a statement between START LOAD and COMMIT LOAD,
//   against PostgreSQL's COPY of the same rows into the same table; the
//   table made before and dropped after the timing. The floor: the same
//   rows inserted into such a table, 500 a statement, committed each
//   ("insert", ours only), since the load's end inserts every row once
//   more as a single insert does.
// The goal: at most PostgreSQL's time a round of each.
//
// Counters: "ms_per_round" (the median of the runs) and at the end each
// case's ratio (ours over PostgreSQL's), and the load's against our
// insert. With HARBOUND_BENCH_SMOKE set the table has a few hundred rows
// and each case one run of one round.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    {"foreign_indexed",
     {"ALTER TABLE SYSADM.BA ADD CONSTRAINT BAF FOREIGN KEY (P) REFERENCES SYSADM.BP",
      "ALTER TABLE SYSADM.BA DROP CONSTRAINT BAF"},
     {"ALTER TABLE ba ADD CONSTRAINT baf FOREIGN KEY (p) REFERENCES bp",
      "CREATE INDEX baf_i ON ba (p)", "DROP INDEX baf_i", "ALTER TABLE ba DROP CONSTRAINT baf"}},
    {"add_column",
     {"ALTER TABLE SYSADM.BA ADD C INT DEFAULT 3", "ALTER TABLE SYSADM.BA DROP COLUMN C RESTRICT"},
     {"ALTER TABLE ba ADD COLUMN c integer DEFAULT 3", "ALTER TABLE ba DROP COLUMN c"}},
    {"add_column_rewrite",
     {"ALTER TABLE SYSADM.BA ADD C INT DEFAULT 3", "ALTER TABLE SYSADM.BA DROP COLUMN C RESTRICT"},
     {"ALTER TABLE ba ADD COLUMN c integer DEFAULT (3 + 0 * random())::integer",
      "ALTER TABLE ba DROP COLUMN c", "VACUUM FULL ba"}},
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

// The rows of a load: key k, k * 3 and the distinct k + 7, as text for
// COPY or as parameter sets of 500.
constexpr char kLoadTableOurs[] =
    "CREATE TABLE SYSADM.BL (K INT NOT NULL, A INT, U INT NOT NULL UNIQUE, PRIMARY KEY (K))";
constexpr char kLoadTableTheirs[] =
    "CREATE TABLE bl (k integer PRIMARY KEY, a integer, u integer NOT NULL UNIQUE)";

// Each run: the table made, the rows sent between `begin` and `end` (or
// committed 500 at a time when `begin` is empty) and timed, the table
// dropped.
void TimeOurRows(benchmark::State& state, const std::string& name, const char* begin,
                 const char* end) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  auto load = [&](client::Session* s) {
    client::PrepareOptions load_kind;
    load_kind.kind = 3;
    if (begin != nullptr) {
      client::Statement st(s);
      if (st.Prepare(begin, load_kind) != 0) return false;
    }
    client::Statement insert(s);
    client::PrepareOptions markers;
    markers.kind = 2;
    if (insert.Prepare("INSERT INTO SYSADM.BL VALUES (?, ?, ?)", markers) != 0) return false;
    for (int32_t k = 1; k <= kRows;) {
      std::vector<std::vector<client::Value>> sets;
      for (; k <= kRows && sets.size() < 500; ++k)
        sets.push_back({client::Value::Integer(k), client::Value::Integer(k * 3),
                        client::Value::Integer(k + 7)});
      if (insert.Execute(sets) != 0) return false;
      if (begin == nullptr && s->Commit() != 0) return false;
    }
    if (begin == nullptr) return true;
    client::Statement st(s);
    return st.Prepare(end, load_kind) == 0;
  };
  bench_tcp::TimedRuns runs;
  for (auto _ : state) {
    for (int32_t r = 0; r < kRuns; ++r) {
      if (Define(&h.s, kLoadTableOurs) != 0) return state.SkipWithError("no table BL");
      bench_tcp::TimeRounds(
          1, 1, [&] { return load(&h.s); }, &runs);
      if (Define(&h.s, "DROP TABLE SYSADM.BL CASCADE") != 0)
        return state.SkipWithError("BL not dropped");
    }
  }
  g_ms_per_round[name] = runs.median();
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = runs.median();
}

void BM_HarboundLoad(benchmark::State& state) {
  TimeOurRows(state, "harbound-load", "START LOAD FOR SYSADM.BL", "COMMIT LOAD FOR SYSADM.BL");
}

void BM_HarboundInsert(benchmark::State& state) {
  TimeOurRows(state, "harbound-insert", nullptr, nullptr);
}

bool PgCommand(PGconn* pg, const std::string& sql) {
  PGresult* r = PQexec(pg, sql.c_str());
  const bool good = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return good;
}

void BM_PostgresCopy(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> pg(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(pg.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  std::string rows;
  for (int32_t k = 1; k <= kRows; ++k)
    rows += std::to_string(k) + "\t" + std::to_string(k * 3) + "\t" + std::to_string(k + 7) + "\n";
  auto copy = [&] {
    PGresult* r = PQexec(pg.get(), "COPY bl FROM STDIN");
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started) return false;
    for (size_t at = 0; at < rows.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, rows.size() - at);
      if (PQputCopyData(pg.get(), rows.data() + at, static_cast<int>(n)) != 1) return false;
    }
    if (PQputCopyEnd(pg.get(), nullptr) != 1) return false;
    bool good = true;
    while (PGresult* end = PQgetResult(pg.get())) {
      good = PQresultStatus(end) == PGRES_COMMAND_OK && good;
      PQclear(end);
    }
    return good;
  };
  bench_tcp::TimedRuns runs;
  for (auto _ : state) {
    for (int32_t r = 0; r < kRuns; ++r) {
      if (!PgCommand(pg.get(), kLoadTableTheirs)) return state.SkipWithError("no table bl");
      bench_tcp::TimeRounds(1, 1, copy, &runs);
      if (!PgCommand(pg.get(), "DROP TABLE bl")) return state.SkipWithError("bl not dropped");
    }
  }
  g_ms_per_round["postgres-load"] = runs.median();
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = runs.median();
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
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> loads[] = {{"BM_Postgres/load", BM_PostgresCopy},
                                               {"BM_Harbound/load", BM_HarboundLoad},
                                               {"BM_Harbound/insert", BM_HarboundInsert}};
  for (const auto& [name, run] : loads)
    benchmark::RegisterBenchmark(name, run)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  std::vector<std::string> names;
  for (const Case& c : kCases) names.push_back(c.name);
  names.push_back("load");
  for (const std::string& n : names) {
    const double ours = g_ms_per_round["harbound-" + n], theirs = g_ms_per_round["postgres-" + n];
    if (ours > 0 && theirs > 0)
      std::printf("%s_ratio=%.2f (%.1f ms vs %.1f ms a round over %d rows)\n", n.c_str(),
                  ours / theirs, ours, theirs, kRows);
  }
  const double load = g_ms_per_round["harbound-load"], insert = g_ms_per_round["harbound-insert"];
  if (load > 0 && insert > 0)
    std::printf("load_vs_insert=%.2f (%.1f ms vs %.1f ms over %d rows)\n", load / insert, load,
                insert, kRows);
  benchmark::Shutdown();
  return 0;
}
