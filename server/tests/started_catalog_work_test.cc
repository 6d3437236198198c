// The catalog's rows change only with the dictionary's work: rows of the
// system tables written in a work that is rolled back are gone, and those
// of a committed work stay, whichever table they go to (the privilege and
// usage tables as much as the objects). The system databank's own row
// names it a TRANS databank.
#include <gtest/gtest.h>

#include <string>

#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"

namespace {

class StartedCatalogWorkTest : public StartedWorkTest {
 protected:
  // The number the administrator's new work reads from `sql` (one count).
  std::string Count(const std::string& sql) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(r.compile_status, 0) << sql;
    if (r.rows.size() != 1) return "no row";
    return SqlRunNumber(r.rows[0].at(0));
  }
  int32_t NewId() {
    int32_t pb[2] = {0, admin_};
    int32_t id = 0;
    DDNewIds(base_, pb, 1, &id);
    EXPECT_EQ(pb[0], 0);
    return id;
  }
};

struct RowCase {
  const char* what;
  // Writes the row of object `id` in the open work; the status.
  int32_t (*write)(int32_t* base, int32_t usr, int32_t id);
  const char* count;  // counts the rows of the id, which follows the text
};

int32_t TablePrivilege(int32_t* base, int32_t usr, int32_t id) {
  int32_t pb[2] = {0, usr};
  DDInsTablePriv(base, pb, id, 1, "PUBLIC", 6, "_SYSTEM", 7, false, false);
  return pb[0];
}

int32_t ColumnPrivilege(int32_t* base, int32_t usr, int32_t id) {
  int32_t pb[2] = {0, usr};
  DDInsColumnPriv(base, pb, id, 2, "C", 1, "PUBLIC", 6, "_SYSTEM", 7, false);
  return pb[0];
}

int32_t ObjectUsage(int32_t* base, int32_t usr, int32_t id) {
  int32_t pb[2] = {0, usr};
  DDInsObjUsage(base, pb, id, 6, id + 1, 6);
  return pb[0];
}

const RowCase kRows[] = {
    {"table privilege", TablePrivilege,
     "SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE TABLE_ID = "},
    {"column privilege", ColumnPrivilege,
     "SELECT COUNT(*) FROM SYSTEM.COLUMN_PRIVILEGES WHERE TABLE_ID = "},
    {"object usage", ObjectUsage, "SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = "},
};

TEST_F(StartedCatalogWorkTest, RowsOfARolledBackWorkAreGoneAndThoseOfACommittedOneStay) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Begin(admin_), 0);
    const int32_t dropped = NewId();
    ASSERT_EQ(c.write(base_, admin_, dropped), 0);
    ASSERT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(Count(c.count + std::to_string(dropped)), "0") << "rolled back";

    ASSERT_EQ(Begin(admin_), 0);
    const int32_t kept = NewId();
    ASSERT_EQ(c.write(base_, admin_, kept), 0);
    ASSERT_EQ(End(admin_, 0), 0);
    EXPECT_EQ(Count(c.count + std::to_string(kept)), "1") << "committed";
  }
}

TEST_F(StartedCatalogWorkTest, TheSystemDatabankIsATransDatabank) {
  ASSERT_EQ(Begin(admin_), 0);
  SqlRunResult r =
      SqlRun(base_, admin_, "SELECT DATABANK_TYPE FROM SYSTEM.DATABANKS WHERE LOGICAL_ID = 1");
  EXPECT_EQ(End(admin_, 1), 0);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(SqlRunText(r.rows[0].at(0)).substr(0, 1), "T");
}

}  // namespace
