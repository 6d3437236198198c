// The parse loop: line numbers, the syntax-error report, acceptance before
// the end of the text, the parser's own action groups on real texts, deep
// nesting, and fuzzed tokens and routines.
#include <time.h>

#include <fstream>
#include <random>

#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"

namespace {

std::string DescribeParse(const ParseOutcome& p) {
  std::string out = "status " + std::to_string(p.status);
  for (const RoutineDiagnostic& d : p.diagnostics) {
    out +=
        "; " + std::to_string(d.error) + " at " + std::to_string(d.position) + " '" + d.text + "'";
  }
  return out;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(RoutineParser, EntriesKeepTheLineTheyWereMadeOn) {
  std::vector<int32_t> lines;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues& v) {
    if (RoutineActionGroup(reduction) != 17) return;
    int32_t e = v.Peek(0);
    ASSERT_NE(e, 0) << reduction;
    lines.push_back(Word(rc, e, pte::LINE));
  };
  ParseOutcome one = ParseRoutine(
      "BEGIN DECLARE x INT; SET x = 1 + NULL * 2; IF x = 1 THEN SET x = -x; END IF; END", true,
      probe);
  ASSERT_EQ(one.status, 0) << DescribeParse(one);
  ASSERT_GE(lines.size(), 6u);
  for (int32_t l : lines) EXPECT_EQ(l, 1);
  lines.clear();
  ParseOutcome five =
      ParseRoutine("BEGIN\n DECLARE x INT;\n SET x\n =\n NULL\n\n\n +\n 1;\nEND", true, probe);
  ASSERT_EQ(five.status, 0) << DescribeParse(five);
  // "=" on line 4, NULL on line 5 (the statement goes on to line 9), "+" on 8.
  EXPECT_EQ(lines, (std::vector<int32_t>{4, 5, 8}));
  // The line ends inside a literal or a delimited identifier count too.
  lines.clear();
  ParseOutcome inner = ParseRoutine(
      "BEGIN DECLARE x INT;\nSET x = 'a\nb' || NULL;\nSET \"x\n\" = NULL + 1;\nSET x = 1 * 2;\nEND",
      true, probe);
  EXPECT_EQ(inner.Errors(), (std::vector<int32_t>{-12744})) << DescribeParse(inner);
  EXPECT_EQ(lines, (std::vector<int32_t>{2, 3, 3, 5, 5, 5, 6, 6}));
}

TEST(RoutineParser, ASyntaxErrorOnTheLastTokenIsReportedThere) {
  ParseOutcome p = ParseRoutine("CALL p(1, 2 ;");
  EXPECT_EQ(p.status, -1);
  ASSERT_EQ(p.diagnostics.size(), 1u) << DescribeParse(p);
  EXPECT_EQ(p.diagnostics[0].error, -12740);
  EXPECT_EQ(p.diagnostics[0].position, 13);
  EXPECT_EQ(p.diagnostics[0].text, "; )");
  EXPECT_EQ(p.arena_blocks_left, 0);
  // The report's two texts, each cut at 80 bytes, with one blank between.
  std::string long_name(100, 'q');
  ParseOutcome q = ParseRoutine("BEGIN DECLARE x INT; SET x = 1 " + long_name + " ; END");
  ASSERT_FALSE(q.diagnostics.empty()) << DescribeParse(q);
  EXPECT_EQ(q.diagnostics[0].error, -12740);
  EXPECT_LE(q.diagnostics[0].text.size(), 161u);
}

// An error at the first token is reported there: with no token before it,
// there is none to replace.
TEST(RoutineParser, ASyntaxErrorAtTheFirstTokenIsReportedThere) {
  struct Case {
    const char* text;
    const char* first;  // the first token's text
  } kCases[] = {{"* x", "*"}, {"* x;", "*"}, {"\n\n  * x", "*"}, {"END;", "END"}};
  for (const Case& c : kCases) {
    const std::string text = c.text;
    ParseOutcome p = ParseRoutine(text);
    ASSERT_FALSE(p.diagnostics.empty()) << text;
    EXPECT_EQ(p.diagnostics[0].error, -12740) << text;
    const int32_t first = static_cast<int32_t>(text.find(c.first));
    EXPECT_EQ(p.diagnostics[0].position, first + 1) << text << ": " << DescribeParse(p);
    // The repair's source text begins with that token.
    EXPECT_EQ(p.diagnostics[0].text.rfind(std::string(c.first) + " ", 0), 0u) << DescribeParse(p);
  }
}

// The repair sees the tokens only: where the line ends fall changes the
// positions, never the errors or their texts.
TEST(RoutineParser, SyntaxErrorTextsDoNotDependOnLineEnds) {
  auto texts = [](const ParseOutcome& p) {
    std::string out;
    for (const RoutineDiagnostic& d : p.diagnostics) {
      out += std::to_string(d.error) + " '" + d.text + "' ";
    }
    return out;
  };
  const char* kTexts[] = {
      "* x",
      "BEGIN DECLARE x INT; SET x = 1 1; END",
      "BEGIN DECLARE x INT; SET x = 1 + ; END",
      "BEGIN DECLARE x INT; SET x = (1 ; END",
      "BEGIN DECLARE x INT; SET x = 1 1 1; END",
      "BEGIN DECLARE x INT; IF x THEN x = 1; END IF; END",
      "CALL p(1, 2 ;",
      "BEGIN DECLARE x INT; SET x = 1 2 + 3; END",
      "BEGIN SELEC 1; END",
      "BEGIN DECLARE x INT; SET x = 1 x; END",
  };
  for (const char* t : kTexts) {
    const std::string text = t;
    const std::string one_line = texts(ParseRoutine(text));
    ASSERT_NE(one_line, "") << text;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != ' ') continue;
      for (const char* line_ends : {"\n", "\n\n\n", " -- a comment\n"}) {
        std::string broken = text.substr(0, i) + line_ends + text.substr(i + 1);
        EXPECT_EQ(texts(ParseRoutine(broken)), one_line) << broken;
      }
    }
  }
  EXPECT_EQ(texts(ParseRoutine("BEGIN DECLARE x INT; SET x = 1\n1; END")), "-12740 '1 ; ;' ");
}

TEST(RoutineParser, TextAfterTheRoutineLeavesItsEnd) {
  std::string routine = "CREATE PROCEDURE p() BEGIN END";
  ParseOutcome alone = ParseRoutine(routine);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.routine_end, 0);
  ParseOutcome followed = ParseRoutine(routine + " SELECT 1");
  EXPECT_EQ(followed.status, 0) << DescribeParse(followed);
  EXPECT_EQ(followed.routine_end, static_cast<int32_t>(routine.size()));
  // The reductions are those of the routine alone: none ran twice.
  EXPECT_EQ(followed.reductions, alone.reductions);
  ParseOutcome call = ParseRoutine("CALL p(1);\nSELECT 2");
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.routine_end, 9);
}

TEST(RoutineParser, ParameterModesGiveTheirAttribute) {
  std::vector<int32_t> modes;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    if (reduction < 31 || reduction > 33) return;
    int32_t apt = ListLast(rc, Desc(rc, rcd::CONSTRUCT_LIST));
    ASSERT_NE(apt, 0);
    EXPECT_EQ(Word(rc, apt, attr::TYPE), kAttrApt);
    modes.push_back(Word(rc, apt, attr::VALUE));
  };
  ParseOutcome p = ParseRoutine(
      "CREATE PROCEDURE p(IN a INT, INOUT b INT, OUT c INT, d INT) BEGIN END", true, probe);
  EXPECT_EQ(p.status, 0) << DescribeParse(p);
  EXPECT_EQ(modes, (std::vector<int32_t>{1, 2, 3, 1}));
}

TEST(RoutineParser, AnIdentifierOf129CharactersIsReportedOnceAndCut) {
  std::vector<int32_t> lengths;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    if (reduction != 331 && reduction != 338) return;
    int32_t part = Desc(rc, rcd::PENDING_NAMES);
    while (Word(rc, part, npart::NEXT) != 0) part = Word(rc, part, npart::NEXT);
    lengths.push_back(Word(rc, part, npart::LENGTH));
  };
  std::string name(129, 'n');
  ParseOutcome p = ParseRoutine("BEGIN DECLARE " + name + " INT; END", true, probe);
  EXPECT_EQ(p.status, 0);
  ASSERT_EQ(p.Errors(), (std::vector<int32_t>{-12737})) << DescribeParse(p);
  EXPECT_EQ(p.diagnostics[0].text, name);
  EXPECT_EQ(lengths, (std::vector<int32_t>{128}));
  lengths.clear();
  ParseOutcome d = ParseRoutine("BEGIN DECLARE \"" + name + "\" INT; END", true, probe);
  EXPECT_EQ(d.Errors(), (std::vector<int32_t>{-12162})) << DescribeParse(d);
  EXPECT_EQ(lengths, (std::vector<int32_t>{128}));
}

// Names and character literals are kept one byte a character: a character
// outside that range is reported (as the SQL statements' scanner reports
// it), never silently merged into another name or literal.
TEST(RoutineParser, CharactersOutsideTheSingleByteRangeAreReported) {
  ParseOutcome name = ParseWideRoutine(WideCodes(U"BEGIN DECLARE \"\u540d\" INT; END"));
  EXPECT_EQ(name.Errors(), (std::vector<int32_t>{-12110})) << DescribeParse(name);
  ASSERT_EQ(name.diagnostics.size(), 1u);
  EXPECT_EQ(name.diagnostics[0].position, 15);
  ParseOutcome zero =
      ParseWideRoutine(WideCodes(std::u32string(U"BEGIN DECLARE \"a\0b\" INT; END", 29)));
  EXPECT_EQ(zero.Errors(), (std::vector<int32_t>{-12126})) << DescribeParse(zero);
  ParseOutcome literal =
      ParseWideRoutine(WideCodes(U"BEGIN DECLARE x INT; SET x = 'a\u65e5b'; END"));
  EXPECT_EQ(literal.Errors(), (std::vector<int32_t>{-12109})) << DescribeParse(literal);
  // A national literal keeps its characters as they are.
  ParseOutcome national =
      ParseWideRoutine(WideCodes(U"BEGIN DECLARE x INT; SET x = N'a\u65e5b'; END"));
  EXPECT_TRUE(national.diagnostics.empty()) << DescribeParse(national);
  // Latin-1 is within the range.
  ParseOutcome latin =
      ParseWideRoutine(WideCodes(U"BEGIN DECLARE \"\u00e9\" INT; SET x = '\u00e9'; END"));
  EXPECT_EQ(latin.Errors(), (std::vector<int32_t>{-12744})) << DescribeParse(latin);
}

TEST(RoutineParser, DeclarationsAndReferencesThroughTheSymbolTable) {
  ParseOutcome p = ParseRoutine(
      "BEGIN DECLARE a INT; DECLARE A INT; l: LOOP LEAVE nolabel; END LOOP; SET b = a; "
      "SET x = 12 + 12; END");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.Errors(), (std::vector<int32_t>{-12738, -12742, -12744, -12744})) << DescribeParse(p);
}

TEST(RoutineParser, TheTriggerHeaderFillsTheTriggerAttribute) {
  int32_t trigger = 0;
  std::vector<int32_t> words;
  std::vector<std::string> names;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    if (reduction == 9 || reduction == 10 || reduction == 11) {
      trigger = Desc(rc, rcd::TRIGGER_ATTRIBUTE);
    }
    if (reduction == 22 || reduction == 23) {
      for (int32_t k = 3; k <= 14; ++k) words.push_back(Word(rc, trigger, k));
      for (int32_t k : {11, 14}) {
        names.push_back(Word(rc, trigger, k) == 0 ? "" : SymbolName(rc, Word(rc, trigger, k)));
      }
    }
  };
  ParseOutcome p = ParseRoutine(
      "CREATE TRIGGER t1 AFTER UPDATE ON t REFERENCING OLD AS o NEW TABLE AS n "
      "FOR EACH ROW BEGIN END",
      true, probe);
  ASSERT_EQ(p.status, 0) << DescribeParse(p);
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(words[0], 3);  // AFTER
  EXPECT_EQ(words[1], 3);  // UPDATE
  EXPECT_EQ(words[2], 1);  // FOR EACH ROW
  EXPECT_NE(words[4], 0);  // OLD ROW's position
  EXPECT_NE(words[8], 0);  // its symbol
  EXPECT_NE(words[7], 0);  // NEW TABLE's position
  EXPECT_NE(words[11], 0);
  // The transition names are the names written after them, not the table's.
  EXPECT_EQ(names, (std::vector<std::string>{"O", "N"}));
}

TEST(RoutineParser, ValueShapingBuildsOperatorsAndPredicates) {
  std::vector<int32_t> shapes;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues& v) {
    if (reduction != 178 && reduction != 188 && reduction != 179 && reduction != 210) return;
    int32_t e = v.Peek(0);
    ASSERT_NE(e, 0);
    shapes.push_back(Word(rc, e, pte::TYPE));
    // References are made by a group not built yet; conditions are entries.
    int32_t type = Word(rc, e, pte::TYPE);
    if (type == kPteAnd || type == kPteOr || type == kPteNot) {
      EXPECT_NE(Word(rc, e, pte::OP1), 0);
    }
    if (type == kPteAnd || type == kPteOr) {
      EXPECT_NE(Word(rc, e, pte::OP2), 0);
    }
  };
  ParseOutcome p = ParseRoutine(
      "BEGIN DECLARE x INT; IF x IS NOT NULL AND NOT -x < 2 OR x IS NULL THEN SET x = 1 + 2; "
      "END IF; END",
      true, probe);
  EXPECT_EQ(p.status, 0) << DescribeParse(p);
  EXPECT_EQ(shapes, (std::vector<int32_t>{kPteIsNotNull, kPteUnaryMinus, kPteLess, kPteNot, kPteAnd,
                                          kPteIsNull, kPteOr, kPteAdd}));
}

// Without a recorder a CALL is closed by the groups themselves: its
// argument is the variable, and nothing is left behind.
TEST(RoutineParser, WithoutARecorderACallIsClosed) {
  ParseOutcome p = ParseRoutine("BEGIN DECLARE x INT; CALL q(x); END", false);
  EXPECT_EQ(p.status, 0) << DescribeParse(p);
  EXPECT_TRUE(p.diagnostics.empty()) << DescribeParse(p);
  EXPECT_EQ(p.arena_blocks_left, 0);
}

TEST(RoutineParser, TenThousandNestedBlocks) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "BEGIN ";
  text += "DECLARE x INT; SET x = ((((((((1))))))));";
  for (int i = 0; i < 10000; ++i) text += i == 9999 ? " END" : " END;";
  // The bound is on this thread's processor time, not the wall clock: it
  // catches a parse that grows worse than linearly with the depth (a few
  // seconds at most here), not a machine that is busy with other work.
  double start = ThreadSeconds();
  ParseOutcome p = ParseRoutine(text);
  EXPECT_EQ(p.status, 0) << DescribeParse(p);
  EXPECT_EQ(p.arena_blocks_left, 0);
  EXPECT_LT(ThreadSeconds() - start, 60.0);
  // The groups these statements need are built: no recorder stands in.
  ParseOutcome whole = ParseRoutine(text, false);
  EXPECT_EQ(whole.status, 0) << DescribeParse(whole);
  EXPECT_EQ(whole.arena_blocks_left, 0);
}

// What a fuzzed parse must keep to: numbers in range, only the errors a
// parse can give, the arena empty, and acceptance before the end reducing
// exactly what the routine alone reduces.
void CheckFuzzed(const std::string& text, bool record) {
  ParseOutcome p = ParseRoutine(text, record);
  EXPECT_EQ(p.arena_blocks_left, 0) << text;
  for (int32_t r : p.reductions) {
    ASSERT_TRUE(r >= 2 && r <= 348) << r << " in " << text;
  }
  if (p.status < 0) {
    bool explained = false;
    for (const RoutineDiagnostic& d : p.diagnostics) {
      explained |= d.error == -12740 || d.error == -19301;
    }
    EXPECT_TRUE(explained) << text << DescribeParse(p);
  }
  if (record && p.status == 0 && p.routine_end > 0) {
    ParseOutcome alone = ParseRoutine(text.substr(0, p.routine_end), true);
    EXPECT_EQ(alone.reductions, p.reductions) << text;
  }
}

TEST(RoutineParser, FuzzedRoutinesAndTokens) {
  std::vector<std::string> corpus = RoutineCorpus();
  ASSERT_FALSE(corpus.empty());
  std::mt19937 rng(58);
  // Token-level mutations of the corpus: drop, repeat or swap a word, or cut
  // the text short.
  auto words = [](const std::string& text) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : text) {
      if (c == ' ' || c == '\n') {
        if (!cur.empty()) w.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
  };
  for (int iteration = 0; iteration < 400; ++iteration) {
    std::vector<std::string> w = words(corpus[rng() % corpus.size()]);
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !w.empty(); ++e) {
      size_t i = rng() % w.size();
      switch (rng() % 4) {
        case 0:
          w.erase(w.begin() + static_cast<long>(i));
          break;
        case 1:
          w.insert(w.begin() + static_cast<long>(i), w[rng() % w.size()]);
          break;
        case 2:
          std::swap(w[i], w[rng() % w.size()]);
          break;
        default:
          w.resize(i);
          break;
      }
    }
    std::string text;
    for (const std::string& x : w) text += x + " ";
    CheckFuzzed(text, iteration % 2 == 0);
  }
  // Random tokens of the language.
  const char* vocabulary[] = {
      "BEGIN", "END",    "DECLARE", "SET", "=",     "(",    ")",      ";",         ",",
      "x",     "1",      "'s'",     "IF",  "THEN",  "CALL", "p",      "SELECT",    "FROM",
      "INTO",  "CURSOR", "FOR",     "NOT", "AND",   "OR",   "CASE",   "WHEN",      "ELSE",
      "LOOP",  "INT",    "ATOMIC",  ":",   "?",     "NULL", "CREATE", "PROCEDURE", "TRIGGER",
      "EACH",  "ROW",    "\"q\"",   "1.5", "X'0A'", "-"};
  for (int iteration = 0; iteration < 300; ++iteration) {
    std::string text;
    int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      text += vocabulary[rng() % (sizeof vocabulary / sizeof vocabulary[0])];
      text += rng() % 5 == 0 ? "\n" : " ";
    }
    CheckFuzzed(text, iteration % 2 == 0);
  }
  // Arbitrary bytes.
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::string text;
    int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += static_cast<char>(rng() % 256);
    CheckFuzzed(text, true);
  }
}

// Every word of every corpus routine in turn replaced by a token that does
// not belong there, or left out.
TEST(RoutineParser, AWrongTokenAtEveryPosition) {
  const char* replacements[] = {"@@", ")", "BEGIN", ";", "'", "END"};
  int n = 0;
  for (const std::string& text : RoutineCorpus()) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : text + " ") {
      if (c == ' ' || c == '\n') {
        if (!cur.empty()) w.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    for (size_t i = 0; i < w.size(); ++i, ++n) {
      std::vector<std::string> v = w;
      if (n % 7 == 6) {
        v.erase(v.begin() + static_cast<long>(i));
      } else {
        v[i] = replacements[n % 7];
      }
      std::string mutated;
      for (const std::string& x : v) mutated += x + " ";
      CheckFuzzed(mutated, n % 2 == 0);
    }
  }
  EXPECT_GT(n, 1000);
}

// Texts at the extremes: very long names, literals and lines, deep nesting
// of parentheses and NOTs, long chains of AND and OR, empty texts.
TEST(RoutineParser, ExtremeTexts) {
  std::string huge(100000, 'x');
  ParseOutcome plain = ParseRoutine("BEGIN DECLARE " + huge + " INT; END");
  EXPECT_EQ(plain.Errors(), (std::vector<int32_t>{-12737}));
  EXPECT_EQ(plain.arena_blocks_left, 0);
  ParseOutcome delimited = ParseRoutine("BEGIN DECLARE \"" + huge + "\" INT; END");
  EXPECT_EQ(delimited.Errors(), (std::vector<int32_t>{-12162}));
  EXPECT_EQ(delimited.arena_blocks_left, 0);
  std::vector<std::string> texts = {
      "BEGIN DECLARE x INT; SET x = " + std::string(10000, '(') + "1" + std::string(10000, ')') +
          "; END",
      "BEGIN DECLARE x INT; SET x = " + std::string(10000, '(') + "1; END",
      "BEGIN DECLARE x VARCHAR(10) DEFAULT '" + std::string(100000, 'q') + "'; END",
      "BEGIN" + std::string(100000, '\n') + "DECLARE x INT; END",
      "BEGIN DECLARE x INT; SET x = '\xff\xfe\x80'; END",
      "",
      " ",
      ";",
      "\"",
      "'",
      "\n"};
  std::string nots = "BEGIN DECLARE x INT; IF ";
  for (int i = 0; i < 20000; ++i) nots += "NOT ";
  texts.push_back(nots + "x = 1 THEN SET x = 1; END IF; END");
  std::string chain = "BEGIN DECLARE x INT; IF x = 1";
  for (int i = 0; i < 3000; ++i) chain += i % 2 ? " AND x = 2" : " OR x IS NULL";
  texts.push_back(chain + " THEN SET x = 1; END IF; END");
  std::string names = "CALL p(";
  for (int i = 0; i < 1000; ++i) names += (i ? ", " : "") + std::string("a.b.c.d.e.f.g.h.i.j");
  texts.push_back(names + ")");
  for (const std::string& text : texts) {
    CheckFuzzed(text, true);
    CheckFuzzed(text, false);
  }
}

// A parse whose arena runs dry at any point ends with a status, throws
// nothing, and leaves the arena empty once the state is freed.

TEST(RoutineParser, AnArenaThatRunsDryAtAnyPoint) {
  RoutinesInstall();
  RoutineInstallResolver([](const RoutineCompile&, int32_t, int32_t) { return 0; });
  RoutineInstallDomainDescriber(ModelDomain);
  int refused = 0;
  for (const std::string& text : RoutineCorpus()) {
    std::string wide = Wide(text);
    bool parsed = false;
    for (int ration = 1; ration < 200 && !parsed; ++ration) {
      CompileArena arena;
      ArenaUseLocalStorage(&arena);
      arena.word_provider = RationedProvider;
      g_arena_chunks_left = ration;
      RoutineCompile rc;
      rc.base = ArenaLocalBase();
      rc.arena = &arena;
      rc.text = reinterpret_cast<const uint8_t*>(wide.data());
      rc.text_length = static_cast<int32_t>(text.size());
      int32_t status = 0;
      EXPECT_NO_THROW({
        CompileStateCreate(status, rc);
        if (status == 0) {
          RoutineParseOptions options;
          options.record = [](void*, const RoutineCompile&, int32_t, int32_t, ReductionValues&) {};
          SPParse(status, rc, &options);
        }
        CompileStateFree(rc);
      });
      EXPECT_EQ(ArenaBlocksInUse(&arena), 0) << ration << ": " << text;
      ArenaRelease(&arena);
      parsed = status == 0;
      if (!parsed) ++refused;
    }
    EXPECT_TRUE(parsed) << text;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace

// A query in parentheses is no operand of a value: the routine language
// reads a query's value with SELECT INTO, or compares it as the right
// operand of a condition. Each refused form is reported at its SELECT, as
// the syntax error of the tokens there, wherever the query stands, with a
// note that says so and what to write.
TEST(RoutineParser, AQueryAsAnOperandOfAValueIsASyntaxError) {
  const std::string head = "CREATE FUNCTION GO_F (x INT, y INT) RETURNS INT READS SQL DATA ";
  struct Case {
    const char* body;
    const char* first_text;  // the first error's text; null when accepted
  };
  const Case kCases[] = {
      {"RETURN (SELECT COUNT(*) FROM t)", "SELECT COUNT COUNT"},
      {"RETURN (SELECT COUNT(*) FROM t) * 100 + (SELECT 1 FROM t)", "SELECT COUNT COUNT"},
      {"RETURN (SELECT COUNT(*) FROM t WHERE A = x) + MOD(x, 7) * y", "SELECT COUNT COUNT"},
      {"RETURN y + (SELECT COUNT(*) FROM t WHERE A = x)", "SELECT COUNT COUNT"},
      {"RETURN (SELECT A FROM t)", "SELECT A A"},
      {"BEGIN DECLARE v INT; SET v = (SELECT COUNT(*) FROM t); RETURN v; END",
       "SELECT COUNT COUNT"},
      {"BEGIN IF (SELECT COUNT(*) FROM t) > 0 THEN RETURN 1; END IF; RETURN 0; END",
       "SELECT COUNT COUNT"},
      {"BEGIN IF 0 < (SELECT COUNT(*) FROM t) THEN RETURN 1; END IF; RETURN 0; END", nullptr},
      {"BEGIN IF x IN (SELECT A FROM t) THEN RETURN 1; END IF; RETURN 0; END", nullptr},
      {"BEGIN IF EXISTS (SELECT A FROM t WHERE A = x) THEN RETURN 1; END IF; RETURN 0; END",
       nullptr},
      {"BEGIN DECLARE v INT; SELECT COUNT(*) INTO v FROM t WHERE A = x; "
       "RETURN v + MOD(x, 7) * y; END",
       nullptr},
  };
  for (const Case& c : kCases) {
    const std::string text = head + c.body;
    const ParseOutcome p = ParseRoutine(text);
    if (c.first_text == nullptr) {
      EXPECT_EQ(p.status, 0) << text << ": " << DescribeParse(p);
      EXPECT_TRUE(p.diagnostics.empty()) << text << ": " << DescribeParse(p);
      continue;
    }
    EXPECT_NE(p.status, 0) << text;
    ASSERT_FALSE(p.diagnostics.empty()) << text;
    EXPECT_EQ(p.diagnostics[0].error, -12740) << text << ": " << DescribeParse(p);
    EXPECT_EQ(p.diagnostics[0].text,
              std::string(c.first_text) +
                  " (a query in parentheses is no value in a routine: SELECT ... INTO a variable "
                  "first)")
        << text << ": " << DescribeParse(p);
    const size_t select = text.find("SELECT");
    EXPECT_EQ(p.diagnostics[0].position, static_cast<int32_t>(select) + 1)
        << text << ": " << DescribeParse(p);
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
  }
}
