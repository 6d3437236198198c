// The words 130 to 196 of a bound table reference (197 words; words 0 to
// 129 are the front end's, sem_walk.h's TRF_*): the table's figures, its
// number and its chosen access path, which the optimizer writes and the
// program builder reads, and the builder's own words for the table's
// descriptors. One header for both, so that a word has one meaning. Beside
// them, the words of the records the builder's data lists are made from
// (column places, dynamic parameters, call status elements).
#pragma once

#include <cstdint>

#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trigger_binding.h"

// ---- Table reference: the plan (the optimizer writes, the builder reads) --------
// 130: a column of the table is tested in an outer join's ON condition
// (the optimizer finds that from the join itself and leaves the word 0).
constexpr int32_t TRF_OUTER_JOINED = 130;
constexpr int32_t TRF_FIRST_INDEX_ONLY = 131;  // 1: only its first index is loaded
// The table identifier, which is also its own key's number: -1 none (a
// temporary table), -2 made unique by the program builder.
constexpr int32_t TRF_IDENT = 132;
constexpr int32_t TRF_TEMP_KIND = 134;  // 4 for a temporary table
// The mode word: copied into the builder's table-access frame (1: no row
// lock); 2 and 3 mark a reference a FOR UPDATE list ignores.
constexpr int32_t TRF_TEMP_USE = 135;
constexpr int32_t TRF_ROWS = 136;  // row count, -1 none (filled before costing)
constexpr int32_t TRF_KEY_LENGTH = 137;
constexpr int32_t TRF_COLUMN_COUNT = 138;
constexpr int32_t TRF_ROW_BYTES = 139;       // bytes of its row; -1 none (longest row)
constexpr int32_t TRF_NEEDED_KNOWN = 145;    // 1: 146 lists every column the statement reads
constexpr int32_t TRF_NEEDED = 146;          // list of column numbers
constexpr int32_t TRF_REQUIRED_INDEX = 147;  // an index the statement requires, 0 none
constexpr int32_t TRF_NUMBER = 148;          // the table's number in the statement
// The path: -1 stored order, 132's value the table's own key, else an
// index; while the MIN and MAX rewrite fixes it, a path entry's number.
constexpr int32_t TRF_PATH = 149;
constexpr int32_t TRF_DIRECTION = 150;        // 1: the key is read backwards
constexpr int32_t TRF_INDEX_ONLY = 151;       // 1: the index alone gives every column read
constexpr int32_t TRF_KEY_DESCENDING = 152;   // 152-161 descending flag of key column j
constexpr int32_t TRF_KEY_COLUMNS = 162;      // 162-171 key column j
constexpr int32_t TRF_KEY_FURTHER = 172;      // 172-181 the key column's offset in the index row
constexpr int32_t TRF_KEY_CONJUNCTS = 182;    // AND tree bounding the key
constexpr int32_t TRF_UNIQUE = 183;           // 1: one row at most per outer row
constexpr int32_t TRF_RANGE_CONJUNCTS = 184;  // AND tree narrowing the range
// AND tree on each fetched row (a temporary table: its condition).
constexpr int32_t TRF_RESIDUAL = 185;
// 186-188 the index's descriptor words: its row length, its descriptor
// words 21 and 25.
constexpr int32_t TRF_INDEX_WORDS = 186;
constexpr int32_t TRF_DATA_PAGE = 189;  // page sizes in bytes (2048 for temporary tables)
constexpr int32_t TRF_INDEX_PAGE = 190;
constexpr int32_t TRF_LEVELS = 191;  // levels of the table's own tree, -1 to compute
// The block's MIN and MAX set functions over the table: the mark (cleared
// when another set function rules the rewrite out) and their list, copied
// from the binding's words (sem_walk.h's TRF_MINMAX, TRF_MINMAX_LIST).
constexpr int32_t TRF_MIN_MAX_MARK = 192;
constexpr int32_t TRF_MIN_MAX_LIST = 193;

// A temporary table's own condition (a grouped view's HAVING, which the
// view's optimization left on the table it groups into): the residual
// the plan of the block reading the table fixes is joined with it.
constexpr int32_t TRF_OWN_CONDITION = 105;
// The query that fills a materialized view's temporary table read beside
// other FROM items (0 none): walked before the block that reads it.
constexpr int32_t TRF_FILLED_BY = 106;

// ---- Table reference: the program builder's own words ---------------------------
// The value of descriptor word 21; -1 when the statement does not read the
// table through this reference.
constexpr int32_t TRF_ACCESS = 133;
constexpr int32_t TRF_WORK_AREA = 140;  // 1: the table level needs a 40-byte work area
// 141-143: three flags; the descriptor is "plain" (word 17 = 3) only when
// all three are clear (no locking, no positioning).
constexpr int32_t TRF_PLAIN_FLAGS = 141;
constexpr int32_t kPlainFlags = 3;
constexpr int32_t TRF_INDEX_POSITIONING = 144;  // not 0: the table is positioned by its index
constexpr int32_t TRF_LAYOUT = 194;             // descriptor word 25
constexpr int32_t TRF_NOT_LISTED = 195;         // 1: a descriptor but no entry of the table lists
// An UPDATE's target whose own key the SET changes and that no unique key
// reads: the temporary table its rows are copied into first (0 none).
constexpr int32_t TRF_UPDATE_COPY = 196;
constexpr int32_t TRF_INDEX_LENGTH = TRF_INDEX_WORDS;
constexpr int32_t TRF_INDEX_ACCESS = TRF_INDEX_WORDS + 1;
constexpr int32_t TRF_INDEX_LAYOUT = TRF_INDEX_WORDS + 2;
// Its key length, which the index's descriptor word 25 holds.
constexpr int32_t TRF_INDEX_KEY_LENGTH = TRF_INDEX_LAYOUT;
constexpr int32_t TRF_KEY_OFFSETS = TRF_KEY_FURTHER;
constexpr int32_t kIndexKeyColumns = 10;

// A column reference's place in its row (EXN_ROW_OFFSET and
// EXN_ROW_LENGTH_FIELD) is named in sem_walk.h, where the binding sets it.

// ---- The node's result place (every expression node) --------------------------------
constexpr int32_t EXN_PLACE = 16;         // value offset, -1 not placed
constexpr int32_t EXN_PLACE_FIELD = 17;   // length-field offset
constexpr int32_t EXN_PLACE_LENGTH = 18;  // length

// ---- Dynamic parameter (an element of the statement's dynamic list) ------------------
// The two storage-reference words that take its word's index + 1.
constexpr int32_t EXN_DYNAMIC_A = 34;
constexpr int32_t EXN_DYNAMIC_B = 35;

// The call status element's words: sql/front/analysis/trigger_binding.h (the front
// end makes one per trigger of a data change).
