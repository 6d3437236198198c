// DSMemInfo (see statistics_requests.h).
#include "request/info/statistics_requests.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "dk/request.h"
#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/request_dispatcher.h"

namespace {

// The function code passed to DKEXE1 for the statistics request.
constexpr int32_t kStatisticsCode = 31;
// Codes start at word 8, three words past word 5, and at index 3 of the databank kernel's copy,
// which mirrors the request from word 5.
constexpr int32_t kFirstCodeWord = 3;
// The bounds for the used length counted from word 5; 4 is the smallest length that holds one
// code.
constexpr int32_t kMinUsed = 4;
constexpr int32_t kMaxUsed = 259;
// Words cleared after the answers and included in the final used length.
constexpr int32_t kTrailerWords = 4;

// The kernel's value of item `code`; false for an item it leaves to the
// databank kernel.
bool KernelItem(int32_t* base, int32_t sys, int32_t code, int32_t dk_value, int32_t* value) {
  // The counters change under other threads' locked adds meanwhile.
  const auto s = [&](int32_t field) {
    // Relaxed atomic loads read each counter whole, but two counters read one after the other need
    // not be from the same moment, as in the differences for codes 53 and 54.
    return std::atomic_ref<int32_t>(Wd(base, sys, field)).load(std::memory_order_relaxed);
  };
  switch (code) {
    case 1:
      *value = s(SYS_USECOUNT);
      return true;
    case 29:
      *value = dk_value + s(SYS_ST_CANCEL_COUNT);
      return true;
    // Pool figures are 64-bit and are clamped to INT32_MAX so they fit the answer word.
    case sqlpool::ITEM_BYTES_TAKEN:
    case sqlpool::ITEM_BYTES_USED:
    case sqlpool::ITEM_BYTES_MOST:
    case sqlpool::ITEM_ALLOCS:
    case sqlpool::ITEM_DEALLOCS:
      *value = static_cast<int32_t>(std::min<int64_t>(DSPoolSize(base, code), INT32_MAX));
      return true;
    case 32:
      *value = s(SYS_ST_SQL_COMPILATIONS);
      return true;
    case 33:
      *value = s(SYS_ST_PSM_COMPILATIONS);
      return true;
    case 34:
      *value = s(SYS_ST_COMPILED_SQL);
      return true;
    case 35:
      *value = s(SYS_ST_COMPILED_PSM);
      return true;
    case 36:
      *value = s(SYS_ST_SHARED_SQL);
      return true;
    case 37:
      *value = s(SYS_ST_SHARED_PSM);
      return true;
    case 38:
      *value = s(SYS_ST_STATEMENTS);
      return true;
    case 39:
      *value = s(SYS_ST_LOGINS);
      return true;
    case 40:
      *value = s(SYS_ST_CLEANUPS);
      return true;
    case 41:
      *value = 1 - s(SYS_LOGIN_MODE);
      return true;
    case 42:
      *value = s(SYS_ST_REJECTED_LOGINS);
      return true;
    case 43:
      *value = s(SYS_ST_REQUESTS);
      return true;
    case 44:
      *value = s(SYS_ST_SPLIT_TRANSFERS);
      return true;
    case 45:
      *value = s(SYS_ST_COMMUNICATIONS);
      return true;
    case 46:
      *value = s(SYS_ST_WAKE_USER_COUNT);
      return true;
    case 50:
      *value = s(SYS_ST_REQUEST_THREADS_ACTIVE);
      return true;
    case 52:
      *value = s(SYS_REQUEUE_COUNT);
      return true;
    case 53:
      *value = s(SYS_ST_SQL_COMPILATIONS) - s(SYS_ST_SQL_REUSE);
      return true;
    case 54:
      *value = s(SYS_ST_PSM_COMPILATIONS) - s(SYS_ST_PSM_REUSE);
      return true;
    default:
      return false;
  }
}

}  // namespace

// w(k) addresses request word k, one-based, as the header numbers the words.
void DSMemInfo(int32_t* base, int32_t cha, int32_t* block) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  const int32_t sys = KernelSys(base);
  const int32_t usr = w(4);
  const bool session = usr != 0 && RequestChannelSession(base, cha, usr);
  // A failed request reports a used length of 3 in both words 5 and 6, so no answers follow.
  const auto fail = [&](int32_t status) {
    w(3) = status;
    w(5) = 3;
    w(6) = 3;
  };
  if (usr != 0 && !session) return fail(DSBadHandle(base, 0));
  if (w(3) != 0) {
    Wd(base, session ? usr + USR_RVEC_RCODE : sys + SYS_RVEC, 0) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return fail(ERR_ITEM_CODE_OUT_OF_RANGE);
  }
  // For example, a used length of 5 holds two codes, in words 8 and 9.
  const int32_t used = w(5), capacity = w(7);
  if (used < kMinUsed || used > kMaxUsed || used > capacity) return fail(ERR_DATA_AREA_FULL);
  // The databank kernel answers in place, up to two words a code: it works
  // on a copy large enough for that.
  const std::vector<int32_t> codes(&w(8), &w(8) + (used - kFirstCodeWord));
  // The copy is sized as three header words plus two words a code, the most that the answers can
  // take; dk[0] carries the used length as in the request.
  std::vector<int32_t> dk(static_cast<size_t>(kFirstCodeWord + 2 * codes.size()), 0);
  dk[0] = used;
  std::copy(codes.begin(), codes.end(), dk.begin() + kFirstCodeWord);
  DKEXE1(kStatisticsCode, dk.data());
  // A negative first word is a databank kernel failure, shifted by ERR_DATABANK_KERNEL_BASE; only
  // a session also gets it in its return-code word.
  if (dk[0] < 0) {
    if (session) Wd(base, usr, USR_RVEC_RCODE) = dk[0] + ERR_DATABANK_KERNEL_BASE;
    return fail(dk[0] + ERR_DATABANK_KERNEL_BASE);
  }
  std::vector<int32_t> answers;
  size_t at = kFirstCodeWord;
  for (int32_t code : codes) {
    const int32_t status = dk[at++];
    // Status 1 is followed by its value and any other status stands alone, so the read position
    // advances one or two words per code.
    const int32_t dk_value = status == 1 ? dk[at++] : 0;
    int32_t value = 0;
    // A kernel item always answers with status 1 and the kernel's value, even when the databank
    // kernel gave a failure status for it.
    if (KernelItem(base, sys, code, dk_value, &value)) {
      answers.insert(answers.end(), {1, value});
    } else if (status == 1) {
      answers.insert(answers.end(), {1, dk_value});
    } else {
      answers.push_back(status);
    }
  }
  // For example, one code answered as 1 and 7 gives answered 6; word 6 becomes 6, word 5 becomes
  // 10, and the capacity must be at least 10.
  const int32_t answered = kMinUsed + static_cast<int32_t>(answers.size());
  // When the answers plus the trailer exceed the capacity, nothing is copied; word 7 gets the
  // needed used length and word 5 the capacity.
  if (answered + kTrailerWords > capacity) {
    w(3) = ERR_DATA_AREA_FULL;
    w(7) = answered;
    w(5) = capacity;
    w(6) = 3;
    return;
  }
  std::copy(answers.begin(), answers.end(), &w(8));
  std::fill(&w(8) + answers.size(), &w(5) + answered + kTrailerWords, 0);
  w(3) = 0;
  w(6) = answered;
  w(5) = answered + kTrailerWords;
}
