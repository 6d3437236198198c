// A query's value read by a routine, over a real loopback socket: a query
// in parentheses read as a value (RETURN (SELECT ...), an operand of
// arithmetic, SET v = (SELECT ...), the left side of a comparison) is a
// syntax error at its SELECT and leaves nothing stored; the forms that read
// a query (SELECT INTO) is stored and, called from a query, gives the
// values the table holds, as do conditions asking a query (EXISTS, IN, a
// comparison with a query, quantified) in IF, CASE, WHILE and REPEAT.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"

namespace routine_query_values {

using Rows = std::vector<std::vector<std::string>>;

class RoutineQueryValuesTest : public LoopbackAdminTest {
 protected:
  // The definition prepared as a client defines one (kind 3): its first
  // condition's code and text when refused (and rolled back), else 0.
  std::pair<int32_t, std::string> Defined(const std::string& text) {
    int32_t status = 0;
    std::pair<int32_t, std::string> out{0, ""};
    {
      client::Statement st(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = st.Prepare(text, options);
    }
    if (status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      out = {status, ""};
      if (!conditions.empty()) out = {conditions[0].native_error, conditions[0].message};
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    return out;
  }
  // A table of one INTEGER column A holding 1, 3, 3 and 5.
  void MakeTable(const std::string& table) {
    Ok("CREATE TABLE " + table + " (A INTEGER)");
    for (const char* a : {"1", "3", "3", "5"}) {
      Ok("INSERT INTO " + table + " (A) VALUES (" + a + ")");
    }
  }
  // A function of (x INT, y INT) and what a query over the table gives.
  struct Function {
    const char* name;
    const char* body;
    Rows values;  // A and the function of (A, 2), for A = 1, 3, 3, 5
  };
  // Each function is stored, called from a query over `table` gives its
  // values, and is dropped.
  void ExpectFunctionsCompute(const std::string& table, const std::vector<Function>& functions) {
    for (const Function& f : functions) {
      const auto defined = Defined(std::string("CREATE FUNCTION ") + f.name +
                                   " (x INT, y INT) RETURNS INT READS SQL DATA " + f.body);
      EXPECT_EQ(defined.first, 0) << f.name << ": " << defined.second;
      if (defined.first != 0) continue;
      EXPECT_EQ(Query(std::string("SELECT A, ") + f.name + "(A, 2) FROM " + table + " ORDER BY A"),
                f.values)
          << f.name;
      Ok(std::string("DROP FUNCTION ") + f.name);
    }
  }
};

TEST_F(RoutineQueryValuesTest, AQueryReadAsAValueIsRefusedAndItsOtherFormsCompute) {
  MakeTable("GO_T");
  const std::string head = " (x INT, y INT) RETURNS INT READS SQL DATA ";
  const std::pair<const char*, const char*> kRefused[] = {
      {"GO_R1", "RETURN (SELECT COUNT(*) FROM GO_T)"},
      {"GO_R2", "RETURN (SELECT COUNT(*) FROM GO_T) * 100 + (SELECT MAX(A) FROM GO_T)"},
      {"GO_R3", "RETURN (SELECT COUNT(*) FROM GO_T WHERE A = x) + MOD(x, 7) * y"},
      {"GO_R4", "BEGIN DECLARE v INT; SET v = (SELECT COUNT(*) FROM GO_T); RETURN v; END"},
      {"GO_R5", "BEGIN IF (SELECT COUNT(*) FROM GO_T) > 0 THEN RETURN 1; END IF; RETURN 0; END"},
  };
  for (const auto& [name, body] : kRefused) {
    const std::string text = std::string("CREATE FUNCTION ") + name + head + body;
    const auto refused = Defined(text);
    EXPECT_EQ(refused.first, -12740) << text << ": " << refused.second;
    EXPECT_NE(refused.second.find("SELECT"), std::string::npos) << text << ": " << refused.second;
    EXPECT_EQ(Query(std::string("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '") +
                    name + "'"),
              (Rows{{"0"}}))
        << text;
  }
  ExpectFunctionsCompute("GO_T", {{"GO_F1",
                                   "BEGIN DECLARE v INT; SELECT COUNT(*) INTO v FROM GO_T "
                                   "WHERE A = x; RETURN v + MOD(x, 7) * y; END",
                                   {{"1", "3"}, {"3", "8"}, {"3", "8"}, {"5", "11"}}}});
  Ok("DROP TABLE GO_T");
}

// A function whose IF asks a query in its condition (a count compared on
// the right, an IN list of a query) is stored, and called from a query
// gives the values the table holds.
TEST_F(RoutineQueryValuesTest, AConditionAskingAQueryIsComputedWhenTheFunctionIsCalled) {
  MakeTable("GO_C");
  ExpectFunctionsCompute("GO_C", {
      {"GO_F4", "BEGIN IF x > 1 THEN RETURN y; END IF; RETURN 0; END",
       {{"1", "0"}, {"3", "2"}, {"3", "2"}, {"5", "2"}}},
      {"GO_F2",
       "BEGIN IF 0 < (SELECT COUNT(*) FROM GO_C WHERE A > x) THEN RETURN y; END IF; "
       "RETURN 0; END",
       {{"1", "2"}, {"3", "2"}, {"3", "2"}, {"5", "0"}}},
      {"GO_F3",
       "BEGIN IF x IN (SELECT A FROM GO_C WHERE A > 1) THEN RETURN y; END IF; RETURN 0; END",
       {{"1", "0"}, {"3", "2"}, {"3", "2"}, {"5", "2"}}},
      {"GO_F5",
       "BEGIN IF EXISTS (SELECT A FROM GO_C WHERE A > x) THEN RETURN y; END IF; RETURN 0; END",
       {{"1", "2"}, {"3", "2"}, {"3", "2"}, {"5", "0"}}},
      {"GO_F6", "BEGIN IF x >= ALL (SELECT A FROM GO_C) THEN RETURN y; END IF; RETURN 0; END",
       {{"1", "0"}, {"3", "0"}, {"3", "0"}, {"5", "2"}}},
      // The left side in parentheses, the query one side of an AND.
      {"GO_F7",
       "BEGIN IF x > 2 AND ((x - 2)) NOT IN (SELECT A FROM GO_C WHERE A > 1) THEN RETURN y; "
       "END IF; RETURN 0; END",
       {{"1", "0"}, {"3", "2"}, {"3", "2"}, {"5", "0"}}},
      // A NULL in the list leaves IN and NOT IN unknown: neither branch.
      {"GO_F8",
       "BEGIN IF x NOT IN (SELECT NULLIF(A, 3) FROM GO_C) THEN RETURN 1; "
       "ELSEIF x IN (SELECT NULLIF(A, 3) FROM GO_C) THEN RETURN y; ELSE RETURN 3; END IF; "
       "RETURN 0; END",
       {{"1", "2"}, {"3", "3"}, {"3", "3"}, {"5", "2"}}},
      // A parameter read on both sides of IN; a character variable.
      {"GO_F9",
       "BEGIN IF x + 2 IN (SELECT A FROM GO_C WHERE A > x) THEN RETURN y; END IF; RETURN 0; END",
       {{"1", "2"}, {"3", "2"}, {"3", "2"}, {"5", "0"}}},
      {"GO_F10",
       "BEGIN DECLARE s VARCHAR(10); SET s = CAST(x AS VARCHAR(10)); "
       "IF s IN (SELECT CAST(A + 2 AS VARCHAR(10)) FROM GO_C) THEN RETURN y; END IF; "
       "RETURN 0; END",
       {{"1", "0"}, {"3", "2"}, {"3", "2"}, {"5", "2"}}},
      // A CASE statement's WHEN and a REPEAT's UNTIL.
      {"GO_F11",
       "BEGIN CASE WHEN x IN (SELECT A FROM GO_C WHERE A > 1) THEN RETURN y; "
       "WHEN x < (SELECT MAX(A) FROM GO_C) THEN RETURN 1; ELSE RETURN 0; END CASE; END",
       {{"1", "1"}, {"3", "2"}, {"3", "2"}, {"5", "2"}}},
      {"GO_F12",
       "BEGIN DECLARE n INT DEFAULT 0; REPEAT SET n = n + 1; "
       "UNTIL n >= (SELECT COUNT(*) FROM GO_C WHERE A >= x) END REPEAT; RETURN n; END",
       {{"1", "4"}, {"3", "3"}, {"3", "3"}, {"5", "1"}}},
  });
  Ok("DROP TABLE GO_C");
}

// The same conditions asked by a procedure's IF, run by CALL, by a
// trigger, and by a function's WHILE, each test computed afresh at every
// turn of the loop.
TEST_F(RoutineQueryValuesTest, AConditionAskingAQueryIsComputedByACallAndAtEachTurnOfAWhile) {
  MakeTable("GQ_C");
  Ok("CREATE TABLE GQ_L (A INTEGER)");
  struct Logging {
    std::string definition;
    std::vector<std::string> runs;
    Rows logged;  // what the runs leave in GQ_L
    std::vector<std::string> after;
  };
  std::vector<Logging> cases;
  const std::pair<const char*, const char*> kProcedures[] = {
      {"GQ_P1", "0 < (SELECT COUNT(*) FROM GQ_C WHERE A > x)"},
      {"GQ_P2", "x IN (SELECT A FROM GQ_C WHERE A > 1)"},
      {"GQ_P3", "NOT x IN (SELECT A FROM GQ_C WHERE A > 1)"},
  };
  const Rows kCalled[] = {{{"1"}, {"3"}}, {{"3"}, {"5"}}, {{"1"}, {"7"}}};
  for (size_t i = 0; i < std::size(kProcedures); ++i) {
    const std::string name = kProcedures[i].first;
    Logging c{"CREATE PROCEDURE " + name + " (IN x INT) MODIFIES SQL DATA BEGIN IF " +
                  kProcedures[i].second + " THEN INSERT INTO GQ_L (A) VALUES (x); END IF; END",
              {},
              kCalled[i],
              {"DROP PROCEDURE " + name}};
    for (const char* x : {"1", "3", "5", "7"}) c.runs.push_back("CALL " + name + "(" + x + ")");
    cases.push_back(c);
  }
  // A condition whose query finds no row is not true, and no condition of
  // the routine's: a NOT FOUND handler is not run, and ROW_COUNT is still
  // the UPDATE's.
  cases.push_back(
      {"CREATE PROCEDURE GQ_Q () MODIFIES SQL DATA BEGIN DECLARE h, n INT DEFAULT 0; "
       "DECLARE CONTINUE HANDLER FOR NOT FOUND SET h = 1; "
       "UPDATE GQ_C SET A = A WHERE A = 3; "
       "IF EXISTS (SELECT A FROM GQ_C WHERE A > 100) THEN SET h = 2; END IF; "
       "WHILE 0 IN (SELECT A FROM GQ_C) DO SET h = 3; END WHILE; "
       "GET DIAGNOSTICS n = ROW_COUNT; SET h = 10 * h + n; INSERT INTO GQ_L (A) VALUES (h); END",
       {"CALL GQ_Q()"},
       {{"2"}},
       {"DROP PROCEDURE GQ_Q"}});
  // A trigger's condition asking its transition table.
  cases.push_back(
      {"CREATE TRIGGER GQ_TR AFTER INSERT ON GQ_C REFERENCING NEW TABLE AS nt BEGIN ATOMIC "
       "IF EXISTS (SELECT A FROM nt WHERE A > 6) AND NOT 2 IN (SELECT A FROM nt) THEN "
       "INSERT INTO GQ_L (A) SELECT A FROM nt; END IF; END",
       {"INSERT INTO GQ_C (A) VALUES (6)", "INSERT INTO GQ_C (A) SELECT A + 7 FROM GQ_C WHERE A < 4",
        "INSERT INTO GQ_C (A) SELECT A + 1 FROM GQ_C WHERE A = 1 OR A = 8"},
       {{"8"}, {"10"}, {"10"}},
       {"DELETE FROM GQ_C WHERE A = 2 OR A > 5", "DROP TRIGGER GQ_TR"}});
  for (const Logging& c : cases) {
    const auto defined = Defined(c.definition);
    EXPECT_EQ(defined.first, 0) << c.definition << ": " << defined.second;
    if (defined.first != 0) continue;
    for (const std::string& run : c.runs) Ok(run);
    EXPECT_EQ(Query("SELECT A FROM GQ_L ORDER BY A"), c.logged) << c.definition;
    Ok("DELETE FROM GQ_L");
    for (const std::string& after : c.after) Ok(after);
  }
  // n counts up while a query still finds more rows above x than n.
  const auto defined = Defined(
      "CREATE FUNCTION GQ_W (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE n INT DEFAULT 0; "
      "WHILE n < (SELECT COUNT(*) FROM GQ_C WHERE A > x) DO SET n = n + 1; END WHILE; "
      "RETURN n; END");
  EXPECT_EQ(defined.first, 0) << defined.second;
  if (defined.first == 0) {
    EXPECT_EQ(Query("SELECT A, GQ_W(A) FROM GQ_C ORDER BY A"),
              (Rows{{"1", "3"}, {"3", "1"}, {"3", "1"}, {"5", "0"}}));
    Ok("DROP FUNCTION GQ_W");
  }
  Ok("DROP TABLE GQ_L");
  Ok("DROP TABLE GQ_C");
}

}  // namespace routine_query_values
