// DSAddDiag (see diagnostics_area.h).
#include "kernel/diagnostics_area.h"

#include <cstring>

#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

// These checks tie the embedded record in USR to the record layout: each USR DIA_* word sits at
// its DIAREC_* offset from DIA_NEXT, and the 72 CURRENT words end where REQNO_FOR_LAST_PKUPD
// begins, so the embedded record can be used like an allocated one.
static_assert(USR_DIA_NATIVE_ERROR - USR_DIA_NEXT == DIAREC_NATIVE);
static_assert(USR_DIA_ERROR_NUMBER - USR_DIA_NEXT == DIAREC_NUMBER);
static_assert(USR_DIA_TABLE_SYSID - USR_DIA_NEXT == DIAREC_CURRENT);
static_assert(USR_DIA_SEVERITY - USR_DIA_NEXT == DIAREC_SEVERITY);
static_assert(USR_DIA_SUBSTITUTION - USR_DIA_NEXT == DIAREC_TEXT);
static_assert(USR_REQNO_FOR_LAST_PKUPD - USR_CURRENT_TABLE_SYSID == DIAREC_CURRENT_WORDS);

namespace {

// This bounds every chain walk, so a chain that loops back on itself still ends.
constexpr int32_t kChainLimit = 1 << 16;

// Frees the allocated records after the embedded one.
void FreeRecords(int32_t* base, int32_t usr) {
  // The head is cleared first; the walk stops at the first link outside storage and leaves the
  // rest of the chain unfreed.
  int32_t r = Wd(base, usr, USR_DIA_NEXT);
  Wd(base, usr, USR_DIA_NEXT) = 0;
  for (int32_t steps = 0; r != 0 && steps < kChainLimit; ++steps) {
    if (!InStorage(base, r, DIAREC_TEXT)) break;
    int32_t block = r;
    r = Wd(base, r, DIAREC_NEXT);
    DSGetMem(base, &block, 0);
  }
}

}  // namespace

void DSClearCurrentObjects(int32_t* base, int32_t usr) {
  if (!InStorage(base, usr, USR_WORDS)) return;
  for (int32_t field : {USR_CURRENT_TABLE_SYSID, USR_CURRENT_CONSTRAINT_SYSID,
                        USR_CURRENT_COLUMN_NUMBER, USR_CURRENT_PARAMETER_NUMBER,
                        USR_CURRENT_CURSOR_NAME_LENGTH, USR_CURRENT_CONDITION_NAME_LENGTH})
    Wd(base, usr, field) = 0;
}

// The embedded record stays; only its number and native code are reset.
void DSClearDiag(int32_t* base, int32_t usr) {
  if (!InStorage(base, usr, USR_WORDS)) return;
  FreeRecords(base, usr);
  Wd(base, usr, USR_TOTAL_ERROR_COUNT) = 0;
  Wd(base, usr, USR_DIA_ERROR_NUMBER) = 0;
  Wd(base, usr, USR_DIA_NATIVE_ERROR) = 0;
}

int32_t DSAddDiag(int32_t* base, int32_t usr, int32_t position, int32_t native, int32_t severity,
                  const uint8_t* text, int32_t length) {
  if (KernelSys(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  if (!InStorage(base, usr, USR_WORDS) || length < 0 || length > DIAG_MAX_TEXT ||
      (length > 0 && text == nullptr))
    return ERR_INVALID_MOS_PARAMETER;
  const int32_t embedded = usr + USR_DIA_NEXT;
  // Flag 1 restarts the area on the next add: the chain is freed, the count and embedded number
  // become 0, and flag 2 lets later adds append.
  if (Wd(base, usr, USR_DIA_ADDED_FLAG) == 1) {
    FreeRecords(base, usr);
    Wd(base, embedded, DIAREC_NUMBER) = 0;
    Wd(base, usr, USR_TOTAL_ERROR_COUNT) = 0;
    Wd(base, usr, USR_DIA_ADDED_FLAG) = 2;
  }
  const int32_t count = Wd(base, usr, USR_TOTAL_ERROR_COUNT);
  // Conditions beyond TRAN_DIAG_SIZE are dropped, and the add still returns 0.
  if (count >= Wd(base, usr, USR_TRAN_DIAG_SIZE)) return 0;
  if (count == 0) Wd(base, usr, USR_RVEC_RCODE) = native;
  int32_t record = embedded;
  // The embedded record holds only a first condition without text; every other condition gets 316
  // bytes plus its text and is linked straight after the embedded record.
  if (count != 0 || length > 0) {
    record = 0;
    DSGetMem(base, &record, DIAREC_BYTES + length);
    if (record == 0) {
      Wd(base, usr, USR_RVEC_RCODE) = ERR_SQLPOOL_EXHAUSTED;
      return ERR_SQLPOOL_EXHAUSTED;
    }
    Wd(base, record, DIAREC_NEXT) = Wd(base, embedded, DIAREC_NEXT);
    Wd(base, embedded, DIAREC_NEXT) = record;
  }
  // The lowest-numbered condition placed after the new one gives up its
  // number; it and every later one move up. (The first such record in chain
  // order, newest first, need not be the lowest: taking it would number the
  // conditions out of their positions' order.)
  int32_t number = 0;
  // With conditions at positions 5 (number 1) and 9 (number 2), a new one at 7 takes number 2 and
  // position 9 moves to 3; at position 10 no number is found, and the new one gets count + 1,
  // which is 3.
  for (int32_t r = embedded, steps = 0; r != 0 && steps < kChainLimit;
       r = Wd(base, r, DIAREC_NEXT), ++steps) {
    if (r == record || !InStorage(base, r, DIAREC_TEXT)) continue;
    const int32_t n = Wd(base, r, DIAREC_NUMBER);
    if (n > 0 && Wd(base, r, DIAREC_POSITION) > position && (number == 0 || n < number))
      number = n;
  }
  if (number == 0) {
    number = count + 1;
  } else {
    for (int32_t r = embedded, steps = 0; r != 0 && steps < kChainLimit;
         r = Wd(base, r, DIAREC_NEXT), ++steps)
      if (r != record && InStorage(base, r, DIAREC_TEXT) && Wd(base, r, DIAREC_NUMBER) >= number)
        ++Wd(base, r, DIAREC_NUMBER);
  }
  Wd(base, record, DIAREC_NATIVE) = native;
  Wd(base, record, DIAREC_NUMBER) = number;
  // The record takes a copy of the session's current objects as they stand when the condition is
  // added.
  std::memcpy(&Wd(base, record, DIAREC_CURRENT), &Wd(base, usr, USR_CURRENT_TABLE_SYSID),
              DIAREC_CURRENT_WORDS * sizeof(int32_t));
  Wd(base, record, DIAREC_SEVERITY) = severity;
  Wd(base, record, DIAREC_POSITION) = position;
  Wd(base, record, DIAREC_TEXT_LENGTH) = length;
  if (length > 0) std::memcpy(&Wd(base, record, DIAREC_TEXT), text, static_cast<size_t>(length));
  Wd(base, usr, USR_TOTAL_ERROR_COUNT) = count + 1;
  return 0;
}
