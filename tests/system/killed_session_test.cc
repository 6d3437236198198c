// Sessions whose client is killed (SIGKILL: its connection ends with no
// logout) in the middle of a transaction, holding prepared statements that
// call stored routines: the server ends each session as a logout would, so
// that nothing of it stays (its uncommitted rows, its uses of the routines)
// and nothing of another statement is freed twice. A logout holding a query
// that calls a function once closed the function's statement before its
// caller's, whose close then met it freed (-19078); a killed client takes
// the server's own road to that clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/system_server.h"

namespace system_test {
namespace {

using client::Value;

// What each killed client holds when it is killed, by HB_HELD_ROUND.
enum Held : int32_t {
  kQueryOpen,     // a query calling the function, its cursor open mid-fetch
  kCallExecuted,  // a procedure calling the function, run in the transaction
  kBothPrepared,  // both prepared and never run, an insert through the function
  kHeldRounds
};

// The client process: logs in, changes a row in a transaction that it never
// ends, holds statements that call KS_F and KS_P, says "H" and waits to be
// killed.
void HoldRoutineCalls() {
  const int32_t port = std::atoi(Env("HB_HELD_PORT").c_str());
  const int32_t round = std::atoi(Env("HB_HELD_ROUND").c_str());
  Connection c = Connect(port, kAdmin, kAdminPassword, 20000);
  if (c.status != 0) {
    Say("X login " + std::to_string(c.status));
    return;
  }
  client::Session* s = c.session.get();
  client::PrepareOptions markers;
  markers.kind = 2;
  client::Statement query(s), call(s), insert(s);
  if (query.Prepare("SELECT N, KS_F(N) FROM KS_T ORDER BY N") != 0 ||
      call.Prepare("CALL KS_P(?)", markers) != 0 ||
      insert.Prepare("INSERT INTO KS_T VALUES (KS_F(?))", markers) != 0) {
    Say("X prepare");
    return;
  }
  int32_t st = insert.Execute({{Value::Integer(1000 + round)}});
  if (st == 0 && round % kHeldRounds == kQueryOpen) {
    std::vector<std::vector<Value>> rows;
    st = query.Open({});
    if (st == 0) st = query.Fetch(1, &rows);
  } else if (st == 0 && round % kHeldRounds == kCallExecuted) {
    st = call.Execute({{Value::Integer(2000 + round)}});
  }
  if (st != 0) {
    Say("X run " + std::to_string(st));
    return;
  }
  Say("H");
  std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST(KilledSessionClient, HoldsRoutineCalls) {
  if (Env("HB_HELD_PORT").empty()) GTEST_SKIP() << "a client process of KilledSessions";
  HoldRoutineCalls();
}

class KilledSessions : public SystemServer {};

TEST_F(KilledSessions, ASessionKilledHoldingRoutineCallsEndsAsALogoutWould) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  {
    Connection admin = Admin();
    ASSERT_EQ(admin.status, 0);
    client::Session* s = admin.session.get();
    ASSERT_EQ(RunCommitted(s, {"CREATE TABLE KS_T (N INT)", "INSERT INTO KS_T VALUES (1)"}), "");
    ASSERT_EQ(Define(s, "CREATE FUNCTION KS_F (x INT) RETURNS INT RETURN x * 10"), 0);
    ASSERT_EQ(Define(s,
                     "CREATE PROCEDURE KS_P (IN x INT) MODIFIES SQL DATA "
                     "BEGIN INSERT INTO KS_T VALUES (KS_F(x)); END"),
              0);
    // Two rounds of each kind, the clients of a round killed together.
    for (int32_t round = 0; round < 2 * kHeldRounds; round += kHeldRounds) {
      ClientProcesses clients;
      for (int32_t k = 0; k < kHeldRounds; ++k)
        ASSERT_TRUE(clients.Start("KilledSessionClient.HoldsRoutineCalls",
                                  {"HB_HELD_PORT=" + std::to_string(port_),
                                   "HB_HELD_ROUND=" + std::to_string(round + k)},
                                  (Home() / "killed-clients.log").string()));
      std::vector<std::string> lines;
      const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
      while (std::count(lines.begin(), lines.end(), "H") < kHeldRounds && Clock::now() < end &&
             std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 'X'; }))
        clients.Read(std::chrono::milliseconds(100), &lines);
      ASSERT_EQ(std::count(lines.begin(), lines.end(), "H"), kHeldRounds)
          << testing::PrintToString(lines);
      // The held statements keep the routines from a drop.
      EXPECT_EQ(CodeOf(s, "DROP FUNCTION KS_F"), -12752);
      clients.KillAll();
    }
    // Each killed session's clean-up gives its uses of the routines back;
    // until it ran, a drop is refused as in use (-12752).
    for (const char* drop : {"DROP PROCEDURE KS_P", "DROP FUNCTION KS_F"}) {
      int32_t rc = -12752;
      const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
      while (rc == -12752 && Clock::now() < end) {
        const client::SqlOutcome o = client::RunSql(s, drop);
        rc = o.status >= 0 ? s->Commit()
             : o.conditions.empty() ? o.status : o.conditions[0].native_error;
        if (rc != 0) s->Rollback();
        if (rc == -12752) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_EQ(rc, 0) << drop;
    }
    // Not one row of a transaction a kill ended.
    std::string error;
    EXPECT_EQ(Rows(s, "SELECT N FROM KS_T", &error), (std::vector<std::vector<std::string>>{{"1"}}))
        << error;
    EXPECT_EQ(RunCommitted(s, {"DROP TABLE KS_T"}), "");
  }
  StopServer(server);
  const std::string log = Log();
  EXPECT_EQ(log.find("Inconsistent internal areas"), std::string::npos) << log;
  EXPECT_EQ(log.find("-19078"), std::string::npos) << log;
}

}  // namespace
}  // namespace system_test
