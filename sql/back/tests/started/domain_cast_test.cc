// CAST to a domain with check constraints over a real socket: a value that
// keeps every check is the domain's value, one that breaks any is refused
// -10102 (PostgreSQL 15: 23514), a null keeps them all, and the range of
// the domain's type is tested after the checks (-10109; PostgreSQL:
// 22003). The outcomes are PostgreSQL 15's for the same domains. The checks
// were taken the wrong way round before: 300 broke CHECK (VALUE < 1000)
// and 5000 kept it.
#include <gtest/gtest.h>

#include <string>

#include "server/testing/loopback_admin.h"

namespace {

class DomainCastTest : public LoopbackAdminTest {};

TEST_F(DomainCastTest, AValueKeepsEveryCheckOfItsDomainOrIsRefused) {
  for (const char* domain : {
           "SYSADM.DC_SMALL AS INTEGER CHECK (VALUE < 1000)",
           "SYSADM.DC_TWO AS INTEGER CHECK (VALUE > 0) CHECK (VALUE < 1000)",
           "SYSADM.DC_OR AS INTEGER CHECK (VALUE < 10 OR VALUE > 100)",
           "SYSADM.DC_AND AS INTEGER CHECK (VALUE > 5 AND VALUE <> 7)",
           "SYSADM.DC_SHORT AS SMALLINT CHECK (VALUE > 0)",
       })
    Define(std::string("CREATE DOMAIN ") + domain);
  Define("CREATE TABLE SYSADM.DC_ONE (K INTEGER)");
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.DC_ONE VALUES (1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  constexpr int32_t kBreaksCheck = -10102, kOutOfRange = -10109;
  const struct {
    const char* cast;
    const char* value;  // "" when refused
    int32_t status;
  } cases[] = {
      {"CAST(300 AS SYSADM.DC_SMALL)", "300", 0},
      {"CAST(5000 AS SYSADM.DC_SMALL)", "", kBreaksCheck},
      {"CAST(0 AS SYSADM.DC_TWO)", "", kBreaksCheck},
      {"CAST(999 AS SYSADM.DC_TWO)", "999", 0},
      {"CAST(1000 AS SYSADM.DC_TWO)", "", kBreaksCheck},
      {"CAST(50 AS SYSADM.DC_OR)", "", kBreaksCheck},
      {"CAST(9 AS SYSADM.DC_OR)", "9", 0},
      {"CAST(101 AS SYSADM.DC_OR)", "101", 0},
      {"CAST(7 AS SYSADM.DC_AND)", "", kBreaksCheck},
      {"CAST(6 AS SYSADM.DC_AND)", "6", 0},
      {"CASE WHEN CAST(NULL AS SYSADM.DC_TWO) IS NULL THEN 1 ELSE 0 END", "1", 0},
      {"CAST(K * 40000 AS SYSADM.DC_SHORT)", "", kOutOfRange},
      {"CAST(-1 AS SYSADM.DC_SHORT)", "", kBreaksCheck},
      {"CAST(32767 AS SYSADM.DC_SHORT)", "32767", 0},
      {"CAST(K + 998 AS SYSADM.DC_TWO) + 1", "1000", 0},
      {"CAST(K + 999 AS SYSADM.DC_TWO)", "", kBreaksCheck},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT ") + c.cast + " FROM SYSADM.DC_ONE";
    int32_t status = 0;
    EXPECT_EQ(Single(sql, {}, &status), c.value) << sql;
    EXPECT_EQ(status, c.status) << sql;
  }
}

}  // namespace
