// The routine debugger's requests (code 97) through real sessions over a
// loopback socket: one session (the debuggee) opens a debug session and
// prepares a CALL, a second one (the debugger) joins it, plants a
// breakpoint in the called procedure, lets the CALL run into it, steps to
// the next source line and resumes it, or ends it while it is stopped. The
// debuggee's client waits for the debugger's go (1141) before it runs the
// CALL and tells it when the CALL is done (1142), as a debugging client
// does. Every request that waits has its partner's request sent first or
// on another thread, so no test waits on a party that is not coming.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <future>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "client/tests/client_fixture.h"
#include "diag/debugger.h"
#include "diag/tests/console_fixture.h"

namespace {

struct DebugReply {
  int32_t exchange = 0;
  int32_t status = 0;
  std::vector<int32_t> words;  // data words 0 .. word 0 - 1
};

// One code-97 request: data words 3 on (the sub-command first), the reply
// area `capacity` words.
DebugReply Debug(client::Session& s, const std::vector<int32_t>& args, int32_t capacity = 16,
                 int32_t sent = 0) {
  if (sent == 0) sent = 3 + static_cast<int32_t>(args.size());
  const int32_t area = std::max<int32_t>(capacity, 3 + static_cast<int32_t>(args.size()));
  client::Message m(97, 4 + area);
  m.SetWord(4, s.usr());
  m.SetWord(5, sent);
  m.SetWord(7, capacity);
  for (size_t k = 0; k < args.size(); ++k) m.SetWord(8 + static_cast<int32_t>(k), args[k]);
  DebugReply r;
  r.exchange = s.Exchange(&m);
  r.status = m.Word(3);
  const int32_t n = m.Word(5);
  EXPECT_EQ(m.size(), 4 * (4 + n)) << "the reply is four words and the data words it counts";
  for (int32_t k = 0; k < n && m.Holds(5 + k); ++k) r.words.push_back(m.Word(5 + k));
  return r;
}

class DebuggerTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (HasFatalFailure()) return;
    if (!defined_) {
      Sql("CREATE TABLE DBG_T (N INTEGER, V INTEGER)");
      client::Statement st(&admin());
      client::PrepareOptions kind3;
      kind3.kind = 3;
      // One statement a line, so that a step goes from line to line.
      ASSERT_EQ(st.Prepare("CREATE PROCEDURE DBG_P (IN a INT) MODIFIES SQL DATA\n"
                           "BEGIN\n"
                           "  DECLARE x INT;\n"
                           "  SET x = a + 1;\n"
                           "  SET x = x * 2;\n"
                           "  INSERT INTO DBG_T (N, V) VALUES (a, x);\n"
                           "END",
                           kind3),
                0);
      ASSERT_EQ(admin().Commit(), 0);
      defined_ = true;
    }
    const client::SqlOutcome id = client::RunSql(
        &admin(), "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = 'DBG_P'");
    ASSERT_EQ(id.status, 0);
    ASSERT_EQ(id.rows.size(), 1u);
    routine_ = std::stoi(AsText(id.rows)[0][0]);
    Sql("DELETE FROM DBG_T");
    debuggee_ = ConnectTcp(server_->port());
    debugger_ = ConnectTcp(server_->port());
    ASSERT_EQ(debuggee_.status, 0);
    ASSERT_EQ(debugger_.status, 0);
  }

  void Sql(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&admin(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(admin().Commit(), 0);
  }
  std::vector<std::vector<std::string>> Rows() {
    const client::SqlOutcome o = client::RunSql(&admin(), "SELECT N, V FROM DBG_T ORDER BY N");
    EXPECT_EQ(admin().Commit(), 0);
    return AsText(o.rows);
  }
  client::Session& debuggee() { return *debuggee_.session; }
  client::Session& debugger() { return *debugger_.session; }

  // The debug session opened by the debuggee and joined by the debugger.
  int32_t OpenAndJoin() {
    const DebugReply open = Debug(debuggee(), {1});
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.words.size(), 4u);
    const int32_t dbs = open.words.size() == 4 ? open.words[3] : 0;
    EXPECT_NE(dbs, 0);
    const DebugReply join = Debug(debugger(), {2, dbs});
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.words.size(), 3u);
    return dbs;
  }

  // The CALL run by the debuggee once the debugger lets it go; the
  // debugger is told when it is done. Its result.
  std::future<int32_t> RunDebuggee(client::Statement* call) {
    return std::async(std::launch::async, [this, call] {
      EXPECT_EQ(Debug(debuggee(), {1141}).status, 0);
      const int32_t rc = call->Execute();
      EXPECT_EQ(rc == 0 ? debuggee().Commit() : debuggee().Rollback(), 0);
      EXPECT_EQ(Debug(debuggee(), {1142}).status, 0);
      return rc;
    });
  }

  static inline bool defined_ = false;
  int32_t routine_ = 0;
  TcpConnection debuggee_, debugger_;
};

// The whole road: the breakpoint toggled on the routine (planted, removed,
// planted), the CALL stopped at it, a step to the first instruction of the
// next source line, the resume that lets the CALL end; the breakpoint
// removed, the CALL runs through undebugged.
TEST_F(DebuggerTest, ACallStopsAtItsBreakpointStepsAndRunsOn) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(5)"), 0);
  int32_t stm = 0;
  for (const int32_t expected : {DBG_PLANTED, DBG_REMOVED, DBG_PLANTED}) {
    const DebugReply r = Debug(debugger(), {12, routine_});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.words.size(), 7u);
    EXPECT_EQ(r.words[3], DBG_REPLY_STOPPED);
    EXPECT_NE(r.words[4], 0);
    EXPECT_EQ(r.words[5], 2);
    EXPECT_EQ(r.words[6], expected);
    stm = r.words[4];
  }
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.status, 0);
  ASSERT_EQ(stopped.words.size(), 7u);
  EXPECT_EQ(stopped.words[3], DBG_REPLY_STOPPED);
  EXPECT_EQ(stopped.words[4], stm);
  EXPECT_EQ(stopped.words[5], 2);
  EXPECT_EQ(stopped.words[6], DBG_STOPPED);
  EXPECT_TRUE(Rows().empty()) << "stopped before its INSERT";

  // The program's instruction debug table: (position, line, compound) a
  // row, from BEG at position 1 (line 0), ended by a word below 1.
  const DebugReply table = Debug(debugger(), {111, stm}, 2000);
  ASSERT_EQ(table.status, 0);
  ASSERT_GE(table.words.size(), 9u);
  EXPECT_EQ(table.words[1], static_cast<int32_t>(table.words.size()));
  std::vector<std::array<int32_t, 3>> rows;
  for (size_t k = 5; k + 3 <= table.words.size() && table.words[k] > 0; k += 3)
    rows.push_back({table.words[k], table.words[k + 1], table.words[k + 2]});
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], 1);
  EXPECT_EQ(rows[0][1], 0);
  EXPECT_EQ(rows[1][0], 2);
  EXPECT_LE(table.words.back(), 0);
  auto line_of = [&](int32_t position) {
    for (const auto& r : rows)
      if (r[0] == position) return r[1];
    return -1;
  };

  // A step stops at the first instruction of another line.
  const DebugReply step = Debug(debugger(), {101, 1014});
  ASSERT_EQ(step.status, 0);
  ASSERT_EQ(step.words.size(), 7u);
  EXPECT_EQ(step.words[3], DBG_REPLY_STOPPED);
  EXPECT_EQ(step.words[4], stm);
  const int32_t pc = step.words[5];
  EXPECT_GT(pc, 2);
  EXPECT_EQ(step.words[6], DBG_STOPPED);
  EXPECT_NE(line_of(pc), line_of(2));
  EXPECT_GT(line_of(pc), 0);
  for (const auto& r : rows) {
    if (r[0] >= pc) break;
    EXPECT_NE(r[1], line_of(pc)) << "no earlier instruction of the line at " << r[0];
  }
  EXPECT_TRUE(Rows().empty());

  // Resumed, the CALL runs to its end.
  const DebugReply resumed = Debug(debugger(), {101, 1011});
  EXPECT_EQ(resumed.status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"5", "12"}}));

  // The breakpoint removed, the CALL runs again without a stop.
  const DebugReply removed = Debug(debugger(), {12, routine_});
  ASSERT_EQ(removed.words.size(), 7u);
  EXPECT_EQ(removed.words[6], DBG_REMOVED);
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(debuggee().Commit(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"5", "12"}, {"5", "12"}}));
}

// The debugger ends the CALL while it is stopped: the CALL fails -16229
// and leaves nothing.
TEST_F(DebuggerTest, AnEndAskedWhileStoppedEndsTheCall) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(7)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  EXPECT_EQ(stopped.words[6], DBG_STOPPED);
  EXPECT_EQ(Debug(debugger(), {1121}).words.size(), 3u);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), -16229);
  EXPECT_TRUE(Rows().empty());
}

// Requests that need no debugged statement, and malformed ones. (The
// request's length follows from its capacity word, so a capacity past the
// block never reaches the handler: the communication layer reads that
// many bytes.)
TEST_F(DebuggerTest, SmallRequestsAndRefusals) {
  struct Case {
    const char* what;
    std::vector<int32_t> args;
    int32_t capacity, sent;
    int32_t status;
    std::vector<int32_t> words;  // from data word 0; empty: not compared
  } const cases[] = {
      {"the check value", {3}, 16, 0, 0, {4, 0, 16, DBG_CHECK_VALUE}},
      {"no effect", {105, 77}, 16, 0, 0, {5, 0, 16, 105, 77}},
      {"an unknown sub-command", {999}, 16, 0, -19078, {3, 0, 16}},
      {"a reply area too small for the check value", {3}, 3, 0, DBG_NO_ROOM, {3, 0, 3}},
      {"fewer than four request words", {3}, 16, 3, -19078, {3, 0, 16}},
      {"a session sub-command without a debug session", {12, 1000}, 16, 0, -19078, {3, 0, 16}},
      {"a step without a debug session", {101, 1014}, 16, 0, -19078, {3, 0, 16}},
  };
  for (const Case& c : cases) {
    const DebugReply r = Debug(debugger(), c.args, c.capacity, c.sent);
    EXPECT_EQ(r.exchange, 0) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (!c.words.empty()) {
      EXPECT_EQ(r.words, c.words) << c.what;
    }
  }
  // The version's leading number.
  const DebugReply version = Debug(debugger(), {106});
  EXPECT_EQ(version.status, 0);
  ASSERT_EQ(version.words.size(), 5u);
  EXPECT_GT(version.words[4], 0);
  // A routine that no debugged statement runs: nothing changes.
  OpenAndJoin();
  const DebugReply none = Debug(debugger(), {12, routine_});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.words, (std::vector<int32_t>{5, 0, 16, 12, routine_}));
}

}  // namespace
