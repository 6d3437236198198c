// The expression actions of the routine parser: predicates over values and
// subqueries, operand lists (arguments, row values, IN lists) kept on the
// stack of word 40 while they are read, CASE expressions, and the end of a
// parenthesised query.
//
// An operand list is an operand-count attribute (type 14, word 3 its
// element count) followed by one statement-list attribute (type 9) per
// element holding the element's entry. While an embedded statement is open
// its values build no entries, but the lists still come and go on the stack
// of word 40 so that every pop finds the list its reduction pushed.
#include "routines/parse/expression_actions.h"

#include <algorithm>

#include "platform/error_numbers.h"
#include "routines/check/embedded_statements.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/semantic_actions.h"
#include "routines/work_records.h"

namespace {

int32_t ExpressionActionsNewList(int32_t& status, const RoutineCompile& rc) {
  int32_t list = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrArgumentCount, list, 0);
  return list;
}

void PushList(int32_t& status, const RoutineCompile& rc, int32_t list) {
  if (list == 0) return;
  WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), list);
  if (status < 0) ListFree(rc, list);
}

// The list on top of the stack of word 40, when it is one.
int32_t TopList(const RoutineCompile& rc) {
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  if (WordCount(rc, open) == 0) return 0;
  int32_t top = WordPeek(rc, open, 0);
  return top != 0 && Word(rc, top, attr::TYPE) == kAttrArgumentCount ? top : 0;
}

int32_t PopList(const RoutineCompile& rc) {
  if (TopList(rc) == 0) return 0;
  return WordPop(rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK));
}

// Appends `value` to the list (or, with `first`, puts it before the
// others).
void AddElement(int32_t& status, const RoutineCompile& rc, int32_t list, int32_t value,
                bool first = false) {
  if (list == 0) {
    FreeEntryTree(rc, value);
    return;
  }
  int32_t element = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrStatementList, element, value);
  if (element == 0) {
    FreeEntryTree(rc, value);
    return;
  }
  Word(rc, list, attr::VALUE) += 1;
  if (first) {
    Word(rc, element, attr::NEXT) = Word(rc, list, attr::NEXT);
    Word(rc, list, attr::NEXT) = element;
  } else {
    int32_t last = list;
    while (Word(rc, last, attr::NEXT) != 0) last = Word(rc, last, attr::NEXT);
    Word(rc, last, attr::NEXT) = element;
  }
}

// The parameter markers of an anonymous block's call take their places.
void NumberMarkers(const RoutineCompile& rc, int32_t list) {
  if (Desc(rc, rcd::ANONYMOUS) == 0 || list == 0) return;
  for (int32_t a = Desc(rc, rcd::MARKER_SYMBOLS); a != 0; a = Word(rc, a, attr::NEXT)) {
    int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    if (s != 0 && Word(rc, s, sym::Q1) == 0) Word(rc, s, sym::Q1) = Word(rc, list, attr::VALUE);
  }
}

bool Negated(const RoutineCompile& rc, int32_t placeholder) {
  return placeholder != 0 && Word(rc, placeholder, pte::TYPE) == kPteNot;
}

// The predicate's entry: the placeholder of its NOT, or a new one.
int32_t Predicate(int32_t& status, const RoutineCompile& rc, int32_t placeholder, int32_t type) {
  if (placeholder == 0) SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), placeholder, 0, 0, 0, 0, 0);
  if (placeholder != 0) Word(rc, placeholder, pte::TYPE) = type;
  return placeholder;
}

// An operand list of the values at `positions` on the entry's list.
void OperandList(int32_t& status, const RoutineCompile& rc, int32_t entry,
                 std::initializer_list<int32_t> positions, ReductionValues& values) {
  int32_t list = ExpressionActionsNewList(status, rc);
  for (int32_t p : positions) AddElement(status, rc, list, values.Take(p));
  if (list == 0) return;
  if (entry == 0) {
    ListFree(rc, list);
    return;
  }
  SPALE3(rc, &Word(rc, entry, pte::ATTRIBUTES), list);
}

// Chains an embedded-statement form's operands after it: e -> a -> b.
void ChainOperands(const RoutineCompile& rc, int32_t e, int32_t a, int32_t b) {
  if (e == 0) {
    FreeEntryTree(rc, a);
    FreeEntryTree(rc, b);
    return;
  }
  Word(rc, e, pte::NEXT) = a;
  if (a != 0) {
    Word(rc, a, pte::NEXT) = b;
  } else {
    Word(rc, e, pte::NEXT) = b;
  }
}

void Embedded(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  switch (reduction) {
    case 185:
      ListFree(rc, PopList(rc));
      break;
    case 41:
    case 42:
    case 206:
    case 240:
      PushList(status, rc, ExpressionActionsNewList(status, rc));
      break;
    case 43:
    case 205:
    case 207:
      if (TopList(rc) != 0) Word(rc, TopList(rc), attr::VALUE) += 1;
      break;
    case 249:
      WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), 0);
      break;
    case 248:
    case 251:
      WordPop(rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK));
      break;
    default:
      break;
  }
}

void Refused(const RoutineCompile& rc) {
  SPAddDiag(rc, ERR_SET_FUNCTION_OUT_OF_PLACE, nullptr, 0, 0, kDiagBytes);
}

}  // namespace

void DropOpenLists(const RoutineCompile& rc) {
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  while (WordCount(rc, open) > 0 && TopList(rc) != 0) ListFree(rc, PopList(rc));
}

void ListFree(const RoutineCompile& rc, int32_t list) {
  int32_t st = 0;
  if (list != 0) SPFreeTree(st, rc, list, kWalkAttributes, kReleaseAttributes, 0);
}

void ExpressionAction(int32_t& status, const RoutineCompile& rc, int32_t reduction,
                      ReductionValues& values) {
  if (Desc(rc, rcd::OPEN_DEPTH) != 0) return Embedded(status, rc, reduction);
  int32_t result = 0;
  switch (reduction) {
    case 180: {
      int32_t left = values.Take(0);
      int32_t comparison = values.Take(1);
      result = values.Take(2);
      if (result != 0) Word(rc, result, pte::TYPE) = 31;
      ChainOperands(rc, result, comparison, left);
      break;
    }
    case 181: {
      int32_t left = values.Take(0);
      int32_t comparison = values.Take(1);
      int32_t quantifier = values.Take(2);
      result = values.Take(3);
      if (result != 0 && quantifier != 0) {
        Word(rc, result, pte::TYPE) = Word(rc, quantifier, pte::TYPE);
      }
      FreeEntryTree(rc, quantifier);
      ChainOperands(rc, result, comparison, left);
      break;
    }
    case 182: {
      int32_t p = values.Take(1);
      result = Predicate(status, rc, p, Negated(rc, p) ? kPteNotBetween : kPteBetween);
      OperandList(status, rc, result, {0, 3, 5}, values);
      break;
    }
    case 183: {
      int32_t p = values.Take(1);
      result = values.Take(3);
      if (result != 0) Word(rc, result, pte::TYPE) = Negated(rc, p) ? 33 : 32;
      FreeEntryTree(rc, p);
      ChainOperands(rc, result, values.Take(0), 0);
      break;
    }
    case 184: {
      int32_t p = values.Take(1);
      result = Predicate(status, rc, p, Negated(rc, p) ? kPteNotEqual : kPteEqual);
      if (result != 0) {
        Word(rc, result, pte::OP1) = values.Take(0);
        Word(rc, result, pte::OP2) = values.Take(4);
      }
      break;
    }
    case 185: {
      int32_t p = values.Take(1);
      result = Predicate(status, rc, p, Negated(rc, p) ? kPteNotIn : kPteIn);
      int32_t list = PopList(rc);
      if (result == 0) {
        ListFree(rc, list);
        break;
      }
      SPALE3(rc, &Word(rc, result, pte::ATTRIBUTES), list);
      Word(rc, result, pte::OP1) = values.Take(0);
      break;
    }
    case 186:
    case 187: {
      int32_t p = values.Take(1);
      result = Predicate(status, rc, p, Negated(rc, p) ? kPteNotArgCondition : kPteArgCondition);
      if (result == 0) break;
      BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, result, pte::ATTRIBUTES),
                  kAttrOperandCount, reduction == 186 ? 2 : 3);
      if (reduction == 186) {
        OperandList(status, rc, result, {0, 3}, values);
      } else {
        OperandList(status, rc, result, {0, 3, 5}, values);
      }
      Desc(rc, rcd::CONDITION_COUNT) += 1;
      break;
    }
    case 189:
      result = values.Take(1);
      if (result != 0) Word(rc, result, pte::TYPE) = kPteExists;
      break;
    case 204: {
      int32_t list = PopList(rc);
      SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), result, kPteRow, 0, 0, 0, list);
      if (result == 0) ListFree(rc, list);
      break;
    }
    case 226:
      Refused(rc);
      SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), result, kPteReference, 0, 0, 0, 0);
      break;
    case 227:
      Refused(rc);
      result = values.Take(2);
      break;
    case 228:
      Refused(rc);
      result = values.Take(3);
      break;
    case 41:
    case 240:
      PushList(status, rc, ExpressionActionsNewList(status, rc));
      return;
    case 42:
    case 206: {
      int32_t list = ExpressionActionsNewList(status, rc);
      AddElement(status, rc, list, values.Take(0));
      PushList(status, rc, list);
      if (reduction == 42) NumberMarkers(rc, list);
      return;
    }
    case 43:
    case 207:
      AddElement(status, rc, TopList(rc), values.Take(2));
      if (reduction == 43) NumberMarkers(rc, TopList(rc));
      return;
    case 205:
      AddElement(status, rc, TopList(rc), values.Take(0), true);
      return;
    case 249:
      WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), 0);
      return;
    case 250:
    case 252: {
      int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
      int32_t list = WordPop(rc, open);
      if (list == 0) list = ExpressionActionsNewList(status, rc);
      // The first WHEN stands first in its rule; a later one after the
      // WHENs before it.
      int32_t at = rc.rule_length >= 5 ? 2 : 1;
      AddElement(status, rc, list, values.Take(at));
      AddElement(status, rc, list, values.Take(at + 2));
      WordPush(status, rc, open, list);
      if (status < 0) ListFree(rc, list);
      return;
    }
    case 253:
      AddElement(status, rc, TopList(rc), values.Take(1));
      return;
    case 254: {
      int32_t null_value = 0;
      SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), null_value, kPteNull, 0, 0, 0, 0);
      AddElement(status, rc, TopList(rc), null_value);
      return;
    }
    case 248:
    case 251: {
      int32_t list = WordPop(rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK));
      if (list == 0) list = ExpressionActionsNewList(status, rc);
      if (reduction == 248) AddElement(status, rc, list, values.Take(1), true);
      int32_t type = reduction == 248 ? kPteSimpleCase : kPteSearchedCase;
      SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), result, type, 0, 0, 0, list);
      if (result == 0) ListFree(rc, list);
      break;
    }
    default:
      return;
  }
  // A value the rule began with and the reduction did not take (the time
  // zone's operand) goes with the rule.
  FreeEntryTree(rc, values.Take(0));
  values.Set(0, result);
}

namespace {

// The length of a parenthesised query's text: from its SELECT to the last
// token before its closing parenthesis (the token just read).
int32_t QueryLength(const RoutineCompile& rc, int32_t ads) {
  const int32_t start = Word(rc, ads, attr::ADS_START);
  int32_t end = std::min(Desc(rc, rcd::OFFSET), rc.text_length);
  while (end > start) {
    const uint8_t c = NarrowChar(rc.text + int64_t{end - 1} * 3);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    --end;
  }
  return std::max(end - start, 0);
}

}  // namespace

void QueryEnd(int32_t& status, const RoutineCompile& rc, ReductionValues& values) {
  int32_t& depth = Desc(rc, rcd::OPEN_DEPTH);
  if (depth > 1) {
    depth -= 1;
    return;
  }
  if (depth == 0) return;
  // The outermost query of a condition or a value ends: its names are
  // classified and its text compiled as an embedded statement's are (a
  // read), the query standing as a statement of its own. A parse that
  // records the actions only takes the record back as the query's entry.
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  DropOpenLists(rc);
  int32_t top = WordCount(rc, open) > 0 ? WordPeek(rc, open, 0) : 0;
  if (top == 0 || Word(rc, top, attr::TYPE) != kAttrAds) return;
  int32_t ads = WordPop(rc, open);
  Word(rc, ads, attr::ADS_LENGTH) = QueryLength(rc, ads);
  int32_t st = 0;
  // A trigger's WHEN keeps its text range on the trigger's attribute.
  int32_t e = 0;
  if (rc.rule_length >= 3) {
    SPNewPte3(status, rc, Word(rc, ads, attr::ADS_START), e, kPteSelect, 0, 0, 0, ads);
    if (e != 0 && !rc.recording) SPCloseEmbedded(status, rc, ads, kPteSelect);
  }
  if (e == 0) SPFreeTree(st, rc, ads, kWalkAttributes, kReleaseAttributes, 0);
  for (int32_t w : {rcd::COLLECTED_NAMES, rcd::TABLE_REFERENCES, rcd::CONSTRUCT_LIST}) {
    SPFreeTree(st, rc, Desc(rc, w), kWalkAttributes, kReleaseAttributes, 0);
    Desc(rc, w) = 0;
  }
  depth = 0;
  Desc(rc, rcd::CONSTRUCT_LIST) = WordCount(rc, open) > 0 ? WordPop(rc, open) : 0;
  if (e == 0) return;
  values.Set(0, e);
}
