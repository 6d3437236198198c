// The optimizer's entries: qodrive runs the whole optimisation of an
// analysed statement (the attribute pass qoaatr, then the main walk qotrav,
// which analyses every search condition, plans every query block and
// rewrites ordering and grouping into temporary tables), changing the
// statement tree in place for the program builder.
#pragma once

#include <cstdint>

struct SqlCompileCtx;
struct OptWorkArea;

void qodrive(SqlCompileCtx* ctx, int32_t root);
void qoaatr(SqlCompileCtx* ctx, int32_t root);
void qotrav(SqlCompileCtx* ctx, int32_t root);

// Bytes of the work area the optimizer lays over the phase work area.
int32_t OptWorkAreaBytes();

// Installs qodrive as the compile driver's optimizer phase and the view
// merge's optimizer entries (qodrive, qoarof).
void SqlInstallOptimizer();

// Internal to the optimizer's files: numbers the FROM tables of a SELECT
// block (or a data change's target) into the work area, fills missing row
// counts, and pushes nothing; the ON conditions are handed back in *on
// (a list the walk analyses).
void OptNumberTables(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t from_list, bool alone);
// The subquery expression (kind 26) an INSERT's rows come from; 0 when it
// inserts a VALUES list (which may begin with a scalar subquery too).
int32_t OptInsertSubquery(SqlCompileCtx* ctx, int32_t insert);
// Copies a table reference's figures into its optimizer words.
void OptTableFiguresInto(SqlCompileCtx* ctx, int32_t ref);
