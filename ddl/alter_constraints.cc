// ALTER TABLE's constraint actions (statement kind 43): ADD of a PRIMARY
// KEY, UNIQUE or FOREIGN KEY table constraint over the rows a table holds,
// and DROP CONSTRAINT. A new unique key's values and a new foreign key's
// references are checked over the committed rows before anything is kept;
// the index of a key is built from the rows by the commit (IndexTableRows),
// a primary key that takes the internal key's place moves the rows to the
// new key once the work has committed (alter_rows.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/alter_keys.h"
#include "ddl/alter_rows.h"
#include "ddl/alter_table.h"
#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/expression_analysis.h"
#include "ddl/foreign_keys.h"
#include "ddl/generated_texts.h"
#include "ddl/idents.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/table_checks.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "dict/dictionary_cursors.h"
#include "dict/statement_functions.h"
#include "dk/background_threads.h"
#include "dk/table_cursor.h"
#include "dk/table_entries.h"
#include "du/alter_table.h"
#include "du/record_operations.h"
#include "du/upper_services.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace {

using ddl::NameOfRecord;
using ddl::NameParts;
using ddl::NameRef;
using ddl::QualifiedParts;
using ddl::TreeReader;

// Kind 43 node words.
constexpr int32_t AKN_TABLE = 3, AKN_NAME = 4, AKN_PRIMARY = 5, AKN_REFERENCE = 6;
constexpr int32_t AKN_UNIQUE = 7, AKN_CHECK = 8, AKN_BEHAVIOUR = 9;

enum class Action { kPrimary, kUnique, kForeign, kCheck, kDrop };

struct ConstraintStatement {
  std::string schema, name;
  const int32_t* at = nullptr;
  Action action = Action::kDrop;
  std::string constraint;
  std::vector<NameRef> columns;
  std::string ref_schema, ref_table;
  std::vector<NameRef> referenced;
  int32_t rule = 4;        // delete rule: 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
  int32_t condition = 0;   // CHECK: the condition's root
  int32_t table_node = 0;  // the table's qualified name node
};

ConstraintStatement ReadConstraint(SqlCompileCtx* ctx, int32_t node) {
  TreeReader r(ctx, "QRT: qrexak");
  const int32_t* n = r.Record(node, AKN_BEHAVIOUR + 1);
  ConstraintStatement s;
  s.at = &n[STN_LINE];
  r.Record(n[AKN_TABLE], 4);
  QualifiedParts(ctx, n[AKN_TABLE], &s.schema, &s.name);
  s.table_node = n[AKN_TABLE];
  if (n[AKN_PRIMARY] != 0) {
    s.action = Action::kPrimary;
    s.constraint = NameOfRecord(r, n[AKN_NAME]);
    s.columns = NameParts(r, n[AKN_PRIMARY]);
  } else if (n[AKN_UNIQUE] != 0) {
    const int32_t* e = r.Record(n[AKN_UNIQUE], kConstraintWords);
    s.action = Action::kUnique;
    s.constraint = NameOfRecord(r, e[CON_NAME]);
    s.columns = NameParts(r, e[CON_BODY]);
  } else if (n[AKN_REFERENCE] != 0) {
    const int32_t* e = r.Record(n[AKN_REFERENCE], 5);
    s.action = Action::kForeign;
    s.constraint = NameOfRecord(r, e[0]);
    s.columns = NameParts(r, e[1]);
    s.referenced = NameParts(r, e[2]);
    r.Record(e[3], 4);
    QualifiedParts(ctx, e[3], &s.ref_schema, &s.ref_table);
    s.rule = e[4] >= 1 && e[4] <= 4 ? e[4] : 4;
  } else if (n[AKN_CHECK] != 0) {
    const int32_t* e = r.Record(n[AKN_CHECK], kConstraintWords);
    s.action = Action::kCheck;
    s.constraint = NameOfRecord(r, e[CON_NAME]);
    s.condition = e[CON_BODY];
    r.Expr(s.condition);
  } else {
    s.action = Action::kDrop;
    s.constraint = NameOfRecord(r, n[AKN_NAME]);
  }
  return s;
}

class AlterConstraints {
 public:
  AlterConstraints(SqlCompileCtx* ctx, const ConstraintStatement& s)
      : ctx_(ctx), s_(s), base_(DefinitionBase()), usr_(ctx->session) {}
  int32_t Run();

 private:
  int32_t Unique();
  int32_t Primary();
  int32_t Foreign();
  int32_t Check();
  int32_t Drop();
  int32_t DropPrimary();
  // A removal's status: a table it must hold that a session holds open is
  // the user error naming it.
  int32_t Removed(int32_t st, const HeldTable& held) {
    return st == kKeyTableHeld ? Error(s_.at, held.code, ParamItem('A', held.shown)) : st;
  }
  int32_t OrphanRows(const std::vector<int32_t>& parts, const ForeignTarget& target);
  // The table held against every other session's open, its own session's
  // going on, for a check of its rows: 0, or the user error -16001 when
  // another session holds it open or another transaction holds changes
  // of it not yet committed (they would come in unchecked); a failure.
  int32_t HoldRowsToCheck() {
    if (HoldTableForDefinition(base_, usr_, t_.attr.id, true) != 0)
      return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
    const int32_t changed = TableChangedByOthers(base_, usr_, t_.attr.databank_id, t_.attr.id,
                                                 t_.attr.key_length, t_.attr.record_length);
    if (changed > 0) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
    return changed;
  }
  // The name given, or the generated one; 0, or kRecorded when it is in use.
  int32_t NewConstraint(const char* prefix, int32_t* id, std::string* name);
  int32_t Error(const int32_t* at, int32_t code, const std::string& params = "") {
    qcerrec(ctx_, at, "QRT", code, kSevSqlError, params.empty() ? nullptr : params.c_str());
    return kRecorded;
  }
  const int32_t* PartAt(int32_t part) const { return &WsWord(ctx_, part, 0); }
  std::string Qualify(const std::string& name) const { return t_.schema + "." + name; }
  // The table's columns of the key, in key order; kRecorded after a user
  // error (kNoColumn or ERR_LOB_KEY at the column).
  int32_t KeyColumns(std::vector<const DDColumnRow*>* columns);

  SqlCompileCtx* ctx_;
  const ConstraintStatement& s_;
  int32_t* base_;
  int32_t usr_;
  AlteredTable t_;
};

int32_t AlterConstraints::Run() {
  if (int32_t st = BeginAlteration(ctx_, s_.schema, s_.name, &t_); st != 0) {
    if (st == kAlterNoTable)
      return Error(s_.at, ERR_TABLE_DOES_NOT_EXIST, ParamItem('A', t_.Shown()));
    if (st == kAlterNotOwnSchema)
      return Error(s_.at, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', s_.schema));
    return st;
  }
  int32_t st = 0;
  switch (s_.action) {
    case Action::kUnique:
      st = Unique();
      break;
    case Action::kPrimary:
      st = Primary();
      break;
    case Action::kForeign:
      st = Foreign();
      break;
    case Action::kCheck:
      st = Check();
      break;
    case Action::kDrop:
      st = Drop();
      break;
  }
  if (st != 0) return st;
  if (int32_t end = EndAlteration(base_, usr_, t_.attr.id); end != 0) return end;
  if (s_.action == Action::kCheck) {
    // The rows there are checked by the prepare, which changes each to
    // itself under the table's checks in this work and then ends it: the
    // compilation answers 1 with the table's id and leaves the work open.
    ctx_->changed_definitions = 1;
    ctx_->version = t_.attr.id;
  }
  return 0;
}

int32_t AlterConstraints::NewConstraint(const char* prefix, int32_t* id, std::string* name) {
  const int32_t st = NewConstraintObject(base_, usr_, t_.schema, s_.constraint, prefix, id, name);
  return st == kConstraintNameInUse
             ? Error(s_.at, ERR_NAME_USE_ALREADY, ParamItem('B', Qualify(*name)))
             : st;
}

int32_t AlterConstraints::KeyColumns(std::vector<const DDColumnRow*>* columns) {
  columns->clear();
  for (const NameRef& n : s_.columns) {
    const DDColumnRow* c = n.name == kRowId ? nullptr : t_.Column(n.name);
    if (c == nullptr)
      return Error(PartAt(n.part), ERR_ALTER_CONSTRAINTS_NO_COLUMN, ParamItem('E', n.name));
    if (IsLob(c->type)) return Error(PartAt(n.part), ERR_LOB_KEY, ParamItem('E', n.name));
    columns->push_back(c);
  }
  return 0;
}

// ADD UNIQUE: its name, key rows and constraint row; its index built from
// the rows by the commit, once no two of them share its values.
int32_t AlterConstraints::Unique() {
  if (t_.attr.trans_option == kNoConstraintsOption)
    return Error(s_.at, ERR_NO_CONSTRAINTS, ParamItem('A', t_.Shown()));
  std::vector<const DDColumnRow*> columns;
  if (int32_t st = KeyColumns(&columns); st != 0) return st;
  int32_t entry = t_.attr.key_length;
  std::vector<int32_t> parts, bytes;
  bool national = false;
  for (const DDColumnRow* c : columns) {
    entry += c->byte_length;
    parts.insert(parts.end(), {c->offset, c->byte_length, 0});
    bytes.push_back(c->byte_length);
    national = national || IsNationalType(c->type);
  }
  if (entry > DSGetKernelSetting(1)) return Error(s_.at, ERR_ROW_TOO_LONG);
  int32_t id = 0;
  std::string name;
  if (int32_t st = NewConstraint("SQL_UNIQUE_", &id, &name); st != 0) return st;
  for (size_t k = 0; k < columns.size(); ++k) {
    int32_t pb[2] = {0, usr_};
    DDInsKey(base_, pb, id, t_.attr.id, static_cast<int32_t>(k) + 1, s_.columns[k].name.data(),
             Len(s_.columns[k].name), kKeyUnique, 1, columns[k]->number);
    if (pb[0] != 0) return pb[0];
  }
  int32_t pb[2] = {0, usr_};
  DDInsConstraint(base_, pb, id, kKeyUnique, t_.attr.id, entry,
                  static_cast<int32_t>(columns.size()), entry, 0, t_.attr.databank_id);
  if (pb[0] != 0) return pb[0];
  bytes.push_back(t_.attr.key_length);
  const StorageForm form = ChooseStorage(true, entry, bytes, national);
  // A unique constraint's index: a row with a null among its values shares
  // nothing, at this build as at every insert and update after it.
  const int32_t built =
      IndexTableRows(base_, usr_, t_.attr.id, t_.attr.databank_id, t_.attr.key_length,
                     t_.attr.record_length, id, kIndexMarkUniqueConstraint, form, entry, parts);
  if (built == ERR_DUPLICATE_VALUE_UNIQUE_INDEX) return Error(s_.at, ERR_DUPLICATE_VALUES_COLUMN);
  if (built == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  return built;
}

// ADD PRIMARY KEY of a table keyed by its internal key column: the key's
// columns lead the row in its place, the rows moved to the new key once no
// two of them share it and none has a null in it.
int32_t AlterConstraints::Primary() {
  if (!t_.internal_key) return Error(s_.at, ERR_HAS_PRIMARY_KEY);
  if (const DDColumnRow* lob = t_.LargeObject(); lob != nullptr)
    return Error(s_.at, ERR_LOB_KEY, ParamItem('E', ColumnRowName(*lob)));
  std::vector<const DDColumnRow*> columns;
  if (int32_t st = KeyColumns(&columns); st != 0) return st;
  std::vector<TableKey> keys;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  int32_t key_length = 0;
  for (const DDColumnRow* c : columns) key_length += c->byte_length;
  if (key_length > DSGetKernelSetting(1)) return Error(s_.at, ERR_ROW_TOO_LONG);
  int32_t id = 0;
  std::string name;
  if (int32_t st = NewConstraint("SQL_PRIMARY_KEY_", &id, &name); st != 0) return st;
  // The rows' steps by the columns' places before the change.
  const int32_t old_length = t_.attr.record_length;
  const int32_t new_length = old_length - kRowIdBytes;
  std::vector<int32_t> block = AlterBlock(t_.attr.key_length, old_length, key_length, new_length);
  int32_t status = 0;
  DUALRInitWork1(&status, block);
  for (const DDColumnRow* c : columns)
    if (status == 0) DUALRAddKeyParts1(&status, block, c->offset, c->byte_length, 0, 0);
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  int32_t key_offset = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    int32_t pb[2] = {0, usr_}, removed = 0, length = 0;
    const std::string& column = s_.columns[k].name;
    DDUpdKeyCols(base_, pb, t_.attr.id, column.data(), Len(column), &key_offset, &removed, &length);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    pb[0] = 0;
    DDInsKey(base_, pb, id, t_.attr.id, static_cast<int32_t>(k) + 1, column.data(), Len(column),
             kKeyPrimary, 1, columns[k]->number);
    if (pb[0] != 0) return pb[0];
  }
  int32_t pb[2] = {0, usr_};
  DDInsConstraint(base_, pb, id, kKeyPrimary, t_.attr.id, key_length,
                  static_cast<int32_t>(columns.size()), key_length, 0, t_.attr.databank_id);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDUpdTableInts(base_, pb, t_.attr.id, key_length, new_length, t_.attr.trailing_start,
                 t_.attr.column_count - 1);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  RowRewrite r;
  // Every index's entries end with the internal key the rows lose: each
  // is made again from the rows, with the new key behind its columns.
  const int32_t indexed = IndexesFromRows(base_, usr_, t_.attr.id, key_length, keys, &r.indexes);
  if (indexed == kIndexTooLong) return Error(s_.at, ERR_ROW_TOO_LONG);
  if (indexed != 0) return indexed;
  r.lid = t_.attr.logical_id;
  r.table = t_.attr.id;
  r.block = std::move(block);
  r.new_key = true;
  for (const DDColumnRow* c : columns) r.not_null.push_back(c->offset);
  const int32_t st = RewriteRowsAtCommit(base_, usr_, std::move(r));
  if (st == ERR_DUPLICATE_VALUE_UNIQUE_INDEX) return Error(s_.at, ERR_DUPLICATE_VALUES_COLUMN);
  if (st == ERR_NULL_VALUE_CANNOT_STORED) return Error(s_.at, ERR_NULL_VALUE_CANNOT_STORED);
  if (st == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  return st;
}

// Whether a row of the table has foreign-key values (none of them null)
// that no row of the referenced table has in its key: ERR_FOREIGN_KEY_NO_PARENT, 0, or a
// failure (a table in use reported). Record access reads both tables as
// the session's transaction sees them, the parent by its key or through
// its unique key's index.
int32_t AlterConstraints::OrphanRows(const std::vector<int32_t>& parts,
                                     const ForeignTarget& target) {
  OpenedTable child(base_, usr_);
  if (int32_t st = OpenForReading(&child, t_.attr.id, t_.attr.key_length, t_.attr.record_length);
      st != 0)
    return st == ERR_TABLE_LOCKED ? Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown())) : st;
  ParentAccess parent(base_, usr_, target);
  if (int32_t st = parent.Open(); st != 0)
    return st == ERR_TABLE_LOCKED ? Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', target.shown))
                                  : st;
  // The column list: the mode (rows with a null skipped), the count, and a
  // triple {offset, length, 0} for each column in key order.
  std::vector<int32_t> columns(9, 0);
  columns[2] = 5;
  columns[8] = static_cast<int32_t>(parts.size() / 3);
  columns.insert(columns.end(), parts.begin(), parts.end());
  return DUALRCheckFKRows(base_, usr_, 0, child.r(), parent.key(), parent.table(), columns);
}

// ADD FOREIGN KEY: the referenced key, the column pairs, the key,
// constraint and referential rows (and a delete action's trigger); every
// row's values must be in the referenced table; the index is built from the
// rows by the commit.
int32_t AlterConstraints::Foreign() {
  if (t_.attr.trans_option == kNoConstraintsOption)
    return Error(s_.at, ERR_NO_CONSTRAINTS, ParamItem('A', t_.Shown()));
  std::vector<const DDColumnRow*> columns;
  if (int32_t st = KeyColumns(&columns); st != 0) return st;
  std::vector<std::string> names;
  for (const NameRef& c : s_.referenced) names.push_back(c.name);
  ForeignTarget target;
  HeldTable held;
  switch (const int32_t st = FindForeignTarget(base_, usr_, t_, s_.ref_schema, s_.ref_table, names,
                                               columns.size(), &target, &held)) {
    case 0:
      break;
    case kTargetNoTable:
      return Error(s_.at, ERR_REFERENCED_TABLE_MISSING, ParamItem('A', target.shown));
    case kTargetNoConstraints:
      return Error(s_.at, ERR_NO_CONSTRAINTS, ParamItem('A', target.shown));
    case kTargetNoKey:
      return Error(s_.at, ERR_NO_MATCHING_KEY);
    case kTargetNoPrivilege:
      return Error(s_.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                   ParamItems({ParamItem('I', DDCurrentIdent(base_, usr_)),
                               ParamItem('M', "REFERENCES"), ParamItem('A', target.shown)}));
    default:
      return Removed(st, held);
  }
  // The referring columns in the referenced key's order, each paired with
  // the referenced column written at its place.
  std::vector<const DDColumnRow*> referring;
  std::vector<NameRef> written;
  for (size_t place : KeyPlaces(names, target.columns)) {
    referring.push_back(columns[place]);
    written.push_back(s_.columns[place]);
  }
  columns = std::move(referring);
  int32_t entry = t_.attr.key_length;
  std::vector<int32_t> parts, bytes;
  std::vector<std::pair<std::string, int32_t>> named;
  bool national = false;
  for (size_t k = 0; k < columns.size(); ++k) {
    const DDColumnRow* c = columns[k];
    const DDKeyColumn& r = target.columns[k];
    if (r.type != c->type || r.length != c->length || r.scale != c->scale)
      return Error(PartAt(written[k].part), ERR_NO_MATCHING_KEY);
    entry += c->byte_length;
    parts.insert(parts.end(), {c->offset, c->byte_length, 0});
    bytes.push_back(c->byte_length);
    named.emplace_back(written[k].name, c->number);
    national = national || IsNationalType(c->type);
  }
  if (entry > DSGetKernelSetting(1)) return Error(s_.at, ERR_KEY_TOO_LONG);
  // Every row's values must be in the referenced key before anything is
  // written; the table is held against every other session's open from
  // here, so that no row comes in unchecked.
  if (int32_t st = HoldRowsToCheck(); st != 0) return st;
  const int32_t orphans = OrphanRows(parts, target);
  if (orphans == ERR_FOREIGN_KEY_NO_PARENT) return Error(s_.at, ERR_ROWS_WITHOUT_PARENT_ROW);
  if (orphans != 0) return orphans;
  int32_t id = 0;
  std::string name;
  if (int32_t st = NewConstraint("SQL_FOREIGN_KEY_", &id, &name); st != 0) return st;
  if (int32_t st = WriteForeignKeyRows(base_, usr_, t_, id, name, named, entry, target, s_.rule);
      st != 0)
    return st;
  bytes.push_back(t_.attr.key_length);
  const StorageForm form = ChooseStorage(true, entry, bytes, national);
  const int32_t built =
      IndexTableRows(base_, usr_, t_.attr.id, t_.attr.databank_id, t_.attr.key_length,
                     t_.attr.record_length, id, kIndexMarkPlain, form, entry, parts);
  if (built == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  return built;
}

// DROP PRIMARY KEY: the foreign keys referring to it go, the internal key
// column comes back in front of the rows, each row given a new key.
int32_t AlterConstraints::DropPrimary() {
  if (HoldTableForDefinition(base_, usr_, t_.attr.id) != 0)
    return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  const int32_t key = t_.attr.primary_key_id;
  HeldTable held;
  if (int32_t st = DropReferringKeys(base_, usr_, t_.attr.id, key, &held); st != 0)
    return Removed(st, held);
  if (int32_t st = DropTableKey(base_, usr_, t_.attr.id, t_.attr.id, key, 0, 0, &held); st != 0)
    return Removed(st, held);
  const int32_t old_length = t_.attr.record_length;
  int32_t bytes = 0;
  if (int32_t st = RestoreInternalKey(base_, usr_, t_, t_.UserColumns(), old_length,
                                      t_.attr.column_count, &bytes);
      st != 0)
    return st;
  const int32_t new_length = old_length + bytes;
  RowRewrite r;
  // The indexes that stay (those of the foreign keys referring to the
  // primary key went with it) end with the internal key from now on.
  std::vector<TableKey> keys;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  const int32_t indexed = IndexesFromRows(base_, usr_, t_.attr.id, bytes, keys, &r.indexes);
  if (indexed == kIndexTooLong) return Error(s_.at, ERR_ROW_TOO_LONG);
  if (indexed != 0) return indexed;
  r.lid = t_.attr.logical_id;
  r.table = t_.attr.id;
  r.block = AlterBlock(t_.attr.key_length, old_length, bytes, new_length);
  int32_t status = 0;
  DUALRInitWork2(&status, r.block);
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  const int32_t st = RewriteRowsAtCommit(base_, usr_, std::move(r));
  if (st == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  return st;
}

std::string QuotedFixedName(const char* text, int32_t length) {
  std::string out = "\"";
  for (int32_t k = 0; k < length; ++k) {
    if (text[k] == '"') out += '"';
    out += text[k];
  }
  return out + "\"";
}

// ADD CHECK: the condition analysed over the table's columns, the check's
// rows, texts and tree (TableCheckRows); the update that checks the rows
// there, for the prepare to run in this work (a table's first column set
// to itself). The table is held until the work ends against every open
// but this session's (its update's): another session's statement, made
// without the check while it is not committed, would write rows that
// nothing tests against it.
int32_t AlterConstraints::Check() {
  qreana(ctx_, s_.condition, kAnalyseExistingTable, s_.table_node);
  if (ctx_->highest_severity >= kSevSqlError) return kRecorded;
  if (int32_t st = HoldRowsToCheck(); st != 0) return st;
  int32_t refused = 0;
  std::string name = s_.constraint;
  switch (const int32_t st = TableCheckRows(ctx_, t_, s_.condition, &name, &refused)) {
    case 0:
      break;
    case kCheckNameInUse:
      return Error(s_.at, ERR_NAME_USE_ALREADY, ParamItem('B', Qualify(name)));
    case kCheckUseRefused:
      return Error(s_.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                   ParamItems({ParamItem('I', DDCurrentIdent(base_, usr_)),
                               ParamItem('M', "SELECT"), ParamItem('A', std::to_string(refused))}));
    default:
      return st;
  }
  SetOpenDefinitionTouch(
      usr_, "UPDATE " + QuotedFixedName(t_.schema.data(), Len(t_.schema)) + "." +
                QuotedFixedName(t_.name.data(), Len(t_.name)) + " SET " +
                QuotedFixedName(t_.columns.at(0).name, t_.columns.at(0).name_length) + " = " +
                QuotedFixedName(t_.columns.at(0).name, t_.columns.at(0).name_length));
  return 0;
}

// DROP CONSTRAINT: a unique key (with the foreign keys referring to it), a
// foreign key, a check, the primary key; an index or the internal key is
// no constraint to drop.
int32_t AlterConstraints::Drop() {
  const std::string shown = ParamItem('B', Qualify(s_.constraint));
  int32_t values[7] = {};
  int32_t pb[2] = {0, usr_};
  DDGetObjectIds(base_, pb, kObjectConstraint, t_.schema.data(), Len(t_.schema),
                 s_.constraint.data(), Len(s_.constraint), values);
  if (pb[0] == 1) return Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown);
  if (pb[0] != 0) return pb[0];
  const int32_t id = values[0];
  if (values[4] != t_.attr.id) return Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown);
  if (id == t_.attr.primary_key_id)
    return t_.internal_key ? Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown) : DropPrimary();
  std::vector<TableKey> keys;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  for (const TableKey& k : keys) {
    if (k.id != id) continue;
    if (k.kind == kKeyIndex || k.kind == kKeyIndexUnique || k.kind == kKeyInternal)
      return Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown);
    // Sessions holding the table open keep its keys as they were opened,
    // and changes not yet committed carry entries of its index.
    if (HoldTableAlone(base_, usr_, t_.attr.id) != 0)
      return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
    HeldTable held;
    if (k.kind == kKeyUnique)
      if (int32_t st = DropReferringKeys(base_, usr_, t_.attr.id, id, &held); st != 0)
        return Removed(st, held);
    return Removed(
        DropTableKey(base_, usr_, t_.attr.id, t_.attr.id, id, k.entry, t_.attr.databank_id, &held),
        held);
  }
  // Neither a key of the table nor a check: its internal key constraint,
  // which the table's keys leave out, is no constraint to drop either
  // (taken for a check, its object row went and the check row it lacks
  // was an internal error, -19007).
  {
    std::vector<uint8_t> clause(3 * 400);
    int32_t length = 0;
    pb[0] = 0;
    DDGetCheckClause(base_, pb, id, clause.data(), 400, &length);
    if (pb[0] == 1) return Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown);
    if (pb[0] != 0) return pb[0];
  }
  // A check of the table.
  if (HoldTableForDefinition(base_, usr_, t_.attr.id) != 0)
    return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  pb[0] = 0;
  DDDelCheckRows(base_, pb, id);
  if (pb[0] == 1) return Error(s_.at, ERR_CONSTRAINT_NOT_EXIST, shown);
  return pb[0];
}

}  // namespace

void ExecuteAlterConstraints(SqlCompileCtx* ctx, int32_t node) {
  if (ctx->schema_flag != 0) {
    qcinterr(ctx, "QRT: ALTER TABLE", ERR_INVALID_SYSTEM_IDENTIFIER);
    return;
  }
  const ConstraintStatement stmt = ReadConstraint(ctx, node);
  // Before any dictionary work: the key's length and its columns.
  if (stmt.action != Action::kDrop) {
    if (stmt.action == Action::kForeign && stmt.columns.size() > size_t(kSqlMaxKeyColumns)) {
      qcerrec(ctx, stmt.at, "QRT", ERR_LONG_FOREIGN_KEY, kSevSqlError, nullptr);
      return;
    }
    if (stmt.columns.size() > size_t(kSqlMaxKeyColumns)) {
      qcerrec(ctx, stmt.at, "QRT", ERR_LONG_UNIQUE, kSevSqlError, nullptr);
      return;
    }
    for (size_t k = 0; k < stmt.columns.size(); ++k)
      for (size_t j = 0; j < k; ++j)
        if (stmt.columns[j].name == stmt.columns[k].name) {
          qcerrec(ctx, &WsWord(ctx, stmt.columns[k].part, 0), "QRT", ERR_COLUMN_NAMED_TWICE,
                  kSevSqlError, nullptr);
          return;
        }
  }
  AlterConstraints run(ctx, stmt);
  RunDefinition(
      ctx, node, [&] { return run.Run(); }, [](int32_t st) { return st == kRecorded; },
      [&](int32_t st) {
        if (st != ERR_TABLE_LOCKED) return false;
        qcerrec(ctx, stmt.at, "QRT", st, kSevSqlError, nullptr);
        return true;
      });
}
