// Handlers and cursors of blocks over a real loopback socket, where their
// scopes meet: an UNDO handler undoes its ATOMIC block's changes and only
// those, inner ATOMIC blocks inside outer ones, a CONTINUE handler of an
// outer block going on inside the inner block, a handler in a loop taking
// a failure on each pass, a RESIGNAL giving a new SQLSTATE to the client,
// and cursors used out of their state. The rows left are PostgreSQL's for
// the blocks it has (its EXCEPTION clause undoes its block as UNDO does).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"

namespace handler_scopes {

using Rows = std::vector<std::vector<std::string>>;

class HandlerScopesTest : public LoopbackAdminTest {
 protected:
  // The statement's first condition's SQLSTATE ("" when it ran) and
  // message; rolled back when refused.
  std::pair<std::string, std::string> State(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (o.status >= 0 || o.conditions.empty()) return {"", ""};
    return {o.conditions[0].sqlstate, o.conditions[0].message};
  }
};

std::string Log(int n) {
  return "INSERT INTO GH_HL (N) VALUES (" + std::to_string(n) + ")";
}

// Each block and the rows of GH_HL it leaves (GH_HK holds key 1; GH_HV
// holds one row V = 0 that blocks update).
TEST_F(HandlerScopesTest, HandlersOfNestedBlocksLeaveTheirRows) {
  Ok("CREATE TABLE GH_HL (N INTEGER)");
  Ok("CREATE TABLE GH_HK (K INTEGER PRIMARY KEY)");
  Ok("CREATE TABLE GH_HV (V INTEGER)");
  struct Case {
    const char* what;
    std::string block;
    Rows log;
    std::string v;  // GH_HV's value after the block
  } const cases[] = {
      {"UNDO undoes its ATOMIC block's changes, not those before it, and the "
       "block after it goes on",
       "BEGIN " + Log(1) + "; BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '45001' " + Log(2) +
           "; " + Log(5) + "; UPDATE GH_HV SET V = 7; SIGNAL SQLSTATE '45001'; " + Log(6) +
           "; END; " + Log(4) + "; END",
       {{"1"}, {"2"}, {"4"}},
       "0"},
      {"UNDO on a duplicate key after an update in its block",
       "BEGIN " + Log(1) + "; BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLEXCEPTION " + Log(2) +
           "; UPDATE GH_HV SET V = 9; INSERT INTO GH_HK (K) VALUES (1); " + Log(6) + "; END; " +
           Log(4) + "; END",
       {{"1"}, {"2"}, {"4"}},
       "0"},
      {"an inner ATOMIC block's UNDO undoes the inner block only",
       "BEGIN ATOMIC " + Log(1) + "; UPDATE GH_HV SET V = 3; BEGIN ATOMIC DECLARE UNDO HANDLER "
       "FOR SQLSTATE '45001' " + Log(2) + "; " + Log(5) +
           "; UPDATE GH_HV SET V = 8; SIGNAL SQLSTATE '45001'; END; " + Log(4) + "; END",
       {{"1"}, {"2"}, {"4"}},
       "3"},
      {"an outer UNDO handler undoes the inner blocks' changes too",
       "BEGIN " + Log(1) + "; BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '45001' " + Log(2) +
           "; " + Log(5) + "; BEGIN " + Log(6) +
           "; UPDATE GH_HV SET V = 8; SIGNAL SQLSTATE '45001'; END; " + Log(7) + "; END; " +
           Log(4) + "; END",
       {{"1"}, {"2"}, {"4"}},
       "0"},
      {"an outer CONTINUE handler goes on after the inner block's statement",
       "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45001' " + Log(2) + "; BEGIN " + Log(1) +
           "; SIGNAL SQLSTATE '45001'; " + Log(3) + "; END; " + Log(4) + "; END",
       {{"1"}, {"2"}, {"3"}, {"4"}},
       "0"},
      {"a CONTINUE handler takes a duplicate key on each pass of a loop",
       "BEGIN DECLARE k INT DEFAULT 0; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION " +
           Log(100) + "; WHILE k < 4 DO SET k = k + 1; INSERT INTO GH_HK (K) VALUES (k - k + 1); "
           "INSERT INTO GH_HL (N) VALUES (k); END WHILE; END",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"100"}, {"100"}, {"100"}, {"100"}},
       "0"},
      {"an EXIT handler's SIGNAL reaches the outer block's handler",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45002' " + Log(3) + "; BEGIN DECLARE EXIT "
       "HANDLER FOR SQLSTATE '45001' BEGIN " + Log(2) + "; SIGNAL SQLSTATE '45002'; " + Log(9) +
           "; END; " + Log(1) + "; SIGNAL SQLSTATE '45001'; END; " + Log(8) + "; END",
       {{"1"}, {"2"}, {"3"}},
       "0"},
      {"a NOT FOUND of a SELECT INTO goes on with the variable unchanged",
       "BEGIN DECLARE x INT DEFAULT 42; DECLARE CONTINUE HANDLER FOR NOT FOUND " + Log(2) +
           "; SELECT K INTO x FROM GH_HK WHERE K = 99; INSERT INTO GH_HL (N) VALUES (x); END",
       {{"2"}, {"42"}},
       "0"},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM GH_HL");
    Ok("DELETE FROM GH_HK");
    Ok("DELETE FROM GH_HV");
    Ok("INSERT INTO GH_HK (K) VALUES (1)");
    Ok("INSERT INTO GH_HV (V) VALUES (0)");
    EXPECT_EQ(State(c.block).first, "") << c.what;
    EXPECT_EQ(Query("SELECT N FROM GH_HL ORDER BY N"), c.log) << c.what;
    EXPECT_EQ(Query("SELECT V FROM GH_HV"), (Rows{{c.v}})) << c.what;
    EXPECT_EQ(Query("SELECT K FROM GH_HK"), (Rows{{"1"}})) << c.what;
  }
}

// A RESIGNAL gives the client the SQLSTATE it names, a RESIGNAL of its own
// passes the handled one on; the block leaves nothing.
TEST_F(HandlerScopesTest, AResignalReachesTheClientAsItNamesIt) {
  Ok("CREATE TABLE GH_RL (N INTEGER)");
  struct Case {
    std::string handler;
    std::string state;
  } const cases[] = {
      {"RESIGNAL", "45001"},
      {"RESIGNAL SQLSTATE '45007'", "45007"},
      {"BEGIN INSERT INTO GH_RL (N) VALUES (2); RESIGNAL; END", "45001"},
  };
  for (const Case& c : cases) {
    const std::string block = "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' " + c.handler +
                              "; INSERT INTO GH_RL (N) VALUES (1); SIGNAL SQLSTATE '45001'; END";
    EXPECT_EQ(State(block).first, c.state) << c.handler;
    EXPECT_EQ(Query("SELECT N FROM GH_RL"), Rows{}) << c.handler;
  }
}

// Cursors out of their state: a FETCH or CLOSE of a cursor not open is
// 24000; a cursor opened again after its CLOSE reads from its first row;
// a FETCH past the end leaves the target as it was.
TEST_F(HandlerScopesTest, CursorsOutOfTheirState) {
  Ok("CREATE TABLE GH_CT (K INTEGER)");
  Ok("CREATE TABLE GH_CL (N INTEGER, V INTEGER)");
  for (int k : {10, 20, 30}) Ok("INSERT INTO GH_CT (K) VALUES (" + std::to_string(k) + ")");
  const std::string head = "BEGIN DECLARE x INT DEFAULT -5; "
                           "DECLARE c CURSOR FOR SELECT K FROM GH_CT ORDER BY K; ";
  EXPECT_EQ(State(head + "FETCH c INTO x; END").first, "24000");
  EXPECT_EQ(State(head + "CLOSE c; END").first, "24000");
  EXPECT_EQ(State(head + "OPEN c; CLOSE c; FETCH c INTO x; END").first, "24000");
  EXPECT_EQ(State(head + "OPEN c; CLOSE c; CLOSE c; END").first, "24000");
  Ok(head + "DECLARE CONTINUE HANDLER FOR NOT FOUND INSERT INTO GH_CL VALUES (0, x); "
     "OPEN c; FETCH c INTO x; FETCH c INTO x; CLOSE c; OPEN c; FETCH c INTO x; "
     "INSERT INTO GH_CL VALUES (1, x); FETCH c INTO x; FETCH c INTO x; FETCH c INTO x; "
     "INSERT INTO GH_CL VALUES (2, x); CLOSE c; END");
  EXPECT_EQ(Query("SELECT N, V FROM GH_CL ORDER BY N"),
            (Rows{{"0", "30"}, {"1", "10"}, {"2", "30"}}));
}


// A CALL of a procedure whose body is ATOMIC that fails leaves none of its
// changes in its transaction: its row, stored before an unhandled SIGNAL,
// is gone when the transaction commits after the failure; a statement of
// the transaction before the CALL stays.
TEST_F(HandlerScopesTest, AFailedCallLeavesNoneOfItsChanges) {
  Ok("CREATE TABLE GH_FC (N INTEGER)");
  Define("CREATE PROCEDURE GH_FCP (IN a INT) MODIFIES SQL DATA BEGIN ATOMIC "
         "INSERT INTO GH_FC (N) VALUES (a); SIGNAL SQLSTATE '45005'; END");
  const client::SqlOutcome before = client::RunSql(&session(), "INSERT INTO GH_FC (N) VALUES (1)");
  EXPECT_EQ(before.status, 0);
  const client::SqlOutcome failed = client::RunSql(&session(), "CALL GH_FCP(2)");
  EXPECT_LT(failed.status, 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT N FROM GH_FC ORDER BY N"), (Rows{{"1"}}));
}


// A block inside a handler's body takes the conditions its own statements
// raise with its own handlers: a SIGNAL there is taken by the block's
// EXIT handler, whose RESIGNAL of another SQLSTATE reaches the client;
// with a handler that ends, the block, the handler and the outer block end
// and their rows stay.
TEST_F(HandlerScopesTest, ABlockInAHandlersBodyTakesItsOwnConditions) {
  Ok("CREATE TABLE GH_IB (N INTEGER)");
  const std::string head = "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN "
                           "INSERT INTO GH_IB (N) VALUES (2); BEGIN DECLARE EXIT HANDLER FOR "
                           "SQLSTATE '45007' ";
  const std::string tail = "; SIGNAL SQLSTATE '45007'; END; INSERT INTO GH_IB (N) VALUES (4); END; "
                           "INSERT INTO GH_IB (N) VALUES (1); SIGNAL SQLSTATE '45001'; END";
  {
    const client::SqlOutcome o =
        client::RunSql(&session(), head + "INSERT INTO GH_IB (N) VALUES (3)" + tail);
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
  EXPECT_EQ(Query("SELECT N FROM GH_IB ORDER BY N"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
  Ok("DELETE FROM GH_IB");
  EXPECT_EQ(State(head + "RESIGNAL SQLSTATE '45009'" + tail).first, "45009");
  EXPECT_EQ(Query("SELECT N FROM GH_IB ORDER BY N"), Rows{});
}

// What a handler's body declares in its blocks is its own, at any depth:
// a variable, a CONTINUE handler going on inside the block, a handler of a
// block two levels down, a handler whose body is one SIGNAL or a block
// that signals. The rows each block leaves and the SQLSTATE it ends with.
TEST_F(HandlerScopesTest, DeclarationsInAHandlersBodyAreItsOwn) {
  Ok("CREATE TABLE GI_HB (N INTEGER)");
  const auto ins = [](const std::string& n) { return "INSERT INTO GI_HB (N) VALUES (" + n + ")"; };
  struct Case {
    const char* what;
    std::string block;
    std::string state;  // the SQLSTATE the block ends with, "" when it ran
    Rows rows;
  } const cases[] = {
      {"a variable of a block in the handler's body",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN DECLARE v INTEGER DEFAULT 5; "
       "SET v = v + 1; " + ins("v") + "; END; SIGNAL SQLSTATE '45001'; END",
       "",
       {{"6"}}},
      {"a CONTINUE handler of a block in the handler's body goes on inside it",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN BEGIN DECLARE CONTINUE HANDLER "
       "FOR SQLSTATE '45002' " + ins("2") + "; SIGNAL SQLSTATE '45002'; " + ins("3") +
           "; END; " + ins("4") + "; END; SIGNAL SQLSTATE '45001'; END",
       "",
       {{"2"}, {"3"}, {"4"}}},
      {"a handler two blocks down in the handler's body",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN BEGIN BEGIN DECLARE EXIT HANDLER "
       "FOR SQLSTATE '45002' " + ins("2") + "; SIGNAL SQLSTATE '45002'; END; " + ins("3") +
           "; END; END; SIGNAL SQLSTATE '45001'; END",
       "",
       {{"2"}, {"3"}}},
      {"a handler inside a handler inside a handler",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN DECLARE EXIT HANDLER FOR SQLSTATE "
       "'45002' BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45003' " + ins("3") +
           "; SIGNAL SQLSTATE '45003'; END; SIGNAL SQLSTATE '45002'; END; " + ins("1") +
           "; SIGNAL SQLSTATE '45001'; END",
       "",
       {{"1"}, {"3"}}},
      {"a handler whose body is one SIGNAL gives its SQLSTATE to the client",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' SIGNAL SQLSTATE '45005'; " + ins("1") +
           "; SIGNAL SQLSTATE '45001'; END",
       "45005",
       {}},
      {"an outer block's handler takes what a handler's block signals",
       "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45005' " + ins("5") +
           "; BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' BEGIN " + ins("2") +
           "; SIGNAL SQLSTATE '45005'; END; SIGNAL SQLSTATE '45001'; END; " + ins("9") + "; END",
       "",
       {{"2"}, {"5"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(State(c.block).first, c.state) << c.what;
    EXPECT_EQ(Query("SELECT N FROM GI_HB ORDER BY N"), c.rows) << c.what;
    Ok("DELETE FROM GI_HB");
  }
}

}  // namespace handler_scopes
