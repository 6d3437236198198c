// Conditions of stored routines that ask a query, over a real loopback
// socket: each condition's choice in IF / ELSEIF / ELSE, in a CASE
// statement, a WHILE and a REPEAT is the choice a plain query makes of the
// same condition (CASE WHEN c THEN 1 WHEN NOT (c) THEN 0 ELSE 2 END, the
// unknown answer 2), for NULLs on either side, under NOT, inside AND and
// OR, for left sides of every kind and type; the definition's faults are
// refused as the plain query refuses them and leave nothing stored; a
// run-time fault of the query is the statement's fault, caught by the
// routine's handlers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "routines/tests/started/routine_condition_fixture.h"
#include "server/testing/client_fixture.h"

namespace routine_condition_query {

using Rows = std::vector<std::vector<std::string>>;

class RoutineConditionQueryTest : public RoutineConditionFixture {
 protected:
  // Function `name` (v of `type`) answering 1, 0 or 2 as its IF, ELSEIF
  // NOT, ELSE choose for `condition`; a second, `name`_L, answering
  // 100 * its CASE statement's choice + 10 * a WHILE's turns + a REPEAT's
  // turns (the WHILE turns three times while the condition is true, the
  // REPEAT stops at the first turn where it is true, else after three).
  // Both called on each row of `driver` (I, V) are compared with the plain
  // query of the same condition, `name` also with `expected` when given.
  void Compare(const std::string& name, const std::string& type, const std::string& condition,
               const std::string& driver, const Rows& expected = {}) {
    const std::string head = "CREATE FUNCTION " + name + " (v " + type + ") RETURNS INT ";
    const Fault f = Defined(head + "READS SQL DATA BEGIN IF " + condition +
                            " THEN RETURN 1; ELSEIF NOT (" + condition +
                            ") THEN RETURN 0; ELSE RETURN 2; END IF; RETURN 9; END");
    EXPECT_EQ(f.code, 0) << condition << ": " << f.message;
    const Fault l = Defined(
        "CREATE FUNCTION " + name + "_L (v " + type +
        ") RETURNS INT READS SQL DATA BEGIN DECLARE c, w, r INT DEFAULT 0; "
        "CASE WHEN " + condition + " THEN SET c = 1; WHEN NOT (" + condition +
        ") THEN SET c = 0; ELSE SET c = 2; END CASE; "
        "WHILE w < 3 AND (" + condition + ") DO SET w = w + 1; END WHILE; "
        "REPEAT SET r = r + 1; UNTIL " + condition + " OR r >= 3 END REPEAT; "
        "RETURN 100 * c + 10 * w + r; END");
    EXPECT_EQ(l.code, 0) << condition << ": " << l.message;
    const Rows plain =
        Query("SELECT I, CASE WHEN " + condition + " THEN 1 WHEN NOT (" + condition +
              ") THEN 0 ELSE 2 END, CASE WHEN " + condition + " THEN 131 WHEN NOT (" + condition +
              ") THEN 3 ELSE 203 END FROM " + driver + " ORDER BY I");
    Rows want_if, want_loops;
    for (const auto& row : plain) {
      if (row.size() != 3) continue;
      want_if.push_back({row[0], row[1]});
      want_loops.push_back({row[0], row[2]});
    }
    if (!expected.empty()) {
      EXPECT_EQ(want_if, expected) << "plain query: " << condition;
    }
    if (f.code == 0) {
      EXPECT_EQ(Query("SELECT I, " + name + "(V) FROM " + driver + " ORDER BY I"), want_if)
          << "IF: " << condition;
      Ok("DROP FUNCTION " + name);
    }
    if (l.code == 0) {
      EXPECT_EQ(Query("SELECT I, " + name + "_L(V) FROM " + driver + " ORDER BY I"), want_loops)
          << "CASE, WHILE, REPEAT: " << condition;
      Ok("DROP FUNCTION " + name + "_L");
    }
  }
};

// Three-valued logic: NULLs in the query and on the left, NOT at depths
// one to three, the query inside AND and OR, quantified comparisons over
// empty and NULL-holding queries, several queries in one condition.
TEST_F(RoutineConditionQueryTest, EachChoiceIsThePlainQuerysUnderThreeValuedLogic) {
  Ok("CREATE TABLE JA_S (A INTEGER)");
  Ok("CREATE TABLE JA_N (A INTEGER)");
  Ok("CREATE TABLE JA_E (A INTEGER)");
  Ok("CREATE TABLE JA_X (I INTEGER, V INTEGER)");
  Ok("INSERT INTO JA_S (A) VALUES (1)");
  Ok("INSERT INTO JA_S (A) VALUES (3)");
  Ok("INSERT INTO JA_S (A) VALUES (NULL)");
  Ok("INSERT INTO JA_N (A) VALUES (1)");
  Ok("INSERT INTO JA_N (A) VALUES (3)");
  Ok("INSERT INTO JA_X (I, V) VALUES (1, 1)");
  Ok("INSERT INTO JA_X (I, V) VALUES (2, 2)");
  Ok("INSERT INTO JA_X (I, V) VALUES (3, 3)");
  Ok("INSERT INTO JA_X (I, V) VALUES (4, 7)");
  Ok("INSERT INTO JA_X (I, V) VALUES (5, NULL)");
  // The answers for v = 1, 2, 3, 7, NULL (1 true, 0 false, 2 unknown), as
  // PostgreSQL gives them.
  struct Case {
    const char* condition;
    Rows expected;
  };
  const Case kCases[] = {
      {"v IN (SELECT A FROM JA_S)", {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "2"}, {"5", "2"}}},
      {"v NOT IN (SELECT A FROM JA_S)",
       {{"1", "0"}, {"2", "2"}, {"3", "0"}, {"4", "2"}, {"5", "2"}}},
      {"NOT v IN (SELECT A FROM JA_S)",
       {{"1", "0"}, {"2", "2"}, {"3", "0"}, {"4", "2"}, {"5", "2"}}},
      {"NOT (v IN (SELECT A FROM JA_N))",
       {{"1", "0"}, {"2", "1"}, {"3", "0"}, {"4", "1"}, {"5", "2"}}},
      {"NOT (NOT (v IN (SELECT A FROM JA_S)))",
       {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "2"}, {"5", "2"}}},
      {"NOT (NOT (NOT (v IN (SELECT A FROM JA_N))))",
       {{"1", "0"}, {"2", "1"}, {"3", "0"}, {"4", "1"}, {"5", "2"}}},
      {"NOT v NOT IN (SELECT A FROM JA_N)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
      {"v IN (SELECT A FROM JA_N) OR v = 7",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"v IN (SELECT A FROM JA_S) OR v > 2",
       {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"v IN (SELECT A FROM JA_S) AND v > 2",
       {{"1", "0"}, {"2", "0"}, {"3", "1"}, {"4", "2"}, {"5", "2"}}},
      {"NOT (v IN (SELECT A FROM JA_S) OR v = 7)",
       {{"1", "0"}, {"2", "2"}, {"3", "0"}, {"4", "0"}, {"5", "2"}}},
      {"NOT (v > 2 AND v NOT IN (SELECT A FROM JA_S))",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "2"}, {"5", "2"}}},
      {"NOT (v > 2 AND NOT (v < 5 OR NOT v IN (SELECT A FROM JA_N)))",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"v > ALL (SELECT A FROM JA_S)",
       {{"1", "0"}, {"2", "0"}, {"3", "0"}, {"4", "2"}, {"5", "2"}}},
      {"v > ALL (SELECT A FROM JA_N)",
       {{"1", "0"}, {"2", "0"}, {"3", "0"}, {"4", "1"}, {"5", "2"}}},
      {"v > ALL (SELECT A FROM JA_E)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "1"}}},
      {"NOT v > ALL (SELECT A FROM JA_N)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
      {"v < ANY (SELECT A FROM JA_S)",
       {{"1", "1"}, {"2", "1"}, {"3", "2"}, {"4", "2"}, {"5", "2"}}},
      {"v = SOME (SELECT A FROM JA_N)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
      {"v <> ALL (SELECT A FROM JA_S)",
       {{"1", "0"}, {"2", "2"}, {"3", "0"}, {"4", "2"}, {"5", "2"}}},
      {"EXISTS (SELECT A FROM JA_S WHERE A = v)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "0"}}},
      {"NOT EXISTS (SELECT A FROM JA_S WHERE A = v)",
       {{"1", "0"}, {"2", "1"}, {"3", "0"}, {"4", "1"}, {"5", "1"}}},
      {"0 < (SELECT COUNT(*) FROM JA_S WHERE A > v)",
       {{"1", "1"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"5", "0"}}},
      {"v < (SELECT MAX(A) FROM JA_E)",
       {{"1", "2"}, {"2", "2"}, {"3", "2"}, {"4", "2"}, {"5", "2"}}},
      {"NOT v < (SELECT MAX(A) FROM JA_E)",
       {{"1", "2"}, {"2", "2"}, {"3", "2"}, {"4", "2"}, {"5", "2"}}},
      {"v <= (SELECT MAX(A) FROM JA_N)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
      {"v IN (SELECT A FROM JA_N) AND EXISTS (SELECT A FROM JA_S WHERE A > v) "
       "OR v >= ALL (SELECT A FROM JA_N)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"NOT (v IN (SELECT A FROM JA_N) AND NOT EXISTS (SELECT A FROM JA_S WHERE A > v))",
       {{"1", "1"}, {"2", "1"}, {"3", "0"}, {"4", "1"}, {"5", "2"}}},
      {"v BETWEEN 2 AND 5 AND v NOT IN (SELECT A FROM JA_N)",
       {{"1", "0"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"5", "2"}}},
      {"v IN (SELECT A FROM JA_S) OR v IN (SELECT A + 4 FROM JA_N)",
       {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    Compare("JA_F" + std::to_string(++n), "INT", c.condition, "JA_X", c.expected);
  }
  for (const char* t : {"JA_S", "JA_N", "JA_E", "JA_X"}) Ok(std::string("DROP TABLE ") + t);
}

// Left sides of every kind: literals, expressions with parentheses and
// functions, the parameter in quotes, a name that is also the query's
// column (the column wins), comments and line ends between the tokens,
// parentheses round the parts and round the whole, a nested query reading
// the parameter.
TEST_F(RoutineConditionQueryTest, LeftSidesOfEveryKindAreReadAsThePlainQueryReadsThem) {
  Ok("CREATE TABLE JA_S2 (A INTEGER)");
  Ok("CREATE TABLE JA_N2 (A INTEGER)");
  Ok("CREATE TABLE JA_V2 (V INTEGER)");
  Ok("CREATE TABLE JA_X2 (I INTEGER, V INTEGER)");
  for (const char* a : {"1", "3", "NULL"}) Ok(std::string("INSERT INTO JA_S2 (A) VALUES (") + a + ")");
  for (const char* a : {"1", "3"}) Ok(std::string("INSERT INTO JA_N2 (A) VALUES (") + a + ")");
  for (const char* a : {"3", "7"}) Ok(std::string("INSERT INTO JA_V2 (V) VALUES (") + a + ")");
  int i = 0;
  for (const char* v : {"1", "2", "3", "7", "NULL", "-4"}) {
    Ok("INSERT INTO JA_X2 (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
  }
  const char* const kConditions[] = {
      "\"V\" IN (SELECT A FROM JA_S2)",
      "v\n  IN\n  (SELECT A\n   FROM JA_S2)",
      "v IN -- a note\n (SELECT A FROM JA_S2)",
      "v IN (SELECT A -- a note\n FROM JA_S2)",
      "v IN (SELECT A FROM JA_S2 WHERE A <> 5 -- a note\n)",
      "v IN(SELECT A FROM JA_S2)",
      "v\tIN\t(SELECT A FROM JA_S2)",
      "( ( v ) ) IN ( SELECT A FROM JA_S2 )",
      "((v IN (SELECT A FROM JA_S2)))",
      "(v IN (SELECT A FROM JA_S2)) AND (v < 3)",
      "(v < 3) AND v IN (SELECT A FROM JA_S2)",
      "(v < 3 AND v IN (SELECT A FROM JA_N2))",
      "(v < 3 OR v IN (SELECT A FROM JA_S2)) AND v > 1",
      "v IN (SELECT v FROM JA_V2)",
      "v + 0 IN (SELECT A FROM JA_S2) AND (v) IN (SELECT A FROM JA_N2)",
      "UPPER('a') IN (SELECT 'A' FROM JA_N2 WHERE A = v)",
      "3 IN (SELECT A FROM JA_N2 WHERE A >= v)",
      "(v + 1) * 2 < ALL (SELECT A * 3 FROM JA_N2)",
      "v IN (SELECT A FROM JA_S2 WHERE A IN (SELECT A FROM JA_N2 WHERE A >= v))",
      "v IN (SELECT A FROM JA_S2 WHERE A = v OR A = v + 2)",
      "v IN (SELECT (A) FROM JA_S2)",
      "v - 2 IN (SELECT A FROM JA_N2) OR v + 2 IN (SELECT A FROM JA_N2)",
      "v IN (SELECT A FROM JA_N2 UNION SELECT A + 4 FROM JA_N2)",
      "NULL IN (SELECT A FROM JA_N2 WHERE A = v)",
      "-1 IN (SELECT A - 2 FROM JA_N2 WHERE A > v)",
      "-v IN (SELECT -A FROM JA_S2)",
      "v IN (1, 7) AND v + 2 IN (SELECT A + 2 FROM JA_N2) OR v IN (SELECT 7 FROM JA_N2)",
  };
  int n = 0;
  for (const char* c : kConditions) Compare("JA_K" + std::to_string(++n), "INT", c, "JA_X2");
  for (const char* t : {"JA_S2", "JA_N2", "JA_V2", "JA_X2"}) Ok(std::string("DROP TABLE ") + t);
}

// A parameter of each type on the left: its marker's type reads the value
// as the plain query's column does (blanks of CHAR, scales of DECIMAL,
// dates and timestamps, 64-bit integers).
TEST_F(RoutineConditionQueryTest, ParametersOfEachTypeAreComparedAsTheirColumnsAre) {
  struct Typed {
    const char* type;
    std::vector<const char*> set;     // the query's values
    std::vector<const char*> values;  // the parameter's
  };
  const Typed kTypes[] = {
      {"CHAR(5)", {"'ab'", "'cd  '", "NULL"}, {"'ab'", "'cd'", "'ab   '", "'zz'", "NULL"}},
      {"VARCHAR(10)", {"'ab'", "'cd'", "NULL"}, {"'ab'", "'ab '", "'AB'", "'x'", "NULL"}},
      {"DECIMAL(7,2)", {"1.50", "2.25"}, {"1.5", "2.250", "3", "-1.50", "NULL"}},
      {"DATE",
       {"DATE '2020-01-02'", "DATE '2024-02-29'"},
       {"DATE '2020-01-02'", "DATE '2020-01-03'", "DATE '2024-02-29'", "NULL"}},
      {"TIMESTAMP",
       {"TIMESTAMP '2020-01-02 10:00:00'"},
       {"TIMESTAMP '2020-01-02 10:00:00'", "TIMESTAMP '2020-01-02 10:00:01'", "NULL"}},
      {"BIGINT",
       {"5000000000", "-1"},
       {"5000000000", "5000000001", "-1", "705032704", "NULL"}},
      {"SMALLINT", {"7", "-32768"}, {"7", "-32768", "32767", "NULL"}},
      {"DOUBLE PRECISION", {"0.5", "1E300"}, {"0.5", "1E300", "0.25", "NULL"}},
  };
  int k = 0;
  for (const Typed& t : kTypes) {
    ++k;
    const std::string set = "JA_TS" + std::to_string(k), driver = "JA_TX" + std::to_string(k);
    MakeTypedTables(set, driver, t.type, t.set, t.values);
    const std::string conditions[] = {
        "v IN (SELECT A FROM " + set + ")",
        "v NOT IN (SELECT A FROM " + set + ")",
        "v >= ALL (SELECT A FROM " + set + ")",
        "v < ANY (SELECT A FROM " + set + ")",
        "EXISTS (SELECT A FROM " + set + " WHERE A = v)",
        "v = (SELECT MIN(A) FROM " + set + ")",
    };
    int n = 0;
    for (const std::string& c : conditions) {
      Compare("JA_T" + std::to_string(k) + "_" + std::to_string(++n), t.type, c, driver);
    }
    Ok("DROP TABLE " + set);
    Ok("DROP TABLE " + driver);
  }
}

// Faults of a condition's query are refused when the routine is defined,
// with the code the same condition gets as the WHERE clause of a SELECT
// INTO of the routine, and leave nothing stored.
TEST_F(RoutineConditionQueryTest, AFaultyConditionIsRefusedAsItsStatementIsAndNothingStays) {
  Ok("CREATE TABLE JA_D (A INTEGER, B INTEGER, D DATE)");
  Ok("CREATE TABLE JA_DX (I INTEGER, V INTEGER)");
  Ok("INSERT INTO JA_D (A, B, D) VALUES (1, 2, DATE '2020-01-01')");
  Ok("INSERT INTO JA_DX (I, V) VALUES (1, 1)");
  const char* const kFaulty[] = {
      "v IN (SELECT NOPE FROM JA_D)",
      "v IN (SELECT A FROM JA_D WHERE NOPE = v)",
      "v IN (SELECT A FROM JA_D WHERE D = v)",
      "v IN (SELECT A FROM JA_D) AND v IN (SELECT NOPE FROM JA_D)",
      "EXISTS (SELECT A FROM JA_NOPE_TABLE)",
      "NOPE_FN(v) IN (SELECT A FROM JA_D)",
  };
  int n = 0;
  for (const char* c : kFaulty) {
    const std::string name = "JA_B" + std::to_string(++n);
    ExpectRefusedAsItsStatement(name, c, "JA_DX");
  }
  Ok("DROP TABLE JA_D");
  Ok("DROP TABLE JA_DX");
}

// A run-time fault of the condition's query (a division by zero, a
// comparison with a query of two rows) is the IF's fault: an EXIT or
// CONTINUE handler for SQLEXCEPTION takes it, and without one the CALL
// fails as the plain query does. A query finding no row raises nothing:
// an EXIT handler for NOT FOUND is not run.
TEST_F(RoutineConditionQueryTest, ARunTimeFaultOfTheQueryIsTheStatementsAndNoRowIsNone) {
  Ok("CREATE TABLE JA_R (A INTEGER)");
  Ok("CREATE TABLE JA_RL (A INTEGER)");
  Ok("INSERT INTO JA_R (A) VALUES (1)");
  Ok("INSERT INTO JA_R (A) VALUES (3)");
  struct Case {
    const char* condition;
    const char* plain;  // the same fault in a plain query
  };
  const Case kCases[] = {
      {"EXISTS (SELECT A FROM JA_R WHERE A / (x - x) > 0)",
       "SELECT A FROM JA_R WHERE A / (A - A) > 0"},
      {"x IN (SELECT A / (x - x) FROM JA_R)", "SELECT A / (A - A) FROM JA_R"},
      {"x = (SELECT A FROM JA_R)", "SELECT A FROM JA_R WHERE A = (SELECT A FROM JA_R)"},
      {"x > 0 AND NOT x IN (SELECT A FROM JA_R WHERE A / (x - x) > 0)",
       "SELECT A FROM JA_R WHERE A / (A - A) > 0"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string name = "JA_P" + std::to_string(++n);
    const Fault plain = Ran(c.plain);
    EXPECT_NE(plain.code, 0) << c.plain;
    // EXIT: the handler's row only.
    Define("CREATE PROCEDURE " + name + "E (IN x INT) MODIFIES SQL DATA BEGIN "
           "DECLARE EXIT HANDLER FOR SQLEXCEPTION INSERT INTO JA_RL (A) VALUES (-1); "
           "IF " + c.condition + " THEN INSERT INTO JA_RL (A) VALUES (1); "
           "ELSE INSERT INTO JA_RL (A) VALUES (2); END IF; "
           "INSERT INTO JA_RL (A) VALUES (3); END");
    Ok("CALL " + name + "E(1)");
    EXPECT_EQ(Query("SELECT A FROM JA_RL ORDER BY A"), (Rows{{"-1"}})) << "EXIT: " << c.condition;
    Ok("DELETE FROM JA_RL");
    // CONTINUE: the handler's row, then the statement after the IF.
    Define("CREATE PROCEDURE " + name + "C (IN x INT) MODIFIES SQL DATA BEGIN "
           "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION INSERT INTO JA_RL (A) VALUES (-1); "
           "IF " + c.condition + " THEN INSERT INTO JA_RL (A) VALUES (1); "
           "ELSE INSERT INTO JA_RL (A) VALUES (2); END IF; "
           "INSERT INTO JA_RL (A) VALUES (3); END");
    Ok("CALL " + name + "C(1)");
    EXPECT_EQ(Query("SELECT A FROM JA_RL ORDER BY A"), (Rows{{"-1"}, {"3"}}))
        << "CONTINUE: " << c.condition;
    Ok("DELETE FROM JA_RL");
    // No handler: the CALL fails as the plain query, nothing left.
    Define("CREATE PROCEDURE " + name + "N (IN x INT) MODIFIES SQL DATA BEGIN "
           "INSERT INTO JA_RL (A) VALUES (0); "
           "IF " + c.condition + " THEN INSERT INTO JA_RL (A) VALUES (1); END IF; "
           "INSERT INTO JA_RL (A) VALUES (3); END");
    const Fault call = Ran("CALL " + name + "N(1)");
    EXPECT_EQ(call.sqlstate, plain.sqlstate)
        << c.condition << ": " << call.code << " " << call.message << " / plain " << plain.code
        << " " << plain.message;
    EXPECT_NE(call.code, 0) << c.condition;
    EXPECT_EQ(Query("SELECT A FROM JA_RL ORDER BY A"), (Rows{})) << "none: " << c.condition;
    for (const char* s : {"E", "C", "N"}) Ok("DROP PROCEDURE " + name + s);
  }
  // No row: no NOT FOUND, the ELSE taken; a SELECT INTO of no row before
  // it does raise one.
  Define("CREATE PROCEDURE JA_PQ (IN x INT) MODIFIES SQL DATA BEGIN DECLARE v INT; "
         "DECLARE EXIT HANDLER FOR NOT FOUND INSERT INTO JA_RL (A) VALUES (-2); "
         "IF x IN (SELECT A FROM JA_R WHERE A > 100) OR EXISTS (SELECT A FROM JA_R WHERE A = x) "
         "THEN INSERT INTO JA_RL (A) VALUES (1); ELSE INSERT INTO JA_RL (A) VALUES (2); END IF; "
         "SELECT A INTO v FROM JA_R WHERE A = x + 100; INSERT INTO JA_RL (A) VALUES (3); END");
  Ok("CALL JA_PQ(1)");
  Ok("CALL JA_PQ(5)");
  EXPECT_EQ(Query("SELECT A FROM JA_RL ORDER BY A"), (Rows{{"-2"}, {"-2"}, {"1"}, {"2"}}));
  Ok("DROP PROCEDURE JA_PQ");
  Ok("DROP TABLE JA_R");
  Ok("DROP TABLE JA_RL");
}

// Condition queries where routines run them over and over: a handler's
// body, a cursor loop reading each row into the variable the query reads,
// a recursive function, a function in the WHERE clause of a query a
// trigger runs, and a second user's committed rows seen by the next call.
TEST_F(RoutineConditionQueryTest, ConditionQueriesInHandlersCursorsRecursionAndTriggers) {
  Ok("CREATE TABLE JA_H (A INTEGER)");
  Ok("CREATE TABLE JA_HL (A INTEGER)");
  Ok("CREATE TABLE JA_HT (A INTEGER)");
  for (const char* a : {"1", "3", "NULL"}) Ok(std::string("INSERT INTO JA_H (A) VALUES (") + a + ")");
  // A handler whose body asks a query.
  Define("CREATE PROCEDURE JA_QH (IN x INT) MODIFIES SQL DATA BEGIN DECLARE h INT DEFAULT 0; "
         "DECLARE CONTINUE HANDLER FOR SQLSTATE '45000' BEGIN "
         "IF x IN (SELECT A FROM JA_H) THEN SET h = 1; ELSEIF x NOT IN (SELECT A FROM JA_H) "
         "THEN SET h = 2; ELSE SET h = 3; END IF; END; "
         "SIGNAL SQLSTATE '45000'; INSERT INTO JA_HL (A) VALUES (10 * x + h); END");
  Ok("CALL JA_QH(1)");
  Ok("CALL JA_QH(2)");
  EXPECT_EQ(Query("SELECT A FROM JA_HL ORDER BY A"), (Rows{{"11"}, {"23"}}));
  Ok("DELETE FROM JA_HL");
  // A cursor loop: the condition reads the fetched value at each row.
  Define("CREATE PROCEDURE JA_QC () MODIFIES SQL DATA BEGIN "
         "DECLARE v, n, m, done INT DEFAULT 0; "
         "DECLARE c CURSOR FOR SELECT A + 0 FROM JA_H WHERE A IS NOT NULL "
         "UNION ALL SELECT 2 FROM JA_H WHERE A = 1; "
         "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
         "OPEN c; FETCH c INTO v; "
         "WHILE done = 0 DO "
         "IF v IN (SELECT A FROM JA_H WHERE A <> v + 0 OR A = v) THEN SET n = n + 1; END IF; "
         "IF EXISTS (SELECT A FROM JA_H WHERE A > v) THEN SET m = m + 1; END IF; "
         "FETCH c INTO v; END WHILE; CLOSE c; "
         "INSERT INTO JA_HL (A) VALUES (10 * n + m); END");
  Ok("CALL JA_QC()");
  EXPECT_EQ(Query("SELECT A FROM JA_HL"), (Rows{{"22"}}));
  Ok("DELETE FROM JA_HL");
  // A WHILE and a REPEAT asking afresh at each turn for the rows the loop
  // deletes.
  Define("CREATE PROCEDURE JA_QW () MODIFIES SQL DATA BEGIN DECLARE n INT DEFAULT 1; "
         "WHILE EXISTS (SELECT A FROM JA_HT WHERE A >= n) DO DELETE FROM JA_HT WHERE A = n; "
         "SET n = n + 1; INSERT INTO JA_HL (A) VALUES (n); END WHILE; "
         "REPEAT INSERT INTO JA_HL (A) VALUES (10 * n); SET n = n + 1; "
         "UNTIL NOT n IN (SELECT A + 4 FROM JA_H WHERE A IS NOT NULL) END REPEAT; END");
  for (const char* a : {"1", "2", "3"}) Ok(std::string("INSERT INTO JA_HT (A) VALUES (") + a + ")");
  Ok("CALL JA_QW()");
  EXPECT_EQ(Query("SELECT A FROM JA_HL ORDER BY A"), (Rows{{"2"}, {"3"}, {"4"}, {"40"}, {"50"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM JA_HT"), (Rows{{"0"}}));
  Ok("DELETE FROM JA_HL");
  Ok("DROP PROCEDURE JA_QW");
  // A recursive function: members of JA_H among 1 .. x.
  const Fault r = Defined(
      "CREATE FUNCTION JA_QR (x INT) RETURNS INT READS SQL DATA BEGIN "
      "IF x <= 0 THEN RETURN 0; END IF; "
      "IF x IN (SELECT A FROM JA_H) THEN RETURN 1 + JA_QR(x - 1); END IF; "
      "RETURN JA_QR(x - 1); END");
  EXPECT_EQ(r.code, 0) << r.message;
  if (r.code == 0) {
    EXPECT_EQ(Query("SELECT A, JA_QR(A + 2) FROM JA_H WHERE A IS NOT NULL ORDER BY A"),
              (Rows{{"1", "2"}, {"3", "2"}}));
    Ok("DROP FUNCTION JA_QR");
  }
  // A function with a condition query in the WHERE clause of a trigger's
  // query.
  Define("CREATE FUNCTION JA_QF (x INT) RETURNS INT READS SQL DATA BEGIN "
         "IF NOT x IN (SELECT A FROM JA_H WHERE A IS NOT NULL) THEN RETURN 1; END IF; "
         "RETURN 0; END");
  Define("CREATE TRIGGER JA_QT AFTER INSERT ON JA_HT REFERENCING NEW TABLE AS nt "
         "BEGIN ATOMIC INSERT INTO JA_HL (A) SELECT A FROM nt WHERE JA_QF(A) = 1; END");
  Ok("INSERT INTO JA_HT (A) SELECT A + 1 FROM JA_H");
  Ok("INSERT INTO JA_HT (A) VALUES (3)");
  EXPECT_EQ(Query("SELECT A FROM JA_HL ORDER BY A"), (Rows{{"2"}, {"4"}}));
  Ok("DELETE FROM JA_HL");
  // A second user's rows, committed, are read by the next call.
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO JA_H (A) VALUES (4)"), 0);
  EXPECT_EQ(other.session->Commit(), 0);
  Ok("INSERT INTO JA_HT (A) VALUES (4)");
  Ok("INSERT INTO JA_HT (A) VALUES (5)");
  EXPECT_EQ(Query("SELECT A FROM JA_HL ORDER BY A"), (Rows{{"5"}}));
  Ok("DROP TRIGGER JA_QT");
  Ok("DROP FUNCTION JA_QF");
  Ok("DROP PROCEDURE JA_QH");
  Ok("DROP PROCEDURE JA_QC");
  for (const char* t : {"JA_H", "JA_HL", "JA_HT"}) Ok(std::string("DROP TABLE ") + t);
}

// Several variables of several types read by one condition, on the left
// and in the query: each marker reads its own variable.
TEST_F(RoutineConditionQueryTest, EachMarkerOfAConditionReadsItsOwnVariable) {
  Ok("CREATE TABLE JA_M (A INTEGER, B VARCHAR(10), D DECIMAL(5,1))");
  Ok("INSERT INTO JA_M (A, B, D) VALUES (3, 'xy', 1.5)");
  Ok("INSERT INTO JA_M (A, B, D) VALUES (12, 'abc', 2.5)");
  Ok("CREATE TABLE JA_MX (I INTEGER, V INTEGER)");
  int i = 0;
  for (const char* v : {"1", "2", "10", "NULL"}) {
    Ok("INSERT INTO JA_MX (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
  }
  // s = 'abc', d = 2.5, w = 10: for v = 1, 2, 10, NULL.
  struct Case {
    const char* condition;
    Rows expected;
  };
  const Case kCases[] = {
      {"w - v IN (SELECT A - 3 FROM JA_M WHERE B = s) AND d < (SELECT MAX(D) + w FROM JA_M)",
       {{"1", "1"}, {"2", "0"}, {"3", "0"}, {"4", "2"}}},
      {"d + v < ALL (SELECT D + w FROM JA_M WHERE B <> s)",
       {{"1", "1"}, {"2", "1"}, {"3", "0"}, {"4", "2"}}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string name = "JA_MF" + std::to_string(++n);
    const Fault f = Defined(
        "CREATE FUNCTION " + name + " (v INT) RETURNS INT READS SQL DATA BEGIN "
        "DECLARE s VARCHAR(10) DEFAULT 'abc'; DECLARE d DECIMAL(5,1) DEFAULT 2.5; "
        "DECLARE w BIGINT DEFAULT 10; IF " + std::string(c.condition) +
        " THEN RETURN 1; ELSEIF NOT (" + c.condition +
        ") THEN RETURN 0; ELSE RETURN 2; END IF; RETURN 9; END");
    EXPECT_EQ(f.code, 0) << c.condition << ": " << f.message;
    if (f.code != 0) continue;
    EXPECT_EQ(Query("SELECT I, " + name + "(V) FROM JA_MX ORDER BY I"), c.expected)
        << c.condition;
    Ok("DROP FUNCTION " + name);
  }
  Ok("DROP TABLE JA_M");
  Ok("DROP TABLE JA_MX");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// A line's comment inside a condition's query and in a statement, quotes
// and parentheses in the literals of a condition: the routine is stored
// and its call reads the rows.
TEST_F(RoutineConditionQueryTest, CommentsAndLiteralsInAConditionKeepTheirPlace) {
  Ok("CREATE TABLE JA_CQ (A INTEGER)");
  Ok("INSERT INTO JA_CQ (A) VALUES (1)");
  Ok("INSERT INTO JA_CQ (A) VALUES (3)");
  const char* const kBodies[] = {
      "IF v IN (SELECT A FROM JA_CQ -- it's a note\n) THEN RETURN 1; END IF; RETURN 0;",
      "IF EXISTS (SELECT A FROM JA_CQ WHERE A = v -- a note\n AND A > 0) THEN RETURN 1; "
      "END IF; RETURN 0;",
      "IF v IN (SELECT A FROM JA_CQ WHERE 'x)' <> 'y(') THEN RETURN 1; END IF; RETURN 0;",
      "IF v IN (SELECT A FROM JA_CQ WHERE 'it''s' <> ')') THEN RETURN 1; END IF; RETURN 0;",
      "DECLARE r INT; SELECT COUNT(*) INTO r FROM JA_CQ WHERE A = v -- it's a note\n; "
      "RETURN r;",
      "DECLARE r INT; SELECT COUNT(*) INTO r FROM JA_CQ -- it's a note\n WHERE A = v; "
      "RETURN r;",
  };
  int n = 0;
  for (const char* body : kBodies) {
    const std::string name = "JA_CQF" + std::to_string(++n);
    const Fault f = Defined("CREATE FUNCTION " + name +
                            " (v INT) RETURNS INT READS SQL DATA BEGIN " + body + " END");
    EXPECT_EQ(f.code, 0) << body << ": " << f.message;
    if (f.code != 0) continue;
    EXPECT_EQ(Query("SELECT A, " + name + "(A), " + name + "(A + 1) FROM JA_CQ ORDER BY A"),
              (Rows{{"1", "1", "0"}, {"3", "1", "0"}}))
        << body;
    Ok("DROP FUNCTION " + name);
  }
  Ok("DROP TABLE JA_CQ");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// The diagnostics area a handler reads after a condition's query failed
// names the query's fault: its code and SQLSTATE are the plain query's.
TEST_F(RoutineConditionQueryTest, AHandlerReadsTheFaultOfTheConditionsQuery) {
  Ok("CREATE TABLE JA_GD (A INTEGER)");
  Ok("CREATE TABLE JA_GL (N INTEGER, S CHAR(5))");
  Ok("INSERT INTO JA_GD (A) VALUES (2)");
  const Fault plain = Ran("SELECT A FROM JA_GD WHERE A IN (SELECT A / (A - A) FROM JA_GD)");
  ASSERT_NE(plain.code, 0);
  Define("CREATE PROCEDURE JA_GP (IN x INT) MODIFIES SQL DATA BEGIN "
         "DECLARE vn INT; DECLARE vs CHAR(5); "
         "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN "
         "GET DIAGNOSTICS EXCEPTION 1 vn = NATIVE_ERROR, vs = RETURNED_SQLSTATE; "
         "INSERT INTO JA_GL (N, S) VALUES (vn, vs); END; "
         "IF x IN (SELECT A / (x - x) FROM JA_GD) THEN INSERT INTO JA_GL (N) VALUES (1); END IF; "
         "WHILE NOT EXISTS (SELECT A FROM JA_GD WHERE A / (x - x) > 0) DO "
         "INSERT INTO JA_GL (N) VALUES (2); END WHILE; END");
  Ok("CALL JA_GP(2)");
  const std::vector<std::string> fault{std::to_string(plain.code), plain.sqlstate};
  EXPECT_EQ(Query("SELECT N, S FROM JA_GL"), (Rows{fault, fault}));
  Ok("DROP PROCEDURE JA_GP");
  Ok("DROP TABLE JA_GD");
  Ok("DROP TABLE JA_GL");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// A REPEAT's UNTIL under NOT at its root stops only when the condition
// under the NOT is false: an unknown one (a NULL in the query or on the
// left) goes on turning.
TEST_F(RoutineConditionQueryTest, ARepeatUntilNotGoesOnWhileItsConditionIsUnknown) {
  Ok("CREATE TABLE JA_U (A INTEGER)");
  Ok("CREATE TABLE JA_UX (I INTEGER, V INTEGER)");
  for (const char* a : {"1", "3", "NULL"}) Ok(std::string("INSERT INTO JA_U (A) VALUES (") + a + ")");
  int i = 0;
  for (const char* v : {"1", "2", "3", "7", "NULL"}) {
    Ok("INSERT INTO JA_UX (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
  }
  const char* const kUntil[] = {
      "NOT (v NOT IN (SELECT A FROM JA_U) AND r < 3)",
      "NOT (NOT (NOT (v IN (SELECT A FROM JA_U))) AND r < 3)",
      "NOT (r < 3 AND NOT EXISTS (SELECT A FROM JA_U WHERE A = v) AND v < ALL (SELECT A FROM JA_U))",
  };
  int n = 0;
  for (const char* until : kUntil) {
    const std::string name = "JA_UF" + std::to_string(++n);
    Define("CREATE FUNCTION " + name + " (v INT) RETURNS INT READS SQL DATA BEGIN "
           "DECLARE r INT DEFAULT 0; REPEAT SET r = r + 1; UNTIL " + until +
           " END REPEAT; RETURN r; END");
    // The turns a plain query counts: 1 when the condition under the NOT
    // is false at r = 1, else 3.
    std::string first = until;
    first.replace(first.find("r < 3"), 5, "1 < 3");
    EXPECT_EQ(Query("SELECT I, " + name + "(V) FROM JA_UX ORDER BY I"),
              Query("SELECT I, CASE WHEN " + first + " THEN 1 ELSE 3 END FROM JA_UX ORDER BY I"))
        << until;
    Ok("DROP FUNCTION " + name);
  }
  Ok("DROP TABLE JA_U");
  Ok("DROP TABLE JA_UX");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// A LOOP left and iterated by IFs asking a query, a variable with a
// quoted name of two words on the left.
TEST_F(RoutineConditionQueryTest, ALoopIsLeftAndIteratedOnAConditionsQuery) {
  Ok("CREATE TABLE JA_LP (A INTEGER)");
  for (const char* a : {"2", "4", "5", "9"}) Ok(std::string("INSERT INTO JA_LP (A) VALUES (") + a + ")");
  const Fault f = Defined(
      "CREATE FUNCTION JA_LPF (x INT) RETURNS INT READS SQL DATA BEGIN "
      "DECLARE \"the n\", s INT DEFAULT 0; "
      "turn: LOOP SET \"the n\" = \"the n\" + 1; "
      "IF \"the n\" > x OR NOT EXISTS (SELECT A FROM JA_LP WHERE A >= \"the n\") THEN LEAVE turn; "
      "END IF; "
      "IF \"the n\"   IN   (SELECT A FROM JA_LP) THEN ITERATE turn; END IF; "
      "SET s = s + \"the n\"; END LOOP turn; RETURN s; END");
  EXPECT_EQ(f.code, 0) << f.message;
  if (f.code == 0) {
    // The numbers 1 .. min(x, 9) not in the table, summed.
    EXPECT_EQ(Query("SELECT A, JA_LPF(A) FROM JA_LP ORDER BY A"),
              (Rows{{"2", "1"}, {"4", "4"}, {"5", "4"}, {"9", "25"}}));
    Ok("DROP FUNCTION JA_LPF");
  }
  Ok("DROP TABLE JA_LP");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// An anonymous block's conditions asking a query, run twice: the second
// run asks afresh and sees the first run's row.
TEST_F(RoutineConditionQueryTest, AnAnonymousBlocksConditionAsksAQuery) {
  Ok("CREATE TABLE JA_AB (A INTEGER)");
  const std::string block =
      "BEGIN DECLARE x INT DEFAULT 1; "
      "WHILE x IN (SELECT A FROM JA_AB) DO SET x = x + 1; END WHILE; "
      "IF NOT EXISTS (SELECT A FROM JA_AB WHERE A > x) AND x < ALL (SELECT A + 10 FROM JA_AB) "
      "THEN INSERT INTO JA_AB (A) VALUES (x); END IF; END";
  Ok(block);
  Ok(block);
  Ok("INSERT INTO JA_AB (A) VALUES (4)");
  Ok(block);
  Ok(block);
  EXPECT_EQ(Query("SELECT A FROM JA_AB ORDER BY A"), (Rows{{"1"}, {"2"}, {"4"}}));
  Ok("DROP TABLE JA_AB");
}

}  // namespace routine_condition_query

namespace routine_condition_query {

// A variable read inside a function's arguments, a COALESCE, a NULLIF, a
// CASE or a CAST on the left of a condition's query is read through a
// marker as a bare one is: the routine is stored, and its call answers as
// the plain query of the same condition.
TEST_F(RoutineConditionQueryTest, AVariableInsideAFunctionOnTheLeftIsReadThroughAMarker) {
  Ok("CREATE TABLE JA_S3 (A INTEGER)");
  Ok("CREATE TABLE JA_N3 (A INTEGER)");
  Ok("CREATE TABLE JA_X3 (I INTEGER, V INTEGER)");
  for (const char* a : {"1", "3", "NULL"}) Ok(std::string("INSERT INTO JA_S3 (A) VALUES (") + a + ")");
  for (const char* a : {"1", "3"}) Ok(std::string("INSERT INTO JA_N3 (A) VALUES (") + a + ")");
  int i = 0;
  for (const char* v : {"1", "2", "3", "7", "NULL"}) {
    Ok("INSERT INTO JA_X3 (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
  }
  struct Case {
    const char* condition;
    Rows expected;  // for v = 1, 2, 3, 7, NULL
  };
  const Case kCases[] = {
      {"ABS(v - 4) IN (SELECT A FROM JA_N3)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"COALESCE(v, 3) IN (SELECT A FROM JA_N3)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "1"}}},
      {"NULLIF(v, 1) IN (SELECT A FROM JA_N3)",
       {{"1", "2"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
      {"CASE WHEN v > 2 THEN v ELSE 1 END IN (SELECT A FROM JA_N3)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "0"}, {"5", "1"}}},
      {"CHARACTER_LENGTH(CAST(v * 10 AS VARCHAR(5))) IN (SELECT A - 1 FROM JA_N3)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    Compare("JA_G" + std::to_string(++n), "INT", c.condition, "JA_X3", c.expected);
  }
  // Variables of three types, one inside a function on the left: s =
  // 'abc', w = 10.
  const Case kMixed[] = {
      {"v + CHARACTER_LENGTH(s) IN (SELECT A + v + 2 FROM JA_N3 WHERE A < w)",
       {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "2"}}},
      {"s || CAST(w - v AS VARCHAR(5)) IN (SELECT 'abc' || CAST(A + 6 AS VARCHAR(5)) "
       "FROM JA_N3)",
       {{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "2"}}},
  };
  for (const Case& c : kMixed) {
    const std::string name = "JA_G" + std::to_string(++n);
    const Fault f = Defined(
        "CREATE FUNCTION " + name + " (v INT) RETURNS INT READS SQL DATA BEGIN "
        "DECLARE s VARCHAR(10) DEFAULT 'abc'; DECLARE w BIGINT DEFAULT 10; IF " +
        std::string(c.condition) + " THEN RETURN 1; ELSEIF NOT (" + c.condition +
        ") THEN RETURN 0; ELSE RETURN 2; END IF; RETURN 9; END");
    EXPECT_EQ(f.code, 0) << c.condition << ": " << f.message;
    if (f.code != 0) continue;
    EXPECT_EQ(Query("SELECT I, " + name + "(V) FROM JA_X3 ORDER BY I"), c.expected)
        << c.condition;
    Ok("DROP FUNCTION " + name);
  }
  for (const char* t : {"JA_S3", "JA_N3", "JA_X3"}) Ok(std::string("DROP TABLE ") + t);
}

// A condition whose left side does not compare with its query (two
// columns against one value, an INTEGER against a DATE, a character value
// against an INTEGER, a row value the grammar does not take) is refused
// when the routine is defined, as the same condition in a SELECT INTO's
// WHERE clause is, and nothing is stored.
TEST_F(RoutineConditionQueryTest, AConditionsComparisonWithItsQueryIsCheckedWhenDefined) {
  Ok("CREATE TABLE JA_D4 (A INTEGER, B INTEGER, D DATE)");
  Ok("CREATE TABLE JA_DX4 (I INTEGER, V INTEGER)");
  Ok("INSERT INTO JA_D4 (A, B, D) VALUES (1, 2, DATE '2020-01-01')");
  Ok("INSERT INTO JA_DX4 (I, V) VALUES (1, 1)");
  const char* const kFaulty[] = {
      "v IN (SELECT A, B FROM JA_D4)",
      "v > ALL (SELECT A, B FROM JA_D4)",
      "v IN (SELECT D FROM JA_D4)",
      "v < (SELECT D FROM JA_D4)",
      "v = ANY (SELECT D FROM JA_D4 WHERE A = v)",
      "v || 'x' IN (SELECT A FROM JA_D4)",
      "(v, v + 1) IN (SELECT A, B FROM JA_D4)",
      "(v, 2) = (SELECT A, B FROM JA_D4 WHERE A = 1)",
  };
  int n = 0;
  for (const char* c : kFaulty) {
    const std::string name = "JA_BC" + std::to_string(++n);
    ExpectRefusedAsItsStatement(name, c, "JA_DX4");
  }
  Ok("DROP TABLE JA_D4");
  Ok("DROP TABLE JA_DX4");
}

// A line's comment ending an EXISTS query, or holding a quote before the
// query, is no part of the condition's closing: the routine's call reads
// the rows.
TEST_F(RoutineConditionQueryTest, ALineCommentInAConditionLeavesItsClosingParenthesis) {
  Ok("CREATE TABLE JA_CC (A INTEGER)");
  Ok("INSERT INTO JA_CC (A) VALUES (1)");
  Ok("INSERT INTO JA_CC (A) VALUES (3)");
  const char* const kConditions[] = {
      "EXISTS (SELECT A FROM JA_CC WHERE A = v -- a note\n)",
      "NOT EXISTS (SELECT A FROM JA_CC WHERE A = v -- a note\n) AND v > 100 OR v IN (1, 3)",
      "EXISTS (SELECT A FROM JA_CC -- a note\n)  AND v IN (SELECT A FROM JA_CC)",
      "v -- it's a note\n IN (SELECT A FROM JA_CC)",
      "v IN -- it's a note\n (SELECT A FROM JA_CC)",
      "v IN (SELECT A FROM JA_CC -- a) note\n)",
  };
  int n = 0;
  for (const char* c : kConditions) {
    const std::string name = "JA_CCF" + std::to_string(++n);
    const Fault f = Defined("CREATE FUNCTION " + name + " (v INT) RETURNS INT READS SQL DATA "
                            "BEGIN IF " + std::string(c) + " THEN RETURN 1; END IF; RETURN 0; END");
    EXPECT_EQ(f.code, 0) << c << ": " << f.message;
    if (f.code != 0) continue;
    EXPECT_EQ(Query("SELECT A, " + name + "(A), " + name + "(A + 1) FROM JA_CC ORDER BY A"),
              (Rows{{"1", "1", "0"}, {"3", "1", "0"}}))
        << c;
    Ok("DROP FUNCTION " + name);
  }
  Ok("DROP TABLE JA_CC");
}

}  // namespace routine_condition_query
