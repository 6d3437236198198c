// Giving databank references back (DSCloseDcb) and the utilities' databank
// look-ups (DSFindDcbByName, DSChkDbList). The bucket semaphore guards the
// chain and REFCOUNT; the databank kernel's close runs after it is given back.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "dk/background_threads.h"
#include "dk/databank_copies.h"
#include "dk/databank_file.h"
#include "dk/request.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

constexpr int32_t kRootPageCode = 51;
constexpr int32_t kCopiesCurrentCode = 43;  // DKOCD1

int32_t CloseInKernel(int32_t mode, int32_t did, int32_t lid, int32_t seqno) {
  int32_t cld[4] = {mode, did, lid, seqno};
  DKEXE1(DKF_CLD1, cld);
  return cld[0];
}

// The references the server holds of each block (DSHoldDatabank), apart
// from the block's REFCOUNT, which counts the sessions' as well: a block
// has no word for it. Changed under the block's bucket semaphore and this
// mutex, taken in that order.
std::mutex g_held_lock;
std::map<std::pair<const int32_t*, int32_t>, int32_t> g_held;
// The blocks of dropped databanks (DSDropHeldDatabank), under the same
// mutex.
std::set<std::pair<const int32_t*, int32_t>> g_dropped;

// Whether `dcb` is a dropped databank's block; the mark is taken away.
bool TakeDropped(int32_t* base, int32_t dcb) {
  std::lock_guard<std::mutex> lock(g_held_lock);
  return g_dropped.erase({base, dcb}) != 0;
}

void FreeDcb(int32_t* base, int32_t dcb) {
  ForgetHeldDcb(base, dcb);
  Wd(base, dcb, DCB_DID) = 0;
  Wd(base, dcb, DCB_LID) = 0;
  DSGetMem(base, &dcb, 0);
}

void Unlink(int32_t* base, int32_t head, int32_t dcb) {
  for (int32_t at = head; sqlpool_word(base, at) != 0; at = sqlpool_word(base, at) + DCB_NEXT) {
    if (sqlpool_word(base, at) == dcb) {
      sqlpool_word(base, at) = Wd(base, dcb, DCB_NEXT);
      return;
    }
  }
}

// Mode 2: every databank closed and every block freed.
void CloseAll(int32_t* base, int32_t list) {
  const int32_t n = Wd(base, list, HL_BUCKETS);
  for (int32_t b = 0; b < n; ++b) {
    EnqdeqGuard guard(HashListSemaphore(base, list, b));
    const int32_t head = HashListHead(base, list, b);
    int32_t d = sqlpool_word(base, head);
    sqlpool_word(base, head) = 0;
    while (d != 0 && InStorage(base, d, DCB_WORDS)) {
      const int32_t next = Wd(base, d, DCB_NEXT);
      const int32_t a = Wd(base, d, DCB_ACCESS_MODE);
      if (a < 10) {
        if (Wd(base, d, DCB_LOBDIR_TCB) != 0) DSClsLobdir(base, d);
        CloseInKernel(a == 4 ? 2 : 0, Wd(base, d, DCB_DID), Wd(base, d, DCB_LID), -1);
      }
      FreeDcb(base, d);
      d = next;
    }
  }
}

}  // namespace

void ForgetHeldDcb(int32_t* base, int32_t dcb) {
  std::lock_guard<std::mutex> lock(g_held_lock);
  g_held.erase({base, dcb});
  g_dropped.erase({base, dcb});
}

int32_t DSTakeDcbReference(int32_t* base, int32_t dcb) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0 || !InStorage(base, dcb, DCB_WORDS)) return 0;
  const int32_t lid = Wd(base, dcb, DCB_LID);
  const int32_t bucket = HashListBucket(base, list, lid);
  EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
  if (FindDcbLocked(base, list, bucket, lid) != dcb) return 0;
  ++Wd(base, dcb, DCB_REFCOUNT);
  return 1;
}

int32_t DSHoldDatabank(int32_t* base, int32_t lid, int32_t* dcb) {
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  // A databank whose files were closed keeps its DCB without a DID. The DID
  // as the look read it under the bucket's semaphore: the block itself may
  // be under a claim alone (a move's reopen) that changes it, or gone.
  if (look[OPD_KIND] == 0 && look[OPD_DCB] != 0 && look[OPD_DID] != 0) {
    *dcb = look[OPD_DCB];
    return 0;
  }
  if (look[OPD_KIND] < 0 && look[OPD_KIND] != ERR_DATABANK_UNKNOWN_POSITIVE_ANSWER)
    return look[OPD_KIND];
  int32_t open[OPD_WORDS] = {3, lid};
  DSOpenDcb(base, open);
  if (open[OPD_KIND] != 0 || open[OPD_DCB] == 0)
    return open[OPD_KIND] < 0 ? open[OPD_KIND] : ERR_DATABANK_BLOCK_NOT_FOUND;
  *dcb = open[OPD_DCB];
  const int32_t sys = KernelSys(base);
  const int32_t list = Wd(base, sys, SYS_DCB_LIST);
  EnqdeqGuard guard(HashListSemaphore(base, list, HashListBucket(base, list, lid)));
  std::lock_guard<std::mutex> lock(g_held_lock);
  ++g_held[{base, *dcb}];
  return 0;
}

int32_t DSLetHeldDatabankGo(int32_t* base, int32_t lid, int32_t* released) {
  *released = 0;
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t bucket = HashListBucket(base, list, lid);
  EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
  const int32_t dcb = FindDcbLocked(base, list, bucket, lid);
  if (dcb == 0) return 0;
  std::lock_guard<std::mutex> lock(g_held_lock);
  const auto held = g_held.find({base, dcb});
  const int32_t count = held != g_held.end() ? held->second : 0;
  if (Wd(base, dcb, DCB_REFCOUNT) > count) return ERR_DATABANK_LOCKED_OTHER_ZAVOR;
  Wd(base, dcb, DCB_REFCOUNT) = 0;
  if (held != g_held.end()) g_held.erase(held);
  *released = count;
  return 0;
}

void DSHoldDatabankAgain(int32_t* base, int32_t lid, int32_t count) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0 || count <= 0) return;
  const int32_t bucket = HashListBucket(base, list, lid);
  EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
  const int32_t dcb = FindDcbLocked(base, list, bucket, lid);
  if (dcb == 0) return;
  Wd(base, dcb, DCB_REFCOUNT) += count;
  std::lock_guard<std::mutex> lock(g_held_lock);
  g_held[{base, dcb}] += count;
}

int32_t DSDropHeldDatabank(int32_t* base, int32_t lid) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0) return 0;
  int32_t count = 0;
  {
    const int32_t bucket = HashListBucket(base, list, lid);
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    const int32_t dcb = FindDcbLocked(base, list, bucket, lid);
    if (dcb == 0) return 0;
    std::lock_guard<std::mutex> lock(g_held_lock);
    const auto held = g_held.find({base, dcb});
    if (held != g_held.end()) {
      count = held->second;
      g_held.erase(held);
    }
    g_dropped.insert({base, dcb});
  }
  for (int32_t k = 0; k < count; ++k) {
    int32_t cls[CLS_WORDS] = {0, lid, -1};
    DSCloseDcb(base, cls);
  }
  return 1;
}

int32_t DSSetDcbTransMode(int32_t* base, int32_t lid, int32_t mode) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0) return 0;
  const int32_t bucket = HashListBucket(base, list, lid);
  EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
  const int32_t dcb = FindDcbLocked(base, list, bucket, lid);
  if (dcb == 0) return 0;
  // Read without the bucket's semaphore by the commits that list the
  // databank.
  std::atomic_ref<int32_t> word(Wd(base, dcb, DCB_TRANS_MODE));
  return word.exchange(mode, std::memory_order_relaxed);
}

void DSCloseDcb(int32_t* base, int32_t* rq) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  const int32_t mode = rq[CLS_MODE], lid = rq[CLS_LID], ref = rq[CLS_REF];
  if (list == 0) {
    rq[CLS_MODE] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  if (mode == 2) {
    CloseAll(base, list);
    rq[CLS_MODE] = 0;
    return;
  }
  if (mode < 0 || mode > 3) {
    rq[CLS_MODE] = ERR_BAD_CLOSE_MODE;
    return;
  }
  int32_t dcb = 0;
  bool last = false;
  {
    const int32_t bucket = HashListBucket(base, list, lid);
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    dcb = FindDcbLocked(base, list, bucket, lid);
    if (dcb == 0) {
      rq[CLS_MODE] = ERR_DATABANK_BLOCK_NOT_FOUND;
      return;
    }
    // A refused mode-3 close changes nothing: the block, its count and the
    // open databank stay as they were.
    if (mode == 3 && ref < 0 && Wd(base, dcb, DCB_ACCESS_MODE) != 1 &&
        Wd(base, sys, SYS_SYSTEM_EXCLUSIVE) == 0) {
      rq[CLS_MODE] = ERR_DATABANK_NOT_HELD_EXCLUSIVELY;
      return;
    }
    if (ref < 0) --Wd(base, dcb, DCB_REFCOUNT);
    if (Wd(base, dcb, DCB_REFCOUNT) < 1 || mode != 0) {
      Unlink(base, HashListHead(base, list, bucket), dcb);
      last = true;
    }
  }
  // A reference given back without being the last leaves the block to its
  // other holders: it is not read again (the last of them may free it).
  if (!last) {
    rq[CLS_MODE] = 0;
    return;
  }
  if (Wd(base, dcb, DCB_LOBDIR_TCB) != 0) DSClsLobdir(base, dcb);
  const int32_t a = Wd(base, dcb, DCB_ACCESS_MODE), did = Wd(base, dcb, DCB_DID);
  // The databank kernel keeps a databank open past its last reference, but
  // a dropped one's file is gone: it goes for good.
  const bool dropped = TakeDropped(base, dcb);
  int32_t r = 0;
  if (dropped && did != 0 && a < 10) {
    r = CloseInKernel(1, did, lid, -1);
  } else if (mode == 3 && ref < 0) {
    int32_t roo[ROO_WORDS] = {7, did, lid};
    roo[ROO_WORDS - 1] = -1;
    DKEXE1(kRootPageCode, roo);
    r = roo[0];
    if (r == 0 && a < 10) r = CloseInKernel(1, did, lid, ref);
  } else if (did != 0 && a < 10) {
    // Closed in the databank kernel, the databank must have no commit left
    // for the background threads to apply (a databank taken offline, whose
    // file is then copied or replaced).
    if (mode == 1) AwaitAppliedCommits();
    r = CloseInKernel(mode == 1 ? -22 : a == 4 ? 2 : 0, did, lid, ref);
  }
  rq[CLS_MODE] = r == 0 ? 0 : r + ERR_DATABANK_KERNEL_BASE;
  FreeDcb(base, dcb);
}

namespace {

// A root-page request {code, entry, LID, ..., value in word 9, SEQNO -1}.
int32_t RootPage(int32_t code, int32_t did, int32_t lid, int32_t value, int32_t* stamp) {
  int32_t roo[ROO_WORDS] = {code, did, lid};
  roo[ROO_STAMP] = value;
  roo[ROO_SEQNO] = -1;
  DKEXE1(kRootPageCode, roo);
  if (stamp != nullptr) *stamp = roo[ROO_STAMP];
  return roo[ROO_CODE];
}

}  // namespace

int32_t DSOpenDatabankByName(int32_t* base, const uint8_t* name, int32_t* did, int32_t* lid) {
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  *did = 0;
  *lid = 0;
  const int32_t n = Wd(base, list, HL_BUCKETS);
  for (int32_t b = 0; b < n; ++b) {
    EnqdeqGuard guard(HashListSemaphore(base, list, b));
    for (int32_t d = sqlpool_word(base, HashListHead(base, list, b)); d != 0;
         d = Wd(base, d, DCB_NEXT)) {
      if (std::memcmp(&Wd(base, d, DCB_DNAME), name, kSqlMaxNameBytes) == 0) {
        *did = Wd(base, d, DCB_DID);
        *lid = Wd(base, d, DCB_LID);
        return 0;
      }
    }
  }
  return ERR_DATABANK_BLOCK_NOT_FOUND;
}

void DSFindDcbByName(int32_t* base, int32_t* status, int32_t* value1, int32_t* value4,
                     const uint8_t* name) {
  int32_t did = 0, lid = 0;
  *status = DSOpenDatabankByName(base, name, &did, &lid);
  if (*status != 0) return;
  const int32_t r = RootPage(1, did, lid, 0, value1);
  if (r < 0) {
    *status = r + ERR_DATABANK_KERNEL_BASE;
    return;
  }
  int32_t slot = 0;
  *value4 = RootPage(4, did, lid, 0, &slot) == 0 ? slot : 0;
  *status = 0;
}

void DSChkDbList(int32_t* base, int32_t* rq) {
  const int32_t usr = rq[CDL_USR];
  const int32_t count = rq[CDL_COUNT];
  const int64_t n = count < 0 ? -int64_t{count} : count;
  auto fail = [&](int32_t status, int32_t lid, int32_t mask) {
    rq[CDL_STATUS] = status;
    if (!InStorage(base, usr, USR_WORDS)) return;
    Wd(base, usr, USR_RVEC_RCODE) = status;
    Wd(base, usr, USR_RVEC_BITVEC) = mask;
    if (mask != 0) {
      Wd(base, usr, USR_RVEC_LID) = lid;
      Wd(base, usr, USR_RVEC_SEQNO) = rq[CDL_VALUE];
    }
  };
  if (KernelSys(base) == 0) return fail(ERR_INVALID_SYSTEM_IDENTIFIER, 0, 0);
  // Nothing past the list's limit is read.
  if (n > CDL_MAX_COUNT) return fail(ERR_INVALID_MOS_PARAMETER, 0, 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lid = rq[CDL_FIRST_LID + i];
    int32_t look[OPD_WORDS] = {5, lid};
    DSOpenDcb(base, look);
    if (look[OPD_KIND] != 0)
      return fail(ERR_DATABANK_UNKNOWN_POSITIVE_ANSWER, lid, RVEC_MASK_DATABANK);
    int32_t r = RootPage(1, look[OPD_DID], lid, 0, nullptr);
    if (r == 0) r = RootPage(9, look[OPD_DID], lid, rq[CDL_VALUE], nullptr);
    if (r < 0) return fail(r + ERR_DATABANK_KERNEL_BASE, lid, RVEC_MASK_DATABANK);
  }
  int32_t ocd[OCD_FIRST_DID + CDL_MAX_COUNT] = {0, count, rq[CDL_VALUE]};
  for (int32_t i = 0; i < n; ++i) ocd[OCD_FIRST_DID + i] = rq[CDL_FIRST_LID + i];
  DKEXE1(kCopiesCurrentCode, ocd);
  if (ocd[0] < 0) return fail(ocd[0] + ERR_DATABANK_KERNEL_BASE, 0, 0);
  rq[CDL_STATUS] = 0;
}
