// The routine symbol table: names without regard to case, scopes, shared
// and unshared literals with their data types, duplicates, names qualified
// by labels and row variables.
#include "routines/symbol_table.h"

#include <sstream>

#include "routines/parse/semantic_actions.h"
#include "routines/tests/routine_fixture.h"

namespace {

class Symbols : public RoutineTest {
 protected:
  // Splits the dotted name at each '.' and appends every part to the pending name with one shared
  // status, so "r.f" becomes the two parts "r" and "f". A failure in any part leaves status
  // nonzero and fails the assertion, which ends only this helper.
  void Pending(const std::string& dotted) {
    std::stringstream in(dotted);
    std::string part;
    int32_t status = 0;
    while (std::getline(in, part, '.')) {
      NamePartAppend(status, rc_, reinterpret_cast<const uint8_t*>(part.data()),
                     static_cast<int32_t>(part.size()), 0, false);
    }
    ASSERT_EQ(status, 0);
  }
  // Declares the pending name, then looks the same qualified name up again to return the symbol it
  // made. The parts are released only after that lookup, because the lookup still reads them.
  int32_t Declare(const std::string& name, int32_t kind, int32_t lookup_kind) {
    Pending(name);
    int32_t status = 0;
    SymbolDeclare(status, rc_, kind, lookup_kind);
    EXPECT_EQ(status, 0);
    // Lookup kind 3 is looked up with 4, and every other kind with itself, so the label
    // declarations with kind 10 also look up with 10.
    int32_t s = QualifiedLookup(rc_, lookup_kind == 3 ? 4 : lookup_kind);
    NamePartsRelease(rc_);
    return s;
  }
  // References the name as a variable and gives the symbol referred to.
  int32_t Reference(const std::string& name, int32_t kind = kSymVariable, int32_t lk = 2) {
    Pending(name);
    int32_t status = 0;
    SymbolReference(status, rc_, kind, lk);
    EXPECT_EQ(status, 0);
    NamePartsRelease(rc_);
    // The reference is the last record on the construct list, and its ASY symbol word is the
    // symbol referred to; an empty list gives 0.
    int32_t ref = ListLast(rc_, D(rcd::CONSTRUCT_LIST));
    return ref == 0 ? 0 : W(ref, attr::ASY_SYMBOL);
  }
  void OpenBlock() {
    int32_t status = 0;
    SPCommonStep(status, rc_, 47);
    ASSERT_EQ(status, 0);
  }
  void CloseBlock() {
    int32_t status = 0;
    SPCommonStep(status, rc_, 46);
    ASSERT_EQ(status, 0);
  }
  // Declares the whole of `text` as one literal, from offset 0 over its full length, and returns
  // the symbol that LiteralDeclare put in `s`.
  int32_t Literal(const std::string& text, int32_t kind) {
    SetText(text);
    int32_t status = 0;
    int32_t s = 0;
    // The descriptor's offset and length are set to span the whole text before the declare,
    // matching the arguments passed to it.
    D(rcd::OFFSET) = 0;
    D(rcd::LENGTH) = static_cast<int32_t>(text.size());
    LiteralDeclare(status, rc_, rc_.text, 0, static_cast<int32_t>(text.size()), kind, s);
    EXPECT_EQ(status, 0);
    return s;
  }
  // Keeps only the error numbers of the diagnostics, in the order they were reported.
  std::vector<int32_t> Errors() {
    std::vector<int32_t> e;
    for (const RoutineDiagnostic& d : Diagnostics()) e.push_back(d.error);
    return e;
  }
};

// The name is stored as "A" when declared as "a", and both spellings reach the same symbol without
// a diagnostic.
TEST_F(Symbols, NamesDifferingInCaseAreOneName) {
  OpenBlock();
  int32_t a = Declare("a", kSymVariable, 3);
  ASSERT_NE(a, 0);
  EXPECT_EQ(SymbolName(rc_, a), "A");
  EXPECT_EQ(Reference("A"), a);
  EXPECT_EQ(Reference("a"), a);
  EXPECT_TRUE(Errors().empty());
  CloseBlock();
}

TEST_F(Symbols, ABlocksVariablesLeaveWithIt) {
  OpenBlock();
  int32_t outer = Declare("x", kSymVariable, 3);
  OpenBlock();
  int32_t inner = Declare("x", kSymVariable, 3);
  EXPECT_NE(inner, outer);
  // The inner x hides the outer x until its block closes.
  EXPECT_EQ(Reference("x"), inner);
  int32_t only = Declare("y", kSymVariable, 3);
  CloseBlock();
  EXPECT_EQ(Reference("x"), outer);
  int32_t missing = Reference("y");  // gone: a new symbol, reported
  EXPECT_NE(missing, only);
  // The reference to y is the only diagnostic; declaring x again in an inner block reports
  // nothing.
  EXPECT_EQ(Errors(), (std::vector<int32_t>{-12744}));
  CloseBlock();
}

TEST_F(Symbols, NumericLiteralsAreSharedNationalOnesAreNot) {
  int32_t twelve = Literal("12", kSymIntLiteral);
  EXPECT_EQ(Literal("12", kSymIntLiteral), twelve);
  EXPECT_NE(Literal("13", kSymIntLiteral), twelve);
  int32_t n1 = Literal("N'ab'", kSymNationalLiteral);
  int32_t n2 = Literal("N'ab'", kSymNationalLiteral);
  EXPECT_NE(n1, n2);
  // N'ab' is five characters, and 5 × 3 gives 15.
  EXPECT_EQ(W(n1, sym::NAME_LENGTH), 15);  // three bytes a character
}

// In these cases the length is the count of digits or characters written, and the scale is the
// count of digits after the point. For example, "12.345" gives 5 and 3, "'12:30:00.123'" gives 6 +
// 3 = 9 and 3, "'it''s'" gives 4 because the doubled quote counts once, and X'0A1B' gives 2 bytes
// from four hex digits.
TEST_F(Symbols, LiteralsAreTypedByTheirText) {
  struct Case {
    std::string text;
    int32_t kind;
    int32_t code, length, scale;
  } cases[] = {
      {"12.345", kSymDecLiteral, 2, 5, 3},
      {"1.5E3", kSymFloatLiteral, 4, 2, 0},
      {"15e2", kSymFloatLiteral, 4, 2, 0},
      {"X'0A1B'", kSymHexLiteral, 29, 2, 0},
      {"'it''s'", kSymCharLiteral, 1, 4, 0},
      {"N'abc'", kSymNationalLiteral, 34, 3, 0},
      {"'12:30:00.123'", kSymTimeLiteral, 13, 9, 3},
      {"'12:30:00'", kSymTimeLiteral, 13, 6, 0},
      {"'2024-01-02 03:04:05.5'", kSymTimestampLiteral, 14, 15, 1},
      {"'2024-01-02'", kSymDateLiteral, 12, 8, 0},
      {"4711", kSymIntLiteral, 3, 4, 0},
  };
  for (const Case& c : cases) {
    int32_t s = Literal(c.text, c.kind);
    ASSERT_NE(s, 0) << c.text;
    int32_t adt = W(s, sym::ATTRIBUTES);
    EXPECT_EQ(W(adt, attr::ADT_CODE), c.code) << c.text;
    EXPECT_EQ(W(adt, attr::ADT_LENGTH), c.length) << c.text;
    EXPECT_EQ(W(adt, attr::ADT_SCALE), c.scale) << c.text;
    EXPECT_EQ(W(adt, attr::ADT_ORIGIN), 2) << c.text;
  }
  // The literals declared above must have raised the literal size word.
  EXPECT_GT(D(rcd::LITERAL_SIZE), 0);
}

TEST_F(Symbols, NamesAndLabelsDeclaredTwice) {
  OpenBlock();
  int32_t a = Declare("a", kSymVariable, 3);
  // Redeclaring under another case gives back the existing symbol and marks it with DUPLICATE
  // instead of making a second one.
  EXPECT_EQ(Declare("A", kSymVariable, 3), a);
  EXPECT_EQ(W(a, sym::DUPLICATE), 1);
  Declare("lbl", kSymLoopLabel, 10);
  Declare("lbl", kSymLoopLabel, 10);
  std::vector<RoutineDiagnostic> d = Diagnostics();
  // There are exactly two diagnostics, one for each second declaration: first the variable, whose
  // text is the stored name "A", then the label.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].error, -12738);
  EXPECT_EQ(d[0].text, "A");
  EXPECT_EQ(d[1].error, -12774);
  CloseBlock();
}

TEST_F(Symbols, ANameLongerThan128IsComparedOnItsFirst128) {
  OpenBlock();
  std::string long_name(140, 'q');
  int32_t s = Declare(long_name, kSymVariable, 3);
  EXPECT_EQ(W(s, sym::NAME_LENGTH), 128);
  // This reference matches because only the first 128 characters are compared, and without regard
  // to case.
  EXPECT_EQ(Reference(std::string(128, 'Q') + "different"), s);
  CloseBlock();
}

TEST_F(Symbols, RowFieldsAndLabelQualifiedNames) {
  OpenBlock();
  int32_t r = Declare("r", kSymVariable, 3);
  int32_t f = 0;
  int32_t status = 0;
  // F is made with SPCrtSym3 alone, so r's row type below is how the test links it to r.
  SPCrtSym3(status, rc_, f, reinterpret_cast<const uint8_t*>("F"), 0, 1, 0, 0, kSymVariable, 1);
  int32_t adt = 0;
  // This appends a row-type ADT to r's attribute list and returns the new record in adt, so the
  // next call can hang F on that ADT's field list.
  BuildAppend(status, rc_, 0, &W(r, sym::ATTRIBUTES), kAttrAdt, kRowTypeCode, &adt);
  BuildAppend(status, rc_, 0, &W(adt, attr::ADT_FIELDS), kAttrAsy, f);
  EXPECT_EQ(Reference("r.f"), f);
  EXPECT_EQ(Reference("R"), r);
  EXPECT_TRUE(Errors().empty());
  Reference("r.x");
  // A field that the row type does not hold gives exactly one diagnostic.
  EXPECT_EQ(Errors(), (std::vector<int32_t>{-12783}));
  CloseBlock();

  // lbl.x names the x declared in lbl's block, not an inner one.
  Declare("lbl", kSymLoopLabel, 10);
  OpenBlock();
  int32_t outer_x = Declare("x", kSymVariable, 3);
  OpenBlock();
  int32_t inner_x = Declare("x", kSymVariable, 3);
  EXPECT_EQ(Reference("x"), inner_x);
  // Qualifying x by the label reaches the x of the label's block, even though the inner x hides it
  // when unqualified.
  EXPECT_EQ(Reference("lbl.x"), outer_x);
  CloseBlock();
  CloseBlock();
}

}  // namespace
