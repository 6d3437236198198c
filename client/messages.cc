// The client's message table and the filling of its texts (messages.h).
#include "client/messages.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/comm_errors.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

struct MessageEntry {
  int32_t code;
  const char* text;
};

constexpr MessageEntry kMessages[] = {
#define E(code, name, text) {code, text},
#include "platform/error_numbers.def"
#undef E
};

constexpr bool SortedByCode() {
  for (size_t i = 1; i < std::size(kMessages); ++i)
    if (kMessages[i - 1].code >= kMessages[i].code) return false;
  return true;
}
static_assert(SortedByCode(), "error_numbers.def lists each code once, in ascending order");

constexpr std::string_view kPlace = "<%>";

}  // namespace

std::string MessageTemplate(int32_t code) {
  // A communication or server error the communication table holds takes its
  // text from there; error_numbers.def gives such a code "".
  if (IsCommunicationError(code)) {
    char area[COMM_ERROR_TEXT_ROOM];
    char state[5];
    int32_t length = 0, flags = 0;
    comm_error_lookup(std::span<char>(area, sizeof area), 0, sizeof area, &length, state, &flags,
                      code);
    if (length > 0) {
      // The communication table marks its places with a lone "%".
      std::string text;
      for (int32_t i = 0; i < length; ++i)
        text += area[i] == '%' ? std::string(kPlace) : std::string(1, area[i]);
      return text;
    }
  }
  const auto* end = std::end(kMessages);
  const auto* at = std::lower_bound(std::begin(kMessages), end, code,
                                    [](const MessageEntry& e, int32_t c) { return e.code < c; });
  return at != end && at->code == code ? at->text : "";
}

std::vector<std::string> ParameterValues(const std::string& text) {
  // An item begins with a capital letter and a tab, at the text's start or
  // after a separator.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const bool separated = i == 0 || text[i - 1] == '\xFF' || text[i - 1] == ' ';
    if (separated && std::isupper(static_cast<unsigned char>(text[i])) && text[i + 1] == '\t')
      starts.push_back(i);
  }
  std::vector<std::string> values;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t from = starts[k] + 2;
    size_t to = k + 1 < starts.size() ? starts[k + 1] - 1 : text.size();
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\xFF' || text[to - 1] == '\0'))
      --to;
    values.push_back(text.substr(from, to - from));
  }
  return values;
}

std::string MessageText(int32_t code, const std::vector<std::string>& values) {
  std::string text = MessageTemplate(code);
  if (text.empty()) text = "Code " + std::to_string(code);
  size_t next = 0;
  for (size_t at = text.find(kPlace); at != std::string::npos; at = text.find(kPlace, at)) {
    if (next >= values.size()) {
      // A place without a value goes with a blank beside it.
      const bool blank_after = at + kPlace.size() < text.size() && text[at + kPlace.size()] == ' ';
      const bool blank_before = !blank_after && at > 0 && text[at - 1] == ' ';
      text.erase(blank_before ? at - 1 : at, kPlace.size() + (blank_after || blank_before ? 1 : 0));
      continue;
    }
    const std::string& value = values[next++];
    text.replace(at, kPlace.size(), value);
    at += value.size();
  }
  for (size_t k = next; k < values.size(); ++k) text += (k == next ? ": " : ", ") + values[k];
  return text;
}

namespace {

// Whether `message` is `text` with its places filled: it begins as the
// text does up to its first place, and the text's pieces between and
// after the places follow in their order (a text that begins with its
// place has no head to tell a filled message from a bare value by).
bool FilledFrom(const std::string& text, const std::string& message) {
  size_t piece_end = text.find(kPlace);
  size_t at = std::min(piece_end, text.size());
  if (message.compare(0, at, text, 0, at) != 0) return false;
  while (piece_end != std::string::npos) {
    const size_t from = piece_end + kPlace.size();
    piece_end = text.find(kPlace, from);
    // The piece without its blanks, which a place left empty may take.
    std::string piece =
        text.substr(from, piece_end == std::string::npos ? std::string::npos : piece_end - from);
    piece.erase(0, std::min(piece.find_first_not_of(' '), piece.size()));
    piece.erase(std::min(piece.find_last_not_of(' ') + 1, piece.size()));
    if (piece.empty()) continue;
    at = message.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

}  // namespace

std::string ConditionText(const Condition& c) {
  std::vector<std::string> values = ParameterValues(c.message);
  if (values.empty() && !c.message.empty()) {
    // A text the server filled from its own message, or a routine's
    // condition text, is shown as it is; else the message is the
    // condition's values with their separators blanked, taken as one value.
    const std::string text = MessageTemplate(c.native_error);
    if (text.empty() || FilledFrom(text, c.message)) return c.message;
    std::string value = c.message;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    values.push_back(value);
  }
  return MessageText(c.native_error, values);
}

std::vector<int32_t> MessageCodes() {
  std::vector<int32_t> codes;
  // The communication table's codes are listed from the table, whose texts
  // they take.
  for (const MessageEntry& e : kMessages)
    if (!IsCommunicationError(e.code) || *e.text != '\0') codes.push_back(e.code);
  int32_t cursor = 0, code = 0;
  char state[5];
  while (comm_error_next(&code, std::span<char>(state, 5), 0, &cursor) == 0) codes.push_back(code);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace client
