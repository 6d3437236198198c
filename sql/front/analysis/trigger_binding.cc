// The triggers of a changed table: fetched one by one through the
// dictionary access layer when the target of an INSERT, UPDATE or DELETE
// is bound, each a trigger node on QueryBlockState's trigger list.
#include "sql/front/analysis/trigger_binding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

using walk_words::W;

namespace {

// The table attribute word that says the table has triggers.
constexpr int32_t kTableAttrHasTriggers = 16;
// The words of qdgettriggers' result that say whether the trigger keeps
// an old (and, next, a new) transition name.
constexpr int32_t kAnswerOldRows = 10;
// The word of a trigger node holding the dictionary's mark of an UPDATE OF
// list (the second of its three flags).
constexpr int32_t TRG_COLUMNS_MARK = TRG_FLAGS + 1;
constexpr int32_t kEventUpdate = 2;

// The statement's transition-table reference of word position `word`
// (old or new), made on first use with the table identifier -1 and put on
// the transition-table list; every trigger of the statement shares it.
int32_t TransitionTable(SqlCompileCtx* ctx, int32_t word, int32_t shared[2]) {
  int32_t& ref = shared[word == TRG_OLD_TABLE ? 0 : 1];
  if (ref != 0) return ref;
  ref = qqwsal(ctx, kTableRefWords * 4);
  std::memset(qqwsadr(ctx, ref), 0, kTableRefWords * 4);
  W(ctx, ref, TRF_TABLE_ID) = -1;
  W(ctx, ref, TRF_TRANSITION) = word == TRG_OLD_TABLE ? 1 : 2;
  QueryBlockState& q = ctx->query;
  q.transition_tables = qqlcat(ctx, q.transition_tables, qqlcons(ctx, 0, ref));
  return ref;
}

// The trigger's old and new transition words: a trigger that keeps a
// transition name reads the old (new) rows, a row trigger through the
// changed row, a statement trigger through a transition table. A use of the
// old ones sets the transition mark.
void TransitionWords(SqlCompileCtx* ctx, int32_t node, int32_t ref, const int32_t* result,
                     int32_t shared[2]) {
  bool row = result[3] != 0;
  for (int32_t k = 0; k < 2; ++k) {
    if (result[kAnswerOldRows + k] == 0) continue;
    if (row) {
      W(ctx, node, TRG_OLD_ROW + k) = ref;
    } else {
      W(ctx, node, TRG_OLD_TABLE + k) = TransitionTable(ctx, TRG_OLD_TABLE + k, shared);
    }
    if (k == 0) ctx->query.transition_mark = 1;
  }
}

// Whether the UPDATE OF list of trigger `node` names a column the SET list
// changes: each SET column followed down through the views it is changed
// through to the column of the trigger's table or view.
bool ChangesListedColumn(SqlCompileCtx* ctx, int32_t node, int32_t set_list) {
  const int32_t table = W(ctx, node, TRG_TABLE);
  for (int32_t c = set_list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t column = W(ctx, W(ctx, c, CELL_VALUE), ASG_TARGET);
    for (int32_t depth = 0; depth <= kSqlMaxViewDepth && column > 0; ++depth) {
      const int32_t ref = W(ctx, column, EXN_TABLE_REF);
      if (ref <= 0) break;
      if (W(ctx, ref, TRF_TABLE_ID) == table) {
        SqlColumnDesc d;
        int32_t status = qdgetcolumn(ctx, ref, table, nullptr, W(ctx, column, EXN_COLUMN_ID), &d);
        if (status < 0) qcfatal(ctx, status);
        if (status == 0) {
          status = qdtriggercolumn(ctx, W(ctx, node, TRG_ID), table, d.name);
          if (status < 0) qcfatal(ctx, status);
          if (status == 0) return true;
        }
        break;
      }
      if (!qmisview(ctx, ref)) break;
      const int32_t defining = qmviewcol(ctx, ref, W(ctx, column, EXN_COLUMN_ID));
      if (defining <= 0 || W(ctx, defining, EXN_KIND) != kExprColumnRef) break;
      column = defining;
    }
  }
  return false;
}

// `list` without the cells whose value `drop` says goes.
template <typename Drop>
int32_t Without(SqlCompileCtx* ctx, int32_t list, Drop drop) {
  int32_t kept = 0;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t value = W(ctx, c, CELL_VALUE);
    if (!drop(value)) kept = qqlcat(ctx, kept, qqlcons(ctx, 0, value));
  }
  return kept;
}

}  // namespace

void SemUpdateOfTriggers(SqlCompileCtx* ctx, int32_t set_list) {
  QueryBlockState& q = ctx->query;
  std::vector<int32_t> dropped;
  for (int32_t c = q.triggers; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t node = W(ctx, c, CELL_VALUE);
    if (W(ctx, node, TRG_EVENT) == kEventUpdate && W(ctx, node, TRG_COLUMNS_MARK) != 0 &&
        !ChangesListedColumn(ctx, node, set_list))
      dropped.push_back(node);
  }
  if (dropped.empty()) return;
  auto is_dropped = [&](int32_t node) {
    return std::find(dropped.begin(), dropped.end(), node) != dropped.end();
  };
  q.triggers = Without(ctx, q.triggers, is_dropped);
  q.call_status = Without(ctx, q.call_status, [&](int32_t call) {
    for (int32_t node : dropped)
      if (W(ctx, node, TRG_CALL) == call) return true;
    return false;
  });
  q.transition_tables = Without(ctx, q.transition_tables, [&](int32_t ref) {
    for (int32_t c = q.triggers; c != 0; c = W(ctx, c, CELL_NEXT)) {
      const int32_t node = W(ctx, c, CELL_VALUE);
      if (W(ctx, node, TRG_OLD_TABLE) == ref || W(ctx, node, TRG_NEW_TABLE) == ref) return false;
    }
    return true;
  });
}

void SemCollectTriggers(SqlCompileCtx* ctx, int32_t ref, bool attributes_current) {
  const SemContext& cur = ctx->query.context;
  int32_t event = qmflagtst(&cur, kFlagDelete) != 0   ? kFlagDelete
                  : qmflagtst(&cur, kFlagUpdate) != 0 ? kFlagUpdate
                  : qmflagtst(&cur, kFlagInsert) != 0 ? kFlagInsert
                                                      : 0;
  if (event == 0 || cur.w[SEM_LEVEL] != 0 || ctx->compile_mode == 6) return;
  if (attributes_current && W(ctx, ref, TRF_ATTRS + kTableAttrHasTriggers) == 0) return;
  int32_t table = W(ctx, ref, TRF_TABLE_ID);
  int32_t count = 0;
  int32_t shared[2] = {0, 0};
  for (int32_t n = 0; n < kMaxTriggers; ++n) {
    int32_t result[13] = {};
    int32_t status = qdgettriggers(ctx, table, event, result, &count);
    if (status < 0) qcfatal(ctx, status);
    if (status > 0 || count <= 0) return;
    int32_t node = TreeRecord(ctx, kTriggerWords, nullptr);
    W(ctx, node, TRG_ID) = result[0];
    for (int32_t i = 0; i < 7; ++i) W(ctx, node, TRG_TIMING + i) = result[2 + i];
    W(ctx, node, TRG_EVENT) = result[9];
    W(ctx, node, TRG_TABLE) = result[12];
    TransitionWords(ctx, node, ref, result, shared);
    int32_t call = TreeRecord(ctx, kCallStatusElementWords, nullptr);
    W(ctx, call, CSE_KIND) = kCallStatusTrigger;
    W(ctx, call, CSE_SYSID) = result[0];
    // A row trigger's old and new rows are the changed row itself; a
    // statement trigger's are its transition tables.
    bool row = result[3] != 0;
    W(ctx, call, CSE_TABLE1) = W(ctx, node, row ? TRG_OLD_ROW : TRG_OLD_TABLE);
    W(ctx, call, CSE_TABLE2) = W(ctx, node, row ? TRG_NEW_ROW : TRG_NEW_TABLE);
    if (row) W(ctx, call, CSE_ROWS) = 3;
    W(ctx, node, TRG_CALL) = call;
    ctx->query.triggers = qqlcat(ctx, ctx->query.triggers, qqlcons(ctx, 0, node));
    ctx->query.call_status = qqlcat(ctx, ctx->query.call_status, qqlcons(ctx, 0, call));
  }
}
