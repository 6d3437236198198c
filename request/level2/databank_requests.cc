// Codes 8, 18 and 31 (databank_requests.h).
#include "request/level2/databank_requests.h"

#include <cstring>

#include "dict/level2.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/info/databank_figures_request.h"
#include "request/level2/error_codes.h"
#include "request/sessions/databank_requests.h"

namespace {

// Reply 1 answers a databank the kernel does not hold or find; it is not an error.
constexpr int32_t kNotFound = 1;
constexpr int32_t kNoDatabank = -12, kBadDatabankRequest = -84, kNotHeld = -11;
constexpr int32_t kBadSessionWord = -21;
// Kind 5 is the central call's look-up. 3 and 7 are the open kinds that code 18 passes to the
// kernel.
constexpr int32_t kLookUp = 5, kShared = 3, kSessionOwn = 7;

// A kernel number's reply code in word 3 (and the number in the session's
// result vector when there is a session).
void Mapped(int32_t* base, const BlockWords& w, int32_t usr, int32_t kernel) {
  // The reply code always goes to word 3. The kernel number is written only when `usr` passes the
  // storage check, so code 8's call with session 0 is handled here.
  w(3) = Level2ReplyCode(kernel);
  if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = kernel;
}

}  // namespace

void DSLv2ReleaseDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  // Fewer than five words means word 5, the databank id, was not received.
  if (words < 5) {
    w(3) = kBadDatabankRequest;
    return;
  }
  if (!InStorage(base, usr, USR_WORDS)) {
    w(3) = kBadSessionWord;
    return;
  }
  // Only a reference of the session's own: the release lowers the
  // databank's count whoever asks, and another session's would go.
  if (!DSSessionHoldsDatabank(base, usr, w(5))) {
    w(3) = kNotHeld;
    return;
  }
  int32_t close[DBR_WORDS] = {0, usr, w(5), -1};
  DSCloseDbReq(base, close);
  // Only a negative close status is an error. Any other status answers 0.
  if (close[DBR_STATUS] < 0) return Mapped(base, w, usr, close[DBR_STATUS]);
  w(3) = 0;
}

void DSLv2DatabankById(int32_t* base, int32_t* block, int32_t words, int32_t /*usr*/) {
  const BlockWords w{block};
  if (words < 6) {
    w(3) = kBadDatabankRequest;
    return;
  }
  // The look-up takes no reference, so this request has nothing to release.
  int32_t look[OPD_WORDS] = {kLookUp, w(5)};
  DSCallCentral(base, look);
  if (look[OPD_KIND] < 0) return Mapped(base, w, 0, look[OPD_KIND]);
  // Both a positive kind and a control block outside storage answer 1.
  if (look[OPD_KIND] > 0 || !InStorage(base, look[OPD_DCB], DCB_WORDS)) {
    w(3) = kNotFound;
    return;
  }
  w(6) = Wd(base, look[OPD_DCB], DCB_ACCESS_MODE);
  w(3) = 0;
}

void DSLv2OpenDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 11) {
    w(3) = kBadDatabankRequest;
    return;
  }
  char name[DD_LV2_NAME];
  std::memcpy(name, w.Bytes(6), sizeof name);
  int32_t pb[2] = {0, usr}, id = 0, flag = 0, reply[2] = {};
  DDLv2Dtb(base, pb, name, &id, &flag, reply);
  // A catalog failure gives its own reply code. It sets the session's kernel number only when it
  // supplies one.
  if (flag < 0) {
    w(3) = reply[0];
    if (reply[1] != 0) Wd(base, usr, USR_RVEC_RCODE) = reply[1];
    return;
  }
  if (flag == 0) {
    w(3) = kNoDatabank;
    return;
  }
  // Mode 1 opens shared; 3 and 7 are the kernel's own kinds of an open for
  // a session, the others not (their answer is no open of a session's).
  const int32_t mode = w(11);
  if (mode != 1 && mode != kShared && mode != kSessionOwn) {
    w(3) = kBadDatabankRequest;
    return;
  }
  // Mode 1 becomes the shared kind 3, so 1 and 3 open alike; mode 7 passes unchanged.
  int32_t open[DBR_WORDS] = {mode == 1 ? kShared : mode, usr, id};
  DSOpenDbReq(base, open);
  if (open[DBR_STATUS] < 0) return Mapped(base, w, usr, open[DBR_STATUS]);
  w(5) = id;
  // A positive open status still writes the id but answers 1.
  w(3) = open[DBR_STATUS] > 0 ? kNotFound : 0;
}

void DSLv2DatabankFigures(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 9) {
    w(3) = kBadDatabankRequest;
    return;
  }
  const int32_t sys = KernelSys(base);
  const int32_t list = sys != 0 ? Wd(base, sys, SYS_DCB_LIST) : 0;
  const int32_t lid = w(4);
  // Without a system block or a DCB list the bucket is -1, which maps to the invalid-identifier
  // number.
  const int32_t bucket = list != 0 ? HashListBucket(base, list, lid) : -1;
  if (bucket < 0) return Mapped(base, w, usr, ERR_INVALID_SYSTEM_IDENTIFIER);
  uint8_t name[kSqlMaxNameBytes];
  bool found = false;
  {
    // The bucket's semaphore is held only while the name is copied. The figures are then fetched
    // by that name after the lock is released.
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    if (const int32_t d = FindDcbLocked(base, list, bucket, lid); d != 0) {
      std::memcpy(name, &Wd(base, d, DCB_DNAME), sizeof name);
      found = true;
    }
  }
  if (!found) {
    w(3) = kNotFound;
    return;
  }
  int32_t first[FIGURES_WORDS], second[FIGURES_WORDS];
  if (const int32_t rc = DSDbFigures(base, usr, name, first, second); rc != 0)
    return Mapped(base, w, usr, rc);
  // Words 7 to 9 come from the first three words of the first figures block.
  w(7) = first[0];
  w(8) = first[1];
  w(9) = first[2];
  w(3) = 0;
}
