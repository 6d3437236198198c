// DSDiagText (code 46), DSDiagInfo (code 53) and the message text pieces
// the diagnostics requests share (see diagnostics_texts.h).
#include "request/info/diagnostics_texts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "interp/conditions.h"
#include "interp/diagnostics.h"
#include "interp/message_statements.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/request_dispatcher.h"

namespace {

constexpr int32_t kMoreRecords = 1;
constexpr int32_t kMaxLines = 1000;
constexpr int32_t kSourceId = 1;
constexpr int32_t kKernelTextArgument = 1;

std::string Trimmed(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s, n);
}

std::string Blanks(int32_t n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// The severity of `code` with the severity statement's banner and text; the
// statement's status (negative: failed).
struct Severity {
  int32_t status = 0, raw = 0, value = 0;  // raw: as the statement answers
  char banner[26] = {}, text[40] = {};
};
Severity SeverityOf(int32_t* base, int32_t code, int32_t argument) {
  Severity s;
  int32_t block[4] = {0, kSourceId, code, argument};
  interp::DSMosSeverity(base, block, s.banner, s.text, &s.raw);
  s.status = block[0];
  s.value = s.raw >= 1 && s.raw <= 5 ? s.raw : 6;
  return s;
}

// A record's message lines, each cut into pieces of at most 70 characters
// behind nine blanks, every line ended by the separator.
void AppendCutLines(const std::vector<std::string>& lines, const std::vector<std::string>& values,
                    std::string* out) {
  size_t next = 0;
  for (const std::string& line : lines) {
    const std::string filled = DiagFillLine(line, values, &next);
    size_t at = 0;
    do {
      *out += Blanks(DIAG_LINE_INDENT);
      *out += filled.substr(at, DIAG_LINE_CUT);
      *out += DIAG_LINE_SEPARATOR;
      at += DIAG_LINE_CUT;
    } while (at < filled.size());
  }
}

}  // namespace

std::string DiagSeverityWord(int32_t severity) {
  static constexpr const char* kWords[] = {"message ",     "warning ",        "error ",
                                           "fatal error ", "internal error ", "code "};
  return kWords[severity >= 1 && severity <= 6 ? severity - 1 : 5];
}

std::vector<std::string> DiagSubstitutionValues(const std::string& text) {
  std::vector<std::string> values;
  if (text.empty()) return values;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(DIAG_LINE_SEPARATOR, from);
    values.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return values;
    from = at + 1;
  }
}

std::string DiagFillLine(const std::string& line, const std::vector<std::string>& values,
                         size_t* next) {
  static constexpr std::string_view kMark = "<%>";
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t at = line.find(kMark, from);
    if (at == std::string::npos) break;
    out.append(line, from, at - from);
    if (*next < values.size()) {
      out += values[(*next)++];
    } else {
      out += kMark;
    }
    from = at + kMark.size();
  }
  out.append(line, from, std::string::npos);
  return out;
}

int32_t DiagMessageLines(int32_t* base, int32_t code, std::vector<std::string>* lines) {
  lines->clear();
  for (int32_t n = 1; n <= kMaxLines; ++n) {
    char line[80];
    // The argument word is 1: the kernel's own texts (a thread without
    // the message statement, and -18009 always) answer no other, so that
    // a condition -18009 had no text here while GET DIAGNOSTICS read it.
    int32_t block[4] = {n, kSourceId, code, kKernelTextArgument};
    interp::DSMosMessage(base, block, line);
    if (block[0] < 0) return block[0];
    if (block[0] != 0) break;
    lines->push_back(Trimmed(line, sizeof line));
  }
  return 0;
}

void DSDiagText(int32_t* base, int32_t* block, int32_t /*words*/) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  const int32_t cha = w(3), usr = w(4), object = w(5);
  w(6) = 0;
  const bool session = RequestChannelSession(base, cha, usr);
  if (!session ||
      (object != 0 && !AnySessionStatement(base, usr, [&](int32_t s) { return s == object; }))) {
    w(3) = DSBadHandle(base, session ? usr : 0);
    return;
  }
  const int64_t count = std::max(Wd(base, usr, USR_TOTAL_ERROR_COUNT), 1);
  const int64_t capacity = w(8);
  const int64_t header = 4 * count + 5;
  if (header >= capacity) {
    w(3) = kMoreRecords;
    return;
  }
  w(7) = static_cast<int32_t>(header - 1);
  // Records from word 9; the text area from word 6 + word 7. The records
  // not reached stay cleared.
  int32_t* records = &w(9);
  std::fill(records, records + 4 * count, 0);
  char* area = reinterpret_cast<char*>(&w(6) + header - 1);
  const int64_t room = (capacity - header) * 4;
  int64_t used = 0;
  int32_t status = 0;
  int32_t number = 1;
  for (int64_t r = 0; r < count && number != 0; ++r) {
    char substitution[interp::kDiagTextMax];
    int32_t position = 0, length = 0;
    int32_t get[3] = {number, usr, 0};
    const int32_t record = interp::DSFindDiagRecord(base, usr, number);
    interp::DSGetDiagRecord(base, get, &position, &length, substitution);
    number = get[0];
    const int32_t code = get[2];
    const Severity s = SeverityOf(base, code, 0);
    if (s.status < 0) {
      status = s.status;
      break;
    }
    std::string text(s.banner, 9);
    // An unset code (a packed SQLSTATE the request left without a
    // condition) is shown as -14043, as a condition's is.
    text += DiagSeverityWord(s.value) +
            std::to_string(interp::IsPackedState(code) ? ERR_DIAGNOSTICS_TEXTS_PACKED_CODE : code);
    if (record != 0 && Wd(base, usr, USR_TOTAL_ERROR_COUNT) > 0) {
      const int32_t routine = Wd(base, record, USR_DIA_ROUTINE_SYSID - USR_DIA_NEXT);
      std::string schema, name;
      if (routine != 0 && interp::DSCatalogNames(base, usr, -4, routine, 0, &schema, &name) == 0 &&
          !name.empty())
        text += " in function " + name;
      if (code == ERR_DIAGNOSTICS_TEXTS_PACKED_CODE) {
        const int32_t n = Wd(base, record, USR_DIA_CONDITION_NAME_LENGTH - USR_DIA_NEXT);
        if (n > 0 && n <= kSqlMaxNameBytes)
          text += ": " + std::string(reinterpret_cast<const char*>(
                                         &Wd(base, record, USR_DIA_CONDITION_NAME - USR_DIA_NEXT)),
                                     static_cast<size_t>(n));
      }
    }
    if (code == ERR_DELETE_FAILED) text += ":      " + std::to_string(position);
    text += DIAG_LINE_SEPARATOR;
    std::vector<std::string> lines;
    if (const int32_t rc = DiagMessageLines(base, code, &lines); rc < 0) {
      status = rc;
      break;
    }
    AppendCutLines(lines,
                   DiagSubstitutionValues(std::string(substitution, static_cast<size_t>(length))),
                   &text);
    if (used + static_cast<int64_t>(text.size()) > room) {
      status = kMoreRecords;
      break;
    }
    std::memcpy(area + used, text.data(), text.size());
    used += static_cast<int64_t>(text.size());
    records[4 * r] = code;
    records[4 * r + 1] = position;
    records[4 * r + 2] = static_cast<int32_t>(used);
    records[4 * r + 3] = s.value;
  }
  w(3) = status;
  w(6) = static_cast<int32_t>(header - 1 + (used + 3) / 4);
}

void DSDiagInfo(int32_t* base, int32_t* block, int32_t /*words*/) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  w(8) = 0;
  if (KernelSys(base) == 0) {
    w(3) = DSBadHandle(base, 0);
    return;
  }
  const int32_t capacity = w(10);
  if (capacity < 9) {
    // Not even the fixed words of the answer fit.
    w(3) = ERR_DATA_AREA_FULL;
    return;
  }
  const int32_t asked = w(5), argument = w(6), message_argument = w(7);
  int32_t code = asked;
  Severity s = SeverityOf(base, code, argument);
  while (s.status >= 0 && s.raw == 0 && argument < 0 && code < -1100) {
    // A code of a family without a message of its own: the family's
    // general message, (code rem 100) - 1000.
    code = code % 100 - 1000;
    s = SeverityOf(base, code, argument);
  }
  if (s.status < 0) {
    w(3) = s.status;
    return;
  }
  const bool packed = interp::IsPackedState(asked);
  std::vector<std::string> lines;
  lines.push_back(Trimmed(s.banner, 20) + " " + DiagSeverityWord(s.value) +
                  std::to_string(packed ? ERR_DIAGNOSTICS_TEXTS_PACKED_CODE : asked));
  if (const std::string name = Trimmed(s.text, sizeof s.text); !name.empty())
    lines.back() += " in function " + name;
  for (int32_t n = 1; n <= kMaxLines; ++n) {
    char line[80];
    int32_t get[4] = {n, kSourceId, code, message_argument};
    interp::DSMosMessage(base, get, line);
    if (get[0] != 0) break;
    lines.push_back(Blanks(DIAG_LINE_INDENT) + Trimmed(line, sizeof line));
  }
  const size_t room = static_cast<size_t>(capacity - 9) * 4;
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    text += lines[k];
    // A packed SQLSTATE follows the first message line, or the first line
    // when the code has no message.
    if (packed && k == std::min<size_t>(1, lines.size() - 1)) {
      text += " '00000'";
      // Filled only when the quotes fit the room whole.
      if (text.size() < room) {
        const uint32_t digits = static_cast<uint32_t>(asked) & 0x3FFFFFFFu;
        for (int32_t d = 0; d < 5; ++d) {
          const uint32_t v = (digits >> (6 * d)) & 63u;
          if (v > 35) break;
          text[text.size() - 6 + static_cast<size_t>(d)] =
              static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
        }
      }
    }
    text += DIAG_LINE_SEPARATOR;
  }
  const size_t length = std::min(text.size(), room);
  std::memcpy(&w(16), text.data(), length);
  w(3) = length == room ? 1 : 0;
  w(9) = 8;
  w(11) = asked;
  w(12) = -1;
  w(13) = static_cast<int32_t>(length);
  w(14) = s.value;
  w(15) = -1;
  w(8) = (static_cast<int32_t>(length) - 1) / 4 + 9;
}
