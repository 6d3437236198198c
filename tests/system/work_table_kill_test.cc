// Sorting queries (ORDER BY, GROUP BY, DISTINCT) make and drop work tables
// on the work databank, whose drop writes nothing at once. The server is
// killed while sessions sort, then killed again in the middle of its own
// start, on a small bufferpool: each start after that opens the work
// databank and the same queries give the rows a model of the table says.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using std::chrono::milliseconds;

constexpr int32_t kWkRows = 400;

class WorkTableKills : public SystemServer {
 protected:
  void TearDown() override {
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  // The answers the model gives, one line a query.
  static std::vector<std::string> Queries() {
    return {"SELECT K, P FROM WK_T WHERE P >= " + std::to_string(kWkRows - 3) + " ORDER BY P DESC",
            "SELECT G, COUNT(*), SUM(K) FROM WK_T GROUP BY G ORDER BY G",
            "SELECT DISTINCT G FROM WK_T ORDER BY G"};
  }
  static std::vector<std::string> Model() {
    // P = K * 7919 % kWkRows (distinct: 7919 is prime and kWkRows is not
    // its multiple); G = K % 7.
    std::vector<int> by_p(kWkRows);
    for (int k = 1; k <= kWkRows; ++k) by_p[static_cast<size_t>(k * 7919 % kWkRows)] = k;
    std::string top;
    for (int p = kWkRows - 1; p >= kWkRows - 3; --p) top += std::to_string(by_p[static_cast<size_t>(p)]) + "," + std::to_string(p) + ";";
    std::string groups;
    for (int g = 0; g < 7; ++g) {
      int count = 0;
      long sum = 0;
      for (int k = 1; k <= kWkRows; ++k)
        if (k % 7 == g) ++count, sum += k;
      groups += std::to_string(g) + "," + std::to_string(count) + "," + std::to_string(sum) + ";";
    }
    return {top, groups, "0;1;2;3;4;5;6;"};
  }
  static std::string Answer(client::Session* s, const std::string& sql) {
    std::string error;
    const auto rows = Rows(s, sql, &error);
    if (!error.empty()) return "failed " + error;
    std::string out;
    for (const auto& r : rows) {
      for (size_t c = 0; c < r.size(); ++c) out += (c ? "," : "") + r[c];
      out += ";";
    }
    return out;
  }

  pid_t server_ = 0;
};

TEST_F(WorkTableKills, KillsWhileSortingAndDuringTheStartLeaveTheWorkDatabankUsable) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort(kSmallBufferpool));
  server_ = StartServer();
  ASSERT_GT(server_, 0);
  {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0);
    std::vector<std::string> setup = {
        "CREATE TABLE WK_T (K INTEGER NOT NULL, P INTEGER, G INTEGER, F CHAR(300), PRIMARY KEY (K))"};
    ASSERT_EQ(RunCommitted(c.session.get(), setup), "");
    for (int k = 1; k <= kWkRows; ++k) {
      client::SqlOutcome o = client::RunSql(
          c.session.get(), "INSERT INTO WK_T VALUES (" + std::to_string(k) + ", " +
                               std::to_string(k * 7919 % kWkRows) + ", " + std::to_string(k % 7) + ", 'f')");
      ASSERT_GE(o.status, 0) << client::FormatError(o);
    }
    ASSERT_EQ(c.session->Commit(), 0);
    for (size_t q = 0; q < Queries().size(); ++q) ASSERT_EQ(Answer(c.session.get(), Queries()[q]), Model()[q]);
    c.session->Logout();
  }
  std::mt19937 random(20261216);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> stop{false};
    std::vector<std::thread> sorters;
    for (int t = 0; t < 3; ++t) {
      sorters.emplace_back([&, t] {
        Connection c = Admin();
        if (c.status != 0) return;
        for (int i = 0; !stop.load(); ++i) {
          client::RunSql(c.session.get(), Queries()[static_cast<size_t>((i + t) % 3)]);
          c.session->Commit();
        }
      });
    }
    std::this_thread::sleep_for(milliseconds(200 + random() % 600));
    KillServer(server_);
    server_ = 0;
    stop.store(true);
    for (auto& t : sorters) t.join();
    // Killed again in the middle of its restart.
    StartAndKillEarly(milliseconds(random() % 300));
    server_ = StartServer();
    ASSERT_GT(server_, 0) << "the start after a kill during a start";
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    for (size_t q = 0; q < Queries().size(); ++q) EXPECT_EQ(Answer(c.session.get(), Queries()[q]), Model()[q]);
    c.session->Logout();
    if (HasFailure()) return;
  }
}

}  // namespace
