// The statements' actions: each statement reduction becomes a sequence of
// statement construction steps (our table below), the symbol references of
// values and targets become reference entries, and a statement's end takes
// its embedded statement's record.
//
// Branches and loops keep their state on the construction's stacks:
// - an IF or a CASE pushes 0 on the end-jump stack (word 34); each branch
//   but the last ends with a jump there, and the END places one label for
//   every jump above that 0;
// - a CASE pushes a sentinel on the jump stack (word 38): -1 for a simple
//   CASE (whose tested operand waits on the value stack, word 50), 0 for a
//   searched one; each WHEN's false label stands above it until the next
//   WHEN, ELSE or END places it;
// - a loop pushes its exit label (its statement label's number, 0 without
//   one) and then its start label on the loop-label stack (word 36); LEAVE
//   jumps to the first, ITERATE to the second, which the loop's label
//   symbol keeps as its second label attribute.
// A statement in a block with a CONTINUE handler (descriptor word 164) begins
// with a block-begin marker; its start pushes that flag on the value stack,
// which the statement item's end pops to know whether to end the block.
#include "routines/parse/statement_actions.h"

#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "routines/check/embedded_statements.h"
#include "routines/check/embedded_text.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/expression_actions.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/semantic_actions.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

constexpr int32_t kCompoundCounter = 150;
constexpr int32_t kSimpleCaseSentinel = -1;
constexpr int32_t kSearchedCaseSentinel = 0;
// A cursor attribute's words counting what each FETCH from a cursor over
// a call adds for the arguments computed by queries of their own: their
// call rows and the words those take.
constexpr int32_t kCursorArgumentRows = 5;
constexpr int32_t kCursorArgumentWords = 9;

void Step(int32_t& status, const RoutineCompile& rc, int32_t kind, ReductionValues& values,
          int32_t entry_type = 0, int32_t marker = 0, int32_t default_position = -1) {
  if (status < 0) return;
  StatementStep step;
  step.kind = kind;
  step.reduction = Desc(rc, rcd::REDUCTION);
  step.entry_type = entry_type;
  step.marker = marker;
  step.default_position = default_position;
  StatementConstruct(status, rc, step, values);
}

void Step(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t entry_type = 0,
          int32_t marker = 0) {
  NoReductionValues none;
  Step(status, rc, kind, none, entry_type, marker);
}

// A statement begins: the flag of its block goes on the value stack, and a
// block with an EXIT handler begins the statement's block.
void StatementStart(int32_t& status, const RoutineCompile& rc) {
  int32_t atomic = Desc(rc, rcd::ATOMIC) > 0 ? 1 : 0;
  WordPush(status, rc, DescStack(rc, rcd::VALUE_STACK), atomic);
  if (atomic != 0) Step(status, rc, 22);
}

// A label entry (127) for `label`, appended as a step's entries are.
void PlaceLabel(int32_t& status, const RoutineCompile& rc, int32_t label) {
  if (label <= 0 || status < 0) return;
  WordPush(status, rc, DescStack(rc, rcd::JUMP_STACK), label);
  Step(status, rc, 9);
}

// A jump (130) to `label`.
void JumpTo(int32_t& status, const RoutineCompile& rc, int32_t label) {
  if (status < 0) return;
  WordPush(status, rc, DescStack(rc, rcd::LOOP_LABEL_STACK), label);
  Step(status, rc, 4);
}

// The labels for every end jump of the branch statement that ends, and its
// 0 marker.
void PlaceEndLabels(int32_t& status, const RoutineCompile& rc) {
  int32_t* ends = DescStack(rc, rcd::END_JUMP_STACK);
  while (status >= 0 && WordCount(rc, ends) > 0 && WordPeek(rc, ends, 0) != 0) Step(status, rc, 7);
  WordPop(rc, ends);
}

// A WHEN, ELSE or END of a CASE statement: the branch before it ends with a
// jump to the end, and the false label of its WHEN is placed.
void EndCaseBranch(int32_t& status, const RoutineCompile& rc) {
  int32_t* jumps = DescStack(rc, rcd::JUMP_STACK);
  if (WordCount(rc, jumps) == 0 || WordPeek(rc, jumps, 0) <= 0) return;
  Step(status, rc, 3);
  Step(status, rc, 9);
}

// The end of a CASE statement (after its ELSE branch, or after an implicit
// ELSE that signals '20000').
void EndCase(int32_t& status, const RoutineCompile& rc, bool has_else) {
  if (!has_else) {
    EndCaseBranch(status, rc);
    static const char kState[] = "'20000'";
    uint8_t wide[3 * (sizeof kState - 1)] = {};
    for (size_t i = 0; i + 1 < sizeof kState; ++i) {
      wide[3 * i + 2] = static_cast<uint8_t>(kState[i]);
    }
    LiteralFromToken(status, rc, wide, 0, static_cast<int32_t>(sizeof kState - 1), kSymCharLiteral);
    Step(status, rc, 12, kPteSignal);
  }
  int32_t sentinel = WordPop(rc, DescStack(rc, rcd::JUMP_STACK));
  PlaceEndLabels(status, rc);
  // The tested operand of a simple CASE belongs to its value slot.
  if (sentinel == kSimpleCaseSentinel) WordPop(rc, DescStack(rc, rcd::VALUE_STACK));
}

// The label symbol a loop is written under, when the loop's list just
// opened counted it.
int32_t LoopLabelSymbol(const RoutineCompile& rc) {
  int32_t label = Desc(rc, rcd::CURRENT_LABEL);
  if (label == 0 || Word(rc, label, sym::Q2) != Desc(rc, rcd::OUTER_LIST_START)) return 0;
  return label;
}

int32_t LabelNumber(const RoutineCompile& rc, int32_t symbol, bool last) {
  int32_t number = 0;
  for (int32_t a = Word(rc, symbol, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrLabel) continue;
    number = Word(rc, a, attr::VALUE);
    if (!last) break;
  }
  return number;
}

// A loop begins: its exit and start labels.
void LoopStart(int32_t& status, const RoutineCompile& rc) {
  int32_t symbol = LoopLabelSymbol(rc);
  int32_t exit = symbol != 0 && Word(rc, symbol, sym::KIND) == kSymLoopLabel
                     ? LabelNumber(rc, symbol, false)
                     : 0;
  WordPush(status, rc, DescStack(rc, rcd::LOOP_LABEL_STACK), exit);
  // The start label stands before the statement's start, so that each turn
  // records again where the loop ends: a CONTINUE handler taking a
  // condition of a WHILE's condition goes on after the loop. (It went on
  // after the body's last statement, which evaluated the condition again:
  // the loop never ended.)
  Step(status, rc, 8);
  StatementStart(status, rc);
  Step(status, rc, 25, 0, 184);
  if (symbol != 0 && status >= 0) {
    int32_t start = WordPeek(rc, DescStack(rc, rcd::LOOP_LABEL_STACK), 0);
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, symbol, sym::ATTRIBUTES), kAttrLabel,
                start);
  }
}

// A loop ends: its exit label is placed.
void LoopEnd(int32_t& status, const RoutineCompile& rc) {
  PlaceLabel(status, rc, WordPop(rc, DescStack(rc, rcd::LOOP_LABEL_STACK)));
}

// LEAVE and ITERATE: a jump to the exit or the start of the loop the label
// names.
void LoopJump(int32_t& status, const RoutineCompile& rc, bool iterate) {
  int32_t ref = 0;
  SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, ref, kGatTake, kGatLast);
  if (ref == 0) {
    SPInternalMessage("APO mismatch SPCNT3");
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  int32_t label = Word(rc, ref, attr::ASY_SYMBOL);
  Step(status, rc, 25, 0, iterate ? 184 : 185);
  if (label != 0 && Word(rc, label, sym::KIND) == kSymLoopLabel) {
    int32_t target = LabelNumber(rc, label, iterate);
    // A loop's label is given its start when the loop begins: a label of
    // another statement has one number only.
    if (iterate && target == LabelNumber(rc, label, false)) target = 0;
    if (target != 0) {
      JumpTo(status, rc, target);
      SPDAT3(rc, ref);
      return;
    }
  }
  // A name that is no label was reported when it was looked up.
  if (label != 0 && LabelNumber(rc, label, false) != 0) {
    std::string name = SymbolName(rc, label);
    SPAddDiag(rc, ERR_STATEMENT_NEEDS_LOOP_LABEL, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), kDiagBytes);
  }
  SPDAT3(rc, ref);
}

// The compound statement's attribute and its begin entry.
void CompoundBegin(int32_t& status, const RoutineCompile& rc, bool handler) {
  int32_t enclosing = Desc(rc, rcd::COMPOUND_ATTRIBUTE);
  int32_t a = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAch, a, 0);
  if (a == 0) return;
  Word(rc, a, ach::ID) = ++Desc(rc, kCompoundCounter);
  Word(rc, a, ach::OWNER) = enclosing == 0 ? 0 : Word(rc, enclosing, ach::ID);
  Word(rc, a, ach::HANDLER) = handler ? 1 : 0;
  Word(rc, a, ach::SAVEPOINT) = Desc(rc, rcd::PENDING_ATOMIC);
  Desc(rc, rcd::PENDING_ATOMIC) = 0;
  // Inside a block whose CONTINUE handler goes on after a statement, the
  // statements of a nested block mark their ends too: a condition raised
  // in it goes on after its own statement there.
  const bool continues = enclosing != 0 && Word(rc, enclosing, 6) == 1;
  if (continues) Word(rc, a, 6) = 1;
  Step(status, rc, 11, 170);
  int32_t begin = Desc(rc, rcd::CURRENT_ENTRY);
  if (status < 0 || begin == 0 || Desc(rc, rcd::CURRENT_IS_LIST) != 0) {
    SPDAT3(rc, a);
    return;
  }
  SPALE3(rc, &Word(rc, begin, pte::ATTRIBUTES), a);
  Desc(rc, rcd::COMPOUND_ATTRIBUTE) = a;
  Desc(rc, rcd::ATOMIC) = continues ? 1 : 0;
}

// The entry type of the statements that are one entry (kind 11 or 12).
int32_t SingleEntryType(int32_t reduction) {
  switch (reduction) {
    case 141:
      return kPteClose;
    case 117:
      return kPteSetTransactionReadUncommitted;
    case 116:
      return kPteSetTransactionReadCommitted;
    case 118:
      return kPteSetTransactionReadOnly;
    case 119:
      return kPteSetTransactionReadWrite;
    case 111:
      return kPteSetSessionReadOnly;
    case 112:
      return kPteSetSessionReadWrite;
    case 113:
      return kPteSetSessionReadUncommitted;
    case 114:
      return kPteSetSessionReadCommitted;
    case 109:
      return kPteSetTransactionRepeatableRead;
    case 110:
      return kPteSetTransactionSerializable;
    case 115:
      return kPteSetTransactionDiagnosticsSize;
    case 104:
      return kPteSetTransactionStartExplicit;
    case 105:
      return kPteSetTransactionStartImplicit;
    case 106:
      return kPteSetSessionStartExplicit;
    case 107:
      return kPteSetSessionStartImplicit;
    case 102:
      return kPteSetSessionRepeatableRead;
    case 103:
      return kPteSetSessionSerializable;
    case 108:
      return kPteSetSessionDiagnosticsSize;
    case 121:
      return kPteCommit;
    case 122:
      return kPteRollback;
    case 120:
      return kPteStartTransaction;
    case 100:
      return kPteSignal;
    case 101:
      return kPteResignal;
    case 127:
      return kPteInsert;
    case 123:
      return kPteUpdate;
    case 128:
      return kPteDelete;
    case 124:
      return kPteUpdateCurrent;
    case 129:
      return kPteDeleteCurrent;
    case 130:
      return kPteOpen;
    case 131:
      return kPteFetch;
    case 142:
      return kPteSelectInto;
    default:
      return 0;
  }
}

// The condition items of a GET DIAGNOSTICS that end now each take a
// reference to the symbol of its EXCEPTION number (none when it names
// none: the first condition). A number computed by an expression is
// computed into a temporary first, by entries placed before the
// assignment of the statement's first item (the items' assignments were
// appended as they were read, after the number).
void ConditionItemsTakeTheirNumber(int32_t& status, const RoutineCompile& rc,
                                   ReductionValues& values, bool numbered) {
  const int32_t number = numbered ? values.Peek(3) : 0;
  const int32_t at = number == 0 ? 0 : Word(rc, number, pte::OFFSET);
  int32_t symbol = 0, computed = 0;
  if (number != 0 && Word(rc, number, pte::TYPE) == kPteReference) {
    symbol = EntrySymbol(rc, number);
  } else if (number != 0) {
    RewriteIntoTemporary(status, rc, values.Take(3), computed, symbol);
  }
  int32_t* pending = DescStack(rc, rcd::VALUE_STACK);
  int32_t first = 0;
  for (int32_t n = Desc(rc, rcd::CONDITION_ITEMS); n > 0 && WordCount(rc, pending) > 0; --n) {
    first = WordPop(rc, pending);
    if (symbol != 0 && status >= 0)
      BuildAppend(status, rc, at, &Word(rc, first, pte::ATTRIBUTES), kAttrAsy, symbol);
  }
  Desc(rc, rcd::CONDITION_ITEMS) = 0;
  if (computed == 0) return;
  // Before the first item's assignment, whose source is the item's value
  // form.
  const auto is_assignment = [&](int32_t e) {
    const int32_t source = Word(rc, e, pte::OP2);
    return Word(rc, e, pte::TYPE) == kPtePair && source != 0 && Word(rc, source, pte::OP1) == first;
  };
  if (first == 0 || !PlaceBeforeEntry(rc, is_assignment, computed)) {
    FreeEntryTree(rc, computed);
    SPInternalMessage("PTE mismatch GET DIAGNOSTICS");
    if (status >= 0) status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
  }
}

}  // namespace

void HandlerCompoundBegin(int32_t& status, const RoutineCompile& rc) {
  CompoundBegin(status, rc, true);
}

void CompoundStatementStart(int32_t& status, const RoutineCompile& rc) {
  StatementStart(status, rc);
}

void SPCNT3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values) {
  int32_t rule_length = rc.rule_length;
  switch (reduction) {
    case 24:  // IF condition THEN
      StatementStart(status, rc);
      WordPush(status, rc, DescStack(rc, rcd::END_JUMP_STACK), 0);
      Step(status, rc, 1, values);
      break;
    case 44:  // ELSEIF: the branch before it ends
    case 86:  // ELSE of an IF
      Step(status, rc, 3);
      Step(status, rc, 9);
      break;
    case 99:  // the condition of an ELSEIF or a WHILE
      Step(status, rc, 1, values);
      break;
    case 87:  // END IF: without ELSE the last condition's false label
      if (rule_length < 3) Step(status, rc, 9);
      PlaceEndLabels(status, rc);
      break;
    case 88:  // CASE with a tested operand, or the CASE of a searched one
      StatementStart(status, rc);
      WordPush(status, rc, DescStack(rc, rcd::END_JUMP_STACK), 0);
      WordPush(status, rc, DescStack(rc, rcd::JUMP_STACK),
               rule_length >= 2 ? kSimpleCaseSentinel : kSearchedCaseSentinel);
      if (rule_length >= 2) Step(status, rc, 18, values);
      break;
    case 89:  // WHEN value THEN
      EndCaseBranch(status, rc);
      Step(status, rc, 19, values);
      break;
    case 90:  // WHEN condition THEN
      EndCaseBranch(status, rc);
      Step(status, rc, 1, values);
      break;
    case 83:  // ELSE of a CASE
      EndCaseBranch(status, rc);
      break;
    case 75:
      EndCase(status, rc, false);
      break;
    case 82:
      EndCase(status, rc, true);
      break;
    case 92:  // LOOP, WHILE
    case 95:  // REPEAT
      LoopStart(status, rc);
      break;
    case 98:  // END LOOP
      Step(status, rc, 4);
      LoopEnd(status, rc);
      break;
    case 94:  // END WHILE
      Step(status, rc, 25, 0, 185);
      Step(status, rc, 4);
      Step(status, rc, 9);
      LoopEnd(status, rc);
      break;
    case 97:  // UNTIL condition
      // In a block with a CONTINUE handler the UNTIL records where the loop
      // ends before its condition, for the reason a loop's start does.
      if (Desc(rc, rcd::ATOMIC) > 0) Step(status, rc, 22);
      Step(status, rc, 2, values);
      if (Desc(rc, rcd::ATOMIC) > 0) Step(status, rc, 23);
      break;
    case 96:  // END REPEAT: the UNTIL's false label is the way out
      Step(status, rc, 9);
      WordPop(rc, DescStack(rc, rcd::LOOP_LABEL_STACK));
      LoopEnd(status, rc);
      break;
    case 91:
      StatementStart(status, rc);
      LoopJump(status, rc, false);
      break;
    case 93:
      StatementStart(status, rc);
      LoopJump(status, rc, true);
      break;
    case 47:
      CompoundBegin(status, rc, false);
      break;
    case 46:
      Step(status, rc, 11, 171);
      break;
    case 73:
      Step(status, rc, 13, values);
      break;
    case 74:
      Step(status, rc, 13, values, 0, 0, 4);
      break;
    case 62:
      Step(status, rc, 15);
      break;
    case 80:
      StatementStart(status, rc);
      Step(status, rc, 14, values);
      break;
    case 84:
      StatementStart(status, rc);
      Step(status, rc, 17, values);
      break;
    case 85: {
      ConditionItemsTakeTheirNumber(status, rc, values, rule_length == 5);
      // The statement began at its first item (144); its flag goes on the
      // value stack for the statement item's end, as StatementStart's.
      const int32_t items = Desc(rc, rcd::DIAGNOSTICS_ITEMS);
      Desc(rc, rcd::DIAGNOSTICS_ITEMS) = 0;
      WordPush(status, rc, DescStack(rc, rcd::VALUE_STACK),
               items > 0 && Desc(rc, rcd::ATOMIC) > 0 ? 1 : 0);
      break;
    }
    case 144:
      // The first item's entries are the statement's first: in a block
      // with a CONTINUE handler its block-begin marker goes before them,
      // so that a failing item goes on after the whole statement. Its flag
      // is pushed at the end (85), once the condition items waiting on the
      // value stack have taken their number.
      if (Desc(rc, rcd::DIAGNOSTICS_ITEMS)++ == 0 && Desc(rc, rcd::ATOMIC) > 0)
        Step(status, rc, 22);
      Step(status, rc, 20, values);
      break;
    case 39:
      // The call counts at its end, when the called procedure is known.
      StatementStart(status, rc);
      Step(status, rc, 16);
      break;
    default: {
      int32_t type = SingleEntryType(reduction);
      if (type == 0) {
        SPNotBuilt(status, rc, "SPCNT3 (group 19)");
        return;
      }
      StatementStart(status, rc);
      Step(status, rc, 12, type);
      if (status >= 0 && (reduction == 108 || reduction == 115)) {
        // The size is a value of the statement.
        int32_t e = Desc(rc, rcd::CURRENT_ENTRY);
        if (e != 0 && Desc(rc, rcd::CURRENT_IS_LIST) == 0) Word(rc, e, pte::OP1) = values.Take(4);
      }
      break;
    }
  }
}

void SPCNN3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values) {
  if (Desc(rc, rcd::OPEN_DEPTH) != 0) return;
  int32_t ref = 0;
  if (reduction == 77) {
    // A FETCH's target stays on the construct list the FETCH takes.
    ref = ListLast(rc, Desc(rc, rcd::CONSTRUCT_LIST));
    if (ref != 0 && Word(rc, ref, attr::TYPE) == kAttrAsy)
      Word(rc, ref, attr::ASY_KIND) = kRefTarget;
    return;
  }
  SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, ref, kGatTake, kGatLast);
  if (ref == 0) {
    SPInternalMessage("ASY mismatch SPCNN3");
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  int32_t type = kPteReference;
  switch (reduction) {
    case 76:
      Word(rc, ref, attr::ASY_KIND) = kRefTarget;
      break;
    case 256:
      type = 181;
      break;
    case 257:
      type = 182;
      break;
    case 260:
      type = 142;
      break;
    default:
      break;
  }
  int32_t e = 0;
  SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, type, 0, 0, 0, ref);
  if (e == 0) {
    SPDAT3(rc, ref);
    return;
  }
  // A collation applies to the value it follows.
  if (reduction == 260) Word(rc, e, pte::OP1) = values.Take(0);
  values.Set(0, e);
}

// The fetched values go to the INTO targets of a FETCH or SELECT INTO (the
// references of `list`), a row's to each of its fields: a call parameter
// each, and one more for a varying value's length.
void CountIntoTargets(const RoutineCompile& rc, int32_t list) {
  // Room for two rows a target: the column given to it may be varying
  // whatever the target's type (a VARCHAR column into a CHAR variable
  // comes through a work area of the column's type, its data and its
  // length field), which the target's type alone undercounted (the
  // generation failed "More call parameters than counted").
  auto value = [&](int32_t adt) {
    (void)adt;
    Desc(rc, rcd::CALL_SIZE) += 6;
  };
  for (int32_t a = list; a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy || Word(rc, a, attr::ASY_KIND) != kRefTarget) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t adt = s == 0 ? 0 : FindSymbolAttribute(rc, s, kAttrAdt);
    if (adt == 0 || Word(rc, adt, attr::ADT_CODE) != kRowTypeCode) {
      value(adt);
      continue;
    }
    RowFieldIterator fields(rc, adt);
    RowFieldIterator::Field f;
    while (fields.Next(f)) {
      if (f.adt == 0 || Word(rc, f.adt, attr::ADT_CODE) != kRowTypeCode) value(f.adt);
    }
  }
}

// The counters the code generator sizes a routine's statement storage by,
// and what a cursor's query tells its cursor: the variables it reads and
// sets (its record's words 15, 16, 21 and 22), that it is a query (word 4
// 1, not a call) and the data access a FETCH from it needs (word 10).
void StatementCounters(const RoutineCompile& rc, int32_t entry) {
  const int32_t type = Word(rc, entry, pte::TYPE);
  const int32_t ads = FindEntryAttribute(rc, entry, kAttrAds);
  if (ads != 0 && (type == kPteSelectInto || (type >= kPteInsert && type <= kPteDeleteCurrent))) {
    Desc(rc, rcd::CALL_COUNT) += 1;
    Desc(rc, rcd::CALL_SIZE) +=
        3 * (Word(rc, ads, 15) + Word(rc, ads, 16) + Word(rc, ads, 21) + Word(rc, ads, 22) + 3);
  } else if (ads != 0 && type == kPteSelect && Desc(rc, rcd::CURSOR_ATTRIBUTE) != 0) {
    const int32_t cursor = Desc(rc, rcd::CURSOR_ATTRIBUTE);
    Word(rc, cursor, 7) = Word(rc, ads, 15);
    Word(rc, cursor, 8) = Word(rc, ads, 16);
    Word(rc, cursor, 11) = Word(rc, ads, 21);
    Word(rc, cursor, 12) = Word(rc, ads, 22);
    Word(rc, cursor, 4) = 1;
    Word(rc, cursor, 10) = 3;
    Word(rc, ads, attr::ADS_SCROLLABLE) = Word(rc, cursor, attr::VALUE) != 0 ? 1 : 0;
  } else if (type == kPteFetch) {
    Desc(rc, rcd::CALL_COUNT) += 1;
    const int32_t ref = FindReferenceToKind(rc, Word(rc, entry, pte::ATTRIBUTES), kSymCursor);
    const int32_t cursor = ref == 0 ? 0 : Word(rc, ref, attr::ASY_SYMBOL);
    const int32_t ca = cursor == 0 ? 0 : FindSymbolAttribute(rc, cursor, kAttrCursor);
    if (ca != 0) {
      Desc(rc, rcd::CALL_SIZE) += 3 * (Word(rc, ca, 7) + Word(rc, ca, 8) + Word(rc, ca, 11) +
                                       Word(rc, ca, 12) + 3 + (Word(rc, ca, attr::VALUE) != 0));
      // The queries computing a call's arguments, run again by this FETCH.
      Desc(rc, rcd::CALL_COUNT) += Word(rc, ca, kCursorArgumentRows);
      Desc(rc, rcd::CALL_SIZE) += Word(rc, ca, kCursorArgumentWords);
    }
    CountIntoTargets(rc, Word(rc, entry, pte::ATTRIBUTES));
  }
  if (ads != 0 && type == kPteSelectInto) CountIntoTargets(rc, Word(rc, ads, attr::NEXT));
}

namespace {

// Each argument of a call computed by an expression is computed by a
// query of its own: a call row (word 131 by 1) reading the variables
// inside it and giving one value, of two rows when it is varying (word
// 132 by 3 for each, and 9). A cursor's call passes its arguments with
// each FETCH, each computing them anew: the cursor attribute keeps what
// one FETCH adds (word 5 the rows, word 9 their words), which each FETCH
// from the cursor counts.
void ComputedArgumentCounters(const RoutineCompile& rc, int32_t ads) {
  if (ads == 0 || rc.recording) return;
  const int32_t cursor = Desc(rc, rcd::CURSOR_ATTRIBUTE);
  const std::vector<int32_t> refs = SPCallReferences(rc, ads);
  for (const CallArgument& a : SPCallArguments(rc, ads, refs)) {
    if (!SPComputedArgument(rc, a)) continue;
    int32_t reads = 0;
    for (int32_t r : refs) {
      const int32_t at = Word(rc, r, attr::OWNER);
      if (at >= a.at && at < a.end) ++reads;
    }
    const int32_t words = 3 * (reads + 2) + 9;
    if (cursor != 0) {
      Word(rc, cursor, kCursorArgumentRows) += 1;
      Word(rc, cursor, kCursorArgumentWords) += words;
    } else {
      Desc(rc, rcd::CALL_COUNT) += 1;
      Desc(rc, rcd::CALL_SIZE) += words;
    }
  }
}

// A client's block compiled for a cursor whose CALL reads a result
// procedure: the procedure's result columns become the block's own (its
// type records, which make it a procedure with results), once, by the
// first such call; the call passes the rows on.
void BlockResults(int32_t& status, const RoutineCompile& rc, const CalledRoutine& d) {
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (Desc(rc, rcd::ANONYMOUS) == 0 || Desc(rc, rcd::PASS_FLAGS) == 0 || routine == 0 ||
      FindSymbolAttribute(rc, routine, kAttrAdt) != 0)
    return;
  for (const CalledParameter& c : d.result_columns) {
    int32_t adt = 0;
    SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, 0);
    if (adt == 0) return;
    Word(rc, adt, attr::ADT_CODE) = c.code;
    Word(rc, adt, attr::ADT_LENGTH) = c.length;
    Word(rc, adt, attr::ADT_SCALE) = c.scale;
    SPALE3(rc, &Word(rc, routine, sym::ATTRIBUTES), adt);
  }
}

}  // namespace

// What a CALL takes from the procedure it calls, at its end: the call of
// a procedure with result columns becomes type 143; a cursor declared over
// the call takes the procedure's result count (word 8), its data access
// (word 10, which a FETCH needs), the arguments it reads (word 7) and word
// 4 = 2 (its rows are not changed through it); a call of its own counts
// in the statement storage (word 131 by 1, word 132 by 3 for each argument
// read and each written, and 9). Each result column adds 3 to word 132.
void CallEnd(int32_t& status, const RoutineCompile& rc, int32_t entry) {
  const int32_t ads = FindEntryAttribute(rc, entry, kAttrAds);
  const int32_t ref =
      ads == 0 ? 0 : FindReferenceToKind(rc, Word(rc, ads, attr::NEXT), kSymProcedure);
  const int32_t called = ref == 0 ? 0 : Word(rc, ref, attr::ASY_SYMBOL);
  int32_t results = 0;
  int32_t access = 2;
  int32_t reads = 0;
  int32_t writes = 0;
  auto mode = [&](int32_t m) {
    if (m == 1 || m == 2) ++reads;
    if (m == 2 || m == 3) ++writes;
  };
  if (called != 0 && DeclaredInText(rc, called)) {
    // A routine calling itself or a routine its module declared before it:
    // the called one's declarations so far.
    for (int32_t a = Word(rc, called, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
      const int32_t type = Word(rc, a, attr::TYPE);
      if (type == kAttrAdt) ++results;
      if (type == kAttrAro && Word(rc, a, aro::ACCESS) != 0) access = Word(rc, a, aro::ACCESS);
      const int32_t s = type == kAttrAsy ? Word(rc, a, attr::ASY_SYMBOL) : 0;
      if (s == 0 || Word(rc, s, sym::KIND) != kSymParameter) continue;
      const int32_t apt = FindSymbolAttribute(rc, s, kAttrApt);
      mode(apt == 0 ? 1 : Word(rc, apt, attr::VALUE));
    }
  } else if (called != 0 && Word(rc, called, sym::Q1) > 0 && !rc.recording) {
    CalledRoutine d;
    const int32_t found = SPDescribeRoutine(rc, Word(rc, called, sym::Q1), false, &d);
    if (found < 0) {
      status = found;
      return;
    }
    if (found == 0) {
      results = d.results;
      access = d.access;
      for (const CalledParameter& p : d.parameters) mode(p.mode);
      // A cursor's call gives its rows to the cursor, not to the block.
      if (results > 0 && Desc(rc, rcd::CURSOR_ATTRIBUTE) == 0) BlockResults(status, rc, d);
    }
  }
  Desc(rc, rcd::CALL_SIZE) += 3 * results;
  ComputedArgumentCounters(rc, ads);
  if (const int32_t cursor = Desc(rc, rcd::CURSOR_ATTRIBUTE); cursor != 0) {
    Word(rc, cursor, 7) += reads;
    Word(rc, cursor, 8) = results;
    Word(rc, cursor, 4) = 2;
    Word(rc, cursor, 10) = access;
  } else {
    Desc(rc, rcd::CALL_COUNT) += 1;
    Desc(rc, rcd::CALL_SIZE) += 3 * (reads + writes) + 9;
  }
  if (results > 0) {
    Word(rc, entry, pte::TYPE) = kPteResultProcedure;
    // Read as a cursor: the row number it is given, and a varying
    // column's length field in a row of its own.
    Desc(rc, rcd::CALL_SIZE) += 3 + 3 * results;
  }
}

void StatementEnd(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  (void)reduction;
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  if (Desc(rc, rcd::OPEN_DEPTH) > 0) DropOpenLists(rc);
  int32_t top = WordCount(rc, open) > 0 ? WordPeek(rc, open, 0) : 0;
  bool has_record = top != 0 && Word(rc, top, attr::TYPE) == kAttrAds;
  int32_t current = Desc(rc, rcd::CURRENT_ENTRY);
  bool entry = current != 0 && Desc(rc, rcd::CURRENT_IS_LIST) == 0;
  // A CALL's entry took its record when it was made.
  const int32_t call_record = !has_record && entry && Word(rc, current, pte::TYPE) == kPteCall
                                  ? FindEntryAttribute(rc, current, kAttrAds)
                                  : 0;
  if (has_record || Desc(rc, rcd::OPEN_DEPTH) > 0) {
    // The record goes to the statement's entry, and the statement's names
    // are classified and its text compiled (a parse that records the
    // actions not built only takes the record and the lists back).
    if (!rc.recording && !(has_record && entry) && call_record == 0)
      return SPNotBuilt(status, rc, "the close of an embedded statement");
    if (call_record != 0) {
      Word(rc, call_record, attr::ADS_LENGTH) =
          Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, call_record, attr::ADS_START);
      if (!rc.recording) SPCloseEmbedded(status, rc, call_record, kPteCall);
    } else if (has_record) {
      int32_t ads = WordPop(rc, open);
      Word(rc, ads, attr::ADS_LENGTH) =
          Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, ads, attr::ADS_START);
      if (entry) {
        Word(rc, ads, attr::NEXT) = Word(rc, current, pte::ATTRIBUTES);
        Word(rc, current, pte::ATTRIBUTES) = ads;
        if (!rc.recording) SPCloseEmbedded(status, rc, ads, Word(rc, current, pte::TYPE));
      } else {
        int32_t st = 0;
        SPFreeTree(st, rc, ads, kWalkAttributes, kReleaseAttributes, 0);
      }
    }
    int32_t st = 0;
    for (int32_t w : {rcd::COLLECTED_NAMES, rcd::TABLE_REFERENCES, rcd::CONSTRUCT_LIST}) {
      SPFreeTree(st, rc, Desc(rc, w), kWalkAttributes, kReleaseAttributes, 0);
      Desc(rc, w) = 0;
    }
    Desc(rc, rcd::OPEN_DEPTH) = 0;
    if (WordCount(rc, open) > 0) Desc(rc, rcd::CONSTRUCT_LIST) = WordPop(rc, open);
  }
  if (entry) StatementCounters(rc, current);
  if (entry && status >= 0 && Word(rc, current, pte::TYPE) == kPteCall)
    CallEnd(status, rc, current);
  Desc(rc, 155) = 0;
  Desc(rc, rcd::CONDITION_START) = 0;
  Desc(rc, rcd::STATEMENT_MARKER) = 0;
}
