// The scheduler's step (kernel_scheduler.h). Words a running request
// writes (its counts) or reads (its interrupt mark) are reached atomically;
// the channel list's semaphore guards FREE_CHA and CHA_COUNT, the SYS
// semaphore THR_COUNT.
#include "server/kernel_scheduler.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"

namespace {

std::atomic_ref<int32_t> Shared(int32_t* base, int32_t block, int32_t field) {
  return std::atomic_ref<int32_t>(Wd(base, block, field));
}

// A count's growth since its mark. The counts wrap on a connection that
// lives long (every kernel request and every row a scan serves counts), so
// the difference is taken modulo 2^32, as the counts grow.
int32_t Since(int32_t* base, int32_t cha, int32_t count, int32_t mark) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(Shared(base, cha, count).load(std::memory_order_relaxed)) -
      static_cast<uint32_t>(Shared(base, cha, mark).load(std::memory_order_relaxed)));
}

struct Candidate {
  int32_t cha, number, stamp;
};

}  // namespace

int32_t KernelSchedulerStep(int32_t* base, int32_t* sleep_ms, int32_t limit, int32_t count,
                            const int32_t* numbers, const int32_t* chas) {
  *sleep_ms = SCHEDULER_SLEEP_MS;
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_CHA_LIST) : 0;
  if (list == 0) return 0;
  // 1. The blocks of closed channels go back to the storage.
  int32_t freed = 0, channels = 0, threads = 0;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, 0));
    freed = Wd(base, sys, SYS_FREE_CHA);
    Wd(base, sys, SYS_FREE_CHA) = 0;
    channels = Wd(base, sys, SYS_CHA_COUNT);
  }
  while (freed != 0) {
    int32_t block = freed;
    freed = Wd(base, block, CHA_NEXT);
    DSGetMem(base, &block, 0);
  }
  {
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    threads = Wd(base, sys, SYS_THR_COUNT);
  }
  const int32_t request_threads = threads - 1;
  // 2. All request threads but one busy: the longest runners yield.
  if (count >= request_threads) {
    int32_t most = limit >= 0 ? limit : channels - request_threads + 1;
    most = std::max(0, std::min({most, SCHEDULER_MARK_MOST, count}));
    std::vector<Candidate> candidates;
    int32_t marked = 0;
    for (int32_t i = 0; i < count && candidates.size() < SCHEDULER_MARK_MOST; ++i) {
      const int32_t cha = chas[i];
      if (cha == 0) continue;
      if (Shared(base, cha, CHA_INTERRUPT_REQNO).load(std::memory_order_relaxed) != 0) ++marked;
      const int32_t calls = Since(base, cha, CHA_DBK_COUNT, CHA_DBK_COUNT_START);
      const int32_t jumps = Since(base, cha, CHA_JMC_COUNT, CHA_JMC_COUNT_START);
      if (calls > SCHEDULER_STEP_CALLS || jumps > SCHEDULER_STEP_JUMPS)
        candidates.push_back(
            {cha, numbers[i],
             Shared(base, cha, CHA_REQUEUE_TIMESTAMP).load(std::memory_order_relaxed)});
    }
    most = std::min(most, static_cast<int32_t>(candidates.size()));
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
    });
    for (int32_t i = 0; i < most; ++i) {
      const Candidate& c = candidates[static_cast<size_t>(i)];
      if (Shared(base, c.cha, CHA_INTERRUPT_REQNO).exchange(c.number) == 0) ++marked;
      const int32_t stamp = Shared(base, sys, SYS_REQUEUE_NOTIFICATION_COUNT)
                                .fetch_add(1, std::memory_order_relaxed) +
                            1;
      Shared(base, sys, SYS_ST_THREADS_MARKED_FOR_REQUEUE).store(marked, std::memory_order_relaxed);
      Shared(base, c.cha, CHA_REQUEUE_TIMESTAMP).store(stamp, std::memory_order_relaxed);
      Shared(base, c.cha, CHA_DBK_COUNT_START)
          .store(Shared(base, c.cha, CHA_DBK_COUNT).load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
      Shared(base, c.cha, CHA_JMC_COUNT_START)
          .store(Shared(base, c.cha, CHA_JMC_COUNT).load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
    }
  }
  // 3. Fewer connections than request threads: nothing to share.
  if (channels < request_threads) {
    Shared(base, sys, SYS_ST_THREADS_MARKED_FOR_REQUEUE).store(0, std::memory_order_relaxed);
    return 1;
  }
  return 0;
}
