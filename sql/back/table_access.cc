// Table access of the builder's walk: a query block's FROM list as nested
// record loops, one level per table reference in FROM order (the first the
// outermost), each opened with its positioning instruction, advanced with
// the get instruction of its access method and filtered by its table's
// conditions; an exhausted level goes back to the get of the level around
// it, the outermost to the block's end. Also the moves of the select
// items into their output places.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/builder_walk_internal.h"
#include "sql/back/expr_support.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"

namespace qbw {
namespace {

// Access methods.
constexpr int32_t kScanForward = 0;
constexpr int32_t kScanBackward = 1;
constexpr int32_t kUniqueKey = 2;
constexpr int32_t kIndexForward = 3;
constexpr int32_t kIndexBackward = 4;
constexpr int32_t kUniqueIndex = 5;
constexpr int32_t kScrollable = 6;
constexpr int32_t kMadeUnique = 7;

// Routine 17's resume points.
constexpr int32_t kOpen = 37;
constexpr int32_t kGet = 5;
constexpr int32_t kClose = 6;
constexpr int32_t kConditions = 10;
constexpr int32_t kConditionsDone = 9;
constexpr int32_t kLevelDone = 11;
constexpr int32_t kRowDone = 12;
constexpr int32_t kFirstLevel = 16;
constexpr int32_t kOuterLevel = 31;
constexpr int32_t kSearchDone = 47;
constexpr int32_t kInnerSearchDone = 48;
constexpr int32_t kEntrySearchDone = 49;

// The key descriptor: the hint of the level's key-range compares.
constexpr int32_t kKeyDescriptorBytes = 40;
// Its direction word (its second) as ISP leaves it; ISN leaves 0.
constexpr int32_t kKeyBackward = 4;

// Descriptor word 21 of a table whose passed rows are locked.
constexpr int32_t kLockedRowsLid = 1;

bool HasIndex(SqlCompileCtx* ctx, int32_t ref) {
  const int32_t path = W(ctx, ref, TRF_PATH);
  return path != -1 && path != -2 && path != W(ctx, ref, TRF_IDENT);
}

int32_t ChooseMethod(SqlCompileCtx* ctx, int32_t ref) {
  if (Block(ctx).result_mode == 9) return kScrollable;
  const bool unique = W(ctx, ref, TRF_UNIQUE) != 0;
  const bool index = HasIndex(ctx, ref);
  const bool backward = W(ctx, ref, TRF_DIRECTION) == 1;
  if (unique) return index ? kUniqueIndex : kUniqueKey;
  if (index) return backward ? kIndexBackward : kIndexForward;
  if (backward) return kScanBackward;
  if (W(ctx, ref, TRF_IDENT) == -2) return kMadeUnique;
  return kScanForward;
}

bool UniqueMethod(int32_t method) {
  return method == kUniqueKey || method == kUniqueIndex;
}

// The type code of a node's value (0 none).
int32_t CodeOf(SqlCompileCtx* ctx, int32_t node) {
  const int32_t type = node > 0 ? W(ctx, node, EXN_TYPE) : 0;
  return type == 0 ? 0 : W(ctx, type, TD_CODE);
}

// The column's place in the record area the level's get reads its key
// from: every column of the row for a scan along the table's own key; an
// ascending key column of the index for an index path (a descending one
// is held there complemented, and read from the row).
bool InKeyArea(SqlCompileCtx* ctx, int32_t ref, int32_t column) {
  if (!HasIndex(ctx, ref)) return true;
  for (int32_t j = 0; j < kIndexKeyColumns; ++j) {
    if (W(ctx, ref, TRF_KEY_COLUMNS + j) != W(ctx, column, EXN_COLUMN_ID)) continue;
    return W(ctx, ref, TRF_KEY_DESCENDING + j) == 0;
  }
  return false;
}

// A range conjunct a key-range compare tests (mode 13): a comparison of a
// key column of the level's table, marked by the optimizer as a bound of
// the path's key, with a value of another table or a constant: numbers;
// fixed characters bounded by a fixed value and varying ones bounded by a
// literal (compared blank-extended, as the key's bytes are stored; the
// row's value is tested again by its predicate). When it fails it leaves
// in the key descriptor where the scan may go on.
bool Searchable(SqlCompileCtx* ctx, int32_t conjunct, int32_t ref) {
  const int32_t kind = W(ctx, conjunct, EXN_KIND);
  if (kind != kExprEq && (kind < kExprLt || kind > kExprGe)) return false;
  if (W(ctx, conjunct, EXN_RANGE_MARK) != 1) return false;
  // An ON condition's conjunct bounds only the inner table of its outer
  // join (a table alone on that side): it chooses that table's rows.
  if (const int32_t join = W(ctx, conjunct, EXN_JOIN_MARK); join != 0) {
    if (join < 0 || W(ctx, join, FRM_FORM) != 1 || W(ctx, join, FRM_NAME) == 0) return false;
    const int32_t inner = W(ctx, join, FRM_RIGHT);
    if (inner <= 0 || W(ctx, inner, FRM_FORM) != 0 || W(ctx, inner, FRM_BOUND) != ref) return false;
  }
  auto own = [&](int32_t node) {
    return node > 0 && W(ctx, node, EXN_KIND) == kExprColumnRef &&
           W(ctx, node, EXN_TABLE_REF) == ref;
  };
  const int32_t a = W(ctx, conjunct, EXN_OPERAND1), b = W(ctx, conjunct, EXN_OPERAND2);
  if (own(a) == own(b)) return false;
  const int32_t column = own(a) ? a : b, bound = own(a) ? b : a;
  if (!InKeyArea(ctx, ref, column)) return false;
  const int32_t code = CodeOf(ctx, column), other = CodeOf(ctx, bound);
  if (code >= 1 && code <= 3) return other >= 1 && other <= 3;
  // A LIKE's range bounds are padded with the lowest and highest byte and
  // compared blank-extended: they stay tests of the row.
  if (W(ctx, bound, EXN_KIND) == kExprLiteral && W(ctx, bound, EXN_KEY_RANGE_MARK) == 1)
    return false;
  if (code == 4) return other == 4 && W(ctx, bound, EXN_KIND) != kExprColumnRef;
  if (code == 8) return W(ctx, bound, EXN_KIND) == kExprLiteral;
  return false;
}

// A character bound is compared again on the row as its predicate
// compares: the key-range compare only moves the scan.
bool SearchedOnly(SqlCompileCtx* ctx, int32_t conjunct, int32_t ref) {
  if (!Searchable(ctx, conjunct, ref)) return false;
  const int32_t a = W(ctx, conjunct, EXN_OPERAND1);
  const int32_t code = CodeOf(ctx, a);
  return code >= 1 && code <= 3;
}

// Resume points of an outer join's last inner table (plus the join's
// place among those ending there) and of the join.
constexpr int32_t kOuterOnBase = 1000;
constexpr int32_t kOuterWhereBase = 2000;
constexpr int32_t kJoinBetween = 44;

// The tables of a FROM element in level order (a join's left operand's
// first).
void TablesOf(SqlCompileCtx* ctx, int32_t element, std::vector<int32_t>* refs) {
  std::vector<int32_t> stack{element};
  while (!stack.empty() && refs->size() < 4096) {
    const int32_t e = stack.back();
    stack.pop_back();
    if (e <= 0) continue;
    if (W(ctx, e, FRM_FORM) == 0) {
      refs->push_back(W(ctx, e, FRM_BOUND));
      continue;
    }
    stack.push_back(W(ctx, e, FRM_RIGHT));
    stack.push_back(W(ctx, e, FRM_CORRELATION));
  }
}

// The inner join whose right operand is the table `ref`, or null.
QbeJoin* InnerAt(SqlCompileCtx* ctx, int32_t ref) {
  const QbeBlockState& b = State(ctx);
  QbeJoin* joins = Qbe(ctx)->joins;
  for (int32_t k = b.join_first; k < b.join_first + b.join_count; ++k) {
    if (joins[k].outer == 0 && joins[k].right == ref) return &joins[k];
  }
  return nullptr;
}

// The outer join whose inner side holds the table `ref`, or null.
QbeJoin* OuterOf(SqlCompileCtx* ctx, int32_t ref) {
  const QbeBlockState& b = State(ctx);
  QbeJoin* joins = Qbe(ctx)->joins;
  for (int32_t k = b.join_first; k < b.join_first + b.join_count; ++k) {
    if (joins[k].outer == 0) continue;
    std::vector<int32_t> inner;
    TablesOf(ctx, W(ctx, joins[k].join, FRM_RIGHT), &inner);
    if (std::find(inner.begin(), inner.end(), ref) != inner.end()) return &joins[k];
  }
  return nullptr;
}

// The outer joins whose inner side holds the table `ref`, the outermost
// first (the order their inner sides open).
std::vector<QbeJoin*> OutersOf(SqlCompileCtx* ctx, int32_t ref) {
  std::vector<QbeJoin*> out;
  const QbeBlockState& b = State(ctx);
  QbeJoin* joins = Qbe(ctx)->joins;
  for (int32_t k = b.join_first; k < b.join_first + b.join_count; ++k) {
    if (joins[k].outer == 0) continue;
    std::vector<int32_t> inner;
    TablesOf(ctx, W(ctx, joins[k].join, FRM_RIGHT), &inner);
    if (std::find(inner.begin(), inner.end(), ref) != inner.end()) out.push_back(&joins[k]);
  }
  return out;
}

// The outer joins whose inner side ends with the table `ref`, the
// innermost first: their ON conditions are tested there in turn.
std::vector<QbeJoin*> OutersEndingAt(SqlCompileCtx* ctx, int32_t ref) {
  std::vector<QbeJoin*> out = OutersOf(ctx, ref);
  out.erase(std::remove_if(out.begin(), out.end(), [&](QbeJoin* j) { return j->right != ref; }),
            out.end());
  std::reverse(out.begin(), out.end());
  return out;
}

// A label bound to the restart of the level of `ref`, a table of outer
// joins' inner sides: one for all the outer joins ending there (labels are
// few: 1024 a statement).
int32_t RestartLabel(SqlCompileCtx* ctx, int32_t ref) {
  const std::vector<QbeJoin*> joins = OutersEndingAt(ctx, ref);
  for (QbeJoin* j : joins) {
    if (j->restart_label != 0) return j->restart_label;
  }
  const int32_t label = qblabnew(ctx);
  qblabset(ctx, label, Qbe(ctx)->table.restart_position);
  for (QbeJoin* j : joins) j->restart_label = label;
  return label;
}

// A jump to the restart of the level around an outer join's inner side,
// or to the block's end.
void ToOuterExit(SqlCompileCtx* ctx, const QbeJoin& j) {
  if (j.outer_exit > 0) {
    JumpBack(ctx, j.outer_exit);
  } else {
    JumpTo(ctx, BlockExitLabel(ctx));
  }
}

// The conjuncts of an AND tree.
void Conjuncts(SqlCompileCtx* ctx, int32_t tree, std::vector<int32_t>* out) {
  std::vector<int32_t> nodes{tree};
  while (!nodes.empty() && out->size() < 4096) {
    const int32_t n = nodes.back();
    nodes.pop_back();
    if (n <= 0) continue;
    if (W(ctx, n, EXN_KIND) == kExprAnd) {
      nodes.push_back(W(ctx, n, EXN_OPERAND2));
      nodes.push_back(W(ctx, n, EXN_OPERAND1));
    } else {
      out->push_back(n);
    }
  }
}

// Routine 1 on the conditions of `lists` (pushed last to first, so that
// they run in list order): a list whose conjuncts are all the WHERE's
// whole, else its WHERE conjuncts one by one. A conjunct an ON condition
// gave (join-marked) is tested with its ON condition at the join's right
// operand, never at a table of the preserved side, which it must not filter.
void PushUnmarked(SqlCompileCtx* ctx, const std::vector<int32_t>& lists) {
  std::vector<int32_t> tests;
  for (int32_t list : lists) {
    std::vector<int32_t> conjuncts;
    Conjuncts(ctx, list, &conjuncts);
    bool marked = false;
    for (int32_t c : conjuncts) marked = marked || W(ctx, c, EXN_JOIN_MARK) != 0;
    if (!marked) {
      if (list > 0) tests.push_back(list);
      continue;
    }
    for (int32_t c : conjuncts) {
      if (W(ctx, c, EXN_JOIN_MARK) == 0) tests.push_back(c);
    }
  }
  for (size_t k = tests.size(); k-- > 0;) Push(ctx, kQbeRoutineExpression, kResumeFirst, tests[k]);
}

int32_t Constant(SqlCompileCtx* ctx, int32_t value) {
  QbeWorkArea* w = Qbe(ctx);
  if (value == 1) {
    if (w->one_constant < 0) w->one_constant = qbintcon(ctx, 1);
    return w->one_constant;
  }
  return qbintcon(ctx, value);
}

// Resume 0 or 31: the level's access method and descriptors.
void Choose(SqlCompileCtx* ctx, int32_t ref, int32_t resume) {
  TableAccessFrame& t = Qbe(ctx)->table;
  t.innermost = resume == kResumeFirst ? 1 : 0;
  t.method = ChooseMethod(ctx, ref);
  t.table_ref = ref;
  t.table_descriptor = qbgttd(ctx, ref);
  t.index_descriptor = HasIndex(ctx, ref) ? qbidtd(ctx, ref, W(ctx, ref, TRF_PATH)) : 0;
  // A scan in the table's own key order with range conjuncts on that key
  // narrows itself: the key-range compares record in the 40-byte key
  // descriptor where the scan may go on, and SKP moves it there before the
  // next get. An inner table of an outer join is read in stored order, its
  // ranges tested on every row.
  t.key_descriptor = 0;
  const bool own_key = (t.method == kScanForward || t.method == kScanBackward) &&
                       W(ctx, ref, TRF_IDENT) > 0 &&
                       W(ctx, ref, TRF_PATH) == W(ctx, ref, TRF_IDENT);
  // An index whose entries carry more than their key (a catalog table's
  // trailing part behind it) is read from its start, its bounds tested on
  // each entry.
  const int32_t index_key = W(ctx, ref, TRF_INDEX_KEY_LENGTH);
  const bool index = (t.method == kIndexForward || t.method == kIndexBackward) &&
                     (index_key <= 0 || W(ctx, ref, TRF_INDEX_LENGTH) <= index_key);
  if (own_key || index) {
    std::vector<int32_t> range;
    Conjuncts(ctx, W(ctx, ref, TRF_RANGE_CONJUNCTS), &range);
    for (int32_t c : range) {
      if (Searchable(ctx, c, ref)) {
        t.key_descriptor = qbstoal4(ctx, kKeyDescriptorBytes) + 1;
        break;
      }
    }
  }
  t.restart_position = 0;
  t.no_lock = W(ctx, ref, TRF_TEMP_USE);
  State(ctx).count_only = 0;
}

// The first table level of a query statement's outermost block.
bool FirstOfQuery(SqlCompileCtx* ctx) {
  const QueryBlockFrame& f = Block(ctx);
  return f.statement_class == kClassQuery && f.level == 1 && Qbe(ctx)->table.level_counter == 1;
}

void PushSearches(SqlCompileCtx* ctx, int32_t ref);

// The level's key-range compares once before its first get, on the key
// the positioning cleared (the lowest key): the first bound that fails
// records in the key descriptor where the scan enters, and the SKP at the
// restart moves it there, so the first get reads at the bounds, not from
// the start of the table or index. Whether they hold or not, they go on
// to the restart; the compares behind the get test each row again. A
// backward scan's cleared key (the highest bytes) reads as a null, so it
// keeps its first get.
// A bound whose code may run twice before the level's first row: values,
// columns, parameters, their conversions and arithmetic. A subquery's
// block is walked once: its value is not computed again.
bool PlainBound(SqlCompileCtx* ctx, int32_t node, int32_t depth = 0) {
  if (node <= 0 || depth > 16) return false;
  switch (W(ctx, node, EXN_KIND)) {
    case kExprColumnRef:
    case kExprLiteral:
    case kExprHostParameter:
      return true;
    case kExprAdd:
    case kExprSubtract:
    case kExprMultiply:
    case kExprDivide:
      return PlainBound(ctx, W(ctx, node, EXN_OPERAND1), depth + 1) &&
             PlainBound(ctx, W(ctx, node, EXN_OPERAND2), depth + 1);
    case kExprPlusSign:
    case kExprMinusSign:
    case kExprCast:
    case kExprConversion:
      return PlainBound(ctx, W(ctx, node, EXN_OPERAND1), depth + 1);
    default:
      return false;
  }
}

void EnterAtBounds(SqlCompileCtx* ctx, int32_t ref) {
  std::vector<int32_t> range;
  Conjuncts(ctx, W(ctx, ref, TRF_RANGE_CONJUNCTS), &range);
  for (int32_t c : range) {
    if (!Searchable(ctx, c, ref)) continue;
    if (!PlainBound(ctx, W(ctx, c, EXN_OPERAND1)) || !PlainBound(ctx, W(ctx, c, EXN_OPERAND2)))
      return;
  }
  const int32_t entry = qblabnew(ctx);
  OpenCondition(ctx, entry, entry);
  Push(ctx, kQbeRoutineTable, kEntrySearchDone, ref);
  PushSearches(ctx, ref);
}

// Resume 37: the positioning instruction; a unique access moves its key's
// values into the key columns of the row area first.
void Open(SqlCompileCtx* ctx, int32_t ref) {
  QueryBlockFrame& f = Block(ctx);
  TableAccessFrame& t = Qbe(ctx)->table;
  switch (t.method) {
    case kScanForward:
    case kMadeUnique:
    case kScanBackward: {
      const bool backward = t.method == kScanBackward;
      if (t.key_descriptor != 0 && !FirstOfQuery(ctx)) {
        qbemit3(ctx, backward ? kOpISP : kOpISN, t.table_descriptor, t.key_descriptor);
        break;
      }
      // A query's first instruction tells the fetch request a query (IGN
      // or IGP): its key descriptor's direction word is set in the
      // storage image instead, its hint word starting clear as ISN and
      // ISP leave it (SKP clears it whenever it moved the scan).
      if (t.key_descriptor != 0 && backward) {
        const int32_t direction = kKeyBackward;
        std::memcpy(qbstoptr(ctx, t.key_descriptor * 4), &direction, 4);
      }
      qbemit2(ctx, backward ? kOpIGP : kOpIGN, t.table_descriptor);
      break;
    }
    case kIndexForward:
    case kIndexBackward: {
      // An index positioned by its key descriptor, as the own key is; at a
      // query's first level IGN or IGP, its descriptor's direction word set
      // in the image.
      const bool backward = t.method == kIndexBackward;
      if (t.key_descriptor != 0 && !FirstOfQuery(ctx)) {
        qbemit3(ctx, backward ? kOpISP : kOpISN, t.index_descriptor, t.key_descriptor);
        break;
      }
      if (t.key_descriptor != 0 && backward) {
        const int32_t direction = kKeyBackward;
        std::memcpy(qbstoptr(ctx, t.key_descriptor * 4), &direction, 4);
      }
      qbemit2(ctx, backward ? kOpIGP : kOpIGN, t.index_descriptor);
      break;
    }
    case kUniqueIndex:
      qbemit2(ctx, kOpIGN, t.index_descriptor);
      break;
    default:
      break;
  }
  // A one-value subquery's result starts null, its row flag at zero.
  if (t.level_counter == 1 && f.statement_class == kClassOneValue && State(ctx).value_shared == 0) {
    qbemit3(ctx, kOpSNV, f.value_place[0], State(ctx).value_bytes);
    QbeBlockState& b = State(ctx);
    if (b.flag_area < 0) b.flag_area = qbstoal(ctx, 2);
    qbemit3(ctx, kOpSZV, b.flag_area, 1);
  }
  Clause(ctx, kClauseKey);
  const int32_t key = W(ctx, ref, TRF_KEY_CONJUNCTS);
  if (UniqueMethod(t.method) && key != 0 && qbkeyeq(ctx, key) != 0)
    Push(ctx, kQbeRoutineExpression, kResumeFirst, key);
  if (t.key_descriptor != 0 && (t.method == kScanForward || t.method == kIndexForward))
    EnterAtBounds(ctx, ref);
}

// Resume 5: the get instruction, exiting to the enclosing level's get or,
// at the outermost level, to the block's end.
void Get(SqlCompileCtx* ctx) {
  QueryBlockFrame& f = Block(ctx);
  TableAccessFrame& t = Qbe(ctx)->table;
  const int32_t at = qbcodepos(ctx);
  if (const std::vector<QbeJoin*> outers = OutersOf(ctx, t.table_ref); !outers.empty()) {
    // A table of outer joins' inner sides, read in stored order. Its
    // restart: after an outer join's null row there is no next row to get,
    // the next one of the level around that join's inner side follows
    // (the outermost join's tested first).
    QbeJoin* first = nullptr;
    for (QbeJoin* j : outers) {
      if (t.table_ref != j->first) continue;
      if (first != nullptr) NotBuilt(ctx, "QBE: qbtrav");
      first = j;
      j->outer_exit = t.exit_target;
    }
    for (QbeJoin* j : outers) {
      const int32_t get = qblabnew(ctx);
      qbfixup(ctx, get, qbemit(ctx, kOpCBF, 1, j->flag, Constant(ctx, 2), 2, 0), 5);
      ToOuterExit(ctx, *j);
      qblabset(ctx, get, qbcodepos(ctx));
    }
    const bool index = t.method == kIndexForward;
    if (t.key_descriptor != 0)
      qbemit3(ctx, kOpSKP, index ? t.index_descriptor : t.table_descriptor, t.key_descriptor);
    const int32_t exit = first != nullptr ? 0 : qbreldisp(ctx, t.exit_target);
    const int32_t get = index ? qbemit4(ctx, kOpGNX, t.index_descriptor, t.table_descriptor, exit)
                              : qbemit3(ctx, kOpGNR, t.table_descriptor, exit);
    if (first != nullptr) {
      // The inner side exhausted: the null row when nothing matched.
      first->unmatched = qblabnew(ctx);
      qbfixup(ctx, first->unmatched, get, index ? 3 : 2);
    }
    t.restart_position = at;
    f.restart_position = at;
    Clause(ctx, kClauseCondition);
    return;
  }
  // The level's restart: the scan moved where a failed range left it.
  if (t.key_descriptor != 0) {
    const bool index = t.method == kIndexForward || t.method == kIndexBackward;
    qbemit3(ctx, kOpSKP, index ? t.index_descriptor : t.table_descriptor, t.key_descriptor);
  }
  const bool back = t.exit_target > 0;
  const int32_t exit = back ? qbreldisp(ctx, t.exit_target) : 0;
  int32_t operand = 2, get = 0;
  switch (t.method) {
    case kScanForward:
      get = qbemit3(ctx, kOpGNR, t.table_descriptor, exit);
      break;
    case kScanBackward:
      get = qbemit3(ctx, kOpGPR, t.table_descriptor, exit);
      break;
    case kUniqueKey:
      get = qbemit3(ctx, kOpGUR, t.table_descriptor, exit);
      break;
    case kMadeUnique:
      get = qbemit3(ctx, kOpFMS, t.table_descriptor, exit);
      break;
    case kIndexForward:
      get = qbemit4(ctx, kOpGNX, t.index_descriptor, t.table_descriptor, exit);
      operand = 3;
      break;
    case kIndexBackward:
      get = qbemit4(ctx, kOpGPX, t.index_descriptor, t.table_descriptor, exit);
      operand = 3;
      break;
    case kUniqueIndex:
      get = qbemit4(ctx, kOpGUX, t.index_descriptor, t.table_descriptor, exit);
      operand = 3;
      break;
    case kScrollable: {
      // The row of the number asked for (a null number: the last row's),
      // or none.
      auto& s = Qbe(ctx)->scroll;
      if (back || s.key_place < 0 || s.position < 0) NotBuilt(ctx, "QBE: qbtrav");
      s.last_label = qblabnew(ctx);
      s.none_label = qblabnew(ctx);
      qblabset(ctx, EnsureLabel(ctx, &s.test_label), at);
      qbfixup(ctx, s.last_label, qbemit4(ctx, kOpTVT, 1, s.position, 0), 3);
      if (s.lazy != 0) {
        // A row not numbered yet while the source has more: on with the
        // numbering, which comes back to the read.
        qbfixup(ctx, EnsureLabel(ctx, &s.read_label), qbemit4(ctx, kOpTVF, 1, s.filled_flag, 0), 3);
        if (s.fill_restart > 0) {
          JumpBackOnExit(ctx, qbemit(ctx, kOpCNF, 3, s.position, 10, s.count, 10, 0), 6,
                         s.fill_restart);
        }
      }
      qblabset(ctx, EnsureLabel(ctx, &s.read_label), qbcodepos(ctx));
      qbemit5(ctx, kOpMVN, s.key_place, 10, s.position, 10);
      qbfixup(ctx, s.none_label, qbemit3(ctx, kOpGUR, t.table_descriptor, 0), 2);
      // The cursor stands on the row's own row of its table, where a
      // positioned change finds it.
      CursorKey(ctx, FillingBlock(ctx, State(ctx).source), CursorKeyMove::kPutBack);
      t.restart_position = at;
      f.restart_position = at;
      Clause(ctx, kClauseCondition);
      return;
    }
    default:
      NotBuilt(ctx, "QBE: qbtrav");
  }
  if (!back) qbfixup(ctx, BlockExitLabel(ctx), get, operand);
  if (UniqueMethod(t.method)) {
    // A key column shorter than its value held only the value's leading
    // part: the row the get found matches only when the whole value does.
    int32_t exit_label = BlockExitLabel(ctx);
    if (back) {
      exit_label = qblabnew(ctx);
      qblabset(ctx, exit_label, t.exit_target);
    }
    QbeEmitKeyChecks(ctx, exit_label);
  }
  t.restart_position = at;
  if (!UniqueMethod(t.method)) f.restart_position = at;
  Clause(ctx, kClauseCondition);
}

// The level's conditions other than its key-range compares (all of them
// without a key descriptor), and an inner join's ON condition, tested at
// its right operand after the table's own.
void OtherConditions(SqlCompileCtx* ctx, int32_t ref, const QbeJoin* join, bool searched) {
  if (join != nullptr) {
    const int32_t on = W(ctx, join->join, FRM_ON);
    if (on > 0) Push(ctx, kQbeRoutineExpression, kResumeFirst, on);
  }
  if (!searched) {
    PushUnmarked(ctx, {W(ctx, ref, TRF_KEY_CONJUNCTS), W(ctx, ref, TRF_RANGE_CONJUNCTS),
                       W(ctx, ref, TRF_RESIDUAL)});
    return;
  }
  // A bound of the key's start stands in both lists: tested once.
  std::vector<int32_t> range, key, rest;
  Conjuncts(ctx, W(ctx, ref, TRF_RANGE_CONJUNCTS), &range);
  Conjuncts(ctx, W(ctx, ref, TRF_KEY_CONJUNCTS), &key);
  auto searched_bound = [&](int32_t c) {
    return SearchedOnly(ctx, c, ref) && std::find(range.begin(), range.end(), c) != range.end();
  };
  for (int32_t c : key) {
    if (!searched_bound(c) && W(ctx, c, EXN_JOIN_MARK) == 0) rest.push_back(c);
  }
  for (int32_t c : range) {
    if (!SearchedOnly(ctx, c, ref) && W(ctx, c, EXN_JOIN_MARK) == 0 &&
        std::find(rest.begin(), rest.end(), c) == rest.end()) {
      rest.push_back(c);
    }
  }
  PushUnmarked(ctx, {W(ctx, ref, TRF_RESIDUAL)});
  for (size_t k = rest.size(); k-- > 0;) Push(ctx, kQbeRoutineExpression, kResumeFirst, rest[k]);
}

// The level's key-range compares (clause 13), in list order.
void PushSearches(SqlCompileCtx* ctx, int32_t ref) {
  Clause(ctx, kEvalSearch);
  std::vector<int32_t> range;
  Conjuncts(ctx, W(ctx, ref, TRF_RANGE_CONJUNCTS), &range);
  for (size_t k = range.size(); k-- > 0;) {
    if (Searchable(ctx, range[k], ref)) Push(ctx, kQbeRoutineExpression, kResumeFirst, range[k]);
  }
}

// An outer join's inner table: the ON condition of the inner join whose
// right operand it is (the outer joins' follow at their inner sides' last
// table).
void InnerOn(SqlCompileCtx* ctx, int32_t ref) {
  Clause(ctx, kClauseCondition);
  const QbeJoin* join = InnerAt(ctx, ref);
  const int32_t on = join != nullptr ? W(ctx, join->join, FRM_ON) : 0;
  if (on > 0) Push(ctx, kQbeRoutineExpression, kResumeFirst, on);
}

// Resume 10: the level's conditions, each failing one going back for the
// next row (a unique access: to the level around it, or the block's end).
void Conditions(SqlCompileCtx* ctx, int32_t ref) {
  TableAccessFrame& t = Qbe(ctx)->table;
  Push(ctx, kQbeRoutineTable, kConditionsDone, ref);
  QbeJoin* join = InnerAt(ctx, ref);
  if (OuterOf(ctx, ref) != nullptr) {
    // On an outer join's inner side only the ON conditions choose rows:
    // an inner join's at its right table here, the outer joins' at their
    // inner sides' last table after it, in turn (kConditionsDone). The
    // WHERE's tests of the inner side's tables come after the outermost
    // join's match (or null row).
    const int32_t restart = RestartLabel(ctx, ref);
    OpenCondition(ctx, qblabnew(ctx), restart);
    if (t.key_descriptor != 0) {
      // The key-range compares first: a bound that fails moves the scan.
      Push(ctx, kQbeRoutineTable, kInnerSearchDone, ref);
      PushSearches(ctx, ref);
      return;
    }
    InnerOn(ctx, ref);
    return;
  }
  int32_t false_label = 0;
  if (!UniqueMethod(t.method)) {
    false_label = qblabnew(ctx);
    qblabset(ctx, false_label, t.restart_position);
  } else if (t.exit_target > 0) {
    false_label = qblabnew(ctx);
    qblabset(ctx, false_label, t.exit_target);
  } else {
    false_label = BlockExitLabel(ctx);
  }
  OpenCondition(ctx, qblabnew(ctx), false_label);
  if (t.key_descriptor != 0) {
    // The key-range compares first, then the other conditions.
    Push(ctx, kQbeRoutineTable, kSearchDone, ref);
    PushSearches(ctx, ref);
    return;
  }
  Clause(ctx, kClauseCondition);
  OtherConditions(ctx, ref, join, false);
}

// A table whose descriptor says so (its word 21 is 1) has each row the
// block passes locked into the transaction's read set, unless its
// reference reads it without row locks (mode word 1): at the innermost
// level, for its own table and for each table of the levels around it in
// the same block.
void LockPassedRows(SqlCompileCtx* ctx) {
  const TableAccessFrame& own = Qbe(ctx)->table;
  TableAccessFrame t = own;
  int32_t status = 0;
  for (int32_t distance = 0; distance <= kQbeTableStackSlots && status == 0; ++distance) {
    if (distance > 0) qbspeek(ctx, distance, &t, &status);
    if (status != 0 || t.block_level != own.block_level) break;
    if (t.table_descriptor <= 0 || t.no_lock == 1) continue;
    const int32_t* d =
        reinterpret_cast<const int32_t*>(qbstoptr(ctx, (t.table_descriptor - 1) * 4));
    if (d[TDS_LID] == kLockedRowsLid) qbemit2(ctx, kOpLSR, t.table_descriptor);
  }
}

void LevelDone(SqlCompileCtx* ctx, int32_t ref) {
  QueryBlockFrame& f = Block(ctx);
  TableAccessFrame& t = Qbe(ctx)->table;
  if (t.innermost != 0) {
    LockPassedRows(ctx);
    ReadingRow(ctx, ref);
    Clause(ctx, kClauseRow);
    Push(ctx, kQbeRoutineTable, kRowDone, ref);
    if (State(ctx).aggregate != 0) {
      AggregateRow(ctx, State(ctx).query);
      return;
    }
    if (State(ctx).grouped != 0) {
      // The key, then the group's choreography; the fed row goes back to
      // the restart itself.
      GroupingRow(ctx, State(ctx).query);
      return;
    }
    if (f.statement_class != kClassTruth && f.select_list != 0)
      Push(ctx, kQbeRoutineSelectList, kResumeFirst, f.select_list);
    return;
  }
  // The next level starts with a fresh frame; it goes back to this level's
  // get when it is exhausted (past a unique access, to where this one does).
  const int32_t method = t.method, carried = t.exit_target;
  qbspush(ctx);
  Qbe(ctx)->table.exit_target = UniqueMethod(method) ? carried : f.restart_position;
}

// The n-th outer join (innermost first) whose inner side ends with `ref`:
// its ON condition chooses the matching rows, failing back to the level's
// restart; with none left, the level is done.
void OuterOn(SqlCompileCtx* ctx, int32_t ref, int32_t n) {
  const std::vector<QbeJoin*> joins = OutersEndingAt(ctx, ref);
  if (n >= static_cast<int32_t>(joins.size())) {
    Push(ctx, kQbeRoutineTable, kLevelDone, ref);
    return;
  }
  OpenCondition(ctx, qblabnew(ctx), RestartLabel(ctx, ref));
  Clause(ctx, kClauseCondition);
  Push(ctx, kQbeRoutineTable, kOuterOnBase + n, ref);
  const int32_t on = W(ctx, joins[n]->join, FRM_ON);
  if (on > 0) Push(ctx, kQbeRoutineExpression, kResumeFirst, on);
}

// The n-th outer join ending at `ref` matched (its flag 1); its null row
// joins here too. The WHERE's tests of the tables whose outermost outer
// join it is follow, then the next outer join's ON condition.
void OuterMatched(SqlCompileCtx* ctx, int32_t ref, int32_t n) {
  const std::vector<QbeJoin*> joins = OutersEndingAt(ctx, ref);
  if (n >= static_cast<int32_t>(joins.size())) NotBuilt(ctx, "QBE: qbtrav");
  QbeJoin* j = joins[n];
  qbemit5(ctx, kOpMVN, j->flag, 1, Constant(ctx, 1), 1);
  j->body = qblabnew(ctx);
  qblabset(ctx, j->body, qbcodepos(ctx));
  OpenCondition(ctx, qblabnew(ctx), RestartLabel(ctx, ref));
  Push(ctx, kQbeRoutineTable, kOuterWhereBase + n + 1, ref);
  std::vector<int32_t> inner, lists;
  TablesOf(ctx, W(ctx, j->join, FRM_RIGHT), &inner);
  for (int32_t r : inner) {
    if (OutersOf(ctx, r).front() != j) continue;
    for (int32_t word : {TRF_KEY_CONJUNCTS, TRF_RANGE_CONJUNCTS, TRF_RESIDUAL})
      lists.push_back(W(ctx, r, word));
  }
  PushUnmarked(ctx, lists);
}

}  // namespace

void FromList(SqlCompileCtx* ctx, int32_t list, int32_t resume) {
  if (resume != kResumeFirst) NotBuilt(ctx, "QBE: qbtrav");
  std::vector<int32_t> elements;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT))
    elements.push_back(W(ctx, c, CELL_VALUE));
  for (int32_t e : elements) Push(ctx, kQbeRoutineFromElement, kFirstLevel, e);
  for (size_t k = elements.size(); k-- > 0;) {
    Push(ctx, kQbeRoutineFromElement, k + 1 == elements.size() ? kResumeFirst : kOuterLevel,
         elements[k]);
  }
}

void FromElement(SqlCompileCtx* ctx, int32_t element, int32_t resume) {
  if (W(ctx, element, FRM_FORM) != 0) {
    Push(ctx, kQbeRoutineJoin, resume, element);
    return;
  }
  const int32_t ref = W(ctx, element, FRM_BOUND);
  if (resume == kFirstLevel) {
    Push(ctx, kQbeRoutineTable, kFirstLevel, ref);
    return;
  }
  Push(ctx, kQbeRoutineTable, kClose, ref);
  Push(ctx, kQbeRoutineTable, kGet, ref);
  Push(ctx, kQbeRoutineTable, kOpen, ref);
  Push(ctx, kQbeRoutineTable, resume, ref);
}

void TableLevel(SqlCompileCtx* ctx, int32_t ref, int32_t resume) {
  switch (resume) {
    case kResumeFirst:
    case kOuterLevel:
      Choose(ctx, ref, resume);
      return;
    case kOpen:
      Open(ctx, ref);
      return;
    case kGet:
      Get(ctx);
      return;
    case kClose:
      ReadingGroupedRow(ctx, ref);
      Clause(ctx, kClauseCondition);
      Push(ctx, kQbeRoutineTable, kConditions, ref);
      return;
    case kConditions:
      Conditions(ctx, ref);
      return;
    case kSearchDone:
      Clause(ctx, kClauseCondition);
      OtherConditions(ctx, ref, InnerAt(ctx, ref), true);
      return;
    case kInnerSearchDone:
      InnerOn(ctx, ref);
      return;
    case kEntrySearchDone:
      qblabset(ctx, Block(ctx).true_label, qbcodepos(ctx));
      CloseCondition(ctx);
      Clause(ctx, kClauseKey);
      return;
    case kConditionsDone:
      qblabset(ctx, Block(ctx).true_label, qbcodepos(ctx));
      CloseCondition(ctx);
      Clause(ctx, kClauseCondition);
      if (!OutersEndingAt(ctx, ref).empty()) {
        OuterOn(ctx, ref, 0);
        return;
      }
      Push(ctx, kQbeRoutineTable, kLevelDone, ref);
      return;
    case kLevelDone:
      LevelDone(ctx, ref);
      return;
    case kRowDone:
      if (State(ctx).aggregate != 0) {
        AggregateRowDone(ctx);
      } else if (Block(ctx).statement_class == kClassTemporary) {
        FillingRowDone(ctx);
      }
      // A truth-value subquery found its row: it leaves behind its block.
      if (Block(ctx).statement_class == kClassTruth)
        JumpTo(ctx, EnsureLabel(ctx, &Block(ctx).end_label));
      return;
    case kFirstLevel:
      if (Qbe(ctx)->table.level_counter != 1) {
        qbspop(ctx);
      } else {
        Clause(ctx, kClauseFirstLevel);
      }
      return;
    default:
      if (resume >= kOuterOnBase && resume < kOuterOnBase + kQbeJoins) {
        qblabset(ctx, Block(ctx).true_label, qbcodepos(ctx));
        CloseCondition(ctx);
        Clause(ctx, kClauseCondition);
        OuterMatched(ctx, ref, resume - kOuterOnBase);
        return;
      }
      if (resume >= kOuterWhereBase && resume < kOuterWhereBase + kQbeJoins) {
        qblabset(ctx, Block(ctx).true_label, qbcodepos(ctx));
        CloseCondition(ctx);
        Clause(ctx, kClauseCondition);
        OuterOn(ctx, ref, resume - kOuterWhereBase);
        return;
      }
      NotBuilt(ctx, "QBE: qbtrav");
  }
}

// A joined table: the levels of its left operand (a table or a joined
// table, as joins nest to the left), then those of its right operand. An
// inner join's ON condition is tested at its right operand, a table. An
// outer join's right operand is its inner side, a table or an inner join
// of tables, whose rows the ON condition matches at its last table; when
// its first table is exhausted without a match it gives one row of nulls.
// A RIGHT JOIN's operands stand turned round in its node (word 12 is the
// preserved one), so it is built as a LEFT JOIN.
void JoinedTable(SqlCompileCtx* ctx, int32_t join, int32_t resume) {
  QbeBlockState& b = State(ctx);
  const int32_t left = W(ctx, join, FRM_CORRELATION), right = W(ctx, join, FRM_RIGHT);
  const int32_t type = W(ctx, join, FRM_NAME);
  // The join type (word 11): 0 inner, 1 LEFT, 2 RIGHT. The grammar nests
  // joins to the left, so only a RIGHT JOIN whose written left operand is
  // a join has a joined right operand: an inner side of inner joins is
  // built; one holding an outer join is not (its null rows would have to
  // pass an outer join's WHERE tests twice over).
  if (left <= 0 || right <= 0 || type < 0 || type > 2) NotBuilt(ctx, "QBE: qbtrav");
  if (W(ctx, right, FRM_FORM) != 0) {
    if (type == 0) NotBuilt(ctx, "QBE: qbtrav");
    std::vector<int32_t> stack{right};
    while (!stack.empty()) {
      const int32_t e = stack.back();
      stack.pop_back();
      if (e <= 0 || W(ctx, e, FRM_FORM) == 0) continue;
      if (W(ctx, W(ctx, e, FRM_RIGHT), FRM_FORM) != 0 && W(ctx, e, FRM_NAME) == 0)
        NotBuilt(ctx, "QBE: qbtrav");
      stack.push_back(W(ctx, e, FRM_CORRELATION));
    }
  }
  std::vector<int32_t> inner;
  TablesOf(ctx, right, &inner);
  if (inner.empty()) NotBuilt(ctx, "QBE: qbtrav");
  switch (resume) {
    case kResumeFirst:
    case kOuterLevel:
      Push(ctx, kQbeRoutineFromElement, resume, right);
      Push(ctx, kQbeRoutineJoin, kJoinBetween, join);
      Push(ctx, kQbeRoutineFromElement, kOuterLevel, left);
      return;
    case kJoinBetween: {
      // The left operand's row is current: no row of the right one
      // matched it yet.
      if (b.join_first + b.join_count >= kQbeJoins) qclimerr(ctx, ERR_BUILDER_QUERY_STACK_FULL, "");
      QbeJoin& j = Qbe(ctx)->joins[b.join_first + b.join_count++];
      j = QbeJoin{join, inner.back(), inner.front(), type != 0 ? 1 : 0, -1, 0, 0, 0, 0};
      if (type == 0) return;
      // The inner side is read in stored order or, one table read by its
      // own key or an index, along that key from where the key conditions
      // put it (its unique access a range of one key: the level comes back
      // to its get, which ends the range). Its null row nulls the table's
      // row area and the index's entry, where its key columns are read.
      j.flag = qbstoal(ctx, 2);
      qbemit3(ctx, kOpSZV, j.flag, 1);
      for (int32_t r : inner) {
        const int32_t path = W(ctx, r, TRF_PATH);
        const bool own_key = inner.size() == 1 && W(ctx, r, TRF_IDENT) > 0 &&
                             (path == W(ctx, r, TRF_IDENT) || HasIndex(ctx, r));
        if (own_key && W(ctx, r, TRF_UNIQUE) != 0) {
          std::vector<int32_t> key;
          Conjuncts(ctx, W(ctx, r, TRF_KEY_CONJUNCTS), &key);
          for (int32_t c : key) W(ctx, c, EXN_RANGE_MARK) = 1;
          if (W(ctx, r, TRF_RANGE_CONJUNCTS) == 0)
            W(ctx, r, TRF_RANGE_CONJUNCTS) = W(ctx, r, TRF_KEY_CONJUNCTS);
        }
        if (!own_key) W(ctx, r, TRF_PATH) = -1;
        W(ctx, r, TRF_UNIQUE) = 0;
        W(ctx, r, TRF_DIRECTION) = 0;
      }
      return;
    }
    case kFirstLevel: {
      // Closing. An outer join's inner side exhausted, out of the rows'
      // way: without a match, its row of nulls goes through the WHERE's
      // tests.
      QbeJoin* j = nullptr;
      for (QbeJoin* o : OutersOf(ctx, inner.front())) {
        if (o->join == join) j = o;
      }
      if (j != nullptr) {
        const int32_t over = qblabnew(ctx);
        JumpTo(ctx, over);
        qblabset(ctx, j->unmatched, qbcodepos(ctx));
        const int32_t nulls = qblabnew(ctx);
        qbfixup(ctx, nulls, qbemit(ctx, kOpCBF, 1, j->flag, Constant(ctx, 1), 2, 0), 5);
        ToOuterExit(ctx, *j);
        qblabset(ctx, nulls, qbcodepos(ctx));
        for (int32_t r : inner) {
          const int32_t row = (qbgttd(ctx, r) - 1) * 4 + kTableDescriptorBytes;
          const int32_t bytes =
              W(ctx, r, TRF_ROW_BYTES) > 0 ? W(ctx, r, TRF_ROW_BYTES) : kDefaultRowBytes;
          qbemit3(ctx, kOpFreshFill, row, bytes);
          // A table read along an index: the index's entry, where its key
          // columns are read, is null too.
          if (HasIndex(ctx, r)) {
            const int32_t ix = qbidtd(ctx, r, W(ctx, r, TRF_PATH));
            const int32_t length = W(ctx, r, TRF_INDEX_LENGTH);
            if (length > 0)
              qbemit3(ctx, kOpFreshFill, (ix - 1) * 4 + kTableDescriptorBytes, length);
          }
        }
        qbemit5(ctx, kOpMVN, j->flag, 1, Constant(ctx, 2), 1);
        JumpTo(ctx, j->body);
        qblabset(ctx, over, qbcodepos(ctx));
      }
      Push(ctx, kQbeRoutineFromElement, kFirstLevel, left);
      Push(ctx, kQbeRoutineFromElement, kFirstLevel, right);
      return;
    }
    default:
      NotBuilt(ctx, "QBE: qbtrav");
  }
}

}  // namespace qbw

int32_t qbplain(SqlCompileCtx* ctx, int32_t element) {
  using qbw::W;
  if (element == 0) return 0;
  if (W(ctx, element, FRM_FORM) == 0) {
    const int32_t ref = W(ctx, element, FRM_BOUND);
    return ref != 0 && W(ctx, ref, TRF_UNIQUE) != 0 ? 1 : 0;
  }
  return qbplain(ctx, W(ctx, element, FRM_CORRELATION)) != 0 &&
                 qbplain(ctx, W(ctx, element, FRM_RIGHT)) != 0
             ? 1
             : 0;
}

namespace qbw {

void qbselmv(SqlCompileCtx* ctx, int32_t) {
  QbeWorkArea* w = Qbe(ctx);
  for (int32_t k = 0; k < w->output_count; ++k) {
    const QbeOutputItem& out = w->outputs[k];
    const int32_t value = ItemValue(ctx, out.item);
    const int32_t from = W(ctx, value, EXN_PLACE);
    if (from == out.offset) continue;
    if (W(ctx, value, EXN_KIND) == kExprNull) {
      qbemit3(ctx, kOpSNV, out.offset, QbeStorageLength(out.type_code, out.length, out.high));
      if (out.field >= 0) qbemit3(ctx, kOpSNV, out.field, QbeLengthFieldBytes(out.length));
      continue;
    }
    QbeMoveByType(ctx, out.type_code, out.offset, out.length, out.field, from,
                  W(ctx, value, EXN_PLACE_LENGTH), W(ctx, value, EXN_PLACE_FIELD), out.high);
    // A CHAR column's value under a varying result column leaves its
    // padding behind, as in a set operation kept in a table.
    if (out.field >= 0 && qbe::PaddedFixed(ctx, value, out.type_code))
      qbe::DropTrailingBlanks(ctx, QbeValue{out.offset, out.field, out.length},
                              out.type_code == 35);
  }
}

int32_t qbkeyeq(SqlCompileCtx* ctx, int32_t condition) {
  // Every conjunct of the key condition an equality (kind 10).
  std::vector<int32_t> nodes{condition};
  while (!nodes.empty()) {
    const int32_t n = nodes.back();
    nodes.pop_back();
    if (n == 0) return 0;
    const int32_t kind = W(ctx, n, EXN_KIND);
    if (kind == kExprAnd) {
      nodes.push_back(W(ctx, n, EXN_OPERAND1));
      nodes.push_back(W(ctx, n, EXN_OPERAND2));
    } else if (kind != kExprEq) {
      return 0;
    }
  }
  return 1;
}

void qbcolsto(SqlCompileCtx* ctx, int32_t columns) {
  for (int32_t c = columns; c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t column = W(ctx, c, CELL_VALUE);
    const int32_t type = W(ctx, column, EXN_TYPE);
    const int32_t code = type == 0 ? 0 : W(ctx, type, TD_CODE);
    const int32_t length = type == 0 ? 0 : W(ctx, type, TD_LENGTH);
    const int32_t offset = qbstoal(ctx, QbeStorageLength(code, length));
    W(ctx, column, EXN_PLACE) = offset;
    W(ctx, column, EXN_PLACE_FIELD) =
        QbeVarying(code) ? qbstoal(ctx, QbeLengthFieldBytes(length)) : -1;
    W(ctx, column, EXN_PLACE_LENGTH) = length;
  }
}

}  // namespace qbw
