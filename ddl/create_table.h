// CREATE TABLE (statement kind 1): its limits and the internal key column
// of a table without primary key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sql_limits.h"
#include "sql/front/compile_context.h"

// Column definitions a table takes (the internal key column not counted).
// The internal key column "ZAVOR_ROWID": DECIMAL(20, 0).
inline constexpr int32_t kRowIdDigits = 20;

// A column default's sequence (the qualified name at node `sequence`; a
// name without schema is of `schema`): the column's type-usage row and the
// table's usage row, the definer's USAGE tested (held by the ident, PUBLIC
// or a group), so that DROP SEQUENCE finds the column. 0 with the
// sequence's id in *id and its name as shown in *shown;
// kSequenceUnknown when no sequence has the name, kSequenceNotHeld without
// the USAGE, or a failure.
inline constexpr int32_t kSequenceUnknown = 1, kSequenceNotHeld = 2;
// The sequence alone: 0 with its id and name, kSequenceUnknown, or a failure.
int32_t FindSequence(SqlCompileCtx* ctx, const std::string& schema, int32_t sequence, int32_t* id,
                     std::string* shown);
int32_t RecordSequenceUse(SqlCompileCtx* ctx, int32_t table_id, const std::string& schema,
                          const std::string& column, int32_t sequence, int32_t* id,
                          std::string* shown);

// A column the record interface defines: its name and its dictionary type
// code, length and scale.
struct Level2TableColumn {
  std::string name;
  int32_t type = 0, length = 0, scale = 0;
  bool nullable = true;
};
// The record interface's new table `schema`.`table` ("" the current
// ident's schema) in `databank` ("" the first the ident may use) with
// `column` its one column, by CREATE TABLE's steps in the caller's
// dictionary work: the table's object and internal key, the column, the
// table row and the kernel's table. 0; kRecorded with the user error's
// code in *refused; or a failure.
int32_t Level2CreateTableSteps(int32_t* base, int32_t usr, const std::string& schema,
                               const std::string& table, const std::string& databank,
                               const Level2TableColumn& column, int32_t* refused);
