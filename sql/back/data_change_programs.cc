// The programs of INSERT, UPDATE and DELETE in the builder's walk: the
// common prologue, the row source (a VALUES list, a query whose loop the
// INSERT closes, or the target's own table level for a searched UPDATE or
// DELETE), the four check phases with their run-time statuses, the record
// operation between its trigger calls, and the endings.
#include <algorithm>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "sql/back/builder_walk_internal.h"
#include "sql/back/opt_driver.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/opt_work_area.h"
#include "sql/back/program_prologue.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"

namespace qbw {
namespace {

// Statement kinds.
constexpr int32_t kDeleteSearched = 22;
constexpr int32_t kDeletePositioned = 23;
constexpr int32_t kUpdateSearched = 24;
constexpr int32_t kUpdatePositioned = 25;
constexpr int32_t kInsert = 26;
// The compile context's statement kind of a DELETE of every row.
constexpr int32_t kDeleteAll = 10;

// Resume points of the data-change statements.
constexpr int32_t kResumeFromCopy = 17;    // UPDATE: the target's rows copied, read back
constexpr int32_t kResumeRowCurrent = 19;  // UPDATE: the target row is current
constexpr int32_t kResumeValuesDone = 20;
constexpr int32_t kResumeChecks = 21;
constexpr int32_t kResumeExtra = 25;  // the extra condition (a view's check option)
constexpr int32_t kResumeExtraDone = 26;
constexpr int32_t kResumeChange = 27;
constexpr int32_t kResumeSourceBegin = 41;  // the target view's query fills its table
constexpr int32_t kResumeSourceDone = 42;

// Run-time statuses of the check phases, in their order.
constexpr int32_t kCheckStatus[4] = {ERR_VALUE_LIES_OUTSIDE_RANGE, ERR_VALUE_BREAKS_DOMAIN_CHECK,
                                     ERR_ROW_BREAKS_CHECK_CONSTRAINT, ERR_NULL_VALUE_CANNOT_STORED};

int32_t TargetRef(SqlCompileCtx* ctx, int32_t target) {
  if (target > 0 && W(ctx, target, FRM_FORM) == 0 && W(ctx, target, FRM_BOUND) > 0)
    return W(ctx, target, FRM_BOUND);
  return target;
}

int32_t TargetOf(SqlCompileCtx* ctx, int32_t node) {
  return TargetRef(ctx, W(ctx, node, W(ctx, node, STN_KIND) == kInsert ? INS_TARGET : UPD_TARGET));
}

// The target's descriptor is written through.
void WriteAccess(SqlCompileCtx* ctx, int32_t descriptor) {
  reinterpret_cast<int32_t*>(qbstoptr(ctx, (descriptor - 1) * 4))[TDS_ACCESS] =
      interp::kAccessWrite;
}

// The row an UPDATE or DELETE is about to change, searched or positioned,
// goes into the transaction's read set first: the commit then fails when
// another transaction committed a change of that row since this one began,
// instead of the later commit silently undoing the earlier one, at every
// isolation level. At repeatable read the locked row also stands for the
// scan that found it, so that changes of other rows of the table no longer
// conflict. A positioned change's row is the cursor's, read again by its
// key into the target's record block before the run: the lock takes that
// key.
void LockTargetRow(SqlCompileCtx* ctx, int32_t descriptor) {
  if (qbhasinst(ctx) == 0) qbemit2(ctx, kOpLSR, descriptor);
}

// Whether a FROM list (its joined tables' operands too) reads table `id`.
bool ReadsTable(SqlCompileCtx* ctx, int32_t list, int32_t id) {
  std::vector<int32_t> items;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) items.push_back(W(ctx, c, CELL_VALUE));
  for (size_t k = 0; k < items.size() && k < 4096; ++k) {
    const int32_t item = items[k];
    if (item <= 0) continue;
    if (W(ctx, item, FRM_FORM) == 0) {
      const int32_t ref = W(ctx, item, FRM_BOUND);
      if (ref > 0 && W(ctx, ref, TRF_TABLE_ID) == id) return true;
    } else {
      items.push_back(W(ctx, item, FRM_CORRELATION));
      items.push_back(W(ctx, item, FRM_RIGHT));
    }
  }
  return false;
}

// Whether the rows an INSERT adds may meet its query while it reads: they
// are stored in the target, or a row-level instead trigger's body runs
// inside the query's loop. Statement-level instead triggers alone take the
// rows (kept in the new transition table) after the query's last row; the
// target is then a view whose rows nothing adds to (an INSERT ... SELECT
// from a view into itself through its trigger was refused).
bool AddsRowsWhileReading(SqlCompileCtx* ctx) {
  if (qbhasinst(ctx) == 0) return true;
  for (int32_t c = Qbe(ctx)->trigger_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t trigger = W(ctx, c, CELL_VALUE);
    if (W(ctx, trigger, TRG_TIMING) == kTriggerInstead && W(ctx, trigger, TRG_LEVEL) == 1)
      return true;
  }
  return false;
}

// Whether an assignment of `set` changes one of the `count` columns.
bool SetChanges(SqlCompileCtx* ctx, int32_t set, const int32_t* columns, int32_t count) {
  for (int32_t c = set; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t column = W(ctx, W(ctx, c, CELL_VALUE), ASG_TARGET);
    const int32_t id = column == 0 ? 0 : W(ctx, column, EXN_COLUMN_ID);
    if (id != 0 && std::find(columns, columns + count, id) != columns + count) return true;
  }
  return false;
}

// The columns of the table's own key into `columns`, their number (0 for a
// table without one).
int32_t OwnKeyColumns(SqlCompileCtx* ctx, int32_t target, int32_t columns[kOptKeyColumns]) {
  const int32_t table = W(ctx, target, TRF_IDENT);
  if (table <= 0) return 0;
  int32_t entry[kCiEntryWords] = {};
  int32_t count = 1;
  const int32_t status = qdgetcilist(ctx, table, entry, 0, &count);
  if (status < 0) qcfatal(ctx, status);
  if (status != 0 || count < 1 || entry[0] != kPathPrimary) return 0;
  const int32_t n = std::clamp(entry[2], 0, kOptKeyColumns);
  std::copy(entry + 15, entry + 15 + n, columns);
  return n;
}

// An UPDATE that reads its target along a key a SET changes would meet the
// rows it moved forward again. Along an index the target is read in its
// stored order instead (its conditions are tested on every row anyway);
// the stored order is the table's own key's, so a change of that key goes
// through the copy of its rows the optimizer gave it (refused without one).
// A unique access reads one row and meets none again.
void KeepIndexOfUpdate(SqlCompileCtx* ctx, int32_t target, int32_t set) {
  if (W(ctx, target, TRF_UNIQUE) != 0) return;
  const int32_t path = W(ctx, target, TRF_PATH);
  if (path != -1 && path != -2 && path != W(ctx, target, TRF_IDENT) &&
      SetChanges(ctx, set, &W(ctx, target, TRF_KEY_COLUMNS), kIndexKeyColumns)) {
    W(ctx, target, TRF_PATH) = -1;
    W(ctx, target, TRF_DIRECTION) = 0;
  }
  int32_t own[kOptKeyColumns] = {};
  const int32_t n = OwnKeyColumns(ctx, target, own);
  if (SetChanges(ctx, set, own, n) && W(ctx, target, TRF_UPDATE_COPY) == 0)
    NotBuilt(ctx, "QBE: qbtrav UPD");
}

void Prologue(SqlCompileCtx* ctx, int32_t node, int32_t statement_class) {
  QueryBlockFrame& f = Block(ctx);
  f.statement_class = statement_class;
  Clause(ctx, kClauseSelect);
  f.per_row_list = 0;
  f.level = 1;
  Qbe(ctx)->table.level_counter = 1;
  Qbe(ctx)->table.block_level = 1;
  qbprolog(ctx);
  qbemit3(ctx, kOpSDI, kDiagTarget, W(ctx, TargetOf(ctx, node), TRF_TABLE_ID));
  qbtrgcal(ctx, kTriggerBefore, kTriggerStatementLevel);
  qbspecial(ctx);
}

// The checks of one phase: the assignments' words 25, 24 (a list), the
// table's checks, the assignments' words 26.
std::vector<int32_t> PhaseChecks(SqlCompileCtx* ctx, int32_t assignments, int32_t table_checks,
                                 int32_t phase) {
  std::vector<int32_t> out;
  if (phase == 2) {
    for (int32_t c = table_checks; c != 0; c = W(ctx, c, CELL_NEXT))
      out.push_back(W(ctx, c, CELL_VALUE));
    return out;
  }
  for (int32_t c = assignments; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t a = W(ctx, c, CELL_VALUE);
    if (phase == 0 && W(ctx, a, ASG_RANGE) != 0) out.push_back(W(ctx, a, ASG_RANGE));
    if (phase == 3 && W(ctx, a, ASG_NULL_TEST) != 0) out.push_back(W(ctx, a, ASG_NULL_TEST));
    if (phase == 1) {
      for (int32_t d = W(ctx, a, ASG_DOMAIN_CHECKS); d != 0; d = W(ctx, d, CELL_NEXT))
        out.push_back(W(ctx, d, CELL_VALUE));
    }
  }
  return out;
}

// The four phases' checks, first to last. A check's expression holds when
// the row breaks it (the analysis gives the complement): it falls through
// to its END, and a row that meets it jumps past. An instead trigger takes
// the row in place of the table, whose checks it does not meet; its new
// transition table still holds the values assigned to the columns' types,
// so the first two phases stay: each value within its column's numeric
// range, and within its column's domain (the domain is the column's type).
void PushChecks(SqlCompileCtx* ctx, int32_t assignments, int32_t table_checks) {
  const int32_t last = qbhasinst(ctx) != 0 ? 1 : 3;
  for (int32_t phase = last; phase >= 0; --phase) {
    std::vector<int32_t> checks = PhaseChecks(ctx, assignments, table_checks, phase);
    for (size_t k = checks.size(); k-- > 0;) Push(ctx, kQbeRoutineCheck, 2 * phase, checks[k]);
  }
}

// An instead trigger's new row of a table without a key of its own: no
// INS gives it its internal key, so the row gets a number of the statement
// in the key's place before it is copied into the new transition table,
// whose key is the leading part of its row (rows alike there were one:
// INSERT ... SELECT of two rows through the view gave the trigger one).
void NumberInsteadRow(SqlCompileCtx* ctx, int32_t target, int32_t t) {
  constexpr int32_t kDigits = 10, kBytes = kDigits / 2 + 2;
  int32_t own[kOptKeyColumns] = {};
  if (qbhasinst(ctx) == 0 || W(ctx, target, TRF_KEY_LENGTH) < kBytes ||
      OwnKeyColumns(ctx, target, own) != 0)
    return;
  const int32_t number = qbstoal(ctx, kBytes);
  const value_descriptor d{number, kDigits, 0, 0};
  QbeWorkArea* w = Qbe(ctx);
  if (int_to_decimal(ByteSpan(w->storage, static_cast<size_t>(w->used)), d, 0) != 0)
    qcinterr(ctx, "QBE: qbtrav INS", ERR_BUILDER_CONSTANT);
  const int32_t one = qbintcon(ctx, 1);
  qbemit(ctx, kOpADD, 1, number, kDigits, one, 1);
  qbemit4(ctx, kOpMVB, (t - 1) * 4 + kTableDescriptorBytes, number, kBytes);
}

// The query that fills the temporary table a searched DELETE or UPDATE
// reads in its target's place (a view that is not updatable, changed by
// its instead trigger): the first of the change's chain; 0 none.
int32_t TargetSource(SqlCompileCtx* ctx, int32_t node) {
  const int32_t source = W(ctx, node, DCH_FIRST_QUERY);
  const int32_t table = FilledTable(ctx, source);
  return table > 0 && table == TargetOf(ctx, node) ? source : 0;
}

// Fills the target's table before its rows are read (pushed after them).
void PushTargetSource(SqlCompileCtx* ctx, int32_t node) {
  if (TargetSource(ctx, node) == 0) return;
  Push(ctx, kQbeRoutineStatement, kResumeSourceDone, node);
  Push(ctx, kQbeRoutineStatement, kResumeSourceBegin, node);
}

bool TargetSourceStep(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume == kResumeSourceBegin) BeginSource(ctx, TargetSource(ctx, node));
  if (resume == kResumeSourceDone) EndSource(ctx);
  return resume == kResumeSourceBegin || resume == kResumeSourceDone;
}

// The record operation with its triggers and the endings every change shares.
void Change(SqlCompileCtx* ctx, int32_t op, int32_t target, int32_t failed, bool loops) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t t = qbgttd(ctx, target);
  WriteAccess(ctx, t);
  // The row as it will be stored goes into the new transition table: an
  // insert's, and an update's once its stores are done.
  if (op == kOpINS) NumberInsteadRow(ctx, target, t);
  if (op == kOpINS || op == kOpUPD) qbtrgnew(ctx, t);
  if (op == kOpDEL) LockTargetRow(ctx, t);
  if (op == kOpDEL) qbtrgold(ctx, t, kCopyForDelete);
  qbtrgcal(ctx, kTriggerBefore, kTriggerRowLevel);
  EnsureLabel(ctx, &f.failure_label);
  if (qbhasinst(ctx) == 0) {
    const int32_t at = qbemit3(ctx, op, t, 0);
    qbfixup(ctx, f.failure_label, at, 2);
  } else {
    qbtrgcal(ctx, kTriggerInstead, kTriggerRowLevel);
  }
  qbemit1(ctx, kOpSIC);
  qbtrgcal(ctx, kTriggerAfter, kTriggerRowLevel);
  if (loops && f.restart_position > 0) JumpBack(ctx, f.restart_position);
  if (f.end_label != 0 || loops) qblabset(ctx, EnsureLabel(ctx, &f.end_label), qbcodepos(ctx));
  qbtrgcal(ctx, kTriggerInstead, kTriggerStatementLevel);
  qbtrgcal(ctx, kTriggerAfter, kTriggerStatementLevel);
  qbemit2(ctx, kOpEND, 0);
  qblabset(ctx, f.failure_label, qbcodepos(ctx));
  qbemit2(ctx, kOpEND, failed);
  QbeBlockState& b = State(ctx);
  if (b.extra_label != 0) {
    qblabset(ctx, b.extra_label, qbcodepos(ctx));
    qbemit2(ctx, kOpEND, ERR_ROW_LIES_OUTSIDE_VIEW);
    b.extra_label = 0;
  }
  qberrexits(ctx);
}

// After the check phases, the extra condition of an INSERT or UPDATE (the
// check condition of the view it changes through) over the row as it will
// be stored: a row it does not hold for (false or unknown) ends the
// statement with -10104. An instead trigger takes the row as it is.
void PushExtra(SqlCompileCtx* ctx, int32_t node, int32_t extra) {
  if (extra != 0 && qbhasinst(ctx) == 0) Push(ctx, kQbeRoutineStatement, kResumeExtra, node);
}

void Extra(SqlCompileCtx* ctx, int32_t node, int32_t extra, int32_t resume) {
  QbeBlockState& b = State(ctx);
  if (resume == kResumeExtra) {
    EnsureLabel(ctx, &b.extra_label);
    OpenCondition(ctx, qblabnew(ctx), b.extra_label);
    Clause(ctx, kClauseCondition);
    Push(ctx, kQbeRoutineStatement, kResumeExtraDone, node);
    Push(ctx, kQbeRoutineExpression, kResumeFirst, extra);
    return;
  }
  qblabset(ctx, Block(ctx).true_label, qbcodepos(ctx));
  CloseCondition(ctx);
}

void Insert(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QbeBlockState& b = State(ctx);
  // The rows come from a query only for INSERT ... SELECT: a VALUES list
  // that begins with a one-value subquery is one row of values, the
  // subquery's value computed where the value list is.
  const int32_t first = OptInsertSubquery(ctx, node);
  switch (resume) {
    case kResumeFirst:
      Prologue(ctx, node, kClassInsert);
      Push(ctx, kQbeRoutineStatement, kResumeValuesDone, node);
      if (first != 0) {
        // The values are built inside the query's loop, which the INSERT
        // closes. A query that reads the target would meet the rows it
        // adds; without its rows kept apart first (a temporary table, not
        // built here) it is refused rather than never ending.
        const int32_t query = W(ctx, first, EXN_OPERAND1);
        const int32_t table = W(ctx, TargetOf(ctx, node), TRF_TABLE_ID);
        if (query == 0 || W(ctx, query, STN_KIND) != 28 ||
            (AddsRowsWhileReading(ctx) && ReadsTable(ctx, W(ctx, query, QSP_FROM), table))) {
          NotBuilt(ctx, "QBE: qbtrav INS");
        }
        b.row_source = 1;
        Push(ctx, kQbeRoutineStatement, kResumeFirst, W(ctx, first, EXN_OPERAND1));
      } else {
        b.row_source = 0;
        Clause(ctx, kClauseValues);
        Push(ctx, kQbeRoutineList, kResumeFirst, W(ctx, node, INS_ASSIGNMENTS));
      }
      return;
    case kResumeValuesDone:
      Push(ctx, kQbeRoutineStatement, kResumeChange, node);
      PushExtra(ctx, node, W(ctx, node, INS_VIEW));
      PushChecks(ctx, W(ctx, node, INS_ASSIGNMENTS), W(ctx, node, INS_CHECKS));
      if (b.row_source == 1) {
        Clause(ctx, kClauseValues);
        Push(ctx, kQbeRoutineList, kResumeFirst, W(ctx, node, INS_ASSIGNMENTS));
      }
      return;
    case kResumeExtra:
    case kResumeExtraDone:
      Extra(ctx, node, W(ctx, node, INS_VIEW), resume);
      return;
    case kResumeChange:
      Change(ctx, kOpINS, TargetOf(ctx, node), ERR_DUPLICATE_KEY_TABLE_HOLDS, b.row_source == 1);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav INS");
  }
}

void Update(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t target = TargetOf(ctx, node);
  const int32_t set = W(ctx, node, UPD_SET);
  switch (resume) {
    case kResumeFirst:
      Prologue(ctx, node, kClassUpdate);
      if (W(ctx, node, STN_KIND) == kUpdatePositioned) {
        // The row is the cursor's, put into the target's record block
        // before the run: no table level of its own.
        Push(ctx, kQbeRoutineStatement, kResumeRowCurrent, node);
        return;
      }
      KeepIndexOfUpdate(ctx, target, set);
      Push(ctx, kQbeRoutineStatement, kResumeRowCurrent, node);
      if (W(ctx, target, TRF_UPDATE_COPY) != 0) {
        Push(ctx, kQbeRoutineStatement, kResumeFromCopy, node);
        StartUpdateCopy(ctx, target);
      }
      Push(ctx, kQbeRoutineFromElement, kResumeFirst, W(ctx, node, UPD_TARGET));
      PushTargetSource(ctx, node);
      return;
    case kResumeSourceBegin:
    case kResumeSourceDone:
      TargetSourceStep(ctx, node, resume);
      return;
    case kResumeFromCopy:
      UpdateFromCopy(ctx, target);
      return;
    case kResumeRowCurrent:
      Push(ctx, kQbeRoutineStatement, kResumeValuesDone, node);
      LockTargetRow(ctx, qbgttd(ctx, target));
      if (qbhasinst(ctx) == 0) qbemit2(ctx, kOpPFU, qbgttd(ctx, target));
      qbtrgold(ctx, qbgttd(ctx, target), kCopyForUpdate);
      // Every new value is computed from the old row before any is stored.
      Clause(ctx, kEvalPlain);
      for (int32_t c = set; c != 0; c = W(ctx, c, CELL_NEXT)) {
        Push(ctx, kQbeRoutineExpression, kResumeFirst, W(ctx, W(ctx, c, CELL_VALUE), ASG_VALUE));
      }
      return;
    case kResumeValuesDone: {
      // The values are copied apart from the row, and the stores move them
      // in from there (an assignment's place is its copy).
      for (int32_t c = set; c != 0; c = W(ctx, c, CELL_NEXT)) {
        const int32_t a = W(ctx, c, CELL_VALUE), v = W(ctx, a, ASG_VALUE);
        const int32_t type = W(ctx, v, EXN_TYPE);
        const int32_t code = type == 0 ? 0 : W(ctx, type, TD_CODE);
        const int32_t length = W(ctx, v, EXN_PLACE_LENGTH);
        const int32_t high = type == 0 ? 0 : W(ctx, type, TD_SCALE);
        const int32_t bytes = QbeStorageLength(code, length, high);
        const int32_t field_bytes = QbeVarying(code) ? QbeLengthFieldBytes(length) : 0;
        const int32_t copy = qbstoal(ctx, bytes + field_bytes);
        const int32_t field = field_bytes > 0 ? copy + bytes : -1;
        QbeMoveByType(ctx, code, copy, length, field, W(ctx, v, EXN_PLACE), length,
                      W(ctx, v, EXN_PLACE_FIELD), high);
        W(ctx, a, EXN_PLACE) = copy;
        W(ctx, a, EXN_PLACE_FIELD) = field;
        W(ctx, a, EXN_PLACE_LENGTH) = length;
      }
      Push(ctx, kQbeRoutineStatement, kResumeChange, node);
      PushExtra(ctx, node, W(ctx, node, UPD_VIEW));
      PushChecks(ctx, set, W(ctx, node, UPD_CHECKS));
      Clause(ctx, kClauseStore);
      Push(ctx, kQbeRoutineList, kResumeFirst, set);
      return;
    }
    case kResumeExtra:
    case kResumeExtraDone:
      Extra(ctx, node, W(ctx, node, UPD_VIEW), resume);
      return;
    case kResumeChange:
      (void)f;
      Change(ctx, kOpUPD, target, ERR_UPDATE_FAILED, true);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav UPD");
  }
}

void Delete(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  QueryBlockFrame& f = Block(ctx);
  const int32_t target = TargetOf(ctx, node);
  switch (resume) {
    case kResumeFirst: {
      Prologue(ctx, node, kClassDelete);
      if (W(ctx, node, STN_KIND) == kDeletePositioned) {
        // The cursor's row, put into the record block before the run.
        Change(ctx, kOpDEL, target, ERR_DELETE_FAILED, false);
        return;
      }
      // An instead trigger takes the place of the record operation: the
      // rows are read one by one for its transition table, and none is
      // deleted (emptied at once, the table lost every row under it).
      if (ctx->statement_kind != kDeleteAll || qbhasinst(ctx) != 0) {
        Push(ctx, kQbeRoutineStatement, kResumeChange, node);
        Push(ctx, kQbeRoutineFromElement, kResumeFirst, W(ctx, node, DLT_TARGET));
        PushTargetSource(ctx, node);
        return;
      }
      // Every row: the table emptied at once.
      const int32_t t = qbgttd(ctx, target);
      WriteAccess(ctx, t);
      if (W(ctx, target, TRF_TEMP_USE) == 1) {
        qbemit2(ctx, kOpDRP, t);
        qbtrgcal(ctx, kTriggerInstead, kTriggerStatementLevel);
        qbtrgcal(ctx, kTriggerAfter, kTriggerStatementLevel);
        qbemit2(ctx, kOpEND, 0);
        return;
      }
      const int32_t failed = EnsureLabel(ctx, &f.failure_label);
      qbfixup(ctx, failed, qbemit3(ctx, kOpDLA, t, 0), 2);
      qbtrgcal(ctx, kTriggerInstead, kTriggerStatementLevel);
      qbtrgcal(ctx, kTriggerAfter, kTriggerStatementLevel);
      qbemit2(ctx, kOpEND, 0);
      qblabset(ctx, failed, qbcodepos(ctx));
      qbtrgcal(ctx, kTriggerAfter, kTriggerStatementLevel);
      qbemit2(ctx, kOpEND, 1);
      return;
    }
    case kResumeChange:
      Change(ctx, kOpDEL, target, ERR_DELETE_FAILED, true);
      return;
    case kResumeSourceBegin:
    case kResumeSourceDone:
      TargetSourceStep(ctx, node, resume);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav DEL");
  }
}

// The target column (its number in the table) whose assignment holds the
// domain check `check`, 0 when none does.
int32_t DomainCheckColumn(SqlCompileCtx* ctx, int32_t check) {
  const int32_t node = W(ctx, Qbe(ctx)->root, STN_ROOT_TOP);
  const int32_t kind = node > 0 ? W(ctx, node, STN_KIND) : 0;
  if (kind != kInsert && kind != kUpdateSearched && kind != kUpdatePositioned) return 0;
  for (int32_t c = W(ctx, node, kind == kInsert ? INS_ASSIGNMENTS : UPD_SET); c != 0;
       c = W(ctx, c, CELL_NEXT)) {
    const int32_t a = W(ctx, c, CELL_VALUE);
    for (int32_t d = W(ctx, a, ASG_DOMAIN_CHECKS); d != 0; d = W(ctx, d, CELL_NEXT))
      if (W(ctx, d, CELL_VALUE) == check)
        return W(ctx, SemChangedColumn(ctx, W(ctx, a, ASG_TARGET)), EXN_COLUMN_ID);
  }
  return 0;
}

}  // namespace

void DataChange(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  switch (W(ctx, node, STN_KIND)) {
    case kInsert:
      Insert(ctx, node, resume);
      return;
    case kUpdateSearched:
    case kUpdatePositioned:
      Update(ctx, node, resume);
      return;
    case kDeleteSearched:
    case kDeletePositioned:
      Delete(ctx, node, resume);
      return;
    default:
      NotBuilt(ctx, "QBE: qbtrav UPD");
  }
}

// Routine 43 (a check) and routine 42 (a diagnostics item).
void CheckStep(SqlCompileCtx* ctx, int32_t check, int32_t resume) {
  const int32_t phase = resume / 2;
  if (phase < 0 || phase > 3) NotBuilt(ctx, "QBE: qbtrav INS");
  if (resume % 2 == 0) {
    OpenCondition(ctx, qblabnew(ctx), qblabnew(ctx));
    Clause(ctx, kClauseCondition);
    Push(ctx, kQbeRoutineCheck, resume + 1, check);
    Push(ctx, kQbeRoutineExpression, kResumeFirst, check);
    return;
  }
  QueryBlockFrame& f = Block(ctx);
  qblabset(ctx, f.true_label, qbcodepos(ctx));
  // A domain's check or a table check names its constraint; a domain's
  // check also the column whose value broke it.
  if ((phase == 1 || phase == 2) && W(ctx, check, EXN_CHECK_ID) > 0)
    qbemit3(ctx, kOpSDI, kDiagConstraint, W(ctx, check, EXN_CHECK_ID));
  if (phase == 1) {
    if (const int32_t column = DomainCheckColumn(ctx, check); column > 0)
      qbemit3(ctx, kOpSDI, kDiagColumn, column);
  }
  if (phase == 3 && W(ctx, check, EXN_KIND) == kExprIsNull) {
    const int32_t column = W(ctx, check, EXN_OPERAND1);
    if (column != 0 && W(ctx, column, EXN_KIND) == kExprColumnRef)
      qbemit3(ctx, kOpSDI, kDiagColumn, W(ctx, column, EXN_COLUMN_ID));
  }
  qbemit2(ctx, kOpEND, kCheckStatus[phase]);
  qblabset(ctx, f.false_label, qbcodepos(ctx));
  CloseCondition(ctx);
}

void DiagItem(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume == kQbeRoutineCheck || resume < 0) return;
  qbemit3(ctx, kOpSDI, resume, node);
}

void qbspecial(SqlCompileCtx*) {
  // The expression code fills each special register where it is used
  // (UOP at the use), so a statement needs none filled in its prologue.
}

void qbdatetime(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->timestamp_value < 0) w->timestamp_value = qbstoal(ctx, 26);
  qbemit3(ctx, kOpSDT, w->timestamp_value, 26);
}

}  // namespace qbw

int32_t QbeChangedTarget(SqlCompileCtx* ctx, int32_t node) {
  if (node <= 0) return 0;
  const int32_t kind = walk_words::W(ctx, node, STN_KIND);
  if (kind < qbw::kDeleteSearched || kind > qbw::kInsert) return 0;
  return qbw::TargetOf(ctx, node);
}
