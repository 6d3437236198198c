// Prepared statements end to end: the client prepares, executes and
// fetches through the in-process transport against the started database.
// Catalog queries with joins and ORDER BY, fetched into areas so small that
// the rows span many requests, give SQLite's rows over the same rows
// exported; parameter sets insert rows and select them again; the edges of
// the data areas; a fetch requeued in the middle of its rows.
#include "client/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/client_fixture.h"
#include "server/testing/sql_run.h"
#include "server/testing/user_rows.h"
#include "server/testing/user_table.h"

namespace {

using client::Statement;
using client::Value;
using Rows = ClientTextRows;

// Ends the administrator's transaction that a SqlRun call leaves open; the request's five words
// are zero except the last, which carries the user. A negative answer fails the test without
// stopping it.
void EndAdminTransaction(int32_t* base, int32_t usr) {
  const int32_t end[5] = {0, 0, 0, 0, usr};
  EXPECT_GE(DSTransEndReq(base, end), 0);
}

// SQLite in memory holding the catalog rows the server's own road reads.
class CatalogModel : public client_test::SqliteModel {
 public:
  // `kinds` has an N (number) or T (text) for each column.
  void Load(int32_t* base, int32_t usr, const std::string& table, const std::string& columns,
            const std::string& kinds) {
    // The SQLite table takes the same column list as the server's query, so the test's queries
    // read the same names in both. The text for kinds "NTN" becomes VALUES (n, 't', n): only
    // columns marked T are quoted. An empty catalog table, or a status other than 1, stops the
    // load.
    Exec("CREATE TABLE " + table + " (" + columns + ")");
    const SqlRunResult r = SqlRun(base, usr, "SELECT " + columns + " FROM SYSTEM." + table);
    EndAdminTransaction(base, usr);
    ASSERT_EQ(r.status, 1) << table;
    ASSERT_FALSE(r.rows.empty());
    for (const auto& row : r.rows) {
      std::string values;
      for (size_t k = 0; k < row.size(); ++k) {
        // A separator goes before every value but the first.
        values += k == 0 ? "" : ", ";
        values += kinds[k] == 'T' ? "'" + SqlRunText(row[k]) + "'" : SqlRunNumber(row[k]);
      }
      Exec("INSERT INTO " + table + " VALUES (" + values + ")");
    }
  }
};

// Logs in as the started database's administrator before each test. conn_ holds the connection for
// the whole test, and session() hands out the session it owns.
class ClientStatementTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    // Skipped when the base fixture already failed, so no login is tried against a database that
    // did not start.
    if (HasFatalFailure()) return;
    conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ASSERT_TRUE(conn_.session->connected());
  }
  client::Session& session() { return *conn_.session; }
  // The rows of `sql` by the server's own road; the administrator's
  // transaction that the run began is ended again.
  std::vector<std::vector<std::vector<uint8_t>>> SqlRunRows(const std::string& sql) {
    // SqlRun leaves the administrator's transaction open, so it is ended here before the rows are
    // returned.
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(r.status, 1) << sql;
    EndAdminTransaction(base_, admin_);
    return r.rows;
  }
  ClientConnection conn_;
};

// The catalog rows are copied into SQLite first. Each query is then run twice: as written against
// SQLite, and with its table names qualified by SYSTEM. against the server.
TEST_F(ClientStatementTest, CatalogQueriesFetchedInSmallBlocksGiveSQLitesRows) {
  CatalogModel model;
  model.Load(base_, admin_, "TABLES", "TABLE_ID, TABLE_TYPE, RECORD_LENGTH", "NTN");
  model.Load(base_, admin_, "COLUMNS", "TABLE_ID, ORDINAL_POSITION, COLUMN_NAME", "NNT");
  const char* queries[] = {
      "SELECT TABLE_ID, TABLE_TYPE, RECORD_LENGTH FROM TABLES ORDER BY TABLE_ID",
      "SELECT T.TABLE_ID, C.ORDINAL_POSITION, C.COLUMN_NAME FROM TABLES T JOIN COLUMNS C ON "
      "C.TABLE_ID = T.TABLE_ID WHERE T.TABLE_ID < 30 ORDER BY T.TABLE_ID, C.ORDINAL_POSITION",
      "SELECT C.COLUMN_NAME, T.RECORD_LENGTH FROM COLUMNS C JOIN TABLES T ON T.TABLE_ID = "
      "C.TABLE_ID WHERE C.ORDINAL_POSITION = 1 ORDER BY C.COLUMN_NAME, T.RECORD_LENGTH",
      "SELECT TABLE_ID, COUNT(*) FROM COLUMNS GROUP BY TABLE_ID ORDER BY TABLE_ID",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    std::string text = q;
    // Only a name with a space on each side is replaced, so TABLE_ID and T.TABLE_ID are left
    // alone. After each replacement the search goes on from the space that ends the inserted name.
    // " FROM TABLES ORDER" becomes " FROM SYSTEM.TABLES ORDER", which holds no further " TABLES ".
    for (const char* t : {"TABLES", "COLUMNS"}) {
      // The server's tables are the catalog's.
      for (size_t at = 0; (at = text.find(std::string(" ") + t + " ", at)) != std::string::npos;)
        at = text.replace(at, std::strlen(t) + 2, std::string(" SYSTEM.") + t + " ")
                 .find(' ', at + 1);
    }
    Statement s(&session());
    ASSERT_EQ(s.Prepare(text), 0);
    const client::StatementDescription& d = s.description();
    ASSERT_FALSE(d.columns.empty());
    // Two rows a block: the rows span many requests, the last answers 100.
    std::vector<std::vector<Value>> rows;
    int32_t blocks = 0;
    // Three words of header plus room for two rows. With nine rows, at least four blocks are
    // fetched before the one that ends the rows.
    ASSERT_EQ(s.FetchAll(3 + 2 * d.row_words(), &rows, &blocks), 0);
    const Rows expected = model.Query(q);
    EXPECT_EQ(AsText(rows), expected);
    // Integer division: 9 expected rows ask for at least 4 blocks.
    EXPECT_GE(blocks, static_cast<int32_t>(expected.size() / 2));
    EXPECT_EQ(s.Close(), 0);
  }
}

// Kind 2 is the prepare option each statement with ? markers in these tests uses. The table's rows
// are rolled back at the end.
TEST_F(ClientStatementTest, ParameterSetsInsertRowsThatAQueryWithParametersReadsBack) {
  ASSERT_EQ(MakeUserTable(TheStartedDatabase(), "CLIENT_T"), "");
  ASSERT_EQ(session().Begin(), 0);
  client::PrepareOptions markers;
  markers.kind = 2;
  Statement insert(&session());
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.CLIENT_T (A, B, C) VALUES (?, ?, ?)", markers), 0);
  ASSERT_EQ(insert.description().parameters.size(), 3u);
  // Three sets in one execute.
  EXPECT_EQ(insert.Execute({{Value::Integer(1), Value::Integer(10), Value::Text("one")},
                            {Value::Integer(2), Value::Integer(-20), Value::Null()},
                            {Value::Integer(3), Value::Integer(30), Value::Text("three")}}),
            0);
  // Many rows: 150 sets over five executes.
  for (int32_t base = 100; base < 250; base += 30) {
    // Bases 100, 130, …, 220 give five executes of 30 sets each, keys 100 to 249, with B = 7·A and
    // C = "r" followed by A.
    std::vector<std::vector<Value>> sets;
    for (int32_t a = base; a < base + 30; ++a)
      sets.push_back(
          {Value::Integer(a), Value::Integer(a * 7), Value::Text("r" + std::to_string(a))});
    ASSERT_EQ(insert.Execute(sets), 0) << base;
  }
  Statement query(&session());
  ASSERT_EQ(query.Prepare("SELECT A, B, C FROM SYSADM.CLIENT_T WHERE A >= ? AND A < ? ORDER BY A",
                          markers),
            0);
  // The range [1, 4) picks exactly the three rows of the first execute; the null parameter comes
  // back as "NULL" in the text rows.
  ASSERT_EQ(query.Open({Value::Integer(1), Value::Integer(4)}), 0);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(query.FetchAll(100, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"1", "10", "one"}, {"2", "-20", "NULL"}, {"3", "30", "three"}}));
  // The same statement again with other parameters (run from its first
  // row again), in blocks of three rows.
  ASSERT_EQ(query.Open({Value::Integer(100), Value::Integer(250)}), 0);
  rows.clear();
  int32_t blocks = 0;
  // Room for three rows a block, so 150 rows take at least 50 blocks.
  ASSERT_EQ(query.FetchAll(3 + 3 * query.description().row_words(), &rows, &blocks), 0);
  ASSERT_EQ(rows.size(), 150u);
  EXPECT_GE(blocks, 50);
  for (int32_t i = 0; i < 150; ++i) {
    EXPECT_EQ(rows[i][0], Value::Integer(100 + i));
    EXPECT_EQ(rows[i][1], Value::Integer(7 * (100 + i)));
    EXPECT_EQ(rows[i][2], Value::Text("r" + std::to_string(100 + i)));
  }
  // Undoes every insert of this test, leaving the table empty for whatever runs next on it.
  EXPECT_EQ(session().Rollback(), 0);
}

// The rollback pass runs first, with keys 20 and 21, and the commit pass second, with keys 10 and
// 11. So only 10 and 11 should remain, whichever session reads them.
TEST_F(ClientStatementTest, ARollbackLeavesNoRowOfTheTransactionAndACommitKeepsThem) {
  ASSERT_EQ(MakeTestTable(TheStartedDatabase(), "CLIENT_TX",
                          {{"K", "INTEGER"}, {"D", "DECIMAL(9,2)"}, {"S", "CHAR(8)"}}),
            "");
  client::PrepareOptions markers;
  markers.kind = 2;
  auto rows = [&](client::Session& session) {
    Statement q(&session);
    EXPECT_EQ(q.Prepare("SELECT K, D, S FROM SYSADM.CLIENT_TX ORDER BY K"), 0);
    std::vector<std::vector<Value>> out;
    EXPECT_EQ(q.FetchAll(64, &out), 0);
    return AsText(out);
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_EQ(session().Begin(), 0);
    Statement insert(&session());
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.CLIENT_TX (K, D, S) VALUES (?, ?, ?)", markers),
              0);
    const int32_t k = commit ? 10 : 20;
    ASSERT_EQ(insert.Execute({{Value::Integer(k), Value::Decimal("12.50"), Value::Text("kept")},
                              {Value::Integer(k + 1), Value::Decimal("-0.07"), Value::Null()}}),
              0);
    // Inside its own transaction the session sees its two uncommitted rows. In the commit pass it
    // still sees two, because the rolled-back 20 and 21 are gone.
    EXPECT_EQ(rows(session()).size(), 2u);
    EXPECT_EQ(commit ? session().Commit() : session().Rollback(), 0);
  }
  const Rows committed = {{"10", "12.50", "kept"}, {"11", "-0.07", "NULL"}};
  EXPECT_EQ(rows(session()), committed);
  // Another connection reads what was committed.
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  // A second login proves the rows are committed and not just visible inside the first session.
  EXPECT_EQ(rows(*other.session), committed);
}

// The first fetch takes four rows; the rest is fetched with one request interrupted. The joined
// rows must match the server's own run one for one, so a row sent twice or skipped shows up as a
// count or value mismatch.
TEST_F(ClientStatementTest, AFetchRequeuedInTheMiddleResumesAndEveryRowArrivesOnce) {
  Statement s(&session());
  ASSERT_EQ(s.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES ORDER BY TABLE_ID"), 0);
  std::vector<std::vector<Value>> first;
  ASSERT_EQ(s.Fetch(3 + 4 * s.description().row_words(), &first), 0);
  ASSERT_EQ(first.size(), 4u);
  // The next fetch is interrupted once: run again, it goes on where it stopped.
  Wd(base_, conn_.transport->cha(), CHA_INTERRUPT_REQNO) = conn_.transport->next_request_number();
  const int32_t requeues = conn_.transport->requeues();
  std::vector<std::vector<Value>> rest;
  ASSERT_EQ(s.FetchAll(1000, &rest), 0);
  // Exactly one requeue: the interrupt fires once, and the rerun request is not interrupted again.
  EXPECT_EQ(conn_.transport->requeues(), requeues + 1);
  first.insert(first.end(), rest.begin(), rest.end());
  const auto model = SqlRunRows("SELECT TABLE_ID FROM SYSTEM.TABLES ORDER BY TABLE_ID");
  ASSERT_EQ(first.size(), model.size());
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(first[i][0].ToString(), SqlRunNumber(model[i][0]));
}

// TABLE_ID = 11 limits the select to one catalog row, so each literal appears once. The interval
// comes back as its number alone, "3".
TEST_F(ClientStatementTest, DatesTimesAndIntervalsTravelAsTheirText) {
  Statement s(&session());
  ASSERT_EQ(s.Prepare("SELECT DATE '2024-02-29', TIME '12:34:56', TIMESTAMP '2024-02-29 "
                      "12:34:56.123456', INTERVAL '3' DAY FROM SYSTEM.TABLES WHERE TABLE_ID = 11"),
            0);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(s.FetchAll(100, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"2024-02-29", "12:34:56", "2024-02-29 12:34:56.123456", "3"}}));
  // As parameters, typed by the values they are compared with.
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(s.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11 AND DATE "
                      "'2024-02-29' = ? AND TIMESTAMP '2024-02-29 12:34:56' = ?",
                      markers),
            0);
  // The matching date gives the one row; a different date with the same timestamp gives none. This
  // shows the text parameter is compared as a date, not ignored.
  const struct {
    const char *date, *stamp;
    size_t rows;
  } cases[] = {{"2024-02-29", "2024-02-29 12:34:56", 1}, {"2024-03-01", "2024-02-29 12:34:56", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    ASSERT_EQ(s.Open({Value::Text(c.date), Value::Text(c.stamp)}), 0);
    rows.clear();
    ASSERT_EQ(s.FetchAll(100, &rows), 0);
    EXPECT_EQ(rows.size(), c.rows);
  }
}

// A fetch area of capacity 3 holds the header but no row. The answer keeps status 0, leaves the
// area word at 3 and is kFetchArea + 2 words long. The FetchAll that follows must still get every
// row, so the empty fetch consumed none.
TEST_F(ClientStatementTest, TheDataAreasEdges) {
  Statement s(&session());
  ASSERT_EQ(s.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 20"), 0);
  const int32_t usr = session().usr(), stm = s.handle();
  // Capacity 3: no row, used 3, and no row lost.
  client::Message m = client::FetchRequest(usr, stm, 0, 3);
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(client::kWordStatus), 0);
  EXPECT_EQ(m.Word(client::kFetchArea), 3);
  EXPECT_EQ(m.size(), 4 * (client::kFetchArea + 2));
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(s.FetchAll(100, &rows), 0);
  EXPECT_EQ(rows.size(),
            SqlRunRows("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 20").size());
  EXPECT_FALSE(rows.empty());
  // Past the end without a restart count.
  m = client::FetchRequest(usr, stm, 0, 100);
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(client::kWordStatus), -14601);

  Statement insert(&session());
  ASSERT_EQ(insert.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES"), 0);
  struct Case {
    const char* what;
    int32_t word, value, status;
  } cases[] = {
      {"no parameter sets", client::kWordSets, 0, -19093},
      {"word 6 not 0", client::kWordExecuteFlag, 1, -19020},
      {"data offset not 3", client::kExecuteArea + client::kAreaOffset, 4, -19085},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each request is built as a valid one-set execute and then has a single word changed, so the
    // status reported belongs to that word alone.
    client::Message x = client::ExecuteRequest(usr, insert.handle(), 1, {{}}, 0, 1);
    x.SetWord(c.word, c.value);
    ASSERT_EQ(session().Exchange(&x), 0);
    EXPECT_EQ(x.Word(client::kWordStatus), c.status);
  }
}

// Twenty words of description are too few for four columns. Prepare must still succeed with all
// four, because the client asks again with enough room, and the statement must still fetch rows.
TEST_F(ClientStatementTest, ADescriptionLargerThanTheRoomIsAskedForAgain) {
  Statement s(&session());
  client::PrepareOptions o;
  o.description_words = 20;
  ASSERT_EQ(s.Prepare("SELECT TABLE_ID, TABLE_TYPE, RECORD_LENGTH, OWNER_ID FROM SYSTEM.TABLES", o),
            0);
  EXPECT_EQ(s.description().columns.size(), 4u);
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(s.FetchAll(200, &rows), 0);
  EXPECT_FALSE(rows.empty());
}

}  // namespace
