// The routine compiler's check of a definition: procedures whose bodies
// hold an embedded SELECT INTO, INSERT, UPDATE and DELETE over variables,
// each checked (not stored) by SPDIS4 through qmcallspd on the started
// database, against SQLite in memory preparing a CREATE TRIGGER holding the
// same statements and then each statement alone with "?" for the variables.
// Goal: at most SQLite's time ("ratio" ours over SQLite's). The shares of
// our time spent in the dictionary look-ups (tables and columns) and in the
// SQL compiler's check of the embedded statements are reported.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "routines/check/embedded_statements.h"
#include "routines/object_resolution.h"
#include "routines/routine_driver.h"
#include "routines/routine_store.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int Routines() {
  return std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 4 : 200;
}

// The statements of a body, ours (variables P, Q, V) and SQLite's alone
// (a "?" for each variable).
struct Statement {
  const char* ours;
  const char* alone;
  const char* in_trigger;
};
const Statement kStatements[] = {
    {"SELECT a INTO v FROM br_t1 WHERE b = q;", "SELECT a FROM br_t1 WHERE b = ?",
     "SELECT a FROM br_t1 WHERE b = 'x';"},
    {"INSERT INTO br_t2 (a, b, c) VALUES (p, q, v);",
     "INSERT INTO br_t2 (a, b, c) VALUES (?, ?, ?)",
     "INSERT INTO br_t2 (a, b, c) VALUES (1, 'x', 2);"},
    {"UPDATE br_t2 SET c = c + p WHERE b = q AND a > v;",
     "UPDATE br_t2 SET c = c + ? WHERE b = ? AND a > ?",
     "UPDATE br_t2 SET c = c + 1 WHERE b = 'x' AND a > 2;"},
    {"DELETE FROM br_t1 WHERE a > p OR b = q;", "DELETE FROM br_t1 WHERE a > ? OR b = ?",
     "DELETE FROM br_t1 WHERE a > 1 OR b = 'x';"},
};

std::string Procedure(int n) {
  std::string s = "CREATE PROCEDURE BR_P" + std::to_string(n) +
                  " (IN p INT, IN q VARCHAR(10)) MODIFIES SQL DATA BEGIN DECLARE v INT; ";
  for (const Statement& st : kStatements) s += std::string(st.ours) + " ";
  return s + "END";
}
std::string Trigger(int n) {
  std::string s = "CREATE TRIGGER br_tr" + std::to_string(n) + " AFTER INSERT ON br_t0 BEGIN ";
  for (const Statement& st : kStatements) s += std::string(st.in_trigger) + " ";
  return s + "END";
}

std::vector<uint8_t> Wide(const std::string& s) {
  std::vector<uint8_t> w;
  for (unsigned char c : s) w.insert(w.end(), {0, 0, c});
  return w;
}

double g_lookup_seconds = 0, g_sql_seconds = 0;
int64_t g_lookups = 0;

int32_t TimedResolver(const RoutineCompile& rc, int32_t symbol, int32_t extra) {
  const auto t0 = Clock::now();
  const int32_t r = RoutineDictionaryResolver(rc, symbol, extra);
  g_lookup_seconds += Seconds(t0, Clock::now());
  ++g_lookups;
  return r;
}
int32_t TimedCompiler(int32_t usr, const uint8_t* text, int32_t length, int32_t mode,
                      const EmbeddedNames* names, std::vector<EmbeddedCondition>* conditions,
                      int32_t* description, EmbeddedProgram* program) {
  const auto t0 = Clock::now();
  const int32_t r =
      ServerEmbeddedCompiler(usr, text, length, mode, names, conditions, description, program);
  g_sql_seconds += Seconds(t0, Clock::now());
  return r;
}

void BM_RoutineCheckAgainstSqlite(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  int64_t failures = 0;
  for (const char* sql : {"CREATE TABLE BR_T1 (A INTEGER, B VARCHAR(10))",
                          "CREATE TABLE BR_T2 (A INTEGER, B VARCHAR(10), C INTEGER)"}) {
    if (SqlDefine(db.base, db.admin_usr, sql).status != 0) ++failures;
  }
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  sqlite3_exec(lite,
               "CREATE TABLE br_t0 (a INT); CREATE TABLE br_t1 (a INT, b VARCHAR(10)); "
               "CREATE TABLE br_t2 (a INT, b VARCHAR(10), c INT)",
               nullptr, nullptr, nullptr);
  const int n = Routines();
  std::vector<std::vector<uint8_t>> texts;
  std::vector<std::string> triggers;
  for (int i = 0; i < n; ++i) {
    texts.push_back(Wide(Procedure(i)));
    triggers.push_back(Trigger(i));
  }
  const RoutineObjectResolver old_resolver = RoutineInstallResolver(TimedResolver);
  const EmbeddedCompiler old_compiler = RoutineInstallEmbeddedCompiler(TimedCompiler);
  double ours = 0, theirs = 0;
  g_lookup_seconds = g_sql_seconds = 0;
  g_lookups = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      RoutineCompileArgs args;
      args.session = db.admin_usr;
      args.mode = 1;  // check only
      int32_t status = 0, position = 0;
      qmcallspd(&status, texts[i].data(), &position, static_cast<int32_t>(texts[i].size() / 3),
                &args);
      if (status != 0 || args.kind != 74) {
        if (failures++ == 0) std::fprintf(stderr, "routine %d: %d kind %d\n", i, status, args.kind);
      }
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < n; ++i) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(lite, triggers[i].c_str(), -1, &st, nullptr) != SQLITE_OK) ++failures;
      sqlite3_finalize(st);
      for (const Statement& s : kStatements) {
        if (sqlite3_prepare_v2(lite, s.alone, -1, &st, nullptr) != SQLITE_OK) ++failures;
        sqlite3_finalize(st);
      }
    }
    const auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  RoutineInstallResolver(old_resolver);
  RoutineInstallEmbeddedCompiler(old_compiler);
  sqlite3_close(lite);
  const double count = static_cast<double>(state.iterations()) * n;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["ours_us_per_routine"] = ours / count * 1e6;
  state.counters["sqlite_us_per_routine"] = theirs / count * 1e6;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["lookup_share"] = ours > 0 ? g_lookup_seconds / ours : 0;
  state.counters["lookups_per_routine"] = static_cast<double>(g_lookups) / count;
  state.counters["sql_compiler_share"] = ours > 0 ? g_sql_seconds / ours : 0;
  // No test program's end stops the database here.
  StopTheStartedDatabase();
}

// The floor of a check: a routine without embedded statements, whose
// parse still takes one dictionary work for its look-ups.
void BM_RoutineCheckFloor(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  const std::vector<uint8_t> text = Wide(
      "CREATE PROCEDURE BR_FLOOR (IN p INT, IN q VARCHAR(10)) BEGIN DECLARE v INT; "
      "SET v = p + 1; SET q = 'x'; END");
  int64_t failures = 0;
  for (auto _ : state) {
    RoutineCompileArgs args;
    args.session = db.admin_usr;
    args.mode = 1;
    int32_t status = 0, position = 0;
    qmcallspd(&status, text.data(), &position, static_cast<int32_t>(text.size() / 3), &args);
    if (status != 0) ++failures;
  }
  state.counters["failures"] = static_cast<double>(failures);
  // Stopped here too: a run filtered to this case alone would otherwise end
  // the program with the database's threads still running.
  StopTheStartedDatabase();
}

// An anonymous block of 20 embedded statements compiled to run, each
// statement first compiled as a check for its sender (mode 8) and then
// compiled to run (mode 9): the same blocks compiled with the sender's
// checks (the server's road) and with them answered at once, in one run;
// "check_cost" is the first's time over the second's. Each block differs
// in a literal, so that none is found in the block cache.
bool g_skip_sender_checks = false;
double g_check_seconds = 0;
int32_t CheckCountingCompiler(int32_t usr, const uint8_t* text, int32_t length, int32_t mode,
                              const EmbeddedNames* names,
                              std::vector<EmbeddedCondition>* conditions, int32_t* description,
                              EmbeddedProgram* program) {
  constexpr int32_t kCheckMode = 8;
  if (mode == kCheckMode && g_skip_sender_checks) return 0;
  const auto t0 = Clock::now();
  const int32_t r =
      ServerEmbeddedCompiler(usr, text, length, mode, names, conditions, description, program);
  if (mode == kCheckMode) g_check_seconds += Seconds(t0, Clock::now());
  return r;
}

std::string Block(int n) {
  std::string s = "BEGIN NOT ATOMIC DECLARE v INT; DECLARE p INT DEFAULT " + std::to_string(n) +
                  "; DECLARE q VARCHAR(10) DEFAULT 'x'; ";
  for (int k = 0; k < 5; ++k) {
    for (const Statement& st : kStatements) s += std::string(st.ours) + " ";
  }
  return s + "END";
}

void BM_BlockSenderCheck(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) return state.SkipWithError(db.failure.c_str());
  int64_t failures = 0;
  for (const char* sql : {"CREATE TABLE BR_T1 (A INTEGER, B VARCHAR(10))",
                          "CREATE TABLE BR_T2 (A INTEGER, B VARCHAR(10), C INTEGER)"}) {
    SqlDefine(db.base, db.admin_usr, sql);
  }
  const int n = std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? 2 : 40;
  const EmbeddedCompiler old_compiler = RoutineInstallEmbeddedCompiler(CheckCountingCompiler);
  double with = 0, without = 0;
  int next = 0;
  auto compile = [&](bool skip) {
    g_skip_sender_checks = skip;
    const auto t0 = Clock::now();
    const std::vector<uint8_t> text = Wide(Block(1000 + next++));
    RoutineCompileArgs args;
    args.session = db.admin_usr;
    args.mode = 1;
    int32_t status = 0, position = 0;
    qmcallspd(&status, text.data(), &position, static_cast<int32_t>(text.size() / 3), &args);
    if (status != 0 || args.program == 0) {
      if (failures++ == 0) std::fprintf(stderr, "block: %d program %d\n", status, args.program);
    }
    return Seconds(t0, Clock::now());
  };
  g_check_seconds = 0;
  for (auto _ : state) {
    // Turn about, so that a swing of the machine's load falls on both.
    for (int i = 0; i < n; ++i) {
      with += compile(false);
      without += compile(true);
    }
  }
  RoutineInstallEmbeddedCompiler(old_compiler);
  const double count = static_cast<double>(state.iterations()) * n;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["with_checks_us"] = with / count * 1e6;
  state.counters["without_checks_us"] = without / count * 1e6;
  state.counters["check_cost"] = without > 0 ? with / without : 0;
  state.counters["check_share"] = with > 0 ? g_check_seconds / with : 0;
  StopTheStartedDatabase();
}

BENCHMARK(BM_RoutineCheckFloor)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutineCheckAgainstSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockSenderCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
