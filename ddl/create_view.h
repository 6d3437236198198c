// CREATE VIEW (statement kind 3): the view registered, what its query uses
// recorded, its columns and the tables they show written, its tree and
// texts stored, last its table and view rows and the creator's privileges,
// in one dictionary transaction. CREATE SCHEMA runs it for the views it
// holds, each analysed when its turn comes.
#pragma once

#include <cstdint>

#include "platform/sql_limits.h"
#include "sql/front/compile_context.h"

// Columns a view takes.
// A view text longer than this is kept in the sources (kind VIEW), the
// view row's text then empty.
inline constexpr int32_t kViewRowText = 400;

// The privilege flags of a view being made: character 1 'G' when the
// creator may pass SELECT on what the view reads on, else 'N'; characters
// 2 to 7 the table privileges 2 INSERT to 7 TRIGGER the creator holds on
// the table an updatable view reads: 'G' grantable, 'Y' held, 'N' not.
inline constexpr char kViewFlagsStart[] = "GNNNNNN";

// The executor; `root` is the view's statement root (its stored tree is
// made from it). The statement text stored with the view is the compile
// context's window [text, text + characters).
void RunCreateView(SqlCompileCtx* ctx, int32_t root, int32_t node, const uint8_t* text,
                   int32_t characters);

// The table step (DDCreViewTab) of one view column showing column
// `table_column` (named `name`) of table `table_id`: 0, 3 when the creator
// holds no SELECT on the table or that column, 4 when the table or its
// column has no row; a negative status of the dictionary.
using ViewTableStep = int32_t (*)(int32_t* base, int32_t usr, int32_t view_id, int32_t view_column,
                                  const char* view_column_name, int32_t table_id,
                                  int32_t table_column, const char* name);
int32_t DDCreViewTab(int32_t* base, int32_t usr, int32_t view_id, int32_t view_column,
                     const char* view_column_name, int32_t table_id, int32_t table_column,
                     const char* name);
// A test's stand-in for the table step; nullptr restores DDCreViewTab.
// Returns the one it replaces.
ViewTableStep DdlSetViewTableStep(ViewTableStep step);
