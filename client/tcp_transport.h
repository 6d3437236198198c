// A client's connection to a server over TCP/IP (IPv4). The first message
// is the handshake: its words travel big-endian and the reply's length is
// its first word read that way; every later message is a request whose
// reply's first word is its length in little-endian order. A reply is read
// whole before Exchange returns, so the stream never holds half a reply
// between two requests.
//
// Cancel may be called from a second thread while Exchange waits for a
// reply: it sends the 8-byte cancel message (length 8, code -184), which
// the server takes beside the running request and which asks it to end
// that request. The two sends never interleave (one lock over every send).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/transport.h"

namespace client {

// The cancel message's words: its length in bytes and its code.
inline constexpr int32_t kCancelBytes = 8;
inline constexpr int32_t kCancelCode = -184;
// The default port of a server's listener.
inline constexpr int32_t kDefaultPort = 1360;
// No reply of a server is longer than the longest request it takes.
inline constexpr int32_t kMaxReplyBytes = 10000000;

// The length of a reply from its first four bytes (big-endian for the
// handshake's): false when it lies outside what a server answers (40 to
// 1039 bytes for the handshake's, 12 to kMaxReplyBytes for a request's).
bool ReplyLength(const uint8_t head[4], bool handshake, uint32_t* length);

class TcpTransport : public Transport {
 public:
  TcpTransport() = default;
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  // Connects to `host` (a name or a dotted IPv4 address) on `port`: 0, or
  // kClientNoConnection. `timeout_ms` > 0 bounds the connect and each wait
  // for reply bytes (a reply late by more fails and closes the
  // connection); 0 waits as long as the server takes.
  int32_t Open(const std::string& host, int32_t port, int32_t timeout_ms = 0);
  // Connects to a server's named pipe, the Unix-domain socket at `path`
  // ("<run directory>/pipe/<name>"); the messages go as over TCP/IP. A
  // server whose queue of connections is full (one that takes none any
  // more) answers -21042 at once.
  int32_t OpenPipe(const std::string& path, int32_t timeout_ms = 0);
  // Sends the message and reads its reply into its place: 0, or
  // kClientNoReply when the connection failed or closed (it is then
  // closed here too), or when a reply's length word is outside 12 bytes
  // (40 for the handshake's) to kMaxReplyBytes.
  int32_t Exchange(std::vector<uint8_t>* message) override;
  // Asks the server to end the request running on this connection: 0 when
  // the cancel message went out, kClientNotConnected before the handshake
  // or after a close, kClientNoReply when the send failed.
  int32_t Cancel();
  // Closes the connection; the server ends its sessions.
  void Close();
  bool open() const { return fd_ >= 0; }

 private:
  int32_t SendAll(const uint8_t* bytes, size_t n);
  int32_t ReceiveAll(uint8_t* bytes, size_t n);
  int32_t Fail(int32_t status);
  // The connected socket made this transport's.
  int32_t Take(int fd);

  // The socket is closed and replaced only under send_lock_, so a Cancel
  // of another thread never writes to a descriptor reused since.
  std::atomic<int> fd_{-1};
  int32_t timeout_ms_ = 0;
  std::atomic<bool> handshaken_{false};
  std::mutex send_lock_;
};

}  // namespace client
