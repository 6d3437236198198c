// DSDiagReq (see diagnostics_records.h).
#include "request/info/diagnostics_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interp/conditions.h"
#include "interp/diagnostics.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/info/diagnostics_texts.h"
#include "request/info/sql_state.h"

namespace {

constexpr int32_t kOriginRoom = 64;
// The condition record's words: the USR DIA_* fields from DIA_NEXT.
constexpr int32_t kRecordWords = USR_DIA_SUBSTITUTION - USR_DIA_NEXT + 1;

constexpr int32_t Rec(int32_t usr_field) {
  return usr_field - USR_DIA_NEXT;
}

// A catalog name an item delivers: the look-up kind, the record's id word
// (and second number word), which of the two names, and the entry words
// of its (offset, length) pair.
struct NameItem {
  int32_t item, kind, id_field, second_field;
  bool second_name;
  int32_t entry_word;
};
constexpr NameItem kNameItems[] = {
    {12, -3, Rec(USR_DIA_TABLE_SYSID), 0, false, 11},
    {13, -3, Rec(USR_DIA_TABLE_SYSID), 0, true, 13},
    {14, -5, Rec(USR_DIA_TABLE_SYSID), Rec(USR_DIA_COLUMN_NUMBER), false, 15},
    {16, -4, Rec(USR_DIA_TRIGGER_SYSID), 0, false, 32},
    {17, -4, Rec(USR_DIA_TRIGGER_SYSID), 0, true, 34},
    {19, -4, Rec(USR_DIA_ROUTINE_SYSID), 0, false, 19},
    {20, -4, Rec(USR_DIA_ROUTINE_SYSID), 0, true, 21},
    {21, -8, Rec(USR_DIA_ROUTINE_SYSID), 0, false, 44},
    {22, -6, Rec(USR_DIA_ROUTINE_SYSID), Rec(USR_DIA_PARAMETER_NUMBER), false, 27},
    {24, -4, Rec(USR_DIA_CONSTRAINT_SYSID), 0, false, 38},
    {25, -4, Rec(USR_DIA_CONSTRAINT_SYSID), 0, true, 40},
};

bool Refused(int32_t item) {
  return item < 9 || item > 38 || (item >= 26 && item <= 32);
}

// The SQLSTATE of a condition's native code: a user condition's "45000",
// a packed one's own, else the translation map's.
std::string StateOf(int32_t native) {
  char s[5];
  if (native == ERR_UNHANDLED_USER_DEFINED_CONDITION) return "45000";
  if (interp::IsPackedState(native) && interp::UnpackSqlState(native, s) == 0)
    return std::string(s, 5);
  std::memcpy(s, "00000", 5);
  DSSqlState(native, 0, 0, s);
  return std::string(s, 5);
}

// The texts of one reply, appended behind the entries.
class TextArea {
 public:
  TextArea(char* at, int64_t room) : at_(at), room_(room) {}
  // The text appended with its (offset, length) in pair[0], pair[1]; false
  // when it does not fit.
  bool Put(const std::string& text, int32_t* pair) {
    if (used_ + static_cast<int64_t>(text.size()) > room_) return false;
    std::memcpy(at_ + used_, text.data(), text.size());
    pair[0] = static_cast<int32_t>(used_);
    pair[1] = static_cast<int32_t>(text.size());
    used_ += static_cast<int64_t>(text.size());
    return true;
  }
  int64_t used() const { return used_; }

 private:
  char* at_;
  int64_t room_;
  int64_t used_ = 0;
};

// The message of a condition: its code's lines with the substitution
// values in their "<%>" places, else the substitution text alone.
int32_t MessageOf(int32_t* base, int32_t usr, int32_t number, int32_t native, std::string* text) {
  char substitution[interp::kDiagTextMax];
  int32_t position = 0, length = 0;
  int32_t get[3] = {number, usr, 0};
  interp::DSGetDiagRecord(base, get, &position, &length, substitution);
  const std::string values_text(substitution, static_cast<size_t>(std::max(length, 0)));
  std::vector<std::string> lines;
  if (const int32_t rc = DiagMessageLines(
          base, interp::IsPackedState(native) ? ERR_DIAGNOSTICS_TEXTS_PACKED_CODE : native, &lines);
      rc < 0)
    return rc;
  text->clear();
  if (lines.empty()) {
    *text = values_text;
    std::replace(text->begin(), text->end(), DIAG_LINE_SEPARATOR, ' ');
    return 0;
  }
  const std::vector<std::string> values = DiagSubstitutionValues(values_text);
  size_t next = 0;
  for (const std::string& line : lines) {
    if (!text->empty() && !line.empty() && line[0] != ' ') *text += ' ';
    *text += DiagFillLine(line, values, &next);
  }
  return 0;
}

// Fills `entry` (46 words, cleared) with `item` (0: every item) of the
// condition `record` numbered `number`. 0 or the failure.
int32_t FillEntry(int32_t* base, int32_t usr, int32_t record, int32_t number, int32_t item,
                  int32_t* entry, TextArea* texts) {
  const int32_t native = Wd(base, record, DIAREC_NATIVE);
  for (int32_t i = item == 0 ? 9 : item; i <= (item == 0 ? 38 : item); ++i) {
    if (Refused(i)) continue;
    std::string text;
    int32_t pair = -1;
    switch (i) {
      case 9:
      case 10: {
        const int32_t w = Rec(i == 9 ? USR_DIA_CONDITION_NAME_LENGTH : USR_DIA_CURSOR_NAME_LENGTH);
        const int32_t n = Wd(base, record, w);
        // The embedded record's names are USR fields; an added record's
        // have the same layout.
        if (n > 0 && n <= kSqlMaxNameBytes)
          text.assign(reinterpret_cast<const char*>(&Wd(base, record, w + 1)),
                      static_cast<size_t>(n));
        pair = i == 9 ? 42 : 25;
        break;
      }
      case 33:
        entry[0] = interp::IsPackedState(native) ? ERR_DIAGNOSTICS_TEXTS_PACKED_CODE : native;
        break;
      case 36:
      case 37:
        if (const int32_t rc = MessageOf(base, usr, number, native, &text); rc < 0) return rc;
        pair = 1;
        break;
      case 38:
        text = StateOf(native);
        pair = 3;
        break;
      case 34:
      case 35: {
        const std::string state = StateOf(native);
        char origin[kOriginRoom];
        int32_t n = kOriginRoom;
        DSStdName(origin, 0, &n, state.data(), i == 34 ? 1 : 2);
        // A class or subclass the SQL standard does not define names its own.
        DSFeatureStd(origin, 0, &n, kOriginRoom, state.data(), i == 34 ? 1 : 2);
        text.assign(origin, static_cast<size_t>(std::clamp(n, 0, kOriginRoom)));
        pair = i == 34 ? 5 : 7;
        break;
      }
      default: {
        const NameItem* n = std::find_if(std::begin(kNameItems), std::end(kNameItems),
                                         [i](const NameItem& x) { return x.item == i; });
        if (n == std::end(kNameItems)) break;  // 11, 15, 18, 23: nothing to deliver
        const int32_t id = Wd(base, record, n->id_field);
        if (id == 0) break;
        std::string first, other;
        const int32_t second = n->second_field != 0 ? Wd(base, record, n->second_field) : 0;
        const int32_t rc = interp::DSCatalogNames(base, usr, n->kind, id, second, &first, &other);
        if (rc < 0) return rc;
        if (rc != 0) break;  // no such object any more: nothing delivered
        text = n->second_name ? other : first;
        pair = n->entry_word;
        break;
      }
    }
    if (pair >= 0 && !texts->Put(text, &entry[pair])) return ERR_DATA_AREA_FULL;
  }
  return 0;
}

int32_t Serve(int32_t* base, int32_t usr, int32_t* reply, int32_t words) {
  // The condition and item words belong to the request.
  if (words < 5) return ERR_ITEM_CODE_OUT_OF_RANGE;
  const int32_t capacity = reply[2], wanted = reply[3], item = reply[4];
  if (wanted < 0) return ERR_NO_DIAGNOSTICS_RECORDED;
  int32_t count = Wd(base, usr, USR_TOTAL_ERROR_COUNT);
  if (count <= 0) {
    const int32_t rc = Wd(base, usr, USR_RVEC_RCODE);
    if (rc == 0) return ERR_NO_DIAGNOSTICS_RECORDED;
    // The request failed without recording a condition: its code is
    // condition 1. The link to records kept for reuse stays.
    std::fill(&Wd(base, usr, USR_DIA_NEXT + 1), &Wd(base, usr, USR_DIA_NEXT) + kRecordWords, 0);
    Wd(base, usr, USR_DIA_ERROR_NUMBER) = 1;
    Wd(base, usr, USR_DIA_NATIVE_ERROR) = rc;
    count = 1;
  }
  // The conditions returned: those numbered 1 to the count (a chain may
  // hold records kept from earlier requests behind them).
  std::vector<std::pair<int32_t, int32_t>> conditions;  // number, record
  for (int32_t n = wanted == 0 ? 1 : wanted; n <= (wanted == 0 ? count : wanted) && n <= count; ++n)
    if (const int32_t r = interp::DSFindDiagRecord(base, usr, n); r != 0)
      conditions.push_back({n, r});
  if (conditions.empty()) return ERR_NO_DIAGNOSTICS_RECORDED;
  const int64_t n = static_cast<int64_t>(conditions.size());
  const int64_t fixed = DIAG_ENTRY_WORDS * n + DIAG_FIXED_WORDS;
  if (fixed > capacity) return ERR_DATA_AREA_FULL;
  if (item != 0 && Refused(item)) return ERR_ITEM_CODE_OUT_OF_RANGE;
  TextArea texts(reinterpret_cast<char*>(reply + fixed - 1), (capacity - fixed + 1) * 4);
  for (int64_t k = 0; k < n; ++k) {
    int32_t* entry = reply + DIAG_FIRST_ENTRY - 1 + DIAG_ENTRY_WORDS * k;
    std::fill(entry, entry + DIAG_ENTRY_WORDS, 0);
    const int32_t rc = FillEntry(base, usr, conditions[static_cast<size_t>(k)].second,
                                 conditions[static_cast<size_t>(k)].first, item, entry, &texts);
    if (rc != 0) return rc;
  }
  reply[0] = static_cast<int32_t>(fixed - 1 + (texts.used() + 3) / 4);
  reply[1] = static_cast<int32_t>(fixed);
  reply[5] = static_cast<int32_t>(n);
  reply[6] = DIAG_ENTRY_WORDS;
  reply[7] = DIAG_FIRST_ENTRY;
  return 0;
}

}  // namespace

void DSDiagReq(int32_t* base, int32_t* params, int32_t* reply, int32_t words) {
  const int32_t status = Serve(base, params[1], reply, words);
  params[0] = status;
  if (status != 0) {
    reply[0] = 3;
    reply[1] = 0;
  }
}
