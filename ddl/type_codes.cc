// qrdtyp: the compiler's type code and numeric subtype as the dictionary's
// type code. A code without a dictionary type of its own is decided by the
// subtype alone, so a type record that kept only its spelling still maps.
#include "ddl/type_codes.h"

namespace {

// The subtypes (name codes) and the dictionary types they spell.
struct Spelling {
  int32_t subtype, code;
};
constexpr Spelling kSpellings[] = {{201, kDictInteger}, {202, kDictSmallint}, {203, kDictFloat},
                                   {204, kDictReal},    {205, kDictDouble},   {207, kDictNumeric},
                                   {208, kDictBigint}};

int32_t BySubtype(int32_t subtype, int32_t otherwise) {
  for (const Spelling& s : kSpellings) {
    if (s.subtype == subtype) return s.code;
  }
  return otherwise;
}

}  // namespace

void qrdtyp(int32_t* code, int32_t type, int32_t subtype) {
  switch (type) {
    case 1:  // integer: SMALLINT, INTEGER, BIGINT, else an integer of a precision
      *code = subtype == 202   ? kDictSmallint
              : subtype == 201 ? kDictInteger
              : subtype == 208 ? kDictBigint
                               : kDictIntegerOfPrecision;
      return;
    case 2:  // float: REAL, FLOAT, DOUBLE PRECISION, else a float of a precision
      *code = subtype == 204   ? kDictReal
              : subtype == 203 ? kDictFloat
              : subtype == 205 ? kDictDouble
                               : kDictFloatOfPrecision;
      return;
    case 3:
      *code = subtype == 207 ? kDictNumeric : kDictDecimal;
      return;
    case 4:
      *code = kDictCharacter;
      return;
    case 8:
      *code = kDictVarchar;
      return;
    case 10:
    case 11:
    case 12:
      *code = kDictDate + (type - 10);
      return;
    default:
      break;
  }
  if (type >= 13 && type <= 25) {
    *code = kDictIntervalYear + (type - 13);
  } else if (type >= 29 && type <= 35) {
    *code = type;
  } else {
    *code = BySubtype(subtype, -1);
  }
}
