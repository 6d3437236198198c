// DSAddCondition (see diagnostics.h).
#include "interp/diagnostics.h"

#include <cstring>
#include <vector>

#include "interp/conditions.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"

namespace interp {
namespace {

// Caps the walk in Records at 65536 records, so a chain whose links loop back still ends.
constexpr int32_t kChainLimit = 1 << 16;

// Record word of a USR diagnostics field.
constexpr int32_t R(int32_t usr_field) {
  // Word of a record that matches a USR diagnostics field, counted from USR_DIA_NEXT, where the
  // embedded record begins in the session block.
  return usr_field - USR_DIA_NEXT;
}

// Records come back in chain order, starting with the embedded one. The walk stops at a zero link,
// at a record whose words up to DIAREC_TEXT are not in storage, or at kChainLimit. Chain order is
// not number order, because new records are linked in right after the embedded one.
std::vector<int32_t> Records(int32_t* base, int32_t usr) {
  std::vector<int32_t> out;
  for (int32_t r = usr + USR_DIA_NEXT; r != 0 && out.size() < kChainLimit;
       r = Wd(base, r, DIAREC_NEXT)) {
    if (!InStorage(base, r, DIAREC_TEXT)) break;
    out.push_back(r);
  }
  return out;
}

// Clears every word of a record but its link.
void Blank(int32_t* base, int32_t r) {
  // Zeroes DIAREC_NATIVE through DIAREC_TEXT inclusive, then sets the position to -1, the value
  // DSGetDiagRecord reports when no position is known.
  std::memset(&Wd(base, r, DIAREC_NATIVE), 0, (DIAREC_TEXT - DIAREC_NATIVE + 1) * sizeof(int32_t));
  Wd(base, r, DIAREC_POSITION) = -1;
}

void CopyCurrent(int32_t* base, int32_t usr, int32_t r, int32_t usr_field, int32_t dia_field,
                 int32_t words) {
  std::memcpy(&Wd(base, r, R(dia_field)), &Wd(base, usr, usr_field),
              static_cast<size_t>(words) * sizeof(int32_t));
}

}  // namespace

void DSAddCondition(int32_t* base, int32_t usr, int32_t value, int32_t kind, int32_t mode,
                    const char* state, int32_t trigger) {
  if (!InStorage(base, usr, USR_WORDS)) return;
  // Flag 1 asks for the area to be emptied once before the first add. Setting it to 2 keeps later
  // adds from clearing it again.
  if (Wd(base, usr, USR_DIA_ADDED_FLAG) == 1) {
    DSClearDiag(base, usr);
    Wd(base, usr, USR_DIA_ADDED_FLAG) = 2;
  }
  // Only failures, repeated states and runtime conditions keep their own code; any other kind is
  // recorded as ERR_UNHANDLED_USER_DEFINED_CONDITION.
  const bool own_code = kind == kRaiseFailure || kind == kRaiseStateAgain || kind == kRaiseRuntime;
  const int32_t native = own_code ? value : ERR_UNHANDLED_USER_DEFINED_CONDITION;
  // Mode 0 replaces the area. Otherwise nothing is added when condition 1 already has this native
  // code.
  if (mode == 0) {
    DSClearDiag(base, usr);
  } else {
    for (int32_t r : Records(base, usr))
      if (Wd(base, r, DIAREC_NUMBER) == 1 && Wd(base, r, DIAREC_NATIVE) == native) return;
  }
  // A condition raised in a trigger takes two records: itself as number 1 and a triggered-action
  // exception as number 2.
  const int32_t n = trigger != 0 ? 2 : 1;
  const int32_t count = Wd(base, usr, USR_TOTAL_ERROR_COUNT);
  const int32_t size = Wd(base, usr, USR_TRAN_DIAG_SIZE);
  const int32_t embedded = usr + USR_DIA_NEXT;

  // The records the new conditions take: the embedded one for an empty area,
  // else the highest-numbered ones when the area is full, else new ones.
  std::vector<int32_t> taken;
  if (count == 0) {
    taken.push_back(embedded);
  } else if (count + n > size) {
    for (int32_t r : Records(base, usr))
      if (Wd(base, r, DIAREC_NUMBER) > size - n && static_cast<int32_t>(taken.size()) < n)
        taken.push_back(r);
  }
  while (static_cast<int32_t>(taken.size()) < n) {
    int32_t r = 0;
    DSGetMem(base, &r, DIAREC_BYTES);
    // With no memory, the add is dropped if nothing was taken. If one record was taken, it goes
    // ahead without the trigger's record, since added is then 1.
    if (r == 0) {
      if (taken.empty()) return;
      break;
    }
    Wd(base, r, DIAREC_NEXT) = Wd(base, embedded, DIAREC_NEXT);
    Wd(base, embedded, DIAREC_NEXT) = r;
    taken.push_back(r);
  }
  const int32_t added = static_cast<int32_t>(taken.size());
  // Every other numbered record moves up by added, leaving numbers 1..added for the new ones;
  // records numbered 0 keep 0.
  for (int32_t r : Records(base, usr)) {
    bool is_taken = false;
    for (int32_t t : taken) is_taken |= t == r;
    if (!is_taken && Wd(base, r, DIAREC_NUMBER) > 0) Wd(base, r, DIAREC_NUMBER) += added;
  }
  Wd(base, usr, USR_TOTAL_ERROR_COUNT) = count + added;

  const int32_t r = taken[0];
  Blank(base, r);
  Wd(base, r, DIAREC_NATIVE) = native;
  Wd(base, r, DIAREC_NUMBER) = 1;
  Wd(base, r, R(USR_DIA_ROUTINE_SYSID)) = Wd(base, usr, USR_CURRENT_ROUTINE_SYSID);
  if (n == 2) Wd(base, r, R(USR_DIA_TRIGGER_SYSID)) = Wd(base, usr, USR_CURRENT_TRIGGER_SYSID);
  // SQLSTATE class 23 and states 40002 and 27000 record the current constraint, and for the four
  // native codes below also the table.
  const bool constraint = std::memcmp(state, "23", 2) == 0 || std::memcmp(state, "40002", 5) == 0 ||
                          std::memcmp(state, "27000", 5) == 0;
  if (constraint) {
    Wd(base, r, R(USR_DIA_CONSTRAINT_SYSID)) = Wd(base, usr, USR_CURRENT_CONSTRAINT_SYSID);
    if (native == ERR_NULL_VALUE_CANNOT_STORED || native == ERR_DUPLICATE_KEY_TABLE_HOLDS ||
        native == ERR_ROW_BREAKS_CHECK_CONSTRAINT || native == ERR_DUPLICATE_VALUE_UNIQUE_INDEX)
      Wd(base, r, R(USR_DIA_TABLE_SYSID)) = Wd(base, usr, USR_CURRENT_TABLE_SYSID);
    // A value that breaks its domain's check also names the column it was
    // meant for (with its table, the column's name is looked up by both).
    if (native == ERR_VALUE_BREAKS_DOMAIN_CHECK) {
      Wd(base, r, R(USR_DIA_TABLE_SYSID)) = Wd(base, usr, USR_CURRENT_TABLE_SYSID);
      Wd(base, r, R(USR_DIA_COLUMN_NUMBER)) = Wd(base, usr, USR_CURRENT_COLUMN_NUMBER);
    }
  } else if (std::memcmp(state, "42", 2) == 0) {
    // Class 42 names the current column and table; 44000 names only the table, and 24000 the
    // cursor name.
    Wd(base, r, R(USR_DIA_COLUMN_NUMBER)) = Wd(base, usr, USR_CURRENT_COLUMN_NUMBER);
    Wd(base, r, R(USR_DIA_TABLE_SYSID)) = Wd(base, usr, USR_CURRENT_TABLE_SYSID);
  } else if (std::memcmp(state, "44000", 5) == 0) {
    Wd(base, r, R(USR_DIA_TABLE_SYSID)) = Wd(base, usr, USR_CURRENT_TABLE_SYSID);
  } else if (std::memcmp(state, "24000", 5) == 0) {
    CopyCurrent(base, usr, r, USR_CURRENT_CURSOR_NAME_LENGTH, USR_DIA_CURSOR_NAME_LENGTH, 33);
  }
  Wd(base, r, R(USR_DIA_PARAMETER_NUMBER)) = Wd(base, usr, USR_CURRENT_PARAMETER_NUMBER);
  CopyCurrent(base, usr, r, USR_CURRENT_CONDITION_NAME_LENGTH, USR_DIA_CONDITION_NAME_LENGTH, 33);
  // The triggered-action record copies the trigger and table identifiers just written into record
  // 1.
  if (added == 2) {
    const int32_t t = taken[1];
    Blank(base, t);
    Wd(base, t, DIAREC_NATIVE) = ERR_TRIGGERED_ACTION_EXCEPTION;
    Wd(base, t, DIAREC_NUMBER) = 2;
    Wd(base, t, R(USR_DIA_TRIGGER_SYSID)) = Wd(base, r, R(USR_DIA_TRIGGER_SYSID));
    Wd(base, t, R(USR_DIA_TABLE_SYSID)) = Wd(base, r, R(USR_DIA_TABLE_SYSID));
  }
}

}  // namespace interp
