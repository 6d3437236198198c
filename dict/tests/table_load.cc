// The kernel's description loader for tests (see table_load.h).
#include "dict/tests/table_load.h"

#include <array>

#include "kernel/table_description.h"
#include "kernel/word_storage.h"

// Only the table number goes in before the loader runs; lid, key length, record length and
// description word are read back from the same open array afterwards, so each depends on what
// DSLoadTableDesc leaves there.
TableLoad LoadTableDescription(int32_t* base, int32_t table) {
  std::array<int32_t, OPEN_WORDS> open{};
  open[OPEN_TABLE] = table;
  // Status starts at 99, so a status the loader leaves unwritten reads back as 99 rather than as
  // success.
  TableLoad out{99, 0, 0, 0, 0};
  DSLoadTableDesc(base, &out.status, open.data());
  out.lid = open[OPEN_LID];
  out.key_length = open[OPEN_KEYLEN];
  out.record_length = open[OPEN_RECLEN];
  out.description = open[OPEN_DESCRIPTION];
  return out;
}

// Reference entries are a fixed REFERENCE_WORDS long, and index entries carry their own word count
// at IXE_COUNT. The walk stops at DESC_END, at the large-object entry, or once fewer than
// IXE_PARTS words remain before CDITCB_WORDS.
std::vector<TableLoadEntry> TableDescriptionEntries(int32_t* base, int32_t cditcb) {
  std::vector<TableLoadEntry> out;
  auto w = [&](int32_t k) { return sqlpool_word(base, cditcb + k); };
  for (int32_t e = DESC_HEADER_WORDS;
       e < CDITCB_WORDS - IXE_PARTS && w(e) != DESC_END && w(e) != DESC_KIND_LOB;) {
    if (w(e) == DESC_KIND_REFERENCE) {
      out.push_back({w(e), w(e + 1), w(e + 2), w(e + 3)});
      e += REFERENCE_WORDS;
      continue;
    }
    out.push_back({w(e), w(e + IXE_NUMBER), w(e + IXE_FK_TABLE), w(e + IXE_FK_INDEX)});
    // An entry with count c at word e spans words e through e + IXE_COUNT + c - 1, so the next one
    // starts at e + IXE_COUNT + c.
    e += IXE_COUNT + w(e + IXE_COUNT);
  }
  return out;
}

std::vector<int32_t> TableDescriptionParts(int32_t* base, int32_t cditcb, int32_t number) {
  auto w = [&](int32_t k) { return sqlpool_word(base, cditcb + k); };
  std::vector<int32_t> out;
  for (int32_t e = DESC_HEADER_WORDS;
       e < CDITCB_WORDS - IXE_PARTS && w(e) != DESC_END && w(e) != DESC_KIND_LOB;) {
    if (w(e) == DESC_KIND_REFERENCE) {
      e += REFERENCE_WORDS;
      continue;
    }
    const int32_t end = e + IXE_COUNT + w(e + IXE_COUNT) - 1;  // the entry's end word
    // Parts are read as triples from IXE_PARTS onward. A triple whose last word would reach the
    // end word or CDITCB_WORDS is dropped, so the end word is never read as a part.
    if (w(e + IXE_NUMBER) == number)
      for (int32_t k = e + IXE_PARTS; k + 2 < end && k + 2 < CDITCB_WORDS; k += 3)
        out.insert(out.end(), {w(k), w(k + 1), w(k + 2)});
    e = end + 1;
  }
  return out;
}

std::vector<int32_t> TableDescriptionLobs(int32_t* base, int32_t cditcb) {
  auto w = [&](int32_t k) { return sqlpool_word(base, cditcb + k); };
  int32_t e = DESC_HEADER_WORDS;
  while (e < CDITCB_WORDS - IXE_PARTS && w(e) != DESC_END && w(e) != DESC_KIND_LOB)
    e += w(e) == DESC_KIND_REFERENCE ? REFERENCE_WORDS : IXE_COUNT + w(e + IXE_COUNT);
  std::vector<int32_t> out;
  // If the walk stopped at an end marker or at the area's bound, there is no large-object entry
  // and the result is empty.
  if (e >= CDITCB_WORDS - IXE_PARTS || w(e) != DESC_KIND_LOB) return out;
  // The copy starts at the large-object kind word itself and stops before DESC_END or at
  // CDITCB_WORDS.
  for (; e < CDITCB_WORDS && w(e) != DESC_END; ++e) out.push_back(w(e));
  return out;
}
