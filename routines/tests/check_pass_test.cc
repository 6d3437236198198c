// The check pass on parsed routines, a routine a case: the code, the text
// and the position of each rule broken, and none for routines that keep
// the rules. The embedded statements' close is recorded (not built yet),
// so the statements stand as the parser made them.
#include "routines/check/check_pass.h"

#include "routines/check/embedded_statements.h"
#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"
#include "sql/front/sql_types.h"

namespace {

struct Checked {
  int32_t status = 0;
  std::vector<RoutineDiagnostic> diagnostics;
  int32_t blocks = 0;
};

// A dictionary where the table MISSING does not exist (and every other
// object does).
int32_t NoMissingTable(const RoutineCompile& rc, int32_t symbol, int32_t) {
  if (Word(rc, symbol, sym::KIND) == kSymTable) {
    if (SymbolName(rc, symbol) == "MISSING") return 1;
    Word(rc, symbol, sym::Q1) = 500;
    Word(rc, symbol, sym::Q2) = SymbolName(rc, symbol) == "V" ? 2 : 1;
  }
  return 0;
}

Checked Check(const std::string& text) {
  Checked out;
  size_t parsed = 0;
  ParseOutcome p = ParseWideRoutine(
      Wide(text), true, nullptr,
      [&](const RoutineCompile& rc, const ParseOutcome& outcome) {
        parsed = outcome.diagnostics.size();
        SPChkRtn3(out.status, rc);
        std::vector<RoutineDiagnostic> all = SPReadDiagnostics(rc);
        out.diagnostics.assign(all.begin() + static_cast<std::ptrdiff_t>(parsed), all.end());
      },
      NoMissingTable);
  EXPECT_EQ(p.status, 0) << text;
  EXPECT_EQ(parsed, 0u) << text << ": the parse itself reported";
  out.blocks = p.arena_blocks_left;
  return out;
}

TEST(CheckPass, EachRuleBrokenIsOneDiagnostic) {
  struct Case {
    const char* text;
    int32_t error;
    const char* diagnostic_text;
    const char* at;  // the text the position points at
  } kCases[] = {
      {"CREATE FUNCTION f (OUT a INT) RETURNS INT RETURN 1", -12721, "A", "OUT"},
      {"CREATE PROCEDURE p () BEGIN RETURN; END", -12729, "RETURN", "RETURN"},
      {"CREATE PROCEDURE p () RETURNS (a INT, b INT, c INT) BEGIN RETURN (1, 2); END", -12734,
       "003", nullptr},
      {"CREATE PROCEDURE p () BEGIN SIGNAL SQLSTATE '00000'; END", -12769, "", "'00000'"},
      {"CREATE PROCEDURE p () BEGIN SIGNAL SQLSTATE 'abcde'; END", -12708, "abcde", "'abcde'"},
      {"CREATE PROCEDURE p () BEGIN SIGNAL SQLSTATE '4500'; END", -12708, "4500", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION, SQLEXCEPTION "
       "BEGIN END; END",
       -12703, "SQLEXCEPTION", "SQLEXCEPTION BEGIN"},
      {"CREATE PROCEDURE p () BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END; "
       "DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END",
       -12712, "NOT FOUND", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '23000', "
       "SQLSTATE '23000' BEGIN END; END",
       -12704, "23000", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE c1 CONDITION FOR SQLSTATE '22012'; "
       "DECLARE c2 CONDITION FOR SQLSTATE '22012'; END",
       -12707, "'22012'", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE UNDO HANDLER FOR SQLEXCEPTION BEGIN END; END", -12779,
       "", nullptr},
      {"CREATE PROCEDURE p () READS SQL DATA BEGIN INSERT INTO t VALUES (1); END", -12777, "INSERT",
       "INSERT"},
      {"CREATE PROCEDURE p () BEGIN DELETE FROM t; END", -12777, "DELETE", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE x INT; SELECT a INTO x FROM t; END", -12776,
       "A SELECT INTO", nullptr},
      {"CREATE TRIGGER tr BEFORE INSERT ON t BEGIN ATOMIC UPDATE t SET a = 1; END", -12839,
       "An update statement", "UPDATE"},
      {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW BEGIN ATOMIC END", -12800, "ROW triggers",
       nullptr},
      {"CREATE TRIGGER tr AFTER INSERT ON t REFERENCING OLD TABLE AS o BEGIN ATOMIC END", -12801,
       "", nullptr},
      {"CREATE TRIGGER tr BEFORE UPDATE ON t REFERENCING NEW TABLE AS n BEGIN ATOMIC END", -12839,
       "Referencing new table", nullptr},
      {"CREATE TRIGGER tr AFTER INSERT ON missing BEGIN ATOMIC END", -12200, "MISSING", nullptr},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN END", -12803, "", nullptr},
      {"CREATE TRIGGER tr AFTER INSERT ON v BEGIN ATOMIC END", -12808, "", nullptr},
      {"CREATE TRIGGER tr INSTEAD OF INSERT ON t BEGIN ATOMIC END", -12809, "", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE x INT; SET x = MOD(1, 2, 3); END", -12735, "002",
       "MOD"},
      {"CREATE PROCEDURE p () READS SQL DATA BEGIN DECLARE x INT; "
       "DECLARE c CURSOR FOR SELECT a FROM t; FETCH PRIOR FROM c INTO x; END",
       -12761, "C", nullptr},
      // A cursor's rows are SQL data read: a FETCH needs READS SQL DATA.
      {"CREATE PROCEDURE p () BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT a FROM t; "
       "FETCH c INTO x; END",
       -12775, "reads SQL data", nullptr},
      {"CREATE PROCEDURE p () BEGIN DECLARE v VARCHAR(15001); END", -12717, "15000", "VARCHAR"},
      {"CREATE PROCEDURE p () BEGIN DECLARE d DEC(10,11); END", -12718, "", "DEC("},
      // An anonymous block's marker takes its type from the value beside
      // it (an integer's here, which a date cannot take); one its context
      // leaves untyped is refused at the operator.
      {"BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END; "
       "DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END",
       -12712, "NOT FOUND", nullptr},
      {"BEGIN DECLARE d DATE; SET d = ? + 1; END", -12748, "", nullptr},
      {"BEGIN DECLARE v VARCHAR(10); SET v = ?; END", -12756, "", nullptr},
      {"BEGIN DECLARE d DATE; SET d = -?; END", -12748, "", nullptr},
      {"BEGIN DECLARE v INT; SET v = v + (? * ?); END", -12756, "", "*"},
      // A function gives its untyped arguments their types; one it gives
      // none is refused at the function.
      {"BEGIN DECLARE v INT; SET v = DAYOFWEEK(?); END", -12756, "", "DAYOFWEEK"},
      {"BEGIN DECLARE v INT; SET v = 1 + DAYOFYEAR(NULL); END", -12756, "", "DAYOFYEAR"},
      {"BEGIN DECLARE v INT; SET v = ABS(DAYOFYEAR(?)); END", -12756, "", "DAYOFYEAR"},
      // CAST gives its NULL its target type; an operator over two NULLs
      // has none to take, refused at the operator.
      {"BEGIN DECLARE v INT; SET v = CAST(NULL AS INT) + DAYOFYEAR(NULL); END", -12756, "",
       "DAYOFYEAR"},
      {"BEGIN DECLARE v INT; SET v = 1 + (NULL - NULL); END", -12756, "", "- NULL"},
      {"BEGIN DECLARE d DATE; DECLARE n INT; SET n = CHAR_LENGTH(?) + 1; SET d = ? + 1; END",
       -12748, "", nullptr},
      // The value of a function over a marker or NULL is of the type the
      // function computes once its argument takes the type it gives it.
      {"BEGIN DECLARE d DATE; SET d = CHAR_LENGTH(?) + 1; END", -12748, "", nullptr},
      {"BEGIN DECLARE d DATE; SET d = CAST(NULL AS INT); END", -12748, "", nullptr},
      // A built-in function's value is of the type it is computed in: an
      // operator over it, its assignment and its RETURN are checked.
      {"CREATE PROCEDURE p () BEGIN DECLARE s VARCHAR(20); DECLARE d DATE; "
       "SET d = CHAR_LENGTH(s) + d; END",
       -12748, "", "+ d"},
      {"CREATE PROCEDURE p () BEGIN DECLARE s VARCHAR(20); DECLARE d DATE; SET d = UPPER(s); END",
       -12748, "", nullptr},
      {"CREATE FUNCTION f (s VARCHAR(20)) RETURNS DATE BEGIN RETURN CHAR_LENGTH(s); END", -12748,
       "", nullptr},
      // A condition item's EXCEPTION number is an integer (a decimal's
      // scale or a text is refused at the item).
      {"CREATE PROCEDURE p () BEGIN DECLARE d DEC(5,2); DECLARE m VARCHAR(20); "
       "GET DIAGNOSTICS EXCEPTION d m = MESSAGE_TEXT; END",
       -12840, "", "MESSAGE_TEXT"},
      {"CREATE PROCEDURE p () BEGIN DECLARE v VARCHAR(2); DECLARE n INT; "
       "GET DIAGNOSTICS EXCEPTION v n = NATIVE_ERROR; END",
       -12840, "", "NATIVE_ERROR"},
      // A computed FETCH position, its entries released with the routine.
      {"CREATE PROCEDURE p () READS SQL DATA BEGIN DECLARE x DEC(5,1); "
       "DECLARE c SCROLL CURSOR FOR SELECT a FROM t; FETCH ABSOLUTE x + 1 FROM c INTO x; END",
       -12762, "C", nullptr},
      // An interval qualifier after a value takes a difference of two
      // datetimes or an interval of its own family; after anything else it
      // is refused at the form, as a query refuses it.
      {"CREATE PROCEDURE p (IN a INT) BEGIN DECLARE i INTERVAL DAY(5); SET i = (a) DAY; END",
       -12283, "", "DAY; END"},
      {"BEGIN DECLARE i INT DEFAULT 5; DECLARE d INTERVAL HOUR; SET d = (i + 1) HOUR; END", -12283,
       "", "HOUR; END"},
      // A value whose type comes from its function or its branches: CAST
      // and built-ins over NULL or a marker, CASE, NULLIF.
      {"BEGIN DECLARE d INTERVAL HOUR; SET d = (CAST(NULL AS INTEGER)) HOUR; END", -12283, "",
       "HOUR; END"},
      {"BEGIN DECLARE d INTERVAL HOUR; SET d = (CAST(? AS INTEGER)) HOUR; END", -12283, "",
       "HOUR; END"},
      {"BEGIN DECLARE d INTERVAL HOUR; SET d = (ABS(NULL)) HOUR; END", -12283, "", "HOUR; END"},
      {"BEGIN DECLARE i INT; DECLARE d INTERVAL HOUR; SET d = (CASE WHEN i > 0 THEN i END) HOUR; "
       "END",
       -12283, "", "HOUR; END"},
      {"BEGIN DECLARE i INT; DECLARE d INTERVAL HOUR; SET d = (NULLIF(i, 2)) HOUR; END", -12283, "",
       "HOUR; END"},
      {"BEGIN DECLARE f DOUBLE PRECISION; DECLARE d INTERVAL HOUR; SET d = (f) HOUR; END", -12283,
       "", "HOUR; END"},
      {"BEGIN DECLARE c CHAR(3); DECLARE d INTERVAL DAY; SET d = (c) DAY; END", -12283, "",
       "DAY; END"},
      {"BEGIN DECLARE t DATE; DECLARE d INTERVAL DAY; SET d = (t) DAY; END", -12283, "",
       "DAY; END"},
      {"BEGIN DECLARE t DATE; DECLARE d INTERVAL DAY; "
       "SET d = (t + INTERVAL '1' DAY) DAY; END",
       -12283, "", "DAY; END"},
      {"BEGIN DECLARE m INTERVAL MONTH; DECLARE d INTERVAL DAY; SET d = (m) DAY; END", -12283, "",
       "DAY; END"},
      {"BEGIN DECLARE h INTERVAL HOUR; DECLARE d INTERVAL MONTH; SET d = (h) MONTH; END", -12283,
       "", "MONTH; END"},
  };
  for (const Case& c : kCases) {
    Checked r = Check(c.text);
    EXPECT_EQ(r.status, 0) << c.text;
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.text;
    EXPECT_EQ(r.diagnostics[0].error, c.error) << c.text;
    EXPECT_EQ(r.diagnostics[0].text, c.diagnostic_text) << c.text;
    if (c.at != nullptr) {
      EXPECT_EQ(r.diagnostics[0].position, static_cast<int32_t>(std::string(c.text).find(c.at)) + 1)
          << c.text;
    }
    EXPECT_EQ(r.blocks, 0) << c.text;
  }
}

TEST(CheckPass, RoutinesThatKeepTheRulesPass) {
  const char* kTexts[] = {
      "CREATE PROCEDURE p (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = a + b; "
      "SET c = 'x'; END",
      "CREATE FUNCTION f (a INT) RETURNS INT DETERMINISTIC RETURN a + 1",
      "CREATE PROCEDURE p () RETURNS (a INT, b INT) READS SQL DATA BEGIN RETURN (1, 2); END",
      "CREATE PROCEDURE p () MODIFIES SQL DATA BEGIN INSERT INTO t VALUES (1); "
      "UPDATE t SET a = 2; DELETE FROM t; END",
      "CREATE PROCEDURE p () BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END; SIGNAL SQLSTATE '45000'; END",
      "CREATE PROCEDURE p () BEGIN BEGIN DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END; "
      "BEGIN DECLARE EXIT HANDLER FOR NOT FOUND BEGIN END; END; END",
      "CREATE TRIGGER tr AFTER INSERT ON t REFERENCING NEW TABLE AS n BEGIN ATOMIC "
      "INSERT INTO u SELECT * FROM n; END",
      "CREATE PROCEDURE p () READS SQL DATA BEGIN DECLARE x INT; "
      "DECLARE c SCROLL CURSOR FOR SELECT a FROM t; FETCH PRIOR FROM c INTO x; "
      "SET x = MOD(x, 2); END",
      "CREATE PROCEDURE p () READS SQL DATA BEGIN DECLARE x INT; "
      "DECLARE c SCROLL CURSOR FOR SELECT a FROM t; FETCH RELATIVE (x - 1) * 2 FROM c INTO x; "
      "SET x = NULL; SET x = x + NULL; END",
      "BEGIN DECLARE v INT; DECLARE w DOUBLE PRECISION; SET v = ? + 1; SET w = ? * w; END",
      // Functions type their untyped arguments.
      "BEGIN DECLARE v INT; SET v = ABS(?) + ROUND(?, ?) + CHAR_LENGTH(UPPER(?)) + MOD(?, NULL); "
      "SET v = CHAR_LENGTH(PASTE(?, ?, ?, ?)) + DAYOFWEEK(CURRENT_DATE); END",
      // An interval qualifier after a difference of two datetimes, or
      // after an interval of its own family.
      "BEGIN DECLARE d DATE; DECLARE t TIMESTAMP; DECLARE i INTERVAL DAY(5); "
      "DECLARE h INTERVAL HOUR; SET i = (d - d) DAY; "
      "SET i = (CASE WHEN i IS NULL THEN d - d ELSE t - t END) DAY; SET i = (h) DAY; "
      "SET i = (h + h) DAY; END",
  };
  for (const char* t : kTexts) {
    Checked r = Check(t);
    EXPECT_EQ(r.status, 0) << t;
    std::string found;
    for (const RoutineDiagnostic& d : r.diagnostics) {
      found += std::to_string(d.error) + " '" + d.text + "' ";
    }
    EXPECT_TRUE(r.diagnostics.empty()) << t << ": " << found;
    EXPECT_EQ(r.blocks, 0) << t;
  }
}

}  // namespace

namespace {

// A trigger's clauses are refused where they stand: FOR EACH ROW at that
// clause, a table that does not exist, a view without INSTEAD OF and a
// base table with it at the table's name (not at the action time).
TEST(CheckPass, TriggerClausesAreReportedWhereTheyStand) {
  struct Case {
    const char* text;
    int32_t error;
    const char* from;  // the position lies in [from, to] of the text
    const char* to;
  } kCases[] = {
      {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW BEGIN ATOMIC END", -12800, "FOR EACH",
       "ROW"},
      {"CREATE TRIGGER tr AFTER INSERT ON missing BEGIN ATOMIC END", -12200, "missing", "missing"},
      {"CREATE TRIGGER tr AFTER INSERT ON v BEGIN ATOMIC END", -12808, "v BEGIN", "v BEGIN"},
      {"CREATE TRIGGER tr INSTEAD OF INSERT ON t BEGIN ATOMIC END", -12809, "t BEGIN", "t BEGIN"},
  };
  for (const Case& c : kCases) {
    const std::string text = c.text;
    Checked r = Check(text);
    ASSERT_EQ(r.diagnostics.size(), 1u) << text;
    EXPECT_EQ(r.diagnostics[0].error, c.error) << text;
    const int32_t from = static_cast<int32_t>(text.find(c.from)) + 1;
    const int32_t to = static_cast<int32_t>(text.find(c.to)) + 1;
    EXPECT_GE(r.diagnostics[0].position, from) << text;
    EXPECT_LE(r.diagnostics[0].position, to) << text;
  }
}

}  // namespace

namespace {

// The refusals of a trigger's UPDATE OF list and table, each where it
// stands: a column named twice in the list of a known table -12782
// naming it, of a table the dictionary does not have -12806 (its columns
// cannot be looked up), the table's own -12200 at its name, also when
// the name is qualified.
TEST(CheckPass, UpdateOfColumnsNamedTwiceAreRefusedAtTheSecond) {
  struct Expected {
    int32_t error;
    const char* text;
    const char* at;  // the position is where this text first stands
  };
  const struct {
    const char* text;
    std::vector<Expected> expected;  // in position order
  } kCases[] = {
      {"CREATE TRIGGER tr AFTER UPDATE OF a, b, a ON t BEGIN ATOMIC END", {{-12782, "A", "a ON"}}},
      {"CREATE TRIGGER tr AFTER UPDATE OF a, b, a ON missing BEGIN ATOMIC END",
       {{-12806, "", "a ON"}, {-12200, "MISSING", "missing"}}},
      {"CREATE TRIGGER tr AFTER UPDATE OF a, b ON s.missing BEGIN ATOMIC END",
       {{-12200, "S.MISSING", "s.missing"}}},
      {"CREATE TRIGGER tr AFTER UPDATE OF a ON s.v BEGIN ATOMIC END", {{-12808, "", "s.v"}}},
  };
  for (const auto& c : kCases) {
    const std::string text = c.text;
    // The list is read as the parse reads it (the check pass's own part
    // follows it).
    std::vector<RoutineDiagnostic> found;
    ParseOutcome p = ParseWideRoutine(
        Wide(text), false, nullptr,
        [&](const RoutineCompile& rc, const ParseOutcome&) {
          int32_t status = 0;
          SPChkRtn3(status, rc);
          EXPECT_EQ(status, 0) << text;
          found = SPReadDiagnostics(rc);
        },
        NoMissingTable);
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
    ASSERT_EQ(found.size(), c.expected.size()) << text;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].error, c.expected[i].error) << text;
      EXPECT_EQ(found[i].text, c.expected[i].text) << text;
      EXPECT_EQ(found[i].position, static_cast<int32_t>(text.find(c.expected[i].at)) + 1) << text;
    }
  }
}

// A number is read as a statement reads it, where it stands: past 45
// whole digits or an exponent past either end of the range -12230, past
// the characters a token keeps -12122; zeros that lead it past 45 digits
// and fraction digits past them are no fault.
TEST(CheckPass, NumberLiteralsAreReadAsAStatementReadsThem) {
  const std::string f45(45, '7');
  const struct {
    std::string literal;
    int32_t error;  // 0: none
  } kCases[] = {
      {std::string(45, '9'), 0},
      {std::string(46, '9'), -12230},
      {std::string(46, '9') + ".5", -12230},
      {std::string(20000, '9'), -12122},
      {"0." + f45, 0},
      {"0." + f45 + "77777", 0},
      {std::string(60, '0') + "1.5", 0},
      {std::string(60, '0') + "." + f45, 0},
      {"1E99999999999999999999", -12230},
      {"1E-99999999999999999999", -12230},
      {"1.5E-3", 0},
  };
  for (const auto& c : kCases) {
    const std::string text = "BEGIN DECLARE v DOUBLE PRECISION; SET v = " + c.literal + "; END";
    SCOPED_TRACE(c.literal.substr(0, 50));
    ParseOutcome p = ParseRoutine(text, false);
    EXPECT_EQ(p.arena_blocks_left, 0);
    if (c.error == 0) {
      EXPECT_TRUE(p.diagnostics.empty()) << p.diagnostics[0].error;
      continue;
    }
    ASSERT_EQ(p.diagnostics.size(), 1u);
    EXPECT_EQ(p.diagnostics[0].error, c.error);
    EXPECT_EQ(p.diagnostics[0].position, static_cast<int32_t>(text.find(c.literal)) + 1);
  }
}

}  // namespace

namespace {

// A number refused where it is read is reported at its first character,
// wherever the routine holds it (a declaration's default, SET, both arms
// of CASE, a condition, RETURN, a trigger's body, after lines and a
// comment before it), and once: the rest of the routine is read on.
TEST(CheckPass, RefusedNumbersAreReportedWhereTheyStandInEveryPlace) {
  const char* const places[] = {
      "BEGIN DECLARE v DEC(10,2) DEFAULT @; END",
      "BEGIN DECLARE v DEC(10,2);\n  -- a comment 12345\n  SET v = 1 + @; END",
      "BEGIN DECLARE v DEC(10,2); SET v = CASE WHEN v > 0 THEN @ ELSE 1 END; END",
      "BEGIN DECLARE v DEC(10,2); SET v = CASE WHEN v > 0 THEN 1 ELSE @ END; END",
      "BEGIN DECLARE v DEC(10,2); IF v > @ THEN SET v = 1; END IF; END",
      "BEGIN DECLARE v DEC(10,2); WHILE v < @ DO SET v = v + 1; END WHILE; END",
      "CREATE FUNCTION f () RETURNS DEC(10,2) RETURN @",
      "CREATE FUNCTION f () RETURNS DEC(10,2) BEGIN\n\n  RETURN @; END",
      "CREATE PROCEDURE p (IN a DEC(10,2)) BEGIN DECLARE v DEC(10,2) DEFAULT a; SET v = @; END",
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN ATOMIC DECLARE v DEC(10,2);\n SET v = @; END",
      "BEGIN DECLARE v DEC(10,2); SET v = +@; END",
      "BEGIN DECLARE v DEC(10,2); SET v = 1 -@; END",
  };
  const struct {
    std::string literal;
    int32_t error;
  } literals[] = {
      {std::string(46, '9'), -12230},
      {std::string(46, '9') + ".25", -12230},
      {"1E1045", -12230},
      {"1E-1045", -12230},
      {std::string(15001, '9'), -12122},
  };
  for (const char* place : places) {
    for (const auto& l : literals) {
      std::string text = place;
      const size_t at = text.find('@');
      text.replace(at, 1, l.literal);
      SCOPED_TRACE(std::string(place) + " with " + l.literal.substr(0, 50));
      ParseOutcome p = ParseRoutine(text, false);
      EXPECT_EQ(p.arena_blocks_left, 0);
      ASSERT_EQ(p.diagnostics.size(), 1u);
      EXPECT_EQ(p.diagnostics[0].error, l.error);
      EXPECT_EQ(p.diagnostics[0].position, static_cast<int32_t>(at) + 1);
    }
  }
}

}  // namespace

namespace {

// The SQL compiler's reading of the numbers of an embedded statement's
// text: each digit run (with its fraction and exponent) read by the
// statement's lexer and its number reader, a fault answered at the
// number's first character of the text it was given.
int32_t NumberReadingCompiler(int32_t, const uint8_t* text, int32_t length, int32_t,
                              const EmbeddedNames*, std::vector<EmbeddedCondition>* conditions,
                              int32_t* description, EmbeddedProgram*) {
  *description = 0;
  std::string narrow;
  for (int32_t i = 0; i < length; ++i) narrow += static_cast<char>(text[3 * i + 2]);
  auto digit = [&](size_t i) { return i < narrow.size() && std::isdigit(narrow[i]) != 0; };
  for (size_t i = 0; i < narrow.size();) {
    const bool starts = digit(i) || (narrow[i] == '.' && digit(i + 1));
    if (!starts || (i > 0 && (std::isalnum(narrow[i - 1]) != 0 || narrow[i - 1] == '_'))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (digit(end) || narrow[end] == '.') ++end;
    int32_t type =
        narrow.substr(i, end - i).find('.') != std::string::npos ? kSqlTypeDecimal : kSqlTypeInt;
    if (end < narrow.size() && (narrow[end] == 'E' || narrow[end] == 'e')) {
      type = kSqlTypeFloat;
      ++end;
      if (end < narrow.size() && (narrow[end] == '+' || narrow[end] == '-')) ++end;
      while (digit(end)) ++end;
    }
    const std::string number = narrow.substr(i, end - i);
    LiteralValue read = ReadLiteral(number);
    int32_t digits = 0, scale = 0;
    if (read.errors.empty() &&
        qclitread(type, number.data(), static_cast<int32_t>(number.size()), &digits, &scale) != 0)
      read.errors.push_back(-12230);
    for (const int32_t error : read.errors)
      conditions->push_back({error, static_cast<int32_t>(i) + 1, ""});
    i = end;
  }
  return conditions->empty() ? 0 : conditions->front().error;
}

// A number refused under a sign is reported once, at the number's first
// character, with the code the same number has without the sign, in every
// place a number stands: a declaration's default, SET, the conditions of
// IF, WHILE and CASE, RETURN, and an embedded SELECT's WHERE (read by the
// SQL compiler). The sign folded into the number declared it again, which
// read it again: a refused number was reported twice.
TEST(CheckPass, ARefusedNegatedNumberIsReportedOnceAtTheNumber) {
  const char* const places[] = {
      "BEGIN DECLARE v DEC(10,2) DEFAULT $; END",
      "BEGIN DECLARE v DEC(10,2); SET v = $; END",
      "BEGIN DECLARE v DEC(10,2); IF v > $ THEN SET v = 1; END IF; END",
      "BEGIN DECLARE v DEC(10,2); WHILE v < $ DO SET v = v + 1; END WHILE; END",
      "BEGIN DECLARE v DEC(10,2); SET v = CASE WHEN v = $ THEN 1 ELSE 2 END; END",
      "CREATE FUNCTION f () RETURNS DEC(10,2) RETURN $",
      "CREATE FUNCTION f () RETURNS DEC(10,2) BEGIN\n  RETURN $; END",
      "CREATE PROCEDURE p () READS SQL DATA BEGIN DECLARE v INT;\n"
      "  SELECT c INTO v FROM t WHERE c > $; END",
  };
  const char* const signs[] = {"@", "-@", "-(-@)", "-(@)"};
  const struct {
    std::string literal;
    int32_t error;  // 0: taken
  } literals[] = {
      {std::string(46, '9'), -12230},
      {std::string(46, '9') + ".25", -12230},
      {"1E1045", -12230},
      {"1E-1045", -12230},
      {"1E99999999999999999999", -12230},
      {std::string(15001, '9'), -12122},
      // The most characters a token keeps, and the most digits: taken,
      // under a sign too.
      {std::string(14999, '0') + "7", 0},
      {std::string(45, '9'), 0},
  };
  const EmbeddedCompiler old = RoutineInstallEmbeddedCompiler(NumberReadingCompiler);
  for (const char* place : places) {
    for (const char* sign : signs) {
      for (const auto& l : literals) {
        std::string expression = sign;
        expression.replace(expression.find('@'), 1, l.literal);
        std::string text = place;
        text.replace(text.find('$'), 1, expression);
        SCOPED_TRACE(std::string(place) + " with " + std::string(sign) + " " +
                     l.literal.substr(0, 30) + " (" + std::to_string(l.literal.size()) + ")");
        std::vector<RoutineDiagnostic> found;
        int32_t checked = -1;
        ParseOutcome p = ParseWideRoutine(
            Wide(text), false, nullptr,
            [&](const RoutineCompile& rc, const ParseOutcome&) {
              checked = 0;
              SPChkRtn3(checked, rc);
              found = SPReadDiagnostics(rc);
            },
            NoMissingTable);
        EXPECT_EQ(p.arena_blocks_left, 0);
        EXPECT_EQ(checked, 0);
        if (l.error == 0) {
          EXPECT_TRUE(found.empty()) << found[0].error << " at " << found[0].position;
          continue;
        }
        ASSERT_EQ(found.size(), 1u) << found[0].error << " at " << found[0].position << ", "
                                    << found[1].error << " at " << found[1].position;
        EXPECT_EQ(found[0].error, l.error);
        EXPECT_EQ(found[0].position, static_cast<int32_t>(text.find(l.literal)) + 1);
      }
    }
  }
  RoutineInstallEmbeddedCompiler(old);
}

}  // namespace
