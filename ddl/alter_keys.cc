// The keys of an altered table (alter_keys.h).
#include "ddl/alter_keys.h"

#include <algorithm>

#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/foreign_keys.h"
#include "ddl/idents.h"
#include "ddl/physical_tables.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "dict/dictionary_cursors.h"
#include "dict/statement_functions.h"
#include "dk/background_threads.h"
#include "du/record_operations.h"
#include "du/upper_services.h"

int32_t HoldOtherTable(int32_t* base, int32_t usr, int32_t own, int32_t table,
                       const std::string& shown, HeldTable* held) {
  if (table == own) return 0;
  const int32_t code = HoldReferencingTable(base, usr, table);
  if (code == 0) return 0;
  held->code = code;
  held->shown = shown;
  return kKeyTableHeld;
}

int32_t TableKeys(int32_t* base, int32_t usr, int32_t table, std::vector<TableKey>* keys) {
  keys->clear();
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t v[7] = {};
    DDCurKeys(base, pb, table, v);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    keys->push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    pb[0] = 0;
  }
}

int32_t KeyColumnsOf(int32_t* base, int32_t usr, int32_t table, int32_t id, int32_t count,
                     std::vector<DDKeyColumn>* columns) {
  columns->clear();
  for (int32_t k = 1; k <= count; ++k) {
    DDKeyColumn c{};
    int32_t pb[2] = {0, usr};
    DDGetKeyColumn(base, pb, id, table, k, &c);
    if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
    columns->push_back(c);
  }
  return 0;
}

int32_t KeysHolding(int32_t* base, int32_t usr, int32_t table, const std::string& column,
                    std::vector<std::pair<int32_t, int32_t>>* keys) {
  keys->clear();
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t id = 0, kind = 0;
    DDCurTableKeyKinds(base, pb, table, column.data(), Len(column), &id, &kind);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    if (kind != 0) keys->push_back({id, kind});
    pb[0] = 0;
  }
}

int32_t DropTableKey(int32_t* base, int32_t usr, int32_t own, int32_t table, int32_t id,
                     int32_t entry, int32_t lid, HeldTable* held) {
  std::vector<int32_t> referred;
  if (int32_t st = DropKeyRows(base, usr, table, id, entry, lid, &referred); st != 0) return st;
  // A foreign key's parent table knows it in its open description (its
  // deletes look for the rows referring to them): held as its child is.
  for (int32_t parent : referred)
    if (int32_t st = HoldOtherTable(base, usr, own, parent, std::to_string(parent), held); st != 0)
      return st;
  return 0;
}

int32_t DropReferringKeys(int32_t* base, int32_t usr, int32_t table, int32_t key, HeldTable* held) {
  struct Referring {
    int32_t id, table;
  };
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
    if (g[0] != 0) return g[0] > 0 ? -19007 : g[0];
    const std::string shown = std::string(a.schema, size_t(std::clamp(a.schema_length, 0, 128))) +
                              "." + std::string(a.name, size_t(std::clamp(a.name_length, 0, 128)));
    if (int32_t st = HoldOtherTable(base, usr, table, r.table, shown, held); st != 0) return st;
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

int32_t RestoreInternalKey(int32_t* base, int32_t usr, const AlteredTable& t, int32_t user_columns,
                           int32_t record_length, int32_t column_count, int32_t* bytes) {
  int32_t pb[2] = {0, usr};
  DDAdjCounts(base, pb, t.attr.id, -1, kRowIdBytes);
  if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
  DDTypeDescriptor d;
  DDTypeDesc(kDictDecimal, kRowIdDigits, 0, &d);
  DDColumnDef def;
  def.name = kRowId;
  def.name_length = Len(kRowId);
  def.number = user_columns + 1;
  def.type = kDictDecimal;
  def.length = kRowIdDigits;
  def.nullable = false;
  def.offset = 0;
  def.byte_length = d.bytes;
  pb[0] = 0;
  DDInsColumn(base, pb, t.attr.id, def, nullptr, 0);
  if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
  int32_t id = 0;
  if (int32_t st = NewKernelIds(base, usr, 1, &id); st != 0) return st;
  pb[0] = 0;
  DDInsKey(base, pb, id, t.attr.id, 1, kRowId, Len(kRowId), kKeyInternal, 1, def.number);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsConstraint(base, pb, id, kKeyInternal, t.attr.id, d.bytes, 1, d.bytes, 0,
                  t.attr.databank_id);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DdlInsObject(base, pb, id, kObjectConstraint, t.schema, "SQL_INTERNAL_KEY_" + std::to_string(id));
  if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
  pb[0] = 0;
  DDUpdTableInts(base, pb, t.attr.id, d.bytes, record_length + d.bytes, t.attr.trailing_start,
                 column_count + 1);
  if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
  *bytes = d.bytes;
  return 0;
}

int32_t NewConstraintObject(int32_t* base, int32_t usr, const std::string& schema,
                            const std::string& given, const char* prefix, int32_t* id,
                            std::string* name) {
  *name = given;
  if (!given.empty()) {
    int32_t pb[2] = {0, usr}, there = 0;
    DDSelObject(base, pb, schema.data(), Len(schema), given.data(), Len(given), kObjectConstraint,
                &there);
    if (pb[0] < 0) return pb[0];
    if (pb[0] == 0) return kConstraintNameInUse;
  }
  if (int32_t st = NewKernelIds(base, usr, 1, id); st != 0) return st;
  if (given.empty()) *name = prefix + std::to_string(*id);
  int32_t pb[2] = {0, usr};
  DdlInsObject(base, pb, *id, kObjectConstraint, schema, *name);
  return pb[0] == 2 ? kConstraintNameInUse : pb[0];
}

int32_t IndexesFromRows(int32_t* base, int32_t usr, int32_t table, int32_t key_length,
                        const std::vector<TableKey>& keys, std::vector<IndexRebuild>* rebuilds) {
  // The kernel's index kinds of a plain and a compressed index.
  constexpr int32_t kPlainIndex = 2, kCompressedIndex = 12;
  rebuilds->clear();
  for (const TableKey& k : keys) {
    if (k.kind == kKeyPrimary || k.kind == kKeyInternal) continue;
    std::vector<DDKeyColumn> columns;
    if (int32_t st = KeyColumnsOf(base, usr, table, k.id, k.count, &columns); st != 0) return st;
    IndexRebuild r;
    r.index = k.id;
    r.old_entry = k.entry;
    std::vector<int32_t> bytes;
    bool national = false;
    for (const DDKeyColumn& c : columns) {
      r.parts.insert(r.parts.end(), {c.offset, c.byte_length, c.ascending != 0 ? 0 : -1});
      r.entry += c.byte_length;
      bytes.push_back(c.byte_length);
      national = national || IsNationalType(c.type);
    }
    r.parts.insert(r.parts.end(), {0, key_length, 0});
    r.entry += key_length;
    bytes.push_back(key_length);
    if (r.entry > DSGetKernelSetting(1)) return kIndexTooLong;
    const StorageForm form = ChooseStorage(true, r.entry, bytes, national);
    r.kind = form.kind == kRequestCompressedIndex ? kCompressedIndex : kPlainIndex;
    r.method = form.mode;
    int32_t pb[2] = {0, usr};
    DDUpdConstraint(base, pb, k.id, k.kind, table, r.entry, k.count, r.entry, k.further);
    if (pb[0] != 0) return pb[0] > 0 ? -19007 : pb[0];
    rebuilds->push_back(std::move(r));
  }
  return 0;
}
