// Parse-tree entries and the construction of one statement step: the entries
// a step makes (a rewritten condition's jumps, labels of the loop and branch
// stacks, markers, declarations' assignments, embedded statements) are
// appended to the current statement list of the routine or of its innermost
// open block.
#include "routines/parse/parse_tree.h"

#include <vector>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

void SPNewPte3(int32_t& status, const RoutineCompile& rc, int32_t offset, int32_t& out,
               int32_t type, int32_t op1, int32_t op2, int32_t attribute_type,
               int32_t attribute_value) {
  out = RecordAlloc(rc, pte::kBytes);
  if (out == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, out, pte::OP1) = op1;
  Word(rc, out, pte::OP2) = op2;
  Word(rc, out, pte::TYPE) = type;
  Word(rc, out, pte::OFFSET) = offset;
  Word(rc, out, pte::LINE) = Desc(rc, rcd::LINE);
  if (attribute_type != 0) {
    int32_t a = 0;
    BuildAppend(status, rc, offset, &Word(rc, out, pte::ATTRIBUTES), attribute_type,
                attribute_value, &a);
    if (a == 0) {
      RecordFree(rc, out);
      out = 0;
    }
  } else if (attribute_value != 0) {
    SPALE3(rc, &Word(rc, out, pte::ATTRIBUTES), attribute_value);
  }
}

int32_t ExpressionClass(const RoutineCompile& rc, int32_t entry) {
  if (entry == 0) return kExprNone;
  int32_t type = Word(rc, entry, pte::TYPE);
  switch (type) {
    case kPteReference: {
      int32_t s = EntrySymbol(rc, entry);
      return s != 0 && Word(rc, s, sym::KIND) == kSymTemporary ? kExprTemporary : kExprReference;
    }
    case kPteLess:
    case kPteLessEqual:
    case kPteGreater:
    case kPteGreaterEqual:
    case kPteEqual:
    case kPteNotEqual:
    case kPteIsNull:
    case kPteIsNotNull:
    case kPteMatch:
    case kPteNotMatch:
    case kPteOverlaps:
    case kPteNotOverlaps:
      return kExprComparison;
    case kPteNot:
    case kPteAnd:
    case kPteOr:
      return kExprLogical;
    case kPteArgCondition:
    case kPteNotArgCondition:
    case kPteNullIf:
    case kPteCoalesce:
    case kPteSearchedCase:
    case kPteIn:
    case kPteNotIn:
    case kPteBetween:
    case kPteNotBetween:
    case kPteSimpleCase:
    case kPteReturn:
    case kPteCall:
    case kPteRow:
      return kExprListForm;
    case kPteOperator:
    case kPteAdd:
    case kPteUnaryPlus:
    case kPteSubtract:
    case kPteUnaryMinus:
    case kPteMultiply:
    case kPteDivide:
      return kExprOperator;
    case kPteExists:
    case kPteQuantifiedAny:
    case kPteQuantifiedAll:
    case kPteSubqueryComparison:
    case kPteInSubquery:
    case kPteNotInSubquery:
      return kExprEmbedded;
    case kPteBuiltinValueForm:
    case kPteInvocation:
    case kPteNextValue:
    case kPteCurrentValue:
      return kExprValueForm;
    case kPtePair:
      return kExprPair;
    default:
      return kExprOther;
  }
}

int32_t EntrySymbol(const RoutineCompile& rc, int32_t entry) {
  int32_t ref = FindEntryAttribute(rc, entry, kAttrAsy);
  return ref == 0 ? 0 : Word(rc, ref, attr::ASY_SYMBOL);
}

int32_t NewReference(int32_t& status, const RoutineCompile& rc, int32_t symbol, int32_t ref_kind) {
  int32_t e = 0;
  SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, kPteReference, 0, 0, kAttrAsy, symbol);
  if (e != 0) Word(rc, Word(rc, e, pte::ATTRIBUTES), attr::ASY_KIND) = ref_kind;
  return e;
}

int32_t RepeatOperand(int32_t& status, const RoutineCompile& rc, int32_t operand) {
  if (operand == 0) return 0;
  int32_t s = EntrySymbol(rc, operand);
  if (Word(rc, operand, pte::TYPE) == kPteReference && s != 0) return NewReference(status, rc, s);
  int32_t e = 0;
  SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, Word(rc, operand, pte::TYPE), 0, 0, 0, 0);
  return e;
}

void FreeEntryTree(const RoutineCompile& rc, int32_t entry) {
  int32_t status = 0;
  SPFreeTree(status, rc, entry, kWalkEntry, kReleaseAttributes, 0);
}

namespace {

// Whether an attribute on the construct list belongs to what encloses the
// statement, not to the statement: the routine's attribute, the trigger's,
// the reference to the trigger's table (a statement names no table without
// a record of its own) and the columns of its UPDATE OF list, put there by
// the definition's head; the extent of the block a handler's (or a
// definition's) declaration began, and a compound statement's attribute.
bool DefinitionAttribute(const RoutineCompile& rc, int32_t a) {
  switch (Word(rc, a, attr::TYPE)) {
    case kAttrAro:
    case kAttrTrigger:
    case kAttrExtent:
    case kAttrAch:
      return true;
    case kAttrAsy: {
      const int32_t trigger = Desc(rc, rcd::TRIGGER_ATTRIBUTE);
      if (trigger == 0 || Desc(rc, rcd::TRIGGER_TABLE) == 0) return false;
      if (Word(rc, a, attr::ASY_SYMBOL) == Desc(rc, rcd::TRIGGER_TABLE)) return true;
      // A column of the UPDATE OF list, read before the ON table: taken by
      // a first statement without a record (a SIGNAL alone), the trigger
      // was stored without its list and fired for every UPDATE.
      const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
      return s != 0 && Word(rc, s, sym::KIND) == kSymColumn &&
             Word(rc, a, attr::ASY_KIND) == kRefValue &&
             Word(rc, a, attr::OWNER) < Word(rc, trigger, trg::TABLE_AT);
    }
    default:
      return false;
  }
}

// Splits the list: the attributes of what encloses the statement stay on
// it in their order, the others (what the statement read) go to `*read`
// in theirs.
void SplitDefinitionAttributes(const RoutineCompile& rc, int32_t* list, int32_t* read) {
  int32_t kept = 0, kept_last = 0, read_last = 0;
  *read = 0;
  for (int32_t a = *list; a != 0;) {
    const int32_t next = Word(rc, a, attr::NEXT);
    Word(rc, a, attr::NEXT) = 0;
    const bool own = DefinitionAttribute(rc, a);
    int32_t& head = own ? kept : *read;
    int32_t& last = own ? kept_last : read_last;
    if (head == 0)
      head = a;
    else
      Word(rc, last, attr::NEXT) = a;
    last = a;
    a = next;
  }
  *list = kept;
}

// The entries one step makes, chained through their word 0.
struct Made {
  int32_t first = 0;
  int32_t last = 0;
  int32_t count = 0;
  void Add(const RoutineCompile& rc, int32_t e) {
    if (e == 0) return;
    if (first == 0) {
      first = e;
    } else {
      Word(rc, last, pte::NEXT) = e;
    }
    last = e;
    ++count;
    while (Word(rc, last, pte::NEXT) != 0) {
      last = Word(rc, last, pte::NEXT);
      ++count;
    }
  }
};

int32_t ParseTreeNewEntry(int32_t& status, const RoutineCompile& rc, int32_t type, int32_t op1 = 0,
                          int32_t op2 = 0) {
  int32_t e = 0;
  SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, type, op1, op2, 0, 0);
  return e;
}

int32_t NewLabelled(int32_t& status, const RoutineCompile& rc, int32_t type, int32_t label,
                    int32_t op1 = 0) {
  int32_t e = 0;
  SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, type, op1, 0, kAttrLabel, label);
  return e;
}

// The RESIGNAL that no handler can take signals '0K000' instead.
void ResignalWithoutHandler(int32_t& status, const RoutineCompile& rc) {
  int32_t status_free = 0;
  SPFreeTree(status_free, rc, Desc(rc, rcd::CONSTRUCT_LIST), kWalkAttributes, kReleaseAttributes,
             0);
  Desc(rc, rcd::CONSTRUCT_LIST) = 0;
  static const char kState[] = "'0K000'";
  uint8_t wide[3 * (sizeof kState - 1)] = {};
  for (size_t i = 0; i + 1 < sizeof kState; ++i) wide[3 * i + 2] = static_cast<uint8_t>(kState[i]);
  LiteralFromToken(status, rc, wide, 0, static_cast<int32_t>(sizeof kState - 1), kSymCharLiteral);
}

// The call's routine, looked up when it has no identifier yet.
void ResolveCalledRoutine(int32_t& status, const RoutineCompile& rc, int32_t statement) {
  int32_t list = statement == 0 ? 0 : Word(rc, statement, attr::NEXT);
  int32_t ref = FindReferenceToKind(rc, list, kSymProcedure);
  if (ref == 0) return;
  int32_t routine = Word(rc, ref, attr::ASY_SYMBOL);
  if (Word(rc, routine, sym::Q1) > 0 || Word(rc, routine, sym::Q1) == kAwaitsModuleRoutine ||
      DeclaredInText(rc, routine))
    return;
  int32_t found = SPResolveObj(rc, routine, 0);
  if (found < 0) {
    status = found;
    return;
  }
  if (Word(rc, routine, sym::Q1) < 0 && !AwaitModuleRoutine(rc, routine)) {
    SPDiagObjectName(rc, ERR_CALLED_ROUTINE_NOT_EXIST, routine);
    Word(rc, routine, sym::Q1) = -2;
  }
}

// The declared variables of a declaration: the top entries of the open
// block stack that the declaration counted, bottom first.
std::vector<int32_t> DeclaredVariables(const RoutineCompile& rc) {
  std::vector<int32_t> vars;
  int32_t n = Desc(rc, rcd::DECLARED_DEPTH);
  const int32_t* blocks = DescStack(rc, rcd::OPEN_BLOCK_STACK);
  for (int32_t k = n - 1; k >= 0; --k) {
    int32_t s = WordPeek(rc, blocks, -k);
    if (s != 0 && Word(rc, s, sym::KIND) == kSymVariable) vars.push_back(s);
  }
  return vars;
}

void VariableDeclaration(int32_t& status, const RoutineCompile& rc, int32_t value, Made& made) {
  bool atomic = Desc(rc, rcd::ATOMIC) > 0;
  if (atomic) made.Add(rc, ParseTreeNewEntry(status, rc, kPteAtomicBegin));
  std::vector<int32_t> vars = DeclaredVariables(rc);
  bool has_default = value != 0;
  for (size_t i = 0; i < vars.size() && status >= 0; ++i) {
    int32_t var = vars[i];
    int32_t adt = FindSymbolAttribute(rc, var, kAttrAdt);
    if (adt != 0 && Word(rc, adt, attr::ADT_CODE) == kRowTypeCode) {
      int32_t e = 0;
      SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, kPteRowReference, 0, 0, kAttrAsy, var);
      made.Add(rc, e);
      if (!has_default) continue;
    }
    int32_t source = 0;
    if (i == 0) {
      source = value != 0 ? value : ParseTreeNewEntry(status, rc, kPteNull);
      value = 0;
    } else {
      source = NewReference(status, rc, vars[0]);
    }
    int32_t target = NewReference(status, rc, var, kRefTarget);
    int32_t pair = ParseTreeNewEntry(status, rc, kPtePair, target, source);
    if (i == 0 && has_default && pair != 0) {
      // The default is a value like an assignment's: what it computes runs
      // ahead of the pair.
      int32_t prefix = 0;
      RewriteEntry(status, rc, pair, prefix);
      made.Add(rc, prefix);
    }
    made.Add(rc, pair);
  }
  if (value != 0) FreeEntryTree(rc, value);
  if (atomic) made.Add(rc, ParseTreeNewEntry(status, rc, kPteAtomicEnd));
}

// The innermost open block that owns statements: declared variables and
// parameters own none (their declaration's entries belong to the block they
// are declared in), nor does the block a declaration begins (its entries
// belong to the declared cursor, condition or handler).
int32_t StatementListOwner(const RoutineCompile& rc) {
  const int32_t* blocks = DescStack(rc, rcd::OPEN_BLOCK_STACK);
  for (int32_t k = 0, n = WordCount(rc, blocks); k < n; ++k) {
    int32_t s = WordPeek(rc, blocks, -k);
    int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (kind != kSymBlock && kind != kSymVariable && kind != kSymParameter) return s;
  }
  return 0;
}

// Appends the made entries to the current statement list (making the list
// when there is none).
void AppendToStatementList(int32_t& status, const RoutineCompile& rc, Made& made) {
  int32_t& current = Desc(rc, rcd::CURRENT_ENTRY);
  int32_t& current_is_list = Desc(rc, rcd::CURRENT_IS_LIST);
  if (current == 0) {
    // An anonymous block's routine stands on no stack: its statements go to
    // it unless a declaration inside it (a handler, a cursor) owns them.
    int32_t owner = StatementListOwner(rc);
    if (owner == 0) owner = Desc(rc, rcd::ROUTINE_SYMBOL);
    if (owner == 0) {
      SPInternalMessage("PTR mismatch statement list");
      status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
      return;
    }
    int32_t list = 0;
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, owner, sym::ATTRIBUTES),
                kAttrStatementList, 0, &list);
    if (list == 0) return;
    current = list;
    current_is_list = 1;
  }
  if (current_is_list != 0) {
    int32_t& head = Word(rc, current, attr::VALUE);
    if (head == 0) {
      head = made.first;
    } else {
      int32_t e = head;
      while (Word(rc, e, pte::NEXT) != 0) e = Word(rc, e, pte::NEXT);
      Word(rc, e, pte::NEXT) = made.first;
    }
  } else {
    int32_t e = current;
    while (Word(rc, e, pte::NEXT) != 0) e = Word(rc, e, pte::NEXT);
    Word(rc, e, pte::NEXT) = made.first;
  }
}

}  // namespace

bool PlaceBeforeEntry(const RoutineCompile& rc, const std::function<bool(int32_t)>& is_entry,
                      int32_t entries) {
  if (entries == 0) return false;
  int32_t last = entries;
  while (Word(rc, last, pte::NEXT) != 0) last = Word(rc, last, pte::NEXT);
  for (int32_t owner : {StatementListOwner(rc), Desc(rc, rcd::ROUTINE_SYMBOL)}) {
    if (owner == 0) continue;
    for (int32_t a = Word(rc, owner, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
      if (Word(rc, a, attr::TYPE) != kAttrStatementList) continue;
      for (int32_t* link = &Word(rc, a, attr::VALUE); *link != 0;
           link = &Word(rc, *link, pte::NEXT)) {
        if (!is_entry(*link)) continue;
        Word(rc, last, pte::NEXT) = *link;
        *link = entries;
        return true;
      }
    }
  }
  return false;
}

void StatementConstruct(int32_t& status, const RoutineCompile& rc, const StatementStep& step,
                        ReductionValues& values) {
  Made made;
  int32_t prefix = 0;
  int32_t e = 0;
  switch (step.kind) {
    case 1:
      e = values.Take(1);
      RewriteEntry(status, rc, e, prefix);
      made.Add(rc, prefix);
      made.Add(rc, e);
      break;
    case 2: {
      e = ParseTreeNewEntry(status, rc, kPteNot, values.Take(1));
      RewriteEntry(status, rc, e, prefix, true);
      made.Add(rc, prefix);
      made.Add(rc, e);
      int32_t label = WordPeek(rc, DescStack(rc, rcd::LOOP_LABEL_STACK), 0);
      made.Add(rc, NewLabelled(status, rc, kPteJump, label));
      break;
    }
    case 3: {
      int32_t current = Desc(rc, rcd::CURRENT_ENTRY);
      if (current != 0 && Desc(rc, rcd::CURRENT_IS_LIST) == 0 &&
          Word(rc, current, pte::TYPE) == kPteJump) {
        break;
      }
      e = ParseTreeNewEntry(status, rc, kPteJump);
      if (e != 0) WordPush(status, rc, DescStack(rc, rcd::END_JUMP_STACK), e);
      made.Add(rc, e);
      break;
    }
    case 4:
      made.Add(
          rc, NewLabelled(status, rc, kPteJump, WordPop(rc, DescStack(rc, rcd::LOOP_LABEL_STACK))));
      break;
    case 7: {
      int32_t jump = WordPop(rc, DescStack(rc, rcd::END_JUMP_STACK));
      if (jump == 0) break;
      int32_t label = ++Desc(rc, rcd::LABEL_COUNTER);
      BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, jump, pte::ATTRIBUTES), kAttrLabel,
                  label);
      made.Add(rc, NewLabelled(status, rc, kPteLabel, label));
      break;
    }
    case 8: {
      int32_t label = ++Desc(rc, rcd::LABEL_COUNTER);
      WordPush(status, rc, DescStack(rc, rcd::LOOP_LABEL_STACK), label);
      made.Add(rc, NewLabelled(status, rc, kPteLabel, label));
      break;
    }
    case 9: {
      int32_t* jumps = DescStack(rc, rcd::JUMP_STACK);
      int32_t label =
          WordCount(rc, jumps) > 0 ? WordPop(rc, jumps) : ++Desc(rc, rcd::LABEL_COUNTER);
      made.Add(rc, NewLabelled(status, rc, kPteLabel, label));
      break;
    }
    case 10:
      made.Add(rc, NewLabelled(status, rc, kPteLoopEnd,
                               WordPop(rc, DescStack(rc, rcd::LOOP_LABEL_STACK))));
      break;
    case 11:
      made.Add(rc, ParseTreeNewEntry(status, rc, step.entry_type));
      break;
    case 12: {
      int32_t type = step.entry_type;
      if (type == kPteResignal && Desc(rc, rcd::ACTIVE_HANDLERS) == 0) {
        ResignalWithoutHandler(status, rc);
        type = kPteSignal;
      }
      e = ParseTreeNewEntry(status, rc, type);
      if (e != 0) {
        // A statement without a record of its own (OPEN, FETCH, SIGNAL)
        // takes what it read; what the definition's head and the blocks
        // around it put on the list stays (taken along, the routine lost
        // its data access, a trigger its own attribute, so that none of its
        // definition's refusals was checked, and a handler's block its
        // extent).
        int32_t read = 0;
        SplitDefinitionAttributes(rc, &Desc(rc, rcd::CONSTRUCT_LIST), &read);
        SPALE3(rc, &Word(rc, e, pte::ATTRIBUTES), read);
        // A FETCH position computed into a temporary: its entries run first.
        int32_t computed = 0;
        if (type == kPteFetch && Word(rc, e, pte::ATTRIBUTES) != 0)
          SPGAT3(rc, &Word(rc, e, pte::ATTRIBUTES), kAttrStatementList, computed, kGatTake,
                 kGatFirst);
        if (computed != 0) {
          made.Add(rc, Word(rc, computed, attr::VALUE));
          Word(rc, computed, attr::VALUE) = 0;
          SPDAT3(rc, computed);
        }
      }
      made.Add(rc, e);
      break;
    }
    case 13:
      VariableDeclaration(
          status, rc, step.default_position >= 0 ? values.Take(step.default_position) : 0, made);
      break;
    case 14:
      e = values.Take(2);
      if (e != 0) {
        Word(rc, e, pte::OP1) = values.Take(1);
        Word(rc, e, pte::OP2) = values.Take(3);
      }
      RewriteEntry(status, rc, e, prefix);
      made.Add(rc, prefix);
      made.Add(rc, e);
      break;
    case 15:
      made.Add(rc, ParseTreeNewEntry(status, rc, kPteSelect));
      break;
    case 16: {
      int32_t statement = WordPop(rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK));
      e = ParseTreeNewEntry(status, rc, kPteCall);
      if (e == 0) {
        int32_t st = 0;
        SPFreeTree(st, rc, statement, kWalkAttributes, kReleaseAttributes, 0);
        break;
      }
      Word(rc, e, pte::ATTRIBUTES) = statement;
      made.Add(rc, e);
      ResolveCalledRoutine(status, rc, statement);
      break;
    }
    case 17:
      e = ParseTreeNewEntry(status, rc, kPteReturn, values.Take(1));
      RewriteEntry(status, rc, e, prefix);
      made.Add(rc, prefix);
      made.Add(rc, e);
      break;
    case 18:
      e = values.Take(1);
      RewriteEntry(status, rc, e, prefix);
      made.Add(rc, prefix);
      if (e != 0) WordPush(status, rc, DescStack(rc, rcd::VALUE_STACK), e);
      values.Set(0, e);
      break;
    case 19: {
      int32_t tested = WordPeek(rc, DescStack(rc, rcd::VALUE_STACK), 0);
      int32_t ref = RepeatOperand(status, rc, tested);
      int32_t eq = ParseTreeNewEntry(status, rc, kPteEqual, ref, values.Take(1));
      int32_t label = ++Desc(rc, rcd::LABEL_COUNTER);
      WordPush(status, rc, DescStack(rc, rcd::JUMP_STACK), label);
      made.Add(rc, NewLabelled(status, rc, kPteJumpUnlessTrue, label, eq));
      break;
    }
    case 20:
      e = values.Take(1);
      if (e != 0) {
        Word(rc, e, pte::OP1) = values.Take(0);
        Word(rc, e, pte::OP2) = values.Take(2);
      }
      made.Add(rc, e);
      break;
    case 22:
      made.Add(rc, ParseTreeNewEntry(status, rc, kPteAtomicBegin));
      break;
    case 23:
      made.Add(rc, ParseTreeNewEntry(status, rc, kPteAtomicEnd));
      break;
    case 24:
      made.Add(rc, ParseTreeNewEntry(status, rc, kPteMarker176));
      break;
    case 25:
      made.Add(rc, ParseTreeNewEntry(status, rc, step.marker));
      break;
    default:  // kinds 5, 6 and 21 make nothing
      break;
  }
  if (status < 0) {
    FreeEntryTree(rc, made.first);
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  if (step.kind == 13) {
    Desc(rc, rcd::CURRENT_ENTRY) = WordPeek(rc, DescStack(rc, rcd::SAVED_ENTRY_STACK), 0);
    Desc(rc, rcd::CURRENT_IS_LIST) = 0;
  }
  if (made.first != 0) {
    AppendToStatementList(status, rc, made);
    if (status < 0) {
      FreeEntryTree(rc, made.first);
      return;
    }
    Desc(rc, rcd::LIST_SIZE) += 6 * made.count;
    if (step.kind != 1 && step.kind != 2 && step.kind != 23) {
      Desc(rc, rcd::CURRENT_ENTRY) = made.last;
      Desc(rc, rcd::CURRENT_IS_LIST) = 0;
    }
  }
  if (step.kind == 13) {
    Desc(rc, rcd::CURRENT_ENTRY) = 0;
    Desc(rc, rcd::CURRENT_IS_LIST) = 0;
  }
}
