// Routines and triggers at the edges of their values, cursors and events,
// through a real loopback session, against PostgreSQL 15's outcomes of the
// same (routines/tests/data/routine_faults.sql, recorded by
// scripts/routine_faults_pg15.sh): an exact target past its precision is
// refused (22003) in SET, RETURN, OUT, FETCH INTO and SELECT INTO; a
// cursor reads the values its OPEN found, not those of its FETCH; a
// positioned change through a cursor reading by its key's equality
// changes its row; a trigger's UPDATE OF list decides whether it fires
// (its body a SIGNAL alone too); a stored function named like a built-in
// leaves the built-in its own argument count; a function calls itself,
// and a module's functions each other, in their own SELECT INTO; an
// interval given another qualifier of its family keeps its whole units, and
// one after a number, text, date or a CAST of NULL is refused where it is
// defined. A DECIMAL parameter takes its argument rounded whoever calls;
// a REAL target refuses a value past a REAL's range. A change with
// statement triggers counts its own rows as PostgreSQL does. Each
// statement's conditions name only what that statement met. A query in
// parentheses as a routine's value is refused with a text saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/messages.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace routine_faults {

class RoutineFaultsTest : public LoopbackAdminTest {};

TEST_F(RoutineFaultsTest, EdgesOfValuesCursorsAndEventsAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_faults.sql",
                                             data + "/routine_faults_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            136u);
}

// A change with statement triggers answers the rows it changed, as
// PostgreSQL 15 counts them (INSERT 0 n, UPDATE n, DELETE n), whatever its
// triggers change themselves: a BEFORE or AFTER trigger of each event,
// its body changing another table (AFTER) or nothing, with and without a
// transition table, over one row, several and none. The resumed change
// was taken for a fresh start once its trigger returned and answered 0.
TEST_F(RoutineFaultsTest, AChangeWithStatementTriggersCountsItsOwnRows) {
  struct Case {
    const char* timing;
    const char* event;
    const char* transition;  // the REFERENCING clause, or ""
    const char* change;
    int64_t rows;  // PostgreSQL 15's count of the change
  };
  const Case cases[] = {
      {"AFTER", "INSERT", "", "INSERT INTO RC1_%d (K) VALUES (5)", 1},
      {"BEFORE", "INSERT", "", "INSERT INTO RC1_%d (K) VALUES (5)", 1},
      {"AFTER", "INSERT", "REFERENCING NEW TABLE AS N", "INSERT INTO RC1_%d (K) VALUES (5)", 1},
      {"AFTER", "INSERT", "", "INSERT INTO RC1_%d (K) SELECT K + 10 FROM RC1_%d", 3},
      {"AFTER", "INSERT", "", "INSERT INTO RC1_%d (K) SELECT K FROM RC1_%d WHERE K > 9", 0},
      {"AFTER", "UPDATE", "", "UPDATE RC1_%d SET K = K + 1", 3},
      {"BEFORE", "UPDATE", "", "UPDATE RC1_%d SET K = K + 1 WHERE K > 1", 2},
      {"AFTER", "UPDATE", "REFERENCING OLD TABLE AS O", "UPDATE RC1_%d SET K = 0 WHERE K = 2", 1},
      {"AFTER", "UPDATE", "", "UPDATE RC1_%d SET K = 0 WHERE K > 9", 0},
      {"AFTER", "DELETE", "", "DELETE FROM RC1_%d", 3},
      {"BEFORE", "DELETE", "", "DELETE FROM RC1_%d WHERE K < 3", 2},
      {"AFTER", "DELETE", "REFERENCING OLD TABLE AS O", "DELETE FROM RC1_%d WHERE K = 3", 1},
      {"AFTER", "DELETE", "", "DELETE FROM RC1_%d WHERE K > 9", 0},
  };
  Ok("CREATE TABLE RC2 (K INTEGER)");
  const char* bodies[] = {"INSERT INTO RC2 (K) VALUES (1)", "DECLARE x INT; SET x = 1"};
  int n = 0;
  for (const Case& c : cases) {
    for (const char* body : bodies) {
      // A BEFORE trigger changes no data (-12839).
      if (std::string(c.timing) == "BEFORE" && body == bodies[0]) continue;
      ++n;
      const std::string table = "RC1_" + std::to_string(n);
      char change[128];
      std::snprintf(change, sizeof change, c.change, n, n);
      SCOPED_TRACE(std::string(c.timing) + " " + c.event + " " + c.transition + ": " + body + "; " +
                   change);
      Ok("CREATE TABLE " + table + " (K INTEGER)");
      for (int k = 1; k <= 3; ++k)
        Ok("INSERT INTO " + table + " (K) VALUES (" + std::to_string(k) + ")");
      Define("CREATE TRIGGER " + table + "_T " + c.timing + " " + c.event + " ON " + table + " " +
             c.transition + " FOR EACH STATEMENT BEGIN ATOMIC " + body + "; END");
      const client::SqlOutcome o = client::RunSql(&session(), change);
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      EXPECT_TRUE(o.changed);
      EXPECT_EQ(o.rows_changed, c.rows);
      EXPECT_EQ(session().Commit(), 0);
    }
  }
}

// Random routines (routines/tests/scripts/routine_random.py): assignments
// between numeric and character types with values at and past each
// target's range, cursors whose parameter changes between OPEN and FETCH,
// loops whose handlers take a value past a SMALLINT's range; each block
// and the query of what it logged give PostgreSQL 15's outcome. The long
// form (2,000 routines) runs when HARBOUND_ROUTINE_RANDOM_LONG is set,
// once written and recorded by "NAME=routine_random_long COUNT=2000
// routines/tests/scripts/routine_random_pg15.sh" (half a minute).
TEST_F(RoutineFaultsTest, RandomRoutinesAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const bool long_form = std::getenv("HARBOUND_ROUTINE_RANDOM_LONG") != nullptr;
  const std::string name = data + (long_form ? "/routine_random_long" : "/routine_random");
  if (long_form && !std::ifstream(name + "_pg15.txt"))
    GTEST_SKIP() << name
                 << "_pg15.txt is not recorded: see routines/tests/scripts/routine_random_pg15.sh";
  const size_t n = client_test::CompareWithPostgres(session(), name + ".sql", name + "_pg15.txt",
                                                    {}, client_test::DefiningRoutines(session()));
  EXPECT_GE(n, long_form ? 4008u : 208u);
}

// Every statement starts with an empty condition area: a refused SELECT
// names the same objects (none but its own) whatever ran before it on the
// session, a routine that opened a cursor, signalled a named condition,
// failed in a procedure or a trigger, or broke a constraint. The cursor's
// and the condition's names stayed from the statement that set them, so
// the SELECT's refusal said "DETAIL: cursor ZQ".
TEST_F(RoutineFaultsTest, AConditionNamesNothingAnEarlierStatementLeft) {
  Ok("CREATE TABLE RZ_T (K INTEGER NOT NULL, PRIMARY KEY (K))");
  Ok("INSERT INTO RZ_T VALUES (1)");
  Define(
      "CREATE PROCEDURE RZ_P () MODIFIES SQL DATA BEGIN DECLARE c CURSOR FOR SELECT K FROM RZ_T; "
      "OPEN c; INSERT INTO RZ_T VALUES (1); END");
  Ok("CREATE TABLE RZ_G (K INTEGER)");
  Define(
      "CREATE TRIGGER RZ_TR AFTER INSERT ON RZ_G FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO RZ_T VALUES (1); END");
  // The objects and names a condition carries, as one line.
  auto named = [this](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(session().Rollback(), 0);
    if (o.conditions.empty()) return std::string("no condition");
    const client::Condition& c = o.conditions[0];
    return std::to_string(c.native_error) + " " + c.sqlstate + " schema=" + c.schema +
           " table=" + c.table + " column=" + c.column + " constraint=" + c.constraint_schema +
           "." + c.constraint + " routine=" + c.routine_schema + "." + c.routine +
           " cursor=" + c.cursor + " condition=" + c.condition_name;
  };
  const std::string probe = "SELECT NOPE FROM RZ_T";
  const std::string alone = named(probe);
  ASSERT_EQ(alone.rfind("-12202 ", 0), 0u) << alone;
  const char* before[] = {
      "BEGIN NOT ATOMIC DECLARE zq CURSOR FOR SELECT K FROM RZ_T; OPEN zq; CLOSE zq; END",
      "BEGIN NOT ATOMIC DECLARE zq CURSOR FOR SELECT K FROM RZ_T; OPEN zq; OPEN zq; END",
      "BEGIN NOT ATOMIC DECLARE zc CONDITION FOR SQLSTATE '45001'; DECLARE CONTINUE HANDLER "
      "FOR zc BEGIN END; SIGNAL zc; END",
      "BEGIN NOT ATOMIC DECLARE zc CONDITION FOR SQLSTATE '45001'; SIGNAL zc; END",
      "CALL RZ_P()",
      "INSERT INTO RZ_G VALUES (1)",
      "INSERT INTO RZ_T VALUES (1)",
  };
  for (const char* sql : before) {
    client::RunSql(&session(), sql);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(named(probe), alone) << "after " << sql;
  }
}

// A query in parentheses is no value in a routine (its values hold no
// query; a predicate, a cursor and SELECT INTO do): SET, an embedded
// UPDATE's SET and INSERT's VALUES refuse it -12740 with a text saying so
// and what to write, in a block and a procedure alike; the same UPDATE
// outside a routine runs, and the routine written with SELECT INTO runs.
TEST_F(RoutineFaultsTest, AQueryAsARoutinesValueIsRefusedSayingSo) {
  Ok("CREATE TABLE RFQ_T (K INTEGER)");
  Ok("CREATE TABLE RFQ_X (A INTEGER)");
  Ok("INSERT INTO RFQ_T VALUES (1)");
  Ok("INSERT INTO RFQ_X VALUES (7)");
  const char* bodies[] = {
      "DECLARE v INT; SET v = (SELECT MAX(A) FROM RFQ_X);",
      "UPDATE RFQ_T SET K = (SELECT MAX(A) FROM RFQ_X);",
      "INSERT INTO RFQ_T VALUES ((SELECT MAX(A) FROM RFQ_X));",
      "DECLARE v INT; SET v = 1 + (SELECT MAX(A) FROM RFQ_X);",
  };
  for (const char* body : bodies) {
    for (const std::string head : {"BEGIN NOT ATOMIC ", "CREATE PROCEDURE RFQ_P () BEGIN "}) {
      const client::SqlOutcome o = client::RunSql(&session(), head + body + " END");
      EXPECT_EQ(session().Rollback(), 0);
      ASSERT_FALSE(o.conditions.empty()) << head << body;
      EXPECT_EQ(o.conditions[0].native_error, -12740) << head << body;
      EXPECT_NE(client::ConditionText(o.conditions[0])
                    .find("a query in parentheses is no value in a routine: SELECT ... INTO a "
                          "variable first"),
                std::string::npos)
          << client::ConditionText(o.conditions[0]);
    }
  }
  // Another syntax error says nothing of queries.
  const client::SqlOutcome other =
      client::RunSql(&session(), "BEGIN NOT ATOMIC DECLARE v INT; SET v = (1 +); END");
  EXPECT_EQ(session().Rollback(), 0);
  ASSERT_FALSE(other.conditions.empty());
  EXPECT_EQ(other.conditions[0].native_error, -12740);
  EXPECT_EQ(client::ConditionText(other.conditions[0]).find("query"), std::string::npos);
  Ok("UPDATE RFQ_T SET K = (SELECT MAX(A) FROM RFQ_X)");
  Ok("BEGIN NOT ATOMIC DECLARE v INT; SELECT MAX(A) INTO v FROM RFQ_X; "
     "IF v = (SELECT MAX(A) FROM RFQ_X) THEN UPDATE RFQ_T SET K = v + 1; END IF; END");
  EXPECT_EQ(Query("SELECT K FROM RFQ_T"), (client_test::Rows{{"8"}}));
}

}  // namespace routine_faults
