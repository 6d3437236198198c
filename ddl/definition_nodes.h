// Word layouts of the definition trees the grammar builds and the toolkit
// reads: the table definition (statement kind 1) with its column records and
// constraint records, the domain definition (statement kind 7), and the
// expression node words the analysis and the printer read beyond the front
// end's own names.
#pragma once

#include <cstdint>

#include "sql/front/expression_kinds.h"

// Table definition node (statement kind 1).
constexpr int32_t TDF_NAME = 3;          // qualified name node
constexpr int32_t TDF_COLUMNS = 4;       // list of column records, in the order written
constexpr int32_t TDF_PRIMARY_NAME = 5;  // the primary key's constraint name record, or 0
constexpr int32_t TDF_PRIMARY = 6;       // list of the primary key's column name parts
constexpr int32_t TDF_REFERENCES = 7;    // list of reference records
constexpr int32_t TDF_UNIQUES = 8;       // list of unique constraint records
constexpr int32_t TDF_CHECKS = 9;        // list of table check constraint records
constexpr int32_t TDF_DATABANK = 10;     // the IN databank's name (text), or 0

// Column record (10 words).
constexpr int32_t CDR_NAME = 0;       // name part (position, name text, 0)
constexpr int32_t CDR_TYPE = 1;       // type descriptor, 0 when a domain names the type
constexpr int32_t CDR_TYPE_NAME = 2;  // the domain's qualified name node, or 0
constexpr int32_t CDR_DEFAULT = 3;    // the default's expression, or 0
constexpr int32_t CDR_NOT_NULL = 4;
constexpr int32_t CDR_KEY_NAME = 5;
constexpr int32_t CDR_KEY_MARK = 6;  // 1 primary key, 2 unique
constexpr int32_t CDR_REFERENCES = 7;
constexpr int32_t CDR_CHECKS = 8;  // the column's checks (see below)
constexpr int32_t CDR_COLLATE = 9;
constexpr int32_t kColumnRecordWords = 10;

// A name part (4 words): position (two words), the name's text, its
// qualifier's text. Column names in key lists are name parts.
constexpr int32_t NPT_NAME = 2;
constexpr int32_t NPT_QUALIFIER = 3;

// Constraint record (4 words): a named column check, every table and domain
// check, every unique constraint. A column's check list holds such records
// for its named constraints and the bare condition of an unnamed CHECK; a
// bare condition is an expression node, whose word 3 is 0, while a record's
// word 3 is its body.
constexpr int32_t CON_NAME = 0;      // constraint name record, or 0
constexpr int32_t CON_POSITION = 1;  // line and position (words 1 and 2)
constexpr int32_t CON_BODY = 3;      // the condition, or a unique constraint's column names
constexpr int32_t kConstraintWords = 4;

// Domain definition node (statement kind 7).
constexpr int32_t DDF_NAME = 3;
constexpr int32_t DDF_TYPE = 4;  // type descriptor (0 when written as a name)
constexpr int32_t DDF_DEFAULT = 5;
constexpr int32_t DDF_CHECKS = 6;  // list of constraint records
constexpr int32_t DDF_VARIANT = 7;
constexpr int32_t DDF_COLLATE = 8;

// Expression node words read by kind, beyond the front end's operands (22,
// 23): each name says which kind reads it so.
constexpr int32_t EXW_CASE_WRAPPER = 19;    // CASE: the wrapper over its operand
constexpr int32_t EXW_LIKE_FOUR = 24;       // LIKE: the LIKE4 form
constexpr int32_t EXW_KEY_RANGE_LIKE = 24;  // AND of a key range: the LIKE it stands for
constexpr int32_t EXW_LIKE_PATTERN = 25;
constexpr int32_t EXW_LIKE_ESCAPE = 26;
constexpr int32_t EXW_CAST_TYPE = 24;      // CAST: the target's type descriptor
constexpr int32_t EXW_CAST_DOMAIN = 25;    // CAST: the target domain's name node
constexpr int32_t EXW_THIRD = 24;          // SUBSTRING's length, TRIM's source, 3rd argument
constexpr int32_t EXW_FOURTH = 25;         // PASTE's 4th argument
constexpr int32_t EXW_OVERLAPS_NOT = 22;   // OVERLAPS: NOT; its operands are 23 to 26
constexpr int32_t EXW_ROUTINE_NAME = 22;   // routine call: name node; 23 its argument list
constexpr int32_t EXW_SEQUENCE_NAME = 23;  // sequence value: 22 is 1 NEXT_VALUE, 2 CURRENT_VALUE
