// Group 23: built-in forms (CURRENT_DATE, CAST, TRIM, the GET DIAGNOSTICS
// items, ...) and function invocations: a built-in function found by its
// name and argument count before the dictionary is asked, COALESCE and
// NULLIF as their list forms, a stored function as an invocation that the
// routine's usage list records.
#include "routines/parse/builtin_actions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/declaration_actions.h"
#include "routines/parse/expression_actions.h"
#include "routines/parse/semantic_actions.h"
#include "routines/routine_store.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

constexpr int32_t kUsageWord = 148;  // control word 12: usage rows wanted

struct Builtin {
  const char* name;
  int32_t min_args, max_args;  // -1: any number from min on
  int32_t code;                // the entry's operator code, 0 none
};

// The built-in functions in ascending order of their names.
constexpr std::array<Builtin, 42> kBuiltins = {{
    {"ABS", 1, 1, 37},         {"ASCII_CHAR", 1, 1, 38},   {"ASCII_CODE", 1, 1, 39},
    {"BIT_LENGTH", 1, 1, 40},  {"CEILING", 1, 1, 43},      {"CHARACTER_LENGTH", 1, 1, 44},
    {"CHAR_LENGTH", 1, 1, 44}, {"COALESCE", 2, -1, 0},     {"CURRENT_PROGRAM", 0, 0, 120},
    {"DACOS", 1, 1, 51},       {"DASIN", 1, 1, 52},        {"DATAN", 1, 1, 53},
    {"DATAN2", 2, 2, 54},      {"DAYOFWEEK", 1, 1, 55},    {"DAYOFYEAR", 1, 1, 56},
    {"DCOS", 1, 1, 57},        {"DCOT", 1, 1, 58},         {"DDEGREES", 1, 1, 59},
    {"DEXP", 1, 1, 60},        {"DLOG", 1, 1, 61},         {"DLOG10", 1, 1, 62},
    {"DPOWER", 2, 2, 63},      {"DRADIANS", 1, 1, 64},     {"DSIN", 1, 1, 65},
    {"DSQRT", 1, 1, 66},       {"DTAN", 1, 1, 67},         {"FLOOR", 1, 1, 69},
    {"IRAND", 0, 1, 70},       {"LOWER", 1, 1, 71},        {"MOD", 2, 2, 72},
    {"NULLIF", 2, 2, 0},       {"OCTET_LENGTH", 1, 1, 73}, {"PASTE", 4, 4, 74},
    {"REPEAT", 2, 2, 76},      {"REPLACE", 3, 3, 77},      {"ROUND", 2, 2, 78},
    {"SIGN", 1, 1, 79},        {"SOUNDEX", 1, 1, 80},      {"TAIL", 2, 2, 82},
    {"TRUNCATE", 2, 2, 84},    {"UPPER", 1, 1, 85},        {"WEEK", 1, 1, 86},
}};
// Numbers of three built-ins: their places in the list, from 1.
constexpr int32_t kBitLengthNumber = 4;
constexpr int32_t kCoalesceNumber = 8;
constexpr int32_t kNullifNumber = 31;

// The entry type each form without operands makes (145 to 177).
int32_t PlainFormType(int32_t reduction) {
  if (reduction == 145) return 87;
  if (reduction >= 146 && reduction <= 149) return 89 + reduction - 146;
  if (reduction == 150) return 119;
  if (reduction == 151) return 88;
  return 93 + reduction - 152;
}

int32_t NewEntry(int32_t& status, const RoutineCompile& rc, int32_t type, int32_t offset) {
  int32_t e = 0;
  SPNewPte3(status, rc, offset, e, type, 0, 0, 0, 0);
  return e;
}

int32_t NewList(int32_t& status, const RoutineCompile& rc) {
  int32_t list = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrArgumentCount, list, 0);
  return list;
}

void Append(int32_t& status, const RoutineCompile& rc, int32_t list, int32_t value) {
  int32_t element = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrStatementList, element, value);
  if (element == 0) {
    FreeEntryTree(rc, value);
    return;
  }
  Word(rc, list, attr::VALUE) += 1;
  int32_t last = list;
  while (Word(rc, last, attr::NEXT) != 0) last = Word(rc, last, attr::NEXT);
  Word(rc, last, attr::NEXT) = element;
}

// A built-in form becomes two entries: the form's own type in a copy that
// takes its attributes, under a value form (34) that holds the operands.
int32_t ValueForm(int32_t& status, const RoutineCompile& rc, int32_t e, int32_t list) {
  int32_t copy = 0;
  SPNewPte3(status, rc, Word(rc, e, pte::OFFSET), copy, Word(rc, e, pte::TYPE), 0, 0, 0, 0);
  if (copy == 0) {
    FreeEntryTree(rc, e);
    ListFree(rc, list);
    return 0;
  }
  Word(rc, copy, pte::ATTRIBUTES) = Word(rc, e, pte::ATTRIBUTES);
  Word(rc, e, pte::ATTRIBUTES) = list;
  Word(rc, e, pte::TYPE) = kPteBuiltinValueForm;
  Word(rc, e, pte::OP1) = copy;
  return e;
}

// A form over the values at `positions`, its attribute `a` (0 none).
int32_t Form(int32_t& status, const RoutineCompile& rc, int32_t type, int32_t a,
             std::initializer_list<int32_t> positions, ReductionValues& values) {
  int32_t list = NewList(status, rc);
  for (int32_t p : positions) {
    int32_t v = values.Take(p);
    if (list != 0) {
      Append(status, rc, list, v);
    } else {
      FreeEntryTree(rc, v);
    }
  }
  int32_t e = NewEntry(status, rc, type, Desc(rc, rcd::OFFSET));
  if (e == 0 || list == 0) {
    FreeEntryTree(rc, e);
    ListFree(rc, list);
    if (a != 0) SPDAT3(rc, a);
    return 0;
  }
  if (a != 0) SPALE3(rc, &Word(rc, e, pte::ATTRIBUTES), a);
  return ValueForm(status, rc, e, list);
}

// The data type a form takes: the pending one, else the construct list's
// last.
int32_t TakeType(const RoutineCompile& rc) {
  int32_t& current = Desc(rc, rcd::CURRENT_ADT);
  if (current != 0) {
    int32_t adt = current;
    current = 0;
    CompleteDataType(rc, adt);
    return adt;
  }
  int32_t adt = 0;
  if (Desc(rc, rcd::CONSTRUCT_LIST) != 0) {
    SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAdt, adt, kGatTake, kGatLast);
  }
  if (adt != 0) CompleteDataType(rc, adt);
  return adt;
}

// The side TRIM cuts as written (LEADING, TRAILING, BOTH), or BOTH.
int32_t TrimKind(int32_t& status, const RoutineCompile& rc, bool written) {
  int32_t a = 0;
  if (written && Desc(rc, rcd::CONSTRUCT_LIST) != 0) {
    SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrFlag, a, kGatTake, kGatFirst);
  }
  if (a == 0) SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrFlag, a, 1);
  return a;
}

// CURRENT_TIME and CURRENT_TIMESTAMP: their type with the fraction written
// (a precision read on its own waits as a type of no code).
int32_t ClockForm(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t adt = 0;
  int32_t p = -1;
  int32_t& current = Desc(rc, rcd::CURRENT_ADT);
  if (current != 0 && Word(rc, current, attr::ADT_CODE) == 0) {
    adt = current;
    current = 0;
    p = Word(rc, adt, attr::ADT_LENGTH);
  } else {
    SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, 0);
    if (adt == 0) return 0;
  }
  const bool time = reduction == 265;
  Word(rc, adt, attr::ADT_CODE) = time ? 13 : 14;
  if (p >= 0) {
    Word(rc, adt, attr::ADT_SCALE) = p;
    Word(rc, adt, attr::ADT_LENGTH) = p + (time ? 6 : 14);
  } else {
    Word(rc, adt, attr::ADT_SCALE) = time ? 0 : 6;
    Word(rc, adt, attr::ADT_LENGTH) = time ? 6 : 20;
  }
  Desc(rc, rcd::STATEMENT_MARKER) = 1;
  int32_t e = NewEntry(status, rc, time ? 46 : 50, Desc(rc, rcd::OFFSET));
  int32_t list = NewList(status, rc);
  if (e == 0 || list == 0) {
    FreeEntryTree(rc, e);
    ListFree(rc, list);
    SPDAT3(rc, adt);
    return 0;
  }
  SPALE3(rc, &Word(rc, e, pte::ATTRIBUTES), adt);
  return ValueForm(status, rc, e, list);
}

// Gives a reference back, and the symbol with it when nothing else holds it
// (a keyword function's symbol is in no table).
void DropReference(const RoutineCompile& rc, int32_t ref) {
  int32_t s = Word(rc, ref, attr::ASY_SYMBOL);
  SPDAT3(rc, ref);
  if (s != 0 && Word(rc, s, sym::USE) <= 0) {
    int32_t st = 0;
    SPFreeTree(st, rc, s, kWalkSymbol, kReleaseUnused, 0);
  }
}

std::string Upper(std::string s) {
  FoldUpper(s);
  return s;
}

}  // namespace

int32_t BuiltinFunctionNumber(const std::string& name, int32_t arguments) {
  for (size_t k = 0; k < kBuiltins.size(); ++k) {
    const Builtin& b = kBuiltins[k];
    int cmp = name.compare(b.name);
    if (cmp > 0) continue;
    if (cmp < 0) return 0;
    const int32_t n = static_cast<int32_t>(k) + 1;
    if (n == kBitLengthNumber) return -n;  // a stored function of the name first
    bool fits = arguments >= b.min_args && (b.max_args < 0 || arguments <= b.max_args);
    return fits ? n : -n;
  }
  return 0;
}

bool BuiltinFunctionSymbol(const RoutineCompile& rc, int32_t f) {
  const int32_t n = Word(rc, f, sym::Q1);
  return n >= 1 && n <= static_cast<int32_t>(kBuiltins.size()) && Word(rc, f, sym::Q2) == 0 &&
         !DeclaredInText(rc, f);
}

int32_t BuiltinExpectedArguments(int32_t number, int32_t given) {
  if (number < 1 || number > static_cast<int32_t>(kBuiltins.size())) return given;
  const Builtin& b = kBuiltins[static_cast<size_t>(number - 1)];
  bool fits = given >= b.min_args && (b.max_args < 0 || given <= b.max_args);
  return fits ? given : b.min_args;
}

int32_t BuiltinOperatorCode(int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(kBuiltins.size())) return 0;
  return kBuiltins[static_cast<size_t>(number - 1)].code;
}

namespace {

// Resolves the function symbol `f` of an invocation with `arguments`
// arguments: a built-in first, else the dictionary; a name of the list that
// the dictionary does not know either is the built-in all the same (the
// check pass reports its argument count). 0, or a failed look-up.
int32_t ResolveFunction(const RoutineCompile& rc, int32_t f, int32_t arguments) {
  if (Word(rc, f, sym::Q1) != -1) return 0;
  const bool schema = SchemaQualifier(rc, f) != 0;
  int32_t builtin = schema ? 0 : BuiltinFunctionNumber(Upper(SymbolName(rc, f)), arguments);
  // A built-in's number, with no kind found in the dictionary beside it: a
  // stored function's id may be as small (BuiltinFunctionSymbol).
  auto take = [&](int32_t number) {
    Word(rc, f, sym::Q1) = number;
    Word(rc, f, sym::Q2) = 0;
  };
  if (builtin > 0) {
    take(builtin);
    return 0;
  }
  int32_t found = SPResolveObj(rc, f, arguments);
  if (found < 0) return found;
  if (Word(rc, f, sym::Q1) < 0 && builtin < 0) take(-builtin);
  if (Word(rc, f, sym::Q1) < 0 && builtin == 0) AwaitModuleRoutine(rc, f);
  return 0;
}

// A new function symbol of `f`'s name, resolved by `arguments` (0 when
// the arena refused it; `status` then says why).
int32_t OwnFunctionSymbol(int32_t& status, const RoutineCompile& rc, int32_t f, int32_t arguments) {
  int32_t own = 0;
  SPCrtSym3(status, rc, own, RecordBytes(rc, f, sym::NAME), 0, Word(rc, f, sym::NAME_LENGTH), -1, 0,
            kSymFunction, 1);
  if (own != 0) status = ResolveFunction(rc, own, arguments);
  return own;
}

// `ref` names `own` in place of `f`.
void NameOwnSymbol(const RoutineCompile& rc, int32_t ref, int32_t f, int32_t own) {
  Word(rc, ref, attr::ASY_SYMBOL) = own;
  Word(rc, own, sym::USE) += 1;
  Word(rc, f, sym::USE) -= 1;
}

// A function the text declares (the routine itself, a module's routine)
// under a built-in's name, called with the built-in's count and not its
// own: the call is the built-in's, as beside a stored function of the
// name (a function MOD (a, b, c) whose body computes MOD(a, b)). The
// built-in list is searched first for a name without schema, and a
// declaration of the name does not take a count it does not have.
int32_t BuiltinBesideTextFunction(const RoutineCompile& rc, int32_t ref, int32_t f,
                                  int32_t arguments) {
  const int32_t parameters = static_cast<int32_t>(
      SymbolReferences(rc, Word(rc, f, sym::ATTRIBUTES), kSymParameter).size());
  if (parameters == arguments || BuiltinFunctionNumber(Upper(SymbolName(rc, f)), arguments) <= 0)
    return 0;
  int32_t status = 0;
  const int32_t own = OwnFunctionSymbol(status, rc, f, arguments);
  if (own == 0) return status;
  if (status < 0 || !BuiltinFunctionSymbol(rc, own)) {
    int32_t st = 0;
    SPFreeTree(st, rc, own, kWalkSymbol, kReleaseUnused, 0);
    return status;
  }
  NameOwnSymbol(rc, ref, f, own);
  return 0;
}

// A routine holds one symbol a name, resolved at the name's first call;
// a later call of another argument count may mean the other function of
// the name (a stored function named as a built-in is, taking a count the
// built-in does not take, beside the built-in's own call). Such a call of
// a name without schema is resolved by its own count into a symbol of its
// own, which `ref` then names: the built-in when its count fits, else the
// dictionary's function. A name declared in the text keeps its symbol
// unless the call is the built-in's (BuiltinBesideTextFunction).
int32_t ResolveByOwnCount(const RoutineCompile& rc, int32_t ref, int32_t arguments) {
  const int32_t f = Word(rc, ref, attr::ASY_SYMBOL);
  if (DeclaredInText(rc, f)) return BuiltinBesideTextFunction(rc, ref, f, arguments);
  if (Word(rc, f, sym::Q1) <= 0 || SchemaQualifier(rc, f) != 0) return 0;
  const int32_t number = BuiltinFunctionNumber(Upper(SymbolName(rc, f)), arguments);
  const bool builtin = BuiltinFunctionSymbol(rc, f);
  if (number == 0 || (number > 0) == builtin) return 0;
  int32_t status = 0;
  const int32_t own = OwnFunctionSymbol(status, rc, f, arguments);
  if (own == 0) return status;
  if (status < 0 || BuiltinFunctionSymbol(rc, own) == builtin) {
    // The same answer (no stored function of the name): the call keeps
    // the name's symbol, whose count the check pass reports.
    int32_t st = 0;
    SPFreeTree(st, rc, own, kWalkSymbol, kReleaseUnused, 0);
    return status;
  }
  NameOwnSymbol(rc, ref, f, own);
  return 0;
}

// The function symbol of an invocation: the reference written (229), or a
// symbol named by the keyword (230 to 239), with its reference.
int32_t FunctionReference(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t ref = 0;
  if (reduction == 229) {
    // The last function named: inside an embedded statement among its
    // collected names, after which its arguments' names stand.
    int32_t* list =
        &Desc(rc, Desc(rc, rcd::OPEN_DEPTH) != 0 ? rcd::COLLECTED_NAMES : rcd::CONSTRUCT_LIST);
    int32_t prev = 0, found_prev = 0;
    for (int32_t a = *list; a != 0; prev = a, a = Word(rc, a, attr::NEXT)) {
      int32_t s = Word(rc, a, attr::TYPE) == kAttrAsy ? Word(rc, a, attr::ASY_SYMBOL) : 0;
      if (s != 0 && Word(rc, s, sym::KIND) == kSymFunction) {
        ref = a;
        found_prev = prev;
      }
    }
    if (ref == 0) return 0;
    int32_t& link = found_prev == 0 ? *list : Word(rc, found_prev, attr::NEXT);
    link = Word(rc, ref, attr::NEXT);
    Word(rc, ref, attr::NEXT) = 0;
    return ref;
  }
  static const char* const kNames[] = {"POSITION", "SUBSTRING", "TRIM", "EXTRACT", "CAST",
                                       "COUNT",    "MAX",       "MIN",  "SUM",     "AVG"};
  const char* name = kNames[reduction - 230];
  int32_t f = 0;
  SPCrtSym3(status, rc, f, reinterpret_cast<const uint8_t*>(name), 0,
            static_cast<int32_t>(std::strlen(name)), -1, 0, kSymFunction, 1);
  if (f == 0) return 0;
  SPBAT3(status, rc, Desc(rc, rcd::NAME_START), kAttrAsy, ref, f);
  if (ref == 0) RecordFree(rc, f);
  return ref;
}

// The routine records that it uses the stored function (unless it is
// itself).
void UsageOf(int32_t& status, const RoutineCompile& rc, int32_t f) {
  int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (routine == 0 || f == routine) return;
  ReferenceToSymbol(status, rc, &Word(rc, routine, sym::ATTRIBUTES), f);
}

int32_t Invocation(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t ref = FunctionReference(status, rc, reduction);
  int32_t list = 0;
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  if (WordCount(rc, open) > 0) {
    int32_t top = WordPeek(rc, open, 0);
    if (top != 0 && Word(rc, top, attr::TYPE) == kAttrArgumentCount) list = WordPop(rc, open);
  }
  if (ref == 0) {
    ListFree(rc, list);
    if (status >= 0) {
      SPInternalMessage("ASY mismatch SPCNB3");
      status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    }
    return 0;
  }
  const int32_t arguments = list == 0 ? 0 : Word(rc, list, attr::VALUE);
  int32_t st = ResolveFunction(rc, Word(rc, ref, attr::ASY_SYMBOL), arguments);
  if (st >= 0) st = ResolveByOwnCount(rc, ref, arguments);
  if (st < 0) {
    status = st;
    DropReference(rc, ref);
    ListFree(rc, list);
    return 0;
  }
  const int32_t f = Word(rc, ref, attr::ASY_SYMBOL);
  const int32_t id = Word(rc, f, sym::Q1);
  const bool builtin = BuiltinFunctionSymbol(rc, f);
  if (Desc(rc, rcd::OPEN_DEPTH) != 0) {
    // Inside an embedded statement: the usage alone, of a function the
    // dictionary found (not a built-in) or one the module declares. (A
    // name no look-up found, the keyword functions' among them, waits for
    // no declaration here: the SQL compiler reads it.)
    const bool stored = id > 0 && !builtin;
    if (stored || DeclaredInText(rc, f)) UsageOf(status, rc, f);
    // A function naming itself means itself there too.
    if (f == Desc(rc, rcd::ROUTINE_SYMBOL)) {
      if (int32_t st = RoutineOwnFunction(rc); st < 0) status = st;
    }
    DropReference(rc, ref);
    ListFree(rc, list);
    return 0;
  }
  if (id < 0 && id != kAwaitsModuleRoutine) {
    // Said at the function's name, not where the parser has got to.
    const int32_t at = Desc(rc, rcd::OFFSET);
    Desc(rc, rcd::OFFSET) = Word(rc, ref, attr::OWNER);
    SPDiagObjectName(rc, ERR_INVOKED_FUNCTION_NOT_FOUND, f);
    Desc(rc, rcd::OFFSET) = at;
    Word(rc, f, sym::Q1) = -2;
  }
  const int32_t offset = Word(rc, ref, attr::OWNER);
  if (builtin && (id == kCoalesceNumber || id == kNullifNumber)) {
    DropReference(rc, ref);
    int32_t e = 0;
    SPNewPte3(status, rc, 0, e, id == kCoalesceNumber ? kPteCoalesce : kPteNullIf, 0, 0, 0, list);
    if (e == 0) ListFree(rc, list);
    return e;
  }
  if (list == 0) list = NewList(status, rc);
  if (builtin) {
    DropReference(rc, ref);
    int32_t e = NewEntry(status, rc, BuiltinOperatorCode(id), offset);
    if (e == 0 || list == 0) {
      FreeEntryTree(rc, e);
      ListFree(rc, list);
      return 0;
    }
    return ValueForm(status, rc, e, list);
  }
  int32_t e = NewEntry(status, rc, kPteInvocation, offset);
  if (e == 0) {
    DropReference(rc, ref);
    ListFree(rc, list);
    return 0;
  }
  Word(rc, e, pte::ATTRIBUTES) = ref;
  Word(rc, ref, attr::NEXT) = list;
  const bool self = f == Desc(rc, rcd::ROUTINE_SYMBOL);
  if (Desc(rc, rcd::GENERATE) == 0 || Desc(rc, kUsageWord) != 0) UsageOf(status, rc, f);
  if (Desc(rc, rcd::GENERATE) != 0) {
    int32_t aro = FindSymbolAttribute(rc, f, kAttrAro);
    if (self && aro == 0) {
      Desc(rc, rcd::SELF_CALLS) += 1;
    } else {
      // A parameter row for each argument (a function the dictionary
      // keeps has no attribute of its own here).
      Desc(rc, rcd::CALL_SIZE) += 3 * std::max(arguments, aro == 0 ? 0 : Word(rc, aro, 4));
    }
    Desc(rc, rcd::CALL_SIZE) += 12;
    Desc(rc, rcd::CALL_COUNT) += 1;
  }
  return e;
}

}  // namespace

void SPCNB3(int32_t& status, const RoutineCompile& rc, int32_t reduction, ReductionValues& values) {
  int32_t result = 0;
  if (reduction >= 229 && reduction <= 239) {
    result = Invocation(status, rc, reduction);
    if (Desc(rc, rcd::OPEN_DEPTH) != 0) return;
  } else if (Desc(rc, rcd::OPEN_DEPTH) != 0) {
    return;
  } else if (reduction >= 145 && reduction <= 177) {
    int32_t e = NewEntry(status, rc, PlainFormType(reduction), Desc(rc, rcd::OFFSET));
    int32_t list = NewList(status, rc);
    if (e == 0 || list == 0) {
      FreeEntryTree(rc, e);
      ListFree(rc, list);
    } else {
      result = ValueForm(status, rc, e, list);
      // A condition item waits on the value stack for the end of its GET
      // DIAGNOSTICS, which gives it the EXCEPTION number written before the
      // items. (It took the construct list, the routine's own attributes
      // among them, so that the routine lost its counts.)
      if (reduction >= 152 && result != 0) {
        WordPush(status, rc, DescStack(rc, rcd::VALUE_STACK), Word(rc, result, pte::OP1));
        if (status >= 0) Desc(rc, rcd::CONDITION_ITEMS) += 1;
      }
    }
  } else {
    switch (reduction) {
      case 261:
      case 262:
      case 263:
      case 264: {
        static const int32_t kTypes[] = {45, 49, 48, 47};
        if (reduction == 261) Desc(rc, rcd::STATEMENT_MARKER) = 1;
        int32_t e = NewEntry(status, rc, kTypes[reduction - 261], Desc(rc, rcd::OFFSET));
        int32_t list = NewList(status, rc);
        if (e == 0 || list == 0) {
          FreeEntryTree(rc, e);
          ListFree(rc, list);
        } else {
          result = ValueForm(status, rc, e, list);
        }
        break;
      }
      case 265:
      case 266:
        result = ClockForm(status, rc, reduction);
        break;
      case 213:
        result = Form(status, rc, kPteIntervalOf, TakeType(rc), {1}, values);
        break;
      case 225: {
        int32_t adt = 0;
        if (Desc(rc, rcd::CONSTRUCT_LIST) != 0) {
          SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAdt, adt, kGatTake, kGatLast);
        }
        if (adt == 0) {
          status = ERR_EMPTY_CONSTRUCT_LIST;
          return;
        }
        result = Form(status, rc, kPteCastTo, adt, {2}, values);
        break;
      }
      case 224:
        result = Form(status, rc, 68, TakeType(rc), {4}, values);
        break;
      case 214:
        result = Form(status, rc, 75, 0, {2, 4}, values);
        break;
      case 215:
        result = Form(status, rc, 81, 0, {2, 4}, values);
        break;
      case 216:
        result = Form(status, rc, 81, 0, {2, 4, 6}, values);
        break;
      case 268:
        result = Form(status, rc, 76, 0, {2, 4}, values);
        break;
      case 217:
        result = Form(status, rc, kPteTrim, TrimKind(status, rc, false), {2}, values);
        break;
      case 219:
        result = Form(status, rc, kPteTrim, TrimKind(status, rc, false), {2, 4}, values);
        break;
      case 218:
        result = Form(status, rc, kPteTrim, TrimKind(status, rc, true), {4}, values);
        break;
      case 220:
        result = Form(status, rc, kPteTrim, TrimKind(status, rc, true), {3, 5}, values);
        break;
      default:
        return;
    }
  }
  FreeEntryTree(rc, values.Take(0));
  values.Set(0, result);
}
