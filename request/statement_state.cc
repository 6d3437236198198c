// Codes 44, 52, 57 and 58 (statement_state.h).
#include "request/statement_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "interp/instruction_trace.h"
#include "interp/program_dump.h"
#include "kernel/control_blocks.h"
#include "kernel/lob_checks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"
#include "request/execute/statement_link.h"

namespace {

// The statement of word 5, checked; 0 after answering the failure.
int32_t Statement(int32_t* base, const BlockWords& w, int32_t words, int32_t usr) {
  // A block shorter than 5 words has no statement word, so the call fails with the item-code
  // error.
  if (words < 5) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return 0;
  }
  const int32_t rc = exec_internal::CheckStatement(base, usr, w(5));
  if (rc != 0) {
    w(3) = rc;
    return 0;
  }
  return w(5);
}

// The statement's own storage and its words; false when its descriptor or
// storage is not whole in the word storage.
bool OwnStorage(int32_t* base, int32_t stm, int32_t* stg, int32_t* storage_words) {
  const int32_t sd = Wd(base, stm, STM_SD);
  *stg = Wd(base, stm, STM_STG);
  *storage_words = 0;
  // A statement without storage counts as whole with 0 words, so a push saves no storage words for
  // it.
  if (*stg == 0) return true;
  if (!InStorage(base, sd, SD_MIN_WORDS)) return false;
  *storage_words = Wd(base, sd, SD_STORAGE_WORDS);
  return *storage_words >= 0 && InStorage(base, *stg, *storage_words);
}

// The rows of a run not ended lie in the statement's work tables.
bool WorkTablesHoldRows(int32_t* base, int32_t stm) {
  const int32_t status = Wd(base, stm, STM_STATUS);
  // Rows can wait in work tables only after a cursor is open or fetched. Other statuses answer
  // false without walking the parts.
  if (status != STM_CURSOR_OPEN && status != STM_WORK_TO_END && status != STM_AT_END) return false;
  bool any = false;
  const int32_t first = stm + STM_NEXT_COM;
  int32_t com = first;
  // The compound parts form a chain from stm + STM_NEXT_COM that ends at 0 or returns to its
  // start. The walk stops after kMaxStatementTree steps or at a part not whole in storage.
  for (int32_t n = 0; com != 0 && n < kMaxStatementTree; ++n) {
    if (!InStorage(base, com, COM_DBGINF + 1)) break;
    const int32_t sd = Wd(base, com, COM_SD);
    if (InStorage(base, sd, SD_MIN_WORDS) && Wd(base, sd, SD_TEMP_TABLES + 1) > 0) any = true;
    com = Wd(base, com, COM_NEXT);
    if (com == first) break;
  }
  return any;
}

// A compiled program's descriptor whose program part (up to its storage
// offset) lies in the word storage: its words, else 0.
int32_t ProgramWords(int32_t* base, int32_t sd) {
  if (sd == 0 || !InStorage(base, sd, SD_MIN_WORDS)) return 0;
  const int32_t start = Wd(base, sd, SD_PROGRAM), end = Wd(base, sd, SD_HEADER_LENGTH);
  // The program part runs from SD_PROGRAM up to SD_HEADER_LENGTH. The answer counts words from the
  // descriptor's start. For example, start 20 and end 120 answer 120, and DumpOne then passes the
  // 100 words from offset 20 to the trace header.
  if (start < SD_MIN_WORDS || end <= start || !InStorage(base, sd, end)) return 0;
  return end;
}

// The program of `stm` to the log: under a separator of its nesting from
// the second level on; the instruction listing below depth 2.
void DumpOne(int32_t* base, int32_t stm, int32_t depth) {
  const int32_t sd = Wd(base, stm, STM_SD);
  const int32_t words = ProgramWords(base, sd);
  if (words == 0) return;
  const int32_t* program = &sqlpool_word(base, sd);
  int32_t log[3] = {0, 12, 0};  // capacity 0: the log
  constexpr int32_t kSeparatorWidth = 40;
  if (depth >= 2) interp::DAPrtSeparator(program, words, depth, log, 3, kSeparatorWidth);
  interp::DAPrtProgram(program, words, 0, log, 3);
  const int32_t start = Wd(base, sd, SD_PROGRAM);
  // The descriptor header is listed only for depths 0 and 1, and the separator only from depth 2.
  if (depth < 2) interp::DATrcHeader(program + start, words - start, nullptr, 0, 0, log, 3);
}

}  // namespace

void DSStmPush(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t stm = Statement(base, w, words, usr);
  if (stm == 0) return;
  if (WorkTablesHoldRows(base, stm)) {
    w(3) = exec_internal::Fail(base, usr, ERR_STATEMENT_STATE_CANNOT_SAVED);
    return;
  }
  int32_t stg = 0, storage_words = 0;
  const int32_t lrid = Wd(base, stm, STM_LRID);
  const int32_t lrid_words = lrid == 0 ? 0 : Wd(base, stm, STM_LRIDSZ);
  if (!OwnStorage(base, stm, &stg, &storage_words) || lrid_words < 0 ||
      (lrid_words > 0 && !InStorage(base, lrid, lrid_words))) {
    w(3) = exec_internal::Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  // The sum is taken in 64 bits. A save of 2^28 words or more would overflow the 32-bit byte
  // count, so it is not requested and is answered as pool exhausted.
  const int64_t save_words = int64_t{SAVE_HEADER_WORDS} + lrid_words + storage_words;
  int32_t save = 0;
  if (save_words < (int64_t{1} << 28))
    DSGetMemRaw(base, &save, static_cast<int32_t>(4 * save_words));
  if (save == 0) {
    w(3) = exec_internal::Fail(base, usr, ERR_SQLPOOL_EXHAUSTED);
    return;
  }
  // The save block holds the header, then the row list words, then the storage words. SAVE_NEXT
  // keeps the previous top of STM_PUSH, so saves nest and each pop restores the latest one.
  Wd(base, save, SAVE_NEXT) = Wd(base, stm, STM_PUSH);
  Wd(base, save, SAVE_STATUS) = Wd(base, stm, STM_STATUS);
  Wd(base, save, SAVE_PC) = Wd(base, stm, STM_PC);
  Wd(base, save, SAVE_LRID_WORDS) = lrid_words;
  Wd(base, save, SAVE_STORAGE_WORDS) = storage_words;
  int32_t* to = &Wd(base, save, SAVE_HEADER_WORDS);
  if (lrid_words > 0) std::memcpy(to, &Wd(base, lrid, 0), 4 * size_t(lrid_words));
  if (storage_words > 0) std::memcpy(to + lrid_words, &Wd(base, stg, 0), 4 * size_t(storage_words));
  Wd(base, stm, STM_PUSH) = save;
  // The run's objects are saved with it: the pop's run serves them again.
  DSLobSaveDelivered(base, stm);
  w(3) = 0;
}

void DSStmPop(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t stm = Statement(base, w, words, usr);
  if (stm == 0) return;
  const int32_t save = Wd(base, stm, STM_PUSH);
  if (save == 0) {
    w(3) = POP_NOTHING_SAVED;
    return;
  }
  int32_t stg = 0, storage_words = 0;
  const bool storage = OwnStorage(base, stm, &stg, &storage_words);
  // Every check runs before the statement is changed, so a refused pop leaves both the statement
  // and its save stack as they were.
  if (!InStorage(base, save, SAVE_HEADER_WORDS) || !storage) {
    w(3) = exec_internal::Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  const int32_t lrid_words = Wd(base, save, SAVE_LRID_WORDS);
  // The storage is the statement's own: a save of another size is not its.
  if (Wd(base, save, SAVE_STORAGE_WORDS) != storage_words || lrid_words < 0 ||
      !InStorage(base, save, int64_t{SAVE_HEADER_WORDS} + lrid_words + storage_words)) {
    w(3) = exec_internal::Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
    return;
  }
  int32_t list = 0;
  if (lrid_words > 0) {
    // The new row list is allocated and filled before the old one is released, so a failed
    // allocation leaves the statement unchanged.
    DSGetMemRaw(base, &list, 4 * lrid_words);
    if (list == 0) {
      w(3) = exec_internal::Fail(base, usr, ERR_SQLPOOL_EXHAUSTED);
      return;
    }
    std::memcpy(&Wd(base, list, 0), &Wd(base, save, SAVE_HEADER_WORDS), 4 * size_t(lrid_words));
  }
  // The statement's old row list is handed to DSGetMem with a size of 0 before the copy from the
  // save replaces it.
  if (int32_t old = Wd(base, stm, STM_LRID); old != 0) DSGetMem(base, &old, 0);
  Wd(base, stm, STM_LRID) = list;
  Wd(base, stm, STM_LRIDSZ) = lrid_words;
  if (storage_words > 0)
    std::memcpy(&Wd(base, stg, 0), &Wd(base, save, SAVE_HEADER_WORDS + lrid_words),
                4 * size_t(storage_words));
  Wd(base, stm, STM_STATUS) = Wd(base, save, SAVE_STATUS);
  Wd(base, stm, STM_PC) = Wd(base, save, SAVE_PC);
  // Unlinking the save makes the state saved before it the next one a pop restores.
  Wd(base, stm, STM_PUSH) = Wd(base, save, SAVE_NEXT);
  int32_t freed = save;
  DSGetMem(base, &freed, 0);
  // This matches DSLobSaveDelivered in the push, which saved the run's delivered objects with the
  // state.
  DSLobRestoreDelivered(base, stm);
  w(3) = 0;
}

void DSSetComArea(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t stm = Statement(base, w, words, usr);
  if (stm == 0) return;
  // The check needs words 6 to 10, one for each compared field.
  if (words < 10) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  // The words name the program, storage and sizes every later run of the
  // statement trusts: a client may not point them anywhere else.
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t fields[5] = {COM_SD, COM_SND, COM_PGM, COM_IPARSZ_W, COM_OPARSZ_W};
  for (int32_t k = 0; k < 5; ++k) {
    // Word 6 + k must equal the part's field k; for example, word 8 is compared with COM_PGM. A
    // mismatch answers the failure, and neither path writes to the statement.
    if (Wd(base, com, fields[k]) != w(6 + k)) {
      w(3) = exec_internal::Fail(base, usr, ERR_INVALID_MOS_PARAMETER);
      return;
    }
  }
  w(3) = 0;
}

void DSPgmDump(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t stm = Statement(base, w, words, usr);
  if (stm == 0) return;
  // Word 6 is read only when the block holds it. A negative depth dumps like 0 and walks no
  // callees.
  const int32_t depth = words >= 6 ? w(6) : 0;
  if (ProgramWords(base, Wd(base, stm, STM_SD)) == 0) {
    w(3) = DUMP_NO_PROGRAM;
    return;
  }
  // When the session's trace flags word points into storage, its first word is cleared before the
  // dump.
  if (const int32_t trace = Wd(base, usr, USR_TRACEFLAGS); trace > 0 && InStorage(base, trace, 1))
    Wd(base, trace, 0) = 0;
  DumpOne(base, stm, std::max(depth, 0));
  if (depth > 0) {
    // The called statements, each once, a level deeper than its caller.
    struct Step {
      int32_t stm, next, depth;
    };
    // The walk is depth-first without recursion. Each path entry keeps a statement, the index of
    // its next callee and its depth. `dumped` stops a statement called from several places from
    // being listed twice. With a depth of 1, the root is listed with its header, and its callees
    // at depth 2 each get a separator.
    std::vector<Step> path{{stm, 0, depth}};
    std::vector<int32_t> dumped{stm};
    while (!path.empty()) {
      Step& top = path.back();
      const int32_t callee = DSCalledStatement(base, top.stm, top.next++);
      // A negative answer means the statement has no more callees, so the walk returns to its
      // caller.
      if (callee < 0) {
        path.pop_back();
        continue;
      }
      // A skipped callee does not end its caller's walk: the next index is tried. A path already
      // kMaxStatementTree deep adds no deeper statements.
      if (callee == 0 || !InStorage(base, callee, STM_WORDS) ||
          std::find(dumped.begin(), dumped.end(), callee) != dumped.end() ||
          path.size() >= static_cast<size_t>(kMaxStatementTree))
        continue;
      dumped.push_back(callee);
      const int32_t nested = top.depth + 1;
      DumpOne(base, callee, nested);
      path.push_back({callee, 0, nested});
    }
  }
  w(3) = 0;
}
