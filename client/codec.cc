// Request blocks and replies of the codes the client speaks (codec.h).
#include "client/codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"

namespace client {

namespace {

constexpr int32_t kHandshakeWords = 10;
constexpr int32_t kHandshakeBytes = 40;
constexpr int32_t kHandshakeMarker = -32;

// Connect block words (from its word 0) and the texts' start.
constexpr int32_t kConnectSize = 0;
constexpr int32_t kConnectCapacity = 2;
constexpr int32_t kConnectMode = 3;
constexpr int32_t kConnectIdentLength = 6;
constexpr int32_t kConnectPasswordLength = 7;
constexpr int32_t kConnectText = 9;
// Where 95 and 86 carry the block; 40's two names of 18 bytes in 20.
constexpr int32_t kConnectAt95 = 9;
constexpr int32_t kConnectAt86 = 6;
constexpr int32_t kNamesIdent = 6;
constexpr int32_t kNamesPassword = 11;
constexpr int32_t kNamesWords = 15;
constexpr int32_t kNameBytes = 18;

// Code 87: the list's length (from word 5), the pairs from word 8.
constexpr int32_t kSettingsLength = 5;
constexpr int32_t kSettingsPairs = 8;

// Description words (from its word 0 at reply word 7): the statement
// part's offset, and in the statement part the kind, its text positions,
// the two item counts, the names' and the cursor name's bytes; a record of
// nine words per item follows the statement part.
constexpr int32_t kDescStatementOffset = 4;
constexpr int32_t kDescStatementWords = 8;
constexpr int32_t kDescRecordWords = 9;
constexpr int32_t kDefaultDescriptionWords = 2048;

// Code 100: the reply data from word 5 (its count), its room in word 7,
// the condition and item asked in words 8 and 9; out, the conditions in
// word 10 and the entries of 46 words from word 13, the texts behind them
// as (byte offset, length) pairs into the text area.
constexpr int32_t kDiagData = 5;
constexpr int32_t kDiagRoom = 7;
constexpr int32_t kDiagCount = 10;
constexpr int32_t kDiagEntryWords = 46;
constexpr int32_t kDiagFirstEntry = kDiagData - 1 + 9;
constexpr int32_t kDiagFixedWords = 10;

int32_t Words(int64_t bytes) {
  return static_cast<int32_t>((bytes + 3) / 4);
}

}  // namespace

std::vector<uint8_t> EncodeHandshake(const std::string& database, int32_t low_level,
                                     int32_t high_level, int32_t client_value) {
  std::vector<uint8_t> p(kHandshakeBytes + database.size(), 0);
  const int32_t w[kHandshakeWords] = {static_cast<int32_t>(p.size()),
                                      kHandshakeMarker,
                                      0,
                                      low_level,
                                      high_level,
                                      0,
                                      0,
                                      0,
                                      client_value,
                                      static_cast<int32_t>(database.size())};
  for (int32_t k = 0; k < kHandshakeWords; ++k) store_be32(&p[4 * k], static_cast<uint32_t>(w[k]));
  std::memcpy(p.data() + kHandshakeBytes, database.data(), database.size());
  return p;
}

bool DecodeHandshake(const std::vector<uint8_t>& bytes, HandshakeReply* out) {
  if (bytes.size() < static_cast<size_t>(kHandshakeBytes)) return false;
  int32_t w[kHandshakeWords];
  for (int32_t k = 0; k < kHandshakeWords; ++k)
    w[k] = static_cast<int32_t>(load_be32(&bytes[4 * k]));
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (w[1] != kHandshakeMarker || w[0] != size || w[9] < 0 ||
      kHandshakeBytes + int64_t{w[9]} != size)
    return false;
  *out = {w[0], w[1], w[2], w[3], w[4],
          w[5], w[6], w[7], w[8], std::string(bytes.begin() + kHandshakeBytes, bytes.end())};
  return true;
}

Message ConnectRequest(int32_t code, const std::string& ident, const std::string& password,
                       int32_t mode) {
  if (code == kCodeConnectNames) {
    Message m(code, kNamesWords);
    std::string i = ident.substr(0, kNameBytes), p = password.substr(0, kNameBytes);
    i.resize(kNameBytes, ' ');
    p.resize(kNameBytes, ' ');
    m.SetText(kNamesIdent, i);
    m.SetText(kNamesPassword, p);
    return m;
  }
  const int32_t size =
      kConnectText + std::max(1, Words(static_cast<int64_t>(ident.size() + password.size())));
  const int32_t at = code == kCodeConnectBlock ? kConnectAt86 : kConnectAt95;
  Message m(code, at - 1 + size);
  m.SetWord(at + kConnectSize, size);
  m.SetWord(at + kConnectCapacity, size);
  m.SetWord(at + kConnectMode, mode);
  m.SetWord(at + kConnectIdentLength, static_cast<int32_t>(ident.size()));
  m.SetWord(at + kConnectPasswordLength, static_cast<int32_t>(password.size()));
  m.SetText(at + kConnectText, ident + password);
  return m;
}

Message SessionRequest(int32_t code, int32_t usr, int32_t word3) {
  Message m(code, 4);
  m.SetWord(kWordStatus, word3);
  m.SetWord(kWordSession, usr);
  return m;
}

Message SettingsRequest(int32_t usr, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  const int32_t n = static_cast<int32_t>(pairs.size());
  Message m(kCodeSettings, kSettingsPairs - 1 + 2 * n);
  m.SetWord(kWordSession, usr);
  // The pairs' positions count from word 5: 4, 6, ... below the length.
  m.SetWord(kSettingsLength, 3 + 2 * n);
  for (int32_t i = 0; i < n; ++i) {
    m.SetWord(kSettingsPairs + 2 * i, pairs[i].first);
    m.SetWord(kSettingsPairs + 2 * i + 1, pairs[i].second);
  }
  return m;
}

Message CloseRequest(int32_t usr, int32_t stm) {
  Message m(kCodeCloseStatement, 5);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  return m;
}

int32_t DefaultTranslationBytes(const std::string& text) {
  return static_cast<int32_t>(
      std::min<int64_t>(2 * static_cast<int64_t>(text.size()) + 256, int64_t{1} << 24));
}

Message PrepareRequest(int32_t usr, int32_t stm, const std::string& text,
                       const PrepareOptions& options) {
  // With escape clauses the text's words are followed by the room its
  // translation may need: the server writes it there, over the text.
  int64_t text_bytes = static_cast<int64_t>(text.size());
  if (options.escapes)
    text_bytes = std::max<int64_t>(text_bytes, options.translation_bytes > 0
                                                   ? options.translation_bytes
                                                   : DefaultTranslationBytes(text));
  const int32_t area_words = kAreaHeaderWords + Words(text_bytes);
  // The request is its description capacity plus six words, and the
  // prepare area lies inside it from word 10.
  const int32_t capacity =
      std::max(options.description_words > 0 ? options.description_words : kDefaultDescriptionWords,
               area_words + 3);
  Message m(kCodePrepare, capacity + 6);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kWordStatus, options.run_sets);
  m.SetWord(kPrepareCapacity, capacity);
  const int32_t a = kPrepareArea;
  m.SetWord(a + kAreaWords, area_words);
  m.SetWord(a + kAreaTextPosition, kAreaHeaderWords);
  m.SetWord(a + kAreaTextLength, static_cast<int32_t>(text.size()));
  m.SetWord(a + kAreaLayout, 7);
  m.SetWord(a + kAreaFlags, options.kind | (options.escapes ? kPrepareEscapes : 0) |
                                ((options.prefix_mode & 3) << kPreparePrefixShift));
  m.SetWord(a + kAreaHold, -1);
  m.SetWord(a + kAreaStrip, options.strip ? 2 : 0);
  m.SetWord(a + kAreaScroll, options.scrollable ? 1 : 0);
  m.SetText(a + kAreaHeaderWords, text);
  return m;
}

int32_t DecodeDescription(const Message& reply, StatementDescription* out) {
  *out = StatementDescription{};
  auto desc = [&](int64_t k) { return reply.Word(static_cast<int32_t>(kPrepareDescription + k)); };
  const int32_t s = desc(kDescStatementOffset);
  if (s < kDescStatementOffset + 1 ||
      !reply.Holds(kPrepareDescription, int64_t{s} + kDescStatementWords))
    return ERR_SERVER_REPLY_NOT_REQUEST;
  out->kind = desc(s);
  out->start = desc(s + 1);
  out->end = desc(s + 2);
  const int32_t columns = desc(s + 3), parameters = desc(s + 4);
  const int32_t names_bytes = desc(s + 5), cursor_bytes = desc(s + 6);
  if (columns < 0 || parameters < 0 || names_bytes < 0 || cursor_bytes < 0)
    return ERR_SERVER_REPLY_NOT_REQUEST;
  const int64_t records = int64_t{s} + kDescStatementWords;
  const int64_t names = records + kDescRecordWords * (int64_t{columns} + parameters);
  if (!reply.Holds(kPrepareDescription, names + Words(int64_t{names_bytes} + cursor_bytes)))
    return ERR_SERVER_REPLY_NOT_REQUEST;
  const std::string text =
      reply.Text(static_cast<int32_t>(kPrepareDescription + names), names_bytes + cursor_bytes);
  for (int32_t i = 0; i < columns + parameters; ++i) {
    const int64_t r = records + int64_t{kDescRecordWords} * i;
    ItemDescription item;
    const int32_t code = desc(r);
    // A negative code is a nullable item's; the lowest word negates to none.
    if (code == INT32_MIN) return ERR_SERVER_REPLY_NOT_REQUEST;
    item.type.code = code < 0 ? -code : code;
    item.type.nullable = code < 0;
    item.type.length = desc(r + 1);
    item.type.scale = desc(r + 2);
    const int32_t at = desc(r + 3), length = desc(r + 4);
    if (at < 0 || length < 0 || int64_t{at} + length > names_bytes)
      return ERR_SERVER_REPLY_NOT_REQUEST;
    item.name = text.substr(static_cast<size_t>(at), static_cast<size_t>(length));
    item.bytes = ItemBytes(item.type);
    // A row or a parameter set the 32-bit counts cannot hold is no reply's.
    if (int64_t{i < columns ? out->row_bytes : out->set_bytes} + item.bytes > INT32_MAX)
      return ERR_SERVER_REPLY_NOT_REQUEST;
    if (i < columns) {
      out->row_bytes += item.bytes;
      out->columns.push_back(std::move(item));
    } else {
      out->set_bytes += item.bytes;
      out->parameters.push_back(std::move(item));
    }
  }
  out->cursor = text.substr(static_cast<size_t>(names_bytes));
  return 0;
}

namespace {

// A request of `code` whose data area lies at word `area`: `used` words in
// use (the header's three included) of `capacity`.
Message AreaRequest(int32_t code, int32_t area, int32_t usr, int32_t stm, int32_t word3,
                    int32_t used, int32_t capacity) {
  Message m(code, area - 1 + capacity);
  m.SetWord(kWordStatus, word3);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(area + kAreaUsed, used);
  m.SetWord(area + kAreaOffset, kAreaData);
  m.SetWord(area + kAreaCapacity, capacity);
  return m;
}

// The sets from area word 3, the first set last: the server consumes them
// from the end of the used part.
void PutSets(Message* m, int32_t area, const std::vector<std::vector<uint8_t>>& sets,
             int32_t set_words) {
  const int32_t n = static_cast<int32_t>(sets.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = area + kAreaData + (n - 1 - i) * set_words;
    m->SetBytes(at, sets[i].data(), std::min(static_cast<int32_t>(sets[i].size()), 4 * set_words));
  }
}

// An execute request of `code` whose data area lies at word `area`: the
// sets last set first at its end, room for `result_pairs` pairs a set.
Message SetsRequest(int32_t code, int32_t area, int32_t usr, int32_t stm, int32_t word3,
                    const std::vector<std::vector<uint8_t>>& sets, int32_t set_words,
                    int32_t result_pairs) {
  const int32_t n = static_cast<int32_t>(sets.size());
  const int32_t used = kAreaData + n * set_words;
  const int32_t capacity = used + 2 * std::max(result_pairs, 1) * std::max(n, 1);
  Message m = AreaRequest(code, area, usr, stm, word3, used, capacity);
  m.SetWord(kWordSets, n);
  PutSets(&m, area, sets, set_words);
  return m;
}

}  // namespace

Message ExecuteRequest(int32_t usr, int32_t stm, int32_t mode,
                       const std::vector<std::vector<uint8_t>>& sets, int32_t set_words,
                       int32_t result_pairs) {
  return SetsRequest(kCodeExecute, kExecuteArea, usr, stm, mode, sets, set_words, result_pairs);
}

Message ExecuteAtCursorRequest(int32_t usr, int32_t stm, int32_t cursor, int32_t first_row,
                               const std::vector<std::vector<uint8_t>>& sets, int32_t set_words) {
  Message m =
      SetsRequest(kCodeExecuteAtCursor, kFetchArea, usr, stm, first_row, sets, set_words, 1);
  m.SetWord(kWordExecuteFlag, cursor);
  m.SetWord(kWordSets, std::max<int32_t>(static_cast<int32_t>(sets.size()), 1));
  return m;
}

Message ExecuteAtRowRequest(int32_t usr, int32_t stm, int32_t cursor, int32_t row) {
  Message m(kCodeExecuteAtRow, 6);
  m.SetWord(kWordStatus, row);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kWordExecuteFlag, cursor);
  return m;
}

Message ScrollFetchRequest(int32_t usr, int32_t stm, int32_t restart, int32_t row, bool last,
                           int32_t capacity, const std::vector<uint8_t>& parameters) {
  // The row's number, a 10-digit decimal of seven bytes (null for the
  // last row), is the statement's first input item: a parameter set
  // follows it byte for byte.
  constexpr int32_t kNumberBytes = 7;
  std::vector<uint8_t> data(kNumberBytes);
  value_descriptor d;
  d.precision = 10;
  d.scale = 0;
  if (last || int_to_decimal(ByteSpan(data.data(), kNumberBytes), d, row) != 0)
    std::memset(data.data(), 0xFF, kNumberBytes);
  data.insert(data.end(), parameters.begin(), parameters.end());
  const int32_t used = kAreaData + Words(static_cast<int64_t>(data.size()));
  capacity = std::max(capacity, used);
  Message m(kCodeFetch, kFetchArea - 1 + capacity);
  m.SetWord(kWordStatus, restart);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kFetchArea + kAreaUsed, used);
  m.SetWord(kFetchArea + kAreaOffset, kAreaData);
  m.SetWord(kFetchArea + kAreaCapacity, capacity);
  m.SetBytes(kFetchArea + kAreaData, data.data(), static_cast<int32_t>(data.size()));
  return m;
}

Message FetchRequest(int32_t usr, int32_t stm, int32_t restart, int32_t capacity,
                     const std::vector<uint8_t>& parameters) {
  const int32_t set_words = Words(static_cast<int64_t>(parameters.size()));
  capacity = std::max(capacity, kAreaData + set_words);
  Message m(kCodeFetch, kFetchArea - 1 + capacity);
  m.SetWord(kWordStatus, restart);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kFetchArea + kAreaUsed, kAreaData + set_words);
  m.SetWord(kFetchArea + kAreaOffset, kAreaData);
  m.SetWord(kFetchArea + kAreaCapacity, capacity);
  m.SetBytes(kFetchArea + kAreaData, parameters.data(), static_cast<int32_t>(parameters.size()));
  return m;
}

Message BatchRequest(int32_t usr, int32_t stm, int32_t mode,
                     const std::vector<std::vector<uint8_t>>& sets, int32_t set_words) {
  const int32_t used = kAreaData + static_cast<int32_t>(sets.size()) * set_words;
  Message m = AreaRequest(kCodeBatch, kFetchArea, usr, stm, mode, used, used);
  PutSets(&m, kFetchArea, sets, set_words);
  return m;
}

Message HandOverRequest(int32_t usr, int32_t stm, const std::vector<uint8_t>& set) {
  const int32_t used = kAreaData + Words(static_cast<int64_t>(set.size()));
  Message m = AreaRequest(kCodeHandOver, kFetchArea, usr, stm, 0, used, used);
  m.SetBytes(kFetchArea + kAreaData, set.data(), static_cast<int32_t>(set.size()));
  return m;
}

Message ArrayRequest(int32_t usr, int32_t stm, int32_t mode,
                     const std::vector<std::vector<uint8_t>>& sets, int32_t set_words,
                     int32_t row_words) {
  const int32_t n = static_cast<int32_t>(sets.size());
  const int32_t used = kAreaData + n * set_words;
  // Rows longer than sets grow up from the data's start, shorter ones down
  // from the end: room for the larger of the two for every set, and a row
  // more where the rows may not overwrite the sets still to run.
  const int32_t capacity = kAreaData + n * std::max(set_words, row_words) + row_words + 1;
  Message m = AreaRequest(kCodeArray, kFetchArea, usr, stm, mode, used, capacity);
  m.SetWord(kWordSecond, n);
  PutSets(&m, kFetchArea, sets, set_words);
  return m;
}

Message FetchModeRequest(int32_t usr, int32_t stm, int32_t restart, int32_t mode, int32_t capacity,
                         const std::vector<uint8_t>& parameters) {
  Message m = FetchRequest(usr, stm, restart, capacity, parameters);
  m.SetWord(2, kCodeFetchMode);
  m.SetWord(kWordSecond, mode);
  return m;
}

int32_t AreaData(const Message& reply, int32_t area, std::vector<uint8_t>* data) {
  data->clear();
  const int32_t used = reply.Word(area + kAreaUsed);
  if (used < kAreaData || !reply.Holds(area, used)) return ERR_SERVER_REPLY_NOT_REQUEST;
  const uint8_t* from = reply.At(area + kAreaData);
  data->assign(from, from + 4 * static_cast<size_t>(used - kAreaData));
  return 0;
}

int32_t EncodeParameterSet(const StatementDescription& d, const std::vector<Value>& values,
                           std::vector<uint8_t>* set) {
  if (values.size() != d.parameters.size()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  set->assign(4 * static_cast<size_t>(d.set_words()), 0);
  int32_t at = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const ItemDescription& item = d.parameters[i];
    if (item.bytes <= 0) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
    if (const int32_t rc = EncodeItem(item.type, values[i], set->data() + at); rc != 0) return rc;
    at += item.bytes;
  }
  return 0;
}

int32_t DecodeRows(const StatementDescription& d, const std::vector<uint8_t>& data,
                   std::vector<std::vector<Value>>* rows) {
  const size_t row = 4 * static_cast<size_t>(d.row_words());
  if (data.empty()) return 0;
  if (row == 0 || data.size() % row != 0) return ERR_SERVER_REPLY_NOT_REQUEST;
  for (size_t at = 0; at < data.size(); at += row) {
    std::vector<Value> values;
    size_t offset = at;
    for (const ItemDescription& item : d.columns) {
      if (item.bytes <= 0) return ERR_SERVER_REPLY_NOT_REQUEST;
      values.push_back(DecodeItem(item.type, data.data() + offset));
      offset += static_cast<size_t>(item.bytes);
    }
    rows->push_back(std::move(values));
  }
  return 0;
}

Message DiagnosticsRequest(int32_t usr, int32_t words) {
  Message m(kCodeDiagnostics, kDiagData - 1 + words);
  m.SetWord(kWordSession, usr);
  m.SetWord(kDiagRoom, words);
  return m;
}

int32_t DecodeDiagnostics(const Message& reply, std::vector<Condition>* out) {
  out->clear();
  const int32_t n = reply.Word(kDiagCount);
  if (n < 0 || !reply.Holds(kDiagFirstEntry, int64_t{kDiagEntryWords} * n))
    return ERR_SERVER_REPLY_NOT_REQUEST;
  const int32_t texts = kDiagData - 1 + kDiagEntryWords * n + kDiagFixedWords;
  const int64_t text_bytes = (int64_t{reply.words()} - (texts - 1)) * 4;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t e = kDiagFirstEntry + kDiagEntryWords * i;
    bool bad = false;
    auto text = [&](int32_t word) {
      const int32_t at = reply.Word(e + word), length = reply.Word(e + word + 1);
      if (length == 0) return std::string();
      if (at < 0 || length < 0 || int64_t{at} + length > text_bytes) {
        bad = true;
        return std::string();
      }
      return reply.Text(texts, at + length).substr(static_cast<size_t>(at));
    };
    Condition c;
    c.native_error = reply.Word(e);
    c.message = text(1);
    c.sqlstate = text(3);
    c.class_origin = text(5);
    c.subclass_origin = text(7);
    c.schema = text(11);
    c.table = text(13);
    c.column = text(15);
    c.routine_schema = text(19);
    c.routine = text(21);
    c.cursor = text(25);
    c.constraint_schema = text(38);
    c.constraint = text(40);
    c.condition_name = text(42);
    if (bad) return ERR_SERVER_REPLY_NOT_REQUEST;
    out->push_back(std::move(c));
  }
  return 0;
}

}  // namespace client
