// A client connection over a real loopback socket to the loopback server
// of the test program (loopback_server.h), and a session over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/testing/loopback_server.h"
#include "server/testing/started_database.h"
#include "server/testing/tcp_session.h"
#include "server/testing/user_rows.h"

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

// A loopback server of the test program and the administrator's session
// over it: what a fixture's helpers run on to go through a real socket.
struct LoopbackLink {
  std::unique_ptr<LoopbackServer> server;
  TcpConnection admin;
  // The server started and the administrator logged in: the session, or
  // nullptr with the failure recorded.
  client::Session* Open() {
    server = std::make_unique<LoopbackServer>(4);
    EXPECT_NE(server->port(), 0);
    if (server->port() == 0) return nullptr;
    admin = ConnectTcp(server->port());
    EXPECT_EQ(admin.status, 0);
    return admin.status == 0 ? admin.session.get() : nullptr;
  }
  // The session ended before the server stops.
  void Close() {
    admin = TcpConnection{};
    server.reset();
  }
};

// A client fixture whose helpers run over a real loopback socket to a
// loopback server of its own (`link_`, where other logins are made too).
template <class Fixture>
class OverLoopback : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (this->HasFatalFailure()) return;
    this->over_ = link_.Open();
    ASSERT_NE(this->over_, nullptr);
  }
  void TearDown() override {
    this->over_ = nullptr;
    link_.Close();
    Fixture::TearDown();
  }

  LoopbackLink link_;
};

// The administrator's client fixture over a loopback socket.
using AdminTcpClientTest = OverLoopback<client_test::AdminClientTest>;
