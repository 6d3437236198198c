// The key a record-interface read goes along (key_choice.h).
#include "request/level2/key_choice.h"

#include <algorithm>

#include "du/record_access_words.h"
#include "du/row_change_internal.h"
#include "kernel/control_blocks.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "request/level2/search_condition.h"

namespace {

// At most as many keys as a description's chain is walked for.
constexpr int32_t kMostKeys = 1 << 10;
constexpr int32_t kPrimaryKind = 1;
// Record access's part kinds: stored bytes; a collation from 3 on.
constexpr int32_t kPlainPart = 1, kCollatedPart = 3;

const Level2Column* ColumnAt(const std::vector<Level2Column>& columns, int32_t offset,
                             int32_t length) {
  for (const Level2Column& c : columns)
    if (c.offset == offset && c.storage == length) return &c;
  return nullptr;
}

// The primary key's columns in key order, as far as they lie one after the
// other from the record's start within the table's key.
std::vector<Level2KeyPart> TableKeyParts(const std::vector<Level2Column>& columns, int32_t keylen) {
  std::vector<const Level2Column*> keyed;
  for (const Level2Column& c : columns)
    if (c.key_position > 0) keyed.push_back(&c);
  std::sort(keyed.begin(), keyed.end(), [](const Level2Column* a, const Level2Column* b) {
    return a->key_position < b->key_position;
  });
  std::vector<Level2KeyPart> parts;
  int32_t at = 0;
  for (const Level2Column* c : keyed) {
    if (c->offset != at || c->storage < 1 || at + c->storage > keylen) break;
    parts.push_back({c->number, at, c->storage, kPlainPart});
    at += c->storage;
  }
  return parts;
}

// The index of table block `tcb` record access knows by `id`; 0 when none.
int32_t IndexOf(int32_t* base, int32_t tcb, int32_t id) {
  int32_t n = 0;
  for (int32_t icb = Wd(base, tcb, TCB_ICB); icb != 0 && n < kMostKeys;
       icb = Wd(base, icb, 0), ++n) {
    if (!InStorage(base, icb, ICB_WORDS)) return 0;
    if (Wd(base, icb, ICB_TNAME) == id) return icb;
  }
  return 0;
}

// The index's own parts (its key without the table's key behind it) that
// are columns of the description, from its first on.
std::vector<Level2KeyPart> IndexParts(int32_t* base, int32_t icb, int32_t reclen,
                                      const std::vector<Level2Column>& columns) {
  const int32_t prefix = du::IndexPrefixLength(base, icb);
  std::vector<Level2KeyPart> parts;
  int32_t at = 0;
  for (const du::KeyPart& p : du::KeyParts(base, icb, reclen)) {
    if (at >= prefix) break;
    const Level2Column* c = ColumnAt(columns, p.offset, p.length);
    if (c == nullptr) break;
    parts.push_back({c->number, at, p.length, p.kind});
    at += p.length;
  }
  return parts;
}

// `value`'s bytes as the key holds them (complemented or collated as the
// part's kind asks); false when they cannot be made.
bool PartBytes(int32_t* base, const Level2KeyPart& p, const std::vector<uint8_t>& value,
               std::vector<uint8_t>* out) {
  if (static_cast<int32_t>(value.size()) != p.length) return false;
  std::vector<uint8_t> bytes(value.size());
  if (!du::KeyPartBytes(base, p.kind, value.data(), p.length, bytes.data())) return false;
  out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}

// A range on a varying part: its key holds the characters blank padded
// and the length behind them, so that only the characters order the keys
// as the values are ordered (a value below every other that begins with
// it). The read starts at the lower value's characters (zero bytes
// behind them) and ends past the upper value's characters up to the first
// below a blank (a shorter value padded with blanks lies below the value
// there, not above), taken inside. A descending varying part is not bound
// by a range.
void VaryingRange(const Level2Column& c, const Level2KeyPart& p, const Level2KeyRange& r,
                  Level2KeyBounds* b) {
  if (p.kind < 0) return;
  if (!r.lower.empty()) {
    const int32_t chars = Level2ValueChars(c, r.lower.data());
    b->lower.insert(b->lower.end(), r.lower.begin(), r.lower.begin() + 1 + chars);
  }
  if (!r.upper.empty()) {
    const int32_t chars = Level2ValueChars(c, r.upper.data());
    int32_t kept = 0;
    while (kept < chars && r.upper[size_t(1 + kept)] >= ' ') ++kept;
    b->upper.insert(b->upper.end(), r.upper.begin(), r.upper.begin() + 1 + kept);
    b->upper_inclusive = true;
  }
  b->range = true;
}

}  // namespace

std::vector<Level2ReadKey> Level2ReadKeys(int32_t* base, int32_t d, const int32_t* table,
                                          const std::vector<Level2Column>& columns, int32_t room) {
  std::vector<Level2ReadKey> keys;
  const int32_t tcb = table[DUREC_OBJECT];
  const bool opened = InStorage(base, tcb, TCB_WORDS);
  int32_t n = 0;
  for (int32_t k = Wd(base, d, L2D_KEYS); k != 0 && n < Wd(base, d, L2D_KEY_COUNT) && n < kMostKeys;
       k = Wd(base, k, L2K_LINK), ++n) {
    if (!InStorage(base, k, L2K_BYTES / 4)) break;
    Level2ReadKey key;
    key.descriptor = k;
    if (Wd(base, k, L2K_KIND) == kPrimaryKind) {
      key.parts = TableKeyParts(columns, table[DUREC_KEYLEN]);
    } else if (opened) {
      key.icb = IndexOf(base, tcb, Wd(base, k, L2K_KEY));
      if (key.icb == 0 || Wd(base, key.icb, ICB_DIRTY) != 0) continue;
      const int32_t keylen = Wd(base, key.icb, ICB_KEYLEN);
      if (keylen < 1 || keylen > room) continue;
      key.parts = IndexParts(base, key.icb, table[DUREC_RECLEN], columns);
    }
    if (!key.parts.empty()) keys.push_back(key);
  }
  return keys;
}

Level2KeyBounds Level2BoundsOf(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                               const Level2ReadKey& key) {
  Level2KeyBounds b;
  for (const Level2KeyPart& p : key.parts) {
    const auto c = std::find_if(columns.begin(), columns.end(),
                                [&](const Level2Column& col) { return col.number == p.column; });
    if (c == columns.end()) break;
    const Level2KeyRange r = Level2KeyLimits(base, h, *c);
    if (!r.lower.empty() && r.lower == r.upper && r.upper_inclusive) {
      std::vector<uint8_t> bytes;
      if (!PartBytes(base, p, r.lower, &bytes)) break;
      b.lower.insert(b.lower.end(), bytes.begin(), bytes.end());
      b.upper.insert(b.upper.end(), bytes.begin(), bytes.end());
      ++b.equal;
      continue;
    }
    // A range holds the part to an order of its stored bytes: a collated
    // part's is another.
    const int32_t magnitude = p.kind < 0 ? -p.kind : p.kind;
    if (magnitude >= kCollatedPart || (r.lower.empty() && r.upper.empty())) break;
    if (c->length_field > 0) {
      VaryingRange(*c, p, r, &b);
      break;
    }
    // A descending part holds its values' bytes complemented: the lowest
    // key holds the highest value. The bound turned round is taken inside;
    // the rows read are tested all the same.
    const bool descending = p.kind < 0;
    const std::vector<uint8_t>& from = descending ? r.upper : r.lower;
    const std::vector<uint8_t>& to = descending ? r.lower : r.upper;
    const size_t lower_kept = b.lower.size(), upper_kept = b.upper.size();
    const bool from_made = from.empty() || PartBytes(base, p, from, &b.lower);
    const bool to_made = to.empty() || PartBytes(base, p, to, &b.upper);
    if (!from_made || !to_made) {
      b.lower.resize(lower_kept);
      b.upper.resize(upper_kept);
      break;
    }
    b.range = true;
    if (!to.empty()) b.upper_inclusive = descending || r.upper_inclusive;
    break;
  }
  return b;
}

int32_t Level2ChooseKey(int32_t* base, int32_t h, const std::vector<Level2Column>& columns,
                        const std::vector<Level2ReadKey>& keys, Level2KeyBounds* bounds) {
  int32_t best = -1;
  *bounds = {};
  for (size_t k = 0; k < keys.size(); ++k) {
    const Level2KeyBounds b = Level2BoundsOf(base, h, columns, keys[k]);
    if (!b.bound()) continue;
    if (best < 0 || b.equal > bounds->equal ||
        (b.equal == bounds->equal && b.range && !bounds->range)) {
      best = static_cast<int32_t>(k);
      *bounds = b;
    }
  }
  return best;
}
