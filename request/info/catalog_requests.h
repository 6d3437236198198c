// Requests of tools that read the catalog through the kernel's own
// statements, and the two the administrator alone may make. Each takes the
// request from word 1 (`block`), the words received and the session the
// dispatcher found; a request too short for the words it names is -16183
// with nothing done, a failure stands in the session's result vector.
//  102: the session logged in again as its own ident (the request carries
//       no other): the login's administrator check run again on the
//       session's name, so a membership granted or revoked since the
//       connect counts (not the administrator: -12506); then the catalog's
//       information rows read; word 5 out their number, words 6-7 the first
//       8 bytes of the "CATALOG VERSION" row's value (blanks without one).
//  104 (kernel_restart.cc): words 6-69 the user name and password (blank
//       padded); only the administrator (else -12506), and only while no
//       other session is logged in and no other request is inside the
//       kernel (-18244, as taking the database alone). The caller is
//       logged out, the kernel restarted and the caller connected again
//       with the name and password: word 3 the connect's status, word 4
//       the new session, 5 its level (0 both when it failed). A restart
//       that fails stops the system (-2) and answers its failure.
//  105: word 5 an object's id; out word 6 its id, 7 its kind number (the
//       dictionary's 1-22, 0 for a kind word it does not know), 8-39 its
//       schema and 40-71 its name, 128 bytes each, blank padded. No such
//       object: -16101.
//  109: word 5 a table's id, 6 a column number; out words 7-38 the
//       column's name, 128 bytes blank padded. No such column: -19048.
//  110: word 5 a name's length (1-128), 6 a kind number (1-22), the name
//       from word 7; out word 5 the number of objects of that name and kind
//       in every schema, 6 the first one's id (0 when none).
//  111: word 5 a table's id, 6 a name's length (1-128), the name from word
//       7; out word 5 the id of the table's column of that name. No such
//       column: -19048.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

inline constexpr int32_t CATALOG_NAME_BYTES = kSqlMaxNameBytes;

// The object of `id` through the catalog statement 105 runs: 0 with its
// kind number (0 for a kind word the dictionary does not know), schema and
// name (128 bytes each, blank padded); -16101 no such object, or the
// statement's failure.
int32_t DSObjectById(int32_t* base, int32_t usr, int32_t id, int32_t* kind, uint8_t* schema,
                     uint8_t* name);

void DSReloginReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSRestartReq(int32_t* base, int32_t* block, int32_t words, int32_t usr, int32_t cha);
void DSObjectByIdReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSColumnNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSObjectsByNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSColumnByNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr);
