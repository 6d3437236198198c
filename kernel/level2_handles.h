// The record interface's handles and the table descriptions they share:
// their word layouts, which the record interface builds and the kernel's
// statement close gives back (a handle's close, its level's end, the
// session's logout all go through it).
//
// A handle is a 46-word statement block: the 32 STM words, then the words
// below; word 32 names the handle itself, which tells a handle from any
// other statement. A description is one per table or view, on SYS
// LVL2_OTCB's bucket of its id, shared by every handle on the table: its use
// count is the handles that name it, and the last handle's close frees it.
// The use counts change under the list's bucket semaphore.
#pragma once

#include <cstdint>

// Handle words after the STM words.
inline constexpr int32_t L2H_SELF = 32;
inline constexpr int32_t L2H_PRIVILEGES = 33;
inline constexpr int32_t L2H_DESCRIPTION = 34;
inline constexpr int32_t L2H_UPDATE_FLAGS = 35;  // a byte a column: 255 may be updated
inline constexpr int32_t L2H_VALUE_AREA = 36;
inline constexpr int32_t L2H_READ_LIST = 37;
inline constexpr int32_t L2H_UPDATE_LIST = 38;
inline constexpr int32_t L2H_INSERT_LIST = 39;
inline constexpr int32_t L2H_CONDITION = 40;
inline constexpr int32_t L2H_MARKS = 41;
inline constexpr int32_t L2H_PATTERNS = 42;
// The handle's record area: word 0 its position (L2R_*), word 1 the
// record's bytes, the row from word 2 (row_requests.cc).
inline constexpr int32_t L2H_RECORD = 43;
// The table the handle holds open between its requests (a work table from
// its open on, a base table from its first load to the sort that ends it):
// a block of the record block's words, 0 when none. The request interface
// gives it back through the kernel's `level2_release` service.
inline constexpr int32_t L2H_TABLE = 44;
// The access kind its open mode gives the handle's table: 4 (read) for
// mode 1, 3 (write) for mode 2, 1 (the table to itself) for mode 3.
inline constexpr int32_t L2H_ACCESS = 45;
inline constexpr int32_t L2H_WORDS = 46;

// Description words.
inline constexpr int32_t L2D_LINK = 0;
inline constexpr int32_t L2D_TABLE = 1;
inline constexpr int32_t L2D_KIND = 2;  // 1 base table, 2 view
inline constexpr int32_t L2D_KEYS = 3;
inline constexpr int32_t L2D_PRIMARY = 4;
inline constexpr int32_t L2D_COLUMNS = 5;
inline constexpr int32_t L2D_CONDITIONS = 6;
inline constexpr int32_t L2D_PROGRAM = 7;
inline constexpr int32_t L2D_VALUE_BLOCK = 8;
inline constexpr int32_t L2D_VALUE_AREA = 9;
inline constexpr int32_t L2D_RECORD_LENGTH = 10;  // the table's record bytes
inline constexpr int32_t L2D_CHECKS = 11;
inline constexpr int32_t L2D_KEY_AREA = 12;
inline constexpr int32_t L2D_BASE_COLUMNS = 13;
inline constexpr int32_t L2D_COLUMN_COUNT = 14;
inline constexpr int32_t L2D_KEY_COUNT = 15;
inline constexpr int32_t L2D_USECOUNT = 16;
inline constexpr int32_t L2D_KEY_LENGTH = 17;  // the table's key bytes
// A view's description: the view's id (its bucket key; L2D_TABLE names the
// base table whose rows it shows) and the program of the view's stored
// conditions, which every row read or written through it must hold (words
// as L2D_PROGRAM's and L2D_VALUE_AREA's). All 0 for a table.
inline constexpr int32_t L2D_VIEW = 18;
inline constexpr int32_t L2D_VIEW_PROGRAM = 19;
inline constexpr int32_t L2D_VIEW_VALUES = 20;
inline constexpr int32_t L2D_WORDS = 21;

// Column descriptor words (76 bytes), chained from L2D_COLUMNS newest first.
inline constexpr int32_t L2C_LINK = 0;
inline constexpr int32_t L2C_BASE_NUMBER = 1;
inline constexpr int32_t L2C_NUMBER = 2;
inline constexpr int32_t L2C_KEY_POSITION = 3;  // in the primary key, 0 none
inline constexpr int32_t L2C_OFFSET = 4;
inline constexpr int32_t L2C_LENGTH = 5;
inline constexpr int32_t L2C_SCALE = 6;  // -1 a float column
inline constexpr int32_t L2C_STORAGE = 7;
inline constexpr int32_t L2C_CHARACTER = 8;  // 1 character, 2 numeric
inline constexpr int32_t L2C_CLASS = 9;      // 1-4: "CDIF"
inline constexpr int32_t L2C_NULL = 10;      // 1 nullable, 2 not
inline constexpr int32_t L2C_DOMAIN = 11;
inline constexpr int32_t L2C_UNIQUE = 12;  // 1 in a unique constraint's or index's key
inline constexpr int32_t L2C_NAME = 13;    // 18 bytes
// A varying character column's: the bytes of its length field behind its
// characters (the record's last bytes of the column); 0 a fixed column.
inline constexpr int32_t L2C_LENGTH_FIELD = 18;
inline constexpr int32_t L2C_BYTES = 76;

// Key descriptor words (32 bytes), chained from L2D_KEYS in key order:
// its table, the key's id (a work table's -1), kind, its key and entry
// lengths, its area's offset and its id again (a work table's: the client's
// key figure).
inline constexpr int32_t L2K_LINK = 0;
inline constexpr int32_t L2K_TABLE = 1;
inline constexpr int32_t L2K_KEY = 2;
inline constexpr int32_t L2K_KIND = 3;  // 1 primary, 2 other
inline constexpr int32_t L2K_FIRST = 4;
inline constexpr int32_t L2K_LENGTH = 5;
inline constexpr int32_t L2K_AREA = 6;
inline constexpr int32_t L2K_THIRD = 7;
inline constexpr int32_t L2K_BYTES = 32;

// A record-interface handle: a block of L2H_WORDS whose word 32 names it.
bool DSIsLevel2Handle(int32_t* base, int32_t stm);
// Frees what handle `stm` holds of its own and lowers its description's use
// count, freeing the description with its chains at 0; the handle's self
// word is cleared. A table the handle holds is given back first through
// the request interface's service (its answer returned). 0 and nothing
// done for a statement that is no handle.
int32_t DSLevel2Release(int32_t* base, int32_t usr, int32_t stm);
// The catalog object a description is of: its view, else its table.
int32_t DSLevel2Object(int32_t* base, int32_t description);
// The key a description goes on its bucket by: its object's id, or for a
// work table (id -1) the description's own index.
int32_t DSLevel2Key(int32_t* base, int32_t description);
// Lowers `description`'s use count under its bucket's semaphore, taking it
// off the bucket and freeing it with its chains at 0.
void DSLevel2Drop(int32_t* base, int32_t description);
// Frees a description and its chains (not on any bucket).
void DSLevel2FreeDescription(int32_t* base, int32_t description);
