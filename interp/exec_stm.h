// The statement execution runtime: DSExecStm runs a statement's program to
// its result, performing each action the interpreter hands back (calls and
// cursors, transaction statements, marks, sequences, conditions,
// diagnostics, requeue); calls between programs switch the running
// statement in place and keep the chain of callers in the statement blocks.
#pragma once

#include <cstdint>

namespace interp {

// The runtime's parameter block (6 words).
enum ExecWord : int32_t {
  kExecResult = 0,  // 0, a positive informational code, or a negative error
  kExecUsr = 1,
  kExecStm = 2,     // the statement whose program runs now
  kExecPc = 3,      // on return: the statement's position after the last step
  kExecRows = 4,    // the return vector's row counter
  kExecBit7 = 5,    // bit 7 of the return vector's bit vector
};
inline constexpr int32_t kExecWords = 6;

// Runs the statement pb[2] of session pb[1] to its result (pb[0]) and sets
// pb[3..5]. Never raises; a statement or session that is not one gets the
// invalid-handle report.
void DSExecStm(int32_t* base, int32_t* pb);

struct StmProgram;

// The program records the runtime hands between a step, a call and a
// return (`known` below): a record another of them loaded, taken instead
// of loading it again while the words it was read from still read the
// same (ReloadProgram); one of another statement is not taken. A function
// called a row of a query made the query's and the function's records be
// loaded twice each a call.
//
// One interpreter run of the statement in pb[2]: the action the runtime
// performs next and its argument. `ran`, when given, is known (in) and
// receives the program record the run was loaded from (out; its stm 0
// when none was).
void DSRunProgramStep(int32_t* base, int32_t* pb, int32_t* action, int32_t* argument,
                      StmProgram* ran = nullptr);

// The end of the running program (END: action 1, EXI/EXN: 2): *done 1 at
// the outermost program, else the caller runs again. `outermost`: the
// program is the run's own (reached by no call of this run), whatever its
// CALLING_STM says. `ran`: the record the step that ended loaded (known);
// on a return to a caller it receives the caller's record.
void DSReturnFromProgram(int32_t* base, int32_t* done, int32_t* pb, int32_t action,
                         bool outermost = false, StmProgram* ran = nullptr);

// CAL: the call through the CSD at `csd_offset` of the running program's
// descriptor; 0 with the called statement in pb[2], 100 for a FETCH past
// the end, or the failure (the call is not made). A procedure, atomic block
// or trigger that is already running up the caller chain is not called
// again (-14601): only a recursive invocation makes a copy to run.
// `known`: the running program's record (known); a call made leaves the
// called program's record in it.
int32_t DSCallProgram(int32_t* base, int32_t* pb, int32_t csd_offset,
                      StmProgram* known = nullptr);
// OPN: opens the cursor of the CSDSTG at storage word `offset` (from 0).
int32_t DSOpenCursor(int32_t* base, int32_t* pb, int32_t offset);
// CLO: closes what the CSDSTG at kernel word `csdstg` holds.
int32_t DSCloseCursor(int32_t* base, int32_t* pb, int32_t csdstg);
// Ends the work of every statement that statement `stm`'s last run called
// and left unended (a cursor over a procedure, the procedure's own
// cursors), depth first, as a close of `stm` does: STATUS 5, so that the
// next run from the first instruction opens them anew. 0 or the first
// failure of a work end.
int32_t DSEndCalledWork(int32_t* base, int32_t usr, int32_t stm);

// Deepest chain of recursive copies of one statement.
inline constexpr int32_t kMaxRecursion = 47;

}  // namespace interp
