// The databank kernel's side of a new table: the table itself (kind 1) and
// each of its indexes (kind 2) made in the table's databank, found by the
// databank's logical id; and their removal when the definition that made
// them does not commit.
#pragma once

#include <cstdint>

inline constexpr int32_t kKernelTable = 1, kKernelIndex = 2;
// The databank kernel's write mode of a definition's tables and indexes:
// written at once, on disk before the catalog rows that name them commit.
inline constexpr int32_t kWriteAtOnce = -2;

// Whether new objects may not take `first` to `first + count - 1` as
// their ids: the databank kernel's own table numbers (the large-object
// directory 240, which the id sequence reaches soon after a creation) name
// tables of their own to the kernel, so a table, index or databank
// numbered so is refused there (-16185).
bool KernelNumbersTaken(int32_t first, int32_t count);
// DDNewIds of `count` ids none of which the kernel holds: a block holding
// one of its numbers is passed over; the status.
int32_t NewKernelIds(int32_t* base, int32_t usr, int32_t count, int32_t* first);

// Databank `lid` open in the kernel: found open, or opened by its catalog
// row and held until the stop; 0 or the open's failure.
int32_t OpenKernelDatabank(int32_t* base, int32_t lid);

// Opens kernel table `tbl` (key and record lengths as made) of databank
// `did` in `mode` (the open's status word: 3 alone, kAccessClosed the
// weakest); the kernel's raw status, the open table's handle in *table.
int32_t OpenKernelTable(int32_t mode, int32_t did, int32_t tbl, int32_t key_length,
                        int32_t record_length, int32_t* table);

// Makes kernel table `tbl` of `kind` with its key and record lengths in
// databank `lid`, left closed for record access to open; 0, or the
// kernel's failure (r - 16140) or the databank open's status.
int32_t CreateKernelTable(int32_t* base, int32_t lid, int32_t tbl, int32_t kind, int32_t key_length,
                          int32_t record_length);
// Removes it again (its pages and root entry given back); 0 or a failure.
int32_t DropKernelTable(int32_t* base, int32_t lid, int32_t tbl, int32_t key_length,
                        int32_t record_length);
