// A routine's cursor fetched row by row over a real socket, while its own
// transaction holds uncommitted inserts, updates and deletes of the table
// and another session holds uncommitted rows of it: each FETCH returns to
// the routine, which runs a statement of its own before the next one, and
// the rows fetched are the rows a plain SELECT of the same transaction
// gives (the own changes merged in, the other session's left out).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/testing/loopback_admin.h"

namespace {

using Rows = ClientTextRows;

class RoutineCursorRowsTest : public LoopbackAdminTest {
 protected:
  // The rows of a query on `s`, its transaction left open.
  static Rows Read(client::Session& s, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    return AsText(o.rows);
  }
  // The rows inserted into RCR_T on `s`, one statement a row: 0 or the
  // first failure.
  static int32_t Insert(client::Session& s, const std::map<int, int>& rows) {
    for (const auto& [k, a] : rows) {
      const int32_t rc = Run(s, "INSERT INTO RCR_T VALUES (" + std::to_string(k) + ", " +
                                    std::to_string(a) + ")");
      if (rc != 0) return rc;
    }
    return 0;
  }
  static Rows AsRows(const std::map<int, int>& rows) {
    Rows r;
    for (const auto& [k, a] : rows) r.push_back({std::to_string(k), std::to_string(a)});
    return r;
  }
  // The log's rows as the routine numbers them: its n-th FETCH's row.
  static Rows Fetched(const std::map<int, int>& rows) {
    Rows r;
    int n = 0;
    for (const auto& [k, a] : rows)
      r.push_back({std::to_string(++n), std::to_string(k), std::to_string(a)});
    return r;
  }
};

TEST_F(RoutineCursorRowsTest, FetchesMergeOwnUncommittedChangesAndSkipAnotherSessions) {
  Ok("CREATE TABLE RCR_T (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE RCR_L (N INTEGER, K INTEGER, A INTEGER)");
  std::map<int, int> model;  // the rows the first session sees
  std::map<int, int> committed;
  for (int k = 2; k <= 160; k += 2) committed[k] = k;
  ASSERT_EQ(Insert(session(), committed), 0);
  EXPECT_EQ(session().Commit(), 0);
  model = committed;
  Define(
      "CREATE PROCEDURE RCR_P () MODIFIES SQL DATA BEGIN "
      "DECLARE k, a INTEGER; DECLARE n INTEGER DEFAULT 0; DECLARE done INTEGER DEFAULT 0; "
      "DECLARE c CURSOR FOR SELECT K, A FROM RCR_T; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN c; l: LOOP FETCH c INTO k, a; IF done = 1 THEN LEAVE l; END IF; "
      "SET n = n + 1; INSERT INTO RCR_L VALUES (n, k, a); END LOOP l; CLOSE c; END");
  // The other session's uncommitted rows: keys between and past the
  // first session's.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  std::map<int, int> others;
  for (int k = 1001; k <= 1040; ++k) others[k] = -k;
  EXPECT_EQ(Insert(*other.session, others), 0);
  // The first session's own uncommitted changes: new keys between the
  // committed ones (runs of them and single ones), updated and deleted
  // rows, a row deleted and inserted again.
  std::map<int, int> mine;
  for (int k = 1; k <= 161; k += 2)
    if (k % 3 != 0 || k < 40) mine[k] = 10 * k;
  EXPECT_EQ(Insert(session(), mine), 0);
  for (const auto& [k, a] : mine) model[k] = a;
  EXPECT_EQ(Run(session(), "UPDATE RCR_T SET A = A + 7 WHERE K BETWEEN 50 AND 70"), 0);
  for (auto& [k, a] : model)
    if (k >= 50 && k <= 70) a += 7;
  EXPECT_EQ(Run(session(), "DELETE FROM RCR_T WHERE K BETWEEN 90 AND 120 AND K <> 101"), 0);
  for (int k = 90; k <= 120; ++k)
    if (k != 101) model.erase(k);
  EXPECT_EQ(Run(session(), "DELETE FROM RCR_T WHERE K = 140"), 0);
  EXPECT_EQ(Run(session(), "INSERT INTO RCR_T VALUES (140, 1)"), 0);
  model[140] = 1;
  // A plain SELECT of the transaction and the routine's cursor agree with
  // the model, the other session's rows in neither.
  ASSERT_EQ(Read(session(), "SELECT K, A FROM RCR_T"), AsRows(model));
  EXPECT_EQ(Run(session(), "CALL RCR_P()"), 0);
  EXPECT_EQ(Read(session(), "SELECT N, K, A FROM RCR_L ORDER BY N"), Fetched(model));
  EXPECT_EQ(session().Commit(), 0);
  // Committed on both sides: the next call fetches every row.
  EXPECT_EQ(other.session->Commit(), 0);
  Ok("DELETE FROM RCR_L");
  for (const auto& [k, a] : others) model[k] = a;
  Ok("CALL RCR_P()");
  EXPECT_EQ(Query("SELECT N, K, A FROM RCR_L ORDER BY N"), Fetched(model));
  // Called again in one transaction that changes rows between the calls:
  // the second call's cursor sees the change, its entry's earlier state
  // notwithstanding.
  EXPECT_EQ(Run(session(), "DELETE FROM RCR_L"), 0);
  EXPECT_EQ(Run(session(), "CALL RCR_P()"), 0);
  EXPECT_EQ(Run(session(), "UPDATE RCR_T SET A = 0 WHERE K > 150"), 0);
  EXPECT_EQ(Run(session(), "INSERT INTO RCR_T VALUES (5000, 5)"), 0);
  EXPECT_EQ(Run(session(), "DELETE FROM RCR_L"), 0);
  EXPECT_EQ(Run(session(), "CALL RCR_P()"), 0);
  for (auto& [k, a] : model)
    if (k > 150) a = 0;
  model[5000] = 5;
  EXPECT_EQ(Read(session(), "SELECT N, K, A FROM RCR_L ORDER BY N"), Fetched(model));
  EXPECT_EQ(session().Rollback(), 0);
}

// An atomic compound that changed the table, opened the cursor and fetched
// its first row is undone by its UNDO handler (the cursor, of the outer
// compound, stays open): the later FETCHes give the table as the
// rollback left it, as a plain SELECT gives it after the call -- no row of
// the undone insert, the row of the undone delete, the row's old value of
// the undone update. The change lies past the first row fetched, where the
// first FETCH's scan found it in the transaction's write set.
// A merge state held across the rollback (the write-set entry the first
// FETCH found past row 10) would deliver the undone insert (15), skip row
// 20 for the undone delete and give the undone update's -1.
TEST_F(RoutineCursorRowsTest, FetchesAfterAnAtomicCompoundRolledBackSeeTheRollback) {
  struct Case {
    const char* name;
    const char* change;  // run inside the compound, before the OPEN
  };
  const Case cases[] = {
      {"insert", "INSERT INTO RCR_AT VALUES (15, 150)"},
      {"delete", "DELETE FROM RCR_AT WHERE K = 20"},
      {"update", "UPDATE RCR_AT SET A = -1 WHERE K = 20"},
      {"insert_many", "INSERT INTO RCR_AT SELECT K + 1, K FROM RCR_AT WHERE K > 10"},
  };
  Ok("CREATE TABLE RCR_AT (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE RCR_AL (N INTEGER, K INTEGER, A INTEGER)");
  const std::map<int, int> model = {{10, 1}, {20, 2}, {30, 3}, {40, 4}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string proc = "RCR_AP" + std::to_string(++n);
    Ok("DELETE FROM RCR_AT");
    Ok("DELETE FROM RCR_AL");
    for (const auto& [k, a] : model)
      ASSERT_EQ(Run(session(), "INSERT INTO RCR_AT VALUES (" + std::to_string(k) + ", " +
                                   std::to_string(a) + ")"),
                0);
    EXPECT_EQ(session().Commit(), 0);
    // The FETCH right after the compound runs no statement of the table
    // between, so the cursor's block meets its work entry as the first
    // FETCH left it.
    Define("CREATE PROCEDURE " + proc +
           " () MODIFIES SQL DATA BEGIN "
           "DECLARE k, a, k2, a2 INTEGER; DECLARE n INTEGER DEFAULT 2; "
           "DECLARE done INTEGER DEFAULT 0; "
           "DECLARE c CURSOR FOR SELECT K, A FROM RCR_AT; "
           "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
           "BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '45001' SET n = 2; " +
           std::string(c.change) +
           "; OPEN c; FETCH c INTO k, a; SIGNAL SQLSTATE '45001'; END; "
           "FETCH c INTO k2, a2; "
           "INSERT INTO RCR_AL VALUES (1, k, a); INSERT INTO RCR_AL VALUES (2, k2, a2); "
           "l: LOOP FETCH c INTO k, a; IF done = 1 THEN LEAVE l; END IF; "
           "SET n = n + 1; INSERT INTO RCR_AL VALUES (n, k, a); END LOOP l; CLOSE c; END");
    const client::SqlOutcome call = client::RunSql(&session(), "CALL " + proc + "()");
    ASSERT_EQ(call.status, 0) << client::FormatError(call);
    EXPECT_EQ(Read(session(), "SELECT K, A FROM RCR_AT"), AsRows(model));
    EXPECT_EQ(Read(session(), "SELECT N, K, A FROM RCR_AL ORDER BY N"), Fetched(model));
    EXPECT_EQ(session().Rollback(), 0);
  }
}

}  // namespace
