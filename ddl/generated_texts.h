// SQL texts the system writes into the catalog: the trigger that carries
// out a foreign key's referential action on the referenced table, and the
// source text of a check constraint, an ALTER TABLE that would add it.
// Names stand in them as quoted identifiers; a stored text is cut into
// source pieces of 800 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kGeneratedTriggerPrefix[] = "SQL_SYSTEM_GENERATED_TRIGGER_";
inline constexpr int32_t kObjectGenerated = 20;
inline constexpr int32_t kSourceRoutine = 1, kSourceCheck = 3, kSourceDefault = 4, kSourcePathText = 5;

// A double quote, the name with each double quote doubled, a double quote.
std::string QuotedName(std::string_view name);

// What the trigger of a foreign key's delete action knows.
struct RefTrigger {
  int32_t action = 1;         // 1 CASCADE (delete), 2 SET NULL, 3 SET DEFAULT
  std::string schema, table;  // the referencing table
  int32_t table_id = 0;
  std::vector<std::string> columns;                 // its key columns, in key order
  std::string referenced_schema, referenced_table;  // the schema may be empty
  int32_t referenced_id = 0;
  std::vector<std::string> referenced_columns;
  std::string constraint;  // the foreign key's name, its index's too
  int32_t constraint_id = 0;
};

// The trigger's text for trigger number `number`.
std::string RefTriggerText(const RefTrigger& t, int32_t number);
// The name of the row variable of the trigger's loop: a one-character
// table name and "_1", else the name but its last character, quoted.
std::string TriggerRowVariable(std::string_view table);

// The source text CREATE TABLE stores for a check, and the one rebuilt
// from the catalog (no blank before "add check(").
std::string CheckSourceText(std::string_view schema, std::string_view table,
                            std::string_view condition);
std::string RebuiltCheckText(std::string_view schema, std::string_view table,
                             std::string_view condition);

// Stores `text` (one byte a character) as source text of `kind` of object
// `id`, converted to three-byte characters, in pieces of 800; the status.
int32_t StoreSourceText(int32_t* base, int32_t usr, int32_t id, int32_t kind,
                        std::string_view text);

// DDGenRefTrigger: the trigger of the action (pb[0] on entry: 1, 2 or 3):
// a new trigger number, its text as source pieces, its trigger row (AFTER
// DELETE of the referenced table, the foreign key's id as its value) and
// its object (GENERATED, in the referenced table's schema). The first
// failing step's status; *number the trigger's number.
void DDGenRefTrigger(int32_t* base, int32_t* pb, const RefTrigger& t, int32_t* number);
