// DSMoveToPool: copies a byte string into a block of the kernel word storage,
// piece by piece, after checking the whole target against the storage's size.
#include "kernel/pool_move.h"

#include <cstring>

#include "kernel/word_storage.h"
#include "platform/error_numbers.h"

int32_t DSMoveToPool(int32_t* base, int32_t block, int32_t offset, const void* bytes,
                     int32_t count) {
  if (base == nullptr || block < 1 || offset < 0 || count < 0) return ERR_INVALID_MOS_PARAMETER;
  if (count == 0) return 0;
  // The target must lie inside a block in use.
  const int64_t data_words = DSPoolBlockWords(base, block);
  if (data_words == 0) return ERR_INVALID_MOS_PARAMETER;
  int64_t start = (int64_t{block} - 1) * 4 + offset;
  if (int64_t{offset} + count > data_words * 4) return ERR_INVALID_MOS_PARAMETER;
  auto* target = reinterpret_cast<char*>(base) + start;
  const auto* source = static_cast<const char*>(bytes);
  for (int32_t done = 0; done < count;) {
    int32_t piece = count - done < kPoolMovePiece ? count - done : kPoolMovePiece;
    std::memcpy(target + done, source + done, static_cast<size_t>(piece));
    done += piece;
  }
  return 0;
}
