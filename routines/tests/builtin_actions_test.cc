// Built-in functions and invocations: the list's names and argument
// counts, a built-in found before the dictionary is asked (MOD of three
// arguments is still MOD, for the check pass to report), an unknown
// function -12831, the forms' two entries, and the usage a stored function
// leaves on the routine (none when it calls itself).
#include "routines/parse/builtin_actions.h"

#include <string>

#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"

namespace {

TEST(BuiltinActions, TheListByNameAndArgumentCount) {
  struct Case {
    const char* name;
    int32_t arguments, number;
  } kCases[] = {
      {"ABS", 1, 1},         {"ABS", 2, -1},
      {"MOD", 2, 30},        {"MOD", 3, -30},
      {"IRAND", 0, 28},      {"IRAND", 1, 28},
      {"IRAND", 2, -28},     {"COALESCE", 5, 8},
      {"COALESCE", 1, -8},   {"NULLIF", 2, 31},
      {"BIT_LENGTH", 1, -4}, {"WEEK", 1, 42},
      {"CHAR_LENGTH", 1, 7}, {"CHARACTER_LENGTH", 1, 6},
      {"PASTE", 4, 33},      {"NOSUCH", 1, 0},
      {"AAA", 1, 0},         {"ZZZ", 1, 0},
      {"abs", 1, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(BuiltinFunctionNumber(c.name, c.arguments), c.number) << c.name << " " << c.arguments;
  }
  EXPECT_EQ(BuiltinOperatorCode(30), 72);
  EXPECT_EQ(BuiltinOperatorCode(8), 0);
  EXPECT_EQ(BuiltinOperatorCode(43), 0);
}

// The value entry of the assignment's source at the end of SET (80).
struct Invoked {
  int32_t type = 0, inner = 0;
  std::vector<int32_t> errors;
  int32_t blocks = 0;
};

Invoked InvokedBy(const std::string& value) {
  Invoked out;
  ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues& v) {
    if ((reduction < 229 || reduction > 239) && reduction != 261 && reduction != 225 &&
        reduction != 224 && reduction != 217 && reduction != 266) {
      return;
    }
    int32_t e = v.Peek(0);
    if (e == 0) return;
    out.type = Word(rc, e, pte::TYPE);
    out.inner = Word(rc, e, pte::OP1) == 0 ? 0 : Word(rc, Word(rc, e, pte::OP1), pte::TYPE);
  };
  ParseOutcome p = ParseRoutine("BEGIN DECLARE R, A INT; SET R = " + value + "; END", true, probe);
  EXPECT_EQ(p.status, 0) << value;
  out.errors = p.Errors();
  out.blocks = p.arena_blocks_left;
  return out;
}

TEST(BuiltinActions, FormsAndInvocationsBecomeTheirEntries) {
  // The parse's resolver knows no function: the list decides.
  struct Case {
    const char* value;
    int32_t type, inner;
    std::vector<int32_t> errors;
  } kCases[] = {
      {"MOD(A, 2)", 34, 72, {}},
      {"MOD(A, 2, 3)", 34, 72, {}},  // the check pass reports the count
      {"ABS(A)", 34, 37, {}},
      {"COALESCE(A, 1)", kPteCoalesce, 0, {}},
      {"NULLIF(A, 1)", kPteNullIf, 0, {}},
      {"NO_SUCH_FUNCTION(A)", 35, 0, {-12831}},
      {"CURRENT_DATE", 34, 45, {}},
      {"CURRENT_TIMESTAMP(3)", 34, 50, {}},
      {"CAST(A AS CHAR(4))", 34, 41, {}},
      {"EXTRACT(YEAR FROM CAST(A AS DATE))", 34, 68, {}},
      {"TRIM(A)", 34, 83, {}},
  };
  for (const Case& c : kCases) {
    Invoked i = InvokedBy(c.value);
    EXPECT_EQ(i.type, c.type) << c.value;
    EXPECT_EQ(i.inner, c.inner) << c.value;
    EXPECT_EQ(i.errors, c.errors) << c.value;
    EXPECT_EQ(i.blocks, 0) << c.value;
  }
}

// The types the clock and the field forms carry.
TEST(BuiltinActions, TheClockAndFieldFormsCarryTheirTypes) {
  struct Case {
    const char* value;
    int32_t code, length, scale;
  } kCases[] = {
      {"CURRENT_TIME(3)", 13, 9, 3},
      {"CURRENT_TIME", 13, 6, 0},
      {"CURRENT_TIMESTAMP", 14, 20, 6},
      {"CURRENT_TIMESTAMP(0)", 14, 14, 0},
      {"EXTRACT(HOUR FROM CURRENT_TIME)", 18, 2, 0},
      {"EXTRACT(YEAR FROM CAST(A AS DATE))", 15, 2, 0},
  };
  for (const Case& c : kCases) {
    int32_t code = 0, length = 0, scale = 0;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues& v) {
      if (reduction != 265 && reduction != 266 && reduction != 224) return;
      int32_t form = Word(rc, v.Peek(0), pte::OP1);
      int32_t adt = FindEntryAttribute(rc, form, kAttrAdt);
      ASSERT_NE(adt, 0) << c.value;
      code = Word(rc, adt, attr::ADT_CODE);
      length = Word(rc, adt, attr::ADT_LENGTH);
      scale = Word(rc, adt, attr::ADT_SCALE);
    };
    ParseOutcome p =
        ParseRoutine(std::string("BEGIN DECLARE R INT; SET R = ") + c.value + "; END", true, probe);
    EXPECT_EQ(p.status, 0) << c.value;
    EXPECT_EQ(code, c.code) << c.value;
    EXPECT_EQ(length, c.length) << c.value;
    EXPECT_EQ(scale, c.scale) << c.value;
    EXPECT_EQ(p.arena_blocks_left, 0) << c.value;
  }
}

// A dictionary that knows the stored function F (id 300).
int32_t KnowsF(const RoutineCompile& rc, int32_t symbol, int32_t) {
  if (Word(rc, symbol, sym::KIND) == kSymFunction && SymbolName(rc, symbol) == "F") {
    Word(rc, symbol, sym::Q1) = 300;
  }
  return 0;
}

TEST(BuiltinActions, AStoredFunctionInAnEmbeddedStatementIsAUsage) {
  struct Case {
    const char* text;
    int32_t usages;
  } kCases[] = {
      {"CREATE FUNCTION G () RETURNS INT BEGIN DECLARE x INT; SELECT F(a) INTO x FROM t; "
       "SELECT F(b) INTO x FROM t; RETURN 1; END",
       1},
      {"CREATE FUNCTION G () RETURNS INT BEGIN DECLARE x INT; SET x = F(1) + F(2); RETURN x; "
       "END",
       1},
      {"CREATE FUNCTION F () RETURNS INT BEGIN DECLARE x INT; SET x = F(); RETURN x; END", 0},
      {"CREATE FUNCTION G () RETURNS INT RETURN ABS(1)", 0},
  };
  for (const Case& c : kCases) {
    int32_t usages = -1;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues&) {
      if (reduction != 3) return;
      usages = 0;
      int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
      for (int32_t a = Word(rc, routine, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
        if (Word(rc, a, attr::TYPE) == kAttrAsy && Word(rc, a, attr::ASY_KIND) == 8) ++usages;
      }
    };
    RoutinesInstall();
    std::string text = c.text;
    ParseOutcome p = ParseWideRoutine(Wide(text), true, probe, nullptr, KnowsF);
    EXPECT_EQ(p.status, 0) << text;
    EXPECT_EQ(usages, c.usages) << text;
    EXPECT_EQ(p.arena_blocks_left, 0) << text;
  }
}

// A dictionary that knows one stored function, by name, under an id as
// small as a built-in's number (no catalog id is; the look-up sets the
// kind it found in word 6, as the dictionary's does).
struct SmallId {
  static inline std::string name;
  static inline int32_t id = 0;
  static int32_t Resolve(const RoutineCompile& rc, int32_t symbol, int32_t) {
    if (Word(rc, symbol, sym::KIND) == kSymFunction && SymbolName(rc, symbol) == name) {
      Word(rc, symbol, sym::Q1) = id;
      Word(rc, symbol, sym::Q2) = 1;
    }
    return 0;
  }
};

// Such a function is called, not taken for the built-in of its id: an
// invocation entry (35) in an assignment, and a usage of the routine also
// from inside an embedded statement. In an assignment MOD of three
// arguments is no built-in call, so the stored MOD the dictionary knows is
// taken, even as id 30 (an SQL statement's MOD is the SQL compiler's).
TEST(BuiltinActions, AStoredFunctionWhoseIdIsABuiltinsNumberIsNoBuiltin) {
  struct Case {
    const char* name;
    const char* arguments;
    int32_t id;
  } const kCases[] = {
      {"F", "1", 1},  {"F", "1", 8},  {"F", "1", 30},
      {"F", "1", 31}, {"F", "1", 42}, {"MOD", "1, 2, 3", 30},
  };
  for (const Case& c : kCases) {
    SmallId::name = c.name;
    SmallId::id = c.id;
    const std::string call = std::string(c.name) + "(" + c.arguments + ")";
    SCOPED_TRACE(call + " id " + std::to_string(c.id));
    int32_t type = 0, usages = -1;
    ReductionProbe probe = [&](const RoutineCompile& rc, int32_t reduction, ReductionValues& v) {
      if (reduction == 229 && type == 0 && Desc(rc, rcd::OPEN_DEPTH) == 0 && v.Peek(0) != 0)
        type = Word(rc, v.Peek(0), pte::TYPE);
      if (reduction != 3) return;
      usages = 0;
      int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
      for (int32_t a = Word(rc, routine, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
        if (Word(rc, a, attr::TYPE) == kAttrAsy && Word(rc, a, attr::ASY_KIND) == 8) ++usages;
      }
    };
    for (const bool assigned : {true, false}) {
      if (!assigned && std::string(c.name) == "MOD") continue;
      type = 0;
      const std::string text =
          "CREATE FUNCTION G () RETURNS INT BEGIN DECLARE x INT; " +
          (assigned ? "SET x = " + call + ";" : "SELECT " + call + " INTO x FROM t;") +
          " RETURN x; END";
      ParseOutcome p = ParseWideRoutine(Wide(text), true, probe, nullptr, SmallId::Resolve);
      EXPECT_EQ(p.status, 0) << text;
      if (assigned) {
        EXPECT_EQ(type, 35) << text;
      }
      EXPECT_EQ(usages, 1) << text;
      EXPECT_EQ(p.arena_blocks_left, 0) << text;
    }
  }
}

}  // namespace
