// The routine debugger's requests (code 97) through real sessions over a
// loopback socket: one session (the debuggee) opens a debug session and
// prepares a CALL, a second one (the debugger) joins it, plants a
// breakpoint in the called procedure, lets the CALL run into it, steps to
// the next source line and resumes it, or ends it while it is stopped. The
// debuggee's client waits for the debugger's go (1141) before it runs the
// CALL and tells it when the CALL is done (1142), as a debugging client
// does. Every request that waits has its partner's request sent first or
// on another thread, so no test waits on a party that is not coming.
#include "diag/debugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "diag/tests/console_fixture.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "routines/routine_driver.h"
#include "server/testing/client_fixture.h"

namespace {

struct DebugReply {
  int32_t exchange = 0;
  int32_t status = 0;
  std::vector<int32_t> words;  // data words 0 .. word 0 - 1
};

// One code-97 request: data words 3 on (the sub-command first), the reply
// area `capacity` words.
DebugReply Debug(client::Session& s, const std::vector<int32_t>& args, int32_t capacity = 16,
                 int32_t sent = 0, int32_t first = 0) {
  if (sent == 0) sent = 3 + static_cast<int32_t>(args.size());
  const int32_t area = std::max<int32_t>(capacity, 3 + static_cast<int32_t>(args.size()));
  client::Message m(97, 4 + area);
  m.SetWord(4, s.usr());
  m.SetWord(5, sent);
  m.SetWord(6, first);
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
      // A procedure calling the first one, with a line after the call.
      Define("CREATE PROCEDURE DBG_OUTER (IN b INT) MODIFIES SQL DATA\n"
             "BEGIN\n"
             "  DECLARE y INT;\n"
             "  SET y = b * 10;\n"
             "  CALL DBG_P(y);\n"
             "  SET y = y + 1;\n"
             "END");
      defined_ = true;
    }
    routine_ = RoutineId("DBG_P");
    Sql("DELETE FROM DBG_T");
    debuggee_ = ConnectTcp(server_->port());
    debugger_ = ConnectTcp(server_->port());
    ASSERT_EQ(debuggee_.status, 0);
    ASSERT_EQ(debugger_.status, 0);
  }

  void Define(const std::string& text) {
    client::Statement st(&admin());
    client::PrepareOptions kind3;
    kind3.kind = 3;
    ASSERT_EQ(st.Prepare(text, kind3), 0) << text;
    ASSERT_EQ(admin().Commit(), 0);
  }
  int32_t RoutineId(const std::string& name) {
    const client::SqlOutcome id = client::RunSql(
        &admin(), "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = '" + name + "'");
    EXPECT_EQ(admin().Commit(), 0);
    EXPECT_EQ(id.status, 0);
    EXPECT_EQ(id.rows.size(), 1u) << name;
    return id.rows.size() == 1 ? std::stoi(AsText(id.rows)[0][0]) : 0;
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

// A variable record of sub-command 113's reply.
struct Variable {
  int32_t compound, code, length, scale, offset, bytes;
  std::string name;
};

// The records of a reply of 113 (words from data word 0), or a failure.
std::vector<Variable> Variables(const DebugReply& r) {
  std::vector<Variable> out;
  const std::vector<int32_t>& w = r.words;
  size_t at = 4;
  while (at < w.size() && w[at] != -1 && at + 8 <= w.size()) {
    out.push_back({w[at], w[at + 2], w[at + 3], w[at + 4], w[at + 5], w[at + 6], ""});
    out.back().name.resize(static_cast<size_t>(w[at + 7]));
    at += 8;
  }
  EXPECT_LT(at, w.size());
  if (at >= w.size()) return {};
  EXPECT_EQ(w[at], -1);
  EXPECT_EQ(w[1], static_cast<int32_t>(at) + 2) << "one more than the names' first word";
  // The names back to back from the word after the -1.
  std::string bytes(4 * (w.size() - at - 1), '\0');
  std::memcpy(bytes.data(), &w[at + 1], bytes.size());
  size_t from = 0;
  for (Variable& v : out) {
    const size_t n = v.name.size();
    EXPECT_LE(from + n, bytes.size());
    if (from + n > bytes.size()) return {};
    v.name = bytes.substr(from, n);
    from += n;
  }
  EXPECT_EQ(static_cast<int32_t>(w.size()), w[1] + std::max<int32_t>((static_cast<int32_t>(from) + 3) / 4, 1));
  return out;
}

// The watched values of a reply of kind 108: (statement, offset, bytes,
// text) each.
struct Watched {
  int32_t stm, offset, bytes;
  std::string text;
};
std::vector<Watched> Values(const DebugReply& r) {
  std::vector<Watched> out;
  const std::vector<int32_t>& w = r.words;
  EXPECT_GE(w.size(), 6u);
  if (w.size() < 6) return out;
  EXPECT_EQ(w[3], DBG_REPLY_VALUES);
  size_t at = 4;
  for (; at + 4 <= w.size() && w[at] != 0; at += 4)
    out.push_back({w[at], w[at + 1], w[at + 2], std::string(static_cast<size_t>(w[at + 3]), ' ')});
  EXPECT_LT(at, w.size());
  EXPECT_EQ(w[1], static_cast<int32_t>(at) + 1) << "the texts begin behind the 0";
  std::string bytes(4 * (w.size() - at - 1), '\0');
  if (!bytes.empty()) std::memcpy(bytes.data(), &w[at + 1], bytes.size());
  size_t from = 0;
  for (Watched& v : out) {
    const size_t n = v.text.size();
    EXPECT_LE(from + n, bytes.size());
    if (from + n > bytes.size()) return {};
    v.text = bytes.substr(from, n);
    from += n;
  }
  return out;
}

// Stopped in the procedure, the debugger lists its parameter and its
// variable (113) and watches the variable (109): no value before the
// routine has begun, then null from its declaration, then each value
// its assignments give while the CALL is stepped line by line; a second
// 109 takes the watch away. Watches and listings of places no statement of
// the session owns are refused.
TEST_F(DebuggerTest, TheVariablesAreListedAndWatched) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(5)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  const int32_t stm = stopped.words[4];

  const DebugReply listed = Debug(debugger(), {113, stm}, 200);
  ASSERT_EQ(listed.status, 0);
  EXPECT_EQ(listed.words[3], stm);
  const std::vector<Variable> vars = Variables(listed);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "A");
  EXPECT_EQ(vars[0].compound, 0) << "a parameter";
  EXPECT_EQ(vars[1].name, "X");
  EXPECT_GT(vars[1].compound, 0) << "the body's variable";
  for (const Variable& v : vars) {
    EXPECT_EQ(v.code, vars[0].code);
    EXPECT_GT(v.bytes, 1);
    EXPECT_GE(v.offset, 52) << "behind the machine state";
  }
  EXPECT_NE(vars[0].offset, vars[1].offset);
  // The current statement when word 4 is 0; too small a reply area.
  EXPECT_EQ(Debug(debugger(), {113, 0}, 200).words, listed.words);
  const int32_t needed = listed.words[0];
  EXPECT_EQ(Debug(debugger(), {113, stm}, needed - 1).status, ERR_NUMERIC_OVERFLOW);
  EXPECT_EQ(Debug(debugger(), {113, stm}, needed).status, 0);

  // Refused watches: a negative place, a place past the storage, too few
  // request words; a statement not on the chain changes nothing.
  for (const std::vector<int32_t>& bad : {std::vector<int32_t>{109, stm, -1, 4},
                                          std::vector<int32_t>{109, stm, 1 << 30, 4},
                                          std::vector<int32_t>{109, stm, vars[1].offset}}) {
    const DebugReply r = Debug(debugger(), bad, 64);
    EXPECT_EQ(r.status, -19078) << bad.size();
    EXPECT_EQ(r.words.size(), 3u);
  }
  EXPECT_TRUE(Values(Debug(debugger(), {109, stm + 1, vars[1].offset, vars[1].bytes}, 64)).empty());

  const DebugReply watch = Debug(debugger(), {109, stm, vars[1].offset, vars[1].bytes}, 64);
  ASSERT_EQ(watch.status, 0);
  std::vector<Watched> shown = Values(watch);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].stm, stm);
  EXPECT_EQ(shown[0].offset, vars[1].offset);
  EXPECT_EQ(shown[0].bytes, vars[1].bytes);
  EXPECT_EQ(shown[0].text, " ") << "the routine has not begun";
  // Too small a reply area for the value text.
  EXPECT_EQ(Debug(debugger(), {108, 0}, 6).status, ERR_NUMERIC_OVERFLOW);

  // Line by line up to the INSERT (which would hold its row's lock): the
  // values the watch shows, each once.
  std::vector<std::string> seen;
  for (int n = 0; n < 12 && (seen.empty() || seen.back() != "12"); ++n) {
    const DebugReply step = Debug(debugger(), {101, 1014});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    if (step.words[4] != stm) break;
    shown = Values(Debug(debugger(), {108, 0}, 64));
    ASSERT_EQ(shown.size(), 1u);
    if (shown[0].text != " " && (seen.empty() || seen.back() != shown[0].text))
      seen.push_back(shown[0].text);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"<NULL>", "6", "12"}));

  // The second toggle takes the watch away.
  const DebugReply unwatched = Debug(debugger(), {109, stm, vars[1].offset, vars[1].bytes}, 64);
  EXPECT_EQ(unwatched.status, 0);
  EXPECT_TRUE(Values(unwatched).empty());
  EXPECT_EQ(unwatched.words.size(), 6u);

  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"5", "12"}}));
}

// The bytes of a reply from data word `from` to its end.
std::string ReplyBytes(const DebugReply& r, size_t from) {
  std::string bytes(4 * (r.words.size() > from ? r.words.size() - from : 0), '\0');
  if (!bytes.empty()) std::memcpy(bytes.data(), &r.words[from], bytes.size());
  return bytes;
}

// Stopped in the procedure: its name (13) and its program's listing (102).
TEST_F(DebuggerTest, TheStoppedRoutineIsNamedAndListed) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(1)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  const int32_t stm = stopped.words[4];

  const DebugReply named = Debug(debugger(), {13}, 64, 0, 5);
  ASSERT_EQ(named.status, 0);
  const std::string name = ReplyBytes(named, 5);
  const size_t end = name.find('\xFF');
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(name.find(".DBG_P "), std::string::npos) << name.substr(0, end);
  EXPECT_EQ(named.words[0], 5 + static_cast<int32_t>((end + 1 + 3) / 4));
  EXPECT_EQ(Debug(debugger(), {13}, 64, 0, 0).status, -19078) << "word 1 not given";
  EXPECT_EQ(Debug(debugger(), {13}, 6, 0, 5).status, ERR_NUMERIC_OVERFLOW);

  const DebugReply listed = Debug(debugger(), {102, stm, 1022}, 4000);
  ASSERT_EQ(listed.status, 0);
  ASSERT_GT(listed.words.size(), 7u);
  EXPECT_EQ(listed.words[1], 7);
  const std::string text = ReplyBytes(listed, 7).substr(0, static_cast<size_t>(listed.words[4]));
  EXPECT_EQ(listed.words[0], 7 + (listed.words[4] + 3) / 4) << "word 4 the text's bytes";
  EXPECT_EQ(text.back(), '\xFF');
  // The header, then the whole listing of the program as it is: the
  // breakpoint at the stop and the re-arm point behind it list their
  // instructions' own opcodes.
  const size_t header = text.find(": Call status descriptor offset:");
  EXPECT_NE(header, std::string::npos) << text;
  for (const char* opcode : {"BEG", "IPR", "END"})
    EXPECT_GT(text.find(opcode), header) << opcode << " in\n" << text;
  EXPECT_EQ(text.find("BRK"), std::string::npos) << text;
  EXPECT_EQ(Debug(debugger(), {102, 0, 1022}, 4000).words, listed.words) << "the current one";
  EXPECT_EQ(Debug(debugger(), {102, stm, 1021}, 4000).status, -19078);
  EXPECT_EQ(Debug(debugger(), {102, stm, 1022}, 40).status, ERR_NUMERIC_OVERFLOW);

  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
}

// A long CHAR variable's value text stops at 1024 bytes; a reply area too
// small for it is refused. A variable of an inner compound statement is
// listed and watched before its block runs and inside it; a watch of no
// bytes is refused.
TEST_F(DebuggerTest, LongValuesAndInnerBlocksAreWatchedWithinBounds) {
  client::Statement define(&admin());
  client::PrepareOptions kind3;
  kind3.kind = 3;
  const client::SqlOutcome gone = client::RunSql(&admin(), "DROP PROCEDURE DBG_W");
  EXPECT_EQ(gone.status < 0 ? admin().Rollback() : admin().Commit(), 0);
  ASSERT_EQ(define.Prepare("CREATE PROCEDURE DBG_W () MODIFIES SQL DATA\n"
                           "BEGIN\n"
                           "  DECLARE c CHAR(3000);\n"
                           "  SET c = 'abc';\n"
                           "  BEGIN\n"
                           "    DECLARE v CHAR(2000);\n"
                           "    SET v = 'zz';\n"
                           "    SET c = 'def';\n"
                           "  END;\n"
                           "  INSERT INTO DBG_T (N, V) VALUES (7, 7);\n"
                           "END",
                           kind3),
            0);
  ASSERT_EQ(admin().Commit(), 0);
  const client::SqlOutcome id = client::RunSql(
      &admin(), "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = 'DBG_W'");
  ASSERT_EQ(id.rows.size(), 1u);
  EXPECT_EQ(admin().Commit(), 0);
  const int32_t routine = std::stoi(AsText(id.rows)[0][0]);

  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_W()"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  const int32_t stm = stopped.words[4];
  const std::vector<Variable> vars = Variables(Debug(debugger(), {113, stm}, 400));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "C");
  EXPECT_EQ(vars[1].name, "V");
  EXPECT_EQ(vars[0].length, 3000);
  EXPECT_GT(vars[1].compound, vars[0].compound);
  EXPECT_EQ(Debug(debugger(), {109, stm, vars[0].offset, 0}, 64).status, -19078);
  for (const Variable& v : vars) {
    const DebugReply r = Debug(debugger(), {109, stm, v.offset, v.bytes}, 600);
    ASSERT_EQ(r.status, 0) << v.name;
  }
  std::vector<std::string> c_seen, v_seen;
  for (int n = 0; n < 20; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1014});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    if (step.words[4] != stm) break;
    EXPECT_EQ(Debug(debugger(), {108, 0}, 20).status, ERR_NUMERIC_OVERFLOW);
    const std::vector<Watched> shown = Values(Debug(debugger(), {108, 0}, 600));
    ASSERT_EQ(shown.size(), 2u);
    for (const Watched& w : shown) {
      EXPECT_LE(w.text.size(), 1024u);
      std::vector<std::string>& seen = w.offset == vars[0].offset ? c_seen : v_seen;
      if (w.text != " " && (seen.empty() || seen.back() != w.text)) seen.push_back(w.text);
    }
    if (!c_seen.empty() && c_seen.back().rfind("def", 0) == 0) break;
  }
  ASSERT_GE(c_seen.size(), 2u);
  EXPECT_EQ(c_seen.back().size(), 1024u);
  EXPECT_EQ(c_seen.back().substr(0, 4), "def ");
  EXPECT_EQ(c_seen[c_seen.size() - 2].substr(0, 4), "abc ");
  ASSERT_FALSE(v_seen.empty());
  EXPECT_EQ(v_seen.back().substr(0, 3), "zz ");
  EXPECT_EQ(v_seen.back().size(), 1024u);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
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

// A step into (1012) at the outer procedure's CALL stops in the called
// procedure, whose statement is another than the caller's and whose
// variables are its own; a step over (1014) from there at its last line
// comes back to the caller.
TEST_F(DebuggerTest, AStepIntoStopsInTheCalledProcedure) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_OUTER(3)"), 0);
  const DebugReply planted = Debug(debugger(), {12, RoutineId("DBG_OUTER")});
  ASSERT_EQ(planted.words.size(), 7u);
  ASSERT_EQ(planted.words[6], DBG_PLANTED);
  const int32_t outer = planted.words[4];
  std::future<int32_t> ran = RunDebuggee(&call);
  ASSERT_EQ(Debug(debugger(), {101, 1011}).words.size(), 7u);
  int32_t inner = 0;
  for (int n = 0; n < 12 && inner == 0; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1012});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    ASSERT_EQ(step.words[6], DBG_STOPPED);
    if (step.words[4] != outer) inner = step.words[4];
  }
  ASSERT_NE(inner, 0) << "never stopped in the called procedure";
  // The routines on the calls, depth first, with their names.
  const DebugReply chain = Debug(debugger(), {11}, 64);
  ASSERT_EQ(chain.status, 0);
  ASSERT_GE(chain.words.size(), 10u);
  EXPECT_EQ(chain.words[3], 11);
  EXPECT_EQ(std::vector<int32_t>(chain.words.begin() + 4, chain.words.begin() + 9),
            (std::vector<int32_t>{RoutineId("DBG_OUTER"), outer, routine_, inner, -1}));
  EXPECT_EQ(chain.words[1], 9);
  const std::string names = ReplyBytes(chain, 9);
  EXPECT_EQ(names.substr(0, names.rfind('\xFF') + 1),
            "SYSADM.DBG_OUTER PROCEDURE\xFFSYSADM.DBG_P PROCEDURE\xFF");
  EXPECT_EQ(chain.words[0], 9 + static_cast<int32_t>((names.rfind('\xFF') + 1 + 3) / 4));
  EXPECT_EQ(Debug(debugger(), {11}, 10).status, ERR_NUMERIC_OVERFLOW);
  const std::vector<Variable> vars = Variables(Debug(debugger(), {113, inner}, 200));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "A");
  EXPECT_EQ(vars[1].name, "X");
  const std::vector<Variable> outer_vars = Variables(Debug(debugger(), {113, outer}, 200));
  ASSERT_EQ(outer_vars.size(), 2u);
  EXPECT_EQ(outer_vars[0].name, "B");
  EXPECT_EQ(outer_vars[1].name, "Y");
  // The caller's variable is watched from the callee: the value text walks
  // up the calls.
  const std::vector<Watched> shown =
      Values(Debug(debugger(), {109, outer, outer_vars[1].offset, outer_vars[1].bytes}, 64));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].stm, outer);
  EXPECT_EQ(shown[0].text, "30");
  // Stepped over to its end, the callee hands back to its caller, which
  // stops at the first instruction of the line after the CALL (the rest of
  // the CALL's own line runs on).
  int32_t back_at = 0;
  for (int n = 0; n < 12 && back_at == 0; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1014});
    ASSERT_EQ(step.words.size(), 7u);
    ASSERT_EQ(step.words[6], DBG_STOPPED);
    if (step.words[4] == outer) back_at = step.words[5];
  }
  ASSERT_NE(back_at, 0) << "never came back to the caller";
  const DebugReply table = Debug(debugger(), {111, outer}, 2000);
  ASSERT_EQ(table.status, 0);
  int32_t back_line = -1, last_line = 0;
  bool first_of_line = true;
  for (size_t k = 5; k + 3 <= table.words.size() && table.words[k] > 0; k += 3) {
    last_line = std::max(last_line, table.words[k + 1]);
    if (table.words[k] == back_at) back_line = table.words[k + 1];
  }
  for (size_t k = 5; k + 3 <= table.words.size() && table.words[k] > 0 && table.words[k] < back_at;
       k += 3)
    first_of_line = first_of_line && table.words[k + 1] != back_line;
  EXPECT_EQ(back_line, last_line) << "the SET after the CALL";
  EXPECT_TRUE(first_of_line);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"30", "62"}}));
}

// The debugger goes away while the CALL is stopped: the CALL runs on to
// its end as an undebugged one would, and so does its next run.
TEST_F(DebuggerTest, ACallRunsOnWhenItsDebuggerLeaves) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(9)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  ASSERT_EQ(stopped.words[6], DBG_STOPPED);
  debugger_ = TcpConnection{};
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the debuggee waits on a debugger that is gone";
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"9", "20"}}));
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(debuggee().Commit(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"9", "20"}, {"9", "20"}}));
}

// The kernel storage refuses a debug table while the debuggee's CALL is
// compiled for the debugger: the CALL fails -19290 and changes nothing;
// with storage again, the same CALL is compiled and runs.
TEST_F(DebuggerTest, ARefusedDebugTableFailsTheCall) {
  OpenAndJoin();
  const bool before = RoutineRefuseDebugInformation(true);
  int32_t refused = 0;
  {
    client::Statement call(&debuggee());
    refused = call.Prepare("CALL DBG_P(4)");
    if (refused == 0) refused = call.Execute();
  }
  RoutineRefuseDebugInformation(before);
  EXPECT_EQ(refused, -19290);
  EXPECT_EQ(debuggee().Rollback(), 0);
  EXPECT_TRUE(Rows().empty());
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(4)"), 0);
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(debuggee().Commit(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"4", "10"}}));
}

// A user's breakpoint and a step's stop on one instruction: the CALL
// stops there once, the instruction runs with its own word, and the
// user's breakpoint is still there for the next run.
TEST_F(DebuggerTest, TwoBreakpointsOnOneInstructionStopOnce) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(4)"), 0);
  const DebugReply planted = Debug(debugger(), {12, routine_});
  ASSERT_EQ(planted.words.size(), 7u);
  const int32_t stm = planted.words[4];
  // A first run finds where a step from the breakpoint stops.
  std::future<int32_t> ran = RunDebuggee(&call);
  ASSERT_EQ(Debug(debugger(), {101, 1011}).words.size(), 7u);
  const DebugReply first_step = Debug(debugger(), {101, 1014});
  ASSERT_EQ(first_step.words.size(), 7u);
  const int32_t next = first_step.words[5];
  ASSERT_GT(next, 2);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  ASSERT_EQ(ran.get(), 0);

  // The user's breakpoint there too.
  const DebugReply second = Debug(debugger(), {1151, stm, next});
  ASSERT_EQ(second.status, 0);
  ASSERT_EQ(second.words.size(), 7u);
  EXPECT_EQ(second.words[6], DBG_PLANTED);
  ran = RunDebuggee(&call);
  ASSERT_EQ(Debug(debugger(), {101, 1011}).words[5], 2);
  const DebugReply step = Debug(debugger(), {101, 1014});
  ASSERT_EQ(step.words.size(), 7u);
  EXPECT_EQ(step.words[5], next);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0) << "no second stop at the same place";
  EXPECT_EQ(ran.get(), 0);

  // The next run stops at both user's breakpoints in turn.
  ran = RunDebuggee(&call);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).words[5], 2);
  const DebugReply again = Debug(debugger(), {101, 1011});
  ASSERT_EQ(again.words.size(), 7u);
  EXPECT_EQ(again.words[5], next);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"4", "10"}, {"4", "10"}, {"4", "10"}}));
}

// A breakpoint planted in a procedure whose CALL the debuggee then closes,
// and the procedure dropped: the entry is never written through (its
// program is gone), re-arming and clearing pass it over, a breakpoint on
// the dropped routine changes nothing, and the debuggee's next CALL runs
// with no stop.
TEST_F(DebuggerTest, ABreakpointInADroppedProcedure) {
  Define("CREATE PROCEDURE DBG_GONE (IN a INT) MODIFIES SQL DATA\n"
         "BEGIN\n"
         "  INSERT INTO DBG_T (N, V) VALUES (a, a);\n"
         "END");
  const int32_t gone = RoutineId("DBG_GONE");
  OpenAndJoin();
  {
    client::Statement call(&debuggee());
    ASSERT_EQ(call.Prepare("CALL DBG_GONE(2)"), 0);
    const DebugReply planted = Debug(debugger(), {12, gone});
    ASSERT_EQ(planted.words.size(), 7u);
    ASSERT_EQ(planted.words[6], DBG_PLANTED);
    call.Close();
    EXPECT_EQ(debuggee().Commit(), 0);
  }
  Sql("DROP PROCEDURE DBG_GONE");
  EXPECT_EQ(Debug(debugger(), {12, gone}).words, (std::vector<int32_t>{5, 0, 16, 12, gone}));
  EXPECT_EQ(Debug(debugger(), {108, 0}).words.size(), 3u) << "re-armed: nothing to write";
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(6)"), 0);
  std::future<int32_t> ran = RunDebuggee(&call);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).words.size(), 3u) << "no stop";
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Debug(debugger(), {1152}).words.size(), 3u);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"6", "14"}}));
}

// Breakpoints go only into the debuggee's own programs: another session
// holding the same block text open (its program in the statement cache)
// and running it while the debuggee is stopped in DBG_P is not stopped,
// and its statements run; the debuggee's block, compiled for the debugger,
// takes no program of the cache and stops at the breakpoint.
TEST_F(DebuggerTest, OnlyTheDebuggeesProgramsStop) {
  const std::string block = "BEGIN CALL DBG_P(3); END";
  client::Statement theirs(&admin());
  ASSERT_EQ(theirs.Prepare(block), 0);
  OpenAndJoin();
  client::Statement mine(&debuggee());
  ASSERT_EQ(mine.Prepare(block), 0);
  const DebugReply planted = Debug(debugger(), {12, routine_});
  ASSERT_EQ(planted.words.size(), 7u);
  EXPECT_EQ(planted.words[6], DBG_PLANTED);
  std::future<int32_t> ran = RunDebuggee(&mine);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  EXPECT_EQ(stopped.words[6], DBG_STOPPED);
  const int32_t other = theirs.Execute();
  EXPECT_EQ(other == -14201 ? 0 : other, 0) << "another session's run of the text";
  EXPECT_EQ(admin().Commit(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"3", "8"}}));
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"3", "8"}, {"3", "8"}}));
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
      {"a reply area too small for the check value", {3}, 3, 0, ERR_NUMERIC_OVERFLOW, {3, 0, 3}},
      {"fewer than four request words", {3}, 16, 3, -19078, {3, 0, 16}},
      {"a session sub-command without a debug session", {12, 1000}, 16, 0, -19078, {3, 0, 16}},
      {"a step without a debug session", {101, 1014}, 16, 0, -19078, {3, 0, 16}},
      {"a join without its session word", {2}, 16, 0, -19078, {3, 0, 16}},
      {"a request longer than its block", {3}, 16, 40, -19078, {3, 0, 16}},
      {"a reply area below three words", {3}, 2, 0, -19078, {}},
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
  // Sub-commands no one serves, with a debug session: the system's error
  // in three words, the session as usable as before.
  for (const int32_t code : {0, -1, 4, 10, 14, 100, 112, 114, 1120, 1144, 1153, 1162, 1 << 30}) {
    const DebugReply r = Debug(debugger(), {code, 1, 2, 3});
    EXPECT_EQ(r.exchange, 0) << code;
    EXPECT_EQ(r.status, -19078) << code;
    EXPECT_EQ(r.words, (std::vector<int32_t>{3, 0, 16})) << code;
  }
  // Lengths a sub-command needs: a step's, a toggle's at a position, the
  // listings'.
  for (const std::vector<int32_t>& args : {std::vector<int32_t>{101, 1014},
                                           std::vector<int32_t>{1151, 0, 2},
                                           std::vector<int32_t>{111, 0},
                                           std::vector<int32_t>{113, 0}}) {
    const DebugReply r = Debug(debugger(), args, 4);
    EXPECT_EQ(r.status, ERR_NUMERIC_OVERFLOW) << args[0];
    EXPECT_EQ(r.words, (std::vector<int32_t>{3, 0, 4})) << args[0];
  }
  EXPECT_EQ(Debug(debugger(), {101, 1010}).status, -19078) << "no such way to run on";
  const DebugReply none = Debug(debugger(), {12, routine_});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.words, (std::vector<int32_t>{5, 0, 16, 12, routine_}));
}

// Routines run with their owner's rights, so the debugger stops in, steps
// through and reads only routines its current user owns (and the
// session's own statements). Another user's procedure DBG_TOP calls the
// administrator's DBG_MID (EXECUTE granted), which calls back the other's
// DBG_CB. The other user debugging its CALL: a breakpoint in DBG_MID is
// refused; a step into at the call of DBG_MID goes over it and stops next
// in DBG_CB; from there, DBG_MID's statement (its caller, found by its
// number as anyone could guess it) is neither watched, listed, named by
// its tables nor given a breakpoint; stepping out of DBG_CB passes over
// DBG_MID and stops in DBG_TOP again. The CALL ends as undebugged.
TEST_F(DebuggerTest, AnotherOwnersRoutineIsNeitherStoppedInNorRead) {
  constexpr int32_t kNotOwner = -21131;  // the privilege refusal
  Sql("CREATE IDENT DBG_OTHER AS USER IDENTIFIED 'dbgPw1' WITH SCHEMA");
  debuggee_ = ConnectTcp(server_->port(), "DBG_OTHER", "dbgPw1");
  debugger_ = ConnectTcp(server_->port(), "DBG_OTHER", "dbgPw1");
  ASSERT_EQ(debuggee_.status, 0);
  ASSERT_EQ(debugger_.status, 0);
  auto define = [](client::Session& s, const std::string& text) {
    client::Statement st(&s);
    client::PrepareOptions kind3;
    kind3.kind = 3;
    ASSERT_EQ(st.Prepare(text, kind3), 0) << text;
    ASSERT_EQ(s.Commit(), 0);
  };
  auto run = [](client::Session& s, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(s.Commit(), 0);
  };
  define(debuggee(),
         "CREATE PROCEDURE DBG_CB (IN v INT)\n"
         "BEGIN\n"
         "  DECLARE z INT;\n"
         "  SET z = v + 1;\n"
         "  SET z = z * 2;\n"
         "END");
  run(debuggee(), "GRANT EXECUTE ON PROCEDURE DBG_CB TO SYSADM WITH GRANT OPTION");
  Define("CREATE PROCEDURE DBG_MID (IN k INT) MODIFIES SQL DATA\n"
         "BEGIN\n"
         "  DECLARE m INT;\n"
         "  SET m = k * 7;\n"
         "  CALL DBG_OTHER.DBG_CB(m);\n"
         "  SET m = m + 1;\n"
         "  INSERT INTO SYSADM.DBG_T (N, V) VALUES (k, m);\n"
         "END");
  Sql("GRANT EXECUTE ON PROCEDURE DBG_MID TO DBG_OTHER WITH GRANT OPTION");
  define(debuggee(),
         "CREATE PROCEDURE DBG_TOP (IN k INT) MODIFIES SQL DATA\n"
         "BEGIN\n"
         "  DECLARE t INT;\n"
         "  SET t = k;\n"
         "  CALL SYSADM.DBG_MID(t);\n"
         "  SET t = t + 1;\n"
         "END");

  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_TOP(2)"), 0);
  const DebugReply mid = Debug(debugger(), {12, RoutineId("DBG_MID")});
  EXPECT_EQ(mid.status, kNotOwner);
  EXPECT_EQ(mid.words.size(), 3u);
  const DebugReply top = Debug(debugger(), {12, RoutineId("DBG_TOP")});
  ASSERT_EQ(top.words.size(), 7u);
  ASSERT_EQ(top.words[6], DBG_PLANTED);
  const DebugReply cb = Debug(debugger(), {12, RoutineId("DBG_CB")});
  ASSERT_EQ(cb.words.size(), 7u);
  ASSERT_EQ(cb.words[6], DBG_PLANTED);
  const int32_t t = top.words[4], c = cb.words[4];

  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply first = Debug(debugger(), {101, 1011});
  ASSERT_EQ(first.words.size(), 7u);
  ASSERT_EQ(first.words[4], t);
  // Stepping into, line by line: the stops are all DBG_TOP's until the
  // breakpoint in DBG_CB, which DBG_MID calls.
  bool in_cb = false;
  for (int n = 0; n < 20 && !in_cb; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1012});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    ASSERT_TRUE(step.words[4] == t || step.words[4] == c) << "a stop in DBG_MID";
    in_cb = step.words[4] == c;
  }
  ASSERT_TRUE(in_cb);
  EXPECT_EQ(Variables(Debug(debugger(), {113, c}, 200)).size(), 2u) << "its own routine";

  // The call chain leaves DBG_MID out: its pair closed up, word 1 where
  // three pairs would end.
  const DebugReply chain = Debug(debugger(), {11}, 64);
  ASSERT_EQ(chain.status, 0);
  ASSERT_GE(chain.words.size(), 12u);
  EXPECT_EQ(chain.words[1], 11);
  EXPECT_EQ(std::vector<int32_t>(chain.words.begin() + 4, chain.words.begin() + 9),
            (std::vector<int32_t>{RoutineId("DBG_TOP"), t, RoutineId("DBG_CB"), c, -1}));
  const std::string names = ReplyBytes(chain, 11);
  EXPECT_EQ(names.substr(0, names.rfind('\xFF') + 1),
            "DBG_OTHER.DBG_TOP PROCEDURE\xFF" "DBG_OTHER.DBG_CB PROCEDURE\xFF");

  const int32_t m = Wd(base_, c, STM_CALLING_STM);
  ASSERT_NE(m, 0);
  ASSERT_NE(m, t);
  for (const std::vector<int32_t>& args :
       {std::vector<int32_t>{109, m, 52, 5}, {113, m}, {111, m}, {102, m, 1022}, {1151, m, 2}}) {
    const DebugReply r = Debug(debugger(), args, 200);
    EXPECT_EQ(r.status, kNotOwner) << "sub-command " << args[0];
    EXPECT_EQ(r.words.size(), 3u) << "sub-command " << args[0];
  }
  // Out of DBG_CB, over DBG_MID, back in DBG_TOP behind its CALL.
  bool back = false;
  for (int n = 0; n < 20 && !back; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1014});
    ASSERT_EQ(step.words.size(), 7u);
    ASSERT_TRUE(step.words[4] == t || step.words[4] == c) << "a stop in DBG_MID";
    back = step.words[4] == t;
  }
  EXPECT_TRUE(back);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"2", "15"}}));
}

// The debugger logs out while its debuggee is attached: it is logged out
// like any session (its block off its channel, the logins counted down,
// the channel's debug session gone), not left linked; the debuggee's CALL
// runs on undebugged.
TEST_F(DebuggerTest, ADebuggerLoggingOutIsLoggedOut) {
  OpenAndJoin();
  const int32_t sys = KernelSys(base_);
  const int32_t usr = debugger().usr();
  const int32_t cha = Wd(base_, usr, USR_CHA);
  const int32_t logins = Wd(base_, sys, SYS_USECOUNT);
  ASSERT_EQ(debugger().Logout(), 0);
  bool linked = false;
  for (int32_t u = Wd(base_, cha, CHA_USR), n = 0; u != 0 && n < 100; u = Wd(base_, u, USR_NEXT), ++n)
    linked = linked || u == usr;
  EXPECT_FALSE(linked) << "the session stays on its channel";
  EXPECT_EQ(Wd(base_, sys, SYS_USECOUNT), logins - 1);
  EXPECT_EQ(Wd(base_, cha, CHA_DBS), 0);
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(4)"), 0);
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(debuggee().Commit(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"4", "10"}}));
}

// A procedure with neither parameters nor variables: 113 answers 7 words,
// the statement in word 3, -1 in word 4, word 1 = 6.
TEST_F(DebuggerTest, VariablesOfARoutineWithoutAny) {
  Define("CREATE PROCEDURE DBG_NONE () MODIFIES SQL DATA\n"
         "BEGIN\n"
         "  INSERT INTO DBG_T (N, V) VALUES (0, 0);\n"
         "END");
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_NONE()"), 0);
  const DebugReply planted = Debug(debugger(), {12, RoutineId("DBG_NONE")});
  ASSERT_EQ(planted.words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  const int32_t stm = stopped.words[4];
  EXPECT_EQ(Debug(debugger(), {113, stm}, 16).words,
            (std::vector<int32_t>{7, 6, 16, stm, -1, 0, 0}));
  EXPECT_EQ(Debug(debugger(), {113, 0}, 7).words.size(), 7u) << "the current statement, room for 7";
  EXPECT_EQ(Debug(debugger(), {113, 0}, 6).status, ERR_NUMERIC_OVERFLOW);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"0", "0"}}));
}


// Statements and debug sessions that are not the session's: words that
// name no block, a block of another kind, a statement of another
// session's; each refused in three words, the stopped CALL then resumed
// and ended as before. A join of a session no one opened is -19088.
TEST_F(DebuggerTest, StatementsAndSessionsNotOfTheChainAreRefused) {
  client::Statement theirs(&admin());
  ASSERT_EQ(theirs.Prepare("SELECT N FROM DBG_T"), 0);
  const int32_t dbs = OpenAndJoin();
  for (const int32_t bogus : {1, -1, 7, 1 << 30, dbs + 3}) {
    TcpConnection third = ConnectTcp(server_->port());
    ASSERT_EQ(third.status, 0);
    const DebugReply r = Debug(*third.session, {2, bogus});
    EXPECT_EQ(r.status, -19088) << bogus;
    EXPECT_EQ(r.words.size(), 3u) << bogus;
  }
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(3)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  const int32_t stm = stopped.words[4];
  // The administrator's prepared statement: a real STM of another session.
  const int32_t other = theirs.handle();
  for (const int32_t bogus : {1, -1, 7, 1 << 30, stm + 1, stm - 1, dbs, other}) {
    if (bogus == 0) continue;
    for (const std::vector<int32_t>& args :
         {std::vector<int32_t>{113, bogus}, {111, bogus}, {102, bogus, 1022}, {1151, bogus, 2},
          std::vector<int32_t>{1151, stm, bogus}}) {
      const DebugReply r = Debug(debugger(), args, 400);
      EXPECT_EQ(r.status, -19078) << args[0] << " of " << bogus;
      EXPECT_EQ(r.words.size(), 3u) << args[0] << " of " << bogus;
    }
  }
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"3", "8"}}));
}

// An end asked of one run ends that run only: the same prepared CALL run
// again stops at its breakpoint, is resumed and runs to its end, its row
// stored.
TEST_F(DebuggerTest, ARunAfterAnEndedOneRunsToItsEnd) {
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL DBG_P(7)"), 0);
  ASSERT_EQ(Debug(debugger(), {12, routine_}).words.size(), 7u);
  std::future<int32_t> ran = RunDebuggee(&call);
  ASSERT_EQ(Debug(debugger(), {101, 1011}).words.size(), 7u);
  EXPECT_EQ(Debug(debugger(), {1121}).words.size(), 3u);
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), -16229);
  EXPECT_TRUE(Rows().empty());

  ran = RunDebuggee(&call);
  const DebugReply again = Debug(debugger(), {101, 1011});
  EXPECT_EQ(again.words.size(), 7u) << "the user's breakpoint stays for the next run";
  if (again.words.size() == 7u) {
    EXPECT_EQ(again.words[6], DBG_STOPPED);
    EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  }
  EXPECT_EQ(ran.get(), 0) << "the end asked of the first run ended the second";
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"7", "16"}}));
}

// A procedure whose IF and ELSEIF ask a query, stepped line by line: the
// steps stop on the DECLARE, the IF, the ELSEIF, the branch taken and the
// INSERT, never
// on the branch not taken, and the CALL, resumed, leaves the row the
// ELSEIF chose.
TEST_F(DebuggerTest, AConditionAskingAQueryIsSteppedOver) {
  Define("CREATE PROCEDURE JA_DQ (IN a INT) MODIFIES SQL DATA\n"
         "BEGIN\n"
         "  DECLARE x INT DEFAULT 0;\n"
         "  IF a IN (SELECT N FROM DBG_T) THEN\n"
         "    SET x = 1;\n"
         "  ELSEIF EXISTS (SELECT N FROM DBG_T WHERE N > a) THEN\n"
         "    SET x = 2;\n"
         "  END IF;\n"
         "  INSERT INTO DBG_T (N, V) VALUES (a + 100, x);\n"
         "END");
  Sql("INSERT INTO DBG_T (N, V) VALUES (7, 0)");
  const int32_t routine = RoutineId("JA_DQ");
  OpenAndJoin();
  client::Statement call(&debuggee());
  ASSERT_EQ(call.Prepare("CALL JA_DQ(3)"), 0);
  const DebugReply planted = Debug(debugger(), {12, routine});
  ASSERT_EQ(planted.words.size(), 7u);
  EXPECT_EQ(planted.words[6], DBG_PLANTED);
  const int32_t stm = planted.words[4];
  std::future<int32_t> ran = RunDebuggee(&call);
  const DebugReply stopped = Debug(debugger(), {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  ASSERT_EQ(stopped.words[4], stm);
  const DebugReply table = Debug(debugger(), {111, stm}, 4000);
  ASSERT_EQ(table.status, 0);
  std::vector<std::array<int32_t, 2>> rows;
  for (size_t k = 5; k + 3 <= table.words.size() && table.words[k] > 0; k += 3)
    rows.push_back({table.words[k], table.words[k + 1]});
  auto line_of = [&](int32_t position) {
    for (const auto& r : rows)
      if (r[0] == position) return r[1];
    return -1;
  };
  std::vector<int32_t> lines;
  for (int n = 0; n < 40; ++n) {
    const DebugReply step = Debug(debugger(), {101, 1014});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    if (step.words[4] != stm || step.words[6] != DBG_STOPPED) break;
    const int32_t line = line_of(step.words[5]);
    if (lines.empty() || lines.back() != line) lines.push_back(line);
    if (line == 9) break;
  }
  EXPECT_EQ(lines, (std::vector<int32_t>{3, 4, 6, 7, 9}));
  EXPECT_EQ(Debug(debugger(), {101, 1011}).status, 0);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"7", "0"}, {"103", "2"}}));
}

}  // namespace
