// Entry routines of key and record compression: they check every field
// against its area, choose the method and hand raw bytes to the format code
// of compression_run_length.cc and compression_back_reference.cc.
#include "dk/compression.h"

#include <algorithm>
#include <array>
#include <climits>

#include "dk/compression_internal.h"
#include "platform/host_services.h"

using dk_compression::CompareBackReferenceKey;
using dk_compression::CompareRunLengthKey;
using dk_compression::CompareRunLengthKeys;
using dk_compression::CompressBackReference;
using dk_compression::CompressRunLength;
using dk_compression::ExpandBackReference;
using dk_compression::ExpandRunLength;

namespace {

// Reason of the server exception for a program error.
constexpr int kInternalErrorReason = 4;

// The most compressed bytes the method-2 comparison of two keys reads.
constexpr int64_t kCompareKeysFormLimit = 16384;

// Any method other than run length or back reference raises the server exception with the
// program-error reason. Every public entry that takes a method checks it here first, so the rest
// of the file sees only those two.
void CheckMethod(int32_t method) {
  if (method != kCompressRunLength && method != kCompressBackReference) {
    RaiseServerException(kInternalErrorReason);
  }
}

// An offset equal to the area size is accepted and names an empty rest. For an area of 10 bytes,
// offset 10 passes and RestOf gives 0; offset 11 or -1 fails.
bool OffsetInside(size_t area_size, int32_t offset) {
  return offset >= 0 && static_cast<size_t>(offset) <= area_size;
}

// The bytes of the area from the offset on.
int64_t RestOf(size_t area_size, int32_t offset) {
  return static_cast<int64_t>(area_size) - offset;
}

// Answers 0 for an empty or negative source length without looking at either area. Answers
// kCompressBadParameter when the source field or the destination offset lies outside its area.
// Otherwise it answers what the format routine returns, and the answer is also stored in
// *compressed_length.
int32_t Compress(ByteSpan dest, int32_t dest_offset, int32_t* compressed_length,
                 ConstByteSpan source, int32_t source_offset, int32_t source_length,
                 int32_t method) {
  int64_t result = 0;
  if (source_length < 1) {
    result = 0;
  } else if (!field_fits(source, source_offset, source_length) ||
             !OffsetInside(dest.size(), dest_offset)) {
    result = kCompressBadParameter;
  } else {
    const uint8_t* from = source.data() + source_offset;
    uint8_t* to = dest.data() + dest_offset;
    // Room past what a length word holds is never needed.
    const int64_t room = std::min<int64_t>(RestOf(dest.size(), dest_offset), INT32_MAX);
    // Any method other than run length takes the back-reference path; the callers have already
    // narrowed the method to the two valid ones.
    result = method == kCompressRunLength ? CompressRunLength(from, source_length, to, room)
                                          : CompressBackReference(from, source_length, to, room);
  }
  // The room is cut to what a length word holds, so the length fits it.
  *compressed_length = static_cast<int32_t>(result);
  return *compressed_length;
}

// *length is both the destination room on entry and the produced count on return. It is cleared
// before the checks, so a refused call reports 0 bytes produced.
int32_t Expand(ByteSpan dest, int32_t dest_offset, int32_t* length, ConstByteSpan source,
               int32_t source_offset, int32_t compressed_length, int32_t method) {
  const int32_t capacity = *length;
  *length = 0;
  if (capacity < 0 || !field_fits(dest, dest_offset, capacity) ||
      !OffsetInside(source.size(), source_offset)) {
    return kCompressBadParameter;
  }
  // The compressed length is clipped to what the source holds past the offset. For a 100-byte
  // source, offset 90 and compressed_length 50, the limit is 10.
  const int64_t limit = std::min<int64_t>(compressed_length, RestOf(source.size(), source_offset));
  int64_t produced = 0;
  const uint8_t* form = source.data() + source_offset;
  uint8_t* to = dest.data() + dest_offset;
  const int32_t rc = method == kCompressRunLength
                         ? ExpandRunLength(form, limit, to, capacity, &produced)
                         : ExpandBackReference(form, limit, to, capacity, &produced);
  *length = static_cast<int32_t>(produced);
  return rc;
}

// A thread's work buffer for the method-2 comparison of two compressed keys.
thread_local std::array<uint8_t, kCompareKeyRoom> t_key_work;

}  // namespace

int32_t DKCompress(ByteSpan dest, int32_t dest_offset, int32_t* compressed_length,
                   ConstByteSpan source, int32_t source_offset, int32_t source_length,
                   int32_t method) {
  CheckMethod(method);
  return Compress(dest, dest_offset, compressed_length, source, source_offset, source_length,
                  method);
}

// The method is fixed to back reference, so there is no method check here.
int32_t DKCompress2(ByteSpan dest, int32_t dest_offset, int32_t* compressed_length,
                    ConstByteSpan source, int32_t source_offset, int32_t source_length) {
  return Compress(dest, dest_offset, compressed_length, source, source_offset, source_length,
                  kCompressBackReference);
}

int32_t DKExpand(ByteSpan dest, int32_t dest_offset, int32_t* length, ConstByteSpan source,
                 int32_t source_offset, int32_t compressed_length, int32_t method) {
  CheckMethod(method);
  return Expand(dest, dest_offset, length, source, source_offset, compressed_length, method);
}

int32_t DKExpand2(ByteSpan dest, int32_t dest_offset, int32_t* length, ConstByteSpan source,
                  int32_t source_offset, int32_t compressed_length) {
  return Expand(dest, dest_offset, length, source, source_offset, compressed_length,
                kCompressBackReference);
}

// A key shorter than 1 byte compares as 0 before any bounds check. The compressed form may be read
// up to the end of its area, because its own length is not given.
int32_t DKCompareKey1(ConstByteSpan compressed, int32_t c_offset, ConstByteSpan key,
                      int32_t k_offset, int32_t key_length) {
  if (key_length < 1) return 0;
  if (!field_fits(key, k_offset, key_length) || !OffsetInside(compressed.size(), c_offset)) {
    return kCompressBadParameter;
  }
  return CompareRunLengthKey(compressed.data() + c_offset, RestOf(compressed.size(), c_offset),
                             key.data() + k_offset, key_length);
}

int32_t DKCompareKey2(ConstByteSpan compressed, int32_t c_offset, ConstByteSpan key,
                      int32_t k_offset, int32_t key_length) {
  if (key_length < 1) return 0;
  if (!field_fits(key, k_offset, key_length) || !OffsetInside(compressed.size(), c_offset)) {
    return kCompressBadParameter;
  }
  return CompareBackReferenceKey(compressed.data() + c_offset, RestOf(compressed.size(), c_offset),
                                 key.data() + k_offset, key_length);
}

// Dispatches to the method-specific entry once CheckMethod has accepted the method. Those entries
// repeat the length and bounds checks.
int32_t DKCompareKey(ConstByteSpan compressed, int32_t c_offset, ConstByteSpan key,
                     int32_t k_offset, int32_t key_length, int32_t method) {
  CheckMethod(method);
  return method == kCompressRunLength
             ? DKCompareKey1(compressed, c_offset, key, k_offset, key_length)
             : DKCompareKey2(compressed, c_offset, key, k_offset, key_length);
}

// Unlike DKCompareKey, the key is not checked against a plain area here, since both sides are
// compressed. Run length compares the two forms directly. Back reference first expands b into the
// thread's work buffer and then compares a against the expanded bytes.
int32_t DKCompareKeys(ConstByteSpan a, int32_t a_offset, ConstByteSpan b, int32_t b_offset,
                      int32_t key_length, int32_t method) {
  CheckMethod(method);
  if (key_length < 1) return 0;
  if (!OffsetInside(a.size(), a_offset) || !OffsetInside(b.size(), b_offset)) {
    return kCompressBadParameter;
  }
  const uint8_t* form_a = a.data() + a_offset;
  const uint8_t* form_b = b.data() + b_offset;
  const int64_t limit_a = RestOf(a.size(), a_offset);
  const int64_t limit_b = RestOf(b.size(), b_offset);
  if (method == kCompressRunLength) {
    return CompareRunLengthKeys(form_a, limit_a, form_b, limit_b, key_length);
  }
  // The work buffer has a fixed kCompareKeyRoom bytes, so a longer key is refused rather than
  // expanded past it.
  if (key_length > kCompareKeyRoom) return kCompressBadParameter;
  // The buffer is thread_local, so comparisons running on different threads never share it.
  uint8_t* work = t_key_work.data();
  int64_t produced = 0;
  // Expansion is capped at key_length bytes of output and at most kCompareKeysFormLimit bytes of
  // b's form, even when b's area is larger.
  const int32_t rc = ExpandBackReference(form_b, std::min(limit_b, kCompareKeysFormLimit), work,
                                         key_length, &produced);
  // A key form that ends before the key does is cut off: comparing only what
  // it gave could find two different keys equal.
  if (rc != 0 || produced < key_length) return kCompressCorrupt;
  // Only the produced bytes are passed, which the check above makes equal to key_length.
  return CompareBackReferenceKey(form_a, limit_a, work, produced);
}
