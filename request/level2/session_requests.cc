// Codes 11, 15, 16, 17 and 29 (session_requests.h).
#include "request/level2/session_requests.h"

#include <cstring>

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "request/block_words.h"
#include "request/level2/error_codes.h"

namespace {

// Names are 18 bytes, but PutName fills five words (20 bytes), so the last two bytes are always
// blanks.
constexpr int32_t kSessionRequestsNameBytes = 18;
constexpr int32_t kSessionRequestsNotFound = 1;
constexpr int32_t kOtherIdent = 1;
constexpr int32_t kAskForMode = 711;
constexpr int32_t kDigitsSelector = 3;
constexpr int32_t kSessionRequestsBadSession = -21, kBadSessionRequest = -84;
// Caps the steps of one bucket's chain walk, so a chain that never reaches 0 still ends the name
// search.
constexpr int32_t kSessionRequestsChainLimit = 1 << 20;

// 18 bytes of `name` into the five words from word k, blanks behind.
void PutName(const BlockWords& w, int32_t k, const void* name) {
  // All 20 bytes are blanked before the 18 name bytes are copied, so bytes 19 and 20 stay blank.
  std::memset(w.Bytes(k), ' ', 20);
  std::memcpy(w.Bytes(k), name, kSessionRequestsNameBytes);
}

// The letter of a databank's access (1-4) in the first byte of word k.
void PutAccess(const BlockWords& w, int32_t k, int32_t access) {
  // Access 1 and 2 both give 'X', 3 gives 'S' and 4 gives 'R'; any other value leaves a blank.
  static constexpr char kLetters[] = "XXSR";
  std::memset(w.Bytes(k), ' ', 4);
  *w.Bytes(k) = access >= 1 && access <= 4 ? kLetters[access - 1] : ' ';
}

}  // namespace

void DSLv2MapError(int32_t* /*base*/, int32_t* block, int32_t words, int32_t /*usr*/) {
  const BlockWords w{block};
  // A block too short to hold word 3 gets no reply at all.
  if (words < 3) return;
  w(3) = Level2ReplyCode(w(3));
}

void DSLv2FindDatabank(int32_t* base, int32_t* block, int32_t words, int32_t /*usr*/) {
  const BlockWords w{block};
  if (words < 12) {
    w(3) = kBadSessionRequest;
    return;
  }
  const int32_t sys = KernelSys(base);
  // Without a system block or a databank list, the request is refused with -84 rather than
  // reported as not found.
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  if (list == 0) {
    w(3) = kBadSessionRequest;
    return;
  }
  const int32_t lid = w(4);
  uint8_t name[kSessionRequestsNameBytes];
  std::memcpy(name, w.Bytes(7), sizeof name);
  bool found = false;
  int32_t access = 0;
  if (lid != 0) {
    const int32_t bucket = HashListBucket(base, list, lid);
    if (bucket >= 0) {
      // The bucket's semaphore is held while the block is found and its access and name are copied
      // out.
      EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
      if (const int32_t d = FindDcbLocked(base, list, bucket, lid); d != 0) {
        found = true;
        access = Wd(base, d, DCB_ACCESS_MODE);
        std::memcpy(name, &Wd(base, d, DCB_DNAME), sizeof name);
      }
    }
  } else {
    // Each bucket is locked on its own in turn, and the walk stops at the first name match. A
    // chain also ends at a block outside storage.
    const int32_t n = Wd(base, list, HL_BUCKETS);
    for (int32_t b = 0; b < n && !found; ++b) {
      EnqdeqGuard guard(HashListSemaphore(base, list, b));
      int32_t steps = 0;
      for (int32_t d = sqlpool_word(base, HashListHead(base, list, b));
           d != 0 && steps < kSessionRequestsChainLimit && InStorage(base, d, DCB_WORDS);
           d = Wd(base, d, DCB_NEXT), ++steps) {
        if (std::memcmp(&Wd(base, d, DCB_DNAME), name, sizeof name) == 0) {
          found = true;
          access = Wd(base, d, DCB_ACCESS_MODE);
          w(4) = Wd(base, d, DCB_LID);
          break;
        }
      }
    }
  }
  if (!found) {
    w(3) = kSessionRequestsNotFound;
    return;
  }
  // A search by name leaves words 7-11 as the client sent them, since they already hold the name.
  if (lid != 0) PutName(w, 7, name);
  w(5) = 0;
  w(6) = 0;
  PutAccess(w, 12, access);
  w(3) = 0;
}

void DSLv2UserNames(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 14) {
    w(3) = kBadSessionRequest;
    return;
  }
  // The mode query is answered before the session is checked, so it needs no valid session.
  if (w(3) == kAskForMode) {
    const int32_t sys = KernelSys(base);
    w(3) = sys != 0 ? Wd(base, sys, SYS_MODE) : kBadSessionRequest;
    return;
  }
  if (!InStorage(base, usr, USR_WORDS)) {
    w(3) = kSessionRequestsBadSession;
    return;
  }
  PutName(w, 4, &Wd(base, usr, USR_NAME));
  const int32_t lvl = Wd(base, usr, USR_LVL);
  // The level's name is reported only when its block lies in storage and its ident differs from
  // the session's own.
  const bool other =
      InStorage(base, lvl, LVL_WORDS) && Wd(base, lvl, LVL_ID) != Wd(base, usr, USR_ID);
  if (other) {
    PutName(w, 9, &Wd(base, lvl, LVL_NAME));
  } else {
    std::memset(w.Bytes(9), ' ', 20);
  }
  w(3) = other ? kOtherIdent : 0;
}

void DSLv2TransState(int32_t* base, int32_t* block, int32_t /*words*/, int32_t usr) {
  const BlockWords w{block};
  w(3) = InStorage(base, usr, USR_WORDS) ? DSGetTransState(base, usr) : kSessionRequestsBadSession;
}

void DSLv2UserSetting(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) {
    w(3) = kBadSessionRequest;
    return;
  }
  if (!InStorage(base, usr, USR_WORDS)) {
    // A bad session is answered in word 5, and word 3 is left as it came in.
    w(5) = kSessionRequestsBadSession;
    return;
  }
  if (w(4) == kDigitsSelector) {
    int32_t& digits = Wd(base, usr, USR_LVL2_DIGITS_IN_EXP);
    w(5) = digits;
    // The old setting is answered first and then replaced; for example, a value of 7 in word 6
    // stores 1.
    digits = w(6) != 0 ? 1 : 0;
  }
  w(3) = 0;
}
