// A request block read the way the request descriptions number it: word 1
// is the block's first word.
#pragma once

#include <cstdint>

struct BlockWords {
  int32_t* block;
  int32_t& operator()(int32_t k) const { return block[k - 1]; }
  // The bytes from word `k` on (names, texts).
  uint8_t* Bytes(int32_t k) const { return reinterpret_cast<uint8_t*>(&block[k - 1]); }
};
