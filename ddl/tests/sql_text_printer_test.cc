// qrprin and its formatter: the expression form's complemented predicates,
// null tests, data types and interval qualifiers, literals, set functions,
// CASE, separators, names with quotes, the dependencies the expression form
// records, an output buffer too small for the text, and the internal errors
// of kinds the printer has no row for.
#include "ddl/sql_text_printer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "ddl/tests/printer_support.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;
using ddl_test::PrintCheck;
using ddl_test::Printed;
using ddl_test::PrintQueryAsParsed;
using ddl_test::PrintWhere;

std::string Print(SqlCompileCtx* ctx, int32_t node, int32_t start, int32_t limit = 90009,
                  int32_t* lost = nullptr) {
  std::vector<uint8_t> buffer(static_cast<size_t>(limit) + 3);
  int32_t n = qrprin(ctx, node, start, buffer.data(), limit, lost);
  return QrNarrow(buffer.data(), n);
}

// A = 1 AND B IS NULL, held as AND over two comparisons (the second with the
// null value) or over a comparison and an IS NULL node, prints in the
// expression form as its complement; in the query form as it is.
TEST(SqlTextPrinter, ExpressionFormComplementsPredicates) {
  EXPECT_EQ(PrintWhere("A = 1 AND B IS NULL").text, "(\"A\" <> 1 or \"B\" is not null)");
  EXPECT_EQ(PrintWhere("A = 1 AND B IS NULL", true).text,
            "select * from \"T\" where (\"A\" = 1 and \"B\" is null)");
  // The same tree with an IS NULL node (kind 23) in place of the comparison.
  std::string text;
  Outcome run = OnDefinition("SELECT * FROM T WHERE A = 1 AND B IS NULL",
                             [&](SqlCompileCtx* ctx, int32_t top) {
                               int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
                               int32_t test = WsWord(ctx, where, EXN_OPERAND2);
                               WsWord(ctx, test, EXN_KIND) = 23;
                               WsWord(ctx, test, EXN_OPERAND2) = 0;
                               text = Print(ctx, where, kPrintExpression);
                             });
  EXPECT_EQ(text, "(\"A\" <> 1 or \"B\" is not null)");
  struct Case {
    const char* condition;
    const char* expression_form;
  } kCases[] = {
      {"A IS NOT NULL", "\"A\" is null"},
      {"A < 1", "\"A\" >= 1"},
      {"A > 1", "\"A\" <= 1"},
      {"A <= 1", "\"A\" > 1"},
      {"A >= 1", "\"A\" < 1"},
      {"A <> 1 OR B = 2", "(\"A\" = 1 and \"B\" <> 2)"},
      {"C LIKE 'a%'", "\"C\" not like 'a%'"},
      {"C NOT LIKE 'a'", "\"C\" like 'a'"},
      {"EXISTS (SELECT * FROM T)", "not exists(select * from \"T\")"},
      {"A = ANY (SELECT A FROM T)", "\"A\" <> all(select \"A\" from \"T\")"},
      {"A > ALL (SELECT A FROM T)", "\"A\" <= any(select \"A\" from \"T\")"},
      // Inside a value the predicates print as they are.
      {"CASE WHEN A > 1 THEN 1 ELSE 0 END = 1", "case when \"A\" > 1 then 1 else 0 end <> 1"},
      {"NULLIF(A, 1) > 0", "case when \"A\" = 1 then NULL else \"A\" end <= 0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(PrintWhere(c.condition).text, c.expression_form);
}

TEST(SqlTextPrinter, ChecksPrintAsWritten) {
  struct Case {
    const char* check;
    const char* text;
  } kCases[] = {
      {"A = 1 AND C IS NULL", "(\"A\" = 1 and \"C\" is null)"},
      {"A > 1 OR NOT (B < 2)", "(\"A\" > 1 or \"B\" >= 2)"},
      {"C LIKE 'x%'", "\"C\" like 'x%'"},
      {"C NOT LIKE 'x%' ESCAPE '!'", "\"C\" not like 'x%' escape '!'"},
      {"C LIKE4 'x%'", "\"C\" like4 'x%'"},
      {"A BETWEEN 1 AND 2", "(\"A\" >= 1 and \"A\" <= 2)"},
      {"A IN (1, 2, 3)", "((\"A\" = 1 or \"A\" = 2) or \"A\" = 3)"},
      {"C = 'O''Brien'", "\"C\" = 'O''Brien'"},
      {"X = X'0AFF'", "\"X\" = X'0AFF'"},
      {"N = N'a''b'", "\"N\" = N'a''b'"},
      {"D > DATE '2024-01-01'", "\"D\" > DATE'2024-01-01'"},
      {"T > TIME '10:11:12'", "\"T\" > TIME'10:11:12'"},
      {"YM < INTERVAL -'1-2' YEAR TO MONTH", "\"YM\" < INTERVAL'-1-2'YEAR(2)TO MONTH"},
      {"YM < INTERVAL +'1-2' YEAR(3) TO MONTH", "\"YM\" < INTERVAL'1-2'YEAR(3)TO MONTH"},
      {"DS > INTERVAL '-1 02:03:04' DAY TO SECOND",
       "\"DS\" > INTERVAL'-1 02:03:04'DAY(2)TO SECOND(0)"},
      {"CASE WHEN A > 1 THEN 'a' WHEN A > 2 THEN 'b' ELSE 'c' END = C",
       "case when \"A\" > 1 then 'a' when \"A\" > 2 then 'b' else 'c' end = \"C\""},
      {"CAST(A AS VARCHAR(5)) = 'a'", "cast(\"A\" as VARCHAR(5)) = 'a'"},
      {"CAST(A AS SHORTNAME) = 'a'", "cast(\"A\" as \"ADAM\".\"SHORTNAME\") = 'a'"},
      {"CAST(A AS ZAVOR.INT4) = 1", "cast(\"A\" as INT) = 1"},
      {"CAST(A AS DECIMAL(10)) = 1", "cast(\"A\" as DEC(10)) = 1"},
      {"CAST(C AS CHAR(*)) = 'a'", "cast(\"C\" as CHAR(*)) = 'a'"},
      {"-(-A) > 0", "- -\"A\" > 0"},
      {"A = -5", "\"A\" = -5"},
      {"(D - D) DAY > INTERVAL '1' DAY", "(\"D\" - \"D\")DAY(2) > INTERVAL'1'DAY(2)"},
      {"TWICE(A) > 0", "\"ADAM\".\"TWICE\"(\"A\") > 0"},
      {"SUBSTRING(C FROM 1 FOR 2) = 'a'", "SUBSTRING(\"C\" from 1 for 2) = 'a'"},
      {"TRIM(LEADING 'x' FROM C) = 'a'", "TRIM(LEADING 'x' from \"C\") = 'a'"},
      {"EXTRACT(YEAR FROM D) = 1", "EXTRACT(YEAR from \"D\") = 1"},
      {"MOD(A, 2) = 0", "MOD(\"A\",2) = 0"},
      {"\"Q\"\"T\" > 1", "\"Q\"\"T\" > 1"},
      {"C || 'x' = C", "\"C\" || 'x' = \"C\""},
      {"A + B * 2 > 0", "(\"A\" + (\"B\" * 2)) > 0"},
      {"(D, D) OVERLAPS (D, D)", "(\"D\",\"D\") overlaps (\"D\",\"D\")"},
      // A NULL written as an operand is a comparison with the null value
      // (unknown), not a null test.
      {"A = NULL", "\"A\" = NULL"},
      {"A <> NULL OR A IS NULL", "(\"A\" <> NULL or \"A\" is null)"},
      {"A < NULL AND A IS NOT NULL", "(\"A\" < NULL and \"A\" is not null)"},
  };
  for (const Case& c : kCases) {
    Printed p = PrintCheck(c.check);
    EXPECT_TRUE(p.run.conditions.empty()) << c.check << " " << p.run.Texts();
    EXPECT_EQ(p.text, c.text) << c.check;
    EXPECT_EQ(p.lost, 0);
  }
}

TEST(SqlTextPrinter, QueriesAsParsed) {
  struct Case {
    const char* sql;
    const char* text;
  } kCases[] = {
      {"SELECT COUNT(*), COUNT(DISTINCT X), SUM(A), MAX(ALL B) FROM T",
       "select COUNT(*),COUNT(distinct \"X\"),SUM(\"A\"),MAX(\"B\") from \"T\""},
      {"SELECT DISTINCT A AS Z, B FROM T X, U WHERE X.A = U.B GROUP BY A HAVING COUNT(*) > 1",
       "select distinct \"A\" as \"Z\",\"B\" from \"T\" as \"X\",\"U\" where \"X\".\"A\" = "
       "\"U\".\"B\" group by \"A\" having COUNT(*) > 1"},
      // A set operation is in parentheses where it is another's right
      // operand, the one place the grammar takes a parenthesised query.
      {"SELECT A FROM T UNION ALL SELECT B FROM U",
       "select \"A\" from \"T\" union all select \"B\" from \"U\""},
      {"SELECT A FROM T UNION (SELECT B FROM U UNION SELECT C FROM V)",
       "select \"A\" from \"T\" union (select \"B\" from \"U\" union select \"C\" from \"V\")"},
      {"SELECT A FROM T WHERE A IN (SELECT B FROM U UNION SELECT C FROM V)",
       "select \"A\" from \"T\" where \"A\" = any(select \"B\" from \"U\" union select \"C\" from "
       "\"V\")"},
      // Joins associate to the left; one on the right of another is a
      // parenthesised TABLE query.
      {"SELECT * FROM T LEFT JOIN U ON T.A = U.A",
       "select * from \"T\" left join \"U\" on \"T\".\"A\" = \"U\".\"A\""},
      {"SELECT * FROM T RIGHT JOIN U ON T.A = U.A",
       "select * from \"T\" right join \"U\" on \"T\".\"A\" = \"U\".\"A\""},
      {"SELECT * FROM T JOIN (TABLE U JOIN V ON U.B = V.B) ON T.A = U.A",
       "select * from \"T\" join (TABLE \"U\" join \"V\" on \"U\".\"B\" = \"V\".\"B\") on "
       "\"T\".\"A\" = \"U\".\"A\""},
      {"SELECT T.* FROM T", "select \"T\".* from \"T\""},
  };
  for (const Case& c : kCases) {
    Printed p = PrintQueryAsParsed(c.sql);
    EXPECT_TRUE(p.run.parse.empty()) << c.sql;
    EXPECT_EQ(p.text, c.text) << c.sql;
  }
}

TEST(SqlTextPrinter, DataTypes) {
  struct Case {
    int32_t type[4];
    const char* text;
  } kCases[] = {
      {{22, 10, 2, 0}, "INTERVAL DAY(3) TO SECOND(2)"},
      {{14, 2, 0, 0}, "INTERVAL MONTH(2)"},
      {{13, 4, 0, 0}, "INTERVAL YEAR(2)"},
      {{15, 7, 6, 0}, "INTERVAL DAY(2)"},
      {{16, 6, 0, 0}, "INTERVAL HOUR(2)"},
      {{17, 4, 0, 0}, "INTERVAL MINUTE(2)"},
      {{18, 5, 3, 0}, "INTERVAL SECOND(2,3)"},
      {{19, 4, 0, 0}, "INTERVAL YEAR(2) TO MONTH"},
      {{20, 7, 0, 0}, "INTERVAL DAY(2) TO HOUR"},
      {{21, 7, 0, 0}, "INTERVAL DAY(2) TO MINUTE"},
      {{23, 6, 0, 0}, "INTERVAL HOUR(2) TO MINUTE"},
      {{24, 9, 3, 0}, "INTERVAL HOUR(2) TO SECOND(3)"},
      {{25, 7, 3, 0}, "INTERVAL MINUTE(2) TO SECOND(3)"},
      {{1, 10, 0, 0}, "INT(10)"},
      {{1, 7, 0, 201}, "INT(7)"},
      {{2, 16, -1, 0}, "FLOAT(16)"},
      // The keyword a type was written with reads back as the same type.
      {{1, 10, 0, 201}, "INT"},
      {{1, 5, 0, 202}, "SMALLINT"},
      {{1, 19, 0, 208}, "BIGINT"},
      {{2, 7, -1, 204}, "REAL"},
      {{2, 16, -1, 205}, "DOUBLE PRECISION"},
      {{3, 10, 2, 207}, "NUMERIC(10,2)"},
      {{3, 10, 2, 0}, "DEC(10,2)"},
      {{3, 10, -1, 0}, "DEC(10)"},
      {{4, 5, -1, 0}, "CHAR(5)"},
      {{4, -1, -1, 0}, "CHAR(*)"},
      {{8, 30, -1, 0}, "VARCHAR(30)"},
      {{10, 8, 0, 0}, "DATE"},
      {{11, 9, 3, 0}, "TIME(3)"},
      {{12, 20, 6, 0}, "TIMESTAMP(6)"},
      {{29, 4, -1, 0}, "BINARY(4)"},
      {{30, 4, -1, 0}, "VARBINARY(4)"},
      {{31, 0, 1, 0}, "BLOB(4294967296)"},
      {{32, 1048576, 0, 0}, "CLOB(1048576)"},
      {{34, 5, -1, 0}, "NCHAR(5)"},
      {{35, 5, -1, 0}, "NCHAR VARYING(5)"},
      {{9, 5, 0, 0}, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(QrTypeText(c.type), c.text) << c.type[0];
}

// A column's default as qrlitfmt spells it for CREATE TABLE to keep, and
// the spelling read back as the default spells the same. Signs in front of
// a literal are folded into its spelling; a default that is no literal or
// special value is refused, not spelled from its operands' words.
struct Spelled {
  Outcome run;
  std::string text;
};
Spelled SpellDefault(const std::string& column) {
  Spelled out;
  out.run =
      OnDefinition("CREATE TABLE T (A " + column + ")", [&](SqlCompileCtx* ctx, int32_t table) {
        const int32_t record = WsWord(ctx, WsWord(ctx, table, TDF_COLUMNS), CELL_VALUE);
        static QrLiteral literal;
        qrlitfmt(ctx, WsWord(ctx, record, CDR_DEFAULT), &literal);
        out.text.assign(literal.text, static_cast<size_t>(literal.length));
      });
  return out;
}

TEST(SqlTextPrinter, DefaultSpellings) {
  struct Case {
    const char* type;
    const char* value;
    const char* text;
  } kCases[] = {
      {"CHAR(20)", "CURRENT_USER", "CURRENT_USER"},
      {"TIME(3)", "LOCALTIME(3)", "LOCALTIME(3)"},
      {"INT", "NEXT_VALUE OF SEQ", "NEXT_VALUE OF \"ADAM\".\"SEQ\""},
      {"INT", "- 5", "-5"},
      {"INT", "+5", "5"},
      {"CHAR(5)", "'it''s'", "'it''s'"},
      {"INTERVAL DAY", "INTERVAL -'3' DAY", "INTERVAL'-3'DAY(2)"},
      {"INTERVAL DAY", "-INTERVAL '3' DAY", "INTERVAL'-3'DAY(2)"},
      {"INTERVAL DAY", "-INTERVAL -'3' DAY", "INTERVAL'3'DAY(2)"},
      {"INTERVAL DAY", "-(-INTERVAL '3' DAY)", "INTERVAL'3'DAY(2)"},
      {"INTERVAL DAY", "+INTERVAL '3' DAY", "INTERVAL'3'DAY(2)"},
      {"INTERVAL YEAR TO MONTH", "-INTERVAL '1-2' YEAR TO MONTH", "INTERVAL'-1-2'YEAR(2)TO MONTH"},
      {"INT", "-NULL", "-NULL"},
  };
  for (const Case& c : kCases) {
    const std::string head = std::string(c.type) + " DEFAULT ";
    Spelled first = SpellDefault(head + c.value);
    ASSERT_TRUE(first.run.parse.empty()) << c.value;
    EXPECT_FALSE(first.run.left) << c.value << " " << first.run.Texts();
    EXPECT_EQ(first.text, c.text) << c.value;
    Spelled again = SpellDefault(head + first.text);
    EXPECT_TRUE(again.run.parse.empty()) << first.text;
    EXPECT_EQ(again.text, first.text) << c.value;
  }
  // A national literal is spelled in three-byte characters, a sign in front
  // of it too.
  std::string wide;
  for (char ch : std::string("-N'x'")) wide += std::string{'\0', '\0', ch};
  EXPECT_EQ(SpellDefault("NCHAR(2) DEFAULT -N'x'").text, wide);
  for (const char* value : {"1 + 2", "CAST(1 AS INT)", "UPPER('x')", "A"}) {
    Spelled s = SpellDefault(std::string("CHAR(5) DEFAULT ") + value);
    EXPECT_TRUE(s.run.left) << value;
    EXPECT_EQ(s.run.Texts(), "-19207:N\tQRT: qrlitfmt;") << value;
  }
}

// Every piece is tested on its own against the limit: one that does not
// fit is left out, a later shorter one is still written, nothing is written
// at or past the limit, and the loss is reported.
TEST(SqlTextPrinter, ALimitTooSmallLeavesPiecesOut) {
  const std::string full = PrintCheck("CHAR_LENGTH(C) > 100 OR A = 1").text;
  EXPECT_EQ(full, "(CHAR_LENGTH(\"C\") > 100 or \"A\" = 1)");
  for (int32_t limit = 0; limit <= 3 * static_cast<int32_t>(full.size()) + 3; ++limit) {
    std::vector<uint8_t> buffer(static_cast<size_t>(limit) + 64, 0xEE);
    int32_t lost = -1;
    int32_t n = 0;
    Outcome run =
        OnDefinition("CREATE TABLE T (A INT, C CHAR(5), CHECK (CHAR_LENGTH(C) > 100 OR A = 1))",
                     [&](SqlCompileCtx* ctx, int32_t table) {
                       int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
                       qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
                       n = qrprin(ctx, check, kPrintExpression, buffer.data(), limit, &lost);
                     });
    ASSERT_FALSE(run.left);
    EXPECT_LT(n, std::max(limit, 1));
    for (size_t i = static_cast<size_t>(n); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    const std::string text = QrNarrow(buffer.data(), n);
    EXPECT_EQ(lost, text == full ? 0 : 1) << limit;
    if (limit == 3 * 11) {
      // Eleven characters: "CHAR_LENGTH(" does not fit after "(", the
      // column name does; "100", " or " and the second column do not, the
      // last "1" and ")" do.
      EXPECT_EQ(text, "(\"C\") > 1)") << limit;
    }
  }
  // The executors' buffer takes texts below 90009 bytes: 30002 characters.
  const std::string first = "C = '" + std::string(15000, 'x') + "' OR C = '";
  Printed fits = PrintCheck(first + std::string(14980, 'y') + "'", 90009, "C VARCHAR(15000)");
  EXPECT_EQ(fits.lost, 0);
  EXPECT_EQ(fits.bytes, 3 * 30002);
  Printed cut = PrintCheck(first + std::string(14981, 'y') + "'", 90009, "C VARCHAR(15000)");
  EXPECT_EQ(cut.lost, 1);
  EXPECT_EQ(cut.bytes, 3 * 30002);
}

// The executors' printing refuses a text that does not fit whole with the
// capacity error, and stores one that does.
TEST(SqlTextPrinter, DefinitionsAreNotStoredCut) {
  const std::string first = "C = '" + std::string(15000, 'x') + "' OR C = '";
  for (int32_t n : {14980, 14981}) {
    int32_t bytes = -1;
    Outcome run = OnDefinition(
        "CREATE TABLE T (C VARCHAR(15000), CHECK (" + first + std::string(n, 'y') + "'))",
        [&](SqlCompileCtx* ctx, int32_t table) {
          int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
          qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
          std::vector<uint8_t> buffer(kPrintBufferBytes);
          bytes = QrPrintDefinition(ctx, check, kPrintExpression, buffer.data());
        });
    if (n == 14980) {
      EXPECT_FALSE(run.left);
      EXPECT_EQ(bytes, 3 * 30002);
    } else {
      EXPECT_TRUE(run.left);
      EXPECT_EQ(run.Texts(), "-11107:N\tQRT: qrprin;");
      EXPECT_EQ(run.conditions[0].severity, 4);
    }
  }
}

// The expression form lists every column, domain and routine its text
// names, each once; the query form lists none.
TEST(SqlTextPrinter, DependenciesOfTheExpressionForm) {
  std::vector<std::string> listed;
  Outcome run = OnDefinition(
      "CREATE TABLE T (A INT, C CHAR(5), CHECK (A > 1 AND TWICE(A) > A AND CAST(A AS SHORTNAME) = "
      "C))",
      [&](SqlCompileCtx* ctx, int32_t table) {
        int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
        qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
        ctx->catalog.dependencies = 0;
        Print(ctx, check, kPrintExpression);
        for (int32_t e = ctx->catalog.dependencies; e != 0; e = WsWord(ctx, e, DEP_LINK)) {
          listed.push_back(std::to_string(WsWord(ctx, e, DEP_KIND)) + ":" +
                           std::to_string(WsWord(ctx, e, DEP_ID)) + ":" +
                           std::string(qqwsadr(ctx, e) + DEP_NAME_BYTE));
        }
      });
  EXPECT_TRUE(run.conditions.empty()) << run.Texts();
  EXPECT_EQ(listed, (std::vector<std::string>{"6:0:A", "12:9101:", "2:9001:", "6:0:C"}));
  listed.clear();
  OnDefinition("SELECT A FROM T WHERE A > 1", [&](SqlCompileCtx* ctx, int32_t top) {
    ctx->catalog.dependencies = 0;
    Print(ctx, top, kPrintQuery);
    EXPECT_EQ(ctx->catalog.dependencies, 0);
  });
}

// Kinds without a row and damaged trees leave with the internal errors.
TEST(SqlTextPrinter, InternalErrors) {
  struct Case {
    const char* sql;
    int32_t (*damage)(SqlCompileCtx* ctx, int32_t top);
    int32_t start;
    int32_t code;
  } kCases[] = {
      {"SELECT A FROM T",
       [](SqlCompileCtx* ctx, int32_t top) {
         WsWord(ctx, WsWord(ctx, top, 3), STN_KIND) = 29;
         return top;
       },
       kPrintQuery, -19244},
      {"SELECT A FROM T",
       [](SqlCompileCtx* ctx, int32_t top) {
         int32_t from = WsWord(ctx, WsWord(ctx, top, 3), 6);
         WsWord(ctx, WsWord(ctx, from, CELL_VALUE), 0) = 2;
         return top;
       },
       kPrintQuery, -19245},
      {"SELECT A FROM T WHERE A = 1",
       [](SqlCompileCtx* ctx, int32_t top) {
         int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
         WsWord(ctx, WsWord(ctx, where, EXN_OPERAND2), EXN_KIND) = 101;
         return where;
       },
       kPrintExpression, -19207},
      {"SELECT A FROM T WHERE A = 1",
       [](SqlCompileCtx* ctx, int32_t top) {
         int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
         WsWord(ctx, where, EXN_OPERAND2) = 1 << 28;
         return where;
       },
       kPrintExpression, -19220},
      {"SELECT A FROM T WHERE A = 1",
       [](SqlCompileCtx* ctx, int32_t top) { return WsWord(ctx, WsWord(ctx, top, 3), 8); }, 5,
       -19220},
  };
  for (const Case& c : kCases) {
    Outcome run = OnDefinition(c.sql, [&](SqlCompileCtx* ctx, int32_t top) {
      int32_t root = c.damage(ctx, top);
      ctx->trav.depth = 3;
      Print(ctx, root, c.start);
    });
    EXPECT_TRUE(run.left) << c.code;
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{c.code});
    EXPECT_EQ(run.Texts(), std::to_string(c.code) + ":N\tQRT: qrprin;");
    EXPECT_EQ(run.depth_after, 3);
  }
}

}  // namespace
