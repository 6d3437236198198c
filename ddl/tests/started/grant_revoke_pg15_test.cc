// GRANT and REVOKE against PostgreSQL 15: the statements of
// tests/data/grant_revoke.sql, each run by the ident it names, give
// PostgreSQL's outcomes (tests/data/grant_revoke_pg15.txt, written by
// tests/scripts/grant_revoke_pg15.sh): the same successes, row counts and
// warnings, and refusals of the same SQLSTATE class. A line that states
// this system's own outcome differs by design, for the reason it gives;
// the test holds both sides to it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

constexpr int32_t kNoProgram = -14201, kNoRow = 100;

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == separator)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// An outcome as the two sides are compared: "ok", "rows N", "warn", or
// the refusal's SQLSTATE class.
std::string Compared(const std::string& outcome) {
  if (outcome == "ok" || outcome.rfind("rows ", 0) == 0) return outcome;
  if (outcome.rfind("warn", 0) == 0) return "warn";
  return outcome.substr(0, 2);
}

class GrantRevokePg15Test : public client_test::AdminClientTest {
 protected:
  // Runs one statement on `s`: its outcome as Compared() gives it.
  static std::string Outcome(client::Session& s, const std::string& text) {
    client::Statement st(&s);
    int32_t status = st.Prepare(text);
    std::vector<client::Condition> conditions;
    bool warned = false;
    if (status >= 0) {
      s.Diagnostics(&conditions);
      for (const client::Condition& c : conditions) warned |= c.sqlstate.rfind("01", 0) == 0;
      if (!st.description().columns.empty()) {
        std::vector<std::vector<client::Value>> rows;
        status = st.FetchAll(4096, &rows);
        if (status == 0) {
          s.Commit();
          return "rows " + std::to_string(rows.size());
        }
      } else {
        status = st.Execute();
        if (status == kNoProgram || status == kNoRow) status = 0;
      }
    }
    if (status == 0) {
      s.Commit();
      return warned ? "warn" : "ok";
    }
    s.Diagnostics(&conditions);
    s.Rollback();
    if (conditions.empty()) return "status " + std::to_string(status);
    return conditions[0].sqlstate.substr(0, 2);
  }
};

TEST_F(GrantRevokePg15Test, OutcomesAreThoseOfPostgreSql) {
  std::ifstream script(std::string(HARBOUND_TEST_DATA) + "/grant_revoke.sql");
  std::ifstream expected(std::string(HARBOUND_TEST_DATA) + "/grant_revoke_pg15.txt");
  ASSERT_TRUE(script && expected) << "grant_revoke.sql or grant_revoke_pg15.txt missing";
  std::vector<std::vector<std::string>> theirs;  // the statement's line, the outcome
  for (std::string line; std::getline(expected, line);)
    if (!line.empty() && line[0] != '#') theirs.push_back(Fields(line, '\t'));
  std::map<std::string, ClientConnection> idents;
  for (const char* name : {"GPA", "GPB", "GPC"}) {
    const std::string password = std::string("pg") + name;
    ASSERT_EQ(Outcome(session(), std::string("CREATE IDENT ") + name + " AS USER IDENTIFIED '" +
                                     password + "' WITH SCHEMA"),
              "ok");
    idents[name] = LoggedIn(name, password);
  }
  size_t n = 0, differences = 0;
  for (std::string line; std::getline(script, line);) {
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    SCOPED_TRACE(line);
    const std::vector<std::string> f = Fields(line, '|');
    ASSERT_GE(f.size(), 2u);
    ASSERT_LT(n, theirs.size());
    ASSERT_EQ(theirs[n].size(), 2u);
    ASSERT_EQ(theirs[n][0], f[0] + "|" + f[1]);
    std::string who = f[0];
    for (char& c : who) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    client::Session& s = who == "SYSADM" ? session() : *idents.at(who).session;
    const std::string ours = Outcome(s, f[1]);
    const std::string pg = Compared(theirs[n][1]);
    if (f.size() >= 4) {
      // A difference by design, and still one.
      ++differences;
      EXPECT_EQ(ours, f[2]) << f[3];
      EXPECT_NE(pg, f[2]) << f[3];
    } else {
      EXPECT_EQ(ours, pg);
    }
    ++n;
  }
  EXPECT_EQ(n, theirs.size());
  EXPECT_GE(n, 95u);
  EXPECT_LE(differences, 8u);
}

}  // namespace
