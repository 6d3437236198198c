// The registration of routines and modules over the started database's
// dictionary: the rows a procedure and its parameters leave (found again by
// schema, name and kind; the parameters by the routine), the refusals
// (a name taken, another ident's schema, a parameter of another routine, a
// type or a mode refused), the creator's privilege, and the specific name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddl/routine_registration.h"
#include "server/testing/started_work_fixture.h"

namespace {

// Each character becomes three bytes, two zeros and then the character, so "AB" gives
// 0,0,'A',0,0,'B'; callers pass the character count, not the byte count, as the length.
std::vector<uint8_t> RegText3(const std::string& s) {
  std::vector<uint8_t> t;
  for (char c : s) t.insert(t.end(), {0, 0, static_cast<uint8_t>(c)});
  return t;
}

// Each helper sends one dictionary call with {status, admin_} and reports the status word as its
// result.
class StartedRoutineRegistrationTest : public StartedAdminWorkTest {
 protected:
  int32_t Register(const std::string& name, int32_t kind, int32_t* id,
                   const std::string& schema = "") {
    const std::string text = "CREATE PROCEDURE " + name + " () BEGIN END";
    // The bytes are kept in a member so the buffer r.text3 points to outlives this statement; a
    // later Register or Trigger replaces it.
    text3_ = RegText3(text);
    DDRoutineRegistration r;
    // The default empty schema has length 0; a named schema is used to test refusal 2.
    r.schema = schema.data();
    r.schema_length = static_cast<int32_t>(schema.size());
    r.name = name.data();
    r.name_length = static_cast<int32_t>(name.size());
    r.kind = kind;
    r.access = 3;
    r.text3 = text3_.data();
    r.text_length = static_cast<int32_t>(text.size());
    int32_t pb[2] = {0, admin_};
    DDRegRoutine(base_, pb, r, id);
    return pb[0];
  }
  // A result parameter goes through DDRegParams2 and every other parameter through DDRegParams1.
  int32_t Parameter(int32_t routine, const char* name, DDParameterRegistration p,
                    bool result = false) {
    int32_t pb[2] = {0, admin_};
    if (result) {
      DDRegParams2(base_, pb, routine, name, static_cast<int32_t>(std::strlen(name)), p);
    } else {
      DDRegParams1(base_, pb, routine, name, static_cast<int32_t>(std::strlen(name)), p);
    }
    return pb[0];
  }
  int32_t Find(const std::string& name, int32_t kind) {
    int32_t pb[2] = {0, admin_}, id = 0;
    DDGetObjectId(base_, pb, kStartedAdmin, static_cast<int32_t>(std::strlen(kStartedAdmin)),
                  name.data(), static_cast<int32_t>(name.size()), kind, &id);
    // A refusal comes back negated, so status 1 reads as -1, which the tests expect for a routine
    // that is absent.
    return pb[0] == 0 ? id : -pb[0];
  }
  bool Holds(int32_t privilege, int32_t id) {
    int32_t pb[2] = {0, admin_};
    DDChkPrivilege(base_, pb, privilege, id, kStartedAdmin,
                   static_cast<int32_t>(std::strlen(kStartedAdmin)));
    // True only when the call sets the status word to 1.
    return pb[0] == 1;
  }
  std::vector<uint8_t> text3_;
};

TEST_F(StartedRoutineRegistrationTest, AProcedureWithItsParametersAndPrivilege) {
  int32_t id = 0;
  ASSERT_EQ(Register("P_REGISTERED", kObjectProcedure, &id), 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(Find("P_REGISTERED", kObjectProcedure), id);
  EXPECT_EQ(Parameter(id, "A", {1, 1, 7, 10, 0}), 0);
  EXPECT_EQ(Parameter(id, "B", {2, 2, 7, 10, 0}), 0);
  EXPECT_EQ(Parameter(id, "C", {3, 3, 5, 20, 0}), 0);
  // A repeated parameter number is refused with 1; the refusals below show 3 for a type, precision
  // or scale, 4 for a mode, and 2 for a routine id with no routine.
  EXPECT_EQ(Parameter(id, "C", {3, 3, 5, 20, 0}), 1) << "a parameter of that number exists";
  EXPECT_EQ(Parameter(id, "D", {4, 1, 2, -1, -1}), 0) << "DEC takes 15 digits";
  EXPECT_EQ(Parameter(id, "E", {5, 1, 2, 46, 0}), 3) << "46 digits";
  EXPECT_EQ(Parameter(id, "F", {6, 1, 2, 10, 11}), 3) << "a scale above the precision";
  EXPECT_EQ(Parameter(id, "G", {7, 1, 5, 15001, 0}), 3);
  EXPECT_EQ(Parameter(id, "H", {8, 4, 7, 10, 0}), 4) << "no such mode";
  EXPECT_EQ(Parameter(id, "I", {9, 1, 99, 10, 0}), 3) << "no such type";
  EXPECT_EQ(Parameter(id + 1, "J", {10, 1, 7, 10, 0}), 2) << "another routine";
  // No privilege 7 is held before DDRegRoutinePriv; for the routine-less id + 1 that call gives 1,
  // and for the real id it gives 0 and the privilege is then held.
  EXPECT_FALSE(Holds(7, id));
  int32_t pb[2] = {0, admin_};
  DDRegRoutinePriv(base_, pb, id + 1, kObjectProcedure);
  EXPECT_EQ(pb[0], 1);
  pb[0] = 0;
  DDRegRoutinePriv(base_, pb, id, kObjectProcedure);
  EXPECT_EQ(pb[0], 0);
  EXPECT_TRUE(Holds(7, id));
}

TEST_F(StartedRoutineRegistrationTest, ANameTakenOrAnotherIdentsSchemaIsRefused) {
  int32_t id = 0, again = 0;
  ASSERT_EQ(Register("P_TWICE", kObjectProcedure, &id), 0);
  // A refused registration leaves the output id at 0.
  EXPECT_EQ(Register("P_TWICE", kObjectProcedure, &again), 1);
  EXPECT_EQ(again, 0);
  // A function of another name, then one of a procedure's name.
  int32_t f = 0;
  ASSERT_EQ(Register("F_ONE", kObjectFunction, &f), 0);
  EXPECT_EQ(Find("F_ONE", kObjectFunction), f);
  EXPECT_EQ(Parameter(f, "RESULT", {0, 3, 2, 9, 2}, true), 0);
  // Procedures and functions are looked up by their kind.
  int32_t f2 = 0;
  // The same name is accepted as a function because lookups go by kind; a second function of that
  // name is then refused with 1.
  EXPECT_EQ(Register("P_TWICE", kObjectFunction, &f2), 0);
  EXPECT_EQ(Register("P_TWICE", kObjectFunction, &again), 1);
  // Another schema is refused with 2, and Find returns -1, so nothing is registered.
  EXPECT_EQ(Register("P_ELSEWHERE", kObjectProcedure, &again, "SOMEONE_ELSE"), 2);
  EXPECT_EQ(Find("P_ELSEWHERE", kObjectProcedure), -1);
  // The parameters follow the routine registered last.
  EXPECT_EQ(Parameter(id, "A", {1, 1, 7, 10, 0}), 2);
  EXPECT_EQ(Parameter(f2, "A", {1, 1, 7, 10, 0}), 0);
}

TEST_F(StartedRoutineRegistrationTest, ATriggerPrivilegeNeedsTheGrantOption) {
  int32_t id = 0;
  ASSERT_EQ(Register("P_FOR_TRIGGER", kObjectProcedure, &id), 0);
  int32_t pb[2] = {0, admin_};
  DDRegRoutinePriv(base_, pb, id, kObjectTrigger);
  EXPECT_EQ(pb[0], 0);
  // Clearing the grant option in the administrator's work block makes the trigger privilege fail
  // while the procedure privilege is still written.
  Wd(base_, Wd(base_, admin_, USR_DDUCOM), DDUCOM_GRANT_OPTION) = 0;
  pb[0] = 0;
  DDRegRoutinePriv(base_, pb, id, kObjectTrigger);
  EXPECT_EQ(pb[0], -12833);
  pb[0] = 0;
  DDRegRoutinePriv(base_, pb, id, kObjectProcedure);
  EXPECT_EQ(pb[0], 0) << "held without grant option";
  EXPECT_TRUE(Holds(7, id));
}

TEST_F(StartedRoutineRegistrationTest, AModuleAndItsRoutines) {
  const std::string text = "CREATE MODULE M_ONE DECLARE PROCEDURE Q () BEGIN END; END MODULE";
  const std::vector<uint8_t> t = RegText3(text);
  int32_t pb[2] = {0, admin_}, module = 0, again = 0;
  // The empty schema has length 0, and 5 is the length of M_ONE; registering it a second time is
  // refused with 1.
  DDRegRoutineSrc(base_, pb, "", 0, "M_ONE", 5, t.data(), static_cast<int32_t>(text.size()), 1,
                  &module);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(Find("M_ONE", kObjectModule), module);
  pb[0] = 0;
  DDRegRoutineSrc(base_, pb, "", 0, "M_ONE", 5, t.data(), static_cast<int32_t>(text.size()), 1,
                  &again);
  EXPECT_EQ(pb[0], 1);
  DDRoutineRegistration r;
  r.module_id = module;
  r.number = 1;
  r.name = "Q_IN_MODULE";
  r.name_length = 11;
  r.text3 = t.data();
  r.text_length = static_cast<int32_t>(text.size());
  int32_t q = 0;
  pb[0] = 0;
  DDRegRoutine(base_, pb, r, &q);
  ASSERT_EQ(pb[0], 0);
  // The routine declared in the module gets the id right after the module's own id.
  EXPECT_EQ(q, module + 1);
  EXPECT_EQ(Find("Q_IN_MODULE", kObjectProcedure), q);
}

TEST(RoutineRegistration, TheSpecificNameKeepsTwentyCharactersOfTheName) {
  const std::string name = "A_PROCEDURE_NAMED_AT_LENGTH";
  // The name is cut to its first 20 characters, A_PROCEDURE_NAMED_AT, followed by an underscore
  // and the number; a short name such as F is kept whole.
  EXPECT_EQ(DDSpecificName(kObjectProcedure, name.data(), static_cast<int32_t>(name.size()), 4711),
            "SQL_PROCEDURE_SPECIFIC_A_PROCEDURE_NAMED_AT_4711");
  EXPECT_EQ(DDSpecificName(kObjectFunction, "F", 1, 12), "SQL_FUNCTION_SPECIFIC_F_12");
}

}  // namespace

namespace {

// Derived from the routine fixture to reuse text3_, Find and the registration helpers for
// triggers.
class StartedTriggerRegistrationTest : public StartedRoutineRegistrationTest {
 protected:
  int32_t Trigger(const std::string& name, const std::string& table, int32_t timing, int32_t* id,
                  const std::string& schema = "") {
    const std::string text =
        "CREATE TRIGGER " + name + " AFTER INSERT ON " + table + " BEGIN ATOMIC END";
    text3_ = RegText3(text);
    DDTriggerRegistration t;
    t.schema = schema.data();
    t.schema_length = static_cast<int32_t>(schema.size());
    t.name = name.data();
    t.name_length = static_cast<int32_t>(name.size());
    t.table = table.data();
    t.table_length = static_cast<int32_t>(table.size());
    t.timing = timing;
    t.text3 = text3_.data();
    t.text_length = static_cast<int32_t>(text.size());
    int32_t pb[2] = {0, admin_};
    DDRegTrigger(base_, pb, t, id);
    return pb[0];
  }
};

TEST_F(StartedTriggerRegistrationTest, ATriggerOnABaseTableAndItsRefusals) {
  const int32_t table = EmptyTable("T_TRIGGERED", 8);
  Column(table, Def("A", 1, 1, 8, 8, 9));
  int32_t id = 0, again = 0;
  ASSERT_EQ(Trigger("TR_ONE", "T_TRIGGERED", 3, &id), 0);
  EXPECT_EQ(Find("TR_ONE", kObjectTrigger), id);
  // The creator's privilege on a trigger: none written, the grant option
  // asked for.
  int32_t pb[2] = {0, admin_};
  DDRegRoutinePriv(base_, pb, id, kObjectTrigger);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(Trigger("TR_ONE", "T_TRIGGERED", 3, &again), 1) << "the name is taken";
  // The refusal codes follow from the cases below: 2 when the table does not exist, 7 for another
  // schema, 8 for a table with a large object column, and -12648 for a table something rests on.
  EXPECT_EQ(Trigger("TR_TWO", "T_NOT_THERE", 3, &again), 2);
  EXPECT_EQ(Trigger("TR_TWO", "T_TRIGGERED", 2, &again), 5) << "INSTEAD OF on a base table";
  EXPECT_EQ(Trigger("TR_TWO", "T_TRIGGERED", 3, &again, "SOMEONE_ELSE"), 7);
  // A table with a large object column takes no trigger.
  const int32_t lob = EmptyTable("T_WITH_LOB", 8);
  Column(lob, Def("B", 1, 31, 0, 8, 12));
  EXPECT_EQ(Trigger("TR_LOB", "T_WITH_LOB", 3, &again), 8);
  // Nor a table something rests on.
  const int32_t used = EmptyTable("T_USED", 8);
  // The usage row records V_USING as resting on T_USED, and that row alone makes the table refuse
  // a trigger.
  const int32_t view = Object(7, "V_USING");
  pb[0] = 0;
  DDInsObjUsage(base_, pb, view, 7, used, 6);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(Trigger("TR_USED", "T_USED", 3, &again), -12648);
  // Refused triggers leave no object behind, so Find returns -1 for both names.
  EXPECT_EQ(Find("TR_LOB", kObjectTrigger), -1);
  EXPECT_EQ(Find("TR_USED", kObjectTrigger), -1);
}

}  // namespace
