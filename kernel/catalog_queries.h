// Catalog look-ups through the thread's operator statements: the names of
// an object by its internal id (DSGetObjectName) and the name of a table's
// column (DSGetColumnName). Each runs under the thread's own session with
// its transaction detached, so that the caller's work is untouched.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

// The name area of DSGetObjectName: column 1 at byte 0 (128 characters),
// column 3 from byte 128, column 7 from byte 384; blank padded.
inline constexpr int32_t OBJECT_NAME_FIRST = 0;
inline constexpr int32_t OBJECT_NAME_SECOND = kSqlMaxNameBytes;
// A fixed offset of the area callers share (column 3 may run up to it),
// not a count of names.
inline constexpr int32_t OBJECT_NAME_THIRD = 384;
inline constexpr int32_t OBJECT_NAME_BYTES = 384;
static_assert(OBJECT_NAME_THIRD >= OBJECT_NAME_SECOND + kSqlMaxNameBytes);
// The column of a row that names its kind (the databank statement: the
// file's sequence number).
inline constexpr int32_t OBJECT_KIND_COLUMN = 2;
// Kinds: -2 a table (STM_MOS_TABLE); below -2 STM_MOS_DOMAIN; -1 and above
// a databank by its logical id, the kind being the sequence number (-1:
// the first row).
inline constexpr int32_t OBJECT_KIND_TABLE = -2;
// Kind -9, a routine with its owner: the area holds its schema (128 bytes
// from 0), its name (128 from 128), its kind word (20 from 256, column 5)
// and its owner's ident name (128 from 276, column 8).
inline constexpr int32_t OBJECT_KIND_ROUTINE_OWNER = -9;
inline constexpr int32_t OBJECT_NAME_KIND_WORD = 256;
inline constexpr int32_t OBJECT_NAME_OWNER = 276;
inline constexpr int32_t ROUTINE_OWNER_NAME_BYTES = 404;
inline constexpr int32_t DOMAIN_IMAGE = -246;
inline constexpr int32_t COLUMN_IMAGE = -247;
inline constexpr int32_t DBSIZE_IMAGE = -248;
inline constexpr int32_t NAME_NOT_FOUND = 1;

// The names of object `id` of `kind` into `names` (`names_bytes` long, at
// least OBJECT_NAME_BYTES, ROUTINE_OWNER_NAME_BYTES for kind -9; column 7
// is cut at its end). 0, 1 when there is no statement or no row, -19040
// without SYS, -18515 without a thread block, -19078 for a short area, or
// the statement's error.
int32_t DSGetObjectName(int32_t* base, int32_t kind, int32_t id, uint8_t* names,
                        int32_t names_bytes);

// Request words of DSGetColumnName.
inline constexpr int32_t COLREQ_STATUS = 0;  // out: 0, the statement's positive status, or an error
inline constexpr int32_t COLREQ_USR = 1;
inline constexpr int32_t COLREQ_TABLE = 2;
inline constexpr int32_t COLREQ_COLUMN = 3;
// The name of column `COLREQ_COLUMN` of table `COLREQ_TABLE`, blank padded
// to 128 characters. A failing run's result vector goes to the caller's.
void DSGetColumnName(int32_t* base, int32_t* request, uint8_t* name);

// A databank by its 128-byte name through the thread's STM_MOS_DBSIZE: 0
// with its logical id in *lid, -12523 when the catalog holds no such
// databank, -19040 without SYS, -18515 without a thread block, or the
// statement's failure (the thread's result vector then goes to `usr`'s).
int32_t DSDatabankByName(int32_t* base, int32_t usr, const uint8_t* name, int32_t* lid);

// Runs the kernel statement of `image` once under the thread's session, its
// transaction detached, made for the run and closed after it: `set` gives
// its parameters (0 or a failure), `row` is called for each row it hands
// back and answers true to stop. 0 (also after the statement's positive end
// status), -19040 without SYS, -18515 without a thread block, or the
// failure (the thread's result vector then goes to `caller`'s).
int32_t DSRunImageQuery(int32_t* base, int32_t caller, int32_t image,
                        const std::function<int32_t(int32_t stm)>& set,
                        const std::function<bool(int32_t stm)>& row);
// Column n's value (without its indicator) into `out`, blank padded to
// `room` bytes; a null or missing column leaves blanks.
void DSColumnPadded(int32_t* base, int32_t stm, int32_t n, uint8_t* out, int32_t room);
