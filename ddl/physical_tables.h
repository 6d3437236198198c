// The databank kernel's side of a definition: a new table, index or
// large-object directory asked of the kernel core's table open and made by
// the commit of the definition's work (DDPhysOpenTable), in the databank
// found by its logical id; CREATE INDEX's index of a table with rows, built
// by that commit from the table's open kernel entry (DDPhysIndexOnTable);
// the removal of a kernel table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/databank_control.h"

// DDNewIds of `count` ids none of which the kernel keeps for itself
// (KernelNumbersTaken): a block holding one of its numbers is passed over;
// the status.
int32_t NewKernelIds(int32_t* base, int32_t usr, int32_t count, int32_t* first);

// Databank `lid` open in the kernel: found open, or opened by its catalog
// row and held until the stop; 0 or the open's failure.
int32_t OpenKernelDatabank(int32_t* base, int32_t lid);

// Opens kernel table `tbl` (key and record lengths as made) of databank
// `did` in `mode` (the open's status word: 3 alone, kAccessClosed the
// weakest); the kernel's raw status, the open table's handle in *table.
int32_t OpenKernelTable(int32_t mode, int32_t did, int32_t tbl, int32_t key_length,
                        int32_t record_length, int32_t* table);

// Calls `visit` with each record of kernel table `tbl` (open as `table`,
// its key and record lengths) in key order: 0, the first non-zero answer of
// `visit`, or the kernel's failure (a databank kernel status r as r - 16140).
// A fetch block (DKFET1, from the key in its record area) over kernel
// table `tbl` opened as `table`, of those key and record lengths.
std::vector<int32_t> KernelCursorBlock(int32_t table, int32_t tbl, int32_t key_length,
                                       int32_t record_length);
int32_t ForEachKernelRecord(int32_t table, int32_t tbl, int32_t key_length, int32_t record_length,
                            const std::function<int32_t(const uint8_t*)>& visit);

// The bytes of `parts` (triples of offset, length, flag) of a record, one
// after another, into *values; false when one of them is null.
bool PartValues(const std::vector<int32_t>& parts, const uint8_t* row,
                std::vector<uint8_t>* values);

// Closes the kernel table `tbl` opened as `table` by OpenKernelTable.
void CloseKernelTable(int32_t table, int32_t tbl);

// Removes kernel table `tbl` of databank `lid` (its pages and root entry
// given back); 0 or a failure.
int32_t DropKernelTable(int32_t* base, int32_t lid, int32_t tbl, int32_t key_length,
                        int32_t record_length);

// The request kinds of a definition's kernel table, index and large-object
// directory, made by the commit of the definition's work.
inline constexpr int32_t kRequestTable = 11, kRequestCompressedTable = 111;
inline constexpr int32_t kRequestIndex = 21, kRequestCompressedIndex = 121;
inline constexpr int32_t kRequestLobDirectory = 61;

struct StorageForm {
  int32_t kind;  // kRequestTable or kRequestIndex, or their compressed kinds
  int32_t mode;  // 0 plain, 1 compressed, 2 compressed with national columns
};
// The form of a table's (or index's) storage by its key: compressed when
// the key is longer than 75 bytes and its columns, each longer than 20
// bytes counted half, come to less than 75 percent of it.
StorageForm ChooseStorage(bool index, int32_t key_length, const std::vector<int32_t>& key_columns,
                          bool national);

// DDPhysOpenTable: kernel table or index `id` of request kind `kind` (with
// its `mode`, key and record lengths) asked of the kernel core's table open
// for session `usr` in databank `lid`: written as a definition record of
// the session's transaction, made when it commits and never when it rolls
// back. 0, or the databank open's or the request's status.
int32_t DDPhysOpenTable(int32_t* base, int32_t usr, int32_t lid, int32_t id, int32_t kind,
                        int32_t mode, int32_t key_length, int32_t record_length);

// The large-object directory of databank `lid` for a table with
// large-object columns, when the databank has none yet: a new kernel
// table number kept in the databank's rows, the table asked of the
// definition's commit, which then opens it for the databank
// (DSDdlTransSetIds). 0 or a failure.
int32_t DDPhysLobDirectory(int32_t* base, int32_t usr, int32_t lid);

// A kernel table open for a definition: its databank's logical id, its
// open entry, its number and lengths.
struct OpenKernelTableRef {
  int32_t lid, entry, tbl, key_length, record_length;
};
// The index `index` of `table` (StorageForm of an index; its entries
// `entry_length` bytes of the `parts`, triples of offset, length and 0 or
// -1 descending, ending with the table's key) asked of the kernel core's
// table open for session `usr`: a kind-11 record of the session's
// transaction, which its commit carries out by building the index from
// the table's rows on `table.entry`. The request is marked 6 for a unique
// index (a null a value like any other), 5 for a unique constraint's (a
// row with a null among its values shares nothing), 3 for another: record
// access reads the values over the rows first and refuses two rows sharing
// them (-10110, nothing written), as its inserts do under the index's kind. That entry must stay
// open until the transaction has ended; nothing is built, and no page taken, before the commit. 0
// or the request's status.
inline constexpr int32_t kIndexMarkUnique = 6, kIndexMarkUniqueConstraint = 5, kIndexMarkPlain = 3;
int32_t DDPhysIndexOnTable(int32_t* base, int32_t usr, const OpenKernelTableRef& table,
                           int32_t index, StorageForm form, int32_t entry_length,
                           const std::vector<int32_t>& parts, int32_t mark);

// A key part's marker: 0 ascending, -1 descending, or the id of the
// collation the column is ordered by (the kernel installed its table under
// it), negated for a descending column.
inline int32_t KeyPartMarker(int32_t collation, bool descending) {
  if (collation == 0) return descending ? -1 : 0;
  return descending ? -collation : collation;
}
// The marker of column `column` of index `index` as the catalog keeps it
// (its collation's type usage row, DDGetIndexCollation), in *marker; 0 or
// a failure.
int32_t IndexColumnMarker(int32_t* base, int32_t usr, int32_t index, const char* column,
                          int32_t column_length, bool descending, int32_t* marker);

// An index `index` (StorageForm `form`, entries of `entry` bytes: the
// `parts`, then the table's key) of base table `table` (databank `lid`,
// its lengths), built from its rows by the commit of the session's
// definition work (DDPhysIndexOnTable). The table is held against every
// open until that work ends (-16001 when a statement holds it open now);
// under a unique `mark` (DDPhysIndexOnTable's) the values are read over the
// rows first: -10110 when two rows share them.
int32_t IndexTableRows(int32_t* base, int32_t usr, int32_t table, int32_t lid, int32_t key_length,
                       int32_t record_length, int32_t index, int32_t mark, StorageForm form,
                       int32_t entry, std::vector<int32_t> parts);
