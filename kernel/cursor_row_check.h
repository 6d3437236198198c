// DSChkStmOp: the check of an execute-at-cursor request's two statements
// (a cursor and a positioned update or delete), and the positioned
// statement put on the requested row of the cursor's last block of rows:
// the row read again by its key into its first record block. The cursor's
// row list (STM LRID) holds LRIDSZ words of pairs, two a row, each the
// byte offset (from the list's start) and the length of the row's key,
// which lie behind the pairs; a pair of zeros names no row.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Request words.
inline constexpr int32_t ROWCHK_STATUS = 0;
inline constexpr int32_t ROWCHK_USR = 1;
inline constexpr int32_t ROWCHK_ROW = 3;
// Descriptor words of a section: the statement kind, the storage byte
// offset of the row identifier of the row a cursor stands on.
inline constexpr int32_t SD_STATEMENT_KIND = 1;
inline constexpr int32_t SD_ROW_ID_OFFSET = 16;
// Statement kinds of the positioned statements.
inline constexpr int32_t KIND_UPDATE_ONE = 5;
inline constexpr int32_t KIND_DELETE_ONE = 8;

// 0, or the refusal (also in the session's RVEC_RCODE and request word 0).
int32_t DSChkStmOp(int32_t* base, int32_t* request, int32_t cursor, int32_t stm);

// A cursor whose fetch left it on no row (a scrollable one before its
// first row or past its last, where it may move on from): its first
// table's record gets a key of no row, which DSChkStmOp refuses as a
// cursor on no row. A key column is never null, so no stored key starts
// with the null byte. A cursor of a kind that takes no positioned change
// is left as it is: its first record may be its scan's place.
void DSCursorOffRow(int32_t* base, int32_t cursor);
