// Routine numbers locked for a definition change (DSLockShpPsm and its
// clean-up entry, DSUnlockShpPsm), the uses of a routine by the statements
// that run it (DSUseRoutine, DSEndRoutineUses), which keep such a lock off
// while they live, and the flush of unused routine programs
// (DSFlushShpPsm), which takes ready programs nobody holds off the cache.
#include <atomic>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/shared_programs.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"

namespace {

// A clean-up entry: next, kind, argument; a routine use's also names its
// statement.
constexpr int32_t CLN_BYTES = 12;
// Word of a routine-use clean-up entry that holds its statement; DSEndRoutineUses matches on it
// when given a nonzero statement.
constexpr int32_t CLN_USE_STM = 3;
// A use entry takes four words (next, kind, argument, statement), one more than the three of
// CLN_BYTES.
constexpr int32_t CLN_USE_BYTES = 16;

// Walks one bucket from its head and returns the first block whose SHP_CBKEY equals the number, or
// 0. The caller must hold that bucket's semaphore while it walks.
int32_t FindNumberLocked(int32_t* base, int32_t list, int32_t bucket, int32_t number) {
  int32_t shp = sqlpool_word(base, HashListHead(base, list, bucket));
  while (shp != 0 && Wd(base, shp, SHP_CBKEY) != number) shp = Wd(base, shp, SHP_NEXT);
  return shp;
}

}  // namespace

// The clean-up entry is taken before any search, so a pool shortage is reported before the bucket
// is touched and nothing needs undoing.
int32_t DSLockShpPsm(int32_t* base, int32_t usr, int32_t number, int32_t* out) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_SHP_PSM_LIST) : 0;
  if (list == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  int32_t entry = 0;
  DSGetMem(base, &entry, CLN_BYTES);
  if (entry == 0) return ERR_SQLPOOL_EXHAUSTED;
  const int32_t bucket = HashListBucket(base, list, number);
  int32_t* sem = HashListSemaphore(base, list, bucket);
  int32_t shp = 0;
  // At most two rounds. A READY block found on the first round triggers a flush and a retry. If
  // the block is still there on the second round, its uses keep it, and the caller gets
  // ERR_ROUTINE_RUNNING.
  for (int round = 0;; ++round) {
    enqdeq_take(sem);
    shp = FindNumberLocked(base, list, bucket, number);
    // Not found: the loop leaves with the bucket semaphore still held, so no other call can insert
    // the same number before the insert below.
    if (shp == 0) break;
    const int32_t mode = Wd(base, shp, SHP_ACCESS_MODE);
    enqdeq_give(sem);
    if (mode != SHP_PSM_READY || round > 0) {
      DSGetMem(base, &entry, 0);
      return ERR_ROUTINE_RUNNING;
    }
    // The flush takes only READY blocks whose use count is 0. A block with live uses survives it,
    // and the second round then refuses the lock.
    DSFlushShpPsm(base);
  }
  // The new block is allocated while the semaphore is held, so the failure path must give the
  // semaphore back as well as the entry.
  DSGetMem(base, &shp, SHP_BYTES);
  if (shp == 0) {
    enqdeq_give(sem);
    DSGetMem(base, &entry, 0);
    return ERR_SQLPOOL_EXHAUSTED;
  }
  Wd(base, shp, SHP_CBKEY) = number;
  Wd(base, shp, SHP_ACCESS_MODE) = SHP_PSM_LOCKED;
  // The lock counts as one use; DSUseRoutine refuses a LOCKED block whatever its count.
  Wd(base, shp, SHP_USECOUNT) = 1;
  enqdeq_init_semaphore(&Wd(base, shp, SHP_S), 1);
  const int32_t head = HashListHead(base, list, bucket);
  Wd(base, shp, SHP_NEXT) = sqlpool_word(base, head);
  sqlpool_word(base, head) = shp;
  enqdeq_give(sem);
  Wd(base, entry, CLN_KIND) = CLN_KIND_ROUTINE_LOCK;
  Wd(base, entry, CLN_ARG) = shp;
  // The entry is pushed at the head of the session's clean-up chain; DSUnlockShpPsm later finds it
  // by kind and block.
  Wd(base, entry, 0) = Wd(base, usr, USR_CLN);
  Wd(base, usr, USR_CLN) = entry;
  if (out != nullptr) *out = shp;
  return 0;
}

int32_t DSUseRoutine(int32_t* base, int32_t usr, int32_t stm, int32_t number) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_SHP_PSM_LIST) : 0;
  if (list == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  int32_t entry = 0;
  DSGetMem(base, &entry, CLN_USE_BYTES);
  if (entry == 0) return ERR_SQLPOOL_EXHAUSTED;
  const int32_t bucket = HashListBucket(base, list, number);
  int32_t shp = 0;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    shp = FindNumberLocked(base, list, bucket, number);
    // A locked number yields -1 here, which is distinct from 0 (no storage). The shared failure
    // path below tells the two apart: 0 gives ERR_SQLPOOL_EXHAUSTED and -1 gives
    // ERR_NUMBER_LOCKED.
    if (shp != 0 && Wd(base, shp, SHP_ACCESS_MODE) == SHP_PSM_LOCKED) {
      shp = -1;
    } else if (shp != 0) {
      ++Wd(base, shp, SHP_USECOUNT);
    } else {
      // A first use creates a READY block with a count of 1. For example, two statements using
      // routine 7 leave its block at count 2.
      DSGetMem(base, &shp, SHP_BYTES);
      if (shp != 0) {
        Wd(base, shp, SHP_CBKEY) = number;
        Wd(base, shp, SHP_ACCESS_MODE) = SHP_PSM_READY;
        Wd(base, shp, SHP_USECOUNT) = 1;
        enqdeq_init_semaphore(&Wd(base, shp, SHP_S), 1);
        const int32_t head = HashListHead(base, list, bucket);
        Wd(base, shp, SHP_NEXT) = sqlpool_word(base, head);
        sqlpool_word(base, head) = shp;
      }
    }
  }
  if (shp <= 0) {
    DSGetMem(base, &entry, 0);
    const int32_t rc = shp == 0 ? ERR_SQLPOOL_EXHAUSTED : ERR_NUMBER_LOCKED;
    Wd(base, usr, USR_RVEC_RCODE) = rc;
    return rc;
  }
  Wd(base, entry, CLN_KIND) = CLN_KIND_ROUTINE_USE;
  Wd(base, entry, CLN_ARG) = shp;
  Wd(base, entry, CLN_USE_STM) = stm;
  Wd(base, entry, 0) = Wd(base, usr, USR_CLN);
  Wd(base, usr, USR_CLN) = entry;
  return 0;
}

// A statement of 0 ends every routine use in the session's chain. `at` is the address of the link
// word, so an entry can be unlinked without keeping its predecessor. The walk is bounded to 1<<20
// steps and by storage checks.
void DSEndRoutineUses(int32_t* base, int32_t usr, int32_t stm) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_SHP_PSM_LIST) : 0;
  if (list == 0 || !InStorage(base, usr, USR_WORDS)) return;
  constexpr int32_t kMostEntries = 1 << 20;
  int32_t at = usr + USR_CLN;
  for (int32_t steps = 0; sqlpool_word(base, at) != 0 && steps < kMostEntries; ++steps) {
    int32_t entry = sqlpool_word(base, at);
    if (!InStorage(base, entry, CLN_ARG + 1)) return;
    if (Wd(base, entry, CLN_KIND) != CLN_KIND_ROUTINE_USE ||
        (stm != 0 && Wd(base, entry, CLN_USE_STM) != stm)) {
      at = entry;
      continue;
    }
    // `at` is not advanced after an unlink; the next pass reads the successor through the same
    // link word.
    sqlpool_word(base, at) = Wd(base, entry, 0);
    int32_t shp = Wd(base, entry, CLN_ARG);
    DSGetMem(base, &entry, 0);
    const int32_t bucket = HashListBucket(base, list, Wd(base, shp, SHP_CBKEY));
    bool unused = false;
    {
      EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
      // A block that holds no program has nothing to keep for a later
      // holder: it goes with its last use.
      unused = --Wd(base, shp, SHP_USECOUNT) == 0 && Wd(base, shp, SHP_SD) == 0;
      if (unused) ShpUnlinkLocked(base, list, bucket, shp);
    }
    // The block is freed only after the guard is released, once it is off the bucket chain.
    if (unused) DSGetMem(base, &shp, 0);
  }
}

int32_t DSUnlockShpPsm(int32_t* base, int32_t usr, int32_t shp) {
  const int32_t sys = KernelSys(base);
  if (sys == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  int32_t at = usr + USR_CLN;
  while (sqlpool_word(base, at) != 0) {
    const int32_t e = sqlpool_word(base, at);
    if (Wd(base, e, CLN_KIND) == CLN_KIND_ROUTINE_LOCK && Wd(base, e, CLN_ARG) == shp) break;
    at = e;
  }
  int32_t entry = sqlpool_word(base, at);
  // 2: the session holds no lock entry for this block. 1: the block is no longer LOCKED, and the
  // entry stays on the chain.
  if (entry == 0) return 2;
  if (Wd(base, shp, SHP_ACCESS_MODE) != SHP_PSM_LOCKED) return 1;
  sqlpool_word(base, at) = Wd(base, entry, 0);
  DSGetMem(base, &entry, 0);
  const int32_t list = Wd(base, sys, SYS_SHP_PSM_LIST);
  const int32_t bucket = HashListBucket(base, list, Wd(base, shp, SHP_CBKEY));
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    ShpUnlinkLocked(base, list, bucket, shp);
  }
  DSGetMem(base, &shp, 0);
  return 0;
}

int32_t DSFlushShpPsm(int32_t* base) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_SHP_PSM_LIST) : 0;
  if (list == 0) return 0;
  // Holding the reuse semaphore for the whole call keeps the published reuse chain to one flush at
  // a time.
  EnqdeqGuard reuse(&Wd(base, sys, SYS_SHPLST_REUSE_S));
  int32_t chain = 0;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, 0));
    const int32_t n = Wd(base, list, HL_BUCKETS);
    for (int32_t b = n - 1; b >= 0; --b) {
      for (int32_t shp = sqlpool_word(base, HashListHead(base, list, b)); shp != 0;
           shp = Wd(base, shp, SHP_NEXT)) {
        if (Wd(base, shp, SHP_ACCESS_MODE) != SHP_PSM_READY || Wd(base, shp, SHP_USECOUNT) != 0)
          continue;
        // Raising the use count takes each chosen block out of the unused set, so a later scan or
        // a lock attempt does not pick it again while it waits for the drop.
        ++Wd(base, shp, SHP_USECOUNT);
        ++Wd(base, shp, SHP_STG_USECOUNT);
        Wd(base, shp, SHP_REUSE_STATUS) = 1;  // marks it for the drop
        Wd(base, shp, SHP_REUSE_NEXT) = chain;
        chain = shp;
      }
    }
  }
  // The chain is LIFO, so blocks are handed over in the reverse of the order they were collected.
  Wd(base, sys, SYS_SHPLST_REUSE_HEAD) = chain;
  while (chain != 0) {
    int32_t shp = chain;
    // The next link is read before DSRSH3 receives the block by address.
    chain = Wd(base, shp, SHP_REUSE_NEXT);
    int32_t stg = Wd(base, shp, SHP_STG);
    DSRSH3(base, sys + SYS_USR_START, &shp, &stg);
  }
  Wd(base, sys, SYS_SHPLST_REUSE_HEAD) = 0;
  return 0;
}
