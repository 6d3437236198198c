// The record interface's handles released (level2_handles.h).
#include "kernel/level2_handles.h"

#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"

namespace {

// More blocks than any chain of one description holds: a longer one is
// broken and its rest left alone.
constexpr int32_t kLevel2HandlesChainLimit = 1 << 16;

void FreeBlock(int32_t* base, int32_t* word) {
  // Only a positive word is given back to storage, but the word is zeroed in every case, so a
  // second call on it does nothing.
  if (*word > 0) {
    int32_t block = *word;
    DSGetMem(base, &block, 0);
  }
  *word = 0;
}

// Frees a chain linked through each block's word 0.
void FreeChain(int32_t* base, int32_t* head) {
  // The head is cleared first, and each block's link word is read before the block is freed; the
  // walk stops at a non-positive link, a block outside storage or the chain limit.
  int32_t block = *head;
  *head = 0;
  for (int32_t n = 0; block > 0 && n < kLevel2HandlesChainLimit && InStorage(base, block, 1); ++n) {
    int32_t freed = block;
    block = Wd(base, block, 0);
    DSGetMem(base, &freed, 0);
  }
}

// Unlinks `description` from its bucket; false when it is not there.
bool Unlink(int32_t* base, int32_t list, int32_t bucket, int32_t description) {
  // at points at the word that links to the current entry, starting with the bucket head, so
  // unlinking is one store wherever the entry sits.
  int32_t* at = &Wd(base, HashListHead(base, list, bucket), 0);
  for (int32_t n = 0; *at != 0 && n < kLevel2HandlesChainLimit; ++n) {
    if (*at == description) {
      *at = Wd(base, description, L2D_LINK);
      return true;
    }
    if (!InStorage(base, *at, L2D_WORDS)) return false;
    at = &Wd(base, *at, L2D_LINK);
  }
  return false;
}

}  // namespace

bool DSIsLevel2Handle(int32_t* base, int32_t stm) {
  // A handle is recognized by its L2H_SELF word holding its own address; the release clears that
  // word, so a second release returns 0 at once.
  return InStorage(base, stm, L2H_WORDS) && Wd(base, stm, L2H_SELF) == stm;
}

void DSLevel2FreeDescription(int32_t* base, int32_t description) {
  if (!InStorage(base, description, L2D_WORDS)) return;
  FreeChain(base, &Wd(base, description, L2D_COLUMNS));
  FreeChain(base, &Wd(base, description, L2D_KEYS));
  FreeChain(base, &Wd(base, description, L2D_CONDITIONS));
  FreeChain(base, &Wd(base, description, L2D_CHECKS));
  for (int32_t word :
       {L2D_PROGRAM, L2D_VALUE_BLOCK, L2D_VALUE_AREA, L2D_VIEW_PROGRAM, L2D_VIEW_VALUES})
    FreeBlock(base, &Wd(base, description, word));
  int32_t block = description;
  DSGetMem(base, &block, 0);
}

int32_t DSLevel2Object(int32_t* base, int32_t description) {
  const int32_t view = Wd(base, description, L2D_VIEW);
  return view != 0 ? view : Wd(base, description, L2D_TABLE);
}

int32_t DSLevel2Key(int32_t* base, int32_t description) {
  const int32_t object = DSLevel2Object(base, description);
  // An object of -1 keys the description by its own address, and that key picks its hash bucket in
  // DSLevel2Drop.
  return object == -1 ? description : object;
}

int32_t DSLevel2Release(int32_t* base, int32_t usr, int32_t stm) {
  if (!DSIsLevel2Handle(base, stm)) return 0;
  // The upper release runs only with a table attached, and before the handle's blocks, L2H_TABLE
  // among them, are freed; its result is returned after all the freeing.
  const int32_t rc = Wd(base, stm, L2H_TABLE) != 0 ? UpLevel2Release(base, usr, stm) : 0;
  Wd(base, stm, L2H_SELF) = 0;
  for (int32_t word : {L2H_UPDATE_FLAGS, L2H_VALUE_AREA, L2H_READ_LIST, L2H_UPDATE_LIST,
                       L2H_INSERT_LIST, L2H_CONDITION, L2H_PATTERNS, L2H_RECORD, L2H_TABLE})
    FreeBlock(base, &Wd(base, stm, word));
  FreeChain(base, &Wd(base, stm, L2H_MARKS));
  const int32_t description = Wd(base, stm, L2H_DESCRIPTION);
  Wd(base, stm, L2H_DESCRIPTION) = 0;
  DSLevel2Drop(base, description);
  return rc;
}

void DSLevel2Drop(int32_t* base, int32_t description) {
  const int32_t sys = KernelSys(base);
  if (sys == 0 || !InStorage(base, description, L2D_WORDS)) return;
  const int32_t list = Wd(base, sys, SYS_LVL2_OTCB);
  const int32_t bucket = HashListBucket(base, list, DSLevel2Key(base, description));
  if (bucket < 0) return;
  bool last = false;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    // The use count drops under the bucket's semaphore; at zero or below, the description is freed
    // outside the lock, and only when it was found and unlinked.
    if (--Wd(base, description, L2D_USECOUNT) <= 0) last = Unlink(base, list, bucket, description);
  }
  if (last) DSLevel2FreeDescription(base, description);
}
