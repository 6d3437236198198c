// The routine parser: the parse loop over the generic scanner and parser of
// the routine language, the table that sorts the grammar's reductions into
// action groups, the actions too small for a file of their own, and the
// syntax-error report.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"
#include "routines/parse/parse_tree.h"
#include "sql/front/engine/gpr_parser.h"

// The routine grammar's tables (generated from routine.grammar).
extern const GprGrammar kRoutineGrammar;

// Installs the routine grammar for the SQL front end's qmnewprs.
void RoutinesInstall();

// The action group of a reduction number (1 for a number without one).
int32_t RoutineActionGroup(int32_t reduction);
// Whether the group's actions are built; the others answer an internal error
// that names them.
bool RoutineGroupBuilt(int32_t group);

// Options of a parse. A recorder sees every reduction with its group and
// values, after the group's action; while one is set, the groups not built
// yet are left to it instead of failing the parse.
struct RoutineParseOptions {
  void (*record)(void* user, const RoutineCompile& rc, int32_t reduction, int32_t group,
                 ReductionValues& values) = nullptr;
  void* user = nullptr;
};

// Parses rc.text (3 bytes a character, rc.text_length characters) into the
// compile records of rc's descriptor. Status 0, or -1 with the error in the
// diagnostic table. After the parse, descriptor word 114 is the end of the
// routine when text follows it, else 0.
void SPParse(int32_t& status, RoutineCompile& rc, const RoutineParseOptions* options = nullptr);

// Runs one reduction's action (the common step and the group's action) on
// the parser's values; exposed for the parse loop and for tests that force a
// reduction number.
void SPRunAction(int32_t& status, RoutineCompile& rc, GprParser* parser, int32_t reduction,
                 const RoutineParseOptions* options);
