// Reading words out of a word storage dump read back.
#include "diag/dump_image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/console_internal.h"
#include "platform/server_clock.h"

namespace {

// The leading version number of a version text: its digits, every "."
// skipped, up to the first other character.
std::string VersionDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Dots are dropped and the first other non-digit ends the text, so "6.1.2 build" and "6.12"
    // both give "612".
    if (c == '.') continue;
    if (c < '0' || c > '9') break;
    digits += c;
  }
  return digits;
}

// Reads `n` bytes at `offset`; false with the status of a short read.
bool ReadAt(StatusPair* status, int fd, uint8_t* to, int32_t n, off_t offset) {
  int32_t done = 0;
  while (done < n) {
    // pread may return fewer bytes than asked, so the loop keeps reading from the advanced offset
    // until all `n` bytes are in.
    const ssize_t r = pread(fd, to + done, n - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
    // A zero return means the file ended before `n` bytes and gives DUMP_FILE_ENDS; a failure
    // keeps errno in the low bits of the second status word.
    if (r <= 0) {
      *status = r == 0
                    ? StatusPair{DUMP_FILE_ENDS, -1}
                    : StatusPair{DUMP_READ_ERROR,
                                 static_cast<int32_t>(0x500a0000u | static_cast<uint32_t>(errno))};
      return false;
    }
    done += static_cast<int32_t>(r);
  }
  return true;
}

}  // namespace

int32_t DMPReadFileHeader(StatusPair* status, int fd, const char* id, int32_t id_length,
                          uint8_t header[DUMP_FILE_HEADER_BYTES]) {
  *status = {0, -1};
  // The whole header is read even when no check is asked for, so callers with `id_length` 0 can
  // still show it.
  if (!ReadAt(status, fd, header, DUMP_FILE_HEADER_BYTES, 0)) return -1;
  if (id_length <= 0) return 0;
  // Only `id_length` bytes are compared, so the 11-byte id matches a 20-byte id field that carries
  // padding after it; an id longer than that field is refused.
  if (id_length > 20 || std::memcmp(header, id, id_length) != 0) return DUMP_WRONG_ID;
  if (header[20] != 'L') return DUMP_NOT_LITTLE_ENDIAN;
  if (std::memcmp(header + 21, "006", 3) != 0) return DUMP_WRONG_VERSION;
  // strnlen stops at a NUL or at 80 bytes, so a product version filling its field is still
  // bounded.
  const std::string_view file_version(reinterpret_cast<const char*>(header + 36),
                                      strnlen(reinterpret_cast<const char*>(header + 36), 80));
  char running[80];
  // `n` goes in as the buffer size and comes back as the text length, and is clamped to 0..80
  // before it is used.
  int32_t n = sizeof running;
  version_text(1, running, &n);
  if (VersionDigits(file_version) == VersionDigits(std::string_view(running, std::clamp(n, 0, 80))))
    return 0;
  // A file version ending in this text is accepted whatever its digits are.
  constexpr std::string_view kBeta = "Beta Test Dec 24 1997 TM mode";
  if (file_version.size() >= kBeta.size() &&
      file_version.substr(file_version.size() - kBeta.size()) == kBeta)
    return 0;
  return DUMP_OTHER_PRODUCT;
}

namespace {

// Little-endian word at byte `i`; callers first check that `i + 4` does not pass the end of `f`.
uint32_t Le32(const std::string& f, size_t i) {
  uint32_t w = 0;
  for (int k = 0; k < 4; ++k) w |= uint32_t{static_cast<uint8_t>(f[i + k])} << (8 * k);
  return w;
}

// The words of one segment from its blocks in `f` at `*at` (moved past the
// word 0 that ends them): 0, -20 when the file ends inside them, -18 when
// a block or token is malformed or the bytes are not `words` words.
int32_t ExpandSegment(const std::string& f, size_t* at, int64_t words, std::vector<int32_t>* out) {
  const size_t want = static_cast<size_t>(words) * 4;
  std::vector<uint8_t> bytes;
  bytes.reserve(want);
  for (;;) {
    if (*at + 4 > f.size()) return DUMP_FILE_ENDS;
    const uint32_t length = Le32(f, *at);
    *at += 4;
    if (length == 0) break;
    if (length > DUMP_FILE_BLOCK_BYTES) return DUMP_READ_ERROR;
    if (*at + length > f.size()) return DUMP_FILE_ENDS;
    const size_t end = *at + length;
    while (*at < end) {
      const uint8_t b = static_cast<uint8_t>(f[(*at)++]);
      // Tokens below 0x40 are literals of 1 to 64 bytes; every other token has a second byte, and
      // `v` takes its low 6 bits as the high part (0..16383).
      size_t n = b + 1;  // a short literal
      if (b >= 0x40) {
        if (*at >= end) return DUMP_READ_ERROR;
        const uint32_t v = (b & 0x3Fu) * 256 + static_cast<uint8_t>(f[(*at)++]);
        if (b < 0x80) {
          // A long literal has 65 to 16448 bytes.
          n = v + 65;
        } else if (b < 0xC0) {
          // A run repeats the byte before it.
          if (bytes.empty() || bytes.size() + v + 3 > want) return DUMP_READ_ERROR;
          bytes.insert(bytes.end(), v + 3, bytes.back());
          continue;
        } else {
          // Bits 2-5 give 3 to 18 bytes to copy, and bits 0-1 with the second byte give a distance
          // of 1 to 1024. For example, 0xC5 then 0x10 copies 4 bytes from 273 back.
          const size_t copy = ((b >> 2) & 0x0Fu) + 3, distance = (b & 3u) * 256 + (v & 0xFF) + 1;
          if (distance > bytes.size() || bytes.size() + copy > want) return DUMP_READ_ERROR;
          // Copying one byte at a time lets a distance shorter than the copy repeat the bytes just
          // written, and the earlier reserve with the `want` check keeps push_back from
          // reallocating.
          for (size_t k = 0; k < copy; ++k) bytes.push_back(bytes[bytes.size() - distance]);
          continue;
        }
      }
      // A literal may not run past its block or past the segment's size.
      if (n > end - *at || bytes.size() + n > want) return DUMP_READ_ERROR;
      bytes.insert(bytes.end(), f.begin() + *at, f.begin() + *at + n);
      *at += n;
    }
  }
  if (bytes.size() != want) return DUMP_READ_ERROR;
  out->resize(static_cast<size_t>(words));
  std::memcpy(out->data(), bytes.data(), want);
  return 0;
}

}  // namespace

int32_t DMPLoadStorageDump(StatusPair* status, int fd, DumpImage* image) {
  // Segments are cleared first, so a failed load leaves none; `sys` keeps its old value until the
  // load succeeds.
  image->segments.clear();
  const int32_t checked = DMPReadFileHeader(status, fd, "SQLPOOLDUMP", 11, image->header);
  if (checked != 0) return checked;
  std::string f;
  char buffer[65536];
  // The rest of the file is read into memory in 64 KiB chunks until pread reports the end.
  for (off_t offset = DUMP_FILE_HEADER_BYTES;;) {
    const ssize_t r = pread(fd, buffer, sizeof buffer, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *status = {DUMP_READ_ERROR, static_cast<int32_t>(0x500a0000u | static_cast<uint32_t>(errno))};
      return -1;
    }
    if (r == 0) break;
    f.append(buffer, static_cast<size_t>(r));
    offset += r;
  }
  auto ends = [status] {
    *status = {DUMP_FILE_ENDS, -1};
    return -1;
  };
  auto word = [&f](size_t i) { return static_cast<int32_t>(Le32(f, i)); };
  if (f.size() < 4) return ends();
  // The image takes the segments only once all are read.
  const int32_t sys = word(0);
  std::vector<DumpSegment> segments;
  for (size_t at = 4;;) {
    if (at + 4 > f.size()) return ends();
    const int32_t words = word(at);
    at += 4;
    if (words == 0) break;  // the listing follows
    if (at + 4 > f.size()) return ends();
    const int32_t first = word(at);
    at += 4;
    // A segment holds at most what its compressed bytes could expand to
    // (a 2-byte run token stands for up to 16386 bytes).
    if (words < 0 || first < 1 || int64_t{first} + words - 1 > INT32_MAX ||
        int64_t{words} * 4 > static_cast<int64_t>(f.size() - at) * 8193) {
      *status = {DUMP_READ_ERROR, -1};
      return -1;
    }
    DumpSegment s;
    s.first = first;
    if (const int32_t rc = ExpandSegment(f, &at, words, &s.words); rc != 0) {
      *status = {rc, -1};
      return -1;
    }
    segments.push_back(std::move(s));
  }
  image->sys = sys;
  image->segments = std::move(segments);
  *status = {0, -1};
  return 0;
}

namespace console {

int32_t ReadImageWords(const DumpImage& image, int64_t first, int32_t count, int32_t* out,
                       int32_t* last) {
  *last = 0;
  // `end` is inclusive, so a `count` of 0 or less skips the loop and returns 0.
  const int64_t end = first + std::max(count, 0) - 1;
  int64_t next = first;
  // Segments may come in any order, so passes repeat until one copies nothing. Where segments
  // overlap, the first segment in the list that covers `next` supplies the words.
  for (bool progress = true; next <= end && progress;) {
    progress = false;
    for (const DumpSegment& s : image.segments) {
      const int64_t s_last = s.first + static_cast<int64_t>(s.words.size()) - 1;
      if (s.first <= next && next <= s_last) {
        const int64_t n = std::min(end, s_last) - next + 1;
        // `out` is indexed from `first`, so `out[0]` always holds word `first`.
        std::copy_n(s.words.begin() + (next - s.first), n, out + (next - first));
        next += n;
        progress = true;
      }
    }
  }
  if (next <= end) {
    *last = next > first ? static_cast<int32_t>(next - 1) : 0;
    return -2;
  }
  return 0;
}

}  // namespace console

namespace console {

void PutFileHeader(Output& out, const uint8_t* header) {
  auto text = [header](int32_t at, int32_t most) {
    const char* p = reinterpret_cast<const char*>(header + at);
    return std::string(p, strnlen(p, most));
  };
  out.Line("File ID:         " + text(0, 20));
  // Any byte other than 'L' is shown as big-endian.
  out.Line(std::string("Endian:          ") + (header[20] == 'L' ? "Little" : "Big"));
  // The file version is always shown as exactly 3 bytes, with no NUL check.
  out.Line("File version:    " + std::string(reinterpret_cast<const char*>(header + 21), 3));
  out.Line("Product version: " + text(36, 80));
  out.Line("Machine type:    " + text(116, 16));
  out.Line("Timestamp:       " + text(132, 20));
  out.Line("");
}

}  // namespace console
