// Where a routine's condition over a query begins, over a real loopback
// socket: left sides that open with a keyword, a sign, a literal or a
// CASE; conditions opened by each control word, after AND, OR, NOT and a
// parenthesis, under a label, spread over lines with comments between
// their words; quoted names holding keywords. Each condition's choice is
// the plain query's (CASE WHEN c THEN 1 WHEN NOT (c) THEN 0 ELSE 2 END);
// a condition the plain query accepts is never refused when the routine
// is defined, and a faulty one is refused as the same condition in a
// SELECT INTO's WHERE clause is, nothing stored.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "routines/tests/started/routine_condition_fixture.h"
#include "server/testing/client_fixture.h"

namespace routine_condition_left {

using Rows = std::vector<std::vector<std::string>>;

class RoutineConditionLeftTest : public RoutineConditionFixture {
 protected:
  // The plain query's choice of `condition` for each row of `driver` (I,
  // V): 1 true, 0 false, 2 unknown.
  Rows Plain(const std::string& condition, const std::string& driver) {
    return Query("SELECT I, CASE WHEN " + condition + " THEN 1 WHEN NOT (" + condition +
                 ") THEN 0 ELSE 2 END FROM " + driver + " ORDER BY I");
  }
  // Function `name` (v of `type`) whose `body` answers the choice; called
  // on each row of `driver`, compared with `want`.
  void Check(const std::string& name, const std::string& type, const std::string& body,
             const std::string& driver, const Rows& want, const std::string& what) {
    const Fault f = Defined("CREATE FUNCTION " + name + " (v " + type +
                            ") RETURNS INT READS SQL DATA BEGIN " + body + " END");
    EXPECT_EQ(f.code, 0) << what << ": " << f.code << " " << f.message;
    if (f.code != 0) return;
    EXPECT_EQ(Query("SELECT I, " + name + "(V) FROM " + driver + " ORDER BY I"), want) << what;
    Ok("DROP FUNCTION " + name);
  }
  // The condition under IF / ELSEIF NOT / ELSE, a CASE statement's WHEN,
  // a WHILE and a REPEAT's UNTIL, each against the plain query.
  void Compare(const std::string& name, const std::string& type, const std::string& c,
               const std::string& driver) {
    const Rows want = Plain(c, driver);
    ASSERT_FALSE(want.empty()) << c;
    Check(name, type,
          "IF " + c + " THEN RETURN 1; ELSEIF NOT (" + c +
              ") THEN RETURN 0; ELSE RETURN 2; END IF; RETURN 9;",
          driver, want, "IF: " + c);
    Check(name + "_C", type,
          "DECLARE r INT DEFAULT 2; CASE WHEN " + c + " THEN SET r = 1; WHEN NOT (" + c +
              ") THEN SET r = 0; ELSE BEGIN END; END CASE; RETURN r;",
          driver, want, "CASE: " + c);
    Rows loops;
    for (const auto& row : want) loops.push_back({row[0], row[1] == "1" ? "3" : "0"});
    Check(name + "_W", type,
          "DECLARE w INT DEFAULT 0; WHILE w < 3 AND (" + c +
              ") DO SET w = w + 1; END WHILE; RETURN w;",
          driver, loops, "WHILE: " + c);
    Rows repeats;
    for (const auto& row : want) repeats.push_back({row[0], row[1] == "1" ? "1" : "3"});
    Check(name + "_R", type,
          "DECLARE r INT DEFAULT 0; REPEAT SET r = r + 1; UNTIL " + c +
              " OR r >= 3 END REPEAT; RETURN r;",
          driver, repeats, "REPEAT: " + c);
  }
  void Tables() {
    Ok("CREATE TABLE JC_S (A INTEGER)");
    Ok("CREATE TABLE JC_N (A INTEGER)");
    Ok("CREATE TABLE JC_X (I INTEGER, V INTEGER)");
    for (const char* a : {"1", "3", "NULL"}) Ok(std::string("INSERT INTO JC_S (A) VALUES (") + a + ")");
    for (const char* a : {"1", "3"}) Ok(std::string("INSERT INTO JC_N (A) VALUES (") + a + ")");
    int i = 0;
    for (const char* v : {"1", "2", "3", "7", "NULL", "-1"}) {
      Ok("INSERT INTO JC_X (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
    }
  }
  void DropTables() {
    for (const char* t : {"JC_S", "JC_N", "JC_X"}) Ok(std::string("DROP TABLE ") + t);
  }
};

// Left sides that begin with a keyword, a sign or a literal, or that hold
// an IN, a comparison or a quote of their own.
TEST_F(RoutineConditionLeftTest, LeftSidesOpeningWithAKeywordSignOrLiteral) {
  Tables();
  const char* const kConditions[] = {
      "CASE v WHEN 1 THEN 3 WHEN 2 THEN 7 ELSE v END IN (SELECT A FROM JC_N)",
      "CASE WHEN v > 1 THEN CASE WHEN v > 2 THEN v ELSE 1 END ELSE 3 END IN (SELECT A FROM JC_S)",
      "COALESCE(CASE v WHEN 2 THEN NULL ELSE v END, 1) IN (SELECT A FROM JC_N)",
      "CASE v WHEN 1 THEN 3 END + 0 = ANY (SELECT A FROM JC_N)",
      "+v IN (SELECT A FROM JC_N)",
      "- v < ALL (SELECT -A FROM JC_N)",
      "-v IN (SELECT -A FROM JC_S) AND NOT -v NOT IN (SELECT -A FROM JC_N)",
      "CAST(v AS INTEGER) IN (SELECT A FROM JC_S)",
      "CAST(v AS VARCHAR(5)) IN (SELECT CAST(A AS VARCHAR(5)) FROM JC_N)",
      "EXTRACT(YEAR FROM DATE '2020-01-01') - 2019 + v IN (SELECT A + 1 FROM JC_N)",
      "SUBSTRING('123' FROM v FOR 1) IN (SELECT CAST(A AS VARCHAR(1)) FROM JC_N)",
      "POSITION('b' IN 'abc') + v IN (SELECT A + 2 FROM JC_N)",
      "TRIM(' x ') || CAST(v AS VARCHAR(3)) IN (SELECT 'x' || CAST(A AS VARCHAR(3)) FROM JC_N)",
      "DATE '2020-01-01' + CAST(v AS INTEGER) * INTERVAL '1' DAY IN (SELECT DATE '2020-01-01' + "
      "CAST(A AS INTEGER) * INTERVAL '1' DAY FROM JC_N)",
      "X'41' IN (SELECT X'41' FROM JC_N WHERE A = v)",
      "'IN (' || CAST(v AS VARCHAR(3)) IN (SELECT 'IN (' || CAST(A AS VARCHAR(3)) FROM JC_N)",
      "'--' || CAST(v AS VARCHAR(3)) IN (SELECT '--' || CAST(A AS VARCHAR(3)) FROM JC_N)",
      "'it''s END IF; ( WHEN' || CAST(v AS VARCHAR(3)) > ALL (SELECT 'it''s END IF; ( WHEN2' "
      "FROM JC_N)",
      "CHARACTER_LENGTH(N'ab') + v IN (SELECT A + 2 FROM JC_N)",
      "(CASE WHEN v IN (1, 2) THEN 1 ELSE 3 END) IN (SELECT A FROM JC_N WHERE A <> v)",
      "v = ANY (SELECT A FROM JC_N)",
      "v <> ALL (SELECT A FROM JC_S WHERE A IS NOT NULL)",
      "NOT v >= SOME (SELECT A FROM JC_N)",
      "v * 2 - 1 IN (SELECT A FROM JC_N)",
      "v IS NULL OR v IN (SELECT A FROM JC_S)",
      "v > 0 AND NOT (v + 1 IN (SELECT A FROM JC_N) OR v - 1 IN (SELECT A FROM JC_N))",
      "v = (SELECT MAX(A) FROM JC_N)",
  };
  int n = 0;
  for (const char* c : kConditions) Compare("JC_K" + std::to_string(++n), "INT", c, "JC_X");
  DropTables();
}

// The word that opens a condition: ELSEIF, a CASE statement's WHEN whose
// left side holds a CASE expression, AND, OR, NOT and a parenthesis, a
// labelled WHILE, several queries in one IF, and a condition whose words
// are separated by comments holding keywords, parentheses and quotes.
TEST_F(RoutineConditionLeftTest, EachWordOpeningAConditionEndsItsLeftSide) {
  Tables();
  struct Case {
    const char* body;
    const char* plain;  // the same choice as a plain condition
  };
  const Case kCases[] = {
      {"IF v < -5 THEN RETURN 9; ELSEIF v IN (SELECT A FROM JC_S) THEN RETURN 1; "
       "ELSEIF NOT (v IN (SELECT A FROM JC_S)) THEN RETURN 0; END IF; RETURN 2;",
       "v IN (SELECT A FROM JC_S)"},
      {"CASE WHEN CASE v WHEN 3 THEN 1 ELSE v END IN (SELECT A FROM JC_N) THEN RETURN 1; "
       "WHEN NOT CASE v WHEN 3 THEN 1 ELSE v END IN (SELECT A FROM JC_N) THEN RETURN 0; "
       "ELSE RETURN 2; END CASE;",
       "CASE v WHEN 3 THEN 1 ELSE v END IN (SELECT A FROM JC_N)"},
      {"IF v > 0 AND v IN (SELECT A FROM JC_N) OR v < 0 AND -v IN (SELECT A FROM JC_N) "
       "THEN RETURN 1; END IF; IF NOT (v > 0 AND v IN (SELECT A FROM JC_N) OR v < 0 AND -v IN "
       "(SELECT A FROM JC_N)) THEN RETURN 0; END IF; RETURN 2;",
       "v > 0 AND v IN (SELECT A FROM JC_N) OR v < 0 AND -v IN (SELECT A FROM JC_N)"},
      {"IF (v IN (SELECT A FROM JC_N)) OR (NOT(v IN (SELECT A - 1 FROM JC_N))) THEN RETURN 1; "
       "ELSEIF v IS NOT NULL THEN RETURN 0; END IF; RETURN 2;",
       "(v IN (SELECT A FROM JC_N)) OR (NOT(v IN (SELECT A - 1 FROM JC_N)))"},
      {"DECLARE w INT DEFAULT 0; l: WHILE v + w IN (SELECT A FROM JC_N) DO SET w = w + 2; "
       "IF w > 4 THEN LEAVE l; END IF; END WHILE l; IF w > 0 THEN RETURN 1; END IF; "
       "IF v IS NULL THEN RETURN 2; END IF; RETURN 0;",
       "v IN (SELECT A FROM JC_N)"},
      {"IF -- IF ( ' END\n v -- WHEN ) ' CASE\n IN -- (SELECT\n ( -- ' \n SELECT -- )\n A "
       "-- END IF;\n FROM -- '\n JC_N -- (\n ) -- ) )\n THEN RETURN 1; ELSEIF -- '\n NOT -- (\n "
       "v -- ELSE\n IN (SELECT A FROM JC_N) THEN RETURN 0; END IF; RETURN 2;",
       "v IN (SELECT A FROM JC_N)"},
      {"IF\n  CASE -- END\n   v\n  WHEN -- THEN\n 1 THEN 3 ELSE v -- (\n END\n  IN\n (SELECT A\n "
       "FROM JC_N) THEN RETURN 1; ELSEIF v IS NOT NULL THEN RETURN 0; END IF; RETURN 2;",
       "CASE v WHEN 1 THEN 3 ELSE v END IN (SELECT A FROM JC_N)"},
      {"IF v IN (SELECT A FROM JC_N) AND v + 2 IN (SELECT A FROM JC_N) THEN RETURN 1; "
       "ELSEIF v IN (SELECT A FROM JC_N) OR v + 2 IN (SELECT A FROM JC_N) OR v IS NOT NULL "
       "THEN RETURN 0; END IF; RETURN 2;",
       "v IN (SELECT A FROM JC_N) AND v + 2 IN (SELECT A FROM JC_N)"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const Rows want = Plain(c.plain, "JC_X");
    Check("JC_O" + std::to_string(++n), "INT", c.body, "JC_X", want, c.body);
  }
  DropTables();
}

// Variables and parameters whose quoted names hold keywords, blanks and
// parentheses: the left side begins at the name.
TEST_F(RoutineConditionLeftTest, QuotedNamesHoldingKeywordsAreNamesOfTheLeftSide) {
  Tables();
  struct Case {
    const char* body;
    const char* plain;
  };
  const Case kCases[] = {
      {"DECLARE \"IF\" INT; SET \"IF\" = v; IF \"IF\" IN (SELECT A FROM JC_S) THEN RETURN 1; "
       "ELSEIF NOT \"IF\" IN (SELECT A FROM JC_S) THEN RETURN 0; END IF; RETURN 2;",
       "v IN (SELECT A FROM JC_S)"},
      {"DECLARE \"END\" INT; SET \"END\" = v; IF CASE WHEN \"END\" > 2 THEN \"END\" ELSE 1 END "
       "IN (SELECT A FROM JC_N) THEN RETURN 1; ELSEIF \"END\" IS NOT NULL THEN RETURN 0; "
       "END IF; RETURN 2;",
       "CASE WHEN v > 2 THEN v ELSE 1 END IN (SELECT A FROM JC_N)"},
      {"DECLARE \"a b(\" INT; SET \"a b(\" = v; IF \"a b(\" + 0 IN (SELECT A FROM JC_N) "
       "THEN RETURN 1; ELSEIF NOT (\"a b(\" IN (SELECT A FROM JC_N)) THEN RETURN 0; END IF; "
       "RETURN 2;",
       "v IN (SELECT A FROM JC_N)"},
      {"DECLARE \"WHEN\" INT; SET \"WHEN\" = v; CASE WHEN \"WHEN\" IN (SELECT A FROM JC_S) THEN "
       "RETURN 1; WHEN NOT \"WHEN\" IN (SELECT A FROM JC_S) THEN RETURN 0; ELSE RETURN 2; "
       "END CASE;",
       "v IN (SELECT A FROM JC_S)"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const Rows want = Plain(c.plain, "JC_X");
    Check("JC_Q" + std::to_string(++n), "INT", c.body, "JC_X", want, c.body);
  }
  DropTables();
}

// Conditions that run right are stored: a left side calling another
// routine's function or the function being defined, a
// cursor's fetched value inside a CASE, a parameter of each mode.
TEST_F(RoutineConditionLeftTest, ConditionsThatRunAreNeverRefusedWhenDefined) {
  Tables();
  Define("CREATE FUNCTION JC_TWICE (x INT) RETURNS INT BEGIN RETURN 2 * x; END");
  struct Case {
    const char* definition;
    const char* call;
    Rows want;
  };
  const Case kCases[] = {
      {"CREATE FUNCTION JC_U1 (v INT) RETURNS INT READS SQL DATA BEGIN "
       "IF JC_TWICE(v) - 1 IN (SELECT A FROM JC_N) THEN RETURN 1; END IF; RETURN 0; END",
       "SELECT I, JC_U1(V) FROM JC_X ORDER BY I",
       {{"1", "1"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"5", "0"}, {"6", "0"}}},
      {"CREATE FUNCTION JC_U2 (v INT) RETURNS INT READS SQL DATA BEGIN "
       "IF v <= 0 THEN RETURN 0; END IF; "
       "IF JC_U2(v - 1) + 1 IN (SELECT A FROM JC_N) THEN RETURN 1 + JC_U2(v - 1); END IF; "
       "RETURN JC_U2(v - 1); END",
       "SELECT I, JC_U2(V) FROM JC_X WHERE V IS NOT NULL ORDER BY I",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"6", "0"}}},
      {"CREATE PROCEDURE JC_U3 (IN v INT, INOUT w INT, OUT r INT) READS SQL DATA BEGIN "
       "SET r = 0; IF w IN (SELECT A FROM JC_N WHERE A > v) THEN SET r = 1; END IF; "
       "SET w = w + 1; WHILE w IN (SELECT A FROM JC_N) DO SET r = r + 10; SET w = w + 1; "
       "END WHILE; END",
       "", {}},
      {"CREATE FUNCTION JC_U4 (v INT) RETURNS INT READS SQL DATA BEGIN "
       "DECLARE n, b, done INT DEFAULT 0; DECLARE c CURSOR FOR SELECT A FROM JC_N; "
       "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; OPEN c; FETCH c INTO b; "
       "WHILE done = 0 DO IF CASE WHEN b > 0 THEN b END + v IN (SELECT A FROM JC_S) THEN "
       "SET n = n + 1; END IF; FETCH c INTO b; END WHILE; CLOSE c; RETURN n; END",
       "SELECT I, JC_U4(V) FROM JC_X ORDER BY I",
       {{"1", "0"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"5", "0"}, {"6", "0"}}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    ++n;
    const Fault f = Defined(c.definition);
    EXPECT_EQ(f.code, 0) << c.definition << ": " << f.message;
    if (f.code != 0 || c.call[0] == 0) continue;
    EXPECT_EQ(Query(c.call), c.want) << c.definition;
  }
  const Fault u3 = Ran("BEGIN DECLARE w, r INT DEFAULT 0; SET w = 1; "
                       "CALL JC_U3(0, w, r); INSERT INTO JC_N (A) VALUES (100 * w + r); END");
  EXPECT_EQ(u3.code, 0) << u3.message;
  EXPECT_EQ(Query("SELECT A FROM JC_N WHERE A > 99"), (Rows{{"201"}}));
  Ok("DELETE FROM JC_N WHERE A > 99");
  for (const char* f : {"JC_U1", "JC_U2", "JC_U4", "JC_TWICE"}) {
    if (Stored(f) != Rows{{"0"}}) Ok(std::string("DROP FUNCTION ") + f);
  }
  if (Stored("JC_U3") != Rows{{"0"}}) Ok("DROP PROCEDURE JC_U3");
  DropTables();
}

// Faults of a condition's left side are refused when the routine is
// defined (its IF, a procedure's WHILE) with the code of the same
// condition in a SELECT INTO's WHERE clause, and nothing is stored.
TEST_F(RoutineConditionLeftTest, FaultsOfTheLeftSideAreRefusedAsTheStatementsAre) {
  Tables();
  const char* const kFaulty[] = {
      "CASE v WHEN 1 THEN 'x' ELSE 2 END IN (SELECT A FROM JC_N)",
      "CAST(v AS DATE) IN (SELECT A FROM JC_N)",
      "SUBSTRING(v FROM 1) IN (SELECT A FROM JC_N)",
      "DATE '2020-01-01' IN (SELECT A FROM JC_N WHERE A = v)",
      "-'x' IN (SELECT A FROM JC_N WHERE A = v)",
  };
  int n = 0;
  for (const char* c : kFaulty) {
    const std::string name = "JC_B" + std::to_string(++n);
    ExpectRefusedAsItsStatement(name, c, "JC_X");
  }
  DropTables();
}

// A statement trigger's conditions over its OLD and NEW TABLE, and an
// anonymous block's, with left sides opening with CASE and a sign.
TEST_F(RoutineConditionLeftTest, TriggersAndAnonymousBlocksReadTheirLeftSides) {
  Ok("CREATE TABLE JC_T (A INTEGER)");
  Ok("CREATE TABLE JC_TL (A INTEGER)");
  const Fault ti = Defined(
      "CREATE TRIGGER JC_TI AFTER INSERT ON JC_T REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC "
      "IF CASE WHEN 1 < 2 THEN 1 ELSE 0 END + 0 IN (SELECT A FROM nt) "
      "THEN INSERT INTO JC_TL (A) VALUES (1); END IF; "
      "IF -2 IN (SELECT -A FROM nt) THEN INSERT INTO JC_TL (A) VALUES (2); END IF; "
      "IF 1 < (SELECT COUNT(*) FROM nt) THEN INSERT INTO JC_TL (A) VALUES (10); END IF; END");
  EXPECT_EQ(ti.code, 0) << ti.message;
  const Fault td = Defined(
      "CREATE TRIGGER JC_TD AFTER DELETE ON JC_T REFERENCING OLD TABLE AS ot "
      "BEGIN ATOMIC "
      "IF CASE 2 WHEN 2 THEN 3 ELSE 0 END IN (SELECT A + 1 FROM ot) "
      "THEN INSERT INTO JC_TL (A) VALUES (3); END IF; END");
  EXPECT_EQ(td.code, 0) << td.message;
  Ok("INSERT INTO JC_T (A) VALUES (1)");
  Ok("INSERT INTO JC_T (A) SELECT 2 FROM JC_T UNION ALL SELECT 5 FROM JC_T");
  Ok("DELETE FROM JC_T WHERE A = 2");
  EXPECT_EQ(Query("SELECT A FROM JC_TL ORDER BY A"), (Rows{{"1"}, {"2"}, {"3"}, {"10"}}));
  Ok("DELETE FROM JC_TL");
  // An anonymous block.
  const std::string block =
      "BEGIN DECLARE x INT DEFAULT 1; "
      "WHILE CASE x WHEN 2 THEN 5 ELSE x END IN (SELECT A FROM JC_T) DO SET x = x + 1; "
      "END WHILE; IF -x NOT IN (SELECT -A FROM JC_TL) THEN INSERT INTO JC_TL (A) VALUES (x); "
      "END IF; END";
  Ok(block);
  Ok(block);
  EXPECT_EQ(Query("SELECT A FROM JC_TL ORDER BY A"), (Rows{{"3"}}));
  if (ti.code == 0) Ok("DROP TRIGGER JC_TI");
  if (td.code == 0) Ok("DROP TRIGGER JC_TD");
  Ok("DROP TABLE JC_T");
  Ok("DROP TABLE JC_TL");
}

// Variables of the types the other cases leave out, on the left of a
// condition (bare and inside a CASE): each marker's type reads the value
// as the query's column does.
TEST_F(RoutineConditionLeftTest, LeftSidesOfEachOtherTypeAreComparedAsTheirColumns) {
  struct Typed {
    const char* type;
    std::vector<const char*> set;
    std::vector<const char*> values;
  };
  const Typed kTypes[] = {
      {"TIME", {"TIME '10:00:00'"}, {"TIME '10:00:00'", "TIME '10:00:01'", "NULL"}},
      {"INTERVAL DAY TO SECOND",
       {"INTERVAL '1 02:00:00' DAY TO SECOND"},
       {"INTERVAL '1 02:00:00' DAY TO SECOND", "INTERVAL '1 02:00:01' DAY TO SECOND", "NULL"}},
      {"INTERVAL YEAR TO MONTH",
       {"INTERVAL '1-02' YEAR TO MONTH"},
       {"INTERVAL '1-02' YEAR TO MONTH", "INTERVAL '1-03' YEAR TO MONTH", "NULL"}},
      {"NUMERIC(9,3)", {"1.125", "-2"}, {"1.125", "1.12", "-2.000", "NULL"}},
      {"REAL", {"0.5"}, {"0.5", "0.25", "NULL"}},
      {"NCHAR(4)", {"N'ab'"}, {"N'ab'", "N'ab  '", "N'ba'", "NULL"}},
      {"VARBINARY(4)", {"X'4142'"}, {"X'4142'", "X'41'", "NULL"}},
  };
  int k = 0;
  for (const Typed& t : kTypes) {
    ++k;
    const std::string set = "JC_TS" + std::to_string(k), driver = "JC_TX" + std::to_string(k);
    MakeTypedTables(set, driver, t.type, t.set, t.values);
    const std::string conditions[] = {
        "v IN (SELECT A FROM " + set + ")",
        "CASE WHEN v IS NULL THEN NULL ELSE v END NOT IN (SELECT A FROM " + set + ")",
        "COALESCE(v, v) >= ALL (SELECT A FROM " + set + ")",
    };
    int n = 0;
    for (const std::string& c : conditions) {
      Compare("JC_T" + std::to_string(k) + "_" + std::to_string(++n), t.type, c, driver);
    }
    Ok("DROP TABLE " + set);
    Ok("DROP TABLE " + driver);
  }
}

// A euro sign (three bytes) in a routine's statement and in a
// condition's left side reaches the query as written: the row a procedure
// inserts keeps them, and a condition compares them as the plain query.
TEST_F(RoutineConditionLeftTest, AEuroSignKeepsItsValueInStatementsAndConditions) {
  Ok("CREATE TABLE JC_W (A VARCHAR(10))");
  Ok("INSERT INTO JC_W (A) VALUES ('\xE2\x82\xAC" "1')");
  Define("CREATE PROCEDURE JC_WP (IN v INT) MODIFIES SQL DATA BEGIN "
         "INSERT INTO JC_W (A) VALUES ('\xE2\x82\xAC' || CAST(v AS VARCHAR(3))); END");
  Ok("CALL JC_WP(2)");
  EXPECT_EQ(Query("SELECT A FROM JC_W ORDER BY A"),
            (Rows{{"\xE2\x82\xAC" "1"}, {"\xE2\x82\xAC" "2"}}));
  Ok("DELETE FROM JC_W WHERE A <> '\xE2\x82\xAC" "1'");
  Ok("CREATE TABLE JC_WX (I INTEGER, V INTEGER)");
  Ok("INSERT INTO JC_WX (I, V) VALUES (1, 1)");
  Ok("INSERT INTO JC_WX (I, V) VALUES (2, 2)");
  Compare("JC_WF", "INT",
          "'\xE2\x82\xAC' || CAST(v AS VARCHAR(3)) IN (SELECT A FROM JC_W)", "JC_WX");
  Compare("JC_WG", "INT",
          "'\xC2\xBF' || CAST(v AS VARCHAR(3)) NOT IN (SELECT A FROM JC_W)", "JC_WX");
  Ok("DROP PROCEDURE JC_WP");
  Ok("DROP TABLE JC_W");
  Ok("DROP TABLE JC_WX");
}

// A faulty condition is refused under each word that opens it, in a
// function, a procedure, a statement trigger over its NEW TABLE and an
// anonymous block, with the code of the same condition in a SELECT
// INTO's WHERE clause; nothing is stored.
TEST_F(RoutineConditionLeftTest, AFaultIsRefusedUnderEachOpeningWordAndInTriggers) {
  Tables();
  Ok("CREATE TABLE JC_FT (A INTEGER)");
  const char* const kFaulty[] = {
      "v || 'x' IN (SELECT A FROM JC_N)",
      "CASE v WHEN 1 THEN DATE '2020-01-01' END IN (SELECT A FROM JC_N)",
      "v IN (SELECT A, A FROM JC_N)",
  };
  int n = 0;
  for (const char* c : kFaulty) {
    const std::string name = "JC_FO" + std::to_string(++n);
    const Fault statement = Defined(
        "CREATE FUNCTION " + name + "S (v INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
        "SELECT COUNT(*) INTO r FROM JC_X WHERE " + c + "; RETURN r; END");
    EXPECT_NE(statement.code, 0) << c;
    if (statement.code == 0) Ok("DROP FUNCTION " + name + "S");
    const std::string bodies[] = {
        "IF v < 0 THEN RETURN 0; ELSEIF " + std::string(c) + " THEN RETURN 1; END IF; RETURN 2;",
        "CASE WHEN v < 0 THEN RETURN 0; WHEN NOT " + std::string(c) +
            " THEN RETURN 1; ELSE RETURN 2; END CASE;",
        "DECLARE r INT DEFAULT 0; REPEAT SET r = r + 1; UNTIL r > 2 OR (" + std::string(c) +
            ") END REPEAT; RETURN r;",
        "DECLARE r INT DEFAULT 0; l: WHILE r < 2 AND NOT (r > 5 OR " + std::string(c) +
            ") DO SET r = r + 1; END WHILE l; RETURN r;",
    };
    for (const std::string& body : bodies) {
      const Fault f = Defined("CREATE FUNCTION " + name + " (v INT) RETURNS INT READS SQL DATA "
                              "BEGIN " + body + " END");
      EXPECT_EQ(f.code, statement.code)
          << body << ": " << f.message << " / statement: " << statement.message;
      if (f.code == 0) Ok("DROP FUNCTION " + name);
      EXPECT_EQ(Stored(name), (Rows{{"0"}})) << body;
    }
    // The trigger's v is a row of its NEW TABLE read by a cursor.
    const Fault t = Defined(
        "CREATE TRIGGER " + name + "T AFTER INSERT ON JC_FT REFERENCING NEW TABLE AS nt "
        "BEGIN ATOMIC DECLARE v INT; SELECT MAX(A) INTO v FROM nt; "
        "IF " + std::string(c) + " THEN INSERT INTO JC_N (A) VALUES (v); END IF; END");
    EXPECT_EQ(t.code, statement.code) << "trigger: " << c << ": " << t.message;
    if (t.code == 0) Ok("DROP TRIGGER " + name + "T");
    EXPECT_EQ(Stored(name + "T"), (Rows{{"0"}})) << c;
    const Fault b = Ran("BEGIN DECLARE v INT DEFAULT 1; IF " + std::string(c) +
                        " THEN INSERT INTO JC_FT (A) VALUES (v); END IF; END");
    EXPECT_EQ(b.code, statement.code) << "block: " << c << ": " << b.message;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM JC_FT"), (Rows{{"0"}}));
  Ok("DROP TABLE JC_FT");
  DropTables();
}

// A variable named as the one-row table's column (ONE) or as a column of
// the condition's query, on the left and inside the query: the variable
// is read, as in the plain query where the name is the driver's column.
TEST_F(RoutineConditionLeftTest, AVariableNamedAsAColumnOfTheOneRowTableIsRead) {
  Tables();
  struct Case {
    const char* body;
    const char* plain;
  };
  const Case kCases[] = {
      {"DECLARE one INT; SET one = v; IF one IN (SELECT A FROM JC_N) THEN RETURN 1; "
       "ELSEIF NOT one IN (SELECT A FROM JC_N) THEN RETURN 0; END IF; RETURN 2;",
       "v IN (SELECT A FROM JC_N)"},
      {"DECLARE one INT; SET one = v; IF EXISTS (SELECT A FROM JC_N WHERE A = one) THEN "
       "RETURN 1; END IF; RETURN 0;",
       "EXISTS (SELECT A FROM JC_N WHERE A = v)"},
      {"DECLARE one INT; SET one = v; IF one + 0 IN (SELECT A FROM JC_N WHERE A <> one + 2) "
       "THEN RETURN 1; ELSEIF NOT (one IN (SELECT A FROM JC_N)) THEN RETURN 0; END IF; "
       "RETURN 2;",
       "v IN (SELECT A FROM JC_N)"},
      {"DECLARE i INT; SET i = v; IF CASE WHEN i > 2 THEN i ELSE 1 END IN (SELECT A FROM JC_N) "
       "THEN RETURN 1; ELSEIF i IS NOT NULL THEN RETURN 0; END IF; RETURN 2;",
       "CASE WHEN v > 2 THEN v ELSE 1 END IN (SELECT A FROM JC_N)"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const Rows want = Plain(c.plain, "JC_X");
    Check("JC_ON" + std::to_string(++n), "INT", c.body, "JC_X", want, c.body);
  }
  DropTables();
}

// A SELECT INTO whose line comments hold INTO, FROM, quotes or stand
// between its targets: the statement is stored and reads its row.
TEST_F(RoutineConditionLeftTest, ASelectIntoKeepsItsClauseAcrossLineComments) {
  Ok("CREATE TABLE JC_SI (A INTEGER, B INTEGER)");
  Ok("INSERT INTO JC_SI (A, B) VALUES (4, 5)");
  const char* const kStatements[] = {
      "SELECT A, B INTO r, s FROM JC_SI",
      "SELECT A, B INTO -- goes INTO r\n r, s FROM JC_SI",
      "SELECT A, B -- no INTO here\n INTO r, s FROM JC_SI",
      "SELECT A, B INTO r, s -- FROM nowhere\n FROM JC_SI",
      "SELECT A, B INTO r, -- it's s\n s FROM JC_SI",
      "SELECT A, B INTO r,\n-- (\n s FROM JC_SI WHERE A = 4 -- )\n",
      "SELECT A, B INTO into_r, s FROM JC_SI; SET r = into_r",
      "SELECT A, B INTO r, into_s FROM JC_SI; SET s = into_s",
  };
  int n = 0;
  for (const char* statement : kStatements) {
    const std::string name = "JC_SIF" + std::to_string(++n);
    const Fault f = Defined("CREATE FUNCTION " + name + " () RETURNS INT READS SQL DATA BEGIN "
                            "DECLARE r, s, into_r, into_s INT; " + std::string(statement) +
                            "; RETURN 10 * r + s; END");
    EXPECT_EQ(f.code, 0) << statement << ": " << f.message;
    if (f.code != 0) continue;
    EXPECT_EQ(Query("SELECT " + name + "() FROM JC_SI"), (Rows{{"45"}})) << statement;
    Ok("DROP FUNCTION " + name);
  }
  Ok("DROP TABLE JC_SI");
}

// A variable named with its block's label, on a condition's left side and
// inside its query, is read.
TEST_F(RoutineConditionLeftTest, AVariableQualifiedByItsLabelIsRead) {
  Tables();
  struct Case {
    const char* body;
    const char* plain;
  };
  const Case kCases[] = {
      {"b: BEGIN DECLARE w INT; SET w = v; IF b.w IN (SELECT A FROM JC_S) THEN RETURN 1; "
       "ELSEIF NOT b.w IN (SELECT A FROM JC_S) THEN RETURN 0; END IF; RETURN 2; END b;",
       "v IN (SELECT A FROM JC_S)"},
      {"b: BEGIN DECLARE w INT; SET w = v; IF CASE WHEN b.w > 2 THEN b.w ELSE 1 END IN "
       "(SELECT A FROM JC_N WHERE A <= b.w + 10) THEN RETURN 1; ELSEIF NOT (CASE WHEN b.w > 2 "
       "THEN b.w ELSE 1 END IN (SELECT A FROM JC_N WHERE A <= b.w + 10)) THEN RETURN 0; "
       "END IF; RETURN 2; END b;",
       "CASE WHEN v > 2 THEN v ELSE 1 END IN (SELECT A FROM JC_N WHERE A <= v + 10)"},
      {"b: BEGIN DECLARE w INT; SET w = v; IF w IN (SELECT A FROM JC_S WHERE A = b.w) THEN "
       "RETURN 1; ELSEIF NOT (b.w IN (SELECT A FROM JC_S WHERE A = w)) THEN RETURN 0; END IF; "
       "RETURN 2; END b;",
       "v IN (SELECT A FROM JC_S WHERE A = v)"},
      // Never unknown: IN over no row is false, also for NULL.
      {"b: BEGIN DECLARE w, r INT; SET w = v; SELECT COUNT(*) INTO r FROM JC_S WHERE A = b.w; "
       "IF r > 0 THEN RETURN 1; END IF; RETURN 0; END b;",
       "v IN (SELECT A FROM JC_S WHERE A = v)"},
      {"b: BEGIN DECLARE w INT; SET w = v; IF b.w > 2 THEN RETURN 1; ELSEIF b.w <= 2 THEN "
       "RETURN 0; END IF; RETURN 2; END b;",
       "v > 2"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const Rows want = Plain(c.plain, "JC_X");
    Check("JC_QL" + std::to_string(++n), "INT", c.body, "JC_X", want, c.body);
  }
  DropTables();
}

// A query asked inside the CASE expression of a condition's left side,
// or of a value the routine computes: the routine is stored and each
// choice is the plain query's.
TEST_F(RoutineConditionLeftTest, AQueryInsideACaseExpressionIsAskedToo) {
  Tables();
  struct Case {
    const char* body;
    const char* plain;
  };
  const Case kCases[] = {
      {"IF CASE WHEN v IN (SELECT A FROM JC_N) THEN 1 ELSE 3 END IN (SELECT A FROM JC_N "
       "WHERE A > 1) THEN RETURN 1; END IF; RETURN 0;",
       "CASE WHEN v IN (SELECT A FROM JC_N) THEN 1 ELSE 3 END IN (SELECT A FROM JC_N "
       "WHERE A > 1)"},
      {"IF CASE WHEN v IN (SELECT A FROM JC_N) THEN 1 ELSE 3 END = 3 THEN RETURN 1; END IF; "
       "RETURN 0;",
       "CASE WHEN v IN (SELECT A FROM JC_N) THEN 1 ELSE 3 END = 3"},
      {"DECLARE r INT; SET r = CASE WHEN v IN (SELECT A FROM JC_N) THEN 1 ELSE 0 END; RETURN r;",
       "v IN (SELECT A FROM JC_N)"},
      {"IF COALESCE(CASE WHEN EXISTS (SELECT A FROM JC_N WHERE A = v) THEN 1 END, 3) IN "
       "(SELECT A FROM JC_N WHERE A < 3) THEN RETURN 1; END IF; RETURN 0;",
       "COALESCE(CASE WHEN EXISTS (SELECT A FROM JC_N WHERE A = v) THEN 1 END, 3) IN "
       "(SELECT A FROM JC_N WHERE A < 3)"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    Rows want = Plain(c.plain, "JC_X");
    for (auto& row : want) row[1] = row[1] == "1" ? "1" : "0";
    Check("JC_E" + std::to_string(++n), "INT", c.body, "JC_X", want, c.body);
  }
  DropTables();
}

// An unknown name in a query inside a condition's CASE is refused as the
// same condition in a SELECT INTO's WHERE clause; one on the left side
// itself is read where the routine reads its own values, and refused as
// in a condition without a query (-12744).
TEST_F(RoutineConditionLeftTest, AnUnknownNameOfTheLeftSideIsRefusedAsTheStatementsIs) {
  Ok("CREATE TABLE JC_UN (A INTEGER)");
  struct Case {
    const char* condition;
    std::string same_as;  // a body refused with the same code
  };
  const Case kFaulty[] = {
      {"NOPE + v IN (SELECT A FROM JC_UN)",
       "IF NOPE + v > 1 THEN RETURN 1; END IF; RETURN 0;"},
      {"CASE WHEN v IN (SELECT NOPE FROM JC_UN) THEN 1 END IN (SELECT A FROM JC_UN)",
       "DECLARE r INT; SELECT COUNT(*) INTO r FROM JC_UN WHERE CASE WHEN v IN (SELECT NOPE "
       "FROM JC_UN) THEN 1 END IN (SELECT A FROM JC_UN); RETURN r;"},
  };
  int n = 0;
  for (const Case& c : kFaulty) {
    const std::string name = "JC_UB" + std::to_string(++n);
    const Fault statement = Defined("CREATE FUNCTION " + name +
                                    "S (v INT) RETURNS INT READS SQL DATA BEGIN " + c.same_as +
                                    " END");
    EXPECT_NE(statement.code, 0) << c.same_as;
    if (statement.code == 0) Ok("DROP FUNCTION " + name + "S");
    const Fault f = Defined("CREATE FUNCTION " + name +
                            " (v INT) RETURNS INT READS SQL DATA BEGIN IF " + c.condition +
                            " THEN RETURN 1; END IF; RETURN 0; END");
    EXPECT_EQ(f.code, statement.code)
        << c.condition << ": " << f.message << " / " << c.same_as << ": " << statement.message;
    if (f.code == 0) Ok("DROP FUNCTION " + name);
    EXPECT_EQ(Stored(name), (Rows{{"0"}})) << c.condition;
  }
  Ok("DROP TABLE JC_UN");
}

// A client's block whose condition reads a marker the block's rules
// leave untyped (a comparison types none, nor does an SQL statement the
// marker is read by) is refused with -12756 at the prepare, no internal
// fault; a block that runs chooses by each execution's own value.
TEST_F(RoutineConditionLeftTest, AClientsBlockReadsItsMarkersOnTheLeft) {
  Ok("CREATE TABLE JC_M (A INTEGER)");
  Ok("CREATE TABLE JC_ML (A INTEGER)");
  Ok("INSERT INTO JC_M (A) VALUES (1)");
  Ok("INSERT INTO JC_M (A) VALUES (3)");
  struct Case {
    const char* block;
    Rows want;  // after runs with 1, 3 and 7 (none when refused)
  };
  const Case kCases[] = {
      {"BEGIN IF ? > 2 THEN INSERT INTO JC_ML (A) VALUES (1); END IF; END", {{"1"}, {"1"}}},
      {"BEGIN DECLARE x INT DEFAULT 1; IF x IN (SELECT A FROM JC_M WHERE A < ?) THEN "
       "INSERT INTO JC_ML (A) VALUES (1); END IF; END",
       {{"1"}, {"1"}}},
      {"BEGIN DECLARE x INT DEFAULT 0; SELECT COUNT(*) INTO x FROM JC_M "
       "WHERE ? IN (SELECT A FROM JC_M); INSERT INTO JC_ML (A) VALUES (x); END",
       {{"0"}, {"2"}, {"2"}}},
      {"BEGIN IF ? IN (SELECT A FROM JC_M) THEN INSERT INTO JC_ML (A) VALUES (1); "
       "ELSE INSERT INTO JC_ML (A) VALUES (0); END IF; END",
       {{"0"}, {"1"}, {"1"}}},
      {"BEGIN IF CASE WHEN ? > 2 THEN 3 ELSE 0 END IN (SELECT A FROM JC_M) THEN "
       "INSERT INTO JC_ML (A) VALUES (1); ELSE INSERT INTO JC_ML (A) VALUES (0); END IF; END",
       {{"0"}, {"0"}, {"1"}}},
  };
  for (const Case& c : kCases) {
    {
      client::Statement st(&session());
      const int32_t prepared = st.Prepare(c.block);
      if (prepared != 0) {
        std::vector<client::Condition> conditions;
        session().Diagnostics(&conditions);
        const int32_t code = conditions.empty() ? prepared : conditions[0].native_error;
        EXPECT_EQ(code, -12756) << c.block;
        EXPECT_EQ(session().Rollback(), 0);
        continue;
      }
      for (int64_t v : {1, 3, 7}) {
        EXPECT_EQ(st.Execute({{client::Value::Integer(v)}}), 0) << c.block << " " << v;
      }
    }
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(Query("SELECT A FROM JC_ML ORDER BY A"), c.want) << c.block;
    Ok("DELETE FROM JC_ML");
  }
  Ok("DROP TABLE JC_M");
  Ok("DROP TABLE JC_ML");
}

}  // namespace routine_condition_left
