// DSNewCha and DSFreeChaUsers: channel blocks in SYS CHA_LIST, reused
// through FREE_CHA. CHA_LIST's one semaphore guards the buckets, FREE_CHA
// and CHA_COUNT.
#include <cstring>

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/thread_slots.h"

// Takes a block from the FREE_CHA chain if one is there, else allocates a new one. The semaphore
// is held twice, once to pop the block and once to link it into its bucket, and released in
// between so the clearing or allocation runs outside it. On any error *cha stays 0.
void DSNewCha(int32_t* base, int32_t* status, int32_t channel, int32_t protocol, int32_t* cha) {
  *cha = 0;
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_CHA_LIST) : 0;
  if (list == 0) {
    *status = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  int32_t c = 0;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, 0));
    c = Wd(base, sys, SYS_FREE_CHA);
    // A freed block's CHA_NEXT links the FREE_CHA chain, as DSFreeChaUsers sets it, so the pop
    // moves the chain head to the next freed block.
    if (c != 0) Wd(base, sys, SYS_FREE_CHA) = Wd(base, c, CHA_NEXT);
  }
  if (c != 0) {
    // A reused block is cleared whole, so no field from its previous channel survives.
    std::memset(&Wd(base, c, 0), 0, CHA_WORDS * sizeof(int32_t));
  } else {
    DSGetMem(base, &c, CHA_BYTES);
    if (c == 0) {
      *status = Wd(base, sys, SYS_RVEC) = ERR_SQLPOOL_EXHAUSTED;
      return;
    }
  }
  Wd(base, c, CHA_CHANNELNO) = channel;
  Wd(base, c, CHA_REQNO) = 1;
  Wd(base, c, CHA_PROTOCOL_VERSION) = protocol;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, 0));
    // Pushes the block onto the head of the bucket chosen by its channel number. An existing block
    // for the same channel is not looked for.
    const int32_t head = HashListHead(base, list, HashListBucket(base, list, channel));
    Wd(base, c, CHA_NEXT) = sqlpool_word(base, head);
    sqlpool_word(base, head) = c;
    ++Wd(base, sys, SYS_CHA_COUNT);
  }
  *status = 0;
  *cha = c;
}

// Frees the block's memdump buffers, logs out every session on it, then moves the block from its
// bucket to FREE_CHA. A block that is 0, outside storage, or seen when there is no channel list is
// left untouched.
void DSFreeChaUsers(int32_t* base, int32_t cha) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_CHA_LIST) : 0;
  if (cha == 0 || list == 0 || !InStorage(base, cha, CHA_WORDS)) return;
  // The buffers are chained through word 0, and the walk is capped at 1<<20 steps.
  for (int32_t b = Wd(base, cha, CHA_MEMDUMP_TBUF), steps = 0; b != 0 && steps < (1 << 20);
       ++steps) {
    if (!InStorage(base, b, 1)) break;
    int32_t block = b;
    // The link is read before the block is freed, since freeing may reuse the word.
    b = sqlpool_word(base, b);
    DSGetMem(base, &block, 0);
  }
  Wd(base, cha, CHA_MEMDUMP_TBUF) = 0;
  bool counted = false;
  // DSLogout is expected to take the head session off CHA_USR. SYS_ST_CLEANUPS grows once per
  // call, and only when a session is present.
  while (Wd(base, cha, CHA_USR) != 0) {
    if (!counted) {
      EnqdeqGuard guard(&Wd(base, sys, SYS_S));
      ++Wd(base, sys, SYS_ST_CLEANUPS);
      counted = true;
    }
    StatusPair st;
    mdr_tls_set(&st, 0, TLS_SLOT_CHA);
    const int32_t usr = Wd(base, cha, CHA_USR);
    int32_t params[SES_PRM_WORDS] = {0, cha, usr, 0};
    DSLogout(base, params);
    // A failure, or a session its debugger keeps, ends the walk.
    if (params[SES_PRM_STATUS] != 0 || Wd(base, cha, CHA_USR) == usr) break;
  }
  EnqdeqGuard guard(HashListSemaphore(base, list, 0));
  const int32_t head = HashListHead(base, list, HashListBucket(base, list, Wd(base, cha, CHA_CHANNELNO)));
  // `at` is the address of a link word: first the bucket head, then the CHA_NEXT of the block
  // before. Unlinking writes that link. A block not found in its bucket is left off FREE_CHA and
  // the count is unchanged.
  for (int32_t at = head; sqlpool_word(base, at) != 0; at = sqlpool_word(base, at) + CHA_NEXT) {
    if (sqlpool_word(base, at) != cha) continue;
    sqlpool_word(base, at) = Wd(base, cha, CHA_NEXT);
    Wd(base, cha, CHA_NEXT) = Wd(base, sys, SYS_FREE_CHA);
    Wd(base, sys, SYS_FREE_CHA) = cha;
    --Wd(base, sys, SYS_CHA_COUNT);
    return;
  }
}
