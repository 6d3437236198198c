// The rules a catalog definition must keep before anything is generated:
// every byte of a row in exactly one column, ascending without gap; the key
// ending on a column boundary; index lengths derived from the key columns
// agreeing with any stated ones; object numbers unique; description lists
// within the loader's 1250 words; message lines within 80 characters.
#include <map>
#include <set>

#include "platform/sql_limits.h"
#include "tools/dictgen/catalog_model.h"

namespace dictgen {
namespace {

// Searches by exact name and returns the first match, or nullptr when the table has no such
// column. After CheckColumns has rejected duplicate names, there is only one possible match.
const Column* FindColumn(const Table& table, const std::string& name) {
  for (const Column& c : table.columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Sets both the place and the text of *error and always returns false, so a check can end with
// return Fail(...).
bool Fail(DefError* error, const Where& where, const std::string& message) {
  error->where = where;
  error->message = message;
  return false;
}

std::string Named(const Table& t, const std::string& column) {
  return "table " + std::to_string(t.number) + " column " + column;
}

// Walks the columns in their listed order and keeps next as the byte where the following column
// must start. Each column must start exactly there, so the columns tile the record from byte 0
// without gap or overlap. Example: an int at 0 (7 bytes) followed by a char 10 at 7 (11 bytes)
// leaves next at 18, which must then equal the record length.
bool CheckColumns(const Table& t, DefError* error) {
  std::set<std::string> names;
  int32_t next = 0;
  bool key_on_boundary = false;
  bool trailing_on_boundary = t.trailing_start == 0;
  for (const Column& c : t.columns) {
    if (!names.insert(c.name).second)
      return Fail(error, c.where, Named(t, c.name) + ": name defined twice");
    // For a gap the message names the last byte already covered (next 18 and offset 20 give byte
    // 17). For an overlap it names the column's own start.
    if (c.offset != next)
      return Fail(error, c.where,
                  Named(t, c.name) + ": starts at " + std::to_string(c.offset) +
                      (c.offset > next ? ", leaving a gap after byte " : ", overlapping byte ") +
                      std::to_string(c.offset > next ? next - 1 : c.offset));
    if (c.offset == t.trailing_start) trailing_on_boundary = true;
    next = c.offset + FormWidth(c.form, c.length);
    if (next > t.record_length)
      return Fail(error, c.where,
                  Named(t, c.name) + ": ends at byte " + std::to_string(next) +
                      ", past the record length " + std::to_string(t.record_length));
    // The key must end where some column ends. In the example above, key length 7 matches the int
    // ending at 7, while 10 would fall inside the char column.
    if (next == t.key_length) key_on_boundary = true;
  }
  if (next != t.record_length)
    return Fail(error, t.where,
                "table " + std::to_string(t.number) + ": columns cover " + std::to_string(next) +
                    " bytes of a record of " + std::to_string(t.record_length));
  if (!key_on_boundary)
    return Fail(error, t.where,
                "table " + std::to_string(t.number) + ": key of " + std::to_string(t.key_length) +
                    " bytes does not end on a column boundary");
  // A trailing part is accepted only at a column start that is not before the end of the key. A
  // start equal to the key length is allowed, and 0 means there is no trailing part.
  if (!trailing_on_boundary || t.trailing_start < 0 ||
      (t.trailing_start != 0 && t.trailing_start < t.key_length))
    return Fail(error, t.where,
                "table " + std::to_string(t.number) + ": trailing part " +
                    std::to_string(t.trailing_start) + " is no column start behind the key");
  return true;
}

// Each key column must name an existing column and appear only once in its index. The derived
// lengths are compared only after that, because they skip unknown names.
bool CheckIndexes(const Table& t, DefError* error) {
  for (const Index& ix : t.indexes) {
    std::set<std::string> seen;
    for (const std::string& k : ix.key_columns) {
      if (!FindColumn(t, k)) return Fail(error, ix.where, Named(t, k) + ": no such column");
      if (!seen.insert(k).second)
        return Fail(error, ix.where,
                    Named(t, k) + ": key column twice in index " + std::to_string(ix.number));
    }
    const int32_t key = DerivedKeyLength(t, ix), entry = DerivedEntryLength(t, ix);
    // Stated lengths are optional: a negative stated_key skips the comparison. Otherwise the
    // stated key and the stated entry must both equal the derived values.
    if (ix.stated_key >= 0 && (ix.stated_key != key || ix.stated_entry != entry))
      return Fail(error, ix.where,
                  "index " + std::to_string(ix.number) + ": stated key " +
                      std::to_string(ix.stated_key) + " entry " + std::to_string(ix.stated_entry) +
                      " but its columns give key " + std::to_string(key) + " entry " +
                      std::to_string(entry));
  }
  return true;
}

// Source ids must be unique. A message must belong to a listed source, and its number need only be
// unique within that source, so message 5 may exist under two sources.
bool CheckMessages(const Catalog& catalog, DefError* error) {
  std::set<int32_t> sources;
  for (const Source& s : catalog.sources) {
    if (!sources.insert(s.id).second) return Fail(error, s.where, "source defined twice");
    if (s.name.size() > 20) return Fail(error, s.where, "source name over 20 characters");
  }
  std::set<std::pair<int32_t, int32_t>> numbers;
  for (const Message& m : catalog.messages) {
    if (!sources.count(m.source)) return Fail(error, m.where, "message of an undefined source");
    if (!numbers.insert({m.source, m.number}).second)
      return Fail(error, m.where, "message " + std::to_string(m.number) + " defined twice");
    if (m.severity < 1 || m.severity > 8) return Fail(error, m.where, "severity outside 1 to 8");
    for (const std::string& l : m.lines)
      if (l.size() > 80 || l.empty())
        return Fail(error, m.where, "a message line must hold 1 to 80 characters");
  }
  return true;
}

}  // namespace

// Adds the width of each listed key column to the table's key length; a name that matches no
// column adds nothing. Example: key 7 plus an int key column (7) and a char 10 key column (11)
// gives 25.
int32_t DerivedKeyLength(const Table& table, const Index& index) {
  int32_t sum = table.key_length;
  for (const std::string& k : index.key_columns)
    if (const Column* c = FindColumn(table, k)) sum += FormWidth(c->form, c->length);
  return sum;
}

// Adds the trailing part (record length minus its start) to the key length. With record 40 and
// trailing start 30, the 25 above becomes 35; with no trailing part both lengths are equal.
int32_t DerivedEntryLength(const Table& table, const Index& index) {
  const int32_t trailing =
      table.trailing_start != 0 ? table.record_length - table.trailing_start : 0;
  return DerivedKeyLength(table, index) + trailing;
}

// Builds 9 header words, then for each index: 11 head words, a triple per key column, one triple
// for the table key, one triple for any trailing part, and a -1. A final -1 follows all the
// indexes. One index of two key columns plus a trailing part gives 9 + 11 + 6 + 3 + 3 + 1 + 1 = 34
// words.
std::vector<int32_t> DescriptionList(const Table& t) {
  // Header: primary key, number, logical id 1, a table, key and record
  // length, 3, word 7 (0), the table's constraint id.
  std::vector<int32_t> w = {1, t.number,       1, 1, t.key_length, t.record_length, 3,
                            0, t.constraint_id};
  for (const Index& ix : t.indexes) {
    // parts counts the key columns, the table key and any trailing part. Two key columns with a
    // trailing part give 4, so the head's last word is 3 * 4 + 2 = 14.
    const int32_t parts =
        static_cast<int32_t>(ix.key_columns.size()) + 1 + (t.trailing_start != 0 ? 1 : 0);
    // Dirty flag 0 and the index's own number as its constraint id, as the
    // table description loader gives them for catalog rows.
    const int32_t head[] = {
        ix.kind,   ix.number,    1, 2, DerivedKeyLength(t, ix), DerivedEntryLength(t, ix), 0, 0, 0,
        ix.number, 3 * parts + 2};
    w.insert(w.end(), std::begin(head), std::end(head));
    for (const std::string& k : ix.key_columns) {
      // c is used without a null test, so the list may only be built for a table whose index
      // columns all exist. CheckCatalog runs CheckIndexes before it calls this.
      const Column* c = FindColumn(t, k);
      w.insert(w.end(), {c->offset, FormWidth(c->form, c->length), 0});
    }
    // The last word of each triple tags the part: 0 for a key column, 1 for the table key starting
    // at byte 0, and 2 for the trailing part.
    w.insert(w.end(), {0, t.key_length, 1});
    if (t.trailing_start != 0)
      w.insert(w.end(), {t.trailing_start, t.record_length - t.trailing_start, 2});
    w.push_back(-1);
  }
  w.push_back(-1);
  return w;
}

// Stops at the first broken rule. The order is: version and main schema, the further schemas, then
// table by table its ids, name, schema, rows, lengths, index ids, columns, indexes and description
// size, and the messages last.
bool CheckCatalog(const Catalog& catalog, DefError* error) {
  if (catalog.version.size() != 8)
    return Fail(error, catalog.version_where, "the catalog version must have 8 characters");
  if (catalog.schema_name.empty() || catalog.schema_id <= 0)
    return Fail(error, catalog.version_where, "no schema line");
  // Tables, indexes and constraints are objects of one id space.
  std::map<int32_t, Where> ids;
  // Schemas, tables, constraints and indexes share one id space. claim rejects a number of zero or
  // below, and a number already taken, naming the line where it was first used.
  auto claim = [&](int32_t id, const Where& where, const std::string& what) {
    if (id <= 0) return Fail(error, where, what + ": number must be positive");
    auto [it, fresh] = ids.emplace(id, where);
    if (!fresh)
      return Fail(error, where,
                  what + ": number " + std::to_string(id) + " already used at line " +
                      std::to_string(it->second.line));
    return true;
  };
  if (!claim(catalog.schema_id, catalog.version_where, "schema " + catalog.schema_name))
    return false;
  std::set<std::string> schemas = {catalog.schema_name};
  for (const Schema& s : catalog.other_schemas) {
    if (!claim(s.id, s.where, "schema " + s.name)) return false;
    if (!schemas.insert(s.name).second) return Fail(error, s.where, "schema " + s.name + " twice");
  }
  std::set<std::string> names;
  for (const Table& t : catalog.tables) {
    const std::string what = "table " + std::to_string(t.number);
    if (!claim(t.number, t.where, what) || !claim(t.constraint_id, t.where, what + " constraint"))
      return false;
    if (!names.insert(t.name).second) return Fail(error, t.where, what + ": name used twice");
    // A table's own schema is optional. When given, it must be one of the further schema lines,
    // never the main schema by name.
    if (!t.schema.empty() && (t.schema == catalog.schema_name || !schemas.count(t.schema)))
      return Fail(error, t.where, what + ": schema " + t.schema + " is not a further schema line");
    for (const TableRow& row : t.rows)
      if (row.values.size() != t.columns.size())
        return Fail(error, row.where, what + ": a row needs one value a column");
    if (t.key_length <= 0 || t.record_length < t.key_length)
      return Fail(error, t.where, what + ": key and record length out of order");
    // The databank kernel creates no record longer; the bound also keeps
    // every sum of offsets and widths below within 32 bits.
    if (t.record_length > kSqlMaxRecordBytes)
      return Fail(error, t.where,
                  what + ": record length over " + std::to_string(kSqlMaxRecordBytes));
    for (const Index& ix : t.indexes)
      if (!claim(ix.number, ix.where, "index " + std::to_string(ix.number))) return false;
    if (!CheckColumns(t, error) || !CheckIndexes(t, error)) return false;
    const std::size_t words = DescriptionList(t).size();
    if (words > kDescriptionWordLimit)
      return Fail(error, t.where,
                  what + ": description of " + std::to_string(words) + " words, over " +
                      std::to_string(kDescriptionWordLimit));
  }
  return CheckMessages(catalog, error);
}

}  // namespace dictgen
