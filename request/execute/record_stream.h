// The log read as a record stream through a session's kernel work area
// (the scan handle code 78 hands out), one transaction at a time. Each
// takes the request from word 1 (`block`), the words received and the
// session the dispatcher found. Request words: 4 the session, 5 the scan
// handle, 8 the words the request carries after word 5 (its room), 9 a
// transaction, 11 a databank's logical id and 12 a table number. A word 9
// not 0, or a scan that follows no transaction, sets what the scan follows
// from words 9, 11 and 12; transaction 0 follows the next record's, a
// databank or table 0 is any. The databank is compared for every record
// kind, the table number only for records of a table (kinds 1-11, 23, 24).
//  107: the next record of the scan's transaction. Word 3: 0 a record, 1
//       its transaction's end (kind 21; the scan follows no transaction
//       afterwards), 2 no record left, a databank kernel failure c as
//       c - 16140, -19039 a handle that is no work area of the session's,
//       -19073 one of another kind. Out: 6 the reply's words after word 6
//       (10 and the record's byte words, 0 without a record), 9 the
//       transaction, 10 the record kind, 11 the databank, 12 the table
//       number, 13 the record's bytes, 14 its key length, 15 its record
//       length (kinds outside 1-24: words 11-15 0), for kinds 1-4 the
//       bytes from word 16 (the log record from its word 10) when they fit
//       the room (room x 4 - 40 bytes) and the request.
//  108: as 107, the records collected into the reply up to the room, the
//       end of the transaction (its kind-21 record included, status 1) or
//       the log's end (2; 0 when the room is full). Out: 6 the reply's
//       words after word 8, 7 the records, from word 9 each record as
//       {its words, transaction, kind, databank, table number, bytes, key
//       length, record length} and its bytes. A record that does not fit
//       stays for the next request, unless it is the first: then it comes
//       without its bytes (its entry of 8 words, its byte count as it is).
// The channel runs the request in interrupt mode 2 (a cancel reaches the
// databank kernel's reads). A request too short for its words (107: 16,
// the reply of a record without bytes; 108: 12) is -16183.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

inline constexpr int32_t STREAM_RECORD = 0;
inline constexpr int32_t STREAM_TRANSACTION_END = 1;
inline constexpr int32_t STREAM_AT_END = 2;

void DSStreamNext(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSStreamRecords(int32_t* base, int32_t* block, int32_t words, int32_t usr);
