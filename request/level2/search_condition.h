// A record-interface handle's search condition (code 33): the client's
// condition entries made into a tree kept in the handle (L2H_CONDITION),
// tested on each row a read comes to.
//
// Condition entries lie in the request's data area like value entries:
// entry e, its next sibling in word e-1 (0 ends), its first child in word
// e, the operator in e+1, the column in e+2, the value's length in e+4,
// its byte offset in the area in e+6, its scale in e+8 and its client type
// in e+11. Siblings all hold (AND). Operator 0 is a group that holds when
// any of its children holds (OR), -1 one that holds when all of them do.
// Operators 1-16 are "EQ NU BW GE GT LE LT NE NN NB CO NC L4 N4 L5 N5":
// the comparisons take the value converted into the column's stored form
// and compare the stored bytes, a varying column's characters of the
// shorter length and then the lengths (no row's null passes them); 3 and
// 10-12 (begins with, does not, contains, does not) take a text of the
// value's length and test a fixed character column's text without its
// trailing blanks, a varying one's as it is; the LIKE patterns 13-16 (15
// and 16 as 13 and 14) are compiled as the check and view programs compile
// theirs (patterns.h) and match a fixed column's text with its pad blanks,
// as SQL's LIKE does; 2 and 9 are the null tests and take no value.
#pragma once

#include <cstdint>
#include <vector>

#include "request/level2/row_values.h"

// Makes the condition of the entries from `first` (0: none) the handle's,
// freeing the one it had. 0, or a kernel number: -19078 for an entry
// outside the area, a chain that does not end or a column the table does
// not have or a condition that would keep more than 16 MB, -19102 for an
// operator outside the list or a text operator on a numeric column, -93
// for a pattern that does not compile, -11002 without storage. What a
// test keeps is bounded by its column (search_condition.cc).
int32_t Level2PutCondition(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                           int32_t reclen, int32_t* area, int32_t area_words, int32_t first);
// Whether `row` passes the handle's condition (every row without one).
bool Level2ConditionHolds(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                          const uint8_t* row, int32_t reclen);

// The limits the handle's condition puts on `key`, the column that leads
// the table's key: the stored bytes its rows' values start at (`lower`)
// and end at (`upper`, `upper_inclusive` whether a value equal to it is
// inside), each empty when the condition sets none. Only tests that every
// row found must pass count: the top chain's and its all-of groups'
// comparisons EQ, GE, GT, LE and LT of that column.
struct Level2KeyRange {
  std::vector<uint8_t> lower, upper;
  bool upper_inclusive = true;
};
Level2KeyRange Level2KeyLimits(int32_t* base, int32_t h, const Level2Column& key);
