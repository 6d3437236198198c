// ALTER TABLE against PostgreSQL 15: the column and constraint actions of
// tests/data/alter_table.sql over filled tables, run by the client on the
// created and started database one by one, give PostgreSQL's rows at each
// step and its refusals by SQLSTATE class, but for the differences by
// design listed (tests/data/alter_table_pg15.txt, written by
// tests/scripts/alter_table_pg15.sh).
#include <gtest/gtest.h>

#include <string>

#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace {

using client_test::PgDifference;

constexpr PgDifference kAlterDifferences[] = {
    {-12526, "23", "NOT NULL without a default is refused as a definition, before any row"},
    {-12577, "22", "a default that does not fit its column is a definition's error"},
    {-12624, "23", "a new unique key over equal values is a definition's error, class 42"},
    {-12625, "23", "a new foreign key over rows without their parent is a definition's error"},
    {-12631, "23", "a key of an added column is made over no row: rows there refuse it"},
    {-12595, "2B", "a column other objects use is a definition's error, class 42"},
    {-12104, "ok", "a key keeps no update rule: ON UPDATE other than NO ACTION is refused"},
};

class AlterTablePgTest : public client_test::AdminClientTest {};

TEST_F(AlterTablePgTest, AlterationsOfFilledTablesAreThoseOfPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_GE(client_test::CompareWithPostgres(session(), data + "/alter_table.sql",
                                             data + "/alter_table_pg15.txt", kAlterDifferences),
            70u);
}

}  // namespace
