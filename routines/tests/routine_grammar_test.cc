// The routine grammar: a corpus of routine texts that it accepts, a phrase
// table that gives for every action number a text reducing it, the group map,
// and the numbers a parse may report.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ddl/generated_texts.h"
#include "routines/tests/parse_support.h"
#include "sql/front/engine/statement_prescan.h"
#include "test_paths.h"

namespace {

// Builds the failure message: the status, then each diagnostic as its error number, its position
// and its quoted text, separated by semicolons.
std::string Describe(const ParseOutcome& p) {
  std::ostringstream out;
  out << "status " << p.status;
  for (const RoutineDiagnostic& d : p.diagnostics) {
    out << "; " << d.error << " at " << d.position << " '" << d.text << "'";
  }
  return out.str();
}

// Every corpus text must parse with status 0, run to the end of its text (routine_end 0) and leave
// no arena blocks; together the texts must reduce each action number from 2 through 348.
TEST(RoutineGrammar, TheCorpusIsAcceptedAndReducesEveryNumber) {
  std::vector<std::string> corpus = RoutineCorpus();
  ASSERT_GE(corpus.size(), 10u);
  std::set<int32_t> seen;
  for (const std::string& text : corpus) {
    ParseOutcome p = ParseRoutine(text);
    EXPECT_EQ(p.status, 0) << text << Describe(p);
    EXPECT_EQ(p.routine_end, 0) << text;
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
    for (int32_t r : p.reductions) {
      // A reduction outside 2..348 fails here before it is counted as seen.
      EXPECT_GE(r, 2) << text;
      EXPECT_LE(r, 348) << text;
      seen.insert(r);
    }
  }
  // Collects every uncovered number, so one failure lists them all, for example [17, 204].
  std::vector<int32_t> missing;
  for (int32_t n = 2; n <= 348; ++n) {
    if (seen.count(n) == 0) missing.push_back(n);
  }
  EXPECT_TRUE(missing.empty()) << "not reduced: " << ::testing::PrintToString(missing);
}

TEST(RoutineGrammar, ThePhraseTableGivesATextForEveryNumber) {
  // Each data line is a number, a tab and a routine text; blank lines and lines starting with '#'
  // are skipped.
  std::ifstream in(HARBOUND_TEST_DATA "/routine_phrases.txt");
  std::string line;
  std::set<int32_t> listed;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // std::stoi throws if the field before the tab does not start with a number.
    int32_t number = std::stoi(line.substr(0, tab));
    std::string text = line.substr(tab + 1);
    // insert(...).second is false for a number already in the set, so a second line for the same
    // number is reported.
    EXPECT_TRUE(listed.insert(number).second) << "listed twice: " << number;
    ParseOutcome p = ParseRoutine(text);
    EXPECT_EQ(p.status, 0) << number << ": " << text << Describe(p);
    // The text must not only parse but also reduce the very action number it is listed for.
    EXPECT_TRUE(p.Has(number)) << number << ": " << text;
  }
  // 2 through 348 is 347 numbers; with each present once, the size check shows that no number
  // outside that range is listed.
  for (int32_t n = 2; n <= 348; ++n) EXPECT_EQ(listed.count(n), 1u) << n;
  EXPECT_EQ(listed.size(), 347u);
}

// The action groups as the routine parser's table lists them, group by group.
TEST(RoutineGrammar, TheGroupMapIsTheTable) {
  // Maps each group to inclusive ranges of action numbers, each pair being {first, last}.
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> table = {
      {2, {{28, 28}, {48, 48}, {54, 54}, {63, 63}, {139, 140}, {291, 291}, {293, 293}}},
      {3, {{20, 21}, {50, 50}, {307, 311}, {313, 315}, {319, 319}, {323, 323}, {328, 328}}},
      {4, {{331, 331}, {338, 338}}},
      {5, {{339, 343}, {345, 348}}},
      {7, {{40, 40}, {45, 45}, {66, 66}, {81, 81}, {125, 125}, {143, 143}}},
      {8, {{5, 5}, {38, 38}}},
      {9, {{8, 8}, {27, 27}}},
      {10, {{2, 4}, {6, 6}, {49, 49}, {58, 58}, {71, 72}}},
      {11,
       {{7, 7},
        {65, 65},
        {255, 255},
        {258, 258},
        {312, 312},
        {316, 318},
        {320, 320},
        {322, 322},
        {324, 327},
        {329, 330},
        {335, 337}}},
      {13, {{269, 289}, {295, 306}, {333, 334}, {344, 344}}},
      {14, {{9, 11}, {29, 33}, {51, 53}, {55, 57}, {59, 60}, {132, 137}, {221, 223}}},
      {15, {{267, 267}}},
      {16, {{321, 321}}},
      {17, {{78, 78}, {191, 203}, {208, 209}, {241, 247}}},
      {18, {{76, 77}, {211, 212}, {256, 257}, {260, 260}}},
      {19,
       {{24, 24},
        {39, 39},
        {44, 44},
        {46, 47},
        {62, 62},
        {73, 75},
        {80, 80},
        {82, 124},
        {127, 131},
        {141, 142},
        {144, 144}}},
      {20, {{25, 25}, {178, 179}, {188, 188}, {210, 210}, {259, 259}}},
      {21,
       {{26, 26},
        {34, 37},
        {61, 61},
        {64, 64},
        {67, 70},
        {126, 126},
        {138, 138},
        {290, 290},
        {292, 292},
        {294, 294},
        {332, 332}}},
      {22, {{79, 79}}},
      {23, {{145, 177}, {213, 220}, {224, 225}, {229, 239}, {261, 266}, {268, 268}}},
      {24, {{41, 43}, {180, 187}, {189, 189}, {204, 207}, {226, 228}, {240, 240}, {248, 254}}},
      {25, {{190, 190}}},
      {26, {{12, 19}, {22, 23}}},
  };
  // The table inverted, from action number to group.
  std::map<int32_t, int32_t> want;
  for (const auto& [group, ranges] : table) {
    for (auto [first, last] : ranges) {
      for (int32_t n = first; n <= last; ++n) {
        // An overlap between ranges, within one group or across two, fails here.
        EXPECT_EQ(want.count(n), 0u) << n << " in two groups";
        want[n] = group;
      }
    }
  }
  // -2 to 400 covers the whole action range and values beyond both ends; a number absent from the
  // table must map to group 1.
  for (int32_t n = -2; n <= 400; ++n) {
    int32_t group = want.count(n) != 0 ? want[n] : 1;
    EXPECT_EQ(RoutineActionGroup(n), group) << n;
  }
  EXPECT_EQ(RoutineActionGroup(1), 1);
}

TEST(RoutineGrammar, ANumberForcedOutsideRecordsItsFourDigits) {
  // 349 is one past the last action, 1 is below the first, and 5000 already has four digits; %04d
  // turns them into 0349, 0001 and 5000.
  for (int32_t number : {349, 1, 5000}) {
    // Each iteration builds and tears down its own arena and compile state, so the three cases
    // share nothing.
    RoutinesInstall();
    CompileArena arena;
    ArenaUseLocalStorage(&arena);
    RoutineCompile rc;
    rc.base = ArenaLocalBase();
    rc.arena = &arena;
    int32_t status = 0;
    CompileStateCreate(status, rc);
    GprParser* p = nullptr;
    ASSERT_NE(qmnewprs(&p, &arena), nullptr);
    // Running a number with no reduction behind it must fail with kRcFailed and record exactly one
    // diagnostic, -19300, whose text is the number.
    SPRunAction(status, rc, p, number, nullptr);
    EXPECT_EQ(status, kRcFailed);
    std::vector<RoutineDiagnostic> d = SPReadDiagnostics(rc);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].error, -19300);
    char want[16];
    std::snprintf(want, sizeof want, "%04d", number);
    EXPECT_EQ(d[0].text, want);
    // The parser is released before the compile state; after both, the arena must hold no blocks.
    GprFreeRef(p);
    CompileStateFree(rc);
    EXPECT_EQ(ArenaBlocksInUse(&arena), 0);
    ArenaRelease(&arena);
  }
}

TEST(RoutineGrammar, QmnewprsAnswersOnceTheGrammarIsInstalled) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  // Installing nullptr removes the routine grammar and returns the grammar that was in place,
  // which is kept for restoring.
  const GprGrammar* old = SqlInstallRoutineGrammar(nullptr);
  // The non-null sentinel shows that a failing qmnewprs writes nullptr into the out parameter
  // instead of leaving it untouched.
  GprParser* p = reinterpret_cast<GprParser*>(1);
  EXPECT_EQ(qmnewprs(&p, &arena), nullptr);
  EXPECT_EQ(p, nullptr);
  // Once RoutinesInstall has run, the same call must return a parser.
  RoutinesInstall();
  EXPECT_NE(qmnewprs(&p, &arena), nullptr);
  GprFreeRef(p);
  // Puts back the earlier grammar, or kRoutineGrammar when none was installed, so that later tests
  // find a grammar installed.
  SqlInstallRoutineGrammar(old != nullptr ? old : &kRoutineGrammar);
  ArenaRelease(&arena);
}

// The triggers the system generates for a foreign key's referential actions
// (DELETE, SET NULL, SET DEFAULT), with one or more columns, with or without
// a schema, and row variables of any spelling, parse as written.
TEST(RoutineGrammar, GeneratedTriggerTextsParse) {
  // Builds the text for action 1 (DELETE), 2 (SET NULL) or 3 (SET DEFAULT), with parent columns
  // ID0, ID1, … and child columns C0, C1, ….
  auto generated = [](int action, bool schema, const std::string& row, int columns) {
    std::string parent = schema ? "\"S\".\"PARENT\"" : "\"PARENT\"";
    auto list = [&](const std::string& prefix) {
      std::string l;
      // With the prefix \"ID and three columns this gives "ID0","ID1","ID2", each quoted and
      // separated by commas.
      for (int i = 0; i < columns; ++i) l += (i ? "," : "") + prefix + std::to_string(i) + "\"";
      return l;
    };
    std::string t = "create trigger SQL_SYSTEM_GENERATED_TRIGGER_12 after delete on " + parent +
                    " referencing old table as old_table  begin atomic declare cnt integer "
                    "default 0;  declare a cursor for select " +
                    list("\"ID") + " from old_table; declare " + row + " row as (" + parent + "(" +
                    list("\"ID") + "));open a;l1: loop fetch a into " + row +
                    "; get diagnostics cnt = row_count;if cnt = 0 then leave l1; end if; ";
    // Action 1 deletes the matching child rows, while actions 2 and 3 update them.
    t += action == 1 ? "delete from " : "update ";
    t += "\"S\".\"CHILD\"{index \"I\"}";
    if (action != 1) {
      t += " set ";
      for (int i = 0; i < columns; ++i) {
        t += (i ? "," : "") + std::string("\"C") + std::to_string(i) + "\"" +
             (action == 2 ? " = null " : " = default ");
      }
    }
    // The WHERE clause matches each child column Ci to the fetched row's IDi, joined by AND.
    t += " where ";
    for (int i = 0; i < columns; ++i) {
      t += (i ? " and " : "") + std::string("\"C") + std::to_string(i) + "\" = " + row + ".\"ID" +
           std::to_string(i) + "\"";
    }
    return t + ";end loop;close a;end ";
  };
  // 3 actions, 2 schema forms, 3 row spellings and 2 column counts give 36 texts.
  for (int action : {1, 2, 3}) {
    for (bool schema : {true, false}) {
      // A delimited name, a plain name with an underscore, and a delimited name holding a doubled
      // quote.
      for (const char* row : {"\"CHIL\"", "X_1", "\"a\"\"b\""}) {
        for (int columns : {1, 3}) {
          std::string text = generated(action, schema, row, columns);
          ParseOutcome p = ParseRoutine(text);
          EXPECT_EQ(p.status, 0) << text << Describe(p);
          EXPECT_EQ(p.routine_end, 0) << text;
          EXPECT_TRUE(p.diagnostics.empty()) << text << Describe(p);
        }
      }
    }
  }
}

// The trigger texts the system writes itself parse whatever its tables are
// called: the row variable of a one-character table name is that character
// and "_1", which is no name when the character is not a letter (a table
// "1" gave 1_1).
TEST(RoutineGrammar, GeneratedTriggerTextsOfAnyTableNameParse) {
  // Names that are a letter in either case, a digit, punctuation, a blank, a quote, two
  // characters, a digit before a letter, an embedded quote, or a keyword.
  for (const char* table : {"X", "x", "1", "_", "#", " ", "\"", "AB", "1X", "A\"B", "SELECT"}) {
    for (int32_t action : {1, 2, 3}) {
      RefTrigger t;
      t.action = action;
      t.schema = "S";
      t.table = table;
      t.columns = {"C1"};
      t.referenced_schema = "S";
      t.referenced_table = "PARENT";
      t.referenced_columns = {"ID"};
      t.constraint = "I";
      // The text comes from RefTriggerText rather than the lambda above; it must parse with no
      // diagnostics for every name and action.
      const std::string text = RefTriggerText(t, 12);
      ParseOutcome p = ParseRoutine(text);
      EXPECT_EQ(p.status, 0) << text << Describe(p);
      EXPECT_TRUE(p.diagnostics.empty()) << text << Describe(p);
    }
  }
}

}  // namespace
