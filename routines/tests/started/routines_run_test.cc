// Routines that run, through a real loopback session, against PostgreSQL
// 15's outcomes of the same (routines/tests/data/routines_run.sql, recorded
// by scripts/routines_run_pg15.sh): CALLs giving back INOUT and OUT
// values, WHILE, REPEAT, LOOP with LEAVE and ITERATE, CASE statements,
// cursor loops (a scrollable cursor's PRIOR, ABSOLUTE and RELATIVE too),
// EXIT and UNDO handlers leave PostgreSQL's rows; a SIGNAL and its
// RESIGNAL, a CASE without a match, a duplicate key and a function past
// its end reach the client in PostgreSQL's SQLSTATE classes (a RESIGNAL
// with no handler in a listed other class); functions in
// a query's list and WHERE give its rows; statement triggers with
// transition tables fill an audit table as there, and a BEFORE trigger's
// SIGNAL refuses its statement.
#include <gtest/gtest.h>

#include <string>

#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace routines_run {

// The refusal of another class than PostgreSQL's (routines/doc/pg15_differences.md lists
// it with the differences whose rows the script's lines make agree).
constexpr client_test::PgDifference kRoutineDifferences[] = {
    {-14043, "0Z", "a RESIGNAL while no handler is active is '0K000'; PL/pgSQL's RAISE is 0Z002"},
};

class RoutinesRunTest : public LoopbackAdminTest {};

TEST_F(RoutinesRunTest, RoutinesLeaveTheRowsAndConditionsOfPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routines_run.sql",
                                             data + "/routines_run_pg15.txt", kRoutineDifferences,
                                             client_test::DefiningRoutines(session())),
            64u);
}

}  // namespace routines_run
