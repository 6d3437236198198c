// Values that enter a statement from outside its text: literals, host
// variables and parameter markers, and operands whose type comes from the
// other side of their operation.
#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_stack.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_driver.h"
#include "sql/front/sql_types.h"

using typing::Class;
using typing::Code;
using typing::IsNullLiteral;
using typing::IsUntyped;
using typing::Kind;
using typing::Length;
using typing::SetType;
using typing::ShareType;
using typing::Type;
using typing::TypeWord;
using typing::UserError;
using walk_words::W;

namespace {

// Digits after the point of a datetime literal's text.
int32_t FractionDigits(const char* text, int32_t length) {
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(length)));
  if (point == nullptr) return 0;
  int32_t f = 0;
  for (const char* p = point + 1; p < text + length && *p >= '0' && *p <= '9'; ++p) ++f;
  return f;
}

void NumericLiteral(SqlCompileCtx* ctx, int32_t node, int32_t code, const char* text,
                    int32_t length) {
  int32_t digits = 0;
  int32_t scale = 0;
  const int32_t status = qclitread(code, text, length, &digits, &scale);
  if (status == ERR_LITERAL_RANGE) {
    UserError(ctx, node, ERR_LITERAL_RANGE);
    return;
  }
  if (status != 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  W(ctx, node, EXN_NON_NEGATIVE) = length > 0 && text[0] == '-' ? 0 : 1;
  if (code == kSqlTypeFloat) scale = -1;
  if (code == kSqlTypeInt) scale = 0;
  SetType(ctx, node, code, digits, scale, 0);
  ctx->typing.constant_bytes += qmlitbytes(ctx, node);
}

// Datetime (10 to 12) and interval (13 to 25) literals, checked by the value
// converter.
void DatetimeLiteral(SqlCompileCtx* ctx, int32_t node, int32_t code, int32_t record) {
  const char* text = qqwsadr(ctx, record) + 4;
  int32_t length = W(ctx, record, 0);
  // An interval's descriptor is its qualifier's, attached by the parser.
  const int32_t status =
      qclitdatetime(reinterpret_cast<const uint8_t*>(qqwsadr(ctx, record)), code,
                    TypeWord(ctx, node, TD_LENGTH), TypeWord(ctx, node, TD_SCALE));
  bool interval = code >= kSqlTypeIntervalFirst;
  if (status == ERR_INVALID_DATETIME_LITERAL || status == ERR_INVALID_INTERVAL_LITERAL) {
    UserError(ctx, node, status);
    return;
  }
  if (status < 0) qcinterr(ctx, "QME: qmaval", status);
  if (interval) {
    W(ctx, node, EXN_TYPE_CLASS) = qmtypcls(code);
  } else {
    int32_t f = FractionDigits(text, length);
    int32_t n = code == kSqlTypeDate ? 8 : code == kSqlTypeTime ? 6 + f : 14 + f;
    SetType(ctx, node, code, n, code == kSqlTypeDate ? 0 : f, 0);
  }
  ctx->typing.constant_bytes += qmlitbytes(ctx, node);
}

// Whether the host-variable node is a parameter marker ("?").
bool IsMarker(SqlCompileCtx* ctx, int32_t node) {
  int32_t name = W(ctx, node, EXN_OPERAND1);
  return name != 0 && std::strcmp(qqwsadr(ctx, name), "?") == 0;
}

// Enters the node after every entry whose number is not greater than its own.
void EnterHostList(SqlCompileCtx* ctx, int32_t node) {
  int32_t number = W(ctx, node, EXN_HOST_NUMBER);
  int32_t& head = ctx->parameter_list;
  int32_t cell = qqlcons(ctx, 0, node);
  if (head == 0 || W(ctx, W(ctx, head, CELL_VALUE), EXN_HOST_NUMBER) > number) {
    W(ctx, cell, CELL_NEXT) = head;
    head = cell;
    return;
  }
  int32_t at = head;
  while (W(ctx, at, CELL_NEXT) != 0 &&
         W(ctx, W(ctx, W(ctx, at, CELL_NEXT), CELL_VALUE), EXN_HOST_NUMBER) <= number) {
    at = W(ctx, at, CELL_NEXT);
  }
  W(ctx, cell, CELL_NEXT) = W(ctx, at, CELL_NEXT);
  W(ctx, at, CELL_NEXT) = cell;
}

// The operand a kind-34 wrapper stands for.
int32_t LookThrough(SqlCompileCtx* ctx, int32_t node) {
  return Kind(ctx, node) == kExprWrapper && W(ctx, node, EXN_OPERAND1) != 0
             ? W(ctx, node, EXN_OPERAND1)
             : node;
}

// The default type of an untyped operand by mode; mode 1 gives `length`.
void TypeByMode(SqlCompileCtx* ctx, int32_t node, int32_t mode, int32_t length) {
  switch (mode) {
    case kUntypedCharacter:
      SetType(ctx, node, kSqlTypeVarchar, length, -1, 0);
      break;
    case kUntypedNumeric:
      SetType(ctx, node, kSqlTypeDecimal, kSqlMaxDecimalDigits, 0, 0);
      break;
    case kUntypedInteger:
      SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
      break;
    default:
      UserError(ctx, node, ERR_TYPE_PARAMETER_MARKER_NULL);
      break;
  }
}

// The wrapper passes its operand's new type on.
void PassBack(SqlCompileCtx* ctx, int32_t wrapper, int32_t inner) {
  if (wrapper == inner) return;
  W(ctx, wrapper, EXN_TYPE) = W(ctx, inner, EXN_TYPE);
  W(ctx, wrapper, EXN_TYPE_CLASS) = W(ctx, inner, EXN_TYPE_CLASS);
}

}  // namespace

int32_t qmlitbytes(SqlCompileCtx* ctx, int32_t node) {
  int32_t code = W(ctx, node, EXN_LITERAL_TYPE);
  int32_t record = W(ctx, node, EXN_OPERAND1);
  int32_t length = record == 0 ? 0 : std::max(W(ctx, record, 0), 0);
  switch (code) {
    case 1:
    case 2:
    case 3:
      return qcdeclen(Length(ctx, node));
    case 4:
    case 8:
    case 29:
    case 30:
    case 31:
    case 32:
    case 34:
    case 35:
      return length + 1;
    default:
      if (code >= kSqlTypeDate && code <= kSqlTypeIntervalLast && record != 0) {
        return qcdeclen(Length(ctx, node));
      }
      return Length(ctx, node);
  }
}

void qmaval(SqlCompileCtx* ctx, int32_t node) {
  W(ctx, node, EXN_DERIVATION) = 3;
  W(ctx, node, EXN_NULLABLE) = 0;
  int32_t code = W(ctx, node, EXN_LITERAL_TYPE);
  int32_t record = W(ctx, node, EXN_OPERAND1);
  int32_t length = record == 0 ? 0 : std::max(W(ctx, record, 0), 0);
  const char* text = record == 0 ? "" : qqwsadr(ctx, record) + 4;
  switch (code) {
    case 1:
    case 2:
    case 3:
      NumericLiteral(ctx, node, code, text, length);
      break;
    case 4:
    case 8:
      SetType(ctx, node, code, length, -1, 0);
      ctx->typing.constant_bytes += qmlitbytes(ctx, node);
      break;
    case 29:
    case 30:
    case 31:
    case 32:
      SetType(ctx, node, code, length, -1, 0);
      ctx->typing.constant_bytes += qmlitbytes(ctx, node);
      break;
    case 34:
    case 35:
      SetType(ctx, node, code, length / 3, -1, 0);
      ctx->typing.constant_bytes += qmlitbytes(ctx, node);
      break;
    default:
      if (code >= kSqlTypeDate && code <= kSqlTypeIntervalLast && record != 0) {
        DatetimeLiteral(ctx, node, code, record);
      } else {
        W(ctx, node, EXN_TYPE_CLASS) = qmtypcls(Code(ctx, node));
        ctx->typing.constant_bytes += qmlitbytes(ctx, node);
      }
      break;
  }
}

namespace {

// A host variable typed by its context: the class of its declared type, or
// untyped; nullable with an indicator, and always for a marker.
void TypeFromContext(SqlCompileCtx* ctx, int32_t node, bool indicator) {
  int32_t declared = W(ctx, node, EXN_TYPE);
  W(ctx, node, EXN_TYPE_CLASS) =
      declared != 0 ? qmtypcls(W(ctx, declared, TD_CODE)) : kClassUntyped;
  W(ctx, node, EXN_NULLABLE) = indicator || IsMarker(ctx, node) ? 1 : 0;
}

}  // namespace

void qmahos(SqlCompileCtx* ctx, int32_t node, const SemContext* sem) {
  W(ctx, node, EXN_DERIVATION) = 3;
  bool indicator = W(ctx, node, EXN_OPERAND2) != 0;
  // A client's own prepare of mode 7 types them as the other modes of a
  // client do: its list describes them, or it sends none.
  switch (ctx->compile_mode == 7 && ctx->client_hosts ? 0 : ctx->compile_mode) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
      TypeFromContext(ctx, node, indicator);
      break;
    case 3:
      UserError(ctx, node, ERR_HOST_VARIABLE_NOT_ALLOWED);
      break;
    default: {
      int32_t d[4] = {0, 0, 0, 0};
      if (qqrhva(ctx, d, W(ctx, node, EXN_HOST_NUMBER)) != 1) {
        // A parameter marker of a request that describes no host variable
        // at all takes its type from its context, as in the modes that type
        // every marker so: a client of untyped markers sends an empty list.
        const int32_t* hosts = ctx->host_variables;
        if (IsMarker(ctx, node) && (hosts == nullptr || hosts[0] < 1)) {
          TypeFromContext(ctx, node, indicator);
          break;
        }
        // A named host variable such a request does not describe, or one
        // past the end of a list that stops short: the list is the
        // client's, so the statement is refused as the user's error (the
        // statement may not hold that host variable), not as a fault of
        // the compiler.
        UserError(ctx, node, ERR_HOST_VARIABLE_NOT_ALLOWED);
        break;
      }
      SetType(ctx, node, d[0], d[1], d[2], d[3]);
      W(ctx, node, EXN_NULLABLE) = indicator ? 1 : 0;
      break;
    }
  }
  if (sem != nullptr && qmflagtst(sem, 11) != 0) {
    int32_t cls = W(ctx, node, EXN_TYPE_CLASS);
    UserError(ctx, node, ERR_HOST_VALUE_IN_VIEW);
    W(ctx, node, EXN_TYPE_CLASS) = cls;  // the node keeps its type
  }
  EnterHostList(ctx, node);
}

void qmopenmarkers(SqlCompileCtx* ctx) {
  // A statement already refused says so once: an untyped marker beside
  // its fault (the results of a CASE that has no typed one) adds nothing.
  if (ctx->highest_severity > 2) return;
  for (int32_t cell = ctx->parameter_list; cell != 0; cell = W(ctx, cell, CELL_NEXT)) {
    const int32_t node = W(ctx, cell, CELL_VALUE);
    // Its value would come in a layout no description gives the client:
    // the program waits for a parameter the client was never asked for.
    if (IsUntyped(ctx, node) && IsMarker(ctx, node))
      UserError(ctx, node, ERR_TYPE_PARAMETER_MARKER_NULL);
  }
}

void qmuntyped(SqlCompileCtx* ctx, int32_t op, int32_t left, int32_t right, int32_t mode) {
  int32_t lw = left;
  int32_t rw = right;
  int32_t l = LookThrough(ctx, left);
  int32_t r = right == 0 ? 0 : LookThrough(ctx, right);
  if (IsUntyped(ctx, l)) {
    if (r != 0 && r != l && !IsUntyped(ctx, r) && !IsNullLiteral(ctx, r) && op != 5) {
      if (Class(ctx, r) == kClassNumeric && op != 0 && op != 35 && Type(ctx, r) != 0) {
        int32_t scale = TypeWord(ctx, r, TD_SCALE);
        SetType(ctx, l, Code(ctx, r), kSqlMaxDecimalDigits - std::max(scale, 0), scale,
                TypeWord(ctx, r, TD_VARIANT));
      } else {
        ShareType(ctx, l, r);
      }
      W(ctx, l, EXN_TYPE_CLASS) = Class(ctx, r);
    } else {
      TypeByMode(ctx, l, mode, kSqlMaxNationalCharacters);
    }
    PassBack(ctx, lw, l);
    if (r != 0 && r != l) qmcoll(ctx, l, kExprTail, r, 0);
  }
  if (r != 0 && r != l && IsUntyped(ctx, r)) {
    if (!IsUntyped(ctx, l) && op != 5) {
      int32_t cls_l = Class(ctx, l);
      if (cls_l == kClassNumeric && op != 0 && Type(ctx, l) != 0) {
        SetType(ctx, r, Code(ctx, l), kSqlMaxDecimalDigits, TypeWord(ctx, l, TD_SCALE),
                TypeWord(ctx, l, TD_VARIANT));
      } else if (cls_l == kClassCharacter && op == 21) {
        int64_t n = Length(ctx, l);
        SetType(ctx, r, kSqlTypeChar,
                static_cast<int32_t>(std::min<int64_t>(3 * n + 1, kSqlMaxCharacterBytes)),
                TypeWord(ctx, l, TD_SCALE), TypeWord(ctx, l, TD_VARIANT));
      } else {
        ShareType(ctx, r, l);
        if (Kind(ctx, l) == kExprColumnRef && op == 0 && IsMarker(ctx, r)) {
          W(ctx, r, EXN_NULLABLE) = W(ctx, l, EXN_NULLABLE);
          W(ctx, r, EXN_NON_NEGATIVE) = W(ctx, l, EXN_NON_NEGATIVE);
          if (W(ctx, l, EXN_DOMAIN) > 0) W(ctx, r, EXN_DOMAIN) = W(ctx, l, EXN_DOMAIN);
        }
      }
      W(ctx, r, EXN_TYPE_CLASS) = cls_l;
    } else {
      TypeByMode(ctx, r, mode, kSqlMaxCharacterBytes);
    }
    PassBack(ctx, rw, r);
    qmcoll(ctx, r, kExprTail, l, 0);
  }
}

void qmhostretype(SqlCompileCtx* ctx, int32_t op, int32_t left, int32_t right) {
  if (ctx->compile_mode != 1 || left == 0 || right == 0) return;
  bool host_left = Kind(ctx, left) == kExprHostParameter;
  bool host_right = Kind(ctx, right) == kExprHostParameter;
  if (host_left == host_right || op > 21) return;
  int32_t host = host_left ? left : right;
  int32_t other = host_left ? right : left;
  int32_t ch = Class(ctx, host);
  int32_t co = Class(ctx, other);
  if (ch == 0 || co == 0 || ch == co) return;
  bool retype = false;
  if (op >= 1 && op <= 4) retype = co == kClassNumeric;
  if (op == 5 || op == 21) retype = co == kClassCharacter;
  if (op >= 10 && op <= 15) retype = true;
  if (op == 0) retype = host == right;  // the value side takes the target's type
  if (retype) qmsettype(ctx, host, other);
}

void qmsettype(SqlCompileCtx* ctx, int32_t host, int32_t model) {
  int32_t code = Code(ctx, model);
  int32_t own = Length(ctx, host);
  int32_t length = Length(ctx, model);
  int32_t scale = TypeWord(ctx, model, TD_SCALE);
  int32_t cls = qmtypcls(code);
  switch (cls) {
    case kClassCharacter:
      SetType(ctx, host, code, std::min(length, kSqlMaxCharacterBytes), -1, 0);
      break;
    case kClassBinary:
      SetType(ctx, host, code, std::min(length, kSqlMaxCharacterBytes), scale, 0);
      break;
    case kClassNational:
      SetType(ctx, host, code, std::min(length, kSqlMaxNationalCharacters), -1, 0);
      break;
    case kClassNumeric:
      // Its own length as digits, unless the model's fraction digits pass
      // them (a CHAR(1) beside a DECIMAL(7,2) made a NUMERIC(1,2), which
      // holds no value and no client can write): then the model's digits,
      // which hold every value of the model.
      SetType(ctx, host, code,
              std::min(scale > own ? std::max(own, length) : own, kSqlMaxDecimalDigits), scale, 0);
      break;
    default:
      // A large object's, and a date's, time's, time stamp's or interval's:
      // the model's. A datetime or interval has the digits its type and
      // fraction digits make, whatever the host variable's own length was
      // (an INT(10) beside a DATE made a DATE of ten digits, which no date
      // routine reads and no client can write).
      SetType(ctx, host, code, length, scale, 0);
      break;
  }
}
