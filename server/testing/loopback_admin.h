// A test over the started database with the administrator logged in over
// a real loopback socket to the test program's loopback server, and a
// statement run to its end on a session.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "client/status.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/word_storage.h"
#include "platform/sql_limits.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_server.h"
#include "server/testing/tcp_fixture.h"

// The TCB of the large-object directory of databank `name` as the server
// has it open (looked up, no reference taken); 0 when it has none.
inline int32_t LobDirectoryTcb(int32_t* base, const std::string& name) {
  uint8_t padded[kSqlMaxNameBytes];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, name.data(), std::min(name.size(), sizeof padded));
  int32_t did = 0, lid = 0;
  EXPECT_EQ(DSOpenDatabankByName(base, padded, &did, &lid), 0) << name;
  int32_t look[OPD_WORDS] = {5, lid};  // a look-up: no reference taken
  DSOpenDcb(base, look);
  EXPECT_EQ(look[OPD_KIND], 0) << name;
  return look[OPD_KIND] == 0 ? sqlpool_word(base, look[OPD_DCB] + DCB_LOBDIR_TCB) : 0;
}

class LoopbackAdminTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    server_ = std::make_unique<LoopbackServer>(4);
    ASSERT_NE(server_->port(), 0);
    c_ = ConnectTcp(server_->port());
    ASSERT_EQ(c_.status, 0);
  }
  void TearDown() override {
    c_ = TcpConnection{};
    server_.reset();
  }
  client::Session& session() { return *c_.session; }
  // `sql` prepared and run once on `s`: 0 (also for a change of no row), or
  // the failure.
  static int32_t Run(client::Session& s, const std::string& sql) {
    client::Statement st(&s);
    const int32_t prepared = st.Prepare(sql);
    if (prepared != 0) return prepared;
    const int32_t ran = st.Execute();
    return ran == -14201 ? 0 : ran;
  }

  // The statement run and committed; its first condition's code and
  // SQLSTATE when it was refused (and rolled back).
  std::pair<int32_t, std::string> Outcome(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    if (o.status < 0) {
      EXPECT_EQ(session().Rollback(), 0);
      if (o.conditions.empty()) return {o.status, ""};
      return {o.conditions[0].native_error, o.conditions[0].sqlstate};
    }
    EXPECT_EQ(session().Commit(), 0);
    return {0, ""};
  }

  // The statement ran and was committed.
  void Ok(const std::string& sql) {
    EXPECT_EQ(Outcome(sql), (std::pair<int32_t, std::string>{0, ""})) << sql;
  }
  // A query's rows as text, the transaction committed after it.
  ClientTextRows Query(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    return AsText(o.rows);
  }

  // A routine or trigger defined as a client defines one (prepared with
  // kind 3) on `on` (the administrator's session when null), committed.
  void Define(const std::string& text, client::Session* on = nullptr) {
    client::Session& s = on != nullptr ? *on : session();
    int32_t status = 0;
    {
      client::Statement st(&s);
      client::PrepareOptions options;
      options.kind = 3;
      status = st.Prepare(text, options);
    }
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(status < 0 ? s.Rollback() : s.Commit(), 0);
  }

  // The one value `sql` answers as text ("" for none), with `parameters`
  // as its one set (prepared with markers when there are any); its status
  // in *status and, when asked, its one column's description in *type.
  // The transaction is rolled back.
  std::string Single(const std::string& sql, const std::vector<client::Value>& parameters,
                     int32_t* status, client::ItemType* type = nullptr) {
    client::Statement q(&session());
    client::PrepareOptions markers;
    markers.kind = parameters.empty() ? 1 : 2;
    *status = q.Prepare(sql, markers);
    std::vector<std::vector<client::Value>> rows;
    if (*status == 0 && !parameters.empty()) *status = q.Open(parameters);
    if (*status == 0) *status = q.FetchAll(4, &rows);
    if (*status == ERR_NO_DATA) *status = 0;
    if (type != nullptr)
      *type = q.description().columns.size() == 1 ? q.description().columns[0].type
                                                  : client::ItemType{};
    EXPECT_EQ(session().Rollback(), 0);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0].ToString() : "";
  }

  std::unique_ptr<LoopbackServer> server_;
  TcpConnection c_;
};
