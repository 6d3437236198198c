// The diagnostic table: order by position, texts now, empty and deferred,
// the expansion of deferred texts from the source, and qualified names.
#include "routines/symbol_table.h"
#include "routines/tests/routine_fixture.h"

namespace {

class DiagnosticTable : public RoutineTest {
 protected:
  // Sets the routine's current offset first because the added entry takes its position from it,
  // one higher (offset 29 gives position 30). It then adds `length` bytes of `text` from index 0.
  // A negative length, as the later tests use, adds a deferred text instead.
  void Add(int32_t error, int32_t offset, const std::string& text, int32_t length) {
    D(rcd::OFFSET) = offset;
    SPAddDiag(rc_, error, reinterpret_cast<const uint8_t*>(text.data()), 0, length, kDiagBytes);
  }
};

// Entries come out sorted by position, and entries with equal positions keep the order they were
// added in. So "first" and "third", both at offset 29, stay in that order after "second" at offset
// 9 (position 10).
TEST_F(DiagnosticTable, EntriesComeOutInPositionOrderLaterEqualsAfter) {
  Add(-1, 29, "first", 5);
  Add(-2, 9, "second", 6);
  Add(-3, 29, "third", 5);
  std::vector<RoutineDiagnostic> d = Diagnostics();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].position, 10);
  EXPECT_EQ(d[0].error, -2);
  EXPECT_EQ(d[0].text, "second");
  EXPECT_EQ(d[1].position, 30);
  EXPECT_EQ(d[1].text, "first");
  EXPECT_EQ(d[2].position, 30);
  EXPECT_EQ(d[2].text, "third");
  int32_t table = D(rcd::DIAGNOSTICS);
  EXPECT_EQ(D(rcd::DIAGNOSTICS + 1), diag::kFlag);
  // SIZE must hold 16 + 48 + 16 = 80 for these three entries, and SIZE_COPY must repeat it.
  EXPECT_EQ(W(table, diag::SIZE), 16 + 16 * 3 + 16);
  EXPECT_EQ(W(table, diag::SIZE_COPY), W(table, diag::SIZE));
  EXPECT_EQ(W(table, diag::TEXT_AREA), 8 + 4 * 2);
  // Entries are four words each (the next test reads the second entry at FIRST_ENTRY + 4). The
  // three entries fill words 0 to 11, so word 12 is the first after them and must hold -1.
  EXPECT_EQ(W(table, diag::FIRST_ENTRY + 12), -1);
}

// Word 2 of an entry is its text's offset in the text area and word 3 its length.
TEST_F(DiagnosticTable, AnEmptyTextSitsAtTheEndOfTheTextArea) {
  Add(-1, 0, "abcd", 4);
  Add(-2, 5, "", 0);
  int32_t table = D(rcd::DIAGNOSTICS);
  EXPECT_EQ(W(table, diag::FIRST_ENTRY + 4 + 2), 4);  // offset: the area's length then
  EXPECT_EQ(W(table, diag::FIRST_ENTRY + 4 + 3), 0);
  EXPECT_EQ(Diagnostics()[1].text, "");
}

// A negative length marks the text as deferred, to be taken from the routine's source. Here offset
// 2 selects the source from index 2, "23456789abcdefghij", 18 characters although 25 were asked
// for.
TEST_F(DiagnosticTable, ADeferredTextOfTwentyFiveTakesEighteenBytesFromTheSource) {
  SetText("0123456789abcdefghijklmnopqrstuvwxyz");
  Add(-5, 2, "", -25);
  std::vector<RoutineDiagnostic> d = Diagnostics();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].deferred);
  // Expansion replaces each deferred text with source bytes and clears its deferred mark.
  SPExpandDiagTexts(rc_);
  d = Diagnostics();
  EXPECT_FALSE(d[0].deferred);
  EXPECT_EQ(d[0].text, "23456789abcdefghij");
}

// The source "short text" has 10 characters, so index 6 leaves "text".
TEST_F(DiagnosticTable, ADeferredTextNeverReadsPastTheSource) {
  SetText("short text");
  Add(-5, 6, "", -18);  // 4 characters are left from position 7
  Add(-6, 40, "", -5);  // past the end altogether
  SPExpandDiagTexts(rc_);
  std::vector<RoutineDiagnostic> d = Diagnostics();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].text, "text");
  EXPECT_EQ(d[1].text, "");
  // Even a text with nothing to copy counts as expanded.
  EXPECT_FALSE(d[1].deferred);
}

// The wide form is read from character 1 for 4 characters, and one byte is written per character.
TEST_F(DiagnosticTable, WideTextIsCopiedOneByteACharacter) {
  std::string wide = Wide("xNAMEy");
  wide[3 * 2 + 1] = 0x01;  // a character above 255 becomes 191
  D(rcd::OFFSET) = 0;
  SPAddDiag(rc_, -9, reinterpret_cast<const uint8_t*>(wide.data()), 1, 4, kDiagWide);
  EXPECT_EQ(Diagnostics()[0].text, std::string("N\xBF") + "ME");
}

TEST_F(DiagnosticTable, QualifiedNamesOfBlocksAndObjects) {
  // Creates a symbol of the given kind, inserts it into the table and returns its index.
  auto symbol = [&](const std::string& name, int32_t kind) {
    int32_t status = 0;
    int32_t s = 0;
    SPCrtSym3(status, rc_, s, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), 0, 0, kind, 1);
    SPInsSym3(rc_, s);
    return s;
  };
  int32_t outer = symbol("OUTER", kSymBlockLabel);
  int32_t inner = symbol("INNER", kSymBlockLabel);
  int32_t status = 0;
  NestedBlockPush(status, rc_, outer, 3);
  NestedBlockPush(status, rc_, inner, 17);
  EXPECT_EQ(NestedBlockEntry(rc_, 1), D(rcd::BLOCK_LIST));
  D(rcd::OFFSET) = 99;
  SPDiagBlockName(rc_, -12857);
  // The block-name diagnostic is placed at position 18, from the inner block's 17 plus one, yet
  // the routine's offset is left at 99.
  EXPECT_EQ(D(rcd::OFFSET), 99);
  int32_t schema = symbol("S", kSymSchema);
  int32_t table = symbol("T", kSymTable);
  int32_t column = symbol("C", kSymColumn);
  int32_t q = 0;
  BuildAppend(status, rc_, 41, &W(table, sym::ATTRIBUTES), kAttrAsy, schema, &q);
  // Marks the reference as a qualifier, so the object name is built by following it: column to
  // table (offset 44), then table to schema (offset 41).
  W(q, attr::ASY_KIND) = kRefQualifier;
  BuildAppend(status, rc_, 44, &W(column, sym::ATTRIBUTES), kAttrAsy, table, &q);
  W(q, attr::ASY_KIND) = kRefQualifier;
  SPDiagObjectName(rc_, -12202, column);
  std::vector<RoutineDiagnostic> d = Diagnostics();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].text, "OUTER.INNER");
  EXPECT_EQ(d[0].position, 18);
  EXPECT_EQ(d[1].text, "S.T.C");
  EXPECT_EQ(d[1].position, 42);  // the last qualifier reference that has one
}

}  // namespace
