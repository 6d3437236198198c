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
// statement triggers counts its own rows as PostgreSQL does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace routine_faults
