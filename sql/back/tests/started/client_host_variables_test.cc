// Host variables of a client's own prepare, over a real client: a named
// host variable the client's list does not describe is refused -12263 by
// every prepare kind, kind 7 (prepared and run at once) with the rest. A
// stored statement's host variables are typed from their context instead.
#include <gtest/gtest.h>

#include <string>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"

namespace {

class ClientHostVariablesTest : public StartedClientsTest {};

// Before, kind 7 answered 0 to an undescribed named host variable and ran
// nothing: the client took the statement as done.
TEST_F(ClientHostVariablesTest, AnUndescribedHostVariableIsRefusedByEveryKind) {
  ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *c.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.CHV_T (K INT)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  struct Case {
    int32_t kind;
    const char* text;
    int32_t run_sets;
    int32_t answer;
  };
  const Case cases[] = {
      {7, "INSERT INTO SYSADM.CHV_T (K) VALUES (:K)", 1, -12263},
      {7, "INSERT INTO SYSADM.CHV_T (K) VALUES (:K)", 0, -12263},
      {7, "UPDATE SYSADM.CHV_T SET K = :K WHERE K = 1", 1, -12263},
      {1, "INSERT INTO SYSADM.CHV_T (K) VALUES (:K)", 0, -12263},
      {7, "INSERT INTO SYSADM.CHV_T (K) VALUES (1)", 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.kind) + " " + k.text);
    client::PrepareOptions o;
    o.kind = k.kind;
    o.run_sets = k.run_sets;
    int32_t rc = 0;
    {
      client::Statement st(&s);
      rc = st.Prepare(k.text, o);
    }
    EXPECT_EQ(rc, k.answer);
    ASSERT_EQ(rc == 0 ? s.Commit() : s.Rollback(), 0);
  }
  // The one statement that may run did, once.
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.CHV_T"), (ClientTextRows{{"1"}}));
}

}  // namespace
