// The record interface's row and handle requests on a handle code 19
// opened. Each takes the request from word 1 (`block`), the words received
// and the session the dispatcher found; word 3 answers the level-2 reply
// code (error_codes.h), word 4 the kernel number behind a failure.
//
// Client value entries lie in the request's data area, addressed by their
// word e counted from the area's first word and chained through word e-1
// (0 ends): e the column number, e+1, e+2, e+3 and e+5 the column's record
// offset, length, scale and class (written by the server), e+6 the value's
// byte offset in the area (12 or more: past words 0-2), e+8 its scale, e+10 its length, e+11 its
// type (row_values.h). A first entry of -4 moves the values as raw bytes in the column list's order
// from the area's word 3 (its word 2 the room in words counted from word 0); 0 moves none.
//   12: 6 user, 7 handle, 8 first entry, the area from word 9 (word 9 its
//       words): the search's next row read. Positive reply 100: no row.
//   22, 23: mode 3 (1 insert, 2 load, 3 read, 4 update), 6 user, 7 handle,
//       8 first column entry, 9 first value entry, the area from word 11:
//       the mode's column list set, then 12 (22) or 34 (23); out 10 = 1.
//   34: mode 3, 6 user, 7 handle, 8 first entry, the area from word 9.
//       Mode 2 loads the row (the table taken to itself until the sort);
//       modes 1 and 4, 6 and 10 are refused while a load is open (-19077).
//   30: 5 user, 6 handle, 7 first entry, the area from word 8: search
//       values (the rows whose named columns hold them), read from the
//       table's start.
//   33: 5 user, 6 handle, 7 first condition entry (search_condition.h),
//       8 first entry of an update list (0 none), 9 first value entry (as
//       30), the area from word 12: the search replaced; out 10, 11 = 1.
//   98: 9 user, 10 handle, the area from word 12 (word 12 its words, 14
//       the room): words 5 and 6 both set, search values raw (as 30 with
//       -4); else the condition of the entries from word 7 (as 33 with no
//       update list and no values). Then, while the handle has no read
//       list, the list of the entries from word 11 (0: none, every column),
//       and the first row found read raw (as 12 with -4).
//   6, 10: 6 user, 7 handle: the current row, or every row, deleted.
//   24: 4 user, 5 handle, 6 tag: a mark pushed; 7, 21: 4 user, 5 handle,
//       out 6 the tag: the oldest (7) or newest (21) mark taken back.
//   27: 4 user, 5 handle: the search dropped.
//   32: 6 user, 7 handle: the rows loaded (34 mode 2) built into the
//       table in key order; reply 1 when rows of one key were met (the
//       first kept). A base table is held from its first load to its sort;
//       a work table (20) from its first use to its handle's close.
#pragma once

#include <cstdint>

void DSLv2ReadValues(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2ListAndRead(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2ListAndWrite(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2Write(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2SearchValues(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2SearchCondition(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2PositionAndRead(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DeleteRow(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DeleteAll(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2PushMark(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2OldestMark(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2NewestMark(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2ResetSearch(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2Sort(int32_t* base, int32_t* block, int32_t words, int32_t usr);
// The table handle `h` holds between its requests given back (the kernel's
// level2_release service, at the handle's close): a load left open built
// into the table, the table closed, a work table dropped. 0, or the failure
// of the load's end (the first) or of the close.
int32_t DSLv2ReleaseTable(int32_t* base, int32_t usr, int32_t h);

// A handle holds its table (L2H_TABLE) from its open to its close with the
// access kind of its open mode (L2H_ACCESS: 4 reads, 3 writes, 1 the table
// to itself): 0, or the failure of the open (a table another session holds
// in a kind that excludes it, -16001). Nothing for a work table (held from
// its first use) or a view that serves no rows.
int32_t DSLv2HoldTable(int32_t* base, int32_t usr, int32_t h);
