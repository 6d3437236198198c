// The declarations' actions on real routine texts: the routine attribute's
// counts, the data types a declaration takes (written lengths, defaults,
// intervals and their qualifiers), the characteristics, a trigger's
// attribute and the anonymous block's procedure. The groups still to be
// built are recorded; every parse must leave the arena empty.
#include <map>

#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"

namespace {

// Builds the failure message the tests attach. It is the status followed by each diagnostic as ";
// error at position 'text'". For example, status 0 with one diagnostic -12740 at 17 on 'X' reads
// "status 0; -12740 at 17 'X'".
std::string DescribeDeclParse(const ParseOutcome& p) {
  std::string out = "status " + std::to_string(p.status);
  for (const RoutineDiagnostic& d : p.diagnostics) {
    out +=
        "; " + std::to_string(d.error) + " at " + std::to_string(d.position) + " '" + d.text + "'";
  }
  return out;
}

// Holds the three words of a data type attribute. The defaulted equality lets EXPECT_EQ compare a
// whole triple at once, and the stream operator below prints all three when a comparison fails.
struct DeclTypeWords {
  int32_t code = 0, length = 0, scale = 0;
  bool operator==(const DeclTypeWords&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DeclTypeWords& t) {
  return os << "{" << t.code << ", " << t.length << ", " << t.scale << "}";
}

// Reads the symbol's kAttrAdt attribute. A symbol without one yields a default triple with every
// field 0, so a missing type fails the comparison instead of reading through a null attribute.
DeclTypeWords DeclTypeOf(const RoutineCompile& rc, int32_t symbol) {
  int32_t adt = FindSymbolAttribute(rc, symbol, kAttrAdt);
  if (adt == 0) return {};
  return {Word(rc, adt, attr::ADT_CODE), Word(rc, adt, attr::ADT_LENGTH),
          Word(rc, adt, attr::ADT_SCALE)};
}

// The routine attribute of the routine symbol, seen at the end of its
// definition (reduction 3, or 4 for a trigger).
std::vector<int32_t> DeclRoutineWords(const std::string& text, int32_t end_reduction,
                                      ParseOutcome* outcome = nullptr) {
  // Stays empty if the end reduction never fires. The callers' size checks against 24 catch that
  // case.
  std::vector<int32_t> words;
  // The probe runs on every reduction and acts only at end_reduction. An ASSERT inside it ends
  // only this call of the lambda, not the test, which is why the result is also checked by size.
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    if (reduction != end_reduction) return;
    int32_t routine = Desc(rc, rcd::SYMBOL_ROOT);
    ASSERT_NE(routine, 0);
    int32_t aro = FindSymbolAttribute(rc, routine, kAttrAro);
    ASSERT_NE(aro, 0);
    // Resizing to 24 zeros on each firing leaves words 0 to 2 at 0. If the end reduction fires
    // more than once, the last firing wins.
    words.assign(24, 0);
    for (int32_t k = 3; k < 24; ++k) words[k] = Word(rc, aro, k);
  };
  ParseOutcome p = ParseRoutine(text, true, probe);
  EXPECT_EQ(p.status, 0) << text << ": " << DescribeDeclParse(p);
  EXPECT_EQ(p.arena_blocks_left, 0) << text;
  // Copies the outcome out only when the caller passes somewhere to put it.
  if (outcome != nullptr) *outcome = p;
  return words;
}

// Each parameter is seen at reduction 2. Its type and its mode word are recorded by name, so the
// mode can be compared per parameter.
TEST(DeclarationActions, AProcedureCountsItsParametersByMode) {
  std::map<std::string, DeclTypeWords> params;
  std::map<std::string, int32_t> modes;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    if (reduction != 2) return;
    int32_t p = Desc(rc, rcd::SYMBOL_ROOT);
    ASSERT_EQ(Word(rc, p, sym::KIND), kSymParameter);
    params[SymbolName(rc, p)] = DeclTypeOf(rc, p);
    int32_t apt = FindSymbolAttribute(rc, p, kAttrApt);
    // A parameter with no mode attribute records 0. That fails the expected 1, 2 or 3, so a
    // missing mode attribute is caught.
    modes[SymbolName(rc, p)] = apt == 0 ? 0 : Word(rc, apt, attr::VALUE);
  };
  const std::string text =
      "CREATE PROCEDURE p (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN END";
  ParseOutcome p = ParseRoutine(text, true, probe);
  ASSERT_EQ(p.status, 0) << DescribeDeclParse(p);
  EXPECT_EQ(params["A"], (DeclTypeWords{7, 10, 0}));
  EXPECT_EQ(params["C"], (DeclTypeWords{5, 20, 0}));
  EXPECT_EQ(modes, (std::map<std::string, int32_t>{{"A", 1}, {"B", 2}, {"C", 3}}));
  // Reparses the same text to read the routine attribute. These probes look at different
  // reductions of the one parse.
  std::vector<int32_t> aro = DeclRoutineWords(text, 3);
  ASSERT_EQ(aro.size(), 24u);
  EXPECT_EQ(aro[3], 1);  // a procedure without result columns
  EXPECT_EQ(aro[4], 3);  // parameters
  EXPECT_EQ(aro[6], 2);  // IN and INOUT
  EXPECT_EQ(aro[5], 2);  // INOUT and OUT
  EXPECT_EQ(aro[7], 3);  // the names' lengths
  EXPECT_EQ(aro[8], 0);
  EXPECT_EQ(aro[21], 2);  // no data access written
  // A parameter without a mode is IN; none at all counts nothing.
  std::vector<int32_t> plain =
      DeclRoutineWords("CREATE PROCEDURE q (x1 INT, y22 DATE) BEGIN END", 3);
  EXPECT_EQ(plain[4], 2);
  EXPECT_EQ(plain[6], 2);
  EXPECT_EQ(plain[5], 0);
  // Sums the lengths of the parameter names: "x1" is 2 and "y22" is 3, so the total is 5.
  EXPECT_EQ(plain[7], 5);
  // An empty parameter list leaves both the count and the length sum at 0.
  std::vector<int32_t> none = DeclRoutineWords("CREATE PROCEDURE r () BEGIN END", 3);
  EXPECT_EQ(none[4], 0);
  EXPECT_EQ(none[7], 0);
}

TEST(DeclarationActions, ResultsAndCharacteristicsReachTheRoutineAttribute) {
  std::vector<int32_t> f = DeclRoutineWords(
      "CREATE FUNCTION f (a INT) RETURNS DEC(10,2) DETERMINISTIC READS SQL DATA "
      "RETURN a",
      3);
  ASSERT_EQ(f.size(), 24u);
  // Word 3 distinguishes the routine kinds across these tests: 1 for a plain procedure, 2 for a
  // procedure with result columns, 3 for a function and 4 for a trigger.
  EXPECT_EQ(f[3], 3);  // a function stays one
  EXPECT_EQ(f[8], 1);  // its result type
  // Word 21 is 3 after READS SQL DATA and 4 after MODIFIES SQL DATA. Word 22 is 1 after
  // DETERMINISTIC and 0 after NOT DETERMINISTIC, as g shows.
  EXPECT_EQ(f[21], 3);
  EXPECT_EQ(f[22], 1);
  std::vector<int32_t> g = DeclRoutineWords(
      "CREATE FUNCTION g () RETURNS INT NOT DETERMINISTIC MODIFIES SQL DATA "
      "RETURN 1",
      3);
  EXPECT_EQ(g[21], 4);
  EXPECT_EQ(g[22], 0);
  // Named result columns make a procedure one with results.
  std::vector<int32_t> r = DeclRoutineWords(
      "CREATE PROCEDURE r (IN k INT) RETURNS (x INT, yy CHAR(3)) READS SQL DATA BEGIN END", 3);
  EXPECT_EQ(r[3], 2);
  // The two result columns x and yy are counted in word 8, next to the single IN parameter counted
  // in word 4.
  EXPECT_EQ(r[8], 2);
  EXPECT_EQ(r[9], 2);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[21], 3);
}

TEST(DeclarationActions, ATriggerGetsARoutineAttributeOfItsOwn) {
  std::vector<int32_t> t = DeclRoutineWords(
      "CREATE TRIGGER tr AFTER INSERT ON t REFERENCING NEW TABLE AS n FOR EACH STATEMENT "
      "BEGIN END",
      4);
  ASSERT_EQ(t.size(), 24u);
  // A trigger's attribute is read at reduction 4, not 3. Word 21 reaches 4 here although the text
  // writes no data access clause.
  EXPECT_EQ(t[3], 4);
  EXPECT_EQ(t[21], 4);  // MODIFIES SQL DATA
  EXPECT_EQ(t[4], 1);   // one transition table
  EXPECT_EQ(t[6], 1);
  EXPECT_EQ(t[5], 0);
  std::vector<int32_t> both = DeclRoutineWords(
      "CREATE TRIGGER tr AFTER UPDATE ON t REFERENCING OLD TABLE AS o NEW TABLE AS n "
      "BEGIN END",
      4);
  // Naming both OLD TABLE and NEW TABLE raises the count of transition tables to 2.
  EXPECT_EQ(both[6], 2);
}

// A trigger's own attribute (its event, granularity and transition
// tables) stays with the trigger whatever statements its body holds: a
// statement without a record of its own (SIGNAL, OPEN, FETCH) takes only
// what it read, so that the definition's refusals are still checked.
TEST(DeclarationActions, ATriggerKeepsItsAttributeWhateverItsBodyHolds) {
  // The bodies range from an empty block to a SIGNAL placed before, after, inside a nested block
  // and inside an IF. Each one is wrapped in BEGIN ATOMIC ... END below.
  const char* const kBodies[] = {
      "",
      "SIGNAL SQLSTATE '45001';",
      "DELETE FROM t; SIGNAL SQLSTATE '45001';",
      "SIGNAL SQLSTATE '45001'; DELETE FROM t;",
      "BEGIN SIGNAL SQLSTATE '45001'; END;",
      "IF 1 = 1 THEN SIGNAL SQLSTATE '45001'; END IF;",
  };
  const std::string head =
      "CREATE TRIGGER tr AFTER INSERT ON t REFERENCING OLD TABLE AS o FOR EACH ROW ";
  std::vector<std::string> texts;
  for (const char* body : kBodies) texts.push_back(head + "BEGIN ATOMIC " + body + " END");
  // Adds one more body, a bare SIGNAL with no compound statement around it.
  texts.push_back(head + "SIGNAL SQLSTATE '45001'");
  for (const std::string& text : texts) {
    // Starting at -1 separates a probe that never ran from an attribute that was found empty.
    // Either case fails the checks below.
    int32_t granularity = -1, old_table = -1, routine_attribute = -1;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
      if (reduction != 4) return;
      const int32_t trigger = Desc(rc, rcd::SYMBOL_ROOT);
      ASSERT_NE(trigger, 0);
      const int32_t t = FindSymbolAttribute(rc, trigger, kAttrTrigger);
      // A missing trigger attribute records 0 for both words. That fails both the kRow check and
      // the old-table check.
      granularity = t == 0 ? 0 : Word(rc, t, trg::GRANULARITY);
      old_table = t == 0 ? 0 : Word(rc, t, trg::OLD_TABLE);
      routine_attribute = FindSymbolAttribute(rc, trigger, kAttrAro);
    };
    // The status is not checked here. What must survive the body is the trigger's attribute, and
    // the arena must still come back empty.
    ParseOutcome p = ParseRoutine(text, true, probe);
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
    EXPECT_EQ(granularity, trg::kRow) << text;
    EXPECT_NE(old_table, 0) << text;
    EXPECT_NE(routine_attribute, 0) << text;
  }
}

// The block a handler's declaration begins keeps its extent whatever the
// handler's body is: a SIGNAL there takes only its SQLSTATE.
TEST(DeclarationActions, AHandlersBlockKeepsItsExtentBeforeASignal) {
  // The last body has no SIGNAL at all. It serves as the baseline that the three signalling bodies
  // must match.
  for (const char* body : {"SIGNAL SQLSTATE '45002'", "BEGIN SIGNAL SQLSTATE '45002'; END",
                           "RESIGNAL SQLSTATE '45002'", "SET x = 1"}) {
    const std::string text = std::string("BEGIN DECLARE x INT; DECLARE EXIT HANDLER FOR SQLSTATE "
                                         "'45001' ") +
                             body + "; SIGNAL SQLSTATE '45001'; END";
    int32_t handlers = 0, extents = 0;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
      // Reduction 71 ends a handler declaration. Counting its firings also proves the single
      // handler is reduced only once.
      if (reduction != 71) return;
      const int32_t handler = Desc(rc, rcd::SYMBOL_ROOT);
      ASSERT_NE(handler, 0);
      ASSERT_EQ(Word(rc, handler, sym::KIND), kSymHandler);
      ++handlers;
      if (FindSymbolAttribute(rc, handler, kAttrExtent) != 0) ++extents;
    };
    ParseOutcome p = ParseRoutine(text, true, probe);
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
    EXPECT_EQ(handlers, 1) << text;
    EXPECT_EQ(extents, 1) << text;
  }
}

// DECLARE v <type>: the words the variable's data type holds.
TEST(DeclarationActions, DataTypesTakeTheirWrittenOrDefaultLengths) {
  // The expected triples show the length rules. K, M and G multiply by 1024, 1024 squared and 1024
  // cubed, so BLOB(2K) gives 2048. 9G does not fit in 32 bits and is held at INT32_MAX. A time
  // length grows by its fraction digits: TIME gives 6 and TIME(3) gives 9, while TIMESTAMP(0)
  // gives 14 against 20 for the default of 6.
  struct Case {
    const char* type;
    DeclTypeWords want;
  } kCases[] = {
      {"INT", {7, 10, 0}},
      {"INTEGER", {7, 10, 0}},
      {"SMALLINT", {6, 5, 0}},
      {"BIGINT", {28, 19, 0}},
      {"DEC", {2, 15, 0}},
      {"DEC(10,2)", {2, 10, 2}},
      {"DECIMAL(5)", {2, 5, 0}},
      {"NUMERIC(12,4)", {11, 12, 4}},
      {"FLOAT", {10, 16, 0}},
      {"FLOAT(7)", {4, 7, 0}},
      {"REAL", {10, 16, 0}},
      {"DOUBLE PRECISION", {10, 16, 0}},
      {"CHAR", {1, 1, 0}},
      {"CHARACTER(30)", {1, 30, 0}},
      {"VARCHAR(15001)", {5, 15001, 0}},
      {"NCHAR", {34, 1, 0}},
      {"NCHAR VARYING(9)", {35, 9, 0}},
      {"BINARY(4)", {29, 4, 0}},
      {"VARBINARY(100)", {30, 100, 0}},
      {"BLOB(2K)", {31, 2048, 0}},
      {"CLOB(3M)", {32, 3 << 20, 0}},
      {"BLOB(9G)", {31, INT32_MAX, 0}},
      {"DATE", {12, 8, 0}},
      {"TIME", {13, 6, 0}},
      {"TIME(3)", {13, 9, 3}},
      {"TIMESTAMP", {14, 20, 6}},
      {"TIMESTAMP(0)", {14, 14, 0}},
      {"INTERVAL YEAR", {15, 2, 0}},
      {"INTERVAL MONTH(4)", {16, 4, 0}},
      {"INTERVAL YEAR(3) TO MONTH", {21, 3, 0}},
      {"INTERVAL DAY TO HOUR", {22, 2, 0}},
      {"INTERVAL DAY(5) TO MINUTE", {23, 5, 0}},
      {"INTERVAL DAY(3) TO SECOND", {24, 3, 6}},
      {"INTERVAL DAY TO SECOND(2)", {24, 2, 2}},
      {"INTERVAL HOUR", {18, 2, 0}},
      {"INTERVAL HOUR TO MINUTE", {25, 2, 0}},
      {"INTERVAL HOUR TO SECOND", {26, 2, 6}},
      {"INTERVAL MINUTE(3)", {19, 3, 0}},
      {"INTERVAL MINUTE TO SECOND(0)", {27, 2, 0}},
      {"INTERVAL SECOND", {20, 2, 6}},
      {"INTERVAL SECOND(4,2)", {20, 4, 2}},
      {"INTERVAL SECOND(4,0)", {20, 4, 0}},
  };
  for (const Case& c : kCases) {
    DeclTypeWords got;
    // Starts at -1 so that an estimate never recorded at reduction 267 fails the positive check.
    int32_t estimate = -1;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
      if (reduction == 267) estimate = Desc(rc, rcd::DATA_ESTIMATE);
      if (reduction != 6) return;
      int32_t v = Desc(rc, rcd::SYMBOL_ROOT);
      ASSERT_EQ(Word(rc, v, sym::KIND), kSymVariable);
      got = DeclTypeOf(rc, v);
    };
    const std::string text = std::string("BEGIN DECLARE v ") + c.type + "; END";
    ParseOutcome p = ParseRoutine(text, true, probe);
    ASSERT_EQ(p.status, 0) << text << ": " << DescribeDeclParse(p);
    // Requires a clean parse. A case that succeeds only with a warning still fails.
    EXPECT_TRUE(p.diagnostics.empty()) << text << ": " << DescribeDeclParse(p);
    EXPECT_EQ(got, c.want) << text;
    // The two large object codes, 31 and 32, are exempt from the positive size estimate. Every
    // other type must produce one.
    if (c.want.code != 31 && c.want.code != 32) {
      EXPECT_GT(estimate, 0) << text;
    }
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
  }
}

TEST(DeclarationActions, AnIntervalWhoseEndDoesNotFollowItsStartIsRefused) {
  for (const char* type : {"INTERVAL YEAR TO HOUR", "INTERVAL MONTH TO SECOND",
                           "INTERVAL SECOND TO MINUTE", "INTERVAL MINUTE TO HOUR"}) {
    const std::string text = std::string("BEGIN DECLARE v ") + type + "; END";
    // Each reversed pair of fields must be refused with exactly one -12740. The arena must still
    // be empty after the refusal.
    ParseOutcome p = ParseRoutine(text);
    ASSERT_EQ(p.diagnostics.size(), 1u) << text << ": " << DescribeDeclParse(p);
    EXPECT_EQ(p.diagnostics[0].error, -12740) << text;
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
  }
}

TEST(DeclarationActions, EveryVariableOfOneDeclarationTakesTheType) {
  std::map<std::string, DeclTypeWords> vars;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    // Reductions 2 and 6 both fire more than once. Because the map is keyed by name, each later
    // firing rewrites the same entries.
    if (reduction != 2 && reduction != 6) return;
    // The variables of the declaration were chained to the routine.
    int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
    // Walks the routine's chain of attributes. It keeps only the kAttrAsy links whose symbol is a
    // variable, which includes E from the nested block.
    for (int32_t a = Word(rc, routine, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
      if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
      int32_t s = Word(rc, a, attr::ASY_SYMBOL);
      if (Word(rc, s, sym::KIND) == kSymVariable) vars[SymbolName(rc, s)] = DeclTypeOf(rc, s);
    }
  };
  ParseOutcome p = ParseRoutine(
      "CREATE PROCEDURE p () BEGIN DECLARE a, bb, ccc DEC(7,3); DECLARE d TIME(2); "
      "BEGIN DECLARE e CHAR(4); END; END",
      true, probe);
  ASSERT_EQ(p.status, 0) << DescribeDeclParse(p);
  // One DEC(7,3) is shared by all three names in the list. TIME(2) gives length 6 + 2 = 8 with
  // scale 2.
  EXPECT_EQ(vars, (std::map<std::string, DeclTypeWords>{{"A", {2, 7, 3}},
                                                        {"BB", {2, 7, 3}},
                                                        {"CCC", {2, 7, 3}},
                                                        {"D", {13, 8, 2}},
                                                        {"E", {1, 4, 0}}}));
  EXPECT_EQ(p.arena_blocks_left, 0);
}

TEST(DeclarationActions, ACompoundStatementAloneIsTheProcedureOne) {
  std::string name;
  int32_t kind = 0, anonymous = 0, generate = 0;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    // The nested BEGIN END can reach reduction 40 again. The empty-name guard keeps only the first
    // capture.
    if (reduction != 40 || !name.empty()) return;
    int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
    ASSERT_NE(routine, 0);
    name = SymbolName(rc, routine);
    kind = Word(rc, routine, sym::KIND);
    anonymous = Desc(rc, rcd::ANONYMOUS);
    generate = Desc(rc, rcd::GENERATE);
  };
  ParseOutcome p = ParseRoutine("BEGIN DECLARE x INT; BEGIN END; END", true, probe);
  ASSERT_EQ(p.status, 0) << DescribeDeclParse(p);
  // The generated name, the procedure kind and the two flags together mark the anonymous block.
  EXPECT_EQ(name, "_1");
  EXPECT_EQ(kind, kSymProcedure);
  EXPECT_EQ(anonymous, 1);
  EXPECT_EQ(generate, 1);
  // A defined procedure's body is no anonymous block.
  int32_t defined_anonymous = -1;
  ReductionProbe defined = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
    // Inside a CREATE PROCEDURE the flag read at reduction 3 must be 0.
    if (reduction == 3) defined_anonymous = Desc(rc, rcd::ANONYMOUS);
  };
  ParseOutcome q = ParseRoutine("CREATE PROCEDURE p () BEGIN BEGIN END; END", true, defined);
  ASSERT_EQ(q.status, 0) << DescribeDeclParse(q);
  EXPECT_EQ(defined_anonymous, 0);
}

// Declarations of every kind, nested and in modules: whatever the actions
// build is given back, the parse's arena is empty.
TEST(DeclarationActions, DeclarationsOfEveryKindLeaveNothingBehind) {
  // The texts cover conditions, the three handler kinds, cursors, modules, trigger bodies, rows
  // and intervals. Some are refused for other reasons, which this test tolerates.
  const char* kTexts[] = {
      "BEGIN DECLARE c CONDITION FOR SQLSTATE '22012'; DECLARE x INT DEFAULT 1; END",
      "BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION, NOT FOUND BEGIN END; END",
      "BEGIN DECLARE EXIT HANDLER FOR SQLWARNING SET x = 1; DECLARE x INT; END",
      "BEGIN DECLARE UNDO HANDLER FOR SQLEXCEPTION BEGIN END; END",
      "BEGIN ATOMIC DECLARE x, y INT; DECLARE cur CURSOR FOR SELECT a FROM t; END",
      "CREATE MODULE m DECLARE PROCEDURE p1 (IN a INT) BEGIN END; "
      "DECLARE FUNCTION f1 () RETURNS INT RETURN 1; END MODULE",
      "CREATE TRIGGER tr BEFORE UPDATE OF a, b ON t REFERENCING OLD ROW AS o FOR EACH ROW "
      "BEGIN DECLARE z TIMESTAMP(3); END",
      "BEGIN DECLARE r ROW (a INT, b VARCHAR(5)); END",
      "BEGIN DECLARE x INTERVAL DAY TO SECOND; SET x = INTERVAL '1 02:03:04' DAY TO SECOND; END",
  };
  for (const char* t : kTexts) {
    ParseOutcome p = ParseRoutine(t);
    EXPECT_EQ(p.arena_blocks_left, 0) << t;
    for (const RoutineDiagnostic& d : p.diagnostics) {
      // Among the diagnostics only -19301 is forbidden. Every text, refused or not, must still
      // empty the arena.
      EXPECT_NE(d.error, -19301) << t << ": " << DescribeDeclParse(p);
    }
  }
}

}  // namespace
