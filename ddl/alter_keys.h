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
#include "ddl/physical_tables.h"
#include "dict/dictionary_services.h"
#include "platform/error_numbers.h"
#include "request/execute/opened_table.h"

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

// The keys of table `table` that have column `column`: id and kind each;
// and, unless `users` is nullptr, the ids of the objects whose use of the
// table names the column.
int32_t KeysHolding(int32_t* base, int32_t usr, int32_t table, const std::string& column,
                    std::vector<std::pair<int32_t, int32_t>>* keys,
                    std::vector<int32_t>* users = nullptr);

// Another table a removal must hold (a foreign key's parent or child) that
// a session holds open, or whose key goes while another transaction holds
// changes of it not yet committed: kKeyTableHeld with the user error's code
// (-16003 held by another session, -16004 by the session itself, -16001
// changed by another transaction) and the table's name.
inline constexpr int32_t kKeyTableHeld = 1001;
struct HeldTable {
  int32_t code = 0;
  std::string shown;
};
// Table `table` (shown as `shown`), unless it is `own`, held against every
// open until the work ends (with `own_opens`, but the session's own): 0 or
// kKeyTableHeld.
int32_t HoldOtherTable(int32_t* base, int32_t usr, int32_t own, int32_t table,
                       const std::string& shown, HeldTable* held, bool own_opens = false);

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
// An index made again from the new rows: kernel table `index` of storage
// `form`, entries of `entry` bytes made of `parts` (triples of offset,
// length and 0 or -1 descending, the table's key last).
IndexRebuild IndexRebuildOf(int32_t index, const StorageForm& form, int32_t entry,
                            std::vector<int32_t> parts);

inline constexpr int32_t kIndexTooLong = 1002;
int32_t IndexesFromRows(int32_t* base, int32_t usr, int32_t table, int32_t key_length,
                        const std::vector<TableKey>& keys, std::vector<IndexRebuild>* rebuilds);

// What a new foreign key of table `t` refers to: the table (of schema
// `schema`, t's when empty) and its key of the columns named (`names`;
// none: its primary key) for a key of `count` columns, that key's columns
// and the bytes of its index's entries (the table's key behind a unique
// key's columns), the table held as HoldOtherTable holds it.
struct ForeignTarget {
  DDTableAttr parent{};
  std::string shown;  // schema.name
  int32_t key = 0, entry = 0;
  std::vector<DDKeyColumn> columns;
};
// Refusals of FindForeignTarget besides kKeyTableHeld: no base table of
// the name; a databank that keeps no constraints; no key of those columns
// (or of `count` columns); REFERENCES on another ident's key not held.
inline constexpr int32_t kTargetNoTable = 1101, kTargetNoConstraints = 1102, kTargetNoKey = 1103,
                         kTargetNoPrivilege = 1104;
int32_t FindForeignTarget(int32_t* base, int32_t usr, const AlteredTable& t,
                          const std::string& schema, const std::string& table,
                          const std::vector<std::string>& names, size_t count,
                          ForeignTarget* target, HeldTable* held);

// The rows of new foreign key `id` (named `name`, its entries `entry`
// bytes) of table `t` over `columns` (name and number each, in key order)
// referring to `target`: key, constraint and referential rows, and the
// trigger of a delete rule (`rule` 1 CASCADE, 2 SET NULL, 3 SET DEFAULT;
// 4 NO ACTION has none). 0 or a failure.
int32_t WriteForeignKeyRows(int32_t* base, int32_t usr, const AlteredTable& t, int32_t id,
                            const std::string& name,
                            const std::vector<std::pair<std::string, int32_t>>& columns,
                            int32_t entry, const ForeignTarget& target, int32_t rule);

// Opens `table` for reading table `id` (its key `key_length` bytes of rows
// of `record_length`) through record access: 0, ERR_TABLE_LOCKED when
// another session holds it, or a failure.
int32_t OpenForReading(OpenedTable* table, int32_t id, int32_t key_length, int32_t record_length);

// The referenced table of a new foreign key as record access reads its
// key: the table's record block (the session's own open, which the hold
// of the table lets through), and for a unique key the block of that key's
// index, through which each value is read as the front of an entry.
class ParentAccess {
 public:
  ParentAccess(int32_t* base, int32_t usr, const ForeignTarget& target)
      : base_(base), usr_(usr), target_(target), table_(base, usr) {}
  ~ParentAccess();
  ParentAccess(const ParentAccess&) = delete;
  ParentAccess& operator=(const ParentAccess&) = delete;
  // 0, ERR_TABLE_LOCKED when another session holds it open, or a failure.
  int32_t Open();
  // The block naming the key (the table's for its primary key, else its
  // index's, not open) and the table's.
  int32_t* key() { return index_.empty() ? table_.r() : index_.data(); }
  const int32_t* table() { return table_.r(); }
  // Whether the key holds `value` (the foreign key's column bytes): 1, 0
  // when not, or a failure. A unique key's index stays open for the next.
  int32_t Holds(const std::vector<uint8_t>& value);

 private:
  int32_t* base_;
  int32_t usr_;
  const ForeignTarget& target_;
  OpenedTable table_;
  std::vector<int32_t> index_;
};

// A check of altered table `t` over condition `condition` (analysed): its
// object (named *name, or a generated name into *name) and check row (a
// long one as source text too), its usage rows, its text as ALTER TABLE
// ... ADD CHECK and its tree; the condition as printed into *printed when
// given. 0; kCheckNameInUse; kCheckUseRefused (from table_checks.h) with
// the object whose SELECT is not held in *refused; or a failure.
inline constexpr int32_t kCheckNameInUse = 1004;
int32_t TableCheckRows(SqlCompileCtx* ctx, const AlteredTable& t, int32_t condition,
                       std::string* name, int32_t* refused, std::string* printed = nullptr);
