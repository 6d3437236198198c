// Dictionary type codes: the column rows of the catalog keep a data type as
// a dictionary type code (1 "CHARACTER" to 35 "NATIONAL CHARACTER VARYING"),
// not as the compiler's type code; every definition that writes a column,
// domain or view column translates with qrdtyp.
#pragma once

#include <cstdint>

// Dictionary type codes that the translation names.
constexpr int32_t kDictCharacter = 1;
constexpr int32_t kDictDecimal = 2;
constexpr int32_t kDictIntegerOfPrecision = 3;
constexpr int32_t kDictFloatOfPrecision = 4;
constexpr int32_t kDictVarchar = 5;
constexpr int32_t kDictSmallint = 6;
constexpr int32_t kDictInteger = 7;
constexpr int32_t kDictReal = 8;
constexpr int32_t kDictFloat = 9;
constexpr int32_t kDictDouble = 10;
constexpr int32_t kDictNumeric = 11;
constexpr int32_t kDictDate = 12;
constexpr int32_t kDictTime = 13;
constexpr int32_t kDictTimestamp = 14;
constexpr int32_t kDictIntervalYear = 15;  // to 27 "MINUTE TO SECOND"
constexpr int32_t kDictBigint = 28;

// qrdtyp: the dictionary type code of compiler type code `type` with its
// numeric subtype (the name code: 201 INT, 202 SMALLINT, 203 FLOAT, 204 REAL,
// 205 DOUBLE PRECISION, 207 NUMERIC, 208 BIGINT) into *code; -1 when the
// pair names no dictionary type.
void qrdtyp(int32_t* code, int32_t type, int32_t subtype);

// Whether a dictionary type code is a national character type.
inline bool IsNationalType(int32_t dictionary_type) {
  return dictionary_type == 34 || dictionary_type == 35;
}

// Whether a dictionary type code is a large object's (binary, character,
// national character).
inline bool IsLob(int32_t dictionary_type) {
  return dictionary_type >= 31 && dictionary_type <= 33;
}

// Whether a dictionary type code takes a collation: CHARACTER, VARCHAR and
// the character large object.
inline bool IsCharacterType(int32_t dictionary_type) {
  return dictionary_type == kDictCharacter || dictionary_type == kDictVarchar ||
         dictionary_type == 32;
}
