// A client's connection to a server on the same machine through the
// server's local communication storage: "Connect" (one-shot 71) gives a
// client buffer of the storage and keeps the doorbell connection the
// request rang on; each message goes through the buffer's data area (in
// pieces when longer), each reply comes back there, and the wake-ups go
// both ways as single bytes on the doorbell connection (see
// server/local_channel.cc for the buffer's protocol). The messages are
// those of TCP/IP: the handshake first, then requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "client/one_shot.h"
#include "client/transport.h"

namespace client {

class LocalTransport : public Transport {
 public:
  LocalTransport() = default;
  ~LocalTransport() override;
  LocalTransport(const LocalTransport&) = delete;
  LocalTransport& operator=(const LocalTransport&) = delete;

  // Connects to the storage of `database` (upper case) under `id`: 0, or
  // kClientNoConnection (no ready storage, or the request failed), or the
  // server's refusal (-21043, -21051, -21056, -21024). `timeout_ms` > 0
  // bounds each wait for the server; 0 waits as long as it takes.
  int32_t Open(const std::string& database, int32_t id, int32_t timeout_ms = 0);
  // As TcpTransport's: 0, or kClientNoReply when the server went away or
  // did not answer in time (the connection is then closed).
  int32_t Exchange(std::vector<uint8_t>* message) override;
  // Asks the server to end the running request (the buffer's cancel word
  // and a ring): 0, or kClientNotConnected.
  int32_t Cancel();
  void Close();
  bool open() const { return bell_.load() >= 0; }
  // The client buffer's number and its header (null when closed).
  int32_t buffer_index() const { return index_; }
  char* buffer() const { return buffer_; }

 private:
  // Sleeps on the doorbell until the owner word is `a` or `b`: false when
  // the server's end closed or the time ran out.
  bool WaitOwner(int32_t a, int32_t b);
  void RingServer();
  int32_t Fail(int32_t status);

  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  char* buffer_ = nullptr;
  int32_t area_ = 0;
  int32_t index_ = 0;
  std::atomic<int> bell_{-1};
  int32_t timeout_ms_ = 0;
  std::atomic<bool> handshaken_{false};
};

}  // namespace client
