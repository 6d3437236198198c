// A table's check conditions on the rows the record interface writes: the
// stored conditions of its columns' domains made, when a table's
// description is built, into a program for the statement interpreter, run
// over each row an insert or update is about to write.
//
// A domain keeps its CHECK as rows of simple tests of VALUE, in order: a
// row joined by AND starts a clause, a row joined by OR is one more way
// for the current clause to hold; the check holds when every clause does.
// Each test becomes one level-2 test instruction (NN2 for the null tests,
// CC2 for a character column, a varying one by its current length through
// its length field, CN2 for a numeric one) over the row's column.
// A clause that compares its column holds when the column is null (the
// comparison is unknown, which a check does not refuse), as SQL's checks
// take it.
//
// A view keeps the simple tests of its query's condition as rows of the
// same form; they make a program of their own, run over every row read or
// written through the view. There an unknown comparison fails its test:
// SQL's view holds only the rows its condition is true of. A test against
// USER compares with the running session's current user, written into the
// run's copy of the values: the program and its values are shared.
//
// The program's storage: the machine's state words (13, the level-2 index
// word included), the key header, the row from byte 168, then the values
// the tests compare with (LIKE patterns as self-contained pattern
// programs, word aligned).
#pragma once

#include <cstdint>
#include <vector>

#include "request/level2/row_values.h"

// Where a row's column lies in the program's storage: the first key's area
// (52 bytes of state words) and its header.
inline constexpr int32_t L2P_RECORD_AT = 52 + 116;

// Builds description `d`'s check program (L2D_PROGRAM) and its values
// (L2D_VALUE_AREA) from the domains of `columns` (domains[k] the domain of
// columns[k], 0 none) and the check constraints of `table` (their rows of
// the second form, a column by its number; a check kept as no rows makes
// the program one that refuses every row with -19040). 0, else the reply code in *reply and the
// kernel number in *kernel: -84 for a stored test the interface does not know, -93 for a pattern
// that does not compile, -31 without storage, a catalog read's own, or the mapped code of a value
// the column cannot hold.
int32_t Level2BuildChecks(int32_t* base, int32_t usr, int32_t d, int32_t table,
                          const std::vector<Level2Column>& columns,
                          const std::vector<int32_t>& domains, int32_t* reply, int32_t* kernel);

// Builds view description `d`'s program of the view's stored conditions
// (L2D_VIEW_PROGRAM, L2D_VIEW_VALUES): the rows of the second form of
// `view`, each naming base table `table` and a column of it by number
// (`columns` the table's), joined as a check's rows are. A view that is not
// `updatable`, one `filtered` (its query has a condition) that kept no rows,
// or one comparing a numeric column with USER or matching USER as a
// pattern gets a program that cannot test (every row refused with -19040):
// its rows are not the base table's rows that pass tests. 0, or as
// Level2BuildChecks.
int32_t Level2BuildViewConditions(int32_t* base, int32_t usr, int32_t d, int32_t view,
                                  int32_t table, const std::vector<Level2Column>& columns,
                                  bool updatable, bool filtered, int32_t* reply, int32_t* kernel);

// Runs description `d`'s check program over `row` (the table's record of
// `reclen` bytes) for session `usr`: 0 when the row passes (or the table
// has no checks), 1 when a domain's check refuses it, 2 when a check of
// the table's own does, -19040 when a check cannot be tested, else the
// interpreter's error.
int32_t Level2RunChecks(int32_t* base, int32_t usr, int32_t d, const uint8_t* row, int32_t reclen);

// Whether `row` is a row of view description `d`: 0 when it holds the
// view's conditions (always for a table), 1 when not, -19040 when the
// view's rows cannot be tested (also when the session's current user is
// longer than a column compared with USER: cut, it would compare as another
// name), else the interpreter's error.
int32_t Level2ViewHolds(int32_t* base, int32_t usr, int32_t d, const uint8_t* row, int32_t reclen);
// Whether the rows of description `d` can be told: false for a view whose
// program cannot test.
bool Level2ViewServed(int32_t* base, int32_t d);
