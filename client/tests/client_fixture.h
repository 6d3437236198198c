// A client connection to the started database of the test program: the
// in-process transport on a channel number of its own, and a session over
// it.
#pragma once

#include <memory>
#include <string>

#include "client/session.h"
#include "server/testing/inprocess_transport.h"
#include "server/testing/started_database.h"

struct ClientConnection {
  std::unique_ptr<InProcessTransport> transport;
  std::unique_ptr<client::Session> session;
};

inline ClientConnection NewConnection() {
  static int32_t number = 47000;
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
