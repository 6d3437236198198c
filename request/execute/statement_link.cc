// DSPrepareLink and DSSetupStmTree over the kernel's statement blocks and
// shared programs.
#include "request/execute/statement_link.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/lob_checks.h"
#include "kernel/shared_programs.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/execute/debugger_breaks.h"
#include "sql/front/compile_driver.h"

namespace {

constexpr int32_t kLevelChainLimit = 100000;

void Free(int32_t* base, int32_t block) {
  if (block != 0) DSGetMem(base, &block, 0);
}

// Whether `lvl` is one of the session's program levels.
bool LevelOfSession(int32_t* base, int32_t usr, int32_t lvl) {
  int32_t l = Wd(base, usr, USR_LVL);
  for (int32_t n = 0; l != 0 && n < kLevelChainLimit && InStorage(base, l, LVL_WORDS); ++n) {
    if (l == lvl) return true;
    l = Wd(base, l, LVL_NEXT);
  }
  return false;
}

bool IsSessionStatement(int32_t* base, int32_t usr, int32_t stm) {
  return InStorage(base, stm, STM_WORDS) && LevelOfSession(base, usr, Wd(base, stm, STM_LVL));
}

// A compiled program's descriptor block is usable when its program start
// and storage offset lie inside the block's words.
bool ProgramBlock(int32_t* base, int32_t sd) {
  if (!InStorage(base, sd, SD_MIN_WORDS)) return false;
  const int32_t start = Wd(base, sd, SD_PROGRAM), storage = Wd(base, sd, SD_HEADER_LENGTH);
  const int32_t words = Wd(base, sd, SD_STORAGE_WORDS);
  return start >= SD_MIN_WORDS && storage > start && words >= 0 &&
         InStorage(base, sd, int64_t{storage} + words);
}

// Gives back an SHP this compilation reserved and did not publish: waiters
// take the compile over, or it is dropped.
void AbandonShp(int32_t* base, int32_t usr, int32_t shp) {
  if (shp == 0) return;
  int32_t s = 0, stg = 0;
  DSCSL2(base, usr, &shp, &s, &stg, &s, &s);
}

// The cursor records of the compilation (word 0 the previous record): the
// statements of this prepare name no cursor of their own.
void FreeCursorRecords(int32_t* base, int32_t record) {
  for (int32_t n = 0; record != 0 && n < kLevelChainLimit && InStorage(base, record, 1); ++n) {
    const int32_t previous = Wd(base, record, 0);
    Free(base, record);
    record = previous;
  }
}

int32_t LinkFail(int32_t* base, int32_t* pb, int32_t rc) {
  pb[2] = 0;
  if (InStorage(base, pb[1], USR_WORDS)) Wd(base, pb[1], USR_RVEC_RCODE) = rc;
  return pb[0] = rc;
}

// The compiled program, its storage and description in compound block
// `com`; a program compiled now is published through its SHP. 0, or the
// publication's failure with the block's words cleared again.
int32_t AttachCompound(int32_t* base, int32_t usr, int32_t com, const CompiledStatement& c,
                       int32_t sd, int32_t stg, int32_t snd, int32_t shp) {
  for (int32_t w = COM_SD; w <= COM_DBGINF; ++w) Wd(base, com, w) = 0;
  Wd(base, com, COM_SD) = sd;
  Wd(base, com, COM_PGM) = sd != 0 ? sd + Wd(base, sd, SD_PROGRAM) : 0;
  Wd(base, com, COM_STG) = stg;
  Wd(base, com, COM_SND) = snd;
  Wd(base, com, COM_SHP) = shp;
  if (c.status != 5) Wd(base, com, COM_DBGINF) = c.debug_info;
  if (c.status == 5 || shp == 0) return 0;
  const int32_t rc = DSPublishShp(base, usr, com);
  if (rc != 0) {
    for (int32_t w = COM_SD; w <= COM_DBGINF; ++w) Wd(base, com, w) = 0;
    return rc;
  }
  // The programs it owns as callees (an anonymous block's statements, held
  // meanwhile by the statements about to be linked): the published program
  // holds a use of each, which its drop gives back (DSRSH3).
  std::vector<int32_t> held;
  ForEachCall(base, sd, [&](int32_t e) {
    const int32_t callee = sqlpool_word(base, e + CALL_SHP);
    if (callee == 0 || sqlpool_word(base, e + CALL_NOT_OWNED) != 0) return;
    if (std::find(held.begin(), held.end(), callee) != held.end()) return;
    held.push_back(callee);
    DSHoldShp(base, callee);
  });
  return 0;
}

// A further statement of the same text: its program in a compound block of
// its own at the end of the statement's NEXT_COM chain, which the kernel
// opens, steps through and frees with the statement. pb[2] stays the
// statement; a failure frees what the compilation made and leaves the
// statement as it was.
template <typename Release>
int32_t AppendCompound(int32_t* base, int32_t* pb, const CompiledStatement& c, int32_t sd,
                       int32_t stg, int32_t snd, int32_t shp, Release release) {
  const int32_t usr = pb[1], stm = pb[2];
  auto fail = [&](int32_t rc) {
    if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = rc;
    return pb[0] = rc;
  };
  if (!IsSessionStatement(base, usr, stm)) {
    release();
    return fail(DSBadHandle(base, usr));
  }
  if (sd == 0) {
    // Only a statement with a program runs as a member of the chain.
    release();
    return fail(ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
  }
  int32_t com = 0;
  DSGetMem(base, &com, 4 * (COM_DBGINF + 1));
  if (com == 0) {
    release();
    return fail(ERR_SQLPOOL_EXHAUSTED);
  }
  Wd(base, com, COM_NEXT) = 0;
  if (const int32_t rc = AttachCompound(base, usr, com, c, sd, stg, snd, shp); rc != 0) {
    Free(base, com);
    release();
    return fail(rc);
  }
  int32_t last = stm + STM_NEXT_COM;
  for (int32_t n = 0; Wd(base, last, COM_NEXT) != 0 && n < kMaxCompounds; ++n)
    last = Wd(base, last, COM_NEXT);
  Wd(base, last, COM_NEXT) = com;
  return pb[0] = 0;
}

// What the compilation made, given back: the storage of a program
// compiled now lies in its block; one found ready goes back to the cache
// (the last holder's use dropping it with its descriptor and the programs
// it holds of its callees).
void ReleaseCompiled(int32_t* base, int32_t usr, const CompiledStatement& c) {
  if (c.status == 5) {
    int32_t shp = c.shared_program, stg = c.shared_storage;
    if (shp != 0) DSRSH3(base, usr, &shp, &stg);
    return;
  }
  AbandonShp(base, usr, c.shared_program);
  Free(base, c.program);
  Free(base, c.description);
  DSFreeDebugInformation(base, c.debug_info);
}

}  // namespace

void DSDropCompiled(int32_t* base, int32_t usr, const CompiledStatement& c) {
  FreeCursorRecords(base, c.cursors);
  ReleaseCompiled(base, usr, c);
}

int32_t DSPrepareLink(int32_t* base, int32_t* pb, const CompiledStatement& c, bool needs_program) {
  const int32_t usr = pb[1];
  const int32_t sys = KernelSys(base);
  FreeCursorRecords(base, c.cursors);
  // Given back on every failure before it is attached.
  auto release = [&] { ReleaseCompiled(base, usr, c); };
  if (sys == 0) {
    release();
    return pb[0] = ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  if (!InStorage(base, usr, USR_WORDS) || !InStorage(base, Wd(base, usr, USR_LVL), LVL_WORDS)) {
    release();
    pb[2] = 0;
    return pb[0] = DSBadHandle(base, usr);
  }
  int32_t sd = 0, stg = 0, snd = 0, shp = 0;
  if (c.status == 5) {
    shp = c.shared_program;
    sd = InStorage(base, shp, SHP_WORDS) ? Wd(base, shp, SHP_SD) : 0;
    if (!ProgramBlock(base, sd) || c.shared_storage == 0) {
      release();
      return LinkFail(base, pb, ERR_INVALID_MOS_PARAMETER);
    }
    stg = c.shared_storage;
    snd = Wd(base, shp, SHP_SND);
  } else if (c.program != 0) {
    if (!ProgramBlock(base, c.program)) {
      release();
      return LinkFail(base, pb, ERR_INVALID_MOS_PARAMETER);
    }
    sd = c.program;
    stg = sd + Wd(base, sd, SD_HEADER_LENGTH);
    snd = c.description;
    shp = c.shared_program;
  } else if (needs_program) {
    release();
    return LinkFail(base, pb, ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
  } else {
    AbandonShp(base, usr, c.shared_program);
    snd = c.description;
  }
  if (pb[2] != 0) return AppendCompound(base, pb, c, sd, stg, snd, shp, release);
  int32_t stm = 0;
  DSGetMem(base, &stm, STM_BYTES);
  if (stm == 0) {
    release();
    return LinkFail(base, pb, ERR_SQLPOOL_EXHAUSTED);
  }
  std::atomic_ref<int32_t>(Wd(base, sys, SYS_ST_STATEMENTS)).fetch_add(1);
  // A block freed without its statement's close may still be named by the
  // objects another statement delivered: the new one has delivered none.
  DSLobForgetDelivered(base, stm);
  const int32_t com = stm + STM_NEXT_COM;
  Wd(base, stm, STM_ACTIVE_COM) = com;
  if (const int32_t rc = AttachCompound(base, usr, com, c, sd, stg, snd, shp); rc != 0) {
    Free(base, stm);
    std::atomic_ref<int32_t>(Wd(base, sys, SYS_ST_STATEMENTS)).fetch_sub(1);
    release();
    return LinkFail(base, pb, rc);
  }
  const int32_t lvl = Wd(base, usr, USR_LVL);
  Wd(base, stm, STM_NEXT) = Wd(base, lvl, LVL_STM);
  Wd(base, lvl, LVL_STM) = stm;
  Wd(base, stm, STM_LVL) = lvl;
  Wd(base, stm, STM_STATUS) = STM_CREATED;
  pb[2] = stm;
  return pb[0] = 0;
}

int32_t DSCalledStatement(int32_t* base, int32_t stm, int32_t k) {
  const int32_t com = stm + STM_NEXT_COM;
  const int32_t sd = Wd(base, com, COM_SD), stg = Wd(base, com, COM_STG);
  if (!InStorage(base, sd, SD_MIN_WORDS) || stg == 0) return -1;
  const int32_t calls = Wd(base, sd, SD_CALL_LIST);
  if (calls <= 0) return -1;
  const int64_t e = int64_t{sd} + calls + int64_t{k} * CALL_ENTRY_WORDS;
  if (!InStorage(base, e, 1)) return -2;
  if (sqlpool_word(base, e) == -1) return -1;
  if (!InStorage(base, e, CALL_ENTRY_WORDS)) return -2;
  const int32_t slot = sqlpool_word(base, e + CALL_SLOT);
  const int64_t words = Wd(base, sd, SD_STORAGE_WORDS);
  if (slot < 0 || slot >= words || !InStorage(base, stg, words)) return -2;
  if (!DSCallOwnsCallee(base, e, stg, words)) return 0;
  return Wd(base, stg, slot);
}

namespace {
std::atomic<DSLinkTestHook> link_test_hook{nullptr};
}  // namespace

void DSInstallLinkTestHook(DSLinkTestHook hook) {
  link_test_hook.store(hook, std::memory_order_release);
}

int32_t DSSetupStmTree(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1], first = pb[2];
  if (KernelSys(base) == 0) return pb[0] = ERR_INVALID_SYSTEM_IDENTIFIER;
  if (!InStorage(base, usr, USR_WORDS) || !IsSessionStatement(base, usr, first)) {
    return pb[0] = DSBadHandle(base, usr);
  }
  if (DSLinkTestHook hook = link_test_hook.load(std::memory_order_acquire)) hook(base, usr, first);
  auto setup = [&](int32_t stm) {
    if (Wd(base, stm, STM_STATUS) != STM_CREATED) return 0;
    return DSOpenStm(base, 0, usr, stm);
  };
  // A callee that cannot be made leaves its call unlinked: the statement
  // prepares, and the call fails when its run reaches it; the failed
  // compilation's conditions are not the prepare's. A routine that a
  // definition holds locked (a drop not yet ended) is refused at once, as
  // every look-up of a locked number is.
  const int32_t linked = DSLinkCalledPrograms(base, usr, first);
  int32_t rc = linked == ERR_NUMBER_LOCKED ? linked : 0;
  if (linked < 0 && rc == 0) DSClearDiag(base, usr);
  if (rc == 0) rc = setup(first);
  // The path from the first statement down: each statement with the number
  // of its call entries looked at so far.
  struct Step {
    int32_t stm, next;
  };
  std::vector<Step> path{{first, 0}};
  int64_t visits = 1;
  const int64_t visit_limit = int64_t{kMaxStatementTree} * kMaxStatementTree;
  while (rc >= 0 && !path.empty()) {
    Step& top = path.back();
    const int32_t callee = DSCalledStatement(base, top.stm, top.next++);
    if (callee == -1) {
      // Back through the caller: it must be the statement this one was
      // reached from.
      const int32_t done = top.stm;
      path.pop_back();
      if (!path.empty() && Wd(base, done, STM_CALLING_STM) != path.back().stm)
        rc = ERR_INVALID_MOS_PARAMETER;
      continue;
    }
    if (callee == 0) continue;
    const bool on_path =
        std::any_of(path.begin(), path.end(), [&](const Step& s) { return s.stm == callee; });
    if (callee < 0 || !IsSessionStatement(base, usr, callee) ||
        Wd(base, callee, STM_CALLING_STM) != top.stm || on_path ||
        path.size() >= static_cast<size_t>(kMaxStatementTree) || ++visits > visit_limit) {
      rc = ERR_INVALID_MOS_PARAMETER;
      break;
    }
    rc = setup(callee);
    path.push_back({callee, 0});
  }
  pb[2] = first;
  if (rc < 0) {
    Wd(base, usr, USR_RVEC_RCODE) = rc;
    return pb[0] = rc;
  }
  return pb[0] = 0;
}

CompiledStatement CompiledOf(const int32_t* result) {
  CompiledStatement c;
  c.status = result[RES_STATUS];
  c.program = result[RES_PROGRAM];
  c.description = result[RES_DESCRIPTION];
  c.shared_program = result[RES_SHARED_PROGRAM];
  c.shared_storage = result[RES_CACHE_SECOND];
  c.cursors = result[RES_CURSORS];
  return c;
}

CompiledStatement CompiledOf(const RoutineStatementProgram& s) {
  CompiledStatement c;
  c.program = s.program;
  c.shared_program = s.shared_program;
  c.cursors = s.cursors;
  c.description = s.description;
  if (s.shared_storage != 0) {
    c.status = 5;
    c.shared_storage = s.shared_storage;
  }
  return c;
}
