// A view's rows through the record interface over a real loopback socket
// and real logins: the base table's rows its condition holds, as SQL's
// SELECT of the view gives them, to its owner and to a user holding SELECT
// on the view alone; rows written through it refused when they would not be
// rows of it; a view comparing with USER showing each session its own rows
// through one shared description; a view whose printed query is kept as a
// source text; and a view whose condition the interface cannot test serving
// no rows at all.
#include <cmath>

#include "request/level2/tests/level2_client.h"

namespace level2_rows {

class Level2ViewsTest : public Level2RowsTest {
 protected:
  // The base table's rows (K, NAME, AMOUNT in cents or null): the view
  // below holds K > 3 and either AMOUNT >= 10 or NAME LIKE 'B%', a null
  // AMOUNT leaving only the name to hold it.
  void SetUp() override {
    Level2RowsTest::SetUp();
    if (HasFatalFailure()) return;
    table_ = MakeTable("L2V_T");
    const char* const rows[] = {"1, 'ALPHA', 50",    "2, 'BETA', 5",     "4, 'BRAVO', NULL",
                                "5, 'CHARLIE', NULL", "6, 'DELTA', 10",  "7, 'ECHO', 9.99",
                                "8, 'BOB', 1",        "9, NULL, 20",     "10, NULL, NULL"};
    for (const char* r : rows)
      ASSERT_EQ(Run(session(), "INSERT INTO " + table_ + " (K, NAME, AMOUNT) VALUES (" + r + ")"),
                0)
          << r;
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2V_SOME (KEYED, TAG, MONEY) AS SELECT K, NAME, "
                             "AMOUNT FROM " +
                                 table_ + " WHERE K > 3 AND (AMOUNT >= 10 OR NAME LIKE 'B%')"),
              0);
    // A condition of two columns is kept as no rows; DISTINCT makes a view
    // that is not updatable.
    ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2V_CALC (K, NAME) AS SELECT K, NAME FROM " +
                                 table_ + " WHERE K < AMOUNT"),
              0);
    ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2V_DIST (K, NAME) AS SELECT DISTINCT K, NAME "
                             "FROM " +
                                 table_),
              0);
    ASSERT_EQ(session().Commit(), 0);
  }
  void TearDown() override {
    if (c_.session != nullptr) {
      for (const char* v :
           {"L2V_SOME", "L2V_CALC", "L2V_DIST", "L2V_MINE", "L2V_LONG", "L2V_LONGW"})
        Run(session(), std::string("DROP VIEW SYSADM.") + v);
      Run(session(), "DROP TABLE " + table_);
      EXPECT_EQ(session().Commit(), 0);
    }
    Level2RowsTest::TearDown();
  }
  // A row as text: its key, its name without the blanks (or the zero bytes
  // of a null) behind, its amount in cents or "NULL".
  static std::vector<std::string> RowText(int64_t k, std::string name, bool null_amount,
                                          int64_t cents) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return {std::to_string(k), name, null_amount ? "NULL" : std::to_string(cents)};
  }
  // Every row of L2V_SOME by level 2 on `s`: KEYED into an integer, TAG
  // into 10 characters, MONEY into packed decimal (a null reads as zero
  // bytes, which no packed value is, having its sign).
  TextRows ReadView(client::Session& s, int32_t h) {
    TextRows rows;
    EXPECT_EQ(Search(s, h, {}).Word(3), 0);
    for (int n = 0; n < 100; ++n) {
      std::vector<std::string> v;
      const Message m = Read(s, h, {{1, kInteger, 4, 0, ""}, {2, kCharacter, 10, 0, ""},
                                    {3, kPacked, 5, 2, ""}},
                             &v);
      if (m.Word(3) == kNoRow) break;
      EXPECT_EQ(m.Word(3), 0) << m.Word(4);
      if (m.Word(3) != 0) break;
      int32_t k = 0;
      std::memcpy(&k, v[0].data(), 4);
      const auto* packed = reinterpret_cast<const uint8_t*>(v[2].data());
      const bool null_amount = std::all_of(packed, packed + 5, [](uint8_t b) { return b == 0; });
      rows.push_back(RowText(k, v[1], null_amount, null_amount ? 0 : FromPacked9(packed)));
    }
    return rows;
  }
  // SELECT * FROM the view on `s`, in key order, as ReadView gives it.
  TextRows SelectView(client::Session& s) {
    const client::SqlOutcome o = client::RunSql(&s, "SELECT * FROM SYSADM.L2V_SOME ORDER BY 1");
    EXPECT_EQ(o.status, 0);
    TextRows rows;
    for (const auto& r : o.rows) {
      const bool null_amount = r[2].is_null();
      rows.push_back(RowText(std::stoll(r[0].ToString()), r[1].is_null() ? "" : r[1].ToString(),
                             null_amount,
                             null_amount ? 0 : std::llround(std::stod(r[2].ToString()) * 100)));
    }
    EXPECT_EQ(s.Commit(), 0);
    return rows;
  }
  // Code 19's reply code and kernel number for `name` on `s`; the handle
  // in *h (closed by the caller).
  std::pair<int32_t, int32_t> OpenReply(client::Session& s, const std::string& name,
                                        int32_t* h = nullptr) {
    Message m(19, 21 + 200);
    m.SetWord(6, s.usr());
    m.SetWord(10, 1);
    m.SetText(12, name + std::string(38 - name.size(), ' '));
    m.SetWord(24, 200);
    m = Exchange(s, m);
    if (h != nullptr) *h = m.Word(3) == 0 ? m.Word(7) : 0;
    return {m.Word(3), m.Word(4)};
  }

  std::string table_;
};

// The view's rows read by level 2 are SQL's SELECT of it, for its owner and
// for a user who holds SELECT on the view and nothing on the table: rows
// outside the condition are not read, nor found by a search that names
// them, and a row whose AMOUNT is null is a row of the view only by its name.
TEST_F(Level2ViewsTest, AViewsRowsAreTheRowsSqlSelects) {
  const TextRows expected = {{"4", "BRAVO", "NULL"}, {"6", "DELTA", "1000"},
                             {"8", "BOB", "100"},    {"9", "", "2000"}};
  ASSERT_EQ(SelectView(session()), expected);
  const int32_t h = Open(session(), "SYSADM.L2V_SOME");
  ASSERT_NE(h, 0);
  EXPECT_EQ(ReadView(session(), h), expected);
  // ECHO (9.99) and CHARLIE (a null amount) are the table's, not the view's.
  for (const char* name : {"ECHO", "CHARLIE", "ALPHA"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Search(session(), h, {{2, kCharacter, int32_t(std::strlen(name)), 0, name}}).Word(3),
              0);
    EXPECT_EQ(Read(session(), h, {}).Word(3), kNoRow);
  }
  ASSERT_EQ(Search(session(), h, {{2, kCharacter, 5, 0, "DELTA"}}).Word(3), 0);
  std::vector<std::string> v;
  ASSERT_EQ(Read(session(), h, {{1, kInteger, 4, 0, ""}}, &v).Word(3), 0);
  int32_t k = 0;
  std::memcpy(&k, v[0].data(), 4);
  EXPECT_EQ(k, 6);
  // Deleting every row is for base tables: through the view -32, nothing
  // deleted.
  EXPECT_EQ(Delete(session(), 10, h).Word(3), kNoPrivilege);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(SelectView(session()), expected);

  // Another user: nothing on the view is -32, SELECT on it alone reads what
  // SQL's SELECT gives that user; the table stays closed to both roads.
  TcpConnection other = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;
  EXPECT_EQ(OpenReply(s, "SYSADM.L2V_SOME").first, kNoPrivilege);
  ASSERT_EQ(Run(session(), "GRANT SELECT ON SYSADM.L2V_SOME TO " + std::string(kStartedUser)), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(OpenReply(s, table_).first, kNoPrivilege);
  EXPECT_NE(client::RunSql(&s, "SELECT * FROM " + table_).status, 0);
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_EQ(SelectView(s), expected);
  int32_t theirs = 0;
  ASSERT_EQ(OpenReply(s, "SYSADM.L2V_SOME", &theirs).first, 0);
  EXPECT_EQ(ReadView(s, theirs), expected);
  // SELECT alone: no row is written or deleted through it.
  EXPECT_EQ(Write(s, theirs, 1, {{1, kInteger, 4, 0, Int4(40)}}).Word(3), kNoPrivilege);
  EXPECT_EQ(Handle(s, 2, 6, theirs).Word(3), 0);
  EXPECT_EQ(s.Commit(), 0);
}

// A row written through the view must be a row of it: an insert or update
// that would leave it outside the condition is refused with -37 (-10104
// behind it, SQL's code for a row outside its view) and writes nothing; a
// row inside is written, and a row deleted through the view is gone from
// the table. SQL's SELECT of the view and level 2's reads agree after.
TEST_F(Level2ViewsTest, RowsWrittenThroughAViewStayInsideIt) {
  const int32_t h = Open(session(), "SYSADM.L2V_SOME");
  ASSERT_NE(h, 0);
  constexpr int32_t kOutside = -37, kOutsideCode = -10104;
  Message m = Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(11)}, {2, kCharacter, 5, 0, "BETTY"}});
  EXPECT_EQ(m.Word(3), 0) << m.Word(4);
  struct Refused {
    int32_t k;
    const char* name;
    int64_t cents;
  } const refused[] = {{12, "ZED", 100}, {3, "BIG", 5000}, {13, "ZOE", -1}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.k);
    std::vector<Entry> e = {{1, kInteger, 4, 0, Int4(r.k)},
                            {2, kCharacter, int32_t(std::strlen(r.name)), 0, r.name}};
    if (r.cents >= 0) e.push_back({3, kPacked, 5, 2, Packed9(r.cents)});
    m = Write(session(), h, 1, e);
    EXPECT_EQ(m.Word(3), kOutside);
    EXPECT_EQ(m.Word(4), kOutsideCode);
  }
  // DELTA's amount made 1.00: no longer a row of the view.
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(6)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  m = ListWrite(session(), h, 4, {{3, kPacked, 5, 2, Packed9(100)}});
  EXPECT_EQ(m.Word(3), kOutside);
  EXPECT_EQ(m.Word(4), kOutsideCode);
  m = ListWrite(session(), h, 4, {{3, kPacked, 5, 2, Packed9(1234)}});
  EXPECT_EQ(m.Word(3), 0) << m.Word(4);
  // BOB deleted through the view.
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(8)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  EXPECT_EQ(Delete(session(), 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);

  const TextRows expected = {{"4", "BRAVO", "NULL"},
                             {"6", "DELTA", "1234"},
                             {"9", "", "2000"},
                             {"11", "BETTY", "NULL"}};
  EXPECT_EQ(SelectView(session()), expected);
  EXPECT_EQ(ReadView(session(), h), expected);
  const client::SqlOutcome all =
      client::RunSql(&session(), "SELECT K FROM " + table_ + " ORDER BY K");
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(AsText(all),
            (TextRows{{"1"}, {"2"}, {"4"}, {"5"}, {"6"}, {"7"}, {"9"}, {"10"}, {"11"}}));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A view whose rows tests cannot tell (a condition kept as no rows, a view
// that is not updatable) opens and is described, but every request that
// reaches its rows is -84 with -19040 behind it: it would otherwise show
// the base table's rows outside it. (The view that is not updatable gives
// its owner SELECT alone: its write is -32 before that.)
TEST_F(Level2ViewsTest, AViewWhoseConditionCannotBeTestedServesNoRows) {
  struct Case {
    const char* name;
    int32_t write;
  } const cases[] = {{"SYSADM.L2V_CALC", kBadRequest}, {"SYSADM.L2V_DIST", kNoPrivilege}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t h = Open(session(), c.name);
    ASSERT_NE(h, 0);
    Message m = Read(session(), h, {{1, kInteger, 4, 0, ""}});
    EXPECT_EQ(m.Word(3), kBadRequest);
    EXPECT_EQ(m.Word(4), -19040);
    m = Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(50)}});
    EXPECT_EQ(m.Word(3), c.write);
    EXPECT_EQ(m.Word(4), c.write == kBadRequest ? -19040 : 0);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  const client::SqlOutcome all = client::RunSql(&session(), "SELECT COUNT(*) FROM " + table_);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(AsText(all), (TextRows{{"9"}}));
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows

namespace level2_rows {

// A view comparing with USER keeps one description for every session; each
// run of its conditions takes the reading session's current user. Two users
// reading it in turns each read the rows SQL's SELECT of the view gives
// them, and a row written through it must carry the writer's own name.
TEST_F(Level2ViewsTest, AViewComparingWithUserShowsEachSessionItsOwnRows) {
  const std::string user = kStartedUser;
  for (const std::string& r :
       std::vector<std::string>{"20, 'SYSADM', 1", "21, '" + user + "', 2", "22, 'SYSADM', 3"})
    ASSERT_EQ(Run(session(), "INSERT INTO " + table_ + " (K, NAME, AMOUNT) VALUES (" + r + ")"), 0)
        << r;
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(),
                "CREATE VIEW SYSADM.L2V_MINE (K, NAME, AMOUNT) AS SELECT K, NAME, "
                "AMOUNT FROM " +
                    table_ + " WHERE NAME = USER"),
            0);
  ASSERT_EQ(Run(session(), "GRANT SELECT, INSERT ON SYSADM.L2V_MINE TO " + user), 0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;

  auto select = [](client::Session& on) {
    const client::SqlOutcome o = client::RunSql(&on, "SELECT K FROM SYSADM.L2V_MINE ORDER BY K");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(on.Commit(), 0);
    return AsText(o);
  };
  auto keys = [&](client::Session& on, int32_t h) {
    TextRows k;
    for (const auto& row : ReadView(on, h)) k.push_back({row[0]});
    return k;
  };
  const int32_t mine = Open(session(), "SYSADM.L2V_MINE");
  ASSERT_NE(mine, 0);
  int32_t theirs = 0;
  ASSERT_EQ(OpenReply(s, "SYSADM.L2V_MINE", &theirs).first, 0);
  ASSERT_NE(theirs, 0);
  EXPECT_EQ(select(session()), (TextRows{{"20"}, {"22"}}));
  EXPECT_EQ(select(s), (TextRows{{"21"}}));
  // Read in turns on the one description, each as SQL reads it.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(keys(session(), mine), (TextRows{{"20"}, {"22"}}));
    EXPECT_EQ(keys(s, theirs), (TextRows{{"21"}}));
  }

  // Written through the view: the writer's own name goes in, another's is
  // a row outside the view.
  Message m = Write(s, theirs, 1, {{1, kInteger, 4, 0, Int4(23)}, {2, kCharacter, 6, 0, "SYSADM"}});
  EXPECT_EQ(m.Word(3), -37);
  EXPECT_EQ(m.Word(4), -10104);
  m = Write(s, theirs, 1,
            {{1, kInteger, 4, 0, Int4(24)}, {2, kCharacter, int32_t(user.size()), 0, user}});
  EXPECT_EQ(m.Word(3), 0) << m.Word(4);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(keys(s, theirs), (TextRows{{"21"}, {"24"}}));
  EXPECT_EQ(select(s), (TextRows{{"21"}, {"24"}}));
  EXPECT_EQ(keys(session(), mine), (TextRows{{"20"}, {"22"}}));
  EXPECT_EQ(Handle(s, 2, 6, theirs).Word(3), 0);
  EXPECT_EQ(Handle(session(), 2, 6, mine).Word(3), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows

namespace level2_rows {

// A view whose printed query is too long for its row keeps it as a source
// text: read from there, a query without WHERE serves every row of its
// table, as SQL's SELECT of it does, and one whose condition kept no rows
// still serves none.
TEST_F(Level2ViewsTest, ALongViewIsToldByItsSourceText) {
  const std::string r(110, 'R');
  const std::string columns = r + ".K, " + r + ".NAME, " + r + ".AMOUNT FROM " + table_ + " " + r;
  ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2V_LONG (K, NAME, AMOUNT) AS SELECT " + columns),
            0);
  ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2V_LONGW (K, NAME, AMOUNT) AS SELECT " + columns +
                               " WHERE " + r + ".K < " + r + ".AMOUNT"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  // Both texts are kept as sources, a view row holding 400 characters.
  const client::SqlOutcome kept = client::RunSql(
      &session(),
      "SELECT COUNT(*) FROM SYSTEM.OBJECTS O, SYSTEM.SOURCES S WHERE O.OBJECT_SCHEMA = 'SYSADM' "
      "AND O.OBJECT_NAME LIKE 'L2V_LONG%' AND S.OBJECT_ID = O.OBJECT_ID AND S.TOTAL_LENGTH > 400");
  ASSERT_EQ(kept.status, 0);
  EXPECT_EQ(AsText(kept), (TextRows{{"2"}}));
  ASSERT_EQ(session().Commit(), 0);

  const int32_t h = Open(session(), "SYSADM.L2V_LONG");
  ASSERT_NE(h, 0);
  TextRows keys;
  for (const auto& row : ReadView(session(), h)) keys.push_back({row[0]});
  const client::SqlOutcome all =
      client::RunSql(&session(), "SELECT K FROM SYSADM.L2V_LONG ORDER BY K");
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(keys, AsText(all));
  EXPECT_EQ(keys.size(), 9u);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);

  const int32_t w = Open(session(), "SYSADM.L2V_LONGW");
  ASSERT_NE(w, 0);
  const Message m = Read(session(), w, {{1, kInteger, 4, 0, ""}});
  EXPECT_EQ(m.Word(3), kBadRequest);
  EXPECT_EQ(m.Word(4), -19040);
  EXPECT_EQ(Handle(session(), 2, 6, w).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const char* v : {"L2V_LONG", "L2V_LONGW"})
    EXPECT_EQ(Run(session(), std::string("DROP VIEW SYSADM.") + v), 0);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows
