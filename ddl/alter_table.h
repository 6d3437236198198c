// ALTER TABLE (statement kinds 10 and 43): what both executors know of the
// altered table once the alteration has begun, and the stored image of a
// column's default for the rows a table already holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "sql/front/compile_context.h"

// A column row's name.
std::string ColumnRowName(const DDColumnRow& c);

// The altered table: its row, its columns in column order (the internal
// key column among them), and its schema as found.
struct AlteredTable {
  DDTableAttr attr{};
  std::string schema, name;
  std::vector<DDColumnRow> columns;
  bool internal_key = false;

  int32_t UserColumns() const {
    return static_cast<int32_t>(columns.size()) - (internal_key ? 1 : 0);
  }
  const DDColumnRow* Column(const std::string& name) const;
  // The first large-object column, or none: its objects hang on the rows'
  // internal keys, so the table takes no primary key while it has one.
  const DDColumnRow* LargeObject() const;
  std::string Shown() const { return schema + "." + name; }
};

// Statuses of BeginAlteration besides 0 and negative errors.
inline constexpr int32_t kAlterNoTable = 1, kAlterNotOwnSchema = 2;

// The alteration's begin: the schema written (empty: the current ident's)
// must be the ident's own, the table a base table of it that no object
// the alteration cannot carry along uses (ERR_ROUTINE_REGISTRATION_TABLE_USE); its columns
// read.
// Inside CREATE SCHEMA the schema being made is the ident's.
int32_t BeginAlteration(SqlCompileCtx* ctx, const std::string& schema, const std::string& name,
                        AlteredTable* table);
// The same for session `usr` outside a compilation.
int32_t BeginAlteration(int32_t* base, int32_t usr, const std::string& schema,
                        const std::string& name, AlteredTable* table);

// The end common to every alteration: the table's change time and mark,
// and every object resting on it loses its compiled tree.
int32_t EndAlteration(int32_t* base, int32_t usr, int32_t table_id);

// A column's type as the dictionary keeps it.
struct StoredType {
  int32_t code = 0, length = 0, scale = 0;  // the dictionary's type code, length, scale
  int32_t bytes = 0;                        // in the row, the length field included
};

// The decimal a number, date, time or interval is stored as: the digits
// its length gives when they make its bytes, else the most the bytes hold.
value_descriptor StoredDecimal(const StoredType& t);

// The stored bytes (`type.bytes` of them, the null indicator first) of a
// default as the catalog spells it (`spelled`; empty: no default, a null)
// for the rows a table holds when the column is added: a literal converted
// to the column's type, the user's name for USER, the alteration's date
// and time for CURRENT_DATE and the like. 0, or 1 when the value does not
// convert to the type (nothing usable written).
int32_t DefaultImage(SqlCompileCtx* ctx, const StoredType& type, const std::string& spelled,
                     std::vector<uint8_t>* image);
