// Cost and row estimates (opt_estimates.h). Catalog figures may be anything:
// page sizes below one page's worth, negative lengths or counts, values
// that are no number; every formula keeps its selectivities within 0..1
// and its costs finite.
#include "sql/back/opt_estimates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sql/back/opt_tree_words.h"
#include "sql/front/compile_context.h"
#include "sql/front/sql_types.h"

namespace {

// Narrows a double to the float the plan keeps. NaN becomes 0, and anything past ±kCostHuge is
// clamped before the cast.
float Stored(double v) {
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -kCostHuge, kCostHuge));
}

// Keys per tree page. About five sixths of the page holds entries of key_length plus 4 bytes each.
// For example, page 2048 gives 1706 bytes; key length 10 gives 14-byte entries, so 121 keys. A
// negative or zero entry size, or a tiny page, still yields at least 1.
int32_t Fanout(int32_t page, int32_t key_length) {
  int64_t room = static_cast<int64_t>(std::trunc(page * 0.8333));
  int64_t per = int64_t{key_length} + 4;
  if (per < 1) return 1;
  int64_t f = room / per;
  return f < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
}

// The 0-based position of a column among the path's first key columns, -1
// when it is none of them.
int32_t KeyPosition(const OptPathEntry& e, int32_t column) {
  // The count is clamped so a bad key_count never reads past the columns array.
  int32_t n = std::clamp(e.key_count, 0, kOptKeyColumns);
  for (int32_t j = 0; j < n; ++j) {
    if (e.columns[j] == column) return j;
  }
  return -1;
}

// The key-position factor: a restriction on the leading key column counts
// its own selectivity, one on a later column counts more, up to 1.
double PositionFactor(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t table, const OptPathEntry& e,
                      const uint8_t* range_nodes) {
  // Each graph node's term is (1 - sel) * p / n + sel, where p is the mean key position of its
  // columns. With n = 3 and sel = 0.1, a leading-column restriction (p = 0) gives 0.1, and one on
  // the third column (p = 2) gives 0.7.
  OptSetNodes merged;
  qorsgp(ctx, &wa.pool, range_nodes, merged.bytes);
  double f = 1.0;
  double n = e.key_count;
  OPT_FOR_EACH(g, merged.bytes) {
    double sel = qosggp(ctx, &wa.pool, g);
    int32_t first = OptSetNext(wa.pool.node[g].conjuncts.bytes, -1);
    double p = 0.0;
    if (first >= 0 && first < kOptMaxConjuncts) {
      const OptPredEntry& c = wa.conjunct[first];
      const uint8_t* cols =
          OptSetNext(c.key.bytes, -1) == table ? c.columns1.bytes : c.columns2.bytes;
      int32_t count = 0;
      double sum = 0.0;
      OPT_FOR_EACH(col, cols) {
        sum += KeyPosition(e, col);
        ++count;
      }
      if (count > 0) p = sum / count;
    }
    double term = n > 0 ? (1.0 - sel) * p / n + sel : sel;
    f *= term;
  }
  OptPoolFreeSet(ctx, &wa.pool, merged.bytes);
  return f;
}

// The residual conjuncts evaluated cheapest-rank first: each one's cost is
// paid only by the rows the ones before it let through.
double ResidualCost(SqlCompileCtx* ctx, OptWorkArea& wa, const uint8_t* residual_nodes) {
  OptSetNodes merged;
  qorsgp(ctx, &wa.pool, residual_nodes, merged.bytes);
  int32_t list[kOptGraphNodes];
  int32_t n = 0;
  OPT_FOR_EACH(g, merged.bytes) list[n++] = g;
  // Rank is cost per row removed, so cheap and selective conjuncts sort first.
  auto rank = [&](int32_t g) {
    return qcfdiv(wa.pool.node[g].cost, 1.0 - qosggp(ctx, &wa.pool, g));
  };
  // Bubble sort by ascending rank. It swaps only when ranks differ by more than 5e-7, so
  // near-equal ranks keep their order and the loop ends.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (rank(list[i]) - rank(list[i + 1]) > 5e-7) {
        std::swap(list[i], list[i + 1]);
        swapped = true;
      }
    }
  }
  double total = 0.0;
  double passed = 1.0;
  // With costs 2 and 3 and selectivities 0.5 and 0.2 in that order, the total is 2 * 1 + 3 * 0.5 =
  // 3.5.
  for (int32_t i = 0; i < n; ++i) {
    total += wa.pool.node[list[i]].cost * passed;
    passed *= qosggp(ctx, &wa.pool, list[i]);
  }
  OptPoolFreeSet(ctx, &wa.pool, merged.bytes);
  return total;
}

}  // namespace

OptTableFigures OptFiguresOf(SqlCompileCtx* ctx, int32_t ref) {
  OptTableFigures t;
  t.rows = WsWord(ctx, ref, TRF_ROWS);
  t.key_length = WsWord(ctx, ref, TRF_KEY_LENGTH);
  t.row_length = WsWord(ctx, ref, TRF_ROW_BYTES);
  t.data_page = WsWord(ctx, ref, TRF_DATA_PAGE);
  t.index_page = WsWord(ctx, ref, TRF_INDEX_PAGE);
  t.levels = WsWord(ctx, ref, TRF_LEVELS);
  return t;
}

// NaN gives 0, and values at or past the int32 limits saturate. A positive fraction rounds up, for
// example 2.1 gives 3.
int64_t OptCeil(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  auto t = static_cast<int64_t>(x);
  return static_cast<double>(t) != x ? t + 1 : t;
}

// Tree depth with a fanout of at least 4. For 100000 rows and fanout 121, q goes 826, then 6, then
// 0, giving 3 levels. Up to g rows give 1 level.
int32_t OptLevels(int32_t rows, int32_t fanout) {
  int32_t g = std::max(fanout, 4);
  int32_t q = rows / g;
  int32_t levels = 1;
  while (q > 1) {
    q /= g;
    ++levels;
  }
  return levels;
}

void OptConjunctNodes(const OptWorkArea& wa, const uint8_t* conjuncts, uint8_t* nodes) {
  OptSetInit(nodes, kOptSet67);
  OPT_FOR_EACH(c, conjuncts) {
    // Conjuncts with no graph node (-1) or an out-of-range one are skipped.
    int32_t g = wa.conjunct[c].graph;
    if (g >= 0 && g < kOptGraphNodes) OptSetAdd(nodes, g);
  }
}

double OptConjunctCost(const OptWorkArea& wa, const uint8_t* conjuncts) {
  OptSetNodes nodes;
  OptConjunctNodes(wa, conjuncts, nodes.bytes);
  double sum = 0.0;
  OPT_FOR_EACH(g, nodes.bytes) sum += wa.pool.node[g].cost;
  return sum;
}

void OptCostCandidate(SqlCompileCtx* ctx, OptWorkArea& wa, const OptTableFigures& t, int32_t table,
                      const OptPathEntry& e, const OptCandidate& c, float* access,
                      float* row_cost) {
  const double r = t.rows;
  // Geometry of the table's own tree.
  const int32_t page = t.data_page >= 1 ? t.data_page : 2048;
  // The 1.2 factor leaves slack on data pages. For example, 1000 rows of 100 bytes on 2048-byte
  // pages give ceil(58.59) = 59 pages.
  const double data_pages = static_cast<double>(OptCeil(t.row_length * r * 1.2 / page));
  const int32_t fanout = Fanout(page, t.key_length);
  const double key_pages =
      static_cast<double>(OptCeil(static_cast<float>(static_cast<float>(r) / fanout)));
  // Catalog levels are used when known (>= 0); otherwise they are derived from rows and fanout.
  const int32_t levels = t.levels >= 0 ? t.levels : OptLevels(t.rows, fanout);
  const double ck = OptConjunctCost(wa, c.key.bytes);
  const double cr = OptConjunctCost(wa, c.range.bytes);
  OptSetNodes range_nodes;
  OptConjunctNodes(wa, c.range.bytes, range_nodes.bytes);
  double s = 1.0;
  double f = 1.0;
  // A unique candidate reads one row of r. Otherwise the range conjuncts give the selectivity, and
  // their key positions scale the pages touched.
  if (c.unique != 0) {
    s = r >= 1.0 ? 1.0 / r : 1.0;
  } else {
    s = OptSetSelectivity(ctx, &wa.pool, range_nodes.bytes);
    f = PositionFactor(ctx, wa, table, e, range_nodes.bytes);
  }
  const double rows_read = static_cast<double>(OptCeil(r * s));
  // x, the rows fetched through the path, is capped by the position-scaled table size.
  const double x = std::min(2.0 * rows_read, r * f);
  double pages = 0.0;
  // Primary and stored-order paths read their own tree, never fewer pages than its levels.
  if (e.kind == kPathPrimary || e.kind == kPathStoredOrder) {
    pages = std::max<double>(static_cast<double>(OptCeil((key_pages + data_pages) * f)), levels);
  } else {
    const int32_t ipage = t.index_page >= 1 ? t.index_page : 2048;
    const double ientries = e.entries;
    const double idata = static_cast<double>(OptCeil(e.entry_length * ientries * 1.2 / ipage));
    const int32_t ifan = Fanout(ipage, e.key_length);
    const double ikeys =
        static_cast<double>(OptCeil(static_cast<float>(static_cast<float>(ientries) / ifan)));
    // A secondary path reads index pages, plus (levels + 1) / 2 data pages per fetched row. For
    // example, 3 levels and x = 10 add 20 pages. The floor is levels when index-only, otherwise
    // twice the levels.
    pages = static_cast<double>(OptCeil((ikeys + idata) * f)) +
            static_cast<double>(OptCeil((static_cast<double>(levels) + 1.0) / 2.0 * x));
    pages = std::max<double>(pages, e.index_only != 0 ? levels : 2.0 * levels);
  }
  OptSetNodes residual_nodes;
  OptConjunctNodes(wa, c.residual.bytes, residual_nodes.bytes);
  // The access cost adds 0.05 per fetched row. The row cost charges range conjuncts for half of
  // fetched and read rows, residuals per row read, and key conjuncts once.
  const double cres = ResidualCost(ctx, wa, residual_nodes.bytes);
  *access = Stored(pages + 0.05 * x);
  *row_cost = Stored((x + rows_read) * cr * 0.5 + cres * rows_read + ck);
}

// Each step's access and row cost is paid once per outer row, and the outer rows then grow by rows
// * selectivity. For example, (10, 1, 100 rows, 0.1) then (5, 2, ...) gives 11, then 11 + 7 * 10 =
// 81.
void OptOrderCost(const OptJoinStep* steps, int32_t m, float* cost, float* rows) {
  double total = 0.0;
  double outer = 1.0;
  for (int32_t i = 0; i < m; ++i) {
    if (total > kOptOrderStop || outer > kOptOrderStop) break;
    const OptJoinStep& s = steps[i];
    // Rounded to float within its range: a product past it would make the
    // conversion undefined; the limit above stops the order at either.
    total = Stored(total + (static_cast<double>(s.access) + s.row_cost) * outer);
    outer = Stored(outer * static_cast<float>(s.rows) * s.selectivity);
  }
  *cost = Stored(total);
  *rows = Stored(outer);
}

// Unknown counts (-1) take the mean of the known ones, or 50000 when none are known. For example,
// {100, -1, 300} becomes {100, 200, 300}. The int64 sum keeps the mean from overflowing.
void OptFillRowCounts(int32_t* rows, int32_t n) {
  int64_t sum = 0;
  int32_t counted = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (rows[i] == -1) continue;
    sum += rows[i];
    ++counted;
  }
  int32_t mean = counted == 0 ? 50000 : static_cast<int32_t>(sum / counted);
  for (int32_t i = 0; i < n; ++i) {
    if (rows[i] == -1) rows[i] = mean;
  }
}

// The product of distinct counts, where an unknown count (< 1) counts as 1000, saturating at
// INT32_MAX. For example, {10, 0} gives 10000.
int32_t OptGroupingFactor(const int32_t* distinct, int32_t n) {
  int32_t k = 1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t d = distinct[i];
    if (d >= 1) {
      k = INT32_MAX / d > k ? k * d : INT32_MAX;
    } else {
      k = k < 2147483 ? k * 1000 : INT32_MAX;
    }
  }
  return k;
}
