// Built-in functions: the string functions of several operands (SUBSTRING,
// TRIM, PASTE, REPEAT, REPLACE, TAIL, POSITION), the character and date
// functions of one operand, the numeric functions, EXTRACT, and the current
// date, time and sequence values. Operands are taken in node order through
// the resume points 0, 34, 35 and 36; the result is placed by the
// result-place rule and computed by one instruction (or a move and one).
#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/back/expr_support.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace qbe {
namespace {

const QbeValue kAbsent{-1, -1, -1, 0, 0};

// Takes the operands named by `words` (0: absent, passed as offset and
// length -1) in order; true at resume 27 with their values in `values`.
bool Operands(SqlCompileCtx* ctx, int32_t node, int32_t resume, const int32_t* words, int32_t count,
              QbeValue* values) {
  int32_t step = resume == kResumeFirst         ? 0
                 : resume == kResumeAllDone     ? count
                 : resume >= 34 && resume <= 36 ? resume - 33
                                                : -1;
  if (step < 0 || step > count) return false;
  if (step == 0 && PlaceOnlyDone(ctx, node)) return false;
  for (;;) {
    if (step > 0) qbgpush(ctx, Value(ctx));
    if (step == count) break;
    int32_t operand = words[step] < 0 ? 0 : N(ctx, node, words[step]);
    int32_t next = step + 1 == count ? kResumeAllDone : 34 + step;
    if (operand != 0) {
      Again(ctx, node, next);
      Operand(ctx, operand);
      return false;
    }
    Value(ctx) = kAbsent;
    ++step;
  }
  for (int32_t i = count; i-- > 0;) qbgpop(ctx, &values[i]);
  return true;
}

bool Wide(int32_t code) {
  return code == 34 || code == 35;
}

}  // namespace

QbeValue Blank(SqlCompileCtx* ctx, bool wide) {
  int32_t bytes = wide ? 4 : 2;
  int32_t at = qbstoal(ctx, bytes);
  uint8_t* p = qbstoptr(ctx, at);
  std::memset(p, 0, static_cast<size_t>(bytes));
  p[bytes - 1] = ' ';
  return QbeValue{at, -1, 1, kValueConstant, 0};
}

QbeValue TrimmedFixed(SqlCompileCtx* ctx, const QbeValue& v, bool wide) {
  const int32_t varying = wide ? 35 : 8;
  QbeValue t{qbstoal(ctx, QbeStorageLength(varying, v.length)), -1, v.length, 0, 0};
  t.length_field = qbstoal(ctx, QbeLengthFieldBytes(v.length));
  QbeMoveByType(ctx, varying, t.offset, t.length, t.length_field, v.offset, v.length, -1);
  DropTrailingBlanks(ctx, t, wide);
  return t;
}

bool PaddedFixed(SqlCompileCtx* ctx, int32_t node, int32_t varying) {
  const int32_t fixed = varying == 8 ? 4 : varying == 35 ? 34 : 0;
  return fixed != 0 && node != 0 && TypeOf(ctx, node).code == fixed &&
         KindOf(ctx, node) != kExprLiteral;
}

void DropTrailingBlanks(SqlCompileCtx* ctx, const QbeValue& v, bool wide) {
  const QbeValue blank = Blank(ctx, wide);
  qbemit(ctx, wide ? kOpTVU : kOpTRV, 2, 0, 0, blank.offset, blank.length,
         LengthFieldOf(ctx, blank), v.offset, v.length, v.length_field);
}

void StringFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t kind = KindOf(ctx, node);
  QbeValue v[4];
  static const int32_t kWords[] = {22, 23, 24, 25};
  static const int32_t kTrimWords[] = {23, 24};
  int32_t count = kind == kExprPaste ? 4 : kind == kExprSubstring || kind == kExprReplace ? 3 : 2;
  const int32_t* words = kind == kExprTrim ? kTrimWords : kWords;
  if (!Operands(ctx, node, resume, words, count, v)) return;
  Type t = TypeOf(ctx, node);
  bool wide = Wide(t.code);
  QbeValue r = Place(ctx, node);
  auto lf = [&](QbeValue& x) { return LengthFieldOf(ctx, x); };
  switch (kind) {
    case kExprSubstring:  // SUBSTRING(s FROM start FOR length)
      qbemit(ctx, wide ? kOpUSU : kOpSUS, r.offset, r.length, r.length_field, v[0].offset,
             v[0].length, lf(v[0]), v[1].offset, v[1].length, v[2].offset,
             std::max(v[2].length, 0));
      break;
    case kExprTrim: {  // TRIM: the string moved into the result, trimmed there
      static constexpr int32_t kModes[] = {3, 1, 2};  // BOTH 45, LEADING 46, TRAILING 47
      int32_t side = std::clamp(N(ctx, node, EXN_OPERAND1), 45, 47);
      QbeValue trim = v[0].offset < 0 ? Blank(ctx, wide) : v[0];
      QbeMoveByType(ctx, t.code, r.offset, r.length, r.length_field, v[1].offset, v[1].length,
                    lf(v[1]));
      qbemit(ctx, wide ? kOpTVU : kOpTRV, kModes[side - 45], wide ? 0 : CollationOf(ctx, node), 0,
             trim.offset, trim.length, lf(trim), r.offset, r.length, r.length_field);
      break;
    }
    case kExprPaste:  // PASTE(s, start, count, t)
      qbemit(ctx, wide ? kOpPSU : kOpPST, r.offset, r.length, r.length_field, v[0].offset,
             v[0].length, lf(v[0]), v[1].offset, v[1].length, v[2].offset, v[2].length, v[3].offset,
             v[3].length, lf(v[3]));
      break;
    case kExprRepeat:  // REPEAT(s, count)
    case kExprTail:    // TAIL(s, n)
      qbemit(ctx, kind == kExprRepeat ? (wide ? kOpREU : kOpREP) : (wide ? kOpTAU : kOpTAL),
             r.offset, r.length, r.length_field, v[0].offset, v[0].length, lf(v[0]), v[1].offset,
             v[1].length);
      break;
    case kExprReplace:  // REPLACE(s, search, replacement)
      qbemit(ctx, wide ? kOpRPU : kOpRPL, wide ? 0 : CollationOf(ctx, node), 0, r.offset, r.length,
             r.length_field, v[0].offset, v[0].length, lf(v[0]), v[1].offset, v[1].length, lf(v[1]),
             v[2].offset, v[2].length, lf(v[2]));
      break;
    case kExprPosition: {  // POSITION(search IN string)
      bool wide_operand = ClassOf(ctx, N(ctx, node, EXN_OPERAND2)) == 34;
      qbemit(ctx, wide_operand ? kOpPOU : kOpPOS, r.offset, r.length, v[0].offset, v[0].length,
             lf(v[0]), v[1].offset, v[1].length, lf(v[1]));
      break;
    }
    default:
      KindError(ctx);
  }
  r.flag = kValuePlain;
  Value(ctx) = r;
}

// Kinds 41 and 42 (LOWER, UPPER), 48 (ASCII_CHAR), 53 (SOUNDEX), 61, 76 and
// 77 (the lengths in characters, bytes and bits), 71 (ASCII_CODE) and 72 to
// 74 (day of the week, of the year, week of a date or timestamp).
void CharFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t kind = KindOf(ctx, node);
  static const int32_t kWords[] = {22};
  QbeValue s;
  if (!Operands(ctx, node, resume, kWords, 1, &s)) return;
  int32_t operand = N(ctx, node, EXN_OPERAND1);
  Type from = TypeOf(ctx, operand);
  Type t = TypeOf(ctx, node);
  QbeValue r = Place(ctx, node);
  switch (kind) {
    case kExprLower:
    case kExprUpper:
      QbeMoveByType(ctx, t.code, r.offset, r.length, r.length_field, s.offset, s.length,
                    s.length_field);
      if (Wide(t.code)) {
        qbemit5(ctx, kOpTLU, kind == kExprUpper ? 4 : 5, r.offset, r.length, r.length_field);
      } else {
        qbemit4(ctx, kOpTRL, kind == kExprUpper ? 2 : 3, r.offset + 1, r.length);
      }
      break;
    case kExprAsciiChar:
      qbemit(ctx, kOpCHR, r.offset, r.length, r.length_field, s.offset, s.length);
      break;
    case kExprSoundex:
      qbemit(ctx, kOpSNX, r.offset, r.length, r.length_field, s.offset, s.length,
             LengthFieldOf(ctx, s));
      break;
    case kExprCharLength:
    case kExprOctetLength:
    case kExprBitLength:
      qbemit(ctx, kOpCHL, r.offset, r.length, s.offset, s.length, s.length_field);
      if (kind == kExprBitLength) qbemit(ctx, kOpMUL, 2, r.offset, r.length, qbintcon(ctx, 8), 1);
      if (kind != kExprCharLength && ClassOf(ctx, operand) == 34) {
        qbemit(ctx, kOpMUL, 2, r.offset, r.length, qbintcon(ctx, 4), 1);
      }
      break;
    case kExprAsciiCode:
      qbemit(ctx, kOpASC, r.offset, r.length, s.offset, s.length, s.length_field);
      break;
    case kExprDayOfWeek:
    case kExprDayOfYear:
    case kExprWeek: {
      static constexpr int32_t kCodes[] = {3, 1, 2};
      qbemit(ctx, kOpDTW, kCodes[kind - kExprDayOfWeek], from.length == 8 ? 1 : 3, r.offset,
             r.length, s.offset, s.length);
      break;
    }
    default:
      KindError(ctx);
  }
  Value(ctx) = r;
}

// Kinds 64 to 70 and 80 to 95: one or two operands; the first moved into the
// result where the instruction works in place.
void NumericFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t kind = KindOf(ctx, node);
  static const int32_t kWords[] = {22, 23};
  QbeValue v[2];
  if (!Operands(ctx, node, resume, kWords, 2, v)) return;
  const QbeValue &a = v[0], &b = v[1];
  Type t = TypeOf(ctx, node);
  QbeValue r = Place(ctx, node);
  auto move_first = [&] { qbemit5(ctx, kOpMVN, r.offset, r.length, a.offset, a.length); };
  switch (kind) {
    case kExprRound:
    case kExprTruncate:
      move_first();
      qbemit(ctx, kOpTRU, kind == kExprRound ? 3 : 4, r.offset, r.length, t.length, b.offset,
             b.length);
      break;
    case kExprMod:
      move_first();
      qbemit5(ctx, kOpMOD, r.offset, r.length, b.offset, b.length);
      break;
    case kExprAbs:
    case kExprSign:
      move_first();
      qbemit4(ctx, kOpNFC, kind == kExprAbs ? 23 : 24, r.offset, r.length);
      break;
    case kExprFloor:
    case kExprCeiling: {
      // Worked in a value of the operand's own precision, then moved.
      Type work_type{3, std::max(a.length, 1), 0, 0};
      QbeValue work = NewPlace(ctx, work_type);
      qbemit5(ctx, kOpMVN, work.offset, work.length, a.offset, a.length);
      qbemit4(ctx, kOpNFC, kind == kExprFloor ? 22 : 21, work.offset, work.length);
      qbemit5(ctx, kOpMVN, r.offset, r.length, work.offset, work.length);
      break;
    }
    case kExprIrand:
      if (a.offset >= 0) qbemit3(ctx, kOpRAS, a.offset, a.length);
      qbemit3(ctx, kOpRAN, r.offset, r.length);
      break;
    case kExprDatan2:
    case kExprDpower:
      qbemit(ctx, kOpTRT, kind == kExprDatan2 ? 31 : 32, r.offset, r.length, a.offset, a.length,
             b.offset, b.length);
      break;
    default: {
      static constexpr int32_t kCodes[] = {1, 2, 3, 0, 4, 5, 6, 13, 7, 8, 0, 9, 10, 11, 12};
      int32_t code = kind >= kExprDacos && kind <= kExprDtan ? kCodes[kind - kExprDacos] : 0;
      if (code == 0) KindError(ctx);
      qbemit(ctx, kOpTRG, code, r.offset, r.length, a.offset, a.length);
      break;
    }
  }
  Value(ctx) = r;
}

// Kind 62: EXTRACT of the field (word 22, a type node of code 13 YEAR to 18
// SECOND) from a datetime or interval.
void Extract(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  static const int32_t kWords[] = {23};
  QbeValue s;
  if (!Operands(ctx, node, resume, kWords, 1, &s)) return;
  int32_t field_node = N(ctx, node, EXN_OPERAND1);
  int32_t field = field_node == 0 ? 0 : N(ctx, field_node, TD_CODE) - 12;
  if (field < 1 || field > 6) KindError(ctx);
  Type t = TypeOf(ctx, node);
  Type from = TypeOf(ctx, N(ctx, node, EXN_OPERAND2));
  QbeValue r = Place(ctx, node);
  qbemit(ctx, kOpTND, field, r.offset, r.length, std::max(ValueScale(t), 0), qctypmap16(from.code),
         s.offset, s.length);
  Value(ctx) = r;
}

// A sequence value node shared by the value assigned and the guards over
// it (qmassign's range and null conditions read the very node) is drawn
// where the walk meets it first, which comes before every guard of the
// row: a later visit reads that place, so one row takes one value.
bool SequenceDrawn(SqlCompileCtx* ctx, int32_t node) {
  const QbeWorkArea* w = Qbe(ctx);
  for (int32_t k = 0; k < w->drawn_sequence_count; ++k) {
    if (w->drawn_sequences[k] == node) return true;
  }
  return false;
}

void RecordSequenceDrawn(SqlCompileCtx* ctx, int32_t node) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->drawn_sequence_count >= kQbeDrawnSequences)
    qcinterr(ctx, "QBE: sequence values", ERR_INVALID_SYSTEM_IDENTIFIER);
  w->drawn_sequences[w->drawn_sequence_count++] = node;
}

// Kinds 38 to 40 (CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP) from the
// statement's one current timestamp, so that every date and time of a run
// is one instant; kind 75 a sequence's value.
void CurrentValue(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst || PlaceOnlyDone(ctx, node)) return;
  int32_t kind = KindOf(ctx, node);
  if (kind == kExprSequence && SequenceDrawn(ctx, node)) {
    Value(ctx) = PlaceValue(ctx, node);
    return;
  }
  QbeValue r = Place(ctx, node);
  if (kind == kExprSequence) {
    qbemit(ctx, kOpSEQ, N(ctx, node, EXN_OPERAND1), r.offset, N(ctx, node, EXN_SEQUENCE_ID));
    RecordSequenceDrawn(ctx, node);
  } else {
    QbeWorkArea* w = Qbe(ctx);
    if (w->timestamp_value < 0) w->timestamp_value = qbstoal(ctx, 27);
    qbemit(ctx, kOpDTC, kind - 37, r.offset, r.length, w->timestamp_value, 26);
  }
  Value(ctx) = r;
}

}  // namespace qbe
