// The record interface's table definition (codes 3 and 4): one column
// described by a type letter, added to its table in dictionary work of its
// own. A table that is not there is made with the column by CREATE
// TABLE's steps; a column for a table that is there is DDCreTableLv2's:
// its row behind the last, its privileges, the table's lengths, and the
// rows the table holds rewritten to the new layout, the column null in
// each, as ALTER TABLE ADD leaves them.
#include <string>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/alter_table.h"
#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "du/alter_table.h"
#include "du/record_operations.h"
#include "platform/error_numbers.h"
#include "platform/numeric_services.h"
#include "platform/sql_limits.h"
#include "request/level2/definition_requests.h"

namespace {

constexpr uint8_t kNullByte = 255;
// DDCreTableLv2's statuses (definition_requests.h).
constexpr int32_t kNoTable = 1, kColumnExists = 2, kNoType = 3, kTooLong = 4, kTooManyColumns = 7,
                  kNotNullOverRows = 8;
// CREATE TABLE's statuses of its table step and its column step.
constexpr int32_t kNoRight = 2, kNoDatabankThere = 4;
constexpr int32_t kNameTwice = 1, kTypeRefused = 3, kRecordRefused = 6;

// The dictionary type of a "CDIF" letter, with its length and scale: an
// integer's and a float's length is its byte size, which gives its digits.
bool DictionaryType(const Level2ColumnDefinition& c, Level2TableColumn* out) {
  out->name = c.column;
  out->nullable = c.nullable;
  out->length = c.length;
  out->scale = 0;
  switch (c.letter) {
    case 'C':
      out->type = kDictCharacter;
      return true;
    case 'D':
      out->type = kDictDecimal;
      out->scale = c.scale;
      return true;
    case 'I':
    case 'F': {
      int32_t status = 0;
      mdr_numeric_type_size(&status, &out->length, c.letter, c.length);
      out->type = c.letter == 'I' ? kDictIntegerOfPrecision : kDictFloatOfPrecision;
      return status == 0;
    }
  }
  return false;
}

// CREATE TABLE's user error as the request's status.
int32_t CreationRefusal(int32_t code) {
  switch (code) {
    case ERR_TABLE_PRIVILEGE_NOT_HELD:    // no TABLE on the databank named
    case ERR_NO_PRIVILEGE_TABLE:          // no TABLE on any databank
    case ERR_PREPARED_OBJECT_ANSWERED_3:  // another ident's schema
      return L2_TABLE_STEP + kNoRight;
    case ERR_DATABANK_DOES_NOT_EXIST:
      return L2_TABLE_STEP + kNoDatabankThere;
    case ERR_COLUMN_NAMED_TWICE:
      return L2_CREATION_STEP + kNameTwice;
    case ERR_INVALID_DATA_TYPE:
      return L2_CREATION_STEP + kTypeRefused;
    case ERR_ROW_TOO_LONG:
      return L2_CREATION_STEP + kRecordRefused;
  }
  // A table of the name made meanwhile: the work is run again and finds it.
  return ERR_NO_PRIVILEGE_KIND;
}

// DDCreTableLv2: the column added to table `t`.
int32_t AddColumn(int32_t* base, int32_t usr, const AlteredTable& t, const Level2TableColumn& c) {
  DDTypeDescriptor d;
  if (DDTypeDesc(c.type, c.length, c.scale, &d) != 0) return L2_COLUMN_STEP + kNoType;
  // A varying column's length lies behind its bytes: the interface's
  // records have none.
  for (const DDColumnRow& column : t.columns)
    if (column.type == kDictVarchar || IsNationalType(column.type) || IsLob(column.type))
      return L2_COLUMN_STEP + kNoTable;
  if (t.UserColumns() + 1 > kSqlMaxTableColumns) return L2_COLUMN_STEP + kTooManyColumns;
  const int32_t old_length = t.attr.record_length;
  if (int64_t{old_length} + d.bytes > DSGetKernelSetting(1)) return L2_COLUMN_STEP + kTooLong;
  if (!c.nullable) {
    // The rows there would hold a null in it.
    const int32_t rows =
        AlteredTableHasRow(base, usr, t.attr.logical_id, t.attr.id, t.attr.key_length, old_length);
    if (rows < 0) return rows;
    if (rows == 1) return L2_COLUMN_STEP + kNotNullOverRows;
  }
  const int32_t number = t.UserColumns() + 1;
  int32_t pb[2] = {0, usr};
  if (t.internal_key) {
    // The internal key column keeps the number behind the last column.
    DDUpdColumnNumber(base, pb, t.attr.id, kRowId, Len(kRowId), number + 1);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  DDColumnDef def;
  def.name = c.name.data();
  def.name_length = Len(c.name);
  def.number = number;
  def.type = c.type;
  def.length = d.precision;
  def.scale = std::max(d.scale, 0);
  def.nullable = c.nullable;
  def.offset = old_length;
  def.byte_length = d.bytes;
  pb[0] = 0;
  DDInsColumn(base, pb, t.attr.id, def, nullptr, 0);
  if (pb[0] == 2) return L2_COLUMN_STEP + kColumnExists;
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsNewColumnPrivs(base, pb, t.attr.id, c.name.data(), Len(c.name));
  if (pb[0] != 0) return pb[0];
  const int32_t new_length = old_length + d.bytes;
  pb[0] = 0;
  DDUpdTableInts(base, pb, t.attr.id, t.attr.key_length, new_length, t.attr.trailing_start,
                 t.attr.column_count + 1);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  // Every row there takes the column null.
  RowRewrite r;
  r.lid = t.attr.logical_id;
  r.table = t.attr.id;
  r.block = AlterBlock(t.attr.key_length, old_length, t.attr.key_length, new_length);
  r.block[ALR_ADD_POSITION] = old_length;
  int32_t status = 0;
  DUALRAddColumn1(&status, r.block);
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  r.image.assign(static_cast<size_t>(old_length), 0);
  r.image.resize(static_cast<size_t>(new_length), kNullByte);
  if (int32_t st = RewriteRowsAtCommit(base, usr, std::move(r)); st != 0) return st;
  return EndAlteration(base, usr, t.attr.id);
}

int32_t DefineColumn(int32_t* base, int32_t usr, const Level2ColumnDefinition& c) {
  Level2TableColumn column;
  if (!DictionaryType(c, &column)) return L2_COLUMN_STEP + kNoType;
  AlteredTable t;
  const int32_t st = BeginAlteration(base, usr, c.schema, c.table, &t);
  if (st == kAlterNotOwnSchema) return L2_TABLE_STEP + kNoRight;
  if (st == kAlterNoTable) {
    int32_t refused = 0;
    const int32_t made =
        Level2CreateTableSteps(base, usr, c.schema, c.table, c.databank, column, &refused);
    return made == kRecorded ? CreationRefusal(refused) : made;
  }
  if (st != 0) return st;
  // Code 4's table must be of the databank it names.
  if (c.databank_id != 0 && t.attr.databank_id != c.databank_id) return L2_COLUMN_STEP + kNoTable;
  return AddColumn(base, usr, t, column);
}

}  // namespace

int32_t Level2DefineColumn(int32_t* base, int32_t usr, const Level2ColumnDefinition& column) {
  int32_t where = 0;
  return DdlRunDefinitionWork(
      base, usr, [&] { return DefineColumn(base, usr, column); }, &where);
}
