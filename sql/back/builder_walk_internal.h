// What the three files of the builder's walk share: node words, the
// frames' fields, and the routines one file calls in another.
#pragma once

#include <cstdint>

#include "sql/back/builder_stacks.h"
#include "sql/back/builder_walk.h"
#include "sql/back/expr_code.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/qbe_work_area.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace qbw {

using walk_words::W;
inline QueryBlockFrame& Block(SqlCompileCtx* ctx) {
  return Qbe(ctx)->query;
}
inline QbeBlockState& State(SqlCompileCtx* ctx) {
  return Qbe(ctx)->block;
}
inline void Push(SqlCompileCtx* ctx, int32_t routine, int32_t resume, int32_t node) {
  TravPush(ctx, routine, resume, node);
}
// The clause context is also the expression code's evaluation mode.
inline void Clause(SqlCompileCtx* ctx, int32_t context) {
  Block(ctx).clause_context = context;
  Block(ctx).eval_mode = context;
}

// Statement classes of the query-block frame.
constexpr int32_t kClassQuery = 0;
constexpr int32_t kClassUpdate = 1;
constexpr int32_t kClassDelete = 2;
constexpr int32_t kClassInsert = 3;
constexpr int32_t kClassTemporary = 4;
constexpr int32_t kClassOneValue = 5;
constexpr int32_t kClassTruth = 6;
// Statement node kinds: a set operation and a SELECT block.
constexpr int32_t kKindSetOperation = 27;
constexpr int32_t kKindQuerySpec = 28;
// Sort items: word 1 the ordering (1 descending).
constexpr int32_t SRT_ORDERING = 1;

// Clause contexts.
constexpr int32_t kClauseSelect = 0;
constexpr int32_t kClauseKey = 1;
constexpr int32_t kClauseCondition = 3;
constexpr int32_t kClauseRow = 5;
constexpr int32_t kClauseFirstLevel = 6;
constexpr int32_t kClauseValues = 8;
constexpr int32_t kClauseStore = 9;

// A label, created when unset.
int32_t EnsureLabel(SqlCompileCtx* ctx, int32_t* label);
// The label a block leaves by when its rows are exhausted.
int32_t BlockExitLabel(SqlCompileCtx* ctx);
// A jump from the instruction emitted next: back to a code index at once,
// or forward through a fix-up to a label.
int32_t JumpBack(SqlCompileCtx* ctx, int32_t code_index);
int32_t JumpTo(SqlCompileCtx* ctx, int32_t label);
// A fix-up of an instruction's exit operand to a code index already passed.
void JumpBackOnExit(SqlCompileCtx* ctx, int32_t at, int32_t operand, int32_t target);
// The condition triple (sense 0: a failing predicate jumps to the false
// label) saved on the condition stack and set, or restored.
void OpenCondition(SqlCompileCtx* ctx, int32_t true_label, int32_t false_label);
void CloseCondition(SqlCompileCtx* ctx);
// The internal error of a statement or resume the walk does not build.
[[noreturn]] void NotBuilt(SqlCompileCtx* ctx, const char* what);
// The value expression a select item computes (under its kind-34 wrapper).
int32_t ItemValue(SqlCompileCtx* ctx, int32_t item);

// table_access.cc: routines 12, 13, 17 and 38.
void FromElement(SqlCompileCtx* ctx, int32_t node, int32_t resume);
void FromList(SqlCompileCtx* ctx, int32_t node, int32_t resume);
void TableLevel(SqlCompileCtx* ctx, int32_t node, int32_t resume);
void JoinedTable(SqlCompileCtx* ctx, int32_t node, int32_t resume);
// The select items' values moved to their output places.
void qbselmv(SqlCompileCtx* ctx, int32_t select_list);
int32_t qbkeyeq(SqlCompileCtx* ctx, int32_t condition);
void qbcolsto(SqlCompileCtx* ctx, int32_t columns);

// grouping_stages.cc: materialised sources. The block that fills the
// temporary table a block reads (0 none); the descending ORDER BY keys of
// its sorted table noted for both blocks; the source walked in frames of
// its own (QuerySpec's resumes 2 and 40); the filling block's start (DRP),
// its select items (class 4), its row's load and its end (SRT or MRG); the
// reading block's row complemented back, and again before its next get.
int32_t MaterialisedSource(SqlCompileCtx* ctx, int32_t node);
// The sources of a block that reads their tables beside other FROM items
// (materialized views in a join): the queries that fill the temporary
// tables of its FROM list (their references' TRF_FILLED_BY); each is
// walked as a source is, before the block's chain.
std::vector<int32_t> JoinedSources(SqlCompileCtx* ctx, int32_t node);
// Whether the block reads a table its source fills with numbered rows.
bool NumberedSource(SqlCompileCtx* ctx, int32_t node);
// A sorted source one plain block fills and the block reads whole, in its
// key order (no bound, no backward read, no unique access, no key of its
// own): its table made a merged unique one (filled by LOA and MRG, its
// key -2, read by FMS).
void MergeSortedSource(SqlCompileCtx* ctx, int32_t source);
// The block that fills a materialised source's table (the first operand's
// of a set operation), 0 for none.
int32_t FillingBlock(SqlCompileCtx* ctx, int32_t source);
// The temporary table the source fills (0 none).
int32_t FilledTable(SqlCompileCtx* ctx, int32_t source);
// A scrollable cursor's table's key (its record's leading key bytes) for
// positioned changes: kept behind the numbered row as `filling` loads
// it, or put back into the table's record as the row is fetched. Nothing
// for another cursor.
enum class CursorKeyMove { kKeep, kPutBack };
void CursorKey(SqlCompileCtx* ctx, int32_t filling, CursorKeyMove move);
void NoteSortKeys(SqlCompileCtx* ctx, int32_t node, int32_t source, int32_t order_by);
void BeginSource(SqlCompileCtx* ctx, int32_t source);
void EndSource(SqlCompileCtx* ctx);
void StartFilling(SqlCompileCtx* ctx, int32_t node);
void FillingItem(SqlCompileCtx* ctx, int32_t item);
void FillingRowDone(SqlCompileCtx* ctx);
void EndFilling(SqlCompileCtx* ctx);
void ReadingRow(SqlCompileCtx* ctx, int32_t ref);
void ReadingRowOut(SqlCompileCtx* ctx);
// A set operation (kind 27) as a materialised source: its operands walked
// in turn, each in frames of its own, into the one table; the outermost
// one over a table empties it first and sorts it once at its end.
void SetOperation(SqlCompileCtx* ctx, int32_t node, int32_t resume);

// grouping_stages.cc: a block whose set functions make one row of all its
// rows (no GROUP BY): whether the block is one (refusing the forms not
// built); the functions started before its loop, fed at each row (the row
// going back to the restart) and ended behind it, where the HAVING and
// the select list then read their values and the row leaves (END 0), a
// failed HAVING leaving none (QuerySpec's resumes 41 to 43).
constexpr int32_t kAggregateHaving = 41;
constexpr int32_t kAggregateValues = 42;
constexpr int32_t kAggregateOut = 43;
bool AggregateBlock(SqlCompileCtx* ctx, int32_t node);
void StartAggregate(SqlCompileCtx* ctx, int32_t node);
void AggregateRow(SqlCompileCtx* ctx, int32_t node);
void AggregateRowDone(SqlCompileCtx* ctx);
void EndAggregate(SqlCompileCtx* ctx, int32_t node);
void AggregateStep(SqlCompileCtx* ctx, int32_t node, int32_t resume);

// grouping_stages.cc: a grouping block (GROUP BY), reading its rows sorted
// by their group and filling the grouped table through the group
// instructions: AGB at its start, each row's key, AGH and the group's row
// so far at the innermost level (QuerySpec's resumes 44 to 47), AGE behind
// its rows. The block reading a grouped table with a HAVING puts each row's
// values back where the HAVING reads them before testing it.
constexpr int32_t kGroupKey = 44;
constexpr int32_t kGroupEnded = 45;
constexpr int32_t kGroupFeed = 46;
constexpr int32_t kGroupFed = 47;
constexpr int32_t kGroupValues = 48;
void StartGrouping(SqlCompileCtx* ctx, int32_t node);
// The operand of a one-value set operation mixing UNION and UNION ALL
// whose block is walked: the result's origin place, and constants of the
// operand's number and of the lowest origin that an equal row of it only
// repeats (4-byte decimals).
struct QbeOrigin {
  int32_t place, number, lowest;
};
constexpr int32_t kOriginPlaceBytes = 4;
QbeOrigin OneValueOrigin(SqlCompileCtx* ctx);
// A one-value block's row: its value into the result, then a second row
// (one not equal to the result under UNION) ends the statement with
// -10107; the first goes on at `next_label` (0: the block's next row).
void OneValueRow(SqlCompileCtx* ctx, int32_t code, int32_t length, const QbeValue& v,
                 int32_t next_label);
void GroupingRow(SqlCompileCtx* ctx, int32_t node);
void GroupingStep(SqlCompileCtx* ctx, int32_t node, int32_t resume);
void EndGrouping(SqlCompileCtx* ctx);
void ReadingGroupedRow(SqlCompileCtx* ctx, int32_t ref);

// grouping_stages.cc: an UPDATE of its target's own key: the target's
// rows that qualify copied into a temporary table (emptied first), then
// read back one by one, each target row found again by its key (GUR) and
// changed; the copy's loop is the UPDATE's restart.
void StartUpdateCopy(SqlCompileCtx* ctx, int32_t target);
void UpdateFromCopy(SqlCompileCtx* ctx, int32_t target);

// data_change_programs.cc: statement kinds 22 to 26, routines 42 and 43.
void DataChange(SqlCompileCtx* ctx, int32_t node, int32_t resume);
void DiagItem(SqlCompileCtx* ctx, int32_t node, int32_t resume);
// Routine 43: one check of a change's check phases (resume 2p opens its
// condition, 2p + 1 plants its failure exit; p the phase).
constexpr int32_t kQbeRoutineCheck = 43;
void CheckStep(SqlCompileCtx* ctx, int32_t check, int32_t resume);
void qbspecial(SqlCompileCtx* ctx);
void qbdatetime(SqlCompileCtx* ctx);

}  // namespace qbw
