// The record interface's LIKE patterns compiled and matched (patterns.h).
#include "request/level2/patterns.h"

#include <string>

#include "du/pattern_programs.h"
#include "platform/error_numbers.h"

namespace {

// A pattern longer than any column is refused before its copy is sized.
constexpr int64_t kMostPatternBytes = int64_t{1} << 24;

}  // namespace

// SQL's LIKE compiles its instructions into the pattern compiler's 500
// words and reads the literals from the statement; the program here carries
// its text behind instructions held to the same 500 words, so a pattern
// SQL refuses as too long does not compile here either (and is -93), and
// one SQL takes compiles here alike.
int32_t Level2CompilePattern(const uint8_t* text, int32_t length, std::vector<int32_t>* program) {
  if (length < 0 || length > kMostPatternBytes) return ERR_INDEX_OR_IMAGE_MISSING;
  const int32_t text_words = (length + 1) / 4 + 1;  // as DUCmpPattern3 carries it
  const int32_t capacity = PAT_CAPACITY + text_words;
  program->assign(size_t(capacity), 0);
  const ConstByteSpan storage(text, size_t(length));
  const int32_t words =
      DUCmpPattern3(program->data(), capacity, storage, 0, length, PAT_MODE_LIKE);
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
