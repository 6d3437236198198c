// The connection's first packet as a client sends it: levels, the database
// name, and packets that are no handshake, each in a buffer of exactly the
// bytes received.
#include "request/sessions/connection_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

// The database name this server answers with; the tests compare the client's name with it
// regardless of case, and a successful reply carries this spelling back.
constexpr char kServed[] = "STARTDB";
constexpr int32_t kServedLength = 7;

// Builds a handshake packet as a client sends it: HS_WORDS big-endian words, then the name's
// bytes. The words are the packet's length, the marker, 77 in the result word (the server
// overwrites it), the client's level range, three values 1, 2 and 3, the client value 4242 that
// must come back unchanged, and the name's length.
std::vector<uint8_t> Packet(int32_t low, int32_t high, const std::string& name) {
  std::vector<uint8_t> p(HS_HEADER_BYTES + name.size());
  const int32_t words[HS_WORDS] = {
      static_cast<int32_t>(p.size()),   HS_MARKER_VALUE, 77, low, high, 1, 2, 3, 4242,
      static_cast<int32_t>(name.size())};
  for (int32_t k = 0; k < HS_WORDS; ++k) store_be32(&p[4 * k], static_cast<uint32_t>(words[k]));
  std::copy(name.begin(), name.end(), p.begin() + HS_HEADER_BYTES);
  return p;
}

// Counts words from 1, as the HS_ constants index them, so Word(p, 1) reads bytes 0 to 3.
int32_t Word(const std::vector<uint8_t>& p, int32_t k) {
  return static_cast<int32_t>(load_be32(&p[4 * (k - 1)]));
}

struct Reply {
  // level starts at -1, so a refused handshake is seen to leave it unset.
  int32_t result = 0, length = 0, level = -1;
};

// Shakes hands in place: the reply overwrites the packet's own bytes, and r.length gets the
// reply's byte count.
Reply Shake(std::vector<uint8_t>& p) {
  Reply r;
  DSHandshake(&r.result, 1, p.data(), static_cast<int32_t>(p.size()), &r.length, kServed,
              kServedLength, &r.level);
  return r;
}

// The server's range is 8 to 32, and the chosen level is the highest both sides share. For
// example, a client offering 4 to 40 gets 32, and one offering 1 to 31 gets 31. A client range
// outside 8 to 32 gets a refusal in word 3.
TEST(ConnectionHandshake, LevelsMeetTheServersRangeOrTheReplyHasNoName) {
  struct Case {
    int32_t low, high;
    int32_t word3, level;
  } cases[] = {
      {4, 40, 0, 32},
      {8, 8, 0, 8},
      {32, 32, 0, 32},
      {1, 31, 0, 31},
      {33, 40, ERR_CLIENT_PROTOCOL_LEVEL_NOT_SUPPORTED, -1},
      {1, 7, ERR_CLIENT_PROTOCOL_LEVEL_NOT_SUPPORTED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    std::vector<uint8_t> p = Packet(c.low, c.high, "startdb");
    const Reply r = Shake(p);
    EXPECT_EQ(r.result, c.word3 == 0 ? 0 : 1);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(Word(p, HS_RESULT), c.word3);
    EXPECT_EQ(Word(p, HS_MARKER), HS_MARKER_VALUE);
    // Whether refused or not, the reply carries the server's own range and version word and echoes
    // the client's value.
    EXPECT_EQ(Word(p, HS_LOW_LEVEL), 8);
    EXPECT_EQ(Word(p, HS_HIGH_LEVEL), 32);
    EXPECT_EQ(Word(p, HS_VERSION), 913);
    EXPECT_EQ(Word(p, HS_CLIENT_VALUE), 4242);
    if (c.word3 == 0) {
      EXPECT_EQ(Word(p, HS_RESERVED), 0);
      EXPECT_EQ(Word(p, HS_PACKET_SIZE), 16000);
      EXPECT_EQ(Word(p, HS_NAME_LENGTH), 7);
      // 40 header bytes plus the 7 bytes of the served name.
      EXPECT_EQ(r.length, 47);
      EXPECT_EQ(std::string(p.begin() + 40, p.end()), "STARTDB");
    } else {
      // Words 7 and 8 as the client sent them, no name.
      EXPECT_EQ(Word(p, HS_RESERVED), 2);
      EXPECT_EQ(Word(p, HS_PACKET_SIZE), 3);
      EXPECT_EQ(Word(p, HS_NAME_LENGTH), 0);
      // A refusal holds the header alone, with no name bytes.
      EXPECT_EQ(r.length, 40);
    }
    // The reply's first word always states its own length.
    EXPECT_EQ(Word(p, HS_LENGTH), r.length);
  }
}

// A name is accepted if it matches the served name ignoring case, and the reply then carries the
// served spelling. A refused name of the served length comes back in capitals, while names of
// other lengths come back as sent.
TEST(ConnectionHandshake, OnlyTheServedNameInAnyCaseIsAccepted) {
  struct Case {
    std::string name, echoed;
    int32_t word3;
  } cases[] = {
      {"StartDb", "STARTDB", 0},
      {"STARTDB", "STARTDB", 0},
      {"startdx", "STARTDX", ERR_DATABASE_NAME_DIFFERS_DATABASE},
      {"start", "start", ERR_DATABASE_NAME_DIFFERS_DATABASE},
      {"STARTDB2", "STARTDB2", ERR_DATABASE_NAME_DIFFERS_DATABASE},
      {"", "", ERR_DATABASE_NAME_DIFFERS_DATABASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p = Packet(8, 32, c.name);
    const Reply r = Shake(p);
    EXPECT_EQ(Word(p, HS_RESULT), c.word3);
    EXPECT_EQ(r.result, c.word3 == 0 ? 0 : 1);
    EXPECT_EQ(r.level, 32);
    // Even a refusal keeps the client's name, so its length is 40 plus the name's bytes.
    EXPECT_EQ(r.length, 40 + static_cast<int32_t>(c.name.size()));
    EXPECT_EQ(Word(p, HS_NAME_LENGTH), static_cast<int32_t>(c.name.size()));
    EXPECT_EQ(std::string(p.begin() + 40, p.end()), c.echoed);
  }
}

TEST(ConnectionHandshake, APacketThatIsNoHandshakeGetsNoReply) {
  // The marker's bytes in the wrong order.
  std::vector<uint8_t> p = Packet(8, 32, "STARTDB");
  // Bytes 4 to 7 are word 2, the marker.
  p[4] = 0xE0, p[5] = 0xFF, p[6] = 0xFF, p[7] = 0xFF;
  Reply r = Shake(p);
  EXPECT_EQ(r.result, ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.level, -1);

  // A name length the packet does not hold, or a negative one: the reply
  // would carry what lies behind the packet.
  for (int32_t length : {8, 1000, 0x7fffffff, -1, -40}) {
    SCOPED_TRACE(length);
    p = Packet(8, 32, "STARTDB");
    // Byte 36 is word 10, the name's length.
    store_be32(&p[36], static_cast<uint32_t>(length));
    r = Shake(p);
    EXPECT_EQ(r.result, ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
    EXPECT_EQ(r.length, 0);
  }

  // Under 40 bytes nothing is read or written.
  for (size_t size : {0u, 12u, 39u}) {
    std::vector<uint8_t> small(size, 0xAB);
    r = {};
    DSHandshake(&r.result, 1, small.data(), static_cast<int32_t>(size), &r.length, kServed,
                kServedLength, &r.level);
    EXPECT_EQ(r.result, ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(small, std::vector<uint8_t>(size, 0xAB));
  }
}

}  // namespace
