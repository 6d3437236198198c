// Condition handlers of anonymous blocks and triggers, over a real
// loopback socket (every reply awaited a bounded time): a handler's body
// runs when its condition is raised and only then; EXIT leaves the block
// that declares it, CONTINUE goes on after the statement that raised it;
// the statements after a handler's declaration run in the routine; a
// cursor's loop ends on NOT FOUND. A condition no handler takes still
// refuses the statement.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/information.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"

namespace routine_handlers {

using Rows = std::vector<std::vector<std::string>>;

class RoutineHandlersTest : public LoopbackAdminTest {
 protected:
  Rows Log(const std::string& table) {
    return Query("SELECT N, V FROM " + table + " ORDER BY N");
  }
  // Every condition of a refused statement (native code, SQLSTATE), in
  // their order; none when it ran.
  std::vector<std::pair<int32_t, std::string>> Conditions(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& c : o.conditions) out.emplace_back(c.native_error, c.sqlstate);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    return out;
  }
};

// Each kind of handler in a block: the rows its run leaves and how it
// ends. The log's rows: 1 before the condition, 2 the handler's, 3 after
// it in the declaring block, 4 after an inner block.
TEST_F(RoutineHandlersTest, ABlocksHandlersTakeTheirConditions) {
  Ok("CREATE TABLE RH_LOG (N INTEGER, V VARCHAR(10))");
  Ok("CREATE TABLE RH_KEY (K INTEGER PRIMARY KEY)");
  Ok("INSERT INTO RH_KEY (K) VALUES (1)");
  const std::string before = "INSERT INTO RH_LOG (N, V) VALUES (1, 'before')";
  const std::string handler = "INSERT INTO RH_LOG (N, V) VALUES (2, 'handler')";
  const std::string after = "INSERT INTO RH_LOG (N, V) VALUES (3, 'after')";
  const std::string outer = "INSERT INTO RH_LOG (N, V) VALUES (4, 'outer')";
  struct Case {
    std::string block;
    Rows rows;
    std::pair<int32_t, std::string> refused;
  } const cases[] = {
      {"BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' " + handler + "; " + before +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}},
       {0, ""}},
      {"BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45001' " + handler + "; " + before +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      // Declared but never raised: the body does not run.
      {"BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45001' " + handler + "; " + before + "; " +
           after + "; END",
       {{"1", "before"}, {"3", "after"}},
       {0, ""}},
      // SQLEXCEPTION takes a failure of the block's own code (a value out
      // of its variable's range) and of its statements (a duplicate key).
      {"BEGIN DECLARE s SMALLINT; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN " + handler +
           "; END; " + before + "; SET s = 40000; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      {"BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION " + handler + "; " + before +
           "; INSERT INTO RH_KEY (K) VALUES (1); " + after + "; END",
       {{"1", "before"}, {"2", "handler"}},
       {0, ""}},
      // EXIT leaves the inner block only.
      {"BEGIN " + before + "; BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' " + handler +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END; " + outer + "; END",
       {{"1", "before"}, {"2", "handler"}, {"4", "outer"}},
       {0, ""}},
      // A named condition, and a handler of another SQLSTATE beside it.
      {"BEGIN DECLARE oops CONDITION FOR SQLSTATE '45002'; "
       "DECLARE EXIT HANDLER FOR SQLSTATE '45009' INSERT INTO RH_LOG (N, V) VALUES (9, 'wrong'); "
       "DECLARE CONTINUE HANDLER FOR oops " +
           handler + "; " + before + "; SIGNAL oops; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      // A declared condition without SQLSTATE: its handler takes it; with
      // none it refuses the block as -14044, 45000.
      {"BEGIN DECLARE oops CONDITION; DECLARE CONTINUE HANDLER FOR oops " + handler + "; " +
           before + "; SIGNAL oops; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      {"BEGIN DECLARE oops CONDITION; " + before + "; SIGNAL oops; " + after + "; END",
       {},
       {-14044, "45000"}},
      // RESIGNAL of such a condition in an inner handler reaches the
      // outer handler FOR it.
      {"BEGIN DECLARE oops CONDITION; DECLARE EXIT HANDLER FOR oops " + handler + "; " + before +
           "; BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' RESIGNAL oops; "
           "SIGNAL SQLSTATE '45001'; END; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}},
       {0, ""}},
      // No handler takes it: the block is refused and leaves nothing.
      {"BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45009' " + handler + "; " + before +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END",
       {},
       {-14043, "45001"}},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM RH_LOG");
    EXPECT_EQ(Outcome(c.block), c.refused) << c.block;
    EXPECT_EQ(Log("RH_LOG"), c.rows) << c.block;
  }
}

// A condition a CONTINUE handler takes in a loop's condition, after the
// body ran, goes on after the loop (it went on after the body's last
// statement, which evaluated the condition again: the loop never ended).
// The divisor reaches 0 on the fourth evaluation. Each run is bounded by
// the client's wait for its reply.
TEST_F(RoutineHandlersTest, AConditionOfALoopsConditionGoesOnAfterTheLoop) {
  Ok("CREATE TABLE RH_LL (N INTEGER, V VARCHAR(10))");
  const std::string head =
      "BEGIN DECLARE i INT DEFAULT 3; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION "
      "INSERT INTO RH_LL (N, V) VALUES (2, 'handler'); ";
  const std::string turn = "SET i = i - 1; INSERT INTO RH_LL (N, V) VALUES (10 + i, 'turn'); ";
  const std::string tail = "INSERT INTO RH_LL (N, V) VALUES (3, 'after'); END";
  const Rows ended = {{"2", "handler"}, {"3", "after"}, {"10", "turn"}, {"11", "turn"},
                     {"12", "turn"}};
  // In an IF inside the loop it goes on after the IF: one more turn.
  Rows one_more = ended;
  one_more.insert(one_more.begin() + 2, {"9", "turn"});
  const std::pair<std::string, Rows> cases[] = {
      {head + "WHILE 6 / i > 0 DO " + turn + "END WHILE; " + tail, ended},
      {head + "REPEAT " + turn + "UNTIL 6 / i < 0 END REPEAT; " + tail, ended},
      {head + "l: LOOP IF 6 / i < 0 THEN LEAVE l; END IF; " + turn + "END LOOP; " + tail,
       one_more},
  };
  for (const auto& [block, rows] : cases) {
    Ok("DELETE FROM RH_LL");
    Ok(block);
    EXPECT_EQ(Log("RH_LL"), rows) << block;
  }
}

// A condition a CONTINUE handler takes in a CASE statement's WHEN, or in a
// simple CASE's operand, goes on after the CASE, whether the CASE stands
// alone or in an IF's branch. A searched CASE made no start of its own: its
// condition went on after the statement before it, which ran the CASE
// again (the handler's counter overflowed, -10312), and inside an IF its
// first WHEN took the IF's jumps. (SMALLINT: such a loop ends quickly.)
TEST_F(RoutineHandlersTest, AConditionOfACaseGoesOnAfterTheCase) {
  Ok("CREATE TABLE RH_CC (N INTEGER, V VARCHAR(10))");
  const std::string head =
      "BEGIN DECLARE k, h SMALLINT DEFAULT 0; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION "
      "SET h = h + 1; INSERT INTO RH_CC VALUES (1, 'before'); ";
  const std::string branches =
      "THEN INSERT INTO RH_CC VALUES (5, 'when'); ELSE INSERT INTO RH_CC VALUES (6, 'else'); "
      "END CASE; ";
  const std::string tail = "INSERT INTO RH_CC VALUES (10 + h, 'after'); END";
  const Rows once = {{"1", "before"}, {"11", "after"}};
  const std::pair<std::string, Rows> cases[] = {
      {head + "CASE WHEN 1 / k > 0 " + branches + tail, once},
      {head + "CASE WHEN k > 0 THEN SET h = 9; WHEN 1 / k > 0 " + branches + tail, once},
      {head + "CASE 1 / k WHEN 1 " + branches + tail, once},
      {head + "IF k = 0 THEN CASE WHEN 1 / k > 0 " + branches +
           "INSERT INTO RH_CC VALUES (7, 'then'); ELSE INSERT INTO RH_CC VALUES (8, 'no'); "
           "END IF; " + tail,
       {{"1", "before"}, {"7", "then"}, {"11", "after"}}},
  };
  for (const auto& [block, rows] : cases) {
    Ok("DELETE FROM RH_CC");
    Ok(block);
    EXPECT_EQ(Log("RH_CC"), rows) << block;
  }
}

// A block's cursor read until NOT FOUND: a CONTINUE handler sets the flag
// that leaves the loop, an EXIT handler leaves the block; an empty table
// ends the loop at the first FETCH.
TEST_F(RoutineHandlersTest, ABlocksCursorFetchesUntilNotFound) {
  Ok("CREATE TABLE RH_SRC (K INTEGER)");
  Ok("CREATE TABLE RH_DST (N INTEGER, V VARCHAR(10))");
  const std::string continue_loop =
      "BEGIN DECLARE x INT; DECLARE done INT DEFAULT 0; "
      "DECLARE c CURSOR FOR SELECT K FROM RH_SRC ORDER BY K; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN c; l: LOOP FETCH c INTO x; IF done = 1 THEN LEAVE l; END IF; "
      "INSERT INTO RH_DST (N, V) VALUES (x * 10, 'row'); END LOOP; CLOSE c; "
      "INSERT INTO RH_DST (N, V) VALUES (0, 'end'); END";
  const std::string exit_loop =
      "BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM RH_SRC ORDER BY K; "
      "DECLARE EXIT HANDLER FOR NOT FOUND INSERT INTO RH_DST (N, V) VALUES (0, 'end'); "
      "OPEN c; LOOP FETCH c INTO x; INSERT INTO RH_DST (N, V) VALUES (x * 10, 'row'); "
      "END LOOP; END";
  for (const std::string& block : {continue_loop, exit_loop}) {
    Ok("DELETE FROM RH_SRC");
    Ok("DELETE FROM RH_DST");
    Ok(block);
    EXPECT_EQ(Log("RH_DST"), (Rows{{"0", "end"}})) << "no row: " << block;
    for (int k : {3, 1, 2}) Ok("INSERT INTO RH_SRC (K) VALUES (" + std::to_string(k) + ")");
    Ok("DELETE FROM RH_DST");
    Ok(block);
    EXPECT_EQ(Log("RH_DST"), (Rows{{"0", "end"}, {"10", "row"}, {"20", "row"}, {"30", "row"}}))
        << block;
  }
}

// Handlers in triggers: a CONTINUE handler in the trigger's own block and
// in an inner block goes on after the SIGNAL it takes, an EXIT handler
// leaves its block, and the change stands with the trigger's rows; a
// SIGNAL no handler takes refuses the change.
TEST_F(RoutineHandlersTest, ATriggersHandlersTakeTheirConditions) {
  Ok("CREATE TABLE RH_TL (N INTEGER, V VARCHAR(10))");
  const std::string before = "INSERT INTO RH_TL (N, V) VALUES (1, 'before')";
  const std::string handler = "INSERT INTO RH_TL (N, V) VALUES (2, 'handler')";
  const std::string after = "INSERT INTO RH_TL (N, V) VALUES (3, 'after')";
  const std::string outer = "INSERT INTO RH_TL (N, V) VALUES (4, 'outer')";
  struct Case {
    std::string body;
    Rows rows;
    std::pair<int32_t, std::string> refused;
  } const cases[] = {
      {"BEGIN ATOMIC DECLARE CONTINUE HANDLER FOR SQLSTATE '45001' " + handler + "; " + before +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      {"BEGIN ATOMIC " + before + "; BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45001' " +
           handler + "; SIGNAL SQLSTATE '45001'; " + after + "; END; " + outer + "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}, {"4", "outer"}},
       {0, ""}},
      {"BEGIN ATOMIC " + before + "; BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION " + handler +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END; " + outer + "; END",
       {{"1", "before"}, {"2", "handler"}, {"4", "outer"}},
       {0, ""}},
      // SELECT INTO of no row raises NOT FOUND, which the handler takes.
      {"BEGIN ATOMIC DECLARE x INT DEFAULT 7; "
       "DECLARE CONTINUE HANDLER FOR NOT FOUND " +
           handler + "; " + before + "; SELECT N INTO x FROM RH_TL WHERE N = 99; " + after +
           "; END",
       {{"1", "before"}, {"2", "handler"}, {"3", "after"}},
       {0, ""}},
      {"BEGIN ATOMIC DECLARE CONTINUE HANDLER FOR SQLSTATE '45009' " + handler + "; " + before +
           "; SIGNAL SQLSTATE '45001'; " + after + "; END",
       {},
       {-14043, "45001"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string table = "RH_T" + std::to_string(++n);
    Ok("CREATE TABLE " + table + " (A INTEGER)");
    Ok("DELETE FROM RH_TL");
    Define("CREATE TRIGGER " + table + "_H AFTER INSERT ON " + table + " FOR EACH STATEMENT " +
           c.body);
    EXPECT_EQ(Outcome("INSERT INTO " + table + " (A) VALUES (5)"), c.refused) << c.body;
    EXPECT_EQ(Log("RH_TL"), c.rows) << c.body;
    EXPECT_EQ(Query("SELECT A FROM " + table), c.refused.first == 0 ? Rows{{"5"}} : Rows{})
        << c.body;
  }
}

// A condition raised in a handler's body (its SIGNAL, its RESIGNAL) and
// taken by a CONTINUE handler of an enclosing block goes on after the
// statement that raised it, inside that body: the body ends as it would
// have (an EXIT handler leaves its block, a CONTINUE handler goes on after
// the statement it took). It ran the inner handler's statement again
// without end. The outer handler counts its runs and gives up past three
// (45999, which nothing takes), so a loop fails instead of hanging. Rows:
// 1 before, 2 the outer handler, 3 after the condition in the inner
// block, 4 after the inner block, 5 and 6 the inner handler's body
// before and after the statement that raises.
TEST_F(RoutineHandlersTest, AConditionOfAHandlersBodyGoesOnInThatBody) {
  Ok("CREATE TABLE RH_HB (N INTEGER, V VARCHAR(12))");
  auto log = [](int n, const std::string& v) {
    return "INSERT INTO RH_HB (N, V) VALUES (" + std::to_string(n) + ", '" + v + "'); ";
  };
  const std::string outer_handler =
      "BEGIN DECLARE h SMALLINT DEFAULT 0; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN "
      "SET h = h + 1; IF h > 3 THEN SIGNAL SQLSTATE '45999'; END IF; " +
      log(2, "outer") + "END; " + log(1, "before");
  const std::string tail = log(3, "after") + "END; " + log(4, "outer after") + "END";
  const Rows exit_body = {
      {"1", "before"}, {"2", "outer"}, {"4", "outer after"}, {"5", "inner"}, {"6", "inner after"}};
  const std::pair<std::string, Rows> cases[] = {
      {outer_handler + "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45003' BEGIN " + log(5, "inner") +
           "SIGNAL SQLSTATE '45002'; " + log(6, "inner after") + "END; SIGNAL SQLSTATE '45003'; " +
           tail,
       exit_body},
      {outer_handler + "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45003' BEGIN " +
           log(5, "inner") + "SIGNAL SQLSTATE '45002'; " + log(6, "inner after") +
           "END; SIGNAL SQLSTATE '45003'; " + tail,
       {{"1", "before"},
        {"2", "outer"},
        {"3", "after"},
        {"4", "outer after"},
        {"5", "inner"},
        {"6", "inner after"}}},
      // RESIGNAL of the handled condition, and a failure of the body's own
      // code, reach the outer handler alike.
      {outer_handler + "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN " + log(5, "inner") +
           "RESIGNAL; " + log(6, "inner after") + "END; SIGNAL SQLSTATE '45001'; " + tail,
       exit_body},
      {outer_handler +
           "BEGIN DECLARE s SMALLINT; DECLARE EXIT HANDLER FOR SQLSTATE '45003' BEGIN " +
           log(5, "inner") + "SET s = 40000; " + log(6, "inner after") +
           "END; SIGNAL SQLSTATE '45003'; " + tail,
       exit_body},
  };
  // A body of one statement: the SIGNAL or RESIGNAL is the body.
  const std::pair<std::string, Rows> single[] = {
      {outer_handler +
           "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45003' SIGNAL SQLSTATE '45002'; "
           "SIGNAL SQLSTATE '45003'; " +
           tail,
       {{"1", "before"}, {"2", "outer"}, {"4", "outer after"}}},
      {outer_handler +
           "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45003' RESIGNAL; "
           "SIGNAL SQLSTATE '45003'; " +
           tail,
       {{"1", "before"}, {"2", "outer"}, {"4", "outer after"}}},
      {outer_handler +
           "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45003' RESIGNAL; "
           "SIGNAL SQLSTATE '45003'; " +
           tail,
       {{"1", "before"}, {"2", "outer"}, {"3", "after"}, {"4", "outer after"}}},
  };
  for (const auto& [block, rows] : single) {
    Ok("DELETE FROM RH_HB");
    Ok(block);
    EXPECT_EQ(Log("RH_HB"), rows) << block;
  }
  for (const auto& [block, rows] : cases) {
    Ok("DELETE FROM RH_HB");
    Ok(block);
    EXPECT_EQ(Log("RH_HB"), rows) << block;
  }
}

// GET DIAGNOSTICS' condition items in a trigger's handler describe the
// condition it takes: a value out of its variable's range (-10312, 22003)
// and a SIGNAL (the native code of a raised SQLSTATE, -14043), by the
// EXCEPTION number and, for RETURNED_SQLSTATE, without one (the condition
// the handler handles); the message's length is its text's (the started
// database's message look-up gives these codes no text).
TEST_F(RoutineHandlersTest, ConditionItemsDescribeTheConditionAHandlerTakes) {
  Ok("CREATE TABLE RH_DT (A INTEGER)");
  Ok("CREATE TABLE RH_DL (N INTEGER, S CHAR(5), H CHAR(5), M VARCHAR(200), L INTEGER)");
  Define(
      "CREATE TRIGGER RH_DT_H AFTER INSERT ON RH_DT FOR EACH STATEMENT BEGIN ATOMIC "
      "DECLARE x SMALLINT; DECLARE one INT DEFAULT 1; DECLARE vn INT; DECLARE vs CHAR(5); "
      "DECLARE vh CHAR(5); DECLARE vm VARCHAR(200); DECLARE vl INT; "
      "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN "
      "GET DIAGNOSTICS EXCEPTION one vn = NATIVE_ERROR, vs = RETURNED_SQLSTATE; "
      "GET DIAGNOSTICS EXCEPTION 1 vm = MESSAGE_TEXT, vl = MESSAGE_LENGTH; "
      "GET DIAGNOSTICS vh = RETURNED_SQLSTATE; "
      "INSERT INTO RH_DL (N, S, H, M, L) VALUES (vn, vs, vh, vm, vl); END; "
      "SET x = 40000; SIGNAL SQLSTATE '45001'; END");
  Ok("INSERT INTO RH_DT (A) VALUES (1)");
  EXPECT_EQ(Query("SELECT N, S, H FROM RH_DL ORDER BY N"),
            (Rows{{"-14043", "45001", "45001"}, {"-10312", "22003", "22003"}}));
  for (const auto& row : Query("SELECT M, L FROM RH_DL")) {
    EXPECT_EQ(row[1], std::to_string(row[0].size())) << row[0];
  }
}

// How conditions reach the client: a RESIGNAL in a handler raises the
// handled condition again (45000, not a compile fault), one with its own
// SQLSTATE puts that first and keeps the handled one behind it, one
// outside any handler is '0K000'; a CASE without a match is 20000, a
// SELECT INTO of two rows 21000 and a function that ends without RETURN
// -14700 (2F005).
TEST_F(RoutineHandlersTest, ConditionsReachTheClientWithTheirSqlstates) {
  Ok("CREATE TABLE RH_SQ (K INTEGER)");
  Ok("INSERT INTO RH_SQ (K) VALUES (1)");
  Ok("INSERT INTO RH_SQ (K) VALUES (2)");
  Define("CREATE FUNCTION RH_SQ_F (a INT) RETURNS INT BEGIN IF a > 1 THEN RETURN a; END IF; END");
  using Conds = std::vector<std::pair<int32_t, std::string>>;
  const std::pair<std::string, Conds> cases[] = {
      {"BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL; SIGNAL SQLSTATE '45000'; END",
       {{-14043, "45000"}}},
      {"BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION RESIGNAL; "
       "INSERT INTO RH_SQ (K) VALUES (1 / 0); END",
       {{-10304, "22012"}}},
      {"BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL SQLSTATE '45001'; "
       "SIGNAL SQLSTATE '45000'; END",
       {{-14043, "45001"}, {-14043, "45000"}}},
      {"BEGIN RESIGNAL; END", {{-14043, "0K000"}}},
      {"BEGIN DECLARE oops CONDITION; DECLARE EXIT HANDLER FOR oops RESIGNAL; SIGNAL oops; END",
       {{-14044, "45000"}}},
      {"BEGIN DECLARE oops CONDITION; DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL oops; "
       "SIGNAL SQLSTATE '45000'; END",
       {{-14044, "45000"}, {-14043, "45000"}}},
      {"BEGIN DECLARE x INT DEFAULT 3; CASE x WHEN 1 THEN SET x = 2; END CASE; END",
       {{-14043, "20000"}}},
      {"BEGIN DECLARE x INT; SELECT K INTO x FROM RH_SQ; END", {{-14043, "21000"}}},
      {"SELECT RH_SQ_F(K) FROM RH_SQ", {{-14700, "2F005"}}},
  };
  for (const auto& [sql, conditions] : cases) {
    EXPECT_EQ(Conditions(sql), conditions) << sql;
  }
  // The function's rows that do return, and the table unchanged.
  EXPECT_EQ(Query("SELECT RH_SQ_F(K) FROM RH_SQ WHERE K > 1"), (Rows{{"2"}}));
  EXPECT_EQ(Query("SELECT K FROM RH_SQ ORDER BY K"), (Rows{{"1"}, {"2"}}));
}

// GET DIAGNOSTICS in a handler, for a table of conditions: the condition's
// code, SQLSTATE and number, and its message text as the message request
// (code 53) tells it for the code. The catalog's message table holds the
// kernel's own texts only, none for these codes: the text is empty, its
// length 0.
TEST_F(RoutineHandlersTest, AHandlerReadsTheConditionItTakes) {
  Ok("CREATE TABLE RH_GD (N INTEGER, S CHAR(5), C INTEGER, M VARCHAR(300), L INTEGER)");
  Ok("CREATE TABLE RH_GK (K INTEGER PRIMARY KEY)");
  Ok("INSERT INTO RH_GK (K) VALUES (1)");
  Ok("INSERT INTO RH_GK (K) VALUES (2)");
  const std::string head =
      "BEGIN DECLARE s SMALLINT; DECLARE x INT; DECLARE vn INT; DECLARE vs CHAR(5); "
      "DECLARE vc INT; DECLARE vm VARCHAR(300); DECLARE vl INT; "
      "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN "
      "GET DIAGNOSTICS EXCEPTION 1 vn = NATIVE_ERROR, vs = RETURNED_SQLSTATE, "
      "vc = CONDITION_NUMBER, vm = MESSAGE_TEXT, vl = MESSAGE_LENGTH; "
      "INSERT INTO RH_GD (N, S, C, M, L) VALUES (vn, vs, vc, vm, vl); END; ";
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"SET s = 40000;", {"-10312", "22003"}},
      {"SET x = 1 / (s - s);", {"-10304", "22012"}},
      {"SIGNAL SQLSTATE '45001';", {"-14043", "45001"}},
      {"INSERT INTO RH_GK (K) VALUES (1);", {"-10101", "23000"}},
      {"SELECT K INTO x FROM RH_GK;", {"-14043", "21000"}},
  };
  for (const auto& [statement, condition] : cases) {
    Ok("DELETE FROM RH_GD");
    Ok(head + "SET s = 0; " + statement + " END");
    const Rows rows = Query("SELECT N, S, C, M, L FROM RH_GD");
    ASSERT_EQ(rows.size(), 1u) << statement;
    const std::vector<std::string>& r = rows[0];
    EXPECT_EQ(std::make_pair(r[0], r[1]), condition) << statement;
    EXPECT_EQ(r[2], "1") << statement;
    EXPECT_EQ(r[4], std::to_string(r[3].size())) << statement;
    // The message request's lines for the code, after its first line.
    client::CodeMessage m;
    ASSERT_EQ(client::MessageOf(&session(), std::stoi(r[0]), &m), 0);
    const std::string lines = m.text.substr(m.text.find(client::kLineSeparator) + 1);
    EXPECT_EQ(r[3].empty(), lines.empty()) << statement << ": " << r[3];
    EXPECT_EQ(r[3], "") << statement;
  }
}

// CONDITION_NUMBER and an EXCEPTION number computed by an expression: a
// RESIGNAL with its own SQLSTATE in an inner handler leaves two
// conditions, which the outer handler reads by i * 2 and i + 0; a number
// past the last condition (none recorded) fails -14651 (35000); one that is no
// integer is refused at the prepare (-12840).
TEST_F(RoutineHandlersTest, AnExceptionNumberComputedByAnExpression) {
  Ok("CREATE TABLE RH_EN (C INTEGER, S CHAR(5))");
  Ok("BEGIN DECLARE vs CHAR(5); DECLARE vc INT; DECLARE i INT DEFAULT 1; "
     "DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN "
     "GET DIAGNOSTICS EXCEPTION i * 2 vs = RETURNED_SQLSTATE, vc = CONDITION_NUMBER; "
     "INSERT INTO RH_EN (C, S) VALUES (vc, vs); "
     "GET DIAGNOSTICS EXCEPTION i + 0 vc = CONDITION_NUMBER, vs = RETURNED_SQLSTATE; "
     "INSERT INTO RH_EN (C, S) VALUES (vc, vs); END; "
     "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL SQLSTATE '45001'; "
     "SIGNAL SQLSTATE '45000'; END; END");
  EXPECT_EQ(Query("SELECT C, S FROM RH_EN ORDER BY C"), (Rows{{"1", "45001"}, {"2", "45000"}}));
  EXPECT_EQ(Outcome("BEGIN DECLARE m CHAR(5); DECLARE i INT DEFAULT 1; "
                    "GET DIAGNOSTICS EXCEPTION i + 1 m = RETURNED_SQLSTATE; END"),
            (std::pair<int32_t, std::string>{-14651, "35000"}));
  EXPECT_EQ(Outcome("BEGIN DECLARE m CHAR(5); DECLARE i CHAR(1) DEFAULT '1'; "
                    "GET DIAGNOSTICS EXCEPTION i || '' m = RETURNED_SQLSTATE; END")
                .first,
            -12840);
}

// GET DIAGNOSTICS CONDITION n, item by item: a RESIGNAL with its own
// SQLSTATE in an inner handler leaves two conditions (45001, then the
// 45000 it took), which the outer handler reads by a literal number and by
// a variable; each item reads what EXCEPTION n reads of the same
// condition. A number past the last condition fails -14651 (35000), one
// that is no integer is refused at the prepare (-12840).
TEST_F(RoutineHandlersTest, ConditionNumberReadsTheItemsOfThatCondition) {
  Ok("CREATE TABLE RH_CN (N INTEGER, IA INTEGER, IB INTEGER, CA VARCHAR(200), CB VARCHAR(200))");
  struct Item {
    std::string name;
    bool integer;
    Rows rows;  // (N, by CONDITION, by EXCEPTION); empty: both the same
  } const items[] = {
      {"NATIVE_ERROR", true, {{"1", "-14043", "-14043"}, {"2", "-14043", "-14043"}}},
      {"CONDITION_NUMBER", true, {{"1", "1", "1"}, {"2", "2", "2"}}},
      {"RETURNED_SQLSTATE", false, {{"1", "45001", "45001"}, {"2", "45000", "45000"}}},
      {"MESSAGE_LENGTH", true, {}},
      {"MESSAGE_OCTET_LENGTH", true, {}},
      {"MESSAGE_TEXT", false, {}},
      {"CLASS_ORIGIN", false, {}},
      {"SUBCLASS_ORIGIN", false, {}},
      {"CONDITION_IDENTIFIER", false, {}},
  };
  for (const Item& item : items) {
    const std::string type = item.integer ? "INT" : "VARCHAR(200)";
    const std::string columns = item.integer ? "(N, IA, IB)" : "(N, CA, CB)";
    auto read = [&](const std::string& n, const std::string& number) {
      return "GET DIAGNOSTICS CONDITION " + number + " v = " + item.name + "; " +
             "GET DIAGNOSTICS EXCEPTION " + number + " w = " + item.name + "; " +
             "INSERT INTO RH_CN " + columns + " VALUES (" + n + ", v, w); ";
    };
    Ok("DELETE FROM RH_CN");
    Ok("BEGIN DECLARE v, w " + type +
       "; DECLARE i INT DEFAULT 2; "
       "DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN " +
       read("1", "1") + read("2", "i") +
       "END; BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL SQLSTATE '45001'; "
       "SIGNAL SQLSTATE '45000'; END; END");
    const Rows rows = Query(item.integer ? "SELECT N, IA, IB FROM RH_CN ORDER BY N"
                                         : "SELECT N, CA, CB FROM RH_CN ORDER BY N");
    ASSERT_EQ(rows.size(), 2u) << item.name;
    if (!item.rows.empty()) {
      EXPECT_EQ(rows, item.rows) << item.name;
    }
    for (const auto& r : rows) EXPECT_EQ(r[1], r[2]) << item.name;
  }
  EXPECT_EQ(Outcome("BEGIN DECLARE m CHAR(5); DECLARE i INT DEFAULT 1; "
                    "GET DIAGNOSTICS CONDITION i + 1 m = RETURNED_SQLSTATE; END"),
            (std::pair<int32_t, std::string>{-14651, "35000"}));
  EXPECT_EQ(Outcome("BEGIN DECLARE m CHAR(5); "
                    "GET DIAGNOSTICS CONDITION 'a' m = RETURNED_SQLSTATE; END")
                .first,
            -12840);
}

// A condition number past the last condition inside a handler, where the
// area holds the handled condition: the run fails -14651 with its own
// SQLSTATE 35000 first, and an outer handler for 35000 takes it and reads
// 35000 as its condition.
TEST_F(RoutineHandlersTest, ABadConditionNumberInAHandlerRaises35000) {
  for (const char* number : {"5", "0"}) {
    const std::string get =
        std::string("GET DIAGNOSTICS CONDITION ") + number + " m = RETURNED_SQLSTATE; ";
    EXPECT_EQ(Outcome("BEGIN DECLARE m CHAR(5); "
                      "DECLARE EXIT HANDLER FOR SQLSTATE '45000' BEGIN " +
                      get + "END; SIGNAL SQLSTATE '45000'; END"),
              (std::pair<int32_t, std::string>{-14651, "35000"}))
        << number;
  }
  Ok("CREATE TABLE RH_BN (S CHAR(5), N INTEGER)");
  Ok("BEGIN DECLARE m CHAR(5); DECLARE s CHAR(5); DECLARE n INT; "
     "DECLARE EXIT HANDLER FOR SQLSTATE '35000' BEGIN "
     "GET DIAGNOSTICS CONDITION 1 s = RETURNED_SQLSTATE, n = NATIVE_ERROR; "
     "INSERT INTO RH_BN (S, N) VALUES (s, n); END; "
     "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' BEGIN "
     "GET DIAGNOSTICS CONDITION 5 m = RETURNED_SQLSTATE; END; "
     "SIGNAL SQLSTATE '45000'; END; END");
  EXPECT_EQ(Query("SELECT S, N FROM RH_BN"), (Rows{{"35000", "-14651"}}));
}

// A CONTINUE handler taking a failing GET DIAGNOSTICS goes on after it:
// as the block's first statement, after another statement (which must not
// run again), with a computed condition number and with two items. The
// handler counts 1 and reads the condition (35000); the statement after
// adds 10.
TEST_F(RoutineHandlersTest, AContinueHandlerGoesOnAfterAFailingGetDiagnostics) {
  Ok("CREATE TABLE RH_GDC (F INTEGER, S CHAR(5))");
  const std::string head =
      "BEGIN DECLARE m CHAR(5); DECLARE k INT; DECLARE f INT DEFAULT 0; DECLARE s CHAR(5); "
      "DECLARE CONTINUE HANDLER FOR SQLSTATE '35000' BEGIN SET f = f + 1; "
      "GET DIAGNOSTICS CONDITION 1 s = RETURNED_SQLSTATE; END; ";
  const std::string tail = "SET f = f + 10; INSERT INTO RH_GDC VALUES (f, s); END";
  struct Case {
    const char* statements;
    const char* f;
  } const cases[] = {
      {"GET DIAGNOSTICS CONDITION 7 m = RETURNED_SQLSTATE; ", "11"},
      {"SET f = f + 100; GET DIAGNOSTICS CONDITION 7 m = RETURNED_SQLSTATE; ", "111"},
      {"SET k = 4; GET DIAGNOSTICS CONDITION k + 3 m = RETURNED_SQLSTATE; ", "11"},
      {"GET DIAGNOSTICS k = NUMBER; GET DIAGNOSTICS CONDITION 9 k = NATIVE_ERROR, "
       "m = RETURNED_SQLSTATE; ",
       "11"},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM RH_GDC");
    Ok(head + c.statements + tail);
    EXPECT_EQ(Query("SELECT F, S FROM RH_GDC"), (Rows{{c.f, "35000"}})) << c.statements;
  }
}

// A routine's change of a value its column's domain refuses says which
// column and which check, as GET DIAGNOSTICS reads them: an INSERT's
// value and an UPDATE's alike.
TEST_F(RoutineHandlersTest, ADomainsCheckNamesItsColumnAndCheck) {
  Ok("CREATE DOMAIN RH_POS AS INT CHECK (VALUE > 0)");
  Ok("CREATE TABLE RH_DOM (J INT, K RH_POS)");
  Ok("INSERT INTO RH_DOM VALUES (1, 1)");
  Ok("CREATE TABLE RH_DOMLOG (N INT, C VARCHAR(128), X VARCHAR(128))");
  for (const char* change :
       {"INSERT INTO RH_DOM VALUES (0, -1)", "UPDATE RH_DOM SET J = 2, K = J - 5"}) {
    Ok("DELETE FROM RH_DOMLOG");
    Ok(std::string("BEGIN DECLARE n INT; DECLARE c VARCHAR(128); DECLARE x VARCHAR(128); "
                   "DECLARE EXIT HANDLER FOR SQLSTATE '23000' BEGIN "
                   "GET DIAGNOSTICS CONDITION 1 n = NATIVE_ERROR, c = COLUMN_NAME, "
                   "x = CONSTRAINT_NAME; INSERT INTO RH_DOMLOG VALUES (n, c, x); END; ") +
       change + "; END");
    EXPECT_EQ(Query("SELECT N, C FROM RH_DOMLOG WHERE X LIKE 'SQL_DOMAIN_CHECK_%'"),
              (Rows{{"-10102", "K"}}))
        << change << "\n"
        << ::testing::PrintToString(Query("SELECT N, C, X FROM RH_DOMLOG"));
  }
}

// A failing GET DIAGNOSTICS (a condition number past the last, 35000)
// under each kind of handler and in each place of a block: an EXIT
// handler leaves its block, an UNDO handler undoes it, a CONTINUE handler
// goes on after the statement, also as the last statement of a block, of
// a nested block, of a loop's body and of an IF's branch, and inside
// another handler's body. In the handler that takes 35000 itself, the
// condition is its body's and refuses the block. Each row logs where it
// was written (N) and the handlers' count so far (F).
TEST_F(RoutineHandlersTest, AFailingGetDiagnosticsUnderEachHandler) {
  Ok("CREATE TABLE RH_PG (N INTEGER, F INTEGER)");
  const std::string bad = "GET DIAGNOSTICS CONDITION 7 m = RETURNED_SQLSTATE; ";
  auto log = [](int n) { return "INSERT INTO RH_PG VALUES (" + std::to_string(n) + ", f); "; };
  const std::string head =
      "BEGIN DECLARE m CHAR(5); DECLARE i INT DEFAULT 0; DECLARE f INT DEFAULT 0; ";
  const std::string continues = "DECLARE CONTINUE HANDLER FOR SQLSTATE '35000' SET f = f + 1; ";
  const std::pair<std::string, Rows> cases[] = {
      {head + "DECLARE EXIT HANDLER FOR SQLSTATE '35000' SET f = f + 1; " + log(1) + bad + log(2) +
           "END",
       {{"1", "0"}}},
      {head + "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '35000' SET f = f + 1; " + log(1) + bad +
           log(2) + "END; " + log(3) + "END",
       {{"1", "0"}, {"3", "1"}}},
      {head + "BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '35000' SET f = f + 1; " + log(1) +
           bad + log(2) + "END; " + log(3) + "END",
       {{"3", "1"}}},
      {head + continues + "BEGIN " + log(1) + bad + "END; " + log(3) + "END",
       {{"1", "0"}, {"3", "1"}}},
      {head + "BEGIN " + continues + log(1) + bad + "END; " + log(3) + "END",
       {{"1", "0"}, {"3", "1"}}},
      {head + continues + "WHILE i < 3 DO " + bad + "SET i = i + 1; END WHILE; " + log(3) + "END",
       {{"3", "3"}}},
      {head + continues + "WHILE i < 3 DO SET i = i + 1; " + bad + "END WHILE; " + log(3) + "END",
       {{"3", "3"}}},
      {head + continues + "IF i = 0 THEN " + bad + "END IF; " + log(3) + "END", {{"3", "1"}}},
      {head + continues + bad + bad + log(3) + "END", {{"3", "2"}}},
      {head + "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET f = f + 1; " + bad + log(3) + "END",
       {{"3", "1"}}},
      {head +
           "DECLARE CONTINUE HANDLER FOR SQLSTATE '35000' SET f = f + 100; BEGIN "
           "DECLARE CONTINUE HANDLER FOR SQLSTATE '45000' BEGIN SET f = f + 1; " +
           bad + "SET f = f + 10; END; SIGNAL SQLSTATE '45000'; " + log(1) + "END; " + log(3) +
           "END",
       {{"1", "111"}, {"3", "111"}}},
      // Statement items do not fail: no handler runs.
      {head + continues + "GET DIAGNOSTICS i = NUMBER; " + log(1) +
           "GET DIAGNOSTICS i = NUMBER; END",
       {{"1", "0"}}},
  };
  for (const auto& [block, rows] : cases) {
    Ok("DELETE FROM RH_PG");
    Ok(block);
    EXPECT_EQ(Query("SELECT N, F FROM RH_PG ORDER BY N"), rows) << block;
  }
  EXPECT_EQ(Outcome(head + "DECLARE CONTINUE HANDLER FOR SQLSTATE '35000' BEGIN SET f = f + 1; " +
                    bad + "END; " + bad + log(3) + "END"),
            (std::pair<int32_t, std::string>{-14651, "35000"}));
}

// A SCROLL cursor read in every orientation, in a block and in a stored
// procedure, against a model of the positions: NEXT and PRIOR step from
// the row the cursor stands on, FIRST and LAST, ABSOLUTE n (from the end
// when negative, 0 before the first row), RELATIVE n (a variable and an
// expression too); a row number before the first row or past the last
// one reads nothing (NOT FOUND, which the handler takes) and leaves the
// cursor before the first row or after the last. An empty table reads
// nothing in any orientation. A null ABSOLUTE or RELATIVE position names
// no row: it reads nothing and leaves the cursor before the first row (it
// read the last row, as LAST does).
TEST_F(RoutineHandlersTest, AScrollableCursorReadsEveryOrientation) {
  Ok("CREATE TABLE RH_SC (K INTEGER)");
  Ok("CREATE TABLE RH_SL (N INTEGER, V INTEGER)");
  // (orientation as written, its kind and number for the model)
  struct Step {
    std::string sql;
    int kind;  // 1 NEXT, 2 PRIOR, 3 FIRST, 4 LAST, 5 ABSOLUTE, 6 RELATIVE, 7 a null position
    int n;
  };
  const std::vector<Step> steps = {
      {"LAST", 4, 0},         {"PRIOR", 2, 0},        {"ABSOLUTE 1", 5, 1},
      {"RELATIVE 2", 6, 2},   {"FIRST", 3, 0},        {"NEXT", 1, 0},
      {"ABSOLUTE -1", 5, -1}, {"ABSOLUTE -5", 5, -5}, {"ABSOLUTE -6", 5, -6},
      {"NEXT", 1, 0},         {"RELATIVE 10", 6, 10}, {"NEXT", 1, 0},
      {"PRIOR", 2, 0},        {"ABSOLUTE 0", 5, 0},   {"PRIOR", 2, 0},
      {"NEXT", 1, 0},         {"ABSOLUTE i", 5, 4},   {"RELATIVE i - 5", 6, -1},
      {"RELATIVE 0", 6, 0},   {"ABSOLUTE 9", 5, 9},   {"PRIOR", 2, 0},
      {"ABSOLUTE j", 7, 0},   {"NEXT", 1, 0},         {"NEXT", 1, 0},
      {"RELATIVE j", 7, 0},   {"LAST", 4, 0},         {"RELATIVE j + 1", 7, 0},
      {"PRIOR", 2, 0},        {"ABSOLUTE -1", 5, -1}, {"ABSOLUTE j - 1", 7, 0},
      {"NEXT", 1, 0},
  };
  std::string body =
      "DECLARE x INT; DECLARE i INT DEFAULT 4; DECLARE j INT; DECLARE done INT DEFAULT 0; "
      "DECLARE c SCROLL CURSOR FOR SELECT K FROM RH_SC ORDER BY K; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; OPEN c; ";
  for (size_t s = 0; s < steps.size(); ++s) {
    body += "FETCH " + steps[s].sql + " FROM c INTO x; IF done = 1 THEN SET x = -1; END IF; "
            "SET done = 0; INSERT INTO RH_SL (N, V) VALUES (" + std::to_string(s) + ", x); ";
  }
  body += "CLOSE c; ";
  Define("CREATE PROCEDURE RH_SP () MODIFIES SQL DATA BEGIN " + body + "END");
  // The model: the rows 10, 20, ... in key order; the position 0 before
  // the first row, n + 1 after the last.
  auto model = [&](int n) {
    Rows rows;
    int p = 0;
    for (size_t s = 0; s < steps.size(); ++s) {
      const Step& st = steps[s];
      const int t = st.kind == 1   ? p + 1
                    : st.kind == 2 ? p - 1
                    : st.kind == 3 ? 1
                    : st.kind == 4 ? n
                    : st.kind == 5 ? (st.n >= 0 ? st.n : n + 1 + st.n)
                    : st.kind == 6 ? p + st.n
                                   : 0;
      p = t < 1 ? 0 : t > n ? n + 1 : t;
      rows.push_back({std::to_string(s), p >= 1 && p <= n ? std::to_string(10 * p) : "-1"});
    }
    return rows;
  };
  for (int n : {5, 0}) {
    Ok("DELETE FROM RH_SC");
    for (int k : {30, 10, 50, 20, 40}) {
      if (k <= 10 * n) Ok("INSERT INTO RH_SC (K) VALUES (" + std::to_string(k) + ")");
    }
    for (const std::string& run : {"BEGIN " + body + "END", std::string("CALL RH_SP()")}) {
      Ok("DELETE FROM RH_SL");
      Ok(run);
      EXPECT_EQ(Log("RH_SL"), model(n)) << n << " rows: " << run;
    }
  }
}

}  // namespace routine_handlers
