// A change (INSERT, UPDATE, DELETE) fetched as if it were a query, over a
// real server and real TCP/IP connections: the fetch (code 38, and code 96
// with a fetch mode) is refused -14001 "The statement is no query", with
// no row in its reply, the server's log names the refused request's member
// (-19086 in DSARF3 or DSAXF3) once a fetch, and nothing is changed by it.
// A change run by its prepare (kind 7) keeps what that run did; a change
// given its parameter values with the fetch does not run; the statement
// runs by its execute afterwards, and the session's transaction goes on. A
// second session holds an uncommitted change of the table meanwhile.
#include <string>
#include <vector>

#include "client/messages.h"
#include "tests/system/system_server.h"

namespace system_test {
namespace {

using client::Value;

constexpr int32_t kNoQuery = -14001;

class ChangeFetch : public SystemServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWithSessions(&server_, {&a_, &b_}));
    ASSERT_EQ(RunCommitted(a_.session.get(),
                           {"CREATE TABLE CF_T (K INT NOT NULL, V VARCHAR(5), PRIMARY KEY (K))",
                            "INSERT INTO CF_T VALUES (1, 'one')"}),
              "");
  }
  void TearDown() override {
    StopWithSessions(server_, {&a_, &b_});
    SystemServer::TearDown();
  }
  using Rows = std::vector<std::vector<std::string>>;
  Rows Committed(const std::string& sql) {
    std::string error;
    const auto rows = system_test::Rows(b_.session.get(), sql, &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  pid_t server_ = -1;
  Connection a_, b_;
};

TEST_F(ChangeFetch, AChangeFetchedIsRefusedNoQueryAndRunsNothing) {
  struct Case {
    const char* text;
    int32_t kind;      // the prepare's kind (7: run at once)
    bool markers;      // its values given with the fetch
    int32_t mode;      // 0 code 38; else code 96 with this fetch mode
    Rows after;        // the table after the fetches, committed
  };
  using Rows = std::vector<std::vector<std::string>>;
  const Rows kOne = {{"1", "one"}};
  const Case cases[] = {
      {"INSERT INTO CF_T VALUES (2, 'two')", 1, false, 0, kOne},
      {"INSERT INTO CF_T VALUES (2, 'two')", 2, false, 30, kOne},
      {"INSERT INTO CF_T VALUES (?, ?)", 2, true, 0, kOne},
      {"INSERT INTO CF_T VALUES (?, ?)", 2, true, 31, kOne},
      {"INSERT INTO CF_T VALUES (2, 'two')", 7, false, 0, {{"1", "one"}, {"2", "two"}}},
      {"UPDATE CF_T SET V = 'upd' WHERE K = 1", 1, false, 0, kOne},
      {"UPDATE CF_T SET V = ? WHERE K = ?", 2, true, 0, kOne},
      {"DELETE FROM CF_T WHERE K = 1", 7, false, 32, Rows{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind) + " mode " +
                 std::to_string(c.mode));
    // The other session's uncommitted row, which the change neither meets
    // nor waits for.
    ASSERT_EQ(client::RunSql(b_.session.get(), "INSERT INTO CF_T VALUES (50, 'b')").status, 0);
    const size_t logged = harbound_test::Count(Log(), "-19086");
    client::Statement s(a_.session.get());
    client::PrepareOptions o;
    o.kind = c.kind;
    o.run_sets = c.kind == 7 ? 1 : 0;
    ASSERT_EQ(s.Prepare(c.text, o), 0);
    EXPECT_TRUE(s.description().columns.empty());
    if (c.markers) {
      const std::vector<Value> values =
          std::string(c.text).rfind("INSERT", 0) == 0
              ? std::vector<Value>{Value::Integer(3), Value::Text("three")}
              : std::vector<Value>{Value::Text("upd"), Value::Integer(1)};
      ASSERT_EQ(s.Open(values), 0);
    }
    for (int k = 0; k < 2; ++k) {
      std::vector<std::vector<Value>> rows;
      const int32_t status =
          c.mode == 0 ? s.Fetch(200, &rows) : s.FetchWithMode(200, c.mode, &rows);
      EXPECT_EQ(status, kNoQuery);
      EXPECT_TRUE(rows.empty());
      std::vector<client::Condition> conditions;
      EXPECT_EQ(a_.session->Diagnostics(&conditions), 0);
      ASSERT_FALSE(conditions.empty());
      EXPECT_EQ(conditions[0].native_error, kNoQuery);
      EXPECT_EQ(client::MessageTemplate(kNoQuery), "The statement is no query");
    }
    const std::string member = c.mode == 0 ? "in function DSARF3" : "in function DSAXF3";
    EXPECT_TRUE(harbound_test::WaitFor(
        [&] { return harbound_test::Count(Log(), "-19086") >= logged + 2; }));
    EXPECT_EQ(harbound_test::Count(Log(), "-19086"), logged + 2);
    EXPECT_NE(Log().rfind(member), std::string::npos);
    EXPECT_EQ(a_.session->Commit(), 0);
    EXPECT_EQ(b_.session->Rollback(), 0);
    EXPECT_EQ(Committed("SELECT K, V FROM CF_T ORDER BY K"), c.after);
    // The statement runs by its execute as it would have.
    if (c.kind != 7 && !c.markers) {
      EXPECT_EQ(s.Execute(), 0);
      EXPECT_EQ(a_.session->Rollback(), 0);
    }
    ASSERT_EQ(RunCommitted(a_.session.get(),
                           {"DELETE FROM CF_T", "INSERT INTO CF_T VALUES (1, 'one')"}),
              "");
  }
}

}  // namespace
}  // namespace system_test
