// Growable word stacks in the compile arena: a holder word names the block
// (capacity, count, elements bottom first) and the marker word after it says
// that a block was made. A full block moves into one 100 elements larger.
#include <cstring>

#include "platform/error_numbers.h"
#include "routines/work_records.h"

namespace {
constexpr int32_t kStackStep = 100;
constexpr int32_t kStackMarker = 5;
constexpr int32_t CAPACITY = 0;
constexpr int32_t COUNT = 1;
constexpr int32_t FIRST = 2;
}  // namespace

void WordPush(int32_t& status, const RoutineCompile& rc, int32_t* holder, int32_t value) {
  int32_t block = *holder;
  if (block == 0 || Word(rc, block, COUNT) >= Word(rc, block, CAPACITY)) {
    int32_t capacity = block == 0 ? kStackStep : Word(rc, block, CAPACITY) + kStackStep;
    int32_t grown = RecordAlloc(rc, (capacity + 2) * 4);
    if (grown == 0) {
      status = ERR_STORAGE_EXHAUSTED;
      return;
    }
    if (block != 0) {
      std::memcpy(&Word(rc, grown, 0), &Word(rc, block, 0),
                  static_cast<size_t>(Word(rc, block, CAPACITY) + 2) * 4);
      RecordFree(rc, block);
    }
    Word(rc, grown, CAPACITY) = capacity;
    block = grown;
    holder[0] = block;
    holder[1] = kStackMarker;
  }
  int32_t& count = Word(rc, block, COUNT);
  Word(rc, block, FIRST + count) = value;
  ++count;
}

int32_t WordPop(const RoutineCompile& rc, int32_t* holder) {
  int32_t block = *holder;
  if (block == 0) return 0;
  int32_t& count = Word(rc, block, COUNT);
  if (count <= 0) return 0;
  --count;
  return Word(rc, block, FIRST + count);
}

int32_t WordPeek(const RoutineCompile& rc, const int32_t* holder, int32_t k) {
  int32_t block = *holder;
  if (block == 0) return 0;
  int32_t count = Word(rc, block, COUNT);
  if (count == 0) return 0;
  if (k > 0) return k > count ? 0 : Word(rc, block, FIRST + k - 1);
  if (-k >= count) return 0;
  return Word(rc, block, FIRST + count - 1 + k);
}

void WordEmpty(const RoutineCompile& rc, int32_t* holder) {
  if (holder[1] == kStackMarker && holder[0] != 0) Word(rc, holder[0], COUNT) = 0;
}

int32_t WordCount(const RoutineCompile& rc, const int32_t* holder) {
  return *holder == 0 ? 0 : Word(rc, *holder, COUNT);
}
