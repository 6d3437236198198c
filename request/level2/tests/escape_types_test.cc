// CONVERT to the ODBC types the catalog holds no domain for (SQL_TINYINT,
// SQL_BIT), over a real loopback socket: a SMALLINT of the type's range,
// a value past it refused at run time, NULL kept; a domain of that name
// made in the catalog is taken instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/loopback_admin.h"

namespace {

using client::Statement;

class EscapeTypesTest : public AdminTcpClientTest {
 protected:
  // The rows of `sql`, prepared with escape clauses on session `s`; the
  // status of the first step that failed.
  static int32_t EscapedRows(client::Session& s, const std::string& sql, ClientTextRows* rows) {
    Statement st(&s);
    client::PrepareOptions escapes;
    escapes.escapes = true;
    int32_t rc = st.Prepare(sql, escapes);
    if (rc < 0) return rc;
    std::vector<std::vector<client::Value>> fetched;
    rc = st.FetchAll(50, &fetched);
    *rows = AsText(fetched);
    return rc == ERR_NO_DATA ? 0 : rc;
  }
};

// Each value converted on a second session while the first holds an
// uncommitted row of its own: the result PostgreSQL 15 gives for
// CAST(K AS SMALLINT) within the type's range, -10109 past it.
TEST_F(EscapeTypesTest, TinyintAndBitAreSmallintsOfTheirRange) {
  Ok("CREATE TABLE ODBCK (ID INTEGER PRIMARY KEY, K INTEGER, D DECIMAL(6,2))");
  for (const char* row :
       {"1, 0, 0", "2, 1, 1.25", "3, 255, 254.75", "4, 256, 2", "5, -1, -0.5", "6, NULL, NULL"})
    Ok(std::string("INSERT INTO ODBCK VALUES (") + row + ")");
  // The first session keeps a row uncommitted: the other reads past it.
  ASSERT_EQ(Run("INSERT INTO ODBCK VALUES (7, 9, 9)").status, 0);
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  struct Case {
    int id;
    const char* type;
    const char* column;
    int32_t status;
    const char* value;
  } cases[] = {
      {1, "SQL_TINYINT", "K", 0, "0"},     {3, "SQL_TINYINT", "K", 0, "255"},
      {4, "SQL_TINYINT", "K", -10109, ""}, {5, "SQL_TINYINT", "K", -10109, ""},
      {6, "SQL_TINYINT", "K", 0, "NULL"},  {2, "SQL_TINYINT", "D", 0, "1"},
      {3, "SQL_TINYINT", "D", 0, "255"},   {1, "SQL_BIT", "K", 0, "0"},
      {2, "SQL_BIT", "K", 0, "1"},         {3, "SQL_BIT", "K", -10109, ""},
      {5, "SQL_BIT", "K", -10109, ""},     {6, "SQL_BIT", "K", 0, "NULL"},
      {2, "SQL_SMALLINT", "K", 0, "1"},    {4, "SQL_SMALLINT", "K", 0, "256"},
      {4, "SQL_BIT", "D", -10109, ""},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT {fn CONVERT(") + c.column + ", " + c.type +
                            ")} FROM ODBCK WHERE ID = " + std::to_string(c.id);
    SCOPED_TRACE(sql);
    ClientTextRows rows;
    const int32_t rc = EscapedRows(*other.session, sql, &rows);
    EXPECT_EQ(rc, c.status);
    if (c.status == 0) {
      EXPECT_EQ(rows, (ClientTextRows{{c.value}}));
    }
    EXPECT_EQ(other.session->Commit(), 0);
  }
  // The converted value is a SMALLINT: it sums and compares as one.
  ClientTextRows rows;
  ASSERT_EQ(EscapedRows(*other.session,
                        "SELECT SUM({fn CONVERT(K, SQL_TINYINT)}) FROM ODBCK WHERE ID < 4", &rows),
            0);
  EXPECT_EQ(rows, (ClientTextRows{{"256"}}));
  EXPECT_EQ(session().Rollback(), 0);
  Ok("DROP TABLE ODBCK");
}

// A domain ODBC.TINYINT of the catalog is the type CONVERT gives; without
// escape clauses the name is the same type, and another name of schema
// ODBC is no object at all.
TEST_F(EscapeTypesTest, ACatalogDomainOfTheNameIsTakenInstead) {
  ClientTextRows rows;
  EXPECT_EQ(EscapedRows(session(), "SELECT CAST(300 AS ODBC.TINYINT) FROM SYSTEM.TABLES", &rows),
            -10109);
  EXPECT_EQ(EscapedRows(session(), "SELECT CAST(3 AS ODBC.NOSUCH) FROM SYSTEM.TABLES", &rows),
            -12561);
  EXPECT_EQ(session().Rollback(), 0);
  Define("CREATE SCHEMA ODBC");
  Define("CREATE DOMAIN ODBC.TINYINT AS INTEGER");
  ASSERT_EQ(EscapedRows(session(),
                        "SELECT {fn CONVERT(300, SQL_TINYINT)} FROM SYSTEM.TABLES "
                        "WHERE TABLE_ID = 16",
                        &rows),
            0);
  EXPECT_EQ(rows, (ClientTextRows{{"300"}}));
  EXPECT_EQ(session().Rollback(), 0);
  Define("DROP DOMAIN ODBC.TINYINT");
  Define("DROP SCHEMA ODBC");
}

}  // namespace
