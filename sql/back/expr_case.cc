// Conditional values: CASE (kind 36) with its branches (kind 37, a condition
// and a value; the final default branch has none). The branches are
// compiled in list order as branching predicates: each condition jumps to
// the next branch when it fails, the branch's value is moved into the
// CASE's result place and a jump leaves for the end; the default branch
// falls through to the end.
#include "sql/back/expr_support.h"

namespace qbe {

namespace {

// The branch's value into the result place (of type code `code`); a null
// value fills it.
void MoveInto(SqlCompileCtx* ctx, int32_t code, const QbeValue& r, const QbeValue& v) {
  Type t;
  t.code = code;
  t.length = r.length;
  if (IsNullValue(v)) {
    FillNull(ctx, r, t);
    return;
  }
  QbeMoveByType(ctx, t.code, r.offset, r.length, r.length_field, v.offset, v.length,
                v.length_field);
}

}  // namespace

void Case(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Frame(ctx);
  switch (resume) {
    case kResumeFirst: {
      if (PlaceOnlyDone(ctx, node)) return;
      Place(ctx, node);
      Again(ctx, node, 36);
      int32_t operand = N(ctx, node, EXN_OPERAND2);
      if (operand != 0) Operand(ctx, operand);
      return;
    }
    case 36: {
      Again(ctx, node, kResumeAllDone);
      int32_t placeholder = N(ctx, node, EXN_WORD19);
      if (placeholder != 0 && N(ctx, node, EXN_OPERAND2) != 0) {
        const QbeValue& operand = Value(ctx);
        N(ctx, placeholder, EXN_PLACE) = operand.offset;
        N(ctx, placeholder, EXN_PLACE_FIELD) = operand.length_field;
        N(ctx, placeholder, EXN_PLACE_LENGTH) = operand.length;
      }
      int32_t count = 0;
      qbworklist(ctx, kQbeRoutineExpression, kResumeFirst, N(ctx, node, EXN_OPERAND1), &count);
      // The result place on the operand stack for the branches, with the
      // CASE's type code in its flag word and the mode to restore in its
      // fifth.
      QbeValue result = PlaceValue(ctx, node);
      result.flag = TypeOf(ctx, node).code;
      result.fifth = f.eval_mode;
      f.eval_mode = kEvalBranch;
      qbgpush(ctx, result);
      QbeSaveCondition(ctx);
      f.sense = 0;
      f.false_label = qblabnew(ctx);
      return;
    }
    case kResumeAllDone: {
      QbeValue result;
      qbgpop(ctx, &result);
      f.eval_mode = result.fifth;
      qblabset(ctx, f.false_label, qbcodepos(ctx));
      QbeRestoreCondition(ctx);
      result.fifth = 0;
      result.flag = kValuePlain;
      Value(ctx) = result;
      return;
    }
    default:
      return;
  }
}

void When(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Frame(ctx);
  int32_t condition = N(ctx, node, EXN_OPERAND1);
  switch (resume) {
    case kResumeFirst:
      QbeSaveCondition(ctx);
      f.sense = 0;
      f.false_label = qblabnew(ctx);
      f.true_label = qblabnew(ctx);
      Again(ctx, node, kResumeOperandDone);
      if (condition != 0) Operand(ctx, condition);
      return;
    case kResumeOperandDone:
      qblabset(ctx, f.true_label, qbcodepos(ctx));
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND2));
      return;
    case kResumeAllDone: {
      QbeValue value = Value(ctx);
      QbeValue result;
      qbgpop(ctx, &result);
      qbgpush(ctx, result);
      QbeWorkArea* w = Qbe(ctx);
      MoveInto(ctx, result.flag, result, value);
      if (condition != 0) {
        // The CASE's end label: the false label of the condition saved
        // when this branch began.
        int32_t end = w->conditions[w->condition_depth][2];
        qbfixup(ctx, end, qbemit2(ctx, kOpJMP, 0), 1);
        qblabset(ctx, f.false_label, qbcodepos(ctx));
      }
      QbeRestoreCondition(ctx);
      return;
    }
    default:
      return;
  }
}

}  // namespace qbe
