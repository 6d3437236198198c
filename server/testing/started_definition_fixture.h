// The started database with definitions run as a client's prepare compiles
// them (SqlDefine), the parameter texts the compiler recorded for each, the
// rows of catalog queries and logins on channels of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/sql_compare.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"
#include "sql/front/compile_services.h"

inline constexpr char kSep = static_cast<char>(0xFF);

// The parameter texts as the compiler hands them to the diagnostics area
// (whose records give the values without their letters).
inline std::vector<std::string> g_raw;
inline void (*g_add_diag)(int32_t, int32_t, int32_t, int32_t, const char*, int32_t) = nullptr;
inline void RecordDiag(int32_t session, int32_t position, int32_t code, int32_t severity,
                       const char* text, int32_t length) {
  g_raw.emplace_back(text, static_cast<size_t>(length));
  g_add_diag(session, position, code, severity, text, length);
}

class StartedDefinitionsTest : public StartedWorkTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    SqlKernelServices k = SqlKernel();
    g_add_diag = k.add_diag;
    k.add_diag = RecordDiag;
    SqlInstallKernelServices(&k);
  }
  void TearDown() override {
    if (g_add_diag == nullptr) return;
    SqlKernelServices k = SqlKernel();
    k.add_diag = g_add_diag;
    SqlInstallKernelServices(&k);
    g_add_diag = nullptr;
  }
  // The definition's outcome, its texts those the compiler recorded.
  SqlRunResult Define(const std::string& sql, int32_t usr = 0) {
    g_raw.clear();
    SqlRunResult r = SqlDefine(base_, usr == 0 ? admin_ : usr, sql);
    r.texts = g_raw;
    return r;
  }
  // Runs data SQL in committed work of `usr` (the administrator's when 0),
  // rolled back when it failed; the result.
  SqlRunResult Data(const std::string& sql, int32_t usr = 0) {
    if (usr == 0) usr = admin_;
    EXPECT_EQ(Begin(usr), 0);
    SqlRunResult r = SqlRun(base_, usr, sql);
    EXPECT_EQ(End(usr, r.status < 0 || r.compile_status < 0 ? 1 : 0), 0) << sql;
    return r;
  }
  // `sql` run on both sides, harbound's in dictionary work it commits;
  // "" when they agree.
  std::string Both(SqlCompare& compare, const std::string& sql) {
    EXPECT_EQ(Begin(admin_), 0);
    const std::string difference = compare.Compare(sql);
    EXPECT_EQ(End(admin_, 0), 0) << sql;
    return difference;
  }
  // The rows of a catalog query, read in dictionary work rolled back after.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(r.compile_status, 0) << sql;
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : r.rows) {
      std::vector<std::string> values;
      for (const auto& v : row)
        values.push_back(v.size() == 7 || v.size() == 4 || v.size() == 11 ? SqlRunNumber(v)
                                                                          : SqlRunText(v));
      rows.push_back(values);
    }
    return rows;
  }
  // The ids and kinds of the objects named `name`, by id.
  std::vector<std::vector<std::string>> Objects(const std::string& name) {
    return Rows("SELECT OBJECT_ID, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name +
                "' ORDER BY OBJECT_ID");
  }
  // A login of `ident` with `password` on a channel of its own: the
  // connect's status (the session is logged out again).
  int32_t Login(const std::string& ident, const std::string& password) {
    const StartedDatabase& db = TheStartedDatabase();
    const int32_t cha = ServerNewChannel(db.run, ++channel_);
    EXPECT_NE(cha, 0);
    int32_t usr = 0;
    const int32_t status = ServerLogin(db.run, cha, ident, password, &usr);
    if (usr != 0) ServerLogout(db.run, usr);
    return status;
  }
  static inline int32_t channel_ = 200;
};
