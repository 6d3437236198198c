// The expression code against SQLite, in the same run:
// - code generation alone: the builder's time from qbprginit to qbprgend
//   (storage, prologue, the expression's instructions, END, the finished
//   program) of a SELECT's expression, the statement analysed in compile
//   mode 5 over the dictionary's lookups, against sqlite3_prepare_v2 plus
//   sqlite3_finalize of the same SELECT on an in-memory SQLite database
//   holding the table (goal: at most 0.25);
// - the run: the program run by DAMAE2 on a fresh copy of its storage
//   image, against sqlite3_step plus sqlite3_reset of the prepared SELECT
//   (goal: at most 1.0).
// Both in the thread's CPU time (the machine is shared); the builder's
// share is timed around each build inside the compilation. Reports
// microseconds per statement and the ratios; "failures" counts programs
// whose value is not SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/compile_entry.h"
#include "bench/compiler_setup.h"
#include "dict/compiler_services.h"
#include "dict/dictionary_services.h"
#include "dict/tests/lookup_fixture.h"
#include "interp/machine.h"
#include "interp/program_layout.h"
#include "kernel/word_storage.h"
#include "platform/decimal_text.h"
#include "sql/back/qbe_work_area.h"
#include "sql/back/tests/expr_driver.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/sql_actions.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

constexpr int32_t kResultWords = 8, RES_STATUS = 0;
constexpr int32_t kRequestWords = 13, REQ_MODE = 0, REQ_SESSION = 1;

// The statements: numeric arithmetic and rounding, a CASE, COALESCE and a
// string function's result compared.
const char* const kStatements[] = {
    "SELECT (12.5 * 3 + 7) / 2 - 1.25 + CASE WHEN 3 > 2 THEN 10 ELSE 20 END FROM t",
    "SELECT CASE WHEN 1 > 2 THEN 'x' WHEN 2 > 3 THEN 'y' ELSE 'z' || 'w' END FROM t",
    "SELECT COALESCE(CAST(NULL AS INTEGER), 4) * 2 + 100 * 3 - 7 FROM t",
};
// The values of the same: ours as text, SQLite's (a float for the first).
const char* const kValues[] = {"31", "zw", "301"};
const char* const kSqliteValues[] = {"31.0", "zw", "301"};

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The builds made inside the semantic phase: each statement's expression is
// built `g_repeat` times, the tree's block and the workspace put back as
// they were before each build (outside the time), so that the time is the
// builder's alone; the last program is kept.
double g_build_seconds = 0;
int32_t g_builds = 0;
int32_t g_repeat = 1;
std::vector<int32_t> g_program;
QbeValue g_place;

void BuildingSemantics(SqlCompileCtx* ctx, int32_t root) {
  qmdrive(ctx, root);
  if (ctx->highest_severity >= 3) return;
  int32_t query = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), QST_QUERY);
  int32_t item = WsWord(ctx, WsWord(ctx, query, QSP_SELECT), CELL_VALUE);
  int32_t expr = WsWord(ctx, WsWord(ctx, item, SLI_VALUE), EXN_OPERAND1);
  const SqlWorkspace saved = ctx->ws;
  char* block = ctx->ws.base + ctx->ws.block - 1;
  const std::vector<char> image(block, block + ctx->ws.used);
  // The clock is read around the whole loop (a thread's CPU clock is a
  // system call); the putting back is timed alone and taken off.
  double t0 = CpuSeconds();
  for (int32_t i = 0; i < g_repeat; ++i) {
    BuildExpressionProgram(ctx, root, expr, &g_place);
    ArenaFree(&ctx->arena, Qbe(ctx)->storage);
    ctx->ws = saved;
    std::memcpy(block, image.data(), image.size());
  }
  double t1 = CpuSeconds();
  for (int32_t i = 0; i < g_repeat; ++i) {
    ctx->ws = saved;
    std::memcpy(block, image.data(), image.size());
    benchmark::ClobberMemory();
  }
  double t2 = CpuSeconds();
  g_build_seconds += (t1 - t0) - (t2 - t1);
  g_builds += g_repeat;
  g_program = BuildExpressionProgram(ctx, root, expr, &g_place);
}

class Catalog : public LookupTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (::testing::Test::HasFailure() || BegWork() != 0) return false;
    int32_t pb[2] = {InsBaseTable(5001, "ADAM", "T", {{"A", 3, 10, 0}}), usr_};
    if (pb[0] == 0) DDInsTablePriv(base_, pb, 5001, 1, "ADAM", 4, "EVE", 3, false, false);
    SetPathTo("ADAM");
    return pb[0] == 0 && EndWork(0) == 0 && BegWork() == 0;
  }
  void Stop() {
    EndWork(1);
    TearDown();
  }
  int32_t session() const { return usr_; }
  int32_t* base() const { return base_; }
};

std::vector<uint8_t> Wide(const char* text) {
  std::vector<uint8_t> out;
  for (const char* c = text; *c != 0; ++c) out.insert(out.end(), {0, 0, static_cast<uint8_t>(*c)});
  return out;
}

// The value at the program's place as text (numbers and characters).
std::string ValueText(const std::vector<int32_t>& storage, const QbeValue& place, int32_t code) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(storage.data());
  if (bytes[place.offset] == 255) return "null";
  if (code == 4 || code == 8) {
    int32_t n = place.length;
    if (place.length_field >= 0) {
      value_descriptor d{place.length_field, static_cast<int32_t>(std::to_string(n).size()), 0, 0};
      decimal_to_int(&n, ConstByteSpan(bytes, storage.size() * 4), d);
    }
    std::string s(reinterpret_cast<const char*>(bytes + place.offset + 1), static_cast<size_t>(n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<uint8_t> out(64, ' ');
  value_descriptor d{place.offset, place.length, -1, 0};
  decimal_to_text(ByteSpan(out.data(), out.size()), 0, 64, kDecimalTextExponent,
                  ConstByteSpan(bytes, storage.size() * 4), d);
  std::string s(out.begin(), out.end());
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // d.dddE+nnn as a plain number.
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  int exponent = std::atoi(s.c_str() + e + 1);
  bool negative = s[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  int point = 1 + exponent;
  while (point > static_cast<int>(digits.size())) digits += '0';
  while (point < 1) {
    digits.insert(digits.begin(), '0');
    ++point;
  }
  std::string whole = digits.substr(0, static_cast<size_t>(point));
  std::string fraction = digits.substr(static_cast<size_t>(point));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

void BM_ExpressionsAgainstSqlite(benchmark::State& state) {
  const bool smoke = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr;
  Catalog catalog;
  if (!catalog.Start()) {
    state.SkipWithError("the catalog could not be made");
    return;
  }
  bench_compiler::InstallPoolServices();
  SqlInstallParsePhase();
  SqlPhaseServices phases = SqlPhases();
  phases.semantic = BuildingSemantics;
  SqlInstallPhaseServices(&phases);
  SqlDictionaryServices old = SqlInstallDictionaryServices(nullptr);
  DDInstallCompilerServices(catalog.base());

  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);", nullptr, nullptr,
               nullptr);

  const int kCompiles = smoke ? 20 : 20000;
  const int kBuilds = smoke ? 20 : 20000;
  const int kRuns = smoke ? 100 : 200000;
  double build = 0, prepare = 0, run = 0, step = 0;
  int32_t builds = 0, failures = 0;
  char name[128];
  std::memset(name, ' ', sizeof name);
  for (auto _ : state) {
    for (size_t s = 0; s < std::size(kStatements); ++s) {
      const std::vector<uint8_t> text = Wide(kStatements[s]);
      g_build_seconds = 0;
      g_builds = 0;
      g_repeat = kBuilds;
      for (int i = 0; i < 1; ++i) {
        int32_t result[kResultWords];
        int32_t request[kRequestWords] = {};
        request[REQ_MODE] = 5;
        request[REQ_SESSION] = catalog.session();
        int32_t start = 0;
        qmcpsn(result, text.data(), &start, static_cast<int32_t>(text.size() / 3), nullptr, request,
               nullptr, nullptr, 0);
        if (result[RES_STATUS] != 0) ++failures;
      }
      build += g_build_seconds;
      builds += g_builds;
      double t0 = CpuSeconds();
      for (int i = 0; i < kCompiles; ++i) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kStatements[s], -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
      }
      prepare += CpuSeconds() - t0;

      // The run: a fresh copy of the storage image each time.
      const std::vector<int32_t>& p = g_program;
      if (p.size() < static_cast<size_t>(interp::kDescriptorWords)) {
        ++failures;
        continue;
      }
      int32_t start = p[interp::kDescProgramStart], at = p[interp::kDescStorageOffset];
      std::vector<int32_t> storage(p.size() - static_cast<size_t>(at));
      int32_t rvec[12] = {};
      t0 = CpuSeconds();
      for (int i = 0; i < kRuns; ++i) {
        std::memcpy(storage.data(), p.data() + at, storage.size() * 4);
        int32_t position = 2;
        interp::DAMAE2(catalog.base(), rvec, p.data() + start, at - start, storage.data(),
                       static_cast<int32_t>(storage.size()), &position, name, catalog.session());
      }
      run += CpuSeconds() - t0;
      int32_t code = s == 1 ? 8 : 3;
      if (rvec[0] != 1 || ValueText(storage, g_place, code) != kValues[s]) ++failures;

      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, kStatements[s], -1, &stmt, nullptr);
      t0 = CpuSeconds();
      for (int i = 0; i < kRuns; ++i) {
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      step += CpuSeconds() - t0;
      sqlite3_step(stmt);
      std::string theirs = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (theirs != kSqliteValues[s]) ++failures;
      sqlite3_finalize(stmt);
    }
  }
  // The interpreter's fixed cost of a run: BEG and END 1 on 12 words of
  // machine state, the same copy of the storage first.
  std::vector<int32_t> empty(interp::kDescriptorWords, 0);
  empty[interp::kDescSectionId] = 1;
  empty[interp::kDescProgramStart] = interp::kDescriptorWords;
  empty[interp::kDescStorageOffset] = interp::kDescriptorWords + 3;
  empty[interp::kDescStorageSize] = interp::kStateWords;
  empty.insert(empty.end(), {41, 44, 1});
  empty.insert(empty.end(), interp::kStateWords, 0);
  std::vector<int32_t> state_words(interp::kStateWords);
  int32_t rvec[12] = {};
  double t0 = CpuSeconds();
  for (int i = 0; i < kRuns; ++i) {
    std::memcpy(state_words.data(), empty.data() + interp::kDescriptorWords + 3,
                state_words.size() * 4);
    int32_t position = 2;
    interp::DAMAE2(catalog.base(), rvec, empty.data() + interp::kDescriptorWords, 3,
                   state_words.data(), interp::kStateWords, &position, name, catalog.session());
  }
  double empty_run = CpuSeconds() - t0;
  if (rvec[0] != 1) ++failures;
  sqlite3_close(db);
  SqlInstallDictionaryServices(&old);
  SqlInstallPhaseServices(nullptr);
  SqlInstallKernelServices(nullptr);
  SqlPoolDestroy(bench_compiler::g_pool);
  catalog.Stop();
  double statements = static_cast<double>(state.iterations()) * std::size(kStatements);
  state.counters["build_us"] = builds > 0 ? build / builds * 1e6 : 0;
  state.counters["prepare_us"] = prepare / (statements * kCompiles) * 1e6;
  state.counters["build_ratio"] =
      (builds > 0 ? build / builds : 0) / (prepare / (statements * kCompiles));
  state.counters["run_us"] = run / (statements * kRuns) * 1e6;
  state.counters["step_us"] = step / (statements * kRuns) * 1e6;
  state.counters["run_ratio"] = run / step;
  state.counters["empty_run_us"] = empty_run / kRuns * 1e6;
  state.counters["failures"] = failures;
}
BENCHMARK(BM_ExpressionsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
