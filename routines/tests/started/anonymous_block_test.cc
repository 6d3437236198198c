// Compound statements a client sends on their own (anonymous blocks): the
// prepare hands them to the routine compiler, labelled or not, which makes
// them a program of kind 77 that runs like a procedure's: its data changes
// stand, a SIGNAL refuses it with its SQLSTATE, and a fault the check
// finds refuses the prepare with the check's own code.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class AnonymousBlockTest : public client_test::AdminClientTest {
 protected:
  // The kind a prepare describes the text as, and the first condition's
  // code when it is refused.
  std::pair<int32_t, int32_t> Prepared(const std::string& text) {
    client::Statement s(&session());
    const int32_t status = s.Prepare(text, client::PrepareOptions{});
    const int32_t kind = s.description().kind;
    int32_t code = 0;
    if (status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      code = conditions.empty() ? status : conditions[0].native_error;
    }
    EXPECT_EQ(session().Rollback(), 0);
    return {kind, code};
  }
};

// Each form of the block (unlabelled, labelled, the word in lower case) is
// prepared as kind 77 and runs: its INSERTs, computed from its variables,
// leave their rows, once for each run.
TEST_F(AnonymousBlockTest, ABlockSentOnItsOwnRuns) {
  Ok("CREATE TABLE AB_T (A INTEGER)");
  const char* const blocks[] = {
      "BEGIN DECLARE x INT DEFAULT 1; INSERT INTO AB_T (A) VALUES (x); END",
      "L1: BEGIN DECLARE x INT; SET x = 2; INSERT INTO AB_T (A) VALUES (x * 10); END L1",
      "  begin atomic declare x int default 3; insert into ab_t (a) values (x + 100); end",
  };
  for (const char* text : blocks) {
    EXPECT_EQ(Prepared(text), (std::pair<int32_t, int32_t>{77, 0})) << text;
    Ok(text);
  }
  Ok(blocks[0]);
  EXPECT_EQ(Query("SELECT A FROM AB_T ORDER BY A"), (Rows{{"1"}, {"1"}, {"20"}, {"103"}}));
}

// A SIGNAL the block reaches refuses its run with the SQLSTATE it raised
// (the native code of a raised SQLSTATE, -14043); one its condition passes
// by lets it end.
TEST_F(AnonymousBlockTest, ASignalRefusesTheRun) {
  const std::string text =
      "BEGIN DECLARE x INT DEFAULT %; IF x = 1 THEN SIGNAL SQLSTATE '45001'; END IF; END";
  auto with = [&](const char* v) {
    std::string t = text;
    t.replace(t.find('%'), 1, v);
    return t;
  };
  const client::SqlOutcome o = Run(with("1"));
  EXPECT_EQ(session().Rollback(), 0);
  ASSERT_FALSE(o.conditions.empty());
  EXPECT_EQ(o.conditions[0].native_error, -14043);
  EXPECT_EQ(o.conditions[0].sqlstate, "45001");
  Ok(with("2"));
}

// The check's faults refuse the prepare with their own codes: a name that
// is no variable, a marker typed by the integer beside it that a date
// cannot take, a marker its context leaves untyped.
TEST_F(AnonymousBlockTest, TheCheckRefusesAFaultyBlock) {
  struct Case {
    const char* text;
    int32_t code;
  } const cases[] = {
      {"BEGIN SET ab_nowhere = 1; END", -12744},
      {"BEGIN DECLARE d DATE; SET d = ? + 1; END", -12748},
      {"BEGIN DECLARE v VARCHAR(10); SET v = ?; END", -12756},
      {"BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END; "
       "DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END",
       -12712},
      {"BEGIN DECLARE c1 CONDITION FOR SQLSTATE '22012'; "
       "DECLARE c2 CONDITION FOR SQLSTATE '22012'; END",
       -12707},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prepared(c.text), (std::pair<int32_t, int32_t>{0, c.code})) << c.text;
  }
}

// A marker or NULL given to a function takes the type the function gives
// that argument: a stored function its parameter's, a built-in by its
// rule. One the function gives no type (DAYOFWEEK takes any date or
// timestamp) is refused, -12756, in a block as in a procedure, whose
// definition then leaves nothing.
TEST_F(AnonymousBlockTest, AFunctionTypesItsUntypedArguments) {
  auto define = [&](const std::string& text) {
    client::Statement s(&session());
    client::PrepareOptions options;
    options.kind = 3;
    const int32_t status = s.Prepare(text, options);
    const int32_t kind = s.description().kind;
    int32_t code = 0;
    if (status < 0) {
      std::vector<client::Condition> conditions;
      session().Diagnostics(&conditions);
      code = conditions.empty() ? status : conditions[0].native_error;
    }
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
    return std::pair<int32_t, int32_t>{kind, code};
  };
  ASSERT_EQ(define("CREATE FUNCTION AB_F (d DATE, n INT) RETURNS INT BEGIN RETURN n; END"),
            (std::pair<int32_t, int32_t>{92, 0}));
  struct Case {
    const char* value;
    int32_t code;
  } const cases[] = {
      {"AB_F(NULL, 1)", 0},
      {"ABS(NULL) + ROUND(NULL, NULL) + CHAR_LENGTH(UPPER(NULL))", 0},
      {"DAYOFWEEK(NULL)", -12756},
      {"1 + DAYOFYEAR(NULL)", -12756},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "AB_P" + std::to_string(++n);
    const std::string text =
        "CREATE PROCEDURE " + name + " () BEGIN DECLARE v INT; SET v = " + c.value + "; END";
    EXPECT_EQ(define(text), (std::pair<int32_t, int32_t>{c.code == 0 ? 74 : 0, c.code})) << text;
    EXPECT_EQ(Objects(name).size(), c.code == 0 ? 1u : 0u) << text;
  }
  // An anonymous block's marker likewise.
  for (const char* value : {"DAYOFWEEK(?)", "AB_F(CURRENT_DATE, DAYOFYEAR(?))"}) {
    const std::string text = std::string("BEGIN DECLARE v INT; SET v = ") + value + "; END";
    EXPECT_EQ(Prepared(text), (std::pair<int32_t, int32_t>{0, -12756})) << text;
  }
}

// A block prepared again while its first statement is still open finds
// its embedded statements ready in the statement cache and takes them (it
// was refused -18021: the cached programs were given back and the block
// had nothing to link). Two statements of one session and one of another
// session hold the block at once, and each run makes its changes.
TEST_F(AnonymousBlockTest, ABlockPreparedTwiceAtOnceTakesItsCachedStatements) {
  Ok("CREATE TABLE AB_SRC (A INTEGER)");
  Ok("CREATE TABLE AB_DST (A INTEGER, B SMALLINT)");
  Ok("INSERT INTO AB_SRC (A) VALUES (41)");
  const std::string text =
      "BEGIN DECLARE x INT DEFAULT 41; DECLARE s SMALLINT DEFAULT 41;"
      " INSERT INTO AB_DST (A, B) VALUES (x + 1, s); UPDATE AB_SRC SET A = A + 1; END";
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Statement first(&session());
  client::Statement second(&session());
  client::Statement third(other.session.get());
  for (auto [s, owner] : {std::pair{&first, &session()}, std::pair{&second, &session()},
                          std::pair{&third, other.session.get()}}) {
    std::vector<client::Condition> conditions;
    const int32_t status = s->Prepare(text, client::PrepareOptions{});
    if (status < 0) owner->Diagnostics(&conditions);
    ASSERT_EQ(status, 0) << (conditions.empty() ? 0 : conditions[0].native_error);
    EXPECT_EQ(s->description().kind, 77);
  }
  for (client::Statement* s : {&second, &first, &second}) EXPECT_EQ(s->Execute(), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(third.Execute(), 0);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Query("SELECT A FROM AB_SRC"), (Rows{{"45"}}));
  EXPECT_EQ(Query("SELECT A, B FROM AB_DST"),
            (Rows{{"42", "41"}, {"42", "41"}, {"42", "41"}, {"42", "41"}}));
}

// A name of an INSERT's VALUES that is both a variable of the block and a
// column of the target is the variable (the target's columns have no row
// there; taken as the column it was refused, -12232); in an INSERT's query
// and in a searched change the column comes first, as everywhere else.
TEST_F(AnonymousBlockTest, AnInsertsValuesReadTheVariableOfAColumnsName) {
  Ok("CREATE TABLE AB_IV (K INTEGER, V INTEGER)");
  Ok("CREATE TABLE AB_IS (K INTEGER, V INTEGER)");
  Ok("INSERT INTO AB_IS (K, V) VALUES (1, 2)");
  const std::string text =
      "BEGIN DECLARE K INT DEFAULT 7; DECLARE V INT DEFAULT 40; "
      "INSERT INTO AB_IV (K, V) VALUES (K, V + K); INSERT INTO AB_IV VALUES (K * 2, 2); "
      "INSERT INTO AB_IV (K, V) SELECT K + 100, V FROM AB_IS; "
      "UPDATE AB_IS SET V = V + K; END";
  EXPECT_EQ(Prepared(text), (std::pair<int32_t, int32_t>{77, 0}));
  Ok(text);
  EXPECT_EQ(Query("SELECT K, V FROM AB_IV ORDER BY K"),
            (Rows{{"7", "47"}, {"14", "2"}, {"101", "2"}}));
  EXPECT_EQ(Query("SELECT K, V FROM AB_IS"), (Rows{{"1", "3"}}));
}

// A statement of a block over a table that does not exist is refused at
// the prepare with -12200 naming the table (it was an internal -19225 from
// the program builder); a name in it that then can be no column is the
// routine compiler's -12202 or -12773, as an absent column of a table that
// is there.
TEST_F(AnonymousBlockTest, AnAbsentTableOrColumnIsRefusedAtThePrepare) {
  Ok("CREATE TABLE AB_HERE (A INTEGER)");
  struct Case {
    const char* text;
    int32_t code;
  } const cases[] = {
      {"BEGIN INSERT INTO AB_NO_SUCH_X VALUES (1); END", -12200},
      {"BEGIN DELETE FROM AB_NO_SUCH_X; END", -12200},
      {"BEGIN DECLARE x INT; SELECT 1 INTO x FROM AB_NO_SUCH_X; END", -12200},
      {"BEGIN INSERT INTO AB_HERE SELECT 1 FROM AB_NO_SUCH_X; END", -12200},
      {"BEGIN DECLARE x INT DEFAULT 1; INSERT INTO AB_NO_SUCH_X (A) VALUES (x); END", -12202},
      {"BEGIN UPDATE AB_NO_SUCH_X SET A = 1; END", -12202},
      {"BEGIN DELETE FROM AB_NO_SUCH_X WHERE A = 1; END", -12773},
      {"BEGIN DECLARE x INT; SELECT A INTO x FROM AB_NO_SUCH_X; END", -12773},
      {"BEGIN INSERT INTO AB_HERE (AB_NO_SUCH_C) VALUES (1); END", -12202},
      {"BEGIN UPDATE AB_HERE SET AB_NO_SUCH_C = 1; END", -12202},
      {"BEGIN DELETE FROM AB_HERE WHERE AB_NO_SUCH_C = 1; END", -12773},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prepared(c.text), (std::pair<int32_t, int32_t>{0, c.code})) << c.text;
  }
  client::Statement s(&session());
  ASSERT_LT(s.Prepare("BEGIN INSERT INTO AB_NO_SUCH_X VALUES (1); END", client::PrepareOptions{}), 0);
  std::vector<client::Condition> conditions;
  session().Diagnostics(&conditions);
  ASSERT_FALSE(conditions.empty());
  EXPECT_NE(conditions[0].message.find("AB_NO_SUCH_X"), std::string::npos) << conditions[0].message;
  EXPECT_EQ(session().Rollback(), 0);
  // The table made, the same block runs.
  Ok("CREATE TABLE AB_NO_SUCH_X (A INTEGER)");
  Ok("BEGIN INSERT INTO AB_NO_SUCH_X VALUES (1); END");
  EXPECT_EQ(Query("SELECT A FROM AB_NO_SUCH_X"), (Rows{{"1"}}));
}

}  // namespace

namespace {

using client_test::Rows;

class FloatFieldTest : public client_test::AdminClientTest {};

// A row variable of a table's row type takes a FLOAT column's type for
// its field: an assignment to the field keeps FLOAT's range ("10E+38"
// either way, zero and small magnitudes within it), a value past it is
// refused (-10312) and the block leaves nothing; a null passes.
TEST_F(FloatFieldTest, AFloatFieldKeepsItsRange) {
  Ok("CREATE TABLE AB_FT (K INTEGER, F FLOAT)");
  struct Case {
    const char* value;
    int32_t code;
    const char* kept;  // a value the stored one equals
  } const cases[] = {
      {"1E38", 0, "1E38"},
      {"10E38", 0, "1E39"},
      {"-10E38", 0, "-1E39"},
      {"-5", 0, "-5"},
      {"0", 0, "0"},
      {"1E-50", 0, "1E-50"},
      {"2E39", -10312, nullptr},
      {"-2E39", -10312, nullptr},
      {"1E300", -10312, nullptr},
  };
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    const std::string block = "BEGIN DECLARE q ROW AS AB_FT; SET q.k = " + std::to_string(k) +
                              "; SET q.f = " + c.value +
                              "; INSERT INTO AB_FT (K, F) VALUES (q.k, q.f); END";
    if (c.code != 0) {
      EXPECT_EQ(Refused(block), c.code) << c.value;
      continue;
    }
    Ok(block);
    EXPECT_EQ(Query("SELECT K FROM AB_FT WHERE K = " + std::to_string(k) + " AND F = " + c.kept),
              (Rows{{std::to_string(k)}}))
        << c.value;
  }
  Ok("BEGIN DECLARE q ROW AS AB_FT; SET q.k = 99; SET q.f = NULL; "
     "INSERT INTO AB_FT (K, F) VALUES (q.k, q.f); END");
  EXPECT_EQ(Query("SELECT K FROM AB_FT WHERE F IS NULL"), (Rows{{"99"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AB_FT"), (Rows{{"7"}}));
}

}  // namespace

namespace {

using client_test::Rows;

class FloatFieldProbeTest : public client_test::AdminClientTest {};

// Edges of a FLOAT field's range, and values a FLOAT column holds read
// into a row variable of its table's row type (by SELECT INTO and by a
// field's assignment from a query).
TEST_F(FloatFieldProbeTest, ProbeEdgesAndColumnValues) {
  Ok("CREATE TABLE AB_FE (K INTEGER, F FLOAT)");
  struct Case {
    const char* value;
    int32_t code;
    const char* kept;
  } const cases[] = {
      {"1E39", 0, "1E39"},           {"9.9999999E38", 0, "9.9999999E38"},
      {"1.0000001E39", -10312, nullptr}, {"-1.0000001E39", -10312, nullptr},
      {"-1E-50", 0, "-1E-50"},       {"1E-300", 0, "1E-300"},
      {"0E0", 0, "0"},               {"-0.0", 0, "0"},
      {"123.456", 0, "123.456"},     {"-2147483648", 0, "-2147483648"},
  };
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    const std::string block = "BEGIN DECLARE q ROW AS AB_FE; SET q.k = " + std::to_string(k) +
                              "; SET q.f = " + c.value +
                              "; INSERT INTO AB_FE (K, F) VALUES (q.k, q.f); END";
    if (c.code != 0) {
      EXPECT_EQ(Refused(block), c.code) << c.value;
      continue;
    }
    Ok(block);
    EXPECT_EQ(Query("SELECT K FROM AB_FE WHERE K = " + std::to_string(k) + " AND F = " + c.kept),
              (Rows{{std::to_string(k)}}))
        << c.value;
  }
  // Values the column holds, past a routine field's limit or not.
  Ok("CREATE TABLE AB_FS (K INTEGER, F FLOAT)");
  Ok("CREATE TABLE AB_FO (K INTEGER, F FLOAT)");
  Ok("INSERT INTO AB_FS VALUES (1, 1E100)");
  Ok("INSERT INTO AB_FS VALUES (2, -5E-10)");
  Ok("INSERT INTO AB_FS VALUES (3, 2E38)");
  for (int key = 1; key <= 3; ++key) {
    const std::string ks = std::to_string(key);
    const std::string into = "BEGIN DECLARE q ROW AS AB_FS; SELECT K, F INTO q FROM AB_FS WHERE K = " +
                             ks + "; INSERT INTO AB_FO VALUES (q.k, q.f); END";
    const client::SqlOutcome o = Run(into);
    std::cout << "SELECT INTO row, K=" << ks << ": " << o.status << " " << client::FormatError(o)
              << "\n";
    EXPECT_EQ(o.status, 0) << into << ": " << client::FormatError(o);
    EXPECT_EQ(o.status == 0 ? session().Commit() : session().Rollback(), 0);
    const std::string field = "BEGIN DECLARE q ROW AS AB_FS; SET q.k = " + std::to_string(10 + key) +
                              "; SET q.f = (SELECT F FROM AB_FS WHERE K = " + ks +
                              "); INSERT INTO AB_FO VALUES (q.k, q.f); END";
    const client::SqlOutcome f = Run(field);
    std::cout << "SET field from query, K=" << ks << ": " << f.status << " "
              << client::FormatError(f) << "\n";
    EXPECT_EQ(f.status == 0 ? session().Commit() : session().Rollback(), 0);
  }
  EXPECT_EQ(Query("SELECT K FROM AB_FO WHERE K < 10 ORDER BY K"), (Rows{{"1"}, {"2"}, {"3"}}));
}

// Constants written with an exponent elsewhere in a routine keep their
// values and types: into DECIMAL, INTEGER and SMALLINT variables (the
// last past its range), and an integer range check beside a FLOAT one.
TEST_F(FloatFieldProbeTest, ProbeOtherConstantsKeepTheirValues) {
  Ok("CREATE TABLE AB_FK (D DECIMAL(10, 2), I INTEGER, F FLOAT)");
  Ok("BEGIN DECLARE d DECIMAL(10, 2); DECLARE i INTEGER; DECLARE s SMALLINT; "
     "DECLARE q ROW AS AB_FK; SET d = 1.5E2; SET i = 2E3; SET s = 32767; SET q.f = 10E38; "
     "SET d = d + 0.25; INSERT INTO AB_FK VALUES (d, i + s, q.f); END");
  EXPECT_EQ(Query("SELECT D, I FROM AB_FK"), (Rows{{"150.25", "34767"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AB_FK WHERE F = 1E39"), (Rows{{"1"}}));
  EXPECT_EQ(Refused("BEGIN DECLARE s SMALLINT; DECLARE q ROW AS AB_FK; SET q.f = 1; "
                    "SET s = 4E4; END"),
            -10312);
  EXPECT_EQ(Refused("BEGIN DECLARE s SMALLINT; SET s = 32768; END"), -10312);
  EXPECT_EQ(Refused("BEGIN DECLARE s SMALLINT; SET s = -32769; END"), -10312);
  Ok("BEGIN DECLARE s SMALLINT; SET s = -32768; END");
}

}  // namespace
