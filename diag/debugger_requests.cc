// DSDBG3: the routine debugger's requests (see debugger.h).
#include <algorithm>
#include <cstring>

#include "diag/debugger.h"
#include "interp/exec_runtime.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/debugger_sessions.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/server_clock.h"
#include "request/debugger_breaks.h"
#include "request/request_dispatcher.h"
#include "request/statement_link.h"

namespace {

constexpr int32_t kDbgWordsBeforeData = 4;
constexpr int32_t kDbgErrorReplyWords = 3;
constexpr int32_t kDbgStoppedReplyWords = 7;
// Statement states the requests test.
constexpr int32_t kDbgStmRunning = interp::kStmRunning;
constexpr int32_t kDbgStmDone = interp::kStmDone;
// The kernel's state while the server stops.
constexpr int32_t kDbgSystemStopping = 4;
constexpr int32_t kDbgMostVersionBytes = 200;

class DebuggerRequest {
 public:
  DebuggerRequest(int32_t* base, int32_t usr, int32_t* block, int32_t words)
      : base_(base), usr_(usr), block_(block), room_(words - kDbgWordsBeforeData) {}

  void Run();

 private:
  int32_t& D(int32_t k) { return block_[kDbgWordsBeforeData + k]; }
  int32_t& Status() { return block_[REQ_STATUS - 1]; }
  // A failure: the result word, the session's return code, 3 reply words.
  void Fail(int32_t rc) {
    Status() = rc;
    if (InStorage(base_, usr_, USR_WORDS)) Wd(base_, usr_, USR_RVEC_RCODE) = rc;
    D(DBG_WORDS) = kDbgErrorReplyWords;
  }
  bool Room(int32_t words) {
    if (D(DBG_CAPACITY) >= words) return true;
    Fail(DBG_NO_ROOM);
    return false;
  }
  int32_t Session() { return DSDebugSessionOf(base_, usr_); }
  int32_t CurrentStatement(int32_t dbs);
  void OpenOrJoin(int32_t command);
  void ToggleOnRoutine(int32_t dbs);
  void ToggleAt(int32_t dbs);
  void Resume(int32_t dbs);
  void Reset(int32_t dbs);
  void InstructionTables(int32_t dbs);
  void Version();
  void Shp(int32_t dbs);

  int32_t* base_;
  int32_t usr_;
  int32_t* block_;
  int32_t room_;  // the data area's words
};

// The statement the debugger looks at: CURRENT_STM; when it is done, the
// start statement; when that one does not run, the statement its program's
// first call row calls.
int32_t DebuggerRequest::CurrentStatement(int32_t dbs) {
  int32_t stm = Wd(base_, dbs, DBS_CURRENT_STM);
  if (stm == 0 || !interp::IsStatement(base_, stm)) return 0;
  if (Wd(base_, stm, STM_STATUS) == kDbgStmDone) {
    stm = Wd(base_, dbs, DBS_START_STM);
    if (stm == 0 || !interp::IsStatement(base_, stm)) return 0;
    if (Wd(base_, stm, STM_STATUS) != kDbgStmRunning) {
      const int32_t callee = DSCalledStatement(base_, stm, 0);
      if (callee > 0 && interp::IsStatement(base_, callee)) stm = callee;
    }
  }
  return DSDebuggedStatement(base_, dbs, stm) || stm == Wd(base_, dbs, DBS_START_STM) ? stm : 0;
}

void DebuggerRequest::OpenOrJoin(int32_t command) {
  int32_t request[2] = {0, usr_};
  if (command == 1) {
    if (!Room(4)) return;
    int32_t dbs = 0;
    DSDBG2(base_, request, DBG_OPEN_DEBUGGEE, &dbs);
    if (request[0] < 0) return Fail(request[0]);
    D(DBG_COMMAND) = dbs;
    D(DBG_WORDS) = 4;
    return;
  }
  if (D(DBG_WORDS) < 5) return Fail(DBG_INCONSISTENT);
  int32_t dbs = D(DBG_ARG);
  DSDBG2(base_, request, DBG_ATTACH_DEBUGGER, &dbs);
  if (request[0] < 0) return Fail(request[0]);
  D(DBG_WORDS) = kDbgErrorReplyWords;
}

// Sub-command 12: the user's breakpoint at the first instruction of the
// first statement of the tree that runs routine D(4).
void DebuggerRequest::ToggleOnRoutine(int32_t dbs) {
  const int32_t id = D(DBG_ARG);
  int32_t target = 0;
  for (const int32_t stm : DSDebugStatementTree(base_, dbs)) {
    interp::StmProgram p;
    if (id != 0 && interp::LoadProgram(base_, stm, &p) &&
        interp::SdWord(base_, p, interp::kDescSectionId) == id) {
      target = stm;
      break;
    }
  }
  // A routine not on the tree: nothing changes, the words stay as sent.
  if (target == 0) return;
  if (!Room(kDbgStoppedReplyWords)) return;
  int32_t planted = 0;
  if (const int32_t rc = DSDbgToggleBreak(base_, dbs, target, 2, BREAK_USER, &planted); rc != 0)
    return Fail(rc);
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG) = target;
  D(DBG_ARG + 1) = 2;
  D(DBG_ARG + 2) = planted > 0 ? DBG_PLANTED : DBG_REMOVED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 1151: the user's breakpoint at position D(5) of statement
// D(4) (the current one when 0).
void DebuggerRequest::ToggleAt(int32_t dbs) {
  if (!Room(10)) return;
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  int32_t planted = 0;
  if (const int32_t rc = DSDbgToggleBreak(base_, dbs, stm, D(DBG_ARG + 1), BREAK_USER, &planted);
      rc != 0)
    return Fail(rc);
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG + 2) = planted > 0 ? DBG_PLANTED : DBG_REMOVED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 101: resume (1011) or a step (1012 to 1015), then wait until
// the debuggee stops again or says it is done.
void DebuggerRequest::Resume(int32_t dbs) {
  const int32_t how = D(DBG_ARG);
  if (how < 1011 || how > 1015) return Fail(DBG_INCONSISTENT);
  if (how != 1011) {
    if (!Room(6)) return;
    static constexpr int32_t kKinds[] = {4, 5, 2, 3};
    const int32_t stm = CurrentStatement(dbs);
    if (stm == 0) return Fail(DBG_INCONSISTENT);
    const int32_t pc = std::max(Wd(base_, stm, STM_PC), 2);
    if (const int32_t rc = DSDbgBreakCheck(base_, dbs, stm, pc, kKinds[how - 1012]); rc != 0)
      return Fail(rc);
  }
  enqdeq_give(&Wd(base_, dbs, DBS_E_S));
  enqdeq_take(&Wd(base_, dbs, DBS_IC_S));
  const int32_t sys = KernelSys(base_);
  if (sys == 0 || Wd(base_, sys, SYS_SYSTEM_STATUS) == kDbgSystemStopping)
    return Fail(DBG_SERVER_STOPPING);
  const int32_t current = Wd(base_, dbs, DBS_CURRENT_STM);
  const bool done = current == 0 || !interp::IsStatement(base_, current) ||
                    Wd(base_, current, STM_STATUS) == kDbgStmDone;
  if (how == 1011 && done) {
    D(DBG_WORDS) = kDbgErrorReplyWords;
    return;
  }
  if (!Room(kDbgStoppedReplyWords)) return;
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG) = current;
  D(DBG_ARG + 1) = current != 0 && interp::IsStatement(base_, current)
                       ? Wd(base_, current, STM_PC)
                       : 0;
  D(DBG_ARG + 2) = DBG_STOPPED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 108: with the current statement stopped outside a run, the
// user's breakpoints armed again and the one-shot stops removed; while it
// runs, the watched values (no watch can be set yet: an empty list).
void DebuggerRequest::Reset(int32_t dbs) {
  if (!Room(5)) return;
  if (D(DBG_ARG) != 0) return;
  const int32_t stm = Wd(base_, dbs, DBS_CURRENT_STM);
  if (stm != 0 && interp::IsStatement(base_, stm) && Wd(base_, stm, STM_STATUS) == kDbgStmRunning) {
    if (!Room(6)) return;
    D(DBG_COMMAND) = DBG_REPLY_VALUES;
    D(DBG_ARG) = 0;
    D(DBG_FIRST) = 5;
    D(DBG_WORDS) = 6;
    return;
  }
  DSDbgResetBreaks(base_, dbs);
  D(DBG_WORDS) = kDbgErrorReplyWords;
}

// Sub-command 111: the instruction debug tables of the statement's active
// programs, each entry (position, line, compound id), each table's end word.
void DebuggerRequest::InstructionTables(int32_t dbs) {
  if (!Room(5)) return;
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  if (stm == 0 || !DSDebuggedStatement(base_, dbs, stm)) return Fail(DBG_INCONSISTENT);
  const int32_t capacity = D(DBG_CAPACITY);
  int32_t at = 5;
  D(DBG_ARG) = Wd(base_, stm, STM_SHP);
  int32_t com = Wd(base_, stm, STM_ACTIVE_COM);
  for (int32_t n = 0; com != 0 && n < kMaxCompounds; ++n, com = Wd(base_, com, COM_NEXT)) {
    if (!InStorage(base_, com, COM_DBGINF + 1)) return Fail(DBG_INCONSISTENT);
    const int32_t info = Wd(base_, com, COM_DBGINF);
    const int32_t table = InStorage(base_, info, DBGINF_WORDS) ? Wd(base_, info, DBGINF_INSTRUCTIONS) : 0;
    if (table == 0 || !InStorage(base_, table, DBGTAB_FIRST_ENTRY + 1)) return Fail(DBG_INCONSISTENT);
    for (int32_t e = DBGTAB_FIRST_ENTRY;; e += 3) {
      if (!InStorage(base_, table, e + 1)) return Fail(DBG_INCONSISTENT);
      const int32_t position = Wd(base_, table, e);
      if (position < 1) {
        if (at + 1 > capacity) return Fail(DBG_NO_ROOM);
        D(at++) = position;
        break;
      }
      if (at + 3 > capacity || !InStorage(base_, table, e + 3)) return Fail(DBG_NO_ROOM);
      for (int32_t k = 0; k < 3; ++k) D(at++) = Wd(base_, table, e + k);
    }
  }
  D(DBG_WORDS) = D(DBG_FIRST) = at;
}

// Sub-command 106: the leading number of the server's version text.
void DebuggerRequest::Version() {
  if (!Room(5)) return;
  char text[512] = {};
  int32_t length = sizeof text;
  version_text(1, text, &length);
  if (length > kDbgMostVersionBytes) return Fail(DBG_INCONSISTENT);
  int32_t value = 0, k = 0;
  while (k < length && (text[k] < '0' || text[k] > '9')) ++k;
  for (; k < length && text[k] >= '0' && text[k] <= '9' && value < 100000000; ++k)
    value = value * 10 + (text[k] - '0');
  D(DBG_ARG) = value;
  D(DBG_WORDS) = 5;
}

// Sub-command 1161: the SHP of a statement of the tree.
void DebuggerRequest::Shp(int32_t dbs) {
  if (!Room(5)) return;
  const int32_t stm = D(DBG_ARG);
  if (stm != 0 && !DSDebuggedStatement(base_, dbs, stm) && stm != Wd(base_, dbs, DBS_START_STM))
    return Fail(DBG_INCONSISTENT);
  D(DBG_ARG) = stm == 0 ? 0 : Wd(base_, stm, STM_SHP);
}

void DebuggerRequest::Run() {
  Status() = 0;
  if (room_ < 1) {
    Status() = DBG_INCONSISTENT;
    return;
  }
  if (room_ < DBG_ARG || D(DBG_WORDS) < DBG_ARG || D(DBG_WORDS) > room_ ||
      D(DBG_CAPACITY) < kDbgErrorReplyWords || D(DBG_CAPACITY) > room_) {
    // The reply carries the three words a failure has.
    if (room_ < kDbgErrorReplyWords) {
      Status() = DBG_INCONSISTENT;
      D(DBG_WORDS) = 0;
      return;
    }
    return Fail(DBG_INCONSISTENT);
  }
  const int32_t command = D(DBG_COMMAND);
  if (command == 1 || command == 2) return OpenOrJoin(command);
  if (command == 3) {
    if (!Room(4)) return;
    D(DBG_COMMAND) = DBG_CHECK_VALUE;
    D(DBG_WORDS) = 4;
    return;
  }
  if (command == 103 || command == 104 || command == 105 || command == 107 || command == 110)
    return;
  if (command == 106) return Version();
  const int32_t dbs = Session();
  if (dbs == 0) return Fail(DBG_INCONSISTENT);
  switch (command) {
    case 12:
      return ToggleOnRoutine(dbs);
    case 101:
      return Resume(dbs);
    case 108:
      return Reset(dbs);
    case 111:
      return InstructionTables(dbs);
    case 1121:
      Wd(base_, dbs, DBS_STATUS) = 3;
      Wd(base_, dbs, DBS_TERMINATE_FLAG) = 1;
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1141:
      enqdeq_take(&Wd(base_, dbs, DBS_E_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1142:
      enqdeq_give(&Wd(base_, dbs, DBS_IC_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1143:
      enqdeq_give(&Wd(base_, dbs, DBS_E_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1151:
      return ToggleAt(dbs);
    case 1152:
      DSDbgClearBreaks(base_, dbs);
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1161:
      return Shp(dbs);
    default:
      return Fail(DBG_INCONSISTENT);
  }
}

}  // namespace

void DSDBG3(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  DebuggerRequest(base, usr, block, words).Run();
}
