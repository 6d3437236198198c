// The statement pre-scan and the glue that binds the generic scanner and
// parser engines to the pre-scan's and the routine language's descriptors:
// qmscan classifies a prepared text by its first tokens (routine definition,
// stored-statement prefix with its schema and name, or ordinary SQL), and
// qmtokmap is the routine compiler's token filter.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/front/compile_arena.h"
#include "sql/front/engine/glx_scanner.h"
#include "sql/front/engine/gpr_parser.h"

// Results of qmscan.
constexpr int32_t kPrescanSql = 1;          // compile with the SQL compiler
constexpr int32_t kPrescanRoutine = 4;      // grammar class 1
constexpr int32_t kPrescanFirstPrefix = 7;  // grammar classes 2 .. 5 give 7 .. 10
constexpr int32_t kPrescanStoredByName = 10;

// Routine-language token codes the filter works on.
enum RoutineTokenCode : int32_t {
  kRoutineTokColon = 11,
  kRoutineTokAtomic = 46,
  kRoutineTokEach = 142,
  kRoutineTokFor = 161,
  kRoutineTokAtomicLabel = 411,  // ATOMIC followed by ":"
  kRoutineTokForEach = 412,      // FOR followed by EACH
  kRoutineTokLineEnd = 413,
};

// Creates a pre-scan parser and scanner in the arena.
void PrescanCreate(CompileArena* arena, GprParser** parser, GlxScanner** scanner);

// Classifies the text (3 bytes a character, `length` characters): 1 SQL, 4 a
// routine definition, 7 .. 10 a stored-statement prefix, whose schema (0 and
// 0 when none) and name positions are set; name start and length are 0 for
// every other result, the qualifier words are then left alone. Positions
// count characters from `text`. Leaves by ArenaExit when the arena runs dry.
void qmscan(int32_t* result, CompileArena* arena, const uint8_t* text, int32_t length,
            int32_t* qualifier_start, int32_t* qualifier_length, int32_t* name_start,
            int32_t* name_length);

// Minimum chunks of the arenas of qmcallsp2 and qmcallspd, in words.
constexpr int32_t kPrescanArenaChunkWords = 1024;
constexpr int32_t kRoutineArenaChunkWords = 65536;

// qmscan on the text at character `start` of `text_base` (3 bytes a
// character, `length` characters from there) in an arena of its own over the
// kernel word storage; positions count from `start`. Result 0 when the arena
// could not be served or `start` is negative.
void qmcallsp2(int32_t* result, const uint8_t* text_base, int32_t start, int32_t length,
               int32_t* qualifier_start, int32_t* qualifier_length, int32_t* name_start,
               int32_t* name_length);

// The routine compiler's entry (SPDIS4): compiles the routine text in the
// arena the caller armed and tells how many characters it consumed; `further`
// carries the routine compiler's own arguments through qmcallspd.
using RoutineCompilerEntry = void (*)(int32_t* status, CompileArena* arena, const uint8_t* text,
                                      int32_t length, int32_t* consumed, void* further);
// Installs the routine compiler's entry (null removes it); returns the old one.
RoutineCompilerEntry SqlInstallRoutineCompiler(RoutineCompilerEntry entry);
// What the prepare hands the routine compiler through qmcallspd's `further`
// and reads back: the session, the compile mode (the prepare kind, 10 for a
// stored routine's source), the option (prepare area word 7), whether the
// channel's routine debugger asks for a debug compilation; out the
// statement kind and the blocks a CompiledStatement takes (0 when none).
// A statement of a routine compiled to run (mode 10): the place of its call
// status descriptor row in the routine's program (a word from the section
// descriptor on) and the blocks the SQL compiler made for it, which the run-
// time link makes a statement of.
// A program the statement cache had ready is the shared program and the
// storage the cache gave (`shared_storage`, else 0); one compiled now
// carries its description, which the cache keeps with it.
struct RoutineStatementProgram {
  int32_t csd = 0;
  int32_t program = 0;
  int32_t shared_program = 0;
  int32_t cursors = 0;
  int32_t shared_storage = 0;
  int32_t description = 0;
};
struct RoutineCompileArgs {
  int32_t session = 0;
  int32_t mode = 0;
  int32_t option = 0;
  int32_t debug = 0;
  int32_t kind = 0;
  int32_t program = 0;
  int32_t description = 0;
  // An anonymous block's shared program: reserved for the program compiled
  // now (status 0), or found ready (status 5) with this holder's storage.
  int32_t shared_program = 0;
  int32_t shared_storage = 0;
  // Mode 10: the stored routine's id, which its program carries as its
  // section id (a call of the routine, and the routine calling itself,
  // name it so).
  int32_t routine_id = 0;
  // A program compiled for the routine debugger (`debug`): its debug
  // information (a kernel block the caller takes over with the program).
  int32_t debug_info = 0;
  // Mode 10: the routine's embedded statements, each to be linked at the
  // call status descriptor row that calls it.
  std::vector<RoutineStatementProgram> statements;
};

// Runs the routine compiler on the text at *position (3 bytes a character,
// `length` characters from there) in an arena of its own and advances
// *position by the characters it consumed. Status -11112 when the arena ran
// dry, -19040 when no routine compiler is installed, -1 for a negative
// position.
void qmcallspd(int32_t* status, const uint8_t* text_base, int32_t* position, int32_t length,
               void* further);

// Start and length of the token before the scanner's current one (length 0
// for the end token).
void QmPrevTokenPosition(GlxScanner* scanner, int32_t* start, int32_t* length);

// The routine language's grammar belongs to the routine compiler, which
// installs it (null removes it); returns the old one.
const GprGrammar* SqlInstallRoutineGrammar(const GprGrammar* grammar);
// A parser for the routine language, also returned in *instance; null (with a
// kernel error report naming qmnewprs) when no grammar is installed.
GprParser* qmnewprs(GprParser** instance, CompileArena* arena);
// A scanner for the routine language, also returned in *instance.
GlxScanner* qmnewlex(GlxScanner** instance, CompileArena* arena);
// Installs qmtokmap as the scanner's token filter with the user word.
void qmsettok(GlxScanner* scanner, int32_t user_word);
// The routine language's token filter: ATOMIC before ":" gives 411, FOR
// before EACH 412 (the token read ahead is given back), a line end -1 (the
// parser ignores it); every other code passes.
int32_t qmtokmap(GlxScanner* scanner, int32_t user_word, int32_t code);

// The databank kernel setting for the selector (record access's
// DSGetKernelSetting, installed by its owner); -1, with a kernel error report
// naming DSGetKernelSetting, when nothing is installed.
using KernelSettingEntry = int32_t (*)(int32_t selector);
KernelSettingEntry SqlInstallKernelSetting(KernelSettingEntry entry);
int32_t qmrunkernel(int32_t selector);

// Sets the status word to -1: the request interface's entry for a function
// that is not offered.
void qmnoop(int32_t* status);

// The generated descriptors.
extern const GlxLexDescriptor kPrescanLexer;
extern const GprGrammar kPrescanGrammar;
extern const GlxLexDescriptor kRoutineLexer;
