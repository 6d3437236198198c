// Little-endian words of a request or reply (message.h).
#include "client/message.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace client {

// The bytes start zeroed, so the status and unset words read 0; Message(code, 5) holds 20 bytes
// with word 1 set to 20.
Message::Message(int32_t code, int32_t words) : bytes_(4 * static_cast<size_t>(words), 0) {
  SetWord(1, 4 * words);
  SetWord(2, code);
}

int32_t Message::Word(int32_t k) const {
  return Holds(k) ? static_cast<int32_t>(load_le32(At(k))) : 0;
}

void Message::SetWord(int32_t k, int32_t value) {
  // A word the message does not hold whole is left unwritten.
  if (Holds(k))
    store_le32(bytes_.data() + 4 * static_cast<size_t>(k - 1), static_cast<uint32_t>(value));
}

std::string Message::Text(int32_t k, int32_t bytes) const {
  if (k < 1 || bytes <= 0) return "";
  // The offset is taken in 64 bits, so a large k cannot overflow before the size check.
  const int64_t from = 4 * (int64_t{k} - 1);
  if (from >= size()) return "";
  // The text is cut at the message's end: Text(3, 10) on 16 bytes gives bytes 8 to 15, only 8.
  const int64_t n = std::min<int64_t>(bytes, size() - from);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + from), static_cast<size_t>(n));
}

void Message::SetText(int32_t k, const std::string& text) {
  SetBytes(k, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

void Message::SetBytes(int32_t k, const uint8_t* bytes, int32_t n) {
  if (k < 1 || n <= 0) return;
  const int64_t from = 4 * (int64_t{k} - 1);
  // Bytes that would run past the end are dropped whole, not cut as Text cuts.
  if (from + n > size()) return;
  std::memcpy(bytes_.data() + from, bytes, static_cast<size_t>(n));
}

}  // namespace client
