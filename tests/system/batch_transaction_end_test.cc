// A batch execution (code 37, the client's ExecuteBatch) and the end of
// its transaction, over a real server and real TCP/IP connections. In the
// server's own autocommit (option class 10, 89) the sets a batch did are
// committed before its reply: another session reads them once the reply
// is in, and neither the logout nor a SIGKILL of the server takes them
// back. A set the table refuses ends the batch with its error and the
// count of the sets done before it, which stay; the refused set and those
// after it leave nothing. In the client's transaction (88) nothing ends
// until the client commits or rolls back.
#include <set>
#include <string>
#include <vector>

#include "client/statement.h"
#include "server/database_entry.h"
#include "tests/system/system_server.h"

namespace system_test {
namespace {

using client::Value;

constexpr int32_t kBtNoAutomaticEnd = 88, kBtEachStatement = 89;
constexpr int32_t kBtIsolationClass = 11, kBtReadCommitted = 8;
// Keys the table holds from its start.
constexpr int32_t kBtRows = 10;

class BatchTransactionEnd : public StartedServer {
 protected:
  std::vector<std::string> Tables() const override {
    std::vector<std::string> setup = {"CREATE TABLE BT_T (K INT NOT NULL, V INT, PRIMARY KEY (K))"};
    for (int32_t k = 1; k <= kBtRows; ++k)
      setup.push_back("INSERT INTO BT_T VALUES (" + std::to_string(k) + ", " + std::to_string(k) +
                      ")");
    return setup;
  }
  Connection Session(int32_t mode) { return AdminEnding(mode); }
};

// The sets of an INSERT of key k and V 5 for each of `keys`.
std::vector<std::vector<Value>> Sets(const std::vector<int32_t>& keys) {
  std::vector<std::vector<Value>> sets;
  for (const int32_t k : keys) sets.push_back({Value::Integer(k)});
  return sets;
}

// `keys` run as one batch of INSERT INTO BT_T VALUES (?, 5) on a new
// statement of `s`: its status, the executions it answered in *done.
int32_t InsertBatch(client::Session* s, const std::vector<int32_t>& keys, int32_t* done) {
  client::Statement insert(s);
  client::PrepareOptions markers;
  markers.kind = 2;
  *done = -1;
  int32_t rc = insert.Prepare("INSERT INTO BT_T VALUES (?, 5)", markers);
  if (rc == 0) rc = insert.ExecuteBatch(Sets(keys), done);
  insert.Close();
  return rc;
}

// Which of `keys` another session reads now (committed), as "k k k".
std::string Seen(client::Session* other, const std::vector<int32_t>& keys) {
  std::string error, text;
  std::set<int32_t> present;
  for (const auto& row : Rows(other, "SELECT K FROM BT_T WHERE V = 5", &error))
    present.insert(std::stoi(row[0]));
  if (!error.empty()) return error;
  for (const int32_t k : keys)
    if (present.contains(k)) text += (text.empty() ? "" : " ") + std::to_string(k);
  return text;
}
std::string Text(const std::vector<int32_t>& keys) {
  std::string text;
  for (const int32_t k : keys) text += (text.empty() ? "" : " ") + std::to_string(k);
  return text;
}

// Under 89 the batch's rows are there for another session as soon as the
// reply is in; under 88 not until the client commits (a rollback leaves
// none). Either way the logout takes nothing back that was committed.
TEST_F(BatchTransactionEnd, ABatchEndsAsItsSessionsTransactionsEnd) {
  struct Case {
    const char* name;
    int32_t mode;
    bool commit;  // under 88: the client's COMMIT, else its ROLLBACK
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"89 two sets", kBtEachStatement, false, {200, 201}},
      {"89 one set", kBtEachStatement, false, {210}},
      {"88 committed", kBtNoAutomaticEnd, true, {220, 221, 222}},
      {"88 rolled back", kBtNoAutomaticEnd, false, {230, 231}},
  };
  Connection other = Session(kBtNoAutomaticEnd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection writer = Session(c.mode);
    EXPECT_EQ(Seen(other.session.get(), c.keys), "");
    int32_t done = 0;
    EXPECT_EQ(InsertBatch(writer.session.get(), c.keys, &done), 0);
    EXPECT_EQ(done, static_cast<int32_t>(c.keys.size()));
    const bool kept = c.mode == kBtEachStatement || c.commit;
    if (c.mode == kBtEachStatement) {
      EXPECT_EQ(Seen(other.session.get(), c.keys), Text(c.keys));
      // The client's ROLLBACK after the reply takes nothing back.
      EXPECT_EQ(writer.session->Rollback(), 0);
    } else {
      EXPECT_EQ(Seen(other.session.get(), c.keys), "");
      EXPECT_EQ(c.commit ? writer.session->Commit() : writer.session->Rollback(), 0);
    }
    EXPECT_EQ(Seen(other.session.get(), c.keys), kept ? Text(c.keys) : "");
    writer.session->Logout();
    EXPECT_EQ(Seen(other.session.get(), c.keys), kept ? Text(c.keys) : "");
  }
  other.session->Logout();
}

// A set the table refuses (a key it holds) in the middle of a batch: the
// batch answers the refusal and the sets done before it. Under 89 those
// are committed with the reply and the refused set and the ones after it
// are not there; no transaction stays open (the isolation level, which no
// open transaction lets change, changes), and the next batch is committed
// as any. Under 88 the sets done stay in the client's transaction, which
// its COMMIT ends.
TEST_F(BatchTransactionEnd, ARefusedSetInTheMiddleOfABatch) {
  Connection other = Session(kBtNoAutomaticEnd);
  int32_t base = 300;
  for (const int32_t mode : {kBtEachStatement, kBtNoAutomaticEnd}) {
    for (const int32_t refused_at : {0, 2, 4}) {
      SCOPED_TRACE(std::to_string(mode) + " refused set " + std::to_string(refused_at));
      std::vector<int32_t> keys, before;
      for (int32_t i = 0; i < 5; ++i) keys.push_back(i == refused_at ? 3 : base + i);
      before.assign(keys.begin(), keys.begin() + refused_at);
      Connection writer = Session(mode);
      int32_t done = 0;
      EXPECT_EQ(InsertBatch(writer.session.get(), keys, &done), ERR_DUPLICATE_KEY_TABLE_HOLDS);
      EXPECT_EQ(done, refused_at);
      if (mode == kBtEachStatement) {
        EXPECT_EQ(Seen(other.session.get(), keys), Text(before));
        EXPECT_EQ(writer.session->SetAttributes({{kBtIsolationClass, kBtReadCommitted}}), 0);
        EXPECT_EQ(InsertBatch(writer.session.get(), {base + 10}, &done), 0);
        EXPECT_EQ(Seen(other.session.get(), {base + 10}), std::to_string(base + 10));
      } else {
        EXPECT_EQ(Seen(other.session.get(), keys), "");
        EXPECT_EQ(writer.session->Commit(), 0);
      }
      EXPECT_EQ(Seen(other.session.get(), keys), Text(before));
      writer.session->Logout();
      EXPECT_EQ(Seen(other.session.get(), keys), Text(before));
      // The row the refused set named is as it was.
      std::string error;
      const auto v = Rows(other.session.get(), "SELECT V FROM BT_T WHERE K = 3", &error);
      EXPECT_EQ(error, "");
      ASSERT_EQ(v.size(), 1u);
      EXPECT_EQ(v[0][0], "3");
      base += 20;
    }
  }
  other.session->Logout();
}

// A batch of 1,000 sets under 89: all of them done, committed with the
// reply, read by another session at once and after the logout.
TEST_F(BatchTransactionEnd, ALargeBatchIsCommittedWhole) {
  constexpr int32_t kSets = 1000;
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < kSets; ++k) keys.push_back(10000 + k);
  Connection other = Session(kBtNoAutomaticEnd);
  Connection writer = Session(kBtEachStatement);
  int32_t done = 0;
  ASSERT_EQ(InsertBatch(writer.session.get(), keys, &done), 0);
  EXPECT_EQ(done, kSets);
  EXPECT_EQ(Seen(other.session.get(), keys), Text(keys));
  writer.session->Logout();
  EXPECT_EQ(Seen(other.session.get(), keys), Text(keys));
  other.session->Logout();
}

// Every request that runs a change under 89 commits it before its reply:
// an execute (73), a batch (37), an array execution (93), a run within
// the prepare (kind 7), and a procedure that inserts and gives an OUT
// value back called by each of the three. Another session reads each
// row as soon as the reply is in, and the client's ROLLBACK after it
// takes nothing back.
TEST_F(BatchTransactionEnd, EveryExecuteRoadCommitsWithItsReply) {
  {
    Connection admin = Session(kBtNoAutomaticEnd);
    ASSERT_EQ(Define(admin.session.get(),
                     "CREATE PROCEDURE BT_P (IN k INT, OUT r INT) MODIFIES SQL DATA BEGIN "
                     "INSERT INTO BT_T VALUES (k, 5); SET r = k + 1; END"),
              0);
    admin.session->Logout();
  }
  enum class Road { kExecute, kBatch, kArray, kAtPrepare };
  struct Case {
    const char* name;
    Road road;
    bool call;
  };
  const Case cases[] = {
      {"INSERT by 73", Road::kExecute, false}, {"INSERT by 37", Road::kBatch, false},
      {"INSERT by 93", Road::kArray, false},   {"INSERT run at prepare", Road::kAtPrepare, false},
      {"CALL by 73", Road::kExecute, true},    {"CALL by 37", Road::kBatch, true},
      {"CALL by 93", Road::kArray, true},
  };
  Connection other = Session(kBtNoAutomaticEnd);
  Connection writer = Session(kBtEachStatement);
  int32_t k = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++k;
    client::Statement st(writer.session.get());
    client::PrepareOptions options;
    options.kind = 2;
    const std::string text = c.call ? "CALL BT_P(?, ?)" : "INSERT INTO BT_T VALUES (?, 5)";
    const std::vector<std::vector<Value>> sets = {{Value::Integer(k)}};
    int32_t rc = 0, done = 0;
    std::vector<std::vector<Value>> rows;
    if (c.road == Road::kAtPrepare) {
      options.kind = 7;
      options.run_sets = 1;
      rc = st.Prepare("INSERT INTO BT_T VALUES (" + std::to_string(k) + ", 5)", options);
    } else {
      ASSERT_EQ(st.Prepare(text, options), 0);
      if (c.road == Road::kExecute) rc = st.Execute(sets);
      if (c.road == Road::kBatch) rc = st.ExecuteBatch(sets, &done);
      if (c.road == Road::kArray) rc = st.ExecuteArray(sets, &rows);
    }
    EXPECT_EQ(rc, 0);
    if (c.call && c.road == Road::kArray) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].ToString(), std::to_string(k + 1));
    }
    EXPECT_EQ(Seen(other.session.get(), {k}), std::to_string(k));
    EXPECT_EQ(writer.session->Rollback(), 0);
    st.Close();
    EXPECT_EQ(Seen(other.session.get(), {k}), std::to_string(k));
  }
  writer.session->Logout();
  other.session->Logout();
}

// The server killed (SIGKILL) right after the replies of batches under 89,
// one session logged out before and one still in: every acknowledged set's
// row is there after the restart, a refused batch's committed sets too.
TEST_F(BatchTransactionEnd, AcknowledgedBatchesOutliveAKill) {
  std::vector<int32_t> acknowledged;
  {
    Connection gone = Session(kBtEachStatement);
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 300; ++k) keys.push_back(20000 + k);
    int32_t done = 0;
    ASSERT_EQ(InsertBatch(gone.session.get(), keys, &done), 0);
    acknowledged.insert(acknowledged.end(), keys.begin(), keys.end());
    gone.session->Logout();
  }
  {
    Connection writer = Session(kBtEachStatement);
    for (int32_t round = 0; round < 5; ++round) {
      std::vector<int32_t> keys;
      for (int32_t k = 0; k < 50; ++k) keys.push_back(30000 + 100 * round + k);
      int32_t done = 0;
      ASSERT_EQ(InsertBatch(writer.session.get(), keys, &done), 0);
      acknowledged.insert(acknowledged.end(), keys.begin(), keys.end());
    }
    int32_t done = 0;
    EXPECT_EQ(InsertBatch(writer.session.get(), {40000, 40001, 5, 40002}, &done),
              ERR_DUPLICATE_KEY_TABLE_HOLDS);
    EXPECT_EQ(done, 2);
    acknowledged.push_back(40000);
    acknowledged.push_back(40001);
    KillServer(server_);
    server_ = -1;
  }
  server_ = StartServer();
  ASSERT_GT(server_, 0);
  Connection reader = Session(kBtNoAutomaticEnd);
  std::vector<int32_t> all = acknowledged;
  all.push_back(40002);
  EXPECT_EQ(Seen(reader.session.get(), all), Text(acknowledged));
  reader.session->Logout();
}

// Thousands of requests under 89 of one kind: a batch answered 0, a
// batch refused at its second set, an execute (73) refused: nothing is
// left behind in the kernel (each one's transaction ends, and another
// session's transaction still begins and ends).
void ManyRequests(Connection* writer, int32_t kind) {
  for (int32_t n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    int32_t done = 0;
    const int32_t k = 100000 + 2 * n;
    if (kind == 0) {
      ASSERT_EQ(InsertBatch(writer->session.get(), {k, k + 1}, &done), 0);
    } else if (kind == 1) {
      ASSERT_EQ(InsertBatch(writer->session.get(), {k, 3, k + 1}, &done),
                ERR_DUPLICATE_KEY_TABLE_HOLDS);
      ASSERT_EQ(done, 1);
    } else {
      client::Statement insert(writer->session.get());
      client::PrepareOptions markers;
      markers.kind = 2;
      ASSERT_EQ(insert.Prepare("INSERT INTO BT_T VALUES (?, 5)", markers), 0);
      ASSERT_EQ(insert.Execute({{Value::Integer(3)}}), ERR_DUPLICATE_KEY_TABLE_HOLDS);
      insert.Close();
    }
  }
}
TEST_F(BatchTransactionEnd, ThousandsOfBatchesLeakNothing) {
  Connection writer = Session(kBtEachStatement);
  ManyRequests(&writer, 0);
}
TEST_F(BatchTransactionEnd, ThousandsOfRefusedBatchesLeakNothing) {
  Connection writer = Session(kBtEachStatement);
  ManyRequests(&writer, 1);
}
TEST_F(BatchTransactionEnd, ThousandsOfRefusedExecutesLeakNothing) {
  Connection writer = Session(kBtEachStatement);
  ManyRequests(&writer, 2);
}

// The same ends over the server's local communication storage: a batch
// under 89 is read by a TCP/IP session once its reply is in, a refused
// one keeps the sets before the refusal, and a thousand refused ones
// leave nothing behind.
TEST_F(BatchTransactionEnd, TheLocalChannelEndsABatchAsTcpDoes) {
  Connection local =
      OpenLocal(ReadSharedMemoryId(kDb), kDb, kAdmin, kAdminPassword, kTcpTestTimeoutMs);
  ASSERT_EQ(local.status, 0);
  ASSERT_EQ(local.session->SetAttributes({{10, kBtEachStatement}}), 0);
  Connection other = Session(kBtNoAutomaticEnd);
  int32_t done = 0;
  EXPECT_EQ(InsertBatch(local.session.get(), {600, 601}, &done), 0);
  EXPECT_EQ(Seen(other.session.get(), {600, 601}), "600 601");
  EXPECT_EQ(InsertBatch(local.session.get(), {602, 3, 603}, &done), ERR_DUPLICATE_KEY_TABLE_HOLDS);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Seen(other.session.get(), {602, 603}), "602");
  for (int32_t n = 0; n < 2500; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(InsertBatch(local.session.get(), {3}, &done), ERR_DUPLICATE_KEY_TABLE_HOLDS);
  }
  EXPECT_EQ(InsertBatch(local.session.get(), {604}, &done), 0);
  local.session->Logout();
  EXPECT_EQ(Seen(other.session.get(), {600, 601, 602, 603, 604}), "600 601 602 604");
  other.session->Logout();
}

// Under 90 (the client's explicit transactions kept) a batch after the
// client's explicit begin stays in that transaction: another session reads
// nothing until the client commits, and its ROLLBACK takes the sets back;
// without the begin the batch is committed with its reply, as under 89.
TEST_F(BatchTransactionEnd, AnExplicitBeginUnder90KeepsTheBatchOpen) {
  constexpr int32_t kBtExceptExplicit = 90;
  Connection other = Session(kBtNoAutomaticEnd);
  Connection writer = Session(kBtExceptExplicit);
  int32_t done = 0;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    const int32_t k = commit ? 710 : 700;
    ASSERT_EQ(writer.session->Begin(1), 0);
    EXPECT_EQ(InsertBatch(writer.session.get(), {k, k + 1}, &done), 0);
    EXPECT_EQ(InsertBatch(writer.session.get(), {k + 2, 3}, &done), ERR_DUPLICATE_KEY_TABLE_HOLDS);
    EXPECT_EQ(Seen(other.session.get(), {k, k + 1, k + 2}), "");
    EXPECT_EQ(commit ? writer.session->Commit() : writer.session->Rollback(), 0);
    EXPECT_EQ(Seen(other.session.get(), {k, k + 1, k + 2}),
              commit ? Text({k, k + 1, k + 2}) : "");
  }
  EXPECT_EQ(InsertBatch(writer.session.get(), {720}, &done), 0);
  EXPECT_EQ(Seen(other.session.get(), {720}), "720");
  writer.session->Logout();
  other.session->Logout();
}

}  // namespace
}  // namespace system_test
