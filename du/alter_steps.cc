// The builders of an alteration work block: a list of 14-word steps that
// says, from left to right, how each byte range of a new row comes from the
// old row (copied, moved into the key, converted, taken from the default
// image, generated). Every builder works on a copy of the caller's block
// and writes it back only when it succeeds, so a full block (status 1) or a
// step list in another state (-19077) leaves the caller's block unchanged.
#include <cstring>
#include <vector>

#include "du/alter_table.h"
#include "du/table_internal.h"
#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/packed_decimal.h"
#include "platform/record_conversion.h"

namespace {

// Status of a builder that finds no room for another step; Run then leaves the caller's block as
// it was, so the caller can retry with a larger capacity.
constexpr int32_t kFull = 1;

// The caller's block: its capacity must lie inside the words it has.
int32_t Capacity(std::span<const int32_t> block) {
  // -1 both when the block is too short to hold its capacity word and when the capacity is
  // negative or exceeds the words the span has; Run turns -1 into ERR_INDEX_OR_IMAGE_MISSING.
  if (block.size() <= static_cast<size_t>(ALR_CAPACITY)) return -1;
  const int32_t capacity = block[ALR_CAPACITY];
  return capacity < 0 || static_cast<size_t>(capacity) > block.size() ? -1 : capacity;
}

// Holds a private copy of the block's first `capacity` words. Each step is addressed by the index
// of its first word, and the list ends with a -1 marker at in_use - 1.
class Work {
 public:
  explicit Work(std::vector<int32_t> words) : w_(std::move(words)) {}
  int32_t& operator[](int32_t i) { return w_[static_cast<size_t>(i)]; }
  const std::vector<int32_t>& words() const { return w_; }
  int32_t capacity() const { return w_[ALR_CAPACITY]; }
  int32_t in_use() const { return w_[ALR_IN_USE]; }
  // Step loops run `p < end()`, so the marker itself is never read as a step.
  int32_t end() const { return in_use() - 1; }  // the end marker

  // Word 29 on becomes the one copy step of the whole old row.
  void Initialise() {
    std::fill(w_.begin() + ALR_STEPS, w_.begin() + ALR_MIN_WORDS, 0);
    w_[ALR_STEPS + ALR_STEP_KIND] = ALR_COPY;
    w_[ALR_STEPS + ALR_STEP_LENGTH] = w_[ALR_OLD_RECLEN];
    // DUALRListSound requires the -1 marker as the last word in use, so a fresh list with a single
    // step passes the check.
    w_[ALR_MIN_WORDS - 1] = -1;
    w_[ALR_IN_USE] = ALR_MIN_WORDS;
  }
  bool Sound() const { return DUALRListSound(w_); }
  // A zeroed step of `kind` inserted at `pos`; kFull without room.
  int32_t Insert(int32_t pos, int32_t kind, int32_t offset, int32_t length) {
    // A list of n steps uses ALR_STEPS + n * ALR_STEP_WORDS + 1 words, so one more step fits only
    // if that total plus ALR_STEP_WORDS stays within capacity. Because the vector holds exactly
    // `capacity` words, the shift below cannot run past it.
    if (in_use() + ALR_STEP_WORDS > capacity()) return kFull;
    // Moves every word from `pos` up to in_use, the end marker included, up by one step's width.
    std::copy_backward(w_.begin() + pos, w_.begin() + in_use(),
                       w_.begin() + in_use() + ALR_STEP_WORDS);
    // Zeroes the whole step, so layout words such as types and lengths do not carry over from the
    // step that used to sit here.
    std::fill(w_.begin() + pos, w_.begin() + pos + ALR_STEP_WORDS, 0);
    w_[static_cast<size_t>(pos)] = kind;
    w_[static_cast<size_t>(pos + ALR_STEP_OFFSET)] = offset;
    w_[static_cast<size_t>(pos + ALR_STEP_LENGTH)] = length;
    w_[ALR_IN_USE] += ALR_STEP_WORDS;
    return 0;
  }
  void Remove(int32_t pos) {
    std::copy(w_.begin() + pos + ALR_STEP_WORDS, w_.begin() + in_use(), w_.begin() + pos);
    w_[ALR_IN_USE] -= ALR_STEP_WORDS;
  }
  int32_t kind(int32_t pos) const { return w_[static_cast<size_t>(pos)]; }
  int32_t offset(int32_t pos) const { return w_[static_cast<size_t>(pos + ALR_STEP_OFFSET)]; }
  int32_t length(int32_t pos) const { return w_[static_cast<size_t>(pos + ALR_STEP_LENGTH)]; }

  // The first step taking old bytes whose range holds [offset, + length)
  // (length 0: the offset). None: -19077 for a positive length, else 0 with
  // the end marker.
  int32_t Find(int32_t offset, int32_t length, int32_t* pos) const {
    // Only copy, to-key, next-to-key and convert steps have an old-row range. Default, generated,
    // sequence and length-field steps are skipped. Example: a copy step at 10 with length 20 holds
    // Find(25, 5), but not Find(25, 6) or Find(30, 0).
    for (int32_t p = ALR_STEPS; p < end(); p += ALR_STEP_WORDS) {
      const int32_t k = kind(p);
      if (k != ALR_COPY && k != ALR_TO_KEY && k != ALR_NEXT_TO_KEY && k != ALR_CONVERT) continue;
      const int64_t s = offset_of(p), e = s + length_of(p);
      const bool holds =
          length > 0 ? s <= offset && int64_t{offset} + length <= e : s <= offset && offset < e;
      if (holds) {
        *pos = p;
        return 0;
      }
    }
    *pos = end();
    // With length 0 the offset lies at or past every old range taken, so callers insert before the
    // end marker, which appends.
    return length > 0 ? ERR_INDEX_OR_IMAGE_MISSING : 0;
  }
  // Makes [offset, + length) of the copy step at `pos` a step of its own.
  int32_t Split(int32_t* pos, int32_t offset, int32_t length) {
    // Example: copy (10, 20) split at offset 15, length 5, gives (10, 5), (15, 5), (20, 10), with
    // *pos on the middle step. If the second Insert is full, the work is left half split, but Run
    // discards the copy.
    const int32_t s = offset_of(*pos), l = length_of(*pos);
    if (kind(*pos) != ALR_COPY || offset < s || int64_t{offset} + length > int64_t{s} + l)
      return ERR_INDEX_OR_IMAGE_MISSING;
    if (offset > s) {
      if (int32_t rc = Insert(*pos, ALR_COPY, s, offset - s); rc != 0) return rc;
      *pos += ALR_STEP_WORDS;
      set_offset(*pos, offset);
      set_length(*pos, s + l - offset);
    }
    if (offset + length < s + l) {
      if (int32_t rc =
              Insert(*pos + ALR_STEP_WORDS, ALR_COPY, offset + length, s + l - offset - length);
          rc != 0)
        return rc;
      set_length(*pos, length);
    }
    return 0;
  }
  // Takes [offset, + length) out of the copy step that holds it.
  int32_t Drop(int32_t offset, int32_t length) {
    int32_t pos = 0;
    if (int32_t rc = Find(offset, length, &pos); rc != 0) return rc;
    if (kind(pos) != ALR_COPY) return ERR_INDEX_OR_IMAGE_MISSING;
    const int32_t s = offset_of(pos), l = length_of(pos);
    if (offset == s && length == l) {
      Remove(pos);
    } else if (offset == s) {
      set_offset(pos, s + length);
      set_length(pos, l - length);
    } else if (offset + length == s + l) {
      set_length(pos, l - length);
    } else {
      if (int32_t rc =
              Insert(pos + ALR_STEP_WORDS, ALR_COPY, offset + length, s + l - offset - length);
          rc != 0)
        return rc;
      set_length(pos, offset - s);
    }
    return 0;
  }
  // The step at which the new row reaches the old row's byte `offset`: the
  // copy step that holds it split there, or the end marker.
  int32_t SplitAt(int32_t offset, int32_t* pos) {
    // Example: copy (0, 100) with SplitAt(30) gives (0, 30), (30, 70) and returns the second step,
    // so an insert at that position lands right after old byte 29. If the step found is not a copy
    // step, Split refuses it.
    if (int32_t rc = Find(offset, 0, pos); rc != 0) return rc;
    if (*pos == end() || offset_of(*pos) == offset) return 0;
    return Split(pos, offset, offset_of(*pos) + length_of(*pos) - offset);
  }
  void set_offset(int32_t pos, int32_t v) { w_[static_cast<size_t>(pos + ALR_STEP_OFFSET)] = v; }
  void set_length(int32_t pos, int32_t v) { w_[static_cast<size_t>(pos + ALR_STEP_LENGTH)] = v; }
  int32_t offset_of(int32_t pos) const { return offset(pos); }
  int32_t length_of(int32_t pos) const { return length(pos); }

 private:
  std::vector<int32_t> w_;
};

// Runs `build` on a copy of the block: a starting builder first lays the
// initial copy step down, a continuing one needs a sound list. The copy goes
// back only on success.
template <typename Build>
void Run(int32_t* status, std::span<int32_t> block, bool starts, Build build) {
  // An invalid capacity is an error. A capacity below ALR_MIN_WORDS cannot hold even the one
  // initial step, so it reports kFull instead.
  const int32_t capacity = Capacity(block);
  if (capacity < 0) {
    *status = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  if (capacity < ALR_MIN_WORDS) {
    *status = kFull;
    return;
  }
  // Only the first `capacity` words are copied, and exactly that many are written back.
  Work work(std::vector<int32_t>(block.begin(), block.begin() + capacity));
  if (starts) {
    // A starting builder discards whatever steps the block held before.
    work.Initialise();
  } else if (!work.Sound()) {
    *status = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  *status = build(work);
  // An error or kFull from `build` may leave the work half changed; the caller's block stays
  // untouched.
  if (*status == 0) std::copy(work.words().begin(), work.words().end(), block.begin());
}

// A failure to log is swallowed. These checks only warn and never refuse a build.
void LogInconsistency(const char* text) {
  StatusPair st;
  try {
    DSLogMsgShort(&st, SEV_INTERNAL, text, nullptr, static_cast<int32_t>(std::strlen(text)));
  } catch (const ServerException&) {
    // Logged; the builder goes on.
  }
}

// Counts decimal digits, with 0 counting as 1: 12345 gives 5.
int32_t Digits(uint64_t v) {
  int32_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

// A list holding only the end marker (in_use = ALR_STEPS + 1) is sound.
bool DUALRListSound(std::span<const int32_t> block) {
  if (block.size() <= static_cast<size_t>(ALR_STEPS)) return false;
  const int64_t capacity = block[ALR_CAPACITY], n = block[ALR_IN_USE];
  // in_use must cover the marker and whole steps, and lie within a capacity that lies within the
  // block.
  if (capacity > static_cast<int64_t>(block.size()) || n < ALR_STEPS + 1 || n > capacity ||
      (n - ALR_STEPS - 1) % ALR_STEP_WORDS != 0)
    return false;
  // Only each step's first word is checked against -1; the other step words may hold anything.
  for (int64_t p = ALR_STEPS; p < n - 1; p += ALR_STEP_WORDS)
    if (block[static_cast<size_t>(p)] == -1) return false;
  return block[static_cast<size_t>(n - 1)] == -1;
}

// Types 5, 30 and 35 size the field from the digits of the precision, with a negative precision
// clamped to 0 and so counting as one digit. Any type not listed gives 0, which AlterColumn reads
// as no length field.
int32_t DUALRLengthFieldSize(int32_t type, int32_t precision, int32_t scale) {
  if (type == 5 || type == 30 || type == 35)
    return decimal_bytes(Digits(static_cast<uint32_t>(std::max(precision, 0))));
  if (type == 31 || type == 32 || type == 33) {
    // Scale fills the high 32 bits and precision the low ones. Example: scale 1, precision 0 gives
    // 4294967296, which has 10 digits.
    const uint64_t v =
        (uint64_t{static_cast<uint32_t>(scale)} << 32) | static_cast<uint32_t>(precision);
    return decimal_bytes(Digits(v));
  }
  return 0;
}

void DUALRInitWork1(int32_t* status, std::span<int32_t> block) {
  Run(status, block, true, [](Work& w) {
    w[ALR_KIND] = 1;
    const int32_t key = w[ALR_OLD_KEYLEN];
    // The old key must be non-negative and shorter than the old row. Example: key 12, record 100
    // gives the copy step (12, 88), so only the non-key bytes are copied.
    if (w.length(ALR_STEPS) <= key || key < 0) return ERR_INDEX_OR_IMAGE_MISSING;
    w.set_offset(ALR_STEPS, key);
    w.set_length(ALR_STEPS, w.length(ALR_STEPS) - key);
    return 0;
  });
}

void DUALRAddKeyParts1(int32_t* status, std::span<int32_t> block, int32_t key_offset,
                       int32_t key_length, int32_t second_offset, int32_t second_length) {
  Run(status, block, false, [&](Work& w) {
    // Needs a list begun by DUALRInitWork1 (kind 1) and a non-empty key part.
    if (w[ALR_KIND] != 1 || key_length < 1) return ERR_INDEX_OR_IMAGE_MISSING;
    if (int32_t rc = w.Drop(key_offset, key_length); rc != 0) return rc;
    int32_t p = ALR_STEPS, last7 = -1;
    // Every step before the first copy step must be a to-key step; anything else there is an
    // error.
    for (; p < w.end() && w.kind(p) != ALR_COPY; p += ALR_STEP_WORDS) {
      if (w.kind(p) != ALR_TO_KEY) return ERR_INDEX_OR_IMAGE_MISSING;
      last7 = p;
    }
    // A part that starts where the last to-key step ends extends that step: to-key (20, 4)
    // followed by part (24, 6) becomes (20, 10). Otherwise the part is inserted after the to-key
    // steps.
    if (last7 >= 0 && w.offset(last7) + w.length(last7) == key_offset) {
      w.set_length(last7, w.length(last7) + key_length);
    } else if (int32_t rc = w.Insert(p, ALR_TO_KEY, key_offset, key_length); rc != 0) {
      return rc;
    }
    // A second part at offset 0 or with no length is ignored.
    if (second_offset < 1 || second_length < 1) return 0;
    if (int32_t rc = w.Drop(second_offset, second_length); rc != 0) return rc;
    for (p = ALR_STEPS; p < w.end() && w.kind(p) != ALR_NEXT_TO_KEY; p += ALR_STEP_WORDS) {
    }
    // A next-to-key step that starts right after the second part grows backward to cover it.
    // Otherwise the part becomes a new step before the first next-to-key step, or before the end
    // marker when there is none.
    if (p < w.end() && w.offset(p) == second_offset + second_length) {
      w.set_offset(p, second_offset);
      w.set_length(p, w.length(p) + second_length);
      return 0;
    }
    return w.Insert(p, ALR_NEXT_TO_KEY, second_offset, second_length);
  });
}

void DUALRInitWork2(int32_t* status, std::span<int32_t> block) {
  Run(status, block, true, [](Work& w) {
    w[ALR_KIND] = 2;
    // The generated key step goes first, ahead of the copy of the whole old row.
    return w.Insert(ALR_STEPS, ALR_GENERATED_KEY, 0, w[ALR_NEW_KEYLEN]);
  });
}

void DUALRAddGenColumn1(int32_t* status, std::span<int32_t> block, int32_t as_key, int32_t length,
                        int32_t type, int32_t precision, int32_t scale,
                        std::span<const int32_t, 7> sequence) {
  Run(status, block, true, [&](Work& w) {
    const int32_t oldkey = w[ALR_OLD_KEYLEN], oldrec = w[ALR_OLD_RECLEN];
    // The old record must be at least as long as its key, and the column length non-negative.
    if (oldrec < oldkey || length < 0) return ERR_INDEX_OR_IMAGE_MISSING;
    for (int32_t k = 0; k < 7; ++k) w[ALR_SEQUENCE + k] = sequence[static_cast<size_t>(k)];
    int32_t pos = ALR_STEPS;
    // As the key (kind 4), the copy step skips the old key and the value is inserted first, in the
    // key's place. Otherwise (kind 8), the value goes where the old row reaches ALR_ADD_POSITION,
    // which the caller must have set.
    if (as_key != 0) {
      w[ALR_KIND] = 4;
      w.set_offset(ALR_STEPS, oldkey);
      w.set_length(ALR_STEPS, oldrec - oldkey);
    } else {
      w[ALR_KIND] = 8;
      if (int32_t rc = w.SplitAt(w[ALR_ADD_POSITION], &pos); rc != 0) return rc;
    }
    if (int32_t rc = w.Insert(pos, ALR_SEQUENCE_VALUE, 0, length); rc != 0) return rc;
    // The column's type, precision and scale ride in the step's old-type words.
    w[pos + LAY_OLD_TYPE] = type;
    w[pos + LAY_OLD_PRECISION] = precision;
    w[pos + LAY_OLD_SCALE] = scale;
    return 0;
  });
}

namespace {

void AlterColumn(bool starts, int32_t* status, std::span<int32_t> block, int32_t offset,
                 int32_t length, int32_t length_field, int32_t old_type, int32_t old_precision,
                 int32_t old_scale, int32_t new_length, int32_t new_type, int32_t new_precision,
                 int32_t new_scale) {
  Run(status, block, starts, [&](Work& w) {
    if (length < 1) return ERR_INDEX_OR_IMAGE_MISSING;  // no column
    // Kind 7 is set on every call, whether the list is started here or continued.
    w[ALR_KIND] = 7;
    const int32_t oldrec = w[ALR_OLD_RECLEN];
    // A fixed value becoming varying takes its length field behind it.
    const int32_t behind = length_field > 0 ? length_field : offset + length;
    // The old record length serves as the mark for no old length field, which keeps old_has false
    // below.
    if (length_field < 1) length_field = oldrec;
    const int32_t old_size = DUALRLengthFieldSize(old_type, old_precision, old_scale);
    const int32_t new_size = DUALRLengthFieldSize(new_type, new_precision, new_scale);
    int32_t pos = 0;
    // The column must lie within one copy step, which Split then cuts out into a step of its own
    // for the conversion.
    if (int32_t rc = w.Find(offset, length, &pos); rc != 0) return rc;
    if (int32_t rc = w.Split(&pos, offset, length); rc != 0) return rc;
    w[pos + ALR_STEP_KIND] = ALR_CONVERT;
    w[pos + LAY_OLD_TYPE] = old_type;
    w[pos + LAY_OLD_PRECISION] = old_precision;
    w[pos + LAY_OLD_SCALE] = old_scale;
    w[pos + LAY_OLD_LENGTH_FIELD] = length_field;
    w[pos + LAY_OLD_LENGTH_FIELD_SIZE] = old_size;
    w[pos + LAY_NEW_LENGTH] = new_length;
    w[pos + LAY_NEW_TYPE] = new_type;
    w[pos + LAY_NEW_PRECISION] = new_precision;
    w[pos + LAY_NEW_SCALE] = new_scale;
    // The field moves by the change in column length: a column growing from 10 to 14 bytes with
    // its field at 50 gives 54.
    w[pos + LAY_NEW_LENGTH_FIELD] = length_field - length + new_length;
    w[pos + LAY_NEW_LENGTH_FIELD_SIZE] = new_size;
    // Only types 5 and 35 count as having a length field, and only when it is sized and actually
    // present.
    const bool old_has = (old_type == 5 || old_type == 35) && old_size > 0 && length_field < oldrec;
    const bool new_has = (new_type == 5 || new_type == 35) && new_size > 0;
    // When the new type needs no length field, the old field's bytes are simply not carried over.
    if (old_has && !new_has) return w.Drop(length_field, old_size);
    if (old_has) {
      int32_t lf = 0;
      // The field is found afresh because the Split above may have moved later steps.
      if (int32_t rc = w.Find(length_field, old_size, &lf); rc != 0) return rc;
      if (int32_t rc = w.Split(&lf, length_field, old_size); rc != 0) return rc;
      w[lf + ALR_STEP_KIND] = ALR_LENGTH_FIELD;
      w[lf + LAY_NEW_LENGTH] = new_size;
      return 0;
    }
    if (new_has) {
      int32_t at = 0;
      if (int32_t rc = w.SplitAt(behind, &at); rc != 0) return rc;
      // The zero-length step takes no old bytes; it writes new_size bytes into the new row at that
      // point.
      if (int32_t rc = w.Insert(at, ALR_LENGTH_FIELD, 0, 0); rc != 0) return rc;
      w[at + LAY_NEW_LENGTH] = new_size;
    }
    return 0;
  });
}

}  // namespace

void DUALRAlterColumn1(int32_t* status, std::span<int32_t> block, int32_t offset, int32_t length,
                       int32_t length_field, int32_t old_type, int32_t old_precision,
                       int32_t old_scale, int32_t new_length, int32_t new_type,
                       int32_t new_precision, int32_t new_scale) {
  // Starts a fresh list, so any steps the block held before are discarded.
  AlterColumn(true, status, block, offset, length, length_field, old_type, old_precision, old_scale,
              new_length, new_type, new_precision, new_scale);
}

void DUALRAlterColumn2(int32_t* status, std::span<int32_t> block, int32_t offset, int32_t length,
                       int32_t length_field, int32_t old_type, int32_t old_precision,
                       int32_t old_scale, int32_t new_length, int32_t new_type,
                       int32_t new_precision, int32_t new_scale) {
  // Adds to the existing sound list, so several columns can be altered within one list.
  AlterColumn(false, status, block, offset, length, length_field, old_type, old_precision,
              old_scale, new_length, new_type, new_precision, new_scale);
}

void DUALRAddColumn1(int32_t* status, std::span<int32_t> block) {
  Run(status, block, true, [](Work& w) {
    // The whole growth of the record comes from the default image, inserted where the old row
    // reaches ALR_ADD_POSITION. Example: old 80 bytes, new 88, position 40 gives copy (0, 40),
    // default (40, 8), copy (40, 40).
    w[ALR_KIND] = 9;
    const int32_t at_old = w[ALR_ADD_POSITION];
    const int32_t growth = w[ALR_NEW_RECLEN] - w[ALR_OLD_RECLEN];
    if (at_old < 0 || at_old > w[ALR_OLD_RECLEN] || growth < 0) return ERR_INDEX_OR_IMAGE_MISSING;
    int32_t pos = 0;
    if (int32_t rc = w.SplitAt(at_old, &pos); rc != 0) return rc;
    return w.Insert(pos, ALR_DEFAULT_BYTES, at_old, growth);
  });
}

void DUALRSequenceColumn2(int32_t* status, std::span<int32_t> block, int32_t new_offset,
                          int32_t length, int32_t type, int32_t precision, int32_t scale,
                          std::span<const int32_t, 7> sequence) {
  Run(status, block, false, [&](Work& w) {
    // Only a list built by DUALRAddColumn1 (kind 9) has the default step this looks for.
    if (w[ALR_KIND] != 9 || length < 1 || new_offset < 0) return ERR_INDEX_OR_IMAGE_MISSING;
    // The step of the new row's image that holds the column, found by the
    // place each step's bytes take in the new row.
    int32_t at = 0;
    for (int32_t p = ALR_STEPS; p < w.end(); p += ALR_STEP_WORDS) {
      const int32_t k = w.kind(p);
      // Convert and length-field steps fill their new length in the new row; every other step
      // fills its own length.
      const int32_t advance =
          k == ALR_CONVERT || k == ALR_LENGTH_FIELD ? w[p + LAY_NEW_LENGTH] : w.length(p);
      // Example: a default step at new position 40 with 8 bytes, and a column at 44 of 4 bytes,
      // gives before = 4 and after = 0. That leaves default 4 bytes, then the sequence step.
      if (k == ALR_DEFAULT_BYTES && at <= new_offset &&
          int64_t{new_offset} + length <= int64_t{at} + advance) {
        const int32_t before = new_offset - at, after = at + advance - new_offset - length;
        int32_t pos = p;
        if (before > 0) {
          if (int32_t rc = w.Insert(pos, ALR_DEFAULT_BYTES, w.offset(p), before); rc != 0)
            return rc;
          // The original step now sits one step further on, and it is the one turned into the
          // sequence step.
          pos += ALR_STEP_WORDS;
        }
        if (after > 0)
          if (int32_t rc = w.Insert(pos + ALR_STEP_WORDS, ALR_DEFAULT_BYTES, 0, after); rc != 0)
            return rc;
        std::fill(&w[pos], &w[pos] + ALR_STEP_WORDS, 0);
        w[pos + ALR_STEP_KIND] = ALR_SEQUENCE_VALUE;
        w[pos + ALR_STEP_LENGTH] = length;
        w[pos + LAY_OLD_TYPE] = type;
        w[pos + LAY_OLD_PRECISION] = precision;
        w[pos + LAY_OLD_SCALE] = scale;
        for (int32_t j = 0; j < 7; ++j) w[ALR_SEQUENCE + j] = sequence[static_cast<size_t>(j)];
        return 0;
      }
      // A negative width makes later positions meaningless, so the search stops there with an
      // error.
      if (advance < 0) break;
      at += advance;
    }
    return ERR_INDEX_OR_IMAGE_MISSING;
  });
}

void DUALRAddPKColumn1(int32_t* status, std::span<int32_t> block) {
  Run(status, block, true, [](Work& w) {
    const int32_t oldkey = w[ALR_OLD_KEYLEN], oldrec = w[ALR_OLD_RECLEN];
    const int32_t newkey = w[ALR_NEW_KEYLEN], newrec = w[ALR_NEW_RECLEN];
    // Growth counts only the non-key bytes. Example: old key 12 and record 100, new key 20 and
    // record 112, gives 4.
    const int32_t growth = (newrec - newkey) - (oldrec - oldkey);
    if (growth < 0) LogInconsistency("Invalid new record length detected in DUALRAddPKColumn1");
    if (oldkey != 12) LogInconsistency("Invalid key length detected in DUALRAddPKColumn1");
    w[ALR_KIND] = 3;
    // The old key bytes are not copied; the new key comes wholly from the default image, and the
    // growth is appended from the image at old offset `oldrec`.
    if (oldkey > 0)
      if (int32_t rc = w.Drop(0, oldkey); rc != 0) return rc;
    if (int32_t rc = w.Insert(ALR_STEPS, ALR_DEFAULT_BYTES, 0, newkey); rc != 0) return rc;
    if (growth > 0) return w.Insert(w.end(), ALR_DEFAULT_BYTES, oldrec, growth);
    return 0;
  });
}

void DUALRDropColumn1(int32_t* status, std::span<int32_t> block, int32_t offset, int32_t length,
                      int32_t second_offset, int32_t second_length, int32_t type) {
  Run(status, block, true, [&](Work& w) {
    if (length < 1) return ERR_INDEX_OR_IMAGE_MISSING;  // no column
    const int32_t oldkey = w[ALR_OLD_KEYLEN], oldrec = w[ALR_OLD_RECLEN];
    const int32_t newrec = w[ALR_NEW_RECLEN];
    // A second range, when given, is dropped before the column itself.
    const int32_t second = second_length > 0 ? second_length : 0;
    const bool in_key = offset < oldkey;
    if (in_key && offset + length > oldkey)
      LogInconsistency("Mismatching key length in DUALRDropColumn1");
    if (in_key && oldrec + 12 != newrec + length + second)
      LogInconsistency("Mismatching generated record length in DUALRDropColumn1");
    if (!in_key && oldrec != newrec + length + second)
      LogInconsistency("Mismatching record length in DUALRDropColumn1");
    // Types 31 and 32 give kind 12, for which DULPO1 clears each row's large-object column before
    // the alter.
    w[ALR_KIND] = type == 31 || type == 32 ? 12 : 10;
    if (second > 0)
      if (int32_t rc = w.Drop(second_offset, second); rc != 0) return rc;
    if (int32_t rc = w.Drop(offset, length); rc != 0) return rc;
    // Dropping a key column leaves the rows without their old key, so a generated key step of the
    // new key length goes first.
    if (in_key) return w.Insert(ALR_STEPS, ALR_GENERATED_KEY, 0, w[ALR_NEW_KEYLEN]);
    return 0;
  });
}

void DUALRInitWork11(int32_t* status, std::span<int32_t> block) {
  Run(status, block, true, [](Work& w) {
    // Kind 11 keeps only the copy step of the whole old row, and DULPO1 converts no rows for it.
    w[ALR_KIND] = 11;
    return 0;
  });
}
