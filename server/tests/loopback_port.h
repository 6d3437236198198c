// A loopback port for a test's own server, held by this process for the
// rest of its run: the kernel hands out a port to a socket bound with
// SO_REUSEADDR that is kept open and never listens. No other socket's bind
// to port 0 or connect's local port takes a port that is bound, so no
// other suite's server or client lands on it between the choice and the
// server's bind; the server's own bind (every address, SO_REUSEADDR) and
// listen go through beside a socket that does not listen, and every
// connection to the port reaches the server alone.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harbound_test {

// Binds `port` on the loopback address (0: one the kernel picks) and keeps
// it bound; the port held, or 0.
inline int HoldLoopbackPort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t size = sizeof a;
  int held = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    held = ntohs(a.sin_port);
  // Left open on purpose (closed when the process ends): the hold on the
  // port.
  if (held == 0) close(fd);
  return held;
}

inline int FreeLoopbackPort() {
  return HoldLoopbackPort(0);
}

// Two loopback ports, the one returned and the one after it, both held: for
// a server and a second one whose port its settings derive from the first.
inline int FreeLoopbackPortPair() {
  for (int tries = 0; tries < 64; ++tries) {
    const int port = HoldLoopbackPort(0);
    if (port == 0 || port >= 65535) continue;
    if (HoldLoopbackPort(port + 1) == port + 1) return port;
  }
  return 0;
}

}  // namespace harbound_test
