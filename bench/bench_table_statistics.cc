// Table statistics against SQLite at the same job, in one run: 1,000,000
// rows of eight columns (three integers and two decimals as packed
// decimals, three 12-byte texts; 10 to 1,000,000 distinct values per
// column, behind an 8-byte key). Ours: DSTabStatScan over the rows of a
// databank kernel table, handed over one by one by a scan service that
// reads each through record access (DUGetRow); and, as the floor of the
// sampling itself, the same scan over rows copied from memory. SQLite:
// COUNT(DISTINCT), MIN and MAX of every column and COUNT(*) in one query
// over an in-memory table. Prints the ratios of the median CPU times (ours
// over SQLite's).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/interp_table.h"
#include "bench/ratio_reporter.h"
#include "bench/smoke.h"
#include "du/pool_words.h"
#include "du/table_statistics.h"
#include "interp/machine.h"
#include "kernel/control_blocks.h"
#include "kernel/word_storage.h"
#include "platform/decimal_text.h"
#include "platform/error_numbers.h"

namespace {

// kRows drives the table size, and each memory scan reports end of rows once it has copied this
// many.
const int32_t kRows = bench::Sized(1000000, 20000);  // fewer in the smoke test
constexpr int32_t kColumns = 8;
// Each column's values are drawn as random() % kDistinct[c], so column c holds at most that many
// distinct values; the columns drawing from 1000000 values over 1000000 rows will hold somewhat
// fewer.
constexpr int32_t kDistinct[kColumns] = {10, 1000, 1000000, 100, 100000, 50, 20000, 1000000};
constexpr int32_t kPrecision = 18;
constexpr int32_t kNumber = decimal_bytes(kPrecision);
// One leading zero byte followed by the 12 text characters; the statistics column is given length
// 12 and stored length 13.
constexpr int32_t kText = 13;
constexpr int32_t kKey = 8;  // the row number, big-endian: the table's key

// Columns 0 to 4 are packed decimals (0 to 2 with scale 0, 3 and 4 with scale 2); columns 5 to 7
// are text.
bool IsText(int32_t c) { return c >= 5; }
int32_t Stored(int32_t c) { return IsText(c) ? kText : kNumber; }

// The key followed by every column's stored bytes; the offsets used below advance in this same
// order.
int32_t RecordLength() {
  int32_t reclen = kKey;
  for (int32_t c = 0; c < kColumns; ++c) reclen += Stored(c);
  return reclen;
}

// One shared set of rows, built on the first call to TheData: a flat copy in `rows`, the SQLite
// table, and the kernel table filled through `record`.
struct Data {
  int32_t reclen = RecordLength();
  std::vector<uint8_t> rows;
  sqlite3* db = nullptr;
  // The same rows in a databank kernel table, read through record access.
  bench::InterpTable table{"bench_table_statistics", kKey, RecordLength(), 80000};
  std::vector<int32_t> record;
  int32_t work = 0;
  std::string error;

  Data() {
    rows.resize(size_t(kRows) * reclen);
    // The record buffer is in words; a row's bytes go at DUREC_RECORD inside it.
    record.assign(static_cast<size_t>(DurecWords(reclen)), 0);
    table.Bind(record.data());
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE t(a INTEGER, b INTEGER, c INTEGER, d REAL, e REAL, f TEXT, g TEXT, "
                 "h TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    // The fixed seed gives every run the same rows.
    std::mt19937_64 random(125);
    for (int32_t r = 0; r < kRows; ++r) {
      uint8_t* row = &rows[size_t(r) * reclen];
      // Big-endian row number: for r = 258 the eight bytes are 00 00 00 00 00 00 01 02.
      for (int32_t k = 0; k < kKey; ++k) row[k] = static_cast<uint8_t>(uint64_t(r) >> (56 - 8 * k));
      int32_t offset = kKey;
      for (int32_t c = 0; c < kColumns; ++c) {
        const int64_t v = int64_t(random() % uint64_t(kDistinct[c]));
        if (IsText(c)) {
          char text[32];
          // "t" plus 11 digits fills the 12 characters; v = 3 gives "t00000023757". Since v * 7919
          // stays below 10^11 for every v here, distinct values stay distinct.
          std::snprintf(text, sizeof text, "t%011lld", static_cast<long long>(v * 7919 % 100000000000));
          row[offset] = 0;
          std::memcpy(row + offset + 1, text, kText - 1);
          sqlite3_bind_text(insert, c + 1, text, kText - 1, SQLITE_TRANSIENT);
        } else {
          // Integers are v * 104729 - 7000000 (v = 0 gives -7000000); for the decimals, v = 500
          // gives "1500.25" here and 1500.25 for SQLite.
          std::string text = c < 3 ? std::to_string(v * 104729 - 7000000)
                                   : std::to_string(v * 13 - 5000) + ".25";
          // text_to_decimal writes the packed decimal into the row at `offset`, with precision 18
          // and scale 0 or 2.
          const value_descriptor d{offset, kPrecision, c < 3 ? 0 : 2, 0};
          text_to_decimal(ByteSpan(row, size_t(reclen)), d,
                          ConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                          0, int32_t(text.size()));
          if (c < 3) sqlite3_bind_int64(insert, c + 1, v * 104729 - 7000000);
          else sqlite3_bind_double(insert, c + 1, double(v * 13 - 5000) + 0.25);
        }
        offset += Stored(c);
      }
      // Every insert runs inside the BEGIN opened with CREATE TABLE and is committed once at the
      // end.
      sqlite3_step(insert);
      sqlite3_reset(insert);
      // The same row goes into the kernel table; a failing insert only sets `error`, which makes
      // the Statistics benchmarks skip.
      std::memcpy(record.data() + DUREC_RECORD, row, size_t(reclen));
      DUInsertRow(table.base, record.data(), table.usr);
      if (record[DUREC_STATUS] != 0) error = "insert failed";
    }
    // `work` is handed to every DUGetRow in ScanTable.
    interp::DSGetStmWork(table.base, record.data(), 1, table.thr, &work);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

// Built once, on first use; main calls this before the benchmarks so that loading is not timed.
Data& TheData() {
  static Data data;
  return data;
}

// ScanMemory's next row index, reset to 0 whenever a scan starts.
int32_t g_next = 0;

// The dictionary's table scan in place: each row read through record
// access from the kernel table.
void ScanTable(int32_t*, int32_t* pb, const StatTable& t, uint8_t* row) {
  Data& d = TheData();
  if (pb[0] > 0) {
    std::memset(d.record.data() + DUREC_RECORD, 0, kKey);  // from the first key
    d.record[DUREC_FETCH_CODE] = 1;
    d.record[DUREC_STATUS] = 1;
  } else {
    d.record[DUREC_STATUS] = 0;
  }
  DUGetRow(d.table.base, d.record.data(), d.table.usr, d.work);
  if (d.record[DUREC_STATUS] != 0) {
    // End of data becomes 100, the same end-of-rows signal ScanMemory gives; any other nonzero
    // status is passed back as it stands.
    pb[0] = d.record[DUREC_STATUS] == ERR_NO_DATA ? 100 : d.record[DUREC_STATUS];
    return;
  }
  std::memcpy(row, d.record.data() + DUREC_RECORD, size_t(t.reclen));
  pb[0] = 0;
}

// Rows copied from memory: the sampling's own cost.
void ScanMemory(int32_t*, int32_t* pb, const StatTable& t, uint8_t* row) {
  // pb[0] > 0 restarts at row 0; 100 is returned after the last row, and pb[0] = 0 with each row
  // copied.
  if (pb[0] > 0) g_next = 0;
  if (g_next >= kRows) {
    pb[0] = 100;
    return;
  }
  std::memcpy(row, &TheData().rows[size_t(g_next++) * t.reclen], size_t(t.reclen));
  pb[0] = 0;
}

void Statistics(benchmark::State& state, void (*scan)(int32_t*, int32_t*, const StatTable&,
                                                     uint8_t*)) {
  Data& d = TheData();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  DUStatisticsServices services{};
  services.scan_rows = scan;
  // The scan service stays installed until this benchmark ends and is removed before the pool is
  // destroyed.
  DUInstallStatisticsServices(&services);
  int32_t* base = SqlPoolCreate(1 << 22, 1 << 20);
  int32_t words = 1 << 20;
  DSPoolMem(base, &words, -1, 0);
  int32_t sys = 0;
  DSGetMem(base, &sys, SYS_BYTES);
  base[sqlpool::RESERV] = sys;
  int32_t usr = du::NewBlock(base, USR_BYTES);
  // Column blocks form a list linked through CS_NEXT, with `chain` as its head; `offset` starts
  // after the key so that CS_OFFSET matches the row layout built in Data.
  int32_t chain = 0, last = 0, offset = kKey;
  for (int32_t c = 0; c < kColumns; ++c) {
    const int32_t e = du::NewBlock(base, CS_BYTES);
    if (last) du::W(base, last + CS_NEXT) = e; else chain = e;
    last = e;
    StatColumn column{};
    // Text columns use type 1 with their 12 characters; numbers use type 3 with their precision.
    column.type_code = IsText(c) ? 1 : 3;
    column.length = IsText(c) ? kText - 1 : kPrecision;
    column.stored = Stored(c);
    DUStatColumnKind(base, e, column);
    du::W(base, e + CS_LENGTH) = Stored(c);
    du::W(base, e + CS_OFFSET) = offset;
    du::W(base, e + CS_HASHES) = du::NewBlock(base, 4 * STAT_SAMPLE);
    offset += Stored(c);
  }
  StatTable table{1, 5, 7, 10, kKey, d.reclen, 1};
  std::vector<uint8_t> row(size_t(d.reclen)), low(row.size()), high(row.size());
  for (auto _ : state) {
    // The per-column counters are cleared before each scan so that a repetition does not start
    // from the previous one's figures.
    for (int32_t e = chain; e != 0; e = du::W(base, e + CS_NEXT))
      for (int32_t f : {CS_NONNULL, CS_COUNT, CS_DEPTH, CS_SELECTOR}) du::W(base, e + f) = 0;
    int32_t pb[2] = {0, usr};
    int32_t count = 0, flag = 3;
    DSTabStatScan(base, pb, &count, table, chain, row.data(), low.data(), high.data(), &flag);
    // Every row must be counted; a short count marks the run failed.
    if (pb[0] != 0 || count != kRows) state.SkipWithError("scan failed");
    int32_t c = 0;
    for (int32_t e = chain; e != 0; e = du::W(base, e + CS_NEXT), ++c)
      state.counters["est" + std::to_string(c)] = DUStatEstimate(base, e, count);
  }
  DUInstallStatisticsServices(nullptr);
  SqlPoolDestroy(base);
}

void BM_Statistics(benchmark::State& state) { Statistics(state, ScanTable); }
void BM_StatisticsFromMemory(benchmark::State& state) { Statistics(state, ScanMemory); }

void BM_Sqlite(benchmark::State& state) {
  Data& d = TheData();
  // For each column the query adds COUNT(DISTINCT), MIN and MAX, so column c's distinct count sits
  // at result index 1 + 3c: index 1 for a, index 22 for h.
  std::string sql = "SELECT COUNT(*)";
  for (const char* c : {"a", "b", "c", "d", "e", "f", "g", "h"})
    sql += std::string(", COUNT(DISTINCT ") + c + "), MIN(" + c + "), MAX(" + c + ")";
  sql += " FROM t";
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(d.db, sql.c_str(), -1, &q, nullptr);
  for (auto _ : state) {
    if (sqlite3_step(q) != SQLITE_ROW) state.SkipWithError("query failed");
    for (int32_t c = 0; c < kColumns; ++c)
      state.counters["est" + std::to_string(c)] = double(sqlite3_column_int64(q, 1 + 3 * c));
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
}

}  // namespace

// Three repetitions of one iteration each; the reporter's medians are taken over these.
BENCHMARK(BM_Statistics)->Repetitions(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsFromMemory)->Repetitions(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite)->Repetitions(3)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the rows outside every timed run.
  TheData();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Median("BM_Statistics");
  const double memory = reporter.Median("BM_StatisticsFromMemory");
  const double theirs = reporter.Median("BM_Sqlite");
  // If SQLite's median is 0 (for instance when it was skipped), no ratio is printed.
  if (theirs > 0) {
    std::printf("ratio (statistics through record access / SQLite): %.3f (goal: at most 0.5)\n",
                ours / theirs);
    std::printf("ratio (statistics over rows from memory / SQLite): %.3f\n", memory / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
