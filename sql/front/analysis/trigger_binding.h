// The triggers of the table an INSERT, UPDATE or DELETE changes, collected
// when its target is bound: one trigger node each, in the order the
// dictionary gives them, on QueryBlockState's trigger list, and a call
// status element each on its call status list.
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// The timing word (TRG_TIMING) of an INSTEAD OF trigger.
constexpr int32_t kTriggerTimingInstead = 2;

// Trigger node (15 words).
constexpr int32_t kTriggerWords = 15;
constexpr int32_t TRG_ID = 0;
constexpr int32_t TRG_TIMING = 1;  // 1 BEFORE, 2 INSTEAD OF, 3 AFTER
constexpr int32_t TRG_LEVEL = 2;   // 1 ROW, 0 STATEMENT
constexpr int32_t TRG_FLAGS = 3;   // the dictionary's three flags (3-5)
constexpr int32_t TRG_ORDER = 6;
constexpr int32_t TRG_VALUE = 7;
constexpr int32_t TRG_EVENT = 8;  // 1 INSERT, 2 UPDATE, 3 DELETE
constexpr int32_t TRG_TABLE = 9;
constexpr int32_t TRG_OLD_TABLE = 10;  // transition-table references (0 unused)
constexpr int32_t TRG_NEW_TABLE = 11;
constexpr int32_t TRG_OLD_ROW = 12;  // the bound target reference (0 unused)
constexpr int32_t TRG_NEW_ROW = 13;
constexpr int32_t TRG_CALL = 14;  // its call status element (below)
// At most this many triggers are taken for one table (the dictionary's walk
// ends long before; a walk that never ends is not followed for ever).
constexpr int32_t kMaxTriggers = 100000;

// Call status element (8 words): what a program's call of another program
// passes and the call descriptor entry the builder makes of it. A trigger's
// element is of kind 1 and passes its transition tables' descriptors, the
// old one before the new one, as the trigger's program takes its inputs.
constexpr int32_t CSE_KIND = 0;    // 0 a routine called in an expression; 2 needs the old row
constexpr int32_t CSE_FLAG = 1;    // nonzero: needs the old row as well
constexpr int32_t CSE_ATOMIC = 2;  // 1: descriptor type 4 (atomic), else 5 (trigger)
constexpr int32_t CSE_SYSID = 3;   // the called program's system identification
constexpr int32_t CSE_TABLE1 = 4;  // kind other than 0: up to two table references
constexpr int32_t CSE_TABLE2 = 5;
constexpr int32_t CSE_ROWS = 6;        // bit 0 / bit 1: table 1 / 2 passes its row area
constexpr int32_t CSE_PARAMETERS = 6;  // kind 0: the number of parameters
constexpr int32_t CSE_ENTRY = 7;       // written: program word index of its descriptor entry
constexpr int32_t kCallStatusElementWords = 8;
constexpr int32_t kCallStatusTrigger = 1;

// Step of the binding of a table reference `ref` (its dictionary
// attributes in its words): under flag 8, 9 or 10 in the statement's own
// block, for a table with triggers, outside compile mode 6.
// `attributes_current` false: the reference's attributes may be older than
// the table's triggers (a table read by a stored view), so the dictionary
// is asked whatever they say.
void SemCollectTriggers(SqlCompileCtx* ctx, int32_t ref, bool attributes_current = true);

// Step of the analysis of an UPDATE, once its SET list is bound: a trigger
// of the statement's with an UPDATE OF list fires only when the SET list
// changes a column the list names; the others leave the trigger list, the
// call status list and, with the last trigger reading it, the transition
// table list.
void SemUpdateOfTriggers(SqlCompileCtx* ctx, int32_t set_list);
