// INSTEAD OF triggers on a view, through a login over a real loopback
// socket: every change of the view's event (searched, of every row,
// INSERT with VALUES and with a query, positioned in a block) runs the
// trigger in place of the change. The view's table keeps its rows unless
// the trigger's body changes them, and the body sees the change's rows in
// its transition tables. PostgreSQL has no statement-level INSTEAD OF
// trigger, so the outcomes are written here: the rows the body leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/loopback_admin.h"

namespace instead_triggers {

using client_test::Rows;

class InsteadTriggersTest : public LoopbackAdminTest {
 protected:
  // The base table IT_B<n> (K its key; rows (1, 10), (2, 20), (3, 30)), its view IT_V<n>,
  // the log IT_L<n> and the source IT_S<n> (7, 70), (8, 80).
  std::string Make(int n) {
    const std::string s = std::to_string(n);
    Ok("CREATE TABLE IT_B" + s + " (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
    Ok("CREATE TABLE IT_L" + s + " (OP VARCHAR(10), K INTEGER, A INTEGER)");
    Ok("CREATE TABLE IT_S" + s + " (K INTEGER, A INTEGER)");
    for (int k = 1; k <= 3; ++k)
      Ok("INSERT INTO IT_B" + s + " VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) +
         ")");
    Ok("INSERT INTO IT_S" + s + " VALUES (7, 70)");
    Ok("INSERT INTO IT_S" + s + " VALUES (8, 80)");
    Ok("CREATE VIEW IT_V" + s + " AS SELECT K, A FROM IT_B" + s);
    return s;
  }
};

// Each event with and without transition tables, each form of its change:
// the base table holds what the body left there, the log what the body
// wrote; nothing of the change itself.
TEST_F(InsteadTriggersTest, TheTriggerRunsInPlaceOfEveryFormOfTheChange) {
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  struct Case {
    const char* event;
    const char* referencing;  // "" for none
    const char* body;         // $ stands for the case's number
    const char* change;
    Rows base;  // the base table after the change
    Rows log;   // the log after it
  };
  const Case cases[] = {
      {"DELETE",
       "",
       "INSERT INTO IT_L$ VALUES ('del', 0, 0);",
       "DELETE FROM IT_V$ WHERE K = 1",
       kBase,
       {{"del", "0", "0"}}},
      {"DELETE",
       "",
       "INSERT INTO IT_L$ VALUES ('del', 0, 0);",
       "DELETE FROM IT_V$",
       kBase,
       {{"del", "0", "0"}}},
      {"DELETE",
       "",
       "INSERT INTO IT_L$ VALUES ('del', 0, 0);",
       "DELETE FROM IT_V$ WHERE K > 5",
       kBase,
       {{"del", "0", "0"}}},
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO IT_L$ SELECT 'del', K, A FROM ot;",
       "DELETE FROM IT_V$ WHERE K = 1",
       kBase,
       {{"del", "1", "10"}}},
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO IT_L$ SELECT 'del', K, A FROM ot;",
       "DELETE FROM IT_V$",
       kBase,
       {{"del", "1", "10"}, {"del", "2", "20"}, {"del", "3", "30"}}},
      // The body deletes what the change asked for, itself.
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "DELETE FROM IT_B$ WHERE K IN (SELECT K FROM ot);",
       "DELETE FROM IT_V$ WHERE K <> 2",
       {{"2", "20"}},
       {}},
      {"UPDATE",
       "",
       "INSERT INTO IT_L$ VALUES ('upd', 0, 0);",
       "UPDATE IT_V$ SET A = 0 WHERE K = 2",
       kBase,
       {{"upd", "0", "0"}}},
      {"UPDATE",
       "",
       "INSERT INTO IT_L$ VALUES ('upd', 0, 0);",
       "UPDATE IT_V$ SET A = 0",
       kBase,
       {{"upd", "0", "0"}}},
      {"UPDATE",
       "REFERENCING OLD TABLE AS ot NEW TABLE AS nt",
       "INSERT INTO IT_L$ SELECT 'old', K, A FROM ot; "
       "INSERT INTO IT_L$ SELECT 'new', K, A FROM nt;",
       "UPDATE IT_V$ SET A = A + 1 WHERE K >= 2",
       kBase,
       {{"new", "2", "21"}, {"new", "3", "31"}, {"old", "2", "20"}, {"old", "3", "30"}}},
      {"UPDATE",
       "REFERENCING NEW TABLE AS nt",
       "UPDATE IT_B$ SET A = -1 WHERE K IN (SELECT K FROM nt);",
       "UPDATE IT_V$ SET A = 5",
       {{"1", "-1"}, {"2", "-1"}, {"3", "-1"}},
       {}},
      {"INSERT",
       "",
       "INSERT INTO IT_L$ VALUES ('ins', 0, 0);",
       "INSERT INTO IT_V$ VALUES (4, 40)",
       kBase,
       {{"ins", "0", "0"}}},
      {"INSERT",
       "",
       "INSERT INTO IT_L$ VALUES ('ins', 0, 0);",
       "INSERT INTO IT_V$ SELECT K, A FROM IT_S$",
       kBase,
       {{"ins", "0", "0"}}},
      {"INSERT",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO IT_L$ SELECT 'ins', K, A FROM nt;",
       "INSERT INTO IT_V$ SELECT K, A FROM IT_S$",
       kBase,
       {{"ins", "7", "70"}, {"ins", "8", "80"}}},
      // The body stores the view's new rows in its table, doubled.
      {"INSERT",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO IT_B$ SELECT K, A * 2 FROM nt;",
       "INSERT INTO IT_V$ VALUES (4, 40)",
       {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "80"}},
       {}},
      // Positioned changes in a block.
      {"UPDATE",
       "REFERENCING OLD TABLE AS ot NEW TABLE AS nt",
       "INSERT INTO IT_L$ SELECT 'old', K, A FROM ot; "
       "INSERT INTO IT_L$ SELECT 'new', K, A FROM nt;",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM IT_V$ WHERE K > 1 AND K < 3 "
       "FOR UPDATE OF A; OPEN c; FETCH c INTO x; UPDATE IT_V$ SET A = 99 WHERE CURRENT OF c; "
       "CLOSE c; END",
       kBase,
       {{"new", "2", "99"}, {"old", "2", "20"}}},
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO IT_L$ SELECT 'del', K, A FROM ot;",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM IT_V$ WHERE K > 1 AND K < 3 "
       "FOR UPDATE; OPEN c; FETCH c INTO x; DELETE FROM IT_V$ WHERE CURRENT OF c; CLOSE c; END",
       kBase,
       {{"del", "2", "20"}}},
      // The cursor reads its one row by the key's equality.
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO IT_L$ SELECT 'del', K, A FROM ot;",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM IT_V$ WHERE K = 3 FOR UPDATE; "
       "OPEN c; FETCH c INTO x; DELETE FROM IT_V$ WHERE CURRENT OF c; CLOSE c; END",
       kBase,
       {{"del", "3", "30"}}},
      // An UPDATE OF list: the trigger runs for a SET list naming one of
      // its columns; for another the change goes to the view's table.
      {"UPDATE OF A",
       "REFERENCING OLD TABLE AS ot NEW TABLE AS nt",
       "INSERT INTO IT_L$ SELECT 'old', K, A FROM ot; "
       "INSERT INTO IT_L$ SELECT 'new', K, A FROM nt;",
       "UPDATE IT_V$ SET A = A + 1 WHERE K = 2",
       kBase,
       {{"new", "2", "21"}, {"old", "2", "20"}}},
      {"UPDATE OF A",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO IT_L$ SELECT 'new', K, A FROM nt;",
       "UPDATE IT_V$ SET K = K + 10 WHERE K = 2",
       {{"1", "10"}, {"3", "30"}, {"12", "20"}},
       {}},
      {"UPDATE OF K, A",
       "",
       "INSERT INTO IT_L$ VALUES ('upd', 0, 0);",
       "UPDATE IT_V$ SET A = 1 WHERE K = 9",
       kBase,
       {{"upd", "0", "0"}}},
      {"UPDATE OF K",
       "",
       "INSERT INTO IT_L$ VALUES ('upd', 0, 0);",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM IT_V$ WHERE K = 2 FOR UPDATE OF A; "
       "OPEN c; FETCH c INTO x; UPDATE IT_V$ SET A = 99 WHERE CURRENT OF c; CLOSE c; END",
       {{"1", "10"}, {"2", "99"}, {"3", "30"}},
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string s = Make(++n);
    auto numbered = [&s](std::string text) {
      for (size_t p; (p = text.find('$')) != std::string::npos;) text.replace(p, 1, s);
      return text;
    };
    Define("CREATE TRIGGER IT_T" + s + " INSTEAD OF " + c.event + " ON IT_V" + s + " " +
           c.referencing + " FOR EACH STATEMENT BEGIN ATOMIC " + numbered(c.body) + " END");
    const std::string change = numbered(c.change);
    Ok(change);
    EXPECT_EQ(Query("SELECT K, A FROM IT_B" + s + " ORDER BY K"), c.base) << change;
    EXPECT_EQ(Query("SELECT OP, K, A FROM IT_L" + s + " ORDER BY OP, K"), c.log) << change;
  }
}

}  // namespace instead_triggers

namespace instead_triggers {

// Through a view of a table without a key of its own, an instead trigger's
// new transition table holds every row of an INSERT ... SELECT, rows alike
// too, as the table's own AFTER trigger's does; the statement run twice
// gives them again (the rows had no internal key where no INS ran, and
// the transition table kept one of them).
TEST_F(InsteadTriggersTest, ANewTransitionTableKeepsEveryRowOfATableWithoutKey) {
  Ok("CREATE TABLE IK_B (K INTEGER, A INTEGER)");
  Ok("CREATE TABLE IK_S (K INTEGER, A INTEGER)");
  Ok("CREATE TABLE IK_L (W VARCHAR(10), K INTEGER, A INTEGER)");
  for (const char* row : {"(7, 70)", "(8, 80)", "(8, 80)"})
    Ok(std::string("INSERT INTO IK_S VALUES ") + row);
  Define(
      "CREATE TRIGGER IK_A AFTER INSERT ON IK_B REFERENCING NEW TABLE AS nt FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO IK_L SELECT 'after', K, A FROM nt; END");
  Ok("CREATE VIEW IK_V AS SELECT K, A FROM IK_B");
  Define(
      "CREATE TRIGGER IK_I INSTEAD OF INSERT ON IK_V REFERENCING NEW TABLE AS nt FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO IK_L SELECT 'instead', K, A FROM nt; END");
  const Rows three = {{"7", "70"}, {"8", "80"}, {"8", "80"}};
  for (int run = 1; run <= 2; ++run) {
    Ok("DELETE FROM IK_L");
    Ok("INSERT INTO IK_V SELECT K, A FROM IK_S");
    EXPECT_EQ(Query("SELECT K, A FROM IK_L WHERE W = 'instead' ORDER BY K"), three) << run;
    EXPECT_EQ(Query("SELECT K, A FROM IK_L WHERE W = 'after' ORDER BY K"), Rows{}) << run;
    EXPECT_EQ(Query("SELECT K, A FROM IK_B"), Rows{}) << run;
  }
  Ok("INSERT INTO IK_B SELECT K, A FROM IK_S");
  EXPECT_EQ(Query("SELECT K, A FROM IK_L WHERE W = 'after' ORDER BY K"), three);
}

}  // namespace instead_triggers

namespace instead_triggers {

// Through a view that chooses rows by its WHERE (and one over it choosing
// more), an instead trigger's transition tables hold every row of the
// change, those outside the view's WHERE too: a row inserted or updated to
// values the view would not show, one of NULLs; read in an outer join
// (whose view operand is filled apart) they are the change's rows too, not
// every row of the view's table. Before, the view's WHERE chose among the
// new rows and the outer join read the whole table.
TEST_F(InsteadTriggersTest, TransitionRowsOutsideTheViewsWhereAreKept) {
  Ok("CREATE TABLE IW_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE IW_L (OP VARCHAR(10), K INTEGER, A INTEGER)");
  Ok("CREATE TABLE IW_O (K INTEGER)");
  for (const char* row : {"(1, 10)", "(2, 20)", "(3, 30)"})
    Ok(std::string("INSERT INTO IW_B VALUES ") + row);
  for (const char* k : {"1", "2", "3"}) Ok(std::string("INSERT INTO IW_O VALUES (") + k + ")");
  Ok("CREATE VIEW IW_W AS SELECT K, A FROM IW_B WHERE A < 30");
  Ok("CREATE VIEW IW_V AS SELECT A, K FROM IW_W WHERE K > 1");
  Define(
      "CREATE TRIGGER IW_I INSTEAD OF INSERT ON IW_V REFERENCING NEW TABLE AS nt FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO IW_L SELECT 'ins', K, A FROM nt; END");
  Define(
      "CREATE TRIGGER IW_U INSTEAD OF UPDATE ON IW_V REFERENCING OLD TABLE AS ot NEW TABLE AS "
      "nt FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IW_L SELECT 'old', K, A FROM ot; "
      "INSERT INTO IW_L SELECT 'new', K, A FROM nt; INSERT INTO IW_L SELECT 'oj', IW_O.K, "
      "nt.A FROM IW_O LEFT OUTER JOIN nt ON IW_O.K = nt.K; END");
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  struct Case {
    const char* change;
    Rows log;
  };
  const Case cases[] = {
      {"INSERT INTO IW_V (K, A) VALUES (0, 5)", {{"ins", "0", "5"}}},
      {"INSERT INTO IW_V (K, A) VALUES (9, 99)", {{"ins", "9", "99"}}},
      {"INSERT INTO IW_V (K, A) VALUES (NULL, NULL)", {{"ins", "NULL", "NULL"}}},
      {"INSERT INTO IW_V (K, A) SELECT K - 1, A FROM IW_B",
       {{"ins", "0", "10"}, {"ins", "1", "20"}, {"ins", "2", "30"}}},
      {"UPDATE IW_V SET K = K - 2, A = 99",
       {{"new", "0", "99"},
        {"oj", "1", "NULL"},
        {"oj", "2", "NULL"},
        {"oj", "3", "NULL"},
        {"old", "2", "20"}}},
      {"UPDATE IW_V SET A = A + 1",
       {{"new", "2", "21"},
        {"oj", "1", "NULL"},
        {"oj", "2", "21"},
        {"oj", "3", "NULL"},
        {"old", "2", "20"}}},
      {"UPDATE IW_V SET A = 0 WHERE K > 5",
       {{"oj", "1", "NULL"}, {"oj", "2", "NULL"}, {"oj", "3", "NULL"}}},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM IW_L");
    Ok(c.change);
    EXPECT_EQ(Query("SELECT OP, K, A FROM IW_L ORDER BY OP, K"), c.log) << c.change;
    EXPECT_EQ(Query("SELECT K, A FROM IW_B ORDER BY K"), kBase) << c.change;
  }
}

}  // namespace instead_triggers

namespace instead_triggers {

// A change through a view with an instead trigger changes no row of the
// view's table, so that table's own statement triggers do not fire; when
// the instead trigger's body changes the table, its statements fire them.
// Before, every change through the view fired the table's AFTER trigger
// of the event as well.
TEST_F(InsteadTriggersTest, TheViewsTableKeepsItsOwnTriggersStill) {
  Ok("CREATE TABLE IA_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE IA_L (W VARCHAR(20))");
  Ok("INSERT INTO IA_B VALUES (1, 10)");
  // The table's triggers first: a table a view uses takes no trigger.
  const std::vector<std::string> events = {"INSERT", "UPDATE", "DELETE"};
  for (const std::string& e : events)
    Define("CREATE TRIGGER IA_A" + e.substr(0, 1) + " AFTER " + e +
           " ON IA_B FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IA_L VALUES ('table " + e +
           "'); END");
  Ok("CREATE VIEW IA_V AS SELECT K, A FROM IA_B");
  Ok("CREATE VIEW IA_W AS SELECT K, A FROM IA_B");
  for (const std::string& e : events)
    Define("CREATE TRIGGER IA_V" + e.substr(0, 1) + " INSTEAD OF " + e +
           " ON IA_V FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IA_L VALUES ('view " + e +
           "'); END");
  // IA_W's trigger makes the change itself.
  Define(
      "CREATE TRIGGER IA_WU INSTEAD OF UPDATE ON IA_W REFERENCING NEW TABLE AS nt FOR EACH "
      "STATEMENT BEGIN ATOMIC UPDATE IA_B SET A = A - 3 WHERE K IN (SELECT K FROM nt); END");
  struct Case {
    const char* change;
    Rows log;
    Rows base;
  };
  const Case cases[] = {
      {"INSERT INTO IA_V VALUES (2, 20)", {{"view INSERT"}}, {{"1", "10"}}},
      {"INSERT INTO IA_V SELECT K + 5, A FROM IA_B", {{"view INSERT"}}, {{"1", "10"}}},
      {"UPDATE IA_V SET A = 0", {{"view UPDATE"}}, {{"1", "10"}}},
      {"UPDATE IA_V SET A = 0 WHERE K = 1", {{"view UPDATE"}}, {{"1", "10"}}},
      {"DELETE FROM IA_V WHERE K = 1", {{"view DELETE"}}, {{"1", "10"}}},
      {"DELETE FROM IA_V", {{"view DELETE"}}, {{"1", "10"}}},
      {"UPDATE IA_W SET A = 7", {{"table UPDATE"}}, {{"1", "7"}}},
      {"UPDATE IA_B SET A = 10", {{"table UPDATE"}}, {{"1", "10"}}},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM IA_L");
    Ok(c.change);
    EXPECT_EQ(Query("SELECT W FROM IA_L ORDER BY W"), c.log) << c.change;
    EXPECT_EQ(Query("SELECT K, A FROM IA_B ORDER BY K"), c.base) << c.change;
  }
}

}  // namespace instead_triggers
