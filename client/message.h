// The byte form of one request or reply as it travels after the handshake:
// 32-bit words in little-endian order, numbered from 1 (word 1 the length
// in bytes, word 2 the function code, word 3 the status), texts laid into
// the words byte by byte. Reads past the received bytes answer 0, so a
// short or hostile reply can never be read beyond its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace client {

inline constexpr int32_t kWordLength = 1;
inline constexpr int32_t kWordCode = 2;
inline constexpr int32_t kWordStatus = 3;
inline constexpr int32_t kShortReplyBytes = 12;

class Message {
 public:
  Message() = default;
  // A request of `words` words: word 1 its length, word 2 the code.
  Message(int32_t code, int32_t words);
  // A message as it arrived.
  explicit Message(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int32_t words() const { return static_cast<int32_t>(bytes_.size() / 4); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  // Word k (from 1); 0 for a word the message does not hold whole.
  int32_t Word(int32_t k) const;
  void SetWord(int32_t k, int32_t value);
  // The bytes from word k on; empty past the end.
  std::string Text(int32_t k, int32_t bytes) const;
  void SetText(int32_t k, const std::string& text);
  void SetBytes(int32_t k, const uint8_t* bytes, int32_t n);
  const uint8_t* At(int32_t k) const { return bytes_.data() + 4 * static_cast<size_t>(k - 1); }
  bool Holds(int32_t k, int64_t words = 1) const {
    return k >= 1 && int64_t{k} - 1 + words <= this->words();
  }

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace client
