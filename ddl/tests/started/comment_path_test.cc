// COMMENT ON and SET PATH through the client over the created and started
// database: a comment is kept cut to 254 characters in the object's row
// (a column's in its column row); the path is where unqualified names are
// looked up, the session's alone, as PostgreSQL's search_path is; the
// level's path field holds three slots and no more.
#include <gtest/gtest.h>

#include <string>

#include "client/sql_script.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "kernel/word_storage.h"
#include "server/testing/client_fixture.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client_test::Rows;

class CommentPathTest : public client_test::AdminClientTest {
 protected:
  // The remarks of an object (its row's three-byte characters) as text.
  std::string Remarks(const std::string& name) {
    const client::SqlOutcome o =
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
  const client::SqlOutcome o = client::RunSql(other.session.get(), "SELECT A FROM CP_ONLY");
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(other.session->Rollback(), 0);
}

// The path's field in the session's program level: a slot a schema, each
// a byte 0 and the name blank padded to 128 bytes, the slots without a
// name blank; a fourth name is refused or left out, never written past
// the third slot.
TEST_F(CommentPathTest, ThePathFieldHoldsThreeSlots) {
  constexpr size_t kTaken = LVL_PATH_BYTES;
  const auto field = [&] {
    const int32_t lvl = Wd(base_, session().usr(), USR_LVL);
    const char* bytes = reinterpret_cast<const char*>(&Wd(base_, lvl, LVL_PATH));
    return std::string(bytes, LVL_PATH_BYTES + 2);
  };
  const auto slot = [](const std::string& name) {
    std::string s(1, '\0');
    s += name;
    s.resize(129, ' ');
    return s;
  };
  Ok("SET PATH CP_ONE");
  const std::string after = field().substr(kTaken);
  EXPECT_EQ(field().substr(0, kTaken), (slot("CP_ONE") + std::string(258, ' ')).substr(0, kTaken));
  Ok("SET PATH CP_ONE, CP_TWO, CP_THREE");
  EXPECT_EQ(field(),
            (slot("CP_ONE") + slot("CP_TWO") + slot("CP_THREE")).substr(0, kTaken) + after);
  const client::SqlOutcome four = Run("SET PATH CP_A, CP_B, CP_C, CP_D");
  EXPECT_EQ(session().Commit(), 0);
  const std::string want = four.status == 0 ? slot("CP_A") + slot("CP_B") + slot("CP_C")
                                            : slot("CP_ONE") + slot("CP_TWO") + slot("CP_THREE");
  EXPECT_EQ(field(), want.substr(0, kTaken) + after) << four.status;
  Ok("SET PATH SYSADM");
}

// A schema name of the full 128 characters is kept whole in every slot, the
// third's included: the path finds its table, and a schema whose name
// differs only in the last character is not taken for it.
TEST_F(CommentPathTest, AFullLengthNameInTheLastSlotIsKeptWhole) {
  const std::string stem = "CP_" + std::string(124, 'L');
  const std::string y = stem + "Y", z = stem + "Z";
  ASSERT_EQ(z.size(), 128u);
  for (const auto& [schema, value] : {std::pair{y, "1"}, std::pair{z, "2"}}) {
    Ok("CREATE SCHEMA " + schema);
    Ok("CREATE TABLE " + schema + ".CP_DEEP (A INTEGER)");
    Ok("INSERT INTO " + schema + ".CP_DEEP VALUES (" + value + ")");
  }
  const std::string first = "SET PATH SYSADM, CP_NONE, ";
  Ok(first + y);
  EXPECT_EQ(Query("SELECT A FROM CP_DEEP"), (Rows{{"1"}}));
  Ok(first + z);
  EXPECT_EQ(Query("SELECT A FROM CP_DEEP"), (Rows{{"2"}}));
  Ok("SET PATH " + z + ", " + y);
  EXPECT_EQ(Query("SELECT A FROM CP_DEEP"), (Rows{{"2"}}));
  Ok("SET PATH SYSADM");
}

// A name one character past the field in the last slot is refused, never
// cut to the name of a schema the path would then find.
TEST_F(CommentPathTest, ANameTooLongForTheLastSlotIsRefused) {
  const std::string z = "CP_" + std::string(124, 'M') + "Z";
  ASSERT_EQ(z.size(), 128u);
  Ok("CREATE SCHEMA " + z);
  Ok("CREATE TABLE " + z + ".CP_CUT (A INTEGER)");
  // Elsewhere the over-long name is refused (the grammar's own check).
  const int32_t too_long = Refused("SELECT A FROM " + z + "Q.CP_CUT");
  EXPECT_EQ(too_long, -12120);
  EXPECT_EQ(Refused("SET PATH SYSADM, CP_NONE, " + z + "Q"), too_long);
  EXPECT_NE(Refused("SELECT A FROM CP_CUT"), 0);
  // In the first slot as well; the path set before stays.
  EXPECT_EQ(Refused("SET PATH " + z + "Q"), too_long);
  EXPECT_NE(Refused("SELECT A FROM CP_CUT"), 0);
  Ok("SET PATH " + z);
  Ok("SELECT A FROM CP_CUT");
  Ok("SET PATH SYSADM");
}

// SET PATH against PostgreSQL 15's search_path (tests/data/schema_path.sql):
// unqualified names of queries and data changes find the table of the
// first schema of the path that has one, a name no schema of it has is
// refused, and a qualified name ignores the path.
TEST_F(CommentPathTest, PathsAreThoseOfPostgreSqlsSearchPath) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_GE(client_test::CompareWithPostgres(session(), data + "/schema_path.sql",
                                             data + "/schema_path_pg15.txt", {}),
            29u);
  Ok("SET PATH SYSADM");
}

}  // namespace
