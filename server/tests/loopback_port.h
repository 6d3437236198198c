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

inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  // Left open on purpose (closed when the process ends): the hold on the
  // port.
  if (port == 0) close(fd);
  return port;
}

}  // namespace harbound_test
