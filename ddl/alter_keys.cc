// The keys of an altered table (alter_keys.h).
#include "ddl/alter_keys.h"

#include <algorithm>
#include <cstring>

#include "ddl/alter_rows.h"
#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_store.h"
#include "ddl/foreign_keys.h"
#include "ddl/generated_texts.h"
#include "ddl/idents.h"
#include "ddl/level2_conditions.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/table_checks.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "dict/dictionary_cursors.h"
#include "dict/statement_functions.h"
#include "du/alter_table.h"
#include "du/record_access_words.h"
#include "du/record_operations.h"
#include "du/tables.h"
#include "du/upper_services.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "sql/front/parse/tree_copy.h"

// Returns 0 when the table is the altered one itself or its hold succeeds; otherwise it stores the
// hold's code and the given shown name in held and returns kKeyTableHeld. That lets the caller
// report which table stood in the way instead of a bare status.
int32_t HoldOtherTable(int32_t* base, int32_t usr, int32_t own, int32_t table,
                       const std::string& shown, HeldTable* held, bool own_opens) {
  if (table == own) return 0;
  const int32_t code = HoldReferencingTable(base, usr, table, own_opens);
  if (code == 0) return 0;
  held->code = code;
  held->shown = shown;
  return kKeyTableHeld;
}

// Runs the dictionary's key cursor over the table and collects one TableKey per key row, clearing
// keys first so a failed call leaves only the rows read before the error.
int32_t TableKeys(int32_t* base, int32_t usr, int32_t table, std::vector<TableKey>* keys) {
  keys->clear();
  // The status word starts at 1 so the cursor opens on the first call, and it is reset to 0 before
  // each later fetch.
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t v[7] = {};
    DDCurKeys(base, pb, table, v);
    // After a fetch, 1 means the cursor is exhausted, any other nonzero value is an error returned
    // as it stands, and 0 means v holds a row.
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    keys->push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    pb[0] = 0;
  }
}

// Reads key columns 1 through count in order, so columns[k-1] is the key's k-th column; with count
// 0 it returns 0 and an empty list.
int32_t KeyColumnsOf(int32_t* base, int32_t usr, int32_t table, int32_t id, int32_t count,
                     std::vector<DDKeyColumn>* columns) {
  columns->clear();
  for (int32_t k = 1; k <= count; ++k) {
    DDKeyColumn c{};
    int32_t pb[2] = {0, usr};
    DDGetKeyColumn(base, pb, id, table, k, &c);
    // A positive status (row not found) becomes ERR_CATALOG_ROW_MISSING, and a negative one is
    // passed through unchanged.
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    columns->push_back(c);
  }
  return 0;
}

// Lists what refers to one column of the table: rows with a nonzero kind go to keys as (id, kind)
// pairs. Rows with kind 0 go to users only when users is given, each id once however many rows
// name it.
int32_t KeysHolding(int32_t* base, int32_t usr, int32_t table, const std::string& column,
                    std::vector<std::pair<int32_t, int32_t>>* keys, std::vector<int32_t>* users) {
  keys->clear();
  if (users != nullptr) users->clear();
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t id = 0, kind = 0;
    DDCurTableKeyKinds(base, pb, table, column.data(), Len(column), &id, &kind);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    if (kind != 0)
      keys->push_back({id, kind});
    else if (users != nullptr && std::find(users->begin(), users->end(), id) == users->end())
      users->push_back(id);
    pb[0] = 0;
  }
}

// Drops one key's rows and its usages, then holds each parent table the dropped rows referred to.
// Any table other than own that cannot be held is reported through held.
int32_t DropTableKey(int32_t* base, int32_t usr, int32_t own, int32_t table, int32_t id,
                     int32_t entry, int32_t lid, HeldTable* held) {
  std::vector<int32_t> referred;
  if (int32_t st = DropKeyRows(base, usr, table, id, entry, lid, &referred); st != 0) {
    // Only a locked table becomes a held report naming the table; every other failure is returned
    // as it stands.
    if (st != ERR_TABLE_LOCKED) return st;
    held->code = st;
    held->shown = ShownTable(base, usr, table);
    return kKeyTableHeld;
  }
  // A collated index's usage rows go with it (else its collation stays used).
  int32_t usage[2] = {0, usr};
  DDDropUsage(base, usage, id, nullptr, 0, 0, nullptr, 0);
  // Only a negative status fails; a positive one (no usage rows, as for an uncollated index) is
  // not an error.
  if (usage[0] < 0) return usage[0];
  // A foreign key's parent table knows it in its open description (its
  // deletes look for the rows referring to them): held as its child is.
  for (int32_t parent : referred)
    if (int32_t st = HoldOtherTable(base, usr, own, parent, std::to_string(parent), held); st != 0)
      return st;
  return 0;
}

// Drops every foreign key of other tables that refers to the given key of this table, ending each
// child table's alteration after its key goes.
int32_t DropReferringKeys(int32_t* base, int32_t usr, int32_t table, int32_t key, HeldTable* held) {
  struct Referring {
    int32_t id, table;
  };
  // The cursor is run to its end before any key is dropped, so every drop works from the full
  // list.
  std::vector<Referring> found;
  int32_t pb[2] = {1, usr};
  for (;;) {
    Referring r{};
    DDCurRefKeys(base, pb, key, table, &r.id, &r.table);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    found.push_back(r);
    pb[0] = 0;
  }
  for (const Referring& r : found) {
    DDTableName tn;
    tn.id = r.table;
    DDTableAttr a{};
    int32_t g[2] = {0, usr};
    DDCmpTableAttr(base, g, tn, false, &a);
    // The child's attributes supply the databank id its key rows are dropped from.
    if (g[0] != 0) return g[0] > 0 ? ERR_CATALOG_ROW_MISSING : g[0];
    // The table passed as own makes a self-referencing key need no second hold.
    if (int32_t st =
            HoldOtherTable(base, usr, table, r.table, ShownTable(base, usr, r.table), held);
        st != 0)
      return st;
    std::vector<TableKey> keys;
    if (int32_t st = TableKeys(base, usr, r.table, &keys); st != 0) return st;
    int32_t entry = 0;
    for (const TableKey& k : keys)
      if (k.id == r.id) entry = k.entry;
    if (int32_t st = DropTableKey(base, usr, table, r.table, r.id, entry, a.databank_id, held);
        st != 0)
      return st;
    if (int32_t st = EndAlteration(base, usr, r.table); st != 0) return st;
  }
  return 0;
}

// Puts back the hidden row-id key. It adds the row-id column after the user columns, a one-column
// internal key with its constraint and object rows, and grows the table's key length, record
// length and column count by the row id's byte length. That byte length is returned in bytes.
int32_t RestoreInternalKey(int32_t* base, int32_t usr, const AlteredTable& t, int32_t user_columns,
                           int32_t record_length, int32_t column_count, int32_t* bytes) {
  int32_t pb[2] = {0, usr};
  DDAdjCounts(base, pb, t.attr.id, -1, kRowIdBytes);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  DDTypeDescriptor d;
  DDTypeDesc(kDictDecimal, kRowIdDigits, 0, &d);
  DDColumnDef def;
  def.name = kRowId;
  def.name_length = Len(kRowId);
  // The row id becomes the last column: with 5 user columns it is column 6.
  def.number = user_columns + 1;
  def.type = kDictDecimal;
  def.length = kRowIdDigits;
  def.nullable = false;
  def.offset = 0;
  def.byte_length = d.bytes;
  pb[0] = 0;
  DDInsColumn(base, pb, t.attr.id, def, nullptr, 0);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  int32_t id = 0;
  if (int32_t st = NewKernelIds(base, usr, 1, &id); st != 0) return st;
  pb[0] = 0;
  DDInsKey(base, pb, id, t.attr.id, 1, kRowId, Len(kRowId), kKeyInternal, 1, def.number);
  // Unlike the other steps, a positive status from the key and constraint inserts is returned raw
  // rather than mapped to ERR_CATALOG_ROW_MISSING.
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsConstraint(base, pb, id, kKeyInternal, t.attr.id, d.bytes, 1, d.bytes, 0,
                  t.attr.databank_id);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DdlInsObject(base, pb, id, kObjectConstraint, t.schema, "SQL_INTERNAL_KEY_" + std::to_string(id));
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  pb[0] = 0;
  // Example: with a record length of 40 and an 8-byte row id, the table records 8 as its key
  // length and 48 as its record length, with column_count + 1 columns.
  DDUpdTableInts(base, pb, t.attr.id, d.bytes, record_length + d.bytes, t.attr.trailing_start,
                 column_count + 1);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  *bytes = d.bytes;
  return 0;
}

// Makes the constraint's object row. A given name must not already be a constraint of the schema;
// an empty one becomes prefix followed by the new id.
int32_t NewConstraintObject(int32_t* base, int32_t usr, const std::string& schema,
                            const std::string& given, const char* prefix, int32_t* id,
                            std::string* name) {
  *name = given;
  if (!given.empty()) {
    int32_t pb[2] = {0, usr}, there = 0;
    DDSelObject(base, pb, schema.data(), Len(schema), given.data(), Len(given), kObjectConstraint,
                &there);
    if (pb[0] < 0) return pb[0];
    // A status of 0 means the lookup found the name; a positive status means it is free.
    if (pb[0] == 0) return kConstraintNameInUse;
  }
  if (int32_t st = NewKernelIds(base, usr, 1, id); st != 0) return st;
  if (given.empty()) *name = prefix + std::to_string(*id);
  int32_t pb[2] = {0, usr};
  DdlInsObject(base, pb, *id, kObjectConstraint, schema, *name);
  // Status 2 from the insert is a name clash too, reported as kConstraintNameInUse.
  return pb[0] == 2 ? kConstraintNameInUse : pb[0];
}

IndexRebuild IndexRebuildOf(int32_t index, const StorageForm& form, int32_t entry,
                            std::vector<int32_t> parts) {
  // The kernel's index kinds of a plain and a compressed index.
  constexpr int32_t kPlainIndex = 2, kCompressedIndex = 12;
  IndexRebuild r;
  r.index = index;
  // Only a compressed storage form gives the compressed kind; every other form gives the plain
  // one.
  r.kind = form.kind == kRequestCompressedIndex ? kCompressedIndex : kPlainIndex;
  r.method = form.mode;
  r.entry = entry;
  r.parts = std::move(parts);
  return r;
}

// Recomputes each secondary index after the table's key length changes and records its new entry
// length in the constraint row. It returns one rebuild per key that is neither primary nor
// internal.
int32_t IndexesFromRows(int32_t* base, int32_t usr, int32_t table, int32_t key_length,
                        const std::vector<TableKey>& keys, std::vector<IndexRebuild>* rebuilds) {
  rebuilds->clear();
  for (const TableKey& k : keys) {
    if (k.kind == kKeyPrimary || k.kind == kKeyInternal) continue;
    std::vector<DDKeyColumn> columns;
    if (int32_t st = KeyColumnsOf(base, usr, table, k.id, k.count, &columns); st != 0) return st;
    std::vector<int32_t> parts, bytes;
    int32_t entry = 0;
    bool national = false;
    for (const DDKeyColumn& c : columns) {
      // A collated column's entries are its collation's weights.
      int32_t marker = 0;
      if (int32_t st =
              IndexColumnMarker(base, usr, k.id, c.name, c.name_length, c.ascending == 0, &marker);
          st != 0)
        return st;
      // Each part is three words: offset, byte length and collation marker.
      parts.insert(parts.end(), {c.offset, c.byte_length, marker});
      entry += c.byte_length;
      bytes.push_back(c.byte_length);
      national = national || IsNationalType(c.type);
    }
    // The table's key trails every entry. Example: columns of 4 and 10 bytes with an 8-byte key
    // give an entry of 22 bytes and three parts in nine words.
    parts.insert(parts.end(), {0, key_length, 0});
    entry += key_length;
    bytes.push_back(key_length);
    // An entry longer than the kernel's setting 1 refuses the whole alteration before any later
    // key is updated.
    if (entry > DSGetKernelSetting(1)) return kIndexTooLong;
    IndexRebuild r =
        IndexRebuildOf(k.id, ChooseStorage(true, entry, bytes, national), entry, std::move(parts));
    // The entry's length before: the index's tree the rebuild replaces.
    r.old_entry = k.entry;
    int32_t pb[2] = {0, usr};
    // The key length and entry length are both written as the new entry length, matching what the
    // rebuild sets.
    DDUpdConstraint(base, pb, k.id, k.kind, table, r.entry, k.count, r.entry, k.further);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    rebuilds->push_back(std::move(r));
  }
  return 0;
}

// Resolves the table and key a new foreign key refers to. It checks that constraints are allowed,
// holds the parent, and refuses a parent with uncommitted changes by others, a key that does not
// match, and missing REFERENCES privileges. Last it works out the parent index's entry length.
int32_t FindForeignTarget(int32_t* base, int32_t usr, const AlteredTable& t,
                          const std::string& schema, const std::string& table,
                          const std::vector<std::string>& names, size_t count,
                          ForeignTarget* target, HeldTable* held) {
  // An empty schema means the altered table's own schema, which also goes into the shown name.
  const std::string in = schema.empty() ? t.schema : schema;
  target->shown = in + "." + table;
  const int32_t named = ReferencedTable(base, usr, in, table, &target->parent);
  if (named < 0) return named;
  if (named > 0) return kTargetNoTable;
  const DDTableAttr& parent = target->parent;
  if (parent.trans_option == kNoConstraintsOption) return kTargetNoConstraints;
  // The session reads the parent's key for the rows' values.
  if (int32_t st = HoldOtherTable(base, usr, t.attr.id, parent.id, target->shown, held, true);
      st != 0)
    return st;
  // A parent row another transaction deletes or changes and has not
  // committed would leave the rows checked here without it (a parent it
  // inserts is none yet, as the rows' check finds).
  if (parent.id != t.attr.id) {
    const int32_t changed = TableChangedByOthers(base, usr, parent.databank_id, parent.id,
                                                 parent.key_length, parent.record_length, false);
    if (changed < 0) return changed;
    if (changed > 0) {
      held->code = ERR_HELD_OTHER;
      held->shown = target->shown;
      return kKeyTableHeld;
    }
  }
  // The referenced key: the primary key, or the key of the columns named;
  // the internal key is none to refer to.
  const int32_t found = ReferencedKey(base, usr, parent.id, parent.primary_key_id, names,
                                      &target->key, &target->columns);
  if (found < 0) return found;
  // The referenced key must exist, must not be the row-id key, and must have exactly count
  // columns, one for each referring column.
  if (found > 0 || KeyColumnName(target->columns[0]) == kRowId || target->columns.size() != count)
    return kTargetNoKey;
  // Another ident's table is referred to only with REFERENCES on each
  // referred column, held by the ident or by PUBLIC.
  if (parent.owner_id != Wd(base, usr, USR_USERID)) {
    const int32_t held_refs =
        ReferencesHeld(base, usr, parent.id, DDCurrentIdent(base, usr), target->columns);
    if (held_refs < 0) return held_refs;
    if (held_refs > 0) return kTargetNoPrivilege;
  }
  target->entry = 0;
  for (const DDKeyColumn& c : target->columns) target->entry += c.byte_length;
  // Example: a unique key over 4- and 6-byte columns on a parent with an 8-byte key has an 18-byte
  // entry; the primary key over the same columns has 10, since it carries no trailing key.
  if (target->key != parent.primary_key_id) target->entry += parent.key_length;
  return 0;
}

// Writes the foreign key's catalog rows (one key row per column, numbered from 1, then the
// constraint and reference rows) and, for rules 1 to 3 only, generates the referential trigger.
int32_t WriteForeignKeyRows(int32_t* base, int32_t usr, const AlteredTable& t, int32_t id,
                            const std::string& name,
                            const std::vector<std::pair<std::string, int32_t>>& columns,
                            int32_t entry, const ForeignTarget& target, int32_t rule) {
  for (size_t k = 0; k < columns.size(); ++k) {
    int32_t pb[2] = {0, usr};
    DDInsKey(base, pb, id, t.attr.id, static_cast<int32_t>(k) + 1, columns[k].first.data(),
             Len(columns[k].first), kKeyForeign, 1, columns[k].second);
    if (pb[0] != 0) return pb[0];
  }
  int32_t pb[2] = {0, usr};
  DDInsConstraint(base, pb, id, kKeyForeign, t.attr.id, entry, static_cast<int32_t>(columns.size()),
                  entry, 0, t.attr.databank_id);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsRefConstraint(base, pb, id, t.attr.id, target.key, target.parent.id, 1, 4, rule);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  if (rule < 1 || rule > 3) return 0;
  RefTrigger g;
  g.action = rule;
  g.schema = t.schema;
  g.table = t.name;
  g.table_id = t.attr.id;
  for (const auto& c : columns) g.columns.push_back(c.first);
  // The referenced schema and table come back out of the shown name, split at its first dot.
  const size_t dot = target.shown.find('.');
  g.referenced_schema = target.shown.substr(0, dot);
  g.referenced_table = target.shown.substr(dot + 1);
  g.referenced_id = target.parent.id;
  for (const DDKeyColumn& kc : target.columns) g.referenced_columns.push_back(KeyColumnName(kc));
  g.constraint = name;
  g.constraint_id = id;
  int32_t trigger = 0;
  // The first word carries the rule into the generator, and it comes back as the status returned.
  int32_t tr[2] = {rule, usr};
  DDGenRefTrigger(base, tr, g, &trigger);
  return tr[0];
}

// Opens in mode 3 and folds both locked codes into ERR_TABLE_LOCKED, so callers test a single
// code.
int32_t OpenForReading(OpenedTable* table, int32_t id, int32_t key_length, int32_t record_length) {
  const int32_t st = table->Open(id, key_length, record_length, 3);
  return st == ERR_TABLE_LOCKED || st == ERR_TABLE_LOCKED_ANOTHER_OWNER ? ERR_TABLE_LOCKED : st;
}

// The index is closed only if Holds opened it, which sets its object word.
ParentAccess::~ParentAccess() {
  if (!index_.empty() && index_[DUREC_OBJECT] != 0) DUALRCloseParent(base_, index_.data(), table());
}

int32_t ParentAccess::Open() {
  const DDTableAttr& parent = target_.parent;
  if (int32_t rc = OpenForReading(&table_, parent.id, parent.key_length, parent.record_length);
      rc != 0)
    return rc;
  // Through the primary key the parent's own table answers the lookups, so no index access is
  // built.
  if (target_.key == parent.primary_key_id) return 0;
  // A unique key's index: its entries the key's columns, the table's key
  // behind them.
  index_.assign(static_cast<size_t>(DurecWords(target_.entry)), 0);
  // Only the access words are prepared here; the index is opened lazily on the first Holds call.
  index_[DUREC_KEY_FLAG] = parent.id;
  index_[DUREC_ACCESS_MODE] = 3;
  index_[DUREC_TYPE] = DU_TYPE_INDEX;
  index_[DUREC_TNAME] = target_.key;
  index_[DUREC_KEYLEN] = target_.entry;
  index_[DUREC_RECLEN] = target_.entry;
  return 0;
}

// Reports whether a parent row has the value: 1 if it does, 0 if it does not, or any other status
// as an error.
int32_t ParentAccess::Holds(const std::vector<uint8_t>& value) {
  if (!index_.empty() && index_[DUREC_OBJECT] == 0)
    if (int32_t rc = DUALROpenParent(base_, usr_, index_.data(), table()); rc != 0) return rc;
  const int32_t rc = DUALRCheckFKKey(base_, usr_, 0, key(), table(), value.data(),
                                     static_cast<int32_t>(value.size()));
  return rc == 0 ? 1 : rc == ERR_FOREIGN_KEY_NO_PARENT ? 0 : rc;
}

// Adds a check constraint to an altered table: it prints its condition, names and numbers it,
// records what it uses, stores its source text and tree, and sets up the row-level tests.
int32_t TableCheckRows(SqlCompileCtx* ctx, const AlteredTable& t, int32_t condition,
                       std::string* name, int32_t* refused, std::string* printed_out) {
  int32_t* base = DefinitionBase();
  const int32_t usr = ctx->session;
  std::vector<uint8_t> printed(kPrintBufferBytes);
  const int32_t listed = ctx->catalog.dependencies, block = ctx->catalog.dependency_block;
  // The dependency list is emptied so the printing collects only this condition's uses, and the
  // caller's list and block are put back afterward.
  ctx->catalog.dependencies = 0;
  const int32_t bytes = QrPrintDefinition(ctx, condition, 1, printed.data());
  // What the printing met (columns of other tables, domains, routines) is
  // the check's usages, recorded once the check has its number.
  const std::vector<DDCheckUse> uses = DDCheckUseList(ctx);
  ctx->catalog.dependencies = listed;
  ctx->catalog.dependency_block = block;
  // A name given is no other constraint's of the schema.
  if (!name->empty()) {
    int32_t pb[2] = {0, usr}, there = 0;
    DDSelObject(base, pb, t.schema.data(), Len(t.schema), name->data(), Len(*name),
                kObjectConstraint, &there);
    if (pb[0] < 0) return pb[0];
    if (pb[0] == 0) return kCheckNameInUse;
  }
  DDAddedCheck check;
  check.table_id = t.attr.id;
  check.name = *name;
  check.condition = QrNarrow(printed.data(), bytes);
  if (printed_out != nullptr) *printed_out = check.condition;
  check.schema = t.schema;
  check.table = t.name;
  if (int32_t st = NewKernelIds(base, usr, 1, &check.number); st != 0) return st;
  const int32_t added = DDAltAddCheck(base, usr, &check);
  *name = check.name;
  if (added == 2) return kCheckNameInUse;
  if (added != 0) return added;
  const int32_t used = DDCheckUsages(base, usr, t.attr.id, check.number, uses, refused);
  if (used != 0) return used;
  const std::string text = CheckSourceText(t.schema, t.name, check.condition);
  std::vector<uint8_t> text3;
  // The source text is stored three bytes per character, each character in the last byte, hence a
  // length of three times the text's.
  for (char ch : text) text3.insert(text3.end(), {0, 0, static_cast<uint8_t>(ch)});
  int32_t status = 0;
  qrdsrc(ctx, &status, check.number, t.attr.id, kStoredTreeFormat, text3.data(), Len(text) * 3,
         nullptr, 0);
  if (status != 0) return status;
  // The tree the data changes test, the condition a row breaking the
  // check meets.
  if (int32_t st = qrsdef(ctx, check.number, t.attr.id, true, kRefExpression, condition); st != 0)
    return st;
  // The simple tests the record interface runs over the rows it writes.
  return DDTableCheckLevel2Rows(ctx, check.number, t.attr.id, condition);
}
