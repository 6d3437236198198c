// The printer's walk shared by its two files: the walk routines and phase
// flags of the traversal-stack entries, and the printer's state. The walk,
// value expressions and literals are in sql_text_printer.cc; queries, table
// references and names in query_text.cc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ddl/tree_reader.h"
#include "sql/front/analysis/trav_stack.h"

namespace ddl {

constexpr const char* kPrinterRoutine = "QRT: qrprin";

// Print routines (the walk routine of an entry).
constexpr int32_t kEnd = 0;  // phase 1 the list separator, phase 2 the end
constexpr int32_t kValue = 1;
constexpr int32_t kValueList = 2;
constexpr int32_t kDataType = 3;
constexpr int32_t kQuery = 4;
constexpr int32_t kSelectItem = 9;
constexpr int32_t kSelectList = 10;
constexpr int32_t kTableRef = 12;
constexpr int32_t kFromList = 13;

constexpr int32_t kComplement = 0x100;  // in the phase word
// A set operation or join that is the right operand of another: the grammar
// takes a parenthesised query only there, and a join on the right of a join
// only as a parenthesised TABLE query.
constexpr int32_t kRightOperand = 0x200;
constexpr int32_t kPhaseMask = 0xFF;

struct Template;

class Printer {
 public:
  Printer(SqlCompileCtx* ctx, uint8_t* out, int32_t limit, bool expression_form)
      : ctx_(ctx),
        r_(ctx, kPrinterRoutine),
        out_(out),
        limit_(limit),
        expression_(expression_form) {}

  void Run(int32_t root, int32_t start);

  int32_t length = 0;
  bool lost = false;

 private:
  void Append(std::string_view piece);
  void AppendWide(std::string_view piece);
  void Push(int32_t routine, int32_t phase, int32_t node) {
    TravPushOn(ctx_->trav, ctx_, routine, phase, node);
  }
  // Prints `text`, then schedules the operand by `routine`, the node to
  // resume at phase `next`.
  void Then(int32_t node, int32_t next, int32_t flags, std::string_view text, int32_t routine,
            int32_t operand, int32_t operand_flags = 0) {
    Append(text);
    Push(kValue, next | flags, node);
    if (operand != 0) Push(routine, 1 | operand_flags, operand);
  }

  void Value(int32_t node, int32_t phase, bool complement);
  void Pieces(int32_t node, const struct Template& t, int32_t step);
  void Comparison(int32_t node, int32_t kind, int32_t step, bool complement);
  void Connective(int32_t node, int32_t kind, int32_t step, bool complement);
  void Special(int32_t node, int32_t kind, int32_t step, bool complement);
  void Literal(int32_t node);
  void Column(int32_t node);
  std::string DomainName(int32_t name_node);
  std::string RoutineName(int32_t name_node);
  void Query(int32_t node, int32_t resume);
  void SelectItem(int32_t item, int32_t phase);
  void TableRef(int32_t ref, int32_t resume);
  std::string TableName(int32_t item);
  void Depend(int32_t kind, int32_t id, std::string_view name);
  bool StartsWithMinus(int32_t node) const;

  SqlCompileCtx* ctx_;
  TreeReader r_;
  uint8_t* out_;
  int32_t limit_;
  bool expression_;
  int64_t dropped_ = 0;
};

}  // namespace ddl
