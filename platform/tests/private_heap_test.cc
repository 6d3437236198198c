// The private heap: block sizes and failures, committed virtual memory,
// area regions whose blocks follow one another, the quota word (also under
// concurrent takers) and frees of addresses that are not blocks.
#include "platform/private_heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/os_status.h"

namespace {

// Asking kind 0 for 10 words returns 11, with rc 0 and os_status -1. All 44 bytes are written to
// show the extra word is usable. The second block (1 word asked, so 8 bytes) must lie wholly
// before or after the first.
TEST(PrivateHeap, HeapBlocksAreOneWordLarger) {
  StatusPair st{5, 5};
  void* p = nullptr;
  int32_t size = 10;
  heap_alloc(&st, &p, &size, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(st.rc, 0);
  EXPECT_EQ(st.os_status, -1);
  memset(p, 0xAB, 11 * 4);
  void* q = nullptr;
  int32_t size2 = 1;
  heap_alloc(&st, &q, &size2, 1);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(static_cast<char*>(q) >= static_cast<char*>(p) + 44 ||
              static_cast<char*>(q) + 8 <= static_cast<char*>(p));
  EXPECT_TRUE(heap_free(p));
  // A second free of the same address, or a free of an address inside a block, returns false
  // instead of failing.
  EXPECT_FALSE(heap_free(p));                          // already free
  EXPECT_FALSE(heap_free(static_cast<char*>(q) + 4));  // not the start of a block
  EXPECT_TRUE(heap_free(q));
}

// For both virtual kinds the size comes back unchanged and the status pair keeps its preset 7, 7.
// The last of the 5000 words is written to show the whole range is committed, and release needs
// the same size.
TEST(PrivateHeap, VirtualMemoryKindsLeaveTheStatus) {
  for (int32_t kind : {HEAP_KIND_VIRTUAL, HEAP_KIND_VIRTUAL_TOO}) {
    StatusPair st{7, 7};
    void* p = nullptr;
    int32_t size = 5000;
    heap_alloc(&st, &p, &size, kind);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(st.rc, 7);
    EXPECT_EQ(st.os_status, 7);
    static_cast<int32_t*>(p)[4999] = 1;
    heap_free_virtual(p, 5000);
  }
}

// Every refusal nulls the pointer, zeroes the size and sets ERR_ERROR_CREATING_MEMORY_POOL. The
// os_status is of Windows class, and its step names the call that failed: HeapAlloc for kinds 0
// and 1, VirtualAlloc for the virtual kinds.
TEST(PrivateHeap, RefusalsCarryTheFailedStep) {
  struct Case {
    int32_t size;
    int32_t kind;
    int32_t step;
  };
  const Case cases[] = {
      {0, 0, win_call::HeapAlloc},
      {-4, 1, win_call::HeapAlloc},
      {0, HEAP_KIND_VIRTUAL, win_call::VirtualAlloc},
      {-1, HEAP_KIND_VIRTUAL_TOO, win_call::VirtualAlloc},
      {INT32_MAX - 1, 0, win_call::HeapAlloc},  // beyond the reserved heap
  };
  for (const Case& c : cases) {
    StatusPair st;
    // The pointer starts non-null so the test can see that a refusal writes nullptr into it.
    void* p = reinterpret_cast<void*>(1);
    int32_t size = c.size;
    heap_alloc(&st, &p, &size, c.kind);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(st.rc, ERR_ERROR_CREATING_MEMORY_POOL);
    EXPECT_EQ(os_status_class(st.os_status), OS_CLASS_WINDOWS);
    EXPECT_EQ(os_status_step(st.os_status), c.step) << c.size;
  }
}

// Indexes count words from 1 at base, so index i is base[i - 1]. The first block lands right after
// the 1000 reserved words. Each later one starts at the previous index plus its size:
// 1001+100=1101, 1101+200=1301. The freed 100-word block is then reused exactly by 60 and 40
// words.
TEST(PrivateHeap, AreaRegionBlocksFollowOneAnother) {
  int32_t* base = heap_reserve_area(1 << 20, 1000);
  ASSERT_NE(base, nullptr);
  base[999] = 42;  // the initial words are committed
  struct Step {
    int32_t size;        // > 0 allocate, else free the block of step -size
    int32_t want_index;  // 0: the allocation fails
  };
  const Step steps[] = {
      {100, 1001}, {200, 1101}, {50, 1301}, {-0, 0},  // free the first block
      {60, 1001},  {40, 1061},  {1, 1351},  {(1 << 20) - 1000, 0},
  };
  std::vector<int32_t> indexes;
  for (const Step& s : steps) {
    if (s.size <= 0) {
      // A null quota pointer with size 0 frees the block by index alone.
      heap_free_quota(nullptr, base, indexes[static_cast<size_t>(-s.size)], 0);
      // A placeholder keeps indexes aligned with steps, so -size can name an earlier step.
      indexes.push_back(0);
      continue;
    }
    int32_t index = 0, size = s.size;
    heap_alloc_index(base, &index, &size);
    if (s.want_index == 0) {
      EXPECT_EQ(size, 0);
    } else {
      EXPECT_EQ(index, s.want_index);
      EXPECT_EQ(size, s.size);  // exactly the words asked
      // These are the block's first and last words. For index 1001 and size 100 they are
      // base[1000] and base[1099], just before the next block's base[1100].
      base[index - 1] = 1;
      base[index + size - 2] = 2;
    }
    indexes.push_back(index);
  }
  heap_release_area(base);
}

// A size is taken only if quota minus size stays above zero: 500-499 leaves 1, but 500-500 is
// refused. Zero sizes and non-positive quotas are refused, and a region refusal restores the
// quota.
TEST(PrivateHeap, QuotaIsTakenOnlyWhileItStaysPositive) {
  int32_t* base = heap_reserve_area(100000, 100);
  ASSERT_NE(base, nullptr);
  struct Case {
    int32_t quota_before, size;
    int32_t rc, quota_after;
  };
  const Case cases[] = {
      {500, 499, 0, 1},
      {500, 500, ERR_NOT_ALLOCATE_SPACE_SQLPOOL, 500},
      {0, 1, ERR_NOT_ALLOCATE_SPACE_SQLPOOL, 0},
      {-5, 1, ERR_NOT_ALLOCATE_SPACE_SQLPOOL, -5},
      {INT32_MAX, 200000, ERR_ERROR_CREATING_MEMORY_POOL,
       INT32_MAX},  // the region refuses: words given back
      {10, 0, ERR_NOT_ALLOCATE_SPACE_SQLPOOL, 10},
  };
  for (const Case& c : cases) {
    int32_t quota = c.quota_before, index = 0, size = c.size;
    StatusPair st{9, 9};
    heap_alloc_quota(&st, &quota, base, &index, &size);
    EXPECT_EQ(st.rc, c.rc) << c.quota_before << " " << c.size;
    EXPECT_EQ(quota, c.quota_after);
    if (c.rc == 0) {
      EXPECT_EQ(st.os_status, -1);
      EXPECT_EQ(size, c.size);
      // Freeing at index+1 hits no block start, so the quota is unchanged. Only the real free adds
      // the size back, and repeating it does nothing.
      heap_free_quota(&quota, base, index + 1, size);  // inside the block: no block
      EXPECT_EQ(quota, c.quota_after);
      heap_free_quota(&quota, base, index, size);
      EXPECT_EQ(quota, c.quota_before);
      heap_free_quota(&quota, base, index, size);  // not a block any more
      EXPECT_EQ(quota, c.quota_before);
    } else {
      EXPECT_EQ(size, 0);
    }
  }
  heap_release_area(base);
}

// Each thread holds at most 21 blocks of at most 300 words. Four threads can therefore hold at
// most 25200 words, far under the 1<<20 quota, so no refusal is expected. Overlapping blocks would
// show as a foreign tag in the first word.
TEST(PrivateHeap, ConcurrentTakersKeepTheQuotaExact) {
  int32_t* base = heap_reserve_area(1 << 22, 64);
  ASSERT_NE(base, nullptr);
  int32_t quota = 1 << 20;
  std::vector<std::thread> pool;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&, t] {
      std::vector<std::pair<int32_t, int32_t>> held;
      for (int i = 0; i < 2000; ++i) {
        int32_t index = 0, size = 1 + (i * 7 + t) % 300;
        StatusPair st;
        heap_alloc_quota(&st, &quota, base, &index, &size);
        if (st.rc != 0) {
          refused.fetch_add(1);
        } else {
          base[index - 1] = t;  // the block is ours alone
          held.emplace_back(index, size);
        }
        if (held.size() > 20) {
          EXPECT_EQ(base[held.front().first - 1], t);
          heap_free_quota(&quota, base, held.front().first, held.front().second);
          held.erase(held.begin());
        }
      }
      for (auto [index, size] : held) heap_free_quota(&quota, base, index, size);
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(quota, 1 << 20);
  heap_release_area(base);
}

// Relative to a base at address 4096 the block's index passes 2^31, so the size is zeroed.
TEST(PrivateHeap, IndexThatDoesNotFitAWordIsRefused) {
  // A base far below the heap: the block's index would pass 2^31.
  const auto* far = reinterpret_cast<const int32_t*>(uintptr_t{4096});
  int32_t index = 7, size = 10;
  heap_alloc_index(far, &index, &size);
  EXPECT_EQ(size, 0);
}

TEST(PrivateHeap, SmallHelpers) {
  for (auto [in, out] : std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {0, -1}, {4, -1}}) {
    int32_t state = in;
    heap_state_check(&state);
    EXPECT_EQ(state, out);
  }
  // The result stays in 0..m-1 even for negative input, so -1 mod 16 gives 15.
  EXPECT_EQ(mdr_mod_pow2(13, 8), 5);
  EXPECT_EQ(mdr_mod_pow2(-1, 16), 15);
  EXPECT_EQ(mdr_mod_pow2(1024, 1024), 0);
}

}  // namespace
