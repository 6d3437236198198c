// Data types and interval qualifiers as SQL text, from a type descriptor
// (code, length word, scale word, name code). An interval's length word is
// its stored digits: the leading precision plus the digits the later fields
// add (YEAR 2, DAY 5, HOUR 4, MINUTE 2) plus the seconds' fraction.
#include <cstdio>
#include <string>

#include "ddl/sql_text_printer.h"

namespace {

// The numbers are 64-bit: a damaged descriptor's words less the digits of
// later fields must not overflow.
std::string Format(const char* format, int64_t a, int64_t b = 0) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(a),
                static_cast<long long>(b));
  return buffer;
}

// A length phrase: "(*)" for the open length of CAST's (*) forms.
std::string Sized(const char* name, int32_t length) {
  if (length < 0) return std::string(name) + "(*)";
  return Format((std::string(name) + "(%lld)").c_str(), length);
}

}  // namespace

std::string QrIntervalQualifier(int32_t code, int32_t length, int32_t scale, bool blank) {
  const char* to = blank ? " TO " : "TO ";
  const int64_t l = length;
  const int64_t s = scale;
  switch (code) {
    case 13:
      return Format("YEAR(%lld)", l - 2);
    case 14:
      return Format("MONTH(%lld)", l);
    case 15:
      return Format("DAY(%lld)", l - 5);
    case 16:
      return Format("HOUR(%lld)", l - 4);
    case 17:
      return Format("MINUTE(%lld)", l - 2);
    case 18:
      return Format("SECOND(%lld,%lld)", l - s, s);
    case 19:
      return Format("YEAR(%lld)", l - 2) + to + "MONTH";
    case 20:
      return Format("DAY(%lld)", l - 5) + to + "HOUR";
    case 21:
      return Format("DAY(%lld)", l - 5) + to + "MINUTE";
    case 22:
      return Format("DAY(%lld)", l - s - 5) + to + Format("SECOND(%lld)", s);
    case 23:
      return Format("HOUR(%lld)", l - 4) + to + "MINUTE";
    case 24:
      return Format("HOUR(%lld)", l - s - 4) + to + Format("SECOND(%lld)", s);
    case 25:
      return Format("MINUTE(%lld)", l - s - 2) + to + Format("SECOND(%lld)", s);
    default:
      return std::string();
  }
}

// The keyword a numeric type was written with (its name code), when its
// length is the keyword's own: the keyword reads back as the same type.
const char* NumericKeyword(int32_t code, int32_t length, int32_t variant) {
  struct Keyword {
    int32_t code, length, variant;
    const char* text;
  };
  static constexpr Keyword kKeywords[] = {{1, 10, 201, "INT"},    {1, 5, 202, "SMALLINT"},
                                          {1, 19, 208, "BIGINT"}, {2, 16, 203, "FLOAT"},
                                          {2, 7, 204, "REAL"},    {2, 16, 205, "DOUBLE PRECISION"}};
  for (const Keyword& k : kKeywords) {
    if (k.code == code && k.length == length && k.variant == variant) return k.text;
  }
  return nullptr;
}

std::string QrTypeText(const int32_t* type) {
  const int32_t code = type[0];
  const int32_t l = type[1];
  const int32_t s = type[2];
  if (const char* keyword = NumericKeyword(code, l, type[3])) return keyword;
  switch (code) {
    case 1:
      return Sized("INT", l);
    case 2:
      return Sized("FLOAT", l);
    case 3: {
      // A decimal written without its scale keeps -1 there.
      const char* name = type[3] == 207 ? "NUMERIC" : "DEC";
      if (s < 0) return Sized(name, l);
      return Format((std::string(name) + "(%lld,%lld)").c_str(), l, s);
    }
    case 4:
      return Sized("CHAR", l);
    case 8:
      return Sized("VARCHAR", l);
    case 10:
      return "DATE";
    case 11:
      return Sized("TIME", s);
    case 12:
      return Sized("TIMESTAMP", s);
    case 29:
      return Sized("BINARY", l);
    case 30:
      return Sized("VARBINARY", l);
    case 31:
    case 32:
    case 33: {
      // The size is 64 bits: the length word its low half, the scale
      // word its high half.
      const uint64_t size =
          (static_cast<uint64_t>(static_cast<uint32_t>(s)) << 32) | static_cast<uint32_t>(l);
      const char* name = code == 31 ? "BLOB" : code == 32 ? "CLOB" : "NCLOB";
      return std::string(name) + "(" + std::to_string(size) + ")";
    }
    case 34:
      return Sized("NCHAR", l);
    case 35:
      return Sized("NCHAR VARYING", l);
    default:
      if (code >= 13 && code <= 25) return "INTERVAL " + QrIntervalQualifier(code, l, s, true);
      return std::string();
  }
}
