// The SQLSTATE translation map: the server's own codes by SQLSTATE, the
// syntax-error range, and the communication errors -21001 to -21499 from the
// platform's table. Built once, read only afterwards.
#include "request/info/sql_state.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/comm_errors.h"
#include "platform/error_numbers.h"

namespace {

// kNone: an entry without origin text (the communication errors).
enum Origin : uint8_t { kIso = 0, kZavor = 1, kNone = 2 };
// Indexed by Origin. It has no text for kNone, so DSStdName indexes it only with entries that
// FindState can return, and FindState skips kNone code entries.
const char* const kOriginText[] = {"ISO 9075", "ZAVOR"};

// One SQLSTATE with its origin and the native codes that translate to it; the constructor puts
// each code separately.
struct StateCodes {
  const char* state;
  Origin origin;
  std::initializer_list<int32_t> codes;
};

// The single codes by SQLSTATE, in the order the map is filled (a later entry
// of the same code replaces an earlier one).
const StateCodes kStateCodes[] = {
    {"00000", kIso, {91}},
    {"01004", kIso, {54, ERR_STRING_DATA_01004}},
    {"01005", kIso, {55}},
    {"01006", kIso, {56}},
    {"01007", kIso, {57}},
    {"01008", kIso, {58}},
    {"02000", kIso, {100}},
    {"07001",
     kIso,
     {ERR_VALUES_GIVEN_NOT_MATCH_STATEMENT_PARAMETERS_14611,
      ERR_VALUES_GIVEN_NOT_MATCH_STATEMENT_PARAMETERS_14331}},
    {"07002", kIso, {ERR_TARGETS_GIVEN_NOT_MATCH}},
    {"07003", kIso, {ERR_CURSOR_QUERY_NOT_EXECUTABLE, ERR_CURSOR_QUERY_NOT_PREPARED}},
    {"07004", kIso, {ERR_VALUES_REQUIRED_STATEMENT_PARAMETERS}},
    {"07005", kIso, {ERR_ROW_ID_PAIR_UNSET, ERR_PREPARED_STATEMENT_NOT_CURSOR_QUERY_14045}},
    {"07006",
     kIso,
     {ERR_RESTRICTED_DATA_TYPE_ATTRIBUTE_VIOLATION_10208, ERR_INTERNAL_TYPE_ATTRIBUTE_VIOLATION}},
    {"07007", kIso, {ERR_TARGETS_REQUIRED_STATEMENT_RESULTS}},
    {"07008", kIso, {ERR_INVALID_DESCRIPTOR_COUNT}},
    {"07009", kIso, {ERR_INVALID_DESCRIPTOR_INDEX}},
    {"0700F", kIso, {ERR_INVALID_DATA_TARGET}},
    {"08001", kIso, {ERR_UNABLE_ESTABLISH_CONNECTION, ERR_DATABASE_NAME_DIFFERS_DATABASE}},
    {"08002", kIso, {ERR_CONNECTION_NAME_USE}},
    {"08003", kIso, {ERR_CONNECTION_NOT_EXIST, ERR_NOT_CONNECTED}},
    {"08004",
     kIso,
     {ERR_ZAVOR_LOGINS_CURRENTLY_DISABLED, ERR_SERVER_REJECTED_CONNECTION_18105,
      ERR_SERVER_REJECTED_CONNECTION_18106, ERR_ACCESS_DENIED_ZAVOR_MULTIUSER,
      ERR_MULTIUSER_SYSTEM_NOT_STARTED}},
    {"08006", kIso, {ERR_CONNECTION_FAILURE}},
    {"09000", kIso, {ERR_TRIGGERED_ACTION_EXCEPTION}},
    {"0A000",
     kIso,
     {ERR_DATA_TYPE_MAPPED_OLDER, ERR_FEATURE_NOT_SUPPORTED_18018, ERR_FEATURE_NOT_SUPPORTED_18512,
      ERR_FEATURE_NOT_SUPPORTED_18514, ERR_FEATURE_NOT_SUPPORTED_18513}},
    {"0B000", kIso, {ERR_INVALID_TRANSACTION_INITIATION}},
    {"0K000", kIso, {ERR_RESIGNAL_NO_HANDLER_ACTIVE}},
    {"0W000", kIso, {ERR_STATEMENT_NOT_ALLOWED_WHILE}},
    {"21000", kIso, {ERR_CARDINALITY_VIOLATION_MORE_ROW, ERR_ROW_BREAKS_CONSTRAINT}},
    {"22001", kIso, {ERR_STRING_DATA_22001, ERR_LITERAL_TOO_LONG, ERR_VALUE_TOO_LONG_TARGET}},
    {"22002",
     kIso,
     {ERR_NULL_VALUE_WITHOUT_INDICATOR_10222, ERR_NULL_VALUE_WITHOUT_INDICATOR_10221}},
    {"22003",
     kIso,
     {ERR_NUMERIC_VALUE_OUT_RANGE_10212, ERR_VALUE_LIES_BELOW_TYPE, ERR_VALUE_LIES_ABOVE_TYPE,
      ERR_NUMERIC_VALUE_OUT_RANGE_10200, ERR_NONZERO_VALUE_TOO_SMALL, ERR_DECIMAL_OVERFLOW_NEGATIVE,
      ERR_VALUE_OUT_RANGE_TARGET, ERR_DECIMAL_OVERFLOW_POSITIVE, ERR_NUMERIC_OVERFLOW,
      ERR_VALUE_LIES_OUTSIDE_RANGE}},
    {"22005",
     kIso,
     {ERR_ERROR_ASSIGNMENT_14303, ERR_ERROR_ASSIGNMENT_14302, ERR_ERROR_ASSIGNMENT_14301,
      ERR_ERROR_ASSIGNMENT_14315, ERR_RESULT_LONGER_15000_BYTES, ERR_ERROR_ASSIGNMENT_10211,
      ERR_ERROR_ASSIGNMENT_10207, ERR_INVALID_NATIONAL_CHARACTER, ERR_ERROR_ASSIGNMENT_14321,
      ERR_ERROR_ASSIGNMENT_14324, ERR_ERROR_ASSIGNMENT_14322, ERR_ERROR_ASSIGNMENT_10601,
      ERR_ERROR_ASSIGNMENT_14311}},
    {"22006", kIso, {ERR_INTERVAL_FORMAT_MALFORMED_TEXT, ERR_INTERVAL_FORMAT_INVALID_VALUE}},
    {"22007", kIso, {ERR_DATETIME_FORMAT_MALFORMED_TEXT, ERR_DATETIME_FORMAT_INVALID_VALUE}},
    {"22008",
     kIso,
     {ERR_INVALID_DATE_TIME_TIMESTAMP_TEXT_10321, ERR_DATE_TIME_TIMESTAMP_OUT,
      ERR_INVALID_DATE_TIME_TIMESTAMP_VALUE}},
    {"22011", kIso, {ERR_NEGATIVE_SUBSTRING_LENGTH}},
    {"22012", kIso, {ERR_DIVISION_ZERO_10202, ERR_DECIMAL_DIVISION_BY_ZERO}},
    {"22015",
     kIso,
     {ERR_INVALID_INTERVAL_22015, ERR_INTERVAL_OUT_RANGE, ERR_INVALID_INTERVAL_VALUE}},
    {"22018",
     kIso,
     {ERR_TEXT_NOT_VALID_NUMBER, ERR_CHARACTER_TARGET_CHARACTER_SET,
      ERR_INVALID_CHARACTER_VALUE_CAST}},
    {"22019", kIso, {ERR_ESCAPE_CHARACTER_EXACTLY_CHARACTER}},
    {"22023", kIso, {ERR_INVALID_PARAMETER_22023}},
    {"22024", kIso, {ERR_UNTERMINATED_STRING}},
    {"22025", kIso, {ERR_INVALID_ESCAPE_SEQUENCE_LIKE}},
    {"22026", kIso, {ERR_BINARY_VALUE_SHORTER_TARGET}},
    {"22027", kIso, {ERR_TRIM_STRING_EXACTLY_CHARACTER}},
    {"23000",
     kIso,
     {ERR_VALUE_BREAKS_DOMAIN_CHECK, ERR_FOREIGN_KEY_ROWS_REFER, ERR_FOREIGN_KEY_NO_PARENT,
      ERR_INTEGRITY_CONSTRAINT_VIOLATION_12231, ERR_DUPLICATE_KEY_TABLE_HOLDS,
      ERR_NULL_VALUE_CANNOT_STORED, ERR_ROW_BREAKS_CHECK_CONSTRAINT,
      ERR_DUPLICATE_VALUE_UNIQUE_INDEX, ERR_UNIQUE_INDEX_OVER_DUPLICATES}},
    {"24000",
     kIso,
     {ERR_INVALID_CURSOR_STATE_14035, ERR_INVALID_CURSOR_STATE_14036, ERR_DELETE_FAILED,
      ERR_CURSOR_END, ERR_INVALID_CURSOR_STATE_14202, ERR_INVALID_CURSOR_STATE_14033,
      ERR_INVALID_CURSOR_STATE_14037, ERR_UPDATE_FAILED}},
    {"25000",
     kIso,
     {ERR_LEVEL_CANNOT_CHANGE_WHILE, ERR_INVALID_TRANSACTION_25000, ERR_NO_OPEN_TP,
      ERR_BACKUP_MODE_ALREADY, ERR_NO_TRANSACTION_ACTIVE, ERR_ROWCHK_READ_ONLY,
      ERR_BEGINNING_DICTIONARY_WORK_POSITIVE}},
    {"26000",
     kIso,
     {ERR_INVALID_SQL_STATEMENT_NAME_14101, ERR_INVALID_SQL_STATEMENT_NAME_14624,
      ERR_INVALID_SQL_STATEMENT_NAME_14034, ERR_INVALID_SQL_STATEMENT_NAME_14031,
      ERR_INVALID_SQL_STATEMENT_NAME_14032, ERR_INVALID_SQL_STATEMENT_NAME_14631}},
    {"27000", kIso, {ERR_TRIGGERED_DATA_CHANGE_VIOLATION}},
    {"28000",
     kIso,
     {ERR_INVALID_AUTHORIZATION_14314, ERR_AUTHORIZATION_REJECTED,
      ERR_INVALID_AUTHORIZATION_14006}},
    {"2E000", kIso, {ERR_INVALID_CONNECTION_NAME}},
    {"2F003", kIso, {ERR_PROHIBITED_SQL_STATEMENT_ATTEMPTED}},
    {"2F005", kIso, {ERR_FUNCTION_ENDED_WITHOUT_RETURN}},
    {"33000", kIso, {ERR_INVALID_SQL_DESCRIPTOR_NAME}},
    {"34000", kIso, {ERR_INVALID_CURSOR_NAME_14621, ERR_INVALID_CURSOR_NAME_14623}},
    {"35000", kIso, {ERR_NO_DIAGNOSTICS_RECORDED}},
    {"3C000", kIso, {ERR_AMBIGUOUS_CURSOR_NAME}},
    {"40001", kIso, {ERR_TRANSACTION_CONFLICT}},
    {"42000",
     kIso,
     {ERR_ROWCHK_NOT_DELETABLE, ERR_COLUMN_NAMED_TWICE, ERR_ROWCHK_BAD_PAIR, ERR_ROWCHK_OTHER_TABLE,
      ERR_CONTEXT_NOT_QUERY, ERR_ROWCHK_NOT_UPDATABLE, ERR_TABLE_VIEW_NOT_EXIST,
      ERR_USING_COLUMN_MISSING_OPERAND, ERR_NOT_TABLE_NAME_SCOPE, ERR_INCOMPATIBLE_OPERANDS,
      ERR_CASE_RESULTS_INCOMPATIBLE, ERR_INVALID_INTERVAL_LITERAL, ERR_TABLE_DOES_NOT_EXIST,
      ERR_COLUMN_NOT_EXIST, ERR_INDEX_EXISTS, ERR_NAME_USE, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN}},
    {"44000", kIso, {ERR_ROW_LIES_OUTSIDE_VIEW}},
    {"45000", kIso, {ERR_UNHANDLED_USER_DEFINED_CONDITION}},
    {"S1001",
     kZavor,
     {ERR_SESSION_STATEMENTS_EXCEED_SERVER, ERR_MEMORY_ALLOCATION_FAILURE, ERR_SQLPOOL_EXHAUSTED}},
};

// Codes from low to high inclusive translate to `state`; Find tries ranges only when the
// single-code map misses.
struct Range {
  int32_t low;
  int32_t high;
  const char* state;
  Origin origin;
};
// Each range needs an entry at the same position in StateMap::ranges_, because Find returns that
// entry by index.
const Range kRanges[] = {{ERR_SYNTAX_OR_ACCESS_LAST, ERR_SYNTAX_OR_ACCESS_FIRST, "42000", kIso}};

// Used by DSSqlState only when neither the map nor the failure kind gives a state; exactly five
// characters are copied, never the terminator.
constexpr char kPositiveDefault[] = "00000";
constexpr char kNegativeDefault[] = "S1000";

// Five state characters with no terminator, so every copy takes exactly five bytes.
struct Entry {
  char state[5];
  Origin origin;
};

class StateMap {
 public:
  // The fixed table goes in first and the communication errors after it, so a code that appears in
  // both keeps the communication error's state with the kNone origin.
  StateMap() {
    for (const StateCodes& s : kStateCodes) {
      for (int32_t code : s.codes) Put(code, s.state, s.origin);
    }
    int32_t cursor = 0;
    int32_t code = 0;
    char state[5];
    // Each call yields one code and its five-character state and advances `cursor`; the loop ends
    // at the first nonzero return.
    while (comm_error_next(&code, std::span<char>(state, 5), 0, &cursor) == 0) {
      Put(code, state, kNone);
    }
  }
  // An exact code wins over a range: a code inside the syntax range that also has its own entry
  // gets that entry's state.
  const Entry* Find(int32_t code) const {
    auto it = codes_.find(code);
    if (it != codes_.end()) return &it->second;
    for (const Range& r : kRanges) {
      // The pointer difference gives the matching range's index, which is also its index in
      // ranges_.
      if (code >= r.low && code <= r.high) return &ranges_[&r - kRanges];
    }
    return nullptr;
  }
  // Any entry whose state agrees with `sqlstate` in its first `n` characters.
  const Entry* FindState(const char* sqlstate, size_t n) const {
    // Hash-map order is unspecified, so when several entries share the compared prefix, which one
    // comes back is unspecified too. kNone entries are skipped because they have no origin text.
    for (const auto& [code, e] : codes_) {
      if (e.origin != kNone && std::memcmp(e.state, sqlstate, n) == 0) return &e;
    }
    // Range entries are compared only when no single-code entry matched.
    for (const Entry& e : ranges_) {
      if (std::memcmp(e.state, sqlstate, n) == 0) return &e;
    }
    return nullptr;
  }

 private:
  // operator[] inserts a new entry for a new code and reuses the existing one for a repeated code,
  // which is how a later put replaces an earlier one.
  void Put(int32_t code, const char* state, Origin origin) {
    Entry& e = codes_[code];
    std::memcpy(e.state, state, 5);
    e.origin = origin;
  }
  std::unordered_map<int32_t, Entry> codes_;
  // Holds one entry per kRanges element in the same order; a range added to kRanges needs its
  // state and origin here as well.
  Entry ranges_[std::size(kRanges)] = {{{'4', '2', '0', '0', '0'}, kIso}};
};

// Function-local static: it is built on the first call, and the language guarantees one
// construction even when threads race. It is only read afterwards.
const StateMap& Map() {
  static const StateMap map;
  return map;
}

// Warning number 6, numbers above 7 and negative numbers give nullptr, and DSSqlState then leaves
// sqlstate untouched.
const char* WarningState(int32_t warning) {
  switch (warning) {
    case 0:
      return "00000";
    case 1:
      return "01004";
    case 2:
      return "01003";
    case 3:
      return "01000";
    case 4:
      return "01005";
    case 5:
      return "01007";
    case 7:
      return "01002";
    default:
      return nullptr;
  }
}

// Consulted only for a nonzero code below 100 that the map does not hold; kinds outside 1 to 6
// fall through to the sign default.
const char* KindState(int32_t kind) {
  switch (kind) {
    case 1:
      return "08001";
    case 2:
      return "01002";
    case 3:
    case 6:
      return "40003";
    case 4:
    case 5:
      return "08006";
    default:
      return nullptr;
  }
}

}  // namespace

// The cases are tried in order: success by warning number, any code of 100 or more, the map, the
// failure kind, then the code's sign. For example, rc 55 is below 100 and the map gives 01005,
// while rc 100 takes the second case before the map is looked at.
void DSSqlState(int32_t rc, int32_t warning, int32_t kind, char* sqlstate) {
  const char* state = nullptr;
  if (rc == 0) {
    state = WarningState(warning);
    // Returns without writing, so the caller's buffer keeps whatever it held.
    if (state == nullptr) return;
  } else if (rc >= 100) {
    state = "02000";
  } else if (const Entry* e = Map().Find(rc)) {
    std::memcpy(sqlstate, e->state, 5);
    return;
  } else if ((state = KindState(kind)) == nullptr) {
    state = rc > 0 ? kPositiveDefault : kNegativeDefault;
  }
  std::memcpy(sqlstate, state, 5);
}

// The origin's length is reported whatever the room, so a caller can detect truncation by
// comparing the new *length with the room it passed.
void DSStdName(char* text, int32_t offset, int32_t* length, const char* sqlstate, int32_t mode) {
  if (mode != 1 && mode != 2) {
    *length = 0;
    return;
  }
  // Mode 1 compares the class, the first two characters; mode 2 compares the whole state.
  const Entry* e = Map().FindState(sqlstate, mode == 1 ? 2 : 5);
  // A state with no matching entry falls back to the kIso text.
  const char* origin = kOriginText[e != nullptr ? e->origin : kIso];  // never kNone
  const int32_t n = static_cast<int32_t>(std::strlen(origin));
  const int32_t room = std::max(*length, 0);
  char* out = text + offset;
  // The whole room is blanked before the copy, so room past the origin text stays blank; a
  // negative *length makes the room 0, and nothing is touched.
  std::memset(out, ' ', static_cast<size_t>(room));
  // For example, room 5 and an eight-character origin write the first five characters and set
  // *length to 8.
  std::memcpy(out, origin, static_cast<size_t>(std::min(n, room)));
  *length = n;
}

// Unlike DSStdName, the room is a separate argument, and *length is written only when a name is
// chosen; each early return leaves text and *length unchanged.
void DSFeatureStd(char* text, int32_t offset, int32_t* length, int32_t room, const char* feature,
                  int32_t kind) {
  static constexpr std::string_view kStandardFirst = "01234ABCDEFG";
  static constexpr std::string_view kPartDigits = "123456789ABCDEFZ";
  std::string name;
  if (kind == 1) {
    // For a class, both a first character from the list and an H mean the standard's own, so
    // nothing is written.
    if (kStandardFirst.find(feature[0]) != std::string_view::npos || feature[0] == 'H') return;
    name = "ZAVOR";
  } else if (kind == 2) {
    if (feature[0] == 'H') {
      // The second character picks a part by its position in kPartDigits, whose last character is
      // Z.
      const size_t part = kPartDigits.find(feature[1]);
      if (part == std::string_view::npos) {
        name = "ZAVOR";
      } else if (kPartDigits[part] == 'Z') {
        name = "ISO/IEC 9579";
      } else {
        // For example, feature H2 yields the name ending in 13249-2.
        name = std::string("ISO/IEC 13249-") + kPartDigits[part];
      }
    } else if (kStandardFirst.find(feature[0]) != std::string_view::npos) {
      return;
    } else {
      name = "ZAVOR";
    }
  } else {
    return;
  }
  const int32_t n = static_cast<int32_t>(name.size());
  const int32_t fits = std::max(room, 0);
  // The same blank-then-copy as DSStdName: the name is cut to the room, but *length is its full
  // length.
  std::memset(text + offset, ' ', static_cast<size_t>(fits));
  std::memcpy(text + offset, name.data(), static_cast<size_t>(std::min(n, fits)));
  *length = n;
}
