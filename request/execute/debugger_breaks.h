// The routine debugger's breakpoints and stepping, on the debugged
// session's side: the planted breakpoints of a debug session (DBS BIS),
// the break the interpreter's BRK hands to (DSBREAK2), and the stops a
// step plants. The debugger's own requests (code 97, diag/) plant and
// remove them through these routines. See request/doc/debugger.md.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/debugger_sessions.h"
#include "platform/error_numbers.h"

// A planted breakpoint: a block of the kernel word storage on the DBS BIS
// list, in order of program and position. Word 1 stays 0: the kernel's
// release of a session's list frees blocks through their first two words.
inline constexpr int32_t BIS_NEXT = 0;
inline constexpr int32_t BIS_UNUSED = 1;
inline constexpr int32_t BIS_STM = 2;       // the statement whose program it lies in
inline constexpr int32_t BIS_PROGRAM = 3;   // the program's first word (COM PGM)
inline constexpr int32_t BIS_POSITION = 4;  // the instruction's position (1 = BEG)
inline constexpr int32_t BIS_SAVED = 5;     // the instruction's own opcode word
inline constexpr int32_t BIS_KIND = 6;
inline constexpr int32_t BIS_WORDS = 7;

// Kinds: 1 the user's (stays); 2 a step over calls and 4 a step into them,
// both by source line; 3 and 5 their stops at the very next instruction;
// 6 a re-arm point behind a user's breakpoint. 2 to 6 are one-shot.
inline constexpr int32_t BREAK_USER = 1;
inline constexpr int32_t BREAK_REARM = 6;
// The break opcode written over a planted instruction.
inline constexpr int32_t BREAK_OPCODE = 140;

// Frees debug information (its tables, their watches and itself; 0:
// nothing).
void DSFreeDebugInformation(int32_t* base, int32_t info);

// The session's debug session when a debugger waits for its next statement
// (STATUS 1 or 3), else 0: such a statement is compiled for debugging.
int32_t DSDebugSessionWaiting(int32_t* base, int32_t usr);

// The debug session of the session's channel, 0 when it has none.
int32_t DSDebugSessionOf(int32_t* base, int32_t usr);

// A run of the debug session's start statement begins: an end the
// debugger asked of an earlier run (TERMINATE_FLAG, STATUS 3) goes, so
// that it does not end this one, and every user breakpoint is armed again
// (one an earlier run ended at had its own word back). Nothing for another
// session's or another statement's run.
void DSDebugRunStarts(int32_t* base, int32_t usr, int32_t stm);

// The debug session's statement tree: its start statement (when it is one
// of the debuggee's) and every statement a statement of it calls, down the
// call rows, in the order met, at most the statement tree's bound.
std::vector<int32_t> DSDebugStatementTree(int32_t* base, int32_t dbs);

// True when `stm` is the start statement of `dbs` or a statement it calls
// (down the call rows of the programs, at most the statement tree's
// bound), and its program carries debug information.
bool DSDebuggedStatement(int32_t* base, int32_t dbs, int32_t stm);

// The routine id of `stm`'s program when it is a stored routine's (the
// routine compiler's program types, the routine's catalog id as the
// section id), else 0: a statement program, an anonymous block among them
// (section id 0). Catalog ids start low, so the id alone tells no routine
// from a statement program.
int32_t DSRoutineOfStatement(int32_t* base, int32_t stm);

// Whether the debugger of `dbs` may stop in `stm`, step through it, and
// read its program and values: 0 for a statement program (the debuggee's
// own: the join admits only a debugger of its ident, or the
// administrator) and for a routine whose owner, the ident its schema
// belongs to, is the debugger's CURRENT_USER; -21131, the privilege
// refusal, for a routine of another owner, one the catalog no longer
// holds, or a debugger that is gone; a failed catalog look-up's error.
// Routines run with their owner's rights: a user who may only EXECUTE
// another's routine must not stop it and read what it reads. Not under
// the SYS semaphore.
int32_t DSDebuggerMayEnter(int32_t* base, int32_t dbs, int32_t stm);

// Toggles or plants a breakpoint of `kind` at `position` of the program of
// `stm` (DSDbgToggleBreak): a user's breakpoint where one is already
// planted is removed (*planted -1), else the entry goes in (*planted 1).
// -19078 when the statement is not one of the session's debugged ones or
// the position is no instruction of its program; -21131 in another
// owner's routine (DSDebuggerMayEnter); -11002 without storage.
int32_t DSDbgToggleBreak(int32_t* base, int32_t dbs, int32_t stm, int32_t position, int32_t kind,
                         int32_t* planted);

// Plants the one-shot stops of `kind` (2 to 6) for the instruction at
// `position` of `stm`'s program (DSDbgBreakCheck): on the next instruction
// and on a branch's target; for a call and kinds 4 and 5 on the called
// routine's first instruction when it was compiled for debugging and the
// debugger may enter it (else on the next instruction, as a step over);
// for an instruction that leaves the program (EXI, END, EXN) in the
// caller at its program counter: the first caller up the chain that the
// debugger may enter (a re-arm point: the caller). Never below position 2.
// The caller of this routine answers for `stm` itself.
int32_t DSDbgBreakCheck(int32_t* base, int32_t dbs, int32_t stm, int32_t position, int32_t kind);

// The words of `stm`'s program area (its section descriptor, lists and
// instructions, the descriptor's word 0 at index 0), each place where a
// breakpoint is planted holding the instruction's own word again: the
// program as it is without the debugger. Empty without a program.
std::vector<int32_t> DSProgramOwnWords(int32_t* base, int32_t dbs, int32_t stm);

// Removes every entry (putting the instructions' own words back where the
// programs still are the entries'), for a session whose debugging ends.
void DSDbgClearBreaks(int32_t* base, int32_t dbs);
// Arms the user's breakpoints again and removes the one-shot stops.
void DSDbgResetBreaks(int32_t* base, int32_t dbs);

// DSBREAK2: the interpreter met BRK in statement pb[2] of session pb[1].
// The instruction's own word goes back so that it can run; by the kind of
// the entries there the debuggee runs on, plants the next step's stops, or
// hands over to the debugger and waits until it is let go. *end 1 ends the
// run with pb[0]: -16229 (the debugger ended it), -19088 (no debug
// session), -19078 (no entry for the break), -11002.
void DSBREAK2(int32_t* base, int32_t* pb, int32_t* end);
