// A client connection to the started database of the test program: the
// in-process transport on a channel number of its own, and a session over
// it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/session.h"
#include "client/values.h"
#include "server/testing/inprocess_transport.h"
#include "server/testing/started_database.h"

struct ClientConnection {
  std::unique_ptr<InProcessTransport> transport;
  std::unique_ptr<client::Session> session;
};

inline ClientConnection NewConnection() {
  // Tests make connections from several threads at once.
  static std::atomic<int32_t> number{47000};
  ClientConnection c;
  c.transport =
      std::make_unique<InProcessTransport>(TheStartedDatabase().run, kStartedDbName, ++number);
  c.session = std::make_unique<client::Session>(c.transport.get());
  return c;
}

// A connection whose session is logged in as the unprivileged user.
inline ClientConnection LoggedIn(const std::string& ident = kStartedUser,
                                 const std::string& password = kStartedUserPassword) {
  ClientConnection c = NewConnection();
  const int32_t rc = c.session->Connect(kStartedDbName, ident, password);
  EXPECT_EQ(rc, 0);
  return c;
}

// Rows as the text of their values (NULL for a null).
using ClientTextRows = std::vector<std::vector<std::string>>;
inline ClientTextRows AsText(const std::vector<std::vector<client::Value>>& rows) {
  ClientTextRows out;
  for (const auto& row : rows) {
    std::vector<std::string> r;
    for (const client::Value& v : row) r.push_back(v.ToString());
    out.push_back(std::move(r));
  }
  return out;
}
