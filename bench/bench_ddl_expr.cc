// A definition's CHECK analysed and printed as the executors do it (qreana
// in mode 1, then qrprin in the expression form into the 90009-byte
// buffer), for 1,000 random check conditions of 5 to 50 nodes over eight
// integer columns, parsed outside the timing, against sqlite3_prepare_v2
// and sqlite3_finalize of SELECT 1 FROM t WHERE <condition> over an
// in-memory table of the same columns, in the same run. Each parsed tree's
// block image is put back before its run, so every run analyses the tree as
// parsed. Reports microseconds a condition and the ratio (goal: at most 0.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/compiler_setup.h"
#include "ddl/expression_analysis.h"
#include "ddl/sql_text_printer.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_services.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_actions.h"
#include "sql/front/parse/sql_lookup_services.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kColumns = "A INT, B INT, C INT, D INT, E INT, F INT, G INT, H INT";

// Random conditions of about `nodes` tree nodes: comparisons of arithmetic
// over columns and small numbers, BETWEEN, IN, IS NULL, joined by AND, OR
// and NOT.
class Conditions {
 public:
  explicit Conditions(uint32_t seed) : rng_(seed) {}
  std::string Make(int nodes) {
    if (nodes <= 4) return Predicate(nodes);
    switch (Pick(4)) {
      case 0:
        return "NOT (" + Make(nodes - 1) + ")";
      case 1:
        return "(" + Make(nodes / 2) + " OR " + Make(nodes - 1 - nodes / 2) + ")";
      default:
        return Make(nodes / 2) + " AND " + Make(nodes - 1 - nodes / 2);
    }
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string Column() { return std::string(1, static_cast<char>('A' + Pick(8))); }
  std::string Value(int nodes) {
    if (nodes <= 1) return Pick(3) == 0 ? std::to_string(Pick(100)) : Column();
    static const char* const kOps[] = {" + ", " - ", " * "};
    return "(" + Value(nodes / 2) + kOps[Pick(3)] + Value(nodes - 1 - nodes / 2) + ")";
  }
  std::string Predicate(int nodes) {
    static const char* const kCmp[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    switch (Pick(5)) {
      case 0:
        return Column() + " BETWEEN " + std::to_string(Pick(10)) + " AND " +
               std::to_string(10 + Pick(10));
      case 1:
        return Column() + " IN (" + std::to_string(Pick(9)) + ", " + std::to_string(Pick(9)) + ")";
      case 2:
        return Column() + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      default:
        return Value(nodes - 2) + kCmp[Pick(6)] + Value(1);
    }
  }
  std::mt19937 rng_;
};

// A parsed CREATE TABLE with one check: its block image, the check's root
// and the column list.
struct Parsed {
  std::string condition;
  std::string image;
  int32_t root = 0;
  int32_t columns = 0;
  int32_t nodes = 0;
};

int32_t CountNodes(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0) return 0;
  const int32_t kind = WsWord(ctx, node, EXN_KIND);
  int32_t n = 1;
  if ((kind >= kExprAdd && kind <= kExprGe) || kind == kExprMinusSign) {
    n += CountNodes(ctx, WsWord(ctx, node, EXN_OPERAND1));
    if (kind != kExprMinusSign) n += CountNodes(ctx, WsWord(ctx, node, EXN_OPERAND2));
  }
  return n;
}

bool Parse(const std::string& condition, Parsed* out) {
  // Appended piece by piece: g++ 12 takes the chain of temporaries of
  // "a" + b + ... for an overflow of the first one (-Warray-bounds).
  std::string text = "CREATE TABLE T (";
  text.append(kColumns).append(", CHECK (").append(condition).append("))");
  std::string wide;
  for (unsigned char c : text) wide += std::string{'\0', '\0', static_cast<char>(c)};
  SqlCompileCtx ctx;
  ArenaUseLocalStorage(&ctx.arena);
  ctx.arena.minimum_chunk = 65536;
  WorkspaceAllocate(&ctx);
  ctx.single_byte_text = text.data();
  ctx.text = reinterpret_cast<const uint8_t*>(wide.data());
  ctx.text_length = static_cast<int32_t>(text.size());
  SqlParseStatement(&ctx);
  bool ok = ctx.parse_root > 0 && ctx.highest_severity == 0;
  if (ok) {
    const int32_t table = WsWord(&ctx, ctx.parse_root, STN_ROOT_TOP);
    const int32_t check = WsWord(&ctx, WsWord(&ctx, table, 9), CELL_VALUE);
    out->condition = condition;
    out->root = WsWord(&ctx, check, 3);
    out->columns = WsWord(&ctx, table, 4);
    out->nodes = CountNodes(&ctx, out->root);
    const int32_t* header = WsBlock(&ctx, qqwscur(&ctx));
    out->image.assign(reinterpret_cast<const char*>(header), static_cast<size_t>(header[WSB_USED]));
  }
  ArenaRelease(&ctx.arena);
  return ok;
}

struct Runner {
  SqlCompileCtx ctx;
  int32_t block = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kPrintBufferBytes + 3);

  Runner() {
    ArenaUseLocalStorage(&ctx.arena);
    ctx.arena.minimum_chunk = 65536;
    WorkspaceAllocate(&ctx);
    block = qqwsnewblk(&ctx);
  }
  ~Runner() { ArenaRelease(&ctx.arena); }

  // The parsed tree back in the block, as it was parsed.
  void Load(const Parsed& p) {
    int32_t* header = WsBlock(&ctx, block);
    std::memcpy(reinterpret_cast<char*>(header) + WSB_HEADER_BYTES,
                p.image.data() + WSB_HEADER_BYTES, p.image.size() - WSB_HEADER_BYTES);
    header[WSB_USED] = static_cast<int32_t>(p.image.size());
    ctx.ws.used = header[WSB_USED];
    ctx.catalog.dependencies = 0;
    ctx.highest_severity = 0;
  }
  int32_t Run(const Parsed& p, int32_t* lost) {
    qreana(&ctx, p.root, kAnalyseNewTable, p.columns);
    return qrprin(&ctx, p.root, kPrintExpression, buffer.data(), kPrintBufferBytes, lost);
  }
};

void BM_CheckAnalysisAndPrinterAgainstSqlitePrepare(benchmark::State& state) {
  bench_compiler::InstallArenaServices();
  const int count = static_cast<int>(state.range(0));
  Conditions generator(20261211);
  std::vector<Parsed> parsed;
  int64_t failures = 0;
  while (static_cast<int>(parsed.size()) < count) {
    Parsed p;
    const int nodes = 5 + static_cast<int>(parsed.size() * 46 / static_cast<size_t>(count));
    if (!Parse(generator.Make(nodes), &p)) {
      ++failures;
      continue;
    }
    parsed.push_back(p);
  }
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE T (A INT, B INT, C INT, D INT, E INT, F INT, G INT, H INT)",
               nullptr, nullptr, nullptr);
  std::vector<std::string> queries;
  for (const Parsed& p : parsed) queries.push_back("SELECT 1 FROM T WHERE " + p.condition);
  Runner runner;
  // Every condition analyses clean and prints whole; the printed text is
  // what SQLite prepares as well.
  for (const Parsed& p : parsed) {
    runner.Load(p);
    int32_t lost = 0;
    const int32_t n = runner.Run(p, &lost);
    const std::string printed = QrNarrow(runner.buffer.data(), n);
    sqlite3_stmt* stmt = nullptr;
    const std::string again = "SELECT 1 FROM T WHERE " + printed;
    if (runner.ctx.highest_severity != 0 || lost != 0 ||
        sqlite3_prepare_v2(db, again.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ++failures;
    }
    sqlite3_finalize(stmt);
  }
  double ours = 0;
  double theirs = 0;
  int64_t conditions = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < parsed.size(); ++i) {
      runner.Load(parsed[i]);
      int32_t lost = 0;
      Clock::time_point t0 = Clock::now();
      benchmark::DoNotOptimize(runner.Run(parsed[i], &lost));
      Clock::time_point t1 = Clock::now();
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, queries[i].c_str(), -1, &stmt, nullptr);
      sqlite3_finalize(stmt);
      Clock::time_point t2 = Clock::now();
      ours += std::chrono::duration<double>(t1 - t0).count();
      theirs += std::chrono::duration<double>(t2 - t1).count();
      ++conditions;
    }
  }
  sqlite3_close(db);
  int64_t nodes = 0;
  for (const Parsed& p : parsed) nodes += p.nodes;
  state.counters["ours_us"] = 1e6 * ours / static_cast<double>(conditions);
  state.counters["sqlite_us"] = 1e6 * theirs / static_cast<double>(conditions);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(parsed.size());
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_CheckAnalysisAndPrinterAgainstSqlitePrepare)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
