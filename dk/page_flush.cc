// DKPAG0: acting on many buffers at once. Writes the changed buffers of a
// databank or those of a write set, the pages others wait for last, and
// drops the buffers of a databank; each scan tests a BCB under its
// partition lock and writes what it chose after the lock is given back.
#include <chrono>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "dk/bitmap_page.h"
#include "dk/bufferpool.h"
#include "dk/bufferpool_internal.h"
#include "dk/test_points.h"
#include "platform/enqdeq.h"

namespace bufferpool_internal {

void NoteError(int32_t* request, int32_t rc, int32_t os) {
  request[PAGREQ_RC] = rc;
  request[PAGREQ_OS_ERROR] = os;
}

// The identity of a BCB, read under the partition lock of its bucket.
Collected IdentityOf(int32_t pool, int32_t bcb) {
  int32_t databank = LoadWord(bcb + BCB_DATABANK);
  if (databank == 0) return {0, 0, 0};
  int32_t part = PartitionOfBucket(pool, BucketOf(pool, databank, LoadWord(bcb + BCB_PAGE)));
  enqdeq_take(Sem(part + GROUP_LOCK));
  Collected c{LoadWord(bcb + BCB_DATABANK), LoadWord(bcb + BCB_PAGE),
              LoadWord(pool + PART_PAGE_SIZE)};
  enqdeq_give(Sem(part + GROUP_LOCK));
  return c;
}

}  // namespace bufferpool_internal

using bufferpool_internal::BucketOf;
using bufferpool_internal::Collected;
using bufferpool_internal::ForgetPage;
using bufferpool_internal::GetForUpdateWithoutWaiting;
using bufferpool_internal::HandReleasesToWaiter;
using bufferpool_internal::IdentityOf;
using bufferpool_internal::IsChanged;
using bufferpool_internal::kIndexDKPAG0;
using bufferpool_internal::NoteError;
using bufferpool_internal::PartitionOfBucket;
using bufferpool_internal::QueuedWrites;
using bufferpool_internal::Replaceable;
using bufferpool_internal::Sem;
using bufferpool_internal::StartQueuedWrite;
using bufferpool_internal::SwapOutRunning;
using bufferpool_internal::TakeReleases;
using bufferpool_internal::UndoWaitingLink;
using bufferpool_internal::WaitForSwapOut;
using bufferpool_internal::WriteListPage;

namespace {

constexpr int kCollectBatch = 100;
constexpr int kSetApartMax = 10;

bool Chosen(int32_t code, int32_t bcb, const int32_t* request) {
  int32_t databank = LoadWord(bcb + BCB_DATABANK);
  if (databank == 0) return false;
  int32_t ws = LoadWord(bcb + BCB_WS_STATUS);
  switch (code) {
    case PAG_FLUSH:
    case PAG_FLUSH_NO_PREFETCH:
      // Pages whose write failed are chosen too: getting them reports the
      // failure, so a flush never answers success over lost changes. So are
      // pages being written (a swap-out, another thread's write): they read
      // as unchanged meanwhile, and getting them waits for the write's end,
      // so that a flush never answers before a change it covers is on disk.
      return databank == request[PAGREQ_DATABANK] &&
             (IsChanged(bcb) || (LoadWord(bcb + BCB_UNWRITTEN) & UNWRITTEN_BITS) != 0 ||
              LoadWord(bcb + BCB_IO_STATUS) == IOS_IN_PROGRESS);
    case PAG_WRITE_SETS_UP_TO:
      return (ws == WS_IN_SET || ws == WS_WRITING) &&
             LoadWord(bcb + BCB_ORDER) <= request[PAGREQ_ORDER];
    case PAG_WRITE_SET:
      return (ws == WS_IN_SET || ws == WS_WRITING) &&
             LoadWord(bcb + BCB_ORDER) == request[PAGREQ_ORDER];
    case PAG_BEFORE:
      return LoadWord(bcb + BCB_WAITER) == request[PAGREQ_BCB];
    case PAG_MARKED:
      return ws == WS_MARKED && LoadWord(bcb + BCB_ORDER) == request[PAGREQ_ORDER];
  }
  return false;
}

// Writes one collected page when it is still changed; `wait_first` pages are
// written with their predecessors.
void WriteCollected(int32_t* request, const Collected& c, QueuedWrites* queued = nullptr) {
  int32_t rq[REQ_WORDS] = {c.databank, c.page, c.page_size, 0, -1, 0};
  int32_t buffer = queued ? queued->Get(rq) : DKGET0(rq, GET_UPDATE_IF_RESIDENT);
  if (buffer <= 0) {
    if (buffer < 0) NoteError(request, rq[REQ_RC], rq[REQ_OS_ERROR]);
    return;
  }
  int32_t bcb = BufferBcb(buffer);
  if (!IsChanged(bcb)) {
    // On disk as it is: a page waiting for it need not wait any longer.
    HandReleasesToWaiter(bcb);
    UndoWaitingLink(bcb, false);
    DKPUT0(PUT_UNCHANGED, buffer);
    return;
  }
  int32_t* words = PageWords(buffer);
  if (queued && queued->on && words[LIST_KIND] != LIST_KIND_VALUE &&
      LoadWord(bcb + BCB_WAITS_FOR) == 0 && LoadWord(bcb + BCB_FAILED_BEFORE) == 0) {
    queued->started.push_back(StartQueuedWrite(bcb));
    return;
  }
  if (queued) queued->WaitForAll();
  if (words[LIST_KIND] == LIST_KIND_VALUE) return WriteListPage(request, c, buffer);
  if (LoadWord(bcb + BCB_WAITS_FOR) > 0 && words[LIST_KIND] <= 0) {
    DKPUT0(PUT_UNCHANGED, buffer);
    NoteError(request, -63, -1);
    ReportPageError(kIndexDKPAG0, -63, 7, c.page, c.databank);
    return;
  }
  int32_t rc = DKWRP0(rq, WRP_WRITE_WAIT, buffer);
  if (rc < 0) NoteError(request, rc, rq[REQ_OS_ERROR]);
}

// About two seconds of 1 ms waits for a buffer's users at a drop.
constexpr int32_t kDropUserWaits = 2000;

void DropDatabankBuffers(int32_t* request, int32_t pool) {
  int32_t databank = request[PAGREQ_DATABANK];
  int32_t last = LoadWord(pool + PART_LAST_BCB);
  int32_t lowest = last - BCB_WORDS * (LoadWord(pool + PART_PAGES) - 1);
  for (int32_t bcb = lowest; bcb <= last; bcb += BCB_WORDS) {
    if (LoadWord(bcb + BCB_DATABANK) != databank) continue;
    // A buffer's ring is the partition that guards the bucket of its page.
    int32_t part = PartitionOfBucket(pool, BucketOf(pool, databank, LoadWord(bcb + BCB_PAGE)));
    int32_t* lock = Sem(part + GROUP_LOCK);
    enqdeq_take(lock);
    // A swap-out of the page is the pool's own write, not a user: its end is
    // waited for, so that the write never lands on a buffer given up.
    while (SwapOutRunning(bcb)) {
      WaitForSwapOut(lock, bcb);
      enqdeq_take(lock);
    }
    int32_t in_use = 0, chain = 0;
    // A thread finishing with a page of the databank (a reader of its
    // header as the close begins) is waited for a while: only a buffer still
    // counted after that is an inconsistency. Under load a databank's
    // reopen for a move ended the server here.
    for (int32_t waits = 0; waits < kDropUserWaits && LoadWord(bcb + BCB_DATABANK) == databank &&
                            LoadWord(bcb + BCB_USERS) != 0 && LoadWord(BP_STATUS) == BP_STATUS_UP;
         ++waits) {
      enqdeq_give(lock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      enqdeq_take(lock);
    }
    if (LoadWord(bcb + BCB_DATABANK) == databank) {
      if (LoadWord(bcb + BCB_USERS) != 0 && LoadWord(BP_STATUS) == BP_STATUS_UP)
        in_use = LoadWord(bcb + BCB_PAGE);
      chain = TakeReleases(bcb);
      if (!ForgetPage(pool, part, bcb) && Replaceable(bcb)) StoreWord(part + GROUP_VICTIM, bcb);
    }
    enqdeq_give(lock);
    FreeReleaseRecords(chain);
    // An internal error ends the server; no lock is left held when it does.
    if (in_use != 0) {
      NoteError(request, -55, -1);
      ReportPageError(kIndexDKPAG0, -55, 7, in_use);
    }
  }
}

}  // namespace

namespace {

// One call's scans: pages set apart (others wait for them) are written after
// each round of scans and tried once per call: one that could not be written
// (its predecessors failed or are pending) is chosen again by every scan,
// and the scans would never end.
struct Scan {
  int32_t* request = nullptr;
  int32_t code = 0;
  int32_t wanted = -1;  // code 5: the pages the BCB waits for
  int found = 0;
  bool again = false;
  std::vector<Collected> set_apart;
  std::set<std::tuple<int32_t, int32_t, int32_t>> tried;
  QueuedWrites queued;
};

// Writes a batch of collected pages, their writes queued where the code
// allows, and waits for them before the scan goes on: no page stays held
// while partition locks are taken for the next ones.
void WriteBatch(Scan& scan, const std::vector<Collected>& batch) {
  for (const Collected& each : batch) WriteCollected(scan.request, each, &scan.queued);
  scan.queued.WaitForAll();
}

// Scans the BCBs of a pool, each tested under its partition lock so that its
// identity is read whole, and writes what it chose after the lock is given
// back, in batches. True when code 5 has found every page it waits for.
bool ScanPool(Scan& scan, int32_t pool) {
  int32_t page_size = LoadWord(pool + PART_PAGE_SIZE);
  int32_t last = LoadWord(pool + PART_LAST_BCB);
  int32_t lowest = last - BCB_WORDS * (LoadWord(pool + PART_PAGES) - 1);
  const bool before = scan.code == PAG_BEFORE;
  std::vector<Collected> batch;
  for (int32_t bcb = lowest; bcb <= last; bcb += BCB_WORDS) {
    int32_t databank = LoadWord(bcb + BCB_DATABANK);
    if (databank == 0) continue;
    int32_t part = PartitionOfBucket(pool, BucketOf(pool, databank, LoadWord(bcb + BCB_PAGE)));
    enqdeq_take(Sem(part + GROUP_LOCK));
    bool chosen =
        Chosen(scan.code, bcb, scan.request) &&
        !(scan.code == PAG_FLUSH_NO_PREFETCH && LoadWord(bcb + BCB_WS_STATUS) == WS_PREFETCHING);
    Collected c{LoadWord(bcb + BCB_DATABANK), LoadWord(bcb + BCB_PAGE), page_size};
    bool waited_for = LoadWord(bcb + BCB_WAITS_FOR) > 0;
    enqdeq_give(Sem(part + GROUP_LOCK));
    if (!chosen) continue;
    if (waited_for && !before && scan.tried.count({c.databank, c.page, c.page_size}) != 0) continue;
    ++scan.found;
    if (waited_for && !before) {
      if (static_cast<int>(scan.set_apart.size()) < kSetApartMax)
        scan.set_apart.push_back(c);
      else
        scan.again = true;
    } else {
      batch.push_back(c);
    }
    if (static_cast<int>(batch.size()) == kCollectBatch) {
      WriteBatch(scan, batch);
      batch.clear();
    }
    if (before && scan.found >= scan.wanted) break;
  }
  if (!batch.empty() && (scan.code == PAG_WRITE_SETS_UP_TO || scan.code == PAG_WRITE_SET))
    DKReachTestPoint(DKTestPoint::kSetPagesCollected, scan.request[PAGREQ_ORDER]);
  WriteBatch(scan, batch);
  return before && scan.found >= scan.wanted;
}

}  // namespace

int32_t DKPAG0(int32_t* request, int32_t code) {
  if (code < PAG_FLUSH || code > PAG_FLUSH_NO_PREFETCH) {
    ReportPageError(kIndexDKPAG0, -43, 7, code);
    return -43;
  }
  NoteError(request, 0, -1);
  if (code == PAG_DROP) {
    for (int32_t pool = LoadWord(BP_FIRST_PARTITION); pool > 0; pool = LoadWord(pool - 1))
      DropDatabankBuffers(request, pool);
    return request[PAGREQ_RC] < 0 ? request[PAGREQ_RC] : 0;
  }
  Scan scan;
  scan.request = request;
  scan.code = code;
  // Code 5 writes the pages one page waits for, from inside that page's
  // write: each of them is synced before it is counted written.
  scan.queued.failed = [request](const int32_t* one) {
    NoteError(request, one[REQ_RC], one[REQ_OS_ERROR]);
  };
  scan.queued.on = code != PAG_BEFORE;
  scan.wanted = code == PAG_BEFORE ? LoadWord(request[PAGREQ_BCB] + BCB_WAITS_FOR) : -1;
  // A walk on another thread may move a page of a chosen set to a new BCB
  // (DKHLD0 carries the set along) behind the scan, and the page collected
  // under its old number is no longer there to write: such a write scans
  // again, every page once more, until no content of a set moved while it
  // ran. Otherwise a commit would be secured with a page of its set left in
  // the pool.
  const bool by_set = code == PAG_WRITE_SETS_UP_TO || code == PAG_WRITE_SET || code == PAG_MARKED;
  for (uint32_t moves = DKSetContentMoves();;) {
    scan.again = true;
    while (scan.again) {
      scan.again = false;
      scan.found = 0;
      scan.set_apart.clear();
      for (int32_t pool = LoadWord(BP_FIRST_PARTITION); pool > 0; pool = LoadWord(pool - 1))
        if (ScanPool(scan, pool)) break;
      for (const Collected& each : scan.set_apart) {
        scan.tried.insert({each.databank, each.page, each.page_size});
        WriteCollected(request, each);
      }
    }
    if (!by_set || DKSetContentMoves() == moves) break;
    moves = DKSetContentMoves();
    scan.tried.clear();
  }
  // A flush answers for every page of the databank it leaves clean, those
  // a swap-out wrote without a sync among them.
  if (code == PAG_FLUSH || code == PAG_FLUSH_NO_PREFETCH) {
    int32_t rq[REQ_WORDS] = {0, 0, 0, 0, -1, 0};
    if (DKSyncDatabank(rq, request[PAGREQ_DATABANK]) < 0)
      NoteError(request, rq[REQ_RC], rq[REQ_OS_ERROR]);
  }
  return request[PAGREQ_RC] < 0 ? request[PAGREQ_RC] : 0;
}

int32_t DKWritePagesHoldingReleases() {
  int32_t written = 0;
  for (int32_t pool = LoadWord(BP_FIRST_PARTITION); pool > 0; pool = LoadWord(pool - 1)) {
    const int32_t last = LoadWord(pool + PART_LAST_BCB);
    const int32_t lowest = last - BCB_WORDS * (LoadWord(pool + PART_PAGES) - 1);
    for (int32_t bcb = lowest; bcb <= last; bcb += BCB_WORDS) {
      // Read without the page held, only to pass over pages without
      // releases: what counts is read again under the page below.
      if (PoolWord(bcb + BCB_RELEASES).load(std::memory_order_relaxed) == 0 ||
          LoadWord(bcb + BCB_USERS) != 0)
        continue;
      const Collected c = IdentityOf(pool, bcb);
      if (c.databank == 0) continue;
      int32_t rq[REQ_WORDS] = {c.databank, c.page, c.page_size, 0, -1, 0};
      const int32_t buffer = GetForUpdateWithoutWaiting(rq);
      if (buffer <= 0) continue;
      const int32_t got = BufferBcb(buffer);
      // Its releases may run only once it is on disk, and it is written here
      // only where that writes no other page first.
      if (LoadWord(got + BCB_RELEASES) == 0 || LoadWord(got + BCB_WAITS_FOR) != 0 ||
          LoadWord(got + BCB_FAILED_BEFORE) != 0 ||
          (LoadWord(got + BCB_UNWRITTEN) & UNWRITTEN_BITS) != 0) {
        DKPUT0(PUT_UNCHANGED, buffer);
        continue;
      }
      if (DKWRP0(rq, WRP_WRITE_WAIT, buffer) == 0) ++written;
    }
  }
  return written;
}
