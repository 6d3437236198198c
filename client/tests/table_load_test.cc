// Table loads over a real socket against the started database: START LOAD,
// rows inserted, COMMIT LOAD keeps them with every index; ROLLBACK LOAD and
// a logout mid-load leave the table as before, unlocked; a load whose rows
// give a key or a unique value twice (with each other or with the rows the
// table held) is refused at its end with nothing of it kept; while a load
// runs, a second session is refused the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/tests/client_fixture.h"
#include "client/tests/loopback_admin.h"

namespace {

using client::Statement;
using client::Value;

class TableLoadTest : public LoopbackAdminTest {
 protected:
  // A load statement as a client carries it out: prepared with kind 3.
  static int32_t Load(client::Session& s, const std::string& sql) {
    Statement st(&s);
    client::PrepareOptions options;
    options.kind = 3;
    return st.Prepare(sql, options);
  }
  ClientTextRows Rows(client::Session& s, const std::string& sql) {
    Statement q(&s);
    EXPECT_EQ(q.Prepare(sql), 0) << sql;
    std::vector<std::vector<Value>> rows;
    const int32_t got = q.FetchAll(64, &rows);
    EXPECT_TRUE(got == 0 || got == client::kNoMoreRows) << sql << ": " << got;
    EXPECT_EQ(s.Commit(), 0);
    return AsText(rows);
  }
  void Ok(const std::string& sql) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0) << sql;
  }
  static std::string Insert(const std::string& table, int32_t k, const std::string& v) {
    return "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", '" + v + "')";
  }
  // The rows of a model in the table's key order, as the table's.
  static ClientTextRows Want(const std::map<int32_t, std::string>& model) {
    ClientTextRows want;
    for (const auto& [k, v] : model) want.push_back({std::to_string(k), v});
    return want;
  }
  // The rows read through the table and through its unique index.
  void ExpectRows(const std::string& table, const std::map<int32_t, std::string>& model) {
    EXPECT_EQ(Rows(session(), "SELECT K, V FROM " + table + " ORDER BY K"), Want(model));
    for (const auto& [k, v] : model) {
      EXPECT_EQ(Rows(session(), "SELECT K FROM " + table + " WHERE V = '" + v + "'"),
                ClientTextRows({{std::to_string(k)}}))
          << v;
      if (k > 5) break;
    }
  }
};

TEST_F(TableLoadTest, CommitKeepsTheRowsAndRollbackNone) {
  Ok("CREATE TABLE SYSADM.TL_ROWS (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE)");
  Ok("CREATE TABLE SYSADM.TL_OTHER (K INT PRIMARY KEY)");
  std::map<int32_t, std::string> model = {{1, "before"}};
  Ok(Insert("SYSADM.TL_ROWS", 1, "before"));
  // Ends without a load, and for another table than the one loaded.
  EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_ROWS"), -14025);
  EXPECT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_ROWS"), -14025);
  ASSERT_EQ(session().Rollback(), 0);
  // Not inside a transaction, nor a second time.
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_ROWS", 99, "open")), 0);
  EXPECT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_ROWS"), -14011);
  ASSERT_EQ(session().Rollback(), 0);
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_ROWS"), 0);
  EXPECT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_ROWS"), -14011);
  EXPECT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_OTHER"), -14011);
  for (int32_t k = 2; k <= 40; ++k) {
    model[k] = "v" + std::to_string(k);
    ASSERT_EQ(Run(session(), Insert("SYSADM.TL_ROWS", k, model[k])), 0) << k;
  }
  EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_OTHER"), -14026);
  EXPECT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_OTHER"), -14026);
  ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_ROWS"), 0);
  ExpectRows("SYSADM.TL_ROWS", model);
  // Abandoned: nothing of the load stays.
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_ROWS"), 0);
  for (int32_t k = 100; k < 110; ++k)
    ASSERT_EQ(Run(session(), Insert("SYSADM.TL_ROWS", k, "gone" + std::to_string(k))), 0) << k;
  ASSERT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_ROWS"), 0);
  ExpectRows("SYSADM.TL_ROWS", model);
  EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_ROWS"), -14025);
  // Ended inside a transaction the session opened meanwhile: refused, and
  // the load is over.
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_ROWS"), 0);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_ROWS", 200, "late")), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.TL_OTHER VALUES (1)"), 0);
  EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_ROWS"), -14011);
  ASSERT_EQ(session().Rollback(), 0);
  ExpectRows("SYSADM.TL_ROWS", model);
  EXPECT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_ROWS"), -14025);
  ASSERT_EQ(session().Rollback(), 0);
}

// A load whose rows give the table a key or a unique value twice: among
// themselves, each insert is refused as a single insert is; against the
// rows the table held, the end refuses the load (-10101 for the key, -10110
// for the unique column) and the table is as before it, unlocked.
TEST_F(TableLoadTest, EqualKeysAreRefusedAndTheTableKeptAsBefore) {
  Ok("CREATE TABLE SYSADM.TL_KEYS (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE)");
  const std::map<int32_t, std::string> before = {{1, "one"}, {2, "two"}};
  for (const auto& [k, v] : before) Ok(Insert("SYSADM.TL_KEYS", k, v));
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_KEYS"), 0);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", 10, "ten")), 0);
  EXPECT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", 10, "other")), -10101);
  EXPECT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", 11, "ten")), -10110);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", 11, "eleven")), 0);
  ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_KEYS"), 0);
  std::map<int32_t, std::string> model = before;
  model[10] = "ten";
  model[11] = "eleven";
  ExpectRows("SYSADM.TL_KEYS", model);
  const struct {
    int32_t key;
    const char* value;
    int32_t end;
  } cases[] = {
      {20, "one", -10110},    // the unique value of a row held before
      {2, "twenty", -10101},  // the key of a row held before
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_KEYS"), 0);
    for (int32_t k = 30; k < 40; ++k)
      ASSERT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", k, "x" + std::to_string(k))), 0) << k;
    ASSERT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", c.key, c.value)), 0) << c.value;
    EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_KEYS"), c.end) << c.value;
    ASSERT_EQ(session().Rollback(), 0);
    ExpectRows("SYSADM.TL_KEYS", model);
    // Unlocked: a single insert goes in, and out again.
    ASSERT_EQ(Run(session(), Insert("SYSADM.TL_KEYS", 50, "fifty")), 0);
    ASSERT_EQ(session().Rollback(), 0);
  }
  ExpectRows("SYSADM.TL_KEYS", model);
}

// While a load runs another session is refused the table; after its end,
// and after the loading session logs out mid-load, the table is as the
// load left it (as before, for the logout) and any session can use it.
TEST_F(TableLoadTest, TheTableIsHeldWhileTheLoadRuns) {
  Ok("CREATE TABLE SYSADM.TL_HELD (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE)");
  Ok(Insert("SYSADM.TL_HELD", 1, "held"));
  std::map<int32_t, std::string> model = {{1, "held"}};
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_HELD"), 0);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_HELD", 2, "two")), 0);
  model[2] = "two";
  EXPECT_EQ(Load(*other.session, "START LOAD FOR SYSADM.TL_HELD"), -16001);
  ASSERT_EQ(other.session->Rollback(), 0);
  for (const std::string& sql :
       {std::string("SELECT K FROM SYSADM.TL_HELD"), Insert("SYSADM.TL_HELD", 3, "three")}) {
    EXPECT_EQ(Run(*other.session, sql), -16001) << sql;
    ASSERT_EQ(other.session->Rollback(), 0);
  }
  ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_HELD"), 0);
  EXPECT_EQ(Rows(*other.session, "SELECT K, V FROM SYSADM.TL_HELD ORDER BY K"), Want(model));
  // The other session loads, and logs out before the load's end.
  ASSERT_EQ(Load(*other.session, "START LOAD FOR SYSADM.TL_HELD"), 0);
  for (int32_t k = 10; k < 20; ++k)
    ASSERT_EQ(Run(*other.session, Insert("SYSADM.TL_HELD", k, "o" + std::to_string(k))), 0);
  EXPECT_EQ(Run(session(), "SELECT K FROM SYSADM.TL_HELD"), -16001);
  ASSERT_EQ(session().Rollback(), 0);
  ASSERT_EQ(other.session->Logout(), 0);
  other = TcpConnection{};
  ExpectRows("SYSADM.TL_HELD", model);
  // A connection that goes without a logout mid-load: its session is
  // logged out by the server, the load with it.
  const int32_t ended = server_->connections_ended();
  {
    TcpConnection gone = ConnectTcp(server_->port());
    ASSERT_EQ(gone.status, 0);
    ASSERT_EQ(Load(*gone.session, "START LOAD FOR SYSADM.TL_HELD"), 0);
    ASSERT_EQ(Run(*gone.session, Insert("SYSADM.TL_HELD", 30, "gone")), 0);
  }
  for (int32_t k = 0; k < 3000 && server_->connections_ended() == ended; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(server_->connections_ended(), ended);
  ExpectRows("SYSADM.TL_HELD", model);
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_HELD"), 0);
  ASSERT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_HELD"), 0);
  ExpectRows("SYSADM.TL_HELD", model);
}

// 20,000 rows in random order, loaded through one prepared insert in
// batches, then read back by key and through the unique index against a
// model; a second load adds to them.
TEST_F(TableLoadTest, ABigLoadGivesTheModelsRows) {
  Ok("CREATE TABLE SYSADM.TL_BIG (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE)");
  std::map<int32_t, std::string> model;
  std::mt19937 random(5517);
  auto load = [&](int32_t from, int32_t count) {
    std::vector<int32_t> keys;
    for (int32_t k = from; k < from + count; ++k) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), random);
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_BIG"), 0);
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.TL_BIG (K, V) VALUES (?, ?)", markers), 0);
    for (size_t at = 0; at < keys.size(); at += 500) {
      std::vector<std::vector<Value>> sets;
      for (size_t i = at; i < keys.size() && i < at + 500; ++i) {
        const int32_t k = keys[i];
        model[k] = "w" + std::to_string(k * 7919 % 1000003);
        sets.push_back({Value::Integer(k), Value::Text(model[k])});
      }
      ASSERT_EQ(insert.Execute(sets), 0) << at;
    }
    ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_BIG"), 0);
  };
  load(1, 20000);
  ExpectRows("SYSADM.TL_BIG", model);
  load(20001, 500);
  EXPECT_EQ(Rows(session(), "SELECT COUNT(*), MIN(K), MAX(K) FROM SYSADM.TL_BIG"),
            ClientTextRows({{"20500", "1", "20500"}}));
  ExpectRows("SYSADM.TL_BIG", model);
  for (int32_t k : {7, 19999, 20377})
    EXPECT_EQ(Rows(session(), "SELECT K FROM SYSADM.TL_BIG WHERE V = '" + model[k] + "'"),
              ClientTextRows({{std::to_string(k)}}));
}

}  // namespace
