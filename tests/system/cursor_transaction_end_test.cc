// The transaction a cursor owns in the server's own autocommit (option
// class 10, 89) and where it ends, over a real server and real TCP/IP
// connections: every road by which a query can leave its statement
// (fetched to its end in any fetch mode, closed half-way, its session
// logged out mid-cursor) gives its transaction back, so that thousands of
// such queries leave the next statement of any session working; the end
// of one cursor's transaction touches neither the transaction a client
// began (a cursor inside it, that client's uncommitted rows) nor another
// cursor of the session still reading. A positioned change through such a
// cursor is committed when its request answers (a refused one leaves
// nothing), and the cursor fetches on.
#include <string>
#include <vector>

#include "client/sql_runner.h"
#include "client/statement.h"
#include "tests/system/system_server.h"

namespace system_test {
namespace {

using client::Value;

constexpr int32_t kCtNoAutomaticEnd = 88, kCtEachStatement = 89;
constexpr int32_t kCtRows = 40;

class CursorTransactionEnd : public StartedServer {
 protected:
  std::vector<std::string> Tables() const override {
    std::vector<std::string> setup = {
        "CREATE TABLE CT_T (K INT NOT NULL, V INT, PRIMARY KEY (K), CHECK (V < 100000))"};
    for (int32_t k = 1; k <= kCtRows; ++k)
      setup.push_back("INSERT INTO CT_T VALUES (" + std::to_string(k) + ", " + std::to_string(k) +
                      ")");
    return setup;
  }
  Connection Session(int32_t mode) { return AdminEnding(mode); }
  // Another session's point query still answers: "" or what failed.
  std::string Answers() {
    Connection c = Session(kCtEachStatement);
    client::Statement q(c.session.get());
    std::vector<std::vector<Value>> rows;
    int32_t rc = q.Prepare("SELECT V FROM CT_T WHERE K = 7");
    if (rc == 0) rc = q.FetchAll(256, &rows);
    q.Close();
    c.session->Logout();
    if (rc != ERR_NO_DATA && rc != 0) return "the next query: " + std::to_string(rc);
    if (rows.size() != 1 || rows[0][0].ToString() != "7") return "the next query: a wrong row";
    return "";
  }
};

// A query of its own (a new text each time, by key: a read-write
// transaction of its own under 89).
std::string Query(int32_t n, bool range) {
  const std::string v = " AND V <> " + std::to_string(-1 - n);
  if (range) return "SELECT K, V FROM CT_T WHERE K BETWEEN 1 AND " + std::to_string(kCtRows) + v;
  return "SELECT K, V FROM CT_T WHERE K = " + std::to_string(n % kCtRows + 1) + v;
}

// Past the most this server's databank kernel holds of what a query left
// behind (1,967 queries here).
constexpr int32_t kCtQueries = 2500;

struct CtRoad {
  const char* name;
  int32_t mode;   // the fetch mode of a query fetched to its end (0: code 38)
  bool half_way;  // one row fetched, then closed
  bool log_out;   // one row fetched, then the session logged out
};

class CursorRoad : public CursorTransactionEnd, public testing::WithParamInterface<CtRoad> {};

TEST_P(CursorRoad, GivesTheQuerysTransactionBack) {
  const CtRoad road = GetParam();
  Connection c = Session(kCtEachStatement);
  auto q = std::make_unique<client::Statement>(c.session.get());
  int32_t n = 0, rc = 0;
  for (; n < kCtQueries && rc == 0; ++n) {
    std::vector<std::vector<Value>> rows;
    if (road.half_way || road.log_out) {
      if (road.log_out && n > 0) {
        q.reset();
        c = Session(kCtEachStatement);
        q = std::make_unique<client::Statement>(c.session.get());
      }
      rc = q->Prepare(Query(n, true));
      if (rc == 0) rc = q->Fetch(3 + q->description().row_words(), &rows);
      if (rc == 0 && rows.size() != 1) rc = -1;
      if (rc == 0) rc = road.log_out ? c.session->Logout() : q->Close();
    } else {
      rc = q->Prepare(Query(n, false));
      while (rc == 0) rc = q->FetchWithMode(256, road.mode, &rows);
      if (rc == ERR_NO_DATA) rc = rows.size() == 1 ? 0 : -1;
    }
  }
  EXPECT_EQ(rc, 0) << "query " << n - 1;
  q.reset();
  if (!road.log_out) c.session->Logout();
  EXPECT_EQ(Answers(), "") << "after " << n << " queries";
}

INSTANTIATE_TEST_SUITE_P(Roads, CursorRoad,
                         testing::Values(CtRoad{"Code38ToItsEnd", 0, false, false},
                                         CtRoad{"Mode32ToItsEnd", 32, false, false},
                                         CtRoad{"Mode33ToItsEnd", 33, false, false},
                                         CtRoad{"Mode30ToItsEnd", 30, false, false},
                                         CtRoad{"Mode31ToItsEnd", 31, false, false},
                                         CtRoad{"ClosedHalfWay", 0, true, false},
                                         CtRoad{"LoggedOutHalfWay", 0, false, true}),
                         [](const testing::TestParamInfo<CtRoad>& info) {
                           return std::string(info.param.name);
                         });

// The ends of cursors in one session: a cursor inside the transaction the
// client began (88) reaching its end ends nothing (the client's
// uncommitted row rolls back with it, unseen by another session); under
// 89 one cursor reaching its end leaves another still reading all its
// rows.
TEST_F(CursorTransactionEnd, ACursorsEndEndsOnlyTheTransactionItOwns) {
  Connection other = Session(kCtNoAutomaticEnd);
  {
    Connection c = Session(kCtNoAutomaticEnd);
    client::Statement ins(c.session.get());
    ASSERT_EQ(ins.Prepare("INSERT INTO CT_T VALUES (100, 100)"), 0);
    ASSERT_EQ(ins.Execute(), 0);
    for (const bool update : {false, true}) {
      client::Statement q(c.session.get());
      ASSERT_EQ(q.Prepare(std::string("SELECT K, V FROM CT_T WHERE K >= 39") +
                          (update ? " FOR UPDATE" : "")),
                0);
      std::vector<std::vector<Value>> rows;
      EXPECT_GE(q.FetchAll(256, &rows), 0);
      EXPECT_EQ(rows.size(), 3u);
      EXPECT_EQ(q.Close(), 0);
    }
    std::string error;
    EXPECT_TRUE(Rows(other.session.get(), "SELECT V FROM CT_T WHERE K = 100", &error).empty());
    EXPECT_EQ(error, "");
    ASSERT_EQ(c.session->Rollback(), 0);
    EXPECT_TRUE(Rows(c.session.get(), "SELECT V FROM CT_T WHERE K = 100", &error).empty());
    c.session->Logout();
  }
  Connection c = Session(kCtEachStatement);
  client::Statement first(c.session.get()), second(c.session.get());
  ASSERT_EQ(second.Prepare("SELECT K, V FROM CT_T WHERE K BETWEEN 1 AND 10 FOR UPDATE"), 0);
  const int32_t one_row = 3 + second.description().row_words();
  std::vector<std::vector<Value>> rows, first_rows;
  ASSERT_EQ(second.Fetch(one_row, &rows), 0);
  ASSERT_EQ(first.Prepare("SELECT K, V FROM CT_T WHERE K = 20 FOR UPDATE"), 0);
  EXPECT_GE(first.FetchAll(256, &first_rows), 0);
  EXPECT_EQ(first_rows.size(), 1u);
  ASSERT_EQ(second.Fetch(one_row, &rows), 0);
  ASSERT_EQ(rows.size(), 2u);
  int32_t rc = 0;
  while (rc == 0) rc = second.Fetch(one_row, &rows);
  EXPECT_EQ(rc, ERR_NO_DATA);
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_EQ(second.Fetch(one_row, &rows), -14601);
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k][0].ToString(), std::to_string(k + 1));
  EXPECT_EQ(second.Close(), 0);
  c.session->Logout();
}

// A positioned change through a cursor (code 68) in the client's
// transaction (88, committed after) and in the server's autocommit (89).
struct PcCase {
  const char* name;
  int32_t mode;
  bool remove;  // DELETE, else UPDATE SET V = V + 1000
  bool at_end;  // the block fetched reached the end, else one row of three
  int32_t row;  // the row of the block changed: 1 the first, 3 the scan's last
};

// V of row `k` as another session reads it now; "none" without the row.
std::string ReadV(client::Session* other, int32_t k) {
  std::string error;
  const auto v = Rows(other, "SELECT V FROM CT_T WHERE K = " + std::to_string(k), &error);
  if (!error.empty()) return error;
  return v.empty() ? "none" : v[0][0];
}

// Rows first to first + 2 as another session reads them now ("K=V " each),
// and as they were made with row `key` reading `v`.
std::string BlockAsRead(client::Session* other, int32_t first) {
  std::string text;
  for (int32_t k = first; k <= first + 2; ++k)
    text += std::to_string(k) + "=" + ReadV(other, k) + " ";
  return text;
}
std::string BlockWith(int32_t first, int32_t key, const std::string& v) {
  std::string text;
  for (int32_t k = first; k <= first + 2; ++k)
    text += std::to_string(k) + "=" + (k == key ? v : std::to_string(k)) + " ";
  return text;
}

// A cursor FOR UPDATE over rows first to first + 2 prepared and its first
// block fetched: one row, or (`to_end`) all three; the first failure or
// the fetch's status.
int32_t OpenBlock(client::Statement* q, int32_t first, bool to_end,
                  std::vector<std::vector<Value>>* rows) {
  const int32_t rc = q->Prepare("SELECT K, V FROM CT_T WHERE K BETWEEN " + std::to_string(first) +
                                " AND " + std::to_string(first + 2) + " FOR UPDATE");
  if (rc != 0) return rc;
  return q->Fetch(to_end ? 256 : 3 + q->description().row_words(), rows);
}

// `sql` (WHERE CURRENT OF C1) prepared and run at row `row` of the
// cursor's last block: the first failure or the run's status.
int32_t Positioned(client::Statement* p, const client::Statement& q, const std::string& sql,
                   int32_t row = 1) {
  const int32_t rc = p->Prepare(sql);
  return rc != 0 ? rc : p->ExecuteAtCursor(q, {}, nullptr, row);
}

// Under 89 the change is committed once its request answers: another
// session reads it at once, before the cursor goes on or closes; under 88
// it reads the row as it was until the client commits. Either way the
// cursor fetches its other rows after the change (or, at its end, answers
// -14601), and neither its close nor the session's logout takes the
// change back.
TEST_F(CursorTransactionEnd, APositionedChangeThroughACursor) {
  const PcCase cases[] = {
      {"88 update mid-way", kCtNoAutomaticEnd, false, false, 1},
      {"88 update of the last row", kCtNoAutomaticEnd, false, true, 3},
      {"88 delete mid-way", kCtNoAutomaticEnd, true, false, 1},
      {"89 update mid-way", kCtEachStatement, false, false, 1},
      {"89 update after the last fetch", kCtEachStatement, false, true, 1},
      {"89 update of the last row", kCtEachStatement, false, true, 3},
      {"89 delete mid-way", kCtEachStatement, true, false, 1},
      {"89 delete of the last row", kCtEachStatement, true, true, 3},
  };
  Connection other = Session(kCtNoAutomaticEnd);
  int32_t first = 1;
  for (const PcCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    const int32_t key = first + pc.row - 1;
    const std::string was = std::to_string(key);
    const std::string want = pc.remove ? "none" : std::to_string(key + 1000);
    Connection c = Session(pc.mode);
    client::Statement q(c.session.get()), positioned(c.session.get());
    std::vector<std::vector<Value>> rows;
    EXPECT_EQ(OpenBlock(&q, first, pc.at_end, &rows), pc.at_end ? ERR_NO_DATA : 0);
    ASSERT_EQ(rows.size(), pc.at_end ? 3u : 1u);
    EXPECT_EQ(rows[pc.row - 1][0].ToString(), was);
    EXPECT_EQ(ReadV(other.session.get(), key), was);
    EXPECT_EQ(Positioned(&positioned, q,
                         pc.remove ? "DELETE FROM CT_T WHERE CURRENT OF C1"
                                   : "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1",
                         pc.row),
              0);
    EXPECT_EQ(ReadV(other.session.get(), key), pc.mode == kCtEachStatement ? want : was);
    if (pc.at_end) {
      EXPECT_EQ(q.Fetch(256, &rows), -14601);
    } else {
      EXPECT_EQ(q.Fetch(256, &rows), ERR_NO_DATA);
      ASSERT_EQ(rows.size(), 3u);
      for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(rows[k][0].ToString(), std::to_string(first + k));
    }
    if (pc.mode == kCtNoAutomaticEnd) {
      EXPECT_EQ(ReadV(other.session.get(), key), was);
      EXPECT_EQ(c.session->Commit(), 0);
    }
    EXPECT_EQ(ReadV(other.session.get(), key), want);
    EXPECT_EQ(q.Close(), 0);
    EXPECT_EQ(positioned.Close(), 0);
    c.session->Logout();
    EXPECT_EQ(BlockAsRead(other.session.get(), first), BlockWith(first, key, want));
    first += 4;
  }
  other.session->Logout();
}

// A positioned change the table refuses (a duplicate primary key, a check
// constraint) answers its error and leaves nothing: another session reads
// the rows as they were, the cursor fetches on, and a positioned change of
// the same row after it is made and committed as any other (89 at once,
// 88 at the client's commit).
TEST_F(CursorTransactionEnd, ARefusedPositionedChangeLeavesNothing) {
  Connection other = Session(kCtNoAutomaticEnd);
  const char* refused[] = {"UPDATE CT_T SET K = K + 1 WHERE CURRENT OF C1",
                           "UPDATE CT_T SET V = V + 200000 WHERE CURRENT OF C1"};
  int32_t first = 1;
  for (const int32_t mode : {kCtNoAutomaticEnd, kCtEachStatement})
    for (const char* change : refused) {
      SCOPED_TRACE(std::to_string(mode) + " " + change);
      Connection c = Session(mode);
      client::Statement q(c.session.get()), bad(c.session.get()), good(c.session.get());
      std::vector<std::vector<Value>> rows;
      ASSERT_EQ(OpenBlock(&q, first, false, &rows), 0);
      EXPECT_LT(Positioned(&bad, q, change), 0);
      EXPECT_EQ(BlockAsRead(other.session.get(), first), BlockWith(first, 0, ""));
      EXPECT_EQ(Positioned(&good, q, "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
      const std::string want = std::to_string(first + 1000);
      EXPECT_EQ(ReadV(other.session.get(), first),
                mode == kCtEachStatement ? want : std::to_string(first));
      EXPECT_EQ(q.Fetch(256, &rows), ERR_NO_DATA);
      ASSERT_EQ(rows.size(), 3u);
      if (mode == kCtNoAutomaticEnd) {
        EXPECT_EQ(c.session->Commit(), 0);
      }
      q.Close();
      c.session->Logout();
      EXPECT_EQ(BlockAsRead(other.session.get(), first), BlockWith(first, first, want));
      first += 4;
    }
  other.session->Logout();
}

// Under 89 a positioned change and another session's change of the same
// row lose nothing: committed after the cursor read the row and before
// the positioned change, the other change is the one the positioned change
// starts from; left uncommitted then, the other change is the one refused
// (-10001) when its session commits second.
TEST_F(CursorTransactionEnd, APositionedChangeAndAnotherSessionsChangeOfItsRow) {
  Connection other = Session(kCtNoAutomaticEnd);
  for (const bool other_commits_first : {true, false}) {
    SCOPED_TRACE(other_commits_first ? "the other committed first" : "the other uncommitted");
    const int32_t key = other_commits_first ? 30 : 35;
    Connection c = Session(kCtEachStatement);
    client::Statement q(c.session.get()), positioned(c.session.get());
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(OpenBlock(&q, key, false, &rows), 0);
    client::SqlOutcome o = client::RunSql(
        other.session.get(), "UPDATE CT_T SET V = V + 10 WHERE K = " + std::to_string(key));
    ASSERT_GE(o.status, 0) << client::FormatError(o);
    if (other_commits_first) {
      EXPECT_EQ(other.session->Commit(), 0);
    }
    EXPECT_EQ(Positioned(&positioned, q, "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
    if (!other_commits_first) {
      EXPECT_EQ(other.session->Commit(), -10001);
    }
    EXPECT_EQ(ReadV(other.session.get(), key),
              std::to_string(key + 1000 + (other_commits_first ? 10 : 0)));
    EXPECT_EQ(q.Fetch(256, &rows), ERR_NO_DATA);
    EXPECT_EQ(rows.size(), 3u);
    q.Close();
    c.session->Logout();
  }
  other.session->Logout();
}

// Many positioned changes under 89, each in a transaction of its own,
// leave nothing behind: 600 of them through 15 cursors over every row,
// each row fetched alone; every change is committed, and another
// session's query reads them all after.
TEST_F(CursorTransactionEnd, ManyPositionedChangesInTheServersAutocommit) {
  constexpr int32_t kRounds = 15;
  Connection c = Session(kCtEachStatement);
  client::Statement positioned(c.session.get());
  for (int32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    client::Statement q(c.session.get());
    ASSERT_EQ(q.Prepare("SELECT K, V FROM CT_T FOR UPDATE"), 0);
    if (round == 0) {
      ASSERT_EQ(positioned.Prepare("UPDATE CT_T SET V = V + 1 WHERE CURRENT OF C1"), 0);
    }
    const int32_t one_row = 3 + q.description().row_words();
    std::vector<std::vector<Value>> rows;
    int32_t rc = 0;
    while ((rc = q.Fetch(one_row, &rows)) == 0) {
      rc = positioned.ExecuteAtCursor(q);
      ASSERT_EQ(rc, 0) << "row " << rows.size();
    }
    EXPECT_EQ(rc, ERR_NO_DATA);
    EXPECT_EQ(rows.size(), static_cast<size_t>(kCtRows));
    EXPECT_EQ(q.Close(), 0);
  }
  positioned.Close();
  c.session->Logout();
  Connection other = Session(kCtNoAutomaticEnd);
  std::string error;
  const auto v = Rows(other.session.get(), "SELECT K, V FROM CT_T", &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(v.size(), static_cast<size_t>(kCtRows));
  for (const auto& row : v) EXPECT_EQ(std::stoi(row[1]), std::stoi(row[0]) + kRounds) << row[0];
  other.session->Logout();
}

// hbsql's road in autocommit reads a large object's content after the
// query's last fetch: by key (a read-write transaction of the query's own,
// ended at that fetch) and by a scan.
TEST_F(CursorTransactionEnd, HbsqlsRoadReadsALargeObjectAfterTheLastFetch) {
  Connection c = Admin();
  ASSERT_EQ(c.status, 0);
  client::SqlRunner runner(c.session.get(), true);
  for (const char* sql : {"CREATE TABLE CT_L (K INT NOT NULL, B BLOB(64K))", "CREATE UNIQUE INDEX CT_LK ON CT_L (K)",
                          "INSERT INTO CT_L VALUES (1, X'414243')",
                          "INSERT INTO CT_L VALUES (2, X'444546')"}) {
    const client::SqlOutcome o = runner.Run(sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  for (const char* sql : {"SELECT K, B FROM CT_L WHERE K = 1", "SELECT K, B FROM CT_L",
                          "SELECT K, B FROM CT_L WHERE K = 1 FOR UPDATE"}) {
    const client::SqlOutcome o = runner.Run(sql);
    EXPECT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
    ASSERT_FALSE(o.rows.empty()) << sql;
    EXPECT_EQ(o.rows[0][1].ToString(), "414243") << sql;
  }
  EXPECT_TRUE(runner.server_ends());
  c.session->Logout();
}

// Two cursors of one session under 89, each on a block of its own, both
// fetched part-way: a positioned change through one is committed with its
// request and leaves the other where it stood; the other's own positioned
// change and fetches go on as before.
TEST_F(CursorTransactionEnd, APositionedChangeLeavesTheSessionsOtherCursor) {
  Connection other = Session(kCtNoAutomaticEnd);
  Connection c = Session(kCtEachStatement);
  client::Statement q1(c.session.get()), q2(c.session.get()), p1(c.session.get()),
      p2(c.session.get());
  std::vector<std::vector<Value>> r1, r2;
  ASSERT_EQ(OpenBlock(&q1, 1, false, &r1), 0);
  ASSERT_EQ(OpenBlock(&q2, 5, false, &r2), 0);
  ASSERT_EQ(r1.size(), 1u);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(Positioned(&p1, q1, "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
  EXPECT_EQ(ReadV(other.session.get(), 1), "1001");
  EXPECT_EQ(Positioned(&p2, q2, "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
  EXPECT_EQ(ReadV(other.session.get(), 5), "1005");
  EXPECT_EQ(q2.Fetch(256, &r2), ERR_NO_DATA);
  ASSERT_EQ(r2.size(), 3u);
  EXPECT_EQ(r2[0][0].ToString(), "5");
  EXPECT_EQ(q1.Fetch(256, &r1), ERR_NO_DATA);
  ASSERT_EQ(r1.size(), 3u);
  EXPECT_EQ(r1[0][0].ToString(), "1");
  EXPECT_EQ(q1.Close(), 0);
  EXPECT_EQ(q2.Close(), 0);
  c.session->Logout();
  EXPECT_EQ(BlockAsRead(other.session.get(), 1), BlockWith(1, 1, "1001"));
  EXPECT_EQ(BlockAsRead(other.session.get(), 5), BlockWith(5, 5, "1005"));
  other.session->Logout();
}

// Thousands of positioned changes under 89, half of them refused by the
// check constraint, each through a cursor of its own: every kernel entry
// is given back (another session still begins and commits).
TEST_F(CursorTransactionEnd, ThousandsOfPositionedChangesLeakNothing) {
  Connection c = Session(kCtEachStatement);
  Connection other = Session(kCtNoAutomaticEnd);
  for (int32_t n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    client::Statement q(c.session.get()), p(c.session.get());
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(OpenBlock(&q, 1, false, &rows), 0);
    const int32_t rc = Positioned(&p, q, n % 2 == 0 ? "UPDATE CT_T SET V = V + 1 WHERE CURRENT OF C1"
                                                    : "UPDATE CT_T SET V = V + 200000 WHERE CURRENT OF C1");
    if (n % 2 == 0) {
      ASSERT_EQ(rc, 0);
    } else {
      ASSERT_LT(rc, 0);
    }
    if (n % 3 == 0) {
      ASSERT_EQ(q.Close(), 0);
    } else {
      ASSERT_EQ(q.Fetch(256, &rows), ERR_NO_DATA);
    }
  }
  EXPECT_EQ(ReadV(other.session.get(), 1), "1501");
  c.session->Logout();
  EXPECT_EQ(ReadV(other.session.get(), 1), "1501");
  other.session->Logout();
}

// Under 90 a cursor opened after the client's explicit begin reads in
// that transaction: a positioned change through it stays in it (another
// session reads the row as it was) and the cursor fetches on; the client's
// COMMIT makes the change seen, its ROLLBACK takes it back.
TEST_F(CursorTransactionEnd, AnExplicitBeginUnder90KeepsThePositionedChange) {
  constexpr int32_t kCtExceptExplicit = 90;
  Connection other = Session(kCtNoAutomaticEnd);
  Connection c = Session(kCtExceptExplicit);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    const int32_t first = commit ? 25 : 21;
    ASSERT_EQ(c.session->Begin(1), 0);
    client::Statement q(c.session.get()), p(c.session.get());
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(OpenBlock(&q, first, false, &rows), 0);
    EXPECT_EQ(Positioned(&p, q, "UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
    EXPECT_EQ(ReadV(other.session.get(), first), std::to_string(first));
    EXPECT_EQ(q.Fetch(256, &rows), ERR_NO_DATA);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(commit ? c.session->Commit() : c.session->Rollback(), 0);
    EXPECT_EQ(ReadV(other.session.get(), first), std::to_string(commit ? first + 1000 : first));
    q.Close();
    p.Close();
  }
  c.session->Logout();
  other.session->Logout();
}

}  // namespace
}  // namespace system_test
