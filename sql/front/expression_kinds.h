// The expression kinds of the statement tree, each named once in
// expression_kinds.def: the constants kExpr<Name>, and the table that gives
// a kind's name, family and operand words.
#pragma once

#include <cstdint>

#include "sql/front/parse/tree_copy.h"

#define X(kind, name, operands, family) inline constexpr int32_t kExpr##name = kind;
#include "sql/front/expression_kinds.def"
#undef X

// The groups of kinds that share a treatment (the code generator's routine,
// the printer's form).
enum class ExprFamily : int8_t {
  kStore,
  kArithmetic,
  kConcatenation,
  kSign,
  kLogical,
  kComparison,
  kSetFunction,
  kPredicate,
  kQuantifier,
  kQuery,
  kValue,
  kUnbuilt,
  kWrapper,
  kCast,
  kCase,
  kCurrentValue,
  kCharFunction,
  kStringFunction,
  kExtract,
  kNumericFunction,
  kRoutineCall,
  kConversion,
};

// The highest kind of the table; every kind of the table is 0 to this.
inline constexpr int32_t kExprKindLast = 100;

struct ExprKindInfo {
  int32_t kind;
  const char* name;  // as written in the table: "ColumnRef"
  ExprFamily family;
  int32_t operand_count;
  TreeChild operand[kMaxExprChildren];
};

// The entry of `kind`, or nullptr for a kind the table does not hold.
const ExprKindInfo* ExprKindOf(int32_t kind);
// Every entry, in ascending kind order.
const ExprKindInfo* ExprKindTable(int32_t* count);
// The kind's name, "?" for a kind the table does not hold.
const char* ExprKindName(int32_t kind);
// Whether `kind` is in the table and of `family`.
bool ExprKindIn(int32_t kind, ExprFamily family);
