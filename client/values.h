// SQL values to and from C++: each described item of a row or parameter set
// is stored as the server stores it, by its client type code: character and
// binary strings as a null indicator byte (255 null) and the bytes padded
// with blanks, national characters three bytes each after the indicator,
// and every number, date, time and interval as a packed decimal (null: its
// bytes 255). An item's storage length follows from its type and length.
#pragma once

#include <cstdint>
#include <string>

#include "client/status.h"
#include "platform/error_numbers.h"

namespace client {

// Client type codes of the description (negated there for a nullable item).
enum ClientType : int32_t {
  kClientChar = 1,
  kClientDecimal = 2,
  kClientInteger = 3,
  kClientFloat = 4,
  kClientVarchar = 11,
  kClientDate = 12,
  kClientTime = 13,
  kClientTimestamp = 14,
  kClientBinary = 34,
  kClientVarbinary = 35,
  kClientBlob = 37,
  kClientClob = 38,
  kClientNchar = 39,
  kClientNcharVarying = 40,
  kClientNclob = 41,
};

struct ItemType {
  int32_t code = 0;  // the client type code, positive
  bool nullable = false;
  int32_t length = 0;  // characters, bytes or digits
  int32_t scale = 0;
};

// The storage bytes of an item. A large object's item is its locator: the
// object's identifier (12 bytes) and its length as a packed decimal of the
// digits of its greatest length (the low word of which is `length`, the
// high word `scale`); its bytes travel by their own requests.
int32_t ItemBytes(const ItemType& type);
bool IsCharacterType(int32_t code);
bool IsLargeObjectType(int32_t code);

// One value: null, an integer, a floating number, a decimal number in
// text form, a character string, or the stored bytes of a type the client
// reads no further (dates, times, intervals).
class Value {
 public:
  enum Kind { kNull, kInteger, kReal, kDecimal, kText, kRaw };

  Value() = default;
  static Value Null() { return Value(); }
  static Value Integer(int64_t v);
  static Value Real(double v);
  static Value Decimal(std::string digits);  // "-12.50"
  static Value Text(std::string text);
  static Value Raw(std::string bytes);
  // A national text holding characters Latin-1 cannot: `text` with '?' in
  // their places, `utf8` every character.
  static Value WideText(std::string text, std::string utf8);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == kNull; }
  int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }
  // A national text's characters as UTF-8 when one of them is past
  // Latin-1; empty otherwise (text() holds them all).
  const std::string& wide_utf8() const { return utf8_; }
  // The value as a table shows it: "NULL", the digits, the text.
  std::string ToString() const;
  bool operator==(const Value& other) const;

 private:
  Kind kind_ = kNull;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
  std::string utf8_;
};

// ISO 8859-1 text as UTF-8.
std::string Latin1ToUtf8(const std::string& latin1);
// Code point `point` appended to `out` as UTF-8.
void AppendUtf8(uint32_t point, std::string* out);

// A large object's locator: the identifier the server gave its first piece
// (three words, as they travel) and the object's length in bytes.
struct LobLocator {
  int32_t identifier[3] = {};
  int64_t length = 0;
};
// The value a large-object item takes for `locator` (and gives back).
Value LocatorValue(const LobLocator& locator);
// The locator of a large-object item's value; false for null or another value.
bool DecodeLocator(const Value& value, LobLocator* locator);

// Stores `value` as an item of `type` in the ItemBytes(type) bytes at `out`:
// 0, or ERR_VALUE_PARAMETER_CANNOT_HOLD when the item cannot hold it (a text too long, a
// number out of range, null for an item that is not nullable is left to
// the server).
int32_t EncodeItem(const ItemType& type, const Value& value, uint8_t* out);
// The value of an item of `type` stored at `in`.
Value DecodeItem(const ItemType& type, const uint8_t* in);

}  // namespace client
