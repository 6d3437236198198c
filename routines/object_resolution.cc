// Storage sizes of data types, compiler temporaries and the installed
// dictionary resolver.
#include "routines/object_resolution.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "platform/numeric_services.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/builtin_actions.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/compile_services.h"

namespace {
// Each installed entry starts null, and each SP wrapper reports an error until the matching
// install call sets its entry.
RoutineObjectResolver g_resolver = nullptr;
RoutineDescriber g_describer = nullptr;
DomainDescriber g_domain_describer = nullptr;
// The code that GeneratedName gives a temporary's data type attribute. SPGSD2 treats a size asked
// of it as an internal error, so a temporary must get a real type before its storage is sized.
constexpr int32_t kUndefinedTypeCode = 39;
}  // namespace

// The size grows with the attribute's length word n, clamped at 0, plus one byte. Codes 1 and 29
// take n+1 (n=10 gives 11). Codes 34 and 35 take three bytes a character (n=10 gives 31 for 34).
// Codes 5, 30 and 35 add the packed-decimal length prefix. Codes 2 to 4 and 6 to 28 take n/2+2
// with integer division (n=15 gives 9). Code 42 takes n itself. Codes 36 and 37 take a fixed 23.
// Any other code gives 0, and code 39 is also logged.
int32_t SPGSD2(const RoutineCompile& rc, int32_t adt) {
  if (adt == 0) return 0;
  int32_t code = Word(rc, adt, attr::ADT_CODE);
  int32_t n = Word(rc, adt, attr::ADT_LENGTH);
  if (n < 0) n = 0;
  // The length prefix of a varying value is a packed decimal of n's digits.
  switch (code) {
    case 1:
    case 29:
      return n + 1;
    case 5:
    case 30:
      return n + 1 + decimal_bytes_of_int(n);
    case 34:
      return 3 * n + 1;
    case 35:
      return 3 * n + 1 + decimal_bytes_of_int(n);
    case 36:
    case 37:
      return 23;
    case 42:
      return n;
    case kUndefinedTypeCode:
      SPInternalMessage("Internal Error: SPGSD2: Unknown data type");
      return 0;
    default:
      if ((code >= 2 && code <= 4) || (code >= 6 && code <= 28)) return n / 2 + 2;
      return 0;
  }
}

int32_t SymbolTypeSize(const RoutineCompile& rc, int32_t symbol) {
  // A national literal's size is the fixed 26, whatever its length. Any other symbol without a
  // data type attribute passes 0 to SPGSD2 and so sizes 0.
  if (Word(rc, symbol, sym::KIND) == kSymNationalLiteral) return 26;
  return SPGSD2(rc, FindSymbolAttribute(rc, symbol, kAttrAdt));
}

void GeneratedName(int32_t& status, const RoutineCompile& rc, int32_t& out) {
  char name[16];
  // The counter is bumped before formatting, so the first temporary is "_1", then "_2". Sixteen
  // bytes fit the underscore, any int32 and the terminator, and n is the written length.
  int n = std::snprintf(name, sizeof name, "_%d", ++Desc(rc, rcd::NAME_COUNTER));
  SPCrtSym3(status, rc, out, reinterpret_cast<const uint8_t*>(name), 0, n, 0, 0, kSymTemporary, 1);
  if (out == 0) return;
  int32_t adt = 0;
  // When the attribute cannot be built, the new symbol is freed and out reset to 0, so callers
  // test out alone to know whether a temporary exists.
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, kUndefinedTypeCode);
  if (adt == 0) {
    RecordFree(rc, out);
    out = 0;
    return;
  }
  Word(rc, out, sym::ATTRIBUTES) = adt;
}

// Hands back the previous entry so a caller can restore it after installing its own.
RoutineObjectResolver RoutineInstallResolver(RoutineObjectResolver resolver) {
  RoutineObjectResolver old = g_resolver;
  g_resolver = resolver;
  return old;
}

int32_t SPResolveObj(const RoutineCompile& rc, int32_t symbol, int32_t extra) {
  // With nothing installed, the kernel's error report names this function and the caller gets the
  // same error number; the other three SP wrappers below follow this pattern.
  if (g_resolver == nullptr) {
    const char* name = "SPResolveObj";
    DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  return g_resolver(rc, symbol, extra);
}

namespace {

// The module whose text is being parsed: its symbol stands on the open
// block stack from its name to its END MODULE.
int32_t OpenModuleSymbol(const RoutineCompile& rc) {
  const int32_t* blocks = DescStack(rc, rcd::OPEN_BLOCK_STACK);
  const int32_t n = WordCount(rc, blocks);
  // Scans the open block stack from position 1 to its count and takes the first module symbol. It
  // gives 0 outside a module, which makes AwaitModuleRoutine refuse.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t s = WordPeek(rc, blocks, k);
    if (s != 0 && Word(rc, s, sym::KIND) == kSymModule) return s;
  }
  return 0;
}

}  // namespace

bool DeclaredInText(const RoutineCompile& rc, int32_t s) {
  // A symbol counts as declared here when it is the compiled routine's own symbol or carries an
  // Aro attribute.
  return s != 0 &&
         (s == Desc(rc, rcd::ROUTINE_SYMBOL) || FindSymbolAttribute(rc, s, kAttrAro) != 0);
}

bool AwaitModuleRoutine(const RoutineCompile& rc, int32_t s) {
  const int32_t module = OpenModuleSymbol(rc);
  if (module == 0) return false;
  const int32_t theirs = SchemaQualifier(rc, s);
  const int32_t mine = SchemaQualifier(rc, module);
  // Refuses only when both the name and the module carry a schema qualifier and their names
  // differ. An unqualified name on either side may wait.
  if (theirs != 0 && mine != 0 && SymbolName(rc, theirs) != SymbolName(rc, mine)) return false;
  // ReportMissingModuleRoutines later finds the waiting symbols by this mark.
  Word(rc, s, sym::Q1) = kAwaitsModuleRoutine;
  return true;
}

bool ReclaimForModuleRoutine(const RoutineCompile& rc, int32_t s) {
  const int32_t kind = Word(rc, s, sym::KIND);
  if (kind != kSymProcedure && kind != kSymFunction) return false;
  // Found in the dictionary: an id, not a built-in function's number.
  if (Word(rc, s, sym::Q1) <= 0 || DeclaredInText(rc, s)) return false;
  // A built-in function's name is never handed to the module.
  if (kind == kSymFunction && BuiltinFunctionSymbol(rc, s)) return false;
  return AwaitModuleRoutine(rc, s);
}

std::vector<int32_t> SymbolReferences(const RoutineCompile& rc, int32_t list, int32_t kind) {
  std::vector<int32_t> out;
  // Follows the NEXT chain and keeps only Asy attributes whose symbol is non-zero and, unless kind
  // is 0, of that kind.
  for (int32_t a = list; a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    if (s != 0 && (kind == 0 || Word(rc, s, sym::KIND) == kind)) out.push_back(s);
  }
  return out;
}

void TextFunctions(const RoutineCompile& rc, std::vector<SqlTextRoutine>* out) {
  std::vector<int32_t> symbols = TableSymbols(rc);
  const auto module = std::find_if(symbols.begin(), symbols.end(),
                                   [&](int32_t s) { return Word(rc, s, sym::KIND) == kSymModule; });
  // Outside a module, the function the text defines, which its statements
  // may call: it is not stored yet either.
  const int32_t self = Desc(rc, rcd::ROUTINE_SYMBOL);
  // Text with neither a module nor a routine symbol declares no function to describe.
  if (module == symbols.end() && self == 0) return;
  const int32_t q = SchemaQualifier(rc, module != symbols.end() ? *module : self);
  const std::string schema = q == 0 ? std::string() : SymbolName(rc, q);
  // Outside a module, only the routine's own symbol is examined, and it counts only when it is a
  // function.
  if (module == symbols.end()) symbols = {self};
  // A value as the store registers it: the mode, then the type triple.
  auto value = [&](int32_t s, SqlTextRoutineValue* v) {
    const int32_t apt = FindSymbolAttribute(rc, s, kAttrApt);
    const int32_t adt = FindSymbolAttribute(rc, s, kAttrAdt);
    // Without an Apt attribute the mode is 1. Without a data type the triple keeps its default
    // values.
    v->mode = apt == 0 ? 1 : Word(rc, apt, attr::VALUE);
    if (adt == 0) return;
    v->triple[0] = Word(rc, adt, attr::ADT_CODE);
    v->triple[1] = Word(rc, adt, attr::ADT_LENGTH);
    v->triple[2] = Word(rc, adt, attr::ADT_SCALE);
  };
  for (int32_t s : symbols) {
    // Functions known only from the dictionary are skipped. Only those declared in this text are
    // described.
    if (Word(rc, s, sym::KIND) != kSymFunction || !DeclaredInText(rc, s)) continue;
    SqlTextRoutine r;
    r.name = SymbolName(rc, s);
    r.schema = schema;
    for (int32_t p : SymbolReferences(rc, Word(rc, s, sym::ATTRIBUTES), kSymParameter))
      value(p, &r.parameters.emplace_back());
    value(s, &r.value);
    out->push_back(std::move(r));
  }
}

void ReportMissingModuleRoutines(const RoutineCompile& rc) {
  for (int32_t s : TableSymbols(rc)) {
    if (Word(rc, s, sym::Q1) != kAwaitsModuleRoutine) continue;
    const int32_t kind = Word(rc, s, sym::KIND);
    if (kind != kSymProcedure && kind != kSymFunction) continue;
    SPDiagObjectName(
        rc, kind == kSymProcedure ? ERR_CALLED_ROUTINE_NOT_EXIST : ERR_INVOKED_FUNCTION_NOT_FOUND,
        s);
    // Moving the mark off the waiting value keeps a second call from reporting the same name
    // again.
    Word(rc, s, sym::Q1) = -2;
  }
}

RoutineDescriber RoutineInstallDescriber(RoutineDescriber describer) {
  RoutineDescriber old = g_describer;
  g_describer = describer;
  return old;
}

int32_t SPDescribeRoutine(const RoutineCompile& rc, int32_t id, bool function, CalledRoutine* out) {
  if (g_describer == nullptr) {
    const char* name = "SPDescribeRoutine";
    DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  return g_describer(rc, id, function, out);
}

DomainDescriber RoutineInstallDomainDescriber(DomainDescriber describer) {
  DomainDescriber old = g_domain_describer;
  g_domain_describer = describer;
  return old;
}

int32_t SPDescribeDomain(const RoutineCompile& rc, int32_t symbol, CalledParameter* out) {
  if (g_domain_describer == nullptr) {
    const char* name = "SPDescribeDomain";
    DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  return g_domain_describer(rc, symbol, out);
}

int32_t SPDTT3(int32_t code, int32_t mode) {
  // Index 0 unused; mode 1 takes codes 1..41, mode 2 codes 1..42.
  static constexpr int32_t kFromClient[42] = {
      0,  1,  2,  3,  4,  39, 7,  6, 9, 8, 10, 5,  12, 13, 14, 15, 16, 17, 18, 19, 20,
      21, 22, 23, 24, 25, 26, 27, 3, 7, 6, 11, 28, 28, 29, 30, 0,  31, 32, 34, 35, 0};
  static constexpr int32_t kToClient[43] = {
      0,  1,  2,  3,  4,  11, 7,  6,  9,  8,  10, 31, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 32, 34, 35, 37, 38, 0,  39, 40, 0,  0,  36, 0,  0,  0,  0};
  // The mode is checked before the code, so a bad mode is logged as such even with a valid code.
  if (mode != 1 && mode != 2) {
    SPInternalMessage("Invalid indata to SPDTT3");
    return 0;
  }
  const int32_t last = mode == 1 ? 41 : 42;
  // Mode 1 takes codes 1..41 and mode 2 codes 1..42, matching the two tables' lengths. Index 0 is
  // never read.
  if (code < 1 || code > last) {
    SPInternalMessage("Invalid datatype to SPDTT3");
    return 0;
  }
  // A plain table read: mode 1 maps code 5 to 39, mode 2 maps code 5 to 11. A 0 entry means no
  // counterpart.
  return mode == 1 ? kFromClient[code] : kToClient[code];
}

namespace {
// Set by RoutineInstallColumnDescriber and null until then, like the three entries above.
ColumnDescriber g_column_describer = nullptr;
}  // namespace

ColumnDescriber RoutineInstallColumnDescriber(ColumnDescriber describer) {
  ColumnDescriber old = g_column_describer;
  g_column_describer = describer;
  return old;
}

int32_t SPDescribeColumns(const RoutineCompile& rc, int32_t table_id,
                          std::vector<TableColumn>* out) {
  if (g_column_describer == nullptr) {
    const char* name = "SPDescribeColumns";
    DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  return g_column_describer(rc, table_id, out);
}
