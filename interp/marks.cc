// DSSetMark and DSRollbackMark (see marks.h).
#include "interp/marks.h"

#include "du/transactions.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"

namespace interp {
namespace {

bool InTransaction(int32_t* base, int32_t usr) {
  return DSGetTransState(base, usr) == 1;
}

}  // namespace

// Numbers a new mark from the session's counter into *mark_word; in a transaction DUWriteMark
// takes it and TRV_COND is the result, otherwise it joins the session's stacked-mark list.
int32_t DSSetMark(int32_t* base, int32_t usr, int32_t* mark_word) {
  if (!InStorage(base, usr, USR_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  const int32_t mark = ++Wd(base, usr, USR_MARK_ID);
  *mark_word = mark;
  if (InTransaction(base, usr)) {
    DUWriteMark(base, usr, mark);
    return Wd(base, usr, USR_TRV_COND);
  }
  // Outside a transaction: a node whose word 0 links on (0 ends the list) and word 1 holds the
  // mark.
  int32_t node = 0;
  DSGetMem(base, &node, 8);
  if (node == 0) return ERR_SQLPOOL_EXHAUSTED;
  Wd(base, node, 0) = 0;
  Wd(base, node, 1) = mark;
  int32_t* link = &Wd(base, usr, USR_STACKED_MARK);
  // The walk ends at the last link, after 65536 steps, or at a link outside storage.
  for (int32_t steps = 0; *link != 0 && steps < (1 << 16); ++steps) {
    if (!InStorage(base, *link, 2)) break;
    link = &Wd(base, *link, 0);
  }
  *link = node;
  return 0;
}

int32_t DSRollbackMark(int32_t* base, int32_t usr, int32_t* mark_word) {
  if (!InStorage(base, usr, USR_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  // No active transaction or a mark word of 0: nothing is rolled back, 0 answers.
  if (!InTransaction(base, usr) || *mark_word == 0) return 0;
  DSTransRollbackDk(base, usr, *mark_word);
  *mark_word = 0;
  // Only a negative TRV_COND is a failure.
  const int32_t trv = Wd(base, usr, USR_TRV_COND);
  return trv < 0 ? trv : 0;
}

}  // namespace interp
