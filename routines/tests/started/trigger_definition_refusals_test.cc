// A trigger's definition refusals stand whatever statements its body
// holds: a SIGNAL in the body of a BEFORE trigger that references a
// transition table, of a ROW trigger, or of a BEFORE trigger that changes
// data, leaves the refusal the same definition without the SIGNAL gets,
// and no trigger is stored.
#include <gtest/gtest.h>

#include <string>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace trigger_definition_refusals {

using Rows = client_test::Rows;

class TriggerDefinitionRefusalsTest : public client_test::AdminClientTest {};

TEST_F(TriggerDefinitionRefusalsTest, ASignalInTheBodyKeepsTheDefinitionsRefusal) {
  Ok("CREATE TABLE GH_DT (K INTEGER PRIMARY KEY)");
  struct Case {
    const char* head;  // the trigger's clauses before its body
    const char* body;  // a statement of the body before the SIGNAL
    int32_t code;
  } const cases[] = {
      {"BEFORE DELETE ON GH_DT REFERENCING OLD TABLE AS O FOR EACH STATEMENT", "", -12839},
      {"BEFORE UPDATE ON GH_DT REFERENCING NEW TABLE AS N FOR EACH STATEMENT", "", -12839},
      {"BEFORE DELETE ON GH_DT FOR EACH STATEMENT", "DELETE FROM GH_DT;", -12839},
      {"AFTER INSERT ON GH_DT FOR EACH ROW", "", -12800},
      {"AFTER INSERT ON GH_DT REFERENCING OLD TABLE AS O FOR EACH STATEMENT", "", -12801},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const char* signal : {"", "SIGNAL SQLSTATE '45001';"}) {
      const std::string name = "GH_DT" + std::to_string(++n);
      const std::string text = "CREATE TRIGGER " + name + " " + c.head + " BEGIN ATOMIC " +
                               c.body + " " + signal + " END";
      int32_t status = 0;
      {
        client::Statement st(&session());
        client::PrepareOptions options;
        options.kind = 3;
        status = st.Prepare(text, options);
      }
      EXPECT_EQ(status, c.code) << text;
      EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
      EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'"),
                (Rows{{"0"}}))
          << text;
    }
  }
}

}  // namespace trigger_definition_refusals
