// The diagnostic table: one arena block that is copied into a larger one for
// each new entry, the entries kept in ascending order of position (a later
// entry of an equal position after the earlier ones), their texts in a text
// area behind the entries.
#include "routines/compile_diagnostics.h"

#include <algorithm>
#include <cstring>

#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// The longest block path and the longest object name, in bytes, put into a diagnostic's text;
// longer names are cut to these.
constexpr int32_t kBlockNameMax = 384;
constexpr int32_t kObjectNameMax = 386;

uint8_t* TextArea(const RoutineCompile& rc, int32_t table) {
  return RecordBytes(rc, table, Word(rc, table, diag::TEXT_AREA));
}

// The entries lie between FIRST_ENTRY and the text area, with one word before the text area that
// is no entry. A text area at FIRST_ENTRY + ENTRY_WORDS + 1 therefore means one entry.
int32_t EntryCount(const RoutineCompile& rc, int32_t table) {
  return (Word(rc, table, diag::TEXT_AREA) - diag::FIRST_ENTRY - 1) / diag::ENTRY_WORDS;
}

int32_t EntryWord(int32_t i, int32_t k) {
  return diag::FIRST_ENTRY + i * diag::ENTRY_WORDS + k;
}

}  // namespace

void SPAddDiag(const RoutineCompile& rc, int32_t error, const uint8_t* text, int32_t offset,
               int32_t length, int32_t mode) {
  int32_t old = Desc(rc, rcd::DIAGNOSTICS);
  int32_t old_size = old == 0 ? 16 : Word(rc, old, diag::SIZE);
  // A negative length defers the text. Only its count is kept, capped at kDiagDeferredMax, with
  // room reserved; SPExpandDiagTexts fills it in later.
  int32_t n = length < 0 ? std::min(-length, kDiagDeferredMax) : length;
  // A positive length with a null text stores an empty text.
  if (text == nullptr && length > 0) n = 0;
  // Positions are stored 1-based, taken from the compile's current offset.
  int32_t position = Desc(rc, rcd::OFFSET) + 1;
  int64_t bytes = int64_t{n} + old_size + 16;
  // If the size would overflow, or the allocation below fails, the diagnostic is dropped and the
  // old table is kept.
  if (bytes > INT32_MAX) return;
  int32_t table = RecordAlloc(rc, static_cast<int32_t>(bytes));
  if (table == 0) return;
  int32_t k = 0;
  int32_t text_offset = 0;
  if (old != 0) {
    int32_t count = EntryCount(rc, old);
    while (k < count && Word(rc, old, EntryWord(k, 1)) <= position) ++k;
    int32_t head_words = diag::FIRST_ENTRY + k * diag::ENTRY_WORDS;
    // The header and the entries before k are copied as they are. Everything after them is copied
    // one entry further on, leaving a gap at k: the later entries, the word before the text area,
    // and the texts.
    std::memcpy(&Word(rc, table, 0), &Word(rc, old, 0), static_cast<size_t>(head_words) * 4);
    std::memcpy(&Word(rc, table, head_words + diag::ENTRY_WORDS), &Word(rc, old, head_words),
                static_cast<size_t>(old_size) - static_cast<size_t>(head_words) * 4);
    // The new text goes after the old texts: the old size less the bytes before the text area.
    text_offset = old_size - 4 * Word(rc, old, diag::TEXT_AREA);
    RecordFree(rc, old);
    Word(rc, table, diag::TEXT_AREA) += diag::ENTRY_WORDS;
    Word(rc, table, diag::SIZE) += n + 16;
  } else {
    // A first table gets size n + 32 and one entry, with the word after that entry set to -1.
    Word(rc, table, diag::SIZE) = n + 32;
    Word(rc, table, diag::TEXT_AREA) = diag::FIRST_ENTRY + diag::ENTRY_WORDS + 1;
    Word(rc, table, EntryWord(1, 0)) = -1;
  }
  Word(rc, table, diag::SIZE_COPY) = Word(rc, table, diag::SIZE);
  Word(rc, table, EntryWord(k, 0)) = error;
  Word(rc, table, EntryWord(k, 1)) = position;
  Word(rc, table, EntryWord(k, 2)) = text_offset;
  // A deferred entry stores its length as -n.
  Word(rc, table, EntryWord(k, 3)) = length < 0 ? -n : n;
  if (length > 0 && n > 0) {
    uint8_t* to = TextArea(rc, table) + text_offset;
    // kDiagWide reads the text as three-byte characters starting at `offset`; any other mode
    // copies plain bytes.
    if (mode == kDiagWide) {
      for (int32_t i = 0; i < n; ++i) to[i] = NarrowChar(text + 3 * (int64_t{offset} + i));
    } else {
      std::memcpy(to, text + offset, static_cast<size_t>(n));
    }
  }
  Desc(rc, rcd::DIAGNOSTICS) = table;
  Desc(rc, rcd::DIAGNOSTICS + 1) = diag::kFlag;
}

// Fills each deferred entry's text from the routine's text at its position. Afterwards its length
// is non-negative, so a second call leaves the entry alone.
void SPExpandDiagTexts(const RoutineCompile& rc) {
  int32_t table = Desc(rc, rcd::DIAGNOSTICS);
  if (table == 0) return;
  int32_t count = EntryCount(rc, table);
  for (int32_t i = 0; i < count; ++i) {
    int32_t& length = Word(rc, table, EntryWord(i, 3));
    if (length >= 0) continue;
    // The text starts at the diagnostic's 1-based position and stops at the
    // end of the source; what the source lacks is not copied.
    int64_t from = int64_t{Word(rc, table, EntryWord(i, 1))} - 1;
    int64_t n = -int64_t{length};
    // A position outside the text, or no text, gives an empty text. Position 5 with length -20
    // over a 12-character text copies min(20, 8) = 8 characters.
    if (from < 0 || from >= rc.text_length || rc.text == nullptr) {
      n = 0;
    } else {
      n = std::min<int64_t>(n, rc.text_length - from);
    }
    uint8_t* to = TextArea(rc, table) + Word(rc, table, EntryWord(i, 2));
    for (int64_t j = 0; j < n; ++j) to[j] = NarrowChar(rc.text + 3 * (from + j));
    length = static_cast<int32_t>(n);
  }
}

// Joins the named blocks from the end of the block list to its start with dots, skipping unnamed
// ones. The diagnostic is placed at the first list entry's position, and the offset is restored
// afterwards.
void SPDiagBlockName(const RoutineCompile& rc, int32_t error) {
  std::vector<int32_t> blocks;
  for (int32_t e = Desc(rc, rcd::BLOCK_LIST); e != 0; e = Word(rc, e, blk::NEXT)) {
    blocks.push_back(e);
  }
  std::string name;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    int32_t s = Word(rc, *it, blk::SYMBOL);
    if (s == 0 || Word(rc, s, sym::NAME_LENGTH) == 0) continue;
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(RecordBytes(rc, s, sym::NAME)),
                static_cast<size_t>(Word(rc, s, sym::NAME_LENGTH)));
  }
  if (name.size() > kBlockNameMax) name.resize(kBlockNameMax);
  int32_t saved = Desc(rc, rcd::OFFSET);
  if (!blocks.empty()) Desc(rc, rcd::OFFSET) = Word(rc, blocks.front(), blk::POSITION);
  SPAddDiag(rc, error, reinterpret_cast<const uint8_t*>(name.data()), 0,
            static_cast<int32_t>(name.size()), kDiagBytes);
  Desc(rc, rcd::OFFSET) = saved;
}

void SPDiagObjectName(const RoutineCompile& rc, int32_t error, int32_t symbol) {
  std::vector<std::string> parts;
  int32_t position = -1;
  // A qualifier chain is short (column, table, schema); the bound only keeps
  // a damaged chain from looping.
  for (int32_t s = symbol, guard = 0; s != 0 && guard < 16; ++guard) {
    parts.emplace_back(reinterpret_cast<const char*>(RecordBytes(rc, s, sym::NAME)),
                       static_cast<size_t>(Word(rc, s, sym::NAME_LENGTH)));
    int32_t q = FindReferenceOfKind(rc, Word(rc, s, sym::ATTRIBUTES), kRefQualifier);
    // Each qualifier with a positive position overwrites `position`, so the last one found along
    // the chain wins.
    if (q != 0 && Word(rc, q, attr::OWNER) > 0) position = Word(rc, q, attr::OWNER);
    s = q == 0 ? 0 : Word(rc, q, attr::ASY_SYMBOL);
  }
  std::string name;
  // Parts were gathered from the symbol outward, so they are joined in reverse, outermost first.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!name.empty()) name += '.';
    name += *it;
  }
  if (name.size() > kObjectNameMax) name.resize(kObjectNameMax);
  int32_t saved = Desc(rc, rcd::OFFSET);
  if (position >= 0) Desc(rc, rcd::OFFSET) = position;
  SPAddDiag(rc, error, reinterpret_cast<const uint8_t*>(name.data()), 0,
            static_cast<int32_t>(name.size()), kDiagBytes);
  Desc(rc, rcd::OFFSET) = saved;
}

std::vector<RoutineDiagnostic> SPReadDiagnostics(const RoutineCompile& rc) {
  std::vector<RoutineDiagnostic> out;
  int32_t table = Desc(rc, rcd::DIAGNOSTICS);
  if (table == 0) return out;
  int32_t count = EntryCount(rc, table);
  for (int32_t i = 0; i < count; ++i) {
    RoutineDiagnostic d;
    d.error = Word(rc, table, EntryWord(i, 0));
    d.position = Word(rc, table, EntryWord(i, 1));
    int32_t length = Word(rc, table, EntryWord(i, 3));
    // An entry not yet expanded has a negative length. It is read with `deferred` set and an empty
    // text, and a length of 0 also gives an empty text.
    d.deferred = length < 0;
    if (length > 0) {
      d.text.assign(
          reinterpret_cast<const char*>(TextArea(rc, table)) + Word(rc, table, EntryWord(i, 2)),
          static_cast<size_t>(length));
    }
    out.push_back(std::move(d));
  }
  return out;
}
