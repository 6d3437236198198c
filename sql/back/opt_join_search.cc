// Join-order evaluation and search (opt_join_search.h). The search keeps a
// new order only when it is strictly cheaper or, equally cheap, makes fewer
// cross products, so of equally good orders the first one met stays, and
// the arrangements are met in a fixed order.
#include "sql/back/opt_join_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sql/back/opt_access_paths.h"
#include "sql/back/opt_estimates.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_context.h"

namespace {

using walk_words::W;

// The cheapest candidate of table t given the tables placed so far.
void ChooseStep(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, int32_t t, OptJoinStep* step) {
  const int32_t ref = wa.table[t].ref;
  const OptTableFigures figures = OptFiguresOf(ctx, ref);
  const int32_t fixed = W(ctx, ref, TRF_PATH);
  OptCandidate best{};
  float best_a = 0.0f, best_c = 0.0f;
  bool have = false;
  int32_t first = OptPathLookup(ctx, wa, t, 0);
  // The numbering clears the path word, so a path entry of the table in it
  // was fixed by the MIN and MAX rewrite or the ordered plan, even one whose
  // number happens to equal the table's identifier.
  if (first >= 0 && fixed >= first && fixed < wa.path_count &&
      wa.paths[fixed].table == wa.paths[first].table) {
    OptCandidateFor(ctx, wa, level, t, fixed - first, W(ctx, ref, TRF_DIRECTION), &best);
    OptCostCandidate(ctx, wa, figures, t, wa.paths[best.entry], best, &best_a, &best_c);
    have = true;
  } else {
    const int32_t required = W(ctx, ref, TRF_REQUIRED_INDEX);
    OptCandidate c;
    for (int32_t k = 0; OptCandidateFor(ctx, wa, level, t, k, 0, &c) == 1; ++k) {
      const OptPathEntry& e = wa.paths[c.entry];
      float a = 0.0f, rc = 0.0f;
      if (required != 0 && e.index == required) {
        OptCostCandidate(ctx, wa, figures, t, e, c, &a, &rc);
        best = c;
        best_a = a;
        best_c = rc;
        have = true;
        break;
      }
      if (OptPathExcluded(ctx, wa, t, e)) continue;
      if (e.kind != kPathPrimary && e.kind != kPathStoredOrder && OptSetEmpty(c.key.bytes) &&
          OptSetEmpty(c.range.bytes)) {
        continue;
      }
      OptCostCandidate(ctx, wa, figures, t, e, c, &a, &rc);
      if (!have || static_cast<double>(a) + rc < static_cast<double>(best_a) + best_c) {
        best = c;
        best_a = a;
        best_c = rc;
        have = true;
      }
    }
  }
  step->c = best;
  step->table = t;
  step->rows = figures.rows;
  step->access = best_a;
  step->row_cost = best_c;
  OptSetNodes nodes;
  OptConjunctNodes(wa, best.applicable.bytes, nodes.bytes);
  step->selectivity = OptSetSelectivity(ctx, &wa.pool, nodes.bytes);
}

}  // namespace

void OptStepCache::Prepare(const OptWorkArea& wa, int32_t level) {
  steps_.clear();
  partners_.clear();
  OptSetConjuncts restrictions;
  OptBlockRestrictions(wa, level, restrictions.bytes);
  OPT_FOR_EACH(c, restrictions.bytes) {
    std::array<uint64_t, 4> referenced{};
    std::memcpy(referenced.data(), wa.conjunct[c].referenced.bytes + 1, sizeof referenced);
    OPT_FOR_EACH(t, wa.conjunct[c].referenced.bytes) {
      std::array<uint64_t, 4>& p = partners_[t];
      for (size_t i = 0; i < p.size(); ++i) p[i] |= referenced[i];
    }
  }
}

OptStepCache::Key OptStepCache::Make(int32_t t, const OptSetTables& placed,
                                     int32_t no_unique) const {
  Key k{};
  std::memcpy(k.placed.data(), placed.bytes + 1, sizeof k.placed);
  const bool first = OptSetEmpty(placed.bytes) != 0;
  auto it = partners_.find(t);
  for (size_t i = 0; i < k.placed.size(); ++i) {
    k.placed[i] &= it == partners_.end() ? 0 : it->second[i];
  }
  k.table = t;
  k.no_unique = no_unique * 2 + (first ? 1 : 0);
  return k;
}

size_t OptStepCache::Hash::operator()(const Key& k) const {
  uint64_t h =
      static_cast<uint64_t>(k.table) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(k.no_unique);
  for (uint64_t w : k.placed) h = (h ^ w) * 0x100000001B3ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

const OptJoinStep* OptStepCache::Find(int32_t t, const OptSetTables& placed,
                                      int32_t no_unique) const {
  auto it = steps_.find(Make(t, placed, no_unique));
  return it == steps_.end() ? nullptr : &it->second;
}

void OptStepCache::Keep(int32_t t, const OptSetTables& placed, int32_t no_unique,
                        const OptJoinStep& step) {
  steps_.emplace(Make(t, placed, no_unique), step);
}

int32_t OptEvaluateOrder(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, const int32_t* order,
                         OptJoinStep* steps, int32_t n, int32_t lo, int32_t hi, float* cost,
                         float* rows, OptStepCache* cache) {
  OptBlockRestrictions(wa, level, wa.unapplied.bytes);
  Init(wa.placed);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = order[i];
    if (i >= lo && i <= hi) {
      const OptJoinStep* kept =
          cache != nullptr ? cache->Find(t, wa.placed, wa.no_unique) : nullptr;
      if (kept != nullptr) {
        steps[i] = *kept;
      } else {
        const OptSetTables before = wa.placed;
        const int32_t no_unique = wa.no_unique;
        ChooseStep(ctx, wa, level, t, &steps[i]);
        if (cache != nullptr) cache->Keep(t, before, no_unique, steps[i]);
      }
      steps[i].joined = 0;
      OPT_FOR_EACH(c, steps[i].c.applicable.bytes) {
        OptSetTables partners = wa.conjunct[c].referenced;
        OptSetIntersect(partners.bytes, wa.placed.bytes);
        if (OptSetEmpty(partners.bytes) == 0) steps[i].joined = 1;
      }
    }
    OptSetDifference(wa.unapplied.bytes, steps[i].c.applicable.bytes);
    OptSetAdd(wa.placed.bytes, t);
  }
  OptOrderCost(steps, n, cost, rows);
  return OptSetEmpty(wa.unapplied.bytes);
}

int32_t OptCrossProducts(const OptJoinStep* steps, int32_t f, int32_t hi) {
  int32_t crossings = 0;
  for (int32_t i = std::max(f, 1); i <= hi; ++i) crossings += steps[i].joined == 0 ? 1 : 0;
  return crossings;
}

void OptSearchOrders(int32_t f, int32_t n, int32_t* order, OptJoinStep* steps,
                     const int32_t* group_start, bool keep_order, const OptOrderEvaluator& evaluate,
                     OptSearchResult* result) {
  *result = OptSearchResult{};
  if (n <= f) {
    evaluate(order, steps, f, n - 1, &result->cost, &result->rows);
    return;
  }
  float best = 0.0f, best_rows = 0.0f;
  evaluate(order, steps, f, n - 1, &best, &best_rows);
  int32_t best_crossings = OptCrossProducts(steps, f, n - 1);
  result->orders_evaluated = 1;
  const int32_t m = n - f;
  auto finish = [&] {
    result->cost = best;
    result->rows = best_rows;
  };
  if (keep_order) return finish();
  // Join groups of positions f..n-1, each a run of the written order.
  std::vector<int32_t> group_first, group_size;
  for (int32_t i = f; i < n; ++i) {
    if (i == f || group_start[i] != 0) {
      group_first.push_back(i);
      group_size.push_back(0);
    }
    ++group_size.back();
  }
  const int32_t g = static_cast<int32_t>(group_first.size());
  if (g < 2) return finish();
  const std::vector<int32_t> original(order + f, order + n);
  const std::vector<int32_t> original_start(group_start + f, group_start + n);
  std::vector<int32_t> trial(order, order + n);
  std::vector<OptJoinStep> trial_steps(steps, steps + n);
  // The order with group arrangement p (group p[q] at group position q).
  auto rebuild = [&](const std::vector<int32_t>& p) {
    int32_t at = f;
    for (int32_t q = 0; q < g; ++q) {
      int32_t grp = p[static_cast<size_t>(q)];
      for (int32_t k = 0; k < group_size[grp]; ++k) {
        trial[static_cast<size_t>(at++)] = original[static_cast<size_t>(group_first[grp] - f + k)];
      }
    }
  };
  // The trial order evaluated over positions lo..hi (the steps outside
  // them are the best order's): kept as the best order when it costs less.
  auto keep_if_cheaper = [&](int32_t lo, int32_t hi) {
    float cost = 0.0f, rows = 0.0f;
    evaluate(trial.data(), trial_steps.data(), lo, hi, &cost, &rows);
    ++result->orders_evaluated;
    const int32_t crossings = OptCrossProducts(trial_steps.data(), f, n - 1);
    if (!OptOrderBetter(cost, rows, crossings, best, best_rows, best_crossings)) return false;
    best = cost;
    best_rows = rows;
    best_crossings = crossings;
    std::copy(trial.begin() + f, trial.end(), order + f);
    std::copy(trial_steps.begin() + f, trial_steps.end(), steps + f);
    return true;
  };
  if (m <= 6) {
    std::vector<int32_t> P(static_cast<size_t>(g)), Q(static_cast<size_t>(g));
    for (int32_t i = 0; i < g; ++i) P[i] = Q[i] = i;
    for (;;) {
      int32_t k = 0, last = g - 1;
      bool stepped = false;
      while (!stepped) {
        int32_t a = P[k];
        int32_t b = a == last ? k : a + 1;
        int32_t y = Q[b];
        Q[a] = y;
        P[y] = a;
        Q[b] = k;
        P[k] = b;
        if (P[k] == k && Q[last] == last) {
          ++k;
          --last;
          if (last <= k) break;
        } else {
          stepped = true;
        }
      }
      if (!stepped) break;
      rebuild(P);
      keep_if_cheaper(f, n - 1);
    }
    return finish();
  }
  // Pairwise interchange of groups: a swap that does not pay is undone.
  std::vector<int32_t> arrangement(static_cast<size_t>(g));
  for (int32_t i = 0; i < g; ++i) arrangement[i] = i;
  // From kOptGreedyStart groups on, the written order is no fair start (a
  // shuffled chain joins unrelated tables first, and the interchanges then
  // climb out of one cross product after another): the groups are placed
  // one at a time, each time the one whose prefix costs least, its cost
  // and its rows, and the cheaper of that order and the written one
  // starts the interchange.
  if (g >= kOptGreedyStart) {
    std::vector<int32_t> greedy(arrangement);
    for (int32_t q = 0; q < g; ++q) {
      int32_t chosen = q, chosen_crossings = 0;
      float chosen_cost = 0.0f;
      for (int32_t c = q; c < g; ++c) {
        std::vector<int32_t> p(greedy);
        std::rotate(p.begin() + q, p.begin() + c, p.begin() + c + 1);
        rebuild(p);
        int32_t hi = f - 1;
        for (int32_t k = 0; k <= q; ++k) hi += group_size[p[k]];
        // The prefix through the candidate: its cost, and the rows it
        // gives, which the next table is read for (a table that joins
        // the prefix gives fewer than one that multiplies it).
        float cost = 0.0f, rows = 0.0f;
        evaluate(trial.data(), trial_steps.data(), f, hi, &cost, &rows);
        ++result->orders_evaluated;
        OptOrderCost(trial_steps.data(), hi + 1, &cost, &rows);
        cost += rows;
        // A group joined to the prefix by a restriction comes before one
        // that makes a cross product, whatever their costs: past the point
        // where the costs stop accumulating they all cost the same.
        const int32_t crossings = OptCrossProducts(trial_steps.data(), f, hi);
        if (c == q || crossings < chosen_crossings ||
            (crossings == chosen_crossings && cost < chosen_cost)) {
          chosen = c;
          chosen_cost = cost;
          chosen_crossings = crossings;
        }
      }
      std::rotate(greedy.begin() + q, greedy.begin() + chosen, greedy.begin() + chosen + 1);
    }
    rebuild(greedy);
    if (keep_if_cheaper(f, n - 1)) {
      arrangement = greedy;
    } else {
      rebuild(arrangement);
      std::copy(steps + f, steps + n, trial_steps.begin() + f);
    }
  }
  // Each improvement starts the tries over, so the interchanges are
  // bounded as a whole too: at most kOptInterchangeBudget(m) evaluations.
  const int64_t budget = OptInterchangeBudget(m);
  int64_t spent = 0;
  auto span = [&](int32_t from_group, int32_t to_group, int32_t* lo, int32_t* hi) {
    int32_t at = f;
    for (int32_t q = 0; q < g; ++q) {
      if (q == from_group) *lo = at;
      at += group_size[arrangement[q]];
      if (q == to_group) *hi = at - 1;
    }
  };
  const int32_t allowed = m * (m - 1) / 2;
  int32_t failures = 0;
  int32_t a = 0, b = 1;
  while (failures < allowed && b < g && spent++ < budget) {
    std::swap(arrangement[a], arrangement[b]);
    rebuild(arrangement);
    int32_t lo = f, hi = n - 1;
    span(a, b, &lo, &hi);
    if (keep_if_cheaper(lo, hi)) {
      failures = 0;
      a = 0;
      b = 0;
    } else {
      std::swap(arrangement[a], arrangement[b]);
      rebuild(arrangement);
      std::copy(steps + f, steps + n, trial_steps.begin() + f);
      ++failures;
      result->longest_failures = std::max(result->longest_failures, failures);
    }
    ++b;
    if (b >= g) {
      ++a;
      b = a + 1;
      if (b >= g) {
        a = 0;
        b = 1;
      }
    }
  }
  finish();
}
