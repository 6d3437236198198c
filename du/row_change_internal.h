// What the row-change files share: the index key built from a row, record
// blocks of an index or a table made for one request, the write-set append
// of a row or an index entry, the constraint checks and the merged lookup
// of a key as the transaction sees it.
#pragma once

#include <cstdint>
#include <vector>

#include "du/pool_words.h"
#include "du/record_access_words.h"
#include "platform/error_numbers.h"

namespace du {

// Write-set entry kinds.
inline constexpr int32_t ENTRY_INSERT = 1;
inline constexpr int32_t ENTRY_NEW_IMAGE = 2;
inline constexpr int32_t ENTRY_BEFORE_IMAGE = 3;
inline constexpr int32_t ENTRY_DELETE = 4;

// A record block of its own for one table or index request.
struct Block {
  std::vector<int32_t> words;
  int32_t* data() { return words.data(); }
  int32_t& operator[](int32_t k) { return words[static_cast<size_t>(k)]; }
  uint8_t* row() { return reinterpret_cast<uint8_t*>(words.data() + DUREC_RECORD); }
};

// The index's key-part triples {offset, length, kind}, walked from field 19.
struct KeyPart {
  int32_t offset, length, kind;
};
// The parts of an ICB, as many as its key description holds, stopping at a
// negative offset (and, with `stop_at_kind2`, before a part of kind 2).
// Empty when a part does not lie inside a row of `reclen` bytes or the parts
// are longer than the index entry (the key, then the trailing part).
std::vector<KeyPart> KeyParts(int32_t* base, int32_t icb, int32_t reclen,
                              bool stop_at_kind2 = false);

// The key field of one part: `length` bytes of `value` copied (complemented
// for a negative kind, so that it sorts descending) or, for a kind of 3 or
// more either way, converted by case or through the collation of that id.
// False when the conversion fails (the collation is not installed).
bool KeyPartBytes(int32_t* base, int32_t kind, const uint8_t* value, int32_t length, uint8_t* out);

// A record block for index `icb` (identity, object, merge flag from the
// table's block) whose buffer holds the index key built from `row`; false
// when the key cannot be built. *null_part tells whether a non-suffix part
// starts with the null indicator 255.
bool IndexBlock(int32_t* base, int32_t icb, const int32_t* table_record, const uint8_t* row,
                Block* block, bool* null_part = nullptr);
// The length of the index key without the table key at its end.
int32_t IndexPrefixLength(int32_t* base, int32_t icb);

// Appends `block`'s buffer to the user's write set as an entry of `kind`
// and registers it (DKAPS1, then DKINT1); `origin` 3 to 6 sends DKAFC1
// first. 0 or a failure, which leaves the transaction failed (state 2).
int32_t AppendEntry(int32_t* base, int32_t usr, int32_t* block, int32_t kind, int32_t queue_words,
                    int32_t origin);

// The first fetch code (origin) of a row the transaction did not write
// itself: a change another transaction committed (7 to 10) or a stored row.
inline constexpr int32_t kOthersRowOrigin = 7;

// Read-set record kinds: a row read by its key, a key range searched (its
// prefix length after the key).
inline constexpr int32_t RS_KIND_ROW = 0;
inline constexpr int32_t RS_KIND_RANGE = -3;
inline constexpr int32_t kNoPrefix = -1;
// Appends the key of `record` (its buffer's first KEYLEN bytes, the block
// from word 19 on) to the read set of `tp` as a record of `kind`, with
// `prefix` as one word after the key unless it is kNoPrefix; the record's
// words the append borrows are given back. Adds 1 to the transaction's read
// count. 0 or a failure.
int32_t AppendReadSetKey(int32_t* base, int32_t* record, int32_t tp, int32_t kind, int32_t prefix);
// The range a check searched, the first `prefix` bytes of the key in `b`'s
// buffer, into the read set of the user's open transaction (kind -3, the
// bytes after the prefix zero), when the block's table is written through
// the transaction: the commit then loses to another transaction's change
// of a row in it. 0 or a failure.
int32_t RecordSearchedRange(int32_t* base, int32_t usr, const Block& b, int32_t prefix);

// The reads of record access's own bookkeeping (the key and constraint
// checks, the checks put off to the commit, the large-object directory, the
// walks over a table's rows): DUFetchRow and DUReadRowByKey seeing every
// entry of the transaction, the running statement's own included, whatever
// the user's view. In view 2 a statement's reads leave out what the
// statement wrote; its checks and counts must not, or a second row of one
// key, one unique value or one object's reference would pass unseen.
void FetchRowAllEntries(int32_t* base, int32_t* record, int32_t usr, int32_t work);
void ReadRowByKeyAllEntries(int32_t* base, int32_t* record, int32_t usr);

// The insert of a row into the table itself, never a load's tables: 0, 1
// the key is taken, or the failure.
int32_t InsertStoredRow(int32_t* base, int32_t* record, int32_t usr);
// Inserts the entry of index `icb` for `row` of the table of `record`:
// through the write set when the table has write-set merge, else at once.
// 0 or a failure.
int32_t InsertIndexEntry(int32_t* base, int32_t usr, int32_t icb, const int32_t* record,
                         const uint8_t* row);

// Whether the row with the key in `block`'s buffer is there as the
// transaction sees it (its own changes included): 1, 0, or a failure.
int32_t KeyVisible(int32_t* base, int32_t usr, const int32_t* block);
// As KeyVisible; a key that is not there goes to the read set as read so
// (RecordSearchedRange over the whole key).
int32_t KeyTaken(int32_t* base, int32_t usr, const int32_t* block);
// The first row of the index whose key starts with the `prefix` bytes of the
// index key in `index_block`, other than the row of table key `own` (null:
// any): 1 found, 0 none, or a failure.
int32_t PrefixFound(int32_t* base, int32_t usr, const Block& index_block, int32_t prefix,
                    const uint8_t* own);
// As PrefixFound, counting such rows up to `enough`: the count, or a failure.
int32_t PrefixEntries(int32_t* base, int32_t usr, const Block& index_block, int32_t prefix,
                      const uint8_t* own, int32_t enough);
// Whether the parent of the value (`value_length` bytes) of the foreign-key
// index `icb` is there as the transaction sees it: 1, 0, or a failure
// (-19077 for a reference not paired). A parent found goes to the read set.
int32_t ParentFound(int32_t* base, int32_t usr, int32_t icb, const uint8_t* value,
                    int32_t value_length);

// The constraint checks of a change; each 0 or the violation (after the
// user's current table and constraint are set), or a deferred check-set
// entry under SET_MARK_FLAG.
int32_t CheckUnique(int32_t* base, int32_t usr, int32_t icb, const int32_t* table_record,
                    const uint8_t* row);
int32_t CheckParent(int32_t* base, int32_t usr, int32_t icb, const int32_t* table_record,
                    const uint8_t* row);
// `row` is the row going (deleted, or before an update), `after` the
// update's new row (nullptr for a delete): in a table that refers to
// itself the row's own reference keeps it only when the new row still
// refers to the old key.
int32_t CheckChildren(int32_t* base, int32_t usr, int32_t ficb, const int32_t* table_record,
                      const uint8_t* row, const uint8_t* after = nullptr);
// A new key from the kernel's generator (DKGGK1) written over the first 12
// bytes of the row as a 20-digit packed decimal; -19055 when it cannot be.
int32_t GenerateKey(int32_t* base, int32_t* record);
// Records a violation in the user's diagnostics words.
void SetCurrent(int32_t* base, int32_t usr, int32_t table, int32_t constraint);

}  // namespace du
