// The databank kernel's side of a new table: the table itself (kind 1) and
// each of its indexes (kind 2) made in the table's databank, found by the
// databank's logical id; and their removal when the definition that made
// them does not commit.
#pragma once

#include <cstdint>

inline constexpr int32_t kKernelTable = 1, kKernelIndex = 2;

// Makes kernel table `tbl` of `kind` with its key and record lengths in
// databank `lid`, left closed for record access to open; 0, or the
// kernel's failure (r - 16140) or the databank open's status.
int32_t CreateKernelTable(int32_t* base, int32_t usr, int32_t lid, int32_t tbl, int32_t kind,
                          int32_t key_length, int32_t record_length);
// Removes it again (its pages and root entry given back); 0 or a failure.
int32_t DropKernelTable(int32_t* base, int32_t usr, int32_t lid, int32_t tbl, int32_t key_length,
                        int32_t record_length);
