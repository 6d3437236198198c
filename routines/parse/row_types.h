// Row types: the field list a row type's declaration makes.
#pragma once

#include <cstdint>
#include <vector>

#include "routines/compile_records.h"
#include "routines/object_resolution.h"

// The end of a row type (reduction 291): the fields declared in it (their
// references, left on the symbol being declared, of the row's scope
// `scope`), or else the columns of the table the construct's list names
// (all, or those listed after it), become the field list of the row type
// attribute `adt`, whose length word counts them. A listed column the table
// lacks is -12202 naming it.
void SPRowTypeFields(int32_t& status, const RoutineCompile& rc, int32_t adt, int32_t scope);

// The dictionary's columns of a table (the ColumnDescriber the server
// installs), read in one dictionary work.
int32_t RoutineDictionaryColumns(const RoutineCompile& rc, int32_t table_id,
                                 std::vector<TableColumn>* out);
