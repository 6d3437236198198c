// Routine definitions through a login that are stored wrongly or refused
// wrongly: a domain as the type of a parameter, a variable or a result; a
// type name that names nothing; a definition run as SQL text; a synonym
// under a routine's statement or a trigger's ON clause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

struct FaultOutcome {
  int32_t status = 0;
  int32_t code = 0;
  std::string message;
};

class RoutineDefinitionFaultsTest : public client_test::AdminClientTest {
 protected:
  FaultOutcome DefineIt(const std::string& text) {
    FaultOutcome d;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      d.status = s.Prepare(text, options);
    }
    if (d.status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      if (!conditions.empty()) {
        d.code = conditions[0].native_error;
        d.message = conditions[0].message;
      }
      EXPECT_EQ(session().Rollback(), 0) << text;
    } else {
      EXPECT_EQ(session().Commit(), 0) << text;
    }
    return d;
  }
  Rows Traces(const std::string& name) {
    return Query("SELECT OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name +
                 "' UNION ALL SELECT SPECIFIC_NAME FROM SYSTEM.ROUTINE_NAMES WHERE "
                 "ROUTINE_NAME = '" +
                 name + "'");
  }
};

// A domain is a data type wherever a routine declares one: a parameter, a
// variable and a function's result of a domain over INTEGER are stored,
// and run as INTEGER ones do. A parameter or a result of one was refused
// with the internal -19301 ("P"; RETURNS gave -12729 "RETURN"), a variable
// of one was stored and every call failed -19301 ("SPSAD3: Missing target
// ADT value").
TEST_F(RoutineDefinitionFaultsTest, DomainTypedParametersVariablesAndResultsAreStoredAndRun) {
  Ok("CREATE DOMAIN GG_DOMI INT");
  Ok("CREATE TABLE GG_DT (A INTEGER)");
  const FaultOutcome variable = DefineIt(
      "CREATE PROCEDURE GG_DV (IN p INT) MODIFIES SQL DATA BEGIN DECLARE v GG_DOMI; "
      "SET v = p + 1; INSERT INTO GG_DT VALUES (v); END");
  EXPECT_EQ(variable.status, 0) << variable.code << " " << variable.message;
  if (variable.status == 0) {
    const client::SqlOutcome o = Run("CALL GG_DV (4)");
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Query("SELECT A FROM GG_DT"), (Rows{{"5"}}));
  }
  const FaultOutcome parameter =
      DefineIt("CREATE PROCEDURE GG_DP (IN p GG_DOMI, OUT r INT) BEGIN SET r = p * 2; END");
  EXPECT_EQ(parameter.status, 0) << parameter.code << " " << parameter.message;
  const FaultOutcome result = DefineIt("CREATE FUNCTION GG_DF (p INT) RETURNS GG_DOMI RETURN p + 3");
  EXPECT_EQ(result.status, 0) << result.code << " " << result.message;
  if (result.status == 0) {
    EXPECT_EQ(Query("SELECT GG_DF(4) FROM information_schema.ext_onerow"), (Rows{{"7"}}));
  }
}

// A domain stands for its base type: a procedure whose parameters are of
// domains over several types registers the rows a procedure of the base
// types themselves does, and a function of a domain's value gives the
// value the same function of the base type gives. A domain named with its
// schema, in a module's routine and in a CAST serves alike.
TEST_F(RoutineDefinitionFaultsTest, ADomainStandsForItsBaseTypeWhereverARoutineNamesIt) {
  const struct {
    const char* base;
    const char* argument;
    const char* value;
  } cases[] = {
      {"INTEGER", "41", "41"},
      {"VARCHAR(10)", "'abc'", "abc"},
      {"CHAR(4)", "'ab'", "ab"},
      {"DEC(9,2)", "12.345", "12.35"},
      {"DOUBLE PRECISION", "2.5", "2.5"},
      {"BIGINT", "9000000000", "9000000000"},
      {"DATE", "DATE '2024-02-29'", "2024-02-29"},
      {"TIME", "TIME '10:11:12'", "10:11:12"},
  };
  const auto parameters = [&](const std::string& name) {
    return Query(
        "SELECT P.ORDINAL_POSITION, P.IS_RESULT, P.PARAMETER_MODE, P.DATA_TYPE, "
        "P.CHARACTER_MAXIMUM_LENGTH, P.NUMERIC_PRECISION, P.NUMERIC_SCALE FROM "
        "SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = O.OBJECT_ID AND "
        "O.OBJECT_NAME = '" +
        name + "' ORDER BY 1, 2");
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string d = "GK_D" + std::to_string(++n), k = std::to_string(n);
    Ok("CREATE DOMAIN " + d + " " + c.base);
    const FaultOutcome by_domain = DefineIt("CREATE PROCEDURE GK_PD" + k + " (IN p SYSADM." + d +
                                            ", OUT r " + d + ") BEGIN SET r = p; END");
    const FaultOutcome by_base = DefineIt("CREATE PROCEDURE GK_PB" + k + " (IN p " + c.base +
                                          ", OUT r " + c.base + ") BEGIN SET r = p; END");
    ASSERT_EQ(by_domain.status, 0) << by_domain.code << " " << by_domain.message;
    ASSERT_EQ(by_base.status, 0) << by_base.code << " " << by_base.message;
    EXPECT_EQ(parameters("GK_PD" + k), parameters("GK_PB" + k));
    const FaultOutcome f = DefineIt("CREATE FUNCTION GK_FD" + k + " (p " + d + ") RETURNS " + d +
                                    " BEGIN DECLARE v " + d + "; SET v = CAST(p AS " + d +
                                    "); RETURN v; END");
    ASSERT_EQ(f.status, 0) << f.code << " " << f.message;
    EXPECT_EQ(parameters("GK_FD" + k).size(), 2u);
    const FaultOutcome g = DefineIt("CREATE FUNCTION GK_FB" + k + " (p " + c.base + ") RETURNS " +
                                    c.base + " BEGIN DECLARE v " + c.base + "; SET v = CAST(p AS " +
                                    c.base + "); RETURN v; END");
    ASSERT_EQ(g.status, 0) << g.code << " " << g.message;
    const Rows value =
        Query("SELECT GK_FD" + k + "(" + c.argument + ") FROM information_schema.ext_onerow");
    EXPECT_EQ(value,
              Query("SELECT GK_FB" + k + "(" + c.argument + ") FROM information_schema.ext_onerow"));
    EXPECT_EQ(value, (Rows{{c.value}}));
  }
  const FaultOutcome m = DefineIt(
      "CREATE MODULE GK_DM DECLARE FUNCTION GK_DMF (x GK_D1) RETURNS GK_D1 RETURN x * 2; "
      "END MODULE");
  ASSERT_EQ(m.status, 0) << m.code << " " << m.message;
  EXPECT_EQ(Query("SELECT GK_DMF(21) FROM information_schema.ext_onerow"), (Rows{{"42"}}));
  // The routines' use of a domain is recorded: its drop does not leave
  // them naming a type that is gone.
  const client::SqlOutcome dropped = Run("DROP DOMAIN GK_D2 RESTRICT");
  EXPECT_LT(dropped.status, 0) << "a domain routines use was dropped";
  EXPECT_EQ(dropped.status < 0 ? session().Rollback() : session().Commit(), 0);
}

// A type name that names no type and no domain is the user's error at the
// CREATE (the missing domain, -12561, naming it), wherever it stands, and
// nothing is stored. A variable of one was stored (each call then failed
// -19301); a parameter of one was refused with the internal -19301, a
// result with -12729 "RETURN" (a RETURN in a procedure).
TEST_F(RoutineDefinitionFaultsTest, ATypeNameNamingNothingIsRefusedAtTheCreate) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"GG_NV", "CREATE PROCEDURE GG_NV () BEGIN DECLARE v GG_NOTYPE; SET v = 1; END"},
      {"GG_NP", "CREATE PROCEDURE GG_NP (IN p GG_NOTYPE) BEGIN END"},
      {"GG_NF", "CREATE FUNCTION GG_NF (p INT) RETURNS GG_NOTYPE RETURN 1"},
      {"GG_NM",
       "CREATE MODULE GG_NM DECLARE PROCEDURE GG_NMP (IN p GG_NOTYPE) BEGIN END; END MODULE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FaultOutcome d = DefineIt(c.text);
    EXPECT_EQ(d.code, -12561) << d.message;
    EXPECT_NE(d.message.find("GG_NOTYPE"), std::string::npos) << d.message;
    EXPECT_EQ(Traces(c.name), Rows{});
  }
}

// A procedure, a function and a trigger run as SQL text (client::RunSql,
// what hbsql sends) are stored, or the run fails: the prepare of kind 1
// only checked them and the execute's -14201 was counted as success, so
// the tool said nothing and the catalog held nothing.
TEST_F(RoutineDefinitionFaultsTest, ADefinitionRunAsSqlTextIsStoredOrRefused) {
  Ok("CREATE TABLE GG_RT (A INTEGER)");
  const struct {
    const char* name;
    const char* text;
    const char* type;
  } cases[] = {
      {"GG_RP", "CREATE PROCEDURE GG_RP (IN a INT) BEGIN END", "PROCEDURE"},
      {"GG_RF", "CREATE FUNCTION GG_RF (a INT) RETURNS INT RETURN a", "FUNCTION"},
      {"GG_RTR",
       "CREATE TRIGGER GG_RTR AFTER INSERT ON GG_RT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       "TRIGGER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const client::SqlOutcome o = Run(c.text);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (o.status == 0) {
      EXPECT_EQ(Objects(c.name), (Rows{{"SYSADM", c.type}})) << "success reported, nothing stored";
    }
  }
}

// A synonym of a table serves a routine's statement as it serves the same
// statement sent alone (that was refused -12200 naming the synonym); a
// trigger on a synonym is refused as such (-12810), not as a missing table.
TEST_F(RoutineDefinitionFaultsTest, ASynonymServesARoutinesStatementAndRefusesATrigger) {
  Ok("CREATE TABLE GG_SYT (A INTEGER)");
  Ok("INSERT INTO GG_SYT VALUES (5)");
  Ok("CREATE SYNONYM SYSADM.GG_SY FOR SYSADM.GG_SYT");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM GG_SY"), (Rows{{"1"}}));
  const FaultOutcome d = DefineIt(
      "CREATE PROCEDURE GG_SYP (OUT n INT) READS SQL DATA BEGIN SELECT COUNT(*) INTO n FROM "
      "GG_SY; END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  const FaultOutcome t = DefineIt(
      "CREATE TRIGGER GG_SYTR AFTER INSERT ON GG_SY FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; END");
  EXPECT_EQ(t.code, -12810) << t.message;
  EXPECT_EQ(Traces("GG_SYTR"), Rows{});
}

// Through a synonym of a table and one of a view, a routine reads what
// the statement alone reads, and a procedure's INSERT through the synonym
// reaches the table. A synonym that is not there is a missing table.
TEST_F(RoutineDefinitionFaultsTest, ARoutineReadsAndChangesATableThroughItsSynonym) {
  Ok("CREATE TABLE GK_ST (A INTEGER)");
  Ok("CREATE VIEW GK_SV AS SELECT A FROM GK_ST WHERE A > 1");
  Ok("CREATE SYNONYM SYSADM.GK_SYT FOR SYSADM.GK_ST");
  Ok("CREATE SYNONYM SYSADM.GK_SYV FOR SYSADM.GK_SV");
  const FaultOutcome p = DefineIt(
      "CREATE PROCEDURE GK_SP (IN a INT) MODIFIES SQL DATA BEGIN INSERT INTO GK_SYT VALUES (a); "
      "END");
  ASSERT_EQ(p.status, 0) << p.code << " " << p.message;
  const FaultOutcome f = DefineIt(
      "CREATE FUNCTION GK_SF (k INT) RETURNS INT READS SQL DATA BEGIN DECLARE x INT; "
      "DECLARE y INT; SELECT COUNT(*) INTO x FROM GK_SYT WHERE A >= k; "
      "SELECT COUNT(*) INTO y FROM SYSADM.GK_SYV; RETURN x * 100 + y; END");
  ASSERT_EQ(f.status, 0) << f.code << " " << f.message;
  for (int a : {1, 2, 3}) Ok("CALL GK_SP (" + std::to_string(a) + ")");
  EXPECT_EQ(Query("SELECT A FROM GK_ST ORDER BY A"), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(Query("SELECT GK_SF(2) FROM information_schema.ext_onerow"), (Rows{{"202"}}));
  EXPECT_EQ(Query("SELECT (SELECT COUNT(*) FROM GK_SYT WHERE A >= 2) * 100 + (SELECT COUNT(*) "
                  "FROM GK_SYV) FROM information_schema.ext_onerow"),
            (Rows{{"202"}}));
  const FaultOutcome missing = DefineIt(
      "CREATE FUNCTION GK_SM () RETURNS INT READS SQL DATA BEGIN DECLARE x INT; "
      "SELECT COUNT(*) INTO x FROM GK_SYX; RETURN x; END");
  EXPECT_EQ(missing.code, -12200) << missing.message;
  EXPECT_EQ(Traces("GK_SM"), Rows{});
}

}  // namespace
