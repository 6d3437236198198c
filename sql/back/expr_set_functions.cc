// Set functions (kinds 16 to 20: COUNT, AVG, SUM, MAX, MIN) in the three
// phases of a grouping loop: the start of a group clears the accumulator
// (modes 1 and 10), each row of the group feeds it (mode 5), the end of the
// group makes the result (modes 6 and 11). The accumulator is the node's
// place: the value's storage, the length field of a varying value, then a
// 10-digit counter of the rows fed.
#include <algorithm>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/back/expr_support.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/expression_kinds.h"

namespace qbe {
namespace {

// The interpreter's function codes by kind 16 to 20.
constexpr int32_t kFunctionCode[] = {5, 4, 3, 1, 2};
constexpr int32_t kCounterDigits = kQbeCounterDigits;
constexpr int32_t kCounterBytes = kCounterDigits / 2 + 2;
// A DISTINCT function's table of its own (the optimizer's target record:
// the table, its mode, its row items), or its compare area (the previous
// value) and its length field, kept in the node.
constexpr int32_t TGT_TABLE = 0;
constexpr int32_t TGT_ITEMS = 2;
constexpr int32_t EXN_DISTINCT_AREA = 34;
constexpr int32_t EXN_DISTINCT_FIELD = 35;

struct Accumulator {
  QbeValue value;  // offset, length field, length (precision or bytes as fed)
  int32_t counter = 0;
  int32_t bytes = 0;  // stored bytes of the value
  // The varying instructions size every length field by the digits of the
  // stored bytes less the indicator, which a national value's length field
  // (the digits of its character count) may not have. Where the two differ
  // the instructions get work fields of their own width behind the counter:
  // the accumulator's, kept from the start to the end of a group and moved
  // into the accumulator's own field at the end, and the value's, moved in
  // before each feed. -1 when the accumulator's own field serves.
  int32_t work_field = -1;
  int32_t work_value_field = -1;
};

// Digits of the length field that the varying set function instructions
// read for a value of `bytes` stored bytes.
int32_t InstructionFieldDigits(int32_t bytes) {
  return QbeLengthFieldDigits(bytes - 1);
}

// Whether a varying accumulator of the type needs the work fields.
bool NeedsWorkFields(const Type& t) {
  return QbeVarying(t.code) && InstructionFieldDigits(QbeStorageLength(t.code, t.length)) !=
                                   QbeLengthFieldDigits(t.length);
}

// The accumulator's type: the argument's, with 10 digits more (at most 45)
// for AVG over an integer; COUNT and SUM the node's own.
Type AccumulatorType(SqlCompileCtx* ctx, int32_t node) {
  int32_t kind = KindOf(ctx, node);
  int32_t argument = N(ctx, node, EXN_OPERAND2);
  Type t = TypeOf(ctx, node);
  if (kind == kExprAvg && argument != 0 && TypeOf(ctx, argument).code == 1) {
    t.length = std::min(TypeOf(ctx, argument).length + 10, kSqlMaxDecimalDigits);
  }
  return t;
}

Accumulator AccumulatorOf(SqlCompileCtx* ctx, int32_t node) {
  Type t = AccumulatorType(ctx, node);
  Accumulator a;
  a.bytes = QbeStorageLength(t.code, t.length);
  const int32_t work_bytes = NeedsWorkFields(t) ? QbeLengthFieldBytes(a.bytes - 1) : 0;
  if (!HasPlace(ctx, node)) {
    int32_t field_bytes = QbeVarying(t.code) ? QbeLengthFieldBytes(t.length) : 0;
    int32_t at = qbstoal(ctx, a.bytes + field_bytes + kCounterBytes + 2 * work_bytes);
    N(ctx, node, EXN_PLACE) = at;
    N(ctx, node, EXN_PLACE_FIELD) = field_bytes > 0 ? at + a.bytes : -1;
    N(ctx, node, EXN_PLACE_LENGTH) = t.length;
  }
  a.value = PlaceValue(ctx, node);
  int32_t field_bytes = a.value.length_field >= 0 ? QbeLengthFieldBytes(t.length) : 0;
  a.counter = a.value.offset + a.bytes + field_bytes;
  if (work_bytes > 0 && a.value.length_field >= 0) {
    a.work_field = a.counter + kCounterBytes;
    a.work_value_field = a.work_field + work_bytes;
  }
  return a;
}

// The accumulator's length operand: stored bytes for MAX and MIN, the
// precision for the others.
int32_t AccumulatorLength(int32_t kind, const Accumulator& a) {
  return kind == 19 || kind == 20 ? a.bytes : a.value.length;
}

// The accumulator's length field as the varying instructions take it.
int32_t InstructionField(const Accumulator& a) {
  return a.work_field >= 0 ? a.work_field : a.value.length_field;
}

// The value's length field as the varying instructions take it: moved into
// the work field of the instructions' width where there is one.
int32_t InstructionValueField(SqlCompileCtx* ctx, const Accumulator& a, const QbeValue& v,
                              int32_t value_bytes) {
  if (a.work_value_field < 0) return LengthFieldOf(ctx, v);
  qbemit5(ctx, kOpMVN, a.work_value_field, InstructionFieldDigits(value_bytes),
          LengthFieldOf(ctx, v), QbeLengthFieldDigits(v.length));
  return a.work_value_field;
}

// A DISTINCT function's compare area, reserved at its first use.
QbeValue DistinctArea(SqlCompileCtx* ctx, int32_t node, const Type& t) {
  if (N(ctx, node, EXN_DISTINCT_AREA) <= 0) {
    QbeValue area = NewPlace(ctx, t);
    N(ctx, node, EXN_DISTINCT_AREA) = area.offset;
    N(ctx, node, EXN_DISTINCT_FIELD) = area.length_field;
  }
  return QbeValue{N(ctx, node, EXN_DISTINCT_AREA), N(ctx, node, EXN_DISTINCT_FIELD), t.length, 0,
                  0};
}

// The descriptor of a DISTINCT function's own table; 0 for none.
int32_t DistinctTable(SqlCompileCtx* ctx, int32_t node) {
  int32_t target = N(ctx, node, EXN_SF_TARGET);
  return N(ctx, node, EXN_OPERAND1) == 1 && target > 0 ? N(ctx, target, TGT_TABLE) : 0;
}

// A DISTINCT function's value kept in its own table: the argument moved
// into the row's first item and inserted; an insert that fails (the
// value is there already) jumps to `skip`, past the feed.
void KeepDistinct(SqlCompileCtx* ctx, int32_t node, const QbeValue& v, int32_t skip) {
  int32_t temp = DistinctTable(ctx, node);
  int32_t items = N(ctx, N(ctx, node, EXN_SF_TARGET), TGT_ITEMS);
  if (items == 0) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_SET_FUNCTION);
  int32_t item = N(ctx, items, CELL_VALUE);
  int32_t table = qbgttd(ctx, temp);
  int32_t row = (table - 1) * 4 + kTableDescriptorBytes;
  Type t = TypeOf(ctx, N(ctx, node, EXN_OPERAND2));
  int32_t field = N(ctx, item, ITM_LENGTH_FIELD);
  QbeMoveByType(ctx, t.code, row + N(ctx, item, ITM_OFFSET), t.length,
                field >= 0 ? row + field : -1, v.offset, v.length, v.length_field);
  qbfixup(ctx, skip, qbemit3(ctx, kOpINS, table, 0), 2);
}

void Start(SqlCompileCtx* ctx, int32_t node, const Accumulator& a) {
  int32_t kind = KindOf(ctx, node);
  int32_t argument = N(ctx, node, EXN_OPERAND2);
  int32_t code = kFunctionCode[kind - kExprCount];
  if (argument == 0) {
    qbemit3(ctx, kOpSZV, a.value.offset, a.value.length);
    return;
  }
  Type t = TypeOf(ctx, argument);
  // A new group (or the one of all rows) starts with no value met: its
  // own table emptied, or the compare area null.
  if (DistinctTable(ctx, node) != 0) {
    qbemit2(ctx, kOpDRP, qbgttd(ctx, DistinctTable(ctx, node)));
  } else if (N(ctx, node, EXN_OPERAND1) == 1) {
    FillNull(ctx, DistinctArea(ctx, node, t), t);
  }
  if (QbeVarying(TypeOf(ctx, node).code)) {
    qbemit(ctx, kOpSVB, code, a.counter, kCounterDigits, a.value.offset, a.bytes,
           InstructionField(a));
  } else {
    qbemit(ctx, kOpSFB, code, a.counter, kCounterDigits, a.value.offset,
           AccumulatorLength(kind, a));
  }
}

// A row's value fed; a DISTINCT function skips a value equal to the one
// before it (the rows come ordered), jumping to a label behind the feed.
void Feed(SqlCompileCtx* ctx, int32_t node, const Accumulator& a, const QbeValue& v) {
  int32_t kind = KindOf(ctx, node);
  int32_t argument = N(ctx, node, EXN_OPERAND2);
  int32_t code = kFunctionCode[kind - kExprCount];
  if (argument == 0) {
    qbemit3(ctx, kOpSIV, a.value.offset, a.value.length);
    return;
  }
  Type t = TypeOf(ctx, argument);
  int32_t skip = 0;
  if (DistinctTable(ctx, node) != 0) {
    skip = qblabnew(ctx);
    KeepDistinct(ctx, node, v, skip);
  } else if (N(ctx, node, EXN_OPERAND1) == 1) {
    QbeValue area = DistinctArea(ctx, node, t);
    skip = qblabnew(ctx);
    int32_t at = 0;
    switch (t.code) {
      case 4:
        at = qbemit(ctx, kOpCCT, 1, v.offset, v.length, area.offset, area.length, 0);
        qbfixup(ctx, skip, at, 6);
        break;
      case 8:  // trailing blanks are a VARCHAR's own: its length counts
      case 29:
      case 30:
      case 34:
        at = qbemit(ctx, t.code >= 34 ? kOpCUT : kOpCPT, 1, v.offset, v.length,
                    LengthFieldOf(ctx, v), area.offset, area.length, LengthFieldOf(ctx, area), 0);
        qbfixup(ctx, skip, at, 8);
        break;
      case 35: {
        // Equal with blanks read as padding and of one length.
        const int32_t other = qblabnew(ctx);
        at = qbemit(ctx, kOpCUF, 1, v.offset, v.length, LengthFieldOf(ctx, v), area.offset,
                    area.length, LengthFieldOf(ctx, area), 0);
        qbfixup(ctx, other, at, 8);
        const int32_t digits = QbeLengthFieldDigits(v.length);
        at = qbemit(ctx, kOpCNT, 1, LengthFieldOf(ctx, v), digits, LengthFieldOf(ctx, area),
                    QbeLengthFieldDigits(area.length), 0);
        qbfixup(ctx, skip, at, 6);
        qblabset(ctx, other, qbcodepos(ctx));
        break;
      }
      default:
        at = qbemit(ctx, kOpCNT, 1, v.offset, v.length, area.offset, area.length, 0);
        qbfixup(ctx, skip, at, 6);
        break;
    }
    QbeMoveByType(ctx, t.code, area.offset, area.length, area.length_field, v.offset, v.length,
                  v.length_field);
  }
  int32_t value_length =
      kind == kExprMax || kind == kExprMin ? QbeStorageLength(t.code, v.length) : v.length;
  int32_t collation = (kind == kExprMax || kind == kExprMin) ? CollationOf(ctx, argument) : 0;
  bool varying = QbeVarying(TypeOf(ctx, node).code);
  if (collation != 0) {
    if (varying) {
      const int32_t value_field = InstructionValueField(ctx, a, v, value_length);
      qbemit(ctx, kOpSOH, code, collation, 0, a.counter, kCounterDigits, a.value.offset, a.bytes,
             InstructionField(a), v.offset, value_length, value_field);
    } else {
      qbemit(ctx, kOpSCH, code, collation, 0, a.counter, kCounterDigits, a.value.offset, a.bytes,
             v.offset, value_length);
    }
  } else if (varying) {
    const int32_t value_field = InstructionValueField(ctx, a, v, value_length);
    qbemit(ctx, kOpSVH, code, a.counter, kCounterDigits, a.value.offset, a.bytes,
           InstructionField(a), v.offset, value_length, value_field);
  } else {
    qbemit(ctx, kOpSFH, code, a.counter, kCounterDigits, a.value.offset, AccumulatorLength(kind, a),
           v.offset, value_length);
  }
  if (skip != 0) qblabset(ctx, skip, qbcodepos(ctx));
}

void End(SqlCompileCtx* ctx, int32_t node, const Accumulator& a) {
  int32_t kind = KindOf(ctx, node);
  int32_t argument = N(ctx, node, EXN_OPERAND2);
  int32_t code = kFunctionCode[kind - kExprCount];
  if (argument == 0) return;  // COUNT(*): the counter is the value
  if (QbeVarying(TypeOf(ctx, node).code)) {
    qbemit(ctx, kOpSVE, code, a.counter, kCounterDigits, a.value.offset, a.bytes,
           InstructionField(a));
    if (a.work_field >= 0) {
      qbemit5(ctx, kOpMVN, a.value.length_field, QbeLengthFieldDigits(a.value.length), a.work_field,
              InstructionFieldDigits(a.bytes));
    }
    return;
  }
  qbemit(ctx, kOpSFE, code, a.counter, kCounterDigits, a.value.offset, AccumulatorLength(kind, a));
  Type t = TypeOf(ctx, node);
  int32_t argument_code = TypeOf(ctx, argument).code;
  if (kind == kExprAvg && (argument_code == 1 || argument_code == 3)) {
    qbemit5(ctx, kOpTRN, a.value.offset, a.value.length, t.length, t.scale);
  }
}

}  // namespace

QbeValue SetFunctionAccumulator(SqlCompileCtx* ctx, int32_t node) {
  const Accumulator a = AccumulatorOf(ctx, node);
  // The accumulator's work field goes on from row to row with the rest.
  const int32_t end = a.work_field >= 0 ? a.work_value_field : a.counter + kCounterBytes;
  return QbeValue{a.value.offset, -1, end - a.value.offset, 0, 0};
}

void SetFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t mode = Mode(ctx);
  bool start = mode == kEvalKeyMatch || mode == kEvalExisting;
  bool end = mode == kEvalGroupEnd || mode == kEvalGroupEndExisting;
  if (!start && !end && mode != kEvalGroupRow) {
    // Past its group's end the function's value is its place, read by the
    // values and conditions that use it.
    if (!HasPlace(ctx, node)) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_SET_FUNCTION);
    Value(ctx) = PlaceValue(ctx, node);
    return;
  }
  int32_t argument = N(ctx, node, EXN_OPERAND2);
  if (resume == kResumeFirst && mode == kEvalGroupRow && argument != 0) {
    Again(ctx, node, kResumeAllDone);
    Operand(ctx, argument);
    return;
  }
  if (resume != kResumeFirst && resume != kResumeAllDone) return;
  QbeValue v = Value(ctx);
  Accumulator a = AccumulatorOf(ctx, node);
  if (start) {
    Start(ctx, node, a);
  } else if (end) {
    End(ctx, node, a);
  } else {
    Feed(ctx, node, a, v);
  }
  Value(ctx) = QbeValue{0, -1, 0, kValuePlain, 0};
}

}  // namespace qbe

int32_t QbeSetFunctionCounter(SqlCompileCtx* ctx, int32_t node) {
  return qbe::AccumulatorOf(ctx, node).counter;
}
