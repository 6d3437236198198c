// Parsing a routine text for the tests: a fresh compile state, the parse
// with a recorder of every reduction (which stands in for the action groups
// not built), the outcome, and the check that the arena is empty after the
// state is freed.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "routines/object_resolution.h"
#include "routines/parse/routine_parser.h"
#include "routines/tests/routine_fixture.h"
#include "sql/front/compile_services.h"
#include "test_paths.h"

struct ParseOutcome {
  int32_t status = 0;
  std::vector<int32_t> reductions;
  std::vector<RoutineDiagnostic> diagnostics;
  int32_t routine_end = 0;  // descriptor word 114 after the parse
  int32_t arena_blocks_left = 0;

  bool Has(int32_t reduction) const {
    for (int32_t r : reductions) {
      if (r == reduction) return true;
    }
    return false;
  }
  std::vector<int32_t> Errors() const {
    std::vector<int32_t> e;
    for (const RoutineDiagnostic& d : diagnostics) e.push_back(d.error);
    return e;
  }
};

// Called after each reduction's action with the compile state and values.
using ReductionProbe =
    std::function<void(const RoutineCompile&, int32_t reduction, ReductionValues& values)>;

// Characters of any code point, 3 bytes each as the routine source holds
// them.
inline std::string WideCodes(const std::u32string& text) {
  std::string w;
  for (char32_t c : text) {
    w += static_cast<char>((c >> 16) & 0xFF);
    w += static_cast<char>((c >> 8) & 0xFF);
    w += static_cast<char>(c & 0xFF);
  }
  return w;
}

// The domains of a parse outside the server: a domain the installed
// resolver knows is one over INTEGER (the server's describer reads the
// dictionary's).
inline int32_t ModelDomain(const RoutineCompile& rc, int32_t symbol, CalledParameter* out) {
  const int32_t found = SPResolveObj(rc, symbol, 0);
  if (found != 0) return found;
  out->code = 7;
  out->length = 10;
  out->scale = 0;
  return 0;
}

// Parses a text already in the 3-bytes-a-character form; with `record` the
// groups not built are recorded instead of failing the parse.
// With `inspect`, what the parse made is seen before the state is freed.
using ParseInspector = std::function<void(const RoutineCompile&, const ParseOutcome&)>;
// With `resolver`, that dictionary instead of one that knows every object
// (sequences, collations, indexes) and no function.
inline ParseOutcome ParseWideRoutine(const std::string& wide, bool record = true,
                                     const ReductionProbe& probe = nullptr,
                                     const ParseInspector& inspect = nullptr,
                                     RoutineObjectResolver resolver = nullptr) {
  RoutinesInstall();
  RoutineInstallResolver(
      resolver != nullptr ? resolver : [](const RoutineCompile&, int32_t, int32_t) { return 0; });
  RoutineInstallDomainDescriber(ModelDomain);
  // Datetime literals are read by the converter the server gives the SQL
  // compiler.
  SqlKernelServices services = SqlKernel();
  if (services.call_guarded == nullptr) services.call_guarded = datetime_literal_check;
  const SqlKernelServices old_services = SqlInstallKernelServices(&services);
  ParseOutcome out;
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  RoutineCompile rc;
  rc.base = ArenaLocalBase();
  rc.arena = &arena;
  rc.text = reinterpret_cast<const uint8_t*>(wide.data());
  rc.text_length = static_cast<int32_t>(wide.size() / 3);
  int32_t status = 0;
  CompileStateCreate(status, rc);
  EXPECT_EQ(status, 0);
  struct Recorder {
    ParseOutcome* out;
    const ReductionProbe* probe;
  } recorder{&out, &probe};
  RoutineParseOptions options;
  options.user = &recorder;
  options.record = [](void* user, const RoutineCompile& c, int32_t reduction, int32_t,
                      ReductionValues& values) {
    auto* r = static_cast<Recorder*>(user);
    r->out->reductions.push_back(reduction);
    if (*r->probe) (*r->probe)(c, reduction, values);
  };
  SPParse(status, rc, record ? &options : nullptr);
  out.status = status;
  out.diagnostics = SPReadDiagnostics(rc);
  out.routine_end = Desc(rc, rcd::LENGTH);
  if (inspect) inspect(rc, out);
  CompileStateFree(rc);
  out.arena_blocks_left = ArenaBlocksInUse(&arena);
  ArenaRelease(&arena);
  SqlInstallKernelServices(&old_services);
  return out;
}

// Parses `text`, one character a byte.
inline ParseOutcome ParseRoutine(const std::string& text, bool record = true,
                                 const ReductionProbe& probe = nullptr,
                                 const ParseInspector& inspect = nullptr) {
  return ParseWideRoutine(Wide(text), record, probe, inspect);
}

// The routine texts of the corpus file, each ended by a line of four dashes
// (comment lines before the first are left out).
inline std::vector<std::string> RoutineCorpus() {
  std::ifstream in(HARBOUND_TEST_DATA "/routine_corpus.txt");
  std::vector<std::string> texts;
  std::string line;
  std::string text;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0 && text.empty()) continue;
    if (line == "----") {
      texts.push_back(text);
      text.clear();
    } else {
      text += line + "\n";
    }
  }
  return texts;
}
