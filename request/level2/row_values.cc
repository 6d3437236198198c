// Record-interface values converted between a column and a client's type
// (row_values.h).
#include "request/level2/row_values.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "interp/varying.h"
#include "platform/decimal_text.h"
#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"

namespace {

// Characters of a value that the column has no room for.
constexpr uint8_t kRowValueNull = 255;
// Every conversion through a number goes by a work decimal of the
// largest precision (kSqlMaxDecimalDigits); its text is no longer than this.
constexpr int32_t kTextMost = 46;

bool Fits(const Level2Column& c, int32_t reclen) {
  return c.offset >= 0 && c.storage >= 2 && int64_t{c.offset} + c.storage <= reclen;
}

// Bytes a character of a character column takes: three when its
// characters' bytes (the storage less the indicator and a varying column's
// length field) are three times its length.
int32_t CharWidth(const Level2Column& c) {
  return c.length > 0 && c.storage - 1 - c.length_field == 3 * c.length ? 3 : 1;
}

// The characters a character column has room for.
int32_t Chars(const Level2Column& c) {
  return std::max(0, c.storage - 1 - c.length_field) / CharWidth(c);
}

// A varying column's length field, in the value given at its indicator.
value_descriptor LengthField(const Level2Column& c) {
  return {c.storage - c.length_field, interp::LengthPrecision(c.length)};
}

// The packed decimal of a numeric column, read in place.
value_descriptor ColumnDecimal(const Level2Column& c) {
  int32_t precision = c.length;
  if (precision < 1 || precision > kSqlMaxDecimalDigits || decimal_bytes(precision) != c.storage)
    precision = std::clamp(2 * c.storage - 4, 1, kSqlMaxDecimalDigits);
  const int32_t scale = c.cls == 4 ? -1 : c.cls == 3 ? 0 : std::clamp(c.scale, 0, precision);
  return {c.offset, precision, scale, 0};
}

// A character column's text, one byte a character.
std::string ColumnText(const Level2Column& c, const uint8_t* row) {
  const int32_t width = CharWidth(c), chars = Level2ValueChars(c, row + c.offset);
  std::string text;
  for (int32_t k = 0; k < chars; ++k) {
    const uint8_t* ch = row + c.offset + 1 + k * width;
    text.push_back(width == 3 && (ch[0] != 0 || ch[1] != 0) ? '?' : char(ch[width - 1]));
  }
  return text;
}

// The text into the column, cut to its characters and blank padded; a
// varying column's length field takes the characters kept.
void PutColumnText(const Level2Column& c, uint8_t* row, const uint8_t* text, int32_t length) {
  const int32_t width = CharWidth(c), chars = Chars(c);
  row[c.offset] = 0;
  for (int32_t k = 0; k < chars; ++k) {
    uint8_t* ch = row + c.offset + 1 + k * width;
    if (width == 3) ch[0] = ch[1] = 0;
    ch[width - 1] = k < length ? text[k] : ' ';
  }
  if (c.length_field > 0)
    int_to_decimal(ByteSpan(row + c.offset, static_cast<size_t>(c.storage)), LengthField(c),
                   std::clamp(length, 0, chars));
}

// How the text stored stands to the client's `length` bytes: 0 the same
// text, 1 the client's above it, -1 below it. A fixed column holds the
// text cut to its characters and padded with blanks, so the client's text
// is another only where a character past the column is no blank; a
// varying column's text cut is a shorter text the client's begins with.
int32_t TextCut(const Level2Column& c, const uint8_t* text, int32_t length) {
  const int32_t chars = Chars(c);
  if (c.length_field > 0) return length > chars ? 1 : 0;
  for (int32_t k = chars; k < length; ++k)
    if (text[k] != ' ') return text[k] > ' ' ? 1 : -1;
  return 0;
}

// The column's value as a work decimal in `work` (24 bytes): 0, or 1 for a
// character column whose text is no number.
int32_t ColumnAsDecimal(const Level2Column& c, const uint8_t* row, int32_t reclen, uint8_t* work) {
  const value_descriptor out{0, kSqlMaxDecimalDigits, -1, 0};
  const ByteSpan area(work, kDecimalMaxBytes);
  if (c.cls != 1)
    return decimal_assign(area, out, ConstByteSpan(row, static_cast<size_t>(reclen)),
                          ColumnDecimal(c)) < -1
               ? 1
               : 0;
  std::string text = ColumnText(c, row);
  if (text.size() > size_t{kTextMost}) text.resize(kTextMost);
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  return text_to_decimal(area, out, ConstByteSpan(t, text.size()), 0,
                         static_cast<int32_t>(text.size())) == 0
             ? 0
             : 1;
}

// The client's number as a work decimal: 0, or a kernel number.
int32_t ClientAsDecimal(const Level2ClientValue& v, uint8_t* work) {
  const ByteSpan area(work, kDecimalMaxBytes);
  const value_descriptor out{0, kSqlMaxDecimalDigits, -1, 0};
  int32_t rc = 0;
  switch (v.type) {
    case L2V_CHARACTER:
      rc = text_to_decimal(area, out, ConstByteSpan(v.bytes, static_cast<size_t>(v.length)), 0,
                           v.length);
      return rc == 0 || rc == -1 ? 0 : ERR_VALUE_OUT_RANGE_TARGET;
    case L2V_INTEGER: {
      int64_t x = 0;
      if (v.length == 1) {
        x = static_cast<int8_t>(v.bytes[0]);
      } else if (v.length == 2) {
        int16_t s;
        std::memcpy(&s, v.bytes, 2);
        x = s;
      } else if (v.length == 4) {
        int32_t s;
        std::memcpy(&s, v.bytes, 4);
        x = s;
      } else if (v.length == 8) {
        std::memcpy(&x, v.bytes, 8);
      } else {
        return ERR_ROW_VALUE_BAD_PAIR;
      }
      const auto u = static_cast<uint64_t>(x);
      rc = int64_to_decimal(area, out, static_cast<int32_t>(u >> 32),
                            static_cast<int32_t>(u & 0xffffffffu));
      break;
    }
    case L2V_FLOAT: {
      double x = 0;
      if (v.length == 4) {
        float f;
        std::memcpy(&f, v.bytes, 4);
        x = f;
      } else if (v.length == 8) {
        std::memcpy(&x, v.bytes, 8);
      } else {
        return ERR_ROW_VALUE_BAD_PAIR;
      }
      rc = double_to_decimal(area, out, x);
      break;
    }
    case L2V_PACKED: {
      const int32_t precision = 2 * v.length - 1;
      if (v.length < 1 || precision > kSqlMaxDecimalDigits || v.scale < 0 || v.scale > precision)
        return ERR_ROW_VALUE_BAD_PAIR;
      rc = bcd_to_decimal(area, out, ConstByteSpan(v.bytes, static_cast<size_t>(v.length)), 0,
                          precision, v.scale);
      break;
    }
    default:
      return ERR_ROW_VALUE_BAD_PAIR;
  }
  return rc == 0 || rc == -1 ? 0 : ERR_VALUE_OUT_RANGE_TARGET;
}

// The text form of a work decimal in a field of `length` bytes: the
// conversion's status (-2 or -3: the text does not fit the field, which
// holds "*" then).
int32_t DecimalText(const uint8_t* work, int32_t cls, int32_t scale, uint8_t* out, int32_t length,
                    bool plain) {
  const ConstByteSpan area(work, kDecimalMaxBytes);
  const value_descriptor in{0, kSqlMaxDecimalDigits, -1, 0};
  int32_t format = cls == 3 ? kDecimalTextInteger : cls == 2 ? scale : kDecimalTextExponent;
  if (plain && cls == 4) {
    int32_t digits = 0, fraction = 0;
    if (decimal_digits_info(area, in, &digits, &fraction) == 0 && fraction >= 0)
      format = fraction == 0 ? kDecimalTextInteger : fraction;
  }
  const ByteSpan target(out, static_cast<size_t>(length));
  return plain ? decimal_to_text(target, 0, length, format, area, in)
               : decimal_to_fitted_text(target, 0, length, format, area, in);
}

}  // namespace

int32_t Level2StoreValue(const Level2Column& c, uint8_t* row, int32_t reclen,
                         const Level2ClientValue& v) {
  if (c.cls == 1 && v.type == L2V_CHARACTER && v.length > 0)
    for (int32_t k = Chars(c); k < v.length; ++k)
      if (v.bytes[k] != ' ') return ERR_VALUE_TOO_LONG_TARGET;
  return Level2WriteValue(c, row, reclen, v);
}

std::string Level2ColumnText(const Level2Column& c, const uint8_t* row) {
  return ColumnText(c, row);
}

int32_t Level2ColumnChars(const Level2Column& c) {
  return Chars(c);
}

int32_t Level2LengthFieldBytes(int32_t length) {
  return length < 1 ? 0 : decimal_bytes(interp::LengthPrecision(length));
}

int32_t Level2ValueChars(const Level2Column& c, const uint8_t* value) {
  const int32_t chars = Chars(c);
  if (c.length_field <= 0) return chars;
  int32_t length = 0;
  const int32_t rc =
      decimal_to_int(&length, ConstByteSpan(value, static_cast<size_t>(c.storage)), LengthField(c));
  return rc == 0 ? std::clamp(length, 0, chars) : 0;
}

int Level2CompareValues(const Level2Column& c, const uint8_t* a, const uint8_t* b) {
  if (c.length_field <= 0) return std::memcmp(a, b, static_cast<size_t>(c.storage));
  const int32_t la = Level2ValueChars(c, a), lb = Level2ValueChars(c, b);
  const int cmp = std::memcmp(a + 1, b + 1, static_cast<size_t>(std::min(la, lb) * CharWidth(c)));
  return cmp != 0 ? cmp : la < lb ? -1 : la > lb ? 1 : 0;
}

int32_t Level2ReadValue(const Level2Column& c, const uint8_t* row, int32_t reclen,
                        const Level2ClientValue& v, bool plain_digits) {
  if (!Fits(c, reclen)) return ERR_INDEX_OR_IMAGE_MISSING;
  if (v.length < 1) return 0;
  const uint8_t* p = row + c.offset;
  if (p[0] == kRowValueNull) {
    std::memset(v.bytes, 0, static_cast<size_t>(v.length));
    return 0;
  }
  uint8_t work[kDecimalMaxBytes] = {};
  const ConstByteSpan wa(work, kDecimalMaxBytes);
  const value_descriptor wd{0, kSqlMaxDecimalDigits, -1, 0};
  switch (v.type) {
    case L2V_CHARACTER:
      if (c.cls == 1) {
        const std::string text = ColumnText(c, row);
        for (int32_t k = 0; k < v.length; ++k)
          v.bytes[k] = size_t(k) < text.size() ? uint8_t(text[size_t(k)]) : ' ';
      } else if (ColumnAsDecimal(c, row, reclen, work) == 0) {
        DecimalText(work, c.cls, c.scale, v.bytes, v.length, plain_digits);
      }
      return 0;
    case L2V_INTEGER: {
      if (v.length != 1 && v.length != 2 && v.length != 4 && v.length != 8)
        return ERR_ROW_VALUE_BAD_PAIR;
      if (ColumnAsDecimal(c, row, reclen, work) != 0) return ERR_VALUE_OUT_RANGE_TARGET;
      int32_t high = 0, low = 0;
      const int32_t rc = decimal_to_int64_checked(&high, &low, wa, wd);
      if (rc != 0 && rc != -1) return ERR_VALUE_OUT_RANGE_TARGET;
      const int64_t x = static_cast<int64_t>((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
      const int64_t least = v.length == 8 ? INT64_MIN : -(int64_t{1} << (8 * v.length - 1));
      const int64_t most = v.length == 8 ? INT64_MAX : (int64_t{1} << (8 * v.length - 1)) - 1;
      if (x < least || x > most) return ERR_VALUE_OUT_RANGE_TARGET;
      if (v.length == 1) {
        v.bytes[0] = static_cast<uint8_t>(x);
      } else if (v.length == 2) {
        const auto s = static_cast<int16_t>(x);
        std::memcpy(v.bytes, &s, 2);
      } else if (v.length == 4) {
        const auto s = static_cast<int32_t>(x);
        std::memcpy(v.bytes, &s, 4);
      } else {
        std::memcpy(v.bytes, &x, 8);
      }
      return 0;
    }
    case L2V_FLOAT: {
      if (v.length != 4 && v.length != 8) return ERR_ROW_VALUE_BAD_PAIR;
      if (ColumnAsDecimal(c, row, reclen, work) != 0) return ERR_VALUE_OUT_RANGE_TARGET;
      double x = 0;
      if (decimal_to_double(&x, wa, wd) != 0) return ERR_VALUE_OUT_RANGE_TARGET;
      if (v.length == 4) {
        const auto f = static_cast<float>(x);
        std::memcpy(v.bytes, &f, 4);
      } else {
        std::memcpy(v.bytes, &x, 8);
      }
      return 0;
    }
    case L2V_PACKED: {
      const int32_t precision = 2 * v.length - 1;
      if (precision > kSqlMaxDecimalDigits || v.scale < 0 || v.scale > precision)
        return ERR_ROW_VALUE_BAD_PAIR;
      if (ColumnAsDecimal(c, row, reclen, work) != 0) return ERR_VALUE_OUT_RANGE_TARGET;
      const int32_t rc = decimal_to_bcd(ByteSpan(v.bytes, static_cast<size_t>(v.length)), 0,
                                        precision, v.scale, wa, wd);
      return rc == 0 || rc == -1 ? 0 : ERR_VALUE_OUT_RANGE_TARGET;
    }
    default:
      return 0;
  }
}

int32_t Level2WriteValue(const Level2Column& c, uint8_t* row, int32_t reclen,
                         const Level2ClientValue& v, int32_t* cut) {
  if (cut != nullptr) *cut = 0;
  if (!Fits(c, reclen)) return ERR_INDEX_OR_IMAGE_MISSING;
  if (v.length < 0) return ERR_ROW_VALUE_BAD_PAIR;
  if (c.cls == 1 && v.type == L2V_CHARACTER) {
    PutColumnText(c, row, v.bytes, v.length);
    if (cut != nullptr) *cut = TextCut(c, v.bytes, v.length);
    return 0;
  }
  uint8_t work[kDecimalMaxBytes] = {};
  if (const int32_t rc = ClientAsDecimal(v, work); rc != 0) return rc;
  const ConstByteSpan wa(work, kDecimalMaxBytes);
  const value_descriptor wd{0, kSqlMaxDecimalDigits, -1, 0};
  if (c.cls == 1) {
    // The text of the characters the column has room for; a number whose
    // text needs more does not fit.
    const int32_t chars = Chars(c);
    if (chars < 1) return ERR_VALUE_TOO_LONG_TARGET;
    std::string text(static_cast<size_t>(chars), ' ');
    auto* t = reinterpret_cast<uint8_t*>(text.data());
    const int32_t rc = DecimalText(work,
                                   v.type == L2V_INTEGER  ? 3
                                   : v.type == L2V_PACKED ? 2
                                                          : 4,
                                   v.scale, t, chars, false);
    if (rc == kDecimalOverflowPos || rc == kDecimalOverflowNeg) return ERR_VALUE_TOO_LONG_TARGET;
    // Left-aligned in the column, as a character value is; the blanks of
    // the field are no part of the number's text (a varying column's
    // length counts its characters).
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') + 1 - first);
    PutColumnText(c, row, reinterpret_cast<const uint8_t*>(text.data()),
                  static_cast<int32_t>(text.size()));
    return 0;
  }
  // Cut towards zero to the column's scale; integer digits past its
  // precision do not fit.
  const value_descriptor column = ColumnDecimal(c);
  if (column.scale >= 0) {
    const ByteSpan w(work, kDecimalMaxBytes);
    const truth_code sign = decimal_sign(wa, wd);
    const int32_t truncated = decimal_truncate(w, wd, 4, column.scale);
    if (truncated < kDecimalDigitsLost) return ERR_VALUE_OUT_RANGE_TARGET;
    // Cut towards zero: a positive value lies above what is stored, a
    // negative one below.
    if (truncated == kDecimalDigitsLost && cut != nullptr) *cut = sign == kTruthGreater ? 1 : -1;
    int32_t digits = 0, fraction = 0;
    if (decimal_digits_info(wa, wd, &digits, &fraction) != 0 || fraction < 0 ||
        digits - fraction > column.precision - column.scale)
      return ERR_VALUE_OUT_RANGE_TARGET;
  }
  const int32_t rc = decimal_assign(ByteSpan(row, static_cast<size_t>(reclen)), column, wa, wd);
  return rc == 0 || rc == -1 ? 0 : ERR_VALUE_OUT_RANGE_TARGET;
}
