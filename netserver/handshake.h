// The connection handshake as tolvek sees it: the client's first packet,
// peeked without taking it from the socket (ten big-endian words, then the
// database name), checked and turned into the reply a refused client gets.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// The bytes one peek takes, and the room of a name and its terminator.
inline constexpr int32_t kPeekBytes = 800;
inline constexpr int32_t kNameRoom = 130;
inline constexpr int32_t kHandshakeWords = 10;
inline constexpr int32_t kHandshakeHeader = 4 * kHandshakeWords;

// Words of the handshake.
inline constexpr int32_t HS_LENGTH = 0;
inline constexpr int32_t HS_MARKER = 1;
inline constexpr int32_t HS_RC = 2;
inline constexpr int32_t HS_REPLY_8 = 3;
inline constexpr int32_t HS_REPLY_32 = 4;
inline constexpr int32_t HS_REPLY_913 = 5;
inline constexpr int32_t HS_REPLY_0 = 6;
inline constexpr int32_t HS_REPLY_16000 = 7;
inline constexpr int32_t HS_NAME_LENGTH = 9;
inline constexpr int32_t kHandshakeMarker = -32;

struct PeekedHandshake {
  uint8_t buffer[kPeekBytes] = {};
  int32_t length = 0;  // the bytes peeked; after the parse the reply's
  int32_t words = 0;   // words of the reply to turn back into network order
  char name[kNameRoom] = {};

  int32_t word(int32_t i) const;
  void set_word(int32_t i, int32_t value);
  int32_t rc() const { return word(HS_RC); }
  void set_rc(int32_t rc) { set_word(HS_RC, rc); }
};

// Turns words 0 to 9 into host order and checks them: word 1 must be -32
// and 40 bytes must have come, and the name length n must not be negative
// and lie within the bytes peeked; otherwise word 2 is -18502 (a bad
// handshake, dropped without a reply). A name of 130 bytes or more gets
// word 2 -18501 (refused with a reply, its name echoed as it came); a good
// one its name upper-cased (ISO 8859-1) into `name` and in the buffer and
// word 2 0. Both get the reply's words (0 = n + 40, 3 to 7 = 8, 32, 913, 0,
// 16000), `length` n + 40 and `words` 10. Reads and writes only inside the
// buffer and the name.
void tcpctr_parse_handshake(PeekedHandshake* handshake);

// Answers a connection that is not handed over, then closes it: a bad
// handshake (-18502) is logged (0x8000045B) and gets nothing; any other
// code goes back in the reply (words in network order and the name), after
// which the client has `peek_timeout_ms` to close its side.
void tcpctr_reply(int socket, PeekedHandshake* handshake, uint32_t peek_timeout_ms);
