// Schemas, sequences, domains and DROP against PostgreSQL 15: the
// statements of tests/data/named_objects.sql run by the client on the
// created and started database one by one; each succeeds where PostgreSQL's
// does, fails where PostgreSQL's fails with a SQLSTATE of the same class
// (or of the class a listed difference gives), and a query's rows are
// PostgreSQL's (tests/data/named_objects_pg15.txt, written by
// tests/scripts/named_objects_pg15.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/tests/user_rows.h"
#include "test_paths.h"

namespace {

using client::SqlOutcome;

// Refusals whose SQLSTATE class differs from PostgreSQL's by design: our
// native code, the class PostgreSQL gives, and why.
struct Difference {
  int32_t code;
  const char* their_class;
  const char* why;
};
constexpr Difference kDifferences[] = {
    {-12592, "2B", "a refused RESTRICT is a definition's error, class 42, not a dependency's"},
    {-12517, "3F", "an unknown schema is an unknown object like any other, class 42"},
    {-14720, "22", "a sequence past its bound answers -14720, which the map gives as S1000"},
};

class NamedObjectsPgTest : public client_test::AdminClientTest {};

TEST_F(NamedObjectsPgTest, SchemasSequencesDomainsAndDropsAreThoseOfPostgreSql) {
  std::ifstream script(std::string(HARBOUND_TEST_DATA) + "/named_objects.sql");
  std::ifstream expected(std::string(HARBOUND_TEST_DATA) + "/named_objects_pg15.txt");
  ASSERT_TRUE(script && expected) << "named_objects.sql or named_objects_pg15.txt missing";
  // Their lines, one block per statement: S, R and a query's rows.
  std::vector<std::vector<std::string>> theirs;
  ASSERT_NO_FATAL_FAILURE(client_test::ReadStatementBlocks(expected, &theirs));
  size_t n = 0;
  for (std::string line; std::getline(script, line);) {
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    const std::string text = line.substr(0, line.find(" ||| "));
    SCOPED_TRACE(text);
    ASSERT_LT(n, theirs.size());
    const std::vector<std::string>& their = theirs[n++];
    ASSERT_GE(their.size(), 2u);
    ASSERT_EQ(their[0], "S\t" + text);
    const std::string outcome = their[1].substr(2);
    const SqlOutcome o = Run(text);
    if (o.status == 0) {
      std::vector<std::string> ours = {their[0], "R\tok"};
      for (const auto& row : o.rows) ours.push_back(client_test::RowLine("Q", row));
      EXPECT_EQ(ours, their);
    } else {
      ASSERT_FALSE(o.conditions.empty()) << client::FormatError(o);
      const client::Condition& c = o.conditions[0];
      const std::string their_class = outcome.substr(0, 2);
      bool listed = false;
      for (const Difference& d : kDifferences)
        listed = listed || (d.code == c.native_error && their_class == d.their_class);
      EXPECT_NE(outcome, "ok") << client::FormatError(o);
      if (!listed) {
        EXPECT_EQ(their_class, c.sqlstate.substr(0, 2)) << client::FormatError(o);
      }
    }
    ASSERT_EQ(o.status == 0 ? session().Commit() : session().Rollback(), 0);
  }
  EXPECT_EQ(n, theirs.size());
  EXPECT_GE(n, 60u);
}

}  // namespace
