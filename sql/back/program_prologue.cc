// The prologue, trigger calls, transition-table copies and shared error
// exits (program_prologue.h). Triggers come from the statement's trigger
// list (trigger_binding.h): a node per trigger, in the dictionary's order,
// with its timing, its level (1 row, 0 statement) and its transition-table
// references.
#include "sql/back/program_prologue.h"

#include "platform/error_numbers.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/trigger_binding.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using walk_words::W;

// Byte offsets of a descriptor (1-based storage word) and of its row area.
int32_t DescriptorOffset(int32_t descriptor) {
  return (descriptor - 1) * 4;
}
int32_t RowOffset(int32_t descriptor) {
  return DescriptorOffset(descriptor) + kTableDescriptorBytes;
}

int32_t* DescriptorWordsOf(SqlCompileCtx* ctx, int32_t descriptor) {
  return reinterpret_cast<int32_t*>(qbstoptr(ctx, DescriptorOffset(descriptor)));
}

// The first trigger that has a transition table in `word`, 0 none.
int32_t FirstWith(SqlCompileCtx* ctx, int32_t word) {
  for (int32_t c = Qbe(ctx)->trigger_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t trigger = W(ctx, c, CELL_VALUE);
    if (W(ctx, trigger, word) != 0) return trigger;
  }
  return 0;
}

// The transition table's descriptor, its row layout words taken from the
// target's while they are unset.
int32_t TransitionDescriptor(SqlCompileCtx* ctx, int32_t table, int32_t target) {
  int32_t d = qbgttd(ctx, table);
  int32_t* words = DescriptorWordsOf(ctx, d);
  const int32_t* from = DescriptorWordsOf(ctx, target);
  if (words[TDS_LAYOUT] == -1 && words[TDS_ROW_LENGTH] == -1) {
    words[TDS_LAYOUT] = from[TDS_LAYOUT];
    words[TDS_ROW_LENGTH] = from[TDS_ROW_LENGTH];
    WsWord(ctx, table, TRF_LAYOUT) = from[TDS_LAYOUT];
    WsWord(ctx, table, TRF_ROW_BYTES) = from[TDS_ROW_LENGTH];
  }
  return d;
}

// The row of the target copied into the transition table and inserted.
void CopyRow(SqlCompileCtx* ctx, int32_t into, int32_t target, bool reference) {
  int32_t length = DescriptorWordsOf(ctx, target)[TDS_ROW_LENGTH];
  if (length < 0) length = kDefaultRowBytes;
  if (reference) qbemit2(ctx, kOpREF, target);
  qbemit4(ctx, kOpMVB, RowOffset(into), RowOffset(target), length);
  // A failed insert goes on with the next instruction.
  qbemit3(ctx, kOpINS, into, 3);
}

}  // namespace

void qbtransitions(SqlCompileCtx* ctx, int32_t transitions, int32_t table_refs, int32_t target) {
  if (transitions == 0) return;
  // The rows copied are those of the change's own target: a table, the
  // table a view merged into the change goes to, or the temporary table a
  // view that is not updatable is read through. The statement's target id
  // alone may name a table its query reads (INSERT ... SELECT), whose row
  // laid the transition table out: a shorter one let the copy run past
  // its row area into the words behind it (a trigger's call words).
  int32_t row_of = QbeChangedTarget(ctx, W(ctx, Qbe(ctx)->root, STN_ROOT_TOP));
  for (int32_t c = table_refs; c != 0 && row_of == 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t ref = W(ctx, c, CELL_VALUE);
    if (W(ctx, ref, TRF_TABLE_ID) == target) row_of = ref;
  }
  if (row_of == 0) qcinterr(ctx, "QBE: qbtransitions", ERR_BUILDER_NOT_REGISTERED);
  for (int32_t c = transitions; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t ref = W(ctx, c, CELL_VALUE);
    W(ctx, ref, TRF_TEMP_KIND) = kTemporaryRef;
    W(ctx, ref, TRF_IDENT) = -1;
    W(ctx, ref, TRF_PATH) = -1;
    W(ctx, ref, TRF_INDEX_POSITIONING) = -1;
    W(ctx, ref, TRF_PLAIN_FLAGS) = -1;
    W(ctx, ref, TRF_WORK_AREA) = 0;
    // A changed row is copied whole: the target's row and key.
    W(ctx, ref, TRF_KEY_LENGTH) = W(ctx, row_of, TRF_KEY_LENGTH);
    W(ctx, ref, TRF_ROW_BYTES) = W(ctx, row_of, TRF_ROW_BYTES);
  }
}

void qbimported(SqlCompileCtx* ctx, const int32_t transition_refs[2]) {
  QbeWorkArea* w = Qbe(ctx);
  for (int32_t k = 0; k < 2; ++k) {
    w->imported_list[k] = transition_refs[k];
    for (int32_t c = transition_refs[k]; c != 0; c = W(ctx, c, CELL_NEXT))
      W(ctx, W(ctx, c, CELL_VALUE), TRF_NOT_LISTED) = 1;
  }
}

void qbprolog(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  qbcodebeg(ctx);
  qbemit1(ctx, kOpBEG);
  for (int32_t c = w->trigger_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t trigger = W(ctx, c, CELL_VALUE);
    for (int32_t word : {TRG_NEW_TABLE, TRG_OLD_TABLE}) {
      int32_t table = W(ctx, trigger, word);
      if (table != 0) qbemit2(ctx, kOpDRP, qbgttd(ctx, table));
    }
  }
  for (int32_t k = 0; k < 2; ++k) {
    for (int32_t c = w->imported_list[k]; c != 0; c = W(ctx, c, CELL_NEXT)) {
      int32_t d = qbgttd(ctx, W(ctx, c, CELL_VALUE));
      qbemit4(ctx, kOpMVB, DescriptorOffset(d), w->imported_area[k], kTableDescriptorBytes);
    }
  }
}

void qbtrgcal(SqlCompileCtx* ctx, int32_t timing, int32_t level) {
  // Only a view takes an instead trigger, and only an instead trigger: the
  // BEFORE and AFTER triggers beside one are those of the view's table,
  // no row of which the statement changes (its trigger does, by
  // statements of its own, which call them).
  if (timing != kTriggerInstead && qbhasinst(ctx) != 0) return;
  for (int32_t c = Qbe(ctx)->trigger_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t trigger = W(ctx, c, CELL_VALUE);
    int32_t its_level = W(ctx, trigger, TRG_LEVEL) == 1 ? kTriggerRowLevel : kTriggerStatementLevel;
    if (W(ctx, trigger, TRG_TIMING) == timing && its_level == level) {
      // CAL names the trigger's call descriptor entry, which says what the
      // trigger is and passes its transition tables.
      int32_t call = W(ctx, trigger, TRG_CALL);
      int32_t entry = call == 0 ? 0 : W(ctx, call, CSE_ENTRY);
      if (entry <= 0) qcinterr(ctx, "QBE: qbtrgcal", ERR_BUILDER_NOT_REGISTERED);
      qbemit2(ctx, kOpCAL, entry);
    }
  }
}

int32_t qbhasinst(SqlCompileCtx* ctx) {
  for (int32_t c = Qbe(ctx)->trigger_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    if (W(ctx, W(ctx, c, CELL_VALUE), TRG_TIMING) == kTriggerInstead) return 1;
  }
  return 0;
}

void qbtrgold(SqlCompileCtx* ctx, int32_t target, int32_t statement_code) {
  int32_t trigger = FirstWith(ctx, TRG_OLD_TABLE);
  if (trigger == 0) return;
  int32_t old = TransitionDescriptor(ctx, W(ctx, trigger, TRG_OLD_TABLE), target);
  if (statement_code == kCopyForDelete || qbhasinst(ctx) != 0 || ctx->compile_mode == 6) {
    CopyRow(ctx, old, target, true);
    return;
  }
  // An update without an instead trigger: the interpreter keeps the row
  // as it was before the change in the transition table's record.
  qbemit2(ctx, kOpMPR, old);
  qbemit3(ctx, kOpINS, old, 3);
}

void qbtrgnew(SqlCompileCtx* ctx, int32_t target) {
  int32_t trigger = FirstWith(ctx, TRG_NEW_TABLE);
  if (trigger == 0) return;
  CopyRow(ctx, TransitionDescriptor(ctx, W(ctx, trigger, TRG_NEW_TABLE), target), target, false);
}

int32_t QbeErrorExitLabel(SqlCompileCtx* ctx, int32_t status) {
  QbeWorkArea* w = Qbe(ctx);
  int32_t& flag =
      status == ERR_VALUE_BREAKS_DOMAIN_CHECK ? w->error_flag_10102 : w->error_flag_10109;
  int32_t& label =
      status == ERR_VALUE_BREAKS_DOMAIN_CHECK ? w->error_label_10102 : w->error_label_10109;
  if (flag == 0) {
    flag = 1;
    label = qblabnew(ctx);
  }
  return label;
}

void qberrexits(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->error_flag_10102 != 0) {
    qblabset(ctx, w->error_label_10102, qbemit2(ctx, kOpEND, ERR_VALUE_BREAKS_DOMAIN_CHECK));
  }
  if (w->error_flag_10109 != 0) {
    qblabset(ctx, w->error_label_10109, qbemit2(ctx, kOpEND, ERR_VALUE_LIES_OUTSIDE_RANGE));
  }
}
