// hbsql's describe commands: the backslash commands that list the
// database's tables, views, routines and idents and describe a table's
// columns, keys and indexes, each answered by queries of the catalog.
#pragma once

#include <string>
#include <vector>

#define HBSQL_DESCRIBE_USAGE                                                    \
  "  \\dt [PATTERN]      list tables (PATTERN: [SCHEMA.]LIKE-PATTERN)\n"        \
  "  \\dv [PATTERN]      list views\n"                                          \
  "  \\df [PATTERN]      list routines (procedures, functions, modules)\n"      \
  "  \\du               list idents\n"                                          \
  "  \\d                list tables and views\n"                                \
  "  \\d [SCHEMA.]NAME  describe the table or view NAME: its columns, keys\n"   \
  "                    and indexes (NAME alone: the user's own schema first;\n" \
  "                    DATABASE.SCHEMA.NAME names this database)\n"             \
  "  \\?                list these commands\n"

namespace hbsql {

// The queries that answer `command` (a line beginning with a backslash);
// empty for a command that is not one of these. "\?" answers no query and
// sets `*help`. A name is "[SCHEMA.]NAME" as SQL reads it (upper-cased
// unless in double quotes), or "DATABASE.SCHEMA.NAME" where DATABASE is
// `database`, the one connected to; a pattern is "[SCHEMA.]PATTERN",
// PATTERN one of LIKE, with the database before it as for a name. `*not_found`
// is what to say instead of the answers when the first query finds no row
// ("" when its empty table is the answer), or, with no query, why the
// command's name is none.
std::vector<std::string> DescribeQueries(const std::string& command, const std::string& database,
                                         bool* help, std::string* not_found);

}  // namespace hbsql
