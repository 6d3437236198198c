// Semantic analysis of the statements that change a table: INSERT, UPDATE
// and DELETE bind their target, check that it takes the change, pair
// columns with values (defaults for the columns left out), test column
// privileges, attach the target's check conditions and re-set the
// statement kind; LOAD binds and checks its table only. The assignment
// (expression kind 0) is typed by qmassign (expr_types.h).
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// DELETE (statement kinds 22 searched, 23 positioned).
constexpr int32_t DLT_TARGET = 4;
constexpr int32_t DLT_WHERE = 5;
constexpr int32_t DLT_CURSOR = 6;
// UPDATE (24 searched, 25 positioned).
constexpr int32_t UPD_TARGET = 4;
constexpr int32_t UPD_SET = 5;  // assignments (kind 0: column, value)
constexpr int32_t UPD_WHERE = 6;
constexpr int32_t UPD_CURSOR = 7;
constexpr int32_t UPD_CHECKS = 8;  // the target's check conditions
// The extra condition a row changed through a view must meet: the view's
// check condition (WITH CHECK OPTION), 0 for a base table or a view
// without one.
constexpr int32_t UPD_VIEW = 9;
// INSERT (26).
constexpr int32_t INS_TARGET = 3;
constexpr int32_t INS_COLUMNS = 4;  // name parts, or 0
constexpr int32_t INS_SOURCE = 5;   // values, or one subquery expression
constexpr int32_t INS_ASSIGNMENTS = 6;
constexpr int32_t INS_CHECKS = 7;
constexpr int32_t INS_VIEW = 8;  // the extra condition, as UPD_VIEW
// What the analysis keeps in the node between its visits (every kind).
constexpr int32_t DCH_PRIVILEGE = 10;  // the table privilege test reported the privilege
constexpr int32_t DCH_FAILED = 11;     // a target rule failed or columns and values differ
constexpr int32_t DCH_FROM = 12;  // the block's FROM list while a view's table's checks are walked
// A check condition of the target's table (its list's element, the
// condition's root node): word 2 the check constraint's identifier, which
// the program names when the condition fails.
constexpr int32_t EXN_CHECK_ID = 2;
// A searched DELETE's or UPDATE's first query to run before the change
// (word 3; a chain of next-query links): the views it materialized.
constexpr int32_t DCH_FIRST_QUERY = 3;
// LOAD (40 start, 41 commit, 42 rollback): word 3 the qualified name.
constexpr int32_t LOD_NAME = 3;

// The assignment node (kind 0): word 22 the target column, 23 the value;
// written by qmassign: the target's run-time guards.
constexpr int32_t ASG_TARGET = 22;
constexpr int32_t ASG_VALUE = 23;
constexpr int32_t ASG_DOMAIN_CHECKS = 24;  // list of the domain's check conditions
constexpr int32_t ASG_RANGE = 25;          // the numeric variant's range condition
constexpr int32_t ASG_NULL_TEST = 26;      // IS NULL over the target (not nullable)

// The column a change of `column` changes: for a column of a view merged
// into the statement, the table column the view's select item names
// (followed down through views of views), else `column` itself (a column
// the view computes, too).
int32_t SemChangedColumn(SqlCompileCtx* ctx, int32_t column);

// A change through a view changes the table the view reads: the
// statement's target becomes that table's FROM item (the view's query's,
// followed down through views of views) and every column bound to a view
// on the way is bound to the table column its view's select item names.
// Nothing for a base table. False when the view's rows are not one
// table's rows one for one, or a column bound to it is one the view
// computes.
bool SemChangeThroughView(SqlCompileCtx* ctx, int32_t node);

// The one FROM item through which a change of the view whose stored root
// is `view` changes a table (a SELECT block over one table reference
// without DISTINCT, grouping or set functions, as stored); 0 for a view
// no change goes through (its instead trigger alone changes it).
int32_t SemChangedViewItem(SqlCompileCtx* ctx, int32_t view);

// Whether the view reference `ref` computes one of its columns (an item
// that is no column of the table it reads).
bool SemViewComputesColumn(SqlCompileCtx* ctx, int32_t ref);

// Whether the view reference `ref` computes one of its columns and has
// INSTEAD OF triggers of the event (the statement flag 8, 9 or 10): a
// change through it then finds its rows through the view's query (an
// INSERT only lays its new rows out), as for a view no change goes
// through, and the triggers take them. A condition or value on a computed
// column holds there (the table's rows hold no such column), and the
// triggers' transition tables hold the view's rows, the computed columns'
// values among them.
bool SemInsteadOverComputed(SqlCompileCtx* ctx, int32_t ref, int32_t event);

// Routine 4 on kinds 22 to 26, at resumes 1 to 3.
void SemDataChange(SqlCompileCtx* ctx, int32_t node, int32_t resume);
// Kinds 40 to 42.
void SemLoad(SqlCompileCtx* ctx, int32_t node);
