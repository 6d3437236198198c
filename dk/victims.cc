// Victims of the bufferpool's groups: which buffer a miss may take next, the
// claim of a changed victim for its swap-out and the swap-out itself, and
// the waits of a miss that finds a victim being written or none at all.
#include <sched.h>
#include <time.h>

#include <utility>

#include "dk/bufferpool.h"
#include "dk/bufferpool_internal.h"
#include "dk/databank_file.h"
#include "platform/enqdeq.h"

namespace bufferpool_internal {

// A buffer that may be the victim: no users, no pages it waits for and no
// kept failed changes.
bool Replaceable(int32_t bcb) {
  return LoadWord(bcb + BCB_USERS) == 0 && LoadWord(bcb + BCB_WAITS_FOR) == 0 &&
         (LoadWord(bcb + BCB_UNWRITTEN) & UNWRITTEN_BITS) == 0;
}

// A changed victim is claimed for its swap-out: counted as a user and held
// exclusive (it had no users, so its X is free), so that nobody takes or
// replaces it while it is written, and marked as being swapped out until
// the write gives it back. The caller holds the partition lock and writes it
// once the lock is given back (SwapOut); the victim word keeps naming it
// meanwhile.
int32_t ClaimForSwapOut(int32_t victim) {
  AddWord(victim + BCB_USERS, 1);
  enqdeq_take(Sem(victim + BCB_X));
  SetWordBits(victim + BCB_UNWRITTEN, UNWRITTEN_SWAP_OUT);
  return victim;
}

namespace {

// The swap-out gives its victim back: the mark goes before X, so that whoever
// takes X next finds the write over.
void EndSwapOut(int32_t victim) {
  ClearWordBits(victim + BCB_UNWRITTEN, UNWRITTEN_SWAP_OUT);
  enqdeq_give(Sem(victim + BCB_X));
  DropUser(victim);
}

}  // namespace

// Chooses the partition's next victim under its lock, walking the ring
// backwards from `from` to the first replaceable buffer, and stores it;
// returns it when it is changed and so claimed for a swap-out, else 0.
int32_t ChooseVictim(int32_t part, int32_t from, bool include_from) {
  int32_t victim = include_from && Replaceable(from) ? from : 0;
  for (int32_t at = LoadWord(from + BCB_RING_PREV); victim == 0 && at != from;
       at = LoadWord(at + BCB_RING_PREV)) {
    if (Replaceable(at)) victim = at;
  }
  StoreWord(part + GROUP_VICTIM, victim);
  if (victim == 0) return 0;
  if (LoadWord(victim + BCB_IO_STATUS) < 0) {
    StoreWord(victim + BCB_IO_STATUS, IOS_CLEAN);
    return 0;
  }
  return IsChanged(victim) ? ClaimForSwapOut(victim) : 0;
}

// A swap-out claimed `bcb` and has not given it back. Its users do not tell:
// the misses waiting for the write count themselves too, and two of them,
// once the write was over, took each other for it and waited on for ever.
bool SwapOutRunning(int32_t bcb) {
  return (LoadWord(bcb + BCB_UNWRITTEN) & UNWRITTEN_SWAP_OUT) != 0;
}

// Waits, with the partition lock given back, until a swap-out running on
// `bcb` has ended: counted as a user, nobody replaces it meanwhile, so the
// X waited for is still the swap-out's.
void WaitForSwapOut(int32_t* lock, int32_t bcb) {
  AddWord(bcb + BCB_USERS, 1);
  enqdeq_give(lock);
  enqdeq_take(Sem(bcb + BCB_X));
  enqdeq_give(Sem(bcb + BCB_X));
  DropUser(bcb);
}

// Writes a claimed victim with no partition lock held: the write may report
// an error (the log lock) and takes the victim's release chain to the
// databank (its release lock), and no I/O runs under a partition lock. A
// victim that could not be written keeps its changes and is skipped from now
// on; the next one is chosen (and, when changed, written) in its place.
// True when a victim was written.
bool SwapOut(int32_t pool, int32_t part, int32_t victim) {
  while (victim != 0) {
    int32_t rc = WriteHeld(nullptr, victim, WriteKind::kSwapOut);
    if (rc == 0) {
      int32_t databank = LoadWord(victim + BCB_DATABANK);
      CountWord(pool + PART_STAT_SWAPPED);
      if (databank > 0) CountWord(databank + DBE_PAGES_SWAPPED);
      const int32_t chain = TakeReleases(victim);
      EndSwapOut(victim);
      HandChainToDatabank(chain, databank);
      return true;
    }
    int32_t* lock = Sem(part + GROUP_LOCK);
    enqdeq_take(lock);
    EndSwapOut(victim);
    int32_t next = LoadWord(part + GROUP_VICTIM) == victim ? ChooseVictim(part, victim) : 0;
    enqdeq_give(lock);
    victim = next;
  }
  return false;
}

namespace {

// The BCBs of a pool: the first and the last.
std::pair<int32_t, int32_t> BcbsOf(int32_t pool) {
  const int32_t last = LoadWord(pool + PART_LAST_BCB);
  return {last - BCB_WORDS * (LoadWord(pool + PART_PAGES) - 1), last};
}

// The BCBs of a group's ring: its first and the next group's first, or one
// past the pool's last.
std::pair<int32_t, int32_t> BcbsOfGroup(int32_t pool, int32_t part) {
  const int32_t next = part + GROUP_WORDS;
  const bool last =
      next == LoadWord(pool + PART_GROUP_TABLE) + GROUP_WORDS * LoadWord(pool + PART_GROUPS);
  return {FirstOfGroup(pool, part),
          last ? LoadWord(pool + PART_LAST_BCB) + BCB_WORDS : FirstOfGroup(pool, next)};
}

// The group whose ring holds `bcb`.
int32_t GroupOfBcb(int32_t pool, int32_t bcb) {
  for (int32_t g = LoadWord(pool + PART_GROUPS) - 1; g > 0; --g) {
    const int32_t part = LoadWord(pool + PART_GROUP_TABLE) + GROUP_WORDS * g;
    if (FirstOfGroup(pool, part) <= bcb) return part;
  }
  return LoadWord(pool + PART_GROUP_TABLE);
}

// Whether the pages after `bcb`, following each page's waiter, reach a BCB
// of [first, end). Read without locks: the claim checks what counts again.
bool WaitedForFrom(int32_t bcb, int32_t first, int32_t end) {
  int32_t waiter = LoadWord(bcb + BCB_WAITER);
  for (int hops = 0; waiter != 0 && hops < 64; ++hops) {
    if (waiter >= first && waiter < end) return true;
    waiter = LoadWord(waiter + BCB_WAITER);
  }
  return false;
}

// A claimed page that is on disk as it is: its waiter need not wait for it
// any longer and takes its releases, as a write of it would have handed
// them on (page_flush.cc does the same for a clean page it was to write).
void LetWaiterFollow(int32_t bcb) {
  HandReleasesToWaiter(bcb);
  UndoWaitingLink(bcb, false);
  EndSwapOut(bcb);
}

}  // namespace

// Such a page is written by the same road as a victim's swap-out (claimed
// under its group's lock, written with none held, its releases handed to
// its databank rather than run, since the miss's caller may hold the pages
// they would free): a miss that needs a buffer of one size makes no other
// size's pool swap out for it, and nobody else may write those pages soon.
// Only pages whose waiters reach the miss's own group are taken: a miss
// replaces nothing in another group, and writing for one gains it nothing.
// A clean page among them is on disk as it is: its waiter is let follow it
// without a write. A page counts when its waiter then waits for nothing
// (written or clean); a failed write (its waiter refused from then on)
// counts not.
int32_t WritePagesWaitedFor(int32_t pool, int32_t group) {
  const auto [first, end] = BcbsOfGroup(pool, group);
  int32_t freed = 0;
  for (int32_t p = LoadWord(BP_FIRST_PARTITION); p > 0; p = LoadWord(p - 1)) {
    const auto [lowest, highest] = BcbsOf(p);
    for (int32_t bcb = lowest; bcb <= highest; bcb += BCB_WORDS) {
      if (!WaitedForFrom(bcb, first, end) || !Replaceable(bcb)) continue;
      const int32_t part = GroupOfBcb(p, bcb);
      int32_t* lock = Sem(part + GROUP_LOCK);
      enqdeq_take(lock);
      const int32_t waiter = LoadWord(bcb + BCB_WAITER);
      const bool claimed = waiter != 0 && Replaceable(bcb);
      const bool changed = claimed && IsChanged(bcb);
      if (claimed) ClaimForSwapOut(bcb);
      enqdeq_give(lock);
      if (!claimed) continue;
      if (!changed) {
        LetWaiterFollow(bcb);
      } else if (!SwapOut(p, part, bcb)) {
        continue;
      }
      if (LoadWord(waiter + BCB_WAITS_FOR) == 0 && LoadWord(waiter + BCB_FAILED_BEFORE) == 0)
        ++freed;
    }
  }
  return freed;
}

void WaitForBuffer(int attempt) {
  if (attempt < 64) {
    sched_yield();
  } else {
    timespec ts{0, 200000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace bufferpool_internal
