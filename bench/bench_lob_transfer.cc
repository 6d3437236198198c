// A 10 MB large object over TCP/IP loopback: a round writes it as a BLOB
// parameter of an INSERT and reads it back from a SELECT's row, then
// deletes the row, each step committed. Ours: a started harbound through
// the client library, the object in pieces of 1 MB (115) before the INSERT
// runs, read in pieces of 1 MB (116) after the fetch. Theirs: PostgreSQL 15
// (a throwaway cluster) through libpq, a bytea parameter in binary form and
// the result in binary form. The goal: at most PostgreSQL's time a round.
//
// The floor in the same run: the same pieces written and read with no
// commit and no DELETE (the INSERT's row and its object rolled back); the
// INSERT runs and its row is fetched only because a piece read serves an
// object its statement delivered. That is the wire and the databank
// kernel's page writes and reads of the object, and two small requests;
// bench_lob measures those pages in process.
//
// Counters: "ms_per_round" (the median of the runs), then "round_ratio"
// (ours over PostgreSQL's) and "pieces_ms" (the floor's ms a round). With
// HARBOUND_BENCH_SMOKE set the object is 1 MB and each run one round.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"

namespace {

using client::Value;

const bool kSmoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
const size_t kObjectBytes = static_cast<size_t>(kSmoke ? 1 : 10) << 20;
const int32_t kRoundsPerRun = kSmoke ? 1 : 4;
const int32_t kRuns = kSmoke ? 1 : 5;
constexpr int32_t kPiece = 1 << 20;
constexpr char kDb[] = "BENCHLOB";
constexpr char kPassword[] = "secret";

bench_tcp::TcpServers* g_servers = nullptr;
std::string g_object;
std::map<std::string, double> g_ms_per_round;

std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  client::Statement st(&s);
  if (st.Prepare("CREATE TABLE SYSADM.BL (K INT NOT NULL, B BLOB(16M))") != 0 || s.Commit() != 0)
    return "CREATE TABLE failed";
  return "";
}

void Measure(benchmark::State& state, const std::string& name, const std::function<bool()>& round) {
  bench_tcp::TimedRuns runs;
  for (auto _ : state) bench_tcp::TimeRounds(kRuns, kRoundsPerRun, round, &runs);
  const double ms = runs.median();
  g_ms_per_round[name] = ms;
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = ms;
}

void BM_HarboundRounds(benchmark::State& state) {
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  client::Statement insert(&c.s), select(&c.s), remove(&c.s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (insert.Prepare("INSERT INTO SYSADM.BL VALUES (1, ?)", markers) != 0 ||
      select.Prepare("SELECT B FROM SYSADM.BL WHERE K = 1") != 0 ||
      remove.Prepare("DELETE FROM SYSADM.BL WHERE K = 1") != 0)
    return state.SkipWithError("prepare failed");
  Measure(state, "harbound", [&] {
    Value locator;
    if (insert.PutLob(1, g_object, kPiece, &locator) != 0 || insert.Execute({{locator}}) != 0 ||
        c.s.Commit() != 0)
      return false;
    std::vector<std::vector<Value>> rows;
    std::string back;
    client::Statement select(&c.s);
    if (select.Prepare("SELECT B FROM SYSADM.BL WHERE K = 1") != 0) return false;
    // The row may come with the end of the rows or before it.
    const int32_t fetched = select.FetchAll(64, &rows);
    if ((fetched != 0 && fetched != ERR_NO_DATA) || rows.size() != 1 ||
        select.GetLob(1, rows[0][0], kPiece, &back) != 0 || c.s.Commit() != 0)
      return false;
    return back == g_object && remove.Execute() == 0 && c.s.Commit() == 0;
  });
}

// The pieces written (115) and read back (116), the row between them
// rolled back: no commit, no DELETE.
void BM_HarboundPieces(benchmark::State& state) {
  bench_tcp::HarboundConnection c(*g_servers);
  if (!c.why.empty()) return state.SkipWithError(c.why.c_str());
  client::Statement insert(&c.s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (insert.Prepare("INSERT INTO SYSADM.BL VALUES (2, ?)", markers) != 0)
    return state.SkipWithError("prepare failed");
  Measure(state, "pieces", [&] {
    Value locator;
    if (insert.PutLob(1, g_object, kPiece, &locator) != 0 || insert.Execute({{locator}}) != 0)
      return false;
    client::Statement select(&c.s);
    std::vector<std::vector<Value>> rows;
    if (select.Prepare("SELECT B FROM SYSADM.BL WHERE K = 2") != 0) return false;
    const int32_t fetched = select.FetchAll(64, &rows);
    std::string back;
    const bool good = (fetched == 0 || fetched == ERR_NO_DATA) && rows.size() == 1 &&
                      select.GetLob(1, rows[0][0], kPiece, &back) == 0 && back == g_object;
    return c.s.Rollback() == 0 && good;
  });
}

void BM_PostgresRounds(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> c(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  const char* values[1] = {g_object.data()};
  const int lengths[1] = {static_cast<int>(g_object.size())};
  const int formats[1] = {1};
  const Oid types[1] = {17};  // bytea
  auto run = [&](const char* sql, int n, ExecStatusType expected, std::string* back) {
    PGresult* r = PQexecParams(c.get(), sql, n, n != 0 ? types : nullptr, n != 0 ? values : nullptr,
                               n != 0 ? lengths : nullptr, n != 0 ? formats : nullptr, 1);
    bool good = PQresultStatus(r) == expected;
    if (good && back != nullptr) {
      good = PQntuples(r) == 1;
      if (good) back->assign(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
    }
    PQclear(r);
    return good;
  };
  Measure(state, "postgres", [&] {
    std::string back;
    return run("INSERT INTO bl VALUES (1, $1)", 1, PGRES_COMMAND_OK, nullptr) &&
           run("SELECT b FROM bl WHERE k = 1", 0, PGRES_TUPLES_OK, &back) && back == g_object &&
           run("DELETE FROM bl WHERE k = 1", 0, PGRES_COMMAND_OK, nullptr);
  });
}

void Once(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PostgresRounds)->Apply(Once);
BENCHMARK(BM_HarboundRounds)->Apply(Once);
BENCHMARK(BM_HarboundPieces)->Apply(Once);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_object.resize(kObjectBytes);
  std::mt19937 random(57);
  for (char& ch : g_object) ch = static_cast<char>(random());
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound,
                                "CREATE TABLE bl (k integer, b bytea)");
  g_servers = &servers;
  servers.failure = servers.Prepare();
  benchmark::RunSpecifiedBenchmarks();
  const double ours = g_ms_per_round["harbound"], theirs = g_ms_per_round["postgres"];
  if (ours > 0 && theirs > 0)
    std::printf("round_ratio=%.2f (%.1f ms vs %.1f ms a round of %zu bytes)\n", ours / theirs, ours,
                theirs, kObjectBytes);
  if (g_ms_per_round["pieces"] > 0)
    std::printf("pieces_ms=%.1f (the pieces alone, written and read)\n", g_ms_per_round["pieces"]);
  benchmark::Shutdown();
  return 0;
}
