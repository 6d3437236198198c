// Procedures, functions and triggers defined by a client: prepared with
// kind 3 the definition is checked and stored (the statement kind says
// which), the catalog then holds its object, routine, parameter and
// trigger rows and the creator's privilege, all surviving a restart; a
// definition checked only (kind 1), refused by the check pass or by the
// dictionary leaves no row at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "ddl/definition_executor.h"
#include "ddl/dependents.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "kernel/word_storage.h"
#include "routines/routine_driver.h"
#include "server/testing/client_fixture.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client_test::Rows;

struct Defined {
  int32_t status = 0;
  int32_t kind = 0;
  int32_t code = 0;  // the first condition's, when refused
  std::string message;
};

class RoutineDefinitionTest : public client_test::AdminClientTest {
 protected:
  Defined Define(const std::string& text, int32_t prepare_kind = 3) {
    Defined d;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = prepare_kind;
      d.status = s.Prepare(text, options);
      d.kind = s.description().kind;
    }
    if (d.status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      if (!conditions.empty()) {
        d.code = conditions[0].native_error;
        d.message = conditions[0].message;
      }
      EXPECT_EQ(session().Rollback(), 0);
    } else {
      EXPECT_EQ(session().Commit(), 0);
    }
    return d;
  }
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
  }
  // The compiled trees of the definitions that read `table` dropped, as a
  // change of the table leaves them.
  void DropDependentTrees(const std::string& table) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    DDListDeps(db.base, pb, std::stoi(IdOf(table)));
    ASSERT_EQ(pb[0], 0);
    int32_t end[2] = {0, db.admin_usr};
    DDEndWork(db.base, end);
    ASSERT_EQ(end[0], 0);
  }
  std::string IdOf(const std::string& name) {
    Rows r = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
    return r.size() == 1 ? r[0][0] : "";
  }
  Rows Parameters(const std::string& name) {
    return Query(
        "SELECT P.ORDINAL_POSITION, P.IS_RESULT, P.PARAMETER_MODE, P.PARAMETER_NAME, "
        "P.DATA_TYPE FROM SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = "
        "O.OBJECT_ID AND O.OBJECT_NAME = '" +
        name + "' ORDER BY 1");
  }
  // A definition refused with `code`, its first condition's text holding
  // `holds`, leaving no row of `name`.
  void ExpectRefused(const std::string& name, const std::string& text, int32_t code,
                     const std::string& holds) {
    const Defined d = Define(text);
    EXPECT_EQ(d.code, code) << text << ": " << d.message;
    EXPECT_NE(d.message.find(holds), std::string::npos) << text << ": " << d.message;
    EXPECT_EQ(Traces(name), Rows{}) << text;
  }
  // A procedure's body the check refuses: "CREATE PROCEDURE name head
  // BEGIN declarations body END" answers `code` and leaves nothing.
  struct RefusedBody {
    const char* name;
    const char* body;
    int32_t code;
    const char* message_holds = "";
  };
  void ExpectBodiesRefused(const std::string& head, const std::string& declarations,
                           const std::vector<RefusedBody>& cases) {
    for (const RefusedBody& c : cases) {
      const std::string text = std::string("CREATE PROCEDURE ") + c.name + " " + head + " BEGIN " +
                               declarations + c.body + " END";
      ExpectRefused(c.name, text, c.code, c.message_holds);
    }
  }
  // Every row a definition of `name` could leave.
  Rows Traces(const std::string& name) {
    return Query(
        "SELECT 'O', OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name +
        "' UNION ALL SELECT 'N', SPECIFIC_NAME FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = '" +
        name + "'");
  }
};

// A procedure with three parameter modes: kind 74, its object, the routine
// row with the generated specific name, the parameters by number with their
// modes and types, the source text, and EXECUTE for its creator. Defined
// again: -12750, and still one of everything. A name of its own: the
// routine scripts of the same program make an RD_P of theirs.
TEST_F(RoutineDefinitionTest, AProcedureIsStoredWithItsParameters) {
  const std::string text =
      "CREATE PROCEDURE NM_STORED_P (IN a INT, INOUT b INT, OUT c VARCHAR(20)) "
      "BEGIN SET b = a + b; SET c = 'done'; END";
  const Defined d = Define(text);
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 74);
  EXPECT_EQ(Objects("NM_STORED_P"), (Rows{{"SYSADM", "PROCEDURE"}}));
  const std::string id = IdOf("NM_STORED_P");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Query("SELECT N.SPECIFIC_NAME, R.ROUTINE_TYPE, R.ROUTINE_DEFINITION FROM "
                  "SYSTEM.ROUTINE_NAMES N, SYSTEM.ROUTINES R WHERE N.ROUTINE_ID = R.ROUTINE_ID "
                  "AND R.ROUTINE_ID = " +
                  id),
            (Rows{{"SQL_PROCEDURE_SPECIFIC_NM_STORED_P_" + id, "PROCEDURE", text}}));
  EXPECT_EQ(Parameters("NM_STORED_P"), (Rows{{"1", "NO", "IN", "A", "INTEGER"},
                                             {"2", "NO", "INOUT", "B", "INTEGER"},
                                             {"3", "NO", "OUT", "C", "CHARACTER VARYING"}}));
  EXPECT_EQ(Query("SELECT PRIVILEGE_TYPE, GRANTEE FROM SYSTEM.PRIVILEGES WHERE OBJECT_ID = " + id),
            (Rows{{"PROCEDURE", "SYSADM"}}));

  const Defined again = Define(text);
  EXPECT_EQ(again.code, -12750);
  EXPECT_NE(again.message.find("NM_STORED_P"), std::string::npos) << again.message;
  EXPECT_EQ(Traces("NM_STORED_P"),
            (Rows{{"O", "PROCEDURE"}, {"N", "SQL_PROCEDURE_SPECIFIC_NM_STORED_P_" + id}}));
}

// A function: kind 92, its result a parameter row of its own (number 0);
// a second one of the name -12830. The specific name keeps the first 20
// characters of a long name.
TEST_F(RoutineDefinitionTest, AFunctionIsStoredWithItsResult) {
  const std::string name = "RD_FUNCTION_OF_A_LONG_NAME";
  const std::string text = "CREATE FUNCTION " + name + " (x INT) RETURNS DEC(10,2) RETURN x + 1";
  const Defined d = Define(text);
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 92);
  const std::string id = IdOf(name);
  EXPECT_EQ(Query("SELECT SPECIFIC_NAME FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_ID = " + id),
            (Rows{{"SQL_FUNCTION_SPECIFIC_" + name.substr(0, 20) + "_" + id}}));
  const Rows p = Parameters(name);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0][1], "YES") << "the result";
  EXPECT_EQ(p[0][4], "DECIMAL");
  EXPECT_EQ(p[1], (std::vector<std::string>{"1", "NO", "IN", "X", "INTEGER"}));
  EXPECT_EQ(Define(text).code, -12830);
  EXPECT_EQ(Parameters(name).size(), 2u);
}

// An AFTER INSERT statement trigger with a NEW TABLE: kind 93, its object,
// its row with the event, its source; a second one of the name -12813, one on a table
// that does not exist -12200 naming it.
TEST_F(RoutineDefinitionTest, ATriggerIsStoredOnItsTable) {
  // A table of its own name: the routine scripts of the same program make
  // an RD_T of theirs.
  Ok("CREATE TABLE NM_TRIGGERED (A INTEGER)");
  const std::string text =
      "CREATE TRIGGER RD_TR AFTER INSERT ON NM_TRIGGERED REFERENCING NEW TABLE AS nt "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SET x = 1; END";
  const Defined d = Define(text);
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 93);
  EXPECT_EQ(Objects("RD_TR"), (Rows{{"SYSADM", "TRIGGER"}}));
  EXPECT_EQ(Query("SELECT G.EVENT_MANIPULATION, G.ACTION_ORIENTATION, G.ACTION_TIMING FROM "
                  "SYSTEM.TRIGGERS G, SYSTEM.OBJECTS O WHERE G.TRIGGER_ID = O.OBJECT_ID AND "
                  "O.OBJECT_NAME = 'RD_TR' AND G.TABLE_ID = " +
                  IdOf("NM_TRIGGERED")),
            (Rows{{"INSERT", "STATEMENT", "AFTER"}}));
  // Its source, from which it is compiled to run.
  EXPECT_EQ(Query("SELECT S.PIECE_NO, S.TOTAL_LENGTH, S.SOURCE_TEXT FROM SYSTEM.SOURCES S WHERE "
                  "S.OBJECT_ID = " +
                  IdOf("RD_TR")),
            (Rows{{"1", std::to_string(text.size()), text}}));
  EXPECT_EQ(Define(text).code, -12813);
  const Defined missing = Define(
      "CREATE TRIGGER RD_TR2 AFTER INSERT ON RD_NO_SUCH_TABLE BEGIN ATOMIC DECLARE x INT; END");
  EXPECT_EQ(missing.code, -12200);
  EXPECT_NE(missing.message.find("RD_NO_SUCH_TABLE"), std::string::npos) << missing.message;
  EXPECT_EQ(Objects("RD_TR2"), Rows{});
}

// Prepared with kind 1 a definition is only checked: it answers its kind
// and writes nothing; a body that breaks a rule is refused all the same.
TEST_F(RoutineDefinitionTest, ACheckOnlyPrepareWritesNothing) {
  const Defined d = Define("CREATE PROCEDURE RD_CHECKED (IN a INT) BEGIN SET a = 1; END", 1);
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 74);
  EXPECT_EQ(Traces("RD_CHECKED"), Rows{});
  EXPECT_EQ(Define("CREATE FUNCTION RD_CHECKED (OUT a INT) RETURNS INT RETURN 1", 1).code, -12721);
}

// Bodies the check pass refuses: the first condition's code and text, and
// no row of the routine.
TEST_F(RoutineDefinitionTest, BadBodiesAreRefusedAndLeaveNoRow) {
  struct Case {
    const char* name;
    const char* text;
    int32_t code;
    const char* message_holds;
  } kCases[] = {
      {"RD_B1", "CREATE FUNCTION RD_B1 (OUT a INT) RETURNS INT RETURN 1", -12721, "A"},
      {"RD_B2", "CREATE PROCEDURE RD_B2 () BEGIN RETURN; END", -12729, "RETURN"},
      {"RD_B3", "CREATE PROCEDURE RD_B3 () RETURNS (a INT, b INT, c INT) BEGIN RETURN (1, 2); END",
       -12734, "003"},
      {"RD_B4", "CREATE PROCEDURE RD_B4 () BEGIN SIGNAL SQLSTATE '00000'; END", -12769, ""},
      {"RD_B5", "CREATE PROCEDURE RD_B5 () BEGIN SIGNAL SQLSTATE 'abcde'; END", -12708, "abcde"},
      {"RD_B6",
       "CREATE PROCEDURE RD_B6 () BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION, "
       "SQLEXCEPTION BEGIN END; END",
       -12703, "SQLEXCEPTION"},
      {"RD_B7",
       "CREATE PROCEDURE RD_B7 () BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END; "
       "DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END",
       -12712, "NOT FOUND"},
      {"RD_B8", "CREATE TRIGGER RD_B8 AFTER INSERT ON RD_BT FOR EACH ROW BEGIN ATOMIC END", -12800,
       "ROW triggers"},
      {"RD_B9", "CREATE PROCEDURE RD_B9 () BEGIN DECLARE x INT; SET x = MOD(1, 2, 3); END", -12735,
       "002"},
      {"RD_B10", "CREATE PROCEDURE RD_B10 (a VARCHAR(15001)) BEGIN END", -12717, "15000"},
      {"RD_B11", "CREATE PROCEDURE RD_B11 (a DEC(10,11)) BEGIN END", -12718, ""},
      {"RD_B12", "CREATE PROCEDURE RD_B12 () BEGIN SET nothing = 1; END", -12744, "nothing"},
      {"RD_B13",
       "CREATE PROCEDURE RD_B13 () BEGIN DECLARE d DATE; DECLARE h INTERVAL HOUR; "
       "SET d = d + h; END",
       -12748, ""},
      {"RD_B14",
       "CREATE PROCEDURE RD_B14 (IN d DATE, OUT n INT) BEGIN DECLARE t TIMESTAMP; "
       "IF d = t THEN SET n = 1; END IF; END",
       -12748, ""},
      {"RD_B15", "CREATE PROCEDURE RD_B15 (IN c CHAR(4), OUT n INT) BEGIN SET n = c + 1; END",
       -12748, ""},
      {"RD_B16", "CREATE TRIGGER RD_B16 AFTER UPDATE OF NOSUCH ON RD_BT BEGIN ATOMIC END", -12593,
       "NOSUCH"},
      {"RD_B17", "CREATE TRIGGER RD_B17 AFTER UPDATE OF A, A ON RD_BT BEGIN ATOMIC END", -12782,
       "A"},
      {"RD_B18", "CREATE PROCEDURE RD_B18 (INOUT d DATE) BEGIN SET d = -d; END", -12736,
       "NUMERIC or INTERVAL"},
      {"RD_B19", "CREATE PROCEDURE RD_B19 (IN c CHAR(4), OUT n INT) BEGIN SET n = +c; END", -12736,
       "NUMERIC or INTERVAL"},
  };
  Ok("CREATE TABLE RD_BT (A INTEGER)");
  for (const Case& c : kCases) {
    ExpectRefused(c.name, c.text, c.code, c.message_holds);
  }
}

// A statement trigger's statements read its transition table as its
// table: the names' columns are the table's, and the SQL compiler takes the
// transition name for the table; a column the table lacks is refused.
TEST_F(RoutineDefinitionTest, TriggerStatementsReadTheTransitionTable) {
  Ok("CREATE TABLE RD_TT (A INTEGER, B VARCHAR(10))");
  Ok("CREATE TABLE RD_TLOG (N INTEGER)");
  const Defined d = Define(
      "CREATE TRIGGER RD_TT1 AFTER INSERT ON RD_TT REFERENCING NEW TABLE AS nt "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; "
      "SELECT COUNT(*) INTO x FROM nt WHERE nt.b <> 'skip'; "
      "INSERT INTO rd_tlog (n) SELECT a + x FROM nt; END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 93);
  const Defined bad = Define(
      "CREATE TRIGGER RD_TT2 AFTER DELETE ON RD_TT REFERENCING OLD TABLE AS ot "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SELECT COUNT(nosuch) INTO x FROM ot; END");
  EXPECT_EQ(bad.code, -12773) << bad.message;
  EXPECT_NE(bad.message.find("NOSUCH"), std::string::npos) << bad.message;
  EXPECT_EQ(Traces("RD_TT2"), Rows{});
}

// Operands of the types the rules allow: strings joined, decimals added,
// a date moved by a year interval, a timestamp compared with a timestamp,
// values of built-in functions and of temporaries the conditions make.
TEST_F(RoutineDefinitionTest, OperandsOfFittingTypesAreAccepted) {
  const Defined d = Define(
      "CREATE PROCEDURE RD_TY (IN a VARCHAR(10), IN b VARCHAR(20), IN x DEC(10,2), "
      "IN y DEC(5,4), INOUT d DATE, OUT v VARCHAR(30), OUT z DEC(13,4)) BEGIN "
      "DECLARE t TIMESTAMP; DECLARE i INTERVAL YEAR; DECLARE n INT; SET v = a || b; "
      "SET z = x + y; SET d = d + i; SET n = MOD(7, 3) + CHAR_LENGTH(a); "
      "IF t = t AND x < y + 1 THEN SET z = (x + y) * 2; END IF; "
      "SET z = CASE WHEN n > 1 THEN x ELSE y END; SET v = COALESCE(a, b, 'none'); END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
}

// NULL takes its type from what stands beside it: a number's in
// arithmetic, a string's under concatenation, any target's when assigned.
// The value so typed is checked on (an integer given to a date), and one
// its context cannot type is refused (-12756).
TEST_F(RoutineDefinitionTest, NullIsTypedByItsContext) {
  const Defined d = Define(
      "CREATE PROCEDURE RD_NX (INOUT i INT, INOUT c VARCHAR(10), INOUT f DOUBLE PRECISION, "
      "INOUT d DATE, INOUT x DEC(8,2)) BEGIN SET i = i + NULL; SET i = NULL * i; "
      "SET c = c || NULL; SET f = f / NULL; SET x = NULL - x; SET d = NULL; SET c = NULL; "
      "SET i = -(i + NULL); SET f = -NULL * f; SET x = -x + 1; END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  const std::vector<RefusedBody> kCases = {
      {"RD_NX1", "SET d = i + NULL;", -12748},  {"RD_NX2", "SET d = NULL * 2;", -12748},
      {"RD_NX3", "SET i = NULL || c;", -12748}, {"RD_NX4", "SET c = c + NULL;", -12756},
      {"RD_NX5", "SET c = NULL - c;", -12756},  {"RD_NX6", "SET d = d + NULL;", -12756},
      {"RD_NX7", "SET d = NULL * d;", -12756},  {"RD_NX8", "SET i = i + (NULL + NULL);", -12756},
  };
  ExpectBodiesRefused("(INOUT i INT, INOUT c VARCHAR(10), INOUT d DATE)", "", kCases);
}

// A statement of a routine reading a view whose compiled tree is gone (what
// a change of its table leaves) has the view compiled again from its text
// first, then is checked; before, the definition failed (-19040).
TEST_F(RoutineDefinitionTest, AViewWhoseTreeIsGoneIsCompiledAgainForAStatement) {
  Ok("CREATE TABLE RD_VT (A INTEGER, B INTEGER)");
  Ok("CREATE VIEW RD_VV AS SELECT A, B FROM RD_VT WHERE B > 1");
  const StartedDatabase& db = TheStartedDatabase();
  const int32_t view = std::stoi(IdOf("RD_VV"));
  DropDependentTrees("RD_VT");
  auto tree = [&] {
    int32_t info[2] = {0, db.admin_usr}, total = 0;
    DDCmpDefinitionInfo(db.base, info, view, DD_DEFINITION_TREE, &total);
    return info[0] == 0 ? total : -1;
  };
  ASSERT_EQ(tree(), -1);
  const Defined d = Define(
      "CREATE PROCEDURE RD_VP (IN p INT, OUT n INT) READS SQL DATA BEGIN "
      "SELECT COUNT(*) INTO n FROM rd_vv WHERE a > p; END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_GT(tree(), 0);
}

// The rounds of compiling stored definitions again for one statement are
// bounded: a statement reading 65 views whose trees are gone needs a round
// each and is refused after 64 (-19007) instead of going on; a
// definition named again after its round (a compile that claimed success
// and brought no tree back) ends it at once instead of looping.
TEST_F(RoutineDefinitionTest, RoundsOfStoredDefinitionsAreBounded) {
  Ok("CREATE TABLE RD_RT (A INTEGER)");
  std::string from;
  for (int i = 1; i <= 65; ++i) {
    const std::string view = "RD_RV" + std::to_string(i);
    ASSERT_EQ(Run("CREATE VIEW " + view + " AS SELECT A FROM RD_RT").status, 0) << view;
    from += (i == 1 ? "" : ", ") + view;
  }
  ASSERT_EQ(session().Commit(), 0);
  auto drop_trees = [&] { DropDependentTrees("RD_RT"); };
  auto procedure = [](const std::string& name, const std::string& from) {
    return "CREATE PROCEDURE " + name +
           " (OUT n INT) READS SQL DATA BEGIN SELECT COUNT(*) INTO n FROM " + from + "; END";
  };
  drop_trees();
  const Defined over = Define(procedure("RD_R65", from), 1);
  EXPECT_EQ(over.code, -19007) << over.message;

  drop_trees();
  const StoredDefinitionCompiler real = RoutineInstallStoredDefinitionCompiler(
      [](int32_t*, int32_t, int32_t, int32_t, int32_t*) { return 0; });
  const Defined again = Define(procedure("RD_RA", "RD_RV1"), 1);
  RoutineInstallStoredDefinitionCompiler(real);
  EXPECT_EQ(again.code, -19007) << again.message;
}

// A failure at any step of the store (the routine row, a parameter, the
// result, the privilege) rolls the whole definition back: no row stays,
// and the same definition then goes through.
TEST_F(RoutineDefinitionTest, AFailedStoreStepLeavesNoRow) {
  const std::string text = "CREATE FUNCTION RD_FAILS (a INT, b CHAR(3)) RETURNS INT RETURN a";
  for (StoreStage stage : {StoreStage::kRoutine, StoreStage::kParameter, StoreStage::kResult,
                           StoreStage::kPrivilege}) {
    RoutineStoreFailAt(stage, -19292);
    const Defined d = Define(text);
    RoutineStoreFailAt(StoreStage::kNone, 0);
    EXPECT_EQ(d.code, -19292) << static_cast<int>(stage);
    EXPECT_EQ(Traces("RD_FAILS"), Rows{}) << static_cast<int>(stage);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = 'RD_FAILS'"),
              (Rows{{"0"}}));
  }
  const Defined d = Define(text);
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(Parameters("RD_FAILS").size(), 3u);
}

// The dictionary's refusals of a step, as the store maps them: a
// parameter registered already (1) -12751, any other answer above 0 the
// internal -19301; the creator's privilege refused (above 0) -12753, for
// a procedure and a trigger. Each leaves no row.
TEST_F(RoutineDefinitionTest, RefusedRegistrationsAnswerTheirCodes) {
  Ok("CREATE TABLE ED_RGT (A INTEGER)");
  const struct {
    const char* name;
    const char* text;
    StoreStage stage;
    int32_t answer;
    int32_t code;
  } cases[] = {
      {"ED_RG1", "CREATE PROCEDURE ED_RG1 (IN a INT, OUT b INT) BEGIN SET b = a; END",
       StoreStage::kParameter, 1, -12751},
      {"ED_RG2", "CREATE FUNCTION ED_RG2 (a INT) RETURNS INT RETURN a", StoreStage::kParameter, 2,
       -19301},
      {"ED_RG3", "CREATE PROCEDURE ED_RG3 () BEGIN END", StoreStage::kPrivilege, 1, -12753},
      {"ED_RG4", "CREATE FUNCTION ED_RG4 (a INT) RETURNS INT RETURN a", StoreStage::kPrivilege, 7,
       -12753},
      {"ED_RG5",
       "CREATE TRIGGER ED_RG5 AFTER INSERT ON ED_RGT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       StoreStage::kPrivilege, 1, -12753},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RoutineStoreFailAt(c.stage, c.answer);
    const Defined d = Define(c.text);
    RoutineStoreFailAt(StoreStage::kNone, 0);
    EXPECT_EQ(d.code, c.code) << d.message;
    EXPECT_EQ(Traces(c.name), Rows{});
    // Nothing of it stayed: the same definition then goes through.
    const Defined again = Define(c.text);
    EXPECT_EQ(again.status, 0) << again.code << " " << again.message;
  }
}

namespace {
// A stand-in for the compiler of stored definitions: each call counted,
// answering `answers` in turn (the last one from then on), or the real
// compiler's answer where an answer is 1.
int g_definition_calls = 0;
std::vector<int32_t> g_definition_answers;
StoredDefinitionCompiler g_real_definitions = nullptr;
int32_t AnsweringDefinitions(int32_t* base, int32_t usr, int32_t object, int32_t depth,
                             int32_t* compiled) {
  const size_t at = std::min<size_t>(g_definition_calls++, g_definition_answers.size() - 1);
  const int32_t answer = g_definition_answers[at];
  return answer == 1 ? g_real_definitions(base, usr, object, depth, compiled) : answer;
}
}  // namespace

// The compile of a stored definition a routine's statement reads is
// bounded whatever it answers: asked again (2) it is run again within the
// statement's rounds, then refused (-19007); a lost conflict (-10001)
// ends the definition at once; another answer above 0 brings no tree back
// and is refused (it passed for a statement compiled, and the routine was
// stored). Asked again once, the real compile then serves.
TEST_F(RoutineDefinitionTest, StoredDefinitionCompilesEndWithAnError) {
  Ok("CREATE TABLE ED_SDT (A INTEGER)");
  Ok("CREATE VIEW ED_SDV AS SELECT A FROM ED_SDT");
  const struct {
    std::vector<int32_t> answers;
    int32_t code;  // 0: stored
    int calls_at_most;
  } cases[] = {
      {{2}, -19007, 64},
      {{-10001}, -10001, 1},
      {{3}, -19007, 1},
      {{2, 1}, 0, 2},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "ED_SDP" + std::to_string(++k);
    SCOPED_TRACE(name);
    DropDependentTrees("ED_SDT");
    g_definition_calls = 0;
    g_definition_answers = c.answers;
    g_real_definitions = RoutineInstallStoredDefinitionCompiler(AnsweringDefinitions);
    const Defined d = Define("CREATE PROCEDURE " + name +
                             " (OUT n INT) READS SQL DATA BEGIN SELECT COUNT(*) INTO n FROM "
                             "ED_SDV; END");
    RoutineInstallStoredDefinitionCompiler(g_real_definitions);
    EXPECT_EQ(d.code, c.code) << d.message;
    EXPECT_GE(g_definition_calls, 1);
    EXPECT_LE(g_definition_calls, c.calls_at_most);
    EXPECT_EQ(Traces(name).empty(), c.code != 0);
  }
}

// A stored routine is in the catalog after a restart, and its name is
// still taken.
TEST_F(RoutineDefinitionTest, AStoredRoutineSurvivesARestart) {
  const std::string text = "CREATE PROCEDURE RD_KEPT (IN a SMALLINT) BEGIN DECLARE b INT; END";
  ASSERT_EQ(Define(text).status, 0);
  const Rows before = Parameters("RD_KEPT");
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Objects("RD_KEPT"), (Rows{{"SYSADM", "PROCEDURE"}}));
  EXPECT_EQ(Parameters("RD_KEPT"), before);
  EXPECT_EQ(Define(text).code, -12750);
}

// A procedure whose body reads and changes a table: its statements are
// checked by the SQL compiler with the variables as typed markers, and the
// routine's use of the table is recorded. A column beats a variable of its
// name (C); a name that is neither is refused, and so is a statement the
// SQL compiler refuses.
TEST_F(RoutineDefinitionTest, EmbeddedStatementsAreCheckedAndTheirTablesUsed) {
  Ok("CREATE TABLE RD_E (C INTEGER, D VARCHAR(10))");
  const Defined d = Define(
      "CREATE PROCEDURE RD_E1 (IN p VARCHAR(10), OUT n INT) MODIFIES SQL DATA BEGIN DECLARE c INT; "
      "SELECT c INTO n FROM rd_e WHERE d = p; INSERT INTO rd_e (c, d) VALUES (n, p); "
      "UPDATE rd_e SET c = c + 1 WHERE d = p; DELETE FROM rd_e WHERE c > n; END");
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 74);
  const std::string routine = IdOf("RD_E1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = " + routine +
                  " AND USED_ID = " + IdOf("RD_E")),
            (Rows{{"1"}}));

  const Defined unknown = Define(
      "CREATE PROCEDURE RD_E2 (IN p INT) READS SQL DATA BEGIN DECLARE n INT; "
      "SELECT nosuch INTO n FROM rd_e WHERE c = p; END");
  EXPECT_EQ(unknown.code, -12773);
  EXPECT_NE(unknown.message.find("NOSUCH"), std::string::npos) << unknown.message;
  EXPECT_EQ(Traces("RD_E2"), Rows{});

  const Defined bad = Define(
      "CREATE PROCEDURE RD_E3 (IN p INT) READS SQL DATA BEGIN DECLARE n INT;\n"
      "SELECT c INTO n FROM rd_e\n WHERE c = p\n AND d = SUBSTRING(c FROM 1); END");
  // The SQL compiler's own refusal of the statement.
  EXPECT_EQ(bad.code, -12214) << bad.message;
  EXPECT_EQ(Traces("RD_E3"), Rows{});
}

// A compile keeps the dictionary's answer for each column of a table it
// asked about: a name read again over the same table is that column, over
// a table without it the routine's variable of the name, and a name no
// table has is refused after names that were found.
TEST_F(RoutineDefinitionTest, ColumnsNamedAgainKeepTheirTables) {
  Ok("CREATE TABLE RD_KA (X INTEGER, Y INTEGER)");
  Ok("CREATE TABLE RD_KB (Y INTEGER, Z INTEGER)");
  Ok("INSERT INTO RD_KA (X, Y) VALUES (10, 1)");
  const Defined d = Define(
      "CREATE PROCEDURE RD_K1 (IN p INT) MODIFIES SQL DATA BEGIN DECLARE x INT DEFAULT 7; "
      "DECLARE n INT; SELECT x INTO n FROM rd_ka WHERE y = p; "
      "INSERT INTO rd_kb (y, z) VALUES (x, n); "
      "INSERT INTO rd_kb (y, z) SELECT x + 1, y FROM rd_ka WHERE y = p; "
      "UPDATE rd_kb SET z = x WHERE y = x; END");
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  Ok("CALL RD_K1(1)");
  // (7, 10) then z = 7 by the variable; (11, 1) from RD_KA's X.
  EXPECT_EQ(Query("SELECT Y, Z FROM RD_KB ORDER BY Y"), (Rows{{"7", "7"}, {"11", "1"}}));
  ExpectRefused("RD_K2",
                "CREATE PROCEDURE RD_K2 (IN p INT) READS SQL DATA BEGIN DECLARE n INT; "
                "SELECT y INTO n FROM rd_ka WHERE x = p; SELECT w INTO n FROM rd_ka WHERE x = p; "
                "END",
                -12773, "W");
}

// Fields of row variables in embedded statements: checked by the SQL
// compiler as typed values (a row declared as a table's columns takes their
// types), a field never taken for the statement's column of its name; a
// field the row lacks is -12773, a listed column the table lacks -12202.
TEST_F(RoutineDefinitionTest, RowFieldsOfEmbeddedStatementsAreValues) {
  Ok("CREATE TABLE RD_RP (A INTEGER, B VARCHAR(10))");
  Ok("CREATE TABLE RD_RC (A INTEGER, B VARCHAR(10))");
  const Defined d = Define(
      "CREATE PROCEDURE RD_R1 (IN p INT) MODIFIES SQL DATA BEGIN "
      "DECLARE r ROW AS (rd_rp (a, b)); DECLARE s ROW (x INT, y ROW (z VARCHAR(10))); "
      "DELETE FROM rd_rc WHERE a = r.a AND b = \"R\".\"B\"; "
      "UPDATE rd_rc SET b = s.y.z WHERE rd_rc.a = s.x; "
      "INSERT INTO rd_rc (a, b) VALUES (r.a, s.y.z); END");
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  ExpectRefused("RD_R2",
                "CREATE PROCEDURE RD_R2 () MODIFIES SQL DATA BEGIN DECLARE r ROW (x INT); "
                "DELETE FROM rd_rc WHERE a = r.nothing; END",
                -12773, "");
  ExpectRefused(
      "RD_R3",
      "CREATE PROCEDURE RD_R3 () MODIFIES SQL DATA BEGIN DECLARE r ROW AS (rd_rp (a, c)); "
      "DELETE FROM rd_rc WHERE a = r.a; END",
      -12202, "C");
  // A field's type is checked as the column's: a VARCHAR field against an
  // INTEGER column is refused by the SQL compiler.
  const Defined typed = Define(
      "CREATE PROCEDURE RD_R4 () MODIFIES SQL DATA BEGIN DECLARE r ROW AS rd_rp; "
      "DELETE FROM rd_rc WHERE a + 1 = r.b || 'x'; END");
  EXPECT_LT(typed.code, 0) << typed.message;
}

// A body with a cursor (declared, opened, fetched from, closed), the
// positioned statements through it, queries in its own conditions and a
// call of another stored procedure: checked and stored, the table used.
// Opening the cursor used to take the routine's data access with it, so
// that the DELETE CURRENT after it was refused (-12777). Each refusal then
// stands at the statement or name that makes it, and leaves no row.
TEST_F(RoutineDefinitionTest, CursorsCallsAndNestedQueriesAreChecked) {
  Ok("CREATE TABLE RD_G (C INTEGER, D VARCHAR(10))");
  ASSERT_EQ(Define("CREATE PROCEDURE RD_G0 (IN a INT, OUT b INT) BEGIN SET b = a; END").status, 0);
  const Defined d = Define(
      "CREATE PROCEDURE RD_G1 (IN p INT, OUT n INT) MODIFIES SQL DATA BEGIN DECLARE v INT; "
      "DECLARE k CURSOR FOR SELECT c FROM rd_g WHERE d <> 'x' AND c > p; OPEN k; "
      "FETCH k INTO v; DELETE FROM rd_g WHERE CURRENT OF k; FETCH k INTO v; "
      "UPDATE rd_g SET c = v + p, d = 'seen' WHERE CURRENT OF k; CLOSE k; "
      "IF EXISTS (SELECT c FROM rd_g WHERE c = v) THEN CALL rd_g0(p, n); END IF; "
      "WHILE v < (SELECT MAX(c) FROM rd_g WHERE d = 'seen') DO SET v = v + 1; END WHILE; "
      "IF p IN (SELECT c FROM rd_g) THEN SET n = 0; END IF; END");
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 74);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = " + IdOf("RD_G1") +
                  " AND USED_ID = " + IdOf("RD_G")),
            (Rows{{"1"}}));

  const std::vector<RefusedBody> kCases = {
      {"RD_G2", "DECLARE k CURSOR FOR SELECT nosuch FROM rd_g; OPEN k;", -12773, "NOSUCH"},
      {"RD_G3", "IF EXISTS (SELECT c FROM rd_g WHERE elsewhere = 1) THEN SET p = 1; END IF;",
       -12773, "ELSEWHERE"},
      {"RD_G4", "IF p > (SELECT MAX(c) FROM rd_g WHERE d = p + 'x') THEN SET p = 1; END IF;",
       -12215, ""},
      {"RD_G5", "CALL rd_nowhere(p);", -12743, "RD_NOWHERE"},
      {"RD_G6", "CALL rd_g0(p, nothing);", -12773, "NOTHING"},
      {"RD_G7",
       "DECLARE k CURSOR FOR SELECT c FROM rd_g; OPEN k; "
       "UPDATE rd_g SET nosuch = 1 WHERE CURRENT OF k;",
       -12202, "NOSUCH"},
  };
  ExpectBodiesRefused("(IN p INT) MODIFIES SQL DATA", "", kCases);
}

// DROP PROCEDURE, FUNCTION and TRIGGER remove every row the definition
// wrote (the name free again); an unknown name is -12517. Dropping one of
// a table's triggers leaves the others (it marked them, and the mark wrote
// the dropped one back). A procedure whose statements use a table rests on
// it: no trigger is made on it after (-12648), its DROP RESTRICT is refused
// (-12592), nothing removed, and CASCADE takes the procedure (and the
// table's own triggers).
TEST_F(RoutineDefinitionTest, RoutinesAndTriggersAreDropped) {
  Ok("CREATE TABLE RD_D (C INTEGER)");
  const std::string procedure =
      "CREATE PROCEDURE RD_DP (IN p INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO rd_d (c) VALUES (p); END";
  const std::string function = "CREATE FUNCTION RD_DF (x INT) RETURNS INT RETURN x + 1";
  const std::string trigger =
      "CREATE TRIGGER RD_DT AFTER INSERT ON RD_D FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; SET x = 1; END";
  const std::string other =
      "CREATE TRIGGER RD_DU AFTER DELETE ON RD_D FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; SET x = 2; END";
  for (const std::string* text : {&trigger, &other, &procedure, &function})
    ASSERT_EQ(Define(*text).status, 0) << *text;
  const std::string p = IdOf("RD_DP"), f = IdOf("RD_DF"), u = IdOf("RD_DU");
  Ok("DROP PROCEDURE RD_DP");
  Ok("DROP FUNCTION SYSADM.RD_DF");
  Ok("DROP TRIGGER RD_DT");
  for (const char* name : {"RD_DP", "RD_DF", "RD_DT"}) EXPECT_EQ(Traces(name), Rows{}) << name;
  EXPECT_EQ(Parameters("RD_DF"), Rows{});
  EXPECT_EQ(
      Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE OBJECT_ID IN (" + p + ", " + f + ")"),
      (Rows{{"0"}}));
  const std::string triggers =
      "SELECT O.OBJECT_NAME FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS O, SYSTEM.OBJECTS T WHERE "
      "G.TRIGGER_ID = O.OBJECT_ID AND G.TABLE_ID = T.OBJECT_ID AND T.OBJECT_NAME = 'RD_D'";
  EXPECT_EQ(Query(triggers), (Rows{{"RD_DU"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TRIGGERS WHERE TRIGGER_ID = " + u), (Rows{{"1"}}));
  for (const std::string* text : {&trigger, &procedure, &function})
    EXPECT_EQ(Define(*text).status, 0) << *text;
  const Defined late = Define(
      "CREATE TRIGGER RD_DV AFTER UPDATE ON RD_D FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; SET x = 3; END");
  EXPECT_EQ(late.code, -12648) << late.message;
  EXPECT_EQ(Traces("RD_DV"), Rows{});
  for (const char* sql :
       {"DROP PROCEDURE RD_NOSUCH", "DROP FUNCTION RD_DP", "DROP TRIGGER RD_DF"}) {
    const client::SqlOutcome o = Run(sql);
    ASSERT_FALSE(o.conditions.empty()) << sql;
    EXPECT_EQ(o.conditions[0].native_error, -12517) << sql;
    session().Rollback();
  }
  const client::SqlOutcome restricted = Run("DROP TABLE RD_D RESTRICT");
  ASSERT_FALSE(restricted.conditions.empty());
  EXPECT_EQ(restricted.conditions[0].native_error, -12592);
  session().Rollback();
  EXPECT_EQ(Objects("RD_DP"), (Rows{{"SYSADM", "PROCEDURE"}}));
  Ok("DROP TABLE RD_D CASCADE");
  EXPECT_EQ(Traces("RD_DP"), Rows{});
  EXPECT_EQ(Traces("RD_DT"), Rows{});
  EXPECT_EQ(Traces("RD_DU"), Rows{});
  EXPECT_EQ(Objects("RD_D"), Rows{});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TRIGGERS WHERE TRIGGER_ID = " + u), (Rows{{"0"}}));
}

// A trigger is registered on the table its ON clause names, whatever
// tables its body reads or changes (one whose body inserted into another
// table was registered on that table); a table the body reads is one it
// uses: DROP TABLE of it RESTRICT is refused and CASCADE takes the
// trigger, while DROP TABLE of its own table takes it with the table, even
// when its body reads that table too (that was refused -12592), and a
// table its own triggers read still takes another trigger (a table a
// routine uses does not: -12648; a trigger reading its own table was
// counted as such a routine).
TEST_F(RoutineDefinitionTest, ATriggerIsOnItsOwnTableNotOnOneItsBodyReads) {
  Ok("CREATE TABLE RD_GO (A INTEGER)");
  Ok("CREATE TABLE RD_GR (B INTEGER)");
  Ok("CREATE VIEW RD_GV AS SELECT B FROM RD_GR");
  Ok("CREATE VIEW RD_GW AS SELECT B FROM RD_GR");
  // The table the trigger is on, its body, the object the body uses.
  struct Case {
    const char* on;
    const char* body;
    const char* uses;
  } reads[] = {
      {"SYSADM.RD_GO", "DECLARE x INT; SELECT COUNT(*) INTO x FROM SYSADM.RD_GR WHERE b > 0;",
       "RD_GR"},
      {"RD_GO", "DECLARE x INT; SELECT COUNT(*) INTO x FROM rd_gr WHERE b > 0;", "RD_GR"},
      {"RD_GO", "INSERT INTO SYSADM.RD_GR (b) VALUES (1);", "RD_GR"},
      {"RD_GO", "DECLARE x INT; SELECT MAX(b) INTO x FROM rd_gv;", "RD_GV"},
      {"SYSADM.RD_GO", "DELETE FROM RD_GR WHERE b IN (SELECT a FROM rd_go);", "RD_GR"},
      // Its own table read: another trigger on it is still made.
      {"RD_GO", "DECLARE x INT; SELECT COUNT(*) INTO x FROM rd_go;", "RD_GO"},
  };
  for (size_t i = 0; i < std::size(reads); ++i) {
    const std::string name = "RD_GTR" + std::to_string(i);
    SCOPED_TRACE(reads[i].body);
    const Defined d = Define("CREATE TRIGGER " + name + " AFTER INSERT ON " + reads[i].on +
                             " FOR EACH STATEMENT BEGIN ATOMIC " + reads[i].body + " END");
    ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
    EXPECT_EQ(Query("SELECT T.OBJECT_NAME FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS T WHERE "
                    "G.TABLE_ID = T.OBJECT_ID AND G.TRIGGER_ID = " +
                    IdOf(name)),
              (Rows{{"RD_GO"}}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = " + IdOf(name) +
                    " AND USED_ID = " + IdOf(reads[i].uses)),
              (Rows{{"1"}}));
  }
  const client::SqlOutcome restricted = Run("DROP TABLE RD_GR RESTRICT");
  ASSERT_FALSE(restricted.conditions.empty());
  EXPECT_EQ(restricted.conditions[0].native_error, -12592);
  session().Rollback();
  EXPECT_EQ(Objects("RD_GTR0"), (Rows{{"SYSADM", "TRIGGER"}}));
  // An INSTEAD OF trigger on a view whose body changes a base table is the
  // view's (the table was taken for its own and refused it, -12809).
  const Defined instead = Define(
      "CREATE TRIGGER RD_GTV INSTEAD OF INSERT ON RD_GW FOR EACH STATEMENT BEGIN ATOMIC "
      "INSERT INTO rd_gr (b) VALUES (1); END");
  ASSERT_EQ(instead.status, 0) << instead.code << " " << instead.message;
  EXPECT_EQ(Query("SELECT T.OBJECT_NAME FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS T WHERE "
                  "G.TABLE_ID = T.OBJECT_ID AND G.TRIGGER_ID = " +
                  IdOf("RD_GTV")),
            (Rows{{"RD_GW"}}));
  Ok("DROP TRIGGER RD_GTV");
  Ok("DROP VIEW RD_GW");
  Ok("DROP TABLE RD_GO");
  EXPECT_EQ(Traces("RD_GTR0"), Rows{});
  EXPECT_EQ(Traces("RD_GTR1"), Rows{});
  EXPECT_EQ(Objects("RD_GR"), (Rows{{"SYSADM", "BASE TABLE"}}));

  Ok("CREATE TABLE RD_GO (A INTEGER)");
  ASSERT_EQ(Define("CREATE TRIGGER RD_GTR2 AFTER DELETE ON RD_GO FOR EACH STATEMENT BEGIN "
                   "ATOMIC DECLARE x INT; SELECT MAX(b) INTO x FROM SYSADM.RD_GR; END")
                .status,
            0);
  Ok("DROP TABLE RD_GR CASCADE");
  EXPECT_EQ(Traces("RD_GTR2"), Rows{});
  EXPECT_EQ(Objects("RD_GO"), (Rows{{"SYSADM", "BASE TABLE"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TRIGGERS WHERE TABLE_ID = " + IdOf("RD_GO")),
            (Rows{{"0"}}));
}

// An UPDATE OF list is the trigger's event columns: the row is marked and
// each listed column is a use of its table's column resting on the
// trigger privilege, so ALTER TABLE cannot drop it from under the trigger
// (-12595) while a column the list does not name goes; DROP TRIGGER takes
// the rows. A trigger without the list has no mark and no such row.
TEST_F(RoutineDefinitionTest, AnUpdateOfListIsKeptWithTheTrigger) {
  Ok("CREATE TABLE RD_UT (A INTEGER, B INTEGER, C INTEGER, D INTEGER)");
  ASSERT_EQ(Define("CREATE TRIGGER RD_UTR AFTER UPDATE OF B, D ON RD_UT FOR EACH STATEMENT "
                   "BEGIN ATOMIC DECLARE x INT; SET x = 1; END")
                .status,
            0);
  ASSERT_EQ(Define("CREATE TRIGGER RD_UTS AFTER UPDATE ON RD_UT FOR EACH STATEMENT "
                   "BEGIN ATOMIC DECLARE x INT; SET x = 2; END")
                .status,
            0);
  EXPECT_EQ(Query("SELECT O.OBJECT_NAME, G.CHAR_2483 FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS O "
                  "WHERE G.TRIGGER_ID = O.OBJECT_ID AND G.TABLE_ID = " +
                  IdOf("RD_UT") + " ORDER BY 1"),
            (Rows{{"RD_UTR", "YES"}, {"RD_UTS", "NULL"}}));
  const std::string usage =
      "SELECT U.OBJECT_NAME, U.PRIVILEGE_TYPE, U.OBJECT_TYPE FROM SYSTEM.PRIVILEGE_USAGE U "
      "WHERE U.TABLE_ID = " +
      IdOf("RD_UT") + " ORDER BY 1";
  EXPECT_EQ(Query(usage), (Rows{{"B", "TRIGGER", "TRIGGER"}, {"D", "TRIGGER", "TRIGGER"}}));
  for (const char* column : {"B", "D"}) {
    const client::SqlOutcome o =
        Run(std::string("ALTER TABLE RD_UT DROP COLUMN ") + column + " RESTRICT");
    ASSERT_FALSE(o.conditions.empty()) << column;
    EXPECT_EQ(o.conditions[0].native_error, -12595) << column;
    session().Rollback();
  }
  Ok("ALTER TABLE RD_UT DROP COLUMN C RESTRICT");
  Ok("DROP TRIGGER RD_UTR");
  EXPECT_EQ(Query(usage), Rows{});
  Ok("ALTER TABLE RD_UT DROP COLUMN B RESTRICT");
}

// A trigger on a table of an offline databank is refused (-12811) and
// leaves no row; back online, the same definition is stored.
TEST_F(RoutineDefinitionTest, ATriggerOnATableOfAnOfflineDatabankIsRefused) {
  Ok("CREATE DATABANK RD_OFF");
  Ok("CREATE TABLE RD_OFT (A INTEGER) IN RD_OFF");
  const StartedDatabase& db = TheStartedDatabase();
  auto offline = [&](bool set) {
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    DDDatabankRow row{};
    pb[0] = 1;
    DDCurDatabank(db.base, pb, 0, "RD_OFF", 6, &row);
    ASSERT_EQ(pb[0], 0);
    pb[0] = 0;
    DDUpdDatabank(db.base, pb, row.id, 0, -1, 0, set ? 1 : 0);
    ASSERT_EQ(pb[0], 0);
    int32_t end[2] = {0, db.admin_usr};
    DDEndWork(db.base, end);
    ASSERT_EQ(end[0], 0);
  };
  const std::string text =
      "CREATE TRIGGER RD_OFTR AFTER DELETE ON RD_OFT FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; SET x = 1; END";
  offline(true);
  ExpectRefused("RD_OFTR", text, -12811, "RD_OFTR");
  offline(false);
  const Defined d = Define(text);
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
}

// A call is checked against the called procedure as the catalog has it:
// the number of arguments, what an OUT or INOUT parameter is given, the
// data access of both, a procedure with results, the types. Each refusal
// names what makes it and leaves no row; a call that keeps the rules (an
// expression for an IN parameter, the routine calling itself) is stored.
TEST_F(RoutineDefinitionTest, CallsKeepTheCalledProceduresRules) {
  Ok("CREATE TABLE RD_CT (A INTEGER)");
  for (const char* callee : {
           "CREATE PROCEDURE RD_C0 (IN a INT, INOUT b INT, OUT c INT) BEGIN SET b = a; "
           "SET c = a; END",
           "CREATE PROCEDURE RD_CM (IN x INT) MODIFIES SQL DATA BEGIN "
           "INSERT INTO rd_ct (a) VALUES (x); END",
           "CREATE PROCEDURE RD_CR (OUT n INT) READS SQL DATA BEGIN "
           "SELECT COUNT(*) INTO n FROM rd_ct; END",
           "CREATE PROCEDURE RD_CS () RETURNS (a INT) BEGIN RETURN 1; END",
       }) {
    const Defined d = Define(callee);
    ASSERT_EQ(d.status, 0) << callee << ": " << d.code << " " << d.message;
  }
  const Defined good = Define(
      "CREATE PROCEDURE RD_CALLER (IN p INT, INOUT q INT, OUT r INT) MODIFIES SQL DATA BEGIN "
      "DECLARE v INT; CALL rd_c0(p + 1, q, v); CALL rd_c0(5, v, r); CALL rd_cm(p); "
      "CALL rd_cr(v); IF p > 0 THEN CALL rd_caller(p - 1, q, r); END IF; "
      "CALL rd_c0(NULL, q, v); CALL rd_c0(p * 2 + 1, q, v); "
      "CALL rd_c0(CAST('7' AS INTEGER), q, v); CALL rd_c0(2.5, q, v); END");
  EXPECT_EQ(good.status, 0) << good.code << " " << good.message;

  struct Case {
    const char* name;
    const char* characteristics;
    const char* body;
    int32_t code;
    const char* message_holds;
  } kCases[] = {
      {"RD_CA1", "", "CALL rd_c0(p, q);", -12735, "003"},
      {"RD_CA2", "", "CALL rd_c0(p, q, v, v);", -12735, "003"},
      {"RD_CA3", "", "CALL rd_c0(p, q, 1);", -12728, "OUT"},
      {"RD_CA4", "", "CALL rd_c0(p, q, p);", -12727, "P"},
      {"RD_CA5", "", "CALL rd_c0(p, 1, v);", -12728, "INOUT"},
      {"RD_CA6", "", "CALL rd_c0(p, r, v);", -12770, "OUT"},
      {"RD_CA7", "", "CALL rd_c0(p, p, v);", -12770, "P"},
      {"RD_CA8", "", "CALL rd_c0(r, q, v);", -12726, "R"},
      {"RD_CA9", "", "CALL rd_cm(p);", -12775, "modifies SQL data"},
      {"RD_CA10", "READS SQL DATA", "CALL rd_cm(p);", -12775, "modifies SQL data"},
      {"RD_CA11", "", "CALL rd_cr(v);", -12775, "reads SQL data"},
      {"RD_CA12", "", "CALL rd_cs();", -12725, "RD_CS"},
      {"RD_CA13", "", "DECLARE d DATE; CALL rd_c0(d, q, v);", -12748, ""},
      {"RD_CA14", "DETERMINISTIC", "CALL rd_c0(p, q, v);", -12832, ""},
      // A value argument is typed as the SQL compiler types it.
      {"RD_CA15", "", "CALL rd_c0('abc', q, v);", -12748, ""},
      {"RD_CA16", "", "CALL rd_c0('a' || CAST(p AS CHAR(3)), q, v);", -12748, ""},
      {"RD_CA17", "", "CALL rd_c0(CURRENT_DATE, q, v);", -12748, ""},
  };
  for (const Case& c : kCases) {
    const std::string text = std::string("CREATE PROCEDURE ") + c.name +
                             " (IN p INT, INOUT q INT, OUT r INT) " + c.characteristics +
                             " BEGIN DECLARE v INT; " + c.body + " END";
    ExpectRefused(c.name, text, c.code, c.message_holds);
  }
  // A BEFORE trigger may not call a procedure that changes data.
  const Defined before =
      Define("CREATE TRIGGER RD_CTR BEFORE INSERT ON RD_CT BEGIN ATOMIC CALL rd_cm(1); END");
  EXPECT_EQ(before.code, -12839) << before.message;
  EXPECT_NE(before.message.find("Call to a procedure that modifies SQL data"), std::string::npos)
      << before.message;
  EXPECT_EQ(Traces("RD_CTR"), Rows{});
}

// A cursor declared over a call takes the called procedure's result
// columns: a FETCH from it fills as many targets, and its rows cannot be
// changed through it (-12764); a cursor over a procedure without results
// is refused (-12732).
TEST_F(RoutineDefinitionTest, CursorsOverCallsTakeTheProceduresResults) {
  Ok("CREATE TABLE RD_KT (A INTEGER)");
  for (const char* callee : {
           "CREATE PROCEDURE RD_K2 () RETURNS (a INT, b INT) READS SQL DATA BEGIN "
           "RETURN (1, 2); END",
           "CREATE PROCEDURE RD_K0 (IN x INT) BEGIN END",
           "CREATE PROCEDURE RD_K3 () RETURNS (a INT, b DATE) READS SQL DATA BEGIN "
           "RETURN (1, CURRENT_DATE); END",
       }) {
    const Defined d = Define(callee);
    ASSERT_EQ(d.status, 0) << callee << ": " << d.code << " " << d.message;
  }
  const Defined good = Define(
      "CREATE PROCEDURE RD_KOK () READS SQL DATA BEGIN DECLARE v, w INT; "
      "DECLARE k CURSOR FOR CALL rd_k2(); OPEN k; FETCH k INTO v, w; CLOSE k; END");
  EXPECT_EQ(good.status, 0) << good.code << " " << good.message;
  // Each result column is given to its target as a value.
  const Defined typed = Define(
      "CREATE PROCEDURE RD_KOK3 () READS SQL DATA BEGIN DECLARE v DEC(12,2); DECLARE d DATE; "
      "DECLARE k CURSOR FOR CALL rd_k3(); OPEN k; FETCH k INTO v, d; CLOSE k; END");
  EXPECT_EQ(typed.status, 0) << typed.code << " " << typed.message;
  const std::vector<RefusedBody> kCases = {
      {"RD_KC1", "DECLARE k CURSOR FOR CALL rd_k2(); OPEN k; FETCH k INTO v;", -12759, ""},
      {"RD_KC2", "DECLARE k CURSOR FOR CALL rd_k2(); OPEN k; FETCH k INTO v, w, v;", -12760, ""},
      {"RD_KC3", "DECLARE k CURSOR FOR CALL rd_k0(1); OPEN k; CLOSE k;", -12732, "RD_K0"},
      {"RD_KC4",
       "DECLARE k CURSOR FOR CALL rd_k2(); OPEN k; FETCH k INTO v, w; "
       "DELETE FROM rd_kt WHERE CURRENT OF k;",
       -12764, "K"},
      {"RD_KC5",
       "DECLARE k CURSOR FOR CALL rd_k2(); OPEN k; FETCH k INTO v, w; "
       "UPDATE rd_kt SET a = v WHERE CURRENT OF k;",
       -12764, "K"},
      {"RD_KC6", "CALL rd_k2();", -12725, "RD_K2"},
      {"RD_KC7", "DECLARE k CURSOR FOR CALL rd_k3(); OPEN k; FETCH k INTO v, w;", -12748, ""},
      {"RD_KC8", "DECLARE d DATE; DECLARE k CURSOR FOR CALL rd_k3(); OPEN k; FETCH k INTO d, d;",
       -12748, ""},
  };
  ExpectBodiesRefused("() MODIFIES SQL DATA", "DECLARE v, w INT; ", kCases);
}

// The INTO list of a SELECT INTO and of a FETCH against the columns the
// SQL compiler described for the query; and a
// positioned UPDATE or DELETE against its cursor: not a read-only one,
// through the cursor's own table, setting only the columns a FOR UPDATE OF
// list names.
TEST_F(RoutineDefinitionTest, IntoListsAndPositionedStatementsFitTheirQueries) {
  Ok("CREATE TABLE RD_Q1 (A INTEGER, B INTEGER)");
  Ok("CREATE TABLE RD_Q2 (A INTEGER)");
  const Defined good = Define(
      "CREATE PROCEDURE RD_QOK () MODIFIES SQL DATA BEGIN DECLARE v, w INT; "
      "DECLARE k CURSOR FOR SELECT a, b FROM rd_q1 FOR UPDATE OF a; "
      "SELECT a, b INTO v, w FROM rd_q1; OPEN k; "
      "FETCH k INTO v, w; UPDATE rd_q1 SET a = v WHERE CURRENT OF k; "
      "DELETE FROM rd_q1 WHERE CURRENT OF k; CLOSE k; END");
  EXPECT_EQ(good.status, 0) << good.code << " " << good.message;
  // Columns into targets of fitting types: numbers into numbers of other
  // kinds and strings, strings into strings.
  const Defined fitting = Define(
      "CREATE PROCEDURE RD_QF (OUT s VARCHAR(20), OUT n DEC(12,2)) READS SQL DATA BEGIN "
      "DECLARE c CHAR(10); DECLARE f DOUBLE PRECISION; DECLARE k CURSOR FOR SELECT a, b FROM "
      "rd_q1; "
      "SELECT COUNT(*), MAX(a) INTO n, f FROM rd_q1; SELECT 'x' INTO c FROM rd_q1; "
      "OPEN k; FETCH k INTO n, f; CLOSE k; SET s = c; END");
  EXPECT_EQ(fitting.status, 0) << fitting.code << " " << fitting.message;
  // An integer position, a variable's or a literal's.
  const Defined scroll = Define(
      "CREATE PROCEDURE RD_QS (IN p INT) READS SQL DATA BEGIN DECLARE v INT; "
      "DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; FETCH ABSOLUTE p FROM k INTO v; "
      "FETCH RELATIVE -1 FROM k INTO v; FETCH ABSOLUTE 2 FROM k INTO v; "
      "FETCH ABSOLUTE p + 1 FROM k INTO v; FETCH RELATIVE (p - v) * 2 FROM k INTO v; "
      "FETCH ABSOLUTE CHAR_LENGTH('abc') FROM k INTO v; CLOSE k; END");
  EXPECT_EQ(scroll.status, 0) << scroll.code << " " << scroll.message;
  // A cursor FOR UPDATE OF whose query reads a parameter: the parameter
  // was taken for one of the list's columns (-12202).
  const Defined reads = Define(
      "CREATE PROCEDURE RD_QP (IN p INT) MODIFIES SQL DATA BEGIN DECLARE v, w INT; "
      "DECLARE k CURSOR FOR SELECT a, p FROM rd_q1 WHERE b = p FOR UPDATE OF a; "
      "OPEN k; FETCH k INTO v, w; UPDATE rd_q1 SET a = v WHERE CURRENT OF k; CLOSE k; END");
  EXPECT_EQ(reads.status, 0) << reads.code << " " << reads.message;

  const std::vector<RefusedBody> kCases = {
      {"RD_QI1", "SELECT a, b INTO v FROM rd_q1;", -12757, ""},
      {"RD_QI2", "SELECT a INTO v, w FROM rd_q1;", -12758, ""},
      {"RD_QI3", "SELECT * INTO v FROM rd_q1;", -12757, ""},
      {"RD_QF1", "DECLARE k CURSOR FOR SELECT a, b FROM rd_q1; OPEN k; FETCH k INTO v;", -12759,
       ""},
      {"RD_QF2", "DECLARE k CURSOR FOR SELECT a FROM rd_q1; OPEN k; FETCH k INTO v, w, v;", -12760,
       ""},
      {"RD_QA1",
       "DECLARE c VARCHAR(5); DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH ABSOLUTE c FROM k INTO v;",
       -12762, "K"},
      {"RD_QA2",
       "DECLARE d DEC(5,1); DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH RELATIVE d FROM k INTO v;",
       -12762, "K"},
      {"RD_QA3",
       "DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH ABSOLUTE 'x' FROM k INTO v;",
       -12762, "K"},
      // A computed position is typed by its operators.
      {"RD_QA4",
       "DECLARE d DEC(5,1); DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH ABSOLUTE d + 1 FROM k INTO v;",
       -12762, "K"},
      {"RD_QA5",
       "DECLARE c VARCHAR(5); DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH RELATIVE c || 'x' FROM k INTO v;",
       -12762, "K"},
      {"RD_QA6",
       "DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH ABSOLUTE (v + 1) * 1.5 FROM k INTO v;",
       -12762, "K"},
      {"RD_QA7",
       "DECLARE d DATE; DECLARE k SCROLL CURSOR FOR SELECT a FROM rd_q1; OPEN k; "
       "FETCH ABSOLUTE d + 1 FROM k INTO v;",
       -12748, ""},
      {"RD_QT1", "DECLARE d DATE; SELECT a INTO d FROM rd_q1;", -12748, ""},
      {"RD_QT2", "DECLARE d DATE; SELECT b, a INTO v, d FROM rd_q1;", -12748, ""},
      {"RD_QT3",
       "DECLARE t TIME; DECLARE k CURSOR FOR SELECT a FROM rd_q1; OPEN k; FETCH k INTO t;", -12748,
       ""},
      {"RD_QC1",
       "DECLARE k CURSOR FOR SELECT a FROM rd_q1 FOR READ ONLY; OPEN k; FETCH k INTO v; "
       "DELETE FROM rd_q1 WHERE CURRENT OF k;",
       -12765, "K"},
      {"RD_QC2",
       "DECLARE k CURSOR FOR SELECT a FROM rd_q1; OPEN k; FETCH k INTO v; "
       "DELETE FROM rd_q2 WHERE CURRENT OF k;",
       -12766, "DELETE CURRENT"},
      {"RD_QC3",
       "DECLARE k CURSOR FOR SELECT a FROM rd_q1; OPEN k; FETCH k INTO v; "
       "UPDATE rd_q2 SET a = 1 WHERE CURRENT OF k;",
       -12766, "UPDATE CURRENT"},
      {"RD_QC4",
       "DECLARE k CURSOR FOR SELECT a, b FROM rd_q1 FOR UPDATE OF a; OPEN k; FETCH k INTO v, w; "
       "UPDATE rd_q1 SET a = 1, b = 2 WHERE CURRENT OF k;",
       -12767, "B"},
  };
  ExpectBodiesRefused("() MODIFIES SQL DATA", "DECLARE v, w INT; ", kCases);
}

// Checking a routine's statements leaves nothing in the kernel storage:
// the SQL compiler's description of each statement goes with the
// routine's records and the rest of what it made is given back (each
// definition used to leave a few hundred bytes a statement).
TEST_F(RoutineDefinitionTest, CheckingStatementsKeepsNoKernelStorage) {
  Ok("CREATE TABLE RD_K (A INTEGER, B VARCHAR(10))");
  const std::string text =
      "CREATE PROCEDURE RD_KS (IN p INT, OUT n INT) MODIFIES SQL DATA BEGIN "
      "DECLARE k CURSOR FOR SELECT a FROM rd_k WHERE a > p; "
      "SELECT COUNT(*) INTO n FROM rd_k WHERE a = p; INSERT INTO rd_k (a, b) VALUES (p, 'x'); "
      "UPDATE rd_k SET b = 'y' WHERE a = p; DELETE FROM rd_k WHERE a < p; "
      "IF p > 0 THEN CALL rd_ks(p - 1, n); END IF; END";
  const int32_t* base = TheStartedDatabase().base;
  ASSERT_EQ(Define(text, 1).status, 0);
  const int64_t before = DSPoolSize(base, sqlpool::ITEM_BYTES_USED);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Define(text, 1).status, 0);
  const int64_t after = DSPoolSize(base, sqlpool::ITEM_BYTES_USED);
  EXPECT_LT(after - before, 1000) << before << " -> " << after;
}

// The index choice the generated referential triggers write after a table
// name, "{index name}", is read by both grammars: in a query, a DELETE and
// an UPDATE of their own and in a routine's (the SQL grammar had a
// parenthesised form in queries only, so the triggers' statements could not
// be compiled).
TEST_F(RoutineDefinitionTest, AnIndexChoiceInBracesIsRead) {
  Ok("CREATE TABLE RD_X (A INTEGER, B INTEGER)");
  Ok("CREATE INDEX RD_XI ON RD_X (A)");
  Ok("INSERT INTO RD_X (A, B) VALUES (1, 2)");
  EXPECT_EQ(Query("SELECT B FROM RD_X{index RD_XI} WHERE A = 1"), (Rows{{"2"}}));
  Ok("DELETE FROM RD_X{index RD_XI} WHERE A = 5");
  Ok("UPDATE RD_X {INDEX RD_XI} SET B = 3 WHERE A = 1");
  EXPECT_EQ(Query("SELECT B FROM RD_X"), (Rows{{"3"}}));
  const Defined d = Define(
      "CREATE PROCEDURE RD_XP (IN p INT) MODIFIES SQL DATA BEGIN "
      "DELETE FROM rd_x{index \"RD_XI\"} WHERE a = p; "
      "UPDATE rd_x{index rd_xi} SET b = p WHERE a = p; END");
  EXPECT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_NE(Run("SELECT B FROM RD_X (INDEX RD_XI)").status, 0);
}

// The same definitions in PostgreSQL 15 (outcomes recorded by
// scripts/routines_pg15.sh): the parameters' numbers, modes, names and
// types, the trigger's event, and the refusals of a routine defined twice
// and of a trigger on a missing table (SQLSTATE class 42 both), and on a
// column its UPDATE OF list names and the table lacks; a trigger's UPDATE
// OF columns and the table of one whose body changes another table.
TEST_F(RoutineDefinitionTest, DefinitionsAndRefusalsAreThoseOfPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routines.sql",
                                             data + "/routines_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            16u);
}

// The one-row table a routine's conditions are compiled over: every user
// reads its one row (a condition's "select 1 ... where" gives one row when
// the condition holds, none when not), nobody but the system writes it,
// and it is SYSTEM's, in the schema its name gives.
TEST_F(RoutineDefinitionTest, ConditionsAreAskedOfTheOneRowTable) {
  EXPECT_EQ(Query("SELECT ONE FROM information_schema.ext_onerow"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT O.OBJECT_SCHEMA, O.OBJECT_TYPE, T.OWNER_ID FROM SYSTEM.OBJECTS O, "
                  "SYSTEM.TABLES T WHERE O.OBJECT_ID = T.TABLE_ID AND O.OBJECT_NAME = "
                  "'EXT_ONEROW'"),
            (Rows{{"INFORMATION_SCHEMA", "BASE TABLE", IdOf("SYSTEM")}}));
  EXPECT_EQ(Refused("SELECT ONE FROM SYSTEM.EXT_ONEROW"), -12200);

  ClientConnection user = LoggedIn();
  const auto ask = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(user.session.get(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(user.session->Commit(), 0);
    return AsText(o.rows);
  };
  EXPECT_EQ(ask("select 1 from information_schema.ext_onerow where (2 > 1)"), (Rows{{"1"}}));
  EXPECT_EQ(ask("select 1 from information_schema.ext_onerow where (2 < 1)"), Rows{});
  EXPECT_EQ(ask("select 1 from information_schema.ext_onerow where exists(SELECT * FROM "
                "SYSTEM.TABLES WHERE TABLE_ID = 16)"),
            (Rows{{"1"}}));
  for (const char* change : {"INSERT INTO information_schema.ext_onerow (ONE) VALUES (2)",
                             "DELETE FROM information_schema.ext_onerow",
                             "UPDATE information_schema.ext_onerow SET ONE = 2"}) {
    const client::SqlOutcome o = client::RunSql(user.session.get(), change);
    EXPECT_EQ(Refused(o), -12270) << change;
    EXPECT_EQ(user.session->Rollback(), 0);
  }
  EXPECT_EQ(ask("SELECT COUNT(*), MIN(ONE) FROM information_schema.ext_onerow"),
            (Rows{{"1", "1"}}));
}

}  // namespace

namespace {

int32_t g_routine_losses = 0;
int32_t g_routine_commits = 0;
// The dictionary commit losing its first `g_routine_losses` conflicts, as
// a commit does that another user's dictionary work beat.
void RoutineLosingCommit(int32_t* base, int32_t* pb) {
  if (++g_routine_commits <= g_routine_losses) {
    pb[0] = 1;
    DDEndWork(base, pb);
    pb[0] = ERR_TRANSACTION_CONFLICT;
    return;
  }
  DDEndWork(base, pb);
}

// A routine whose commit is lost is stored again from the start: one
// routine, its parameters numbered 1, 2 as in a run that went through.
// Before, the run again numbered them on from the lost run's (3, 4).
TEST_F(RoutineDefinitionTest, ALostCommitStoresTheRoutineAgainFromItsFirstParameter) {
  g_routine_losses = 1;
  g_routine_commits = 0;
  const DefinitionCommit real = DdlSetDefinitionCommit(RoutineLosingCommit);
  const Defined d = Define("CREATE PROCEDURE RD_LOST (IN a INT, OUT b INT) BEGIN SET b = a; END");
  const int32_t commits = g_routine_commits;
  DdlSetDefinitionCommit(real);
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(Objects("RD_LOST"), (Rows{{"SYSADM", "PROCEDURE"}}));
  EXPECT_EQ(Parameters("RD_LOST"),
            (Rows{{"1", "NO", "IN", "A", "INTEGER"}, {"2", "NO", "OUT", "B", "INTEGER"}}));
}

// A module's routines each keep their own declaration as their text, and
// are in the module's schema: one naming none takes the module's, one
// naming another schema is refused (-12845) and the module leaves nothing.
TEST_F(RoutineDefinitionTest, AModulesRoutinesKeepTheirOwnTextAndSchema) {
  Ok("CREATE SCHEMA RDM_S");
  const std::string procedure =
      "DECLARE PROCEDURE RDM_P (IN x INT, OUT y INT) BEGIN SET y = x; END";
  const std::string function = "DECLARE FUNCTION RDM_S.RDM_F (x INT) RETURNS INT RETURN x + 2";
  const Defined d =
      Define("CREATE MODULE RDM_S.RDM_M \n  " + procedure + ";\n\t" + function + "; END MODULE");
  ASSERT_EQ(d.status, 0) << d.code << " " << d.message;
  EXPECT_EQ(d.kind, 73);
  EXPECT_EQ(Query("SELECT O.OBJECT_SCHEMA, O.OBJECT_NAME, R.ROUTINE_DEFINITION FROM "
                  "SYSTEM.OBJECTS O, SYSTEM.ROUTINES R WHERE O.OBJECT_ID = R.ROUTINE_ID AND "
                  "O.OBJECT_NAME LIKE 'RDM_%' ORDER BY 2"),
            (Rows{{"RDM_S", "RDM_F", function}, {"RDM_S", "RDM_P", procedure}}));
  EXPECT_EQ(Parameters("RDM_P"),
            (Rows{{"1", "NO", "IN", "X", "INTEGER"}, {"2", "NO", "OUT", "Y", "INTEGER"}}));

  ExpectRefused("RDM_Q",
                "CREATE MODULE RDM_S.RDM_M2 DECLARE PROCEDURE SYSADM.RDM_Q () BEGIN END; "
                "END MODULE",
                -12845, "RDM_Q");
  EXPECT_EQ(Traces("RDM_M2"), Rows{});
}

}  // namespace

namespace {

// Definitions cut about at random (a word dropped, repeated, swapped with
// the next, or the text cut short after it): each is stored, or refused
// with a code of its own, never an internal one (-19000 to -19999), and a
// refused one leaves no row: the catalog's objects, routine names,
// parameters and usage rows count what they did before it. One stored is
// dropped again.
TEST_F(RoutineDefinitionTest, MutatedDefinitionsAreStoredOrRefusedAndLeaveNoRow) {
  Ok("CREATE TABLE RD_FZT (A INTEGER, B VARCHAR(10))");
  const std::string seeds[] = {
      "CREATE PROCEDURE RD_FZP (IN a INT, INOUT b INT, OUT c VARCHAR(20)) MODIFIES SQL DATA "
      "BEGIN DECLARE x INT DEFAULT 0; DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 1; "
      "SELECT a INTO b FROM rd_fzt WHERE b = c; INSERT INTO rd_fzt VALUES (a, c); "
      "IF x > 0 THEN SET c = 'none'; END IF; END",
      "CREATE FUNCTION RD_FZF (x INT) RETURNS DEC(10,2) READS SQL DATA RETURN x * 2 + 1",
      "CREATE TRIGGER RD_FZR AFTER INSERT ON RD_FZT REFERENCING NEW TABLE AS nt "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; SELECT COUNT(*) INTO n FROM nt; END",
  };
  const auto counts = [&] {
    Rows all;
    for (const char* table : {"OBJECTS", "ROUTINE_NAMES", "PARAMETERS", "OBJECT_USAGE"}) {
      const Rows r = Query(std::string("SELECT COUNT(*) FROM SYSTEM.") + table);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  const auto drop_stored = [&] {
    for (const auto& row : Query("SELECT OBJECT_TYPE, OBJECT_NAME FROM SYSTEM.OBJECTS WHERE "
                                 "OBJECT_NAME IN ('RD_FZP', 'RD_FZF', 'RD_FZR')"))
      Ok("DROP " + row[0] + " " + row[1]);
  };
  std::mt19937 rng(59);
  const Rows before = counts();
  int refused = 0;
  for (const std::string& seed : seeds) {
    std::vector<std::string> words;
    for (size_t at = 0; at < seed.size();) {
      const size_t end = std::min(seed.find(' ', at), seed.size());
      words.push_back(seed.substr(at, end - at));
      at = end + 1;
    }
    for (int round = 0; round < 12; ++round) {
      std::vector<std::string> w = words;
      const size_t i = 3 + rng() % (w.size() - 4);
      switch (rng() % 4) {
        case 0:
          w.erase(w.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        case 1:
          w.insert(w.begin() + static_cast<std::ptrdiff_t>(i), w[i]);
          break;
        case 2:
          std::swap(w[i], w[i + 1]);
          break;
        default:
          w.resize(i + 1);
          break;
      }
      std::string text;
      for (const std::string& s : w) text += (text.empty() ? "" : " ") + s;
      const Defined d = Define(text);
      if (d.status == 0) {
        drop_stored();
      } else {
        ++refused;
        EXPECT_LT(d.code, 0) << text;
        EXPECT_FALSE(d.code <= -19000 && d.code >= -19999) << text << ": " << d.message;
      }
      EXPECT_EQ(counts(), before) << text;
    }
  }
  EXPECT_GT(refused, 12);
}

}  // namespace

namespace {

// A forced failure at the store's other steps (a usage row of a
// procedure's or a trigger's table, a trigger's own row, its privilege, a
// module's routine and its usage) leaves no row of the definition either:
// no object, routine name, parameter or usage row more than before; the
// same definition then goes through.
TEST_F(RoutineDefinitionTest, AFailedUsageTriggerOrModuleStepLeavesNoRow) {
  Ok("CREATE TABLE AV_ST (A INTEGER)");
  const auto counts = [&] {
    Rows all;
    for (const char* table :
         {"OBJECTS", "ROUTINE_NAMES", "PARAMETERS", "OBJECT_USAGE", "TRIGGERS"}) {
      const Rows r = Query(std::string("SELECT COUNT(*) FROM SYSTEM.") + table);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  const std::string procedure =
      "CREATE PROCEDURE AV_SP (IN p INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO av_st (a) VALUES (p); END";
  const std::string trigger =
      "CREATE TRIGGER AV_STR AFTER DELETE ON AV_ST FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x INT; SELECT COUNT(*) INTO x FROM av_st; END";
  const std::string module =
      "CREATE MODULE AV_SM DECLARE PROCEDURE AV_SMP (IN p INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO av_st (a) VALUES (p); END; END MODULE";
  const struct {
    const std::string* text;
    const char* drop;
    std::vector<StoreStage> stages;
  } cases[] = {
      {&procedure, "DROP PROCEDURE AV_SP", {StoreStage::kUsage}},
      {&trigger,
       "DROP TRIGGER AV_STR",
       {StoreStage::kRoutine, StoreStage::kUsage, StoreStage::kPrivilege}},
      {&module,
       "DROP MODULE AV_SM",
       {StoreStage::kRoutine, StoreStage::kParameter, StoreStage::kUsage, StoreStage::kPrivilege}},
  };
  const Rows before = counts();
  for (const auto& c : cases) {
    for (StoreStage stage : c.stages) {
      SCOPED_TRACE(*c.text + " at stage " + std::to_string(static_cast<int>(stage)));
      RoutineStoreFailAt(stage, -19292);
      const Defined d = Define(*c.text);
      RoutineStoreFailAt(StoreStage::kNone, 0);
      EXPECT_EQ(d.code, -19292) << d.message;
      EXPECT_EQ(counts(), before);
    }
    const Defined d = Define(*c.text);
    ASSERT_EQ(d.status, 0) << *c.text << ": " << d.code << " " << d.message;
    Ok(c.drop);
    EXPECT_EQ(counts(), before) << c.drop;
  }
}

// A trigger on a view that is not INSTEAD OF, and an INSTEAD OF trigger on
// a base table, are refused through a login with their own codes and leave
// no row; the UPDATE OF list's faults are each reported once.
TEST_F(RoutineDefinitionTest, TriggerTargetsAndUpdateOfListsAreRefusedOnce) {
  Ok("CREATE TABLE AV_TT (A INTEGER, B INTEGER)");
  Ok("CREATE VIEW AV_TV AS SELECT A FROM AV_TT");
  const struct {
    const char* name;
    const char* text;
    std::vector<int32_t> codes;
  } cases[] = {
      {"AV_TR1",
       "CREATE TRIGGER AV_TR1 AFTER INSERT ON AV_TV FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       {-12808}},
      {"AV_TR2",
       "CREATE TRIGGER AV_TR2 INSTEAD OF INSERT ON AV_TT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       {-12809}},
      {"AV_TR3",
       "CREATE TRIGGER AV_TR3 AFTER UPDATE OF NOSUCH ON AV_TT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       {-12593}},
      {"AV_TR4",
       "CREATE TRIGGER AV_TR4 AFTER UPDATE OF B, B ON AV_TT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       {-12782}},
      // Over a table that does not exist the list's columns cannot be
      // looked up: a column named twice is -12806 (before the table's
      // name, where it stands), one the table may lack nothing.
      {"ED_TR5",
       "CREATE TRIGGER ED_TR5 AFTER UPDATE OF B, B ON ED_NOSUCH FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       {-12806, -12200}},
      {"ED_TR6",
       "CREATE TRIGGER ED_TR6 AFTER UPDATE OF NOSUCH ON ED_NOSUCH FOR EACH STATEMENT BEGIN "
       "ATOMIC DECLARE x INT; END",
       {-12200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    client::SqlOutcome o = client_test::DefiningRoutines(session())(c.text);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    std::vector<int32_t> codes;
    for (const client::Condition& k : o.conditions) codes.push_back(k.native_error);
    EXPECT_EQ(codes, c.codes) << client::FormatError(o);
    EXPECT_EQ(Traces(c.name), Rows{});
  }
}

// MODIFIES SQL DATA procedures of OVERLAPS row conditions (DATE and
// TIMESTAMP pairs, an end or an interval, under IF, ELSEIF, NOT, WHILE, a
// CASE value and a nested block with a handler) and data changes, each
// shape grown a statement at a time up to 120, are stored: nothing in
// them breaks the data-access rules, so none is -12778. The refusals stay
// where they are due: a data change under READS SQL DATA (-12777
// "INSERT") and a result procedure that modifies SQL data (-12778).
TEST_F(RoutineDefinitionTest, LongProceduresOfOverlapsConditionsKeepTheirDataAccess) {
  Ok("CREATE TABLE EF_OV (K INT, D DATE)");
  const std::string head =
      "(IN d1 DATE, IN d2 DATE, IN d3 DATE, IN d4 DATE) MODIFIES SQL DATA BEGIN DECLARE n INT "
      "DEFAULT 0; DECLARE a DATE DEFAULT DATE '2024-01-01'; DECLARE b DATE; ";
  // Statement k of each shape.
  const std::vector<std::string (*)(const std::string&)> shapes = {
      [](const std::string& n) {
        return "IF (d1, d2) OVERLAPS (d3, d4) THEN INSERT INTO EF_OV VALUES (" + n +
               ", d1); UPDATE EF_OV SET K = K + 0 WHERE K = " + n + "; SET n = n + 1; END IF; ";
      },
      [](const std::string& n) {
        return "IF NOT ((d1, d2) OVERLAPS (d3, d4)) THEN SET n = n + " + n +
               "; ELSEIF (a, INTERVAL '1' DAY) OVERLAPS (d3, d4) AND n > 0 THEN DELETE FROM EF_OV "
               "WHERE K = " +
               n + "; ELSE INSERT INTO EF_OV VALUES (" + n + ", a); END IF; ";
      },
      [](const std::string& n) {
        return "BEGIN DECLARE t1 TIMESTAMP DEFAULT TIMESTAMP '2024-01-01 10:00:00'; DECLARE "
               "CONTINUE HANDLER FOR SQLEXCEPTION SET n = -1; IF (t1, INTERVAL '2' HOUR) OVERLAPS "
               "(CAST(d3 AS TIMESTAMP), t1) THEN UPDATE EF_OV SET D = d2 WHERE K = " +
               n + "; ELSE INSERT INTO EF_OV VALUES (" + n + ", d3); END IF; END; ";
      },
      [](const std::string& n) {
        return "SET b = d2; WHILE (d1, b) OVERLAPS (DATE '2024-01-05', d4) AND n < " + n +
               " DO SET n = n + 1; SET b = DATE '2023-01-01'; END WHILE; SET n = CASE WHEN "
               "(d1, d2) OVERLAPS (a, DATE '2024-03-01') THEN n ELSE 0 END; INSERT INTO EF_OV "
               "VALUES (" +
               n + ", b); ";
      },
  };
  for (size_t shape = 0; shape < shapes.size(); ++shape) {
    std::string body;
    for (int k = 1; k <= 120; ++k) {
      body += shapes[shape](std::to_string(k));
      if (k > 12 && k % 12 != 0) continue;
      const std::string name = "EF_OVP" + std::to_string(shape) + "_" + std::to_string(k);
      const Defined d = Define("CREATE PROCEDURE " + name + " " + head + body + "END");
      EXPECT_EQ(d.status, 0) << shape << ", " << k << " statements: " << d.code << " " << d.message;
      EXPECT_EQ(Traces(name).size(), 2u) << shape << ", " << k;
      if (d.status < 0) break;
    }
  }
  // The longest of the first shape runs: (1, 10) overlaps (5, 20) in
  // January: sixty inserts.
  Ok("CALL EF_OVP0_60 (DATE '2024-01-01', DATE '2024-01-10', DATE '2024-01-05', "
     "DATE '2024-01-20')");
  EXPECT_EQ(Query("SELECT COUNT(*), MIN(K), MAX(K) FROM EF_OV"), (Rows{{"60", "1", "60"}}));
  ExpectRefused("EF_OVR1",
                "CREATE PROCEDURE EF_OVR1 (IN d1 DATE, IN d2 DATE) READS SQL DATA BEGIN "
                "IF (d1, d2) OVERLAPS (d1, d2) THEN INSERT INTO EF_OV VALUES (1, d1); END IF; END",
                -12777, "INSERT");
  ExpectRefused("EF_OVR2",
                "CREATE PROCEDURE EF_OVR2 (IN d1 DATE, IN d2 DATE) RETURNS (K INT) MODIFIES SQL "
                "DATA BEGIN IF (d1, d2) OVERLAPS (d1, d2) THEN RETURN (1); END IF; END",
                -12778, "");
}

}  // namespace
