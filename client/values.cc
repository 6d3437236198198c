// Items of rows and parameter sets in the server's storage forms (values.h).
#include "client/values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/datetime.h"
#include "platform/decimal_text.h"
#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"

namespace client {

namespace {

constexpr uint8_t kNullIndicator = 255;

bool IsNationalType(int32_t code) {
  return code == kClientNchar || code == kClientNcharVarying;
}

bool IsVaryingType(int32_t code) {
  return code == kClientVarchar || code == kClientVarbinary || code == kClientNcharVarying;
}

// The digits of a varying item's length field: those of its greatest length.
int32_t LengthDigits(const ItemType& type) {
  int32_t digits = 1;
  for (int32_t v = std::max(type.length, 0); v >= 10; v /= 10) ++digits;
  return digits;
}

int32_t LengthFieldBytes(const ItemType& type) {
  return IsVaryingType(type.code) ? decimal_bytes(LengthDigits(type)) : 0;
}

// A large object's identifier bytes in its locator.
constexpr int32_t kLobIdentifierBytes = 12;
// The bytes of LocatorValue: the identifier, then the length (8 bytes).
constexpr size_t kLocatorValueBytes = kLobIdentifierBytes + 8;

// The packed decimal of a large object's length: the digits of its
// greatest length, 64 bits from the length (low) and scale (high) words.
value_descriptor LobLengthDescriptor(const ItemType& type) {
  uint64_t m = static_cast<uint32_t>(type.length) | uint64_t{static_cast<uint32_t>(type.scale)}
                                                        << 32;
  value_descriptor d;
  d.precision = 1;
  for (; m >= 10; m /= 10) ++d.precision;
  d.scale = 0;
  return d;
}

// The value's own bytes, without a varying item's length field.
int32_t ValueBytes(const ItemType& type) {
  const int64_t n = std::max(type.length, 0);
  if (IsLargeObjectType(type.code))
    return kLobIdentifierBytes + decimal_bytes(LobLengthDescriptor(type).precision);
  if (IsNationalType(type.code))
    return static_cast<int32_t>(std::min<int64_t>(3 * n + 1, INT32_MAX));
  if (IsCharacterType(type.code)) return static_cast<int32_t>(std::min<int64_t>(n + 1, INT32_MAX));
  return static_cast<int32_t>(n / 2 + 2);
}

bool IsDatetimeType(int32_t code) {
  // DATE, TIME, TIMESTAMP and the thirteen interval types.
  return code >= kClientDate && code <= 27;
}

// The packed decimal of an item of `bytes` bytes: the described digits when
// they make that size, else the most the bytes hold.
value_descriptor NumberDescriptor(const ItemType& type, int32_t bytes) {
  value_descriptor d;
  d.precision =
      type.length >= 1 && type.length <= kSqlMaxDecimalDigits && decimal_bytes(type.length) == bytes
          ? type.length
          : std::clamp(2 * bytes - 3, 1, kSqlMaxDecimalDigits);
  if (type.code == kClientFloat) {
    d.scale = -1;
  } else {
    d.scale = std::clamp(type.scale, 0, d.precision);
  }
  return d;
}

std::string TrimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The qualifier of a date, time or interval type: DATE 1, TIME 2,
// TIMESTAMP 3, then the intervals from YEAR (4) to MINUTE TO SECOND (16).
int32_t Qualifier(int32_t code) {
  return code - kClientDate + kQualDate;
}

// A date, time or interval's packed decimal: its digits and fraction
// digits as described, its value type by its qualifier.
value_descriptor DatetimeDescriptor(const ItemType& type, int32_t bytes) {
  const int32_t q = Qualifier(type.code);
  value_descriptor d = NumberDescriptor(type, bytes);
  // Only a type with seconds keeps fraction digits.
  const bool seconds = q == kQualTime || q == kQualTimestamp || interval_has_seconds(q);
  d.scale = seconds ? std::clamp(type.scale, 0, d.precision) : 0;
  d.type = interval_qualifier_info(q);
  return d;
}

// The clock a text such as CURRENT_DATE would read: the client's own.
void ClientClock(char out[16]) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d00", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::memcpy(out, buffer, 16);
}

int32_t EncodeDatetime(const ItemType& type, const Value& value, uint8_t* out, int32_t bytes) {
  const ByteSpan area(out, static_cast<size_t>(bytes));
  const value_descriptor d = DatetimeDescriptor(type, bytes);
  if (value.is_null()) return decimal_set_null(area, d) == 0 ? 0 : ERR_VALUE_PARAMETER_CANNOT_HOLD;
  if (value.kind() == Value::kRaw) {
    if (value.text().size() != static_cast<size_t>(bytes)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
    std::memcpy(out, value.text().data(), static_cast<size_t>(bytes));
    return 0;
  }
  if (value.kind() != Value::kText || value.text().size() > 256)
    return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  const std::string& t = value.text();
  const int32_t rc = datetime_from_text(
      area, d, ConstByteSpan(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0,
      static_cast<int32_t>(t.size()), Qualifier(type.code), ClientClock);
  return rc == 0 || rc == kDateTimeFractionCut ? 0 : ERR_VALUE_PARAMETER_CANNOT_HOLD;
}

Value DecodeDatetime(const ItemType& type, const uint8_t* in, int32_t bytes) {
  const ConstByteSpan area(in, static_cast<size_t>(bytes));
  uint8_t text[80];
  const int32_t rc = datetime_to_text(ByteSpan(text, sizeof text), 0, sizeof text, area,
                                      DatetimeDescriptor(type, bytes), Qualifier(type.code));
  if (rc == kDecimalNull) return Value::Null();
  if (rc != 0 && rc != kDateTimeFractionCut)
    return Value::Raw(std::string(reinterpret_cast<const char*>(in), static_cast<size_t>(bytes)));
  return Value::Text(TrimmedRight(std::string(reinterpret_cast<const char*>(text), sizeof text)));
}

int32_t EncodeNumber(const ItemType& type, const Value& value, uint8_t* out, int32_t bytes) {
  if (IsDatetimeType(type.code)) return EncodeDatetime(type, value, out, bytes);
  const ByteSpan area(out, static_cast<size_t>(bytes));
  const value_descriptor d = NumberDescriptor(type, bytes);
  int32_t rc = 0;
  switch (value.kind()) {
    case Value::kNull:
      rc = decimal_set_null(area, d);
      break;
    case Value::kInteger:
      rc = int64_to_decimal(area, d, static_cast<int32_t>(value.integer() >> 32),
                            static_cast<int32_t>(value.integer() & 0xFFFFFFFF));
      break;
    case Value::kReal:
      rc = double_to_decimal(area, d, value.real());
      break;
    case Value::kDecimal:
    case Value::kText: {
      const std::string& t = value.text();
      if (t.size() > static_cast<size_t>(kDecimalTextMaxLength))
        return ERR_VALUE_PARAMETER_CANNOT_HOLD;
      rc = text_to_decimal(area, d,
                           ConstByteSpan(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0,
                           static_cast<int32_t>(t.size()));
      if (rc == 1) return ERR_VALUE_PARAMETER_CANNOT_HOLD;  // no number
      break;
    }
    case Value::kRaw:
      if (value.text().size() != static_cast<size_t>(bytes)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
      std::memcpy(out, value.text().data(), static_cast<size_t>(bytes));
      return 0;
  }
  // Fraction digits cut (-1) are the column's scale; overflow is no value.
  return rc == 0 || rc == -1 || (rc == 1 && value.is_null()) ? 0 : ERR_VALUE_PARAMETER_CANNOT_HOLD;
}

Value DecodeNumber(const ItemType& type, const uint8_t* in, int32_t bytes) {
  if (in[0] == kNullIndicator) return Value::Null();
  if (IsDatetimeType(type.code)) return DecodeDatetime(type, in, bytes);
  const ConstByteSpan area(in, static_cast<size_t>(bytes));
  const value_descriptor d = NumberDescriptor(type, bytes);
  if (type.code == kClientFloat) {
    double v = 0;
    if (decimal_to_double(&v, area, d) == 0) return Value::Real(v);
  }
  // One rule, the column's scale: a column of no fraction digits reads a
  // whole number as its digits alone (an integer within 64 bits), one of s
  // fraction digits reads every value with s of them, as PostgreSQL writes
  // a NUMERIC(p,s), whether it is whole or not and whatever its width. A
  // value of more fraction digits than its column's (an expression's) has
  // its own; too large or small a value for a fixed form the exponent form.
  const int32_t column_scale =
      type.code == kClientDecimal && type.scale > 0 && type.scale <= kSqlMaxDecimalDigits
          ? type.scale
          : 0;
  int32_t digits = 0, scale = 0;
  const bool fixed = decimal_digits_info(area, d, &digits, &scale) == 0 && scale >= 0;
  if (fixed && scale == 0 && column_scale == 0) {
    int32_t high = 0, low = 0;
    if (decimal_to_int64_checked(&high, &low, area, d) == 0)
      return Value::Integer((int64_t{high} << 32) | static_cast<uint32_t>(low));
  }
  uint8_t text[96];
  int32_t format = fixed ? std::max(scale, column_scale) : kDecimalTextExponent;
  if (format == 0) format = kDecimalTextInteger;
  if (decimal_to_text(ByteSpan(text, sizeof text), 0, sizeof text, format, area, d) != 0)
    return Value::Raw(std::string(reinterpret_cast<const char*>(in), static_cast<size_t>(bytes)));
  std::string s(reinterpret_cast<const char*>(text), sizeof text);
  s.erase(0, s.find_first_not_of(' '));
  return Value::Decimal(s);
}

}  // namespace

bool IsCharacterType(int32_t code) {
  return code == kClientChar || code == kClientVarchar || code == kClientBinary ||
         code == kClientVarbinary || IsNationalType(code);
}

bool IsLargeObjectType(int32_t code) {
  return code == kClientBlob || code == kClientClob || code == kClientNclob;
}

int32_t ItemBytes(const ItemType& type) {
  const int32_t value = ValueBytes(type);
  if (value == 0) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t{value} + LengthFieldBytes(type), INT32_MAX));
}

Value LocatorValue(const LobLocator& locator) {
  std::string bytes(kLocatorValueBytes, '\0');
  std::memcpy(bytes.data(), locator.identifier, kLobIdentifierBytes);
  std::memcpy(bytes.data() + kLobIdentifierBytes, &locator.length, sizeof locator.length);
  return Value::Raw(std::move(bytes));
}

bool DecodeLocator(const Value& value, LobLocator* locator) {
  if (value.kind() != Value::kRaw || value.text().size() != kLocatorValueBytes) return false;
  std::memcpy(locator->identifier, value.text().data(), kLobIdentifierBytes);
  std::memcpy(&locator->length, value.text().data() + kLobIdentifierBytes, sizeof locator->length);
  return true;
}

Value Value::Integer(int64_t v) {
  Value x;
  x.kind_ = kInteger;
  x.integer_ = v;
  return x;
}
Value Value::Real(double v) {
  Value x;
  x.kind_ = kReal;
  x.real_ = v;
  return x;
}
Value Value::Decimal(std::string digits) {
  Value x;
  x.kind_ = kDecimal;
  x.text_ = std::move(digits);
  return x;
}
Value Value::Text(std::string text) {
  Value x;
  x.kind_ = kText;
  x.text_ = std::move(text);
  return x;
}
Value Value::WideText(std::string text, std::string utf8) {
  Value x = Text(std::move(text));
  x.utf8_ = std::move(utf8);
  return x;
}

void AppendUtf8(uint32_t point, std::string* out) {
  if (point < 0x80) {
    *out += static_cast<char>(point);
  } else if (point < 0x800) {
    *out += static_cast<char>(0xC0 | point >> 6);
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out += static_cast<char>(0xE0 | point >> 12);
    *out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | point >> 18);
    *out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (char ch : latin1) AppendUtf8(static_cast<unsigned char>(ch), &out);
  return out;
}

Value Value::Raw(std::string bytes) {
  Value x;
  x.kind_ = kRaw;
  x.text_ = std::move(bytes);
  return x;
}

std::string Value::ToString() const {
  switch (kind_) {
    case kNull:
      return "NULL";
    case kInteger:
      return std::to_string(integer_);
    case kReal: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.15g", real_);
      return buffer;
    }
    case kRaw: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string s = "X'";
      for (unsigned char c : text_) s += {kHex[c >> 4], kHex[c & 15]};
      return s + "'";
    }
    default:
      return text_;
  }
}

bool Value::operator==(const Value& other) const {
  return kind_ == other.kind_ && integer_ == other.integer_ &&
         (real_ == other.real_ || (std::isnan(real_) && std::isnan(other.real_))) &&
         text_ == other.text_;
}

// A varying item's length field behind its value: the characters or bytes
// in use (0 for null).
static void StoreLength(const ItemType& type, uint8_t* out, int32_t length) {
  const int32_t bytes = LengthFieldBytes(type);
  if (bytes == 0) return;
  value_descriptor d;
  d.precision = LengthDigits(type);
  d.scale = 0;
  int_to_decimal(ByteSpan(out + ValueBytes(type), static_cast<size_t>(bytes)), d, length);
}

// The length a varying item's field gives, held to the item; -1 when the
// field holds no length.
static int32_t LoadLength(const ItemType& type, const uint8_t* in) {
  const int32_t bytes = LengthFieldBytes(type);
  if (bytes == 0) return -1;
  value_descriptor d;
  d.precision = LengthDigits(type);
  d.scale = 0;
  int32_t n = 0;
  if (decimal_to_int(&n, ConstByteSpan(in + ValueBytes(type), static_cast<size_t>(bytes)), d) != 0)
    return -1;
  return n < 0 || n > type.length ? -1 : n;
}

// The characters a string item gets of a value.
static std::string TextOf(const Value& value) {
  const Value::Kind k = value.kind();
  return k == Value::kText || k == Value::kDecimal || k == Value::kRaw ? value.text()
                                                                       : value.ToString();
}

// A large object's locator: the identifier, then the length at byte 12
// (null: an empty identifier and a null length).
static int32_t EncodeLocator(const ItemType& type, const Value& value, uint8_t* out) {
  const value_descriptor d = LobLengthDescriptor(type);
  const ByteSpan length(out + kLobIdentifierBytes, static_cast<size_t>(decimal_bytes(d.precision)));
  std::memset(out, 0, kLobIdentifierBytes);
  if (value.is_null())
    return decimal_set_null(length, d) == 0 ? 0 : ERR_VALUE_PARAMETER_CANNOT_HOLD;
  LobLocator locator;
  if (!DecodeLocator(value, &locator) || locator.length < 0) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  std::memcpy(out, locator.identifier, kLobIdentifierBytes);
  const int32_t rc = int64_to_decimal(length, d, static_cast<int32_t>(locator.length >> 32),
                                      static_cast<int32_t>(locator.length & 0xFFFFFFFF));
  return rc == 0 ? 0 : ERR_VALUE_PARAMETER_CANNOT_HOLD;
}

static Value DecodeLocatorItem(const ItemType& type, const uint8_t* in) {
  const value_descriptor d = LobLengthDescriptor(type);
  const ConstByteSpan length(in + kLobIdentifierBytes,
                             static_cast<size_t>(decimal_bytes(d.precision)));
  if (in[kLobIdentifierBytes] == kNullIndicator) return Value::Null();
  LobLocator locator;
  std::memcpy(locator.identifier, in, kLobIdentifierBytes);
  int32_t high = 0, low = 0;
  if (decimal_to_int64_checked(&high, &low, length, d) != 0) return Value::Null();
  locator.length = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 |
                                        static_cast<uint32_t>(low));
  return LocatorValue(locator);
}

static int32_t EncodeValue(const ItemType& type, const Value& value, uint8_t* out) {
  const int32_t bytes = ValueBytes(type);
  if (bytes <= 0) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  if (IsLargeObjectType(type.code)) return EncodeLocator(type, value, out);
  if (!IsCharacterType(type.code)) return EncodeNumber(type, value, out, bytes);
  const bool binary = type.code == kClientBinary || type.code == kClientVarbinary;
  std::memset(out + 1, binary ? 0 : ' ', static_cast<size_t>(bytes - 1));
  if (value.is_null()) {
    out[0] = kNullIndicator;
    return 0;
  }
  const std::string text = TextOf(value);
  out[0] = 0;
  if (IsNationalType(type.code)) {
    if (text.size() > static_cast<size_t>(type.length)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
    for (size_t i = 0; i < text.size(); ++i) {
      out[1 + 3 * i] = 0;
      out[2 + 3 * i] = 0;
      out[3 + 3 * i] = static_cast<uint8_t>(text[i]);
    }
    for (size_t i = text.size(); i < static_cast<size_t>(type.length); ++i) {
      out[1 + 3 * i] = 0;
      out[2 + 3 * i] = 0;
    }
    return 0;
  }
  if (text.size() > static_cast<size_t>(bytes - 1)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  std::memcpy(out + 1, text.data(), text.size());
  return 0;
}

int32_t EncodeItem(const ItemType& type, const Value& value, uint8_t* out) {
  const int32_t rc = EncodeValue(type, value, out);
  if (rc == 0 && IsVaryingType(type.code)) {
    StoreLength(type, out, value.is_null() ? 0 : static_cast<int32_t>(TextOf(value).size()));
  }
  return rc;
}

Value DecodeItem(const ItemType& type, const uint8_t* in) {
  const int32_t bytes = ValueBytes(type);
  if (bytes <= 0) return Value::Null();
  if (IsLargeObjectType(type.code)) return DecodeLocatorItem(type, in);
  if (!IsCharacterType(type.code)) return DecodeNumber(type, in, bytes);
  if (in[0] == kNullIndicator) return Value::Null();
  // A varying value has the length its field gives; a fixed one is read
  // without the blanks that pad it.
  const int32_t used = LoadLength(type, in);
  if (IsNationalType(type.code)) {
    // A character past Latin-1 is '?' in the text and itself in the
    // value's UTF-8 form.
    std::string s, utf8;
    bool wide = false;
    for (int32_t i = 0; i < (used >= 0 ? used : type.length); ++i) {
      const uint8_t* c = in + 1 + 3 * i;
      const uint32_t point = static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
      wide = wide || point > 255;
      s += point > 255 ? '?' : static_cast<char>(point);
      AppendUtf8(point, &utf8);
    }
    if (used < 0) {
      s = TrimmedRight(s);
      utf8 = TrimmedRight(utf8);
    }
    return wide ? Value::WideText(s, utf8) : Value::Text(s);
  }
  std::string s(reinterpret_cast<const char*>(in + 1),
                static_cast<size_t>(used >= 0 ? used : bytes - 1));
  if (type.code == kClientBinary || type.code == kClientVarbinary) return Value::Raw(s);
  return Value::Text(used >= 0 ? s : TrimmedRight(s));
}

}  // namespace client
