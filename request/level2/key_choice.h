// The key a record-interface read goes along: the table's own key (its
// primary key, which leads its rows) or one of its indexes, chosen by what
// the handle's search condition (code 33) binds of each, and the key bytes
// the read starts at and ends past.
//
// A key binds the more the more of its leading columns the condition's
// tests that every found row must pass (its top chain and its all-of
// groups) hold equal to one value, and then the more when the column
// behind those is held to a range (EQ, GE, GT, LE, LT); of keys bound
// alike the first in the description's key order is taken. A key no test
// binds is not taken: the read goes along the table's own key.
#pragma once

#include <cstdint>
#include <vector>

#include "request/level2/row_values.h"

// A part of a key: the column it holds (its number), its bytes' place in
// the key and their number, and record access's kind of the part: 0 or 1
// the stored bytes, -1 complemented so that the part descends, 3 or more
// through a collation, whose order is not the stored bytes'.
struct Level2KeyPart {
  int32_t column = 0, at = 0, length = 0, kind = 1;
};

// A key a read may go along: its descriptor in the description, record
// access's index block (ICB; 0 for the table's own key) and its leading
// parts that are columns of the description, in key order.
struct Level2ReadKey {
  int32_t descriptor = 0, icb = 0;
  std::vector<Level2KeyPart> parts;
};

// The keys of description `d` a read of the table open in record block
// `table` may go along, in the description's key order: the primary key
// as far as its columns lie one after the other from the record's start,
// and each index of a descriptor that record access holds built (not
// dirty) and whose key is at most `room` bytes long.
std::vector<Level2ReadKey> Level2ReadKeys(int32_t* base, int32_t d, const int32_t* table,
                                          const std::vector<Level2Column>& columns, int32_t room);

// What the handle's condition binds of a key: the leading parts bound by
// equality, whether the part behind them is bound by a range, and the key
// bytes a read starts at (`lower`, zero bytes behind it) and ends past
// (`upper`, compared over its own length; `upper_inclusive` whether a key
// that begins with it is still inside). Both empty when nothing is bound.
// A collated part binds by equality only; a descending part's range is
// turned round. A varying column's part holds its characters blank padded
// and its length behind them: a range on it goes by the characters alone
// (the lower value's, then zero bytes; the upper value's up to the first
// below a blank, inside), and a descending one binds by equality only.
struct Level2KeyBounds {
  int32_t equal = 0;
  bool range = false;
  std::vector<uint8_t> lower, upper;
  bool upper_inclusive = true;
  bool bound() const { return equal > 0 || range; }
};
Level2KeyBounds Level2BoundsOf(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                               const Level2ReadKey& key);

// The index in `keys` of the key the handle's condition binds most, -1
// when it binds none; its bounds into *bounds.
int32_t Level2ChooseKey(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                        const std::vector<Level2ReadKey>& keys, Level2KeyBounds* bounds);
