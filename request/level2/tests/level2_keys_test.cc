// The record interface over a table of several keys: its primary key, a
// unique constraint, a foreign key and indexes (two sharing their first
// column, a unique one, a descending one). The open describes every key's
// columns (13's markers); a search condition (33) reads along the key it
// binds most, its rows in that key's order, and finds what a model of the
// table finds, the session's own changes included.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "request/level2/tests/level2_client.h"

namespace level2_rows {

namespace {

// The table's columns by number.
constexpr int32_t kK = 1, kU = 2, kA = 3, kB = 4, kC = 5, kR = 6, kN = 7;
const char* const kColumnNames[] = {"", "K", "U", "A", "B", "C", "R", "N"};
constexpr int32_t kRows = 40;

// A test of a condition: an integer value unless the column is C.
Cond Is(int32_t op, int32_t column, int32_t value) {
  return {op, column, kInteger, Int4(value), {}};
}
Cond Text(int32_t op, const std::string& value) {
  return {op, kC, kCharacter, value, {}};
}

// The SQL of a condition over the model's table.
std::string Sql(const Cond& c) {
  if (c.op == 0 || c.op == -1) {
    std::string out = "(";
    for (size_t k = 0; k < c.kids.size(); ++k)
      out += (k > 0 ? (c.op == 0 ? " OR " : " AND ") : "") + Sql(c.kids[k]);
    return out + ")";
  }
  const std::string col = kColumnNames[c.column];
  std::string v;
  if (c.type == kInteger) {
    int32_t x = 0;
    std::memcpy(&x, c.value.data(), 4);
    v = std::to_string(x);
  } else {
    v = "'" + c.value + "'";
  }
  static const char* const kOps[] = {"", " = ", "", "", " >= ", " > ", " <= ", " < ", " <> "};
  if (c.op == 2) return col + " IS NULL";
  if (c.op == 9) return col + " IS NOT NULL";
  return col + kOps[c.op] + v;
}

std::string Sql(const std::vector<Cond>& top) {
  std::string sql;
  for (const Cond& c : top) sql += (sql.empty() ? "" : " AND ") + Sql(c);
  return sql;
}

}  // namespace

class Level2KeysTest : public Level2RowsTest {
 protected:
  void SetUp() override {
    Level2RowsTest::SetUp();
    for (const char* t : {"SYSADM.L2K_T", "SYSADM.L2K_P"})
      Run(session(), std::string("DROP TABLE ") + t);
    ASSERT_EQ(session().Commit(), 0);
    bool ok = false;
    for (const std::string& sql :
         {std::string("CREATE TABLE SYSADM.L2K_P (P INT PRIMARY KEY)"),
          std::string("CREATE TABLE SYSADM.L2K_T (K INT PRIMARY KEY, U INT NOT NULL UNIQUE, A INT, "
                      "B INT NOT NULL, C CHAR(6) NOT NULL, R INT REFERENCES SYSADM.L2K_P, N INT)"),
          std::string("CREATE INDEX SYSADM.L2K_AB ON SYSADM.L2K_T (A, B)"),
          std::string("CREATE INDEX SYSADM.L2K_AC ON SYSADM.L2K_T (A, C)"),
          std::string("CREATE UNIQUE INDEX SYSADM.L2K_CU ON SYSADM.L2K_T (C)"),
          std::string("CREATE INDEX SYSADM.L2K_BD ON SYSADM.L2K_T (B DESC)")}) {
      ASSERT_EQ(Run(session(), sql), 0) << sql;
      ASSERT_EQ(session().Commit(), 0);
    }
    model_.Run(
        "CREATE TABLE T (K INTEGER PRIMARY KEY, U INTEGER, A INTEGER, B INTEGER, C TEXT, "
        "R INTEGER, N INTEGER)",
        &ok);
    ASSERT_TRUE(ok);
    for (int32_t p = 1; p <= 3; ++p)
      ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2K_P VALUES (" + std::to_string(p) + ")"), 0);
    for (int32_t k = 1; k <= kRows; ++k) {
      const std::string values = RowValues(k, 500 - k, k % 9 == 0 ? -1 : k % 4, (k * 7) % 10,
                                           (k * 13) % 41, k % 3 + 1, k % 5 == 0 ? -1 : k);
      ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2K_T VALUES (" + values + ")"), 0);
      model_.Run("INSERT INTO T VALUES (" + values + ")", &ok);
      ASSERT_TRUE(ok);
    }
    ASSERT_EQ(session().Commit(), 0);
  }
  void TearDown() override {
    session().Rollback();
    for (const char* t : {"SYSADM.L2K_T", "SYSADM.L2K_P"})
      Run(session(), std::string("DROP TABLE ") + t);
    session().Commit();
    Level2RowsTest::TearDown();
  }
  // A row's values as SQL writes them (-1 a null; C from its number).
  static std::string RowValues(int32_t k, int32_t u, int32_t a, int32_t b, int32_t c, int32_t r,
                               int32_t n) {
    auto v = [](int32_t x) { return x < 0 ? std::string("NULL") : std::to_string(x); };
    return std::to_string(k) + ", " + std::to_string(u) + ", " + v(a) + ", " + std::to_string(b) +
           ", '" + CText(c) + "', " + std::to_string(r) + ", " + v(n);
  }
  static std::string CText(int32_t c) {
    return std::string("C") + (c < 10 ? "0" : "") + std::to_string(c);
  }
  // 33 with the condition `top` on handle h: its reply code.
  int32_t Condition(int32_t h, const std::vector<Cond>& top) {
    const Message m = Exchange(session(), ConditionMessage(session().usr(), h, top));
    EXPECT_EQ(m.Word(10), m.Word(3) == 0 ? 1 : m.Word(10));
    return m.Word(3);
  }
  // The keys (K) of the next `most` rows 12 reads on h, in its order.
  std::vector<std::string> Keys(int32_t h, int most = 1000) {
    return IntegerColumn(session(), h, kK, most);
  }
  // The model's keys of the rows `where` holds, in `order`.
  std::vector<std::string> ModelKeys(const std::string& where, const std::string& order) {
    return level2_rows::ModelKeys(model_, "T", where, order);
  }
  SqliteModel model_;
};

// The open describes each column's keys: 13 marks the primary key's column
// and the columns of a unique constraint and of a unique index; a column
// of a plain index, a descending one or a foreign key is unmarked.
TEST_F(Level2KeysTest, EachKeysColumnsAreDescribed) {
  const int32_t h = Open(session(), "SYSADM.L2K_T");
  ASSERT_NE(h, 0);
  struct Want {
    int32_t column;
    const char* primary;
    const char* unique;
  } want[] = {{kK, "*", " "}, {kU, " ", "*"}, {kA, " ", " "}, {kB, " ", " "},
              {kC, " ", "*"}, {kR, " ", " "}, {kN, " ", " "}};
  for (const Want& w : want) {
    SCOPED_TRACE(w.column);
    Message m(13, 12);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, w.column);
    m = Exchange(session(), m);
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
    EXPECT_EQ(m.Text(8, 4), std::string(w.primary) + "   ");
    EXPECT_EQ(m.Text(9, 4), std::string(w.unique) + "   ");
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Each key is read along when the condition binds it most: the rows come
// in its order (an index's rows of one value in the table key's order).
// Most leading columns bound by equality win, then a range on the next;
// keys bound alike go by key order (the primary key, the unique
// constraint, the foreign key, then the indexes as they were made); a
// condition binding no key reads in the table's key order.
TEST_F(Level2KeysTest, TheKeyTheConditionBindsMostIsReadAlong) {
  const int32_t h = Open(session(), "SYSADM.L2K_T");
  ASSERT_NE(h, 0);
  struct Case {
    const char* what;
    std::vector<Cond> top;
    const char* order;
  } cases[] = {
      {"no key bound", {Is(4, kN, 3)}, "K"},
      {"an any-of group binds nothing", {Cond{0, 0, 0, "", {Is(1, kA, 1), Is(1, kA, 2)}}}, "K"},
      {"the primary key's range", {Is(4, kK, 10), Is(7, kK, 20)}, "K"},
      {"the unique constraint's range", {Is(5, kU, 470)}, "U"},
      {"the foreign key's range", {Is(4, kR, 2)}, "R, K"},
      {"a tie of two indexes on A: the first made", {Is(1, kA, 2)}, "A, B, K"},
      {"A and a range of C: the index on (A, C)", {Is(1, kA, 2), Text(4, "C10")}, "A, C, K"},
      {"A and B equal: the index on (A, B)", {Is(1, kA, 1), Is(1, kB, 3)}, "A, B, K"},
      {"ranges behind A on both: the first made",
       {Text(4, "C"), Is(1, kA, 1), Is(4, kB, 3)},
       "A, B, K"},
      {"ranges of K and U alike: key order", {Is(4, kU, 470), Is(4, kK, 5)}, "K"},
      {"a range of K against A equal: the index", {Is(4, kK, 5), Is(1, kA, 3)}, "A, B, K"},
      {"the unique index by its value", {Text(1, "C05")}, "C"},
      {"a range of the unique index", {Text(5, "C2"), Text(6, "C35")}, "C"},
      {"a descending index's range", {Is(6, kB, 4)}, "B DESC, K"},
      {"a descending index's range from below", {Is(5, kB, 6)}, "B DESC, K"},
      {"an all-of group binds", {Cond{-1, 0, 0, "", {Is(1, kA, 3), Is(7, kB, 5)}}}, "A, B, K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Condition(h, c.top), 0);
    const std::vector<std::string> want = ModelKeys(Sql(c.top), c.order);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Keys(h), want) << Sql(c.top);
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Random conditions find the rows the model finds, whichever key they are
// read along, also with the session's own inserts, updates and deletes
// not yet committed; after a roll back the model's committed rows.
TEST_F(Level2KeysTest, ReadsAlongAnyKeyFindWhatTheModelFinds) {
  const int32_t h = Open(session(), "SYSADM.L2K_T", 2);
  ASSERT_NE(h, 0);
  std::mt19937 rng(5757);
  auto pick = [&](int n) { return static_cast<int>(rng() % uint32_t(n)); };
  bool ok = false;
  model_.Run("BEGIN", &ok);
  // The session's own changes: new rows, rows moved along the indexes,
  // rows gone.
  for (int32_t k = kRows + 1; k <= kRows + 8; ++k) {
    const int32_t a = pick(4), b = pick(10);
    ASSERT_EQ(Write(session(), h, 1,
                    {{kK, kInteger, 4, 0, Int4(k)},
                     {kU, kInteger, 4, 0, Int4(900 + k)},
                     {kA, kInteger, 4, 0, Int4(a)},
                     {kB, kInteger, 4, 0, Int4(b)},
                     {kC, kCharacter, 2, 0, "D" + std::to_string(k - kRows)},
                     {kR, kInteger, 4, 0, Int4(1)},
                     {kN, kInteger, 4, 0, Int4(k)}})
                  .Word(3),
              0);
    model_.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", " + std::to_string(900 + k) +
                   ", " + std::to_string(a) + ", " + std::to_string(b) + ", 'D" +
                   std::to_string(k - kRows) + "', 1, " + std::to_string(k) + ")",
               &ok);
    ASSERT_TRUE(ok);
  }
  for (int32_t k : {3, 8, 17, 26}) {
    ASSERT_EQ(Search(session(), h, {{kK, kInteger, 4, 0, Int4(k)}}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    if (k == 26) {
      ASSERT_EQ(Delete(session(), 6, h).Word(3), 0);
      model_.Run("DELETE FROM T WHERE K = 26", &ok);
      continue;
    }
    ASSERT_EQ(ListWrite(session(), h, 4,
                        {{kA, kInteger, 4, 0, Int4(k % 3)}, {kB, kInteger, 4, 0, Int4(9 - k % 10)}})
                  .Word(3),
              0);
    model_.Run("UPDATE T SET A = " + std::to_string(k % 3) + ", B = " + std::to_string(9 - k % 10) +
                   " WHERE K = " + std::to_string(k),
               &ok);
  }
  auto random_test = [&]() {
    static const int32_t kOps[] = {1, 1, 2, 4, 5, 6, 7, 8, 9};
    const int32_t op = kOps[pick(9)];
    const int32_t column = 1 + pick(7);
    if (column == kC)
      return Text(op, pick(3) == 0 ? "D" + std::to_string(pick(9)) : CText(pick(41)));
    const int32_t values[] = {0, pick(60), 430 + pick(80), pick(5), pick(11), pick(4), pick(50)};
    return Is(op, column, values[column - 1]);
  };
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 60; ++n) {
      std::vector<Cond> top;
      for (int k = 1 + pick(3); k > 0; --k) top.push_back(random_test());
      if (pick(5) == 0) top.push_back(Cond{-1, 0, 0, "", {random_test(), random_test()}});
      const std::string sql = Sql(top);
      SCOPED_TRACE(sql);
      ASSERT_EQ(Condition(h, top), 0);
      std::vector<std::string> got = Keys(h);
      std::sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) {
        return std::stoi(x) < std::stoi(y);
      });
      EXPECT_EQ(got, ModelKeys(sql, "K"));
    }
    // The changes rolled back: the committed rows are read.
    ASSERT_EQ(session().Rollback(), 0);
    model_.Run("ROLLBACK", &ok);
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A read along an index goes on after the entry of the row it read last:
// a row the handle moves along the index (an update of the indexed column)
// skips no row of the read and is met again at its new place.
TEST_F(Level2KeysTest, ARowMovedAlongTheIndexSkipsNoRow) {
  const int32_t h = Open(session(), "SYSADM.L2K_T", 2);
  ASSERT_NE(h, 0);
  const std::vector<Cond> top = {Is(1, kA, 1), Is(4, kB, 0)};
  const std::vector<std::string> want = ModelKeys(Sql(top), "A, B, K");
  ASSERT_GE(want.size(), 4u);
  ASSERT_EQ(Condition(h, top), 0);
  const std::vector<std::string> first = Keys(h, 1);
  ASSERT_EQ(first, std::vector<std::string>{want[0]});
  bool ok = false;
  const std::string b0 = model_.Run("SELECT B FROM T WHERE K = " + want[0], &ok).at(0).at(0);
  ASSERT_EQ(ListWrite(session(), h, 4, {{kB, kInteger, 4, 0, Int4(9)}}).Word(3), 0);
  model_.Run("UPDATE T SET B = 9 WHERE K = " + want[0], &ok);
  ASSERT_TRUE(ok);
  // The rows after the first one's old entry, the moved row among them.
  const std::vector<std::string> rest = ModelKeys(
      Sql(top) + " AND (B > " + b0 + " OR (B = " + b0 + " AND K > " + want[0] + "))", "A, B, K");
  EXPECT_EQ(std::count(rest.begin(), rest.end(), want[0]), 1);
  EXPECT_EQ(rest.size(), want.size());
  EXPECT_EQ(Keys(h), rest);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

}  // namespace level2_rows

namespace level2_rows {

// An index is not dropped under a handle that holds its table: the drop
// is refused (-16001), by the handle's session and by another, and the
// read along the index goes on. Once the handle is closed the drop is
// taken; a new open describes the table without the index and reads along
// the keys it still has.
TEST_F(Level2KeysTest, AnIndexIsDroppedOnlyOnceNoHandleReadsAlongIt) {
  const int32_t h = Open(session(), "SYSADM.L2K_T");
  ASSERT_NE(h, 0);
  const std::vector<Cond> top = {Is(1, kA, 2)};
  const std::vector<std::string> by_ab = ModelKeys(Sql(top), "A, B, K");
  const std::vector<std::string> by_ac = ModelKeys(Sql(top), "A, C, K");
  ASSERT_NE(by_ab, by_ac);
  ASSERT_EQ(Condition(h, top), 0);
  ASSERT_EQ(Keys(h, 1), std::vector<std::string>{by_ab[0]});
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  constexpr int32_t kInUse = -16001;
  EXPECT_EQ(Run(*other.session, "DROP INDEX SYSADM.L2K_AB"), kInUse);
  EXPECT_EQ(other.session->Rollback(), 0);
  EXPECT_EQ(Run(session(), "DROP INDEX SYSADM.L2K_AB"), kInUse);
  EXPECT_EQ(session().Rollback(), 0);
  // The record interface's own drop (28) is refused alike: -25, the
  // kernel's number behind it.
  Message drop(28, 10);
  drop.SetText(5, std::string("L2K_AB") + std::string(12, ' '));
  drop.SetWord(10, other.session->usr());
  drop = Exchange(*other.session, drop);
  EXPECT_EQ(drop.Word(3), -25);
  EXPECT_EQ(drop.Word(4), kInUse);
  EXPECT_EQ(Keys(h), std::vector<std::string>(by_ab.begin() + 1, by_ab.end()));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(Run(*other.session, "DROP INDEX SYSADM.L2K_AB"), 0);
  ASSERT_EQ(other.session->Commit(), 0);
  const int32_t again = Open(session(), "SYSADM.L2K_T");
  ASSERT_NE(again, 0);
  ASSERT_EQ(Condition(again, top), 0);
  EXPECT_EQ(Keys(again), by_ac);
  ASSERT_EQ(Condition(again, {Is(1, kA, 2), Is(4, kB, 3)}), 0);
  EXPECT_EQ(Keys(again), ModelKeys("A = 2 AND B >= 3", "A, C, K"));
  EXPECT_EQ(Handle(session(), 2, 6, again).Word(3), 0);
}

}  // namespace level2_rows

namespace level2_rows {

namespace {

// The edge table's columns: its key, a nullable integer of negative and
// positive values under a descending index, a nullable CHAR(6) under an
// ascending index.
constexpr int32_t kEK = 1, kED = 2, kEC = 3;
const char* const kEdgeNames[] = {"", "K", "D", "C"};

Cond EdgeInt(int32_t op, int32_t column, int32_t value) {
  return {op, column, kInteger, Int4(value), {}};
}
Cond EdgeFloat(int32_t op, int32_t column, double value) {
  return {op, column, kFloat, Double8(value), {}};
}
Cond EdgeText(int32_t op, const std::string& value) {
  return {op, kEC, kCharacter, value, {}};
}

// The model's SQL of a test: a CHAR column compares as SQL's fixed
// characters do, its trailing blanks no part of the value (the model holds
// it without them; every character of the tests lies above the blank).
std::string EdgeSql(const Cond& c) {
  const std::string col = kEdgeNames[c.column];
  if (c.op == 2) return col + " IS NULL";
  if (c.op == 9) return col + " IS NOT NULL";
  const std::string v = c.type == kCharacter ? "rtrim('" + c.value + "')" : NumberSql(c);
  static const char* const kOps[] = {"", " = ", "", "", " >= ", " > ", " <= ", " < ", " <> "};
  return col + kOps[c.op] + v;
}

}  // namespace

// Keys at their edges: a descending index over negative, positive and null
// values, a CHAR index whose values are stored with trailing blanks, and
// comparison values the column cannot hold as given (a fraction against
// an integer column, a text longer than the column). Each condition (33)
// and search by values (30) finds what SQLite finds, and a condition that
// binds one key reads in its order.
TEST_F(Level2KeysTest, EdgeKeysFindWhatTheModelFinds) {
  Run(session(), "DROP TABLE SYSADM.L2K_E");
  ASSERT_EQ(session().Commit(), 0);
  for (const char* sql : {"CREATE TABLE SYSADM.L2K_E (K INT PRIMARY KEY, D INT, C CHAR(6))",
                          "CREATE INDEX SYSADM.L2K_ED ON SYSADM.L2K_E (D DESC)",
                          "CREATE INDEX SYSADM.L2K_EC ON SYSADM.L2K_E (C)"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE E (K INTEGER PRIMARY KEY, D INTEGER, C TEXT)", &ok);
  ASSERT_TRUE(ok);
  static const char* const kTexts[] = {"A", "AB", "ABC", "ABCDDD", "B", "BA", "AB!", "ABCDD"};
  for (int32_t k = 1; k <= 48; ++k) {
    const std::string d = k % 7 == 0 ? "NULL" : std::to_string((k * 11) % 19 - 9);
    const std::string c = k % 6 == 0 ? "NULL" : std::string("'") + kTexts[k % 8] + "'";
    const std::string values = std::to_string(k) + ", " + d + ", " + c;
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2K_E VALUES (" + values + ")"), 0);
    model.Run("INSERT INTO E VALUES (" + values + ")", &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2K_E");
  ASSERT_NE(h, 0);
  struct Case {
    const char* what;
    std::vector<Cond> top;
    const char* order;  // the key read along; "" any order
  } cases[] = {
      {"a descending part equal to a negative value", {EdgeInt(1, kED, -3)}, "D DESC, K"},
      {"a descending part from a negative value up", {EdgeInt(4, kED, -2)}, "D DESC, K"},
      {"a descending part above a negative value", {EdgeInt(5, kED, -2)}, "D DESC, K"},
      {"a descending part up to a value", {EdgeInt(6, kED, 4)}, "D DESC, K"},
      {"a descending part below zero", {EdgeInt(7, kED, 0)}, "D DESC, K"},
      {"a descending part between two values",
       {EdgeInt(4, kED, -5), EdgeInt(7, kED, 5)},
       "D DESC, K"},
      {"an empty range", {EdgeInt(5, kED, 3), EdgeInt(7, kED, 3)}, "D DESC, K"},
      {"nulls are no key's bound", {Cond{2, kED, 0, "", {}}}, "K"},
      {"not null", {Cond{9, kED, 0, "", {}}, EdgeInt(6, kED, 1)}, "D DESC, K"},
      {"unequal binds nothing", {EdgeInt(8, kED, 2)}, "K"},
      {"a fraction: equal", {EdgeFloat(1, kED, 2.5)}, ""},
      {"a fraction: from", {EdgeFloat(4, kED, 2.5)}, ""},
      {"a fraction: above", {EdgeFloat(5, kED, -2.5)}, ""},
      {"a fraction: up to", {EdgeFloat(6, kED, -2.5)}, ""},
      {"a fraction: below", {EdgeFloat(7, kED, 2.5)}, ""},
      {"a fraction: unequal", {EdgeFloat(8, kED, 2.5)}, ""},
      {"a whole float", {EdgeFloat(4, kED, 3.0)}, "D DESC, K"},
      {"a CHAR key by its text", {EdgeText(1, "AB")}, "C, K"},
      {"a CHAR key by its text and blanks", {EdgeText(1, "AB  ")}, "C, K"},
      {"a CHAR key by a text of blanks past the column", {EdgeText(1, "AB         ")}, "C, K"},
      {"a CHAR key from a text", {EdgeText(4, "AB")}, "C, K"},
      {"a CHAR key above a text", {EdgeText(5, "AB")}, "C, K"},
      {"a CHAR key below a text and blanks", {EdgeText(7, "AB ")}, "C, K"},
      {"a CHAR key between", {EdgeText(5, "A"), EdgeText(6, "ABCDD")}, "C, K"},
      {"a text past the column: equal", {EdgeText(1, "ABCDDDX")}, ""},
      {"a text past the column: unequal", {EdgeText(8, "ABCDDDX")}, ""},
      {"a text past the column: from", {EdgeText(4, "ABCDDDX")}, ""},
      {"a text past the column: above", {EdgeText(5, "ABCDDDX")}, ""},
      {"a text past the column: up to", {EdgeText(6, "ABCDDDX")}, ""},
      {"a text past the column: below", {EdgeText(7, "ABCDDDX")}, ""},
      {"both keys, each a range", {EdgeText(4, "AB"), EdgeInt(6, kED, 0)}, ""},
      {"both keys, one equal", {EdgeText(4, "AB"), EdgeInt(1, kED, 2)}, "D DESC, K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Area a = ConditionArea(c.top);
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    ASSERT_EQ(Exchange(session(), m).Word(3), 0);
    std::string where;
    for (const Cond& t : c.top) where += (where.empty() ? "" : " AND ") + EdgeSql(t);
    const std::string order = *c.order != '\0' ? c.order : "K";
    std::vector<std::string> want;
    for (const auto& r : model.Run("SELECT K FROM E WHERE " + where + " ORDER BY " + order, &ok))
      want.push_back(r[0]);
    ASSERT_TRUE(ok) << where;
    std::vector<std::string> got = IntegerColumn(session(), h, kEK, 100);
    if (*c.order == '\0')
      std::sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) {
        return std::stoi(x) < std::stoi(y);
      });
    EXPECT_EQ(got, want) << where;
  }
  // Search values (30) alike: a value its column cannot hold as given
  // equals no row; blanks past a text are no part of it.
  struct Values {
    const char* what;
    Entry value;
    const char* where;
  } searches[] = {
      {"a fraction", {kED, kFloat, 8, 0, Double8(2.5)}, "0"},
      {"a whole float", {kED, kFloat, 8, 0, Double8(3.0)}, "D = 3"},
      {"a negative fraction", {kED, kFloat, 8, 0, Double8(-2.5)}, "0"},
      {"a text and blanks", {kEC, kCharacter, 5, 0, "AB   "}, "C = 'AB'"},
      {"a text and blanks past the column", {kEC, kCharacter, 9, 0, "ABCDDD   "}, "C = 'ABCDDD'"},
      {"a text past the column", {kEC, kCharacter, 7, 0, "ABCDDDX"}, "0"},
  };
  for (const Values& v : searches) {
    SCOPED_TRACE(v.what);
    ASSERT_EQ(Search(session(), h, {v.value}).Word(3), 0);
    std::vector<std::string> want;
    for (const auto& r :
         model.Run(std::string("SELECT K FROM E WHERE ") + v.where + " ORDER BY K", &ok))
      want.push_back(r[0]);
    ASSERT_TRUE(ok);
    EXPECT_EQ(IntegerColumn(session(), h, kEK, 100), want);
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  Run(session(), "DROP TABLE SYSADM.L2K_E");
  EXPECT_EQ(session().Commit(), 0);
}

// Values the column cuts at more kinds of column: a fraction of an integer
// near zero (-0.5 kept as 0, its sign lost), a DECIMAL(5,2) under a
// descending index given more digits of fraction, an integer at its
// limits given a fraction, and a VARCHAR(6) given a longer text. Each
// condition (33) finds what SQLite finds.
TEST_F(Level2KeysTest, CutValuesOfMoreColumnsFindWhatTheModelFinds) {
  Run(session(), "DROP TABLE SYSADM.L2K_X");
  ASSERT_EQ(session().Commit(), 0);
  for (const char* sql :
       {"CREATE TABLE SYSADM.L2K_X (K INT PRIMARY KEY, NI INT, ND DECIMAL(5,2), NV VARCHAR(6))",
        "CREATE INDEX SYSADM.L2K_XI ON SYSADM.L2K_X (NI)",
        "CREATE INDEX SYSADM.L2K_XD ON SYSADM.L2K_X (ND DESC)",
        "CREATE INDEX SYSADM.L2K_XV ON SYSADM.L2K_X (NV)"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE P (K INTEGER PRIMARY KEY, NI INTEGER, ND REAL, NV TEXT)", &ok);
  ASSERT_TRUE(ok);
  static const char* const kI[] = {"-1", "0", "1", "2", "NULL", "2147483647", "-2147483648"};
  static const char* const kD[] = {"-1.23", "-1.24", "0", "1.23", "1.24", "-0.01", "NULL", "0.01"};
  static const char* const kV[] = {"'ABCDDD'", "'ABCDD'", "'ABCDDE'", "'A'", "NULL", "'ABCDDC'"};
  for (int32_t k = 1; k <= 42; ++k) {
    const std::string values =
        std::to_string(k) + ", " + kI[k % 7] + ", " + kD[k % 8] + ", " + kV[k % 6];
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2K_X VALUES (" + values + ")"), 0) << values;
    model.Run("INSERT INTO P VALUES (" + values + ")", &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2K_X");
  ASSERT_NE(h, 0);
  const char* const names[] = {"", "K", "NI", "ND", "NV"};
  const auto sql = [&](const Cond& c) {
    static const char* const kOps[] = {"", " = ", "", "", " >= ", " > ", " <= ", " < ", " <> "};
    const std::string v = c.type == kCharacter ? "'" + c.value + "'" : NumberSql(c);
    return std::string(names[c.column]) + kOps[c.op] + v;
  };
  std::vector<Cond> tests;
  for (int32_t op : {1, 4, 5, 6, 7, 8}) {
    for (double x : {-0.5, 0.5, -1.5, 2147483646.5, -2147483647.5})
      tests.push_back({op, 2, kFloat, Double8(x), {}});
    for (double x : {-0.004, 0.004, 1.2349, -1.2349, -1.2301, 1.2351})
      tests.push_back({op, 3, kFloat, Double8(x), {}});
    for (const char* t : {"ABCDDDX", "ABCDDD!", "ABCDDC~", "ABCDDE!", "ABCDDD", "ABCDDE", "ABCDD"})
      tests.push_back({op, 4, kCharacter, t, {}});
  }
  int failures = 0;
  for (const Cond& c : tests) {
    const std::string where = sql(c);
    SCOPED_TRACE(where);
    ASSERT_EQ(Condition(h, {c}), 0);
    std::vector<std::string> want;
    for (const auto& row : model.Run("SELECT K FROM P WHERE " + where + " ORDER BY K", &ok))
      want.push_back(row[0]);
    ASSERT_TRUE(ok) << where;
    std::vector<std::string> got = IntegerColumn(session(), h, 1, 100);
    std::sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) {
      return std::stoi(x) < std::stoi(y);
    });
    EXPECT_EQ(got, want);
    if (got != want) ++failures;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  Run(session(), "DROP TABLE SYSADM.L2K_X");
  EXPECT_EQ(session().Commit(), 0);
}

// A search by values (30) its column cuts finds no row, and goes on finding
// none when the table's rows are deleted (10) and a row of the kept value
// is written: the cut search's values stay the handle's search.
TEST_F(Level2KeysTest, ACutSearchFindsNoRowAfterTheRowsAreDeleted) {
  Run(session(), "DROP TABLE SYSADM.L2K_S");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2K_S (K INT PRIMARY KEY, D INT)"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2K_S VALUES (1, 2)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2K_S", 2);
  ASSERT_NE(h, 0);
  ASSERT_EQ(Search(session(), h, {{2, kFloat, 8, 0, Double8(2.5)}}).Word(3), 0);
  EXPECT_EQ(IntegerColumn(session(), h, 1, 10), std::vector<std::string>{});
  Message all(10, 7);
  all.SetWord(6, session().usr());
  all.SetWord(7, h);
  ASSERT_EQ(session().Exchange(&all), 0);
  ASSERT_EQ(all.Word(3), 0) << all.Word(4);
  const Message w =
      Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(5)}, {2, kInteger, 4, 0, Int4(2)}});
  ASSERT_EQ(w.Word(3), 0) << w.Word(4);
  // The search is D = 2.5: the row of D = 2 is not one of its rows.
  EXPECT_EQ(IntegerColumn(session(), h, 1, 10), std::vector<std::string>{});
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Rollback(), 0);
  Run(session(), "DROP TABLE SYSADM.L2K_S");
  EXPECT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows
