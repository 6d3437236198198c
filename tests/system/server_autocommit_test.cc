// The server's own autocommit (transaction option class 10, value 89):
// each statement of such a session is committed by the server before its
// reply, with no COMMIT request of the client's. Over a real server and
// real TCP/IP connections: another session sees an INSERT's row once its
// reply is in; a SIGKILL right after replies loses none of them; a refused
// INSERT leaves no transaction open behind it; a query's cursor ends its
// transaction when it is done; and an INSERT against another session's
// uncommitted row of the same key ends as an INSERT and a COMMIT would.
// hbsql's road (client::SqlRunner in autocommit) leaves each statement's
// end to the server: its answers, its failures mid-query and its
// transactions against SQLite's and another session's view.
#include <future>
#include <random>
#include <set>
#include <thread>

#include "client/sql_runner.h"
#include "server/testing/sqlite_reference.h"
#include "tests/system/system_server.h"

namespace system_test {
namespace {

using client::Value;

constexpr int32_t kAcNoAutomaticEnd = 88, kAcEachStatement = 89;
constexpr int32_t kAcIsolationClass = 11, kAcReadCommitted = 8, kAcRepeatableRead = 9;

class ServerAutocommit : public StartedServer {
 protected:
  std::vector<std::string> Tables() const override {
    return {"CREATE TABLE AC_T (K INT NOT NULL, V INT, PRIMARY KEY (K))"};
  }
  // A session of `mode` (88: the client ends its transactions; 89: the
  // server ends each statement's).
  Connection Session(int32_t mode) { return AdminEnding(mode); }
  // The committed V of key `k` as another session reads it ("" when there
  // is no such row).
  static std::string ValueOf(Connection& reader, int32_t k) {
    std::string error;
    const auto rows =
        Rows(reader.session.get(), "SELECT V FROM AC_T WHERE K = " + std::to_string(k), &error);
    EXPECT_EQ(error, "");
    return rows.empty() ? "" : rows[0][0];
  }
  static std::set<int32_t> Keys(Connection& reader) {
    std::string error;
    std::set<int32_t> keys;
    for (const auto& row : Rows(reader.session.get(), "SELECT K FROM AC_T", &error))
      keys.insert(std::stoi(row[0]));
    EXPECT_EQ(error, "");
    return keys;
  }
  static void PrepareInsert(client::Statement* insert) {
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert->Prepare("INSERT INTO AC_T VALUES (?, ?)", markers), 0);
  }
  static int32_t Insert(client::Statement& insert, int32_t k, int32_t v) {
    return insert.Execute({{Value::Integer(k), Value::Integer(v)}});
  }
};

TEST_F(ServerAutocommit, AnInsertsRowIsCommittedBeforeItsReply) {
  Connection writer = Session(kAcEachStatement), reader = Session(kAcNoAutomaticEnd);
  client::Statement insert(writer.session.get());
  ASSERT_NO_FATAL_FAILURE(PrepareInsert(&insert));
  for (int32_t k = 1; k <= 20; ++k) {
    ASSERT_EQ(Insert(insert, k, 10 * k), 0) << k;
    EXPECT_EQ(ValueOf(reader, k), std::to_string(10 * k)) << k;
  }
  // A searched change and a DELETE are committed alike, and the writer's
  // ROLLBACK then takes nothing back.
  EXPECT_EQ(client::RunSql(writer.session.get(), "UPDATE AC_T SET V = V + 1 WHERE K = 3").status,
            0);
  EXPECT_EQ(ValueOf(reader, 3), "31");
  EXPECT_EQ(client::RunSql(writer.session.get(), "DELETE FROM AC_T WHERE K = 4").status, 0);
  EXPECT_EQ(writer.session->Rollback(), 0);
  EXPECT_EQ(ValueOf(reader, 3), "31");
  EXPECT_EQ(ValueOf(reader, 4), "");
  EXPECT_EQ(Keys(reader).size(), 19u);
}

// The server is killed right after a reply, while a second client keeps
// inserting: every acknowledged row is there after the restart, none that
// was never sent, in every round.
TEST_F(ServerAutocommit, AKillAfterTheReplyLosesNoAcknowledgedRow) {
  std::mt19937 random(20261216);
  std::set<int32_t> acknowledged, sent;
  for (int32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> stop{false};
    std::set<int32_t> other_acked, other_sent;
    std::thread other([&] {
      Connection c = Session(kAcEachStatement);
      client::Statement insert(c.session.get());
      client::PrepareOptions markers;
      markers.kind = 2;
      if (c.status != 0 || insert.Prepare("INSERT INTO AC_T VALUES (?, ?)", markers) != 0) return;
      for (int32_t k = 100000 * (round + 1) + 50000; !stop.load(); ++k) {
        other_sent.insert(k);
        if (Insert(insert, k, k % 97) != 0) return;
        other_acked.insert(k);
      }
    });
    {
      Connection writer = Session(kAcEachStatement);
      client::Statement insert(writer.session.get());
      ASSERT_NO_FATAL_FAILURE(PrepareInsert(&insert));
      const int32_t rows = std::uniform_int_distribution<int32_t>(1, 40)(random);
      for (int32_t i = 0; i < rows; ++i) {
        const int32_t k = 100000 * (round + 1) + i;
        sent.insert(k);
        ASSERT_EQ(Insert(insert, k, k % 97), 0) << k;
        acknowledged.insert(k);
      }
      KillServer(server_);
      server_ = -1;
    }
    stop = true;
    other.join();
    acknowledged.insert(other_acked.begin(), other_acked.end());
    sent.insert(other_sent.begin(), other_sent.end());
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    Connection reader = Session(kAcNoAutomaticEnd);
    const std::set<int32_t> keys = Keys(reader);
    for (int32_t k : acknowledged) EXPECT_TRUE(keys.contains(k)) << "acknowledged " << k << " lost";
    for (int32_t k : keys) EXPECT_TRUE(sent.contains(k)) << k << " never sent";
    // What was sent without an answer is there or not, and stays so.
    acknowledged = keys;
    sent = keys;
  }
}

// A refused INSERT (a duplicate key) leaves no transaction open: the
// isolation level, which may not change while one is open, changes; the
// next change reads what another session committed after the refusal,
// rather than a view from before it, and is committed; at both levels.
TEST_F(ServerAutocommit, ARefusedInsertLeavesNoTransactionOpen) {
  Connection writer = Session(kAcEachStatement), other = Session(kAcNoAutomaticEnd);
  client::Statement insert(writer.session.get());
  ASSERT_NO_FATAL_FAILURE(PrepareInsert(&insert));
  ASSERT_EQ(Insert(insert, 1, 0), 0);
  int32_t next = 2;
  for (int32_t level : {kAcRepeatableRead, kAcReadCommitted, kAcRepeatableRead}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Insert(insert, 1, 5), ERR_DUPLICATE_KEY_TABLE_HOLDS);
    EXPECT_EQ(writer.session->SetAttributes({{kAcIsolationClass, level}}), 0);
    EXPECT_EQ(Insert(insert, 1, 6), ERR_DUPLICATE_KEY_TABLE_HOLDS);
    EXPECT_EQ(RunCommitted(other.session.get(), {"UPDATE AC_T SET V = V + 100 WHERE K = 1"}), "");
    const client::SqlOutcome o =
        client::RunSql(writer.session.get(), "UPDATE AC_T SET V = V + 1 WHERE K = 1");
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(Insert(insert, next, next), 0);
    EXPECT_EQ(ValueOf(other, next), std::to_string(next));
    ++next;
  }
  EXPECT_EQ(ValueOf(other, 1), "303");
}

// A query's cursor runs in a transaction of its own that ends when the
// cursor is done: afterwards nothing is open (the level changes) and a
// change reads another session's later commit. While a cursor is half
// read, an INSERT of the session is committed at once all the same.
TEST_F(ServerAutocommit, ACursorEndsItsTransactionWhenItIsDone) {
  Connection writer = Session(kAcEachStatement), other = Session(kAcNoAutomaticEnd);
  ASSERT_EQ(writer.session->SetAttributes({{kAcIsolationClass, kAcRepeatableRead}}), 0);
  client::Statement insert(writer.session.get());
  ASSERT_NO_FATAL_FAILURE(PrepareInsert(&insert));
  for (int32_t k = 1; k <= 5; ++k) ASSERT_EQ(Insert(insert, k, 0), 0);
  client::Statement query(writer.session.get());
  ASSERT_EQ(query.Prepare("SELECT K, V FROM AC_T WHERE K <= 5 ORDER BY K"), 0);
  const int32_t one_row = 3 + query.description().row_words();

  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(query.Fetch(one_row, &rows), 0);
  ASSERT_EQ(Insert(insert, 6, 6), 0);
  EXPECT_EQ(ValueOf(other, 6), "6");
  int32_t rc = 0;
  while (rc == 0) rc = query.Fetch(one_row, &rows);
  EXPECT_EQ(rc, ERR_NO_DATA);
  EXPECT_EQ(rows.size(), 5u);

  EXPECT_EQ(writer.session->SetAttributes({{kAcIsolationClass, kAcReadCommitted}}), 0);
  EXPECT_EQ(writer.session->SetAttributes({{kAcIsolationClass, kAcRepeatableRead}}), 0);
  EXPECT_EQ(RunCommitted(other.session.get(), {"UPDATE AC_T SET V = V + 100 WHERE K = 2"}), "");
  const client::SqlOutcome o =
      client::RunSql(writer.session.get(), "UPDATE AC_T SET V = V + 1 WHERE K = 2");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(ValueOf(other, 2), "101");
  EXPECT_EQ(query.Close(), 0);
}

// One session holds an uncommitted row of a key; another inserts the same
// key, first as an INSERT and a COMMIT (88), then in the server's
// autocommit (89): whether it waits, how it ends, and the row left are the
// same both ways, whether the holder then commits or rolls back.
TEST_F(ServerAutocommit, AnInsertAgainstAnUncommittedKeyEndsAsACommittedPairWould) {
  struct Outcome {
    bool waited = false;
    int32_t status = 0;
    int32_t holder = 0;  // the holder's end
    std::string row;
    bool operator==(const Outcome&) const = default;
  };
  Connection reader = Session(kAcNoAutomaticEnd);
  int32_t key = 1000;
  const auto run = [&](int32_t mode, bool holder_commits) {
    Outcome out;
    ++key;
    Connection holder = Session(kAcNoAutomaticEnd), inserter = Session(mode);
    const client::SqlOutcome held = client::RunSql(
        holder.session.get(), "INSERT INTO AC_T VALUES (" + std::to_string(key) + ", 1)");
    EXPECT_EQ(held.status, 0);
    client::Statement insert(inserter.session.get());
    PrepareInsert(&insert);
    if (mode == kAcNoAutomaticEnd) {
      EXPECT_EQ(inserter.session->Commit(), 0);
    }
    std::future<int32_t> done = std::async(std::launch::async, [&] {
      const int32_t rc = Insert(insert, key, 2);
      if (mode == kAcEachStatement || rc < 0) return rc;
      const int32_t commit = inserter.session->Commit();
      if (commit != 0) inserter.session->Rollback();
      return commit;
    });
    out.waited = done.wait_for(std::chrono::milliseconds(700)) == std::future_status::timeout;
    out.holder = holder_commits ? holder.session->Commit() : holder.session->Rollback();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the INSERT never ended";
      KillServer(server_);
      server_ = -1;
      done.wait();
      return out;
    }
    out.status = done.get();
    out.row = ValueOf(reader, key);
    return out;
  };
  for (bool holder_commits : {true, false}) {
    SCOPED_TRACE(holder_commits ? "the holder commits" : "the holder rolls back");
    const Outcome pair = run(kAcNoAutomaticEnd, holder_commits);
    const Outcome own = run(kAcEachStatement, holder_commits);
    EXPECT_EQ(own.waited, pair.waited);
    EXPECT_EQ(own.status, pair.status);
    EXPECT_EQ(own.holder, pair.holder);
    EXPECT_EQ(own.row, pair.row);
    // The row of the one that committed, never both.
    if (holder_commits) {
      EXPECT_NE(own.holder == 0, own.status == 0);
    } else {
      EXPECT_EQ(own.status, 0);
    }
    EXPECT_EQ(own.row, own.status == 0 ? "2" : "1");
  }
}

// hbsql's road in autocommit: the runner sets 89 once and sends no COMMIT;
// each statement is committed with its reply (another session sees a
// change at once, nothing stays open: the isolation level, which may not
// change inside a transaction, changes after every statement), a holder's
// uncommitted row stays unseen, a query's rows are SQLite's, and a query
// failing at its prepare, at its first row or at a row after others, or a
// refused change, answers its error and leaves nothing open. START
// TRANSACTION keeps statements until COMMIT or ROLLBACK (88 again).
TEST_F(ServerAutocommit, HbsqlsRoadLeavesEachStatementsEndToTheServer) {
  Connection c = Session(kAcNoAutomaticEnd), other = Session(kAcNoAutomaticEnd);
  Connection holder = Session(kAcNoAutomaticEnd);
  ASSERT_EQ(client::RunSql(holder.session.get(), "INSERT INTO AC_T VALUES (900, 9)").status, 0);
  SqliteReference lite;
  ASSERT_EQ(lite.Exec("CREATE TABLE AC_T (K INT NOT NULL PRIMARY KEY, V INT)"), "");
  client::SqlRunner runner(c.session.get(), /*autocommit=*/true);
  int32_t level = kAcReadCommitted;
  const auto nothing_open = [&] {
    level = level == kAcReadCommitted ? kAcRepeatableRead : kAcReadCommitted;
    return c.session->SetAttributes({{kAcIsolationClass, level}});
  };
  // Rows of K, V, V * 100000000 (past INTEGER's range from V = 22 on).
  for (int32_t k = 1; k <= 30; ++k) {
    const std::string row = "INSERT INTO AC_T VALUES (" + std::to_string(k) + ", " +
                            (k % 7 == 0 ? std::string("NULL") : std::to_string(k % 24)) + ")";
    const client::SqlOutcome o = runner.Run(row);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_TRUE(o.changed);
    EXPECT_EQ(o.rows_changed, 1);
    ASSERT_EQ(lite.Exec(row), "");
  }
  EXPECT_TRUE(runner.server_ends());
  EXPECT_FALSE(runner.transaction_open());
  EXPECT_EQ(ValueOf(other, 30), "6");
  EXPECT_EQ(nothing_open(), 0);

  const auto text = [](const client::SqlOutcome& o) {
    SqlOutcome out;
    for (const auto& row : o.rows) {
      std::vector<std::string> r;
      for (const Value& v : row) r.push_back(v.kind() == Value::kNull ? "NULL" : v.ToString());
      out.rows.push_back(std::move(r));
    }
    return out;
  };
  for (const char* sql :
       {"SELECT K, V FROM AC_T WHERE K = 3", "SELECT K, V FROM AC_T WHERE K BETWEEN 5 AND 15 ORDER BY V, K",
        "SELECT V, COUNT(*), SUM(K) FROM AC_T WHERE K <> 4 GROUP BY V ORDER BY V",
        "SELECT DISTINCT V FROM AC_T WHERE K > 20 ORDER BY V", "SELECT K FROM AC_T WHERE V IS NULL ORDER BY K",
        "SELECT K, V FROM AC_T WHERE K >= 900", "SELECT X.K, Y.K FROM AC_T X, AC_T Y WHERE X.V = Y.K AND X.K < 6 ORDER BY X.K",
        "SELECT COUNT(*) FROM AC_T"}) {
    SCOPED_TRACE(sql);
    const client::SqlOutcome o = runner.Run(sql);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(SqliteReference::Difference(text(o), lite.Run(SqliteReference::OrderedText(sql)),
                                          SqliteReference::Ordered(sql)),
              "");
    EXPECT_EQ(nothing_open(), 0);
  }

  // Failures: at the prepare, at the first row, at a row after others (the
  // product past INTEGER's range at V = 22), a refused change; each its
  // own error, nothing open after it, the next statement runs.
  struct Failing {
    const char* sql;
    int32_t error;
  };
  for (const Failing& f :
       {Failing{"SELECT K, W FROM AC_T", 0}, Failing{"SELECT K, 10 / (V - 1) FROM AC_T WHERE K = 1", 0},
        Failing{"SELECT K, V * 100000000 FROM AC_T WHERE V IS NOT NULL ORDER BY V", 0},
        Failing{"INSERT INTO AC_T VALUES (1, 5)", ERR_DUPLICATE_KEY_TABLE_HOLDS}}) {
    SCOPED_TRACE(f.sql);
    const client::SqlOutcome o = runner.Run(f.sql);
    EXPECT_LT(o.status, 0);
    ASSERT_FALSE(o.conditions.empty());
    if (f.error != 0) {
      EXPECT_EQ(o.conditions[0].native_error, f.error);
    }
    EXPECT_EQ(nothing_open(), 0);
    EXPECT_EQ(runner.Run("SELECT K FROM AC_T WHERE K = 2").rows.size(), 1u);
  }
  EXPECT_EQ(ValueOf(other, 1), "1");

  // A transaction the user begins: kept until its end, the client's to end.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "COMMIT" : "ROLLBACK");
    const std::string k = commit ? "41" : "40";
    EXPECT_EQ(runner.Run("START TRANSACTION").status, 0);
    EXPECT_FALSE(runner.server_ends());
    EXPECT_EQ(runner.Run("INSERT INTO AC_T VALUES (" + k + ", 4)").status, 0);
    EXPECT_EQ(runner.Run("UPDATE AC_T SET V = V + 1 WHERE K = " + k).status, 0);
    EXPECT_TRUE(runner.transaction_open());
    EXPECT_EQ(ValueOf(other, std::stoi(k)), "");
    EXPECT_EQ(runner.Run(commit ? "COMMIT" : "ROLLBACK").status, 0);
    EXPECT_EQ(ValueOf(other, std::stoi(k)), commit ? "5" : "");
    EXPECT_EQ(runner.Run("SELECT K FROM AC_T WHERE K = " + k).rows.size(), commit ? 1u : 0u);
    EXPECT_TRUE(runner.server_ends());
    EXPECT_EQ(nothing_open(), 0);
  }
  EXPECT_EQ(holder.session->Rollback(), 0);
  runner.Release();
}

}  // namespace
}  // namespace system_test
