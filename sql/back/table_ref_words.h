// The words of a bound table reference (sem_walk.h's TRF_* layout, 197
// words) that the optimizer's annotation writes and the program builder
// reads to lay out the table's descriptors, and the words of the records the
// builder's data lists are made from (call status elements, dynamic
// parameters, column places).
#pragma once

#include <cstdint>

#include "sql/back/opt_tree_words.h"

// ---- Table reference ------------------------------------------------------------
// The optimizer's words (opt_tree_words.h) the builder reads: the table's
// identifier, which is also its own key (132), the row bytes (139), the
// chosen path (149: -1 stored order, 132's value the table's key, else an
// index), the key columns' descending flags (152 on), numbers (162 on) and
// offsets in the index row (the path entry's further words, 172 on), and
// the index's words from the dictionary (186 on: its row length, its
// descriptor words 21 and 25). Beside them:
// The value of descriptor word 21; -1 when the statement does not read the
// table through this reference.
constexpr int32_t TRF_ACCESS = 133;
constexpr int32_t TRF_LAYOUT = 192;      // descriptor word 25
constexpr int32_t TRF_NOT_LISTED = 193;  // 1: a descriptor but no entry of the table lists
constexpr int32_t TRF_WORK_AREA = 194;   // 1: the table level needs a 40-byte work area
// Not 0 when the table needs locking or positioning: its descriptor is
// not "plain" (word 17 = 3).
constexpr int32_t TRF_NOT_PLAIN = 195;
constexpr int32_t TRF_INDEX_POSITIONING = 196;  // 1: the table is positioned by its index
constexpr int32_t TRF_INDEX_LENGTH = TRF_INDEX_WORDS;
constexpr int32_t TRF_INDEX_ACCESS = TRF_INDEX_WORDS + 1;
constexpr int32_t TRF_INDEX_LAYOUT = TRF_INDEX_WORDS + 2;
constexpr int32_t TRF_KEY_OFFSETS = TRF_KEY_FURTHER;
constexpr int32_t kIndexKeyColumns = 10;

// ---- Column reference (expression kind 27) ------------------------------------------
// Its byte offset in its table's row and its length field's (-1 none),
// written by whoever lays the row out (a stored table's binding, the
// temporary table's row layout).
constexpr int32_t EXN_ROW_OFFSET = 30;
constexpr int32_t EXN_ROW_LENGTH_FIELD = 32;

// ---- The node's result place (every expression node) --------------------------------
constexpr int32_t EXN_PLACE = 16;         // value offset, -1 not placed
constexpr int32_t EXN_PLACE_FIELD = 17;   // length-field offset
constexpr int32_t EXN_PLACE_LENGTH = 18;  // length

// ---- Dynamic parameter (an element of the statement's dynamic list) ------------------
// The two storage-reference words that take its word's index + 1.
constexpr int32_t EXN_DYNAMIC_A = 34;
constexpr int32_t EXN_DYNAMIC_B = 35;

// ---- Call status element (a record of 8 words) ------------------------------------------
constexpr int32_t CSE_KIND = 0;    // 0 a routine called in an expression; 2 needs the old row
constexpr int32_t CSE_FLAG = 1;    // nonzero: needs the old row as well
constexpr int32_t CSE_ATOMIC = 2;  // 1: descriptor type 4 (atomic), else 5 (trigger)
constexpr int32_t CSE_SYSID = 3;   // the called program's system identification
constexpr int32_t CSE_TABLE1 = 4;  // kind other than 0: up to two table references
constexpr int32_t CSE_TABLE2 = 5;
constexpr int32_t CSE_ROWS = 6;        // bit 0 / bit 1: table 1 / 2 passes its row area
constexpr int32_t CSE_PARAMETERS = 6;  // kind 0: the number of parameters
constexpr int32_t CSE_ENTRY = 7;       // written: program word index of its descriptor entry
constexpr int32_t kCallStatusElementWords = 8;
