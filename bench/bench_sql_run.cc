// SQL run end to end against SQLite in memory with the same rows, in one
// run: statements compiled by the server's compiler over the started
// database (server/testing), made and set up by the request layer and run
// by the statement runtime, rows read at each row exit (SqlRunStatement);
// against sqlite3_prepare_v2 / sqlite3_step of the same SQL. Cases:
//   - a cached point query by primary key: one run of the held statement
//     (DSSelStm, DSExecStm) against sqlite3_step plus sqlite3_reset;
//   - a cache hit: the text prepared again while a statement holds its
//     program (status 5) and closed, against sqlite3_prepare_v2 plus
//     sqlite3_finalize;
//   - a scan with WHERE over every row, and a two-table join (the table
//     joined to itself by its key), each run to its end.
// "ratio" is ours over SQLite's, per case. Run with HARBOUND_BENCH_SMOKE
// set it loads few rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "du/transactions.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/user_table.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int Rows() {
  return std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 200 : 20000;
}

struct Lite {
  sqlite3* db = nullptr;
  explicit Lite(int rows) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER, c CHAR(10))", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, 'row')", -1, &ins, nullptr);
    for (int i = 1; i <= rows; ++i) {
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, i % 100);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Lite() { sqlite3_close(db); }
  // Rows of one run of `stmt`.
  static int64_t Run(sqlite3_stmt* stmt) {
    int64_t n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++n;
    sqlite3_reset(stmt);
    return n;
  }
};

void BM_SqlRunAgainstSqlite(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  const std::string made = MakeUserTable(db, "BENCH_RUN");
  if (!made.empty()) return state.SkipWithError(made.c_str());
  int32_t* base = db.base;
  const int32_t usr = db.admin_usr;
  const int rows = Rows();
  int32_t begin[2] = {1, usr};
  DSBTR3(base, begin);
  if (begin[0] != 0) return state.SkipWithError("DSBTR3");
  for (int i = 1; i <= rows; ++i) {
    const std::string sql = "INSERT INTO SYSADM.BENCH_RUN (A, B, C) VALUES (" + std::to_string(i) +
                            ", " + std::to_string(i % 100) + ", 'row')";
    if (SqlRun(base, usr, sql).status != 0) return state.SkipWithError("insert failed");
  }
  Lite lite(rows);
  const std::string point =
      "SELECT B, C FROM SYSADM.BENCH_RUN WHERE A = " + std::to_string(rows / 2);
  const std::string scan = "SELECT A, B FROM SYSADM.BENCH_RUN WHERE B > 49";
  const std::string join =
      "SELECT X.A, Y.B FROM SYSADM.BENCH_RUN X, SYSADM.BENCH_RUN Y WHERE X.A = Y.A AND X.B < 10";
  const char* lite_point = "SELECT b, c FROM t WHERE a = ?";
  const char* lite_scan = "SELECT a, b FROM t WHERE b > 49";
  const char* lite_join = "SELECT x.a, y.b FROM t x, t y WHERE x.a = y.a AND x.b < 10";

  SqlRunResult held_result;
  const int32_t held = SqlPrepare(base, usr, point, &held_result);
  const int32_t held_scan = SqlPrepare(base, usr, scan, &held_result);
  const int32_t held_join = SqlPrepare(base, usr, join, &held_result);
  if (held == 0 || held_scan == 0 || held_join == 0) return state.SkipWithError("prepare failed");
  sqlite3_stmt *lp = nullptr, *ls = nullptr, *lj = nullptr;
  sqlite3_prepare_v2(lite.db, lite_point, -1, &lp, nullptr);
  sqlite3_bind_int(lp, 1, rows / 2);
  sqlite3_prepare_v2(lite.db, lite_scan, -1, &ls, nullptr);
  sqlite3_prepare_v2(lite.db, lite_join, -1, &lj, nullptr);

  const int points = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 100 : 20000;
  double ours_point = 0, theirs_point = 0, ours_hit = 0, theirs_prepare = 0;
  double ours_scan = 0, theirs_scan = 0, ours_join = 0, theirs_join = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int k = 0; k < points; ++k) {
      SqlRunResult r;
      SqlRunStatement(base, usr, held, &r);
      if (r.rows.size() != 1) ++failures;
    }
    auto t1 = Clock::now();
    for (int k = 0; k < points; ++k)
      if (Lite::Run(lp) != 1) ++failures;
    auto t2 = Clock::now();
    for (int k = 0; k < points; ++k) {
      SqlRunResult r;
      const int32_t again = SqlPrepare(base, usr, point, &r);
      if (again == 0 || r.compile_status != 5) ++failures;
      SqlClose(base, usr, again);
    }
    auto t3 = Clock::now();
    for (int k = 0; k < points; ++k) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(lite.db, lite_point, -1, &s, nullptr);
      sqlite3_finalize(s);
    }
    auto t4 = Clock::now();
    SqlRunResult rs;
    SqlRunStatement(base, usr, held_scan, &rs);
    auto t5 = Clock::now();
    const int64_t lite_rows = Lite::Run(ls);
    auto t6 = Clock::now();
    SqlRunResult rj;
    SqlRunStatement(base, usr, held_join, &rj);
    auto t7 = Clock::now();
    const int64_t lite_join_rows = Lite::Run(lj);
    auto t8 = Clock::now();
    if (static_cast<int64_t>(rs.rows.size()) != lite_rows) ++failures;
    if (static_cast<int64_t>(rj.rows.size()) != lite_join_rows) ++failures;
    ours_point += Seconds(t0, t1) / points;
    theirs_point += Seconds(t1, t2) / points;
    ours_hit += Seconds(t2, t3) / points;
    theirs_prepare += Seconds(t3, t4) / points;
    ours_scan += Seconds(t4, t5);
    theirs_scan += Seconds(t5, t6);
    ours_join += Seconds(t6, t7);
    theirs_join += Seconds(t7, t8);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["point_us"] = ours_point / n * 1e6;
  state.counters["point_ratio"] = theirs_point > 0 ? ours_point / theirs_point : 0;
  state.counters["cache_hit_ratio"] = theirs_prepare > 0 ? ours_hit / theirs_prepare : 0;
  state.counters["scan_ratio"] = theirs_scan > 0 ? ours_scan / theirs_scan : 0;
  state.counters["join_ratio"] = theirs_join > 0 ? ours_join / theirs_join : 0;
  state.counters["scan_us_per_row"] = rows > 0 ? ours_scan / n / rows * 1e6 : 0;
  sqlite3_finalize(lp);
  sqlite3_finalize(ls);
  sqlite3_finalize(lj);
  SqlClose(base, usr, held);
  SqlClose(base, usr, held_scan);
  SqlClose(base, usr, held_join);
  int32_t end[8] = {0, 0, 0, 1, usr};
  DSTransEndReq(base, end);
  // No GoogleTest main stops it at the program's end.
  StopTheStartedDatabase();
}
BENCHMARK(BM_SqlRunAgainstSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
