// qbeexp's dispatch by node kind, the helpers every kind shares (types,
// result places, the null value, branches to the condition's labels) and
// the operators: arithmetic on numbers, datetimes and intervals,
// concatenation and the sign.
#include <algorithm>
#include <cstring>

#include "interp/datetime_arithmetic.h"
#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/sql_limits.h"
#include "sql/back/expr_support.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace qbe {
namespace {

// OperandsInTurn after the place-only modes.
bool TwoOperands(SqlCompileCtx* ctx, int32_t node, int32_t resume, QbeValue* a, QbeValue* b) {
  if (resume == kResumeFirst && PlaceOnlyDone(ctx, node)) return false;
  return OperandsInTurn(ctx, node, resume, a, b);
}

}  // namespace

// Reads the code, length, scale and variant from the node's type descriptor. A node of 0, or one
// without a descriptor, gives a default-constructed Type.
Type TypeOf(SqlCompileCtx* ctx, int32_t node) {
  Type t;
  int32_t d = node == 0 ? 0 : N(ctx, node, EXN_TYPE);
  if (d == 0) return t;
  t.code = N(ctx, d, TD_CODE);
  t.length = N(ctx, d, TD_LENGTH);
  t.scale = N(ctx, d, TD_SCALE);
  t.variant = N(ctx, d, TD_VARIANT);
  return t;
}

// Code 2 gives -1 and code 10 gives 0. Codes 13 to 25 are mapped through qctypmap16: they keep
// their scale, raised to at least 0, only when that type has seconds, and otherwise give 0. Every
// other code returns its own scale.
int32_t ValueScale(const Type& t) {
  if (t.code == 2) return -1;
  if (t.code == 10) return 0;
  if (t.code >= 13 && t.code <= 25) {
    return interval_has_seconds(qctypmap16(t.code)) ? std::max(t.scale, 0) : 0;
  }
  return t.scale;
}

// A place word of -1 means no result place has been recorded for the node yet.
bool HasPlace(SqlCompileCtx* ctx, int32_t node) {
  return N(ctx, node, EXN_PLACE) != -1;
}

// Rebuilds the value from the three place words the node recorded, with the plain flag and a fifth
// word of 0.
QbeValue PlaceValue(SqlCompileCtx* ctx, int32_t node) {
  return QbeValue{N(ctx, node, EXN_PLACE), N(ctx, node, EXN_PLACE_FIELD),
                  N(ctx, node, EXN_PLACE_LENGTH), kValuePlain, 0};
}

// A negative length is an internal error. The storage size comes from the code, length and scale.
// Varying codes also get a separate length field; the rest keep -1 there.
QbeValue NewPlace(SqlCompileCtx* ctx, const Type& t) {
  if (t.length < 0) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_LABEL_UNSET);
  QbeValue v{0, -1, t.length, kValuePlain, 0};
  v.offset = qbstoal(ctx, QbeStorageLength(t.code, t.length, t.scale));
  if (QbeVarying(t.code)) v.length_field = qbstoal(ctx, QbeLengthFieldBytes(t.length));
  return v;
}

// Storing the place in the node lets HasPlace, kEvalExisting and any later reader reuse this
// result instead of allocating again.
void Record(SqlCompileCtx* ctx, int32_t node) {
  const QbeValue& v = Value(ctx);
  N(ctx, node, EXN_PLACE) = v.offset;
  N(ctx, node, EXN_PLACE_FIELD) = v.length_field;
  N(ctx, node, EXN_PLACE_LENGTH) = v.length;
}

// A place the node has already recorded always wins, so a second call returns the same place. In
// the row-area target mode the result is written straight into the target table's row. Descriptor
// number t starts at byte (t-1)*4 + kTableDescriptorBytes, so t = 3 gives 8 +
// kTableDescriptorBytes, and the target offset is added to that. A target length field of -1 stays
// -1.
QbeValue Place(SqlCompileCtx* ctx, int32_t node) {
  if (HasPlace(ctx, node)) return Value(ctx) = PlaceValue(ctx, node);
  QbeWorkArea* w = Qbe(ctx);
  if (Frame(ctx).target_kind == kTargetRowArea) {
    int32_t row = (qbgttd(ctx, w->target_table) - 1) * 4 + kTableDescriptorBytes;
    Value(ctx) = QbeValue{row + w->target_offset,
                          w->target_length_field < 0 ? -1 : row + w->target_length_field,
                          w->target_length, kValuePlain, 0};
  } else {
    Value(ctx) = NewPlace(ctx, TypeOf(ctx, node));
  }
  Record(ctx, node);
  return Value(ctx);
}

// Returns true when the caller must stop. Place-only mode makes the place, marks the value
// constant and emits no code. Existing mode answers only when a place is already recorded;
// otherwise evaluation goes on.
bool PlaceOnlyDone(SqlCompileCtx* ctx, int32_t node) {
  int32_t mode = Mode(ctx);
  if (mode == kEvalPlaceOnly) {
    Place(ctx, node);
    Value(ctx).flag = kValueConstant;
    return true;
  }
  if (mode == kEvalExisting && HasPlace(ctx, node)) {
    Value(ctx) = PlaceValue(ctx, node);
    return true;
  }
  return false;
}

// Walks two operands over three resumes. The first operand's value is pushed onto the operand
// stack before the second is scheduled, because evaluating the second overwrites Value. At
// kResumeAllDone the values are popped back in order, and only then does it return true.
bool OperandsInTurn(SqlCompileCtx* ctx, int32_t node, int32_t resume, QbeValue* a, QbeValue* b) {
  switch (resume) {
    case kResumeFirst:
      Again(ctx, node, kResumeOperandDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND1));
      return false;
    case kResumeOperandDone:
      qbgpush(ctx, Value(ctx));
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND2));
      return false;
    case kResumeAllDone:
      *b = Value(ctx);
      qbgpop(ctx, a);
      return true;
    default:
      return false;
  }
}

// A value without a length field gets an integer constant of its length instead, with negative
// lengths clamped to 0; a length of -1 gives the constant 0.
int32_t LengthFieldOf(SqlCompileCtx* ctx, const QbeValue& v) {
  return v.length_field >= 0 ? v.length_field : qbintcon(ctx, std::max(v.length, 0));
}

// The null area is allocated once per work area, filled with kNullByte, and then shared by every
// null value. Each one has length 2 and the null flag.
QbeValue NullValue(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  // Long enough for a null of any value the null literal stands in for
  // (national characters of length 2 take 7 bytes); nothing writes it.
  constexpr int32_t kNullBytes = 16;
  if (w->null_value < 0) {
    w->null_value = qbstoal(ctx, kNullBytes);
    std::memset(qbstoptr(ctx, w->null_value), kNullByte, kNullBytes);
  }
  return QbeValue{w->null_value, -1, 2, kValueNull, 0};
}

bool IsNullValue(const QbeValue& v) {
  return v.flag == kValueNull;
}

// SNV marks the whole storage of the place as null. For varying codes that have a length field,
// that field is marked as well.
void FillNull(SqlCompileCtx* ctx, const QbeValue& place, const Type& t) {
  // A large object's length takes the digits of its whole 64-bit maximum.
  qbemit3(ctx, kOpSNV, place.offset,
          QbeStorageLength(t.code, place.length, QbeLobHigh(t.code, t.scale)));
  if (QbeVarying(t.code) && place.length_field >= 0) {
    qbemit3(ctx, kOpSNV, place.length_field, QbeLengthFieldBytes(place.length));
  }
}

// The sense picks the target: a nonzero sense jumps to the true label, 0 to the false label. A
// missing label is an internal error. Otherwise the operand at index `operand` of the instruction
// at `at` is queued to be patched with the label.
void BranchTo(SqlCompileCtx* ctx, int32_t at, int32_t operand) {
  const QueryBlockFrame& f = Frame(ctx);
  int32_t label = f.sense != 0 ? f.true_label : f.false_label;
  if (label == 0) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_LABEL_UNSET);
  qbfixup(ctx, label, at, operand);
}

void KindError(SqlCompileCtx* ctx) {
  qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_LABEL_UNSET);
}

// Kinds 1 to 4. Numbers: the first operand moved into the result, the
// operation with the second; a division, or a result of 45 digits, cut to
// the type. Datetime plus or minus an interval: DTA; the difference of two
// datetimes: DTD; an interval times or by a number: MUL or DIV; intervals
// then brought to their type with DTT.
void Arithmetic(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QbeValue a, b;
  // TwoOperands returns false until both operand values are ready, so each earlier resume simply
  // returns here.
  if (!TwoOperands(ctx, node, resume, &a, &b)) return;
  int32_t kind = KindOf(ctx, node);
  Type t = TypeOf(ctx, node);
  int32_t cls = ClassOf(ctx, node);
  int32_t first_class = ClassOf(ctx, N(ctx, node, EXN_OPERAND1));
  int32_t second_class = ClassOf(ctx, N(ctx, node, EXN_OPERAND2));
  QbeValue r = Place(ctx, node);
  if (Datetime(cls) || Interval(cls)) {
    // The platform's type of a value of class `c` (0 for a number).
    auto type_of = [](int32_t c) {
      if (c >= 10 && c <= 12) return c - 10 + kTypeDate;
      if (Interval(c)) return c == 26 ? kTypeYearMonth : kTypeDayTime;
      return 0;
    };
    const interp::DatetimeOperand result{r.offset,      r.length,           type_of(cls),
                                         ValueScale(t), qctypmap16(t.code), t.length};
    const interp::DatetimeSteps steps =
        interp::DatetimeArithmeticSteps(kind, result, {a.offset, a.length, type_of(first_class)},
                                        {b.offset, b.length, type_of(second_class)});
    // No steps means the library has no sequence for this kind and these operand types, which is
    // treated as an internal error.
    if (steps.count == 0) KindError(ctx);
    for (int32_t k = 0; k < steps.count; ++k) {
      const interp::DatetimeStep& step = steps.step[k];
      // Four-word steps use the fixed-width emitter; any other word count goes through qbemitn.
      if (step.count == 4) {
        qbemit5(ctx, step.opcode, step.words[0], step.words[1], step.words[2], step.words[3]);
      } else {
        qbemitn(ctx, step.opcode, step.words, step.count);
      }
    }
  } else {
    // The table is indexed by kind 1 to 4; entry 0 is never used.
    static constexpr int32_t kOps[] = {0, kOpADD, kOpSUB, kOpMUL, kOpDIV};
    qbemit5(ctx, kOpMVN, r.offset, r.length, a.offset, a.length);
    // The operation works in place on the result, which already holds the first operand. Its first
    // word is 1 for code 2 and 2 for every other code.
    qbemit(ctx, kOps[kind], t.code == 2 ? 1 : 2, r.offset, r.length, b.offset, b.length);
    // Code 2 is never cut. For other codes the result is truncated to the node's length and scale
    // after a division, or when the length equals kSqlMaxDecimalDigits.
    if (t.code != 2 && (kind == kExprDivide || t.length == kSqlMaxDecimalDigits)) {
      qbemit5(ctx, kOpTRN, r.offset, r.length, t.length, t.scale);
    }
  }
  Value(ctx) = r;
}

// Kind 5: the first operand moved into the result, the second appended.
void Concatenation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QbeValue a, b;
  if (!TwoOperands(ctx, node, resume, &a, &b)) return;
  Type t = TypeOf(ctx, node);
  // For a varying result, a fixed-length operand is given a constant length field so the move and
  // the append can read a length from either side.
  if (QbeVarying(t.code)) {
    a.length_field = LengthFieldOf(ctx, a);
    b.length_field = LengthFieldOf(ctx, b);
  }
  QbeValue r = Place(ctx, node);
  QbeMoveByType(ctx, t.code, r.offset, r.length, r.length_field, a.offset, a.length,
                a.length_field);
  switch (t.code) {
    case 4:
    case 29:
      qbemit5(ctx, kOpAPC, r.offset, a.length, b.offset, b.length);
      break;
    case 34:
      // Code 34 passes byte counts of three times each length. Codes 4 and 29 append b right after
      // a's length in the result.
      qbemit5(ctx, kOpAPC, r.offset, 3 * a.length, b.offset, 3 * b.length);
      break;
    case 8:
    case 30:
    case 35:
      // Varying results append with their length field, so the result's length grows; code 35 uses
      // AUV and codes 8 and 30 use ACV.
      qbemit(ctx, t.code == 35 ? kOpAUV : kOpACV, r.offset, r.length, r.length_field, b.offset,
             b.length, b.length_field);
      break;
    // Any other result code cannot be concatenated and is an internal error.
    default:
      KindError(ctx);
  }
  Value(ctx) = r;
}

// Kind 7: the operand moved into the result, its sign turned round.
void Negation(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume == kResumeFirst) {
    if (PlaceOnlyDone(ctx, node)) return;
    Again(ctx, node, kResumeAllDone);
    Operand(ctx, N(ctx, node, EXN_OPERAND1));
    return;
  }
  // A single operand needs only the first and final resumes; any other resume is ignored.
  if (resume != kResumeAllDone) return;
  QbeValue a = Value(ctx);
  QbeValue r = Place(ctx, node);
  qbemit5(ctx, kOpMVN, r.offset, r.length, a.offset, a.length);
  // The sign is turned round in the result's copy, so the operand's own place keeps its value.
  qbemit3(ctx, kOpSRS, r.offset, r.length);
  Value(ctx) = r;
}

}  // namespace qbe

void qbeexp(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  using namespace qbe;
  // Every handler receives the same resume, and each one advances its own steps through Again and
  // Operand.
  int32_t kind = KindOf(ctx, node);
  switch (kind) {
    case kExprAssign:
      return Store(ctx, node, resume);
    case kExprAdd:
    case kExprSubtract:
    case kExprMultiply:
    case kExprDivide:
      return Arithmetic(ctx, node, resume);
    case kExprConcat:
      return Concatenation(ctx, node, resume);
    case kExprPlusSign:
      // The value is the operand's, and so is the place the node records
      // for whatever reads it (a select item's move, a set function).
      if (resume == kResumeFirst) {
        Again(ctx, node, kResumeAllDone);
        Operand(ctx, N(ctx, node, EXN_OPERAND1));
      } else if (resume == kResumeAllDone) {
        Record(ctx, node);
      }
      return;
    case kExprMinusSign:
      return Negation(ctx, node, resume);
    case kExprAnd:
    case kExprOr:
      return Conjunction(ctx, node, resume);
    case kExprEq:
    case kExprNe:
    case kExprLt:
    case kExprGt:
    case kExprLe:
    case kExprGe:
      return Comparison(ctx, node, resume);
    case kExprCount:
    case kExprAvg:
    case kExprSum:
    case kExprMax:
    case kExprMin:
      return SetFunction(ctx, node, resume);
    case kExprLike:
      return Like(ctx, node, resume);
    case kExprExists:
      return Exists(ctx, node, resume);
    case kExprIsNull:
      return NullTest(ctx, node, resume);
    case kExprSubquery:
      return Subquery(ctx, node, resume);
    case kExprColumnRef:
      return ColumnRef(ctx, node, resume);
    case kExprLiteral:
      return Literal(ctx, node, resume);
    case kExprHostParameter:
      return Parameter(ctx, node, resume);
    case kExprUserValue:
      return SpecialRegister(ctx, node, resume);
    case kExprNull:
      return NullLiteral(ctx, node, resume);
    case kExprWrapper:
      return Standing(ctx, node, resume);
    case kExprCast:
      return Conversion(ctx, node, resume);
    case kExprCase:
      return Case(ctx, node, resume);
    case kExprWhen:
      return When(ctx, node, resume);
    case kExprCurrentDate:
    case kExprCurrentTime:
    case kExprCurrentTimestamp:
    case kExprSequence:
      return CurrentValue(ctx, node, resume);
    case kExprLower:
    case kExprUpper:
    case kExprAsciiChar:
    case kExprSoundex:
    case kExprCharLength:
    case kExprAsciiCode:
    case kExprDayOfWeek:
    case kExprDayOfYear:
    case kExprWeek:
    case kExprOctetLength:
    case kExprBitLength:
      return CharFunction(ctx, node, resume);
    case kExprSubstring:
    case kExprTrim:
    case kExprPaste:
    case kExprRepeat:
    case kExprReplace:
    case kExprTail:
    case kExprPosition:
      return StringFunction(ctx, node, resume);
    case kExprExtract:
      return Extract(ctx, node, resume);
    case kExprRoutineCall:
      return RoutineCall(ctx, node, resume);
    case kExprConversion:
      return Collation(ctx, node, resume);
    default:
      // Kinds with no case of their own are recognised by numeric range. Those between kExprRound
      // and kExprTruncate, or between kExprIrand and kExprDtan, all go to NumericFunction.
      if ((kind >= kExprRound && kind <= kExprTruncate) ||
          (kind >= kExprIrand && kind <= kExprDtan)) {
        return NumericFunction(ctx, node, resume);
      }
      // Any other kind is an internal error.
      KindError(ctx);
  }
}
