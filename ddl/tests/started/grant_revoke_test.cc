// GRANT and REVOKE end to end: the administrator and idents logged in as
// real logins make them over the client, on the created and started
// database. What another ident may read and change follows the privilege
// rows a grant writes and a revoke removes; a revoke takes what rested on
// the privilege with it (the same privilege passed on, the views over it)
// under CASCADE and refuses under RESTRICT; the refusals and warnings are
// the system's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::AsText;
using client_test::Rows;

// The code of a refused privilege: the compiler's "no privilege".
constexpr int32_t kNoPrivilege = -12270;

class GrantRevokeTest : public client_test::AdminClientTest {
 protected:
  // A statement of the administrator's, or of a connection's.
  client::SqlOutcome Run(const std::string& sql) { return RunAs(conn_, sql); }
  static client::SqlOutcome RunAs(ClientConnection& c, const std::string& sql) {
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    // The statement's transaction ends (a refused one's too), so that the
    // session's next statement sees what others committed meanwhile.
    if (o.status == 0)
      EXPECT_EQ(c.session->Commit(), 0) << sql;
    else
      c.session->Rollback();
    return o;
  }
  void Ok(const std::string& sql) { OkAs(conn_, sql); }
  static void OkAs(ClientConnection& c, const std::string& sql) {
    const client::SqlOutcome o = RunAs(c, sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  // The first condition's code of a statement (0 when it ran).
  static int32_t Code(const client::SqlOutcome& o) {
    if (o.status == 0) return 0;
    return o.conditions.empty() ? o.status : o.conditions[0].native_error;
  }
  int32_t CodeOf(const std::string& sql) { return Code(Run(sql)); }
  static int32_t CodeAs(ClientConnection& c, const std::string& sql) { return Code(RunAs(c, sql)); }
  // A statement's warnings: the codes of the warnings it left.
  static std::vector<int32_t> Warnings(ClientConnection& c, const std::string& sql) {
    client::Statement s(c.session.get());
    const int32_t status = s.Prepare(sql);
    EXPECT_GE(status, 0) << sql;
    std::vector<client::Condition> conditions;
    c.session->Diagnostics(&conditions);
    std::vector<int32_t> codes;
    // Warnings are of SQLSTATE class 01 (a definition that removed rows
    // also leaves a condition of class 00).
    for (const client::Condition& k : conditions)
      if (k.sqlstate.rfind("01", 0) == 0) codes.push_back(k.native_error);
    EXPECT_EQ(c.session->Commit(), 0);
    return codes;
  }
  Rows Query(const std::string& sql) { return QueryAs(conn_, sql); }
  static Rows QueryAs(ClientConnection& c, const std::string& sql) {
    const client::SqlOutcome o = RunAs(c, sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    Rows rows = AsText(o.rows);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // A routine or trigger defined by `c` (prepared as a definition and
  // committed): its first condition's code, 0 when it was stored.
  static int32_t DefineAs(ClientConnection& c, const std::string& text) {
    client::Statement s(c.session.get());
    client::PrepareOptions options;
    options.kind = 3;
    if (s.Prepare(text, options) >= 0) return c.session->Commit();
    std::vector<client::Condition> conditions;
    c.session->Diagnostics(&conditions);
    c.session->Rollback();
    return conditions.empty() ? -1 : conditions[0].native_error;
  }
  // A user ident with a schema of its name, logged in.
  ClientConnection User(const std::string& name) {
    Ok("CREATE IDENT " + name + " AS USER IDENTIFIED '" + Password(name) + "' WITH SCHEMA");
    return LoggedIn(name, Password(name));
  }
  static std::string Password(const std::string& name) {
    return "pw" + name.substr(name.size() - 2);
  }
  // SYSADM.<name> (A INTEGER key, B INTEGER, C CHAR(10)) with two rows.
  void Table(const std::string& name) {
    Ok("CREATE TABLE SYSADM." + name + " (A INTEGER PRIMARY KEY, B INTEGER, C CHAR(10))");
    Ok("INSERT INTO SYSADM." + name + " (A, B, C) VALUES (1, 10, 'one')");
    Ok("INSERT INTO SYSADM." + name + " (A, B, C) VALUES (2, 20, 'two')");
  }
  // The table privilege rows of a table: privilege, grantee, grantor,
  // grantable.
  Rows TableGrants(const std::string& schema, const std::string& name) {
    return Query(
        "SELECT P.PRIVILEGE_TYPE, P.GRANTEE, P.GRANTOR, P.IS_GRANTABLE FROM "
        "SYSTEM.TABLE_PRIVILEGES P, SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND "
        "O.OBJECT_SCHEMA = '" +
        schema + "' AND O.OBJECT_NAME = '" + name + "' AND P.GRANTOR <> '_SYSTEM'");
  }
  Rows Objects(const std::string& name) {
    return Query("SELECT OBJECT_SCHEMA, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" +
                 name + "'");
  }
};

// Another ident's SELECT, INSERT, UPDATE and DELETE are refused with the
// privilege code until granted, run once granted, and are refused again
// once revoked.
TEST_F(GrantRevokeTest, AnotherIdentsStatementsFollowTheGrantsRows) {
  Table("GA_T");
  ClientConnection u = User("GA_U1");
  EXPECT_EQ(CodeAs(u, "SELECT A FROM SYSADM.GA_T"), kNoPrivilege);
  Ok("GRANT SELECT ON SYSADM.GA_T TO GA_U1");
  EXPECT_EQ(QueryAs(u, "SELECT A, B FROM SYSADM.GA_T"), (Rows{{"1", "10"}, {"2", "20"}}));
  EXPECT_EQ(CodeAs(u, "INSERT INTO SYSADM.GA_T (A, B, C) VALUES (3, 30, 'x')"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u, "UPDATE SYSADM.GA_T SET B = 11 WHERE A = 1"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u, "DELETE FROM SYSADM.GA_T WHERE A = 2"), kNoPrivilege);
  Ok("GRANT INSERT, DELETE, UPDATE (B) ON SYSADM.GA_T TO GA_U1");
  OkAs(u, "INSERT INTO SYSADM.GA_T (A, B, C) VALUES (3, 30, 'x')");
  OkAs(u, "UPDATE SYSADM.GA_T SET B = 11 WHERE A = 1");
  // UPDATE was granted on B alone.
  EXPECT_EQ(CodeAs(u, "UPDATE SYSADM.GA_T SET C = 'c' WHERE A = 1"), kNoPrivilege);
  OkAs(u, "DELETE FROM SYSADM.GA_T WHERE A = 2");
  EXPECT_EQ(Query("SELECT A, B, C FROM SYSADM.GA_T"), (Rows{{"1", "11", "one"}, {"3", "30", "x"}}));
  Ok("REVOKE SELECT ON SYSADM.GA_T FROM GA_U1");
  EXPECT_EQ(CodeAs(u, "SELECT A FROM SYSADM.GA_T"), kNoPrivilege);
  Ok("REVOKE INSERT, DELETE, UPDATE ON SYSADM.GA_T FROM GA_U1");
  EXPECT_EQ(CodeAs(u, "INSERT INTO SYSADM.GA_T (A, B, C) VALUES (4, 40, 'y')"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u, "DELETE FROM SYSADM.GA_T WHERE A = 3"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u, "UPDATE SYSADM.GA_T SET B = 12 WHERE A = 1"), kNoPrivilege);
  EXPECT_EQ(TableGrants("SYSADM", "GA_T"), Rows{});
  // ALL: every privilege the grantor holds; its revoke, all of them, one
  // warning when none was there.
  Ok("GRANT ALL PRIVILEGES ON SYSADM.GA_T TO GA_U1");
  OkAs(u, "UPDATE SYSADM.GA_T SET C = 'c' WHERE A = 1");
  EXPECT_EQ(QueryAs(u, "SELECT A, C FROM SYSADM.GA_T"), (Rows{{"1", "c"}, {"3", "x"}}));
  EXPECT_EQ(Warnings(conn_, "REVOKE ALL ON SYSADM.GA_T FROM GA_U1"), (std::vector<int32_t>{}));
  EXPECT_EQ(TableGrants("SYSADM", "GA_T"), Rows{});
  EXPECT_EQ(Warnings(conn_, "REVOKE ALL ON SYSADM.GA_T FROM GA_U1"), (std::vector<int32_t>{56}));
  EXPECT_EQ(CodeAs(u, "SELECT A FROM SYSADM.GA_T"), kNoPrivilege);
}

// The same statement text compiled by one ident and then by another gets
// each its own answer, however often it was compiled before: a privilege
// one holds is not the other's, a grant to PUBLIC reaches both once
// committed and not before, its revoke takes it from the one that holds
// nothing else; an unqualified name is each ident's own schema's table.
TEST_F(GrantRevokeTest, OneIdentsCompileAnswersNothingForAnother) {
  Table("LKC_T");
  ClientConnection u1 = User("LKC_U1");
  ClientConnection u2 = User("LKC_U2");
  const std::string read = "SELECT A FROM SYSADM.LKC_T";
  Ok("GRANT SELECT ON SYSADM.LKC_T TO LKC_U1");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(QueryAs(u1, read), (Rows{{"1"}, {"2"}})) << round;
    EXPECT_EQ(CodeAs(u2, read), kNoPrivilege) << round;
  }
  // Granted and not committed: the grantee compiles as before.
  ASSERT_EQ(client::RunSql(conn_.session.get(), "GRANT SELECT ON SYSADM.LKC_T TO PUBLIC").status,
            0);
  EXPECT_EQ(CodeAs(u2, read), kNoPrivilege);
  ASSERT_EQ(conn_.session->Commit(), 0);
  EXPECT_EQ(QueryAs(u2, read), (Rows{{"1"}, {"2"}}));
  Ok("REVOKE SELECT ON SYSADM.LKC_T FROM PUBLIC");
  EXPECT_EQ(CodeAs(u2, read), kNoPrivilege);
  EXPECT_EQ(QueryAs(u1, read), (Rows{{"1"}, {"2"}}));
  Ok("GRANT TABLE ON DATABANK USERDB TO LKC_U1, LKC_U2");
  OkAs(u1, "CREATE TABLE LKC_OWN (X INTEGER)");
  OkAs(u1, "INSERT INTO LKC_OWN VALUES (1)");
  OkAs(u2, "CREATE TABLE LKC_OWN (Y INTEGER, Z INTEGER)");
  OkAs(u2, "INSERT INTO LKC_OWN VALUES (2, 3)");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(QueryAs(u1, "SELECT * FROM LKC_OWN"), (Rows{{"1"}})) << round;
    EXPECT_EQ(QueryAs(u2, "SELECT * FROM LKC_OWN"), (Rows{{"2", "3"}})) << round;
  }
}

// A column's grant option is that column's own: UPDATE (B) with it and
// UPDATE (C) without let the grantee pass on B alone (C warns 57, nothing
// written); a grant of C again without the option keeps B's.
TEST_F(GrantRevokeTest, AColumnsGrantOptionIsItsOwn) {
  Table("GQ_T");
  ClientConnection u1 = User("GQ_U1");
  ClientConnection u2 = User("GQ_U2");
  Ok("GRANT UPDATE (B) ON SYSADM.GQ_T TO GQ_U1 WITH GRANT OPTION");
  Ok("GRANT UPDATE (C) ON SYSADM.GQ_T TO GQ_U1");
  const std::string columns =
      "SELECT P.COLUMN_NAME, P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.COLUMN_PRIVILEGES P, "
      "SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'GQ_T' AND "
      "P.GRANTOR <> '_SYSTEM' AND P.PRIVILEGE_TYPE = 'UPDATE'";
  EXPECT_EQ(Query(columns), (Rows{{"B", "GQ_U1", "YES"}, {"C", "GQ_U1", "NO"}}));
  EXPECT_EQ(Warnings(u1, "GRANT UPDATE (C) ON SYSADM.GQ_T TO GQ_U2"), (std::vector<int32_t>{57}));
  OkAs(u1, "GRANT UPDATE (B) ON SYSADM.GQ_T TO GQ_U2");
  EXPECT_EQ(Query(columns),
            (Rows{{"B", "GQ_U1", "YES"}, {"B", "GQ_U2", "NO"}, {"C", "GQ_U1", "NO"}}));
  OkAs(u2, "UPDATE SYSADM.GQ_T SET B = 5");
  EXPECT_EQ(CodeAs(u2, "UPDATE SYSADM.GQ_T SET C = 'c'"), kNoPrivilege);
  // Again without the option: B stays grantable, C still is not.
  Ok("GRANT UPDATE (B) ON SYSADM.GQ_T TO GQ_U1");
  Ok("GRANT UPDATE (C) ON SYSADM.GQ_T TO GQ_U1");
  EXPECT_EQ(Query(columns),
            (Rows{{"B", "GQ_U1", "YES"}, {"B", "GQ_U2", "NO"}, {"C", "GQ_U1", "NO"}}));
  EXPECT_EQ(Warnings(u1, "GRANT UPDATE (C) ON SYSADM.GQ_T TO GQ_U2"), (std::vector<int32_t>{57}));
  // The whole grant's revoke takes what was passed on.
  Ok("REVOKE UPDATE ON SYSADM.GQ_T FROM GQ_U1 CASCADE");
  EXPECT_EQ(Query(columns), Rows{});
  EXPECT_EQ(CodeAs(u2, "UPDATE SYSADM.GQ_T SET B = 6"), kNoPrivilege);
}

// WITH GRANT OPTION lets the grantee pass the privilege on; without it a
// grant writes nothing and warns (57), and the next grantee goes on. A
// revoke takes the privilege from everyone it was passed on to (CASCADE),
// or is refused with nothing changed (RESTRICT); GRANT OPTION FOR takes
// only the right to pass it on, and what was passed on with it.
TEST_F(GrantRevokeTest, GrantOptionPassesOnAndRevokeCascadesDownTheChain) {
  Table("GB_T");
  ClientConnection u1 = User("GB_U1");
  ClientConnection u2 = User("GB_U2");
  ClientConnection u3 = User("GB_U3");
  Ok("GRANT SELECT ON SYSADM.GB_T TO GB_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT SELECT ON SYSADM.GB_T TO GB_U2 WITH GRANT OPTION");
  OkAs(u2, "GRANT SELECT ON SYSADM.GB_T TO GB_U3");
  // GB_U3 holds SELECT but may not pass it on: a warning for each grantee,
  // nothing written.
  EXPECT_EQ(Warnings(u3, "GRANT SELECT ON SYSADM.GB_T TO GB_U1, GB_U2"),
            (std::vector<int32_t>{57, 57}));
  EXPECT_EQ(QueryAs(u3, "SELECT A FROM SYSADM.GB_T"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(TableGrants("SYSADM", "GB_T"), (Rows{{"SELECT", "GB_U1", "SYSADM", "YES"},
                                                 {"SELECT", "GB_U2", "GB_U1", "YES"},
                                                 {"SELECT", "GB_U3", "GB_U2", "NO"}}));
  const Rows before = TableGrants("SYSADM", "GB_T");
  // RESTRICT: GB_U1 passed it on.
  EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GB_T FROM GB_U1 RESTRICT"), -12592);
  EXPECT_EQ(CodeOf("REVOKE GRANT OPTION FOR SELECT ON SYSADM.GB_T FROM GB_U1 RESTRICT"), -12592);
  EXPECT_EQ(TableGrants("SYSADM", "GB_T"), before);
  // The grant option alone: GB_U1 keeps SELECT, what it passed on goes.
  Ok("REVOKE GRANT OPTION FOR SELECT ON SYSADM.GB_T FROM GB_U1 CASCADE");
  EXPECT_EQ(TableGrants("SYSADM", "GB_T"), (Rows{{"SELECT", "GB_U1", "SYSADM", "NO"}}));
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM SYSADM.GB_T"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(CodeAs(u2, "SELECT A FROM SYSADM.GB_T"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u3, "SELECT A FROM SYSADM.GB_T"), kNoPrivilege);
  EXPECT_EQ(Warnings(u1, "GRANT SELECT ON SYSADM.GB_T TO GB_U2"), (std::vector<int32_t>{57}));
  // Again down the chain, then the privilege itself by CASCADE.
  Ok("GRANT SELECT ON SYSADM.GB_T TO GB_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT SELECT ON SYSADM.GB_T TO GB_U2 WITH GRANT OPTION");
  OkAs(u2, "GRANT SELECT ON SYSADM.GB_T TO GB_U3");
  Ok("REVOKE SELECT ON SYSADM.GB_T FROM GB_U1 CASCADE");
  EXPECT_EQ(TableGrants("SYSADM", "GB_T"), Rows{});
  for (ClientConnection* c : {&u1, &u2, &u3})
    EXPECT_EQ(CodeAs(*c, "SELECT A FROM SYSADM.GB_T"), kNoPrivilege);
  // A holder that keeps the privilege from another grantor keeps what it
  // passed on.
  Ok("GRANT SELECT ON SYSADM.GB_T TO GB_U1, GB_U2 WITH GRANT OPTION");
  // A grant without grant option takes none away.
  Ok("GRANT SELECT ON SYSADM.GB_T TO GB_U1");
  EXPECT_EQ(Warnings(u1, "GRANT SELECT ON SYSADM.GB_T TO GB_U3"), (std::vector<int32_t>{}));
  OkAs(u2, "GRANT SELECT ON SYSADM.GB_T TO GB_U3");
  OkAs(u1, "REVOKE SELECT ON SYSADM.GB_T FROM GB_U3");
  EXPECT_EQ(QueryAs(u3, "SELECT A FROM SYSADM.GB_T"), (Rows{{"1"}, {"2"}}));
  // A revoke finding nothing warns (56) and the next grantee goes on.
  EXPECT_EQ(Warnings(u1, "REVOKE SELECT ON SYSADM.GB_T FROM GB_U2, GB_U3"),
            (std::vector<int32_t>{56, 56}));
  OkAs(u2, "REVOKE SELECT ON SYSADM.GB_T FROM GB_U3");
  EXPECT_EQ(CodeAs(u3, "SELECT A FROM SYSADM.GB_T"), kNoPrivilege);
}

// A view's creator passes on only what he holds grantable on what the
// view reads. A revoke of the privilege a view rests on is refused under
// RESTRICT and drops the view (and what was granted on it) under CASCADE.
TEST_F(GrantRevokeTest, ViewsRestOnTheirCreatorsPrivileges) {
  Table("GC_T");
  ClientConnection u1 = User("GC_U1");
  ClientConnection u2 = User("GC_U2");
  Ok("GRANT SELECT ON SYSADM.GC_T TO GC_U1");
  OkAs(u1, "CREATE VIEW GC_V AS SELECT A, B FROM SYSADM.GC_T WHERE A > 1");
  // SELECT on the view is not GC_U1's to pass on.
  EXPECT_EQ(Warnings(u1, "GRANT SELECT ON GC_V TO GC_U2"), (std::vector<int32_t>{57}));
  EXPECT_EQ(CodeAs(u2, "SELECT A FROM GC_U1.GC_V"), kNoPrivilege);
  // Made over a grantable SELECT, it is.
  Ok("GRANT SELECT ON SYSADM.GC_T TO GC_U1 WITH GRANT OPTION");
  OkAs(u1, "CREATE VIEW GC_W AS SELECT A, C FROM SYSADM.GC_T");
  OkAs(u1, "GRANT SELECT ON GC_W TO GC_U2");
  EXPECT_EQ(QueryAs(u2, "SELECT A, C FROM GC_U1.GC_W"), (Rows{{"1", "one"}, {"2", "two"}}));
  const Rows before = Objects("GC_W");
  EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GC_T FROM GC_U1 RESTRICT"), -12592);
  EXPECT_EQ(Objects("GC_W"), before);
  EXPECT_EQ(QueryAs(u2, "SELECT A FROM GC_U1.GC_W"), (Rows{{"1"}, {"2"}}));
  Ok("REVOKE SELECT ON SYSADM.GC_T FROM GC_U1 CASCADE");
  EXPECT_EQ(Objects("GC_V"), Rows{});
  EXPECT_EQ(Objects("GC_W"), Rows{});
  EXPECT_EQ(CodeAs(u1, "SELECT A FROM SYSADM.GC_T"), kNoPrivilege);
  EXPECT_NE(CodeAs(u2, "SELECT A FROM GC_U1.GC_W"), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES P WHERE P.GRANTEE = 'GC_U2'"),
            (Rows{{"0"}}));
}

// The refusals of GRANT and REVOKE, each writing nothing.
TEST_F(GrantRevokeTest, RefusalsWriteNothing) {
  Table("GD_T");
  ClientConnection u1 = User("GD_U1");
  Ok("CREATE IDENT GD_G AS GROUP");
  struct Case {
    const char* sql;
    int32_t code;
    const char* names;  // a text the message holds
  } cases[] = {
      {"GRANT SELECT ON SYSADM.GD_T TO SYSADM", -12520, ""},
      {"REVOKE SELECT ON SYSADM.GD_T FROM SYSADM", -12509, ""},
      {"GRANT SELECT ON SYSADM.GD_T TO GD_U1, GD_NOBODY", -12564, "GD_NOBODY"},
      {"REVOKE SELECT ON SYSADM.GD_T FROM GD_NOBODY", -12564, "GD_NOBODY"},
      {"GRANT UPDATE (B, NOCOLUMN) ON SYSADM.GD_T TO GD_U1", -12540, "NOCOLUMN"},
      {"REVOKE UPDATE (NOCOLUMN) ON SYSADM.GD_T FROM GD_U1", -12540, "NOCOLUMN"},
      {"GRANT SELECT ON SYSADM.GD_NOTABLE TO GD_U1", -12501, "SYSADM.GD_NOTABLE"},
      {"GRANT MEMBER ON IDENT PUBLIC TO GD_U1", -12553, ""},
      {"GRANT MEMBER ON IDENT GD_G TO PUBLIC", -12554, ""},
      {"GRANT MEMBER ON IDENT GD_G TO GD_G", -12510, ""},
      {"GRANT IDENT TO SYSADM", -12520, ""},
      {"REVOKE IDENT FROM SYSADM", -12509, ""},
      {"GRANT IDENT TO GD_NOBODY", -12564, "GD_NOBODY"},
      // No privilege row has a kind for a schema's use or a module.
      {"GRANT USAGE ON SCHEMA GD_U1 TO GD_U1", -19089, ""},
      {"REVOKE USAGE ON SCHEMA GD_U1 FROM GD_U1", -19089, ""},
      {"GRANT EXECUTE ON MODULE GD_M TO GD_U1", -19089, ""},
  };
  const Rows before = Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES");
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  for (const Case& c : cases) {
    const client::SqlOutcome o = Run(c.sql);
    EXPECT_EQ(Code(o), c.code) << c.sql;
    if (!o.conditions.empty()) {
      EXPECT_NE(o.conditions[0].message.find(c.names), std::string::npos)
          << c.sql << ": " << o.conditions[0].message;
    }
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES"), before);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges);
  // A table the grantor holds no privilege on is one it cannot see.
  EXPECT_EQ(CodeAs(u1, "GRANT SELECT ON SYSADM.GD_T TO SYSADM"), -12501);
}

// System privileges and TABLE on a databank: IDENT lets another ident
// make idents, TABLE on the user databank lets it make tables there; both
// are refused again once revoked (-12502), and a grant of what the grantor
// may not pass on warns (57).
TEST_F(GrantRevokeTest, SystemPrivilegesAndTableOnADatabank) {
  ClientConnection u1 = User("GE_U1");
  ClientConnection u2 = User("GE_U2");
  EXPECT_EQ(CodeAs(u1, "CREATE IDENT GE_X1 AS USER IDENTIFIED 'pwx1'"), -12502);
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GE_U1.GE_T (A INTEGER PRIMARY KEY) IN USERDB"), -12503);
  EXPECT_EQ(Warnings(conn_, "GRANT IDENT TO GE_U1"), (std::vector<int32_t>{}));
  EXPECT_EQ(Warnings(conn_, "GRANT TABLE ON DATABANK USERDB TO GE_U1 WITH GRANT OPTION"),
            (std::vector<int32_t>{}));
  OkAs(u1, "CREATE IDENT GE_X1 AS USER IDENTIFIED 'pwx1'");
  OkAs(u1, "CREATE TABLE GE_U1.GE_T (A INTEGER PRIMARY KEY) IN USERDB");
  OkAs(u1, "INSERT INTO GE_U1.GE_T (A) VALUES (1)");
  // IDENT was given without grant option; TABLE with it.
  EXPECT_EQ(Warnings(u1, "GRANT IDENT TO GE_U2"), (std::vector<int32_t>{57}));
  // Granted again without grant option, TABLE keeps the one it had.
  OkAs(conn_, "GRANT TABLE ON DATABANK USERDB TO GE_U1");
  OkAs(u1, "GRANT TABLE ON DATABANK USERDB TO GE_U2");
  OkAs(u2, "CREATE TABLE GE_U2.GE_T (A INTEGER PRIMARY KEY) IN USERDB");
  EXPECT_EQ(CodeAs(u2, "CREATE IDENT GE_X2 AS USER IDENTIFIED 'pwx2'"), -12502);
  EXPECT_EQ(CodeOf("GRANT TABLE ON DATABANK NODATABANK TO GE_U1"), -12517);
  // RESTRICT: GE_U1 passed TABLE on.
  EXPECT_EQ(CodeOf("REVOKE TABLE ON DATABANK USERDB FROM GE_U1 RESTRICT"), -12592);
  OkAs(u2, "CREATE TABLE GE_U2.GE_T2 (A INTEGER PRIMARY KEY) IN USERDB");
  Ok("REVOKE IDENT FROM GE_U1");
  Ok("REVOKE TABLE ON DATABANK USERDB FROM GE_U1 CASCADE");
  EXPECT_EQ(CodeAs(u1, "CREATE IDENT GE_X3 AS USER IDENTIFIED 'pwx3'"), -12502);
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GE_U1.GE_T3 (A INTEGER PRIMARY KEY) IN USERDB"), -12503);
  EXPECT_EQ(CodeAs(u2, "CREATE TABLE GE_U2.GE_T3 (A INTEGER PRIMARY KEY) IN USERDB"), -12503);
  // The tables made stay theirs.
  OkAs(u1, "INSERT INTO GE_U1.GE_T (A) VALUES (2)");
  EXPECT_EQ(Warnings(conn_, "REVOKE IDENT FROM GE_U1, GE_U2"), (std::vector<int32_t>{56, 56}));
}

// A group's TABLE on a databank and USAGE on a sequence reach its
// members: a member makes tables in the databank, named and as its default
// databank, and a column whose default takes the sequence's values; they
// go with the member's leaving.
TEST_F(GrantRevokeTest, AGroupsTableOnADatabankAndUsageReachItsMembers) {
  ClientConnection u1 = User("GG_U1");
  Ok("CREATE IDENT GG_G AS GROUP");
  Ok("GRANT MEMBER ON IDENT GG_G TO GG_U1");
  Ok("CREATE SEQUENCE SYSADM.GG_Q");
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GG_U1.GG_D (A INTEGER PRIMARY KEY)"), -12507);
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GG_U1.GG_T (A INTEGER PRIMARY KEY) IN USERDB"), -12503);
  Ok("GRANT TABLE ON DATABANK USERDB TO GG_G");
  OkAs(u1, "CREATE TABLE GG_U1.GG_T (A INTEGER PRIMARY KEY) IN USERDB");
  OkAs(u1, "CREATE TABLE GG_U1.GG_D (A INTEGER PRIMARY KEY)");
  const std::string with_sequence =
      "CREATE TABLE GG_U1.GG_S (A INTEGER PRIMARY KEY, B INTEGER DEFAULT NEXT_VALUE OF "
      "SYSADM.GG_Q) IN USERDB";
  EXPECT_EQ(CodeAs(u1, with_sequence), -12503);
  Ok("GRANT USAGE ON SEQUENCE SYSADM.GG_Q TO GG_G");
  OkAs(u1, with_sequence);
  EXPECT_EQ(QueryAs(u1, "SELECT COUNT(*) FROM GG_U1.GG_S"), (Rows{{"0"}}));
  // A domain, likewise: no USAGE is as no domain of the name.
  Ok("CREATE DOMAIN SYSADM.GG_DOM AS INTEGER CHECK (VALUE > 0)");
  const std::string with_domain =
      "CREATE TABLE GG_U1.GG_M (A INTEGER PRIMARY KEY, B SYSADM.GG_DOM) IN USERDB";
  EXPECT_EQ(CodeAs(u1, with_domain), -12561);
  Ok("GRANT USAGE ON DOMAIN SYSADM.GG_DOM TO GG_G");
  OkAs(u1, with_domain);
  EXPECT_EQ(CodeAs(u1, "INSERT INTO GG_U1.GG_M (A, B) VALUES (1, 0)"), -10102);
  Ok("REVOKE MEMBER ON IDENT GG_G FROM GG_U1");
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GG_U1.GG_T2 (A INTEGER PRIMARY KEY) IN USERDB"), -12503);
  EXPECT_EQ(CodeAs(u1, "CREATE TABLE GG_U1.GG_D2 (A INTEGER PRIMARY KEY)"), -12507);
}

// A holder keeps what it passed on of a system or object privilege only
// while a grantable row of its own leads back, grantor by grantor, to one
// the system gave (through a group or PUBLIC where a grant counts those):
// rows passed round a cycle of idents fall together once the row from
// outside the cycle goes; while one of them holds it from a supported
// grantor as well, the cycle stands. (PostgreSQL refuses the grant that
// closes such a cycle; after the revoke both come to the same rows.)
TEST_F(GrantRevokeTest, GrantsRoundACycleFallWithTheirSupport) {
  ClientConnection u1 = User("GP_U1");
  ClientConnection u2 = User("GP_U2");
  ClientConnection u3 = User("GP_U3");
  auto rows = [&](const std::string& privilege) {
    return Query(
        "SELECT GRANTEE, GRANTOR FROM SYSTEM.PRIVILEGES WHERE GRANTEE LIKE 'GP_U%' AND "
        "PRIVILEGE_TYPE = '" +
        privilege + "'");
  };
  // SCHEMA, a system privilege the administrator holds as _SYSTEM_ADM's.
  Ok("GRANT SCHEMA TO GP_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT SCHEMA TO GP_U2 WITH GRANT OPTION");
  OkAs(u2, "GRANT SCHEMA TO GP_U3 WITH GRANT OPTION");
  OkAs(u3, "GRANT SCHEMA TO GP_U1 WITH GRANT OPTION");
  OkAs(u3, "CREATE SCHEMA GP_S3");
  const Rows cycle = {{"GP_U1", "GP_U3"}, {"GP_U2", "GP_U1"}, {"GP_U3", "GP_U2"}};
  Rows all = cycle;
  all.push_back({"GP_U1", "SYSADM"});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(rows("SCHEMA"), all);
  EXPECT_EQ(CodeOf("REVOKE SCHEMA FROM GP_U1 RESTRICT"), -12592);
  EXPECT_EQ(rows("SCHEMA"), all);
  Ok("REVOKE SCHEMA FROM GP_U1 CASCADE");
  EXPECT_EQ(rows("SCHEMA"), Rows{});
  for (ClientConnection* c : {&u1, &u2, &u3}) EXPECT_EQ(CodeAs(*c, "CREATE SCHEMA GP_S4"), -12502);
  // A sequence's privilege round the same cycle, the third holding it
  // from the owner as well: the first's row from the owner goes, the
  // cycle stands on the third's; that one gone too, the cycle falls.
  Ok("CREATE SEQUENCE GP_Q");
  Ok("GRANT USAGE ON SEQUENCE GP_Q TO GP_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT USAGE ON SEQUENCE SYSADM.GP_Q TO GP_U2 WITH GRANT OPTION");
  OkAs(u2, "GRANT USAGE ON SEQUENCE SYSADM.GP_Q TO GP_U3 WITH GRANT OPTION");
  OkAs(u3, "GRANT USAGE ON SEQUENCE SYSADM.GP_Q TO GP_U1 WITH GRANT OPTION");
  Ok("GRANT USAGE ON SEQUENCE GP_Q TO GP_U3 WITH GRANT OPTION");
  Ok("REVOKE USAGE ON SEQUENCE GP_Q FROM GP_U1 CASCADE");
  Rows kept = cycle;
  kept.push_back({"GP_U3", "SYSADM"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(rows("SEQUENCE"), kept);
  Ok("REVOKE USAGE ON SEQUENCE GP_Q FROM GP_U3 CASCADE");
  EXPECT_EQ(rows("SEQUENCE"), Rows{});
  EXPECT_EQ(Warnings(u3, "GRANT USAGE ON SEQUENCE SYSADM.GP_Q TO GP_U1"),
            (std::vector<int32_t>{57}));
}

// MEMBER: a member of a group holds what the group was granted, and a
// grant to a group reaches its members.
TEST_F(GrantRevokeTest, MembersHoldTheirGroupsPrivileges) {
  Table("GF_T");
  Table("GF_S");
  ClientConnection u1 = User("GF_U1");
  Ok("CREATE IDENT GF_G AS GROUP");
  Ok("GRANT SELECT ON SYSADM.GF_T TO GF_G");
  EXPECT_EQ(CodeAs(u1, "SELECT A FROM SYSADM.GF_T"), kNoPrivilege);
  Ok("GRANT MEMBER ON IDENT GF_G TO GF_U1");
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM SYSADM.GF_T"), (Rows{{"1"}, {"2"}}));
  // What the group is given reaches its members, and goes again with a
  // revoke from the group or with the member's leaving.
  Ok("GRANT INSERT ON SYSADM.GF_T TO GF_G");
  OkAs(u1, "INSERT INTO SYSADM.GF_T (A, B, C) VALUES (5, 50, 'g')");
  Ok("REVOKE SELECT ON SYSADM.GF_T FROM GF_G");
  EXPECT_EQ(CodeAs(u1, "SELECT A FROM SYSADM.GF_T"), kNoPrivilege);
  Ok("GRANT SELECT ON SYSADM.GF_T TO GF_G");
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM SYSADM.GF_T"), (Rows{{"1"}, {"2"}, {"5"}}));
  Ok("REVOKE MEMBER ON IDENT GF_G FROM GF_U1");
  EXPECT_EQ(CodeAs(u1, "SELECT A FROM SYSADM.GF_T"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u1, "INSERT INTO SYSADM.GF_T (A, B, C) VALUES (6, 60, 'h')"), kNoPrivilege);
  Ok("GRANT MEMBER ON IDENT GF_G TO GF_U1");
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM SYSADM.GF_T"), (Rows{{"1"}, {"2"}, {"5"}}));
  Ok("GRANT IDENT TO GF_G");
  OkAs(u1, "CREATE IDENT GF_X1 AS USER IDENTIFIED 'pwx1'");
  Ok("REVOKE IDENT FROM GF_G");
  EXPECT_EQ(CodeAs(u1, "CREATE IDENT GF_X2 AS USER IDENTIFIED 'pwx2'"), -12502);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE GRANTEE = 'GF_U1' AND "
                  "PRIVILEGE_TYPE = 'IDENT'"),
            (Rows{{"0"}}));
  // A group already holding the other as member is refused (a cycle).
  Ok("CREATE IDENT GF_H AS GROUP");
  Ok("GRANT MEMBER ON IDENT GF_H TO GF_G");
  EXPECT_EQ(CodeOf("GRANT MEMBER ON IDENT GF_G TO GF_H"), -12518);
  EXPECT_EQ(CodeOf("GRANT PROGRAM ON IDENT GF_G TO GF_U1"), -12517);
  // Groups joined round a cycle (each one level above the other's chain):
  // a member joining one of them walks the chain once round and stops.
  for (const char* g : {"GF_C1", "GF_C2", "GF_C3"})
    Ok(std::string("CREATE IDENT ") + g + " AS GROUP");
  Ok("GRANT SELECT ON SYSADM.GF_S TO GF_C3");
  Ok("GRANT MEMBER ON IDENT GF_C2 TO GF_C1");
  Ok("GRANT MEMBER ON IDENT GF_C3 TO GF_C2");
  Ok("GRANT MEMBER ON IDENT GF_C1 TO GF_C3");
  ClientConnection u2 = User("GF_U2");
  Ok("GRANT MEMBER ON IDENT GF_C1 TO GF_U2");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE GRANTEE = 'GF_U2' AND "
                  "PRIVILEGE_TYPE = 'MEMBER'"),
            (Rows{{"3"}}));
  EXPECT_EQ(QueryAs(u2, "SELECT A FROM SYSADM.GF_S"), (Rows{{"1"}, {"2"}}));
  // A chain that enters the cycle without coming back to its start: a
  // member joining a group below the cycle walks each group of it once
  // and stops (it went round the cycle for ever, waiting for its start).
  Ok("CREATE IDENT GF_C0 AS GROUP");
  Ok("GRANT MEMBER ON IDENT GF_C1 TO GF_C0");
  ClientConnection u3 = User("GF_U3");
  Ok("GRANT MEMBER ON IDENT GF_C0 TO GF_U3");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE GRANTEE = 'GF_U3' AND "
                  "PRIVILEGE_TYPE = 'MEMBER'"),
            (Rows{{"4"}}));
  EXPECT_EQ(QueryAs(u3, "SELECT A FROM SYSADM.GF_S"), (Rows{{"1"}, {"2"}}));
}

// DROP ... CASCADE of a table takes the views over it with the privileges
// granted on them and the synonyms of each; RESTRICT is refused with
// nothing removed.
TEST_F(GrantRevokeTest, DropCascadeTakesTheViewsPrivileges) {
  Table("GH_T");
  ClientConnection u1 = User("GH_U1");
  Ok("CREATE VIEW SYSADM.GH_V AS SELECT A, B FROM SYSADM.GH_T");
  Ok("GRANT SELECT ON SYSADM.GH_V TO GH_U1 WITH GRANT OPTION");
  OkAs(u1, "CREATE VIEW GH_W AS SELECT A FROM SYSADM.GH_V");
  Ok("CREATE SYNONYM SYSADM.GH_TS FOR SYSADM.GH_T");
  Ok("CREATE SYNONYM SYSADM.GH_VS FOR SYSADM.GH_V");
  OkAs(u1, "CREATE SYNONYM GH_WS FOR GH_U1.GH_W");
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM GH_U1.GH_WS"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(CodeOf("DROP TABLE SYSADM.GH_T RESTRICT"), -12592);
  EXPECT_EQ(TableGrants("SYSADM", "GH_V"), (Rows{{"SELECT", "GH_U1", "SYSADM", "YES"}}));
  EXPECT_EQ(Objects("GH_VS"), (Rows{{"SYSADM", "SYNONYM"}}));
  Ok("DROP TABLE SYSADM.GH_T CASCADE");
  for (const char* gone : {"GH_V", "GH_W", "GH_TS", "GH_VS", "GH_WS"})
    EXPECT_EQ(Objects(gone), Rows{}) << gone;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE GRANTEE = 'GH_U1'"),
            (Rows{{"0"}}));
  EXPECT_NE(CodeAs(u1, "SELECT A FROM GH_U1.GH_W"), 0);
}

// A revoke chain through 100 idents, each holding SELECT from the one
// before with grant option: RESTRICT refuses with nothing changed, CASCADE
// takes every row down the chain in one statement. Rows passed round a
// cycle of grantees hold only while one of them leads back to the owner:
// the revoke from the cycle's first takes the whole cycle, and ends.
// Nothing stays queued: the next statements run as before.
TEST_F(GrantRevokeTest, RevokeChainsThroughAHundredIdents) {
  Table("GI_T");
  constexpr int kIdents = 100;
  std::vector<std::string> names;
  for (int i = 0; i < kIdents; ++i) {
    names.push_back("GI_U" + std::to_string(100 + i));
    Ok("CREATE IDENT " + names.back() + " AS USER IDENTIFIED '" + Password(names.back()) + "'");
  }
  Ok("GRANT SELECT ON SYSADM.GI_T TO " + names[0] + " WITH GRANT OPTION");
  // The chain's rows as each ident's own grant writes them.
  const StartedDatabase& db = TheStartedDatabase();
  const Rows id = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'GI_T'");
  ASSERT_EQ(id.size(), 1u);
  const int32_t table = std::stoi(id[0][0]);
  {
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    for (int i = 1; i < kIdents; ++i) {
      const std::string& to = names[static_cast<size_t>(i)];
      const std::string& by = names[static_cast<size_t>(i - 1)];
      DDInsTablePriv(db.base, pb, table, 1, to.data(), static_cast<int32_t>(to.size()), by.data(),
                     static_cast<int32_t>(by.size()), true, false);
      ASSERT_EQ(pb[0], 0);
    }
    DDEndWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
  }
  ClientConnection last = LoggedIn(names.back(), Password(names.back()));
  EXPECT_EQ(QueryAs(last, "SELECT A FROM SYSADM.GI_T"), (Rows{{"1"}, {"2"}}));
  const std::string count =
      "SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE GRANTEE LIKE 'GI_U%'";
  EXPECT_EQ(Query(count), (Rows{{"100"}}));
  EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GI_T FROM " + names[0] + " RESTRICT"), -12592);
  EXPECT_EQ(Query(count), (Rows{{"100"}}));
  Ok("REVOKE SELECT ON SYSADM.GI_T FROM " + names[0] + " CASCADE");
  EXPECT_EQ(Query(count), (Rows{{"0"}}));
  EXPECT_EQ(CodeAs(last, "SELECT A FROM SYSADM.GI_T"), kNoPrivilege);
  // A cycle: the first holds SELECT from the administrator and from the
  // third, who holds it from the second, who holds it from the first.
  Ok("GRANT SELECT ON SYSADM.GI_T TO " + names[0] + " WITH GRANT OPTION");
  {
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    for (int i : {1, 2, 0}) {
      const std::string& to = names[static_cast<size_t>(i)];
      const std::string& by = names[static_cast<size_t>((i + 2) % 3)];
      DDInsTablePriv(db.base, pb, table, 1, to.data(), static_cast<int32_t>(to.size()), by.data(),
                     static_cast<int32_t>(by.size()), true, false);
      ASSERT_EQ(pb[0], 0);
    }
    DDEndWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
  }
  EXPECT_EQ(Query(count), (Rows{{"4"}}));
  Ok("REVOKE SELECT ON SYSADM.GI_T FROM " + names[0] + " CASCADE");
  EXPECT_EQ(Query(count), (Rows{{"0"}}));
  EXPECT_EQ(TableGrants("SYSADM", "GI_T"), Rows{});
  // The next statements run as before.
  Ok("GRANT SELECT ON SYSADM.GI_T TO " + names[50]);
  ClientConnection middle = LoggedIn(names[50], Password(names[50]));
  EXPECT_EQ(QueryAs(middle, "SELECT A FROM SYSADM.GI_T"), (Rows{{"1"}, {"2"}}));
}

// Inside CREATE SCHEMA the schema's GRANTs run after its tables and views;
// an object privilege on another schema's object is refused (-12844)
// before anything is looked up, the whole schema rolled back.
TEST_F(GrantRevokeTest, GrantsInsideCreateSchema) {
  ClientConnection u1 = User("GJ_U1");
  Ok("CREATE SCHEMA GJ_S GRANT SELECT ON GJ_V TO GJ_U1 CREATE TABLE GJ_T (A INTEGER PRIMARY KEY) "
     "CREATE VIEW GJ_V AS SELECT A FROM GJ_T");
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM GJ_S.GJ_V"), Rows{});
  EXPECT_EQ(CodeAs(u1, "SELECT A FROM GJ_S.GJ_T"), kNoPrivilege);
  EXPECT_EQ(CodeOf("CREATE SCHEMA GJ_S2 CREATE TABLE GJ_T2 (A INTEGER PRIMARY KEY) "
                   "GRANT USAGE ON SEQUENCE GJ_S.GJ_Q TO GJ_U1"),
            -12844);
  EXPECT_EQ(Objects("GJ_T2"), Rows{});
  EXPECT_EQ(Objects("GJ_S2"), Rows{});
}

// The catalog's own privileges stay as they are: what "_SYSTEM" gave is
// no ident's to revoke (56) and PUBLIC's SELECT on the system tables is not
// grantable (57); the administrator's group passes on only what it holds.
TEST_F(GrantRevokeTest, TheCatalogsPrivilegesStay) {
  ClientConnection u1 = User("GK_U1");
  const Rows before = Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES");
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  EXPECT_EQ(Warnings(conn_, "REVOKE SELECT ON SYSTEM.OBJECTS FROM PUBLIC CASCADE"),
            (std::vector<int32_t>{56}));
  EXPECT_EQ(Warnings(conn_, "GRANT SELECT ON SYSTEM.OBJECTS TO GK_U1"), (std::vector<int32_t>{57}));
  EXPECT_EQ(Warnings(conn_, "GRANT MEMBER ON IDENT \"_SYSTEM_ADM\" TO GK_U1"),
            (std::vector<int32_t>{57}));
  EXPECT_EQ(Warnings(conn_, "REVOKE MEMBER ON IDENT \"_SYSTEM_ADM\" FROM GK_U1"),
            (std::vector<int32_t>{56}));
  EXPECT_EQ(CodeOf("REVOKE MEMBER ON IDENT \"_SYSTEM_ADM\" FROM SYSADM"), -12509);
  EXPECT_EQ(Warnings(u1, "REVOKE IDENT FROM \"_SYSTEM_ADM\" CASCADE"), (std::vector<int32_t>{56}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES"), before);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges);
  EXPECT_EQ(QueryAs(u1, "SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE IDENT_NAME = 'GK_U1'"),
            (Rows{{"1"}}));
}

// Two clients at once: while the administrator grants and revokes SELECT
// twenty times, another ident reads the table on a thread of its own; each
// read gives the table's rows or the privilege refusal, never anything
// else, and a read after the last revoke is refused.
TEST_F(GrantRevokeTest, ReadsWhileGrantsAndRevokesComeAndGo) {
  Table("GL_T");
  Ok("CREATE IDENT GL_U1 AS USER IDENTIFIED '" + Password("GL_U1") + "'");
  std::atomic<bool> done{false};
  std::string failure;
  int32_t read = 0, refused = 0;
  std::thread reader([&] {
    if (ServerAttachThread(TheStartedDatabase().run, 5) != 0) {
      failure = "no thread block";
      return;
    }
    {
      ClientConnection u = LoggedIn("GL_U1", Password("GL_U1"));
      while (!done.load() && failure.empty()) {
        const client::SqlOutcome o = client::RunSql(u.session.get(), "SELECT A FROM SYSADM.GL_T");
        if (o.status == 0 && o.rows.size() == 2) {
          ++read;
        } else if (Code(o) == kNoPrivilege) {
          ++refused;
        } else {
          failure = "status " + std::to_string(o.status) + " code " + std::to_string(Code(o)) +
                    " rows " + std::to_string(o.rows.size());
        }
        if (o.status == 0)
          u.session->Commit();
        else
          u.session->Rollback();
      }
    }
    ServerDetachThread(TheStartedDatabase().run);
  });
  for (int i = 0; i < 20; ++i) {
    Ok("GRANT SELECT ON SYSADM.GL_T TO GL_U1");
    Ok("REVOKE SELECT ON SYSADM.GL_T FROM GL_U1");
  }
  done = true;
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(read + refused, 0);
  ClientConnection u = LoggedIn("GL_U1", Password("GL_U1"));
  EXPECT_EQ(CodeAs(u, "SELECT A FROM SYSADM.GL_T"), kNoPrivilege);
  EXPECT_EQ(TableGrants("SYSADM", "GL_T"), Rows{});
}

// A dropped ident's grants go with it: what it passed on (table and
// system privileges), wherever its grantees passed that on in turn, and
// the views they made over it; a grantee that holds the privilege from
// someone else keeps it and what it passed on. RESTRICT refuses an ident
// that passed anything on, nothing changed.
TEST_F(GrantRevokeTest, ADroppedIdentsGrantsGoWithIt) {
  Table("GM_T");
  ClientConnection u1 = User("GM_U1");
  ClientConnection u2 = User("GM_U2");
  ClientConnection u3 = User("GM_U3");
  ClientConnection u4 = User("GM_U4");
  Ok("GRANT SELECT, UPDATE ON SYSADM.GM_T TO GM_U1 WITH GRANT OPTION");
  Ok("GRANT IDENT TO GM_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT SELECT ON SYSADM.GM_T TO GM_U2 WITH GRANT OPTION");
  OkAs(u1, "GRANT UPDATE (B) ON SYSADM.GM_T TO GM_U2");
  OkAs(u1, "GRANT IDENT TO GM_U2");
  OkAs(u2, "GRANT SELECT ON SYSADM.GM_T TO GM_U3");
  OkAs(u2, "CREATE VIEW GM_U2.GM_V AS SELECT A, B FROM SYSADM.GM_T");
  // GM_U4 holds SELECT from the owner too: it keeps what GM_U1 gave and
  // what it passed on.
  OkAs(u1, "GRANT SELECT ON SYSADM.GM_T TO GM_U4 WITH GRANT OPTION");
  Ok("GRANT SELECT ON SYSADM.GM_T TO GM_U4 WITH GRANT OPTION");
  OkAs(u4, "GRANT SELECT ON SYSADM.GM_T TO GM_U3");
  const Rows before = TableGrants("SYSADM", "GM_T");
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  EXPECT_EQ(CodeOf("DROP IDENT GM_U1 RESTRICT"), -12592);
  EXPECT_EQ(TableGrants("SYSADM", "GM_T"), before);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges);

  Ok("DROP IDENT GM_U1 CASCADE");
  EXPECT_EQ(TableGrants("SYSADM", "GM_T"),
            (Rows{{"SELECT", "GM_U3", "GM_U4", "NO"}, {"SELECT", "GM_U4", "SYSADM", "YES"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE GRANTOR = 'GM_U1' OR "
                  "(GRANTEE = 'GM_U2' AND PRIVILEGE_TYPE = 'IDENT')"),
            (Rows{{"0"}}));
  EXPECT_EQ(Objects("GM_V"), Rows{});
  EXPECT_EQ(CodeAs(u2, "SELECT A FROM SYSADM.GM_T"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u2, "UPDATE SYSADM.GM_T SET B = 3 WHERE A = 1"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u2, "CREATE IDENT GM_X AS USER IDENTIFIED 'pwgx'"), -12502);
  EXPECT_EQ(QueryAs(u3, "SELECT A FROM SYSADM.GM_T"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(QueryAs(u4, "SELECT A FROM SYSADM.GM_T"), (Rows{{"1"}, {"2"}}));
  // An ident that passed nothing on goes under RESTRICT.
  Ok("DROP IDENT GM_U3 RESTRICT");
  // A group's members lose what they held as its members; those rows are
  // no one else's grants, so RESTRICT drops it.
  ClientConnection u5 = User("GM_U5");
  Ok("CREATE IDENT GM_G AS GROUP");
  Ok("GRANT MEMBER ON IDENT GM_G TO GM_U5");
  Ok("GRANT SELECT ON SYSADM.GM_T TO GM_G");
  EXPECT_EQ(QueryAs(u5, "SELECT A FROM SYSADM.GM_T"), (Rows{{"1"}, {"2"}}));
  Ok("DROP IDENT GM_G RESTRICT");
  EXPECT_EQ(CodeAs(u5, "SELECT A FROM SYSADM.GM_T"), kNoPrivilege);
  EXPECT_EQ(TableGrants("SYSADM", "GM_T"), (Rows{{"SELECT", "GM_U4", "SYSADM", "YES"}}));
}

// A foreign key of a grantee's table rests on its REFERENCES: a revoke
// that leaves the grantee without it is refused under RESTRICT, nothing
// changed, and under CASCADE drops the foreign keys (the tables and their
// rows stay), down the chain of who passed it on; a column's revoke takes
// only the keys that refer to that column. PostgreSQL keeps a foreign key
// whose owner lost REFERENCES (its checks run as the owner of the
// referred table): a difference by design, the privilege being what the
// key was made under.
TEST_F(GrantRevokeTest, ForeignKeysRestOnReferences) {
  Table("GN_T");
  Ok("CREATE TABLE SYSADM.GN_U (A INTEGER PRIMARY KEY, B INTEGER, UNIQUE (B))");
  for (const char* row : {"1, 10", "2, 11", "3, 12"})
    Ok(std::string("INSERT INTO SYSADM.GN_U (A, B) VALUES (") + row + ")");
  ClientConnection u1 = User("GN_U1");
  ClientConnection u2 = User("GN_U2");
  Ok("GRANT REFERENCES ON SYSADM.GN_T TO GN_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT REFERENCES ON SYSADM.GN_T TO GN_U2");
  Ok("GRANT REFERENCES (A, B) ON SYSADM.GN_U TO GN_U2");
  Ok("GRANT TABLE ON DATABANK USERDB TO GN_U2");
  OkAs(u2,
       "CREATE TABLE GN_U2.GN_C (K INTEGER PRIMARY KEY, P INTEGER, "
       "FOREIGN KEY (P) REFERENCES SYSADM.GN_T ON DELETE CASCADE) IN USERDB");
  OkAs(u2,
       "CREATE TABLE GN_U2.GN_D (K INTEGER PRIMARY KEY, P INTEGER, Q INTEGER, "
       "FOREIGN KEY (P) REFERENCES SYSADM.GN_T, FOREIGN KEY (Q) REFERENCES SYSADM.GN_U (A), "
       "FOREIGN KEY (K) REFERENCES SYSADM.GN_U (B)) IN USERDB");
  OkAs(u2, "INSERT INTO GN_U2.GN_C (K, P) VALUES (1, 2)");
  OkAs(u2, "INSERT INTO GN_U2.GN_D (K, P, Q) VALUES (10, 1, 1)");
  const std::string keys =
      "SELECT O.OBJECT_NAME, COUNT(*) FROM SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O WHERE "
      "K.TABLE_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'GN_U2' AND "
      "K.CONSTRAINT_TYPE = 'FOREIGN KEY' GROUP BY O.OBJECT_NAME";
  EXPECT_EQ(Query(keys), (Rows{{"GN_C", "1"}, {"GN_D", "3"}}));
  const Rows before = TableGrants("SYSADM", "GN_T");
  EXPECT_EQ(CodeOf("REVOKE REFERENCES ON SYSADM.GN_T FROM GN_U1 RESTRICT"), -12592);
  EXPECT_EQ(CodeAs(u1, "REVOKE REFERENCES ON SYSADM.GN_T FROM GN_U2 RESTRICT"), -12592);
  EXPECT_EQ(TableGrants("SYSADM", "GN_T"), before);
  EXPECT_EQ(Query(keys), (Rows{{"GN_C", "1"}, {"GN_D", "3"}}));
  EXPECT_EQ(CodeAs(u2, "INSERT INTO GN_U2.GN_C (K, P) VALUES (2, 99)"), -10105);
  // A statement another session keeps prepared over a table whose key
  // would go: -16003 naming it; this session's own: -16004.
  {
    client::Statement held(u2.session.get());
    ASSERT_EQ(held.Prepare("INSERT INTO GN_U2.GN_C (K, P) VALUES (3, 1)"), 0);
    const client::SqlOutcome o = Run("REVOKE REFERENCES ON SYSADM.GN_T FROM GN_U1 CASCADE");
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_EQ(o.conditions[0].native_error, -16003);
    EXPECT_NE(o.conditions[0].message.find("GN_U2.GN_C"), std::string::npos)
        << o.conditions[0].message;
  }
  u2.session->Rollback();
  {
    client::Statement held(conn_.session.get());
    ASSERT_EQ(held.Prepare("DELETE FROM SYSADM.GN_T WHERE A = 1"), 0);
    const client::SqlOutcome o =
        client::RunSql(conn_.session.get(), "REVOKE REFERENCES ON SYSADM.GN_T FROM GN_U1 CASCADE");
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_EQ(o.conditions[0].native_error, -16004);
    EXPECT_NE(o.conditions[0].message.find("GN_U2.GN_C"), std::string::npos)
        << o.conditions[0].message;
  }
  conn_.session->Rollback();
  EXPECT_EQ(TableGrants("SYSADM", "GN_T"), before);
  EXPECT_EQ(Query(keys), (Rows{{"GN_C", "1"}, {"GN_D", "3"}}));
  // CASCADE from the first grantee reaches the second's keys on GN_T.
  Ok("REVOKE REFERENCES ON SYSADM.GN_T FROM GN_U1 CASCADE");
  EXPECT_EQ(TableGrants("SYSADM", "GN_T"), Rows{});
  EXPECT_EQ(Query(keys), (Rows{{"GN_D", "2"}}));
  OkAs(u2, "INSERT INTO GN_U2.GN_C (K, P) VALUES (2, 99)");
  OkAs(u2, "INSERT INTO GN_U2.GN_D (K, P, Q) VALUES (11, 99, 1)");
  // The referred rows go without touching the former children (the
  // cascading delete went with its key).
  Ok("DELETE FROM SYSADM.GN_T WHERE A = 2");
  EXPECT_EQ(QueryAs(u2, "SELECT K, P FROM GN_U2.GN_C"), (Rows{{"1", "2"}, {"2", "99"}}));
  // A column's revoke: the key on that column goes, the other stays.
  EXPECT_EQ(CodeOf("REVOKE REFERENCES (B) ON SYSADM.GN_U FROM GN_U2 RESTRICT"), -12592);
  Ok("REVOKE REFERENCES (B) ON SYSADM.GN_U FROM GN_U2 CASCADE");
  EXPECT_EQ(Query(keys), (Rows{{"GN_D", "1"}}));
  EXPECT_EQ(CodeAs(u2, "INSERT INTO GN_U2.GN_D (K, P, Q) VALUES (12, 1, 99)"), -10105);
  OkAs(u2, "INSERT INTO GN_U2.GN_D (K, P, Q) VALUES (99, 1, 1)");
  Ok("REVOKE REFERENCES ON SYSADM.GN_U FROM GN_U2 CASCADE");
  EXPECT_EQ(Query(keys), Rows{});
  OkAs(u2, "INSERT INTO GN_U2.GN_D (K, P, Q) VALUES (13, 1, 99)");
  EXPECT_EQ(QueryAs(u2, "SELECT COUNT(*) FROM GN_U2.GN_D"), (Rows{{"4"}}));
  // The tables go as any other.
  OkAs(u2, "DROP TABLE GN_U2.GN_C");
  OkAs(u2, "DROP TABLE GN_U2.GN_D");
}

// A group's REFERENCES and SELECT serve its members' definitions as its
// other privileges do: a member's foreign key on a column the group may
// refer to, a member's view over a table the group may read; once the
// member leaves the group, neither.
TEST_F(GrantRevokeTest, AGroupsReferencesAndSelectServeItsMembersDefinitions) {
  Table("GR_T");
  ClientConnection u1 = User("GR_U1");
  Ok("CREATE IDENT GR_G AS GROUP");
  Ok("GRANT MEMBER ON IDENT GR_G TO GR_U1");
  Ok("GRANT TABLE ON DATABANK USERDB TO GR_U1");
  auto child = [](const std::string& name) {
    return "CREATE TABLE GR_U1." + name +
           " (K INTEGER PRIMARY KEY, P INTEGER, FOREIGN KEY (P) REFERENCES SYSADM.GR_T) IN USERDB";
  };
  constexpr int32_t kNoReferences = -12503;
  EXPECT_EQ(CodeAs(u1, child("GR_C")), kNoReferences);
  Ok("GRANT REFERENCES (A) ON SYSADM.GR_T TO GR_G");
  OkAs(u1, child("GR_C"));
  OkAs(u1, "INSERT INTO GR_U1.GR_C (K, P) VALUES (1, 2)");
  EXPECT_EQ(CodeAs(u1, "INSERT INTO GR_U1.GR_C (K, P) VALUES (2, 99)"), -10105);
  const std::string view = "CREATE VIEW GR_U1.GR_V AS SELECT A FROM SYSADM.GR_T WHERE B > 10";
  EXPECT_EQ(CodeAs(u1, view), kNoPrivilege);
  Ok("GRANT SELECT ON SYSADM.GR_T TO GR_G");
  OkAs(u1, view);
  EXPECT_EQ(QueryAs(u1, "SELECT A FROM GR_U1.GR_V"), (Rows{{"2"}}));
  // What rests on the group's privileges keeps the member in it (RESTRICT).
  EXPECT_EQ(CodeOf("REVOKE MEMBER ON IDENT GR_G FROM GR_U1"), -12592);
  OkAs(u1, "DROP VIEW GR_U1.GR_V");
  OkAs(u1, "DROP TABLE GR_U1.GR_C");
  Ok("REVOKE MEMBER ON IDENT GR_G FROM GR_U1");
  EXPECT_EQ(CodeAs(u1, child("GR_C2")), kNoReferences);
  EXPECT_EQ(CodeAs(u1, "CREATE VIEW GR_U1.GR_V2 AS SELECT A FROM SYSADM.GR_T"), kNoPrivilege);
}

// Every column a view reads is a use of it, not only those it shows: one
// read in the view's condition keeps its column-level usage row, so a drop
// or type change of that column finds the view (before, both went through
// and left the view failing).
TEST_F(GrantRevokeTest, TheColumnsAViewReadsAreItsUses) {
  Table("GU_T");
  Ok("CREATE VIEW SYSADM.GU_V AS SELECT A FROM SYSADM.GU_T WHERE B > 10");
  const std::string usage =
      "SELECT U.OBJECT_NAME, U.PRIVILEGE_TYPE, U.OBJECT_TYPE FROM SYSTEM.PRIVILEGE_USAGE U, "
      "SYSTEM.OBJECTS O WHERE U.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'GU_T'";
  EXPECT_EQ(Query(usage), (Rows{{"A", "SELECT", "VIEW"}, {"B", "SELECT", "VIEW"}}));
  EXPECT_EQ(CodeOf("ALTER TABLE SYSADM.GU_T DROP COLUMN B RESTRICT"), -12595);
  EXPECT_EQ(CodeOf("ALTER TABLE SYSADM.GU_T ALTER COLUMN B DECIMAL(10)"), -12597);
  EXPECT_EQ(Query("SELECT A FROM SYSADM.GU_V"), (Rows{{"2"}}));
  // A column no view reads goes.
  Ok("ALTER TABLE SYSADM.GU_T DROP COLUMN C RESTRICT");
  Ok("DROP VIEW SYSADM.GU_V");
  EXPECT_EQ(Query(usage), Rows{});
  Ok("ALTER TABLE SYSADM.GU_T DROP COLUMN B RESTRICT");
  EXPECT_EQ(Query("SELECT A FROM SYSADM.GU_T"), (Rows{{"1"}, {"2"}}));
}

// A routine made over EXECUTE of another ident's function rests on it: a
// revoke that leaves its maker without EXECUTE by any road (own row,
// PUBLIC's) is refused under RESTRICT, nothing changed, and drops it (with
// what uses it) under CASCADE; one that leaves another road changes
// nothing else. The owner's own routines stand on what "_SYSTEM" gave it.
TEST_F(GrantRevokeTest, RoutinesRestOnExecute) {
  ClientConnection u1 = User("GX_U1");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin, "CREATE FUNCTION SYSADM.GX_F (x INT) RETURNS INT RETURN x + 1"), 0);
  ASSERT_EQ(
      DefineAs(admin, "CREATE FUNCTION SYSADM.GX_E (x INT) RETURNS INT RETURN SYSADM.GX_F(x)"), 0);
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GX_F TO GX_U1");
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GX_U1.GX_G (x INT) RETURNS INT RETURN SYSADM.GX_F(x)"),
            0);
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GX_U1.GX_H (x INT) RETURNS INT RETURN GX_U1.GX_G(x)"), 0);
  const std::string made =
      "SELECT OBJECT_SCHEMA, OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GX_%' AND "
      "OBJECT_TYPE = 'FUNCTION' ORDER BY 2";
  const Rows all{{"GX_U1", "GX_G"}, {"GX_U1", "GX_H"}, {"SYSADM", "GX_E"}, {"SYSADM", "GX_F"}};
  EXPECT_EQ(Query(made), all);
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  EXPECT_EQ(CodeOf("REVOKE EXECUTE ON FUNCTION SYSADM.GX_F FROM GX_U1 RESTRICT"), -12592);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges);
  EXPECT_EQ(Query(made), all);
  // Held through PUBLIC too: the ident's own row goes alone.
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GX_F TO PUBLIC");
  Ok("REVOKE EXECUTE ON FUNCTION SYSADM.GX_F FROM GX_U1 RESTRICT");
  EXPECT_EQ(Query(made), all);
  EXPECT_EQ(CodeOf("REVOKE EXECUTE ON FUNCTION SYSADM.GX_F FROM PUBLIC RESTRICT"), -12592);
  EXPECT_EQ(Query(made), all);
  Ok("REVOKE EXECUTE ON FUNCTION SYSADM.GX_F FROM PUBLIC CASCADE");
  EXPECT_EQ(Query(made), (Rows{{"SYSADM", "GX_E"}, {"SYSADM", "GX_F"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U, SYSTEM.OBJECTS O WHERE "
                  "U.USER_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'GX_U1'"),
            (Rows{{"0"}}));
  // The name is free again, and a grant makes it possible again.
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GX_F TO GX_U1");
  EXPECT_EQ(DefineAs(u1, "CREATE FUNCTION GX_U1.GX_G (x INT) RETURNS INT RETURN SYSADM.GX_F(x)"),
            0);
}

// A revoke under CASCADE that would drop a routine a statement of another
// session runs is refused as DROP refuses it (-12752, the routine named),
// nothing revoked or dropped, by either road to the routine: EXECUTE of
// the function it calls, SELECT of the table it reads. Once the statements
// are closed, the same revokes go through and take the routines.
TEST_F(GrantRevokeTest, ARevokeDropsNoRoutineAStatementRuns) {
  ClientConnection u1 = User("GBR_U1");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  Table("GBR_T");
  ASSERT_EQ(DefineAs(admin, "CREATE FUNCTION SYSADM.GBR_F (x INT) RETURNS INT RETURN x + 1"), 0);
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GBR_F TO GBR_U1");
  Ok("GRANT SELECT ON SYSADM.GBR_T TO GBR_U1");
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GBR_U1.GBR_G (x INT) RETURNS INT RETURN SYSADM.GBR_F(x)"),
            0);
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GBR_U1.GBR_P (OUT n INT) READS SQL DATA BEGIN "
                     "SELECT COUNT(*) INTO n FROM SYSADM.GBR_T; END"),
            0);
  const std::string made =
      "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'GBR_U1' AND "
      "OBJECT_NAME LIKE 'GBR_%'";
  const Rows all{{"GBR_G"}, {"GBR_P"}};
  EXPECT_EQ(Query(made), all);
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  struct Case {
    const char* revoke;
    const char* named;
  } const cases[] = {
      {"REVOKE EXECUTE ON FUNCTION SYSADM.GBR_F FROM GBR_U1 CASCADE", "GBR_U1.GBR_G"},
      {"REVOKE SELECT ON SYSADM.GBR_T FROM GBR_U1 CASCADE", "GBR_U1.GBR_P"},
  };
  {
    client::Statement query(u1.session.get());
    ASSERT_EQ(query.Prepare("SELECT GBR_U1.GBR_G(A) FROM SYSADM.GBR_T"), 0);
    client::Statement call(u1.session.get());
    ASSERT_EQ(call.Prepare("CALL GBR_U1.GBR_P(?)"), 0);
    for (const Case& c : cases) {
      const client::SqlOutcome o = Run(c.revoke);
      EXPECT_EQ(Code(o), -12752) << c.revoke;
      ASSERT_FALSE(o.conditions.empty()) << c.revoke;
      EXPECT_NE(o.conditions[0].message.find(c.named), std::string::npos)
          << c.revoke << ": " << o.conditions[0].message;
      EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges) << c.revoke;
      EXPECT_EQ(Query(made), all) << c.revoke;
    }
    // RESTRICT meets the routine first, as before.
    EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GBR_T FROM GBR_U1 RESTRICT"), -12592);
  }
  ASSERT_EQ(u1.session->Commit(), 0);
  for (const Case& c : cases) Ok(c.revoke);
  EXPECT_EQ(Query(made), Rows{});
}

// A routine calling another ident's procedure rests on its EXECUTE as one
// invoking a function does: the call is a use (it wrote none, so a revoke
// went through and left the caller calling what it may no longer run, and
// DROP PROCEDURE RESTRICT of the called one left the call dangling).
// RESTRICT is refused with nothing changed; CASCADE takes the callers down
// the chain. A procedure called twice, or calling itself, is one use.
TEST_F(GrantRevokeTest, RoutinesRestOnTheProceduresTheyCall) {
  ClientConnection u1 = User("GO_U1");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin,
                     "CREATE PROCEDURE SYSADM.GO_P (IN x INT, OUT y INT) BEGIN "
                     "SET y = x + 1; END"),
            0);
  Ok("GRANT EXECUTE ON PROCEDURE SYSADM.GO_P TO GO_U1");
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GO_U1.GO_Q (IN x INT, OUT y INT) BEGIN "
                     "CALL SYSADM.GO_P(x, y); CALL SYSADM.GO_P(x + 1, y); "
                     "IF x > 0 THEN CALL GO_U1.GO_Q(x - 1, y); END IF; END"),
            0);
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GO_U1.GO_R (OUT y INT) BEGIN CALL GO_U1.GO_Q(1, y); "
                     "END"),
            0);
  const std::string uses =
      "SELECT O.OBJECT_NAME, P.OBJECT_NAME FROM SYSTEM.OBJECT_USAGE U, SYSTEM.OBJECTS O, "
      "SYSTEM.OBJECTS P WHERE U.USER_ID = O.OBJECT_ID AND U.USED_ID = P.OBJECT_ID AND "
      "O.OBJECT_NAME LIKE 'GO_%'";
  EXPECT_EQ(Query(uses), (Rows{{"GO_Q", "GO_P"}, {"GO_R", "GO_Q"}}));
  const std::string made =
      "SELECT OBJECT_SCHEMA, OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GO_%' AND "
      "OBJECT_TYPE = 'PROCEDURE'";
  const Rows all{{"GO_U1", "GO_Q"}, {"GO_U1", "GO_R"}, {"SYSADM", "GO_P"}};
  EXPECT_EQ(Query(made), all);
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  EXPECT_EQ(CodeOf("REVOKE EXECUTE ON PROCEDURE SYSADM.GO_P FROM GO_U1 RESTRICT"), -12592);
  EXPECT_EQ(CodeOf("DROP PROCEDURE SYSADM.GO_P RESTRICT"), -12592);
  EXPECT_EQ(CodeAs(u1, "DROP PROCEDURE GO_U1.GO_Q RESTRICT"), -12592);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges);
  EXPECT_EQ(Query(made), all);
  Ok("REVOKE EXECUTE ON PROCEDURE SYSADM.GO_P FROM GO_U1 CASCADE");
  EXPECT_EQ(Query(made), (Rows{{"SYSADM", "GO_P"}}));
  EXPECT_EQ(Query(uses), Rows{});
  // Without EXECUTE the call is refused as an unknown procedure is.
  EXPECT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GO_U1.GO_Q (IN x INT, OUT y INT) BEGIN "
                     "CALL SYSADM.GO_P(x, y); END"),
            -12743);
  // The owner's own caller goes with the called procedure under CASCADE.
  ASSERT_EQ(DefineAs(admin,
                     "CREATE PROCEDURE SYSADM.GO_S (OUT y INT) BEGIN "
                     "CALL SYSADM.GO_P(2, y); END"),
            0);
  Ok("DROP PROCEDURE SYSADM.GO_P CASCADE");
  EXPECT_EQ(Query(made), Rows{});
}

// What an ident makes over a privilege it holds without grant option it
// may not pass on either: its function calling another ident's function
// is its own without grant option (a grant of it to another ident writes
// nothing), and a trigger resting on such a privilege is refused (-12833),
// until the privilege is given with the option.
TEST_F(GrantRevokeTest, WhatIsMadeOverAPrivilegeWithoutGrantOptionIsNotPassedOn) {
  ClientConnection u1 = User("GV_U1");
  ClientConnection u2 = User("GV_U2");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin, "CREATE FUNCTION SYSADM.GV_F (x INT) RETURNS INT RETURN x + 1"), 0);
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GV_F TO GV_U1");
  Ok("GRANT TABLE ON DATABANK USERDB TO GV_U1");
  OkAs(u1, "CREATE TABLE GV_U1.GV_T (A INTEGER PRIMARY KEY) IN USERDB");
  auto rows = [&](const std::string& function) {
    return Query(
        "SELECT P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.PRIVILEGES P, SYSTEM.OBJECTS O WHERE "
        "P.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
        function + "' AND P.PRIVILEGE_TYPE = 'FUNCTION'");
  };
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GV_U1.GV_G (x INT) RETURNS INT RETURN SYSADM.GV_F(x)"),
            0);
  EXPECT_EQ(rows("GV_G"), (Rows{{"GV_U1", "NO"}}));
  RunAs(u1, "GRANT EXECUTE ON FUNCTION GV_U1.GV_G TO GV_U2");
  EXPECT_EQ(rows("GV_G"), (Rows{{"GV_U1", "NO"}}));
  const std::string trigger =
      "CREATE TRIGGER GV_U1.GV_TR AFTER INSERT ON GV_U1.GV_T REFERENCING NEW TABLE AS nt "
      "BEGIN ATOMIC DECLARE x INT; SET x = SYSADM.GV_F(1); END";
  EXPECT_EQ(DefineAs(u1, trigger), -12833);
  EXPECT_EQ(Objects("GV_TR"), Rows{});
  // With the grant option: both are the maker's to pass on.
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GV_F TO GV_U1 WITH GRANT OPTION");
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GV_U1.GV_H (x INT) RETURNS INT RETURN SYSADM.GV_F(x)"),
            0);
  EXPECT_EQ(rows("GV_H"), (Rows{{"GV_U1", "YES"}}));
  OkAs(u1, "GRANT EXECUTE ON FUNCTION GV_U1.GV_H TO GV_U2");
  EXPECT_EQ(rows("GV_H"), (Rows{{"GV_U1", "YES"}, {"GV_U2", "NO"}}));
  EXPECT_EQ(DefineAs(u1, trigger), 0);
  EXPECT_EQ(Objects("GV_TR"), (Rows{{"GV_U1", "TRIGGER"}}));
}

// A routine made over a privilege held with grant option is its maker's to
// pass on (its own EXECUTE row, which "_SYSTEM" gave, is grantable); once
// the maker keeps that privilege without the option, the row loses its
// option too (it stayed grantable, so the maker could go on passing on a
// routine over what he may not pass on), and what he passed on of the
// routine goes: refused under RESTRICT with nothing changed, taken under
// CASCADE, down to a routine made over it in turn. A routine over a table
// privilege alike; losing only the option of one's own row, nothing
// passed on, is no dependent under RESTRICT.
TEST_F(GrantRevokeTest, ARoutinesOwnExecuteLosesItsGrantOptionWithItsMakers) {
  Table("GEO_T");
  ClientConnection u1 = User("GEO_U1");
  ClientConnection u2 = User("GEO_U2");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin, "CREATE FUNCTION SYSADM.GEO_F (x INT) RETURNS INT RETURN x + 1"), 0);
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GEO_F TO GEO_U1 WITH GRANT OPTION");
  Ok("GRANT SELECT ON SYSADM.GEO_T TO GEO_U1 WITH GRANT OPTION");
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GEO_U1.GEO_G (x INT) RETURNS INT RETURN SYSADM.GEO_F(x)"),
            0);
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GEO_U1.GEO_H (x INT) RETURNS INT RETURN GEO_U1.GEO_G(x)"),
            0);
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GEO_U1.GEO_P (OUT y INT) READS SQL DATA BEGIN "
                     "SELECT B INTO y FROM SYSADM.GEO_T WHERE A = 1; END"),
            0);
  OkAs(u1, "GRANT EXECUTE ON FUNCTION GEO_U1.GEO_G TO GEO_U2");
  const std::string rows =
      "SELECT O.OBJECT_NAME, P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.PRIVILEGES P, "
      "SYSTEM.OBJECTS O WHERE P.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME LIKE 'GEO_%' AND "
      "O.OBJECT_NAME <> 'GEO_F'";
  const Rows before{{"GEO_G", "GEO_U1", "YES"},
                    {"GEO_G", "GEO_U2", "NO"},
                    {"GEO_H", "GEO_U1", "YES"},
                    {"GEO_P", "GEO_U1", "YES"}};
  ASSERT_EQ(Query(rows), before);
  EXPECT_EQ(CodeOf("REVOKE GRANT OPTION FOR EXECUTE ON FUNCTION SYSADM.GEO_F FROM GEO_U1 "
                   "RESTRICT"),
            -12592);
  EXPECT_EQ(Query(rows), before);
  Ok("REVOKE GRANT OPTION FOR EXECUTE ON FUNCTION SYSADM.GEO_F FROM GEO_U1 CASCADE");
  EXPECT_EQ(
      Query(rows),
      (Rows{{"GEO_G", "GEO_U1", "NO"}, {"GEO_H", "GEO_U1", "NO"}, {"GEO_P", "GEO_U1", "YES"}}));
  // What is no longer his to pass on, he passes on no more (warning 57).
  EXPECT_EQ(Warnings(u1, "GRANT EXECUTE ON FUNCTION GEO_U1.GEO_H TO GEO_U2"),
            (std::vector<int32_t>{57}));
  // Nothing of the procedure was passed on: RESTRICT takes only the option.
  Ok("REVOKE GRANT OPTION FOR SELECT ON SYSADM.GEO_T FROM GEO_U1 RESTRICT");
  EXPECT_EQ(
      Query(rows),
      (Rows{{"GEO_G", "GEO_U1", "NO"}, {"GEO_H", "GEO_U1", "NO"}, {"GEO_P", "GEO_U1", "NO"}}));
  // Given back with the option, a routine made anew is grantable again.
  Ok("GRANT EXECUTE ON FUNCTION SYSADM.GEO_F TO GEO_U1 WITH GRANT OPTION");
  ASSERT_EQ(DefineAs(u1, "CREATE FUNCTION GEO_U1.GEO_K (x INT) RETURNS INT RETURN SYSADM.GEO_F(x)"),
            0);
  EXPECT_EQ(Query("SELECT P.IS_GRANTABLE FROM SYSTEM.PRIVILEGES P, SYSTEM.OBJECTS O WHERE "
                  "P.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'GEO_K'"),
            (Rows{{"YES"}}));
}

// A dropped ident's REFERENCES passed on takes the foreign keys resting on
// it, of the grantee's own-name schema and of the schemas it made; a table
// of theirs another session keeps a statement over is -16003 naming it, a
// statement error like REVOKE's (it ended the server), the ident kept; once
// the statement is gone the drop takes the keys.
TEST_F(GrantRevokeTest, ADroppedIdentsForeignKeysWaitForTheirTables) {
  Table("GW_T");
  ClientConnection u1 = User("GW_U1");
  ClientConnection u2 = User("GW_U2");
  Ok("GRANT REFERENCES ON SYSADM.GW_T TO GW_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT REFERENCES ON SYSADM.GW_T TO GW_U2");
  Ok("GRANT TABLE ON DATABANK USERDB TO GW_U2");
  OkAs(u2,
       "CREATE TABLE GW_U2.GW_C (K INTEGER PRIMARY KEY, P INTEGER, "
       "FOREIGN KEY (P) REFERENCES SYSADM.GW_T) IN USERDB");
  // A table of a schema the grantee made rests on it as well.
  Ok("GRANT SCHEMA TO GW_U2");
  OkAs(u2, "CREATE SCHEMA GW_S2");
  OkAs(u2,
       "CREATE TABLE GW_S2.GW_E (K INTEGER PRIMARY KEY, P INTEGER, "
       "FOREIGN KEY (P) REFERENCES SYSADM.GW_T) IN USERDB");
  const std::string keys =
      "SELECT COUNT(*) FROM SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O WHERE "
      "K.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME IN ('GW_C', 'GW_E') AND "
      "K.CONSTRAINT_TYPE = 'FOREIGN KEY'";
  {
    client::Statement held(u2.session.get());
    ASSERT_EQ(held.Prepare("INSERT INTO GW_U2.GW_C (K, P) VALUES (3, 1)"), 0);
    const client::SqlOutcome o = Run("DROP IDENT GW_U1 CASCADE");
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_EQ(o.conditions[0].native_error, -16003);
    EXPECT_NE(o.conditions[0].message.find("GW_U2.GW_C"), std::string::npos)
        << o.conditions[0].message;
    conn_.session->Rollback();
  }
  u2.session->Rollback();
  EXPECT_FALSE(Objects("GW_U1").empty());
  EXPECT_EQ(Query(keys), (Rows{{"2"}}));
  EXPECT_EQ(CodeAs(u2, "INSERT INTO GW_U2.GW_C (K, P) VALUES (2, 99)"), -10105);
  EXPECT_EQ(CodeAs(u2, "INSERT INTO GW_S2.GW_E (K, P) VALUES (2, 99)"), -10105);
  Ok("DROP IDENT GW_U1 CASCADE");
  EXPECT_EQ(Objects("GW_U1"), Rows{});
  EXPECT_EQ(Query(keys), (Rows{{"0"}}));
  OkAs(u2, "INSERT INTO GW_U2.GW_C (K, P) VALUES (2, 99)");
  OkAs(u2, "INSERT INTO GW_S2.GW_E (K, P) VALUES (2, 99)");
}

// A routine's data changes rest on the privileges they take: its usage
// rows keep the INSERT, UPDATE or DELETE of each use (every row said
// SELECT, so these revokes went through and left the routines behind
// them), so the revoke of one from the routine's maker finds the routine:
// refused under RESTRICT, nothing changed; under CASCADE the routine goes,
// the others stay. A privilege no routine uses goes alone.
TEST_F(GrantRevokeTest, ARoutinesDataChangesRestOnThePrivilegesTheyTake) {
  Table("GY_T");
  ClientConnection u1 = User("GY_U1");
  Ok("GRANT SELECT, INSERT, UPDATE, DELETE, REFERENCES ON SYSADM.GY_T TO GY_U1");
  const char* const routines[][2] = {
      {"GY_I", "INSERT INTO SYSADM.GY_T (A, B) VALUES (p, p);"},
      {"GY_U", "UPDATE SYSADM.GY_T SET C = 'x' WHERE A = p;"},
      {"GY_D", "DELETE FROM SYSADM.GY_T;"},
      {"GY_S", "DECLARE n INT; SELECT B INTO n FROM SYSADM.GY_T WHERE A = p;"}};
  for (const auto& [name, body] : routines) {
    ASSERT_EQ(DefineAs(u1, std::string("CREATE PROCEDURE GY_U1.") + name +
                               " (IN p INT) MODIFIES SQL DATA BEGIN " + body + " END"),
              0)
        << name;
  }
  const std::string usage =
      "SELECT R.OBJECT_NAME, U.OBJECT_NAME, U.PRIVILEGE_TYPE FROM SYSTEM.PRIVILEGE_USAGE U, "
      "SYSTEM.OBJECTS R, SYSTEM.OBJECTS T WHERE U.OBJECT_ID = R.OBJECT_ID AND U.TABLE_ID = "
      "T.OBJECT_ID AND T.OBJECT_NAME = 'GY_T'";
  // A use of the whole table (the DELETE's; the INSERT's and UPDATE's
  // table besides their columns) has no column name; an UPDATE's every
  // column is its use (its condition's too).
  const Rows rows{{"GY_D", "", "DELETE"},  {"GY_I", "", "INSERT"},  {"GY_I", "A", "INSERT"},
                  {"GY_I", "B", "INSERT"}, {"GY_S", "A", "SELECT"}, {"GY_S", "B", "SELECT"},
                  {"GY_U", "", "UPDATE"},  {"GY_U", "A", "UPDATE"}, {"GY_U", "C", "UPDATE"}};
  EXPECT_EQ(Query(usage), rows);
  const std::string procedures =
      "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'GY_U1' AND OBJECT_TYPE = "
      "'PROCEDURE'";
  const Rows all{{"GY_D"}, {"GY_I"}, {"GY_S"}, {"GY_U"}};
  EXPECT_EQ(Query(procedures), all);
  for (const char* privilege : {"INSERT", "UPDATE", "DELETE", "SELECT"}) {
    EXPECT_EQ(CodeOf(std::string("REVOKE ") + privilege + " ON SYSADM.GY_T FROM GY_U1 RESTRICT"),
              -12592)
        << privilege;
  }
  EXPECT_EQ(Query(procedures), all);
  EXPECT_EQ(Query(usage), rows);
  Ok("REVOKE REFERENCES ON SYSADM.GY_T FROM GY_U1 RESTRICT");
  Ok("REVOKE DELETE ON SYSADM.GY_T FROM GY_U1 CASCADE");
  EXPECT_EQ(Query(procedures), (Rows{{"GY_I"}, {"GY_S"}, {"GY_U"}}));
  Ok("REVOKE UPDATE ON SYSADM.GY_T FROM GY_U1 CASCADE");
  Ok("REVOKE INSERT ON SYSADM.GY_T FROM GY_U1 CASCADE");
  EXPECT_EQ(Query(procedures), (Rows{{"GY_S"}}));
  // What the user still holds still serves it.
  EXPECT_EQ(QueryAs(u1, "SELECT B FROM SYSADM.GY_T WHERE A = 1"), (Rows{{"10"}}));
}

// A routine's maker must hold the privilege of each use of a table the
// routine makes (refused by the compilation of the statement, -12270,
// nothing made), and what it holds without grant option it may not pass
// on through the routine: the routine's EXECUTE is then its own without
// grant option, and a trigger resting on it is refused (-12833). The
// routine's table uses tested no privilege, so a procedure reading a
// table its maker could only read was his to grant to anyone.
TEST_F(GrantRevokeTest, ARoutineRestsOnItsMakersPrivilegesOnTheTablesItUses) {
  Table("GPR_T");
  ClientConnection u1 = User("GPR_U1");
  ClientConnection u2 = User("GPR_U2");
  auto define = [&](const std::string& name, const std::string& body) {
    return DefineAs(u1, "CREATE PROCEDURE GPR_U1." + name + " (IN p INT) MODIFIES SQL DATA BEGIN " +
                            body + " END");
  };
  const std::string read = "DECLARE n INT; SELECT B INTO n FROM SYSADM.GPR_T WHERE A = p;";
  const std::string change = "UPDATE SYSADM.GPR_T SET B = p;";
  const std::string remove = "DELETE FROM SYSADM.GPR_T;";
  const std::string add = "INSERT INTO SYSADM.GPR_T (A, B) VALUES (p, p);";
  for (const std::string& body : {read, change, remove, add})
    EXPECT_EQ(define("GPR_R", body), -12270) << body;
  EXPECT_EQ(Objects("GPR_R"), Rows{});
  auto grants = [&](const std::string& procedure) {
    return Query(
        "SELECT P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.PRIVILEGES P, SYSTEM.OBJECTS O WHERE "
        "P.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
        procedure + "' AND P.PRIVILEGE_TYPE = 'PROCEDURE' ORDER BY 1");
  };
  Ok("GRANT SELECT, UPDATE (B) ON SYSADM.GPR_T TO GPR_U1");
  Ok("GRANT DELETE ON SYSADM.GPR_T TO GPR_U1 WITH GRANT OPTION");
  Ok("GRANT TABLE ON DATABANK USERDB TO GPR_U1");
  OkAs(u1, "CREATE TABLE GPR_U1.GPR_O (A INTEGER PRIMARY KEY) IN USERDB");
  const std::pair<const char*, std::string> made[] = {
      {"GPR_S", read}, {"GPR_U", change}, {"GPR_D", remove}};
  for (const auto& [name, body] : made) {
    ASSERT_EQ(define(name, body), 0) << name;
    RunAs(u1, std::string("GRANT EXECUTE ON PROCEDURE GPR_U1.") + name + " TO GPR_U2");
  }
  EXPECT_EQ(define("GPR_I", add), -12270);
  EXPECT_EQ(grants("GPR_S"), (Rows{{"GPR_U1", "NO"}}));
  EXPECT_EQ(grants("GPR_U"), (Rows{{"GPR_U1", "NO"}}));
  EXPECT_EQ(grants("GPR_D"), (Rows{{"GPR_U1", "YES"}, {"GPR_U2", "NO"}}));
  auto trigger = [&](const std::string& name, const std::string& body) {
    return DefineAs(u1, "CREATE TRIGGER GPR_U1." + name +
                            " AFTER INSERT ON GPR_U1.GPR_O REFERENCING NEW TABLE AS nt "
                            "BEGIN ATOMIC DECLARE p INT DEFAULT 1; " +
                            body + " END");
  };
  EXPECT_EQ(trigger("GPR_TR", read), -12833);
  EXPECT_EQ(Objects("GPR_TR"), Rows{});
  EXPECT_EQ(trigger("GPR_TD", remove), 0);
  // With the grant option the reading procedure is the maker's to pass on.
  Ok("GRANT SELECT ON SYSADM.GPR_T TO GPR_U1 WITH GRANT OPTION");
  ASSERT_EQ(define("GPR_T", read), 0);
  OkAs(u1, "GRANT EXECUTE ON PROCEDURE GPR_U1.GPR_T TO GPR_U2");
  EXPECT_EQ(grants("GPR_T"), (Rows{{"GPR_U1", "YES"}, {"GPR_U2", "NO"}}));
  EXPECT_EQ(trigger("GPR_TR", read), 0);
}

// A stored statement rests on its maker's privilege on what it reads, as
// a view does: the revoke of that SELECT is refused under RESTRICT (the
// statement runs on) and takes the statement under CASCADE.
TEST_F(GrantRevokeTest, AStoredStatementRestsOnItsMakersSelect) {
  Table("GZ_T");
  ClientConnection u1 = User("GZ_U1");
  Ok("GRANT SELECT ON SYSADM.GZ_T TO GZ_U1");
  {
    client::Statement s(u1.session.get());
    client::PrepareOptions stored;
    stored.kind = 3;
    ASSERT_EQ(
        s.Prepare("CREATE STATEMENT GZ_U1.GZ_READ SELECT B FROM SYSADM.GZ_T WHERE A = 2", stored),
        0);
  }
  ASSERT_EQ(u1.session->Commit(), 0);
  const std::string statements =
      "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'GZ_U1' AND OBJECT_TYPE = "
      "'STATEMENT'";
  EXPECT_EQ(Query(statements), (Rows{{"GZ_READ"}}));
  EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GZ_T FROM GZ_U1 RESTRICT"), -12592);
  EXPECT_EQ(QueryAs(u1, "EXECUTE STATEMENT GZ_U1.GZ_READ"), (Rows{{"20"}}));
  Ok("REVOKE SELECT ON SYSADM.GZ_T FROM GZ_U1 CASCADE");
  EXPECT_EQ(Query(statements), Rows{});
  EXPECT_NE(CodeAs(u1, "EXECUTE STATEMENT GZ_U1.GZ_READ"), 0);
}

// A module goes with its routines. A routine outside it that calls one of
// them rests on the module: DROP MODULE RESTRICT is refused with nothing
// removed, CASCADE takes the caller too; calls between the module's own
// routines are no use from outside. A schema's drop takes its modules and
// routines (they stayed behind, named by a schema that was gone).
TEST_F(GrantRevokeTest, AModuleGoesWithItsRoutines) {
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin,
                     "CREATE MODULE SYSADM.GMD_M DECLARE PROCEDURE GMD_P (IN x INT, OUT y INT) "
                     "BEGIN SET y = x + 1; END; DECLARE FUNCTION GMD_Q (x INT) RETURNS INT "
                     "RETURN x + 2; END MODULE"),
            0);
  const std::string made =
      "SELECT OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GMD_%' "
      "ORDER BY OBJECT_NAME";
  const Rows module{{"GMD_M", "MODULE"}, {"GMD_P", "PROCEDURE"}, {"GMD_Q", "FUNCTION"}};
  ASSERT_EQ(Query(made), module);
  Ok("DROP MODULE SYSADM.GMD_M RESTRICT");
  EXPECT_EQ(Query(made), Rows{});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U, SYSTEM.OBJECTS O WHERE "
                  "U.USED_ID = O.OBJECT_ID AND O.OBJECT_NAME LIKE 'GMD_%'"),
            (Rows{{"0"}}));

  ASSERT_EQ(DefineAs(admin,
                     "CREATE MODULE SYSADM.GMD_M DECLARE PROCEDURE GMD_P (IN x INT, OUT y INT) "
                     "BEGIN SET y = x + 1; END; END MODULE"),
            0);
  ASSERT_EQ(
      DefineAs(admin,
               "CREATE PROCEDURE SYSADM.GMD_R (OUT y INT) BEGIN CALL SYSADM.GMD_P(2, y); END"),
      0);
  const Rows with_caller{{"GMD_M", "MODULE"}, {"GMD_P", "PROCEDURE"}, {"GMD_R", "PROCEDURE"}};
  ASSERT_EQ(Query(made), with_caller);
  EXPECT_EQ(CodeOf("DROP MODULE SYSADM.GMD_M RESTRICT"), -12592);
  EXPECT_EQ(CodeOf("DROP MODULE SYSADM.GMD_M"), -12592);
  EXPECT_EQ(Query(made), with_caller);
  EXPECT_EQ(CodeOf("DROP MODULE SYSADM.GMD_NONE"), -12517);
  Ok("DROP MODULE SYSADM.GMD_M CASCADE");
  EXPECT_EQ(Query(made), Rows{});

  // A schema's routines and modules go with the schema.
  Ok("CREATE SCHEMA GMD_S");
  ASSERT_EQ(DefineAs(admin,
                     "CREATE MODULE GMD_S.GMD_M2 DECLARE PROCEDURE GMD_P2 (OUT y INT) BEGIN "
                     "SET y = 1; END; END MODULE"),
            0);
  ASSERT_EQ(DefineAs(admin, "CREATE FUNCTION GMD_S.GMD_F (x INT) RETURNS INT RETURN x + 1"), 0);
  Ok("DROP SCHEMA GMD_S CASCADE");
  EXPECT_EQ(Query(made), Rows{});
}

// A module's routines see each other: a procedure calls a sibling declared
// after it, a function a sibling function (both were refused, -12743, as
// calls of routines that did not exist). The call is a use like any other:
// the called routine may not be dropped alone under RESTRICT, and CASCADE
// takes the caller with it while the module stays.
TEST_F(GrantRevokeTest, AModulesRoutinesCallEachOther) {
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin,
                     "CREATE MODULE SYSADM.GMS_M "
                     "DECLARE PROCEDURE GMS_P (IN x INT, OUT y INT) BEGIN CALL GMS_Q(x, y); "
                     "CALL SYSADM.GMS_Q(x + 1, y); END; "
                     "DECLARE PROCEDURE GMS_Q (IN x INT, OUT y INT) BEGIN SET y = GMS_G(x); END; "
                     "DECLARE FUNCTION GMS_G (x INT) RETURNS INT RETURN x + 2; "
                     "DECLARE FUNCTION GMS_F (x INT) RETURNS INT RETURN GMS_G(x) + 1; "
                     "END MODULE"),
            0);
  const std::string uses =
      "SELECT O.OBJECT_NAME, P.OBJECT_NAME FROM SYSTEM.OBJECT_USAGE U, SYSTEM.OBJECTS O, "
      "SYSTEM.OBJECTS P WHERE U.USER_ID = O.OBJECT_ID AND U.USED_ID = P.OBJECT_ID AND "
      "O.OBJECT_NAME LIKE 'GMS_%'";
  EXPECT_EQ(Query(uses), (Rows{{"GMS_F", "GMS_G"}, {"GMS_P", "GMS_Q"}, {"GMS_Q", "GMS_G"}}));
  const std::string made =
      "SELECT OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GMS_%'";
  const Rows all{{"GMS_F", "FUNCTION"},
                 {"GMS_G", "FUNCTION"},
                 {"GMS_M", "MODULE"},
                 {"GMS_P", "PROCEDURE"},
                 {"GMS_Q", "PROCEDURE"}};
  EXPECT_EQ(Query(made), all);
  EXPECT_EQ(CodeOf("DROP PROCEDURE SYSADM.GMS_Q RESTRICT"), -12592);
  EXPECT_EQ(CodeOf("DROP FUNCTION SYSADM.GMS_G RESTRICT"), -12592);
  EXPECT_EQ(Query(made), all);
  // A routine outside the module reaches a module routine by its name too.
  ASSERT_EQ(DefineAs(admin,
                     "CREATE PROCEDURE SYSADM.GMS_R (OUT y INT) BEGIN CALL SYSADM.GMS_P(1, y); "
                     "END"),
            0);
  Ok("DROP PROCEDURE SYSADM.GMS_Q CASCADE");
  EXPECT_EQ(Query(made), (Rows{{"GMS_F", "FUNCTION"}, {"GMS_G", "FUNCTION"}, {"GMS_M", "MODULE"}}));
  // An unknown routine is still one, in a module as outside, and a call of
  // a routine of the module is checked against its parameters.
  const struct {
    const char* body;
    int32_t code;
  } refused[] = {
      {"BEGIN CALL GMS_NOWHERE(y); END", -12743},
      {"BEGIN SET y = GMS_NOFUNCTION(1); END", -12831},
      {"BEGIN CALL GMS_T(1); END", -12735},
      {"BEGIN CALL OTHER_SCHEMA.GMS_T(1, y); END", -12743},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(DefineAs(admin, std::string("CREATE MODULE SYSADM.GMS_N DECLARE PROCEDURE GMS_S "
                                          "(OUT y INT) ") +
                                  c.body +
                                  "; DECLARE PROCEDURE GMS_T (IN x INT, OUT y INT) BEGIN SET y "
                                  "= x; END; END MODULE"),
              c.code);
  }
  Ok("DROP MODULE SYSADM.GMS_M CASCADE");
  EXPECT_EQ(Query(made), Rows{});
}

// A module's source, its pieces put together (a piece is padded to its
// 800 characters; the first one's total says where the text ends).
std::string ModuleSourceOf(const Rows& pieces) {
  std::string text;
  int64_t total = -1;
  for (const auto& piece : pieces) {
    if (piece.size() != 3) return "?";
    if (total < 0) total = std::stoll(piece[1]);
    std::string part = piece[2];
    part.resize(800, ' ');
    text += part;
  }
  if (total >= 0 && static_cast<int64_t>(text.size()) > total) text.resize(total);
  return text;
}

// DROP PROCEDURE or FUNCTION of one routine of a module cuts its text out
// of the module's source (it stayed there, so the module's text still
// declared a routine that was gone); the pieces after the cut move down and
// the last goes. DROP MODULE takes the routines' own texts with them.
TEST_F(GrantRevokeTest, DroppingAModulesRoutineCutsItsTextOutOfTheModule) {
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  // A long body: the module's source takes three pieces, the first
  // routine alone more than one.
  std::string sets;
  for (int i = 0; i < 60; ++i) sets += "SET y = y + " + std::to_string(i) + "; ";
  const std::string first =
      "DECLARE PROCEDURE GMC_P (IN x INT, OUT y INT) BEGIN SET y = x; " + sets + "END";
  const std::string second = "DECLARE FUNCTION GMC_F (x INT) RETURNS INT RETURN x + 1";
  std::string third_sets;
  for (int i = 0; i < 40; ++i) third_sets += "SET y = y * 1; ";
  const std::string third =
      "DECLARE PROCEDURE GMC_Q (OUT y INT) BEGIN SET y = GMC_F(1); " + third_sets + "END";
  const std::string head = "CREATE MODULE SYSADM.GMC_M ";
  const std::string tail = " END MODULE";
  const std::string module = head + first + "; " + second + ";  " + third + ";" + tail;
  ASSERT_GT(module.size(), 1600u);
  ASSERT_EQ(DefineAs(admin, module), 0);
  const auto source = [&](const std::string& name) {
    return ModuleSourceOf(
        Query("SELECT S.PIECE_NO, S.TOTAL_LENGTH, S.SOURCE_TEXT FROM SYSTEM.SOURCES S, "
              "SYSTEM.OBJECTS O WHERE S.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
              name + "' AND S.SOURCE_TYPE = 'ROUTINE'"));
  };
  EXPECT_EQ(source("GMC_M"), module);
  // Each routine keeps its own part of the module's text.
  EXPECT_EQ(source("GMC_P"), first);
  EXPECT_EQ(source("GMC_F"), second);
  Ok("DROP PROCEDURE SYSADM.GMC_P");
  EXPECT_EQ(source("GMC_M"), head + second + ";  " + third + ";" + tail);
  EXPECT_EQ(source("GMC_P"), "");
  // The function goes with its caller under CASCADE: both texts are cut.
  EXPECT_EQ(CodeOf("DROP FUNCTION SYSADM.GMC_F RESTRICT"), -12592);
  Ok("DROP FUNCTION SYSADM.GMC_F CASCADE");
  EXPECT_EQ(source("GMC_M"), head + tail.substr(1));
  EXPECT_EQ(Query("SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GMC_%'"),
            (Rows{{"GMC_M"}}));
  Ok("DROP MODULE SYSADM.GMC_M");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.SOURCES WHERE OBJECT_NAME LIKE 'GMC_%'"),
            (Rows{{"0"}}));
}

// The module row keeps its text's first 400 characters: after a routine
// is cut out they are those of the text left (they kept the dropped
// routine's DECLARE, so the catalog still showed it in the module).
TEST_F(GrantRevokeTest, DroppingAModulesRoutineRewritesTheModuleRowsText) {
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  std::string sets;
  for (int i = 0; i < 30; ++i) sets += "SET y = y + " + std::to_string(i) + "; ";
  const std::string head = "CREATE MODULE SYSADM.GMT_M ";
  const std::string first = "DECLARE PROCEDURE GMT_P (IN x INT, OUT y INT) BEGIN SET y = x; END";
  const std::string second = "DECLARE FUNCTION GMT_F (x INT) RETURNS INT RETURN x + 1";
  const std::string third = "DECLARE PROCEDURE GMT_Q (OUT y INT) BEGIN SET y = 0; " + sets + "END";
  const std::string tail = " END MODULE";
  const std::string module = head + first + "; " + second + "; " + third + ";" + tail;
  ASSERT_GT(module.size(), 600u);
  ASSERT_EQ(DefineAs(admin, module), 0);
  const auto row_text = [&] {
    Rows rows = Query(
        "SELECT M.MODULE_TEXT FROM SYSTEM.MODULES M, SYSTEM.OBJECTS O WHERE M.MODULE_ID = "
        "O.OBJECT_ID AND O.OBJECT_NAME = 'GMT_M' AND O.OBJECT_TYPE = 'MODULE'");
    if (rows.size() != 1 || rows[0].size() != 1) return std::string("?");
    std::string text = rows[0][0];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  const auto first_400 = [](const std::string& text) {
    std::string part = text.substr(0, 400);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  EXPECT_EQ(row_text(), first_400(module));
  Ok("DROP PROCEDURE SYSADM.GMT_P");
  const std::string without_p = head + second + "; " + third + ";" + tail;
  EXPECT_EQ(row_text(), first_400(without_p));
  EXPECT_EQ(row_text().find("GMT_P"), std::string::npos);
  // A text shorter than 400 characters is kept whole.
  Ok("DROP PROCEDURE SYSADM.GMT_Q");
  EXPECT_EQ(row_text(), head + second + ";" + tail);
  Ok("DROP FUNCTION SYSADM.GMT_F");
  EXPECT_EQ(row_text(), head + tail.substr(1));
  Ok("DROP MODULE SYSADM.GMT_M");
  EXPECT_EQ(row_text(), "?");
}

// A check calling a function rests on its maker's EXECUTE, held by its own
// row or through PUBLIC: the revoke is refused under RESTRICT (the check
// still refuses its rows) and takes the check under CASCADE. A trigger
// another ident made over PUBLIC's SELECT falls with PUBLIC's row too
// (both stayed, left running on what their maker could no longer use).
TEST_F(GrantRevokeTest, ChecksAndTriggersRestOnTheirMakersOwnAndPublicsPrivileges) {
  Table("GKP_T");
  ClientConnection u1 = User("GKP_U1");
  ClientConnection admin = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ASSERT_EQ(DefineAs(admin,
                     "CREATE FUNCTION SYSADM.GKP_F (x INT) RETURNS INT DETERMINISTIC RETURN x + 1"),
            0);
  Ok("GRANT TABLE ON DATABANK USERDB TO GKP_U1");
  const std::string checks =
      "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'GKP_U1' AND OBJECT_NAME LIKE "
      "'SQL_TABLE_CHECK_%'";
  for (const char* grantee : {"GKP_U1", "PUBLIC"}) {
    SCOPED_TRACE(grantee);
    Ok(std::string("GRANT EXECUTE ON FUNCTION SYSADM.GKP_F TO ") + grantee);
    OkAs(
        u1,
        "CREATE TABLE GKP_U1.GKP_C (A INTEGER PRIMARY KEY, CHECK (SYSADM.GKP_F(A) > 1)) IN USERDB");
    EXPECT_EQ(Query(checks), (Rows{{"1"}}));
    EXPECT_NE(CodeAs(u1, "INSERT INTO GKP_U1.GKP_C (A) VALUES (0)"), 0);
    const std::string revoke =
        std::string("REVOKE EXECUTE ON FUNCTION SYSADM.GKP_F FROM ") + grantee;
    EXPECT_EQ(CodeOf(revoke + " RESTRICT"), -12592);
    EXPECT_NE(CodeAs(u1, "INSERT INTO GKP_U1.GKP_C (A) VALUES (0)"), 0);
    Ok(revoke + " CASCADE");
    EXPECT_EQ(Query(checks), (Rows{{"0"}}));
    OkAs(u1, "INSERT INTO GKP_U1.GKP_C (A) VALUES (0)");
    OkAs(u1, "DROP TABLE GKP_U1.GKP_C");
  }

  Ok("GRANT SELECT ON SYSADM.GKP_T TO PUBLIC WITH GRANT OPTION");
  OkAs(u1, "CREATE TABLE GKP_U1.GKP_O (A INTEGER PRIMARY KEY) IN USERDB");
  ASSERT_EQ(DefineAs(u1,
                     "CREATE TRIGGER GKP_U1.GKP_TR AFTER INSERT ON GKP_U1.GKP_O REFERENCING NEW "
                     "TABLE AS nt BEGIN ATOMIC DECLARE n INT; SELECT B INTO n FROM SYSADM.GKP_T "
                     "WHERE A = 1; END"),
            0);
  EXPECT_EQ(Objects("GKP_TR"), (Rows{{"GKP_U1", "TRIGGER"}}));
  EXPECT_EQ(CodeOf("REVOKE SELECT ON SYSADM.GKP_T FROM PUBLIC RESTRICT"), -12592);
  EXPECT_EQ(Objects("GKP_TR"), (Rows{{"GKP_U1", "TRIGGER"}}));
  Ok("REVOKE SELECT ON SYSADM.GKP_T FROM PUBLIC CASCADE");
  EXPECT_EQ(Objects("GKP_TR"), Rows{});
}

// A column privilege passed on down a chain of idents is revoked down the
// chain: RESTRICT refuses with nothing changed, GRANT OPTION FOR leaves the
// first holder the column and takes it from everyone it passed it on to,
// and another column's rows stay until their own revoke.
TEST_F(GrantRevokeTest, ColumnPrivilegesPassedOnAreRevokedDownTheChain) {
  Table("GLC_T");
  ClientConnection u1 = User("GLC_U1");
  ClientConnection u2 = User("GLC_U2");
  ClientConnection u3 = User("GLC_U3");
  Ok("GRANT UPDATE (B, C) ON SYSADM.GLC_T TO GLC_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT UPDATE (B) ON SYSADM.GLC_T TO GLC_U2 WITH GRANT OPTION");
  OkAs(u1, "GRANT UPDATE (C) ON SYSADM.GLC_T TO GLC_U2");
  OkAs(u2, "GRANT UPDATE (B) ON SYSADM.GLC_T TO GLC_U3");
  OkAs(u3, "UPDATE SYSADM.GLC_T SET B = 11");
  const std::string columns =
      "SELECT P.COLUMN_NAME, P.GRANTEE, P.IS_GRANTABLE FROM SYSTEM.COLUMN_PRIVILEGES P, "
      "SYSTEM.OBJECTS O WHERE P.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'GLC_T' AND "
      "P.GRANTOR <> '_SYSTEM' AND P.PRIVILEGE_TYPE = 'UPDATE' ORDER BY 1, 2";
  const Rows all{{"B", "GLC_U1", "YES"},
                 {"B", "GLC_U2", "YES"},
                 {"B", "GLC_U3", "NO"},
                 {"C", "GLC_U1", "YES"},
                 {"C", "GLC_U2", "NO"}};
  ASSERT_EQ(Query(columns), all);
  EXPECT_EQ(CodeOf("REVOKE UPDATE (B) ON SYSADM.GLC_T FROM GLC_U1 RESTRICT"), -12592);
  EXPECT_EQ(CodeOf("REVOKE GRANT OPTION FOR UPDATE (B) ON SYSADM.GLC_T FROM GLC_U1 RESTRICT"),
            -12592);
  EXPECT_EQ(Query(columns), all);
  Ok("REVOKE GRANT OPTION FOR UPDATE (B) ON SYSADM.GLC_T FROM GLC_U1 CASCADE");
  EXPECT_EQ(Query(columns),
            (Rows{{"B", "GLC_U1", "NO"}, {"C", "GLC_U1", "YES"}, {"C", "GLC_U2", "NO"}}));
  EXPECT_EQ(CodeAs(u3, "UPDATE SYSADM.GLC_T SET B = 12"), kNoPrivilege);
  EXPECT_EQ(CodeAs(u2, "UPDATE SYSADM.GLC_T SET B = 12"), kNoPrivilege);
  OkAs(u2, "UPDATE SYSADM.GLC_T SET C = 'c'");
  OkAs(u1, "UPDATE SYSADM.GLC_T SET B = 13");
  Ok("REVOKE UPDATE (C) ON SYSADM.GLC_T FROM GLC_U1 CASCADE");
  EXPECT_EQ(Query(columns), (Rows{{"B", "GLC_U1", "NO"}}));
  EXPECT_EQ(CodeAs(u2, "UPDATE SYSADM.GLC_T SET C = 'd'"), kNoPrivilege);
}

}  // namespace

namespace {

// A stored statement that names no column of a table (a whole-table
// DELETE, an UPDATE of constants, COUNT(*), a table only joined or only
// tested by EXISTS) rests on the table as any other does: DROP TABLE
// RESTRICT is refused and the statement still runs; CASCADE takes it.
// Before, such a table got no usage row, the RESTRICT drop went through
// and the statement failed -12200 afterwards.
TEST_F(GrantRevokeTest, AStoredWholeTableChangeRestsOnItsTable) {
  Table("GW_U");
  const std::pair<const char*, const char*> cases[] = {
      {"GW_T1", "DELETE FROM SYSADM.GW_T1"},
      {"GW_T2", "UPDATE SYSADM.GW_T2 SET C = 'x'"},
      {"GW_T3", "DELETE FROM SYSADM.GW_T3 WHERE A = 1"},
      {"GW_T4", "SELECT COUNT(*) FROM SYSADM.GW_T4"},
      {"GW_T5", "SELECT 1 FROM SYSADM.GW_T5"},
      {"GW_T6", "SELECT A FROM SYSADM.GW_U WHERE EXISTS (SELECT * FROM SYSADM.GW_T6)"},
      {"GW_T7", "SELECT U.A FROM SYSADM.GW_U U, SYSADM.GW_T7"},
      {"GW_T8", "INSERT INTO SYSADM.GW_U (A) SELECT 10 + COUNT(*) FROM SYSADM.GW_T8"},
  };
  for (const auto& [table, text] : cases) {
    Table(table);
    const std::string statement = std::string("SYSADM.") + table + "_S";
    {
      client::Statement s(conn_.session.get());
      client::PrepareOptions stored;
      stored.kind = 3;
      ASSERT_EQ(s.Prepare("CREATE STATEMENT " + statement + " " + text, stored), 0) << text;
    }
    ASSERT_EQ(conn_.session->Commit(), 0);
    EXPECT_EQ(CodeOf(std::string("DROP TABLE SYSADM.") + table + " RESTRICT"), -12592) << text;
    EXPECT_EQ(Objects(table).size(), 1u) << text;
    EXPECT_EQ(CodeOf("EXECUTE STATEMENT " + statement), 0) << text;
    Ok(std::string("DROP TABLE SYSADM.") + table + " CASCADE");
    EXPECT_EQ(Objects(std::string(table) + "_S").size(), 0u) << text;
  }
}

// The referential trigger of a table whose name less its last character is
// the trigger's own variable cnt ("CNTG" gives "CNT") compiles as far as
// any other table's: its row variable takes a suffix. Before, the variable
// was declared twice and the trigger was refused -12738.
TEST_F(GrantRevokeTest, AReferentialTriggersRowVariableAvoidsItsOwnVariable) {
  Ok("CREATE TABLE SYSADM.GV_P (ID INTEGER PRIMARY KEY)");
  Ok("CREATE TABLE SYSADM.CNTG (K INTEGER PRIMARY KEY, C1 INTEGER, "
     "FOREIGN KEY (C1) REFERENCES SYSADM.GV_P ON DELETE CASCADE)");
  Ok("CREATE TABLE SYSADM.GV_CHILD (K INTEGER PRIMARY KEY, C1 INTEGER, "
     "FOREIGN KEY (C1) REFERENCES SYSADM.GV_P ON DELETE CASCADE)");
  const Rows texts = Query(
      "SELECT O.OBJECT_NAME, S.SOURCE_TEXT FROM SYSTEM.SOURCES S, SYSTEM.OBJECTS O WHERE "
      "S.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_TYPE = 'GENERATED'");
  // The generated text of the trigger that deletes from `child`, under a
  // name of the test's own.
  const auto text_of = [&](const std::string& child, const std::string& name) {
    for (const auto& row : texts) {
      if (row[1].find("\"SYSADM\".\"" + child + "\"{index") == std::string::npos) continue;
      std::string text = row[1];
      const size_t at = text.find(row[0]);
      if (at != std::string::npos) text.replace(at, row[0].size(), name);
      return text;
    }
    ADD_FAILURE() << "no generated trigger deletes from " << child;
    return std::string();
  };
  const std::string clashing = text_of("CNTG", "SYSADM.GV_TRG1");
  const std::string plain = text_of("GV_CHILD", "SYSADM.GV_TRG2");
  EXPECT_NE(clashing.find("declare \"CNT_1\" row as"), std::string::npos) << clashing;
  EXPECT_NE(clashing.find("where \"C1\" = \"CNT_1\".\"ID\""), std::string::npos) << clashing;
  const int32_t plain_code = DefineAs(conn_, plain);
  EXPECT_NE(plain_code, -12738);
  EXPECT_EQ(DefineAs(conn_, clashing), plain_code) << clashing;
}

}  // namespace

namespace {

// Two sessions storing and dropping one statement name, each step in turn
// (prepare kind 3, then the session's commit or roll back): a store after
// the other's commit finds the name in use; a drop by the other session
// goes through; a store not yet committed is nobody else's to drop; two
// drops of one statement leave it gone, nothing of it behind. (A probe
// that wrote store and commit as operands of one expression saw -16001:
// the commit had run first, the store's transaction was still open.)
TEST_F(GrantRevokeTest, TwoSessionsStoringAndDroppingOneNameTakeTurns) {
  Table("GTT_T");
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  const auto store = [](ClientConnection& c) {
    client::Statement s(c.session.get());
    client::PrepareOptions o;
    o.kind = 3;
    if (s.Prepare("CREATE STATEMENT SYSADM.GTT_S SELECT B FROM SYSADM.GTT_T", o) >= 0) return 0;
    std::vector<client::Condition> conditions;
    c.session->Diagnostics(&conditions);
    return conditions.empty() ? -1 : conditions[0].native_error;
  };
  const auto drop = [](ClientConnection& c) {
    return Code(client::RunSql(c.session.get(), "DROP STATEMENT SYSADM.GTT_S"));
  };
  const auto stored = [&] { return Objects("GTT_S").size(); };
  // B's store after A's commit: in use; A drops it.
  EXPECT_EQ(store(a), 0);
  EXPECT_EQ(a.session->Commit(), 0);
  EXPECT_EQ(store(b), -12641);
  EXPECT_EQ(b.session->Rollback(), 0);
  EXPECT_EQ(drop(a), 0);
  EXPECT_EQ(a.session->Commit(), 0);
  EXPECT_EQ(stored(), 0u);
  // B drops what A stored and committed.
  EXPECT_EQ(store(a), 0);
  EXPECT_EQ(a.session->Commit(), 0);
  EXPECT_EQ(drop(b), 0);
  EXPECT_EQ(b.session->Commit(), 0);
  EXPECT_EQ(stored(), 0u);
  // A's store not committed yet: B finds nothing to drop.
  EXPECT_EQ(store(a), 0);
  EXPECT_EQ(drop(b), -12517);
  EXPECT_EQ(b.session->Rollback(), 0);
  EXPECT_EQ(a.session->Commit(), 0);
  EXPECT_EQ(stored(), 1u);
  // Both drop it: the later commit loses, and the statement is gone.
  EXPECT_EQ(drop(b), 0);
  EXPECT_EQ(drop(a), 0);
  EXPECT_EQ(b.session->Commit(), 0);
  // The later commit meets the deletion the earlier one committed.
  const int32_t later = a.session->Commit();
  EXPECT_TRUE(later == 0 || later == -10001) << later;
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.SOURCES S WHERE S.SOURCE_TYPE = 'STATEMENT' AND "
                  "NOT EXISTS (SELECT * FROM SYSTEM.OBJECTS O WHERE O.OBJECT_ID = S.OBJECT_ID)"),
            (Rows{{"0"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U WHERE NOT EXISTS (SELECT * FROM "
                  "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USER_ID)"),
            (Rows{{"0"}}));
}

}  // namespace

// A revoke's CASCADE that reaches a routine a statement runs only through
// what rests on the revoked privilege (a procedure calling the procedure
// that reads the table, a function reading the view that goes) is refused
// as one reached directly: -12752 naming a routine of the chain, nothing
// revoked or dropped. Once the statements are gone the revoke takes all.
TEST_F(GrantRevokeTest, ARevokeMeetsARunningRoutineDownItsDependents) {
  ClientConnection u1 = User("GBN_U1");
  Table("GBN_T");
  Ok("GRANT SELECT ON SYSADM.GBN_T TO GBN_U1");
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GBN_U1.GBN_P1 (OUT n INT) READS SQL DATA BEGIN "
                     "SELECT COUNT(*) INTO n FROM SYSADM.GBN_T; END"),
            0);
  ASSERT_EQ(DefineAs(u1,
                     "CREATE PROCEDURE GBN_U1.GBN_P2 (OUT n INT) READS SQL DATA BEGIN "
                     "CALL GBN_U1.GBN_P1(n); END"),
            0);
  OkAs(u1, "CREATE VIEW GBN_U1.GBN_V AS SELECT A FROM SYSADM.GBN_T");
  ASSERT_EQ(DefineAs(u1,
                     "CREATE FUNCTION GBN_U1.GBN_F (x INT) RETURNS INT READS SQL DATA BEGIN "
                     "DECLARE n INT; SELECT COUNT(*) INTO n FROM GBN_U1.GBN_V; RETURN n + x; END"),
            0);
  const std::string made =
      "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'GBN_U1' AND "
      "OBJECT_NAME LIKE 'GBN_%'";
  const Rows all{{"GBN_F"}, {"GBN_P1"}, {"GBN_P2"}, {"GBN_V"}};
  ASSERT_EQ(Query(made), all);
  const Rows privileges = Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES");
  for (const char* held : {"CALL GBN_U1.GBN_P2(?)", "SELECT GBN_U1.GBN_F(A) FROM SYSADM.GBN_T"}) {
    client::Statement s(u1.session.get());
    ASSERT_EQ(s.Prepare(held), 0) << held;
    const client::SqlOutcome o = Run("REVOKE SELECT ON SYSADM.GBN_T FROM GBN_U1 CASCADE");
    EXPECT_EQ(Code(o), -12752) << held;
    ASSERT_FALSE(o.conditions.empty()) << held;
    EXPECT_NE(o.conditions[0].message.find("GBN_U1.GBN_"), std::string::npos)
        << held << ": " << o.conditions[0].message;
    EXPECT_EQ(Query(made), all) << held;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES"), privileges) << held;
  }
  ASSERT_EQ(u1.session->Commit(), 0);
  Ok("REVOKE SELECT ON SYSADM.GBN_T FROM GBN_U1 CASCADE");
  EXPECT_EQ(Query(made), Rows{});
}

// DROP IDENT CASCADE whose revoke of what the ident passed on would drop
// another ident's routine a statement runs: -12752 naming the dropped
// ident, as for a running routine of its own (it answered -12752 with no
// name), nothing dropped; once the statement is gone the drop goes through.
TEST_F(GrantRevokeTest, ADroppedIdentsGrantsMeetARunningRoutine) {
  ClientConnection u1 = User("GBD_U1");
  ClientConnection u2 = User("GBD_U2");
  Table("GBD_T");
  Ok("GRANT SELECT ON SYSADM.GBD_T TO GBD_U1 WITH GRANT OPTION");
  OkAs(u1, "GRANT SELECT ON SYSADM.GBD_T TO GBD_U2");
  ASSERT_EQ(DefineAs(u2,
                     "CREATE PROCEDURE GBD_U2.GBD_P (OUT n INT) READS SQL DATA BEGIN "
                     "SELECT COUNT(*) INTO n FROM SYSADM.GBD_T; END"),
            0);
  {
    client::Statement s(u2.session.get());
    ASSERT_EQ(s.Prepare("CALL GBD_U2.GBD_P(?)"), 0);
    const client::SqlOutcome o = Run("DROP IDENT GBD_U1 CASCADE");
    EXPECT_EQ(Code(o), -12752);
    ASSERT_FALSE(o.conditions.empty());
    EXPECT_NE(o.conditions[0].message.find("GBD_U1"), std::string::npos) << o.conditions[0].message;
    EXPECT_EQ(Objects("GBD_P"), (Rows{{"GBD_U2", "PROCEDURE"}}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE IDENT_NAME = 'GBD_U1'"),
              (Rows{{"1"}}));
  }
  ASSERT_EQ(u2.session->Commit(), 0);
  Ok("DROP IDENT GBD_U1 CASCADE");
  EXPECT_EQ(Objects("GBD_P"), Rows{});
}
