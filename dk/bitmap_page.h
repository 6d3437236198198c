// Page allocation in the bitmap pages of a databank file, through the
// bufferpool: allocate (DKHLD0), free (DKFRE0), free once a page has reached
// disk (DKRPL0), the chains of such deferred releases, and file growth.
#pragma once

#include <cstdint>
#include <vector>

#include "dk/bufferpool.h"
#include "dk/databank_format.h"

int32_t DKHLD0(int32_t* request, int32_t buffer);
// The code of a databank file that cannot grow: -23 the TRANS databank, -22
// the LOG databank, -24 the WORK databank, -21 any other.
int32_t DKDiskFullCode(int32_t databank);
// Whether the calling thread met a databank file that could not grow (the
// disk full) since it last forgot (`forget`: forgets it now): a lack of
// room that a full disk caused, not a record that fits no page.
bool DKMetFullDisk(bool forget);
int32_t DKFRE0(int32_t* request, int32_t buffer);
// `page` is freed once the page of `buffer` is written; it is a page of
// `page_size` bytes (0: of the buffer's size).
int32_t DKRPL0(int32_t buffer, int32_t page, int32_t owner, int32_t page_size = 0);
// Page numbers one deferred release record holds.
constexpr int32_t DKReleaseSlots = 11;
// The pages that `buffer` may be given to free (owner 0) without taking a
// second release record: a record's slots when it holds none, the free
// slots of its one record of owner 0, else 0.
int32_t DKReleaseRoom(int32_t buffer);
// The pages given a release record of owner 0 (no write set's) since the
// last call, which no securing writes: each group write takes them and
// writes them, so that their releases, and the table entries that hold them,
// do not wait for the pool to replace the page (a page in use all the time,
// such as a root page, never is).
std::vector<DKPageRef> DKTakeReleaseKeepers();

// Deferred release records (table entries): run a chain (free every page it
// names, give the records back), give the records back unused, or append a
// chain to a databank entry's chain.
void RunReleaseChain(int32_t databank, int32_t chain);
void FreeReleaseRecords(int32_t chain);
void AppendDatabankReleases(int32_t databank, int32_t chain);

// Extends the file of a databank from unit `from` by at least `units` units;
// returns the units added or the file layer's negative result, with the OS
// status in *os.
int32_t ExtendFile(int32_t databank, int32_t from, int32_t units, int32_t* os);
