// LIKE and LIKE4 over fixed and varying character columns against
// PostgreSQL 15: the statements of tests/data/char_patterns.sql run by the
// client one by one. A CHAR value is matched with its pad blanks among its
// characters, as PostgreSQL matches a char(n), in a query and in a table's
// check alike; a CHAR pattern (a column, a subquery selecting one or its
// MIN) keeps its pad blanks, where PostgreSQL's spelling pads it with rpad
// (its text cuts them), and a subquery's CHAR pattern once stopped the run
// with -19063; LIKE4 reads "%" and "_" as LIKE does
// (tests/data/char_patterns_pg15.txt, written by
// tests/scripts/char_patterns_pg15.sh).
#include <gtest/gtest.h>

#include <string>

#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace {

class CharPatternsPgTest : public client_test::AdminClientTest {};

TEST_F(CharPatternsPgTest, FixedValuesMatchWithTheirPadBlanksAsPostgresMatchesThem) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/char_patterns.sql",
                                             data + "/char_patterns_pg15.txt", {}),
            61u);
}

}  // namespace

namespace {

// UPDATE and DELETE whose WHERE matches a CHAR(5) value with its pad
// blanks, ESCAPE over a fixed value, patterns longer than the column or
// ending in blanks, a null pattern, and a table's check of LIKE and LIKE4
// tests met by INSERT and UPDATE: what PostgreSQL 15 does over char(5)
// (tests/data/al_char_patterns_pg15.txt, written by
// tests/scripts/al_char_patterns_pg15.sh).
TEST_F(CharPatternsPgTest, WritesEscapesAndChecksMatchFixedValuesAsPostgresDoes) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/al_char_patterns.sql",
                                             data + "/al_char_patterns_pg15.txt", {}),
            49u);
}

}  // namespace
