// A client connection over a real loopback socket to the loopback server
// of the test program (loopback_server.h), and a session over it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/tests/tcp_session.h"
#include "server/testing/started_database.h"

inline TcpConnection ConnectTcp(int32_t port, const std::string& ident = kStartedAdmin,
                                const std::string& password = kStartedAdminPassword,
                                const std::string& database = kStartedDbName) {
  return OpenTcp(port, database, ident, password);
}

// The same through a server's local communication storage (`database`
// under SharedMemoryId `id`).
inline TcpConnection ConnectLocal(int32_t id, const std::string& ident, const std::string& password,
                                  const std::string& database) {
  return OpenLocal(id, database, ident, password);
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
