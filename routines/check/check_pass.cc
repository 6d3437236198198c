// The check pass over a parsed routine: the symbols the routine reaches
// (its parameters, declared conditions, handlers, cursors, the trigger),
// their attributes (types, parameter modes, the routine and trigger
// attributes) and the statements of their statement lists.
#include "routines/check/check_pass.h"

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
#include "platform/error_numbers.h"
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

namespace {

constexpr int32_t kReadsSqlData = 3;
constexpr int32_t kModifiesSqlData = 4;
// The value of a built-in function (over its form) and a stored function's
// invocation.
constexpr int32_t kCheckBuiltinValue = 34;
constexpr int32_t kCheckInvocation = 35;
constexpr int32_t kUndoHandler = 3;

// A SQLSTATE literal's value: from the first character after the quote and
// its blanks to the first blank or the closing quote.
std::string SqlstateValue(const RoutineCompile& rc, int32_t literal) {
  std::string text = SymbolName(rc, literal);
  size_t i = text.empty() || text[0] != '\'' ? 0 : 1;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t j = i;
  while (j < text.size() && text[j] != ' ' && text[j] != '\'') ++j;
  return text.substr(i, j - i);
}

std::string ThreeDigits(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

class Checker {
 public:
  Checker(int32_t& status, const RoutineCompile& rc) : status_(status), rc_(rc) {}

  void Run() {
    int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
    if (routine == 0) return;
    trigger_ = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
    // A module's routines are all checked, not only its last one.
    const int32_t root = Desc(rc_, rcd::SYMBOL_ROOT);
    int32_t record = root != 0 && Kind(root) == kSymModule ? root : routine;
    int32_t action = kWalkSymbol;
    int32_t mark = 0;
    std::vector<int32_t> symbols;
    for (;;) {
      SPWalkNext(status_, rc_, record, action, 3, mark);
      if (record == 0 || status_ < 0) break;
      if (action == kWalkSymbol) symbols.push_back(record);
    }
    for (int32_t s : symbols) {
      if (status_ < 0) break;
      Symbol(s);
    }
    SettleTemporaries();
    UntypedMarkers();
    for (int32_t& a : scratch_) SPDAT3(rc_, a);
  }

 private:
  int32_t W(int32_t r, int32_t k) const { return Word(rc_, r, k); }
  void At(int32_t offset) {
    if (offset > 0) Desc(rc_, rcd::OFFSET) = offset;
  }
  void Diag(int32_t error, const std::string& text = "") {
    if (error == ERR_UNTYPED_ARGUMENT) untyped_reported_ = true;
    SPAddDiag(rc_, error, reinterpret_cast<const uint8_t*>(text.data()), 0,
              static_cast<int32_t>(text.size()), kDiagBytes);
  }
  int32_t Aro() const { return routines_.empty() ? 0 : routines_.back(); }
  int32_t Access() const { return Aro() == 0 ? 0 : W(Aro(), aro::ACCESS); }
  bool Deterministic() const { return Aro() != 0 && W(Aro(), aro::DETERMINISTIC) == 1; }
  bool BeforeTrigger() const { return trigger_ != 0 && W(trigger_, trg::TIME) == trg::kBefore; }
  int32_t Kind(int32_t s) const { return s == 0 ? 0 : W(s, sym::KIND); }

  // The symbols an attribute list references, of `kind` (0 any).
  std::vector<int32_t> References(int32_t list, int32_t kind) const {
    return SymbolReferences(rc_, list, kind);
  }
  std::string StateValue(int32_t literal) const { return SqlstateValue(rc_, literal); }

  void Symbol(int32_t s) {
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
    for (int32_t a = W(s, sym::ATTRIBUTES); a != 0 && status_ >= 0; a = W(a, attr::NEXT)) {
      Attribute(a, s);
    }
  }

  void Condition(int32_t s) {
    std::vector<int32_t> states = References(W(s, sym::ATTRIBUTES), kSymCharLiteral);
    if (states.empty()) {
      conditions_.push_back(s);
      return;
    }
    int32_t state = states.front();
    SPCheckSqlstate(rc_, state);
    for (auto it = conditions_.rbegin(); it != conditions_.rend(); ++it) {
      if (W(*it, sym::Q1) != W(s, sym::Q1) || W(*it, sym::Q2) != W(s, sym::Q2)) break;
      std::vector<int32_t> other = References(W(*it, sym::ATTRIBUTES), kSymCharLiteral);
      if (!other.empty() && StateValue(other.front()) == StateValue(state)) {
        Diag(ERR_TWO_CONDITION_DECLARATIONS_BLOCK, SymbolName(rc_, state));
        break;
      }
    }
    conditions_.push_back(s);
  }

  // A handler's condition: a general class (2 SQLEXCEPTION, 3 SQLWARNING,
  // 4 NOT FOUND), a declared condition, or a SQLSTATE literal.
  struct Cond {
    int32_t general = 0;
    int32_t declared = 0;
    int32_t literal = 0;  // the literal it comes to (its own, or a condition's)
    int32_t at = 0;
  };
  std::vector<Cond> ConditionsOf(int32_t handler) const {
    std::vector<Cond> out;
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
  void Compare(const Cond& a, const Cond& b, bool same_handler) {
    static const char* const kGeneral[] = {"", "", "SQLEXCEPTION", "SQLWARNING", "NOT FOUND"};
    At(b.at);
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
        int32_t named = b.declared != 0 ? b.declared : a.declared;
        Diag(same_handler ? ERR_NAMED_SQLSTATE_TWICE : ERR_NAMED_SQLSTATE_TWICE_OTHER,
             StateValue(a.literal) + " " + SymbolName(rc_, named));
      }
    }
  }
  void Handler(int32_t s) {
    int32_t aht = FindSymbolAttribute(rc_, s, kAttrAht);
    if (aht != 0 && W(aht, attr::VALUE) == kUndoHandler && W(aht, 5) == 0) {
      At(W(aht, attr::OWNER));
      Diag(ERR_UNDO_HANDLER_OUTSIDE_ATOMIC);
    }
    while (!handlers_.empty() && (W(handlers_.back(), sym::Q1) != W(s, sym::Q1) ||
                                  W(handlers_.back(), sym::Q2) != W(s, sym::Q2))) {
      handlers_.pop_back();
    }
    std::vector<Cond> mine = ConditionsOf(s);
    for (size_t i = 0; i < mine.size(); ++i) {
      for (size_t j = 0; j < i; ++j) Compare(mine[j], mine[i], true);
      for (int32_t h : handlers_) {
        for (const Cond& other : ConditionsOf(h)) Compare(other, mine[i], false);
      }
    }
    handlers_.push_back(s);
    bool literal = false;
    bool general = false;
    for (const Cond& c : mine) {
      if (c.literal != 0 && c.declared == 0) {
        literal = true;
        At(c.at);
        SPCheckSqlstate(rc_, c.literal);
      }
      general = general || c.general != 0;
    }
    if (literal && general) Diag(ERR_HANDLER_NAMES_BOTH_SQLSTATE);
  }

  void Attribute(int32_t a, int32_t owner) {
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
          const bool catalog =
              kind == kSymParameter || kind == kSymProcedure || kind == kSymFunction;
          SPDeclaredTypeCheck(st, rc_, a, false, catalog);
        }
        break;
      }
      case kAttrApt:
        if (Aro() != 0 && W(Aro(), aro::RESULTS) > 0 && W(a, attr::VALUE) != 1) {
          Diag(ERR_PARAMETER_NOT_ROUTINE_RESULT, SymbolName(rc_, owner));
        }
        break;
      case kAttrStatementList:
        Statements(W(a, attr::VALUE), owner);
        break;
      case kAttrAro:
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

  void Trigger(int32_t t) {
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
  void Statements(int32_t first, int32_t owner) {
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

  int32_t Count(int32_t e) const {
    int32_t a = FindEntryAttribute(rc_, e, kAttrArgumentCount);
    return a == 0 ? 0 : W(a, attr::VALUE);
  }

  // Operators and assignments: their operands' types by the type rules.
  static bool Typed(int32_t type) {
    return (type >= 4 && type <= 9) || type == 15 || type == 16 || type == 19 || type == 121 ||
           type == 123 || type == 125 || type == 126 || type == kPtePair || type == 178;
  }

  // The type of a value entry, 0 when it is not known here: a reference's
  // symbol's (a temporary's as its assignment gave it), an operator's
  // result. An operator whose operands the rules refuse is reported once,
  // at the operator, and its value is of no type after it.
  int32_t TypeOf(int32_t e) {
    if (e == 0 || status_ < 0) return 0;
    if (auto known = entry_types_.find(e); known != entry_types_.end()) return known->second;
    int32_t t = 0;
    const int32_t type = W(e, pte::TYPE);
    if (type == kPteReference) {
      const int32_t s = EntrySymbol(rc_, e);
      if (Kind(s) == kSymTemporary) {
        auto temporary = temporary_types_.find(s);
        t = temporary != temporary_types_.end() ? temporary->second : 0;
      } else if (s != 0) {
        t = FindSymbolAttribute(rc_, s, kAttrAdt);
      }
    } else if (type == kPteNull) {
      // NULL is typed by its context.
      t = Scratch(tcode::FROM_CONTEXT);
      if (t != 0) nulls_.push_back(t);
    } else if (type == kPtePair) {
      const int32_t target = W(e, pte::OP1);
      const int32_t value = TypeOf(W(e, pte::OP2));
      const int32_t s = target == 0 ? 0 : EntrySymbol(rc_, target);
      if (Kind(s) == kSymTemporary) {
        // A temporary takes the type of what it is given, merged with the
        // types of its other values.
        // The NULL a subquery's temporary starts with (its deduction 0)
        // is followed by the embedded statement that types it.
        const int32_t deduction = FindEntryAttribute(rc_, target, kAttrTypeDeduction);
        if (value != 0 && IsNull(value)) {
          if (deduction != 0 && W(deduction, attr::VALUE) == 0) {
            statement_filled_.insert(s);
          } else if (null_given_at_.count(s) == 0) {
            null_given_at_[s] = W(e, pte::OFFSET);
          }
        }
        Given(s, value);
      } else {
        t = Result(e, TypeOf(target), type, value);
      }
    } else if (Typed(type)) {
      t = Result(e, TypeOf(W(e, pte::OP1)), type, TypeOf(W(e, pte::OP2)));
    } else if (type == kPteUnaryPlus || type == kPteUnaryMinus) {
      t = Signed(e, TypeOf(W(e, pte::OP1)));
    } else if (type == kCheckInvocation) {
      t = InvocationResult(e);
    } else if (type == kCheckBuiltinValue) {
      t = BuiltinValue(e);
    }
    entry_types_[e] = t;
    return t;
  }
  // A built-in function's value is of the type the generator computes it
  // in, so that an operator over it, its assignment and its RETURN are
  // checked at the definition (a pair the rules refuse passed and failed
  // each call, -19301). Its arguments are the top of the argument stack
  // (the value is typed where it is used, before its own entry pops them);
  // with one of no type known here, the value has none either. A temporary
  // given such a value is still typed by the generator.
  int32_t BuiltinValue(int32_t e) {
    const int32_t item = W(e, pte::OP1);
    const size_t n = static_cast<size_t>(std::max(Count(e), 0));
    if (item == 0 || n > arguments_.size()) return 0;
    std::vector<::ValueType> types;
    for (size_t k = arguments_.size() - n; k < arguments_.size(); ++k) {
      const int32_t s = EntrySymbol(rc_, arguments_[k]);
      const int32_t adt = s == 0 ? 0 : SymbolTypeOf(s);
      if (!Known(adt)) return 0;
      types.push_back({W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE)});
    }
    ::ValueType t;
    if (!BuiltinValueType(rc_, item, types, &t)) return 0;
    const int32_t adt = Scratch(t.code);
    if (adt == 0) return 0;
    Word(rc_, adt, attr::ADT_LENGTH) = t.length;
    Word(rc_, adt, attr::ADT_SCALE) = t.scale;
    builtin_values_.insert(adt);
    return adt;
  }
  // The function symbol an invocation entry names, or 0.
  int32_t Invoked(int32_t e) const {
    const int32_t ref = W(e, pte::ATTRIBUTES);
    return ref == 0 || W(ref, attr::TYPE) != kAttrAsy ? 0 : W(ref, attr::ASY_SYMBOL);
  }
  // The dictionary's description of the stored function `f`: 0 when
  // found, else not known (a failed look-up recorded).
  int32_t Described(int32_t f, CalledRoutine* d) {
    if (W(f, sym::Q1) <= 0) return 1;
    const int32_t found = SPDescribeRoutine(rc_, W(f, sym::Q1), true, d);
    if (found < 0) status_ = found;
    return found;
  }
  // A stored function's call passes as many arguments as the function the
  // name found has parameters (a function of this text by its own
  // declaration): else -12735 with their count, at the call. A name finds
  // its function by the name alone, so a namesake of the count given
  // elsewhere on the path does not stand in.
  void InvocationCount(int32_t e) {
    const int32_t f = Invoked(e);
    if (f == 0) return;
    int32_t parameters = 0;
    if (DeclaredInText(rc_, f)) {
      parameters = static_cast<int32_t>(References(W(f, sym::ATTRIBUTES), kSymParameter).size());
    } else {
      CalledRoutine d;
      if (Described(f, &d) != 0) return;
      parameters = static_cast<int32_t>(d.parameters.size());
    }
    if (Count(e) != parameters) Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(parameters));
  }
  // The value of a stored function's call: its result's type (a function
  // of this text by its own declaration), 0 when it is not known.
  int32_t InvocationResult(int32_t e) {
    const int32_t f = Invoked(e);
    if (f == 0) return 0;
    if (DeclaredInText(rc_, f)) return FindSymbolAttribute(rc_, f, kAttrAdt);
    CalledRoutine d;
    if (Described(f, &d) != 0 || d.value.code == 0) return 0;
    const CalledParameter& r = d.value;
    const int32_t adt = Scratch(r.code);
    if (adt != 0) {
      Word(rc_, adt, attr::ADT_LENGTH) = r.length;
      Word(rc_, adt, attr::ADT_SCALE) = r.scale;
    }
    return adt;
  }
  // A scratch type record of `code`, given back at the end.
  int32_t Scratch(int32_t code) {
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, code);
    if (adt != 0) scratch_.push_back(adt);
    return adt;
  }
  bool IsNull(int32_t adt) const {
    return std::find(nulls_.begin(), nulls_.end(), adt) != nulls_.end();
  }
  // A value its context types (an anonymous block's marker, NULL) takes
  // its type from the other operand of an assignment or an arithmetic or
  // concatenation operator; a marker's symbol keeps the type it took.
  // One the context leaves untyped is refused (-12756), at the operator;
  // NULL given to a target takes the target's type whatever it is.
  bool Contextual(int32_t e, int32_t& side, int32_t type, int32_t other) {
    const bool context = type == kPtePair || type == kPteOperator || type == kPteAdd ||
                         type == kPteSubtract || type == kPteMultiply || type == kPteDivide;
    if (!context || W(side, attr::ADT_CODE) != tcode::FROM_CONTEXT) return true;
    const bool null = IsNull(side);
    if (null && type == kPtePair) {
      side = other;
      return true;
    }
    const int32_t typed = Scratch(tcode::FROM_CONTEXT);
    if (typed == 0) return false;
    if (W(other, attr::ADT_CODE) == tcode::FROM_CONTEXT ||
        !SPContextType(rc_, typed, type, other)) {
      At(W(e, pte::OFFSET));
      Diag(ERR_UNTYPED_ARGUMENT);
      return false;
    }
    if (!null) {
      for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
        Word(rc_, side, w) = W(typed, w);
    }
    side = typed;
    return true;
  }
  // A sign takes a number or an interval and gives its type; a value its
  // context types becomes a floating one.
  int32_t Signed(int32_t e, int32_t operand) {
    if (operand == 0) return 0;
    const int32_t code = W(operand, attr::ADT_CODE);
    if (code == tcode::FROM_CONTEXT) {
      const int32_t typed = Scratch(tcode::FROM_CONTEXT);
      if (typed == 0) return 0;
      SPContextType(rc_, typed, W(e, pte::TYPE), 0);
      NullTemporaryTakes(operand, typed);
      if (!IsNull(operand)) {
        for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
          Word(rc_, operand, w) = W(typed, w);
      }
      return typed;
    }
    if (code == 0 || code == tcode::NONE || code == tcode::UNDECIDED) return 0;
    const int32_t cls = TypeClass(code);
    if (cls == 6 || cls == 8 || cls == 16 || cls == 17) return operand;
    At(W(e, pte::OFFSET));
    SPClassCheck(rc_, 28, operand);  // -12736 "NUMERIC or INTERVAL"
    return 0;
  }
  int32_t Result(int32_t e, int32_t left, int32_t type, int32_t right) {
    if (left == 0 || right == 0) return 0;
    NullTemporaryTakes(left, right);
    NullTemporaryTakes(right, left);
    if (!Contextual(e, left, type, right) || !Contextual(e, right, type, left)) return 0;
    // A value already refused, or one its context types, is passed over.
    for (int32_t side : {left, right}) {
      const int32_t code = W(side, attr::ADT_CODE);
      if (code == tcode::NONE || code == tcode::UNDECIDED || code == tcode::FROM_CONTEXT ||
          code == 0)
        return 0;
    }
    const int32_t result = Scratch(0);
    if (result == 0) return 0;
    int32_t code = 0;
    SPOperatorResult(rc_, code, result, left, type, right);
    if (code < 0) {
      At(W(e, pte::OFFSET));
      Diag(code);
      return 0;
    }
    return result;
  }

  // The type a function gives its argument `n` (from 1) when the argument
  // has none of its own: a stored function its parameter's, a built-in by
  // its operator code. False when it gives none.
  bool ArgumentType(int32_t e, int32_t n, CalledParameter* to) {
    auto give = [&](int32_t code, int32_t length, int32_t scale) {
      to->code = code, to->length = length, to->scale = scale;
      return true;
    };
    if (W(e, pte::TYPE) == kCheckInvocation) {
      const int32_t f = Invoked(e);
      if (f == 0) return false;
      if (f == Desc(rc_, rcd::ROUTINE_SYMBOL)) {
        const std::vector<int32_t> own = References(W(f, sym::ATTRIBUTES), kSymParameter);
        const int32_t adt =
            n > static_cast<int32_t>(own.size())
                ? 0
                : FindSymbolAttribute(rc_, own[static_cast<size_t>(n - 1)], kAttrAdt);
        return adt != 0 &&
               give(W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE));
      }
      CalledRoutine d;
      if (Described(f, &d) != 0 || n > static_cast<int32_t>(d.parameters.size())) return false;
      *to = d.parameters[static_cast<size_t>(n - 1)];
      return to->code != 0;
    }
    const int32_t form = W(e, pte::OP1);
    switch (form == 0 ? 0 : W(form, pte::TYPE)) {
      case kPteAbs:
      case kPteCeiling:
      case kPteDdegrees:
      case kPteDradians:
      case kPteFloor:
      case kPteSign:
        return give(tcode::DEC, 45, 0);
      case kPteAsciiChar:
      case kPteIrand:
      case kPteMod:
        return give(tcode::INTEGER, 10, 0);
      case kPteAsciiCode:
        return give(tcode::CHAR, 1, 0);
      case kPteBitLength:
      case kPteCharLength:
      case kPteLower:
      case kPteOctetLength:
      case kPtePosition:
      case kPteReplace:
      case kPteSoundex:
      case kPteUpper:
        return give(tcode::VARCHAR, 1024, 0);
      case kPteDacos:
      case kPteDasin:
      case kPteDatan:
      case kPteDatan2:
      case kPteDcos:
      case kPteDcot:
      case kPteDexp:
      case kPteDlog:
      case kPteDlog10:
      case kPteDsin:
      case kPteDsqrt:
      case kPteDtan:  // the floating functions
        return give(tcode::FLOAT_P, 45, 0);
      case kPteDpower:
      case kPteRound:
      case kPteTruncate:
        return n == 1 ? give(tcode::DEC, 45, 0) : give(tcode::INTEGER, 10, 0);
      case kPtePaste:
        return n == 1 || n == 4 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::INTEGER, 10, 0);
      case kPteRepeat:
      case kPteTail:
      case kPteSubstring:
        return n == 1 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::INTEGER, 10, 0);
      case kPteTrim:  // TRIM: the trimmed text; the others are the characters trimmed
        return n == 2 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::CHAR, 1, 0);
      case kPteCastTo: {  // CAST: its own target type
        const int32_t adt = FindEntryAttribute(rc_, form, kAttrAdt);
        return adt != 0 &&
               give(W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE));
      }
      default:
        return false;
    }
  }
  // A CAST's argument must be of a class its target type takes (a number
  // is no binary value, a date no number), else -12277 at the CAST, as a
  // query's CAST is refused where it is compiled.
  void CastArgument(int32_t e, const std::vector<int32_t>& arguments) {
    const int32_t form = W(e, pte::OP1);
    if (form == 0 || W(form, pte::TYPE) != kPteCastTo || arguments.size() != 1) return;
    const int32_t target = FindEntryAttribute(rc_, form, kAttrAdt);
    const int32_t s = EntrySymbol(rc_, arguments[0]);
    if (target == 0 || s == 0) return;
    const int32_t code = W(target, attr::ADT_CODE);
    const int32_t family = TypeClass(code);
    const int32_t required = family == 3                ? 29
                             : family == 6              ? 18
                             : family == 4              ? 19
                             : code == tcode::DATE      ? 21
                             : code == tcode::TIME      ? 22
                             : code == tcode::TIMESTAMP ? 23
                             : family == 17             ? 25
                             : family == 16             ? 24
                                                        : 29;
    At(W(e, pte::OFFSET));
    SPClassCheck(rc_, required, FindSymbolAttribute(rc_, s, kAttrAdt));
  }
  // Arguments whose type is not known yet (an anonymous block's marker,
  // NULL) take the type the receiving function gives them; a marker's
  // symbol keeps it. One left untyped is -12756, at the function. The
  // rewriting put a function's arguments before it, each an argument entry
  // over the value's symbol (none for NULL), in order.
  void Arguments(int32_t e) {
    const size_t n = static_cast<size_t>(std::max(Count(e), 0));
    if (n == 0 || n > arguments_.size()) {
      arguments_.clear();
      return;
    }
    const std::vector<int32_t> mine(arguments_.end() - static_cast<std::ptrdiff_t>(n),
                                    arguments_.end());
    arguments_.resize(arguments_.size() - n);
    CastArgument(e, mine);
    for (size_t k = 0; k < n && status_ >= 0; ++k) {
      const int32_t s = EntrySymbol(rc_, mine[k]);
      if (s != 0 && Kind(s) == kSymTemporary) {
        NullTemporaryArgument(e, static_cast<int32_t>(k) + 1, s);
        continue;
      }
      const int32_t adt =
          s == 0 || Kind(s) == kSymTemporary ? 0 : FindSymbolAttribute(rc_, s, kAttrAdt);
      const bool null = s == 0 && W(mine[k], pte::ATTRIBUTES) == 0;
      const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
      if (!null && code != tcode::FROM_CONTEXT) continue;
      CalledParameter given;
      if (!ArgumentType(e, static_cast<int32_t>(k) + 1, &given)) {
        if (status_ < 0) return;
        At(W(e, pte::OFFSET));
        Diag(ERR_UNTYPED_ARGUMENT);
        return;
      }
      if (adt != 0) {
        Word(rc_, adt, attr::ADT_CODE) = given.code;
        Word(rc_, adt, attr::ADT_LENGTH) = given.length;
        Word(rc_, adt, attr::ADT_SCALE) = given.scale;
      }
    }
  }

  void Entry(int32_t e, int32_t owner) {
    // An embedded statement is reported at its first keyword.
    int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    At(ads != 0 ? W(ads, attr::ADS_START) : W(e, pte::OFFSET));
    const int32_t type = W(e, pte::TYPE);
    if (Typed(type)) TypeOf(e);
    const bool in_trigger = Kind(owner) == kSymTrigger || trigger_ != 0;
    if (type == kPteArgument) arguments_.push_back(e);
    if (type == kCheckBuiltinValue || type == kCheckInvocation) {
      Arguments(e);
      At(W(e, pte::OFFSET));
    }
    switch (type) {
      case kCheckInvocation:
        InvocationCount(e);
        break;
      case kCheckBuiltinValue: {
        // A built-in function's argument count.
        int32_t form = W(e, pte::OP1);
        int32_t code = form == 0 ? 0 : W(form, pte::TYPE);
        for (int32_t n = 1; n <= 42; ++n) {
          if (BuiltinOperatorCode(n) != code || code == 0) continue;
          int32_t got = Count(e);
          int32_t expected = BuiltinExpectedArguments(n, got);
          if (expected != got) Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(expected));
          break;
        }
        break;
      }
      case kPteSystemUser:
        Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "SYSTEM_USER");
        break;
      case kPteReturn: {
        int32_t results = Aro() == 0 ? 0 : W(Aro(), aro::RESULTS);
        if (results == 0) {
          Diag(ERR_RETURN_ROUTINE_WITHOUT_RESULT, "RETURN");
          break;
        }
        int32_t value = W(e, pte::OP1);
        int32_t s = value == 0 ? 0 : EntrySymbol(rc_, value);
        int32_t adt = s == 0 ? 0 : FindSymbolAttribute(rc_, s, kAttrAdt);
        int32_t n = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode ? W(adt, attr::ADT_LENGTH)
                                                                       : (value == 0 ? 0 : 1);
        if (n != results) {
          Diag(ERR_RETURN_NUMBER_VALUES_OTHER, ThreeDigits(results));
        } else {
          Returned(e, value, adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode ? adt : 0);
        }
        break;
      }
      case kPteSelectInto: {
        if (Access() < kReadsSqlData) Diag(ERR_SELECT_ROUTINE_WITHOUT_READS, "A SELECT INTO");
        if (Deterministic()) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
        const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
        if (ads != 0 && W(ads, attr::ADS_FORM) != 0) {
          ConditionResult(ads);
        } else if (ads != 0) {
          IntoList(Targets(W(ads, attr::NEXT)), ads, false);
        }
        break;
      }
      case kPteInsert:
      case kPteUpdate:
      case kPteDelete: {
        static const char* const kWhat[] = {"INSERT", "UPDATE", "DELETE"};
        static const char* const kBeforeText[] = {"An insert statement", "An update statement",
                                                  "A delete statement"};
        if (Access() < kModifiesSqlData)
          Diag(ERR_DATA_CHANGE_ROUTINE_WITHOUT_MODIFIES, kWhat[type - 136]);
        if (BeforeTrigger()) Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, kBeforeText[type - 136]);
        break;
      }
      case kPteUpdateCurrent:
      case kPteDeleteCurrent:
        if (Access() < kModifiesSqlData) {
          Diag(ERR_DATA_CHANGE_ROUTINE_WITHOUT_MODIFIES,
               type == 139 ? "UPDATE CURRENT" : "DELETE CURRENT");
        } else {
          Positioned(e, type == 139);
          if (BeforeTrigger())
            Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE,
                 type == 139 ? "An update current statement" : "A delete current statement");
        }
        break;
      case kPteCollate:
        Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "Collate clauses");
        break;
      case kPteFetch:
        Fetch(e);
        break;
      case kPteCall:
      case kPteResultProcedure:
        Call(e, owner);
        break;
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
      case kPteNextValue:
      case kPteCurrentValue:
        if (Deterministic()) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
        break;
      default:
        if (type >= 147 && type <= 164 && in_trigger)
          Diag(ERR_SESSION_TRANSACTION_STATEMENT_TRIGGER, "A session statement");
        // A condition item's EXCEPTION number is an integer.
        if (type >= 93 && type <= 118) {
          const int32_t number = EntrySymbol(rc_, e);
          const int32_t adt = number == 0 ? 0 : SymbolTypeOf(number);
          const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
          if (number != 0 && code != 3 && code != 6 && code != 7 && code != 28)
            Diag(ERR_FUNCTION_ARGUMENT_INTEGER);
        }
        break;
    }
  }

  // RETURN assigns its value to the routine's result (a function's value,
  // a result procedure's columns, a row's fields one to a column): each
  // pair is checked as a SET of the result's type is.
  void Returned(int32_t e, int32_t value, int32_t row) {
    std::vector<int32_t> results;
    for (int32_t a = routine_ == 0 ? 0 : W(routine_, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT))
      if (W(a, attr::TYPE) == kAttrAdt) results.push_back(a);
    std::vector<int32_t> values;
    if (row != 0) {
      AppendTargetTypes(row, true, &values);
    } else {
      values.push_back(TypeOf(value));
    }
    for (size_t k = 0; k < results.size() && k < values.size() && status_ >= 0; ++k) {
      if (Checkable(results[k])) Result(e, results[k], kPtePair, values[k]);
    }
  }

  // Temporaries. Each value a temporary is given (the branches of a CASE,
  // the values of a COALESCE or NULLIF) is merged into its type by the
  // comparison rule, a number's precision then widened to hold the integer
  // digits of both; a NULL gives no type of its own. A temporary given
  // only NULLs takes the type of the first typed value it meets (the
  // target it is assigned to, an operator's other operand, a sign's
  // floating type). One given a value of no known type here, or of types
  // the rule refuses to merge, is left to the generator.
  static constexpr int32_t kUnsettled = -1;
  bool Known(int32_t adt) const {
    const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
    return code != 0 && code != tcode::UNDECIDED && code != tcode::FROM_CONTEXT &&
           code != tcode::NONE && code != kRowTypeCode;
  }
  void Given(int32_t s, int32_t value) {
    if (builtin_values_.count(value) != 0) unsettled_.insert(s);
    auto earlier = temporary_types_.find(s);
    if (earlier == temporary_types_.end()) {
      temporary_types_[s] = value;
      if (value != 0 && IsNull(value)) null_temporaries_[value] = s;
      if (value != 0 && !IsNull(value) && !Known(value)) unsettled_.insert(s);
      if (value == 0) unsettled_.insert(s);
      return;
    }
    if (value != 0 && IsNull(value)) return;
    if (value == 0 || !Known(value)) {
      unsettled_.insert(s);
      earlier->second = value;
      return;
    }
    const int32_t before = earlier->second;
    if (before == 0 || IsNull(before) || !Known(before)) {
      if (before != 0 && IsNull(before)) null_temporaries_.erase(before);
      earlier->second = value;
      return;
    }
    const int32_t merged = Scratch(0);
    if (merged == 0) return;
    int32_t refused = 0;
    SPOperatorResult(rc_, refused, merged, before, kPteEqual, value);
    if (refused < 0 || !Known(merged)) {
      unsettled_.insert(s);
      earlier->second = value;
      return;
    }
    // Binary values of two lengths merge into a varying value of the
    // longer one, which holds each as it is, as SQL's CASE describes its
    // result: a fixed BINARY of the longer length refused the shorter
    // value (-10307), where SELECT gives it.
    if (W(merged, attr::ADT_CODE) == tcode::BINARY &&
        W(before, attr::ADT_LENGTH) != W(value, attr::ADT_LENGTH))
      Word(rc_, merged, attr::ADT_CODE) = tcode::VARBINARY;
    const int32_t scale = W(merged, attr::ADT_SCALE);
    if (TypeClass(W(merged, attr::ADT_CODE)) == 6 && scale >= 0) {
      int32_t digits = 0;
      for (int32_t t : {before, value})
        digits = std::max(digits, W(t, attr::ADT_LENGTH) - std::max(W(t, attr::ADT_SCALE), 0));
      Word(rc_, merged, attr::ADT_LENGTH) =
          std::min(std::max(W(merged, attr::ADT_LENGTH), digits + scale), 45);
    }
    earlier->second = merged;
  }
  // A temporary given only NULLs (a CASE whose every result is NULL)
  // passed to a function takes the type the function gives such an
  // argument: CAST's own target type, a called routine's parameter's.
  // (It had none, and the call failed -19301 "No data type for _n".)
  void NullTemporaryArgument(int32_t e, int32_t n, int32_t s) {
    auto t = temporary_types_.find(s);
    if (t == temporary_types_.end() || t->second == 0 || !IsNull(t->second)) return;
    CalledParameter given;
    if (!ArgumentType(e, n, &given)) return;
    const int32_t typed = Scratch(given.code);
    if (typed == 0) return;
    Word(rc_, typed, attr::ADT_LENGTH) = given.length;
    Word(rc_, typed, attr::ADT_SCALE) = given.scale;
    NullTemporaryTakes(t->second, typed);
  }
  // A NULL-only temporary's type `null` meets a typed `other`.
  void NullTemporaryTakes(int32_t null, int32_t other) {
    auto t = null_temporaries_.find(null);
    if (t == null_temporaries_.end() || !Known(other)) return;
    temporary_types_[t->second] = other;
    null_temporaries_.erase(t);
  }
  // The temporaries' types the pass settled are written into their own
  // type records (origin 6), so that the generator gives every value of a
  // temporary, NULL among them, the one storage of its settled type.
  void SettleTemporaries() {
    if (status_ < 0) return;
    // One given only NULLs that no typed value met (a null test of a CASE
    // whose every result is NULL) has no type the routine could hold it
    // in: refused where the routine is defined, as a value its context
    // leaves untyped, at its first NULL (its call failed -19301 "No data
    // type for _n").
    for (const auto& [s, t] : temporary_types_) {
      auto at = null_given_at_.find(s);
      if (t == 0 || !IsNull(t) || unsettled_.count(s) != 0 || at == null_given_at_.end() ||
          statement_filled_.count(s) != 0)
        continue;
      At(at->second);
      Diag(ERR_UNTYPED_ARGUMENT);
      break;
    }
    for (const auto& [s, t] : temporary_types_) {
      if (unsettled_.count(s) != 0 || !Known(t)) continue;
      const int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
      if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::UNDECIDED) continue;
      for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
        Word(rc_, adt, w) = W(t, w);
      Word(rc_, adt, attr::ADT_ORIGIN) = kOriginTemporary;
    }
  }

  // A client's block's marker that neither the client nor its context in
  // the block typed (read only by a comparison or by an SQL statement) is
  // refused at its place, -12756 (its block failed when its program was
  // made, -19301 "No data type").
  void UntypedMarkers() {
    if (status_ < 0 || Desc(rc_, rcd::ANONYMOUS) == 0 || untyped_reported_) return;
    for (int32_t a = Desc(rc_, rcd::MARKER_SYMBOLS); a != 0; a = W(a, attr::NEXT)) {
      const int32_t s = W(a, attr::TYPE) == kAttrAsy ? W(a, attr::ASY_SYMBOL) : 0;
      if (Kind(s) != kSymAnonymousIn) continue;
      const int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
      if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::FROM_CONTEXT) continue;
      At(W(a, attr::OWNER));
      Diag(ERR_UNTYPED_ARGUMENT);
      return;
    }
  }

  // A symbol's type; a computed value's temporary is typed by its
  // assignment.
  int32_t SymbolTypeOf(int32_t s) {
    if (Kind(s) != kSymTemporary) return FindSymbolAttribute(rc_, s, kAttrAdt);
    const auto computed = temporary_types_.find(s);
    return computed == temporary_types_.end() ? 0 : computed->second;
  }

  // A scratch type record of a called routine's parameter.
  int32_t ParameterType(const CalledParameter& p) {
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
    if (adt == 0) return 0;
    scratch_.push_back(adt);
    Word(rc_, adt, attr::ADT_CODE) = p.code;
    Word(rc_, adt, attr::ADT_LENGTH) = p.length;
    Word(rc_, adt, attr::ADT_SCALE) = p.scale;
    Word(rc_, adt, attr::ADT_ORIGIN) = kOriginCatalog;
    return adt;
  }

  // Whether a type record names a type the assignment rules can check.
  bool Checkable(int32_t adt) const {
    const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
    return code > 0 && code != tcode::NONE && code != tcode::UNDECIDED &&
           code != tcode::FROM_CONTEXT && code != kRowTypeCode;
  }

  // An argument's type against its parameter's: the value an IN or INOUT
  // argument gives, the target an OUT argument takes.
  void ArgumentType(int32_t parameter_adt, int32_t mode, int32_t variable) {
    const int32_t adt = FindSymbolAttribute(rc_, variable, kAttrAdt);
    if (!Checkable(adt) || !Checkable(parameter_adt)) return;
    int32_t code = 0;
    if (mode == 3) {
      SPOperatorResult(rc_, code, 0, adt, kPtePair, parameter_adt);
    } else {
      SPOperatorResult(rc_, code, 0, parameter_adt, kPtePair, adt);
    }
    if (code < 0) Diag(code);
  }

  // The type the SQL compiler gives a value written at [from, to) (its
  // variables and parameters among `refs`), in a scratch record: 0 when
  // it has none the routine language knows. A value the compiler refuses
  // is refused with its first condition, at the value.
  int32_t ValueType(int32_t from, int32_t to, const std::vector<int32_t>& refs) {
    std::vector<EmbeddedCondition> conditions;
    std::vector<int32_t> marked;
    int32_t d = 0;
    const int32_t result = SPCompileValue(status_, rc_, from, to, refs, &conditions, &d, &marked);
    int32_t adt = 0;
    if (result < 0) {
      At(from);
      if (conditions.empty()) {
        Diag(result);
      } else {
        Diag(conditions[0].error, conditions[0].text);
      }
    } else if (d > 0 && W(d, kDescHeaderWords + 3) >= 1) {
      adt = DescribedType(d, 0);
      MarkersTypedByTheirValue(d, marked);
    }
    if (d > 0) DSGetMem(rc_.base, &d, 0);
    return adt;
  }

  // A client's block's marker inside a value the SQL compiler typed takes
  // the type the compiler gave it by its context (the query's parameter
  // record of its place: the markers are its parameters in `marked`'s
  // order, after its one column).
  void MarkersTypedByTheirValue(int32_t d, const std::vector<int32_t>& marked) {
    const int32_t columns = W(d, kDescHeaderWords + 3);
    const int32_t parameters = W(d, kDescHeaderWords + 4);
    for (size_t k = 0; k < marked.size() && static_cast<int32_t>(k) < parameters; ++k) {
      const int32_t s = W(marked[k], attr::ASY_SYMBOL);
      const int32_t adt = Kind(s) == kSymAnonymousIn ? FindSymbolAttribute(rc_, s, kAttrAdt) : 0;
      if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::FROM_CONTEXT) continue;
      const int32_t given = DescribedType(d, columns + static_cast<int32_t>(k));
      if (given == 0) continue;
      for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
        Word(rc_, adt, w) = W(given, w);
    }
  }

  // A client's block's marker given to a called procedure's parameter:
  // untyped, it takes the parameter's type; given to an OUT or INOUT
  // parameter, it becomes an output of the block (its mode, and the
  // block's counts of inputs and outputs), whose value the client gets
  // back.
  void BlockMarker(int32_t marker, int32_t parameter_adt, int32_t mode) {
    const int32_t adt = FindSymbolAttribute(rc_, marker, kAttrAdt);
    if (adt != 0 && parameter_adt != 0 && W(adt, attr::ADT_CODE) == tcode::FROM_CONTEXT) {
      Word(rc_, adt, attr::ADT_CODE) = W(parameter_adt, attr::ADT_CODE);
      Word(rc_, adt, attr::ADT_LENGTH) = W(parameter_adt, attr::ADT_LENGTH);
      Word(rc_, adt, attr::ADT_SCALE) = W(parameter_adt, attr::ADT_SCALE);
    }
    const int32_t apt = FindSymbolAttribute(rc_, marker, kAttrApt);
    if (mode == 1 || apt == 0 || W(apt, attr::VALUE) != 1) return;
    Word(rc_, apt, attr::VALUE) = mode;
    const int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
    const int32_t aro = routine == 0 ? 0 : FindSymbolAttribute(rc_, routine, kAttrAro);
    if (aro == 0) return;
    Word(rc_, aro, aro::OUT_PARAMETERS) += 1;
    if (mode == 3) Word(rc_, aro, aro::IN_PARAMETERS) -= 1;
  }

  // A client's block read by a cursor gives the rows of each result
  // procedure it calls as one result, whose columns the first call set
  // (its type records on the block's symbol): a later call must give
  // columns of the same types, in number and each in turn.
  bool BlockColumnsAgree(const CalledRoutine& d) const {
    const int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
    if (Desc(rc_, rcd::ANONYMOUS) == 0 || Desc(rc_, rcd::PASS_FLAGS) == 0 || routine == 0)
      return true;
    size_t k = 0;
    for (int32_t a = W(routine, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAdt) continue;
      if (k >= d.result_columns.size()) return false;
      const CalledParameter& c = d.result_columns[k++];
      if (c.code != W(a, attr::ADT_CODE) || c.length != W(a, attr::ADT_LENGTH) ||
          c.scale != W(a, attr::ADT_SCALE))
        return false;
    }
    return k == d.result_columns.size();
  }

  // The CALL rules, with the called procedure's description.
  void Call(int32_t e, int32_t owner) {
    const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    if (ads == 0) return;
    const int32_t ref = FindReferenceToKind(rc_, W(ads, attr::NEXT), kSymProcedure);
    const int32_t called = ref == 0 ? 0 : W(ref, attr::ASY_SYMBOL);
    // A client's block's markers too: one given alone is its parameter's.
    const std::vector<int32_t> refs = SPCallReferences(rc_, ads);
    if (called == 0) return;
    CalledRoutine d;
    std::vector<int32_t> own_parameters;
    if (DeclaredInText(rc_, called)) {
      // A routine calling itself or another routine of its module: the
      // called one's own attribute and parameters.
      const int32_t a = FindSymbolAttribute(rc_, called, kAttrAro);
      if (a == 0) return;
      d.access = W(a, aro::ACCESS) == 0 ? 2 : W(a, aro::ACCESS);
      d.deterministic = W(a, aro::DETERMINISTIC) == 1;
      d.results = W(a, aro::RESULTS);
      own_parameters = References(W(called, sym::ATTRIBUTES), kSymParameter);
      for (int32_t p : own_parameters) {
        const int32_t apt = FindSymbolAttribute(rc_, p, kAttrApt);
        CalledParameter cp;
        cp.mode = apt == 0 ? 1 : W(apt, attr::VALUE);
        d.parameters.push_back(cp);
      }
    } else {
      if (W(called, sym::Q1) <= 0) return;  // not found: reported when read
      const int32_t found = SPDescribeRoutine(rc_, W(called, sym::Q1), false, &d);
      if (found < 0) {
        status_ = found;
        return;
      }
      if (found != 0) return;
      // A block a client runs is stored nowhere, so no registration of its
      // use tests the privilege, as a stored routine's does: the call may
      // not run a procedure its caller holds no EXECUTE on, which is
      // refused as an unknown one is.
      if (!d.executable && Desc(rc_, rcd::ANONYMOUS) != 0) {
        At(W(ads, attr::ADS_START));
        Diag(ERR_CALLED_ROUTINE_NOT_EXIST, SymbolName(rc_, called));
        return;
      }
    }
    const std::string name = SymbolName(rc_, called);
    const int32_t owner_kind = Kind(owner);
    // A result procedure's rows go to a cursor: a routine compiled for one
    // (the pass flag: a client's block read by row numbers) may call it.
    if (d.results > 0 && Desc(rc_, rcd::PASS_FLAGS) == 0 &&
        (owner_kind == kSymProcedure || owner_kind == kSymFunction || owner_kind == kSymHandler)) {
      Diag(ERR_RESULT_PROCEDURE_CALLED_ROUTINE, name);
    } else if (d.results == 0 && owner_kind == kSymCursor) {
      Diag(ERR_CURSOR_DECLARED_CALL_ROUTINE, name);
    }
    // A cursor's call gives its rows to the cursor, not to the block's result.
    if (d.results > 0 && owner_kind != kSymCursor && !BlockColumnsAgree(d))
      Diag(ERR_TWO_RESULT_COUNTS_ROUTINE, name);
    if (BeforeTrigger() && d.access == kModifiesSqlData) {
      Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, "Call to a procedure that modifies SQL data");
    }
    const int32_t parameters = static_cast<int32_t>(d.parameters.size());
    const std::vector<CallArgument> arguments = SPCallArguments(rc_, ads, refs);
    if (static_cast<int32_t>(arguments.size()) != parameters)
      Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(parameters));
    // A routine without a declared access may contain SQL, no more.
    const int32_t mine = Access() == 0 ? 2 : Access();
    if (d.access >= kReadsSqlData && d.access > mine) {
      Diag(ERR_STATEMENT_CALL_NEEDS_MORE,
           d.access == kModifiesSqlData ? "modifies SQL data" : "reads SQL data");
    }
    const int32_t call_at = Desc(rc_, rcd::OFFSET);
    for (int32_t i = 0; i < parameters && status_ >= 0; ++i) {
      const CalledParameter& p = d.parameters[static_cast<size_t>(i)];
      if (static_cast<size_t>(i) >= arguments.size()) {
        Diag(ERR_MISSING_OPERAND_ARGUMENT, "as a parameter");
        continue;
      }
      const CallArgument& a = arguments[static_cast<size_t>(i)];
      At(a.at);
      const int32_t parameter_adt = own_parameters.empty()
                                        ? ParameterType(p)
                                        : FindSymbolAttribute(rc_, own_parameters[i], kAttrAdt);
      const bool marker = Kind(a.variable) == kSymAnonymousIn && Desc(rc_, rcd::ANONYMOUS) != 0;
      if (marker) BlockMarker(a.variable, parameter_adt, p.mode);
      if (a.variable != 0) {
        ArgumentType(parameter_adt, p.mode, a.variable);
      } else if (Checkable(parameter_adt) && !SPArgumentNull(rc_, a)) {
        // A value (a literal, an expression): typed as the SQL compiler
        // types it, then given to the parameter.
        const int32_t value = ValueType(a.at, a.end, refs);
        int32_t refused = 0;
        if (Checkable(value)) SPOperatorResult(rc_, refused, 0, parameter_adt, kPtePair, value);
        if (refused < 0) Diag(refused);
      }
      // What the argument can take: nothing (a value, or a parameter of
      // this routine passed IN), or its own mode.
      int32_t given = 0;  // 0 a value, else 1 IN, 2 INOUT, 3 OUT
      if (marker) {
        given = p.mode;
      } else if (Kind(a.variable) == kSymParameter) {
        const int32_t apt = FindSymbolAttribute(rc_, a.variable, kAttrApt);
        given = apt == 0 ? 1 : W(apt, attr::VALUE);
      } else if (Kind(a.variable) == kSymVariable) {
        given = 2;
      } else if (Kind(a.variable) == kSymVariable20) {
        given = 3;
      }
      const std::string argument = a.variable == 0 ? "" : SymbolName(rc_, a.variable);
      if (p.mode == 3 && (given == 0 || given == 1)) {
        if (given == 1) {
          Diag(ERR_EXPRESSION_PASSED_OUT_PARAMETER, argument);
        } else {
          Diag(ERR_EXPRESSION_PASSED_OUT_INOUT, "OUT");
        }
      } else if (p.mode == 2) {
        if (given == 3) {
          Diag(ERR_OUT_PARAMETER_CALLER_EXPRESSION, "OUT");
        } else if (given == 1) {
          Diag(ERR_OUT_PARAMETER_CALLER_EXPRESSION, argument);
        } else if (given == 0) {
          Diag(ERR_EXPRESSION_PASSED_OUT_INOUT, "INOUT");
        }
      } else if (p.mode == 1 && given == 3) {
        Diag(ERR_OUT_PARAMETER_CALLER_PASSED, argument);
      }
    }
    At(call_at);
    if (Deterministic() && !d.deterministic) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
  }

  // The variables and parameters an attribute list names as targets.
  std::vector<int32_t> Targets(int32_t list) const {
    std::vector<int32_t> refs;
    for (int32_t a = list; a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefTarget) continue;
      const int32_t kind = Kind(W(a, attr::ASY_SYMBOL));
      if (kind == kSymParameter || kind == kSymVariable || kind == kSymVariable20)
        refs.push_back(a);
    }
    // In the order written: a SELECT INTO keeps its references after its
    // record last first (its x, y were matched with the columns as y, x).
    std::stable_sort(refs.begin(), refs.end(),
                     [&](int32_t x, int32_t y) { return W(x, attr::OWNER) < W(y, attr::OWNER); });
    std::vector<int32_t> out;
    for (int32_t a : refs) out.push_back(W(a, attr::ASY_SYMBOL));
    return out;
  }
  // The result columns of a compiled query (its description's count), -1
  // when it has none (not compiled, or refused).
  int32_t Columns(int32_t ads) const {
    const int32_t d = ads == 0 ? 0 : W(ads, attr::ADS_DESCRIPTION);
    return d <= 0 ? -1 : W(d, kDescHeaderWords + 3);
  }
  // The data type of result column `n` (from 0) of a compiled query, as
  // its description gives it (the client's code, length, scale), in a
  // scratch record; 0 when it has no type the routine language knows.
  int32_t ColumnType(int32_t ads, int32_t n) {
    return DescribedType(W(ads, attr::ADS_DESCRIPTION), n);
  }
  // The same of column `n` of the description `d`.
  int32_t DescribedType(int32_t d, int32_t n) {
    const int32_t at = kDescHeaderWords + kDescStatementWords + n * kDescRecordWords;
    const int32_t client = std::abs(W(d, at));
    const int32_t code = client >= 1 && client <= 41 ? SPDTT3(client, 1) : 0;
    if (code == 0 || code == tcode::UNDECIDED) return 0;
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
    if (adt == 0) return 0;
    scratch_.push_back(adt);
    Word(rc_, adt, attr::ADT_CODE) = code;
    Word(rc_, adt, attr::ADT_LENGTH) = W(d, at + 1);
    Word(rc_, adt, attr::ADT_SCALE) = W(d, at + 2);
    Word(rc_, adt, attr::ADT_ORIGIN) = kOriginCatalog;
    return adt;
  }

  // The INTO list of a SELECT INTO or a FETCH against the columns of the
  // query (its record `ads`), a row target counting its fields; when the
  // counts agree, each column's type against its target's as an
  // assignment into the target (a row target field by field).
  void IntoList(const std::vector<int32_t>& targets, int32_t ads, bool cursor) {
    const int32_t columns = Columns(ads);
    if (columns < 0 || targets.empty()) return;
    int32_t count = 0;
    std::vector<int32_t> target_types;
    for (int32_t t : targets) {
      const int32_t adt = FindSymbolAttribute(rc_, t, kAttrAdt);
      const bool row = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode;
      const int32_t fields = row ? RowFields(adt) : 1;
      // A row whose fields are not known here is not counted.
      if (fields == 0) return;
      if (row && targets.size() == 1 && fields != columns) {
        // The message names the SQL construct the row was matched against.
        Diag(ERR_ROW_TARGET_FIELDS_NOT_MATCH,
             SymbolName(rc_, t) + (cursor ? " cursor query" : " SELECT INTO query"));
        return;
      }
      count += fields;
      AppendTargetTypes(adt, row, &target_types);
    }
    if (columns > count)
      return Diag(cursor ? ERR_FETCH_MORE_COLUMNS : ERR_SELECT_INTO_MORE_COLUMNS);
    if (columns < count)
      return Diag(cursor ? ERR_FETCH_MORE_TARGETS : ERR_SELECT_INTO_MORE_TARGETS);
    for (int32_t n = 0; n < columns && n < static_cast<int32_t>(target_types.size()); ++n) {
      const int32_t target = target_types[static_cast<size_t>(n)];
      if (target == 0 || status_ < 0) continue;
      const int32_t code = W(target, attr::ADT_CODE);
      if (code <= 0 || code == tcode::NONE || code == tcode::UNDECIDED ||
          code == tcode::FROM_CONTEXT)
        continue;
      const int32_t column = ColumnType(ads, n);
      if (column == 0) continue;
      int32_t refused = 0;
      SPOperatorResult(rc_, refused, 0, target, kPtePair, column);
      if (refused < 0) Diag(refused);
    }
  }

  // A condition over a query is asked by a one-row query selecting 1 into
  // the condition's temporary: an INTEGER, NULL when the condition is not
  // true.
  void ConditionResult(int32_t ads) {
    for (int32_t a = W(ads, attr::NEXT); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefTarget) continue;
      const int32_t s = W(a, attr::ASY_SYMBOL);
      if (Kind(s) != kSymTemporary) continue;
      const int32_t one = Scratch(tcode::INTEGER);
      if (one == 0) return;
      Word(rc_, one, attr::ADT_LENGTH) = 10;
      Given(s, one);
    }
  }

  // The values a row holds, nested rows by their fields.
  int32_t RowFields(int32_t adt) const {
    RowFieldIterator fields(rc_, adt);
    RowFieldIterator::Field f;
    int32_t n = 0;
    while (fields.Next(f)) {
      if (f.adt == 0 || W(f.adt, attr::ADT_CODE) != kRowTypeCode) ++n;
    }
    return n;
  }

  // The types of the values a target takes: its own, or a row's fields
  // (nested rows by their fields).
  void AppendTargetTypes(int32_t adt, bool row, std::vector<int32_t>* types) const {
    if (!row) {
      types->push_back(adt);
      return;
    }
    RowFieldIterator it(rc_, adt);
    RowFieldIterator::Field f;
    while (it.Next(f)) {
      if (f.adt == 0 || W(f.adt, attr::ADT_CODE) != kRowTypeCode) types->push_back(f.adt);
    }
  }

  // The query a cursor is declared for: its record, 0 for none (a cursor
  // over a call).
  int32_t CursorQuery(int32_t cursor) const {
    const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
    for (int32_t e = list == 0 ? 0 : W(list, attr::VALUE); e != 0; e = W(e, pte::NEXT)) {
      if (W(e, pte::TYPE) == kPteSelect) return FindEntryAttribute(rc_, e, kAttrAds);
    }
    return 0;
  }

  // The names of the columns an attribute list keeps for the cursor rules.
  std::vector<std::string> UpdateColumns(int32_t list) const {
    std::vector<std::string> out;
    for (int32_t a = list; a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) == kAttrAsy && W(a, attr::ASY_KIND) == kRefUpdateColumn)
        out.push_back(SymbolName(rc_, W(a, attr::ASY_SYMBOL)));
    }
    return out;
  }

  // UPDATE and DELETE CURRENT: the cursor must let its rows be changed,
  // through its own table, and an UPDATE set only the columns it names.
  void Positioned(int32_t e, bool update) {
    const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    if (ads == 0) return;
    std::vector<int32_t> cursors = References(W(ads, attr::NEXT), kSymCursor);
    if (cursors.empty()) return;
    const int32_t cursor = cursors.front();
    const int32_t ca = FindSymbolAttribute(rc_, cursor, kAttrCursor);
    if (ca == 0) return;
    if (W(ca, 4) == 2) return Diag(ERR_CURSOR_NOT_UPDATABLE, SymbolName(rc_, cursor));
    if (W(ca, 6) == 1) return Diag(ERR_CURSOR_READ_ONLY, SymbolName(rc_, cursor));
    const int32_t query = CursorQuery(cursor);
    const int32_t table = W(ads, attr::ADS_TABLE);
    const int32_t cursor_table = query == 0 ? 0 : W(query, attr::ADS_TABLE);
    if (table > 0 && cursor_table > 0 && table != cursor_table) {
      return Diag(ERR_UPDATE_DELETE_CURRENT_ANOTHER, update ? "UPDATE CURRENT" : "DELETE CURRENT");
    }
    if (!update || W(ca, 6) != 3 || query == 0) return;
    const std::vector<std::string> allowed = UpdateColumns(W(query, attr::NEXT));
    for (const std::string& column : UpdateColumns(W(ads, attr::NEXT))) {
      if (std::find(allowed.begin(), allowed.end(), column) == allowed.end()) {
        Diag(ERR_UPDATE_CURRENT_COLUMN_NOT_CURSOR, column);
      }
    }
  }

  // SPSFS3: the cursor a FETCH names and its orientation.
  void Fetch(int32_t e) {
    std::vector<int32_t> cursors = References(W(e, pte::ATTRIBUTES), kSymCursor);
    if (cursors.empty()) {
      SPInternalMessage("ASY mismatch SPSFS3");
      Diag(kRcInternal);
      return;
    }
    int32_t cursor = cursors.front();
    int32_t ca = FindSymbolAttribute(rc_, cursor, kAttrCursor);
    int32_t orientation = FindEntryAttribute(rc_, e, kAttrFetch);
    if (ca != 0 && Access() < W(ca, 10)) Diag(ERR_STATEMENT_CALL_NEEDS_MORE, "reads SQL data");
    if (orientation != 0 && W(orientation, attr::VALUE) != 1 && ca != 0 &&
        W(ca, attr::VALUE) == 0) {
      Diag(ERR_FETCH_ORIENTATION_OTHER_NEXT, SymbolName(rc_, cursor));
    }
    // ABSOLUTE and RELATIVE take an integer position.
    const int32_t how = orientation == 0 ? 1 : W(orientation, attr::VALUE);
    if (how == 5 || how == 6) {
      for (int32_t a = W(e, pte::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
        if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefValue) continue;
        const int32_t adt = SymbolTypeOf(W(a, attr::ASY_SYMBOL));
        const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
        if (code != 0 && code != tcode::INT_P && code != tcode::INTEGER)
          Diag(ERR_ABSOLUTE_RELATIVE_VALUE_NOT_INTEGER, SymbolName(rc_, cursor));
        break;
      }
    }
    const int32_t query = CursorQuery(cursor);
    if (query != 0 || ca == 0 || W(ca, 4) != 2) {
      IntoList(Targets(W(e, pte::ATTRIBUTES)), query, true);
      return;
    }
    // A cursor over a call: the targets against the procedure's result
    // columns, by count, then each column's type as a value given to its
    // target.
    int32_t count = 0;
    std::vector<int32_t> target_types;
    for (int32_t t : Targets(W(e, pte::ATTRIBUTES))) {
      const int32_t adt = FindSymbolAttribute(rc_, t, kAttrAdt);
      const bool row = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode;
      const int32_t fields = row ? RowFields(adt) : 1;
      if (fields == 0) return;
      count += fields;
      AppendTargetTypes(adt, row, &target_types);
    }
    const int32_t called = CalledByCursor(cursor);
    // Not found: refused where it was read (a module's name at its end).
    if (called != 0 && W(called, sym::Q1) == -2) return;
    // A routine of this text (the routine itself, another of its module):
    // its own result columns. The cursor's count was taken at its
    // declaration, before a routine the module declares after it had
    // declared any.
    const bool in_text = DeclaredInText(rc_, called);
    std::vector<int32_t> own_columns;
    for (int32_t a = in_text ? W(called, sym::ATTRIBUTES) : 0; a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) == kAttrAdt) own_columns.push_back(a);
    }
    const int32_t columns = in_text ? static_cast<int32_t>(own_columns.size()) : W(ca, 8);
    if (columns > count) return Diag(ERR_FETCH_MORE_COLUMNS);
    if (columns < count) return Diag(ERR_FETCH_MORE_TARGETS);
    if (in_text) {
      for (size_t n = 0; n < own_columns.size() && n < target_types.size(); ++n)
        ColumnToTarget(target_types[n], own_columns[n]);
      return;
    }
    if (called == 0 || called == Desc(rc_, rcd::ROUTINE_SYMBOL) || W(called, sym::Q1) <= 0) return;
    CalledRoutine d;
    const int32_t found = SPDescribeRoutine(rc_, W(called, sym::Q1), false, &d);
    if (found < 0) status_ = found;
    if (found != 0) return;
    for (size_t n = 0; n < d.result_columns.size() && n < target_types.size(); ++n) {
      const CalledParameter& c = d.result_columns[n];
      if (target_types[n] == 0 || c.code <= 0 || status_ < 0) continue;
      const int32_t column = Scratch(c.code);
      if (column == 0) return;
      Word(rc_, column, attr::ADT_LENGTH) = c.length;
      Word(rc_, column, attr::ADT_SCALE) = c.scale;
      ColumnToTarget(target_types[n], column);
    }
  }

  // A result column's type (`column`, an ADT) given to a FETCH target's
  // (`target`) as a value: what the assignment refuses.
  void ColumnToTarget(int32_t target, int32_t column) {
    if (target == 0 || column == 0 || W(column, attr::ADT_CODE) <= 0 || status_ < 0) return;
    const int32_t code = W(target, attr::ADT_CODE);
    if (code <= 0 || code == tcode::NONE || code == tcode::UNDECIDED || code == tcode::FROM_CONTEXT)
      return;
    int32_t refused = 0;
    SPOperatorResult(rc_, refused, 0, target, kPtePair, column);
    if (refused < 0) Diag(refused);
  }

  // The procedure a cursor over a call calls.
  int32_t CalledByCursor(int32_t cursor) const {
    const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
    for (int32_t e = list == 0 ? 0 : W(list, attr::VALUE); e != 0; e = W(e, pte::NEXT)) {
      const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
      for (int32_t a = ads == 0 ? 0 : W(ads, attr::NEXT); a != 0; a = W(a, attr::NEXT)) {
        if (W(a, attr::TYPE) == kAttrAsy && Kind(W(a, attr::ASY_SYMBOL)) == kSymProcedure)
          return W(a, attr::ASY_SYMBOL);
      }
    }
    return 0;
  }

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

}  // namespace

bool SPCheckSqlstate(const RoutineCompile& rc, int32_t literal) {
  const std::string value = SqlstateValue(rc, literal);
  auto diag = [&](int32_t error, const std::string& t) {
    SPAddDiag(rc, error, reinterpret_cast<const uint8_t*>(t.data()), 0,
              static_cast<int32_t>(t.size()), kDiagBytes);
  };
  if (value.size() == 5 && value[0] == '0' && value[1] == '0') {
    diag(ERR_SQLSTATE_CLASS_00, "");
    return false;
  }
  bool ok = value.size() == 5;
  for (char c : value) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  if (!ok) diag(ERR_SQLSTATE_VALUE_NOT_5, value);
  return ok;
}

void SPChkRtn3(int32_t& status, const RoutineCompile& rc) {
  Checker(status, rc).Run();
}
