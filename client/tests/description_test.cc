// The client's reading of the descriptions a prepare answers: each
// described column's and parameter's storage length, taken from its client
// type and length, is the length of its value in the statement's output
// and input lists, for every type a query can give; a row and a parameter
// set take the words the statement's compound block counts.
#include <gtest/gtest.h>

#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"

namespace {

class ClientDescriptionTest : public StartedDatabaseTest {
 protected:
  // The lengths of the statement's output (or input) list, one for each
  // described item: an output varying string's value and its length field
  // are two entries of the list, taken together.
  std::vector<int32_t> ListLengths(int32_t stm, int32_t table,
                                   const std::vector<client::ItemDescription>& items) {
    const int32_t sd = Wd(base_, Wd(base_, stm, STM_ACTIVE_COM), COM_SD);
    const int32_t off = Wd(base_, sd, table), count = Wd(base_, sd, table + 1);
    std::vector<int32_t> lengths;
    int32_t i = 0;
    for (size_t item = 0; i < count; ++item) {
      int32_t length = 0;
      do {
        const int32_t entry = Wd(base_, sd, off + 2 * i + 1);
        if (entry < 0) return lengths;
        length += entry;
        ++i;
      } while (i < count && item < items.size() && length < items[item].bytes);
      lengths.push_back(length);
    }
    return lengths;
  }
};

TEST_F(ClientDescriptionTest, ItemLengthsAreTheStatementListsLengths) {
  ClientConnection conn = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  const char* texts[] = {
      "SELECT TABLE_ID, TABLE_TYPE, TABLE_ID + 1, TABLE_ID * 1.5, 'abc' FROM SYSTEM.TABLES "
      "WHERE TABLE_ID = ?",
      "SELECT CAST(TABLE_ID AS DECIMAL(9,2)), CAST(TABLE_ID AS FLOAT), CAST(TABLE_ID AS "
      "SMALLINT), CAST(TABLE_TYPE AS VARCHAR(20)), CAST(TABLE_ID AS BIGINT), "
      "CAST(TABLE_TYPE AS NCHAR(4)) FROM SYSTEM.TABLES WHERE TABLE_TYPE <> ?",
      "SELECT C.ORDINAL_POSITION, C.COLUMN_NAME, T.RECORD_LENGTH FROM SYSTEM.TABLES T JOIN "
      "SYSTEM.COLUMNS C ON C.TABLE_ID = T.TABLE_ID WHERE T.TABLE_ID < ? AND C.COLUMN_NAME > ?",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE CAST(TABLE_TYPE AS VARCHAR(30)) = ? AND "
      "TABLE_ID BETWEEN ? AND ?",
      // A set operation's rows have the operands' common types.
      "SELECT TABLE_ID, 'ab' FROM SYSTEM.TABLES WHERE TABLE_ID < ? UNION "
      "SELECT RECORD_LENGTH * 1.5, 'abcdef' FROM SYSTEM.TABLES WHERE TABLE_ID > ?",
      "SELECT TABLE_TYPE, TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = ? UNION ALL "
      "SELECT COLUMN_NAME, ORDINAL_POSITION FROM SYSTEM.COLUMNS WHERE TABLE_ID = ? ORDER BY 2",
  };
  client::PrepareOptions markers;
  markers.kind = 2;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    client::Statement s(conn.session.get());
    ASSERT_EQ(s.Prepare(text, markers), 0);
    const client::StatementDescription& d = s.description();
    EXPECT_FALSE(d.columns.empty());
    EXPECT_FALSE(d.parameters.empty());
    std::vector<int32_t> columns, parameters;
    for (const auto& c : d.columns) columns.push_back(c.bytes);
    for (const auto& p : d.parameters) parameters.push_back(p.bytes);
    const int32_t stm = s.handle(), com = Wd(base_, stm, STM_ACTIVE_COM);
    EXPECT_EQ(columns, ListLengths(stm, SD_OUTPUT_TABLE, d.columns));
    EXPECT_EQ(parameters, ListLengths(stm, SD_INPUT_TABLE, d.parameters));
    EXPECT_EQ(d.row_words(), Wd(base_, com, COM_OPARSZ_W));
    EXPECT_EQ(d.set_words(), Wd(base_, com, COM_IPARSZ_W));
  }
}

}  // namespace
