// The generated texts word for word: the referential-action trigger of
// each action, its row variable, quoting, and the two forms of a check's
// source text.
#include "ddl/generated_texts.h"

#include <gtest/gtest.h>

#include "ddl/table_checks.h"

namespace {

RefTrigger ChildOfParent(int32_t action) {
  RefTrigger t;
  t.action = action;
  t.schema = "S";
  t.table = "CHILD";
  t.columns = {"C1"};
  t.referenced_schema = "S";
  t.referenced_table = "PARENT";
  t.referenced_columns = {"ID"};
  t.constraint = "I";
  return t;
}

TEST(GeneratedTextsTest, CascadeTriggerOfAForeignKeyWordForWord) {
  EXPECT_EQ(RefTriggerText(ChildOfParent(1), 417),
            "create trigger SQL_SYSTEM_GENERATED_TRIGGER_417 after delete on \"S\".\"PARENT\" "
            "referencing old table as old_table  begin atomic declare cnt integer default 0;  "
            "declare a cursor for select \"ID\" from old_table; declare \"CHIL\" row as "
            "(\"S\".\"PARENT\"(\"ID\"));open a;l1: loop fetch a into \"CHIL\"; get diagnostics "
            "cnt = row_count;if cnt = 0 then leave l1; end if; delete from "
            "\"S\".\"CHILD\"{index \"I\"} where \"C1\" = \"CHIL\".\"ID\";end loop;close a;end ");
}

TEST(GeneratedTextsTest, SetNullAndSetDefaultOverTwoColumns) {
  RefTrigger t = ChildOfParent(2);
  t.table = "X";
  t.columns = {"A", "B"};
  t.referenced_schema = "";
  t.referenced_columns = {"K1", "K2"};
  const std::string text = RefTriggerText(t, 9);
  EXPECT_NE(text.find("after delete on \"PARENT\" referencing"), std::string::npos) << text;
  EXPECT_NE(text.find("select \"K1\",\"K2\" from old_table; declare X_1 row as "
                      "(\"PARENT\"(\"K1\",\"K2\"));open a;"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("end if; update \"S\".\"X\"{index \"I\"} set \"A\" = null ,\"B\" = null  "
                      "where \"A\" = X_1.\"K1\" and \"B\" = X_1.\"K2\";end loop;close a;end "),
            std::string::npos)
      << text;
  t.action = 3;
  EXPECT_NE(RefTriggerText(t, 9).find(" set \"A\" = default ,\"B\" = default  where "),
            std::string::npos);
}

TEST(GeneratedTextsTest, NamesAreQuotedWithTheirQuotesDoubled) {
  EXPECT_EQ(QuotedName("A\"B"), "\"A\"\"B\"");
  EXPECT_EQ(TriggerRowVariable("X"), "X_1");
  EXPECT_EQ(TriggerRowVariable("1"), "\"1_1\"");
  EXPECT_EQ(TriggerRowVariable("\""), "\"\"\"_1\"");
  EXPECT_EQ(TriggerRowVariable("TAB\"X"), "\"TAB\"\"\"");
  // The trigger's own variable cnt is not taken again; a lower-case quoted
  // name is another identifier.
  EXPECT_EQ(TriggerRowVariable("CNTX"), "\"CNT_1\"");
  EXPECT_EQ(TriggerRowVariable("cntx"), "\"cnt\"");
  RefTrigger t = ChildOfParent(1);
  t.columns = {"C\"1"};
  EXPECT_NE(RefTriggerText(t, 1).find("where \"C\"\"1\" = "), std::string::npos);
}

TEST(GeneratedTextsTest, CheckTextsOfCreateTableAndOfTheRebuild) {
  EXPECT_EQ(CheckSourceText("S", "T", "\"A\" > 0"), "alter table \"S\".\"T\" add check(\"A\" > 0)");
  EXPECT_EQ(RebuiltCheckText("S", "T", "\"A\" > 0"), "alter table \"S\".\"T\"add check(\"A\" > 0)");
}

// Whether a check's condition names a column: its name as a plain word in
// any case, or quoted exactly, wherever a column can stand; not inside a
// literal or another quoted name, not a function's or a type's name, not a
// longer word.
TEST(GeneratedTextsTest, AConditionNamesAColumnWhereAColumnStands) {
  const struct {
    const char* condition;
    const char* column;
    bool named;
  } cases[] = {
      {"A > 0", "A", true},
      {"b > a", "A", true},
      {"T.A BETWEEN 1 AND 2", "A", true},
      {"(A)>0", "A", true},
      {"\"a\" <> 7", "A", false},
      {"\"a\" <> 7", "a", true},
      {"a <> 7", "a", false},
      {"\"A\"\"B\" = 1", "A\"B", true},
      {"S <> 'A'", "A", false},
      {"S <> 'it''s A'", "A", false},
      {"AB > 0 AND A_1 < 2", "A", false},
      {"ABS(B) > 0", "ABS", false},
      {"ABS (B) > 0", "ABS", false},
      {"D > DATE '2001-02-03'", "DATE", false},
      {"DATE > D", "DATE", true},
      {"1E5 > B", "E5", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DDConditionNamesColumn(c.condition, c.column), c.named)
        << c.condition << " / " << c.column;
}

}  // namespace
