// The literals of a routine body as symbols: shared where the look-up kind
// of their literal kind allows, typed by their text (a character literal's
// length between its quotes, a decimal's scale, a time's fraction).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/engine/sql_lexer.h"
#include "sql/front/sql_types.h"

namespace {

// Characters after the last "." less the closing quote; 0 without a ".".
int32_t FractionDigits(const std::string& text) {
  size_t dot = text.rfind('.');
  if (dot == std::string::npos) return 0;
  return std::max<int32_t>(0, static_cast<int32_t>(text.size() - dot - 1) - 1);
}

void SetLiteralType(const RoutineCompile& rc, int32_t adt, int32_t kind, const std::string& text) {
  int32_t length = static_cast<int32_t>(text.size());
  int32_t& code = Word(rc, adt, attr::ADT_CODE);
  int32_t& size = Word(rc, adt, attr::ADT_LENGTH);
  int32_t& scale = Word(rc, adt, attr::ADT_SCALE);
  switch (kind) {
    case kSymCharLiteral:
      code = 1, size = static_cast<int32_t>(ReadLiteral(text).value.size()), scale = 0;
      break;
    case kSymIntLiteral:
    case kSymDecLiteral:
    case kSymFloatLiteral: {
      // Its digits and scale as a statement counts them: past 45 digits the
      // zeros that lead its whole part go first, then fraction digits.
      int32_t read = 0, digits = 0, fraction = 0;
      qclitdigits(&read, &digits, &fraction, text.data(), length);
      code = kind == kSymIntLiteral   ? tcode::INT_P
             : kind == kSymDecLiteral ? tcode::DEC
                                      : tcode::FLOAT_P;
      size = digits;
      if (kind != kSymFloatLiteral) scale = kind == kSymDecLiteral ? fraction : 0;
      break;
    }
    case kSymHexLiteral:
      code = 29, size = static_cast<int32_t>(ReadLiteral(text).value.size()), scale = 0;
      break;
    case kSymNationalLiteral:
      code = 34, size = static_cast<int32_t>(ReadLiteral(text).value.size() / 3), scale = 0;
      break;
    case kSymDateLiteral:
      code = 12, size = 8, scale = 0;
      break;
    case kSymTimeLiteral:
      scale = FractionDigits(text);
      code = 13, size = 6 + scale;
      break;
    case kSymTimestampLiteral:
      scale = FractionDigits(text);
      code = 14, size = 14 + scale;
      break;
    case 12:
    case 13:
      code = 42, size = 4, scale = 0;
      break;
    default:  // typed by its construct
      break;
  }
}

// The characters of a text in three bytes a character, one byte each.
std::string NarrowText(const uint8_t* text, int32_t offset, int32_t length) {
  std::string narrow(static_cast<size_t>(std::max(length, 0)), ' ');
  for (int32_t i = 0; i < length; ++i)
    narrow[i] = static_cast<char>(NarrowChar(text + 3 * (int64_t{offset} + i)));
  return narrow;
}

constexpr int32_t kLastIntervalCode = 27;  // INTERVAL MINUTE TO SECOND

// A DATE, TIME, TIMESTAMP or INTERVAL literal checked as a statement's
// literal of its type is: 0, or the statement's error for a text that is
// no value of the type (-12280, -12281 for an interval: a TIME of ten
// fraction digits, INTERVAL '999' DAY past its qualifier's two), or -19280
// when the converter could not read it. The routine's type codes 12 to 27
// run in the statements' order, two above theirs.
int32_t DatetimeLiteralCheck(const RoutineCompile& rc, int32_t symbol) {
  const int32_t adt = Word(rc, symbol, sym::ATTRIBUTES);
  const int32_t code = adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
  if (code < tcode::DATE || code > kLastIntervalCode) return 0;
  const std::string value = LiteralValueText(SymbolName(rc, symbol));
  std::vector<uint8_t> record(sizeof(int32_t) + value.size());
  const int32_t length = static_cast<int32_t>(value.size());
  std::memcpy(record.data(), &length, sizeof length);
  std::memcpy(record.data() + sizeof length, value.data(), value.size());
  // An interval's type holds its qualifier's leading precision, the
  // statements' descriptor the digits of its months or seconds.
  const StorageSlot shape = GenValueShape(rc, adt);
  return qclitdatetime(record.data(), code - 2, shape.length,
                       std::max(Word(rc, adt, attr::ADT_SCALE), 0));
}

}  // namespace

int32_t LiteralNumberType(int32_t kind) {
  return kind == kSymIntLiteral     ? kSqlTypeInt
         : kind == kSymFloatLiteral ? kSqlTypeFloat
                                    : kSqlTypeDecimal;
}

LiteralValue ReadLiteral(const std::string& text, int32_t width) {
  // The SQL lexer over the text: one byte a character (a character above
  // 255 reads 191) and, for a national literal, the text itself as the
  // three-byte form its characters come from.
  const size_t w = static_cast<size_t>(std::max(width, 1)), n = text.size() / w;
  std::string narrow(n, ' ');
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(text.data()) + i * w;
    narrow[i] = w == 1 ? text[i] : static_cast<char>(c[0] == 0 && c[1] == 0 ? c[2] : 191);
  }
  struct Reading {
    SqlLexer lexer;
    SqlTokenRecord token;
    std::vector<int32_t> errors;
  };
  auto r = std::make_unique<Reading>();
  SqlLexReset(
      &r->lexer, reinterpret_cast<const uint8_t*>(narrow.data()),
      w == 3 ? reinterpret_cast<const uint8_t*>(text.data()) : nullptr, static_cast<int32_t>(n),
      [](void* sink, int32_t code, int32_t, int32_t) {
        static_cast<Reading*>(sink)->errors.push_back(code);
      },
      r.get());
  LiteralValue out;
  bool quoted = false;
  for (;;) {
    SqlLexNext(&r->lexer, &r->token);
    const int32_t code = r->token.code;
    if (code == kSqlTokEnd) break;
    if (code != kSqlTokString && code != kSqlTokHexString && code != kSqlTokNationalString &&
        code != kSqlTokUnicodeString)
      continue;
    // The pieces joined, as a statement joins them: past the bytes a
    // literal holds they are the statement's -12128.
    if (quoted && out.value.size() + r->token.length > static_cast<size_t>(kSqlMaxCharacterBytes))
      r->errors.push_back(ERR_JOINED_LITERAL_TOO_LONG);
    quoted = true;
    out.value.append(r->token.text, static_cast<size_t>(r->token.length));
  }
  if (!quoted) out.value = text;
  out.errors = std::move(r->errors);
  return out;
}

std::string LiteralValueText(const std::string& text, int32_t width) {
  return ReadLiteral(text, width).value;
}

bool HexLiteralBytes(const std::string& literal, std::string* bytes) {
  LiteralValue v = ReadLiteral(literal);
  if (bytes != nullptr) *bytes = std::move(v.value);
  return v.errors.empty();
}

void LiteralDeclare(int32_t& status, const RoutineCompile& rc, const uint8_t* text, int32_t offset,
                    int32_t length, int32_t literal_kind, int32_t& out) {
  out = 0;
  const std::string narrow = NarrowText(text, offset, length);
  int32_t lookup = LiteralLookupKind(literal_kind);
  int32_t s =
      SymbolLookup(rc, reinterpret_cast<const uint8_t*>(narrow.data()), length, 0, 0, lookup);
  int32_t* construct = &Desc(rc, rcd::CONSTRUCT_LIST);
  // A field pending for its EXTRACT (YEAR to SECOND) is the EXTRACT's,
  // not the type of a DATE, TIME or TIMESTAMP literal it reads.
  const int32_t pending_type = Desc(rc, rcd::CURRENT_ADT);
  const bool field = pending_type != 0 && Word(rc, pending_type, attr::ADT_CODE) >= 15 &&
                     Word(rc, pending_type, attr::ADT_CODE) <= 20 &&
                     literal_kind >= kSymDateLiteral && literal_kind <= kSymTimestampLiteral;
  if (s != 0) {
    int32_t& pending = Desc(rc, rcd::CURRENT_ADT);
    if (pending != 0 && !field) SPDAT3(rc, pending);
    if (literal_kind == kSymTypedLiteral) {
      int32_t adt = 0;
      if (*construct != 0) SPGAT3(rc, construct, kAttrAdt, adt, kGatTake, kGatLast);
      if (adt != 0) SPDAT3(rc, adt);
    }
    out = s;
    return;
  }
  // A national literal keeps its three bytes a character; the others are
  // compared and kept as single bytes.
  if (literal_kind == kSymNationalLiteral) {
    SPCrtSym3(status, rc, s, text, offset, length, 0, 0, literal_kind, 3);
  } else {
    SPCrtSym3(status, rc, s, reinterpret_cast<const uint8_t*>(narrow.data()), 0, length, 0, 0,
              literal_kind, 1);
  }
  if (s == 0) return;
  int32_t adt = 0;
  if (literal_kind == kSymTypedLiteral) {
    if (*construct != 0) SPGAT3(rc, construct, kAttrAdt, adt, kGatTake, kGatLast);
  } else {
    int32_t& pending = Desc(rc, rcd::CURRENT_ADT);
    if (pending != 0 && !field) {
      adt = pending;
      pending = 0;
      if (Word(rc, adt, 5) == 2) Word(rc, adt, 5) = 0;
    }
  }
  if (adt == 0) {
    SPBAT3(status, rc, 0, kAttrAdt, adt, 39);
    if (adt == 0) {
      RecordFree(rc, s);
      return;
    }
  }
  Word(rc, adt, attr::NEXT) = 0;
  Word(rc, adt, 2) = Desc(rc, rcd::OFFSET);
  Word(rc, adt, 3) = Desc(rc, rcd::LENGTH);
  Word(rc, adt, attr::ADT_ORIGIN) = 2;
  Word(rc, s, sym::ATTRIBUTES) = adt;
  SetLiteralType(rc, adt, literal_kind, narrow);
  SPInsSym3(rc, s);
  Desc(rc, rcd::LITERAL_SIZE) += SymbolTypeSize(rc, s);
  out = s;
}

void LiteralFromToken(int32_t& status, const RoutineCompile& rc, const uint8_t* text,
                      int32_t offset, int32_t length, int32_t literal_kind, bool report) {
  // A character, national or binary literal (its pieces joined) is read as
  // a statement's: a character literal holds single bytes, a national one
  // its characters three bytes each, both at most the bytes a statement's
  // literal holds, a binary one whole bytes; each fault is the statement's.
  // A number is read as a statement's too: past the characters a token
  // keeps -12122, a value outside the decimal range (past 45 whole digits,
  // an exponent past either end) -12230.
  const bool number = literal_kind >= kSymIntLiteral && literal_kind <= kSymFloatLiteral;
  if (report && (number || literal_kind == kSymCharLiteral || literal_kind == kSymNationalLiteral ||
                 literal_kind == kSymHexLiteral)) {
    const std::string source(reinterpret_cast<const char*>(text) + 3 * int64_t{offset},
                             3 * static_cast<size_t>(std::max(length, 0)));
    LiteralValue read = ReadLiteral(source, 3);
    int32_t digits = 0, scale = 0;
    if (number && read.errors.empty() &&
        qclitread(LiteralNumberType(literal_kind), NarrowText(text, offset, length).data(), length,
                  &digits, &scale) == ERR_LITERAL_RANGE)
      read.errors.push_back(ERR_LITERAL_RANGE);
    for (const int32_t error : read.errors) SPAddDiag(rc, error, nullptr, 0, 0, kDiagBytes);
  }
  int32_t s = 0;
  LiteralDeclare(status, rc, text, offset, length, literal_kind, s);
  if (s == 0) return;
  if (report && literal_kind >= kSymDateLiteral && literal_kind <= kSymTypedLiteral) {
    const int32_t error = DatetimeLiteralCheck(rc, s);
    if (error != 0) SPAddDiag(rc, error, nullptr, 0, 0, kDiagBytes);
  }
  int32_t ref = 0;
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, s, &ref);
  if (ref == 0) return;
  Word(rc, ref, 2) = Desc(rc, rcd::OFFSET);
  Word(rc, ref, 3) = Desc(rc, rcd::LENGTH);
}
