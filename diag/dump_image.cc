// Reading words out of a word storage dump read back.
#include "diag/dump_image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "diag/console_internal.h"
#include "platform/server_clock.h"

namespace {

// The leading version number of a version text: its digits, every "."
// skipped, up to the first other character.
std::string VersionDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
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
    const ssize_t r = pread(fd, to + done, n - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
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
  if (!ReadAt(status, fd, header, DUMP_FILE_HEADER_BYTES, 0)) return -1;
  if (id_length <= 0) return 0;
  if (id_length > 20 || std::memcmp(header, id, id_length) != 0) return DUMP_WRONG_ID;
  if (header[20] != 'L') return DUMP_NOT_LITTLE_ENDIAN;
  if (std::memcmp(header + 21, "006", 3) != 0) return DUMP_WRONG_VERSION;
  const std::string_view file_version(reinterpret_cast<const char*>(header + 36),
                                      strnlen(reinterpret_cast<const char*>(header + 36), 80));
  char running[80];
  int32_t n = sizeof running;
  version_text(1, running, &n);
  if (VersionDigits(file_version) == VersionDigits(std::string_view(running, std::clamp(n, 0, 80))))
    return 0;
  constexpr std::string_view kBeta = "Beta Test Dec 24 1997 TM mode";
  if (file_version.size() >= kBeta.size() &&
      file_version.substr(file_version.size() - kBeta.size()) == kBeta)
    return 0;
  return DUMP_OTHER_PRODUCT;
}

namespace console {

int32_t ReadImageWords(const DumpImage& image, int64_t first, int32_t count, int32_t* out,
                       int32_t* last) {
  *last = 0;
  const int64_t end = first + std::max(count, 0) - 1;
  int64_t next = first;
  for (bool progress = true; next <= end && progress;) {
    progress = false;
    for (const DumpSegment& s : image.segments) {
      const int64_t s_last = s.first + static_cast<int64_t>(s.words.size()) - 1;
      if (s.first <= next && next <= s_last) {
        const int64_t n = std::min(end, s_last) - next + 1;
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
  out.Line(std::string("Endian:          ") + (header[20] == 'L' ? "Little" : "Big"));
  out.Line("File version:    " + std::string(reinterpret_cast<const char*>(header + 21), 3));
  out.Line("Product version: " + text(36, 80));
  out.Line("Machine type:    " + text(116, 16));
  out.Line("Timestamp:       " + text(132, 20));
  out.Line("");
}

}  // namespace console
