// The generated SQL texts (generated_texts.h) and their storage as source
// pieces of the catalog.
#include "ddl/generated_texts.h"

#include "ddl/ddl_shared.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"

namespace {

// The timing recorded in the trigger row, matching the "after delete" of the trigger's text.
constexpr int32_t kTimingAfter = 3;

// Names joined by `separator`, each quoted.
std::string QuotedList(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += separator;
    out += QuotedName(names[k]);
  }
  return out;
}

// An empty schema drops the qualifier and its dot, so ("", T) gives "T" in quotes.
std::string Qualified(std::string_view schema, std::string_view name) {
  std::string out;
  if (!schema.empty()) out = QuotedName(schema) + ".";
  return out + QuotedName(name);
}

}  // namespace

// For example, the name a"b becomes "a""b", each embedded quote doubled.
std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string TriggerRowVariable(std::string_view table) {
  if (table.size() == 1) {
    // A letter and "_1" is a name as it stands; any other character
    // ("1", "_", a blank, a quote) makes one only between quotes.
    const char c = table[0];
    const std::string row = std::string(table) + "_1";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? row : QuotedName(row);
  }
  // The trigger declares its own variable cnt: a row variable of that name
  // ("CNT" of a table CNTX) would be declared twice and the trigger would
  // not compile (-12738), so it takes the suffix a one-character name takes.
  const std::string_view row = table.substr(0, table.size() - 1);
  // For a table ORDERS the variable is "ORDER"; for a table CNTX it is "CNT_1".
  return QuotedName(row == "CNT" ? std::string(row) + "_1" : std::string(row));
}

std::string RefTriggerText(const RefTrigger& t, int32_t number) {
  const std::string row = TriggerRowVariable(t.table);
  const std::string referenced = Qualified(t.referenced_schema, t.referenced_table);
  std::string s = "create trigger ";
  s += kGeneratedTriggerPrefix + std::to_string(number);
  s += " after delete on " + referenced;
  s += " referencing old table as old_table  begin atomic declare cnt integer default 0;  "
       "declare a cursor for select ";
  s += QuotedList(t.referenced_columns, ",");
  s += " from old_table; declare " + row + " row as (" + referenced + "(";
  s += QuotedList(t.referenced_columns, ",");
  s += "));open a;l1: loop fetch a into " + row;
  s += "; get diagnostics cnt = row_count;if cnt = 0 then leave l1; end if; ";
  // Action 1 deletes the referencing rows. Actions 2 and 3 update them, setting each key column to
  // null or to its default.
  s += t.action == 1 ? "delete from " : "update ";
  s +=
      QuotedName(t.schema) + "." + QuotedName(t.table) + "{index " + QuotedName(t.constraint) + "}";
  if (t.action == 2 || t.action == 3) {
    s += " set ";
    for (size_t k = 0; k < t.columns.size(); ++k) {
      if (k > 0) s += ",";
      s += QuotedName(t.columns[k]) + (t.action == 2 ? " = null " : " = default ");
    }
  }
  s += " where ";
  // Columns pair by position, up to the shorter list, each referencing column matched to the
  // deleted row's referenced column. The index hint names the foreign key's index.
  for (size_t k = 0; k < t.columns.size() && k < t.referenced_columns.size(); ++k) {
    if (k > 0) s += " and ";
    s += QuotedName(t.columns[k]) + " = " + row + "." + QuotedName(t.referenced_columns[k]);
  }
  s += ";end loop;close a;end ";
  return s;
}

std::string CheckSourceText(std::string_view schema, std::string_view table,
                            std::string_view condition) {
  return "alter table " + QuotedName(schema) + "." + QuotedName(table) + " add check(" +
         std::string(condition) + ")";
}

std::string RebuiltCheckText(std::string_view schema, std::string_view table,
                             std::string_view condition) {
  return "alter table " + QuotedName(schema) + "." + QuotedName(table) + "add check(" +
         std::string(condition) + ")";
}

int32_t StoreSourceText(int32_t* base, int32_t usr, int32_t id, int32_t kind,
                        std::string_view text) {
  // Each character fills the third byte of a three-byte slot, and the first two bytes stay zero,
  // so "ab" becomes 0,0,'a',0,0,'b'. The count passed is in characters, not bytes.
  std::vector<uint8_t> text3(3 * text.size());
  for (size_t k = 0; k < text.size(); ++k) text3[3 * k + 2] = static_cast<uint8_t>(text[k]);
  int32_t pb[2] = {0, usr};
  DDInsSource(base, pb, id, "", 0, kind, text3.data(), static_cast<int32_t>(text.size()));
  return pb[0];
}

void DDGenRefTrigger(int32_t* base, int32_t* pb, const RefTrigger& t, int32_t* number) {
  const int32_t usr = pb[1];
  int32_t id = 0;
  // Statuses go through c, because pb[0] still holds the action until it is read below; pb[0]
  // receives only the final status.
  int32_t c[2] = {0, usr};
  if (DDNewIds(base, c, 1, &id) != 0) {
    pb[0] = c[0];
    return;
  }
  RefTrigger trigger = t;
  trigger.action = pb[0];
  const std::string text = RefTriggerText(trigger, id);
  if (int32_t rc = StoreSourceText(base, usr, id, kSourceRoutine, text); rc != 0) {
    pb[0] = rc;
    return;
  }
  DDTriggerDef d;
  d.id = id;
  d.table_id = t.referenced_id;
  d.event = kEventDelete;
  d.timing = kTimingAfter;
  // The foreign key's id, stored as the row's value, links the trigger to that key.
  d.value = t.constraint_id;
  // The trigger reads the deleted rows: the change passes it its old table.
  d.old_name = "OLD_TABLE";
  // The length of "OLD_TABLE", which has nine characters.
  d.old_length = 9;
  DDInsTrigger(base, c, d);
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  // The same id numbers the trigger's name, its source text, its trigger row and its object, and
  // the object is placed in the referenced table's schema.
  const std::string name = kGeneratedTriggerPrefix + std::to_string(id);
  DDInsObject(base, c, id, kObjectGenerated, t.referenced_schema.data(),
              static_cast<int32_t>(t.referenced_schema.size()), name.data(),
              static_cast<int32_t>(name.size()));
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  *number = id;
  pb[0] = 0;
}
