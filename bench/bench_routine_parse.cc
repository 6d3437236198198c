// The routine parser: procedures whose bodies hold data changes, each parsed
// afresh by SPParse (a new compile state and arena a routine, the parser's
// own action groups run, the groups not built recorded), against
// sqlite3_prepare_v2 and sqlite3_finalize of CREATE TRIGGER statements whose
// bodies hold the same data changes, on an in-memory database holding the
// tables; and the routine language's lexer alone. Times are compared per
// byte of text (goal: the parse at most half SQLite's prepare). Also the
// engines alone (scanner and parser, with the trial that decides whether a
// token ends the routine before it, and no actions).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "routines/parse/routine_parser.h"
#include "routines/work_records.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

// The bodies: the same data changes in both dialects.
const char* const kBodies[] = {
    "INSERT INTO t1 (a, b) VALUES (1, 'x'); UPDATE t1 SET b = 'y' WHERE a = 2;",
    "DELETE FROM t2 WHERE c > 5 OR c IS NULL; INSERT INTO t2 VALUES (1, 2, 3);",
    "INSERT INTO t2 SELECT a, b, a + b FROM t1 WHERE a > 3 AND b IS NOT NULL;",
    "UPDATE t2 SET c = c * 2, b = NULL WHERE a IN (1, 2, 3); DELETE FROM t1 WHERE a < 0;",
    "DELETE FROM t1 WHERE a NOT IN (SELECT a FROM t2 WHERE c BETWEEN 1 AND 10);",
    "UPDATE t1 SET b = CASE WHEN a > 10 THEN 'big' ELSE 'small' END WHERE b <> 'x';"
    " INSERT INTO t1 (a) VALUES (7);",
    "INSERT INTO t2 (a, b, c) SELECT t1.a, t1.b, 0 FROM t1 JOIN t3 ON t1.a = t3.c"
    " WHERE t3.d LIKE 'a%';",
    "UPDATE t2 SET b = b + 1 WHERE EXISTS (SELECT c FROM t3 WHERE t3.c = t2.c);"
    " DELETE FROM t3 WHERE d = 'gone';",
};

struct Routine {
  std::string text;
  std::string wide;
  std::string trigger;  // SQLite's text
};

std::vector<Routine> Corpus() {
  std::vector<Routine> out;
  int n = 0;
  for (const char* body : kBodies) {
    ++n;
    Routine r;
    r.text =
        "CREATE PROCEDURE p" + std::to_string(n) + "() MODIFIES SQL DATA BEGIN " + body + " END";
    for (unsigned char c : r.text) r.wide += std::string{'\0', '\0', static_cast<char>(c)};
    r.trigger =
        "CREATE TRIGGER tr" + std::to_string(n) + " AFTER INSERT ON t0 BEGIN " + body + " END";
    out.push_back(r);
  }
  return out;
}

void NoRecord(void*, const RoutineCompile&, int32_t, int32_t, ReductionValues&) {}

// One parse in a fresh compile state: 0 when it succeeded.
int32_t ParseOnce(const Routine& r) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  arena.minimum_chunk = 65536;
  RoutineCompile rc;
  rc.base = ArenaLocalBase();
  rc.arena = &arena;
  rc.text = reinterpret_cast<const uint8_t*>(r.wide.data());
  rc.text_length = static_cast<int32_t>(r.text.size());
  int32_t status = 0;
  CompileStateCreate(status, rc);
  RoutineParseOptions options;
  options.record = NoRecord;
  if (status == 0) SPParse(status, rc, &options);
  CompileStateFree(rc);
  ArenaRelease(&arena);
  return status;
}

int32_t LexOnce(const Routine& r) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  GlxScanner* s = nullptr;
  qmnewlex(&s, &arena);
  qmsettok(s, 0);
  GlxSetInput(s, reinterpret_cast<const uint8_t*>(r.wide.data()));
  GlxSetWide(s);
  GlxSetLength(s, static_cast<int32_t>(r.text.size()));
  int32_t n = 0;
  while (GlxNext(s) != kGlxEndToken) ++n;
  GlxFree(s);
  ArenaRelease(&arena);
  return n;
}

// The engines alone: the scanner and the parser with the routine road's
// protocol (its trial included), no action run.
int32_t EngineOnce(const Routine& r) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  arena.minimum_chunk = 65536;
  GprParser* p = nullptr;
  GlxScanner* s = nullptr;
  qmnewprs(&p, &arena);
  qmnewlex(&s, &arena);
  qmsettok(s, 0);
  GlxSetInput(s, reinterpret_cast<const uint8_t*>(r.wide.data()));
  GlxSetWide(s);
  GlxSetLength(s, static_cast<int32_t>(r.text.size()));
  int32_t result = 0;
  int32_t code = 0;
  do {
    code = GlxNext(s);
    do {
      GprFeedRef(p, code, result);
    } while (result > 1);
  } while (result == 0 && code != kGlxEndToken);
  GprFree(p);
  GlxFree(s);
  ArenaRelease(&arena);
  return result;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RoutineParseAgainstSqliteTriggers(benchmark::State& state) {
  RoutinesInstall();
  std::vector<Routine> corpus = Corpus();
  double our_bytes = 0;
  double their_bytes = 0;
  for (const Routine& r : corpus) {
    if (ParseOnce(r) != 0) {
      state.SkipWithError(("our parse fails: " + r.text).c_str());
      return;
    }
    our_bytes += static_cast<double>(r.text.size());
    their_bytes += static_cast<double>(r.trigger.size());
  }
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(
      db,
      "CREATE TABLE t0(a); CREATE TABLE t1(a INTEGER, b); CREATE TABLE t2(a INTEGER, b, c);"
      "CREATE TABLE t3(c, d);",
      nullptr, nullptr, nullptr);
  for (const Routine& r : corpus) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, r.trigger.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      state.SkipWithError(("SQLite refuses: " + r.trigger).c_str());
      return;
    }
    sqlite3_finalize(st);
  }
  constexpr int kRounds = 200;
  double ours = 0;
  double theirs = 0;
  double lexing = 0;
  double engines = 0;
  int64_t tokens = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      for (const Routine& r : corpus) benchmark::DoNotOptimize(ParseOnce(r));
    }
    ours += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      for (const Routine& r : corpus) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, r.trigger.c_str(), -1, &st, nullptr);
        sqlite3_finalize(st);
      }
    }
    theirs += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      for (const Routine& r : corpus) tokens += LexOnce(r);
    }
    lexing += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      for (const Routine& r : corpus) tokens += EngineOnce(r);
    }
    engines += Seconds(t0);
  }
  double rounds = static_cast<double>(state.iterations()) * kRounds;
  state.counters["ours_ns_byte"] = ours / (rounds * our_bytes) * 1e9;
  state.counters["sqlite_ns_byte"] = theirs / (rounds * their_bytes) * 1e9;
  state.counters["lexer_ns_byte"] = lexing / (rounds * our_bytes) * 1e9;
  state.counters["ratio"] = (ours / our_bytes) / (theirs / their_bytes);
  state.counters["lexer_ratio"] = (lexing / our_bytes) / (theirs / their_bytes);
  state.counters["engine_ratio"] = (engines / our_bytes) / (theirs / their_bytes);
  benchmark::DoNotOptimize(tokens);
  sqlite3_close(db);
}
BENCHMARK(BM_RoutineParseAgainstSqliteTriggers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
