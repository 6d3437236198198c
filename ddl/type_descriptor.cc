// DDTypeDesc (type_descriptor.h): the stored form of each dictionary type
// code, by the code's family: characters and binaries by their length,
// numbers by their precision, datetimes and intervals by their length less
// the characters of the qualifier, large objects by their 64-bit size.
#include "ddl/type_descriptor.h"

#include "platform/sql_limits.h"

namespace {

constexpr int32_t kDone = 0, kUnknown = 1, kBadLength = 2, kBadScale = 3;
constexpr int64_t kDefaultLobSize = 1048576;

// Counts decimal digits by repeated division by 10, so 0 and any negative value give 1; 1000 gives
// 4.
int32_t Digits(int64_t n) {
  int32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Packed decimal bytes of `digits` digits, the indicator included.
int32_t Packed(int32_t digits) {
  // Half a byte per digit plus the indicator, rounded up: 15 digits give (15 + 4) / 2 = 9 bytes, 8
  // give 6.
  return (digits + 4) / 2;
}

bool Numeric(int32_t type) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 28:
      return true;
  }
  return false;
}

// An interval's leading precision is its length less the characters its
// qualifier adds (the fractional digits where it has them).
int32_t IntervalLead(int32_t type, int32_t length, int32_t scale) {
  // An unlisted code gives 0, which the caller's range test of 1 to 12 refuses. Example: code 24
  // with length 15 and scale 6 gives 15 - 6 - 5 = 4.
  switch (type) {
    case 15:
    case 19:
    case 21:
      return length - 2;
    case 16:
      return length;
    case 17:
    case 22:
    case 23:
      return length - 5;
    case 18:
    case 25:
      return length - 4;
    case 20:
      return length - scale;
    case 24:
      return length - scale - 5;
    case 26:
      return length - scale - 4;
    case 27:
      return length - scale - 2;
  }
  return 0;
}

bool IntervalHasFraction(int32_t type) {
  return type == 20 || type == 24 || type == 26 || type == 27;
}

}  // namespace

int32_t DDTypeDesc(int32_t type, int32_t length, int32_t scale, DDTypeDescriptor* out) {
  DDTypeDescriptor d;
  d.type = type;
  switch (type) {
    case 1:
    case 5:
    case 29:
    case 30:
      // A length of -1 takes the default of 1. Type 30 also stores a packed count of the length's
      // digits: length 100 has 3 digits, so bytes are 100 + 1 + 3 = 104.
      d.precision = length == -1 ? 1 : length;
      if (d.precision < 1 || d.precision > kSqlMaxCharacterBytes) return kBadLength;
      d.bytes = d.precision + 1 + (type == 30 ? Packed(Digits(d.precision)) : 0);
      break;
    case 2:
    case 11:
      // An omitted precision (-1) becomes 15 and an omitted scale 0; the scale may not exceed the
      // precision.
      d.precision = length == -1 ? 15 : length;
      if (d.precision < 1 || d.precision > kSqlMaxDecimalDigits) return kBadLength;
      d.scale = scale == -1 ? 0 : scale;
      if (d.scale < 0 || d.scale > d.precision) return kBadScale;
      d.bytes = Packed(d.precision);
      break;
    case 3:
    case 4:
      if (length < 1 || length > kSqlMaxDecimalDigits) return kBadLength;
      d.precision = length;
      d.scale = type == 3 ? 0 : -1;
      d.bytes = Packed(d.precision);
      break;
    case 6:
      // The braces fill type, precision, scale and bytes in that order; the caller's length and
      // scale are ignored, and size and digits stay 0.
      d = {type, 5, 0, 4};
      break;
    case 7:
      d = {type, 10, 0, 7};
      break;
    case 8:
      d = {type, 7, -1, 5};
      break;
    case 9:
    case 10:
      d = {type, 16, -1, 10};
      break;
    case 28:
      d = {type, 19, 0, 11};
      break;
    case 12:
      if (length != 8) return kBadLength;
      if (scale != 0) return kBadScale;
      d.precision = length;
      d.bytes = Packed(length);
      break;
    case 13:
    case 14:
      // Length less scale must equal the fixed width: code 14 with scale 6 needs length 20, giving
      // Packed(20) = 12 bytes.
      if (length - scale != (type == 13 ? 6 : 14)) return kBadLength;
      if (scale < 0 || scale > 9) return kBadScale;
      d.precision = length;
      d.scale = scale;
      d.bytes = Packed(length);
      break;
    case 31:
    case 32:
    case 33: {
      if (scale < 0) return kBadLength;
      // The length is cast to unsigned so that it fills the low 32 bits without sign extension.
      // Precision and scale are then read back from the size, so a defaulted size changes them as
      // well.
      d.size = (int64_t{scale} << 32) | static_cast<uint32_t>(length);
      if (d.size == 0) d.size = kDefaultLobSize;
      d.precision = static_cast<int32_t>(d.size & 0xFFFFFFFF);
      d.scale = static_cast<int32_t>(d.size >> 32);
      d.bytes = 12 + Packed(Digits(d.size));
      break;
    }
    case 34:
    case 35:
      d.precision = length == -1 ? 1 : length;
      if (d.precision < 1 || d.precision > kSqlMaxNationalCharacters) return kBadLength;
      d.bytes = 3 * d.precision + 1;
      break;
    default:
      // Codes 15 to 27 are handled here; any other code is unknown.
      if (type < 15 || type > 27) return kUnknown;
      d.precision = IntervalLead(type, length, scale);
      if (d.precision < 1 || d.precision > 12) return kBadLength;
      if (IntervalHasFraction(type)) {
        if (scale < 0 || scale > 9) return kBadScale;
        d.scale = scale;
      }
      d.bytes = Packed(length);
      // The full length is kept for DDCatalogLength, since precision now holds only the leading
      // part.
      d.digits = length;
      break;
  }
  // Set only after every check has passed; an early return leaves *out unchanged.
  d.class_word = Numeric(type) || type == 1 ? 1 : 0;
  *out = d;
  return kDone;
}

int32_t DDCatalogLength(const DDTypeDescriptor& d) {
  return d.type >= 15 && d.type <= 27 ? d.digits : d.precision;
}
