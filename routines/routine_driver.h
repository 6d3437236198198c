// The routine compiler's entry and pass driver: a routine text (CREATE
// PROCEDURE, FUNCTION, TRIGGER, a module, an anonymous compound statement)
// is parsed into the compile records, checked, and, as the caller's mode
// asks, stored in the dictionary; the compile diagnostics are copied into
// the user's diagnostics area. The dictionary reaches it through the
// object resolver installed at start.
#pragma once

#include <cstdint>
#include <vector>

#include "routines/compile_records.h"
#include "sql/front/compile_arena.h"

// Words of the caller's status record (10 words).
namespace rst {
inline constexpr int32_t STATUS = 0;  // 0, 5 a cached program, -1 diagnostics, < 0 an error
inline constexpr int32_t DIAG_COPY = 1;
inline constexpr int32_t PROGRAM_BLOCK = 2;
inline constexpr int32_t PROGRAM = 3;
inline constexpr int32_t KIND = 4;  // the statement kind given back
inline constexpr int32_t CACHE_ENTRY = 5;
inline constexpr int32_t PROGRAM_PART2 = 6;
inline constexpr int32_t RESULT_WORD = 7;
inline constexpr int32_t DEBUG_1 = 8;
inline constexpr int32_t DEBUG_2 = 9;
// Ours: an anonymous block's description (a kernel block the caller
// takes over), 0 for a block without markers.
inline constexpr int32_t DESCRIPTION = 10;
// Ours: with status 5, this holder's storage of the shared program (word 5).
inline constexpr int32_t CACHED_STORAGE = 11;
inline constexpr int32_t kWords = 12;
}  // namespace rst

// Words of the caller's control record (13 words).
namespace ctl {
inline constexpr int32_t MODE = 0;  // 3 store, 7 define, 10 compile to run, else check
inline constexpr int32_t USER = 1;  // the requesting USR
inline constexpr int32_t CURSOR = 4;
inline constexpr int32_t TEXT_MAY_FOLLOW = 8;
inline constexpr int32_t WORD_9 = 9;
inline constexpr int32_t WORD_10 = 10;  // mode 10: the routine's id, its program's section id
inline constexpr int32_t DEBUG = 11;
inline constexpr int32_t USAGE_OF = 12;
inline constexpr int32_t kWords = 13;
}  // namespace ctl

// Modes of the control record's first word.
inline constexpr int32_t kRoutineModeStore = 3;
inline constexpr int32_t kRoutineModeDefine = 7;
inline constexpr int32_t kRoutineModeExecute = 10;

// Statement kinds a definition gives back.
inline constexpr int32_t kKindModule = 73;
inline constexpr int32_t kKindProcedure = 74;
inline constexpr int32_t kKindFunction = 92;
inline constexpr int32_t kKindTrigger = 93;

// Compiles the routine text (3 bytes a character, `length` characters) in
// the arena; `markers` is the caller's parameter-marker list (entries of 3
// words ended by a first word of -1; null for none); `schema2` a second
// schema name (single bytes) or null. The result is in `st`; *consumed is
// the characters the routine took. `statements`, when given, receives the
// compiled programs of the embedded statements of a program generated to
// run, each with the place of the call row that runs it.
void SPDIS4(int32_t* st, CompileArena* arena, const uint8_t* text, int32_t* consumed,
            int32_t length, const int32_t* markers, const int32_t* control, const uint8_t* schema2,
            int32_t schema2_length, std::vector<RoutineStatementProgram>* statements = nullptr);

// The stages of the store a test can make fail (the dictionary then rolls
// the whole definition back): the routine or trigger row, a parameter, a
// result column, a usage row, the creator's privilege.
enum class StoreStage : int32_t { kNone, kRoutine, kParameter, kResult, kUsage, kPrivilege };
// Makes the store fail with `code` at `stage` (kNone: never); returns the
// stage set before. A code above 0 at a parameter or the privilege is the
// dictionary's answer there, which the store maps as its own.
StoreStage RoutineStoreFailAt(StoreStage stage, int32_t code);

// Makes the kernel storage refuse the debug information of the programs
// compiled for the debugger while `refuse` is set (as a full storage
// does, after the other blocks were taken); returns the setting before.
bool RoutineRefuseDebugInformation(bool refuse);

// An embedded statement through the SQL compiler (qmcpsn) for the
// session: the result code; the conditions of a failure are taken out of
// the session's diagnostics area in their numbers' order. A statement
// that compiled hands its description (a kernel block) to the caller; in a
// check the other blocks the SQL compiler made (program, cursor records,
// shared program) are given back.
// A trigger's transition table names go to the SQL compiler as names of
// the trigger's table.
struct EmbeddedCondition;
struct EmbeddedNames;
struct EmbeddedProgram;
int32_t ServerEmbeddedCompiler(int32_t usr, const uint8_t* text, int32_t length, int32_t mode,
                               const EmbeddedNames* names,
                               std::vector<EmbeddedCondition>* conditions, int32_t* description,
                               EmbeddedProgram* program);

// The stored definition `object` (a view) an embedded statement reads,
// compiled again from its stored text before the statement is compiled
// again: the request layer's, installed by the server. 0 or the failure
// (-1: the session's first condition says why).
using StoredDefinitionCompiler = int32_t (*)(int32_t* base, int32_t usr, int32_t object,
                                             int32_t depth, int32_t* compiled);
StoredDefinitionCompiler RoutineInstallStoredDefinitionCompiler(StoredDefinitionCompiler compiler);

// Installs SPDIS4 as the SQL front end's routine compiler and the
// dictionary as the routines' object resolver (with the routine grammar).
void RoutineCompilerInstall();
void RoutineCompilerRemove();
