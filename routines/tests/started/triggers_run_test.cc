// Triggers run through a login: a data change calls the programs of its
// table's statement triggers, compiled from their stored source when the
// change is prepared. A trigger that signals or fails refuses the change,
// which leaves no row of it; one that ends lets it stand. Two sessions
// sharing the change's cached program each run triggers of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/statement.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;
using client_test::SqliteModel;

class TriggersRunTest : public client_test::AdminClientTest {
 protected:
  // The first condition of a refused statement, rolled back: its code
  // and SQLSTATE.
  std::pair<int32_t, std::string> Refusal(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(session().Rollback(), 0);
    if (o.status == 0 || o.conditions.empty()) return {0, ""};
    return {o.conditions[0].native_error, o.conditions[0].sqlstate};
  }
  void Fill(const std::string& table, int rows) {
    for (int k = 1; k <= rows; ++k)
      Ok("INSERT INTO " + table + " (A) VALUES (" + std::to_string(k) + ")");
  }
  Rows All(const std::string& table) { return Query("SELECT A FROM " + table + " ORDER BY A"); }
};

// Each timing and event: a trigger that ends lets the change stand; one
// that signals refuses it with its SQLSTATE, one whose assignment leaves
// its variable's range with -10312 (22003), and the table keeps its rows.
TEST_F(TriggersRunTest, ATriggerThatFailsRefusesItsChange) {
  struct Case {
    const char* timing;
    const char* event;
    const char* change;
  };
  const Case cases[] = {
      {"BEFORE", "DELETE", "DELETE FROM TR_T%d WHERE A = 2"},
      {"AFTER", "DELETE", "DELETE FROM TR_T%d WHERE A > 1"},
      {"BEFORE", "INSERT", "INSERT INTO TR_T%d (A) VALUES (7)"},
      {"AFTER", "INSERT", "INSERT INTO TR_T%d (A) VALUES (7)"},
      {"BEFORE", "UPDATE", "UPDATE TR_T%d SET A = A + 10"},
      {"AFTER", "UPDATE", "UPDATE TR_T%d SET A = A + 10 WHERE A = 3"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    char change[96];
    std::snprintf(change, sizeof change, c.change, n);
    const std::string table = "TR_T" + std::to_string(n);
    const std::string at = std::string(c.timing) + " " + c.event + " ON " + table;
    Ok("CREATE TABLE " + table + " (A INTEGER)");
    Fill(table, 3);
    Define("CREATE TRIGGER " + table + "_S " + at +
           " FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SET x = 1; "
           "IF x = 1 THEN SIGNAL SQLSTATE '45000'; END IF; END");
    // The SQLSTATE a routine raises: the diagnostics' native code of a
    // packed SQLSTATE, -14043.
    EXPECT_EQ(Refusal(change), (std::pair<int32_t, std::string>{-14043, "45000"})) << at;
    EXPECT_EQ(All(table), (Rows{{"1"}, {"2"}, {"3"}})) << at;
    Ok("DROP TRIGGER " + table + "_S");
    Define("CREATE TRIGGER " + table + "_R " + at +
           " FOR EACH STATEMENT BEGIN ATOMIC DECLARE s SMALLINT; SET s = 40000; END");
    EXPECT_EQ(Refusal(change).first, -10312) << at;
    EXPECT_EQ(All(table), (Rows{{"1"}, {"2"}, {"3"}})) << at;
    Ok("DROP TRIGGER " + table + "_R");
    Define("CREATE TRIGGER " + table + "_E " + at +
           " FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SET x = 1; "
           "IF x = 2 THEN SIGNAL SQLSTATE '45000'; END IF; END");
    Ok(change);
    EXPECT_NE(All(table), (Rows{{"1"}, {"2"}, {"3"}})) << at;
  }
}

// Two sessions prepare the same change, which shares one compiled program:
// each runs the trigger through a statement of its own, made for it, and
// a session's prepared change still runs its trigger after the other's
// change ran (and after the other session ended).
TEST_F(TriggersRunTest, SessionsSharingAChangeRunTriggersOfTheirOwn) {
  Ok("CREATE TABLE TR_W (A INTEGER)");
  Fill("TR_W", 4);
  Define(
      "CREATE TRIGGER TR_WS BEFORE DELETE ON TR_W FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE s SMALLINT; SET s = 30000; SET s = s + s; END");
  const std::string change = "DELETE FROM TR_W WHERE A > 2";
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    client::Statement held(other.session.get());
    ASSERT_EQ(held.Prepare(change), 0);
    client::Statement mine(&session());
    ASSERT_EQ(mine.Prepare(change), 0);
    EXPECT_EQ(mine.Execute(), -10312);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(held.Execute(), -10312);
    EXPECT_EQ(other.session->Rollback(), 0);
    EXPECT_EQ(mine.Execute(), -10312);
    EXPECT_EQ(session().Rollback(), 0);
  }
  EXPECT_EQ(All("TR_W"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
  Ok("DROP TRIGGER TR_WS");
  Define(
      "CREATE TRIGGER TR_WE BEFORE DELETE ON TR_W FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE s SMALLINT; SET s = 3000; SET s = s + s; END");
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    client::Statement held(other.session.get());
    ASSERT_EQ(held.Prepare(change), 0);
    Ok(change);
    EXPECT_EQ(All("TR_W"), (Rows{{"1"}, {"2"}}));
    const int32_t rc = held.Execute();
    EXPECT_TRUE(rc == 0 || rc == 100) << rc << ": no row left to delete, no failure";
    EXPECT_EQ(other.session->Commit(), 0);
  }
  EXPECT_EQ(All("TR_W"), (Rows{{"1"}, {"2"}}));
}

}  // namespace

namespace {

// Row variables, declared by their fields and as a table's columns, and
// their fields read and set by name (r.x, "Q"."B"): the trigger computes
// from them and signals what it found.
TEST_F(TriggersRunTest, RowFieldsAreReadAndSet) {
  Ok("CREATE TABLE TR_RW (A INTEGER, B INTEGER)");
  Fill("TR_RW", 2);
  Define(
      "CREATE TRIGGER TR_RWS BEFORE DELETE ON TR_RW FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE r ROW (x SMALLINT, y ROW (z INT)); DECLARE q ROW AS TR_RW; "
      "SET r.x = 3; SET r.y.z = 4; SET \"Q\".\"B\" = r.x + r.y.z; "
      "IF q.b = 7 AND q.a IS NULL THEN SIGNAL SQLSTATE '45001'; END IF; END");
  EXPECT_EQ(Refusal("DELETE FROM TR_RW WHERE A = 1"),
            (std::pair<int32_t, std::string>{-14043, "45001"}));
  EXPECT_EQ(All("TR_RW"), (Rows{{"1"}, {"2"}}));
  // A field's range is its own: SMALLINT refuses 40000.
  Ok("DROP TRIGGER TR_RWS");
  Define(
      "CREATE TRIGGER TR_RWT BEFORE DELETE ON TR_RW FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE r ROW (x SMALLINT); SET r.x = 40000; END");
  EXPECT_EQ(Refusal("DELETE FROM TR_RW WHERE A = 1").first, -10312);
  EXPECT_EQ(All("TR_RW"), (Rows{{"1"}, {"2"}}));
}

}  // namespace

namespace {

// A trigger's own INSERT, UPDATE and DELETE run, reading its variables and
// a row's fields as their values; a change of no row is no failure. The
// rows left are those SQLite leaves with the same trigger.
TEST_F(TriggersRunTest, EmbeddedDataChangesRun) {
  Ok("CREATE TABLE TR_DA (A INTEGER)");
  Ok("CREATE TABLE TR_DL (K INTEGER, V VARCHAR(10))");
  Ok("CREATE TABLE TR_DO (K INTEGER)");
  Ok("INSERT INTO TR_DO (K) VALUES (1)");
  Ok("INSERT INTO TR_DO (K) VALUES (2)");
  Ok("INSERT INTO TR_DO (K) VALUES (7)");
  Define(
      "CREATE TRIGGER TR_DAT AFTER INSERT ON TR_DA FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE n INT; DECLARE r ROW (k INT, v VARCHAR(10)); SET n = 7; SET r.k = 2; "
      "SET r.v = 'seen'; INSERT INTO TR_DL (K, V) VALUES (n, r.v); "
      "UPDATE TR_DL SET K = K + r.k WHERE V = r.v; DELETE FROM TR_DO WHERE K = r.k; "
      "DELETE FROM TR_DO WHERE K = n + 100; END");
  Ok("INSERT INTO TR_DA (A) VALUES (1)");
  EXPECT_EQ(Query("SELECT K, V FROM TR_DL ORDER BY K"), (Rows{{"9", "seen"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_DO ORDER BY K"), (Rows{{"1"}, {"7"}}));
  Ok("INSERT INTO TR_DA (A) VALUES (2)");
  EXPECT_EQ(Query("SELECT K, V FROM TR_DL ORDER BY K"), (Rows{{"9", "seen"}, {"11", "seen"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_DO ORDER BY K"), (Rows{{"1"}, {"7"}}));
}

}  // namespace

namespace {

// Cursors in a trigger: OPEN, FETCH into variables (a column of another
// type converted into its target, a varying value with its length, a
// null) and into a row, CLOSE. GET
// DIAGNOSTICS ROW_COUNT gives 1 after a fetch that found a row, 0 after
// one that found none (the targets keep their values), and the rows an
// UPDATE changed.
TEST_F(TriggersRunTest, CursorsFetchRowsIntoVariablesAndRows) {
  Ok("CREATE TABLE TR_CP (K INTEGER)");
  Ok("CREATE TABLE TR_CS (K SMALLINT, V VARCHAR(8))");
  Ok("CREATE TABLE TR_CL (K INTEGER, N INTEGER, V VARCHAR(10))");
  Ok("INSERT INTO TR_CP (K) VALUES (1)");
  Ok("INSERT INTO TR_CS (K, V) VALUES (5, 'five')");
  Ok("INSERT INTO TR_CS (K, V) VALUES (6, NULL)");
  Ok("INSERT INTO TR_CS (K, V) VALUES (2, 'two')");
  Define(
      "CREATE TRIGGER TR_CT AFTER DELETE ON TR_CP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE cnt INT DEFAULT 0; DECLARE x INT; "
      "DECLARE y VARCHAR(10); DECLARE r ROW AS TR_CS; "
      "DECLARE c CURSOR FOR SELECT K, V FROM TR_CS WHERE K > 4 ORDER BY K; "
      "DECLARE d CURSOR FOR SELECT K, V FROM TR_CS WHERE K < 4; "
      "OPEN c; l1: LOOP FETCH c INTO x, y; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "INSERT INTO TR_CL (K, N, V) VALUES (x, cnt, y); IF cnt = 0 THEN LEAVE l1; END IF; "
      "END LOOP; CLOSE c; "
      "OPEN d; FETCH d INTO r; GET DIAGNOSTICS cnt = ROW_COUNT; CLOSE d; "
      "SET x = r.k; SET y = r.v; INSERT INTO TR_CL (K, N, V) VALUES (x, cnt, y); "
      "UPDATE TR_CS SET V = 'u' WHERE K > 0; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "INSERT INTO TR_CL (K, N, V) VALUES (-1, cnt, 'updated'); END");
  Ok("DELETE FROM TR_CP WHERE K = 1");
  EXPECT_EQ(Query("SELECT K, N, V FROM TR_CL ORDER BY K, N"), (Rows{{"-1", "3", "updated"},
                                                                    {"2", "1", "two"},
                                                                    {"5", "1", "five"},
                                                                    {"6", "0", "NULL"},
                                                                    {"6", "1", "NULL"}}));
  // Run again, the cursors read the rows as the first run left them.
  Ok("DELETE FROM TR_CL");
  Ok("INSERT INTO TR_CP (K) VALUES (2)");
  Ok("DELETE FROM TR_CP");
  EXPECT_EQ(Query("SELECT K, N, V FROM TR_CL ORDER BY K, N"), (Rows{{"-1", "3", "updated"},
                                                                    {"2", "1", "u"},
                                                                    {"5", "1", "u"},
                                                                    {"6", "0", "u"},
                                                                    {"6", "1", "u"}}));
}

}  // namespace

namespace {

// The delete rules of a foreign key run as the trigger the key made on the
// referenced table: its cursor over the deleted rows (the change's old
// table), a row fetched at a time, deletes or sets the referring rows. A
// delete that no row refers to, and one of no row at all, run too.
TEST_F(TriggersRunTest, TheDeleteRulesOfAForeignKeyRun) {
  Ok("CREATE TABLE TR_FP (K INTEGER PRIMARY KEY, V INTEGER)");
  Ok("CREATE TABLE TR_FC (ID INTEGER, P INTEGER REFERENCES TR_FP (K) ON DELETE CASCADE)");
  for (int k = 1; k <= 3; ++k) Ok("INSERT INTO TR_FP (K, V) VALUES (" + std::to_string(k) + ", 0)");
  Ok("INSERT INTO TR_FC (ID, P) VALUES (10, 1)");
  Ok("INSERT INTO TR_FC (ID, P) VALUES (11, 1)");
  Ok("INSERT INTO TR_FC (ID, P) VALUES (12, 2)");
  Ok("DELETE FROM TR_FP WHERE K = 3");
  Ok("DELETE FROM TR_FP WHERE K = 7");
  Ok("DELETE FROM TR_FP WHERE K = 1");
  EXPECT_EQ(Query("SELECT ID, P FROM TR_FC ORDER BY ID"), (Rows{{"12", "2"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_FP ORDER BY K"), (Rows{{"2"}}));
}

// Random parents and children under each delete rule, and random deletes
// of parents (one key, a range, by a non-key column): the rows left are
// SQLite's with foreign_keys=ON. The key of one table is two columns.
TEST_F(TriggersRunTest, TheDeleteRulesLeaveSqlitesRows) {
  SqliteModel model;
  model.Exec("PRAGMA foreign_keys = ON");
  struct Rule {
    const char* name;
    bool pair;  // a key of two columns
  };
  const Rule rules[] = {{"CASCADE", false},
                        {"SET NULL", false},
                        {"SET DEFAULT", false},
                        {"CASCADE", true},
                        {"SET NULL", true}};
  std::mt19937 random(6011);
  int n = 0;
  for (const Rule& rule : rules) {
    ++n;
    const std::string parent = "TR_RP" + std::to_string(n);
    const std::string child = "TR_RC" + std::to_string(n);
    const std::string key = rule.pair ? "K, L" : "K";
    const std::string fk = rule.pair ? "P, Q" : "P";
    const std::vector<std::string> definitions = {
        "CREATE TABLE " + parent + " (K INTEGER NOT NULL, L INTEGER NOT NULL, V INTEGER, " +
            "PRIMARY KEY (" + key + "))",
        "CREATE TABLE " + child + " (ID INTEGER PRIMARY KEY, P INTEGER DEFAULT 0, " +
            "Q INTEGER DEFAULT 0, FOREIGN KEY (" + fk + ") REFERENCES " + parent + " (" + key +
            ") ON DELETE " + rule.name + ")"};
    std::vector<std::string> rows;
    // Parent 0 is never deleted: SET DEFAULT's default refers to it.
    for (int k = 0; k <= 9; ++k) {
      rows.push_back("INSERT INTO " + parent + " (K, L, V) VALUES (" + std::to_string(k) + ", " +
                     (rule.pair ? std::to_string(k % 3) : "0") + ", " +
                     std::to_string(random() % 4) + ")");
    }
    for (int id = 1; id <= 30; ++id) {
      const int p = static_cast<int>(random() % 11);
      const std::string values =
          p == 10 ? "NULL, NULL"
                  : std::to_string(p) + ", " + (rule.pair ? std::to_string(p % 3) : "0");
      rows.push_back("INSERT INTO " + child + " (ID, P, Q) VALUES (" + std::to_string(id) + ", " +
                     values + ")");
    }
    for (const std::string& sql : definitions) {
      Ok(sql);
      model.Exec(sql);
    }
    for (const std::string& sql : rows) {
      Ok(sql);
      model.Exec(sql);
    }
    const std::string children = "SELECT ID, P, Q FROM " + child + " ORDER BY ID";
    const Rows before = model.Query(children);
    for (int round = 0; round < 5; ++round) {
      const int a = 1 + static_cast<int>(random() % 9);
      const int b = a + static_cast<int>(random() % 3);
      const std::string deletes[] = {
          "DELETE FROM " + parent + " WHERE K = " + std::to_string(a),
          "DELETE FROM " + parent + " WHERE K BETWEEN " + std::to_string(a) + " AND " +
              std::to_string(b),
          "DELETE FROM " + parent + " WHERE V = " + std::to_string(a % 4) + " AND K > 0"};
      const std::string& sql = deletes[random() % 3];
      Ok(sql);
      model.Exec(sql);
      const std::string parents = "SELECT K, L FROM " + parent + " ORDER BY K, L";
      EXPECT_EQ(Query(children), model.Query(children)) << rule.name << ": " << sql;
      EXPECT_EQ(Query(parents), model.Query(parents)) << rule.name << ": " << sql;
    }
    EXPECT_NE(model.Query(children), before) << rule.name << ": the deletes reached no child";
  }
}

// A table whose foreign key refers to itself: the delete rule's trigger
// changes the trigger's own table, whose delete calls the trigger again, a
// run of its own a level. Random rows (parents before and after their
// children, a row its own parent) and random deletes under each rule leave
// SQLite's rows. A chain of rows, each the parent of the next, is deleted
// from its first row 47 levels deep; 48 pass the interpreter's bound for
// one program's live copies and are refused, -11047, every row kept.
TEST_F(TriggersRunTest, TheDeleteRulesOfATableReferringToItselfRun) {
  SqliteModel model;
  model.Exec("PRAGMA foreign_keys = ON");
  std::mt19937 random(4471);
  int n = 0;
  for (const char* rule : {"CASCADE", "SET NULL", "SET DEFAULT"}) {
    SCOPED_TRACE(rule);
    const std::string table = "TR_SR" + std::to_string(++n);
    const std::string definition = "CREATE TABLE " + table +
                                   " (K INTEGER PRIMARY KEY, P INTEGER DEFAULT 0, V INTEGER, "
                                   "FOREIGN KEY (P) REFERENCES " +
                                   table + " ON DELETE " + rule + ")";
    Ok(definition);
    model.Exec(definition);
    // Row 0 is never deleted: SET DEFAULT's default refers to it. The rows
    // go in by one statement, checked at its end, so a parent may follow.
    std::string rows = "(0, 0, 0)";
    for (int k = 1; k <= 40; ++k) {
      const int p = static_cast<int>(random() % 42);
      rows += ", (" + std::to_string(k) + ", " + (p == 41 ? "NULL" : std::to_string(p)) + ", " +
              std::to_string(random() % 4) + ")";
    }
    model.Exec("INSERT INTO " + table + " VALUES " + rows);
    Ok("CREATE TABLE " + table + "_IN (K INTEGER, P INTEGER, V INTEGER)");
    for (const auto& row : model.Query("SELECT K, P, V FROM " + table))
      Ok("INSERT INTO " + table + "_IN VALUES (" + row[0] + ", " + row[1] + ", " + row[2] + ")");
    Ok("INSERT INTO " + table + " SELECT * FROM " + table + "_IN");
    const std::string all = "SELECT K, P, V FROM " + table + " ORDER BY K";
    ASSERT_EQ(Query(all), model.Query(all));
    for (int round = 0; round < 5; ++round) {
      const int a = 1 + static_cast<int>(random() % 40);
      const std::string deletes[] = {
          "DELETE FROM " + table + " WHERE K = " + std::to_string(a),
          "DELETE FROM " + table + " WHERE K BETWEEN " + std::to_string(a) + " AND " +
              std::to_string(a + 3),
          "DELETE FROM " + table + " WHERE V = " + std::to_string(a % 4) + " AND K > 0"};
      const std::string& sql = deletes[random() % 3];
      Ok(sql);
      model.Exec(sql);
      EXPECT_EQ(Query(all), model.Query(all)) << sql;
    }
  }
  for (const int length : {47, 48}) {
    SCOPED_TRACE(length);
    const std::string chain = "TR_SRC" + std::to_string(length);
    Ok("CREATE TABLE " + chain + " (K INTEGER PRIMARY KEY, P INTEGER, FOREIGN KEY (P) " +
       "REFERENCES " + chain + " ON DELETE CASCADE)");
    Ok("INSERT INTO " + chain + " VALUES (1, NULL)");
    for (int k = 2; k <= length; ++k)
      Ok("INSERT INTO " + chain + " VALUES (" + std::to_string(k) + ", " + std::to_string(k - 1) +
         ")");
    const std::string count = "SELECT COUNT(*) FROM " + chain;
    EXPECT_EQ(Refusal("DELETE FROM " + chain + " WHERE K = 1").first, length == 47 ? 0 : -11047);
    EXPECT_EQ(Query(count), (Rows{{std::to_string(length)}}));
    if (length == 47) {
      Ok("DELETE FROM " + chain + " WHERE K = 1");
      EXPECT_EQ(Query(count), (Rows{{"0"}}));
    }
  }
}

// Two tables whose foreign keys refer to each other, both ON DELETE
// CASCADE: a delete of either runs the other's rule, whose delete runs
// the first's again. Random rows and deletes of both leave SQLite's rows.
TEST_F(TriggersRunTest, ProbeTablesReferringToEachOtherCascade) {
  SqliteModel model;
  model.Exec("PRAGMA foreign_keys = ON");
  model.Exec("CREATE TABLE TR_XA (K INTEGER PRIMARY KEY, B INTEGER REFERENCES TR_XB ON DELETE CASCADE)");
  model.Exec("CREATE TABLE TR_XB (K INTEGER PRIMARY KEY, A INTEGER REFERENCES TR_XA ON DELETE CASCADE)");
  Ok("CREATE TABLE TR_XA (K INTEGER PRIMARY KEY, B INTEGER)");
  Ok("CREATE TABLE TR_XB (K INTEGER PRIMARY KEY, A INTEGER REFERENCES TR_XA ON DELETE CASCADE)");
  Ok("ALTER TABLE TR_XA ADD CONSTRAINT TR_XA_F FOREIGN KEY (B) REFERENCES TR_XB ON DELETE CASCADE");
  std::mt19937 random(9127);
  std::vector<std::string> rows;
  for (int k = 1; k <= 20; ++k) rows.push_back("INSERT INTO TR_XA VALUES (" + std::to_string(k) + ", NULL)");
  for (int k = 1; k <= 20; ++k) {
    const int a = static_cast<int>(random() % 22);
    rows.push_back("INSERT INTO TR_XB VALUES (" + std::to_string(k) + ", " +
                   (a > 20 || a == 0 ? "NULL" : std::to_string(a)) + ")");
  }
  for (int k = 1; k <= 20; ++k) {
    const int b = static_cast<int>(random() % 22);
    if (b > 20 || b == 0) continue;
    rows.push_back("UPDATE TR_XA SET B = " + std::to_string(b) + " WHERE K = " + std::to_string(k));
  }
  for (const std::string& sql : rows) {
    Ok(sql);
    model.Exec(sql);
  }
  const std::string a = "SELECT K, B FROM TR_XA ORDER BY K", b = "SELECT K, A FROM TR_XB ORDER BY K";
  ASSERT_EQ(Query(a), model.Query(a));
  ASSERT_EQ(Query(b), model.Query(b));
  for (int round = 0; round < 6; ++round) {
    const std::string sql = std::string("DELETE FROM ") + (round % 2 == 0 ? "TR_XA" : "TR_XB") +
                            " WHERE K = " + std::to_string(1 + random() % 20);
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    if (o.status != 0) {
      EXPECT_EQ(session().Rollback(), 0);
      continue;
    }
    model.Exec(sql);
    EXPECT_EQ(Query(a), model.Query(a)) << sql;
    EXPECT_EQ(Query(b), model.Query(b)) << sql;
  }
}

// A user's statement trigger on a table whose foreign key refers to
// itself: each level of the delete rule's run deletes rows, and the
// trigger, reading its old table, records each deleted row once.
TEST_F(TriggersRunTest, ProbeAUserTriggerBesideASelfReferringRule) {
  for (const char* timing : {"AFTER"}) {
    SCOPED_TRACE(timing);
    const std::string t = std::string("TR_UT") + timing[0];
    Ok("CREATE TABLE " + t + " (K INTEGER PRIMARY KEY, P INTEGER, FOREIGN KEY (P) REFERENCES " + t +
       " ON DELETE CASCADE)");
    Ok("CREATE TABLE " + t + "_A (K INTEGER)");
    Define("CREATE TRIGGER " + t + "_T " + timing + " DELETE ON " + t +
           " REFERENCING OLD TABLE AS GONE FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO " + t +
           "_A (K) SELECT K FROM GONE; END");
    // A tree: 1 the root, each k > 1 the child of k / 2.
    Ok("INSERT INTO " + t + " VALUES (1, NULL)");
    for (int k = 2; k <= 30; ++k)
      Ok("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", " + std::to_string(k / 2) + ")");
    const Rows before = Query("SELECT K FROM " + t + " ORDER BY K");
    Ok("DELETE FROM " + t + " WHERE K = 2");
    const Rows after = Query("SELECT K FROM " + t + " ORDER BY K");
    Rows gone;
    for (const auto& r : before)
      if (std::find(after.begin(), after.end(), r) == after.end()) gone.push_back(r);
    // 2, 4, 5, 8..11, 16..23 and the children of 2's subtree up to 30.
    EXPECT_EQ(gone.size(), 15u);
    EXPECT_EQ(Query("SELECT K FROM " + t + "_A ORDER BY K"), gone);
  }
}

// A user's statement trigger inserting into its own table: it runs again
// for its own insert, each level a run of its own, until its rows run
// out (as PostgreSQL's statement trigger does, 1 to 5: a statement
// trigger runs for an insert of no rows too, so the body tests for rows);
// one that would go past the interpreter's bound is refused and leaves
// nothing.
TEST_F(TriggersRunTest, ProbeATriggerChangingItsOwnTableRecurses) {
  Ok("CREATE TABLE TR_RI (K INTEGER, L INTEGER)");
  Define("CREATE TRIGGER TR_RIT AFTER INSERT ON TR_RI REFERENCING NEW TABLE AS N "
         "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INTEGER; SELECT COUNT(*) INTO n FROM N WHERE K < L; "
         "IF n > 0 THEN INSERT INTO TR_RI SELECT K + 1, L FROM N WHERE K < L; END IF; END");
  Ok("INSERT INTO TR_RI VALUES (1, 5)");
  EXPECT_EQ(Query("SELECT K FROM TR_RI ORDER BY K"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
  const std::pair<int32_t, std::string> r = Refusal("INSERT INTO TR_RI VALUES (1, 100)");
  EXPECT_NE(r.first, 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TR_RI"), (Rows{{"5"}}));
}

// Two sessions delete disjoint subtrees of one table referring to itself
// at once: each runs the rule's levels of its own, both stand.
TEST_F(TriggersRunTest, ProbeTwoSessionsDeleteFromASelfReferringTable) {
  Ok("CREATE TABLE TR_2S (K INTEGER PRIMARY KEY, P INTEGER, FOREIGN KEY (P) REFERENCES TR_2S "
     "ON DELETE CASCADE)");
  Ok("INSERT INTO TR_2S VALUES (1, NULL)");
  for (int k = 2; k <= 40; ++k)
    Ok("INSERT INTO TR_2S VALUES (" + std::to_string(k) + ", " + std::to_string(k / 2) + ")");
  const client::SqlOutcome mine = Run("DELETE FROM TR_2S WHERE K = 2");
  EXPECT_EQ(mine.status, 0) << client::FormatError(mine);
  std::string failure;
  std::thread second([&] {
    if (ServerAttachThread(TheStartedDatabase().run, 5) != 0) {
      failure = "no thread block";
      return;
    }
    {
      ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
      const client::SqlOutcome o =
          client::RunSql(other.session.get(), "DELETE FROM SYSADM.TR_2S WHERE K = 3");
      if (o.status != 0) failure = "their delete: " + client::FormatError(o);
      if (other.session->Commit() != 0) failure += " their commit failed";
    }
    ServerDetachThread(TheStartedDatabase().run);
  });
  EXPECT_EQ(session().Commit(), 0);
  second.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Query("SELECT K FROM TR_2S"), (Rows{{"1"}}));
}

// A statement trigger's own statements read its transition tables: the
// deleted rows of its old table, the inserted rows of its new table, each
// change's rows only.
TEST_F(TriggersRunTest, StatementsReadTheTransitionTables) {
  Ok("CREATE TABLE TR_TT (K INTEGER, V VARCHAR(6))");
  Ok("CREATE TABLE TR_TA (WHAT CHAR(1), K INTEGER, V VARCHAR(6))");
  Define(
      "CREATE TRIGGER TR_TTD AFTER DELETE ON TR_TT REFERENCING OLD TABLE AS GONE "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO TR_TA (WHAT, K, V) SELECT 'D', K, V FROM GONE; "
      "END");
  Define(
      "CREATE TRIGGER TR_TTI AFTER INSERT ON TR_TT REFERENCING NEW TABLE AS MADE "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO TR_TA (WHAT, K, V) SELECT 'I', K, V FROM MADE "
      "WHERE K > 1; END");
  Ok("INSERT INTO TR_TT (K, V) VALUES (1, 'one')");
  Ok("INSERT INTO TR_TT (K, V) VALUES (2, 'two')");
  Ok("INSERT INTO TR_TT (K, V) VALUES (3, NULL)");
  Ok("DELETE FROM TR_TT WHERE K >= 2");
  Ok("DELETE FROM TR_TT WHERE K = 9");
  EXPECT_EQ(Query("SELECT WHAT, K, V FROM TR_TA ORDER BY WHAT, K"),
            (Rows{{"D", "2", "two"}, {"D", "3", "NULL"}, {"I", "2", "two"}, {"I", "3", "NULL"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_TT"), (Rows{{"1"}}));
}

// A trigger made while the path named another schema reads its body's
// unqualified names through that path whoever fires it: another session,
// whose path is its default, inserts, and the trigger writes the audit
// table of the path's schema, not the one of the trigger's own schema
// that bears the same name.
TEST_F(TriggersRunTest, ATriggerReadsItsNamesThroughThePathItWasMadeWith) {
  Ok("CREATE SCHEMA TR_PS");
  Ok("CREATE TABLE TR_PS.TR_PA (K INTEGER)");
  Ok("CREATE TABLE TR_PA (K INTEGER)");
  Ok("CREATE TABLE TR_PT (K INTEGER)");
  Ok("SET PATH TR_PS");
  Define(
      "CREATE TRIGGER SYSADM.TR_PTI AFTER INSERT ON SYSADM.TR_PT REFERENCING NEW TABLE AS MADE "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO TR_PA (K) SELECT K * 10 FROM MADE; END");
  Ok("SET PATH SYSADM");
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    const client::SqlOutcome o =
        client::RunSql(other.session.get(), "INSERT INTO SYSADM.TR_PT (K) VALUES (4)");
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(other.session->Commit(), 0);
  }
  Ok("INSERT INTO TR_PT (K) VALUES (5)");
  EXPECT_EQ(Query("SELECT K FROM TR_PS.TR_PA ORDER BY K"), (Rows{{"40"}, {"50"}}));
  EXPECT_EQ(Query("SELECT K FROM SYSADM.TR_PA"), Rows{});
  // The path is kept with the trigger and goes with it.
  const std::string sources =
      "SELECT S.SOURCE_TYPE FROM SYSTEM.SOURCES S WHERE S.OBJECT_ID IN (SELECT OBJECT_ID FROM "
      "SYSTEM.OBJECTS WHERE OBJECT_NAME = 'TR_PTI') ORDER BY 1";
  EXPECT_EQ(Query(sources), (Rows{{"PATH"}, {"ROUTINE"}}));
  const Rows ids = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'TR_PTI'");
  ASSERT_EQ(ids.size(), 1u);
  Ok("DROP TRIGGER SYSADM.TR_PTI");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.SOURCES WHERE OBJECT_ID = " + ids[0][0]),
            (Rows{{"0"}}));
}

}  // namespace

namespace {

// A cursor's query reads the trigger's variables, also where an ORDER BY
// or GROUP BY list follows its WHERE (the list's names were taken to
// include the WHERE's, so the variable reached the SQL compiler as a
// column: -12202 at the CREATE).
TEST_F(TriggersRunTest, ACursorsQueryReadsVariables) {
  Ok("CREATE TABLE TR_VP (K INTEGER)");
  Ok("CREATE TABLE TR_VS (K INTEGER, V VARCHAR(8))");
  Ok("CREATE TABLE TR_VL (K INTEGER, N INTEGER, V VARCHAR(8))");
  Ok("INSERT INTO TR_VP (K) VALUES (1)");
  for (const char* row : {"(5, 'five')", "(6, 'six')", "(6, 'six')", "(7, 'seven')", "(8, NULL)"})
    Ok(std::string("INSERT INTO TR_VS (K, V) VALUES ") + row);
  Define(
      "CREATE TRIGGER TR_VT AFTER DELETE ON TR_VP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE p INT DEFAULT 6; DECLARE m INT; DECLARE y VARCHAR(8); DECLARE cnt INT DEFAULT 1; "
      "DECLARE c CURSOR FOR SELECT V FROM TR_VS WHERE K = p; "
      "DECLARE d CURSOR FOR SELECT K, V FROM TR_VS WHERE K > p AND V IS NOT NULL ORDER BY K DESC; "
      "DECLARE g CURSOR FOR SELECT K, COUNT(*) FROM TR_VS WHERE K >= p - 1 GROUP BY K ORDER BY K; "
      "OPEN c; FETCH c INTO y; CLOSE c; INSERT INTO TR_VL (K, N, V) VALUES (p, 0, y); "
      "OPEN d; FETCH d INTO m, y; CLOSE d; INSERT INTO TR_VL (K, N, V) VALUES (m, 0, y); "
      "OPEN g; l: LOOP FETCH g INTO m, p; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "IF cnt = 0 THEN LEAVE l; END IF; INSERT INTO TR_VL (K, N, V) VALUES (m, p, 'g'); "
      "END LOOP; CLOSE g; END");
  Ok("DELETE FROM TR_VP WHERE K = 1");
  EXPECT_EQ(Query("SELECT K, N, V FROM TR_VL ORDER BY V, K"), (Rows{{"5", "1", "g"},
                                                                    {"6", "2", "g"},
                                                                    {"7", "1", "g"},
                                                                    {"8", "1", "g"},
                                                                    {"7", "0", "seven"},
                                                                    {"6", "0", "six"}}));
}

}  // namespace

namespace {

// SELECT INTO in a trigger: one row sets the targets (a row's fields, a
// value of another type converted into its target) and ROW_COUNT 1; no
// row leaves them as they were and ROW_COUNT 0; a second row refuses the
// change with 21000 (PostgreSQL's SELECT INTO STRICT), its rows unchanged.
TEST_F(TriggersRunTest, SelectIntoTakesOneRow) {
  Ok("CREATE TABLE TR_SP (K INTEGER)");
  Ok("CREATE TABLE TR_SI (K INTEGER, V VARCHAR(8))");
  Ok("CREATE TABLE TR_SL (K INTEGER, N INTEGER, V VARCHAR(8))");
  for (const char* row : {"(1, 'one')", "(2, 'two')", "(2, 'deux')", "(3, NULL)"})
    Ok(std::string("INSERT INTO TR_SI (K, V) VALUES ") + row);
  Ok("INSERT INTO TR_SP (K) VALUES (1)");
  Ok("INSERT INTO TR_SP (K) VALUES (2)");
  Define(
      "CREATE TRIGGER TR_SIT AFTER DELETE ON TR_SP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT DEFAULT -1; DECLARE y VARCHAR(8) DEFAULT 'none'; DECLARE cnt INT; "
      "DECLARE s SMALLINT; DECLARE r ROW (a SMALLINT, b VARCHAR(4)); "
      "SELECT K, V INTO x, y FROM TR_SI WHERE K = 1; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "INSERT INTO TR_SL (K, N, V) VALUES (x, cnt, y); "
      "SELECT K, V INTO x, y FROM TR_SI WHERE K = 9; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "INSERT INTO TR_SL (K, N, V) VALUES (x + 10, cnt + 100, y); "
      "SELECT K + 40, V INTO r FROM TR_SI WHERE V = 'deux'; "
      "INSERT INTO TR_SL (K, N, V) VALUES (r.a, 2, r.b); "
      "SELECT COUNT(*) INTO s FROM TR_SI WHERE K >= x; "
      "INSERT INTO TR_SL (K, N, V) VALUES (s, 3, 'count'); "
      "SELECT K, V INTO x, y FROM TR_SI WHERE K = 3; "
      "INSERT INTO TR_SL (K, N, V) VALUES (x, 4, y); END");
  Ok("DELETE FROM TR_SP WHERE K = 1");
  EXPECT_EQ(Query("SELECT K, N, V FROM TR_SL ORDER BY N, K"), (Rows{{"1", "1", "one"},
                                                                    {"42", "2", "deux"},
                                                                    {"4", "3", "count"},
                                                                    {"3", "4", "NULL"},
                                                                    {"11", "100", "one"}}));
  Ok("DROP TRIGGER TR_SIT");
  Ok("DELETE FROM TR_SL");
  Define(
      "CREATE TRIGGER TR_SIM AFTER DELETE ON TR_SP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE y VARCHAR(8); SELECT V INTO y FROM TR_SI WHERE K = 2; "
      "INSERT INTO TR_SL (K, N, V) VALUES (0, 0, y); END");
  EXPECT_EQ(Refusal("DELETE FROM TR_SP WHERE K = 2"),
            (std::pair<int32_t, std::string>{-14043, "21000"}));
  EXPECT_EQ(Query("SELECT K FROM TR_SP"), (Rows{{"2"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_SL"), Rows{});
}

}  // namespace
namespace {

// UPDATE and DELETE WHERE CURRENT OF a trigger's cursor change the row the
// cursor stands on; one after the cursor's last row has none to change and
// refuses the trigger's change, its rows unchanged.
TEST_F(TriggersRunTest, PositionedChangesReachTheCursorsRow) {
  Ok("CREATE TABLE TR_QP (K INTEGER)");
  Ok("CREATE TABLE TR_QS (K INTEGER PRIMARY KEY, V VARCHAR(8))");
  for (const char* row : {"(1, 'one')", "(2, 'two')", "(3, 'three')", "(4, 'four')"})
    Ok(std::string("INSERT INTO TR_QS (K, V) VALUES ") + row);
  Ok("INSERT INTO TR_QP (K) VALUES (1)");
  Ok("INSERT INTO TR_QP (K) VALUES (2)");
  Define(
      "CREATE TRIGGER TR_QT AFTER DELETE ON TR_QP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; DECLARE cnt INT; DECLARE c CURSOR FOR SELECT K FROM TR_QS; "
      "OPEN c; l: LOOP FETCH c INTO x; GET DIAGNOSTICS cnt = ROW_COUNT; "
      "IF cnt = 0 THEN LEAVE l; END IF; "
      "IF x = 2 THEN UPDATE TR_QS SET V = 'upd' WHERE CURRENT OF c; END IF; "
      "IF x = 3 THEN DELETE FROM TR_QS WHERE CURRENT OF c; END IF; "
      "END LOOP; CLOSE c; END");
  Ok("DELETE FROM TR_QP WHERE K = 1");
  const Rows changed{{"1", "one"}, {"2", "upd"}, {"4", "four"}};
  EXPECT_EQ(Query("SELECT K, V FROM TR_QS ORDER BY K"), changed);
  Ok("DROP TRIGGER TR_QT");
  Define(
      "CREATE TRIGGER TR_QU AFTER DELETE ON TR_QP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM TR_QS; "
      "OPEN c; FETCH c INTO x; UPDATE TR_QS SET V = 'first' WHERE CURRENT OF c; "
      "FETCH c INTO x; FETCH c INTO x; FETCH c INTO x; "
      "UPDATE TR_QS SET V = 'past' WHERE CURRENT OF c; CLOSE c; END");
  EXPECT_LT(Run("DELETE FROM TR_QP WHERE K = 2").status, 0);
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT K, V FROM TR_QS ORDER BY K"), changed);
  EXPECT_EQ(Query("SELECT K FROM TR_QP"), Rows{{"2"}});
}

// A trigger linked for two data changes held at once: the second link
// finds the trigger's statements ready in the statement cache and takes
// them (it gave them back, and the trigger stayed unlinked: its change
// failed at the call, -19301). The cursor's query taken from the cache
// keeps its columns' description, which the FETCH into variables of other
// types reads.
TEST_F(TriggersRunTest, ChangesHeldAtOnceShareTheirTriggersCachedStatements) {
  Ok("CREATE TABLE TR_KP (K INTEGER)");
  Ok("CREATE TABLE TR_KS (K SMALLINT, V VARCHAR(8))");
  Ok("CREATE TABLE TR_KL (K INTEGER, V VARCHAR(10))");
  Ok("INSERT INTO TR_KP (K) VALUES (1)");
  Ok("INSERT INTO TR_KP (K) VALUES (2)");
  Ok("INSERT INTO TR_KS (K, V) VALUES (7, 'seven')");
  Define(
      "CREATE TRIGGER TR_KT AFTER DELETE ON TR_KP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; DECLARE y VARCHAR(10); DECLARE c CURSOR FOR SELECT K, V FROM TR_KS; "
      "OPEN c; FETCH c INTO x, y; CLOSE c; INSERT INTO TR_KL (K, V) VALUES (x, y); END");
  client::Statement first(&session());
  client::Statement second(&session());
  ASSERT_EQ(first.Prepare("DELETE FROM TR_KP WHERE K = 1"), 0);
  ASSERT_EQ(second.Prepare("DELETE FROM TR_KP WHERE K = 2"), 0);
  EXPECT_EQ(second.Execute(), 0);
  EXPECT_EQ(first.Execute(), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT K, V FROM TR_KL"), (Rows{{"7", "seven"}, {"7", "seven"}}));
  EXPECT_EQ(Query("SELECT K FROM TR_KP"), Rows{});
}

// The same statement text in triggers of two tables reads each trigger's
// own transition table: the cache keeps a program for each, since the
// transition table's name stands for another table (whose columns lie
// elsewhere) in each.
TEST_F(TriggersRunTest, OneTextInTriggersOfTwoTablesReadsEachOnesTransitionTable) {
  Ok("CREATE TABLE TR_NA (A INTEGER, B INTEGER)");
  Ok("CREATE TABLE TR_NB (B INTEGER, A INTEGER)");
  Ok("CREATE TABLE TR_NL (A INTEGER)");
  for (const char* table : {"TR_NA", "TR_NB"}) {
    Define(std::string("CREATE TRIGGER ") + table + "_T AFTER INSERT ON " + table +
           " REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC "
           "INSERT INTO TR_NL (A) SELECT A FROM NT; END");
  }
  client::Statement into_a(&session());
  client::Statement into_b(&session());
  ASSERT_EQ(into_a.Prepare("INSERT INTO TR_NA (A, B) VALUES (1, 10)"), 0);
  ASSERT_EQ(into_b.Prepare("INSERT INTO TR_NB (B, A) VALUES (20, 2)"), 0);
  EXPECT_EQ(into_a.Execute(), 0);
  EXPECT_EQ(into_b.Execute(), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT A FROM TR_NL ORDER BY A"), (Rows{{"1"}, {"2"}}));
}

// A statement trigger's queries read its transition tables as any table:
// joined to a table reached by its key, inner and LEFT, grouped, in
// subqueries correlated and not, under DISTINCT, MIN and MAX, UNION and
// one query over both of an UPDATE's tables. Random deletes and updates
// (some touching no row) leave the rows SQLite's model gives, whose
// transition tables are tables filled with the rows the change met.
TEST_F(TriggersRunTest, QueriesOverTransitionTablesGiveSqlitesRows) {
  SqliteModel model;
  const char* const tables[] = {
      "CREATE TABLE TR_QT (K INTEGER PRIMARY KEY, G INTEGER, V VARCHAR(6))",
      "CREATE TABLE TR_QR (G INTEGER PRIMARY KEY, W INTEGER)",
      "CREATE TABLE TR_QA (Q INTEGER, A INTEGER, B INTEGER)"};
  for (const char* sql : tables) {
    Ok(sql);
    model.Exec(sql);
  }
  // The model's transition tables, laid out as TR_QT's rows.
  for (const char* name : {"GONE", "OT", "NT"})
    model.Exec(std::string("CREATE TABLE ") + name + " (K INTEGER, G INTEGER, V VARCHAR(6))");
  const std::vector<std::string> on_delete = {
      "INSERT INTO TR_QA (Q, A, B) SELECT 1, K, G FROM GONE",
      "INSERT INTO TR_QA (Q, A, B) SELECT 2, G, COUNT(*) FROM GONE GROUP BY G",
      "INSERT INTO TR_QA (Q, A, B) SELECT 3, D.K, R.W FROM GONE D, TR_QR R WHERE R.G = D.G",
      "INSERT INTO TR_QA (Q, A, B) SELECT 4, D.K, R.W FROM GONE D LEFT JOIN TR_QR R "
      "ON R.G = D.G",
      "INSERT INTO TR_QA (Q, A, B) SELECT 5, K, G FROM TR_QT WHERE G IN (SELECT G FROM GONE)",
      "INSERT INTO TR_QA (Q, A, B) SELECT 6, R.G, R.W FROM TR_QR R WHERE NOT EXISTS "
      "(SELECT 1 FROM GONE D WHERE D.G = R.G)",
      "INSERT INTO TR_QA (Q, A, B) SELECT 7, MIN(K), MAX(K) FROM GONE",
      "INSERT INTO TR_QA (Q, A, B) SELECT DISTINCT 8, G, 0 FROM GONE",
      "INSERT INTO TR_QA (Q, A, B) SELECT 9, K, G FROM GONE WHERE V IN "
      "(SELECT V FROM TR_QT) OR K > (SELECT MAX(G) FROM TR_QR)"};
  const std::vector<std::string> on_update = {
      "INSERT INTO TR_QA (Q, A, B) SELECT 11, O.K, N.G - O.G FROM OT O, NT N WHERE N.K = O.K",
      "INSERT INTO TR_QA (Q, A, B) SELECT 12, K, G FROM OT UNION SELECT 12, K, G FROM NT",
      "INSERT INTO TR_QA (Q, A, B) SELECT 13, N.K, R.W FROM NT N LEFT JOIN TR_QR R "
      "ON R.G = N.G WHERE R.W IS NULL OR R.W > 2",
      "INSERT INTO TR_QA (Q, A, B) SELECT 14, K, G FROM NT WHERE G NOT IN (SELECT G FROM OT)"};
  auto trigger = [](const std::string& name, const std::string& event,
                    const std::string& referencing, const std::vector<std::string>& body) {
    std::string sql = "CREATE TRIGGER " + name + " AFTER " + event + " ON TR_QT REFERENCING " +
                      referencing + " FOR EACH STATEMENT BEGIN ATOMIC ";
    for (const std::string& s : body) sql += s + "; ";
    return sql + "END";
  };
  Define(trigger("TR_XQD", "DELETE", "OLD TABLE AS GONE", on_delete));
  Define(trigger("TR_XQU", "UPDATE", "OLD TABLE AS OT NEW TABLE AS NT", on_update));
  std::mt19937 random(9911);
  std::vector<std::string> rows;
  for (int g = 0; g <= 4; ++g) {
    rows.push_back("INSERT INTO TR_QR (G, W) VALUES (" + std::to_string(g) + ", " +
                   std::to_string(random() % 5) + ")");
  }
  for (int k = 1; k <= 40; ++k) {
    rows.push_back("INSERT INTO TR_QT (K, G, V) VALUES (" + std::to_string(k) + ", " +
                   std::to_string(random() % 7) + ", 'v" + std::to_string(random() % 9) + "')");
  }
  for (const std::string& sql : rows) {
    Ok(sql);
    model.Exec(sql);
  }
  auto sorted = [](Rows r) {
    std::sort(r.begin(), r.end());
    return r;
  };
  for (int round = 0; round < 16; ++round) {
    const std::string a = std::to_string(random() % 45), b = std::to_string(random() % 7);
    const std::string where[] = {" WHERE K = " + a, " WHERE K > " + a + " AND G = " + b,
                                 " WHERE G = " + b + " OR K < 3", " WHERE K > 99"};
    const std::string& w = where[random() % 4];
    std::string sql;
    if (random() % 2 == 0) {
      sql = "DELETE FROM TR_QT" + w;
      model.Exec("DELETE FROM GONE; INSERT INTO GONE SELECT K, G, V FROM TR_QT" + w + "; " + sql);
      for (const std::string& s : on_delete) model.Exec(s);
    } else {
      sql = "UPDATE TR_QT SET G = G + " + std::to_string(1 + random() % 3) + w;
      model.Exec("DELETE FROM OT; INSERT INTO OT SELECT K, G, V FROM TR_QT" + w + "; " + sql +
                 "; DELETE FROM NT; INSERT INTO NT SELECT K, G, V FROM TR_QT WHERE K IN "
                 "(SELECT K FROM OT)");
      for (const std::string& s : on_update) model.Exec(s);
    }
    Ok(sql);
    const std::string audit = "SELECT Q, A, B FROM TR_QA";
    ASSERT_EQ(sorted(Query(audit)), sorted(model.Query(audit))) << "round " << round << ": " << sql;
    const std::string left = "SELECT K, G, V FROM TR_QT";
    ASSERT_EQ(sorted(Query(left)), sorted(model.Query(left))) << sql;
  }
  EXPECT_GT(model.Query("SELECT Q FROM TR_QA WHERE Q = 3").size(), 0u);
  EXPECT_GT(model.Query("SELECT Q FROM TR_QA WHERE Q = 11").size(), 0u);
}


}  // namespace

namespace {

// GET DIAGNOSTICS' statement items in a trigger: the number of conditions
// (at least 1), whether a transaction is active, whether conditions were
// left out, the kind of statement; each item is the one its keyword names
// (the entries were numbered in another order than the items).
TEST_F(TriggersRunTest, DiagnosticsStatementItems) {
  Ok("CREATE TABLE TR_GP (K INTEGER)");
  Ok("CREATE TABLE TR_GL (GN INTEGER, GT INTEGER, GM CHAR(1), GF VARCHAR(20), GD VARCHAR(20))");
  Ok("INSERT INTO TR_GP (K) VALUES (1)");
  Define(
      "CREATE TRIGGER TR_GT AFTER DELETE ON TR_GP FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE n INT DEFAULT -1; DECLARE t SMALLINT DEFAULT -1; DECLARE m CHAR(1); "
      "DECLARE f VARCHAR(20); DECLARE d VARCHAR(20) DEFAULT 'x'; "
      "GET DIAGNOSTICS n = NUMBER, t = TRANSACTION_ACTIVE, m = MORE, f = COMMAND_FUNCTION, "
      "d = DYNAMIC_FUNCTION; INSERT INTO TR_GL (GN, GT, GM, GF, GD) VALUES (n, t, m, f, d); END");
  Ok("DELETE FROM TR_GP");
  EXPECT_EQ(Query("SELECT GN, GT, GM, GF, GD FROM TR_GL"), (Rows{{"1", "1", "N", "CALL", ""}}));
}

// A trigger's cursor declared FOR UPDATE (with or without its columns)
// takes UPDATE and DELETE WHERE CURRENT OF on the row it stands on, as one
// without the clause does (it was refused, -14404, as a cursor that cannot
// be changed through); one over a sort is refused by the pairing and
// refuses the trigger's change, the rows left as they were.
TEST_F(TriggersRunTest, ACursorForUpdateTakesPositionedChanges) {
  Ok("CREATE TABLE TR_CUP (K INTEGER)");
  Ok("CREATE TABLE TR_CUR (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))");
  for (int k = 1; k <= 6; ++k)
    Ok("INSERT INTO TR_CUR (K, V) VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) +
       ")");
  struct Case {
    const char* query;
    int32_t refused;
  };
  const Case cases[] = {
      {"SELECT K FROM TR_CUR WHERE K <= 2 FOR UPDATE", 0},
      {"SELECT K FROM TR_CUR WHERE K > 2 AND K <= 4 FOR UPDATE OF V", 0},
      {"SELECT K FROM TR_CUR WHERE K > 4 ORDER BY K", -14404},
  };
  const Rows changed{{"1", "110"}, {"3", "130"}, {"5", "50"}, {"6", "60"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string trigger = "TR_CUT" + std::to_string(++n);
    Define("CREATE TRIGGER " + trigger +
           " AFTER INSERT ON TR_CUP FOR EACH STATEMENT BEGIN ATOMIC "
           "DECLARE x INT; DECLARE c CURSOR FOR " +
           c.query +
           "; OPEN c; FETCH c INTO x; UPDATE TR_CUR SET V = V + 100 WHERE CURRENT OF c; "
           "FETCH c INTO x; DELETE FROM TR_CUR WHERE CURRENT OF c; CLOSE c; END");
    if (c.refused == 0) {
      Ok("INSERT INTO TR_CUP (K) VALUES (" + std::to_string(n) + ")");
    } else {
      EXPECT_EQ(Refusal("INSERT INTO TR_CUP (K) VALUES (0)").first, c.refused);
    }
    Ok("DROP TRIGGER " + trigger);
  }
  EXPECT_EQ(Query("SELECT K, V FROM TR_CUR ORDER BY K"), changed);
  EXPECT_EQ(Query("SELECT K FROM TR_CUP ORDER BY K"), (Rows{{"1"}, {"2"}}));
}


// A trigger the administrator makes in another schema of its, on a table
// of that schema, its body naming the administrator's table unqualified:
// the making reads the name through the maker's path and accepts it, so
// every change of the table runs it as made.
TEST_F(TriggersRunTest, ATriggerInAnotherSchemaOfItsMakerRunsAsMade) {
  Ok("CREATE SCHEMA TRS_S");
  Ok("CREATE TABLE TRS_S.TRS_T (A INTEGER)");
  Ok("CREATE TABLE TRS_AUDIT (N INTEGER)");
  int32_t status = 0;
  {
    client::Statement s(&session());
    client::PrepareOptions options;
    options.kind = 3;
    status = s.Prepare("CREATE TRIGGER TRS_S.TRS_TR AFTER INSERT ON TRS_S.TRS_T REFERENCING NEW "
                       "TABLE AS nt BEGIN ATOMIC INSERT INTO TRS_AUDIT SELECT A FROM nt; END",
                       options);
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(session().Commit(), 0);
  const client::SqlOutcome o = Run("INSERT INTO TRS_S.TRS_T (A) VALUES (5)");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(o.status == 0 ? session().Commit() : session().Rollback(), 0);
  EXPECT_EQ(All("TRS_S.TRS_T"), (Rows{{"5"}}));
  EXPECT_EQ(Query("SELECT N FROM TRS_AUDIT"), (Rows{{"5"}}));
}

}  // namespace
