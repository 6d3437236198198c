// DSHandshake: the connection's first packet checked and answered in place.
// Word 10 comes from the client: the name it counts must lie inside the
// bytes received, or the reply (word 10 + 40 bytes) would send memory that
// is not the packet's.
#include "request/sessions/connection_handshake.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_numbers.h"

void DSHandshake(int32_t* result, int32_t /*channel*/, uint8_t* packet, int32_t received,
                 int32_t* reply_length, const char* served_name, int32_t served_length,
                 int32_t* agreed_level) {
  *reply_length = 0;
  *result = ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE;
  if (received < HS_HEADER_BYTES) return;
  int32_t w[HS_WORDS + 1] = {};
  for (int32_t k = 1; k <= HS_WORDS; ++k)
    w[k] = static_cast<int32_t>(load_be32(packet + 4 * (k - 1)));
  const int32_t name_length = w[HS_NAME_LENGTH];
  if (w[HS_MARKER] != HS_MARKER_VALUE || name_length < 0 ||
      name_length > received - HS_HEADER_BYTES) {
    std::memcpy(packet, &w[1], HS_HEADER_BYTES);
    return;
  }
  if (w[HS_LOW_LEVEL] > HS_SERVER_HIGH_LEVEL || w[HS_HIGH_LEVEL] < HS_SERVER_LOW_LEVEL) {
    w[HS_NAME_LENGTH] = 0;
    w[HS_RESULT] = ERR_CLIENT_PROTOCOL_LEVEL_NOT_SUPPORTED;
  } else {
    *agreed_level = std::min(w[HS_HIGH_LEVEL], HS_SERVER_HIGH_LEVEL);
    w[HS_RESULT] = ERR_DATABASE_NAME_DIFFERS_DATABASE;
    if (name_length == served_length) {
      uint8_t* name = packet + HS_HEADER_BYTES;
      for (int32_t i = 0; i < name_length; ++i) name[i] = kUpperCaseTable[name[i]];
      if (std::memcmp(name, served_name, name_length) == 0) w[HS_RESULT] = 0;
    }
    w[HS_PACKET_SIZE] = HS_SERVER_PACKET_SIZE;
    w[HS_RESERVED] = 0;
  }
  w[HS_LOW_LEVEL] = HS_SERVER_LOW_LEVEL;
  w[HS_HIGH_LEVEL] = HS_SERVER_HIGH_LEVEL;
  w[HS_VERSION] = HS_SERVER_VERSION;
  w[HS_LENGTH] = w[HS_NAME_LENGTH] + HS_HEADER_BYTES;
  *reply_length = w[HS_LENGTH];
  *result = w[HS_RESULT] != 0 ? 1 : 0;
  for (int32_t k = 1; k <= HS_WORDS; ++k)
    store_be32(packet + 4 * (k - 1), static_cast<uint32_t>(w[k]));
}
