// Datetime and interval arithmetic as instructions: which DTA mode adds or
// subtracts which interval family to which datetime, which DTD code takes
// which difference, and the instructions of one operator over such values.
// The interpreter decodes its modes from these tables; the SQL program
// builder and the routine code generator both take an operator's
// instructions from DatetimeArithmeticSteps, so that a query and a routine
// compute a date plus an interval alike.
#pragma once

#include <cstdint>

#include "interp/opcode_table.h"
#include "platform/datetime.h"
#include "platform/interval.h"
#include "platform/sql_limits.h"

namespace interp {

// DTA's modes 1 to 10: the datetime's type, the interval's family and the
// operation (platform/datetime.h).
struct DtaMode {
  int32_t type, interval, operation;
};
inline constexpr DtaMode kDtaModes[] = {
    {kTypeDate, kTypeYearMonth, kIntervalAdd},
    {kTypeDate, kTypeDayTime, kIntervalAdd},
    {kTypeDate, kTypeYearMonth, kIntervalSubtract},
    {kTypeDate, kTypeDayTime, kIntervalSubtract},
    {kTypeTime, kTypeDayTime, kIntervalAdd},
    {kTypeTime, kTypeDayTime, kIntervalSubtract},
    {kTypeTimestamp, kTypeYearMonth, kIntervalAdd},
    {kTypeTimestamp, kTypeDayTime, kIntervalAdd},
    {kTypeTimestamp, kTypeYearMonth, kIntervalSubtract},
    {kTypeTimestamp, kTypeDayTime, kIntervalSubtract},
};
inline constexpr int32_t kDtaModeCount = 10;

// DTD's codes 1 to 5: the two operands' type and the difference's family.
struct DtdCode {
  int32_t type, interval;
};
inline constexpr DtdCode kDtdCodes[] = {{kTypeDate, kTypeYearMonth},
                                        {kTypeDate, kTypeDayTime},
                                        {kTypeTime, kTypeDayTime},
                                        {kTypeTimestamp, kTypeYearMonth},
                                        {kTypeTimestamp, kTypeDayTime}};
inline constexpr int32_t kDtdCodeCount = 5;

// The DTA mode of `type` plus or minus an interval of `family`; 0 for a
// pair no mode takes (months and a TIME).
constexpr int32_t DtaModeOf(int32_t type, int32_t family, int32_t operation) {
  for (int32_t k = 0; k < kDtaModeCount; ++k) {
    const DtaMode& m = kDtaModes[k];
    if (m.type == type && m.interval == family && m.operation == operation) return k + 1;
  }
  return 0;
}

// The DTD code of a difference of two values of `type` as an interval of
// `family`; 0 for none.
constexpr int32_t DtdCodeOf(int32_t type, int32_t family) {
  for (int32_t k = 0; k < kDtdCodeCount; ++k) {
    if (kDtdCodes[k].type == type && kDtdCodes[k].interval == family) return k + 1;
  }
  return 0;
}

// A value of an operator: its storage offset and digits, its type (a
// platform datetime or interval type, 0 for a number) and, for an
// interval result, its fraction digits, qualifier (4 to 16) and the digits
// DTT casts it to (0: its own).
struct DatetimeOperand {
  int32_t offset = 0, precision = 0, type = 0, scale = 0, qualifier = 0, cast = 0;
};

// One instruction: its opcode and operand words.
struct DatetimeStep {
  int32_t opcode = 0, count = 0;
  int32_t words[8] = {};
};
struct DatetimeSteps {
  int32_t count = 0;  // 0: no instructions compute this operator
  DatetimeStep step[3];
};

// The instructions of `a op b` (op 1 +, 2 -, 3 *, 4 /) into `r`, a value of
// the operator's result type. The datetime stands first in a sum, the
// interval first in a product (the caller turns the operands round):
// - datetime plus or minus an interval: a moved into r, DTA adds b;
// - the difference of two datetimes (r an interval): DTD into r, DTT
//   brings it to r's qualifier;
// - an interval times or by a number: a moved into r, MUL or DIV by b
//   (approximate), DTT to r's qualifier;
// - the sum or difference of two intervals of one family (both months or
//   both seconds): a moved into r, ADD or SUB b, a result of 45 digits cut
//   to r's fraction digits.
constexpr DatetimeSteps DatetimeArithmeticSteps(int32_t op, const DatetimeOperand& r,
                                                const DatetimeOperand& a,
                                                const DatetimeOperand& b) {
  constexpr int32_t kMVN = OpcodeByName("MVN"), kDTA = OpcodeByName("DTA"),
                    kDTD = OpcodeByName("DTD"), kDTT = OpcodeByName("DTT"),
                    kADD = OpcodeByName("ADD"), kSUB = OpcodeByName("SUB"),
                    kMUL = OpcodeByName("MUL"), kDIV = OpcodeByName("DIV"),
                    kTRN = OpcodeByName("TRN");
  DatetimeSteps s;
  auto emit = [&s](int32_t opcode, std::initializer_list<int32_t> words) {
    DatetimeStep& step = s.step[s.count++];
    step.opcode = opcode;
    for (int32_t w : words) step.words[step.count++] = w;
  };
  const bool datetime_result = r.type >= kTypeDate && r.type <= kTypeTimestamp;
  const bool interval_result = r.type == kTypeYearMonth || r.type == kTypeDayTime;
  const bool a_datetime = a.type >= kTypeDate && a.type <= kTypeTimestamp;
  const int32_t cast = r.cast > 0 ? r.cast : r.precision;
  if (datetime_result && (op == 1 || op == 2) && a.type == r.type) {
    const int32_t mode = DtaModeOf(r.type, b.type, op == 1 ? kIntervalAdd : kIntervalSubtract);
    if (mode == 0) return s;
    emit(kMVN, {r.offset, r.precision, a.offset, a.precision});
    emit(kDTA, {mode, r.offset, r.precision, b.offset, b.precision});
  } else if (interval_result && op == 2 && a_datetime && b.type == a.type) {
    const int32_t code = DtdCodeOf(a.type, r.type);
    if (code == 0) return s;
    emit(kDTD,
         {code, r.offset, r.precision, r.scale, a.offset, a.precision, b.offset, b.precision});
    emit(kDTT, {r.offset, r.precision, cast, r.scale, r.qualifier});
  } else if (interval_result && (op == 3 || op == 4) && a.type == r.type && b.type == 0) {
    emit(kMVN, {r.offset, r.precision, a.offset, a.precision});
    emit(op == 3 ? kMUL : kDIV, {1, r.offset, r.precision, b.offset, b.precision});
    emit(kDTT, {r.offset, r.precision, cast, r.scale, r.qualifier});
  } else if (interval_result && (op == 1 || op == 2) && a.type == r.type && b.type == r.type) {
    emit(kMVN, {r.offset, r.precision, a.offset, a.precision});
    emit(op == 1 ? kADD : kSUB, {2, r.offset, r.precision, b.offset, b.precision});
    if (r.precision == kSqlMaxDecimalDigits)
      emit(kTRN, {r.offset, r.precision, r.precision, r.scale});
  }
  return s;
}

}  // namespace interp
