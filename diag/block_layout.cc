// The control-block layout text SHOW prints from, made while compiling from
// the same field lists as the kernel's offset constants, and SHOW itself.
// The text is a run of entries ("WRD CHA+1 'CHANNELNO'", "CHR DCB+9 128
// 'DNAME'", "B" alone standing for offset 0) separated by single blanks;
// each block kind knows where its entries lie and how many words it has.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "diag/console_internal.h"
#include "platform/sql_limits.h"
#include "platform/xa_text.h"

namespace console {
namespace {

struct DefField {
  std::string_view block, field, kind;
  int32_t offset, count;
};
struct DefBlock {
  std::string_view name;
  int32_t words;
};

constexpr DefField kFields[] = {
#define HB_BLOCK(block, words, bytes)
#define HB_FIELD(block, field, offset, kind, count) {#block, #field, #kind, offset, count},
#include "kernel/control_blocks.def"
#undef HB_BLOCK
#undef HB_FIELD
};
constexpr DefBlock kBlocks[] = {
#define HB_BLOCK(block, words, bytes) {#block, words},
#define HB_FIELD(block, field, offset, kind, count)
#include "kernel/control_blocks.def"
#undef HB_BLOCK
#undef HB_FIELD
};
constexpr size_t kBlockCount = std::size(kBlocks);

// Appends to `out` at `*at` (or only counts when `out` is null).
constexpr void Emit(char* out, size_t* at, std::string_view s) {
  for (char c : s) {
    if (out != nullptr) out[*at] = c;
    ++*at;
  }
}
// Collects decimal digits lowest first and emits them in reverse, so 128 becomes the digits
// '8','2','1' and is emitted as "128"; the do-while makes 0 print as "0".
constexpr void EmitNumber(char* out, size_t* at, int32_t n) {
  char digits[12] = {};
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) Emit(out, at, std::string_view(&digits[--k], 1));
}
// Builds one entry: {DCB, DNAME, CHR, 9, 128} gives "CHR DCB+9 128 'DNAME'". An offset of 0 drops
// the "+0", and a WRD entry drops its count, so {CHA, CHANNELNO, WRD, 1, 1} gives "WRD CHA+1
// 'CHANNELNO'".
constexpr void EmitEntry(char* out, size_t* at, const DefField& f) {
  Emit(out, at, f.kind);
  Emit(out, at, " ");
  Emit(out, at, f.block);
  if (f.offset != 0) {
    Emit(out, at, "+");
    EmitNumber(out, at, f.offset);
  }
  if (f.kind != "WRD") {
    Emit(out, at, " ");
    EmitNumber(out, at, f.count);
  }
  Emit(out, at, " '");
  Emit(out, at, f.field);
  Emit(out, at, "'");
}

// The text's entries, and for each block kind where its entries lie.
template <size_t N>
struct Layout {
  std::array<char, N> text{};
  std::array<LayoutSlice, kBlockCount> slices{};
};

// Measures the text without writing it, counting each field's entry once plus one blank between
// neighbours. The result sizes the text array exactly, so the text carries no terminator.
constexpr size_t TextLength() {
  size_t at = 0;
  for (const DefField& f : kFields) {
    if (at != 0) ++at;
    EmitEntry(nullptr, &at, f);
  }
  return at;
}

// Emits the entries block by block in kBlocks order, so each block's entries sit side by side. A
// slice starts at its first entry and ends after its last, leaving out the blank before it. A
// block without fields gets an empty slice at the current end.
constexpr Layout<TextLength()> MakeLayout() {
  Layout<TextLength()> l;
  size_t at = 0;
  for (size_t b = 0; b < kBlockCount; ++b) {
    l.slices[b].block = kBlocks[b].name;
    l.slices[b].words = kBlocks[b].words;
    l.slices[b].first = -1;
    for (const DefField& f : kFields) {
      if (f.block != kBlocks[b].name) continue;
      if (at != 0) Emit(l.text.data(), &at, " ");
      if (l.slices[b].first < 0) l.slices[b].first = static_cast<int32_t>(at);
      EmitEntry(l.text.data(), &at, f);
      l.slices[b].length = static_cast<int32_t>(at) - l.slices[b].first;
    }
    if (l.slices[b].first < 0) l.slices[b].first = static_cast<int32_t>(at);
  }
  return l;
}

// Built at compile time, so SHOW parses a text that always matches the kernel's offset constants.
constexpr auto kLayout = MakeLayout();

// A layout word as a number; false when it is not one.
bool LayoutNumber(std::string_view word, int32_t* value) {
  // Takes unsigned decimal digits only. Each digit is checked against INT32_MAX as it is added, so
  // "2147483648" is rejected and the int64 sum cannot overflow.
  if (word.empty()) return false;
  int64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// The whole text, with no terminator; slices index into it.
std::string_view LayoutText() {
  return std::string_view(kLayout.text.data(), kLayout.text.size());
}

// Exact-name linear search; nullptr for a block without a layout.
const LayoutSlice* FindLayout(std::string_view block) {
  for (const LayoutSlice& s : kLayout.slices)
    if (s.block == block) return &s;
  return nullptr;
}

// Each entry is read as a kind word, a block word with an optional "+offset", a count unless the
// kind is WRD, and a quoted name. On failure it returns false and `entries` may hold the entries
// read so far.
bool ParseLayout(const LayoutSlice& slice, std::vector<LayoutEntry>* entries) {
  entries->clear();
  std::string_view rest = LayoutText().substr(slice.first, slice.length);
  auto next_word = [&rest]() {
    const size_t blank = rest.find(' ');
    std::string_view w = rest.substr(0, blank);
    // After the last word `rest` becomes empty, which ends the loop below.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return w;
  };
  while (!rest.empty()) {
    LayoutEntry e;
    std::string kind(next_word());
    for (char& c : kind) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Matches the lowercased kind against 10-byte slots; ShowCommand prints kinds 1 to 4 and skips
    // any other.
    e.kind = Keyword("wrd       chr       wrds      semaphore ", 10, kind);
    const std::string_view where = next_word();
    const size_t plus = where.find('+');
    // Without a '+' the offset keeps LayoutEntry's initial value, as for "B" alone.
    if (plus != std::string_view::npos && !LayoutNumber(where.substr(plus + 1), &e.offset))
      return false;
    if (e.kind != 1 && !LayoutNumber(next_word(), &e.count)) return false;
    const std::string_view name = next_word();
    if (name.size() < 2 || name.front() != '\'' || name.back() != '\'') return false;
    e.name = std::string(name.substr(1, name.size() - 2));
    // Counts the words an entry covers. CHR counts bytes rounded up to words, so 128 bytes take
    // 32; WRD takes one; the other kinds count words.
    const int64_t words = e.kind == 2 ? (int64_t{e.count} + 3) / 4 : e.kind == 1 ? 1 : e.count;
    // Each entry must fit inside the block: DCB+9 with 128 bytes needs 41 words. This is what lets
    // ShowCommand index its word buffer without further checks. An empty CHR and kind 0 are
    // exempt.
    if (e.kind != 0 && e.offset + words > slice.words && !(e.kind == 2 && e.count == 0))
      return false;
    entries->push_back(std::move(e));
  }
  return true;
}

// Returns -1 when the block has no layout, its text does not parse, or it has no field with this
// name; callers print a marker instead of the text.
int32_t LayoutCount(std::string_view block, std::string_view name) {
  const LayoutSlice* slice = FindLayout(block);
  std::vector<LayoutEntry> entries;
  if (slice == nullptr || !ParseLayout(*slice, &entries)) return -1;
  for (const LayoutEntry& e : entries)
    if (e.name == name) return e.count;
  return -1;
}

namespace {

// Indexed by object - 1; an empty name means the object has no SHOW layout and falls through to
// help.
constexpr std::string_view kShowBlocks[] = {"CHA", "DCB", "ICB", "FICB", "",    "",     "LVL",
                                            "SHP", "",    "",    "STM",  "SYS", "TCB",  "THR",
                                            "TRS", "USR", "DBS", "TP",   "TRB", "XAENT"};

// The identifier of an XA entry, read after the entry's fields.
void PutXaIdentifier(Output& out, const ConsoleSource& source, int32_t index) {
  // Reads 35 words starting 8 words past the entry: the format id, the two lengths, then the
  // identifier's data from word 3 on.
  int32_t words[35] = {}, last = 0;
  const int32_t at = index + 8;
  if (DMPReadWords(source, at, 35, words, &last) != 0) {
    out.Line("");
    PutIndexMessage(out, "Index out of range (", "Read error at index=", at, ReadFailure::kRange);
    return;
  }
  out.Line(" FormatID:      " + Column(words[0]));
  out.Line(" GblTtrid len:  " + Column(words[1]));
  out.Line(" BranchQual len:" + Column(words[2]));
  XaIdentifier xid{words[0], words[1], words[2], {}};
  std::memcpy(xid.data, &words[3], sizeof xid.data);
  char text[kXaTextSize];
  const int32_t n = xa_xid_text(text, &xid);
  // A negative text length is clamped to 0, which prints an empty XID string.
  out.Line(" XID string:    " + std::string(text, std::max(n, 0)));
}

}  // namespace

int32_t ShowCommand(Output& out, const ConsoleSource& source, int32_t object, bool has_index,
                    int32_t index) {
  // SYS with no index, or with index 0, shows the SYS block at its own index.
  if (object == kSys && (!has_index || index == 0)) {
    index = SysIndex(source);
    has_index = true;
  }
  const std::string_view block =
      object >= 1 && object <= static_cast<int32_t>(std::size(kShowBlocks))
          ? kShowBlocks[object - 1]
          : "";
  if (block.empty() || !has_index || index == 0) {
    PutHelp(out, kHelpShow);
    return out.status();
  }
  const LayoutSlice* slice = FindLayout(block);
  std::vector<LayoutEntry> entries;
  // A block with no slice, or one whose text fails to parse, is reported as a bad layout and
  // nothing is read.
  if (slice == nullptr || !ParseLayout(*slice, &entries)) return CON_BAD_LAYOUT;
  std::vector<int32_t> words(slice->words);
  int32_t last = 0;
  // Reads the whole block in one call, so every entry below is printed from the same snapshot.
  if (DMPReadWords(source, index, slice->words, words.data(), &last) != 0) {
    PutIndexMessage(out, "Index out of range (", "Read error at index=", index,
                    ReadFailure::kRange);
    return out.status();
  }
  for (const LayoutEntry& e : entries) {
    const std::string label = e.name + ": ";
    switch (e.kind) {
      case 1:
        PutLabelInt(out, label, words[e.offset]);
        break;
      case 2:
        // CHR fields print `count` raw bytes starting at the field's word.
        out.Part(PaddedLabel(label));
        out.Put(std::string_view(reinterpret_cast<const char*>(words.data() + e.offset), e.count),
                0);
        break;
      case 3:
        PutLabelWords(out, label, words.data() + e.offset, e.count);
        break;
      case 4:
        PutSemaphore(out, label, words.data() + e.offset);
        break;
      default:
        break;
    }
  }
  if (object == kXaent) PutXaIdentifier(out, source, index);
  return out.status();
}

}  // namespace console
