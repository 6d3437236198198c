// Table loads over a real socket against the started database: START LOAD,
// rows inserted, COMMIT LOAD keeps them with every index; ROLLBACK LOAD and
// a logout mid-load leave the table as before, unlocked; a load whose rows
// give a key or a unique value twice (with each other or with the rows the
// table held) is refused at its end with nothing of it kept; while a load
// runs, a second session is refused the table; rows with large objects
// load with each object counted once, and leave nothing when the load does
// not keep them; a plain load writes nothing to the server's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dk/bufferpool.h"
#include "dk/control_words.h"
#include "dk/request.h"
#include "du/record_access_words.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_admin.h"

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
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << sql << ": " << got;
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
  // The reference counts of the rows of databank `name`'s large-object
  // directory in key order, read from the databank kernel once the
  // background has applied every commit.
  std::vector<int32_t> DirectoryCounts(const std::string& name) {
    const int32_t commits = PoolWord(BP_COMMITS).load();
    for (int32_t k = 0; k < 3000 && PoolWord(BP_SECURED_TRANS_NUMBER).load() < commits; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int32_t directory = LobDirectoryTcb(base_, name);
    if (directory == 0) return {};
    constexpr int32_t kRowBytes = 44, kCountAt = 36;
    std::vector<int32_t> b(static_cast<size_t>(DurecWords(kRowBytes)), 0);
    for (int32_t k = 0; k < 6; ++k) b[DUREC_LID + k] = sqlpool_word(base_, directory + TCB_LID + k);
    std::vector<int32_t> counts;
    b[DUREC_STATUS] = 1;  // at or after the key, then after each row's
    for (;;) {
      DKEXE1(27, b.data() + DUREC_FETCH_REQUEST);  // DKFET1
      if (b[DUREC_STATUS] != 0) break;
      int32_t count = 0;
      std::memcpy(&count, reinterpret_cast<const uint8_t*>(b.data() + DUREC_RECORD) + kCountAt,
                  sizeof count);
      counts.push_back(count);
      b[DUREC_STATUS] = -1;
    }
    EXPECT_EQ(b[DUREC_STATUS], 4) << "the directory's end";
    return counts;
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
  // The server ends the other connection after its socket closes; the
  // count below must not take that end for the next connection's.
  const int32_t before_other_ends = server_->connections_ended();
  ASSERT_EQ(other.session->Logout(), 0);
  other = TcpConnection{};
  for (int32_t k = 0; k < 3000 && server_->connections_ended() == before_other_ends; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(server_->connections_ended(), before_other_ends);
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

// A session that wrote the table in a transaction still open does not hold
// it against a load (its statement has ended); what it commits meanwhile
// takes part in the load's end: a loaded row with its key refuses the end
// (-10101) and the table keeps the other's row alone; loaded apart, both
// rows stay.
TEST_F(TableLoadTest, AnotherSessionsOpenTransactionTakesPartInTheLoadsEnd) {
  Ok("CREATE TABLE SYSADM.TL_BUSY (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE)");
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  ASSERT_EQ(Run(*other.session, Insert("SYSADM.TL_BUSY", 1, "other")), 0);
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_BUSY"), 0);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_BUSY", 1, "mine")), 0);
  ASSERT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_BUSY"), -10101);
  ASSERT_EQ(session().Rollback(), 0);
  ExpectRows("SYSADM.TL_BUSY", {{1, "other"}});
  ASSERT_EQ(Run(*other.session, Insert("SYSADM.TL_BUSY", 2, "other2")), 0);
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_BUSY"), 0);
  ASSERT_EQ(Run(session(), Insert("SYSADM.TL_BUSY", 3, "mine")), 0);
  ASSERT_EQ(other.session->Commit(), 0);
  ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_BUSY"), 0);
  ExpectRows("SYSADM.TL_BUSY", {{1, "other"}, {2, "other2"}, {3, "mine"}});
}

// A plain load, kept and abandoned, writes no record to the server's log.
TEST_F(TableLoadTest, APlainLoadWritesNoLogRecord) {
  Ok("CREATE TABLE SYSADM.TL_QUIET (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE, W INT)");
  Ok("CREATE INDEX TL_QUIET_W ON SYSADM.TL_QUIET (W)");
  std::map<int32_t, std::string> model;
  LogWatch watch;
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_QUIET"), 0);
    for (int32_t k = 1; k <= 20; ++k) {
      const int32_t key = end[0] == 'C' ? k : k + 100;
      ASSERT_EQ(
          Run(session(), "INSERT INTO SYSADM.TL_QUIET VALUES (" + std::to_string(key) + ", 'q" +
                             std::to_string(key) + "', " + std::to_string(k % 3) + ")"),
          0);
      if (end[0] == 'C') model[key] = "q" + std::to_string(key);
    }
    ASSERT_EQ(Load(session(), std::string(end) + " LOAD FOR SYSADM.TL_QUIET"), 0) << end;
  }
  EXPECT_EQ(watch.Lines(), "");
  ExpectRows("SYSADM.TL_QUIET", model);
}

// The identifier sequence passes the kernel's own table number 240 (the
// log databank's large-object directory) soon after the database is made.
// Loads pass it over as definitions do (each load takes the next numbers
// for its own tables, so one of a run of loads meets it): the server's log
// stays empty, and every load keeps its rows. A suite of its own, so that
// its program's database is new.
class TableLoadNumbersTest : public TableLoadTest {};

TEST_F(TableLoadNumbersTest, NumbersTheKernelKeepsArePassedOverQuietly) {
  LogWatch watch;
  const auto last_table = [&] {
    const ClientTextRows id = Rows(session(), "SELECT MAX(TABLE_ID) FROM SYSTEM.TABLES");
    return id.size() == 1 ? std::stoi(id[0][0]) : 0;
  };
  Ok("CREATE TABLE SYSADM.TL_PAST (K INT PRIMARY KEY, V CHAR(12) NOT NULL UNIQUE, W INT)");
  Ok("CREATE INDEX TL_PAST_W ON SYSADM.TL_PAST (W)");
  if (last_table() >= 200) GTEST_SKIP() << "the identifiers passed 240 in an earlier suite";
  std::map<int32_t, std::string> model;
  for (int32_t k = 1; k <= 70; ++k) {
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_PAST"), 0) << k;
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.TL_PAST VALUES (" + std::to_string(k) + ", 'p" +
                                 std::to_string(k) + "', " + std::to_string(k % 4) + ")"),
              0);
    ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_PAST"), 0) << k;
    model[k] = "p" + std::to_string(k);
  }
  ExpectRows("SYSADM.TL_PAST", model);
  Ok("CREATE TABLE SYSADM.TL_PAST_END (K INT)");
  EXPECT_GT(last_table(), 260);
  EXPECT_EQ(watch.Lines(), "");
}

// Rows with large objects loaded: each object read back after COMMIT LOAD
// and counted once in its databank's directory (a delete of its row takes
// the object away); an abandoned load and one refused at its end leave
// neither rows nor objects behind.
TEST_F(TableLoadTest, LargeObjectsAreLoadedOnceAndGoWithAnAbandonedLoad) {
  Ok("CREATE DATABANK TL_LOBBANK IN 'tl_lobbank.dbf'");
  Ok("CREATE TABLE SYSADM.TL_LOB (K INT NOT NULL UNIQUE, B BLOB(1M)) IN TL_LOBBANK");
  std::map<int32_t, std::string> model;  // K -> object ("" for a null)
  auto load = [&](const std::vector<int32_t>& keys, const char* end, int32_t ended) {
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_LOB"), 0);
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.TL_LOB (K, B) VALUES (?, ?)", markers), 0);
    std::map<int32_t, std::string> loaded;
    for (int32_t k : keys) {
      Value object = Value::Null();
      std::string data;
      if (k % 4 != 0) {
        data = std::string(static_cast<size_t>(3000 + 977 * k), static_cast<char>('a' + k % 26));
        data[static_cast<size_t>(k)] = 'X';
        ASSERT_EQ(insert.PutLob(2, data, 4096, &object), 0) << k;
      }
      ASSERT_EQ(insert.Execute({{Value::Integer(k), object}}), 0) << k;
      loaded[k] = data;
    }
    ASSERT_EQ(Load(session(), std::string(end) + " LOAD FOR SYSADM.TL_LOB"), ended) << end;
    if (ended == 0 && end[0] == 'C') model.insert(loaded.begin(), loaded.end());
    if (ended != 0) {
      ASSERT_EQ(session().Rollback(), 0);
    }
  };
  auto expect_model = [&] {
    ClientTextRows want;
    for (const auto& [k, data] : model) want.push_back({std::to_string(k)});
    EXPECT_EQ(Rows(session(), "SELECT K FROM SYSADM.TL_LOB ORDER BY K"), want);
    for (const auto& [k, data] : model) {
      Statement select(&session());
      ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.TL_LOB WHERE K = " + std::to_string(k)), 0);
      std::vector<std::vector<Value>> rows;
      const int32_t got = select.FetchAll(4, &rows);
      ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
      ASSERT_EQ(rows.size(), 1u) << k;
      if (data.empty()) {
        EXPECT_TRUE(rows[0][0].is_null()) << k;
      } else {
        std::string back;
        EXPECT_EQ(select.GetLob(1, rows[0][0], 5000, &back), 0) << k;
        EXPECT_TRUE(back == data) << k << ": " << back.size() << " bytes";
      }
      ASSERT_EQ(session().Commit(), 0);
    }
    // One directory row of count 1 for each object a row holds.
    std::vector<int32_t> want_counts;
    for (const auto& [k, data] : model)
      if (!data.empty()) want_counts.push_back(1);
    EXPECT_EQ(DirectoryCounts("TL_LOBBANK"), want_counts);
  };
  ASSERT_NO_FATAL_FAILURE(load({1, 2, 3, 4, 5}, "COMMIT", 0));
  expect_model();
  ASSERT_NO_FATAL_FAILURE(load({10, 11, 12}, "ROLLBACK", 0));
  expect_model();
  // Refused at its end: K 2 is held already.
  ASSERT_NO_FATAL_FAILURE(load({20, 21, 2}, "COMMIT", -10110));
  expect_model();
  ASSERT_NO_FATAL_FAILURE(load({6, 7}, "COMMIT", 0));
  expect_model();
  // The rows deleted: their objects go with them.
  Ok("DELETE FROM SYSADM.TL_LOB WHERE K < 4");
  for (auto it = model.begin(); it != model.end();) it = it->first < 4 ? model.erase(it) : ++it;
  expect_model();
}

// The loading session may not change its table's definition mid-load: an
// added column, a drop and an index made on it are each refused as inside
// a load (-14011), and the load's end keeps its rows under the table's one
// layout; a later load begins and ends as usual.
TEST_F(TableLoadTest, TheLoadedTablesDefinitionStaysWhileTheLoadRuns) {
  Ok("CREATE TABLE SYSADM.TL_DEF (K INT PRIMARY KEY, V CHAR(12))");
  std::map<int32_t, std::string> model = {{1, "before"}};
  Ok(Insert("SYSADM.TL_DEF", 1, "before"));
  int32_t k = 1;
  for (const char* change :
       {"ALTER TABLE SYSADM.TL_DEF ADD COLUMN W INT", "DROP TABLE SYSADM.TL_DEF",
        "CREATE INDEX TL_DEF_V ON SYSADM.TL_DEF (V)"}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_DEF"), 0);
    ++k;
    model[k] = "loaded" + std::to_string(k);
    ASSERT_EQ(Run(session(), Insert("SYSADM.TL_DEF", k, model[k])), 0);
    EXPECT_EQ(Run(session(), change), -14011);
    ASSERT_EQ(session().Rollback(), 0);
    ASSERT_EQ(Load(session(), "COMMIT LOAD FOR SYSADM.TL_DEF"), 0);
    EXPECT_EQ(Rows(session(), "SELECT * FROM SYSADM.TL_DEF ORDER BY K"), Want(model));
  }
  ASSERT_EQ(Load(session(), "START LOAD FOR SYSADM.TL_DEF"), 0);
  ASSERT_EQ(Load(session(), "ROLLBACK LOAD FOR SYSADM.TL_DEF"), 0);
  Ok("DROP TABLE SYSADM.TL_DEF");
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
