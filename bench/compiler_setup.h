// The compiler's services as the benchmarks install them: diagnostics are
// dropped (a benchmark reads the statuses it needs from its results), and
// the compile arenas take their words either from a word storage of the
// benchmark's own or from the process-local arena base.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/word_storage.h"
#include "sql/front/compile_arena.h"
#include "sql/front/compile_services.h"
#include "sql/front/engine/sql_lexer.h"
#include "sql/front/parse/sql_lookup_services.h"
#include "sql/front/parse/stmt_tree.h"

namespace bench_compiler {

// The SQL lexer alone over a text (`wide` the same, three bytes a
// character): the tokens read, the end included.
inline int32_t LexTokens(SqlLexer* lexer, const std::string& text, const std::string& wide) {
  SqlLexReset(lexer, reinterpret_cast<const uint8_t*>(text.data()),
              reinterpret_cast<const uint8_t*>(wide.data()), static_cast<int32_t>(text.size()),
              nullptr, nullptr);
  SqlTokenRecord token;
  int32_t n = 0;
  do {
    SqlLexNext(lexer, &token);
    ++n;
  } while (token.code != 1);
  return n;
}

inline int32_t* g_pool = nullptr;

inline void DropDiag(int32_t, int32_t, int32_t, int32_t, const char*, int32_t) {}
inline void PoolWords(int32_t* index, int32_t words) {
  DSGetMem(g_pool, index, words * 4);
}

// A word storage of its own (g_pool, released by the caller with
// SqlPoolDestroy) under the compiler; answers the services it replaced.
inline SqlKernelServices InstallPoolServices() {
  g_pool = SqlPoolCreate(int64_t{1} << 24, 1 << 20);
  int32_t w = 1 << 20;
  DSPoolMem(g_pool, &w, -1, 0);
  SqlKernelServices k;
  k.pool = g_pool;
  k.add_diag = DropDiag;
  k.alloc_words = PoolWords;
  return SqlInstallKernelServices(&k);
}

// Every routine name is one known routine; a reference prints as its plain name.
inline int32_t AnyRoutine(SqlCompileCtx*, const QualifiedName&) {
  return 100;
}
inline int32_t ShowName(SqlCompileCtx* ctx, int32_t node, int32_t, char* out, int32_t capacity) {
  QualifiedName name;
  qqnamget(ctx, node, &name);
  std::snprintf(out, static_cast<size_t>(capacity), "%s", name.name[0]);
  return 0;
}

// The arena base and the look-ups above: what parsing and the analysis of
// definitions need without a dictionary.
inline void InstallArenaServices() {
  SqlKernelServices k;
  k.pool = ArenaLocalBase();
  k.add_diag = DropDiag;
  SqlInstallKernelServices(&k);
  SqlLookupServices lookups;
  lookups.get_routine = AnyRoutine;
  lookups.qmrefname = ShowName;
  SqlInstallLookupServices(&lookups);
}

}  // namespace bench_compiler
