// Checks and conditions parsed, analysed and printed for the printer's
// tests.
#include "ddl/tests/printer_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "ddl/sql_text_printer.h"
#include "sql/front/parse/stmt_tree.h"

namespace ddl_test {

// The last column's name is Q"T, written with its quote doubled inside the quotes.
const char* const kPrinterColumns =
    "A INT, B DECIMAL(10,2), C CHAR(10), D DATE, T TIME, TS TIMESTAMP, "
    "YM INTERVAL YEAR TO MONTH, DS INTERVAL DAY TO SECOND, N NCHAR(5), X BINARY(4), "
    "F FLOAT, S SHORTNAME, M AMOUNT, \"Q\"\"T\" INT";

// Builds a CREATE TABLE that has exactly one CHECK, then analyses it against the table's columns.
// It dumps the analysed tree before printing it.
Printed PrintCheck(const std::string& check, int32_t limit, const char* columns) {
  Printed out;
  out.run = OnDefinition(
      "CREATE TABLE T (" + std::string(columns) + ", CHECK (" + check + "))",
      [&](SqlCompileCtx* ctx, int32_t table) {
        std::vector<int32_t> checks = TableCheckConditions(ctx, table);
        ASSERT_EQ(checks.size(), 1u);
        qreana(ctx, checks[0], kAnalyseNewTable, WsWord(ctx, table, TDF_COLUMNS));
        out.dump = TreeDump(ctx, checks[0]);
        // The buffer holds 3 bytes past `limit`, and a negative limit is treated as 0 for the
        // buffer's size.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(limit, 0)) + 3);
        out.bytes = qrprin(ctx, checks[0], kPrintExpression, buffer.data(), limit, &out.lost);
        out.text = QrNarrow(buffer.data(), out.bytes);
      });
  return out;
}

Printed PrintWhere(const std::string& condition, bool query_form) {
  Printed out;
  out.run =
      OnDefinition("SELECT * FROM T WHERE " + condition, [&](SqlCompileCtx* ctx, int32_t top) {
        // The WHERE condition is reached as word 8 of word 3 of the statement's top node.
        const int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
        // 90012 is the 90009-byte limit plus the same 3 bytes of room.
        std::vector<uint8_t> buffer(90012);
        if (query_form) {
          // The whole query, its condition as it is held.
          out.bytes = qrprin(ctx, top, kPrintQuery, buffer.data(), 90009, &out.lost);
        } else {
          out.bytes = qrprin(ctx, where, kPrintExpression, buffer.data(), 90009, &out.lost);
        }
        out.text = QrNarrow(buffer.data(), out.bytes);
      });
  return out;
}

Printed PrintQueryAsParsed(const std::string& sql, int32_t limit) {
  Printed out;
  out.run = OnDefinition(sql, [&](SqlCompileCtx* ctx, int32_t top) {
    // Unlike PrintCheck, `limit` is not clamped here, so it must not be negative.
    std::vector<uint8_t> buffer(static_cast<size_t>(limit) + 3);
    out.bytes = qrprin(ctx, top, kPrintQuery, buffer.data(), limit, &out.lost);
    out.text = QrNarrow(buffer.data(), out.bytes);
  });
  return out;
}

}  // namespace ddl_test
