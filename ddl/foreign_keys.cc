// The referenced key of a foreign key and the privilege to refer to it
// (foreign_keys.h).
#include "ddl/foreign_keys.h"

#include <algorithm>

#include "ddl/alter_keys.h"
#include "ddl/alter_rows.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/physical_tables.h"
#include "dict/compiler_routines.h"
#include "dict/dictionary_cursors.h"
#include "dict/statement_functions.h"
#include "dk/background_threads.h"
#include "du/upper_services.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// Privilege number passed to DDChkColumnPriv for each referenced key column.
constexpr int32_t kPrivilegeReferences = 5;  // of a table or its columns
// Mode word of DDDelTriggers' parameter block, used when a generated trigger is dropped by its id.
constexpr int32_t kDropTriggerById = 4;

}  // namespace

std::string KeyColumnName(const DDKeyColumn& c) {
  // The stored length is clamped to 0..kSqlMaxNameBytes, so a negative length gives an empty name.
  return std::string(c.name, static_cast<size_t>(std::clamp(c.name_length, 0, kSqlMaxNameBytes)));
}

int32_t ReferencedTable(int32_t* base, int32_t usr, const std::string& schema,
                        const std::string& name, DDTableAttr* table) {
  constexpr int32_t kBaseTable = 1;
  DDTableName tn;
  tn.schema = schema.data();
  tn.schema_length = Len(schema);
  tn.name = name.data();
  tn.name_length = Len(name);
  int32_t pb[2] = {0, usr};
  DDCmpTableAttr(base, pb, tn, false, table);
  // pb[0] carries the status. A negative status is passed on; not found, or an object that is not
  // a base table, gives 1; a base table found gives 0.
  if (pb[0] < 0) return pb[0];
  return pb[0] > 0 || table->kind != kBaseTable ? 1 : 0;
}

namespace {

// The columns of key `key` of table `table` in key order. 0, negative
// errors.
int32_t ColumnsOfKey(int32_t* base, int32_t usr, int32_t table, int32_t key,
                     std::vector<DDKeyColumn>* columns) {
  columns->clear();
  // Positions are read from 1 until DDGetKeyColumn returns 1. A key of 0 or less reads nothing and
  // gives an empty list with status 0.
  for (int32_t position = 1; key > 0 && position <= DD_MAX_KEY_COLUMNS + 1; ++position) {
    DDKeyColumn kc{};
    int32_t g[2] = {0, usr};
    DDGetKeyColumn(base, g, key, table, position, &kc);
    if (g[0] == 1) break;
    if (g[0] != 0) return g[0];
    columns->push_back(kc);
  }
  return 0;
}

// The primary key `primary_key` or, after it, the UNIQUE key (by
// increasing number) whose columns are the ones named, in another order
// than the key's: its columns in key order. 0; 1 when none is; negative
// errors.
int32_t KeyOfColumnSet(int32_t* base, int32_t usr, int32_t table, int32_t primary_key,
                       const std::vector<std::string>& names, int32_t* key,
                       std::vector<DDKeyColumn>* columns) {
  *key = 0;
  std::vector<TableKey> keys;
  // The primary key is tried first, then the UNIQUE keys in increasing id order. The first key
  // matching the names is the one chosen.
  if (int32_t st = TableKeys(base, usr, table, &keys); st != 0) return st;
  std::vector<int32_t> candidates;
  if (primary_key > 0) candidates.push_back(primary_key);
  std::vector<int32_t> uniques;
  for (const TableKey& k : keys)
    if (k.kind == kKeyUnique && k.id != primary_key) uniques.push_back(k.id);
  std::sort(uniques.begin(), uniques.end());
  candidates.insert(candidates.end(), uniques.begin(), uniques.end());
  for (int32_t id : candidates) {
    std::vector<DDKeyColumn> own;
    if (int32_t st = ColumnsOfKey(base, usr, table, id, &own); st != 0) return st;
    if (own.size() != names.size()) continue;
    // The key's columns are distinct: each among as many names makes the
    // names the same set.
    const bool same = std::all_of(own.begin(), own.end(), [&](const DDKeyColumn& c) {
      return std::find(names.begin(), names.end(), KeyColumnName(c)) != names.end();
    });
    if (!same) continue;
    *key = id;
    *columns = std::move(own);
    return 0;
  }
  return 1;
}

}  // namespace

// For each key column, the index of its name among `names`; a column not among them keeps its own
// index. For example, names {b, a} against key columns a, b give {1, 0}.
std::vector<size_t> KeyPlaces(const std::vector<std::string>& names,
                              const std::vector<DDKeyColumn>& columns) {
  std::vector<size_t> places;
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto at = std::find(names.begin(), names.end(), KeyColumnName(columns[i]));
    places.push_back(at == names.end() ? i : static_cast<size_t>(at - names.begin()));
  }
  return places;
}

int32_t ReferencedKey(int32_t* base, int32_t usr, int32_t table, int32_t primary_key,
                      const std::vector<std::string>& names, int32_t* key,
                      std::vector<DDKeyColumn>* columns) {
  columns->clear();
  *key = primary_key;
  if (!names.empty()) {
    std::string joined;
    std::vector<int32_t> lengths;
    for (const std::string& n : names) {
      joined += n;
      lengths.push_back(Len(n));
    }
    int32_t g[2] = {0, usr};
    // The names are joined end to end, and the lengths array tells where each one ends. Status 1
    // means no key has these columns in this order, and the unordered search takes over.
    DDGetRefKey(base, g, table, static_cast<int32_t>(lengths.size()), joined.data(), lengths.data(),
                key);
    if (g[0] == 1) return KeyOfColumnSet(base, usr, table, primary_key, names, key, columns);
    if (g[0] != 0) return g[0];
  }
  for (int32_t position = 1; *key > 0; ++position) {
    DDKeyColumn kc{};
    int32_t g[2] = {0, usr};
    DDGetKeyColumn(base, g, *key, table, position, &kc);
    if (g[0] == 1) break;
    if (g[0] != 0) return g[0];
    columns->push_back(kc);
  }
  // An empty result gives 1, as with no names and a primary key of 0.
  return columns->empty() ? 1 : 0;
}

int32_t ReferencesHeld(int32_t* base, int32_t usr, int32_t table, const std::string& ident,
                       const std::vector<DDKeyColumn>& columns) {
  for (const DDKeyColumn& kc : columns) {
    const std::string column = KeyColumnName(kc);
    int32_t held = 0;
    int32_t g[2] = {0, usr};
    DDChkColumnPriv(base, g, table, kPrivilegeReferences, column.data(), Len(column), ident.data(),
                    Len(ident), &held);
    if (g[0] < 0) return g[0];
    // The first column without REFERENCES for `ident` gives 1. All columns held, or an empty list,
    // gives 0.
    if (g[0] > 0 || held == 0) return 1;
  }
  return 0;
}

int32_t HoldReferencingTable(int32_t* base, int32_t usr, int32_t table, bool own_opens) {
  if (HoldTableForDefinition(base, usr, table, own_opens) == 0) return 0;
  // A table that cannot be held gives ERR_HELD_OTHER when DUTableUsedByUser returns 1, and
  // ERR_HELD_USE otherwise.
  return DUTableUsedByUser(base, usr, table) == 1 ? ERR_HELD_OTHER : ERR_HELD_USE;
}

std::string ShownTable(int32_t* base, int32_t usr, int32_t table) {
  DDTableName tn;
  tn.id = table;
  DDTableAttr a{};
  int32_t pb[2] = {0, usr};
  DDCmpTableAttr(base, pb, tn, false, &a);
  // When the table's attributes cannot be read, its id is shown instead of schema.name.
  if (pb[0] != 0) return std::to_string(table);
  return std::string(a.schema, size_t(std::clamp(a.schema_length, 0, kSqlMaxNameBytes))) + "." +
         std::string(a.name, size_t(std::clamp(a.name_length, 0, kSqlMaxNameBytes)));
}

int32_t DropRuleTriggers(int32_t* base, int32_t usr, int32_t key, int32_t parent) {
  std::vector<int32_t> generated;
  int32_t tp[2] = {0, usr};
  for (;;) {
    DDTriggerAttr t{};
    // Each call gives the parent's next delete trigger. tp[0] is set back to 1 after each trigger
    // to continue, and status 1 ends the loop. Triggers whose value is this key are collected here
    // and dropped only after the enumeration ends.
    DDCmpTrigger(base, tp, parent, kEventDelete, &t);
    if (tp[0] == 1) break;
    if (tp[0] != 0) return tp[0];
    if (t.value == key) generated.push_back(t.id);
    tp[0] = 1;
  }
  for (int32_t id : generated) {
    int32_t dp[2] = {kDropTriggerById, usr};
    int32_t gone = 0, table = 0, event = 0, timing = 0;
    DDDelTriggers(base, dp, 0, id, "", 0, &gone, &table, &event, &timing);
    if (dp[0] < 0) return dp[0];
  }
  return 0;
}

int32_t DropKeyRows(int32_t* base, int32_t usr, int32_t table, int32_t key, int32_t entry,
                    int32_t lid, std::vector<int32_t>* referred) {
  if (int32_t st = HoldTableAlone(base, usr, table); st != 0) return st;
  // pb[0] starts at 1 for the first DDDelKeys call and is reset to 0 for each later one. A
  // returned 1 means no key rows remain.
  int32_t pb[2] = {1, usr};
  for (;;) {
    DDDroppedKey dropped{};
    DDDelKeys(base, pb, table, key, 0, &dropped);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (dropped.kind == kKeyForeign && dropped.referred_table != 0)
      referred->push_back(dropped.referred_table);
    pb[0] = 0;
  }
  // `referred` is appended to, not cleared, so tables the caller placed in it also have this key's
  // triggers dropped.
  for (int32_t parent : *referred)
    if (int32_t st = DropRuleTriggers(base, usr, key, parent); st != 0) return st;
  if (entry > 0) {
    // The kernel table is dropped only once the definition commits, after the commits already
    // applied have been awaited.
    OnDefinitionCommit(usr, [base, lid, key, entry] {
      AwaitAppliedCommits();
      DropKernelTable(base, lid, key, entry, entry);
    });
  }
  return 0;
}
