// Values that need no instruction, or one: literals placed once in the
// constant area, columns in their table's row area (or the index row's),
// parameters in the input parameter list's entries, special registers, the
// shared null value, and the node that stands for another node's value.
#include <algorithm>
#include <cstring>

#include "platform/datetime.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/back/expr_support.h"
#include "sql/front/sql_types.h"

namespace qbe {
namespace {

// A literal's text: its counted record (a length word, the bytes).
const uint8_t* LiteralText(SqlCompileCtx* ctx, int32_t node, int32_t* length) {
  int32_t record = N(ctx, node, EXN_OPERAND1);
  *length = record == 0 ? 0 : std::max(N(ctx, record, 0), 0);
  return record == 0 ? nullptr : reinterpret_cast<const uint8_t*>(qqwsadr(ctx, record) + 4);
}

ByteSpan StorageSpan(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  return ByteSpan(w->storage, static_cast<size_t>(w->used));
}

}  // namespace

// Kind 29: placed in the constant area at its first use; the node keeps the
// place for the uses after. A character, binary or national literal is its
// null indicator and its own bytes (its length is the bytes it has), a
// number is converted from its text, a datetime or interval from its typed
// literal text.
void Literal(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst) return;
  if (HasPlace(ctx, node)) {
    Value(ctx) = PlaceValue(ctx, node);
    Value(ctx).flag = kValueConstant;
    return;
  }
  Type t = TypeOf(ctx, node);
  int32_t n = 0;
  const uint8_t* text = LiteralText(ctx, node, &n);
  QbeValue v{0, -1, t.length, kValueConstant, 0};
  switch (t.code) {
    case 4:
    case 8:
    case 29:
    case 30:
    case 34:
    case 35: {
      v.offset = qbcsal(ctx, n + 1);
      uint8_t* at = qbstoptr(ctx, v.offset);
      at[0] = 0;
      if (n > 0) std::memcpy(at + 1, text, static_cast<size_t>(n));
      v.length = t.code == 34 || t.code == 35 ? n / 3 : n;
      break;
    }
    case 1:
    case 2:
    case 3: {
      // Its own digits, as typing counted them in the constant area: a
      // CASE or a set operation may give the node a longer type since.
      const char* chars = reinterpret_cast<const char*>(text);
      int32_t status = 0, digits = 0, scale = 0;
      qclitdigits(&status, &digits, &scale, chars, n);
      if (status != 0 || digits < 1) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_CONSTANT);
      v.length = digits;
      v.offset = qbcsal(ctx, digits / 2 + 2);
      if (qclitvalue(StorageSpan(ctx), v.offset, N(ctx, node, EXN_LITERAL_TYPE), digits, scale,
                     chars, n) != 0) {
        qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_CONSTANT);
      }
      break;
    }
    default: {
      int32_t qualifier = qctypmap16(t.code);
      if (qualifier == 0 || t.length < 1 || t.length > kSqlMaxDecimalDigits) {
        qcinterr(ctx, "QBE: qbeexp", ERR_LITERAL_CONVERTER_FAILED);
      }
      v.offset = qbcsal(ctx, t.length / 2 + 2);
      value_descriptor d{v.offset, t.length, ValueScale(t), interval_qualifier_info(qualifier)};
      int32_t rc =
          datetime_from_text(StorageSpan(ctx), d, ConstByteSpan(text, static_cast<size_t>(n)), 0, n,
                             qualifier + kQualLiteralForm, QcCurrentTime);
      if (rc < 0 || rc == 1) qcinterr(ctx, "QBE: qbeexp", ERR_LITERAL_CONVERTER_FAILED);
      break;
    }
  }
  Value(ctx) = v;
  Record(ctx, node);
}

// Kind 27: a column has its place in the row area of its table's
// descriptor; read through an index, an ascending key column of the index
// takes its place in the index row (a varying one with its length field
// behind its bytes, as in the row). A descending one is held there
// complemented, so it is read from the row, which a get through the index
// fetches as well.
void ColumnRef(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst && resume != kResumeAllDone) return;
  QbeWorkArea* w = Qbe(ctx);
  Type t = TypeOf(ctx, node);
  int32_t table = N(ctx, node, EXN_TABLE_REF);
  QbeValue v{0, -1, t.length, kValueConstant, 0};
  bool indexed = false;
  if (w->table.index_descriptor != 0 && w->table.table_ref == table &&
      N(ctx, table, TRF_PATH) != N(ctx, table, TRF_IDENT)) {
    for (int32_t j = 0; j < kIndexKeyColumns; ++j) {
      if (N(ctx, table, TRF_KEY_COLUMNS + j) != N(ctx, node, EXN_COLUMN_ID)) continue;
      if (N(ctx, table, TRF_KEY_DESCENDING + j) == 1) break;
      int32_t ix = qbidtd(ctx, table, N(ctx, table, TRF_PATH));
      v.offset = (ix - 1) * 4 + kTableDescriptorBytes + N(ctx, table, TRF_KEY_OFFSETS + j);
      // A varying column's key part is its row bytes: the value, then its
      // length field. A unique get matches the whole part, so a key moved
      // there sets the length too, and a value read there has its own.
      if (QbeVarying(t.code)) v.length_field = v.offset + QbeStorageLength(t.code, t.length);
      indexed = true;
      break;
    }
  }
  if (!indexed) {
    int32_t row = (qbgttd(ctx, table) - 1) * 4 + kTableDescriptorBytes;
    v.offset = row + N(ctx, node, EXN_ROW_OFFSET);
    if (QbeVarying(t.code)) v.length_field = row + N(ctx, node, EXN_ROW_LENGTH_FIELD);
    if (QbeLargeObject(t.code)) v.length_field = v.offset + kQbeLobIdentifierBytes;
  }
  Value(ctx) = v;
  Record(ctx, node);
}

// Kind 30: a parameter's value is its entry of the input parameter list
// (behind the entries of kinds 57 and 58's counter and of the imported
// descriptors); a varying value's length follows its bytes.
void Parameter(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst) return;
  QbeWorkArea* w = Qbe(ctx);
  Type t = TypeOf(ctx, node);
  int32_t entry = N(ctx, node, EXN_HOST_NUMBER) - 1;
  if (w->statement_kind == 57 || w->statement_kind == 58) ++entry;
  for (int32_t k = 0; k < 2; ++k) entry += w->imported_list[k] != 0 ? 1 : 0;
  int32_t* header = qbhdrptr(ctx);
  if (w->input_list_start == 0 || entry < 0 || entry >= header[interp::kDescInputSize]) {
    qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_LABEL_UNSET);
  }
  int32_t offset = qbprgword(ctx, w->input_list_start + 2 * entry)[0];
  QbeValue v{offset, -1, t.length, kValueConstant, 0};
  if (QbeVarying(t.code)) v.length_field = offset + QbeStorageLength(t.code, t.length);
  Value(ctx) = v;
  Record(ctx, node);
}

// Kind 31: USER, CURRENT_USER, SESSION_USER, SYSTEM_USER, CURRENT_PROGRAM
// (selector 0 to 4, word 22): one VARCHAR(128) place per selector, filled
// where the value is used.
void SpecialRegister(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst) return;
  QbeWorkArea* w = Qbe(ctx);
  int32_t selector = std::clamp(N(ctx, node, EXN_OPERAND1), 0, 4);
  Type t{kSqlTypeVarchar, kSqlMaxNameBytes, -1, 0};
  if (w->special_area[selector] < 0) {
    QbeValue v = NewPlace(ctx, t);
    w->special_area[selector] = v.offset;
    w->special_field[selector] = v.length_field;
  }
  QbeValue v{w->special_area[selector], w->special_field[selector], kSqlMaxNameBytes, kValuePlain,
             0};
  if (Mode(ctx) != kEvalPlaceOnly) {
    static constexpr int32_t kItem[] = {1, 1, 2, 2, 3};
    qbemit5(ctx, kOpUOP, kItem[selector], v.offset, v.length, v.length_field);
  }
  Value(ctx) = v;
  Record(ctx, node);
}

// Kind 32: the shared null value.
void NullLiteral(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst) return;
  Value(ctx) = NullValue(ctx);
  Record(ctx, node);
}

// Kind 34: the node stands for the value of its operand: the node's own
// place, else the operand's; without either, a new place of the operand's
// type, given to the node.
void Standing(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume != kResumeFirst) return;
  int32_t other = N(ctx, node, EXN_OPERAND1);
  if (HasPlace(ctx, node)) {
    Value(ctx) = PlaceValue(ctx, node);
  } else if (other != 0 && HasPlace(ctx, other)) {
    Value(ctx) = PlaceValue(ctx, other);
    Record(ctx, node);
  } else {
    Value(ctx) = NewPlace(ctx, TypeOf(ctx, other != 0 ? other : node));
    Record(ctx, node);
  }
  Value(ctx).flag = kValueConstant;
}

}  // namespace qbe
