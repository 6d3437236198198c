// The prepare's further roads through the client over the started
// database, as a real login makes its session: a definition under prefix
// mode 2 prepared again with prepare kind 7 and carried out, a routine
// text after the first statement of a text handed to the routine
// compiler, an execute running every statement of a text once a set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"
#include "server/testing/user_table.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

using client::PrepareOptions;
using client::Statement;
using client::Value;
using Rows = ClientTextRows;

class ClientPreparePathsTest : public client_test::AdminClientTest {
 protected:
  // Every row of `sql` as text; the status of the prepare or the fetch.
  int32_t Query(const std::string& sql, Rows* out) {
    Statement q(&session());
    if (const int32_t rc = q.Prepare(sql); rc != 0) return rc;
    std::vector<std::vector<Value>> rows;
    const int32_t rc = q.FetchAll(200, &rows);
    *out = AsText(rows);
    return rc;
  }
  int32_t Run(const std::string& sql) {
    Statement s(&session());
    if (const int32_t rc = s.Prepare(sql); rc != 0) return rc;
    const int32_t rc = s.Execute();
    return rc == -14201 ? 0 : rc;  // a definition has no program left to run
  }
};

PrepareOptions Options(int32_t kind, int32_t prefix_mode) {
  PrepareOptions o;
  o.kind = kind;
  o.prefix_mode = prefix_mode;
  return o;
}

TEST_F(ClientPreparePathsTest, PrefixModeTwoCarriesADefinitionOutAndKeepsQueriesToAPrefix) {
  Rows rows;
  // Prepare kind 2 alone compiles a definition without carrying it out.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("CREATE TABLE PM2_NOT_MADE (K INT)", Options(2, 0)), 0);
    EXPECT_EQ(Query("SELECT K FROM PM2_NOT_MADE", &rows), -12200);
  }
  // Under prefix mode 2 it is prepared again as kind 7: the table is made.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("CREATE TABLE PM2_MADE (K INT)", Options(2, 2)), 0);
    EXPECT_EQ(s.description().kind, 36);  // CREATE TABLE
    EXPECT_TRUE(s.description().columns.empty());
  }
  ASSERT_EQ(Run("INSERT INTO PM2_MADE (K) VALUES (5)"), 0);
  ASSERT_EQ(Query("SELECT K FROM PM2_MADE", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"5"}}));
  // A second definition of the name is the definition's own refusal, and
  // nothing stays.
  {
    Statement s(&session());
    EXPECT_LT(s.Prepare("CREATE TABLE PM2_MADE (K INT)", Options(2, 2)), 0);
    EXPECT_EQ(s.handle(), 0);
  }
  // A query or change needs a prefix in this mode.
  {
    Statement s(&session());
    EXPECT_EQ(s.Prepare("SELECT K FROM PM2_MADE", Options(2, 2)), -12331);
    EXPECT_EQ(s.handle(), 0);
  }
  // Prepare kind 3 has carried the definition out at its compilation: it
  // is not carried out a second time.
  ASSERT_EQ(session().Commit(), 0);
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("CREATE TABLE PM2_KIND3 (K INT)", Options(3, 2)), 0);
    EXPECT_EQ(Query("SELECT K FROM PM2_KIND3", &rows), 0);
    EXPECT_TRUE(rows.empty());
  }
}

// The routine compiler as a test installs it: it records the text it was
// handed and answers kind 29 without a program.
struct RecordingRoutineCompiler {
  static inline int32_t calls = 0;
  static inline std::string text;
  static void Compile(int32_t* status, CompileArena*, const uint8_t* chars, int32_t length,
                      int32_t* consumed, void* further) {
    ++calls;
    text.clear();
    for (int32_t k = 0; k < length; ++k) text.push_back(static_cast<char>(chars[3 * k + 2]));
    static_cast<RoutineCompileArgs*>(further)->kind = 29;
    *consumed = length;
    *status = 0;
  }
};

TEST_F(ClientPreparePathsTest, ARoutineTextAfterTheFirstStatementGoesToTheRoutineCompiler) {
  const std::string routine = "CREATE PROCEDURE PP_LATE() BEGIN END";
  const std::string text = "SELECT TABLE_ID FROM SYSTEM.TABLES; " + routine;
  // No routine compiler: its own answer, naming it, and no statement.
  const RoutineCompilerEntry old = SqlInstallRoutineCompiler(nullptr);
  {
    Statement s(&session());
    EXPECT_EQ(s.Prepare(text, Options(2, 0)), -19040);
    EXPECT_EQ(s.handle(), 0);
  }
  // Installed, it is handed the text from the routine on; a member of the
  // chain needs a program, which this one does not make (-18021).
  RecordingRoutineCompiler::calls = 0;
  SqlInstallRoutineCompiler(RecordingRoutineCompiler::Compile);
  {
    Statement s(&session());
    EXPECT_EQ(s.Prepare(text, Options(2, 0)), -18021);
    EXPECT_EQ(s.handle(), 0);
  }
  SqlInstallRoutineCompiler(old);
  EXPECT_EQ(RecordingRoutineCompiler::calls, 1);
  EXPECT_EQ(RecordingRoutineCompiler::text, routine);
  // The session prepares on.
  Rows rows;
  EXPECT_EQ(Query("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40", &rows), 0);
  EXPECT_FALSE(rows.empty());
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(ClientPreparePathsTest, AnExecuteRunsEveryStatementOfTheTextOnceASet) {
  ASSERT_EQ(MakeTestTable(TheStartedDatabase(), "PP_CHAIN", {{"K", "INTEGER"}, {"V", "INTEGER"}}),
            "");
  const std::string t = "SYSADM.PP_CHAIN";
  PrepareOptions several = Options(2, 0);
  Rows rows;
  // Three changes: a pair each, in the text's order.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("INSERT INTO " + t + " (K, V) VALUES (1, 10); INSERT INTO " + t +
                            " (K, V) VALUES (2, 20); UPDATE " + t + " SET V = V + 1",
                        several),
              0);
    Pairs pairs;
    EXPECT_EQ(s.Execute({}, &pairs), 0);
    EXPECT_EQ(pairs, (Pairs{{0, 1}, {0, 1}, {0, 2}}));
  }
  ASSERT_EQ(Query("SELECT K, V FROM " + t + " ORDER BY K", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"1", "11"}, {"2", "21"}}));
  // The first statement takes the set's parameters; the chain runs once a
  // set, in the order of the sets.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("UPDATE " + t + " SET V = ? WHERE K = 2; UPDATE " + t +
                            " SET V = V * 2 WHERE K = 2",
                        several),
              0);
    ASSERT_EQ(s.description().parameters.size(), 1u);
    Pairs pairs;
    EXPECT_EQ(s.Execute({{Value::Integer(50)}, {Value::Integer(7)}}, &pairs), 0);
    EXPECT_EQ(pairs, (Pairs{{0, 1}, {0, 1}, {0, 1}, {0, 1}}));
  }
  ASSERT_EQ(Query("SELECT K, V FROM " + t + " ORDER BY K", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"1", "11"}, {"2", "14"}}));
  // A query of the chain answers no pair; the change after it runs.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("SELECT K FROM " + t + "; UPDATE " + t + " SET V = 0 WHERE K = 1", several),
              0);
    Pairs pairs;
    EXPECT_EQ(s.Execute({}, &pairs), 0);
    EXPECT_EQ(pairs, (Pairs{{0, 1}}));
  }
  ASSERT_EQ(Query("SELECT K, V FROM " + t + " ORDER BY K", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"1", "0"}, {"2", "14"}}));
  // A failing member ends the request with its pair: under autocommit the
  // members before it stay (each statement's run ends its own work, as a
  // set before a failing one does), the members after it do not run.
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("UPDATE " + t + " SET V = 5 WHERE K = 1; INSERT INTO " + t +
                            " (K, V) VALUES (2, 0); UPDATE " + t + " SET V = 6",
                        several),
              0);
    Pairs pairs;
    const int32_t rc = s.Execute({}, &pairs);
    EXPECT_LT(rc, 0);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<int32_t, int32_t>{0, 1}));
    EXPECT_EQ(pairs[1].first, rc);
  }
  ASSERT_EQ(Query("SELECT K, V FROM " + t + " ORDER BY K", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"1", "5"}, {"2", "14"}}));
}

}  // namespace

// Stored statements made, refused and run, then a table made in the same
// process (the test databank made after them when this test runs first).
TEST_F(ClientPreparePathsTest, StoredStatementsThenATableOfTheTestDatabank) {
  const std::string query = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 30";
  Rows model;
  ASSERT_EQ(Query(query, &model), 0);
  // The query's work stays in the session's transaction: a definition
  // after it waits for its end.
  {
    Statement s(&session());
    EXPECT_EQ(s.Prepare("CREATE STATEMENT PP_KEPT " + query, Options(3, 0)), -14017);
  }
  ASSERT_EQ(session().Commit(), 0);
  {
    Statement s(&session());
    ASSERT_EQ(s.Prepare("CREATE STATEMENT PP_KEPT " + query, Options(3, 0)), 0);
    EXPECT_EQ(s.description().kind, 111);
    EXPECT_EQ(s.Prepare("CREATE STATEMENT PP_KEPT " + query, Options(3, 0)), -12641);
  }
  // Nor inside a transaction the session began.
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(session().Begin(), 0);
  {
    Statement s(&session());
    EXPECT_EQ(s.Prepare("CREATE STATEMENT PP_IN_WORK " + query, Options(3, 0)), -14017);
  }
  EXPECT_EQ(session().Rollback(), 0);
  Rows rows;
  EXPECT_EQ(Query("EXECUTE STATEMENT PP_KEPT", &rows), 0);
  EXPECT_EQ(rows, model);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("EXECUTE STATEMENT PP_IN_WORK", &rows), -12640);
  ASSERT_EQ(MakeTestTable(TheStartedDatabase(), "PP_AFTER_KEPT", {{"K", "INTEGER"}}), "");
  // A transaction begun before the table was made does not see it.
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Run("INSERT INTO SYSADM.PP_AFTER_KEPT (K) VALUES (7)"), 0);
  ASSERT_EQ(Query("SELECT K FROM SYSADM.PP_AFTER_KEPT", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"7"}}));
}

// A stored statement rests on what it reads: storing it writes its usage
// rows (before, the compilation's registration of them was not installed
// and no row was written), so a DROP of its table under RESTRICT is
// refused while the statement runs on, and CASCADE takes the statement
// with the table.
TEST_F(ClientPreparePathsTest, AStoredStatementRestsOnTheTableItReads) {
  ASSERT_EQ(Run("CREATE TABLE SYSADM.PU_T (K INTEGER, V INTEGER, W INTEGER)"), 0);
  ASSERT_EQ(Run("INSERT INTO SYSADM.PU_T (K, V, W) VALUES (1, 10, 100)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  {
    Statement s(&session());
    ASSERT_EQ(
        s.Prepare("CREATE STATEMENT PU_READ SELECT V FROM SYSADM.PU_T WHERE K = 1", Options(3, 0)),
        0);
    // One with a marker is analysed with it.
    ASSERT_EQ(
        s.Prepare("CREATE STATEMENT PU_KEYED SELECT K FROM SYSADM.PU_T WHERE W = ?", Options(3, 0)),
        0);
  }
  ASSERT_EQ(session().Commit(), 0);
  Rows rows;
  ASSERT_EQ(Query("SELECT U.OBJECT_NAME, U.PRIVILEGE_TYPE, U.OBJECT_TYPE FROM "
                  "SYSTEM.PRIVILEGE_USAGE U, SYSTEM.OBJECTS O WHERE U.TABLE_ID = O.OBJECT_ID AND "
                  "O.OBJECT_NAME = 'PU_T' ORDER BY 1",
                  &rows),
            0);
  EXPECT_EQ(rows, (Rows{{"K", "SELECT", "STATEMENT"},
                        {"K", "SELECT", "STATEMENT"},
                        {"V", "SELECT", "STATEMENT"},
                        {"W", "SELECT", "STATEMENT"}}));
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Run("DROP TABLE SYSADM.PU_T RESTRICT"), -12592);
  ASSERT_EQ(session().Rollback(), 0);
  ASSERT_EQ(Query("EXECUTE STATEMENT PU_READ", &rows), 0);
  EXPECT_EQ(rows, (Rows{{"10"}}));
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run("DROP TABLE SYSADM.PU_T CASCADE"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("EXECUTE STATEMENT PU_READ", &rows), -12640);
  EXPECT_EQ(Query("EXECUTE STATEMENT PU_KEYED", &rows), -12640);
}
