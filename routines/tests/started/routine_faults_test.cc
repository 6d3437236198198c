// Routines and triggers at the edges of their values, cursors and events,
// through a real loopback session, against PostgreSQL 15's outcomes of the
// same (routines/tests/data/routine_faults.sql, recorded by
// scripts/routine_faults_pg15.sh): an exact target past its precision is
// refused (22003) in SET, RETURN, OUT, FETCH INTO and SELECT INTO; a
// cursor reads the values its OPEN found, not those of its FETCH; a
// positioned change through a cursor reading by its key's equality
// changes its row; a trigger's UPDATE OF list decides whether it fires;
// a stored function named like a built-in leaves the built-in its own
// argument count.
#include <gtest/gtest.h>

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
            90u);
}

}  // namespace routine_faults
