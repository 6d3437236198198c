// A definition inside the transaction a client keeps (TRANSACTION_AUTOCOMMIT
// 88, no automatic end), as a client makes it: the definition's work stays
// open in the client's transaction (scope 2) until the client ends it or
// its next statement commits it. Another session does not see it before;
// the client's roll back takes the table away, its commit keeps it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/sql_runner.h"
#include "client/statement.h"
#include "du/transactions.h"
#include "platform/bytes.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/started_clients.h"

namespace {

using client::Statement;
using client::Value;

class ClientKeptTransactionTest : public StartedClientsTest {
 protected:
  // The rows of `sql` (0 when it ran), or the failure.
  static int32_t Query(client::Session& s, const std::string& sql,
                       std::vector<std::vector<Value>>* rows) {
    Statement q(&s);
    const int32_t prepared = q.Prepare(sql);
    if (prepared != 0) return prepared;
    const int32_t fetched = q.FetchAll(64, rows);
    return fetched == ERR_NO_DATA ? 0 : fetched;
  }
  // `sql` prepared as a definition (a routine or a stored statement
  // needs the definition kind).
  static int32_t Define(client::Session& s, const std::string& sql) {
    Statement st(&s);
    client::PrepareOptions options;
    options.kind = 3;
    return st.Prepare(sql, options);
  }
  static size_t CatalogRows(client::Session& s, const std::string& name) {
    std::vector<std::vector<Value>> rows;
    EXPECT_EQ(
        Query(s, "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'", &rows),
        0);
    return rows.size();
  }
};

TEST_F(ClientKeptTransactionTest, ARollBackTakesTheTableAwayACommitKeepsItOthersSeeItOnlyThen) {
  ClientConnection kept = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *kept.session;
  client::Session& o = *other.session;
  ASSERT_EQ(s.SetAttributes({{10, 88}}), 0);
  // What the other session sees in a transaction of its own.
  auto others_rows = [&](const std::string& name) {
    EXPECT_EQ(o.Commit(), 0);
    return CatalogRows(o, name);
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const std::string name = commit ? "KEPT_COMMITTED" : "KEPT_ROLLED_BACK";
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + name + " (K INT, V INT, PRIMARY KEY (K))"), 0);
    EXPECT_EQ(DSGetTransScope(base_, s.usr()), 2);
    // Another session does not see it while the client's transaction is open.
    EXPECT_EQ(others_rows(name), 0u);
    EXPECT_EQ(commit ? s.Commit() : s.Rollback(), 0);
    EXPECT_EQ(others_rows(name), commit ? 1u : 0u);
    EXPECT_EQ(CatalogRows(s, name), commit ? 1u : 0u);
    std::vector<std::vector<Value>> rows;
    const int32_t read = Query(o, "SELECT K, V FROM SYSADM." + name, &rows);
    EXPECT_EQ(read, commit ? 0 : -12200);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(s.Commit(), 0);
  }
  // The name is free again after the roll back; the client's next statement
  // commits the definition first, so the table it reads is the new one and
  // a roll back then takes only the row away.
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.KEPT_ROLLED_BACK (K INT, V INT, PRIMARY KEY (K))"), 0);
  EXPECT_EQ(Run(s, "INSERT INTO SYSADM.KEPT_ROLLED_BACK (K, V) VALUES (1, 10)"), 0);
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(Query(s, "SELECT K, V FROM SYSADM.KEPT_ROLLED_BACK", &rows), 0);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_EQ(others_rows("KEPT_ROLLED_BACK"), 1u);
  rows.clear();
  EXPECT_EQ(Query(o, "SELECT K, V FROM SYSADM.KEPT_ROLLED_BACK", &rows), 0);
  EXPECT_TRUE(rows.empty());
}

// A definition left open in one client's transaction holds the names it
// made until that transaction ends: another session's definition of such a
// name is refused at once (-16001, nothing made), one of another name goes
// on; after the commit (or the holder's logout, which commits) the name is
// in use, after a roll back it is free.
TEST_F(ClientKeptTransactionTest, ANameMadeInAKeptTransactionIsHeldUntilItsEnd) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(a.session->SetAttributes({{10, 88}}), 0);
  ASSERT_EQ(b.session->SetAttributes({{10, 88}}), 0);
  auto create = [](const std::string& name) {
    return "CREATE TABLE SYSADM." + name + " (K INT, PRIMARY KEY (K))";
  };
  struct Case {
    const char* name;
    int32_t (*end)(ClientConnection&);  // the holder's end; nullptr: its logout
    int32_t after;                      // the other's definition of the name then
  };
  const Case cases[] = {
      {"HELD_COMMITTED", [](ClientConnection& c) { return c.session->Commit(); }, -12560},
      {"HELD_ROLLED_BACK", [](ClientConnection& c) { return c.session->Rollback(); }, 0},
      {"HELD_LOGGED_OUT", nullptr, -12560},  // a logout commits the client's transaction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    ClientConnection holder = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ASSERT_EQ(holder.session->SetAttributes({{10, 88}}), 0);
    ASSERT_EQ(Run(*holder.session, create(name)), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(*b.session, create(name)), -16001);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(b.session->Rollback(), 0);
    // Another name goes on.
    ASSERT_EQ(Run(*b.session, create(name + "_B")), 0);
    EXPECT_EQ(b.session->Commit(), 0);
    EXPECT_EQ(CatalogRows(*b.session, name), 0u);
    EXPECT_EQ(b.session->Commit(), 0);
    if (c.end != nullptr) {
      EXPECT_EQ(c.end(holder), 0);
    } else {
      holder.session.reset();
      holder.transport.reset();
    }
    EXPECT_EQ(Run(*b.session, create(name)), c.after);
    EXPECT_EQ(b.session->Commit(), 0);
    EXPECT_EQ(CatalogRows(*b.session, name), 1u);
    EXPECT_EQ(b.session->Commit(), 0);
  }
  // A databank's name is held whoever would create it.
  ASSERT_EQ(Run(*a.session, "CREATE DATABANK HELD_BANK"), 0);
  EXPECT_EQ(Run(*b.session, "CREATE DATABANK HELD_BANK"), -16001);
  EXPECT_EQ(b.session->Rollback(), 0);
  EXPECT_EQ(a.session->Rollback(), 0);
}

// A statement stored in a transaction its client keeps holds its name as
// a definition does: another session storing one of the name is refused
// at once (-16001), nothing stored; after the holder's roll back the name
// is free, after its commit in use (-12641). (Stored outside the
// definitions' hold, the other session stored a second statement of the
// name.)
TEST_F(ClientKeptTransactionTest, AStatementStoredInAKeptTransactionHoldsItsName) {
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(b.session->SetAttributes({{10, 88}}), 0);
  auto store = [](client::Session& s, const std::string& name) {
    return Define(s, "CREATE STATEMENT " + name + " SELECT TABLE_ID FROM SYSTEM.TABLES");
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const std::string name = commit ? "KEPT_ST_COMMITTED" : "KEPT_ST_ROLLED_BACK";
    ClientConnection holder = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ASSERT_EQ(holder.session->SetAttributes({{10, 88}}), 0);
    ASSERT_EQ(store(*holder.session, name), 0);
    EXPECT_EQ(store(*b.session, name), -16001);
    EXPECT_EQ(b.session->Rollback(), 0);
    EXPECT_EQ(CatalogRows(*b.session, name), 0u);
    EXPECT_EQ(b.session->Commit(), 0);
    EXPECT_EQ(commit ? holder.session->Commit() : holder.session->Rollback(), 0);
    EXPECT_EQ(store(*b.session, name), commit ? -12641 : 0);
    EXPECT_EQ(commit ? b.session->Rollback() : b.session->Commit(), 0);
    EXPECT_EQ(CatalogRows(*b.session, name), 1u);
    EXPECT_EQ(b.session->Commit(), 0);
  }
}

// An index made in a transaction its client keeps: until that transaction
// ends no other session opens the table, so none writes a row through the
// table's description without the index (such a row was never entered in
// it, and a query by the index missed it).
TEST_F(ClientKeptTransactionTest, AnIndexMadeInAKeptTransactionHoldsItsTableUntilItsEnd) {
  ClientConnection kept = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *kept.session;
  client::Session& o = *other.session;
  ASSERT_EQ(Run(o, "CREATE TABLE SYSADM.INDEXED_KEPT (K INT, V INT, PRIMARY KEY (K))"), 0);
  for (int k = 1; k <= 10; ++k)
    ASSERT_EQ(Run(o, "INSERT INTO SYSADM.INDEXED_KEPT VALUES (" + std::to_string(k) + ", " +
                         std::to_string(k % 3) + ")"),
              0);
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_EQ(s.SetAttributes({{10, 88}}), 0);
  ASSERT_EQ(Run(s, "CREATE INDEX SYSADM.INDEXED_KEPT_V ON SYSADM.INDEXED_KEPT (V)"), 0);
  // Refused at once while the index is undecided: nothing waits for a client.
  const int32_t refused = Run(o, "INSERT INTO SYSADM.INDEXED_KEPT VALUES (11, 1)");
  EXPECT_EQ(refused, -16001);
  EXPECT_EQ(refused == 0 ? o.Commit() : o.Rollback(), 0);
  EXPECT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.INDEXED_KEPT VALUES (12, 1)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  // The index holds every row: a query through it finds what a scan finds.
  std::vector<size_t> found;
  for (const char* where : {"V = 1", "V + 0 = 1"}) {
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(Query(o, std::string("SELECT K FROM SYSADM.INDEXED_KEPT WHERE ") + where, &rows), 0);
    found.push_back(rows.size());
    ASSERT_EQ(o.Commit(), 0);
  }
  EXPECT_EQ(found, (std::vector<size_t>{5, 5})) << "1, 4, 7, 10 and 12, by the index and by a scan";
  // The holder's own next statement commits the index first, and then
  // uses the table.
  ASSERT_EQ(Run(s, "CREATE INDEX SYSADM.INDEXED_KEPT_K ON SYSADM.INDEXED_KEPT (K, V)"), 0);
  EXPECT_EQ(Run(s, "INSERT INTO SYSADM.INDEXED_KEPT VALUES (14, 1)"), 0);
  EXPECT_EQ(s.Commit(), 0);
  // A roll back of the index frees the table as well.
  ASSERT_EQ(Run(s, "CREATE INDEX SYSADM.INDEXED_KEPT_W ON SYSADM.INDEXED_KEPT (V)"), 0);
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_EQ(Run(o, "INSERT INTO SYSADM.INDEXED_KEPT VALUES (13, 2)"), 0);
  EXPECT_EQ(o.Commit(), 0);
}

// Databanks made and rolled back, one after another: each roll back gives
// everything back, so a later databank is made.
TEST_F(ClientKeptTransactionTest, DatabanksRolledBackGiveTheirPlaceBack) {
  ClientConnection kept = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *kept.session;
  ASSERT_EQ(s.SetAttributes({{10, 88}}), 0);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Run(s, "CREATE DATABANK ROLLED_BANK_" + std::to_string(k)), 0);
    ASSERT_EQ(s.Rollback(), 0);
  }
  EXPECT_EQ(Run(s, "CREATE DATABANK KEPT_AFTER_ROLLBACKS"), 0);
  EXPECT_EQ(s.Rollback(), 0);
  // A name and file rolled back are free again.
  EXPECT_EQ(Run(s, "CREATE DATABANK ROLLED_BANK_0"), 0);
  EXPECT_EQ(s.Rollback(), 0);
}

// A definition kept in its client's transaction, then a statement the
// server refuses (in its compilation, or in its run), then the client's
// end. The refused statement, as any next statement, first commits the
// definition: the roll back after it takes away only what came later, so
// the definition stays for every session, whole (a dropped object gone and
// its name free, a made one there and usable). With nothing after it the
// roll back takes the definition away and the commit keeps it.
TEST_F(ClientKeptTransactionTest, ARefusedStatementAfterAKeptDefinitionCommitsItAsAnyStatement) {
  ClientConnection kept = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *kept.session;
  client::Session& o = *other.session;
  ASSERT_EQ(s.SetAttributes({{10, 88}}), 0);
  ASSERT_EQ(Run(o, "CREATE TABLE SYSADM.KR_T (K INT, V INT, PRIMARY KEY (K))"), 0);
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.KR_T VALUES (1, 1)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  struct Kind {
    const char* create;  // "@" the object's name
    const char* drop;
    const char* use;  // a statement that reads it, or nullptr
  };
  const Kind kinds[] = {
      {"CREATE FUNCTION SYSADM.@ (X INT) RETURNS INT RETURN X + 1", "DROP FUNCTION SYSADM.@",
       nullptr},
      {"CREATE PROCEDURE SYSADM.@ (IN P INT) MODIFIES SQL DATA BEGIN "
       "UPDATE KR_T SET V = P WHERE K = 0; END",
       "DROP PROCEDURE SYSADM.@", nullptr},
      {"CREATE DOMAIN SYSADM.@ AS INT", "DROP DOMAIN SYSADM.@ CASCADE", nullptr},
      {"CREATE TABLE SYSADM.@ (K INT, PRIMARY KEY (K))", "DROP TABLE SYSADM.@",
       "SELECT K FROM SYSADM.@"},
      {"CREATE VIEW SYSADM.@ AS SELECT K FROM SYSADM.KR_T", "DROP VIEW SYSADM.@",
       "SELECT K FROM SYSADM.@"},
      {"CREATE INDEX SYSADM.@ ON SYSADM.KR_T (V)", "DROP INDEX SYSADM.@", nullptr},
  };
  struct After {
    const char* label;
    const char* sql;  // nullptr: nothing between the definition and the end
    int32_t refused;
  };
  const After afters[] = {
      {"nothing", nullptr, 0},
      {"compile refusal", "SELECT NOPE_X FROM SYSADM.KR_T", -12202},
      {"run-time refusal", "INSERT INTO SYSADM.KR_T VALUES (1, 2)", -10101},
  };
  auto with_name = [](const char* text, const std::string& name) {
    std::string sql = text;
    sql.replace(sql.find('@'), 1, name);
    return sql;
  };
  int n = 0;
  for (const Kind& k : kinds) {
    for (const After& after : afters) {
      for (const bool drop : {true, false}) {
        for (const bool commit : {false, true}) {
          const std::string name = "KR_O" + std::to_string(n++);
          const std::string create = with_name(k.create, name);
          SCOPED_TRACE(std::string(drop ? "drop " : "create ") + create + ", then " + after.label +
                       ", then " + (commit ? "COMMIT" : "ROLLBACK"));
          if (drop) {
            ASSERT_EQ(Define(o, create), 0);
            ASSERT_EQ(o.Commit(), 0);
          }
          ASSERT_EQ(Define(s, drop ? with_name(k.drop, name) : create), 0);
          if (after.sql != nullptr) {
            EXPECT_EQ(Run(s, after.sql), after.refused);
          }
          EXPECT_EQ(commit ? s.Commit() : s.Rollback(), 0);
          // Kept by the commit, or by the statement after it.
          const bool defined = commit || after.sql != nullptr;
          const bool there = drop ? !defined : defined;
          EXPECT_EQ(CatalogRows(o, name), there ? 1u : 0u);
          EXPECT_EQ(o.Commit(), 0);
          if (k.use != nullptr) {
            std::vector<std::vector<Value>> rows;
            EXPECT_EQ(Query(o, with_name(k.use, name), &rows), there ? 0 : -12200);
            EXPECT_EQ(there ? o.Commit() : o.Rollback(), 0);
          }
          // Whole: a name that is gone is free again, one there is taken.
          const int32_t again = Define(o, create);
          EXPECT_EQ(again == 0, !there) << again;
          EXPECT_EQ(again == 0 ? o.Commit() : o.Rollback(), 0);
        }
      }
    }
  }
}

}  // namespace

// The requests of one connection by code, each passed on to the started
// database.
class CountingTransport : public client::Transport {
 public:
  explicit CountingTransport(client::Transport* to) : to_(to) {}
  int32_t Exchange(std::vector<uint8_t>* message) override {
    if (message->size() >= 8) ++codes_[static_cast<int32_t>(load_le32(message->data() + 4))];
    return to_->Exchange(message);
  }
  // The requests since the last call, by code.
  std::map<int32_t, int> Take() { return std::exchange(codes_, {}); }

 private:
  client::Transport* to_;
  std::map<int32_t, int> codes_;
};

// What an interactive client runs (hbsql's SqlRunner): in autocommit the
// server ends each statement's transaction (option 89, set by the first
// statement), so a change is prepared and run in one request, a query
// prepared and fetched in two, with no COMMIT; no statement is closed by
// a request of its own: the next prepare closes it. Each statement's work is kept when it ends and
// another session sees it then; a failed change leaves nothing; START TRANSACTION keeps the
// statements after it until ROLLBACK takes them away. The statement left open until the next
// prepare holds its tables until it is released.
TEST_F(ClientKeptTransactionTest, AnAutocommitRunnerEndsEachStatementInItsOwnRequests) {
  ClientConnection conn = NewConnection();
  CountingTransport counted(conn.transport.get());
  client::Session s(&counted);
  ASSERT_EQ(s.Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  auto others_count = [&] {
    const ClientTextRows rows = QueryRows(*other.session, "SELECT COUNT(*) FROM SYSADM.RUNNER_T");
    return rows.empty() ? std::string("?") : rows[0][0];
  };
  client::SqlRunner runner(&s, /*autocommit=*/true);
  ASSERT_EQ(
      runner.Run("CREATE TABLE SYSADM.RUNNER_T (K INT, V VARCHAR(10), PRIMARY KEY (K))").status, 0);
  counted.Take();
  using Codes = std::map<int32_t, int>;
  struct Case {
    const char* statement;
    int32_t status;
    Codes requests;  // by code; none: not counted (a failed prepare)
    const char* others_count;
  } cases[] = {
      {"INSERT INTO SYSADM.RUNNER_T VALUES (1, 'a')", 0, {{85, 1}}, "1"},
      {"SELECT V FROM SYSADM.RUNNER_T WHERE K = 1", 0, {{85, 1}, {38, 1}}, "1"},
      {"UPDATE SYSADM.RUNNER_T SET V = 'b' WHERE K = 1", 0, {{85, 1}}, "1"},
      {"INSERT INTO SYSADM.RUNNER_T VALUES (2, 'c')", 0, {{85, 1}}, "2"},
      // The failure's conditions are read, and the session rolled back.
      {"INSERT INTO SYSADM.RUNNER_T VALUES (2, 'd')",
       -10101,
       {{85, 1}, {100, 1}, {46, 1}, {47, 1}},
       "2"},
      {"DELETE FROM SYSADM.RUNNER_T WHERE K = 2", 0, {{85, 1}}, "1"},
      // Prepares that fail on the handle of a change its run committed.
      {"SELEC K FROM SYSADM.RUNNER_T", -12101, {}, "1"},
      {"INSERT INTO SYSADM.RUNNER_T VALUES (5, 'g')", 0, {{85, 1}}, "2"},
      {"INSERT INTO SYSADM.RUNNER_NONE VALUES (1)", -12200, {}, "2"},
      {"DELETE FROM SYSADM.RUNNER_T WHERE K = 5", 0, {{85, 1}}, "1"},
  };
  // The server logs nothing of it all (a prepare failing on a handle whose
  // statement's change was committed once logged a kernel error).
  LogWatch watch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const client::SqlOutcome o = runner.Run(c.statement);
    EXPECT_EQ(o.status, c.status);
    const Codes requests = counted.Take();
    if (!c.requests.empty()) {
      EXPECT_EQ(requests, c.requests);
    }
    EXPECT_EQ(DSGetTransState(base_, s.usr()), 0);
    EXPECT_EQ(others_count(), c.others_count);
  }
  EXPECT_EQ(watch.Lines(), "");
  // Kept from START TRANSACTION: the statements wait for ROLLBACK.
  EXPECT_EQ(runner.Run("START TRANSACTION").status, 0);
  EXPECT_EQ(runner.Run("INSERT INTO SYSADM.RUNNER_T VALUES (3, 'e')").status, 0);
  EXPECT_EQ(runner.Run("DELETE FROM SYSADM.RUNNER_T WHERE K = 1").status, 0);
  EXPECT_EQ(DSGetTransState(base_, s.usr()), 1);
  EXPECT_EQ(runner.Run("ROLLBACK").status, 0);
  EXPECT_EQ(others_count(), "1");
  const client::SqlOutcome after = runner.Run("SELECT K, V FROM SYSADM.RUNNER_T");
  EXPECT_EQ(AsText(after.rows), (ClientTextRows{{"1", "b"}}));
  // Autocommit again: the change is kept as it ends.
  EXPECT_EQ(runner.Run("INSERT INTO SYSADM.RUNNER_T VALUES (4, 'f')").status, 0);
  EXPECT_EQ(DSGetTransState(base_, s.usr()), 0);
  EXPECT_EQ(others_count(), "2");
  // The change the runner ran last holds its table open until the next
  // prepare closes it, or until the runner releases it (as hbsql does
  // before it waits for input): then another session drops the table.
  counted.Take();
  EXPECT_EQ(Run(*other.session, "DROP TABLE SYSADM.RUNNER_T"), -16001);
  EXPECT_EQ(other.session->Rollback(), 0);
  runner.Release();
  EXPECT_EQ(counted.Take(), (Codes{{60, 1}}));
  EXPECT_EQ(Run(*other.session, "DROP TABLE SYSADM.RUNNER_T"), 0);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(runner.Run("SELECT COUNT(*) FROM SYSADM.RUNNER_T").status, -12200);
  EXPECT_EQ(s.Logout(), 0);
}
