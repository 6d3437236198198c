// A check constraint added to a table that is there already: by an
// alteration (ALTER TABLE ... ADD CHECK, whose work area gives the number
// and the table's names), or outside one (the checks of a dropped domain
// moved into checks of the tables whose columns were of it: one number
// taken here, the table's names read by its id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DDAddedCheck {
  int32_t table_id = 0;
  // The name written, or empty: "SQL_TABLE_CHECK_" and the number.
  std::string name;
  // The condition as text, one byte a character.
  std::string condition;
  // Inside an alteration: the number it reserved, the table's schema and
  // name. A number of 0 is the mode outside an alteration, which sets all
  // three.
  int32_t number = 0;
  std::string schema, table;
};

// DDAltAddCheck: the check's object (CONSTRAINT in the table's schema), its
// check row with the condition, and a condition over 400 characters as
// source text of kind CHECK. 0 done (the check's id is `number`); 2 the
// name is a constraint of the schema already; -19007 when the table of the
// id is not there (outside an alteration); other statuses as the
// dictionary gives them.
int32_t DDAltAddCheck(int32_t* base, int32_t usr, DDAddedCheck* check);

// DDGenCheckText: a check added outside an alteration (DDAltAddCheck) and
// its text as its definition's text: alter table "S"."T"add check(...).
// The statuses of DDAltAddCheck; the tree is the caller's to store.
int32_t DDGenCheckText(int32_t* base, int32_t usr, DDAddedCheck* check);

// A check's row (a table's check, or a domain's when `domain`) with its
// condition `text3` of `characters` three-byte characters: the row keeps
// the first 400; a longer condition is also the check's source text of
// kind CHECK, whole, in pieces of 800. The dictionary's statuses (2: the
// row is there).
int32_t DDWriteCheckRow(int32_t* base, int32_t usr, int32_t id, int32_t owner, bool domain,
                        const uint8_t* text3, int32_t characters);

// A check's whole condition as text: its source text when the row's is cut
// at 400 characters, else the row's. 1 when the check has no row.
int32_t DDReadCheckText(int32_t* base, int32_t usr, int32_t id, std::string* text);

// DDQuoteNames: `text` copied token by token, every token of the
// placeholder `placeholder` (a word, outside literals and quoted names, in
// any case) written as `name`, a quoted identifier: a domain's check, whose
// placeholder is VALUE, as a check of a column of the domain.
std::string DDQuoteNames(std::string_view text, std::string_view placeholder,
                         std::string_view name);

// Whether a check's condition `text` names column `column` (its name as
// stored): a plain word whose upper-case form is the name, or a quoted
// name that is the name, outside literals, and not a function's or a
// type's name (before "(" or a literal).
bool DDConditionNamesColumn(std::string_view text, std::string_view column);

// The checks of table `table` whose conditions name column `column` (the
// table's own columns have no usage rows: a table is no user of itself).
// 0; -19007 for a check without its row; other statuses as the
// dictionary gives them.
int32_t DDChecksNamingColumn(int32_t* base, int32_t usr, int32_t table, std::string_view column,
                             std::vector<int32_t>* checks);

struct SqlCompileCtx;
// A use the printing of a check's condition listed in the compile context:
// a column of a table (its name), a domain or a routine.
struct DDCheckUse {
  int32_t id, kind;
  std::string column;
};
// The uses the last printing listed, read before the context's list is
// put back.
std::vector<DDCheckUse> DDCheckUseList(SqlCompileCtx* ctx);
// The usage rows of check `id` of table `table`: one for each of `uses`
// but the table's own columns, the definer's privilege on each tested by
// DDRegUsage. 0; kCheckUseRefused, the object's id in *refused, when the
// definer may not use it; other statuses as the dictionary gives them.
inline constexpr int32_t kCheckUseRefused = 2;
int32_t DDCheckUsages(int32_t* base, int32_t usr, int32_t table, int32_t id,
                      const std::vector<DDCheckUse>& uses, int32_t* refused);
