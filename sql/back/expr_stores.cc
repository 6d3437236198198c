// Stores (kind 0: the value of the second operand assigned to the place its
// first names, the target column of an INSERT or UPDATE) and calls of
// stored functions inside expressions (kind 98).
#include <algorithm>

#include "sql/back/expr_support.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace qbe {
namespace {

// The bytes a value hands over to a call: its storage and, for a varying
// value, the length field right behind it.
int32_t PassedBytes(const Type& t, int32_t length) {
  int32_t bytes = QbeStorageLength(t.code, length, t.scale);
  if (QbeVarying(t.code)) bytes += QbeLengthFieldBytes(length);
  return bytes;
}

// A number brought to the target's precision and scale in a work value of
// the target's type, whose place the node keeps.
QbeValue Fitted(SqlCompileCtx* ctx, int32_t node, const Type& to, int32_t to_class,
                const QbeValue& s) {
  if (HasPlace(ctx, node)) return PlaceValue(ctx, node);
  QbeValue work = NewPlace(ctx, to);
  qbemit5(ctx, kOpMVN, work.offset, work.length, s.offset, s.length);
  if (Interval(to_class)) {
    qbemit(ctx, kOpDTT, work.offset, work.length, to.length, ValueScale(to), qctypmap16(to.code));
  } else if (to.code != 2) {
    qbemit5(ctx, kOpTRN, work.offset, work.length, to.length, to.scale);
  }
  Value(ctx) = work;
  Record(ctx, node);
  return work;
}

int32_t VaryingMove(int32_t code) {
  return code == 8 ? kOpMTV : code == 30 ? kOpMPV : kOpMTU;
}
int32_t FixedMove(int32_t code) {
  return code == 4 ? kOpMTC : code == 29 ? kOpMTP : kOpMUS;
}

// A character, national or binary value into a field of its type: padded
// to the field's length, refused when characters other than blanks (any
// byte of a binary) would be lost, a varying field's length written; false
// for a type of another family.
bool CheckedTextMove(SqlCompileCtx* ctx, int32_t code, const QbeValue& to, const QbeValue& from) {
  switch (code) {
    case 8:
    case 30:
    case 35:
      qbemit(ctx, VaryingMove(code), to.offset, to.length, to.length_field, from.offset,
             from.length, LengthFieldOf(ctx, from));
      return true;
    case 4:
    case 29:
    case 34:
      qbemit5(ctx, FixedMove(code), to.offset, to.length, from.offset, from.length);
      return true;
    default:
      return false;
  }
}

// A large-object value: the object's identifier, then its length.

// The null literal, or a node that stands for no value (kind 34 without an
// operand, as a view's merge leaves one).
bool NullStandIn(SqlCompileCtx* ctx, int32_t value) {
  const int32_t kind = KindOf(ctx, value);
  return kind == kExprNull || (kind == kExprWrapper && N(ctx, value, EXN_OPERAND1) == 0);
}

}  // namespace

void Store(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QbeValue target, s;
  int32_t mode = Mode(ctx);
  if (mode == kEvalMoveOut && HasPlace(ctx, node)) {
    // The value was worked out once already and kept at the node's place:
    // only the target is walked. Walking the value again ran it twice for
    // each row (a function called in an UPDATE's SET list ran twice).
    if (resume == kResumeFirst) {
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND1));
      return;
    }
    if (resume != kResumeAllDone) return;
    target = Value(ctx);
  } else if (!OperandsInTurn(ctx, node, resume, &target, &s)) {
    return;
  }
  int32_t column = N(ctx, node, EXN_OPERAND1);
  int32_t value = N(ctx, node, EXN_OPERAND2);
  Type t = TypeOf(ctx, column);
  int32_t cls = ClassOf(ctx, column);
  if (mode == kEvalMoveOut) {
    // From the node's place into the place the descriptor names.
    QbeValue from = HasPlace(ctx, node) ? PlaceValue(ctx, node) : s;
    QbeValue to = target;
    // The null literal (or a node standing for no value, as DEFAULT of a
    // column without a default becomes) fills the column null: its copy is
    // no value of the column's type (a national or interval column moved
    // the null literal's bytes in as a value, and the change failed). A
    // large object's old object is released by the row's change.
    if (NullStandIn(ctx, value)) {
      FillNull(ctx, to, t);
      Value(ctx) = to;
      return;
    }
    // A text is padded to its column's whole length (a shorter value keeps
    // no bytes the column held before), and one longer than its column is
    // refused as a stored one is, not cut.
    if (CheckedTextMove(ctx, t.code, to, from)) {
      Value(ctx) = to;
      return;
    }
    if (QbeLargeObject(t.code) && KindOf(ctx, value) != kExprHostParameter &&
               !QbeLargeObject(TypeOf(ctx, value).code)) {
      // A character value for a CLOB, a binary one for a BLOB: a new
      // object of the target's table, as an INSERT stores it.
      qbemit(ctx, kOpILB, qbgttd(ctx, N(ctx, column, EXN_TABLE_REF)), to.offset, to.length, t.scale,
             from.offset, from.length, LengthFieldOf(ctx, from));
    } else if (QbeLargeObject(t.code)) {
      // The identifier, then the length through MLO, which holds it to the
      // column's maximum: the value may be a locator a statement of another
      // column wrote.
      qbemit5(ctx, kOpByteMove, to.offset, kQbeLobIdentifierBytes, from.offset,
              kQbeLobIdentifierBytes);
      qbemit(ctx, kOpMLO, to.offset, to.length, t.scale, from.offset, from.length,
             QbeLobHigh(t.code, TypeOf(ctx, node).scale));
    } else {
      if (Interval(cls)) {
        qbemit(ctx, kOpDTT, from.offset, from.length, t.length, ValueScale(t), qctypmap16(t.code));
      } else if (t.code != 2) {
        qbemit5(ctx, kOpTRN, from.offset, from.length, t.length, t.scale);
      }
      qbemit5(ctx, kOpMVN, to.offset, to.length, from.offset, from.length);
    }
    Value(ctx) = to;
    return;
  }
  if (mode != kEvalStore) KindError(ctx);
  if (IsNullValue(s)) {
    FillNull(ctx, target, t);
    Value(ctx) = target;
    return;
  }
  auto field = [&](const QbeValue& v) { return LengthFieldOf(ctx, v); };
  switch (t.code) {
    case 4:
    case 8:
    case 29:
    case 30:
    case 34:
    case 35:
      CheckedTextMove(ctx, t.code, target, s);
      break;
    case 31:
    case 32:
    case 33:
      if (KindOf(ctx, value) == kExprHostParameter) {
        // The parameter's locator names an object its pieces have stored:
        // the column takes its identifier, then its length.
        qbemit5(ctx, kOpByteMove, target.offset, kQbeLobIdentifierBytes, s.offset,
                kQbeLobIdentifierBytes);
        qbemit(ctx, kOpMLO, target.offset, target.length, t.scale, s.offset, s.length,
               QbeLobHigh(TypeOf(ctx, value).code, TypeOf(ctx, value).scale));
      } else {
        qbemit(ctx, kOpILB, qbgttd(ctx, N(ctx, column, EXN_TABLE_REF)), target.offset,
               target.length, t.scale, s.offset, s.length, field(s));
      }
      break;
    default: {
      QbeValue from = Fitted(ctx, node, t, cls, s);
      qbemit5(ctx, kOpMVN, target.offset, target.length, from.offset, from.length);
      break;
    }
  }
  if (!HasPlace(ctx, node)) {
    Value(ctx) = s;
    Record(ctx, node);
  }
  Value(ctx) = target;
}

// Kind 98: the arguments evaluated in list order, their places handed to
// the call through the parameter chains of its call status descriptor, the
// result received at the node's place, then CAL.
void RoutineCall(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t mode = Mode(ctx);
  if (resume == kResumeFirst) {
    if (PlaceOnlyDone(ctx, node)) return;
    if (mode == kEvalSearch && HasPlace(ctx, node)) {
      Value(ctx) = PlaceValue(ctx, node);
      return;
    }
    Again(ctx, node, kResumeAllDone);
    int32_t count = 0;
    qbworklist(ctx, kQbeRoutineExpression, kResumeFirst, N(ctx, node, EXN_OPERAND2), &count);
    return;
  }
  if (resume != kResumeAllDone) return;
  int32_t element = N(ctx, node, EXN_CALL_ELEMENT);
  int32_t entry = element == 0 ? 0 : N(ctx, element, CSE_ENTRY);
  if (entry <= 0) KindError(ctx);
  Type t = TypeOf(ctx, node);
  QbeValue r = Place(ctx, node);
  int32_t* row = qbprgword(ctx, entry);
  int32_t output = row[interp::kCsdOutput];
  int32_t input = row[interp::kCsdInput];
  if (output > 0) {
    int32_t* chain = qbprgword(ctx, output);
    chain[1] = r.offset;
    chain[2] = PassedBytes(t, r.length);
  }
  for (int32_t c = N(ctx, node, EXN_OPERAND2); c != 0 && input > 0; c = N(ctx, c, CELL_NEXT)) {
    int32_t argument = N(ctx, c, CELL_VALUE);
    int32_t* chain = qbprgword(ctx, input);
    QbeValue v = PlaceValue(ctx, argument);
    chain[1] = v.offset;
    chain[2] = PassedBytes(TypeOf(ctx, argument), v.length);
    input = chain[0];
  }
  qbemit2(ctx, kOpCAL, entry);
  if (QbeVarying(t.code) && r.length_field >= 0 &&
      r.length_field != r.offset + QbeStorageLength(t.code, r.length)) {
    int32_t returned = r.offset + QbeStorageLength(t.code, r.length);
    qbemit5(ctx, kOpMVN, r.length_field, QbeLengthFieldDigits(r.length), returned,
            QbeLengthFieldDigits(r.length));
  }
  Value(ctx) = r;
}

}  // namespace qbe
