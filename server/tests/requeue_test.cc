// Requests that give way as often as they can: every run of a request,
// a resumed one too, is marked to yield (as the scheduler marks a long
// one), so a fetch or an execute stops after each record step it makes
// and is run again. Grouped, sorted, DISTINCT, UNION and joined queries,
// scrollable ones and changes read and write the same rows as SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/tcp_scenarios.h"
#include "server/testing/user_rows.h"

namespace {

using client::Orientation;
using client::Statement;
using client::Value;
using client_test::AsText;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

class RequeuedRequestTest : public client_test::AdminClientTest {
 protected:
  void SetUp() override {
    client_test::AdminClientTest::SetUp();
    // A request resumes on another thread than the one it gave way on.
    if (!HasFatalFailure()) transport().AlternateThreads(kOtherSlot);
  }
  // The program's tests share one database: the tables a test filled go
  // with it, also after a failure, so no later test meets their names.
  void TearDown() override {
    if (conn_.session != nullptr && conn_.session->connected() && !filled_.empty()) {
      transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
      EXPECT_EQ(session().Rollback(), 0);
      for (const std::string& table : filled_) {
        const client::SqlOutcome o = client::RunSql(&session(), "DROP TABLE " + table);
        EXPECT_EQ(o.status, 0) << table << ": " << client::FormatError(o);
      }
      EXPECT_EQ(session().Commit(), 0);
    }
    client_test::AdminClientTest::TearDown();
  }
  static constexpr int32_t kOtherSlot = 22;
  // `table` (K key, G, V VARCHAR(12)) of 60 rows, G and V repeating, made and filled through the
  // client, the same rows in SQLite's table of that name.
  void Fill(const std::string& table, Sqlite* model) {
    const std::string columns = " (K INT NOT NULL, G INT, V VARCHAR(12), PRIMARY KEY (K))";
    ASSERT_EQ(client::RunSql(&session(), "CREATE TABLE " + table + columns).status, 0);
    filled_.push_back(table);
    model->Exec("CREATE TABLE " + table + columns);
    for (int32_t k = 0; k < 60; ++k) {
      const std::string g = std::to_string(k * 13 % 5);
      const std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " +
                                 g + ", 'v" + std::to_string(k * 37 % 23) + "')";
      ASSERT_EQ(client::RunSql(&session(), insert).status, 0) << insert;
      model->Exec(insert);
    }
    ASSERT_EQ(session().Commit(), 0);
  }
  InProcessTransport& transport() { return *conn_.transport; }
  std::vector<std::string> filled_;
};

TEST_F(RequeuedRequestTest, QueriesGiveSQLitesRowsWhenEveryRunGivesWay) {
  Sqlite sqlite;
  Fill("RQ_T", &sqlite);
  const std::string t = "RQ_T";
  const std::string queries[] = {
      "SELECT G, COUNT(*), SUM(K) FROM " + t + " GROUP BY G ORDER BY G",
      "SELECT G, MIN(V), MAX(K) FROM " + t +
          " WHERE K > 5 GROUP BY G HAVING COUNT(*) > 2 ORDER BY 3",
      "SELECT COUNT(*), SUM(K), MIN(V) FROM " + t,
      "SELECT K, V FROM " + t + " WHERE K >= 7 ORDER BY V, K",
      "SELECT K, V FROM " + t + " ORDER BY V DESC, K DESC",
      "SELECT DISTINCT G FROM " + t + " ORDER BY G",
      "SELECT DISTINCT V FROM " + t + " WHERE K < 40 ORDER BY V",
      "SELECT K FROM " + t + " WHERE G = 1 UNION SELECT K + 100 FROM " + t +
          " WHERE G = 2 ORDER BY 1",
      "SELECT V FROM " + t + " WHERE G = 1 UNION SELECT V FROM " + t + " WHERE G = 3 ORDER BY 1",
      "SELECT G FROM " + t + " WHERE K < 9 UNION ALL SELECT G FROM " + t +
          " WHERE K > 50 ORDER BY 1",
      "SELECT A.K, B.V FROM " + t + " A JOIN " + t +
          " B ON B.K = A.K + 1 WHERE A.G = 2 ORDER BY A.K",
      "SELECT A.G, COUNT(*) FROM " + t + " A JOIN " + t +
          " B ON B.G = A.G WHERE A.K < 20 GROUP BY A.G ORDER BY A.G",
      "SELECT K FROM " + t + " WHERE K IN (SELECT K + 3 FROM " + t + " WHERE G = 4) ORDER BY K",
  };
  transport().InterruptRuns(InProcessTransport::Interrupt::kEveryRun);
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    const int32_t requeues = transport().requeues();
    client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(client_test::AsText(o.rows), sqlite.Query(sql));
    EXPECT_GT(transport().requeues(), requeues);
    ASSERT_EQ(session().Commit(), 0);
  }
  // Fetched a row at a time, each fetch given way at every step.
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    Statement s(&session());
    ASSERT_EQ(s.Prepare(sql), 0);
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(s.FetchAll(3 + s.description().row_words(), &rows), 0);
    EXPECT_EQ(AsText(rows), sqlite.Query(sql));
    ASSERT_EQ(session().Commit(), 0);
  }
  transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
}

TEST_F(RequeuedRequestTest, ScrollableResultsGiveSQLitesRowsWhenEveryRunGivesWay) {
  Sqlite sqlite;
  Fill("RQ_S", &sqlite);
  const std::string t = "RQ_S";
  const std::string queries[] = {
      "SELECT G, COUNT(*), SUM(K) FROM " + t + " GROUP BY G ORDER BY G",
      "SELECT DISTINCT V FROM " + t + " ORDER BY V",
      "SELECT K, V FROM " + t + " WHERE K > 30 ORDER BY V, K",
      "SELECT K FROM " + t + " WHERE G = 1 UNION SELECT K FROM " + t + " WHERE G = 3 ORDER BY 1",
  };
  transport().InterruptRuns(InProcessTransport::Interrupt::kEveryRun);
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    const Rows want = sqlite.Query(sql);
    ASSERT_FALSE(want.empty());
    client::PrepareOptions scroll;
    scroll.scrollable = true;
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(sql, scroll), 0);
    std::vector<std::vector<Value>> forward, backward, one;
    for (int32_t rc = cursor.FetchScroll(Orientation::kFirst, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(Orientation::kNext, 0, 0, &one))
      forward.insert(forward.end(), one.begin(), one.end());
    EXPECT_EQ(AsText(forward), want);
    for (int32_t rc = cursor.FetchScroll(Orientation::kLast, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(Orientation::kPrior, 0, 0, &one))
      backward.insert(backward.begin(), one.begin(), one.end());
    EXPECT_EQ(AsText(backward), want);
    // Blocks of three rows from the third on.
    std::vector<std::vector<Value>> blocks;
    for (int32_t rc = cursor.FetchScroll(Orientation::kAbsolute, 3,
                                         3 + 3 * cursor.description().row_words(), &one);
         ; rc = cursor.FetchScroll(Orientation::kNext, 0, 3 + 3 * cursor.description().row_words(),
                                   &one)) {
      blocks.insert(blocks.end(), one.begin(), one.end());
      if (rc != 0) break;
    }
    EXPECT_EQ(AsText(blocks), Rows(want.begin() + std::min<size_t>(2, want.size()), want.end()));
    ASSERT_EQ(session().Commit(), 0);
  }
  transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
}

TEST_F(RequeuedRequestTest, ChangesGiveSQLitesRowsWhenEveryRunGivesWay) {
  Sqlite sqlite;
  Fill("RQ_C", &sqlite);
  const std::string t = "RQ_C";
  const std::string changes[] = {
      "UPDATE " + t + " SET V = 'u' WHERE G = 2",
      "DELETE FROM " + t + " WHERE K > 40 AND G <> 1",
      "INSERT INTO " + t + " VALUES (100, 7, 'new')",
      "UPDATE " + t + " SET G = G + 10 WHERE K < 10",
  };
  transport().InterruptRuns(InProcessTransport::Interrupt::kEveryRun);
  for (const std::string& sql : changes) {
    SCOPED_TRACE(sql);
    client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    sqlite.Exec(sql);
    ASSERT_EQ(session().Commit(), 0);
  }
  // Several sets by one execute (73) and by a batch (37).
  client::PrepareOptions markers;
  markers.kind = 2;
  Statement insert(&session());
  ASSERT_EQ(insert.Prepare("INSERT INTO " + t + " VALUES (?, ?, ?)", markers), 0);
  std::vector<std::vector<Value>> sets, batch;
  for (int32_t k = 200; k < 205; ++k) {
    sets.push_back(
        {Value::Integer(k), Value::Integer(k % 3), Value::Text("s" + std::to_string(k))});
    batch.push_back(
        {Value::Integer(k + 10), Value::Integer(k % 4), Value::Text("b" + std::to_string(k))});
    sqlite.Exec("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", " +
                std::to_string(k % 3) + ", 's" + std::to_string(k) + "')");
    sqlite.Exec("INSERT INTO " + t + " VALUES (" + std::to_string(k + 10) + ", " +
                std::to_string(k % 4) + ", 'b" + std::to_string(k) + "')");
  }
  std::vector<std::pair<int32_t, int32_t>> results;
  ASSERT_EQ(insert.Execute(sets, &results), 0);
  EXPECT_EQ(results, (std::vector<std::pair<int32_t, int32_t>>(5, {0, 1})));
  int32_t executions = 0;
  ASSERT_EQ(insert.ExecuteBatch(batch, &executions), 0);
  EXPECT_EQ(executions, 5);
  ASSERT_EQ(session().Commit(), 0);
  // A fetch with its transaction mode (96), a row at a time.
  const std::string grouped = "SELECT G, COUNT(*), SUM(K) FROM " + t + " GROUP BY G ORDER BY G";
  Statement query(&session());
  ASSERT_EQ(query.Prepare(grouped), 0);
  std::vector<std::vector<Value>> rows, block;
  for (int32_t rc = 0; rc == 0;) {
    rc = query.FetchWithMode(3 + query.description().row_words(), 32, &block);
    ASSERT_GE(rc, 0);
    rows.insert(rows.end(), block.begin(), block.end());
    block.clear();
  }
  EXPECT_EQ(AsText(rows), sqlite.Query(grouped));
  ASSERT_EQ(session().Commit(), 0);
  transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
  const std::string all = "SELECT K, G, V FROM " + t + " ORDER BY K";
  client::SqlOutcome o = client::RunSql(&session(), all);
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(client_test::AsText(o.rows), sqlite.Query(all));
  ASSERT_EQ(session().Commit(), 0);
}

// A writer's script (tables of its own made, rows in, changed and
// deleted, queries with joins, groups and order), each request given way
// once as the server's test seam does, or at every step.
TEST_F(RequeuedRequestTest, AnExecuteOfSeveralStatementsResumesAtItsStatement) {
  // One execute (73) of a text of three changes, every run giving way: each
  // resumed run goes on in the statement it stood in, every change runs
  // once a set.
  Sqlite sqlite;
  Fill("RQ_CHAIN", &sqlite);
  const std::string t = "RQ_CHAIN";
  const std::string statements[] = {
      "UPDATE " + t + " SET V = 'one' WHERE G = 1",
      "DELETE FROM " + t + " WHERE K > 45 AND G = 2",
      "UPDATE " + t + " SET G = G + 20 WHERE K < 12",
  };
  client::PrepareOptions several;
  several.kind = 2;
  Statement chain(&session());
  ASSERT_EQ(chain.Prepare(statements[0] + "; " + statements[1] + "; " + statements[2], several), 0);
  transport().InterruptRuns(InProcessTransport::Interrupt::kEveryRun);
  const int32_t requeues = transport().requeues();
  std::vector<std::pair<int32_t, int32_t>> results;
  ASSERT_EQ(chain.Execute({}, &results), 0);
  EXPECT_GT(transport().requeues(), requeues);
  transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
  ASSERT_EQ(session().Commit(), 0);
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (const std::string& sql : statements) {
    sqlite.Exec(sql);
    expected.emplace_back(0, sqlite.Changes());
  }
  EXPECT_EQ(results, expected);
  const std::string all = "SELECT K, G, V FROM " + t + " ORDER BY K";
  client::SqlOutcome o = client::RunSql(&session(), all);
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(client_test::AsText(o.rows), sqlite.Query(all));
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(RequeuedRequestTest, AWritersScriptGivesSQLitesRowsWhenItsRequestsGiveWay) {
  for (auto which :
       {InProcessTransport::Interrupt::kFirstRun, InProcessTransport::Interrupt::kEveryRun}) {
    const bool every = which == InProcessTransport::Interrupt::kEveryRun;
    SCOPED_TRACE(every ? "every run" : "first run");
    ::SqliteModel model;
    transport().InterruptRuns(which);
    for (const std::string& sql : tcp_scenarios::WriterScript(every ? "RQE" : "RQF", 0)) {
      SCOPED_TRACE(sql);
      client::SqlOutcome o = client::RunSql(&session(), sql);
      ASSERT_GE(o.status, 0) << client::FormatError(o);
      ASSERT_EQ(session().Commit(), 0);
      bool ok = true;
      const TextRows want = model.Run(sql, &ok);
      ASSERT_TRUE(ok);
      if (o.query) {
        EXPECT_EQ(::AsText(o), want);
      }
    }
    transport().InterruptRuns(InProcessTransport::Interrupt::kNone);
  }
}

}  // namespace
