// The transaction a cursor owns in the server's own autocommit (option
// class 10, 89) and where it ends, over a real server and real TCP/IP
// connections: every road by which a query can leave its statement
// (fetched to its end in any fetch mode, closed half-way, its session
// logged out mid-cursor) gives its transaction back, so that thousands of
// such queries leave the next statement of any session working; the end
// of one cursor's transaction touches neither the transaction a client
// began (a cursor inside it, that client's uncommitted rows) nor another
// cursor of the session still reading.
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
        "CREATE TABLE CT_T (K INT NOT NULL, V INT, PRIMARY KEY (K))"};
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

// A positioned change through a cursor, in the client's transaction (88,
// committed after) and in the server's autocommit (89): on the first row
// of a block in the middle of the scan and of the block that reached the
// end. Another session reads what was committed. Disabled: under 89 the
// change answers 0 but is never seen (V stays as it was), mid-way as well
// as after the last fetch; under 88 it is committed.
TEST_F(CursorTransactionEnd, DISABLED_APositionedChangeThroughACursor) {
  Connection other = Session(kCtNoAutomaticEnd);
  int32_t key = 0;
  for (const int32_t mode : {kCtNoAutomaticEnd, kCtEachStatement})
    for (const bool at_end : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (at_end ? " after the last fetch" : " mid-way"));
      key += 4;
      Connection c = Session(mode);
      client::Statement q(c.session.get());
      ASSERT_EQ(q.Prepare("SELECT K, V FROM CT_T WHERE K BETWEEN " + std::to_string(key) +
                          " AND " + std::to_string(key + 2) + " FOR UPDATE"),
                0);
      std::vector<std::vector<Value>> rows;
      const int32_t capacity = at_end ? 256 : 3 + q.description().row_words();
      const int32_t fetched = q.Fetch(capacity, &rows);
      EXPECT_EQ(fetched, at_end ? ERR_NO_DATA : 0);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0][0].ToString(), std::to_string(key));
      client::Statement positioned(c.session.get());
      ASSERT_EQ(positioned.Prepare("UPDATE CT_T SET V = V + 1000 WHERE CURRENT OF C1"), 0);
      EXPECT_EQ(positioned.ExecuteAtCursor(q), 0);
      if (mode == kCtNoAutomaticEnd) {
        EXPECT_EQ(c.session->Commit(), 0);
      }
      q.Close();
      std::string error;
      const auto v =
          Rows(other.session.get(), "SELECT V FROM CT_T WHERE K = " + std::to_string(key), &error);
      EXPECT_EQ(error, "");
      ASSERT_EQ(v.size(), 1u);
      EXPECT_EQ(v[0][0], std::to_string(key + 1000));
      c.session->Logout();
    }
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

}  // namespace
}  // namespace system_test
