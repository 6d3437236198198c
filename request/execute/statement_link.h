// The statement a prepare makes of a compiled SQL text (DSPrepareLink): a
// statement block on the session's level with the compiled program, its
// storage and its description attached, shared through the program's SHP;
// and the set-up of a statement with the statements it calls before its
// first run (DSSetupStmTree). Parameter blocks: word 0 the status, word 1
// the session, word 2 the statement.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/front/engine/statement_prescan.h"

// What the compile driver handed back for one statement (its result block).
struct CompiledStatement {
  int32_t status = 0;          // 0 compiled now, 5 found ready in the cache
  int32_t program = 0;         // the program's block (descriptor on), 0 none
  int32_t description = 0;     // the description block, 0 none
  int32_t shared_program = 0;  // the SHP: reserved for this compilation, or found ready
  int32_t shared_storage = 0;  // status 5: the storage the cache handed this holder
  int32_t cursors = 0;         // the chain of cursor records, 0 none
  int32_t debug_info = 0;      // a program compiled for the debugger: its COM DBGINF
};

// What the driver's result block for one statement (status, program,
// description, SHP, cached storage, cursors) says of it.
CompiledStatement CompiledOf(const int32_t* result);
// What a routine's compiled embedded statement says of it: one found ready
// in the cache (its storage given) stands as status 5.
CompiledStatement CompiledOf(const RoutineStatementProgram& s);

// Creates the statement (STM on the session's current level, STATUS 1,
// SYS ST_STATEMENTS counted) into pb[2] and attaches what the compilation
// made: a program compiled now is published through its SHP (its tables
// opened), a cached one is linked with the storage the cache gave. With
// `needs_program` a compilation without a program is -18021. On a failure
// nothing of the compilation is left behind (its blocks freed, its SHP
// given back or abandoned) and pb[2] is 0; the status is also the
// session's RVEC_RCODE.
// With pb[2] naming a statement of the session already, what the
// compilation made becomes a further member of that statement's chain (a
// compound block at the end of NEXT_COM; a member needs a program, else
// -18021) and pb[2] stays; a failure then leaves the statement as it was.
int32_t DSPrepareLink(int32_t* base, int32_t* pb, const CompiledStatement& compiled,
                      bool needs_program);

// Gives back what a compilation made without making a statement of it
// (its blocks freed, its SHP given back or abandoned, its cursor records
// freed).
void DSDropCompiled(int32_t* base, int32_t usr, const CompiledStatement& c);

// Links the programs the statement from pb[2] calls (DSLinkCalledPrograms),
// then opens (the kernel's statement set-up) every statement of the tree
// from pb[2] whose STATUS is 1: the statements a statement calls are reached
// through the entries of its descriptor's call list whose slot names a
// statement the call owns, and the walk comes back through CALLING_STM. The
// first failing set-up ends the walk with its status; a chain that does
// not lead back (a callee naming another caller, a loop, a tree deeper than
// kMaxStatementTree) ends it with -19078. pb[2] names the first statement
// again at the end.
inline constexpr int32_t kMaxStatementTree = 256;
int32_t DSSetupStmTree(int32_t* base, int32_t* pb);
// Tests only: a hook DSSetupStmTree runs with the session and the first
// statement, compiled, before the programs it calls are linked, so that a
// test can change what the link will meet (nullptr: none). Without one the
// place costs one atomic load.
using DSLinkTestHook = void (*)(int32_t* base, int32_t usr, int32_t stm);
void DSInstallLinkTestHook(DSLinkTestHook hook);
// Links the programs `stm`'s program calls before its first run: each
// trigger its call list names (a call entry of type 5 whose callee words
// are 0) becomes a statement of the session's level compiled from the
// trigger's stored source, its caller `stm`, named by the entry's callee
// words; the callees' own calls likewise. A trigger that cannot be
// compiled (its failure logged) leaves its entry unlinked, so that its
// call fails when it is reached (-19301), and the others are linked all
// the same. 0, or the first compilation's failure (its conditions stand in
// the session's area), a routine locked by a definition (-16402) before any
// other failure whatever the order the calls were met in; what was linked
// stays, for the statement's release to free.
int32_t DSLinkCalledPrograms(int32_t* base, int32_t usr, int32_t stm);
// Links the embedded statements of the routine program `routine` runs,
// each a statement of the session's level named by the call row that runs
// it, its caller `routine`. Those not linked are given back; 0 or the
// first failure.
int32_t DSLinkRoutineStatements(int32_t* base, int32_t usr, int32_t routine,
                                const std::vector<RoutineStatementProgram>& statements);
// The statement the k-th call entry of `stm`'s descriptor leads to (0 when
// the entry names none the call owns); -1 at the end of the list, -2 for
// an entry outside the descriptor or a slot outside the storage.
int32_t DSCalledStatement(int32_t* base, int32_t stm, int32_t k);
