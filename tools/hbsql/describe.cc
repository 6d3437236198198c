// The catalog queries of hbsql's describe commands (describe.h).
#include "tools/hbsql/describe.h"

#include <sstream>

namespace hbsql {

namespace {

// `text` as an SQL string literal, upper-cased as a name unless it is in
// double quotes.
std::string NameLiteral(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  } else {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The objects of the given types whose names match the pattern, outside
// the catalog's own schemas.
std::string ObjectList(const std::string& types, const std::string& pattern) {
  std::string sql =
      "SELECT OBJECT_SCHEMA \"Schema\", OBJECT_NAME \"Name\", OBJECT_TYPE \"Type\" "
      "FROM SYSTEM.OBJECTS WHERE OBJECT_TYPE IN (" +
      types + ") AND OBJECT_SCHEMA NOT IN ('SYSTEM', 'INFORMATION_SCHEMA', 'ODBC')";
  if (!pattern.empty()) sql += " AND OBJECT_NAME LIKE " + NameLiteral(pattern);
  return sql + " ORDER BY 1, 2";
}

}  // namespace

std::vector<std::string> DescribeQueries(const std::string& command, bool* help,
                                         std::string* not_found) {
  *help = false;
  not_found->clear();
  std::istringstream in(command);
  std::string word, argument, extra;
  in >> word >> argument >> extra;
  if (!extra.empty()) return {};
  if (word == "\\?") {
    *help = true;
    return {};
  }
  if (word == "\\dt") return {ObjectList("'TABLE', 'BASE TABLE'", argument)};
  if (word == "\\dv") return {ObjectList("'VIEW'", argument)};
  if (word == "\\df") return {ObjectList("'PROCEDURE', 'FUNCTION', 'MODULE'", argument)};
  if (word == "\\du" && argument.empty())
    return {"SELECT IDENT_NAME \"Ident\", IDENT_TYPE \"Type\" FROM SYSTEM.IDENTS ORDER BY 1"};
  if (word == "\\d" && !argument.empty()) {
    const std::string name = NameLiteral(argument);
    // A qualified name is not split: the table is found by its name in
    // any schema.
    const std::string table = "(SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = " + name +
                              " AND OBJECT_TYPE IN ('TABLE', 'BASE TABLE', 'VIEW'))";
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
