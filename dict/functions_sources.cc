// Statement functions of source texts.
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

// The three source statements share their opening: the slot's statement, the word the kind stores
// under, and one blank as the name of a source without one (an object's own text). Answers 0, with
// pb[0] set, when the statement cannot run.
int32_t SourceStatement(int32_t* base, int32_t* pb, int32_t slot, int32_t image, int32_t kind,
                        const char** name, int32_t* name_length, std::string_view* word) {
  const int32_t stm = DDSlotStatement(base, pb, slot, image);
  if (stm == 0) return 0;
  // The kind must be one of source words 1-6, for example 2 giving "VIEW"; any other number
  // refuses, with pb[0] set and 0 returned.
  if (DDWordOf(kDDSourceWords, kind, word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return 0;
  }
  // A name length below 1 swaps in one blank, so an unnamed source is stored and found under " ";
  // the comma operator changes both out-parameters.
  if (*name_length < 1) *name = " ", *name_length = 1;
  return stm;
}

}  // namespace

void DDInsSource(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                 int32_t kind, const uint8_t* text3, int32_t length) {
  std::string_view word;
  const int32_t stm = SourceStatement(base, pb, SLOT_DDInsSource, IMAGE_DDInsSource, kind, &name,
                                      &name_length, &word);
  if (stm == 0) return;
  // A negative length is refused; there is no upper bound because the text is split into pieces.
  if (length < 0) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // Each pass inserts one piece of at most DD_SOURCE_PIECE characters, numbered from 1, and piece
  // == 1 forces one row even for empty text. With P as the piece size, a length of 2P + 1 gives
  // pieces of P, P and 1 characters at offsets 0, P and 2P.
  for (int32_t piece = 1, at = 0; at < length || piece == 1; ++piece, at += DD_SOURCE_PIECE) {
    DDParams p(base, stm);
    p.Int(1, id).TextLength(2, name, name_length).Int(4, piece).Text(5, word);
    // Only the first piece carries the total length; later pieces store null there.
    if (piece == 1)
      p.Int(6, length);
    else
      p.Null(6);
    const int32_t n = length - at < DD_SOURCE_PIECE ? length - at : DD_SOURCE_PIECE;
    if (p.status() == 0) DSSetParNVar(base, &pb[0], stm, 7, text3, at, n);
    // DSSetParNVar reports into pb[0], and a bind failure recorded in p overrides it.
    if (p.status() != 0) pb[0] = p.status();
    // Any failure stops the loop; pieces inserted by earlier passes are not removed here.
    if (pb[0] != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  }
}

void DDDelSource(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                 int32_t kind, int32_t piece) {
  std::string_view word;
  const int32_t stm = SourceStatement(base, pb, SLOT_DDDelSource, IMAGE_DDDelSource, kind, &name,
                                      &name_length, &word);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).TextLength(2, name, name_length).Int(4, piece).Text(5, word);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDGetSourceInfo(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                     int32_t kind, uint8_t* text3, int32_t capacity, int32_t* total,
                     int32_t* length) {
  *length = 0;
  std::string_view word;
  const int32_t stm = SourceStatement(base, pb, SLOT_DDGetSourceInfo, IMAGE_DDGetSourceInfo, kind,
                                      &name, &name_length, &word);
  if (stm == 0) return;
  *total = 0;
  // Piece 1 reads the total from column 1, and that total decides how many more pieces are
  // fetched; *total starts at 0, so the first pass runs only because of piece == 1.
  for (int32_t piece = 1; *length < *total || piece == 1; ++piece) {
    DDParams p(base, stm);
    p.Int(1, id).TextLength(2, name, name_length).Int(4, piece).Text(5, word);
    if ((pb[0] = p.status()) != 0) return;
    if (DDSelectRun(base, pb, stm, true) != 0) {
      // After piece 1, a positive run status means the rows ran out and counts as success;
      // negative errors stay in pb[0].
      if (piece > 1 && pb[0] > 0) pb[0] = 0;  // no further piece
      return;
    }
    if (piece == 1) {
      DSGetColInt(base, &pb[0], stm, 1, total);
      if (pb[0] != 0) return;
    }
    bool more = false;
    // The loop stops on a failing append, or when DDAppendPiece reports the text complete or the
    // buffer full.
    if ((pb[0] = DDAppendPiece(base, stm, 2, *total, text3, capacity, length, &more)) != 0 || !more)
      return;
  }
}

int32_t DDAppendPiece(int32_t* base, int32_t stm, int32_t column, int32_t total, uint8_t* text3,
                      int32_t capacity, int32_t* length, bool* more) {
  *more = false;
  uint8_t* field = nullptr;
  int32_t bytes = 0;
  if (const int32_t rc = StatementField(base, stm, true, column, &field, &bytes)) return rc;
  // The piece's characters, never past the caller's buffer.
  int32_t n = total - *length;
  if (n > DD_SOURCE_PIECE) n = DD_SOURCE_PIECE;
  // Each character takes three bytes after the field's first byte, so a 13-byte field holds (13 -
  // 1) / 3 = 4 characters.
  if (n > (bytes - 1) / 3) n = (bytes - 1) / 3;
  if (n > capacity - *length) n = capacity - *length;
  // With nothing to copy (text complete, buffer full or an empty field), the call returns 0 with
  // *more false.
  if (n <= 0) return 0;
  // The offset is widened to 64 bits before it is multiplied by 3, so a large *length cannot
  // overflow int32_t.
  std::memcpy(text3 + 3 * int64_t{*length}, field + 1, 3 * static_cast<size_t>(n));
  *length += n;
  *more = *length < total && *length < capacity;
  return 0;
}

void DDInsGenRoutine(int32_t* base, int32_t* pb, int32_t mode, int32_t kind, int32_t id,
                     int32_t piece, int32_t total, const uint8_t* text3, int32_t length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsGenRoutine, IMAGE_DDInsGenRoutine);
  if (stm == 0) return;
  std::string_view word;
  // Only kind 1, "ROUTINE" in the source words, is accepted.
  if (kind != 1 || DDWordOf(kDDSourceWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  if (length < 0 || length > DD_SOURCE_PIECE) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  DDParams p(base, stm);
  // The name is always one blank, and mode 2 stores piece 1 whatever piece was passed.
  p.Int(1, mode).Int(2, id).TextLength(3, " ", 1).Int(5, mode == 2 ? 1 : piece).Text(6, word);
  // Mode 1 stores a null total; every other mode stores the given one.
  if (mode == 1)
    p.Null(7);
  else
    p.Int(7, total);
  p.Chars(8, text3, length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDGetSourceText(int32_t* base, int32_t* pb, int32_t id, int32_t piece, uint8_t* text3,
                     int32_t* total) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetSourceText, IMAGE_DDGetSourceText);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, piece);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  const std::string_view bytes = c.Text(1);
  // At most 3 * DD_SOURCE_PIECE bytes are copied and the rest of text3 is left as it was, so the
  // buffer must hold one full piece.
  std::memcpy(text3, bytes.data(), std::min<size_t>(bytes.size(), 3 * DD_SOURCE_PIECE));
  *total = c.Int(2, -1);
  pb[0] = c.status();
}

void DDUpdSourceText(int32_t* base, int32_t* pb, int32_t id, int32_t piece, const uint8_t* text3,
                     int32_t length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdSourceText, IMAGE_DDUpdSourceText);
  if (stm == 0) return;
  // One call replaces a single piece of 0 to DD_SOURCE_PIECE characters.
  if (length < 0 || length > DD_SOURCE_PIECE) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, id).Int(2, piece).Chars(3, text3, length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}
