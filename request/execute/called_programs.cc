// DSLinkCalledPrograms: the programs a statement's program calls, made
// before its first run. A trigger's call entry (type 5) names the trigger;
// its stored source is compiled to run (the routine compiler's mode 10)
// into a statement of the session's level, which the entry's two callee
// words name and whose caller is the calling statement, so that the tree's
// set-up opens it and the statement's release frees it. The callee's own
// calls are linked the same way, once per tree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/error_report.h"
#include "kernel/shared_programs.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/execute/debugger_breaks.h"
#include "request/execute/statement_link.h"
#include "sql/front/compile_driver.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

// The routine compiler's mode that compiles a stored routine to run.
constexpr int32_t kCompileToRun = 10;
// The dictionary's source kind of a routine's or trigger's text.
constexpr int32_t kRoutineSource = 1;
// The kind of the path a routine's body was made with, kept when it is
// not the routine's schema alone.
constexpr int32_t kPathSource = 5;
// The longest routine text read (characters).
constexpr int32_t kRoutineTextMax = 1 << 20;

// The stored source of routine or trigger `id` (three-byte characters)
// and its schema (128 bytes, blank padded). A trigger's source is kept
// under its name; the referential actions' generated triggers keep theirs
// under none.
int32_t StoredSource(int32_t* base, int32_t usr, int32_t id, std::vector<uint8_t>* text3,
                     char* schema, std::vector<uint8_t>* path) {
  DDReadWork work(base, usr, ERR_CATALOG_ROW_MISSING);
  if (work.status() != 0) return work.status();
  char name[kSqlMaxNameBytes + 1] = {};
  int32_t pb[2] = {0, usr};
  DDGetName(base, pb, id, name, schema);
  if (pb[0] < 0) return pb[0];
  int32_t name_length = pb[0] == 0 ? kSqlMaxNameBytes : 0;
  {
    std::vector<uint8_t> path3(3 * LVL_PATH_BYTES, 0);
    int32_t total = 0, read = 0;
    pb[0] = 0;
    DDGetSourceInfo(base, pb, id, "", 0, kPathSource, path3.data(), LVL_PATH_BYTES, &total, &read);
    if (pb[0] < 0) return pb[0];
    path->clear();
    if (pb[0] == 0 && read == LVL_PATH_BYTES && total == LVL_PATH_BYTES) {
      for (int32_t k = 0; k < LVL_PATH_BYTES; ++k) path->push_back(path3[3 * k + 2]);
    }
  }
  while (name_length > 0 && name[name_length - 1] == ' ') --name_length;
  for (const int32_t length : {name_length, 0}) {
    int32_t capacity = 4096, total = 0, read = 0;
    for (int32_t round = 0; round < 2; ++round) {
      text3->assign(3 * static_cast<size_t>(capacity), 0);
      pb[0] = 0;
      DDGetSourceInfo(base, pb, id, name, length, kRoutineSource, text3->data(), capacity, &total,
                      &read);
      if (pb[0] != 0 || total <= capacity || total > kRoutineTextMax) break;
      capacity = total;
    }
    if (pb[0] < 0) return pb[0];
    if (pb[0] == 0 && read > 0 && read == total) {
      text3->resize(3 * static_cast<size_t>(read));
      return 0;
    }
    if (length == 0) break;
  }
  return ERR_CATALOG_ROW_MISSING;
}

// A module's routine keeps its own declaration as its text ("DECLARE
// PROCEDURE ..."), which is compiled as the definition it stands for:
// "DECLARE" becomes "CREATE " in place, so every position in the text
// stays where it was.
void DeclarationAsDefinition(std::vector<uint8_t>* text3) {
  static constexpr char kDeclare[] = "DECLARE";
  static constexpr char kCreate[] = "CREATE ";
  constexpr size_t kLength = sizeof kDeclare - 1;
  auto at = [&](size_t i) {
    const uint8_t* c = text3->data() + 3 * i;
    return (c[0] << 16) | (c[1] << 8) | c[2];
  };
  const size_t length = text3->size() / 3;
  if (length <= kLength) return;
  for (size_t i = 0; i < kLength; ++i) {
    const int32_t c = at(i);
    if (c != kDeclare[i] && c != kDeclare[i] - 'A' + 'a') return;
  }
  // The word alone: a name going on ("DECLAREX") is no declaration.
  const int32_t next = at(kLength);
  if (next > ' ') return;
  for (size_t i = 0; i < kLength; ++i) {
    uint8_t* c = text3->data() + 3 * i;
    c[0] = 0;
    c[1] = 0;
    c[2] = static_cast<uint8_t>(kCreate[i]);
  }
}

// While it lives, the session's level names `schema` (128 bytes, blank
// padded) as its name and, as its path, the path kept with the body when
// one was (`kept`, the 387 path bytes), else `schema` alone: a stored body
// compiled for whatever session reads its unqualified names as they were
// read when it was made. What the level named comes back after.
class LevelInSchema {
 public:
  LevelInSchema(int32_t* base, int32_t usr, const char* schema, const std::vector<uint8_t>& kept)
      : base_(base), lvl_(Wd(base, usr, USR_LVL)) {
    if (!InStorage(base_, lvl_, LVL_WORDS) || schema[0] == '\0' || schema[0] == ' ') {
      lvl_ = 0;
      return;
    }
    std::memcpy(name_, &Wd(base_, lvl_, LVL_NAME), sizeof name_);
    std::memcpy(path_, &Wd(base_, lvl_, LVL_PATH), sizeof path_);
    std::memcpy(&Wd(base_, lvl_, LVL_NAME), schema, sizeof name_);
    uint8_t* path = reinterpret_cast<uint8_t*>(&Wd(base_, lvl_, LVL_PATH));
    std::memset(path, 255, sizeof path_);
    path[0] = 0;
    std::memcpy(path + 1, schema, sizeof name_);
    if (kept.size() == sizeof path_) std::memcpy(path, kept.data(), sizeof path_);
  }
  ~LevelInSchema() {
    if (lvl_ == 0) return;
    std::memcpy(&Wd(base_, lvl_, LVL_NAME), name_, sizeof name_);
    std::memcpy(&Wd(base_, lvl_, LVL_PATH), path_, sizeof path_);
  }
  LevelInSchema(const LevelInSchema&) = delete;
  LevelInSchema& operator=(const LevelInSchema&) = delete;

 private:
  int32_t* base_;
  int32_t lvl_;
  char name_[kSqlMaxNameBytes];
  uint8_t path_[LVL_PATH_BYTES];
};

// The routine's embedded statements, each a statement of the session's
// level that the call row of `routine`'s program which runs it names in
// both callee words of its CSDSTG (as a trigger's call does), its caller
// the routine. The statements not linked yet are given back on a failure.
int32_t LinkStatements(int32_t* base, int32_t usr, int32_t routine,
                       const std::vector<RoutineStatementProgram>& statements,
                       std::vector<int32_t>* linked) {
  const int32_t com = routine + STM_NEXT_COM;
  const int32_t sd = Wd(base, com, COM_SD), stg = Wd(base, com, COM_STG);
  const int64_t words = InStorage(base, sd, SD_MIN_WORDS) ? Wd(base, sd, SD_STORAGE_WORDS) : 0;
  int32_t failure = 0;
  for (const RoutineStatementProgram& s : statements) {
    const CompiledStatement c = CompiledOf(s);
    const int32_t row = sd + s.csd;
    const int32_t slot = InStorage(base, row, interp::kCsdWords)
                             ? sqlpool_word(base, row + interp::kCsdStorage)
                             : -1;
    if (failure != 0 || stg == 0 || slot < 0 || slot + int64_t{2} > words) {
      DSDropCompiled(base, usr, c);
      if (failure == 0) failure = ERR_INVALID_MOS_PARAMETER;
      continue;
    }
    int32_t pb[3] = {0, usr, 0};
    if (DSPrepareLink(base, pb, c, true) != 0) {
      failure = pb[0];
      continue;
    }
    const int32_t callee = pb[2];
    Wd(base, stg, slot) = callee;
    Wd(base, stg, slot + 1) = callee;
    Wd(base, callee, STM_CALLING_STM) = routine;
    Wd(base, callee, STM_CALLING_CSD) = row;
    linked->push_back(callee);
  }
  return failure;
}

// A statement of the session's level running the program of stored
// routine `id`, in *stm, its embedded statements linked to it (added to
// `linked`, after the routine). A routine's statement holds a use of the
// routine while it lives, so that no session drops the routine under it
// (a trigger is dropped only with its table held for the definition).
int32_t CompileStored(int32_t* base, int32_t usr, int32_t id, int32_t* stm,
                      std::vector<int32_t>* linked, bool routine, bool for_cursor) {
  *stm = 0;
  std::vector<uint8_t> text3;
  char schema[kSqlMaxNameBytes + 1] = {};
  std::vector<uint8_t> path;
  if (const int32_t rc = StoredSource(base, usr, id, &text3, schema, &path); rc != 0) return rc;
  DeclarationAsDefinition(&text3);
  RoutineCompileArgs args;
  args.session = usr;
  args.mode = kCompileToRun;
  args.routine_id = id;
  // A result procedure a cursor reads hands its rows out one a fetch.
  args.option = for_cursor ? 1 : 0;
  // A routine the debugger's statement calls is compiled for debugging.
  args.debug = DSDebugSessionWaiting(base, usr) != 0 ? 1 : 0;
  int32_t status = 0, position = 0;
  {
    // The body's unqualified names are read as when it was made, whoever
    // calls it: through the path kept with it, else its own schema's.
    const LevelInSchema in_schema(base, usr, schema, path);
    qmcallspd(&status, text3.data(), &position, static_cast<int32_t>(text3.size() / 3), &args);
  }
  auto drop_statements = [&] {
    for (const RoutineStatementProgram& s : args.statements)
      DSDropCompiled(base, usr, CompiledOf(s));
  };
  if (status < 0) {
    if (args.program != 0) DSGetMem(base, &args.program, 0);
    drop_statements();
    return status;
  }
  if (args.program == 0) {
    drop_statements();
    return ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE;
  }
  CompiledStatement c;
  c.program = args.program;
  c.debug_info = args.debug_info;
  int32_t pb[3] = {0, usr, 0};
  if (DSPrepareLink(base, pb, c, true) != 0) {
    drop_statements();
    return pb[0];
  }
  *stm = pb[2];
  if (routine) {
    if (const int32_t rc = DSUseRoutine(base, usr, *stm, id); rc != 0) {
      drop_statements();
      DSCloseStm(base, usr, stm);
      return rc;
    }
  }
  linked->push_back(*stm);
  // A statement that cannot be linked leaves its call unlinked: the call
  // fails when it is reached.
  if (const int32_t rc = LinkStatements(base, usr, *stm, args.statements, linked); rc != 0) {
    const std::string what = "DSLinkCalledPrograms: statements of routine " + std::to_string(id);
    DSErrRep(what.data(), static_cast<int32_t>(what.size()), rc, SEV_ERROR);
  }
  return 0;
}

// The session's conditions (their records) now.
std::vector<int32_t> ConditionRecords(int32_t* base, int32_t usr) {
  std::vector<int32_t> records;
  if (Wd(base, usr, USR_TOTAL_ERROR_COUNT) == 0) return records;
  constexpr int32_t kMostConditions = 100000;
  for (int32_t r = usr + USR_DIA_NEXT; r != 0 && records.size() < kMostConditions;
       r = Wd(base, r, DIAREC_NEXT)) {
    if (!InStorage(base, r, DIAREC_TEXT)) break;
    if (Wd(base, r, DIAREC_NUMBER) > 0) records.push_back(r);
  }
  return records;
}

// The code of the first condition (the lowest numbered) a failed compile
// added to those `before` held; `fallback` when it added none.
int32_t FirstAddedCondition(int32_t* base, int32_t usr, const std::vector<int32_t>& before,
                            int32_t fallback) {
  int32_t number = 0, code = fallback;
  for (const int32_t r : ConditionRecords(base, usr)) {
    const int32_t n = Wd(base, r, DIAREC_NUMBER);
    const bool old = std::find(before.begin(), before.end(), r) != before.end();
    if (old || (number != 0 && n >= number)) continue;
    number = n;
    code = Wd(base, r, DIAREC_NATIVE);
  }
  return code != 0 ? code : fallback;
}

// The statement of routine `id` on the chain of callers from `stm` up
// (`stm` itself first), 0 when none runs it.
int32_t RunningRoutine(int32_t* base, int32_t stm, int32_t id) {
  for (int32_t n = 0; n < kMaxStatementTree && InStorage(base, stm, STM_WORDS); ++n) {
    const int32_t sd = Wd(base, stm + STM_NEXT_COM, COM_SD);
    if (InStorage(base, sd, SD_MIN_WORDS) && Wd(base, sd, interp::kDescSectionId) == id) return stm;
    stm = Wd(base, stm, STM_CALLING_STM);
  }
  return 0;
}

}  // namespace

int32_t DSLinkRoutineStatements(int32_t* base, int32_t usr, int32_t routine,
                                const std::vector<RoutineStatementProgram>& statements) {
  if (routine == 0 || !InStorage(base, routine, STM_WORDS)) {
    for (const RoutineStatementProgram& s : statements) DSDropCompiled(base, usr, CompiledOf(s));
    return statements.empty() ? 0 : ERR_INVALID_MOS_PARAMETER;
  }
  std::vector<int32_t> linked;
  return LinkStatements(base, usr, routine, statements, &linked);
}

int32_t DSLinkCalledPrograms(int32_t* base, int32_t usr, int32_t stm) {
  std::vector<int32_t> pending{stm};
  std::vector<int32_t> walked;  // the embedded statements walked
  int32_t linked = 0, first = 0, failure = 0;
  while (!pending.empty()) {
    const int32_t caller = pending.back();
    pending.pop_back();
    int32_t com = caller + STM_NEXT_COM;
    for (int32_t n = 0; com != 0 && n < kMaxStatementTree && failure == 0; ++n) {
      const int32_t sd = Wd(base, com, COM_SD), stg = Wd(base, com, COM_STG);
      com = Wd(base, com, COM_NEXT);
      if (!InStorage(base, sd, SD_MIN_WORDS) || stg == 0) continue;
      const int64_t words = Wd(base, sd, SD_STORAGE_WORDS);
      if (!InStorage(base, stg, words)) continue;
      ForEachCall(base, sd, [&](int32_t e) {
        if (failure != 0) return;
        const int32_t type = sqlpool_word(base, e + interp::kCsdType);
        const int32_t id = sqlpool_word(base, e + interp::kCsdSysId);
        // A trigger's call, a routine's CALL of a procedure and a query's
        // call of a function (an embedded statement's row, also of type 3,
        // names no routine).
        // A scrollable cursor naming a routine reads a result procedure's
        // rows (a client's block read by a cursor).
        const bool result_cursor = type == interp::kCsdScrollableCursor && id > 0;
        const bool routine_call =
            ((type == interp::kCsdProcedure || type == interp::kCsdAtomic) && id > 0) ||
            result_cursor;
        const int32_t slot = sqlpool_word(base, e + CALL_SLOT);
        if (slot < 0 || slot + int64_t{2} > words) return;
        if (type != interp::kCsdTrigger && !routine_call) {
          // An embedded statement linked with its routine (a client's
          // block's at its prepare): its own calls (a function its query
          // calls) are linked in turn, once.
          const int32_t held = Wd(base, stg, slot);
          if (held != 0 && InStorage(base, held, STM_WORDS) &&
              Wd(base, held, STM_CALLING_STM) == caller &&
              std::find(walked.begin(), walked.end(), held) == walked.end() &&
              walked.size() < static_cast<size_t>(kMaxStatementTree)) {
            walked.push_back(held);
            pending.push_back(held);
          }
          return;
        }
        if (Wd(base, stg, slot) != 0) return;
        // A call of a routine the chain is already in (the caller itself,
        // or one that called it) runs a copy of that routine's statement:
        // the call is recursive, its prepared statement the one up the
        // chain, which it does not own. So does a cursor over a call of a
        // result procedure the chain is in (its OPEN makes the copy), and a
        // trigger's call from a change its own run makes (a foreign key's
        // delete rule on a table referring to itself); linked anew, each
        // level linked the next without end. The mark goes into the
        // caller's storage, not its program's row: a statement of the
        // cache shares its program with the same statement in other trees
        // (two functions of a module calling each other through their
        // statements), where the routine is no caller and the call owns
        // the statement it links.
        if (const int32_t up = RunningRoutine(base, caller, id); up != 0) {
          if (slot + int64_t{CALL_SLOT_WORDS} > words || !DSCallOfRoutine(base, e)) return;
          Wd(base, stg, slot + CALL_SLOT_RECURSIVE) = 1;
          Wd(base, stg, slot + 1) = up;
          return;
        }
        if (++linked > kMaxStatementTree) {
          failure = ERR_INVALID_MOS_PARAMETER;
          return;
        }
        int32_t callee = 0;
        const std::vector<int32_t> before = ConditionRecords(base, usr);
        std::vector<int32_t> linked_now;
        if (int32_t rc =
                CompileStored(base, usr, id, &callee, &linked_now, routine_call, result_cursor);
            rc != 0) {
          // The compiler's own failure code says little: the log names
          // the first condition it reported.
          rc = FirstAddedCondition(base, usr, before, rc);
          // The entry stays unlinked: the call fails when it is reached.
          // A routine a drop holds is the caller's refusal, no fault.
          const std::string what = "DSLinkCalledPrograms: routine " + std::to_string(id);
          if (rc != ERR_NUMBER_LOCKED)
            DSErrRep(what.data(), static_cast<int32_t>(what.size()), rc, SEV_ERROR);
          // A locked routine refuses the statement (its caller tells the
          // lock from the failures it passes over), whatever failed first.
          if (first == 0 || rc == ERR_NUMBER_LOCKED) first = rc;
          // The call, when reached, gives this error rather than the
          // missing statement's internal one.
          if (slot + int64_t{interp::kCsdStorageLinkFailure} < words)
            Wd(base, stg, slot + interp::kCsdStorageLinkFailure) = rc;
          return;
        }
        if (slot + int64_t{interp::kCsdStorageLinkFailure} < words)
          Wd(base, stg, slot + interp::kCsdStorageLinkFailure) = 0;
        Wd(base, stg, slot) = callee;
        Wd(base, stg, slot + 1) = callee;
        Wd(base, callee, STM_CALLING_STM) = caller;
        Wd(base, callee, STM_CALLING_CSD) = e;
        // The routine's own calls and those of its statements (a change's
        // triggers) are linked in turn.
        for (const int32_t s : linked_now) pending.push_back(s);
      });
    }
    if (failure != 0) return failure;
  }
  return first;
}
