// Conditions recorded in the session's diagnostics area: numbering, reuse of
// the highest-numbered record when the area is full, the fields each state
// takes from the session's current objects, the trigger's second record.
#include "interp/diagnostics.h"

#include <cstring>
#include <map>
#include <string>

#include "interp/conditions.h"
#include "interp/tests/interp_fixture.h"
#include "kernel/diagnostics_area.h"
#include "platform/packed_decimal.h"

namespace interp {
namespace {

// Every test starts with a diagnostics area of 3 records, so a fourth condition must reuse one.
class DiagnosticsTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    Wd(base_, usr_, USR_TRAN_DIAG_SIZE) = 3;
  }
  // Mode 1 adds a record and mode 0 replaces all records with this one. The state defaults to
  // "S1000" and the kind to a failure, and a nonzero trigger adds a second record.
  void Add(int32_t value, int32_t mode, const char* state = "S1000", int32_t kind = kRaiseFailure,
           int32_t trigger = 0) {
    DSAddCondition(base_, usr_, value, kind, mode, state, trigger);
  }
  // number -> record
  std::map<int32_t, int32_t> ByNumber() {
    // The walk starts at usr_ + USR_DIA_NEXT and follows DIAREC_NEXT until 0, keying each record
    // by its DIAREC_NUMBER. A repeated number would keep only the last record walked.
    std::map<int32_t, int32_t> out;
    for (int32_t r = usr_ + USR_DIA_NEXT; r != 0; r = Wd(base_, r, DIAREC_NEXT))
      out[Wd(base_, r, DIAREC_NUMBER)] = r;
    return out;
  }
  int32_t Native(int32_t number) { return Wd(base_, ByNumber().at(number), DIAREC_NATIVE); }
  int32_t Field(int32_t number, int32_t usr_field) {
    // Subtracting USR_DIA_NEXT turns a USR_DIA_* offset into an offset from the record, as the
    // record's fields lie at the same distances as in the user block.
    return Wd(base_, ByNumber().at(number), usr_field - USR_DIA_NEXT);
  }
};

// Natives -1, -2, -3 are numbered 3, 2, 1. Adding -4 drops -1, and the count of errors still rises
// to 4 although only 3 records remain.
TEST_F(DiagnosticsTest, NewestIsNumberOneAndAFullAreaReusesTheHighestNumbered) {
  Add(-1, 1);
  Add(-2, 1);
  Add(-3, 1);
  EXPECT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 3);
  EXPECT_EQ(Native(1), -3);
  EXPECT_EQ(Native(3), -1);
  // The record about to be reused holds a text of its condition.
  Wd(base_, ByNumber().at(3), DIAREC_TEXT_LENGTH) = 40;
  // The address is taken before the add, so it can be matched against the new record 1.
  const int32_t reused = ByNumber().at(3);
  Add(-4, 1);
  EXPECT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 4);
  const auto records = ByNumber();
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at(1), reused);
  EXPECT_EQ(Native(1), -4);
  EXPECT_EQ(Native(2), -3);
  EXPECT_EQ(Native(3), -2);
  // The reused record comes back with its old text length and position cleared.
  EXPECT_EQ(Wd(base_, reused, DIAREC_TEXT_LENGTH), 0);
  EXPECT_EQ(Wd(base_, reused, DIAREC_POSITION), -1);
}

// A second -2 while record 1 already holds -2 changes neither the records nor the count. The mode
// 0 add then leaves -7 alone with a count of 1.
TEST_F(DiagnosticsTest, RaisedAgainAsRecordOneAddsNothingAndModeZeroReplaces) {
  Add(-1, 1);
  Add(-2, 1);
  Add(-2, 1);
  EXPECT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 2);
  Add(-7, 0);
  EXPECT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 1);
  EXPECT_EQ(ByNumber().size(), 1u);
  EXPECT_EQ(Native(1), -7);
  // A user condition is recorded as -14044.
  Add(4242, 0, "45000", kRaiseConditionName);
  EXPECT_EQ(Native(1), ERR_UNHANDLED_USER_DEFINED_CONDITION);
}

// The SQLSTATE of each case decides which current table, constraint, column and cursor values are
// copied. The routine and parameter are copied in every case here.
TEST_F(DiagnosticsTest, StateChoosesTheCurrentObjectsTaken) {
  Wd(base_, usr_, USR_CURRENT_TABLE_SYSID) = 11;
  Wd(base_, usr_, USR_CURRENT_CONSTRAINT_SYSID) = 12;
  Wd(base_, usr_, USR_CURRENT_ROUTINE_SYSID) = 13;
  Wd(base_, usr_, USR_CURRENT_COLUMN_NUMBER) = 15;
  Wd(base_, usr_, USR_CURRENT_PARAMETER_NUMBER) = 16;
  Wd(base_, usr_, USR_CURRENT_CURSOR_NAME_LENGTH) = 3;
  struct Case {
    int32_t native;
    const char* state;
    int32_t table, constraint, column, cursor;
  } cases[] = {
      {-10101, "23000", 11, 12, 0, 0}, {-10105, "23000", 0, 12, 0, 0},
      {-12200, "42000", 11, 0, 15, 0}, {-10104, "44000", 11, 0, 0, 0},
      {-14601, "24000", 0, 0, 0, 3},   {-10202, "22012", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Mode 0 leaves each case as record 1 on its own.
    Add(c.native, 0, c.state);
    EXPECT_EQ(Field(1, USR_DIA_TABLE_SYSID), c.table);
    EXPECT_EQ(Field(1, USR_DIA_CONSTRAINT_SYSID), c.constraint);
    EXPECT_EQ(Field(1, USR_DIA_COLUMN_NUMBER), c.column);
    EXPECT_EQ(Field(1, USR_DIA_CURSOR_NAME_LENGTH), c.cursor);
    EXPECT_EQ(Field(1, USR_DIA_ROUTINE_SYSID), 13);
    EXPECT_EQ(Field(1, USR_DIA_PARAMETER_NUMBER), 16);
  }
}

// A nonzero trigger argument puts -14703 behind the condition as record 2, with the current
// trigger and table. With -1 already present, that makes 3 records.
TEST_F(DiagnosticsTest, TriggerAddsASecondRecordNamingIt) {
  Wd(base_, usr_, USR_CURRENT_TRIGGER_SYSID) = 21;
  Wd(base_, usr_, USR_CURRENT_TABLE_SYSID) = 11;
  Add(-1, 1);
  Add(-10101, 1, "23000", kRaiseFailure, 5);
  EXPECT_EQ(Wd(base_, usr_, USR_TOTAL_ERROR_COUNT), 3);
  EXPECT_EQ(Native(1), -10101);
  EXPECT_EQ(Native(2), -14703);
  EXPECT_EQ(Native(3), -1);
  EXPECT_EQ(Field(2, USR_DIA_TRIGGER_SYSID), 21);
  EXPECT_EQ(Field(2, USR_DIA_TABLE_SYSID), 11);
}

}  // namespace
}  // namespace interp

namespace interp {
namespace {

class SiteForGet : public ConditionSite {
 public:
  // The code maps 0 to "00000", 100 and above to "02000", -10101 to "23000" and anything else to
  // "S1000". The other overrides return fixed values or do nothing.
  void SqlState(int32_t rc, char* state) override {
    std::memcpy(state,
                rc == 0        ? "00000"
                : rc >= 100    ? "02000"
                : rc == -10101 ? "23000"
                               : "S1000",
                5);
  }
  int32_t RollbackToMark(int32_t) override { return 0; }
  int32_t TransactionState() override { return 1; }
  int32_t TransactionScope() override { return 1; }
  void EndCompound(int32_t, int32_t) override {}
  void Log(int32_t, const char*) override {}
  bool HasDiagnostics() override { return false; }
  void Record(int32_t, int32_t, const char*, int32_t, int32_t) override {}
};

class GetDiagnosticsTest : public DiagnosticsTest {
 protected:
  static constexpr int32_t kNumber = 100, kTarget = 120, kLength = 160;
  // ops hold the item, the offset and precision of the condition number, the target offset, the
  // target length and the length field. The number is written first as a precision-5 decimal at
  // offset 100.
  int32_t Get(int32_t item, int32_t number, int32_t length, int32_t type = kProgInsertOne) {
    const value_descriptor d{kNumber, 5};
    int_to_decimal(ByteSpan(bytes_, sizeof bytes_), d, number);
    const int32_t ops[6] = {item, kNumber, 5, kTarget, length, kLength};
    run_.storage = reinterpret_cast<int32_t*>(bytes_);
    run_.storage_words = sizeof bytes_ / 4;
    run_.program_words = 0;
    return DSGetDiagnostics(base_, usr_, ByteSpan(bytes_, sizeof bytes_), ops, true, type, site_,
                            run_);
  }
  std::string Target(int32_t length) {
    return std::string(reinterpret_cast<char*>(bytes_) + kTarget + 1, static_cast<size_t>(length));
  }
  alignas(4) uint8_t bytes_[256] = {};
  SiteForGet site_;
  ConditionRun run_;
};

// Records 1 (-1) and 2 (-10101) exist, so 0, 3 and -1 are refused with -14651. Record 2 yields
// "23000".
TEST_F(GetDiagnosticsTest, ConditionNumberMustNameARecord) {
  Add(-10101, 1, "23000");
  Add(-1, 1);
  EXPECT_EQ(Get(38, 0, 5), -14651);
  EXPECT_EQ(Get(38, 3, 5), -14651);
  EXPECT_EQ(Get(38, -1, 5), -14651);
  EXPECT_EQ(Get(38, 2, 5), 0);
  EXPECT_EQ(Target(5), "23000");
  // The text goes one byte past kTarget, and the byte at kTarget stays 0.
  EXPECT_EQ(bytes_[kTarget], 0);
}

TEST_F(GetDiagnosticsTest, ItemValuesAndTheirTargets) {
  Add(-10101, 1, "23000");
  // "INSERT" has 6 characters and does not fit 4 bytes. In 8 bytes it is padded with blanks, and
  // the select program type gives "FETCH" instead. Item 99 is refused with -16183.
  EXPECT_EQ(Get(26, 1, 4), -10311);  // "INSERT" into 4 bytes
  EXPECT_EQ(Get(26, 1, 8), 0);
  EXPECT_EQ(Target(8), "INSERT  ");
  EXPECT_EQ(Get(26, 1, 8, kProgSelect), 0);
  EXPECT_EQ(Target(8), "FETCH   ");
  EXPECT_EQ(Get(31, 1, 1), 0);
  EXPECT_EQ(Target(1), "N");
  EXPECT_EQ(Get(99, 1, 8), -16183);
  // Item 8, a record's own number (CONDITION_NUMBER).
  Add(-1, 1);
  EXPECT_EQ(Get(8, 2, 3), 0);
  EXPECT_EQ(Target(3), "2  ");
  EXPECT_EQ(Get(8, 1, 3), 0);
  EXPECT_EQ(Target(3), "1  ");
}

// Decimal operands (the condition number, an integer target, the delivered
// length) of a precision no decimal has are refused before any size is
// computed from them; nothing is written.
TEST_F(GetDiagnosticsTest, DecimalOperandsOfImpossiblePrecisionAreRefused) {
  Add(-10101, 1, "23000");
  ASSERT_EQ(Get(26, 1, 8), 0);  // condition number 1 in place, the storage in run_
  struct Case {
    int32_t number_precision, target, length, length_field;
    bool character;
  } cases[] = {
      {INT32_MAX, kTarget, 8, kLength, true}, {0, kTarget, 8, kLength, true},
      {46, kTarget, 8, kLength, true},        {5, kTarget, INT32_MAX, -1, false},
      {5, kTarget, 0, -1, false},             {5, kTarget, -3, -1, false},
  };
  // The cases give precisions of 0, 46 and INT32_MAX, or integer lengths of INT32_MAX, 0 and -3
  // with no length field.
  for (const Case& c : cases) {
    // The '#' bytes must survive, which shows that nothing reached the target.
    std::memset(bytes_ + kTarget, '#', 16);
    const int32_t ops[6] = {c.character ? 26 : 33, kNumber, c.number_precision, c.target,
                            c.length, c.length_field};
    EXPECT_EQ(DSGetDiagnostics(base_, usr_, ByteSpan(bytes_, sizeof bytes_), ops, c.character,
                               kProgInsertOne, site_, run_),
              ERR_INDEX_OR_IMAGE_MISSING)
        << c.number_precision << " " << c.length;
    EXPECT_EQ(bytes_[kTarget], '#');
  }
}

TEST_F(GetDiagnosticsTest, SqlstateOfRecordOneWithoutRecordsIsTheCurrentCondition) {
  // The storage starts with the state words, so its return code stands in for record 1 when there
  // are no records.
  reinterpret_cast<int32_t*>(bytes_)[kStateReturnCode] = -10101;
  EXPECT_EQ(Get(38, 1, 5), 0);
  EXPECT_EQ(Target(5), "23000");
  std::memset(bytes_ + kTarget, 0, 8);
  EXPECT_EQ(Get(38, 0, 5), 0);  // any number below 2
  EXPECT_EQ(Target(5), "23000");
  // The number 2 and the integer item 33 are both refused without records.
  EXPECT_EQ(Get(38, 2, 5), -14651);
  EXPECT_EQ(Get(33, 1, 5), -14651);
}

// RETURNED_SQLSTATE without records after a program that ended with no
// data (END 1, EXN; a call copies the callee's end kind back) is "02000",
// not the "00000" of its zero return code.
TEST_F(GetDiagnosticsTest, SqlstateAfterAnEndWithNoDataIs02000) {
  const struct {
    int32_t end_kind, return_code;
    const char* state;
  } cases[] = {
      {0, 0, "00000"},        {kEndNormal, 0, "00000"},       {kEndNoData, 0, "02000"},
      {kEndExit, 0, "00000"}, {kEndExitNotFound, 0, "02000"}, {kEndNoData, -10101, "23000"},
  };
  for (const auto& c : cases) {
    // The return code and end kind are written into the state words at the start of bytes_ before
    // each read.
    int32_t* state = reinterpret_cast<int32_t*>(bytes_);
    state[kStateReturnCode] = c.return_code;
    state[kStateEndKind] = c.end_kind;
    ASSERT_EQ(Get(38, 1, 5), 0);
    EXPECT_EQ(Target(5), c.state) << c.end_kind << " " << c.return_code;
  }
}

}  // namespace
}  // namespace interp
