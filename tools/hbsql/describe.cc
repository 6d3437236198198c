// The catalog queries of hbsql's describe commands (describe.h).
#include "tools/hbsql/describe.h"

#include <algorithm>

namespace hbsql {

namespace {

// `text` as an SQL string literal.
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The parts of a name as SQL reads them, split at the dots outside double
// quotes: a quoted part as it is written (a doubled quote inside standing
// for one), any other upper-cased. False for a quote left open, an empty
// part or a blank outside quotes.
bool NameParts(const std::string& text, std::vector<std::string>* parts) {
  parts->assign(1, "");
  bool quoted = false, part_quoted = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c != '"') {
        parts->back() += c;
      } else if (k + 1 < text.size() && text[k + 1] == '"') {
        parts->back() += c;
        ++k;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = part_quoted = true;
    } else if (c == ' ' || c == '\t') {
      return false;
    } else if (c == '.') {
      if (parts->back().empty() && !part_quoted) return false;
      parts->emplace_back();
      part_quoted = false;
    } else {
      parts->back() += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return !quoted && (!parts->back().empty() || part_quoted);
}

// The condition on OBJECT_SCHEMA and OBJECT_NAME for
// "[[database.]schema.]name", the name compared by `compare` (= or LIKE),
// the schema's name by =; a database part must name `database`, the one
// connected to. "" when it is none, with `*why` saying so.
std::string NameCondition(const std::string& name, const char* compare, const std::string& database,
                          std::string* why) {
  std::vector<std::string> parts;
  if (!NameParts(name, &parts) || parts.size() > 3) {
    *why = "improper qualified name: " + name;
    return "";
  }
  if (parts.size() == 3) {
    if (parts[0] != database) {
      *why = "The name " + name + " is of the database " + parts[0] +
             ", and hbsql is connected to " + database + " only";
      return "";
    }
    parts.erase(parts.begin());
  }
  std::string sql = std::string("OBJECT_NAME ") + compare + " " + Literal(parts.back());
  if (parts.size() == 2) sql += " AND OBJECT_SCHEMA = " + Literal(parts[0]);
  return sql;
}

// The objects of the given types whose names match the pattern, outside
// the catalog's own schemas: "" for a pattern that is no name, with
// `*why` saying so.
std::string ObjectList(const std::string& types, const std::string& pattern,
                       const std::string& database, std::string* why) {
  std::string sql =
      "SELECT OBJECT_SCHEMA \"Schema\", OBJECT_NAME \"Name\", OBJECT_TYPE \"Type\" "
      "FROM SYSTEM.OBJECTS WHERE OBJECT_TYPE IN (" +
      types + ") AND OBJECT_SCHEMA NOT IN ('SYSTEM', 'INFORMATION_SCHEMA', 'ODBC')";
  if (!pattern.empty()) {
    const std::string names = NameCondition(pattern, "LIKE", database, why);
    if (names.empty()) return "";
    sql += " AND " + names;
  }
  return sql + " ORDER BY 1, 2";
}

}  // namespace

std::vector<std::string> DescribeQueries(const std::string& command, const std::string& database,
                                         bool* help, std::string* not_found) {
  *help = false;
  not_found->clear();
  // The command's word, then its argument: the rest of the line, blanks
  // and all (a quoted name may hold them).
  const size_t word_end = std::min(command.find_first_of(" \t"), command.size());
  const std::string word = command.substr(0, word_end);
  const size_t from = command.find_first_not_of(" \t", word_end);
  const std::string argument = from == std::string::npos ? "" : command.substr(from);
  auto list = [&](const std::string& types) -> std::vector<std::string> {
    const std::string sql = ObjectList(types, argument, database, not_found);
    if (sql.empty()) return {};
    return {sql};
  };
  if (word == "\\?" && argument.empty()) {
    *help = true;
    return {};
  }
  if (word == "\\dt") return list("'TABLE', 'BASE TABLE'");
  if (word == "\\dv") return list("'VIEW'");
  if (word == "\\df") return list("'PROCEDURE', 'FUNCTION', 'MODULE'");
  if (word == "\\du" && argument.empty())
    return {"SELECT IDENT_NAME \"Ident\", IDENT_TYPE \"Type\" FROM SYSTEM.IDENTS ORDER BY 1"};
  constexpr const char* kRelations = "'TABLE', 'BASE TABLE', 'VIEW'";
  if (word == "\\d" && argument.empty()) return list(kRelations);
  if (word == "\\d") {
    // [DATABASE.]SCHEMA.NAME, or NAME: the user's own when there is one,
    // else the one of the first schema by name (never the columns of
    // several tables in one listing).
    const std::string names = NameCondition(argument, "=", database, not_found);
    if (names.empty()) return {};
    const std::string named =
        "FROM SYSTEM.OBJECTS WHERE " + names + " AND OBJECT_TYPE IN (" + kRelations + ")";
    std::string table = "(SELECT OBJECT_ID " + named;
    std::vector<std::string> parts;
    if (NameParts(argument, &parts) && parts.size() == 1)
      table += " AND OBJECT_SCHEMA = COALESCE((SELECT MIN(OBJECT_SCHEMA) " + named +
               " AND OBJECT_SCHEMA = CURRENT_USER), (SELECT MIN(OBJECT_SCHEMA) " + named + "))";
    table += ")";
    *not_found = "Did not find any relation named \"" + argument + "\".";
    // A column of a domain shows the domain's name; the internal key
    // column of a table without a primary key is not the user's.
    return {
        "SELECT C.ORDINAL_POSITION \"#\", C.COLUMN_NAME \"Column\", "
        "COALESCE((SELECT D.OBJECT_NAME FROM SYSTEM.OBJECTS D WHERE D.OBJECT_ID = C.DOMAIN_ID "
        "AND D.OBJECT_TYPE = 'DOMAIN'), C.DATA_TYPE) \"Type\", "
        "C.CHARACTER_MAXIMUM_LENGTH \"Length\", C.NUMERIC_PRECISION \"Precision\", "
        "C.NUMERIC_SCALE \"Scale\", C.IS_NULLABLE \"Nullable\" "
        "FROM SYSTEM.COLUMNS C WHERE C.TABLE_ID IN " +
            table + " AND C.COLUMN_NAME <> 'ZAVOR_ROWID' ORDER BY 1",
        "SELECT O.OBJECT_NAME \"Key or index\", K.KEY_TYPE \"Kind\", K.COLUMN_NAME \"Column\", "
        "K.ORDINAL_POSITION \"Position\" FROM SYSTEM.INDEXCOL K, SYSTEM.OBJECTS O "
        "WHERE O.OBJECT_ID = K.CONSTRAINT_ID AND K.COLUMN_NAME <> 'ZAVOR_ROWID' "
        "AND K.TABLE_ID IN " +
            table + " ORDER BY 1, 4"};
  }
  return {};
}

}  // namespace hbsql
