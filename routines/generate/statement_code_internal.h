// What the files of a routine body's statement code share: the
// generator of one entry's code (the class), the constants and records
// its methods read, and the helpers of statement_code.cc they call.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include "interp/conditions.h"
#include "interp/program_layout.h"
#include "interp/varying.h"
#include "platform/decimal_text.h"
#include "platform/interval.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "routines/check/embedded_statements.h"
#include "routines/check/embedded_text.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/stmt_description.h"

namespace statement_code {

// Type records a call's generation makes for its parameters and
// arguments, released whichever way the generation leaves.
struct ScratchRecords {
  explicit ScratchRecords(const RoutineCompile& compile) : rc(compile) {}
  ScratchRecords(const ScratchRecords&) = delete;
  ScratchRecords& operator=(const ScratchRecords&) = delete;
  const RoutineCompile& rc;
  std::vector<int32_t> records;
  ~ScratchRecords() {
    for (int32_t& r : records) SPDAT3(rc, r);
  }
};

// A call's CSDSTG area, a transition area, a parameter row of a call.
constexpr int32_t kCallStorageBytes = 32;
constexpr int32_t kTransitionAreaBytes = 116;
constexpr int32_t kCallParameterWords = 3;
// The machine-state byte holding what the last call left (a change's row
// count).
constexpr int32_t kCallResultByte = 40;
constexpr int32_t kRowNumberDigits = 10;
// TVU's side: the trailing characters.
constexpr int32_t kTrimTrailing = 2;
// The digits of an INTEGER.
constexpr int32_t kIntegerDigits = 10;
// The statement's shared date and time: a null indicator and 26 characters.
constexpr int32_t kClockBytes = 27;

// The interpreter's GET DIAGNOSTICS item of each item entry, by the
// keyword the entry stands for (the entry types follow the grammar's order
// of the keywords, not the order of the interpreter's items): a number
// (GDI) or a text (GDC). The statement items are 88 to 92, the condition
// items 93 to 118 (CONDITION_NUMBER, 96, has no item of the interpreter's).
struct DiagnosticsItem {
  int32_t item = 0;
  bool numeric = false;
};

DiagnosticsItem DiagnosticsItemOf(int32_t type);

int32_t EntryWord(const RoutineCompile& rc, int32_t entry, int32_t k);

int32_t EntryTypeOf(const RoutineCompile& rc, int32_t entry);

int32_t SymbolCodeOf(const RoutineCompile& rc, int32_t symbol);

int32_t CompareSubcode(int32_t type);

std::vector<int32_t> ComparedFields(const RoutineCompile& rc, int32_t symbol);

class StatementCode {
 public:
  StatementCode(int32_t& status, const RoutineCompile& rc, CodeGen& gen)
      : status_(status), rc_(rc), gen_(gen) {}

  // The entry dispatch, compound statements and undo (statement_code.cc).
  void Entry(int32_t e);
  // The check of a value given to a type named by a domain
  // (statement_calls.cc).
  void DomainCheck(int32_t adt, const StorageSlot& slot);
  // That check's call, made at its first use (nullptr after a fault).
  const CodeGen::DomainCheck* DomainCheckCall(int32_t adt);

 private:
  // Labels, jumps and conditions (statement_jumps.cc).
  void Label(int32_t e);

  // One compare instruction, its jump operand (by its index) 0.
  struct Comparison {
    int32_t opcode = 0;
    std::vector<int32_t> operands;
    int32_t jump = 0;  // the index of the jump operand
  };
  // Where a comparison goes when it holds and when it does not: the
  // entry's label, the code right after it, or the end of the enclosing
  // row comparison (the caller patches those jumps).
  enum class To { kLabel, kNext, kEnd };
  void JumpTo(int32_t e, To to, const Comparison& c, std::vector<ForwardJump>* next,
              std::vector<ForwardJump>* to_end);
  void ComparePair(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds, To fails,
                   std::vector<ForwardJump>* to_end);
  bool CountsBlanks(int32_t a, int32_t b) const;
  bool NationalPair(int32_t a, int32_t b) const;
  // A national value and its length: the length field (a packed decimal
  // of `digits` digits) of a varying value, or a constant's.
  struct CountedNational {
    WideValue value;
    int32_t field = -1, digits = 0;
  };
  CountedNational VaryingNational(int32_t s, bool literal_kept, std::vector<StorageSlot>* areas);
  CountedNational CountedForm(int32_t s, bool literal_kept, std::vector<StorageSlot>* areas);
  void ByLength(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds, To fails,
                std::vector<ForwardJump>* next, std::vector<ForwardJump>* to_end);
  Comparison Compare(int32_t subcode, int32_t a, int32_t b, bool on_true);
  void ConditionalJump(int32_t e, bool when_true);
  void Overlaps(int32_t e, int32_t condition, bool when_true, bool complemented);
  void NotOverlapping(int32_t e, const int32_t a[4], int32_t length, bool when_true);
  void NullTest(int32_t e, int32_t subcode, std::vector<int32_t> fields, bool when_true);
  void Decided(int32_t e, bool holds, bool when_true);
  void RowComparison(int32_t e, int32_t subcode, std::vector<int32_t> left,
                     std::vector<int32_t> right, bool when_true);

  // Assignments and values (statement_values.cc).
  void Pair(int32_t e);
  void Arithmetic(int32_t target, int32_t source, int32_t type);
  void DatetimeArithmetic(int32_t target, int32_t source, int32_t type);
  void Concatenation(int32_t target, int32_t source);
  bool CastOfNull(int32_t target, int32_t source, int32_t cast);
  bool NullOperand(int32_t target, int32_t source, int32_t type);
  bool NullLiteral(int32_t entry) const;
  static bool mode_exact(int32_t code);
  int32_t ValueType(int32_t symbol, int32_t adt);
  void TypeTemporaryLike(int32_t target, int32_t adt);
  void CurrentDatetime(int32_t target, int32_t item);
  void RowCount(int32_t target);
  void Diagnostics(int32_t target, int32_t entry);
  void Return(int32_t e);
  void ResultReturn(int32_t value);

  // SIGNAL and data changes (statement_changes.cc).
  void Signal(int32_t e);
  void DataChange(int32_t e);

  // --- CALL ------------------------------------------------------------
  // A called procedure's parameter: its mode (1 IN, 2 INOUT, 3 OUT) and
  // type.
  struct CallParameter {
    int32_t mode = 1;
    int32_t adt = 0;
  };

  // Calls, and the call rows of compiled statements (statement_calls.cc).
  bool CalledParameters(int32_t called, std::vector<CallParameter>* out,
                        std::vector<int32_t>* scratch, int32_t* result = nullptr);
  bool SameType(int32_t a, int32_t b) const;
  StorageSlot TypedArea(int32_t adt);
  bool LiteralArgument(const CallArgument& a, std::vector<int32_t>* scratch, int32_t* adt,
                       StorageSlot* slot);
  bool ComputedArgument(const CallArgument& a, const std::vector<int32_t>& refs,
                        std::vector<int32_t>* scratch, int32_t* adt, StorageSlot* slot);

  // CALL: a call status descriptor row of type 3 naming the procedure in
  // its word 6 (the run-time link makes the procedure's program a
  // statement its CSDSTG names), its inputs the IN and INOUT arguments,
  // its outputs the INOUT and OUT ones, in the parameters' order. An
  // argument of its parameter's own type goes in its own storage; any
  // other (another type, NULL, a literal, a value computed by an
  // expression) through a work area of the parameter's type, assigned
  // with the range check of a number, and an INOUT or OUT argument is
  // assigned back from it after the call. A
  // routine calling itself marks its row recursive (word 8): each call
  // runs a copy of the routine's statement.
  // The arguments of a call as its parameters take them: an argument of
  // its parameter's own type in its own storage; any other (another type,
  // NULL, a literal, a value computed by an expression) through a work
  // area of the parameter's type, assigned with the range check of a
  // number, an INOUT or OUT argument assigned back from it after the call
  // (`back`). The rows of the call's inputs and outputs, in the
  // parameters' order; false on a fault.
  struct Back {
    int32_t variable, adt;
    StorageSlot area;
  };
  struct PassedArguments {
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    std::vector<Back> back;
    std::vector<StorageSlot> areas;
  };
  bool PassArguments(const std::vector<CallParameter>& parameters,
                     const std::vector<CallArgument>& arguments, const std::vector<int32_t>& refs,
                     std::vector<int32_t>* scratch, PassedArguments* out);
  int32_t CalledProcedure(int32_t ads);
  void Call(int32_t e);

  // What a CALL entry names: its statement record, the procedure, the
  // arguments' references and the procedure's parameters.
  struct CallSite {
    int32_t ads = 0;
    int32_t called = 0;
    std::vector<int32_t> refs;
    std::vector<CallParameter> parameters;
  };
  bool ReadCallSite(int32_t e, CallSite* site, ScratchRecords* scratch);
  void ResultCall(int32_t e);
  void FunctionCall(int32_t target, int32_t e);
  StorageSlot NoDataState();
  bool StatementInputs(int32_t ads, std::vector<std::pair<int32_t, int32_t>>* inputs,
                       int32_t cursor = 0);
  const std::vector<CodeGen::CursorInput>* CursorInputCopies(int32_t cursor, int32_t ads);
  int32_t ParameterList(const std::vector<std::pair<int32_t, int32_t>>& rows);
  int32_t CallRow(int32_t type, int32_t storage,
                  const std::vector<std::pair<int32_t, int32_t>>& inputs,
                  const std::vector<std::pair<int32_t, int32_t>>& outputs, int32_t current = -1);

  // Cursors, FETCH and SELECT INTO (statement_cursors.cc).
  int32_t CursorOf(int32_t e);
  int32_t CursorStorage(int32_t cursor, int32_t* name_length);
  int32_t CursorQueryList(int32_t cursor);
  int32_t CursorAttribute(int32_t e, const char* what);
  void Open(int32_t e);
  void Close(int32_t e);
  void Fetch(int32_t e);
  std::vector<int32_t> FetchTargets(int32_t e);
  std::vector<int32_t> ValueFields(int32_t symbol) { return GenRowValues(rc_, symbol); }
  std::vector<int32_t> ScalarFields(int32_t symbol);
  static void OutputRows(const StorageSlot& to, int32_t code,
                         std::vector<std::pair<int32_t, int32_t>>* rows);
  bool Scrollable(int32_t cursor);
  void CursorFetch(int32_t q);
  void CursorCallFetch(int32_t q);

  // A fetched column whose type differs from its target's: the work area
  // of the column's type it comes into, assigned to the target after the
  // call.
  struct Converted {
    int32_t target, adt;
    StorageSlot from;
  };
  void ReleaseConverted(std::vector<Converted>& converted);
  void AssignConverted(const std::vector<Converted>& converted);
  void ScrollFetch(int32_t fetch, int32_t k, int32_t name_length, int32_t row,
                   const StorageSlot& number, const std::vector<Converted>& converted);
  int32_t FindReferenceToKindOf(int32_t e, int32_t kind);
  std::vector<CalledParameter> QueryColumns(int32_t ads);
  bool FetchOutputs(const std::vector<CalledParameter>& types, const std::vector<int32_t>& targets,
                    const char* what, std::vector<std::pair<int32_t, int32_t>>* outputs,
                    std::vector<Converted>* converted);
  std::vector<int32_t> IntoTargets(int32_t ads);
  void SelectInto(int32_t e);
  void ConditionQuery(int32_t k, int32_t row, std::vector<Converted>& converted);

  // The entry dispatch, compound statements and undo (statement_code.cc).
  void Undo();
  void CompoundBegin(int32_t e);
  void CompoundEnd();

  int32_t& status_;
  const RoutineCompile& rc_;
  CodeGen& gen_;
};

}  // namespace statement_code
