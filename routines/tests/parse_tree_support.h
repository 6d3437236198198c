// Building parse-tree entries by hand for the tests (references, literals,
// comparisons, the list forms with their argument lists) and printing what a
// rewriting made, with labels and temporaries numbered in order of
// appearance so that expectations do not depend on the counters.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "routines/parse/parse_tree.h"
#include "routines/symbol_table.h"
#include "routines/tests/routine_fixture.h"

// Builds parse-tree entries by hand inside the fixture's compile state and prints what
// RewriteEntry makes of them. Symbol caches each name's symbol, and Ref and Lit wrap such symbols
// in reference entries. E makes a bare entry of any type, and ListForm adds attributes to one.
// Rewrite runs the rewriting, prints the prefix chain and then the entry, and frees the prefix.
// Labels and temporaries get numbers in the order Print first meets them, and the maps that hold
// those numbers last as long as the fixture, so FalseLabel and later rewrites in one test share
// the numbering.
class TreeTest : public RoutineTest {
 protected:
  // A variable (declared in the current scope) or a literal, by name.
  int32_t Symbol(const std::string& name, int32_t kind = kSymVariable) {
    // A cached name comes back whatever `kind` is asked, so a name first made as a variable stays
    // a variable when later passed to Lit.
    auto it = symbols_.find(name);
    if (it != symbols_.end()) return it->second;
    int32_t status = 0;
    int32_t s = 0;
    SPCrtSym3(status, rc_, s, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), 0, 0, kind, 1);
    SPInsSym3(rc_, s);
    symbols_[name] = s;
    return s;
  }
  int32_t Ref(const std::string& name) {
    int32_t status = 0;
    return NewReference(status, rc_, Symbol(name));
  }
  int32_t Lit(const std::string& digits) {
    int32_t status = 0;
    return NewReference(status, rc_, Symbol(digits, kSymIntLiteral));
  }
  int32_t E(int32_t type, int32_t op1 = 0, int32_t op2 = 0) {
    int32_t status = 0;
    int32_t e = 0;
    // The status is dropped here, so callers check the entry instead (the type test asserts it is
    // nonzero).
    SPNewPte3(status, rc_, 0, e, type, op1, op2, 0, 0);
    return e;
  }
  // A list form: its argument-count attribute, then one statement-list
  // attribute per element.
  int32_t ListForm(int32_t type, const std::vector<int32_t>& elements, int32_t op1 = 0) {
    int32_t e = E(type, op1);
    int32_t status = 0;
    int32_t count = 0;
    // The count goes in first: Between(x, lo, hi) gives count 3, then x, lo and hi, while In keeps
    // x as op1 and counts only the listed elements.
    BuildAppend(status, rc_, 0, &W(e, pte::ATTRIBUTES), kAttrArgumentCount,
                static_cast<int32_t>(elements.size()), &count);
    for (int32_t element : elements) {
      BuildAppend(status, rc_, 0, &W(e, pte::ATTRIBUTES), kAttrStatementList, element);
    }
    return e;
  }
  int32_t Between(int32_t x, int32_t low, int32_t high, bool negated = false) {
    return ListForm(negated ? kPteNotBetween : kPteBetween, {x, low, high});
  }
  int32_t In(int32_t x, const std::vector<int32_t>& elements, bool negated = false) {
    return ListForm(negated ? kPteNotIn : kPteIn, elements, x);
  }
  int32_t Assign(int32_t target, int32_t value) {
    int32_t status = 0;
    // The target becomes op1 and the value op2, which Print shows as "target := value"; the local
    // status is unused.
    int32_t pair = E(kPtePair, target, value);
    (void)status;
    return pair;
  }

  // The rewriting of `entry`, printed: the prefix entries, then the entry.
  std::string Rewrite(int32_t& entry) {
    int32_t status = 0;
    int32_t prefix = 0;
    // `entry` is passed by reference because the rewriting may replace it, or leave 0, in which
    // case only the prefix is printed.
    RewriteEntry(status, rc_, entry, prefix);
    EXPECT_EQ(status, 0);
    std::string out = PrintList(prefix);
    if (entry != 0) out += (out.empty() ? "" : "; ") + Print(entry);
    // Only the prefix chain is freed; the entry, rewritten or not, stays the caller's.
    FreeEntryTree(rc_, prefix);
    return out;
  }
  std::string LabelName(int32_t number) {
    auto it = labels_.find(number);
    // The first label number seen prints as L1 and the next new one as L2, whatever the counter
    // gave them; a number seen again keeps its name.
    if (it == labels_.end())
      it = labels_.emplace(number, static_cast<int32_t>(labels_.size()) + 1).first;
    return "L" + std::to_string(it->second);
  }
  std::string SymbolText(int32_t s) {
    if (s == 0) return "?";
    std::string name = SymbolName(rc_, s);
    // Only temporaries are renumbered, since their names come from a counter; any other symbol
    // prints by its own name.
    if (W(s, sym::KIND) != kSymTemporary) return name;
    auto it = temps_.find(s);
    if (it == temps_.end()) it = temps_.emplace(s, static_cast<int32_t>(temps_.size()) + 1).first;
    return "T" + std::to_string(it->second);
  }
  std::string Label(int32_t e) {
    int32_t a = FindEntryAttribute(rc_, e, kAttrLabel);
    // A label or jump entry with no label attribute prints as "L?" rather than failing.
    return a == 0 ? "L?" : LabelName(W(a, attr::VALUE));
  }
  std::string Print(int32_t e) {
    if (e == 0) return "-";
    int32_t op1 = W(e, pte::OP1);
    int32_t op2 = W(e, pte::OP2);
    static const std::map<int32_t, std::string> kOps = {
        {kPteLess, "<"},     {kPteLessEqual, "<="}, {kPteGreater, ">"},  {kPteGreaterEqual, ">="},
        {kPteEqual, "="},    {kPteNotEqual, "<>"},  {kPteAnd, "AND"},    {kPteOr, "OR"},
        {kPteAdd, "+"},      {kPteSubtract, "-"},   {kPteMultiply, "*"}, {kPteDivide, "/"},
        {kPteOperator, "||"}};
    int32_t type = W(e, pte::TYPE);
    switch (type) {
      case kPteReference:
        return SymbolText(EntrySymbol(rc_, e));
      case kPteNull:
        return "NULL";
      case kPteIsNull:
        return Print(op1) + " IS NULL";
      case kPteIsNotNull:
        return Print(op1) + " IS NOT NULL";
      case kPteNot:
        return "NOT " + Print(op1);
      case kPteUnaryMinus:
        return "-" + Print(op1);
      case kPteLabel:
        return Label(e) + ":";
      case kPteJumpUnlessTrue:
        return "jump128 " + Print(op1) + " " + Label(e);
      case kPteJumpIfTrue:
        return "jump129 " + Print(op1) + " " + Label(e);
      case kPteJump:
        return "jump " + Label(e);
      case kPtePair:
        return Print(op1) + " := " + Print(op2);
      case kPteArgument:
        return "arg " + SymbolText(EntrySymbol(rc_, e));
      default: {
        auto it = kOps.find(type);
        // A binary operator prints in parentheses, so (A AND (B < C)) shows its nesting; a type
        // with no case or operator prints as "#" and its number.
        if (it != kOps.end()) return "(" + Print(op1) + " " + it->second + " " + Print(op2) + ")";
        return "#" + std::to_string(type);
      }
    }
  }
  std::string PrintList(int32_t first) {
    std::string out;
    // Follows the NEXT words until an entry of 0 ends the chain.
    for (int32_t e = first; e != 0; e = W(e, pte::NEXT)) {
      if (!out.empty()) out += "; ";
      out += Print(e);
    }
    return out;
  }
  // The false label the rewriting left on the jump stack.
  std::string FalseLabel() { return LabelName(WordPeek(rc_, DescStack(rc_, rcd::JUMP_STACK), 0)); }

  // Name to symbol, filled by Symbol.
  std::map<std::string, int32_t> symbols_;
  // The rewriting's label number to its printed number.
  std::map<int32_t, int32_t> labels_;
  // Temporary symbol to its printed number.
  std::map<int32_t, int32_t> temps_;
};
