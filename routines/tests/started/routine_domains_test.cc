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
#include "server/testing/tcp_fixture.h"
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

// A routine's domain is the one its maker's names gave it when it was made,
// whoever calls it: another user holding EXECUTE, whose own schema has a
// domain of the same name with another check (or no such domain), runs
// the maker's function and procedure under the maker's check only, over a
// socket of its own, the first call of each in its session.
TEST_F(RoutineDomainsTest, ARoutineKeepsItsMakersDomainForAnotherCaller) {
  Ok("CREATE DOMAIN RDO_SMALL AS INTEGER CONSTRAINT RDO_RANGE CHECK (VALUE BETWEEN 1 AND 9)");
  Define("CREATE FUNCTION RDO_F (a INTEGER) RETURNS RDO_SMALL BEGIN RETURN a; END");
  Define(
      "CREATE PROCEDURE RDO_P (IN a INTEGER, OUT b INTEGER) BEGIN DECLARE v RDO_SMALL; "
      "SET v = a; SET b = v; END");
  Define("CREATE PROCEDURE RDO_Q (IN a RDO_SMALL, OUT b INTEGER) BEGIN SET b = a; END");
  const struct {
    const char* user;
    const char* own_domain;  // the caller's own domain of the name, "" for none
  } callers[] = {
      {"RDO_U1",
       "CREATE DOMAIN RDO_U1.RDO_SMALL AS INTEGER CONSTRAINT RDO_BIG "
       "CHECK (VALUE BETWEEN 100 AND 200)"},
      {"RDO_U2", ""},
  };
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.user);
    Ok("CREATE IDENT " + std::string(caller.user) + " AS USER IDENTIFIED 'pwRdo1' WITH SCHEMA");
    Ok("GRANT TABLE ON DATABANK USERDB TO " + std::string(caller.user));
    for (const char* routine :
         {"FUNCTION SYSADM.RDO_F", "PROCEDURE SYSADM.RDO_P", "PROCEDURE SYSADM.RDO_Q"})
      Ok("GRANT EXECUTE ON " + std::string(routine) + " TO " + caller.user);
    TcpConnection u = ConnectTcp(server_->port(), caller.user, "pwRdo1");
    ASSERT_EQ(u.status, 0);
    if (*caller.own_domain != 0) {
      const client::SqlOutcome made = client::RunSql(u.session.get(), caller.own_domain);
      ASSERT_EQ(made.status, 0) << client::FormatError(made);
      ASSERT_EQ(u.session->Commit(), 0);
    }
    const struct {
      const char* statement;
      const char* check;  // the check it breaks, "" for none
      const char* value;  // the value answered when taken
    } cases[] = {
        {"SELECT SYSADM.RDO_F(5) FROM information_schema.ext_onerow", "", "5"},
        {"SELECT SYSADM.RDO_F(150) FROM information_schema.ext_onerow", "RDO_RANGE", ""},
        {"BEGIN DECLARE b INTEGER; CALL SYSADM.RDO_P(6, b); END", "", ""},
        {"BEGIN DECLARE b INTEGER; CALL SYSADM.RDO_P(150, b); END", "RDO_RANGE", ""},
        {"BEGIN DECLARE b INTEGER; CALL SYSADM.RDO_Q(7, b); END", "", ""},
        {"BEGIN DECLARE b INTEGER; CALL SYSADM.RDO_Q(150, b); END", "RDO_RANGE", ""},
    };
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const client::SqlOutcome r = client::RunSql(u.session.get(), c.statement);
        EXPECT_EQ(u.session->Rollback(), 0);
        if (*c.check == 0) {
          EXPECT_EQ(r.status, 0) << client::FormatError(r);
          if (*c.value != 0 && r.status == 0) {
            EXPECT_EQ(AsText(r.rows), (ClientTextRows{{c.value}}));
          }
          continue;
        }
        ASSERT_FALSE(r.conditions.empty()) << client::FormatError(r);
        EXPECT_EQ(r.conditions[0].native_error, -10102) << client::FormatError(r);
        EXPECT_EQ(r.conditions[0].constraint, c.check) << client::FormatError(r);
      }
    }
  }
}

// A routine made in another schema than its maker's, its domain named
// without a schema, keeps the domain its maker's names gave it, though the
// routine's schema has a domain of that name with another check; a domain
// only the maker's schema has is found all the same. A trigger fired by
// another user's INSERT keeps its maker's domain too, beside the inserting
// user's own domain of the name.
TEST_F(RoutineDomainsTest, AnotherSchemasRoutineAndATriggerKeepTheirMakersDomain) {
  Ok("CREATE SCHEMA RDS_S");
  Ok("CREATE DOMAIN RDS_SMALL AS INTEGER CONSTRAINT RDS_RANGE CHECK (VALUE BETWEEN 1 AND 9)");
  Ok("CREATE DOMAIN RDS_S.RDS_SMALL AS INTEGER CONSTRAINT RDS_BIG "
     "CHECK (VALUE BETWEEN 100 AND 200)");
  Ok("CREATE DOMAIN RDS_ONLY AS INTEGER CONSTRAINT RDS_ONLY_RANGE CHECK (VALUE BETWEEN 1 AND 9)");
  Define("CREATE FUNCTION RDS_S.RDS_F (a INTEGER) RETURNS RDS_SMALL BEGIN RETURN a; END");
  Define("CREATE FUNCTION RDS_S.RDS_G (a INTEGER) RETURNS RDS_ONLY BEGIN RETURN a; END");
  Define(
      "CREATE FUNCTION RDS_S.RDS_H (a INTEGER) RETURNS INTEGER BEGIN DECLARE v RDS_SMALL; "
      "SET v = a; RETURN v; END");
  for (const char* f : {"RDS_F", "RDS_G", "RDS_H"}) {
    SCOPED_TRACE(f);
    const std::string call =
        std::string("SELECT RDS_S.") + f + "(%) FROM information_schema.ext_onerow";
    const auto with = [&](const char* a) {
      std::string q = call;
      return q.replace(q.find('%'), 1, a);
    };
    EXPECT_EQ(Query(with("5")), (ClientTextRows{{"5"}}));
    const client::SqlOutcome r = client::RunSql(&session(), with("150"));
    EXPECT_EQ(session().Rollback(), 0);
    ASSERT_FALSE(r.conditions.empty()) << client::FormatError(r);
    EXPECT_EQ(r.conditions[0].native_error, -10102) << client::FormatError(r);
    EXPECT_EQ(r.conditions[0].constraint,
              std::string(f) == "RDS_G" ? "RDS_ONLY_RANGE" : "RDS_RANGE");
  }
  Ok("CREATE TABLE RDS_T (K INTEGER)");
  Ok("CREATE TABLE RDS_LOG (K INTEGER)");
  Define(
      "CREATE TRIGGER RDS_TR AFTER INSERT ON RDS_T REFERENCING NEW TABLE AS nt BEGIN ATOMIC "
      "DECLARE v RDS_SMALL; SELECT MAX(K) INTO v FROM nt; INSERT INTO RDS_LOG VALUES (v); END");
  Ok("CREATE IDENT RDS_U AS USER IDENTIFIED 'pwRds1' WITH SCHEMA");
  Ok("GRANT TABLE ON DATABANK USERDB TO RDS_U");
  Ok("GRANT INSERT ON SYSADM.RDS_T TO RDS_U");
  TcpConnection u = ConnectTcp(server_->port(), "RDS_U", "pwRds1");
  ASSERT_EQ(u.status, 0);
  const struct {
    const char* statement;
    int32_t code;
  } steps[] = {
      {"CREATE DOMAIN RDS_U.RDS_SMALL AS INTEGER CONSTRAINT RDS_U_BIG "
       "CHECK (VALUE BETWEEN 100 AND 200)",
       0},
      {"INSERT INTO SYSADM.RDS_T VALUES (5)", 0},
      {"INSERT INTO SYSADM.RDS_T VALUES (150)", -10102},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.statement);
    const client::SqlOutcome r = client::RunSql(u.session.get(), step.statement);
    EXPECT_EQ(r.status < 0 ? u.session->Rollback() : u.session->Commit(), 0);
    EXPECT_EQ(r.conditions.empty() ? r.status : r.conditions[0].native_error, step.code)
        << client::FormatError(r);
  }
  EXPECT_EQ(Query("SELECT K FROM RDS_LOG"), (ClientTextRows{{"5"}}));
}

// A domain a routine's check uses stays while the routine does: its drop
// is refused, and one session's uncommitted DROP ... CASCADE keeps another
// session from running the routine with the check it compiled (the call is
// refused, not answered), while a rollback gives the routine back, its
// check as before.
TEST_F(RoutineDomainsTest, ADomainDroppedInAnOpenTransactionAndRolledBack) {
  Ok("CREATE DOMAIN RDD_SMALL AS INTEGER CONSTRAINT RDD_RANGE CHECK (VALUE BETWEEN 1 AND 9)");
  Define(
      "CREATE FUNCTION RDD_F (a INTEGER) RETURNS INTEGER BEGIN DECLARE v RDD_SMALL; SET v = a; "
      "RETURN v; END");
  const std::string call = "SELECT RDD_F(5) FROM information_schema.ext_onerow";
  EXPECT_EQ(Query(call), (ClientTextRows{{"5"}}));
  EXPECT_EQ(Outcome("DROP DOMAIN RDD_SMALL").first, -12592);
  TcpConnection b = ConnectTcp(server_->port());
  ASSERT_EQ(b.status, 0);
  const client::SqlOutcome dropped =
      client::RunSql(b.session.get(), "DROP DOMAIN RDD_SMALL CASCADE");
  ASSERT_EQ(dropped.status, 0) << client::FormatError(dropped);
  const client::SqlOutcome meanwhile = client::RunSql(&session(), call);
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_LT(meanwhile.status, 0) << "ran while its domain's drop was open";
  EXPECT_EQ(b.session->Rollback(), 0);
  EXPECT_EQ(Query(call), (ClientTextRows{{"5"}}));
  EXPECT_EQ(Outcome("SELECT RDD_F(50) FROM information_schema.ext_onerow").first, -10102);
}

}  // namespace routine_domains
