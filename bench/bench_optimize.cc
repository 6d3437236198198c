// The optimizer's cost against SQLite's whole prepare, in the same run:
// qodrive alone (its dictionary lookups included: the key list and each
// index's attributes of every table) on analysed trees of joins of 2, 4, 6
// (720 orders) and 8 (pairwise interchange) indexed tables, against
// sqlite3_prepare_v2 and sqlite3_finalize of the same queries on an
// in-memory SQLite database with the same tables, indexes and ANALYZE.
// Each query is compiled afresh in compile mode 5 over the dictionary's
// own lookups on the catalog of the dictionary's tests; qodrive runs once
// on each analysed tree (it rewrites the tree, so it cannot run twice on
// one). Both sides run on this thread and are timed in its CPU time.
// Reports microseconds per query, the ratio, the share of the dictionary's
// lookups in qodrive's time and the orders the last block evaluated.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/compile_entry.h"
#include "bench/compiler_setup.h"
#include "dict/compiler_services.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/tests/lookup_fixture.h"
#include "kernel/word_storage.h"
#include "sql/back/opt_driver.h"
#include "sql/back/opt_work_area.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/compile_services.h"
#include "sql/front/engine/statement_prescan.h"
#include "sql/front/parse/sql_actions.h"

namespace {

constexpr int32_t kResultWords = 8, RES_STATUS = 0;
constexpr int32_t kRequestWords = 13, REQ_MODE = 0, REQ_SESSION = 1;
constexpr int32_t kTables = 30;
constexpr int32_t kRows = 1000;

struct Clock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double g_optimize_seconds = 0;
double g_lookup_seconds = 0;
int32_t g_orders = 0;
bool g_failed = false;
SqlDictionaryServices g_real;

struct Timed {
  double t0 = Clock::now();
  ~Timed() { g_lookup_seconds += Clock::now() - t0; }
};
int32_t TimedKeys(int32_t session, int32_t table, int32_t start, int32_t capacity, int32_t* entries,
                  int32_t* count) {
  Timed t;
  return g_real.keys(session, table, start, capacity, entries, count);
}
int32_t TimedIndexAttr(int32_t session, int32_t key, int32_t request, int32_t* answer) {
  Timed t;
  return g_real.index_attr(session, key, request, answer);
}

// The semantic phase, then qodrive on the analysed tree, timed alone.
void AnalyseThenOptimize(SqlCompileCtx* ctx, int32_t root) {
  qmdrive(ctx, root);
  if (ctx->highest_severity > 2) {
    g_failed = true;
    return;
  }
  const double t0 = Clock::now();
  qodrive(ctx, root);
  g_optimize_seconds += Clock::now() - t0;
  g_orders = Opt(ctx).orders_evaluated;
}

int32_t KernelLimit(int32_t) {
  return 32000;
}

// A statistics value: its decimal text in 16 bytes, blank padded.
std::string Padded(const std::string& text) {
  std::string out = text;
  out.resize(16, ' ');
  return out;
}

// Tables T1 .. T30 (A, B, C INTEGER, D NUMERIC(10,2), E CHAR(20)) with a
// primary key on A and an index on B, statistics on A and B.
class Catalog : public LookupTest {
 public:
  using LookupTest::ColumnRow;
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (::testing::Test::HasFailure() || BegWork() != 0) return false;
    const std::vector<ColumnRow> cols = {
        {"A", 3, 10, 0}, {"B", 3, 10, 0}, {"C", 3, 10, 0}, {"D", 2, 10, 2}, {"E", 1, 20, 0}};
    for (int32_t k = 1; k <= kTables; ++k) {
      const int32_t id = 5000 + k;
      int32_t pb[2] = {0, usr_};
      pb[0] = InsBaseTable(id, "ADAM", "T" + std::to_string(k), cols);
      if (pb[0] == 0) DDInsTablePriv(base_, pb, id, 1, "ADAM", 4, "EVE", 3, false, false);
      if (pb[0] == 0) DDInsConstraint(base_, pb, 6000 + k, 1, id, 6, 1, 6, 0, 0);
      if (pb[0] == 0) DDInsKey(base_, pb, 6000 + k, id, 1, "A", 1, 1, 1, 1);
      if (pb[0] == 0) DDInsConstraint(base_, pb, 6100 + k, 2, id, 12, 2, 12, 0, 0);
      if (pb[0] == 0) DDInsKey(base_, pb, 6100 + k, id, 1, "B", 1, 2, 1, 2);
      const int32_t rows = kRows, distinct_a = kRows, distinct_b = kRows / 10;
      const std::string low = Padded("1"), high_a = Padded("1000"), high_b = Padded("100");
      int32_t spb[2] = {2, usr_};
      if (pb[0] == 0) {
        DDUpdStatistics(base_, spb, id, 0, "A", 1, &rows, &distinct_a, &rows, low.data(),
                        high_a.data());
        spb[0] = 2;
        DDUpdStatistics(base_, spb, id, 0, "B", 1, &rows, &distinct_b, &rows, low.data(),
                        high_b.data());
      }
      if (pb[0] != 0) return false;
    }
    SetPathTo("ADAM");
    return EndWork(0) == 0 && BegWork() == 0;
  }
  void Stop() {
    EndWork(1);
    TearDown();
  }
  int32_t session() const { return usr_; }
  int32_t* base() const { return base_; }
};

// A chain join of n tables: each table's B meets the next one's A, and the
// first one is restricted. From kShuffledFrom tables on the FROM list is
// written in a shuffled order (a fixed one), which the join order search
// must undo.
constexpr int32_t kShuffledFrom = 30;
std::string ChainJoin(int32_t n) {
  std::string select = "SELECT t1.c", where = " WHERE t1.c < 10";
  std::vector<int32_t> order;
  for (int32_t k = 1; k <= n; ++k) order.push_back(k);
  if (n >= kShuffledFrom) std::shuffle(order.begin(), order.end(), std::mt19937(99));
  for (int32_t k = 2; k <= n; ++k) {
    const std::string t = "t" + std::to_string(k);
    select += ", " + t + ".e";
    where += " AND t" + std::to_string(k - 1) + ".b = " + t + ".a";
  }
  std::string from;
  for (int32_t k : order) from += (from.empty() ? " FROM t" : ", t") + std::to_string(k);
  return select + from + where;
}

std::vector<uint8_t> Wide(const std::string& text) {
  std::vector<uint8_t> out;
  for (unsigned char c : text) out.insert(out.end(), {0, 0, c});
  return out;
}

void BM_OptimizeJoinAgainstSqlitePrepare(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Catalog catalog;
  if (!catalog.Start()) {
    state.SkipWithError("the catalog could not be made");
    return;
  }
  SqlKernelServices old_kernel = bench_compiler::InstallPoolServices();
  SqlInstallParsePhase();
  SqlInstallOptimizer();
  SqlPhaseServices phases = SqlPhases();
  phases.semantic = AnalyseThenOptimize;
  SqlInstallPhaseServices(&phases);
  SqlInstallKernelSetting(KernelLimit);
  SqlDictionaryServices old = SqlInstallDictionaryServices(nullptr);
  DDInstallCompilerServices(catalog.base());
  g_real = SqlInstallDictionaryServices(nullptr);
  SqlDictionaryServices timed = g_real;
  timed.keys = TimedKeys;
  timed.index_attr = TimedIndexAttr;
  SqlInstallDictionaryServices(&timed);

  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string ddl = "BEGIN;";
  for (int32_t t = 1; t <= kTables; ++t) {
    const std::string name = "t" + std::to_string(t);
    ddl += "CREATE TABLE " + name +
           " (a INTEGER NOT NULL, b INTEGER, c INTEGER, d NUMERIC(10,2), e CHAR(20));";
    ddl += "CREATE UNIQUE INDEX " + name + "_a ON " + name + " (a);";
    ddl += "CREATE INDEX " + name + "_b ON " + name + " (b);";
    for (int32_t r = 1; r <= kRows; ++r) {
      ddl += "INSERT INTO " + name + " VALUES (" + std::to_string(r) + ", " +
             std::to_string(r % 100 + 1) + ", " + std::to_string(r % 37) + ", 1.5, 'x');";
    }
  }
  ddl += "COMMIT; ANALYZE;";
  sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);

  const std::string sql = ChainJoin(n);
  const std::vector<uint8_t> text = Wide(sql);
  const int kRounds = n >= 6 ? 20 : 200;
  double theirs = 0;
  g_optimize_seconds = 0;
  g_lookup_seconds = 0;
  g_failed = false;
  for (auto _ : state) {
    for (int r = 0; r < kRounds && !g_failed; ++r) {
      int32_t result[kResultWords];
      int32_t request[kRequestWords] = {};
      request[REQ_MODE] = 5;
      request[REQ_SESSION] = catalog.session();
      int32_t start = 0;
      qmcpsn(result, text.data(), &start, static_cast<int32_t>(text.size() / 3), nullptr, request,
             nullptr, nullptr, 0);
      if (result[RES_STATUS] != 0) g_failed = true;
    }
    const double t0 = Clock::now();
    for (int r = 0; r < kRounds && !g_failed; ++r) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) g_failed = true;
      sqlite3_finalize(stmt);
    }
    theirs += Clock::now() - t0;
  }
  sqlite3_close(db);
  SqlInstallDictionaryServices(&old);
  SqlInstallKernelSetting(nullptr);
  SqlInstallOptimizerServices(nullptr);
  SqlInstallPhaseServices(nullptr);
  SqlInstallKernelServices(&old_kernel);
  SqlPoolDestroy(bench_compiler::g_pool);
  catalog.Stop();
  if (g_failed) {
    state.SkipWithError(("did not compile: " + sql).c_str());
    return;
  }
  const double q = static_cast<double>(state.iterations()) * kRounds;
  state.counters["qodrive_us"] = g_optimize_seconds / q * 1e6;
  state.counters["sqlite_us"] = theirs / q * 1e6;
  state.counters["ratio"] = g_optimize_seconds / theirs;
  state.counters["lookup_share"] = g_lookup_seconds / g_optimize_seconds;
  state.counters["ratio_without_lookups"] = (g_optimize_seconds - g_lookup_seconds) / theirs;
  state.counters["orders"] = g_orders;
}
BENCHMARK(BM_OptimizeJoinAgainstSqlitePrepare)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(kShuffledFrom)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
