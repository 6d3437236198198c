// The utility statements qqrtex carries out while they are compiled: the
// backup statement (kind 34) and the statements of a backup transaction
// (44, 45, 46, 48), the restore (35), the offline and online statement in
// its three forms (36) and the table statistics (37). Their work is record
// access's utilities', each reached through one entry of the table below.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"

// The utilities the statements call (record access's by default). Each
// takes a parameter block {status (the mode or variant in), session}; names
// come with their lengths in bytes (0: none).
struct DdlUtilityCalls {
  void (*backup_begin)(int32_t* base, int32_t* pb);  // DSBkpOp1
  void (*backup_end)(int32_t* base, int32_t* pb);    // DSBkpOp3, variant in word 0
  void (*backup_add)(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                     const char* file, int32_t file_length);  // DSBkpOp4
  void (*backup_create)(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                        const char* file, int32_t file_length, const char* second,
                        int32_t second_length);  // DSBkpCreate
  void (*restore)(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                  const char* file, int32_t file_length, const char* first, int32_t first_length,
                  const char* second, int32_t second_length);  // DSBkpOp6
  void (*database_mode)(int32_t* base, int32_t* pb);           // DSBkpOp7, mode in word 0
  void (*databank_mode)(int32_t* base, int32_t* pb, const char* name,
                        int32_t name_length);  // DSBkpOp8, mode in word 0
  void (*list_mode)(int32_t* base, int32_t* pb, const char* name,
                    int32_t name_length);  // DSBkpOp9, mode or step in word 0
  void (*table_statistics)(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                           const char* table, int32_t table_length,
                           int32_t* key_pass);  // DSTabStat, mode in word 0
};

// Installs `calls` (not owned; nullptr: record access's own) and returns
// the table it replaces.
const DdlUtilityCalls* DdlInstallUtilityCalls(const DdlUtilityCalls* calls);

// Completes record access's statistics and databank utility services with
// what the definitions own: the dependency walk (DDListDeps) and the
// privilege test that knows groups and PUBLIC (DDHoldsPrivilege); called at
// start, after the request interface installed the rest.
void DdlCompleteStatisticsServices();

// The executors by statement kind.
void ExecuteBackup(SqlCompileCtx* ctx, int32_t node);        // 34, 44, 45, 46, 48
void ExecuteRestore(SqlCompileCtx* ctx, int32_t node);       // 35
void ExecuteDatabankMode(SqlCompileCtx* ctx, int32_t node);  // 36
void ExecuteStatistics(SqlCompileCtx* ctx, int32_t node);    // 37
