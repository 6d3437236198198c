// Two request threads creating tables at once over the started database,
// each with a session of its own: every statement ends with a whole table
// (its catalog rows, its kernel table, its keys: rows go in and come out)
// or with a reported error, and of two tables of one name exactly one is
// made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/testing/started_definition_fixture.h"

namespace {

class StartedConcurrentDefinitionsTest : public StartedDefinitionsTest {};

struct Outcome {
  std::vector<int32_t> made;       // the indexes of the own tables made
  std::vector<int32_t> refused;    // their codes otherwise
  std::vector<int32_t> contested;  // 1 when the shared name was made here
  std::string failure;
};

void CreateTables(int32_t slot, int32_t channel, const std::string& own, int32_t count,
                  std::atomic<int32_t>* ready, Outcome* out) {
  const StartedDatabase& db = TheStartedDatabase();
  if (ServerAttachThread(db.run, slot) != 0) {
    out->failure = "no thread block";
    return;
  }
  const int32_t cha = ServerNewChannel(db.run, channel);
  int32_t usr = 0;
  if (cha == 0 || ServerLogin(db.run, cha, kStartedAdmin, kStartedAdminPassword, &usr) != 0) {
    out->failure = "no login";
    ServerDetachThread(db.run);
    return;
  }
  ready->fetch_add(1);
  while (ready->load() < 2) std::this_thread::yield();
  for (int32_t k = 0; k < count; ++k) {
    const std::string n = std::to_string(k);
    SqlRunResult r = SqlDefine(db.base, usr,
                               "CREATE TABLE " + own + n +
                                   " (K INT, V CHAR(6), W INT, PRIMARY KEY (K), UNIQUE (V), "
                                   "CHECK (W > 0))");
    if (r.status == 0 && r.codes.empty()) {
      out->made.push_back(k);
    } else {
      out->refused.push_back(r.codes.empty() ? r.status : r.codes[0]);
    }
    SqlRunResult shared = SqlDefine(db.base, usr, "CREATE TABLE RACE_SHARED_" + n + " (K INT)");
    out->contested.push_back(shared.status == 0 && shared.codes.empty() ? 1 : 0);
  }
  ServerLogout(db.run, usr);
  ServerDetachThread(db.run);
}

TEST_F(StartedConcurrentDefinitionsTest, TwoThreadsCreatingTablesEndWholeOrRefused) {
  constexpr int32_t kCount = 12;
  std::atomic<int32_t> ready{0};
  Outcome a, b;
  std::thread first(CreateTables, 5, 301, "RACE_A_", kCount, &ready, &a);
  std::thread second(CreateTables, 6, 302, "RACE_B_", kCount, &ready, &b);
  first.join();
  second.join();
  ASSERT_EQ(a.failure, "");
  ASSERT_EQ(b.failure, "");
  for (const auto* o : {&a, &b})
    for (int32_t code : o->refused) EXPECT_LT(code, 0) << "a refusal is reported";
  for (int32_t k = 0; k < kCount; ++k) {
    EXPECT_EQ(a.contested[k] + b.contested[k], 1) << "one of the two made RACE_SHARED_" << k;
    EXPECT_EQ(Objects("RACE_SHARED_" + std::to_string(k)).size(), 1u);
  }
  // Every table made is whole: its rows go in and come back, its keys and
  // check hold; every table refused left nothing.
  for (const auto& [o, prefix] :
       {std::pair<const Outcome*, std::string>{&a, "RACE_A_"}, {&b, "RACE_B_"}}) {
    for (int32_t k = 0; k < kCount; ++k) {
      const std::string name = prefix + std::to_string(k);
      const bool made = std::find(o->made.begin(), o->made.end(), k) != o->made.end();
      EXPECT_EQ(Objects(name).size(), made ? 1u : 0u) << name;
      if (!made) continue;
      ASSERT_EQ(Begin(admin_), 0);
      SqlRunResult in = SqlRun(base_, admin_, "INSERT INTO " + name + " VALUES (1, 'x', 1)");
      SqlRunResult dup = SqlRun(base_, admin_, "INSERT INTO " + name + " VALUES (2, 'x', 1)");
      SqlRunResult bad = SqlRun(base_, admin_, "INSERT INTO " + name + " VALUES (3, 'y', 0)");
      SqlRunResult out = SqlRun(base_, admin_, "SELECT K FROM " + name);
      EXPECT_EQ(End(admin_, 1), 0);
      EXPECT_EQ(in.status, 0) << name;
      EXPECT_LT(dup.status, 0) << name;
      EXPECT_EQ(bad.status, -10103) << name;
      EXPECT_EQ(out.rows.size(), 1u) << name;
    }
  }
  EXPECT_EQ(a.made.size() + b.made.size(), static_cast<size_t>(2 * kCount));
}

}  // namespace
