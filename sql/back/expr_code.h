// Expression code: qbeexp compiles one expression node of the optimised tree
// into instructions that compute its value into the statement's storage or,
// for a predicate, branch to the true or false label of the condition being
// compiled. It is a step of the program-building walk: a frame of walk
// routine 1 calls it with the frame's resume point, and it either finishes
// the node or pushes its operands' frames and itself at a later resume
// point. Operand values travel in the current value descriptor and on the
// operand stack.
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// Walk routines of the builder that the expression code pushes.
constexpr int32_t kQbeRoutineExpression = 1;
constexpr int32_t kQbeRoutineStatement = 4;

// Resume points every kind shares.
constexpr int32_t kResumeFirst = 0;
constexpr int32_t kResumeOperandDone = 18;
constexpr int32_t kResumeAllDone = 27;

// Evaluation modes (the query-block frame's eval_mode).
constexpr int32_t kEvalPlaceOnly = 0;  // give the node a place, emit nothing
constexpr int32_t kEvalKeyMatch = 1;   // key positioning; a group's start for set functions
constexpr int32_t kEvalPlain = 2;      // compute the value
constexpr int32_t kEvalBranch = 3;     // a predicate that branches
constexpr int32_t kEvalGroupRow = 5;   // a row of a group; predicates branch
constexpr int32_t kEvalGroupEnd = 6;   // a group's end
constexpr int32_t kEvalStore = 8;      // a store into the target
constexpr int32_t kEvalMoveOut = 9;    // a store from the node's place
constexpr int32_t kEvalExisting = 10;  // the node's place is the value
constexpr int32_t kEvalGroupEndExisting = 11;
constexpr int32_t kEvalSearch = 13;  // a search condition on the accessed table

// Target kinds of the query-block frame.
constexpr int32_t kTargetRowArea = 4;   // build values in the target's row area
constexpr int32_t kTargetOneValue = 5;  // a subquery giving one value
constexpr int32_t kTargetTruth = 6;     // a subquery giving a truth value

void qbeexp(SqlCompileCtx* ctx, int32_t node, int32_t resume);

// The checks remembered while a key was built (a key column shorter than
// the value moved into it holds only the value's leading part): each
// compares the key column with the whole value (CCF, CPF or CUF, code 1)
// and jumps to `exit_label` when they differ. The table level emits them
// after its get instruction used the key: those of the current query-block
// level, which are forgotten then.
void QbeEmitKeyChecks(SqlCompileCtx* ctx, int32_t exit_label);

// The storage offset of a set function's row counter (10 digits): the
// values fed so far, nulls left out. The function's place is made when
// it has none.
int32_t QbeSetFunctionCounter(SqlCompileCtx* ctx, int32_t node);
constexpr int32_t kQbeCounterDigits = 10;
