// The record interface's drop requests: 25 a databank, 26 a base table, 28
// an index. Each takes word 5-9 an 18-byte name (a table or index in the
// schema of the session's current ident), word 10 the session; word 3
// answers the level-2 reply code, word 4 the kernel number behind a
// failure. The drop runs RESTRICT in dictionary work of its own, as a
// definition statement's does, through the definition statements' layer
// (installed below; without it -84, -19040 naming the entry).
//   0 dropped; -12 (28: -13) no such object of the ident's schema; -32
//   the ident may not drop it, or something rests on it; else the mapped
//   kernel number. A request shorter than 10 words is -84.
#pragma once

#include <cstdint>
#include <string>

// Object kinds of the drops.
inline constexpr int32_t L2_DROP_DATABANK = 1, L2_DROP_INDEX = 4, L2_DROP_TABLE = 6;

struct Level2DefinitionServices {
  // Drops the object of `kind` named `name` RESTRICT in dictionary work of
  // its own: 0, 1 not found, 3 refused (another's, or used), or an error.
  int32_t (*drop_object)(int32_t* base, int32_t usr, int32_t kind,
                         const std::string& name) = nullptr;
};

// Installs a table (copied; nullptr the empty one); the one it replaces.
Level2DefinitionServices RequestInstallLevel2Definitions(const Level2DefinitionServices* services);

void DSLv2DropDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DropTable(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DropIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr);
