// The builder's one move-by-type rule and the storage lengths of values, as
// the statement program lays them down.
#include "sql/back/program_format.h"

#include "platform/packed_decimal.h"
#include "sql/back/program_builder.h"
#include "sql/front/sql_types.h"

int32_t QbeMoveOpcode(int32_t type_code) {
  switch (type_code) {
    case 4:
    case 8:
      return kOpMVC;
    case 29:
    case 30:
      return kOpMVP;
    case 34:
    case 35:
      return kOpMUC;
    case 31:
    case 32:
    case 33:
      return kOpByteMove;
    default:
      return kOpMVN;
  }
}

int32_t QbeStorageLength(int32_t type_code, int32_t length, int32_t high) {
  if (!QbeLargeObject(type_code)) return qctyplen(type_code, length, 0);
  // The identifier, then the length in as many digits as the whole 64-bit
  // maximum has: the column's stored form, the client's item and the
  // large-object instructions all count them so.
  uint64_t maximum = uint64_t{static_cast<uint32_t>(high)} << 32 | static_cast<uint32_t>(length);
  int32_t digits = 1;
  for (; maximum >= 10; maximum /= 10) ++digits;
  return kQbeLobIdentifierBytes + decimal_bytes(digits);
}

int32_t QbeLengthFieldDigits(int32_t n) {
  return qcdigits(n);
}

int32_t QbeLengthFieldBytes(int32_t n) {
  return qcdecdig(n);
}

void QbeMoveByType(SqlCompileCtx* ctx, int32_t type_code, int32_t dst, int32_t dst_length,
                   int32_t dst_field, int32_t src, int32_t src_length, int32_t src_field,
                   int32_t high) {
  int32_t op = QbeMoveOpcode(type_code);
  if (op == kOpByteMove) {
    int32_t bytes = QbeStorageLength(type_code, dst_length, high);
    qbemit5(ctx, op, dst, bytes, src, bytes);
    return;
  }
  qbemit5(ctx, op, dst, dst_length, src, src_length);
  if (!QbeVarying(type_code) || dst_field < 0) return;
  int32_t from = src_field;
  int32_t from_digits = QbeLengthFieldDigits(src_length);
  if (from < 0) {
    from = qbintcon(ctx, src_length < 0 ? 0 : src_length);
    from_digits = QbeLengthFieldDigits(src_length);
  }
  qbemit5(ctx, kOpMVN, dst_field, QbeLengthFieldDigits(dst_length), from, from_digits);
}
