// Condition values (33) shorter than, as long as and longer than their
// column, over a real socket and a real login: every operator with a value
// on a CHAR(6) and a VARCHAR(6) column, values whose characters past the
// column are blanks or others, below and above the rows' texts, finds the
// rows SQL's SELECT finds with the same test (the comparisons and LIKE)
// and the rows SQLite finds with the text tests' reading of the whole value
// (BW NB CO NC on a fixed column's text without its trailing blanks, LIKE
// on its padded text); many tests naming one long value answer as one of
// them does; a condition past what a handle keeps, or compiling more
// pattern bytes than that, is refused and the handle serves on; many LIKE
// entries within the bound find what SQL finds.
#include <array>
#include <random>
#include <string>
#include <vector>

#include "request/level2/tests/level2_client.h"

namespace level2_rows {

namespace {

constexpr int32_t kBegins = 3, kNotBegins = 10, kContains = 11, kNotContains = 12;
constexpr int32_t kLike = 15, kNotLike = 16;

bool TextTest(int32_t op) {
  return op == kBegins || (op >= kNotBegins && op <= kNotContains);
}

}  // namespace

class Level2ConditionValuesTest : public Level2RowsTest {
 protected:
  static constexpr const char* kTable = "SYSADM.EA_COND";
  static constexpr const char* kWide = "SYSADM.EA_WIDE";

  void TearDown() override {
    session().Rollback();
    for (const char* t : {kTable, kWide}) {
      Run(session(), std::string("DROP TABLE ") + t);
      session().Commit();
    }
    Level2RowsTest::TearDown();
  }
  // The table's rows, C and V alike, key k the text texts[k - 1], a last
  // row of nulls; the model holds C without its trailing blanks (CT), C
  // padded to six (CP) and V.
  void Fill(const std::vector<std::string>& texts, SqliteModel* model) {
    Run(session(), std::string("DROP TABLE ") + kTable);
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Run(session(), std::string("CREATE TABLE ") + kTable +
                                 " (K INT PRIMARY KEY, C CHAR(6), V VARCHAR(6))"),
              0);
    bool ok = false;
    model->Run("PRAGMA case_sensitive_like = ON", &ok);
    ASSERT_TRUE(ok);
    model->Run("CREATE TABLE T (K INTEGER PRIMARY KEY, CT TEXT, CP TEXT, V TEXT)", &ok);
    ASSERT_TRUE(ok);
    for (size_t k = 0; k <= texts.size(); ++k) {
      const std::string key = std::to_string(k + 1);
      if (k == texts.size()) {
        ASSERT_EQ(Run(session(),
                      std::string("INSERT INTO ") + kTable + " VALUES (" + key + ", NULL, NULL)"),
                  0);
        model->Run("INSERT INTO T VALUES (" + key + ", NULL, NULL, NULL)", &ok);
        ASSERT_TRUE(ok);
        break;
      }
      const std::string& t = texts[k];
      std::string trimmed = t;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      ASSERT_EQ(Run(session(), std::string("INSERT INTO ") + kTable + " VALUES (" + key + ", '" +
                                   t + "', '" + t + "')"),
                0);
      model->Run("INSERT INTO T VALUES (" + key + ", '" + trimmed + "', '" + t +
                     std::string(6 - t.size(), ' ') + "', '" + t + "')",
                 &ok);
      ASSERT_TRUE(ok);
    }
    ASSERT_EQ(session().Commit(), 0);
  }
  int32_t Condition(int32_t h, const std::vector<Cond>& top, int32_t* kernel = nullptr) {
    const Message m = Exchange(session(), ConditionMessage(session().usr(), h, top));
    if (kernel != nullptr) *kernel = m.Word(4);
    return m.Word(3);
  }
  // Code 33 on handle h with `entries` tests `op` on `column` all naming
  // the bytes of `value`, written once into the area (as a client may point
  // its entries): entry k names them from byte k * step on.
  Message OneValueTests(int32_t h, int32_t op, int32_t column, const std::string& value,
                        size_t entries, int32_t step = 0) {
    std::vector<Cond> tests(entries, Cond{op, column, kCharacter, "", {}});
    tests[0].value = value;
    Area a = ConditionArea(tests);
    const int32_t first = a.first;
    for (size_t k = 1; k < tests.size(); ++k) {
      const size_t e = size_t(first) + 13 * k;
      const int32_t skip = step * static_cast<int32_t>(k);
      a.words[e + 4] = a.words[size_t(first) + 4] - skip;
      a.words[e + 6] = a.words[size_t(first) + 6] + skip;
    }
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, first);
    return Exchange(session(), m);
  }
};

// Each operator with each value on each column: the interface's rows are
// SQL's (comparisons, LIKE) and SQLite's (the text tests; LIKE too).
TEST_F(Level2ConditionValuesTest, ValuesAroundTheColumnsLengthFindWhatSqlFinds) {
  SqliteModel model;
  Fill({"ABCDEF", "ABC", "ABCDE", "ABCDEE", "ABCDEG", "", "ZZZZZZ", "AB CD ", "A", " ", "ABCDE "},
       &model);
  const std::string blanks(300, ' ');
  const std::vector<std::string> values = {
      // shorter than the column
      "", "A", "ABC", "ABCDE", "AB CD", "B", "AB%", "%D%",
      // as long as it
      "ABCDEF", "ZZZZZZ", "AB CD ", "ABCDE ", "A%E_%_", "______", "%%%%%F",
      // longer: blanks past it, near and far
      "ABCDEF ", "ABCDEF" + blanks, "ABC" + blanks, "ABCDE " + blanks,
      // longer: characters other than blanks past it, above and below the
      // column's padding, right behind it or after blanks
      "ABCDEFA", "ABCDEF!", "ABCDEF\t", "ABCDEF" + blanks + "A", "ABCDEE" + std::string(300, 'Z'),
      "ABCDEF" + std::string(300, 'Z'), "ZZZZZZZ", "A" + std::string(299, '%'), std::string(7, '_'),
      "%" + std::string(7, '_') + "%", std::string(200, '%') + "F", "%A%B%C%D%E%F%",
      "%A%B%C%D%E%F%G%"};
  const int32_t ops[] = {1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
  const char* const sql_ops[] = {"", " = ", "", "", " >= ", " > ", " <= ", " < ", " <> "};
  const int32_t h = Open(session(), kTable);
  ASSERT_NE(h, 0);
  int differing = 0;
  for (const int32_t column : {2, 3}) {
    const std::string name = column == 2 ? "C" : "V";
    for (const std::string& value : values)
      for (const int32_t op : ops) {
        const bool like = op >= 13;
        // The model's reading: the text tests take a fixed column's text
        // without its trailing blanks, LIKE its padded one.
        const std::string model_column = column == 3 ? "V" : like ? "CP" : "CT";
        std::string sql;
        if (like) sql = name + (op % 2 == 1 ? " LIKE '" : " NOT LIKE '") + value + "'";
        if (op <= 8 && op != kBegins) sql = name + sql_ops[op] + "'" + value + "'";
        const std::string trace = std::to_string(op) + " on " + name + " with '" +
                                  value.substr(0, 12) + "' (" + std::to_string(value.size()) + ")";
        SCOPED_TRACE(trace);
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, value, {}}}), 0);
        const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
        if (!sql.empty()) {
          const std::vector<std::string> want = SqlKeys(session(), kTable, sql);
          ASSERT_EQ(session().Commit(), 0);
          EXPECT_EQ(found, want) << sql;
          differing += found != want;
        }
        if (TextTest(op) || like) {
          const std::string where = TestSql(op, model_column, "'" + value + "'", value.size());
          const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
          EXPECT_EQ(found, want) << where.substr(0, 60);
          differing += found != want;
        }
      }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Tests of every text operator all naming the bytes of one value far
// longer than the column (entries pointing into one value area, as a
// client may send them): each group of them finds what its first test
// alone finds, and what SQLite finds.
TEST_F(Level2ConditionValuesTest, ManyTestsOfOneLongValueAnswerAsOneOfThem) {
  SqliteModel model;
  Fill({"ABCDEF", "ABC", "", "AB CD ", "ZZZZZZ"}, &model);
  const int32_t h = Open(session(), kTable);
  ASSERT_NE(h, 0);
  for (const std::string& value : {"ABC" + std::string(40000, ' '), "ABC" + std::string(40000, 'Z'),
                                   std::string(40000, '%') + "F", "A" + std::string(40000, '%')}) {
    for (const int32_t op : {kBegins, kNotBegins, kContains, kNotContains, 13, 14, kLike, kNotLike})
      for (const int32_t column : {2, 3}) {
        const std::string model_column = column == 3 ? "V" : op >= 13 ? "CP" : "CT";
        SCOPED_TRACE(std::to_string(op) + " on " + model_column + " with '" + value.substr(0, 4) +
                     "...' (" + std::to_string(value.size()) + ")");
        // Each operand is written in full once; 200 tests name it.
        const Message m = OneValueTests(h, op, column, value, 200);
        ASSERT_EQ(m.Word(3), 0) << m.Word(4);
        const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
        EXPECT_EQ(
            found,
            ModelKeys(model, "T", TestSql(op, model_column, "'" + value + "'", value.size()), "K"));
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, value, {}}}), 0);
        EXPECT_EQ(ByNumber(IntegerColumn(session(), h, 1, 50)), found);
      }
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A condition whose kept values pass what a handle keeps (16 MB: 6000
// tests of a CHAR(3000) column keep its 3001 stored bytes each) is
// refused -84 (-19078 behind it) whole; the handle's next condition and
// reads serve as before.
TEST_F(Level2ConditionValuesTest, AConditionPastWhatAHandleKeepsIsRefusedWhole) {
  Run(session(), std::string("DROP TABLE ") + kWide);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(
      Run(session(), std::string("CREATE TABLE ") + kWide + " (K INT PRIMARY KEY, W CHAR(3000))"),
      0);
  for (const char* row : {"(1, 'A')", "(2, 'B')", "(3, NULL)"})
    ASSERT_EQ(Run(session(), std::string("INSERT INTO ") + kWide + " VALUES " + row), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), kWide);
  ASSERT_NE(h, 0);
  const Cond not_b{8, 2, kCharacter, "B", {}};
  int32_t kernel = 0;
  EXPECT_EQ(Condition(h, std::vector<Cond>(6000, not_b), &kernel), kBadRequest);
  EXPECT_EQ(kernel, -19078);
  // The refused condition left none: every row is read.
  EXPECT_EQ(IntegerColumn(session(), h, 1, 10), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_EQ(Condition(h, std::vector<Cond>(20, not_b)), 0);
  EXPECT_EQ(IntegerColumn(session(), h, 1, 10), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A request of many LIKE entries all naming one long pattern, or offsets
// into it, compiles no more pattern bytes than a condition may keep: it is
// refused -84 (-19078 behind it) after the first few, not scanned once per
// entry, and the handle serves on with no condition.
TEST_F(Level2ConditionValuesTest, ManyEntriesNamingOneLongPatternAreRefusedBeforeTheyAreScanned) {
  SqliteModel model;
  Fill({"ABCDEF", "ABC", "", "F"}, &model);
  const size_t long_length = size_t{4} << 20;
  struct Case {
    std::string pattern;
    bool offsets;  // the entries name offsets into the pattern, else all of it
  };
  const std::vector<Case> cases = {{std::string(long_length, '%') + "F", false},
                                   {"A" + std::string(long_length, '%'), false},
                                   {std::string(long_length, '%') + "F", true},
                                   {std::string(long_length, 'A'), true}};
  for (const Case& c : cases)
    for (const int32_t op : {13, kNotLike}) {
      SCOPED_TRACE(std::to_string(op) + " on '" + c.pattern.substr(0, 2) + "...'" +
                   (c.offsets ? " at offsets" : ""));
      const int32_t h = Open(session(), kTable);
      ASSERT_NE(h, 0);
      // 3000 entries: unbounded, they would compile some 12 GB.
      const Message m = OneValueTests(h, op, 2, c.pattern, 3000, c.offsets ? 4 : 0);
      EXPECT_EQ(m.Word(3), kBadRequest);
      EXPECT_EQ(m.Word(4), -19078);
      EXPECT_EQ(IntegerColumn(session(), h, 1, 10),
                (std::vector<std::string>{"1", "2", "3", "4", "5"}));
      EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    }
}

// Comparisons read the whole value they name (the blanks past a CHAR
// column's length decide nothing, yet are looked at): many entries naming
// one value of 4 MB, mostly blanks, are refused as the patterns are.
TEST_F(Level2ConditionValuesTest, ManyComparisonsOfOneLongValueAreRefusedBeforeTheyAreRead) {
  SqliteModel model;
  Fill({"ABCDEF", "ABC", "", "F"}, &model);
  const std::string value = "ABC" + std::string(size_t{4} << 20, ' ');
  for (const int32_t op : {1, 5, 8}) {
    SCOPED_TRACE(op);
    const int32_t h = Open(session(), kTable);
    ASSERT_NE(h, 0);
    const Message m = OneValueTests(h, op, 2, value, 3000);
    EXPECT_EQ(m.Word(3), kBadRequest);
    EXPECT_EQ(m.Word(4), -19078);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  }
}

// Conditions of many LIKE entries within the bound: a group of distinct
// patterns under further NOT LIKE tests finds what SQL's SELECT finds, and
// entries naming one 1 MB pattern are taken up to the 16 MB the pattern
// bytes compiled are held to (15 of them) and refused one past it.
TEST_F(Level2ConditionValuesTest, ManyLikeEntriesWithinTheBoundFindWhatSqlFinds) {
  SqliteModel model;
  Fill({"ABCDEF", "ABC", "", "AB CD ", "ZZZZZZ", "F", "BCF", "A F", "ABCDE", "CAB"}, &model);
  const int32_t h = Open(session(), kTable);
  ASSERT_NE(h, 0);
  const std::vector<std::string> any = {"A%",  "%F",   "_B%", "%C_",  "Z_____", "",
                                        "%D%", "A__%", "C%B", "%%%F", "___"};
  const std::vector<std::string> none = {"%E", "%Z%", "A_F%"};
  for (const int32_t column : {2, 3}) {
    const std::string name = column == 2 ? "C" : "V";
    SCOPED_TRACE(name);
    Cond group{0, 0, 0, "", {}};
    std::string sql = "(";
    for (const std::string& p : any) {
      group.kids.push_back(Cond{kLike, column, kCharacter, p, {}});
      sql += (sql.size() > 1 ? " OR " : "") + name + " LIKE '" + p + "'";
    }
    sql += ")";
    std::vector<Cond> top = {group};
    for (const std::string& p : none) {
      top.push_back(Cond{kNotLike, column, kCharacter, p, {}});
      sql += " AND " + name + " NOT LIKE '" + p + "'";
    }
    ASSERT_EQ(Condition(h, top), 0);
    const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
    EXPECT_EQ(found, SqlKeys(session(), kTable, sql)) << sql;
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_FALSE(found.empty());
  }
  // Each entry compiles the 1 MB pattern and its shorter form "%F".
  const std::string pattern = std::string((size_t{1} << 20) - 1, '%') + "F";
  const std::vector<std::string> ends_in_f = SqlKeys(session(), kTable, "V LIKE '%F'");
  ASSERT_EQ(session().Commit(), 0);
  for (const auto& [entries, status] : std::vector<std::pair<size_t, int32_t>>{
           {1, 0}, {15, 0}, {16, kBadRequest}}) {
    SCOPED_TRACE(entries);
    const Message m = OneValueTests(h, kLike, 3, pattern, entries);
    ASSERT_EQ(m.Word(3), status) << m.Word(4);
    if (status == 0)
      EXPECT_EQ(ByNumber(IntegerColumn(session(), h, 1, 50)), ends_in_f);
    else
      EXPECT_EQ(m.Word(4), -19078);
  }
}

// Random texts around the columns' room, every text test and LIKE alone
// and in groups of any and all (nulls among the rows, trailing blanks and
// "%" "_" among rows and values): the rows read are SQLite's for the whole
// values, and the comparisons' rows SQL's SELECT's.
TEST_F(Level2ConditionValuesTest, FaRandomValuesAroundTheRoomFindTheWholeValuesRows) {
  std::mt19937 random(20261215);
  const std::string alphabet = "AB _%";
  auto text = [&](size_t most) {
    std::string t(size_t(random() % (most + 1)), ' ');
    for (char& ch : t) ch = alphabet[random() % alphabet.size()];
    return t;
  };
  std::vector<std::string> rows;
  for (int k = 0; k < 24; ++k) rows.push_back(text(6));
  SqliteModel model;
  Fill(rows, &model);
  const int32_t h = Open(session(), kTable);
  ASSERT_NE(h, 0);
  const int32_t text_ops[] = {2, 3, 9, 10, 11, 12, 13, 14, 15, 16};
  const char* const sql_ops[] = {"", " = ", "", "", " >= ", " > ", " <= ", " < ", " <> "};
  // The model's form of a test: a fixed column's text tests read its text
  // without trailing blanks, its LIKE its padded text.
  auto model_test = [&](const Cond& c) {
    const bool like = c.op >= 13;
    const std::string col = c.column == 3 ? "V" : like ? "CP" : "CT";
    return TestSql(c.op, col, "'" + c.value + "'", c.value.size());
  };
  int differing = 0;
  for (int round = 0; round < 160; ++round) {
    std::vector<Cond> top;
    std::string where;
    const int32_t group = round % 3 == 0 ? 0 : round % 3 == 1 ? -1 : 1;
    const int members = group == 1 ? 1 : 2 + int(random() % 2);
    std::vector<Cond> tests;
    for (int m = 0; m < members; ++m) {
      Cond c{text_ops[random() % std::size(text_ops)], int32_t(2 + random() % 2), kCharacter,
             text(10), {}};
      if (c.op == 2 || c.op == 9) c.value.clear();
      tests.push_back(c);
      where += (m > 0 ? (group == 0 ? " OR " : " AND ") : "") + model_test(c);
    }
    if (group == 1)
      top = tests;
    else
      top = {Cond{group, 0, 0, "", tests}};
    SCOPED_TRACE(where);
    int32_t kernel = 0;
    ASSERT_EQ(Condition(h, top, &kernel), 0) << kernel;
    const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
    const std::vector<std::string> want = ModelKeys(model, "T", "(" + where + ")", "K");
    EXPECT_EQ(found, want);
    differing += found != want;
  }
  for (int round = 0; round < 80; ++round) {
    const int32_t op = std::array<int32_t, 6>{1, 4, 5, 6, 7, 8}[random() % 6];
    const int32_t column = int32_t(2 + random() % 2);
    std::string value = text(10);
    for (char& ch : value)
      if (ch == '%' || ch == '_') ch = 'C';
    const std::string name = column == 2 ? "C" : "V";
    const std::string sql = name + sql_ops[op] + "'" + value + "'";
    SCOPED_TRACE(sql);
    ASSERT_EQ(Condition(h, {{op, column, kCharacter, value, {}}}), 0);
    const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
    const std::vector<std::string> want = SqlKeys(session(), kTable, sql);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(found, want);
    differing += found != want;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

}  // namespace level2_rows
