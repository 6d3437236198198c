// Restriction analysis (opt_restrictions.h): the frames of analysed
// expressions, the comparison formulas and the conjunct table. Statistics
// from the catalog may be anything; a formula's result that is no number
// counts as knowing nothing (0.51) and every selectivity is held in 0..1.
#include "sql/back/opt_restrictions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/sql_types.h"

namespace {

constexpr const char* kQorsem = "QOP: qorsem";

using walk_words::W;

// NaN maps to 0 here, while Comparison maps a NaN formula result to 0.51.
double Clamp01(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, 0.0, 1.0);
}

// OptStatsOf turns a distinct count below 1 into -1, so such statistics fail this test.
bool Known(const OptColumnStats& s) {
  return s.present && s.distinct >= 1;
}
// OptStatsOf stores -1 for both bounds when there is no usable range, so a missing range is
// treated as a single value and fails here.
bool Ranged(const OptColumnStats& s) {
  return s.present && s.high != s.low;
}

// The part of X's range that Y's range overlaps.
double Overlap(const OptColumnStats& x, const OptColumnStats& y) {
  // Example: x = [0,100], y = [50,200]: (50-0)/100 = 0.5, and (100-200)/100 clamps to 0, so the
  // overlap is 1 - 0.5 - 0 = 0.5. Its callers reach it only with ranged statistics on both sides.
  double span = x.high - x.low;
  return Clamp01(1.0 - Clamp01(qcfdiv(y.low - x.low, span)) -
                 Clamp01(qcfdiv(x.high - y.high, span)));
}

// Example with both known and ranged, x = [0,100] with 10 distinct and y = [50,200] with 30:
// Overlap(x,y) = 0.5, divided by 30 gives 0.0167; Overlap(y,x) = 0.333, divided by 10 gives
// 0.0333. The result is the smaller, 0.0167. If only one side is usable, it falls back to 1 over
// the larger distinct count.
double EqualColumns(const OptColumnStats& x, const OptColumnStats& y) {
  if (!Known(x) && !Known(y)) return 0.001;
  if (Known(x) && Known(y) && Ranged(x) && Ranged(y)) {
    return std::min(qcfdiv(Overlap(x, y), y.distinct), qcfdiv(Overlap(y, x), x.distinct));
  }
  return qcfdiv(1.0, std::max(x.distinct, y.distinct));
}

// Example: x = [0,100], y = [50,200]: (0.333/2 + 100/150) * 0.5 + 50/100 = 0.833 * 0.5 + 0.5 =
// 0.917. Without a range on both sides, it is the fixed 0.51.
double Below(const OptColumnStats& x, const OptColumnStats& y) {
  if (!Ranged(x) || !Ranged(y)) return 0.51;
  double s =
      (Overlap(y, x) / 2 + Clamp01(qcfdiv(y.high - x.high, y.high - y.low))) * Overlap(x, y) +
      Clamp01(qcfdiv(y.low - x.low, x.high - x.low));
  return Clamp01(s);
}

// A CASE result counts as a plain value for every class test.
int32_t Class(const OptFrame& f) {
  return f.w[FRM_CLASS] == kFrameCase ? kFrameValue : f.w[FRM_CLASS];
}

// A literal, or a value a scan can bound a key with (a host parameter).
bool BoundValue(const OptFrame& f) {
  // OptPushLeaf leaves the flag at 0 only for a host parameter. ChargeBlock and Comparison set it
  // to 1 for a subquery's value, so that value never bounds a key.
  return Class(f) == kFrameLiteral || (Class(f) == kFrameValue && f.w[FRM_VAL_FLAG] == 0);
}

// Null when the level is out of range or no conjunct is open there. Callers then record no key
// information.
OptPredEntry* OpenEntry(OptWorkArea& wa, int32_t level) {
  if (level < 0 || level >= kOptMaxLevels) return nullptr;
  OptBlockRec& b = wa.block[level];
  if (b.open_conjunct == 0) return nullptr;
  return &wa.conjunct[b.open_entry];
}

// A predicate frame over one fresh graph node.
OptFrame PredicateFrame(SqlCompileCtx* ctx, OptWorkArea& wa, float cost, double low, double high,
                        int32_t table, int32_t column) {
  // The negated tests also reject NaN bounds. The node stores -1 as table and column when the
  // predicate bounds no column.
  if (!(low >= 0.0 && low <= 1.0) || !(high >= 0.0 && high <= 1.0))
    qcinterr(ctx, kQorsem, ERR_SELECTIVITY_OUT_OF_RANGE);
  OptFrame f = NewFrame(kFramePredicate);
  SetFrameCost(&f, cost);
  int32_t g = OptPoolTake(ctx, &wa.pool);
  OptGraphNode& n = wa.pool.node[g];
  n.state = table;
  n.column = column;
  n.low = static_cast<float>(low);
  n.high = static_cast<float>(high);
  OptSetInit(FrameNodes(&f), kOptSet67);
  OptSetAdd(FrameNodes(&f), g);
  return f;
}

// Frees the graph nodes of a predicate frame whose value an expression
// uses but does not carry on.
void Drop(SqlCompileCtx* ctx, OptWorkArea& wa, const OptFrame& f) {
  // Other frame classes hold no pool nodes.
  if (f.w[FRM_CLASS] == kFramePredicate) OptPoolFreeSet(ctx, &wa.pool, FrameNodes(&f));
}

// Charges a subquery's cost to the block that receives it; the operand then
// counts as a plain value.
void ChargeBlock(OptWorkArea& wa, OptFrame* f) {
  // Callers check NamesLevel first, so the level indexes a real block record. The replacement
  // frame costs 0.001 and has flag 1, so the comparison counts the subquery only once, in the
  // block, and cannot bound a key with it.
  int32_t level = f->w[FRM_BLK_LEVEL];
  OptBlockRec& b = wa.block[level];
  b.subquery_cost = static_cast<float>(static_cast<double>(b.subquery_cost) + FrameCost(*f));
  *f = NewFrame(kFrameValue);
  f->w[FRM_VAL_FLAG] = 1;
  SetFrameCost(f, 0.001f);
}

// One more predicate of the open conjunct: the bounds of a conjunct that is
// a single predicate are its own; a conjunct of several (an OR, a NOT of
// more than one) bounds nothing, whichever predicate comes first, and its
// key tables are the last predicate's.
void CountPredicate(OptPredEntry* p, const OptSetTables& lower, const OptSetTables& upper,
                    const OptSetTables& key) {
  // Example: A.X = 1 OR B.Y = 2. The first comparison adds A to lower, upper and key. The second
  // clears lower and upper and leaves key holding only B.
  ++p->comparisons;
  if (p->comparisons == 1) {
    OptSetUnion(p->lower.bytes, lower.bytes);
    OptSetUnion(p->upper.bytes, upper.bytes);
    OptSetUnion(p->key.bytes, key.bytes);
  } else {
    Init(p->lower);
    Init(p->upper);
    p->key = key;
  }
}

// A predicate that bounds no column (LIKE, IS NULL, a subquery predicate).
void CountUnboundPredicate(OptWorkArea& wa) {
  // A null open entry, as outside any conjunct, counts nothing.
  OptPredEntry* p = OpenEntry(wa, wa.level);
  if (p == nullptr) return;
  OptSetTables none;
  Init(none);
  CountPredicate(p, none, none, none);
}

// A block frame whose level lies outside the block table is charged nowhere.
bool NamesLevel(const OptFrame& f) {
  return f.w[FRM_BLK_LEVEL] >= 0 && f.w[FRM_BLK_LEVEL] < kOptMaxLevels;
}

// b is the operand popped second by qorsem, a the one popped first. For b, a statement-level
// subquery keeps its cost on the comparison; for a, it keeps its block frame and class.
OptFrame Comparison(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t kind, OptFrame b, OptFrame a) {
  if (Class(a) == kFrameBlock || Class(b) == kFrameBlock) wa.subquery_comparison = 1;
  if (Class(a) == kFrameBlock && NamesLevel(a)) ChargeBlock(wa, &a);
  if (Class(b) == kFrameBlock) {
    if (NamesLevel(b)) {
      ChargeBlock(wa, &b);
    } else {
      // A subquery run once for the statement, (SELECT MAX(A) FROM S) = 5:
      // a value whose cost the comparison carries, as on the right.
      const float cost = FrameCost(b);
      b = NewFrame(kFrameValue);
      b.w[FRM_VAL_FLAG] = 1;
      SetFrameCost(&b, cost);
    }
  }
  int32_t bc = Class(b);
  int32_t ac = Class(a);
  // The class limits match the dimensions of OptFormulaNumber's table, so an operand outside them
  // is an internal error rather than a lookup miss.
  if (bc < 0 || bc > 2 || ac < 0 || ac > 3) qcinterr(ctx, kQorsem, ERR_OPERAND_CLASS_OUT_RANGE);
  float cost = static_cast<float>(static_cast<double>(FrameCost(b)) + FrameCost(a) + 0.003);
  // Kind 10 selects formula column 0, kind 11 column 1, kinds 13 and 15 column 2, and every other
  // kind column 3.
  int32_t t = kind == 10 ? 0 : kind == 11 ? 1 : (kind == 13 || kind == 15) ? 2 : 3;
  int32_t formula = OptFormulaNumber(bc, ac, t);
  OptColumnStats x, y;
  if (bc == kFrameColumn) x = OptStatsOf(ctx, b.w[FRM_COL_NODE]);
  if (ac == kFrameColumn) y = OptStatsOf(ctx, a.w[FRM_COL_NODE]);
  double v = 0.0;
  if (bc == kFrameLiteral) v = FrameLiteral(b);
  if (ac == kFrameLiteral) v = FrameLiteral(a);
  // The column statistics always go in as x: when only a is a column, the operands are swapped.
  double s = bc == kFrameColumn ? OptFormula(formula, x, y, v) : OptFormula(formula, y, x, v);
  // A negative result comes only from an unknown formula number (OptFormula's -1). NaN means
  // nothing is known.
  if (s < 0.0) qcinterr(ctx, kQorsem, ERR_FORMULA_OUT_OF_RANGE);
  s = std::isnan(s) ? 0.51 : std::clamp(s, 0.0, 1.0);
  // Key ranges of the open conjunct.
  OptPredEntry* p = OpenEntry(wa, wa.level);
  OptSetTables lower, upper, key;
  Init(lower);
  Init(upper);
  Init(key);
  int32_t bound_table = -1;
  int32_t bound_column = -1;
  double low = s;
  double high = 1.0;
  // A column bounds a key only when it is not on an outer join's preserved side, and its table
  // appears exactly once in the open conjunct. A.X = A.Y sets seen_again for A and bounds nothing.
  // The second call is mirrored: a column on the other side flips below and above, except for kind
  // 10, which fills both sets.
  auto range = [&](const OptFrame& col, const OptFrame& other, bool mirrored) {
    if (p == nullptr || Class(col) != kFrameColumn || col.w[FRM_COL_FLAG] != 0) return;
    int32_t table = col.w[FRM_COL_TABLE];
    if (table < 0 || table >= kOptMaxTables) return;
    if (!OptSetTest(p->seen.bytes, table) || OptSetTest(p->seen_again.bytes, table)) return;
    OptSetAdd(key.bytes, table);
    bool below = kind == 12 || kind == 14;
    if (mirrored && kind != 10) below = !below;
    if (kind == 10) {
      OptSetAdd(lower.bytes, table);
      OptSetAdd(upper.bytes, table);
    } else if (kind != 11) {
      OptSetAdd(below ? upper.bytes : lower.bytes, table);
    }
    // For kinds 12 to 15 against a literal or host parameter, the node remembers the column. A
    // below comparison stores low 1 and high s; otherwise it stores low s and high 1.
    if (kind >= 12 && kind <= 15 && BoundValue(other)) {
      bound_table = table;
      bound_column = col.w[FRM_COL_COLUMN];
      low = below ? 1.0 : s;
      high = below ? s : 1.0;
    }
  };
  range(b, a, false);
  range(a, b, true);
  if (p != nullptr) {
    CountPredicate(p, lower, upper, key);
    int32_t first = OptSetNext(key.bytes, -1);
    int32_t second = first < 0 ? -1 : OptSetNext(key.bytes, first);
    // Uses b's column when b is a column of that table, otherwise a's. Column numbers of 256 or
    // more are not recorded.
    auto column_of = [&](int32_t table) {
      if (Class(b) == kFrameColumn && b.w[FRM_COL_TABLE] == table) return b.w[FRM_COL_COLUMN];
      return a.w[FRM_COL_COLUMN];
    };
    auto add_column = [](OptSetTables& set, int32_t column) {
      if (column >= 0 && column < 256) OptSetAdd(set.bytes, column);
    };
    if (first >= 0) add_column(p->columns1, column_of(first));
    if (second >= 0) add_column(p->columns2, column_of(second));
  }
  return PredicateFrame(ctx, wa, cost, low, high, bound_table, bound_column);
}

// The value a subquery predicate's block frame gives: its cost per outer
// row and a selectivity from its rows.
OptFrame SubqueryPredicate(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node, OptFrame a) {
  // With an invalid block and a row count other than -1, the cost is spread over rows + 1. The
  // selectivity is the row count held to 0.1..0.9: 0 rows gives 0.1, and 5 rows gives 0.9. A
  // negated predicate takes 1 - s.
  double cost = FrameCost(a);
  double rows = a.w[FRM_CLASS] == kFrameBlock ? FrameFloat(a, FRM_BLK_ROWS) : 1.0;
  if (a.w[FRM_CLASS] == kFrameBlock && a.w[FRM_BLK_VALID] == 0 && rows != -1.0) {
    cost = qcfdiv(cost, rows + 1.0);
  }
  double s = std::isnan(rows) ? 0.5 : std::clamp(rows, 0.1, 0.9);
  if (W(ctx, node, EXN_NEGATED) == 1) s = 1.0 - s;
  // The block is charged the per-row cost; the predicate itself then costs only 0.004.
  if (a.w[FRM_CLASS] == kFrameBlock && NamesLevel(a)) {
    OptBlockRec& b = wa.block[a.w[FRM_BLK_LEVEL]];
    b.subquery_cost = static_cast<float>(static_cast<double>(b.subquery_cost) + cost);
    cost = 0.004;
  }
  Drop(ctx, wa, a);
  return PredicateFrame(ctx, wa, static_cast<float>(cost), s, 1.0, -1, -1);
}

// Whether the table reference lies in the preserved operand of the outer
// join `join`: an ON condition filters the other operand only, so the
// preserved side's columns in it bound no key.
bool OnPreservedSide(SqlCompileCtx* ctx, int32_t join, int32_t ref) {
  // Searches the operand chosen by word 2 of the join: the right one when that word equals it,
  // otherwise the left. Nested joins (form 1) are searched depth first for a base item bound to
  // ref.
  if (W(ctx, join, FRM_FORM) != 1 || W(ctx, join, FRM_NAME) == 0) return false;
  const int32_t left = W(ctx, join, FRM_CORRELATION);
  const int32_t right = W(ctx, join, FRM_RIGHT);
  std::vector<int32_t> stack{W(ctx, join, 2) == right ? right : left};
  while (!stack.empty()) {
    int32_t item = stack.back();
    stack.pop_back();
    if (item <= 0) continue;
    if (W(ctx, item, FRM_FORM) == 1) {
      stack.push_back(W(ctx, item, FRM_CORRELATION));
      stack.push_back(W(ctx, item, FRM_RIGHT));
    } else if (W(ctx, item, FRM_BOUND) == ref) {
      return true;
    }
  }
  return false;
}

}  // namespace

// With no column or no statistics record, the default OptColumnStats is returned. The bounds are
// doubles held across int words, so they are copied out bytewise.
OptColumnStats OptStatsOf(SqlCompileCtx* ctx, int32_t column_ref) {
  OptColumnStats s;
  if (column_ref <= 0) return s;
  int32_t record = W(ctx, column_ref, EXN_STATISTICS);
  if (record <= 0) return s;
  double low, high;
  std::memcpy(&low, &W(ctx, record, CST_LOW), sizeof low);
  std::memcpy(&high, &W(ctx, record, CST_HIGH), sizeof high);
  s.distinct = W(ctx, record, CST_DISTINCT);
  if (s.distinct < 1) s.distinct = -1;
  s.present = true;
  // Non-finite bounds, or the pair -1/-1, mean no range. Storing -1 for both makes Ranged false.
  if (std::isfinite(low) && std::isfinite(high) && !(low == -1.0 && high == -1.0)) {
    s.low = low;
    s.high = high;
  } else {
    s.low = s.high = -1.0;  // no range: the formulas take it as one value
  }
  return s;
}

// Example: OptFormulaNumber(0,0,0) is 3 (EqualColumns), and (1,2,3) is 9 (a fixed 0.51). An index
// out of range gives 0, which OptFormula answers with -1.
int32_t OptFormulaNumber(int32_t b_class, int32_t a_class, int32_t t) {
  static constexpr int8_t kTable[3][4][4] = {
      {{3, 6, 11, 10}, {1, 4, 8, 7}, {1, 4, 9, 9}, {1, 4, 9, 9}},
      {{1, 4, 7, 8}, {2, 5, 9, 9}, {2, 5, 9, 9}, {2, 5, 9, 9}},
      {{1, 4, 9, 9}, {2, 5, 9, 9}, {2, 5, 9, 9}, {2, 5, 9, 9}},
  };
  if (b_class < 0 || b_class > 2 || a_class < 0 || a_class > 3 || t < 0 || t > 3) return 0;
  return kTable[b_class][a_class][t];
}

// Formulas 7 and 8 are the part of x's range below and above v. For x = [0,100] and v = 25, they
// give 0.25 and 0.75.
double OptFormula(int32_t formula, const OptColumnStats& x, const OptColumnStats& y, double v) {
  switch (formula) {
    case 1:
      return Known(x) ? qcfdiv(1.0, x.distinct) : 0.001;
    case 2:
      return 0.001;
    case 3:
      return EqualColumns(x, y);
    case 4:
      // The result is rounded through float: 10 distinct values give 0.9f.
      return Known(x) ? static_cast<float>(1.0f - static_cast<float>(1.0 / x.distinct)) : 0.999;
    case 5:
      return 0.999;
    case 6:
      return 1.0 - EqualColumns(x, y);
    case 7:
      if (!Ranged(x)) return 0.51;
      return Clamp01(qcfdiv(v - x.low, x.high - x.low));
    case 8:
      if (!Ranged(x)) return 0.51;
      return Clamp01(qcfdiv(x.high - v, x.high - x.low));
    case 9:
      return 0.51;
    case 10:
      return Below(x, y);
    case 11:
      return Below(y, x);
    default:
      return -1.0;
  }
}

// Every leaf costs 0.001. The kind of frame it pushes decides how a comparison above it is
// estimated.
void OptPushLeaf(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node) {
  int32_t kind = W(ctx, node, EXN_KIND);
  OptFrame f = NewFrame(kFrameValue);
  SetFrameCost(&f, 0.001f);
  if (kind == kExprColumnRef) {
    f.w[FRM_CLASS] = kFrameColumn;
    int32_t ref = W(ctx, node, EXN_TABLE_REF);
    int32_t table = ref > 0 ? W(ctx, ref, TRF_NUMBER) : -1;
    f.w[FRM_COL_NODE] = node;
    f.w[FRM_COL_TABLE] = table;
    f.w[FRM_COL_COLUMN] = W(ctx, node, EXN_COLUMN_ID);
    // The table joins the open conjunct of the column's own block.
    int32_t level = W(ctx, node, EXN_LEVEL);
    OptPredEntry* p = OpenEntry(wa, level);
    const int32_t join =
        p != nullptr && p->expression > 0 ? W(ctx, p->expression, EXN_JOIN_MARK) : 0;
    // Flag 1 keeps a preserved-side column from bounding a key, in the range lambda of Comparison.
    f.w[FRM_COL_FLAG] = ref > 0 && join > 0 && OnPreservedSide(ctx, join, ref) ? 1 : 0;
    // A table met a second time in the same conjunct goes to seen_again, which stops its columns
    // from bounding keys.
    if (p != nullptr && table >= 0 && table < kOptMaxTables) {
      if (OptSetTest(p->seen.bytes, table)) {
        OptSetAdd(p->seen_again.bytes, table);
      } else {
        OptSetAdd(p->seen.bytes, table);
      }
    }
    // A column of an enclosing block raises the current block's deepest outer level.
    if (level >= 0 && level < wa.level) {
      OptBlockRec& b = wa.block[wa.level];
      if (level > b.deepest_level) b.deepest_level = level;
    }
  } else if (kind == kExprLiteral) {
    f.w[FRM_CLASS] = kFrameLiteral;
    int32_t value = W(ctx, node, EXN_OPERAND1);
    double v = 0.0;
    if (value > 0) {
      // The literal's length is word 0 of its record, and its text follows 4 bytes in. Numeric
      // codes are parsed from at most 64 characters, with an infinite value capped at plus or
      // minus kCostHuge. Other codes with text go through qcnstd; empty text stays 0.
      int32_t length = W(ctx, value, 0);
      const char* text = qqwsadr(ctx, value) + 4;
      int32_t code = W(ctx, node, EXN_LITERAL_TYPE);
      if (code == 1 || code == 2 || code == 3 || code == 5) {
        // A numeric literal keeps its text.
        std::string digits(text, static_cast<size_t>(std::clamp(length, 0, 64)));
        char* end = nullptr;
        v = std::strtod(digits.c_str(), &end);
        if (!std::isfinite(v)) v = v < 0 ? -kCostHuge : kCostHuge;
      } else if (length > 0) {
        v = qcnstd(ctx, reinterpret_cast<const uint8_t*>(text), length, code);
      }
    }
    SetFrameLiteral(&f, v);
  } else if (kind == kExprNull || (kind == kExprWrapper && W(ctx, node, EXN_OPERAND1) == 0)) {
    f.w[FRM_CLASS] = kFrameLiteral;
    SetFrameLiteral(&f, 0.0);
  } else {
    // Only a host parameter stays usable as a key bound (flag 0).
    f.w[FRM_VAL_FLAG] = kind == kExprHostParameter ? 0 : 1;
  }
  qospush(ctx, &wa.frames, f);
}

void OptBeginConjunct(SqlCompileCtx*, OptWorkArea& wa, int32_t node) {
  OptBlockRec& b = wa.block[wa.level];
  // While a conjunct is open, nested begins are ignored. One entry covers the whole conjunct, and
  // its slot is conjunct_counter until qoccbe advances it.
  if (b.open_conjunct != 0) return;
  b.open_conjunct = node;
  b.open_entry = wa.conjunct_counter;
  OptPredEntry& p = wa.conjunct[wa.conjunct_counter];
  p.clause = b.clause;
  p.aggregate = 0;
  p.expression = node;
  p.graph = -1;
  for (OptSetTables* s : {&p.referenced, &p.lower, &p.upper, &p.key, &p.columns1, &p.columns2,
                          &p.seen, &p.seen_again}) {
    Init(*s);
  }
  p.comparisons = 0;
}

// The set sizes are saved and cleared so that tables inside the CASE are counted apart. Without an
// open conjunct, open stays false and OptCaseEnd does nothing.
OptCaseTables OptCaseBegin(OptWorkArea& wa) {
  OptCaseTables before;
  OptPredEntry* p = OpenEntry(wa, wa.level);
  if (p == nullptr) return before;
  before.open = true;
  before.referenced = p->referenced;
  before.seen = p->seen;
  before.seen_again = p->seen_again;
  Init(p->referenced);
  Init(p->seen);
  Init(p->seen_again);
  return before;
}

void OptCaseEnd(OptWorkArea& wa, const OptCaseTables& before) {
  OptPredEntry* p = OpenEntry(wa, wa.level);
  if (p == nullptr || !before.open) return;
  // Each table used inside the CASE is counted once more against the saved sets. Example: T seen
  // before and also inside ends up in seen_again, so it bounds no key after the CASE.
  OptSetTables inside = p->referenced;
  OptSetUnion(inside.bytes, p->seen.bytes);
  p->referenced = before.referenced;
  OptSetUnion(p->referenced.bytes, inside.bytes);
  p->seen = before.seen;
  p->seen_again = before.seen_again;
  OPT_FOR_EACH(table, inside.bytes) {
    if (OptSetTest(p->seen.bytes, table)) {
      OptSetAdd(p->seen_again.bytes, table);
    } else {
      OptSetAdd(p->seen.bytes, table);
    }
  }
}

void qoccbe(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node) {
  OptBlockRec& b = wa.block[wa.level];
  // Only the node that opened the conjunct closes it, so inner conjunct ends pass through.
  if (b.open_conjunct != node || node == 0) return;
  OptFrame f;
  qospop(ctx, &wa.frames, &f);
  OptPredEntry& p = wa.conjunct[b.open_entry];
  OptSetUnion(p.referenced.bytes, p.seen.bytes);
  int32_t g = -1;
  if (f.w[FRM_CLASS] == kFramePredicate) {
    if (OptSetCount(FrameNodes(&f)) > 1)
      qcinterr(ctx, "QOP: qoccbe", ERR_CONJUNCT_FRAME_NAMES_MORE);
    g = OptSetNext(FrameNodes(&f), -1);
  }
  // A frame with no predicate node gets a fresh node, so that every conjunct names exactly one
  // graph node.
  if (g < 0) g = OptPoolTake(ctx, &wa.pool);  // a truth value the analysis cannot bound
  p.graph = g;
  OptSetAdd(wa.pool.node[g].conjuncts.bytes, b.open_entry);
  wa.pool.node[g].cost = FrameCost(f);
  // The check comes before the increment, so the slot at kOptMaxConjuncts - 1 is never opened.
  if (wa.conjunct_counter + 1 >= kOptMaxConjuncts)
    qclimerr(ctx, ERR_STATEMENT_TOO_COMPLEX_MORE, "");
  ++wa.conjunct_counter;
  b.open_conjunct = 0;
}

void qorsem(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t node, int32_t operands) {
  int32_t kind = W(ctx, node, EXN_KIND);
  if (kind < 0 || kind > kExprConversion) qcinterr(ctx, kQorsem, ERR_EXPRESSION_KIND_ABOVE_100);
  OptFrame a = NewFrame(kFrameValue);
  OptFrame b = NewFrame(kFrameValue);
  SetFrameCost(&a, 0.0f);
  SetFrameCost(&b, 0.0f);
  double extra = 0.0;  // operands beyond the two a rule reads
  // a is the top frame and b the one under it. Further operands contribute only their cost,
  // through extra.
  if (operands >= 1) qospop(ctx, &wa.frames, &a);
  if (operands >= 2) qospop(ctx, &wa.frames, &b);
  for (int32_t k = 2; k < operands; ++k) {
    OptFrame more;
    qospop(ctx, &wa.frames, &more);
    extra += FrameCost(more);
    Drop(ctx, wa, more);
  }
  const double ca = FrameCost(a);
  const double cb = FrameCost(b);
  OptFrame r = NewFrame(kFrameValue);
  r.w[FRM_VAL_FLAG] = 1;
  double cost = -1.0;
  bool negated = W(ctx, node, EXN_NEGATED) == 1;
  switch (kind) {
    case kExprAnd: {  // AND: both operands' nodes carry on
      r = NewFrame(kFramePredicate);
      OptSetInit(FrameNodes(&r), kOptSet67);
      if (a.w[FRM_CLASS] == kFramePredicate) OptSetUnion(FrameNodes(&r), FrameNodes(&a));
      if (b.w[FRM_CLASS] == kFramePredicate) OptSetUnion(FrameNodes(&r), FrameNodes(&b));
      cost = cb + ca + 0.003;
      break;
    }
    case kExprOr: {  // OR: one node tied to no column
      // Each side's nodes are folded into one selectivity and freed. Example: 0.1 and 0.2 give 0.1
      // + 0.2 - 0.02 = 0.28, on a single node with no column.
      auto sel = [&](OptFrame& f) -> double {
        if (f.w[FRM_CLASS] != kFramePredicate) return 1.0;
        double s = OptSetSelectivity(ctx, &wa.pool, FrameNodes(&f));
        OptPoolFreeSet(ctx, &wa.pool, FrameNodes(&f));
        return s;
      };
      double s1 = sel(b);
      double s2 = sel(a);
      double s = s1 + s2 - s1 * s2;
      if (s > 1.0) s = 1.0;
      r = PredicateFrame(ctx, wa, static_cast<float>(cb + ca + 0.003), s, 1.0, -1, -1);
      cost = FrameCost(r);
      break;
    }
    case kExprEq:
    case kExprNe:
    case kExprLt:
    case kExprGt:
    case kExprLe:
    case kExprGe:
      r = Comparison(ctx, wa, kind, b, a);
      cost = FrameCost(r);
      break;
    case kExprLike:
      Drop(ctx, wa, a);
      Drop(ctx, wa, b);
      r = PredicateFrame(ctx, wa, static_cast<float>(cb + ca + extra + 0.015),
                         negated ? 0.99 : 0.01, 1.0, -1, -1);
      CountUnboundPredicate(wa);
      cost = FrameCost(r);
      // LIKE already counted extra in its own cost, so it is cleared to avoid adding it twice
      // below.
      extra = 0.0;
      break;
    case kExprExists:
      r = SubqueryPredicate(ctx, wa, node, a);
      CountUnboundPredicate(wa);
      cost = FrameCost(r);
      break;
    case kExprIsNull:
      Drop(ctx, wa, a);
      r = PredicateFrame(ctx, wa, static_cast<float>(ca + 0.003), negated ? 0.99 : 0.01, 1.0, -1,
                         -1);
      CountUnboundPredicate(wa);
      cost = FrameCost(r);
      break;
    case kExprCase:
      r.w[FRM_CLASS] = kFrameCase;
      cost = ca + cb;
      break;
    case kExprConversion:
    case kExprWrapper:  // a wrapper passes its operand's frame on
      qospush(ctx, &wa.frames, a);
      return;
    default: {
      static constexpr struct {
        int8_t low, high;
        int8_t rule;  // 0 A, 1 A + 0.005, 2 B + A + 0.003, 3 A + 0.003
      } kRules[] = {{0, 5, 2},   {6, 6, 0},   {7, 7, 1},   {16, 20, 0}, {35, 35, 0}, {37, 37, 0},
                    {41, 44, 1}, {48, 53, 1}, {61, 63, 1}, {71, 74, 1}, {76, 77, 1}, {98, 98, 1},
                    {64, 65, 2}, {70, 70, 2}, {84, 84, 2}, {91, 91, 2}, {66, 69, 3}, {80, 83, 3},
                    {85, 90, 3}, {92, 95, 3}, {96, 96, 2}};
      int32_t rule = -1;
      // There is no break, so the last matching range decides. A kind matching none is an internal
      // error.
      for (const auto& k : kRules) {
        if (kind >= k.low && kind <= k.high) rule = k.rule;
      }
      if (rule < 0) qcinterr(ctx, kQorsem, ERR_EXPRESSION_KIND_ABOVE_100);
      cost = rule == 0 ? ca : rule == 1 ? ca + 0.005 : rule == 2 ? cb + ca + 0.003 : ca + 0.003;
      // Example: kind 7 with two operands at 0.001 each gives 0.001 + 0.005 + 0.001 = 0.007.
      if (rule != 2 && operands >= 2) cost += cb;
      Drop(ctx, wa, a);
      Drop(ctx, wa, b);
      break;
    }
  }
  cost += extra;
  SetFrameCost(&r, static_cast<float>(cost));
  // This also catches a NaN cost.
  if (!(FrameCost(r) >= 0.0f)) qcinterr(ctx, kQorsem, ERR_NEGATIVE_RESULT_COST);
  // The tables a predicate read join its conjunct; a plain value keeps them
  // seen for the comparison above it.
  if (r.w[FRM_CLASS] != kFrameValue) {
    // A predicate or CASE result moves the tables it saw into referenced and clears the counts. A
    // comparison higher up then sees its own columns afresh.
    OptPredEntry* p = OpenEntry(wa, wa.level);
    if (p != nullptr) {
      OptSetUnion(p->referenced.bytes, p->seen.bytes);
      Init(p->seen);
      Init(p->seen_again);
    }
  }
  qospush(ctx, &wa.frames, r);
}
