// The record interface's table definition (code 3) over a real loopback
// socket and a real login: a table made column by column, each request's
// letters and figures refused before anything is written, and a table so
// made, given an index by code 9, then written and read by level 2 as
// SQLite's table given the same changes is, read back by level 2 and by
// SELECT.
#include "request/level2/tests/level2_client.h"

namespace level2_rows {

class Level2DefinitionsTest : public Level2RowsTest {
 protected:
  static std::string Field(const std::string& name) {
    return name + std::string(18 - name.size(), ' ');
  }
  // Code 3 on `s`: column `column` of `table` (in `schema`, blank the
  // ident's own), null flag `flag`, type `letter` with its figures.
  Message Define(client::Session& s, const std::string& table, const std::string& column, char flag,
                 char letter, int32_t length, int32_t scale, const std::string& schema = "") {
    Message m(3, 24);
    m.SetText(5, Field(schema));
    m.SetText(10, Field(table));
    m.SetText(15, Field(column));
    m.SetText(20, std::string(1, flag) + "   ");
    m.SetText(21, std::string(1, letter) + "   ");
    m.SetWord(22, length);
    m.SetWord(23, scale);
    m.SetWord(24, s.usr());
    return Exchange(s, m);
  }
  // Code 19's reply code for `table`; a handle it made is closed.
  int32_t OpenReply(const std::string& table) {
    Message m(19, 21 + 200);
    m.SetWord(6, session().usr());
    m.SetWord(10, 1);
    m.SetText(12, table + std::string(38 - table.size(), ' '));
    m.SetWord(24, 200);
    m = Exchange(session(), m);
    if (m.Word(3) == 0) {
      EXPECT_EQ(Handle(session(), 2, 6, m.Word(7)).Word(3), 0);
    }
    return m.Word(3);
  }
  // Code 4 on the session: column `column` of `table` in databank
  // `databank` (by its identifier), null flag `flag`, type `letter`.
  Message DefineIn(int32_t databank, const std::string& table, const std::string& column, char flag,
                   char letter, int32_t length) {
    Message m(4, 21);
    m.SetWord(4, databank);
    m.SetText(8, Field(column));
    m.SetText(13, Field(table));
    m.SetText(18, std::string(1, flag) + "   ");
    m.SetText(19, std::string(1, letter) + "   ");
    m.SetWord(20, length);
    m.SetWord(21, session().usr());
    return Exchange(session(), m);
  }
  // The one integer `sql` selects, 0 when it selects no row.
  int32_t Number(const std::string& sql) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare(sql), 0) << sql;
    EXPECT_EQ(st.FetchAll(4, &rows), 0) << sql;
    EXPECT_EQ(session().Commit(), 0);
    return rows.size() == 1 ? std::stoi(rows[0][0].ToString()) : 0;
  }
  int32_t DatabankId(const std::string& databank) {
    return Number("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = '" + databank +
                  "'");
  }
  // The databank of table SYSADM.`table`.
  int32_t DatabankOf(const std::string& table) {
    return Number(
        "SELECT T.DATABANK_ID FROM SYSTEM.TABLES T, SYSTEM.OBJECTS O WHERE T.TABLE_ID = "
        "O.OBJECT_ID AND O.OBJECT_SCHEMA = 'SYSADM' AND O.OBJECT_NAME = '" +
        table + "'");
  }
  // The test tables' four columns, by code 3: K an integer of 4 bytes, not
  // null; NAME 10 characters; AMOUNT numeric (8, 2); RATE numeric of scale
  // -1, a float of 8 bytes.
  void DefineTable(const std::string& table) {
    Run(session(), "DROP TABLE SYSADM." + table);
    ASSERT_EQ(session().Commit(), 0);
    ASSERT_EQ(Define(session(), table, "K", ' ', 'I', 4, 0).Word(3), 0);
    ASSERT_EQ(Define(session(), table, "NAME", '*', 'C', 10, 0).Word(3), 0);
    ASSERT_EQ(Define(session(), table, "AMOUNT", '*', 'N', 8, 2).Word(3), 0);
    ASSERT_EQ(Define(session(), table, "RATE", '*', 'N', 8, -1).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
};

// A bad null flag, letter, length or scale is refused before any
// dictionary work: no table is made. The first good column makes the table,
// the others are added behind it, each of the class its letter gives.
TEST_F(Level2DefinitionsTest, ATableIsMadeColumnByColumn) {
  const std::string table = "L2D_COLUMNS";
  Run(session(), "DROP TABLE SYSADM." + table);
  ASSERT_EQ(session().Commit(), 0);
  struct Case {
    char flag, letter;
    int32_t length, scale, reply;
  };
  const Case refused[] = {
      {'X', 'C', 10, 0, -15},    // null flag neither "*" nor blank
      {'*', 'D', 10, 0, -16},    // a letter not of "CNIF"
      {'*', 'N', 5, 6, -18},     // a scale past the length
      {'*', 'N', 5, -2, -18},    // a scale below -1
      {'*', 'N', 5, 0, -17},     // scale 0: an integer of 5 bytes
      {'*', 'N', 1, -1, -17},    // scale -1: a float of 1 byte
      {'*', 'I', 5, 0, -17},     // integers take 1 to 4 bytes
      {'*', 'F', 9, 0, -17},     // floats 2 to 8
      {'*', 'C', 0, 0, -17},     // no characters
      {' ', 'C', 20000, 0, -17}  // more than a character column takes
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(1, c.flag) + c.letter + " " + std::to_string(c.length) + " " +
                 std::to_string(c.scale));
    EXPECT_EQ(Define(session(), table, "C", c.flag, c.letter, c.length, c.scale).Word(3), c.reply);
    EXPECT_EQ(OpenReply("SYSADM." + table), -38);
  }
  DefineTable(table);
  // {length, scale, storage, class}: RATE a float (class 4, scale -1).
  const auto figures = Figures(session(), "SYSADM." + table);
  ASSERT_GE(figures.size(), 4u);
  EXPECT_EQ(figures[0][3], 3);
  EXPECT_EQ((std::array<int32_t, 2>{figures[1][0], figures[1][3]}),
            (std::array<int32_t, 2>{10, 1}));
  EXPECT_EQ((std::array<int32_t, 3>{figures[2][0], figures[2][1], figures[2][3]}),
            (std::array<int32_t, 3>{8, 2, 2}));
  EXPECT_EQ((std::array<int32_t, 2>{figures[3][1], figures[3][3]}),
            (std::array<int32_t, 2>{-1, 4}));
  // A column of the name is there; a catalog schema is no schema of the
  // ident's.
  EXPECT_EQ(Define(session(), table, "NAME", '*', 'C', 4, 0).Word(3), -14);
  EXPECT_EQ(Define(session(), "L2D_OTHER", "C", '*', 'C', 4, 0, "SYSTEM").Word(3), -32);
  // SQL sees the table; over a row, a NOT NULL column is refused and a
  // nullable one is null in it.
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM." + table + " VALUES (7, 'SEVEN', 1.25, 0.5)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Define(session(), table, "MUST", ' ', 'C', 4, 0).Word(3), -27);
  ASSERT_EQ(Define(session(), table, "EXTRA", '*', 'N', 6, 3).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  {
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT K, NAME, AMOUNT, RATE, EXTRA FROM SYSADM." + table), 0);
    ASSERT_EQ(st.FetchAll(8, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "7");
    EXPECT_EQ(rows[0][1].ToString().substr(0, 5), "SEVEN");
    EXPECT_DOUBLE_EQ(std::stod(rows[0][2].ToString()), 1.25);
    EXPECT_DOUBLE_EQ(std::stod(rows[0][3].ToString()), 0.5);
    EXPECT_TRUE(rows[0][4].is_null());
  }
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM." + table + " VALUES (8, 'EIGHT', 2, 1, 1.5)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM." + table), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A table made by code 3 with an index of code 9 takes random inserts (34
// mode 1), searches by values (30) and conditions (33), reads (12), updates
// (23: 34 mode 4 on the list it sets) and deletes (6) as SQLite's table given the same changes
// does; both read back by level 2 and by SELECT.
TEST_F(Level2DefinitionsTest, ADefinedTableHoldsWhatSqliteHolds) {
  const std::string table = "L2D_MODEL";
  DefineTable(table);
  Message ix(9, 16 + 5);
  ix.SetText(5, Field(table));
  ix.SetText(10, Field("L2D_MODEL_NAME"));
  ix.SetWord(15, session().usr());
  ix.SetWord(16, 1);
  ix.SetText(17, Field("NAME"));
  ASSERT_EQ(Exchange(session(), ix).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (K INTEGER NOT NULL, NAME TEXT, AMOUNT INTEGER, RATE REAL)", &ok);
  ASSERT_TRUE(ok);
  model.Run("CREATE INDEX T_NAME ON T (NAME)", &ok);
  model.Run("BEGIN", &ok);
  const int32_t h = Open(session(), "SYSADM." + table);
  ASSERT_NE(h, 0);
  std::mt19937 rng(5703);
  auto pick = [&](int n) { return static_cast<int>(rng() % uint32_t(n)); };
  auto name = [&]() { return std::string(size_t(1 + pick(3)), char('A' + pick(4))); };
  std::vector<int32_t> keys;
  int32_t next_key = 1;
  // The keys of the rows a search (by values or a condition) finds, in the
  // order 12 reads them.
  auto found = [&]() { return IntegerColumn(session(), h, 1, 500); };
  auto model_keys = [&](const std::string& where, const std::string& order = "K") {
    std::vector<std::string> out;
    for (const auto& r : model.Run("SELECT K FROM T WHERE " + where + " ORDER BY " + order, &ok))
      out.push_back(r[0]);
    return out;
  };
  int searches = 0, changes = 0;
  for (int op = 0; op < 300; ++op) {
    SCOPED_TRACE(op);
    const int what = pick(12);
    const int64_t cents = pick(200000) - 100000;
    const double rate = pick(64) / 4.0 - 8;
    const std::string n = name();
    if (what < 4 || keys.empty()) {
      const int32_t k = next_key++;
      const Message m = Write(session(), h, 1, RowEntries(k, n, cents, rate));
      ASSERT_EQ(m.Word(3), 0) << m.Word(4);
      model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", '" + n + "', " +
                    std::to_string(cents) + ", " + std::to_string(rate) + ")",
                &ok);
      keys.push_back(k);
    } else if (what < 7) {
      // Found by its key's value (30), then updated (34 mode 4) or deleted.
      const size_t at = size_t(pick(int(keys.size())));
      const int32_t k = keys[at];
      ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(k)}}).Word(3), 0);
      ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
      if (what == 6) {
        EXPECT_EQ(Delete(session(), 6, h).Word(3), 0);
        model.Run("DELETE FROM T WHERE K = " + std::to_string(k), &ok);
        keys.erase(keys.begin() + std::ptrdiff_t(at));
      } else {
        const Message m = ListWrite(
            session(), h, 4,
            {{2, kCharacter, int32_t(n.size()), 0, n}, {3, kPacked, 5, 2, Packed9(cents)}});
        EXPECT_EQ(m.Word(3), 0) << m.Word(4);
        model.Run("UPDATE T SET NAME = '" + n + "', AMOUNT = " + std::to_string(cents) +
                      " WHERE K = " + std::to_string(k),
                  &ok);
      }
      ++changes;
    } else if (what < 9) {
      // Every row of a name (30 on the indexed column).
      ASSERT_EQ(Search(session(), h, {{2, kCharacter, int32_t(n.size()), 0, n}}).Word(3), 0);
      EXPECT_EQ(found(), model_keys("NAME = '" + n + "'"));
      ++searches;
    } else if (what < 11) {
      // A condition (33): a name's range and an amount's. The name's binds
      // the index: the rows come in its order, the names', then the rows'
      // (the internal key follows the order of the inserts).
      const std::vector<Cond> top = {
          {pick(2) == 0 ? 4 : 7, 2, kCharacter, n, {}},
          {pick(2) == 0 ? 5 : 6, 3, kCharacter, std::to_string(cents / 100) + ".5", {}}};
      const Area a = ConditionArea(top);
      Message m = Request(33, 11, a);
      m.SetWord(5, session().usr());
      m.SetWord(6, h);
      m.SetWord(7, a.first);
      m = Exchange(session(), m);
      ASSERT_EQ(m.Word(3), 0) << m.Word(4);
      EXPECT_EQ(found(),
                model_keys(ConditionSql(top[0]) + " AND " + ConditionSql(top[1]), "NAME, K"));
      ++searches;
    } else {
      const bool back = pick(4) == 0;
      EXPECT_EQ(back ? session().Rollback() : session().Commit(), 0);
      model.Run(back ? "ROLLBACK" : "COMMIT", &ok);
      model.Run("BEGIN", &ok);
      if (back) {
        keys.clear();
        for (const auto& r : model.Run("SELECT K FROM T", &ok)) keys.push_back(std::stoi(r[0]));
      }
    }
    if (op % 50 == 49) {
      const TextRows want =
          model.Run("SELECT K, NAME, AMOUNT, printf('%f', RATE) FROM T ORDER BY K", &ok);
      EXPECT_EQ(ReadAll(session(), h), want);
      EXPECT_EQ(Select("SYSADM." + table), want);
    }
  }
  EXPECT_GT(searches, 20);
  EXPECT_GT(changes, 20);
  EXPECT_EQ(session().Commit(), 0);
  model.Run("COMMIT", &ok);
  const TextRows want =
      model.Run("SELECT K, NAME, AMOUNT, printf('%f', RATE) FROM T ORDER BY K", &ok);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(ReadAll(session(), h), want);
  EXPECT_EQ(Select("SYSADM." + table), want);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM." + table), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A column defined in a transaction the client keeps stays through an open
// (19) and close (2) of its table before the commit: the open describes
// it, and SQL and the next open find it after the commit. The open is the
// client's next request on the table, and commits the definition first as
// a next statement does: a roll back after it keeps the column.
TEST_F(Level2DefinitionsTest, AColumnDefinedBeforeAnOpenOutlivesItsCommit) {
  const std::string table = "L2D_KEPT";
  DefineTable(table);
  const size_t columns = Figures(session(), "SYSADM." + table).size();
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Define(session(), table, "LATE", '*', 'C', 6, 0).Word(3), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 1);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 1);
  ASSERT_EQ(session().Commit(), 0);
  {
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT LATE FROM SYSADM." + table), 0);
    ASSERT_EQ(st.FetchAll(4, &rows), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Define(session(), table, "KEPT", '*', 'C', 6, 0).Word(3), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 2);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 2);
  // Without an open between, the roll back takes the column away.
  ASSERT_EQ(Define(session(), table, "GONE", '*', 'C', 6, 0).Word(3), 0);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 2);
  ASSERT_EQ(session().Commit(), 0);
  // A column SQL adds in the kept transaction stays through an open too.
  ASSERT_EQ(Run(session(), "ALTER TABLE SYSADM." + table + " ADD BY_SQL INT"), 0);
  EXPECT_EQ(Figures(session(), "SYSADM." + table).size(), columns + 3);
  ASSERT_EQ(session().Commit(), 0);
  {
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT LATE, KEPT, BY_SQL FROM SYSADM." + table), 0);
    ASSERT_EQ(st.FetchAll(4, &rows), 0);
  }
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE SYSADM." + table), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// Code 4 adds a column (words 8-12) to a table of a databank named by its
// identifier (word 4), making the table there when there is none: SQL sees
// both in that databank. A databank that is not there is -11, a table of
// the name in another databank -13, a letter not of "CIF" -16.
TEST_F(Level2DefinitionsTest, ADatabanksTableTakesColumnsByItsIdentifier) {
  const std::string table = "L2D_BANKED", other = "L2D_ELSEWHERE";
  for (const std::string& t : {table, other}) Run(session(), "DROP TABLE SYSADM." + t);
  ASSERT_EQ(session().Commit(), 0);
  Message db(5, 27);
  db.SetText(5, Field("L2D_BANK"));
  db.SetText(10, "l2d_bank.dbf" + std::string(52, ' '));
  db.SetWord(26, 1);
  db.SetWord(27, session().usr());
  ASSERT_EQ(Exchange(session(), db).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t bank = DatabankId("L2D_BANK");
  ASSERT_NE(bank, 0);
  // The table made in the databank, then a column behind.
  Message m = DefineIn(bank, table, "K", ' ', 'I', 4);
  ASSERT_EQ(m.Word(3), 0) << m.Word(7);
  ASSERT_EQ(DefineIn(bank, table, "NAME", '*', 'C', 8).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(DatabankOf(table), bank);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM." + table + " VALUES (3, 'THREE')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(DefineIn(bank, table, "RATE", '*', 'F', 8).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  {
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT K, NAME, RATE FROM SYSADM." + table), 0);
    ASSERT_EQ(st.FetchAll(4, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "3");
    EXPECT_TRUE(rows[0][2].is_null());
  }
  ASSERT_EQ(session().Commit(), 0);
  // A table of the session's default databank is not of this one.
  ASSERT_EQ(Define(session(), other, "K", '*', 'C', 4, 0).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_NE(DatabankOf(other), bank);
  EXPECT_EQ(DefineIn(bank, other, "MORE", '*', 'C', 4).Word(3), -13);
  EXPECT_EQ(DefineIn(bank, table, "SCALED", '*', 'N', 4).Word(3), -16);
  EXPECT_EQ(DefineIn(bank, table, "BAD", 'X', 'C', 4).Word(3), -15);
  EXPECT_EQ(DefineIn(bank + 999, table, "NONE", '*', 'C', 4).Word(3), -11);
  ASSERT_EQ(session().Commit(), 0);
  for (const std::string& t : {table, other})
    ASSERT_EQ(Run(session(), "DROP TABLE SYSADM." + t), 0);
  ASSERT_EQ(session().Commit(), 0);
  Message drop(25, 10);
  drop.SetText(5, Field("L2D_BANK"));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
}

// Code 4 names the databank by its whole name, as long as it is: a table
// is made in a databank whose name is longer than 18 bytes, and not in
// another whose name is its first 18 bytes.
TEST_F(Level2DefinitionsTest, ADatabankOfALongNameTakesItsOwnTables) {
  const std::string longer = "L2D_LONG_BANK_NAME_ONE", prefix = "L2D_LONG_BANK_NAME";
  const std::string first = "L2D_IN_LONG", second = "L2D_IN_LONG_TOO";
  for (const std::string& t : {first, second}) Run(session(), "DROP TABLE SYSADM." + t);
  for (const std::string& b : {longer, prefix}) Run(session(), "DROP DATABANK " + b);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "CREATE DATABANK " + longer + " IN 'l2d_long.dbf' (LOG)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t bank = DatabankId(longer);
  ASSERT_NE(bank, 0);
  Message m = DefineIn(bank, first, "K", ' ', 'I', 4);
  ASSERT_EQ(m.Word(3), 0) << m.Word(7);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(DatabankOf(first), bank);
  // A databank named by the first 18 bytes does not take the next table.
  ASSERT_EQ(Run(session(), "CREATE DATABANK " + prefix + " IN 'l2d_prefix.dbf' (LOG)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t other = DatabankId(prefix);
  ASSERT_NE(other, 0);
  m = DefineIn(bank, second, "K", ' ', 'I', 4);
  ASSERT_EQ(m.Word(3), 0) << m.Word(7);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(DatabankOf(second), bank);
  ASSERT_EQ(DefineIn(bank, second, "NAME", '*', 'C', 8).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM." + second + " VALUES (1, 'ONE')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM SYSADM." + second), 1);
  for (const std::string& t : {first, second})
    ASSERT_EQ(Run(session(), "DROP TABLE SYSADM." + t), 0);
  ASSERT_EQ(session().Commit(), 0);
  for (const std::string& b : {longer, prefix}) EXPECT_EQ(Run(session(), "DROP DATABANK " + b), 0);
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace level2_rows
