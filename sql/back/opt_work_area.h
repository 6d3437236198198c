// The optimizer's records and its layout of the compile context's phase
// work area (OptWorkArea): query levels, the conjunct table, the access-path
// table and its candidates, join steps, the frame stack and the graph-node
// pool. Everything lives for one run of qodrive; nothing is allocated while
// the walk runs but the two path tables.
#pragma once

#include <cstdint>

#include "sql/back/opt_sets.h"

struct SqlCompileCtx;

constexpr int32_t kOptMaxLevels = 46;
constexpr int32_t kOptMaxConjuncts = 512;
constexpr int32_t kOptMaxTables = 256;
constexpr int32_t kOptKeyColumns = 10;
constexpr float kOptFrameUnset = -4999999.5f;

// Work-area modes: a query, a searched DELETE, a searched UPDATE, an INSERT.
constexpr int32_t kOptModeQuery = 21;
constexpr int32_t kOptModeDelete = 22;
constexpr int32_t kOptModeUpdate = 24;
constexpr int32_t kOptModeInsert = 26;

// ---- Frames ---------------------------------------------------------------------
// Classes of an analysed expression's frame.
constexpr int32_t kFrameColumn = 0;
constexpr int32_t kFrameLiteral = 1;
constexpr int32_t kFrameValue = 2;
constexpr int32_t kFrameBlock = 3;
constexpr int32_t kFramePredicate = 4;
constexpr int32_t kFrameCase = 6;
// Words: 0 class, 1 cost (float bits); then by class.
constexpr int32_t FRM_CLASS = 0;
constexpr int32_t FRM_COST = 1;
constexpr int32_t FRM_COL_NODE = 2;  // column: node, table number, column, outer-join flag
constexpr int32_t FRM_COL_TABLE = 3;
constexpr int32_t FRM_COL_COLUMN = 4;
constexpr int32_t FRM_COL_FLAG = 5;
constexpr int32_t FRM_LIT_VALUE = 2;  // literal: a double in words 2-3
constexpr int32_t FRM_VAL_FLAG = 2;   // value: 1 for every kind but a host parameter
constexpr int32_t FRM_BLK_ROWS = 2;   // block: rows (float), valid, receiving level
constexpr int32_t FRM_BLK_VALID = 3;
constexpr int32_t FRM_BLK_LEVEL = 4;
constexpr int32_t FRM_PRED_NODES = 2;  // predicate: OptSetNodes in words 2-18

float FrameCost(const OptFrame& f);
void SetFrameCost(OptFrame* f, float cost);
double FrameLiteral(const OptFrame& f);
void SetFrameLiteral(OptFrame* f, double v);
float FrameFloat(const OptFrame& f, int32_t word);
void SetFrameFloat(OptFrame* f, int32_t word, float v);
inline uint8_t* FrameNodes(OptFrame* f) {
  return reinterpret_cast<uint8_t*>(&f->w[FRM_PRED_NODES]);
}
inline const uint8_t* FrameNodes(const OptFrame* f) {
  return reinterpret_cast<const uint8_t*>(&f->w[FRM_PRED_NODES]);
}
OptFrame NewFrame(int32_t cls);

// ---- Conjuncts --------------------------------------------------------------------
struct OptPredEntry {
  int32_t clause;     // 0 WHERE or a condition walked as one, 1 HAVING, 2 list items
  int32_t aggregate;  // holds a set function of its block, or waits for grouping
  int32_t expression;
  int32_t graph;  // the node carrying its selectivity
  OptSetTables referenced;
  OptSetTables lower;  // tables whose column gets an equality or a lower bound
  OptSetTables upper;
  OptSetTables key;  // tables whose column it restricts against a value
  OptSetTables columns1;
  OptSetTables columns2;
  OptSetTables seen;
  OptSetTables seen_again;
  int32_t comparisons;
};
// Whether the conjunct takes part in the access-path choice.
inline bool PredChoosesPath(const OptPredEntry& p) {
  return p.clause == 0 || p.aggregate == 0;
}

// ---- Query levels -------------------------------------------------------------------
struct OptBlockRec {
  OptSetTables tables;
  int32_t first_conjunct;
  int32_t open_conjunct;  // expression node, 0 none
  int32_t open_entry;     // its entry in the conjunct table
  int32_t clause;         // 0 search condition, 1 HAVING, 2 list items, 3 outside
  int32_t query;
  int32_t grouping_refs;
  int32_t outer_refs;
  float subquery_cost;
  // The innermost enclosing level the block, or a block inside it, refers
  // to (-1 none): the block's value changes with that level's rows only.
  int32_t deepest_level;
  // 1 for an operand of a set operation: its rows are the operation's,
  // which is built where it is used, never computed on its own.
  int32_t set_operand;
};

// ---- Access paths -------------------------------------------------------------------
constexpr int32_t kPathStoredOrder = 6;
constexpr int32_t kPathPrimary = 1;
struct OptPathEntry {
  int32_t table;  // identifier
  int32_t kind;   // 6 stored order, 1 primary key, else an index kind
  int32_t index;  // -1 for kind 6
  int32_t key_count;
  int32_t dict_word1;
  int32_t dict_word2;  // 1: the dictionary's word was 0 (a key of unique values)
  int32_t descending[kOptKeyColumns];
  int32_t columns[kOptKeyColumns];
  int32_t further[kOptKeyColumns];
  int32_t collation[kOptKeyColumns];
  OptSetTables key_columns;
  int32_t entries;  // E
  int32_t key_length;
  int32_t column_count;
  int32_t entry_length;
  int32_t index_only;
  // The index's descriptor words from its load (key length, column count,
  // entry length), and 1 when the dictionary knew the index.
  int32_t index_words[3];
  int32_t index_known;
};
inline bool PathIsUnique(const OptPathEntry& e) {
  return e.kind == 1 || e.kind == 4 || e.kind == 5 || e.kind == 6;
}

struct OptCandidate {
  int32_t entry;
  int32_t direction;
  OptSetConjuncts applicable;
  OptSetConjuncts key;
  int32_t unique;
  OptSetConjuncts range;
  OptSetConjuncts residual;
};
struct OptJoinStep {
  OptCandidate c;
  int32_t table;
  int32_t rows;
  float selectivity;
  float access;    // A
  float row_cost;  // C
  // 1: a restriction it applies names a table placed before it (no cross
  // product).
  int32_t joined = 0;
};

struct OptTableEntry {
  int32_t ref;
  int32_t group_start;
};

// ---- The work area ------------------------------------------------------------------
struct OptWorkArea {
  int32_t mode;
  int32_t keep_order;
  int32_t no_unique;
  int32_t set_key;  // 1: the query statement's set operation has a set-key list
  int32_t query_expression;
  // A set operation that removes duplicates under one that keeps them
  // (its rows go through a second temporary table), and its parent.
  int32_t set_operand;
  int32_t set_operation;
  int32_t first_target;      // the first temporary table's target node
  int32_t set_row_length;    // the set-key row's length before its counter
  int32_t set_key_list;      // the set operation's result columns
  int32_t temporary_tables;  // list of temporary table references, newest first
  int32_t subquery_comparison;
  int32_t level;
  int32_t query_statement;
  int32_t order_by;
  int32_t early_stop;
  int32_t stage1;          // 1: the set-key row is laid out
  int32_t stage2;          // 0: the recorded set operation needs its table
  int32_t current_target;  // the target the set operation's blocks fill
  OptBlockRec block[kOptMaxLevels];
  int32_t conjunct_counter;
  OptPredEntry conjunct[kOptMaxConjuncts];
  int32_t path_count;
  OptFrameStack frames;
  OptGraphPool pool;
  int32_t single_mode;
  int32_t order_direction;
  OptSetTables placed;
  OptSetConjuncts unapplied;
  int32_t table_count;
  OptTableEntry table[kOptMaxTables];
  // The access-path table (capacity + 1 entries) and the path-set table
  // (257 rows of row_bytes), both from the compile arena.
  OptPathEntry* paths;
  int32_t path_capacity;
  uint8_t* path_sets;
  int32_t path_set_bytes;
  // Counters a test or a benchmark reads: orders evaluated by the last
  // search, its longest run of failed interchanges.
  int32_t orders_evaluated;
  int32_t longest_failures;
  // The estimates of the last block planned: its join's rows, its rows
  // (after grouping) and whether they are valid.
  float last_join_rows;
  float last_block_rows;
  int32_t last_block_valid;
};

// The work area of the running optimisation.
OptWorkArea& Opt(SqlCompileCtx* ctx);
