// Queries calling stored functions a row over a real socket, where each
// run of the thread (the query's, the function's, the query's again) takes
// a different number of record blocks: the rows stay the query's, after a
// rollback to an atomic block's mark, through recursion, beside another
// session's uncommitted rows, and a function dropped and made again
// between two calls runs its new body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "server/testing/loopback_admin.h"

namespace {

using Rows = ClientTextRows;

class CallWorkEntriesTest : public LoopbackAdminTest {
 protected:
  // The statements name CW_ objects: each test gets names of its own (the
  // started database is shared by the tests of the program).
  std::string Q(std::string sql) const {
    const std::string own = std::string("CW") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()[0] +
                            std::to_string(std::string(::testing::UnitTest::GetInstance()
                                                           ->current_test_info()
                                                           ->name())
                                               .size()) +
                            "_";
    for (size_t at = sql.find("CW_"); at != std::string::npos; at = sql.find("CW_", at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(sql[at - 1])) || sql[at - 1] == '_'))
        continue;
      sql.replace(at, 3, own);
    }
    for (size_t at = sql.find("cw_"); at != std::string::npos; at = sql.find("cw_", at + 1))
      sql.replace(at, 3, own);
    return sql;
  }
  void Ok(const std::string& sql) { LoopbackAdminTest::Ok(Q(sql)); }
  void Define(const std::string& sql) { LoopbackAdminTest::Define(Q(sql)); }
  Rows Query(const std::string& sql) { return LoopbackAdminTest::Query(Q(sql)); }
  int32_t Run(client::Session& s, const std::string& sql) {
    return LoopbackAdminTest::Run(s, Q(sql));
  }
  Rows Read(client::Session& s, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, Q(sql));
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    return AsText(o.rows);
  }
  // The tables: CW_T keys 1..n; CW_S keys 1..n with B = 3k + 1.
  void Tables(int n) {
    Ok("CREATE TABLE CW_T (K INTEGER NOT NULL, PRIMARY KEY (K))");
    Ok("CREATE TABLE CW_S (K INTEGER NOT NULL, B INTEGER, PRIMARY KEY (K))");
    Ok("CREATE TABLE CW_L (K INTEGER, V INTEGER)");
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(Run(session(), "INSERT INTO CW_T VALUES (" + std::to_string(k) + ")"), 0);
      ASSERT_EQ(Run(session(), "INSERT INTO CW_S VALUES (" + std::to_string(k) + ", " +
                                   std::to_string(3 * k + 1) + ")"),
                0);
    }
    ASSERT_EQ(session().Commit(), 0);
    // Three bodies by the key's remainder: two blocks, none, three.
    Define(
        "CREATE FUNCTION CW_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
        "IF MOD(x, 3) = 0 THEN SELECT SUM(B) INTO r FROM CW_S WHERE K <= x; "
        "ELSEIF MOD(x, 3) = 1 THEN SET r = x; "
        "ELSE SELECT COUNT(*) INTO r FROM CW_S S1, CW_T T1, CW_S S2 "
        "WHERE S1.K = T1.K AND S2.K = T1.K AND T1.K < x; END IF; RETURN r; END");
  }
  // CW_F over `b` (key -> B) as the model computes it.
  static int F(const std::map<int, int>& b, int x) {
    if (x % 3 == 1) return x;
    int r = 0;
    for (const auto& [k, v] : b)
      if (k <= x) r += x % 3 == 0 ? v : (k < x ? 1 : 0);
    return r;
  }
  // SELECT T.K, CW_F(T.K) + S.B FROM CW_T T, CW_S S WHERE T.K = S.K.
  static Rows Joined(const std::map<int, int>& b) {
    Rows r;
    for (const auto& [k, v] : b) r.push_back({std::to_string(k), std::to_string(F(b, k) + v)});
    return r;
  }
  static std::map<int, int> Committed(int n) {
    std::map<int, int> b;
    for (int k = 1; k <= n; ++k) b[k] = 3 * k + 1;
    return b;
  }
  static constexpr const char* kJoin =
      "SELECT T.K, CW_F(T.K) + S.B FROM CW_T T, CW_S S WHERE T.K = S.K ORDER BY T.K";
};

// The join calls the function a row, its body taking two, no or three
// blocks by turn; a second session holding uncommitted rows of CW_S reads
// its own in the join and the function, the first none of them.
TEST_F(CallWorkEntriesTest, RunsOfFewerAndMoreBlocksKeepEachSessionsRows) {
  constexpr int n = 30;
  Tables(n);
  const std::map<int, int> committed = Committed(n);
  EXPECT_EQ(Read(session(), kJoin), Joined(committed));
  EXPECT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  std::map<int, int> own = committed;
  for (int k : {4, 9, 17}) {
    ASSERT_EQ(Run(*other.session, "UPDATE CW_S SET B = B + 1000 WHERE K = " + std::to_string(k)),
              0);
    own[k] += 1000;
  }
  ASSERT_EQ(Run(*other.session, "DELETE FROM CW_S WHERE K = 12"), 0);
  own.erase(12);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Read(*other.session, kJoin), Joined(own));
    EXPECT_EQ(Read(session(), kJoin), Joined(committed));
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(Read(session(), "SELECT COUNT(*) FROM CW_T WHERE CW_F(K) > 40"),
              (Rows{{std::to_string([&] {
                int c = 0;
                for (int k = 1; k <= n; ++k) c += F(committed, k) > 40 ? 1 : 0;
                return c;
              }())}}));
    EXPECT_EQ(session().Commit(), 0);
  }
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Read(session(), kJoin), Joined(own));
  EXPECT_EQ(session().Commit(), 0);
}

// An atomic block's changes undone by its handler: the statements after
// it call the function over the rows as they were, and the rows the block
// inserted are gone; a second CALL gives the same.
TEST_F(CallWorkEntriesTest, RowsAfterAnAtomicBlocksUndoAreTheMarksRows) {
  constexpr int n = 12;
  Tables(n);
  Ok("CREATE TABLE CW_M (N INTEGER)");
  Define(
      "CREATE PROCEDURE CW_P () MODIFIES SQL DATA BEGIN "
      "BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '45001' INSERT INTO CW_M VALUES (1); "
      "INSERT INTO CW_L SELECT K, CW_F(K) FROM CW_T WHERE K < 7; "
      "UPDATE CW_S SET B = B + 100; DELETE FROM CW_S WHERE K = 3; "
      "INSERT INTO CW_L SELECT K, CW_F(K) FROM CW_T; "
      "SIGNAL SQLSTATE '45001'; END; "
      "INSERT INTO CW_L SELECT T.K, CW_F(T.K) + S.B FROM CW_T T, CW_S S WHERE T.K = S.K; END");
  const std::map<int, int> committed = Committed(n);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Ok("CALL CW_P()");
    EXPECT_EQ(Query("SELECT K, V FROM CW_L ORDER BY K"), Joined(committed));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM CW_M"), (Rows{{std::to_string(round + 1)}}));
    EXPECT_EQ(Query("SELECT SUM(B) FROM CW_S"), (Rows{{std::to_string([&] {
                int s = 0;
                for (const auto& [k, v] : committed) s += v;
                return s;
              }())}}));
    Ok("DELETE FROM CW_L");
  }
}

// A procedure's cursor over CW_T: each row fetched is inserted with the
// function's value into CW_L, whose trigger calls the function again over
// the rows inserted, and an EXIT handler of an inner block ends the loop
// at key 8 with its own row. The rows the trigger and the loop write are
// the model's, a second CALL the same.
TEST_F(CallWorkEntriesTest, ATriggerCallingTheFunctionInsideACursorLoop) {
  constexpr int n = 11;
  Tables(n);
  Ok("CREATE TABLE CW_A (K INTEGER, V INTEGER)");
  Define(
      "CREATE TRIGGER CW_TR AFTER INSERT ON CW_L REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC INSERT INTO CW_A SELECT K, CW_F(V) + CW_F(K) FROM nt; END");
  Define(
      "CREATE PROCEDURE CW_P () MODIFIES SQL DATA BEGIN DECLARE k INT; DECLARE done INT DEFAULT 0; "
      "DECLARE c CURSOR FOR SELECT K FROM CW_T ORDER BY K; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN c; l: LOOP FETCH c INTO k; IF done = 1 THEN LEAVE l; END IF; "
      "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45002' INSERT INTO CW_L VALUES (-k, CW_F(k)); "
      "INSERT INTO CW_L VALUES (k, CW_F(k)); "
      "IF k = 8 THEN SIGNAL SQLSTATE '45002'; END IF; END; "
      "END LOOP; CLOSE c; END");
  const std::map<int, int> b = Committed(n);
  Rows logged, triggered;
  std::vector<std::pair<int, int>> rows;
  for (int k = 1; k <= n; ++k) {
    rows.push_back({k, F(b, k)});
    if (k == 8) rows.push_back({-k, F(b, k)});
  }
  std::sort(rows.begin(), rows.end());
  for (const auto& [k, v] : rows) {
    logged.push_back({std::to_string(k), std::to_string(v)});
    triggered.push_back({std::to_string(k), std::to_string(F(b, v) + F(b, k))});
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Ok("CALL CW_P()");
    EXPECT_EQ(Query("SELECT K, V FROM CW_L ORDER BY K"), logged);
    EXPECT_EQ(Query("SELECT K, V FROM CW_A ORDER BY K"), triggered);
    Ok("DELETE FROM CW_L");
    Ok("DELETE FROM CW_A");
  }
}

// A function calling itself a level a row, each level reading a row of
// CW_S: the sums of B up to each key.
TEST_F(CallWorkEntriesTest, ASelfCallingFunctionReadsARowALevel) {
  constexpr int n = 10;
  Tables(n);
  Define(
      "CREATE FUNCTION CW_R (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
      "IF x <= 0 THEN RETURN 0; END IF; "
      "SELECT B + cw_r(x - 1) INTO r FROM CW_S WHERE K = x; RETURN r; END");
  Rows expected;
  int sum = 0;
  for (int k = 1; k <= n; ++k) {
    sum += 3 * k + 1;
    expected.push_back({std::to_string(k), std::to_string(sum), std::to_string(F(Committed(n), k))});
  }
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(Query("SELECT K, CW_R(K), CW_F(K) FROM CW_T ORDER BY K"), expected);
}

// A cursor of a query calling the function held open on one session
// while the other drops the function (refused while in use) and, once the
// cursor is done, drops it and makes it again with another body: the first
// session's next query runs the new body.
TEST_F(CallWorkEntriesTest, AFunctionMadeAgainBetweenTwoCallsRunsItsNewBody) {
  constexpr int n = 9;
  Tables(n);
  const std::map<int, int> committed = Committed(n);
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  {
    client::Statement cursor(other.session.get());
    ASSERT_EQ(cursor.Prepare(Q("SELECT K, SYSADM.CW_F(K) FROM SYSADM.CW_T ORDER BY K")), 0);
    ASSERT_EQ(cursor.Open({}), 0);
    std::vector<std::vector<client::Value>> rows;
    ASSERT_EQ(cursor.Fetch(2, &rows), 0);
    const client::SqlOutcome drop = client::RunSql(&session(), Q("DROP FUNCTION CW_F"));
    EXPECT_LT(drop.status, 0) << "dropped under an open cursor";
    EXPECT_EQ(session().Rollback(), 0);
    std::vector<std::vector<client::Value>> rest;
    const int32_t rc = cursor.FetchAll(64, &rest);
    EXPECT_TRUE(rc == 0 || rc == 100) << rc;
    rows.insert(rows.end(), rest.begin(), rest.end());
    ASSERT_EQ(rows.size(), static_cast<size_t>(n));
    for (int k = 1; k <= n; ++k)
      EXPECT_EQ(rows[k - 1][1].ToString(), std::to_string(F(committed, k))) << k;
  }
  EXPECT_EQ(other.session->Commit(), 0);
  for (int body = 0; body < 3; ++body) {
    SCOPED_TRACE(body);
    Ok("DROP FUNCTION CW_F");
    Define("CREATE FUNCTION CW_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
           "SELECT B + " + std::to_string(body * 100) + " INTO r FROM CW_S WHERE K = x; "
           "RETURN r; END");
    Rows expected;
    for (const auto& [k, v] : committed)
      expected.push_back({std::to_string(k), std::to_string(v + body * 100 + v)});
    EXPECT_EQ(Read(*other.session, kJoin), expected);
    EXPECT_EQ(other.session->Commit(), 0);
  }
}

}  // namespace
