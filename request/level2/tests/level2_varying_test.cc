// The record interface over VARCHAR columns, whose records hold a value's
// characters blank padded and its length behind them: searches by values
// (30) and by conditions (33) find the rows SQLite finds over the same
// values (trailing blanks a value's own, the empty text, a character below
// the blank, a value longer than the column, nulls), along a plain index,
// a descending one and none; values written (34) keep the length SQL
// reads, and read back (12) they are their characters blank padded.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "request/level2/tests/level2_client.h"

namespace level2_rows {

namespace {

// The table's columns by number: V under an index, D under a descending
// one, P under none.
constexpr int32_t kVK = 1, kVV = 2, kVD = 3, kVP = 4;
const char* const kVaryingNames[] = {"", "K", "V", "D", "P"};
constexpr int32_t kVaryingRows = 48;

// A value with characters past its column: the kernel number and the
// interface's reply code for it.
constexpr int32_t kCharactersLost = -10311, kCharactersLostReply = -91;

// The rows' values (nullptr a null): blanks behind, a tab below the blank,
// the column's whole length.
const char* const kStored[] = {"",    "A",    "AB", "AB ",    "AB  ",   "AB!",
                               "ABC", "AB\t", " ",  "ABCDEF", "ABCDE ", nullptr};
constexpr int32_t kStoredCount = static_cast<int32_t>(std::size(kStored));

std::string Literal(const char* v) {
  return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'";
}

// The sorted keys of the texts.
std::vector<std::string> SortedKeys(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end(),
            [](const std::string& x, const std::string& y) { return std::stoi(x) < std::stoi(y); });
  return keys;
}

}  // namespace

class Level2VaryingTest : public Level2RowsTest {
 protected:
  void SetUp() override {
    Level2RowsTest::SetUp();
    Run(session(), "DROP TABLE SYSADM.L2Y_T");
    ASSERT_EQ(session().Commit(), 0);
    for (const char* sql :
         {"CREATE TABLE SYSADM.L2Y_T (K INT PRIMARY KEY, V VARCHAR(6), D VARCHAR(6), "
          "P VARCHAR(6))",
          "CREATE INDEX SYSADM.L2Y_V ON SYSADM.L2Y_T (V)",
          "CREATE INDEX SYSADM.L2Y_D ON SYSADM.L2Y_T (D DESC)"}) {
      ASSERT_EQ(Run(session(), sql), 0) << sql;
      ASSERT_EQ(session().Commit(), 0);
    }
    bool ok = false;
    model_.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT, D TEXT, P TEXT)", &ok);
    ASSERT_TRUE(ok);
    for (int32_t k = 1; k <= kVaryingRows; ++k) {
      const std::string values = std::to_string(k) + ", " + Literal(kStored[k % kStoredCount]) +
                                 ", " + Literal(kStored[(k * 5) % kStoredCount]) + ", " +
                                 Literal(kStored[(k * 7) % kStoredCount]);
      ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2Y_T VALUES (" + values + ")"), 0) << values;
      model_.Run("INSERT INTO T VALUES (" + values + ")", &ok);
      ASSERT_TRUE(ok);
    }
    ASSERT_EQ(session().Commit(), 0);
  }
  void TearDown() override {
    session().Rollback();
    for (const char* sql : {"DROP VIEW SYSADM.L2Y_VW", "DROP TABLE SYSADM.L2Y_T",
                            "DROP TABLE SYSADM.L2Y_CK", "DROP DOMAIN SYSADM.L2Y_DOM"}) {
      Run(session(), sql);
      session().Commit();
    }
    Level2RowsTest::TearDown();
  }
  std::vector<std::string> ModelKeys(const std::string& where, const std::string& order = "K") {
    return level2_rows::ModelKeys(model_, "T", where, order);
  }
  int32_t Condition(int32_t h, const std::vector<Cond>& top) {
    return Exchange(session(), ConditionMessage(session().usr(), h, top)).Word(3);
  }
  SqliteModel model_;
};

// Every comparison of each column with values below, between, equal to and
// past the rows' (trailing blanks, the empty text, a tab, longer than the
// column), the text tests and the null tests: the rows 33 finds are
// SQLite's.
TEST_F(Level2VaryingTest, ConditionsFindWhatTheModelFinds) {
  const int32_t h = Open(session(), "SYSADM.L2Y_T");
  ASSERT_NE(h, 0);
  std::vector<Cond> tests;
  for (int32_t column : {kVV, kVD, kVP}) {
    for (int32_t op : {1, 4, 5, 6, 7, 8})
      for (const char* v :
           {"", " ", "AB", "AB ", "AB!", "AB\t", "ABCDE", "ABCDEF", "ABCDEF ", "ABCDEFG", "B"})
        tests.push_back({op, column, kCharacter, v, {}});
    tests.push_back({2, column, kCharacter, "", {}});
    tests.push_back({9, column, kCharacter, "", {}});
  }
  for (int32_t op : {3, 10})
    for (const char* v : {"", "AB", "AB ", "ABCDEF "})
      tests.push_back({op, kVV, kCharacter, v, {}});
  for (int32_t op : {11, 12})
    for (const char* v : {" ", "B ", "\t"}) tests.push_back({op, kVP, kCharacter, v, {}});
  for (int32_t op : {15, 16})
    for (const char* v : {"AB", "AB%", "%B ", "_B_", "%"})
      tests.push_back({op, kVD, kCharacter, v, {}});
  int differing = 0;
  for (const Cond& c : tests) {
    const std::string where =
        TestSql(c.op, kVaryingNames[c.column], "'" + c.value + "'", c.value.size());
    SCOPED_TRACE(where);
    ASSERT_EQ(Condition(h, {c}), 0);
    const std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, kVK, 100));
    EXPECT_EQ(got, ModelKeys(where));
    differing += got != ModelKeys(where);
  }
  EXPECT_EQ(differing, 0);
  // Two conditions on one column: the range between them.
  ASSERT_EQ(Condition(h, {{4, kVV, kCharacter, "AB ", {}}, {7, kVV, kCharacter, "ABCDE ", {}}}), 0);
  EXPECT_EQ(SortedKeys(IntegerColumn(session(), h, kVK, 100)),
            ModelKeys("V >= 'AB ' AND V < 'ABCDE '"));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A range on the indexed column is read along its index: the rows come in
// the order of the values, as SQLite orders them, not in the key's.
TEST_F(Level2VaryingTest, ARangeIsReadAlongTheColumnsIndex) {
  const int32_t h = Open(session(), "SYSADM.L2Y_T");
  ASSERT_NE(h, 0);
  for (const char* v : {"AB!", "AB ", "ABC"}) {
    SCOPED_TRACE(v);
    ASSERT_EQ(Condition(h, {{4, kVV, kCharacter, v, {}}, {9, kVV, kCharacter, "", {}}}), 0);
    const std::vector<std::string> got = IntegerColumn(session(), h, kVK, 100);
    const std::string where = std::string("V >= '") + v + "'";
    EXPECT_EQ(got, ModelKeys(where, "V, K"));
    EXPECT_NE(got, ModelKeys(where));
  }
  // An equality on it: the rows of that value and length only.
  ASSERT_EQ(Condition(h, {{1, kVV, kCharacter, "AB ", {}}}), 0);
  EXPECT_EQ(IntegerColumn(session(), h, kVK, 100), ModelKeys("V = 'AB '"));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Search values (30) on one column and on two: a row qualifies when its
// values are the client's, length included; a value longer than the column
// finds none, a null row is found by no value.
TEST_F(Level2VaryingTest, SearchValuesFindWhatTheModelFinds) {
  const int32_t h = Open(session(), "SYSADM.L2Y_T");
  ASSERT_NE(h, 0);
  for (int32_t column : {kVV, kVD, kVP}) {
    for (const char* v : {"", " ", "A", "AB", "AB ", "AB  ", "AB\t", "ABCDEF", "ABCDEF ", "ABCDEFG",
                          "ABCDE", "ABCDE "}) {
      const std::string where = std::string(kVaryingNames[column]) + " = '" + v + "'";
      SCOPED_TRACE(where);
      ASSERT_EQ(Search(session(), h, {{column, kCharacter, int32_t(std::strlen(v)), 0, v}}).Word(3),
                0);
      EXPECT_EQ(IntegerColumn(session(), h, kVK, 100), ModelKeys(where));
    }
  }
  ASSERT_EQ(
      Search(session(), h, {{kVV, kCharacter, 3, 0, "AB "}, {kVP, kCharacter, 0, 0, ""}}).Word(3),
      0);
  EXPECT_EQ(IntegerColumn(session(), h, kVK, 100), ModelKeys("V = 'AB ' AND P = ''"));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Values written by 34 (inserts, then an update) keep their length: SQL
// reads the client's text, its blanks included, blanks past the column
// dropped; a number is its digits. A text whose characters past the column
// are not blanks does not fit: refused as SQL refuses it (-10311), nothing
// written. 12 reads each back blank padded to the target, and a search
// finds each by its own length.
TEST_F(Level2VaryingTest, WrittenValuesKeepTheirLength) {
  const int32_t h = Open(session(), "SYSADM.L2Y_T");
  ASSERT_NE(h, 0);
  struct Written {
    int32_t k;
    Entry v;
    const char* stored;
  };
  const std::vector<Written> rows = {{101, {kVV, kCharacter, 3, 0, "AB "}, "AB "},
                                     {102, {kVV, kCharacter, 0, 0, ""}, ""},
                                     {104, {kVV, kCharacter, 3, 0, " X "}, " X "},
                                     {105, {kVV, kInteger, 4, 0, Int4(42)}, "42"},
                                     {106, {kVV, kCharacter, 7, 0, "ABCDEF "}, "ABCDEF"}};
  for (const Written& w : rows) {
    const Message m = Write(session(), h, 1, {{kVK, kInteger, 4, 0, Int4(w.k)}, w.v});
    ASSERT_EQ(m.Word(3), 0) << w.k << " " << m.Word(4);
  }
  ASSERT_EQ(session().Commit(), 0);
  for (const char* v : {"ABCDEFGH", "ABCDEF X", "ABCDEFG "}) {
    SCOPED_TRACE(v);
    const Message m =
        Write(session(), h, 1, {{kVK, kInteger, 4, 0, Int4(103)}, {kVV, kCharacter, 8, 0, v}});
    EXPECT_EQ(m.Word(3), kCharactersLostReply);
    EXPECT_EQ(m.Word(4), kCharactersLost);
    EXPECT_EQ(
        Run(session(), std::string("INSERT INTO SYSADM.L2Y_T (K, V) VALUES (103, '") + v + "')"),
        kCharactersLost);
    ASSERT_EQ(session().Rollback(), 0);
  }
  ASSERT_EQ(Search(session(), h, {{kVK, kInteger, 4, 0, Int4(104)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  ASSERT_EQ(Write(session(), h, 4, {{kVV, kCharacter, 1, 0, "Q"}}).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  std::vector<std::string> want;
  for (const Written& w : rows) {
    const std::string stored = w.k == 104 ? "Q" : w.stored;
    want.push_back(std::to_string(w.k) + " [" + stored + "] " + std::to_string(stored.size()));
  }
  client::Statement st(&session());
  Rows got_rows;
  ASSERT_EQ(st.Prepare("SELECT K, V, CHAR_LENGTH(V) FROM SYSADM.L2Y_T WHERE K > 100 ORDER BY K"),
            0);
  ASSERT_EQ(st.FetchAll(64, &got_rows), 0);
  std::vector<std::string> got;
  for (const auto& r : got_rows) {
    const std::string length = r[2].ToString();
    // The text to its length: the client's value may come padded.
    got.push_back(r[0].ToString() + " [" + r[1].ToString().substr(0, size_t(std::stoi(length))) +
                  "] " + length);
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(session().Commit(), 0);
  // Each read back by its own value, blank padded to a 10-byte target.
  for (const Written& w : rows) {
    const std::string stored = w.k == 104 ? "Q" : w.stored;
    SCOPED_TRACE(stored);
    ASSERT_EQ(Search(session(), h,
                     {{kVV, kCharacter, int32_t(stored.size()), 0, stored},
                      {kVK, kInteger, 4, 0, Int4(w.k)}})
                  .Word(3),
              0);
    std::vector<std::string> v;
    ASSERT_EQ(
        Read(session(), h, {{kVK, kInteger, 4, 0, ""}, {kVV, kCharacter, 10, 0, ""}}, &v).Word(3),
        0);
    EXPECT_EQ(v[1], stored + std::string(10 - stored.size(), ' '));
    EXPECT_EQ(Read(session(), h, {}).Word(3), kNoRow);
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A view's condition on a VARCHAR column (its stored tests: comparisons
// and LIKE patterns, against the value's characters at its length,
// trailing blanks its own): the rows the interface reads through the view
// are SQLite's and SQL's SELECT of the view, along the column's index, a
// descending one and none.
TEST_F(Level2VaryingTest, AViewsConditionOnAVaryingColumnHoldsTheModelsRows) {
  int differing = 0;
  for (const char* column : {"V", "D", "P"})
    for (const std::string test :
         {"LIKE '%B'", "LIKE '%B '", "LIKE 'AB_'", "NOT LIKE '%B'", "LIKE '%'", "LIKE '_'",
          "LIKE '%\t'", "= 'AB'", "= 'AB '", "= ''", "<> 'AB'", "< 'AB '", "> 'AB'", "<= 'AB\t'",
          ">= 'ABC'", "< 'ABCDE '", "> 'ABCDEF'", "IS NULL", "IS NOT NULL"}) {
      const std::string where = std::string(column) + " " + test;
      SCOPED_TRACE(where);
      ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2Y_VW (K, X) AS SELECT K, " +
                                   std::string(column) + " FROM SYSADM.L2Y_T WHERE " + where),
                0);
      ASSERT_EQ(session().Commit(), 0);
      const std::vector<std::string> want = ModelKeys(where);
      const client::SqlOutcome o =
          client::RunSql(&session(), "SELECT K FROM SYSADM.L2Y_VW ORDER BY K");
      ASSERT_EQ(o.status, 0);
      std::vector<std::string> by_sql;
      for (const auto& r : o.rows) by_sql.push_back(r[0].ToString());
      EXPECT_EQ(by_sql, want);
      ASSERT_EQ(session().Commit(), 0);
      const int32_t h = Open(session(), "SYSADM.L2Y_VW");
      ASSERT_NE(h, 0);
      ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
      const std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, 1, 100));
      EXPECT_EQ(got, want);
      differing += got != want;
      EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
      ASSERT_EQ(Run(session(), "DROP VIEW SYSADM.L2Y_VW"), 0);
      ASSERT_EQ(session().Commit(), 0);
    }
  EXPECT_EQ(differing, 0);
}

// A domain's and a table's checks on VARCHAR columns refuse (-37, -10102
// or -10103 behind it) the rows the interface writes that SQLite's checks
// refuse, and SQL refuses the same rows with the same codes; a null passes.
TEST_F(Level2VaryingTest, ChecksOnVaryingColumnsRefuseWhatTheModelRefuses) {
  for (const char* sql :
       {"CREATE DOMAIN SYSADM.L2Y_DOM AS VARCHAR(6) CHECK (VALUE LIKE '%B' OR VALUE = '' OR "
        "VALUE >= 'ABC')",
        "CREATE TABLE SYSADM.L2Y_CK (K INT PRIMARY KEY, V SYSADM.L2Y_DOM, W VARCHAR(4), "
        "CHECK (W LIKE 'A_' OR W < 'AB ' OR W = 'B '))"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run(
      "CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT CHECK (V LIKE '%B' OR V = '' OR "
      "V >= 'ABC'), W TEXT CHECK (W LIKE 'A_' OR W < 'AB ' OR W = 'B '))",
      &ok);
  ASSERT_TRUE(ok);
  constexpr int32_t kCheckRefused = -37, kDomainCheck = -10102, kTableCheck = -10103;
  const int32_t h = Open(session(), "SYSADM.L2Y_CK");
  ASSERT_NE(h, 0);
  int32_t k = 0;
  int refused = 0, taken = 0;
  for (int32_t column : {2, 3})
    for (const char* v : {"", " ", "B", "AB", "AB ", "B ", "AB\t", "A", "A ", "AA", "ABC", "AB!",
                          "ABA", "XB", "XB  ", "B\t", "AC"}) {
      if (column == 3 && std::strlen(v) > 4) continue;
      ++k;
      const std::string name = column == 2 ? "V" : "W";
      SCOPED_TRACE(name + " '" + v + "'");
      const Message m = ListWrite(
          session(), h, 1,
          {{1, kInteger, 4, 0, Int4(k)}, {column, kCharacter, int32_t(std::strlen(v)), 0, v}});
      const std::string values = std::to_string(k) + ", '" + v + "'";
      model.Run("INSERT INTO T (K, " + name + ") VALUES (" + values + ")", &ok);
      const int32_t code = ok ? 0 : column == 2 ? kDomainCheck : kTableCheck;
      EXPECT_EQ(m.Word(3), ok ? 0 : kCheckRefused) << m.Word(4);
      EXPECT_EQ(m.Word(4), code);
      (ok ? taken : refused) += 1;
      ASSERT_EQ(session().Commit(), 0);
      // SQL's own check of the domain takes ' ' for '' (a blank-padded
      // compare), which its SELECT and SQLite do not: not compared here.
      const int32_t by_sql = Run(session(), "INSERT INTO SYSADM.L2Y_CK (K, " + name + ") VALUES (" +
                                                std::to_string(1000 + k) + ", '" + v + "')");
      if (std::string(v) != " ") {
        EXPECT_EQ(by_sql, code);
      }
      ASSERT_EQ(session().Rollback(), 0);
    }
  EXPECT_GT(taken, 8);
  EXPECT_GT(refused, 8);
  // What the interface wrote is what SQLite holds.
  const client::SqlOutcome o =
      client::RunSql(&session(), "SELECT K, V, W FROM SYSADM.L2Y_CK ORDER BY K");
  ASSERT_EQ(o.status, 0);
  TextRows got;
  for (const auto& r : o.rows)
    got.push_back({r[0].ToString(), r[1].is_null() ? "NULL" : r[1].ToString(),
                   r[2].is_null() ? "NULL" : r[2].ToString()});
  EXPECT_EQ(got,
            model.Run("SELECT K, COALESCE(V, 'NULL'), COALESCE(W, 'NULL') FROM T ORDER BY K", &ok));
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

}  // namespace level2_rows

namespace level2_rows {

namespace {

// A text of `n` copies of `c`.
std::string Repeat(size_t n, char c) {
  return std::string(n, c);
}

}  // namespace

// VARCHAR columns of many widths beside a CHAR and a DECIMAL column, each
// under an index where the width allows one: the rows 33 and 30 find are
// SQLite's, written by SQL and by the interface alike, and the interface's
// writes keep the lengths SQL reads.
class Level2VaryingWidthsTest : public Level2RowsTest {
 protected:
  void TearDown() override {
    session().Rollback();
    Run(session(), "DROP TABLE SYSADM.L2Y_W");
    session().Commit();
    Level2RowsTest::TearDown();
  }
  int32_t Condition(int32_t h, const std::vector<Cond>& top) {
    return Exchange(session(), ConditionMessage(session().usr(), h, top)).Word(3);
  }
};

// 22 in mode 3 on handle h of `s`: the read list made of `columns`, in
// their order (12's entries take the list's columns one after the other),
// and one row read, which the caller's next search drops.
inline int32_t SetReadList(client::Session& s, int32_t h, const std::vector<int32_t>& columns) {
  std::vector<Entry> list;
  for (int32_t c : columns) list.push_back({c, kCharacter, 0, 0, ""});
  const Area a = MakeArea(list);
  Message m(22, 10 + static_cast<int32_t>(a.words.size()));
  for (size_t k = 0; k < a.words.size(); ++k) m.SetWord(11 + int32_t(k), a.words[k]);
  m.SetWord(3, 3);
  m.SetWord(6, s.usr());
  m.SetWord(7, h);
  m.SetWord(8, a.first);
  EXPECT_EQ(s.Exchange(&m), 0);
  return m.Word(3);
}

// Widths whose length fields take 2, 3 and 4 bytes; 15000 makes a record
// past the kernel's limit where the pages are too small for it (-12566).
TEST_F(Level2VaryingWidthsTest, EachWidthFindsWhatTheModelFinds) {
  constexpr int32_t kK = 1, kV = 3;
  constexpr int32_t kRecordTooLong = -12566;
  int tables = 0;
  for (int32_t width : {1, 2, 10, 100, 254, 255, 1000, 4000, 15000}) {
    SCOPED_TRACE("VARCHAR(" + std::to_string(width) + ")");
    const size_t w = size_t(width);
    Run(session(), "DROP TABLE SYSADM.L2Y_W");
    ASSERT_EQ(session().Commit(), 0);
    const int32_t created =
        Run(session(), "CREATE TABLE SYSADM.L2Y_W (K INT PRIMARY KEY, C CHAR(3), V VARCHAR(" +
                           std::to_string(width) + "), M DECIMAL(7,2))");
    if (created == kRecordTooLong && width > 1000) {
      session().Rollback();
      continue;
    }
    ASSERT_EQ(created, 0);
    ++tables;
    ASSERT_EQ(session().Commit(), 0);
    const bool indexed = Run(session(), "CREATE INDEX SYSADM.L2Y_WV ON SYSADM.L2Y_W (V)") == 0;
    if (indexed)
      ASSERT_EQ(session().Commit(), 0);
    else
      session().Rollback();
    SqliteModel model;
    bool ok = false;
    model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT)", &ok);
    ASSERT_TRUE(ok);
    // Values that fit the column; the odd ones written by the interface.
    std::vector<std::string> values;
    for (const std::string& v :
         {std::string(), std::string("A"), std::string("A "), std::string(" "), std::string("\t"),
          Repeat(w, 'X'), Repeat(w, ' ')})
      if (v.size() <= w) values.push_back(v);
    if (w > 1)
      for (const std::string& v :
           {Repeat(w - 1, 'X'), Repeat(w - 1, 'X') + " ", Repeat(w - 1, 'X') + "\t",
            std::string("AB"), std::string("A\t")})
        if (v.size() <= w) values.push_back(v);
    const int32_t h0 = Open(session(), "SYSADM.L2Y_W");
    ASSERT_NE(h0, 0);
    int32_t k = 0;
    for (const std::string& v : values) {
      ++k;
      if (k % 2 == 0) {
        ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2Y_W VALUES (" + std::to_string(k) +
                                     ", 'C', '" + v + "', 1.5)"),
                  0)
            << k;
      } else {
        const Message m = Write(session(), h0, 1,
                                {{kK, kInteger, 4, 0, Int4(k)},
                                 {2, kCharacter, 1, 0, "C"},
                                 {kV, kCharacter, int32_t(v.size()), 0, v},
                                 {4, kPacked, 5, 2, Packed9(150)}});
        ASSERT_EQ(m.Word(3), 0) << k << " " << m.Word(4);
      }
      model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", '" + v + "')", &ok);
      ASSERT_TRUE(ok);
    }
    ++k;
    ASSERT_EQ(Run(session(),
                  "INSERT INTO SYSADM.L2Y_W VALUES (" + std::to_string(k) + ", 'C', NULL, 1.5)"),
              0);
    model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", NULL)", &ok);
    EXPECT_EQ(Handle(session(), 2, 6, h0).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
    // SQL reads every value at its own length.
    {
      client::Statement st(&session());
      Rows rows;
      ASSERT_EQ(st.Prepare("SELECT K, CHAR_LENGTH(V), M, C FROM SYSADM.L2Y_W ORDER BY K"), 0);
      ASSERT_EQ(st.FetchAll(64, &rows), 0);
      ASSERT_EQ(rows.size(), values.size() + 1);
      for (size_t r = 0; r < values.size(); ++r) {
        EXPECT_EQ(rows[r][1].ToString(), std::to_string(values[r].size())) << r + 1;
        EXPECT_EQ(rows[r][2].ToString(), "1.50") << r + 1;
      }
    }
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), "SYSADM.L2Y_W");
    ASSERT_NE(h, 0);
    std::vector<std::string> probes = values;
    probes.push_back(Repeat(w + 1, 'X'));     // cut: above the kept
    probes.push_back(Repeat(w, 'X') + "\t");  // cut: above the kept
    probes.push_back(Repeat(w, 'X') + " ");   // blank past the column
    probes.push_back("B");
    int differing = 0;
    for (const std::string& v : probes) {
      for (int32_t op : {1, 4, 5, 6, 7, 8, 3}) {
        const std::string where = TestSql(op, "V", "'" + v + "'", v.size());
        SCOPED_TRACE(where.substr(0, 60) + " len " + std::to_string(v.size()));
        ASSERT_EQ(Condition(h, {{op, kV, kCharacter, v, {}}}), 0);
        std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, kK, 100));
        const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
        EXPECT_EQ(got, want);
        differing += got != want;
      }
      // 30: the rows of the value at its length.
      const std::string where = "V = '" + v + "'";
      SCOPED_TRACE(std::string("30 len ") + std::to_string(v.size()));
      ASSERT_EQ(Search(session(), h, {{kV, kCharacter, int32_t(v.size()), 0, v}}).Word(3), 0);
      std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, kK, 100));
      const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
      EXPECT_EQ(got, want);
      differing += got != want;
    }
    // A range by two bounds, read along the index when there is one.
    ASSERT_EQ(Condition(h, {{5, kV, kCharacter, "A", {}},
                            {6, kV, kCharacter, Repeat(w - 1 > 0 ? w - 1 : 1, 'X'), {}}}),
              0);
    EXPECT_EQ(SortedKeys(IntegerColumn(session(), h, kK, 100)),
              ModelKeys(model, "T", "V > 'A' AND V <= '" + Repeat(w - 1 > 0 ? w - 1 : 1, 'X') + "'",
                        "K"));
    EXPECT_EQ(differing, 0);
    // 12 reads each value blank padded to a target wider than the column,
    // the key and the value by the read list.
    ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
    ASSERT_EQ(SetReadList(session(), h, {kK, kV}), 0);
    ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
    for (size_t r = 0; r < values.size(); ++r) {
      std::vector<std::string> got;
      const Message m =
          Read(session(), h, {{kK, kInteger, 4, 0, ""}, {kV, kCharacter, width + 3, 0, ""}}, &got);
      ASSERT_EQ(m.Word(3), 0) << m.Word(4);
      int32_t key = 0;
      std::memcpy(&key, got[0].data(), 4);
      ASSERT_GE(key, 1);
      if (size_t(key) > values.size()) continue;  // the null row
      const std::string& v = values[size_t(key - 1)];
      EXPECT_EQ(got[1], v + std::string(w + 3 - v.size(), ' ')) << key;
    }
    // An update through the interface (its list the column alone) to a
    // longer and a shorter value.
    for (const std::string& v : {Repeat(w, 'Y'), std::string("")}) {
      ASSERT_EQ(Search(session(), h, {{kK, kInteger, 4, 0, Int4(2)}}).Word(3), 0);
      ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
      ASSERT_EQ(ListWrite(session(), h, 4, {{kV, kCharacter, int32_t(v.size()), 0, v}}).Word(3), 0);
      ASSERT_EQ(session().Commit(), 0);
      client::Statement st(&session());
      Rows rows;
      ASSERT_EQ(st.Prepare("SELECT CHAR_LENGTH(V), M FROM SYSADM.L2Y_W WHERE K = 2"), 0);
      ASSERT_EQ(st.FetchAll(4, &rows), 0);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].ToString(), std::to_string(v.size()));
      EXPECT_EQ(rows[0][1].ToString(), "1.50");
      ASSERT_EQ(session().Commit(), 0);
    }
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  EXPECT_GE(tables, 8);
}

}  // namespace level2_rows

namespace level2_rows {

// VARCHAR columns as the second and third parts of keys (the primary key,
// an index with a descending VARCHAR part): 33's equalities and ranges on
// them, and 30's values, find SQLite's rows.
class Level2VaryingKeyPartsTest : public Level2RowsTest {
 protected:
  void TearDown() override {
    session().Rollback();
    Run(session(), "DROP TABLE SYSADM.L2Y_P");
    session().Commit();
    Level2RowsTest::TearDown();
  }
  int32_t Condition(int32_t h, const std::vector<Cond>& top) {
    return Exchange(session(), ConditionMessage(session().usr(), h, top)).Word(3);
  }
};

TEST_F(Level2VaryingKeyPartsTest, LaterKeyPartsFindWhatTheModelFinds) {
  // Columns: A, B, C the primary key; D and E under an index (A, D DESC, E).
  constexpr int32_t kA = 1, kB = 2, kC = 3, kD = 4, kE = 5, kK = 6;
  Run(session(), "DROP TABLE SYSADM.L2Y_P");
  ASSERT_EQ(session().Commit(), 0);
  for (const char* sql :
       {"CREATE TABLE SYSADM.L2Y_P (A INT NOT NULL, B VARCHAR(5) NOT NULL, C VARCHAR(300) NOT "
        "NULL, D VARCHAR(4), E VARCHAR(4), K INT NOT NULL, PRIMARY KEY (A, B, C))",
        "CREATE INDEX SYSADM.L2Y_PD ON SYSADM.L2Y_P (A, D DESC, E)"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (A INTEGER, B TEXT, C TEXT, D TEXT, E TEXT, K INTEGER)", &ok);
  ASSERT_TRUE(ok);
  const char* const texts[] = {"", "A", "A ", "AB", "AB\t", "ABC", " ", "B", "ABCD"};
  int32_t k = 0;
  for (int32_t a : {1, 2})
    for (const char* b : texts)
      for (const char* c : {"", "A", "A ", "ABC", "B"}) {
        ++k;
        const std::string d = texts[(k * 5) % 9], e = texts[(k * 7) % 9];
        const std::string row = std::to_string(a) + ", '" + b + "', '" + c + "', '" + d + "', '" +
                                e + "', " + std::to_string(k);
        ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2Y_P VALUES (" + row + ")"), 0) << row;
        model.Run("INSERT INTO T VALUES (" + row + ")", &ok);
        ASSERT_TRUE(ok);
      }
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2Y_P");
  ASSERT_NE(h, 0);
  // K, behind the VARCHAR columns, is the read list's one column.
  ASSERT_EQ(SetReadList(session(), h, {kK}), 0);
  const char* const names[] = {"", "A", "B", "C", "D", "E"};
  int differing = 0;
  for (int32_t column : {kB, kC, kD, kE})
    for (int32_t op : {1, 4, 5, 6, 7})
      for (const char* v : {"", "A", "A ", "AB", "AB\t", "ABC", "ABCDEF", "B"}) {
        // A bound by equality ahead of the part, and the part's own test.
        const std::vector<Cond> cond = {{1, kA, kInteger, Int4(1), {}},
                                        {op, column, kCharacter, v, {}}};
        const std::string where =
            "A = 1 AND " + TestSql(op, names[column], std::string("'") + v + "'", std::strlen(v));
        SCOPED_TRACE(where);
        ASSERT_EQ(Condition(h, cond), 0);
        const std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, kK, 200));
        const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
        EXPECT_EQ(got, want);
        differing += got != want;
      }
  // Both leading VARCHAR parts bound by equality, the third by a range.
  for (const char* b : {"A", "A ", "AB\t", ""})
    for (const char* c : {"", "A", "A ", "AB"}) {
      const std::vector<Cond> cond = {
          {1, kA, kInteger, Int4(2), {}}, {1, kB, kCharacter, b, {}}, {5, kC, kCharacter, c, {}}};
      const std::string where = std::string("A = 2 AND B = '") + b + "' AND C > '" + c + "'";
      SCOPED_TRACE(where);
      ASSERT_EQ(Condition(h, cond), 0);
      const std::vector<std::string> got = SortedKeys(IntegerColumn(session(), h, kK, 200));
      EXPECT_EQ(got, ModelKeys(model, "T", where, "K"));
      differing += got != ModelKeys(model, "T", where, "K");
      // 30 by the three key values.
      ASSERT_EQ(Search(session(), h,
                       {{kA, kInteger, 4, 0, Int4(2)},
                        {kB, kCharacter, int32_t(std::strlen(b)), 0, b},
                        {kC, kCharacter, int32_t(std::strlen(c)), 0, c}})
                    .Word(3),
                0);
      const std::string w30 = std::string("A = 2 AND B = '") + b + "' AND C = '" + c + "'";
      EXPECT_EQ(SortedKeys(IntegerColumn(session(), h, kK, 200)), ModelKeys(model, "T", w30, "K"))
          << w30;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

}  // namespace level2_rows

namespace level2_rows {

// Columns behind a VARCHAR of each width (its length field of 2, 3 and 4
// bytes), between CHAR, DECIMAL and INTEGER columns: 22's entries read each
// column the list names, in the list's order; 23's updates (mode 4) and
// inserts (mode 1) by a list write each into its own column, as SQL reads
// them; 30 and 33 on the columns behind find their rows.
TEST_F(Level2VaryingWidthsTest, ColumnsBehindAVaryingColumnAreReadAndWrittenByTheirEntries) {
  constexpr int32_t kK = 1, kC = 2, kV = 3, kM = 4, kN = 5;
  for (int32_t width : {1, 2, 9, 10, 99, 100, 254, 255, 1000}) {
    SCOPED_TRACE("VARCHAR(" + std::to_string(width) + ")");
    const size_t w = size_t(width);
    Run(session(), "DROP TABLE SYSADM.L2Y_W");
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2Y_W (K INT PRIMARY KEY, C CHAR(3), V VARCHAR(" +
                                 std::to_string(width) + "), M DECIMAL(7,2), N INTEGER)"),
              0);
    ASSERT_EQ(session().Commit(), 0);
    // Row k: C 'Ck', V of min(k, w) letters, M k * 1.25, N k * 100.
    auto v_of = [&](int32_t k) { return Repeat(std::min(size_t(k), w), char('A' + k)); };
    for (int32_t k = 1; k <= 4; ++k)
      ASSERT_EQ(Run(session(),
                    "INSERT INTO SYSADM.L2Y_W VALUES (" + std::to_string(k) + ", 'C" +
                        std::to_string(k) + "', '" + v_of(k) + "', " +
                        std::to_string(k * 125 / 100) + "." + std::to_string(k * 125 % 100 / 10) +
                        std::to_string(k * 125 % 10) + ", " + std::to_string(k * 100) + ")"),
                0);
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), "SYSADM.L2Y_W");
    ASSERT_NE(h, 0);
    // 22 with the list N, M, V, C, K: row 3's values into the entries.
    const std::vector<Entry> read = {{kN, kInteger, 4, 0, ""},
                                     {kM, kPacked, 5, 2, ""},
                                     {kV, kCharacter, width + 2, 0, ""},
                                     {kC, kCharacter, 3, 0, ""},
                                     {kK, kInteger, 4, 0, ""}};
    auto list_read = [&](std::vector<std::string>* values) {
      const Area a = MakeArea(read);
      Message m = Request(22, 10, a);
      m.SetWord(3, 3);
      m.SetWord(6, session().usr());
      m.SetWord(7, h);
      m.SetWord(8, a.first);
      m.SetWord(9, a.first);
      m = Exchange(session(), m);
      values->clear();
      for (size_t k = 0; k < read.size(); ++k)
        values->push_back(m.Text(11, a.at[k] + read[k].length).substr(size_t(a.at[k])));
      return m.Word(3);
    };
    auto integer = [](const std::string& bytes) {
      int32_t x = 0;
      std::memcpy(&x, bytes.data(), 4);
      return x;
    };
    ASSERT_EQ(Search(session(), h, {{kN, kInteger, 4, 0, Int4(300)}}).Word(3), 0);
    std::vector<std::string> got;
    ASSERT_EQ(list_read(&got), 0);
    EXPECT_EQ(integer(got[0]), 300);
    EXPECT_EQ(FromPacked9(reinterpret_cast<const uint8_t*>(got[1].data())), 375);
    EXPECT_EQ(got[2], v_of(3) + std::string(w + 2 - v_of(3).size(), ' '));
    EXPECT_EQ(got[3], "C3 ");
    EXPECT_EQ(integer(got[4]), 3);
    EXPECT_EQ(Read(session(), h, {}).Word(3), kNoRow);
    // 33 on M and N, behind V: the rows of the model's, read by the list.
    ASSERT_EQ(Exchange(session(), ConditionMessage(session().usr(), h,
                                                   {{5, kM, kFloat, Double8(2.5), {}},
                                                    {7, kN, kInteger, Int4(400), {}}}))
                  .Word(3),
              0);
    std::vector<int32_t> keys;
    while (list_read(&got) == 0) keys.push_back(integer(got[4]));
    EXPECT_EQ(keys, std::vector<int32_t>({3}));
    // 23 mode 4, the list M, N: row 2's M and N, its C and V as they were.
    ASSERT_EQ(Search(session(), h, {{kK, kInteger, 4, 0, Int4(2)}}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    ASSERT_EQ(ListWrite(session(), h, 4,
                        {{kM, kPacked, 5, 2, Packed9(-999)}, {kN, kInteger, 4, 0, Int4(-7)}})
                  .Word(3),
              0);
    ASSERT_EQ(session().Commit(), 0);
    // 23 mode 4, the list N, V: row 4's V made shorter and its N.
    ASSERT_EQ(Search(session(), h, {{kK, kInteger, 4, 0, Int4(4)}}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    ASSERT_EQ(
        ListWrite(session(), h, 4, {{kN, kInteger, 4, 0, Int4(44)}, {kV, kCharacter, 1, 0, "Z"}})
            .Word(3),
        0);
    ASSERT_EQ(session().Commit(), 0);
    // 23 mode 1, the list N, V, K, M, C: a row of every column.
    const std::string v5 = Repeat(w, 'Q');
    ASSERT_EQ(ListWrite(session(), h, 1,
                        {{kN, kInteger, 4, 0, Int4(555)},
                         {kV, kCharacter, width, 0, v5},
                         {kK, kInteger, 4, 0, Int4(5)},
                         {kM, kPacked, 5, 2, Packed9(12345)},
                         {kC, kCharacter, 2, 0, "C5"}})
                  .Word(3),
              0);
    ASSERT_EQ(session().Commit(), 0);
    const client::SqlOutcome o = client::RunSql(
        &session(), "SELECT K, C, V, CHAR_LENGTH(V), M, N FROM SYSADM.L2Y_W ORDER BY K");
    ASSERT_EQ(o.status, 0);
    TextRows rows;
    for (const auto& r : o.rows) {
      std::string c = r[1].ToString();
      while (!c.empty() && c.back() == ' ') c.pop_back();
      const size_t length = size_t(std::stoi(r[3].ToString()));
      rows.push_back({r[0].ToString(), c, r[2].ToString().substr(0, length), r[3].ToString(),
                      r[4].ToString(), r[5].ToString()});
    }
    const TextRows want = {{"1", "C1", v_of(1), "1", "1.25", "100"},
                           {"2", "C2", v_of(2), std::to_string(v_of(2).size()), "-9.99", "-7"},
                           {"3", "C3", v_of(3), std::to_string(v_of(3).size()), "3.75", "300"},
                           {"4", "C4", "Z", "1", "5.00", "44"},
                           {"5", "C5", v5, std::to_string(w), "123.45", "555"}};
    EXPECT_EQ(rows, want);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
}

// Numbers written (34) into VARCHAR columns are the texts the same numbers
// written into CHAR columns of the same length hold: SQL reads them alike.
// A number whose text is longer than the column does not fit: both refuse
// it (-10311 behind -91) and write nothing, as SQL refuses the same number
// as a text; a VARCHAR(1) takes one character, not the length field's
// bytes as well.
TEST_F(Level2VaryingWidthsTest, NumbersWrittenIntoAVaryingColumnAreTheFixedColumnsTexts) {
  Run(session(), "DROP TABLE SYSADM.L2Y_W");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.L2Y_W (K INT PRIMARY KEY, C1 CHAR(1), V1 "
                "VARCHAR(1), C10 CHAR(10), V10 VARCHAR(10), C3 CHAR(3), V3 VARCHAR(3))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2Y_W");
  ASSERT_NE(h, 0);
  struct Number {
    int32_t type, length, scale;
    std::string bytes;
    // The text of the number in the columns of widths 1, 3 and 10
    // (nullptr: it does not fit), for the numbers whose text is plain.
    std::array<const char*, 3> text;
  };
  const std::vector<Number> numbers = {
      {kInteger, 4, 0, Int4(7), {"7", "7", "7"}},
      {kInteger, 4, 0, Int4(42), {nullptr, "42", "42"}},
      {kInteger, 4, 0, Int4(-5), {nullptr, "-5", "-5"}},
      {kInteger, 4, 0, Int4(1234), {nullptr, nullptr, "1234"}},
      {kInteger, 4, 0, Int4(123456789), {nullptr, nullptr, "123456789"}},
      {kInteger, 4, 0, Int4(-123456789), {nullptr, nullptr, "-123456789"}},
      {kPacked, 5, 2, Packed9(123456789), {nullptr, nullptr, "1234567.89"}},
      {kPacked, 5, 2, Packed9(-5), {nullptr, nullptr, "-0.05"}},
      {kFloat, 8, 0, Double8(1.0 / 3), {}},
      {kFloat, 8, 0, Double8(1.5e20), {}}};
  const std::array<int32_t, 3> widths = {1, 3, 10};
  // Each number into each column alone: the fixed and the varying column
  // of a width answer alike.
  int32_t k = 0, refused = 0;
  std::vector<std::array<std::string, 2>> kept;  // the key and the text of each row written
  for (const Number& n : numbers)
    for (size_t w = 0; w < widths.size(); ++w) {
      const int32_t fixed = 2 + 2 * static_cast<int32_t>(w == 0 ? 0 : w == 2 ? 1 : 2);
      SCOPED_TRACE("type " + std::to_string(n.type) + " width " + std::to_string(widths[w]));
      std::array<int32_t, 2> answer{}, kernel{};
      for (int32_t column : {fixed, fixed + 1}) {
        ++k;
        const Message m =
            ListWrite(session(), h, 1,
                      {{1, kInteger, 4, 0, Int4(k)}, {column, n.type, n.length, n.scale, n.bytes}});
        answer[size_t(column - fixed)] = m.Word(3);
        kernel[size_t(column - fixed)] = m.Word(4);
        ASSERT_EQ(session().Commit(), 0);
      }
      EXPECT_EQ(answer[1], answer[0]);
      EXPECT_EQ(kernel[1], kernel[0]);
      if (n.type != kFloat) {
        EXPECT_EQ(answer[1], n.text[w] == nullptr ? kCharactersLostReply : 0);
        EXPECT_EQ(kernel[1], n.text[w] == nullptr ? kCharactersLost : 0);
      }
      if (answer[1] != 0) {
        ++refused;
        continue;
      }
      // SQL reads the fixed column's text trimmed, the varying column's
      // at its length.
      const std::string sql = "SELECT TRIM(" +
                              std::string(w == 0   ? "C1"
                                          : w == 1 ? "C3"
                                                   : "C10") +
                              ") FROM SYSADM.L2Y_W WHERE K = " + std::to_string(k - 1) +
                              " UNION ALL SELECT " +
                              (w == 0   ? "V1"
                               : w == 1 ? "V3"
                                        : "V10") +
                              " FROM SYSADM.L2Y_W WHERE K = " + std::to_string(k);
      const client::SqlOutcome o = client::RunSql(&session(), sql);
      ASSERT_EQ(o.status, 0) << sql;
      ASSERT_EQ(o.rows.size(), 2u);
      EXPECT_EQ(o.rows[1][0].ToString(), o.rows[0][0].ToString());
      if (n.type != kFloat && n.text[w] != nullptr) {
        EXPECT_EQ(o.rows[1][0].ToString(), n.text[w]);
      }
      kept.push_back({std::to_string(k), o.rows[1][0].ToString()});
      ASSERT_EQ(session().Commit(), 0);
    }
  EXPECT_GT(refused, 8);
  EXPECT_GT(kept.size(), 10u);
  // The rows refused were not written.
  {
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT COUNT(*) FROM SYSADM.L2Y_W");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.rows[0][0].ToString(), std::to_string(2 * kept.size()));
    ASSERT_EQ(session().Commit(), 0);
  }
  // SQL refuses a text of the number that does not fit as well.
  EXPECT_EQ(Run(session(), "INSERT INTO SYSADM.L2Y_W (K, V1) VALUES (1000, '42')"),
            kCharactersLost);
  ASSERT_EQ(session().Rollback(), 0);
  // A number compared (33) with each column: the varying column's rows
  // found are those the fixed column's found (each written one key
  // before); a row of the number's first digits is found by neither.
  ASSERT_EQ(Run(session(),
                "INSERT INTO SYSADM.L2Y_W VALUES (1000, '4', '4', '1.2345678E', "
                "'1.2345678E', '123', '123')"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  for (const Number& n : numbers)
    for (int32_t column : {2, 4, 6}) {
      SCOPED_TRACE("column " + std::to_string(column) + " type " + std::to_string(n.type));
      std::vector<std::vector<std::string>> found;
      for (int32_t c : {column, column + 1}) {
        Cond cond{1, c, n.type, n.bytes, {}};
        const Message m = Exchange(session(), ConditionMessage(session().usr(), h, {cond}));
        found.push_back({std::to_string(m.Word(3))});
        if (m.Word(3) == 0)
          for (const std::string& key : SortedKeys(IntegerColumn(session(), h, 1, 100)))
            found.back().push_back(c == column ? std::to_string(std::stoi(key) + 1) : key);
      }
      EXPECT_EQ(found[1], found[0]);
      for (size_t e = 1; e < found[1].size(); ++e) EXPECT_NE(found[1][e], "1000");
    }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// VARCHAR(1), (2) and (3) holding every text of their lengths 0 to the
// width over 'A', '%', '_' and the blank: a LIKE and a NOT LIKE pattern of
// '%' and '_' (the data's own '%' and '_' plain characters to it) find the
// rows SQLite finds, given by 33 (operators 15 and 16) and kept as a
// view's condition (its program's tests); SQL's SELECT of the view agrees.
TEST_F(Level2VaryingWidthsTest, PatternsOnShortColumnsFindWhatTheModelFinds) {
  Run(session(), "DROP VIEW SYSADM.L2Y_WV");
  Run(session(), "DROP TABLE SYSADM.L2Y_W");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.L2Y_W (K INT PRIMARY KEY, V1 VARCHAR(1), "
                "V2 VARCHAR(2), V3 VARCHAR(3))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, V1 TEXT, V2 TEXT, V3 TEXT)", &ok);
  ASSERT_TRUE(ok);
  // Every text of up to three of the characters, by length.
  std::vector<std::vector<std::string>> texts(4);
  texts[0] = {""};
  for (size_t n = 1; n < 4; ++n)
    for (const std::string& t : texts[n - 1])
      for (char c : {'A', '%', '_', ' '}) texts[n].push_back(t + c);
  std::array<std::vector<std::string>, 3> fits;  // the texts of each width
  for (size_t w = 0; w < 3; ++w)
    for (size_t n = 0; n <= w + 1; ++n)
      fits[w].insert(fits[w].end(), texts[n].begin(), texts[n].end());
  const size_t rows = fits[2].size();
  for (size_t k = 0; k <= rows; ++k) {
    std::string values = std::to_string(k + 1);
    for (size_t w = 0; w < 3; ++w)
      values += k == rows ? ", NULL" : ", '" + fits[w][(k * 7) % fits[w].size()] + "'";
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.L2Y_W VALUES (" + values + ")"), 0) << values;
    model.Run("INSERT INTO T VALUES (" + values + ")", &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2Y_W");
  ASSERT_NE(h, 0);
  int differing = 0;
  for (int32_t column : {2, 3, 4})
    for (const char* pattern : {"", "%", "_", "__", "___", "____", "A", "A%", "%A", "%A%", "_A",
                                "A_", "% ", " %", "%%", "_%_", "A__", "%_ "})
      for (int32_t op : {15, 16}) {
        const std::string name = "V" + std::to_string(column - 1);
        const std::string where =
            name + (op == 15 ? " LIKE '" : " NOT LIKE '") + std::string(pattern) + "'";
        SCOPED_TRACE(where);
        const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, pattern, {}}}), 0);
        const std::vector<std::string> found = SortedKeys(IntegerColumn(session(), h, 1, 400));
        EXPECT_EQ(found, want);
        ASSERT_EQ(session().Commit(), 0);
        ASSERT_EQ(Run(session(), "CREATE VIEW SYSADM.L2Y_WV (K, X) AS SELECT K, " + name +
                                     " FROM SYSADM.L2Y_W WHERE " + where),
                  0);
        ASSERT_EQ(session().Commit(), 0);
        const client::SqlOutcome o =
            client::RunSql(&session(), "SELECT K FROM SYSADM.L2Y_WV ORDER BY K");
        ASSERT_EQ(o.status, 0);
        std::vector<std::string> by_sql;
        for (const auto& r : o.rows) by_sql.push_back(r[0].ToString());
        EXPECT_EQ(by_sql, want);
        ASSERT_EQ(session().Commit(), 0);
        const int32_t v = Open(session(), "SYSADM.L2Y_WV");
        ASSERT_NE(v, 0);
        ASSERT_EQ(Search(session(), v, {}).Word(3), 0);
        const std::vector<std::string> viewed = SortedKeys(IntegerColumn(session(), v, 1, 400));
        EXPECT_EQ(viewed, want);
        differing += (found != want) + (by_sql != want) + (viewed != want);
        EXPECT_EQ(Handle(session(), 2, 6, v).Word(3), 0);
        ASSERT_EQ(Run(session(), "DROP VIEW SYSADM.L2Y_WV"), 0);
        ASSERT_EQ(session().Commit(), 0);
      }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Texts and numbers written (23 mode 1) into VARCHAR columns of widths 1
// to 3: a value whose characters
// past the width are blanks is kept cut to the width, SQL reading the
// same text and length; one with other characters there, or a number of
// more characters than the width (a sign counted), is refused -10311 with
// nothing written, as SQL refuses the same text. 12 reads each kept value
// back blank padded.
TEST_F(Level2VaryingWidthsTest, ValuesAtAndPastShortWidthsKeepOrRefuse) {
  Run(session(), "DROP TABLE SYSADM.L2Y_W");
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.L2Y_W (K INT PRIMARY KEY, V1 VARCHAR(1), "
                "V2 VARCHAR(2), V3 VARCHAR(3))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), "SYSADM.L2Y_W");
  ASSERT_NE(h, 0);
  struct Value {
    Entry e;           // the column number set per column
    std::string text;  // as a text: the value's characters
  };
  const std::vector<Value> values = {
      {{0, kCharacter, 0, 0, ""}, ""},         {{0, kCharacter, 1, 0, "A"}, "A"},
      {{0, kCharacter, 2, 0, "A "}, "A "},     {{0, kCharacter, 2, 0, "AB"}, "AB"},
      {{0, kCharacter, 3, 0, "AB "}, "AB "},   {{0, kCharacter, 3, 0, "A B"}, "A B"},
      {{0, kCharacter, 3, 0, "ABC"}, "ABC"},   {{0, kCharacter, 5, 0, "ABC  "}, "ABC  "},
      {{0, kCharacter, 4, 0, "ABCD"}, "ABCD"}, {{0, kCharacter, 4, 0, "%_ \t"}, "%_ \t"},
      {{0, kInteger, 4, 0, Int4(7)}, "7"},     {{0, kInteger, 4, 0, Int4(-7)}, "-7"},
      {{0, kInteger, 4, 0, Int4(12)}, "12"},   {{0, kInteger, 4, 0, Int4(-12)}, "-12"},
      {{0, kInteger, 4, 0, Int4(123)}, "123"}, {{0, kInteger, 4, 0, Int4(1234)}, "1234"},
      {{0, kInteger, 4, 0, Int4(0)}, "0"}};
  int32_t k = 0;
  for (int32_t column = 2; column <= 4; ++column) {
    const size_t width = size_t(column - 1);
    const std::string name = "V" + std::to_string(width);
    for (const Value& v : values) {
      SCOPED_TRACE(name + " [" + v.text + "]");
      ++k;
      Entry e = v.e;
      e.column = column;
      const Message m = ListWrite(session(), h, 1, {{1, kInteger, 4, 0, Int4(k)}, e});
      const bool fits =
          v.text.find_last_not_of(' ') == std::string::npos || v.text.find_last_not_of(' ') < width;
      const std::string kept = v.text.substr(0, std::min(width, v.text.size()));
      EXPECT_EQ(m.Word(3), fits ? 0 : kCharactersLostReply) << m.Word(4);
      EXPECT_EQ(m.Word(4), fits ? 0 : kCharactersLost);
      ASSERT_EQ(session().Commit(), 0);
      // SQL takes and refuses the same text alike.
      const std::string insert = "INSERT INTO SYSADM.L2Y_W (K, " + name + ") VALUES (" +
                                 std::to_string(10000 + k) + ", '" + v.text + "')";
      EXPECT_EQ(Run(session(), insert), fits ? 0 : kCharactersLost) << insert;
      ASSERT_EQ(session().Rollback(), 0);
      const client::SqlOutcome o =
          client::RunSql(&session(), "SELECT " + name + ", CHAR_LENGTH(" + name +
                                         ") FROM SYSADM.L2Y_W WHERE K = " + std::to_string(k));
      ASSERT_EQ(o.status, 0);
      ASSERT_EQ(session().Commit(), 0);
      ASSERT_EQ(o.rows.size(), fits ? 1u : 0u);
      if (!fits) continue;
      EXPECT_EQ(o.rows[0][1].ToString(), std::to_string(kept.size()));
      EXPECT_EQ(o.rows[0][0].ToString().substr(0, kept.size()), kept);
      // Read back by 12 through the read list, blank padded to 6 bytes.
      EXPECT_GE(SetReadList(session(), h, {1, column}), 0);
      ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(k)}}).Word(3), 0);
      std::vector<std::string> read;
      ASSERT_EQ(Read(session(), h, {{1, kInteger, 4, 0, ""}, {column, kCharacter, 6, 0, ""}}, &read)
                    .Word(3),
                0);
      EXPECT_EQ(read[1], kept + std::string(6 - kept.size(), ' '));
    }
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

}  // namespace level2_rows
