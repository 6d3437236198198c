// How a session's messages reach a server: one message out, its reply back.
// The first message of a connection is the handshake; every later one is a
// request block whose reply the server writes over it. A transport serves
// one connection (one channel of the server) and one message at a time;
// the sockets of the server's channels and the in-process transport of the
// tests (server/testing/) implement it.
#pragma once

#include <cstdint>
#include <vector>

namespace client {

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `message` and puts the reply in its place: 0, or a negative
  // status when no reply came (the connection is then gone).
  virtual int32_t Exchange(std::vector<uint8_t>* message) = 0;
};

}  // namespace client
