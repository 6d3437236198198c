// GET DIAGNOSTICS (see diagnostics.h).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "interp/diagnostics.h"
#include "interp/message_statements.h"
#include "interp/program_layout.h"
#include "interp/request_services.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/error_report.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/numeric_services.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"

namespace interp {
namespace {

constexpr int32_t kMessageMax = 8000;

// Maps the program type to the command name that item 26 reports. Select and select-for-update
// report FETCH, and the update and delete type ranges are inclusive. Any other type, an unknown
// one included, reports CALL.
std::string StatementKind(int32_t type) {
  if (type == kProgSelect || type == kProgSelectUpdate) return "FETCH";
  if (type == kProgInsertOne || type == kProgInsertMany) return "INSERT";
  if (type >= kProgUpdateOne && type <= kProgUpdateAll) return "UPDATE";
  if (type >= kProgDeleteOne && type <= kProgDeleteAll) return "DELETE";
  return "CALL";
}

// Catalog names by object kind: the first or the second name field of the
// lookup, trailing blanks dropped; empty when nothing is found.
struct NameItem {
  // item is the GET DIAGNOSTICS item code and kind is the object kind handed to the catalog
  // look-up. id_field and second_field are word offsets inside a diagnostics record.
  int32_t item, kind, id_field, second_field;  // record words (0: none)
  // Picks the look-up's second name (other) instead of the first.
  bool second_name;
};
// Turns a USR diagnostics field into a record word offset. The record words mirror the USR fields
// that start at USR_DIA_NEXT, and the case 9/10 read relies on the same relation.
constexpr int32_t kRec(int32_t usr_field) {
  return usr_field - USR_DIA_NEXT;
}
// Items that share an object use the same look-up and differ only in second_name, e.g. 12 and 13
// with kind -2. Items 14 and 22 also pass a column or parameter number as the second key.
constexpr NameItem kNameItems[] = {
    {12, -2, kRec(USR_DIA_TABLE_SYSID), 0, false},
    {13, -2, kRec(USR_DIA_TABLE_SYSID), 0, true},
    {14, -5, kRec(USR_DIA_TABLE_SYSID), kRec(USR_DIA_COLUMN_NUMBER), false},
    {16, -4, kRec(USR_DIA_TRIGGER_SYSID), 0, false},
    {17, -4, kRec(USR_DIA_TRIGGER_SYSID), 0, true},
    {19, -4, kRec(USR_DIA_ROUTINE_SYSID), 0, false},
    {20, -4, kRec(USR_DIA_ROUTINE_SYSID), 0, true},
    {21, -8, kRec(USR_DIA_ROUTINE_SYSID), 0, false},
    {22, -6, kRec(USR_DIA_ROUTINE_SYSID), kRec(USR_DIA_PARAMETER_NUMBER), false},
    {24, -4, kRec(USR_DIA_CONSTRAINT_SYSID), 0, false},
    {25, -4, kRec(USR_DIA_CONSTRAINT_SYSID), 0, true},
};

// Drops trailing blanks and NULs from a fixed-width field, so an all-blank field gives an empty
// string.
std::string Trimmed(const char* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s, static_cast<size_t>(n));
}

// 0 with the name in *text, or the lookup's failure.
int32_t ObjectName(int32_t* base, int32_t usr, int32_t record, const NameItem& n,
                   std::string* text) {
  // With no diagnostics record, text stays empty and the call succeeds.
  if (record == 0) return 0;
  const int32_t second = n.second_field != 0 ? Wd(base, record, n.second_field) : 0;
  std::string first, other;
  const int32_t rc =
      DSCatalogNames(base, usr, n.kind, Wd(base, record, n.id_field), second, &first, &other);
  // Only a negative rc is a failure; a positive rc (nothing found) leaves *text empty and still
  // returns 0.
  if (rc < 0) return rc;
  if (rc == 0) *text = n.second_name ? other : first;
  return 0;
}

constexpr int32_t kKindColumn = -5;
constexpr int32_t kKindParameter = -6;

// The kernel's own catalog look-ups: a column by table id and column
// number (DSGetColumnName), every other kind but a parameter by its id
// (DSGetObjectName). 0 found, 1 none, or the failure.
int32_t KernelObjectNames(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t second,
                          char* names) {
  if (kind == kKindColumn) {
    // Request words: 0 the result, 1 the session, 2 the table id, 3 the column number.
    int32_t request[4] = {0, usr, id, second};
    DSGetColumnName(base, request, reinterpret_cast<uint8_t*>(names));
    // A positive kernel result becomes NAME_NOT_FOUND and 0 stays 0 (found); a negative result is
    // returned as the failure.
    return request[0] > 0 ? NAME_NOT_FOUND : request[0];
  }
  if (kind == kKindParameter) {
    // A parameter's name needs the routine and the parameter number, which
    // the kernel's look-up does not take.
    static constexpr char kName[] = "DSGetObjectName";
    // The reported name length excludes the string's terminating NUL.
    DSErrRep(kName, static_cast<int32_t>(sizeof kName - 1), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  // Every other kind is looked up by its id alone; `second` is not passed.
  return DSGetObjectName(base, kind, id, reinterpret_cast<uint8_t*>(names), OBJECT_NAME_BYTES);
}

// Unpacks native when it holds a packed state that unpacks cleanly; otherwise the site maps the
// native code. The result is always 5 characters.
std::string StateOf(ConditionSite& site, int32_t native) {
  char s[5];
  if (!IsPackedState(native) || UnpackSqlState(native, s) != 0) site.SqlState(native, s);
  return std::string(s, 5);
}

}  // namespace

// The chain starts at the USR block's own USR_DIA_NEXT word, which acts as the first record. The
// walk stops at a record whose DIAREC_TEXT word lies outside storage, and at 65536 steps so a
// cyclic chain still ends. It returns 0 when no record has the number.
int32_t DSFindDiagRecord(int32_t* base, int32_t usr, int32_t number) {
  for (int32_t r = usr + USR_DIA_NEXT, steps = 0; r != 0 && steps < (1 << 16);
       r = Wd(base, r, DIAREC_NEXT), ++steps) {
    if (!InStorage(base, r, DIAREC_TEXT)) break;
    if (Wd(base, r, DIAREC_NUMBER) == number) return r;
  }
  return 0;
}

int32_t DSCatalogNames(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t second,
                       std::string* first, std::string* other) {
  // An installed object_name request service takes precedence over the kernel's own look-ups.
  const auto f = RequestServices().object_name;
  char names[OBJECT_NAME_BYTES];
  // Blank-filling first lets a look-up write fewer bytes; the leftover blanks are then dropped by
  // Trimmed.
  std::memset(names, ' ', sizeof names);
  const int32_t rc = f != nullptr ? f(base, usr, kind, id, second, names)
                                  : KernelObjectNames(base, usr, kind, id, second, names);
  // Any nonzero rc, found-nothing included, is passed back with both strings untouched. On 0 the
  // buffer holds two fixed-width names back to back.
  if (rc != 0) return rc;
  *first = Trimmed(names, kSqlMaxNameBytes);
  *other = Trimmed(names + kSqlMaxNameBytes, kSqlMaxNameBytes);
  return 0;
}

// ops[0] is the item, ops[1..2] the condition number's offset and precision (offset 0: none),
// ops[3..4] the target's offset and length, and ops[5] an optional length field (negative: none).
int32_t DSGetDiagnostics(int32_t* base, int32_t usr, ByteSpan storage, const int32_t ops[6],
                         bool character, int32_t program_type, ConditionSite& site,
                         const ConditionRun& run) {
  // Computed in 64 bits so that offset plus length cannot overflow before it is compared with the
  // storage size.
  const auto fits = [&](int64_t offset, int64_t length) {
    return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(storage.size());
  };
  // A packed decimal of `precision` digits at `offset`.
  const auto decimal_fits = [&](int64_t offset, int32_t precision) {
    return precision >= 1 && precision <= kSqlMaxDecimalDigits &&
           fits(offset, decimal_bytes(precision));
  };
  const int32_t item = ops[0];
  const int32_t count = Wd(base, usr, USR_TOTAL_ERROR_COUNT);
  // Without an explicit number the item reads condition 1, or no record when the area is empty.
  int32_t record = count > 0 ? DSFindDiagRecord(base, usr, 1) : 0;
  bool current = false;
  if (ops[1] != 0) {
    const value_descriptor number{ops[1], ops[2]};
    // The number operand is bounds-checked before it is converted.
    if (!decimal_fits(ops[1], ops[2])) return ERR_INDEX_OR_IMAGE_MISSING;
    int32_t n = 0;
    const bool converted = decimal_to_int(&n, storage, number) == 0;
    // Only a converted number in 1..count selects a record; e.g. n = 3 with count 2 gives record 0
    // and the error below.
    record = converted && n > 0 && n <= count ? DSFindDiagRecord(base, usr, n) : 0;
    if (record == 0) {
      // Item 38 of a number below 2 in an empty area: the current condition.
      if (!(item == 38 && converted && n < 2 && count == 0)) return ERR_NO_DIAGNOSTICS_RECORDED;
      current = true;
    }
  } else if (item == 38 && record == 0) {
    current = true;
  }
  // Items that read native see 0 when there is no record.
  const int32_t native = record != 0 ? Wd(base, record, DIAREC_NATIVE) : 0;

  bool numeric = false;
  int32_t number = 0;
  std::string text;
  switch (item) {
    case 9:
    case 10: {
      // Both names are stored in the record as a length word followed by the bytes. A length
      // outside 1..kSqlMaxNameBytes leaves the text empty.
      const int32_t field = item == 9 ? USR_DIA_CONDITION_NAME_LENGTH : USR_DIA_CURSOR_NAME_LENGTH;
      if (record != 0) {
        const int32_t w = field - USR_DIA_NEXT;
        const int32_t n = Wd(base, record, w);
        if (n > 0 && n <= kSqlMaxNameBytes)
          text.assign(reinterpret_cast<const char*>(&Wd(base, record, w + 1)),
                      static_cast<size_t>(n));
      }
      break;
    }
    case 8:
      numeric = true;
      number = record != 0 ? Wd(base, record, DIAREC_NUMBER) : 0;
      break;
    // These items always return empty text.
    case 11:
    case 15:
    case 18:
    case 23:
    case 27:
      break;
    case 26:
      text = StatementKind(program_type);
      break;
    case 30:
      numeric = true;
      // Reports 1 only when the site's transaction state is 1.
      number = site.TransactionState() == 1 ? 1 : 0;
      break;
    case 31:
      // Y when the area holds more conditions than USR_TRAN_DIAG_SIZE.
      text = count > Wd(base, usr, USR_TRAN_DIAG_SIZE) ? "Y" : "N";
      break;
    case 32: {
      numeric = true;
      // Counts the records with a nonzero native code and never reports less than 1; e.g. an empty
      // area reports 1.
      for (int32_t n = 1; n <= count; ++n) {
        const int32_t r = DSFindDiagRecord(base, usr, n);
        if (r != 0 && Wd(base, r, DIAREC_NATIVE) != 0) ++number;
      }
      if (number < 1) number = 1;
      break;
    }
    case 33:
      numeric = true;
      // A packed state is not reported as itself; it is replaced by
      // ERR_DIAGNOSTICS_TEXTS_PACKED_CODE.
      number = IsPackedState(native) ? ERR_DIAGNOSTICS_TEXTS_PACKED_CODE : native;
      break;
    case 38: {
      if (!current) {
        text = StateOf(site, native);
      } else {
        int32_t value = 0, kind = 0;
        char s[5];
        DSCurCondition(site, run, 0, &value, s, &kind);
        // The current condition's state is returned only when its kind is 0; otherwise the text
        // stays empty.
        if (kind == 0) text.assign(s, 5);
      }
      break;
    }
    case 28: {
      const int32_t n = Wd(base, usr, USR_CONNECTION_NAME_LENGTH);
      if (n > 0 && n <= kSqlMaxNameBytes)
        text.assign(reinterpret_cast<const char*>(&Wd(base, usr, USR_CONNECTION_NAME)),
                    static_cast<size_t>(n));
      break;
    }
    case 29: {
      const int32_t sys = KernelSys(base);
      // With no system block the database name is empty.
      if (sys != 0)
        text =
            Trimmed(reinterpret_cast<const char*>(&Wd(base, sys, SYS_DATABASE)), kSqlMaxNameBytes);
      break;
    }
    case 34:
    case 35: {
      const auto f = RequestServices().std_name;
      // Items 34 and 35 need the std_name service; they pass the state with selector 1 or 2. n
      // goes in as the capacity and comes back as the length, which is clamped before trimming.
      if (f == nullptr) return ERR_INVALID_SYSTEM_IDENTIFIER;
      const std::string state = StateOf(site, native);
      char origin[kSqlMaxNameBytes];
      int32_t n = kSqlMaxNameBytes;
      f(origin, 0, &n, state.data(), item == 34 ? 1 : 2);
      text = Trimmed(origin, std::clamp(n, 0, kSqlMaxNameBytes));
      break;
    }
    case 36:
    case 37: {
      char message[kMessageMax];
      int32_t n = 0;
      // Item 36 returns the message text and item 37 only its length.
      MessageText(base, native, message, kMessageMax, &n);
      if (item == 36) {
        text.assign(message, static_cast<size_t>(n));
      } else {
        numeric = true;
        number = n;
      }
      break;
    }
    default: {
      const NameItem* n = std::find_if(std::begin(kNameItems), std::end(kNameItems),
                                       [&](const NameItem& i) { return i.item == item; });
      // Any item that is neither a case above nor in kNameItems is out of range.
      if (n == std::end(kNameItems)) return ERR_ITEM_CODE_OUT_OF_RANGE;
      if (const int32_t rc = ObjectName(base, usr, record, *n, &text); rc != 0) return rc;
      break;
    }
  }

  const int32_t target = ops[3], length = ops[4];
  // For a numeric item and a decimal target, ops[4] is the target's precision. A conversion that
  // does not fit yields ERR_RESULT_LONGER_15000_BYTES.
  if (numeric && !character) {
    if (!decimal_fits(target, length)) return ERR_INDEX_OR_IMAGE_MISSING;
    return int_to_decimal(storage, value_descriptor{target, length}, number) == 0
               ? 0
               : ERR_RESULT_LONGER_15000_BYTES;
  }
  // A number written into a character target becomes its decimal digits, e.g. 42 gives "42".
  if (numeric) text = std::to_string(number);
  // A character target takes length + 1 bytes: a zero byte, then `length` blank-padded bytes. Text
  // longer than length is rejected, not cut; e.g. length 5 and "N" give 0,'N' and four blanks.
  if (!fits(target, int64_t{length} + 1)) return ERR_INDEX_OR_IMAGE_MISSING;
  if (static_cast<int64_t>(text.size()) > length) return ERR_VALUE_TOO_LONG_TARGET;
  storage[static_cast<size_t>(target)] = 0;
  std::memset(&storage[static_cast<size_t>(target) + 1], ' ', static_cast<size_t>(length));
  std::memcpy(&storage[static_cast<size_t>(target) + 1], text.data(), text.size());
  if (character && ops[5] >= 0) {
    // The text length is stored as a decimal of as many digits as `length` has, e.g. 3 digits for
    // length 128.
    const value_descriptor field{ops[5], digits_of_int(length)};
    if (!decimal_fits(ops[5], field.precision)) return ERR_INDEX_OR_IMAGE_MISSING;
    int_to_decimal(storage, field, static_cast<int32_t>(text.size()));
  }
  return 0;
}

}  // namespace interp
