// The rows of an altered table brought to its new record layout: the steps
// of du's alteration builders, every row converted once before the commit
// (so a value that does not convert refuses the alteration, nothing
// changed), and the databank kernel's rewrite of the table's tree
// (DKALR1), a record of the alteration's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dict/compiler_lookups.h"
#include "platform/error_numbers.h"

// An alteration work block of du's builders (du/alter_table.h) sized for
// `steps` steps, with the old and new key and record lengths set.
std::vector<int32_t> AlterBlock(int32_t old_key, int32_t old_record, int32_t new_key,
                                int32_t new_record, int32_t steps = 64);

// An index of the table built again from the rewritten rows: its kernel
// table, kind (2 plain, 12 compressed) and method, its entry's length and
// the parts of the new row it is made of (triples of offset, length and 0
// or -1 descending, the table's new key last).
struct IndexRebuild {
  int32_t index = 0, kind = 0, method = 0, entry = 0;
  int32_t old_entry = 0;  // the entry's length before (0: an index the same work makes)
  std::vector<int32_t> parts;
};

struct RowRewrite {
  int32_t lid = 0;             // the table's databank
  int32_t table = 0;           // the table's id, its kernel table number
  std::vector<int32_t> block;  // the alteration work block, its steps built
  std::vector<uint8_t> image;  // the new row's image (its default bytes)
  bool new_key = false;        // the rows take a key of their columns: no two may share it
  // The offsets of columns no row may hold a null in (the new key's: a
  // key of adjacent columns is one step of the block, which looks at its
  // first column's null byte only).
  std::vector<int32_t> not_null;
  // Indexes whose entries the new rows make anew (their table key, or a
  // column's place in them, changes): rebuilt by the same commit, after
  // the rows.
  std::vector<IndexRebuild> indexes;
};

// Holds the table against every open until the work ends, checks that
// every row converts along the block's steps and writes the kernel's
// rewrite of the table's tree into the work's transaction, which carries
// it out when it commits (a work folded into its client's transaction:
// when that transaction commits); nothing happens to the rows when the
// work does not commit. 0; ERR_TABLE_LOCKED when a session holds
// the table open; a conversion's status (below 0) for a row whose value
// does not convert (-10100 a null into the key); -10110 when two rows
// share a new key; a kernel failure.
int32_t RewriteRowsAtCommit(int32_t* base, int32_t usr, RowRewrite rewrite);

// Kernel table `table` of databank `lid` (its key and record lengths)
// opened alone for a definition that rewrites or checks its rows, the
// table held against every other session's open until the work ends
// (HoldTableForDefinition), into *opened. ERR_TABLE_LOCKED when a session
// holds it open or another transaction holds changes of it not yet
// committed (its commit would apply them beside the definition); then
// the committed rows applied. 0, ERR_TABLE_LOCKED or a failure.
int32_t OpenTableAlone(int32_t* base, int32_t usr, int32_t lid, int32_t table, int32_t key_length,
                       int32_t record_length, int32_t* opened);

// The attributes of the table of id `id` (DDCmpTableAttr by the id, no
// privilege asked): 0, 2 when there is none, or a failure.
inline int32_t TableAttrById(int32_t* base, int32_t usr, int32_t id, DDTableAttr* attr) {
  int32_t pb[2] = {0, usr};
  DDTableName name;
  name.id = id;
  DDCmpTableAttr(base, pb, name, false, attr);
  return pb[0];
}

// Table `table` held against every other session's open for a definition
// that removes its rows, an index or a key of it (HoldTableForDefinition),
// and refused as in use when another transaction holds changes of it not
// yet committed: their commit would apply them to the removed table or
// index. 0, ERR_TABLE_LOCKED, or a failure.
int32_t HoldTableAlone(int32_t* base, int32_t usr, int32_t table);

// Whether a transaction other than the session's holds changes of table
// `table` of databank `lid` not committed yet, for a definition that
// checks rows of a table it holds (HoldTableForDefinition) and reads
// through record access: 1 when one does, 0 when none does, or a failure.
// `inserts` false: only a change that updates or deletes a row counts (a
// referenced table, whose new rows take no parent away).
int32_t TableChangedByOthers(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                             int32_t key_length, int32_t record_length, bool inserts = true);

// The entries of index `index` of databank `lid` (its kernel table; the
// block's old and new lengths the entry's) brought to the new layout of
// its key columns along the block's steps, by the databank kernel's
// rewrite of its tree in place written into the work's transaction, as a
// table's rows are (the index's table held by the caller). 0 or a failure.
int32_t RewriteIndexAtCommit(int32_t* base, int32_t usr, int32_t lid, int32_t index,
                             const std::vector<int32_t>& block);

// Whether the table of `table` has a row the kernel holds; the table held
// for the definition first (ERR_TABLE_LOCKED when in use). 1 a row, 0
// none, or a kernel failure.
int32_t AlteredTableHasRow(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                           int32_t key_length, int32_t record_length);

// Calls `visit` with each row the table of `table` holds (its key and
// record lengths), in key order, the table held as AlteredTableHasRow
// holds it: 0, the first non-zero answer of `visit`, or a failure.
int32_t ForEachAlteredRow(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                          int32_t key_length, int32_t record_length,
                          const std::function<int32_t(const uint8_t*)>& visit);
// The number of rows the table of `table` holds, the table held as
// AlteredTableHasRow holds it, into *count. 0 or as AlteredTableHasRow.
int32_t AlteredTableRowCount(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                             int32_t key_length, int32_t record_length, int64_t* count);

// The databank kernel's rewrite of kernel table `table` of databank `lid`
// (its open entry `opened`) in place (DKALR1): every record read in key
// order, converted along the steps (`conversion` the alteration's kind; the
// new row's image behind them) and loaded into a tree of the new lengths
// that replaces the old one once complete.
inline constexpr int32_t kRewriteSequenceWords = 7;
struct TableRewrite {
  int32_t lid = 0, opened = 0, table = 0;
  int32_t old_key = 0, old_record = 0, new_key = 0, new_record = 0;
  int32_t conversion = 0;
  // The sequence a step of the steps numbers the rows from in key order
  // (the seven words of sequence_next_value's arguments; all 0 for none).
  int32_t sequence[kRewriteSequenceWords] = {};
};
// Writes the rewrite into the user's transaction as a record of its write
// set, so that it is carried out with the catalog rows by the commit, or by
// the restart that finds the commit secured but the record not applied,
// and never without them. 0, -19077 for a request too large, or the
// append's failure (which leaves the transaction failed).
int32_t AppendTableRewrite(int32_t* base, int32_t usr, const TableRewrite& rewrite,
                           std::span<const int32_t> steps, const std::vector<uint8_t>& image);
// Writes the databank kernel's rebuild of an index from the rows of its
// table (DKRCX1; the table open as `opened`, its new record length) into
// the user's transaction behind the table's rewrite, so that the commit
// (or a restart replaying it) builds the entries from the rewritten rows.
int32_t AppendIndexRebuild(int32_t* base, int32_t usr, int32_t lid, int32_t opened, int32_t table,
                           int32_t record_length, const IndexRebuild& index);
