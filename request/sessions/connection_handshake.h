// The first packet of a connection: ten big-endian words and the database
// name the client asks for. DSHandshake checks that the client's protocol
// levels meet the server's and that the name is the served database's, and
// answers in the same buffer. The network server reads the same layout.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Handshake words, counted from word 1.
inline constexpr int32_t HS_LENGTH = 1;
inline constexpr int32_t HS_MARKER = 2;
inline constexpr int32_t HS_RESULT = 3;
inline constexpr int32_t HS_LOW_LEVEL = 4;
inline constexpr int32_t HS_HIGH_LEVEL = 5;
inline constexpr int32_t HS_VERSION = 6;
inline constexpr int32_t HS_RESERVED = 7;
inline constexpr int32_t HS_PACKET_SIZE = 8;
inline constexpr int32_t HS_CLIENT_VALUE = 9;
inline constexpr int32_t HS_NAME_LENGTH = 10;
inline constexpr int32_t HS_WORDS = 10;
inline constexpr int32_t HS_HEADER_BYTES = 40;

inline constexpr int32_t HS_MARKER_VALUE = -32;
inline constexpr int32_t HS_SERVER_LOW_LEVEL = 8;
inline constexpr int32_t HS_SERVER_HIGH_LEVEL = 32;
inline constexpr int32_t HS_SERVER_VERSION = 913;
inline constexpr int32_t HS_SERVER_PACKET_SIZE = 16000;

// `packet` holds the `received` bytes of the connection's first packet.
// *result -18502 when it is no handshake: under 40 bytes, a marker other
// than -32, or a name length past the bytes received (no reply; the ten
// words are left in host order when there were 40 bytes). Otherwise the
// reply (its first *reply_length bytes, big-endian) is in `packet`: *result
// 0 accepted, at *agreed_level; 1 when word 3 carries -18501 or -18504.
void DSHandshake(int32_t* result, int32_t channel, uint8_t* packet, int32_t received,
                 int32_t* reply_length, const char* served_name, int32_t served_length,
                 int32_t* agreed_level);
