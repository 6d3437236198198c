// Definitions against SQLite, in one run: CREATE TABLE of ten columns with
// a primary key, a UNIQUE constraint, a foreign key, a CHECK and a DEFAULT,
// then CREATE INDEX on it, each committed, over the started database
// (server/testing), against the same statements on SQLite in a file with
// synchronous=FULL. The floor the catalog's design sets: the catalog rows
// one such table writes (counted over every system table), each written by
// one dictionary insert, committed once a table. "ratio" is ours over
// SQLite's, "floor_ratio" the floor's over SQLite's. Run with
// HARBOUND_BENCH_SMOKE set it makes few tables.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog_gen.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int Tables() {
  return std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 5 : 200;
}

std::string TableSql(int i) {
  const std::string n = std::to_string(i);
  return "CREATE TABLE BD_T" + n +
         " (K INT NOT NULL, P INT, C1 INT DEFAULT 7, C2 CHAR(10), C3 INT, C4 INT, C5 CHAR(20), "
         "C6 INT, C7 INT, C8 INT, PRIMARY KEY (K), UNIQUE (C2), FOREIGN KEY (P) REFERENCES "
         "BD_PARENT (ID), CHECK (C3 > 0))";
}
std::string IndexSql(int i) {
  const std::string n = std::to_string(i);
  return "CREATE INDEX BD_X" + n + " ON BD_T" + n + " (C4, C5)";
}

// Every system table's row count, summed.
int64_t CatalogRows(const StartedDatabase& db) {
  int64_t total = 0;
  for (int32_t i = 0; i < kCatalogTableCount; ++i) {
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    SqlRunResult r = SqlRun(db.base, db.admin_usr,
                            std::string("SELECT COUNT(*) FROM SYSTEM.") + kCatalogTables[i].name);
    int32_t end[2] = {1, db.admin_usr};
    DDEndWork(db.base, end);
    if (!r.rows.empty()) total += std::stoll(SqlRunNumber(r.rows[0][0]));
  }
  return total;
}

void BM_DefinitionsAgainstSqlite(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  const int tables = Tables();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("bench_ddl_" + std::to_string(getpid()) + ".db");
  int64_t failures = 0;
  double ours = 0, theirs = 0, floor = 0;
  int64_t rows_a_table = 0;
  for (auto _ : state) {
    std::filesystem::remove(file);
    sqlite3* lite = nullptr;
    sqlite3_open(file.c_str(), &lite);
    sqlite3_exec(lite, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr, nullptr,
                 nullptr);
    const std::string parent = "CREATE TABLE BD_PARENT (ID INT NOT NULL, PRIMARY KEY (ID))";
    if (SqlDefine(db.base, db.admin_usr, parent).status != 0) ++failures;
    sqlite3_exec(lite, parent.c_str(), nullptr, nullptr, nullptr);
    const int64_t before = CatalogRows(db);
    auto t0 = Clock::now();
    for (int i = 0; i < tables; ++i) {
      for (const std::string& sql : {TableSql(i), IndexSql(i)}) {
        SqlRunResult r = SqlDefine(db.base, db.admin_usr, sql);
        if (r.status == 0) continue;
        if (failures++ == 0)
          fprintf(stderr, "%s: %d %d\n", sql.c_str(), r.status, r.codes.empty() ? 0 : r.codes[0]);
      }
    }
    auto t1 = Clock::now();
    for (int i = 0; i < tables; ++i) {
      if (sqlite3_exec(lite, TableSql(i).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        ++failures;
      if (sqlite3_exec(lite, IndexSql(i).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        ++failures;
    }
    auto t2 = Clock::now();
    rows_a_table = (CatalogRows(db) - before) / tables;
    // The floor: that many object rows a table, one insert each, committed
    // once a table.
    auto t3 = Clock::now();
    for (int i = 0; i < tables; ++i) {
      int32_t pb[2] = {0, db.admin_usr};
      DDBegWork(db.base, pb);
      int32_t first = 0;
      int32_t ids[2] = {0, db.admin_usr};
      DDNewIds(db.base, ids, static_cast<int32_t>(rows_a_table), &first);
      for (int64_t k = 0; k < rows_a_table; ++k) {
        const std::string name = "BD_FLOOR_" + std::to_string(first + k);
        int32_t ins[2] = {0, db.admin_usr};
        DDInsObject(db.base, ins, static_cast<int32_t>(first + k), 16, kStartedAdmin, 6,
                    name.data(), static_cast<int32_t>(name.size()));
        if (ins[0] != 0) ++failures;
      }
      int32_t end[2] = {0, db.admin_usr};
      DDEndWork(db.base, end);
      if (end[0] != 0) ++failures;
    }
    auto t4 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    floor += Seconds(t3, t4);
    sqlite3_close(lite);
    std::filesystem::remove(file);
  }
  const double n = static_cast<double>(state.iterations()) * tables;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["ours_ms_per_table"] = ours / n * 1e3;
  state.counters["sqlite_ms_per_table"] = theirs / n * 1e3;
  state.counters["catalog_rows_per_table"] = static_cast<double>(rows_a_table);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["floor_ratio"] = theirs > 0 ? floor / theirs : 0;
  // No test program's end stops the database here.
  StopTheStartedDatabase();
}

BENCHMARK(BM_DefinitionsAgainstSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
