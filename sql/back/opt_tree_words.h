// The words the optimizer reads and writes in the statement tree beside the
// front end's (sem_walk.h, data_change.h): the table-reference words 130 to
// 193 that carry a table's figures, its number and its chosen access path
// to the program builder, and the query, root and expression words of the
// plan. Words not named here are the front end's.
#pragma once

#include <cstdint>

// ---- Table reference (197 words) ------------------------------------------------
constexpr int32_t TRF_FIRST_INDEX_ONLY = 131;  // 1: only its first index is loaded
constexpr int32_t TRF_IDENT = 132;             // the table identifier
constexpr int32_t TRF_TEMP_KIND = 134;         // 4 for a temporary table
constexpr int32_t TRF_TEMP_USE = 135;          // 2 and 3: a reference a FOR UPDATE list ignores
constexpr int32_t TRF_ROWS = 136;              // row count, -1 none (filled before costing)
constexpr int32_t TRF_KEY_LENGTH = 137;
constexpr int32_t TRF_COLUMN_COUNT = 138;
constexpr int32_t TRF_ROW_BYTES = 139;
constexpr int32_t TRF_TEMP_WORDS = 140;      // 140-144 of a temporary table: 0, -1, 0, 0, -1
constexpr int32_t TRF_NEEDED_KNOWN = 145;    // 1: 146 lists every column the statement reads
constexpr int32_t TRF_NEEDED = 146;          // list of column numbers
constexpr int32_t TRF_REQUIRED_INDEX = 147;  // an index the statement requires, 0 none
constexpr int32_t TRF_NUMBER = 148;          // the table's number in the statement
constexpr int32_t TRF_PATH = 149;  // chosen index id; -1 stored order; a path entry while fixed
constexpr int32_t TRF_DIRECTION = 150;        // 1: the key is read backwards
constexpr int32_t TRF_INDEX_ONLY = 151;       // 1: the index alone gives every column read
constexpr int32_t TRF_KEY_DESCENDING = 152;   // 152-161 descending flag of key column j
constexpr int32_t TRF_KEY_COLUMNS = 162;      // 162-171 key column j
constexpr int32_t TRF_KEY_FURTHER = 172;      // 172-181 the dictionary's further word j
constexpr int32_t TRF_KEY_CONJUNCTS = 182;    // AND tree bounding the key
constexpr int32_t TRF_UNIQUE = 183;           // 1: one row at most per outer row
constexpr int32_t TRF_RANGE_CONJUNCTS = 184;  // AND tree narrowing the range
constexpr int32_t TRF_RESIDUAL =
    185;  // AND tree on each fetched row (a temporary table: its condition)
constexpr int32_t TRF_INDEX_WORDS = 186;  // 186-188 the index's descriptor words
constexpr int32_t TRF_DATA_PAGE = 189;    // page sizes in bytes (2048 for temporary tables)
constexpr int32_t TRF_INDEX_PAGE = 190;
constexpr int32_t TRF_LEVELS = 191;  // levels of the table's own tree, -1 to compute

// ---- Expression nodes -----------------------------------------------------------
constexpr int32_t EXN_JOIN_MARK = 4;    // the join node of an ON conjunct, 0 WHERE, -1 left out
constexpr int32_t EXN_CLASS = 7;        // a column reference: 5 own block, 6 outer
constexpr int32_t EXN_RANGE_MARK = 25;  // 1 on a range conjunct
// Subquery predicate (EXISTS, kind 22): 22 the subquery, 23 1 negated.
constexpr int32_t EXN_NEGATED = 23;
// A set function (16-20): 22 DISTINCT, 23 the argument, 24 its level
// (COUNT(*)), 26 a DISTINCT target, 27 and 28 the running value and
// condition of a MIN or MAX read along an index, 29 -2 when grouped.
constexpr int32_t EXN_SF_DISTINCT = 22;
constexpr int32_t EXN_SF_ARGUMENT = 23;
constexpr int32_t EXN_SF_LEVEL = 24;
constexpr int32_t EXN_SF_TARGET = 26;

// ---- Statement nodes --------------------------------------------------------------
// SELECT block (28) words the optimizer reads or writes.
constexpr int32_t QSP_KEEP_ORDER = 7;       // 1: its FROM order is kept
constexpr int32_t QSP_NO_UNIQUE = 13;       // copied into the no-unique word (outer join)
constexpr int32_t QSP_NO_REORDER = 14;      // 1: the ordered plan may not reorder
constexpr int32_t QSP_CORRELATED = 21;      // 1: linked into an enclosing level's chain
constexpr int32_t QSP_GROUP_IN_ORDER = 26;  // 1: the grouping comes in order from the path
// Query statement (21): word 6 the set-key list.
constexpr int32_t QST_SET_KEYS = 6;
// Set operation (27): word 4 1 when it keeps duplicates.
constexpr int32_t SOP_ALL = 4;
// Root (0): the temporary tables (15), the early-stop mark of a MIN or MAX
// read along an index and its level (40, 41: 13 and 14 hold the front
// end's result columns and version), and the mark that a comparison has a
// subquery operand (49).
constexpr int32_t ROOT_EARLY_STOP = 40;
constexpr int32_t ROOT_STOP_LEVEL = 41;
constexpr int32_t ROOT_TEMPORARY = 15;
constexpr int32_t ROOT_SUBQUERY_COMPARISON = 49;
