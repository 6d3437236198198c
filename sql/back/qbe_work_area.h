// The program builder's layout of the compile context's phase work area
// (QbeWorkArea): the live query-block and table-access frames, their saved
// copies, the operand and condition stacks, the current value descriptor,
// and the state of the program and storage being built (labels, fix-ups,
// table descriptor registry, storage buffer). Nothing here outlives one
// compilation attempt; the area is taken without clearing, so every part
// is put into a known state by the routine that starts using it.
#pragma once

#include <cstdint>

#include "sql/front/compile_context.h"

// Capacities, each with its own error code (program_builder.h).
constexpr int32_t kQbeQueryStackSlots = 21;
constexpr int32_t kQbeTableStackSlots = 256;
constexpr int32_t kQbeRingSlots = 256;
constexpr int32_t kQbeOperandSlots = 128;
constexpr int32_t kQbeJumpSlots = 256;
constexpr int32_t kQbeConditionSlots = 2048;
constexpr int32_t kQbeLabels = 1024;
constexpr int32_t kQbeFixups = 1025;
constexpr int32_t kQbeRegistrySlots = 256;
constexpr int32_t kQbeWorkWords = 1024;
constexpr int32_t kQbeValueWords = 5;
// A key's columns (10) at each query-block level.
constexpr int32_t kQbeKeyChecks = 10 * (kQbeQueryStackSlots + 1);
constexpr int32_t kQbeDrawnSequences = 256;

// A value descriptor: where a value lies in the statement's storage.
struct QbeValue {
  int32_t offset = 0;         // storage byte offset (its null indicator first)
  int32_t length_field = -1;  // packed-decimal length of a varying value, -1 none
  int32_t length = 0;         // declared length or precision
  int32_t flag = 0;           // 1 a constant or a place of its own, 5 the null value
  int32_t fifth = 0;          // saved with the others (a CASE keeps its mode here)
};
static_assert(sizeof(QbeValue) == kQbeValueWords * 4);

// Value flags.
constexpr int32_t kValuePlain = 0;
constexpr int32_t kValueConstant = 1;
constexpr int32_t kValueNull = 5;
// The flag a key column of the index marked descending gives its place.
constexpr int32_t kValueDescendingKey = -1;

// The state of the query block being built: 540 words, the last 513 the
// jump stack of joined tables.
struct QueryBlockFrame {
  int32_t clause_context;
  int32_t statement_class;
  int32_t result_mode;
  int32_t level;  // 1 the outermost block
  int32_t temp_table;
  int32_t per_row_list;
  int32_t select_list;
  int32_t grouping_list;
  int32_t first_select_list;
  int32_t end_label;
  int32_t continue_label;
  int32_t failure_label;
  int32_t grouping_end_label;
  int32_t restart_position;
  int32_t single_row;
  int32_t one_row;
  int32_t value_place[3];  // a single-value subquery's offset, length field, length
  int32_t move_state;
  // The condition the expression code branches for: the jump sense (1 jump
  // when true, to the true label; 0 jump when false, to the false label).
  int32_t sense;
  int32_t true_label;
  int32_t false_label;
  // Evaluation mode (program_builder.h) and target kind of the values built.
  int32_t eval_mode;
  int32_t target_kind;
  int32_t exit_label;
  int32_t second_label;
  int32_t jump_depth;               // -1 empty
  int32_t jumps[kQbeJumpSlots][2];  // joined-table node, mark
};
static_assert(sizeof(QueryBlockFrame) == 540 * 4);

// The state of the table level being built: 12 words.
struct TableAccessFrame {
  int32_t innermost;
  int32_t method;
  int32_t restart_position;
  int32_t carried;
  int32_t exit_target;
  int32_t table_descriptor;
  int32_t key_descriptor;
  int32_t index_descriptor;
  int32_t level_counter;
  int32_t block_level;
  int32_t table_ref;
  int32_t no_lock;
};
static_assert(sizeof(TableAccessFrame) == 12 * 4);

// The walk's state of a query block beyond the 540 words of its frame,
// saved and restored with it (qbqpush, qbqpop).
// A joined table of a block, met when its right operand opens: its node,
// the right operand's last table (where its ON condition is tested) and
// first table; for an outer join the row flag (0 no match yet, 1 matched,
// 2 the null row made), the labels of the exhausted inner side and of the
// row's WHERE tests, and the restart of the level around the inner side
// (a code index, 0 the block's end) and a label of the last inner table's.
struct QbeJoin {
  int32_t join;
  int32_t right;
  int32_t first;
  int32_t outer;
  int32_t flag;
  int32_t unmatched;
  int32_t body;
  int32_t outer_exit;
  int32_t restart_label;  // bound to the last inner table's restart, 0 unset
};
// The join stack of the statement's blocks: one entry a joined table, as
// many as a statement's table references allow.
constexpr int32_t kQbeJoins = 256;

struct QbeBlockState {
  int32_t query;         // the SELECT block being built
  int32_t has_from;      // 1: the block has a FROM list
  int32_t descending;    // 2: some ORDER BY key descends
  int32_t count_only;    // the count-only flag
  int32_t key_compare;   // the key-compare flag of a unique access
  int32_t condition;     // the block condition's triple was pushed
  int32_t flag_area;     // a one-value subquery's row flag, -1 none
  int32_t row_source;    // an INSERT's row source: 0 values, 1 a query
  int32_t check_status;  // the status of the check phase being built
  int32_t extra_label;   // the extra condition's failure label, 0 none
  int32_t order_by;      // the query statement's ORDER BY list
  int32_t value_bytes;   // a one-value subquery's result bytes (with its length field)
  // An operand of a set operation giving one value: 1 when an earlier
  // operand made the result and its row flag (the frame's value place, the
  // flag area), which this one goes on with; 1 in `value_distinct` when a
  // later row equal to the result is no second row (UNION).
  int32_t value_shared;
  int32_t value_distinct;
  // A set operation giving one value that mixes UNION and UNION ALL: its
  // outermost node (0 for any other block) and the result's origin, the
  // number of the operand whose row made it (a 4-byte decimal place).
  int32_t value_root;
  int32_t value_origin;
  // The block's joined tables, in the order their right operands open:
  // entries of the work area's join stack (`QbeWorkArea::joins`).
  int32_t join_first;
  int32_t join_count;
  // A block that fills a temporary table (class 4): the table and its
  // kind (1 sorted by its key, 3 kept unique by it). A block that reads a
  // materialised source: that source's block.
  int32_t temp_kind;
  int32_t source;
  // 1: the block's set functions make one row of all its rows (no GROUP BY).
  int32_t aggregate;
  // A grouping block (it reads its rows sorted by their group and fills
  // the grouped table): 1, the storage word of its group block (AGB), the
  // place where a row's accumulators are kept while they are ended, and
  // the label of a row that feeds the open group.
  int32_t grouped;
  int32_t group_word;
  int32_t group_saves;
  int32_t group_feed;
  // A DISTINCT query passing over a row equal to the one before: the
  // storage of its first-row flag (null until the first row), 0 none.
  int32_t distinct_flag;
};

// A subquery computed before the rows of the block that receives it: its
// query (a SELECT block), whether it gives a truth value (its place then a
// flag, null when the query found no row) and its value's place; offset
// -1 while it is being built.
struct QbeComputed {
  int32_t query;
  int32_t truth;
  int32_t offset;
  int32_t field;
  int32_t length;
};
constexpr int32_t kQbeComputed = 64;

// A select item's output place (class 0): the value moved there at each row.
struct QbeOutputItem {
  int32_t item;  // the select item node
  int32_t offset;
  int32_t field;  // length field, -1 none
  int32_t length;
  int32_t type_code;
  int32_t high;  // a large object's high word of its maximum
};
constexpr int32_t kQbeOutputSlots = 1000;

struct QbeFixup {
  int32_t position;  // code index of the branching instruction
  int32_t operand;
  int32_t label;
};

struct QbeRegistryEntry {
  int32_t node;  // table reference, 0 for an index descriptor
  int32_t key;
  int32_t word_index;  // storage word index of the descriptor
};

// The sorted temporary table of a query statement's ORDER BY and its
// descending keys (their places in its row), complemented when the row
// goes in and again when it is read.
constexpr int32_t kQbeSortKeys = 64;
struct QbeSortKeys {
  int32_t table;  // the temporary table reference, 0 none
  int32_t count;
  int32_t keys[kQbeSortKeys][2];  // row offset, bytes
  // The set operations being walked, the outermost first: the table each
  // one's blocks fill and whether its counter was zeroed already.
  int32_t set_depth;
  int32_t set_tables[kQbeQueryStackSlots][2];
};

struct QbeWorkArea {
  QueryBlockFrame query;
  TableAccessFrame table;
  // Saved frames and small stacks (builder_stacks.cc).
  int32_t query_depth;  // -1 empty
  QueryBlockFrame query_saved[kQbeQueryStackSlots];
  int32_t table_depth;  // -1 empty
  TableAccessFrame table_saved[kQbeTableStackSlots];
  int32_t ring_head;
  int32_t ring_tail;
  TableAccessFrame ring[kQbeRingSlots];
  int32_t operand_depth;  // -1 empty
  QbeValue operands[kQbeOperandSlots];
  // Saved condition triples (sense, true label, false label).
  int32_t condition_depth;  // -1 empty
  int32_t conditions[kQbeConditionSlots][3];

  // The current value descriptor of the expression code.
  QbeValue value;
  // A target place of target kind 4 (a column of the target row area):
  // its table reference, offset and length field in the row, and length.
  int32_t target_table;
  int32_t target_offset;
  int32_t target_length_field;
  int32_t target_length;

  // Program being built (program_emitters.cc).
  int32_t front_block;          // the statement tree's block
  int32_t program_block;        // the block holding the program
  int32_t descriptor_position;  // block reference of descriptor word 0
  int32_t program_start;        // program word index of the first instruction
  int32_t code_end;             // code index the next instruction gets
  int32_t last_instruction;     // code index of the last instruction, -1 none
  int32_t label_count;
  int32_t labels[kQbeLabels + 1];  // code index of each label, -1 while unset
  int32_t label_high;              // the highest code index a label was bound to, -1 none
  int32_t fixup_count;
  QbeFixup fixups[kQbeFixups];
  int32_t registry_count;
  QbeRegistryEntry registry[kQbeRegistrySlots];
  int32_t statement_kind;
  int32_t storage_word_offset;  // of the finished program
  // Storage words (1-based) that hold the run's work blocks (qbworkword).
  int32_t work_word_count;
  int32_t work_words[kQbeWorkWords];

  // Storage being built (program_storage.cc). Bytes [0, cleared) are zero
  // unless something wrote them; bytes beyond are undefined.
  uint8_t* storage;
  int32_t capacity;
  int32_t used;
  int32_t cleared;
  int32_t constant_used;
  int32_t constant_limit;
  int32_t final_size;

  // Statement-wide places and flags (-1 while unset).
  int32_t null_value;       // the shared null value
  int32_t timestamp_value;  // the shared current timestamp of DTC
  // Expression nodes whose sequence value the program draws already: a node
  // the walk meets again (a column's range or null guard over the value
  // assigned to it) reads the value drawn instead of drawing the next one.
  int32_t drawn_sequence_count;
  int32_t drawn_sequences[kQbeDrawnSequences];
  int32_t special_area[5];  // the special registers' places (selectors 0 to 4)
  int32_t special_field[5];
  int32_t trigger_list;         // list of trigger nodes (trigger_binding.h)
  int32_t call_status_list;     // list of call status elements (table_ref_words.h)
  int32_t imported_list[2];     // the imported-descriptor lists (cells of table references)
  int32_t imported_area[2];     // their 116-byte areas: storage byte offsets, -1 none
  int32_t input_list_start;     // program word of the input parameter list, 0 none
  int32_t check_failure_label;  // planted by the walk with END -10102, 0 until needed
  int32_t error_flag_10102;
  int32_t error_label_10102;
  int32_t error_flag_10109;
  int32_t error_label_10109;
  int32_t search_key;  // the current search key word (RSK)
  // Key columns shorter than the value moved into them: the check that the
  // value matches (the query-block level whose key it is, its type code, the
  // key column's place and the value's, each offset, length field, length),
  // emitted once the key was used (QbeEmitKeyChecks).
  int32_t key_check_count;
  int32_t key_checks[kQbeKeyChecks][8];

  // The walk (builder_walk.cc): the live block's further state and its
  // saved copies, the output list being built, statement-wide places.
  QbeBlockState block;
  QbeSortKeys sort;
  QbeBlockState block_saved[kQbeQueryStackSlots];
  int32_t output_first;  // program word of the first output pair, 0 none
  int32_t output_last;   // program word of the last pair
  int32_t output_values;
  int32_t output_count;
  // A UNION ALL's later operand sends its rows through the first one's
  // output places: the next of them its select item takes (-1: none, the
  // items lay out places of their own).
  int32_t output_rebind;
  // The statement's result columns (its select list), and whether its
  // output places take their lengths: a UNION ALL without a table sends
  // every operand's values through the first one's places, which must hold
  // the longest (a CHAR(1) literal first, CHAR(10) values after it).
  int32_t result_columns;
  int32_t output_typed;
  QbeOutputItem outputs[kQbeOutputSlots];
  int32_t one_constant;  // a one-digit constant 1, -1 unset
  int32_t root;
  QbeJoin joins[kQbeJoins];
  // Subqueries computed once, before the rows of the block whose chain
  // holds them (routine 20).
  int32_t computed_count;
  QbeComputed computed[kQbeComputed];
  // A scrollable result (result mode 9): the requested row number and the
  // rows numbered (10-digit decimals, storage offsets; -1 unset), the row
  // number's place in the numbered table's row, the labels of a row not
  // there and of a null request (the last row), the statement's ORDER BY.
  // Numbered as far as the fetches ask (`lazy`): the flag that turns from
  // null to 1 when the source is exhausted, the source's restart, the
  // labels of the number's test and of the read by number, and of the
  // insert that met a row number already there.
  struct {
    int32_t position, count, key_place, none_label, last_label, order_by;
    int32_t lazy, filled_flag, fill_restart, test_label, read_label, duplicate_label;
  } scroll;
};

// The computed subquery `query`, or null when it is run where it is used.
inline const QbeComputed* QbeComputedOf(const QbeWorkArea* w, int32_t query) {
  for (int32_t k = 0; k < w->computed_count; ++k) {
    if (w->computed[k].query == query) return &w->computed[k];
  }
  return nullptr;
}

// The builder's work area, taken from the compile arena when the context's
// shared area is missing or too small. Every part starts undefined.
QbeWorkArea* QbeEnsureWorkArea(SqlCompileCtx* ctx);
inline QbeWorkArea* Qbe(SqlCompileCtx* ctx) {
  return static_cast<QbeWorkArea*>(ctx->work_area);
}
// Bytes of the builder's layout, for the compile driver's phase table.
constexpr int32_t kQbeWorkBytes = static_cast<int32_t>(sizeof(QbeWorkArea));
