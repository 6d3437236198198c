// The keys of an altered table: their rows read and removed (with the
// foreign keys of any table that refer to them), the internal key column
// brought back when the primary key goes, and an index's entries taking a
// key column's new type. ALTER TABLE's column and constraint actions share
// these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/alter_table.h"
#include "dict/dictionary_services.h"

// A key or index of a table but its primary or internal key, as the
// catalog's key cursor gives it.
struct TableKey {
  int32_t kind = 0, id = 0, key_length = 0, count = 0, entry = 0, further = 0;
};
inline constexpr int32_t kKeyPrimary = 1, kKeyIndex = 2, kKeyForeign = 3, kKeyIndexUnique = 4;
inline constexpr int32_t kKeyUnique = 5, kKeyInternal = 6;
// The internal key column's bytes at the front of a row.
inline constexpr int32_t kRowIdBytes = 12;

int32_t TableKeys(int32_t* base, int32_t usr, int32_t table, std::vector<TableKey>* keys);

// The columns of key `id` of table `table` (`count` of them) in key order.
int32_t KeyColumnsOf(int32_t* base, int32_t usr, int32_t table, int32_t id, int32_t count,
                     std::vector<DDKeyColumn>* columns);

// The keys of table `table` that have column `column`: id and kind each.
int32_t KeysHolding(int32_t* base, int32_t usr, int32_t table, const std::string& column,
                    std::vector<std::pair<int32_t, int32_t>>* keys);

// Another table a removal must hold (a foreign key's parent or child) that
// a session holds open: kKeyTableHeld with the user error's code (-16003
// held by the session itself, -16004 by another) and the table's name.
inline constexpr int32_t kKeyTableHeld = 1001;
struct HeldTable {
  int32_t code = 0;
  std::string shown;
};
// Table `table` (shown as `shown`), unless it is `own`, held against every
// open until the work ends: 0 or kKeyTableHeld.
int32_t HoldOtherTable(int32_t* base, int32_t usr, int32_t own, int32_t table,
                       const std::string& shown, HeldTable* held);

// A key's rows (`DDDelKeys`) and, once the work commits, its index's tree
// (entries `entry` bytes; 0: none, as the primary key's); a foreign key's
// parent other than `own` held as its child is.
int32_t DropTableKey(int32_t* base, int32_t usr, int32_t own, int32_t table, int32_t id,
                     int32_t entry, int32_t lid, HeldTable* held);

// The foreign keys of any table that refer to key `key` of table `table`
// go with it, each table's dependents compiled again.
int32_t DropReferringKeys(int32_t* base, int32_t usr, int32_t table, int32_t key, HeldTable* held);

// The internal key column back in front of the rows of `t` once its
// primary key went: the columns' offsets moved behind it, its column row
// (numbered behind the `user_columns`), key, constraint and object rows,
// and the table's lengths (record `record_length` before it) and count
// (`column_count` before it). Its bytes in *bytes.
int32_t RestoreInternalKey(int32_t* base, int32_t usr, const AlteredTable& t, int32_t user_columns,
                           int32_t record_length, int32_t column_count, int32_t* bytes);

// A new constraint of schema `schema` on table `table`: the name given
// (`given`), or `prefix` and its new id; its object row. 0,
// kConstraintNameInUse (*name the name in use), or a failure.
inline constexpr int32_t kConstraintNameInUse = 1003;
int32_t NewConstraintObject(int32_t* base, int32_t usr, const std::string& schema,
                            const std::string& given, const char* prefix, int32_t* id,
                            std::string* name);

// The indexes `keys` of table `t` made anew from its rows once their
// entries change (the table's key, now `key_length` bytes, ends each; the
// columns where the catalog now places them): their constraint rows take
// the new lengths, and *rebuilds what the rows' rewrite builds them from.
// 0, kIndexTooLong when an entry passes the kernel's record limit, or a
// failure.
inline constexpr int32_t kIndexTooLong = 1002;
int32_t IndexesFromRows(int32_t* base, int32_t usr, int32_t table, int32_t key_length,
                        const std::vector<TableKey>& keys, std::vector<IndexRebuild>* rebuilds);
