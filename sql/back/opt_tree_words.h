// The words the optimizer reads and writes in the statement tree beside the
// front end's (sem_walk.h, data_change.h): the query, root and expression
// words of the plan; the table-reference words 130 to 196 are
// table_ref_words.h's. Words not named here are the front end's.
#pragma once

#include <cstdint>

#include "sql/back/table_ref_words.h"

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
constexpr int32_t EXN_SF_RUNNING = 27;
constexpr int32_t EXN_SF_CONDITION = 28;

// ---- Statement nodes --------------------------------------------------------------
// SELECT block (28) words the optimizer reads or writes.
constexpr int32_t QSP_KEEP_ORDER = 7;       // 1: its FROM order is kept
constexpr int32_t QSP_NO_UNIQUE = 13;       // copied into the no-unique word (outer join)
constexpr int32_t QSP_NO_REORDER = 14;      // 1: the ordered plan may not reorder
constexpr int32_t QSP_CORRELATED = 21;      // 1: linked into an enclosing level's chain
constexpr int32_t QSP_GROUP_IN_ORDER = 26;  // 1: the grouping comes in order from the path
// 2 in the same word: a DISTINCT statement block without a grouping whose
// rows come in the order of its select items (equal rows one after the
// other), which passes over a row equal to the one before it instead of
// keeping its rows in a sorted table.
constexpr int32_t kDistinctInOrder = 2;
// Query statement (21): word 6 the set-key list.
constexpr int32_t QST_SET_KEYS = 6;
// Set operation (27): word 4 1 when it keeps duplicates.
constexpr int32_t SOP_ALL = 4;
// Root (0): the temporary tables (15), the mark of a MIN or MAX
// read along an index and its level (40, 41: 13 and 14 hold the front
// end's result columns and version), and the mark that a comparison has a
// subquery operand (49).
constexpr int32_t ROOT_EARLY_STOP = 40;
constexpr int32_t ROOT_STOP_LEVEL = 41;
constexpr int32_t ROOT_TEMPORARY = 15;
constexpr int32_t ROOT_SUBQUERY_COMPARISON = 49;
