// A handle's search condition built and tested (search_condition.h).
//
// The kept block: word 0 the nodes n, word 1 the value bytes, n nodes of
// seven words from word 2 (operator, column number, first child and next
// sibling as node number + 1, the value's byte offset among the values and
// its length, and how the client's value stands to the one kept: 0 the
// same, 1 above it, -1 below it, where the column's form cut it), the
// values behind them: a LIKE's is its compiled pattern program, word
// aligned.
//
// What a node keeps is bounded by its column, never by the client's value:
// a comparison keeps the column's stored form, a text test at most one
// character more than the column has room for, a LIKE its pattern with
// each run of "%" made one, and a pattern of more characters than the
// column holds becomes the text test that no text of the column passes.
// The whole block is held to kCondMostBytes, counted in 64 bits as it
// grows, so many entries naming one long value cannot ask for more; the
// pattern bytes the entries compile and the value bytes the comparisons
// read are counted and held to the same bound, so they cannot ask for
// more work either.
#include "request/level2/search_condition.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/level2/patterns.h"

namespace {

constexpr int32_t kCondBadPattern = -93;
constexpr int64_t kCondMostBytes = int64_t{1} << 24;
constexpr int32_t kCondNodeWords = 7, kCondHeadWords = 2, kCondMostDepth = 64;
constexpr int32_t kCondAnyOf = 0, kCondAllOf = -1;
enum : int32_t { kCnOp, kCnColumn, kCnChild, kCnSibling, kCnAt, kCnLength, kCnCut };
enum : int32_t {
  kEq = 1,
  kNull,
  kBegins,
  kGe,
  kGt,
  kLe,
  kLt,
  kNe,
  kNotNull,
  kNotBegins,
  kContains,
  kNotContains,
  kLike,
  kNotLike,
  kLike5,
  kNotLike5
};

bool TextOperator(int32_t op) {
  return op == kBegins || (op >= kNotBegins && op <= kNotLike5);
}

// The pattern of `length` bytes at `text` with each run of "%" made one
// "%"; it matches what the pattern matches. Empty and *fits false once it
// holds more single characters ("_" or a literal) than `chars`: then it
// matches no text of up to `chars` characters.
std::string ShorterPattern(const uint8_t* text, int64_t length, int32_t chars, bool* fits) {
  std::string out;
  int64_t singles = 0;
  *fits = true;
  for (int64_t k = 0; k < length; ++k) {
    const char ch = static_cast<char>(text[k]);
    if (ch == '%') {
      if (out.empty() || out.back() != '%') out.push_back(ch);
      continue;
    }
    if (++singles > chars) {
      *fits = false;
      return {};
    }
    out.push_back(ch);
  }
  return out;
}

struct CondBuilder {
  const std::vector<Level2Column>& columns;
  int32_t reclen;
  int32_t* area;
  int32_t words;
  std::vector<std::array<int32_t, kCondNodeWords>> nodes;
  std::string values;
  std::set<int32_t> seen;
  int32_t failure = 0;
  int64_t kept = 4 * kCondHeadWords;
  int64_t compiled = 0;

  // Counts `bytes` more onto `*count`: false, the failure set, past the
  // bound the kept block and the patterns compiled are both held to.
  bool Count(int64_t* count, int64_t bytes) {
    *count += bytes;
    if (*count <= kCondMostBytes) return true;
    failure = ERR_INVALID_MOS_PARAMETER;
    return false;
  }
  bool Keep(int64_t bytes) { return Count(&kept, bytes); }

  const Level2Column* Column(int32_t number) const {
    for (const Level2Column& c : columns)
      if (c.number == number) return &c;
    return nullptr;
  }

  // The chain of siblings from entry `e`: the first node's number + 1, 0
  // for none or after a failure.
  int32_t Chain(int32_t e, int32_t depth) {
    int32_t first = 0, last = -1;
    for (; e != 0 && failure == 0; e = area[e - 1]) {
      if (e < 1 || e > words - 12 || depth > kCondMostDepth || !seen.insert(e).second) {
        failure = ERR_INVALID_MOS_PARAMETER;
        return 0;
      }
      const int32_t node = Node(e, depth);
      if (failure != 0) return 0;
      if (last < 0)
        first = node + 1;
      else
        nodes[size_t(last)][kCnSibling] = node + 1;
      last = node;
    }
    return first;
  }

  // The text test's `length` bytes at `text` as node `index`'s value.
  int32_t KeepText(int32_t index, const uint8_t* text, int64_t length) {
    if (!Keep(length)) return index;
    nodes[size_t(index)][kCnAt] = static_cast<int32_t>(values.size());
    values.append(reinterpret_cast<const char*>(text), size_t(length));
    nodes[size_t(index)][kCnLength] = static_cast<int32_t>(length);
    return index;
  }

  int32_t Node(int32_t e, int32_t depth) {
    const int32_t op = area[e + 1];
    const int32_t index = static_cast<int32_t>(nodes.size());
    nodes.push_back({op, 0, 0, 0, 0, 0, 0});
    if (!Keep(4 * kCondNodeWords)) return index;
    if (op == kCondAnyOf || op == kCondAllOf) {
      const int32_t child = area[e];
      if (child == 0) failure = ERR_INVALID_MOS_PARAMETER;
      const int32_t chain = Chain(child, depth + 1);
      nodes[size_t(index)][kCnChild] = chain;
      return index;
    }
    if (op < kEq || op > kNotLike5) {
      failure = ERR_ROW_VALUE_BAD_PAIR;
      return index;
    }
    const Level2Column* c = Column(area[e + 2]);
    if (c == nullptr) {
      failure = ERR_INVALID_MOS_PARAMETER;
      return index;
    }
    nodes[size_t(index)][kCnColumn] = c->number;
    if (op == kNull || op == kNotNull) return index;
    const int64_t at = area[e + 6], length = area[e + 4];
    if (at < 12 || length < 0 || at + length > int64_t{words} * 4) {
      failure = ERR_INVALID_MOS_PARAMETER;
      return index;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(area) + at;
    nodes[size_t(index)][kCnAt] = static_cast<int32_t>(values.size());
    if (TextOperator(op)) {
      if (c->cls != 1) {
        failure = ERR_ROW_VALUE_BAD_PAIR;
        return index;
      }
      const int32_t chars = Level2ColumnChars(*c);
      if (op >= kLike) {
        // The pattern's program, word aligned among the values. The
        // pattern as given decides whether it compiles; the shorter one
        // that matches the same texts is kept. Every pattern byte compiled
        // is counted: entries naming one long pattern cost its length each.
        if (!Count(&compiled, length)) return index;
        std::vector<int32_t> program;
        int32_t words = Level2CompilePattern(bytes, static_cast<int32_t>(length), &program);
        if (words <= 0) {
          failure = kCondBadPattern;
          return index;
        }
        bool fits = true;
        const std::string shorter = ShorterPattern(bytes, length, chars, &fits);
        if (!fits) {
          // No text of the column matches: LIKE holds for no row, NOT LIKE
          // for every row not null, as a begins-with test of a text one
          // character longer than the column does and does not.
          const bool like = op == kLike || op == kLike5;
          nodes[size_t(index)][kCnOp] = like ? kBegins : kNotBegins;
          const std::string longer(size_t(chars) + 1, ' ');
          return KeepText(index, reinterpret_cast<const uint8_t*>(longer.data()),
                          int64_t{chars} + 1);
        }
        if (shorter.size() < size_t(length)) {
          if (!Count(&compiled, static_cast<int64_t>(shorter.size()))) return index;
          words = Level2CompilePattern(reinterpret_cast<const uint8_t*>(shorter.data()),
                                       static_cast<int32_t>(shorter.size()), &program);
          if (words <= 0) {
            failure = kCondBadPattern;
            return index;
          }
        }
        if (!Keep(3 + 4 * int64_t{words})) return index;
        values.resize((values.size() + 3) / 4 * 4);
        nodes[size_t(index)][kCnAt] = static_cast<int32_t>(values.size());
        values.append(reinterpret_cast<const char*>(program.data()), 4 * size_t(words));
        nodes[size_t(index)][kCnLength] = 4 * words;
        return index;
      }
      // A text longer than the column's room begins or lies in no text of
      // it: one character past that room decides as all of them do.
      return KeepText(index, bytes, std::min(length, int64_t{chars} + 1));
    }
    // A comparison takes the value in the column's stored form, and keeps
    // where that form cut it: 2.5 against an integer column is kept as 2
    // and lies above it, a text past a CHAR column's length lies above or
    // below the characters kept.
    // Its whole value is read (the blanks past a CHAR column's length, a
    // number's text), so those bytes count as a pattern's do.
    if (!Keep(c->storage) || !Count(&compiled, length)) return index;
    std::vector<uint8_t> image(size_t(reclen), 0);
    const Level2ClientValue v{bytes, static_cast<int32_t>(length), area[e + 11], area[e + 8]};
    int32_t cut = 0;
    if (const int32_t rc = Level2WriteValue(*c, image.data(), reclen, v, &cut); rc != 0) {
      failure = rc;
      return index;
    }
    values.append(reinterpret_cast<const char*>(image.data() + c->offset), size_t(c->storage));
    nodes[size_t(index)][kCnLength] = c->storage;
    nodes[size_t(index)][kCnCut] = cut;
    return index;
  }
};

struct CondTester {
  int32_t* base;
  int32_t block;
  const std::vector<Level2Column>& columns;
  const uint8_t* row;
  int32_t reclen;

  int32_t Word(int32_t node, int32_t k) const {
    return Wd(base, block, kCondHeadWords + kCondNodeWords * node + k);
  }
  const uint8_t* Values() const {
    return reinterpret_cast<const uint8_t*>(
        &Wd(base, block, kCondHeadWords + kCondNodeWords * Wd(base, block, 0)));
  }

  // Every node of the chain from `first` (node number + 1) holds, or any.
  bool Chain(int32_t first, bool any, int32_t depth) const {
    const int32_t n = Wd(base, block, 0);
    int32_t steps = 0;
    for (int32_t k = first; k != 0; k = Word(k - 1, kCnSibling)) {
      if (k < 1 || k > n || ++steps > n || depth > kCondMostDepth) return false;
      const bool holds = Node(k - 1, depth);
      if (any && holds) return true;
      if (!any && !holds) return false;
    }
    return !any;
  }

  bool Node(int32_t node, int32_t depth) const {
    const int32_t op = Word(node, kCnOp);
    if (op == kCondAnyOf || op == kCondAllOf)
      return Chain(Word(node, kCnChild), op == kCondAnyOf, depth + 1);
    const Level2Column* c = nullptr;
    for (const Level2Column& col : columns)
      if (col.number == Word(node, kCnColumn)) c = &col;
    if (c == nullptr || c->offset < 0 || int64_t{c->offset} + c->storage > reclen) return false;
    const bool null = row[c->offset] == 255;
    if (op == kNull) return null;
    if (op == kNotNull) return !null;
    if (null) return false;
    const uint8_t* value = Values() + Word(node, kCnAt);
    const int32_t length = Word(node, kCnLength);
    if (op >= kLike) {
      // The whole value, a fixed column's pad blanks included.
      const int32_t r =
          Level2MatchPattern(reinterpret_cast<const int32_t*>(value), length / 4, *c, row);
      return r == ((op == kLike || op == kLike5) ? 1 : 2);
    }
    if (TextOperator(op)) {
      // A fixed column's trailing blanks are its padding; a varying
      // column's are characters of its value.
      std::string text = Level2ColumnText(*c, row);
      if (c->length_field == 0)
        while (!text.empty() && text.back() == ' ') text.pop_back();
      const std::string_view v(reinterpret_cast<const char*>(value), size_t(length));
      switch (op) {
        case kBegins:
          return text.compare(0, v.size(), v) == 0 && text.size() >= v.size();
        case kNotBegins:
          return !(text.compare(0, v.size(), v) == 0 && text.size() >= v.size());
        case kContains:
          return text.find(v) != std::string::npos;
        default:
          return text.find(v) == std::string::npos;
      }
    }
    if (length != c->storage) return false;
    int cmp = Level2CompareValues(*c, row + c->offset, value);
    // Equal to the value kept: the row stands to the client's value as the
    // kept one does.
    if (cmp == 0) cmp = -Word(node, kCnCut);
    switch (op) {
      case kEq:
        return cmp == 0;
      case kNe:
        return cmp != 0;
      case kGe:
        return cmp >= 0;
      case kGt:
        return cmp > 0;
      case kLe:
        return cmp <= 0;
      default:
        return cmp < 0;
    }
  }
};

}  // namespace

int32_t Level2PutCondition(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                           int32_t reclen, int32_t* area, int32_t area_words, int32_t first) {
  int32_t& kept = Wd(base, h, L2H_CONDITION);
  if (kept > 0) {
    int32_t block = kept;
    DSGetMem(base, &block, 0);
  }
  kept = 0;
  if (first == 0) return 0;
  CondBuilder b{columns, reclen, area, area_words, {}, {}, {}, 0};
  // The top chain begins with the first node made, node 1.
  b.Chain(first, 0);
  if (b.failure != 0) return b.failure;
  // Within kCondMostBytes, as the builder counted it.
  const int32_t n = static_cast<int32_t>(b.nodes.size());
  const int64_t bytes =
      4 * (kCondHeadWords + int64_t{kCondNodeWords} * n) + static_cast<int64_t>(b.values.size());
  if (bytes > kCondMostBytes) return ERR_INVALID_MOS_PARAMETER;
  int32_t block = 0;
  DSGetMem(base, &block, static_cast<int32_t>(bytes));
  if (block == 0) return ERR_SQLPOOL_EXHAUSTED;
  Wd(base, block, 0) = n;
  Wd(base, block, 1) = static_cast<int32_t>(b.values.size());
  for (int32_t k = 0; k < n; ++k)
    std::copy(b.nodes[size_t(k)].begin(), b.nodes[size_t(k)].end(),
              &Wd(base, block, kCondHeadWords + kCondNodeWords * k));
  std::memcpy(&Wd(base, block, kCondHeadWords + kCondNodeWords * n), b.values.data(),
              b.values.size());
  kept = block;
  return 0;
}

bool Level2ConditionHolds(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                          const uint8_t* row, int32_t reclen) {
  const int32_t block = Wd(base, h, L2H_CONDITION);
  if (block == 0) return true;
  const CondTester t{base, block, columns, row, reclen};
  return t.Chain(1, false, 0);
}

namespace {

// The limits of the chain from `first` (node number + 1) into `range`.
void KeyLimitsOf(int32_t* base, int32_t block, const Level2Column& key, int32_t first,
                 int32_t depth, Level2KeyRange* range) {
  const int32_t n = Wd(base, block, 0);
  const auto word = [&](int32_t node, int32_t k) {
    return Wd(base, block, kCondHeadWords + kCondNodeWords * node + k);
  };
  const auto* values =
      reinterpret_cast<const uint8_t*>(&Wd(base, block, kCondHeadWords + kCondNodeWords * n));
  int32_t steps = 0;
  for (int32_t k = first; k != 0; k = word(k - 1, kCnSibling)) {
    if (k < 1 || k > n || ++steps > n || depth > kCondMostDepth) return;
    const int32_t node = k - 1, op = word(node, kCnOp);
    if (op == kCondAllOf) {
      KeyLimitsOf(base, block, key, word(node, kCnChild), depth + 1, range);
      continue;
    }
    if (word(node, kCnColumn) != key.number || word(node, kCnLength) != key.storage) continue;
    const int32_t at = word(node, kCnAt);
    if (at < 0 || int64_t{at} + key.storage > Wd(base, block, 1)) continue;
    const std::vector<uint8_t> v(values + at, values + at + key.storage);
    const bool lower = op == kEq || op == kGe || op == kGt;
    const bool upper = op == kEq || op == kLe || op == kLt;
    const auto compare = [&](const std::vector<uint8_t>& kept) {
      return Level2CompareValues(key, v.data(), kept.data());
    };
    if (lower && (range->lower.empty() || compare(range->lower) > 0)) range->lower = v;
    if (upper) {
      // Below a value the kept one lies under (2.5 kept as 2): 2 is inside.
      const bool inclusive = op != kLt || word(node, kCnCut) != 0;
      if (range->upper.empty() || compare(range->upper) < 0) {
        range->upper = v;
        range->upper_inclusive = inclusive;
      } else if (compare(range->upper) == 0 && !inclusive) {
        range->upper_inclusive = false;
      }
    }
  }
}

}  // namespace

Level2KeyRange Level2KeyLimits(int32_t* base, int32_t h, const Level2Column& key) {
  Level2KeyRange range;
  const int32_t block = Wd(base, h, L2H_CONDITION);
  if (block != 0 && key.storage > 0) KeyLimitsOf(base, block, key, 1, 0, &range);
  return range;
}
