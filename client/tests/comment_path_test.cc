// COMMENT ON and SET PATH through the client over the created and started
// database: a comment is kept cut to 254 characters in the object's row
// (a column's in its column row); the path is where unqualified names are
// looked up, the session's alone.
#include <gtest/gtest.h>

#include <string>

#include "client/sql_script.h"
#include "client/tests/client_fixture.h"
#include "client/tests/user_rows.h"

namespace {

using client::SqlOutcome;
using client_test::Rows;

class CommentPathTest : public client_test::AdminClientTest {
 protected:
  // The remarks of an object (its row's three-byte characters) as text.
  std::string Remarks(const std::string& name) {
    const SqlOutcome o =
        Run("SELECT REMARKS FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
    EXPECT_EQ(session().Commit(), 0);
    if (o.status != 0 || o.rows.size() != 1 || o.rows[0].empty()) return "<no row>";
    const std::string& bytes = o.rows[0][0].text();
    std::string text;
    for (size_t k = 2; k < bytes.size(); k += 3) {
      if (bytes[k] == 0) break;
      text += bytes[k];
    }
    return text;
  }
};

// A comment of 255 characters is kept as its first 254; another replaces
// it; ADD sets it as IS does. A column written without its table is
// refused, and so is an object that is not there.
TEST_F(CommentPathTest, CommentsAreKeptInTheObjectsRow) {
  Ok("CREATE TABLE CP_T (A INTEGER)");
  const std::string long_text(254, 'x');
  Ok("COMMENT ON TABLE CP_T IS '" + long_text + "y'");
  EXPECT_EQ(Remarks("CP_T"), long_text);
  Ok("COMMENT ON TABLE SYSADM.CP_T IS 'short'");
  EXPECT_EQ(Remarks("CP_T"), "short");
  Ok("COMMENT ON TABLE CP_T ADD 'other'");
  EXPECT_EQ(Remarks("CP_T"), "other");
  Ok("COMMENT ON COLUMN CP_T.A IS 'a column'");
  EXPECT_EQ(Refused("COMMENT ON COLUMN A IS 'no table'"), -12516);
  EXPECT_EQ(Refused("COMMENT ON TABLE CP_NONE IS 'x'"), -12517);
  EXPECT_EQ(Refused("COMMENT ON COLUMN CP_T.NOPE IS 'x'"), -12517);
  EXPECT_EQ(Remarks("CP_T"), "other");
}

// Unqualified names are looked up in the path's schemas: a table of
// another schema is found once its schema is on the path, the session's
// own schema again once the path names it.
TEST_F(CommentPathTest, UnqualifiedNamesResolveThroughThePath) {
  Ok("CREATE SCHEMA CP_S");
  Ok("CREATE TABLE CP_S.CP_ONLY (A INTEGER)");
  Ok("INSERT INTO CP_S.CP_ONLY VALUES (7)");
  EXPECT_NE(Refused("SELECT A FROM CP_ONLY"), 0);
  Ok("SET PATH CP_S");
  EXPECT_EQ(Query("SELECT A FROM CP_ONLY"), (Rows{{"7"}}));
  Ok("SET PATH SYSADM, CP_S");
  EXPECT_EQ(Query("SELECT A FROM CP_ONLY"), (Rows{{"7"}}));
  Ok("SET PATH SYSADM");
  EXPECT_NE(Refused("SELECT A FROM CP_ONLY"), 0);
  // Another session's path is its own.
  Ok("SET PATH CP_S");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  const SqlOutcome o = client::RunSql(other.session.get(), "SELECT A FROM CP_ONLY");
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(other.session->Rollback(), 0);
}

}  // namespace
