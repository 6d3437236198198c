// A test of stored routines' conditions over a loopback socket: the
// administrator's session, logged in again when the server dropped it, so
// that the cases after a failing one still run, and the first condition
// of a statement or a definition that was refused.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"

class RoutineConditionFixture : public LoopbackAdminTest {
 protected:
  using Rows = std::vector<std::vector<std::string>>;

  void Relogin() {
    c_ = TcpConnection{};
    c_ = ConnectTcp(server_->port());
    ASSERT_EQ(c_.status, 0);
  }
  // A query's rows as text, committed; none (rolled back) when refused.
  Rows Query(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    if (o.status == ERR_SERVER_NO_REPLY_CONNECTION) {
      Relogin();
      return {{"no reply"}};
    }
    if (o.status < 0) {
      EXPECT_EQ(session().Rollback(), 0);
      return {};
    }
    EXPECT_EQ(session().Commit(), 0);
    return AsText(o.rows);
  }
  // A statement's first condition: code, SQLSTATE and message (0 when it
  // ran); committed when it ran, rolled back when not.
  struct Fault {
    int32_t code = 0;
    std::string sqlstate, message;
  };
  Fault Ran(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    Fault f;
    if (o.status == ERR_SERVER_NO_REPLY_CONNECTION) {
      Relogin();
      f.code = o.status;
      return f;
    }
    if (o.status < 0) {
      f.code = o.status;
      if (!o.conditions.empty()) {
        f.code = o.conditions[0].native_error;
        f.sqlstate = o.conditions[0].sqlstate;
        f.message = o.conditions[0].message;
      }
      EXPECT_EQ(session().Rollback(), 0);
    } else {
      EXPECT_EQ(session().Commit(), 0);
    }
    return f;
  }
  // The definition prepared as a client defines one (kind 3): its first
  // condition when refused (and rolled back).
  Fault Defined(const std::string& text) {
    int32_t status = 0;
    Fault out;
    {
      client::Statement st(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = st.Prepare(text, options);
    }
    if (status == ERR_SERVER_NO_REPLY_CONNECTION) {
      Relogin();
      out.code = status;
      return out;
    }
    if (status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      out.code = status;
      if (!conditions.empty()) {
        out.code = conditions[0].native_error;
        out.sqlstate = conditions[0].sqlstate;
        out.message = conditions[0].message;
      }
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    return out;
  }
  // A table `set` of one column A and a table `driver` (I, V), both of
  // `type`: A holding `set_values`, V the `values` numbered from 1.
  void MakeTypedTables(const std::string& set, const std::string& driver, const std::string& type,
                       const std::vector<const char*>& set_values,
                       const std::vector<const char*>& values) {
    RunOk("CREATE TABLE " + set + " (A " + type + ")");
    RunOk("CREATE TABLE " + driver + " (I INTEGER, V " + type + ")");
    for (const char* a : set_values) RunOk("INSERT INTO " + set + " (A) VALUES (" + a + ")");
    int i = 0;
    for (const char* v : values) {
      RunOk("INSERT INTO " + driver + " (I, V) VALUES (" + std::to_string(++i) + ", " + v + ")");
    }
  }
  // The faulty condition `c` (over v INT) is refused in a function's IF and
  // in a procedure's WHILE with the code the same condition gets as the
  // WHERE clause of a SELECT INTO over `driver`, and nothing is stored.
  void ExpectRefusedAsItsStatement(const std::string& name, const std::string& c,
                                   const std::string& driver) {
    const Fault plain = Ran("SELECT I FROM " + driver + " WHERE " + c);
    const Fault statement = Defined(
        "CREATE FUNCTION " + name + "S (v INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
        "SELECT COUNT(*) INTO r FROM " + driver + " WHERE " + c + "; RETURN r; END");
    EXPECT_NE(plain.code, 0) << c;
    EXPECT_NE(statement.code, 0) << c << ": plain " << plain.code << " " << plain.message;
    if (statement.code == 0) RunOk("DROP FUNCTION " + name + "S");
    const Fault f = Defined("CREATE FUNCTION " + name +
                            " (v INT) RETURNS INT READS SQL DATA BEGIN IF " + c +
                            " THEN RETURN 1; END IF; RETURN 0; END");
    EXPECT_EQ(f.code, statement.code)
        << c << ": " << f.message << " / statement: " << statement.message;
    if (f.code == 0) {
      const Fault call = Ran("SELECT " + name + "(V) FROM " + driver);
      ADD_FAILURE() << c << ": stored; its call gives " << call.code << " " << call.sqlstate
                    << " " << call.message;
      RunOk("DROP FUNCTION " + name);
    }
    EXPECT_EQ(Stored(name), (Rows{{"0"}})) << c;
    const Fault p = Defined("CREATE PROCEDURE " + name +
                            "P (IN v INT) READS SQL DATA BEGIN DECLARE r INT DEFAULT 0; "
                            "WHILE r < 2 AND " + c + " DO SET r = r + 1; END WHILE; END");
    EXPECT_EQ(p.code, statement.code)
        << c << ": " << p.message << " / statement: " << statement.message;
    if (p.code == 0) RunOk("DROP PROCEDURE " + name + "P");
    EXPECT_EQ(Stored(name + "P"), (Rows{{"0"}})) << c;
  }
  void RunOk(const std::string& sql) { EXPECT_EQ(Ran(sql).code, 0) << sql; }
  // How many objects of the name the dictionary holds.
  Rows Stored(const std::string& name) {
    return Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
  }
};
