// The whole road a user's work takes, harbound against PostgreSQL 15 over
// TCP/IP loopback, each server with its default durability (PostgreSQL's
// fsync and synchronous_commit at their defaults): a TPC-B-like
// transaction at 8 and 32 clients, and the SUM of a column over 1,000,000
// rows at one client. The servers are started by the program
// (tcp_servers.h) over the same rows.
//
// The row paths in SQL, each also against SQLite in the same process over
// a file with synchronous=FULL (every commit on disk, as ours and
// PostgreSQL's): the SUM; a point SELECT by key, prepared once and run for
// random keys ("us" a query); and INSERTs of one row each, prepared once,
// of kInsertRows rows in one transaction and of kAutocommitRows rows each
// committed on its own, in the INSERT's own request on both servers (ours
// in its autocommit, PostgreSQL's in its own) ("us" a row).
//
// A script of a typical SQL test file against both servers and SQLite:
// kScriptQueries different small queries over a 30-row table, each
// prepared and run once over one connection, "ms" the whole script
// (query_script.h; the three systems' row counts checked alike).
//
// The point query's floor, in the same run: the cheapest round trip of each
// server on a connection of its own (harbound's server information of kind
// 6, PostgreSQL's empty query), "us" a request; at the end "floor vs
// postgres" and each server's "point over floor" (what the query's own
// work adds to its round trip).
//
// The transaction, on tables of 64 branches, 640 tellers and 100,000
// accounts: add an amount to an account and read its balance back, add it
// to a teller and to the teller's branch, and write a history row; then
// commit. Every statement is prepared once per connection. A transaction
// harbound refuses at its commit (ERR_TRANSACTION_CONFLICT: another
// committed a change of a row it changed since it began, as optimistic
// transactions validate) is run again until it commits, as a client must;
// PostgreSQL's row locks make a transaction wait instead. Only committed
// transactions count.
//
// Counters: "tx_per_s" (committed transactions a second, all clients),
// "retries" (harbound's refused commits), "ms" (the SUM's median of five).
// At the end: "throughput_ratio" per client count (ours over PostgreSQL's,
// at least 1 is the goal) and the SUM's "time_ratio" (ours over
// PostgreSQL's, at most 1 is the goal). With HARBOUND_BENCH_SMOKE set the
// tables are small and every case runs a few transactions.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/query_script.h"
#include "bench/tcp_servers.h"
#include "client/session.h"
#include "client/sql_runner.h"
#include "client/statement.h"
#include "client/status.h"
#include "client/tcp_transport.h"
#include "platform/error_numbers.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kSmoke = bench_tcp::kSmokeRun;
constexpr int32_t kBranches = 64, kTellers = 640;
const int32_t kAccounts = kSmoke ? 1000 : 100000;
const int32_t kSumRows = kSmoke ? 2000 : 1000000;
const int32_t kTransactionsPerClient = kSmoke ? 5 : 400;
const int32_t kSumRounds = kSmoke ? 1 : 5;
const int32_t kPointQueries = kSmoke ? 20 : 20000;
const int32_t kInsertRows = kSmoke ? 50 : 100000;
// Every row its own synced commit: fewer rows, timed a row.
const int32_t kAutocommitRows = kSmoke ? 10 : 2000;
// The script's queries; HARBOUND_BENCH_SCRIPT_QUERIES another number (a
// reduced run under a profiler).
const int32_t kScriptQueries = std::getenv("HARBOUND_BENCH_SCRIPT_QUERIES") != nullptr
                                   ? std::atoi(std::getenv("HARBOUND_BENCH_SCRIPT_QUERIES"))
                                   : kSmoke ? 30 : 3000;
constexpr char kDb[] = "BENCHE2E";
constexpr char kPassword[] = "secret";

bench_tcp::TcpServers* g_servers = nullptr;
std::map<std::string, double> g_results;

// `rows` rows of `insert` (markers for each column), each row's values from
// `row`, sent 500 to a request and committed.
std::string InsertRows(client::Session* s, const std::string& insert, int32_t rows,
                       const std::function<std::vector<client::Value>(int32_t)>& row) {
  client::Statement st(s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (st.Prepare(insert, markers) != 0) return "no prepare of " + insert;
  for (int32_t k = 1; k <= rows;) {
    std::vector<std::vector<client::Value>> sets;
    for (; k <= rows && sets.size() < 500; ++k) sets.push_back(row(k));
    if (st.Execute(sets) != 0 || s->Commit() != 0) return "insert failed: " + insert;
  }
  return "";
}

std::string LoadHarbound() {
  client::TcpTransport t;
  client::Session s(&t);
  if (g_servers->HarboundLogin(&t, &s) != 0) return "no login to harbound";
  for (const char* sql :
       {"CREATE TABLE TB_BRANCH (BID INT NOT NULL, BBAL INT, PRIMARY KEY (BID))",
        "CREATE TABLE TB_TELLER (TID INT NOT NULL, BID INT, TBAL INT, PRIMARY KEY (TID))",
        "CREATE TABLE TB_ACCOUNT (AID INT NOT NULL, BID INT, ABAL INT, FILLER CHAR(84), "
        "PRIMARY KEY (AID))",
        "CREATE TABLE TB_HISTORY (TID INT, BID INT, AID INT, DELTA INT, FILLER CHAR(22))",
        "CREATE TABLE TB_SUM (K INT NOT NULL, V INT, PRIMARY KEY (K))",
        "CREATE TABLE TB_INS (K INT NOT NULL, V INT, PRIMARY KEY (K))"})
    if (bench_tcp::Define(&s, sql) != 0) return std::string("failed: ") + sql;
  using client::Value;
  std::string why = InsertRows(&s, "INSERT INTO TB_BRANCH VALUES (?, ?)", kBranches, [](int32_t k) {
    return std::vector<Value>{Value::Integer(k), Value::Integer(0)};
  });
  if (why.empty())
    why = InsertRows(&s, "INSERT INTO TB_TELLER VALUES (?, ?, ?)", kTellers, [](int32_t k) {
      return std::vector<Value>{Value::Integer(k), Value::Integer((k - 1) % kBranches + 1),
                                Value::Integer(0)};
    });
  if (why.empty())
    why = InsertRows(
        &s, "INSERT INTO TB_ACCOUNT (AID, BID, ABAL) VALUES (?, ?, ?)", kAccounts, [](int32_t k) {
          return std::vector<Value>{Value::Integer(k), Value::Integer((k - 1) % kBranches + 1),
                                    Value::Integer(0)};
        });
  if (why.empty())
    why = InsertRows(&s, "INSERT INTO TB_SUM VALUES (?, ?)", kSumRows, [](int32_t k) {
      return std::vector<Value>{Value::Integer(k), Value::Integer(k % 1000)};
    });
  client::SqlRunner script(&s, /*autocommit=*/true);
  std::vector<std::string> statements = bench::ScriptTableRows();
  statements.insert(statements.begin(), bench::ScriptTableDefinition());
  for (const std::string& sql : statements)
    if (why.empty() && script.Run(sql).status < 0) why = "failed: " + sql;
  script.Release();
  s.Logout();
  return why;
}

// The script's table as one string of statements.
std::string ScriptTableSql() {
  std::string sql = bench::ScriptTableDefinition() + ";";
  for (const std::string& row : bench::ScriptTableRows()) sql += row + ";";
  return sql;
}

std::string PostgresLoad() {
  const std::string n = std::to_string(kAccounts), m = std::to_string(kSumRows);
  return "CREATE TABLE tb_branch (bid int PRIMARY KEY, bbal int);"
         "CREATE TABLE tb_teller (tid int PRIMARY KEY, bid int, tbal int);"
         "CREATE TABLE tb_account (aid int PRIMARY KEY, bid int, abal int, filler char(84));"
         "CREATE TABLE tb_history (tid int, bid int, aid int, delta int, filler char(22));"
         "CREATE TABLE tb_sum (k int PRIMARY KEY, v int);"
         "CREATE TABLE tb_ins (k int PRIMARY KEY, v int);"
         "INSERT INTO tb_branch SELECT g, 0 FROM generate_series(1, 64) g;"
         "INSERT INTO tb_teller SELECT g, (g - 1) % 64 + 1, 0 FROM generate_series(1, 640) g;"
         "INSERT INTO tb_account (aid, bid, abal) SELECT g, (g - 1) % 64 + 1, 0 FROM "
         "generate_series(1, " +
         n +
         ") g;"
         "INSERT INTO tb_sum SELECT g, g % 1000 FROM generate_series(1, " +
         m + ") g;" + ScriptTableSql() + "ANALYZE";
}

// One client's transaction (account, teller, amount): true once committed;
// *retries counts the commits refused before.
using Transaction = std::function<bool(int32_t, int32_t, int32_t, int64_t*)>;

Transaction HarboundTransaction() {
  struct Conn {
    client::TcpTransport t;
    client::Session s{&t};
    std::vector<std::unique_ptr<client::Statement>> st;
  };
  auto c = std::make_shared<Conn>();
  int32_t rc = g_servers->HarboundLogin(&c->t, &c->s);
  client::PrepareOptions markers;
  markers.kind = 2;
  for (const char* sql : {"UPDATE TB_ACCOUNT SET ABAL = ABAL + ? WHERE AID = ?",
                          "SELECT ABAL FROM TB_ACCOUNT WHERE AID = ?",
                          "UPDATE TB_TELLER SET TBAL = TBAL + ? WHERE TID = ?",
                          "UPDATE TB_BRANCH SET BBAL = BBAL + ? WHERE BID = ?",
                          "INSERT INTO TB_HISTORY (TID, BID, AID, DELTA) VALUES (?, ?, ?, ?)"}) {
    c->st.push_back(std::make_unique<client::Statement>(&c->s));
    if (rc == 0) rc = c->st.back()->Prepare(sql, markers);
  }
  if (rc != 0 || c->s.Commit() != 0) {
    std::fprintf(stderr, "harbound client: %d\n", rc);
    return {};
  }
  return [c](int32_t aid, int32_t tid, int32_t delta, int64_t* retries) {
    using client::Value;
    const int32_t bid = (tid - 1) % kBranches + 1;
    for (int32_t attempt = 0; attempt < 1000; ++attempt) {
      std::vector<std::vector<Value>> rows;
      int32_t rc = c->st[0]->Execute({{Value::Integer(delta), Value::Integer(aid)}});
      if (rc >= 0) rc = c->st[1]->Open({Value::Integer(aid)});
      if (rc >= 0) rc = c->st[1]->Fetch(64, &rows);
      if (rc >= 0 || rc == ERR_NO_DATA)
        rc = rows.size() == 1 ? c->st[2]->Execute({{Value::Integer(delta), Value::Integer(tid)}})
                              : -1;
      if (rc >= 0) rc = c->st[3]->Execute({{Value::Integer(delta), Value::Integer(bid)}});
      if (rc >= 0)
        rc = c->st[4]->Execute({{Value::Integer(tid), Value::Integer(bid), Value::Integer(aid),
                                 Value::Integer(delta)}});
      if (rc >= 0) rc = c->s.Commit();
      if (rc == 0) return true;
      if (rc != ERR_TRANSACTION_CONFLICT) {
        c->s.Rollback();
        std::fprintf(stderr, "harbound transaction: %d\n", rc);
        return false;
      }
      c->s.Rollback();
      ++*retries;
    }
    return false;
  };
}

Transaction PostgresTransaction() {
  PGconn* raw = PQconnectdb(g_servers->pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (PQstatus(raw) != CONNECTION_OK) return {};
  const char* const statements[][2] = {
      {"a", "UPDATE tb_account SET abal = abal + $1 WHERE aid = $2"},
      {"b", "SELECT abal FROM tb_account WHERE aid = $1"},
      {"t", "UPDATE tb_teller SET tbal = tbal + $1 WHERE tid = $2"},
      {"r", "UPDATE tb_branch SET bbal = bbal + $1 WHERE bid = $2"},
      {"h", "INSERT INTO tb_history (tid, bid, aid, delta) VALUES ($1, $2, $3, $4)"}};
  for (const auto& s : statements) {
    PGresult* p = PQprepare(raw, s[0], s[1], 0, nullptr);
    const bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
    PQclear(p);
    if (!ok) return {};
  }
  return [c](int32_t aid, int32_t tid, int32_t delta, int64_t*) {
    const std::string a = std::to_string(aid), t = std::to_string(tid), d = std::to_string(delta),
                      b = std::to_string((tid - 1) % kBranches + 1);
    auto run = [&](const char* command) {
      PGresult* r = PQexec(c.get(), command);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      return ok;
    };
    auto exec = [&](const char* name, std::vector<const char*> values, ExecStatusType want) {
      PGresult* r = PQexecPrepared(c.get(), name, static_cast<int>(values.size()), values.data(),
                                   nullptr, nullptr, 0);
      const bool ok = PQresultStatus(r) == want && (want != PGRES_TUPLES_OK || PQntuples(r) == 1);
      PQclear(r);
      return ok;
    };
    const bool ok = run("BEGIN") && exec("a", {d.c_str(), a.c_str()}, PGRES_COMMAND_OK) &&
                    exec("b", {a.c_str()}, PGRES_TUPLES_OK) &&
                    exec("t", {d.c_str(), t.c_str()}, PGRES_COMMAND_OK) &&
                    exec("r", {d.c_str(), b.c_str()}, PGRES_COMMAND_OK) &&
                    exec("h", {t.c_str(), b.c_str(), a.c_str(), d.c_str()}, PGRES_COMMAND_OK) &&
                    run("COMMIT");
    if (!ok) run("ROLLBACK");
    return ok;
  };
}

// `clients` threads, each on its own connection, run their transactions
// at once: committed transactions a second, and harbound's retries.
void RunTransactions(benchmark::State& state, const std::string& name,
                     const std::function<Transaction()>& connect) {
  const int32_t clients = static_cast<int32_t>(state.range(0));
  int64_t failures = 0, retries = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<int64_t> failed(static_cast<size_t>(clients), 0),
        retried(static_cast<size_t>(clients), 0);
    std::atomic<int32_t> ready{0};
    std::atomic<bool> go{false};
    for (int32_t c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        const Transaction tx = connect();
        ready.fetch_add(1);
        uint32_t x = 2463534242u + static_cast<uint32_t>(c) * 7919u;
        auto next = [&x] {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          return x;
        };
        while (!go.load()) std::this_thread::yield();
        for (int32_t n = 0; n < kTransactionsPerClient; ++n) {
          const int32_t aid = static_cast<int32_t>(next() % static_cast<uint32_t>(kAccounts)) + 1;
          const int32_t tid = static_cast<int32_t>(next() % kTellers) + 1;
          const int32_t delta = static_cast<int32_t>(next() % 10000) - 5000;
          if (!tx || !tx(aid, tid, delta, &retried[static_cast<size_t>(c)]))
            ++failed[static_cast<size_t>(c)];
        }
      });
    }
    while (ready.load() < clients) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true);
    for (auto& t : threads) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int32_t c = 0; c < clients; ++c) {
      failures += failed[static_cast<size_t>(c)];
      retries += retried[static_cast<size_t>(c)];
    }
  }
  const double committed = static_cast<double>(clients) * kTransactionsPerClient - failures;
  g_results[name] = seconds > 0 ? committed / seconds : 0;
  state.counters["tx_per_s"] = g_results[name];
  state.counters["retries"] = static_cast<double>(retries);
  state.counters["failures"] = static_cast<double>(failures);
  if (failures > 0) state.SkipWithError("transactions failed");
}

void BM_TpcbHarbound(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound("Completion"); !why.empty())
    return state.SkipWithError(why.c_str());
  RunTransactions(state, "harbound/" + std::to_string(state.range(0)), HarboundTransaction);
}

void BM_TpcbPostgres(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  RunTransactions(state, "postgres/" + std::to_string(state.range(0)), PostgresTransaction);
}

// The SUM's median time of kSumRounds runs, checked against the rows'.
const int64_t kWantedSum = [] {
  int64_t sum = 0;
  for (int32_t k = 1; k <= kSumRows; ++k) sum += k % 1000;
  return sum;
}();

void TimeSum(benchmark::State& state, const std::string& name,
             const std::function<int64_t()>& sum) {
  std::vector<double> ms;
  for (auto _ : state) {
    for (int32_t r = 0; r < kSumRounds; ++r) {
      const Clock::time_point start = Clock::now();
      const int64_t got = sum();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (got != kWantedSum)
        return state.SkipWithError(("wrong sum " + std::to_string(got)).c_str());
    }
  }
  std::sort(ms.begin(), ms.end());
  g_results[name] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["ms"] = g_results[name];
}

void BM_SumHarbound(benchmark::State& state) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  client::Statement q(&h.s);
  if (q.Prepare("SELECT SUM(V) FROM TB_SUM") != 0) return state.SkipWithError("no prepare");
  TimeSum(state, "sum-harbound", [&] {
    std::vector<std::vector<client::Value>> rows;
    const int32_t rc = q.Open({});
    if (rc >= 0) q.Fetch(64, &rows);
    h.s.Commit();
    return rows.size() == 1 ? std::atoll(rows[0][0].ToString().c_str()) : -1;
  });
}

void BM_SumPostgres(benchmark::State& state) {
  PGconn* raw = PQconnectdb(g_servers->pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (!g_servers->failure.empty() || PQstatus(raw) != CONNECTION_OK)
    return state.SkipWithError("no connection to PostgreSQL");
  TimeSum(state, "sum-postgres", [&] {
    PGresult* r = PQexec(c.get(), "SELECT sum(v) FROM tb_sum");
    const int64_t got = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                            ? std::atoll(PQgetvalue(r, 0, 0))
                            : -1;
    PQclear(r);
    return got;
  });
}

// SQLite in this process over the same TB_SUM rows, in a file of the run's
// directory with synchronous=FULL.
struct Lite {
  sqlite3* db = nullptr;
  std::string why;
  Lite() {
    const std::string file = (g_servers->dir() / "lite.db").string();
    std::remove(file.c_str());
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) why = "no SQLite database";
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE tb_sum (k INTEGER PRIMARY KEY, v INTEGER)");
    Exec("CREATE TABLE tb_ins (k INTEGER PRIMARY KEY, v INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* ins = Prepare("INSERT INTO tb_sum VALUES (?, ?)");
    for (int32_t k = 1; ins != nullptr && k <= kSumRows; ++k) {
      sqlite3_bind_int(ins, 1, k);
      sqlite3_bind_int(ins, 2, k % 1000);
      if (sqlite3_step(ins) != SQLITE_DONE) why = "SQLite insert failed";
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(bench::ScriptTableDefinition().c_str());
    for (const std::string& row : bench::ScriptTableRows()) Exec(row.c_str());
    Exec("COMMIT");
  }
  ~Lite() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (why.empty() && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      why = std::string("SQLite: ") + sqlite3_errmsg(db);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* q = nullptr;
    if (why.empty() && sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK)
      why = std::string("SQLite: ") + sqlite3_errmsg(db);
    return q;
  }
};
Lite* g_lite = nullptr;

void BM_SumSqlite(benchmark::State& state) {
  if (!g_lite->why.empty()) return state.SkipWithError(g_lite->why.c_str());
  sqlite3_stmt* q = g_lite->Prepare("SELECT sum(v) FROM tb_sum");
  TimeSum(state, "sum-sqlite", [&] {
    const int64_t got = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_reset(q);
    return got;
  });
  sqlite3_finalize(q);
}

// kPointQueries point queries of random keys of TB_SUM, each checked: the
// mean microseconds a query under `name`.
void TimePoints(benchmark::State& state, const std::string& name,
                const std::function<bool(int32_t)>& query) {
  uint32_t x = 88172645u;
  int64_t wrong = 0;
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int32_t n = 0; n < kPointQueries; ++n) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      wrong += !query(static_cast<int32_t>(x % static_cast<uint32_t>(kSumRows)) + 1);
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  g_results[name] = seconds * 1e6 / kPointQueries;
  state.counters["us"] = g_results[name];
  if (wrong > 0) state.SkipWithError("a point query answered wrongly");
}

void BM_PointHarbound(benchmark::State& state) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  client::Statement q(&h.s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (q.Prepare("SELECT V FROM TB_SUM WHERE K = ?", markers) != 0)
    return state.SkipWithError("no prepare");
  TimePoints(state, "point-harbound", [&](int32_t key) {
    std::vector<std::vector<client::Value>> rows;
    if (q.Open({client::Value::Integer(key)}) != 0) return false;
    const int32_t rc = q.Fetch(64, &rows);
    return (rc == 0 || rc == ERR_NO_DATA) && rows.size() == 1 &&
           rows[0][0].ToString() == std::to_string(key % 1000);
  });
  h.s.Commit();
}

void BM_PointPostgres(benchmark::State& state) {
  PGconn* raw = PQconnectdb(g_servers->pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (!g_servers->failure.empty() || PQstatus(raw) != CONNECTION_OK)
    return state.SkipWithError("no connection to PostgreSQL");
  PGresult* p = PQprepare(raw, "p", "SELECT v FROM tb_sum WHERE k = $1", 0, nullptr);
  PQclear(p);
  TimePoints(state, "point-postgres", [&](int32_t key) {
    const std::string k = std::to_string(key);
    const char* values[] = {k.c_str()};
    PGresult* r = PQexecPrepared(raw, "p", 1, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                    std::atoi(PQgetvalue(r, 0, 0)) == key % 1000;
    PQclear(r);
    return ok;
  });
}

// The round trip alone: the cheapest request of each server, timed as the
// point queries are.
void BM_PointFloorHarbound(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  if (const std::string why = g_servers->StartHarbound("Completion"); !why.empty())
    return state.SkipWithError(why.c_str());
  const auto request = bench_tcp::HarboundFloorRequest(*g_servers);
  if (!request) return state.SkipWithError("no login to harbound");
  TimePoints(state, "floor-harbound", request);
}

void BM_PointFloorPostgres(benchmark::State& state) {
  if (!g_servers->failure.empty()) return state.SkipWithError(g_servers->failure.c_str());
  const auto request = bench_tcp::PostgresFloorRequest(*g_servers);
  if (!request) return state.SkipWithError("no connection to PostgreSQL");
  TimePoints(state, "floor-postgres", request);
}

void BM_PointSqlite(benchmark::State& state) {
  if (!g_lite->why.empty()) return state.SkipWithError(g_lite->why.c_str());
  sqlite3_stmt* q = g_lite->Prepare("SELECT v FROM tb_sum WHERE k = ?");
  TimePoints(state, "point-sqlite", [&](int32_t key) {
    sqlite3_bind_int(q, 1, key);
    const bool ok = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == key % 1000;
    sqlite3_reset(q);
    return ok;
  });
  sqlite3_finalize(q);
}

// Inserts of `rows` rows into TB_INS, one statement a row: in one
// transaction (range 0 is 0, keys from 1) or each committed (1, keys from
// 1,000,001, so that neither case deletes the other's rows). `insert` takes
// the row's key and whether to commit after it; the mean microseconds a
// row under `name`.
void TimeInserts(benchmark::State& state, const std::string& name,
                 const std::function<bool(int32_t, bool)>& insert,
                 const std::function<bool()>& commit) {
  const bool each = state.range(0) != 0;
  const int32_t rows = each ? kAutocommitRows : kInsertRows;
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int32_t first = each ? 1000001 : 1;
    for (int32_t k = first; ok && k < first + rows; ++k) ok = insert(k, each);
    if (ok && !each) ok = commit();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::string key = name + (each ? "/each" : "/one");
  g_results[key] = seconds * 1e6 / rows;
  state.counters["us"] = g_results[key];
  if (!ok) state.SkipWithError("an insert failed");
}

// Each row committed on its own runs in the server's autocommit (option
// class 10, 89): the server commits the INSERT before its reply, so both
// servers now commit each row in the same request, with no COMMIT request a
// row. The rows of one transaction are committed by the client at the end.
void BM_InsertHarbound(benchmark::State& state) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  const bool each = state.range(0) != 0;
  if (each && h.s.SetAttributes({{10, 89}}) != 0) return state.SkipWithError("no autocommit");
  client::Statement st(&h.s);
  client::PrepareOptions markers;
  markers.kind = 2;
  if (st.Prepare("INSERT INTO TB_INS VALUES (?, ?)", markers) != 0 || h.s.Commit() != 0)
    return state.SkipWithError("no prepare");
  TimeInserts(
      state, "insert-harbound",
      [&](int32_t k, bool) {
        return st.Execute({{client::Value::Integer(k), client::Value::Integer(k % 1000)}}) >= 0;
      },
      [&] { return h.s.Commit() == 0; });
}

void BM_InsertPostgres(benchmark::State& state) {
  PGconn* raw = PQconnectdb(g_servers->pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (!g_servers->failure.empty() || PQstatus(raw) != CONNECTION_OK)
    return state.SkipWithError("no connection to PostgreSQL");
  auto run = [&](const char* command) {
    PGresult* r = PQexec(raw, command);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  };
  PGresult* p = PQprepare(raw, "i", "INSERT INTO tb_ins VALUES ($1, $2)", 0, nullptr);
  PQclear(p);
  const bool each = state.range(0) != 0;
  if (!each && !run("BEGIN")) return state.SkipWithError("no begin");
  TimeInserts(
      state, "insert-postgres",
      [&](int32_t k, bool) {
        const std::string key = std::to_string(k), v = std::to_string(k % 1000);
        const char* values[] = {key.c_str(), v.c_str()};
        PGresult* r = PQexecPrepared(raw, "i", 2, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
      },
      [&] { return run("COMMIT"); });
}

void BM_InsertSqlite(benchmark::State& state) {
  if (!g_lite->why.empty()) return state.SkipWithError(g_lite->why.c_str());
  sqlite3_stmt* ins = g_lite->Prepare("INSERT INTO tb_ins VALUES (?, ?)");
  const bool each = state.range(0) != 0;
  if (!each) g_lite->Exec("BEGIN");
  if (!g_lite->why.empty()) return state.SkipWithError(g_lite->why.c_str());
  TimeInserts(
      state, "insert-sqlite",
      [&](int32_t k, bool) {
        sqlite3_bind_int(ins, 1, k);
        sqlite3_bind_int(ins, 2, k % 1000);
        const bool ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
        return ok;
      },
      [&] { return sqlite3_exec(g_lite->db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; });
  sqlite3_finalize(ins);
}

// The script of a typical SQL test file (query_script.h): kScriptQueries
// different small queries over TB_SCRIPT's 30 rows, each prepared and run
// once and all its rows fetched, over one connection; "ms" the script.
// Each system's row count of every query is kept, and a count that
// differs from another system's stops the case with the query: a wrong
// answer is not timed.
const std::vector<std::string>& Script() {
  static const std::vector<std::string> queries = bench::ScriptQueries(kScriptQueries);
  return queries;
}
std::map<std::string, std::vector<int64_t>> g_script_rows;

// `run` answers a query's row count, or -1 with *why set.
void TimeScript(benchmark::State& state, const std::string& who,
                const std::function<int64_t(const std::string&, std::string*)>& run) {
  const std::vector<std::string>& queries = Script();
  std::vector<int64_t> counts(queries.size(), -1);
  std::string why;
  double ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t n = 0; n < queries.size() && why.empty(); ++n)
      counts[n] = run(queries[n], &why);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  if (!why.empty()) return state.SkipWithError((who + ": " + why).c_str());
  for (const auto& [other, theirs] : g_script_rows)
    for (size_t n = 0; n < queries.size(); ++n)
      if (theirs[n] != counts[n]) {
        std::fprintf(stderr, "%s: %lld rows, %s: %lld rows: %s\n", who.c_str(),
                     static_cast<long long>(counts[n]), other.c_str(),
                     static_cast<long long>(theirs[n]), queries[n].c_str());
        return state.SkipWithError(("row counts differ from " + other + "'s").c_str());
      }
  g_script_rows[who] = counts;
  g_results["script-" + who] = ms;
  state.counters["ms"] = ms;
  state.counters["queries"] = static_cast<double>(queries.size());
}

// The road hbsql takes for each statement of a file: prepared on the one
// statement handle (the prepare closes the one before), its rows fetched
// to the end, its transaction ended by the server (the session's
// autocommit, 89).
void BM_ScriptHarbound(benchmark::State& state) {
  bench_tcp::HarboundConnection h(*g_servers);
  if (!h.why.empty()) return state.SkipWithError(h.why.c_str());
  client::SqlRunner runner(&h.s, /*autocommit=*/true);
  TimeScript(state, "harbound", [&](const std::string& sql, std::string* why) -> int64_t {
    const client::SqlOutcome o = runner.Run(sql);
    if (o.status >= 0 && o.query) return static_cast<int64_t>(o.rows.size());
    *why = "status " + std::to_string(o.status) + " (" +
           (o.conditions.empty() ? std::string() : o.conditions[0].message) + ") of " + sql;
    return -1;
  });
  runner.Release();
}

// An unnamed statement a query, as PQexecParams sends it (Parse, Bind,
// Describe, Execute, Sync), in autocommit.
void BM_ScriptPostgres(benchmark::State& state) {
  PGconn* raw = PQconnectdb(g_servers->pg_conninfo().c_str());
  std::shared_ptr<PGconn> c(raw, PQfinish);
  if (!g_servers->failure.empty() || PQstatus(raw) != CONNECTION_OK)
    return state.SkipWithError("no connection to PostgreSQL");
  TimeScript(state, "postgres", [&](const std::string& sql, std::string* why) -> int64_t {
    PGresult* r = PQexecParams(raw, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    const int64_t rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    if (rows < 0) *why = PQerrorMessage(raw) + (" of " + sql);
    PQclear(r);
    return rows;
  });
}

void BM_ScriptSqlite(benchmark::State& state) {
  if (!g_lite->why.empty()) return state.SkipWithError(g_lite->why.c_str());
  TimeScript(state, "sqlite", [&](const std::string& sql, std::string* why) -> int64_t {
    sqlite3_stmt* q = nullptr;
    int64_t rows = 0;
    int rc = sqlite3_prepare_v2(g_lite->db, sql.c_str(), -1, &q, nullptr);
    if (rc == SQLITE_OK)
      while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(q); ++c) sqlite3_column_text(q, c);
        ++rows;
      }
    if (rc != SQLITE_DONE) {
      *why = std::string(sqlite3_errmsg(g_lite->db)) + " of " + sql;
      rows = -1;
    }
    sqlite3_finalize(q);
    return rows;
  });
}

void Clients(benchmark::internal::Benchmark* b) {
  b->Arg(8)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
void Once(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TpcbPostgres)->Apply(Clients);
BENCHMARK(BM_TpcbHarbound)->Apply(Clients);
BENCHMARK(BM_SumPostgres)->Apply(Once);
BENCHMARK(BM_SumHarbound)->Apply(Once);
BENCHMARK(BM_SumSqlite)->Apply(Once);
BENCHMARK(BM_PointPostgres)->Apply(Once);
BENCHMARK(BM_PointHarbound)->Apply(Once);
BENCHMARK(BM_PointSqlite)->Apply(Once);
BENCHMARK(BM_PointFloorPostgres)->Apply(Once);
BENCHMARK(BM_PointFloorHarbound)->Apply(Once);
// Argument 0: every row in one transaction; 1: each row committed.
BENCHMARK(BM_InsertPostgres)->Apply(Once)->Arg(0)->Arg(1);
BENCHMARK(BM_InsertHarbound)->Apply(Once)->Arg(0)->Arg(1);
BENCHMARK(BM_InsertSqlite)->Apply(Once)->Arg(0)->Arg(1);
BENCHMARK(BM_ScriptPostgres)->Apply(Once);
BENCHMARK(BM_ScriptSqlite)->Apply(Once);
BENCHMARK(BM_ScriptHarbound)->Apply(Once);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_tcp::TcpServers servers(kDb, kPassword, LoadHarbound, PostgresLoad());
  g_servers = &servers;
  servers.failure = servers.Prepare();
  Lite lite;
  g_lite = &lite;
  benchmark::RunSpecifiedBenchmarks();
  for (int clients : {8, 32}) {
    const std::string ours = "harbound/" + std::to_string(clients),
                      theirs = "postgres/" + std::to_string(clients);
    if (g_results[theirs] > 0)
      std::printf("tpcb/%d throughput_ratio=%.2f (%.0f/s vs %.0f/s)\n", clients,
                  g_results[ours] / g_results[theirs], g_results[ours], g_results[theirs]);
  }
  if (g_results["sum-postgres"] > 0)
    std::printf("sum/%d time_ratio=%.2f (%.1f ms vs %.1f ms)\n", kSumRows,
                g_results["sum-harbound"] / g_results["sum-postgres"], g_results["sum-harbound"],
                g_results["sum-postgres"]);
  // Ours over each baseline's, for each row path in SQL.
  const std::pair<const char*, const char*> rows[] = {{"sum", "sum"},
                                                      {"point", "point"},
                                                      {"floor", "floor"},
                                                      {"insert/one", "insert%/one"},
                                                      {"insert/each", "insert%/each"},
                                                      {"script", "script"}};
  for (const auto& [label, stem] : rows) {
    std::string s = stem;
    const auto at = s.find('%');
    auto key = [&](const char* who) {
      return at == std::string::npos ? s + "-" + who
                                     : s.substr(0, at) + "-" + who + s.substr(at + 1);
    };
    const double ours = g_results[key("harbound")];
    for (const char* other : {"postgres", "sqlite"})
      if (g_results[key(other)] > 0)
        std::printf("%s vs %s: ratio=%.2f (%.2f vs %.2f)\n", label, other,
                    ours / g_results[key(other)], ours, g_results[key(other)]);
  }
  for (const char* who : {"harbound", "postgres"}) {
    const double query = g_results[std::string("point-") + who],
                 floor = g_results[std::string("floor-") + who];
    if (floor > 0)
      std::printf("point over floor, %s: ratio=%.2f (%.2f vs %.2f)\n", who, query / floor, query,
                  floor);
  }
  benchmark::Shutdown();
  return 0;
}
