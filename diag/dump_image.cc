// Reading words out of a word storage dump read back.
#include "diag/dump_image.h"

#include <algorithm>

namespace console {

int32_t ReadImageWords(const DumpImage& image, int64_t first, int32_t count, int32_t* out,
                       int32_t* last) {
  *last = 0;
  const int64_t end = first + std::max(count, 0) - 1;
  int64_t next = first;
  for (bool progress = true; next <= end && progress;) {
    progress = false;
    for (const DumpSegment& s : image.segments) {
      const int64_t s_last = s.first + static_cast<int64_t>(s.words.size()) - 1;
      if (s.first <= next && next <= s_last) {
        const int64_t n = std::min(end, s_last) - next + 1;
        std::copy_n(s.words.begin() + (next - s.first), n, out + (next - first));
        next += n;
        progress = true;
      }
    }
  }
  if (next <= end) {
    *last = next > first ? static_cast<int32_t>(next - 1) : 0;
    return -2;
  }
  return 0;
}

}  // namespace console
