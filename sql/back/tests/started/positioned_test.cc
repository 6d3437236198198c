// Positioned UPDATE and DELETE (WHERE CURRENT OF) end to end: the client
// reads a table through a cursor and changes or deletes a row of its last
// block (code 68 without parameters, 72 with them, on the rows from a
// first one on); the rows left equal SQLite's after the same changes by
// key. The edges: a cursor on no row (before its first fetch, past its
// last block's rows, closed by a commit), a cursor closed between, a row
// another session changed or deleted since the cursor read it, cursors
// that cannot be changed through (FOR READ ONLY, a sort), statements of
// another table; a cursor declared FOR UPDATE.
#include <gtest/gtest.h>

#include "client/sql_script.h"
#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/cursor_row_check.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client::Statement;
using client::Value;
using client_test::AsText;
using client_test::Rows;
using Sqlite = client_test::SqliteModel;

constexpr int32_t kInvalidHandle = -19039;

class PositionedChangeTest : public client_test::AdminClientTest {
 protected:
  // SYSADM.<name> (A key, B, C CHAR(10)) holding rows A = 1..n, B = 10 A,
  // C = 'r' A, committed; the same rows in SQLite's table T.
  void Fill(const std::string& name, int32_t n, Sqlite* model) {
    std::vector<client_test::UserRow> rows;
    for (int32_t a = 1; a <= n; ++a) rows.push_back({a, 10 * a, "r" + std::to_string(a)});
    client_test::FillUserTable(session(), name, rows, model, "T");
  }
  Rows Rows_(client::Session& s, const std::string& name) {
    Statement q(&s);
    EXPECT_EQ(q.Prepare("SELECT A, B, C FROM SYSADM." + name + " ORDER BY A"), 0);
    std::vector<std::vector<Value>> out;
    EXPECT_EQ(q.FetchAll(256, &out), 0);
    return AsText(out);
  }
  // One row of the cursor: 0 and the row, or the fetch's status.
  int32_t Next(Statement& cursor, std::vector<Value>* row) {
    std::vector<std::vector<Value>> rows;
    const int32_t rc = cursor.Fetch(3 + cursor.description().row_words(), &rows);
    if (rows.size() != 1) return rc == 0 ? -1 : rc;
    *row = rows[0];
    return 0;
  }
};

TEST_F(PositionedChangeTest, ChangesThroughACursorGiveSQLitesRows) {
  Sqlite model;
  Fill("POS_RUN", 40, &model);
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), update(&session()), set(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B, C FROM SYSADM.POS_RUN"), 0);
  ASSERT_EQ(cursor.description().kind, 2);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_RUN SET B = B + 1000, C = 'u' WHERE CURRENT OF C1"),
            0);
  ASSERT_EQ(update.description().kind, KIND_UPDATE_ONE);
  ASSERT_EQ(set.Prepare("UPDATE SYSADM.POS_RUN SET C = ?, B = -B WHERE CURRENT OF C1", markers), 0);
  ASSERT_EQ(set.description().parameters.size(), 1u);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_RUN WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(erase.description().kind, KIND_DELETE_ONE);
  int32_t seen = 0;
  for (std::vector<Value> row; Next(cursor, &row) == 0;) {
    ++seen;
    const std::string a = row[0].ToString();
    const int64_t k = std::stoll(a);
    if (k % 4 == 0) {
      EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("DELETE FROM T WHERE A = " + a);
    } else if (k % 4 == 1) {
      EXPECT_EQ(update.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("UPDATE T SET B = B + 1000, C = 'u' WHERE A = " + a);
    } else if (k % 4 == 2) {
      std::vector<std::pair<int32_t, int32_t>> pairs;
      EXPECT_EQ(set.ExecuteAtCursor(cursor, {{Value::Text("p" + a)}}, &pairs), 0) << a;
      EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}})) << a;
      model.Exec("UPDATE T SET C = 'p" + a + "', B = -B WHERE A = " + a);
    }
    if (k == 5) {
      // A second change of one row starts from the first one's result.
      EXPECT_EQ(update.ExecuteAtCursor(cursor), 0);
      model.Exec("UPDATE T SET B = B + 1000, C = 'u' WHERE A = 5");
    }
  }
  EXPECT_EQ(seen, 40);
  // Inside the transaction and after its commit, seen by another session.
  EXPECT_EQ(Rows_(session(), "POS_RUN"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
  ASSERT_EQ(session().Commit(), 0);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Rows_(*other.session, "POS_RUN"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

// A cursor over a view that takes changes: UPDATE and DELETE through the
// view WHERE CURRENT OF change the table's row the cursor stands on, and
// the view's WITH CHECK OPTION refuses a new row it would not show
// (-10104, the row left as it was); the rows left equal SQLite's after
// the same changes by key.
TEST_F(PositionedChangeTest, ChangesThroughAViewAtACursorGiveSQLitesRows) {
  Sqlite model;
  Fill("POS_VT", 12, &model);
  const client::SqlOutcome made =
      client::RunSql(&session(),
                     "CREATE VIEW SYSADM.POS_V AS SELECT C, A, B FROM SYSADM.POS_VT WHERE B > 30 "
                     "WITH CHECK OPTION");
  ASSERT_EQ(made.status, 0) << client::FormatError(made);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), update(&session()), leave(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT C, A, B FROM SYSADM.POS_V"), 0);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_V SET B = B + 1000, C = 'v' WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(leave.Prepare("UPDATE SYSADM.POS_V SET B = 0 WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_V WHERE CURRENT OF C1"), 0);
  int32_t seen = 0;
  for (std::vector<Value> row; Next(cursor, &row) == 0;) {
    ++seen;
    const std::string a = row[1].ToString();
    const int64_t k = std::stoll(a);
    if (k % 3 == 0) {
      EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("DELETE FROM T WHERE A = " + a);
    } else if (k % 3 == 1) {
      EXPECT_EQ(update.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("UPDATE T SET B = B + 1000, C = 'v' WHERE A = " + a);
    } else {
      EXPECT_EQ(leave.ExecuteAtCursor(cursor), -10104) << a;
    }
  }
  EXPECT_EQ(seen, 9);
  EXPECT_EQ(Rows_(session(), "POS_VT"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
  ASSERT_EQ(session().Commit(), 0);
}

// A cursor over a view of a view: the inner view's WITH CHECK OPTION
// holds for a positioned change through the outer one, which has none of
// its own (a row leaving the inner view's condition is refused with
// -10104 and kept; one leaving only the outer's is changed), as
// PostgreSQL 15 holds it for a searched change; the rows left equal
// SQLite's after the same changes by key.
TEST_F(PositionedChangeTest, ThroughAViewOfAViewTheInnerCheckOptionHolds) {
  Sqlite model;
  Fill("POS_WT", 12, &model);
  for (const char* sql : {"CREATE VIEW SYSADM.POS_WI AS SELECT A, B, C FROM SYSADM.POS_WT "
                          "WHERE B > 20 WITH CHECK OPTION",
                          "CREATE VIEW SYSADM.POS_WO AS SELECT C, B, A FROM SYSADM.POS_WI "
                          "WHERE B < 100"}) {
    const client::SqlOutcome made = client::RunSql(&session(), sql);
    ASSERT_EQ(made.status, 0) << client::FormatError(made);
  }
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), out(&session()), refused(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT C, B, A FROM SYSADM.POS_WO"), 0);
  ASSERT_EQ(out.Prepare("UPDATE SYSADM.POS_WO SET B = B + 1000 WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(refused.Prepare("UPDATE SYSADM.POS_WO SET B = 5, C = 'x' WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_WO WHERE CURRENT OF C1"), 0);
  int32_t seen = 0;
  for (std::vector<Value> row; Next(cursor, &row) == 0;) {
    ++seen;
    const std::string a = row[2].ToString();
    const int64_t k = std::stoll(a);
    if (k % 3 == 0) {
      EXPECT_EQ(out.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("UPDATE T SET B = B + 1000 WHERE A = " + a);
    } else if (k % 3 == 1) {
      EXPECT_EQ(refused.ExecuteAtCursor(cursor), -10104) << a;
    } else {
      EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("DELETE FROM T WHERE A = " + a);
    }
  }
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(Rows_(session(), "POS_WT"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
  ASSERT_EQ(session().Commit(), 0);
}

// A scrollable cursor's row (kind 58): the row a scrolling fetch moved to,
// whichever way, is the one a positioned UPDATE or DELETE changes; the
// rows left equal SQLite's after the same changes by key. The result's
// rows were numbered when the cursor opened: a changed row is read again
// as it was then.
TEST_F(PositionedChangeTest, ChangesThroughAScrollableCursorGiveSQLitesRows) {
  Sqlite model;
  Fill("POS_SCROLL", 12, &model);
  ASSERT_EQ(session().Begin(), 0);
  client::PrepareOptions scroll;
  scroll.scrollable = true;
  Statement cursor(&session()), update(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B, C FROM SYSADM.POS_SCROLL WHERE B > 20", scroll), 0);
  ASSERT_EQ(cursor.description().kind, 58);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_SCROLL SET B = B + 1000, C = 'u' WHERE CURRENT OF "
                           "C1"),
            0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_SCROLL WHERE CURRENT OF C1"), 0);
  struct Move {
    client::Orientation o;
    int32_t offset;
    int64_t a;    // the row's key
    bool remove;  // else updated
  };
  // Rows A = 3..12 (B = 10 A > 20): the tenth is A = 12.
  const Move moves[] = {
      {client::Orientation::kAbsolute, 5, 7, false}, {client::Orientation::kPrior, 0, 6, true},
      {client::Orientation::kLast, 0, 12, false},    {client::Orientation::kFirst, 0, 3, true},
      {client::Orientation::kRelative, 6, 9, false}, {client::Orientation::kAbsolute, -2, 11, true},
      {client::Orientation::kNext, 0, 12, true},
  };
  for (const Move& m : moves) {
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(cursor.FetchScroll(m.o, m.offset, 0, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    const std::string a = rows[0][0].ToString();
    EXPECT_EQ(a, std::to_string(m.a));
    if (m.remove) {
      EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("DELETE FROM T WHERE A = " + a);
    } else {
      EXPECT_EQ(update.ExecuteAtCursor(cursor), 0) << a;
      model.Exec("UPDATE T SET B = B + 1000, C = 'u' WHERE A = " + a);
    }
  }
  // Past the last row and before the first the cursor stands on no row:
  // the row it stood on before is not changed.
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 6, 0, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"8", "80", "r8"}}));
  EXPECT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 50, 0, &rows), 100);
  EXPECT_EQ(update.ExecuteAtCursor(cursor), ERR_ROW_ID_PAIR_UNSET);
  ASSERT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 6, 0, &rows), 0);
  EXPECT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 0, 0, &rows), 100);
  EXPECT_EQ(erase.ExecuteAtCursor(cursor), ERR_ROW_ID_PAIR_UNSET);
  // A block running past the last row leaves it on none too.
  ASSERT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 7, 0, &rows), 0);
  EXPECT_EQ(cursor.FetchScroll(client::Orientation::kNext, 0,
                               3 + 5 * cursor.description().row_words(), &rows),
            100);
  EXPECT_FALSE(rows.empty());
  EXPECT_EQ(update.ExecuteAtCursor(cursor), ERR_ROW_ID_PAIR_UNSET);
  // A row deleted through the cursor is read as it was; it is not there
  // to change.
  ASSERT_EQ(cursor.FetchScroll(client::Orientation::kAbsolute, 4, 0, &rows), 0);
  EXPECT_EQ(AsText(rows), (Rows{{"6", "60", "r6"}}));
  EXPECT_EQ(update.ExecuteAtCursor(cursor), 100);
  EXPECT_EQ(Rows_(session(), "POS_SCROLL"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Rows_(session(), "POS_SCROLL"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

TEST_F(PositionedChangeTest, AnyRowOfTheCursorsLastBlock) {
  Sqlite model;
  Fill("POS_BLOCK", 20, &model);
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), update(&session()), set(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B, C FROM SYSADM.POS_BLOCK WHERE A > 2"), 0);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_BLOCK SET B = B + 1000 WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(set.Prepare("UPDATE SYSADM.POS_BLOCK SET C = ? WHERE CURRENT OF C1", markers), 0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_BLOCK WHERE CURRENT OF C1"), 0);
  const int32_t block = 3 + 4 * cursor.description().row_words();
  std::vector<std::vector<Value>> rows;
  // Rows 3 to 6: the second changed by 68, the fourth deleted.
  ASSERT_EQ(cursor.Fetch(block, &rows), 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 2), 0);
  EXPECT_EQ(erase.ExecuteAtCursor(cursor, {}, nullptr, 4), 0);
  model.Exec("UPDATE T SET B = B + 1000 WHERE A = 4");
  model.Exec("DELETE FROM T WHERE A = 6");
  // The block has four rows: a fifth is none; the deleted one is gone.
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 5), ERR_ROWCHK_BAD_ROW);
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 4), 100);
  // Rows 7 to 10: 72 runs three sets on the rows from the second on.
  rows.clear();
  ASSERT_EQ(cursor.Fetch(block, &rows), 0);
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  EXPECT_EQ(set.ExecuteAtCursor(
                cursor, {{Value::Text("x")}, {Value::Text("y")}, {Value::Text("z")}}, &pairs, 2),
            0);
  EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {0, 1}}));
  model.Exec("UPDATE T SET C = 'x' WHERE A = 8");
  model.Exec("UPDATE T SET C = 'y' WHERE A = 9");
  model.Exec("UPDATE T SET C = 'z' WHERE A = 10");
  // Past the block's end the execution that found no row answers the
  // request; the one before it stays done.
  EXPECT_EQ(set.ExecuteAtCursor(cursor, {{Value::Text("q")}, {Value::Text("r")}}, &pairs, 4),
            ERR_ROWCHK_BAD_ROW);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<int32_t, int32_t>{0, 1}));
  EXPECT_EQ(pairs[1].first, ERR_ROWCHK_BAD_ROW);
  model.Exec("UPDATE T SET C = 'q' WHERE A = 10");
  EXPECT_EQ(Rows_(session(), "POS_BLOCK"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
  ASSERT_EQ(session().Commit(), 0);
  // The transaction's end closed the cursor: its rows are no longer there.
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 1), ERR_ROW_ID_PAIR_UNSET);
  EXPECT_EQ(Rows_(session(), "POS_BLOCK"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

TEST_F(PositionedChangeTest, ACursorOnNoRowOrClosedChangesNothing) {
  Sqlite model;
  Fill("POS_EDGE", 3, &model);
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), update(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B FROM SYSADM.POS_EDGE"), 0);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_EDGE SET B = 0 WHERE CURRENT OF C1"), 0);
  // Before its first fetch the cursor stands on no row.
  EXPECT_EQ(update.ExecuteAtCursor(cursor), ERR_ROW_ID_PAIR_UNSET);
  std::vector<Value> row;
  ASSERT_EQ(Next(cursor, &row), 0);
  // Only its one row without a row list.
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 2), ERR_ROWCHK_BAD_ROW);
  // At its end the rows of its last block (2 and 3) can still be changed;
  // past them there is none.
  std::vector<std::vector<Value>> rest;
  EXPECT_EQ(cursor.FetchAll(256, &rest), 0);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 3), ERR_ROW_ID_PAIR_UNSET);
  EXPECT_EQ(update.ExecuteAtCursor(cursor, {}, nullptr, 2), 0);
  model.Exec("UPDATE T SET B = 0 WHERE A = 3");
  // Read again, then closed by the transaction's end.
  Statement again(&session());
  ASSERT_EQ(again.Prepare("SELECT A, B FROM SYSADM.POS_EDGE"), 0);
  ASSERT_EQ(Next(again, &row), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(update.ExecuteAtCursor(again), ERR_ROW_ID_PAIR_UNSET);
  // A cursor closed between is no handle.
  ASSERT_EQ(session().Begin(), 0);
  Statement closed(&session());
  ASSERT_EQ(closed.Prepare("SELECT A, B FROM SYSADM.POS_EDGE"), 0);
  ASSERT_EQ(Next(closed, &row), 0);
  const int32_t handle = closed.handle();
  ASSERT_EQ(closed.Close(), 0);
  client::Message m = client::ExecuteAtRowRequest(session().usr(), update.handle(), handle, 1);
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(client::kWordStatus), kInvalidHandle);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Rows_(session(), "POS_EDGE"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

// A cursor declared FOR UPDATE (with or without its columns, scrollable
// or not) is one positioned changes reach, as a cursor without the clause
// is; the rows left equal SQLite's after the same changes by key.
TEST_F(PositionedChangeTest, ACursorForUpdateTakesPositionedChanges) {
  Sqlite model;
  Fill("POS_FU", 12, &model);
  struct Case {
    const char* clause;
    bool scrollable;
    int32_t kind;
  };
  const Case cases[] = {
      {" FOR UPDATE", false, 2},
      {" FOR UPDATE OF B, C", false, 2},
      {" FOR UPDATE", true, 58},
  };
  int32_t from = 0;
  for (const Case& c : cases) {
    const std::string where =
        " WHERE A > " + std::to_string(from) + " AND A <= " + std::to_string(from + 4);
    SCOPED_TRACE(std::string(c.clause) + (c.scrollable ? " scrollable" : ""));
    ASSERT_EQ(session().Begin(), 0);
    client::PrepareOptions options;
    options.scrollable = c.scrollable;
    Statement cursor(&session()), update(&session()), erase(&session());
    ASSERT_EQ(cursor.Prepare("SELECT A, B, C FROM SYSADM.POS_FU" + where + c.clause, options), 0);
    EXPECT_EQ(cursor.description().kind, c.kind);
    ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_FU SET B = B + 1000, C = 'u' WHERE CURRENT OF C1"),
              0);
    ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_FU WHERE CURRENT OF C1"), 0);
    std::vector<Value> row;
    for (int32_t k = 1; k <= 3; ++k) {
      if (c.scrollable) {
        std::vector<std::vector<Value>> rows;
        ASSERT_EQ(cursor.FetchScroll(client::Orientation::kNext, 0, 0, &rows), 0);
        ASSERT_EQ(rows.size(), 1u);
        row = rows[0];
      } else {
        ASSERT_EQ(Next(cursor, &row), 0);
      }
      const std::string a = row[0].ToString();
      if (k == 2) {
        EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0) << a;
        model.Exec("DELETE FROM T WHERE A = " + a);
      } else {
        EXPECT_EQ(update.ExecuteAtCursor(cursor), 0) << a;
        model.Exec("UPDATE T SET B = B + 1000, C = 'u' WHERE A = " + a);
      }
    }
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Rows_(session(), "POS_FU"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
    ASSERT_EQ(session().Commit(), 0);  // the query's own transaction
    from += 4;
  }
}

TEST_F(PositionedChangeTest, CursorsAndStatementsThatDoNotPair) {
  Sqlite model;
  Fill("POS_PAIR", 2, &model);
  Sqlite other_model;
  Fill("POS_OTHER", 2, &other_model);
  ASSERT_EQ(session().Begin(), 0);
  Statement update(&session()), erase(&session());
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_PAIR SET B = 0 WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_PAIR WHERE CURRENT OF C1"), 0);
  struct Case {
    const char* cursor;
    int32_t update, erase;
  };
  const Case cases[] = {
      // Rows read through a sort are not the table's: not changed through.
      {"SELECT A, B FROM SYSADM.POS_PAIR ORDER BY A", ERR_ROWCHK_NOT_UPDATABLE,
       ERR_ROWCHK_NOT_DELETABLE},
      {"SELECT A, B FROM SYSADM.POS_PAIR FOR READ ONLY", ERR_ROWCHK_NOT_UPDATABLE,
       ERR_ROWCHK_NOT_DELETABLE},
      {"SELECT A, B FROM SYSADM.POS_OTHER", ERR_ROWCHK_OTHER_TABLE, ERR_ROWCHK_OTHER_TABLE},
  };
  for (const Case& c : cases) {
    Statement cursor(&session());
    ASSERT_EQ(cursor.Prepare(c.cursor), 0) << c.cursor;
    std::vector<Value> row;
    ASSERT_EQ(Next(cursor, &row), 0) << c.cursor;
    EXPECT_EQ(update.ExecuteAtCursor(cursor), c.update) << c.cursor;
    EXPECT_EQ(erase.ExecuteAtCursor(cursor), c.erase) << c.cursor;
  }
  // A searched statement is no positioned one.
  Statement cursor(&session()), searched(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B FROM SYSADM.POS_PAIR"), 0);
  ASSERT_EQ(searched.Prepare("UPDATE SYSADM.POS_PAIR SET B = 0 WHERE A = 1"), 0);
  std::vector<Value> row;
  ASSERT_EQ(Next(cursor, &row), 0);
  EXPECT_EQ(searched.ExecuteAtCursor(cursor), ERR_ROWCHK_BAD_PAIR);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Rows_(session(), "POS_PAIR"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

TEST_F(PositionedChangeTest, ARowAnotherSessionChangedOrDeleted) {
  Sqlite model;
  Fill("POS_RACE", 3, &model);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  auto other_runs = [&](const std::string& sql) {
    ASSERT_EQ(other.session->Begin(), 0);
    Statement s(other.session.get());
    ASSERT_EQ(s.Prepare(sql), 0) << sql;
    ASSERT_EQ(s.Execute(), 0) << sql;
    ASSERT_EQ(other.session->Commit(), 0) << sql;
  };
  for (const bool repeatable : {false, true}) {
    SCOPED_TRACE(repeatable ? "repeatable read" : "read committed");
    const int32_t usr = session().usr();
    const int32_t level = Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL);
    if (repeatable) {
      Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL) = 9;
      Wd(base_, usr, USR_NEXT_ISOLATION_LEVEL) = 9;
    }
    ASSERT_EQ(session().Begin(), 0);
    Statement cursor(&session()), update(&session()), erase(&session());
    ASSERT_EQ(cursor.Prepare("SELECT A, B FROM SYSADM.POS_RACE"), 0);
    ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_RACE SET B = B + 1 WHERE CURRENT OF C1"), 0);
    ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_RACE WHERE CURRENT OF C1"), 0);
    std::vector<Value> row;
    ASSERT_EQ(Next(cursor, &row), 0);
    const std::string a = row[0].ToString();
    // The other session changes the row after the cursor read it and
    // commits: the positioned change works on the row as this
    // transaction sees it.
    other_runs("UPDATE SYSADM.POS_RACE SET B = 500 WHERE A = " + a);
    EXPECT_EQ(update.ExecuteAtCursor(cursor), 0);
    ASSERT_EQ(Next(cursor, &row), 0);
    const std::string a2 = row[0].ToString();
    other_runs("DELETE FROM SYSADM.POS_RACE WHERE A = " + a2);
    EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0);
    model.Exec("UPDATE T SET B = 500 WHERE A = " + a);
    model.Exec("DELETE FROM T WHERE A = " + a2);
    // Both rows changed since this transaction began: it loses, at read
    // committed too (its change of the first row would undo the other's).
    EXPECT_EQ(session().Commit(), -10001);
    if (repeatable) {
      Wd(base_, usr, USR_SESSION_ISOLATION_LEVEL) = level;
      Wd(base_, usr, USR_NEXT_ISOLATION_LEVEL) = level;
    }
    EXPECT_EQ(Rows_(session(), "POS_RACE"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
    ASSERT_EQ(session().Commit(), 0);  // the query's own transaction
  }
  // A row this transaction deleted through its cursor is not there for a
  // second positioned change: 100, nothing changed.
  ASSERT_EQ(session().Begin(), 0);
  Statement cursor(&session()), update(&session()), erase(&session());
  ASSERT_EQ(cursor.Prepare("SELECT A, B FROM SYSADM.POS_RACE"), 0);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.POS_RACE SET B = B + 1 WHERE CURRENT OF C1"), 0);
  ASSERT_EQ(erase.Prepare("DELETE FROM SYSADM.POS_RACE WHERE CURRENT OF C1"), 0);
  std::vector<Value> row;
  ASSERT_EQ(Next(cursor, &row), 0);
  EXPECT_EQ(erase.ExecuteAtCursor(cursor), 0);
  EXPECT_EQ(update.ExecuteAtCursor(cursor), 100);
  EXPECT_EQ(erase.ExecuteAtCursor(cursor), 100);
  model.Exec("DELETE FROM T WHERE A = " + row[0].ToString());
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Rows_(session(), "POS_RACE"), model.Query("SELECT A, B, C FROM T ORDER BY A"));
}

}  // namespace
