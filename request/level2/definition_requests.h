// The record interface's drop requests: 25 a databank, 26 a base table, 28
// an index. Each takes word 5-9 an 18-byte name (a table or index in the
// schema of the session's current ident), word 10 the session; word 3
// answers the level-2 reply code, word 4 the kernel number behind a
// failure. The drop runs RESTRICT in dictionary work of its own, as a
// definition statement's does, through the definition statements' layer
// (installed below; without it -84, -19040 naming the entry).
//   0 dropped; -12 (28: -13) no such object of the ident's schema; -32
//   the ident may not drop it, or something rests on it; else the mapped
//   kernel number. A request shorter than 10 words is -84.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A column of codes 3 and 4 as the definition takes it: a type letter of
// "CDIF" (character, decimal, integer, float) with its length (an integer's
// and a float's their byte size: 1-4, 2-8) and scale.
struct Level2ColumnDefinition {
  std::string table, column;  // of the current ident's schema
  std::string schema;         // as given ("": the current ident's)
  char letter = 'C';
  int32_t length = 0, scale = 0;
  bool nullable = true;
  std::string databank;     // the databank a table made by the request is made in ("": the default)
  int32_t databank_id = 0;  // code 4: a table there must be of this databank (0: any)
};

// define_column's refusals are the dictionary status of the step that
// refused plus the step's base: the added column's (DDCreTableLv2: 1 no
// such table or one holding a varying column, 2 a column of the name,
// 3 no such type, 4 the record too long, 7 more than 252 columns, 8 a NOT
// NULL column for a table that holds rows), the new table's (2 the ident
// may not make it: no TABLE on a databank or another ident's schema, 4 no
// databank of the name) or the new table's column (1 the name twice, 3 no
// such type, 6 the record too long).
inline constexpr int32_t L2_COLUMN_STEP = 0, L2_TABLE_STEP = 100, L2_CREATION_STEP = 200;

// Object kinds of the drops.
inline constexpr int32_t L2_DROP_DATABANK = 1, L2_DROP_INDEX = 4, L2_DROP_TABLE = 6;

struct Level2DefinitionServices {
  // Drops the object of `kind` named `name` RESTRICT in dictionary work of
  // its own: 0, 1 not found, 3 refused (another's, or used), or an error.
  int32_t (*drop_object)(int32_t* base, int32_t usr, int32_t kind,
                         const std::string& name) = nullptr;
  // Creates databank `name` on `file` with `option` (1 NULL, 2 TRANS, 3
  // LOG) and the default size, in dictionary work of its own: 0, 1 a
  // databank of the name exists, 2 the current ident lacks DATABANK, or an
  // error (the file is removed when the work does not commit).
  int32_t (*create_databank)(int32_t* base, int32_t usr, const std::string& name,
                             const std::string& file, int32_t option) = nullptr;
  // Creates index `index` on `table` (both of the current ident's schema)
  // over `columns` in dictionary work of its own: 0, 1 the index's name is
  // taken, 2 no such table, another positive result a refusal of the
  // index's columns or table, or an error.
  int32_t (*create_index)(int32_t* base, int32_t usr, const std::string& table,
                          const std::string& index,
                          const std::vector<std::string>& columns) = nullptr;
  // Adds `column` to its table, which is made (with it as its one column)
  // when there is none, in dictionary work of its own: 0, a refusal as
  // above, or an error.
  int32_t (*define_column)(int32_t* base, int32_t usr,
                           const Level2ColumnDefinition& column) = nullptr;
};

// Installs a table (copied; nullptr the empty one); the one it replaces.
Level2DefinitionServices RequestInstallLevel2Definitions(const Level2DefinitionServices* services);

// 5: words 5-9 the databank's 18-byte name, from word 10 its file's name
// (at most 64 bytes, ended by a blank), word 26 the option (1 NULL, 2
// TRANS, 3 LOG), 27 the session; out word 4 the kernel number. 0 made;
// -14 a file name that begins with a blank; -12 a databank of the name
// exists; -32 the ident lacks DATABANK; else the mapped kernel number (a
// file name the server refuses, an option outside 1-3: -84). Shorter than
// 27 words, or a blank name: -84.
void DSLv2CreateDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
// 9: words 5-9 the table's 18-byte name, 10-14 the index's, word 15 the
// session, 16 the number n of the index's columns (1-32), from word 17 their
// 18-byte names, five words each; out word 4 the kernel number. 0 made;
// -12 no such table; -13 an index of the name exists; -84 any other
// refusal of the dictionary (a column named twice or not in the table, a
// view, an entry too long), a blank name or a list past the request; else
// the mapped kernel number.
void DSLv2CreateIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr);
// 3: words 5-9 the table's schema (18 bytes, blank: the current ident's),
// 10-14 the table's name, 15-19 the column's, word 20 the null flag ("*"
// nullable, blank not), 21 the type letter of "CNIF", 22 the length, 23
// the scale (of "N": -1 a float, 0 an integer, 1 to the length a decimal),
// 24 the session; out word 4 the kernel number. The column is added to
// the table, which is made when there is none. 0 done; -15 a bad null
// flag; -16 a bad letter; -17 a length the type does not take; -18 a bad
// scale; -32 the ident may not make the table; -12 its databank is not
// there; -14 a column of the name; -27 a NOT NULL column for a table that
// holds rows; -28 more than 252 columns; -29 the record too long; -13 a
// table holding a varying column; else the mapped kernel number (a table
// in use: -25). A blank name, or a request shorter than 24 words: -84.
void DSLv2DefineColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr);
// 4: as 3 for a column (words 8-12 its name; letters of "CIF", no scale)
// of a table (words 13-17, of the current ident's schema) in the databank
// of identifier word 4, which is opened for the request first (not there:
// -11; a failure mapped); word 18 the null flag, 19 the letter, 20 the
// length, 21 the session; out word 7 the kernel number. A table that is
// not there is made in that databank; one of the name in another databank
// is -13. Shorter than 21 words: -84.
void DSLv2DefineDatabankColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DropDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DropTable(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2DropIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr);
