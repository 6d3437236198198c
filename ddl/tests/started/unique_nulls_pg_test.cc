// Uniqueness and nulls against PostgreSQL 15: the statements of
// tests/data/unique_nulls.sql run by the client one by one. A unique
// constraint, made with its table or added to a filled one, takes a row
// with a null among its values as sharing nothing, at its build and at
// every insert and update, as PostgreSQL does; a unique index takes a null
// as a value like any other, at its build and at every insert and update,
// so it refuses where PostgreSQL runs (the differences listed;
// tests/data/unique_nulls_pg15.txt, written by
// tests/scripts/unique_nulls_pg15.sh).
#include <gtest/gtest.h>

#include <string>

#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace {

using client_test::PgDifference;

constexpr PgDifference kUniqueNullDifferences[] = {
    {-12624, "23", "a new unique key over equal values is a definition's error, class 42"},
    {-12591, "ok", "a unique index built over two rows with a null in the same column"},
    {-10110, "ok", "a second row with a null in a unique index's column"},
};

class UniqueNullsPgTest : public client_test::AdminClientTest {};

TEST_F(UniqueNullsPgTest, ConstraintsLetNullsDifferAndUniqueIndexesDoNot) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(
      client_test::CompareWithPostgres(session(), data + "/unique_nulls.sql",
                                       data + "/unique_nulls_pg15.txt", kUniqueNullDifferences),
      43u);
}

}  // namespace
