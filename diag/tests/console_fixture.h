// A console client over a real loopback socket: the program's started
// database served by the loopback server and an administrator's connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag/tests/console_request.h"
#include "server/testing/loopback_server.h"
#include "server/testing/tcp_fixture.h"

class ConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DiagInstall(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    const StartedDatabase& db = TheStartedDatabase();
    ASSERT_TRUE(db.failure.empty()) << db.failure;
    // The server's request threads attach to the started database.
    if (server_ == nullptr) server_ = new LoopbackServer(3);
    ASSERT_NE(server_->port(), 0);
    base_ = db.base;
    admin_ = ConnectTcp(server_->port());
    ASSERT_EQ(admin_.status, 0);
  }

  client::Session& admin() { return *admin_.session; }

  // The whole output of one command line (the administrator's session
  // unless `s` is given).
  std::string Run(const std::string& line, client::Session* s = nullptr) {
    return ConsoleOutput(s != nullptr ? *s : admin(), line);
  }

  static inline LoopbackServer* server_ = nullptr;
  int32_t* base_ = nullptr;
  TcpConnection admin_;
};
