// Large objects over a real socket (the loopback server): the locator a
// row or parameter set carries for a large-object item; a null BLOB
// parameter of an INSERT and its row read back; the limits of a piece
// written (115: the parameter's number, the object's length and declared
// maximum, the piece's position and end, the bytes the request carries,
// 64-bit values that would overflow) and of a piece read (116: the
// column's number, the position, the bytes wanted, a table the statement
// does not read), refused before anything is written or read; UPDATEs of
// an object column to NULL, to a value and to another row's locator, with
// the directory's reference counts; the objects a read serves: those the
// statement's current run delivered, wherever the column stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "client/codec.h"
#include "client/statement.h"
#include "client/status.h"
#include "dk/control_area.h"
#include "dk/control_words.h"
#include "dk/request.h"
#include "dk/table_entries.h"
#include "du/large_objects.h"
#include "du/record_access_words.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/lob_checks.h"
#include "kernel/word_storage.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"

namespace {

using client::LobLocator;
using client::Message;
using client::Statement;
using client::Value;

constexpr int32_t kBadNumber = -19116, kBadPosition = -19117, kAboveMaximum = -10451;
constexpr int32_t kNoObject = -19115;

std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

class LargeObjectRequestTest : public LoopbackAdminTest {
 protected:
  // SYSADM.<name> (K INT, B a large object of `type`), committed; a table
  // with large objects has no primary key.
  void MakeTable(const std::string& name, const std::string& type = "BLOB(20M)") {
    ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM." + name + " (K INT, B " + type + ")"), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  // The catalog's CHARACTER_MAXIMUM_LENGTH of column `column` of
  // SYSADM.<table>, as text; the transaction then committed.
  std::string Maximum(const std::string& table, const std::string& column = "B") {
    Statement q(&session());
    EXPECT_EQ(q.Prepare("SELECT C.CHARACTER_MAXIMUM_LENGTH FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS "
                        "O WHERE C.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
                        table + "' AND C.COLUMN_NAME = '" + column + "'"),
              0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = q.FetchAll(4, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    EXPECT_EQ(session().Commit(), 0);
    return rows.size() == 1 ? rows[0][0].ToString() : "rows: " + std::to_string(rows.size());
  }
  static void PrepareInsert(Statement* insert, const std::string& name) {
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert->Prepare("INSERT INTO SYSADM." + name + " VALUES (?, ?)", markers), 0);
  }
  // Row `k` of SYSADM.<name> with `data` as its object, sent through
  // `insert` in pieces of `piece` bytes, then committed; a failure is rolled
  // back and answered. The object's locator in *locator.
  int32_t InsertObject(Statement* insert, const std::string& name, int32_t k,
                       const std::string& data, int32_t piece, Value* locator) {
    PrepareInsert(insert, name);
    int32_t st = insert->PutLob(2, data, piece, locator);
    if (st == 0) st = insert->Execute({{Value::Integer(k), *locator}});
    if (st == 0) return session().Commit();
    EXPECT_EQ(session().Rollback(), 0);
    return st;
  }
  // The object of row `k`, read in pieces of `piece` bytes, the
  // transaction then committed.
  static std::string ReadBack(client::Session& s, const std::string& name, int32_t k, int32_t piece,
                              int32_t* status) {
    Statement select(&s);
    *status = select.Prepare("SELECT B FROM SYSADM." + name + " WHERE K = " + std::to_string(k));
    std::vector<std::vector<Value>> rows;
    if (*status == 0) *status = select.FetchAll(64, &rows);
    if (*status == ERR_NO_DATA) *status = 0;
    if (*status == 0 && rows.size() != 1) *status = kNoObject;
    std::string back;
    if (*status == 0) *status = select.GetLob(1, rows[0][0], piece, &back);
    if (*status == 0) *status = s.Commit();
    return back;
  }
  // A code 115 request as the client builds it, for the mutations below.
  Message PutRequest(int32_t stm, int32_t number, int64_t total, int64_t position, int64_t length,
                     int32_t data_words) {
    Message m(115, 19 + data_words);
    m.SetWord(4, session().usr());
    m.SetWord(5, stm);
    m.SetWord(6, 14 + data_words);
    m.SetWord(8, 14 + data_words);
    auto wide = [&](int32_t k, int64_t v) {
      m.SetWord(k, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
      m.SetWord(k + 1, static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF));
    };
    wide(9, total);
    wide(12, position);
    wide(14, length);
    m.SetWord(16, number);
    return m;
  }

  // A code 116 read of `identifier`'s bytes from `position` (from 1) as
  // the statement `stm`'s column `column`, with room for `room_words` words
  // of them, exchanged: the reply.
  Message GetRequest(int32_t stm, int32_t column, const int32_t* identifier, int64_t position,
                     int64_t wanted, int32_t room_words) {
    Message m(116, 19 + room_words);
    m.SetWord(4, session().usr());
    m.SetWord(5, stm);
    m.SetWord(6, 14 + room_words);
    m.SetWord(8, 14 + room_words);
    m.SetWord(9, static_cast<int32_t>(position >> 32));
    m.SetWord(10, static_cast<int32_t>(position & 0xFFFFFFFF));
    m.SetWord(12, static_cast<int32_t>(wanted >> 32));
    m.SetWord(13, static_cast<int32_t>(wanted & 0xFFFFFFFF));
    m.SetWord(16, column);
    for (int k = 0; k < 3; ++k) m.SetWord(17 + k, identifier[k]);
    return m;
  }
  Message Read(int32_t stm, int32_t column, const int32_t* identifier, int64_t position,
               int64_t wanted, int32_t room_words) {
    Message m = GetRequest(stm, column, identifier, position, wanted, room_words);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m;
  }
  // The first number of the identifiers the directory of databank `name`
  // hands out from now on, set to `key_base`: the number each start of the
  // server takes once, the highest object number there plus one.
  void SetDirectoryKeyBase(const std::string& name, int32_t key_base) {
    const int32_t directory = LobDirectoryTcb(base_, name);
    ASSERT_NE(directory, 0) << name << " has no directory";
    // The TCB's third identity word is the databank kernel's table entry.
    const int32_t entry = sqlpool_word(base_, directory + TCB_LID + 2);
    ASSERT_TRUE(BufferpoolHolds(entry + TBE_KEY_COUNTER));
    PoolWord(entry + TBE_KEY_COUNTER).store(0);
    PoolWord(entry + TBE_KEY_BASE).store(key_base);
  }
  // The one number a query answers, as text ("" and a failure otherwise).
  std::string Single(const std::string& sql) {
    Statement query(&session());
    EXPECT_EQ(query.Prepare(sql), 0) << sql;
    std::vector<std::vector<Value>> rows;
    const int32_t got = query.FetchAll(4, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << sql << ": " << got;
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0].ToString() : "";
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
    std::vector<int32_t> b(static_cast<size_t>(DurecWords(LDIR_BYTES)), 0);
    for (int32_t k = 0; k < 6; ++k) b[DUREC_LID + k] = sqlpool_word(base_, directory + TCB_LID + k);
    std::vector<int32_t> counts;
    b[DUREC_STATUS] = 1;  // at or after the key, then after each row's
    for (;;) {
      DKEXE1(27, b.data() + DUREC_FETCH_REQUEST);  // DKFET1
      if (b[DUREC_STATUS] != 0) break;
      int32_t count = 0;
      std::memcpy(&count, reinterpret_cast<const uint8_t*>(b.data() + DUREC_RECORD) + LDIR_COUNT,
                  sizeof count);
      counts.push_back(count);
      b[DUREC_STATUS] = -1;
    }
    EXPECT_EQ(b[DUREC_STATUS], 4) << "the directory's end";
    return counts;
  }
  // The objects of column `column` of SYSADM.<table>'s rows by K, each
  // read whole through the SELECT that fetched it and told by its name in
  // `known` ("null" for a null, "? N bytes" for an object not known).
  std::map<int32_t, std::string> ObjectsOf(const std::string& table, const std::string& column,
                                           const std::map<std::string, std::string>& known) {
    Statement select(&session());
    EXPECT_EQ(select.Prepare("SELECT K, " + column + " FROM SYSADM." + table + " ORDER BY K"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = select.FetchAll(16, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    std::map<int32_t, std::string> objects;
    for (const auto& row : rows) {
      std::string name = "null";
      if (!row[1].is_null()) {
        std::string back;
        const int32_t rc = select.GetLob(2, row[1], 100, &back);
        name = "? " + std::to_string(back.size()) + " bytes, read " + std::to_string(rc);
        for (const auto& [n, bytes] : known)
          if (rc == 0 && bytes == back) name = n;
      }
      objects[std::stoi(row[0].ToString())] = name;
    }
    return objects;
  }
  // `sql` with the one parameter set `set` (a large object among them sent
  // in pieces first when `object` is given, as parameter `number`).
  int32_t Change(const std::string& sql, std::vector<Value> set, const std::string* object = nullptr,
                 int32_t number = 0) {
    Statement change(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    int32_t st = change.Prepare(sql, markers);
    if (st == 0 && object != nullptr) st = change.PutLob(number, *object, 64, &set[number - 1]);
    if (st == 0) st = change.Execute(set.empty() ? std::vector<std::vector<Value>>{}
                                                  : std::vector<std::vector<Value>>{set});
    return st == -14201 ? 0 : st;
  }
};

TEST(LobLocatorTest, ALocatorIsItsIdentifierAndItsLengthInTheDigitsOfTheMaximum) {
  struct Case {
    int32_t low, high, bytes;
  };
  // 20 MB: 8 digits; 1000: 4; 4 GB - 1 (the low word unsigned): 10; 5 GB
  // (the high word 1): 10.
  for (const Case c : {Case{20 << 20, 0, 12 + 6}, Case{1000, 0, 12 + 4}, Case{-1, 0, 12 + 7},
                       Case{1 << 30, 1, 12 + 7}}) {
    client::ItemType t{client::kClientBlob, true, c.low, c.high};
    EXPECT_EQ(client::ItemBytes(t), c.bytes) << c.low;
    LobLocator l;
    l.identifier[0] = 7;
    l.identifier[1] = -2;
    l.identifier[2] = 1000;
    l.length = 999;
    std::vector<uint8_t> item(static_cast<size_t>(c.bytes));
    ASSERT_EQ(client::EncodeItem(t, client::LocatorValue(l), item.data()), 0);
    LobLocator back;
    ASSERT_TRUE(client::DecodeLocator(client::DecodeItem(t, item.data()), &back));
    EXPECT_EQ(std::vector<int32_t>(back.identifier, back.identifier + 3),
              (std::vector<int32_t>{7, -2, 1000}));
    EXPECT_EQ(back.length, 999);
    ASSERT_EQ(client::EncodeItem(t, Value::Null(), item.data()), 0);
    EXPECT_TRUE(client::DecodeItem(t, item.data()).is_null());
    EXPECT_NE(client::EncodeItem(t, Value::Integer(5), item.data()), 0);
  }
}

// The description gives a BLOB parameter and column their locator's
// bytes; a null BLOB goes in and comes back null.
TEST_F(LargeObjectRequestTest, ANullLargeObjectGoesInAndComesBackNull) {
  MakeTable("LOB_NULL");
  Statement insert(&session());
  PrepareInsert(&insert, "LOB_NULL");
  ASSERT_EQ(insert.description().parameters.size(), 2u);
  EXPECT_EQ(insert.description().parameters[1].type.code, client::kClientBlob);
  EXPECT_EQ(insert.description().parameters[1].bytes, 12 + 6);
  ASSERT_EQ(insert.Execute({{Value::Integer(1), Value::Null()}}), 0);
  ASSERT_EQ(session().Commit(), 0);
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.LOB_NULL"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t fetched = select.FetchAll(64, &rows);
  EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].ToString(), "1");
  EXPECT_TRUE(rows[0][1].is_null());
  std::string back;
  EXPECT_EQ(select.GetLob(2, rows[0][1], 100, &back), ERR_VALUE_PARAMETER_CANNOT_HOLD);
  EXPECT_EQ(session().Commit(), 0);
}

// A start of the server gives a directory's identifiers the highest object
// number there plus one as their first word: the 254th start of a databank
// that took objects in every run gives 255, and each identifier of that run
// begins with the byte 255. Its objects go in, come back whole, fill a
// column declared NOT NULL (where a null is still refused), and outlive the
// next start. (Their length was taken for null behind that byte: each row
// of such a run held a null object, and the kill series, which restarts
// the server some hundreds of times, found its committed memo unreadable;
// the NOT NULL check read the same byte.)
TEST_F(LargeObjectRequestTest, ObjectsWhoseIdentifierBeginsWithByte255AreNotNull) {
  ASSERT_EQ(Run(session(), "CREATE DATABANK LOB_BASEB IN 'lob_baseb.dbf'"), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const char* sql :
       {"CREATE TABLE SYSADM.LOB_BASE (K INT, B BLOB(1M)) IN LOB_BASEB",
        "CREATE TABLE SYSADM.LOB_BASENN (K INT, B BLOB(1M) NOT NULL) IN LOB_BASEB"})
    ASSERT_EQ(Run(session(), sql), 0) << sql;
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_NO_FATAL_FAILURE(SetDirectoryKeyBase("LOB_BASEB", 255));
  std::vector<std::string> objects;
  for (int32_t k = 1; k <= 3; ++k) {
    objects.push_back(Bytes(1000 + 3000 * static_cast<size_t>(k), 600 + static_cast<uint32_t>(k)));
    Statement insert(&session());
    Value locator;
    ASSERT_EQ(InsertObject(&insert, "LOB_BASE", k, objects.back(), 4096, &locator), 0) << k;
    LobLocator l;
    ASSERT_TRUE(client::DecodeLocator(locator, &l));
    uint8_t first = 0;
    std::memcpy(&first, l.identifier, 1);
    ASSERT_EQ(first, 255) << "the identifier's first byte";
  }
  {
    Statement insert(&session());
    Value locator;
    EXPECT_EQ(InsertObject(&insert, "LOB_BASENN", 1, objects[0], 65536, &locator), 0);
    PrepareInsert(&insert, "LOB_BASENN");
    EXPECT_NE(insert.Execute({{Value::Integer(2), Value::Null()}}), 0) << "a null where NOT NULL";
    EXPECT_EQ(session().Rollback(), 0);
  }
  auto check = [&] {
    EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.LOB_BASE"), "3");
    EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.LOB_BASENN"), "1");
    EXPECT_EQ(session().Commit(), 0);
    for (int32_t k = 1; k <= 3; ++k) {
      int32_t status = 0;
      EXPECT_TRUE(ReadBack(session(), "LOB_BASE", k, 5000, &status) == objects[k - 1]) << k;
      EXPECT_EQ(status, 0) << k;  // -30003 when the row's object was null
    }
    int32_t status = 0;
    EXPECT_TRUE(ReadBack(session(), "LOB_BASENN", 1, 5000, &status) == objects[0]);
    EXPECT_EQ(status, 0);
  };
  check();
  c_ = TcpConnection{};
  server_.reset();
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  server_ = std::make_unique<LoopbackServer>(4);
  c_ = ConnectTcp(server_->port());
  ASSERT_EQ(c_.status, 0);
  check();
}

// A large-object column added to a filled table: the rows there hold no
// object, a row inserted afterwards holds one that reads back whole, also
// after the table's other rows change. A table keyed by a primary key
// takes none, as CREATE TABLE refuses one there.
TEST_F(LargeObjectRequestTest, AColumnAddedToAFilledTableTakesObjects) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.LOB_ADD (K INT, V CHAR(3))"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_ADD VALUES (1, 'one')"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_ADD VALUES (2, 'two')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_ADD ADD B BLOB(1M)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string data = Bytes(70000, 55);
  {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.LOB_ADD (K, V, B) VALUES (?, 'thr', ?)", markers),
              0);
    Value locator;
    ASSERT_EQ(insert.PutLob(2, data, 4096, &locator), 0);
    ASSERT_EQ(insert.Execute({{Value::Integer(3), locator}}), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, V, B FROM SYSADM.LOB_ADD ORDER BY K"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t fetched = select.FetchAll(64, &rows);
  EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].ToString(), "one");
  EXPECT_TRUE(rows[0][2].is_null());
  EXPECT_TRUE(rows[1][2].is_null());
  EXPECT_FALSE(rows[2][2].is_null());
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "UPDATE SYSADM.LOB_ADD SET V = 'uno' WHERE K = 1"), 0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t status = 0;
  const std::string back = ReadBack(session(), "LOB_ADD", 3, 65536, &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(back == data) << back.size();

  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.LOB_ADDP (K INT PRIMARY KEY)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_ADDP ADD B BLOB(1M)"), -12639);
  ASSERT_EQ(session().Rollback(), 0);

  // Nor does a table with a large object take a primary key in its
  // internal key's place, by a constraint over its columns or with a
  // column added (whose key needs an empty table); the objects stay
  // readable.
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.LOB_NOPK (K INT, B BLOB(1M))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const char* sql : {"ALTER TABLE SYSADM.LOB_ADD ADD PRIMARY KEY (K)",
                          "ALTER TABLE SYSADM.LOB_ADD ADD CONSTRAINT LOB_PK PRIMARY KEY (K, V)",
                          "ALTER TABLE SYSADM.LOB_NOPK ADD PRIMARY KEY (K)",
                          "ALTER TABLE SYSADM.LOB_NOPK ADD P INT PRIMARY KEY"}) {
    EXPECT_EQ(Run(session(), sql), -12639) << sql;
    ASSERT_EQ(session().Rollback(), 0);
  }
  Statement keys(&session());
  ASSERT_EQ(keys.Prepare("SELECT COUNT(*) FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O WHERE "
                         "C.TABLE_ID = O.OBJECT_ID AND O.OBJECT_TYPE = 'BASE TABLE' AND "
                         "O.OBJECT_NAME LIKE 'LOB_%' AND C.COLUMN_NAME <> 'ZAVOR_ROWID' AND "
                         "C.COLUMN_NAME <> 'K' AND C.COLUMN_NAME <> 'V' AND C.COLUMN_NAME <> 'B'"),
            0);
  std::vector<std::vector<Value>> counted;
  const int32_t got = keys.FetchAll(4, &counted);
  EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0][0].ToString(), "0");
  ASSERT_EQ(session().Commit(), 0);
  // No key came: K takes a value twice.
  EXPECT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_ADD (K, V) VALUES (1, 'dup')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string again = ReadBack(session(), "LOB_ADD", 3, 65536, &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(again == data) << again.size();
}

// A large-object column takes a larger maximum: one whose digits fill as
// many bytes changes the catalog alone, one of more bytes gives every row
// the column's new bytes (a column behind it keeps its values); the
// objects there stay readable and longer ones go in. A smaller maximum
// and another type are refused, nothing changed.
TEST_F(LargeObjectRequestTest, AColumnsMaximumGrows) {
  MakeTable("LOB_MAX", "BLOB(1000)");
  const std::string small = Bytes(900, 7), large = Bytes(1500, 8), largest = Bytes(150000, 9);
  auto put = [&](int32_t k, const std::string& data) {
    Statement insert(&session());
    Value locator;
    return InsertObject(&insert, "LOB_MAX", k, data, 512, &locator);
  };
  ASSERT_EQ(put(1, small), 0);
  auto maximum = [&] { return Maximum("LOB_MAX"); };
  EXPECT_EQ(maximum(), "1000");
  for (const char* sql : {"ALTER TABLE SYSADM.LOB_MAX ALTER COLUMN B CLOB(2000)",
                          "ALTER TABLE SYSADM.LOB_MAX ALTER COLUMN K BLOB(2000)"}) {
    EXPECT_EQ(Run(session(), sql), -12599) << sql;
    ASSERT_EQ(session().Rollback(), 0);
  }
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_MAX ALTER COLUMN B BLOB(2000)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(maximum(), "2000");
  ASSERT_EQ(put(2, large), 0);
  EXPECT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_MAX ALTER COLUMN B BLOB(1800)"), -12599);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(maximum(), "2000");
  EXPECT_NE(put(3, largest), 0);
  // More digits, more bytes: the rows move, a column behind B with them.
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_MAX ADD C CHAR(3) DEFAULT 'ccc'"), 0);
  ASSERT_EQ(Run(session(), "UPDATE SYSADM.LOB_MAX SET C = 'new' WHERE K = 2"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_MAX ALTER COLUMN B BLOB(200000)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(maximum(), "200000");
  {
    Statement q(&session());
    ASSERT_EQ(q.Prepare("SELECT K, C FROM SYSADM.LOB_MAX ORDER BY K"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = q.FetchAll(8, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    ASSERT_EQ(session().Commit(), 0);
    std::vector<std::string> seen;
    for (const auto& row : rows) seen.push_back(row[0].ToString() + " " + row[1].ToString());
    EXPECT_EQ(seen, (std::vector<std::string>{"1 ccc", "2 new"}));
  }
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_MAX DROP COLUMN C RESTRICT"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(put(3, largest), 0);
  for (const auto& [k, data] :
       {std::pair<int32_t, std::string>{1, small}, {2, large}, {3, largest}}) {
    int32_t status = 0;
    const std::string back = ReadBack(session(), "LOB_MAX", k, 700, &status);
    ASSERT_EQ(status, 0) << k;
    EXPECT_TRUE(back == data) << k << ": " << back.size();
  }
}

// A column's maximum is two words, and both count: each larger maximum is
// kept whole (from 1G on, where the high word begins to matter, too), a
// maximum whose low word alone equals or passes the old one's is no
// change and no larger one, and an added column keeps its maximum whole.
// Before, BLOB(1G) to BLOB(5G) was taken as no change (their low words
// are equal) and 1G itself was refused. The object there reads back, and
// one longer than the first maximum goes in afterwards, and under the last
// maximum, whose low word is 0, too.
TEST_F(LargeObjectRequestTest, AColumnsMaximumKeepsBothWords) {
  MakeTable("LOB_WIDE", "BLOB(1K)");
  const std::string first = Bytes(1000, 31), second = Bytes(5000, 32);
  {
    Statement insert(&session());
    Value locator;
    ASSERT_EQ(InsertObject(&insert, "LOB_WIDE", 1, first, 512, &locator), 0);
  }
  struct Step {
    const char* type;
    int32_t status;
    const char* maximum;  // the catalog's afterwards
  };
  const Step steps[] = {
      {"BLOB(1K)", 0, "1024"},
      {"BLOB(64K)", 0, "65536"},
      {"BLOB(1M)", 0, "1048576"},
      {"BLOB(1G)", 0, "1073741824"},
      {"BLOB(2147483647)", 0, "2147483647"},
      {"BLOB(2147483648)", 0, "2147483648"},
      {"BLOB(2G)", 0, "2147483648"},
      {"BLOB(2147483647)", -12599, "2147483648"},
      {"BLOB(4294967295)", 0, "4294967295"},
      {"BLOB(4G)", 0, "4294967296"},
      {"BLOB(4294967295)", -12599, "4294967296"},  // its low word is the larger
      {"BLOB(4294967297)", 0, "4294967297"},
      {"BLOB(5G)", 0, "5368709120"},
      {"BLOB(1G)", -12599, "5368709120"},  // the same low word as 5G
      {"BLOB(5G)", 0, "5368709120"},
  };
  for (const Step& step : steps) {
    const std::string sql = std::string("ALTER TABLE SYSADM.LOB_WIDE ALTER COLUMN B ") + step.type;
    EXPECT_EQ(Run(session(), sql), step.status) << sql;
    if (step.status == 0)
      ASSERT_EQ(session().Commit(), 0) << sql;
    else
      ASSERT_EQ(session().Rollback(), 0) << sql;
    EXPECT_EQ(Maximum("LOB_WIDE"), step.maximum) << sql;
  }
  struct Added {
    const char *column, *type, *maximum;
  };
  for (const Added& a :
       {Added{"C1", "CLOB(4294967297)", "4294967297"}, Added{"C2", "BLOB(3G)", "3221225472"},
        Added{"C3", "CLOB(1048576K)", "1073741824"}}) {
    const std::string sql =
        std::string("ALTER TABLE SYSADM.LOB_WIDE ADD ") + a.column + " " + a.type;
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Maximum("LOB_WIDE", a.column), a.maximum) << sql;
  }
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "LOB_WIDE", 1, 700, &status) == first);
  EXPECT_EQ(status, 0);
  {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.LOB_WIDE (K, B) VALUES (?, ?)", markers), 0);
    Value locator;
    ASSERT_EQ(insert.PutLob(2, second, 2048, &locator), 0);
    ASSERT_EQ(insert.Execute({{Value::Integer(2), locator}}), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  EXPECT_TRUE(ReadBack(session(), "LOB_WIDE", 2, 700, &status) == second);
  EXPECT_EQ(status, 0);
  // A maximum whose low word is 0.
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_WIDE ALTER COLUMN B BLOB(8G)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Maximum("LOB_WIDE"), "8589934592");
  // Its objects go in and read back, those stored before and after.
  {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.LOB_WIDE (K, B) VALUES (?, ?)", markers), 0);
    Value locator;
    ASSERT_EQ(insert.PutLob(2, second, 1024, &locator), 0);
    ASSERT_EQ(insert.Execute({{Value::Integer(3), locator}}), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  for (const auto& [k, data] :
       {std::pair<int32_t, const std::string*>{1, &first}, {2, &second}, {3, &second}}) {
    EXPECT_TRUE(ReadBack(session(), "LOB_WIDE", k, 700, &status) == *data) << k;
    EXPECT_EQ(status, 0) << k;
  }
}

// A column's length field is sized by its whole maximum: under a maximum
// whose low word is 0 or small (4G, 8G, 4G + 5) or whose high word passes 1,
// objects go in and read back whole. Sized by the low word alone, every object was refused -10312,
// and a read of the column failed.
TEST_F(LargeObjectRequestTest, ObjectsGoInUnderMaximaPastFourGigabytes) {
  const struct {
    const char *table, *type;
  } columns[] = {{"LOB_4G", "BLOB(4G)"},
                 {"LOB_8G", "BLOB(8G)"},
                 {"LOB_4G5", "BLOB(4294967301)"},
                 {"LOB_C12G", "CLOB(12G)"}};
  int32_t n = 0;
  for (const auto& c : columns) {
    SCOPED_TRACE(c.type);
    MakeTable(c.table, c.type);
    const std::string data = Bytes(3000 + 17 * n, 40 + n);
    const std::string text(2000 + n, static_cast<char>('a' + n));
    const std::string& object = std::string(c.type).rfind("CLOB", 0) == 0 ? text : data;
    ++n;
    Statement insert(&session());
    Value locator;
    ASSERT_EQ(InsertObject(&insert, c.table, 1, object, 1000, &locator), 0);
    int32_t status = 0;
    EXPECT_TRUE(ReadBack(session(), c.table, 1, 512, &status) == object);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Single(std::string("SELECT COUNT(*) FROM SYSADM.") + c.table), "1");
    ASSERT_EQ(session().Commit(), 0);
  }
}

// A piece is held to the parameter's number, the object's length and
// declared maximum and to its own position and end, before anything of
// the databank is touched.
TEST_F(LargeObjectRequestTest, APieceIsRefusedByItsParameterLengthAndPosition) {
  MakeTable("LOB_LIMITS", "BLOB(1000)");
  Statement insert(&session());
  PrepareInsert(&insert, "LOB_LIMITS");
  const std::string data = Bytes(100, 3);
  LobLocator l;
  struct Case {
    const char* what;
    int32_t number;
    int64_t total, position;
    int32_t n, expected;
  };
  const Case refused[] = {
      {"parameter 0", 0, 100, 1, 10, kBadNumber},
      {"the key parameter", 1, 100, 1, 10, kBadNumber},
      {"past the parameters", 3, 100, 1, 10, kBadNumber},
      {"no length", 2, 0, 1, 0, kBadNumber},
      {"a negative length", 2, -5, 1, 0, kBadNumber},
      {"above the maximum", 2, 1001, 1, 10, kAboveMaximum},
      {"position 0", 2, 100, 0, 10, kBadPosition},
      {"past the length", 2, 100, 101, 0, kBadPosition},
      {"one byte past the length", 2, 10, 1, 11, kBadPosition},
      {"one byte past the length, later", 2, 100, 61, 41, kBadPosition},
      {"a later piece of no object begun", 2, 100, 61, 40, kNoObject},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(insert.PutLobPiece(c.number, c.total, c.position, data.data(), c.n, &l), c.expected);
  }
}

// A piece's length is held to the bytes the request carries, and 64-bit
// lengths and positions that would overflow are refused, not added.
TEST_F(LargeObjectRequestTest, LengthsPastTheRequestOrPast64BitsAreRefused) {
  MakeTable("LOB_RAW");
  Statement insert(&session());
  PrepareInsert(&insert, "LOB_RAW");
  struct Case {
    const char* what;
    int64_t total, position, length;
    int32_t data_words, expected;
  };
  const Case cases[] = {
      {"more bytes than sent", 1000, 1, 400, 99, kBadPosition},
      {"a negative length", 1000, 1, -1, 4, kBadPosition},
      {"the largest length", 1000, 1, INT64_MAX, 4, kBadPosition},
      {"the largest position", 1000, INT64_MAX, 4, 1, kBadPosition},
      {"the lowest position", 1000, INT64_MIN, 4, 1, kBadPosition},
      {"the largest total", INT64_MAX, 1, 4, 1, kAboveMaximum},
      {"the lowest total", INT64_MIN, 1, 4, 1, kBadNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message m = PutRequest(insert.handle(), 2, c.total, c.position, c.length, c.data_words);
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), c.expected);
    EXPECT_EQ(m.Word(6), 14);
    EXPECT_EQ(m.size(), 19 * 4);
  }
  // Requests without their fixed words: nothing read or written past them.
  for (const int32_t code : {115, 116}) {
    for (const int32_t words : {8, 15, 18}) {
      Message m(code, words);
      m.SetWord(4, session().usr());
      m.SetWord(5, insert.handle());
      m.SetWord(8, words - 5);
      for (int32_t k = 9; k <= words; ++k) m.SetWord(k, 1);
      ASSERT_EQ(session().Exchange(&m), 0);
      if (code == 116 && words < 15) {
        EXPECT_EQ(m.Word(3), -16183);  // the dispatcher's: no word 15
        continue;
      }
      EXPECT_EQ(m.Word(3), -16183) << code << " " << words;
      EXPECT_EQ(m.Word(6), 0);
      EXPECT_EQ(m.size(), 5 * 4);
    }
  }
  // Another statement's handle: the invalid-handle report.
  Message m = PutRequest(insert.handle() + 4, 2, 10, 1, 4, 1);
  ASSERT_EQ(session().Exchange(&m), 0);
  EXPECT_EQ(m.Word(3), -19039);
}

// A read is held to a large-object column of the statement, a position
// from 1 and a positive count, and to the tables the statement reads.
TEST_F(LargeObjectRequestTest, AReadIsRefusedByItsColumnPositionAndTable) {
  MakeTable("LOB_READ");
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.LOB_READ"), 0);
  auto read = [&](int32_t column, const int32_t* identifier, int64_t position, int64_t wanted,
                  int32_t room_words) {
    return Read(select.handle(), column, identifier, position, wanted, room_words);
  };
  const int32_t identifier[3] = {1, 1, 1};
  struct Case {
    const char* what;
    int32_t column;
    int64_t position, wanted;
    int32_t expected;
  };
  const Case refused[] = {
      {"the key column", 1, 1, 10, kBadNumber},
      {"column 0", 0, 1, 10, kBadNumber},
      {"column 3", 3, 1, 10, kBadNumber},
      {"position 0", 2, 0, 10, kBadPosition},
      {"a negative position", 2, INT64_MIN, 10, kBadPosition},
      {"past the maximum", 2, (int64_t{20} << 20) + 1, 10, kBadPosition},
      {"nothing wanted", 2, 1, 0, kBadPosition},
      {"a negative count", 2, 1, -1, kBadPosition},
      // The identifier's table word names no table of the statement.
      {"another table", 2, 1, 10, -19078},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const Message m = read(c.column, identifier, c.position, c.wanted, 4);
    EXPECT_EQ(m.Word(3), c.expected);
    EXPECT_EQ(m.Word(6), 14);
    EXPECT_EQ(m.Word(13), 0);
    EXPECT_EQ(m.size(), 19 * 4);
  }
  EXPECT_EQ(session().Commit(), 0);
}

// Objects of several sizes written in pieces of several sizes (one byte
// more and less than a page's data, a word's worth off, the whole value at
// once) come back the same, read in pieces of other sizes; the identifier
// the first piece answers names the object the row holds.
TEST_F(LargeObjectRequestTest, PiecesGoInAndComeBackAcrossPageAndWordBoundaries) {
  MakeTable("LOB_PIECES");
  struct Case {
    size_t bytes;
    int32_t put, get;
  };
  const Case cases[] = {
      {1, 1, 1},          {10, 3, 7},           {2008, 2007, 2009},      {2009, 2008, 10},
      {16344, 4096, 999}, {65497, 65496, 4097}, {300001, 300001, 65536}, {200000, 7919, 200000},
  };
  int32_t k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, pieces of " << c.put << "/" << c.get);
    const std::string data = Bytes(c.bytes, static_cast<uint32_t>(c.bytes));
    Statement insert(&session());
    PrepareInsert(&insert, "LOB_PIECES");
    Value locator;
    ASSERT_EQ(insert.PutLob(2, data, c.put, &locator), 0);
    LobLocator l;
    ASSERT_TRUE(client::DecodeLocator(locator, &l));
    EXPECT_EQ(l.length, static_cast<int64_t>(c.bytes));
    EXPECT_NE(l.identifier[0] | l.identifier[1], 0);
    ASSERT_EQ(insert.Execute({{Value::Integer(++k), locator}}), 0);
    ASSERT_EQ(session().Commit(), 0);
    int32_t status = 0;
    const std::string back = ReadBack(session(), "LOB_PIECES", k, c.get, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(back == data) << back.size();
  }
}

// A piece ending at the object's length is taken, one byte more is not; a
// later piece must go on from where the object ends, for the object its
// first piece began, and nothing goes into an object once it is whole.
TEST_F(LargeObjectRequestTest, APieceGoesOnFromWhereItsObjectEnds) {
  MakeTable("LOB_ENDS", "BLOB(1000)");
  Statement insert(&session());
  PrepareInsert(&insert, "LOB_ENDS");
  const std::string data = Bytes(100, 3);
  LobLocator l;
  // Ends at the total: taken; the next piece may not pass it.
  ASSERT_EQ(insert.PutLobPiece(2, 100, 1, data.data(), 60, &l), 0);
  EXPECT_EQ(insert.PutLobPiece(2, 100, 61, data.data() + 60, 41, &l), kBadPosition);
  EXPECT_EQ(insert.PutLobPiece(2, 100, 62, data.data() + 61, 39, &l), kBadPosition);
  EXPECT_EQ(insert.PutLobPiece(2, 99, 61, data.data() + 60, 39, &l), kBadPosition);
  LobLocator other = l;
  other.identifier[1] ^= 1;
  EXPECT_EQ(insert.PutLobPiece(2, 100, 61, data.data() + 60, 40, &other), kNoObject);
  ASSERT_EQ(insert.PutLobPiece(2, 100, 61, data.data() + 60, 40, &l), 0);
  // The object is whole: nothing more goes into it.
  EXPECT_EQ(insert.PutLobPiece(2, 100, 100, data.data(), 1, &l), kNoObject);
  ASSERT_EQ(insert.Execute({{Value::Integer(1), client::LocatorValue(l)}}), 0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t status = 0;
  EXPECT_EQ(ReadBack(session(), "LOB_ENDS", 1, 33, &status), data);
  EXPECT_EQ(status, 0);
}

// An object is held to the maximum of the column it goes into, not only to
// that of the statement whose pieces stored it: a locator the statement
// of a BLOB(2000) column wrote is refused by an INSERT or UPDATE of a
// BLOB(1000) one of the same table (the digits of the two maximums are
// alike), and a value in the statement's text likewise. An object belongs
// to the table whose statement wrote it: another table's rows may not
// take it (it is read, and goes, with its own table). The table keeps the
// rows it had; an object within the maximum goes in by the same road.
TEST_F(LargeObjectRequestTest, AnObjectAboveItsColumnsMaximumIsRefused) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.LOB_TWO (K INT, S BLOB(1000), L BLOB(2000))"), 0);
  MakeTable("LOB_OTHER", "BLOB(2000)");
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_TWO (K) VALUES (1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string large = Bytes(1500, 21), fits = Bytes(1000, 22);
  client::PrepareOptions markers;
  markers.kind = 2;
  // A locator the large column's statement wrote, of `data`.
  auto locator_of = [&](Statement* writer, const std::string& data) {
    EXPECT_EQ(writer->Prepare("INSERT INTO SYSADM.LOB_TWO (K, L) VALUES (?, ?)", markers), 0);
    Value locator;
    EXPECT_EQ(writer->PutLob(2, data, 512, &locator), 0);
    return locator;
  };
  Statement insert(&session()), update(&session()), other(&session());
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.LOB_TWO (K, S) VALUES (?, ?)", markers), 0);
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.LOB_TWO SET S = ? WHERE K = 1", markers), 0);
  PrepareInsert(&other, "LOB_OTHER");
  {
    Statement writer(&session());
    const Value locator = locator_of(&writer, large);
    EXPECT_EQ(insert.Execute({{Value::Integer(2), locator}}), kAboveMaximum);
    EXPECT_EQ(update.Execute({{locator}}), kAboveMaximum);
    EXPECT_NE(other.Execute({{Value::Integer(2), locator}}), 0);
    ASSERT_EQ(session().Rollback(), 0);
  }
  std::string hex;
  for (unsigned char c : large) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_TWO (K, S) VALUES (3, X'" + hex + "')"),
            kAboveMaximum);
  ASSERT_EQ(session().Rollback(), 0);
  auto rows = [&](const std::string& table) {
    Statement q(&session());
    EXPECT_EQ(q.Prepare("SELECT * FROM SYSADM." + table), 0);
    std::vector<std::vector<Value>> got;
    const int32_t fetched = q.FetchAll(8, &got);
    EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
    EXPECT_EQ(session().Commit(), 0);
    return got;
  };
  const auto kept = rows("LOB_TWO");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0][1].is_null());
  EXPECT_TRUE(rows("LOB_OTHER").empty());
  {
    Statement writer(&session());
    const Value locator = locator_of(&writer, fits);
    ASSERT_EQ(update.Execute({{locator}}), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT S FROM SYSADM.LOB_TWO WHERE K = 1"), 0);
  std::vector<std::vector<Value>> got;
  const int32_t fetched = select.FetchAll(8, &got);
  EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
  ASSERT_EQ(got.size(), 1u);
  std::string back;
  ASSERT_EQ(select.GetLob(1, got[0][0], 300, &back), 0);
  EXPECT_TRUE(back == fits) << back.size();
  EXPECT_EQ(session().Commit(), 0);
}

// An object is no value SQL moves between rows: INSERT ... SELECT and an
// UPDATE that take a large-object column's value are refused at compile
// time (-12643) and leave both tables as they were. A client copies one by
// reading it in pieces and writing them as a parameter of its own INSERT.
TEST_F(LargeObjectRequestTest, AnObjectIsCopiedThroughTheClientNotThroughSql) {
  MakeTable("LOB_BIG");
  MakeTable("LOB_SMALL", "BLOB(3000)");
  const std::string data = Bytes(2500, 31);
  {
    Statement insert(&session());
    Value locator;
    ASSERT_EQ(InsertObject(&insert, "LOB_BIG", 1, data, 700, &locator), 0);
  }
  const int32_t kLargeObjectValue = -12643;
  for (const char* sql : {"INSERT INTO SYSADM.LOB_SMALL SELECT K, B FROM SYSADM.LOB_BIG",
                          "INSERT INTO SYSADM.LOB_SMALL (B) SELECT B FROM SYSADM.LOB_BIG",
                          "UPDATE SYSADM.LOB_BIG SET B = B"}) {
    EXPECT_EQ(Run(session(), sql), kLargeObjectValue) << sql;
    ASSERT_EQ(session().Rollback(), 0);
  }
  // The rest of the row copies; the object stays behind.
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.LOB_SMALL (K) SELECT K + 10 FROM SYSADM.LOB_BIG"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t status = 0;
  EXPECT_EQ(ReadBack(session(), "LOB_BIG", 1, 1000, &status), data);
  EXPECT_EQ(status, 0);
  {
    Statement select(&session());
    ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.LOB_SMALL"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t fetched = select.FetchAll(8, &rows);
    EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "11");
    EXPECT_TRUE(rows[0][1].is_null());
    ASSERT_EQ(session().Commit(), 0);
  }
  // The copy through the client: read in pieces, written in pieces.
  const std::string copied = ReadBack(session(), "LOB_BIG", 1, 333, &status);
  ASSERT_EQ(status, 0);
  {
    Statement insert(&session());
    Value locator;
    ASSERT_EQ(InsertObject(&insert, "LOB_SMALL", 2, copied, 512, &locator), 0);
  }
  EXPECT_EQ(ReadBack(session(), "LOB_SMALL", 2, 1000, &status), data);
  EXPECT_EQ(status, 0);
}

// A read of 10 bytes answers (word 6 + 5) x 4 - 2 bytes with word 15 = 10;
// more bytes wanted than the request has room for are cut to the room,
// the rest answered in words 12-13; a read past the end gets nothing and
// nothing more to come; an identifier of no object is -19115.
TEST_F(LargeObjectRequestTest, AReadIsCutToItsBytesAndToItsRoom) {
  MakeTable("LOB_CUT");
  const std::string data = Bytes(5000, 8);
  Statement insert(&session());
  Value locator;
  ASSERT_EQ(InsertObject(&insert, "LOB_CUT", 1, data, 5000, &locator), 0);
  LobLocator l;
  ASSERT_TRUE(client::DecodeLocator(locator, &l));

  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.LOB_CUT"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t got = select.FetchAll(64, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  LobLocator fetched;
  ASSERT_TRUE(client::DecodeLocator(rows[0][1], &fetched));
  EXPECT_EQ(std::vector<int32_t>(fetched.identifier, fetched.identifier + 3),
            std::vector<int32_t>(l.identifier, l.identifier + 3));
  EXPECT_EQ(fetched.length, 5000);

  auto read = [&](int32_t column, const LobLocator& which, int64_t position, int64_t wanted,
                  int32_t room_words) {
    return Read(select.handle(), column, which.identifier, position, wanted, room_words);
  };
  {
    const Message m = read(2, l, 11, 10, 3);
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Word(15), 10);
    EXPECT_EQ(m.Word(6), 14 + 3);
    EXPECT_EQ(m.size(), (m.Word(6) + 5) * 4 - 2);
    EXPECT_EQ(m.Word(12), 0);
    EXPECT_EQ(m.Word(13), 0);
    EXPECT_EQ(m.Text(20, 10), data.substr(10, 10));
  }
  {
    // 4000 wanted, room for 100 bytes: 100 come, 3900 are still to come.
    const Message m = read(2, l, 4001, 4000, 25);
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Word(15), 100);
    EXPECT_EQ(m.size(), (m.Word(6) + 5) * 4);
    EXPECT_EQ(m.Word(13), 3900);
    EXPECT_EQ(m.Text(20, 100), data.substr(4000, 100));
  }
  {
    // The last 8 bytes and past them: they come, nothing more is to come.
    const Message m = read(2, l, 4993, 64, 16);
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Word(15), 8);
    EXPECT_EQ(m.Word(13), 0);
    EXPECT_EQ(m.Text(20, 8), data.substr(4992, 8));
    const Message past = read(2, l, 5001, 64, 16);
    EXPECT_EQ(past.Word(3), 0);
    EXPECT_EQ(past.Word(15), 0);
    EXPECT_EQ(past.Word(13), 0);
  }
  LobLocator elsewhere = l;
  elsewhere.identifier[2] += 1;  // a table the statement does not read
  EXPECT_EQ(read(2, elsewhere, 1, 10, 4).Word(3), -19078);
  LobLocator none = l;
  none.identifier[0] += 1000;
  EXPECT_EQ(read(2, none, 1, 10, 4).Word(3), kNoObject);
  EXPECT_EQ(session().Commit(), 0);
}

// Four clients write objects into one table at once, each in its own
// transaction; after their commits every client reads every object back.
TEST_F(LargeObjectRequestTest, ClientsWritingAtOnceEachReadTheOthersObjects) {
  MakeTable("LOB_SHARED");
  constexpr int32_t kClients = 4, kRows = 3;
  std::vector<TcpConnection> clients;
  for (int32_t c = 0; c < kClients; ++c) {
    clients.push_back(ConnectTcp(server_->port()));
    ASSERT_EQ(clients.back().status, 0);
  }
  auto data = [](int32_t c, int32_t r) { return Bytes(20000 + 977 * (c * kRows + r), c * 10 + r); };
  std::vector<std::thread> threads;
  // Each client's first failure: the step and its status.
  std::vector<std::string> failures(kClients);
  for (int32_t c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      client::Session& s = *clients[c].session;
      for (int32_t r = 0; r < kRows && failures[c].empty(); ++r) {
        Statement insert(&s);
        client::PrepareOptions markers;
        markers.kind = 2;
        Value locator;
        int32_t st = insert.Prepare("INSERT INTO SYSADM.LOB_SHARED VALUES (?, ?)", markers);
        if (st != 0) failures[c] = "prepare " + std::to_string(st);
        if (st == 0 && (st = insert.PutLob(2, data(c, r), 3001, &locator)) != 0)
          failures[c] = "put " + std::to_string(st);
        if (st == 0 && (st = insert.Execute({{Value::Integer(c * kRows + r), locator}})) != 0)
          failures[c] = "execute " + std::to_string(st);
        if (st == 0 && (st = s.Commit()) != 0) failures[c] = "commit " + std::to_string(st);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<std::string>(kClients));
  for (int32_t reader = 0; reader < kClients; ++reader) {
    for (int32_t k = 0; k < kClients * kRows; ++k) {
      int32_t status = 0;
      const std::string back =
          ReadBack(*clients[reader].session, "LOB_SHARED", k, 4096 + reader, &status);
      EXPECT_EQ(status, 0) << k;
      EXPECT_TRUE(back == data(k / kRows, k % kRows)) << k;
    }
  }
}

// Writes and reads of pieces with their lengths, positions, identifiers,
// parameter and column numbers and word counts mutated at random: each
// answers a code of its own within the request, and the committed object
// and the session are as they were.
TEST_F(LargeObjectRequestTest, MutatedPiecesAnswerTheirCodesAndLeaveTheObjectAsItWas) {
  MakeTable("LOB_MUT", "BLOB(100000)");
  const std::string data = Bytes(5000, 57);
  Statement insert(&session());
  Value locator;
  ASSERT_EQ(InsertObject(&insert, "LOB_MUT", 1, data, 1500, &locator), 0);
  LobLocator l;
  ASSERT_TRUE(client::DecodeLocator(locator, &l));
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.LOB_MUT"), 0);
  std::vector<std::vector<Value>> rows;
  ASSERT_GE(select.FetchAll(64, &rows), 0);
  ASSERT_EQ(rows.size(), 1u);

  std::mt19937 random(115);
  const std::set<int32_t> answers = {0,      kBadNumber, kBadPosition, kAboveMaximum, kNoObject,
                                     -19078, -16183,     -19039,       -18020,        -14601};
  auto wide = [](Message& m, int32_t k, int64_t v) {
    m.SetWord(k, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
    m.SetWord(k + 1, static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF));
  };
  auto odd = [&]() -> int64_t {
    switch (random() % 6) {
      case 0:
        return INT64_MAX;
      case 1:
        return INT64_MIN;
      case 2:
        return static_cast<int64_t>(random() % 12000) - 1000;
      case 3:
        return int64_t{1} << (random() % 63);
      case 4:
        return -static_cast<int64_t>(random());
      default:
        return 5000 + static_cast<int64_t>(random() % 3) - 1;
    }
  };
  for (int i = 0; i < 400; ++i) {
    const bool put = random() % 2 == 0;
    const int32_t data_words = static_cast<int32_t>(random() % 40);
    Message m = put ? PutRequest(insert.handle(), 2, 5000, 1, 4 * data_words, data_words)
                    : GetRequest(select.handle(), 2, l.identifier, 1, 100, data_words);
    for (int n = static_cast<int>(random() % 3); n >= 0; --n) {
      switch (random() % 6) {
        case 0:
          wide(m, 9, odd());  // a write's total, a read's position
          break;
        case 1:
          wide(m, put ? 12 : 9, odd());  // the position
          break;
        case 2:
          wide(m, put ? 14 : 12, odd());  // the length, the count wanted
          break;
        case 3:
          m.SetWord(16, static_cast<int32_t>(random() % 6) - 1);  // parameter or column
          break;
        case 4:
          m.SetWord(17 + static_cast<int32_t>(random() % 3), static_cast<int32_t>(random()));
          break;
        default:
          // Word 6 only: word 8 frames the request on the connection.
          m.SetWord(6, static_cast<int32_t>(random() % 80) - 10);
      }
    }
    SCOPED_TRACE(testing::Message() << "request " << i << (put ? " put" : " get"));
    const int32_t sent = m.size();
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_LE(m.size(), sent);
    EXPECT_TRUE(answers.count(m.Word(3)) != 0) << m.Word(3);
  }
  ASSERT_EQ(session().Rollback(), 0);
  int32_t status = 0;
  EXPECT_EQ(ReadBack(session(), "LOB_MUT", 1, 777, &status), data);
  EXPECT_EQ(status, 0);
}

// A large-object column is dropped with its objects released: the rows
// keep their other values, a column of the same name added again takes
// new objects, and all of it holds after a restart. A table with objects
// is dropped, and another table's object in the same databank stays
// readable.
TEST_F(LargeObjectRequestTest, ALargeObjectColumnAndATableWithObjectsAreDropped) {
  ASSERT_EQ(Run(session(), "CREATE DATABANK LOB_DROPB IN 'lob_dropb.dbf'"), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const char* table : {"LOB_DROPC", "LOB_DROPT"}) {
    ASSERT_EQ(Run(session(), std::string("CREATE TABLE SYSADM.") + table +
                                 " (K INT, B BLOB(4M), V CHAR(3)) IN LOB_DROPB"),
              0);
    ASSERT_EQ(session().Commit(), 0);
  }
  auto put = [&](const std::string& table, int32_t k, const std::string& data) {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    int32_t st = insert.Prepare(
        "INSERT INTO SYSADM." + table + " (K, B, V) VALUES (?, ?, 'v" + std::to_string(k) + "')",
        markers);
    Value locator;
    if (st == 0) st = insert.PutLob(2, data, 65536, &locator);
    if (st == 0) st = insert.Execute({{Value::Integer(k), locator}});
    if (st == 0) return session().Commit();
    EXPECT_EQ(session().Rollback(), 0);
    return st;
  };
  const std::string first = Bytes(70000, 81), second = Bytes(130000, 82);
  ASSERT_EQ(put("LOB_DROPC", 1, first), 0);
  ASSERT_EQ(put("LOB_DROPC", 2, second), 0);
  ASSERT_EQ(put("LOB_DROPT", 1, second), 0);
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_DROPC DROP COLUMN B RESTRICT"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM.LOB_DROPT CASCADE"), 0);
  ASSERT_EQ(session().Commit(), 0);
  auto values = [&] {
    Statement select(&session());
    EXPECT_EQ(select.Prepare("SELECT K, V FROM SYSADM.LOB_DROPC ORDER BY K"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t fetched = select.FetchAll(8, &rows);
    EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
    std::string out;
    for (const auto& r : rows) out += r[0].ToString() + " " + r[1].ToString() + ";";
    EXPECT_EQ(session().Commit(), 0);
    return out;
  };
  EXPECT_EQ(values(), "1 v1;2 v2;");
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM.LOB_DROPC ADD B BLOB(4M)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string third = Bytes(90000, 83);
  ASSERT_EQ(put("LOB_DROPC", 3, third), 0);
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "LOB_DROPC", 3, 65536, &status) == third);
  EXPECT_EQ(status, 0);
  c_ = TcpConnection{};
  server_.reset();
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  server_ = std::make_unique<LoopbackServer>(4);
  c_ = ConnectTcp(server_->port());
  ASSERT_EQ(c_.status, 0);
  EXPECT_EQ(values(), "1 v1;2 v2;3 v3;");
  EXPECT_TRUE(ReadBack(session(), "LOB_DROPC", 3, 65536, &status) == third);
  EXPECT_EQ(status, 0);
  EXPECT_NE(Run(session(), "SELECT K FROM SYSADM.LOB_DROPT"), 0);
  ASSERT_EQ(session().Rollback(), 0);
}

// Objects whose rows a committed transaction deletes, or whose table it
// drops, give their pages back once no transaction can read them: rounds
// of the same objects put and taken away again leave the databank's file
// about as large as the first round left it (before, every round took new
// pages and the file grew by each round's objects). The objects of a
// table kept beside them stay readable, also after a restart.
TEST_F(LargeObjectRequestTest, DeletedAndDroppedObjectsGiveTheirPagesBack) {
  ASSERT_EQ(Run(session(), "CREATE DATABANK LOB_REUSEB IN 'lob_reuseb.dbf'"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const auto file = std::filesystem::path(TheStartedDatabase().home) / "lob_reuseb.dbf";
  auto make = [&](const std::string& table) {
    ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM." + table + " (K INT, B BLOB(4M)) IN LOB_REUSEB"),
              0);
    ASSERT_EQ(session().Commit(), 0);
  };
  auto put = [&](const std::string& table, int32_t k, const std::string& data) {
    Statement insert(&session());
    Value locator;
    EXPECT_EQ(InsertObject(&insert, table, k, data, 65536, &locator), 0) << table << " " << k;
  };
  make("LOB_REUSEK");
  const std::string kept = Bytes(90000, 77);
  put("LOB_REUSEK", 1, kept);
  constexpr int32_t kObjects = 8;
  constexpr size_t kObjectBytes = 150000;
  // One round: the objects put, each in a transaction of its own, then all
  // taken away in one (a DELETE, or a DROP TABLE of every other round).
  auto round = [&](int32_t n) {
    const std::string table = "LOB_REUSE" + std::to_string(n);
    make(table);
    for (int32_t k = 0; k < kObjects; ++k)
      put(table, k, Bytes(kObjectBytes, static_cast<uint32_t>(100 * n + k)));
    ASSERT_EQ(Run(session(), n % 2 == 0 ? "DELETE FROM SYSADM." + table
                                        : "DROP TABLE SYSADM." + table + " CASCADE"),
              0);
    ASSERT_EQ(session().Commit(), 0);
  };
  round(1);
  round(2);
  const auto after_two = std::filesystem::file_size(file);
  for (int32_t n = 3; n <= 8; ++n) round(n);
  const auto after_eight = std::filesystem::file_size(file);
  // Six more rounds without reuse take six rounds' pages; with it, at most
  // about one round's (a round's first objects come before the pages of the
  // last round are given back).
  EXPECT_LT(after_eight, after_two + kObjects * kObjectBytes)
      << "after two rounds " << after_two << ", after eight " << after_eight;
  int32_t status = 0;
  EXPECT_EQ(ReadBack(session(), "LOB_REUSEK", 1, 65536, &status), kept);
  EXPECT_EQ(status, 0);
  c_ = TcpConnection{};
  server_.reset();
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  server_ = std::make_unique<LoopbackServer>(4);
  c_ = ConnectTcp(server_->port());
  ASSERT_EQ(c_.status, 0);
  EXPECT_EQ(ReadBack(session(), "LOB_REUSEK", 1, 65536, &status), kept);
  EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

// A reader of a view sees the objects of the rows the view shows, and no
// other: a piece read (116) of its SELECT on the view, naming the
// identifier of an object of a row the view leaves out (the identifiers
// are numbers the directory hands out in order), gets none of its bytes.
TEST_F(LargeObjectRequestTest, AViewsReaderReadsNoObjectOfARowTheViewLeavesOut) {
  for (const char* sql :
       {"CREATE TABLE SYSADM.AQ_LOB_HIDDEN (K INT, B BLOB(1000))",
        "CREATE VIEW SYSADM.AQ_LOB_SHOWN AS SELECT K, B FROM SYSADM.AQ_LOB_HIDDEN WHERE K = 1"})
    ASSERT_EQ(Run(session(), sql), 0) << sql;
  ASSERT_EQ(Run(session(), std::string("GRANT SELECT ON SYSADM.AQ_LOB_SHOWN TO ") + kStartedUser),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string shown = Bytes(300, 71), hidden = Bytes(300, 72);
  Value shown_locator, hidden_locator;
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "AQ_LOB_HIDDEN", 1, shown, 300, &shown_locator), 0);
  }
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "AQ_LOB_HIDDEN", 2, hidden, 300, &hidden_locator), 0);
  }
  LobLocator secret;
  ASSERT_TRUE(client::DecodeLocator(hidden_locator, &secret));

  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  // The user may not read the table itself.
  {
    Statement direct(user.session.get());
    EXPECT_NE(direct.Prepare("SELECT B FROM SYSADM.AQ_LOB_HIDDEN"), 0);
  }
  Statement select(user.session.get());
  ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.AQ_LOB_SHOWN"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t got = select.FetchAll(8, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  std::string back;
  ASSERT_EQ(select.GetLob(1, rows[0][0], 300, &back), 0);
  EXPECT_TRUE(back == shown);
  // The hidden row's object named through the same statement.
  std::string stolen;
  int64_t rest = 0;
  const int32_t status = select.GetLobPiece(1, secret, 1, 300, &stolen, &rest);
  LobLocator seen;
  ASSERT_TRUE(client::DecodeLocator(rows[0][0], &seen));
  EXPECT_NE(status, 0) << "the reader of the view read " << stolen.size()
                       << " bytes of a row the view leaves out; identifiers shown {"
                       << seen.identifier[0] << ", " << seen.identifier[1] << ", "
                       << seen.identifier[2] << "}, hidden {" << secret.identifier[0] << ", "
                       << secret.identifier[1] << ", " << secret.identifier[2] << "}";
  EXPECT_FALSE(stolen == hidden);
  EXPECT_EQ(user.session->Commit(), 0);
}

}  // namespace

namespace {

// A piece read serves the objects its statement delivered (a row it
// fetched carried the locator) and no other, whoever names the identifier:
// not a row the statement left out, not a statement that has fetched
// nothing yet, not another session's rows, and nothing of a statement
// closed. Each refused read is -19115, as for an identifier of no object,
// and brings no byte.
TEST_F(LargeObjectRequestTest, APieceReadServesOnlyObjectsItsStatementDelivered) {
  MakeTable("EB_LOB_DELIVERED", "BLOB(1000)");
  const std::string first = Bytes(200, 81), second = Bytes(300, 82);
  LobLocator one, two;
  for (const auto& [k, data, locator] :
       {std::tuple{1, &first, &one}, std::tuple{2, &second, &two}}) {
    Statement insert(&session());
    Value value;
    ASSERT_EQ(InsertObject(&insert, "EB_LOB_DELIVERED", k, *data, 128, &value), 0);
    ASSERT_TRUE(client::DecodeLocator(value, locator));
  }
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  // `select` on SELECT B of the rows `where` picks, fetched when `fetch`.
  auto query = [](Statement* select, const std::string& where, bool fetch) {
    ASSERT_EQ(select->Prepare("SELECT B FROM SYSADM.EB_LOB_DELIVERED" + where), 0);
    if (!fetch) return;
    std::vector<std::vector<Value>> rows;
    const int32_t got = select->FetchAll(8, &rows);  // one row a block
    ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  };
  struct Case {
    const char* what;
    client::Session* session;
    const char* where;
    bool fetch;
    const LobLocator* object;
    int32_t expected;
  };
  const Case cases[] = {
      {"a row it fetched", &session(), " WHERE K = 1", true, &one, 0},
      {"a row it left out", &session(), " WHERE K = 1", true, &two, kNoObject},
      {"both rows fetched, one a block", &session(), "", true, &one, 0},
      {"both rows fetched, the other block", &session(), "", true, &two, 0},
      {"nothing fetched yet", &session(), "", false, &one, kNoObject},
      {"another session's rows", other.session.get(), " WHERE K = 2", true, &one, kNoObject},
      {"another session, fetched", other.session.get(), " WHERE K = 2", true, &two, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Statement select(c.session);
    query(&select, c.where, c.fetch);
    std::string got;
    int64_t rest = 0;
    EXPECT_EQ(select.GetLobPiece(1, *c.object, 1, 1000, &got, &rest), c.expected);
    EXPECT_EQ(got, c.expected == 0 ? (c.object == &one ? first : second) : "");
    EXPECT_EQ(c.session->Commit(), 0);
  }
  // A statement closed after it fetched row 2 leaves nothing delivered in
  // its block, which the word storage may give the next statement; the
  // same query prepared again has delivered nothing until it fetches.
  {
    Statement closed(&session());
    query(&closed, " WHERE K = 2", true);
    const int32_t block = closed.handle();
    EXPECT_TRUE(DSLobWasDelivered(base_, block, two.identifier));
    ASSERT_EQ(closed.Close(), 0);
    EXPECT_FALSE(DSLobWasDelivered(base_, block, two.identifier));
  }
  Statement next(&session());
  query(&next, " WHERE K = 2", false);
  std::string got;
  int64_t rest = 0;
  EXPECT_EQ(next.GetLobPiece(1, two, 1, 1000, &got, &rest), kNoObject);
  EXPECT_EQ(got, "");
  std::vector<std::vector<Value>> rows;
  const int32_t fetched = next.FetchAll(8, &rows);
  ASSERT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
  EXPECT_EQ(next.GetLobPiece(1, one, 1, 1000, &got, &rest), kNoObject);
  EXPECT_EQ(next.GetLobPiece(1, two, 1, 1000, &got, &rest), 0);
  EXPECT_EQ(got, second);
  EXPECT_EQ(session().Commit(), 0);
}

}  // namespace

namespace {

// An object a statement delivered whose row is then deleted serves no
// other object's bytes through the statement: the objects made after it,
// whose pages may be the ones it gave back, have identifiers of their own,
// and a read of the delivered identifier answers its own bytes or -19115,
// never theirs.
TEST_F(LargeObjectRequestTest, FaADeliveredObjectWhoseRowWentServesNoOtherObject) {
  MakeTable("FA_LOB_GONE", "BLOB(100K)");
  const std::string gone = Bytes(20000, 901);
  {
    Statement insert(&session());
    Value value;
    ASSERT_EQ(InsertObject(&insert, "FA_LOB_GONE", 1, gone, 4096, &value), 0);
  }
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.FA_LOB_GONE WHERE K = 1"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t got = select.FetchAll(8, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  LobLocator delivered;
  ASSERT_TRUE(client::DecodeLocator(rows[0][0], &delivered));
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DELETE FROM SYSADM.FA_LOB_GONE WHERE K = 1"), 0);
  ASSERT_EQ(session().Commit(), 0);
  // New objects of other rows, of the same size, each its own bytes.
  std::vector<std::string> others;
  for (int32_t n = 0; n < 3; ++n) {
    others.push_back(Bytes(20000, 1000 + uint32_t(n)));
    Statement insert(&session());
    Value value;
    ASSERT_EQ(InsertObject(&insert, "FA_LOB_GONE", 10 + n, others.back(), 4096, &value), 0);
    LobLocator made;
    ASSERT_TRUE(client::DecodeLocator(value, &made));
    EXPECT_NE(std::vector<int32_t>(made.identifier, made.identifier + 3),
              std::vector<int32_t>(delivered.identifier, delivered.identifier + 3));
  }
  std::string back;
  int64_t rest = 0;
  const int32_t rc = select.GetLobPiece(1, delivered, 1, 20000, &back, &rest);
  EXPECT_TRUE(rc == kNoObject || (rc == 0 && back == gone)) << rc;
  for (const std::string& o : others) EXPECT_NE(back, o);
  if (rc != 0) {
    EXPECT_EQ(back, "");
  }
  EXPECT_EQ(session().Commit(), 0);
}

// A read that starts past the object's end, anywhere up to the column's
// declared maximum (past the object's last page, past 4 GB), delivers no
// byte and tells of none to come; it is no loss of the databank's object.
TEST_F(LargeObjectRequestTest, GfAReadFarPastTheObjectsEndDeliversNothing) {
  MakeTable("GF_LOB_FAR", "BLOB(8G)");
  const std::string data = Bytes(5000, 77);
  Statement insert(&session());
  Value locator;
  ASSERT_EQ(InsertObject(&insert, "GF_LOB_FAR", 1, data, 5000, &locator), 0);
  LobLocator l;
  ASSERT_TRUE(client::DecodeLocator(locator, &l));
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT K, B FROM SYSADM.GF_LOB_FAR"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t got = select.FetchAll(64, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  for (const int64_t position :
       {int64_t{5001}, int64_t{6145}, int64_t{100000}, int64_t{10} << 20,
        (int64_t{1} << 32) + 5, int64_t{8} << 30}) {
    SCOPED_TRACE(position);
    const Message m = Read(select.handle(), 2, l.identifier, position, 64, 16);
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Word(15), 0);
    EXPECT_EQ(m.Word(12), 0);
    EXPECT_EQ(m.Word(13), 0);
  }
  // The object is whole after them.
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "GF_LOB_FAR", 1, 4096, &status) == data);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(session().Commit(), 0);
}

// A row takes an object only whole: an INSERT run with the locator of an
// object of 100 bytes of which 60 were sent is refused, and no row holds
// it (else the row's value is 100 bytes long and reads end after 60).
TEST_F(LargeObjectRequestTest, GfARowTakesNoObjectWhosePiecesAreNotAllSent) {
  MakeTable("GF_LOB_HALF", "BLOB(1000)");
  Statement insert(&session());
  PrepareInsert(&insert, "GF_LOB_HALF");
  const std::string first = Bytes(60, 91);
  LobLocator l;
  ASSERT_EQ(insert.PutLobPiece(2, 100, 1, first.data(), 60, &l), 0);
  EXPECT_NE(insert.Execute({{Value::Integer(1), client::LocatorValue(l)}}), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GF_LOB_HALF"), "0");
  ASSERT_EQ(session().Commit(), 0);
}

// Once a row holds an object, a piece the statement sends after the
// row's commit is no change of the committed value: rolled back, the
// row's bytes are as they were.
TEST_F(LargeObjectRequestTest, GfAPieceAfterItsRowIsCommittedChangesNoCommittedByte) {
  MakeTable("GF_LOB_LATE", "BLOB(1000)");
  Statement insert(&session());
  PrepareInsert(&insert, "GF_LOB_LATE");
  const std::string first = Bytes(60, 92), rest(40, 'Z');
  LobLocator l;
  ASSERT_EQ(insert.PutLobPiece(2, 100, 1, first.data(), 60, &l), 0);
  if (insert.Execute({{Value::Integer(1), client::LocatorValue(l)}}) != 0) {
    ASSERT_EQ(session().Rollback(), 0);
    return;  // refused whole: nothing to change later
  }
  ASSERT_EQ(session().Commit(), 0);
  auto bytes = [&] {
    Statement select(&session());
    EXPECT_EQ(select.Prepare("SELECT B FROM SYSADM.GF_LOB_LATE"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = select.FetchAll(8, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    std::string out;
    int64_t left = 0;
    LobLocator held;
    if (rows.size() == 1 && client::DecodeLocator(rows[0][0], &held)) {
      EXPECT_EQ(select.GetLobPiece(1, held, 1, 100, &out, &left), 0);
    }
    EXPECT_EQ(session().Commit(), 0);
    return out;
  };
  const std::string before = bytes();
  const int32_t piece = insert.PutLobPiece(2, 100, 61, rest.data(), 40, &l);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(bytes(), before) << "the piece answered " << piece;
}

// One object sent once and taken by two rows (the INSERT run twice with
// its locator): each row holds it; deleting the first leaves the second's
// whole, and deleting both gives nothing back twice (a third object sent
// afterwards reads as itself, the second row's bytes as before until it
// goes).
TEST_F(LargeObjectRequestTest, GfAnObjectTwoRowsTookOutlivesTheFirstRowsDelete) {
  MakeTable("GF_LOB_TWICE");
  const std::string data = Bytes(9000, 93);
  Statement insert(&session());
  Value locator;
  ASSERT_EQ(InsertObject(&insert, "GF_LOB_TWICE", 1, data, 4000, &locator), 0);
  const int32_t again = insert.Execute({{Value::Integer(2), locator}});
  if (again != 0) {
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GF_LOB_TWICE"), "1");
    ASSERT_EQ(session().Commit(), 0);
    return;
  }
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DELETE FROM SYSADM.GF_LOB_TWICE WHERE K = 1"), 0);
  ASSERT_EQ(session().Commit(), 0);
  // Another object, which may take the pages the delete gave back.
  Statement other(&session());
  Value third;
  const std::string fresh = Bytes(9000, 94);
  ASSERT_EQ(InsertObject(&other, "GF_LOB_TWICE", 3, fresh, 9000, &third), 0);
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "GF_LOB_TWICE", 2, 4096, &status) == data);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadBack(session(), "GF_LOB_TWICE", 3, 4096, &status) == fresh);
  EXPECT_EQ(status, 0);
}

// A locator is the statement's that wrote its object: another session's
// INSERT run with the locator of an object the first session sent and
// has not committed is refused, or its row keeps a whole value after the
// first session rolls its object back.
TEST_F(LargeObjectRequestTest, GfAnotherSessionsUncommittedObjectIsNoValueOfMine) {
  MakeTable("GF_LOB_BORROW");
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  const std::string data = Bytes(3000, 95);
  Statement mine(&session());
  PrepareInsert(&mine, "GF_LOB_BORROW");
  Value locator;
  ASSERT_EQ(mine.PutLob(2, data, 3000, &locator), 0);
  Statement theirs(other.session.get());
  PrepareInsert(&theirs, "GF_LOB_BORROW");
  const int32_t borrowed = theirs.Execute({{Value::Integer(2), locator}});
  if (borrowed != 0) {
    EXPECT_EQ(other.session->Rollback(), 0);
    EXPECT_EQ(session().Rollback(), 0);
    return;
  }
  ASSERT_EQ(other.session->Commit(), 0);
  ASSERT_EQ(session().Rollback(), 0);
  int32_t status = 0;
  const std::string back = ReadBack(*other.session, "GF_LOB_BORROW", 2, 1000, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(back == data) << back.size();
}

// An object of which not all the pieces were sent is no value of a row:
// no other statement of the session takes it while its writer has bytes
// to send (-19117), and once the last piece is in, the same locator is
// taken whole.
TEST_F(LargeObjectRequestTest, GjAnUnfinishedObjectIsTakenByNoStatementUntilItsLastPiece) {
  MakeTable("GJ_LOB_WAIT", "BLOB(1000)");
  Statement writer(&session()), insert(&session()), update(&session());
  PrepareInsert(&writer, "GJ_LOB_WAIT");
  PrepareInsert(&insert, "GJ_LOB_WAIT");
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.GJ_LOB_WAIT SET B = ? WHERE K = 1", markers), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.GJ_LOB_WAIT (K) VALUES (1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string data = Bytes(100, 96);
  LobLocator l;
  ASSERT_EQ(writer.PutLobPiece(2, 100, 1, data.data(), 60, &l), 0);
  EXPECT_EQ(insert.Execute({{Value::Integer(2), client::LocatorValue(l)}}), kBadPosition);
  EXPECT_EQ(update.Execute({{client::LocatorValue(l)}}), kBadPosition);
  ASSERT_EQ(writer.PutLobPiece(2, 100, 61, data.data() + 60, 40, &l), 0);
  ASSERT_EQ(update.Execute({{client::LocatorValue(l)}}), 0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t status = 0;
  const std::string back = ReadBack(session(), "GJ_LOB_WAIT", 1, 64, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(back == data) << back.size();
  EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GJ_LOB_WAIT"), "1");
  ASSERT_EQ(session().Commit(), 0);
}

// The transaction that wrote an object's first piece holds its directory
// rows: once it ends, committed or rolled back, the unfinished object is
// given up. A later piece for it is refused (-19115) and changes nothing,
// no row takes its locator, and the statement sends a new object whole.
TEST_F(LargeObjectRequestTest, GjAnUnfinishedObjectEndsWithItsTransaction) {
  MakeTable("GJ_LOB_ENDED", "BLOB(1000)");
  struct Case {
    const char* name;
    bool commit;
  };
  int32_t k = 0;
  for (const Case& c : {Case{"commit", true}, Case{"rollback", false}}) {
    SCOPED_TRACE(c.name);
    Statement insert(&session());
    PrepareInsert(&insert, "GJ_LOB_ENDED");
    const std::string data = Bytes(100, 97 + k);
    LobLocator l;
    ASSERT_EQ(insert.PutLobPiece(2, 100, 1, data.data(), 60, &l), 0);
    ASSERT_EQ(c.commit ? session().Commit() : session().Rollback(), 0);
    EXPECT_EQ(insert.PutLobPiece(2, 100, 61, data.data() + 60, 40, &l), kNoObject);
    EXPECT_NE(insert.Execute({{Value::Integer(++k), client::LocatorValue(l)}}), 0);
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GJ_LOB_ENDED"), std::to_string(k - 1));
    ASSERT_EQ(session().Commit(), 0);
    Value whole;
    ASSERT_EQ(InsertObject(&insert, "GJ_LOB_ENDED", k, data, 30, &whole), 0);
    int32_t status = 0;
    const std::string back = ReadBack(session(), "GJ_LOB_ENDED", k, 64, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(back == data) << back.size();
  }
}

// A statement whose first piece was rolled back writes no later piece
// into another statement's object, whatever identifier that one took:
// the other's row reads back as it was sent.
TEST_F(LargeObjectRequestTest, GfARolledBackPiecesStatementWritesIntoNoOtherObject) {
  MakeTable("GF_LOB_GONE_BACK", "BLOB(1000)");
  Statement first(&session());
  PrepareInsert(&first, "GF_LOB_GONE_BACK");
  const std::string head = Bytes(60, 96), tail(40, 'Z');
  LobLocator l;
  ASSERT_EQ(first.PutLobPiece(2, 100, 1, head.data(), 60, &l), 0);
  ASSERT_EQ(session().Rollback(), 0);
  Statement second(&session());
  const std::string data = Bytes(100, 97);
  Value taken;
  ASSERT_EQ(InsertObject(&second, "GF_LOB_GONE_BACK", 2, data, 100, &taken), 0);
  LobLocator t;
  ASSERT_TRUE(client::DecodeLocator(taken, &t));
  const int32_t piece = first.PutLobPiece(2, 100, 61, tail.data(), 40, &l);
  ASSERT_EQ(session().Commit(), 0);
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "GF_LOB_GONE_BACK", 2, 64, &status) == data)
      << "the late piece answered " << piece << "; identifiers " << l.identifier[0] << " "
      << t.identifier[0];
  EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

// An object column set to NULL (by the NULL literal and by a parameter
// that is null) holds no object: a SELECT shows NULL, the old object's
// directory row goes with the commit, and the column takes a new object
// after it. Rolled back, the UPDATE leaves the old object whole. A column
// set to another column's object shares it (the locator the client
// fetched, as a parameter): each column reads it, and it goes only with its
// last reference; the column itself as the value is refused at compile
// time. For BLOB and CLOB columns.
TEST_F(LargeObjectRequestTest, GbAnObjectColumnIsUpdatedToNull) {
  ASSERT_EQ(Run(session(), "CREATE DATABANK GB_LOBNB IN 'gb_lobnb.dbf'"), 0);
  ASSERT_EQ(session().Commit(), 0);
  using Rows = std::map<int32_t, std::string>;
  using Counts = std::vector<int32_t>;
  for (const char* type : {"BLOB(1000)", "CLOB(1000)"}) {
    SCOPED_TRACE(type);
    const bool text = std::string(type).rfind("CLOB", 0) == 0;
    const std::string table = text ? "GB_LOB_NULLC" : "GB_LOB_NULLB";
    const std::string name = "SYSADM." + table;
    ASSERT_EQ(Run(session(), "CREATE TABLE " + name + " (K INT, B " + type + ", C " + type +
                                 ") IN GB_LOBNB"),
              0);
    ASSERT_EQ(session().Commit(), 0);
    auto object = [&](uint32_t seed, size_t n) {
      return text ? std::string(n, static_cast<char>('a' + seed)) : Bytes(n, seed);
    };
    const std::map<std::string, std::string> known = {
        {"one", object(1, 300)}, {"two", object(2, 500)}, {"three", object(3, 700)}};
    auto rows = [&](const std::string& column) { return ObjectsOf(table, column, known); };
    const std::string insert = "INSERT INTO " + name + " (K, B) VALUES (?, ?)";
    ASSERT_EQ(Change(insert, {Value::Integer(1), Value()}, &known.at("one"), 2), 0);
    ASSERT_EQ(Change(insert, {Value::Integer(2), Value()}, &known.at("two"), 2), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{1, 1}));

    // Rolled back: the old object reads back whole.
    EXPECT_EQ(Change("UPDATE " + name + " SET B = NULL WHERE K = 1", {}), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "null"}, {2, "two"}}));
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "one"}, {2, "two"}}));
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{1, 1}));

    // Committed: NULL, the object gone; a null parameter likewise.
    EXPECT_EQ(Change("UPDATE " + name + " SET B = NULL WHERE K = 1", {}), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{1}));
    EXPECT_EQ(Change("UPDATE " + name + " SET B = ? WHERE K = 2", {Value::Null()}), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "null"}, {2, "null"}}));
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{}));
    // Null again, over nulls: nothing to release.
    EXPECT_EQ(Change("UPDATE " + name + " SET B = NULL, C = NULL", {}), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "null"}, {2, "null"}}));

    // A new object after the null.
    EXPECT_EQ(Change("UPDATE " + name + " SET B = ? WHERE K = 1", {Value()}, &known.at("three"), 1),
              0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "three"}, {2, "null"}}));
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{1}));

    // Another column's object: not through SQL; through its locator,
    // shared and released with its last reference.
    EXPECT_EQ(Change("UPDATE " + name + " SET C = B", {}), -12643);
    ASSERT_EQ(session().Rollback(), 0);
    Value locator;
    {
      Statement select(&session());
      ASSERT_EQ(select.Prepare("SELECT B FROM " + name + " WHERE K = 1"), 0);
      std::vector<std::vector<Value>> got;
      const int32_t fetched = select.FetchAll(8, &got);
      ASSERT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
      ASSERT_EQ(got.size(), 1u);
      locator = got[0][0];
    }
    EXPECT_EQ(Change("UPDATE " + name + " SET C = ? WHERE K = 1", {locator}), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows("C"), (Rows{{1, "three"}, {2, "null"}}));
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{2}));
    EXPECT_EQ(Change("UPDATE " + name + " SET B = NULL WHERE K = 1", {}), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows("B"), (Rows{{1, "null"}, {2, "null"}}));
    EXPECT_EQ(rows("C"), (Rows{{1, "three"}, {2, "null"}}));
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{1}));
    ASSERT_EQ(Run(session(), "DELETE FROM " + name), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(DirectoryCounts("GB_LOBNB"), (Counts{}));
  }
}

}  // namespace

namespace {

// The objects of a row are readable through the statement that fetched
// it wherever its large-object columns stand among the others: after
// varying columns (each a value and a length field in the row), between
// them, null beside them, by a fetch and by an array execution.
TEST_F(LargeObjectRequestTest, GbObjectsBehindVaryingColumnsAreReadable) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.GB_LOB_MIXED (K INT, V VARCHAR(20), B BLOB(1000), "
                           "W VARCHAR(5), N NCHAR VARYING(4), C CLOB(1000))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string blob = Bytes(333, 91), clob(444, 'q');
  const std::string blob3 = Bytes(222, 93), clob3(111, 'r');
  {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.GB_LOB_MIXED VALUES (?, ?, ?, ?, ?, ?)", markers),
              0);
    for (const auto& [k, one, other] :
         {std::tuple{1, &blob, &clob}, std::tuple{3, &blob3, &clob3}}) {
      Value b, c;
      ASSERT_EQ(insert.PutLob(3, *one, 100, &b), 0);
      ASSERT_EQ(insert.PutLob(6, *other, 100, &c), 0);
      ASSERT_EQ(insert.Execute({{Value::Integer(k), Value::Text("vv"), b, Value::Text("w"),
                                 Value::Text("n"), c}}),
                0);
    }
    ASSERT_EQ(insert.Execute({{Value::Integer(2), Value::Null(), Value::Null(), Value::Null(),
                               Value::Null(), Value::Null()}}),
              0);
    ASSERT_EQ(session().Commit(), 0);
  }
  struct Case {
    const char* columns;
    int32_t blob, clob;  // their numbers among the columns
  };
  for (const Case& c : {Case{"K, V, B, W, N, C", 3, 6}, Case{"V, W, N, C, B, K", 5, 4},
                        Case{"B, V, C, K", 1, 3}, Case{"N, C, V, B, K", 4, 2}}) {
    SCOPED_TRACE(c.columns);
    Statement select(&session());
    ASSERT_EQ(select.Prepare(std::string("SELECT ") + c.columns +
                             " FROM SYSADM.GB_LOB_MIXED ORDER BY K"),
              0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = select.FetchAll(64, &rows);
    ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    ASSERT_EQ(rows.size(), 3u);
    std::string b, t;
    EXPECT_EQ(select.GetLob(c.blob, rows[0][c.blob - 1], 100, &b), 0);
    EXPECT_TRUE(b == blob);
    EXPECT_EQ(select.GetLob(c.clob, rows[0][c.clob - 1], 100, &t), 0);
    EXPECT_EQ(t, clob);
    EXPECT_TRUE(rows[1][c.blob - 1].is_null());
    EXPECT_TRUE(rows[1][c.clob - 1].is_null());
    ASSERT_EQ(session().Commit(), 0);
  }
  // An array execution of a single-row query: each set's row, in one
  // reply, serves its objects, the first set's too, whose run the later
  // ones ended; an execution after it serves its own rows' alone.
  Statement single(&session());
  ASSERT_EQ(single.Prepare("SELECT V, B, W, C FROM SYSADM.GB_LOB_MIXED WHERE K = ?"), 0);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(single.ExecuteArray({{Value::Integer(1)}, {Value::Integer(2)}, {Value::Integer(3)}},
                                &rows),
            0);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& [r, one, other] :
       {std::tuple{size_t{0}, &blob, &clob}, std::tuple{size_t{2}, &blob3, &clob3}}) {
    std::string b, t;
    EXPECT_EQ(single.GetLob(2, rows[r][1], 100, &b), 0) << r;
    EXPECT_TRUE(b == *one) << r;
    EXPECT_EQ(single.GetLob(4, rows[r][3], 100, &t), 0) << r;
    EXPECT_EQ(t, *other) << r;
  }
  EXPECT_TRUE(rows[1][1].is_null());
  std::vector<std::vector<Value>> again;
  ASSERT_EQ(single.ExecuteArray({{Value::Integer(3)}}, &again), 0);
  ASSERT_EQ(again.size(), 1u);
  std::string b;
  EXPECT_EQ(single.GetLob(2, rows[0][1], 100, &b), kNoObject);
  EXPECT_EQ(b, "");
  EXPECT_EQ(single.GetLob(2, again[0][1], 100, &b), 0);
  EXPECT_TRUE(b == blob3);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace

namespace {

// A CLOB column takes a character value by an UPDATE as by an INSERT: a
// new object of the value's bytes, the one it held released; the DEFAULT
// of a column declared without one is null.
TEST_F(LargeObjectRequestTest, GbAnObjectColumnIsUpdatedToAValue) {
  ASSERT_EQ(Run(session(), "CREATE DATABANK GB_LOBVB IN 'gb_lobvb.dbf'"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.GB_LOB_TEXT (K INT, B CLOB(1000)) IN GB_LOBVB"), 0);
  ASSERT_EQ(session().Commit(), 0);
  using Rows = std::map<int32_t, std::string>;
  using Counts = std::vector<int32_t>;
  const std::map<std::string, std::string> known = {
      {"abc", "abc"}, {"defg", "defg"}, {"long", std::string(900, 'x')}};
  auto rows = [&] { return ObjectsOf("GB_LOB_TEXT", "B", known); };
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.GB_LOB_TEXT VALUES (1, 'abc')"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.GB_LOB_TEXT VALUES (2, NULL)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(rows(), (Rows{{1, "abc"}, {2, "null"}}));
  EXPECT_EQ(DirectoryCounts("GB_LOBVB"), (Counts{1}));
  struct Step {
    const char* sql;
    Rows rows;
    Counts counts;
  };
  const Step steps[] = {
      {"UPDATE SYSADM.GB_LOB_TEXT SET B = 'defg' WHERE K = 1", {{1, "defg"}, {2, "null"}}, {1}},
      {"UPDATE SYSADM.GB_LOB_TEXT SET B = 'abc'", {{1, "abc"}, {2, "abc"}}, {1, 1}},
      {"UPDATE SYSADM.GB_LOB_TEXT SET B = DEFAULT WHERE K = 2", {{1, "abc"}, {2, "null"}}, {1}},
      {"UPDATE SYSADM.GB_LOB_TEXT SET B = NULL WHERE K = 1", {{1, "null"}, {2, "null"}}, {}},
      {"UPDATE SYSADM.GB_LOB_TEXT SET B = REPEAT('x', 900) WHERE K = 2",
       {{1, "null"}, {2, "long"}},
       {1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql);
    EXPECT_EQ(Run(session(), step.sql), 0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(rows(), step.rows);
    EXPECT_EQ(DirectoryCounts("GB_LOBVB"), step.counts);
    ASSERT_EQ(session().Commit(), 0);
  }
}

}  // namespace

namespace {

// A query run again serves the objects its new run delivers and none of
// the runs before (each run's rows are ended with its work): opened anew
// with other parameters, run again from its first row with the same, and
// a cursor fetched block by block keeps every object it handed over.
TEST_F(LargeObjectRequestTest, GbARunAgainServesOnlyTheObjectsItDelivers) {
  MakeTable("GB_LOB_AGAIN", "BLOB(1000)");
  std::vector<std::string> objects;
  std::vector<LobLocator> made;
  for (int32_t k = 1; k <= 3; ++k) {
    objects.push_back(Bytes(100 + 50 * static_cast<size_t>(k), 500 + static_cast<uint32_t>(k)));
    Statement insert(&session());
    Value value;
    ASSERT_EQ(InsertObject(&insert, "GB_LOB_AGAIN", k, objects.back(), 64, &value), 0);
    made.emplace_back();
    ASSERT_TRUE(client::DecodeLocator(value, &made.back()));
  }
  // The status of a read of object k (from 1) through `s`, its bytes
  // checked when it is served.
  auto read = [&](Statement* s, int32_t k) {
    std::string got;
    int64_t rest = 0;
    const int32_t rc = s->GetLobPiece(1, made[static_cast<size_t>(k - 1)], 1, 1000, &got, &rest);
    EXPECT_TRUE(rc != 0 || got == objects[static_cast<size_t>(k - 1)]) << k;
    EXPECT_TRUE(rc == 0 || got.empty()) << k;
    return rc;
  };
  auto fetch = [](Statement* s, int32_t capacity) {
    std::vector<std::vector<Value>> rows;
    const int32_t got = s->FetchAll(capacity, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    return rows.size();
  };
  Statement by_key(&session());
  ASSERT_EQ(by_key.Prepare("SELECT B FROM SYSADM.GB_LOB_AGAIN WHERE K = ?"), 0);
  struct Run {
    int32_t key;
    int32_t served, refused;
  };
  for (const Run& r : {Run{1, 1, 2}, Run{2, 2, 1}, Run{2, 2, 1}, Run{3, 3, 2}}) {
    SCOPED_TRACE(r.key);
    ASSERT_EQ(by_key.Open({Value::Integer(r.key)}), 0);
    ASSERT_EQ(fetch(&by_key, 8), 1u);
    EXPECT_EQ(read(&by_key, r.served), 0);
    EXPECT_EQ(read(&by_key, r.refused), kNoObject);
  }
  // One row a block: every block's object stays served until the run ends.
  Statement all(&session());
  ASSERT_EQ(all.Prepare("SELECT B, K FROM SYSADM.GB_LOB_AGAIN ORDER BY K"), 0);
  const int32_t one_row = 3 + all.description().row_words();
  ASSERT_EQ(fetch(&all, one_row), 3u);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(read(&all, k), 0) << k;
  ASSERT_EQ(all.Open({}), 0);
  std::vector<std::vector<Value>> first;
  ASSERT_EQ(all.Fetch(one_row, &first), 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(read(&all, 1), 0);
  EXPECT_EQ(read(&all, 2), kNoObject);
  EXPECT_EQ(read(&all, 3), kNoObject);
  EXPECT_EQ(session().Commit(), 0);
}

}  // namespace

namespace {

// A routine holds no large object: a parameter, a variable, a function's
// value or a result procedure's column of a large-object type is refused
// where it is defined (-12800), so no statement a routine runs hands the
// client a locator. A routine reads the other columns of a table with
// objects, and the statement that called it serves none of them.
TEST_F(LargeObjectRequestTest, GbARoutineNeitherHoldsNorDeliversAnObject) {
  MakeTable("GB_LOB_ROUTINE", "BLOB(1000)");
  const std::string data = Bytes(400, 77);
  Value value;
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "GB_LOB_ROUTINE", 1, data, 100, &value), 0);
  }
  LobLocator locator;
  ASSERT_TRUE(client::DecodeLocator(value, &locator));
  const auto define = client_test::DefiningRoutines(session());
  for (const char* sql :
       {"CREATE PROCEDURE GB_LOBP1 (IN b BLOB(100)) BEGIN END",
        "CREATE PROCEDURE GB_LOBP2 () BEGIN DECLARE c CLOB(100); END",
        "CREATE PROCEDURE GB_LOBP3 () RETURNS (b BLOB(1000)) READS SQL DATA BEGIN END",
        "CREATE FUNCTION GB_LOBF1 () RETURNS CLOB(10) RETURN NULL"}) {
    SCOPED_TRACE(sql);
    const client::SqlOutcome o = define(sql);
    EXPECT_LT(o.status, 0);
    EXPECT_TRUE(!o.conditions.empty() && o.conditions[0].native_error == -12800)
        << (o.conditions.empty() ? 0 : o.conditions[0].native_error);
    ASSERT_EQ(session().Rollback(), 0);
  }
  const client::SqlOutcome made =
      define("CREATE PROCEDURE GB_LOBP4 (OUT n INT) READS SQL DATA BEGIN "
             "SELECT COUNT(*) INTO n FROM SYSADM.GB_LOB_ROUTINE; END");
  ASSERT_EQ(made.status, 0);
  ASSERT_EQ(session().Commit(), 0);
  Statement call(&session());
  ASSERT_EQ(call.Prepare("CALL GB_LOBP4(?)"), 0);
  std::vector<std::vector<Value>> rows;
  ASSERT_EQ(call.ExecuteArray({{}}, &rows), 0);  // n is a result column
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].ToString(), "1");
  std::string got;
  int64_t rest = 0;
  EXPECT_NE(call.GetLobPiece(1, locator, 1, 1000, &got, &rest), 0);
  EXPECT_EQ(got, "");
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace

namespace {

// A run saved (58) serves its objects again once it is restored (57), and
// the run in between serves its own alone, whose objects the restored run
// does not serve.
TEST_F(LargeObjectRequestTest, GbASavedRunServesItsObjectsOnceRestored) {
  MakeTable("GB_LOB_SAVED", "BLOB(1000)");
  std::vector<std::string> objects;
  std::vector<LobLocator> made;
  for (int32_t k = 1; k <= 2; ++k) {
    objects.push_back(Bytes(300 + static_cast<size_t>(k), 600 + static_cast<uint32_t>(k)));
    Statement insert(&session());
    Value value;
    ASSERT_EQ(InsertObject(&insert, "GB_LOB_SAVED", k, objects.back(), 100, &value), 0);
    made.emplace_back();
    ASSERT_TRUE(client::DecodeLocator(value, &made.back()));
  }
  Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.GB_LOB_SAVED WHERE K = ?"), 0);
  auto read = [&](int32_t k) {
    std::string got;
    int64_t rest = 0;
    const int32_t rc =
        select.GetLobPiece(1, made[static_cast<size_t>(k - 1)], 1, 1000, &got, &rest);
    EXPECT_TRUE(rc == 0 ? got == objects[static_cast<size_t>(k - 1)] : got.empty()) << k;
    return rc;
  };
  auto run = [&](int32_t k) {
    ASSERT_EQ(select.Open({Value::Integer(k)}), 0);
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(select.Fetch(3 + select.description().row_words(), &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
  };
  // Code 58 saves the statement's run, 57 restores it: 0 each.
  auto state = [&](int32_t code) {
    Message m(code, 5);
    m.SetWord(4, session().usr());
    m.SetWord(5, select.handle());
    EXPECT_EQ(session().Exchange(&m), 0);
    return m.Word(3);
  };
  ASSERT_NO_FATAL_FAILURE(run(1));
  EXPECT_EQ(read(1), 0);
  ASSERT_EQ(state(58), 0);
  ASSERT_NO_FATAL_FAILURE(run(2));
  EXPECT_EQ(read(2), 0);
  EXPECT_EQ(read(1), kNoObject);
  ASSERT_EQ(state(57), 0);
  EXPECT_EQ(read(1), 0);
  EXPECT_EQ(read(2), kNoObject);
  EXPECT_EQ(session().Commit(), 0);
}

}  // namespace

namespace {

// A locator is no right to an object: a user who may change the rows a
// view shows, and not read the table, gives a shown row the locator of an
// object of a row the view leaves out (its identifier named, the directory
// hands them out in order) as an UPDATE's parameter. The object must not
// become readable through the view.
TEST_F(LargeObjectRequestTest, GbAParameterLocatorOfAHiddenRowGivesItsObjectToNoOne) {
  for (const char* sql :
       {"CREATE TABLE SYSADM.GB_LOB_HID (K INT, B BLOB(1000))",
        "CREATE VIEW SYSADM.GB_LOB_SHOW AS SELECT K, B FROM SYSADM.GB_LOB_HID WHERE K = 1"})
    ASSERT_EQ(Run(session(), sql), 0) << sql;
  ASSERT_EQ(Run(session(), std::string("GRANT SELECT, UPDATE ON SYSADM.GB_LOB_SHOW TO ") +
                               kStartedUser),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const std::string shown = Bytes(300, 171), hidden = Bytes(300, 172);
  Value shown_locator, hidden_locator;
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "GB_LOB_HID", 1, shown, 300, &shown_locator), 0);
  }
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "GB_LOB_HID", 2, hidden, 300, &hidden_locator), 0);
  }
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  Statement update(user.session.get());
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(update.Prepare("UPDATE SYSADM.GB_LOB_SHOW SET B = ? WHERE K = 1", markers), 0);
  const int32_t changed = update.Execute({{hidden_locator}});
  EXPECT_EQ(user.session->Commit(), 0);
  Statement select(user.session.get());
  ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.GB_LOB_SHOW"), 0);
  std::vector<std::vector<Value>> rows;
  const int32_t got = select.FetchAll(8, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  std::string back;
  if (!rows[0][0].is_null()) select.GetLob(1, rows[0][0], 300, &back);
  EXPECT_FALSE(back == hidden) << "the UPDATE answered " << changed
                               << "; the view's reader read the hidden row's object";
  EXPECT_EQ(user.session->Commit(), 0);
}

}  // namespace

namespace {

// A large-object parameter names only an object its session wrote or was
// handed, in any of its statements: another session's locator, never
// fetched, is refused -19115 and leaves no row; once the session fetched
// the row, another statement of it copies the object; after the logout a
// new session of the same user must fetch it again.
TEST_F(LargeObjectRequestTest, GpAParameterNamesOnlyAnObjectItsSessionWasHanded) {
  MakeTable("GP_LOB_HANDED", "BLOB(1000)");
  const std::string data = Bytes(200, 61);
  Value written;
  {
    Statement insert(&session());
    ASSERT_EQ(InsertObject(&insert, "GP_LOB_HANDED", 1, data, 70, &written), 0);
  }
  auto insert_with = [&](client::Session* s, int32_t k, const Value& locator) {
    Statement insert(s);
    PrepareInsert(&insert, "GP_LOB_HANDED");
    const int32_t st = insert.Execute({{Value::Integer(k), locator}});
    EXPECT_EQ(st == 0 ? s->Commit() : s->Rollback(), 0);
    return st;
  };
  // The writer's session copies its own object from a statement of its own.
  EXPECT_EQ(insert_with(&session(), 2, written), 0);
  {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(insert_with(other.session.get(), 3, written), kNoObject);
    EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GP_LOB_HANDED WHERE K = 3"), "0");
    ASSERT_EQ(session().Commit(), 0);
    Value fetched;
    {
      Statement select(other.session.get());
      ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.GP_LOB_HANDED WHERE K = 1"), 0);
      std::vector<std::vector<Value>> rows;
      const int32_t got = select.FetchAll(8, &rows);
      ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
      ASSERT_EQ(rows.size(), 1u);
      fetched = rows[0][0];
      ASSERT_EQ(other.session->Commit(), 0);
    }
    // The query's statement is gone; its session still holds the object.
    EXPECT_EQ(insert_with(other.session.get(), 4, fetched), 0);
  }
  int32_t status = 0;
  EXPECT_TRUE(ReadBack(session(), "GP_LOB_HANDED", 4, 64, &status) == data);
  EXPECT_EQ(status, 0);
  TcpConnection again = ConnectTcp(server_->port());
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(insert_with(again.session.get(), 5, written), kNoObject);
  EXPECT_EQ(Single("SELECT COUNT(*) FROM SYSADM.GP_LOB_HANDED"), "3");
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace
