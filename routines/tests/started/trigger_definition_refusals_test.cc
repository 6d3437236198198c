// A trigger's definition refusals stand whatever statements its body
// holds: a SIGNAL in the body of a BEFORE trigger that references a
// transition table, of a ROW trigger, or of a BEFORE trigger that changes
// data, leaves the refusal the same definition without the SIGNAL gets,
// and no trigger is stored. A trigger on a table or view something else
// uses is refused with a text naming that user and what to do.
#include <gtest/gtest.h>

#include <string>

#include "client/messages.h"
#include "client/sql_script.h"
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

// A view over the view or table, a procedure or a function reading or
// changing it uses it: a trigger on it is refused -12648 (each was
// made knowing the table without the trigger, a view's changes going
// straight to the table), the text naming the table, the user and what
// to do; nothing is stored, and made before its users the trigger stands.
// The text named the trigger alone ("Routine registration table in use:
// GH_U1").
TEST_F(TriggerDefinitionRefusalsTest, ATableInUseNamesItsUser) {
  Ok("CREATE TABLE GH_UT (K INTEGER, A INTEGER)");
  Ok("CREATE TABLE GH_UL (K INTEGER)");
  struct Case {
    const char* user;     // the definition that uses GH_UV or GH_UT
    const char* trigger;  // the head of the trigger refused, on GH_UV or GH_UT
    const char* named;    // the text's words after "in use: "
  } const cases[] = {
      {"CREATE VIEW GH_UW AS SELECT K FROM GH_UV", "INSTEAD OF UPDATE ON GH_UV",
       "GH_UV is used by view SYSADM.GH_UW"},
      {"CREATE VIEW GH_UW AS SELECT K, A FROM GH_UT WHERE K > 1", "AFTER INSERT ON GH_UT",
       "GH_UT is used by view SYSADM.GH_UW"},
      {"CREATE PROCEDURE GH_UW () MODIFIES SQL DATA BEGIN DELETE FROM GH_UT; END",
       "AFTER DELETE ON GH_UT", "GH_UT is used by procedure SYSADM.GH_UW"},
      {"CREATE FUNCTION GH_UW () RETURNS INT READS SQL DATA BEGIN DECLARE n INT; "
       "SELECT COUNT(*) INTO n FROM GH_UV; RETURN n; END",
       "INSTEAD OF DELETE ON GH_UV", "GH_UV is used by function SYSADM.GH_UW"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const bool view = std::string(c.trigger).find("GH_UV") != std::string::npos;
    if (view) Ok("CREATE VIEW GH_UV AS SELECT K, A FROM GH_UT");
    const client::SqlOutcome made = client::RunSql(&session(), c.user);
    ASSERT_EQ(made.status, 0) << client::FormatError(made);
    EXPECT_EQ(session().Commit(), 0);
    const std::string name = "GH_U" + std::to_string(++n);
    const std::string trigger =
        "CREATE TRIGGER " + name + " " + c.trigger +
        " FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO GH_UL VALUES (1); END";
    const client::SqlOutcome o = client::RunSql(&session(), trigger);
    EXPECT_EQ(session().Rollback(), 0);
    ASSERT_FALSE(o.conditions.empty()) << trigger;
    EXPECT_EQ(o.conditions[0].native_error, -12648);
    EXPECT_EQ(client::ConditionText(o.conditions[0]),
              std::string("Routine registration table in use: ") + c.named +
                  "; create the trigger before what uses its table");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'"),
              (Rows{{"0"}}));
    // The user dropped, the trigger is made; the user made again after it.
    const std::string kind = c.user + 7;  // after "CREATE "
    const std::string user_kind = kind.substr(0, kind.find(' '));
    Ok("DROP " + user_kind + " GH_UW");
    const client::SqlOutcome again = client::RunSql(&session(), trigger);
    EXPECT_EQ(again.status, 0) << client::FormatError(again);
    EXPECT_EQ(session().Commit(), 0);
    const client::SqlOutcome remade = client::RunSql(&session(), c.user);
    EXPECT_EQ(remade.status, 0) << client::FormatError(remade);
    EXPECT_EQ(session().Commit(), 0);
    Ok("DROP TRIGGER " + name);
    Ok("DROP " + user_kind + " GH_UW");
    if (view) Ok("DROP VIEW GH_UV");
  }
}

}  // namespace trigger_definition_refusals
