// What many clients do to a server over TCP/IP, for the tests of any
// server that speaks the wire protocol (the client tests' loopback server,
// a started harbound): scripts of writers and readers at once compared
// with SQLite's rows, a long fetch cancelled, and a client process killed
// in the middle of its transaction.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/sql_model.h"
#include "server/testing/tcp_fixture.h"

extern char** environ;

namespace tcp_scenarios {

using Clock = std::chrono::steady_clock;

// Where the clients log in: the TCP/IP port, or the named pipe when one
// is given, or the local storage under `local_id` when it is not -1.
struct Server {
  int32_t port = 0;
  std::string database, user, password;
  std::string pipe;
  int32_t local_id = -1;
  TcpConnection Connect() const {
    if (local_id != -1) return ConnectLocal(local_id, user, password, database);
    return pipe.empty() ? ConnectTcp(port, user, password, database)
                        : ConnectPipe(pipe, user, password, database);
  }
};

// The rows of a query (its transaction committed after it).
inline TextRows QueryRows(client::Session* s, const std::string& sql) {
  client::SqlOutcome o = client::RunSql(s, sql);
  EXPECT_EQ(o.status, 0) << sql << client::FormatError(o);
  s->Commit();
  return AsText(o);
}

// One writer's script: two tables of its own, rows in, changed and
// deleted, then queries with joins, groups and order.
inline std::vector<std::string> WriterScript(const std::string& prefix, int32_t w) {
  const std::string d = prefix + std::to_string(w) + "_D", e = prefix + std::to_string(w) + "_E";
  std::vector<std::string> s = {
      "CREATE TABLE " + d + " (ID INT NOT NULL, NAME VARCHAR(10), PRIMARY KEY (ID))",
      "CREATE TABLE " + e + " (ID INT NOT NULL, DEPT INT, SALARY INT, PRIMARY KEY (ID))",
  };
  for (int32_t k = 1; k <= 4; ++k)
    s.push_back("INSERT INTO " + d + " VALUES (" + std::to_string(k) + ", 'dept" +
                std::to_string((k * 3 + w) % 5) + "')");
  for (int32_t k = 1; k <= 16; ++k)
    s.push_back("INSERT INTO " + e + " VALUES (" + std::to_string(k) + ", " +
                std::to_string((k * 7 + w) % 4 + 1) + ", " + std::to_string(100 * k + w) + ")");
  const std::string dept = std::to_string(w % 4 + 1);
  s.push_back("UPDATE " + e + " SET SALARY = SALARY + 10 WHERE DEPT = " + dept);
  s.push_back("DELETE FROM " + e + " WHERE ID > 12 AND DEPT <> " + dept);
  s.push_back("SELECT D.NAME, E.ID, E.SALARY FROM " + d + " D JOIN " + e +
              " E ON E.DEPT = D.ID ORDER BY D.NAME, E.ID");
  s.push_back("SELECT DEPT, COUNT(*), SUM(SALARY) FROM " + e + " GROUP BY DEPT ORDER BY DEPT");
  s.push_back("SELECT E.ID, D.NAME FROM " + e + " E LEFT JOIN " + d +
              " D ON D.ID = E.DEPT AND D.ID > 2 WHERE E.SALARY > 600 ORDER BY E.ID DESC");
  return s;
}

// The shared set the readers read: made by the first statements.
inline std::vector<std::string> SharedSet(const std::string& table) {
  std::vector<std::string> s = {"CREATE TABLE " + table +
                                " (K INT NOT NULL, G INT, V VARCHAR(12), PRIMARY KEY (K))"};
  for (int32_t k = 0; k < 60; ++k)
    s.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " +
                std::to_string(k * 13 % 5) + ", 'v" + std::to_string(k * 37 % 23) + "')");
  return s;
}

inline std::vector<std::string> ReaderQueries(const std::string& table, int32_t r) {
  const std::string g = std::to_string(r % 5);
  return {
      "SELECT G, COUNT(*), SUM(K) FROM " + table + " GROUP BY G ORDER BY G",
      "SELECT A.K, B.V FROM " + table + " A JOIN " + table +
          " B ON B.K = A.K + 1 WHERE A.G = " + g + " ORDER BY A.K",
      "SELECT K, V FROM " + table + " WHERE K >= " + std::to_string(r) + " ORDER BY V, K",
  };
}

// `writers` clients run scripts on tables of their own (names beginning
// with `prefix`) while `readers` more read the shared set `shared` three
// times over, each on a connection of its own: every statement succeeds
// and every query's rows are SQLite's for the same statements.
inline void ClientsMatchSqlite(const Server& server, const std::string& prefix,
                               const std::string& shared, int32_t writers, int32_t readers) {
  constexpr int32_t kReaderRounds = 3;
  const std::vector<std::string> shared_set = SharedSet(shared);
  {
    TcpConnection admin = server.Connect();
    ASSERT_EQ(admin.status, 0);
    ASSERT_EQ(RunCommitted(admin.session.get(), shared_set), "");
  }
  auto script_of = [&](int32_t c) {
    if (c < writers) return WriterScript(prefix, c);
    std::vector<std::string> script;
    for (int32_t round = 0; round < kReaderRounds; ++round)
      for (const std::string& q : ReaderQueries(shared, c - writers)) script.push_back(q);
    return script;
  };
  struct Run {
    std::vector<client::SqlOutcome> outcomes;
    std::string failure;
  };
  std::vector<Run> runs(static_cast<size_t>(writers + readers));
  std::vector<std::thread> threads;
  for (int32_t c = 0; c < writers + readers; ++c) {
    threads.emplace_back([&, c] {
      Run& run = runs[static_cast<size_t>(c)];
      TcpConnection conn = server.Connect();
      if (conn.status != 0) {
        run.failure = "login " + std::to_string(conn.status);
        return;
      }
      for (const std::string& sql : script_of(c)) {
        run.outcomes.push_back(client::RunSql(conn.session.get(), sql));
        if (run.outcomes.back().status < 0) {
          run.failure = sql + ": " + client::FormatError(run.outcomes.back());
          return;
        }
        conn.session->Commit();
      }
    });
  }
  for (auto& t : threads) t.join();
  SqliteModel shared_model;
  bool ok = true;
  for (const std::string& sql : shared_set) shared_model.Run(sql, &ok);
  for (int32_t c = 0; c < writers + readers; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    const Run& run = runs[static_cast<size_t>(c)];
    ASSERT_EQ(run.failure, "");
    SqliteModel own;
    SqliteModel& model = c < writers ? own : shared_model;
    const std::vector<std::string> script = script_of(c);
    ASSERT_EQ(run.outcomes.size(), script.size());
    int32_t queries = 0;
    for (size_t k = 0; k < script.size(); ++k) {
      const TextRows expected = model.Run(script[k], &ok);
      ASSERT_TRUE(ok) << script[k];
      if (!run.outcomes[k].query) continue;
      ++queries;
      EXPECT_EQ(AsText(run.outcomes[k]), expected) << script[k];
      EXPECT_FALSE(expected.empty()) << script[k];
    }
    EXPECT_EQ(queries, c < writers ? 3 : 3 * kReaderRounds);
  }
}

// The rows of the catalog that name `name` (the session's transaction
// committed first and after, so that it sees what others committed).
inline size_t ObjectRows(client::Session* s, const std::string& name) {
  s->Commit();
  return QueryRows(s, "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'")
      .size();
}

// A client keeps its transaction open (TRANSACTION_AUTOCOMMIT 88, as a
// connection starts) over a CREATE TABLE of `prefix`: while it thinks,
// `clients` other connections at once (more than the server's request
// threads) make the same table, each refused at once with -16001 and
// nothing made, and tables of names of their own, which go on. The
// holder's commit, and its roll back, get through while those definitions
// are in flight; after a commit the name is in use (-12560), after a roll
// back it is free. There is never a second table of the name.
inline void HeldNameRefusesOthersAtOnce(const Server& server, const std::string& prefix,
                                        int32_t clients) {
  constexpr auto kBound = std::chrono::seconds(20);
  auto create = [](const std::string& name) {
    return "CREATE TABLE " + name + " (K INT NOT NULL, PRIMARY KEY (K))";
  };
  std::vector<TcpConnection> others;
  for (int32_t c = 0; c < clients; ++c) {
    others.push_back(server.Connect());
    ASSERT_EQ(others.back().status, 0);
  }
  // Every other connection at once: the even ones the holder's name, the
  // odd ones a name of their own (committed). The statuses.
  auto all_at_once = [&](const std::string& held, int32_t round,
                         const std::function<void()>& meanwhile) {
    std::vector<int32_t> status(static_cast<size_t>(clients), 1);
    std::vector<std::thread> threads;
    for (int32_t c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        client::Session* s = others[static_cast<size_t>(c)].session.get();
        const std::string name =
            c % 2 == 0 ? held : held + "_" + std::to_string(round) + "_" + std::to_string(c);
        status[static_cast<size_t>(c)] = client::RunSql(s, create(name)).status;
        s->Commit();
      });
    }
    meanwhile();
    for (auto& t : threads) t.join();
    return status;
  };
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "roll back");
    std::string held = prefix + (commit ? "_C" : "_R");
    for (char& ch : held) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    TcpConnection holder = server.Connect();
    ASSERT_EQ(holder.status, 0);
    ASSERT_EQ(client::RunSql(holder.session.get(), create(held)).status, 0);
    // The holder thinks: the same name is refused at once, others go on.
    const Clock::time_point start = Clock::now();
    std::vector<int32_t> status = all_at_once(held, 1, [] {});
    EXPECT_LT(Clock::now() - start, kBound);
    for (int32_t c = 0; c < clients; ++c)
      EXPECT_EQ(status[static_cast<size_t>(c)], c % 2 == 0 ? -16001 : 0) << "client " << c;
    // The holder ends its transaction while the others' definitions run.
    int32_t ended = 1;
    Clock::duration took{};
    status = all_at_once(held, 2, [&] {
      const Clock::time_point at = Clock::now();
      ended = commit ? holder.session->Commit() : holder.session->Rollback();
      took = Clock::now() - at;
    });
    EXPECT_EQ(ended, 0);
    EXPECT_LT(took, kBound);
    int32_t made = 0;
    for (int32_t c = 0; c < clients; ++c) {
      const int32_t st = status[static_cast<size_t>(c)];
      if (c % 2 == 1) {
        EXPECT_EQ(st, 0) << "client " << c;
        continue;
      }
      // Before the holder's end: held; after it: in use, or (after a roll
      // back) made by the first to come, then held or in use for the rest.
      if (st == 0) ++made;
      EXPECT_TRUE(st == -16001 || st == -12560 || (!commit && st == 0)) << st;
    }
    EXPECT_LE(made, 1);
    client::Session* first = others[0].session.get();
    const int32_t again = client::RunSql(first, create(held)).status;
    first->Commit();
    EXPECT_EQ(again, commit || made == 1 ? -12560 : 0);
    EXPECT_EQ(ObjectRows(first, held), 1u);
  }
}

// A fetch that would run about a minute (64,000,000 combinations of a
// table of 400 rows made as `table`) is cancelled from a second thread:
// it ends with -16229 within 5 seconds of the cancel, and the connection
// and its session go on. A cancel sent while no request runs ends nothing
// after it.
// Makes `table` with the keys 0 to 399, committed.
inline void MakeLongTable(client::Session* s, const std::string& table) {
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE " + table + " (K INT NOT NULL, PRIMARY KEY (K))"}), "");
  client::Statement insert(s);
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(insert.Prepare("INSERT INTO " + table + " (K) VALUES (?)", markers), 0);
  std::vector<std::vector<client::Value>> sets;
  for (int32_t k = 0; k < 400; ++k) sets.push_back({client::Value::Integer(k)});
  ASSERT_EQ(insert.Execute(sets), 0);
  ASSERT_EQ(s->Commit(), 0);
}

// The query over a table MakeLongTable made that would run about a minute.
inline std::string LongQuery(const std::string& table) {
  return "SELECT COUNT(*) FROM " + table + " A, " + table + " B, " + table +
         " C WHERE A.K + B.K + C.K < 0";
}

// Returns the number of cancels it sent while the query ran. A cancel that
// reaches the server before the query starts finds nothing to end and is
// dropped (the first cancel below shows that), so on a slow machine (a
// sanitizer build under load) the cancel is sent again until the query ends.
inline int32_t LongFetchIsCancelled(TcpConnection& c, const std::string& table) {
  int32_t cancels = 0;
  [&] {
    ASSERT_NO_FATAL_FAILURE(MakeLongTable(c.session.get(), table));
    ASSERT_EQ(c.transport->Cancel(), 0);
    EXPECT_EQ(QueryRows(c.session.get(), "SELECT COUNT(*) FROM " + table), TextRows{{"400"}});
    client::SqlOutcome long_fetch;
    Clock::time_point ended;
    std::atomic<bool> done{false};
    std::thread fetch([&] {
      long_fetch = client::RunSql(c.session.get(), LongQuery(table));
      ended = Clock::now();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Clock::time_point cancelled;
    for (int32_t round = 0; round < 20 && !done; ++round) {
      cancelled = Clock::now();
      EXPECT_EQ(c.transport->Cancel(), 0);
      ++cancels;
      const Clock::time_point next = cancelled + std::chrono::seconds(2);
      while (!done && Clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fetch.join();
    EXPECT_GE(cancels, 1);
    EXPECT_EQ(long_fetch.status, -16229);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled).count(),
              5000);
    ASSERT_FALSE(long_fetch.conditions.empty());
    EXPECT_EQ(long_fetch.conditions[0].native_error, -16229);
    c.session->Rollback();
    EXPECT_EQ(QueryRows(c.session.get(), "SELECT COUNT(*) FROM " + table + " WHERE K < 10"),
              TextRows{{"10"}});
  }();
  return cancels;
}

// --- A client process killed in its transaction ------------------------------

// The child's part, run by a test of the spawned test program when
// HB_TCP_CHILD_PORT is set: logs in (HB_TCP_CHILD_DB, _USER, _PASSWORD),
// inserts the keys 1 to 3 into HB_TCP_CHILD_TABLE without a commit, says
// "inserted" and waits to be killed (over the local channel of the storage
// HB_TCP_CHILD_LOCAL_ID names, or the pipe HB_TCP_CHILD_PIPE, when set); with
// HB_TCP_CHILD_LONG set, it then
// says "running" and runs the long query over that table until it is
// killed in the middle of it.
inline void ChildInsertsAndWaits() {
  const char* port = std::getenv("HB_TCP_CHILD_PORT");
  if (port == nullptr) GTEST_SKIP() << "the child of a test that kills a client";
  Server server{std::atoi(port),
                std::getenv("HB_TCP_CHILD_DB"),
                std::getenv("HB_TCP_CHILD_USER"),
                std::getenv("HB_TCP_CHILD_PASSWORD"),
                "",
                -1};
  if (const char* local = std::getenv("HB_TCP_CHILD_LOCAL_ID"); local != nullptr)
    server.local_id = std::atoi(local);
  if (const char* pipe = std::getenv("HB_TCP_CHILD_PIPE"); pipe != nullptr) server.pipe = pipe;
  const std::string table = std::getenv("HB_TCP_CHILD_TABLE");
  TcpConnection c = server.Connect();
  ASSERT_EQ(c.status, 0);
  for (int32_t k = 1; k <= 3; ++k) {
    client::SqlOutcome o = client::RunSql(
        c.session.get(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ")");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
  }
  ASSERT_EQ(AsText(client::RunSql(c.session.get(), "SELECT COUNT(*) FROM " + table)),
            TextRows{{"3"}});
  std::printf("inserted\n");
  std::fflush(stdout);
  if (const char* long_table = std::getenv("HB_TCP_CHILD_LONG"); long_table != nullptr) {
    std::printf("running\n");
    std::fflush(stdout);
    client::RunSql(c.session.get(), LongQuery(long_table));
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

// How KilledClientLeavesNoRow kills its child.
struct Killing {
  // The child is killed in the middle of the long query over this table
  // (made by the scenario), not while it waits between statements.
  std::string long_table;
  // Called just before the child starts (the counts to come back to).
  std::function<void()> spawning;
};

// Starts this test program again running only `child_test` (whose body is
// ChildInsertsAndWaits) against the server, kills it with SIGKILL once its
// rows are in (or its long query runs), and waits until `ended` says the
// server ended its connection (10 s at most). Then none of its rows is
// seen and its keys are free.
inline void KilledClientLeavesNoRow(const Server& server, const std::string& table,
                                    const std::string& child_test,
                                    const std::function<bool()>& ended,
                                    const Killing& killing = {}) {
  TcpConnection c = server.Connect();
  ASSERT_EQ(c.status, 0);
  ASSERT_EQ(RunCommitted(c.session.get(),
                         {"CREATE TABLE " + table + " (K INT NOT NULL, PRIMARY KEY (K))"}),
            "");
  if (!killing.long_table.empty()) {
    ASSERT_NO_FATAL_FAILURE(MakeLongTable(c.session.get(), killing.long_table));
  }
  const std::string awaited = killing.long_table.empty() ? "inserted" : "running";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env_text = {
      "HB_TCP_CHILD_PORT=" + std::to_string(server.port), "HB_TCP_CHILD_DB=" + server.database,
      "HB_TCP_CHILD_USER=" + server.user, "HB_TCP_CHILD_PASSWORD=" + server.password,
      "HB_TCP_CHILD_TABLE=" + table};
  if (!killing.long_table.empty()) env_text.push_back("HB_TCP_CHILD_LONG=" + killing.long_table);
  if (server.local_id != -1)
    env_text.push_back("HB_TCP_CHILD_LOCAL_ID=" + std::to_string(server.local_id));
  if (!server.pipe.empty()) env_text.push_back("HB_TCP_CHILD_PIPE=" + server.pipe);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=" + child_test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (killing.spawning) killing.spawning();
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
       said.find(awaited) == std::string::npos && Clock::now() < until;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) continue;
    char b[256];
    const ssize_t k = read(out[0], b, sizeof b);
    if (k <= 0) break;
    said.append(b, static_cast<size_t>(k));
  }
  // The long query's request reaches the server and runs a while first.
  if (said.find(awaited) != std::string::npos && !killing.long_table.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  ASSERT_NE(said.find(awaited), std::string::npos) << said;
  bool gone = false;
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
       !(gone = ended()) && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "the server ends the killed client's connection";
  EXPECT_EQ(QueryRows(c.session.get(), "SELECT COUNT(*) FROM " + table), TextRows{{"0"}});
  EXPECT_EQ(RunCommitted(c.session.get(), {"INSERT INTO " + table + " VALUES (2)"}), "");
  EXPECT_EQ(QueryRows(c.session.get(), "SELECT K FROM " + table), TextRows{{"2"}});
}

}  // namespace tcp_scenarios
