// CASE, COALESCE and NULLIF over columns of two types, over a real socket:
// each row's value is the chosen column converted to the CASE's type, as a
// CAST of that column to the type gives it. A column read at the CASE's
// type instead of its own took the bytes behind it in the row: CHAR(2)
// 'ab' beside VARCHAR(5) 'xyz' came back 'ab xy', DECIMAL(3,1) 12.5 beside
// DECIMAL(7,2) as "12.5<059", BINARY(2) beside VARBINARY(5) with the next
// column's bytes.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "client/sql_script.h"
#include "server/testing/loopback_admin.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class CaseOfColumnsTest : public LoopbackAdminTest {
 protected:
  Rows Query(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
    Rows rows;
    for (const auto& row : o.rows) {
      rows.emplace_back();
      for (const client::Value& v : row) rows.back().push_back(v.ToString());
    }
    return rows;
  }
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    ASSERT_EQ(o.status, 0) << sql << "\n" << client::FormatError(o);
    ASSERT_EQ(session().Commit(), 0);
  }
};

// The first operand's columns (X...) and the second's (Y...) stand apart,
// each followed in the row by a column holding data, so that a value read
// past its own bytes shows. Row 1: both set; row 2: the X columns null;
// row 3: all null.
TEST_F(CaseOfColumnsTest, EachRowIsTheChosenColumnConvertedToTheCasesType) {
  Ok("CREATE TABLE CW_T (K INTEGER, XC CHAR(2), YV VARCHAR(5), XN DECIMAL(3,1), "
     "YD DECIMAL(7,2), XS SMALLINT, YC CHAR(7), XB BINARY(2), YB VARBINARY(5), "
     "XT TIMESTAMP(0), YT TIMESTAMP(6), XI INTEGER, YF FLOAT, "
     "XV VARCHAR(3), YN DECIMAL(12,5), TAIL VARCHAR(8))");
  Ok("INSERT INTO CW_T VALUES (1, 'ab', 'xyz', 12.5, 99999.99, 7, 'seven  ', X'0A0B', "
     "X'010203', TIMESTAMP '2024-01-31 10:11:12', TIMESTAMP '2025-02-28 01:02:03.456789', "
     "123456, 2.5, 'pq', -1234567.12345, 'zzzzzzzz')");
  Ok("INSERT INTO CW_T VALUES (2, NULL, 'uvw', NULL, -0.01, NULL, 'c', NULL, X'FF', NULL, "
     "TIMESTAMP '1999-12-31 23:59:59.5', NULL, -4.75, NULL, 0.00001, 'zzzzzzzz')");
  Ok("INSERT INTO CW_T (K, TAIL) VALUES (3, 'zzzzzzzz')");
  const struct {
    const char *x, *y, *type;
  } pairs[] = {
      {"XC", "YV", "VARCHAR(5)"},   {"XC", "YC", "CHAR(7)"},       {"XN", "YD", "DECIMAL(7,2)"},
      {"XS", "YD", "DECIMAL(7,2)"}, {"XN", "YN", "DECIMAL(12,5)"}, {"XI", "YN", "DECIMAL(15,5)"},
      {"XI", "YF", "FLOAT"},        {"XB", "YB", "VARBINARY(5)"},  {"XT", "YT", "TIMESTAMP(6)"},
      {"XV", "YC", "VARCHAR(7)"},
  };
  for (const auto& p : pairs) {
    const std::string x = p.x, y = p.y, t = p.type;
    SCOPED_TRACE(x + ", " + y);
    // Character values carry a mark behind them: pad blanks show.
    const bool text = t.find("CHAR") != std::string::npos;
    auto shown = [&](const std::string& v) { return text ? v + " || '|'" : v; };
    const Rows model = Query("SELECT K, CASE K WHEN 1 THEN " +
                             shown("CAST(" + x + " AS " + t + ")") + " WHEN 2 THEN " +
                             shown("CAST(" + y + " AS " + t + ")") + " END FROM CW_T ORDER BY K");
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(model[2][1], "NULL");
    for (const std::string& e : {"CASE WHEN K = 1 THEN " + x + " ELSE " + y + " END",
                                 "CASE WHEN K <> 1 THEN " + y + " ELSE " + x + " END",
                                 "CASE K WHEN 1 THEN " + x + " WHEN 2 THEN " + y + " END",
                                 "COALESCE(" + x + ", " + y + ")"}) {
      EXPECT_EQ(Query("SELECT K, " + shown(e) + " FROM CW_T ORDER BY K"), model) << e;
    }
  }
  // The model's own values, for the types whose text shows the conversion.
  EXPECT_EQ(Query("SELECT K, COALESCE(XC, YV) || '|', COALESCE(XN, YD), COALESCE(XB, YB), "
                  "CASE WHEN K = 1 THEN XS ELSE YD END, COALESCE(XC, YC) || '|' "
                  "FROM CW_T ORDER BY K"),
            (Rows{{"1", "ab|", "12.50", "X'0A0B'", "7.00", "ab     |"},
                  {"2", "uvw|", "-0.01", "X'FF'", "-0.01", "c      |"},
                  {"3", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
  // NULLIF keeps its first operand's type; nested CASEs convert twice.
  EXPECT_EQ(Query("SELECT K, NULLIF(XN, YD), CASE WHEN K = 1 THEN CASE WHEN XS > 0 THEN XN "
                  "ELSE XS END ELSE YD END FROM CW_T ORDER BY K"),
            (Rows{{"1", "12.5", "12.50"}, {"2", "NULL", "-0.01"}, {"3", "NULL", "NULL"}}));
}

// Pairs of columns of every class the common type joins, each stored
// between other columns holding data: a CASE, a COALESCE, a nested CASE,
// a scalar subquery, a set function and a stored function call as arms
// give, row by row, a value equal to the chosen column (and null where it
// is null); NULLIF its first operand where it differs from the second.
TEST_F(CaseOfColumnsTest, AwEveryTypePairEqualsTheChosenColumn) {
  Ok("CREATE TABLE AW_CT (K INTEGER, XC CHAR(2), YV VARCHAR(5), XN NCHAR(2), "
     "YN NCHAR VARYING(6), XB BINARY(2), YB VARBINARY(5), XS SMALLINT, YI INTEGER, "
     "YG BIGINT, XD DECIMAL(3,1), YD DECIMAL(9,4), YR REAL, YF DOUBLE PRECISION, "
     "XT0 TIMESTAMP(0), YT3 TIMESTAMP(3), YT6 TIMESTAMP(6), XTM TIME(0), YTM TIME(3), "
     "TAIL VARCHAR(8))");
  Ok("INSERT INTO AW_CT VALUES (1, 'ab', 'xyz', N'cd', N'uvwxyz', X'0A0B', X'01020304', 7, "
     "-123456, 9000000000, 12.5, 1234.5678, 2.5, -0.125, TIMESTAMP '2024-01-31 10:11:12', "
     "TIMESTAMP '2024-02-01 00:00:00.125', TIMESTAMP '2025-02-28 01:02:03.456789', "
     "TIME '10:11:12', TIME '23:59:59.999', 'zzzzzzzz')");
  Ok("INSERT INTO AW_CT VALUES (2, NULL, 'pq', NULL, N'rs', NULL, X'FF', NULL, 42, -5, NULL, "
     "-0.0001, -7.75, 1e10, NULL, TIMESTAMP '1999-12-31 23:59:59.5', "
     "TIMESTAMP '2000-01-01 00:00:00.000001', NULL, TIME '00:00:00.001', 'zzzzzzzz')");
  Ok("INSERT INTO AW_CT (K, TAIL) VALUES (3, 'zzzzzzzz')");
  Define("CREATE FUNCTION AW_FC (a CHAR(2)) RETURNS CHAR(2) RETURN a");
  Define("CREATE FUNCTION AW_FD (a DECIMAL(3,1)) RETURNS DECIMAL(3,1) RETURN a");
  const struct {
    const char *x, *y;
  } pairs[] = {
      {"XC", "YV"}, {"XN", "YN"}, {"XC", "YN"},   {"XB", "YB"},   {"XS", "YI"},
      {"XS", "YG"}, {"XD", "YD"}, {"XD", "YI"},   {"XS", "YD"},   {"XD", "YR"},
      {"XD", "YF"}, {"XS", "YF"}, {"XT0", "YT3"}, {"XT0", "YT6"}, {"XTM", "YTM"},
  };
  // Row 1 takes X, row 2 Y, row 3 is null: 1 where the value equals X,
  // equals Y, is null.
  const Rows chosen = {{"1", "1", "0", "0"}, {"2", "0", "1", "0"}, {"3", "0", "0", "1"}};
  for (const auto& p : pairs) {
    const std::string x = p.x, y = p.y;
    SCOPED_TRACE(x + ", " + y);
    const std::vector<std::string> forms = {
        "CASE WHEN K = 1 THEN " + x + " ELSE " + y + " END",
        "CASE K WHEN 2 THEN " + y + " WHEN 1 THEN " + x + " END",
        "COALESCE(" + x + ", " + y + ")",
        "COALESCE(" + x + ", " + y + ", " + x + ")",
        "CASE WHEN K <> 1 THEN " + y + " ELSE CASE WHEN K = 1 THEN " + x + " END END",
        "CASE WHEN K = 1 THEN (SELECT MAX(" + x + ") FROM AW_CT) ELSE " + y + " END",
        "CASE WHEN K = 1 THEN (SELECT " + x + " FROM AW_CT WHERE K = 1) WHEN K = 2 THEN (SELECT " +
            y + " FROM AW_CT WHERE K = 2) END",
    };
    for (const std::string& e : forms) {
      EXPECT_EQ(Query("SELECT K, CASE WHEN " + e + " = " + x + " THEN 1 ELSE 0 END, CASE WHEN " +
                      e + " = " + y + " THEN 1 ELSE 0 END, CASE WHEN " + e +
                      " IS NULL THEN 1 ELSE 0 END FROM AW_CT ORDER BY K"),
                chosen)
          << e;
    }
    const std::string nullif = "NULLIF(" + x + ", " + y + ")";
    EXPECT_EQ(Query("SELECT K, CASE WHEN " + nullif + " = " + x + " THEN 1 ELSE 0 END, CASE WHEN " +
                    nullif + " IS NULL THEN 1 ELSE 0 END FROM AW_CT ORDER BY K"),
              (Rows{{"1", "1", "0"}, {"2", "0", "1"}, {"3", "0", "1"}}));
  }
  // Stored functions' results and set functions as arms.
  for (const auto& [e, x, y] :
       {std::tuple{"CASE WHEN K = 1 THEN AW_FC(XC) ELSE YV END", "XC", "YV"},
        std::tuple{"CASE WHEN K = 1 THEN AW_FD(XD) ELSE YD END", "XD", "YD"},
        std::tuple{"COALESCE(AW_FD(XD), YD)", "XD", "YD"},
        std::tuple{"COALESCE(AW_FC(XC), YN)", "XC", "YN"}}) {
    EXPECT_EQ(
        Query(std::string("SELECT K, CASE WHEN ") + e + " = " + x +
              " THEN 1 ELSE 0 END, CASE WHEN " + e + " = " + y + " THEN 1 ELSE 0 END, CASE WHEN " +
              e + " IS NULL THEN 1 ELSE 0 END FROM AW_CT ORDER BY K"),
        chosen)
        << e;
  }
  EXPECT_EQ(Query("SELECT CASE WHEN COUNT(*) > 0 THEN MAX(XD) ELSE MIN(YD) END, "
                  "COALESCE(MAX(XC), MIN(YV)) || '|', CASE WHEN COUNT(*) = 0 THEN MIN(YT6) "
                  "ELSE MAX(XT0) END FROM AW_CT"),
            (Rows{{"12.5000", "ab|", "2024-01-31 10:11:12.000000"}}));
  EXPECT_EQ(Query("SELECT K, COALESCE(XD, YD), COALESCE(XC, YV) || '|', COALESCE(XT0, YT3) "
                  "FROM AW_CT ORDER BY K"),
            (Rows{{"1", "12.5000", "ab|", "2024-01-31 10:11:12.000"},
                  {"2", "-0.0001", "pq|", "1999-12-31 23:59:59.500"},
                  {"3", "NULL", "NULL", "NULL"}}));
}

// A CASE over columns of two types in WHERE, ORDER BY, GROUP BY, an
// INSERT ... SELECT, an UPDATE's SET and a view: each row's value is the
// chosen column's.
TEST_F(CaseOfColumnsTest, AwCaseInEveryClauseTakesTheChosenColumn) {
  Ok("CREATE TABLE AW_CQ (K INTEGER, XC CHAR(2), A1 VARCHAR(8), YV VARCHAR(5), A2 VARCHAR(8), "
     "XD DECIMAL(3,1), A3 VARCHAR(8), YD DECIMAL(9,4), XT TIMESTAMP(0), YT TIMESTAMP(6), "
     "TAIL VARCHAR(8))");
  Ok("INSERT INTO AW_CQ VALUES (1, 'ab', 'zzzzzzzz', 'xyz', 'zzzzzzzz', 12.5, 'zzzzzzzz', "
     "-1.5, TIMESTAMP '2024-01-31 10:11:12', TIMESTAMP '2025-02-28 01:02:03.456789', 'zzzzzzzz')");
  Ok("INSERT INTO AW_CQ VALUES (2, 'ba', 'zzzzzzzz', 'aaa', 'zzzzzzzz', 99.9, 'zzzzzzzz', "
     "0.0001, TIMESTAMP '2023-01-31 10:11:12', TIMESTAMP '2020-02-28 01:02:03.000001', "
     "'zzzzzzzz')");
  Ok("INSERT INTO AW_CQ VALUES (3, 'cc', 'zzzzzzzz', 'mmm', 'zzzzzzzz', -3.5, 'zzzzzzzz', "
     "7.25, TIMESTAMP '2022-01-31 10:11:12', TIMESTAMP '2021-01-01 00:00:00.5', 'zzzzzzzz')");
  // Rows 1 and 3 take X, row 2 Y.
  const std::string c = "CASE WHEN K <> 2 THEN XC ELSE YV END";
  const std::string d = "CASE WHEN K <> 2 THEN XD ELSE YD END";
  const std::string t = "CASE K WHEN 2 THEN YT ELSE XT END";
  EXPECT_EQ(Query("SELECT K FROM AW_CQ WHERE " + c + " = 'ab' OR " + c + " = 'aaa' ORDER BY K"),
            (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(Query("SELECT K FROM AW_CQ WHERE " + d + " IN (12.5, 0.0001, -3.5) ORDER BY K"),
            (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(Query("SELECT K FROM AW_CQ WHERE " + t +
                  " = TIMESTAMP '2020-02-28 01:02:03.000001' ORDER BY K"),
            (Rows{{"2"}}));
  EXPECT_EQ(Query("SELECT K, " + c + " FROM AW_CQ ORDER BY 2"),
            (Rows{{"2", "aaa"}, {"1", "ab"}, {"3", "cc"}}));
  EXPECT_EQ(Query("SELECT K, " + d + " FROM AW_CQ ORDER BY 2 DESC"),
            (Rows{{"1", "12.5000"}, {"2", "0.0001"}, {"3", "-3.5000"}}));
  EXPECT_EQ(Query("SELECT K, " + t + " FROM AW_CQ ORDER BY 2"),
            (Rows{{"2", "2020-02-28 01:02:03.000001"},
                  {"3", "2022-01-31 10:11:12.000000"},
                  {"1", "2024-01-31 10:11:12.000000"}}));
  Ok("CREATE TABLE AW_CQ2 (K INTEGER, RC VARCHAR(5), RD DECIMAL(9,4), RT TIMESTAMP(6))");
  Ok("INSERT INTO AW_CQ2 SELECT K, " + c + ", " + d + ", " + t + " FROM AW_CQ");
  const Rows want = {{"1", "ab|", "12.5000", "2024-01-31 10:11:12.000000"},
                     {"2", "aaa|", "0.0001", "2020-02-28 01:02:03.000001"},
                     {"3", "cc|", "-3.5000", "2022-01-31 10:11:12.000000"}};
  EXPECT_EQ(Query("SELECT K, RC || '|', RD, RT FROM AW_CQ2 ORDER BY K"), want);
  Ok("UPDATE AW_CQ2 SET RC = NULL, RD = NULL, RT = NULL");
  Ok("UPDATE AW_CQ2 SET RC = (SELECT " + c +
     " FROM AW_CQ WHERE AW_CQ.K = AW_CQ2.K), "
     "RD = (SELECT " +
     d + " FROM AW_CQ WHERE AW_CQ.K = AW_CQ2.K)");
  Ok("UPDATE AW_CQ SET A1 = " + c + ", A3 = CAST(" + d + " AS VARCHAR(8))");
  EXPECT_EQ(Query("SELECT K, A1 || '|', A3 FROM AW_CQ ORDER BY K"),
            (Rows{{"1", "ab|", "12.5000"}, {"2", "aaa|", "0.0001"}, {"3", "cc|", "-3.5000"}}));
  EXPECT_EQ(Query("SELECT K, RC || '|', RD FROM AW_CQ2 ORDER BY K"),
            (Rows{{"1", "ab|", "12.5000"}, {"2", "aaa|", "0.0001"}, {"3", "cc|", "-3.5000"}}));
  Ok("CREATE VIEW AW_CQV (K, RC, RD, RT) AS SELECT K, " + c + ", " + d + ", " + t + " FROM AW_CQ");
  EXPECT_EQ(Query("SELECT K, RC || '|', RD, RT FROM AW_CQV ORDER BY K"), want);
  EXPECT_EQ(Query("SELECT RC || '|', RD, COUNT(*) FROM AW_CQV GROUP BY RC, RD ORDER BY 2"),
            (Rows{{"cc|", "-3.5000", "1"}, {"aaa|", "0.0001", "1"}, {"ab|", "12.5000", "1"}}));
  EXPECT_EQ(Query("SELECT v.K FROM AW_CQV v, AW_CQ b WHERE v.K = b.K AND v.RD = "
                  "CASE WHEN b.K = 2 THEN b.YD ELSE b.XD END AND v.RC = b." +
                  std::string("XC") + " ORDER BY 1"),
            (Rows{{"1"}, {"3"}}));
}

// A set operation's column of two types: each value is its own operand's
// value converted to the common type.
TEST_F(CaseOfColumnsTest, AwSetOperationsOfTwoTypesGiveEachOperandsValue) {
  Ok("CREATE TABLE AW_CU (K INTEGER, XC CHAR(2), YV VARCHAR(5), XD DECIMAL(3,1), "
     "YD DECIMAL(9,4), TAIL VARCHAR(8))");
  Ok("INSERT INTO AW_CU VALUES (1, 'ab', 'xyz', 12.5, 1234.5678, 'zzzzzzzz')");
  EXPECT_EQ(Query("SELECT XC || '|' FROM AW_CU UNION ALL SELECT YV || '|' FROM AW_CU ORDER BY 1"),
            (Rows{{"ab|"}, {"xyz|"}}));
  EXPECT_EQ(Query("SELECT XD FROM AW_CU UNION ALL SELECT YD FROM AW_CU ORDER BY 1"),
            (Rows{{"12.5000"}, {"1234.5678"}}));
}

// A scalar subquery over a set operation: its value is the set
// operation's row, of the same type or of two.
TEST_F(CaseOfColumnsTest, AwScalarSubqueryOverASetOperationGivesItsRow) {
  Ok("CREATE TABLE AW_CS (K INTEGER, XC CHAR(2), YV VARCHAR(5), XD DECIMAL(3,1), "
     "YD DECIMAL(9,4), TAIL VARCHAR(8))");
  Ok("INSERT INTO AW_CS VALUES (1, 'ab', 'xyz', 12.5, 1234.5678, 'zzzzzzzz')");
  EXPECT_EQ(Query("SELECT (SELECT YV FROM AW_CS WHERE K = 9 UNION ALL SELECT YV FROM AW_CS) || '|' "
                  "FROM AW_CS"),
            (Rows{{"xyz|"}}));
  EXPECT_EQ(
      Query("SELECT (SELECT XC FROM AW_CS WHERE K = 9 UNION ALL SELECT YV FROM AW_CS) || '|', "
            "(SELECT XD FROM AW_CS WHERE K = 9 UNION ALL SELECT YD FROM AW_CS) FROM AW_CS"),
      (Rows{{"xyz|", "1234.5678"}}));
  EXPECT_EQ(Query("SELECT K FROM AW_CS WHERE (SELECT XD FROM AW_CS WHERE K = 9 UNION ALL "
                  "SELECT YD FROM AW_CS) = 1234.5678"),
            (Rows{{"1"}}));
}

// A set operation under every kind of subquery (a scalar one in the select
// list and compared in WHERE, IN, NOT IN, = ANY, EXISTS, an INSERT's
// source), UNION and UNION ALL, its operands' items of two types: the rows
// are those of the same statement over the operands' items cast to the
// common type (over items of one type the subquery always answered), and
// PostgreSQL 15's where they are written out.
TEST_F(CaseOfColumnsTest, AwSubqueriesOverSetOperationsOfTwoTypes) {
  Ok("CREATE TABLE AW_SU (K INTEGER, XC CHAR(2), YV VARCHAR(5), XD DECIMAL(3,1), "
     "YD DECIMAL(9,4), S SMALLINT, XN NCHAR(2))");
  Ok("INSERT INTO AW_SU VALUES (1, 'ab', 'xyz', 12.5, 1234.5678, 7, N'ab')");
  Ok("INSERT INTO AW_SU VALUES (2, 'ab', 'ab', 12.5, 12.5, 12, N'xy')");
  Ok("INSERT INTO AW_SU VALUES (3, 'cd', 'cd', -3.5, 0.0001, -3, N'cd')");
  Ok("CREATE TABLE AW_SV (V VARCHAR(12), D DECIMAL(12,4))");
  const struct {
    const char *a, *b, *common, *target;
  } pairs[] = {{"XC", "YV", "VARCHAR(5)", "V"},
               {"XD", "YD", "DECIMAL(9,4)", "D"},
               {"S", "YD", "DECIMAL(10,4)", "D"},
               {"XN", "YV", "NCHAR VARYING(5)", "V"},
               {"YV", "XC", "VARCHAR(5)", "V"}};
  // $A and $B the two items, of the outer block's row as o.$A.
  const std::string queries[] = {
      "SELECT K, (SELECT $A FROM AW_SU WHERE K = 9 UNION ALL SELECT $B FROM AW_SU WHERE K = 1) "
      "FROM AW_SU ORDER BY K",
      "SELECT o.K, (SELECT $A FROM AW_SU i WHERE i.K = 9 UNION ALL SELECT $B FROM AW_SU i "
      "WHERE i.K = o.K) FROM AW_SU o ORDER BY 1",
      "SELECT K FROM AW_SU o WHERE o.$B = (SELECT $A FROM AW_SU WHERE K = 9 UNION ALL "
      "SELECT $B FROM AW_SU WHERE K = 2) ORDER BY K",
      "SELECT K FROM AW_SU o WHERE o.$A IN (SELECT $A FROM AW_SU WHERE K = 3 UNION "
      "SELECT $B FROM AW_SU WHERE K = 2) ORDER BY K",
      "SELECT K FROM AW_SU o WHERE o.$B = ANY (SELECT $A FROM AW_SU WHERE K = 1 UNION "
      "SELECT $B FROM AW_SU WHERE K = 3) ORDER BY K",
      "SELECT K FROM AW_SU o WHERE EXISTS (SELECT $A FROM AW_SU i WHERE i.K = o.K AND o.K < 2 "
      "UNION SELECT $B FROM AW_SU i WHERE i.K = o.K + 1) ORDER BY K",
      "SELECT K FROM AW_SU o WHERE o.$B NOT IN (SELECT $A FROM AW_SU WHERE K = 1 UNION ALL "
      "SELECT $B FROM AW_SU WHERE K = 1 UNION ALL SELECT $A FROM AW_SU WHERE K = 3) ORDER BY K",
  };
  auto put = [](std::string sql, const std::string& a, const std::string& b) {
    for (const auto& [mark, what] : {std::pair{"$A", a}, std::pair{"$B", b}}) {
      for (size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, 2, what);
    }
    return sql;
  };
  int answered = 0;
  for (const auto& p : pairs) {
    const std::string cast_a = std::string("CAST($A AS ") + p.common + ")";
    const std::string cast_b = std::string("CAST($B AS ") + p.common + ")";
    for (const std::string& q : queries) {
      // The model casts the items of the set operation, not the outer
      // block's operands.
      std::string model = q;
      for (const auto& [from, to] : {std::pair{"SELECT $A", "SELECT " + cast_a},
                                     std::pair{"SELECT $B", "SELECT " + cast_b}}) {
        for (size_t at = 0; (at = model.find(from, at)) != std::string::npos; at += to.size())
          model.replace(at, std::string(from).size(), to);
      }
      const std::string sql = put(q, p.a, p.b);
      SCOPED_TRACE(sql);
      const Rows want = Query(put(model, p.a, p.b));
      EXPECT_EQ(Query(sql), want);
      answered += want.empty() ? 0 : 1;
    }
    // An INSERT's source query (a national item into a VARCHAR column
    // apart).
    if (std::string(p.common).find("NCHAR") != std::string::npos) continue;
    Rows inserted[2];
    for (int model = 0; model < 2; ++model) {
      Ok(std::string("INSERT INTO AW_SV (") + p.target + ") SELECT " +
         put((model == 1 ? cast_a : std::string("$A")) +
                 " FROM AW_SU WHERE K = 1 UNION ALL SELECT " + (model == 1 ? cast_b : "$B") +
                 " FROM AW_SU WHERE K < 3",
             p.a, p.b));
      inserted[model] = Query(std::string("SELECT ") + p.target + " FROM AW_SV ORDER BY 1");
      Ok("DELETE FROM AW_SV");
    }
    EXPECT_EQ(inserted[0], inserted[1]) << p.a << " " << p.b;
    EXPECT_EQ(inserted[0].size(), 3u);
  }
  EXPECT_GT(answered, 30);
  // PostgreSQL 15: SELECT (SELECT CAST(NULL AS CHAR(2)) UNION ALL SELECT CAST('xyz' AS
  // VARCHAR(5))) || '|' gives 'xyz|'; 12.5 beside 1234.5678 is 12.5000 at the common scale.
  EXPECT_EQ(Query("SELECT (SELECT NULL FROM AW_SU WHERE K = 9 UNION ALL SELECT YV FROM AW_SU "
                  "WHERE K = 1) || '|', (SELECT XD FROM AW_SU WHERE K = 1 UNION ALL SELECT YD "
                  "FROM AW_SU WHERE K = 9) FROM AW_SU WHERE K = 1"),
            (Rows{{"xyz|", "12.5000"}}));
  // Items of two classes, or of two counts, are refused as in a statement's
  // own set operation.
  for (const char* sql :
       {"SELECT (SELECT XC FROM AW_SU WHERE K = 1 UNION SELECT XD FROM AW_SU WHERE K = 9) "
        "FROM AW_SU",
        "SELECT K FROM AW_SU WHERE K IN (SELECT K FROM AW_SU UNION SELECT YV FROM AW_SU)"}) {
    EXPECT_EQ(Outcome(sql).first, -12242) << sql;
  }
  // A routine's SELECT INTO over such a subquery.
  Ok("BEGIN DECLARE v VARCHAR(12); DECLARE d DECIMAL(9,4); "
     "SELECT (SELECT XC FROM AW_SU WHERE K = 9 UNION ALL SELECT YV FROM AW_SU WHERE K = 1), "
     "(SELECT XD FROM AW_SU WHERE K = 1 UNION ALL SELECT YD FROM AW_SU WHERE K = 9) INTO v, d "
     "FROM AW_SU WHERE K = 1; INSERT INTO AW_SV (V) VALUES (v || '|'); "
     "INSERT INTO AW_SV (V) VALUES (CAST(d AS VARCHAR(12))); END");
  EXPECT_EQ(Query("SELECT V FROM AW_SV ORDER BY 1"), (Rows{{"12.5000"}, {"xyz|"}}));
}

// An INSERT whose source is a set operation over a national and a
// single-byte operand (every pair of CHAR, VARCHAR, NCHAR and NCHAR
// VARYING operands, into a column of each of the four types): the target
// gets the rows the same INSERT from each operand alone puts there, or the
// code that one refuses with. (Over a national operand beside a
// single-byte one the INSERT failed with internal error -19215, also with
// both items cast to NCHAR VARYING.)
TEST_F(CaseOfColumnsTest, EkInsertFromASetOperationOfNationalAndSingleByteItems) {
  Ok("CREATE TABLE EK_S (K INTEGER, C CHAR(3), V VARCHAR(5), N NCHAR(3), NV NCHAR VARYING(5))");
  Ok("INSERT INTO EK_S VALUES (1, 'ab', 'xyz', N'ab', N'xyz')");
  Ok("INSERT INTO EK_S VALUES (2, 'cd ', 'uv ', N'cd', N'uv ')");
  Ok("INSERT INTO EK_S VALUES (3, NULL, NULL, NULL, NULL)");
  Ok("CREATE TABLE EK_T (C CHAR(6), V VARCHAR(8), N NCHAR(6), NV NCHAR VARYING(8))");
  const char* items[] = {"C", "V", "N", "NV"};
  // The target column's rows, each with a mark behind it so that pad
  // blanks show; the INSERT's outcome first.
  auto run = [&](const std::string& target, const std::vector<std::string>& inserts) {
    Rows rows;
    for (const std::string& sql : inserts) {
      const int32_t code = Outcome("INSERT INTO EK_T (" + target + ") " + sql).first;
      if (code != 0) {
        Ok("DELETE FROM EK_T");
        return Rows{{std::to_string(code)}};
      }
    }
    rows = Query("SELECT CAST(" + target + " AS NCHAR VARYING(8)) || N'|' FROM EK_T ORDER BY 1");
    Ok("DELETE FROM EK_T");
    return rows;
  };
  int answered = 0;
  for (const char* target : items) {
    for (const char* a : items) {
      for (const char* b : items) {
        const std::string first = std::string("SELECT ") + a + " FROM EK_S WHERE K = 1";
        const std::string second = std::string("SELECT ") + b + " FROM EK_S WHERE K > 1";
        SCOPED_TRACE(std::string(target) + " <- " + a + ", " + b);
        const Rows alone = run(target, {first, second});
        EXPECT_EQ(run(target, {first + " UNION ALL " + second}), alone);
        // With both items cast to NCHAR VARYING.
        const std::string cast_first =
            std::string("SELECT CAST(") + a + " AS NCHAR VARYING(5)) FROM EK_S WHERE K = 1";
        const std::string cast_second =
            std::string("SELECT CAST(") + b + " AS NCHAR VARYING(5)) FROM EK_S WHERE K > 1";
        EXPECT_EQ(run(target, {cast_first + " UNION ALL " + cast_second}),
                  run(target, {cast_first, cast_second}));
        // UNION drops the repeated row of a column read twice.
        EXPECT_EQ(run(target, {first + " UNION " + second + " UNION " + first}), alone);
        answered += alone.size() == 3 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(answered, 64);
}

}  // namespace
