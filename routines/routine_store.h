// The store of a checked routine (SPStoreRoutine) and the dictionary as the
// routines' object resolver.
#pragma once

#include <cstdint>

#include "dict/work_block.h"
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

// A function compiled to run that names itself inside its SQL statements:
// they find it in its own schema (a module's function: its module's)
// before the path, as its CREATE found it, and as a module's function
// finds the module's other functions (added to the compile's list once).
// 0 or a failed look-up's code.
int32_t RoutineOwnFunction(const RoutineCompile& rc);

// The dictionary describer of a called routine (its routine row, its
// parameter and result rows, in one work).
int32_t RoutineDictionaryDescriber(const RoutineCompile& rc, int32_t id, bool function,
                                   CalledRoutine* out);

// The dictionary describer of a domain named as a data type (its base
// type; its default and constraints are not a routine variable's).
int32_t RoutineDictionaryDomain(const RoutineCompile& rc, int32_t symbol, CalledParameter* out);

// The dictionary work of a compile's look-ups (a failed begin -12753).
class RoutineLookupWork : public DDReadWork {
 public:
  explicit RoutineLookupWork(const RoutineCompile& rc);
};
