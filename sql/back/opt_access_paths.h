// Access paths of a table: the entries of the access-path table loaded
// from the dictionary's key list (the table read in stored order, its
// primary key, its indexes), and the candidates the join-order search
// builds from them for one table: which conjuncts bound the key, which
// narrow the range and which are evaluated on each fetched row.
#pragma once

#include <cstdint>

#include "sql/back/opt_work_area.h"

struct SqlCompileCtx;

// The path-set row size for a capacity.
inline int32_t OptPathSetBytes(int32_t capacity) {
  return (capacity + 7) / 8 + 1;
}
// Takes the access-path and path-set tables from the arena for the
// context's current capacity.
void OptTakePathTables(SqlCompileCtx* ctx, OptWorkArea& wa);
void OptFreePathTables(SqlCompileCtx* ctx, OptWorkArea& wa);

// The k-th path entry of the table numbered t (its reference `ref`), its
// paths loaded on first use; -1 when there is none. A full table doubles
// the capacity and compiles the statement again.
int32_t OptPathLookup(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, int32_t k);

// Candidate k of table t scanning in direction d over the unapplied
// conjuncts of the block at `level`: 1, or 0 when t has no k-th path.
int32_t OptCandidateFor(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, int32_t t, int32_t k,
                        int32_t direction, OptCandidate* out);

// The conjunct entries of the block at `level` that take part in the
// access-path choice.
void OptBlockRestrictions(const OptWorkArea& wa, int32_t level, uint8_t* conjuncts);

// Whether alternative `e` is excluded: an index whose key holds a column the
// statement changes.
bool OptPathExcluded(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, const OptPathEntry& e);
