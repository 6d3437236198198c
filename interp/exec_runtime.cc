// The program record of a statement, the runtime's condition site and the
// request layer's services (see exec_runtime.h).
#include "interp/exec_runtime.h"

#include <cstring>
#include <span>

#include "du/transactions.h"
#include "interp/diagnostics.h"
#include "interp/exec_stm.h"
#include "interp/program_layout.h"
#include "interp/request_services.h"
#include "kernel/control_blocks.h"
#include "kernel/cursor_row_check.h"
#include "kernel/error_report.h"
#include "kernel/shared_programs.h"
#include "kernel/system_block.h"
#include "platform/numeric_services.h"

namespace interp {

// A statement handle is a positive index with STM_WORDS words inside the storage.
bool IsStatement(int32_t* base, int32_t stm) {
  return stm > 0 && InStorage(base, stm, STM_WORDS);
}

// Fills p field by field and answers false at the first failed check, so a false result may leave
// some fields set. The reset keeps no earlier record.
bool LoadProgram(int32_t* base, int32_t stm, StmProgram* p) {
  *p = StmProgram{};
  if (!IsStatement(base, stm)) return false;
  p->stm = stm;
  p->com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, p->com, kComMarkId + 1)) return false;
  p->sd = Wd(base, p->com, kComSd);
  p->pgm = Wd(base, p->com, kComPgm);
  p->stg = Wd(base, p->com, kComStg);
  if (!InStorage(base, p->sd, kDescriptorWords)) return false;
  const int32_t start = Wd(base, p->sd, kDescProgramStart);
  const int32_t end = Wd(base, p->sd, kDescStorageOffset);
  p->storage_words = Wd(base, p->sd, kDescStorageSize);
  // The program must begin inside the descriptor block at word start and end at word end. For
  // example, start 40 and end 140 give sd_words 140 and program_words 100. The sum is taken in 64
  // bits so it cannot wrap.
  if (start < kDescriptorWords || end <= start || p->pgm != int64_t{p->sd} + start ||
      !InStorage(base, p->sd, end))
    return false;
  p->sd_words = end;
  p->program_words = end - start;
  // The storage must hold at least kStateWords words, since state words such as kStateRowCounter
  // are written into it.
  return p->storage_words >= kStateWords && InStorage(base, p->stg, p->storage_words);
}

bool ReloadProgram(int32_t* base, int32_t stm, const StmProgram* loaded, StmProgram* p) {
  if (loaded != nullptr && loaded->stm == stm && stm != 0) {
    const StmProgram& l = *loaded;
    // Every word LoadProgram read is compared. The program start is checked as sd_words -
    // program_words, which equals the start LoadProgram read.
    if (Wd(base, stm, STM_ACTIVE_COM) == l.com && Wd(base, l.com, kComSd) == l.sd &&
        Wd(base, l.com, kComPgm) == l.pgm && Wd(base, l.com, kComStg) == l.stg &&
        Wd(base, l.sd, kDescStorageSize) == l.storage_words &&
        Wd(base, l.sd, kDescStorageOffset) == l.sd_words &&
        Wd(base, l.sd, kDescProgramStart) == l.sd_words - l.program_words) {
      *p = l;
      return true;
    }
  }
  return LoadProgram(base, stm, p);
}

int32_t SdWord(int32_t* base, const StmProgram& p, int64_t k) {
  // Callers treat -1 as the end of a list, as EndCompound does for a row type.
  return k >= 0 && k < p.sd_words ? Wd(base, p.sd, static_cast<int32_t>(k)) : -1;
}

int32_t StorageWords(const StmProgram& p, int64_t offset, int64_t count) {
  // For example, with storage_words 100, offset 95 and count 7 answer 0, while offset 93 and count
  // 7 answer stg + 93.
  if (offset < 0 || count < 0 || offset + count > p.storage_words) return 0;
  return static_cast<int32_t>(p.stg + offset);
}

// The kernel reads the call rows by its own names.
static_assert(kCsdType == CALL_TYPE && kCsdStorage == CALL_SLOT && kCsdSysId == CALL_ROUTINE &&
              kCsdRecursive == CALL_NOT_OWNED && kCsdWords == CALL_ENTRY_WORDS &&
              kCsdStorageLinkFailure == CALL_SLOT_RECURSIVE);

bool RecursiveRow(int32_t* base, const StmProgram& p, int64_t row) {
  // The whole row must lie inside the descriptor. The answer is the kernel's ownership check,
  // negated.
  if (row < 0 || row + kCsdWords > p.sd_words) return false;
  return !DSCallOwnsCallee(base, static_cast<int32_t>(p.sd + row), p.stg, p.storage_words);
}

ConditionRun MakeConditionRun(int32_t* base, int32_t usr, const StmProgram& p) {
  ConditionRun run;
  // The run sees the whole descriptor from word 0, not just its program part.
  run.program = &Wd(base, p.sd, 0);
  run.program_words = p.sd_words;
  run.storage = &Wd(base, p.stg, 0);
  run.storage_words = p.storage_words;
  run.pc = Wd(base, p.stm, STM_PC);
  run.mark_id = Wd(base, p.com, kComMarkId);
  run.recursive_depth = Wd(base, p.com, kComRecursiveDepth);
  run.rvec_rcode = Wd(base, usr, USR_RVEC_RCODE);
  return run;
}

void WriteBack(int32_t* base, int32_t usr, const StmProgram& p, const ConditionRun& run) {
  // Only the program counter, mark identifier and return code are stored back; callers read the
  // handler from the run themselves.
  Wd(base, p.stm, STM_PC) = run.pc;
  Wd(base, p.com, kComMarkId) = run.mark_id;
  Wd(base, usr, USR_RVEC_RCODE) = run.rvec_rcode;
}

void SqlStateOf(int32_t rc, char* state) {
  // Without the request layer: 0 gives 00000, 100 or more gives 02000, other positive codes give
  // 01000, and negative codes give S1000. Exactly five bytes are written, with no terminator.
  const auto f = RequestServices().sql_state;
  if (f != nullptr)
    f(rc, 0, 0, state);
  else
    std::memcpy(state, rc == 0 ? "00000" : rc >= 100 ? "02000" : rc > 0 ? "01000" : "S1000", 5);
}

int32_t TriggerOf(int32_t* base, int32_t stm) {
  const int32_t csd = Wd(base, stm, STM_CALLING_CSD);
  // Only a statement called from another through a trigger-type CSD row counts. Its section
  // identifier comes from the statement's own descriptor.
  if (Wd(base, stm, STM_CALLING_STM) == 0 || !InStorage(base, csd, kCsdWords) ||
      Wd(base, csd, kCsdType) != kCsdTrigger)
    return 0;
  StmProgram p;
  if (!LoadProgram(base, stm, &p)) return 0;
  const int32_t id = SdWord(base, p, kDescSectionId);
  return id > 0 ? id : 0;
}

void RuntimeSite::SqlState(int32_t rc, char* state) {
  SqlStateOf(rc, state);
}

int32_t RuntimeSite::RollbackToMark(int32_t mark) {
  const int32_t usr = pb_[kExecUsr];
  DSTransRollbackDk(base_, usr, mark);
  // The rollback's outcome is read from the session's TRV_COND after the kernel call.
  return Wd(base_, usr, USR_TRV_COND);
}

int32_t RuntimeSite::TransactionState() {
  return DSGetTransState(base_, pb_[kExecUsr]);
}

int32_t RuntimeSite::TransactionScope() {
  return DSGetTransScope(base_, pb_[kExecUsr]);
}

void RuntimeSite::EndCompound(int32_t id, int32_t atomic) {
  StmProgram p;
  if (LoadProgram(base_, pb_[kExecStm], &p)) {
    int64_t row = SdWord(base_, p, kDescCallStatus);
    // Steps kCsdWords at a time until the descriptor ends or a type is negative. Only cursor rows
    // of compound id, or of compound -1, are closed.
    for (; row > 0 && row + kCsdWords <= p.sd_words; row += kCsdWords) {
      const int32_t type = SdWord(base_, p, row + kCsdType);
      if (type < 0) break;
      const int32_t compound = SdWord(base_, p, row + kCsdCompoundId);
      if ((type != kCsdCursor && type != kCsdScrollableCursor) ||
          (compound != id && compound != -1))
        continue;
      const int32_t cs = StorageWords(p, SdWord(base_, p, row + kCsdStorage), kCsWords);
      if (cs == 0) continue;
      const int32_t open = Wd(base_, cs, kCsOpen);
      if (!IsStatement(base_, open)) continue;
      const int32_t status = Wd(base_, open, STM_STATUS);
      // Statuses 1 to 4 (linked to ended) are closed; done and close-pending statements are left
      // alone.
      if (status >= kStmLinked && status <= kStmEnded) DSCloseCursor(base_, pb_, cs);
    }
  }
  // Set even when the program cannot be loaded.
  Wd(base_, pb_[kExecUsr], USR_ATOMIC) = atomic;
}

void RuntimeSite::Log(int32_t severity, const char* text) {
  StatusPair st{};
  // One message item spans the whole text; the status pair is discarded.
  const int32_t items[1] = {static_cast<int32_t>(std::strlen(text))};
  DSLogMsg(&st, severity, text, nullptr, items, 1);
}

bool RuntimeSite::HasDiagnostics() {
  return Wd(base_, pb_[kExecUsr], USR_TOTAL_ERROR_COUNT) != 0;
}

void RuntimeSite::Record(int32_t result, int32_t, const char* state, int32_t kind, int32_t mode) {
  // The value argument is not passed on; the trigger comes from the running statement in pb.
  DSAddCondition(base_, pb_[kExecUsr], result, kind, mode, state, TriggerOf(base_, pb_[kExecStm]));
}

namespace {

int32_t Absent(const char* name) {
  // Reports the missing service by name at error severity, and callers get
  // ERR_INVALID_SYSTEM_IDENTIFIER back.
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

}  // namespace

int32_t BindStatement(int32_t* base, int32_t usr, int32_t stm) {
  const auto f = RequestServices().bind_statement;
  return f != nullptr ? f(base, usr, stm) : Absent("DSBindStm");
}

int32_t UnlinkStatement(int32_t* base, int32_t usr, int32_t stm) {
  const auto f = RequestServices().unlink_statement;
  return f != nullptr ? f(base, usr, stm) : Absent("DSUnlinkStm");
}

int32_t CheckStatementPair(int32_t* base, int32_t usr, int32_t cursor, int32_t stm) {
  const auto f = RequestServices().check_statement_pair;
  // Unlike the other services, this one falls back to the kernel when the request layer supplies
  // none.
  if (f != nullptr) return f(base, usr, cursor, stm);
  // The kernel's check on the cursor's first row (mode 1).
  int32_t request[4] = {0, usr, 0, 1};
  return DSChkStmOp(base, request, cursor, stm);
}

int32_t OpenStatementTables(int32_t* base, int32_t usr, int32_t stm, int32_t mode) {
  const auto f = RequestServices().open_statement_tables;
  return f != nullptr ? f(base, usr, stm, mode) : Absent("DSOpenStmTables");
}

int32_t SequenceValue(int32_t* base, int32_t usr, int32_t mode, int32_t sequence, int32_t* value) {
  const auto f = RequestServices().sequence_value;
  return f != nullptr ? f(base, usr, mode, sequence, value) : Absent("DSSeqValue");
}

}  // namespace interp
