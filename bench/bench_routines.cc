// Stored routines over TCP/IP loopback, sent by one client to a started
// harbound (through the client library, over a database hbcreate made) and
// to PostgreSQL 15 (through libpq, a throwaway cluster; the routines in
// PL/pgSQL), same run:
// - "loop": a CALL of a procedure that loops 100,000 times (arithmetic and
//   an IF each time) and stores its result;
// - "cursor": a CALL of a procedure whose cursor sums 100,000 rows;
// - "function": SELECT SUM(f(A)) over the 100,000 rows, f a function
//   adding one;
// - "scan": SELECT SUM(A) over the same rows, no routine: the floor the
//   cursor and the function stand on (a row fetched). A function call's
//   own cost is "function" less "scan", a row;
// - the floors of a function call: "inline", SUM(A + 1) with no call (the
//   body's arithmetic in the query itself); "identity", a function whose
//   body is a compound statement around RETURN a (the call with the least
//   body); "bare", RETURN a with no compound statement (PL/pgSQL has no
//   such body: its function is identity's). "identity" less "scan" is
//   what a call costs whatever it does; "function" less "identity" the
//   body's a + 1; "identity" less "bare" the compound's entry and exit;
// - "restarted/<case>": harbound stopped and started again before the
//   first of them, the committed rows of the load no longer held in the
//   tables' transaction caches, which a query's fetch walks after each
//   call its row makes (a run after a call starts its fetch anew); the
//   function and identity cases and the scan so again.
// Every round checks its result. The goal: at most PostgreSQL's time a
// round of each.
//
// Counters: "ms_per_round" (the median of the runs) and at the end each
// case's ratio (ours over PostgreSQL's) and the floors a row. With
// HARBOUND_BENCH_SMOKE set the loop and the table have a few hundred
// steps and rows and each case one run of one round.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/statement.h"
#include "client/tcp_transport.h"
#include "client/values.h"
#include "platform/error_numbers.h"

namespace {

const int32_t kRows = bench::Sized(100000, 300);
const int32_t kRuns = bench::Sized(3, 1);
constexpr char kDb[] = "BENCHRTN";
constexpr char kPassword[] = "secret";

// The loop's result: -1 for each of its first 50 steps, +2 for each after.
int64_t LoopResult(int64_t n) {
  return n <= 50 ? -n : 2 * (n - 50) - 50;
}
// The sum of A = K mod 10 over K = 1 .. kRows.
int64_t SumOfA() {
  int64_t s = 0;
  for (int64_t k = 1; k <= kRows; ++k) s += k % 10;
  return s;
}

struct Case {
  const char* name;
  std::string ours, theirs;
  // The query that reads the result ("" when the statement's own row is
  // it), and the value it must give.
  std::string ours_result, theirs_result;
  int64_t expected;
};

std::vector<Case> Cases() {
  const std::string n = std::to_string(kRows);
  return {
      {"loop", "CALL SYSADM.BR_LOOP(" + n + ")", "CALL br_loop(" + n + ")",
       "SELECT V FROM SYSADM.BR_R", "SELECT v FROM br_r", LoopResult(kRows)},
      {"cursor", "CALL SYSADM.BR_SUM()", "CALL br_sum()", "SELECT V FROM SYSADM.BR_R",
       "SELECT v FROM br_r", SumOfA()},
      {"function", "SELECT SUM(SYSADM.BR_F(A)) FROM SYSADM.BR_T", "SELECT SUM(br_f(a)) FROM br_t",
       "", "", SumOfA() + kRows},
      {"scan", "SELECT SUM(A) FROM SYSADM.BR_T", "SELECT SUM(a) FROM br_t", "", "", SumOfA()},
      {"inline", "SELECT SUM(A + 1) FROM SYSADM.BR_T", "SELECT SUM(a + 1) FROM br_t", "", "",
       SumOfA() + kRows},
      {"identity", "SELECT SUM(SYSADM.BR_I(A)) FROM SYSADM.BR_T", "SELECT SUM(br_i(a)) FROM br_t",
       "", "", SumOfA()},
      {"bare", "SELECT SUM(SYSADM.BR_B(A)) FROM SYSADM.BR_T", "SELECT SUM(br_i(a)) FROM br_t", "",
       "", SumOfA()},
  };
}

bench_tcp::TcpServers* g_servers = nullptr;

// A definition through our client: a routine's prepared with kind 3 (as a
// client defines one), anything else run at its prepare; committed.
int32_t Define(client::Session* s, const std::string& sql, bool routine) {
  client::Statement st(s);
  client::PrepareOptions options;
  if (routine) options.kind = 3;
  const int32_t rc = st.Prepare(sql, options);
  return rc < 0 ? rc : s->Commit();
}

// `sql` run once on `s` and committed; its first row's first value in
// *value when it gives rows. 0 or the failure.
int32_t RunOnce(client::Session* s, const std::string& sql, std::string* value) {
  client::Statement st(s);
  int32_t rc = st.Prepare(sql);
  if (rc == 0 && value == nullptr) {
    rc = st.Execute();
    if (rc == ERR_STATEMENT_NO_PROGRAM_RUN) rc = 0;  // a run that gives no rows
  } else if (rc == 0) {
    std::vector<std::vector<client::Value>> rows;
    rc = st.FetchAll(2, &rows);
    if (rc >= 0) rc = 0;
    *value = rows.size() == 1 && !rows[0].empty() ? rows[0][0].ToString() : "no row";
  }
  return rc == 0 ? s->Commit() : rc;
}

// The number a result's text gives ("450000" or "450000." alike).
bool Gives(const std::string& text, int64_t expected) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && static_cast<int64_t>(v) == expected;
}

// The table of kRows rows (K the key, A = K mod 10), the result table,
// the two procedures and the function.
std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  const std::pair<const char*, bool> definitions[] = {
      {"CREATE TABLE SYSADM.BR_T (K INT NOT NULL, A INT, PRIMARY KEY (K))", false},
      {"CREATE TABLE SYSADM.BR_R (V INT)", false},
      {"CREATE PROCEDURE SYSADM.BR_LOOP (IN n INT) MODIFIES SQL DATA BEGIN "
       "DECLARE i INT DEFAULT 0; DECLARE acc INT DEFAULT 0; "
       "WHILE i < n DO SET i = i + 1; "
       "IF i > 50 THEN SET acc = acc + 2; ELSE SET acc = acc - 1; END IF; END WHILE; "
       "UPDATE SYSADM.BR_R SET V = acc; END",
       true},
      {"CREATE PROCEDURE SYSADM.BR_SUM () MODIFIES SQL DATA BEGIN "
       "DECLARE x, total INT DEFAULT 0; DECLARE done INT DEFAULT 0; "
       "DECLARE c CURSOR FOR SELECT A FROM SYSADM.BR_T; "
       "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
       "OPEN c; l: LOOP FETCH c INTO x; IF done = 1 THEN LEAVE l; END IF; "
       "SET total = total + x; END LOOP l; CLOSE c; UPDATE SYSADM.BR_R SET V = total; END",
       true},
      {"CREATE FUNCTION SYSADM.BR_F (a INT) RETURNS INT BEGIN RETURN a + 1; END", true},
      {"CREATE FUNCTION SYSADM.BR_I (a INT) RETURNS INT BEGIN RETURN a; END", true},
      {"CREATE FUNCTION SYSADM.BR_B (a INT) RETURNS INT RETURN a", true},
  };
  for (const auto& [sql, routine] : definitions) {
    if (const int32_t rc = Define(&s, sql, routine); rc != 0)
      return std::string(sql) + " failed: " + std::to_string(rc);
  }
  if (RunOnce(&s, "INSERT INTO SYSADM.BR_R VALUES (0)", nullptr) != 0) return "no result row";
  client::Statement insert(&s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (insert.Prepare("INSERT INTO SYSADM.BR_T VALUES (?, ?)", markers) != 0) return "no insert";
  for (int32_t k = 1; k <= kRows;) {
    std::vector<std::vector<client::Value>> sets;
    for (; k <= kRows && sets.size() < 500; ++k)
      sets.push_back({client::Value::Integer(k), client::Value::Integer(k % 10)});
    if (const int32_t rc = insert.Execute(sets); rc != 0 || s.Commit() != 0)
      return "the insert before row " + std::to_string(k) + " failed: " + std::to_string(rc);
  }
  return "";
}

std::string PgLoad() {
  const std::string n = std::to_string(kRows);
  return "CREATE TABLE br_t (k integer PRIMARY KEY, a integer); "
         "INSERT INTO br_t SELECT g, g % 10 FROM generate_series(1, " +
         n +
         ") g; ANALYZE br_t; "
         "CREATE TABLE br_r (v integer); INSERT INTO br_r VALUES (0); "
         "CREATE PROCEDURE br_loop(n integer) LANGUAGE plpgsql AS $$ "
         "DECLARE i integer := 0; acc integer := 0; BEGIN "
         "WHILE i < n LOOP i := i + 1; "
         "IF i > 50 THEN acc := acc + 2; ELSE acc := acc - 1; END IF; END LOOP; "
         "UPDATE br_r SET v = acc; END $$; "
         "CREATE PROCEDURE br_sum() LANGUAGE plpgsql AS $$ "
         "DECLARE x integer; total integer := 0; c CURSOR FOR SELECT a FROM br_t; BEGIN "
         "OPEN c; LOOP FETCH c INTO x; EXIT WHEN NOT FOUND; total := total + x; END LOOP; "
         "CLOSE c; UPDATE br_r SET v = total; END $$; "
         "CREATE FUNCTION br_f(a integer) RETURNS integer LANGUAGE plpgsql AS $$ "
         "BEGIN RETURN a + 1; END $$; "
         "CREATE FUNCTION br_i(a integer) RETURNS integer LANGUAGE plpgsql AS $$ "
         "BEGIN RETURN a; END $$";
}

std::map<std::string, double> g_ms_per_round;

void Measure(benchmark::State& state, const std::string& name, const std::function<bool()>& round) {
  bench_tcp::TimedRuns runs;
  for (auto _ : state) bench_tcp::TimeRounds(kRuns, 1, round, &runs);
  const double ms = runs.median();
  g_ms_per_round[name] = ms;
  state.counters["failures"] = static_cast<double>(runs.failures);
  state.counters["ms_per_round"] = ms;
}

void BM_Harbound(benchmark::State& state, const Case* c, bool restarted) {
  static bool restarted_once = false;
  if (restarted && !restarted_once) {
    restarted_once = true;
    // Started and loaded first when no case of ours ran before (a filter).
    std::string why = g_servers->StartHarbound("Completion");
    if (why.empty()) why = g_servers->RestartHarbound();
    if (!why.empty()) return state.SkipWithError(why.c_str());
  }
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  Measure(state, std::string(restarted ? "restarted-" : "harbound-") + c->name, [&] {
    std::string value;
    const bool reads = c->ours_result.empty();
    if (RunOnce(&h.s, c->ours, reads ? &value : nullptr) != 0) return false;
    if (!reads && RunOnce(&h.s, c->ours_result, &value) != 0) return false;
    return Gives(value, c->expected);
  });
}

// The first value of `sql`'s first row, "" when it gave none or failed.
std::string PgValue(PGconn* pg, const std::string& sql) {
  PGresult* r = PQexec(pg, sql.c_str());
  std::string value;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) value = PQgetvalue(r, 0, 0);
  PQclear(r);
  return value;
}

void BM_Postgres(benchmark::State& state, const Case* c) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  std::shared_ptr<PGconn> pg(PQconnectdb(g_servers->pg_conninfo().c_str()), PQfinish);
  if (PQstatus(pg.get()) != CONNECTION_OK) return state.SkipWithError("no PostgreSQL login");
  Measure(state, std::string("postgres-") + c->name, [&] {
    if (c->theirs_result.empty()) return Gives(PgValue(pg.get(), c->theirs), c->expected);
    PGresult* r = PQexec(pg.get(), c->theirs.c_str());
    const bool ran = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ran && Gives(PgValue(pg.get(), c->theirs_result), c->expected);
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound, PgLoad());
  g_servers = &servers;
  servers.failure = servers.Prepare();
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    for (const bool ours : {false, true}) {
      const std::string name = std::string(ours ? "BM_Harbound/" : "BM_Postgres/") + c.name;
      auto* b = ours ? benchmark::RegisterBenchmark(name.c_str(), BM_Harbound, &c, false)
                     : benchmark::RegisterBenchmark(name.c_str(), BM_Postgres, &c);
      b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
  }
  for (const Case& c : cases) {
    const std::string n = c.name;
    if (n != "function" && n != "identity" && n != "scan") continue;
    const std::string name = "BM_Harbound/restarted/" + n;
    benchmark::RegisterBenchmark(name.c_str(), BM_Harbound, &c, true)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  auto ms = [](const std::string& who, const std::string& what) {
    return g_ms_per_round[who + "-" + what];
  };
  for (const Case& c : cases) {
    const double ours = ms("harbound", c.name), theirs = ms("postgres", c.name);
    if (ours > 0 && theirs > 0)
      std::printf("%s_ratio=%.2f (%.1f ms vs %.1f ms a round, %d steps or rows)\n", c.name,
                  ours / theirs, ours, theirs, kRows);
  }
  // The floors a row: a fetch (the scan), a function's call over it, and
  // the call's parts (each a difference of two cases, in us a row).
  for (const char* who : {"harbound", "postgres"}) {
    const double scan = ms(who, "scan"), function = ms(who, "function");
    if (scan > 0 && function > 0)
      std::printf("%s: a row fetched %.3f us, a function call %.3f us\n", who, 1000 * scan / kRows,
                  1000 * (function - scan) / kRows);
    const double identity = ms(who, "identity"), bare = ms(who, "bare");
    const double in_line = ms(who, "inline");
    auto us = [](double a, double b) { return 1000 * (a - b) / kRows; };
    if (scan > 0 && identity > 0 && function > 0 && in_line > 0 && bare > 0)
      std::printf(
          "%s: a call of RETURN a %.3f us (bare %.3f), the body's a + 1 %.3f us, a + 1 in the "
          "query %.3f us, the compound's entry and exit %.3f us\n",
          who, us(identity, scan), us(bare, scan), us(function, identity), us(in_line, scan),
          us(identity, bare));
  }
  // After the restart: the call with no cache records left to walk.
  const double scan = ms("restarted", "scan"), function = ms("restarted", "function");
  const double identity = ms("restarted", "identity");
  if (scan > 0 && function > 0 && identity > 0)
    std::printf(
        "restarted: a row fetched %.3f us, a function call %.3f us, a call of RETURN a %.3f us "
        "(function %.1f ms, identity %.1f ms, scan %.1f ms a round)\n",
        1000 * scan / kRows, 1000 * (function - scan) / kRows, 1000 * (identity - scan) / kRows,
        function, identity, scan);
  benchmark::Shutdown();
  return 0;
}
