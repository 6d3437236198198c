// What the files of the check pass share: the checker (the class), the
// constants it reads and the helpers of check_pass.cc it calls.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/word_storage.h"
#include "routines/check/embedded_statements.h"
#include "routines/check/embedded_text.h"
#include "routines/compile_diagnostics.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/builtin_actions.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/stmt_description.h"

namespace check_pass {

constexpr int32_t kReadsSqlData = 3;
constexpr int32_t kModifiesSqlData = 4;
// The value of a built-in function (over its form) and a stored function's
// invocation.
constexpr int32_t kCheckBuiltinValue = 34;
constexpr int32_t kCheckInvocation = 35;
constexpr int32_t kUndoHandler = 3;

std::string SqlstateValue(const RoutineCompile& rc, int32_t literal);

std::string ThreeDigits(int32_t n);

class Checker {
 public:
  Checker(int32_t& status, const RoutineCompile& rc) : status_(status), rc_(rc) {}

  // Symbols, attributes, triggers and the statement switch (check_pass.cc).
  void Run();

 private:
  int32_t W(int32_t r, int32_t k) const { return Word(rc_, r, k); }
  void At(int32_t offset);
  void Diag(int32_t error, const std::string& text = "");
  int32_t Aro() const { return routines_.empty() ? 0 : routines_.back(); }
  int32_t Access() const { return Aro() == 0 ? 0 : W(Aro(), aro::ACCESS); }
  bool Deterministic() const { return Aro() != 0 && W(Aro(), aro::DETERMINISTIC) == 1; }
  bool BeforeTrigger() const { return trigger_ != 0 && W(trigger_, trg::TIME) == trg::kBefore; }
  int32_t Kind(int32_t s) const { return s == 0 ? 0 : W(s, sym::KIND); }
  std::vector<int32_t> References(int32_t list, int32_t kind) const;
  std::string StateValue(int32_t literal) const { return SqlstateValue(rc_, literal); }
  void Symbol(int32_t s);
  void Condition(int32_t s);

  // A handler's condition: a general class (2 SQLEXCEPTION, 3 SQLWARNING,
  // 4 NOT FOUND), a declared condition, or a SQLSTATE literal.
  struct Cond {
    int32_t general = 0;
    int32_t declared = 0;
    int32_t literal = 0;  // the literal it comes to (its own, or a condition's)
    int32_t at = 0;
  };
  std::vector<Cond> ConditionsOf(int32_t handler) const;
  void Compare(const Cond& a, const Cond& b, bool same_handler);
  void Handler(int32_t s);
  void Attribute(int32_t a, int32_t owner);
  void Trigger(int32_t t);
  void Statements(int32_t first, int32_t owner);

  // Values, arguments and temporaries (check_values.cc).
  int32_t Count(int32_t e) const;
  static bool Typed(int32_t type);
  int32_t TypeOf(int32_t e);
  int32_t BuiltinValue(int32_t e);
  int32_t Invoked(int32_t e) const;
  int32_t Described(int32_t f, CalledRoutine* d);
  void InvocationCount(int32_t e);
  int32_t InvocationResult(int32_t e);
  int32_t Scratch(int32_t code);
  bool IsNull(int32_t adt) const;
  bool Contextual(int32_t e, int32_t& side, int32_t type, int32_t other);
  int32_t Signed(int32_t e, int32_t operand);
  int32_t Result(int32_t e, int32_t left, int32_t type, int32_t right);
  bool ArgumentType(int32_t e, int32_t n, CalledParameter* to);
  void CastArgument(int32_t e, const std::vector<int32_t>& arguments);
  void IntervalArgument(int32_t e, const std::vector<int32_t>& arguments);
  void Arguments(int32_t e);

  // Symbols, attributes, triggers and the statement switch (check_pass.cc).
  void Entry(int32_t e, int32_t owner);
  bool StatementEntry(int32_t e, int32_t type, int32_t owner);

  // The entries of values (check_values.cc).
  bool ValueEntry(int32_t e, int32_t type);

  // Values, arguments and temporaries (check_values.cc).
  void Returned(int32_t e, int32_t value, int32_t row);

  // Temporaries. Each value a temporary is given (the branches of a CASE,
  // the values of a COALESCE or NULLIF) is merged into its type by the
  // comparison rule, a number's precision then widened to hold the integer
  // digits of both; a NULL gives no type of its own. A temporary given
  // only NULLs takes the type of the first typed value it meets (the
  // target it is assigned to, an operator's other operand, a sign's
  // floating type). One given a value of no known type here, or of types
  // the rule refuses to merge, is left to the generator.
  static constexpr int32_t kUnsettled = -1;
  bool Known(int32_t adt) const;
  void Given(int32_t s, int32_t value);
  void NullTemporaryArgument(int32_t e, int32_t n, int32_t s);
  void NullTemporaryTakes(int32_t null, int32_t other);
  void SettleTemporaries();
  void UntypedMarkers();
  int32_t SymbolTypeOf(int32_t s);
  int32_t ParameterType(const CalledParameter& p);
  bool Checkable(int32_t adt) const;
  void ArgumentType(int32_t parameter_adt, int32_t mode, int32_t variable);
  int32_t ValueType(int32_t from, int32_t to, const std::vector<int32_t>& refs);
  void MarkersTypedByTheirValue(int32_t d, const std::vector<int32_t>& marked);
  void BlockMarker(int32_t marker, int32_t parameter_adt, int32_t mode);
  bool BlockColumnsAgree(const CalledRoutine& d) const;

  // CALL (check_calls.cc).
  void Call(int32_t e, int32_t owner);
  bool CallEntry(int32_t e, int32_t type, int32_t owner);

  // INTO lists, cursors and FETCH (check_cursors.cc).
  std::vector<int32_t> Targets(int32_t list) const;
  int32_t Columns(int32_t ads) const;
  int32_t ColumnType(int32_t ads, int32_t n);
  int32_t DescribedType(int32_t d, int32_t n);
  void IntoList(const std::vector<int32_t>& targets, int32_t ads, bool cursor);
  void ConditionResult(int32_t ads);
  int32_t RowFields(int32_t adt) const;
  void AppendTargetTypes(int32_t adt, bool row, std::vector<int32_t>* types) const;
  int32_t CursorQuery(int32_t cursor) const;
  std::vector<std::string> UpdateColumns(int32_t list) const;
  void Positioned(int32_t e, bool update);
  void Fetch(int32_t e);
  void ColumnToTarget(int32_t target, int32_t column);
  int32_t CalledByCursor(int32_t cursor) const;
  bool CursorEntry(int32_t e, int32_t type);

  int32_t& status_;
  const RoutineCompile& rc_;
  std::vector<int32_t> routines_;
  std::vector<int32_t> handlers_;
  std::vector<int32_t> conditions_;
  // The types the operand walk found: of entries, of temporaries by their
  // assignments, and the result records it made (given back at the end).
  std::unordered_map<int32_t, int32_t> entry_types_;
  std::unordered_map<int32_t, int32_t> temporary_types_;
  std::vector<int32_t> scratch_;
  std::vector<int32_t> nulls_;                             // the scratch types of NULL values
  std::unordered_map<int32_t, int32_t> null_temporaries_;  // NULL's type -> its temporary
  std::unordered_map<int32_t, int32_t> null_given_at_;     // temporary -> its first NULL's offset
  bool untyped_reported_ = false;                 // a value left untyped was refused (-12756)
  std::unordered_set<int32_t> statement_filled_;  // temporaries an embedded statement types
  std::unordered_set<int32_t> builtin_values_;    // types of built-ins' values
  std::unordered_set<int32_t> unsettled_;         // temporaries left to the generator
  std::vector<int32_t> arguments_;  // argument entries not yet taken by their function
  int32_t trigger_ = 0;
  int32_t routine_ = 0;  // the routine whose statements are being checked
};

}  // namespace check_pass
