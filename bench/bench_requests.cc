// Catalog queries prepared (code 85), fetched in blocks (code 38) and closed
// (code 60) through DSPMD4 on a logged-in channel of the started database,
// in one run against two baselines over the same rows:
//   - SQLite in memory: sqlite3_prepare_v2, sqlite3_step to the end,
//     sqlite3_finalize over the rows the catalog query gives, exported;
//   - the floor: the same statement compiled (qmcpsn), run (DSExecStm) and
//     closed without the request layer (server/testing/sql_run.h), for the
//     administrator's session without a channel, whose transaction stays
//     apart from the channel session's.
// "sqlite_ratio" is ours over SQLite's, "layer_ratio" ours over the floor
// (what the request blocks, the checks and the row packing add),
// "floor_sqlite_ratio" the floor over SQLite's. Cases: a
// join of TABLES and COLUMNS, and a scan of COLUMNS with a condition.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

constexpr int32_t kFetchCapacity = 4000;  // data words of one fetch

// A client's requests on one channel: prepare, fetch to the end, close; the
// rows fetched, or -1 when a request failed.
struct Channel {
  int32_t* base = nullptr;
  int32_t cha = 0, usr = 0, number = 0;
  std::vector<int32_t> block;

  int32_t Send(int32_t words) {
    int32_t result = 0, length = 0;
    DSPMD4(base, &result, cha, ++number, block.data(), words * 4, &length);
    return result == DISPATCH_REPLY ? block[2] : -1;
  }
  int64_t Query(const std::string& sql) {
    const int32_t capacity = 400, text_at = 14;
    block.assign(capacity + 6, 0);
    block[0] = (capacity + 6) * 4;
    block[1] = 85;
    block[3] = usr;
    block[8] = capacity;
    int32_t* area = &block[9];
    area[0] = text_at + static_cast<int32_t>(sql.size() + 3) / 4;
    area[1] = text_at;
    area[2] = static_cast<int32_t>(sql.size());
    area[3] = 7;
    area[4] = 2;
    area[5] = -1;
    std::memcpy(area + text_at, sql.data(), sql.size());
    if (Send(capacity + 6) != 0) return -1;
    const int32_t stm = block[4];
    const int32_t row_words = Wd(base, Wd(base, stm, STM_ACTIVE_COM), COM_OPARSZ_W);
    int64_t rows = 0;
    int32_t status = 0;
    do {
      block.assign(kFetchCapacity + 8, 0);
      block[0] = (kFetchCapacity + 8) * 4;
      block[1] = 38;
      block[3] = usr;
      block[4] = stm;
      block[8] = 3, block[9] = 3, block[10] = kFetchCapacity;
      status = Send(kFetchCapacity + 8);
      if (status < 0 || row_words < 1) return -1;
      rows += (block[8] - 3) / row_words;
    } while (status == 0);
    block.assign(5, 0);
    block[0] = 20;
    block[1] = 60;
    block[3] = usr;
    block[4] = stm;
    if (Send(5) != 0) return -1;
    return rows;
  }
};

int64_t LiteQuery(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return -1;
  int64_t n = 0;
  while (sqlite3_step(s) == SQLITE_ROW) ++n;
  sqlite3_finalize(s);
  return n;
}

int64_t FloorQuery(int32_t* base, int32_t usr, const std::string& sql) {
  SqlRunResult r;
  const int32_t stm = SqlPrepare(base, usr, sql, &r);
  if (stm == 0) return -1;
  SqlRunStatement(base, usr, stm, &r);
  SqlClose(base, usr, stm);
  return r.status < 0 ? -1 : static_cast<int64_t>(r.rows.size());
}

// The catalog's rows the queries read, copied into SQLite.
bool Export(int32_t* base, int32_t usr, sqlite3* db) {
  sqlite3_exec(db,
               "CREATE TABLE tables(table_id INTEGER PRIMARY KEY, column_count INTEGER);"
               "CREATE TABLE columns(table_id INTEGER, column_name TEXT, column_id INTEGER);",
               nullptr, nullptr, nullptr);
  SqlRunResult t = SqlRun(base, usr, "SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES");
  SqlRunResult c = SqlRun(base, usr, "SELECT TABLE_ID, COLUMN_NAME, COLUMN_ID FROM SYSTEM.COLUMNS");
  if (t.status < 0 || c.status < 0 || t.rows.empty() || c.rows.empty()) return false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& r : t.rows) {
    const std::string sql =
        "INSERT INTO tables VALUES (" + SqlRunNumber(r[0]) + ", " + SqlRunNumber(r[1]) + ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  for (const auto& r : c.rows) {
    const std::string sql = "INSERT INTO columns VALUES (" + SqlRunNumber(r[0]) + ", '" +
                            SqlRunText(r[1]) + "', " + SqlRunNumber(r[2]) + ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return true;
}

void BM_RequestsAgainstSqlite(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  Channel ch;
  ch.base = db.base;
  ch.cha = ServerNewChannel(db.run, 4790);
  if (ch.cha == 0 ||
      ServerLogin(db.run, ch.cha, kStartedAdmin, kStartedAdminPassword, &ch.usr) != 0)
    return state.SkipWithError("login failed");
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  if (!Export(db.base, db.admin_usr, lite)) return state.SkipWithError("export failed");
  struct Case {
    const char* ours;
    const char* theirs;
  } cases[] = {
      {"SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T, SYSTEM.COLUMNS C "
       "WHERE T.TABLE_ID = C.TABLE_ID AND T.COLUMN_COUNT > 5",
       "SELECT t.table_id, c.column_name FROM tables t, columns c "
       "WHERE t.table_id = c.table_id AND t.column_count > 5"},
      {"SELECT TABLE_ID, COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_ID > 2",
       "SELECT table_id, column_name FROM columns WHERE column_id > 2"},
  };
  const int runs = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 2 : 200;
  double ours = 0, floor = 0, theirs = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    for (const Case& c : cases) {
      auto t0 = Clock::now();
      int64_t a = 0, b = 0, l = 0;
      for (int k = 0; k < runs; ++k) a = ch.Query(c.ours);
      auto t1 = Clock::now();
      for (int k = 0; k < runs; ++k) b = FloorQuery(db.base, db.admin_usr, c.ours);
      auto t2 = Clock::now();
      for (int k = 0; k < runs; ++k) l = LiteQuery(lite, c.theirs);
      auto t3 = Clock::now();
      if (a < 1 || a != b || a != l) ++failures;
      ours += Seconds(t0, t1);
      floor += Seconds(t1, t2);
      theirs += Seconds(t2, t3);
    }
  }
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["sqlite_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["layer_ratio"] = floor > 0 ? ours / floor : 0;
  state.counters["floor_sqlite_ratio"] = theirs > 0 ? floor / theirs : 0;
  state.counters["query_us"] = ours / static_cast<double>(state.iterations()) / runs / 2 * 1e6;
  sqlite3_close(lite);
  ServerLogout(db.run, ch.usr);
  StopTheStartedDatabase();
}
BENCHMARK(BM_RequestsAgainstSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
