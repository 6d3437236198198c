// A client session over a real loopback TCP/IP connection, and statements
// run through it each committed: what the client tests, the server tests
// and the system tests all start from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/local_transport.h"
#include "client/session.h"
#include "client/sql_script.h"
#include "client/status.h"
#include "client/tcp_transport.h"

// Replies are awaited this long at most, so a fault cannot hang a test.
// Under a sanitizer a server runs many times slower, and a reply may wait
// behind every request queued before it: 32 clients' CREATE TABLE at once
// run one after another (definitions run one at a time), each some seconds
// under ThreadSanitizer on two cores, while every request thread waits for
// its turn, so a login or query behind them waited past 60 s and failed
// with -30001 (ERR_SERVER_NO_REPLY_CONNECTION).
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

// Connects to `port` on 127.0.0.1 and logs in to `database`.
inline TcpConnection OpenTcp(int32_t port, const std::string& database, const std::string& ident,
                             const std::string& password, int32_t limit_ms = kTcpTestTimeoutMs) {
  TcpConnection c;
  c.transport = std::make_unique<client::TcpTransport>();
  c.session = std::make_unique<client::Session>(c.transport.get());
  c.status = c.transport->Open("127.0.0.1", port, limit_ms);
  if (c.status == 0) c.status = c.session->Connect(database, ident, password);
  return c;
}

// The same through a server's local communication storage (`database`
// under SharedMemoryId `id`).
inline TcpConnection OpenLocal(int32_t id, const std::string& database, const std::string& ident,
                               const std::string& password, int32_t limit_ms = kTcpTestTimeoutMs) {
  TcpConnection c;
  c.local = std::make_unique<client::LocalTransport>();
  c.session = std::make_unique<client::Session>(c.local.get());
  c.status = c.local->Open(database, id, limit_ms);
  if (c.status == 0) c.status = c.session->Connect(database, ident, password);
  return c;
}

namespace tcp_scenarios {

// Runs the statements, each committed: "" or the first failure.
inline std::string RunCommitted(client::Session* s, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    client::SqlOutcome o = client::RunSql(s, sql);
    if (o.status < 0) return sql + ": " + client::FormatError(o);
    if (const int32_t rc = s->Commit(); rc != 0) return sql + ": commit " + std::to_string(rc);
  }
  return "";
}

}  // namespace tcp_scenarios
