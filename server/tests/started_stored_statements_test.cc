// Stored statements over the started database, through the entries the
// prepare reaches (request/stored_statement_services.h) as the server's
// start installs them: registration, the row with its text and items, and
// the text read back piece by piece; the schema check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/stored_statements.h"
#include "request/stored_statement_services.h"
#include "server/testing/started_work_fixture.h"

namespace {

class StartedStoredStatementsTest : public StartedWorkTest {};

TEST_F(StartedStoredStatementsTest, StatementOf1001BytesReadsBackWhole) {
  std::string text;
  for (int32_t k = 0; text.size() < 1001; ++k) text += "SELECT " + std::to_string(k) + " ";
  text.resize(1001);
  const std::vector<int32_t> items = {11, 0, 22, 1, 33, 2};
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_}, id = 0;
  DSRegisterStatement(base_, pb, "", 0, "LONG_ONE", 8, &id);
  ASSERT_EQ(pb[0], 0);
  EXPECT_GT(id, 0);
  // Another id than the one registered last: nothing is written.
  DSDescribeStatement(base_, pb, 0, id + 1000, 1, reinterpret_cast<const uint8_t*>("X"), 1, nullptr,
                      0);
  EXPECT_EQ(pb[0], 0);
  DSDescribeStatement(base_, pb, 0, id, 1, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()), items.data(), 3);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(End(admin_, 0), 0);

  ASSERT_EQ(Begin(admin_), 0);
  int32_t found = 0, length = 0;
  DSFindStatement(base_, pb, "", 0, "LONG_ONE", 8, &found, &length);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(found, id);
  EXPECT_EQ(length, 1001);
  std::vector<uint8_t> back(2000);
  int32_t got = 0;
  DSStatementText(base_, pb, id, back.data(), static_cast<int32_t>(back.size()), &got);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(std::string(back.begin(), back.begin() + got), text);
  DSStatementText(base_, pb, id, back.data(), 1000, &got);
  EXPECT_EQ(pb[0], -19113) << "a buffer too short is refused, not overrun";
  DDStatementItemValue values[4];
  int32_t count = 0;
  DDDescribe5(base_, pb, id, values, 4, &count);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(count, 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(values[k].value, items[2 * k]);
    EXPECT_EQ(values[k].level, items[2 * k + 1]);
  }
  DSFindStatement(base_, pb, "", 0, "NOT_STORED", 10, &found, &length);
  EXPECT_EQ(pb[0], 1);
  // The id the describe was not given holds nothing.
  DSStatementText(base_, pb, id + 1000, back.data(), 2000, &got);
  EXPECT_EQ(pb[0], 1);
  // The name is taken; a schema of another ident is refused.
  DSRegisterStatement(base_, pb, "", 0, "LONG_ONE", 8, &found);
  EXPECT_EQ(pb[0], 2);
  DSRegisterStatement(base_, pb, "SYSTEM", 6, "OTHERS", 6, &found);
  EXPECT_EQ(pb[0], 3);
  EXPECT_EQ(End(admin_, 1), 0);
}

TEST_F(StartedStoredStatementsTest, SchemaCheckFillsAnEmptySchemaAndStillAnswersOne) {
  ASSERT_EQ(Begin(admin_), 0);
  char schema[128] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, admin_};
  DDChkSchema(base_, pb, schema, &length);
  EXPECT_EQ(pb[0], 1);
  EXPECT_EQ(std::string(schema, length), kStartedAdmin);
  DDChkSchema(base_, pb, schema, &length);
  EXPECT_EQ(pb[0], 0) << "the administrator's own schema";
  std::string system = "SYSTEM";
  std::memcpy(schema, system.data(), system.size());
  length = 6;
  DDChkSchema(base_, pb, schema, &length);
  EXPECT_EQ(pb[0], 1);
  EXPECT_EQ(End(admin_, 1), 0);
  pb[0] = 0;
  DDChkSchema(base_, pb, schema, &length);
  EXPECT_EQ(pb[0], -19075);
}

}  // namespace
