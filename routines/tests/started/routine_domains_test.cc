// Values a routine gives to a type a domain names keep the domain's checks,
// through a real loopback session: a CAST to the domain in SET, IF and
// WHILE, RETURN of a function whose result the domain types, a variable
// of the domain given a value by DEFAULT, SET, FETCH INTO and SELECT INTO,
// a parameter of the domain (IN at the call, OUT as it is given), against
// PostgreSQL 15's outcomes of the same (routines/tests/data/
// routine_domains.sql, recorded by scripts/routine_domains_pg15.sh); and
// each refusal is the one a CAST in a query gives (-10102 naming the check
// it broke), with the target left as it was.
#include <gtest/gtest.h>

#include <string>

#include "client/messages.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace routine_domains {

class RoutineDomainsTest : public LoopbackAdminTest {};

TEST_F(RoutineDomainsTest, ValuesGivenToADomainsTypeAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_domains.sql",
                                             data + "/routine_domains_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            45u);
}

// Each road a value takes to the domain's type in a routine refuses a value
// that breaks a check with the condition the SQL statement gives: -10102,
// SQLSTATE 23000, naming the check (a domain of two checks, each broken in
// turn). A value that keeps the checks (and NULL) is taken. A block sent
// again, its program then found in the block cache, checks alike.
TEST_F(RoutineDomainsTest, EachRoadRefusesAsACastInAQueryDoes) {
  Ok("CREATE DOMAIN RDX_SMALL AS INTEGER CONSTRAINT RDX_RANGE CHECK (VALUE BETWEEN 1 AND 9) "
     "CONSTRAINT RDX_ODD CHECK (MOD(VALUE, 2) = 1)");
  Ok("CREATE TABLE RDX_N (K INTEGER, X INTEGER)");
  Ok("INSERT INTO RDX_N VALUES (1, 3)");
  Ok("INSERT INTO RDX_N VALUES (2, 30)");
  Ok("INSERT INTO RDX_N VALUES (3, 4)");
  Define("CREATE FUNCTION RDX_F (a INTEGER) RETURNS RDX_SMALL BEGIN RETURN a; END");
  Define("CREATE FUNCTION RDX_G (a RDX_SMALL) RETURNS INTEGER BEGIN RETURN a; END");
  Define("CREATE PROCEDURE RDX_PIN (IN a RDX_SMALL) BEGIN END");
  Define("CREATE PROCEDURE RDX_POUT (IN a INTEGER, OUT b RDX_SMALL) BEGIN SET b = a; END");
  // The statement the SQL road refuses, as the reference.
  const client::SqlOutcome query = client::RunSql(&session(),
                                                  "SELECT CAST(X AS RDX_SMALL) "
                                                  "FROM RDX_N WHERE K = 2");
  EXPECT_EQ(session().Rollback(), 0);
  ASSERT_FALSE(query.conditions.empty());
  EXPECT_EQ(query.conditions[0].native_error, -10102);
  EXPECT_EQ(query.conditions[0].constraint, "RDX_RANGE");
  const struct {
    const char* block;
    const char* check;  // the check it breaks, "" for none
  } cases[] = {
      {"BEGIN DECLARE v INTEGER; SET v = CAST(30 AS RDX_SMALL); END", "RDX_RANGE"},
      {"BEGIN DECLARE v INTEGER; SET v = CAST(4 AS RDX_SMALL); END", "RDX_ODD"},
      {"BEGIN DECLARE v INTEGER; SET v = CAST(5 AS RDX_SMALL); END", ""},
      {"BEGIN DECLARE x INTEGER DEFAULT 12; IF CAST(x AS RDX_SMALL) > 0 THEN SET x = 0; END IF; "
       "END",
       "RDX_RANGE"},
      {"BEGIN DECLARE x INTEGER DEFAULT 1; WHILE CAST(x AS RDX_SMALL) < 9 DO SET x = x + 2; "
       "END WHILE; END",
       ""},
      {"BEGIN DECLARE x INTEGER DEFAULT 3; WHILE CAST(x AS RDX_SMALL) < 9 DO SET x = x + 4; "
       "END WHILE; END",
       "RDX_RANGE"},
      {"BEGIN DECLARE v RDX_SMALL DEFAULT 2; END", "RDX_ODD"},
      {"BEGIN DECLARE v RDX_SMALL DEFAULT NULL; SET v = 7; SET v = NULL; END", ""},
      {"BEGIN DECLARE v RDX_SMALL; SET v = 0; END", "RDX_RANGE"},
      {"BEGIN DECLARE v sysadm.rdx_small; SET v = 0; END", "RDX_RANGE"},
      {"BEGIN DECLARE v RDX_SMALL; DECLARE c CURSOR FOR SELECT X FROM RDX_N ORDER BY X; OPEN c; "
       "FETCH c INTO v; FETCH c INTO v; CLOSE c; END",
       "RDX_ODD"},
      {"BEGIN DECLARE v RDX_SMALL; SELECT X INTO v FROM RDX_N WHERE K = 3; END", "RDX_ODD"},
      {"BEGIN DECLARE v RDX_SMALL; SELECT X INTO v FROM RDX_N WHERE K = 1; END", ""},
      {"BEGIN DECLARE v INTEGER; SET v = RDX_F(8); END", "RDX_ODD"},
      {"BEGIN DECLARE v INTEGER; SET v = RDX_G(11); END", "RDX_RANGE"},
      {"BEGIN CALL RDX_PIN(6); END", "RDX_ODD"},
      {"BEGIN DECLARE y INTEGER; CALL RDX_POUT(-1, y); END", "RDX_RANGE"},
      {"BEGIN DECLARE y INTEGER; CALL RDX_POUT(9, y); END", ""},
      {"SELECT RDX_F(K * 10) FROM RDX_N", "RDX_RANGE"},
  };
  // Twice: the second time a block's program comes from the block cache.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.block);
      const client::SqlOutcome r = client::RunSql(&session(), c.block);
      EXPECT_EQ(session().Rollback(), 0);
      if (*c.check == 0) {
        EXPECT_EQ(r.status, 0) << client::FormatError(r);
        continue;
      }
      ASSERT_FALSE(r.conditions.empty()) << client::FormatError(r);
      EXPECT_EQ(r.conditions[0].native_error, -10102) << client::FormatError(r);
      EXPECT_EQ(r.conditions[0].sqlstate, query.conditions[0].sqlstate);
      EXPECT_EQ(r.conditions[0].constraint, c.check) << client::FormatError(r);
    }
  }
}

// A value that breaks the check never reaches its target: a handler that
// goes on finds the variable as it was, after a SET and a SELECT INTO.
TEST_F(RoutineDomainsTest, ARefusedValueLeavesItsTargetAsItWas) {
  Ok("CREATE DOMAIN RDY_SMALL AS INTEGER CONSTRAINT RDY_RANGE CHECK (VALUE BETWEEN 1 AND 9)");
  Ok("CREATE TABLE RDY_LOG (N INTEGER, V INTEGER)");
  Ok("BEGIN DECLARE v RDY_SMALL DEFAULT 4; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION "
     "INSERT INTO RDY_LOG VALUES (1, v); SET v = 10; INSERT INTO RDY_LOG VALUES (2, v); "
     "SELECT 77 INTO v FROM RDY_LOG WHERE N = 2; INSERT INTO RDY_LOG VALUES (3, v); END");
  EXPECT_EQ(Query("SELECT N, V FROM RDY_LOG ORDER BY N"),
            (ClientTextRows{{"1", "4"}, {"1", "4"}, {"2", "4"}, {"3", "4"}}));
}

}  // namespace routine_domains
