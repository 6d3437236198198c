// Arithmetic at the edges of SMALLINT, INTEGER, BIGINT and DECIMAL(5,2)
// over a real socket: +, -, *, / and unary minus over a column holding 2,
// the result one short of each bound and one past it, by every road a
// value takes (UPDATE SET of a table and of a view over it, INSERT ...
// SELECT, INSERT VALUES, a select list, WHERE, a routine's SET and
// RETURN). The outcomes are PostgreSQL 15's for the same statements
// (recorded in the table below): the largest and smallest value of each
// type is stored, one past is refused with 22003.
// Before, UPDATE T SET I = I + 1073741824 was refused: the range of the
// target's type was checked by working the value out again after the
// row's stores, over the changed row (I + 1073741824 read the new I), so
// every result of 2^30 and more failed the check.
//
// Where this system's rules give another answer than PostgreSQL's, the
// table says so: an exact result is typed one digit wider than its
// operands (INTEGER + INTEGER is an INTEGER of 11 digits), so a select
// list and WHERE compute past a type's bound where PostgreSQL refuses
// (22003, "integer out of range"); only a store into a column or variable
// of the type checks its range. A DECIMAL store cuts the digits its scale
// does not keep where PostgreSQL rounds them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "platform/error_numbers.h"
#include "server/testing/loopback_admin.h"

namespace {

constexpr char kRefused[] = "22003";

struct Case {
  const char* column;       // S, I, B or D of IR_ROW, which holds 2
  std::string expression;   // over that column
  std::string stored;       // PostgreSQL's value stored, or kRefused
  std::string computed;     // the value a select list gives here
  std::string pg_computed;  // PostgreSQL's value in a select list (kRefused: out of range)
};

std::vector<Case> Cases() {
  struct Bounds {
    const char* column;
    const char* type;
    const char* high;       // the type's largest value
    const char* high_less;  // high - 2 (the column holds 2)
    const char* high_past;  // high - 1, one past with the column added
    const char* high_plus;  // high + 1
    const char* low;
    const char* low_less;  // low - 1
    const char* half;      // high / 2, rounded down
    const char* half_past;
    const char* half_product_past;  // 2 * half_past
    const char* low_half;           // low / 2
    const char* low_half_past;      // low / 2 - 1
    const char* low_product_past;   // 2 * low_half_past
  };
  const Bounds bounds[] = {
      {"S", "SMALLINT", "32767", "32765", "32766", "32768", "-32768", "-32769", "16383", "16384",
       "32768", "-16384", "-16385", "-32770"},
      {"I", "INTEGER", "2147483647", "2147483645", "2147483646", "2147483648", "-2147483648",
       "-2147483649", "1073741823", "1073741824", "2147483648", "-1073741824", "-1073741825",
       "-2147483650"},
      {"B", "BIGINT", "9223372036854775807", "9223372036854775805", "9223372036854775806",
       "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "4611686018427387903",
       "4611686018427387904", "9223372036854775808", "-4611686018427387904", "-4611686018427387905",
       "-9223372036854775810"},
  };
  std::vector<Case> out;
  for (const Bounds& b : bounds) {
    const std::string c = b.column, t = b.type, high = b.high, low = b.low;
    const std::string high_less = b.high_less, high_past = b.high_past;
    // PostgreSQL computes SMALLINT + an INTEGER literal in INTEGER; its own
    // type's operands only in that type.
    const bool small = c == "S";
    const std::string past = small ? b.high_plus : kRefused;
    const std::string low_past = small ? b.low_less : kRefused;
    out.insert(out.end(),
               {
                   {b.column, c + " + " + high_less, high, high, high},
                   {b.column, c + " + " + high_past, kRefused, b.high_plus, past},
                   {b.column, high_less + " + " + c, high, high, high},
                   {b.column, high_past + " + " + c, kRefused, b.high_plus, past},
                   {b.column, c + " + CAST(" + high_less + " AS " + t + ")", high, high, high},
                   {b.column, c + " + CAST(" + high_past + " AS " + t + ")", kRefused, b.high_plus,
                    kRefused},
                   {b.column, c + " - 2 + (" + low + ")", low, low, low},
                   {b.column, c + " - 3 + (" + low + ")", kRefused, b.low_less, low_past},
                   {b.column, c + " * " + b.half, std::string(high_past), high_past, high_past},
                   {b.column, c + " * " + b.half_past, kRefused, b.half_product_past,
                    small ? b.half_product_past : kRefused},
                   {b.column, c + " * (" + b.low_half + ")", low, low, low},
                   {b.column, c + " * (" + b.low_half_past + ")", kRefused, b.low_product_past,
                    small ? b.low_product_past : kRefused},
                   {b.column, "-(" + c + " - 2 - " + high + ")", high, high, high},
                   {b.column, "-(" + c + " - 3 - " + high + ")", kRefused, b.high_plus,
                    small ? b.high_plus : kRefused},
                   {b.column, "(" + c + " - 2 - " + high + ") / (" + c + " - 3)", high, high, high},
                   {b.column, "(" + c + " - 2 + (" + low + ")) / (" + c + " - 3)", kRefused,
                    b.high_plus, small ? b.high_plus : kRefused},
               });
  }
  // DECIMAL(5,2): 999.99 at most. PostgreSQL rounds 2 / 0.003 to 666.67
  // when it stores it; this system cuts it to 666.66.
  out.insert(out.end(), {
                            {"D", "D + 997.99", "999.99", "999.99", "999.99"},
                            {"D", "D + 998", kRefused, "1000.00", "1000.00"},
                            {"D", "D - 1001.99", "-999.99", "-999.99", "-999.99"},
                            {"D", "D - 1002", kRefused, "-1000.00", "-1000.00"},
                            {"D", "D * 499.995", "999.99", "999.99000", "999.99000"},
                            {"D", "D * 500", kRefused, "1000.00", "1000.00"},
                            {"D", "-D - 997.99", "-999.99", "-999.99", "-999.99"},
                            {"D", "D / 0.002", kRefused, "1000.000000000", "1000.0000000000000000"},
                            {"D", "D / 0.003", "666.66", "666.666666666", "666.6666666666666667"},
                        });
  return out;
}

class IntegerRangeTest : public LoopbackAdminTest {
 protected:
  // The one value `sql` answers, or the SQLSTATE of its refusal; a refusal
  // must carry one of the system's two range codes.
  std::string Answer(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    if (o.status < 0) {
      EXPECT_EQ(session().Rollback(), 0);
      if (o.conditions.empty()) return "status " + std::to_string(o.status);
      const int32_t code = o.conditions[0].native_error;
      EXPECT_TRUE(code == ERR_VALUE_LIES_OUTSIDE_RANGE || code == ERR_VALUE_OUT_RANGE_TARGET)
          << sql << ": " << code;
      return o.conditions[0].sqlstate;
    }
    EXPECT_EQ(session().Commit(), 0);
    const ClientTextRows rows = AsText(o.rows);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0]
                                                   : "rows " + std::to_string(rows.size());
  }
  // A change's outcome: the value it left in `column` of `table`, or the
  // SQLSTATE of its refusal.
  std::string Changed(const std::string& change, const std::string& column,
                      const std::string& table) {
    const std::pair<int32_t, std::string> o = Outcome(change);
    if (o.first != 0) {
      EXPECT_TRUE(o.first == ERR_VALUE_LIES_OUTSIDE_RANGE || o.first == ERR_VALUE_OUT_RANGE_TARGET)
          << change << ": " << o.first;
      return o.second;
    }
    return Answer("SELECT " + column + " FROM " + table);
  }
};

TEST_F(IntegerRangeTest, EveryRoadStoresEachTypesBoundsAndRefusesOnePast) {
  Ok("CREATE TABLE SYSADM.IR_ROW (K INTEGER, S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2))");
  Ok("CREATE TABLE SYSADM.IR_OUT (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2))");
  Ok("CREATE VIEW SYSADM.IR_VIEW AS SELECT K, S, I, B, D FROM SYSADM.IR_ROW");
  Ok("INSERT INTO SYSADM.IR_ROW VALUES (1, 2, 2, 2, 2)");
  for (const Case& k : Cases()) {
    const std::string c = k.column, e = k.expression;
    SCOPED_TRACE(e);
    // The stores: UPDATE over the row itself, directly and through a view,
    // INSERT from a query.
    for (const char* target : {"SYSADM.IR_ROW", "SYSADM.IR_VIEW"}) {
      EXPECT_EQ(
          Changed(std::string("UPDATE ") + target + " SET " + c + " = " + e, c, "SYSADM.IR_ROW"),
          k.stored)
          << target;
      Ok("UPDATE SYSADM.IR_ROW SET " + c + " = 2");
    }
    EXPECT_EQ(Changed("INSERT INTO SYSADM.IR_OUT (" + c + ") SELECT " + e + " FROM SYSADM.IR_ROW",
                      c, "SYSADM.IR_OUT"),
              k.stored);
    Ok("DELETE FROM SYSADM.IR_OUT");
    // The value itself, in a select list and in WHERE, one digit wider.
    EXPECT_EQ(Answer("SELECT " + e + " FROM SYSADM.IR_ROW"), k.computed);
    EXPECT_EQ(Answer("SELECT COUNT(*) FROM SYSADM.IR_ROW WHERE " + e + " = " + k.computed), "1");
  }
}

// INSERT VALUES with the column's place taken by a typed 2, so that the
// expression is the same; and the values of several assignments in one
// UPDATE each read the row as it was.
TEST_F(IntegerRangeTest, ValuesAndSeveralAssignmentsReadTheRowAsItWas) {
  Ok("CREATE TABLE SYSADM.IR_VAL (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2))");
  const char* types[] = {"SMALLINT", "INTEGER", "BIGINT", "DECIMAL(5,2)"};
  const char* columns = "SIBD";
  for (const Case& k : Cases()) {
    const std::string c = k.column;
    const std::string type = types[std::string(columns).find(c)];
    std::string e = k.expression;
    const std::string typed = "CAST(2 AS " + type + ")";
    for (size_t at = 0; at < e.size(); ++at) {
      const bool word = e.compare(at, 1, c) == 0 && (at == 0 || !std::isalpha(e[at - 1])) &&
                        (at + 1 == e.size() || !std::isalpha(e[at + 1]));
      if (!word) continue;
      e.replace(at, 1, typed);
      at += typed.size() - 1;
    }
    SCOPED_TRACE(e);
    EXPECT_EQ(
        Changed("INSERT INTO SYSADM.IR_VAL (" + c + ") VALUES (" + e + ")", c, "SYSADM.IR_VAL"),
        k.stored);
    Ok("DELETE FROM SYSADM.IR_VAL");
  }
  Ok("CREATE TABLE SYSADM.IR_TWO (I INTEGER, J INTEGER)");
  Ok("INSERT INTO SYSADM.IR_TWO VALUES (1, 1)");
  // PostgreSQL 15: 1073741825 and 1073741825; then 2147483647 and 1073741823;
  // then refused, the row as it was.
  const auto both = [&] {
    return Answer("SELECT I FROM SYSADM.IR_TWO") + "," + Answer("SELECT J FROM SYSADM.IR_TWO");
  };
  Ok("UPDATE SYSADM.IR_TWO SET I = I + 1073741824, J = I + 1073741824");
  EXPECT_EQ(both(), "1073741825,1073741825");
  Ok("UPDATE SYSADM.IR_TWO SET I = J + 1073741822, J = I - 2");
  EXPECT_EQ(both(), "2147483647,1073741823");
  EXPECT_EQ(Changed("UPDATE SYSADM.IR_TWO SET J = J + 1073741824, I = I + 1", "I", "SYSADM.IR_TWO"),
            kRefused);
  EXPECT_EQ(both(), "2147483647,1073741823");
}

// A view's instead trigger takes the row in the table's place: its new rows
// hold each value as the view's column stores it, read once over the row as
// it was (PostgreSQL 15 with an INSTEAD OF trigger doing the same alike).
// Before, UPDATE IR_IV SET I = I + 1073741824 on 1 was refused: the value
// was worked out again over the trigger's new row, reading the new I.
TEST_F(IntegerRangeTest, AViewsInsteadTriggerTakesEachValueOnce) {
  Ok("CREATE TABLE SYSADM.IR_IB (K INTEGER, I INTEGER, S SMALLINT)");
  Ok("CREATE TABLE SYSADM.IR_IL (N INTEGER)");
  Ok("INSERT INTO SYSADM.IR_IB VALUES (1, 1, 1)");
  Ok("CREATE VIEW SYSADM.IR_IV AS SELECT K, I, S FROM SYSADM.IR_IB");
  Define("CREATE TRIGGER SYSADM.IR_IU INSTEAD OF UPDATE ON SYSADM.IR_IV REFERENCING NEW TABLE AS "
         "NT FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.IR_IB WHERE K IN (SELECT K FROM NT); "
         "INSERT INTO SYSADM.IR_IB SELECT K, I, S FROM NT; END");
  Define("CREATE TRIGGER SYSADM.IR_II INSTEAD OF INSERT ON SYSADM.IR_IV REFERENCING NEW TABLE AS "
         "NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IR_IB SELECT K, I, S FROM NT; END");
  Define("CREATE FUNCTION SYSADM.IR_LOGGED (A INTEGER) RETURNS INTEGER MODIFIES SQL DATA BEGIN "
         "INSERT INTO SYSADM.IR_IL VALUES (A); RETURN A; END");
  const auto row = [&] {
    return Answer("SELECT I FROM SYSADM.IR_IB WHERE K = 1") + "," +
           Answer("SELECT S FROM SYSADM.IR_IB WHERE K = 1");
  };
  const struct {
    std::string change, outcome, row;
  } cases[] = {
      {"UPDATE SYSADM.IR_IV SET I = I + 1073741824", "", "1073741825,1"},
      {"UPDATE SYSADM.IR_IV SET I = I + 1073741823", kRefused, "1073741825,1"},
      {"UPDATE SYSADM.IR_IV SET I = I - 2, S = S + 32766", "", "1073741823,32767"},
      {"UPDATE SYSADM.IR_IV SET I = I + 1073741824, S = S + 1", kRefused, "1073741823,32767"},
      {"UPDATE SYSADM.IR_IV SET I = 2147483647.4, S = 1", "", "2147483647,1"},
      {"UPDATE SYSADM.IR_IV SET I = 2147483648", kRefused, "2147483647,1"},
  };
  for (const auto& k : cases) {
    const std::pair<int32_t, std::string> o = Outcome(k.change);
    EXPECT_EQ(o.second, k.outcome) << k.change;
    EXPECT_EQ(row(), k.row) << k.change;
  }
  EXPECT_EQ(Changed("INSERT INTO SYSADM.IR_IV VALUES (2, 2147483648, 1)", "COUNT(*)",
                    "SYSADM.IR_IB"),
            kRefused);
  EXPECT_EQ(Changed("INSERT INTO SYSADM.IR_IV SELECT 2, I - 1073741824, S FROM SYSADM.IR_IB",
                    "I", "SYSADM.IR_IB WHERE K = 2"),
            "1073741823");
  // The range check calls nothing the value calls: the change through the
  // trigger calls the function as often as the same change of the table.
  Ok("UPDATE SYSADM.IR_IB SET I = SYSADM.IR_LOGGED(I) WHERE K = 2");
  const std::string table_calls = Answer("SELECT COUNT(*) FROM SYSADM.IR_IL");
  Ok("DELETE FROM SYSADM.IR_IL");
  Ok("UPDATE SYSADM.IR_IV SET I = SYSADM.IR_LOGGED(I - 1073741824) WHERE K = 2");
  EXPECT_EQ(Answer("SELECT I FROM SYSADM.IR_IB WHERE K = 2"), "-1");
  EXPECT_EQ(row(), "2147483647,1");
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM SYSADM.IR_IL"), table_calls);
}

// A routine's SET and RETURN store into a variable of the type: the same
// bounds (PostgreSQL 15's PL/pgSQL functions of the same bodies alike).
TEST_F(IntegerRangeTest, RoutineVariablesHoldEachTypesBounds) {
  const struct {
    const char* type;
    const char* high_less;  // high - 2
    const char* high;
    const char* low_half;
    const char* low;
    const char* low_more;  // low + 2
  } types[] = {
      {"SMALLINT", "32765", "32767", "-16384", "-32768", "-32766"},
      {"INTEGER", "2147483645", "2147483647", "-1073741824", "-2147483648", "-2147483646"},
      {"BIGINT", "9223372036854775805", "9223372036854775807", "-4611686018427387904",
       "-9223372036854775808", "-9223372036854775806"},
  };
  Ok("CREATE TABLE SYSADM.IR_ONE (K INTEGER)");
  Ok("INSERT INTO SYSADM.IR_ONE VALUES (1)");
  for (const auto& t : types) {
    const std::string type = t.type, n = std::string(t.type).substr(0, 2);
    Define("CREATE FUNCTION SYSADM.IR_ADD_" + n + " (A " + type + ", B " + type + ") RETURNS " +
           type + " BEGIN DECLARE X " + type + "; SET X = A; SET X = X + B; RETURN X; END");
    Define("CREATE FUNCTION SYSADM.IR_MUL_" + n + " (A " + type + ", B " + type + ") RETURNS " +
           type + " RETURN A * B");
    Define("CREATE FUNCTION SYSADM.IR_NEG_" + n + " (A " + type + ") RETURNS " + type +
           " RETURN -A");
    const std::string high = t.high, low = t.low;
    const std::string high_less = t.high_less, low_half = t.low_half, low_more = t.low_more;
    const struct {
      std::string call, answer;
    } calls[] = {
        {"IR_ADD_" + n + "(2, " + high_less + ")", high},
        {"IR_ADD_" + n + "(3, " + high_less + ")", kRefused},
        {"IR_ADD_" + n + "(-2, " + low_more + ")", low},
        {"IR_ADD_" + n + "(-3, " + low_more + ")", kRefused},
        {"IR_MUL_" + n + "(2, " + low_half + ")", low},
        {"IR_MUL_" + n + "(-2, " + low_half + ")", kRefused},
        {"IR_NEG_" + n + "(-" + high + ")", high},
        {"IR_NEG_" + n + "(" + low + ")", kRefused},
    };
    for (const auto& k : calls) {
      EXPECT_EQ(Answer("SELECT SYSADM." + k.call + " FROM SYSADM.IR_ONE"), k.answer) << k.call;
    }
  }
}

// SUM of a SMALLINT, INTEGER or BIGINT column is ten digits wider than
// its argument, so three largest values and one smallest add up past the
// type (PostgreSQL 15 alike); stored back into the type, a sum past it is
// refused and one within it kept. AVG of an INTEGER is an INTEGER here
// (1073741823 where PostgreSQL gives 1073741823.25).
TEST_F(IntegerRangeTest, SumsWidenPastTheirArgumentsType) {
  Ok("CREATE TABLE SYSADM.IR_AGG (S SMALLINT, I INTEGER, B BIGINT)");
  for (int32_t k = 0; k < 3; ++k)
    Ok("INSERT INTO SYSADM.IR_AGG VALUES (32767, 2147483647, 9223372036854775807)");
  Ok("INSERT INTO SYSADM.IR_AGG VALUES (-32768, -2147483648, -9223372036854775808)");
  const std::pair<const char*, const char*> sums[] = {
      {"SUM(S)", "65533"},
      {"SUM(I)", "4294967293"},
      {"SUM(B)", "18446744073709551613"},
      {"SUM(I) + SUM(I)", "8589934586"},
      {"AVG(I)", "1073741823"},
  };
  for (const auto& [e, want] : sums)
    EXPECT_EQ(Answer(std::string("SELECT ") + e + " FROM SYSADM.IR_AGG"), want) << e;
  EXPECT_EQ(Changed("INSERT INTO SYSADM.IR_AGG (I) SELECT SUM(I) FROM SYSADM.IR_AGG", "COUNT(*)",
                    "SYSADM.IR_AGG"),
            kRefused);
  EXPECT_EQ(Changed("INSERT INTO SYSADM.IR_AGG (I) SELECT SUM(I) - 2147483646 FROM SYSADM.IR_AGG",
                    "COUNT(*)", "SYSADM.IR_AGG WHERE I = 2147483647"),
            "4");
}

}  // namespace
