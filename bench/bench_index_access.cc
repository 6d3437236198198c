// Reads along keys and indexes end to end, against in-memory SQLite with
// the same schema, indexes and rows, and against the same question's full
// scan in our own server, in one run: a table of ROWS rows (100,000; 2,000
// with HARBOUND_BENCH_SMOKE) with its primary key K and indexes on an
// INTEGER column N and a VARCHAR column V (M is N without an index), and a
// table of 1,000 outer rows joined to it.
//   - eq_int, eq_varchar: the one row of N = x, V = 'x' (held statements,
//     run `points` times); ratio to SQLite, and to M = x, our full scan;
//   - join, left_join: the 1,000 outer rows joined through K, inner and
//     LEFT; ratio to SQLite;
//   - min_key, max_index: MIN(K) along the primary key, MAX(N) along the
//     index; ratio to SQLite.
// "failures" counts answers that differ from SQLite's. With
// HARBOUND_BENCH_RESTART_AFTER_LOAD set the database is restarted between
// the load and the runs (the write-set requests then meet empty caches).
// The floor: one more pass of each case with every kernel request timed
// (through the record layer's kernel dispatcher): the requests a run
// makes and their time, against SQLite's whole run of the same question,
// and the bufferpool's page and read-ahead (prefetch) requests a run.
// The runs start once the background has applied the load's commit
// (`settle_ms`): while it applies, it shares the cores with whichever side
// runs then. Each case's time a run in the main loop, ours and SQLite's,
// is given too (`<case>_main_us`, `<case>_main_sqlite_us`).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "dk/bufferpool.h"
#include "dk/request.h"
#include "du/transactions.h"
#include "du/upper_services.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Smoke() {
  return std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
}

// Seconds per run of `f` over `n` runs.
double PerRun(int n, const std::function<void()>& f) {
  const auto t0 = Clock::now();
  for (int k = 0; k < n; ++k) f();
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

// The kernel requests of the record layer, counted and timed while a
// floor pass runs; the dispatcher before it (or the kernel) serves them.
struct KernelClock {
  DUKernelDispatcher next = nullptr;
  int64_t requests = 0;
  double seconds = 0;
  // By request code (0 to 127): requests and seconds.
  int64_t code_requests[128] = {};
  double code_seconds[128] = {};
};
KernelClock g_clock;

void TimedKernel(int32_t code, int32_t* block) {
  const auto t0 = Clock::now();
  if (g_clock.next != nullptr) {
    g_clock.next(code, block);
  } else {
    DKEXE1(code, block);
  }
  const double spent = std::chrono::duration<double>(Clock::now() - t0).count();
  g_clock.seconds += spent;
  ++g_clock.requests;
  if (code >= 0 && code < 128) {
    g_clock.code_seconds[code] += spent;
    ++g_clock.code_requests[code];
  }
}

// The bufferpool's page requests and read-ahead requests so far, over
// every page size.
struct PageCounts {
  int64_t requests = 0, prefetches = 0;
};
PageCounts PoolCounts() {
  PageCounts c;
  if (!BufferpoolHolds(BP_FIRST_PARTITION)) return c;
  for (int32_t pool = PoolWord(BP_FIRST_PARTITION).load(), n = 0;
       pool > 0 && n < 64 && BufferpoolHolds(int64_t{pool} + ENTRY_LINK, PART_WORDS);
       pool = PoolWord(pool + ENTRY_LINK).load(), ++n) {
    c.requests += static_cast<uint32_t>(PoolWord(pool + PART_STAT_REQUESTS).load());
    c.prefetches += static_cast<uint32_t>(PoolWord(pool + PART_STAT_PREFETCH_REQUESTS).load());
  }
  return c;
}

// Waits (at most a minute) until every commit given so far is applied and
// secured; the milliseconds it took.
double SettleMs() {
  const auto t0 = Clock::now();
  const int32_t last = PoolWord(BP_COMMITS).load();
  while (PoolWord(BP_SECURED_TRANS_NUMBER).load() < last &&
         Clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int64_t LiteRows(sqlite3_stmt* stmt) {
  int64_t n = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) ++n;
  sqlite3_reset(stmt);
  return n;
}

void BM_IndexAccessAgainstSqlite(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  int32_t* base = db.base;
  int32_t usr = db.admin_usr;
  const int rows = Smoke() ? 2000 : 100000, outer = 1000;
  const char* const schema[] = {
      "CREATE TABLE SYSADM.BIX (K INTEGER NOT NULL, N INTEGER, M INTEGER, V VARCHAR(12), "
      "PRIMARY KEY (K))",
      "CREATE TABLE SYSADM.BOUT (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))",
      "CREATE INDEX BIX_N ON SYSADM.BIX (N)", "CREATE INDEX BIX_V ON SYSADM.BIX (V)"};
  for (const char* sql : schema) {
    if (SqlDefine(base, usr, sql).status != 0) return state.SkipWithError(sql);
  }
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  sqlite3_exec(lite,
               "CREATE TABLE bix (k INTEGER PRIMARY KEY, n INTEGER, m INTEGER, v VARCHAR(12));"
               "CREATE TABLE bout (a INTEGER PRIMARY KEY, b INTEGER);"
               "CREATE INDEX bix_n ON bix (n); CREATE INDEX bix_v ON bix (v); BEGIN;",
               nullptr, nullptr, nullptr);
  int32_t begin[2] = {1, usr};
  DSBTR3(base, begin);
  if (begin[0] != 0) return state.SkipWithError("DSBTR3");
  // A block of 1,000 rows inserted one by one, then copied block by block
  // (every key, N and M moved on by the block's start; V 'v' and the key).
  const int block = std::min(rows, 1000);
  for (int i = 1; i <= block; ++i) {
    const std::string n = std::to_string((i * 7919) % block);
    const std::string values =
        std::to_string(i) + ", " + n + ", " + n + ", 'v" + std::to_string(i) + "'";
    if (SqlRun(base, usr, "INSERT INTO SYSADM.BIX VALUES (" + values + ")").status != 0)
      return state.SkipWithError("insert failed");
    sqlite3_exec(lite, ("INSERT INTO bix VALUES (" + values + ")").c_str(), nullptr, nullptr,
                 nullptr);
  }
  for (int start = block; start < rows; start += block) {
    const std::string c = std::to_string(start);
    const std::string copy = "SELECT K + " + c + ", N + " + c + ", M + " + c +
                             ", 'v' || CAST(K + " + c + " AS VARCHAR(10)) FROM ";
    if (SqlRun(base, usr,
               "INSERT INTO SYSADM.BIX " + copy + "SYSADM.BIX WHERE K <= " + std::to_string(block))
            .status != 0)
      return state.SkipWithError("copy failed");
    sqlite3_exec(lite,
                 ("INSERT INTO bix " + copy + "bix WHERE k <= " + std::to_string(block)).c_str(),
                 nullptr, nullptr, nullptr);
  }
  for (int i = 1; i <= outer; ++i) {
    const std::string values = std::to_string(i) + ", " + std::to_string(i * 37 % (rows + 500));
    if (SqlRun(base, usr, "INSERT INTO SYSADM.BOUT VALUES (" + values + ")").status != 0)
      return state.SkipWithError("insert failed");
    sqlite3_exec(lite, ("INSERT INTO bout VALUES (" + values + ")").c_str(), nullptr, nullptr,
                 nullptr);
  }
  sqlite3_exec(lite, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
  int32_t commit[8] = {0, 0, 0, 0, usr};
  DSTransEndReq(base, commit);
  // The database stopped and started again after the load: the tables'
  // transaction caches, which keep the load's committed inserts while any
  // transaction runs, start empty.
  if (std::getenv("HARBOUND_BENCH_RESTART_AFTER_LOAD") != nullptr) {
    if (!RestartTheStartedDatabase().empty()) return state.SkipWithError("restart");
    base = TheStartedDatabase().base;
    usr = begin[1] = TheStartedDatabase().admin_usr;
  }
  DSBTR3(base, begin);
  state.counters["settle_ms"] = SettleMs();

  const std::string x = std::to_string(rows / 3), v = "'v" + std::to_string(rows / 3) + "'";
  struct Case {
    std::string ours, theirs;
    int32_t held = 0;
    sqlite3_stmt* lite = nullptr;
    double ours_s = 0, theirs_s = 0;
  } cases[] = {
      {"SELECT K FROM SYSADM.BIX WHERE N = " + x, "SELECT k FROM bix WHERE n = " + x},
      {"SELECT K FROM SYSADM.BIX WHERE M = " + x, "SELECT k FROM bix WHERE m = " + x},
      {"SELECT K FROM SYSADM.BIX WHERE V = " + v, "SELECT k FROM bix WHERE v = " + v},
      {"SELECT O.A, X.N FROM SYSADM.BOUT O, SYSADM.BIX X WHERE X.K = O.B",
       "SELECT o.a, x.n FROM bout o, bix x WHERE x.k = o.b"},
      {"SELECT O.A, X.N FROM SYSADM.BOUT O LEFT JOIN SYSADM.BIX X ON X.K = O.B",
       "SELECT o.a, x.n FROM bout o LEFT JOIN bix x ON x.k = o.b"},
      {"SELECT MIN(K) FROM SYSADM.BIX", "SELECT MIN(k) FROM bix"},
      {"SELECT MAX(N) FROM SYSADM.BIX", "SELECT MAX(n) FROM bix"},
  };
  for (Case& c : cases) {
    SqlRunResult r;
    c.held = SqlPrepare(base, usr, c.ours, &r);
    if (c.held == 0) return state.SkipWithError(("prepare failed: " + c.ours).c_str());
    sqlite3_prepare_v2(lite, c.theirs.c_str(), -1, &c.lite, nullptr);
  }
  const int points = Smoke() ? 20 : 2000;
  int64_t failures = 0;
  for (auto _ : state) {
    for (Case& c : cases) {
      // The joins and the scan read many rows: fewer runs.
      const int n = &c == &cases[1] || &c == &cases[3] || &c == &cases[4] ? 5 : points;
      int64_t ours = 0, theirs = 0;
      c.ours_s += PerRun(n, [&] {
        SqlRunResult r;
        SqlRunStatement(base, usr, c.held, &r);
        ours = static_cast<int64_t>(r.rows.size());
      });
      c.theirs_s += PerRun(n, [&] { theirs = LiteRows(c.lite); });
      if (ours != theirs) ++failures;
    }
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  // The floor of the positioned reads: per run, the kernel requests and
  // their time, and that time against SQLite's whole run.
  const struct {
    int index;
    const char* name;
  } floors[] = {{0, "eq_int"}, {2, "eq_varchar"}, {3, "join"}, {5, "min_key"}, {6, "max_index"}};
  for (const auto& f : floors) {
    Case& c = cases[f.index];
    const int n = f.index == 3 ? 5 : points;
    g_clock = KernelClock{};
    const PageCounts before = PoolCounts();
    g_clock.next = DUInstallKernelDispatcher(&TimedKernel);
    const double run = PerRun(n, [&] {
      SqlRunResult r;
      SqlRunStatement(base, usr, c.held, &r);
    });
    DUInstallKernelDispatcher(g_clock.next);
    const PageCounts after = PoolCounts();
    const double theirs = PerRun(n, [&] { LiteRows(c.lite); });
    const std::string name = f.name;
    state.counters[name + "_kernel_requests"] = static_cast<double>(g_clock.requests) / n;
    state.counters[name + "_kernel_us"] = g_clock.seconds / n * 1e6;
    state.counters[name + "_run_us"] = run * 1e6;
    state.counters[name + "_sqlite_us"] = theirs * 1e6;
    state.counters[name + "_kernel_vs_sqlite"] = ratio(g_clock.seconds / n, theirs);
    state.counters[name + "_page_requests"] =
        static_cast<double>(after.requests - before.requests) / n;
    state.counters[name + "_prefetch_requests"] =
        static_cast<double>(after.prefetches - before.prefetches) / n;
    // Each request code a run uses: its requests and time a run.
    for (int code = 0; code < 128; ++code) {
      if (g_clock.code_requests[code] == 0) continue;
      const std::string at = name + "_code" + std::to_string(code);
      state.counters[at + "_n"] = static_cast<double>(g_clock.code_requests[code]) / n;
      state.counters[at + "_us"] = g_clock.code_seconds[code] / n * 1e6;
    }
  }
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["eq_int_vs_sqlite"] = ratio(cases[0].ours_s, cases[0].theirs_s);
  state.counters["eq_int_vs_scan"] = ratio(cases[0].ours_s, cases[1].ours_s);
  state.counters["eq_varchar_vs_sqlite"] = ratio(cases[2].ours_s, cases[2].theirs_s);
  state.counters["eq_varchar_vs_scan"] = ratio(cases[2].ours_s, cases[1].ours_s);
  state.counters["join_vs_sqlite"] = ratio(cases[3].ours_s, cases[3].theirs_s);
  state.counters["left_join_vs_sqlite"] = ratio(cases[4].ours_s, cases[4].theirs_s);
  state.counters["min_key_vs_sqlite"] = ratio(cases[5].ours_s, cases[5].theirs_s);
  state.counters["max_index_vs_sqlite"] = ratio(cases[6].ours_s, cases[6].theirs_s);
  state.counters["eq_int_us"] = cases[0].ours_s / static_cast<double>(state.iterations()) * 1e6;
  const char* const names[] = {"eq_int", "scan", "eq_varchar", "join", "left_join", "min_key",
                               "max_index"};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const double runs = static_cast<double>(state.iterations());
    state.counters[std::string(names[k]) + "_main_us"] = cases[k].ours_s / runs * 1e6;
    state.counters[std::string(names[k]) + "_main_sqlite_us"] = cases[k].theirs_s / runs * 1e6;
  }
  for (Case& c : cases) {
    sqlite3_finalize(c.lite);
    SqlClose(base, usr, c.held);
  }
  sqlite3_close(lite);
  int32_t end[8] = {0, 0, 0, 1, usr};
  DSTransEndReq(base, end);
  StopTheStartedDatabase();
}
BENCHMARK(BM_IndexAccessAgainstSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
