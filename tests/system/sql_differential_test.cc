// Differential SQL: random tables of integers, decimals, fixed and varying
// characters, national strings, dates, times and time stamps, with nulls,
// filled with the same random rows in harbound (over a real TCP/IP
// session) and in an in-memory SQLite; then random queries (joins,
// grouping, subqueries, set operations, DISTINCT, ORDER BY) run on both
// and their outcomes compared by the rules of
// server/testing/sqlite_reference.h. The README lists what the generator
// keeps clear of, and why. Against PostgreSQL 15 (postgres_reference.h)
// the generator also writes what SQLite cannot answer: quantified
// comparisons and any LIKE pattern over fixed-length characters.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "server/testing/sqlite_reference.h"
#include "tests/system/postgres_reference.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;

enum class DiffKind {
  kInteger,
  kDecimal,
  kChar,
  kVarchar,
  kNchar,
  kNvarchar,
  kDate,
  kTime,
  kStamp
};

// Kinds that compare with each other: numbers, characters (national ones
// among them), dates, times, time stamps.
int Family(DiffKind k) {
  switch (k) {
    case DiffKind::kInteger:
    case DiffKind::kDecimal:
      return 0;
    case DiffKind::kDate:
      return 2;
    case DiffKind::kTime:
      return 3;
    case DiffKind::kStamp:
      return 4;
    default:
      return 1;
  }
}

struct DiffColumn {
  std::string name;
  DiffKind kind;
  int length = 0;  // characters, or a decimal's digits
  int scale = 0;
};

struct DiffTable {
  std::string name;
  std::vector<DiffColumn> columns;  // the first is the key K
};

// The text SQLite runs for a statement of harbound's: the keyword of a
// date, time or time stamp literal and the N of a national one left out
// (SQLite keeps them as text, in the form harbound writes them), and the
// ORDER BY's nulls placed where harbound places them.
std::string SqliteDialect(const std::string& sql) {
  std::string out;
  bool quoted = false;
  for (size_t k = 0; k < sql.size(); ++k) {
    const char c = sql[k];
    if (c == '\'') quoted = !quoted;
    if (!quoted && (k == 0 || !std::isalnum(static_cast<unsigned char>(sql[k - 1])))) {
      bool skipped = false;
      for (const char* word : {"TIMESTAMP '", "DATE '", "TIME '", "N'"}) {
        const size_t n = std::strlen(word);
        if (sql.compare(k, n, word) == 0) {
          k += n - 2;  // to the character before the quote
          skipped = true;
          break;
        }
      }
      if (skipped) continue;
    }
    out += c;
  }
  return SqliteReference::OrderedText(out);
}

class DiffGenerator {
 public:
  // `sql_rules`: the other side pads fixed-length characters and knows
  // quantified comparisons (PostgreSQL; SQLite does neither).
  explicit DiffGenerator(uint32_t seed, bool sql_rules = false)
      : random_(seed), sql_rules_(sql_rules) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <typename T>
  const T& PickOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  // Two or three tables: the key K, then a column of every kind and up to
  // three more, in random order, of random sizes.
  void MakeTables() {
    const int count = 2 + Pick(2);
    for (int t = 0; t < count; ++t) {
      DiffTable table{"DF_T" + std::to_string(t + 1), {{"K", DiffKind::kInteger}}};
      std::vector<DiffKind> kinds;
      for (int k = 0; k < 9; ++k) kinds.push_back(static_cast<DiffKind>(k));
      for (int n = Pick(4); n > 0; --n) kinds.push_back(static_cast<DiffKind>(Pick(9)));
      std::shuffle(kinds.begin(), kinds.end(), random_);
      for (size_t n = 0; n < kinds.size(); ++n) {
        DiffColumn c{std::string(1, "ABCDEFGHIJLMN"[n]), kinds[n]};
        if (c.kind == DiffKind::kDecimal) {
          c.scale = Pick(4);
          c.length = c.scale + 3 + Pick(8);
        } else if (Family(c.kind) == 1) {
          c.length = 3 + Pick(6);
        }
        table.columns.push_back(c);
      }
      tables_.push_back(table);
    }
  }
  const std::vector<DiffTable>& tables() const { return tables_; }

  // Against PostgreSQL: secondary indexes on an INTEGER, a DECIMAL and a
  // VARCHAR column of each table (where it has one), so that the plans
  // read along them; and how many rows each table gets, the last one
  // empty now and then.
  std::vector<std::string> Indexes(const DiffTable& t) {
    std::vector<std::string> out;
    if (!sql_rules_) return out;
    int n = 0;
    for (DiffKind kind : {DiffKind::kInteger, DiffKind::kDecimal, DiffKind::kVarchar}) {
      for (size_t c = 1; c < t.columns.size(); ++c) {
        if (t.columns[c].kind != kind) continue;
        out.push_back("CREATE INDEX " + t.name + "_X" + std::to_string(++n) + " ON " + t.name +
                      " (" + t.columns[c].name + ")");
        break;
      }
    }
    return out;
  }
  int RowCount(const DiffTable& t) {
    if (sql_rules_ && &t == &tables_.back() && Chance(25)) return 0;
    return 20 + Pick(30);
  }

  static std::string HarboundType(const DiffColumn& c) {
    const std::string n = std::to_string(c.length);
    switch (c.kind) {
      case DiffKind::kInteger:
        return "INTEGER";
      case DiffKind::kDecimal:
        return "DECIMAL(" + n + "," + std::to_string(c.scale) + ")";
      case DiffKind::kChar:
        return "CHAR(" + n + ")";
      case DiffKind::kVarchar:
        return "VARCHAR(" + n + ")";
      case DiffKind::kNchar:
        return "NCHAR(" + n + ")";
      case DiffKind::kNvarchar:
        return "NCHAR VARYING(" + n + ")";
      case DiffKind::kDate:
        return "DATE";
      case DiffKind::kTime:
        return "TIME";
      case DiffKind::kStamp:
        return "TIMESTAMP";
    }
    return "";
  }
  // SQLite keeps decimals as doubles and every character, date and time
  // value as its text.
  static std::string SqliteType(const DiffColumn& c) {
    return c.kind == DiffKind::kInteger   ? "INTEGER"
           : c.kind == DiffKind::kDecimal ? "REAL"
                                          : "TEXT";
  }
  static std::string Create(const DiffTable& t, bool harbound) {
    std::string sql = "CREATE TABLE " + t.name + " (";
    for (const DiffColumn& c : t.columns)
      sql += c.name + " " + (harbound ? HarboundType(c) : SqliteType(c)) +
             (&c == &t.columns[0] ? " NOT NULL" : "") + ", ";
    return sql + "PRIMARY KEY (K))";
  }

  // A value of the column's kind that fits it: few values of each kind,
  // so that joins, groups and IN lists meet.
  std::string Literal(const DiffColumn& c) {
    static const std::vector<std::string> kTexts = {"a",   "ab", "abc", "b", "ba",
                                                    "bab", "AB", "a b", "x"};
    static const std::vector<std::string> kDates = {"1999-12-31", "2000-01-01", "2000-02-29",
                                                    "2023-06-15", "2024-02-29", "2024-03-01"};
    static const std::vector<std::string> kTimes = {"00:00:00", "08:30:00", "12:00:01", "12:30:15",
                                                    "23:59:59"};
    switch (c.kind) {
      case DiffKind::kInteger:
        return std::to_string(Pick(11) - 5);
      case DiffKind::kDecimal: {
        // Eighths, so that SQLite's doubles hold each value and sum exactly.
        static const char* const kFractions[][4] = {{"", "", "", ""},
                                                    {"5", "0", "5", "0"},
                                                    {"25", "5", "75", "0"},
                                                    {"125", "5", "875", "25"}};
        const int whole = Pick(21) - 10;
        const std::string fraction = kFractions[c.scale][Pick(4)];
        std::string text =
            std::to_string(std::abs(whole)) + (fraction.empty() ? "" : "." + fraction);
        return (whole < 0 || (whole == 0 && Chance(20) && !fraction.empty()) ? "-" : "") + text;
      }
      case DiffKind::kChar:
      case DiffKind::kVarchar:
        return "'" + PickOf(kTexts) + "'";
      case DiffKind::kNchar:
      case DiffKind::kNvarchar:
        return "N'" + PickOf(kTexts) + "'";
      case DiffKind::kDate:
        return "DATE '" + PickOf(kDates) + "'";
      case DiffKind::kTime:
        return "TIME '" + PickOf(kTimes) + "'";
      case DiffKind::kStamp:
        // A TIMESTAMP column keeps six fraction digits, and SQLite compares
        // the texts.
        return "TIMESTAMP '" + PickOf(kDates) + " " + PickOf(kTimes) +
               (Chance(20) ? ".500000'" : ".000000'");
    }
    return "NULL";
  }

  std::string Insert(const DiffTable& t, int key) {
    std::string names, values;
    for (const DiffColumn& c : t.columns) {
      names += (names.empty() ? "" : ", ") + c.name;
      const std::string v = &c == &t.columns[0] ? std::to_string(key)
                            : Chance(15)        ? "NULL"
                                                : Literal(c);
      values += (values.empty() ? "" : ", ") + v;
    }
    return "INSERT INTO " + t.name + " (" + names + ") VALUES (" + values + ")";
  }

  // A column of `t` (not its key when `key` is false), of family `family`
  // when it is 0 or more.
  const DiffColumn* ColumnOf(const DiffTable& t, int family = -1, bool key = true) {
    std::vector<const DiffColumn*> found;
    for (const DiffColumn& c : t.columns)
      if ((family < 0 || Family(c.kind) == family) && (key || &c != &t.columns[0]))
        found.push_back(&c);
    return found.empty() ? nullptr : PickOf(found);
  }

  // One table of the query under its alias.
  struct Source {
    const DiffTable* table;
    std::string alias;
  };

  // A condition over the sources' columns.
  std::string Condition(const std::vector<Source>& from, int depth) {
    const Source& s = PickOf(from);
    const DiffColumn& c = *ColumnOf(*s.table);
    const std::string name = s.alias + "." + c.name;
    static const std::vector<std::string> kOps = {"=", "<>", "<", "<=", ">", ">="};
    switch (depth > 2 ? Pick(6) : Pick(11)) {
      case 0:
      case 1: {
        // Another column of the family now and then, of any source.
        const Source& o = PickOf(from);
        if (const DiffColumn* other = ColumnOf(*o.table, Family(c.kind)); other && Chance(30))
          return name + " " + PickOf(kOps) + " " + o.alias + "." + other->name;
        if (Family(c.kind) == 0 && Chance(25))
          return Arithmetic(s) + " " + PickOf(kOps) + " " + Literal(c);
        return name + " " + PickOf(kOps) + " " + Literal(c);
      }
      case 2:
        return name + (Chance(25) ? " NOT" : "") + " BETWEEN " + Literal(c) + " AND " + Literal(c);
      case 3: {
        std::string list = Literal(c);
        for (int n = Pick(4); n > 0; --n) list += ", " + (Chance(10) ? "NULL" : Literal(c));
        return name + (Chance(25) ? " NOT" : "") + " IN (" + list + ")";
      }
      case 4:
        return Like(s);
      case 5:
        return name + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      case 6:
        return "NOT (" + Condition(from, depth + 1) + ")";
      case 7:
        return "(" + Condition(from, depth + 1) + " AND " + Condition(from, depth + 1) + ")";
      case 8:
        return "(" + Condition(from, depth + 1) + " OR " + Condition(from, depth + 1) + ")";
      default:
        return Subquery(s, c, depth);
    }
  }

  // LIKE over a character column: any pattern over a varying one; over a
  // fixed one only patterns that end in % and hold no _, which its
  // padding cannot change, unless the other side pads too.
  std::string Like(const Source& s) {
    const DiffColumn* c = ColumnOf(*s.table, 1, false);
    if (c == nullptr) return s.alias + ".K IS NOT NULL";
    static const std::vector<std::string> kAny = {"a%", "%b%", "_b%", "ab%", "%", "%a", "a_", "%b"};
    static const std::vector<std::string> kFixed = {"a%", "%b%", "ab%", "%", "b%", "A%", "%a b%"};
    const bool varying = Varying(*c) || sql_rules_;
    const bool national = c->kind == DiffKind::kNchar || c->kind == DiffKind::kNvarchar;
    return s.alias + "." + c->name + (Chance(25) ? " NOT" : "") + " LIKE " +
           (national ? "N'" : "'") + PickOf(varying ? kAny : kFixed) + "'";
  }

  // A sum, difference or product of a number column and another or a
  // literal, or a decimal's half or quarter (a quotient keeps the digits
  // of its type's scale, cut, where SQLite's double has 15 significant
  // digits: only quotients that end within them compare).
  std::string Arithmetic(const Source& s) {
    const DiffColumn& a = *ColumnOf(*s.table, 0);
    if (a.kind == DiffKind::kDecimal && Chance(15))
      return "(" + s.alias + "." + a.name + " / " + (Chance(50) ? "2" : "4") + ")";
    static const std::vector<std::string> kOps = {" + ", " - ", " * "};
    const DiffColumn& b = *ColumnOf(*s.table, 0);
    return "(" + s.alias + "." + a.name + PickOf(kOps) +
           (Chance(50) ? s.alias + "." + b.name : std::to_string(Pick(7) - 3)) + ")";
  }

  // IN, EXISTS or a comparison with one value, over another table,
  // correlated now and then.
  std::string Subquery(const Source& s, const DiffColumn& c, int depth) {
    const DiffTable& inner = PickOf(tables_);
    const std::string z = "Z" + std::to_string(depth);
    const DiffColumn* match = ColumnOf(inner, Family(c.kind));
    if (match == nullptr) return "EXISTS (SELECT * FROM " + inner.name + " " + z + ")";
    std::string where;
    if (Chance(40)) {
      where = " WHERE " + z + "." + match->name + " = " + s.alias + "." + c.name;
    } else if (depth < 2 && Chance(50)) {
      where = " WHERE " + Condition({{&inner, z}}, depth + 1);
    }
    const std::string name = s.alias + "." + c.name;
    switch (Pick(sql_rules_ ? 5 : 4)) {
      case 0:
        return std::string(Chance(30) ? "NOT " : "") + "EXISTS (SELECT * FROM " + inner.name + " " +
               z + where + ")";
      case 1:
        return name + (Chance(30) ? " NOT" : "") + " IN (SELECT " + z + "." + match->name +
               " FROM " + inner.name + " " + z + where + ")";
      case 2: {
        static const std::vector<std::string> kOps = {"=", "<", ">=", "<>"};
        return name + " " + PickOf(kOps) + " (SELECT " + (Chance(50) ? "MAX(" : "MIN(") + z + "." +
               match->name + ") FROM " + inner.name + " " + z + where + ")";
      }
      case 3:
        return name + " IN (SELECT " + z + "." + match->name + " FROM " + inner.name + " " + z +
               " GROUP BY " + z + "." + match->name + " HAVING COUNT(*) > " +
               std::to_string(Pick(2)) + ")";
      default: {
        static const std::vector<std::string> kOps = {"=", "<>", "<", "<=", ">", ">="};
        static const std::vector<std::string> kQuantifiers = {" ANY", " SOME", " ALL"};
        return name + " " + PickOf(kOps) + PickOf(kQuantifiers) + " (SELECT " + z + "." +
               match->name + " FROM " + inner.name + " " + z + where + ")";
      }
    }
  }

  // An item of the select list over a source: a column, or now and then
  // an arithmetic or a concatenation of varying strings.
  std::string Item(const Source& s) {
    if (Chance(15)) return Arithmetic(s);
    if (Chance(10)) {
      if (const DiffColumn* v = ColumnOf(*s.table, 1, false);
          v && (v->kind == DiffKind::kVarchar || v->kind == DiffKind::kNvarchar))
        return s.alias + "." + v->name + " || " + (v->kind == DiffKind::kNvarchar ? "N'-'" : "'-'");
    }
    return s.alias + "." + ColumnOf(*s.table)->name;
  }

  // ORDER BY over items of the select list, the keys last so that the
  // order is total; or no ORDER BY.
  std::string OrderBy(const std::vector<std::string>& items, const std::vector<std::string>& keys) {
    if (Chance(50)) return "";
    std::vector<std::string> order;
    for (const std::string& item : items) {
      if (item.find_first_of("(|") != std::string::npos || !Chance(40)) continue;
      if (std::find(keys.begin(), keys.end(), item) != keys.end()) continue;
      order.push_back(item + (Chance(30) ? " DESC" : ""));
    }
    order.insert(order.end(), keys.begin(), keys.end());
    return " ORDER BY " + Join(order);
  }
  // The items without repeats (a name twice in a select list makes an
  // ORDER BY of it ambiguous, -12236).
  static std::vector<std::string> Once(std::vector<std::string> items) {
    std::vector<std::string> once;
    for (std::string& i : items)
      if (std::find(once.begin(), once.end(), i) == once.end()) once.push_back(std::move(i));
    return once;
  }

  std::string Query() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
        return Simple();
      case 3:
      case 4:
        return Join();
      case 5:
      case 6:
        return Grouped();
      case 7:
        return Distinct();
      default:
        return SetOperation();
    }
  }

  // One table, items and a condition.
  std::string Simple() {
    const Source x{&PickOf(tables_), "X"};
    std::vector<std::string> items;
    for (int n = 1 + Pick(4); n > 0; --n) items.push_back(Item(x));
    items.push_back("X.K");
    items = Once(items);
    std::string sql = "SELECT " + Join(items) + " FROM " + x.table->name + " X";
    if (Chance(85)) sql += " WHERE " + Condition({x}, 0);
    return sql + OrderBy(items, {"X.K"});
  }

  // Three or four tables in a chain, each joined to one written before it
  // on columns of one family, inner, left or right; a WHERE over all of
  // them now and then.
  std::string Chain() {
    const int count = 3 + Pick(2);
    std::vector<Source> from;
    std::vector<std::string> items, keys;
    std::string sql;
    for (int n = 0; n < count; ++n) {
      const Source s{&PickOf(tables_), std::string(1, "XYZW"[n])};
      if (n == 0) {
        sql = " FROM " + s.table->name + " " + s.alias;
      } else {
        const Source& p = PickOf(from);
        const DiffColumn* a = ColumnOf(*p.table, -1, false);
        const DiffColumn* b = ColumnOf(*s.table, Family(a->kind));
        if (b == nullptr) b = &s.table->columns[0], a = &p.table->columns[0];
        static const std::vector<std::string> kJoins = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ",
                                                        " LEFT JOIN "};
        sql += PickOf(kJoins) + s.table->name + " " + s.alias + " ON " + p.alias + "." + a->name +
               " = " + s.alias + "." + b->name;
        if (Chance(20)) sql += " AND " + Condition({s}, 2);
      }
      from.push_back(s);
      if (Chance(60)) items.push_back(Item(s));
      keys.push_back(s.alias + ".K");
    }
    items.insert(items.end(), keys.begin(), keys.end());
    items = Once(items);
    sql = "SELECT " + Join(items) + sql;
    if (Chance(60)) sql += " WHERE " + Condition(from, 1);
    return sql + OrderBy(items, keys);
  }

  // Two tables joined on columns of one family, inner, left or by WHERE.
  std::string Join() {
    if (sql_rules_ && Chance(40)) return Chain();
    const Source x{&PickOf(tables_), "X"}, y{&PickOf(tables_), "Y"};
    const DiffColumn* a = ColumnOf(*x.table, -1, false);
    const DiffColumn* b = ColumnOf(*y.table, Family(a->kind));
    if (b == nullptr) b = &y.table->columns[0], a = &x.table->columns[0];
    const std::string on = "X." + a->name + " = Y." + b->name;
    const std::vector<std::string> items = Once({Item(x), Item(y), "X.K", "Y.K"});
    std::string sql = "SELECT " + Join(items) + " FROM " + x.table->name + " X";
    switch (Pick(3)) {
      case 0:
        sql += ", " + y.table->name + " Y WHERE " + on;
        if (Chance(70)) sql += " AND " + Condition({x, y}, 1);
        break;
      case 1:
        sql += " JOIN " + y.table->name + " Y ON " + on;
        if (Chance(70)) sql += " WHERE " + Condition({x, y}, 1);
        break;
      default:
        sql += " LEFT JOIN " + y.table->name + " Y ON " + on;
        if (Chance(50)) sql += " WHERE " + Condition({x}, 1);
        break;
    }
    return sql + OrderBy(items, {"X.K", "Y.K"});
  }

  // A set function over a source: COUNT, MIN and MAX of any column, SUM
  // of a number, AVG of a decimal, DISTINCT once a block.
  std::string SetFunction(const Source& s, bool* distinct) {
    const DiffColumn& c = *ColumnOf(*s.table);
    const std::string name = s.alias + "." + c.name;
    const bool once = *distinct && Chance(20);
    const std::string d = once ? "DISTINCT " : "";
    if (once) *distinct = false;
    // AVG of a decimal only: an INTEGER's average is an INTEGER here.
    if (c.kind == DiffKind::kDecimal && Chance(25)) return "AVG(" + d + name + ")";
    switch (Pick(Family(c.kind) == 0 ? 5 : 3)) {
      case 0:
        return "COUNT(*)";
      case 1:
        return "COUNT(" + d + name + ")";
      case 2:
        return std::string(Chance(50) ? "MIN(" : "MAX(") + name + ")";
      case 3:
        return "SUM(" + d + name + ")";
      default:
        return "SUM(" + Arithmetic(s) + ")";
    }
  }

  // One or two grouping columns of one table (or of a join), set
  // functions, a HAVING now and then.
  std::string Grouped() {
    const Source x{&PickOf(tables_), "X"}, y{&PickOf(tables_), "Y"};
    const bool join = Chance(30);
    std::vector<std::string> groups = {"X." + ColumnOf(*x.table, -1, false)->name};
    if (Chance(40)) {
      const std::string second = "X." + ColumnOf(*x.table, -1, false)->name;
      if (second != groups[0]) groups.push_back(second);
    }
    std::vector<std::string> items = groups;
    bool distinct = true;
    for (int n = 1 + Pick(3); n > 0; --n)
      items.push_back(SetFunction(Chance(50) && join ? y : x, &distinct));
    std::string sql = "SELECT " + Join(items) + " FROM " + x.table->name + " X";
    if (join) {
      const DiffColumn* b = ColumnOf(*y.table, 0);
      sql += " JOIN " + y.table->name + " Y ON X.K = Y." + b->name;
    }
    if (Chance(60))
      sql += " WHERE " + Condition(join ? std::vector<Source>{x, y} : std::vector<Source>{x}, 1);
    sql += " GROUP BY " + Join(groups);
    if (Chance(40)) {
      static const std::vector<std::string> kOps = {"=", "<>", "<", ">", ">="};
      sql += " HAVING COUNT(*) " + PickOf(kOps) + " " + std::to_string(1 + Pick(3));
      if (sql_rules_ && Chance(50)) {
        const DiffColumn* n = ColumnOf(*x.table, 0);
        sql += std::string(Chance(50) ? " AND " : " OR ") + (Chance(50) ? "MIN(" : "MAX(") + "X." +
               n->name + ") " + PickOf(kOps) + " " + Literal(*n);
      }
    }
    if (Chance(50)) {
      std::string order;
      for (const std::string& g : groups)
        order += (order.empty() ? "" : ", ") + g + (Chance(30) ? " DESC" : "");
      sql += " ORDER BY " + order;
    }
    return sql;
  }

  std::string Distinct() {
    const Source x{&PickOf(tables_), "X"};
    std::vector<std::string> items;
    for (int n = 1 + Pick(2); n > 0; --n)
      items.push_back("X." + ColumnOf(*x.table, -1, false)->name);
    items = Once(items);
    std::string sql = "SELECT DISTINCT " + Join(items) + " FROM " + x.table->name + " X";
    if (Chance(60)) sql += " WHERE " + Condition({x}, 1);
    if (Chance(50)) sql += " ORDER BY " + Join(items);
    return sql;
  }

  // Two query blocks over columns of the same families, joined by UNION or
  // UNION ALL (the system's queries know no INTERSECT or EXCEPT), either
  // of them DISTINCT now and then.
  std::string SetOperation() {
    const Source x{&PickOf(tables_), "X"}, y{&PickOf(tables_), "Y"};
    std::vector<std::string> left, right;
    for (int n = 1 + Pick(2); n > 0; --n) {
      const DiffColumn* a = ColumnOf(*x.table);
      const DiffColumn* b = ColumnOf(*y.table, Family(a->kind));
      if (b == nullptr) continue;
      left.push_back("X." + a->name);
      right.push_back("Y." + b->name);
    }
    if (left.empty()) left = {"X.K"}, right = {"Y.K"};
    static const std::vector<std::string> kOps = {" UNION ", " UNION ALL "};
    std::string sql = Chance(20) ? "SELECT DISTINCT " : "SELECT ";
    sql += Join(left) + " FROM " + x.table->name + " X";
    if (Chance(60)) sql += " WHERE " + Condition({x}, 1);
    sql += PickOf(kOps);
    sql += Chance(20) ? "SELECT DISTINCT " : "SELECT ";
    sql += Join(right) + " FROM " + y.table->name + " Y";
    if (Chance(60)) sql += " WHERE " + Condition({y}, 1);
    if (Chance(40)) {
      std::string order;
      for (size_t n = 1; n <= left.size(); ++n) order += (n > 1 ? ", " : "") + std::to_string(n);
      sql += " ORDER BY " + order;
    }
    return sql;
  }

  static bool Varying(const DiffColumn& c) {
    return c.kind == DiffKind::kVarchar || c.kind == DiffKind::kNvarchar;
  }
  static std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
  }

 private:
  std::mt19937 random_;
  const bool sql_rules_;
  std::vector<DiffTable> tables_;
};

// Harbound's outcome of a query, its values written as the comparison
// writes SQLite's; the transaction ended after it.
SqlOutcome HarboundOutcome(client::Session* s, const std::string& sql) {
  client::SqlOutcome o = client::RunSql(s, sql);
  SqlOutcome out;
  if (o.status < 0 && o.status != ERR_NO_DATA) {
    const client::Condition* first = o.conditions.empty() ? nullptr : &o.conditions[0];
    out.state_class = first ? first->sqlstate.substr(0, 2) : "?";
    out.error = std::to_string(first ? first->native_error : o.status) +
                (first ? " " + first->message : "");
    s->Rollback();
    return out;
  }
  for (const auto& row : o.rows) {
    std::vector<std::string> r;
    for (const client::Value& v : row) {
      switch (v.kind()) {
        case client::Value::kNull:
          r.push_back("NULL");
          break;
        case client::Value::kInteger:
          r.push_back(std::to_string(v.integer()));
          break;
        case client::Value::kReal:
          r.push_back(SqliteReference::ComparedReal(v.real()));
          break;
        case client::Value::kDecimal:
          r.push_back(SqliteReference::ComparedNumber(v.text()));
          break;
        case client::Value::kText: {
          std::string t = v.text();
          while (!t.empty() && t.back() == ' ') t.pop_back();
          r.push_back(t);
          break;
        }
        case client::Value::kRaw:
          r.push_back("<raw " + std::to_string(v.text().size()) + " bytes>");
          break;
      }
    }
    out.rows.push_back(std::move(r));
  }
  s->Commit();
  return out;
}

// Numbers compare to nine fraction digits, rounded half away from zero
// on their digits: a value cut after its tenth digit (an average's)
// rounds as the exact value does, which PostgreSQL's sixteen digits and
// SQLite's double give.
TEST(ComparedNumbers, RoundOnTheirDigits) {
  const struct {
    const char *written, *compared;
  } cases[] = {
      {"1.4285714285", "1.428571429"},
      {"1.4285714285714286", "1.428571429"},
      {"1.4285714284999", "1.428571428"},
      {"-1.4285714285", "-1.428571429"},
      {"9.99999999951", "10"},
      {"-9.9999999995", "-10"},
      {"0.99999999949", "0.999999999"},
      {"-0.0000000004", "0"},
      {"2.500", "2.5"},
      {"0.83333", "0.83333"},
      {"-0.00", "0"},
      {"17", "17"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SqliteReference::ComparedNumber(c.written), c.compared) << c.written;
}

// A server and a session of its administrator over TCP/IP, and SQLite
// beside it.
class SqlDifferential : public SystemServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort());
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    c_ = Admin();
    ASSERT_EQ(c_.status, 0) << Output();
  }
  void TearDown() override {
    if (c_.session) c_.session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  // A definition or change run on both sides (committed): "" or what failed.
  std::string Both(const std::string& sql) {
    const std::string h = RunCommitted(c_.session.get(), {sql});
    return h.empty() ? sqlite_.Exec(SqliteDialect(sql)) : h;
  }
  // Both sides' outcomes of a query; "" when they agree.
  std::string Compare(const std::string& sql, SqlOutcome* harbound = nullptr,
                      SqlOutcome* sqlite = nullptr) {
    SqlOutcome h = HarboundOutcome(c_.session.get(), sql);
    SqlOutcome s = sqlite_.Run(SqliteDialect(sql));
    const std::string d = SqliteReference::Difference(h, s, SqliteReference::Ordered(sql));
    if (harbound != nullptr) *harbound = std::move(h);
    if (sqlite != nullptr) *sqlite = std::move(s);
    return d.empty() ? "" : sql + "\n" + d;
  }

  pid_t server_ = -1;
  Connection c_;
  SqliteReference sqlite_;
};

// Queries that once went wrong, each against SQLite: the first operand of
// a UNION ALL without a table whose item is of another type than the
// result column (CHAR under VARCHAR, NCHAR under NCHAR VARYING, INTEGER
// under DECIMAL) laid out its place by the item, so the rows did not
// match their description (the client refused them, -30002, or read
// another column's bytes); a national value compared with a character
// subquery (IN, NOT IN, = ANY, < ALL) stopped the optimizer (-19250); a
// grouped subquery in an operand of a set operation kept in a table found
// its table as its run before left it (-10101); a CHAR(3) null moved into
// a CHAR(8) place was padded and was not the place's own null (a UNION
// kept two, and nulls ordered by their padding).
TEST_F(SqlDifferential, UnlikeTypesOfUnionsAndSubqueriesGiveSqlitesRows) {
  for (const char* sql :
       {"CREATE TABLE DF_U (K INTEGER NOT NULL, A VARCHAR(8), B CHAR(3), C CHAR(8), N NCHAR(4), "
        "D DECIMAL(7,2), PRIMARY KEY (K))",
        "INSERT INTO DF_U VALUES (1, 'ab', 'x', 'cd', N'n', 2.5)",
        "INSERT INTO DF_U VALUES (2, 'abc', 'yy', 'e', N'mm', -1.25)",
        "INSERT INTO DF_U VALUES (3, 'q', 'n', 'mm', N'yy', NULL)",
        "INSERT INTO DF_U (K) VALUES (4)"})
    ASSERT_EQ(Both(sql), "");
  for (const char* sql : {
           "SELECT B FROM DF_U UNION ALL SELECT A FROM DF_U",
           "SELECT B, K FROM DF_U UNION ALL SELECT A, K FROM DF_U",
           "SELECT K, B FROM DF_U UNION ALL SELECT K, A FROM DF_U UNION ALL SELECT K, C FROM DF_U",
           "SELECT N FROM DF_U UNION ALL SELECT A FROM DF_U",
           "SELECT K FROM DF_U UNION ALL SELECT D FROM DF_U",
           "SELECT B FROM DF_U UNION ALL SELECT 'longer value' FROM DF_U",
           "SELECT K FROM DF_U WHERE N IN (SELECT B FROM DF_U)",
           "SELECT K FROM DF_U WHERE N NOT IN (SELECT B FROM DF_U WHERE B IS NOT NULL)",
           "SELECT K FROM DF_U WHERE N IN (SELECT B FROM DF_U GROUP BY B HAVING COUNT(*) > 0)",
           "SELECT X.K FROM DF_U X WHERE X.N IN (SELECT Z.B FROM DF_U Z WHERE Z.B = X.N)",
           "SELECT K FROM DF_U WHERE N IN (SELECT C FROM DF_U UNION SELECT B FROM DF_U)",
           "SELECT K FROM DF_U WHERE B IN (SELECT N FROM DF_U)",
           "SELECT K FROM DF_U UNION SELECT K FROM DF_U WHERE K IN (SELECT K FROM DF_U GROUP BY K)",
           "SELECT K FROM DF_U UNION ALL SELECT K FROM DF_U WHERE D IN (SELECT D FROM DF_U GROUP "
           "BY D HAVING COUNT(*) > 0) ORDER BY 1",
           "SELECT X.K FROM DF_U X WHERE X.B IN (SELECT Z.B FROM DF_U Z WHERE Z.K >= X.K GROUP BY "
           "Z.B) UNION SELECT K + 10 FROM DF_U",
           "SELECT B FROM DF_U UNION SELECT C FROM DF_U",
           "SELECT C, K FROM DF_U UNION SELECT B, K + 1 FROM DF_U ORDER BY 1, 2",
       })
    EXPECT_EQ(Compare(sql), "");
  // A CHAR value under a varying result column leaves its padding behind
  // in the set operation's table, as a compare of the two reads it: 'a' of
  // the CHAR(6) column and 'a' of the VARCHAR(8) one are one row of a
  // UNION, ordered by the next key.
  for (const char* sql :
       {"CREATE TABLE DF_P (K INTEGER NOT NULL, F CHAR(6), V VARCHAR(8), NF NCHAR(6), "
        "NV NCHAR VARYING(8), PRIMARY KEY (K))",
        "INSERT INTO DF_P VALUES (1, 'a', 'a', N'a', N'a')",
        "INSERT INTO DF_P VALUES (2, 'b c', 'a', N'b c', N'a')",
        "INSERT INTO DF_P VALUES (3, 'a', 'b c', N'a', N'b c')",
        "INSERT INTO DF_P VALUES (4, NULL, 'ab', NULL, N'ab')"})
    ASSERT_EQ(Both(sql), "");
  for (const char* sql : {
           "SELECT F FROM DF_P UNION SELECT V FROM DF_P",
           "SELECT V FROM DF_P UNION SELECT F FROM DF_P ORDER BY 1",
           "SELECT F, K FROM DF_P UNION SELECT V, K FROM DF_P ORDER BY 1, 2",
           "SELECT NF, K FROM DF_P UNION SELECT NV, K FROM DF_P ORDER BY 1, 2",
           "SELECT NF FROM DF_P UNION SELECT NV FROM DF_P",
           "SELECT F FROM DF_P UNION ALL SELECT V FROM DF_P ORDER BY 1",
       })
    EXPECT_EQ(Compare(sql), "");
  // Sent as they come (a UNION ALL without an order, no table) its values
  // are the same: the comparison above reads characters without trailing
  // blanks, so these are read as they are.
  for (const char* order : {"", " ORDER BY 1"}) {
    std::string error;
    const std::string sql = std::string("SELECT F FROM DF_P WHERE K = 1 UNION ALL SELECT V FROM ") +
                            "DF_P WHERE K = 1 UNION ALL SELECT 'a ' FROM DF_P WHERE K = 1" + order;
    EXPECT_EQ(Rows(c_.session.get(), sql, &error),
              (std::vector<std::vector<std::string>>{{"a"}, {"a"}, {"a "}}))
        << sql;
    EXPECT_EQ(error, "") << sql;
  }
  // SQLite has no quantified comparison: its rows of the same question.
  const struct {
    const char *harbound, *sqlite;
  } quantified[] = {
      {"SELECT K FROM DF_U WHERE N = ANY (SELECT C FROM DF_U UNION SELECT B FROM DF_U)",
       "SELECT K FROM DF_U WHERE N IN (SELECT C FROM DF_U UNION SELECT B FROM DF_U)"},
      {"SELECT K FROM DF_U WHERE N < ALL (SELECT B FROM DF_U WHERE B IS NOT NULL)",
       "SELECT K FROM DF_U WHERE N < (SELECT MIN(B) FROM DF_U)"},
  };
  for (const auto& q : quantified)
    EXPECT_EQ(SqliteReference::Difference(HarboundOutcome(c_.session.get(), q.harbound),
                                          sqlite_.Run(q.sqlite), false),
              "")
        << q.harbound;
}

// Thirty tables of 10 rows joined in one chain, without statistics, the FROM
// list shuffled: every order's estimate passes the point where the costs
// stop accumulating, and the order chosen had cross products (10^k rows at
// its k-th) that ran for minutes; joined along the chain it gives SQLite's
// rows at once.
TEST_F(SqlDifferential, AShuffledChainOfThirtyWithoutStatisticsGivesSqlitesRows) {
  constexpr int kTables = 30;
  for (int t = 1; t <= kTables; ++t) {
    const std::string name = "DF_CJ" + std::to_string(t);
    ASSERT_EQ(Both("CREATE TABLE " + name + " (A INTEGER NOT NULL, B INTEGER, PRIMARY KEY (A))"),
              "");
    for (int r = 1; r <= 10; ++r) {
      ASSERT_EQ(Both("INSERT INTO " + name + " VALUES (" + std::to_string(r) + ", " +
                     std::to_string((r * 3 + t) % 10 + 1) + ")"),
                "");
    }
  }
  std::vector<int> order(kTables);
  for (int t = 0; t < kTables; ++t) order[t] = t + 1;
  std::mt19937 random(2026);
  for (int n = 0; n < 3; ++n) {
    std::shuffle(order.begin(), order.end(), random);
    std::string sql = "SELECT DF_CJ1.A, DF_CJ" + std::to_string(kTables) + ".B FROM ";
    for (int k = 0; k < kTables; ++k)
      sql += (k == 0 ? "DF_CJ" : ", DF_CJ") + std::to_string(order[k]);
    for (int t = 1; t < kTables; ++t)
      sql += (t == 1 ? " WHERE DF_CJ" : " AND DF_CJ") + std::to_string(t) + ".B = DF_CJ" +
             std::to_string(t + 1) + ".A";
    if (n == 1) sql += " AND DF_CJ12.A > 4";
    SqlOutcome h;
    EXPECT_EQ(Compare(sql, &h), "");
    EXPECT_EQ(h.rows.size(), n == 1 ? 6u : 10u) << sql;
  }
}

// HB_DIFF_QUERIES queries (default 400) over tables made from seed
// HB_DIFF_SEED; the figures line counts them, and each difference is
// printed with its statement (at most HB_DIFF_SHOWN, default 20).
TEST_F(SqlDifferential, RandomQueriesGiveSqlitesRows) {
  const int64_t total = std::atoll(Env("HB_DIFF_QUERIES", "400").c_str());
  const uint32_t seed = static_cast<uint32_t>(std::atoll(Env("HB_DIFF_SEED", "62").c_str()));
  const int64_t shown_limit = std::atoll(Env("HB_DIFF_SHOWN", "20").c_str());
  DiffGenerator generate(seed);
  generate.MakeTables();
  for (const DiffTable& t : generate.tables()) {
    std::printf("[ tables ] %s\n", DiffGenerator::Create(t, true).c_str());
    ASSERT_EQ(RunCommitted(c_.session.get(), {DiffGenerator::Create(t, true)}), "");
    ASSERT_EQ(sqlite_.Exec(DiffGenerator::Create(t, false)), "");
    const int rows = 20 + generate.Pick(30);
    for (int key = 1; key <= rows; ++key)
      ASSERT_EQ(Both(generate.Insert(t, key)), "") << "seed " << seed;
    // The rows as each side holds them.
    ASSERT_EQ(Compare("SELECT * FROM " + t.name + " ORDER BY K"), "") << "seed " << seed;
  }
  int64_t ran = 0, refused = 0, differences = 0;
  std::map<std::string, int64_t> refusals;  // by harbound's code and SQLite's class
  for (int64_t n = 0; n < total; ++n) {
    const std::string sql = generate.Query();
    SqlOutcome h, s;
    const std::string d = Compare(sql, &h, &s);
    if (h.state_class.empty() && s.state_class.empty()) ++ran;
    if (!h.state_class.empty() && !s.state_class.empty()) ++refused;
    if (!h.state_class.empty() || !s.state_class.empty())
      ++refusals[h.error.substr(0, h.error.find(' ')) + "/" + s.state_class];
    ASSERT_EQ(h.error.rfind("-300", 0), std::string::npos)
        << "the connection failed at query " << n << ": " << sql << "\n"
        << Output();
    if (d.empty()) continue;
    if (++differences <= shown_limit)
      ADD_FAILURE() << "seed " << seed << ", query " << n << ":\n" << d;
  }
  std::printf(
      "[ figures ] seed %u: queries %lld, ran on both %lld, refused by both %lld, "
      "differences %lld; refusals (harbound code/SQLite class):",
      seed, static_cast<long long>(total), static_cast<long long>(ran),
      static_cast<long long>(refused), static_cast<long long>(differences));
  for (const auto& [key, count] : refusals)
    std::printf(" %s x%lld", key.c_str(), static_cast<long long>(count));
  std::printf("\n");
  EXPECT_EQ(differences, 0);
  EXPECT_GT(ran, total * 9 / 10) << "nearly every query runs on both sides";
}

// The same server and session with PostgreSQL 15 beside them, for what
// SQLite cannot answer; skipped, with the reason, where PostgreSQL 15 is
// not installed.
class SqlDifferentialPostgres : public SqlDifferential {
 protected:
  void SetUp() override {
    if (!postgres_.Unavailable().empty())
      GTEST_SKIP() << "no PostgreSQL 15 to compare with: " << postgres_.Unavailable();
    SqlDifferential::SetUp();
  }
  // A definition or change run on harbound and PostgreSQL (committed).
  std::string OnBoth(const std::string& sql) {
    const std::string h = RunCommitted(c_.session.get(), {sql});
    return h.empty() ? postgres_.Exec(sql) : h;
  }
  // Both sides' outcomes of one text; "" when they agree.
  std::string ComparePostgres(const std::string& sql, SqlOutcome* harbound = nullptr,
                              SqlOutcome* postgres = nullptr) {
    SqlOutcome h = HarboundOutcome(c_.session.get(), sql);
    SqlOutcome p = postgres_.Run(sql);
    const std::string d =
        SqliteReference::Difference(h, p, SqliteReference::Ordered(sql), "PostgreSQL");
    if (harbound != nullptr) *harbound = std::move(h);
    if (postgres != nullptr) *postgres = std::move(p);
    return d.empty() ? "" : sql + "\n" + d;
  }

  PostgresReference postgres_;
};

// What the generator keeps clear of against SQLite, asked of PostgreSQL:
// where SQL's rules decide, harbound answers as PostgreSQL does; where
// the two systems differ (the README's table of dialect differences), harbound
// gives its own answer and PostgreSQL another.
TEST_F(SqlDifferentialPostgres, WhatSqliteCannotAnswerAgainstPostgres) {
  for (const char* sql :
       {"CREATE TABLE DF_L (K INTEGER NOT NULL, F CHAR(6), V VARCHAR(8), NF NCHAR(6), "
        "NV NCHAR VARYING(8), I INTEGER, D DECIMAL(12,2), DT DATE, TM TIME, TS TIMESTAMP, "
        "PRIMARY KEY (K))",
        "INSERT INTO DF_L VALUES (1, 'a', 'a', N'a', N'a b', 3, 2.5, DATE '2000-01-01', "
        "TIME '08:30:00', TIMESTAMP '2000-01-01 08:30:00.500000')",
        "INSERT INTO DF_L VALUES (2, 'ab', 'ab', N'a b', N'ab', 4, -1.25, DATE '2024-02-29', "
        "TIME '23:59:59', TIMESTAMP '1999-12-31 23:59:59.000000')",
        "INSERT INTO DF_L VALUES (3, NULL, 'b', N'ab', NULL, NULL, 0.75, DATE '2000-02-29', NULL, "
        "TIMESTAMP '2000-01-01 08:30:00.000000')",
        "INSERT INTO DF_L VALUES (4, 'a b', NULL, NULL, N'a', -5, NULL, NULL, TIME '00:00:00', "
        "NULL)"})
    ASSERT_EQ(OnBoth(sql), "");
  // Answered by SQL's rules, as PostgreSQL answers them.
  for (const char* sql : {
           // Quantified comparisons, nulls and an empty set among them.
           "SELECT K FROM DF_L WHERE I > ALL (SELECT I FROM DF_L WHERE K > 1)",
           "SELECT K FROM DF_L WHERE I > ALL (SELECT I FROM DF_L WHERE K <> 3)",
           "SELECT K FROM DF_L WHERE I < ALL (SELECT I FROM DF_L WHERE K > 9)",
           "SELECT K FROM DF_L WHERE I = ANY (SELECT I + 1 FROM DF_L)",
           "SELECT K FROM DF_L WHERE D >= SOME (SELECT D FROM DF_L WHERE K > 1)",
           "SELECT K FROM DF_L WHERE V <> ALL (SELECT F FROM DF_L WHERE F IS NOT NULL)",
           "SELECT K FROM DF_L WHERE NF = ANY (SELECT F FROM DF_L)",
           "SELECT K FROM DF_L WHERE NOT (DT < ALL (SELECT DT FROM DF_L WHERE K < 3))",
           "SELECT X.K FROM DF_L X WHERE X.TS <= ANY (SELECT Z.TS FROM DF_L Z WHERE Z.K > X.K)",
           // LIKE over padded fixed-length characters meets the blanks.
           "SELECT K FROM DF_L WHERE F LIKE 'a_'",
           "SELECT K FROM DF_L WHERE F LIKE '%a'",
           "SELECT K FROM DF_L WHERE F LIKE 'a_____'",
           "SELECT K FROM DF_L WHERE F LIKE '%b%'",
           "SELECT K FROM DF_L WHERE F NOT LIKE '%_ '",
           "SELECT K FROM DF_L WHERE NF LIKE N'a_b%'",
           "SELECT K FROM DF_L WHERE NF LIKE N'%b'",
           // Dates, times and time stamps as values of their types.
           "SELECT K, DT FROM DF_L WHERE DT > DATE '2000-01-15' ORDER BY DT, K",
           "SELECT MAX(TS), MIN(TS), MAX(TM), MIN(DT), COUNT(DISTINCT DT) FROM DF_L",
           "SELECT K FROM DF_L WHERE TS BETWEEN TIMESTAMP '2000-01-01 08:30:00.000000' AND "
           "TIMESTAMP '2000-01-01 08:30:00.500000'",
           "SELECT DT FROM DF_L UNION SELECT DATE '2000-02-29' FROM DF_L ORDER BY 1",
           "SELECT TM, COUNT(*) FROM DF_L GROUP BY TM ORDER BY TM",
           // Quotients by two and four, and an average of decimals.
           "SELECT K, D / 2, D / 4 FROM DF_L",
           "SELECT AVG(D), SUM(D), AVG(DISTINCT D) FROM DF_L",
       })
    EXPECT_EQ(ComparePostgres(sql), "");
  // Where the two differ: harbound's answer by its own rules, and
  // PostgreSQL's another.
  const struct {
    const char* sql;
    std::vector<std::vector<std::string>> harbound;  // {{"-12101"}}: refused with it
  } differences[] = {
      // A fixed-length value keeps its padding in a concatenation;
      // PostgreSQL takes it off when it makes the value text.
      {"SELECT F || '-' FROM DF_L WHERE K = 1", {{"a     -"}}},
      // The average of an INTEGER is an INTEGER (PostgreSQL: a numeric).
      {"SELECT AVG(I) FROM DF_L", {{"0"}}},
      // A quotient keeps the digits of its type's scale, cut (PostgreSQL:
      // at least 16 significant digits, rounded).
      {"SELECT D / 3 FROM DF_L WHERE K = 1", {{"0.83333"}}},
      // No INTERSECT, EXCEPT (reserved words, not names) or LIMIT.
      {"SELECT K FROM DF_L INTERSECT SELECT I FROM DF_L", {{"-12125"}}},
      {"SELECT K FROM DF_L EXCEPT SELECT I FROM DF_L", {{"-12125"}}},
      {"SELECT K FROM DF_L ORDER BY K LIMIT 2", {{"-12101"}}},
      // A name twice in the select list, and a key twice in the order.
      {"SELECT K, K FROM DF_L ORDER BY K", {{"-12236"}}},
      {"SELECT K FROM DF_L ORDER BY K, K", {{"-12225"}}},
  };
  for (const auto& d : differences) {
    SqlOutcome h, p;
    EXPECT_NE(ComparePostgres(d.sql, &h, &p), "") << d.sql << " is no longer a difference";
    const std::vector<std::vector<std::string>> rows =
        h.state_class.empty()
            ? h.rows
            : std::vector<std::vector<std::string>>{{h.error.substr(0, h.error.find(' '))}};
    EXPECT_EQ(rows, d.harbound) << d.sql << "\n" << h.error;
  }
}

// The generator's queries against PostgreSQL 15, quantified comparisons
// and any LIKE pattern among them, chains of three and four tables inner
// and outer joined, HAVING over MIN and MAX, tables with secondary indexes
// (an INTEGER, a DECIMAL and a VARCHAR column) and now and then an empty
// one: HB_DIFF_PG_QUERIES (default 1000) over tables made from seed
// HB_DIFF_SEED.
TEST_F(SqlDifferentialPostgres, RandomQueriesGivePostgresRows) {
  const int64_t total = std::atoll(Env("HB_DIFF_PG_QUERIES", "1000").c_str());
  const uint32_t seed = static_cast<uint32_t>(std::atoll(Env("HB_DIFF_SEED", "62").c_str()));
  const int64_t shown_limit = std::atoll(Env("HB_DIFF_SHOWN", "20").c_str());
  DiffGenerator generate(seed, true);
  generate.MakeTables();
  for (const DiffTable& t : generate.tables()) {
    std::printf("[ tables ] %s\n", DiffGenerator::Create(t, true).c_str());
    ASSERT_EQ(OnBoth(DiffGenerator::Create(t, true)), "");
    for (const std::string& index : generate.Indexes(t)) {
      std::printf("[ tables ] %s\n", index.c_str());
      ASSERT_EQ(OnBoth(index), "");
    }
    const int rows = generate.RowCount(t);
    for (int key = 1; key <= rows; ++key)
      ASSERT_EQ(OnBoth(generate.Insert(t, key)), "") << "seed " << seed;
    ASSERT_EQ(ComparePostgres("SELECT * FROM " + t.name + " ORDER BY K"), "") << "seed " << seed;
  }
  int64_t ran = 0, differences = 0;
  for (int64_t n = 0; n < total; ++n) {
    const std::string sql = generate.Query();
    SqlOutcome h, p;
    const std::string d = ComparePostgres(sql, &h, &p);
    if (h.state_class.empty() && p.state_class.empty()) ++ran;
    ASSERT_EQ(h.error.rfind("-300", 0), std::string::npos)
        << "the connection failed at query " << n << ": " << sql << "\n"
        << Output();
    if (d.empty()) continue;
    if (++differences <= shown_limit)
      ADD_FAILURE() << "seed " << seed << ", query " << n << ":\n" << d;
  }
  std::printf("[ figures ] PostgreSQL, seed %u: queries %lld, ran on both %lld, differences %lld\n",
              seed, static_cast<long long>(total), static_cast<long long>(ran),
              static_cast<long long>(differences));
  EXPECT_EQ(differences, 0);
  EXPECT_GT(ran, total * 9 / 10) << "nearly every query runs on both sides";
}

}  // namespace
