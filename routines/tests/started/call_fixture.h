// The fixtures of the CALL tests (call_*_test.cc): a procedure defined and
// called with its table's rows checked, and definitions prepared as kind 3
// and committed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/user_rows.h"

class CallTest : public client_test::AdminClientTest {
 protected:
  // The rows of a table, ordered by its first column.
  client_test::Rows All(const std::string& table) {
    return Query("SELECT * FROM " + table + " ORDER BY 1");
  }
  // A procedure `name` of `body` defined and called with `arguments`: the
  // call's answer is `code`, `table` then holds `rows` and is emptied.
  void CallCase(const std::string& name, const std::string& body, const std::string& arguments,
                int32_t code, const client_test::Rows& rows, const std::string& table) {
    int32_t status = 0;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = s.Prepare(
          "CREATE PROCEDURE " + name + " () MODIFIES SQL DATA BEGIN " + body + " END", options);
    }
    EXPECT_EQ(status, 0) << body;
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    if (status < 0) return;
    const std::string call = "CALL " + name + "(" + arguments + ")";
    if (code == 0) {
      Ok(call);
    } else {
      std::string message;
      EXPECT_EQ(Refused(call, &message), code) << body << " " << message;
    }
    EXPECT_EQ(All(table), rows) << body;
    Ok("DELETE FROM " + table);
  }
};

class FunctionCallTest : public client_test::AdminClientTest {
 protected:
  // A definition prepared as kind 3 and committed (rolled back when
  // refused): the prepare's status.
  int32_t Prepared(const std::string& text) {
    int32_t status = 0;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = s.Prepare(text, options);
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    return status;
  }
  // The statements the server holds, every session's.
  int32_t KernelStatements() const { return Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS); }
  // A CREATE of routine `name` refused -12735 with `message`, nothing
  // stored.
  void RefusedArgumentCount(const std::string& text, const std::string& name,
                            const std::string& message) {
    SCOPED_TRACE(text);
    const client::SqlOutcome o = Run(text);
    std::string got;
    EXPECT_EQ(Refused(o, &got), -12735) << client::FormatError(o);
    EXPECT_EQ(got, message);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Objects(name), client_test::Rows{});
  }
};
