// The close of an embedded SQL statement of a routine: the names the parse
// collected for it are classified (a column of one of the statement's
// tables before a routine variable of the name), the routine's usage list
// gains the tables and columns it uses, the variables it reads follow the
// statement's record on its chain, and its text, rewritten, is compiled by
// the SQL compiler, whose conditions become the routine's diagnostics at
// their places in the routine's text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routines/compile_records.h"

// Closes the statement record `ads` of the statement entry of `entry_type`
// (134 SELECT INTO, 136 INSERT, 137 UPDATE, 138 DELETE): the collection,
// then the compile unless a name failed. The collected names (descriptor
// word 28) are consumed.
void SPCloseEmbedded(int32_t& status, const RoutineCompile& rc, int32_t ads, int32_t entry_type);

// Compiles a closed statement whose compile the driver deferred (its
// record on rc.deferred).
void SPCompileEmbedded(int32_t& status, const RoutineCompile& rc, int32_t record);

// The SQL compiler as the routine compiler calls it (tests install a
// model): compiles `length` characters of `text` (3 bytes a character) in
// `mode` for the session; answers the result code (0, negative with its
// conditions in the session's diagnostics area) and the conditions it left,
// which the call takes out of the area; the description of a statement it
// compiled (a block of the kernel word storage in the server's layout, 0
// for none) into *description, which the statement's record then owns.
struct EmbeddedCondition {
  int32_t error = 0;
  int32_t position = 0;  // 1-based character of the compiled text
  std::string text;
};
// A trigger's statement that names a transition table: the trigger's table
// (and its schema, empty for the user's own) the names stand for.
struct EmbeddedNames {
  std::string schema;
  std::string table;
  std::string old_table;  // empty when the statement does not name it
  std::string new_table;
};
// A statement compiled for a program (mode 9): the blocks the SQL compiler
// made for it, the statement's record owns them until the routine's program
// takes them (the run-time link makes a statement of them).
// A program the statement cache had ready (the SQL compiler's result 5)
// is its shared program and the storage the cache gave this holder
// (`cached_storage`, 0 for a program compiled now).
struct EmbeddedProgram {
  int32_t program = 0;
  int32_t shared_program = 0;
  int32_t cursors = 0;
  int32_t cached_storage = 0;
  // In: 1 compiles a SCROLL cursor's query as a scrollable one (the SQL
  // compiler's second option word), whose first input is the row number.
  int32_t scrollable = 0;
};
// Gives the blocks back (a record released before its routine's program
// took them).
void ReleaseEmbeddedProgram(int32_t* base, EmbeddedProgram* program);
using EmbeddedCompiler = int32_t (*)(int32_t session, const uint8_t* text, int32_t length,
                                     int32_t mode, const EmbeddedNames* names,
                                     std::vector<EmbeddedCondition>* conditions,
                                     int32_t* description, EmbeddedProgram* program);
EmbeddedCompiler RoutineInstallEmbeddedCompiler(EmbeddedCompiler compiler);

// The type the SQL compiler gives a value written at characters [start,
// end) of the routine's text (a CALL's argument): the
// query "select <value> from information_schema.ext_onerow" compiled for a
// check, each variable or parameter that `refs` (references) name inside
// the range read as a typed marker, a client's block's marker there
// too (untyped, a bare marker the compiler types by its context).
// Answers the compiler's result code with its conditions; *description
// is the query's description (a block of the kernel word storage the
// caller gives back), 0 for none; `marked` the references its markers
// read, in order (its parameter records follow its column's in the
// description).
int32_t SPCompileValue(int32_t& status, const RoutineCompile& rc, int32_t start, int32_t end,
                       const std::vector<int32_t>& refs, std::vector<EmbeddedCondition>* conditions,
                       int32_t* description, std::vector<int32_t>* marked);
// The same query compiled to run (a CALL's argument computed by an
// expression): its program and description in a new statement record
// (*record), which the caller gives back (SPDAT3) once the routine's
// program took its blocks; `marked` the references its markers read, in
// order. Answers the compiler's result; a refused query (negative) or a
// row value leaves no record.
int32_t SPCompileValueProgram(int32_t& status, const RoutineCompile& rc, int32_t start, int32_t end,
                              const std::vector<int32_t>& refs, int32_t* record,
                              std::vector<int32_t>* marked);
// A query of the compiler's own making (`query`, single-byte text) compiled
// to run, its program and description in a new statement record as above.
int32_t SPCompileQueryProgram(int32_t& status, const RoutineCompile& rc, const std::string& query,
                              int32_t* record);
