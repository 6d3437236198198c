// The executors of the definition statements qqrtex dispatches, one per
// statement kind (definition_executor.h gives the skeleton they share).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/front/compile_context.h"

// CREATE IDENT (kind 5) and the alteration of an ident's password (kind 11).
void ExecuteCreateIdent(SqlCompileCtx* ctx, int32_t node);
void ExecuteAlterPassword(SqlCompileCtx* ctx, int32_t node);

// CREATE DATABANK (kind 6).
void ExecuteCreateDatabank(SqlCompileCtx* ctx, int32_t node);
void ExecuteCreateShadow(SqlCompileCtx* ctx, int32_t node);
void ExecuteAlterShadow(SqlCompileCtx* ctx, int32_t node);

// CREATE TABLE (kind 1).
void ExecuteCreateTable(SqlCompileCtx* ctx, int32_t node);

// CREATE INDEX (kind 2).
void ExecuteCreateIndex(SqlCompileCtx* ctx, int32_t node);
// The record interface's index (code 9): CREATE INDEX `index` ON `table`
// (`columns`), both of the current ident's schema, in dictionary work of
// its own. 0 made; 1 an index of the name exists; 2 no such table; 3 a
// column named twice or not in the table; 4 the entry too long; 5 more than
// 32 columns; 6 values a unique index refuses; 7 not a base table; 9 not
// the ident's schema; 10 a large-object column; or an error.
int32_t Level2CreateIndex(int32_t* base, int32_t usr, const std::string& table,
                          const std::string& index, const std::vector<std::string>& columns);

// The record interface's column (codes 3 and 4): added to its table, which
// is made with it when there is none, in dictionary work of its own (the
// results of Level2DefinitionServices::define_column).
struct Level2ColumnDefinition;
int32_t Level2DefineColumn(int32_t* base, int32_t usr, const Level2ColumnDefinition& column);

// The alteration of a databank (kind 12).
void ExecuteAlterDatabank(SqlCompileCtx* ctx, int32_t node);

// CREATE VIEW (kind 3), the statement's own view (create_view.h has the
// RunCreateView CREATE SCHEMA calls for the views it holds).
void ExecuteCreateView(SqlCompileCtx* ctx, int32_t node);

// CREATE SCHEMA (kind 39).
void ExecuteCreateSchema(SqlCompileCtx* ctx, int32_t node);

// The named objects of a schema: CREATE SEQUENCE (kind 38), CREATE SYNONYM
// (4), CREATE COLLATION (47) and CREATE DOMAIN (7).
void ExecuteCreateSequence(SqlCompileCtx* ctx, int32_t node);
void ExecuteCreateSynonym(SqlCompileCtx* ctx, int32_t node);
void ExecuteCreateCollation(SqlCompileCtx* ctx, int32_t node);

// GRANT of system (15), object (16) and table privileges (17); REVOKE of
// the same (18-20). grant_revoke.h has their procedures.
void ExecuteGrant(SqlCompileCtx* ctx, int32_t node);
void ExecuteRevoke(SqlCompileCtx* ctx, int32_t node);
void ExecuteCreateDomain(SqlCompileCtx* ctx, int32_t node);

// ALTER TABLE's column actions (kind 10): ADD columns, SET and DROP
// DEFAULT, a column's new type, DROP COLUMN.
void ExecuteAlterColumns(SqlCompileCtx* ctx, int32_t node);
// ALTER TABLE's constraint actions (kind 43): ADD PRIMARY KEY, UNIQUE,
// FOREIGN KEY, DROP CONSTRAINT.
void ExecuteAlterConstraints(SqlCompileCtx* ctx, int32_t node);

// COMMENT ON an object (kind 14) and SET PATH (kind 32).
void ExecuteComment(SqlCompileCtx* ctx, int32_t node);
void ExecuteSetPath(SqlCompileCtx* ctx, int32_t node);
