// What the files of the bufferpool share and nobody else calls: the buffer
// semaphores, hashing, the write of a held buffer, the links that order
// writes, and the pieces of the many-buffer scans (bufferpool.cc,
// victims.cc, write_order.cc, page_flush.cc, list_page.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dk/bufferpool.h"
#include "platform/databank_io.h"

namespace bufferpool_internal {

constexpr int32_t kIndexDKGPA0 = -54;
constexpr int32_t kIndexDKMRK0 = -81;
constexpr int32_t kIndexDKPAG0 = -85;
constexpr int32_t kIndexDKWRP0 = -127;

// A semaphore (or lock pair) of the control area by word index.
int32_t* Sem(int32_t index);
// X, W and R of a buffer taken or given in that order (and back).
void TakeExclusive(int32_t bcb);
void GiveExclusive(int32_t bcb);
// Users go down only after the semaphores are given back.
void DropUser(int32_t bcb);

// The bucket of a page in its pool, the partition (group) guarding a bucket,
// and the pool a BCB belongs to.
int32_t BucketOf(int32_t pool, int32_t databank, int32_t page);
int32_t PartitionOfBucket(int32_t pool, int32_t bucket);
int32_t PoolOfBcb(int32_t bcb);
// The first BCB of a group's ring (the groups own consecutive runs of BCBs).
int32_t FirstOfGroup(int32_t pool, int32_t part);

// I/O status 1, 2 or 3.
bool IsChanged(int32_t bcb);
// What a set routine knew of the zeros behind a data page's used end
// (DKZerosFrom) no longer holds: the buffer's content was read, taken new,
// dropped or carried elsewhere.
inline void ForgetZeros(int32_t bcb) {
  if ((LoadWord(bcb + BCB_UNWRITTEN) & ~UNWRITTEN_BITS) != 0)
    ClearWordBits(bcb + BCB_UNWRITTEN, ~UNWRITTEN_BITS);
}

// Deferred releases of a buffer (or a chain) handed to a databank entry.
void HandChainToDatabank(int32_t chain, int32_t databank);
void HandReleasesToDatabank(int32_t bcb, int32_t databank);

// How a held buffer is written: whole, after every page linked to it; or as
// a list page whose image names only entries already on disk (in part: the
// image leaves out entries, whose changes stay in the buffer); or as a
// swapped-out victim, which writes no other page: a victim has none before
// it, and one linked since it was chosen is left as it is (result 1).
enum class WriteKind { kWhole, kListed, kListedPartial, kSwapOut };
int32_t WriteHeld(int32_t* request, int32_t bcb, WriteKind kind = WriteKind::kWhole);

// A transfer under way: the BCB's I/O block as the file routines answered
// it (a positive word 0 while a queued write waits for its sync).
struct StartedTransfer {
  int32_t bcb = 0;
  bool write = false;
  bool checked = false;
  int32_t io[IO_REQUEST_WORDS] = {};
};
// The write of a held, changed buffer that waits for no page, begun as
// DKWRP0 mode 10 begins it (version raised, R and W given back, X kept) and
// queued (the file's sync left to the wait).
StartedTransfer StartQueuedWrite(int32_t bcb);
// Its end: waited for, the page left as mode 10 leaves it (clean, its
// waiter's link undone only now that it is on disk, or unwritten), X given
// back, its deferred releases taken into *kept (0: none) for the caller to
// run once it holds no page of its batch. 0 or -44, `request` filled as
// DKWRP0 fills it on failure.
int32_t FinishQueuedWrite(int32_t* request, StartedTransfer& t, int32_t* kept);
// DKGET0 mode 3 of a resident page that never waits: the buffer held for
// update, 0 when the page is not in the pool, kWouldWait when taking it
// would wait (for a holder, a reader, or a swap-out), or DKGET0's failure.
constexpr int32_t kWouldWait = INT32_MIN;
int32_t GetForUpdateWithoutWaiting(int32_t* request);

// Writes left queued by a writer of many pages: each page's X is held until
// the writes are waited for, which syncs each file once for all of them.
// While some are held, the next page is got only when that needs no wait (a
// holder of it may wait for one of the held pages); otherwise, and before
// any write that may wait for other pages, the queued writes are waited for
// first. A failed write's request words go to `failed`.
struct QueuedWrites {
  std::function<void(const int32_t* one)> failed;
  bool on = true;  // the writer queues its writes
  std::vector<StartedTransfer> started;

  void WaitForAll();
  // DKGET0 mode 3 that never waits while writes are held.
  int32_t Get(int32_t* rq);
};

// Takes a buffer's page out of the pool under the partition lock; false
// when the partition has no victim.
bool ForgetPage(int32_t pool, int32_t part, int32_t bcb);
// No users, no pages it waits for, no kept failed changes.
bool Replaceable(int32_t bcb);
// Victims (victims.cc): the next victim of a group chosen under its lock,
// walking the ring backwards from `from` (returned when changed and so
// claimed for its swap-out); the swap-out of a claimed victim with no lock
// held; whether a swap-out of `bcb` runs (under the lock) and the wait for
// its end with the lock given back; a short wait for a buffer to come free.
int32_t ChooseVictim(int32_t part, int32_t from, bool include_from = false);
bool SwapOut(int32_t pool, int32_t part, int32_t victim);
bool SwapOutRunning(int32_t bcb);
void WaitForSwapOut(int32_t* lock, int32_t bcb);
void WaitForBuffer(int attempt);
// A group with no buffer a miss may take: the pages anywhere in the
// bufferpool that no user holds, that wait for nothing and that a buffer of
// the group waits for (through their waiters) are swapped out when changed
// and let go of their waiters when clean, so that the pages after them may
// follow. The number that left their waiter waiting for nothing.
int32_t WritePagesWaitedFor(int32_t pool, int32_t group);

// The links that order writes (write_order.cc): undo the link of a page to
// its waiter (it reached disk, or failed); link a page before a waiter when
// it has none; undo its link to one waiter only.
void UndoWaitingLink(int32_t bcb, bool failed);
// The deferred releases of a BCB: its chain taken whole (0: none; atomic,
// as PushReleases is), and, for a page just written that another waits for,
// its releases handed to that waiter. Such a page lies where the file does
// not name it yet (a new page, or content moved to a new place): the pages
// it was to free are named on disk by the images its waiter's write
// replaces, so they wait for that write in turn, up to the page the file
// names where it is.
int32_t TakeReleases(int32_t bcb);
void HandReleasesToWaiter(int32_t bcb);
bool LinkBefore(int32_t bcb, int32_t waiter);
bool UnlinkFrom(int32_t bcb, int32_t waiter);

// A page chosen by a scan, by identity (page_flush.cc).
struct Collected {
  int32_t databank, page, page_size;
};
// The last error of a DKPAG0 request.
void NoteError(int32_t* request, int32_t rc, int32_t os);
// The identity of a BCB, read under the partition lock of its bucket.
Collected IdentityOf(int32_t pool, int32_t bcb);
// Writes a held, changed list page in order with the pages it lists
// (list_page.cc).
void WriteListPage(int32_t* request, const Collected& list, int32_t buffer);

}  // namespace bufferpool_internal
