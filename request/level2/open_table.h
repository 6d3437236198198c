// The record interface's table open (code 19) and handle close (code 2).
// Each takes the request from word 1 (`block`), the words received and the
// session the dispatcher found; word 3 answers the level-2 reply code
// (error_codes.h), word 4 the kernel number behind a failure.
//   19: word 6 the session; 10 the open mode (1, 2 or 3); 12-21 the table's
//       name, 38 bytes: "schema.table", or a table of the schema the
//       current level names; 24 the words the reply may describe the table
//       in. Out: 5 2, 7 the handle, 8 the privilege set (bit 0 DELETE, 1
//       INSERT, 2 LOAD, 3 SELECT, 4 UPDATE), 9 the table's id, 11 its
//       primary key's id (-1 none); 22 the reply's words past word 21
//       (3 after a failure), 23 the names' offset from word 22 (6n + 4),
//       25 the columns n, from 26 n entries of 6 words (number, length,
//       scale (-1 float), storage bytes, class 1-4 "CDIF", 1 when it may be
//       updated), then the n names of 18 bytes.
//   2:  word 4 the session, 5 the handle; out 6 the close's result.
//   20: a work table: word 5 the session, 7 the open mode (as 19), 10 the
//       key figure, 11 the first column entry of the area from word 13
//       (counted from 0 there), chained through word e-1: e the record
//       offset, e+1 length, e+2 scale, e+3 storage bytes, e+4 class 1-4,
//       e+5 1 for a key column. The key is the record's leading bytes (its
//       columns inside it, the others behind it). Out: 7 the handle, 8 the
//       privilege set (every bit), 9 -1. The table is made at the handle's
//       first use and dropped with its close.
#pragma once

#include <cstdint>

void DSLv2Open(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2Close(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2OpenWorkTable(int32_t* base, int32_t* block, int32_t words, int32_t usr);
