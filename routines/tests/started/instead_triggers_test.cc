// INSTEAD OF triggers on a view, through a login over a real loopback
// socket: every change of the view's event (searched, of every row,
// INSERT with VALUES and with a query, positioned in a block) runs the
// trigger in place of the change. The view's table keeps its rows unless
// the trigger's body changes them, and the body sees the change's rows in
// its transition tables. PostgreSQL has no statement-level INSTEAD OF
// trigger, so the outcomes are written here: the rows the body leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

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

  // The table <p>_B (K its key; rows (1, 10), (2, 20), (4, 40)), the log
  // <p>_L (OP, K, A, E) and the view <p>_F (K, A, E) computing E = A * 2,
  // whose instead triggers of DELETE and UPDATE log their transition rows.
  void MakeComputed(const std::string& p) {
    Ok("CREATE TABLE " + p + "_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
    Ok("CREATE TABLE " + p + "_L (OP VARCHAR(10), K INTEGER, A INTEGER, E INTEGER)");
    for (const char* row : {"(1, 10)", "(2, 20)", "(4, 40)"})
      Ok("INSERT INTO " + p + "_B VALUES " + row);
    Ok("CREATE VIEW " + p + "_F (K, A, E) AS SELECT K, A, A * 2 FROM " + p + "_B");
    Define("CREATE TRIGGER " + p + "_FD INSTEAD OF DELETE ON " + p +
           "_F REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO " + p +
           "_L SELECT 'del', K, A, E FROM OT; END");
    Define("CREATE TRIGGER " + p + "_FU INSTEAD OF UPDATE ON " + p +
           "_F REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC "
           "INSERT INTO " + p + "_L SELECT 'old', K, A, E FROM OT; INSERT INTO " + p +
           "_L SELECT 'new', K, A, E FROM NT; END");
  }
};

// `text` with $ standing for the case's number `n` and # for `view`.
std::string Fill(std::string text, const std::string& n, const std::string& view) {
  for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, n);
  for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, view);
  return text;
}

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

namespace instead_triggers {

// A view that is not updatable (a join, a grouping, DISTINCT) is changed
// through its instead trigger of the change's event: the trigger's
// transition tables hold the view's rows the change selects (an UPDATE's
// new rows those rows with the SET applied, an INSERT's the values), and
// the view's tables keep their rows unless the body changes them. Before,
// every such change was refused -12258. PostgreSQL has no statement-level
// INSTEAD OF trigger: the outcomes are written here.
TEST_F(InsteadTriggersTest, AViewThatIsNotUpdatableIsChangedByItsInsteadTrigger) {
  // The tables NB<n> (1, 10), (2, 20), (3, 30) and NC<n> (1, 100), (2, 200).
  const char* kViews[] = {
      "CREATE VIEW NV$ AS SELECT NB$.K, NB$.A, NC$.N FROM NB$, NC$ WHERE NB$.K = NC$.K",
      "CREATE VIEW NV$ AS SELECT K, MAX(A) AS A, COUNT(*) AS N FROM NB$ WHERE K < 3 GROUP BY K",
      "CREATE VIEW NV$ AS SELECT DISTINCT NB$.K, NB$.A, NC$.N FROM NB$, NC$ "
      "WHERE NB$.K = NC$.K",
  };
  // The view's rows, each kind alike: (1, 10, x), (2, 20, y).
  const char* kN[][2] = {{"100", "200"}, {"1", "1"}, {"100", "200"}};
  const Rows kB = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  struct Case {
    const char* event;
    const char* referencing;
    const char* body;  // $ the case's number
    const char* change;
    Rows log;  // n1, n2 stand for the view's third column
    Rows base;
  };
  const Case cases[] = {
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO NL$ SELECT 'del', K, A, N FROM ot;",
       "DELETE FROM NV$ WHERE K = 2",
       {{"del", "2", "20", "n2"}},
       kB},
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO NL$ SELECT 'del', K, A, N FROM ot;",
       "DELETE FROM NV$",
       {{"del", "1", "10", "n1"}, {"del", "2", "20", "n2"}},
       kB},
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "INSERT INTO NL$ SELECT 'del', K, A, N FROM ot;",
       "DELETE FROM NV$ WHERE A > 500",
       {},
       kB},
      {"DELETE",
       "",
       "INSERT INTO NL$ VALUES ('del', 0, 0, 0);",
       "DELETE FROM NV$ WHERE K = 1",
       {{"del", "0", "0", "0"}},
       kB},
      {"DELETE",
       "",
       "INSERT INTO NL$ VALUES ('del', 0, 0, 0);",
       "DELETE FROM NV$",
       {{"del", "0", "0", "0"}},
       kB},
      // The body deletes what the change asked for, itself.
      {"DELETE",
       "REFERENCING OLD TABLE AS ot",
       "DELETE FROM NB$ WHERE K IN (SELECT K FROM ot);",
       "DELETE FROM NV$ WHERE K <> 2",
       {},
       {{"2", "20"}, {"3", "30"}}},
      {"UPDATE",
       "REFERENCING OLD TABLE AS ot NEW TABLE AS nt",
       "INSERT INTO NL$ SELECT 'old', K, A, N FROM ot; "
       "INSERT INTO NL$ SELECT 'new', K, A, N FROM nt;",
       "UPDATE NV$ SET A = A + 1 WHERE K = 2",
       {{"new", "2", "21", "n2"}, {"old", "2", "20", "n2"}},
       kB},
      {"UPDATE",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO NL$ SELECT 'new', K, A, N FROM nt;",
       "UPDATE NV$ SET A = 0, K = K + 5",
       {{"new", "6", "0", "n1"}, {"new", "7", "0", "n2"}},
       kB},
      {"UPDATE",
       "",
       "INSERT INTO NL$ VALUES ('upd', 0, 0, 0);",
       "UPDATE NV$ SET A = 0",
       {{"upd", "0", "0", "0"}},
       kB},
      {"UPDATE",
       "",
       "INSERT INTO NL$ VALUES ('upd', 0, 0, 0);",
       "UPDATE NV$ SET A = 0 WHERE K = 1",
       {{"upd", "0", "0", "0"}},
       kB},
      {"UPDATE",
       "REFERENCING NEW TABLE AS nt",
       "UPDATE NB$ SET A = A * 3 WHERE K IN (SELECT K FROM nt);",
       "UPDATE NV$ SET A = A * 3 WHERE K = 1",
       {},
       {{"1", "30"}, {"2", "20"}, {"3", "30"}}},
      {"INSERT",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO NL$ SELECT 'ins', K, A, N FROM nt;",
       "INSERT INTO NV$ VALUES (9, 90, 900)",
       {{"ins", "9", "90", "900"}},
       kB},
      {"INSERT",
       "",
       "INSERT INTO NL$ VALUES ('ins', 0, 0, 0);",
       "INSERT INTO NV$ SELECT K + 10, A, 0 FROM NB$ WHERE K > 1",
       {{"ins", "0", "0", "0"}},
       kB},
      {"INSERT",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO NL$ SELECT 'ins', K, A, N FROM nt;",
       "INSERT INTO NV$ SELECT K + 10, A, 0 FROM NB$ WHERE K > 1",
       {{"ins", "12", "20", "0"}, {"ins", "13", "30", "0"}},
       kB},
      {"INSERT",
       "",
       "INSERT INTO NL$ VALUES ('ins', 0, 0, 0);",
       "INSERT INTO NV$ VALUES (9, 9, 9)",
       {{"ins", "0", "0", "0"}},
       kB},
      {"INSERT",
       "REFERENCING NEW TABLE AS nt",
       "INSERT INTO NB$ SELECT K, A FROM nt;",
       "INSERT INTO NV$ VALUES (4, 40, 0)",
       {},
       {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}}},
  };
  int n = 0;
  for (size_t v = 0; v < std::size(kViews); ++v) {
    for (const Case& c : cases) {
      const std::string s = std::to_string(++n);
      auto numbered = [&s](std::string text) {
        for (size_t p; (p = text.find('$')) != std::string::npos;) text.replace(p, 1, s);
        return text;
      };
      Ok(numbered("CREATE TABLE NB$ (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))"));
      Ok(numbered("CREATE TABLE NC$ (K INTEGER NOT NULL, N INTEGER, PRIMARY KEY (K))"));
      Ok(numbered("CREATE TABLE NL$ (OP VARCHAR(10), K INTEGER, A INTEGER, N INTEGER)"));
      for (const char* row : {"(1, 10)", "(2, 20)", "(3, 30)"})
        Ok(numbered("INSERT INTO NB$ VALUES ") + row);
      for (const char* row : {"(1, 100)", "(2, 200)"})
        Ok(numbered("INSERT INTO NC$ VALUES ") + row);
      Ok(numbered(kViews[v]));
      Define(numbered(std::string("CREATE TRIGGER NT$ INSTEAD OF ") + c.event + " ON NV$ " +
                      c.referencing + " FOR EACH STATEMENT BEGIN ATOMIC " + c.body + " END"));
      const std::string change = numbered(c.change);
      Ok(change);
      Rows log = c.log;
      for (auto& row : log)
        for (auto& value : row)
          if (value == "n1" || value == "n2") value = kN[v][value == "n1" ? 0 : 1];
      EXPECT_EQ(Query(numbered("SELECT OP, K, A, N FROM NL$ ORDER BY OP, K")), log)
          << change << " / " << kViews[v];
      EXPECT_EQ(Query(numbered("SELECT K, A FROM NB$ ORDER BY K")), c.base)
          << change << " / " << kViews[v];
      EXPECT_EQ(Query(numbered("SELECT K, N FROM NC$ ORDER BY K")),
                (Rows{{"1", "100"}, {"2", "200"}}))
          << change;
    }
  }
}

// A view of one table computing a column, changed through its instead
// triggers with a condition on that column: with transition tables the
// triggers read the view's rows, the computed column's values among them
// (it was refused -12258 "E is computed by the view"); without them the
// view's query finds the rows just the same. A condition on its plain
// column still runs the trigger. A grouped view's condition on its
// aggregate finds the groups the trigger takes. No change reaches the
// table.
TEST_F(InsteadTriggersTest, AConditionOnAComputedColumnOfAViewOfOneTable) {
  Ok("CREATE TABLE CE_A (K INTEGER, A INTEGER)");
  Ok("CREATE TABLE CE_L (OP VARCHAR(10), K INTEGER, E INTEGER)");
  Ok("INSERT INTO CE_A VALUES (1, 10)");
  Ok("INSERT INTO CE_A VALUES (2, 20)");
  Ok("CREATE VIEW CE_E AS SELECT K, A + 1 AS E FROM CE_A");
  Ok("CREATE VIEW CE_F AS SELECT K, A + 1 AS E FROM CE_A");
  Ok("CREATE VIEW CE_M AS SELECT K, MAX(A) AS M FROM CE_A GROUP BY K");
  Define(
      "CREATE TRIGGER CE_ED INSTEAD OF DELETE ON CE_E REFERENCING OLD TABLE AS OT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO CE_L SELECT 'del', K, E FROM OT; END");
  Define(
      "CREATE TRIGGER CE_EU INSTEAD OF UPDATE ON CE_E REFERENCING OLD TABLE AS OT NEW TABLE AS "
      "NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO CE_L SELECT 'upd', K, E FROM NT; END");
  Define(
      "CREATE TRIGGER CE_FD INSTEAD OF DELETE ON CE_F FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO CE_L VALUES ('fdel', 0, 0); END");
  Define(
      "CREATE TRIGGER CE_FU INSTEAD OF UPDATE ON CE_F FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO CE_L VALUES ('fupd', 0, 0); END");
  Define(
      "CREATE TRIGGER CE_MD INSTEAD OF DELETE ON CE_M REFERENCING OLD TABLE AS OT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO CE_L SELECT 'mdel', K, M FROM OT; END");
  Define(
      "CREATE TRIGGER CE_MU INSTEAD OF UPDATE ON CE_M FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO CE_L VALUES ('mupd', 0, 0); END");
  Ok("DELETE FROM CE_E WHERE E < 20");
  Ok("UPDATE CE_E SET K = 5 WHERE E > 15");
  Ok("UPDATE CE_E SET K = 6 WHERE K > 1 AND E > 15");
  EXPECT_EQ(Query("SELECT OP, K, E FROM CE_L ORDER BY OP, K"),
            (Rows{{"del", "1", "11"}, {"upd", "5", "21"}, {"upd", "6", "21"}}));
  Ok("DELETE FROM CE_L");
  Ok("DELETE FROM CE_E WHERE K = 1");
  Ok("UPDATE CE_F SET K = 9 WHERE K = 2");
  Ok("DELETE FROM CE_M WHERE M > 15");
  Ok("UPDATE CE_M SET K = 9 WHERE M < 15");
  // Triggers without transition tables take the change the computed
  // column's condition finds; one that finds no row, and one of every row,
  // run them all the same.
  Ok("DELETE FROM CE_F WHERE E = 21");
  Ok("UPDATE CE_F SET K = 9 WHERE E > 100");
  Ok("DELETE FROM CE_F");
  EXPECT_EQ(Query("SELECT OP, K, E FROM CE_L ORDER BY OP"), (Rows{{"del", "1", "11"},
                                                                  {"fdel", "0", "0"},
                                                                  {"fdel", "0", "0"},
                                                                  {"fupd", "0", "0"},
                                                                  {"fupd", "0", "0"},
                                                                  {"mdel", "2", "20"},
                                                                  {"mupd", "0", "0"}}));
  EXPECT_EQ(Query("SELECT K, A FROM CE_A ORDER BY K"), (Rows{{"1", "10"}, {"2", "20"}}));
}

// A view made over a view after the inner view's instead trigger (the
// other order is refused at CREATE TRIGGER): a change through the outer
// view, one or two levels above, went past the trigger to the table (the
// table changed, the trigger never ran). It is refused -12258 naming the
// inner view, for each event and form, with and without transition tables;
// the table and the log stay as they were, and the change through the inner
// view itself still runs its trigger. Meanwhile a second session holds an
// uncommitted row of the table, which it commits untouched.
TEST_F(InsteadTriggersTest, AChangeThroughAViewOverAViewWithAnInsteadTriggerIsRefused) {
  struct Case {
    const char* event;
    const char* referencing;
    const char* logged;  // the body's select list and FROM; $ the case's number
    const char* change;  // # the view changed
  };
  const Case cases[] = {
      {"UPDATE", "REFERENCING OLD TABLE AS OT NEW TABLE AS NT", "'upd', K, A FROM NT",
       "UPDATE #$ SET A = 0 WHERE K = 1"},
      {"UPDATE", "", "'upd', 0, 0 FROM IT_S$ WHERE K = 7", "UPDATE #$ SET A = 0"},
      {"UPDATE", "", "'upd', 0, 0 FROM IT_S$ WHERE K = 7",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM #$ WHERE K = 2 FOR UPDATE OF A; "
       "OPEN c; FETCH c INTO x; UPDATE #$ SET A = 99 WHERE CURRENT OF c; CLOSE c; END"},
      {"DELETE", "REFERENCING OLD TABLE AS OT", "'del', K, A FROM OT", "DELETE FROM #$"},
      {"DELETE", "", "'del', 0, 0 FROM IT_S$ WHERE K = 7", "DELETE FROM #$ WHERE K = 2"},
      {"DELETE", "", "'del', 0, 0 FROM IT_S$ WHERE K = 7",
       "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM #$ WHERE K > 1 FOR UPDATE; "
       "OPEN c; FETCH c INTO x; DELETE FROM #$ WHERE CURRENT OF c; CLOSE c; END"},
      {"INSERT", "REFERENCING NEW TABLE AS NT", "'ins', K, A FROM NT",
       "INSERT INTO #$ VALUES (5, 50)"},
      {"INSERT", "", "'ins', 0, 0 FROM IT_S$ WHERE K = 7", "INSERT INTO #$ SELECT K, A FROM IT_S$"},
  };
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  int number = 60;
  for (const Case& c : cases) {
    const std::string n = Make(number++);
    SCOPED_TRACE(Fill(c.change, n, "IT_W"));
    Define(Fill(std::string("CREATE TRIGGER IT_T$ INSTEAD OF ") + c.event + " ON IT_V$ " +
                    c.referencing + " FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IT_L$ SELECT " +
                    c.logged + "; END",
                n, ""));
    Ok("CREATE VIEW IT_W" + n + " AS SELECT K, A FROM IT_V" + n);
    Ok("CREATE VIEW IT_X" + n + " AS SELECT A, K FROM IT_W" + n + " WHERE K > 0");
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(Run(*other.session, "INSERT INTO IT_B" + n + " VALUES (4, 40)"), 0);
    for (const char* outer : {"IT_W", "IT_X"}) {
      const client::SqlOutcome refused = client::RunSql(&session(), Fill(c.change, n, outer));
      EXPECT_EQ(session().Rollback(), 0);
      const std::string text = client::FormatError(refused);
      EXPECT_EQ(refused.conditions.empty() ? refused.status : refused.conditions[0].native_error,
                -12258)
          << outer << ": " << text;
      EXPECT_NE(text.find("SYSADM.IT_V" + n + ", whose INSTEAD OF " + c.event), std::string::npos)
          << text;
      EXPECT_EQ(Query("SELECT K, A FROM IT_B" + n + " ORDER BY K"), kBase);
      EXPECT_EQ(Query("SELECT COUNT(*) FROM IT_L" + n), Rows{{"0"}});
    }
    EXPECT_EQ(other.session->Commit(), 0);
    Ok(Fill(c.change, n, "IT_V"));
    Rows base = kBase;
    base.push_back({"4", "40"});
    EXPECT_EQ(Query("SELECT K, A FROM IT_B" + n + " ORDER BY K"), base);
    EXPECT_NE(Query("SELECT COUNT(*) FROM IT_L" + n), Rows{{"0"}});
  }
  // A trigger of another event, or a view read only by the outer view's
  // subquery, leaves the change through the outer view to the table.
  const std::string n = Make(number);
  Define("CREATE TRIGGER IT_T" + n + " INSTEAD OF DELETE ON IT_V" + n +
         " FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IT_L" + n + " VALUES ('del', 0, 0); END");
  Ok("CREATE VIEW IT_W" + n + " AS SELECT K, A FROM IT_V" + n);
  Ok("CREATE VIEW IT_Q" + n + " AS SELECT K, A FROM IT_B" + n + " WHERE K IN (SELECT K FROM IT_V" +
     n + ")");
  Ok("UPDATE IT_W" + n + " SET A = 0 WHERE K = 1");
  Ok("DELETE FROM IT_Q" + n + " WHERE K = 3");
  EXPECT_EQ(Query("SELECT K, A FROM IT_B" + n + " ORDER BY K"), (Rows{{"1", "0"}, {"2", "20"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM IT_L" + n), Rows{{"0"}});
}

// Without an instead trigger of the change's event a view that is not
// updatable refuses the change, as before; one of another event does not
// make it changeable.
TEST_F(InsteadTriggersTest, AViewThatIsNotUpdatableRefusesAnEventWithoutItsTrigger) {
  Ok("CREATE TABLE NR_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE NR_C (K INTEGER NOT NULL, N INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE NR_L (W VARCHAR(10))");
  Ok("INSERT INTO NR_B VALUES (1, 10)");
  Ok("INSERT INTO NR_C VALUES (1, 100)");
  Ok("CREATE VIEW NR_V AS SELECT NR_B.K, NR_B.A, NR_C.N FROM NR_B, NR_C WHERE NR_B.K = NR_C.K");
  Define(
      "CREATE TRIGGER NR_T INSTEAD OF DELETE ON NR_V FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO NR_L VALUES ('del'); END");
  for (const char* change : {"UPDATE NR_V SET A = 1", "UPDATE NR_V SET A = 1 WHERE K = 1",
                             "INSERT INTO NR_V VALUES (2, 20, 200)"})
    EXPECT_EQ(Outcome(change).first, -12258) << change;
  Ok("DELETE FROM NR_V");
  EXPECT_EQ(Query("SELECT W FROM NR_L"), Rows{{"del"}});
  EXPECT_EQ(Query("SELECT K, A FROM NR_B"), (Rows{{"1", "10"}}));
}

// A second session holds uncommitted rows in a table of the view while
// the first changes through the view: the change's rows are the view's
// rows the first session may read (the other's rows once committed), and
// neither session's rows are changed by it.
TEST_F(InsteadTriggersTest, AChangeThroughAJoinViewBesideAnotherSessionsRows) {
  Ok("CREATE TABLE NS_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE NS_C (K INTEGER NOT NULL, N INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE NS_L (K INTEGER, A INTEGER, N INTEGER)");
  Ok("INSERT INTO NS_B VALUES (1, 10)");
  for (const char* row : {"(1, 100)", "(2, 200)"})
    Ok(std::string("INSERT INTO NS_C VALUES ") + row);
  Ok("CREATE VIEW NS_V AS SELECT NS_B.K, NS_B.A, NS_C.N FROM NS_B, NS_C WHERE NS_B.K = NS_C.K");
  Define(
      "CREATE TRIGGER NS_T INSTEAD OF DELETE ON NS_V REFERENCING OLD TABLE AS ot FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO NS_L SELECT K, A, N FROM ot; END");
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO NS_B VALUES (2, 20)"), 0);
  Ok("DELETE FROM NS_V WHERE K = 1");
  EXPECT_EQ(Query("SELECT K, A, N FROM NS_L ORDER BY K"), (Rows{{"1", "10", "100"}}));
  EXPECT_EQ(other.session->Commit(), 0);
  Ok("DELETE FROM NS_L");
  Ok("DELETE FROM NS_V");
  EXPECT_EQ(Query("SELECT K, A, N FROM NS_L ORDER BY K"),
            (Rows{{"1", "10", "100"}, {"2", "20", "200"}}));
  EXPECT_EQ(Query("SELECT K, A FROM NS_B ORDER BY K"), (Rows{{"1", "10"}, {"2", "20"}}));
}

}  // namespace instead_triggers

namespace instead_triggers {

// A join, a grouped and a DISTINCT view against PostgreSQL 15's recorded
// outcomes (routines/tests/data/instead_views.sql, recorded by
// scripts/instead_views_pg15.sh): each change refused until a trigger of
// its event stands, then every searched, whole and INSERT ... VALUES or
// SELECT change logs the view's rows the change names (an UPDATE's old
// and new rows) and leaves the base tables as the bodies leave them. Last,
// AFTER triggers' transition tables of tables changed by INSERT ... SELECT
// and subqueries over tables with shorter and longer rows. Then instead
// triggers whose bodies read a view's computed columns (an aggregate, an
// expression) from their transition tables, two on one view; a grouped
// view's INSERT ... SELECT from itself through its trigger; last, a view
// of one table computing a column whose triggers keep transition tables,
// changed with conditions on and values for that column.
TEST_F(InsteadTriggersTest, ViewsThatAreNotUpdatableAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  // PostgreSQL refuses a change of a view it cannot change with 55000.
  const client_test::PgDifference differences[] = {
      {-12258, "55", "a view no change goes through: syntax or access rule class"},
      {-12270, "55",
       "a view computing every column: its creator holds no privilege of the change"}};
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/instead_views.sql",
                                             data + "/instead_views_pg15.txt", differences,
                                             client_test::DefiningRoutines(session())),
            284u);
}

// Views made over a view with instead triggers, one and two levels up,
// against PostgreSQL 15's recorded outcomes (instead_view_chains.sql,
// recorded by scripts/instead_view_chains_pg15.sh): PostgreSQL runs the
// inner view's trigger for each searched, whole-table and INSERT ...
// VALUES or SELECT change through them, refused here; the table keeps its
// rows in both. Changes through the inner view log the same rows, and a
// trigger of another event leaves the change to the table in both.
TEST_F(InsteadTriggersTest, ViewsOverAViewWithInsteadTriggersAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const client_test::PgDifference differences[] = {
      {-12258, "ok", "a change through a view over a view with an instead trigger is refused"}};
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/instead_view_chains.sql",
                                             data + "/instead_view_chains_pg15.txt", differences,
                                             client_test::DefiningRoutines(session())),
            43u);
}

}  // namespace instead_triggers

namespace instead_triggers {

// A change through a view prepared by a second session (over a real
// socket, with its own login) before the view's instead trigger was made,
// and held there. PostgreSQL replans such a statement, so the trigger
// runs; here the trigger's definition holds the view's tables as a
// trigger on a table does, and is refused while a statement (of any
// session, the definer's own too) holds them, so the held statement never
// changes the table past the trigger. Once the statements are closed the
// definition goes through, and the same text prepared anew (by two
// sessions sharing its program) runs the trigger. DROP TRIGGER is held
// the same way: no held statement runs the dropped body. Each event, with
// and without transition tables, on the view and on a view over it (whose
// tables are the inner view's); a view made over the view with the trigger
// keeps a trigger from being made on it at all (what uses the view knows
// it without the trigger).
TEST_F(InsteadTriggersTest, AChangePreparedBeforeTheTriggerDoesNotGoPastIt) {
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  struct Case {
    const char* event;
    const char* referencing;  // "" for none
    const char* change;       // $ the case's number, # the view changed
  };
  const Case cases[] = {
      {"UPDATE", "", "UPDATE #$ SET A = 0 WHERE K = 1"},
      {"UPDATE", "REFERENCING OLD TABLE AS ot NEW TABLE AS nt", "UPDATE #$ SET A = A + 1"},
      {"DELETE", "", "DELETE FROM #$ WHERE K = 3"},
      {"DELETE", "REFERENCING OLD TABLE AS ot", "DELETE FROM #$"},
      {"INSERT", "", "INSERT INTO #$ SELECT K, A FROM IT_S$"},
      {"INSERT", "REFERENCING NEW TABLE AS nt", "INSERT INTO #$ VALUES (4, 40)"},
  };
  // A refusal's native error, with its text shown on a mismatch.
  auto refused = [](const client::SqlOutcome& o) {
    return o.conditions.empty() ? o.status : o.conditions[0].native_error;
  };
  int number = 90;
  for (const Case& c : cases) {
    for (const std::string on : {"IT_V", "IT_W"}) {
      const std::string n = Make(number++);
      if (on == "IT_W") Ok("CREATE VIEW IT_W" + n + " AS SELECT K, A FROM IT_V" + n);
      const std::string change = Fill(c.change, n, on);
      const std::string create = "CREATE TRIGGER IT_T" + n + " INSTEAD OF " + c.event + " ON " +
                                 on + n + " " + c.referencing +
                                 " FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO IT_L" + n +
                                 " VALUES ('" + c.event + "', 0, 0); END";
      SCOPED_TRACE(change);
      TcpConnection other = ConnectTcp(server_->port());
      ASSERT_EQ(other.status, 0);
      TcpConnection third = ConnectTcp(server_->port());
      ASSERT_EQ(third.status, 0);
      auto log = [&] { return Query("SELECT COUNT(*) FROM IT_L" + n); };
      auto base = [&] { return Query("SELECT K, A FROM IT_B" + n + " ORDER BY K"); };

      // Held by another session, and by this one: the definition is
      // refused with the table's lock, the held statement keeps its
      // meaning (no trigger stands) and its change rolls back.
      {
        client::Statement held(other.session.get());
        ASSERT_EQ(held.Prepare(change), 0);
        ASSERT_EQ(other.session->Commit(), 0);
        const client::SqlOutcome made = client::RunSql(&session(), create);
        EXPECT_EQ(session().Rollback(), 0);
        EXPECT_EQ(refused(made), ERR_TABLE_LOCKED_ANOTHER_OWNER) << client::FormatError(made);
        EXPECT_NE(client::FormatError(made).find("locked"), std::string::npos)
            << client::FormatError(made);
        EXPECT_EQ(held.Execute(), 0);
        EXPECT_EQ(other.session->Rollback(), 0);
        EXPECT_EQ(log(), Rows{{"0"}});
        EXPECT_EQ(base(), kBase);
      }
      {
        client::Statement own(&session());
        ASSERT_EQ(own.Prepare(change), 0);
        EXPECT_EQ(session().Commit(), 0);
        const client::SqlOutcome made = client::RunSql(&session(), create);
        EXPECT_EQ(session().Rollback(), 0);
        EXPECT_EQ(refused(made), ERR_TABLE_LOCKED_ANOTHER_OWNER) << client::FormatError(made);
      }

      // Made uncommitted: the other session's change waits for nothing and
      // neither goes past the trigger nor sees it; after the roll back it
      // changes the table as before.
      {
        client::Statement define(&session());
        client::PrepareOptions routine;
        routine.kind = 3;
        ASSERT_EQ(define.Prepare(create, routine), 0);
        const client::SqlOutcome meanwhile = client::RunSql(other.session.get(), change);
        EXPECT_EQ(other.session->Rollback(), 0);
        EXPECT_EQ(refused(meanwhile), ERR_TABLE_LOCKED) << client::FormatError(meanwhile);
        EXPECT_NE(client::FormatError(meanwhile).find("Table locked by other user"),
                  std::string::npos);
      }
      EXPECT_EQ(session().Rollback(), 0);
      {
        const client::SqlOutcome after = client::RunSql(other.session.get(), change);
        EXPECT_GE(after.status, 0) << client::FormatError(after);
        EXPECT_EQ(other.session->Rollback(), 0);
      }
      EXPECT_EQ(log(), Rows{{"0"}});
      EXPECT_EQ(base(), kBase);

      // Nothing holds the tables: made. Two sessions prepare the text anew
      // (one program shared) and the trigger runs for each.
      Define(create);
      {
        client::Statement first(other.session.get()), second(third.session.get());
        ASSERT_EQ(first.Prepare(change), 0);
        ASSERT_EQ(second.Prepare(change), 0);
        EXPECT_EQ(first.Execute(), 0);
        EXPECT_EQ(other.session->Commit(), 0);
        EXPECT_EQ(second.Execute(), 0);
        EXPECT_EQ(third.session->Commit(), 0);
        EXPECT_EQ(log(), Rows{{"2"}});
        EXPECT_EQ(other.session->Rollback(), 0);
        EXPECT_EQ(third.session->Rollback(), 0);
      }
      EXPECT_EQ(base(), kBase);

      // Held with the trigger, then dropped: refused while held; once
      // dropped, nothing runs its body.
      Ok("DELETE FROM IT_L" + n);
      {
        client::Statement held(other.session.get());
        ASSERT_EQ(held.Prepare(change), 0);
        ASSERT_EQ(other.session->Commit(), 0);
        const client::SqlOutcome dropped = client::RunSql(&session(), "DROP TRIGGER IT_T" + n);
        EXPECT_EQ(session().Rollback(), 0);
        EXPECT_EQ(refused(dropped), ERR_TABLE_LOCKED) << client::FormatError(dropped);
        EXPECT_EQ(held.Execute(), 0);
        EXPECT_EQ(other.session->Commit(), 0);
        EXPECT_EQ(log(), Rows{{"1"}});
        EXPECT_EQ(base(), kBase);
      }
      Ok("DROP TRIGGER IT_T" + n);
      {
        client::Statement fresh(other.session.get());
        const int32_t prepared = fresh.Prepare(change);
        if (prepared == 0) {
          EXPECT_EQ(fresh.Execute(), 0);
        }
        EXPECT_EQ(other.session->Rollback(), 0);
      }
      EXPECT_EQ(log(), Rows{{"1"}});
      EXPECT_EQ(base(), kBase);
      if (on == "IT_V") {
        Ok("CREATE VIEW IT_W" + n + " AS SELECT K, A FROM IT_V" + n);
        EXPECT_EQ(Outcome(create).first, ERR_ROUTINE_REGISTRATION_TABLE_USE);
      }
    }
  }
}

}  // namespace instead_triggers

namespace instead_triggers {

// A view of one table computing a column, its triggers keeping transition
// tables, while a second session holds an uncommitted row of the table:
// the change through the view finds its rows by the computed column (the
// other session's row is not among them until committed; nothing waits),
// the trigger reads the view's rows, a value for the computed column
// among them, and neither session's rows change.
TEST_F(InsteadTriggersTest, AViewComputingAColumnBesideAnotherSessionsRows) {
  MakeComputed("CS");
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO CS_B VALUES (3, 30)"), 0);
  Ok("DELETE FROM CS_F WHERE E = 20");
  Ok("UPDATE CS_F SET E = 7 WHERE K = 2");
  EXPECT_EQ(Query("SELECT OP, K, A, E FROM CS_L ORDER BY OP, K"),
            (Rows{{"del", "1", "10", "20"}, {"new", "2", "20", "7"}, {"old", "2", "20", "40"}}));
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(other.session->Commit(), 0);
  Ok("DELETE FROM CS_L");
  Ok("UPDATE CS_F SET A = E WHERE E >= 60");
  EXPECT_EQ(Query("SELECT OP, K, A, E FROM CS_L ORDER BY OP, K"),
            (Rows{{"new", "3", "60", "60"},
                  {"new", "4", "80", "80"},
                  {"old", "3", "30", "60"},
                  {"old", "4", "40", "80"}}));
  EXPECT_EQ(Query("SELECT K, A FROM CS_B ORDER BY K"),
            (Rows{{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}}));
  EXPECT_EQ(Run(*other.session, "SELECT K, A FROM CS_B"), 0);
  EXPECT_EQ(other.session->Commit(), 0);
}

}  // namespace instead_triggers

namespace instead_triggers {

// The positioned forms and the events no instead trigger takes, on views
// computing a column. A positioned change whose instead trigger keeps a
// transition table is refused -12258 (its body logged the table's row read
// as the view's, K = 20 and E null); without one the trigger runs. An
// UPDATE OF trigger takes the SET lists naming its columns (its new rows
// the view's), the others go to the table; a condition on the computed
// column with no trigger taking the change stays refused.
TEST_F(InsteadTriggersTest, APositionedChangeOfAViewComputingAColumn) {
  MakeComputed("CP");
  Ok("CREATE VIEW CP_G (K, A, E) AS SELECT K, A, A * 2 FROM CP_B");
  Define(
      "CREATE TRIGGER CP_GD INSTEAD OF DELETE ON CP_G FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO CP_L VALUES ('gdel', 0, 0, 0); END");
  Define(
      "CREATE TRIGGER CP_GU INSTEAD OF UPDATE OF A ON CP_G REFERENCING NEW TABLE AS NT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO CP_L SELECT 'gnew', K, A, E FROM NT; END");
  const std::string cursor = "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM ";
  const std::string fetch = " WHERE K = 2 FOR UPDATE; OPEN c; FETCH c INTO x; ";
  struct Case {
    std::string change;
    int32_t error;  // 0: runs
    Rows log;       // the log after it (then emptied)
    Rows base;      // the table after it
  };
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"4", "40"}};
  const Case cases[] = {
      {cursor + "CP_F" + fetch + "DELETE FROM CP_F WHERE CURRENT OF c; CLOSE c; END", -12258, {},
       kBase},
      {cursor + "CP_F" + fetch + "UPDATE CP_F SET A = 99 WHERE CURRENT OF c; CLOSE c; END", -12258,
       {}, kBase},
      {cursor + "CP_G" + fetch + "DELETE FROM CP_G WHERE CURRENT OF c; CLOSE c; END", 0,
       {{"gdel", "0", "0", "0"}}, kBase},
      {"UPDATE CP_G SET A = 5 WHERE E = 40", 0, {{"gnew", "2", "5", "40"}}, kBase},
      {"UPDATE CP_G SET K = 5 WHERE E = 40", -12258, {}, kBase},
      {"UPDATE CP_G SET E = 6 WHERE K = 4", -12258, {}, kBase},
      {"UPDATE CP_G SET K = 6 WHERE K = 4", 0, {}, {{"1", "10"}, {"2", "20"}, {"6", "40"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::pair<int32_t, std::string> o = Outcome(c.change);
    EXPECT_EQ(o.first, c.error);
    if (c.error != 0) {
      EXPECT_EQ(session().Rollback(), 0);
    }
    EXPECT_EQ(Query("SELECT OP, K, A, E FROM CP_L ORDER BY OP, K"), c.log);
    EXPECT_EQ(Query("SELECT K, A FROM CP_B ORDER BY K"), c.base);
    Ok("DELETE FROM CP_L");
  }
  const client::SqlOutcome o = client::RunSql(
      &session(), cursor + "CP_F" + fetch + "DELETE FROM CP_F WHERE CURRENT OF c; CLOSE c; END");
  EXPECT_NE(client::FormatError(o).find("WHERE CURRENT OF: the INSTEAD OF trigger of view"),
            std::string::npos)
      << client::FormatError(o);
  EXPECT_EQ(session().Rollback(), 0);
}

// Views whose columns do not all show a table's column (every column
// computed, a set function, DISTINCT, a constant, a join, a subquery in
// the WHERE, a computed view over a view): a change through one prepared
// by another session (over its own login) before the view's instead
// trigger is made never changes the table past the trigger, and one
// prepared while the trigger stands never runs its body once DROP TRIGGER
// has committed. Either the definition is refused while the statement is
// held, or the statement runs what now stands. A third session's fresh
// prepare of the same text after each commit runs what stands (no program
// compiled before is shared with it). A view none of whose columns shows a
// table's column held none of its tables, so DROP TRIGGER went through
// and the held DELETE ran the dropped body.
TEST_F(InsteadTriggersTest, AHeldChangeOfAViewOfComputedColumnsFollowsItsTriggers) {
  struct Case {
    const char* view;    // $ the case's number
    const char* event;
    const char* change;  // $ the case's number
  };
  const Case cases[] = {
      {"CREATE VIEW IT_C$ (X) AS SELECT A * 2 FROM IT_B$", "DELETE", "DELETE FROM IT_C$ WHERE X = 40"},
      {"CREATE VIEW IT_C$ (X) AS SELECT A * 2 FROM IT_B$", "DELETE", "DELETE FROM IT_C$"},
      {"CREATE VIEW IT_C$ (N) AS SELECT COUNT(*) FROM IT_B$", "DELETE", "DELETE FROM IT_C$"},
      {"CREATE VIEW IT_C$ (K, M) AS SELECT K, MAX(A) FROM IT_B$ GROUP BY K", "UPDATE",
       "UPDATE IT_C$ SET M = 0"},
      {"CREATE VIEW IT_C$ (X) AS SELECT DISTINCT A + 0 FROM IT_B$", "DELETE",
       "DELETE FROM IT_C$ WHERE X = 20"},
      {"CREATE VIEW IT_C$ (X) AS SELECT 1 FROM IT_B$", "DELETE", "DELETE FROM IT_C$"},
      {"CREATE VIEW IT_C$ AS SELECT IT_B$.K, IT_S$.A FROM IT_B$, IT_S$ WHERE IT_B$.K < IT_S$.K",
       "DELETE", "DELETE FROM IT_C$ WHERE K = 2"},
      {"CREATE VIEW IT_C$ AS SELECT K, A FROM IT_B$ WHERE K IN (SELECT K - 6 FROM IT_S$)",
       "DELETE", "DELETE FROM IT_C$"},
      {"CREATE VIEW IT_C$ (X) AS SELECT A - 1 FROM IT_V$", "DELETE", "DELETE FROM IT_C$"},
  };
  int number = 120;
  for (const Case& c : cases) {
    const std::string n = Make(number++);
    const std::string change = Fill(c.change, n, "");
    SCOPED_TRACE(change);
    Ok(Fill(c.view, n, ""));
    const std::string create = Fill(std::string("CREATE TRIGGER IT_T$ INSTEAD OF ") + c.event +
                                        " ON IT_C$ FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO "
                                        "IT_L$ VALUES ('x', 0, 0); END",
                                    n, "");
    const Rows base_before = Query("SELECT K, A FROM IT_B" + n + " ORDER BY K");
    auto log = [&] { return Query("SELECT COUNT(*) FROM IT_L" + n); };
    auto base = [&] { return Query("SELECT K, A FROM IT_B" + n + " ORDER BY K"); };
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    TcpConnection third = ConnectTcp(server_->port());
    ASSERT_EQ(third.status, 0);

    // Prepared before the trigger (when the view takes the change alone).
    {
      client::Statement held(other.session.get());
      const bool prepared = held.Prepare(change) == 0;
      EXPECT_EQ(other.session->Commit(), 0);
      const std::pair<int32_t, std::string> made = Outcome(create);
      if (made.first == 0) {
        if (prepared) {
          const int32_t ran = held.Execute();
          EXPECT_EQ(other.session->Commit(), 0);
          if (ran == 0 || ran == -14201) {
            EXPECT_EQ(base(), base_before) << "the held change went past the new trigger";
            EXPECT_EQ(log(), Rows{{"1"}}) << "the held change did not run the new trigger";
          }
        }
      } else {
        EXPECT_TRUE(prepared) << made.first;
        EXPECT_EQ(made.first, ERR_TABLE_LOCKED_ANOTHER_OWNER);
        EXPECT_EQ(other.session->Rollback(), 0);
      }
    }
    // Made with nothing held (again, when made above).
    Outcome("DROP TRIGGER IT_T" + n);
    Ok("DELETE FROM IT_L" + n);
    const Rows base_made = base();
    EXPECT_EQ(Outcome(create).first, 0);

    // A fresh prepare in a third session runs the trigger.
    {
      client::Statement fresh(third.session.get());
      const int32_t prepared = fresh.Prepare(change);
      EXPECT_EQ(prepared, 0);
      if (prepared != 0) {
        EXPECT_EQ(third.session->Rollback(), 0);
        continue;
      }
      const int32_t ran = fresh.Execute();
      EXPECT_TRUE(ran == 0 || ran == -14201) << ran;
      EXPECT_EQ(third.session->Commit(), 0);
      EXPECT_EQ(log(), Rows{{"1"}});
      EXPECT_EQ(base(), base_made);
    }
    Ok("DELETE FROM IT_L" + n);

    // Prepared while the trigger stands, then the trigger dropped.
    {
      client::Statement held(other.session.get());
      ASSERT_EQ(held.Prepare(change), 0);
      EXPECT_EQ(other.session->Commit(), 0);
      const std::pair<int32_t, std::string> dropped = Outcome("DROP TRIGGER IT_T" + n);
      if (dropped.first == 0) {
        held.Execute();
        EXPECT_EQ(other.session->Commit(), 0);
        EXPECT_EQ(log(), Rows{{"0"}}) << "the held change ran the dropped trigger's body";
      } else {
        EXPECT_EQ(dropped.first, ERR_TABLE_LOCKED);
        EXPECT_EQ(other.session->Rollback(), 0);
      }
    }
    Outcome("DROP TRIGGER IT_T" + n);
    Ok("DELETE FROM IT_L" + n);
    // After the drop a fresh prepare in a third session runs no body.
    {
      client::Statement fresh(third.session.get());
      if (fresh.Prepare(change) == 0) fresh.Execute();
      EXPECT_EQ(third.session->Rollback(), 0);
      EXPECT_EQ(log(), Rows{{"0"}});
    }
  }
}

}  // namespace instead_triggers

namespace instead_triggers {

// Views of one table computing a column: one with a WHERE clause, one over
// such a view, one computing from the inner view's computed column. Each
// change's transition rows equal the OLD and NEW rows PostgreSQL 15's row
// triggers of the same event see (recorded by hand: FOR EACH ROW INSTEAD OF
// triggers logging OLD.* and NEW.*), NULLs in the table's column included;
// the table keeps every row.
TEST_F(InsteadTriggersTest, AComputedViewsTransitionRowsAreTheViewsRowsAsPostgreSqlSeesThem) {
  Ok("CREATE TABLE PR_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE PR_L (OP VARCHAR(10), K INTEGER, A INTEGER, E INTEGER)");
  Ok("CREATE TABLE PR_S (K INTEGER, A INTEGER)");
  for (const char* row : {"(1, 10)", "(2, 20)", "(3, NULL)", "(4, 40)"})
    Ok(std::string("INSERT INTO PR_B VALUES ") + row);
  Ok("INSERT INTO PR_S VALUES (7, 70)");
  Ok("INSERT INTO PR_S VALUES (8, NULL)");
  Ok("CREATE VIEW PR_PF (K, A, E) AS SELECT K, A, A * 2 FROM PR_B");
  Ok("CREATE VIEW PR_PW (K, A, E) AS SELECT K, A, A * 2 FROM PR_B WHERE A > 15");
  Ok("CREATE VIEW PR_PX (K, A, E) AS SELECT K, A, A * 2 FROM PR_B");
  Ok("CREATE VIEW PR_PV (K, A, E) AS SELECT K, A, E FROM PR_PX");
  Ok("CREATE VIEW PR_PY (K, A, E) AS SELECT K, A, E + 1 FROM PR_PX");
  for (const std::string v : {"PF", "PW", "PV", "PY"}) {
    std::string p = v;
    for (char& ch : p) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Define(
        "CREATE TRIGGER PR_" + v + "D INSTEAD OF DELETE ON PR_" + v +
        " REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO PR_L SELECT '" +
        p + "del', K, A, E FROM OT; END");
    Define("CREATE TRIGGER PR_" + v + "U INSTEAD OF UPDATE ON PR_" + v +
           " REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT "
           "INTO PR_L SELECT '" +
           p + "old', K, A, E FROM OT; INSERT INTO PR_L SELECT '" + p +
           "new', K, A, E FROM NT; END");
    Define(
        "CREATE TRIGGER PR_" + v + "I INSTEAD OF INSERT ON PR_" + v +
        " REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO PR_L SELECT '" +
        p + "ins', K, A, E FROM NT; END");
  }
  struct Case {
    std::string change;  // P? stands for PR_P?, PS for PR_S
    Rows log;
  };
  const Case cases[] = {
      {"UPDATE PF SET A = A + 1 WHERE E > 20",
       {{"pfnew", "2", "21", "40"},
        {"pfnew", "4", "41", "80"},
        {"pfold", "2", "20", "40"},
        {"pfold", "4", "40", "80"}}},
      {"UPDATE PF SET E = E + 1",
       {{"pfnew", "1", "10", "21"},
        {"pfnew", "2", "20", "41"},
        {"pfnew", "3", "NULL", "NULL"},
        {"pfnew", "4", "40", "81"},
        {"pfold", "1", "10", "20"},
        {"pfold", "2", "20", "40"},
        {"pfold", "3", "NULL", "NULL"},
        {"pfold", "4", "40", "80"}}},
      {"UPDATE PF SET A = 5, E = A WHERE K IN (1, 3)",
       {{"pfnew", "1", "5", "10"},
        {"pfnew", "3", "5", "NULL"},
        {"pfold", "1", "10", "20"},
        {"pfold", "3", "NULL", "NULL"}}},
      {"DELETE FROM PF",
       {{"pfdel", "1", "10", "20"},
        {"pfdel", "2", "20", "40"},
        {"pfdel", "3", "NULL", "NULL"},
        {"pfdel", "4", "40", "80"}}},
      {"DELETE FROM PF WHERE E IS NULL", {{"pfdel", "3", "NULL", "NULL"}}},
      {"INSERT INTO PF SELECT K, A, A FROM PS",
       {{"pfins", "7", "70", "70"}, {"pfins", "8", "NULL", "NULL"}}},
      {"INSERT INTO PF (K, A) SELECT K, A FROM PS",
       {{"pfins", "7", "70", "NULL"}, {"pfins", "8", "NULL", "NULL"}}},
      {"INSERT INTO PF (E, K) VALUES (9, 9)", {{"pfins", "9", "NULL", "9"}}},
      {"DELETE FROM PW", {{"pwdel", "2", "20", "40"}, {"pwdel", "4", "40", "80"}}},
      {"UPDATE PW SET E = 0",
       {{"pwnew", "2", "20", "0"},
        {"pwnew", "4", "40", "0"},
        {"pwold", "2", "20", "40"},
        {"pwold", "4", "40", "80"}}},
      {"UPDATE PW SET A = 1 WHERE E < 50", {{"pwnew", "2", "1", "40"}, {"pwold", "2", "20", "40"}}},
      {"INSERT INTO PW VALUES (5, 1, 1)", {{"pwins", "5", "1", "1"}}},
      {"DELETE FROM PV WHERE E = 40", {{"pvdel", "2", "20", "40"}}},
      {"UPDATE PV SET E = 1 WHERE K = 1", {{"pvnew", "1", "10", "1"}, {"pvold", "1", "10", "20"}}},
      {"INSERT INTO PV (K, A) VALUES (6, 60)", {{"pvins", "6", "60", "NULL"}}},
      {"DELETE FROM PY WHERE E = 41", {{"pydel", "2", "20", "41"}}},
      {"UPDATE PY SET A = 3 WHERE E IS NULL",
       {{"pynew", "3", "3", "NULL"}, {"pyold", "3", "NULL", "NULL"}}},
      {"INSERT INTO PY VALUES (6, 60, 0)", {{"pyins", "6", "60", "0"}}},
  };
  for (const Case& c : cases) {
    std::string change = c.change;
    for (const char* name : {"PF", "PW", "PV", "PY", "PS"}) {
      const std::string n = std::string(" ") + name;
      const std::string to = std::string(" PR_") + (name[1] == 'S' ? "S" : name);
      for (size_t at; (at = change.find(n)) != std::string::npos;) change.replace(at, n.size(), to);
    }
    SCOPED_TRACE(change);
    Ok(change);
    EXPECT_EQ(Query("SELECT OP, K, A, E FROM PR_L ORDER BY OP, K"), c.log);
    EXPECT_EQ(Query("SELECT K, A FROM PR_B ORDER BY K"),
              (Rows{{"1", "10"}, {"2", "20"}, {"3", "NULL"}, {"4", "40"}}));
    Ok("DELETE FROM PR_L");
  }
}

// A view computing a column laid out in another order than its table
// (E first), whose instead triggers change the table: the AFTER triggers
// of the table the bodies fire read the table's rows (the column X the
// view leaves out among them), the instead triggers the view's.
TEST_F(InsteadTriggersTest, TableTriggersFiredByTheBodiesOfAComputedViewsTriggers) {
  Ok("CREATE TABLE QR_B (K INTEGER NOT NULL, X VARCHAR(12), A INTEGER, PRIMARY KEY (K))");
  Ok("INSERT INTO QR_B VALUES (1, 'x1', 10)");
  Ok("INSERT INTO QR_B VALUES (2, 'x22', 20)");
  Ok("INSERT INTO QR_B VALUES (3, NULL, NULL)");
  Ok("CREATE TABLE QR_L (OP VARCHAR(10), K INTEGER, A INTEGER, E VARCHAR(12))");
  Define(
      "CREATE TRIGGER QR_BU AFTER UPDATE ON QR_B REFERENCING OLD TABLE AS OT NEW TABLE AS NT "
      "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'bold', K, A, X FROM OT; INSERT "
      "INTO QR_L SELECT 'bnew', K, A, X FROM NT; END");
  Define(
      "CREATE TRIGGER QR_BD AFTER DELETE ON QR_B REFERENCING OLD TABLE AS OT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'bdel', K, A, X FROM OT; END");
  Define(
      "CREATE TRIGGER QR_BI AFTER INSERT ON QR_B REFERENCING NEW TABLE AS NT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'bins', K, A, X FROM NT; END");
  Ok("CREATE VIEW QR_F (E, K, A) AS SELECT A * 2, K, A FROM QR_B");
  Define(
      "CREATE TRIGGER QR_FU INSTEAD OF UPDATE ON QR_F REFERENCING OLD TABLE AS OT NEW TABLE AS "
      "NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'fold', K, A, CAST(E AS "
      "VARCHAR(12)) FROM OT; INSERT INTO QR_L SELECT 'fnew', K, A, CAST(E AS VARCHAR(12)) FROM "
      "NT; UPDATE QR_B SET X = 'yyy', A = A + 1 WHERE K IN (SELECT K FROM NT WHERE E > 0); END");
  Define(
      "CREATE TRIGGER QR_FD INSTEAD OF DELETE ON QR_F REFERENCING OLD TABLE AS OT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'fdel', K, A, CAST(E AS VARCHAR(12)) FROM "
      "OT; DELETE FROM QR_B WHERE K IN (SELECT K FROM OT WHERE E > 20); END");
  Define(
      "CREATE TRIGGER QR_FI INSTEAD OF INSERT ON QR_F REFERENCING NEW TABLE AS NT FOR EACH "
      "STATEMENT BEGIN ATOMIC INSERT INTO QR_L SELECT 'fins', K, A, CAST(E AS VARCHAR(12)) FROM "
      "NT; INSERT INTO QR_B SELECT K, 'zzzz', COALESCE(E, A) FROM NT; END");
  Ok("UPDATE QR_F SET E = E + 1 WHERE K <= 2");
  EXPECT_EQ(Query("SELECT OP, K, A, E FROM QR_L ORDER BY OP, K"),
            (Rows{{"bnew", "1", "11", "yyy"},
                  {"bnew", "2", "21", "yyy"},
                  {"bold", "1", "10", "x1"},
                  {"bold", "2", "20", "x22"},
                  {"fnew", "1", "10", "21"},
                  {"fnew", "2", "20", "41"},
                  {"fold", "1", "10", "20"},
                  {"fold", "2", "20", "40"}}));
  Ok("DELETE FROM QR_L");
  Ok("DELETE FROM QR_F WHERE A IS NOT NULL");
  EXPECT_EQ(Query("SELECT OP, K, A, E FROM QR_L ORDER BY OP, K"),
            (Rows{{"bdel", "1", "11", "yyy"},
                  {"bdel", "2", "21", "yyy"},
                  {"fdel", "1", "11", "22"},
                  {"fdel", "2", "21", "42"}}));
  Ok("DELETE FROM QR_L");
  Ok("INSERT INTO QR_F (K, A) VALUES (5, 50)");
  Ok("INSERT INTO QR_F VALUES (66, 6, 60)");
  EXPECT_EQ(Query("SELECT OP, K, A, E FROM QR_L ORDER BY OP, K"),
            (Rows{{"bins", "5", "50", "zzzz"},
                  {"bins", "6", "66", "zzzz"},
                  {"fins", "5", "50", "NULL"},
                  {"fins", "6", "60", "66"}}));
  EXPECT_EQ(Query("SELECT K, X, A FROM QR_B ORDER BY K"),
            (Rows{{"3", "NULL", "NULL"}, {"5", "zzzz", "50"}, {"6", "zzzz", "66"}}));
}

}  // namespace instead_triggers

namespace instead_triggers {

// A view computing a column takes no change of its own: its creator holds
// no UPDATE or DELETE privilege on it (-12270). Its instead triggers give
// the creator the privilege of their event, so that they take the change;
// dropping the last of them must take it back, else the view takes the
// change itself and the table's rows change (the UPDATE and DELETE below
// reached the table once the triggers were gone: (1, 77) was written,
// then deleted).
TEST_F(InsteadTriggersTest, DroppingAComputedViewsTriggersTakesTheirPrivilegesBack) {
  Ok("CREATE TABLE DT_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("INSERT INTO DT_B VALUES (1, 10)");
  Ok("CREATE TABLE DT_L (OP VARCHAR(10))");
  Ok("CREATE VIEW DT_F (K, A, E) AS SELECT K, A, A * 2 FROM DT_B");
  const char* const changes[] = {"UPDATE DT_F SET A = 77 WHERE K = 1",
                                 "DELETE FROM DT_F WHERE K = 1"};
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    EXPECT_EQ(Outcome(change).first, -12270);
    EXPECT_EQ(session().Rollback(), 0);
  }
  Define("CREATE TRIGGER DT_FU INSTEAD OF UPDATE ON DT_F FOR EACH STATEMENT BEGIN ATOMIC "
         "INSERT INTO DT_L VALUES ('upd'); END");
  Define("CREATE TRIGGER DT_FD INSTEAD OF DELETE ON DT_F FOR EACH STATEMENT BEGIN ATOMIC "
         "INSERT INTO DT_L VALUES ('del'); END");
  for (const char* change : changes) Ok(change);
  EXPECT_EQ(Query("SELECT OP FROM DT_L ORDER BY OP"), (Rows{{"del"}, {"upd"}}));
  Ok("DROP TRIGGER DT_FU");
  Ok("DROP TRIGGER DT_FD");
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    EXPECT_EQ(Outcome(change).first, -12270);
    EXPECT_EQ(session().Rollback(), 0);
  }
  EXPECT_EQ(Query("SELECT K, A FROM DT_B ORDER BY K"), (Rows{{"1", "10"}}));
}

}  // namespace instead_triggers

namespace instead_triggers {

// What the instead triggers of a view computing a column give its maker,
// and what their drop takes back, on every road a trigger goes.
// PostgreSQL 15 gives no privilege with a trigger (the owner holds them
// all); a view it cannot change itself (there: SELECT DISTINCT) refuses
// the change ("cannot update view", "cannot delete from view", "cannot
// insert into view") until an INSTEAD OF trigger of the event stands, and
// again once the last one is dropped; one of two dropped leaves the other
// running; a rolled back DROP TRIGGER leaves the trigger. Here the
// refusal is the privilege's (-12270) and the mapping is the same, read
// off the dictionary's rows as well.
class ViewTriggerPrivilegesTest : public InsteadTriggersTest {
 protected:
  // <p>_B (K key; (1, 10), (2, 20)), the log <p>_L and the view <p>_F (K,
  // A, E) computing E.
  void MakeView(const std::string& p) {
    Ok("CREATE TABLE " + p + "_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
    Ok("INSERT INTO " + p + "_B VALUES (1, 10)");
    Ok("INSERT INTO " + p + "_B VALUES (2, 20)");
    Ok("CREATE TABLE " + p + "_L (OP VARCHAR(10))");
    Ok("CREATE VIEW " + p + "_F (K, A, E) AS SELECT K, A, A * 2 FROM " + p + "_B");
  }
  // Trigger <p>_<name> INSTEAD OF `event` on <p>_F, logging `name`.
  void Trigger(const std::string& p, const std::string& name, const std::string& event) {
    Define("CREATE TRIGGER " + p + "_" + name + " INSTEAD OF " + event + " ON " + p +
           "_F FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO " + p + "_L VALUES ('" + name +
           "'); END");
  }
  // The privilege rows of view SYSADM.<view> beside SELECT: privilege,
  // grantee, grantor.
  Rows ViewGrants(const std::string& view) {
    return Query(
        "SELECT P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR FROM SYSTEM.TABLE_PRIVILEGES P, "
        "SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'SYSADM' AND "
        "O.OBJECT_NAME = '" + view + "' AND P.PRIVILEGE_TYPE <> 'SELECT' "
        "ORDER BY P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR");
  }
  // Ident `name` (password "pw" + name) with its own schema, allowed
  // tables in USERDB, logged in over the loopback socket.
  TcpConnection Maker(const std::string& name) {
    Ok("CREATE IDENT " + name + " AS USER IDENTIFIED 'pw" + name + "' WITH SCHEMA");
    Ok("GRANT TABLE ON DATABANK USERDB TO " + name);
    TcpConnection c = ConnectTcp(server_->port(), name, "pw" + name);
    EXPECT_EQ(c.status, 0);
    return c;
  }
  // On ident session `s` in its own schema: <p>_B (K key; (1, 10)), the
  // log <p>_L, the view <p>_F (K, A, E) computing E, and the trigger <p>_FU
  // INSTEAD OF UPDATE on it, logging "FU".
  void OwnView(client::Session& s, const std::string& p) {
    for (const std::string& sql :
         {"CREATE TABLE " + p + "_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))",
          "INSERT INTO " + p + "_B VALUES (1, 10)", "CREATE TABLE " + p + "_L (OP VARCHAR(10))",
          "CREATE VIEW " + p + "_F (K, A, E) AS SELECT K, A, A * 2 FROM " + p + "_B"})
      EXPECT_EQ(Change(s, sql), 0) << sql;
    Define("CREATE TRIGGER " + p + "_FU INSTEAD OF UPDATE ON " + p +
               "_F FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO " + p + "_L VALUES ('FU'); END",
           &s);
  }
  Rows Log(const std::string& p) { return Query("SELECT OP FROM " + p + "_L ORDER BY OP"); }
  Rows Base(const std::string& p) { return Query("SELECT K, A FROM " + p + "_B ORDER BY K"); }
  // A change's first code on `s`, rolled back after a refusal and
  // committed otherwise.
  static int32_t Change(client::Session& s, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    const int32_t code =
        o.status >= 0 ? 0 : o.conditions.empty() ? o.status : o.conditions[0].native_error;
    EXPECT_EQ(code < 0 ? s.Rollback() : s.Commit(), 0);
    return code;
  }
  // `p`'s change of the event, $ standing for `p`.
  static std::string ChangeOf(const std::string& event, const std::string& p) {
    const std::string text = event == "INSERT"   ? "INSERT INTO $_F (K, A) VALUES (9, 90)"
                             : event == "UPDATE" ? "UPDATE $_F SET A = 77 WHERE K = 1"
                                                 : "DELETE FROM $_F WHERE K = 1";
    return Fill(text, p, "");
  }
  static constexpr int32_t kNoPrivilege = -12270;
  const Rows kBase = {{"1", "10"}, {"2", "20"}};
};

// Each event: two triggers of it and one of another event. The first
// dropped leaves the privilege to the second; the last dropped takes it
// back (the other event's stays), and the change is refused with the
// table left as it was.
TEST_F(ViewTriggerPrivilegesTest, TheLastTriggerOfAnEventTakesItsPrivilegeBack) {
  struct Case {
    const char* event;
    const char* other;
  };
  const Case cases[] = {{"INSERT", "DELETE"}, {"UPDATE", "INSERT"}, {"DELETE", "UPDATE"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string p = "VE" + std::to_string(++n), event = c.event, other = c.other;
    SCOPED_TRACE(event);
    MakeView(p);
    EXPECT_EQ(Change(session(), ChangeOf(event, p)), kNoPrivilege);
    Trigger(p, "T1", event);
    Trigger(p, "T2", event);
    Trigger(p, "OT", other);
    Rows both = {{event, "SYSADM", "_SYSTEM"}, {other, "SYSADM", "_SYSTEM"}};
    std::sort(both.begin(), both.end());
    const Rows rest = {{other, "SYSADM", "_SYSTEM"}};
    EXPECT_EQ(ViewGrants(p + "_F"), both);
    EXPECT_EQ(Change(session(), ChangeOf(event, p)), 0);
    Ok("DROP TRIGGER " + p + "_T1");
    EXPECT_EQ(ViewGrants(p + "_F").size(), 2u);
    EXPECT_EQ(Change(session(), ChangeOf(event, p)), 0);
    EXPECT_EQ(Log(p), (Rows{{"T1"}, {"T2"}, {"T2"}}));
    Ok("DROP TRIGGER " + p + "_T2");
    EXPECT_EQ(ViewGrants(p + "_F"), rest);
    EXPECT_EQ(Change(session(), ChangeOf(event, p)), kNoPrivilege);
    EXPECT_EQ(Change(session(), ChangeOf(other, p)), 0);
    EXPECT_EQ(Base(p), kBase);
    Ok("DROP TRIGGER " + p + "_OT");
    EXPECT_EQ(ViewGrants(p + "_F"), Rows{});
    EXPECT_EQ(Change(session(), ChangeOf(other, p)), kNoPrivilege);
    EXPECT_EQ(Base(p), kBase);
  }
}

// The roads a trigger goes besides its own DROP: a DROP TRIGGER rolled
// back leaves trigger and privilege; one kept uncommitted by another
// session holds the view's table (the change is refused with the lock,
// nothing goes past the trigger), and once committed the change is refused
// for want of the privilege. A view or table dropped with CASCADE, and a
// schema, leave no row of the privilege behind: a view made again under
// the name refuses the change.
TEST_F(ViewTriggerPrivilegesTest, EveryRoadATriggerGoesTakesThePrivilegeBack) {
  MakeView("VR");
  Trigger("VR", "FU", "UPDATE");
  const std::string update = ChangeOf("UPDATE", "VR");
  const Rows held = {{"UPDATE", "SYSADM", "_SYSTEM"}};
  EXPECT_EQ(Run(session(), "DROP TRIGGER VR_FU"), 0);
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(ViewGrants("VR_F"), held);
  EXPECT_EQ(Change(session(), update), 0);
  EXPECT_EQ(Log("VR"), Rows{{"FU"}});

  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "DROP TRIGGER VR_FU"), 0);
  EXPECT_EQ(Change(session(), update), ERR_TABLE_LOCKED);
  EXPECT_EQ(ViewGrants("VR_F"), held);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Change(session(), update), kNoPrivilege);
  EXPECT_EQ(ViewGrants("VR_F"), Rows{});
  EXPECT_EQ(Log("VR"), Rows{{"FU"}});
  EXPECT_EQ(Base("VR"), kBase);

  // Dropped with what they rest on.
  const char* const drops[] = {"DROP VIEW $_F CASCADE", "DROP TABLE $_B CASCADE"};
  int n = 0;
  for (const char* drop : drops) {
    const std::string p = "VD" + std::to_string(++n);
    SCOPED_TRACE(drop);
    MakeView(p);
    Trigger(p, "FU", "UPDATE");
    Trigger(p, "FD", "DELETE");
    const Rows id = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' "
                          "AND OBJECT_NAME = '" + p + "_F'");
    ASSERT_EQ(id.size(), 1u);
    Ok(Fill(drop, p, ""));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE TABLE_ID = " + id[0][0]),
              Rows{{"0"}});
    if (n == 2) {
      Ok("CREATE TABLE " + p + "_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
      Ok("INSERT INTO " + p + "_B VALUES (1, 10)");
      Ok("INSERT INTO " + p + "_B VALUES (2, 20)");
    }
    Ok("CREATE VIEW " + p + "_F (K, A, E) AS SELECT K, A, A * 2 FROM " + p + "_B");
    EXPECT_EQ(ViewGrants(p + "_F"), Rows{});
    EXPECT_EQ(Change(session(), ChangeOf("UPDATE", p)), kNoPrivilege);
    EXPECT_EQ(Change(session(), ChangeOf("DELETE", p)), kNoPrivilege);
    EXPECT_EQ(Base(p), kBase);
  }
}

// Another ident's view and trigger over a login of its own: the privilege
// is the maker's with grant option (a trigger stands only over privileges
// its maker may pass on, and its body's change of the view is the maker's
// as a routine's EXECUTE is), so the maker's own trigger on its table and
// procedure change the view through it, and a GRANT passes it on to a
// second ident, whose change then runs the trigger too. The maker's DROP
// TRIGGER takes it back from both, as REVOKE ... CASCADE would.
TEST_F(ViewTriggerPrivilegesTest, AnotherIdentsTriggerGivesAPrivilegeItMayPassOn) {
  TcpConnection w = Maker("VU_W");
  TcpConnection u = Maker("VU_U");
  ASSERT_EQ(u.status, 0);
  ASSERT_EQ(w.status, 0);
  OwnView(*u.session, "VU");
  const std::string update = "UPDATE VU_U.VU_F SET A = 77 WHERE K = 1";
  const std::string grants =
      "SELECT P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR, P.IS_GRANTABLE FROM "
      "SYSTEM.TABLE_PRIVILEGES P, SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND "
      "O.OBJECT_SCHEMA = 'VU_U' AND O.OBJECT_NAME = 'VU_F' AND P.PRIVILEGE_TYPE <> 'SELECT' "
      "ORDER BY 1, 2";
  const std::string columns =
      "SELECT COUNT(*), MIN(P.IS_GRANTABLE) FROM SYSTEM.COLUMN_PRIVILEGES P, SYSTEM.OBJECTS O "
      "WHERE P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'VU_U' AND O.OBJECT_NAME = 'VU_F' "
      "AND P.PRIVILEGE_TYPE = 'UPDATE' AND P.GRANTEE = 'VU_U'";
  EXPECT_EQ(Query(grants), (Rows{{"UPDATE", "VU_U", "_SYSTEM", "YES"}}));
  EXPECT_EQ(Query(columns), (Rows{{"3", "YES"}}));
  EXPECT_EQ(Change(*u.session, update), 0);
  // The maker's procedure changing the view through the trigger.
  int32_t status = 0;
  {
    client::Statement st(u.session.get());
    client::PrepareOptions options;
    options.kind = 3;
    status = st.Prepare(
        "CREATE PROCEDURE VU_P () MODIFIES SQL DATA BEGIN UPDATE VU_F SET A = 0; END", options);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(u.session->Commit(), 0);
  EXPECT_EQ(Change(*u.session, "CALL VU_P ()"), 0);
  EXPECT_EQ(Change(*w.session, update), kNoPrivilege);
  // Passed on: the second ident's change runs the maker's trigger.
  EXPECT_EQ(Change(*u.session, "GRANT SELECT, UPDATE ON VU_U.VU_F TO VU_W"), 0);
  EXPECT_EQ(Query(grants),
            (Rows{{"UPDATE", "VU_U", "_SYSTEM", "YES"}, {"UPDATE", "VU_W", "VU_U", "NO"}}));
  EXPECT_EQ(Change(*w.session, update), 0);
  // Only the maker (the schema's owner) drops it.
  EXPECT_EQ(Outcome("DROP TRIGGER VU_U.VU_FU").first, -12517);
  EXPECT_EQ(Change(*u.session, "DROP TRIGGER VU_FU"), 0);
  EXPECT_EQ(Query(grants), Rows{});
  EXPECT_EQ(Query(columns), (Rows{{"0", "NULL"}}));
  EXPECT_EQ(Change(*u.session, update), kNoPrivilege);
  EXPECT_EQ(Change(*w.session, update), kNoPrivilege);
  const client::SqlOutcome rows =
      client::RunSql(u.session.get(), "SELECT B.K, B.A, L.OP FROM VU_B B, VU_L L");
  EXPECT_EQ(AsText(rows.rows), (Rows{{"1", "10", "FU"}, {"1", "10", "FU"}, {"1", "10", "FU"}}))
      << client::FormatError(rows);
  EXPECT_EQ(u.session->Commit(), 0);
}

// A view that takes the change itself gave its maker the privilege when it
// was made: an instead trigger's drop leaves it, and the change goes to the
// table again.
TEST_F(ViewTriggerPrivilegesTest, APrivilegeHeldBeforeTheTriggerStays) {
  Ok("CREATE TABLE VH_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("INSERT INTO VH_B VALUES (1, 10)");
  Ok("CREATE TABLE VH_L (OP VARCHAR(10))");
  Ok("CREATE VIEW VH_F AS SELECT K, A FROM VH_B");
  const Rows made = ViewGrants("VH_F");
  EXPECT_EQ(made, (Rows{{"DELETE", "SYSADM", "_SYSTEM"},
                        {"INSERT", "SYSADM", "_SYSTEM"},
                        {"UPDATE", "SYSADM", "_SYSTEM"}}));
  Trigger("VH", "FU", "UPDATE");
  Trigger("VH", "FD", "DELETE");
  EXPECT_EQ(Change(session(), "UPDATE VH_F SET A = 77"), 0);
  EXPECT_EQ(Query("SELECT K, A FROM VH_B"), (Rows{{"1", "10"}}));
  Ok("DROP TRIGGER VH_FU");
  Ok("DROP TRIGGER VH_FD");
  EXPECT_EQ(ViewGrants("VH_F"), made);
  EXPECT_EQ(Change(session(), "UPDATE VH_F SET A = 77"), 0);
  EXPECT_EQ(Query("SELECT K, A FROM VH_B"), (Rows{{"1", "77"}}));
  EXPECT_EQ(Log("VH"), Rows{{"FU"}});
}

// An ident's trigger on its own view: the drop of the ident's schema
// takes the view, the trigger and the privilege the trigger gave, leaving
// no row of it.
TEST_F(ViewTriggerPrivilegesTest, ASchemaDroppedTakesBackWhatItsTriggersGave) {
  TcpConnection u = Maker("VS_U");
  ASSERT_EQ(u.status, 0);
  OwnView(*u.session, "VS");
  const Rows id = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'VS_U' AND "
                        "OBJECT_NAME = 'VS_F'");
  ASSERT_EQ(id.size(), 1u);
  const std::string held = "SELECT PRIVILEGE_TYPE, GRANTEE, GRANTOR FROM "
                           "SYSTEM.TABLE_PRIVILEGES WHERE PRIVILEGE_TYPE <> 'SELECT' AND "
                           "TABLE_ID = " + id[0][0];
  EXPECT_EQ(Query(held), (Rows{{"UPDATE", "VS_U", "_SYSTEM"}}));
  EXPECT_EQ(Change(*u.session, "UPDATE VS_F SET A = 77 WHERE K = 1"), 0);
  EXPECT_EQ(Change(*u.session, "DROP SCHEMA VS_U CASCADE"), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE TABLE_ID = " + id[0][0]),
            Rows{{"0"}});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TRIGGERS WHERE TABLE_ID = " + id[0][0]),
            Rows{{"0"}});
}

// An ident makes triggers on its own tables and views alone: a trigger is
// of its table's schema, which its maker owns. Another ident's trigger on
// the administrator's view (or on the view's table), named with or without
// its own schema, is refused -12850 naming the table's schema, for each
// event and timing the view or table takes, and leaves nothing: no trigger, no privilege row, the
// ident's change of the view still refused for want of the privilege and
// the owner's change still running the owner's trigger. Neither a grant of
// everything GRANT can give (TRIGGER is no privilege GRANT takes: -12103)
// nor a second session's uncommitted grant lets it through; the owner
// still makes triggers on the view.
// PostgreSQL 15 (a DISTINCT view, the stranger's function in its own
// schema): "permission denied for view vs_f" / "... for table vs_b"
// (42501) for the stranger's INSTEAD OF / AFTER trigger; still so after
// GRANT SELECT, INSERT, UPDATE, DELETE; after GRANT TRIGGER the trigger is
// made and runs for the stranger's DELETE. Here the refusal is the
// schema's (-12850, 42000), no grant lifts it, and GRANT TRIGGER is a
// syntax error (-12103), for GRANT takes no TRIGGER privilege.
TEST_F(ViewTriggerPrivilegesTest, AnotherIdentsTriggerOnTheViewIsRefused) {
  MakeView("VX");
  Trigger("VX", "OD", "DELETE");
  TcpConnection u = Maker("VX_U");
  ASSERT_EQ(u.status, 0);
  EXPECT_EQ(Change(*u.session, "CREATE TABLE VX_L (OP VARCHAR(10))"), 0);
  const Rows owners = {{"DELETE", "SYSADM", "_SYSTEM"}};
  EXPECT_EQ(ViewGrants("VX_F"), owners);
  const std::string traces =
      "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'VX_P%'";
  struct Case {
    const char* name;    // the trigger's name as given
    const char* timing;
    const char* event;
    const char* table;
    const char* body;
  };
  const char* const logs = "INSERT INTO VX_U.VX_L VALUES ('x');";
  const Case cases[] = {
      {"VX_PI", "INSTEAD OF", "INSERT", "SYSADM.VX_F", logs},
      {"VX_PU", "INSTEAD OF", "UPDATE", "SYSADM.VX_F", logs},
      {"VX_PD", "INSTEAD OF", "DELETE", "SYSADM.VX_F", logs},
      {"VX_U.VX_PD", "INSTEAD OF", "DELETE", "SYSADM.VX_F", logs},
      {"VX_PB", "BEFORE", "INSERT", "SYSADM.VX_B", "DECLARE x INT;"},
      {"VX_PT", "AFTER", "DELETE", "SYSADM.VX_B", logs},
      {"VX_U.VX_PT", "AFTER", "UPDATE", "SYSADM.VX_B", logs},
  };
  // `c` as the ident tries it: its code and first condition's text.
  const auto attempt = [&](const Case& c) {
    const client::SqlOutcome o = client::RunSql(
        u.session.get(), std::string("CREATE TRIGGER ") + c.name + " " + c.timing + " " +
                             c.event + " ON " + c.table +
                             " FOR EACH STATEMENT BEGIN ATOMIC " + c.body + " END");
    EXPECT_EQ(o.status < 0 ? u.session->Rollback() : u.session->Commit(), 0);
    return std::make_pair(o.status, client::FormatError(o));
  };
  const auto refused = [&](const std::string& when) {
    for (const Case& c : cases) {
      SCOPED_TRACE(when + ": " + c.name + " " + c.timing + " " + c.event + " ON " + c.table);
      const auto [code, text] = attempt(c);
      EXPECT_EQ(code, -12850) << text;
      EXPECT_NE(text.find("SQLSTATE 42000"), std::string::npos) << text;
      EXPECT_NE(text.find(": SYSADM"), std::string::npos) << text;
    }
    EXPECT_EQ(Query(traces), Rows{{"0"}});
    EXPECT_EQ(ViewGrants("VX_F"), owners);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES P, SYSTEM.OBJECTS O WHERE "
                    "P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'SYSADM' AND "
                    "O.OBJECT_NAME IN ('VX_F', 'VX_B') AND P.GRANTEE = 'VX_U' AND "
                    "P.GRANTOR = '_SYSTEM'"),
              Rows{{"0"}});
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
      EXPECT_EQ(Change(*u.session, ChangeOf(event, "SYSADM.VX")), kNoPrivilege)
          << event;
  };
  refused("no privilege");
  EXPECT_EQ(Change(session(), ChangeOf("DELETE", "VX")), 0);
  EXPECT_EQ(Log("VX"), Rows{{"OD"}});
  EXPECT_EQ(Base("VX"), kBase);

  // GRANT takes no TRIGGER privilege, on a view or a table.
  EXPECT_EQ(Change(session(), "GRANT TRIGGER ON VX_F TO VX_U"), -12103);
  EXPECT_EQ(Change(session(), "GRANT TRIGGER ON VX_B TO VX_U"), -12103);
  // A second session's grant, uncommitted, then committed.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "GRANT ALL ON VX_B TO VX_U WITH GRANT OPTION"), 0);
  EXPECT_EQ(Run(*other.session, "GRANT SELECT ON VX_F TO VX_U"), 0);
  refused("uncommitted grant");
  EXPECT_EQ(other.session->Commit(), 0);
  refused("granted");
  EXPECT_EQ(Change(*u.session, "DELETE FROM SYSADM.VX_B WHERE K = 2"), 0);
  EXPECT_EQ(Base("VX"), (Rows{{"1", "10"}}));
  EXPECT_EQ(Log("VX"), Rows{{"OD"}});

  // The owner still makes them, named with or without its schema.
  Define("CREATE TRIGGER SYSADM.VX_OI INSTEAD OF INSERT ON VX_F FOR EACH STATEMENT BEGIN ATOMIC "
         "INSERT INTO VX_L VALUES ('OI'); END");
  Trigger("VX", "OU", "UPDATE");
  EXPECT_EQ(Change(session(), ChangeOf("INSERT", "VX")), 0);
  EXPECT_EQ(Change(session(), ChangeOf("UPDATE", "VX")), 0);
  EXPECT_EQ(Log("VX"), (Rows{{"OD"}, {"OI"}, {"OU"}}));
  EXPECT_EQ(Base("VX"), (Rows{{"1", "10"}}));
}

}  // namespace instead_triggers

namespace instead_triggers {

// The values an instead trigger's new transition table takes are assigned
// to the view's column types as an INSERT into the table assigns them:
// past a SMALLINT's or an INTEGER's range the change is refused -10109
// (22003) before the trigger runs, past a DECIMAL's digits or a FLOAT's
// range 22003 too, past a VARCHAR's length 22001, through a view of the
// table's columns and through one computing a column beside them (whose
// changes find their rows through its query). The log's wider columns
// would have taken each value: nothing reaches it but the rows that fit,
// and the table keeps its rows. A second session holds an uncommitted
// change through the view while the first reads and is refused.
TEST_F(InsteadTriggersTest, AnInsteadTriggersNewRowsHoldValuesOfTheViewsTypes) {
  Ok("CREATE TABLE VT_B (K INTEGER NOT NULL, S SMALLINT, I INTEGER, D DECIMAL(5,2), F FLOAT, "
     "C VARCHAR(3), PRIMARY KEY (K))");
  Ok("CREATE TABLE VT_L (V VARCHAR(2), OP VARCHAR(4), K INTEGER, S INTEGER, I DECIMAL(15,0))");
  Ok("INSERT INTO VT_B VALUES (1, 1, 1, 1.5, 2, 'a')");
  Ok("CREATE VIEW VT_V AS SELECT K, S, I, D, F, C FROM VT_B");
  Ok("CREATE VIEW VT_W (K, S, I, D, F, C, E) AS SELECT K, S, I, D, F, C, K * 2 FROM VT_B");
  for (const std::string v : {"V", "W"}) {
    Define(
        "CREATE TRIGGER VT_" + v + "I INSTEAD OF INSERT ON VT_" + v +
        " REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO VT_L "
        "SELECT '" +
        v +
        "', 'ins', K, S, I FROM NT; INSERT INTO VT_B (K, S) SELECT K, S FROM NT WHERE K = 7; END");
    Define("CREATE TRIGGER VT_" + v + "U INSTEAD OF UPDATE ON VT_" + v +
           " REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC "
           "INSERT INTO VT_L SELECT '" +
           v + "', 'upd', K, S, I FROM NT; END");
  }
  struct Case {
    const char* change;  // # the view
    int32_t code;
    const char* state;
  };
  const Case cases[] = {
      {"INSERT INTO # (K, S) VALUES (5, 70000)", -10109, "22003"},
      {"INSERT INTO # (K, S) VALUES (5, -32769)", -10109, "22003"},
      {"INSERT INTO # (K, I) VALUES (5, 2147483648)", -10109, "22003"},
      {"INSERT INTO # (K, I) VALUES (5, -2147483649)", -10109, "22003"},
      {"INSERT INTO # (K, S) SELECT K + 5, S * 40000 FROM VT_B", -10109, "22003"},
      {"INSERT INTO # (K, D) VALUES (5, 1000)", 0, "22003"},
      {"INSERT INTO # (K, F) VALUES (5, 1E400)", 0, "22003"},
      {"INSERT INTO # (K, C) VALUES (5, 'abcd')", 0, "22001"},
      {"UPDATE # SET S = 70000", -10109, "22003"},
      {"UPDATE # SET S = S + 32767 WHERE K = 1", -10109, "22003"},
      {"UPDATE # SET I = I - 2147483650", -10109, "22003"},
      {"UPDATE # SET D = -1000", 0, "22003"},
      {"UPDATE # SET C = 'abcd'", 0, "22001"},
  };
  const Rows kBase = {{"1", "1", "1"}};
  for (const std::string v : {"VT_V", "VT_W"}) {
    for (const Case& c : cases) {
      const std::string change = Fill(c.change, "", v);
      SCOPED_TRACE(change);
      const std::pair<int32_t, std::string> o = Outcome(change);
      if (c.code != 0) {
        EXPECT_EQ(o.first, c.code);
      }
      EXPECT_NE(o.first, 0);
      EXPECT_EQ(o.second, c.state);
    }
    // The edges of the ranges go through.
    Ok("INSERT INTO " + v + " (K, S, I) VALUES (6, 32767, -2147483648)");
    Ok("UPDATE " + v + " SET S = -32768, I = 2147483647 WHERE K = 1");
  }
  EXPECT_EQ(Query("SELECT V, OP, K, S, I FROM VT_L ORDER BY V, OP"),
            (Rows{{"V", "ins", "6", "32767", "-2147483648"},
                  {"V", "upd", "1", "-32768", "2147483647"},
                  {"W", "ins", "6", "32767", "-2147483648"},
                  {"W", "upd", "1", "-32768", "2147483647"}}));
  Ok("DELETE FROM VT_L");
  Ok("DELETE FROM VT_B WHERE K = 6");
  EXPECT_EQ(Query("SELECT K, S, I FROM VT_B ORDER BY K"), kBase);

  // Another session's uncommitted change through the view (its trigger
  // adds a row to the table), then its value past the range refused in
  // the same transaction: the first session reads neither, and after the
  // commit the row the trigger added, never the refused value.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO VT_W (K, S) VALUES (7, 700)"), 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO VT_V (K, S) VALUES (8, 70000)"), -10109);
  EXPECT_EQ(Query("SELECT K, S FROM VT_B ORDER BY K"), (Rows{{"1", "1"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM VT_L"), Rows{{"0"}});
  EXPECT_EQ(Outcome("UPDATE VT_V SET S = 99999 WHERE K = 1"),
            (std::pair<int32_t, std::string>{-10109, "22003"}));
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT K, S FROM VT_B ORDER BY K"), (Rows{{"1", "1"}, {"7", "700"}}));
  EXPECT_EQ(Query("SELECT V, OP, K, S FROM VT_L"), (Rows{{"W", "ins", "7", "700"}}));
}

// A view all of whose columns are computed, its instead triggers keeping
// no transition table: UPDATE, INSERT and DELETE (with conditions on the
// computed column, and without) run the trigger, which changes only what
// its body changes; without a trigger of the event UPDATE and INSERT stay
// refused. A second session holds an uncommitted change through the view
// while the first reads the table as it was.
TEST_F(InsteadTriggersTest, AViewOfComputedColumnsOnlyRunsItsTriggers) {
  Ok("CREATE TABLE AC_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("CREATE TABLE AC_L (OP VARCHAR(10))");
  for (const char* row : {"(1, 10)", "(2, 20)", "(3, 30)"})
    Ok(std::string("INSERT INTO AC_B VALUES ") + row);
  Ok("CREATE VIEW AC_C (X) AS SELECT A * 2 FROM AC_B");
  const Rows kBase = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
  // Refused for want of the privilege the view's creator never held, and
  // for the computed column the change names.
  const std::pair<const char*, int32_t> refused[] = {{"UPDATE AC_C SET X = 0", -12238},
                                                     {"INSERT INTO AC_C VALUES (5)", -12261}};
  for (const auto& [change, code] : refused) {
    SCOPED_TRACE(change);
    const client::SqlOutcome o = client::RunSql(&session(), change);
    EXPECT_LT(o.status, 0);
    std::vector<int32_t> codes;
    for (const auto& c : o.conditions) codes.push_back(c.native_error);
    EXPECT_EQ(codes, (std::vector<int32_t>{-12270, code}));
    EXPECT_EQ(session().Rollback(), 0);
  }
  for (const char* event : {"UPDATE", "INSERT", "DELETE"})
    Define(std::string("CREATE TRIGGER AC_C") + event[0] + " INSTEAD OF " + event +
           " ON AC_C FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO AC_L VALUES ('" + event +
           "'); UPDATE AC_B SET A = A + 1 WHERE K = 3; END");
  const char* changes[] = {"UPDATE AC_C SET X = 0",
                           "UPDATE AC_C SET X = X + 1 WHERE X = 40",
                           "UPDATE AC_C SET X = 1 WHERE X > 1000",
                           "INSERT INTO AC_C VALUES (5)",
                           "INSERT INTO AC_C SELECT K FROM AC_B WHERE K < 3",
                           "DELETE FROM AC_C WHERE X = 20",
                           "DELETE FROM AC_C"};
  int runs = 0;
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    Ok(change);
    ++runs;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM AC_L"), Rows{{std::to_string(runs)}});
    EXPECT_EQ(Query("SELECT K, A FROM AC_B ORDER BY K"),
              (Rows{{"1", "10"}, {"2", "20"}, {"3", std::to_string(30 + runs)}}));
  }
  EXPECT_EQ(Query("SELECT X FROM AC_C ORDER BY X"),
            (Rows{{"20"}, {"40"}, {std::to_string(2 * (30 + runs))}}));

  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "UPDATE AC_C SET X = 0 WHERE X = 20"), 0);
  EXPECT_EQ(Query("SELECT K, A FROM AC_B ORDER BY K"),
            (Rows{{"1", "10"}, {"2", "20"}, {"3", std::to_string(30 + runs)}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AC_L"), Rows{{std::to_string(runs)}});
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT K, A FROM AC_B ORDER BY K"),
            (Rows{{"1", "10"}, {"2", "20"}, {"3", std::to_string(31 + runs)}}));
  EXPECT_EQ(Query("SELECT OP, COUNT(*) FROM AC_L GROUP BY OP ORDER BY OP"),
            (Rows{{"DELETE", "2"}, {"INSERT", "2"}, {"UPDATE", "4"}}));
}

}  // namespace instead_triggers

namespace instead_triggers {

// A DROP TRIGGER another session keeps uncommitted, and the view's DROP
// ... CASCADE in the first: whatever the first is answered, once the
// second ends (rolled back or committed) no trigger row is left naming a
// view that is gone, and a view that stays keeps its trigger and the
// privilege it gave.
TEST_F(ViewTriggerPrivilegesTest, AViewDroppedBesideAnUncommittedDropOfItsTrigger) {
  // Trigger and privilege rows naming a table not there (of the tests
  // before, on a database they share).
  auto Unnamed = [&] {
    return Query("SELECT (SELECT COUNT(*) FROM SYSTEM.TRIGGERS G WHERE NOT EXISTS (SELECT * FROM "
                 "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = G.TABLE_ID)), (SELECT COUNT(*) FROM "
                 "SYSTEM.TABLE_PRIVILEGES P WHERE NOT EXISTS (SELECT * FROM SYSTEM.OBJECTS O "
                 "WHERE O.OBJECT_ID = P.TABLE_ID)) FROM SYSTEM.OBJECTS WHERE OBJECT_ID = "
                 "(SELECT MIN(OBJECT_ID) FROM SYSTEM.OBJECTS)");
  };
  const Rows unnamed = Unnamed();
  int n = 0;
  for (const bool commit : {false, true}) {
    const std::string p = "VX" + std::to_string(++n);
    SCOPED_TRACE(commit ? "the trigger's drop committed" : "the trigger's drop rolled back");
    MakeView(p);
    Trigger(p, "FU", "UPDATE");
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(Run(*other.session, "DROP TRIGGER " + p + "_FU"), 0);
    const int32_t dropped = Outcome("DROP VIEW " + p + "_F CASCADE").first;
    // A commit may lose to the first session's (and is rolled back).
    const int32_t ended = commit ? other.session->Commit() : other.session->Rollback();
    EXPECT_TRUE(ended == 0 || (commit && ended == ERR_TRANSACTION_CONFLICT)) << ended;
    const bool trigger_dropped = commit && ended == 0;
    const Rows view = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' "
                            "AND OBJECT_NAME = '" + p + "_F'");
    const Rows trigger = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
                               "'SYSADM' AND OBJECT_NAME = '" + p + "_FU'");
    // No trigger or privilege row more names a table not there.
    EXPECT_EQ(Unnamed(), unnamed);
    if (dropped == 0) {
      EXPECT_EQ(view, Rows{{"0"}});
      EXPECT_EQ(trigger, Rows{{"0"}});
    } else {
      EXPECT_EQ(view, Rows{{"1"}});
      EXPECT_EQ(trigger, trigger_dropped ? Rows{{"0"}} : Rows{{"1"}});
      EXPECT_EQ(Change(session(), ChangeOf("UPDATE", p)), trigger_dropped ? kNoPrivilege : 0);
      EXPECT_EQ(Base(p), kBase);
    }
  }
}

}  // namespace instead_triggers

namespace instead_triggers {

// The values an instead trigger's new transition table takes meet the
// checks of the domains of the view's columns as an INSERT into the table
// meets them: a value breaking one is refused with the table's own code
// (-10102, 23000) before the trigger runs, on INSERT, INSERT ... SELECT and
// UPDATE, through a view of the table's columns and through one computing
// a column beside them. A null and the values within the checks reach the
// trigger. A second session holds an uncommitted change through the view
// while the first reads and is refused.
TEST_F(InsteadTriggersTest, AnInsteadTriggersNewRowsMeetTheDomainsOfTheViewsColumns) {
  Define("CREATE DOMAIN VD_P AS INTEGER CHECK (VALUE > 0)");
  Define("CREATE DOMAIN VD_C AS VARCHAR(3) CHECK (VALUE <> 'bad')");
  Ok("CREATE TABLE VD_B (K INTEGER NOT NULL, P VD_P, C VD_C, PRIMARY KEY (K))");
  Ok("CREATE TABLE VD_L (V VARCHAR(2), OP VARCHAR(4), K INTEGER, P INTEGER, C VARCHAR(3))");
  Ok("INSERT INTO VD_B VALUES (1, 1, 'a')");
  Ok("CREATE VIEW VD_V AS SELECT K, P, C FROM VD_B");
  Ok("CREATE VIEW VD_W (K, P, C, E) AS SELECT K, P, C, K * 2 FROM VD_B");
  for (const std::string v : {"V", "W"}) {
    Define("CREATE TRIGGER VD_" + v + "I INSTEAD OF INSERT ON VD_" + v +
           " REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO VD_L "
           "SELECT '" + v + "', 'ins', K, P, C FROM NT; "
           "INSERT INTO VD_B SELECT K, P, C FROM NT WHERE K = 7; END");
    Define("CREATE TRIGGER VD_" + v + "U INSTEAD OF UPDATE ON VD_" + v +
           " REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC "
           "INSERT INTO VD_L SELECT '" + v + "', 'upd', K, P, C FROM NT; END");
  }
  const std::pair<int32_t, std::string> kBreaks = {-10102, "23000"};
  // The table's own road first: the code the view's must give.
  EXPECT_EQ(Outcome("INSERT INTO VD_B VALUES (2, 0, 'a')"), kBreaks);
  EXPECT_EQ(Outcome("INSERT INTO VD_B VALUES (2, 2, 'bad')"), kBreaks);
  const char* const refused[] = {
      "INSERT INTO # (K, P, C) VALUES (5, 0, 'a')",
      "INSERT INTO # (K, P, C) VALUES (5, -2147483647, 'a')",
      "INSERT INTO # (K, C) VALUES (5, 'bad')",
      "INSERT INTO # (K, P) SELECT K + 5, P - 1 FROM VD_B",
      "INSERT INTO # (K, C) SELECT K + 5, 'ba' || 'd' FROM VD_B",
      "UPDATE # SET P = -1",
      "UPDATE # SET P = P - 1 WHERE K = 1",
      "UPDATE # SET C = 'bad', P = 3",
      "UPDATE # SET P = 3, C = 'bad'",
  };
  for (const std::string v : {"VD_V", "VD_W"}) {
    for (const char* change : refused) {
      const std::string text = Fill(change, "", v);
      EXPECT_EQ(Outcome(text), kBreaks) << text;
    }
    // A null, and the values within the checks, go through.
    Ok("INSERT INTO " + v + " (K) VALUES (6)");
    Ok("INSERT INTO " + v + " (K, P, C) VALUES (5, 1, 'ok')");
    Ok("UPDATE " + v + " SET P = P + 99, C = 'b' WHERE K = 1");
  }
  EXPECT_EQ(Query("SELECT V, OP, K, P, C FROM VD_L ORDER BY V, OP, K"),
            (Rows{{"V", "ins", "5", "1", "ok"},
                  {"V", "ins", "6", "NULL", "NULL"},
                  {"V", "upd", "1", "100", "b"},
                  {"W", "ins", "5", "1", "ok"},
                  {"W", "ins", "6", "NULL", "NULL"},
                  {"W", "upd", "1", "100", "b"}}));
  Ok("DELETE FROM VD_L");
  const Rows kBase = {{"1", "1", "a"}};
  EXPECT_EQ(Query("SELECT K, P, C FROM VD_B ORDER BY K"), kBase);

  // Another session's uncommitted change through the view (its trigger
  // adds a row to the table), then its value breaking the domain refused in
  // the same transaction: the first session reads neither, and after the
  // commit the row the trigger added, never the refused value.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO VD_W (K, P, C) VALUES (7, 7, 'x')"), 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO VD_V (K, P) VALUES (8, 0)"), -10102);
  EXPECT_EQ(Query("SELECT K, P, C FROM VD_B ORDER BY K"), kBase);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM VD_L"), Rows{{"0"}});
  EXPECT_EQ(Outcome("UPDATE VD_W SET C = 'bad' WHERE K = 1"), kBreaks);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT K, P, C FROM VD_B ORDER BY K"),
            (Rows{{"1", "1", "a"}, {"7", "7", "x"}}));
  EXPECT_EQ(Query("SELECT V, OP, K, P, C FROM VD_L"), (Rows{{"W", "ins", "7", "7", "x"}}));
}

// The maker's privilege under its trigger's body loses its grant option
// (REVOKE GRANT OPTION FOR ... CASCADE by the table's owner): what the
// trigger gave the maker on the view is the maker's to pass on no longer,
// as the EXECUTE of a procedure it made over the same privilege is not.
// The maker keeps its change of the view through the trigger; the ident it
// passed the view's privilege on to loses it, and so its road to the
// table. Under RESTRICT the revoke is refused while that grant stands. A
// second session's uncommitted revoke holds the view's privileges as they
// were until it commits.
TEST_F(ViewTriggerPrivilegesTest, AGrantOptionLostUnderTheTriggerTakesBackWhatItsMakerPassedOn) {
  TcpConnection w = Maker("VQ_W");
  TcpConnection u = Maker("VQ_U");
  ASSERT_EQ(u.status, 0);
  ASSERT_EQ(w.status, 0);
  const std::string grants =
      "SELECT P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR, P.IS_GRANTABLE FROM "
      "SYSTEM.TABLE_PRIVILEGES P, SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND "
      "O.OBJECT_SCHEMA = 'VQ_U' AND O.OBJECT_NAME = 'VQ_F' AND P.PRIVILEGE_TYPE <> 'SELECT' "
      "ORDER BY 1, 2";
  const std::string columns =
      "SELECT P.GRANTEE, COUNT(*), MIN(P.IS_GRANTABLE), MAX(P.IS_GRANTABLE) FROM "
      "SYSTEM.COLUMN_PRIVILEGES P, SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND "
      "O.OBJECT_SCHEMA = 'VQ_U' AND O.OBJECT_NAME = 'VQ_F' AND P.PRIVILEGE_TYPE = 'UPDATE' "
      "GROUP BY P.GRANTEE ORDER BY 1";
  const std::string update = "UPDATE VQ_U.VQ_F SET A = 5";
  Ok("CREATE TABLE VQ_T (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
  Ok("INSERT INTO VQ_T VALUES (1, 10)");
  Ok("GRANT SELECT, UPDATE ON VQ_T TO VQ_U WITH GRANT OPTION");
  EXPECT_EQ(Change(*u.session, "CREATE VIEW VQ_F (K, A, E) AS SELECT K, A, A * 2 FROM SYSADM.VQ_T"),
            0);
  Define("CREATE TRIGGER VQ_FU INSTEAD OF UPDATE ON VQ_F FOR EACH STATEMENT BEGIN ATOMIC "
         "UPDATE SYSADM.VQ_T SET A = A + 1; END",
         u.session.get());
  EXPECT_EQ(Change(*u.session, "GRANT SELECT, UPDATE ON VQ_F TO VQ_W"), 0);
  EXPECT_EQ(Change(*w.session, update), 0);
  const Rows passed = {{"UPDATE", "VQ_U", "_SYSTEM", "YES"}, {"UPDATE", "VQ_W", "VQ_U", "NO"}};
  EXPECT_EQ(Query(grants), passed);
  const std::string revoke = "REVOKE GRANT OPTION FOR UPDATE ON VQ_T FROM VQ_U ";
  // Refused while the grant passed on stands.
  EXPECT_EQ(Outcome(revoke + "RESTRICT").first, -12592);
  EXPECT_EQ(Query(grants), passed);
  // Uncommitted in a second session: the other idents' changes wait or
  // run as before, never past what the revoke leaves.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, revoke + "CASCADE"), 0);
  const int32_t meanwhile = Change(*w.session, update);
  EXPECT_TRUE(meanwhile == 0 || meanwhile == ERR_TABLE_LOCKED) << meanwhile;
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query(grants), (Rows{{"UPDATE", "VQ_U", "_SYSTEM", "NO"}}));
  EXPECT_EQ(Query(columns), (Rows{{"VQ_U", "3", "NO", "NO"}}));
  EXPECT_EQ(Change(*w.session, update), kNoPrivilege);
  EXPECT_EQ(Change(*u.session, "GRANT UPDATE ON VQ_F TO VQ_W"), 0);  // warning: nothing granted
  EXPECT_EQ(Change(*w.session, update), kNoPrivilege);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'VQ_FU'"),
            Rows{{"1"}});
  EXPECT_EQ(Change(*u.session, "UPDATE VQ_F SET A = 5"), 0);
  // The first change, the one that ran meanwhile, the maker's.
  EXPECT_EQ(Query("SELECT K, A FROM VQ_T"),
            (Rows{{"1", std::to_string(10 + 1 + (meanwhile == 0 ? 1 : 0) + 1)}}));

  // The other road: the trigger's statement calls a procedure whose
  // EXECUTE the maker held with grant option.
  Ok("CREATE PROCEDURE VQ_R () MODIFIES SQL DATA BEGIN UPDATE VQ_T SET A = 0; END");
  Ok("GRANT EXECUTE ON PROCEDURE SYSADM.VQ_R TO VQ_U WITH GRANT OPTION");
  EXPECT_EQ(Change(*u.session, "CREATE VIEW VQ_G (K, E) AS SELECT K, A * 2 FROM SYSADM.VQ_T"), 0);
  Define("CREATE TRIGGER VQ_GU INSTEAD OF UPDATE ON VQ_G FOR EACH STATEMENT BEGIN ATOMIC "
         "CALL SYSADM.VQ_R (); END",
         u.session.get());
  EXPECT_EQ(Change(*u.session, "GRANT UPDATE ON VQ_G TO VQ_W"), 0);
  EXPECT_EQ(Change(*w.session, "UPDATE VQ_U.VQ_G SET E = 1"), 0);
  EXPECT_EQ(Query("SELECT A FROM VQ_T"), Rows{{"0"}});
  Ok("REVOKE GRANT OPTION FOR EXECUTE ON PROCEDURE SYSADM.VQ_R FROM VQ_U CASCADE");
  EXPECT_EQ(Query("SELECT P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.TABLE_PRIVILEGES P, "
                  "SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'VQ_G' "
                  "AND P.PRIVILEGE_TYPE = 'UPDATE'"),
            (Rows{{"VQ_U", "NO"}}));
  EXPECT_EQ(Change(*w.session, "UPDATE VQ_U.VQ_G SET E = 1"), kNoPrivilege);
  EXPECT_EQ(Change(*u.session, "UPDATE VQ_G SET E = 1"), 0);
}

}  // namespace instead_triggers

namespace instead_triggers {

// Every road that drops a view another ident made takes the view's
// instead trigger with it, as DROP VIEW does: the privilege its SELECT
// rested on revoked with CASCADE, the table or view under it dropped with
// CASCADE, the table's schema dropped. Afterwards neither the view nor its
// trigger has an object row, no trigger row names the view, no privilege
// row is left of it (the UPDATE the trigger gave its maker included), and
// a view of the same name with a new trigger is made and runs that one.
// Rolled back, view, trigger and privilege come back and the old trigger
// runs. A second session holds an uncommitted change of the table
// meanwhile: the drop waits for it or is refused, and leaves all in place
// when refused.
TEST_F(ViewTriggerPrivilegesTest, EveryRoadDroppingAViewTakesItsTrigger) {
  TcpConnection u = Maker("RV_U");
  ASSERT_EQ(u.status, 0);
  struct Road {
    const char* drop;  // $ the case's prefix
    bool by_maker;     // run by the view's maker, else by the administrator
  };
  const Road roads[] = {
      {"REVOKE SELECT ON $_S.T FROM RV_U CASCADE", false},
      {"DROP TABLE $_S.T CASCADE", false},
      {"DROP SCHEMA $_S CASCADE", false},
      {"DROP VIEW $_W CASCADE", true},
      {"DROP VIEW $_F CASCADE", true},
  };
  // Rows naming view `p`_F or trigger `p`_FU: object rows, trigger rows
  // of the view's id `id`, its table and column privilege rows.
  const auto left = [&](const std::string& p, const std::string& id) {
    return Query("SELECT (SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'RV_U' AND "
                 "OBJECT_NAME IN ('" + p + "_F', '" + p + "_FU')), (SELECT COUNT(*) FROM "
                 "SYSTEM.TRIGGERS WHERE TABLE_ID = " + id + "), (SELECT COUNT(*) FROM "
                 "SYSTEM.TABLE_PRIVILEGES WHERE TABLE_ID = " + id + "), (SELECT COUNT(*) FROM "
                 "SYSTEM.COLUMN_PRIVILEGES WHERE TABLE_ID = " + id + ") FROM SYSTEM.OBJECTS "
                 "WHERE OBJECT_ID = (SELECT MIN(OBJECT_ID) FROM SYSTEM.OBJECTS)");
  };
  const std::string update_of = "UPDATE $_F SET A = 5";
  int n = 0;
  for (const Road& road : roads) {
    for (const bool commit : {false, true}) {
      const std::string p = "RV" + std::to_string(++n);
      SCOPED_TRACE(Fill(road.drop, p, "") + (commit ? " committed" : " rolled back"));
      const std::string t = p + "_S.T";
      Ok("CREATE SCHEMA " + p + "_S");
      Ok("CREATE TABLE " + t + " (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
      Ok("INSERT INTO " + t + " VALUES (1, 10)");
      Ok("GRANT SELECT, UPDATE ON " + t + " TO RV_U WITH GRANT OPTION");
      EXPECT_EQ(Change(*u.session, "CREATE VIEW " + p + "_W AS SELECT K, A FROM " + t), 0);
      const std::string view = "CREATE VIEW " + p + "_F (K, A, E) AS SELECT K, A, A * 2 FROM " +
                               (std::string(road.drop).find("_W") != std::string::npos
                                    ? p + "_W"
                                    : t);
      const std::string trigger = "CREATE TRIGGER " + p + "_FU INSTEAD OF UPDATE ON " + p +
                                  "_F FOR EACH STATEMENT BEGIN ATOMIC UPDATE " + t +
                                  " SET A = A + ";
      EXPECT_EQ(Change(*u.session, view), 0);
      Define(trigger + "1; END", u.session.get());
      const Rows id = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'RV_U' "
                            "AND OBJECT_NAME = '" + p + "_F'");
      ASSERT_EQ(id.size(), 1u);
      const Rows standing = left(p, id[0][0]);
      // SELECT and the trigger's UPDATE, each with a row of every column.
      EXPECT_EQ(standing, (Rows{{"2", "1", "2", "6"}}));
      const std::string update = Fill(update_of, p, "");
      EXPECT_EQ(Change(*u.session, update), 0);

      // Another session's change of the table, uncommitted while the
      // drop is tried; refused, the drop leaves everything.
      TcpConnection other = ConnectTcp(server_->port());
      ASSERT_EQ(other.status, 0);
      EXPECT_EQ(Run(*other.session, "INSERT INTO " + t + " VALUES (2, 20)"), 0);
      client::Session& dropper = road.by_maker ? *u.session : session();
      const std::string drop = Fill(road.drop, p, "");
      const int32_t meanwhile = Run(dropper, drop);
      if (meanwhile != 0) {
        EXPECT_EQ(meanwhile, ERR_TABLE_LOCKED);
        EXPECT_EQ(dropper.Rollback(), 0);
        EXPECT_EQ(left(p, id[0][0]), standing);
        EXPECT_EQ(other.session->Rollback(), 0);
        EXPECT_EQ(Run(dropper, drop), 0);
      } else {
        EXPECT_EQ(other.session->Rollback(), 0);
      }
      if (!commit) {
        EXPECT_EQ(dropper.Rollback(), 0);
        EXPECT_EQ(left(p, id[0][0]), standing);
        EXPECT_EQ(Change(*u.session, update), 0);
        EXPECT_EQ(Query("SELECT K, A FROM " + t), (Rows{{"1", "12"}}));
        continue;
      }
      EXPECT_EQ(dropper.Commit(), 0);
      EXPECT_EQ(left(p, id[0][0]), (Rows{{"0", "0", "0", "0"}}));
      EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TRIGGERS G WHERE NOT EXISTS (SELECT * FROM "
                      "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = G.TRIGGER_ID)"),
                Rows{{"0"}});
      // Made again, over a table of its own when the table went.
      const bool remade = Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = '" + p +
                "_S' AND OBJECT_NAME = 'T'") == Rows{{"0"}};
      if (remade) {
        if (std::string(road.drop).find("SCHEMA") != std::string::npos)
          Ok("CREATE SCHEMA " + p + "_S");
        Ok("CREATE TABLE " + t + " (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K))");
        Ok("INSERT INTO " + t + " VALUES (1, 10)");
      }
      Ok("GRANT SELECT, UPDATE ON " + t + " TO RV_U WITH GRANT OPTION");
      if (std::string(road.drop).find("_W") != std::string::npos) {
        EXPECT_EQ(Change(*u.session, "CREATE VIEW " + p + "_W AS SELECT K, A FROM " + t), 0);
      }
      EXPECT_EQ(Change(*u.session, view), 0);
      Define(trigger + "100; END", u.session.get());
      const Rows again = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = "
                               "'RV_U' AND OBJECT_NAME = '" + p + "_F'");
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(left(p, again[0][0]), standing);
      EXPECT_EQ(Change(*u.session, update), 0);
      EXPECT_EQ(Query("SELECT MAX(A) FROM " + t), (Rows{{remade ? "110" : "111"}}));
    }
  }
}

}  // namespace instead_triggers
