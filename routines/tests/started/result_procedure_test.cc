// Result procedures over a real loopback socket: a procedure declared with
// RETURNS (...) gives its rows one RETURN at a time, and a client reads
// them by CALLing it in a statement prepared for a cursor (rows read by
// their numbers): every orientation of a scrollable result, the rows of
// a cursor loop over a table, arguments. Without the cursor a client's
// CALL of one is refused (-12725), as is a routine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "client/codec.h"
#include "client/information.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "du/record_operations.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"

namespace result_procedures {

using Rows = std::vector<std::vector<std::string>>;

class ResultProcedureTest : public LoopbackAdminTest {
 protected:
  void Ok(const std::string& sql) {
    EXPECT_EQ(Outcome(sql), (std::pair<int32_t, std::string>{0, ""})) << sql;
  }
  // `call` prepared for a cursor: 0 and its statement kind, or the
  // prepare's failure and its first condition's code.
  std::pair<int32_t, int32_t> PrepareCursor(client::Statement* st, const std::string& call) {
    client::PrepareOptions options;
    options.scrollable = true;
    const int32_t rc = st->Prepare(call, options);
    return {rc, rc == 0 ? st->description().kind : FirstCondition()};
  }
  int32_t FirstCondition() {
    std::vector<client::Condition> conditions;
    session().Diagnostics(&conditions);
    return conditions.empty() ? 0 : conditions[0].native_error;
  }
  // Every row of `call`, read NEXT by NEXT in blocks of `capacity` words.
  Rows All(const std::string& call, int32_t capacity = 64) {
    client::Statement st(&session());
    const auto prepared = PrepareCursor(&st, call);
    EXPECT_EQ(prepared, (std::pair<int32_t, int32_t>{0, 85})) << call;
    std::vector<std::vector<client::Value>> rows;
    EXPECT_EQ(st.FetchAll(capacity, &rows), 0) << call;
    st.Close();
    EXPECT_EQ(session().Commit(), 0);
    return AsText(rows);
  }
  // One row from the one `o` names (a block of one row's room).
  Rows Scroll(client::Statement* st, client::Orientation o, int32_t offset, int32_t* status) {
    std::vector<std::vector<client::Value>> rows;
    *status = st->FetchScroll(o, offset, 3 + st->description().row_words(), &rows);
    return AsText(rows);
  }
};

// A procedure's RETURNs in a loop are its rows, in their order; its
// arguments reach it; no RETURN, no row.
TEST_F(ResultProcedureTest, AClientReadsTheRowsOfItsCall) {
  Define(
      "CREATE PROCEDURE RP_COUNT (IN n INT, IN tag CHAR(3)) RETURNS (k INT, t CHAR(3), h DEC(7,2)) "
      "READS SQL DATA BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; "
      "RETURN (i, tag, i * 1.5); END WHILE; END");
  EXPECT_EQ(All("CALL rp_count(3, 'abc')"),
            (Rows{{"1", "abc", "1.50"}, {"2", "abc", "3.00"}, {"3", "abc", "4.50"}}));
  EXPECT_EQ(All("CALL rp_count(0, 'x')"), Rows{});
  // Rows over many fetch blocks of one row each.
  Rows many;
  for (int i = 1; i <= 40; ++i)
    many.push_back({std::to_string(i), "z", std::to_string(i * 3 / 2) + (i % 2 ? ".50" : ".00")});
  EXPECT_EQ(All("CALL rp_count(40, 'z')", 12), many);
}

// VARCHAR result columns first, in the middle, last and alone: each row
// gives every column, read by a client's cursor and by a block's cursor
// into targets of the columns' types, against a model of the rows. (A
// varying column's length field is a row of its own among the program's
// outputs, for which the output list had no room: the column after a
// VARCHAR was lost, a VARCHAR last failed -19063, and the client could
// not read the rows.)
TEST_F(ResultProcedureTest, VaryingColumnsAreGivenInEveryPlace) {
  // Each case's result columns, 'i' an INT and 'v' a VARCHAR.
  const char* const cases[] = {"v", "iv", "vi", "ivi", "vvi", "iviv"};
  int n = 0;
  for (const std::string shape : cases) {
    const std::string name = "RP_VAR" + std::to_string(++n);
    std::string columns, row, declare, into, values;
    std::string body = "DECLARE i INT DEFAULT 0; ";
    std::string sets;
    for (size_t k = 0; k < shape.size(); ++k) {
      const std::string sep = k ? ", " : "";
      const std::string col = "c" + std::to_string(k), w = "w" + std::to_string(k);
      const std::string type = shape[k] == 'i' ? "INT" : "VARCHAR(" + std::to_string(4 + k) + ")";
      columns += sep + col + " " + type;
      declare += "DECLARE " + col + " " + type + "; ";
      into += sep + col;
      values += ", " + col;
      if (shape[k] == 'i') {
        row += sep + "i * " + std::to_string(k + 1);
        continue;
      }
      // As long as the type allows on the first row, one character on
      // the second, null on the third.
      row += sep + w;
      body += "DECLARE " + w + " " + type + "; ";
      sets += "IF i = 1 THEN SET " + w + " = '" + std::string(4 + k, static_cast<char>('a' + k)) +
              "'; ELSEIF i = 2 THEN SET " + w + " = 'z'; ELSE SET " + w + " = NULL; END IF; ";
    }
    body += "WHILE i < 3 DO SET i = i + 1; " + sets + "RETURN (" + row + "); END WHILE; ";
    Define("CREATE PROCEDURE " + name + " () RETURNS (" + columns + ") READS SQL DATA BEGIN " +
           body + "END");
    Ok("CREATE TABLE " + name + "_GOT (N INTEGER, " + columns + ")");
    // The model: row i's columns.
    Rows model, stored;
    for (int i = 1; i <= 3; ++i) {
      std::vector<std::string> r;
      for (size_t k = 0; k < shape.size(); ++k) {
        r.push_back(shape[k] == 'i' ? std::to_string(i * static_cast<int>(k + 1))
                    : i == 1        ? std::string(4 + k, static_cast<char>('a' + k))
                    : i == 2        ? "z"
                                    : "NULL");
      }
      model.push_back(r);
      r.insert(r.begin(), std::to_string(i));
      stored.push_back(r);
    }
    EXPECT_EQ(All("CALL " + name + "()"), model) << shape;
    Ok("BEGIN DECLARE n INT DEFAULT 0; " + declare + "DECLARE k CURSOR FOR CALL " + name +
       "(); OPEN k; WHILE n < 3 DO SET n = n + 1; FETCH k INTO " + into + "; INSERT INTO " + name +
       "_GOT VALUES (n" + values + "); END WHILE; CLOSE k; END");
    const client::SqlOutcome o =
        client::RunSql(&session(), "SELECT * FROM " + name + "_GOT ORDER BY N");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(o.rows), stored) << shape;
  }
}

// Result columns of many types and counts: twelve VARCHARs, VARCHARs
// among DECIMALs, national varying and fixed columns, one column alone,
// binary ones, and IN parameters beside varying columns: every row gives
// every column to a client's cursor and to a block's FETCH, against a
// model; an OUT parameter is refused (-12721); a FETCH into fewer or
// more targets than the columns is refused at its prepare (-12759,
// -12760) in a block and in a stored routine.
TEST_F(ResultProcedureTest, ResultColumnProbes) {
  struct Case {
    std::vector<std::string> types;               // the result columns
    std::vector<std::string> values;              // row i's values (i the loop counter)
    std::vector<std::vector<std::string>> model;  // for i = 1, 2
  };
  std::vector<Case> cases;
  {
    Case c;
    for (int k = 0; k < 12; ++k) {
      c.types.push_back("VARCHAR(" + std::to_string(k + 1) + ")");
      c.values.push_back("'" + std::string(k + 1, static_cast<char>('a' + k)) + "'");
    }
    for (int i = 1; i <= 2; ++i) {
      std::vector<std::string> r;
      for (int k = 0; k < 12; ++k) r.push_back(std::string(k + 1, static_cast<char>('a' + k)));
      c.model.push_back(r);
    }
    cases.push_back(c);
  }
  // A client reads a decimal with its column's fraction digits (CAST(201
  // AS DECIMAL(15,5)) reads "201.00000"), and a fixed value without the blanks that
  // pad it (CHAR and NCHAR alike; the padding is checked below).
  cases.push_back({{"DEC(9,2)", "VARCHAR(7)", "DECIMAL(15,5)", "VARCHAR(300)", "DEC(3)"},
                   {"i * 1.25", "'v'", "i * 100.5", "'w'", "i"},
                   {{"1.25", "v", "100.50000", "w", "1"}, {"2.50", "v", "201.00000", "w", "2"}}});
  cases.push_back({{"NCHAR VARYING(4)", "INT", "NCHAR(3)", "NCHAR VARYING(2)"},
                   {"'abcd'", "i", "'xy'", "'q'"},
                   {{"abcd", "1", "xy", "q"}, {"abcd", "2", "xy", "q"}}});
  cases.push_back({{"CHAR(1)"}, {"'c'"}, {{"c"}, {"c"}}});
  cases.push_back({{"VARCHAR(3)", "VARBINARY(4)", "VARCHAR(3)", "BINARY(3)"},
                   {"'a'", "X'0A0B'", "'b'", "X'0C0D0E'"},
                   {{"a", "X'0A0B'", "b", "X'0C0D0E'"}, {"a", "X'0A0B'", "b", "X'0C0D0E'"}}});
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "RPX" + std::to_string(++n);
    std::string columns, row, declare, into, values;
    for (size_t k = 0; k < c.types.size(); ++k) {
      const std::string sep = k ? ", " : "";
      columns += sep + "c" + std::to_string(k) + " " + c.types[k];
      declare += "DECLARE c" + std::to_string(k) + " " + c.types[k] + "; ";
      into += sep + "c" + std::to_string(k);
      values += ", c" + std::to_string(k);
      row += sep + c.values[k];
    }
    Define("CREATE PROCEDURE " + name + " () RETURNS (" + columns +
           ") READS SQL DATA BEGIN DECLARE i INT DEFAULT 0; WHILE i < 2 DO SET i = i + 1; "
           "RETURN (" +
           row + "); END WHILE; END");
    EXPECT_EQ(All("CALL " + name + "()"), c.model) << columns;
    Ok("CREATE TABLE " + name + "_GOT (N INTEGER, " + columns + ")");
    Ok("BEGIN DECLARE n INT DEFAULT 0; " + declare + "DECLARE k CURSOR FOR CALL " + name +
       "(); OPEN k; WHILE n < 2 DO SET n = n + 1; FETCH k INTO " + into + "; INSERT INTO " + name +
       "_GOT VALUES (n" + values + "); END WHILE; CLOSE k; END");
    const client::SqlOutcome o =
        client::RunSql(&session(), "SELECT * FROM " + name + "_GOT ORDER BY N");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(session().Commit(), 0);
    Rows stored;
    for (size_t i = 0; i < c.model.size(); ++i) {
      stored.push_back(c.model[i]);
      stored.back().insert(stored.back().begin(), std::to_string(i + 1));
    }
    EXPECT_EQ(AsText(o.rows), stored) << columns;
  }
  // IN parameters beside varying result columns; an OUT or INOUT one is
  // refused in a routine with result columns (-12721, naming it).
  {
    client::Statement st(&session());
    client::PrepareOptions options;
    options.kind = 3;
    EXPECT_LT(st.Prepare("CREATE PROCEDURE RPX_IO (IN a VARCHAR(5), OUT o VARCHAR(6)) "
                         "RETURNS (v VARCHAR(5)) READS SQL DATA BEGIN RETURN (a); END",
                         options),
              0);
    EXPECT_EQ(FirstCondition(), -12721);
    EXPECT_EQ(session().Rollback(), 0);
  }
  Define(
      "CREATE PROCEDURE RPX_IN (IN a VARCHAR(5), IN q INT) "
      "RETURNS (v VARCHAR(5), k INT, w VARCHAR(2)) READS SQL DATA BEGIN "
      "RETURN (a, q, 'w'); RETURN ('n', 7, 'ww'); END");
  EXPECT_EQ(All("CALL rpx_in('in', 5)"), (Rows{{"in", "5", "w"}, {"n", "7", "ww"}}));
  Ok("CREATE TABLE RPX_IN_GOT (V VARCHAR(5), K INTEGER, W VARCHAR(2))");
  Ok("BEGIN DECLARE q INT DEFAULT 4; DECLARE v VARCHAR(5); "
     "DECLARE k INT; DECLARE w VARCHAR(2); DECLARE c CURSOR FOR CALL rpx_in('in', q + 1); "
     "OPEN c; FETCH c INTO v, k, w; INSERT INTO RPX_IN_GOT VALUES (v, k, w); "
     "FETCH c INTO v, k, w; INSERT INTO RPX_IN_GOT VALUES (v, k, w); CLOSE c; END");
  {
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT * FROM RPX_IN_GOT ORDER BY K");
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(o.rows), (Rows{{"in", "5", "w"}, {"n", "7", "ww"}}));
  }
  // The NCHAR column's value is padded: what the block stored of it.
  {
    const client::SqlOutcome o =
        client::RunSql(&session(), "SELECT N, c2 || '|' FROM RPX3_GOT ORDER BY N");
    EXPECT_EQ(o.status, 0) << (o.conditions.empty() ? 0 : o.conditions[0].native_error);
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(o.rows), (Rows{{"1", "xy |"}, {"2", "xy |"}}));
  }
  // FETCH into fewer and more targets than the call's columns.
  Define(
      "CREATE PROCEDURE RPX_TWO () RETURNS (v VARCHAR(5), k INT) READS SQL DATA "
      "BEGIN RETURN ('a', 1); END");
  for (const auto& [into, code] :
       {std::pair<const char*, int32_t>{"x", -12759}, {"x, y, z", -12760}}) {
    const std::string block = std::string(
                                  "BEGIN DECLARE x VARCHAR(5); DECLARE y INT; "
                                  "DECLARE z INT; DECLARE c CURSOR FOR CALL rpx_two(); "
                                  "OPEN c; FETCH c INTO ") +
                              into + "; CLOSE c; END";
    const client::SqlOutcome o = client::RunSql(&session(), block);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(o.conditions.empty() ? 0 : o.conditions[0].native_error, code) << block;
    client::Statement s(&session());
    client::PrepareOptions options;
    options.kind = 3;
    const int32_t status = s.Prepare(std::string("CREATE PROCEDURE RPX_FT () READS SQL DATA ") +
                                         block.substr(0, block.size() - 3) + "END",
                                     options);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_NE(status, 0) << block;
    EXPECT_EQ(FirstCondition(), code) << block;
  }
}

// The result table's record (a 7-byte row counter, then the row) is held
// to the longest record the databank kernel gives a work table (its
// largest page size's): a VARCHAR column alone well within it gives its
// rows; one as long as the limit is refused at the call's prepare with
// the compiler's own -11114 (never the kernel's refusal of its page
// size), for a client's cursor and for a block prepared for one; a
// block's cursor over the call is refused and stores nothing, and the
// session serves on. VARCHAR(15000) runs where the kernel has pages for
// it and is refused alike where not.
TEST_F(ResultProcedureTest, AResultRowPastTheKernelsLongestRecordIsRefused) {
  const int32_t limit = DSGetKernelSetting(2);
  ASSERT_GT(limit, 1000);
  struct Case {
    std::string name;
    int32_t length;
    bool refused;
  } const cases[] = {{"RPL_FITS", limit - 100, false},
                     {"RPL_PAST", limit, true},
                     {"RPL_15000", 15000, 15000 + 100 > limit}};
  Ok("CREATE TABLE RPL_GOT (N INTEGER)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Define("CREATE PROCEDURE " + c.name + " () RETURNS (v VARCHAR(" + std::to_string(c.length) +
           ")) READS SQL DATA BEGIN RETURN ('long'); RETURN ('er'); END");
    const std::string block = "BEGIN DECLARE v VARCHAR(" + std::to_string(c.length) +
                              "); DECLARE k CURSOR FOR CALL " + c.name +
                              "(); OPEN k; FETCH k INTO v; INSERT INTO RPL_GOT VALUES "
                              "(CHAR_LENGTH(v)); CLOSE k; END";
    if (!c.refused) {
      EXPECT_EQ(All("CALL " + c.name + "()"), (Rows{{"long"}, {"er"}}));
      Ok(block);
      const client::SqlOutcome o = client::RunSql(&session(), "SELECT N FROM RPL_GOT");
      EXPECT_EQ(session().Commit(), 0);
      EXPECT_EQ(AsText(o.rows), (Rows{{"4"}}));
      Ok("DELETE FROM RPL_GOT");
      continue;
    }
    client::Statement st(&session());
    EXPECT_EQ(PrepareCursor(&st, "CALL " + c.name + "()"),
              (std::pair<int32_t, int32_t>{-11114, -11114}));
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(PrepareCursor(&st, "BEGIN CALL " + c.name + "(); END"),
              (std::pair<int32_t, int32_t>{-11114, -11114}));
    EXPECT_EQ(session().Rollback(), 0);
    // A block's cursor over the call: the run-time link of the procedure
    // is refused (logging -11114), and the block's run, reaching the call,
    // gives the link's error.
    EXPECT_EQ(Outcome(block).first, -11114);
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT N FROM RPL_GOT");
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(o.rows), Rows{});
  }
  EXPECT_EQ(All("CALL RPL_FITS()"), (Rows{{"long"}, {"er"}}));
}

// The rows of a cursor loop over a table the procedure reads.
TEST_F(ResultProcedureTest, AProceduresCursorLoopGivesItsRows) {
  Ok("CREATE TABLE RP_ROWS (A INTEGER, B VARCHAR(10))");
  Ok("INSERT INTO RP_ROWS VALUES (1, 'one')");
  Ok("INSERT INTO RP_ROWS VALUES (2, 'two')");
  Ok("INSERT INTO RP_ROWS VALUES (3, 'three')");
  Define(
      "CREATE PROCEDURE RP_ABOVE (IN lo INT) RETURNS (a INT, b CHAR(10)) READS SQL DATA BEGIN "
      "DECLARE x INT; DECLARE y CHAR(10); DECLARE done INT DEFAULT 0; "
      "DECLARE k CURSOR FOR SELECT a, b FROM rp_rows WHERE a > lo ORDER BY a; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN k; FETCH k INTO x, y; WHILE done = 0 DO RETURN (x * 10, y); FETCH k INTO x, y; "
      "END WHILE; CLOSE k; END");
  EXPECT_EQ(All("CALL rp_above(1)"), (Rows{{"20", "two"}, {"30", "three"}}));
  EXPECT_EQ(All("CALL rp_above(0)"), (Rows{{"10", "one"}, {"20", "two"}, {"30", "three"}}));
}

// The rows are a scrollable result's: each orientation reads the row it
// names, rows given before are read again from where they were kept.
TEST_F(ResultProcedureTest, EveryOrientationReadsItsRow) {
  Define(
      "CREATE PROCEDURE RP_FIVE () RETURNS (k INT) READS SQL DATA BEGIN DECLARE i INT DEFAULT 0; "
      "WHILE i < 5 DO SET i = i + 1; RETURN i * i; END WHILE; END");
  struct Step {
    client::Orientation o;
    int32_t offset;
    int32_t status;
    Rows rows;
  };
  using O = client::Orientation;
  // Each run starts at a fresh statement, so that the rows a step reads
  // may be ones the procedure has not given yet (the body runs on) or
  // ones kept from before.
  const std::vector<std::vector<Step>> runs = {
      {{O::kAbsolute, 2, 0, {{"4"}}},
       {O::kPrior, 0, 0, {{"1"}}},
       {O::kRelative, 3, 0, {{"16"}}},
       {O::kNext, 0, 0, {{"25"}}},
       {O::kNext, 0, 100, {}},
       {O::kPrior, 0, 0, {{"25"}}}},
      {{O::kLast, 0, 0, {{"25"}}}, {O::kFirst, 0, 0, {{"1"}}}, {O::kAbsolute, 9, 100, {}}},
      {{O::kAbsolute, -2, 0, {{"16"}}}, {O::kAbsolute, 0, 100, {}}, {O::kNext, 0, 0, {{"1"}}}},
      {{O::kPrior, 0, 100, {}}, {O::kNext, 0, 0, {{"1"}}}, {O::kAbsolute, -9, 100, {}}},
  };
  for (const auto& run : runs) {
    client::Statement st(&session());
    ASSERT_EQ(PrepareCursor(&st, "CALL rp_five()"), (std::pair<int32_t, int32_t>{0, 85}));
    for (const Step& s : run) {
      int32_t status = 0;
      const Rows got = Scroll(&st, s.o, s.offset, &status);
      EXPECT_EQ(status, s.status) << static_cast<int>(s.o) << " " << s.offset;
      EXPECT_EQ(got, s.rows) << static_cast<int>(s.o) << " " << s.offset;
    }
    st.Close();
    EXPECT_EQ(session().Commit(), 0);
  }
}

// The statement run again (its marker given another value) reads the
// procedure's rows from the first once more, also when the run before
// left the procedure in the middle of its rows (the run again answered
// -14601: its cursor over the procedure was still running).
TEST_F(ResultProcedureTest, RunAgainItReadsFromTheFirstRow) {
  // `st` opened with `argument`: all its rows read, or only the first
  // block (a first part of them: the procedure stays in the middle).
  auto run = [&](client::Statement& st, int32_t argument, bool all, const Rows& expected) {
    ASSERT_EQ(st.Open({client::Value::Integer(argument)}), 0) << argument;
    std::vector<std::vector<client::Value>> rows;
    const int32_t status = all ? st.FetchAll(64, &rows)
                               : st.FetchScroll(client::Orientation::kNext, 0,
                                                3 + st.description().row_words(), &rows);
    ASSERT_EQ(status, 0) << argument << " " << FirstCondition();
    const Rows got = AsText(rows);
    if (all) {
      EXPECT_EQ(got, expected) << argument;
      return;
    }
    ASSERT_FALSE(got.empty()) << argument;
    EXPECT_LT(got.size(), expected.size()) << argument;
    EXPECT_EQ(got, Rows(expected.begin(), expected.begin() + static_cast<long>(got.size())))
        << argument;
  };
  Define(
      "CREATE PROCEDURE RP_SQ (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; RETURN i * i; END WHILE; END");
  client::Statement st(&session());
  ASSERT_EQ(PrepareCursor(&st, "CALL rp_sq(?)"), (std::pair<int32_t, int32_t>{0, 85}));
  ASSERT_EQ(st.description().parameters.size(), 1u);
  // (n, all rows read or only the first block)
  const std::pair<int32_t, bool> runs[] = {{5, false}, {2, true}, {6, false}, {4, true}, {3, true}};
  for (const auto& [n, all] : runs) {
    Rows squares;
    for (int32_t i = 1; i <= n; ++i) squares.push_back({std::to_string(i * i)});
    run(st, n, all, squares);
  }
  st.Close();
  EXPECT_EQ(session().Commit(), 0);
  // A procedure whose rows come from a cursor of its own, left open in the
  // middle of its rows, then read again from the first.
  Ok("CREATE TABLE RP_AG (A INTEGER)");
  for (int i = 1; i <= 6; ++i) Ok("INSERT INTO RP_AG VALUES (" + std::to_string(i) + ")");
  Define(
      "CREATE PROCEDURE RP_AGC (IN lo INT) RETURNS (a INT) READS SQL DATA BEGIN "
      "DECLARE x INT; DECLARE done INT DEFAULT 0; "
      "DECLARE k CURSOR FOR SELECT a FROM rp_ag WHERE a > lo ORDER BY a; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN k; FETCH k INTO x; WHILE done = 0 DO RETURN x; FETCH k INTO x; END WHILE; CLOSE k; "
      "END");
  client::Statement cur(&session());
  ASSERT_EQ(PrepareCursor(&cur, "CALL rp_agc(?)"), (std::pair<int32_t, int32_t>{0, 85}));
  const std::pair<int32_t, bool> reads[] = {{0, false}, {2, true}, {1, false}, {3, true}};
  for (const auto& [lo, all] : reads) {
    Rows above;
    for (int32_t i = lo + 1; i <= 6; ++i) above.push_back({std::to_string(i)});
    run(cur, lo, all, above);
  }
  cur.Close();
  EXPECT_EQ(session().Commit(), 0);
}

// A block calling two result procedures of the same columns gives the
// rows of the one, then of the other.
TEST_F(ResultProcedureTest, TwoCallsGiveTheirRowsOneAfterTheOther) {
  Define(
      "CREATE PROCEDURE RP_UP (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; RETURN i; END WHILE; END");
  EXPECT_EQ(All("BEGIN CALL rp_up(2); CALL rp_up(3); END"),
            (Rows{{"1"}, {"2"}, {"1"}, {"2"}, {"3"}}));
}

// A block read by a cursor describes the procedure's result columns
// first (mode word 0, no position), then its parameters; as the block
// gives a result set, a parameter's mode word keeps its plain value.
TEST_F(ResultProcedureTest, TheInvocationRecordDescribesResultColumnsThenParameters) {
  Define(
      "CREATE PROCEDURE RP_PAIR (IN n INT, IN tag CHAR(3)) RETURNS (k INT, t CHAR(3)) "
      "READS SQL DATA BEGIN RETURN (n, tag); END");
  client::PrepareOptions options;
  options.scrollable = true;
  client::Message m = client::PrepareRequest(session().usr(), 0, "CALL rp_pair(?, 'ab')", options);
  ASSERT_EQ(session().Exchange(&m), 0);
  ASSERT_EQ(m.Word(3), 0);
  auto desc = [&](int32_t k) { return m.Word(client::kPrepareDescription + k); };
  const int32_t s = desc(4);
  ASSERT_EQ(desc(s), 85);
  ASSERT_EQ(desc(s + 3), 2) << "columns";
  ASSERT_EQ(desc(s + 4), 1) << "parameters";
  // (mode word, position) of each record.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {0, 0}, {100, 1}};
  for (int32_t n = 0; n < 3; ++n) {
    const int32_t r = s + 8 + 9 * n;
    EXPECT_EQ((std::pair<int32_t, int32_t>{desc(r + 7), desc(r + 8)}), expected[n]) << n;
  }
  EXPECT_EQ(session().Rollback(), 0);
}

// The rows of a block's result calls are one result: a later call whose
// columns differ from the first one's, in number or in type, is refused
// at the prepare with -12720 naming it (it was an internal -19301).
TEST_F(ResultProcedureTest, CallsOfOtherColumnsAreRefused) {
  Define("CREATE PROCEDURE RP_C1 () RETURNS (k INT) READS SQL DATA BEGIN RETURN 1; END");
  Define(
      "CREATE PROCEDURE RP_C2 () RETURNS (k INT, t CHAR(3)) READS SQL DATA BEGIN "
      "RETURN (2, 'two'); END");
  Define("CREATE PROCEDURE RP_C3 () RETURNS (t CHAR(3)) READS SQL DATA BEGIN RETURN 'tri'; END");
  Define("CREATE PROCEDURE RP_C4 () RETURNS (k INT) READS SQL DATA BEGIN RETURN 4; END");
  struct Case {
    const char* block;
    const char* named;
  } const cases[] = {
      {"BEGIN CALL rp_c1(); CALL rp_c2(); END", "RP_C2"},
      {"BEGIN CALL rp_c2(); CALL rp_c1(); END", "RP_C1"},
      {"BEGIN CALL rp_c1(); CALL rp_c3(); END", "RP_C3"},
      {"BEGIN CALL rp_c1(); CALL rp_c4(); CALL rp_c3(); END", "RP_C3"},
  };
  for (const Case& c : cases) {
    client::Statement st(&session());
    client::PrepareOptions options;
    options.scrollable = true;
    EXPECT_LT(st.Prepare(c.block, options), 0) << c.block;
    std::vector<client::Condition> conditions;
    session().Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty()) << c.block;
    EXPECT_EQ(conditions[0].native_error, -12720) << c.block;
    EXPECT_NE(conditions[0].message.find(c.named), std::string::npos) << conditions[0].message;
    EXPECT_EQ(session().Rollback(), 0);
  }
  EXPECT_EQ(All("BEGIN CALL rp_c1(); CALL rp_c4(); END"), (Rows{{"1"}, {"4"}}));
}

// A routine's cursor over a call of a result procedure (its CALL run by a
// client over the loopback socket) reads the procedure's rows FETCH by
// FETCH, its arguments passed, a target of another type converted; past
// the last row NOT FOUND. Opened again, also after a CLOSE in the middle
// of the rows, it reads from the first row; a block's cursor reads the
// same rows, and a scrollable one the rows its orientations name (the
// routine's CALL failed -19301: the cursor over a call was not built).
TEST_F(ResultProcedureTest, ARoutinesCursorOverACallReadsItsRows) {
  Define(
      "CREATE PROCEDURE RP_GEN (IN n INT, IN tag CHAR(3)) RETURNS (k INT, t CHAR(3)) "
      "READS SQL DATA BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; "
      "RETURN (i * i, tag); END WHILE; END");
  Ok("CREATE TABLE RP_GOT (R INTEGER, K INTEGER, T VARCHAR(10))");
  const std::string body =
      "DECLARE x INT; DECLARE y VARCHAR(10); DECLARE done INT DEFAULT 0; "
      "DECLARE k CURSOR FOR CALL rp_gen(n, 'abc'); "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
      "OPEN k; FETCH k INTO x, y; "
      "WHILE done = 0 DO INSERT INTO rp_got VALUES (r, x, y); FETCH k INTO x, y; END WHILE; "
      "CLOSE k; SET done = 0; OPEN k; FETCH k INTO x, y; INSERT INTO rp_got VALUES (r + 1, x, y); "
      "CLOSE k; OPEN k; FETCH k INTO x, y; FETCH k INTO x, y; "
      "INSERT INTO rp_got VALUES (r + 2, x, y); CLOSE k; ";
  Define("CREATE PROCEDURE RP_READER (IN n INT, IN r INT) MODIFIES SQL DATA BEGIN " + body + "END");
  Ok("CALL rp_reader(3, 10)");
  Ok("BEGIN DECLARE n INT DEFAULT 2; DECLARE r INT DEFAULT 20; " + body + "END");
  // No row at all: the first FETCH is NOT FOUND.
  Ok("CALL rp_reader(0, 30)");
  auto query = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql;
    EXPECT_EQ(session().Commit(), 0);
    return AsText(o.rows);
  };
  EXPECT_EQ(query("SELECT R, K, T FROM RP_GOT WHERE R < 30 ORDER BY R, K"),
            (Rows{{"10", "1", "abc"},
                  {"10", "4", "abc"},
                  {"10", "9", "abc"},
                  {"11", "1", "abc"},
                  {"12", "4", "abc"},
                  {"20", "1", "abc"},
                  {"20", "4", "abc"},
                  {"21", "1", "abc"},
                  {"22", "4", "abc"}}));
  // With no row the targets keep their nulls.
  EXPECT_EQ(query("SELECT R FROM RP_GOT WHERE R >= 30 AND K IS NULL AND T IS NULL ORDER BY R"),
            (Rows{{"31"}, {"32"}}));
  // A scrollable one reads the rows its orientations name: LAST, PRIOR,
  // ABSOLUTE 1, RELATIVE 2, and NEXT past the last is NOT FOUND.
  Ok("BEGIN DECLARE x INT; DECLARE y CHAR(3); DECLARE done INT DEFAULT 0; "
     "DECLARE k SCROLL CURSOR FOR CALL rp_gen(4, 'scr'); "
     "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; OPEN k; "
     "FETCH LAST FROM k INTO x, y; INSERT INTO rp_got VALUES (40, x, y); "
     "FETCH PRIOR FROM k INTO x, y; INSERT INTO rp_got VALUES (41, x, y); "
     "FETCH ABSOLUTE 1 FROM k INTO x, y; INSERT INTO rp_got VALUES (42, x, y); "
     "FETCH RELATIVE 2 FROM k INTO x, y; INSERT INTO rp_got VALUES (43, x, y); "
     "FETCH NEXT FROM k INTO x, y; FETCH NEXT FROM k INTO x, y; "
     "INSERT INTO rp_got VALUES (44, done, y); CLOSE k; END");
  EXPECT_EQ(query("SELECT R, K, T FROM RP_GOT WHERE R >= 40 ORDER BY R"),
            (Rows{{"40", "16", "scr"},
                  {"41", "9", "scr"},
                  {"42", "1", "scr"},
                  {"43", "9", "scr"},
                  {"44", "1", "scr"}}));
}

// One cursor over a call fetched from every kind of statement that can
// hold a FETCH: the body itself, an inner block, a loop and a CONTINUE
// handler (its body run by a SIGNAL): each FETCH reads the next row, in a
// stored procedure run by CALL and in a client's block alike.
TEST_F(ResultProcedureTest, ACursorOverACallIsFetchedFromEveryKindOfStatement) {
  Define(
      "CREATE PROCEDURE RP_EV (IN n INT) RETURNS (k INT, t VARCHAR(5)) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; RETURN (i * 10, 'e'); "
      "END WHILE; END");
  Ok("CREATE TABLE RP_EV_GOT (R INTEGER, W VARCHAR(10), K INTEGER, T VARCHAR(5))");
  const std::string body =
      "DECLARE x INT; DECLARE y VARCHAR(5); DECLARE done INT DEFAULT 0; "
      "DECLARE c CURSOR FOR CALL rp_ev(5); "
      "DECLARE CONTINUE HANDLER FOR SQLSTATE '22012' BEGIN FETCH c INTO x, y; "
      "INSERT INTO rp_ev_got VALUES (r, 'handler', x, y); END; "
      "OPEN c; FETCH c INTO x, y; INSERT INTO rp_ev_got VALUES (r, 'body', x, y); "
      "BEGIN FETCH c INTO x, y; INSERT INTO rp_ev_got VALUES (r, 'block', x, y); END; "
      "WHILE done < 2 DO FETCH c INTO x, y; INSERT INTO rp_ev_got VALUES (r, 'loop', x, y); "
      "SET done = done + 1; END WHILE; "
      "SIGNAL SQLSTATE '22012'; CLOSE c; ";
  Define("CREATE PROCEDURE RP_EV_READ (IN r INT) MODIFIES SQL DATA BEGIN " + body + "END");
  Ok("CALL rp_ev_read(1)");
  Ok("BEGIN DECLARE r INT DEFAULT 2; " + body + "END");
  const client::SqlOutcome o =
      client::RunSql(&session(), "SELECT R, W, K, T FROM RP_EV_GOT ORDER BY R, K");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(session().Commit(), 0);
  Rows want;
  for (const char* r : {"1", "2"}) {
    const char* where[] = {"body", "block", "loop", "loop", "handler"};
    for (int i = 1; i <= 5; ++i) want.push_back({r, where[i - 1], std::to_string(i * 10), "e"});
  }
  EXPECT_EQ(AsText(o.rows), want);
}

// A block read by a cursor whose own cursor reads a result procedure: the
// cursor's rows are the block's own business, not its result. With a
// result call of other columns its rows are that call's (it was refused
// with -12720), and without one it is a block without results (it was
// described as giving the cursor's procedure's columns).
TEST_F(ResultProcedureTest, ABlocksCursorOverACallLeavesItsResultAlone) {
  Define(
      "CREATE PROCEDURE RP_CUR2 (IN n INT) RETURNS (k INT, t CHAR(3)) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + 1; RETURN (i, 'abc'); END WHILE; END");
  Define("CREATE PROCEDURE RP_CUR1 (IN v INT) RETURNS (k INT) READS SQL DATA BEGIN RETURN v; END");
  const std::string read =
      "BEGIN DECLARE x INT; DECLARE y CHAR(3); "
      "DECLARE k CURSOR FOR CALL rp_cur2(2); OPEN k; FETCH k INTO x, y; FETCH k INTO x, y; "
      "CLOSE k; ";
  EXPECT_EQ(All(read + "CALL rp_cur1(x * 10); END"), (Rows{{"20"}}));
  client::Statement st(&session());
  EXPECT_EQ(PrepareCursor(&st, read + "END"), (std::pair<int32_t, int32_t>{0, 77}));
  EXPECT_TRUE(st.description().columns.empty());
  EXPECT_EQ(session().Rollback(), 0);
}

// A result procedure whose cursor reads a call of itself: each level
// opens the next one down, reads its one row and gives it plus 1, so a
// block's cursor over rp_self(n) reads n + 1; a client's cursor reads
// the same.
TEST_F(ResultProcedureTest, AProcedureReadsACursorOverACallOfItself) {
  Define(
      "CREATE PROCEDURE RP_SELF (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "DECLARE x INT DEFAULT 0; DECLARE c CURSOR FOR CALL rp_self(n - 1); "
      "IF n > 0 THEN OPEN c; FETCH c INTO x; CLOSE c; END IF; RETURN x + 1; END");
  Ok("CREATE TABLE RP_SELF_GOT (N INTEGER, K INTEGER)");
  for (int n : {0, 1, 3}) {
    const std::string arg = std::to_string(n);
    Ok("BEGIN DECLARE x INT; DECLARE c CURSOR FOR CALL rp_self(" + arg +
       "); OPEN c; "
       "FETCH c INTO x; CLOSE c; INSERT INTO rp_self_got VALUES (" +
       arg + ", x); END");
    EXPECT_EQ(All("CALL rp_self(" + arg + ")"), (Rows{{std::to_string(n + 1)}})) << n;
  }
  const client::SqlOutcome o =
      client::RunSql(&session(), "SELECT N, K FROM RP_SELF_GOT ORDER BY N");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(AsText(o.rows), (Rows{{"0", "1"}, {"1", "2"}, {"3", "4"}}));
  EXPECT_EQ(session().Commit(), 0);
  // Each level below the first runs a copy of the procedure: the 48th copy
  // is one too deep (-11047), refused as any deep recursion is, and the
  // procedure runs again after it.
  EXPECT_EQ(Outcome("BEGIN DECLARE x INT; DECLARE c CURSOR FOR CALL rp_self(60); OPEN c; "
                    "FETCH c INTO x; CLOSE c; END"),
            (std::pair<int32_t, std::string>{-11047, "S1000"}));
  EXPECT_EQ(All("CALL rp_self(47)"), (Rows{{"48"}}));
}

// A self-calling result procedure whose cursor is fetched from more than
// once: each FETCH is a call of the level below, all of them through the
// one cursor. Each level gives two rows, s + 1 and s + 2, s the sum of
// what its FETCHes read (a FETCH past the level's rows is NOT FOUND and
// leaves x as it was). The rows of every depth, read by a client's
// cursor and by a block's, against that model.
TEST_F(ResultProcedureTest, ASelfCallingProcedureFetchesItsCursorSeveralTimes) {
  // The rows of a call at depth n whose body fetches `fetches` times.
  auto model = [](int n, int fetches) {
    std::vector<int> rows{1, 2};
    for (int level = 1; level <= n; ++level) {
      int x = 0, s = 0;
      for (int i = 0; i < fetches; ++i) {
        if (i < static_cast<int>(rows.size())) x = rows[static_cast<size_t>(i)];
        s += x;
      }
      rows = {s + 1, s + 2};
    }
    return rows;
  };
  Ok("CREATE TABLE RP_FETCHES_GOT (F INTEGER, N INTEGER, K INTEGER)");
  for (int fetches : {1, 2, 3}) {
    const std::string name = "rp_f" + std::to_string(fetches);
    std::string body;
    for (int i = 0; i < fetches; ++i) body += "FETCH c INTO x; SET s = s + x; ";
    Define("CREATE PROCEDURE " + name +
           " (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
           "DECLARE x INT DEFAULT 0; DECLARE s INT DEFAULT 0; "
           "DECLARE c CURSOR FOR CALL " +
           name +
           "(n - 1); "
           "IF n > 0 THEN OPEN c; " +
           body + "CLOSE c; END IF; RETURN s + 1; RETURN s + 2; END");
    for (int n = 0; n <= 5; ++n) {
      const std::string call = name + "(" + std::to_string(n) + ")";
      const std::vector<int> want = model(n, fetches);
      const Rows rows{{std::to_string(want[0])}, {std::to_string(want[1])}};
      EXPECT_EQ(All("CALL " + call), rows) << call;
      Ok("BEGIN DECLARE x INT; DECLARE c CURSOR FOR CALL " + call +
         "; OPEN c; FETCH c INTO x; "
         "INSERT INTO rp_fetches_got VALUES (" +
         std::to_string(fetches) + ", " + std::to_string(n) +
         ", x); FETCH c INTO x; INSERT INTO rp_fetches_got VALUES (" + std::to_string(fetches) +
         ", " + std::to_string(n) + ", x); CLOSE c; END");
    }
  }
  Rows got;
  for (int fetches : {1, 2, 3})
    for (int n = 0; n <= 5; ++n)
      for (int k : model(n, fetches))
        got.push_back({std::to_string(fetches), std::to_string(n), std::to_string(k)});
  const client::SqlOutcome o =
      client::RunSql(&session(), "SELECT F, N, K FROM RP_FETCHES_GOT ORDER BY F, N, K");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(AsText(o.rows), got);
  EXPECT_EQ(session().Commit(), 0);
  // Not only a call of itself: each FETCH computes the call's argument
  // anew, in a call row of its own (m * 2 read three times: 6m + 3).
  Define(
      "CREATE PROCEDURE RP_F_ROWS (IN n INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "RETURN n; RETURN n + 1; RETURN n + 2; END");
  Define(
      "CREATE PROCEDURE RP_F_READ (IN m INT) RETURNS (k INT) READS SQL DATA BEGIN "
      "DECLARE x INT DEFAULT 0; DECLARE s INT DEFAULT 0; "
      "DECLARE c CURSOR FOR CALL rp_f_rows(m * 2); OPEN c; FETCH c INTO x; SET s = s + x; "
      "FETCH c INTO x; SET s = s + x; FETCH c INTO x; SET s = s + x; CLOSE c; RETURN s; END");
  for (int m : {0, 4, 7})
    EXPECT_EQ(All("CALL rp_f_read(" + std::to_string(m) + ")"), (Rows{{std::to_string(6 * m + 3)}}))
        << m;
}

// Without a cursor a client's CALL of a result procedure is refused at
// its prepare, as a routine's is at its definition.
TEST_F(ResultProcedureTest, ACallWithoutACursorIsRefused) {
  Define("CREATE PROCEDURE RP_ONE () RETURNS (k INT) READS SQL DATA BEGIN RETURN 1; END");
  client::Statement st(&session());
  EXPECT_NE(st.Prepare("CALL rp_one()"), 0);
  EXPECT_EQ(FirstCondition(), -12725);
  EXPECT_EQ(session().Rollback(), 0);
  client::Statement def(&session());
  client::PrepareOptions options;
  options.kind = 3;
  options.scrollable = true;
  EXPECT_NE(def.Prepare("CREATE PROCEDURE RP_CALLER () BEGIN CALL rp_one(); END", options), 0);
  EXPECT_EQ(FirstCondition(), -12725);
  EXPECT_EQ(session().Rollback(), 0);
}

}  // namespace result_procedures

namespace result_procedures {

// A result row the kernel can hold gives its rows; a longer one is refused
// at the prepare (-11114), never at the fetch. The kernel holds a work
// table's record of its longest record less record access's length word,
// and no table of records past 16000 bytes. A VARCHAR(n) column takes
// n + 5 bytes (the indicator, the length field), the record 7 more (the
// row counter): one column from 8 bytes under the setting to 4 past it,
// and two about 16000.
TEST_F(ResultProcedureTest, AResultRowAtTheKernelsLimitGivesItsRowsOrIsRefused) {
  const int32_t setting = DSGetKernelSetting(2);
  ASSERT_GT(setting, 1000);
  const int32_t longest = std::min(setting - 4, 16000);
  struct Case {
    std::vector<int32_t> columns;
    int32_t record;
  };
  std::vector<Case> cases;
  for (int32_t n = setting - 20; n <= setting - 8; ++n) cases.push_back({{n}, n + 12});
  for (int32_t n : {7993, 7994}) cases.push_back({{7990, n}, 7990 + n + 17});
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string name = "RPK" + std::to_string(++k);
    std::string columns, row;
    for (size_t i = 0; i < c.columns.size(); ++i) {
      columns += (i == 0 ? "v" : ", v") + std::to_string(i) + " VARCHAR(" +
                 std::to_string(c.columns[i]) + ")";
      row += i == 0 ? "'long'" : ", 'long'";
    }
    Define("CREATE PROCEDURE " + name + " () RETURNS (" + columns +
           ") READS SQL DATA BEGIN RETURN (" + row + "); RETURN (" + row + "); END");
    client::Statement st(&session());
    const auto prepared = PrepareCursor(&st, "CALL " + name + "()");
    if (c.record > longest) {
      EXPECT_EQ(prepared, (std::pair<int32_t, int32_t>{-11114, -11114}));
      EXPECT_EQ(session().Rollback(), 0);
      continue;
    }
    ASSERT_EQ(prepared.first, 0) << FirstCondition();
    std::vector<std::vector<client::Value>> rows;
    EXPECT_EQ(st.FetchAll(64, &rows), 0) << "fetch " << FirstCondition();
    st.Close();
    EXPECT_EQ(session().Rollback(), 0);
    const std::vector<std::string> one(c.columns.size(), "long");
    EXPECT_EQ(AsText(rows), (Rows{one, one}));
  }
}

// A row of a result procedure holding a null value beside others: a null
// variable, the null literal and a cast of it, in any place, of any type
// of column; the row is fetched with its nulls.
TEST_F(ResultProcedureTest, AResultRowHoldsANullBesideOtherValues) {
  const struct {
    const char* columns;
    const char* row;
    Rows rows;
  } cases[] = {
      {"k INT, j INT", "x, 1", {{"NULL", "1"}}},
      {"k INT, j INT", "NULL, 1", {{"NULL", "1"}}},
      {"k INT, j INT", "CAST(NULL AS INT), 1", {{"NULL", "1"}}},
      {"k INT, j VARCHAR(3)", "1, NULL", {{"1", "NULL"}}},
      {"c CHAR(3), v VARBINARY(3)", "NULL, NULL", {{"NULL", "NULL"}}},
      {"k INT, j INT, m DEC(5,2)", "1, NULL, 2.5", {{"1", "NULL", "2.50"}}},
      {"v VARCHAR(4), k INT", "CAST(NULL AS VARCHAR(4)), NULL", {{"NULL", "NULL"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "RPN" + std::to_string(++n);
    Define("CREATE PROCEDURE " + name + " () RETURNS (" + c.columns +
           ") READS SQL DATA BEGIN DECLARE x INT; RETURN (" + c.row + "); END");
    client::Statement st(&session());
    const auto prepared = PrepareCursor(&st, "CALL " + name + "()");
    EXPECT_EQ(prepared, (std::pair<int32_t, int32_t>{0, 85})) << c.row;
    std::vector<std::vector<client::Value>> rows;
    const int32_t fetched = prepared.first == 0 ? st.FetchAll(64, &rows) : prepared.first;
    EXPECT_EQ(fetched, 0) << c.row << ": " << FirstCondition();
    st.Close();
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_EQ(AsText(rows), c.rows) << c.row;
  }
}

}  // namespace result_procedures

namespace result_procedures {

// For result columns of each type, alone and beside an INTEGER and a
// DECIMAL(45): the longest column whose call the prepare takes (found by
// halving) gives its rows, each column's value as long as its type, to a
// client's cursor and to a block's cursor; one longer is refused -11114
// at the prepare. No row the prepare takes fails at the fetch.
TEST_F(ResultProcedureTest, ProbeTheLongestResultRowOfEachTypeGivesItsRows) {
  const int32_t setting = DSGetKernelSetting(2);
  ASSERT_GT(setting, 1000);
  std::cout << "[ probe ] longest work record setting " << setting << "\n";
  struct Kind {
    const char* type;           // the column's type, its length added
    char fill;                  // 'c' a character, 'x' a binary value
    const char* before;         // columns ahead of it
    const char* before_values;  // and their values
  } const kinds[] = {
      {"VARCHAR", 'c', "", ""},
      {"CHAR", 'c', "", ""},
      {"VARBINARY", 'x', "", ""},
      {"NCHAR VARYING", 'c', "", ""},
      {"VARCHAR", 'c', "i INT, d DECIMAL(45,0), ",
       "7, 12345678901234567890123456789012345678901234, "},
      {"CHAR", 'c', "i INT, d DECIMAL(45,0), ",
       "7, 12345678901234567890123456789012345678901234, "},
  };
  int k = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(std::string(kind.before) + kind.type);
    // A value of n characters or bytes as written, and as the client shows it.
    auto shown = [&](int32_t n) {
      if (kind.fill != 'x') return std::string(n, 'q');
      std::string hex = "X'";
      for (int32_t i = 0; i < n; ++i) hex += i % 2 ? "0B" : "0A";
      return hex + "'";
    };
    // A binary value is written in two pieces: one piece of 15000 bytes
    // is 30000 digits, past the characters a token keeps.
    auto value = [&](int32_t n) {
      if (kind.fill != 'x') return "'" + shown(n) + "'";
      const std::string hex = shown(n);
      const size_t half = 2 + (hex.size() - 3) / 4 * 2;
      return hex.substr(0, half) + "' '" + hex.substr(half);
    };
    // The procedure of a column of n (its value set in a variable of the
    // column's type), and its prepare's answer.
    auto define = [&](int32_t n) {
      const std::string name = "PRL" + std::to_string(++k);
      const std::string type = std::string(kind.type) + "(" + std::to_string(n) + ")";
      const std::string text = "CREATE PROCEDURE " + name + " () RETURNS (" + kind.before + "v " +
                               type + ") READS SQL DATA BEGIN DECLARE w " + type +
                               "; SET w = " + value(n) + "; RETURN (" + kind.before_values +
                               "w); RETURN (" + kind.before_values + "w); END";
      int32_t status = 0;
      {
        client::Statement st(&session());
        client::PrepareOptions options;
        options.kind = 3;
        status = st.Prepare(text, options);
      }
      EXPECT_EQ(status, 0) << text.substr(0, 160) << " " << FirstCondition();
      EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
      return name;
    };
    auto prepared = [&](const std::string& name) {
      client::Statement st(&session());
      const auto p = PrepareCursor(&st, "CALL " + name + "()");
      EXPECT_EQ(session().Rollback(), 0);
      return p.first == 0 ? 0 : p.second;
    };
    // low taken; find the last taken (a national character is three bytes).
    int32_t low = 1, high = std::string(kind.type).rfind("NCHAR", 0) == 0 ? 5000 : 15000;
    ASSERT_EQ(prepared(define(low)), 0);
    if (prepared(define(high)) == 0) {
      low = high;
    } else {
      while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t code = prepared(define(mid));
        ASSERT_TRUE(code == 0 || code == -11114) << mid << ": " << code;  // nothing else
        (code == 0 ? low : high) = mid;
      }
      EXPECT_EQ(prepared(define(high)), -11114) << high;
    }
    std::cout << "[ probe ] " << kind.before << kind.type << ": longest " << low << "\n";
    const std::string name = define(low);
    std::vector<std::string> row;
    if (kind.before[0] != '\0') row = {"7", "12345678901234567890123456789012345678901234"};
    row.push_back(shown(low));
    EXPECT_EQ(All("CALL " + name + "()"), (Rows{row, row}));
    // A block's cursor reads the call's first row into a target alike.
    if (kind.before[0] != '\0') continue;
    const std::string block = std::string("BEGIN DECLARE v ") + kind.type + "(" +
                              std::to_string(low) + "); DECLARE c CURSOR FOR CALL " + name +
                              "(); OPEN c; FETCH c INTO v; CLOSE c; END";
    EXPECT_EQ(Outcome(block).first, 0) << block.substr(0, 80);
  }
}

}  // namespace result_procedures

namespace result_procedures {

// A national result column past what a value may hold (5001 characters of
// three bytes) is the user's error at the CREATE, as a table's column of
// it is (-12512), never an internal failure; nothing is stored.
TEST_F(ResultProcedureTest, ProbeANationalResultColumnPastTheLongestValueIsTheUsersError) {
  const std::string text =
      "CREATE PROCEDURE LT_NP () RETURNS (v NCHAR VARYING(5001)) READS SQL DATA BEGIN "
      "RETURN ('qq'); END";
  int32_t status = 0, code = 0;
  {
    client::Statement st(&session());
    client::PrepareOptions options;
    options.kind = 3;
    status = st.Prepare(text, options);
    code = FirstCondition();
  }
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_LT(status, 0);
  EXPECT_NE(code, -19301) << "an internal error for a user's declaration";
  EXPECT_GT(code, -19000);
}

}  // namespace result_procedures

namespace result_procedures {

// A parameter's, a result column's and a function's result type are kept
// in the catalog as a column's is: a national length the catalog cannot
// hold (above 5000 characters, where CREATE TABLE answers -12512) is the
// user's error at the routine's CREATE (-12717, the longest length
// "5000"), nothing stored; a length it holds is defined, and a result
// procedure of a length a table's row holds gives its rows.
TEST_F(ResultProcedureTest, NationalParametersAndResultsAreHeldToTheCatalogsLength) {
  const char* types[] = {"NCHAR(1000)",         "NCHAR(5000)",
                         "NCHAR(5001)",         "NCHAR VARYING(5000)",
                         "NCHAR VARYING(5001)", "NATIONAL CHARACTER VARYING(9000)"};
  const struct {
    const char* name;
    const char* text;  // `%` stands for the type
  } routines[] = {
      {"LT_NR", "CREATE PROCEDURE LT_NR () RETURNS (v %) READS SQL DATA BEGIN RETURN ('qq'); END"},
      {"LT_NP", "CREATE PROCEDURE LT_NP (IN a %) BEGIN DECLARE n INT; SET n = 1; END"},
      {"LT_NF", "CREATE FUNCTION LT_NF (a INT) RETURNS % RETURN 'qq'"},
  };
  for (const char* type : types) {
    SCOPED_TRACE(type);
    const std::pair<int32_t, std::string> model =
        Outcome(std::string("CREATE TABLE LT_NT (C ") + type + ")");
    // A table's row of a 5000 characters long column may be too long for
    // its pages (-12566): the type itself was taken.
    const bool refused = model.first == -12512;
    if (model.first == 0) Ok("DROP TABLE LT_NT");
    for (const auto& r : routines) {
      std::string text = r.text;
      text.replace(text.find('%'), 1, type);
      SCOPED_TRACE(text);
      client::SqlOutcome o;
      {
        client::Statement st(&session());
        client::PrepareOptions options;
        options.kind = 3;
        o.status = st.Prepare(text, options);
      }
      std::vector<client::Condition> conditions;
      if (o.status < 0) session().Diagnostics(&conditions);
      EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
      const client::SqlOutcome stored = client::RunSql(
          &session(), std::string("SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '") +
                          r.name + "'");
      EXPECT_EQ(session().Commit(), 0);
      if (refused) {
        ASSERT_FALSE(conditions.empty());
        EXPECT_EQ(conditions[0].native_error, -12717);
        EXPECT_NE(conditions[0].message.find("5000"), std::string::npos) << conditions[0].message;
        EXPECT_EQ(AsText(stored.rows), Rows{});
        continue;
      }
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(AsText(stored.rows), (Rows{{r.name}}));
      if (std::string(r.name) == "LT_NR" && model.first == 0) {
        const Rows rows = All("CALL LT_NR()");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].substr(0, 2), "qq");
      }
      Ok(std::string(r.name == std::string("LT_NF") ? "DROP FUNCTION " : "DROP PROCEDURE ") +
         r.name);
    }
  }
}

}  // namespace result_procedures
