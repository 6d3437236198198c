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
#include "client/tests/client_fixture.h"
#include "client/tests/loopback_admin.h"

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
    if (o.status == client::kClientNoReply) {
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
    if (o.status == client::kClientNoReply) {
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
    if (status == client::kClientNoReply) {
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
  // How many objects of the name the dictionary holds.
  Rows Stored(const std::string& name) {
    return Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
  }
};
