// Stored statements: pieces written one select-and-run each, read back by
// the per-thread lookups.
#include "dict/stored_statements.h"

#include <algorithm>
#include <cstring>

#include "dict/column_reader.h"
#include "dict/compiler_lookups.h"
#include "dict/statement_params.h"
#include "dict/statement_run.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// The bytes of kernel storage block `block` from its word 1, when `length`
// of them lie in the storage (none needed for an empty value).
const uint8_t* BlockBytes(int32_t* base, int32_t block, int32_t length) {
  // The static one-byte array gives an empty value a non-null pointer, because callers reject
  // nullptr as bad input. With length 0 the block number is not checked at all.
  static constexpr uint8_t kEmpty[1] = {0};
  if (length == 0) return kEmpty;
  // The block must be positive, and the ceil(length/4) words from word block+1 on must lie in
  // storage. For example, length 9 checks (9+3)/4 = 3 words. Widening to int64 keeps block+1 and
  // length+3 from overflowing.
  if (block <= 0 || !InStorage(base, int64_t{block} + 1, (int64_t{length} + 3) / 4)) return nullptr;
  // The bytes start at word 1 of the block, so word 0 never becomes part of the value.
  return reinterpret_cast<const uint8_t*>(&Wd(base, block, 1));
}

// The piece of a string of `length` bytes at `offset`: its bytes as
// parameter n and their count as n + 1.
void SetPiece(DDParams& p, int32_t n, const uint8_t* bytes, int32_t length, int32_t offset) {
  // The count is the bytes left from offset, capped at one piece and never below 0. With length
  // P+5 and piece size P: offset P gives 5, and offset 2P gives 0.
  const int32_t count = std::clamp(length - offset, 0, DD_STATEMENT_PIECE);
  // With a count of 0 the pointer stays at `bytes`, so an offset past the end is never formed.
  // Parameter n+1 always carries the count, 0 included.
  p.Raw(n, count > 0 ? bytes + offset : bytes, count).Int(n + 1, count);
}

// Zero is accepted; callers read a zero length as "no name" and bind by id or NULL instead.
bool StoredStatementsNameFits(int32_t length) {
  return length >= 0 && length <= kSqlMaxNameBytes;
}

// An absent value binds SQL NULL rather than some sentinel integer.
void OptionalInt(DDParams& p, int32_t n, std::optional<int32_t> v) {
  if (v)
    p.Int(n, *v);
  else
    p.Null(n);
}

}  // namespace

// The caller supplies pb[0] (status out) and pb[1] (the user block). The first text is a caller
// pointer, the second a kernel storage block. Both are written split into pieces, one
// select-and-run per piece, on the slot statement.
void DDInsStatement(int32_t* base, int32_t* pb, int32_t id, int32_t number, const uint8_t* first,
                    int32_t first_length, int32_t second_block, int32_t second_length,
                    const uint8_t* decimal3, int32_t decimal_length) {
  // A negative second length yields nullptr, which the check below refuses.
  const uint8_t* second =
      second_length >= 0 ? BlockBytes(base, second_block, second_length) : nullptr;
  // All refusals happen before the slot statement is prepared. The first text may be null only
  // when its length is 0.
  if (first_length < 0 || (first == nullptr && first_length > 0) || second == nullptr ||
      decimal_length < 0) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // A 0 statement means none could be had; pb[0] is left as DDSlotStatement set it.
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsStatement, IMAGE_DDInsStatement);
  if (stm == 0) return;
  // pb[1] is the user block. Its DDUCOM word leads to the ident bound as parameter 2.
  const int32_t ucom = Wd(base, pb[1], USR_DDUCOM);
  // Parameters 1 to 5 are bound once here; the piece loop binds only 6 to 12.
  DDParams fixed(base, stm);
  fixed.Int(1, id).Int(2, Wd(base, ucom, DDUCOM_IDENT)).Int(5, number);
  // Outside 1..DD_STATEMENT_DECIMAL, parameters 3 and 4 are NULL. Inside it, parameter 3 is set by
  // DSSetParNVar below and 4 is not bound here.
  if (decimal_length < 1 || decimal_length > DD_STATEMENT_DECIMAL) fixed.Null(3).Null(4);
  if ((pb[0] = fixed.status()) != 0) return;
  if (decimal_length >= 1 && decimal_length <= DD_STATEMENT_DECIMAL) {
    DSSetParNVar(base, &pb[0], stm, 3, decimal3, 0, decimal_length);
    if (pb[0] != 0) return;
  }
  // kNone is used when the first text is null with length 0, so SetPiece never offsets a null
  // pointer.
  static constexpr uint8_t kNone[1] = {0};
  // Parameters 6 and 7 carry the bytes left including this piece, so piece 1 carries each text's
  // full length.
  int32_t remaining1 = first_length, remaining2 = second_length;
  // The loop always runs once, so two empty texts still write piece 1 with counts 0. With a piece
  // size P, first_length 2P+1 and second_length 0: remaining1 goes 2P+1, P+1, 1, then 1-P, so
  // three pieces are written.
  for (int32_t piece = 1, offset = 0;; ++piece, offset += DD_STATEMENT_PIECE) {
    DDParams p(base, stm);
    p.Int(6, remaining1).Int(7, remaining2).Int(8, piece);
    SetPiece(p, 9, first != nullptr ? first : kNone, first_length, offset);
    SetPiece(p, 11, second, second_length, offset);
    if ((pb[0] = p.status()) != 0) return;
    // The first failing run ends the call with pb[0] as the run left it. Later pieces are not
    // written.
    if (DDSelectRun(base, pb, stm, true) != 0) return;
    remaining1 -= DD_STATEMENT_PIECE;
    remaining2 -= DD_STATEMENT_PIECE;
    // Pieces continue while either text still has bytes. The shorter text's later pieces bind a
    // count of 0.
    if (remaining1 < 1 && remaining2 < 1) break;
  }
  // Success is reported as 0 once the last piece has run.
  pb[0] = 0;
}

// A value from a storage block is written in pieces. Parameter 8 carries the bytes left and 9 the
// piece's bytes; no separate count parameter is bound.
void DDInsStatementItem(int32_t* base, int32_t* pb, int32_t id, int32_t number, int32_t item,
                        int32_t number2, int32_t number3, int32_t block, int32_t length) {
  const uint8_t* value = length >= 0 ? BlockBytes(base, block, length) : nullptr;
  // A negative length (null from above) or a negative item is refused before any statement is
  // prepared.
  if (value == nullptr || item < 0) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsStatementItem, IMAGE_DDInsStatementItem);
  if (stm == 0) return;
  int32_t remaining = length;
  for (int32_t piece = 1, offset = 0;; ++piece, offset += DD_STATEMENT_PIECE) {
    const int32_t count = std::clamp(length - offset, 0, DD_STATEMENT_PIECE);
    DDParams p(base, stm);
    // Every piece rebinds 1 to 6, with parameter 6 fixed at 1.
    p.Int(1, id).Int(2, item).Int(3, number2).Int(4, number3).Int(5, number).Int(6, 1);
    // An empty piece binds from the value's start with count 0, never past its end.
    p.Int(7, piece).Int(8, remaining).Raw(9, value + (count > 0 ? offset : 0), count);
    if ((pb[0] = p.status()) != 0) return;
    const int32_t rc = DDSelectRun(base, pb, stm, true);
    // Return code 2 stops the loop and reports success, with no further pieces written.
    if (rc == 2) break;  // the item is there
    if (rc != 0) return;
    remaining -= DD_STATEMENT_PIECE;
    // The loop always runs once, so a 0-length value writes one empty piece.
    if (remaining < 1) break;
  }
  pb[0] = 0;
}

// A statement is deleted by name when a name is given, otherwise by id; the owner is bound or
// NULL.
void DDDelStatement(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                    std::optional<int32_t> owner) {
  if (!StoredStatementsNameFits(name_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelStatement, IMAGE_DDDelStatement);
  if (stm == 0) return;
  DDParams p(base, stm);
  // A name binds parameter 1 NULL and 2 the name. Otherwise 1 is the id and 2 and 3 are NULL.
  if (name_length >= 1)
    p.Null(1).TextLength(2, name, name_length);
  else
    p.Int(1, id).Null(2).Null(3);
  OptionalInt(p, 4, owner);
  if ((pb[0] = p.status()) != 0) return;
  // The run's status is left in pb[0] as DDSelectRun sets it; nothing follows.
  DDSelectRun(base, pb, stm, true);
}

namespace {

// The GQST statement with the by-name parameters NULL: its STM, or 0.
int32_t PrepareGQST(int32_t* base, int32_t* pb, int32_t* requester) {
  *requester = pb[1];
  // The one thread statement serves both lookups. DDCmpGQST binds 1-7 and NULLs 8-10;
  // DDCmpGQSTPiece NULLs 1-7 and binds 8-10.
  return DDCmpPrepare(base, pb, THR_STM_DDL_GQST, IMAGE_DDCmpGQST);
}

// `column`'s bytes (at most a piece) into `to`: their count.
int32_t CopyPiece(DDColumnReader& c, int32_t column, int32_t remaining, uint8_t* to) {
  // The copy is the smallest of remaining, one piece and the column's length, never below 0. A
  // NULL remaining, read as -1, copies nothing. `to` must hold a full piece.
  const std::string_view v = c.Text(column);
  const int32_t count = std::clamp(
      remaining, 0, std::min<int32_t>(DD_STATEMENT_PIECE, static_cast<int32_t>(v.size())));
  std::memcpy(to, v.data(), static_cast<size_t>(count));
  return count;
}

}  // namespace

void DDCmpGQST(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
               const char* name, int32_t name_length, std::optional<int32_t> owner,
               DDStoredStatement* out) {
  // The schema may be empty, but the name needs 1 to kSqlMaxNameBytes bytes.
  if (!StoredStatementsNameFits(schema_length) || name_length < 1 ||
      name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  int32_t requester = 0;
  const int32_t stm = PrepareGQST(base, pb, &requester);
  if (stm == 0) return;
  // The level name is blank-padded, so without a readable level block all blanks are bound, and
  // DDNameLength gives the length to bind.
  char level[kSqlMaxNameBytes];
  std::memset(level, ' ', sizeof level);
  const int32_t lvl = Wd(base, requester, USR_LVL);
  // LVL_WORDS words must lie in storage before the name is copied from the level block.
  if (InStorage(base, lvl, LVL_WORDS))
    std::memcpy(level, &Wd(base, lvl, LVL_NAME), kSqlMaxNameBytes);
  DDParams p(base, stm);
  p.TextLength(1, level, DDNameLength(level));
  // An empty schema binds parameters 3 and 4 NULL.
  if (schema_length >= 1)
    p.TextLength(3, schema, schema_length);
  else
    p.Null(3).Null(4);
  p.TextLength(5, name, name_length);
  OptionalInt(p, 7, owner);
  p.Null(8).Null(9).Null(10);
  // The run happens only if every parameter bound without error.
  if ((pb[0] = p.status()) != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  // The result is built locally and copied to *out only on a clean read, so a failed read leaves
  // *out unchanged. A NULL length reads as -1.
  DDStoredStatement s{};
  s.id = c.Int(1, 0);
  s.ident = c.Int(2, 0);
  s.number = c.Int(3, 0);
  s.first_length = c.Int(4, -1);
  if ((pb[0] = c.status()) == 0) *out = s;
}

void DDCmpGQSTPiece(int32_t* base, int32_t* pb, int32_t id, int32_t piece,
                    std::optional<int32_t> owner, DDStatementPiece* out) {
  int32_t requester = 0;
  const int32_t stm = PrepareGQST(base, pb, &requester);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Null(1).Null(2).Null(3).Null(4).Null(5).Null(6).Null(7).Int(8, id).Int(9, piece);
  OptionalInt(p, 10, owner);
  if ((pb[0] = p.status()) != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  out->id = c.Int(1, 0);
  out->ident = c.Int(2, 0);
  // The two texts: remaining from columns 3 and 4 (NULL as -1), bytes from 5 and 6.
  for (int32_t k = 0; k < 2; ++k) {
    out->remaining[k] = c.Int(3 + k, -1);
    // *out is filled field by field, so it may be partly written when pb[0] ends nonzero.
    out->length[k] = CopyPiece(c, 5 + k, out->remaining[k], out->bytes[k]);
  }
  pb[0] = c.status();
}

// Parameter 5 NULL selects the item-header form of GQSD. DDCmpGQSDPiece binds 5 with a piece
// number and NULLs 3 and 4.
void DDCmpGQSD(int32_t* base, int32_t* pb, int32_t id, int32_t item, std::optional<int32_t> number2,
               std::optional<int32_t> number3, DDStatementItem* out) {
  const int32_t stm = DDCmpPrepare(base, pb, THR_STM_DDL_GQSD, IMAGE_DDCmpGQSD);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, item);
  OptionalInt(p, 3, number2);
  OptionalInt(p, 4, number3);
  p.Null(5);
  if ((pb[0] = p.status()) != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  // Columns 1 to 3 fill the item's first three members in declaration order.
  DDStatementItem i{c.Int(1, 0), c.Int(2, 0), c.Int(3, 0)};
  if ((pb[0] = c.status()) == 0) *out = i;
}

void DDCmpGQSDPiece(int32_t* base, int32_t* pb, int32_t id, int32_t item, int32_t piece,
                    DDItemPiece* out) {
  const int32_t stm = DDCmpPrepare(base, pb, THR_STM_DDL_GQSD, IMAGE_DDCmpGQSD);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, item).Null(3).Null(4).Int(5, piece);
  if ((pb[0] = p.status()) != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  // Column 1 is the bytes left, which CopyPiece uses to cap the copy.
  out->remaining = c.Int(1, 0);
  out->number = c.Int(2, 0);
  out->piece = c.Int(3, 0);
  out->length = CopyPiece(c, 4, out->remaining, out->bytes);
  pb[0] = c.status();
}
