// SPDIS4, the routine compiler's entry, and its pass driver: the compile
// state set up from the caller's words, the parse, the markers' types, the
// check pass, the store, the statement kind given back, and the copy of
// the compile diagnostics into the user's diagnostics area.
#include "routines/routine_driver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/debugger_sessions.h"
#include "kernel/diagnostics_area.h"
#include "kernel/error_report.h"
#include "kernel/shared_programs.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "routines/block_cache.h"
#include "routines/check/check_pass.h"
#include "routines/check/embedded_statements.h"
#include "routines/compile_diagnostics.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/declaration_actions.h"
#include "routines/parse/routine_parser.h"
#include "routines/parse/row_types.h"
#include "routines/parse/semantic_actions.h"
#include "routines/routine_store.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/compile_driver.h"
#include "sql/front/compile_services.h"
#include "sql/front/engine/statement_prescan.h"
#include "sql/front/sql_types.h"
#include "sql/front/stmt_description.h"

namespace {

// The severity class of a compile diagnostic in the user's area.
constexpr int32_t kDiagnosticClass = 3;
// The descriptor words set to 3 at the start.
constexpr int32_t kStartWords[] = {27, 29, 31};

// Copies the compile diagnostics into the user's diagnostics area. The
// routine compiler counts a position from 1 for the text's first
// character; the area, as the SQL compiler fills it and clients read it,
// from 0 (-1 none).
void SPPostDiagnostics(const RoutineCompile& rc, int32_t usr) {
  for (const RoutineDiagnostic& d : SPReadDiagnostics(rc)) {
    sqlsvc::DSAddDiag(usr, d.position > 0 ? d.position - 1 : -1, d.error, kDiagnosticClass,
                      d.text.data(), static_cast<int32_t>(d.text.size()));
  }
}

bool HasDiagnostics(const RoutineCompile& rc) {
  return Desc(rc, rcd::DIAGNOSTICS) != 0;
}

// Records `code` unless the table holds it already.
void RecordStatus(const RoutineCompile& rc, int32_t code) {
  for (const RoutineDiagnostic& d : SPReadDiagnostics(rc)) {
    if (d.error == code) return;
  }
  SPAddDiag(rc, code, nullptr, 0, 0, kDiagBytes);
}

// The program of a checked routine (SPGEN3), copied into one block of the
// kernel storage (SPCSD3), whose first word is the program's section
// descriptor: descriptor word 18 names it, the caller takes it over.
// Set by tests: the instruction debug table is refused.
std::atomic<bool> g_refuse_debug_information{false};

// The compound statement debug table of a program compiled for the
// debugger, as the words of its block at kernel index `block`: word 0 the
// head of the watch list, word 1 zero, then a compound statement id and
// the head of its chain of variable records an entry (0 first, the
// parameters'; the others in the order their code begins), ended by -1;
// the records behind, each linked to the next of its chain by kernel index.
std::vector<int32_t> CompoundDebugTable(const CodeGen& gen, int32_t block) {
  std::vector<int32_t> compounds{0};
  compounds.insert(compounds.end(), gen.debug_compounds.begin(), gen.debug_compounds.end());
  std::vector<int32_t> t(DBGTAB_FIRST_ENTRY + 2 * compounds.size() + 1, 0);
  t.back() = -1;
  for (size_t k = 0; k < compounds.size(); ++k) {
    const size_t entry = DBGTAB_FIRST_ENTRY + 2 * k;
    t[entry] = compounds[k];
    size_t link = entry + 1;  // where the chain's next record is named
    for (const CodeGen::DebugVariable& v : gen.debug_variables) {
      if (v.compound != compounds[k]) continue;
      const size_t at = t.size();
      const int32_t name_bytes = static_cast<int32_t>(v.name.size());
      t.resize(at + DBGVAR_NAME + static_cast<size_t>((name_bytes + 3) / 4), 0);
      const int32_t fields[DBGVAR_NAME] = {0,       0,        0,       v.code,    v.length,
                                           v.scale, v.offset, v.bytes, name_bytes};
      std::copy(std::begin(fields), std::end(fields), t.begin() + static_cast<std::ptrdiff_t>(at));
      std::memcpy(&t[at + DBGVAR_NAME], v.name.data(), v.name.size());
      t[link] = block + static_cast<int32_t>(at);
      link = at + DBGVAR_NEXT;
    }
  }
  return t;
}

// The debug information of a program compiled for the debugger, in the
// kernel storage (the caller takes it over with the program): a block
// whose word 0 names the instruction debug table (its words 0 and 1 zero,
// then the generator's entries and their end), word 1 the compound
// statement debug table (above). The kernel's release frees it through
// the first two words of each block.
int32_t DebugInformation(int32_t& status, const RoutineCompile& rc, const CodeGen& gen) {
  int32_t info = 0, table = 0, compounds = 0;
  DSGetMem(rc.base, &info, 4 * DBGINF_WORDS);
  DSGetMem(rc.base, &table, static_cast<int32_t>(4 * (2 + gen.debug_table.size())));
  if (g_refuse_debug_information.load() && table != 0) {
    DSGetMem(rc.base, &table, 0);
    table = 0;
  }
  const size_t compound_words = CompoundDebugTable(gen, 0).size();
  DSGetMem(rc.base, &compounds, static_cast<int32_t>(4 * compound_words));
  if (info == 0 || table == 0 || compounds == 0) {
    for (int32_t* b : {&info, &table, &compounds})
      if (*b != 0) DSGetMem(rc.base, b, 0);
    status = ERR_STORAGE_EXHAUSTED;
    return 0;
  }
  Wd(rc.base, table, 0) = Wd(rc.base, table, 1) = 0;
  std::memcpy(&Wd(rc.base, table, 2), gen.debug_table.data(), 4 * gen.debug_table.size());
  const std::vector<int32_t> c = CompoundDebugTable(gen, compounds);
  std::memcpy(&Wd(rc.base, compounds, 0), c.data(), 4 * c.size());
  Wd(rc.base, info, DBGINF_INSTRUCTIONS) = table;
  Wd(rc.base, info, DBGINF_COMPOUNDS) = compounds;
  return info;
}

void FreeDebugInformation(const RoutineCompile& rc) {
  int32_t& info = Desc(rc, rcd::DEBUG_INFORMATION);
  if (info == 0) return;
  for (int32_t w : {DBGINF_INSTRUCTIONS, DBGINF_COMPOUNDS}) {
    int32_t block = Wd(rc.base, info, w);
    if (block != 0) DSGetMem(rc.base, &block, 0);
  }
  DSGetMem(rc.base, &info, 0);
  info = 0;
}

void Generate(int32_t& status, const RoutineCompile& rc) {
  CodeGen gen;
  gen.debug = Desc(rc, rcd::DEBUG) != 0;
  SPGEN3(status, rc, gen);
  if (status == 0) {
    const std::vector<int32_t> area = GenProgramArea(rc, gen);
    int32_t block = 0;
    DSGetMem(rc.base, &block, static_cast<int32_t>(4 * area.size()));
    if (block == 0) {
      status = ERR_STORAGE_EXHAUSTED;
    } else {
      std::memcpy(&Wd(rc.base, block, 0), area.data(), 4 * area.size());
      Desc(rc, rcd::PROGRAM) = block;
      // The embedded statements' programs go with it, to be linked at their
      // call rows; without a taker they stay with their records. A block
      // to be published in the statement cache names each statement's
      // shared program in its call row, which the publication holds and a
      // later parse of the text must find again.
      const bool cached = rc.block_cache != nullptr && rc.block_cache->shp != 0;
      for (const auto& [row, ads] : gen.statements) {
        if (rc.statements == nullptr) break;
        rc.statements->push_back(SPTakeStatementProgram(rc, row, ads));
        if (cached) Word(rc, block, row + CALL_SHP) = rc.statements->back().shared_program;
      }
      if (gen.debug) Desc(rc, rcd::DEBUG_INFORMATION) = DebugInformation(status, rc, gen);
    }
  }
  GenCloseBlocks(rc, gen);
  if (status != 0) RecordStatus(rc, status);
}

void SPRunPasses(int32_t& status, const RoutineCompile& rc, const int32_t* control) {
  const int32_t mode = control[ctl::MODE];
  if (mode == kRoutineModeStore) return SPStoreRoutine(status, rc, 0);
  {
    // A routine compiled to run is checked as well: the check pass moves
    // in the counts the program's layout is made from.
    SPChkRtn3(status, rc);
    if (status != 0) {
      RecordStatus(rc, status);
      return;
    }
    if (HasDiagnostics(rc)) {
      SPExpandDiagTexts(rc);
      status = kRcFailed;
      return;
    }
    const bool anonymous = Desc(rc, rcd::ANONYMOUS) != 0;
    if (mode == kRoutineModeExecute) return Generate(status, rc);
    if (!anonymous && mode != kRoutineModeDefine) return;
    if (Desc(rc, rcd::GENERATE) == 0) return SPStoreRoutine(status, rc, 0);
    // A block is looked up once it is checked, so that a ready program
    // serves only a text this session may run as it stands.
    if (anonymous && rc.block_cache != nullptr) {
      SPBlockCacheLookUp(status, rc, control, rc.block_cache);
      if (status != 0) {
        RecordStatus(rc, status);
        return;
      }
      if (rc.block_cache->ready) return;
    }
  }
  Generate(status, rc);
}

// The statement kind of a definition by its routine symbol's kind.
int32_t DefinitionKind(const RoutineCompile& rc) {
  // A module's routine word names its last routine; the module is the root.
  const int32_t root = Desc(rc, rcd::SYMBOL_ROOT);
  if (root != 0 && Word(rc, root, sym::KIND) == kSymModule) return kKindModule;
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  switch (routine == 0 ? 0 : Word(rc, routine, sym::KIND)) {
    case kSymModule:
      return kKindModule;
    case kSymProcedure:
      return kKindProcedure;
    case kSymFunction:
      return kKindFunction;
    case kSymTrigger:
      return kKindTrigger;
    default:
      return 0;
  }
}

// The statement kind an anonymous block is run as (what its invocation
// record names): 85 for one with output parameters under a cursor, 84 with
// output parameters otherwise, 105 for an assignment without them, else 77.
int32_t AnonymousKind(const RoutineCompile& rc) {
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  const int32_t a = routine == 0 ? 0 : FindSymbolAttribute(rc, routine, kAttrAro);
  const int32_t out = a == 0 ? 0 : Word(rc, a, aro::OUT_PARAMETERS) + Word(rc, a, aro::RESULTS);
  if (out > 0) return Desc(rc, rcd::PASS_FLAGS) != 0 ? 85 : 84;
  return a != 0 && Word(rc, a, aro::SORT) == 5 ? 105 : 77;
}

// Whether the block took result columns from a result procedure it calls.
bool BlockHasResults(const RoutineCompile& rc) {
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  return routine != 0 && FindSymbolAttribute(rc, routine, kAttrAdt) != 0;
}

// The invocation record of an anonymous block with parameters or result
// columns (SPNMD3), in the form of a statement's description (a nine-word
// header, the eight statement words, a nine-word record an item, the name
// bytes behind the records), which the prepare gives the client: the
// result columns of the procedure a block read by a cursor calls, then the
// parameters given to OUT and INOUT parameters, are its columns (the row a
// run gives back), the other parameters and the INOUT ones its parameters
// (the set a run takes), each in the order of the program's output and
// input lists. The block's parameters are its markers ("?", and a host
// variable ":name", which keeps its name); a record: the client's type
// code (negative: the value may be null), length, scale, the name's offset
// and length in the name bytes, the mode word (100 IN, 300 INOUT, 200 OUT,
// one more when the block has output parameters and gives no result set;
// 0 a result column) and the parameter's position among them, from 1 (0 a
// result column). A block of the kernel storage, 0 without either.
int32_t BlockDescription(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t length) {
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (routine == 0) return 0;
  std::vector<std::pair<int32_t, int32_t>> outputs, inputs;  // (symbol, position)
  // A block read by a cursor: the result columns of the procedure it calls
  // are the row's first columns (their type records stand for them).
  for (int32_t at = Word(rc, routine, sym::ATTRIBUTES); at != 0; at = Word(rc, at, attr::NEXT)) {
    if (Word(rc, at, attr::TYPE) == kAttrAdt) outputs.emplace_back(at, 0);
  }
  int32_t position = 0;
  for (int32_t at = Word(rc, routine, sym::ATTRIBUTES); at != 0; at = Word(rc, at, attr::NEXT)) {
    if (Word(rc, at, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, at, attr::ASY_SYMBOL);
    const int32_t k = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (k != kSymAnonymousIn && k != kSymAnonymousHost) continue;
    ++position;
    const int32_t apt = FindSymbolAttribute(rc, s, kAttrApt);
    const int32_t mode = apt == 0 ? 1 : Word(rc, apt, attr::VALUE);
    if (mode == 2 || mode == 3) outputs.emplace_back(s, position);
    if (mode == 1 || mode == 2) inputs.emplace_back(s, position);
  }
  if (outputs.empty() && inputs.empty()) return 0;
  const int32_t aro = FindSymbolAttribute(rc, routine, kAttrAro);
  // A block with result columns gives a result set: its output
  // parameters' mode words keep their plain values.
  const bool results = (aro != 0 && Word(rc, aro, aro::RESULTS) > 0) || BlockHasResults(rc);
  const int32_t mode_step = !outputs.empty() && !results ? 1 : 0;
  const int32_t items = static_cast<int32_t>(outputs.size() + inputs.size());
  const int32_t before_names = kDescHeaderWords + kDescStatementWords + kDescRecordWords * items;
  std::vector<int32_t> d(static_cast<size_t>(before_names), 0);
  std::string names;
  int32_t at = kDescHeaderWords + kDescStatementWords;
  for (const auto* list : {&outputs, &inputs}) {
    for (const auto& [s, place] : *list) {
      const bool column = place == 0;
      const int32_t adt = column ? s : FindSymbolAttribute(rc, s, kAttrAdt);
      const int32_t code = adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
      const int32_t client = code >= 1 && code <= 42 ? SPDTT3(code, 2) : 0;
      if (client == 0) {
        SPInternalMessage("SPNMD3: a marker of no client type");
        status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
        return 0;
      }
      d[at] = -client;
      d[at + 1] = Word(rc, adt, attr::ADT_LENGTH);
      d[at + 2] = std::max(Word(rc, adt, attr::ADT_SCALE), 0);
      if (column) {
        at += kDescRecordWords;
        continue;
      }
      const int32_t apt = FindSymbolAttribute(rc, s, kAttrApt);
      const int32_t mode = apt == 0 ? 1 : Word(rc, apt, attr::VALUE);
      // A host variable's name; a "?" has none.
      std::string name = SymbolName(rc, s);
      if (!name.empty() && !std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '"')
        name.clear();
      d[at + 3] = static_cast<int32_t>(names.size());
      d[at + 4] = static_cast<int32_t>(name.size());
      names += name;
      d[at + 7] = (mode == 1 ? 100 : mode == 2 ? 300 : 200) + mode_step;
      d[at + 8] = place;
      at += kDescRecordWords;
    }
  }
  const int32_t total = before_names + static_cast<int32_t>((names.size() + 3) / 4);
  const int32_t header[kDescHeaderWords] = {total, total, before_names, 1, 9, 8, 9, 0, 0};
  std::copy(std::begin(header), std::end(header), d.begin());
  int32_t* w = &d[kDescHeaderWords];
  w[0] = kind;
  w[2] = length;
  w[3] = static_cast<int32_t>(outputs.size());
  w[4] = static_cast<int32_t>(inputs.size());
  w[5] = static_cast<int32_t>(names.size());
  int32_t block = 0;
  DSGetMem(rc.base, &block, 4 * total);
  if (block == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return 0;
  }
  std::memset(&Wd(rc.base, block, 0), 0, 4 * static_cast<size_t>(total));
  std::memcpy(&Wd(rc.base, block, 0), d.data(), 4 * d.size());
  std::memcpy(&Wd(rc.base, block, before_names), names.data(), names.size());
  return block;
}

// The caller's marker types onto the marker symbols, in order: the caller
// gives the SQL compiler's type codes (`SqlTypeCode`: 8 a VARCHAR, 11 a
// TIME), which are not the routine compiler's (5 a VARCHAR, 11 a
// NUMERIC). `SPDTT3` mode 1 reads the codes a client is given (11 a
// VARCHAR there), so each code goes to its client code first, as a
// column's description would give it.
void TypeMarkers(int32_t& status, const RoutineCompile& rc, const int32_t* markers) {
  const int32_t* entry = markers;
  for (int32_t a = Desc(rc, rcd::MARKER_SYMBOLS); a != 0 && entry[0] != -1;
       a = Word(rc, a, attr::NEXT), entry += 3) {
    int32_t s = Word(rc, a, attr::TYPE) == kAttrAsy ? Word(rc, a, attr::ASY_SYMBOL) : 0;
    int32_t adt = s == 0 ? 0 : FindSymbolAttribute(rc, s, kAttrAdt);
    if (adt == 0) {
      SPInternalMessage("ADT mismatch in SPDIS4");
      status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
      return;
    }
    const int32_t descriptor[4] = {entry[0], entry[1], entry[2], 0};
    Word(rc, adt, attr::ADT_CODE) = SPDTT3(ClientTypeCode(descriptor, 0, 0), 1);
    Word(rc, adt, attr::ADT_LENGTH) = entry[1];
    Word(rc, adt, attr::ADT_SCALE) = entry[2];
  }
}

void Compile(int32_t* st, RoutineCompile& rc, int32_t* consumed, const int32_t* markers,
             const int32_t* control) {
  int32_t status = 0;
  const int32_t mode = control[ctl::MODE];
  Desc(rc, rcd::GENERATE) = mode == kRoutineModeExecute ? 1 : 0;
  Desc(rc, 148) = control[ctl::USAGE_OF];
  Desc(rc, rcd::MARKER_COUNT) = markers == nullptr ? 0 : markers[0];
  Desc(rc, rcd::DEBUG) = control[ctl::DEBUG];
  Desc(rc, 194) = control[ctl::WORD_9];
  Desc(rc, rcd::ROUTINE_ID_WORD) = control[ctl::WORD_10];
  Desc(rc, rcd::USER_BLOCK) = control[ctl::USER];
  Desc(rc, rcd::PASS_FLAGS) = control[ctl::CURSOR] != 0 ? rcd::kPassCursor : 0;
  for (int32_t w : kStartWords) Desc(rc, w) = 3;
  // The embedded statements the parse compiled; an anonymous block's entry
  // in the statement cache, given back unless the caller takes it.
  std::vector<int32_t> deferred;
  BlockCacheEntry cache;
  struct CacheHold {
    const RoutineCompile& rc;
    BlockCacheEntry& entry;
    ~CacheHold() { SPBlockCacheRelease(rc, &entry); }
  } hold{rc, cache};
  // The functions of the routine's module that its SQL statements find by
  // an unqualified name before the path does, as its own names find them:
  // at the module's CREATE those its text declares, compiled to run those
  // the parse's look-ups found among the module's stored routines. This
  // thread's compiles take them until the compile ends.
  std::vector<SqlTextRoutine> text_routines;
  rc.text_routines = &text_routines;
  struct TextRoutinesHold {
    const std::vector<SqlTextRoutine>* old = SqlInstallTextRoutines(nullptr);
    ~TextRoutinesHold() { SqlInstallTextRoutines(old); }
  } text_hold;
  {
    // The parse's look-ups share one dictionary work; the embedded
    // statements are compiled after it.
    rc.deferred = &deferred;
    {
      RoutineLookupWork work(rc);
      status = work.status();
      if (status == 0) SPParse(status, rc);
      if (status == 0) SPAnonymousEnd(status, rc);
    }
    rc.deferred = nullptr;
    if (Desc(rc, rcd::GENERATE) == 0) TextFunctions(rc, &text_routines);
    SqlInstallTextRoutines(&text_routines);
    for (int32_t ads : deferred) {
      if (status == 0) SPCompileEmbedded(status, rc, ads);
    }
  }
  if (status == 0) {
    const int32_t end = Desc(rc, rcd::LENGTH);
    if (end > 0) {
      if (control[ctl::TEXT_MAY_FOLLOW] == 0) {
        status = ERR_SYNTAX_ERROR_SEPARATOR;
      } else if (Desc(rc, rcd::ANONYMOUS) == 0) {
        status = ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE;
      } else {
        *consumed = end;
      }
    } else {
      *consumed = rc.text_length;
    }
  }
  // Only a client's block and a stored routine compiled to run are ever
  // compiled for a cursor: a definition prepared with the flag is checked
  // as any definition is (its call of a result procedure refused).
  // A block whose calls give no rows (none of a result procedure) has
  // none to give a cursor: it runs as it would without the flag.
  if (Desc(rc, rcd::ANONYMOUS) == 0 ? mode != kRoutineModeExecute : !BlockHasResults(rc))
    Desc(rc, rcd::PASS_FLAGS) = 0;
  if (status == 0 && Desc(rc, rcd::GENERATE) != 0 && HasDiagnostics(rc)) status = kRcFailed;
  if (status == 0 && markers != nullptr && markers[0] >= 1) TypeMarkers(status, rc, markers);
  if (status == 0) {
    rc.embedded = &deferred;
    rc.block_cache = &cache;
    SPRunPasses(status, rc, control);
    rc.block_cache = nullptr;
    st[rst::RESULT_WORD] = Desc(rc, rcd::RESULT_WORD);
  }
  if (status == 0 && cache.ready) {
    // The program found ready: its descriptor and description are the
    // shared program's, this holder's storage a copy of its own.
    st[rst::STATUS] = kRcCached;
    st[rst::PROGRAM] = Wd(rc.base, cache.shp, SHP_SD);
    st[rst::PROGRAM_BLOCK] = Wd(rc.base, cache.shp, SHP_SND);
    st[rst::KIND] = AnonymousKind(rc);
    st[rst::CACHE_ENTRY] = cache.shp;
    st[rst::CACHED_STORAGE] = cache.storage;
    cache = {};
    return;
  }
  if (status == 0 && Desc(rc, rcd::PROGRAM) == 0) {
    st[rst::KIND] = DefinitionKind(rc);
    if (st[rst::KIND] == 0) {
      SPAddDiag(rc, ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, nullptr, 0, 0, kDiagBytes);
      status = ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM;
    }
  }
  if (status == 0) {
    st[rst::STATUS] = 0;
    st[rst::PROGRAM] = Desc(rc, rcd::PROGRAM);
    if (st[rst::PROGRAM] != 0)
      st[rst::KIND] = Desc(rc, rcd::ANONYMOUS) != 0 ? AnonymousKind(rc) : DefinitionKind(rc);
    if (st[rst::PROGRAM] != 0 && Desc(rc, rcd::ANONYMOUS) != 0)
      st[rst::DESCRIPTION] = BlockDescription(status, rc, st[rst::KIND], *consumed);
    if (status == 0) {
      // The entry reserved for the program goes with it, to be published.
      st[rst::CACHE_ENTRY] = cache.shp;
      cache = {};
      st[rst::DEBUG_1] = Desc(rc, rcd::DEBUG_INFORMATION);
      Desc(rc, rcd::DEBUG_INFORMATION) = 0;
      return;
    }
    st[rst::PROGRAM] = 0;
  }
  if (int32_t program = Desc(rc, rcd::PROGRAM); program != 0) {
    DSGetMem(rc.base, &program, 0);
    Desc(rc, rcd::PROGRAM) = 0;
  }
  FreeDebugInformation(rc);
  // The failure exit: the user gets the diagnostics.
  if (status != kRcFailed) RecordStatus(rc, status);
  SPExpandDiagTexts(rc);
  st[rst::STATUS] = kRcFailed;
  st[rst::PROGRAM] = 0;
  st[rst::PROGRAM_PART2] = 0;
  st[rst::KIND] = 0;
  SPPostDiagnostics(rc, control[ctl::USER]);
}

// SPDIS4 as the SQL front end calls its routine compiler.
void FrontEndEntry(int32_t* status, CompileArena* arena, const uint8_t* text, int32_t length,
                   int32_t* consumed, void* further) {
  auto* args = static_cast<RoutineCompileArgs*>(further);
  int32_t control[ctl::kWords] = {};
  control[ctl::MODE] = args->mode;
  control[ctl::USER] = args->session;
  control[ctl::DEBUG] = args->debug;
  control[ctl::WORD_10] = args->routine_id;
  // The option (prepare area word 7, a result read by row numbers; the
  // run-time link's for a result procedure a cursor reads) compiles a
  // block or a procedure for a cursor.
  control[ctl::CURSOR] = args->option != 0 ? 1 : 0;
  // The prepare road lets a compound statement run on into the next
  // statement of its text.
  control[ctl::TEXT_MAY_FOLLOW] = 1;
  int32_t st[rst::kWords] = {};
  args->statements.clear();
  SPDIS4(st, arena, text, consumed, length, nullptr, control, nullptr, 0, &args->statements);
  *status = st[rst::STATUS];
  args->kind = st[rst::KIND];
  args->program = st[rst::STATUS] == kRcCached ? 0 : st[rst::PROGRAM];
  args->description = st[rst::DESCRIPTION];
  args->shared_program = st[rst::CACHE_ENTRY];
  args->shared_storage = st[rst::CACHED_STORAGE];
  args->debug_info = st[rst::DEBUG_1];
}

}  // namespace

namespace {
StoredDefinitionCompiler g_stored_definitions = nullptr;
// The SQL compiler's mode of a routine's check.
constexpr int32_t kEmbeddedCheckMode = 8;
// The SQL compiler's result for a program the statement cache had ready.
constexpr int32_t kCachedProgram = 5;

// A copy of the description the shared program of `cached` keeps (its
// first word counts the block's words), 0 when there is none or no
// storage for it.
int32_t CachedDescription(int32_t* base, const EmbeddedProgram& cached) {
  const int32_t shp = cached.shared_program;
  if (shp <= 0 || !InStorage(base, shp, SHP_WORDS)) return 0;
  const int32_t snd = Wd(base, shp, SHP_SND);
  if (snd <= 0 || !InStorage(base, snd, 1)) return 0;
  const int32_t words = Wd(base, snd, 0);
  if (words < kDescHeaderWords + kDescStatementWords || !InStorage(base, snd, words)) return 0;
  int32_t copy = 0;
  DSGetMem(base, &copy, 4 * words);
  if (copy != 0) std::memcpy(&Wd(base, copy, 0), &Wd(base, snd, 0), 4 * static_cast<size_t>(words));
  return copy;
}

// What a compile handed over: the description of a statement that
// compiled goes to the caller (the routine's record keeps it until it is
// released); the rest of a check's blocks are given back here, as is the
// description of one that failed (they were lost to the kernel storage,
// a few hundred bytes for every statement of every routine defined). A
// program compiled for the routine's code (mode 9) goes to the caller when
// it asks for it, else it is given back too (it was lost as well).
void TakeResults(int32_t* base, const int32_t* result, int32_t mode, int32_t code,
                 int32_t* description, EmbeddedProgram* program) {
  int32_t d = result[RES_DESCRIPTION];
  if (d > 0 && code == 0) {
    *description = d;
  } else if (d > 0) {
    DSPoolMem(base, &d, 0, 0);
  }
  EmbeddedProgram made{result[RES_PROGRAM], result[RES_SHARED_PROGRAM], result[RES_CURSORS]};
  // A program the cache had ready (5) is the shared one with the storage
  // it gave this holder; its description is the shared program's, of which
  // the record takes a copy of its own. Given back as the others, the
  // routine lost the statement (-18021 when the program was linked).
  if (code == kCachedProgram) {
    made.cached_storage = result[RES_CACHE_SECOND];
    if (mode != kEmbeddedCheckMode && program != nullptr)
      *description = CachedDescription(base, made);
  }
  const bool taken = code == 0 || (code == kCachedProgram && *description != 0);
  if (mode != kEmbeddedCheckMode && taken && program != nullptr) {
    ReleaseEmbeddedProgram(base, program);
    *program = made;
    return;
  }
  if (code == kCachedProgram && *description != 0) DSPoolMem(base, description, 0, 0);
  ReleaseEmbeddedProgram(base, &made);
}
// How many stored definitions one embedded statement may have compiled
// again before it is given up (each round compiles one chain of them).
constexpr int32_t kStoredDefinitionRounds = 64;
// A stored definition's compile that asks to be run again.
constexpr int32_t kCompileDefinitionAgain = 2;
}  // namespace

StoredDefinitionCompiler RoutineInstallStoredDefinitionCompiler(StoredDefinitionCompiler compiler) {
  StoredDefinitionCompiler old = g_stored_definitions;
  g_stored_definitions = compiler;
  return old;
}

int32_t ServerEmbeddedCompiler(int32_t usr, const uint8_t* text, int32_t length, int32_t mode,
                               const EmbeddedNames* names,
                               std::vector<EmbeddedCondition>* conditions, int32_t* description,
                               EmbeddedProgram* program) {
  *description = 0;
  int32_t* base = SqlKernel().pool;
  static const int32_t kNoHosts[3] = {0, 0, 0};
  int32_t result[kResultWords] = {};
  int32_t request[kRequestWords] = {};
  request[REQ_MODE] = mode;
  request[REQ_SESSION] = usr;
  int32_t start = 0;
  const int32_t read_write = Wd(base, usr, USR_SESSION_READ_WRITE_MODE);
  // The transition tables' names, each standing for the trigger's table.
  std::string area;
  int32_t pairs[8] = {-1, 0, -1, 0, -1, 0, -1, 0};
  if (names != nullptr) {
    const std::string* parts[4] = {&names->schema, &names->table, &names->old_table,
                                   &names->new_table};
    for (int32_t i = 0; i < 4; ++i) {
      if (parts[i]->empty()) continue;
      pairs[2 * i] = static_cast<int32_t>(area.size());
      pairs[2 * i + 1] = static_cast<int32_t>(parts[i]->size());
      area += *parts[i];
    }
  }
  // Result 1 names a stored definition the statement reads whose compiled
  // tree is gone: it is compiled again first (a chain of them, bounded
  // there), then the statement. The loop is bounded: a definition named
  // again after its compile, or too many rounds, ends it with an error.
  int32_t code = 0;
  int32_t last = 0;
  int32_t compiled = 0;
  for (int32_t round = 0;; ++round) {
    std::fill(std::begin(result), std::end(result), 0);
    std::fill(std::begin(request), std::end(request), 0);
    request[REQ_MODE] = mode;
    request[REQ_SESSION] = usr;
    request[REQ_WORD7] = program != nullptr ? program->scrollable : 0;
    start = 0;
    qmcpsn(result, text, &start, length, kNoHosts, request, names != nullptr ? pairs : nullptr,
           area.data(), static_cast<int32_t>(area.size()));
    Wd(base, usr, USR_SESSION_READ_WRITE_MODE) = read_write;
    code = result[RES_STATUS];
    TakeResults(base, result, mode, code, description, program);
    if (code != 1) break;
    const int32_t object = request[REQ_COMPILE_VERSION];
    if (g_stored_definitions == nullptr) {
      const char* what = "the stored definitions of an embedded statement";
      DSErrRep(what, static_cast<int32_t>(std::strlen(what)), ERR_INVALID_SYSTEM_IDENTIFIER,
               SEV_ERROR);
      return ERR_INVALID_SYSTEM_IDENTIFIER;
    }
    if (object == last || round >= kStoredDefinitionRounds) return ERR_CATALOG_ROW_MISSING;
    last = object;
    {
      // A stored definition's names are its own, read through no routine.
      // Its compile asking to be run again (2) is run again within the
      // same rounds.
      const std::vector<SqlTextRoutine>* routines = SqlInstallTextRoutines(nullptr);
      do {
        code = g_stored_definitions(base, usr, object, 0, &compiled);
      } while (code == kCompileDefinitionAgain && ++round < kStoredDefinitionRounds);
      SqlInstallTextRoutines(routines);
    }
    if (code == 0) continue;
    // No other answer above 0 brings the tree back: taken as the
    // statement's own result, it passed for a statement compiled.
    if (code > 0) return ERR_CATALOG_ROW_MISSING;
    // The definition's own failure: its conditions stand in the area.
    if (code != -1) return code;
    break;
  }
  if (code >= 0) return code;
  const int32_t count = Wd(base, usr, USR_TOTAL_ERROR_COUNT);
  for (int32_t n = 1; n <= count; ++n) {
    int32_t steps = 0;
    for (int32_t r = usr + USR_DIA_NEXT; r != 0 && steps < 10000;
         r = Wd(base, r, DIAREC_NEXT), ++steps) {
      if (Wd(base, r, DIAREC_NUMBER) != n) continue;
      EmbeddedCondition c;
      c.error = Wd(base, r, DIAREC_NATIVE);
      // Counted from 0 by the SQL compiler, from 1 by the routine's.
      const int32_t at = Wd(base, r, DIAREC_POSITION);
      c.position = at >= 0 ? at + 1 : at;
      const int32_t bytes = std::min(Wd(base, r, DIAREC_TEXT_LENGTH), 512);
      if (bytes > 0 && r != usr + USR_DIA_NEXT)
        c.text.assign(reinterpret_cast<const char*>(&Wd(base, r, DIAREC_TEXT)),
                      static_cast<size_t>(bytes));
      conditions->push_back(c);
      break;
    }
  }
  DSClearDiag(base, usr);
  return code;
}

bool RoutineRefuseDebugInformation(bool refuse) {
  return g_refuse_debug_information.exchange(refuse);
}

void SPDIS4(int32_t* st, CompileArena* arena, const uint8_t* text, int32_t* consumed,
            int32_t length, const int32_t* markers, const int32_t* control, const uint8_t* schema2,
            int32_t schema2_length, std::vector<RoutineStatementProgram>* statements) {
  (void)schema2;
  (void)schema2_length;
  for (int32_t i = 0; i < rst::kWords; ++i) st[i] = 0;
  *consumed = 0;
  RoutineCompile rc;
  rc.base = arena->provider_base;
  rc.arena = arena;
  rc.text = text;
  rc.text_length = length < 0 ? 0 : length;
  rc.statements = statements;
  DictionaryAnswers answers;
  rc.answers = &answers;
  int32_t status = 0;
  CompileStateCreate(status, rc);
  if (status != 0) {
    st[rst::STATUS] = status;
    if (rc.desc != 0) CompileStateFree(rc);
    return;
  }
  Compile(st, rc, consumed, markers, control);
  CompileStateFree(rc);
}

void RoutineCompilerInstall() {
  RoutinesInstall();
  RoutineInstallResolver(RoutineDictionaryResolver);
  RoutineInstallDescriber(RoutineDictionaryDescriber);
  RoutineInstallColumnDescriber(RoutineDictionaryColumns);
  RoutineInstallDomainDescriber(RoutineDictionaryDomain);
  RoutineInstallEmbeddedCompiler(ServerEmbeddedCompiler);
  SqlInstallRoutineCompiler(FrontEndEntry);
}

void RoutineCompilerRemove() {
  RoutineInstallStoredDefinitionCompiler(nullptr);
  SqlInstallRoutineCompiler(nullptr);
  RoutineInstallEmbeddedCompiler(nullptr);
  RoutineInstallResolver(nullptr);
  RoutineInstallDescriber(nullptr);
  RoutineInstallColumnDescriber(nullptr);
  RoutineInstallDomainDescriber(nullptr);
}
