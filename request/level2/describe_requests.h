// The record interface's descriptions of an open handle's table and
// columns. Each takes the request from word 1 (`block`), the words received
// and the session the dispatcher found; word 3 answers the level-2 reply
// code (error_codes.h), word 4 the kernel number behind a failure. A
// handle that is no record handle of the session's is -84 (word 4 -19039).
//   13: word 5 the session, 6 the handle, 7 a column number. Out, each in
//       its word's first bytes (blanks behind): 8 "*" when the column is in
//       the primary key, 9 "*" when it is in a unique key (else blanks), 10
//       its class letter of "CNIF" and "N" when it may be null (else a
//       blank); 11 its length, 12 its scale (-1 a float column). A column
//       number the table does not have: -84.
//   14: word 4 the session, 5 the handle. Out: words 10-14 the table's
//       schema and 15-19 its name (their first 18 bytes, blank padded),
//       word 20 1 unless the table is a base table.
#pragma once

#include <cstdint>

void DSLv2DescribeColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DescribeTable(int32_t* base, int32_t* block, int32_t words, int32_t usr);
