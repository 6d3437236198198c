// Large objects in pieces: code 115 writes a piece of a parameter's object,
// code 116 reads a piece of a result column's object. Both carry 64-bit
// lengths and positions as two words, high word first, the object's
// identifier in words 17-19 and the piece's bytes from word 20; word 8 is
// the words the request carries from word 6 on (14, plus the data words of
// a write or the room of a read), word 6 the same of the reply.
#include <algorithm>
#include <cstring>

#include "client/codec.h"
#include "client/statement.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

constexpr int32_t kLobTotal = 9;        // 115: the whole length; 116: the position
constexpr int32_t kLobPosition = 12;    // 115: the piece's start; 116: wanted in, rest out
constexpr int32_t kLobLength = 14;      // 115: the piece's length; 116: word 15 the bytes sent
constexpr int32_t kLobNumber = 16;      // the parameter or column, from 1
constexpr int32_t kLobIdentifier = 17;  // words 17-19
constexpr int32_t kLobData = 20;
constexpr int32_t kLobCountWord = 6;
constexpr int32_t kLobRequestCount = 8;
constexpr int32_t kLobFixedCount = 14;  // words 7 to 19 and one of the count

void SetWide(Message* m, int32_t k, int64_t v) {
  m->SetWord(k, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
  m->SetWord(k + 1, static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF));
}

int64_t Wide(const Message& m, int32_t k) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(m.Word(k))) << 32 |
                              static_cast<uint32_t>(m.Word(k + 1)));
}

Message LobRequest(int32_t code, int32_t usr, int32_t stm, int32_t data_words) {
  Message m(code, kLobData - 1 + data_words);
  m.SetWord(kWordSession, usr);
  m.SetWord(kWordStatement, stm);
  m.SetWord(kLobCountWord, kLobFixedCount + data_words);
  m.SetWord(kLobRequestCount, kLobFixedCount + data_words);
  return m;
}

}  // namespace

int32_t Statement::PutLobPiece(int32_t parameter, int64_t total, int64_t position,
                               const void* bytes, int32_t n, LobLocator* locator) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  if (n < 0 || (n > 0 && bytes == nullptr)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  const int32_t data_words = static_cast<int32_t>((int64_t{n} + 3) / 4);
  Message m = LobRequest(115, session_->usr(), stm_, data_words);
  SetWide(&m, kLobTotal, total);
  SetWide(&m, kLobPosition, position);
  SetWide(&m, kLobLength, n);
  m.SetWord(kLobNumber, parameter);
  if (position != 1)
    for (int k = 0; k < 3; ++k) m.SetWord(kLobIdentifier + k, locator->identifier[k]);
  if (n > 0) m.SetBytes(kLobData, static_cast<const uint8_t*>(bytes), n);
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  const int32_t status = m.Word(kWordStatus);
  if (status == 0 && position == 1) {
    for (int k = 0; k < 3; ++k) locator->identifier[k] = m.Word(kLobIdentifier + k);
    locator->length = total;
  }
  return status;
}

int32_t Statement::PutLob(int32_t parameter, const std::string& bytes, int32_t piece,
                          Value* value) {
  if (piece <= 0 || bytes.empty()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  LobLocator locator;
  const int64_t total = static_cast<int64_t>(bytes.size());
  for (int64_t at = 0; at < total;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(piece, total - at));
    if (const int32_t rc = PutLobPiece(parameter, total, at + 1, bytes.data() + at, n, &locator);
        rc != 0)
      return rc;
    at += n;
  }
  *value = LocatorValue(locator);
  return 0;
}

int32_t Statement::GetLobPiece(int32_t column, const LobLocator& locator, int64_t position,
                               int32_t wanted, std::string* out, int64_t* rest) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  if (wanted < 0) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  const int32_t room_words = static_cast<int32_t>((int64_t{wanted} + 3) / 4);
  Message m = LobRequest(116, session_->usr(), stm_, room_words);
  SetWide(&m, kLobTotal, position);
  SetWide(&m, kLobPosition, wanted);
  m.SetWord(kLobNumber, column);
  for (int k = 0; k < 3; ++k) m.SetWord(kLobIdentifier + k, locator.identifier[k]);
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  *rest = 0;
  const int32_t status = m.Word(kWordStatus);
  if (status != 0) return status;
  const int32_t n = m.Word(kLobLength + 1);
  if (n < 0 || n > wanted || int64_t{kLobData - 1} * 4 + n > m.size())
    return ERR_SERVER_REPLY_NOT_REQUEST;
  out->append(reinterpret_cast<const char*>(m.At(kLobData)), static_cast<size_t>(n));
  *rest = Wide(m, kLobPosition);
  return 0;
}

int32_t Statement::GetLob(int32_t column, const Value& value, int32_t piece, std::string* out) {
  LobLocator locator;
  if (piece <= 0 || !DecodeLocator(value, &locator)) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  out->clear();
  for (int64_t at = 0; at < locator.length;) {
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(piece, locator.length - at));
    int64_t rest = 0;
    const size_t before = out->size();
    if (const int32_t rc = GetLobPiece(column, locator, at + 1, wanted, out, &rest); rc != 0)
      return rc;
    // A piece that brought nothing would ask for it again for ever.
    if (out->size() == before) return ERR_SERVER_REPLY_NOT_REQUEST;
    at += static_cast<int64_t>(out->size() - before);
  }
  return 0;
}

}  // namespace client
