// The entry types' table against the rewriting's classes: an entry of every
// type the table holds falls into the class its line gives, and the names
// are those the parser's and the rewriting's code write.
#include "routines/entry_types.h"

#include <string>

#include "routines/tests/parse_tree_support.h"

namespace {

class EntryTypes : public TreeTest {};

TEST_F(EntryTypes, EveryTypeFallsIntoTheClassOfItsLine) {
  int32_t held = 0;
  for (int32_t type = 2; type <= kPteTypeLast; ++type) {
    SCOPED_TRACE(type);
    const int32_t e = E(type);
    ASSERT_NE(e, 0);
    if (std::string(PteTypeName(type)) != "?") {
      ++held;
      EXPECT_EQ(ExpressionClass(rc_, e), PteTypeClass(type));
    } else {
      EXPECT_EQ(PteTypeClass(type), 0);
    }
    FreeEntryTree(rc_, e);
  }
  EXPECT_EQ(held, kPteTypeLast - 1);  // 2 to 185: every type has its line
  // A reference is a temporary's or another symbol's.
  EXPECT_EQ(PteTypeClass(kPteReference), kExprReference);
  const int32_t x = Ref("X");
  EXPECT_EQ(ExpressionClass(rc_, x), kExprReference);
  FreeEntryTree(rc_, x);
  EXPECT_EQ(ExpressionClass(rc_, 0), kExprNone);
}

TEST_F(EntryTypes, NamesAndNumbersAgree) {
  struct Case {
    int32_t type;
    const char* name;
  };
  const Case cases[] = {
      {kPteReference, "Reference"},
      {kPteLess, "Less"},
      {kPteExists, "Exists"},
      {kPteAbs, "Abs"},
      {kPteCastTo, "CastTo"},
      {kPteWeek, "Week"},
      {kPteCurrentPath, "CurrentPath"},
      {kPteRowCount, "RowCount"},
      {kPteInsert, "Insert"},
      {kPteClose, "Close"},
      {kPteSignal, "Signal"},
      {kPteRow, "Row"},
      {kPteLoopExitMarker, "LoopExitMarker"},
  };
  for (const Case& c : cases) EXPECT_STREQ(PteTypeName(c.type), c.name);
  EXPECT_EQ(kPteInsert, 136);
  EXPECT_EQ(kPteClose, 146);
  EXPECT_EQ(kPteLoopExitMarker, 185);
  EXPECT_STREQ(PteTypeName(0), "?");
  EXPECT_STREQ(PteTypeName(186), "?");
  EXPECT_STREQ(PteTypeName(-1), "?");
}

}  // namespace
