// Bit sets, the optimizer frame stack and the graph-node pool (opt_sets.h).
// The pool is scanned from node 0 for a free node, so a merge's fresh nodes
// always take the lowest free numbers and plans do not depend on history.
#include "sql/back/opt_sets.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error_numbers.h"
#include "sql/front/compile_diag.h"

// Writes n into byte 0 and clears n member bytes, so the buffer must hold n + 1 bytes; Init passes
// N for a bytes array of N + 1.
void OptSetInit(uint8_t* set, int32_t n) {
  set[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memset(set + 1, 0, static_cast<size_t>(n));
}

// Nothing checks i against the length, so callers keep i below 8 * set[0]; for example, i = 13
// goes into byte 2 under mask 0x20.
void OptSetAdd(uint8_t* set, int32_t i) {
  set[1 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

void OptSetRemove(uint8_t* set, int32_t i) {
  set[1 + i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
}

// Walks a's length and reads b at the same byte positions, so b must be at least as long as a.
void OptSetUnion(uint8_t* a, const uint8_t* b) {
  for (int32_t k = 1; k <= a[0]; ++k) a[k] |= b[k];
}

void OptSetDifference(uint8_t* a, const uint8_t* b) {
  for (int32_t k = 1; k <= a[0]; ++k) a[k] &= static_cast<uint8_t>(~b[k]);
}

void OptSetIntersect(uint8_t* a, const uint8_t* b) {
  for (int32_t k = 1; k <= a[0]; ++k) a[k] &= b[k];
}

// A member beyond the set's length, or a negative one, answers 0 rather than reading past the set.
int32_t OptSetTest(const uint8_t* set, int32_t i) {
  if (i < 0 || i / 8 >= set[0]) return 0;
  return (set[1 + i / 8] >> (i % 8)) & 1;
}

int32_t OptSetContains(const uint8_t* a, const uint8_t* b) {
  for (int32_t k = 1; k <= b[0]; ++k) {
    if ((a[k] & b[k]) != b[k]) return 0;
  }
  return 1;
}

// For example, with set {2, 0x00, 0x05} and i = -1, byte 1 is empty and byte 2 gives 8; then i = 8
// shifts 0x05 right by one and gives 9 + 1 = 10.
int32_t OptSetNext(const uint8_t* set, int32_t i) {
  int32_t from = i + 1;
  if (from < 0) from = 0;
  int32_t n = set[0];
  int32_t k = from / 8;
  if (k >= n) return -1;
  // The shift drops the starting byte's members at or below i, so countr_zero counts only from
  // `from`.
  unsigned bits = static_cast<unsigned>(set[1 + k]) >> (from % 8);
  if (bits != 0) return from + std::countr_zero(bits);
  for (++k; k < n; ++k) {
    if (set[1 + k] != 0) return k * 8 + std::countr_zero(static_cast<unsigned>(set[1 + k]));
  }
  return -1;
}

int32_t OptSetEmpty(const uint8_t* set) {
  for (int32_t k = 1; k <= set[0]; ++k) {
    if (set[k] != 0) return 0;
  }
  return 1;
}

int32_t OptSetCount(const uint8_t* set) {
  int32_t n = 0;
  for (int32_t k = 1; k <= set[0]; ++k) n += std::popcount(static_cast<unsigned>(set[k]));
  return n;
}

// The stack holds 64 frames; the check runs before the store.
void qospush(SqlCompileCtx* ctx, OptFrameStack* stack, const OptFrame& frame) {
  if (stack->depth >= kOptFrameSlots) qclimerr(ctx, ERR_OPTIMIZER_FRAMES_FULL, "");
  stack->slot[stack->depth++] = frame;
}

void qospop(SqlCompileCtx* ctx, OptFrameStack* stack, OptFrame* frame) {
  if (stack->depth < 1) qcinterr(ctx, "QOP: qospop", ERR_INTERNAL_ERROR_QOSPOP);
  *frame = stack->slot[--stack->depth];
}

void OptPoolReset(OptGraphPool* pool) {
  for (OptGraphNode& n : pool->node) n.state = kGraphFree;
}

namespace {

// The whole node is copied over the fresh one, including its state, so the copy keeps the source's
// table number rather than the untied mark the take gave it.
int32_t TakeCopy(SqlCompileCtx* ctx, OptGraphPool* pool, const OptGraphNode* from) {
  int32_t k = OptPoolTake(ctx, pool);
  if (from != nullptr) pool->node[k] = *from;
  return k;
}

// The combined selectivity of a node: the fraction inside its range, with
// a floor that keeps empty or contradictory ranges from giving no rows.
double Combined(const OptGraphNode& n) {
  float e = static_cast<float>(static_cast<double>(n.high) + static_cast<double>(n.low) - 1.0);
  if (!(e > 0.0f)) return 0.002f;
  return e;
}

}  // namespace

// The state is set and the bounds are reset to 1.0 before returning, so a caller that copies
// nothing gets an untied node that passes every row.
int32_t OptPoolTake(SqlCompileCtx* ctx, OptGraphPool* pool) {
  for (int32_t k = 0; k < kOptGraphNodes; ++k) {
    OptGraphNode& n = pool->node[k];
    if (n.state != kGraphFree) continue;
    n.state = kGraphUntied;
    Init(n.conjuncts);
    n.low = 1.0f;
    n.high = 1.0f;
    n.cost = 0.0f;
    return k;
  }
  qclimerr(ctx, ERR_ESTIMATE_NODES_FULL, "");
}

void qodggp(SqlCompileCtx* ctx, OptGraphPool* pool, int32_t node) {
  if (node < 0 || node >= kOptGraphNodes || pool->node[node].state == kGraphFree) {
    qcinterr(ctx, "QOP: qodggp", ERR_INTERNAL_ERROR_QORSGP);
  }
  pool->node[node].state = kGraphFree;
}

void OptPoolFreeSet(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* set) {
  OPT_FOR_EACH(g, set) qodggp(ctx, pool, g);
}

// Untied nodes never merge and each gets its own copy. A tied node folds into a target node of the
// same table and column, taking the smaller fraction on each side as the tighter bound.
void qorsgp(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* source, uint8_t* target) {
  OptSetInit(target, kOptSet67);
  OPT_FOR_EACH(g, source) {
    if (g >= kOptGraphNodes) qcinterr(ctx, "QOP: qorsgp", ERR_INTERNAL_ERROR_QORSGP);
    const OptGraphNode& src = pool->node[g];
    if (src.state == kGraphFree) qcinterr(ctx, "QOP: qorsgp", ERR_INTERNAL_ERROR_QORSGP);
    bool merged = false;
    if (src.state != kGraphUntied) {
      OPT_FOR_EACH(h, target) {
        OptGraphNode& t = pool->node[h];
        if (t.state != src.state || t.column != src.column) continue;
        OptSetUnion(t.conjuncts.bytes, src.conjuncts.bytes);
        if (src.low < t.low) t.low = src.low;
        if (src.high < t.high) t.high = src.high;
        t.cost = static_cast<float>(static_cast<double>(t.cost) + src.cost);
        merged = true;
      }
    }
    if (!merged) {
      OptGraphNode copy = src;  // the take may reuse nothing but free nodes
      OptSetAdd(target, TakeCopy(ctx, pool, &copy));
    }
  }
}

float qosggp(SqlCompileCtx* ctx, const OptGraphPool* pool, int32_t node) {
  if (node < 0 || node >= kOptGraphNodes || pool->node[node].state == kGraphFree) {
    qcinterr(ctx, "QOP: qosggp", ERR_INTERNAL_ERROR_QORSGP);
  }
  return static_cast<float>(Combined(pool->node[node]));
}

// The merged copies are freed after the product, which returns the pool to its earlier state. For
// example, nodes of 0.5 and 0.002 give 0.001; an empty set gives 1.0, and an underflow to zero
// gives the smallest normal float.
float OptSetSelectivity(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* set) {
  OptSetNodes merged;
  qorsgp(ctx, pool, set, merged.bytes);
  double product = 1.0;
  OPT_FOR_EACH(g, merged.bytes) product *= Combined(pool->node[g]);
  OptPoolFreeSet(ctx, pool, merged.bytes);
  constexpr float kSmallest = std::numeric_limits<float>::min();
  float s = static_cast<float>(product);
  if (!(s > kSmallest)) return kSmallest;
  return s;
}
