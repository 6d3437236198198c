// The record interface's LIKE patterns compiled and matched (patterns.h).
#include "request/level2/patterns.h"

#include <algorithm>
#include <string>

#include "du/pattern_programs.h"

namespace {

// A pattern the client's area holds may be longer than the 500 words a
// program of a check's 64-byte value takes: the buffer grows with the
// text, which it carries (a literal run costs at most five words of
// instructions for every two characters, the end and its anchoring five).
constexpr int64_t kMostPatternBytes = int64_t{1} << 24;

}  // namespace

int32_t Level2CompilePattern(const uint8_t* text, int32_t length, std::vector<int32_t>* program) {
  if (length < 0 || length > kMostPatternBytes) return PAT_BAD_ARGUMENT;
  const int64_t capacity = std::max<int64_t>(PAT_CAPACITY, 4 * int64_t{length} + 32);
  program->assign(size_t(capacity), 0);
  const ConstByteSpan storage(text, size_t(length));
  const int32_t words = DUCmpPattern3(program->data(), static_cast<int32_t>(capacity), storage, 0,
                                      length, PAT_MODE_LIKE);
  if (words <= 0) return words < 0 ? words : PAT_BAD_PROGRAM;
  program->resize(size_t(words));
  return words;
}

int32_t Level2MatchPattern(const int32_t* program, int32_t words, const Level2Column& c,
                           const uint8_t* row) {
  const std::string text = Level2ColumnText(c, row);
  const ConstByteSpan subject(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return DUMatchPatternSelf(program, words, subject, 0, static_cast<int32_t>(text.size()));
}
