// Codes 102, 105 and 109-111 (catalog_requests.h).
#include "request/info/catalog_requests.h"

#include <cstring>
#include <string>
#include <string_view>

#include "dict/kind_words.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "kernel/xa_branches.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"

namespace {

// The request interface's catalog statements.
constexpr int32_t kRelogin = -205, kColumnByName = -206, kColumnName = -207;
constexpr int32_t kObjectsByName = -208, kObjectById = -209;

// Width of an object kind word, read padded from the catalog and bound padded as a parameter.
constexpr int32_t kKindBytes = 20;
// Buffer sizes for the name and value columns of the relogin query's rows.
constexpr int32_t kInfoNameBytes = 254, kInfoValueBytes = 260;
constexpr int32_t kVersionBytes = 8;
constexpr char kVersionRow[] = "CATALOG VERSION";

// The request's status word: `status` (also in the session's result vector
// when it is a failure).
void Answer(int32_t* base, const BlockWords& w, int32_t usr, int32_t status) {
  // A failure goes through Fail, which records it for the session; the value Fail returns is what
  // word 3 gets.
  w(3) = status < 0 ? exec_internal::Fail(base, usr, status) : status;
}

// A name of word `length_word`'s length (1-128) from word `first`, wholly
// inside the request; false after answering -16183.
bool NameOf(int32_t* base, const BlockWords& w, int32_t words, int32_t usr, int32_t length_word,
            int32_t first, std::string_view* name) {
  const int32_t length = w(length_word);
  // The name takes (length + 3) / 4 words starting at word `first`, and they must end within
  // `words`. For example, length 10 at word 7 takes words 7 to 9, so at least 9 words are needed.
  // The sum is done in 64 bits, so a large word number cannot wrap.
  if (length < 1 || length > kSqlMaxNameBytes || int64_t{first} - 1 + (length + 3) / 4 > words) {
    Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return false;
  }
  *name = std::string_view(reinterpret_cast<const char*>(w.Bytes(first)), length);
  return true;
}

int32_t SetText(int32_t* base, int32_t stm, int32_t n, std::string_view text, int32_t room) {
  // Pads the text with blanks to `room` bytes and cuts longer text. `room` must not exceed
  // kSqlMaxNameBytes, the buffer's size; for example, "T1" with room 20 binds "T1" and 18 blanks.
  uint8_t padded[kSqlMaxNameBytes];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data(), std::min<size_t>(text.size(), room));
  int32_t status = 0;
  DSSetParChar(base, &status, stm, n, padded, 0, room);
  return status;
}

int32_t SetInt(int32_t* base, int32_t stm, int32_t n, int32_t value) {
  int32_t status = 0;
  DSSetParInt(base, &status, stm, n, value);
  return status;
}

int32_t ColumnInt(int32_t* base, int32_t stm, int32_t n) {
  int32_t status = 0, value = 0;
  DSGetColInt(base, &status, stm, n, &value);
  // A failed read answers 0, the same as a stored 0.
  return status == 0 ? value : 0;
}

// Only the administrator: 0, else the refusal in word 3 and the result
// vector.
bool Administrator(int32_t* base, const BlockWords& w, int32_t usr) {
  if (DSChkAdmIdent(base, usr) == 0) return true;
  Answer(base, w, usr, ERR_SESSION_ALREADY_INSIDE_PREPARE);
  return false;
}

}  // namespace

void DSReloginReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  // The reply writes the row count in word 5 and the 8 version bytes in words 6 and 7, so at least
  // 7 words are needed.
  if (words < 7) return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  if (!Administrator(base, w, usr)) return;
  int32_t rows = 0;
  uint8_t version[kVersionBytes];
  std::memset(version, ' ', sizeof version);
  // Nothing is bound. The row callback returns false like the counting callback of
  // DSObjectsByNameReq, and `rows` counts every row the query delivers.
  const int32_t rc = DSRunImageQuery(
      base, usr, kRelogin, [](int32_t) { return 0; },
      [&](int32_t stm) {
        ++rows;
        uint8_t name[kInfoNameBytes], value[kInfoValueBytes];
        DSColumnPadded(base, stm, 1, name, sizeof name);
        const std::string_view n(reinterpret_cast<const char*>(name), sizeof kVersionRow - 1);
        // The name must match the 15 bytes of the version row and be followed by a blank, so a
        // longer name that starts the same way does not match. Without such a row the version
        // stays blank.
        if (n == kVersionRow && name[sizeof kVersionRow - 1] == ' ') {
          DSColumnPadded(base, stm, 2, value, sizeof value);
          std::memcpy(version, value, sizeof version);
        }
        return false;
      });
  if (rc != 0) return Answer(base, w, usr, rc);
  w(5) = rows;
  std::memcpy(w.Bytes(6), version, sizeof version);
  w(3) = 0;
}

int32_t DSObjectById(int32_t* base, int32_t usr, int32_t id, int32_t* kind, uint8_t* schema,
                     uint8_t* name) {
  bool found = false;
  // The first row ends the search. Column 2's kind word becomes a number through DDNumberOf;
  // schema and name are copied padded to kSqlMaxNameBytes. No row answers ERR_LOGICAL_ID_2_FAILED.
  const int32_t rc = DSRunImageQuery(
      base, usr, kObjectById, [&](int32_t stm) { return SetInt(base, stm, 1, id); },
      [&](int32_t stm) {
        uint8_t word[kKindBytes];
        DSColumnPadded(base, stm, 2, word, sizeof word);
        *kind = DDNumberOf(kDDObjectWords,
                           std::string_view(reinterpret_cast<const char*>(word), sizeof word));
        DSColumnPadded(base, stm, 3, schema, kSqlMaxNameBytes);
        DSColumnPadded(base, stm, 4, name, kSqlMaxNameBytes);
        found = true;
        return true;
      });
  if (rc != 0) return rc;
  return found ? 0 : ERR_LOGICAL_ID_2_FAILED;
}

void DSObjectByIdReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  // The schema starts at word 8, and the name follows it after kSqlMaxNameBytes / 4 words.
  constexpr int32_t kSchemaWord = 8, kNameWord = kSchemaWord + kSqlMaxNameBytes / 4;
  if (words < 5) return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const int32_t id = w(5);
  int32_t kind = 0;
  uint8_t schema[kSqlMaxNameBytes], name[kSqlMaxNameBytes];
  if (const int32_t rc = DSObjectById(base, usr, id, &kind, schema, name); rc != 0)
    return Answer(base, w, usr, rc);
  w(6) = id;
  w(7) = kind;
  std::memcpy(w.Bytes(kSchemaWord), schema, sizeof schema);
  std::memcpy(w.Bytes(kNameWord), name, sizeof name);
  w(3) = 0;
}

void DSColumnNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const int32_t table = w(5), column = w(6);
  bool found = false;
  uint8_t name[kSqlMaxNameBytes];
  // Binds the table as parameter 1 and the column number as parameter 2, stopping at the first
  // failure. The first row's name is copied from word 7; with no row the answer is
  // ERR_CATALOG_NO_RESULT.
  const int32_t rc = DSRunImageQuery(
      base, usr, kColumnName,
      [&](int32_t stm) {
        const int32_t s = SetInt(base, stm, 1, table);
        return s != 0 ? s : SetInt(base, stm, 2, column);
      },
      [&](int32_t stm) {
        DSColumnPadded(base, stm, 1, name, sizeof name);
        found = true;
        return true;
      });
  if (rc != 0) return Answer(base, w, usr, rc);
  if (!found) return Answer(base, w, usr, ERR_CATALOG_NO_RESULT);
  std::memcpy(w.Bytes(7), name, sizeof name);
  w(3) = 0;
}

void DSObjectsByNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  std::string_view name, kind;
  // The name's length is in word 5 with its bytes from word 7. Word 6 holds a kind number, turned
  // back into its word; an unknown number is refused.
  if (!NameOf(base, w, words, usr, 5, 7, &name)) return;
  if (DDWordOf(kDDObjectWords, w(6), &kind) != 0)
    return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const std::string text(name);
  int32_t count = 0, first = 0;
  const int32_t rc = DSRunImageQuery(
      base, usr, kObjectsByName,
      [&](int32_t stm) {
        const int32_t s = SetText(base, stm, 1, text, kSqlMaxNameBytes);
        return s != 0 ? s : SetText(base, stm, 2, kind, kKindBytes);
      },
      [&](int32_t stm) {
        // Every row is counted, but only the first row's column 1 is kept. The reply overwrites
        // the input words 5 and 6 with the count and that value.
        if (count++ == 0) first = ColumnInt(base, stm, 1);
        return false;
      });
  if (rc != 0) return Answer(base, w, usr, rc);
  w(5) = count;
  w(6) = first;
  w(3) = 0;
}

void DSColumnByNameReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return Answer(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  std::string_view name;
  // The table is in word 5, the name's length in word 6 and its bytes from word 7. The first row's
  // column number replaces the table in word 5.
  if (!NameOf(base, w, words, usr, 6, 7, &name)) return;
  const std::string text(name);
  const int32_t table = w(5);
  bool found = false;
  int32_t column = 0;
  const int32_t rc = DSRunImageQuery(
      base, usr, kColumnByName,
      [&](int32_t stm) {
        const int32_t s = SetInt(base, stm, 1, table);
        return s != 0 ? s : SetText(base, stm, 2, text, kSqlMaxNameBytes);
      },
      [&](int32_t stm) {
        column = ColumnInt(base, stm, 1);
        found = true;
        return true;
      });
  if (rc != 0) return Answer(base, w, usr, rc);
  if (!found) return Answer(base, w, usr, ERR_CATALOG_NO_RESULT);
  w(5) = column;
  w(3) = 0;
}
