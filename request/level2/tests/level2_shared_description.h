// The shared description the server keeps of a table opened at level 2,
// read by a test from the server's word storage.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"

// The shared description of table `id`, 0 when none; the use counts of
// the table's descriptions (one when all is well) in *uses when given.
// Read under the bucket's lock, as the server's threads change the chain:
// the test's thread has no entry of the lock's wait queues, so it takes
// the lock only when it is free and nobody waits, and tries again a
// moment later.
inline int32_t SharedLevel2Description(int32_t* base, int32_t id, int32_t* uses = nullptr) {
  const int32_t list = Wd(base, KernelSys(base), SYS_LVL2_OTCB);
  const int32_t bucket = HashListBucket(base, list, id);
  int32_t* lock = HashListSemaphore(base, list, bucket);
  std::atomic_ref<int32_t> units(lock[ENQDEQ_COUNT]);
  for (int32_t free = 1; !units.compare_exchange_strong(free, 0); free = 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int32_t found = 0;
  if (uses != nullptr) *uses = 0;
  int32_t d = Wd(base, HashListHead(base, list, bucket), 0);
  for (int32_t n = 0; d != 0 && n < 1000; ++n, d = Wd(base, d, L2D_LINK)) {
    if (DSLevel2Object(base, d) != id) continue;
    if (found == 0) found = d;
    if (uses != nullptr) *uses += Wd(base, d, L2D_USECOUNT);
  }
  enqdeq_give(lock);
  return found;
}
