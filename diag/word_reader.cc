// The word reader of the listings. Live, the readable words are the pool
// header (12 words and the memory-class descriptors) and every word of every
// extent of every class; a range must be covered by them without a gap, in
// any order of the stretches. Every stored word the walk uses as an index is
// held to the storage's committed words before it is read, so a torn or
// crafted header cannot lead the reader outside the storage.
#include <algorithm>
#include <atomic>
#include <vector>

#include "diag/console_internal.h"
#include "diag/dump_image.h"
#include "kernel/word_storage.h"

namespace console {
namespace {

struct Stretch {
  int64_t first, last;
};

int32_t Load(const int32_t* base, int64_t index) {
  return std::atomic_ref<const int32_t>(base[index - 1]).load(std::memory_order_relaxed);
}

// The header's stretch and every extent's, each inside 1..WORDS.
std::vector<Stretch> LiveStretches(const int32_t* base) {
  using namespace sqlpool;
  const int64_t words = Load(base, WORDS + 1);
  std::vector<Stretch> out;
  const int64_t classes = Load(base, NO_POMC + 1), stride = Load(base, LENW_POMC + 1);
  const int64_t header =
      std::clamp<int64_t>(12 + classes * stride, 12, std::min<int64_t>(words, HEADER_WORDS));
  out.push_back({1, header});
  const int64_t first_class = Load(base, FIRST_POMC + 1);
  for (int64_t k = 0; k < std::clamp<int64_t>(classes, 0, CLASSES); ++k) {
    // The descriptor's words lie in the header (offsets from the base).
    const int64_t c = first_class + k * stride;
    if (c < 1 || c + FIRST_EXT + 1 > header) break;
    int64_t e = Load(base, c + FIRST_EXT + 1);
    for (int64_t steps = 0; e > 0 && steps < words / 8 + 1; ++steps) {
      if (e < 1 || e + 1 > words) break;
      const int64_t length = Load(base, e + 1);
      if (length < 2 || e + length - 1 > words) break;
      out.push_back({e, e + length - 1});
      const int64_t next = Load(base, e);
      if (next <= e) break;  // the list ascends after the first extent
      e = next;
    }
  }
  return out;
}

}  // namespace

int32_t DMPReadWords(const ConsoleSource& source, int64_t first, int32_t count, int32_t* out,
                     int32_t* last) {
  *last = 0;
  if (source.live == nullptr) return ReadImageWords(*source.file, first, count, out, last);
  const std::vector<Stretch> stretches = LiveStretches(source.live);
  const int64_t end = first + std::max(count, 0) - 1;
  int64_t next = first;  // the first word not yet covered
  for (bool progress = true; next <= end && progress;) {
    progress = false;
    for (const Stretch& s : stretches) {
      if (s.first <= next && next <= s.last) {
        next = s.last + 1;
        progress = true;
      }
    }
  }
  if (next <= end) {
    if (next > first) {
      *last = static_cast<int32_t>(next - 1);
    } else if (first >= 1) {
      *last = static_cast<int32_t>(stretches.front().last);
    }
    return -2;
  }
  for (int64_t i = 0; i < count; ++i) out[i] = Load(source.live, first + i);
  return 0;
}

int32_t* LiveSemaphore(const ConsoleSource& source, int64_t index) {
  int32_t words[2], last = 0;
  if (source.live == nullptr || DMPReadWords(source, index, 2, words, &last) != 0) return nullptr;
  return source.live + (index - 1);
}

int32_t SysIndex(const ConsoleSource& source) {
  int32_t word = 0, last = 0;
  return DMPReadWords(source, sqlpool::RESERV + 1, 1, &word, &last) == 0 ? word : 0;
}

}  // namespace console
