// Definition statements over the started database, as a client's prepare
// compiles them: the executor's dispatch, its skeleton (a status no table
// maps, a commit that lost a conflict and the bounded rerun), and the
// idents (CREATE IDENT, the password alteration, logins with the result).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/definition_executor.h"
#include "ddl/idents.h"
#include "ddl/tests/started/losing_commit.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_definition_fixture.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// ---- The dispatch and the skeleton, through the compiler's definition
// services: a stand-in qqrtex changes or runs the node, then the real one.

int32_t g_kind = 0;
void WithKind(SqlCompileCtx* ctx, int32_t builder_block) {
  qqwswb(ctx, 1);
  const int32_t node = WsWord(ctx, ctx->parse_root, STN_ROOT_TOP);
  WsWord(ctx, node, STN_KIND) = g_kind;
  qqrtex(ctx, builder_block);
}

// Swaps only the qqrtex entry of the definition services for one scope. The services the nullptr
// call returns are kept in old, and the destructor puts them back. A failing ASSERT that leaves a
// test early still restores them for the tests after it.
struct ServicesSwap {
  explicit ServicesSwap(void (*run)(SqlCompileCtx*, int32_t)) {
    SqlDefinitionServices s = SqlInstallDefinitionServices(nullptr);
    old = s;
    s.qqrtex = run;
    SqlInstallDefinitionServices(&s);
  }
  ~ServicesSwap() { SqlInstallDefinitionServices(&old); }
  SqlDefinitionServices old;
};

TEST_F(StartedDefinitionsTest, KindsWithoutExecutorAreTheInternalError19244) {
  ServicesSwap swap(WithKind);
  // Each kind in the list reaches the dispatch with no executor for it. Each run answers the
  // internal error alone and creates no ident, checked by the name built from the kind, e.g.
  // NO_KIND_21.
  for (int32_t kind : {0, 21, 49, 33, 40}) {
    g_kind = kind;
    SqlRunResult r = Define("CREATE IDENT NO_KIND_" + std::to_string(kind) + " AS GROUP");
    ASSERT_EQ(r.codes.size(), 1u) << kind;
    EXPECT_EQ(r.codes[0], -19244) << kind;
    EXPECT_EQ(r.texts[0], "N\tQRT: qqrtex") << kind;
    EXPECT_TRUE(Objects("NO_KIND_" + std::to_string(kind)).empty());
  }
}

// A step that creates an ident, then answers `g_status`.
int32_t g_status = 0;
int32_t g_steps = 0;
// Runs one step through RunDefinition. The step creates STEP_IDENT in the caller's session and
// answers the status DDCreIdent left in pb[0] when that is nonzero, else g_status. A test can thus
// end an otherwise good step with any status. The second callable answers false for every status.
void StepThenStatus(SqlCompileCtx* ctx, int32_t) {
  RunDefinition(
      ctx, 0,
      [&] {
        ++g_steps;
        int32_t pb[2] = {0, ctx->session};
        // 10 and 2 are the byte counts of "STEP_IDENT" and "pw". g_steps counts the runs of the
        // step, which the rerun test reads.
        DDCreIdent(DefinitionBase(), pb, "STEP_IDENT", 10, "pw", 2, kIdentUser, false);
        return pb[0] != 0 ? pb[0] : g_status;
      },
      [](int32_t) { return false; });
}

TEST_F(StartedDefinitionsTest, UnmappedStatusIsTheInternalError19255AndRollsBack) {
  ServicesSwap swap(StepThenStatus);
  g_status = 99;
  SqlRunResult r = Define("CREATE IDENT IGNORED AS GROUP");
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], -19255);
  // The text names the internal routine, then the raw status 99 after the separator.
  EXPECT_EQ(r.texts[0], std::string("N\tQRT: qrlilo") + kSep + "N\t99");
  EXPECT_TRUE(Objects("STEP_IDENT").empty());
  EXPECT_NE(Login("STEP_IDENT", "pw"), 0);
}

using losing_commit::LosingCommit;

// Sets the shared losing_commit counters and g_steps before LosingCommit is installed, so every
// count a test reads starts from its own run. The destructor reinstalls the previous commit.
struct CommitSwap {
  explicit CommitSwap(int32_t losses) {
    losing_commit::losses = losses;
    losing_commit::commits = 0;
    g_steps = 0;
    old = DdlSetDefinitionCommit(LosingCommit);
  }
  ~CommitSwap() { DdlSetDefinitionCommit(old); }
  DefinitionCommit old;
};

TEST_F(StartedDefinitionsTest, LostCommitRunsTheDefinitionAgainOnce) {
  ServicesSwap swap(StepThenStatus);
  g_status = 0;
  {
    // With one lost commit, the first run's work is dropped and the definition runs again. That
    // second commit holds, so the step ran twice and two commits were tried.
    CommitSwap commit(1);
    SqlRunResult r = Define("CREATE IDENT IGNORED AS GROUP");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.codes.empty());
    EXPECT_EQ(g_steps, 2);
    EXPECT_EQ(losing_commit::commits, 2);
  }
  // Only one object row exists: the first run's ident was not kept, so the second run's creation
  // found the name free.
  const auto objects = Objects("STEP_IDENT");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(Login("STEP_IDENT", "pw"), 0);
}

TEST_F(StartedDefinitionsTest, CommitLostEveryTimeIsReportedAfterTheLastRun) {
  SqlRunResult r;
  {
    // The losses exceed the run limit, so the commits stop at kDefinitionRunLimit and the last
    // conflict reaches the client. This test goes through the real qqrtex.
    CommitSwap commit(1000);
    r = Define("CREATE IDENT ALWAYS_LOST AS USER IDENTIFIED 'pw'");
    EXPECT_EQ(losing_commit::commits, kDefinitionRunLimit);
  }
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], ERR_TRANSACTION_CONFLICT);
  EXPECT_TRUE(Objects("ALWAYS_LOST").empty());
  // Nothing was left open: the next definition runs.
  EXPECT_EQ(Define("CREATE IDENT ALWAYS_LOST AS USER IDENTIFIED 'pw'").status, 0);
  EXPECT_EQ(Login("ALWAYS_LOST", "pw"), 0);
}

// ---- Idents.

TEST_F(StartedDefinitionsTest, ReservedIdentNamesAre12558WhateverTheType) {
  // The quotes carry each name to the check as written, case and underscore included. All three
  // types get the same code and text, so the refusal does not depend on the type.
  for (const char* name : {"PUBLIC", "SYSTEM", "_SYSTEM", "ODBC", "ZAVOR"}) {
    for (const char* type : {"GROUP", "USER IDENTIFIED 'pw'", "OS_USER"}) {
      SqlRunResult r = Define(std::string("CREATE IDENT \"") + name + "\" AS " + type);
      ASSERT_EQ(r.codes.size(), 1u) << name << " " << type;
      EXPECT_EQ(r.codes[0], -12558);
      EXPECT_EQ(r.texts[0], std::string("I\t") + name);
    }
  }
}

// WITH SCHEMA yields two object rows, the ident first and then its schema, whose id is the ident's
// plus one, e.g. 120 and 121.
TEST_F(StartedDefinitionsTest, UserWithSchemaGetsIdentAndSchemaOfConsecutiveIds) {
  ASSERT_EQ(Define("CREATE IDENT SCHEMA_OWNER AS USER IDENTIFIED 'owner1' WITH SCHEMA").status, 0);
  const auto objects = Objects("SCHEMA_OWNER");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0][1], "IDENT");
  EXPECT_EQ(objects[1][1], "SCHEMA");
  EXPECT_EQ(std::stoi(objects[1][0]), std::stoi(objects[0][0]) + 1);
  const auto idents =
      Rows("SELECT IDENT_ID, IDENT_TYPE FROM SYSTEM.IDENTS WHERE IDENT_NAME = 'SCHEMA_OWNER'");
  ASSERT_EQ(idents.size(), 1u);
  EXPECT_EQ(idents[0][0], objects[0][0]);
  EXPECT_EQ(idents[0][1], "USER");
  EXPECT_EQ(Rows("SELECT SCHEMA_ID FROM SYSTEM.SCHEMATA WHERE SCHEMA_ID = " + objects[1][0]).size(),
            1u);
  // A second one of the name: the ident exists.
  SqlRunResult again = Define("CREATE IDENT SCHEMA_OWNER AS GROUP");
  // A name already taken answers -12558 just as a reserved one does, and the object count stays at
  // two.
  ASSERT_EQ(again.codes.size(), 1u);
  EXPECT_EQ(again.codes[0], -12558);
  EXPECT_EQ(Objects("SCHEMA_OWNER").size(), 2u);
}

// Without WITH SCHEMA a group gets one object row. OS_ONE gets two, and an OS user accepts a
// password.
TEST_F(StartedDefinitionsTest, GroupWithoutSchemaAndOsUserWithoutPasswordStoresNull) {
  ASSERT_EQ(Define("CREATE IDENT SOME_GROUP AS GROUP").status, 0);
  ASSERT_EQ(Define("CREATE IDENT OS_ONE AS OS_USER WITH SCHEMA").status, 0);
  ASSERT_EQ(Define("CREATE IDENT OS_TWO AS OS_USER IDENTIFIED 'x'").status, 0);
  EXPECT_EQ(Objects("SOME_GROUP").size(), 1u);
  EXPECT_EQ(Objects("OS_ONE").size(), 2u);
  EXPECT_TRUE(Begin(admin_) == 0);
  SqlRunResult r = SqlRun(base_, admin_,
                          "SELECT IDENT_NAME, PASSWORD FROM SYSTEM.IDENTS WHERE IDENT_NAME IN "
                          "('SOME_GROUP', 'OS_ONE', 'OS_TWO') ORDER BY IDENT_NAME");
  EXPECT_EQ(End(admin_, 1), 0);
  ASSERT_EQ(r.rows.size(), 3u);
  // OS_ONE: NULL; OS_TWO: a scrambled field; SOME_GROUP: 18 blanks.
  EXPECT_EQ(r.rows[0][1][0], 255);
  EXPECT_EQ(r.rows[1][1][0], 0);
  EXPECT_NE(std::string(r.rows[1][1].begin() + 1, r.rows[1][1].end()), std::string(18, ' '));
  EXPECT_EQ(std::string(r.rows[2][1].begin() + 1, r.rows[2][1].end()), std::string(18, ' '));
}

TEST_F(StartedDefinitionsTest, NewUserLogsInAndAfterAlterWithTheNewPasswordOnly) {
  ASSERT_EQ(Define("CREATE IDENT LOGIN_USER AS USER IDENTIFIED 'first1'").status, 0);
  EXPECT_EQ(Login("LOGIN_USER", "first1"), 0);
  EXPECT_NE(Login("LOGIN_USER", "second2"), 0);
  // The alteration replaces the password; afterwards the old one no longer logs in.
  ASSERT_EQ(Define("ALTER IDENT LOGIN_USER IDENTIFIED 'second2'").status, 0);
  EXPECT_EQ(Login("LOGIN_USER", "second2"), 0);
  EXPECT_NE(Login("LOGIN_USER", "first1"), 0);
  SqlRunResult missing = Define("ALTER IDENT NOBODY_HERE IDENTIFIED 'x'");
  ASSERT_EQ(missing.codes.size(), 1u);
  EXPECT_EQ(missing.codes[0], -12564);
  EXPECT_EQ(missing.texts[0], "I\tNOBODY_HERE");
  ASSERT_EQ(Define("CREATE IDENT PW_GROUP AS GROUP").status, 0);
  // A group has no password, so IDENTIFIED on it is refused with -12506.
  SqlRunResult group = Define("ALTER IDENT PW_GROUP IDENTIFIED 'x'");
  ASSERT_EQ(group.codes.size(), 1u);
  EXPECT_EQ(group.codes[0], -12506);
}

// A session changes its own ident's password; another ident's takes the
// IDENT privilege, or any user could take over any login. Refused alike
// whether or not the ident is there.
TEST_F(StartedDefinitionsTest, AnotherIdentsPasswordTakesTheIdentPrivilege) {
  ASSERT_EQ(Define("CREATE IDENT PW_VICTIM AS USER IDENTIFIED 'victim1'").status, 0);
  // The expected text ends with the target name after A\t, so each pass appends its own name.
  const std::string refused = std::string("I\t") + kStartedUser + kSep + "M\tIDENT" + kSep + "A\t";
  for (const std::string name : {"PW_VICTIM", "NOBODY_THERE"}) {
    SqlRunResult r = Define("ALTER IDENT " + name + " IDENTIFIED 'taken1'", user_);
    ASSERT_EQ(r.codes.size(), 1u) << name;
    EXPECT_EQ(r.codes[0], -12502) << name;
    EXPECT_EQ(r.texts[0], refused + name);
  }
  // The refused alterations left the victim's password as it was.
  EXPECT_EQ(Login("PW_VICTIM", "victim1"), 0);
  EXPECT_NE(Login("PW_VICTIM", "taken1"), 0);
  // Its own password, in a session of its own login, without the privilege.
  const StartedDatabase& db = TheStartedDatabase();
  // A new channel number from ++channel_ keeps this login apart from the fixture's sessions. own
  // receives the session of the victim's own login.
  const int32_t cha = ServerNewChannel(db.run, ++channel_);
  int32_t own = 0;
  ASSERT_EQ(ServerLogin(db.run, cha, "PW_VICTIM", "victim1", &own), 0);
  EXPECT_EQ(Define("ALTER IDENT PW_VICTIM IDENTIFIED 'victim2'", own).status, 0);
  ServerLogout(db.run, own);
  EXPECT_EQ(Login("PW_VICTIM", "victim2"), 0);
  EXPECT_NE(Login("PW_VICTIM", "victim1"), 0);
}

TEST_F(StartedDefinitionsTest, IdentWithoutPrivilegeIs12502NamingTheCurrentIdent) {
  SqlRunResult r = Define("CREATE IDENT BY_PLAIN AS GROUP", user_);
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], -12502);
  EXPECT_EQ(r.texts[0], std::string("I\t") + kStartedUser + kSep + "M\tIDENT");
  EXPECT_TRUE(Objects("BY_PLAIN").empty());
}

TEST_F(StartedDefinitionsTest, PasswordPastItsFieldIsRefusedNotCut) {
  // Nineteen characters is one more than the 18 bytes a group's field showed. The compiled
  // statement answers -12123 and makes no ident.
  SqlRunResult r = Define("CREATE IDENT LONG_PW AS USER IDENTIFIED '1234567890123456789'");
  ASSERT_FALSE(r.codes.empty());
  EXPECT_EQ(r.codes[0], -12123);
  EXPECT_TRUE(Objects("LONG_PW").empty());
  int32_t pb[2] = {0, admin_};
  ASSERT_EQ(Begin(admin_), 0);
  // The same password handed straight to DDCreIdent is refused there too, with -19113. The length
  // is therefore checked on both paths.
  DDCreIdent(base_, pb, "LONG_PW", 7, "1234567890123456789", 19, kIdentUser, false);
  EXPECT_EQ(pb[0], -19113);
  EXPECT_EQ(End(admin_, 1), 0);
}

}  // namespace
