// The program builder's walk: qbtrav walks the optimised statement tree
// once with the compiler's traversal stack and writes the statement
// program of a query or data change (descriptor, data lists, storage and
// instructions). Statement routines live in builder_walk.cc, table access
// in table_access.cc, INSERT, UPDATE and DELETE in data_change_programs.cc.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

struct SqlCompileCtx;

// Walk routines (the traversal frames' routine numbers).
constexpr int32_t kQbeRoutineList = 2;
constexpr int32_t kQbeRoutineSelectItem = 9;
constexpr int32_t kQbeRoutineSelectList = 10;
constexpr int32_t kQbeRoutineFromElement = 12;
constexpr int32_t kQbeRoutineFromList = 13;
constexpr int32_t kQbeRoutineTable = 17;
constexpr int32_t kQbeRoutineSubquery = 20;
constexpr int32_t kQbeRoutinePerRow = 22;
constexpr int32_t kQbeRoutineJoin = 38;
constexpr int32_t kQbeRoutineDiagItem = 42;

// Builds the program of the statement under `root`; returns the workspace
// block that holds it. Failures leave through the compiler's exits.
int32_t qbtrav(SqlCompileCtx* ctx, int32_t root);
// 1 when the FROM element is a table reference read by a unique key, or a
// join of two such elements; else 0.
int32_t qbplain(SqlCompileCtx* ctx, int32_t element);
// Puts qbtrav into the compile driver's phase table as its build phase.
void SqlInstallBuilder();
