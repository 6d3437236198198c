// What the tests of several clients of the started database at once share:
// a statement run to its end, and the background threads slowed to apply
// what commits.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "client/statement.h"
#include "client/tests/client_fixture.h"
#include "dk/test_points.h"

class StartedClientsTest : public StartedDatabaseTest {
 protected:
  // Prepares and executes `sql`: 0, or the first failure.
  static int32_t Run(client::Session& s, const std::string& sql) {
    client::Statement st(&s);
    const int32_t prepared = st.Prepare(sql);
    if (prepared != 0) return prepared;
    const int32_t ran = st.Execute();
    return ran == -14201 ? 0 : ran;  // a definition has no program left to run
  }

  // The background threads slow to apply what commits, as under load: a
  // commit returns long before its rows reach the table.
  struct SlowApply {
    SlowApply() {
      DKInstallTestHook([](DKTestPoint point, int32_t) {
        if (point == DKTestPoint::kUnitBegun)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    }
    ~SlowApply() { DKInstallTestHook(nullptr); }
  };
};
