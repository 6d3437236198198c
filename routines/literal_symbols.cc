// The literals of a routine body as symbols: shared where the look-up kind
// of their literal kind allows, typed by their text (a character literal's
// length between its quotes, a decimal's scale, a time's fraction).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "routines/code_generator.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/symbol_table.h"
#include "routines/type_rules.h"
#include "routines/work_records.h"
#include "sql/front/sql_lexer.h"
#include "sql/front/sql_types.h"

namespace {

// Characters between the quotes, a doubled quote counting once; the text
// starts `skip` characters before its opening quote.
int32_t QuotedLength(const std::string& text, size_t skip) {
  int32_t n = 0;
  size_t i = skip + 1;
  while (i < text.size()) {
    if (text[i] == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        ++n;
        i += 2;
        continue;
      }
      break;
    }
    ++n;
    ++i;
  }
  return n;
}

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
      code = 1, size = QuotedLength(text, 0), scale = 0;
      break;
    case kSymIntLiteral:
      code = 3, size = length, scale = 0;
      break;
    case kSymDecLiteral: {
      size_t dot = text.find('.');
      code = 2, size = length - 1;
      scale = dot == std::string::npos ? 0 : static_cast<int32_t>(text.size() - dot - 1);
      break;
    }
    case kSymFloatLiteral: {
      size_t e = text.find('E');
      if (e == std::string::npos) e = text.find('e');
      int32_t mantissa = e == std::string::npos ? length : static_cast<int32_t>(e);
      code = 4, size = mantissa - (text.find('.') != std::string::npos ? 1 : 0);
      break;
    }
    case kSymHexLiteral:
      code = 29, size = (length - 3) / 2, scale = 0;
      break;
    case kSymNationalLiteral:
      code = 34, size = QuotedLength(text, 1), scale = 0;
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

std::string LiteralValueText(const std::string& text, int32_t width) {
  // Character i of the text, and whether it is a quote.
  const size_t w = static_cast<size_t>(width), n = text.size() / w;
  auto quote = [&](size_t i) {
    for (size_t b = 0; b + 1 < w; ++b)
      if (text[i * w + b] != 0) return false;
    return text[i * w + w - 1] == '\'';
  };
  size_t open = 0;
  while (open < n && !quote(open)) ++open;
  if (open == n) return text;
  std::string out;
  for (size_t i = open + 1; i < n; ++i) {
    if (quote(i)) {
      if (i + 1 >= n || !quote(i + 1)) break;
      ++i;
    }
    out.append(text, i * w, w);
  }
  return out;
}

bool HexLiteralBytes(const std::string& literal, std::string* bytes) {
  // X'...': the characters between the opening quote and the closing one,
  // read as a statement's hexadecimal literal is (a doubled quote among
  // them is no digit).
  const size_t open = literal.find('\'');
  if (open == std::string::npos || literal.size() < open + 2) return false;
  const int32_t n = static_cast<int32_t>(literal.size() - open - 2);
  int32_t count = 0;
  if (bytes != nullptr) bytes->assign(static_cast<size_t>(n / 2), '\0');
  const int32_t read =
      SqlHexPairs(literal.data() + open + 1, n, bytes ? bytes->data() : nullptr, n / 2, &count);
  if (bytes != nullptr) bytes->resize(static_cast<size_t>(count));
  return read == 0;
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
                      int32_t offset, int32_t length, int32_t literal_kind) {
  if (literal_kind == kSymHexLiteral) {
    if (!HexLiteralBytes(NarrowText(text, offset, length), nullptr))
      SPAddDiag(rc, kRcBadHexLiteral, nullptr, 0, 0, kDiagBytes);
  }
  // A character literal is kept one byte a character (a national one keeps
  // its width): a character outside that range is reported.
  if (literal_kind == kSymCharLiteral) {
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t* at = text + 3 * (int64_t{offset} + i);
      if (at[0] != 0 || at[1] != 0) {
        SPAddDiag(rc, kRcWideInLiteral, nullptr, 0, 0, kDiagBytes);
        break;
      }
    }
  }
  int32_t s = 0;
  LiteralDeclare(status, rc, text, offset, length, literal_kind, s);
  if (s == 0) return;
  // A character or national literal past the bytes a statement's literal
  // holds (a national one three a character) is refused as there.
  if (literal_kind == kSymCharLiteral || literal_kind == kSymNationalLiteral) {
    const int32_t adt = Word(rc, s, sym::ATTRIBUTES);
    const int64_t bytes = int64_t{adt == 0 ? 0 : Word(rc, adt, attr::ADT_LENGTH)} *
                          (literal_kind == kSymNationalLiteral ? 3 : 1);
    if (bytes > kSqlLiteralMax) SPAddDiag(rc, kSqlErrLiteralTooLong, nullptr, 0, 0, kDiagBytes);
  }
  if (literal_kind >= kSymDateLiteral && literal_kind <= kSymTypedLiteral) {
    const int32_t error = DatetimeLiteralCheck(rc, s);
    if (error != 0) SPAddDiag(rc, error, nullptr, 0, 0, kDiagBytes);
  }
  int32_t ref = 0;
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, s, &ref);
  if (ref == 0) return;
  Word(rc, ref, 2) = Desc(rc, rcd::OFFSET);
  Word(rc, ref, 3) = Desc(rc, rcd::LENGTH);
}
