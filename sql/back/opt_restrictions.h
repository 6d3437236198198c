// Restriction analysis: while the main walk visits a search condition's
// expressions bottom-up, each expression gets a frame (class, evaluation
// cost per row, and for a comparison the graph node of its selectivity and
// the key ranges it can bound); each top-level AND member is one conjunct
// of the conjunct table, which the access-path search and the estimates
// read.
#pragma once

#include <cstdint>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// What a comparison's selectivity formula knows of a column.
struct OptColumnStats {
  bool present = false;  // a statistics record exists
  int32_t distinct = -1;
  double low = -1.0;
  double high = -1.0;
};
OptColumnStats OptStatsOf(SqlCompileCtx* ctx, int32_t column_ref);

// The formula number (1-11) for operand classes B (left) and A (right) and
// operator class t (0 =, 1 <>, 2 > and >=, 3 < and <=).
int32_t OptFormulaNumber(int32_t b_class, int32_t a_class, int32_t t);
// A formula's selectivity: x the column (B's when B is one), y A's column,
// v the literal's value. -1 for a formula number without a rule.
double OptFormula(int32_t formula, const OptColumnStats& x, const OptColumnStats& y, double v);

// Leaf frames the walk pushes: a column reference, a literal, a value.
void OptPushLeaf(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node);
// Opens a conjunct when the current block has none open.
void OptBeginConjunct(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node);
// qoccbe: closes the open conjunct when `node` is it.
void qoccbe(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node);
// A CASE (and the COALESCE and NULLIF written as one) is a value where it
// is an operand: the tables its branches read stay seen for the comparison
// above it, though its WHEN conditions are predicates of their own. The
// walk takes the open conjunct's sets before the CASE's operands and gives
// them back after its frame, the CASE's tables seen once more.
struct OptCaseTables {
  bool open = false;
  OptSetTables referenced, seen, seen_again;
};
OptCaseTables OptCaseBegin(OptWorkArea& wa);
void OptCaseEnd(OptWorkArea& wa, const OptCaseTables& before);
// qorsem: analyses an inner expression whose `operands` operand frames are
// on the stack and pushes its frame.
void qorsem(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node, int32_t operands);
