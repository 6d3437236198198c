// The ODBC escape translator over statements of one to ten escape clauses,
// against sqlite3_prepare_v2 and sqlite3_finalize of the translated texts on
// an in-memory database holding their table, and against the SQL lexer
// alone over the same escape texts (a translator reads every token too),
// and against the generic scanner and parser alone, fed every token with no
// action (the floor of a translator built on them). Reports microseconds a
// statement and the ratios (goal: the translation at most a quarter of
// SQLite's prepare).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench/compiler_setup.h"
#include "bench/smoke.h"
#include "request/escape/escape_grammar.h"
#include "request/escape/escape_lexer.h"
#include "request/escape/escape_tokens.h"
#include "request/escape/escape_translate.h"
#include "sql/front/compile_arena.h"
#include "sql/front/engine/sql_lexer.h"

namespace {

// Clauses whose translations SQLite takes as they are.
const char* const kClauses[] = {
    "{fn UCASE(b)}",
    "{fn LCASE(b)}",
    "{fn ABS(a)}",
    "{fn IFNULL(a, 0)}",
    "{fn CONCAT(b, 'x')}",
    "{fn ROUND(a, 2)}",
    "{fn REPLACE(b, 'a', 'b')}",
    "{fn UCASE({fn LCASE(b)})}",
    "{fn ABS(a + 1)}",
    "{fn CONCAT({fn UCASE(b)}, {fn LCASE(b)})}",
};

struct Statement {
  std::string text;        // with escape clauses
  std::string wide;        // the same, three bytes a character
  std::string translated;  // our translation
};

// The thread's CPU time: the machine may be shared.
double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int32_t TranslateOnce(const Statement& s, std::vector<uint8_t>* out) {
  int32_t status = 0;
  int32_t length = 0;
  EscTranslate(&status, out->data(), 0, static_cast<int32_t>(out->size()), &length,
               reinterpret_cast<const uint8_t*>(s.text.data()), 0,
               static_cast<int32_t>(s.text.size()), 0, nullptr);
  return status == 0 ? length : status;
}

// The generic engines alone over the text, as the translator runs them:
// the arena, the scanner and the parser made, every token fed, no action.
int32_t EnginesOnce(const Statement& s) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  arena.minimum_chunk = (kEscArenaChunkBytes + 3) / 4;
  GlxScanner* scanner = GlxCreate(&arena, &kEscapeLexer);
  GprParser* parser = GprCreate(&arena, &kEscapeGrammar);
  GlxSetInput(scanner, reinterpret_cast<const uint8_t*>(s.text.data()));
  GlxSetLength(scanner, static_cast<int32_t>(s.text.size()));
  int32_t n = 0;
  for (;;) {
    const int32_t code = GlxNext(scanner);
    while (GprFeed(parser, code) > 0) ++n;
    if (code == esc::kEnd) break;
  }
  ArenaRelease(&arena);
  return n;
}

void BM_EscapeTranslateAgainstSqlitePrepare(benchmark::State& state) {
  const int32_t clauses = static_cast<int32_t>(state.range(0));
  Statement s;
  s.text = "SELECT ";
  for (int32_t i = 0; i < clauses; ++i) s.text += std::string(i > 0 ? ", " : "") + kClauses[i];
  s.text += " FROM t1 WHERE a > 0";
  for (unsigned char c : s.text) s.wide += std::string{'\0', '\0', static_cast<char>(c)};
  std::vector<uint8_t> out(4096);
  const int32_t n = TranslateOnce(s, &out);
  if (n < 0) {
    state.SkipWithError(("our translation fails: " + s.text).c_str());
    return;
  }
  s.translated.assign(out.begin(), out.begin() + n);
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t1(a INTEGER, b TEXT)", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, s.translated.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    state.SkipWithError(("SQLite refuses: " + s.translated).c_str());
    sqlite3_close(db);
    return;
  }
  sqlite3_finalize(st);
  auto* lexer = new SqlLexer;
  const int kRounds = bench::Sized(2000, 2);
  double ours = 0, theirs = 0, lexing = 0, engines = 0;
  int64_t sink = 0;
  for (auto _ : state) {
    double t0 = CpuNow();
    for (int i = 0; i < kRounds; ++i) sink += TranslateOnce(s, &out);
    ours += CpuNow() - t0;
    t0 = CpuNow();
    for (int i = 0; i < kRounds; ++i) {
      sqlite3_prepare_v2(db, s.translated.c_str(), -1, &st, nullptr);
      sqlite3_finalize(st);
    }
    theirs += CpuNow() - t0;
    t0 = CpuNow();
    for (int i = 0; i < kRounds; ++i) sink += bench_compiler::LexTokens(lexer, s.text, s.wide);
    lexing += CpuNow() - t0;
    t0 = CpuNow();
    for (int i = 0; i < kRounds; ++i) sink += EnginesOnce(s);
    engines += CpuNow() - t0;
  }
  const double count = static_cast<double>(state.iterations()) * kRounds;
  state.counters["ours_us"] = ours / count * 1e6;
  state.counters["sqlite_us"] = theirs / count * 1e6;
  state.counters["lexer_us"] = lexing / count * 1e6;
  state.counters["ratio"] = ours / theirs;
  state.counters["lexer_ratio"] = lexing / theirs;
  state.counters["engines_us"] = engines / count * 1e6;
  state.counters["engines_ratio"] = engines / theirs;
  benchmark::DoNotOptimize(sink);
  delete lexer;
  sqlite3_close(db);
}
BENCHMARK(BM_EscapeTranslateAgainstSqlitePrepare)
    ->DenseRange(1, 10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
