// A check constraint added to a table that is there already: by an
// alteration (ALTER TABLE ... ADD CHECK, whose work area gives the number
// and the table's names), or outside one (the checks of a dropped domain
// moved into checks of the tables whose columns were of it: one number
// taken here, the table's names read by its id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// `text` with every word VALUE (outside literals and quoted names, in any
// case) replaced by `column` as a quoted identifier: a domain's check as a
// check of a column of the domain.
std::string ValueAsColumn(std::string_view text, std::string_view column);
