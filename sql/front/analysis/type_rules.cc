// The type model of expression typing: type classes, the conversion matrix,
// derivation classes, arithmetic and common result types and the typing of
// the binary operators.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"

namespace {

// Derivation class of a node over operands of classes [left][right].
constexpr int8_t kDerivation[9][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 1, 1, 2, 1, 1, 2}, {0, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 1, 2, 3, 8, 8, 7, 7, 8}, {0, 1, 2, 4, 4, 8, 7, 7, 8}, {0, 2, 2, 8, 8, 8, 7, 7, 8},
    {0, 1, 2, 7, 7, 7, 7, 7, 7}, {0, 1, 2, 7, 7, 7, 7, 7, 7}, {0, 2, 2, 8, 8, 8, 7, 7, 8}};

// Inclusive at both ends, so a code equal to `low` or `high` counts as in range.
bool TypeRulesInRange(int32_t code, int32_t low, int32_t high) {
  return code >= low && code <= high;
}

// The year-month interval codes: 13 and 14 are single fields and 19 spans 13 to 14 (see
// IntervalFields), so any mix of them spans within the same field pair.
bool IsYearMonth(int32_t code) {
  return code == 13 || code == 14 || code == 19;
}

// The day-time codes: single fields 15 to 18 and the ranges 20 to 25, each of which IntervalFields
// maps to a start and end inside 15..18.
bool IsDayTime(int32_t code) {
  return TypeRulesInRange(code, 15, 18) || TypeRulesInRange(code, 20, 25);
}

// The start and end field (13 YEAR .. 18 SECOND) of an interval code.
struct Fields {
  int32_t start;
  int32_t end;
};

// A single-field code is its own start and end; a range code gives its two ends; any other code
// gives {0, 0}, which IntervalOfFields never matches.
Fields IntervalFields(int32_t code) {
  switch (code) {
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
      return {code, code};
    case 19:
      return {13, 14};
    case 20:
      return {15, 16};
    case 21:
      return {15, 17};
    case 22:
      return {15, 18};
    case 23:
      return {16, 17};
    case 24:
      return {16, 18};
    case 25:
      return {17, 18};
    default:
      return {0, 0};
  }
}

// Inverse of IntervalFields: equal ends give the single-field code itself; otherwise the range
// codes 19..25 are searched, e.g. (15, 17) finds 21. A pair no range covers, such as (13, 16),
// gives 0.
int32_t IntervalOfFields(int32_t start, int32_t end) {
  if (start == end) return start;
  for (int32_t code = 19; code <= 25; ++code) {
    Fields f = IntervalFields(code);
    if (f.start == start && f.end == end) return code;
  }
  return 0;
}

bool IsInterval(int32_t cls) {
  return cls == kClassYearMonth || cls == kClassDayTime;
}

// Only classes 10 to 12; qmtypcls also gives 31 to 33 classes equal to their codes, but those do
// not count here.
bool IsDatetime(int32_t cls) {
  return cls >= 10 && cls <= 12;
}

// Caps at kSqlMaxDecimalDigits but sets no lower bound, so a negative input passes through
// unchanged.
int32_t Clamp45(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, kSqlMaxDecimalDigits));
}

// The fraction digits of an interval: its scale when it has seconds, else
// none (a type phrase without seconds leaves its default seconds precision
// in the scale).
int64_t IntervalScale(int32_t code, int32_t scale) {
  bool seconds = code == 18 || code == 22 || code == 24 || code == 25;
  return seconds ? std::max(scale, 0) : 0;
}

}  // namespace

// Codes 10 to 12 and 31 to 33 are their own class, so two of them share a class only when their
// codes are equal; a code no case or interval test knows maps to kClassNone.
int32_t qmtypcls(int32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
      return kClassNumeric;
    case 4:
    case 8:
      return kClassCharacter;
    case 10:
    case 11:
    case 12:
    case 31:
    case 32:
    case 33:
      return code;
    case 29:
    case 30:
      return kClassBinary;
    case 34:
    case 35:
      return kClassNational;
    default:
      if (IsYearMonth(code)) return kClassYearMonth;
      if (IsDayTime(code)) return kClassDayTime;
      return kClassNone;
  }
}

// Returns 1 when a value of code `source` may be converted to code `target`, else 0.
int32_t qmcnvchk(int32_t target, int32_t source) {
  // A zero code on either side is accepted before any range check, so an operand with no type yet
  // never fails here.
  if (target == 0 || source == 0) return 1;
  if (target < 1 || target > 35) return 0;
  auto any_of = [source](std::initializer_list<int32_t> codes) {
    for (int32_t c : codes) {
      if (c == source) return 1;
    }
    return 0;
  };
  bool day_time_field = TypeRulesInRange(source, 15, 18);
  bool day_time_range = TypeRulesInRange(source, 20, 25);
  switch (target) {
    case 1:
    case 3:
      return any_of({1, 2, 3, 4, 8, 13, 14, 15, 16, 17, 18, 34, 35});
    case 2:
      return any_of({1, 2, 3, 4, 8, 34, 35});
    case 4:
    case 8:
      // Character targets accept every source except 31 to 33, including codes outside 1..35.
      return source < 31 || source > 33 ? 1 : 0;
    case 10:
      return any_of({4, 8, 10, 12, 34, 35});
    case 11:
      return any_of({4, 8, 11, 12, 34, 35});
    case 12:
      return any_of({4, 8, 10, 11, 12, 34, 35});
    case 13:
    case 14:
      return any_of({1, 3, 4, 8, 13, 14, 19, 34, 35});
    case 15:
    case 16:
    case 17:
    case 18:
      // Single day-time fields accept every day-time interval, single or range, but no year-month
      // interval.
      return any_of({1, 3, 4, 8, 34, 35}) || day_time_field || day_time_range ? 1 : 0;
    case 19:
      return any_of({4, 8, 13, 14, 19, 34, 35});
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      return any_of({4, 8, 34, 35}) || day_time_field || day_time_range ? 1 : 0;
    case 29:
    case 30:
      return any_of({4, 8, 29, 30});
    case 34:
    case 35:
      // National targets also refuse the binary codes 29 and 30, which the character targets
      // accept.
      return source < 29 || source > 33 ? 1 : 0;
    default:
      return 0;
  }
}

// Classes 31 and 32 never match, not even each other; a class of 0 matches anything else.
int32_t qmsamecls(int32_t a, int32_t b) {
  if (a == 31 || a == 32 || b == 31 || b == 32) return 0;
  return a == 0 || b == 0 || a == b ? 1 : 0;
}

// Out-of-range classes give 0, as does row or column 0 of the table, so an operand of derivation
// class 0 makes the node's class 0.
int32_t qmderclass(int32_t a, int32_t b) {
  if (a < 0 || a > 8 || b < 0 || b > 8) return 0;
  return kDerivation[a][b];
}

// Returns the smallest interval code covering both operands' fields, or 0 when they are not both
// year-month or both day-time. E.g. 16 and 22: fields {16,16} and {15,18} give (15, 18), which is
// code 22.
int32_t qmintvspan(int32_t a, int32_t b) {
  bool year_month = IsYearMonth(a) && IsYearMonth(b);
  bool day_time = IsDayTime(a) && IsDayTime(b);
  if (!year_month && !day_time) return 0;
  Fields fa = IntervalFields(a);
  Fields fb = IntervalFields(b);
  return IntervalOfFields(fa.start < fb.start ? fa.start : fb.start,
                          fa.end > fb.end ? fa.end : fb.end);
}

namespace typing {

// The four values go into a fresh four-word record in the order code, length, scale, variant; the
// record index is returned.
int32_t NewType(SqlCompileCtx* ctx, int32_t code, int32_t length, int32_t scale, int32_t variant) {
  int32_t values[] = {code, length, scale, variant};
  return TreeRecord(ctx, 4, values);
}

// Also stores the class derived from the code, so the node's type and class always agree after
// this call.
void SetType(SqlCompileCtx* ctx, int32_t node, int32_t code, int32_t length, int32_t scale,
             int32_t variant) {
  W(ctx, node, EXN_TYPE) = NewType(ctx, code, length, scale, variant);
  W(ctx, node, EXN_TYPE_CLASS) = qmtypcls(code);
}

void ShareType(SqlCompileCtx* ctx, int32_t node, int32_t from) {
  W(ctx, node, EXN_TYPE) = Type(ctx, from);
  W(ctx, node, EXN_TYPE_CLASS) = Class(ctx, from);
}

void UserError(SqlCompileCtx* ctx, int32_t node, int32_t code, const char* word) {
  char text[kParamTextBytes];
  BuildParamText(text, word);
  qcerrec(ctx, &W(ctx, node, EXN_LINE), "QME", code, kSevSqlError, text);
  W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
}

// The parameter text is the letter, a tab and then `text`, truncated to kParamTextBytes - 3 bytes
// so the letter, tab and terminating zero still fit.
void UserErrorNamed(SqlCompileCtx* ctx, int32_t node, int32_t code, char letter, const char* text,
                    const char* tag) {
  char param[kParamTextBytes];
  param[0] = letter;
  param[1] = '\t';
  size_t n = std::min<size_t>(std::strlen(text), kParamTextBytes - 3);
  std::memcpy(param + 2, text, n);
  param[2 + n] = 0;
  qcerrec(ctx, &W(ctx, node, EXN_LINE), tag, code, kSevSqlError, param);
  W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
}

int32_t ConcatLists(SqlCompileCtx* ctx, int32_t a, int32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  // The first list's cells are copied (a list is built by prepending from
  // its end), so neither operand's own list changes; the second's are shared.
  int32_t copy = 0;
  for (int32_t i = qqllen(ctx, a); i >= 1; --i) copy = qqlcons(ctx, copy, qqlnth(ctx, a, i));
  return qqlcat(ctx, copy, b);
}

int32_t ConcatColumns(SqlCompileCtx* ctx, int32_t left, int32_t right) {
  return ConcatLists(ctx, left == 0 ? 0 : W(ctx, left, EXN_COLUMNS),
                     right == 0 ? 0 : W(ctx, right, EXN_COLUMNS));
}

// When one side is character class and the other national, only the character side is cast
// (through qmnchcast) and written back into its word; other mixes are left as they are.
void WrapNational(SqlCompileCtx* ctx, int32_t node, int32_t word_a, int32_t word_b) {
  int32_t a = W(ctx, node, word_a);
  int32_t b = W(ctx, node, word_b);
  if (a == 0 || b == 0) return;
  if (Class(ctx, a) == kClassCharacter && Class(ctx, b) == kClassNational) {
    W(ctx, node, word_a) = qmnchcast(ctx, a);
  } else if (Class(ctx, a) == kClassNational && Class(ctx, b) == kClassCharacter) {
    W(ctx, node, word_b) = qmnchcast(ctx, b);
  }
}

// A collation node (kExprConversion) over an operand, carrying the collation and
// the operand's type and class.
int32_t CollationNode(SqlCompileCtx* ctx, int32_t operand, int32_t level, int32_t collation) {
  // The node copies type, class, nullability, derivation and columns from the operand, so callers
  // can treat it exactly as the operand apart from its collation.
  int32_t n = ExprOfKind(ctx, kExprConversion, &W(ctx, operand, EXN_LINE), operand, 0);
  W(ctx, n, EXN_TYPE) = Type(ctx, operand);
  W(ctx, n, EXN_TYPE_CLASS) = Class(ctx, operand);
  W(ctx, n, EXN_NULLABLE) = W(ctx, operand, EXN_NULLABLE);
  W(ctx, n, EXN_DERIVATION) = W(ctx, operand, EXN_DERIVATION);
  W(ctx, n, EXN_COLUMNS) = W(ctx, operand, EXN_COLUMNS);
  W(ctx, n, EXN_COLLATION_LEVEL) = level;
  W(ctx, n, EXN_COLLATION) = collation;
  return n;
}

SqlQualifiedName NameOf(SqlCompileCtx* ctx, int32_t qualified) {
  QualifiedName parts;
  qqnamget(ctx, qualified, &parts);
  SqlQualifiedName q;
  std::snprintf(q.schema, sizeof q.schema, "%s", parts.name[1]);
  std::snprintf(q.name, sizeof q.name, "%s", parts.name[0]);
  return q;
}

bool IsBuiltInCollation(int32_t collation) {
  return collation == 0 || SqlIsDefaultCollation(collation);
}

}  // namespace typing

using namespace typing;

// The cast keeps the operand's nullability, derivation, columns and collation; only its type and
// class change.
int32_t qmcastto(SqlCompileCtx* ctx, int32_t operand, int32_t type) {
  int32_t cast = ExprOfKind(ctx, kExprCast, &W(ctx, operand, EXN_LINE), operand, 0);
  W(ctx, cast, 24) = type;  // the spelled target
  W(ctx, cast, EXN_TYPE) = type;
  W(ctx, cast, EXN_TYPE_CLASS) = qmtypcls(W(ctx, type, TD_CODE));
  W(ctx, cast, EXN_NULLABLE) = W(ctx, operand, EXN_NULLABLE);
  W(ctx, cast, EXN_DERIVATION) = W(ctx, operand, EXN_DERIVATION);
  W(ctx, cast, EXN_COLUMNS) = W(ctx, operand, EXN_COLUMNS);
  W(ctx, cast, EXN_COLLATION_LEVEL) = W(ctx, operand, EXN_COLLATION_LEVEL);
  W(ctx, cast, EXN_COLLATION) = W(ctx, operand, EXN_COLLATION);
  return cast;
}

int32_t qmnchcast(SqlCompileCtx* ctx, int32_t operand) {
  int32_t code = Code(ctx, operand);
  // Maps 4 to 34 and 8 to 35 and back again; any other code returns the operand unchanged.
  int32_t to = code == 4 ? 34 : code == 8 ? 35 : code == 34 ? 4 : code == 35 ? 8 : 0;
  if (to == 0) return operand;
  int32_t t = Type(ctx, operand);
  // A character operand longer than kSqlMaxNationalCharacters is left uncast, so its class stays
  // character.
  if ((code == 4 || code == 8) && W(ctx, t, TD_LENGTH) > kSqlMaxNationalCharacters) return operand;
  return qmcastto(
      ctx, operand,
      NewType(ctx, to, W(ctx, t, TD_LENGTH), W(ctx, t, TD_SCALE), W(ctx, t, TD_VARIANT)));
}

// Gives a new type record for `op` over types `a` and `b`, or 0 when either is missing, the codes
// do not combine or a quotient's scale would go negative (that last case also reports an error).
int32_t qmarithtype(SqlCompileCtx* ctx, int32_t node, int32_t op, int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  int32_t ca = W(ctx, a, TD_CODE);
  int32_t cb = W(ctx, b, TD_CODE);
  int64_t pa = W(ctx, a, TD_LENGTH);
  int64_t pb = W(ctx, b, TD_LENGTH);
  int64_t sa = std::max(W(ctx, a, TD_SCALE), 0);
  int64_t sb = std::max(W(ctx, b, TD_SCALE), 0);
  // Any float operand makes the result float, with at least 15 digits and scale -1.
  if (ca == kSqlTypeFloat || cb == kSqlTypeFloat) {
    return NewType(ctx, kSqlTypeFloat, static_cast<int32_t>(std::max({pa, pb, int64_t{15}})), -1,
                   0);
  }
  bool exact_a = ca == kSqlTypeInt || ca == kSqlTypeDecimal;
  bool exact_b = cb == kSqlTypeInt || cb == kSqlTypeDecimal;
  if (exact_a && exact_b) {
    bool both_int = ca == kSqlTypeInt && cb == kSqlTypeInt;
    int64_t p = 0;
    int64_t s = 0;
    switch (op) {
      case kExprAdd:
      case kExprSubtract:
        s = std::max(sa, sb);
        // Sum and difference keep the larger scale and one more digit than the widest integer
        // part, e.g. DECIMAL(5,2) + DECIMAL(7,0): s = 2, p = max(3, 7) + 2 + 1 = 10, giving
        // DECIMAL(10,2).
        p = std::min(std::max(pa - sa, pb - sb) + s + 1, int64_t{kSqlMaxDecimalDigits});
        break;
      case kExprMultiply:
        // Precisions add and scales add, each capped separately, e.g. DECIMAL(5,2) * DECIMAL(7,0)
        // gives DECIMAL(12,2).
        p = Clamp45(pa + pb);
        s = Clamp45(sa + sb);
        break;
      case kExprDivide:
        // Precision is at least 15; the scale is whatever digits remain. E.g. DECIMAL(5,2) /
        // DECIMAL(7,0): p = 15, s = 2 - 0 - 5 + 15 = 12. While p is not capped and each scale is
        // no greater than its length, s cannot go negative.
        p = std::min(std::max(pa + pb, int64_t{15}), int64_t{kSqlMaxDecimalDigits});
        s = sa - sb - pa + p;
        // Two integers give an integer whose precision excludes the would-be fraction digits, e.g.
        // INT(10) / INT(5): p = 15, s = 5, so INT(10).
        if (both_int) p -= s;
        if (s < 0) {
          UserError(ctx, node, ERR_NEGATIVE_QUOTIENT_SCALE);
          return 0;
        }
        break;
      default:
        return 0;
    }
    if (both_int) return NewType(ctx, kSqlTypeInt, static_cast<int32_t>(p), 0, 0);
    return NewType(ctx, kSqlTypeDecimal, static_cast<int32_t>(p), static_cast<int32_t>(s), 0);
  }
  if (op != 1 && op != 2) return 0;
  // Interval sums and differences take the covering interval code, e.g. 13 and 14 give 19.
  int32_t code = qmintvspan(ca, cb);
  if (code == 0) return 0;
  // Scales are recomputed through IntervalScale, so an interval without seconds adds no fraction
  // digits. E.g. 13 of length 4 plus 14 of length 2 gives code 19 with s = 0 and p = 4 + 0 + 1 =
  // 5.
  sa = IntervalScale(ca, W(ctx, a, TD_SCALE));
  sb = IntervalScale(cb, W(ctx, b, TD_SCALE));
  int64_t s = std::max(sa, sb);
  int64_t p = std::min(std::max(pa - sa, pb - sb) + s + 1, int64_t{kSqlMaxDecimalDigits});
  return NewType(ctx, code, static_cast<int32_t>(p), static_cast<int32_t>(s), 0);
}

// Writes the type that can hold values of both `a` and `b` into *out and its class into
// *out_class; the class and code start as `a`'s and are replaced in the branches below.
void qmcommontype(SqlCompileCtx* ctx, int32_t a, int32_t b, int32_t* out, int32_t* out_class,
                  int32_t keep_variant) {
  int32_t ca = W(ctx, a, TD_CODE);
  int32_t cb = W(ctx, b, TD_CODE);
  int32_t pa = W(ctx, a, TD_LENGTH);
  int32_t pb = W(ctx, b, TD_LENGTH);
  int32_t sa = W(ctx, a, TD_SCALE);
  int32_t sb = W(ctx, b, TD_SCALE);
  // The variant survives only when asked for and both sides share it; otherwise it is 0 unless the
  // float branch sets it.
  int32_t variant = keep_variant != 0 && W(ctx, a, TD_VARIANT) == W(ctx, b, TD_VARIANT)
                        ? W(ctx, a, TD_VARIANT)
                        : 0;
  int32_t cls_a = qmtypcls(ca);
  int32_t cls_b = qmtypcls(cb);
  int32_t code = ca;
  int32_t length = std::max(pa, pb);
  int32_t scale = 0;
  int32_t cls = cls_a;
  // Within character or national strings the length is the longer one, and the fixed code is kept
  // only when both sides have it.
  if ((cls_a == kClassCharacter && cls_b == kClassCharacter) ||
      (cls_a == kClassNational && cls_b == kClassNational)) {
    bool fixed = (ca == 4 && cb == 4) || (ca == 34 && cb == 34);
    code = cls_a == kClassCharacter ? (fixed ? 4 : 8) : (fixed ? 34 : 35);
  } else if (cls_a == kClassBinary && cls_b == kClassBinary) {
    // Binary keeps code 29 only when both are 29 and of equal length, otherwise 30.
    code = ca == 29 && cb == 29 && pa == pb ? 29 : 30;
  } else if (ca != kSqlTypeFloat && cb != kSqlTypeFloat &&
             !(ca == kSqlTypeInt && cb == kSqlTypeInt)) {
    if (IsInterval(cls_a) && IsInterval(cls_b)) {
      sa = static_cast<int32_t>(IntervalScale(ca, sa));
      sb = static_cast<int32_t>(IntervalScale(cb, sb));
    }
    int64_t s = std::max({sa, sb, 0});
    // Like the sum rule in qmarithtype but without the extra digit, e.g. DECIMAL(5,2) with
    // DECIMAL(7,0) gives length 9, scale 2. A code that is not numeric or interval keeps `a`'s
    // code with this length and scale.
    int64_t p = std::min(std::max(int64_t{pa} - std::max(sa, 0), int64_t{pb} - std::max(sb, 0)) + s,
                         int64_t{kSqlMaxDecimalDigits});
    length = static_cast<int32_t>(p);
    scale = static_cast<int32_t>(s);
    if (ca == kSqlTypeInt || ca == kSqlTypeDecimal) {
      code = kSqlTypeDecimal;
      cls = kClassNumeric;
    } else if (IsInterval(cls_a)) {
      code = qmintvspan(ca, cb);
      // When the two intervals have no covering code, `a`'s code is kept.
      if (code == 0) code = ca;
    }
  } else if (ca == kSqlTypeInt && cb == kSqlTypeInt) {
    code = kSqlTypeInt;
    cls = kClassNumeric;
  } else {
    code = kSqlTypeFloat;
    scale = -1;
    cls = kClassNumeric;
    // Unless the variant is to be kept, a float shorter than 8 becomes length 7 as kVariantReal
    // and one shorter than 17 becomes 16 as kVariantDouble; longer ones keep their length and
    // variant.
    if (keep_variant == 0) {
      if (length < 8) {
        length = 7;
        variant = kVariantReal;
      } else if (length < 17) {
        length = 16;
        variant = kVariantDouble;
      }
    }
  }
  *out = NewType(ctx, code, length, scale, variant);
  *out_class = cls;
}

namespace {

// True for the set-function kinds from kExprCount to kExprMin whose EXN_OPERAND1 word holds 1.
bool IsDistinctSetFunction(SqlCompileCtx* ctx, int32_t node) {
  int32_t k = Kind(ctx, node);
  return k >= kExprCount && k <= kExprMin && W(ctx, node, EXN_OPERAND1) == 1;
}

void Comparison(SqlCompileCtx* ctx, int32_t node, int32_t a, int32_t b, int32_t third) {
  W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  // Classes 31 and 32 are never comparable; two known classes must match, while a class of 0
  // passes. On failure every present operand, the third included, is set to kClassNone.
  if (ca == 31 || ca == 32 || cb == 31 || cb == 32 || (ca != 0 && cb != 0 && ca != cb)) {
    char text[kParamTextBytes];
    BuildParamText(text, nullptr);
    qcerrec(ctx, &W(ctx, node, EXN_LINE), "QME", ERR_INCOMPATIBLE_OPERANDS, kSevSqlError, text);
    for (int32_t operand : {a, b, third}) {
      if (operand != 0) W(ctx, operand, EXN_TYPE_CLASS) = kClassNone;
    }
    return;
  }
  // EXISTS, quantified forms and the null literal (the grammar's IS NULL
  // and IS NOT NULL) take no collation: a null test must keep its null
  // operand bare.
  int32_t bk = Kind(ctx, b);
  if (bk == kExprExists || bk == kExprIsNull || bk == kExprAll || bk == kExprAny ||
      bk == kExprSubquery || IsNullLiteral(ctx, b))
    return;
  qmcoll(ctx, node, kExprEq, a, b);
  int32_t collation = W(ctx, node, EXN_COLLATION);
  // Only a collation other than the built-in ones wraps both operands in collation nodes,
  // replacing the node's operand words.
  if (!IsBuiltInCollation(collation)) {
    int32_t level = W(ctx, node, EXN_COLLATION_LEVEL);
    W(ctx, node, EXN_OPERAND1) = CollationNode(ctx, a, level, collation);
    W(ctx, node, EXN_OPERAND2) = CollationNode(ctx, b, level, collation);
  }
}

void Concatenation(SqlCompileCtx* ctx, int32_t node, int32_t a, int32_t b) {
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  // The family comes from the left operand alone; a left operand of any class other than binary or
  // national is judged as character.
  int32_t family = ca == kClassBinary     ? kClassBinary
                   : ca == kClassNational ? kClassNational
                                          : kClassCharacter;
  const char* word = family == kClassBinary     ? "BINARY"
                     : family == kClassNational ? "NCHAR"
                                                : "CHARACTER";
  bool bad = false;
  if (family == kClassCharacter && ca != kClassCharacter && ca != 0) {
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "CHARACTER");
    bad = true;
  }
  // A left operand of class 0 had its error: the right is not judged by it.
  if (cb != family && cb != 0 && ca != 0) {
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, word);
    bad = true;
  }
  if (bad) return;
  // The class is set before the type is built, so a node whose operands have no type records keeps
  // this class without a type.
  W(ctx, node, EXN_TYPE_CLASS) = ca == 0 || cb == 0 ? kClassNone : family;
  int32_t ta = Type(ctx, a);
  int32_t tb = Type(ctx, b);
  if (ta != 0 && tb != 0) {
    int32_t xa = W(ctx, ta, TD_CODE);
    int32_t xb = W(ctx, tb, TD_CODE);
    int32_t code = 0;
    if (family == kClassBinary) code = xa == 29 && xb == 29 ? 29 : 30;
    if (family == kClassNational) code = xa == 34 && xb == 34 ? 34 : 35;
    if (family == kClassCharacter) code = xa == 4 && xb == 4 ? 4 : 8;
    // The lengths are summed in 64 bits and capped at INT32_MAX, so two long operands do not
    // overflow.
    int64_t length = int64_t{W(ctx, ta, TD_LENGTH)} + W(ctx, tb, TD_LENGTH);
    W(ctx, node, EXN_TYPE) =
        NewType(ctx, code, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)), -1, 0);
    W(ctx, node, EXN_TYPE_CLASS) = family;
  }
  qmcoll(ctx, node, kExprConcat, a, b);
}

// + and - with a datetime on the left.
void DatetimeArithmetic(SqlCompileCtx* ctx, int32_t node, int32_t a, int32_t b) {
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  if (cb == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  if (!IsInterval(cb)) {
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "INTERVAL");
    return;
  }
  int32_t code_b = Code(ctx, b);
  // Class 10 takes year-month intervals or the single field 15; class 11 takes day-time intervals
  // except 15; class 12 takes any interval.
  bool fits = (ca == 10 && (cb == kClassYearMonth || code_b == 15)) ||
              (ca == 11 && cb == kClassDayTime && code_b != 15) || ca == 12;
  if (!fits) {
    UserError(ctx, node, ERR_INCOMPATIBLE_OPERANDS);
    return;
  }
  int32_t t = Type(ctx, a);
  // The result copies the datetime's code, length and scale, with variant 0.
  W(ctx, node, EXN_TYPE) =
      NewType(ctx, W(ctx, t, TD_CODE), W(ctx, t, TD_LENGTH), W(ctx, t, TD_SCALE), 0);
  W(ctx, node, EXN_TYPE_CLASS) = ca;
}

void NumericArithmetic(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t a, int32_t b) {
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  bool bad = false;
  // An operand of class 0 had its error: the other is not judged beside it.
  for (int32_t cls : {ca, cb}) {
    if (cls != kClassNumeric && ca != 0 && cb != 0) {
      UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "NUMERIC");
      bad = true;
    }
  }
  // An operand from IsDistinctSetFunction is refused even when both classes are numeric.
  if (IsDistinctSetFunction(ctx, a) || IsDistinctSetFunction(ctx, b)) {
    UserError(ctx, node, ERR_DISTINCT_SET_FUNCTION_OPERAND);
    bad = true;
  }
  if (bad || ca == 0 || cb == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  int32_t type = qmarithtype(ctx, node, kind, Type(ctx, a), Type(ctx, b));
  W(ctx, node, EXN_TYPE) = type;
  W(ctx, node, EXN_TYPE_CLASS) = type == 0 ? kClassNone : kClassNumeric;
}

// A datetime difference with its interval qualifier written.
void DatetimeDifference(SqlCompileCtx* ctx, int32_t node, int32_t a, int32_t b) {
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  if (!IsDatetime(ca) || !IsDatetime(cb)) {
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "DATETIME");
    return;
  }
  int32_t code = Code(ctx, node);
  W(ctx, node, EXN_TYPE_CLASS) = qmtypcls(code);
  // Once both are datetime, the class of the node's own written type is set, then classes 31 and
  // 32 and mismatched classes are refused.
  if (ca == 31 || ca == 32 || ca != cb) {
    UserError(ctx, node, ERR_INCOMPATIBLE_OPERANDS);
    return;
  }
  // Class 11 operands may not yield a year-month interval.
  if (ca == 11 && qmtypcls(code) == kClassYearMonth)
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "SHORT INTERVAL");
}

}  // namespace

void qmbinop(SqlCompileCtx* ctx, int32_t node) {
  int32_t kind = Kind(ctx, node);
  // The national wrapping comes first, because it may replace an operand word and the operands are
  // read after it.
  WrapNational(ctx, node, EXN_OPERAND1, EXN_OPERAND2);
  int32_t a = W(ctx, node, EXN_OPERAND1);
  int32_t b = W(ctx, node, EXN_OPERAND2);
  int32_t third = W(ctx, node, EXN_WORD19);
  W(ctx, node, EXN_COLUMNS) = ConcatColumns(ctx, a, b);
  // The third operand is matched against the left before the right is, and concatenation passes
  // kUntypedCharacter for the right.
  if (third != 0) qmuntyped(ctx, kind, a, third, kUntypedNone);
  qmuntyped(ctx, kind, a, b, kind == kExprConcat ? kUntypedCharacter : kUntypedNone);
  qmhostretype(ctx, kind, a, b);
  // Derivation and nullability are taken before any swap; both are symmetric in the operands, so
  // the order does not matter.
  W(ctx, node, EXN_DERIVATION) = qmderclass(Derivation(ctx, a), Derivation(ctx, b));
  W(ctx, node, EXN_NULLABLE) = W(ctx, a, EXN_NULLABLE) != 0 || W(ctx, b, EXN_NULLABLE) != 0 ? 1 : 0;
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  // An interval plus a datetime, and a number times an interval, are turned
  // round; an interval minus a datetime is not (it has no meaning, and turned
  // round it would give the datetime minus the interval).
  if ((kind == kExprAdd && IsInterval(ca) && IsDatetime(cb)) ||
      (kind == kExprMultiply && ca == kClassNumeric && IsInterval(cb))) {
    std::swap(a, b);
    std::swap(ca, cb);
    W(ctx, node, EXN_OPERAND1) = a;
    W(ctx, node, EXN_OPERAND2) = b;
  }
  // A node that already has a type here is a datetime difference with its qualifier written, and
  // is typed by that qualifier alone.
  if (kind >= kExprAdd && kind <= kExprConcat && W(ctx, node, EXN_TYPE) != 0) {
    DatetimeDifference(ctx, node, a, b);
    return;
  }
  switch (kind) {
    case kExprAdd:
    case kExprSubtract:
    case kExprMultiply:
    case kExprDivide:
      if (kind != kExprSubtract) {
        W(ctx, node, EXN_NON_NEGATIVE) =
            W(ctx, a, EXN_NON_NEGATIVE) != 0 && W(ctx, b, EXN_NON_NEGATIVE) != 0 ? 1 : 0;
      } else {
        W(ctx, node, EXN_NON_NEGATIVE) = 0;
      }
      // Only when both classes are 0 does the node get no class at once; a single class-0 operand
      // still goes through the checks below.
      if (ca == 0 && cb == 0) {
        W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
      } else if ((kind == kExprAdd || kind == kExprSubtract) && IsDatetime(ca)) {
        DatetimeArithmetic(ctx, node, a, b);
      } else if ((kind == kExprAdd || kind == kExprSubtract) && IsInterval(ca)) {
        // Interval plus or minus interval needs both of the same class; year-month against
        // day-time is refused.
        if (cb == 0) {
          W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
        } else if (!IsInterval(cb)) {
          UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "INTERVAL");
        } else if (cb != ca) {
          UserError(ctx, node, ERR_INCOMPATIBLE_OPERANDS);
        } else {
          int32_t type = qmarithtype(ctx, node, kind, Type(ctx, a), Type(ctx, b));
          W(ctx, node, EXN_TYPE) = type;
          W(ctx, node, EXN_TYPE_CLASS) = type == 0 ? kClassNone : ca;
        }
      } else if ((kind == kExprMultiply || kind == kExprDivide) && IsInterval(ca)) {
        if (cb != kClassNumeric && cb != 0) {
          UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "NUMERIC");
        } else {
          int32_t t = Type(ctx, a);
          int32_t length = W(ctx, t, TD_LENGTH);
          // Multiplying an interval adds one digit, capped at kSqlMaxDecimalDigits; dividing keeps
          // the interval's length.
          if (kind == kExprMultiply) length = std::min(length + 1, kSqlMaxDecimalDigits);
          W(ctx, node, EXN_TYPE) = NewType(ctx, W(ctx, t, TD_CODE), length, W(ctx, t, TD_SCALE), 0);
          W(ctx, node, EXN_TYPE_CLASS) = ca;
        }
      } else {
        NumericArithmetic(ctx, node, kind, a, b);
      }
      break;
    case kExprConcat:
      Concatenation(ctx, node, a, b);
      break;
    case kExprAnd:
    case kExprOr:
      W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
      break;
    case kExprEq:
    case kExprNe:
    case kExprLt:
    case kExprGt:
    case kExprLe:
    case kExprGe:
      Comparison(ctx, node, a, b, third);
      break;
    default:
      qcinterr(ctx, "QME: qmbinop", ERR_EXPRESSION_KIND_NOT_EXPECTED);
  }
}
