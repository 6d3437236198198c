// qreana over parsed definitions: the classes it gives, each user error of
// the table of kinds with its parameter text, the modes' column
// resolution, errors collected while the walk goes on, and the EXTRACT
// field table.
#include "ddl/expression_analysis.h"

#include <gtest/gtest.h>

#include "ddl/definition_nodes.h"
#include "ddl/tests/ddl_fixture.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;

// The columns every table check may name: one per type family, plus S and M, which take the
// model's domains ADAM.SHORTNAME and ADAM.AMOUNT through the current schema ADAM.
constexpr const char* kColumns =
    "A INT, B DECIMAL(10,2), C CHAR(10), D DATE, T TIME, TS TIMESTAMP, "
    "YM INTERVAL YEAR TO MONTH, DS INTERVAL DAY TO SECOND, N NCHAR(5), X BINARY(4), "
    "F FLOAT, S SHORTNAME, M AMOUNT";

// The table checks of CREATE TABLE analysed in mode 1: the codes and the
// class of the first check's condition (or, with `operand`, of its first
// operand).
struct Analysed {
  // cls and operand_cls stay at -1 when the body did not reach them. An absent first operand
  // leaves operand_cls at -1.
  Outcome run;
  int32_t cls = -1;
  int32_t operand_cls = -1;
};

// Builds one CREATE TABLE holding every kColumns column and the given CHECK, then analyses that
// one condition with qreana in kAnalyseNewTable mode. The table's column list is passed so that
// names resolve against the definition's own columns.
Analysed TableCheck(const std::string& check) {
  Analysed out;
  out.run = OnDefinition("CREATE TABLE T (" + std::string(kColumns) + ", CHECK (" + check + "))",
                         [&](SqlCompileCtx* ctx, int32_t table) {
                           std::vector<int32_t> checks = ddl_test::TableCheckConditions(ctx, table);
                           // ASSERT_EQ here leaves the lambda only, so on a wrong count the
                           // classes stay at -1 and the caller's expectations fail as well.
                           ASSERT_EQ(checks.size(), 1u);
                           int32_t columns = WsWord(ctx, table, TDF_COLUMNS);
                           // qreana writes each node's class into EXN_TYPE_CLASS, which the next
                           // lines read back.
                           qreana(ctx, checks[0], kAnalyseNewTable, columns);
                           out.cls = WsWord(ctx, checks[0], EXN_TYPE_CLASS);
                           int32_t a = WsWord(ctx, checks[0], EXN_OPERAND1);
                           if (a != 0) out.operand_cls = WsWord(ctx, a, EXN_TYPE_CLASS);
                         });
  EXPECT_TRUE(out.run.parse.empty()) << check;
  return out;
}

// A case's expected codes, in order. texts left at nullptr means the parameter texts are not
// compared.
struct Case {
  const char* check;
  std::vector<int32_t> codes;
  const char* texts = nullptr;  // the parameter texts, when checked
};

// No user error makes qreana leave the body (left stays false), and each recorded condition has
// severity 3. Adding an interval to a datetime needs matching fields: D + INTERVAL '1' HOUR is
// -12531, while TS takes it. -12530 names in its text the type family the operand should have had:
// D + 1 reports INTERVAL, A + C reports NUMERIC.
TEST(ExpressionAnalysis, UserErrorsOfTableChecks) {
  // A routine is looked up in the model. TWICE(C) is -12736 for an argument of the wrong family,
  // TWICE(A, A) is -12735 for the wrong count, HIDDEN lacks the usage flag (-12854), PROC is a
  // procedure (-12849), and an unknown name is -12831.
  const Case kCases[] = {
      {"A > 0", {}},
      {"CURRENT_DATE > D", {-12854}},
      {"LOCALTIMESTAMP > TS", {-12854}},
      {"C = USER", {-12854}},
      {"D + INTERVAL '1' HOUR > D", {-12531}},
      {"TS + INTERVAL '1' HOUR > TS", {}},
      {"D + INTERVAL '1' DAY > D", {}},
      {"D + INTERVAL '1' MONTH > D", {}},
      {"T + INTERVAL '1' DAY > T", {-12531}},
      {"T + INTERVAL '1' MINUTE > T", {}},
      {"T + INTERVAL '1' YEAR > T", {-12531}},
      {"INTERVAL '1' HOUR + TS > TS", {}},
      {"D + 1 > D", {-12530}, "-12530:N\tINTERVAL;"},
      {"YM + DS > YM", {-12531}},
      {"YM * 2 > YM", {}},
      {"2 * YM > YM", {}},
      {"YM * C > YM", {-12530}, "-12530:N\tNUMERIC;"},
      {"A + C > 0", {-12530}, "-12530:N\tNUMERIC;"},
      {"C || A = C", {-12530}, "-12530:N\tCHARACTER;"},
      {"X || C = X", {-12530}, "-12530:N\tBINARY;"},
      {"X || X = X", {}},
      {"C || N = C", {}},
      {"-C > 0", {-12530}, "-12530:N\tNUMERIC;"},
      {"-YM > YM", {}},
      {"A = C", {-12531}},
      {"C = N", {}},
      {"B > 1.5", {}},
      {"C LIKE 'x%'", {}},
      {"A LIKE 'x%'", {-12530}, "-12530:N\tCHARACTER;"},
      {"C LIKE A", {-12530}},
      {"C LIKE '%x' ESCAPE '!'", {}},
      {"C LIKE '%x' ESCAPE 1", {-12530}, "-12530:N\tCHARACTER;"},
      {"C LIKE '%x' ESCAPE UPPER(C)", {}},
      {"EXTRACT(HOUR FROM D) > 1", {-12278}},
      {"EXTRACT(YEAR FROM D) > 1", {}},
      {"EXTRACT(SECOND FROM DS) > 1", {}},
      {"EXTRACT(YEAR FROM DS) > 1", {-12278}},
      {"EXTRACT(YEAR FROM C) > 1", {-12530}, "-12530:N\tDATETIME or INTERVAL;"},
      {"COUNT(*) > 1", {-12570}},
      {"SUM(A) > 1", {-12570}},
      {"A IN (SELECT A FROM T)", {-12569}},
      {"(SELECT MAX(A) FROM T) > 1", {-12571}},
      {"EXISTS (SELECT A FROM T)", {-12568}},
      {"NEXT_VALUE OF SEQ > 0", {-12104}},
      {"ZZ > 0", {-12573}, "-12573:E\tZZ;"},
      {"T.A > 0", {-12537}, "-12537:E\tA;"},
      {"S = 'ab'", {}},
      {"M > 1", {}},
      {"S > 1", {-12531}},
      {"CAST(A AS VARCHAR(5)) = 'a'", {}},
      {"CAST(A AS VARCHAR(5)) = 1", {-12531}},
      {"CAST(D AS INTEGER) = 1", {-12277}},
      {"CAST(A AS SHORTNAME) = 'ab'", {}},
      {"CAST(A AS NOSUCH) = 1", {-12561}, "-12561:G\tNOSUCH;"},
      {"UPPER(A) = 'x'", {-12530}, "-12530:N\tCHARACTER;"},
      {"SUBSTRING(C FROM 'a') = 'x'", {-12530}, "-12530:N\tINTEGER;"},
      {"SUBSTRING(X FROM 1) = X", {}},
      {"POSITION(X IN C) > 0", {-12530}, "-12530:N\tBINARY;"},
      {"POSITION('a' IN C) > 0", {}},
      {"CHAR_LENGTH(A) > 0", {-12530}},
      {"DAYOFWEEK(T) > 0", {-12530}, "-12530:N\tDATE or TIMESTAMP;"},
      {"DAYOFWEEK(TS) > 0", {}},
      {"MOD(C, 2) > 0", {-12530}, "-12530:N\tINTEGER;"},
      {"ROUND(A, C) > 0", {-12530}, "-12530:N\tINTEGER;"},
      {"DPOWER(A, C) > 0", {-12530}, "-12530:N\tNUMERIC;"},
      {"ABS(C) > 0", {-12530}, "-12530:N\tNUMERIC;"},
      {"TWICE(A) > 0", {}},
      {"TWICE(C) > 0", {-12736}, "-12736:N\tNUMERIC;"},
      {"TWICE(A, A) > 0", {-12735}, "-12735:C\tTWICE;"},
      {"LABEL(C) = 'x'", {}},
      {"LABEL(C) = 1", {-12531}},
      {"HIDDEN() > 0", {-12854}},
      {"PROC() > 0", {-12849}},
      {"NOSUCHFN(A) > 0", {-12831}, "-12831:C\tNOSUCHFN;"},
      {"CASE WHEN A > 0 THEN C ELSE 'x' END = 'y'", {}},
      {"CASE WHEN CURRENT_DATE > D THEN 1 ELSE 2 END = 1", {-12854}},
      {"(D - D) DAY > INTERVAL '1' DAY", {}},
      {"(D - TS) DAY > INTERVAL '1' DAY", {-12531}},
      {"(T - T) YEAR > INTERVAL '1' YEAR", {-12530}, "-12530:N\tSHORT INTERVAL;"},
      {"(A - D) DAY > INTERVAL '1' DAY", {-12530}, "-12530:N\tDATETIME;"},
      {"D > DATE '2024-02-30'", {-12280}},
      {"DS > INTERVAL '1 25:00:00' DAY TO SECOND", {-12281}},
      {"A > 1E999", {-12533}},
      // A CAST's interval is its target type: judged as a literal of that
      // type is.
      {"D + CAST('1' AS INTERVAL HOUR) > D", {-12531}},
      {"D + CAST('1' AS INTERVAL DAY) > D", {}},
      {"T + CAST('1' AS INTERVAL DAY) > T", {-12531}},
      {"T + CAST('1' AS INTERVAL MINUTE) > T", {}},
      {"EXTRACT(HOUR FROM CAST(DS AS INTERVAL DAY)) > 1", {-12278}},
      {"EXTRACT(DAY FROM CAST(DS AS INTERVAL DAY(3))) > 1", {}},
      {"EXTRACT(SECOND FROM CAST(DS AS INTERVAL MINUTE TO SECOND)) > 1", {}},
      // Several errors in one condition: each is reported, the walk goes on.
      {"CURRENT_DATE > D AND ZZ > 0 AND A = C", {-12854, -12573, -12531}},
  };
  for (const Case& c : kCases) {
    Analysed a = TableCheck(c.check);
    // The texts are streamed into the message so that a failing case shows what was actually
    // reported.
    EXPECT_EQ(a.run.Codes(), c.codes) << c.check << "  " << a.run.Texts();
    EXPECT_FALSE(a.run.left) << c.check << " " << a.run.Texts();
    if (c.texts != nullptr) {
      EXPECT_EQ(a.run.Texts(), c.texts) << c.check;
    }
    for (const RecordedCondition& rc : a.run.conditions) {
      // Every condition qreana records in these cases carries severity 3, including each of the
      // three in the final case.
      EXPECT_EQ(rc.severity, 3) << c.check;
    }
  }
}

// operand_cls is the class qreana gives the condition's first operand. For literals, 1 + 2 stays
// 1, a decimal literal makes the sum 3, and any E-notation operand makes it 2. The condition
// itself is always kClsTruth.
TEST(ExpressionAnalysis, Classes) {
  struct ClassCase {
    const char* check;
    int32_t operand_cls;
  } kCases[] = {
      {"1 + 2.5 > 0", 3},
      {"1 + 2 > 0", 1},
      {"1 + 2E0 > 0", 2},
      {"1.5 + 2E0 > 0", 2},
      {"A + B > 0", 3},
      {"C || 'x' = C", 4},
      {"X || X = X", 29},
      {"D + YM > D", 10},
      {"YM + YM > YM", 26},
      {"DS + DS > DS", 27},
      {"-A > 0", 5},
      {"CAST(A AS VARCHAR(5)) = 'a'", 4},
      {"CAST(C AS DATE) > D", 10},
      {"LABEL(C) = 'x'", 4},
      {"TWICE(A) > 0", 5},
      {"MOD(A, 2) > 0", 1},
      {"ABS(A) > 0", 3},
      {"EXTRACT(SECOND FROM TS) > 0", 3},
      {"EXTRACT(DAY FROM D) > 0", 1},
      {"CHAR_LENGTH(C) > 0", 1},
      {"S = 'x'", 4},
      {"M > 0", 5},
  };
  for (const ClassCase& c : kCases) {
    Analysed a = TableCheck(c.check);
    EXPECT_TRUE(a.run.conditions.empty()) << c.check << " " << a.run.Texts();
    EXPECT_EQ(a.operand_cls, c.operand_cls) << c.check;
    // A comparison of any classes yields kClsTruth as the condition's own class.
    EXPECT_EQ(a.cls, kClsTruth) << c.check;
  }
}

// A default is analysed in mode 0: CURRENT_DATE and USER are taken there,
// with their classes.
TEST(ExpressionAnalysis, DefaultsAcceptSpecialValues) {
  // Defaults go through kAnalyseDefault with no column list (0). CURRENT_DATE, LOCALTIME and USER,
  // which a check refuses with -12854, are accepted here with classes 10, 11 and 4. NULL has class
  // 0, and SUM(A) still raises -12570.
  struct DefaultCase {
    const char* value;
    int32_t cls;
    std::vector<int32_t> codes;
  } kCases[] = {{"CURRENT_DATE", 10, {}},
                {"LOCALTIME", 11, {}},
                {"LOCALTIMESTAMP", 12, {}},
                {"USER", 4, {}},
                {"'abc'", 4, {}},
                {"12", 1, {}},
                {"NEXT_VALUE OF SEQ", 1, {}},
                {"NULL", 0, {}},
                {"SUM(A)", 0, {-12570}}};
  for (const DefaultCase& c : kCases) {
    int32_t cls = -1;
    Outcome run = OnDefinition("CREATE TABLE T (A INT DEFAULT " + std::string(c.value) + ")",
                               [&](SqlCompileCtx* ctx, int32_t table) {
                                 // The CELL_VALUE word of the column list is taken as the record
                                 // of column A.
                                 int32_t column =
                                     WsWord(ctx, WsWord(ctx, table, TDF_COLUMNS), CELL_VALUE);
                                 int32_t value = WsWord(ctx, column, CDR_DEFAULT);
                                 qreana(ctx, value, kAnalyseDefault, 0);
                                 cls = WsWord(ctx, value, EXN_TYPE_CLASS);
                               });
    EXPECT_EQ(run.Codes(), c.codes) << c.value;
    EXPECT_EQ(cls, c.cls) << c.value;
  }
}

// A domain's check names VALUE only; another name is -12535, and the node
// becomes the domain's VALUE either way.
TEST(ExpressionAnalysis, DomainChecksNameValue) {
  // In kAnalyseDomain mode the domain node is passed in. Whatever the check names, its first
  // operand becomes a node of kind 28. That node has the domain's class when the name was VALUE,
  // and class 0 with -12535 when it was another name (A).
  struct DomainCase {
    const char* sql;
    std::vector<int32_t> codes;
    int32_t value_cls;
  } kCases[] = {
      {"CREATE DOMAIN D1 CHAR(3) CHECK (VALUE <> 'x')", {}, 4},
      {"CREATE DOMAIN D1 INTEGER CHECK (VALUE > 0)", {}, 5},
      {"CREATE DOMAIN D1 INTEGER CHECK (A > 0)", {-12535}, 0},
      {"CREATE DOMAIN D1 INTEGER CHECK (VALUE > 'x')", {-12531}, 5},
      {"CREATE DOMAIN D1 DATE CHECK (VALUE > CURRENT_DATE)", {-12854}, 10},
  };
  for (const DomainCase& c : kCases) {
    int32_t kind = -1;
    int32_t cls = -1;
    Outcome run = OnDefinition(c.sql, [&](SqlCompileCtx* ctx, int32_t domain) {
      // Each case has one CHECK, so kind and cls come from its only condition.
      for (int32_t check : ddl_test::DomainCheckConditions(ctx, domain)) {
        qreana(ctx, check, kAnalyseDomain, domain);
        int32_t value = WsWord(ctx, check, EXN_OPERAND1);
        kind = WsWord(ctx, value, EXN_KIND);
        cls = WsWord(ctx, value, EXN_TYPE_CLASS);
      }
    });
    EXPECT_EQ(run.Codes(), c.codes) << c.sql;
    EXPECT_EQ(kind, 28) << c.sql;
    EXPECT_EQ(cls, c.value_cls) << c.sql;
  }
}

// A CHECK added to an existing table finds its columns in the dictionary.
TEST(ExpressionAnalysis, ExistingTableColumnsFromTheDictionary) {
  // ALTER TABLE OLD ADD CHECK uses kAnalyseExistingTable. Its names resolve against the model
  // table ADAM.OLD (A, C, D), so Z is unknown and gives -12573.
  for (const char* check : {"A > 0", "C = 'x' AND D > DATE '2020-01-01'", "Z > 0"}) {
    Outcome run =
        OnDefinition("ALTER TABLE OLD ADD CHECK (" + std::string(check) + ")",
                     [&](SqlCompileCtx* ctx, int32_t alter) {
                       int32_t record = WsWord(ctx, alter, 8);  // ADD CHECK: word 8
                       ASSERT_NE(record, 0);
                       int32_t condition = WsWord(ctx, record, CON_BODY);
                       // Word 3 of the ALTER statement node is handed over as the table to look
                       // names up in.
                       qreana(ctx, condition, kAnalyseExistingTable, WsWord(ctx, alter, 3));
                     });
    std::vector<int32_t> want;
    if (std::string(check) == "Z > 0") want = {-12573};
    EXPECT_EQ(run.Codes(), want) << check << " " << run.Texts();
  }
}

// Kinds a definition cannot hold leave with the internal error; a tree
// too deep for the traversal stack with the capacity error, the stack
// back at its depth.
TEST(ExpressionAnalysis, InternalAndCapacityErrors) {
  // The second operand's kind is overwritten with 101 and the traversal depth set to 7 before the
  // call. qreana must leave with -19207 naming itself, and the depth must be back at 7, which
  // shows it restores the stack to where it was on entry.
  Outcome run =
      OnDefinition("CREATE TABLE T (A INT, CHECK (A > 0))", [](SqlCompileCtx* ctx, int32_t table) {
        int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
        WsWord(ctx, WsWord(ctx, check, EXN_OPERAND2), EXN_KIND) = 101;
        ctx->trav.depth = 7;
        qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
      });
  EXPECT_TRUE(run.left);
  EXPECT_EQ(run.Codes(), std::vector<int32_t>{-19207});
  EXPECT_EQ(run.Texts(), "-19207:N\tQRT: qreana;");
  EXPECT_EQ(run.depth_after, 7);

  // A chain of 3000 additions goes deeper than the traversal stack allows. qreana must leave with
  // -11107 and leave the stack at its entry depth, 0 here.
  std::string sum = "A";
  for (int i = 0; i < 3000; ++i) sum += " + 1";
  run = OnDefinition("CREATE TABLE T (A INT, CHECK (" + sum + " > 0))",
                     [](SqlCompileCtx* ctx, int32_t table) {
                       int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
                       qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
                     });
  EXPECT_TRUE(run.left);
  EXPECT_EQ(run.Codes(), std::vector<int32_t>{-11107});
  EXPECT_EQ(run.depth_after, 0);
}

// qrextfld(code, field, &p, &s) reports whether that field can be extracted from a value of that
// type code, and on success rewrites p and s to the result's precision and scale. For example,
// {10, 13, 8, 0} gives 1 with p 4 and s 0. Field 18 keeps the source scale: {11, 18, 9, 3} gives p
// 5, s 3. Every refused case leaves p and s as they were: {10, 16, 8, 0} keeps 8 and 0.
TEST(ExpressionAnalysis, ExtractFields) {
  struct FieldCase {
    int32_t code, field, p, s;
    int32_t ok, rp, rs;
  } kCases[] = {
      {10, 13, 8, 0, 1, 4, 0},  {10, 15, 8, 0, 1, 2, 0},  {10, 16, 8, 0, 0, 8, 0},
      {11, 18, 9, 3, 1, 5, 3},  {11, 13, 9, 3, 0, 9, 3},  {12, 17, 20, 6, 1, 2, 0},
      {12, 18, 20, 6, 1, 8, 6}, {13, 13, 4, 0, 1, 2, 0},  {19, 13, 6, 0, 1, 4, 0},
      {19, 14, 6, 0, 1, 2, 0},  {14, 14, 2, 0, 1, 2, 0},  {14, 13, 2, 0, 0, 2, 0},
      {15, 15, 7, 0, 1, 2, 0},  {22, 15, 10, 2, 1, 3, 0}, {22, 16, 10, 2, 1, 2, 0},
      {22, 18, 10, 2, 1, 4, 2}, {24, 16, 9, 3, 1, 2, 0},  {24, 15, 9, 3, 0, 9, 3},
      {25, 17, 7, 3, 1, 2, 0},  {18, 18, 5, 2, 1, 5, 2},  {20, 17, 7, 0, 0, 7, 0},
      {21, 17, 7, 0, 1, 2, 0},  {4, 13, 1, 0, 0, 1, 0},
  };
  for (const FieldCase& c : kCases) {
    int32_t p = c.p, s = c.s;
    EXPECT_EQ(qrextfld(c.code, c.field, &p, &s), c.ok) << c.code << "/" << c.field;
    EXPECT_EQ(p, c.rp) << c.code << "/" << c.field;
    EXPECT_EQ(s, c.rs) << c.code << "/" << c.field;
  }
}

TEST(ExpressionAnalysis, ClassesAndCompatibility) {
  // Pairs of type code and the class qrtypcls gives it. Types 1, 2, 3 and 5 all fall in class 5,
  // and codes 31 to 33 and 0 fall in class 0.
  const int32_t kClasses[][2] = {{1, 5},   {2, 5},   {3, 5},   {5, 5},   {4, 4},   {8, 4},
                                 {10, 10}, {11, 11}, {12, 12}, {13, 26}, {14, 26}, {19, 26},
                                 {15, 27}, {18, 27}, {20, 27}, {25, 27}, {29, 29}, {30, 29},
                                 {34, 34}, {35, 34}, {31, 0},  {32, 0},  {33, 0},  {0, 0}};
  for (const auto& c : kClasses) EXPECT_EQ(qrtypcls(c[0]), c[1]) << c[0];
  // qrclscmp(a, b) is 1 for compatible classes: numeric classes mix (1 with 5, 3 with 2), 34 mixes
  // with 4, and class 0 mixes with 29. Classes 4 and 5, 26 and 27, and 10 and 12 do not.
  EXPECT_EQ(qrclscmp(1, 5), 1);
  EXPECT_EQ(qrclscmp(3, 2), 1);
  EXPECT_EQ(qrclscmp(34, 4), 1);
  EXPECT_EQ(qrclscmp(0, 29), 1);
  EXPECT_EQ(qrclscmp(4, 5), 0);
  EXPECT_EQ(qrclscmp(26, 27), 0);
  EXPECT_EQ(qrclscmp(10, 12), 0);
}

}  // namespace
