// DSPrepareReply: the statement's description block copied from request
// word 7 (or, for a statement without one, the plain description of its
// kind and positions), word 9 keeping the capacity the client sent, and the
// described types mapped down for clients of older protocol versions.
#include <cstring>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/prepare/prepare_internal.h"

namespace prepare_internal {

namespace {

// Description words (counted from request word 7).
constexpr int32_t kDescTotal = 0;
constexpr int32_t kDescStatementOffset = 4;
constexpr int32_t kPlainWords = 17;
constexpr int32_t kStatementWords = 8;
constexpr int32_t kItemWords = 9;
// Words of the reply before the description and after it: words 1 to 6,
// and the three the reply length counts past the description's end.
constexpr int32_t kReplyFixedWords = 9;
constexpr int32_t kDescriptionFirstWord = 7;

int32_t ProtocolVersion(int32_t* base, int32_t usr) {
  const int32_t cha = Wd(base, usr, USR_CHA);
  return InStorage(base, cha, CHA_WORDS) ? Wd(base, cha, CHA_PROTOCOL_VERSION) : 0;
}

// A description block's words, when `snd` holds one.
bool DescriptionWords(int32_t* base, int32_t snd, std::vector<int32_t>* d) {
  if (snd == 0 || !InStorage(base, snd, 1) || Wd(base, snd, kDescTotal) < kPlainWords ||
      !InStorage(base, snd, Wd(base, snd, kDescTotal)))
    return false;
  d->assign(&Wd(base, snd, 0), &Wd(base, snd, 0) + Wd(base, snd, kDescTotal));
  return true;
}

// The descriptions of the further statements of the text (the members of
// the statement's NEXT_COM chain) behind the first one's, each with its
// offsets (its names' and its statement part's) counted from reply word 7.
void AppendMembers(int32_t* base, int32_t stm, int32_t version, std::vector<int32_t>* d,
                   int32_t* status) {
  int32_t com = Wd(base, stm + STM_NEXT_COM, COM_NEXT);
  for (int32_t n = 0; com != 0 && n < kMaxCompounds && InStorage(base, com, COM_DBGINF + 1);
       ++n, com = Wd(base, com, COM_NEXT)) {
    std::vector<int32_t> e;
    if (!DescriptionWords(base, Wd(base, com, COM_SND), &e)) continue;
    if (version < 30 && AdaptToVersion(&e, version)) *status = ERR_DATA_TYPE_MAPPED_OLDER;
    const int32_t before = static_cast<int32_t>(d->size());
    e[2] += before;
    e[4] += before;
    e[7] = e[8] = 0;
    d->insert(d->end(), e.begin(), e.end());
  }
}

}  // namespace

bool FullDescription(int32_t* base, int32_t stm, std::vector<int32_t>* d) {
  if (stm == 0 || !DescriptionWords(base, Wd(base, stm, STM_SND), d)) return false;
  int32_t status = 0;
  AppendMembers(base, stm, 30, d, &status);
  (*d)[0] = (*d)[1] = static_cast<int32_t>(d->size());
  return true;
}

bool SameRows(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  if (a.size() != b.size() || a.size() < static_cast<size_t>(kPlainWords)) return false;
  const int64_t s = a[kDescStatementOffset];
  if (s != b[kDescStatementOffset] || s < 0 || s + kStatementWords > static_cast<int64_t>(a.size()))
    return false;
  // The kind and the counts of columns and parameters.
  if (a[s] != b[s] || a[s + 3] != b[s + 3] || a[s + 4] != b[s + 4]) return false;
  const int64_t items = int64_t{a[s + 3]} + a[s + 4];
  for (int64_t k = 0; k < items; ++k) {
    const int64_t at = s + kStatementWords + k * kItemWords;
    if (at + 3 > static_cast<int64_t>(a.size())) return false;
    // Type, length and scale: the rows and parameter sets the statement
    // moves.
    for (int64_t w = at; w < at + 3; ++w)
      if (a[w] != b[w]) return false;
  }
  return true;
}

bool AdaptToVersion(std::vector<int32_t>* d, int32_t version) {
  bool mapped_old = false;
  if (d->size() < static_cast<size_t>(kPlainWords)) return false;
  const int64_t s = (*d)[kDescStatementOffset];
  if (s < 0 || s + kStatementWords > static_cast<int64_t>(d->size())) return false;
  const int32_t kind = (*d)[s];
  const int64_t items = int64_t{(*d)[s + 3]} + (*d)[s + 4];
  for (int64_t k = 0; k < items; ++k) {
    const int64_t at = s + kStatementWords + k * kItemWords;
    if (at < 0 || at + 2 > static_cast<int64_t>(d->size())) break;
    int32_t& type = (*d)[at];
    int32_t& length = (*d)[at + 1];
    if (version < 25) {
      if (type == 32 || type == -32) {
        type = type > 0 ? 3 : -3;
        length = 19;
      }
      if (kind == 42) length = 18;
    }
    if (version < 21 && (type == 31 || type == -31)) type = type > 0 ? 2 : -2;
    if (version < 5 && (type == 11 || type == -11)) {
      type = type > 0 ? 1 : -1;
      mapped_old = true;
    }
  }
  return mapped_old;
}

int32_t DSPrepareReply(int32_t* base, int32_t* block, int32_t words, int32_t kind,
                       const std::vector<int32_t>* stored) {
  const int32_t usr = block[PRP_SESSION - 1], stm = block[PRP_STATEMENT - 1];
  const int32_t capacity = block[PRP_CAPACITY - 1];
  std::vector<int32_t> d;
  const int32_t snd = stm != 0 ? Wd(base, stm, STM_SND) : 0;
  const bool one_statement =
      stm != 0 && Wd(base, stm + STM_NEXT_COM, COM_NEXT) == 0 && stored != nullptr;
  if (one_statement && !stored->empty()) {
    d = *stored;
  } else if (!DescriptionWords(base, snd, &d)) {
    d.assign(kPlainWords, 0);
    d[0] = d[1] = kPlainWords;
    d[3] = 1;
    d[4] = 9;
    d[5] = 8;
    d[6] = 9;
    d[9] = kind;
  }
  const int32_t version = ProtocolVersion(base, usr);
  int32_t status = 0;
  if (version < 30 && AdaptToVersion(&d, version)) status = ERR_DATA_TYPE_MAPPED_OLDER;
  if (stm != 0 && !(one_statement && !stored->empty()))
    AppendMembers(base, stm, version, &d, &status);
  const int64_t total = static_cast<int64_t>(d.size());
  if (total + 3 > capacity || kReplyFixedWords + total > words) {
    Wd(base, usr, USR_RVEC_PC) = static_cast<int32_t>(std::min<int64_t>(total + 3, INT32_MAX));
    Wd(base, usr, USR_RVEC_RCODE) = ERR_DATA_AREA_FULL;
    Wd(base, usr, USR_RVEC_BITVEC) = 0;
    return ERR_DATA_AREA_FULL;
  }
  d[2] = capacity;
  d[7] = d[8] = 0;
  // Words 7 and 8 count every statement's description.
  d[0] = d[1] = static_cast<int32_t>(total);
  int32_t* reply = block + kDescriptionFirstWord - 1;
  std::memcpy(reply, d.data(), d.size() * 4);
  // The words the reply length counts past the description carry nothing.
  std::memset(reply + total, 0,
              4 * static_cast<size_t>(kReplyFixedWords - kDescriptionFirstWord + 1));
  block[PRP_REPLY_WORDS - 1] = static_cast<int32_t>(total);
  return status;
}

}  // namespace prepare_internal
