// The steps the execute and fetch requests share: the statement and data
// area checks, the parameter hand-over from the end of the area, the row
// packing behind its used words, the end of an execution's work and one
// execution step (work ended, parameters handed over, program run).
#include "request/execute/statement_execution.h"

#include <cstring>

#include "du/tables.h"
#include "du/transactions.h"
#include "interp/exec_stm.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/lob_checks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/execute/debugger_breaks.h"
#include "request/execute/execution_internal.h"
#include "request/execute/lob_transfer.h"

namespace exec_internal {

int32_t CheckStatement(int32_t* base, int32_t usr, int32_t stm) {
  if (KernelSys(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  if (!StatementOfSession(base, usr, stm)) return DSBadHandle(base, usr);
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_DBGINF + 1)) return DSBadHandle(base, usr);
  return 0;
}

int32_t CheckArea(const int32_t* area) {
  const int32_t used = area[AREA_USED], capacity = area[AREA_CAPACITY];
  if (capacity < AREA_HEADER_WORDS || used < AREA_HEADER_WORDS || used > capacity)
    return ERR_ITEM_CODE_OUT_OF_RANGE;
  if (area[AREA_OFFSET] != AREA_DATA_OFFSET) return ERR_BAD_IDENTIFIER;
  return 0;
}

int32_t Fail(int32_t* base, int32_t usr, int32_t status) {
  if (InStorage(base, usr, USR_WORDS)) {
    Wd(base, usr, USR_RVEC_RCODE) = status;
    Wd(base, usr, USR_RVEC_BITVEC) = 0;
  }
  return status;
}

void LogState(int32_t status, const char* routine) {
  DSErrRep(routine, static_cast<int32_t>(std::strlen(routine)), status, SEV_ERROR);
}

int32_t OutputWords(int32_t* base, int32_t stm) {
  return Wd(base, Wd(base, stm, STM_ACTIVE_COM), COM_OPARSZ_W);
}

int32_t FirstOpcode(int32_t* base, int32_t com) {
  const int32_t sd = Wd(base, com, COM_SD);
  if (!InStorage(base, sd, interp::kDescriptorWords)) return 0;
  const int32_t start = Wd(base, sd, interp::kDescProgramStart);
  const int32_t end = Wd(base, sd, interp::kDescStorageOffset);
  if (start < interp::kDescriptorWords || end - start < kFirstInstruction ||
      !InStorage(base, sd, end))
    return 0;
  return Wd(base, sd, start + kFirstInstruction - 1);
}

bool IsFetchOpcode(int32_t op) {
  switch (op) {
    case kOpIGN:
    case kOpIGP:
    case kOpCBF:
    case kOpCB2:
    case kOpRP2:
    case kOpMV2:
      return true;
    default:
      return false;
  }
}

bool IsQueryMember(int32_t* base, int32_t com) {
  const int32_t snd = Wd(base, com, COM_SND);
  if (InStorage(base, snd, kDescriptionKind + 1)) {
    const int32_t kind = Wd(base, snd, kDescriptionKind);
    // 85: a block whose rows a result procedure gives, read as a
    // scrollable result is.
    return kind == 1 || kind == 2 || kind == 57 || kind == 58 || kind == 85;
  }
  return IsFetchOpcode(FirstOpcode(base, com));
}

bool IsQuery(int32_t* base, int32_t stm) {
  return IsQueryMember(base, Wd(base, stm, STM_ACTIVE_COM));
}

int32_t ExecutionStep(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t* exec) {
  int32_t status = Wd(base, stm, STM_STATUS);
  if (status == STM_CREATED || status == STM_RELEASED || status == STM_CLOSE_PENDING ||
      status == STM_CLOSE_PENDING_IDLE)
    return Fail(base, usr, ERR_STATEMENT_STATE_CANNOT_EXECUTED);
  if (status == STM_WORK_TO_END || status == STM_AT_END) {
    int32_t end[3] = {0, usr, stm};
    if (DSStmWorkEnd(base, end) != 0) return end[0];
    status = STM_NEEDS_PARAMS;
  }
  if (status == STM_NEEDS_PARAMS) {
    int32_t params[3] = {0, usr, stm};
    DSMoveParams(base, params, area);
    if (params[0] != 0) return params[0];
  }
  for (int32_t k = 0; k < interp::kExecWords; ++k) exec[k] = 0;
  exec[interp::kExecUsr] = usr;
  exec[interp::kExecStm] = stm;
  // An end the debugger asked of the run before is not this run's.
  DSDebugRunStarts(base, usr, stm);
  interp::DSExecStm(base, exec);
  return exec[interp::kExecResult];
}

}  // namespace exec_internal

using exec_internal::CheckArea;
using exec_internal::CheckStatement;
using exec_internal::Fail;
using exec_internal::OutputWords;

void DSMoveParams(int32_t* base, int32_t* params, int32_t* area) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  int32_t rc = CheckStatement(base, usr, stm);
  if (rc == 0) rc = CheckArea(area);
  if (rc != 0) {
    params[EXE_STATUS] = rc;
    return;
  }
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t sd = Wd(base, com, COM_SD), stg = Wd(base, com, COM_STG);
  const int32_t input_words = Wd(base, com, COM_IPARSZ_W);
  if (input_words > 0) {
    // The set is the last input-size words of the used part; the items lie
    // in it back to back in the order of the descriptor's input list.
    const int64_t start = int64_t{area[AREA_USED]} - input_words;
    if (start < AREA_HEADER_WORDS) {
      params[EXE_STATUS] = Fail(base, usr, ERR_BAD_IDENTIFIER);
      return;
    }
    if (!InStorage(base, sd, SD_MIN_WORDS)) {
      params[EXE_STATUS] = DSBadHandle(base, usr);
      return;
    }
    const int64_t list = int64_t{sd} + Wd(base, sd, SD_INPUT_TABLE);
    const int32_t count = Wd(base, sd, SD_INPUT_TABLE + 1);
    const int64_t storage_bytes = 4 * int64_t{Wd(base, sd, SD_STORAGE_WORDS)};
    if (count < 0 || !InStorage(base, list, 2 * int64_t{count}) ||
        !InStorage(base, stg, (storage_bytes + 3) / 4)) {
      params[EXE_STATUS] = Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
      return;
    }
    const uint8_t* from = reinterpret_cast<const uint8_t*>(area + start);
    uint8_t* storage = reinterpret_cast<uint8_t*>(&sqlpool_word(base, stg));
    int64_t running = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t at = sqlpool_word(base, list + 2 * k);
      const int64_t length = sqlpool_word(base, list + 2 * k + 1);
      if (at < 0 || length < 0) break;
      if (at + length > storage_bytes || running + length > 4 * int64_t{input_words}) {
        params[EXE_STATUS] = Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
        return;
      }
      std::memcpy(storage + at, from + running, static_cast<size_t>(length));
      running += length;
    }
    // Before the statement runs: a refused locator writes nothing.
    if (const int32_t refused = CheckParameterObjects(base, usr, stm); refused != 0) {
      params[EXE_STATUS] = Fail(base, usr, refused);
      return;
    }
    area[AREA_USED] = static_cast<int32_t>(start);
  }
  Wd(base, stm, STM_STATUS) = STM_READY;
  Wd(base, stm, STM_CURSOR_ORDER_NUMBER) = DSNextCursorOrder(base, usr);
  params[EXE_STATUS] = 0;
}

int32_t DSMoveRow(int32_t* base, int32_t usr, int32_t stm, int32_t* area) {
  const int32_t row_words = OutputWords(base, stm);
  const int64_t need = int64_t{area[AREA_USED]} + row_words;
  if (need > area[AREA_CAPACITY]) {
    Fail(base, usr, ERR_DATA_AREA_FULL);
    Wd(base, usr, USR_RVEC_PC) = static_cast<int32_t>(need);
    return ERR_DATA_AREA_FULL;
  }
  const int32_t rc = DSMoveRowAt(base, usr, stm, area, area[AREA_USED]);
  if (rc == 0) area[AREA_USED] = static_cast<int32_t>(need);
  return rc;
}

int32_t DSMoveRowAt(int32_t* base, int32_t usr, int32_t stm, int32_t* area, int32_t at) {
  const int32_t row_words = OutputWords(base, stm);
  uint8_t* to = reinterpret_cast<uint8_t*>(area + at);
  std::memset(to, 0, 4 * static_cast<size_t>(row_words));
  int64_t running = 0;
  for (int32_t n = 1;; ++n) {
    uint8_t* field = nullptr;
    int32_t length = 0;
    if (StatementField(base, stm, true, n, &field, &length) != 0) break;
    if (running + length > 4 * int64_t{row_words}) return ERR_INVALID_MOS_PARAMETER;
    std::memcpy(to + running, field, static_cast<size_t>(length));
    running += length;
  }
  NoteDeliveredObjects(base, usr, stm);
  return 0;
}

int32_t DSStmWorkEnd(int32_t* base, int32_t* params) {
  const int32_t usr = params[EXE_SESSION], stm = params[EXE_STATEMENT];
  if (!InStorage(base, usr, USR_WORDS) || !InStorage(base, stm, STM_WORDS))
    return params[EXE_STATUS] = DSBadHandle(base, usr);
  // The run's rows are gone with its work, and the locators they carried
  // with them: a run again serves the objects it delivers itself.
  DSLobEndRun(base, stm);
  int32_t close[2] = {0, usr};
  DSCloseStmTempTables(base, close, stm);
  // The next execution fills them again: closing dropped the work tables
  // (a query with a sort run a second time met the table it had dropped,
  // -16186), so they are made again, empty.
  if (close[0] == 0) DSOpenStmTempTables(base, close, stm);
  Wd(base, stm, STM_STATUS) = STM_NEEDS_PARAMS;
  if (Wd(base, stm, STM_WITH_HOLD) == 2) Wd(base, stm, STM_WITH_HOLD) = 0;
  return params[EXE_STATUS] = close[0];
}

int32_t DSStmWorkEndService(int32_t* base, int32_t usr, int32_t stm) {
  int32_t params[3] = {0, usr, stm};
  return DSStmWorkEnd(base, params);
}
