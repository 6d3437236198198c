// The store of a checked routine (SPStoreRoutine) and the dictionary as the
// routines' object resolver.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"
#include "routines/object_resolution.h"

// Writes the dictionary rows of the routine whose symbols the descriptor's
// root (word 88, else 69) reaches: in full mode (usage_of 0) inside one
// dictionary work, rolled back whole on any failure, whose diagnostic names
// the failing symbol; with usage_of set only the usage rows, for that
// object, inside the caller's work. Status 0 or the error.
void SPStoreRoutine(int32_t& status, const RoutineCompile& rc, int32_t usage_of);

// The dictionary resolver: a table, view, routine, sequence, domain or
// collation symbol (schema from its kind-14 qualifier, else the user's
// path) gets its object id in word 5 (and for a table 1, a view 2 in word
// 6): 0; 1 when there is none (word 5 becomes -1); a failed look-up its
// code.
int32_t RoutineDictionaryResolver(const RoutineCompile& rc, int32_t symbol, int32_t extra);

// The dictionary describer of a called routine (its routine row, its
// parameter and result rows, in one work).
int32_t RoutineDictionaryDescriber(const RoutineCompile& rc, int32_t id, bool function,
                                   CalledRoutine* out);

// A dictionary work for look-ups: begun when the user has none (then ended
// without writing anything when it goes), so that a run of look-ups takes
// one work. Nothing else may be compiled while it stands.
class RoutineLookupWork {
 public:
  explicit RoutineLookupWork(const RoutineCompile& rc);
  ~RoutineLookupWork();
  RoutineLookupWork(const RoutineLookupWork&) = delete;
  RoutineLookupWork& operator=(const RoutineLookupWork&) = delete;
  // 0, or the begin's failure.
  int32_t status() const { return status_; }

 private:
  int32_t* base_;
  int32_t usr_;
  bool own_ = false;
  int32_t status_ = 0;
};
