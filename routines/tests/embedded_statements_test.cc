// Embedded statements of parsed routines, closed for real: the text the SQL
// compiler gets (variables as typed markers, the INTO list blanked, a
// condition wrapped in a one-row query), a column before a variable of its
// name, the routine's usage entries, a name that is neither, and the SQL
// compiler's conditions moved back to their places in the routine's text.
// The dictionary is a model: table T with columns C and D.
#include "routines/check/embedded_statements.h"

#include "routines/check/embedded_text.h"
#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"

namespace {

int32_t ModelDictionary(const RoutineCompile& rc, int32_t symbol, int32_t extra) {
  const int32_t kind = Word(rc, symbol, sym::KIND);
  const std::string name = SymbolName(rc, symbol);
  if (extra > 0 && kind != kSymFunction) {
    if (extra == 500 && (name == "C" || name == "D")) {
      if (kind == kSymColumn) Word(rc, symbol, sym::Q1) = extra;
      return 0;
    }
    return 1;
  }
  if (kind == kSymTable) {
    if (name != "T") {
      Word(rc, symbol, sym::Q1) = -1;
      return 1;
    }
    Word(rc, symbol, sym::Q1) = 500;
    Word(rc, symbol, sym::Q2) = 1;
  }
  return 0;
}

// What the model SQL compiler was given, and the conditions it answers
// with: each at the position of its text in the compiled statement.
struct Compiled {
  std::string text;
  int32_t mode = 0;
};
std::vector<Compiled> g_compiled;
std::vector<std::pair<int32_t, std::string>> g_fail_at;  // (code, text to point at)

int32_t ModelCompiler(int32_t, const uint8_t* text, int32_t length, int32_t mode,
                      const EmbeddedNames*, std::vector<EmbeddedCondition>* conditions,
                      int32_t* description, EmbeddedProgram*) {
  *description = 0;
  Compiled c;
  for (int32_t i = 0; i < length; ++i) c.text += static_cast<char>(text[3 * i + 2]);
  c.mode = mode;
  g_compiled.push_back(c);
  for (const auto& [code, at] : g_fail_at) {
    const size_t p = c.text.find(at);
    if (p == std::string::npos) continue;
    conditions->push_back({code, static_cast<int32_t>(p) + 1, at});
  }
  return conditions->empty() ? 0 : conditions->front().error;
}

struct Outcome {
  int32_t status = 0;
  std::vector<RoutineDiagnostic> diagnostics;
  // The routine's usage entries: (kind, table.column or table).
  std::vector<std::pair<int32_t, std::string>> usages;
  int32_t blocks = 0;
};

// The model's columns: T (C INT, D VARCHAR(5)).
int32_t ModelColumns(const RoutineCompile&, int32_t table_id, std::vector<TableColumn>* out) {
  if (table_id != 500) return 1;
  *out = {{"C", 7, 10, 0}, {"D", 5, 5, 0}};
  return 0;
}

Outcome Compile(const std::string& text) {
  g_compiled.clear();
  const EmbeddedCompiler old = RoutineInstallEmbeddedCompiler(ModelCompiler);
  const ColumnDescriber old_columns = RoutineInstallColumnDescriber(ModelColumns);
  Outcome out;
  ParseOutcome p = ParseWideRoutine(
      Wide(text), false, nullptr,
      [&](const RoutineCompile& rc, const ParseOutcome&) {
        const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
        if (routine == 0) return;
        for (int32_t a = Word(rc, routine, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
          if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
          const int32_t k = Word(rc, a, attr::ASY_KIND);
          const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
          if (k < 3 || k > 6 || s == 0) continue;
          std::string name = SymbolName(rc, s);
          if (Word(rc, s, sym::KIND) == kSymColumn) {
            const int32_t q = FindAttribute(rc, Word(rc, s, sym::ATTRIBUTES), kAttrAsy);
            name = (q != 0 ? SymbolName(rc, Word(rc, q, attr::ASY_SYMBOL)) : "?") + "." + name;
          }
          out.usages.emplace_back(k, name);
        }
      },
      ModelDictionary);
  RoutineInstallEmbeddedCompiler(old);
  RoutineInstallColumnDescriber(old_columns);
  out.status = p.status;
  out.diagnostics = p.diagnostics;
  out.blocks = p.arena_blocks_left;
  return out;
}

TEST(EmbeddedStatements, ASelectIntoIsCompiledWithMarkersAndItsIntoListBlanked) {
  const Outcome o = Compile(
      "CREATE PROCEDURE p (IN p VARCHAR(10)) BEGIN DECLARE v INT; "
      "SELECT c INTO v FROM t WHERE c = p; END");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.diagnostics.empty()) << o.diagnostics[0].error;
  ASSERT_EQ(g_compiled.size(), 1u);
  EXPECT_EQ(g_compiled[0].text, "SELECT c        FROM t WHERE c = cast(?as VARCHAR(   10))");
  EXPECT_EQ(g_compiled[0].mode, 8) << "a definition is only checked";
  EXPECT_EQ(o.blocks, 0);
}

TEST(EmbeddedStatements, TheDataChangesAreCompiledAndRecordTheirUsage) {
  const Outcome o = Compile(
      "CREATE PROCEDURE p (IN a INT, IN d SMALLINT) BEGIN INSERT INTO t (c) VALUES (a); "
      "UPDATE t SET c = d WHERE d = a; DELETE FROM t WHERE c > a; END");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(g_compiled.size(), 3u);
  EXPECT_EQ(g_compiled[0].text, "INSERT INTO t (c) VALUES (cast(?as INT))");
  // D is a column of T: it stays, the parameter D is not read.
  EXPECT_EQ(g_compiled[1].text, "UPDATE t SET c = d WHERE d = cast(?as INT)");
  EXPECT_EQ(g_compiled[2].text, "DELETE FROM t WHERE c > cast(?as INT)");
  using U = std::vector<std::pair<int32_t, std::string>>;
  U usages = o.usages;
  std::sort(usages.begin(), usages.end());
  EXPECT_EQ(usages,
            (U{{4, "T"}, {4, "T.C"}, {5, "T"}, {5, "T.C"}, {6, "T"}, {6, "T.C"}, {6, "T.D"}}));
  EXPECT_EQ(o.blocks, 0);
}

// Two statements reading the same column leave one usage entry of kind 3.
TEST(EmbeddedStatements, AColumnReadTwiceIsOneUsage) {
  const Outcome o = Compile(
      "CREATE PROCEDURE p () BEGIN DECLARE v INT; SELECT c INTO v FROM t; "
      "SELECT c INTO v FROM t WHERE c = 1; END");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(g_compiled.size(), 2u);
  EXPECT_EQ(o.usages, (std::vector<std::pair<int32_t, std::string>>{{3, "T.C"}}));
  EXPECT_EQ(o.blocks, 0);
}

// A name neither a column nor a variable: -12773 naming it, and the
// statement is not compiled.
TEST(EmbeddedStatements, AnUnknownNameIsReportedAndNotCompiled) {
  const std::string text =
      "CREATE PROCEDURE p () BEGIN DECLARE v INT; SELECT nothing INTO v FROM t; END";
  const Outcome o = Compile(text);
  ASSERT_EQ(o.diagnostics.size(), 1u);
  EXPECT_EQ(o.diagnostics[0].error, -12773);
  EXPECT_EQ(o.diagnostics[0].text, "NOTHING");
  EXPECT_EQ(o.diagnostics[0].position, static_cast<int32_t>(text.find("nothing")) + 1);
  EXPECT_TRUE(g_compiled.empty());
  EXPECT_EQ(o.blocks, 0);
}

// A GROUP BY list's column qualified by a correlation name is the column
// of the table the name follows ("t n", "t AS n"), read as such (these were
// -12202 "Column does not exist"); one over a derived table's name, or one
// the table lacks, is the SQL compiler's to judge.
TEST(EmbeddedStatements, CorrelationNamesQualifyTheirTablesColumns) {
  using U = std::vector<std::pair<int32_t, std::string>>;
  const struct {
    const char* query;
    U usages;
  } cases[] = {
      {"SELECT c, COUNT(*) INTO v, w FROM t n GROUP BY n.c", {{3, "T.C"}}},
      {"SELECT n.c, COUNT(*) INTO v, w FROM t AS n WHERE n.d > 'a' GROUP BY n.c, N.D "
       "HAVING n.c > 0",
       {{3, "T.C"}, {3, "T.D"}}},
      {"SELECT t.c, COUNT(*) INTO v, w FROM t GROUP BY t.c", {{3, "T.C"}}},
      {"SELECT x.c, COUNT(*) INTO v, w FROM (SELECT c FROM t) x GROUP BY x.c", {{3, "T.C"}}},
      {"SELECT COUNT(*), 0 INTO v, w FROM t n WHERE n.c IN (SELECT m.c FROM t m GROUP BY m.c "
       "HAVING m.c > n.c)",
       {{3, "T.C"}}},
      {"SELECT COUNT(*), 0 INTO v, w FROM t n GROUP BY n.e", {}},
  };
  for (const auto& c : cases) {
    const Outcome o =
        Compile(std::string("CREATE PROCEDURE p () BEGIN DECLARE v, w INT; ") + c.query + "; END");
    EXPECT_EQ(o.status, 0) << c.query;
    EXPECT_TRUE(o.diagnostics.empty()) << c.query << ": " << o.diagnostics[0].error;
    EXPECT_EQ(g_compiled.size(), 1u) << c.query;
    U usages = o.usages;
    std::sort(usages.begin(), usages.end());
    usages.erase(std::remove(usages.begin(), usages.end(), std::make_pair(3, std::string("T"))),
                 usages.end());
    EXPECT_EQ(usages, c.usages) << c.query;
    EXPECT_EQ(o.blocks, 0) << c.query;
  }
}

// The SQL compiler's error in the third line of a statement whose first
// line reads a VARCHAR(10) variable is reported where it stands in the
// routine's text: the cast's growth is taken off again.
TEST(EmbeddedStatements, TheSqlCompilersErrorsStandAtTheirRoutinePositions) {
  const std::string text =
      "CREATE PROCEDURE p (IN p VARCHAR(10)) BEGIN DECLARE v INT;\n"
      "SELECT c INTO v FROM t WHERE c = p\n"
      "  AND d = 1\n"
      "  AND c <> d + 'wrong'; END";
  g_fail_at = {{-12345, "'wrong'"}};
  const Outcome o = Compile(text);
  g_fail_at.clear();
  ASSERT_EQ(g_compiled.size(), 1u);
  ASSERT_EQ(o.diagnostics.size(), 1u);
  EXPECT_EQ(o.diagnostics[0].error, -12345);
  EXPECT_EQ(o.diagnostics[0].position, static_cast<int32_t>(text.find("'wrong'")) + 1);
  EXPECT_EQ(o.blocks, 0);
}

// A cursor's query, the positioned statements and a query in the routine's
// own condition are compiled as statements of their own, each with its
// reads or changes in the usage list; a CALL's arguments are classified
// but the call is no statement of the SQL compiler's.
TEST(EmbeddedStatements, CursorsPositionedStatementsAndNestedQueriesAreCompiled) {
  const Outcome o = Compile(
      "CREATE PROCEDURE p (IN a INT) BEGIN DECLARE v INT; "
      "DECLARE k CURSOR FOR SELECT c FROM t WHERE d = a; OPEN k; FETCH k INTO v; "
      "UPDATE t SET c = v WHERE CURRENT OF k; DELETE FROM t WHERE CURRENT OF k; CLOSE k; "
      "IF EXISTS ( SELECT d FROM t WHERE c = v ) THEN CALL q(a, v); END IF; "
      "WHILE v < (SELECT MAX(c) FROM t) DO SET v = v + 1; END WHILE; END");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.diagnostics.empty()) << o.diagnostics[0].error;
  std::vector<std::string> texts;
  for (const Compiled& c : g_compiled) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"SELECT c FROM t WHERE d = cast(?as INT)",
                                             "UPDATE t SET c = cast(?as INT) WHERE CURRENT OF k",
                                             "DELETE FROM t WHERE CURRENT OF k",
                                             "SELECT d FROM t WHERE c = cast(?as INT)",
                                             "SELECT MAX(c) FROM t"}));
  using U = std::vector<std::pair<int32_t, std::string>>;
  U usages = o.usages;
  std::sort(usages.begin(), usages.end());
  EXPECT_EQ(usages, (U{{3, "T.C"}, {3, "T.D"}, {4, "T"}, {6, "T"}, {6, "T.C"}}));
  EXPECT_EQ(o.blocks, 0);
}

// An INSERT's query is read in every branch of a set operation, not only
// after its last SELECT: the first branch's column and table were taken
// for INSERT uses (a computed column of a view has none, so an instead
// trigger logging OLD and NEW TABLE through UNION ALL was refused -12200).
TEST(EmbeddedStatements, EveryBranchOfAnInsertsQueryIsRead) {
  using U = std::vector<std::pair<int32_t, std::string>>;
  const struct {
    const char* statement;
    U usages;
  } cases[] = {
      {"INSERT INTO t (c) SELECT c FROM t", {{3, "T.C"}, {5, "T"}, {5, "T.C"}}},
      {"INSERT INTO t (d) SELECT c FROM t UNION SELECT d FROM t",
       {{3, "T.C"}, {3, "T.D"}, {5, "T"}, {5, "T.D"}}},
      {"INSERT INTO t (d) SELECT c FROM t UNION ALL SELECT c FROM t EXCEPT SELECT c FROM t",
       {{3, "T.C"}, {5, "T"}, {5, "T.D"}}},
      {"INSERT INTO t (d) VALUES (1)", {{5, "T"}, {5, "T.D"}}},
  };
  for (const auto& c : cases) {
    const Outcome o = Compile(std::string("CREATE PROCEDURE p () BEGIN ") + c.statement + "; END");
    EXPECT_EQ(o.status, 0) << c.statement;
    EXPECT_TRUE(o.diagnostics.empty()) << c.statement << ": " << o.diagnostics[0].error;
    U usages = o.usages;
    std::sort(usages.begin(), usages.end());
    EXPECT_EQ(usages, c.usages) << c.statement;
    EXPECT_EQ(o.blocks, 0) << c.statement;
  }
}

// A stored routine's statements are tested for its maker's privileges as
// it is stored, and compiled to run without the test. An anonymous block
// is stored by no one: each statement is first compiled as a check, which
// tests its sender's privileges, and a refusal there refuses the block
// and leaves the statement without a program (a block ran every change
// its sender held no privilege for).
TEST(EmbeddedStatements, AnAnonymousBlocksStatementsAreCheckedBeforeTheyAreCompiled) {
  const std::string block =
      "BEGIN NOT ATOMIC DECLARE v INT; SELECT c INTO v FROM t; "
      "INSERT INTO t (c) VALUES (v); END";
  Outcome o = Compile(block);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.diagnostics.empty()) << o.diagnostics[0].error;
  std::vector<int32_t> modes;
  for (const Compiled& c : g_compiled) modes.push_back(c.mode);
  EXPECT_EQ(modes, (std::vector<int32_t>{8, 9, 8, 9}));
  g_fail_at = {{-12270, "INSERT"}};
  o = Compile(block);
  g_fail_at.clear();
  modes.clear();
  for (const Compiled& c : g_compiled) modes.push_back(c.mode);
  EXPECT_EQ(modes, (std::vector<int32_t>{8, 9, 8}));
  ASSERT_EQ(o.diagnostics.size(), 1u);
  EXPECT_EQ(o.diagnostics[0].error, -12270);
  EXPECT_EQ(o.diagnostics[0].position, static_cast<int32_t>(block.find("INSERT")) + 1);
  EXPECT_EQ(o.blocks, 0);
}

// Names in a nested query and in a CALL's arguments that are neither
// columns nor variables.
TEST(EmbeddedStatements, UnknownNamesOfNestedQueriesAndCallsAreReported) {
  const std::string text =
      "CREATE PROCEDURE p () BEGIN DECLARE v INT; "
      "IF v IN (SELECT nothing FROM t) THEN CALL q(v, elsewhere); END IF; END";
  const Outcome o = Compile(text);
  ASSERT_EQ(o.diagnostics.size(), 2u);
  EXPECT_EQ(o.diagnostics[0].error, -12773);
  EXPECT_EQ(o.diagnostics[0].text, "NOTHING");
  EXPECT_EQ(o.diagnostics[0].position, static_cast<int32_t>(text.find("nothing")) + 1);
  EXPECT_EQ(o.diagnostics[1].error, -12773);
  EXPECT_EQ(o.diagnostics[1].text, "ELSEWHERE");
  EXPECT_TRUE(g_compiled.empty());
  EXPECT_EQ(o.blocks, 0);
}

// The cast texts of the declared types.
TEST(EmbeddedStatements, EachTypeHasItsCastText) {
  struct Case {
    const char* type;
    const char* cast;
  } kCases[] = {
      {"CHAR(3)", "CHAR(    3)"},
      {"DEC(10,2)", "DEC(10, 2)"},
      {"NUMERIC(5,1)", "NUMERIC( 5, 1)"},
      {"SMALLINT", "SMALLINT"},
      {"BIGINT", "BIGINT"},
      {"DOUBLE PRECISION", "DOUBLE PRECISION"},
      {"DATE", "DATE"},
      {"TIME", "TIME"},
      {"TIMESTAMP(3)", "TIMESTAMP( 3)"},
      {"INTERVAL DAY(4) TO SECOND(2)", "INTERVAL DAY( 4)TO SECOND( 2)"},
      {"INTERVAL YEAR", "INTERVAL YEAR( 2)"},
  };
  for (const Case& c : kCases) {
    const Outcome o = Compile(std::string("CREATE PROCEDURE p (IN a ") + c.type +
                              ") BEGIN DELETE FROM t WHERE c = a; END");
    ASSERT_EQ(g_compiled.size(), 1u) << c.type;
    EXPECT_EQ(g_compiled[0].text, std::string("DELETE FROM t WHERE c = cast(?as ") + c.cast + ")")
        << c.type;
  }
}

// A search condition over a variable, rewritten as a query of one row.
// Its text runs from the condition's first character (word 7 before the
// record's start, where a condition's query begins) to the parenthesis
// closing its last part, with the parentheses round its parts and round
// the whole.
TEST(EmbeddedStatements, AConditionIsWrappedInAOneRowQuery) {
  struct Case {
    const char* condition;
    const char* from;  // where the record starts
    const char* at;    // where the condition starts
    int32_t length;    // of the record's text
    const char* rewritten;
  };
  const Case kCases[] = {
      {"(x > 1)", "x > 1", "x > 1", 5, "(cast(?as INT) > 1)"},
      {"((x) + 0 > (1))", "1)", "x)", 1, "((cast(?as INT)) + 0 > (1))"},
      {"x > (1) OR x < 0", "1)", "x >", 1, "cast(?as INT) > (1)"},
  };
  for (const Case& c : kCases) {
    const std::string text = std::string("CREATE PROCEDURE p () BEGIN DECLARE x INT; ") +
                             "DELETE FROM t WHERE " + c.condition + "; END";
    const auto where = static_cast<int32_t>(text.find("WHERE "));
    std::string rewritten;
    RoutineInstallEmbeddedCompiler(ModelCompiler);
    ParseWideRoutine(
        Wide(text), false, nullptr,
        [&](const RoutineCompile& rc, const ParseOutcome&) {
          // The DELETE's record, made to stand for the condition in it.
          const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
          int32_t record = 0;
          int32_t r = routine, action = kWalkSymbol, mark = 0, st = 0;
          for (;;) {
            SPWalkNext(st, rc, r, action, 1, mark);
            if (r == 0) break;
            if (action == kWalkAttributes && Word(rc, r, attr::TYPE) == kAttrAds) record = r;
          }
          ASSERT_NE(record, 0);
          const auto start = static_cast<int32_t>(text.find(c.from, where));
          Word(rc, record, attr::ADS_START) = start;
          Word(rc, record, attr::ADS_LENGTH) = c.length;
          Word(rc, record, attr::ADS_FORM) = 1;
          Word(rc, record, attr::ADS_CONDITION_LEAD) =
              start - static_cast<int32_t>(text.find(c.at, where));
          SPRSR3(st, rc, record);
          EXPECT_EQ(st, 0);
          rewritten = RewrittenText(rc, record);
        },
        ModelDictionary);
    RoutineInstallEmbeddedCompiler(nullptr);
    EXPECT_EQ(rewritten,
              std::string("select 1 from information_schema.ext_onerow where ") + c.rewritten)
        << c.condition;
  }
}

}  // namespace

namespace {

// A row's field (r.x, "R"."Y", a row declared by its fields or as a
// table's columns) is read as a typed marker, the whole written name
// replaced; it stays the row's field even where a table of the statement
// has a column of its name (a DELETE keyed on the parent row's C must not
// compare the child's C with itself), and a qualifier that names the
// statement's table keeps the column.
TEST(EmbeddedStatements, RowFieldsAreReadAsMarkers) {
  struct Case {
    const char* declaration;
    const char* statement;
    const char* compiled;
  } kCases[] = {
      {"DECLARE r ROW (x INT, y VARCHAR(5));", "DELETE FROM t WHERE c = r.x AND d = \"R\".\"Y\";",
       "DELETE FROM t WHERE c = cast(?as INT) AND d = cast(?as VARCHAR(    5))"},
      {"DECLARE r ROW AS (t (c, d));", "DELETE FROM t WHERE c = r.c AND d = r . d;",
       "DELETE FROM t WHERE c = cast(?as INT) AND d = cast(?as VARCHAR(    5))"},
      {"DECLARE r ROW AS t;", "UPDATE t SET d = r.d WHERE t.c = r.c;",
       "UPDATE t SET d = cast(?as VARCHAR(    5)) WHERE t.c = cast(?as INT)"},
      {"DECLARE r ROW (c INT, o ROW (d CHAR(2)));", "DELETE FROM t WHERE c = r.o.d AND d = r.c;",
       "DELETE FROM t WHERE c = cast(?as CHAR(    2)) AND d = cast(?as INT)"},
  };
  for (const Case& c : kCases) {
    const Outcome o = Compile(std::string("CREATE PROCEDURE p () BEGIN ") + c.declaration + " " +
                              c.statement + " END");
    EXPECT_EQ(o.status, 0) << c.declaration;
    for (const auto& d : o.diagnostics)
      ADD_FAILURE() << c.declaration << ": " << d.error << " " << d.text;
    ASSERT_EQ(g_compiled.size(), 1u) << c.declaration;
    EXPECT_EQ(g_compiled[0].text, c.compiled) << c.declaration;
    EXPECT_EQ(o.blocks, 0) << c.declaration;
  }
}

// A field a row does not have, and a listed column its table lacks.
TEST(EmbeddedStatements, MissingFieldsAreReported) {
  const Outcome o = Compile(
      "CREATE PROCEDURE p () BEGIN DECLARE r ROW (x INT); DELETE FROM t WHERE c = r.nothing; END");
  ASSERT_FALSE(o.diagnostics.empty());
  EXPECT_EQ(o.diagnostics[0].error, -12773);
  EXPECT_TRUE(g_compiled.empty());
  EXPECT_EQ(o.blocks, 0);
  const Outcome q = Compile(
      "CREATE PROCEDURE p () BEGIN DECLARE r ROW AS (t (c, e)); DELETE FROM t WHERE c = r.c; END");
  ASSERT_FALSE(q.diagnostics.empty());
  EXPECT_EQ(q.diagnostics[0].error, -12202);
  EXPECT_EQ(q.diagnostics[0].text, "E");
  EXPECT_EQ(q.blocks, 0);
}

}  // namespace

namespace {

// A statement's rewritten text is as long as the room its block was sized
// for: every name replaced by its cast, the INTO list by as many blanks.
// Names far longer than their casts (the text shrinks), casts far longer
// than their names (it grows), an INTO list of a long name, and a variable
// as the text's very last word each come back whole.
TEST(EmbeddedStatements, TheRewrittenTextFillsItsBlockAndNoMore) {
  const std::string v(100, 'V');
  const std::string cv = "cast(?as INT)";
  const std::string cw = "cast(?as VARCHAR(15000))";
  const std::string head =
      "CREATE PROCEDURE p (IN " + v + " INT, IN w VARCHAR(15000)) BEGIN DECLARE " + v + "Y INT; ";
  struct Case {
    std::string statement;
    std::string compiled;
  } kCases[] = {
      {"DELETE FROM t WHERE c = " + v + " OR c = " + v + " OR c = " + v,
       "DELETE FROM t WHERE c = " + cv + " OR c = " + cv + " OR c = " + cv},
      {"DELETE FROM t WHERE d = w OR d = w OR d = w OR d = w",
       "DELETE FROM t WHERE d = " + cw + " OR d = " + cw + " OR d = " + cw + " OR d = " + cw},
      {"SELECT c INTO " + v + "Y FROM t WHERE c = " + v,
       "SELECT c " + std::string(5 + 101, ' ') + " FROM t WHERE c = " + cv},
      {"UPDATE t SET d = w", "UPDATE t SET d = " + cw},
      {"UPDATE t SET c = " + v, "UPDATE t SET c = " + cv},
  };
  for (const Case& c : kCases) {
    const Outcome o = Compile(head + c.statement + "; END");
    EXPECT_EQ(o.status, 0) << c.statement;
    ASSERT_EQ(g_compiled.size(), 1u) << c.statement;
    EXPECT_EQ(g_compiled[0].text, c.compiled);
    EXPECT_EQ(o.blocks, 0) << c.statement;
  }
}

}  // namespace

namespace {

// A reference the rewritten text has already passed (here a second record
// of the one reference, at its place) keeps no cast of its own, so it
// takes no room in the block either: the block is sized for what is
// written, never below it. A name of 100 characters, far longer than its
// cast, counted twice against the room, left the text cut short.
TEST(EmbeddedStatements, AReferenceThePassedTextSkipsTakesNoRoom) {
  const std::string v(100, 'V');
  const std::string text =
      "CREATE PROCEDURE p (IN " + v + " INT) BEGIN DELETE FROM t WHERE c = " + v + "; END";
  std::string rewritten;
  RoutineInstallEmbeddedCompiler(ModelCompiler);
  const ParseOutcome p = ParseWideRoutine(
      Wide(text), false, nullptr,
      [&](const RoutineCompile& rc, const ParseOutcome&) {
        int32_t record = 0;
        int32_t r = Desc(rc, rcd::ROUTINE_SYMBOL), action = kWalkSymbol, mark = 0, st = 0;
        for (;;) {
          SPWalkNext(st, rc, r, action, 1, mark);
          if (r == 0) break;
          if (action == kWalkAttributes && Word(rc, r, attr::TYPE) == kAttrAds) record = r;
        }
        ASSERT_NE(record, 0);
        int32_t ref = Word(rc, record, attr::NEXT);
        while (ref != 0 && !(Word(rc, ref, attr::TYPE) == kAttrAsy &&
                             Word(rc, ref, attr::ASY_KIND) == kRefValue))
          ref = Word(rc, ref, attr::NEXT);
        ASSERT_NE(ref, 0);
        int32_t twin = 0;
        SPBAT3(st, rc, Word(rc, ref, attr::OWNER), kAttrAsy, twin, Word(rc, ref, attr::ASY_SYMBOL));
        ASSERT_NE(twin, 0);
        Word(rc, twin, attr::ASY_LENGTH) = Word(rc, ref, attr::ASY_LENGTH);
        Word(rc, twin, attr::ASY_KIND) = kRefValue;
        Word(rc, twin, attr::NEXT) = Word(rc, ref, attr::NEXT);
        Word(rc, ref, attr::NEXT) = twin;
        SPRSR3(st, rc, record);
        EXPECT_EQ(st, 0);
        rewritten = RewrittenText(rc, record);
      },
      ModelDictionary);
  RoutineInstallEmbeddedCompiler(nullptr);
  EXPECT_EQ(rewritten, "DELETE FROM t WHERE c = cast(?as INT)");
  EXPECT_EQ(p.arena_blocks_left, 0);
}

}  // namespace
