// A bufferpool dump file read back for the kernel's reports: its header
// checked, then its words loaded into a buffer of their own, word 0 of the
// area first, so that word i of the report is the file's word 38 + i.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "diag/dump_image.h"
#include "diag/kernel_report.h"

namespace console {

namespace {

constexpr int32_t kNoWordCount = -19;
constexpr int32_t kCannotPosition = -17;
// Word position of the area's word 0: just after the 152-byte header.
constexpr int64_t kFirstWord = (DUMP_FILE_HEADER_BYTES - 1) / 4 + 1;

StatusPair SystemStatus(int32_t rc, uint32_t kind) {
  return StatusPair{rc, static_cast<int32_t>(kind | static_cast<uint32_t>(errno))};
}

}  // namespace

int32_t DMPReadFileWords(StatusPair* status, int fd, int64_t position, int32_t count,
                         int32_t* buffer) {
  *status = {0, -1};
  if (position < 0 || lseek(fd, static_cast<off_t>(position * 4), SEEK_SET) < 0) {
    *status = SystemStatus(kCannotPosition, 0x500d0000u);
    return -1;
  }
  auto* to = reinterpret_cast<char*>(buffer);
  const int64_t want = int64_t{count} * 4;
  for (int64_t done = 0; done < want;) {
    const ssize_t r = read(fd, to + done, static_cast<size_t>(want - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *status = SystemStatus(DUMP_READ_ERROR, 0x500a0000u);
      return -1;
    }
    if (r == 0) {
      *status = {DUMP_FILE_ENDS, -1};
      return -1;
    }
    done += r;
  }
  return 0;
}

int32_t DumpFileReport(StatusPair* status, int fd, int32_t words, Output& out, bool background) {
  *status = {0, -1};
  if (words < 1) {
    status->rc = kNoWordCount;
    return status->rc;
  }
  // Words 0 to `words` of the area: the report reads 1 to `words`.
  std::unique_ptr<int32_t[]> area(words < INT32_MAX ? new (std::nothrow) int32_t[int64_t{words} + 1]
                                                    : nullptr);
  if (area == nullptr) {
    status->rc = CON_NO_STORAGE;
    return status->rc;
  }
  uint8_t header[DUMP_FILE_HEADER_BYTES];
  const int32_t checked = DMPReadFileHeader(status, fd, "BUFFERPOOLDUMP", 14, header);
  if (checked == -1) return status->rc;
  if (checked != 0) {
    status->rc = checked;
    return checked;
  }
  if (DMPReadFileWords(status, fd, kFirstWord, words + 1, area.get()) != 0) return status->rc;
  if (background)
    DKDumpBackground(out, area.get(), words);
  else
    DKDumpBufferpool(out, area.get(), words);
  return status->rc;
}

}  // namespace console
