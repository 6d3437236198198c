// A word storage dump ("sqlpool.mdmp") read back: its segments of words by
// their first index, which the console's listings read instead of the live
// storage.
#pragma once

#include <cstdint>
#include <vector>

struct DumpSegment {
  int64_t first = 0;
  std::vector<int32_t> words;
};

struct DumpImage {
  int32_t sys = 0;  // the RESERV word the dump recorded
  std::vector<DumpSegment> segments;
};

namespace console {
// `count` words from `first`, covered by the segments without a gap: 0, or
// -2 with *last the end of the words covered from `first` on (0: none).
int32_t ReadImageWords(const DumpImage& image, int64_t first, int32_t count, int32_t* out,
                       int32_t* last);
}  // namespace console
