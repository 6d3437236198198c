// The opening of every statement program and the pieces the data-change
// programs share: the prologue (BEG, the transition tables emptied, the
// imported descriptors copied in), the trigger calls, the copies of a
// changed row into the transition tables, and the run-time error exits the
// expression code jumps to.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

struct SqlCompileCtx;

// Trigger timings and levels as the calls name them.
constexpr int32_t kTriggerBefore = 1;
constexpr int32_t kTriggerInstead = 2;
constexpr int32_t kTriggerAfter = 3;
constexpr int32_t kTriggerStatementLevel = 1;
constexpr int32_t kTriggerRowLevel = 2;

// The diagnostics items a program plants (SDI) for the condition of a
// failure that follows: the target, the constraint, the column.
constexpr int32_t kDiagTarget = 2;
constexpr int32_t kDiagConstraint = 5;
constexpr int32_t kDiagColumn = 6;

// Statement codes of the old-row copy.
constexpr int32_t kCopyForUpdate = 11;
constexpr int32_t kCopyForDelete = 12;

// The transition tables the statement's triggers read (`transitions`, the
// statement's list of them) become work tables of the statement, laid out
// as the rows of its target (the reference the change's target is bound
// to; without one, the reference of `table_refs` to the table `target`):
// made at its open, dropped at its close, passed to the triggers by their
// descriptors (the temporary-table list takes them, qbtablists).
// Through a view (whose own reference reads nothing once its tables took
// its place) the rows are those of the table the change goes to, or of
// the temporary table a view that is not updatable is read through.
void qbtransitions(SqlCompileCtx* ctx, int32_t transitions, int32_t table_refs, int32_t target);
// The table reference an INSERT, UPDATE or DELETE node changes (0 for
// another node).
int32_t QbeChangedTarget(SqlCompileCtx* ctx, int32_t node);
// A statement of a trigger reads a transition table through the descriptor
// its caller passes: the references to the old (new) table form the first
// (second) imported-descriptor list, and no list of the statement's own
// opens them.
void qbimported(SqlCompileCtx* ctx, const int32_t transition_refs[2]);
void qbprolog(SqlCompileCtx* ctx);
void qbtrgcal(SqlCompileCtx* ctx, int32_t timing, int32_t level);
int32_t qbhasinst(SqlCompileCtx* ctx);
// t: the target's 1-based storage word (qbgttd).
void qbtrgold(SqlCompileCtx* ctx, int32_t target, int32_t statement_code);
void qbtrgnew(SqlCompileCtx* ctx, int32_t target);
void qberrexits(SqlCompileCtx* ctx);
// The label of an error exit (-10102 or -10109), created and flagged on
// first use.
int32_t QbeErrorExitLabel(SqlCompileCtx* ctx, int32_t status);
