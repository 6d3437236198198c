// The checks of a table or domain definition made before anything is
// written to the catalog: every CHECK analysed, a column's own CHECK naming
// no other column, no unique constraint repeating the primary key or
// another unique constraint, a domain's checks and default, and whether a
// default fits its type. Errors are user errors of tag "QRT", severity 3,
// collected; each driver's status is -1 when the compilation's highest
// severity is 3 or more afterwards.
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// qrtabchk: the CHECK constraints of a table definition (statement kind 1):
// each column's (analysed in mode 1, then qrcolchk), then the table's.
void qrtabchk(SqlCompileCtx* ctx, int32_t* status, int32_t table);
// qrcolchk: -12574 ("E" and the name) for every column the condition names
// besides `column`, looking into operators, predicates, CAST and the
// built-in functions but not into CASE, routine calls or subqueries.
void qrcolchk(SqlCompileCtx* ctx, int32_t condition, const char* column);
// qrkeydup: 1 when no unique constraint repeats the primary key's columns
// (-12582) or an earlier unique constraint's (-12583), else 0 after
// reporting each at its constraint. Keys of 32 or more columns are not
// compared.
int32_t qrkeydup(SqlCompileCtx* ctx, int32_t primary_key, int32_t uniques);
// qrnameset: 1 when every name of the first list of name parts occurs in
// the second (an empty first list does), else 0.
int32_t qrnameset(SqlCompileCtx* ctx, int32_t names, int32_t in);
// qrdomchk: a domain definition (statement kind 7): its checks (mode 2),
// its default (mode 0, a sequence value checked by name) and whether the
// default has the domain's class (-12538) and fits its type (-12542).
void qrdomchk(SqlCompileCtx* ctx, int32_t* status, int32_t domain);
// qrdeffit: nonzero when the default at `value` fits the type descriptor.
int32_t qrdeffit(SqlCompileCtx* ctx, int32_t type, int32_t value);
