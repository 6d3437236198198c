// What the parser needs of object resolution: storage sizes of data types,
// the generated names of compiler temporaries, and the dictionary look-up of
// a name symbol, which reaches the dictionary through an entry installed at
// start (tests install a model).
#pragma once

#include <cstdint>

#include "routines/compile_records.h"

// Storage size in bytes of a value of the data type attribute's type, with
// its null indicator byte; 0 for codes without storage of their own.
int32_t SPGSD2(const RoutineCompile& rc, int32_t adt);
// The size of a symbol's data type: 26 for a literal of kind 7.
int32_t SymbolTypeSize(const RoutineCompile& rc, int32_t symbol);
// A new compiler temporary: a symbol of kind 1 named "_" and the next value
// of the descriptor's name counter, with a data type attribute of code 39.
// It is not put in the symbol table; its references hold it.
void GeneratedName(int32_t& status, const RoutineCompile& rc, int32_t& out);

// Resolves one name symbol by its kind against the dictionary: 0 resolved, 1
// not found (word 5 becomes -1), -12753 a failed look-up.
using RoutineObjectResolver = int32_t (*)(const RoutineCompile& rc, int32_t symbol, int32_t extra);
RoutineObjectResolver RoutineInstallResolver(RoutineObjectResolver resolver);
// Answers kSqlServiceMissing, naming SPResolveObj in the kernel's error
// report, while no resolver is installed.
int32_t SPResolveObj(const RoutineCompile& rc, int32_t symbol, int32_t extra);
