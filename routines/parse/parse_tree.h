// Parse-tree entries: the small records the semantic actions build for a
// routine's body, the construction of one statement's entries onto the
// statement list of its block, and the rewriting of conditions and
// conditional expressions into jumps, labels and assignments to compiler
// temporaries, which is all the code generator then meets.
#pragma once

#include <cstdint>
#include <functional>

#include "routines/compile_records.h"

// The semantic values of the reduction being run, by position from the
// rule's first symbol; a value taken is cleared.
class ReductionValues {
 public:
  virtual ~ReductionValues() = default;
  virtual int32_t Take(int32_t position) = 0;
  virtual void Set(int32_t position, int32_t value) = 0;
  // The value without taking it.
  virtual int32_t Peek(int32_t position) = 0;
};

// The values of a step run outside a reduction (it takes none).
class NoReductionValues : public ReductionValues {
 public:
  int32_t Take(int32_t) override { return 0; }
  void Set(int32_t, int32_t) override {}
  int32_t Peek(int32_t) override { return 0; }
};

// Makes an entry at `offset` (line from the descriptor) with its type and
// operands; a non-zero attribute type builds an attribute of that type and
// value onto its list, attribute type 0 with a value hangs that record there.
void SPNewPte3(int32_t& status, const RoutineCompile& rc, int32_t offset, int32_t& out,
               int32_t type, int32_t op1, int32_t op2, int32_t attribute_type,
               int32_t attribute_value);

// Expression classes.
inline constexpr int32_t kExprOther = 1;
inline constexpr int32_t kExprReference = 2;
inline constexpr int32_t kExprTemporary = 3;
inline constexpr int32_t kExprNone = 4;
inline constexpr int32_t kExprEmbedded = 5;
inline constexpr int32_t kExprComparison = 6;
inline constexpr int32_t kExprOperator = 7;
inline constexpr int32_t kExprLogical = 8;
inline constexpr int32_t kExprPair = 9;
inline constexpr int32_t kExprValueForm = 10;
inline constexpr int32_t kExprListForm = 11;
int32_t ExpressionClass(const RoutineCompile& rc, int32_t entry);

// The symbol an entry's first reference names (0 when it has none).
int32_t EntrySymbol(const RoutineCompile& rc, int32_t entry);
// A new reference entry (type 1) to `symbol` with a reference of `ref_kind`.
int32_t NewReference(int32_t& status, const RoutineCompile& rc, int32_t symbol,
                     int32_t ref_kind = kRefValue);
// A rewritten operand (a leaf) written once more: a new reference to the
// symbol it names, or a new entry of its type when it names none (NULL).
int32_t RepeatOperand(int32_t& status, const RoutineCompile& rc, int32_t operand);

// Builds the entries of one statement step of `kind` (1 to 25) from the
// reduction's values and appends them to the current statement list. For
// kind 25 `marker` is the marker's type; for kinds 11 and 12 `entry_type` the
// statement's entry type; for kind 13 `default_position` holds the default
// value's position (or -1).
struct StatementStep {
  int32_t kind = 0;
  int32_t reduction = 0;
  int32_t entry_type = 0;
  int32_t marker = 0;
  int32_t default_position = -1;
};
void StatementConstruct(int32_t& status, const RoutineCompile& rc, const StatementStep& step,
                        ReductionValues& values);

// Rewrites one condition or value entry in place (`entry` may become 0 when
// the rewriting consumed it) and gives back the entries that must run before
// it as a list (first entry, or 0). With `root_not_true` a NOT at the root
// asks only that the condition be not true (a loop's UNTIL): unknown counts
// as not true there, while an SQL NOT keeps unknown unknown.
void RewriteEntry(int32_t& status, const RoutineCompile& rc, int32_t& entry, int32_t& prefix,
                  bool root_not_true = false);

// Computes a value into a new compiler temporary: `entries` the entries
// that do it (the assignment to the temporary last), `temporary` its
// symbol, which the assignment's target holds (0, and nothing made, when
// the arena refused a record; the value is given back then).
void RewriteIntoTemporary(int32_t& status, const RoutineCompile& rc, int32_t value,
                          int32_t& entries, int32_t& temporary);

// Places the chain `entries` before the first entry `is_entry` takes in
// the statement lists of the innermost block owning statements (or of the
// routine): false when none is there.
bool PlaceBeforeEntry(const RoutineCompile& rc, const std::function<bool(int32_t)>& is_entry,
                      int32_t entries);

// Frees a tree of entries (attributes and unused symbols with them).
void FreeEntryTree(const RoutineCompile& rc, int32_t entry);
