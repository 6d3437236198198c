// The rewriting of one condition or value: conditions become conditional
// jumps to a false and a true label; operators, invocations, NULLIF,
// COALESCE, CASE and row values become assignments to compiler temporaries
// on a prefix list that runs before the statement. The walk keeps its
// (entry, action) pairs on the descriptor's walk stack, never on the C++
// stack.
//
// A conditional jump 128 goes to its label when its condition is not true,
// 129 when it is true. Under an odd number of NOTs a comparison is written
// complemented (a = 1 becomes a <> 1) with the jump of an even depth, so that
// an unknown comparison still leaves the condition not true; the AND and OR
// rules then read the depth as before.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "routines/check/embedded_text.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/parse_tree.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

constexpr int32_t kNoDeduction = -1;

// The complement of a comparison under NOT, 0 when it has none.
int32_t Complement(int32_t type) {
  switch (type) {
    case kPteLess:
      return kPteGreaterEqual;
    case kPteGreaterEqual:
      return kPteLess;
    case kPteLessEqual:
      return kPteGreater;
    case kPteGreater:
      return kPteLessEqual;
    case kPteEqual:
      return kPteNotEqual;
    case kPteNotEqual:
      return kPteEqual;
    case kPteIsNull:
      return kPteIsNotNull;
    case kPteIsNotNull:
      return kPteIsNull;
    case kPteMatch:
      return kPteNotMatch;
    case kPteNotMatch:
      return kPteMatch;
    case kPteOverlaps:
      return kPteNotOverlaps;
    case kPteNotOverlaps:
      return kPteOverlaps;
    default:
      return 0;
  }
}

class Rewriter {
 public:
  Rewriter(int32_t& status, const RoutineCompile& rc, bool root_not_true)
      : status_(status), rc_(rc), root_not_true_(root_not_true) {}

  void Run(int32_t& entry, int32_t& prefix);
  void RunIntoTemporary(int32_t value, int32_t& entries, int32_t& temporary);

 private:
  int32_t& D(int32_t k) { return Desc(rc_, k); }
  int32_t Type(int32_t e) { return Word(rc_, e, pte::TYPE); }
  int32_t& Op1(int32_t e) { return Word(rc_, e, pte::OP1); }
  int32_t& Op2(int32_t e) { return Word(rc_, e, pte::OP2); }
  int32_t Class(int32_t e) { return ExpressionClass(rc_, e); }
  int32_t* Stack(int32_t word) { return DescStack(rc_, word); }
  void Push(int32_t word, int32_t v) { WordPush(status_, rc_, Stack(word), v); }
  int32_t Pop(int32_t word) { return WordPop(rc_, Stack(word)); }
  int32_t Peek(int32_t word, int32_t k) { return WordPeek(rc_, Stack(word), k); }

  // An entry over the operands given, which it owns: when the arena
  // refuses it they are given back.
  int32_t Entry(int32_t type, int32_t op1 = 0, int32_t op2 = 0) {
    int32_t e = 0;
    SPNewPte3(status_, rc_, D(rcd::OFFSET), e, type, op1, op2, 0, 0);
    if (e == 0) {
      FreeEntryTree(rc_, op1);
      FreeEntryTree(rc_, op2);
    }
    return e;
  }
  // A copy stands where the entry it copies was written.
  void KeepPlace(int32_t copy, int32_t e) {
    Word(rc_, copy, pte::OFFSET) = Word(rc_, e, pte::OFFSET);
    Word(rc_, copy, pte::LINE) = Word(rc_, e, pte::LINE);
  }
  int32_t Labelled(int32_t type, int32_t label, int32_t op1 = 0) {
    int32_t e = 0;
    SPNewPte3(status_, rc_, D(rcd::OFFSET), e, type, op1, 0, kAttrLabel, label);
    if (e != 0 && type != kPteLabel) ++jumps_to_[label];
    if (e == 0) FreeEntryTree(rc_, op1);
    return e;
  }
  int32_t NewLabel() { return ++D(rcd::LABEL_COUNTER); }
  // A new temporary, held by the rewriting until it ends: one whose pair
  // the arena refused is given back then, whatever holds it.
  int32_t Temporary() {
    int32_t t = 0;
    GeneratedName(status_, rc_, t);
    if (t != 0) {
      Word(rc_, t, sym::USE) += 1;
      temporaries_.push_back(t);
    }
    return t;
  }
  // An element entry waiting on the value stack for its form's finishing
  // step: a walk cut short gives back those still waiting.
  void Park(int32_t e) {
    int32_t* values = Stack(rcd::VALUE_STACK);
    int32_t at = WordCount(rc_, values);
    Push(rcd::VALUE_STACK, e);
    if (WordCount(rc_, values) == at) {
      FreeEntryTree(rc_, e);
      return;
    }
    parked_.emplace_back(at, e);
  }
  void ReleaseParked(int32_t bottom) {
    int32_t* values = Stack(rcd::VALUE_STACK);
    for (auto it = parked_.rbegin(); it != parked_.rend(); ++it) {
      if (it->first < WordCount(rc_, values) &&
          WordPeek(rc_, values, it->first + 1) == it->second) {
        FreeEntryTree(rc_, it->second);
        Word(rc_, values[0], 2 + it->first) = 0;
      }
    }
    while (WordCount(rc_, values) > bottom) WordPop(rc_, values);
    parked_.clear();
  }
  void ReleaseTemporaries() {
    for (int32_t t : temporaries_) {
      Word(rc_, t, sym::USE) -= 1;
      if (Word(rc_, t, sym::USE) <= 0) {
        int32_t st = 0;
        SPFreeTree(st, rc_, t, kWalkSymbol, kReleaseUnused, 0);
      }
    }
    temporaries_.clear();
  }
  void Prefix(int32_t e) {
    if (e == 0) return;
    if (prefix_first_ == 0) {
      prefix_first_ = e;
    } else {
      Word(rc_, prefix_last_, pte::NEXT) = e;
    }
    prefix_last_ = e;
    while (Word(rc_, prefix_last_, pte::NEXT) != 0)
      prefix_last_ = Word(rc_, prefix_last_, pte::NEXT);
  }
  // T := source; the reference to T is the pair's target, with a type
  // deduction attribute when the rule gives one.
  int32_t Pair(int32_t t, int32_t source, int32_t deduction) {
    int32_t target = NewReference(status_, rc_, t, kRefTarget);
    if (target == 0) {
      FreeEntryTree(rc_, source);
      return 0;
    }
    if (deduction != kNoDeduction) {
      BuildAppend(status_, rc_, D(rcd::OFFSET), &Word(rc_, target, pte::ATTRIBUTES),
                  kAttrTypeDeduction, deduction);
    }
    return Entry(kPtePair, target, source);
  }
  void LabelEntry(int32_t label) { Prefix(Labelled(kPteLabel, label)); }
  // Makes e a reference to `symbol` without operands; the attributes it had
  // are given to `keep` (or deleted when keep is null).
  void BecomeReference(int32_t e, int32_t symbol, int32_t* keep) {
    int32_t& list = Word(rc_, e, pte::ATTRIBUTES);
    if (keep != nullptr) {
      *keep = list;
    } else {
      DeleteAttributes(list);
    }
    list = 0;
    Word(rc_, e, pte::TYPE) = kPteReference;
    Op1(e) = 0;
    Op2(e) = 0;
    BuildAppend(status_, rc_, D(rcd::OFFSET), &list, kAttrAsy, symbol);
  }
  // Deletes each attribute of a list on its own (an element a statement-list
  // attribute holds is not freed with it).
  void DeleteAttributes(int32_t& list) {
    while (list != 0) {
      int32_t a = list;
      list = Word(rc_, a, attr::NEXT);
      SPDAT3(rc_, a);
    }
  }
  void DeleteAttribute(int32_t e, int32_t type) {
    int32_t a = 0;
    int32_t* list = &Word(rc_, e, pte::ATTRIBUTES);
    if (*list != 0) SPGAT3(rc_, list, type, a, kGatTake, kGatFirst);
    if (a != 0) SPDAT3(rc_, a);
  }
  // Frees one entry alone (its operands and successors stay).
  void FreeAlone(int32_t e) {
    if (e == 0) return;
    Word(rc_, e, pte::NEXT) = 0;
    Op1(e) = 0;
    Op2(e) = 0;
    FreeEntryTree(rc_, e);
  }

  bool AssignmentShortcut(int32_t e);
  int32_t Leaf(int32_t e);
  int32_t LeafReference(int32_t e);
  int32_t LeafEmbedded(int32_t e);
  // Gives the variables a query of a condition's left side reads to the
  // condition's own statement record `ads`.
  void TakeInnerStatement(int32_t ads, int32_t inner);
  int32_t LeafComparison(int32_t e);
  int32_t LeafOperator(int32_t e);
  int32_t LeafLogical(int32_t e);
  int32_t LeafValueForm(int32_t e);
  int32_t Finish(int32_t e);
  void ListStep(int32_t e, int32_t r);
  bool CaseBranchValue(int32_t r, bool first_value, bool last);
  int32_t FalseLabel() {
    if (false_label_ == 0) {
      false_label_ = NewLabel();
      D(rcd::FALSE_LABEL_AT) = D(rcd::ANDOR_COUNT);
    }
    return false_label_;
  }
  int32_t TrueLabel() {
    if (true_label_ == 0) {
      true_label_ = NewLabel();
      D(rcd::TRUE_LABEL_AT) = D(rcd::ANDOR_COUNT);
    }
    return true_label_;
  }
  int32_t ArgumentCount(int32_t e) { return FindEntryAttribute(rc_, e, kAttrArgumentCount); }
  // The first value of a COALESCE or NULLIF is assigned to later: when it is
  // not yet a temporary (a literal a sign folded into, NULL), T := value
  // makes one. Gives the reference to the temporary.
  int32_t InTemporary(int32_t value, int32_t deduction) {
    if (value != 0 && Class(value) == kExprTemporary) return value;
    int32_t t = Temporary();
    if (t == 0) return value;
    Prefix(Pair(t, value != 0 ? value : Entry(kPteNull), deduction));
    return NewReference(status_, rc_, t);
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  std::vector<int32_t> temporaries_;
  std::vector<std::pair<int32_t, int32_t>> parked_;  // (value stack place, entry)
  int32_t prefix_first_ = 0;
  int32_t prefix_last_ = 0;
  int32_t false_label_ = 0;
  int32_t true_label_ = 0;
  int32_t mode_ = 0;  // temporary mode: 1 and 2 copy references into temporaries
  // A root NOT that stands for "not true" rather than SQL's NOT.
  bool root_not_true_ = false;
  int32_t two_valued_root_ = 0;
  int32_t two_valued_ = 0;
  // The numbers of the AND and OR entries the walk is inside, outermost
  // first (word 107 is the innermost).
  std::vector<int32_t> enclosing_;
  // The enclosing condition's label set aside while an AND's or OR's left
  // side is walked.
  struct Stash {
    int32_t entry;
    bool false_label;
    int32_t label;
    int32_t at;
  };
  std::vector<Stash> stashed_;
  // How many jumps go to each label.
  std::map<int32_t, int32_t> jumps_to_;
};

bool Rewriter::AssignmentShortcut(int32_t e) {
  int32_t value = Op2(e);
  if (value == 0) return false;
  if (Type(value) == kPteReference && Op1(value) == 0 && Op2(value) == 0) return true;
  if (Class(value) != kExprOperator || Type(value) == kPteOperator) return false;
  auto plain = [&](int32_t op) {
    int32_t c = Class(op);
    return c == kExprReference || c == kExprNone;
  };
  if (!plain(Op1(value)) || !plain(Op2(value))) return false;
  int32_t target = EntrySymbol(rc_, Op1(e));
  if (target == 0) return false;
  if (Op1(value) != 0 && EntrySymbol(rc_, Op1(value)) == target) return true;
  if (Op2(value) != 0 && EntrySymbol(rc_, Op2(value)) == target &&
      (Type(value) == kPteAdd || Type(value) == kPteMultiply)) {
    std::swap(Op1(value), Op2(value));
    return true;
  }
  return false;
}

int32_t Rewriter::LeafReference(int32_t e) {
  if (mode_ == 0) return e;
  int32_t t = Temporary();
  int32_t s = EntrySymbol(rc_, e);
  if (t == 0) return e;
  Prefix(Pair(t, NewReference(status_, rc_, s), mode_ == 2 ? 1 : 0));
  int32_t ref = FindEntryAttribute(rc_, e, kAttrAsy);
  if (ref != 0) {
    Word(rc_, t, sym::USE) += 1;
    if (s != 0) Word(rc_, s, sym::USE) -= 1;
    Word(rc_, ref, attr::ASY_SYMBOL) = t;
    if (s != 0 && Word(rc_, s, sym::USE) <= 0) {
      int32_t st = 0;
      SPFreeTree(st, rc_, s, kWalkSymbol, kReleaseUnused, 0);
    }
  }
  return e;
}

// A form over an embedded statement: the statement selects into a new
// temporary, and the condition tests whether the temporary got a value.
// The statement's text is the whole condition (its left side written
// before the query, word 7 how far before); the references of the left
// side move onto the statement's chain, its parameters and variables read
// through markers.
int32_t Rewriter::LeafEmbedded(int32_t e) {
  int32_t t = Temporary();
  if (t == 0) return e;
  Prefix(Pair(t, Entry(kPteNull), 0));
  int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
  if (ads != 0) {
    Word(rc_, ads, attr::ADS_CONDITION_LEAD) = 0;
    Word(rc_, ads, attr::ADS_FORM) = Type(e);
  }
  int32_t after = Word(rc_, e, pte::NEXT);
  Word(rc_, e, pte::NEXT) = 0;
  if (Type(e) != kPteExists && ads != 0) {
    int32_t walked = after;
    if (walked != 0 && (Type(e) == kPteQuantifiedAny || Type(e) == kPteQuantifiedAll ||
                        Type(e) == kPteSubqueryComparison)) {
      walked = Word(rc_, walked, pte::NEXT);
    }
    const int32_t query_at = Word(rc_, ads, attr::ADS_START);
    int32_t first = query_at;
    std::vector<int32_t> todo;
    for (int32_t w = walked; w != 0; w = Word(rc_, w, pte::NEXT)) todo.push_back(w);
    while (!todo.empty()) {
      int32_t x = todo.back();
      todo.pop_back();
      if (Op1(x) != 0) todo.push_back(Op1(x));
      if (Op2(x) != 0) todo.push_back(Op2(x));
      // A function's arguments, a COALESCE's values, a CASE's branches.
      for (int32_t a = Word(rc_, x, pte::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
        if (Word(rc_, a, attr::TYPE) != kAttrStatementList) continue;
        for (int32_t v = Word(rc_, a, attr::VALUE); v != 0; v = Word(rc_, v, pte::NEXT))
          todo.push_back(v);
      }
      if (int32_t offset = Word(rc_, x, pte::OFFSET); offset > 0) first = std::min(first, offset);
      if (Class(x) == kExprEmbedded) {
        // A query of the left side (inside a CASE, a COALESCE) is asked by
        // this statement's text: its variables are this statement's, and
        // it is compiled on its own no more.
        if (Word(rc_, x, pte::NEXT) != 0) todo.push_back(Word(rc_, x, pte::NEXT));
        TakeInnerStatement(ads, FindEntryAttribute(rc_, x, kAttrAds));
        continue;
      }
      if (Type(x) != kPteReference) continue;
      int32_t ref = FindEntryAttribute(rc_, x, kAttrAsy);
      if (ref == 0) continue;
      int32_t at = Word(rc_, ref, attr::OWNER);
      if (at > 0) first = std::min(first, at);
      int32_t s = Word(rc_, ref, attr::ASY_SYMBOL);
      if (s == 0 ||
          (Word(rc_, s, sym::KIND) != kSymParameter && Word(rc_, s, sym::KIND) != kSymVariable)) {
        continue;
      }
      int32_t taken = 0;
      SPGAT3(rc_, &Word(rc_, x, pte::ATTRIBUTES), kAttrAsy, taken, kGatTake, kGatFirst);
      // A name written with its label (b.v) is replaced whole.
      if (const int32_t whole = QualifiedNameStart(rc_, at); whole < at) {
        Word(rc_, taken, attr::ASY_LENGTH) += at - whole;
        Word(rc_, taken, attr::OWNER) = whole;
        at = whole;
      }
      int32_t prev = ads;
      int32_t q = Word(rc_, ads, attr::NEXT);
      bool first_ref = true;
      while (q != 0 && Word(rc_, q, attr::TYPE) == kAttrAsy) {
        int32_t qat = Word(rc_, q, attr::OWNER);
        if (first_ref ? qat != at : qat < at) break;
        first_ref = false;
        prev = q;
        q = Word(rc_, q, attr::NEXT);
      }
      Word(rc_, taken, attr::NEXT) = q;
      Word(rc_, prev, attr::NEXT) = taken;
      Word(rc_, ads, attr::ADS_VARIABLES) += 1;
    }
    // The left side read from the text (an expression's entries do not all
    // stand at its first word: a COALESCE, a CASE); its entries' places
    // when the text shows none.
    if (const int32_t left = ConditionLeftStart(rc_, query_at); left >= 0) first = left;
    Word(rc_, ads, attr::ADS_CONDITION_LEAD) = query_at - first;
  }
  // The query is a call of the routine's program, reading its variables
  // and giving the temporary its one value.
  if (ads != 0) {
    D(rcd::CALL_COUNT) += 1;
    D(rcd::CALL_SIZE) += 3 * (Word(rc_, ads, attr::ADS_VARIABLES) + 3) + 6;
  }
  if (after != 0) FreeEntryTree(rc_, after);
  // At an odd depth of SQL NOTs the statement's text takes the NOT inside
  // its test, so the test keeps the jump of an even depth.
  if (ads != 0 && (D(rcd::NOT_DEPTH) - two_valued_) % 2 != 0) {
    Word(rc_, ads, attr::ADS_NEGATED) = 1;
  }
  Word(rc_, e, pte::TYPE) = kPteSelectInto;
  Op1(e) = 0;
  Op2(e) = 0;
  int32_t target = 0;
  SPBAT3(status_, rc_, D(rcd::OFFSET), kAttrAsy, target, t);
  if (target != 0) {
    Word(rc_, target, attr::ASY_KIND) = kRefTarget;
    int32_t& list = Word(rc_, e, pte::ATTRIBUTES);
    int32_t at = ads != 0 ? ads : 0;
    if (at != 0) {
      Word(rc_, target, attr::NEXT) = Word(rc_, at, attr::NEXT);
      Word(rc_, at, attr::NEXT) = target;
    } else {
      Word(rc_, target, attr::NEXT) = list;
      list = target;
    }
  }
  Prefix(e);
  int32_t test = Entry(kPteIsNotNull, NewReference(status_, rc_, t));
  int32_t jump =
      Labelled(two_valued_ % 2 == 0 ? kPteJumpUnlessTrue : kPteJumpIfTrue, FalseLabel(), test);
  Push(rcd::JUMP_STACK, jump);
  Prefix(jump);
  return 0;
}

void Rewriter::TakeInnerStatement(int32_t ads, int32_t inner) {
  if (inner == 0 || inner == ads) return;
  if (rc_.deferred != nullptr) {
    auto& deferred = *rc_.deferred;
    const auto kept = std::remove(deferred.begin(), deferred.end(), inner);
    const bool queued = kept != deferred.end();
    deferred.erase(kept, deferred.end());
    // A fault its close found stands reported: the condition is not
    // compiled either (it would report the fault again).
    if (!queued) deferred.erase(std::remove(deferred.begin(), deferred.end(), ads), deferred.end());
  }
  Word(rc_, inner, attr::ADS_DONE) = 1;
  for (int32_t* link = &Word(rc_, inner, attr::NEXT); *link != 0;) {
    const int32_t a = *link;
    const int32_t s = Word(rc_, a, attr::TYPE) == kAttrAsy ? Word(rc_, a, attr::ASY_SYMBOL) : 0;
    const int32_t kind = s == 0 ? 0 : Word(rc_, s, sym::KIND);
    if (Word(rc_, a, attr::ASY_KIND) != kRefValue ||
        (kind != kSymParameter && kind != kSymVariable)) {
      link = &Word(rc_, a, attr::NEXT);
      continue;
    }
    *link = Word(rc_, a, attr::NEXT);
    Word(rc_, a, attr::NEXT) = Word(rc_, ads, attr::NEXT);
    Word(rc_, ads, attr::NEXT) = a;
    Word(rc_, ads, attr::ADS_VARIABLES) += 1;
  }
}

int32_t Rewriter::LeafComparison(int32_t e) {
  int32_t label = FalseLabel();
  // The SQL NOTs complement the comparison; a NOT that only asks for "not
  // true" (the root of a loop's UNTIL) turns the jump round instead.
  int32_t jump_type = two_valued_ % 2 == 0 ? kPteJumpUnlessTrue : kPteJumpIfTrue;
  if ((D(rcd::NOT_DEPTH) - two_valued_) % 2 != 0) {
    if (Type(e) == kPteIsNull || Type(e) == kPteIsNotNull) {
      // A null test is never unknown: NOT turns its jump round. Its
      // complement would be wrong for a row: NOT (r IS NULL) holds when
      // some field is not null, r IS NOT NULL only when none is null.
      jump_type = jump_type == kPteJumpUnlessTrue ? kPteJumpIfTrue : kPteJumpUnlessTrue;
    } else if (int32_t complement = Complement(Type(e)); complement != 0) {
      Word(rc_, e, pte::TYPE) = complement;
    }
  }
  int32_t jump = Labelled(jump_type, label, e);
  if (jump == 0) return e;
  Push(rcd::JUMP_STACK, jump);
  Prefix(jump);
  return 0;
}

int32_t Rewriter::LeafOperator(int32_t e) {
  int32_t type = Type(e);
  int32_t op1 = Op1(e);
  int32_t literal = op1 == 0 ? 0 : EntrySymbol(rc_, op1);
  bool numeric_literal = literal != 0 && Type(op1) == kPteReference &&
                         Word(rc_, literal, sym::KIND) >= kSymIntLiteral &&
                         Word(rc_, literal, sym::KIND) <= kSymFloatLiteral;
  if ((type == kPteUnaryPlus || type == kPteUnaryMinus) && numeric_literal) {
    // The sign folds into the literal: e takes the literal reference's place.
    int32_t& list = Word(rc_, e, pte::ATTRIBUTES);
    DeleteAttributes(list);
    list = Word(rc_, op1, pte::ATTRIBUTES);
    Word(rc_, op1, pte::ATTRIBUTES) = 0;
    FreeAlone(op1);
    Word(rc_, e, pte::TYPE) = kPteReference;
    Op1(e) = 0;
    if (type == kPteUnaryPlus) return e;
    std::string text = SymbolName(rc_, literal);
    text = !text.empty() && text[0] == '-' ? text.substr(1) : "-" + text;
    std::vector<uint8_t> wide(3 * text.size());
    for (size_t i = 0; i < text.size(); ++i) wide[3 * i + 2] = static_cast<uint8_t>(text[i]);
    int32_t saved = D(rcd::OFFSET);
    int32_t saved_length = D(rcd::LENGTH);
    D(rcd::OFFSET) = Word(rc_, e, pte::OFFSET);
    D(rcd::LENGTH) = static_cast<int32_t>(text.size());
    // The number's faults were reported where it was read, at its first
    // character: the signed text is only declared (read again, a refused
    // number was reported a second time).
    LiteralFromToken(status_, rc_, wide.data(), 0, static_cast<int32_t>(text.size()),
                     Word(rc_, literal, sym::KIND), false);
    D(rcd::OFFSET) = saved;
    D(rcd::LENGTH) = saved_length;
    int32_t ref = 0;
    int32_t* construct = &D(rcd::CONSTRUCT_LIST);
    if (*construct != 0) SPGAT3(rc_, construct, kAttrAsy, ref, kGatTake, kGatLast);
    if (ref != 0) {
      DeleteAttributes(list);
      list = ref;
    }
    return e;
  }
  int32_t t = 0;
  if (Class(op1) == kExprTemporary && type != kPteOperator) {
    t = EntrySymbol(rc_, op1);
  } else if (type == kPteOperator || (op1 != 0 && Type(op1) == kPteNull)) {
    // The operators read both operands where they stand: a NULL on the
    // left stays NULL, as one on the right does (a temporary given only a
    // NULL would have no type to hold it in). A concatenation's temporary
    // is given its own value alone: one its left operand was copied into
    // first would hold values of two lengths, and of a fixed type (two
    // fixed operands) the shorter would be padded before the append.
    t = Temporary();
    if (t == 0) return e;
  } else {
    t = Temporary();
    if (t == 0) return e;
    Prefix(Pair(t, op1, 0));
    Op1(e) = NewReference(status_, rc_, t);
  }
  // The copy takes the operands.
  int32_t op1_now = Op1(e);
  int32_t op2_now = Op2(e);
  Op1(e) = 0;
  Op2(e) = 0;
  int32_t copy = Entry(type, op1_now, op2_now);
  if (copy == 0) return e;
  KeepPlace(copy, e);
  int32_t kept = 0;
  BecomeReference(e, t, &kept);
  Word(rc_, copy, pte::ATTRIBUTES) = kept;
  Prefix(Pair(t, copy, kNoDeduction));
  return e;
}

int32_t Rewriter::LeafLogical(int32_t e) {
  int32_t type = Type(e);
  if (type == kPteNot) {
    D(rcd::NOT_DEPTH) -= 1;
    if (e == two_valued_root_) two_valued_ = 0;
  } else {
    bool even = D(rcd::NOT_DEPTH) % 2 == 0;
    int32_t upper = Pop(rcd::JUMP_STACK);
    int32_t lower = Pop(rcd::JUMP_STACK);
    Push(rcd::JUMP_STACK, upper);
    bool like_or = (type == kPteOr) == even;
    if (like_or && lower != 0) {
      // The left side being true decides: it jumps to the true label.
      Word(rc_, lower, pte::TYPE) =
          Type(lower) == kPteJumpUnlessTrue ? kPteJumpIfTrue : kPteJumpUnlessTrue;
      int32_t label = FindEntryAttribute(rc_, lower, kAttrLabel);
      if (label != 0) {
        --jumps_to_[Word(rc_, label, attr::VALUE)];
        Word(rc_, label, attr::VALUE) = TrueLabel();
        ++jumps_to_[Word(rc_, label, attr::VALUE)];
      }
    }
    // The innermost AND or OR is again the one around this one (counting
    // down would miss after a sibling: the numbers are not nested).
    D(rcd::ANDOR_CURRENT) = enclosing_.empty() ? 0 : enclosing_.back();
    if (!enclosing_.empty()) enclosing_.pop_back();
  }
  FreeAlone(e);
  return 0;
}

int32_t Rewriter::LeafValueForm(int32_t e) {
  int32_t t = Temporary();
  if (t == 0) return e;
  // The copy takes the operands.
  int32_t op1_now = Op1(e);
  int32_t op2_now = Op2(e);
  Op1(e) = 0;
  Op2(e) = 0;
  int32_t copy = Entry(Type(e), op1_now, op2_now);
  if (copy == 0) return e;
  KeepPlace(copy, e);
  int32_t kept = 0;
  BecomeReference(e, t, &kept);
  Word(rc_, copy, pte::ATTRIBUTES) = kept;
  Prefix(Pair(t, copy, 0));
  return e;
}

int32_t Rewriter::Leaf(int32_t e) {
  switch (Class(e)) {
    case kExprReference:
      return LeafReference(e);
    case kExprEmbedded:
      return LeafEmbedded(e);
    case kExprComparison:
      return LeafComparison(e);
    case kExprOperator:
      return LeafOperator(e);
    case kExprLogical:
      return LeafLogical(e);
    case kExprValueForm:
      return LeafValueForm(e);
    case kExprListForm:
      return Finish(e);
    default:
      return e;
  }
}

// A CASE branch's value: the result R (on top of the value stack) takes it;
// a branch that is not the last one then jumps to the CASE's end. True when
// that jump was made (the next branch's label follows it).
bool Rewriter::CaseBranchValue(int32_t r, bool first_value, bool last) {
  Prefix(Pair(Peek(rcd::VALUE_STACK, 0), r, first_value ? 1 : last ? 2 : kNoDeduction));
  if (last) return false;
  int32_t jump = Entry(kPteJump);
  Prefix(jump);
  Push(rcd::END_JUMP_STACK, jump);
  return true;
}

void Rewriter::ListStep(int32_t e, int32_t r) {
  int32_t count = ArgumentCount(e);
  int32_t i = count == 0 ? 0 : Word(rc_, count, 4);
  int32_t n = count == 0 ? 0 : Word(rc_, count, attr::VALUE);
  bool last = i == n - 1;
  switch (Type(e)) {
    case kPteCoalesce: {
      if (i == 0) {
        Park(InTemporary(r, 1));
        Push(rcd::VALUE_STACK, NewLabel());
      }
      int32_t t = EntrySymbol(rc_, Peek(rcd::VALUE_STACK, -1));
      if (i > 0) Prefix(Pair(t, r, last ? 2 : kNoDeduction));
      if (n - i >= 2) {
        int32_t test = Entry(kPteIsNull, NewReference(status_, rc_, t));
        Prefix(Labelled(kPteJumpUnlessTrue, Peek(rcd::VALUE_STACK, 0), test));
      }
      break;
    }
    case kPteSearchedCase: {
      if (i == 0) {
        Push(rcd::VALUE_STACK, Temporary());
        Push(rcd::END_JUMP_STACK, 0);
      }
      if (i % 2 == 0) {
        if (true_label_ != 0) {
          LabelEntry(true_label_);
          true_label_ = 0;
          break;
        }
        if (!last) break;
      }
      if (CaseBranchValue(r, i == 1, last)) {
        LabelEntry(FalseLabel());
        Pop(rcd::JUMP_STACK);
        false_label_ = 0;
      }
      break;
    }
    case kPteSimpleCase: {
      if (i == 0) {
        Park(r);
        Push(rcd::VALUE_STACK, Temporary());
        Push(rcd::END_JUMP_STACK, 0);
      } else if (i % 2 == 1 && !last) {
        int32_t label = NewLabel();
        int32_t eq = Entry(kPteEqual, RepeatOperand(status_, rc_, Peek(rcd::VALUE_STACK, -1)), r);
        Prefix(Labelled(kPteJumpUnlessTrue, label, eq));
        Push(rcd::JUMP_STACK, label);
      } else {
        if (CaseBranchValue(r, i == 2, last)) LabelEntry(Pop(rcd::JUMP_STACK));
      }
      break;
    }
    case kPteBuiltinValueForm:
    case kPteInvocation:
    case kPteReturn:
    case kPteCall:
      if (r == 0) r = Entry(kPteArgument);
      if (r != 0) Word(rc_, r, pte::TYPE) = kPteArgument;
      Prefix(r);
      break;
    case kPteRow:
      if (r == 0) r = Entry(kPteReference);
      if (r == 0) break;
      if (Word(rc_, r, pte::ATTRIBUTES) == 0) {
        BuildAppend(status_, rc_, D(rcd::OFFSET), &Word(rc_, r, pte::ATTRIBUTES), kAttrAsy, 0);
      }
      if (i == 0) {
        Park(r);
      } else {
        int32_t first = Peek(rcd::VALUE_STACK, 0);
        SPALE3(rc_, &Word(rc_, first, pte::ATTRIBUTES), Word(rc_, r, pte::ATTRIBUTES));
        Word(rc_, r, pte::ATTRIBUTES) = 0;
        FreeAlone(r);
      }
      break;
    default:  // 17, 18, 20, 25, 26
      Park(r);
      break;
  }
  if (count != 0) Word(rc_, count, 4) += 1;
  DeleteAttribute(e, kAttrStatementList);
}

int32_t Rewriter::Finish(int32_t e) {
  int32_t count = ArgumentCount(e);
  int32_t n = count == 0 ? 0 : Word(rc_, count, attr::VALUE);
  switch (Type(e)) {
    case kPteArgCondition:
    case kPteNotArgCondition: {
      std::vector<int32_t> args;
      for (int32_t k = 0; k < n - 1; ++k) args.push_back(Pop(rcd::VALUE_STACK));
      for (auto it = args.rbegin(); it != args.rend(); ++it) {
        int32_t a = *it == 0 ? Entry(kPteArgument) : *it;
        if (a != 0) Word(rc_, a, pte::TYPE) = kPteArgument;
        Prefix(a);
      }
      int32_t t = Temporary();
      int32_t value = Entry(kPteArgCondition);
      if (t == 0 || value == 0) {
        FreeEntryTree(rc_, value);
        return e;
      }
      Word(rc_, value, pte::ATTRIBUTES) = Word(rc_, e, pte::ATTRIBUTES);
      Word(rc_, e, pte::ATTRIBUTES) = 0;
      Prefix(Pair(t, value, 0));
      Word(rc_, e, pte::TYPE) = Type(e) == kPteArgCondition ? kPteMatch : kPteNotMatch;
      Op1(e) = Pop(rcd::VALUE_STACK);
      Op2(e) = NewReference(status_, rc_, t);
      return e;
    }
    case kPteNullIf: {
      int32_t second = Pop(rcd::VALUE_STACK);
      int32_t first = InTemporary(Pop(rcd::VALUE_STACK), 0);
      int32_t t = EntrySymbol(rc_, first);
      int32_t label = NewLabel();
      Prefix(Labelled(kPteJumpUnlessTrue, label, Entry(kPteEqual, first, second)));
      Prefix(Pair(t, Entry(kPteNull), kNoDeduction));
      LabelEntry(label);
      int32_t ref = 0;
      SPBAT3(status_, rc_, D(rcd::OFFSET), kAttrAsy, ref, t);
      if (ref != 0) {
        Word(rc_, ref, attr::NEXT) = Word(rc_, e, pte::ATTRIBUTES);
        Word(rc_, e, pte::ATTRIBUTES) = ref;
      }
      Word(rc_, e, pte::TYPE) = kPteReference;
      Op1(e) = 0;
      Op2(e) = 0;
      return e;
    }
    case kPteCoalesce: {
      LabelEntry(Pop(rcd::VALUE_STACK));
      int32_t first = Pop(rcd::VALUE_STACK);
      BecomeReference(e, EntrySymbol(rc_, first), nullptr);
      FreeEntryTree(rc_, first);
      return e;
    }
    case kPteSearchedCase:
    case kPteSimpleCase: {
      int32_t end = NewLabel();
      for (int32_t j = Pop(rcd::END_JUMP_STACK); j != 0; j = Pop(rcd::END_JUMP_STACK)) {
        BuildAppend(status_, rc_, D(rcd::OFFSET), &Word(rc_, j, pte::ATTRIBUTES), kAttrLabel, end);
      }
      LabelEntry(end);
      bool simple = Type(e) == kPteSimpleCase;
      BecomeReference(e, Pop(rcd::VALUE_STACK), nullptr);
      if (simple) {
        FreeEntryTree(rc_, Pop(rcd::VALUE_STACK));
      } else {
        two_valued_ = Pop(rcd::VALUE_STACK);
        D(rcd::NOT_DEPTH) = Pop(rcd::VALUE_STACK);
        D(rcd::TRUE_LABEL_AT) = Pop(rcd::VALUE_STACK);
        D(rcd::FALSE_LABEL_AT) = Pop(rcd::VALUE_STACK);
        true_label_ = Pop(rcd::VALUE_STACK);
        false_label_ = Pop(rcd::VALUE_STACK);
        D(rcd::ANDOR_CURRENT) = Pop(rcd::VALUE_STACK);
        D(rcd::ANDOR_COUNT) = Pop(rcd::VALUE_STACK);
      }
      return e;
    }
    case kPteIn:
    case kPteNotIn: {
      bool in = Type(e) == kPteIn;
      int32_t tested = Op1(e);
      std::vector<int32_t> elements;
      for (int32_t a = Word(rc_, e, pte::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
        if (Word(rc_, a, attr::TYPE) == kAttrStatementList)
          elements.push_back(Word(rc_, a, attr::VALUE));
      }
      DeleteAttributes(Word(rc_, e, pte::ATTRIBUTES));
      int32_t compare = in ? kPteEqual : kPteNotEqual;
      if (elements.empty()) return e;
      if (elements.size() == 1) {
        // One element is its single comparison.
        Word(rc_, e, pte::TYPE) = compare;
        Op2(e) = elements[0];
        return e;
      }
      int32_t join = 0;
      for (size_t k = 0; k < elements.size(); ++k) {
        int32_t left = k == 0 ? tested : RepeatOperand(status_, rc_, tested);
        int32_t c = Entry(compare, left, elements[k]);
        if (k + 1 == elements.size()) {
          Op1(e) = c;
          Op2(e) = join;
        } else {
          join = k == 0 ? c : Entry(in ? kPteOr : kPteAnd, c, join);
        }
      }
      Word(rc_, e, pte::TYPE) = in ? kPteOr : kPteAnd;
      return e;
    }
    case kPteBetween:
    case kPteNotBetween: {
      bool between = Type(e) == kPteBetween;
      int32_t upper = Pop(rcd::VALUE_STACK);
      int32_t lower = Pop(rcd::VALUE_STACK);
      int32_t x = Pop(rcd::VALUE_STACK);
      int32_t first = Entry(between ? kPteGreaterEqual : kPteLess, x, lower);
      int32_t second =
          Entry(between ? kPteLessEqual : kPteGreater, RepeatOperand(status_, rc_, x), upper);
      Word(rc_, e, pte::TYPE) = between ? kPteAnd : kPteOr;
      Op1(e) = first;
      Op2(e) = second;
      DeleteAttribute(e, kAttrArgumentCount);
      return e;
    }
    case kPteRow: {
      int32_t first = Pop(rcd::VALUE_STACK);
      int32_t fields = first == 0 ? 0 : Word(rc_, first, pte::ATTRIBUTES);
      if (first != 0) Word(rc_, first, pte::ATTRIBUTES) = 0;
      int32_t row = 0;
      SPCrtSym3(status_, rc_, row, nullptr, 0, 0, 0, 0, kSymSchemaQualifier, 1);
      int32_t adt = 0;
      SPBAT3(status_, rc_, D(rcd::OFFSET), kAttrAdt, adt, kRowTypeCode);
      if (row == 0 || adt == 0) {
        DeleteAttributes(fields);
        RecordFree(rc_, row);
        if (adt != 0) SPDAT3(rc_, adt);
        FreeAlone(first);
        return e;
      }
      Word(rc_, adt, attr::ADT_ORIGIN) = 6;
      Word(rc_, adt, attr::ADT_LENGTH) = n;
      Word(rc_, adt, attr::ADT_FIELDS) = fields;
      Word(rc_, row, sym::ATTRIBUTES) = adt;
      FreeAlone(first);
      BecomeReference(e, row, nullptr);
      if (fields != 0) Word(rc_, e, pte::OFFSET) = Word(rc_, fields, attr::OWNER);
      return e;
    }
    default:
      return e;
  }
}

void Rewriter::Run(int32_t& entry, int32_t& prefix) {
  if (D(rcd::STATEMENT_MARKER) != 0) Prefix(Entry(kPteStatementMarker36));
  prefix = 0;
  if (entry == 0 || (Type(entry) == kPtePair && AssignmentShortcut(entry))) {
    prefix = prefix_first_;
    return;
  }
  for (int32_t k = rcd::ANDOR_COUNT; k <= rcd::TRUE_LABEL_AT; ++k) D(k) = 0;
  if (root_not_true_ && Type(entry) == kPteNot) two_valued_root_ = entry;
  int32_t* walk = Stack(rcd::WALK_STACK);
  int32_t walk_bottom = WordCount(rc_, walk);
  int32_t value_bottom = WordCount(rc_, Stack(rcd::VALUE_STACK));
  Push(rcd::WALK_STACK, 0);
  int32_t e = entry;
  int32_t result = 0;
  bool finished = false;
  while (status_ >= 0) {
    // Sub-step 1 with e.
    if (e != 0) {
      int32_t list = Type(e) == kPteIn || Type(e) == kPteNotIn
                         ? 0
                         : FindEntryAttribute(rc_, e, kAttrStatementList);
      int32_t c1 = Class(Op1(e));
      int32_t c2 = Class(Op2(e));
      if (list != 0) {
        int32_t count = ArgumentCount(e);
        int32_t i = count == 0 ? 0 : Word(rc_, count, 4);
        if (Type(e) == kPteNullIf && i == 0) mode_ = 1;
        if (Type(e) == kPteCoalesce) mode_ = i == 0 ? 2 : 1;
        if (Type(e) == kPteSearchedCase && i == 0) {
          // The WHEN conditions start afresh: besides the seven words, the
          // "not true" of an UNTIL around the CASE does not reach into them.
          for (int32_t v :
               {D(rcd::ANDOR_COUNT), D(rcd::ANDOR_CURRENT), false_label_, true_label_,
                D(rcd::FALSE_LABEL_AT), D(rcd::TRUE_LABEL_AT), D(rcd::NOT_DEPTH), two_valued_}) {
            Push(rcd::VALUE_STACK, v);
          }
          for (int32_t k = rcd::ANDOR_COUNT; k <= rcd::TRUE_LABEL_AT; ++k) D(k) = 0;
          false_label_ = 0;
          true_label_ = 0;
          two_valued_ = 0;
        }
        Push(rcd::WALK_STACK, e);
        Push(rcd::WALK_STACK, 3);
        e = Word(rc_, list, attr::VALUE);
        continue;
      }
      bool logical = Type(e) == kPteAnd || Type(e) == kPteOr;
      // Under an odd number of NOTs an OR acts as an AND and an AND as an OR.
      bool or_like = logical && (Type(e) == kPteOr) == (D(rcd::NOT_DEPTH) % 2 == 0);
      if (c1 >= kExprEmbedded) {
        Push(rcd::WALK_STACK, e);
        Push(rcd::WALK_STACK, 1);
        if (logical) {
          enclosing_.push_back(D(rcd::ANDOR_CURRENT));
          D(rcd::ANDOR_CURRENT) = ++D(rcd::ANDOR_COUNT);
          // The left side of an OR fails to the right side, and the left side
          // of an AND succeeds to it: a label of the enclosing condition
          // pending here is not the left side's; it waits until the right.
          Stash saved{e, or_like, 0, 0};
          if (or_like) {
            std::swap(saved.label, false_label_);
            saved.at = D(rcd::FALSE_LABEL_AT);
          } else {
            std::swap(saved.label, true_label_);
            saved.at = D(rcd::TRUE_LABEL_AT);
          }
          stashed_.push_back(saved);
        } else if (Type(e) == kPteNot) {
          D(rcd::NOT_DEPTH) += 1;
          if (e == two_valued_root_) two_valued_ = 1;
        }
        e = Op1(e);
        continue;
      }
      if (c2 >= kExprEmbedded) {
        if (logical && !stashed_.empty() && stashed_.back().entry == e) {
          // The left side's own label is placed before the right side, and
          // the enclosing one comes back.
          Stash saved = stashed_.back();
          stashed_.pop_back();
          int32_t& own = saved.false_label ? false_label_ : true_label_;
          // A left side of one comparison has one jump to its own false
          // label, and that jump goes to the true label once the OR is done:
          // no label is needed then.
          int32_t top = WordPeek(rc_, Stack(rcd::JUMP_STACK), 0);
          int32_t top_label = top == 0 ? 0 : FindEntryAttribute(rc_, top, kAttrLabel);
          bool only_the_flipped = saved.false_label && jumps_to_[own] == 1 && top_label != 0 &&
                                  Word(rc_, top_label, attr::VALUE) == own;
          if (own != 0 && !only_the_flipped) LabelEntry(own);
          own = saved.label;
          D(saved.false_label ? rcd::FALSE_LABEL_AT : rcd::TRUE_LABEL_AT) = saved.at;
        }
        Push(rcd::WALK_STACK, e);
        Push(rcd::WALK_STACK, 2);
        e = Op2(e);
        continue;
      }
      // Sub-step 4: the leaf rule; a condition made by a finishing step
      // (types 15 and 16) is taken at once.
      // A list form that finished as a comparison (LIKE's forms, a list of
      // one) is taken as a condition at once.
      int32_t before = Class(e);
      e = Leaf(e);
      if (e != 0 && status_ >= 0 && before != kExprComparison && Class(e) == kExprComparison &&
          Class(Op1(e)) < kExprEmbedded && Class(Op2(e)) < kExprEmbedded) {
        e = Leaf(e);
      }
      mode_ = 0;
      if (e != 0 && (Class(Op1(e)) >= kExprEmbedded || Class(Op2(e)) >= kExprEmbedded)) {
        continue;
      }
    }
    result = e;
    // Sub-step 5.
    int32_t action = Pop(rcd::WALK_STACK);
    if (action == 0) {
      finished = true;
      break;
    }
    int32_t parent = Pop(rcd::WALK_STACK);
    if (action == 1) {
      Op1(parent) = result;
    } else if (action == 2) {
      Op2(parent) = result;
    } else {
      ListStep(parent, result);
    }
    e = parent;
  }
  // A failed walk leaves its pairs: the walk stack goes back to where it was.
  while (WordCount(rc_, walk) > walk_bottom) Pop(rcd::WALK_STACK);
  if (true_label_ != 0) LabelEntry(true_label_);
  if (false_label_ != 0) {
    if (WordCount(rc_, Stack(rcd::JUMP_STACK)) > 0) Pop(rcd::JUMP_STACK);
    Push(rcd::JUMP_STACK, false_label_);
  }
  // A walk cut short leaves the entry's tree whole (each finished operand
  // is linked back before the next step): the caller gives it back.
  if (finished) entry = result;
  if (!finished) ReleaseParked(value_bottom);
  prefix = prefix_first_;
  ReleaseTemporaries();
}

// T := value, rewritten as an assignment is; the temporary stays held by
// the pair's target while the caller keeps the entries.
void Rewriter::RunIntoTemporary(int32_t value, int32_t& entries, int32_t& temporary) {
  entries = 0;
  temporary = Temporary();
  if (temporary == 0) {
    FreeEntryTree(rc_, value);
    return;
  }
  int32_t pair = Pair(temporary, value, kNoDeduction);
  int32_t prefix = 0;
  if (pair != 0) Run(pair, prefix);
  if (pair == 0 || status_ < 0) {
    FreeEntryTree(rc_, prefix);
    FreeEntryTree(rc_, pair);
    ReleaseTemporaries();
    temporary = 0;
    return;
  }
  // An assignment Run took as it stands leaves the rewriting's hold.
  ReleaseTemporaries();
  if (prefix != 0) {
    entries = prefix;
    int32_t last = prefix;
    while (Word(rc_, last, pte::NEXT) != 0) last = Word(rc_, last, pte::NEXT);
    Word(rc_, last, pte::NEXT) = pair;
  } else {
    entries = pair;
  }
}

}  // namespace

void RewriteIntoTemporary(int32_t& status, const RoutineCompile& rc, int32_t value,
                          int32_t& entries, int32_t& temporary) {
  Rewriter rewriter(status, rc, false);
  rewriter.RunIntoTemporary(value, entries, temporary);
}

void RewriteEntry(int32_t& status, const RoutineCompile& rc, int32_t& entry, int32_t& prefix,
                  bool root_not_true) {
  Rewriter rewriter(status, rc, root_not_true);
  rewriter.Run(entry, prefix);
}
