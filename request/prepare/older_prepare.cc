// DSPrepareInReq and DSPrepareOldReq (see older_prepare.h).
#include "request/prepare/older_prepare.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/prepare/prepare_internal.h"
#include "request/prepare/statement_prepare.h"

using prepare_internal::PrepareAndDescribe;
using prepare_internal::PrepareText;
using prepare_internal::ReadPrepareArea;
using prepare_internal::RunKind;
using prepare_internal::SetUpForExecution;

namespace {

constexpr int32_t kMinAreaWords = 4;
constexpr int32_t kOtherKind = 11;
// The statement kind word of a compiled descriptor.
constexpr int32_t kDescriptorKind = 1;

// Code 69's words: the reply's data count, the description's total, the
// words offered for it, the old area; the new area's header is eight words
// longer than the old one's three.
constexpr int32_t kOldKindWord = 6;
constexpr int32_t kOldReplyWords = 9;
constexpr int32_t kOldCapacity = 11;
constexpr int32_t kOldArea = 12;
constexpr int32_t kOldHeaderWords = 3;
constexpr int32_t kAreaShift = PA_HEADER_WORDS - kOldHeaderWords;
// The words code 66's layout has less before its area than code 69's.
constexpr int32_t kLayoutShift = kOldArea - PRP_AREA;

// Description words (counted from its first word) and its item records.
constexpr int32_t kOlderPrepareDescStatementOffset = 4;
constexpr int32_t kOlderPrepareDescItemWords = 6;
constexpr int32_t kStatementWords = 8;
constexpr int32_t kFullItemWords = 9;
constexpr int32_t kShortItemWords = 5;
constexpr int32_t kPlainWords = 17;
// The words a reply counts past the description.
constexpr int32_t kTrailingWords = 3;

bool InRange(int32_t k, int32_t low, int32_t high) {
  return k >= low && k <= high;
}

// The old prepare area from word `at`: its count word must exceed 3 and the
// area lie inside the `words` received.
bool AreaInside(const int32_t* block, int32_t words, int32_t at) {
  if (at > words) return false;
  const int32_t count = block[at - 1];
  return count >= kMinAreaWords && count <= words - at + 1;
}

// A statement's kind through its compiled descriptor; 0 when it has none.
int32_t StatementKind(int32_t* base, int32_t stm) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (com == 0 || !InStorage(base, com, COM_SD + 1)) return 0;
  const int32_t sd = Wd(base, com, COM_SD);
  return sd != 0 && InStorage(base, sd, kDescriptorKind + 1) ? Wd(base, sd, kDescriptorKind) : 0;
}

bool QueryKind(int32_t kind) {
  return kind == 1 || kind == 2 || kind == 16 || InRange(kind, 57, 59);
}

// The older clients' type codes of the types they were given other codes
// for.
int32_t OldType(int32_t type) {
  static constexpr int32_t kMap[][2] = {{-31, -2}, {-30, -7}, {-29, -6}, {-28, -3},
                                        {28, 3},   {29, 6},   {30, 7},   {31, 2}};
  for (const auto& m : kMap)
    if (m[0] == type) return m[1];
  return type;
}

// The description `d` (from its first word, `total` words) with each item
// record cut to its first five words (type, length, scale, name offset
// and length) and its type mapped; the names follow the shorter records.
std::vector<int32_t> ShortDescription(const int32_t* d, int32_t total) {
  std::vector<int32_t> out(d, d + total);
  if (total < kPlainWords) return out;
  const int64_t s = d[kOlderPrepareDescStatementOffset];
  if (s < kOlderPrepareDescStatementOffset || s + kStatementWords > total ||
      d[kOlderPrepareDescItemWords] != kFullItemWords)
    return out;
  const int64_t items = int64_t{d[s + 3]} + d[s + 4];
  const int64_t first = s + kStatementWords;
  if (items <= 0 || items > (total - first) / kFullItemWords) return out;
  out.assign(d, d + first);
  for (int64_t k = 0; k < items; ++k) {
    const int32_t* item = d + first + k * kFullItemWords;
    out.push_back(OldType(item[0]));
    out.insert(out.end(), item + 1, item + kShortItemWords);
  }
  out.insert(out.end(), d + first + items * kFullItemWords, d + total);
  out[0] = out[1] = static_cast<int32_t>(out.size());
  out[kOlderPrepareDescItemWords] = kShortItemWords;
  return out;
}

// What code 69 carries out for the statement kind at `kind_word`: queries
// and changes are set up as for code 85; the kinds an older client cannot
// use are told as 11 without action; every other kind is described only.
int32_t OldLayoutAction(int32_t* base, int32_t* block, const PrepareText& text,
                        int32_t* kind_word) {
  const int32_t kind = *kind_word;
  if (RunKind(kind)) {
    // Word 3 of this layout carries the flags: a kind-7 prepare runs its
    // change once.
    return SetUpForExecution(base, block, text, 1);
  }
  if (InRange(kind, 60, 72) || InRange(kind, 100, 102) || InRange(kind, 111, 114) || kind == 106)
    *kind_word = kOtherKind;
  return 0;
}

// After the text step found no room for the full description of `stm`:
// the need RVEC_PC tells is the short description's.
void TellShortNeed(int32_t* base, int32_t usr, int32_t stm) {
  const int32_t snd = stm != 0 ? Wd(base, stm, STM_SND) : 0;
  if (snd == 0 || !InStorage(base, snd, 1)) return;
  const int32_t total = Wd(base, snd, 0);
  if (total < kPlainWords || !InStorage(base, snd, total)) return;
  const int64_t need = static_cast<int64_t>(ShortDescription(&Wd(base, snd, 0), total).size());
  Wd(base, usr, USR_RVEC_PC) = static_cast<int32_t>(std::min<int64_t>(need + 3, INT32_MAX));
}

// Code 69's prepare on `block` (its layout, `words` received) after the
// checks: the old area converted to code 85's in a block of its own, the
// text step run on it, the description shortened into this reply.
int32_t PrepareOldLayout(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  const int32_t* old = &w(kOldArea);
  const int32_t count = old[0];
  // The text's word lies behind the old header and inside the area (the
  // text step holds its length to the area).
  if (old[1] < kOldHeaderWords || old[1] > count) {
    Wd(base, usr, USR_RVEC_RCODE) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return ERR_ITEM_CODE_OUT_OF_RANGE;
  }
  const int64_t capacity = std::min<int64_t>(w(kOldCapacity), int64_t{words} - kOldReplyWords + 1);
  // The full description has four words an item more than the short one
  // the client has room for; its records are at least five words each.
  const int64_t full = std::max<int64_t>(capacity, 0) * 9 / 5 + kPlainWords;
  const int64_t area_words = int64_t{count} + kAreaShift;
  const int64_t n = (PRP_AREA - 1) + std::max(area_words, full) + kTrailingWords;
  std::vector<int32_t> b(static_cast<size_t>(n), 0);
  b[0] = static_cast<int32_t>(std::min<int64_t>(n * 4, INT32_MAX));
  b[1] = 85;
  b[PRP_SESSION - 1] = usr;
  b[PRP_CAPACITY - 1] = static_cast<int32_t>(full);
  int32_t* area = &b[PRP_AREA - 1];
  area[PA_WORDS] = static_cast<int32_t>(area_words);
  area[PA_TEXT_POSITION] = old[1] + kAreaShift;
  area[PA_TEXT_LENGTH] = old[2];
  area[PA_KIND_WORD] = 7;
  area[PA_FLAGS] = w(3);
  area[PA_HOLD] = w(6);
  area[PA_WORD6] = w(7);
  area[PA_WORD7] = w(8);
  area[PA_STRIP] = 1;
  std::copy(old + kOldHeaderWords, old + count, area + PA_HEADER_WORDS);
  PrepareText text;
  text.declare_statement = w(5);
  int32_t rc = ReadPrepareArea(base, b.data(), static_cast<int32_t>(n), 1, &text);
  int32_t kind = 0, warning = 0;
  // A description past even the full room is past the client's: -19053.
  if (rc == 0) rc = PrepareAndDescribe(base, b.data(), static_cast<int32_t>(n), text, &kind);
  if (rc == ERR_DATA_TYPE_MAPPED_OLDER) std::swap(rc, warning);
  if (rc == ERR_DATA_AREA_FULL) TellShortNeed(base, usr, b[PRP_STATEMENT - 1]);
  int32_t* reply = &b[PRP_REPLY_WORDS - 1];
  if (rc == 0) {
    std::vector<int32_t> d = ShortDescription(reply, reply[0]);
    const int64_t total = static_cast<int64_t>(d.size());
    if (total + kTrailingWords > capacity) {
      Wd(base, usr, USR_RVEC_PC) = static_cast<int32_t>(std::min<int64_t>(total + 3, INT32_MAX));
      rc = ERR_DATA_AREA_FULL;
    } else {
      // The words the client offered, as far as its request holds them:
      // what a kind-7 prepare appends stays inside the request too.
      d[2] = static_cast<int32_t>(capacity);
      std::fill(reply, reply + reply[0] + kTrailingWords, 0);
      std::copy(d.begin(), d.end(), reply);
      const int64_t at = d[kOlderPrepareDescStatementOffset];
      int32_t kind_word = at >= kOlderPrepareDescStatementOffset && at < total ? d[at] : kind;
      rc = OldLayoutAction(base, b.data(), text, &kind_word);
      if (at >= kOlderPrepareDescStatementOffset && at < total) reply[at] = kind_word;
      w(kOldKindWord) = kind_word;
    }
  }
  const int32_t stm = b[PRP_STATEMENT - 1];
  if (rc < 0) {
    Wd(base, usr, USR_RVEC_RCODE) = rc;
    Wd(base, usr, USR_RVEC_BITVEC) = 0;
    if (stm != 0) DSCloseStm(base, usr, &b[PRP_STATEMENT - 1]);
    w(5) = 0;
    return rc;
  }
  w(5) = stm;
  // The description and what the kind's action appended behind it.
  const int32_t used = reply[0];
  std::copy(reply, reply + used + kTrailingWords, &w(kOldReplyWords));
  return rc == 0 ? warning : rc;
}

void FailInBlock(int32_t* base, int32_t usr, int32_t* block, int32_t status) {
  block[2] = status;
  Wd(base, usr, USR_RVEC_RCODE) = status;
  Wd(base, usr, USR_RVEC_BITVEC) = 0;
}

// Code 66's kinds: the kinds its layout tells as 11, and those it cannot
// carry at all.
int32_t OldKind(int32_t kind) {
  if (InRange(kind, 17, 41) || InRange(kind, 44, 46) || InRange(kind, 49, 51) || kind == 56 ||
      InRange(kind, 73, 76) || InRange(kind, 92, 99) || InRange(kind, 107, 114))
    return kOtherKind;
  if (kind == 42 || kind == 43 || kind == 47 || kind == 48 || InRange(kind, 52, 55) ||
      InRange(kind, 57, 59) || InRange(kind, 78, 83) || InRange(kind, 86, 91) ||
      InRange(kind, 100, 102))
    return ERR_OLDER_LAYOUT_KIND;
  return kind;
}

}  // namespace

void DSPrepareInReq(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  w(kOldReplyWords) = 0;
  if (!AreaInside(block, words, kOldArea)) {
    w(3) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return;
  }
  if (const int32_t context = w(5); context != 0) {
    const bool open = AnySessionStatement(
        base, usr, [&](int32_t s) { return s == context && Wd(base, s, STM_STATUS) == STM_OPEN; });
    if (!open) {
      w(3) = DSBadHandle(base, usr);
      return;
    }
    if (!QueryKind(StatementKind(base, context))) {
      FailInBlock(base, usr, block, ERR_CONTEXT_NOT_QUERY);
      return;
    }
  }
  w(3) = PrepareOldLayout(base, usr, block, words);
}

void DSPrepareOldReq(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  w(PRP_REPLY_WORDS) = 0;
  if (!AreaInside(block, words, PRP_AREA)) {
    w(3) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return;
  }
  // Code 69's layout: words 3 to 6 as sent, its area words 6 and 7 zero,
  // the capacity and the area two words further on.
  std::vector<int32_t> in(static_cast<size_t>(words) + kLayoutShift, 0);
  std::copy(block, block + 6, in.begin());
  std::copy(block + PRP_CAPACITY - 1, block + words, in.begin() + kOldCapacity - 1);
  in[1] = 69;
  const int32_t n = words + kLayoutShift;
  DSPrepareInReq(base, usr, in.data(), n);
  std::copy(in.begin() + 2, in.begin() + 6, block + 2);
  std::copy(in.begin() + kOldReplyWords - 1, in.end(), block + PRP_REPLY_WORDS - 1);
  if (w(3) < 0 && w(3) != ERR_DATA_TYPE_MAPPED_OLDER) return;
  const int32_t kind = OldKind(w(kOldKindWord));
  if (kind == ERR_OLDER_LAYOUT_KIND) {
    int32_t stm = w(5);
    if (stm != 0) DSCloseStm(base, usr, &stm);
    w(5) = 0;
    w(kOldKindWord) = 0;
    w(PRP_REPLY_WORDS) = 0;
    w(PRP_DESCRIPTION_WORDS) = 0;
    FailInBlock(base, usr, block, ERR_OLDER_LAYOUT_KIND);
    return;
  }
  w(kOldKindWord) = kind;
  const int32_t at = PRP_REPLY_WORDS + w(PRP_REPLY_WORDS + 4);  // word 7 + word 11
  if (w(PRP_REPLY_WORDS) >= kPlainWords && at > PRP_REPLY_WORDS &&
      at < PRP_REPLY_WORDS + w(PRP_REPLY_WORDS))
    w(at) = kind;
}
