// Codes 46, 53 and 70 on the client's side (information.h).
#include "client/information.h"

#include <algorithm>

#include "client/status.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

// Code 46: the data area from word 6 (its used words, where the text area
// begins less one, its capacity), four words a record from word 9.
constexpr int32_t kTextsUsed = 6;
constexpr int32_t kTextsStart = 7;
constexpr int32_t kTextsCapacity = 8;
constexpr int32_t kTextsRecords = 9;
constexpr int32_t kTextsFixedWords = 5;
// Code 53: words 8 (the reply's data words), 10 (the capacity), 11 to 15
// (code, -1, text length, severity, -1), the text from word 16.
constexpr int32_t kMessageData = 8;
constexpr int32_t kMessageCapacity = 10;
constexpr int32_t kMessageCode = 11;
constexpr int32_t kMessageLength = 13;
constexpr int32_t kMessageSeverity = 14;
constexpr int32_t kMessageText = 16;
constexpr int32_t kMessageFixedWords = 7;
constexpr int32_t kMessageHeaderWords = 9;
// Code 70: word 5 the reply's words from word 5, word 7 the capacity, word
// 8 the number or argument, a text from word 9.
constexpr int32_t kInfoReplyWords = 5;
constexpr int32_t kInfoCapacity = 7;
constexpr int32_t kInfoArgument = 8;
constexpr int32_t kInfoText = 9;
constexpr int32_t kInfoFixedWords = 4;
constexpr int32_t kInfoDataFrom = 3;  // word 8 counted from word 5

constexpr int32_t kMoreRecords = 1;
constexpr int32_t kMaxWords = 1 << 20;

int32_t InformationWords(int64_t bytes) {
  return static_cast<int32_t>((bytes + 3) / 4);
}

}  // namespace

Message RecordTextsRequest(int32_t usr, int32_t stm, int32_t words) {
  Message m(kCodeDiagnosticTexts, kTextsUsed - 1 + words);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kTextsCapacity, words);
  return m;
}

int32_t DecodeRecordTexts(const Message& reply, std::vector<RecordText>* out) {
  out->clear();
  const int32_t start = reply.Word(kTextsStart);
  if (reply.Word(kTextsUsed) == 0) return 0;
  if (start < 4 || (start - 4) % 4 != 0 || !reply.Holds(kTextsUsed, start))
    return ERR_SERVER_REPLY_NOT_REQUEST;
  const int32_t count = (start - 4) / 4;
  const int32_t area = kTextsUsed + start;
  const int64_t bytes = (int64_t{reply.words()} - (area - 1)) * 4;
  int32_t from = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = kTextsRecords + 4 * k;
    const int32_t end = reply.Word(r + 2);
    // Records the area could not hold are left cleared.
    if (reply.Word(r) == 0 && end == 0) break;
    if (end < from || end > bytes) return ERR_SERVER_REPLY_NOT_REQUEST;
    RecordText t;
    t.code = reply.Word(r);
    t.second = reply.Word(r + 1);
    t.severity = reply.Word(r + 3);
    t.text = reply.Text(area, end).substr(static_cast<size_t>(from));
    from = end;
    out->push_back(std::move(t));
  }
  return 0;
}

Message CodeMessageRequest(int32_t usr, int32_t code, int32_t severity_argument,
                           int32_t message_argument, int32_t words) {
  Message m(kCodeMessageText, kMessageData - 1 + words);
  m.SetWord(kWordSession, usr);
  m.SetWord(5, code);
  m.SetWord(6, severity_argument);
  m.SetWord(7, message_argument);
  m.SetWord(kMessageCapacity, words);
  return m;
}

int32_t DecodeCodeMessage(const Message& reply, CodeMessage* out) {
  *out = CodeMessage{};
  const int32_t length = reply.Word(kMessageLength);
  if (length < 0 || !reply.Holds(kMessageText, InformationWords(length)))
    return ERR_SERVER_REPLY_NOT_REQUEST;
  out->code = reply.Word(kMessageCode);
  out->severity = reply.Word(kMessageSeverity);
  out->text = reply.Text(kMessageText, length);
  out->cut = reply.Word(kWordStatus) == 1;
  return 0;
}

Message ServerInformationRequest(int32_t usr, int32_t kind, int32_t words, int32_t argument,
                                 const std::string& text) {
  const int32_t capacity = std::max(words, kInfoDataFrom + 1 + InformationWords(std::ssize(text)));
  Message m(kCodeServerInformation, kInfoFixedWords + capacity);
  m.SetWord(kWordStatus, kind);
  m.SetWord(kWordSession, usr);
  m.SetWord(kInfoCapacity, capacity);
  m.SetWord(kInfoArgument, argument);
  if (!text.empty()) m.SetText(kInfoText, text);
  return m;
}

std::string ServerInformation::text() const {
  if (words.empty() || words[0] <= 0) return "";
  const size_t room = (words.size() - 1) * 4;
  const size_t n = std::min(static_cast<size_t>(words[0]), room);
  std::string t(n, '\0');
  for (size_t k = 0; k < n; ++k)
    t[k] = static_cast<char>((words[1 + k / 4] >> (8 * (k % 4))) & 0xFF);
  return t;
}

int32_t DecodeServerInformation(const Message& reply, ServerInformation* out) {
  *out = ServerInformation{};
  out->status = reply.Word(kWordStatus);
  const int32_t n = reply.Word(kInfoReplyWords);
  if (out->status != 0) return 0;
  if (n < kInfoDataFrom || !reply.Holds(kInfoReplyWords, n)) return ERR_SERVER_REPLY_NOT_REQUEST;
  for (int32_t k = kInfoArgument; k < kInfoReplyWords + n; ++k) out->words.push_back(reply.Word(k));
  return 0;
}

int32_t RecordTexts(Session* session, std::vector<RecordText>* out, int32_t stm) {
  out->clear();
  if (!session->connected()) return ERR_NOT_CONNECTED_SESSION_GONE;
  // More room while the area held only some of the records.
  for (int32_t words = 256; words <= kMaxWords; words *= 4) {
    Message m = RecordTextsRequest(session->usr(), stm, words);
    if (const int32_t rc = session->Exchange(&m); rc != 0) return rc;
    const int32_t status = m.Word(kWordStatus);
    if (status == kMoreRecords && words * 4 <= kMaxWords) continue;
    if (status < 0) return status;
    if (m.words() < kTextsUsed - 1 + kTextsFixedWords - 1) return ERR_SERVER_REPLY_NOT_REQUEST;
    if (const int32_t rc = DecodeRecordTexts(m, out); rc != 0) return rc;
    return status;
  }
  return ERR_SERVER_REPLY_NOT_REQUEST;
}

int32_t MessageOf(Session* session, int32_t code, CodeMessage* out) {
  *out = CodeMessage{};
  if (!session->connected()) return ERR_NOT_CONNECTED_SESSION_GONE;
  for (int32_t words = 64; words <= kMaxWords; words *= 4) {
    Message m = CodeMessageRequest(session->usr(), code, -1, 0, words);
    if (const int32_t rc = session->Exchange(&m); rc != 0) return rc;
    const int32_t status = m.Word(kWordStatus);
    if (status < 0) return status;
    if (m.words() != m.Word(kMessageData) + kMessageFixedWords) return ERR_SERVER_REPLY_NOT_REQUEST;
    if (const int32_t rc = DecodeCodeMessage(m, out); rc != 0) return rc;
    // A text that filled the room may have been cut: ask with more.
    if (out->cut && words * 4 <= kMaxWords &&
        out->text.size() >= static_cast<size_t>(words - kMessageHeaderWords) * 4)
      continue;
    return status;
  }
  return ERR_SERVER_REPLY_NOT_REQUEST;
}

int32_t Information(Session* session, int32_t kind, ServerInformation* out, int32_t argument,
                    const std::string& text) {
  *out = ServerInformation{};
  if (!session->connected()) return ERR_NOT_CONNECTED_SESSION_GONE;
  int32_t words = 64;
  for (int32_t attempt = 0; attempt < 4; ++attempt) {
    Message m = ServerInformationRequest(session->usr(), kind, words, argument, text);
    if (const int32_t rc = session->Exchange(&m); rc != 0) return rc;
    const int32_t status = m.Word(kWordStatus);
    const int32_t need = m.Word(kInfoCapacity);
    if (status == ERR_DATA_AREA_FULL && need > words && need <= kMaxWords) {
      words = need;
      continue;
    }
    if (const int32_t rc = DecodeServerInformation(m, out); rc != 0) return rc;
    return status;
  }
  return ERR_DATA_AREA_FULL;
}

}  // namespace client
