// A session of the started database on a channel of its own, logged in as
// a client's connect makes it, for the tests that send requests through
// DSPMD4 as that client.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/started_database.h"

class ClientSessionTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    cha_ = ServerNewChannel(TheStartedDatabase().run, NextChannelNumber());
    ASSERT_NE(cha_, 0);
    ASSERT_EQ(
        ServerLogin(TheStartedDatabase().run, cha_, kStartedUser, kStartedUserPassword, &usr_), 0);
  }
  void TearDown() override {
    if (usr_ != 0 && Wd(base_, usr_, USR_CHA) != 0) ServerLogout(TheStartedDatabase().run, usr_);
  }
  // Channel numbers of their own for every test of the program.
  static int32_t NextChannelNumber() {
    static int32_t number = 4800;
    return ++number;
  }

  int32_t cha_ = 0, usr_ = 0;
};
