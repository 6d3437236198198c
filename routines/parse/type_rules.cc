// The type rules: classes, class checks, operator results (numeric, string,
// datetime and interval arithmetic by the interval table), declared type
// limits and datetime fields.
#include "routines/parse/type_rules.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/work_records.h"

namespace {

// Operator classes: a second sorting of the codes, for operator results.
enum OperatorClass {
  // kOcNone holds every code not sorted into a class, including 0, which Read gives for an absent
  // operand; under assignment or sign Combine lets such a left side take the right side's type.
  kOcNone,
  kOcCharacter,
  kOcBinary,
  kOcNumeric,
  kOcDatetime,
  kOcInterval,
  kOcDateDifference,
  kOcTimeDifference,
  kOcRow,
  kOcContext,
  kOcLargeObject,
};

// The switch sorts the listed codes first, then the ranges sort the rest: 2 to 4, 6 to 11 and 28
// are numeric, 12 to 14 datetime, 15 to 27 interval. Anything else gives kOcNone, so 33 or 39 has
// no class.
int32_t OperatorClassOf(int32_t code) {
  switch (code) {
    case 1:
    case 5:
    case 34:
    case 35:
      return kOcCharacter;
    case 29:
    case 30:
      return kOcBinary;
    case 36:
      return kOcDateDifference;
    case 37:
      return kOcTimeDifference;
    case 38:
      return kOcRow;
    case 40:
      return kOcContext;
    case 31:
    case 32:
      return kOcLargeObject;
    default:
      break;
  }
  if ((code >= 2 && code <= 4) || (code >= 6 && code <= 11) || code == 28) return kOcNumeric;
  if (code >= 12 && code <= 14) return kOcDatetime;
  if (code >= 15 && code <= 27) return kOcInterval;
  return kOcNone;
}

// Operator groups by entry type: 2 comparisons, 3 assignment and sign,
// 4 concatenation, 5 to 8 the arithmetic, 10 the two-character conditions.
int32_t OperatorGroup(int32_t type) {
  // The comparisons are the entry types from kPteLess through kPteNotEqual, plus kPteOverlaps, so
  // this range test depends on the order of those constants.
  if ((type >= kPteLess && type <= kPteNotEqual) || type == kPteOverlaps) return 2;
  if (type == kPteUnaryPlus || type == kPteUnaryMinus || type == kPtePair) return 3;
  if (type == kPteOperator) return 4;
  if (type == kPteAdd) return 5;
  if (type == kPteSubtract) return 6;
  if (type == kPteMultiply) return 7;
  if (type == kPteDivide) return 8;
  if (type == kPteMatch || type == kPteNotMatch) return 10;
  // Any other entry type is group 0, and SPOperatorResult returns at once for group 0 without
  // combining.
  return 0;
}

// The interval table: row the interval's code (15 to 27), column the other
// operand's code (12 to 27); 0 where the pair is not allowed.
constexpr int8_t kIntervalTable[13][16] = {
    {12, 0, 14, 15, 21, 0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0},
    {12, 0, 14, 21, 16, 0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0},
    {12, 0, 14, 0, 0, 17, 22, 23, 24, 0, 22, 23, 24, 23, 24, 24},
    {0, 13, 14, 0, 0, 22, 18, 25, 26, 0, 22, 23, 24, 25, 26, 26},
    {0, 13, 14, 0, 0, 23, 25, 19, 27, 0, 23, 23, 24, 25, 26, 24},
    {0, 13, 14, 0, 0, 24, 26, 27, 20, 0, 24, 24, 24, 26, 26, 27},
    {12, 0, 14, 21, 21, 0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0},
    {0, 0, 14, 0, 0, 22, 22, 23, 24, 0, 22, 23, 24, 23, 24, 24},
    {0, 0, 14, 0, 0, 23, 23, 23, 24, 0, 23, 23, 24, 23, 24, 24},
    {0, 0, 14, 0, 0, 24, 24, 24, 24, 0, 24, 24, 24, 24, 24, 24},
    {0, 13, 14, 0, 0, 23, 25, 25, 26, 0, 23, 23, 24, 25, 26, 26},
    {0, 13, 14, 0, 0, 24, 26, 26, 26, 0, 24, 24, 24, 26, 26, 26},
    {0, 13, 14, 0, 0, 24, 26, 27, 27, 0, 24, 24, 24, 26, 26, 27},
};

// The codes are range-checked before indexing, so an out-of-range pair gives 0 (not allowed)
// instead of reading past the table. For example, interval 17 with other 20 reads row 2, column 8.
int32_t IntervalTable(int32_t interval, int32_t other) {
  if (interval < 15 || interval > 27 || other < 12 || other > 27) return 0;
  return kIntervalTable[interval - 15][other - 12];
}

// A working copy of one type record, filled by Read. Write stores it back without the origin.
struct Type {
  int32_t code = 0;
  int32_t p = 0;  // length or precision
  int32_t s = 0;  // scale or fraction
  int32_t origin = 0;
};

// A zero adt gives an all-zero Type, whose class is kOcNone. Negative length and scale words are
// raised to 0, so the precision arithmetic below never starts from a negative value.
Type Read(const RoutineCompile& rc, int32_t adt) {
  if (adt == 0) return {};
  return {Word(rc, adt, attr::ADT_CODE), std::max(Word(rc, adt, attr::ADT_LENGTH), 0),
          std::max(Word(rc, adt, attr::ADT_SCALE), 0), Word(rc, adt, attr::ADT_ORIGIN)};
}

// Only the code, length and scale are stored. The record's origin is kept. A zero adt is ignored,
// so callers may pass 0 when there is no result record to update.
void Write(const RoutineCompile& rc, int32_t adt, const Type& t) {
  if (adt == 0) return;
  Word(rc, adt, attr::ADT_CODE) = t.code;
  Word(rc, adt, attr::ADT_LENGTH) = t.p;
  Word(rc, adt, attr::ADT_SCALE) = t.s;
}

// A null text is passed with length 0, so the diagnostic then carries no argument.
void Diag(const RoutineCompile& rc, int32_t error, const char* text = nullptr) {
  SPAddDiag(rc, error, reinterpret_cast<const uint8_t*>(text), 0,
            text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)), kDiagBytes);
}

// Keeps the larger scale and enough digits for the larger integer part. For example, (p 5, s 2)
// with (p 6, s 1) gives s 2 and integer digits max(3, 5) = 5, so p 7, with origin 0.
Type PrecisionMerge(const Type& a, const Type& b, int32_t code) {
  int32_t s = std::max(a.s, b.s);
  return {code, std::max(a.p - a.s, b.p - b.s) + s, s, 0};
}

// The result code goes by priority: 35 beats 34, 34 with a 5 becomes 35, then 5 beats 1. A pair
// with none of these is binary and gives 30 if either side is 30, else 29.
Type StringResult(const Type& a, const Type& b, int32_t group) {
  auto either = [&](int32_t c) { return a.code == c || b.code == c; };
  int32_t code = 0;
  if (either(35)) {
    code = 35;
  } else if (either(34)) {
    code = either(5) ? 35 : 34;
  } else if (either(5)) {
    code = 5;
  } else if (either(1)) {
    code = 1;
  } else {
    code = either(30) ? 30 : 29;
  }
  // Concatenation adds the lengths and any other group keeps the longer one. The sum is taken in
  // 64 bits, so two large lengths cannot overflow before the clamp to kSqlMaxCharacterBytes. For
  // example, 10 and 20 give 30 when joined and 20 when compared.
  int64_t length = group == 4 ? int64_t{a.p} + b.p : std::max(a.p, b.p);
  return {code, static_cast<int32_t>(std::min<int64_t>(length, kSqlMaxCharacterBytes)), 0, 0};
}

// NUMERIC keeps its scale as DEC does (taking it for an integer lost the
// digits after the point).
Type NumericResult(const Type& a, const Type& b, int32_t group) {
  auto either = [&](int32_t c) { return a.code == c || b.code == c; };
  Type r;
  // Either operand with code 4 or 10 makes the result code 4, with the larger precision. Outside
  // comparison that precision is at least 15.
  if (either(4) || either(10)) {
    r.code = 4;
    r.p = std::max(a.p, b.p);
    if (group != 2) r.p = std::max(r.p, 15);
  } else if (either(2) || either(11)) {
    r.code = 2;
    switch (group) {
      case 5:
      case 6:
        r.s = std::max(a.s, b.s);
        // Addition and subtraction add one digit for a carry. For example, (5, 2) + (6, 1) gives s
        // 2 and p max(3, 5) + 2 + 1 = 8.
        r.p = std::max(a.p - a.s, b.p - b.s) + r.s + 1;
        break;
      case 7:
        // Multiplication adds precisions and scales, so (5, 2) * (6, 1) gives (11, 3).
        r.p = a.p + b.p;
        r.s = a.s + b.s;
        break;
      case 8:
        // Division takes at least 15 digits and sets the scale from them. For example, (5, 2) /
        // (6, 1) gives p max(11, 15) = 15 and s 2 - 1 - 5 + 15 = 11.
        r.p = std::max(a.p + b.p, 15);
        r.s = a.s - b.s - a.p + r.p;
        break;
      default:
        r.p = std::max(a.p, b.p);
        r.s = std::max(a.s, b.s);
        break;
    }
  } else {
    // All remaining numeric pairs give code 3 with scale 0. Division keeps the left operand's
    // precision.
    r.code = 3;
    switch (group) {
      case 5:
      case 6:
        r.p = std::max(a.p, b.p) + 1;
        break;
      case 7:
        r.p = a.p + b.p;
        break;
      case 8:
        r.p = a.p;
        break;
      default:
        r.p = std::max(a.p, b.p);
        break;
    }
  }
  // The clamp comes after the rules, because sums such as a.p + b.p can pass the decimal limit.
  r.p = std::min(r.p, kSqlMaxDecimalDigits);
  r.s = std::min(r.s, kSqlMaxDecimalDigits);
  return r;
}

// The result of the rule, or failed with its code.
struct Outcome {
  bool set = false;     // a result type was found
  bool failed = false;  // the failure rule
  // Only the row-with-row rule sets this code. SPOperatorResult checks it before set and failed.
  int32_t code = 0;     // a code to record
  Type type;
};

// The rules are tried by left class, then right class, in a fixed order, and the first pair that
// matches decides. There are three outcomes: a result type to write (set), accepted with no type
// change (neither flag), or failed. The row rule may instead return an error code.
Outcome Combine(const Type& l, const Type& r, int32_t op_type) {
  Outcome o;
  int32_t g = OperatorGroup(op_type);
  int32_t lc = OperatorClassOf(l.code);
  int32_t rc = OperatorClassOf(r.code);
  auto result = [&](const Type& t) {
    o.set = true;
    o.type = t;
    return o;
  };
  auto accepted = [&]() { return o; };
  auto fail = [&]() {
    o.failed = true;
    return o;
  };
  // Used where intervals meet numbers: the precision becomes the given sum, capped at 22.
  auto capped = [](Type t, int32_t p) {
    t.p = std::min(p, 22);
    return t;
  };
  // An absent left record reads as code 0 and lands here. Under a sign or an assignment the result
  // is then the right operand's type.
  if (lc == kOcNone && g == 3 &&
      (rc == kOcCharacter || rc == kOcBinary || rc == kOcNumeric || rc == kOcDatetime ||
       rc == kOcInterval)) {
    return result(r);
  }
  if (lc == kOcCharacter && rc == kOcCharacter) {
    if (g == 2 || g == 4) return result(StringResult(l, r, g));
    if (g == 3) return result(r);
    // Two-character conditions on strings are accepted, but they set no result type.
    if (g == 10) return accepted();
    return fail();
  }
  if (lc == kOcBinary && rc == kOcBinary) {
    if (g == 2 || g == 4) return result(StringResult(l, r, g));
    if (g == 3) return result(r);
    return fail();
  }
  if (lc == kOcNumeric && rc == kOcNumeric) {
    if (g == 2 || (g >= 5 && g <= 8)) return result(NumericResult(l, r, g));
    if (g == 3) return result(r);
    return fail();
  }
  if (lc == kOcNumeric && rc == kOcInterval) {
    // An interval may be assigned to a number only when the number record's origin is
    // kOriginTemporary.
    if (g == 3 && l.origin == kOriginTemporary) return result(r);
    // A number times an interval keeps the interval's type with precision l.p + r.p, capped at 22.
    // For example, 3 and 2 give 5.
    if (g == 7) return result(capped(r, l.p + r.p));
    return fail();
  }
  if (lc == kOcDatetime && rc == kOcDatetime) {
    // Datetimes of different codes fail under every operator.
    if (l.code != r.code) return fail();
    if (g == 2) return result(PrecisionMerge(l, r, l.code));
    if (g == 3) return result(r);
    // Subtracting a datetime from one of the same code gives a difference: code 13 gives 37 (time
    // difference class), other codes give 36 (date difference class).
    if (g == 6) return result({l.code == 13 ? 37 : 36, 0, 0, 0});
    return fail();
  }
  if (lc == kOcDatetime && rc == kOcInterval) {
    // The interval's code is the table row. Adding or subtracting an interval keeps the datetime's
    // type only if the table allows the pair.
    if ((g == 5 || g == 6) && IntervalTable(r.code, l.code) != 0) return result(l);
    return fail();
  }
  if (lc == kOcDatetime && (rc == kOcDateDifference || rc == kOcTimeDifference)) {
    if (g == 3 && l.origin == kOriginTemporary) return result(r);
    return fail();
  }
  if (lc == kOcInterval && rc == kOcNumeric) {
    if (g == 7 || g == 8) return result(capped(l, l.p + r.p));
    return fail();
  }
  if (lc == kOcInterval && rc == kOcDatetime) {
    bool allowed = IntervalTable(l.code, r.code) != 0;
    // An assignment to a temporary record is accepted without a type. Only interval plus datetime
    // yields the datetime; subtraction in this order fails.
    if (g == 3 && l.origin == kOriginTemporary && allowed) return accepted();
    if (g == 5 && allowed) return result(r);
    return fail();
  }
  if (lc == kOcInterval && rc == kOcInterval) {
    // Intervals compare only within the same TypeClass, both 16 or both 17.
    if (g == 2) return TypeClass(l.code) == TypeClass(r.code) ? accepted() : fail();
    if (g == 3) return result(r);
    if (g == 5 || g == 6) {
      // Here the right operand's code is the row. The merged precision gets one extra digit and is
      // capped at 22.
      int32_t code = IntervalTable(r.code, l.code);
      if (code == 0) return fail();
      Type t = PrecisionMerge(l, r, code);
      t.p = std::min(t.p + 1, 22);
      return result(t);
    }
    return fail();
  }
  if (lc == kOcRow && rc == kOcRow) {
    // Rows accept equality, inequality, overlaps and assignment as a whole. SPOperatorCheck
    // handles the field-by-field checks.
    if (op_type == kPteEqual || op_type == kPteNotEqual || op_type == kPteOverlaps || g == 3)
      return accepted();
    // Ordering comparisons, concatenation and arithmetic on rows record
    // ERR_ROW_VALUES_OPERATOR_NOT_TAKE instead of the generic failure.
    if ((op_type >= kPteLess && op_type <= kPteGreaterEqual) || (g >= 4 && g <= 8)) {
      o.code = ERR_ROW_VALUES_OPERATOR_NOT_TAKE;
      return o;
    }
    return fail();
  }
  // Every pair not listed above fails, including large objects, context operands and mixed
  // character with numeric.
  return fail();
}

}  // namespace

// Maps a code to the class numbers that SPClassCheck tests: 3 character, 4 binary, 6 numeric, 13
// to 15 the datetimes, 16 and 17 the two interval groups, 26 and 27 the differences, 31 row and 29
// for code 40. Unknown codes give 1.
int32_t TypeClass(int32_t code) {
  switch (code) {
    case 1:
    case 5:
    case 34:
    case 35:
      return 3;
    case 29:
    case 30:
      return 4;
    case 12:
      return 13;
    case 13:
      return 14;
    case 14:
      return 15;
    case 15:
    case 16:
    case 21:
      return 17;
    case 36:
      return 26;
    case 37:
      return 27;
    case 38:
      return 31;
    case 40:
      return 29;
    default:
      break;
  }
  if ((code >= 2 && code <= 4) || (code >= 6 && code <= 11) || code == 28) return 6;
  if ((code >= 17 && code <= 20) || (code >= 22 && code <= 27)) return 16;
  return 1;
}

// No diagnostic is raised for a zero adt, for required 29, or for a required value outside 1 to
// 31. Otherwise the value's code is checked against the required class, and one diagnostic is
// added when it does not fit.
void SPClassCheck(const RoutineCompile& rc, int32_t required, int32_t adt) {
  if (adt == 0 || required == 29 || required < 1 || required > 31) return;
  int32_t code = Word(rc, adt, attr::ADT_CODE);
  int32_t c = TypeClass(code);
  // Values of class 29 or class 1 pass any requirement, so unclassified codes never raise this
  // diagnostic.
  if (c == 29 || c == 1) return;
  auto among = [&](std::initializer_list<int32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  bool character = among({1, 5, 34, 35});
  bool numeric = c == 6;
  bool day_time = (code >= 17 && code <= 20) || (code >= 22 && code <= 27);
  bool year_month = code == 15 || code == 16 || code == 21;
  const char* text = nullptr;
  bool ok = false;
  int32_t error = ERR_VALUE_WRONG_CLASS;
  switch (required) {
    // Required class 1 leaves ok false, so every classed value is reported with the text "none".
    case 1:
      text = "none";
      break;
    case 3:
      ok = c == 3, text = "CHARACTER";
      break;
    case 4:
      ok = c == 4, text = "BINARY";
      break;
    case 5:
      ok = c == 3 || c == 4, text = "CHARACTER or BINARY";
      break;
    case 6:
      ok = numeric, text = "NUMERIC";
      break;
    case 7:
      ok = among({12, 13, 14}), text = "DATETIME ";
      break;
    case 10:
      // Case 10 tests the codes 3, 6, 7 and 28 themselves rather than a class.
      ok = among({3, 6, 7, 28}), text = "INTEGER";
      break;
    case 11:
      ok = among({12, 14}), text = "DATE or TIMESTAMP";
      break;
    case 12:
      ok = among({12, 13, 14}) || c == 16 || c == 17, text = "DATETIME or INTERVAL";
      break;
    case 13:
      ok = c == 13, text = "DATE";
      break;
    case 14:
      ok = c == 14, text = "TIME";
      break;
    case 15:
      ok = c == 15, text = "TIMESTAMP";
      break;
    case 16:
      ok = c == 16, text = "SHORT INTERVAL";
      break;
    case 17:
      ok = c == 17, text = "LONG INTERVAL";
      break;
    case 18:
      // The cast cases 18 to 25 report ERR_INVALID_CAST with no text.
      ok = numeric || character || (code >= 15 && code <= 20), error = ERR_INVALID_CAST;
      break;
    case 19:
      ok = character || among({29, 30}), error = ERR_INVALID_CAST;
      break;
    case 20:
      ok = numeric || character, error = ERR_INVALID_CAST;
      break;
    case 21:
      ok = character || among({12, 14}), error = ERR_INVALID_CAST;
      break;
    case 22:
      ok = character || among({13, 14}), error = ERR_INVALID_CAST;
      break;
    case 23:
      ok = character || among({12, 13, 14}), error = ERR_INVALID_CAST;
      break;
    case 24:
      ok = day_time || among({2, 3, 6, 7, 11, 28}) || character, error = ERR_INVALID_CAST;
      break;
    case 25:
      ok = year_month || among({2, 3, 6, 7, 11, 28}) || character, error = ERR_INVALID_CAST;
      break;
    case 26:
      ok = c == 16 || c == 17, text = "INTERVAL ", error = ERR_INVALID_OPERAND_TYPE_EXPECTED;
      break;
    case 27:
      ok = c == 16, text = "SHORT INTERVAL", error = ERR_INVALID_OPERAND_TYPE_EXPECTED;
      break;
    case 28:
      ok = c == 6 || c == 8 || c == 16 || c == 17, text = "NUMERIC or INTERVAL";
      break;
    case 31:
      ok = c == 31, text = "RECORD", error = ERR_INVALID_OPERAND_TYPE_EXPECTED;
      break;
    // The requirements 2, 8, 9 and 30 have no case, so they check nothing.
    default:
      return;
  }
  if (!ok) Diag(rc, error, text);
}

// Reads both operand records, combines them and writes a found type into the result record. An
// error code goes to out_code, not to a diagnostic, and out_code is left unchanged when there is
// no error.
void SPOperatorResult(const RoutineCompile& rc, int32_t& out_code, int32_t result, int32_t left,
                      int32_t op_type, int32_t right) {
  // Entry types outside kPteLess through kPteOverlaps, or with no group, change nothing.
  if (op_type < kPteLess || op_type > kPteOverlaps || OperatorGroup(op_type) == 0) return;
  Type l = Read(rc, left);
  Type r = Read(rc, right);
  Outcome o = Combine(l, r, op_type);
  if (o.code != 0) {
    out_code = o.code;
    return;
  }
  if (o.set) {
    Write(rc, result, o.type);
    return;
  }
  // An accepted outcome changes nothing. A right side already NONE fails silently, so one bad
  // operand raises one error.
  if (!o.failed || r.code == tcode::NONE) return;
  // The result becomes NONE, so an enclosing operator that takes it as its right operand stops
  // without a second error.
  if (result != 0) Word(rc, result, attr::ADT_CODE) = tcode::NONE;
  // A FROM_CONTEXT right side still marks the result NONE, but it reports nothing.
  if (r.code != tcode::FROM_CONTEXT) out_code = ERR_OPERAND_TYPES_OPERATOR_NOT_ACCEPT;
}

void SPOperatorCheck(const RoutineCompile& rc, int32_t op_type, int32_t left, int32_t right,
                     int32_t result) {
  // Nothing is checked without a left record, or when the left origin is 1.
  if (left == 0 || Word(rc, left, attr::ADT_ORIGIN) == 1) return;
  bool left_row = Word(rc, left, attr::ADT_CODE) == kRowTypeCode;
  // With no right record only a row operand is rejected.
  if (right == 0) {
    if (left_row) Diag(rc, ERR_OPERAND_TYPES_OPERATOR_NOT_ACCEPT);
    return;
  }
  bool right_row = Word(rc, right, attr::ADT_CODE) == kRowTypeCode;
  if (op_type == kPteOverlaps) {
    // Each side a row of two fields: a start and an end or a length.
    auto fields = [&](int32_t adt, int32_t out[2]) {
      if (Word(rc, adt, attr::ADT_CODE) != kRowTypeCode) return false;
      RowFieldIterator it(rc, adt);
      RowFieldIterator::Field f;
      // Every field is counted but only the first two are kept, so a row of three or more fields
      // fails the n == 2 test.
      int32_t n = 0;
      while (it.Next(f)) {
        if (n < 2) out[n] = f.adt;
        ++n;
      }
      return n == 2;
    };
    int32_t lf[2] = {0, 0};
    int32_t rf[2] = {0, 0};
    if (!fields(left, lf) || !fields(right, rf)) {
      Diag(rc, ERR_OVERLAPS_NOT_TWO_FIELDS);
      return;
    }
    // Start fields must pass requirement 7, the datetimes. End fields must pass 12, datetime or
    // interval.
    SPClassCheck(rc, 7, lf[0]);
    SPClassCheck(rc, 7, rf[0]);
    SPClassCheck(rc, 12, lf[1]);
    SPClassCheck(rc, 12, rf[1]);
    for (int k = 0; k < 2; ++k) {
      int32_t code = 0;
      // Each pair of matching fields goes through Combine with entry type 123. A failure or a
      // recorded code is reported as ERR_OVERLAPS_FIELDS_MISMATCH, and the check stops there.
      Outcome o = Combine(Read(rc, lf[k]), Read(rc, rf[k]), 123);
      if (o.failed || o.code != 0) code = ERR_OVERLAPS_FIELDS_MISMATCH;
      if (code != 0) {
        Diag(rc, code);
        return;
      }
    }
    return;
  }
  // Scalar operands: the diagnostic comes from SPOperatorResult's code, and the result type is
  // written to result.
  if (!left_row && !right_row) {
    int32_t code = 0;
    SPOperatorResult(rc, code, result, left, op_type, right);
    if (code != 0) Diag(rc, code);
    return;
  }
  // A row against a non-row, or rows whose length words differ, is reported once, and the fields
  // are not checked.
  if (left_row != right_row ||
      Word(rc, left, attr::ADT_LENGTH) != Word(rc, right, attr::ADT_LENGTH)) {
    Diag(rc, ERR_ROW_OPERANDS_DIFFERENT_LENGTHS);
    return;
  }
  // Row with row: the operator on the rows, then field by field.
  int32_t code = 0;
  // Result 0 keeps any record from being written. Only the row rule's code matters here.
  SPOperatorResult(rc, code, 0, left, op_type, right);
  if (code != 0) {
    Diag(rc, code);
    return;
  }
  RowFieldIterator a(rc, left);
  RowFieldIterator b(rc, right);
  RowFieldIterator::Field fa;
  RowFieldIterator::Field fb;
  for (;;) {
    bool more_a = a.Next(fa);
    bool more_b = b.Next(fb);
    if (!more_a && !more_b) break;
    // Field counts can still differ after matching lengths. That is reported unless the operator
    // is kPtePair, and the walk ends.
    if (more_a != more_b) {
      if (op_type != kPtePair) Diag(rc, ERR_MISSING_OPERAND_ARGUMENT);
      break;
    }
    // code is still 0 to reach here, so each field pair can set it fresh. The first failing pair
    // is reported and ends the walk.
    SPOperatorResult(rc, code, 0, fa.adt, op_type, fb.adt);
    if (code != 0) {
      Diag(rc, code);
      break;
    }
  }
  // Both iterators are stopped on every path out of the loop.
  a.Stop();
  b.Stop();
}

// Checks a declared or literal type against the limits. On the first problem it adds one
// diagnostic and sets status to 1; otherwise status is left as it was. literal selects the literal
// errors, and catalog adds the national-character length limit.
void SPDeclaredTypeCheck(int32_t& status, const RoutineCompile& rc, int32_t adt, bool literal,
                         bool catalog) {
  if (adt == 0) return;
  int32_t code = Word(rc, adt, attr::ADT_CODE);
  int32_t p = Word(rc, adt, attr::ADT_LENGTH);
  int32_t s = Word(rc, adt, attr::ADT_SCALE);
  auto broken = [&](int32_t error, const char* text = nullptr) {
    Diag(rc, error, text);
    status = 1;
  };
  switch (code) {
    case 1:
    case 5:
    case 29:
    case 30:
    case 34:
    case 35:
      if (p > kSqlMaxCharacterBytes)
        return literal ? broken(ERR_LITERAL_TOO_LONG)
                       : broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE,
                                std::to_string(kSqlMaxCharacterBytes).c_str());
      // A length of 0 is tested only after the upper limit, so it never hides a length that is too
      // long.
      if (p == 0) return broken(ERR_DECLARED_LENGTH_PRECISION_0);
      if (catalog && (code == 34 || code == 35) && p > kSqlMaxNationalCharacters)
        return broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE,
                      std::to_string(kSqlMaxNationalCharacters).c_str());
      return;
    case 2:
    case 11:
      if (p > kSqlMaxDecimalDigits)
        return literal ? broken(ERR_NUMBER_LITERAL_TOO_MANY)
                       : broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE,
                                std::to_string(kSqlMaxDecimalDigits).c_str());
      if (p == 0) return broken(ERR_DECLARED_LENGTH_PRECISION_0);
      // The scale may not pass the decimal limit or the precision. For example, p 5 with s 6
      // fails.
      if (s > kSqlMaxDecimalDigits || s > p) return broken(ERR_DEC_SCALE_ABOVE_45);
      return;
    case 3:
    case 4:
      if (p > kSqlMaxDecimalDigits)
        return literal ? broken(ERR_NUMBER_LITERAL_TOO_MANY)
                       : broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE,
                                std::to_string(kSqlMaxDecimalDigits).c_str());
      if (p == 0) return broken(ERR_DECLARED_LENGTH_PRECISION_0);
      return;
    case 13:
    case 14:
      // Codes 13 and 14 allow at most 9 fraction digits.
      if (s > 9)
        return literal ? broken(ERR_INVALID_DATETIME_LITERAL)
                       : broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE, "9");
      return;
    case 31:
    case 32:
      // Codes 31 and 32 are always rejected with the text "large objects".
      return broken(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "large objects");
    case 41:
      // Code 41 is always rejected, with the error chosen by literal.
      return broken(literal ? ERR_INVALID_INTERVAL_LITERAL : ERR_INVALID_INTERVAL_FIELDS);
    default:
      break;
  }
  // Codes not handled above and outside 15 to 27 need no check.
  if (code < 15 || code > 27) return;
  // The leading precision limit depends on the interval code: 7 by default, or 8, 10 or 12 for the
  // listed codes. For example, code 20 with p 13 fails.
  int32_t limit = 7;
  const char* text = "7";
  if (code == 18 || code == 25 || code == 26) {
    limit = 8, text = "8";
  } else if (code == 19 || code == 27) {
    limit = 10, text = "10";
  } else if (code == 20) {
    limit = 12, text = "12";
  }
  if (p > limit)
    return literal ? broken(ERR_INVALID_INTERVAL_LITERAL)
                   : broken(ERR_DECLARED_LENGTH_PRECISION_ABOVE, text);
  if (p == 0) return broken(ERR_DECLARED_LENGTH_PRECISION_0);
  // Fraction digits over 9 are checked only for literals, and this last test does not return
  // early.
  if (literal && s > 9) broken(ERR_INVALID_INTERVAL_LITERAL);
}

// Tells whether field 15 to 20 may be taken from a value of the given code. Any other field fails.
// A failure adds ERR_WRONG_ARGUMENT_INTERVAL_OPERATION and returns false.
bool SPFieldCheck(const RoutineCompile& rc, int32_t field, int32_t code) {
  auto among = [&](std::initializer_list<int32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  bool ok = false;
  switch (field) {
    case 15:
      ok = among({12, 14, 15, 21});
      break;
    case 16:
      ok = among({12, 14, 16, 21});
      break;
    case 17:
      ok = among({12, 13, 14, 17, 22, 23, 24});
      break;
    case 18:
      ok = among({13, 14, 18, 22, 23, 24, 25, 26});
      break;
    case 19:
      ok = among({13, 14, 19, 23, 24, 25, 26, 27});
      break;
    case 20:
      ok = among({13, 14, 20, 24, 26, 27});
      break;
    default:
      break;
  }
  if (!ok) Diag(rc, ERR_WRONG_ARGUMENT_INTERVAL_OPERATION);
  return ok;
}

// Gives the value record a type from the operator and the other operand, writing its code, length
// and scale. It returns whether a type was given; on false the record is left unwritten.
bool SPContextType(const RoutineCompile& rc, int32_t value, int32_t op_type, int32_t other) {
  auto give = [&](int32_t code, int32_t length, int32_t scale) {
    Word(rc, value, attr::ADT_CODE) = code;
    Word(rc, value, attr::ADT_LENGTH) = length;
    Word(rc, value, attr::ADT_SCALE) = scale;
    return true;
  };
  // Unary plus and minus give DOUBLE 14 before the other operand is even read.
  if (op_type == kPteUnaryPlus || op_type == kPteUnaryMinus) return give(tcode::DOUBLE, 14, 0);
  const bool concatenation = op_type == kPteOperator;  // 19: concatenation
  const bool additive = op_type == kPteAdd || op_type == kPteSubtract;
  const bool multiplicative = op_type == kPteMultiply || op_type == kPteDivide;
  // An absent other operand reads as 0 and gives no type.
  const int32_t code = other == 0 ? 0 : Word(rc, other, attr::ADT_CODE);
  switch (code) {
    case tcode::INT_P:
    case tcode::INTEGER:
      return give(tcode::INTEGER, 10, 0);
    case tcode::DOUBLE:
      return give(tcode::DOUBLE, 14, 0);
    case tcode::DEC:
      return give(tcode::DEC, 15, 0);
    case tcode::CHAR:
    case tcode::VARCHAR:
    case tcode::UNDECIDED:
      // String operands give a 1024-long string only under concatenation. With any other operator
      // the && skips give and returns false.
      return concatenation && give(tcode::VARCHAR, 1024, 0);
    case tcode::NCHAR:
    case tcode::NVARCHAR:
      return concatenation && give(tcode::NVARCHAR, 1024, 0);
    case tcode::BINARY:
    case tcode::VARBINARY:
      return concatenation && give(tcode::VARBINARY, 1024, 0);
    case tcode::DATE:
    case tcode::TIME:
    case tcode::TIMESTAMP:
      // Datetime types are copied only under subtraction, length and scale included.
      return op_type == kPteSubtract &&
             give(code, Word(rc, other, attr::ADT_LENGTH), Word(rc, other, attr::ADT_SCALE));
    case 0:
    case tcode::ROW:
    case tcode::FROM_CONTEXT:
    case tcode::NONE:
      return false;
    default:
      // The other numbers, the intervals and the differences: their own
      // type under addition, subtraction and assignment (a value given to
      // a target takes the target's type), a floating one under
      // multiplication and division.
      if (multiplicative) return give(tcode::DOUBLE, 14, 0);
      // The other operand's code, length and scale are copied unchanged.
      if (additive || op_type == kPtePair)
        return give(code, Word(rc, other, attr::ADT_LENGTH), Word(rc, other, attr::ADT_SCALE));
      return false;
  }
}
