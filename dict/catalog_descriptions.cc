// The catalog's own tables' descriptions for record access.
#include "dict/catalog_descriptions.h"

#include <cstring>
#include <vector>

#include "catalog_gen.h"
#include "du/record_access_words.h"
#include "du/tables.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"

namespace {

constexpr int32_t kRepeatedKeyIndexes[] = {73, 77};
constexpr int32_t kUniqueKind = 5, kPlainKind = 3;

}  // namespace

// Walks the entries from DESC_ENTRIES, each DESCIX_XD words plus the count stored at its DESCIX_XD
// word, stopping at DESC_END or where that count word would lie at or past `words`; an entry of
// kind 5 naming 73 or 77 becomes kind 3.
void DDPlainCatalogIndexes(int32_t* d, int32_t words) {
  for (int32_t e = DESC_ENTRIES; e + DESCIX_XD < words && d[e] != DESC_END;
       e += DESCIX_XD + d[e + DESCIX_XD]) {
    for (int32_t index : kRepeatedKeyIndexes)
      if (d[e] == kUniqueKind && d[e + DESCIX_TNAME] == index) d[e] = kPlainKind;
  }
}

int32_t DDOpenSysTable(int32_t* base, const int32_t* description, int32_t words, int32_t dcb) {
  if (words <= DESC_ENTRIES) return ERR_INDEX_OR_IMAGE_MISSING;
  // The rewrite works on a copy, so the caller's description is left as it was.
  std::vector<int32_t> d(description, description + words);
  DDPlainCatalogIndexes(d.data(), words);
  return DUCreateTcb(base, d[1], d.data(), words, dcb);
}

// Gives 1, distinct from the pool error, when no catalog description matches the open block's
// table name.
int32_t DDCatalogDescription(int32_t* base, int32_t* open) {
  int32_t words = 0;
  const int32_t* list = CatalogDescription(open[OPB_TNAME], &words);
  if (list == nullptr) return 1;
  int32_t block = 0;
  // The size is in bytes: four per description word.
  DSGetMem(base, &block, words * 4);
  if (block == 0) return ERR_SQLPOOL_EXHAUSTED;
  int32_t* d = &sqlpool_word(base, block);
  std::memcpy(d, list, static_cast<size_t>(words) * 4);
  DDPlainCatalogIndexes(d, words);
  open[OPB_DESCRIPTION] = block;
  return 0;
}
