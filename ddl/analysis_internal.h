// The analysis walk's state, shared by the operators and column references
// (expression_analysis.cc) and the functions and stored function calls
// (function_analysis.cc).
#pragma once

#include <cstdint>
#include <string>

#include "ddl/expression_analysis.h"
#include "ddl/tree_reader.h"
#include "platform/error_numbers.h"
#include "sql/front/parse/sql_action_words.h"

namespace ddl {

constexpr const char* kAnalysisRoutine = "QRT: qreana";

class Analysis {
 public:
  Analysis(SqlCompileCtx* ctx, int32_t mode, int32_t target)
      : r(ctx, kAnalysisRoutine), marks(ctx), mode(mode), target(target) {}

  void Run(int32_t root);

  int32_t W(int32_t node, int32_t word) const { return r.Expr(node)[word]; }
  int32_t& Word(int32_t node, int32_t word) const { return r.Expr(node)[word]; }
  int32_t Cls(int32_t node) const { return node == 0 ? kClsNone : W(node, 8); }
  void SetCls(int32_t node, int32_t cls) const { Word(node, 8) = cls; }
  void Error(int32_t node, int32_t code, const std::string& text = "") const {
    UserError(r, node, code, text);
  }
  // -12530 naming the class the operand should have had.
  void ClassError(int32_t node, const char* wanted) const {
    Error(node, ERR_OPERAND_CLASS_WANTED, ParamItem('N', wanted));
  }
  // The type descriptor a node's value has: its own, or a CAST's target
  // type; 0 when it has none.
  int32_t Descriptor(int32_t node) const;
  // The type code a node's value has: its descriptor's, else one that
  // stands for its class; 0 when neither tells.
  int32_t TypeCode(int32_t node) const;

  TreeReader r;
  NodeMarks marks;
  int32_t mode;
  int32_t target;

 private:
  void Visit(int32_t node);
  void Finish(int32_t node);
  void Operators(int32_t node, int32_t kind);
  void Arithmetic(int32_t node, int32_t kind);
  void ColumnReference(int32_t node);
  void Literal(int32_t node);
  void Cast(int32_t node);
  void Resolve(int32_t node, const NodeName& name);
  int32_t table_id_ = -1;  // mode 3: the table, looked up at the first column
};

// Classes as the checks read them.
inline bool CharacterLike(int32_t c) {
  return c == kClsCharacter || c == kClsNational || c == kClsNone;
}
inline bool NumericLike(int32_t c) {
  return (c >= kClsInteger && c <= kClsDecimal) || c == kClsNumeric || c == kClsNone;
}
inline bool Datetime(int32_t c) {
  return c == kClsDate || c == kClsTime || c == kClsTimestamp;
}
inline bool Interval(int32_t c) {
  return c == kClsYearMonth || c == kClsDayTime;
}

// The words of a function kind's operands (0 ends); false for a kind that
// is no function.
bool FunctionOperands(int32_t kind, int32_t words[5]);
// The checks and class of a function node after its operands (phase 2);
// false for a kind that is no function.
bool AnalyseFunction(Analysis& a, int32_t node, int32_t kind);
// qrfncall: a stored function's call.
void AnalyseRoutineCall(Analysis& a, int32_t node);

}  // namespace ddl
