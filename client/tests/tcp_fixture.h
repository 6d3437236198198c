// A client connection over a real loopback socket to the loopback server
// of the test program (loopback_server.h), and a session over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/local_transport.h"
#include "client/session.h"
#include "client/tcp_transport.h"
#include "server/testing/started_database.h"

// Replies are awaited this long at most, so a fault cannot hang a test.
// Under a sanitizer a server runs many times slower, and a reply may wait
// behind every request queued before it: 32 clients' CREATE TABLE at once
// run one after another (definitions run one at a time), each some seconds
// under ThreadSanitizer on two cores, while every request thread waits for
// its turn, so a login or query behind them waited past 60 s and failed
// with -30001 (kClientNoReply).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int32_t kTcpTestTimeoutMs = 300000;
#else
inline constexpr int32_t kTcpTestTimeoutMs = 60000;
#endif

struct TcpConnection {
  std::unique_ptr<client::TcpTransport> transport;
  std::unique_ptr<client::LocalTransport> local;  // a local client's, instead
  std::unique_ptr<client::Session> session;
  int32_t status = 0;  // of the connect and login
};

inline TcpConnection ConnectTcp(int32_t port, const std::string& ident = kStartedAdmin,
                                const std::string& password = kStartedAdminPassword,
                                const std::string& database = kStartedDbName) {
  TcpConnection c;
  c.transport = std::make_unique<client::TcpTransport>();
  c.session = std::make_unique<client::Session>(c.transport.get());
  c.status = c.transport->Open("127.0.0.1", port, kTcpTestTimeoutMs);
  if (c.status == 0) c.status = c.session->Connect(database, ident, password);
  return c;
}

// The same through a server's local communication storage (`database`
// under SharedMemoryId `id`).
inline TcpConnection ConnectLocal(int32_t id, const std::string& ident, const std::string& password,
                                  const std::string& database) {
  TcpConnection c;
  c.local = std::make_unique<client::LocalTransport>();
  c.session = std::make_unique<client::Session>(c.local.get());
  c.status = c.local->Open(database, id, kTcpTestTimeoutMs);
  if (c.status == 0) c.status = c.session->Connect(database, ident, password);
  return c;
}

// The same over a server's named pipe (the Unix-domain socket at `path`).
inline TcpConnection ConnectPipe(const std::string& path, const std::string& ident,
                                 const std::string& password, const std::string& database) {
  TcpConnection c;
  c.transport = std::make_unique<client::TcpTransport>();
  c.session = std::make_unique<client::Session>(c.transport.get());
  c.status = c.transport->OpenPipe(path, kTcpTestTimeoutMs);
  if (c.status == 0) c.status = c.session->Connect(database, ident, password);
  return c;
}
