// The record interface used by two users at once over real loopback
// sockets and real logins: each inserts, finds, reads, updates and deletes
// rows of one shared table by its own handle on a thread of its own, and
// what SQL reads afterwards is what the two users' models hold; handles of
// one table opened and closed on several sessions at once leave its shared
// description freed.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "request/level2/tests/level2_client.h"
#include "request/level2/tests/level2_shared_description.h"

namespace level2_rows {

class Level2TwoUsersTest : public Level2RowsTest {
 protected:
  int32_t SharedDescription(int32_t id, int32_t* uses = nullptr) {
    return SharedLevel2Description(base_, id, uses);
  }
  int32_t TableId(const std::string& name) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' "
                         "AND OBJECT_NAME = '" +
                         name + "'"),
              0);
    EXPECT_EQ(st.FetchAll(4, &rows), 0);
    EXPECT_EQ(session().Commit(), 0);
    return rows.size() == 1 ? std::stoi(rows[0][0].ToString()) : 0;
  }
};

// Each user works on keys of its own: k = user + 2n. A row is inserted
// (34 mode 1), found by its key (30) and read (12), its amount updated
// (23 mode 4) or the row deleted (6), each change committed. Afterwards
// SQL reads the rows both models hold.
TEST_F(Level2TwoUsersTest, GfTwoUsersChangingOneTableKeepEachOthersRows) {
  const std::string table = MakeTable("GF_L2_TWO");
  ASSERT_EQ(Run(session(), "GRANT SELECT, INSERT, UPDATE, DELETE ON " + table + " TO " +
                               std::string(kStartedUser)),
            0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  client::Session* sessions[2] = {&session(), user.session.get()};
  std::map<int32_t, int64_t> models[2];
  std::vector<std::string> failures[2];
  auto work = [&](int32_t who) {
    client::Session& s = *sessions[who];
    const int32_t h = Open(s, table);
    if (h == 0) {
      failures[who].push_back("open");
      return;
    }
    std::mt19937 rng(100 + who);
    std::map<int32_t, int64_t>& model = models[who];
    auto fail = [&](const std::string& what, const Message& m) {
      failures[who].push_back(what + ": " + std::to_string(m.Word(3)) + " " +
                              std::to_string(m.Word(4)));
    };
    for (int32_t n = 0; n < 120; ++n) {
      const int32_t k = who + 2 * n;
      const int64_t cents = static_cast<int64_t>(rng() % 100000);
      Message m = Write(s, h, 1, RowEntries(k, "U" + std::to_string(who), cents, 0.5));
      if (m.Word(3) != 0) fail("insert " + std::to_string(k), m);
      if (s.Commit() != 0) failures[who].push_back("commit");
      if (m.Word(3) == 0) model[k] = cents;
      // One of the user's rows found by its key and read.
      const int32_t pick = who + 2 * static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 1));
      m = Search(s, h, {{1, kInteger, 4, 0, Int4(pick)}});
      if (m.Word(3) != 0) fail("search", m);
      std::vector<std::string> v;
      m = Read(s, h, ReadEntries(), &v);
      const auto found = model.find(pick);
      if (found == model.end()) {
        if (m.Word(3) != kNoRow) fail("read of a deleted row " + std::to_string(pick), m);
        continue;
      }
      if (m.Word(3) != 0) {
        fail("read " + std::to_string(pick), m);
        continue;
      }
      int32_t key = 0;
      std::memcpy(&key, v[0].data(), 4);
      const int64_t amount = FromPacked9(reinterpret_cast<const uint8_t*>(v[2].data()));
      if (key != pick || v[1].substr(0, 2) != "U" + std::to_string(who) || amount != found->second)
        failures[who].push_back("row " + std::to_string(pick) + " read as " + std::to_string(key) +
                                " " + v[1] + " " + std::to_string(amount));
      if (rng() % 3 == 0) {
        m = Delete(s, 6, h);
        if (m.Word(3) != 0) fail("delete", m);
        if (s.Commit() != 0) failures[who].push_back("commit");
        if (m.Word(3) == 0) model.erase(pick);
      } else {
        const int64_t now = static_cast<int64_t>(rng() % 100000);
        m = ListWrite(s, h, 4, {{3, kPacked, 5, 2, Packed9(now)}});
        if (m.Word(3) != 0) fail("update", m);
        if (s.Commit() != 0) failures[who].push_back("commit");
        if (m.Word(3) == 0) found->second = now;
      }
    }
    if (Handle(s, 2, 6, h).Word(3) != 0) failures[who].push_back("close");
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});
  std::map<int32_t, int64_t> expected = models[0];
  expected.insert(models[1].begin(), models[1].end());
  client::Statement st(&session());
  Rows rows;
  ASSERT_EQ(st.Prepare("SELECT K, AMOUNT * 100, NAME FROM " + table + " ORDER BY K"), 0);
  ASSERT_EQ(st.FetchAll(1024, &rows), 0);
  std::map<int32_t, int64_t> got;
  for (const auto& r : rows) {
    const int32_t k = std::stoi(r[0].ToString());
    got[k] = std::llround(std::stod(r[1].ToString()));
    EXPECT_EQ(r[2].ToString().substr(0, 2), "U" + std::to_string(k % 2)) << k;
  }
  EXPECT_EQ(got, expected);
  ASSERT_EQ(session().Commit(), 0);
}

// Four sessions open and close handles of one table at once, many times:
// every open is served, and when all are closed no description of the
// table is left (one shared description, its use count back to 0).
TEST_F(Level2TwoUsersTest, GfOpensAndClosesAtOnceLeaveNoDescription) {
  const std::string table = MakeTable("GF_L2_RACE");
  const int32_t id = TableId("GF_L2_RACE");
  ASSERT_NE(id, 0);
  constexpr int kSessions = 4, kRounds = 60;
  std::vector<TcpConnection> connections;
  for (int n = 0; n < kSessions; ++n) {
    connections.push_back(ConnectTcp(server_->port()));
    ASSERT_EQ(connections.back().status, 0);
  }
  std::atomic<int> refused{0}, closes_refused{0}, seen_twice{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kSessions; ++n) {
    threads.emplace_back([&, n] {
      client::Session& s = *connections[size_t(n)].session;
      for (int r = 0; r < kRounds; ++r) {
        Message m(19, 21 + 200);
        m.SetWord(6, s.usr());
        m.SetWord(10, 1);
        m.SetText(12, table + std::string(38 - table.size(), ' '));
        m.SetWord(24, 200);
        if (s.Exchange(&m) != 0 || m.Word(3) != 0) {
          ++refused;
          continue;
        }
        Message c(2, 6);
        c.SetWord(4, s.usr());
        c.SetWord(5, m.Word(7));
        if (s.Exchange(&c) != 0 || c.Word(3) != 0) ++closes_refused;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(closes_refused.load(), 0);
  (void)seen_twice;
  int32_t uses = 0;
  EXPECT_EQ(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 0);
  // Two handles at once now: one description, use count 2.
  const int32_t a = Open(session(), table);
  const int32_t b = Open(*connections[0].session, table);
  uses = 0;
  EXPECT_NE(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(Handle(session(), 2, 6, a).Word(3), 0);
  EXPECT_EQ(Handle(*connections[0].session, 2, 6, b).Word(3), 0);
  uses = 0;
  EXPECT_EQ(SharedDescription(id, &uses), 0);
}

// A delete (6) or an update (34 mode 4) needs the row the handle stands
// on: before the first read, after the rows' end, and once that row is
// deleted, they change no row; the rows left are those SQL reads.
TEST_F(Level2TwoUsersTest, GfChangesWithoutACurrentRowChangeNothing) {
  const std::string table = MakeTable("GF_L2_CURRENT");
  for (int k = 1; k <= 4; ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'N" +
                                 std::to_string(k) + "', " + std::to_string(k) + ", 0)"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  auto keys = [&] {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare("SELECT K, AMOUNT FROM " + table + " ORDER BY K"), 0);
    EXPECT_EQ(st.FetchAll(64, &rows), 0);
    std::string out;
    for (const auto& r : rows) out += r[0].ToString() + "=" + r[1].ToString() + " ";
    return out;
  };
  const std::string all = keys();
  ASSERT_EQ(session().Commit(), 0);
  // Before any read.
  EXPECT_NE(Delete(session(), 6, h).Word(3), 0);
  EXPECT_NE(Write(session(), h, 4, {{3, kPacked, 5, 2, Packed9(9900)}}).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(keys(), all);
  ASSERT_EQ(session().Commit(), 0);
  // Row 2 read and deleted; a second delete and an update find no row.
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(2)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  ASSERT_EQ(Delete(session(), 6, h).Word(3), 0);
  const Message again = Delete(session(), 6, h);
  const Message update = Write(session(), h, 4, {{3, kPacked, 5, 2, Packed9(9900)}});
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_NE(again.Word(3), 0);
  EXPECT_NE(update.Word(3), 0);
  EXPECT_EQ(keys(), "1=1.00 3=3.00 4=4.00 ");
  ASSERT_EQ(session().Commit(), 0);
  // Past the rows' end.
  ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), kNoRow);
  EXPECT_NE(Delete(session(), 6, h).Word(3), 0);
  EXPECT_NE(Write(session(), h, 4, {{3, kPacked, 5, 2, Packed9(9900)}}).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(keys(), "1=1.00 3=3.00 4=4.00 ");
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A table with a large-object column through the record interface: the
// open is refused, or its description shows the column; a row written by
// level 2 cannot make a row hold another row's object (its bytes are no
// locator a client may forge), so deleting the first row leaves the
// second's value readable by SQL or gives it none.
TEST_F(Level2TwoUsersTest, GfALargeObjectColumnIsNoPlaceForForgedLocators) {
  Run(session(), "DROP TABLE SYSADM.GF_L2_LOB");
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.GF_L2_LOB (K INT, B BLOB(1000))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  client::Statement insert(&session());
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.GF_L2_LOB VALUES (?, ?)", markers), 0);
  client::Value locator;
  const std::string data(300, 'q');
  ASSERT_EQ(insert.PutLob(2, data, 300, &locator), 0);
  ASSERT_EQ(insert.Execute({{client::Value::Integer(1), locator}}), 0);
  ASSERT_EQ(session().Commit(), 0);
  const Message open = OpenReply(session(), "SYSADM.GF_L2_LOB");
  if (open.Word(3) != 0) {
    EXPECT_EQ(open.Word(3), kBadRequest);
    return;
  }
  const int32_t h = open.Word(7);
  ASSERT_EQ(open.Word(25), 2);
  const int32_t storage = open.Word(26 + 6 + 3);
  SCOPED_TRACE(testing::Message() << "B: length " << open.Word(26 + 6 + 1) << " scale "
                                  << open.Word(26 + 6 + 2) << " storage " << storage << " class "
                                  << open.Word(26 + 6 + 4));
  // Row 1 read raw: K and B's stored bytes.
  ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
  const Message raw =
      ListRead(session(), h, {{1, kInteger, 4, 0, ""}, {2, kCharacter, storage, 0, ""}}, 200);
  ASSERT_EQ(raw.Word(3), 0) << raw.Word(4);
  // Row 2 written with row 1's B bytes.
  const std::string b1 = raw.Text(12, 4 + storage).substr(4);
  const Message w =
      Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(2)}, {2, kCharacter, storage, 0, b1}});
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  if (w.Word(3) != 0) return;  // refused: nothing forged
  ASSERT_EQ(Run(session(), "DELETE FROM SYSADM.GF_L2_LOB WHERE K = 1"), 0);
  ASSERT_EQ(session().Commit(), 0);
  client::Statement select(&session());
  ASSERT_EQ(select.Prepare("SELECT B FROM SYSADM.GF_L2_LOB WHERE K = 2"), 0);
  Rows rows;
  const int32_t got = select.FetchAll(8, &rows);
  ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
  ASSERT_EQ(rows.size(), 1u);
  if (rows[0][0].is_null()) return;
  std::string back;
  EXPECT_EQ(select.GetLob(1, rows[0][0], 100, &back), 0);
  EXPECT_EQ(back, data);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows
