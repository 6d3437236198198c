// What a foreign key on another table is checked against, for CREATE TABLE
// and ALTER TABLE alike: the key it refers to with that key's columns, and
// the REFERENCES privilege on them when the table is another ident's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "platform/error_numbers.h"

// The table a foreign key names: 0 with its attributes in *table; 1 when
// no base table of the schema has the name; negative errors.
int32_t ReferencedTable(int32_t* base, int32_t usr, const std::string& schema,
                        const std::string& name, DDTableAttr* table);
// A databank whose type letter is N keeps no constraints: no table of it
// refers or is referred to.
inline constexpr int32_t kNoConstraintsOption = 1;

// The key of table `table` (its primary key `primary_key`) that a foreign
// key refers to: the primary key when `names` is empty, else the PRIMARY
// KEY or UNIQUE key of exactly the columns named, in their order or, when
// none has it, in another; its columns in key order into *columns. 0; 1
// when no key matches or the key has no columns; negative errors.
int32_t ReferencedKey(int32_t* base, int32_t usr, int32_t table, int32_t primary_key,
                      const std::vector<std::string>& names, int32_t* key,
                      std::vector<DDKeyColumn>* columns);

// For each column of a referenced key, in key order, the place of its name
// among `names`, the referenced columns as written: the referring column
// at that place is the one paired with it. The places in order when no
// names are written. A foreign key's columns are kept in the order of the
// key they refer to, since its values are looked up in that key.
std::vector<size_t> KeyPlaces(const std::vector<std::string>& names,
                              const std::vector<DDKeyColumn>& columns);

// Whether ident `ident` (or PUBLIC) holds REFERENCES on each of `columns`
// of table `table`: 0, 1 when one is not held, negative errors.
int32_t ReferencesHeld(int32_t* base, int32_t usr, int32_t table, const std::string& ident,
                       const std::vector<DDKeyColumn>& columns);

// A key column's name.
std::string KeyColumnName(const DDKeyColumn& c);

// Holds table `table` for a definition that changes what refers to it or
// what it refers to (HoldTableForDefinition): sessions that have it open
// know its references as they were opened. 0, or when it is in use -16003
// (another user holds it) or -16004 (this session does). With `own_opens`
// the session's own opens go on (a check that reads its rows).
int32_t HoldReferencingTable(int32_t* base, int32_t usr, int32_t table, bool own_opens = false);

// Table `table` as a user error names it, schema.name (its id when the
// catalog has no row of it).
std::string ShownTable(int32_t* base, int32_t usr, int32_t table);

// The trigger that carries out foreign key `key`'s delete rule (CASCADE,
// SET NULL, SET DEFAULT) on the table it refers to, `parent`: kept under an
// id of its own with the key's as its value, it goes with the key (left
// behind, every delete there ran it against a key no longer there).
int32_t DropRuleTriggers(int32_t* base, int32_t usr, int32_t key, int32_t parent);

// The rows of key `key` of table `table` (DDDelKeys) and its delete-rule
// trigger, and once the work
// commits the tree of its index (of `entry` bytes an entry, in databank
// `lid`; none when `entry` is 0). The tables its foreign key referred to
// into *referred. Every road that removes a key comes here: the table is
// held against every other session's open first, and while another
// transaction holds changes of it not yet committed (their commit would
// write entries into the index that is gone) the key stays and the
// answer is kAlterTableInUse (-16001), as for DROP CONSTRAINT.
int32_t DropKeyRows(int32_t* base, int32_t usr, int32_t table, int32_t key, int32_t entry,
                    int32_t lid, std::vector<int32_t>* referred);
