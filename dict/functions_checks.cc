// Statement functions of check constraints and collations.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dict/column_reader.h"
#include "dict/kind_words.h"
#include "dict/new_ids.h"
#include "dict/source_pieces.h"
#include "dict/statement_functions.h"
#include "dict/statement_params.h"
#include "dict/statement_run.h"
#include "platform/error_numbers.h"

namespace {

// Upper bound, in characters, on a check text handed to InsertCheck.
constexpr int32_t kCheckChars = 400;
// Upper bound, in bytes, on a collation definition.
constexpr int32_t kDefinitionBytes = 256;

// A check constraint's row and text: statement `stm` of the function,
// parameters 1-4 the ids and flags, 5 and 6 the text and its length.
void InsertCheck(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t owner,
                 bool deferrable, bool deferred, const uint8_t* text3, int32_t length) {
  // The length is checked only after the caller has taken the statement slot, so a rejected text
  // still leaves that slot prepared.
  if (length < 0 || length > kCheckChars) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, id).Int(2, owner).Text(3, deferrable ? DD_YES : DD_NO).Text(4, deferred ? DD_YES : DD_NO);
  int32_t status = p.status();
  // The text is bound only when the earlier parameters succeeded; either failure reaches pb[0]
  // through the single status.
  if (status == 0) DSSetParNVar(base, &status, stm, 5, text3, 0, length);
  if ((pb[0] = status) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

}  // namespace

void DDInsCheck(int32_t* base, int32_t* pb, int32_t id, int32_t table_id, bool deferrable,
                bool deferred, const uint8_t* text3, int32_t length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsCheck, IMAGE_DDInsCheck);
  // A check on a table and a check on a domain share one row layout; only the statement slot
  // differs.
  if (stm != 0) InsertCheck(base, pb, stm, id, table_id, deferrable, deferred, text3, length);
}

void DDInsDomainCheck(int32_t* base, int32_t* pb, int32_t id, int32_t domain_id,
                      bool deferrable, bool deferred, const uint8_t* text3, int32_t length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsDomainCheck, IMAGE_DDInsDomainCheck);
  if (stm != 0) InsertCheck(base, pb, stm, id, domain_id, deferrable, deferred, text3, length);
}

void DDGetCheckClause(int32_t* base, int32_t* pb, int32_t id, uint8_t* text3, int32_t capacity,
                      int32_t* length) {
  *length = 0;
  // The lookup runs first, and the same slot is fetched again to read its result row. *length is
  // cleared beforehand, so any failure leaves the caller an empty clause.
  DDRunWithId(base, pb, SLOT_DDGetCheckClause, IMAGE_DDGetCheckClause, id);
  if (pb[0] != 0) return;
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetCheckClause, IMAGE_DDGetCheckClause);
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  std::string_view stored = c.Text(1);
  if ((pb[0] = c.status()) != 0) return;
  // The row pads the clause with three-byte blanks; a condition never ends
  // in one of its own.
  while (stored.size() >= 3 && stored.substr(stored.size() - 3) == std::string_view("\0\0 ", 3))
    stored.remove_suffix(3);
  *length = std::min(static_cast<int32_t>(stored.size() / 3), std::max(capacity, 0));
  // For example, 12 stored bytes whose last unit is padding leave 3 units; with a capacity of 2, 2
  // units (6 bytes) are copied. A negative capacity copies nothing.
  std::memcpy(text3, stored.data(), static_cast<size_t>(*length) * 3);
}

void DDInsCollation(int32_t* base, int32_t* pb, int32_t id, const uint8_t* definition,
                    int32_t length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsCollation, IMAGE_DDInsCollation);
  if (stm == 0) return;
  // This check comes after the slot is taken, like InsertCheck; zero bytes is accepted.
  if (length < 0 || length > kDefinitionBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  DDParams p(base, stm);
  // The definition is bound as raw bytes, with its byte count as a separate parameter.
  p.Int(1, id).Raw(2, definition, length).Int(3, length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDDelCollation(int32_t* base, int32_t* pb, int32_t id) {
  DDRunWithId(base, pb, SLOT_DDDelCollation, IMAGE_DDDelCollation, id);
}

void DDCurCheckCols(int32_t* base, int32_t* pb, int32_t domain_id, int32_t* constraint,
                    int32_t* total, uint8_t* text3, int32_t capacity, int32_t* length) {
  // On entry pb[0] carries the mode. It is read before pb is handed to DDSlotStatement, and it is
  // also bound as parameter 1.
  const int32_t mode = pb[0];
  *length = 0;
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDCurCheckCols, IMAGE_DDCurCheckCols);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, mode).Int(2, domain_id);
  // A positive *constraint limits the query to that constraint; zero or less binds NULL. Either
  // way it is overwritten from column 1 of the row.
  if (*constraint > 0)
    p.Int(3, *constraint);
  else
    p.Null(3);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, constraint);
  if (status == 0) DSGetColInt(base, &status, stm, 2, total);
  // Mode 0 returns only the constraint id and total, with no text.
  if ((pb[0] = status) != 0 || mode == 0) return;
  // The pieces, run by run, never past the caller's buffer.
  for (bool more = true;;) {
    // Each call adds the current row's piece of column 3 after the text copied so far, keeping
    // within capacity, and clears more when the text is complete.
    if ((pb[0] = DDAppendPiece(base, stm, 3, *total, text3, capacity, length, &more)) != 0 ||
        !more)
      return;
    // Later rows are fetched without reopening, so the parameters bound above stay in force.
    if (DDSelectRun(base, pb, stm, false) != 0) {
      // A positive status from the fetch is cleared to 0 here, so running out of rows still counts
      // as success; a negative one is passed on.
      if (pb[0] > 0) pb[0] = 0;  // no further piece
      return;
    }
  }
}

void DDDelCheckRows(int32_t* base, int32_t* pb, int32_t id) {
  DDRunWithId(base, pb, SLOT_DDDelCheckRows, IMAGE_DDDelCheckRows, id);
}
