// The check pass over a parsed routine: the symbols the routine reaches
// (its parameters, declared conditions, handlers, cursors, the trigger),
// their attributes (types, parameter modes, the routine and trigger
// attributes) and the statements of their statement lists.
#include "routines/check/check_pass.h"

#include "platform/error_numbers.h"
#include "routines/check/check_pass_internal.h"

namespace check_pass {

// A SQLSTATE literal's value: from the first character after the quote and
// its blanks to the first blank or the closing quote.
std::string SqlstateValue(const RoutineCompile& rc, int32_t literal) {
  // The quote is skipped only when the text starts with one. For example, the text '  42S02' gives
  // i = 1, the blanks move i to 3, and j stops at the closing quote, so the value is 42S02. Empty
  // text gives an empty value.
  std::string text = SymbolName(rc, literal);
  size_t i = text.empty() || text[0] != '\'' ? 0 : 1;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t j = i;
  while (j < text.size() && text[j] != ' ' && text[j] != '\'') ++j;
  return text.substr(i, j - i);
}

// The value is zero-padded to at least three characters: 7 gives 007 and 1234 stays 1234.
std::string ThreeDigits(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// Without a routine symbol there is nothing to check and no diagnostic is made.
void Checker::Run() {
  int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
  if (routine == 0) return;
  trigger_ = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
  // A module's routines are all checked, not only its last one.
  const int32_t root = Desc(rc_, rcd::SYMBOL_ROOT);
  int32_t record = root != 0 && Kind(root) == kSymModule ? root : routine;
  int32_t action = kWalkSymbol;
  int32_t mark = 0;
  std::vector<int32_t> symbols;
  // The walk runs to its end before any symbol is checked. Only the records it yields as symbols
  // are kept, in walk order.
  for (;;) {
    SPWalkNext(status_, rc_, record, action, 3, mark);
    if (record == 0 || status_ < 0) break;
    if (action == kWalkSymbol) symbols.push_back(record);
  }
  for (int32_t s : symbols) {
    // The first failing status stops the pass. Diagnostics alone never do.
    if (status_ < 0) break;
    Symbol(s);
  }
  // Temporaries are settled and markers reported after every symbol is checked. Only then are the
  // scratch records given back, because settling copies the code, length and scale out of those
  // records.
  SettleTemporaries();
  UntypedMarkers();
  for (int32_t& a : scratch_) SPDAT3(rc_, a);
}

void Checker::At(int32_t offset) {
  // An offset of zero or less leaves the last position in place, so a diagnostic without a place
  // of its own is reported where the previous one was.
  if (offset > 0) Desc(rc_, rcd::OFFSET) = offset;
}

void Checker::Diag(int32_t error, const std::string& text) {
  // UntypedMarkers reads this flag, so a marker is not reported again once a value has been
  // refused as untyped.
  if (error == ERR_UNTYPED_ARGUMENT) untyped_reported_ = true;
  SPAddDiag(rc_, error, reinterpret_cast<const uint8_t*>(text.data()), 0,
            static_cast<int32_t>(text.size()), kDiagBytes);
}

// The symbols an attribute list references, of `kind` (0 any).
std::vector<int32_t> Checker::References(int32_t list, int32_t kind) const {
  return SymbolReferences(rc_, list, kind);
}

void Checker::Symbol(int32_t s) {
  switch (Kind(s)) {
    case kSymParameter: {
      int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
      if (adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode) {
        At(W(adt, attr::OWNER));
        Diag(ERR_ROW_TYPE_WHERE_NOT_ALLOWED, SymbolName(rc_, s));
      }
      break;
    }
    case kSymProcedure:
    case kSymFunction:
    case kSymTrigger: {
      // Each routine, function or trigger starts with empty routine and handler stacks. Aro() then
      // reads this routine's attribute record, or 0 when it has none.
      routines_.clear();
      handlers_.clear();
      int32_t a = FindSymbolAttribute(rc_, s, kAttrAro);
      if (Kind(s) == kSymProcedure && a != 0 && W(a, aro::RESULTS) > 0 &&
          W(a, aro::ACCESS) == kModifiesSqlData) {
        At(W(a, attr::OWNER));
        Diag(ERR_RESULT_PROCEDURE_MODIFIES_SQL);
      }
      if (a != 0) routines_.push_back(a);
      routine_ = s;
      break;
    }
    case kSymCondition:
      Condition(s);
      break;
    case kSymHandler:
      Handler(s);
      break;
    default:
      break;
  }
  // Every attribute of the symbol is checked after the symbol's own checks. The chain is left as
  // soon as the status fails.
  for (int32_t a = W(s, sym::ATTRIBUTES); a != 0 && status_ >= 0; a = W(a, attr::NEXT)) {
    Attribute(a, s);
  }
}

void Checker::Condition(int32_t s) {
  std::vector<int32_t> states = References(W(s, sym::ATTRIBUTES), kSymCharLiteral);
  // A condition without a SQLSTATE literal is only recorded, so later handlers can find it, and is
  // never compared.
  if (states.empty()) {
    conditions_.push_back(s);
    return;
  }
  int32_t state = states.front();
  SPCheckSqlstate(rc_, state);
  // The walk goes back from the most recent condition and stops at the first one whose Q1 or Q2
  // differs. Only that trailing run is compared, and one duplicate is reported once.
  for (auto it = conditions_.rbegin(); it != conditions_.rend(); ++it) {
    if (W(*it, sym::Q1) != W(s, sym::Q1) || W(*it, sym::Q2) != W(s, sym::Q2)) break;
    std::vector<int32_t> other = References(W(*it, sym::ATTRIBUTES), kSymCharLiteral);
    // Values are compared after the quote and blanks are dropped, so '42000' and ' 42000 ' are the
    // same.
    if (!other.empty() && StateValue(other.front()) == StateValue(state)) {
      Diag(ERR_TWO_CONDITION_DECLARATIONS_BLOCK, SymbolName(rc_, state));
      break;
    }
  }
  conditions_.push_back(s);
}

std::vector<Checker::Cond> Checker::ConditionsOf(int32_t handler) const {
  std::vector<Cond> out;
  // Only general-condition attributes and references to a declared condition or a character
  // literal become entries. Every other attribute is skipped.
  for (int32_t a = W(handler, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
    Cond c;
    c.at = W(a, attr::OWNER);
    if (W(a, attr::TYPE) == kAttrGeneralCondition) {
      c.general = W(a, attr::VALUE);
    } else if (W(a, attr::TYPE) == kAttrAsy) {
      int32_t s = W(a, attr::ASY_SYMBOL);
      if (Kind(s) == kSymCondition) {
        c.declared = s;
        std::vector<int32_t> states = References(W(s, sym::ATTRIBUTES), kSymCharLiteral);
        // A declared condition without a literal keeps literal 0, so it matches others only by
        // being the same symbol.
        if (!states.empty()) c.literal = states.front();
      } else if (Kind(s) == kSymCharLiteral) {
        c.literal = s;
      } else {
        continue;
      }
    } else {
      continue;
    }
    out.push_back(c);
  }
  return out;
}

void Checker::Compare(const Cond& a, const Cond& b, bool same_handler) {
  static const char* const kGeneral[] = {"", "", "SQLEXCEPTION", "SQLWARNING", "NOT FOUND"};
  // The diagnostic is placed at b, the later of the two conditions.
  At(b.at);
  // The bound of 4 keeps the index inside kGeneral.
  if (a.general != 0 && a.general == b.general && a.general <= 4) {
    Diag(same_handler ? ERR_GENERAL_CONDITION_TWICE : ERR_GENERAL_CONDITION_TWICE_OTHER,
         kGeneral[a.general]);
  } else if (a.declared != 0 && a.declared == b.declared) {
    Diag(same_handler ? ERR_CONDITION_TWICE : ERR_CONDITION_TWICE_OTHER,
         SymbolName(rc_, a.declared));
  } else if (a.literal != 0 && b.literal != 0 && StateValue(a.literal) == StateValue(b.literal)) {
    if (a.declared == 0 && b.declared == 0) {
      Diag(same_handler ? ERR_SQLSTATE_TWICE : ERR_SQLSTATE_TWICE_OTHER, StateValue(a.literal));
    } else {
      // The later condition's name is preferred. For example, a literal 22012 met by a declared
      // condition D with '22012' reports "22012 D".
      int32_t named = b.declared != 0 ? b.declared : a.declared;
      Diag(same_handler ? ERR_NAMED_SQLSTATE_TWICE : ERR_NAMED_SQLSTATE_TWICE_OTHER,
           StateValue(a.literal) + " " + SymbolName(rc_, named));
    }
  }
}

void Checker::Handler(int32_t s) {
  int32_t aht = FindSymbolAttribute(rc_, s, kAttrAht);
  if (aht != 0 && W(aht, attr::VALUE) == kUndoHandler && W(aht, 5) == 0) {
    At(W(aht, attr::OWNER));
    Diag(ERR_UNDO_HANDLER_OUTSIDE_ATOMIC);
  }
  // Entries are popped off the back until the last one has this handler's Q1 and Q2. The handlers
  // that remain are compared with it.
  while (!handlers_.empty() && (W(handlers_.back(), sym::Q1) != W(s, sym::Q1) ||
                                W(handlers_.back(), sym::Q2) != W(s, sym::Q2))) {
    handlers_.pop_back();
  }
  std::vector<Cond> mine = ConditionsOf(s);
  for (size_t i = 0; i < mine.size(); ++i) {
    // Each pair within one handler is compared once, with j < i, using the same-handler errors.
    // The conditions of earlier handlers use the other-handler errors.
    for (size_t j = 0; j < i; ++j) Compare(mine[j], mine[i], true);
    for (int32_t h : handlers_) {
      for (const Cond& other : ConditionsOf(h)) Compare(other, mine[i], false);
    }
  }
  // The handler is pushed only after the comparisons, so it is never compared with itself.
  handlers_.push_back(s);
  bool literal = false;
  bool general = false;
  for (const Cond& c : mine) {
    // Only a literal written directly is checked here. A declared condition's literal was checked
    // when the condition was declared.
    if (c.literal != 0 && c.declared == 0) {
      literal = true;
      At(c.at);
      SPCheckSqlstate(rc_, c.literal);
    }
    general = general || c.general != 0;
  }
  if (literal && general) Diag(ERR_HANDLER_NAMES_BOTH_SQLSTATE);
}

void Checker::Attribute(int32_t a, int32_t owner) {
  // Every diagnostic for this attribute is placed at the attribute's owner unless a later call
  // moves it.
  At(W(a, attr::OWNER));
  switch (W(a, attr::TYPE)) {
    case kAttrAdt: {
      int32_t kind = Kind(owner);
      if (kind == kSymProcedure && W(a, attr::ADT_CODE) == kRowTypeCode) {
        Diag(ERR_ROW_TYPE_WHERE_NOT_ALLOWED, SymbolName(rc_, owner));
      } else if (kind == kSymParameter || kind == kSymVariable || kind == kSymProcedure ||
                 kind == kSymFunction || kind == kSymAnonymousIn || kind == kSymAnonymousTyped ||
                 kind == kSymAnonymousHost) {
        int32_t st = 0;
        // Parameters and results are kept in the catalog.
        const bool catalog = kind == kSymParameter || kind == kSymProcedure || kind == kSymFunction;
        SPDeclaredTypeCheck(st, rc_, a, false, catalog);
      }
      break;
    }
    case kAttrApt:
      // When the routine has results, every parameter mode other than 1 is refused.
      if (Aro() != 0 && W(Aro(), aro::RESULTS) > 0 && W(a, attr::VALUE) != 1) {
        Diag(ERR_PARAMETER_NOT_ROUTINE_RESULT, SymbolName(rc_, owner));
      }
      break;
    case kAttrStatementList:
      Statements(W(a, attr::VALUE), owner);
      break;
    case kAttrAro:
      // A count of result names is checked only when it is given, meaning greater than zero.
      if (W(a, aro::RESULT_NAMES) > 0 && W(a, aro::RESULT_NAMES) != W(a, aro::RESULTS)) {
        Diag(ERR_TWO_RESULT_COUNTS_ROUTINE, SymbolName(rc_, owner));
      }
      break;
    case kAttrTrigger:
      Trigger(a);
      break;
    default:
      break;
  }
}

void Checker::Trigger(int32_t t) {
  auto at = [&](int32_t word) { return W(t, word); };
  if (at(trg::GRANULARITY) == trg::kRow) {
    At(at(trg::GRANULARITY_AT));
    Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "ROW triggers");
  }
  for (int32_t w : {trg::OLD_ROW, trg::NEW_ROW}) {
    if (at(w) == 0) continue;
    At(at(w));
    Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "ROW references");
  }
  // When an INSERT has an old table or a DELETE has a new table, the BEFORE checks below are
  // skipped. Only the event's refusal is reported.
  bool refused = true;
  if (at(trg::EVENT) == trg::kInsert && at(trg::OLD_TABLE) != 0) {
    At(at(trg::OLD_TABLE));
    Diag(ERR_INSERT_OLD_TABLE_REFERENCE);
  } else if (at(trg::EVENT) == trg::kDelete && at(trg::NEW_TABLE) != 0) {
    At(at(trg::NEW_TABLE));
    Diag(ERR_DELETE_NEW_TABLE_REFERENCE);
  } else {
    refused = false;
  }
  if (!refused && at(trg::TIME) == trg::kBefore) {
    if (at(trg::OLD_TABLE) != 0) {
      At(at(trg::OLD_TABLE));
      Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, "Referencing old table");
    }
    if (at(trg::NEW_TABLE) != 0) {
      At(at(trg::NEW_TABLE));
      Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, "Referencing new table");
    }
  }
  // The trigger's table (the ON clause's: its references also hold the
  // tables its body uses), through the dictionary when it is not known
  // yet.
  const int32_t table = Desc(rc_, rcd::TRIGGER_TABLE);
  if (table == 0 || Kind(table) != kSymTable) return;
  At(at(trg::TABLE_AT));
  // A Q1 of zero means the table has not been resolved yet. A found value of 1 marks the table as
  // missing with -1, and a negative value is a failure that ends the pass through the status.
  if (W(table, sym::Q1) == 0) {
    int32_t found = SPResolveObj(rc_, table, 0);
    if (found < 0) {
      status_ = found;
      return;
    }
    if (found == 1) Word(rc_, table, sym::Q1) = -1;
  }
  if (W(table, sym::Q1) < 0) {
    SPDiagObjectName(rc_, ERR_TABLE_VIEW_NOT_EXIST, table);
    return;
  }
  bool instead = at(trg::TIME) == trg::kInsteadOf;
  if (W(table, sym::Q2) == 1 && instead) Diag(ERR_INSTEAD_OF_ON_TABLE);
  if (W(table, sym::Q2) == 2 && !instead) Diag(ERR_VIEW_TRIGGER_NOT_INSTEAD);
}

// The statements of a list, each with the entries under it.
void Checker::Statements(int32_t first, int32_t owner) {
  // The explicit stack pushes OP2 before OP1, so OP1's subtree is checked first. For example,
  // entry X with operands A and B gives the order X, A and its entries, then B. Once the status
  // fails, nothing more is visited.
  std::vector<int32_t> work;
  for (int32_t e = first; e != 0; e = W(e, pte::NEXT)) {
    work.push_back(e);
    while (!work.empty() && status_ >= 0) {
      int32_t x = work.back();
      work.pop_back();
      Entry(x, owner);
      if (W(x, pte::OP2) != 0) work.push_back(W(x, pte::OP2));
      if (W(x, pte::OP1) != 0) work.push_back(W(x, pte::OP1));
    }
  }
}

void Checker::Entry(int32_t e, int32_t owner) {
  // An embedded statement is reported at its first keyword.
  int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
  // The position is set before every check of the entry, so each diagnostic below defaults to it.
  At(ads != 0 ? W(ads, attr::ADS_START) : W(e, pte::OFFSET));
  const int32_t type = W(e, pte::TYPE);
  if (Typed(type)) TypeOf(e);
  // Argument entries wait on a stack until the function entry that follows them pops its own.
  if (type == kPteArgument) arguments_.push_back(e);
  if (type == kCheckBuiltinValue || type == kCheckInvocation) {
    Arguments(e);
    // Arguments may move the position to a function's place. It is set back so the count checks
    // that follow report at this entry.
    At(W(e, pte::OFFSET));
  }
  // The first family that claims the entry ends its checks. StatementEntry is reached only when
  // the value, cursor and call checks all pass it by.
  if (ValueEntry(e, type) || CursorEntry(e, type) || CallEntry(e, type, owner)) return;
  StatementEntry(e, type, owner);
}

// The data changes, SIGNAL, the transaction and session statements and a
// trigger's block; false for another family's entry.
bool Checker::StatementEntry(int32_t e, int32_t type, int32_t owner) {
  // The owner's kind and the routine's trigger attribute both count, so statements inside a
  // trigger's blocks are caught as well.
  const bool in_trigger = Kind(owner) == kSymTrigger || trigger_ != 0;
  switch (type) {
    case kPteInsert:
    case kPteUpdate:
    case kPteDelete: {
      static const char* const kWhat[] = {"INSERT", "UPDATE", "DELETE"};
      static const char* const kBeforeText[] = {"An insert statement", "An update statement",
                                                "A delete statement"};
      // Indexing by type - kPteInsert needs insert, update and delete to be consecutive in that
      // order. Access() is 0 without a routine attribute, so such a routine refuses all three.
      if (Access() < kModifiesSqlData)
        Diag(ERR_DATA_CHANGE_ROUTINE_WITHOUT_MODIFIES, kWhat[type - kPteInsert]);
      if (BeforeTrigger()) Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, kBeforeText[type - kPteInsert]);
      break;
    }
    case kPteSignal:
    case kPteResignal:
      for (int32_t s : References(W(e, pte::ATTRIBUTES), kSymCharLiteral)) {
        SPCheckSqlstate(rc_, s);
      }
      break;
    case kPteCommit:
    case kPteRollback:
      if (in_trigger) Diag(ERR_SESSION_TRANSACTION_STATEMENT_TRIGGER, "A transaction statement");
      break;
    case kPteBlockBegin:
      if (Kind(owner) == kSymTrigger) {
        int32_t a = FindEntryAttribute(rc_, e, kAttrAch);
        if (a != 0 && W(a, 4) == 0 && W(a, 11) == 0) Diag(ERR_SEE_STATEMENT_TABLE_PART);
      }
      break;
    default:
      // Every session statement in the range is claimed. It is refused only inside a trigger.
      if (type >= kPteSetTransactionReadUncommitted && type <= kPteSetSessionDiagnosticsSize) {
        if (in_trigger) Diag(ERR_SESSION_TRANSACTION_STATEMENT_TRIGGER, "A session statement");
        return true;
      }
      return false;
  }
  return true;
}

}  // namespace check_pass

using check_pass::Checker;
using check_pass::SqlstateValue;

bool SPCheckSqlstate(const RoutineCompile& rc, int32_t literal) {
  const std::string value = SqlstateValue(rc, literal);
  auto diag = [&](int32_t error, const std::string& t) {
    SPAddDiag(rc, error, reinterpret_cast<const uint8_t*>(t.data()), 0,
              static_cast<int32_t>(t.size()), kDiagBytes);
  };
  // Class 00 is refused before the format is checked and gives no value text. For example, 00000
  // fails here.
  if (value.size() == 5 && value[0] == '0' && value[1] == '0') {
    diag(ERR_SQLSTATE_OF_SUCCESS, "");
    return false;
  }
  // Exactly five upper-case letters or digits pass. For example, 4200a fails on its lowercase
  // letter, and an empty value fails and is reported with empty text.
  bool ok = value.size() == 5;
  for (char c : value) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  if (!ok) diag(ERR_SQLSTATE_VALUE_NOT_5, value);
  return ok;
}

void SPChkRtn3(int32_t& status, const RoutineCompile& rc) {
  // The checker holds the caller's status by reference, so a failure it records is what the caller
  // reads.
  Checker(status, rc).Run();
}
