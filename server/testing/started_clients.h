// What the tests of several clients of the started database at once share:
// a statement run to its end, the background threads slowed to apply what
// commits, and clients run at once on threads of their own.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/statement.h"
#include "dk/background_threads.h"
#include "dk/bufferpool.h"
#include "dk/control_words.h"
#include "dk/test_points.h"
#include "server/database_run.h"
#include "server/testing/client_fixture.h"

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

// Waits until the background threads have applied every commit (at most
// ten seconds): true when they have.
inline bool AwaitApplied() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (DKCommitsWaitingToApply()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until every commit is applied and its pages are on disk (at most
// ten seconds more): true when they are. The background writes what it
// applied a little later, with the pages of the commits that come meanwhile,
// so a file read right after the apply may still change.
inline bool AwaitWritten() {
  if (!AwaitApplied()) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LoadWord(BP_SECURED_TRANS_NUMBER) < LoadWord(BP_COMMITS)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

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

  // Every row of the query `sql` as the text of its values (NULL for a
  // null), the transaction then committed.
  static ClientTextRows QueryRows(client::Session& s, const std::string& sql) {
    client::Statement q(&s);
    EXPECT_EQ(q.Prepare(sql), 0) << sql;
    std::vector<std::vector<client::Value>> rows;
    const int32_t fetched = q.FetchAll(64, &rows);
    EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << sql << ": " << fetched;
    q.Close();
    EXPECT_EQ(s.Commit(), 0);
    return AsText(rows);
  }

  // Runs `work(who, session, failure)` for `who` 0 to n - 1 at once, each
  // on a thread of its own attached to the started database (thread slot
  // 5 + who) with a session of its own; each failure it writes is reported.
  template <class Work>
  static void ClientsAtOnce(int n, Work work) {
    std::vector<std::string> failures(static_cast<size_t>(n));
    auto client = [&](int who) {
      std::string& failure = failures[static_cast<size_t>(who)];
      if (ServerAttachThread(TheStartedDatabase().run, 5 + who) != 0) {
        failure = "no thread block";
        return;
      }
      {
        ClientConnection c = LoggedIn(kStartedAdmin, kStartedAdminPassword);
        work(who, *c.session, failure);
      }
      ServerDetachThread(TheStartedDatabase().run);
    };
    std::vector<std::thread> threads;
    for (int who = 0; who < n; ++who) threads.emplace_back(client, who);
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
  }
};
