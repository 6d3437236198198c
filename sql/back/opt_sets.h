// The optimizer's small fixed sets (table, column, conjunct and graph-node
// numbers), its frame stack and its pool of estimate graph nodes. A set is a
// byte string: byte 0 its length n in bytes, bytes 1..n the members, member
// i in byte 1 + i / 8 under mask 1 << (i % 8). Nothing here allocates.
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// Set lengths in bytes: tables of a block and columns of a table; conjuncts
// and the nodes inside a graph node; graph nodes of the pool.
constexpr int32_t kOptSet32 = 32;
constexpr int32_t kOptSet64 = 64;
constexpr int32_t kOptSet67 = 67;

// A set of a fixed capacity, embedded in records. Operations that take two
// sets read them at the same byte positions; the first operand's length
// governs.
template <int32_t N>
struct OptSet {
  uint8_t bytes[N + 1];
};
using OptSetTables = OptSet<kOptSet32>;
using OptSetConjuncts = OptSet<kOptSet64>;
using OptSetNodes = OptSet<kOptSet67>;

void OptSetInit(uint8_t* set, int32_t n);
void OptSetAdd(uint8_t* set, int32_t i);
void OptSetRemove(uint8_t* set, int32_t i);
void OptSetUnion(uint8_t* a, const uint8_t* b);
void OptSetDifference(uint8_t* a, const uint8_t* b);
void OptSetIntersect(uint8_t* a, const uint8_t* b);
int32_t OptSetTest(const uint8_t* set, int32_t i);
// 1 when every member of b is one of a (over b's length); 1 for an empty b.
int32_t OptSetContains(const uint8_t* a, const uint8_t* b);
// The smallest member above i (i = -1: the first), -1 when none.
int32_t OptSetNext(const uint8_t* set, int32_t i);
int32_t OptSetEmpty(const uint8_t* set);
int32_t OptSetCount(const uint8_t* set);

template <int32_t N>
void Init(OptSet<N>& s) {
  OptSetInit(s.bytes, N);
}
#define OPT_FOR_EACH(member, set) \
  for (int32_t member = OptSetNext((set), -1); member >= 0; member = OptSetNext((set), member))

// ---- Frame stack ----------------------------------------------------------------
// One frame of 20 words; its contents belong to the restriction analysis
// and the block step (opt_work_area.h names them).
constexpr int32_t kOptFrameWords = 20;
constexpr int32_t kOptFrameSlots = 64;
struct OptFrame {
  int32_t w[kOptFrameWords];
};
struct OptFrameStack {
  int32_t depth = 0;
  OptFrame slot[kOptFrameSlots];
};
// qospush: the 65th frame is the capacity error -11111.
void qospush(SqlCompileCtx* ctx, OptFrameStack* stack, const OptFrame& frame);
// qospop: popping the empty stack is internal error -19240 "QOP: qospop".
void qospop(SqlCompileCtx* ctx, OptFrameStack* stack, OptFrame* frame);

// ---- Graph-node pool ----------------------------------------------------------
constexpr int32_t kOptGraphNodes = 532;
constexpr int32_t kGraphFree = -2;
constexpr int32_t kGraphUntied = -1;
// One estimate: the fraction of rows above its lower bound (low) and below
// its upper bound (high) for a column of a table (state = the table's
// number), or of a restriction tied to no column (state -1).
struct OptGraphNode {
  int32_t state;
  int32_t column;
  OptSetConjuncts conjuncts;
  uint8_t pad[3];
  float low;
  float high;
  float cost;
};
static_assert(sizeof(OptGraphNode) == 22 * 4, "a graph node is 22 words");
struct OptGraphPool {
  OptGraphNode node[kOptGraphNodes];
};

void OptPoolReset(OptGraphPool* pool);
// A fresh node of the lowest free number; none free is -11115.
int32_t OptPoolTake(SqlCompileCtx* ctx, OptGraphPool* pool);
// qodggp: frees a node; a free one is -19211 "QOP: qodggp".
void qodggp(SqlCompileCtx* ctx, OptGraphPool* pool, int32_t node);
void OptPoolFreeSet(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* set);
// qorsgp: the target (length 67) gets merged copies of the source's nodes:
// nodes of one table column fold into one, keeping the tighter bound on
// each side and summing their costs.
void qorsgp(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* source, uint8_t* target);
// qosggp: high + low - 1, at least 0.002.
float qosggp(SqlCompileCtx* ctx, const OptGraphPool* pool, int32_t node);
// The product of the merged nodes' selectivities, at least the smallest
// normal float; 1.0 over no node.
float OptSetSelectivity(SqlCompileCtx* ctx, OptGraphPool* pool, const uint8_t* set);
