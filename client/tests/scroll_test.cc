// Scrollable results end to end: the client prepares a query with the
// scroll option and fetches its rows by NEXT, PRIOR, FIRST, LAST, ABSOLUTE
// and RELATIVE in blocks of one or more rows; every row and the position
// the cursor reports equal a model over SQLite's rows of the same query.
// The edges: before the first row, after the last, ABSOLUTE 0, negative
// offsets past the start, an empty result, parameters, the query opened
// again, a fetch requeued in the middle of its block, a number that is no
// decimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "client/sql_script.h"
#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"
#include "server/testing/user_rows.h"

namespace {

using client::Orientation;
using client::Statement;
using client::Value;
using client_test::AsText;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

constexpr int32_t kNoMoreRows = 100;

// The cursor a scrollable fetch moves, over the result's `rows`: the row
// an orientation names, the rows from there on that `fit`, the status and
// the position the server reports (the last row read; 0 before the first
// row; one past the last after it, also when a block ran past it).
struct Model {
  Rows rows;
  int64_t position = 0;
  int32_t Fetch(Orientation o, int32_t offset, int32_t fit, Rows* out) {
    const int64_t n = static_cast<int64_t>(rows.size());
    int64_t r = 0;
    switch (o) {
      case Orientation::kNext:
        r = position + 1;
        break;
      case Orientation::kPrior:
        r = position - 1;
        break;
      case Orientation::kFirst:
        r = 1;
        break;
      case Orientation::kLast:
        r = n;
        break;
      case Orientation::kAbsolute:
        r = offset >= 0 ? offset : (n == 0 ? 0 : n + 1 + offset);
        break;
      case Orientation::kRelative:
        r = position + offset;
        break;
    }
    out->clear();
    if (o == Orientation::kLast && n == 0) {
      position = 1;
      return kNoMoreRows;
    }
    r = std::clamp<int64_t>(r, 0, INT32_MAX);
    if (r < 1) {
      position = 0;
      return kNoMoreRows;
    }
    for (int64_t k = r; k < r + fit; ++k) {
      if (k > n) {
        position = n + 1;
        return kNoMoreRows;
      }
      out->push_back(rows[static_cast<size_t>(k - 1)]);
      position = k;
    }
    return 0;
  }
};

const char* Name(Orientation o) {
  constexpr const char* kNames[] = {"NEXT", "PRIOR", "FIRST", "LAST", "ABSOLUTE", "RELATIVE"};
  return kNames[static_cast<int>(o)];
}

class ScrollableResultTest : public client_test::AdminClientTest {
 protected:
  // SYSADM.<name> (A key, B, C CHAR(10)) of `n` rows, B repeating and
  // sometimes null, committed; the same rows in SQLite's table SCROLL_T.
  void Fill(const std::string& name, int32_t n, Sqlite* model) {
    std::vector<client_test::UserRow> rows;
    for (int32_t a = 1; a <= n; ++a) {
      rows.push_back({a, a % 7 == 3 ? std::nullopt : std::optional<int32_t>((a * 37) % 11 - 5),
                      "c" + std::to_string(a)});
    }
    client_test::FillUserTable(session(), name, rows, model, "SCROLL_T");
    // The optimizer plans over a table's figures, which count its rows once
    // the background threads have applied them. Planned over a table that
    // still looks empty, a query with ORDER BY sorts its rows, and the sort
    // computes every row's values at the first fetch: the rows are then
    // all read at once, not as far as the fetches ask.
    ASSERT_TRUE(AwaitApplied());
  }

  // One fetch of `cursor` and of the model, compared.
  void Step(Statement& cursor, Model& model, Orientation o, int32_t offset, int32_t fit,
            const std::string& what) {
    SCOPED_TRACE(what + " " + Name(o) + " " + std::to_string(offset) + " fit " +
                 std::to_string(fit));
    std::vector<std::vector<Value>> rows;
    Rows want;
    const int32_t want_status = model.Fetch(o, offset, fit, &want);
    const int32_t status =
        cursor.FetchScroll(o, offset, 3 + fit * cursor.description().row_words(), &rows);
    EXPECT_EQ(status, want_status);
    EXPECT_EQ(AsText(rows), want);
    EXPECT_EQ(cursor.position(), model.position);
  }
};

TEST_F(ScrollableResultTest, EveryOrientationGivesTheRowsOfSQLite) {
  Sqlite sqlite;
  Fill("SCROLL_T", 23, &sqlite);
  struct Query {
    std::string ours, theirs;
  };
  // Without ORDER BY our rows come in key order.
  const Query queries[] = {
      {"SELECT A, B, C FROM SYSADM.SCROLL_T", "SELECT A, B, C FROM SCROLL_T ORDER BY A"},
      {"SELECT A, C FROM SYSADM.SCROLL_T WHERE B > 0 OR B IS NULL",
       "SELECT A, C FROM SCROLL_T WHERE B > 0 OR B IS NULL ORDER BY A"},
      {"SELECT B, A FROM SYSADM.SCROLL_T ORDER BY B DESC, A",
       // NULL is the highest value here (as in PostgreSQL), SQLite's lowest.
       "SELECT B, A FROM SCROLL_T ORDER BY B IS NOT NULL, B DESC, A"},
      {"SELECT A FROM SYSADM.SCROLL_T WHERE A > 1000", "SELECT A FROM SCROLL_T WHERE A > 1000"},
  };
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  std::mt19937 random(4646);
  for (const Query& q : queries) {
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(q.ours, scroll), 0) << q.ours;
    EXPECT_TRUE(cursor.description().kind == 57 || cursor.description().kind == 58) << q.ours;
    Model model{sqlite.Query(q.theirs)};
    const std::string sql = q.ours;
    // The edges first.
    Step(cursor, model, Orientation::kPrior, 0, 1, sql);        // before the first row
    Step(cursor, model, Orientation::kNext, 0, 1, sql);         // the first
    Step(cursor, model, Orientation::kAbsolute, 0, 1, sql);     // before the first again
    Step(cursor, model, Orientation::kLast, 0, 1, sql);         // the last
    Step(cursor, model, Orientation::kNext, 0, 1, sql);         // after it
    Step(cursor, model, Orientation::kNext, 0, 1, sql);         // still after it
    Step(cursor, model, Orientation::kPrior, 0, 1, sql);        // the last again
    Step(cursor, model, Orientation::kRelative, -100, 1, sql);  // past the start
    Step(cursor, model, Orientation::kRelative, 2, 1, sql);
    Step(cursor, model, Orientation::kAbsolute, -1, 1, sql);  // the last
    Step(cursor, model, Orientation::kAbsolute, -5, 1, sql);
    Step(cursor, model, Orientation::kAbsolute, -500, 1, sql);
    Step(cursor, model, Orientation::kAbsolute, 500, 1, sql);
    Step(cursor, model, Orientation::kFirst, 0, 4, sql);      // a block of four
    Step(cursor, model, Orientation::kAbsolute, 21, 5, sql);  // a block running past the end
    // Then seeded moves of every kind, in blocks of one to four rows.
    for (int32_t k = 0; k < 60; ++k) {
      const auto o = static_cast<Orientation>(random() % 6);
      const int32_t offset = static_cast<int32_t>(random() % 31) - 15;
      Step(cursor, model, o, offset, 1 + static_cast<int32_t>(random() % 4), sql);
    }
    // Fetched one block after another from the first, the rows are the
    // whole result once.
    std::vector<std::vector<Value>> all, block;
    int32_t status =
        cursor.FetchScroll(Orientation::kFirst, 0, 3 + 2 * cursor.description().row_words(), &all);
    while (status == 0) {
      status = cursor.FetchScroll(Orientation::kNext, 0, 3 + 2 * cursor.description().row_words(),
                                  &block);
      all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(status, kNoMoreRows);
    EXPECT_EQ(AsText(all), model.rows) << sql;
  }
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(ScrollableResultTest, ParametersReopeningAndARequeuedBlock) {
  Sqlite sqlite;
  Fill("SCROLL_P", 30, &sqlite);
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  scroll.kind = 2;
  Statement cursor(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, C FROM SYSADM.SCROLL_P WHERE A > ? ORDER BY A DESC", scroll),
            0);
  for (const int32_t low : {20, 5, 40}) {
    SCOPED_TRACE(low);
    ASSERT_EQ(cursor.Open({Value::Integer(low)}), 0);
    Model model{sqlite.Query("SELECT A, C FROM SCROLL_T WHERE A > " + std::to_string(low) +
                             " ORDER BY A DESC")};
    Step(cursor, model, Orientation::kLast, 0, 1, "last");
    Step(cursor, model, Orientation::kAbsolute, 2, 1, "second");
    Step(cursor, model, Orientation::kPrior, 0, 1, "first");
    Step(cursor, model, Orientation::kPrior, 0, 1, "before");
  }
  // A block of six rows interrupted once: run again, every row arrives once.
  ASSERT_EQ(cursor.Open({Value::Integer(0)}), 0);
  Model model{sqlite.Query("SELECT A, C FROM SCROLL_T ORDER BY A DESC")};
  Step(cursor, model, Orientation::kAbsolute, 3, 1, "third");
  Wd(base_, conn_.transport->cha(), CHA_INTERRUPT_REQNO) = conn_.transport->next_request_number();
  const int32_t requeues = conn_.transport->requeues();
  Step(cursor, model, Orientation::kNext, 0, 6, "requeued");
  EXPECT_EQ(conn_.transport->requeues(), requeues + 1);
  Step(cursor, model, Orientation::kRelative, -3, 2, "back");
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(ScrollableResultTest, GroupingsDistinctJoinsAndSubqueriesScrollOverTheirOwnRows) {
  // Read forward from the first row and backward from the last, a
  // scrollable result gives the rows the same query gives unscrolled.
  Sqlite sqlite;
  Fill("SCROLL_M", 12, &sqlite);
  const char* queries[] = {
      "SELECT B, COUNT(*) FROM SYSADM.SCROLL_M GROUP BY B",
      "SELECT DISTINCT B FROM SYSADM.SCROLL_M",
      "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T, SYSTEM.COLUMNS C "
      "WHERE T.TABLE_ID = C.TABLE_ID AND T.TABLE_ID < 13",
      "SELECT A FROM SYSADM.SCROLL_M WHERE A IN "
      "(SELECT A FROM SYSADM.SCROLL_M WHERE B > 0) ORDER BY A DESC",
  };
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    Statement plain(&session());
    ASSERT_EQ(plain.Prepare(sql), 0);
    std::vector<std::vector<Value>> want;
    ASSERT_EQ(plain.FetchAll(64, &want), 0);
    ASSERT_FALSE(want.empty());
    client::PrepareOptions scroll;
    scroll.scrollable = true;
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(sql, scroll), 0);
    std::vector<std::vector<Value>> forward, backward, one;
    for (int32_t rc = cursor.FetchScroll(Orientation::kFirst, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(Orientation::kNext, 0, 0, &one)) {
      forward.insert(forward.end(), one.begin(), one.end());
    }
    EXPECT_EQ(AsText(forward), AsText(want));
    for (int32_t rc = cursor.FetchScroll(Orientation::kLast, 0, 0, &one); rc == 0;
         rc = cursor.FetchScroll(Orientation::kPrior, 0, 0, &one)) {
      backward.insert(backward.begin(), one.begin(), one.end());
    }
    EXPECT_EQ(AsText(backward), AsText(want));
    EXPECT_EQ(cursor.position(), 0);
    // Fetched as any cursor, it reads on from the row it stands on.
    std::vector<std::vector<Value>> all;
    EXPECT_EQ(cursor.FetchAll(3 + 2 * cursor.description().row_words(), &all), 0);
    EXPECT_EQ(AsText(all), AsText(want));
  }
  ASSERT_EQ(session().Commit(), 0);
}

// Set functions without GROUP BY: one row (of no rows too: COUNT 0, the
// others null), none when the HAVING refuses it; scrolled about, the row
// and the positions are those of SQLite's one row or none.
TEST_F(ScrollableResultTest, SetFunctionsWithoutGroupingScrollOverTheirOneRow) {
  Sqlite sqlite;
  Fill("SCROLL_F", 15, &sqlite);
  const char* queries[] = {
      "SELECT COUNT(*) FROM SYSADM.SCROLL_F",
      "SELECT COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM SYSADM.SCROLL_F",
      "SELECT SUM(B) + COUNT(*) * 2, MIN(A), MAX(C) FROM SYSADM.SCROLL_F WHERE B > 0",
      "SELECT COUNT(*), SUM(B), MIN(C) FROM SYSADM.SCROLL_F WHERE A > 100",
      "SELECT COUNT(DISTINCT B), MAX(A) FROM SYSADM.SCROLL_F WHERE B IS NOT NULL",
      "SELECT MIN(A), MAX(A) FROM SYSADM.SCROLL_F",
      "SELECT COUNT(*) FROM SYSADM.SCROLL_F HAVING COUNT(*) > 3",
      "SELECT COUNT(*), SUM(B) FROM SYSADM.SCROLL_F HAVING SUM(B) > 1000",
      "SELECT MAX(B), COUNT(*) FROM SYSADM.SCROLL_F WHERE B < 3 ORDER BY 1",
      "SELECT COUNT(*) FROM SYSADM.SCROLL_F WHERE A IN (SELECT A FROM SYSADM.SCROLL_F "
      "WHERE B > 0)",
  };
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  for (const char* sql : queries) {
    std::string theirs = sql;
    for (size_t at; (at = theirs.find("SYSADM.SCROLL_F")) != std::string::npos;)
      theirs.replace(at, 15, "SCROLL_T");
    Model model{sqlite.Query(theirs)};
    ASSERT_LE(model.rows.size(), 1u) << sql;
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(sql, scroll), 0) << sql;
    EXPECT_TRUE(cursor.description().kind == 57 || cursor.description().kind == 58) << sql;
    Step(cursor, model, Orientation::kNext, 0, 1, sql);
    Step(cursor, model, Orientation::kNext, 0, 1, sql);  // past it
    Step(cursor, model, Orientation::kPrior, 0, 1, sql);
    Step(cursor, model, Orientation::kLast, 0, 1, sql);
    Step(cursor, model, Orientation::kAbsolute, 2, 1, sql);
    Step(cursor, model, Orientation::kAbsolute, -1, 1, sql);
    Step(cursor, model, Orientation::kFirst, 0, 3, sql);  // a block past the end
    Step(cursor, model, Orientation::kRelative, -1, 1, sql);
  }
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(ScrollableResultTest, AFetchWithABadNumberMovesNoRow) {
  Sqlite sqlite;
  Fill("SCROLL_B", 5, &sqlite);
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  Statement cursor(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A FROM SYSADM.SCROLL_B", scroll), 0);
  const int32_t row_words = cursor.description().row_words();
  auto send = [&](client::Message m, int32_t* rows_words) {
    EXPECT_EQ(session().Exchange(&m), 0);
    *rows_words = m.Word(client::kFetchArea + client::kAreaUsed) - client::kAreaData;
    return m.Word(client::kWordStatus);
  };
  int32_t words = 0;
  // Bytes that are no decimal: the conversion's failure less 10300.
  client::Message bad =
      client::ScrollFetchRequest(session().usr(), cursor.handle(), 0, 2, false, 64);
  const uint8_t junk[7] = {0x00, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x5A};
  bad.SetBytes(client::kFetchArea + client::kAreaData, junk, 7);
  EXPECT_LT(send(bad, &words), -10300);
  EXPECT_EQ(words, 0);
  // A number past the 32-bit range: after the last row.
  client::Message far =
      client::ScrollFetchRequest(session().usr(), cursor.handle(), 0, 1, false, 64);
  const uint8_t big[7] = {0x00, 0x09, 0x99, 0x99, 0x99, 0x99, 0x9C};
  far.SetBytes(client::kFetchArea + client::kAreaData, big, 7);
  const int32_t status = send(far, &words);
  EXPECT_TRUE(status == kNoMoreRows || status < -10300) << status;
  EXPECT_EQ(words, 0);
  // The cursor still reads its rows.
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(cursor.FetchScroll(Orientation::kAbsolute, 4, 3 + 2 * row_words, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"4"}, {"5"}}));
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(ScrollableResultTest, AQueryWithASortRunAgainReadsItsNewRows) {
  // Its work table dropped when the first run's work ended, the second run
  // met it gone (-16186) before the work tables were made again.
  Sqlite sqlite;
  Fill("SCROLL_Q", 10, &sqlite);
  client::PrepareOptions markers;
  markers.kind = 2;
  Statement cursor(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, C FROM SYSADM.SCROLL_Q WHERE A > ? ORDER BY C DESC", markers),
            0);
  for (const int32_t low : {2, 5, 9, 0}) {
    ASSERT_EQ(cursor.Open({Value::Integer(low)}), 0);
    std::vector<std::vector<Value>> rows;
    EXPECT_EQ(cursor.FetchAll(100, &rows), 0) << low;
    EXPECT_EQ(AsText(rows), sqlite.Query("SELECT A, C FROM SCROLL_T WHERE A > " +
                                         std::to_string(low) + " ORDER BY C DESC"))
        << low;
  }
  ASSERT_EQ(session().Commit(), 0);
}

// Numbered as far as the fetches ask: a row the fetches have not reached
// is not read yet, so a value that cannot be computed (row 20 divides by
// zero) fails only the fetch that reaches it, and the rows before it come
// as SQLite gives them in any order the fetches ask for them. A cursor
// whose positioned changes reach its one table numbers every row at once.
// The table is filled while the background threads apply slowly, as under
// load: the queries are planned over its rows all the same (before, the
// ORDER BY query was at times planned over a table that looked empty, and
// its sort met row 20 at the first fetch).
TEST_F(ScrollableResultTest, RowsAreNumberedOnlyAsFarAsTheFetchesAsk) {
  Sqlite sqlite;
  {
    SlowApply slow;
    Fill("SCROLL_L", 30, &sqlite);
  }
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  struct Query {
    const char* ours;
    const char* theirs;
  };
  const Query lazy[] = {
      {"SELECT T.A, 100 / (T.A - 20) FROM SYSADM.SCROLL_L T, SYSADM.SCROLL_L U WHERE T.A = U.A",
       "SELECT A, 100 / (A - 20) FROM SCROLL_T WHERE A < 20 ORDER BY A"},
      {"SELECT T.A, 100 / (U.A - 20) FROM SYSADM.SCROLL_L T, SYSADM.SCROLL_L U "
       "WHERE T.A = U.A ORDER BY T.A",
       "SELECT A, 100 / (A - 20) FROM SCROLL_T WHERE A < 20 ORDER BY A"},
  };
  for (const Query& q : lazy) {
    SCOPED_TRACE(q.ours);
    // Row 20's value fails: the model ends before it.
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(q.ours, scroll), 0);
    EXPECT_EQ(cursor.description().kind, 57);
    Model model{sqlite.Query(q.theirs)};
    Step(cursor, model, Orientation::kAbsolute, 3, 1, "third");
    Step(cursor, model, Orientation::kPrior, 0, 2, "second");
    Step(cursor, model, Orientation::kAbsolute, 17, 3, "the rows up to 19");
    Step(cursor, model, Orientation::kFirst, 0, 4, "first");
    Step(cursor, model, Orientation::kRelative, 10, 2, "on");
    std::vector<std::vector<Value>> rows;
    EXPECT_EQ(cursor.FetchScroll(Orientation::kAbsolute, 21, 0, &rows), -10304);
    EXPECT_EQ(cursor.FetchScroll(Orientation::kLast, 0, 0, &rows), -10304);
    // The failed run ended the statement's work: the next fetch runs it
    // again from its first row.
    Step(cursor, model, Orientation::kFirst, 0, 2, "again");
  }
  Statement whole(&session());
  ASSERT_EQ(whole.Prepare("SELECT A, 100 / (A - 20) FROM SYSADM.SCROLL_L", scroll), 0);
  EXPECT_EQ(whole.description().kind, 58);
  std::vector<std::vector<Value>> rows;
  EXPECT_EQ(whole.FetchScroll(Orientation::kFirst, 0, 0, &rows), -10304);
  ASSERT_EQ(session().Commit(), 0);
}

// A lazily numbered result met by fetches in any orientation while another
// session inserts and commits rows that would fall among its own: the
// cursor reads the rows its transaction saw when it opened, in SQLite's
// order, as far as row 24; the 25th row's value fails (-10304) every fetch
// that reaches it (the last row, a count from the end), leaving the cursor
// where it stood, and the next fetch runs the query again. A fetch before
// the first row leaves the numbering where it was: the rows after the
// ones numbered are still read (before, such a fetch cleared the scan's
// place in the joined table, and the result ended after the rows numbered
// so far with 100).
TEST_F(ScrollableResultTest, FetchesBeforeTheFirstRowKeepALazyNumberingGoing) {
  Sqlite sqlite;
  Fill("SCROLL_W", 30, &sqlite);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  struct Query {
    const char* ours;
    const char* theirs;
    int32_t good;  // the rows before the one whose value fails
  };
  const Query queries[] = {
      {"SELECT T.A, 100 / (T.A - 25) FROM SYSADM.SCROLL_W T, SYSADM.SCROLL_W U WHERE T.A = U.A",
       "SELECT A, 100 / (A - 25) FROM SCROLL_T WHERE A < 25 ORDER BY A", 24},
      {"SELECT T.A, U.C FROM SYSADM.SCROLL_W T, SYSADM.SCROLL_W U WHERE T.A = U.A",
       "SELECT A, C FROM SCROLL_T ORDER BY A", -1},
      {"SELECT A, C FROM SYSADM.SCROLL_W ORDER BY C DESC",
       "SELECT A, C FROM SCROLL_T ORDER BY C DESC", -1},
  };
  std::mt19937 random(46046);
  int32_t added = 1000;
  for (const Query& q : queries) {
    SCOPED_TRACE(q.ours);
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(q.ours, scroll), 0);
    EXPECT_EQ(cursor.description().kind, 57);
    Model model{sqlite.Query(q.theirs)};
    const int64_t good = q.good < 0 ? static_cast<int64_t>(model.rows.size()) : q.good;
    // The fetch the model gives, or the failure of a row past the good ones.
    const auto step = [&](Orientation o, int32_t offset, const std::string& what) {
      SCOPED_TRACE(what + " " + Name(o) + " " + std::to_string(offset));
      const int64_t at = model.position;
      int64_t r = 0;
      if (o == Orientation::kNext) r = at + 1;
      if (o == Orientation::kPrior) r = at - 1;
      if (o == Orientation::kFirst) r = 1;
      if (o == Orientation::kRelative) r = at + offset;
      if (o == Orientation::kAbsolute) r = offset;
      const bool fails = q.good >= 0 && (o == Orientation::kLast ||
                                         (o == Orientation::kAbsolute && offset < 0) || r > good);
      if (!fails) {
        Step(cursor, model, o, offset, 1, what);
        return;
      }
      std::vector<std::vector<Value>> rows;
      EXPECT_EQ(cursor.FetchScroll(o, offset, 0, &rows), -10304);
      EXPECT_TRUE(rows.empty());
    };
    step(Orientation::kAbsolute, 14, "numbered to 14");
    step(Orientation::kRelative, -19, "before the first");
    step(Orientation::kRelative, 16, "on past 14");
    step(Orientation::kPrior, 0, "back");
    step(Orientation::kAbsolute, 0, "before the first");
    step(Orientation::kNext, 0, "first");
    for (int32_t k = 0; k < 80; ++k) {
      if (k % 10 == 5) {
        // Rows of the other session among the cursor's own: not its rows.
        for (int32_t n = 0; n < 3; ++n, ++added) {
          ASSERT_EQ(client::RunSql(other.session.get(),
                                   "INSERT INTO SYSADM.SCROLL_W (A, B, C) VALUES (" +
                                       std::to_string(added % 2 == 0 ? added : -added) + ", 1, 'c" +
                                       std::to_string(added) + "x')")
                        .status,
                    0);
        }
        ASSERT_EQ(other.session->Commit(), 0);
      }
      const auto o = static_cast<Orientation>(random() % 6);
      step(o, static_cast<int32_t>(random() % 45) - 22, "seeded");
    }
    // Read forward from the first row: the good rows, then the failure or
    // the end.
    std::vector<std::vector<Value>> all, one;
    int32_t rc = cursor.FetchScroll(Orientation::kFirst, 0, 0, &one);
    for (; rc == 0; rc = cursor.FetchScroll(Orientation::kNext, 0, 0, &one))
      all.insert(all.end(), one.begin(), one.end());
    EXPECT_EQ(rc, q.good < 0 ? kNoMoreRows : -10304);
    EXPECT_EQ(AsText(all), Rows(model.rows.begin(), model.rows.begin() + good));
    cursor.Close();
    ASSERT_EQ(session().Commit(), 0);
    // The other session's rows are the next cursor's.
    sqlite.Exec("DELETE FROM SCROLL_T WHERE A >= 1000 OR A <= -1000");
    for (int32_t n = 1000; n < added; ++n) {
      sqlite.Exec("INSERT INTO SCROLL_T VALUES (" + std::to_string(n % 2 == 0 ? n : -n) +
                  ", 1, 'c" + std::to_string(n) + "x')");
    }
  }
}

}  // namespace
