// Conversions: CAST (kind 35) from the operand's class to the node's, with
// the target domain's checks and the range condition of its numeric
// variant run over the converted value, and the collation conversion of a
// character value (kind 100).
#include <algorithm>

#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/sql_limits.h"
#include "sql/back/expr_support.h"
#include "sql/back/program_prologue.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace qbe {
namespace {

constexpr int32_t kResumeChecked = 28;
constexpr int32_t kResumeRange = 29;
constexpr int32_t kResumeCheckDone = 30;

// The class a type code stands in for the conversions.
int32_t ClassOfCode(int32_t code) {
  int32_t cls = qmtypcls(code);
  if (code == 8) return 4;
  if (code == 30) return 29;
  if (code == 35) return 34;
  return cls;
}

// The qualifier a datetime or interval type gives the value routines.
int32_t Qualifier(int32_t code) {
  return qctypmap16(code);
}

// A single-field interval's EXTRACT field (1 year .. 6 second).
int32_t OwnField(int32_t code) {
  switch (code) {
    case 13:
      return 1;
    case 14:
      return 2;
    case 15:
      return 3;
    case 16:
      return 4;
    case 17:
      return 5;
    case 18:
      return 6;
    default:
      return 0;
  }
}

// A numeric value as text into (r, length, field) of type code `code`: a
// fixed result passes no length field, the text routine fills it.
void NumberToText(SqlCompileCtx* ctx, const QbeValue& r, int32_t code, const QbeValue& s,
                  const Type& from) {
  QbeValue source = s;
  int32_t scale = from.code == 2 ? -1 : from.scale;
  if (from.variant == 203 || from.variant == 205) {
    // A float shown with its 15 significant digits.
    Type work_type{3, std::max(s.length, 2), 0, 0};
    QbeValue work = NewPlace(ctx, work_type);
    qbemit5(ctx, kOpMVN, work.offset, work.length, s.offset, s.length);
    qbemit(ctx, kOpTRU, 1, work.offset, work.length, scale, qbintcon(ctx, 15), 2);
    source = work;
    source.length = work.length - 1;
  }
  qbemit(ctx, kOpCNC, r.offset, r.length, QbeVarying(code) ? r.length_field : -1, scale,
         source.offset, source.length);
}

// A datetime or interval as text into (r, length, field).
void DatetimeToText(SqlCompileCtx* ctx, const QbeValue& r, int32_t code, const QbeValue& s,
                    const Type& from) {
  int32_t qualifier = Qualifier(from.code) + (from.variant > 0 ? kQualLiteralForm : 0);
  qbemit(ctx, kOpTCD, qualifier, r.offset, r.length, QbeVarying(code) ? r.length_field : -1,
         ValueScale(from), s.offset, s.length);
}

void ToCharacter(SqlCompileCtx* ctx, const QbeValue& r, const Type& to, const QbeValue& s,
                 const Type& from, int32_t from_class) {
  bool varying = to.code == 8;
  switch (from_class) {
    case 4:
      if (varying) {
        qbemit(ctx, kOpMVW, r.offset, r.length, r.length_field, s.offset, s.length, s.length_field);
      } else {
        qbemit5(ctx, kOpMCW, r.offset, r.length, s.offset, s.length);
      }
      return;
    case 34:
      qbemit(ctx, kOpCUW, r.offset, r.length, varying ? r.length_field : -1, s.offset, s.length,
             s.length_field);
      return;
    case 5:
      NumberToText(ctx, r, to.code, s, from);
      return;
    case 29:
      if (varying) {
        qbemit(ctx, kOpMPW, r.offset, r.length, r.length_field, s.offset, s.length, s.length_field);
      } else {
        qbemit5(ctx, kOpMTW, r.offset, r.length, s.offset, s.length);
      }
      return;
    default:
      if (Datetime(from_class) || Interval(from_class))
        return DatetimeToText(ctx, r, to.code, s, from);
      KindError(ctx);
  }
}

void ToNational(SqlCompileCtx* ctx, const QbeValue& r, const Type& to, const QbeValue& s,
                const Type& from, int32_t from_class) {
  bool varying = to.code == 35;
  if (from_class == 34) {
    if (varying) {
      qbemit(ctx, kOpMUV, r.offset, r.length, r.length_field, s.offset, s.length, s.length_field);
    } else {
      qbemit5(ctx, kOpMUW, r.offset, r.length, s.offset, s.length);
    }
    return;
  }
  if (from_class == 4) {
    qbemit(ctx, kOpCCW, r.offset, r.length, varying ? r.length_field : -1, s.offset, s.length,
           s.length_field);
    return;
  }
  // Through a character work value.
  Type text{8, r.length, -1, 0};
  QbeValue work = NewPlace(ctx, text);
  ToCharacter(ctx, work, text, s, from, from_class);
  qbemit(ctx, kOpCCU, r.offset, r.length, varying ? r.length_field : -1, work.offset, work.length,
         work.length_field);
}

void ToNumber(SqlCompileCtx* ctx, const QbeValue& r, const Type& to, const QbeValue& s,
              const Type& from, int32_t from_class) {
  int32_t scale = to.code == 2 ? -1 : to.scale;
  switch (from_class) {
    case 5: {
      QbeValue from_value = s;
      int32_t from_scale = from.code == 2 ? kSqlMaxDecimalDigits : from.code == 1 ? 0 : from.scale;
      if (to.code != 2 && from_scale > scale) {
        // Rounded to the target's fraction digits (half away from zero)
        // before it is cut to the target's precision.
        Type work_type{3, std::max(s.length, 1), 0, 0};
        QbeValue work = NewPlace(ctx, work_type);
        qbemit5(ctx, kOpMVN, work.offset, work.length, s.offset, s.length);
        qbemit(ctx, kOpTRU, 3, work.offset, work.length, 0, qbintcon(ctx, scale),
               QbeLengthFieldDigits(scale));
        from_value = work;
      }
      qbemit5(ctx, kOpMVN, r.offset, r.length, from_value.offset, from_value.length);
      if (to.code != 2) qbemit5(ctx, kOpTRN, r.offset, r.length, to.length, scale);
      return;
    }
    case 4:
      qbemit(ctx, kOpCCN, r.offset, r.length, scale, s.offset, s.length);
      return;
    case 34: {
      Type text{4, s.length, -1, 0};
      QbeValue work = NewPlace(ctx, text);
      qbemit(ctx, kOpCUC, work.offset, work.length, -1, s.offset, s.length, s.length_field);
      qbemit(ctx, kOpCCN, r.offset, r.length, scale, work.offset, work.length);
      return;
    }
    default:
      if (Interval(from_class) && OwnField(from.code) != 0) {
        qbemit(ctx, kOpTND, OwnField(from.code), r.offset, r.length, std::max(scale, 0),
               Qualifier(from.code), s.offset, s.length);
        return;
      }
      KindError(ctx);
  }
}

void ToDatetime(SqlCompileCtx* ctx, const QbeValue& r, const Type& to, const QbeValue& s,
                const Type& from, int32_t from_class) {
  int32_t qualifier = Qualifier(to.code);
  if (from_class == 4) {
    qbemit(ctx, kOpTDC, qualifier, r.offset, r.length, ValueScale(to), s.offset, s.length,
           s.length_field);
    return;
  }
  if (from_class == 34) {
    Type text{8, s.length, -1, 0};
    QbeValue work = NewPlace(ctx, text);
    qbemit(ctx, kOpCUC, work.offset, work.length, work.length_field, s.offset, s.length,
           s.length_field);
    qbemit(ctx, kOpTDC, qualifier, r.offset, r.length, ValueScale(to), work.offset, work.length,
           work.length_field);
    return;
  }
  if (Datetime(from_class) && from.code != to.code) {
    int32_t sub = 0;
    if (from.code == 12 && to.code == 10) sub = 1;
    if (from.code == 12 && to.code == 11) sub = 2;
    if (from.code == 10 && to.code == 12) sub = 3;
    if (from.code == 11 && to.code == 12) sub = 4;
    if (sub == 0) KindError(ctx);
    qbemit(ctx, kOpTDD, sub, r.offset, r.length, s.offset, s.length);
    return;
  }
  if ((Datetime(from_class) || Interval(from_class)) || from_class == 5) {
    if (from_class == 5) {
      if (OwnField(to.code) == 0) KindError(ctx);
      qbemit(ctx, kOpTDN, qualifier, r.offset, r.length, ValueScale(to), s.offset, s.length);
      return;
    }
    qbemit5(ctx, kOpMVN, r.offset, r.length, s.offset, s.length);
    qbemit(ctx, kOpDTT, r.offset, r.length, to.length, ValueScale(to), qualifier);
    return;
  }
  KindError(ctx);
}

void ToBinary(SqlCompileCtx* ctx, const QbeValue& r, const Type& to, const QbeValue& s) {
  if (to.code == 30) {
    qbemit(ctx, kOpMPV, r.offset, r.length, r.length_field, s.offset, s.length,
           LengthFieldOf(ctx, s));
  } else {
    qbemit5(ctx, kOpMVP, r.offset, r.length, s.offset, s.length);
  }
}

// The conversion of s (of the operand's type and class) into r.
void Convert(SqlCompileCtx* ctx, int32_t node, const QbeValue& r, const QbeValue& s) {
  int32_t operand = N(ctx, node, EXN_OPERAND1);
  Type to = TypeOf(ctx, node);
  Type from = TypeOf(ctx, operand);
  int32_t from_class = ClassOfCode(from.code);
  if (IsNullValue(s) || KindOf(ctx, operand) == kExprNull) {
    FillNull(ctx, r, to);
    return;
  }
  switch (ClassOfCode(to.code)) {
    case 4:
      return ToCharacter(ctx, r, to, s, from, from_class);
    case 34:
      return ToNational(ctx, r, to, s, from, from_class);
    case 5:
      return ToNumber(ctx, r, to, s, from, from_class);
    case 29:
      return ToBinary(ctx, r, to, s);
    default:
      if (Datetime(ClassOfCode(to.code)) || Interval(ClassOfCode(to.code))) {
        return ToDatetime(ctx, r, to, s, from, from_class);
      }
      KindError(ctx);
  }
}

}  // namespace

// Kind 35. The operand first, then the conversion into the node's place;
// then, for a value that is not null, the domain's checks and the range
// condition of the target's numeric variant (failing to the -10109 exit),
// compiled as branching predicates over the placeholder that stands for
// the converted value. Each check is a condition of its own: one that
// holds (the value breaks it) falls through to the naming of its check
// and the end with -10102.
void Conversion(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Frame(ctx);
  // The next domain check from the list cell `cell`: its condition, with
  // the cell kept for the step behind it.
  const auto check_from = [&](int32_t cell) {
    qbgpush(ctx, QbeValue{cell, 0, 0, 0, 0});
    QbeSaveCondition(ctx);
    f.sense = 0;
    f.true_label = qblabnew(ctx);
    f.false_label = qblabnew(ctx);
    Again(ctx, node, kResumeCheckDone);
    Operand(ctx, N(ctx, cell, CELL_VALUE));
  };
  switch (resume) {
    case kResumeFirst:
      if (PlaceOnlyDone(ctx, node)) return;
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND1));
      return;
    case kResumeAllDone: {
      QbeValue s = Value(ctx);
      QbeValue r = Place(ctx, node);
      Convert(ctx, node, r, s);
      Value(ctx) = r;
      int32_t checks = N(ctx, node, EXN_CAST_CHECKS);
      int32_t range = N(ctx, node, EXN_CAST_RANGE);
      if (checks == 0 && range == 0) return;
      int32_t placeholder = N(ctx, node, EXN_CAST_PLACEHOLDER);
      if (placeholder == 0) KindError(ctx);
      N(ctx, placeholder, EXN_PLACE) = r.offset;
      N(ctx, placeholder, EXN_PLACE_FIELD) = r.length_field;
      N(ctx, placeholder, EXN_PLACE_LENGTH) = r.length;
      // The checks hold for a null value: they are jumped over.
      int32_t past = qblabnew(ctx);
      qbfixup(ctx, past, qbemit(ctx, kOpTVT, 1, r.offset, 0), 3);
      QbeValue saved = r;
      saved.fifth = f.eval_mode;
      qbgpush(ctx, saved);
      QbeValue label{past, 0, 0, 0, 0};
      qbgpush(ctx, label);
      QbeSaveCondition(ctx);
      f.eval_mode = kEvalBranch;
      Again(ctx, node, kResumeChecked);
      // Pushed first: taken after the domain's checks.
      if (range != 0) TravPush(ctx, kQbeRoutineExpression, kResumeRange, node);
      if (checks != 0) check_from(checks);
      return;
    }
    case kResumeCheckDone: {
      // The value broke the check: its constraint named, the statement
      // ended; a value that keeps it goes on behind.
      QbeValue cell;
      qbgpop(ctx, &cell);
      qblabset(ctx, f.true_label, qbcodepos(ctx));
      const int32_t check = N(ctx, N(ctx, cell.offset, CELL_VALUE), EXN_CHECK_ID);
      if (check > 0) qbemit3(ctx, kOpSDI, kDiagConstraint, check);
      qbemit2(ctx, kOpEND, ERR_VALUE_BREAKS_DOMAIN_CHECK);
      qblabset(ctx, f.false_label, qbcodepos(ctx));
      QbeRestoreCondition(ctx);
      if (const int32_t next = N(ctx, cell.offset, CELL_NEXT); next != 0) check_from(next);
      return;
    }
    case kResumeRange: {
      // The range condition, after the checks: it holds when the value is
      // out of the variant's range.
      QbeValue label;
      qbgpop(ctx, &label);
      qbgpush(ctx, label);
      f.sense = 1;
      f.true_label = QbeErrorExitLabel(ctx, ERR_VALUE_LIES_OUTSIDE_RANGE);
      f.false_label = label.offset;
      Operand(ctx, N(ctx, node, EXN_CAST_RANGE));
      return;
    }
    case kResumeChecked: {
      QbeRestoreCondition(ctx);
      QbeValue label, saved;
      qbgpop(ctx, &label);
      qbgpop(ctx, &saved);
      qblabset(ctx, label.offset, qbcodepos(ctx));
      f.eval_mode = saved.fifth;
      saved.fifth = 0;
      Value(ctx) = saved;
      return;
    }
    default:
      return;
  }
}

// Kind 100: a character value converted by its collation's table (COC, or
// COV for a varying value); a collation missing at run time ends the
// statement with -19114 at the END planted behind the conversion.
namespace {

// In the modes 1 and 13 a column under a collation conversion is compared as
// it is stored: the conversion is passed over.
bool ComparedAsStored(SqlCompileCtx* ctx, int32_t node) {
  int32_t mode = Mode(ctx);
  return (mode == kEvalKeyMatch || mode == kEvalSearch) &&
         KindOf(ctx, N(ctx, node, EXN_OPERAND1)) == kExprColumnRef;
}

int32_t CollationId(SqlCompileCtx* ctx, int32_t node) {
  int32_t id = N(ctx, node, EXN_COLLATION);
  return id != 0 ? id : N(ctx, node, EXN_OPERAND2);
}

}  // namespace

int32_t TranslationOf(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0 || KindOf(ctx, node) != kExprConversion || ComparedAsStored(ctx, node)) return 0;
  return CollationId(ctx, node);
}

void Collation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  Type t = TypeOf(ctx, node);
  if (t.code != 4 && t.code != 8) qcinterr(ctx, "QBE: collate", ERR_COLLATE_ORDERING_ITEM_NOT_TYPE);
  int32_t operand = N(ctx, node, EXN_OPERAND1);
  switch (resume) {
    case kResumeFirst:
      if (PlaceOnlyDone(ctx, node)) return;
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, operand);
      return;
    case kResumeAllDone:
      break;
    default:
      return;
  }
  QbeValue s = Value(ctx);
  if (ComparedAsStored(ctx, node)) return;
  int32_t id = CollationId(ctx, node);
  QbeValue r = Place(ctx, node);
  if (t.code == 4) {
    qbemit(ctx, kOpCOC, id, 0, r.offset, r.length, s.offset, s.length, 10);
  } else {
    qbemit(ctx, kOpCOV, id, 0, r.offset, r.length, r.length_field, s.offset, s.length,
           LengthFieldOf(ctx, s), 12);
  }
  qbemit2(ctx, kOpJMP, 4);
  qbemit2(ctx, kOpEND, ERR_COLLATION_BLOCK_NOT_FOUND);
  Value(ctx) = r;
}

}  // namespace qbe
