// DDTypeDesc: a column's or parameter's type as the dictionary stores it,
// from a dictionary type code (as qrdtyp gives it), a length or precision
// and a scale: the stored precision and scale, the bytes a value takes in a
// row, and the class word.
#pragma once

#include <cstdint>

struct DDTypeDescriptor {
  int32_t type = 0;
  int32_t precision = 0;   // the length of characters, binaries, dates; the
                           // leading precision of an interval
  int32_t scale = 0;       // a large object's: the high half of its size
  int32_t bytes = 0;       // storage bytes, the null indicator included
  int32_t class_word = 0;  // 1 numeric, 1 for type 1, 0 otherwise
  int64_t size = 0;        // a large object's size (64 bits)
  int32_t digits = 0;      // an interval's: the digits of its value
};

// The length the catalog keeps for a type, which a statement reads back as
// the type's length: an interval's value digits (its leading precision
// and the digits of its later fields and fraction), any other type's
// precision.
int32_t DDCatalogLength(const DDTypeDescriptor& d);

// Status: 0 done; 1 an unknown code; 2 a bad length or precision; 3 a bad
// scale or fractional precision. The descriptor is filled only on 0.
int32_t DDTypeDesc(int32_t type, int32_t length, int32_t scale, DDTypeDescriptor* out);
