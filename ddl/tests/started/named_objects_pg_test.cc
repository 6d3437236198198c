// Schemas, sequences, domains, views over joins and groups and DROP
// against PostgreSQL 15: the statements of tests/data/named_objects.sql
// run by the client on the created and started database one by one; each
// succeeds where PostgreSQL's does, fails where PostgreSQL's fails with a
// SQLSTATE of the same class (or of the class a listed difference gives),
// and a query's rows are PostgreSQL's (tests/data/named_objects_pg15.txt, written by
// tests/scripts/named_objects_pg15.sh).
#include <gtest/gtest.h>

#include <string>

#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace {

using client_test::PgDifference;

constexpr PgDifference kNamedObjectDifferences[] = {
    {-12592, "2B", "a refused RESTRICT is a definition's error, class 42, not a dependency's"},
    {-12517, "3F", "an unknown schema is an unknown object like any other, class 42"},
    {-14720, "22", "a sequence past its bound answers -14720, which the map gives as S1000"},
};

class NamedObjectsPgTest : public client_test::AdminClientTest {};

TEST_F(NamedObjectsPgTest, SchemasSequencesDomainsAndDropsAreThoseOfPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_GE(
      client_test::CompareWithPostgres(session(), data + "/named_objects.sql",
                                       data + "/named_objects_pg15.txt", kNamedObjectDifferences),
      100u);
}

// LIKE over a prefix (a key range beside its LIKE), with an escape, NOT
// LIKE, BETWEEN, IN lists, CASE and nested functions, in a domain's check
// and in a table's: each accepts and refuses the rows PostgreSQL's does.
TEST_F(NamedObjectsPgTest, ChecksOfEveryShapeAcceptTheRowsOfPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/check_shapes.sql",
                                             data + "/check_shapes_pg15.txt", {}),
            86u);
}

}  // namespace
