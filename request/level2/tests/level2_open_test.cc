// The record interface's table open (19) and handle close (2) over a real
// loopback socket and real logins: a table named with and without its
// schema, its columns described as the catalog holds them, privileges and
// modes refused, one description shared by the handles of two users and
// freed when the last of them goes (a close, a logout), and a reply room
// one word short refused with nothing left open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/message.h"
#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "platform/enqdeq.h"
#include "request/level2/tests/level2_shared_description.h"
#include "server/testing/loopback_admin.h"

namespace level2_open {

using client::Message;
using client::Value;
using Rows = std::vector<std::vector<Value>>;

constexpr int32_t kNoTable = -38, kNoPrivilege = -32, kBadHandle = -11, kBadCatalog = -84;

int64_t Number(const Value& v) {
  return std::stoll(v.ToString());
}

class Level2OpenTest : public LoopbackAdminTest {
 protected:
  void SetUp() override {
    LoopbackAdminTest::SetUp();
    if (HasFatalFailure()) return;
    static bool made = false;
    if (!made) {
      ASSERT_EQ(Run(session(),
                    "CREATE TABLE SYSADM.L2_T (K INT PRIMARY KEY, NAME CHAR(10), "
                    "AMOUNT DECIMAL(8,2), RATE FLOAT)"),
                0);
      ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2_U (A INT PRIMARY KEY, B CHAR(3))"), 0);
      ASSERT_EQ(Run(session(), "GRANT SELECT ON SYSADM.L2_U TO " + std::string(kStartedUser)), 0);
      ASSERT_EQ(session().Commit(), 0);
      made = true;
    }
  }
  // Code 19 on `s`: `name` blank padded to 38 bytes, room for `room` words.
  static Message Open(client::Session& s, const std::string& name, int32_t mode,
                      int32_t room = 200) {
    Message m(19, 21 + room);
    m.SetWord(6, s.usr());
    m.SetWord(10, mode);
    m.SetText(12, name + std::string(38 - name.size(), ' '));
    m.SetWord(24, room);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  static Message Close(client::Session& s, int32_t handle) {
    Message m(2, 6);
    m.SetWord(4, s.usr());
    m.SetWord(5, handle);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  Rows Query(const std::string& sql) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare(sql), 0) << sql;
    EXPECT_EQ(st.FetchAll(256, &rows), 0) << sql;
    EXPECT_EQ(session().Commit(), 0);
    return rows;
  }
  int32_t TableId(const std::string& name) {
    const Rows r = Query(
        "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' AND OBJECT_NAME = '" +
        name + "'");
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? 0 : static_cast<int32_t>(Number(r[0][0]));
  }
  int32_t SharedDescription(int32_t id, int32_t* uses = nullptr) {
    return SharedLevel2Description(base_, id, uses);
  }
  // Makes SYSADM.`table` (A INT PRIMARY KEY, B CHAR(3)), readable by the
  // program level's user, once for the whole run.
  void MakeProgramTable(const std::string& table) {
    static std::set<std::string> made;
    if (made.count(table) != 0) return;
    for (const std::string& sql :
         {"CREATE TABLE SYSADM." + table + " (A INT PRIMARY KEY, B CHAR(3))",
          "GRANT SELECT ON SYSADM." + table + " TO AQ_L2_PROGRAM"})
      ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
    made.insert(table);
  }
  // Waits (2 s at most) for another session's logout to free the shared
  // description `id`, then opens `table` in mode 3 (the table to itself):
  // nothing the logout left behind may keep that open from it.
  void ExpectFreedAndOpenableAlone(int32_t id, const std::string& table) {
    for (int k = 0; k < 200 && SharedDescription(id) != 0; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SharedDescription(id), 0);
    const Message own = Open(session(), table, 3);
    ASSERT_EQ(own.Word(3), 0) << own.Word(4);
    EXPECT_EQ(Close(session(), own.Word(7)).Word(3), 0);
  }
  static std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The logical id of databank L2_BANK, made (with a table and a row, which
  // leave it open in the kernel) at its first use.
  int32_t BankId() {
    static bool made = false;
    if (!made) {
      EXPECT_EQ(Run(session(), "CREATE DATABANK L2_BANK IN 'l2_bank.dbf'"), 0);
      EXPECT_EQ(Run(session(), "CREATE TABLE SYSADM.L2_IN_BANK (K INT PRIMARY KEY) IN L2_BANK"), 0);
      EXPECT_EQ(Run(session(), "INSERT INTO SYSADM.L2_IN_BANK VALUES (1)"), 0);
      EXPECT_EQ(session().Commit(), 0);
      made = true;
    }
    const Rows id =
        Query("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'L2_BANK'");
    return id.size() == 1 ? static_cast<int32_t>(Number(id[0][0])) : 0;
  }
  // The program ident AQ_L2_PROGRAM ("aqpw") and its table AQ_L2_LEVEL,
  // made at their first use.
  void MakeProgramLevel() {
    static bool made = false;
    if (made) return;
    for (const char* sql : {"CREATE TABLE SYSADM.AQ_L2_LEVEL (A INT PRIMARY KEY, B CHAR(3))",
                            "CREATE IDENT AQ_L2_PROGRAM AS PROGRAM IDENTIFIED 'aqpw'",
                            "GRANT SELECT ON SYSADM.AQ_L2_LEVEL TO AQ_L2_PROGRAM"})
      ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
    made = true;
  }
  // Code 99 on `s`: AQ_L2_PROGRAM's level entered (`reuse` in word 3); the
  // reply code.
  static int32_t EnterLevel(client::Session& s, int32_t reuse) {
    const std::string name = "AQ_L2_PROGRAM", password = "aqpw";
    Message m(99, 44);
    m.SetWord(3, reuse);
    m.SetWord(4, s.usr());
    m.SetWord(6, static_cast<int32_t>(name.size()));
    m.SetWord(7, static_cast<int32_t>(password.size()));
    m.SetText(8, name);
    m.SetText(40, password);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m.Word(3);
  }
  // Code 51 on `s`: the current level left, detached when `keep` > 0.
  static int32_t LeaveLevel(client::Session& s, int32_t keep) {
    Message m(51, 5);
    m.SetWord(3, keep);
    m.SetWord(4, s.usr());
    EXPECT_EQ(s.Exchange(&m), 0);
    return m.Word(3);
  }
  // The access its control block holds (0 when the kernel holds none).
  int32_t BankAccess(int32_t lid) {
    const int32_t list = Wd(base_, KernelSys(base_), SYS_DCB_LIST);
    const int32_t bucket = HashListBucket(base_, list, lid);
    for (int32_t d = Wd(base_, HashListHead(base_, list, bucket), 0); d != 0;
         d = Wd(base_, d, DCB_NEXT))
      if (Wd(base_, d, DCB_LID) == lid) return Wd(base_, d, DCB_ACCESS_MODE);
    return 0;
  }
};

TEST_F(Level2OpenTest, ATableIsDescribedAsTheCatalogHoldsIt) {
  const int32_t id = TableId("L2_T");
  const Rows columns = Query("SELECT COLUMN_ID, COLUMN_NAME FROM SYSTEM.COLUMNS WHERE TABLE_ID = " +
                             std::to_string(id) + " ORDER BY 1");
  ASSERT_EQ(columns.size(), 4u);
  // Named with its schema, and by the name alone at the administrator's own
  // level, whose name is the schema.
  for (const std::string name : {"SYSADM.L2_T", "L2_T", "SYSADM.L2_T         "}) {
    SCOPED_TRACE(name);
    const Message m = Open(session(), name, 1);
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
    EXPECT_EQ(m.Word(4), 0);
    EXPECT_EQ(m.Word(9), id);
    // The owner reads, inserts, deletes and updates.
    EXPECT_EQ(m.Word(8) & 27, 27);
    EXPECT_EQ(m.Word(25), 4);
    EXPECT_EQ(m.Word(23), 6 * 4 + 4);
    EXPECT_EQ(m.Word(22), (18 * 4 - 1) / 4 + 6 * 4 + 5);
    EXPECT_EQ(m.size(), (21 + m.Word(22)) * 4);
    struct Want {
      int32_t length, scale, cls, may_update;
    } want[] = {{10, 0, 3, 0}, {10, 0, 1, 1}, {8, 2, 2, 1}, {0, -1, 4, 1}};
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const int32_t e = 26 + 6 * k;
      EXPECT_EQ(m.Word(e), Number(columns[k][0]));
      if (k == 1 || k == 2) {
        EXPECT_EQ(m.Word(e + 1), want[k].length);
      }
      EXPECT_EQ(m.Word(e + 2), want[k].scale);
      EXPECT_GT(m.Word(e + 3), 0);
      EXPECT_EQ(m.Word(e + 4), want[k].cls);
      EXPECT_EQ(m.Word(e + 5), want[k].may_update);
      const char* names = reinterpret_cast<const char*>(m.At(22 + m.Word(23)));
      EXPECT_EQ(Trimmed(std::string(names + 18 * k, 18)), Trimmed(columns[k][1].ToString()));
    }
    EXPECT_EQ(Close(session(), m.Word(7)).Word(3), 0);
  }
  EXPECT_EQ(SharedDescription(id), 0);
}

TEST_F(Level2OpenTest, MissingTablesAndPrivilegesAreRefused) {
  for (const std::string name : {"SYSADM.NO_SUCH", "NOSCHEMA.L2_T", "NO_SUCH", ".L2_T", "SYSADM.",
                                 "SYSADM.L2_T.X", "A_SCHEMA_NAME_OVER_18.L2_T"}) {
    SCOPED_TRACE(name);
    const Message m = Open(session(), name, 1);
    EXPECT_EQ(m.Word(3), kNoTable);
    EXPECT_EQ(m.Word(22), 3);
    EXPECT_EQ(m.size(), 24 * 4);
  }
  for (int32_t mode : {0, 4, -1})
    EXPECT_EQ(Open(session(), "SYSADM.L2_T", mode).Word(3), kBadCatalog);
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  // No privilege on the table; SELECT alone reads but neither updates a
  // column nor opens in mode 3.
  EXPECT_EQ(Open(*user.session, "SYSADM.L2_T", 1).Word(3), kNoPrivilege);
  const Message read = Open(*user.session, "SYSADM.L2_U", 1);
  ASSERT_EQ(read.Word(3), 0) << read.Word(4);
  EXPECT_EQ(read.Word(8), 8);
  EXPECT_EQ(read.Word(26 + 5), 0);
  EXPECT_EQ(read.Word(32 + 5), 0);
  EXPECT_EQ(Open(*user.session, "SYSADM.L2_U", 3).Word(3), kNoPrivilege);
  // The plain user's own level names its own schema.
  EXPECT_EQ(Open(*user.session, "L2_U", 1).Word(3), kNoTable);
  // Handles: another session's, a statement that is no handle, a closed one.
  EXPECT_EQ(Close(session(), read.Word(7)).Word(3), kBadHandle);
  client::Statement st(&session());
  ASSERT_EQ(st.Prepare("SELECT A FROM SYSADM.L2_U"), 0);
  EXPECT_EQ(Close(session(), st.handle()).Word(3), kBadHandle);
  EXPECT_EQ(Close(*user.session, read.Word(7)).Word(3), 0);
  EXPECT_EQ(Close(*user.session, read.Word(7)).Word(3), kBadHandle);
}

TEST_F(Level2OpenTest, TwoUsersShareOneDescriptionUntilTheLastGoes) {
  const int32_t id = TableId("L2_U");
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  const Message mine = Open(session(), "SYSADM.L2_U", 2);
  ASSERT_EQ(mine.Word(3), 0) << mine.Word(4);
  const Message theirs = Open(*user.session, "SYSADM.L2_U", 1);
  ASSERT_EQ(theirs.Word(3), 0) << theirs.Word(4);
  int32_t uses = 0;
  const int32_t d = SharedDescription(id, &uses);
  ASSERT_NE(d, 0);
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(Wd(base_, mine.Word(7), L2H_DESCRIPTION), d);
  EXPECT_EQ(Wd(base_, theirs.Word(7), L2H_DESCRIPTION), d);
  // The owner may update B, not the key; the reader may update nothing.
  EXPECT_EQ(mine.Word(26 + 5), 0);
  EXPECT_EQ(mine.Word(32 + 5), 1);
  EXPECT_EQ(Close(session(), mine.Word(7)).Word(3), 0);
  EXPECT_EQ(SharedDescription(id, &uses), d);
  EXPECT_EQ(uses, 1);
  // The reader's logout closes its handle and frees the description.
  user = TcpConnection{};
  for (int k = 0; k < 200 && SharedDescription(id) != 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(SharedDescription(id), 0);
  // A new open builds it again.
  const Message again = Open(session(), "SYSADM.L2_U", 1);
  ASSERT_EQ(again.Word(3), 0);
  EXPECT_NE(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(Close(session(), again.Word(7)).Word(3), 0);
}

// A room one word short of the description: -19053 behind -84, nothing
// described and nothing left open.
TEST_F(Level2OpenTest, ARoomOneWordShortIsRefused) {
  const int32_t id = TableId("L2_T");
  const int32_t needed = (18 * 4 - 1) / 4 + 6 * 4 + 5;
  const Message shortRoom = Open(session(), "SYSADM.L2_T", 1, needed - 1);
  EXPECT_EQ(shortRoom.Word(3), kBadCatalog);
  EXPECT_EQ(shortRoom.Word(4), -19053);
  EXPECT_EQ(shortRoom.Word(22), 3);
  EXPECT_EQ(shortRoom.size(), 24 * 4);
  EXPECT_EQ(SharedDescription(id), 0);
  const Message exact = Open(session(), "SYSADM.L2_T", 1, needed);
  ASSERT_EQ(exact.Word(3), 0);
  EXPECT_EQ(exact.Word(22), needed);
  EXPECT_EQ(exact.size(), (21 + needed) * 4);
  EXPECT_EQ(Close(session(), exact.Word(7)).Word(3), 0);
}

// The small requests on the session: error numbers mapped (11), the
// session's transaction state (17), its digits-in-exponent setting (29),
// the system's mode (16 with 711) and the session's name (16).
TEST_F(Level2OpenTest, TheSessionsSmallRequestsAnswerItsState) {
  auto ask = [&](client::Session& s, int32_t code, int32_t words, auto fill) {
    Message m(code, words);
    fill(m);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  };
  struct Mapped {
    int32_t kernel, reply;
  };
  for (const Mapped c : {Mapped{-50, -50}, Mapped{-16150, -50}, Mapped{-11002, -31},
                         Mapped{-10110, -94}, Mapped{0, -91}, Mapped{-19021, -21}}) {
    SCOPED_TRACE(c.kernel);
    EXPECT_EQ(ask(session(), 11, 3, [&](Message& m) { m.SetWord(3, c.kernel); }).Word(3), c.reply);
  }
  auto state = [&] {
    return ask(session(), 17, 4, [&](Message& m) { m.SetWord(4, session().usr()); }).Word(3);
  };
  EXPECT_EQ(state(), 0);
  ASSERT_EQ(session().Begin(), 0);
  EXPECT_NE(state(), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(state(), 0);

  auto digits = [&](int32_t selector, int32_t value) {
    const Message m = ask(session(), 29, 6, [&](Message& r) {
      r.SetWord(3, session().usr());
      r.SetWord(4, selector);
      r.SetWord(6, value);
    });
    EXPECT_EQ(m.Word(3), 0);
    return m.Word(5);
  };
  EXPECT_EQ(digits(3, 7), 0);
  EXPECT_EQ(digits(3, 0), 1);
  EXPECT_EQ(digits(3, 0), 0);
  digits(3, 1);
  EXPECT_EQ(digits(4, 0), 0) << "another selector neither reads nor sets";
  EXPECT_EQ(digits(3, 0), 1);

  const Message names = ask(session(), 16, 14, [&](Message& m) { m.SetWord(14, session().usr()); });
  EXPECT_EQ(names.Word(3), 0);
  EXPECT_EQ(names.Text(4, 18), "SYSADM" + std::string(12, ' '));
  EXPECT_EQ(names.Text(9, 18), std::string(18, ' '));
  const Message mode = ask(session(), 16, 14, [&](Message& m) {
    m.SetWord(3, 711);
    m.SetWord(14, session().usr());
  });
  EXPECT_EQ(mode.Word(3), Wd(base_, KernelSys(base_), SYS_MODE));
  EXPECT_EQ(mode.size(), 13 * 4);
}

// 15 finds an open databank by its id and by its name, whoever opened it;
// its access letter is the one its control block holds.
TEST_F(Level2OpenTest, AnOpenDatabankIsFoundByIdAndByName) {
  const int32_t lid = BankId();
  ASSERT_GT(lid, 0);
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  auto find = [&](int32_t by_id, const std::string& name) {
    Message m(15, 12);
    m.SetWord(4, by_id);
    m.SetText(7, name + std::string(18 - name.size(), ' '));
    EXPECT_EQ(user.session->Exchange(&m), 0);
    return m;
  };
  const int32_t access = BankAccess(lid);
  ASSERT_GE(access, 1);
  const std::string letter(1, "XXSR"[access - 1]);
  const Message by_id = find(lid, "");
  ASSERT_EQ(by_id.Word(3), 0);
  EXPECT_EQ(by_id.Text(7, 18), "L2_BANK" + std::string(11, ' '));
  EXPECT_EQ(by_id.Text(12, 1), letter);
  EXPECT_EQ(by_id.Word(5), 0);
  const Message by_name = find(0, "L2_BANK");
  ASSERT_EQ(by_name.Word(3), 0);
  EXPECT_EQ(by_name.Word(4), lid);
  EXPECT_EQ(by_name.Text(12, 1), letter);
  EXPECT_EQ(find(0, "NO_SUCH_BANK").Word(3), 1);
  EXPECT_EQ(find(987654, "").Word(3), 1);
}

// 13 and 14 describe an open handle's columns and table; a column the
// table does not have, or a handle that is not the session's, is -84.
TEST_F(Level2OpenTest, AHandlesTableAndColumnsAreDescribed) {
  const Message opened = Open(session(), "SYSADM.L2_T", 1);
  ASSERT_EQ(opened.Word(3), 0);
  const int32_t h = opened.Word(7);
  auto column = [&](client::Session& s, int32_t handle, int32_t number) {
    Message m(13, 12);
    m.SetWord(5, s.usr());
    m.SetWord(6, handle);
    m.SetWord(7, number);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  };
  struct Want {
    const char* key;
    const char* letters;
    int32_t length, scale;
  } want[] = {{"*", "I ", 10, 0}, {" ", "CN", 10, 0}, {" ", "NN", 8, 2}, {" ", "FN", 0, -1}};
  for (int32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    // The column numbers are the catalog's, as 19 described them.
    const Message m = column(session(), h, opened.Word(26 + 6 * n));
    ASSERT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.Text(8, 4), std::string(want[n].key) + "   ");
    EXPECT_EQ(m.Text(9, 4), "    ");
    EXPECT_EQ(m.Text(10, 4), std::string(want[n].letters) + "  ");
    if (want[n].length != 0) {
      EXPECT_EQ(m.Word(11), want[n].length);
    }
    EXPECT_EQ(m.Word(11), opened.Word(27 + 6 * n));
    EXPECT_EQ(m.Word(12), want[n].scale);
  }
  EXPECT_EQ(column(session(), h, 999).Word(3), kBadCatalog);
  Message table(14, 20);
  table.SetWord(4, session().usr());
  table.SetWord(5, h);
  ASSERT_EQ(session().Exchange(&table), 0);
  ASSERT_EQ(table.Word(3), 0);
  EXPECT_EQ(table.Text(10, 18), "SYSADM" + std::string(12, ' '));
  EXPECT_EQ(table.Text(15, 18), "L2_T" + std::string(14, ' '));
  EXPECT_EQ(table.Word(20), 0);

  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  const Message foreign = column(*user.session, h, 1);
  EXPECT_EQ(foreign.Word(3), kBadCatalog);
  EXPECT_EQ(foreign.Word(4), -19039);
  ASSERT_EQ(Close(session(), h).Word(3), 0);
  EXPECT_EQ(column(session(), h, 1).Word(3), kBadCatalog);
}

// A view opens as a table of its own kind: its columns in its order and
// under its names, each described as the base column it shows (length,
// scale, storage, class), its privileges its own, 14 telling it is no
// base table. Its description, on the view's id, names the base table whose
// rows a read (12) reads (level2_views_test.cc); a delete of all rows (10)
// is -32. Another user holding nothing on
// the view is refused (-32) until SELECT on it is granted. A view column
// that shows no column (a computed one) and a view over two tables are -84.
TEST_F(Level2OpenTest, AViewIsDescribedAsTheColumnsItShows) {
  for (const char* v : {"L2_V", "L2_VX", "L2_VJ"})
    Run(session(), std::string("DROP VIEW SYSADM.") + v);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(),
                "CREATE VIEW SYSADM.L2_V (RATED, TAG, KEYED) AS SELECT RATE, NAME, K "
                "FROM SYSADM.L2_T WHERE K > 10"),
            0);
  ASSERT_EQ(
      Run(session(), "CREATE VIEW SYSADM.L2_VX (K, TWICE) AS SELECT K, K + K FROM SYSADM.L2_T"), 0);
  ASSERT_EQ(Run(session(),
                "CREATE VIEW SYSADM.L2_VJ (K, A) AS SELECT K, A FROM SYSADM.L2_T, "
                "SYSADM.L2_U WHERE K = A"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t id = TableId("L2_V");
  const Rows columns =
      Query("SELECT COLUMN_ID FROM SYSTEM.COLUMNS WHERE TABLE_ID = " + std::to_string(id) +
            " ORDER BY 1");
  ASSERT_EQ(columns.size(), 3u);
  const Message table = Open(session(), "SYSADM.L2_T", 1);
  ASSERT_EQ(table.Word(3), 0);
  const Message view = Open(session(), "SYSADM.L2_V", 1);
  ASSERT_EQ(view.Word(3), 0) << view.Word(4);
  EXPECT_EQ(view.Word(9), id);
  EXPECT_EQ(view.Word(25), 3);
  EXPECT_EQ(view.Word(8) & 8, 8);
  // RATED shows the table's fourth column, TAG its second, KEYED its first
  // (the key, never updated).
  const int32_t shown[] = {3, 1, 0};
  const char* const names[] = {"RATED", "TAG", "KEYED"};
  const char* described = reinterpret_cast<const char*>(view.At(22 + view.Word(23)));
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const int32_t e = 26 + 6 * k, b = 26 + 6 * shown[k];
    EXPECT_EQ(view.Word(e), Number(columns[size_t(k)][0]));
    for (int32_t f = 1; f <= 4; ++f) EXPECT_EQ(view.Word(e + f), table.Word(b + f)) << f;
    EXPECT_EQ(Trimmed(std::string(described + 18 * k, 18)), names[k]);
  }
  EXPECT_EQ(view.Word(26 + 12 + 5), 0);
  const int32_t h = view.Word(7);
  Message kind(14, 20);
  kind.SetWord(4, session().usr());
  kind.SetWord(5, h);
  ASSERT_EQ(session().Exchange(&kind), 0);
  ASSERT_EQ(kind.Word(3), 0);
  EXPECT_EQ(kind.Text(15, 18), "L2_V" + std::string(14, ' '));
  EXPECT_EQ(kind.Word(20), 1);
  Message read(12, 12);
  read.SetWord(6, session().usr());
  read.SetWord(7, h);
  read.SetWord(9, 3);
  read.SetWord(11, 3);
  ASSERT_EQ(session().Exchange(&read), 0);
  EXPECT_TRUE(read.Word(3) == 0 || read.Word(3) == 100) << read.Word(3) << " " << read.Word(4);
  const int32_t d = SharedDescription(id);
  ASSERT_NE(d, 0);
  EXPECT_EQ(Wd(base_, d, L2D_TABLE), TableId("L2_T"));
  EXPECT_EQ(Wd(base_, d, L2D_VIEW), id);
  Message all(10, 7);
  all.SetWord(6, session().usr());
  all.SetWord(7, h);
  ASSERT_EQ(session().Exchange(&all), 0);
  EXPECT_EQ(all.Word(3), kNoPrivilege);

  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  EXPECT_EQ(Open(*user.session, "SYSADM.L2_V", 1).Word(3), kNoPrivilege);
  ASSERT_EQ(Run(session(), "GRANT SELECT ON SYSADM.L2_V TO " + std::string(kStartedUser)), 0);
  ASSERT_EQ(session().Commit(), 0);
  const Message granted = Open(*user.session, "SYSADM.L2_V", 1);
  ASSERT_EQ(granted.Word(3), 0) << granted.Word(4);
  EXPECT_EQ(granted.Word(8), 8);
  int32_t uses = 0;
  EXPECT_NE(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(Close(*user.session, granted.Word(7)).Word(3), 0);

  for (const std::string name : {"SYSADM.L2_VX", "SYSADM.L2_VJ"}) {
    SCOPED_TRACE(name);
    const Message m = Open(session(), name, 1);
    EXPECT_EQ(m.Word(3), kBadCatalog);
    EXPECT_EQ(m.Word(22), 3);
  }
  EXPECT_EQ(Close(session(), h).Word(3), 0);
  EXPECT_EQ(Close(session(), table.Word(7)).Word(3), 0);
  EXPECT_EQ(SharedDescription(id), 0);
  for (const char* v : {"L2_V", "L2_VX", "L2_VJ"})
    EXPECT_EQ(Run(session(), std::string("DROP VIEW SYSADM.") + v), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// 8 finds a databank the kernel holds by its id; 18 opens one by name for
// the session, which holds a reference until its logout; 31 gives the
// figures code 61 gives for the databank's name.
TEST_F(Level2OpenTest, DatabanksAreFoundOpenedAndMeasuredById) {
  const int32_t lid = BankId();
  ASSERT_GT(lid, 0);
  auto by_id = [&](int32_t id) {
    Message m(8, 6);
    m.SetWord(5, id);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m;
  };
  const Message held = by_id(lid);
  ASSERT_EQ(held.Word(3), 0);
  EXPECT_EQ(held.Word(6), BankAccess(lid));
  EXPECT_EQ(by_id(987654).Word(3), 1);

  const int32_t refs = DSGetDcbRefs(base_, lid);
  {
    TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
    ASSERT_EQ(user.status, 0);
    auto open = [&](const std::string& name, int32_t mode) {
      Message m(18, 11);
      m.SetWord(3, user.session->usr());
      m.SetText(6, name + std::string(18 - name.size(), ' '));
      m.SetWord(11, mode);
      EXPECT_EQ(user.session->Exchange(&m), 0);
      return m;
    };
    const Message opened = open("L2_BANK", 1);
    ASSERT_EQ(opened.Word(3), 0);
    EXPECT_EQ(opened.Word(5), lid);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs + 1);
    EXPECT_EQ(open("NO_SUCH_BANK", 1).Word(3), -12);
    EXPECT_EQ(open("L2_BANK", 2).Word(3), -84);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs + 1);
    // 1 gives the session's reference back, once; a session that holds
    // none (the administrator's here) takes nobody's.
    auto release = [&](client::Session& s, int32_t id) {
      Message m(1, 5);
      m.SetWord(5, id);
      EXPECT_EQ(s.Exchange(&m), 0);
      return m.Word(3);
    };
    EXPECT_EQ(release(session(), lid), -11);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs + 1);
    EXPECT_EQ(release(*user.session, lid), 0);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs);
    EXPECT_EQ(release(*user.session, lid), -11);
    EXPECT_EQ(release(*user.session, 987654), -11);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs);
    ASSERT_EQ(open("L2_BANK", 1).Word(3), 0);
    EXPECT_EQ(DSGetDcbRefs(base_, lid), refs + 1);
  }
  // The logout gave the reference back.
  for (int n = 0; n < 200 && DSGetDcbRefs(base_, lid) != refs; ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(DSGetDcbRefs(base_, lid), refs);

  Message figures(31, 9);
  figures.SetWord(4, lid);
  figures.SetWord(7, session().usr());
  ASSERT_EQ(session().Exchange(&figures), 0);
  ASSERT_EQ(figures.Word(3), 0);
  Message by_name(61, 41);
  by_name.SetWord(4, session().usr());
  by_name.SetText(5, "L2_BANK" + std::string(11, ' '));
  ASSERT_EQ(session().Exchange(&by_name), 0);
  ASSERT_EQ(by_name.Word(3), 0);
  EXPECT_EQ(figures.Word(7), by_name.Word(10));
  EXPECT_EQ(figures.Word(8), by_name.Word(11));
  EXPECT_EQ(figures.Word(9), by_name.Word(12));
  EXPECT_GT(figures.Word(8), 0);
  figures.SetWord(4, 987654);
  figures.SetWord(7, session().usr());
  ASSERT_EQ(session().Exchange(&figures), 0);
  EXPECT_EQ(figures.Word(3), 1);
}

// The open mode's access kind: a mode-3 handle takes its table to itself
// from its open to its close. Meanwhile another session's mode-3 open of it
// is -25 (-16001 behind it: a table another user uses), a request of
// that session's mode-1 handle reaching the table is refused the same way,
// and so is its SELECT; the holder reads on. After the close all go again.
// Handles of modes 1 and 2 hold their table too, as a reader and as a
// writer, from their open to their close: beside either a mode-3 open is
// -25, while SQL's reads go on; after their close it is taken.
TEST_F(Level2OpenTest, AModeThreeHandleHoldsItsTableAlone) {
  Run(session(), "DROP TABLE SYSADM.L2_OWN");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2_OWN (K INT PRIMARY KEY, NAME CHAR(10))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2_OWN VALUES (1, 'ONE')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;
  // Code 12 with no entries: the handle's next row, reply code and kernel
  // number; a read from the start each time.
  auto read = [](client::Session& on, int32_t h) {
    Message search(30, 10);
    search.SetWord(5, on.usr());
    search.SetWord(6, h);
    EXPECT_EQ(on.Exchange(&search), 0);
    Message m(12, 12);
    m.SetWord(6, on.usr());
    m.SetWord(7, h);
    m.SetWord(9, 3);
    m.SetWord(11, 3);
    EXPECT_EQ(on.Exchange(&m), 0);
    return std::pair<int32_t, int32_t>{m.Word(3), m.Word(4)};
  };
  auto select = [](client::Session& on) {
    const client::SqlOutcome o = client::RunSql(&on, "SELECT K FROM SYSADM.L2_OWN");
    EXPECT_EQ(o.status < 0 ? on.Rollback() : on.Commit(), 0);
    return o.status < 0 ? o.status : static_cast<int32_t>(o.rows.size());
  };
  constexpr std::pair<int32_t, int32_t> kRead{0, 0}, kInUse{-25, -16001};
  const Message own = Open(session(), "SYSADM.L2_OWN", 3);
  ASSERT_EQ(own.Word(3), 0) << own.Word(4);
  EXPECT_EQ(read(session(), own.Word(7)), kRead);
  for (int32_t mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    const Message refused = Open(s, "SYSADM.L2_OWN", mode);
    EXPECT_EQ(refused.Word(3), kInUse.first);
    EXPECT_EQ(refused.Word(4), kInUse.second);
  }
  EXPECT_LT(select(s), 0);
  EXPECT_EQ(read(session(), own.Word(7)), kRead);
  EXPECT_EQ(Close(session(), own.Word(7)).Word(3), 0);
  EXPECT_EQ(select(s), 1);
  // A reader's handle and a writer's, each open alone: a mode-3 open beside
  // it is refused, SQL reads on and the handle reads on; after its close
  // the mode-3 open is taken.
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const Message holder = Open(s, "SYSADM.L2_OWN", mode);
    ASSERT_EQ(holder.Word(3), 0) << holder.Word(4);
    const Message refused = Open(session(), "SYSADM.L2_OWN", 3);
    EXPECT_EQ(refused.Word(3), kInUse.first);
    EXPECT_EQ(refused.Word(4), kInUse.second);
    EXPECT_EQ(select(session()), 1);
    EXPECT_EQ(read(s, holder.Word(7)), kRead);
    EXPECT_EQ(s.Commit(), 0);
    EXPECT_EQ(read(s, holder.Word(7)), kRead);
    EXPECT_EQ(Open(session(), "SYSADM.L2_OWN", 3).Word(3), kInUse.first);
    EXPECT_EQ(Close(s, holder.Word(7)).Word(3), 0);
    const Message taken = Open(session(), "SYSADM.L2_OWN", 3);
    ASSERT_EQ(taken.Word(3), 0) << taken.Word(4);
    EXPECT_EQ(Close(session(), taken.Word(7)).Word(3), 0);
  }
  // A reader and a writer share the table.
  const Message reader = Open(s, "SYSADM.L2_OWN", 1);
  const Message writer = Open(session(), "SYSADM.L2_OWN", 2);
  ASSERT_EQ(reader.Word(3), 0);
  ASSERT_EQ(writer.Word(3), 0) << writer.Word(4);
  EXPECT_EQ(read(s, reader.Word(7)), kRead);
  EXPECT_EQ(read(session(), writer.Word(7)), kRead);
  EXPECT_EQ(Close(s, reader.Word(7)).Word(3), 0);
  EXPECT_EQ(Close(session(), writer.Word(7)).Word(3), 0);
  EXPECT_EQ(s.Commit(), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM.L2_OWN"), 0);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_open

namespace level2_open {

// A handle closed twice: the second close finds no handle (-11) and the
// table is free after the first. Handles that are no session's, or
// another session's, are refused the same way and close nothing. A
// session whose connection drops while its mode-2 handle holds the table
// gives the table back with its clean-up: a mode-3 open is then taken.
TEST_F(Level2OpenTest, StaleHandlesAndADroppedHoldersTable) {
  Run(session(), "DROP TABLE SYSADM.L2_GONE");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2_GONE (K INT PRIMARY KEY, NAME CHAR(10))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const Message first = Open(session(), "SYSADM.L2_GONE", 2);
  ASSERT_EQ(first.Word(3), 0) << first.Word(4);
  const int32_t h = first.Word(7);
  EXPECT_EQ(Close(session(), h).Word(3), 0);
  EXPECT_EQ(Close(session(), h).Word(3), kBadHandle);
  for (int32_t bad : {0, -1, 1, h + 1, INT32_MAX, INT32_MIN})
    EXPECT_EQ(Close(session(), bad).Word(3), kBadHandle) << bad;

  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  const Message theirs = Open(*other.session, "SYSADM.L2_GONE", 2);
  ASSERT_EQ(theirs.Word(3), 0) << theirs.Word(4);
  // Not this session's handle: refused, and the other's stays open.
  EXPECT_EQ(Close(session(), theirs.Word(7)).Word(3), kBadHandle);
  EXPECT_EQ(Open(session(), "SYSADM.L2_GONE", 3).Word(3), -25);
  // A close request too short to name a handle.
  {
    Message m(2, 4);
    m.SetWord(4, session().usr());
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_LT(m.Word(3), 0);
  }
  // The holder's connection drops without a logout.
  other = TcpConnection{};
  Message taken = Open(session(), "SYSADM.L2_GONE", 3);
  for (int k = 0; k < 300 && taken.Word(3) == -25; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    taken = Open(session(), "SYSADM.L2_GONE", 3);
  }
  ASSERT_EQ(taken.Word(3), 0) << taken.Word(4);
  EXPECT_EQ(Close(session(), taken.Word(7)).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM.L2_GONE"), 0);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_open

namespace level2_open {

// Handles opened under a program level (99) go with the level: kept with
// it while it is detached (51 with word 3 > 0) and usable once it is
// attached again (91), closed with their description's use given back when
// it is left for good, and when a session logs out with the level still
// detached.
TEST_F(Level2OpenTest, AHandleOfAProgramLevelGoesWithTheLevel) {
  MakeProgramLevel();
  const int32_t id = TableId("AQ_L2_LEVEL");
  auto describe = [](client::Session& s, int32_t h) {
    Message m(13, 12);
    m.SetWord(5, s.usr());
    m.SetWord(6, h);
    m.SetWord(7, 1);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m.Word(3);
  };
  int32_t uses = 0;
  ASSERT_EQ(EnterLevel(session(), 0), 0);
  const Message opened = Open(session(), "SYSADM.AQ_L2_LEVEL", 1);
  ASSERT_EQ(opened.Word(3), 0) << opened.Word(4);
  const int32_t h = opened.Word(7);
  ASSERT_NE(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 1);
  // Detached: the handle stays with its level, and so does the description.
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(LeaveLevel(session(), 1), 0);
  EXPECT_NE(SharedDescription(id, &uses), 0);
  EXPECT_EQ(uses, 1);
  ASSERT_EQ(EnterLevel(session(), 1), 91);
  EXPECT_EQ(describe(session(), h), 0);
  // Left for good: the handle is closed, the description freed.
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(LeaveLevel(session(), 0), 0);
  EXPECT_EQ(SharedDescription(id), 0);
  EXPECT_EQ(Close(session(), h).Word(3), kBadHandle);

  // Another session logs out while the level holding its handle is
  // detached: nothing of it is left.
  {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    ASSERT_EQ(EnterLevel(*other.session, 0), 0);
    const Message theirs = Open(*other.session, "SYSADM.AQ_L2_LEVEL", 1);
    ASSERT_EQ(theirs.Word(3), 0) << theirs.Word(4);
    ASSERT_EQ(other.session->Commit(), 0);
    ASSERT_EQ(LeaveLevel(*other.session, 1), 0);
    EXPECT_NE(SharedDescription(id), 0);
    EXPECT_EQ(other.session->Logout(), 0);
  }
  ExpectFreedAndOpenableAlone(id, "SYSADM.AQ_L2_LEVEL");
}

// A session logs out while a program level is entered: the handle it
// opened on its own level before (the level behind the entered one on its
// chain) is closed, and its description goes.
TEST_F(Level2OpenTest, ALogoutInsideAProgramLevelClosesTheOwnLevelsHandles) {
  MakeProgramLevel();
  const int32_t id = TableId("L2_U");
  ASSERT_EQ(SharedDescription(id), 0);
  {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    const Message mine = Open(*other.session, "SYSADM.L2_U", 1);
    ASSERT_EQ(mine.Word(3), 0) << mine.Word(4);
    ASSERT_EQ(other.session->Commit(), 0);
    ASSERT_EQ(EnterLevel(*other.session, 0), 0);
    EXPECT_EQ(other.session->Logout(), 0);
  }
  ExpectFreedAndOpenableAlone(id, "SYSADM.L2_U");
}

// Two users share one description; one of them logs out while the level
// holding its handle is detached: the logout answers 0 and gives its use
// back (the count 2, then 1), and the other's close frees it.
TEST_F(Level2OpenTest, ADetachedLevelsLogoutGivesItsShareBack) {
  MakeProgramLevel();
  ASSERT_NO_FATAL_FAILURE(MakeProgramTable("EC_L2_SHARED"));
  const int32_t id = TableId("EC_L2_SHARED");
  const Message mine = Open(session(), "SYSADM.EC_L2_SHARED", 1);
  ASSERT_EQ(mine.Word(3), 0) << mine.Word(4);
  int32_t uses = 0;
  const int32_t d = SharedDescription(id, &uses);
  ASSERT_NE(d, 0);
  EXPECT_EQ(uses, 1);
  {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    ASSERT_EQ(EnterLevel(*other.session, 0), 0);
    const Message theirs = Open(*other.session, "SYSADM.EC_L2_SHARED", 1);
    ASSERT_EQ(theirs.Word(3), 0) << theirs.Word(4);
    EXPECT_EQ(SharedDescription(id, &uses), d);
    EXPECT_EQ(uses, 2);
    ASSERT_EQ(other.session->Commit(), 0);
    ASSERT_EQ(LeaveLevel(*other.session, 1), 0);
    EXPECT_EQ(SharedDescription(id, &uses), d);
    EXPECT_EQ(uses, 2) << "a detached level keeps its handle";
    EXPECT_EQ(other.session->Logout(), 0);
  }
  EXPECT_EQ(SharedDescription(id, &uses), d);
  EXPECT_EQ(uses, 1);
  // The share left is the own handle's, still usable; its close frees it.
  {
    Message m(13, 12);
    m.SetWord(5, session().usr());
    m.SetWord(6, mine.Word(7));
    m.SetWord(7, 1);
    ASSERT_EQ(session().Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Close(session(), mine.Word(7)).Word(3), 0);
  EXPECT_EQ(SharedDescription(id), 0);
}

// Two users share one description; the second holds handles on its own
// level, on a program level it detached and on that level entered again,
// and leaves by a logout or by dropping its connection, standing on either
// level: each way every one of its handles gives its use back (the count
// falls from 4 to the first user's 1), the table is no longer held (a
// mode-3 open succeeds once the first user's handle is closed), and the
// description goes with the last close.
TEST_F(Level2OpenTest, FaEveryLevelsHandlesGiveTheirUseBackHoweverTheSessionEnds) {
  MakeProgramLevel();
  ASSERT_NO_FATAL_FAILURE(MakeProgramTable("FA_L2_LEVELS"));
  const std::string table = "SYSADM.FA_L2_LEVELS";
  const int32_t id = TableId("FA_L2_LEVELS");
  struct Case {
    const char* what;
    bool inside;  // the session ends standing on the program level
    bool drop;    // its connection dropped instead of a logout
  };
  for (const Case c : {Case{"logout on its own level", false, false},
                       Case{"logout inside the level", true, false},
                       Case{"dropped on its own level", false, true},
                       Case{"dropped inside the level", true, true}}) {
    SCOPED_TRACE(c.what);
    const Message mine = Open(session(), table, 1);
    ASSERT_EQ(mine.Word(3), 0) << mine.Word(4);
    ASSERT_EQ(session().Commit(), 0);
    int32_t uses = 0;
    const int32_t d = SharedDescription(id, &uses);
    ASSERT_NE(d, 0);
    EXPECT_EQ(uses, 1);
    {
      TcpConnection other = ConnectTcp(server_->port());
      ASSERT_EQ(other.status, 0);
      client::Session& s = *other.session;
      ASSERT_EQ(Open(s, table, 1).Word(3), 0);
      ASSERT_EQ(s.Commit(), 0);
      ASSERT_EQ(EnterLevel(s, 0), 0);
      ASSERT_EQ(Open(s, table, 1).Word(3), 0);
      ASSERT_EQ(s.Commit(), 0);
      ASSERT_EQ(LeaveLevel(s, 1), 0);
      ASSERT_EQ(EnterLevel(s, 1), 91);
      ASSERT_EQ(Open(s, table, 1).Word(3), 0);
      ASSERT_EQ(s.Commit(), 0);
      EXPECT_EQ(SharedDescription(id, &uses), d);
      EXPECT_EQ(uses, 4);
      if (!c.inside) {
        ASSERT_EQ(LeaveLevel(s, 1), 0);
      }
      if (!c.drop) {
        EXPECT_EQ(s.Logout(), 0);
      }
    }
    // A dropped connection is cleaned up by the server's own thread.
    for (int k = 0; k < 500 && (SharedDescription(id, &uses), uses) != 1; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SharedDescription(id, &uses), d);
    EXPECT_EQ(uses, 1);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Close(session(), mine.Word(7)).Word(3), 0);
    EXPECT_EQ(SharedDescription(id), 0);
    // Nobody holds the table: the owner's exclusive open is served.
    const Message sole = Open(session(), table, 3);
    EXPECT_EQ(sole.Word(3), 0) << sole.Word(4);
    ASSERT_EQ(session().Commit(), 0);
    if (sole.Word(3) == 0) {
      EXPECT_EQ(Close(session(), sole.Word(7)).Word(3), 0);
    }
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(SharedDescription(id), 0);
  }
}

}  // namespace level2_open
