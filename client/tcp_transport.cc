// The TCP/IP transport (tcp_transport.h).
#include "client/tcp_transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "client/message.h"
#include "client/one_shot.h"
#include "client/status.h"
#include "platform/bytes.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

constexpr size_t kTcpTransportHandshakeBytes = 40;
// A server's listen queue is short (5): a burst of connects beyond it is
// refused, not queued, so a refused connect is tried again a few times.
constexpr int32_t kConnectAttempts = 20;
constexpr int32_t kConnectPauseMs = 25;
// The handshake reply's name is at most the name sent; a server answers
// no more than this.
constexpr uint32_t kMaxHandshakeReply = 40 + 999;

uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Waits until `fd` is ready for `events`; false after `timeout_ms` (0 waits
// without end) or on an error of the wait.
bool WaitReady(int fd, int16_t events, int32_t timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

TcpTransport::~TcpTransport() {
  Close();
}

int32_t TcpTransport::Open(const std::string& host, int32_t port, int32_t timeout_ms) {
  Close();
  timeout_ms_ = timeout_ms;
  handshaken_ = false;
  if (port < 1 || port > 65535) return ERR_NO_SERVER_CONNECTION;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return ERR_NO_SERVER_CONNECTION;
  int fd = -1;
  for (int32_t attempt = 0; fd < 0 && attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kConnectPauseMs));
    bool refused = false;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
      fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      if (timeout_ms > 0) {
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      }
      if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        refused = refused || errno == ECONNREFUSED;
        close(fd);
        fd = -1;
      }
    }
    if (!refused) break;
  }
  freeaddrinfo(found);
  if (fd < 0) return ERR_NO_SERVER_CONNECTION;
  // Requests are small and answered one at a time: send each at once.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Take(fd);
}

int32_t TcpTransport::Take(int fd) {
  std::lock_guard<std::mutex> hold(send_lock_);
  fd_ = fd;
  return 0;
}

int32_t TcpTransport::OpenPipe(const std::string& path, int32_t timeout_ms) {
  Close();
  timeout_ms_ = timeout_ms;
  handshaken_ = false;
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return ERR_NO_SERVER_CONNECTION;
  // The connect never waits: a server that takes no connection any more
  // (stopped, or stuck) has a full queue of them, and the client is told
  // so at once, as tolvek tells its clients.
  const int fd = local::ConnectUnix(path);
  if (fd < 0)
    return errno == EAGAIN ? ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION : ERR_NO_SERVER_CONNECTION;
  if (timeout_ms > 0) {
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  return Take(fd);
}

void TcpTransport::Close() {
  std::lock_guard<std::mutex> hold(send_lock_);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

int32_t TcpTransport::Fail(int32_t status) {
  Close();
  return status;
}

int32_t TcpTransport::SendAll(const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> hold(send_lock_);
  const int fd = fd_;
  if (fd < 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  while (n > 0) {
    const ssize_t k = send(fd, bytes, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return ERR_SERVER_NO_REPLY_CONNECTION;
    bytes += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

int32_t TcpTransport::ReceiveAll(uint8_t* bytes, size_t n) {
  const int fd = fd_;
  if (fd < 0) return ERR_SERVER_NO_REPLY_CONNECTION;
  while (n > 0) {
    if (timeout_ms_ > 0 && !WaitReady(fd, POLLIN, timeout_ms_))
      return ERR_SERVER_NO_REPLY_CONNECTION;
    const ssize_t k = recv(fd, bytes, n, 0);
    if (k < 0 && errno == EINTR) continue;
    // 0: the server closed the connection.
    if (k <= 0) return ERR_SERVER_NO_REPLY_CONNECTION;
    bytes += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

bool ReplyLength(const uint8_t head[4], bool handshake, uint32_t* length) {
  *length = handshake ? LoadBe32(head) : load_le32(head);
  const uint32_t least = handshake ? kTcpTransportHandshakeBytes : kShortReplyBytes;
  const uint32_t most = handshake ? kMaxHandshakeReply : kMaxReplyBytes;
  return *length >= least && *length <= most;
}

int32_t TcpTransport::Exchange(std::vector<uint8_t>* message) {
  if (fd_ < 0) return ERR_SERVER_NO_REPLY_CONNECTION;
  if (SendAll(message->data(), message->size()) != 0) return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
  uint8_t head[4];
  if (ReceiveAll(head, 4) != 0) return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
  uint32_t length = 0;
  // A length outside these leaves the stream with no next reply to find.
  if (!ReplyLength(head, !handshaken_, &length)) return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
  message->resize(length);
  std::copy(head, head + 4, message->begin());
  if (ReceiveAll(message->data() + 4, length - 4) != 0) return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
  handshaken_ = true;
  return 0;
}

int32_t TcpTransport::Cancel() {
  if (!handshaken_) return ERR_NOT_CONNECTED_SESSION_GONE;
  uint8_t cancel[kCancelBytes];
  store_le32(cancel, static_cast<uint32_t>(kCancelBytes));
  store_le32(cancel + 4, static_cast<uint32_t>(kCancelCode));
  return SendAll(cancel, sizeof cancel);
}

}  // namespace client
