// The routine debugger's breakpoints and stepping (see debugger_breaks.h).
#include "request/execute/debugger_breaks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "interp/exec_runtime.h"
#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/debugger_sessions.h"
#include "kernel/error_report.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "request/execute/statement_link.h"

namespace {

constexpr int32_t kNoKind = 9999;
constexpr int32_t kOpExit = 43, kOpEnd = 44, kOpExitNext = 74, kOpCall = 121;
// The longest instruction the step logic reads (RP2 aside, which no
// routine program holds).
constexpr int32_t kMostInstructionWords = 15;

// A statement's running program: its first word, its words and its debug
// information.
struct DebuggedProgram {
  int32_t stm = 0, pgm = 0, words = 0, sd = 0, sd_words = 0, stg = 0, storage_words = 0;
  int32_t debug = 0;
};

bool DebuggedProgramOf(int32_t* base, int32_t stm, DebuggedProgram* out) {
  interp::StmProgram p;
  if (!interp::LoadProgram(base, stm, &p) || !InStorage(base, p.com, COM_DBGINF + 1)) return false;
  *out = DebuggedProgram{stm,        p.pgm, p.program_words, p.sd,
                         p.sd_words, p.stg, p.storage_words, Wd(base, p.com, COM_DBGINF)};
  return true;
}

int32_t& BreakProgramWord(int32_t* base, int32_t pgm, int32_t position) {
  return Wd(base, pgm, position - 1);
}

// The instruction debug table's entries (position, line, compound id), as
// long as an entry's position is above 0; empty without one.
std::vector<std::array<int32_t, 3>> BreakDebugRows(int32_t* base, const DebuggedProgram& p) {
  std::vector<std::array<int32_t, 3>> rows;
  if (p.debug == 0 || !InStorage(base, p.debug, DBGINF_WORDS)) return rows;
  const int32_t table = Wd(base, p.debug, DBGINF_INSTRUCTIONS);
  // Never more entries than the program has words.
  for (int32_t at = DBGTAB_FIRST_ENTRY, n = 0; n <= p.words && InStorage(base, table, at + 3);
       at += 3, ++n) {
    const int32_t position = Wd(base, table, at);
    if (position < 1) break;
    rows.push_back({position, Wd(base, table, at + 1), Wd(base, table, at + 2)});
  }
  return rows;
}

bool BreakInstructionStart(int32_t* base, const DebuggedProgram& p, int32_t position) {
  if (position < 1 || position > p.words) return false;
  for (const auto& r : BreakDebugRows(base, p))
    if (r[0] == position) return true;
  return false;
}

// An entry's program is still its statement's: a closed statement's
// entries are never written through.
bool BreakEntryHolds(int32_t* base, int32_t e) {
  DebuggedProgram p;
  return DebuggedProgramOf(base, Wd(base, e, BIS_STM), &p) && p.pgm == Wd(base, e, BIS_PROGRAM) &&
         Wd(base, e, BIS_POSITION) >= 1 && Wd(base, e, BIS_POSITION) <= p.words;
}

void FreeBreakEntry(int32_t* base, int32_t e) {
  DSGetMem(base, &e, 0);
}

// Some entry of the list stands at the place.
bool BreakPlaceTaken(int32_t* base, int32_t dbs, int32_t pgm, int32_t position) {
  for (int32_t e = Wd(base, dbs, DBS_BIS), n = 0; e != 0 && n < (1 << 20);
       e = Wd(base, e, BIS_NEXT), ++n) {
    if (Wd(base, e, BIS_PROGRAM) == pgm && Wd(base, e, BIS_POSITION) == position) return true;
  }
  return false;
}

// Plants an entry (the list's lock held). *planted 1 when it went in, -1
// when a user's entry at the place was removed instead.
int32_t InsertBreak(int32_t* base, int32_t dbs, const DebuggedProgram& p, int32_t position,
                    int32_t kind, int32_t* planted) {
  int32_t* link = &Wd(base, dbs, DBS_BIS);
  int32_t saved = 0, first_at_place = 0;
  for (int32_t n = 0; *link != 0 && InStorage(base, *link, BIS_WORDS) && n < (1 << 20); ++n) {
    const int32_t e = *link;
    const int32_t program = Wd(base, e, BIS_PROGRAM), where = Wd(base, e, BIS_POSITION);
    if (program > p.pgm || (program == p.pgm && where > position)) break;
    if (program == p.pgm && where == position) {
      if (first_at_place == 0) {
        first_at_place = e;
        saved = Wd(base, e, BIS_SAVED);
      }
      if (kind == BREAK_USER && Wd(base, e, BIS_KIND) == BREAK_USER) {
        *link = Wd(base, e, BIS_NEXT);
        FreeBreakEntry(base, e);
        // The instruction gets its own word back when no entry is left there.
        if (!BreakPlaceTaken(base, dbs, p.pgm, position))
          BreakProgramWord(base, p.pgm, position) = saved;
        *planted = -1;
        return 0;
      }
    }
    link = &Wd(base, e, BIS_NEXT);
  }
  int32_t e = 0;
  DSGetMem(base, &e, 4 * BIS_WORDS);
  if (e == 0) return ERR_SQLPOOL_EXHAUSTED;
  for (int32_t w = 0; w < BIS_WORDS; ++w) Wd(base, e, w) = 0;
  Wd(base, e, BIS_STM) = p.stm;
  Wd(base, e, BIS_PROGRAM) = p.pgm;
  Wd(base, e, BIS_POSITION) = position;
  Wd(base, e, BIS_KIND) = kind;
  if (first_at_place != 0) {
    Wd(base, e, BIS_SAVED) = saved;
  } else {
    Wd(base, e, BIS_SAVED) = BreakProgramWord(base, p.pgm, position);
    BreakProgramWord(base, p.pgm, position) = BREAK_OPCODE;
  }
  Wd(base, e, BIS_NEXT) = *link;
  *link = e;
  *planted = 1;
  return 0;
}

// The instruction's own opcode word at the place (the saved one where an
// entry holds it).
int32_t BreakOwnWord(int32_t* base, int32_t dbs, const DebuggedProgram& p, int32_t position) {
  for (int32_t e = Wd(base, dbs, DBS_BIS), n = 0; e != 0 && n < (1 << 20);
       e = Wd(base, e, BIS_NEXT), ++n) {
    if (Wd(base, e, BIS_PROGRAM) == p.pgm && Wd(base, e, BIS_POSITION) == position)
      return Wd(base, e, BIS_SAVED);
  }
  return BreakProgramWord(base, p.pgm, position);
}

int32_t BreakFail(int32_t* base, int32_t* pb, int32_t rc) {
  if (InStorage(base, pb[1], USR_WORDS)) Wd(base, pb[1], USR_RVEC_RCODE) = rc;
  pb[0] = rc;
  return rc;
}

// Takes every entry off the list; `keep_user` re-arms the user's entries
// instead (the ones whose program is still theirs).
void SweepBreaks(int32_t* base, int32_t dbs, bool keep_user) {
  struct Place {
    int32_t pgm, position, saved;
  };
  std::vector<Place> restore;
  int32_t* link = &Wd(base, dbs, DBS_BIS);
  for (int32_t n = 0; *link != 0 && n < (1 << 20); ++n) {
    const int32_t e = *link;
    if (!InStorage(base, e, BIS_WORDS)) {
      *link = 0;
      break;
    }
    const bool holds = BreakEntryHolds(base, e);
    if (holds && keep_user && Wd(base, e, BIS_KIND) == BREAK_USER) {
      BreakProgramWord(base, Wd(base, e, BIS_PROGRAM), Wd(base, e, BIS_POSITION)) = BREAK_OPCODE;
      link = &Wd(base, e, BIS_NEXT);
      continue;
    }
    if (holds)
      restore.push_back(
          {Wd(base, e, BIS_PROGRAM), Wd(base, e, BIS_POSITION), Wd(base, e, BIS_SAVED)});
    *link = Wd(base, e, BIS_NEXT);
    FreeBreakEntry(base, e);
  }
  for (const Place& r : restore) {
    if (!BreakPlaceTaken(base, dbs, r.pgm, r.position))
      BreakProgramWord(base, r.pgm, r.position) = r.saved;
  }
}

}  // namespace

void DSFreeDebugInformation(int32_t* base, int32_t info) {
  if (info == 0 || !InStorage(base, info, DBGINF_WORDS)) return;
  // The kernel's release: the tables and the watches hanging from them.
  int32_t request[2] = {0, 0};
  DSDBG2(base, request, DBG_FREE_INFO, &info);
}

int32_t DSDebugSessionOf(int32_t* base, int32_t usr) {
  if (!InStorage(base, usr, USR_WORDS)) return 0;
  const int32_t cha = Wd(base, usr, USR_CHA);
  if (!InStorage(base, cha, CHA_WORDS)) return 0;
  const int32_t dbs = Wd(base, cha, CHA_DBS);
  return dbs != 0 && InStorage(base, dbs, DBS_WORDS) ? dbs : 0;
}

int32_t DSDebugSessionWaiting(int32_t* base, int32_t usr) {
  const int32_t dbs = DSDebugSessionOf(base, usr);
  if (dbs == 0 || Wd(base, dbs, DBS_USR_DEBUGGEE) != usr) return 0;
  const int32_t status = Wd(base, dbs, DBS_STATUS);
  return status == 1 || status == 3 ? dbs : 0;
}

void DSDebugRunStarts(int32_t* base, int32_t usr, int32_t stm) {
  const int32_t dbs = DSDebugSessionOf(base, usr);
  if (dbs == 0 || Wd(base, dbs, DBS_USR_DEBUGGEE) != usr || Wd(base, dbs, DBS_START_STM) != stm)
    return;
  Wd(base, dbs, DBS_TERMINATE_FLAG) = 0;
  if (Wd(base, dbs, DBS_STATUS) == 3) Wd(base, dbs, DBS_STATUS) = 2;
  // The user's breakpoints stay until removed: one the run before stopped
  // at ran with its own word, waiting for the re-arm point behind it, which
  // a run that ended there (asked to end, or failed) never reached.
  const int32_t sys = KernelSys(base);
  if (sys == 0) return;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  for (int32_t e = Wd(base, dbs, DBS_BIS), n = 0; e != 0 && n < (1 << 20);
       e = Wd(base, e, BIS_NEXT), ++n) {
    if (!InStorage(base, e, BIS_WORDS)) break;
    if (Wd(base, e, BIS_KIND) == BREAK_USER && BreakEntryHolds(base, e))
      BreakProgramWord(base, Wd(base, e, BIS_PROGRAM), Wd(base, e, BIS_POSITION)) = BREAK_OPCODE;
  }
}

std::vector<int32_t> DSDebugStatementTree(int32_t* base, int32_t dbs) {
  std::vector<int32_t> tree;
  const int32_t debuggee = Wd(base, dbs, DBS_USR_DEBUGGEE);
  const int32_t start = Wd(base, dbs, DBS_START_STM);
  if (start == 0 || !StatementOfSession(base, debuggee, start)) return tree;
  tree.push_back(start);
  for (size_t i = 0; i < tree.size() && tree.size() < size_t{kMaxStatementTree}; ++i) {
    for (int32_t k = 0; k < kMaxStatementTree; ++k) {
      const int32_t callee = DSCalledStatement(base, tree[i], k);
      if (callee < 0) break;
      if (callee == 0 || !interp::IsStatement(base, callee) ||
          Wd(base, callee, STM_CALLING_STM) != tree[i] ||
          std::find(tree.begin(), tree.end(), callee) != tree.end())
        continue;
      tree.push_back(callee);
    }
  }
  return tree;
}

bool DSDebuggedStatement(int32_t* base, int32_t dbs, int32_t stm) {
  const std::vector<int32_t> tree = DSDebugStatementTree(base, dbs);
  DebuggedProgram p;
  return std::find(tree.begin(), tree.end(), stm) != tree.end() &&
         DebuggedProgramOf(base, stm, &p) && p.debug != 0;
}

int32_t DSRoutineOfStatement(int32_t* base, int32_t stm) {
  interp::StmProgram p;
  if (!interp::IsStatement(base, stm) || !interp::LoadProgram(base, stm, &p)) return 0;
  const int32_t type = interp::SdWord(base, p, interp::kDescType);
  const int32_t id = interp::SdWord(base, p, interp::kDescSectionId);
  const bool routine =
      type == interp::kProgCall || type == interp::kProgCall84 || type == interp::kProgCall85;
  return routine && id > 0 ? id : 0;
}

int32_t DSDebuggerMayEnter(int32_t* base, int32_t dbs, int32_t stm) {
  const int32_t id = DSRoutineOfStatement(base, stm);
  if (id == 0) return 0;
  const int32_t sys = KernelSys(base);
  if (sys == 0) return ERR_SUPERUSER_PERFORM_FUNCTION;
  // The debugger's current user, copied while its session cannot go: a
  // detach clears USR_DEBUGGER under the SYS semaphore before the logout
  // frees the block. A debuggee's thread asks this too.
  uint8_t user[OBJECT_NAME_SECOND - OBJECT_NAME_FIRST];
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    const int32_t debugger = Wd(base, dbs, DBS_USR_DEBUGGER);
    if (debugger == 0 || !InStorage(base, debugger, USR_WORDS))
      return ERR_SUPERUSER_PERFORM_FUNCTION;
    std::memcpy(user, &Wd(base, debugger, USR_CURRENT_USER), sizeof user);
  }
  uint8_t names[ROUTINE_OWNER_NAME_BYTES];
  const int32_t rc = DSGetObjectName(base, OBJECT_KIND_ROUTINE_OWNER, id, names, sizeof names);
  if (rc < 0) return rc;
  return rc == 0 && std::memcmp(names + OBJECT_NAME_OWNER, user, sizeof user) == 0
             ? 0
             : ERR_SUPERUSER_PERFORM_FUNCTION;
}

int32_t DSDbgToggleBreak(int32_t* base, int32_t dbs, int32_t stm, int32_t position, int32_t kind,
                         int32_t* planted) {
  *planted = 0;
  const int32_t sys = KernelSys(base);
  DebuggedProgram p;
  if (sys == 0 || kind < BREAK_USER || kind > BREAK_REARM || !DSDebuggedStatement(base, dbs, stm) ||
      !DebuggedProgramOf(base, stm, &p) || position < 2 ||
      !BreakInstructionStart(base, p, position))
    return ERR_INVALID_MOS_PARAMETER;
  if (const int32_t rc = DSDebuggerMayEnter(base, dbs, stm); rc != 0) return rc;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  return InsertBreak(base, dbs, p, position, kind, planted);
}

int32_t DSDbgBreakCheck(int32_t* base, int32_t dbs, int32_t stm, int32_t position, int32_t kind) {
  const int32_t sys = KernelSys(base);
  DebuggedProgram p;
  if (sys == 0 || kind <= BREAK_USER || kind > BREAK_REARM || !DebuggedProgramOf(base, stm, &p) ||
      position < 1 || position > p.words)
    return ERR_INVALID_MOS_PARAMETER;
  position = std::max(position, 2);
  std::array<int32_t, kMostInstructionWords> ins{};
  int32_t room = 0;
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    room = std::min(kMostInstructionWords, p.words - position + 1);
    for (int32_t k = 0; k < room; ++k) ins[k] = BreakProgramWord(base, p.pgm, position + k);
    ins[0] = BreakOwnWord(base, dbs, p, position);
  }
  const int64_t length = interp::InstructionLength(ins.data(), room);
  if (length == 0) return ERR_INVALID_MOS_PARAMETER;
  std::vector<std::pair<int32_t, int32_t>> stops;  // (statement, position)
  const int32_t op = ins[0];
  if (op == kOpExit || op == kOpEnd || op == kOpExitNext) {
    // The statement that runs next: the caller, at the instruction after
    // its call.
    // A step's stop goes to the first caller up the chain that the
    // debugger may enter (a routine of another owner runs on unseen); a
    // re-arm point stops nothing and goes where the run goes.
    int32_t caller = Wd(base, stm, STM_CALLING_STM);
    for (int32_t n = 0; n < kMaxStatementTree && caller != 0 && interp::IsStatement(base, caller) &&
                        kind != BREAK_REARM && DSDebuggerMayEnter(base, dbs, caller) != 0;
         ++n)
      caller = Wd(base, caller, STM_CALLING_STM);
    if (caller != 0 && interp::IsStatement(base, caller))
      stops.emplace_back(caller, Wd(base, caller, STM_PC));
  } else {
    bool into = false;
    if (op == kOpCall && (kind == 4 || kind == 5)) {
      // Into the called routine, when it was compiled for debugging.
      const int32_t row = ins[1];
      const int32_t slot = row > 0 && row + interp::kCsdWords <= p.sd_words
                               ? Wd(base, p.sd, row + interp::kCsdStorage)
                               : -1;
      const int32_t callee = slot >= 0 && slot < p.storage_words ? Wd(base, p.stg, slot) : 0;
      DebuggedProgram c;
      if (callee != 0 && DSDebuggedStatement(base, dbs, callee) &&
          DebuggedProgramOf(base, callee, &c) && DSDebuggerMayEnter(base, dbs, callee) == 0) {
        stops.emplace_back(callee, 2);
        into = true;
      }
    }
    if (!into) {
      stops.emplace_back(stm, position + static_cast<int32_t>(length));
      const int32_t branch = interp::kOpcodes[op].branch;
      if (branch > 0 && branch < length) stops.emplace_back(stm, position + ins[branch]);
    }
  }
  for (const auto& [s, at] : stops) {
    DebuggedProgram q;
    if (!DebuggedProgramOf(base, s, &q) || q.debug == 0 || at < 2 ||
        !BreakInstructionStart(base, q, at))
      continue;
    int32_t planted = 0;
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    if (const int32_t rc = InsertBreak(base, dbs, q, at, kind, &planted); rc != 0) return rc;
  }
  return 0;
}

std::vector<int32_t> DSProgramOwnWords(int32_t* base, int32_t dbs, int32_t stm) {
  const int32_t sys = KernelSys(base);
  DebuggedProgram p;
  if (sys == 0 || !DebuggedProgramOf(base, stm, &p)) return {};
  const int32_t start = p.pgm - p.sd;
  std::vector<int32_t> words(static_cast<size_t>(p.sd_words));
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  for (int32_t k = 0; k < p.sd_words; ++k) words[static_cast<size_t>(k)] = Wd(base, p.sd, k);
  for (int32_t e = Wd(base, dbs, DBS_BIS), n = 0;
       e != 0 && InStorage(base, e, BIS_WORDS) && n < (1 << 20); e = Wd(base, e, BIS_NEXT), ++n) {
    const int32_t position = Wd(base, e, BIS_POSITION);
    if (Wd(base, e, BIS_PROGRAM) == p.pgm && position >= 1 && position <= p.words)
      words[static_cast<size_t>(start + position - 1)] = Wd(base, e, BIS_SAVED);
  }
  return words;
}

void DSDbgClearBreaks(int32_t* base, int32_t dbs) {
  const int32_t sys = KernelSys(base);
  if (sys == 0 || !InStorage(base, dbs, DBS_WORDS)) return;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  SweepBreaks(base, dbs, false);
}

void DSDbgResetBreaks(int32_t* base, int32_t dbs) {
  const int32_t sys = KernelSys(base);
  if (sys == 0 || !InStorage(base, dbs, DBS_WORDS)) return;
  EnqdeqGuard guard(&Wd(base, sys, SYS_S));
  SweepBreaks(base, dbs, true);
}

void DSBREAK2(int32_t* base, int32_t* pb, int32_t* end) {
  *end = 0;
  pb[0] = 0;
  const int32_t usr = pb[1], stm = pb[2];
  const int32_t sys = KernelSys(base);
  const int32_t dbs = DSDebugSessionOf(base, usr);
  if (sys == 0 || dbs == 0) {
    *end = 1;
    BreakFail(base, pb, ERR_NOT_A_LIST);
    return;
  }
  DebuggedProgram p;
  if (!DebuggedProgramOf(base, stm, &p)) {
    *end = 1;
    BreakFail(base, pb, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  const int32_t pc = Wd(base, stm, STM_PC);
  if (Wd(base, dbs, DBS_USR_DEBUGGER) == 0) {
    // The debugger is gone: the statements run on undebugged, every
    // instruction with its own word again.
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    SweepBreaks(base, dbs, false);
    if (pc >= 1 && pc <= p.words && BreakProgramWord(base, p.pgm, pc) != BREAK_OPCODE) return;
    *end = 1;
    BreakFail(base, pb, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  Wd(base, dbs, DBS_CURRENT_STM) = stm;
  int32_t smallest = kNoKind;
  bool found = false;
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    // The one-shot entries go; the user's stay, armed everywhere but here,
    // where the instruction runs with its own word.
    struct Place {
      int32_t pgm, position, saved;
    };
    std::vector<Place> places;
    int32_t own = 0;
    int32_t* link = &Wd(base, dbs, DBS_BIS);
    for (int32_t n = 0; *link != 0 && n < (1 << 20); ++n) {
      const int32_t e = *link;
      if (!InStorage(base, e, BIS_WORDS)) {
        *link = 0;
        break;
      }
      if (!BreakEntryHolds(base, e)) {
        *link = Wd(base, e, BIS_NEXT);
        FreeBreakEntry(base, e);
        continue;
      }
      const int32_t program = Wd(base, e, BIS_PROGRAM), where = Wd(base, e, BIS_POSITION);
      const int32_t kind = Wd(base, e, BIS_KIND);
      if (program == p.pgm && where == pc) {
        found = true;
        own = Wd(base, e, BIS_SAVED);
        smallest = std::min(smallest, kind);
      }
      places.push_back({program, where, Wd(base, e, BIS_SAVED)});
      if (kind != BREAK_USER) {
        *link = Wd(base, e, BIS_NEXT);
        FreeBreakEntry(base, e);
        continue;
      }
      link = &Wd(base, e, BIS_NEXT);
    }
    for (const Place& r : places) {
      BreakProgramWord(base, r.pgm, r.position) =
          BreakPlaceTaken(base, dbs, r.pgm, r.position) ? BREAK_OPCODE : r.saved;
    }
    if (found) BreakProgramWord(base, p.pgm, pc) = own;
  }
  if (!found) {
    // A break no entry stands for: its instruction cannot be had back.
    *end = 1;
    BreakFail(base, pb, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  bool hand_over = false;
  int32_t rc = 0;
  if (smallest == BREAK_USER) {
    rc = DSDbgBreakCheck(base, dbs, stm, pc, BREAK_REARM);
    hand_over = true;
  } else if (smallest == 2 || smallest == 4) {
    // By source line: a stop inside a line plants the next ones and runs
    // on; the first instruction of a line hands over.
    const auto rows = BreakDebugRows(base, p);
    if (rows.empty()) {
      rc = DSDbgBreakCheck(base, dbs, stm, pc, 2);
    } else {
      auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == pc; });
      if (row == rows.end()) {
        rc = ERR_INVALID_MOS_PARAMETER;
      } else {
        const int32_t line = (*row)[1];
        bool inside = smallest == 4 && line == 0;
        for (auto r = rows.begin(); r != row && !inside; ++r) inside = (*r)[1] == line;
        if (inside)
          rc = DSDbgBreakCheck(base, dbs, stm, pc, smallest);
        else
          hand_over = true;
      }
    }
  } else if (smallest == 3 || smallest == 5) {
    hand_over = true;
  }
  if (rc != 0) {
    *end = 1;
    if (rc == ERR_SQLPOOL_EXHAUSTED) DSErrRep("DSBREAK2", 8, rc, SEV_ERROR);
    BreakFail(base, pb, rc);
    return;
  }
  if (hand_over) {
    enqdeq_give(&Wd(base, dbs, DBS_IC_S));
    enqdeq_take(&Wd(base, dbs, DBS_E_S));
  }
  if (Wd(base, dbs, DBS_TERMINATE_FLAG) == 0) return;
  {
    // A debugger that left wakes the debuggee with the flag set, but asked
    // for no end (1121 sets STATUS 3 too): the run goes on undebugged.
    // Its detach holds the SYS semaphore until its words are all written.
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    if (Wd(base, dbs, DBS_USR_DEBUGGER) == 0 && Wd(base, dbs, DBS_STATUS) != 3) {
      SweepBreaks(base, dbs, false);
      return;
    }
  }
  *end = 1;
  BreakFail(base, pb, ERR_STATEMENT_CANCELLED);
}
