// The record interface over VARCHAR columns, whose records hold a value's
// characters blank padded and its length behind them: searches by values
// (30) and by conditions (33) find the rows SQLite finds over the same
// values (trailing blanks a value's own, the empty text, a character below
// the blank, a value longer than the column, nulls), along a plain index,
// a descending one and none; values written (34) keep the length SQL
// reads, and read back (12) they are their characters blank padded.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/tests/level2_client.h"

namespace level2_rows {

namespace {

// The table's columns by number: V under an index, D under a descending
// one, P under none.
constexpr int32_t kVK = 1, kVV = 2, kVD = 3, kVP = 4;
const char* const kVaryingNames[] = {"", "K", "V", "D", "P"};
constexpr int32_t kVaryingRows = 48;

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
    Run(session(), "DROP TABLE SYSADM.L2Y_T");
    session().Commit();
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
// reads the client's text, cut to the column, its blanks included; a
// number is its digits. 12 reads each back blank padded to the target,
// and a search finds each by its own length.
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
                                     {103, {kVV, kCharacter, 8, 0, "ABCDEFGH"}, "ABCDEF"},
                                     {104, {kVV, kCharacter, 3, 0, " X "}, " X "},
                                     {105, {kVV, kInteger, 4, 0, Int4(42)}, "42"},
                                     {106, {kVV, kCharacter, 7, 0, "ABCDEF "}, "ABCDEF"}};
  for (const Written& w : rows) {
    const Message m = Write(session(), h, 1, {{kVK, kInteger, 4, 0, Int4(w.k)}, w.v});
    ASSERT_EQ(m.Word(3), 0) << w.k << " " << m.Word(4);
  }
  ASSERT_EQ(session().Commit(), 0);
  // The update: 104's value made shorter.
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

}  // namespace level2_rows
