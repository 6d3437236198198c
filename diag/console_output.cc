// The console's output chain: DMPPut appends printed text to chunks of the
// word storage, the delivery hands one chunk a reply and frees it, and a
// new command frees whatever the previous one left unfetched. Every chunk
// is checked before its words are trusted: its index must name 1024 words
// of the storage and its counts must agree, else -7.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "diag/console_internal.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"

namespace {

constexpr int32_t kChunkWords = CHUNK_BYTES / 4;

int32_t& W(int32_t* base, int64_t chunk, int32_t field) {
  return Wd(base, chunk, field);
}

// The invariants of a chunk whose index the chain gives.
bool ChunkSound(int32_t* base, int64_t chunk) {
  if (!InStorage(base, chunk, kChunkWords)) return false;
  const int32_t capacity = W(base, chunk, CHUNK_CAPACITY), used = W(base, chunk, CHUNK_USED);
  return capacity >= 1 && capacity <= CHUNK_TEXT_BYTES && used >= 0 && used <= capacity &&
         W(base, chunk, CHUNK_RESERVED) >= 0;
}

uint8_t* ChunkText(int32_t* base, int64_t chunk) {
  return reinterpret_cast<uint8_t*>(&W(base, chunk, CHUNK_HEADER_WORDS));
}

// A new chunk behind `*chain` (the first of a chain when 0), made current.
int32_t NewChunk(int32_t* base, int32_t* chain) {
  int32_t chunk = 0;
  DSGetMem(base, &chunk, CHUNK_BYTES);
  if (chunk == 0) return CON_NO_STORAGE;
  W(base, chunk, CHUNK_CAPACITY) = CHUNK_TEXT_BYTES;
  if (*chain == 0) {
    W(base, chunk, CHUNK_FIRST) = chunk;
  } else {
    W(base, chunk, CHUNK_FIRST) = W(base, *chain, CHUNK_FIRST);
    W(base, chunk, CHUNK_RESERVED) = W(base, *chain, CHUNK_RESERVED);
    W(base, *chain, CHUNK_NEXT) = chunk;
  }
  *chain = chunk;
  return 0;
}

bool Printable(uint8_t c) {
  return c >= 32 && !(c >= 127 && c <= 159) && c != 255;
}

// Appends bytes to the current chunk and the ones made behind it.
int32_t Append(int32_t* base, int32_t* chain, const uint8_t* text, int64_t length, bool keep_ends) {
  int64_t done = 0;
  while (done < length) {
    if (*chain == 0 || W(base, *chain, CHUNK_USED) >= W(base, *chain, CHUNK_CAPACITY)) {
      if (const int32_t rc = NewChunk(base, chain)) return rc;
    }
    const int32_t used = W(base, *chain, CHUNK_USED);
    const int64_t n = std::min<int64_t>(length - done, W(base, *chain, CHUNK_CAPACITY) - used);
    uint8_t* to = ChunkText(base, *chain) + used;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t c = text[done + i];
      to[i] = Printable(c) || (keep_ends && c == '\n') ? c : '.';
    }
    W(base, *chain, CHUNK_USED) = used + static_cast<int32_t>(n);
    done += n;
  }
  return 0;
}

}  // namespace

void DMPPut(int32_t* status, int32_t* base, int32_t* chain, const char* text, int32_t length,
            int32_t mode) {
  *status = 0;
  if (length < 0) {
    *status = CON_NEGATIVE_LENGTH;
    return;
  }
  if (*chain != 0 && !ChunkSound(base, *chain)) {
    *status = CON_BAD_CHUNK;
    return;
  }
  static const uint8_t kEnds[2] = {'\n', '\n'};
  if (length == 0) {
    *status = Append(base, chain, kEnds, mode == 0 ? 2 : 1, true);
    return;
  }
  *status = Append(base, chain, reinterpret_cast<const uint8_t*>(text), length, mode == 2);
  if (*status == 0 && mode == 0) *status = Append(base, chain, kEnds, 1, true);
}

namespace console {

void Output::Put(std::string_view text, int32_t mode) {
  if (status_ != 0) return;
  DMPPut(&status_, base_, chain_, text.data(), static_cast<int32_t>(text.size()), mode);
}

int32_t FreeChain(int32_t* base, int32_t* chain) {
  // A chain never holds more chunks than the storage has room for.
  const int64_t most = static_cast<int64_t>(base[sqlpool::WORDS]) / kChunkWords + 1;
  for (int64_t n = 0; *chain != 0; ++n) {
    if (n > most || !ChunkSound(base, *chain)) return CON_BAD_CHUNK;
    int32_t chunk = *chain;
    DSGetMem(base, &chunk, 0);  // leaves the chunk's link in `chunk`
    *chain = chunk;
  }
  return 0;
}

void RewindChain(int32_t* base, int32_t* chain) {
  if (*chain != 0 && ChunkSound(base, *chain)) *chain = W(base, *chain, CHUNK_FIRST);
}

int32_t DeliverChunk(int32_t* base, int32_t* con, int32_t* chain, bool ran) {
  if (ran && *chain != 0) {
    if (!ChunkSound(base, *chain)) return CON_BAD_CHUNK;
    *chain = W(base, *chain, CHUNK_FIRST);
  }
  con[CON_OFFSET - CON_WORDS] = 8;
  int32_t* header = con + (CON_CHUNK - CON_WORDS);
  if (*chain == 0) {
    std::fill_n(header, CHUNK_HEADER_WORDS, 0);
    con[0] = 8;
    return 0;
  }
  if (!ChunkSound(base, *chain)) return CON_BAD_CHUNK;
  int32_t chunk = *chain;
  std::copy_n(&W(base, chunk, 0), CHUNK_HEADER_WORDS, header);
  const int32_t used = W(base, chunk, CHUNK_USED);
  const int32_t words = (used + 3) / 4;
  uint8_t* text = reinterpret_cast<uint8_t*>(con + (CON_TEXT - CON_WORDS));
  std::memcpy(text, ChunkText(base, chunk), used);
  std::memset(text + used, 0, words * 4 - used);
  con[0] = 8 + words;
  DSGetMem(base, &chunk, 0);
  *chain = chunk;
  return 0;
}

}  // namespace console
