// What the execute and fetch request files share besides their public
// entries: the checks, the failure report and one execution step.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"
#include "request/execute/statement_execution.h"

// Opcodes the requests look at: the fetch instructions a query's program
// may start with (program position 2, after BEG).
inline constexpr int32_t kFirstInstruction = 2;
// The statement kind's word of a description block.
inline constexpr int32_t kDescriptionKind = 9;
inline constexpr int32_t kOpIGN = 1, kOpIGP = 2, kOpCBF = 16, kOpCB2 = 57, kOpRP2 = 58, kOpMV2 = 59;

namespace exec_internal {

// 0, or the invalid-handle report: the statement must lie on one of the
// session's levels.
int32_t CheckStatement(int32_t* base, int32_t usr, int32_t stm);
// 0, -16183 for a used length outside 3..capacity, -19085 for a data
// offset other than 3.
int32_t CheckArea(const int32_t* area);
// `status` into the session's result vector (bit vector 0); returns it.
int32_t Fail(int32_t* base, int32_t usr, int32_t status);
// The kernel error report of `status` in `routine`.
void LogState(int32_t status, const char* routine);
// Words of one output row of the statement's active part.
int32_t OutputWords(int32_t* base, int32_t stm);
// The opcode at program position 2 of compound block `com`; 0 when none.
int32_t FirstOpcode(int32_t* base, int32_t com);
bool IsFetchOpcode(int32_t op);
// A query: a statement whose active member's description gives a cursor's
// kind (1, 2, 57, 58), or without a description one whose program starts
// with a fetch instruction. Its rows come with the fetch; anything else is
// a change.
bool IsQuery(int32_t* base, int32_t stm);
// The same for compound block `com` (a member of a statement's chain).
bool IsQueryMember(int32_t* base, int32_t com);
// Work ended (STATUS 4 or 7), parameters handed over (STATUS 5), program
// run: the result of the first step that does not answer 0; `exec` the
// runtime's block after the run.
int32_t ExecutionStep(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t* exec);

}  // namespace exec_internal
