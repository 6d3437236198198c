// LIKE patterns of the record interface against SQLite and against SQL's
// own LIKE over the same table: code 33's operators 15 and 16 on VARCHAR
// columns whose length fields take one, two and three bytes, texts holding
// '%', '_', blanks and lower case, patterns of wildcards only and patterns
// longer than the column; NOT LIKE the complement, nulls in neither. And
// what reads meet while a load is open.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "du/pattern_programs.h"
#include "request/level2/tests/level2_client.h"

namespace level2_rows {

class Level2PatternsTest : public Level2RowsTest {
 protected:
  void TearDown() override {
    session().Rollback();
    for (const char* sql :
         {"DROP VIEW SYSADM.L2P_VW", "DROP TABLE SYSADM.L2P_T", "DROP TABLE SYSADM.L2P_LOAD",
          "DROP VIEW SYSADM.LK_VW", "DROP TABLE SYSADM.LK_T", "DROP TABLE SYSADM.LK_CHECKED",
          "DROP TABLE SYSADM.AL_CHK", "DROP DOMAIN SYSADM.AL_DOM", "DROP TABLE SYSADM.AL_T",
          "DROP TABLE SYSADM.LZ_LONG"}) {
      Run(session(), sql);
      session().Commit();
    }
    Level2RowsTest::TearDown();
  }
  int32_t Condition(int32_t h, const std::vector<Cond>& top) {
    return Exchange(session(), ConditionMessage(session().usr(), h, top)).Word(3);
  }
  // The view `view` (K, X) of `query` read through the interface (30 with
  // no values, then 12): the keys of its rows in number order; the view is
  // dropped after. *by_sql: the keys SQL's SELECT of the view finds.
  std::vector<std::string> ThroughView(const std::string& view, const std::string& query,
                                       std::vector<std::string>* by_sql = nullptr) {
    std::vector<std::string> keys;
    EXPECT_EQ(Run(session(), "CREATE VIEW " + view + " (K, X) AS " + query), 0);
    EXPECT_EQ(session().Commit(), 0);
    if (by_sql != nullptr) *by_sql = SqlKeys(session(), view, "K > 0");
    EXPECT_EQ(session().Commit(), 0);
    if (const int32_t v = Open(session(), view); v != 0) {
      EXPECT_EQ(Search(session(), v, {}).Word(3), 0);
      keys = ByNumber(IntegerColumn(session(), v, 1, 50));
      EXPECT_EQ(Handle(session(), 2, 6, v).Word(3), 0);
    }
    EXPECT_EQ(Run(session(), "DROP VIEW " + view), 0);
    EXPECT_EQ(session().Commit(), 0);
    return keys;
  }
};

// Columns V VARCHAR(6), W VARCHAR(300), L VARCHAR(1000); rows of random
// texts over 'A', 'a', '%', '_' and the blank (long ones of 'X' with those
// strewn in, a trailing blank among them) and a row of nulls. 33's rows
// are SQLite's (its LIKE case sensitive) and SQL's SELECT's.
TEST_F(Level2PatternsTest, PatternsOnVaryingColumnsFindWhatTheModelAndSqlFind) {
  const std::string table = "SYSADM.L2P_T";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, V VARCHAR(6), W VARCHAR(300), "
                               "L VARCHAR(1000))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("PRAGMA case_sensitive_like = ON", &ok);
  ASSERT_TRUE(ok);
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT, W TEXT, L TEXT)", &ok);
  ASSERT_TRUE(ok);
  std::mt19937 rng(4912);
  const std::string alphabet = "Aa%_ ";
  auto text = [&](size_t n) {
    std::string t;
    for (size_t k = 0; k < n; ++k) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  // Short texts of the alphabet, or long ones of 'X' near `most`.
  auto wide = [&](size_t most) {
    const size_t n = rng() % 3 == 0 ? rng() % 6 : most - rng() % 12;
    if (n < 6) return text(n);
    std::string t(n, 'X');
    for (int k = 0; k < 3; ++k) t[rng() % n] = alphabet[rng() % alphabet.size()];
    if (rng() % 3 == 0) t[n - 1] = ' ';
    return t;
  };
  constexpr int32_t kRows = 90;
  for (int32_t k = 1; k <= kRows + 1; ++k) {
    std::string values = std::to_string(k);
    values += k > kRows ? ", NULL, NULL, NULL"
                        : ", '" + text(rng() % 7) + "', '" + wide(300) + "', '" + wide(1000) + "'";
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + values + ")"), 0) << values;
    model.Run("INSERT INTO T VALUES (" + values + ")", &ok);
    ASSERT_TRUE(ok) << values;
  }
  ASSERT_EQ(session().Commit(), 0);
  const std::vector<std::string> patterns = {
      "",    "%",     "%%",  "%%%",   "_",     "_%",    "%_",
      "_%_", "%_%",   "__%", "%__",   "%A%",   "A%",    "%A",
      "A%A", "%a%",   "a%",  "A",     "A ",    "A  ",   "% ",
      " %",  "% %",   "%_ ", "____",  "_____", "%%A%%", "_A%",
      "%A_", "%____", "A%_", "%%_%%", "%\\%",  "%_%%_", std::string(40, '%')};
  const std::vector<std::string> long_patterns = {
      std::string(20, 'X') + "%",
      "%" + std::string(250, 'X') + "%",
      "%X%X%X%X%X%_",
      "%" + std::string(290, '_'),
      std::string(300, '_'),
      std::string(301, '_') + "%",
      std::string(299, '_') + "%",
      "%" + std::string(200, 'X') + "%" + std::string(90, 'X') + "%",
      "%" + std::string(990, '_') + "%",
      "%" + std::string(500, '_') + " "};
  const char* const names[] = {"", "K", "V", "W", "L"};
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  int differing = 0;
  for (int32_t column : {2, 3, 4}) {
    std::vector<std::string> all = patterns;
    if (column >= 3) all.insert(all.end(), long_patterns.begin(), long_patterns.end());
    for (const std::string& pattern : all)
      for (int32_t op : {15, 16}) {
        const std::string where =
            std::string(names[column]) + (op == 15 ? " LIKE '" : " NOT LIKE '") + pattern + "'";
        SCOPED_TRACE(where.substr(0, 80) + " (" + std::to_string(pattern.size()) + ")");
        const std::vector<std::string> want = ModelKeys(model, "T", where, "K");
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, pattern, {}}}), 0);
        const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 200));
        EXPECT_EQ(found, want);
        const std::vector<std::string> by_sql = SqlKeys(session(), table, where);
        EXPECT_EQ(by_sql, want);
        ASSERT_EQ(session().Commit(), 0);
        differing += (found != want) + (by_sql != want);
      }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A CHAR(4) column: 33's LIKE and NOT LIKE (15, 16) find the rows SQL's
// SELECT finds with the same pattern, and the rows a view of that
// condition serves through the interface (the view's program tests the
// column's whole value, its pad blanks included, as SQL does).
TEST_F(Level2PatternsTest, PatternsOnAFixedColumnFindWhatSqlFinds) {
  const std::string table = "SYSADM.L2P_T";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table + " (K INT PRIMARY KEY, C CHAR(4))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const std::vector<std::string> texts = {"",   "A", "A ",  "AA",   " A",
                                          "A_", "%", "A%A", "AAAA", "_  A"};
  int32_t k = 0;
  for (const std::string& t : texts)
    ASSERT_EQ(Run(session(),
                  "INSERT INTO " + table + " VALUES (" + std::to_string(++k) + ", '" + t + "')"),
              0);
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(++k) + ", NULL)"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const std::vector<std::string> patterns = {"A", "%A", "A_", "A%",  "____", "___",
                                             "%", "",   "% ", "_%_", "A ",   "%A%"};
  std::vector<std::string> wheres;
  for (const std::string& pattern : patterns)
    for (const char* like : {" LIKE '", " NOT LIKE '"})
      wheres.push_back("C" + std::string(like) + pattern + "'");
  int differing = 0;
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  for (size_t n = 0; n < wheres.size(); ++n) {
    SCOPED_TRACE(wheres[n]);
    const std::vector<std::string> want = SqlKeys(session(), table, wheres[n]);
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Condition(h, {{n % 2 == 0 ? 15 : 16, 2, kCharacter, patterns[n / 2], {}}}), 0);
    const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
    EXPECT_EQ(found, want);
    differing += found != want;
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const std::string& where : wheres) {
    SCOPED_TRACE(where);
    const std::vector<std::string> want = SqlKeys(session(), table, where);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(ThroughView("SYSADM.L2P_VW", "SELECT K, C FROM " + table + " WHERE " + where), want);
  }
  EXPECT_EQ(differing, 0);
}

// LIKE4 patterns in a table's check, kept as rows of the record
// interface's own tests: the interface's write (23 mode 1) and SQL's
// INSERT take and refuse the same texts (-10103 behind -37 for the
// interface); and in a view's condition: the interface reads through the
// view the rows SQL's SELECT of it finds.
TEST_F(Level2PatternsTest, ALikeFourChecksRowsRefuseWhatSqlRefuses) {
  const std::string table = "SYSADM.L2P_T";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, W VARCHAR(6), "
                               "CHECK (W LIKE4 'A*' OR W LIKE4 'B%' OR W LIKE4 'C?'))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  int32_t k = 0;
  int differing = 0;
  for (const char* v : {"A*", "AB", "A", "A%", "AXY", "B%", "BC", "B", "C?", "CD", "C", "D"}) {
    SCOPED_TRACE(v);
    ++k;
    const Message m = ListWrite(
        session(), h, 1,
        {{1, kInteger, 4, 0, Int4(k)}, {2, kCharacter, int32_t(std::string(v).size()), 0, v}});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t by_sql = Run(session(), "INSERT INTO " + table + " VALUES (" +
                                              std::to_string(100 + k) + ", '" + v + "')");
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(m.Word(4), by_sql) << m.Word(3);
    differing += m.Word(4) != by_sql;
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  // A view of LIKE4 tests: the rows the interface reads through it are
  // those SQL's SELECT of the view finds.
  for (const char* test : {"W LIKE4 'A*'", "W LIKE4 'B%'", "W NOT LIKE4 'C?'"}) {
    SCOPED_TRACE(test);
    std::vector<std::string> want;
    const std::vector<std::string> got =
        ThroughView("SYSADM.L2P_VW", "SELECT K, W FROM " + table + " WHERE " + test, &want);
    EXPECT_EQ(got, want);
    differing += got != want;
  }
  EXPECT_EQ(differing, 0);
}

// One reading of a pattern on every road: a CHAR(6) column C and a
// VARCHAR(6) column V of random texts over "Aa%_ " (a row of nulls among
// them), random patterns over "A%_ " and a few written out. 33's LIKE4
// and LIKE operators (13-16), SQL's LIKE4 and LIKE, and a view of the test
// read through the interface all find the rows SQLite's case-sensitive
// LIKE finds over C's text padded to its six characters (PostgreSQL 15
// matches a char(6) so, its pad blanks among the characters) and over V's
// text as written.
TEST_F(Level2PatternsTest, LikeAndLikeFourFindOneSetOfRowsOnEveryRoad) {
  const std::string table = "SYSADM.LK_T";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(
      Run(session(), "CREATE TABLE " + table + " (K INT PRIMARY KEY, C CHAR(6), V VARCHAR(6))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("PRAGMA case_sensitive_like = ON", &ok);
  ASSERT_TRUE(ok);
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, C TEXT, V TEXT)", &ok);
  ASSERT_TRUE(ok);
  std::mt19937 rng(5707);
  auto text = [&](const std::string& alphabet, size_t most) {
    std::string t;
    for (size_t n = rng() % (most + 1); n > 0; --n) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  constexpr int32_t kRows = 40;
  for (int32_t k = 1; k <= kRows + 1; ++k) {
    const std::string c = text("Aa%_ ", 6), v = text("Aa%_ ", 6);
    const std::string ours = k > kRows ? "NULL, NULL" : "'" + c + "', '" + v + "'";
    const std::string padded =
        k > kRows ? "NULL, NULL" : "'" + c + std::string(6 - c.size(), ' ') + "', '" + v + "'";
    ASSERT_EQ(Run(session(),
                  "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + ours + ")"),
              0);
    model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", " + padded + ")", &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(session().Commit(), 0);
  std::vector<std::string> patterns = {"",       "%",      "A",     "A%",     "%A",  "______",
                                       "_____",  "%_____", "% ",    "%A ",    "A_%", "%%",
                                       "A     ", "_%_",    "% % %", "_______"};
  while (patterns.size() < 40) patterns.push_back(text("A%_ ", 7));
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  int differing = 0;
  for (size_t n = 0; n < patterns.size(); ++n) {
    const std::string& pattern = patterns[n];
    for (int32_t column : {2, 3})
      for (int32_t op : {13, 14, 15, 16}) {
        const std::string name = column == 2 ? "C" : "V";
        const std::string like = std::string(op % 2 == 0 ? " NOT" : "") +
                                 (op <= 14 ? " LIKE4 '" : " LIKE '") + pattern + "'";
        const std::string where = name + like;
        SCOPED_TRACE(where);
        const std::vector<std::string> want = ModelKeys(
            model, "T", name + (op % 2 == 0 ? " NOT LIKE '" : " LIKE '") + pattern + "'", "K");
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, pattern, {}}}), 0);
        const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
        EXPECT_EQ(found, want);
        const std::vector<std::string> by_sql = SqlKeys(session(), table, where);
        EXPECT_EQ(by_sql, want);
        ASSERT_EQ(session().Commit(), 0);
        differing += (found != want) + (by_sql != want);
        // A view of the test, for one pattern in four: its rows read
        // through the interface (the view's program) are the model's.
        if (n % 4 != 0) continue;
        const std::vector<std::string> through_view =
            ThroughView("SYSADM.LK_VW", "SELECT K, " + name + " FROM " + table + " WHERE " + where);
        EXPECT_EQ(through_view, want);
        differing += through_view != want;
      }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A table's check of LIKE4 and LIKE tests on a CHAR(4) column: the
// interface's write (23 mode 1) and SQL's INSERT take and refuse the same
// texts, the refusals -37 with -10103 behind it for the interface and
// -10103 for SQL, and what they take is what SQLite's LIKE takes over the
// text padded to four characters.
TEST_F(Level2PatternsTest, ChecksOfPatternsOnAFixedColumnTakeWhatSqlTakes) {
  const std::string table = "SYSADM.LK_CHECKED";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
  const std::string check = "C LIKE4 '_A%' OR C LIKE '%B ' OR C NOT LIKE4 '%  '";
  ASSERT_EQ(Run(session(),
                "CREATE TABLE " + table + " (K INT PRIMARY KEY, C CHAR(4), CHECK (" + check + "))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("PRAGMA case_sensitive_like = ON", &ok);
  ASSERT_TRUE(ok);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  int32_t k = 0;
  int differing = 0;
  for (const char* c : {"", "A", "BA", "BAX", "XB", "XB ", "B", "AB", "ABC", "ABCD", " A", "XAB",
                        "  B", "_A", "%B"}) {
    SCOPED_TRACE(c);
    ++k;
    const std::string padded = std::string(c) + std::string(4 - std::string(c).size(), ' ');
    const TextRows t = model.Run("SELECT '" + padded + "' LIKE '_A%' OR '" + padded +
                                     "' LIKE '%B ' OR '" + padded + "' NOT LIKE '%  '",
                                 &ok);
    ASSERT_TRUE(ok);
    const int32_t want = t.at(0).at(0) == "1" ? 0 : -10103;
    const Message m = ListWrite(
        session(), h, 1,
        {{1, kInteger, 4, 0, Int4(k)}, {2, kCharacter, int32_t(std::string(c).size()), 0, c}});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t by_sql = Run(session(), "INSERT INTO " + table + " VALUES (" +
                                              std::to_string(100 + k) + ", '" + c + "')");
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(m.Word(4), want) << m.Word(3);
    EXPECT_EQ(m.Word(3), want == 0 ? 0 : -37);
    EXPECT_EQ(by_sql, want);
    differing += (m.Word(4) != want) + (by_sql != want);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Reads while a load is open (34 mode 2 into a table of a databank without
// transactions): the first load took the table's rows into its runs, so
// the loading handle's reads, all and by key, find none of them nor the
// rows loaded; no other handle opens the table (-25, -16001 behind it) and
// no SELECT reads it, the loading session's own included (-16001); the
// sort builds them all back.
TEST_F(Level2PatternsTest, ReadsDuringALoadFindNoRowOfTheTable) {
  ASSERT_EQ(MakeDatabank("L2P_LOADRD", "l2p_loadrd.dbf").Word(3), 0);
  const std::string table = "SYSADM.L2P_LOAD";
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                               "RATE FLOAT) IN L2P_LOADRD"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  for (int32_t k : {10, 20, 30})
    ASSERT_EQ(
        Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'OLD', 1, 1)"),
        0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table, 2);
  ASSERT_NE(h, 0);
  EXPECT_EQ(ReadAll(session(), h).size(), 3u);
  for (int32_t k : {25, 5}) {
    const Message m = Write(session(), h, 2, RowEntries(k, "LOADED", k, 1));
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  }
  // The load is open.
  ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
  const std::vector<std::string> during = IntegerColumn(session(), h, 1, 20);
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(20)}}).Word(3), 0);
  const std::vector<std::string> by_key = IntegerColumn(session(), h, 1, 20);
  const client::SqlOutcome own =
      client::RunSql(&session(), "SELECT K FROM " + table + " ORDER BY K");
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  const Message opened = OpenReply(*other.session, table);
  const client::SqlOutcome o =
      client::RunSql(other.session.get(), "SELECT K FROM " + table + " ORDER BY K");
  other.session->Rollback();
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
  EXPECT_EQ(IntegerColumn(session(), h, 1, 20),
            std::vector<std::string>({"5", "10", "20", "25", "30"}));
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(during, std::vector<std::string>{});
  EXPECT_EQ(by_key, std::vector<std::string>{});
  EXPECT_EQ(opened.Word(3), -25);
  EXPECT_EQ(opened.Word(4), -16001);
  EXPECT_EQ(o.status, -16001) << o.rows.size();
  EXPECT_EQ(own.status, -16001) << own.rows.size();
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(DropDatabank("L2P_LOADRD").Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
}

// A domain's check and a table's check of LIKE and LIKE4 tests on CHAR(5)
// columns, met by the interface's insert (23 mode 1) and update (23 mode
// 4 on a row found by its key) and by SQL's INSERT and UPDATE: both take
// and refuse the same texts (-10102 a domain's check, -10103 the table's;
// -37 before it for the interface), the texts SQLite's LIKE takes over
// the value padded to five characters; "*" and "?" are no wildcards in
// either. A refused update leaves the row as it was.
TEST_F(Level2PatternsTest, AlUpdatesAndDomainsMeetPatternChecksAsSqlDoes) {
  for (const char* sql :
       {"CREATE DOMAIN SYSADM.AL_DOM AS CHAR(5) CHECK (VALUE LIKE4 '_A%' OR VALUE LIKE '%B  ' "
        "OR VALUE LIKE4 'A*?%')",
        "CREATE TABLE SYSADM.AL_CHK (K INT PRIMARY KEY, D SYSADM.AL_DOM, C CHAR(5), "
        "CHECK (C LIKE4 '%X' OR C LIKE 'Y%' OR C NOT LIKE '%   '))"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run("PRAGMA case_sensitive_like = ON", &ok);
  ASSERT_TRUE(ok);
  auto takes = [&](const std::string& padded, const std::string& test) {
    std::string sql = "SELECT " + test;
    for (size_t at; (at = sql.find('@')) != std::string::npos;)
      sql.replace(at, 1, "'" + padded + "'");
    const TextRows t = model.Run(sql, &ok);
    EXPECT_TRUE(ok) << sql;
    return t.at(0).at(0) == "1";
  };
  const int32_t h = Open(session(), "SYSADM.AL_CHK");
  ASSERT_NE(h, 0);
  int32_t k = 0;
  int differing = 0;
  for (const std::string v :
       {"",    "A",  "XA",    "XAB", "B",     "AB", "AB ", "XB",   "A*?", "A*?Z", "A*x",
        "AQ?", "A*", "ABCDX", "ABX", "    X", "Y",  "Y1",  "ABCD", "X",   "_A"}) {
    SCOPED_TRACE("'" + v + "'");
    const std::string padded = v + std::string(5 - v.size(), ' ');
    const int32_t n = int32_t(v.size());
    ++k;
    // The domain's check on an insert.
    const int32_t domain =
        takes(padded, "@ LIKE '_A%' OR @ LIKE '%B  ' OR @ LIKE 'A*?%'") ? 0 : -10102;
    const Message in =
        ListWrite(session(), h, 1, {{1, kInteger, 4, 0, Int4(k)}, {2, kCharacter, n, 0, v}});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t in_sql = Run(session(), "INSERT INTO SYSADM.AL_CHK VALUES (" +
                                              std::to_string(1000 + k) + ", '" + v + "', NULL)");
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(in.Word(3), domain == 0 ? 0 : -37);
    EXPECT_EQ(in.Word(4), domain);
    EXPECT_EQ(in_sql, domain);
    differing += (in.Word(4) != domain) + (in_sql != domain);
    // The table's check on an update of a row that holds 'Y'.
    const int32_t table =
        takes(padded, "@ LIKE '%X' OR @ LIKE 'Y%' OR @ NOT LIKE '%   '") ? 0 : -10103;
    const int32_t mine = 2000 + k, theirs = 3000 + k;
    for (int32_t key : {mine, theirs})
      ASSERT_EQ(Run(session(),
                    "INSERT INTO SYSADM.AL_CHK VALUES (" + std::to_string(key) + ", NULL, 'Y')"),
                0);
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(mine)}}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    const Message up = ListWrite(session(), h, 4, {{3, kCharacter, n, 0, v}});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t up_sql = Run(
        session(), "UPDATE SYSADM.AL_CHK SET C = '" + v + "' WHERE K = " + std::to_string(theirs));
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(up.Word(3), table == 0 ? 0 : -37);
    EXPECT_EQ(up.Word(4), table);
    EXPECT_EQ(up_sql, table);
    differing += (up.Word(4) != table) + (up_sql != table);
    const client::SqlOutcome kept = client::RunSql(
        &session(), "SELECT K, C FROM SYSADM.AL_CHK WHERE K IN (" + std::to_string(mine) + ", " +
                        std::to_string(theirs) + ") ORDER BY K");
    ASSERT_EQ(kept.status, 0);
    ASSERT_EQ(kept.rows.size(), 2u);
    // The client reads a fixed value without its trailing blanks.
    const std::string want = table == 0 ? v.substr(0, v.find_last_not_of(' ') + 1) : "Y";
    for (const auto& r : kept.rows) EXPECT_EQ(r[1].ToString(), want) << r[0].ToString();
    ASSERT_EQ(session().Commit(), 0);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// Texts holding '*', '?' and '!' (the other pattern form's wildcards and
// escape) in a CHAR(4) and a VARCHAR(4) column: 33's operators 13-16,
// SQL's LIKE4 and LIKE, and a view of the test read through the interface
// take them as plain characters, finding the rows SQLite's LIKE finds over
// the fixed value padded and the varying one as written.
TEST_F(Level2PatternsTest, AlStarsQuestionMarksAndBangsArePlainCharactersOnEveryRoad) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.AL_T (K INT PRIMARY KEY, C CHAR(4), V VARCHAR(4))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("PRAGMA case_sensitive_like = ON", &ok);
  ASSERT_TRUE(ok);
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, C TEXT, V TEXT)", &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::string> texts = {"",    "A",  "A*",  "A?",   "A!",  "AB",  "A!*",
                                          "*",   "?A", "!A",  "A*B",  "A?B", "AB!", "A! ",
                                          "A**", "!",  "A!?", "!!!!", "*?!A"};
  int32_t k = 0;
  for (const std::string& t : texts) {
    ++k;
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.AL_T VALUES (" + std::to_string(k) + ", '" + t +
                                 "', '" + t + "')"),
              0);
    model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", '" + t +
                  std::string(4 - t.size(), ' ') + "', '" + t + "')",
              &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.AL_T VALUES (99, NULL, NULL)"), 0);
  model.Run("INSERT INTO T VALUES (99, NULL, NULL)", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(session().Commit(), 0);
  const std::vector<std::string> patterns = {"A*",  "A*%", "A?",  "A?%",  "A!",   "A!%", "A!*",
                                             "A!_", "!%",  "*%",  "?%",   "%!",   "A?B", "A*B%",
                                             "!",   "%!%", "_!_", "!!!!", "*?!A", "A!* "};
  const int32_t h = Open(session(), "SYSADM.AL_T");
  ASSERT_NE(h, 0);
  int differing = 0;
  for (size_t n = 0; n < patterns.size(); ++n) {
    const std::string& pattern = patterns[n];
    for (int32_t column : {2, 3})
      for (int32_t op : {13, 14, 15, 16}) {
        const std::string name = column == 2 ? "C" : "V";
        const std::string where = name + (op % 2 == 0 ? " NOT" : "") +
                                  (op <= 14 ? " LIKE4 '" : " LIKE '") + pattern + "'";
        SCOPED_TRACE(where);
        const std::vector<std::string> want = ModelKeys(
            model, "T", name + (op % 2 == 0 ? " NOT LIKE '" : " LIKE '") + pattern + "'", "K");
        ASSERT_EQ(Condition(h, {{op, column, kCharacter, pattern, {}}}), 0);
        const std::vector<std::string> found = ByNumber(IntegerColumn(session(), h, 1, 50));
        EXPECT_EQ(found, want);
        const std::vector<std::string> by_sql = SqlKeys(session(), "SYSADM.AL_T", where);
        EXPECT_EQ(by_sql, want);
        ASSERT_EQ(session().Commit(), 0);
        differing += (found != want) + (by_sql != want);
        if (n % 5 != 0) continue;
        const std::vector<std::string> through_view =
            ThroughView("SYSADM.L2P_VW", "SELECT K, " + name + " FROM SYSADM.AL_T WHERE " + where);
        EXPECT_EQ(through_view, want);
        differing += through_view != want;
      }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// Patterns of 600 to 1000 bytes over a VARCHAR(1000) column: 33's LIKE
// and SQL's LIKE answer alike, the same rows, or each its refusal of a
// pattern whose program does not fit (33 -93), never rows on one road and
// a refusal on the other.
TEST_F(Level2PatternsTest, AlLongPatternsAnswerOnTheInterfaceAsInSql) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.AL_T (K INT PRIMARY KEY, L VARCHAR(1000))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  std::string xs;
  for (int k = 0; k < 500; ++k) xs += "X ";
  const std::vector<std::string> texts = {xs, xs.substr(0, 999), std::string(1000, 'X'), "X"};
  for (size_t k = 0; k < texts.size(); ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.AL_T VALUES (" + std::to_string(k + 1) + ", '" +
                                 texts[k] + "')"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  std::string runs, ones;
  for (int k = 0; k < 300; ++k) runs += "X%";
  for (int k = 0; k < 500; ++k) ones += "X_";
  const std::vector<std::string> patterns = {runs, ones, std::string(1000, '_'),
                                             "%" + std::string(700, '_') + "%",
                                             std::string(999, '%') + "X"};
  const int32_t h = Open(session(), "SYSADM.AL_T");
  ASSERT_NE(h, 0);
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern.substr(0, 20) + " (" + std::to_string(pattern.size()) + ")");
    const client::SqlOutcome o = client::RunSql(
        &session(), "SELECT K FROM SYSADM.AL_T WHERE L LIKE '" + pattern + "' ORDER BY K");
    std::vector<std::string> by_sql;
    for (const auto& r : o.rows) by_sql.push_back(r[0].ToString());
    session().Rollback();
    const int32_t given = Condition(h, {{15, 2, kCharacter, pattern, {}}});
    const std::vector<std::string> found =
        given == 0 ? ByNumber(IntegerColumn(session(), h, 1, 50)) : std::vector<std::string>{};
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(o.status == 0, given == 0) << "SQL " << o.status << ", 33 " << given;
    if (o.status == 0 && given == 0) {
      EXPECT_EQ(found, by_sql);
    }
    if (o.status != 0) {
      EXPECT_EQ(given, -93);
    }
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// The pattern compiler's room holds a pattern's instructions, on 33 as in
// SQL's LIKE, whose literals stay in the statement: literals of 3000 bytes
// are taken on both roads, beside a run or a one; "X%" 165 times fills the
// room to its last word and is taken, 166 times passes it and is refused
// on both (SQL -11011, 33 -93), never rows on one road alone.
TEST_F(Level2PatternsTest, LzLongLiteralsAndFullRoomsAnswerAsInSql) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.LZ_LONG (K INT PRIMARY KEY, L VARCHAR(4000))"), 0);
  std::string xy;
  for (int k = 0; k < 200; ++k) xy += "XY";
  const std::vector<std::string> texts = {std::string(3000, 'X'), std::string(2999, 'X') + "Y",
                                          "X",  std::string(400, 'X'),
                                          xy,   std::string(100, 'X')};
  for (size_t k = 0; k < texts.size(); ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.LZ_LONG VALUES (" + std::to_string(k + 1) +
                                 ", '" + texts[k] + "')"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  auto runs = [](int n) {
    std::string p;
    for (int k = 0; k < n; ++k) p += "X%";
    return p;
  };
  struct Case {
    std::string pattern;
    bool taken;
  };
  const Case cases[] = {
      {std::string(3000, 'X'), true},
      {std::string(2999, 'X') + "_", true},
      {"%" + std::string(2999, 'X') + "%", true},
      {std::string(3000, 'X') + "%", true},
      {runs(165), true},
      {runs(166), false},
      {runs(300), false},
  };
  const int32_t h = Open(session(), "SYSADM.LZ_LONG");
  ASSERT_NE(h, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 12) + " (" + std::to_string(c.pattern.size()) + ")");
    const client::SqlOutcome o = client::RunSql(
        &session(), "SELECT K FROM SYSADM.LZ_LONG WHERE L LIKE '" + c.pattern + "' ORDER BY K");
    std::vector<std::string> by_sql;
    for (const auto& r : o.rows) by_sql.push_back(r[0].ToString());
    session().Rollback();
    const int32_t given = Condition(h, {{15, 2, kCharacter, c.pattern, {}}});
    const std::vector<std::string> found =
        given == 0 ? ByNumber(IntegerColumn(session(), h, 1, 50)) : std::vector<std::string>{};
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(o.status, c.taken ? 0 : -11011);
    EXPECT_EQ(given, c.taken ? 0 : -93);
    EXPECT_EQ(found, by_sql);
    if (c.taken) {
      EXPECT_FALSE(found.empty());
    }
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A null pattern: a view's condition V LIKE NULL (or NOT LIKE NULL) holds
// for no row, and a table's CHECK (C LIKE NULL) refuses none. CREATE VIEW
// and CREATE TABLE keep such a test as no rows, so the interface serves
// the view no row and refuses every write (-84, -19040 behind it): never
// a row SQL's view leaves out, never a write SQL refuses.
TEST_F(Level2PatternsTest, AlNullPatternsGiveNoOtherRowsThanSql) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.AL_T (K INT PRIMARY KEY, V VARCHAR(4))"), 0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t k = 0;
  for (const char* v : {"''", "'A'", "'AB'", "NULL"})
    ASSERT_EQ(
        Run(session(), "INSERT INTO SYSADM.AL_T VALUES (" + std::to_string(++k) + ", " + v + ")"),
        0);
  ASSERT_EQ(session().Commit(), 0);
  for (const char* test :
       {"V LIKE NULL", "V NOT LIKE NULL", "V LIKE4 NULL", "V LIKE CAST(NULL AS VARCHAR(4))"}) {
    SCOPED_TRACE(test);
    ASSERT_EQ(Run(session(), std::string("CREATE VIEW SYSADM.L2P_VW (K, X) AS SELECT K, V FROM "
                                         "SYSADM.AL_T WHERE ") +
                                 test),
              0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(SqlKeys(session(), "SYSADM.L2P_VW", "K > 0"), std::vector<std::string>{});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t v = Open(session(), "SYSADM.L2P_VW");
    ASSERT_NE(v, 0);
    // The search is taken or refused; the read finds no row.
    const Message m = Search(session(), v, {});
    EXPECT_TRUE(m.Word(3) == 0 || (m.Word(3) == kBadRequest && m.Word(4) == -19040))
        << m.Word(3) << " " << m.Word(4);
    const Message r = Read(session(), v, {});
    EXPECT_TRUE(r.Word(3) == kNoRow || (r.Word(3) == kBadRequest && r.Word(4) == -19040))
        << r.Word(3) << " " << r.Word(4);
    EXPECT_EQ(Handle(session(), 2, 6, v).Word(3), 0);
    ASSERT_EQ(Run(session(), "DROP VIEW SYSADM.L2P_VW"), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  for (const char* test : {"C LIKE NULL", "C NOT LIKE4 NULL", "C LIKE CAST(NULL AS CHAR(4))"}) {
    SCOPED_TRACE(test);
    Run(session(), "DROP TABLE SYSADM.AL_CHK");
    session().Commit();
    ASSERT_EQ(Run(session(), std::string("CREATE TABLE SYSADM.AL_CHK (K INT PRIMARY KEY, C "
                                         "CHAR(4), CHECK (") +
                                 test + "))"),
              0);
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), "SYSADM.AL_CHK");
    ASSERT_NE(h, 0);
    for (const std::string c : {"", "A", "AB"}) {
      ++k;
      const Message m =
          ListWrite(session(), h, 1,
                    {{1, kInteger, 4, 0, Int4(k)}, {2, kCharacter, int32_t(c.size()), 0, c}});
      ASSERT_EQ(session().Commit(), 0);
      EXPECT_EQ(Run(session(), "INSERT INTO SYSADM.AL_CHK VALUES (" + std::to_string(100 + k) +
                                   ", '" + c + "')"),
                0)
          << c;
      ASSERT_EQ(session().Commit(), 0);
      EXPECT_EQ(m.Word(3), kBadRequest) << c;
      EXPECT_EQ(m.Word(4), -19040) << c;
    }
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
    const client::SqlOutcome rows =
        client::RunSql(&session(), "SELECT K FROM SYSADM.AL_CHK WHERE K < 100");
    EXPECT_EQ(rows.status, 0);
    EXPECT_EQ(rows.rows.size(), 0u);
    session().Rollback();
  }
}

}  // namespace level2_rows

namespace level2_rows {

namespace {

// Words of the program the pattern compiler makes of `pattern` ("%" "_",
// no escape character) given all the room it asks for; its failure else.
int32_t ProgramWords(const std::string& pattern) {
  std::vector<int32_t> program(size_t(1) << 17, 0);
  std::vector<uint8_t> text(pattern.begin(), pattern.end());
  int32_t length = static_cast<int32_t>(text.size());
  const int32_t rc = DUCmpPattern2(program.data(), static_cast<int32_t>(program.size()), text, 0,
                                   &length, PAT_MODE_LIKE, {}, 0);
  return rc < 0 ? rc : program[PAT_SIZE];
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Patterns whose programs take 497 to 503 words, of runs, ones, literals
// beside them, quotes, backslashes and blanks, on a CHAR and a VARCHAR
// column, LIKE and NOT LIKE: 33 takes what SQL's SELECT takes, with its
// rows, and refuses (-93) what SQL refuses (-11011); a program of 500
// words is taken, of 501 refused. Empty, all-"%" and all-"_" patterns
// answer alike too.
TEST_F(Level2PatternsTest, AwPatternsAtTheCompilersLastWordsAnswerAsInSql) {
  const std::string table = "SYSADM.AW_PAT";
  Run(session(), "DROP TABLE " + table);
  session().Commit();
  ASSERT_EQ(Run(session(),
                "CREATE TABLE " + table + " (K INT PRIMARY KEY, C CHAR(250), V VARCHAR(3500))"),
            0);
  std::string xy, mixed, quads;
  for (int k = 0; k < 200; ++k) xy += "XY";
  for (int k = 0; k < 50; ++k) mixed += "X%X_X\\";
  for (int k = 0; k < 100; ++k) quads += "XY%_";
  const std::vector<std::string> texts = {std::string(399, 'X'),
                                          xy,
                                          "X",
                                          "",
                                          "A\\%B",
                                          mixed,
                                          quads,
                                          "X' %X' %",
                                          std::string(1000, 'X'),
                                          std::string(300, ' ') + "X"};
  int32_t key = 0;
  for (const std::string& t : texts) {
    ++key;
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(key) + ", " +
                                 Quoted(t.substr(0, 250)) + ", " + Quoted(t) + ")"),
              0);
  }
  ASSERT_EQ(Run(session(),
                "INSERT INTO " + table + " VALUES (" + std::to_string(++key) + ", NULL, NULL)"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  auto repeat = [](const std::string& unit, int n, const std::string& tail) {
    std::string p;
    for (int k = 0; k < n; ++k) p += unit;
    return p + tail;
  };
  const char* units[] = {"X%", "X_", "%X", "XY%_", "\\%", "_X", "X%X_", " %", "'%", "%__X"};
  const char* tails[] = {"", "_", "%", "XY", "%_X"};
  std::vector<std::pair<std::string, int32_t>> patterns;
  std::set<int32_t> sizes;
  for (const char* unit : units) {
    for (const char* tail : tails) {
      for (int n = 1; n < 1500; ++n) {
        const std::string p = repeat(unit, n, tail);
        const int32_t words = ProgramWords(p);
        // Every size near the room for the plain runs, its edge for the rest.
        const int32_t near = *tail == 0 ? 3 : 1;
        if (words >= PAT_CAPACITY - near && words <= PAT_CAPACITY + near) {
          patterns.emplace_back(p, words);
          sizes.insert(words);
        }
        if (words < 0 || words > PAT_CAPACITY + near) break;
      }
    }
  }
  for (const std::string& p :
       {std::string(), std::string("%"), std::string(2000, '%'), std::string(250, '_'),
        std::string(251, '_'), std::string(1000, '_') + "%", std::string(3000, 'X')})
    patterns.emplace_back(p, ProgramWords(p));
  // The compiler's last word and the first past it are both reached.
  EXPECT_TRUE(sizes.count(499) && sizes.count(500) && sizes.count(501))
      << testing::PrintToString(sizes);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  int32_t compared = 0;
  for (const auto& [pattern, words] : patterns) {
    const bool taken = words > 0 && words <= PAT_CAPACITY;
    for (const auto& [column, name] : {std::pair{2, "C"}, std::pair{3, "V"}}) {
      for (const int32_t op : {15, 16}) {
        SCOPED_TRACE(pattern.substr(0, 16) + " (" + std::to_string(pattern.size()) + " bytes, " +
                     std::to_string(words) + " words) " + name +
                     (op == 16 ? " NOT LIKE" : " LIKE"));
        const client::SqlOutcome o = client::RunSql(
            &session(), "SELECT K FROM " + table + " WHERE " + name +
                            (op == 16 ? " NOT LIKE " : " LIKE ") + Quoted(pattern) + " ORDER BY K");
        std::vector<std::string> by_sql;
        for (const auto& r : o.rows) by_sql.push_back(r[0].ToString());
        session().Rollback();
        const int32_t given = Condition(h, {{op, column, kCharacter, pattern, {}}});
        const std::vector<std::string> found =
            given == 0 ? ByNumber(IntegerColumn(session(), h, 1, 50)) : std::vector<std::string>{};
        ASSERT_EQ(session().Commit(), 0);
        EXPECT_EQ(o.status, taken ? 0 : -11011);
        EXPECT_EQ(given, taken ? 0 : -93);
        EXPECT_EQ(found, by_sql);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(session().Commit(), 0);
}

// A table's CHECK and a view's condition holding a pattern of 64 bytes
// (the most a condition row keeps) and of 65: the first the interface
// serves as SQL does (a row the check refuses -37 where SQL's INSERT
// answers -10103, a view's rows SQL's SELECT of it finds); the second,
// kept as no rows, it refuses (-84, -19040 behind it), never a row SQL
// refuses or leaves out.
TEST_F(Level2PatternsTest, AwChecksAndViewsOfLongPatternsAnswerAsInSqlOrNotAtAll) {
  constexpr int n500 = 32;  // "X%" 32 times: 64 bytes
  std::string p;
  for (int n = 0; n < n500; ++n) p += "X%";
  const std::string fits = p, over = p + "X";
  ASSERT_EQ(fits.size(), 64u);
  const std::string base = "SYSADM.AW_PBASE";
  Run(session(), "DROP TABLE " + base);
  session().Commit();
  ASSERT_EQ(Run(session(), "CREATE TABLE " + base + " (K INT PRIMARY KEY, V VARCHAR(1000))"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO " + base + " VALUES (1, '" + std::string(n500, 'X') + "')"),
            0);
  ASSERT_EQ(Run(session(), "INSERT INTO " + base + " VALUES (2, '" +
                               std::string(size_t(n500) + 1, 'X') + "')"),
            0);
  ASSERT_EQ(Run(session(), "INSERT INTO " + base + " VALUES (3, 'Y')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  int32_t key = 100;
  for (const std::string& pattern : {fits, over}) {
    const bool kept = pattern == fits;
    SCOPED_TRACE(std::to_string(pattern.size()) + " bytes");
    const std::string table = "SYSADM.AW_PCHK";
    Run(session(), "DROP TABLE " + table);
    session().Commit();
    ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                                 " (K INT PRIMARY KEY, V VARCHAR(1000), CHECK (V LIKE '" + pattern +
                                 "'))"),
              0);
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), table);
    ASSERT_NE(h, 0);
    for (const std::string& v : {std::string(size_t(n500) + 1, 'X'), std::string("Y")}) {
      SCOPED_TRACE(v.substr(0, 3));
      ++key;
      const Message m =
          ListWrite(session(), h, 1,
                    {{1, kInteger, 4, 0, Int4(key)}, {2, kCharacter, int32_t(v.size()), 0, v}});
      ASSERT_EQ(session().Commit(), 0);
      const int32_t sql = Run(session(), "INSERT INTO " + table + " VALUES (" +
                                             std::to_string(key + 1000) + ", '" + v + "')");
      session().Commit();
      EXPECT_EQ(sql, v == "Y" ? -10103 : 0);
      if (kept) {
        EXPECT_EQ(m.Word(3), sql == 0 ? 0 : -37) << m.Word(4);
      } else {
        EXPECT_EQ(m.Word(3), kBadRequest);
        EXPECT_EQ(m.Word(4), -19040);
      }
    }
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
    const client::SqlOutcome rows =
        client::RunSql(&session(), "SELECT K FROM " + table + " WHERE K < 1000 ORDER BY K");
    EXPECT_EQ(rows.rows.size(), kept ? 1u : 0u);
    session().Rollback();
    Run(session(), "DROP TABLE " + table);
    ASSERT_EQ(session().Commit(), 0);
    // The view: rows 1 (32 X) and 2 (33 X) hold the 64-byte pattern, row
    // 2 alone the 65-byte one.
    const std::string view = "SYSADM.AW_PVW";
    Run(session(), "DROP VIEW " + view);
    session().Commit();
    std::vector<std::string> by_sql;
    if (kept) {
      EXPECT_EQ(ThroughView(view, "SELECT K, V FROM " + base + " WHERE V LIKE '" + pattern + "'",
                            &by_sql),
                (std::vector<std::string>{"1", "2"}));
      EXPECT_EQ(by_sql, (std::vector<std::string>{"1", "2"}));
      continue;
    }
    ASSERT_EQ(Run(session(), "CREATE VIEW " + view + " (K, X) AS SELECT K, V FROM " + base +
                                 " WHERE V LIKE '" + pattern + "'"),
              0);
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(SqlKeys(session(), view, "K > 0"), std::vector<std::string>{"2"});
    ASSERT_EQ(session().Commit(), 0);
    const int32_t v = Open(session(), view);
    ASSERT_NE(v, 0);
    const Message searched = Search(session(), v, {});
    const Message read = Read(session(), v, {{1, kInteger, 4, 0, ""}});
    EXPECT_TRUE(searched.Word(3) == 0 || searched.Word(3) == kBadRequest) << searched.Word(3);
    EXPECT_EQ(read.Word(3), kBadRequest);
    EXPECT_EQ(read.Word(4), -19040);
    EXPECT_EQ(Handle(session(), 2, 6, v).Word(3), 0);
    ASSERT_EQ(Run(session(), "DROP VIEW " + view), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  Run(session(), "DROP TABLE " + base);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows
