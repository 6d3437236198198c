// Codes 49, 50, 56, 74-76, 78, 103 and 106 (service_requests.h).
#include "request/sessions/service_requests.h"

#include <algorithm>
#include <cstring>

#include "dk/request.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/databank_state.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "platform/thread_slots.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"
#include "request/execute/work_areas.h"
#include "request/request_dispatcher.h"
#include "request/sessions/databank_file_request.h"

namespace {

// Both names handed back are 18 bytes. PutName pads each to five block words with two zero bytes.
constexpr int32_t kServiceRequestsNameBytes = 18;

// 18 bytes of `name` into the five words from word k (the last two bytes 0).
void PutName(const BlockWords& w, int32_t k, const uint8_t* name) {
  // Zero-initialised, so bytes 18 and 19 are 0. All 20 bytes are copied, which means words k to k
  // + 4 are written every time.
  uint8_t bytes[20] = {};
  std::memcpy(bytes, name, kServiceRequestsNameBytes);
  std::memcpy(&w(k), bytes, sizeof bytes);
}

// The words of a block handed on from word 3 must all lie in the request.
bool BlockFits(int32_t* base, const BlockWords& w, int32_t words, int32_t block_words,
               int32_t usr) {
  // The block runs from word 3 to word 2 + block_words. For example, a block of 3 words needs
  // `words` of at least 5. A short request gets its failure in word 3, and Fail records it in the
  // result vector.
  if (words >= 2 + block_words) return true;
  w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  return false;
}

}  // namespace

void DSStmCheck(int32_t* base, int32_t* block, int32_t /*words*/, int32_t usr) {
  const BlockWords w{block};
  // Words 6 and 7 are set to 3 whatever the check returns.
  w(3) = exec_internal::CheckStatement(base, usr, w(5));
  w(6) = 3;
  w(7) = 3;
}

void DSSesInfo(int32_t* base, int32_t* block, int32_t /*words*/, int32_t usr) {
  const BlockWords w{block};
  int32_t state = DSGetTransState(base, usr);
  // A session with no transaction state but a nonzero USR_LOADCB is reported as state 1.
  if (state == 0 && Wd(base, usr, USR_LOADCB) != 0) state = 1;
  w(4) = state;
  w(5) = Wd(base, usr, USR_TRANSACTION_VIEW);
  const int32_t start = Wd(base, usr, USR_TRANSACTION_START);
  // A start value of 3 is answered as 2; any other value is passed through unchanged.
  w(6) = start == 3 ? 2 : start;
  PutName(w, 7, reinterpret_cast<const uint8_t*>(&Wd(base, usr, USR_NAME)));
  const int32_t lvl = Wd(base, usr, USR_LVL);
  uint8_t blanks[kServiceRequestsNameBytes];
  std::memset(blanks, ' ', sizeof blanks);
  // The second name is blanks when the LVL block is not in storage or carries the session's own
  // id. Otherwise it is the LVL block's name.
  const bool own =
      !InStorage(base, lvl, LVL_WORDS) || Wd(base, lvl, LVL_ID) == Wd(base, usr, USR_ID);
  PutName(w, 12, own ? blanks : reinterpret_cast<const uint8_t*>(&Wd(base, lvl, LVL_NAME)));
  w(3) = 0;
}

void DSEchoTest(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t n = w(6), repeat = w(3);
  // The block's last word is word 6 + n - 1: it must lie in the request.
  // The echoes run on the request thread, which nothing interrupts (the
  // stop waits for it): a count past the largest is refused, not run.
  if (n < 1 || int64_t{n} + 5 > words || repeat < 0 || repeat > ECHO_MOST_REPEATS) {
    // Word 6 is cleared on refusal, so the caller's count does not survive.
    w(6) = 0;
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  // The requested size is clamped into the echo range and written back, so the caller sees the
  // size actually used.
  const int32_t bytes = std::clamp(w(5), ECHO_SMALLEST_BYTES, ECHO_LARGEST_BYTES);
  w(5) = bytes;
  for (int32_t k = 0; k < repeat; ++k) {
    // Each repeat passes a fresh eight-word block holding the byte count in its second word.
    int32_t request[8] = {0, bytes};
    DKEXE1(DKF_PIN1, request);
  }
  // With n = 4, the last word is word 9. The test passes only when that word holds -4, and the
  // word then gets 4.
  int32_t& last = w(6 + n - 1);
  if (last == -n) {
    last = n;
    w(3) = 0;
  } else {
    last = 0;
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  }
}

void DSServerState(int32_t* base, int32_t* block, int32_t /*words*/, int32_t /*usr*/) {
  const BlockWords w{block};
  // The dispatcher looks no session up for this code: word 4 is checked here.
  const int32_t usr = w(4);
  // Mode 2 in word 3 softens the answers. With no system it gets the invalid-identifier status
  // instead of not running. With a session not on this channel it gets 0.
  const bool quiet = w(3) == 2;
  w(6) = 2;
  w(3) = 0;
  const int32_t sys = KernelSys(base);
  if (sys == 0) {
    w(5) = 2;
    w(3) = quiet ? ERR_INVALID_SYSTEM_IDENTIFIER : ERR_NOT_RUNNING;
    return;
  }
  StatusPair slot{};
  int32_t cha = 0;
  mdr_tls_get(&slot, &cha, TLS_SLOT_CHA);
  // The session in word 4 must belong to the channel read from the thread slot; otherwise word 5
  // is 2.
  if (slot.rc != 0 || !RequestChannelSession(base, cha, usr)) {
    w(5) = 2;
    w(3) = quiet ? 0 : ERR_NOT_RUNNING;
    return;
  }
  {
    // The status and the result words are read under SYS_S, so they come from one state of the
    // system block.
    EnqdeqGuard guard(&Wd(base, sys, SYS_S));
    const int32_t status = Wd(base, sys, SYS_SYSTEM_STATUS);
    if (status == 0) {
      w(7) = 0;
      w(5) = 1;
    } else {
      w(7) = Wd(base, usr, USR_RVEC_RCODE);
      w(8) = Wd(base, sys, SYS_RVEC_LID);
      w(9) = Wd(base, sys, SYS_RVEC_SEQNO);
      w(10) = Wd(base, sys, SYS_RVEC_ATTRIBUTE);
      // Status -1 answers the system's GBS_ACTION, and any other nonzero status answers 4. Word 7
      // comes from the session's RCODE, while words 8 to 10 come from the system's vector.
      w(5) = status == -1 ? Wd(base, sys, SYS_GBS_ACTION) : 4;
    }
  }
  // The session keeps the same action that word 5 answers.
  Wd(base, usr, USR_GBS_ACTION) = w(5);
}

void DSReleaseWorkArea(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  // Release checks only the block's fit, while open below also needs DSLogStreamAllowed.
  if (BlockFits(base, w, words, 3, usr)) DSCloseWorkArea(base, &w(3));
}

void DSWorkAreaReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (!BlockFits(base, w, words, 3, usr)) return;
  if (const int32_t rc = DSLogStreamAllowed(base, usr); rc != 0) {
    w(3) = exec_internal::Fail(base, usr, rc);
    return;
  }
  DSOpenWorkArea(base, &w(3));
}

void DSDbFileReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (BlockFits(base, w, words, ODF_WORDS, usr)) DSExecRoutine(base, &w(3));
}

void DSDbRootReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (!BlockFits(base, w, words, 5, usr)) return;
  // Word 5 (the id) and word 6 (the SEQNO) are handed in. The entry and SEQNO come back in them
  // only on success.
  int32_t state[DBSTATE_WORDS] = {0, usr, w(5), 0, w(6)};
  DSGetDbState(base, state);
  // A databank that needs restore is not a failure: it answers 0 with word 7 set to 1. Any other
  // negative status leaves words 5 and 6 as sent.
  const bool restore = state[DBSTATE_STATUS] == ERR_DATABANK_NEEDS_RESTORE;
  w(3) = restore ? 0 : state[DBSTATE_STATUS];
  w(7) = restore ? 1 : 0;
  if (w(3) < 0) return;
  w(5) = state[DBSTATE_ENTRY];
  w(6) = state[DBSTATE_SEQNO];
}

void DSTableInfoReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  const int32_t length = words >= 5 ? w(5) : 0;
  if (words < 6 || length < 1 || length > kSqlMaxNameBytes ||
      int64_t{6} + (length + 3) / 4 > words) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  uint8_t name[kSqlMaxNameBytes];
  // The name is padded with blanks to the full name length before the lookup.
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, &w(7), static_cast<size_t>(length));
  int32_t status = 0, first = 0, second = 0;
  DSFindDcbByName(base, &status, &first, &second, name);
  if (status != 0) {
    w(3) = exec_internal::Fail(base, usr, status);
    return;
  }
  // On success the two results overwrite words 5 (the length) and 6.
  w(5) = first;
  w(6) = second;
  w(3) = 0;
}
