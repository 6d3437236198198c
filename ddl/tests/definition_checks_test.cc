// The checks of table and domain definitions: duplicate keys, a column's
// own CHECK naming another column, a domain's checks and default class,
// whether a default fits its type, and the drivers' status after errors.
#include "ddl/definition_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/definition_nodes.h"
#include "ddl/tests/ddl_fixture.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;

// One duplicate-key case. The elements are spliced after three INT columns A, B and C, and codes
// lists the conditions qrkeydup must raise, in order. bad_unique picks the unique constraint whose
// stored position the first condition must carry.
struct KeyCase {
  const char* elements;
  std::vector<int32_t> codes;
  int32_t bad_unique;  // the unique constraint (1-based) the first error is at, 0 none
};

// Each case builds a fresh table, passes qrkeydup the primary key word and the unique list, and
// checks three things: the conditions raised, the return value (1 with no condition, 0 with any),
// and the first condition's position. Column order inside a key does not matter: PRIMARY KEY (A,
// B) with UNIQUE (B, A) is -12582. A subset is no duplicate, so PRIMARY KEY (A, B) with UNIQUE (A)
// passes.
TEST(DefinitionChecks, DuplicateKeys) {
  // -12582 marks a unique constraint that repeats the primary key, and -12583 one that repeats an
  // earlier unique constraint. With UNIQUE (A) three times, the second and third each raise
  // -12583, and the first error is at constraint 2. A column-level PRIMARY KEY on A2 is compared
  // like a table-level one.
  const KeyCase kCases[] = {
      {"PRIMARY KEY (A, B), UNIQUE (B, A)", {-12582}, 1},
      {"PRIMARY KEY (A, B), UNIQUE (A)", {}, 0},
      {"PRIMARY KEY (A), UNIQUE (A, B)", {}, 0},
      {"UNIQUE (A), UNIQUE (A)", {-12583}, 2},
      {"UNIQUE (A, B), UNIQUE (C), UNIQUE (B, A)", {-12583}, 3},
      {"UNIQUE (A), UNIQUE (B), UNIQUE (C)", {}, 0},
      {"UNIQUE (A), UNIQUE (A), UNIQUE (A)", {-12583, -12583}, 2},
      {"A2 INT PRIMARY KEY, UNIQUE (A2)", {-12582}, 1},
      // A key naming a column twice is refused for that (at the second
      // naming) and compared with no other key: (A, A) is no duplicate of
      // (A, B), whichever comes first.
      {"UNIQUE (A, A), UNIQUE (A, B)", {-12511}, 0},
      {"UNIQUE (A, B), UNIQUE (B, B)", {-12511}, 0},
      {"PRIMARY KEY (A, A), UNIQUE (A, B)", {-12511}, 0},
      {"UNIQUE (A, B, A), UNIQUE (B, A), UNIQUE (A, B)", {-12511, -12583}, 0},
  };
  for (const KeyCase& c : kCases) {
    // result starts at -1 and expected_position at -1. If the body never ran, neither can match
    // what the case expects.
    int32_t result = -1;
    int32_t position = 0;
    int32_t expected_position = -1;
    Outcome run = OnDefinition(
        "CREATE TABLE T (A INT, B INT, C INT, " + std::string(c.elements) + ")",
        [&](SqlCompileCtx* ctx, int32_t table) {
          // The primary key may be absent, as in the UNIQUE-only cases. The unique list is in
          // declaration order, and qqlnth below indexes that same list.
          result = qrkeydup(ctx, WsWord(ctx, table, TDF_PRIMARY), WsWord(ctx, table, TDF_UNIQUES));
          if (c.bad_unique != 0) {
            // qqlnth counts from 1, matching bad_unique. The word after CON_POSITION in that
            // constraint record is the position the first condition must report.
            int32_t record = qqlnth(ctx, WsWord(ctx, table, TDF_UNIQUES), c.bad_unique);
            expected_position = WsWord(ctx, record, CON_POSITION + 1);
          }
        });
    // The parse must raise nothing, so every recorded condition comes from qrkeydup.
    EXPECT_TRUE(run.parse.empty()) << c.elements;
    EXPECT_EQ(run.Codes(), c.codes) << c.elements;
    EXPECT_EQ(result, c.codes.empty() ? 1 : 0) << c.elements;
    // Only the first condition's position is compared. The second -12583 of the triple UNIQUE (A)
    // case is counted but not located.
    if (!run.conditions.empty()) position = run.conditions[0].position;
    if (c.bad_unique != 0) {
      EXPECT_EQ(position, expected_position) << c.elements;
    }
  }
}

// The repeated column is named at its second naming.
TEST(DefinitionChecks, ARepeatedKeyColumnIsReportedWhereItRepeats) {
  // The key body is a name list: qqlnth takes its third entry, the second A. Word 1 of that name
  // node is the position the -12511 must carry.
  int32_t expected_position = -1;
  Outcome run = OnDefinition(
      "CREATE TABLE T (A INT, B INT, UNIQUE (A, B, A))", [&](SqlCompileCtx* ctx, int32_t table) {
        int32_t unique = qqlnth(ctx, WsWord(ctx, table, TDF_UNIQUES), 1);
        int32_t third = qqlnth(ctx, WsWord(ctx, unique, CON_BODY), 3);
        expected_position = WsWord(ctx, third, 1);
        EXPECT_EQ(qrkeydup(ctx, WsWord(ctx, table, TDF_PRIMARY), WsWord(ctx, table, TDF_UNIQUES)),
                  0);
      });
  ASSERT_EQ(run.Codes(), std::vector<int32_t>{-12511});
  // In the statement text, the first A of the key starts near offset 38 and the third near 44. A
  // value above 40 shows the position taken is the repeat, not the first naming.
  EXPECT_GT(expected_position, 40);
  EXPECT_EQ(run.conditions[0].position, expected_position);
}

// qrnameset(ctx, x, y) gives 1 when every name of list x is also in list y, in any order, and 0
// otherwise. A list word of 0 stands for an empty list.
TEST(DefinitionChecks, NameSets) {
  OnDefinition("CREATE TABLE T (A INT, B INT, UNIQUE (A, B), UNIQUE (B), UNIQUE (C, A, B))",
               [](SqlCompileCtx* ctx, int32_t table) {
                 int32_t u = WsWord(ctx, table, TDF_UNIQUES);
                 auto list = [&](int32_t n) { return WsWord(ctx, qqlnth(ctx, u, n), CON_BODY); };
                 // (A, B) lies within (C, A, B), so 1. Reversed at the next line, C is missing
                 // from (A, B), so 0.
                 EXPECT_EQ(qrnameset(ctx, list(1), list(3)), 1);
                 EXPECT_EQ(qrnameset(ctx, list(3), list(1)), 0);
                 EXPECT_EQ(qrnameset(ctx, list(2), list(1)), 1);
                 // An empty first list is within anything (1). A non-empty list is never within an
                 // empty one (0).
                 EXPECT_EQ(qrnameset(ctx, 0, list(2)), 1);
                 EXPECT_EQ(qrnameset(ctx, list(2), 0), 0);
               });
}

// A column's CHECK may name its own column only; a reference inside CASE,
// a routine call or a subquery is not examined.
TEST(DefinitionChecks, ColumnChecksNameTheirColumn) {
  // texts holds the expected conditions concatenated as Outcome::Texts gives them: code, colon,
  // parameter text, semicolon. An empty string means no condition.
  struct Case {
    const char* check;
    const char* texts;
  } kCases[] = {
      {"A > 0", ""},
      {"A > B", "-12574:E\tB;"},
      {"A BETWEEN B AND 2", "-12574:E\tB;"},
      {"UPPER(C) = 'x' OR A > 0", "-12574:E\tC;"},
      {"CAST(B AS CHAR(5)) = 'x' AND -A > 0", "-12574:E\tB;"},
      {"A IN (B, D)", "-12574:E\tB;-12574:E\tD;"},
      {"CASE WHEN B > 0 THEN 1 ELSE 0 END = A", ""},
      {"TWICE(B) > A", ""},
      {"CAST(A AS CHAR(5)) LIKE C", "-12574:E\tC;"},
      // An escape character may be any expression.
      {"CAST(A AS CHAR(5)) LIKE 'x%' ESCAPE C", "-12574:E\tC;"},
  };
  // The CHECK sits on column A. B, C and D are declared after it, so a name is refused because it
  // is another column, not because it is unknown. A IN (B, D) yields one -12574 per foreign name,
  // in the order they are written.
  for (const Case& c : kCases) {
    // status starts at 99, so a qrtabchk that left it unset fails the check at the end. It must
    // become 0 with no condition and -1 with any.
    int32_t status = 99;
    Outcome run = OnDefinition(
        "CREATE TABLE T (A INT CHECK (" + std::string(c.check) + "), B INT, C CHAR(5), D INT)",
        [&](SqlCompileCtx* ctx, int32_t table) { qrtabchk(ctx, &status, table); });
    EXPECT_TRUE(run.parse.empty()) << c.check;
    EXPECT_EQ(run.Texts(), c.texts) << c.check;
    EXPECT_EQ(status, std::string(c.texts).empty() ? 0 : -1) << c.check;
  }
}

// Every check is analysed, an error of an early one makes the status -1
// though later ones pass; named and unnamed column checks and table checks.
TEST(DefinitionChecks, TableChecksCollectErrors) {
  int32_t status = 99;
  // Four CHECKs plus a NOT NULL constraint. Only the first condition (CURRENT_DATE, -12854) and
  // the CHECK naming the unknown ZZ (-12573) fail. The passing CHECK (A > 1) after them leaves
  // status at -1.
  Outcome run = OnDefinition(
      "CREATE TABLE T (A INT CHECK (A > CURRENT_DATE) CONSTRAINT K CHECK (A < 9), "
      "B CHAR(3) CONSTRAINT NN NOT NULL, CHECK (B = 'x'), CONSTRAINT L CHECK (ZZ > 0), "
      "CHECK (A > 1))",
      [&](SqlCompileCtx* ctx, int32_t table) { qrtabchk(ctx, &status, table); });
  EXPECT_TRUE(run.parse.empty());
  EXPECT_EQ(run.Texts(), "-12854:;-12573:E\tZZ;");
  EXPECT_EQ(status, -1);
  // status still holds -1 from the first run. Expecting 0 here shows that qrtabchk writes it on
  // success too, rather than only on error.
  run = OnDefinition("CREATE TABLE T (A INT CHECK (A > 0), B INT, CHECK (A < B))",
                     [&](SqlCompileCtx* ctx, int32_t table) { qrtabchk(ctx, &status, table); });
  EXPECT_TRUE(run.conditions.empty());
  EXPECT_EQ(status, 0);
}

struct DomainCase {
  const char* definition;
  const char* texts;
};

TEST(DefinitionChecks, DomainDefaultsAndChecks) {
  // Checks are judged too: a domain CHECK naming anything but VALUE is -12535, CURRENT_DATE in a
  // check is -12854, an aggregate default is -12570, and an unknown sequence is -12834 with its
  // name.
  const DomainCase kCases[] = {
      {"CHAR(3) DEFAULT 'ABC'", ""},
      {"CHAR(3) DEFAULT 'ABCD'", "-12542:;"},
      {"CHAR(3) DEFAULT 5", "-12538:;"},
      {"VARCHAR(127) DEFAULT USER", "-12542:;"},
      {"VARCHAR(128) DEFAULT USER", ""},
      {"INTEGER DEFAULT 'x'", "-12538:;"},
      {"INTEGER DEFAULT 12", ""},
      {"INTEGER DEFAULT NULL", ""},
      {"DECIMAL(3,1) DEFAULT 12.3", ""},
      {"DECIMAL(3,1) DEFAULT 12.34", ""},
      {"DECIMAL(3,1) DEFAULT 123.4", "-12542:;"},
      {"DATE DEFAULT CURRENT_DATE", ""},
      {"DATE DEFAULT DATE '2024-02-29'", ""},
      {"DATE DEFAULT 'x'", "-12538:;"},
      {"INTERVAL DAY DEFAULT INTERVAL '3' DAY", ""},
      {"INTERVAL DAY DEFAULT INTERVAL '3' HOUR", "-12542:;"},
      {"INTERVAL DAY DEFAULT INTERVAL '3' MONTH", "-12538:;"},
      {"INTERVAL DAY DEFAULT -INTERVAL '3' DAY", ""},
      {"INTERVAL DAY DEFAULT -INTERVAL '3' HOUR", "-12542:;"},
      {"INTERVAL DAY DEFAULT +INTERVAL '3' HOUR", "-12542:;"},
      {"NCHAR(2) DEFAULT N'ab'", ""},
      {"NCHAR(2) DEFAULT N'abc'", "-12542:;"},
      {"NCHAR(2) DEFAULT 'ab'", ""},
      // A character literal in a national type and a national literal in a
      // character type are measured in characters.
      {"NCHAR(2) DEFAULT 'abc'", "-12542:;"},
      {"NCHAR(2) DEFAULT 'abcdef'", "-12542:;"},
      {"CHAR(2) DEFAULT N'ab'", ""},
      {"VARCHAR(3) DEFAULT N'abcd'", "-12542:;"},
      {"VARCHAR(3) DEFAULT N'abc'", ""},
      // A type written without its length is of any length.
      {"VARCHAR DEFAULT 'abc'", ""},
      {"VARCHAR DEFAULT USER", ""},
      {"VARBINARY DEFAULT X'00'", ""},
      {"NCHAR VARYING DEFAULT N'ab'", ""},
      {"BINARY(2) DEFAULT X'0A0B0C'", "-12542:;"},
      {"INTEGER DEFAULT NEXT_VALUE OF SEQ", ""},
      {"INTEGER DEFAULT NEXT_VALUE OF NOSEQ", "-12834:H\tNOSEQ;"},
      {"INTEGER DEFAULT 1 CHECK (VALUE > 0) CHECK (A > 0)", "-12535:;"},
      {"INTEGER DEFAULT 1 CHECK (VALUE > CURRENT_DATE)", "-12854:;"},
      {"INTEGER DEFAULT SUM(1)", "-12570:;"},
  };
  for (const DomainCase& c : kCases) {
    int32_t status = 99;
    Outcome run =
        OnDefinition("CREATE DOMAIN D1 " + std::string(c.definition),
                     [&](SqlCompileCtx* ctx, int32_t domain) { qrdomchk(ctx, &status, domain); });
    // A parse condition means the body's result is not worth comparing, so the case is reported
    // with its first parse code and skipped.
    if (!run.parse.empty()) {
      ADD_FAILURE() << c.definition << " parse " << run.parse[0].code;
      continue;
    }
    EXPECT_EQ(run.Texts(), c.texts) << c.definition;
    EXPECT_EQ(status, std::string(c.texts).empty() ? 0 : -1) << c.definition;
  }
}

// qrdeffit on a column's type: USER needs 128 characters.
TEST(DefinitionChecks, ColumnDefaultsFit) {
  // fits is qrdeffit's answer on the column's type and default: 1 when the default fits, 0 when
  // not. It starts at -1, so a body that never ran shows up as a mismatch.
  struct Case {
    const char* column;
    int32_t fits;
  } kCases[] = {{"VARCHAR(127) DEFAULT USER", 0},
                {"VARCHAR(128) DEFAULT USER", 1},
                {"CHAR(2) DEFAULT 'ab'", 1},
                {"CHAR(2) DEFAULT 'abc'", 0},
                {"INT DEFAULT 2147483647", 1},
                {"SMALLINT DEFAULT 123456", 0},
                // The binary integers' ranges, not their digits alone.
                {"SMALLINT DEFAULT 32767", 1},
                {"SMALLINT DEFAULT 99999", 0},
                {"SMALLINT DEFAULT -32768", 1},
                {"SMALLINT DEFAULT -32769", 0},
                {"INT DEFAULT 2147483648", 0},
                {"INT DEFAULT -2147483648", 1},
                {"INT DEFAULT 9999999999", 0},
                {"BIGINT DEFAULT 9223372036854775807", 1},
                {"BIGINT DEFAULT 9223372036854775808", 0},
                {"BIGINT DEFAULT -9223372036854775808", 1},
                {"SMALLINT DEFAULT - -32768", 0},
                {"DECIMAL(5) DEFAULT 99999", 1},
                {"TIME DEFAULT LOCALTIME", 1},
                {"TIMESTAMP DEFAULT TIMESTAMP '2024-13-01 00:00:00'", 0}};
  for (const Case& c : kCases) {
    int32_t fits = -1;
    Outcome run = OnDefinition(
        "CREATE TABLE T (A " + std::string(c.column) + ")", [&](SqlCompileCtx* ctx, int32_t table) {
          // Word 0 of the column list is taken as the record of the only column, A. Its CDR_TYPE
          // and CDR_DEFAULT words go to qrdeffit unchanged.
          int32_t column = WsWord(ctx, WsWord(ctx, table, TDF_COLUMNS), 0);
          fits = qrdeffit(ctx, WsWord(ctx, column, CDR_TYPE), WsWord(ctx, column, CDR_DEFAULT));
        });
    EXPECT_TRUE(run.parse.empty()) << c.column;
    EXPECT_EQ(fits, c.fits) << c.column;
  }
}

}  // namespace
