// Bad input for the toolkit's walkers: random conditions with wrong names
// and kinds a CHECK may not hold, trees damaged word by word (kinds outside
// the tables, operands and lists pointing inside, past and around the
// block), and trees too deep for the traversal stack. Every walker returns
// or leaves with its own errors; none reads or writes outside its areas
// (run under the address and undefined-behaviour sanitizers), and the
// traversal stack is back at its depth.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ddl/cell_pool.h"
#include "ddl/definition_checks.h"
#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "ddl/predicate_normal_form.h"
#include "ddl/sql_text_printer.h"
#include "ddl/tests/ddl_fixture.h"
#include "platform/datetime.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;

// The errors a walker may leave with over a damaged tree.
const std::set<int32_t> kInternal = {-19207, -19220, -19243, -19244, -19245, -19280, -11107};

bool UserCode(int32_t code) {
  return code <= -12000 && code > -13000;
}

// Every walker over one condition of a CHECK, each guarded: the codes of
// the errors the ones that left gave.
void RunWalkers(SqlCompileCtx* ctx, int32_t table, int32_t check, std::vector<int32_t>* left) {
  ASSERT_NE(left, nullptr);
  const int32_t columns = WsWord(ctx, table, TDF_COLUMNS);
  std::vector<uint8_t> out(kPrintBufferBytes + 64, 0xA5);
  auto guarded = [&](auto&& f) {
    const int32_t depth = ctx->trav.depth;
    try {
      f();
    } catch (const CompileJump&) {
      left->push_back(ctx->error_code);
    }
    EXPECT_EQ(ctx->trav.depth, depth);
  };
  guarded([&] { qreana(ctx, check, kAnalyseNewTable, columns); });
  guarded([&] { qrcolchk(ctx, check, "A"); });
  guarded([&] {
    int32_t lost = 0;
    const int32_t n = qrprin(ctx, check, kPrintExpression, out.data(), kPrintBufferBytes, &lost);
    EXPECT_LT(n, kPrintBufferBytes);
  });
  guarded([&] {
    static QrtCellPool pool;
    int32_t head = -1;
    qrcel2(ctx, &pool, &head, check, 2);
  });
  for (size_t i = kPrintBufferBytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
}

// Random conditions of the grammar's generator, some naming a column the
// table does not have: user errors of the analysis only.
TEST(BadInput, RandomConditions) {
  SqlConditionGenerator generator(7);
  for (int i = 0; i < 200; ++i) {
    std::string condition = generator.Condition(1 + i % 4);
    Outcome run = OnDefinition("CREATE TABLE T (A INT, B INT, CHECK (" + condition + "))",
                               [&](SqlCompileCtx* ctx, int32_t table) {
                                 std::vector<int32_t> left;
                                 int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
                                 RunWalkers(ctx, table, check, &left);
                                 EXPECT_TRUE(left.empty()) << condition;
                               });
    for (const RecordedCondition& c : run.conditions) {
      EXPECT_TRUE(UserCode(c.code)) << condition << " " << c.code;
      EXPECT_EQ(c.severity, 3);
    }
  }
}

// Trees damaged word by word: each walker returns, reports user errors, or
// leaves with an internal or capacity error.
TEST(BadInput, DamagedTrees) {
  const char* const kChecks[] = {
      "A > 1 AND (B < 2 OR A BETWEEN 1 AND 3)",
      "CASE WHEN A IN (1, 2) THEN 'x' ELSE C END LIKE 'a%'",
      "CAST(A AS VARCHAR(5)) || UPPER(C) = SUBSTRING(C FROM 1 FOR 2)",
      "TWICE(A) + MOD(B, 2) > -A AND D > DATE '2024-01-01' + INTERVAL '1' DAY",
      "(D, D) OVERLAPS (D, D) OR EXTRACT(YEAR FROM D) > 1 OR N = N'x' OR X = X'0A'",
  };
  std::mt19937 rng(99);
  int32_t leaving = 0;
  for (const char* check : kChecks) {
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<int32_t> left;
      Outcome run = OnDefinition(
          "CREATE TABLE T (A INT, B INT, C CHAR(5), D DATE, N NCHAR(2), X BINARY(1), CHECK (" +
              std::string(check) + "))",
          [&](SqlCompileCtx* ctx, int32_t table) {
            int32_t condition = ddl_test::TableCheckConditions(ctx, table)[0];
            int32_t* header = WsBlock(ctx, qqwscur(ctx));
            const int32_t bytes = header[WSB_USED];
            for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
              const int32_t word =
                  WSB_HEADER_BYTES / 4 +
                  static_cast<int32_t>(rng() % static_cast<uint32_t>(bytes / 4 - 4));
              header[word] = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 120)
                                            : DamagingValue(rng, WSB_HEADER_BYTES, bytes);
            }
            RunWalkers(ctx, table, condition, &left);
          });
      leaving += static_cast<int32_t>(left.size());
      for (const RecordedCondition& c : run.conditions) {
        EXPECT_TRUE(UserCode(c.code) || kInternal.count(c.code) != 0 || c.code == -12834)
            << check << " " << c.code << " " << c.text;
      }
    }
  }
  EXPECT_GT(leaving, 0);
}

// Trees whose links loop: a wrapper over itself, an AND over itself, a
// sign over itself. Every walker ends.
TEST(BadInput, LoopingTrees) {
  for (int shape = 0; shape < 3; ++shape) {
    Outcome run =
        OnDefinition("CREATE TABLE T (A INT, B INT, CHECK (A > 1 AND -B < CAST(A AS INT)))",
                     [&](SqlCompileCtx* ctx, int32_t table) {
                       int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
                       int32_t right = WsWord(ctx, check, EXN_OPERAND2);  // -B < CAST(A AS INT)
                       if (shape == 0) {
                         int32_t cast = WsWord(ctx, right, EXN_OPERAND2);
                         WsWord(ctx, cast, EXN_KIND) = kExprWrapper;
                         WsWord(ctx, cast, EXN_OPERAND1) = cast;
                       } else if (shape == 1) {
                         WsWord(ctx, check, EXN_OPERAND2) = check;
                       } else {
                         int32_t sign = WsWord(ctx, right, EXN_OPERAND1);
                         WsWord(ctx, sign, EXN_OPERAND1) = sign;
                       }
                       std::vector<int32_t> left;
                       RunWalkers(ctx, table, check, &left);
                     });
    for (const RecordedCondition& c : run.conditions) {
      EXPECT_TRUE(UserCode(c.code) || kInternal.count(c.code) != 0) << shape << " " << c.code;
    }
  }
}

// A column whose name node is gone and a literal whose text is gone print
// as empty names and texts (the expression form also lists the column),
// with nothing read through a null text: clean under the undefined-
// behaviour sanitizer.
TEST(BadInput, NamesAndTextsGone) {
  std::string text;
  Outcome run = OnDefinition("CREATE TABLE T (A INT, C CHAR(5), CHECK (A > 1 AND C = 'x'))",
                             [&](SqlCompileCtx* ctx, int32_t table) {
                               int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
                               int32_t first = WsWord(ctx, check, EXN_OPERAND1);   // A > 1
                               int32_t second = WsWord(ctx, check, EXN_OPERAND2);  // C = 'x'
                               WsWord(ctx, WsWord(ctx, first, EXN_OPERAND1), EXN_OPERAND1) = 0;
                               WsWord(ctx, WsWord(ctx, second, EXN_OPERAND2), EXN_OPERAND1) = 0;
                               std::vector<uint8_t> out(4000);
                               int32_t lost = 0;
                               const int32_t n =
                                   qrprin(ctx, check, kPrintExpression, out.data(), 4000, &lost);
                               text = QrNarrow(out.data(), n);
                             });
  EXPECT_FALSE(run.left) << run.Texts();
  EXPECT_EQ(text, "(\"\" > 1 and \"C\" = '')");
}

// A datetime or interval literal whose text is gone is the literal error of
// its kind; nothing is converted from where its text would be (the
// converter read a length and text from the block's header).
int32_t converter_calls = 0;
void CountingConverter(uint8_t* out, const uint8_t* value, int32_t* status, int32_t conversion,
                       int32_t value_class, void (*current_time)(char text[16])) {
  ++converter_calls;
  datetime_literal_check(out, value, status, conversion, value_class, current_time);
}

TEST(BadInput, DatetimeLiteralWithoutText) {
  struct Case {
    const char* check;
    int32_t code;
  } kCases[] = {{"D > DATE '2024-01-01'", -12280}, {"DS > INTERVAL '1' DAY", -12281}};
  for (const Case& c : kCases) {
    converter_calls = -1;
    Outcome run = OnDefinition(
        std::string("CREATE TABLE T (D DATE, DS INTERVAL DAY, CHECK (") + c.check + "))",
        [&](SqlCompileCtx* ctx, int32_t table) {
          const int32_t condition = ddl_test::TableCheckConditions(ctx, table)[0];
          WsWord(ctx, WsWord(ctx, condition, EXN_OPERAND2), EXN_OPERAND1) = 0;
          const SqlKernelServices old = SqlKernel();
          SqlKernelServices k = old;
          k.call_guarded = CountingConverter;
          SqlInstallKernelServices(&k);
          converter_calls = 0;
          qreana(ctx, condition, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
          SqlInstallKernelServices(&old);
        });
    EXPECT_FALSE(run.left) << c.check;
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{c.code}) << c.check;
    EXPECT_EQ(converter_calls, 0) << c.check;
  }
}

// A domain's sequence default whose name is damaged: the domain checks
// leave with the internal error before the front end's sequence check reads
// the name (it read through the reference unchecked).
TEST(BadInput, DomainSequenceDefaultWithADamagedName) {
  for (int32_t damage : {0x7FFFFFF0, 6, 1 << 30}) {
    Outcome run = OnDefinition("CREATE DOMAIN D1 INT DEFAULT NEXT_VALUE OF ADAM.SEQ",
                               [&](SqlCompileCtx* ctx, int32_t domain) {
                                 const int32_t value = WsWord(ctx, domain, DDF_DEFAULT);
                                 WsWord(ctx, value, EXW_SEQUENCE_NAME) = damage;
                                 int32_t status = 0;
                                 qrdomchk(ctx, &status, domain);
                               });
    EXPECT_TRUE(run.left) << damage;
    EXPECT_EQ(run.Texts(), "-19220:N\tQRT: qrdomchk;") << damage;
    EXPECT_EQ(run.depth_after, 0);
  }
}

// Table and domain definitions damaged word by word through the drivers:
// the table checks, the key comparison, a default's fit and spelling, the
// domain checks, and the normal form of a domain's checks handed to both
// emitters. Each returns, reports user errors, or leaves with an internal
// or capacity error.
int32_t SumOfValues(SqlCompileCtx*, void* arguments, const QrPredicate& p) {
  auto* sum = static_cast<int64_t*>(arguments);
  for (int32_t i = 0; i < p.length; ++i) *sum += static_cast<unsigned char>(p.value[i]);
  return 0;
}

TEST(BadInput, DamagedDefinitions) {
  std::mt19937 rng(1234);
  auto damage = [&](SqlCompileCtx* ctx) {
    int32_t* header = WsBlock(ctx, qqwscur(ctx));
    const int32_t bytes = header[WSB_USED];
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      const int32_t word =
          WSB_HEADER_BYTES / 4 + static_cast<int32_t>(rng() % static_cast<uint32_t>(bytes / 4 - 4));
      header[word] = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 80)
                                    : DamagingValue(rng, WSB_HEADER_BYTES, bytes);
    }
  };
  auto guarded = [](SqlCompileCtx* ctx, auto&& f) {
    const int32_t depth = ctx->trav.depth;
    try {
      f();
    } catch (const CompileJump&) {
    }
    EXPECT_EQ(ctx->trav.depth, depth);
  };
  auto check_codes = [](const Outcome& run) {
    for (const RecordedCondition& c : run.conditions) {
      EXPECT_TRUE(UserCode(c.code) || kInternal.count(c.code) != 0) << c.code << " " << c.text;
    }
  };
  const char* const kTables[] = {
      "CREATE TABLE T (A INT PRIMARY KEY CHECK (A > 0), B CHAR(5) DEFAULT 'x' CONSTRAINT K "
      "CHECK (B LIKE 'a%'), C DATE, S SHORTNAME, UNIQUE (B, C), UNIQUE (C, B), "
      "CHECK (A < 9 OR B IS NULL))",
      "CREATE TABLE T (A DECIMAL(5,2) DEFAULT 12.5, B INT, PRIMARY KEY (A, B), UNIQUE (B, A), "
      "UNIQUE (A), CHECK (A BETWEEN 1 AND 2))"};
  for (const char* sql : kTables) {
    for (int trial = 0; trial < 200; ++trial) {
      check_codes(OnDefinition(sql, [&](SqlCompileCtx* ctx, int32_t table) {
        const int32_t column = WsWord(ctx, WsWord(ctx, table, TDF_COLUMNS), CELL_VALUE);
        const int32_t type = WsWord(ctx, column, CDR_TYPE);
        const int32_t value = WsWord(ctx, column, CDR_DEFAULT);
        const int32_t key = WsWord(ctx, table, TDF_PRIMARY);
        const int32_t uniques = WsWord(ctx, table, TDF_UNIQUES);
        damage(ctx);
        int32_t status = 0;
        guarded(ctx, [&] { qrtabchk(ctx, &status, table); });
        guarded(ctx, [&] { qrkeydup(ctx, key, uniques); });
        guarded(ctx, [&] { qrdeffit(ctx, type, value); });
        guarded(ctx, [&] {
          static QrLiteral literal;
          qrlitfmt(ctx, value, &literal);
        });
      }));
    }
  }
  const char* const kDomains[] = {
      "CREATE DOMAIN D1 CHAR(5) DEFAULT 'ab' CHECK (VALUE = 'a' OR VALUE LIKE 'b%' OR VALUE IS "
      "NULL) CHECK (VALUE <> 'zz' AND 'q' < VALUE)",
      "CREATE DOMAIN D1 INT DEFAULT NEXT_VALUE OF SEQ CHECK (VALUE IN (1, -2, - -3) AND VALUE "
      "BETWEEN -5 AND 5)",
      "CREATE DOMAIN D1 INTERVAL DAY DEFAULT INTERVAL -'3' DAY CHECK (VALUE > INTERVAL '1' DAY)"};
  for (const char* sql : kDomains) {
    for (int trial = 0; trial < 200; ++trial) {
      check_codes(OnDefinition(sql, [&](SqlCompileCtx* ctx, int32_t domain) {
        const std::vector<int32_t> conditions = ddl_test::DomainCheckConditions(ctx, domain);
        damage(ctx);
        int32_t status = 0;
        guarded(ctx, [&] { qrdomchk(ctx, &status, domain); });
        for (int32_t condition : conditions) {
          guarded(ctx, [&] {
            static QrtCellPool pool;
            int32_t head = -1;
            if (qrcel2(ctx, &pool, &head, condition, kFormDisjunctionOfConjunctions) == 0) return;
            int64_t sum = 0;
            qrdompred(ctx, &status, &sum, &pool, head, SumOfValues);
            qrvwpred(ctx, &status, &sum, &pool, head, SumOfValues);
          });
        }
      }));
    }
  }
}

// An interval type whose length and scale words are damaged to the ends of
// their range: EXTRACT's field table and the printed qualifier subtract the
// digits of later fields without overflowing (the undefined-behaviour
// sanitizer stopped at both).
TEST(BadInput, IntervalTypeWordsAtTheirLimits) {
  const int32_t kLimits[][2] = {
      {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {-1, INT32_MAX}};
  for (const auto& words : kLimits) {
    std::string text;
    Outcome run = OnDefinition(
        "CREATE TABLE T (DS INTERVAL DAY TO SECOND, CHECK (EXTRACT(SECOND FROM CAST(DS AS "
        "INTERVAL DAY TO SECOND(2))) > 1))",
        [&](SqlCompileCtx* ctx, int32_t table) {
          const int32_t check = ddl_test::TableCheckConditions(ctx, table)[0];
          const int32_t extract = WsWord(ctx, check, EXN_OPERAND1);
          const int32_t cast = WsWord(ctx, extract, EXN_OPERAND2);
          const int32_t type = WsWord(ctx, cast, EXW_CAST_TYPE);
          WsWord(ctx, type, 1) = words[0];
          WsWord(ctx, type, 2) = words[1];
          qreana(ctx, check, kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
          std::vector<uint8_t> out(4000);
          const int32_t n = qrprin(ctx, check, kPrintExpression, out.data(), 4000);
          text = QrNarrow(out.data(), n);
        });
    EXPECT_FALSE(run.left) << run.Texts();
    EXPECT_EQ(text.rfind("EXTRACT(SECOND from cast(\"DS\" as INTERVAL DAY(", 0), 0u) << text;
  }
}

// Damaged queries printed in the query form.
TEST(BadInput, DamagedQueries) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    Outcome run = OnDefinition(
        "SELECT DISTINCT T.A, COUNT(*) AS N FROM T X LEFT JOIN U ON X.A = U.B, V WHERE EXISTS "
        "(SELECT * FROM U WHERE U.B IN (1, 2)) GROUP BY T.A HAVING COUNT(*) > 1 UNION SELECT B "
        "FROM U",
        [&](SqlCompileCtx* ctx, int32_t top) {
          int32_t* header = WsBlock(ctx, qqwscur(ctx));
          const int32_t bytes = header[WSB_USED];
          for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            const int32_t word = WSB_HEADER_BYTES / 4 +
                                 static_cast<int32_t>(rng() % static_cast<uint32_t>(bytes / 4 - 4));
            header[word] = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 60)
                                          : DamagingValue(rng, WSB_HEADER_BYTES, bytes);
          }
          std::vector<uint8_t> out(4000 + 64, 0xA5);
          int32_t lost = 0;
          const int32_t n = qrprin(ctx, top, kPrintQuery, out.data(), 4000, &lost);
          EXPECT_LT(n, 4000);
          for (size_t i = 4000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
        });
    if (run.left) {
      EXPECT_TRUE(kInternal.count(run.Codes().back()) != 0) << run.Texts();
    }
    EXPECT_EQ(run.depth_after, 0);
  }
}

// 3,000 nested operators: every walker that descends that far leaves with
// the capacity error, the stack back at its depth (the reducer's shape test
// stops at the first arithmetic operand of a sum).
TEST(BadInput, DeepTrees) {
  std::string sum = "A";
  std::string conjunction = "A = 0";
  for (int i = 0; i < 3000; ++i) {
    sum += " + 1";
    conjunction += " AND A = " + std::to_string(i % 10);
  }
  for (const std::string& check : {sum + " > 0", conjunction}) {
    const size_t walkers = check == conjunction ? 4 : 3;
    Outcome run = OnDefinition("CREATE TABLE T (A INT, CHECK (" + check + "))",
                               [&](SqlCompileCtx* ctx, int32_t table) {
                                 std::vector<int32_t> left;
                                 int32_t condition = ddl_test::TableCheckConditions(ctx, table)[0];
                                 ctx->trav.depth = 2;
                                 RunWalkers(ctx, table, condition, &left);
                                 EXPECT_EQ(left.size(), walkers);
                                 for (int32_t code : left) EXPECT_EQ(code, -1);
                               });
    for (const RecordedCondition& c : run.conditions) EXPECT_EQ(c.code, -11107);
    EXPECT_EQ(run.conditions.size(), walkers);
  }
}

}  // namespace
