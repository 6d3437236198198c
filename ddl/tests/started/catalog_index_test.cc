// Catalog tables read through their indexes: a query whose conditions a
// catalog index bounds answers the rows the same query gives when every
// row is read and tested (the bounded column hidden in an expression no
// index serves). The catalog's tables whose index entries carry more than
// their key (a trailing part behind it) are among them.
#include <gtest/gtest.h>

#include <string>

#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class CatalogIndexTest : public client_test::AdminClientTest {};

TEST_F(CatalogIndexTest, QueriesByIndexAnswerAsScans) {
  Ok("CREATE TABLE CXI_T (V INTEGER PRIMARY KEY, W CHAR(3), X DATE)");
  Ok("CREATE UNIQUE INDEX CXI_TW ON CXI_T (W)");
  Ok("CREATE TABLE CXI_R (R INTEGER REFERENCES CXI_T, W CHAR(3))");
  const Rows id = Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'CXI_T'");
  ASSERT_EQ(id.size(), 1u);
  const std::string t = id[0][0];
  // Each query twice: `$` stands for the bounded column as written, then
  // as an expression that reads every row.
  struct Case {
    const char* sql;
    const char* column;
    Rows expected;  // empty: compared with the scan alone
  } cases[] = {
      {"SELECT C.COLUMN_NAME FROM SYSTEM.COLUMNS C WHERE $ = T AND C.COLUMN_NAME = 'W'",
       "C.TABLE_ID",
       {{"W"}}},
      {"SELECT C.COLUMN_NAME, C.COLUMN_ID FROM SYSTEM.COLUMNS C WHERE $ = T AND C.COLUMN_ID >= 0 "
       "ORDER BY 2",
       "C.TABLE_ID",
       {{"V", "1"}, {"W", "2"}, {"X", "3"}}},
      {"SELECT C.COLUMN_NAME FROM SYSTEM.COLUMNS C WHERE C.TABLE_ID = T AND $ = 1",
       "C.COLUMN_ID",
       {{"V"}}},
      {"SELECT COUNT(*) FROM SYSTEM.COLUMNS C WHERE $ = 5", "C.TABLE_ID", {}},
      {"SELECT C.COLUMN_NAME FROM SYSTEM.COLUMNS C WHERE $ = 22 ORDER BY 1", "C.TABLE_ID", {}},
      {"SELECT C.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.COLUMNS C WHERE $ = T AND C.DOMAIN_ID >= 0 "
       "ORDER BY 2",
       "C.TABLE_ID",
       {}},
      {"SELECT I.COLUMN_NAME, I.ORDINAL_POSITION FROM SYSTEM.INDEXCOL I WHERE $ = T ORDER BY 1",
       "I.TABLE_ID",
       {}},
      {"SELECT I.ORDINAL_POSITION FROM SYSTEM.INDEXCOL I WHERE $ = T AND I.COLUMN_NAME = 'W'",
       "I.TABLE_ID",
       {}},
      {"SELECT K.CONSTRAINT_TYPE FROM SYSTEM.TABLE_CONSTRAINTS K WHERE $ = T ORDER BY 1",
       "K.TABLE_ID",
       {}},
      {"SELECT O.OBJECT_TYPE FROM SYSTEM.OBJECTS O WHERE $ = 'SYSADM' AND O.OBJECT_NAME = 'CXI_TW'",
       "O.OBJECT_SCHEMA",
       {{"INDEX"}}},
      {"SELECT COUNT(*) FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O WHERE $ = O.OBJECT_ID AND "
       "O.OBJECT_NAME IN ('CXI_T', 'CXI_R')",
       "C.TABLE_ID",
       {{"6"}}},
  };
  auto with = [&](std::string sql, const std::string& column) {
    for (size_t at; (at = sql.find('$')) != std::string::npos;) sql.replace(at, 1, column);
    for (size_t at; (at = sql.find(" T")) != std::string::npos &&
                    (at + 2 == sql.size() || sql[at + 2] == ' ');)
      sql.replace(at + 1, 1, t);
    return sql;
  };
  for (const Case& c : cases) {
    const std::string indexed = with(c.sql, c.column);
    SCOPED_TRACE(indexed);
    // A character column joined with '' and a number plus 0 keep their
    // values but bound no index.
    const bool text = std::string(c.column) == "O.OBJECT_SCHEMA";
    const std::string scanned =
        with(c.sql, std::string("(") + c.column + (text ? " || '')" : " + 0)"));
    const Rows by_index = Query(indexed);
    EXPECT_EQ(by_index, Query(scanned));
    if (!c.expected.empty()) {
      EXPECT_EQ(by_index, c.expected);
    }
  }
}

}  // namespace
