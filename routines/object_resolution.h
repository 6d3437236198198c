// What the parser needs of object resolution: storage sizes of data types,
// the generated names of compiler temporaries, and the dictionary look-up of
// a name symbol, which reaches the dictionary through an entry installed at
// start (tests install a model).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routines/compile_records.h"

// Storage size in bytes of a value of the data type attribute's type, with
// its null indicator byte; 0 for codes without storage of their own.
int32_t SPGSD2(const RoutineCompile& rc, int32_t adt);

// SPDTT3: a data type code converted by table: mode 1 from the SQL
// compiler's client codes (1..41) to the routine compiler's, mode 2 from
// the routine compiler's (1..42) to the client codes; 0 for a code the
// mode does not take (logged) or one without a counterpart.
int32_t SPDTT3(int32_t code, int32_t mode);
// The size of a symbol's data type: 26 for a literal of kind 7.
int32_t SymbolTypeSize(const RoutineCompile& rc, int32_t symbol);
// A new compiler temporary: a symbol of kind 1 named "_" and the next value
// of the descriptor's name counter, with a data type attribute of code 39.
// It is not put in the symbol table; its references hold it.
void GeneratedName(int32_t& status, const RoutineCompile& rc, int32_t& out);

// Resolves one name symbol by its kind against the dictionary: 0 resolved, 1
// not found (word 5 becomes -1), -12753 a failed look-up.
using RoutineObjectResolver = int32_t (*)(const RoutineCompile& rc, int32_t symbol, int32_t extra);
RoutineObjectResolver RoutineInstallResolver(RoutineObjectResolver resolver);
// Answers kSqlServiceMissing, naming SPResolveObj in the kernel's error
// report, while no resolver is installed.
int32_t SPResolveObj(const RoutineCompile& rc, int32_t symbol, int32_t extra);

// A module's routines call each other whatever their order: a procedure or
// function name the dictionary does not know, inside a module's text,
// waits (its word 5 this value) for a routine of the module to declare it,
// which then takes the name's symbol as its own.
inline constexpr int32_t kAwaitsModuleRoutine = -3;
// Whether routine symbol `s` is declared by the text being compiled (the
// routine itself or a routine of the module): it carries its own attribute.
bool DeclaredInText(const RoutineCompile& rc, int32_t s);
// For a procedure or function name the dictionary did not find: inside a
// module, unless the name is qualified by another schema than the
// module's, it waits for the module's routine (true, word 5 set).
bool AwaitModuleRoutine(const RoutineCompile& rc, int32_t s);
// For a routine of the module declared under the name of routine symbol
// `s` that a call before it read through the path (a routine of another
// schema): the module's own comes first, as when a routine of the module
// is compiled to run, so the call's symbol waits for this declaration
// (true, word 5 set) as a name the path does not know does.
bool ReclaimForModuleRoutine(const RoutineCompile& rc, int32_t s);
// The symbols attribute list `list` references, of `kind` (0 any), in
// order.
std::vector<int32_t> SymbolReferences(const RoutineCompile& rc, int32_t list, int32_t kind);
// The functions a module's text declares, described by their text as the
// store will register them, for its routines' SQL statements to find
// (none when the text is no module).
void TextFunctions(const RoutineCompile& rc, std::vector<SqlTextRoutine>* out);
// At a module's end: a name still waiting names no routine (-12743 a
// procedure, -12831 a function), recorded as the look-up records it.
void ReportMissingModuleRoutines(const RoutineCompile& rc);

// What a call needs to know of a stored procedure: its data access (1 NO
// SQL .. 4 MODIFIES SQL DATA), whether it is deterministic, its number of
// result columns and its parameters in order (mode 1 IN, 2 INOUT, 3 OUT,
// and their types in the compiler's codes).
struct CalledParameter {
  int32_t mode = 1;
  int32_t code = 0;
  int32_t length = 0;
  int32_t scale = 0;
};
struct CalledRoutine {
  int32_t access = 2;
  bool deterministic = false;
  int32_t results = 0;
  std::vector<CalledParameter> parameters;
  std::vector<CalledParameter> result_columns;  // their types, in order
  CalledParameter value;                        // a function's value (code 0: none)
  // The requesting user (its current schema, or PUBLIC) holds EXECUTE on it.
  bool executable = true;
};
// Describes the stored routine of id `id` (a procedure, or a function with
// `function`): 0, 1 when there is none, a failed look-up's code.
using RoutineDescriber = int32_t (*)(const RoutineCompile& rc, int32_t id, bool function,
                                     CalledRoutine* out);
RoutineDescriber RoutineInstallDescriber(RoutineDescriber describer);
// Answers kSqlServiceMissing, naming SPDescribeRoutine in the kernel's error
// report, while no describer is installed.
int32_t SPDescribeRoutine(const RoutineCompile& rc, int32_t id, bool function, CalledRoutine* out);

// The data type a domain names (its base type, in the routine compiler's
// codes): 0 with the domain's id in the symbol's word 5, 1 when domain
// symbol `symbol` names none (word 5 -1), a failed look-up's code.
using DomainDescriber = int32_t (*)(const RoutineCompile& rc, int32_t symbol,
                                    CalledParameter* out);
DomainDescriber RoutineInstallDomainDescriber(DomainDescriber describer);
// Answers kSqlServiceMissing, naming SPDescribeDomain in the kernel's error
// report, while no describer is installed.
int32_t SPDescribeDomain(const RoutineCompile& rc, int32_t symbol, CalledParameter* out);

// The columns of the table of id `table_id` in their order (name, and the
// data type in the routine compiler's codes): 0, 1 when there is no such
// table, a failed look-up's code.
struct TableColumn {
  std::string name;
  int32_t code = 0;
  int32_t length = 0;
  int32_t scale = 0;
};
using ColumnDescriber = int32_t (*)(const RoutineCompile& rc, int32_t table_id,
                                    std::vector<TableColumn>* out);
ColumnDescriber RoutineInstallColumnDescriber(ColumnDescriber describer);
// Answers kSqlServiceMissing, naming SPDescribeColumns in the kernel's error
// report, while no describer is installed.
int32_t SPDescribeColumns(const RoutineCompile& rc, int32_t table_id,
                          std::vector<TableColumn>* out);
