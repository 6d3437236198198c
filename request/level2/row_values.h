// A record-interface column's value in its record and a client's value of
// one of the client types (5 character, 6 integer of 1, 2, 4 or 8 bytes, 7
// float of 4 or 8 bytes, 8 packed BCD), converted either way.
//
// A column's value lies at its record offset: the indicator byte (255 null)
// first. Character columns hold one byte a character, or three (the first
// two 0) when the catalog gives them three times their length; numbers are
// the system's packed decimals. A varying character column holds its
// characters blank padded to its length and, behind them, its current
// length as a packed decimal of its length's digits (the length field).
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t L2V_CHARACTER = 5, L2V_INTEGER = 6, L2V_FLOAT = 7, L2V_PACKED = 8;

// A column as its descriptor gives it.
struct Level2Column {
  int32_t number = 0;
  int32_t offset = 0;   // in the record
  int32_t length = 0;   // declared
  int32_t scale = 0;    // -1 float
  int32_t storage = 0;  // bytes in the record, the indicator's included
  int32_t cls = 0;      // 1 character, 2 decimal, 3 integer, 4 float
  int32_t nullable = 0;
  int32_t key_position = 0;
  int32_t block = 0;  // the descriptor's index
  // A varying column's: the bytes of its length field behind its
  // characters; 0 a fixed column.
  int32_t length_field = 0;
};

// A client's value: `bytes` of `length`, its type and scale.
struct Level2ClientValue {
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t type = 0;
  int32_t scale = 0;
};

// The column's value of `row` into the client's value. A null gives zero
// bytes. `plain_digits`: a number read as characters in plain decimal
// text, else fitted to the target. 0, or a kernel number (a type pair the
// interface does not convert leaves the target as it was and answers 0).
int32_t Level2ReadValue(const Level2Column& c, const uint8_t* row, int32_t reclen,
                        const Level2ClientValue& v, bool plain_digits);
// The client's value into the column of `row` (its indicator set). 0, or
// a kernel number: -19102 a type pair not converted or a length the type
// does not take, -10312 a value the column cannot hold, -10311 a number
// whose text is longer than a character column. A value is cut to
// the column (a number's digits past its scale, a text's characters past
// its length); *cut, when asked for, tells how the client's value stands
// to the one stored: 0 the same, 1 above it, -1 below it.
int32_t Level2WriteValue(const Level2Column& c, uint8_t* row, int32_t reclen,
                         const Level2ClientValue& v, int32_t* cut = nullptr);
// The client's value into the column as a write stores it: as
// Level2WriteValue, but a text with characters other than blanks past the
// column's length does not fit (-10311, nothing written), as a number whose
// text is longer than the column does not; blanks past it are the padding
// a text may carry and are dropped.
int32_t Level2StoreValue(const Level2Column& c, uint8_t* row, int32_t reclen,
                         const Level2ClientValue& v);
// A character column's text, one byte a character (a three-byte
// character outside one byte reads as "?"): a varying column's of its
// current length, a fixed column's blank padded.
std::string Level2ColumnText(const Level2Column& c, const uint8_t* row);
// The characters a character column has room for: the longest text
// Level2ColumnText gives of it.
int32_t Level2ColumnChars(const Level2Column& c);
// The bytes of a varying column's length field of `length` (0 when it
// takes none: not of a varying column's length).
int32_t Level2LengthFieldBytes(int32_t length);
// How two values of the column stand (below 0, 0, above 0), both not
// null, each given at its indicator byte: a fixed column's stored bytes,
// a varying column's characters of the shorter current length and then
// the lengths, so that a value below another that begins with it.
int Level2CompareValues(const Level2Column& c, const uint8_t* a, const uint8_t* b);
// The characters of the column's value given at its indicator byte: a
// varying column's current length, a fixed column's length in characters.
int32_t Level2ValueChars(const Level2Column& c, const uint8_t* value);
