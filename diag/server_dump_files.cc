// The server's dump files: a new directory named for the minute under the
// dump path, holding the text reports of the server ("server.txt") and of
// its communication layer ("comm.txt"), the databank kernel's area behind a
// dump header ("bpool.mdmp") and the kernel word storage ("sqlpool.mdmp").
// The abort path of a failing thread asks for everything, the control
// thread for what the dump request selects. The directory is the owner's
// only (0700) and every file 0600: they hold kernel memory and data pages.
#include "diag/server_dump_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "diag/server_reports.h"
#include "dk/control_area.h"
#include "kernel/error_report.h"
#include "kernel/storage_dump.h"
#include "kernel/system_block.h"
#include "platform/databank_io.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/server_clock.h"
#include "server/comm_dumps.h"
#include "server/local_storage.h"
#include "server/request_queue.h"
#include "server/server_context.h"
#include "server/server_dump.h"
#include "server/status_report.h"

namespace {

// Bytes asked of a report source per call. Copy's buffer holds one byte more, and every reported
// length is clamped to this, so a source can never make Write read past the buffer.
constexpr int32_t kReportBuffer = 8192;

using Source = ReportSource;

// A text file of the dump: every line end written as CR LF.
class TextFile {
 public:
  explicit TextFile(StatusPair* status) : status_(status) {}
  // Closes only a descriptor that Open made and Close has not taken, so an early return from
  // WriteTextReport still releases the file.
  ~TextFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open(const std::string& path) {
    // The file is created or truncated with mode 0600, which the process umask may narrow further.
    // On failure the C library's error number is or-ed into the low bits of the detail word.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    *status_ = {ERR_ERROR_CREATING_DUMPFILE,
                static_cast<int32_t>(0x500c0000u | static_cast<uint32_t>(errno))};
    return false;
  }
  // Copies a report source whole, 8192 bytes at a time.
  bool Copy(const Source& source) {
    // Static and thread-local, so dumps on different threads never share it. The step starts at 0,
    // the source advances it, and a returned 0 ends the loop once that block is written.
    static thread_local char buffer[kReportBuffer + 1];
    int32_t step = 0;
    do {
      int32_t length = kReportBuffer;
      source(buffer, &length, &step);
      // A negative length writes nothing, and one over 8192 writes only 8192.
      if (!Write(buffer, std::clamp(length, 0, kReportBuffer))) return false;
    } while (step != 0);
    return true;
  }
  bool Close() {
    // The descriptor is forgotten before close, so the destructor never closes it a second time,
    // even when close fails.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) == 0) return true;
    *status_ = {ERR_ERROR_WRITING_DUMPFILE,
                static_cast<int32_t>(0x500b0000u | static_cast<uint32_t>(errno))};
    return false;
  }

 private:
  bool Write(const char* text, int32_t length) {
    std::string out;
    // One extra byte is reserved per 16 for the CRs, so 8192 bytes reserve 8704. A text denser in
    // line ends simply lets the string grow.
    out.reserve(length + length / 16);
    for (int32_t i = 0; i < length; ++i) {
      if (text[i] == '\n') out += '\r';
      out += text[i];
    }
    // Loops over partial writes. EINTR retries the same range, and a write of 0 bytes is reported
    // with EIO because errno tells nothing then.
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(fd_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *status_ = {ERR_ERROR_WRITING_DUMPFILE,
                    static_cast<int32_t>(0x500b0000u | static_cast<uint32_t>(n < 0 ? errno : EIO))};
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  StatusPair* status_;
  int fd_ = -1;
};

}  // namespace

bool WriteTextReport(StatusPair* status, const std::string& path,
                     const std::vector<ReportSource>& sources) {
  TextFile file(status);
  // On any failure the failing step has already set the status, and the TextFile destructor closes
  // the descriptor. Close's own error is the last that can fail the report.
  if (!file.Open(path)) return false;
  for (const Source& s : sources)
    if (!file.Copy(s)) return false;
  return file.Close();
}

std::string DumpDirectoryName(const char digits[16]) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  // Digits 4 and 5 are the month: "12" picks "dec", while "00", "13" or non-digits give "xxx". Day
  // (6–7) and hour and minute (8–11) follow, so two dumps in the same minute get the same name.
  const int month = (digits[4] - '0') * 10 + (digits[5] - '0');
  std::string name = month >= 1 && month <= 12 ? kMonths[month - 1] : "xxx";
  name.append(digits + 6, 2);
  name += '_';
  name.append(digits + 8, 4);
  return name;
}

std::string DumpRoot(const std::string& dump_path, const std::string& home) {
  // An empty dump path becomes ".". The root is thus never empty, which keeps root[0] valid below.
  std::string root = dump_path.empty() ? "." : dump_path;
  for (char& c : root)
    if (c == '\\') c = '/';
  // The server's working directory is no place of its own: a relative
  // path is taken from the database's home directory.
  if (root[0] != '/' && !home.empty())
    root = (std::filesystem::path(home) / root).lexically_normal().string();
  // Traced: dump path "" with home "/db" gives "/db/." and normalizes to "/db/". "dumps\x" gives
  // "/db/dumps/x". With an empty home, a relative root stays relative.
  return root;
}

void WriteServerDump(StatusPair* status, const ServerContext* ctx, int32_t* storage,
                     const std::string& directory, int32_t flags) {
  *status = DumpMakeDirectory(directory);
  // Nothing is written unless DumpMakeDirectory succeeded, so an existing directory of the same
  // minute is never written into.
  if (status->rc != 0) return;
  // Files are written in turn, and the first failure returns with its status, leaving earlier
  // files in place. Any of the three flags writes server.txt; only DUMP_SERVER_CHANNELS changes
  // its content, by making the channel lines detailed.
  if ((flags & (DUMP_SERVER_CONTEXT | DUMP_SERVER_CHANNELS | DUMP_SERVER_MORE)) != 0) {
    const bool detail = (flags & DUMP_SERVER_CHANNELS) != 0;
    std::vector<Source> sources;
    // Without a server context, only the lock, request-queue and I/O-area reports are written, and
    // the request queue is asked for area 0.
    if (ctx != nullptr) {
      sources.push_back(
          [ctx](char* b, int32_t* l, int32_t* s) { DumpServerContext(ctx, b, l, s); });
      sources.push_back(
          [ctx, detail](char* b, int32_t* l, int32_t* s) { DumpChannels(ctx, b, l, s, detail); });
    }
    sources.push_back(enqdeq_dump);
    const int32_t rq = ctx != nullptr ? ctx->rq_area : 0;
    sources.push_back(
        [storage, rq](char* b, int32_t* l, int32_t* s) { RqDump(storage, rq, b, l, s); });
    sources.push_back(mdr_dump_io_area);
    if (!WriteTextReport(status, directory + "server.txt", sources)) return;
  }
  if ((flags & (DUMP_COMM_CHANNELS | DUMP_COMM_BUFFERS)) != 0) {
    std::vector<Source> sources;
    // With DUMP_COMM_CHANNELS but no communication layer and no DUMP_COMM_BUFFERS, the source list
    // is empty and comm.txt is still created, empty.
    const CommLayer* comm = ctx != nullptr ? ctx->comm.get() : nullptr;
    if ((flags & DUMP_COMM_CHANNELS) != 0 && comm != nullptr) {
      const LocalStorage* local = TheLocalStorage();
      sources.push_back(
          [comm, local](char* b, int32_t* l, int32_t* s) { comm_dump_pctx(comm, local, b, l, s); });
      sources.push_back(
          [comm](char* b, int32_t* l, int32_t* s) { comm_dump_channels(comm, b, l, s); });
    }
    if ((flags & DUMP_COMM_BUFFERS) != 0) {
      const LocalStorage* local = TheLocalStorage();
      sources.push_back(
          [local](char* b, int32_t* l, int32_t* s) { comm_dump_buffers(local, b, l, s); });
    }
    if (!WriteTextReport(status, directory + "comm.txt", sources)) return;
  }
  // DumpFileHeader prepares a 256-byte header. If it fails, the image is written with a header
  // length of 0, so the file holds the area's words alone.
  if ((flags & DUMP_BUFFERPOOL) != 0 && Bufferpool() != nullptr) {
    uint8_t header[256] = {};
    int32_t length = sizeof header, rc = 0;
    DumpFileHeader(&rc, header, &length, "BUFFERPOOLDUMP", 14);
    *status = DumpWriteImage(directory + "bpool.mdmp", Bufferpool(), BufferpoolWords(), header,
                             rc == 0 ? DUMP_HEADER_BYTES : 0);
    if (status->rc != 0) return;
  }
  if ((flags & DUMP_SQLPOOL) != 0 && storage != nullptr) {
    // DumpSqlPool can fail without setting the status. Such a failure becomes a write error with
    // detail -1, so the caller still sees a nonzero rc.
    if (DumpSqlPool(status, storage, (directory + "sqlpool.mdmp").c_str()) != 0 && status->rc == 0)
      *status = {ERR_ERROR_WRITING_DUMPFILE, -1};
    if (status->rc != 0) return;
  }
  *status = {0, -1};
}

void DiagServerDump(StatusPair* status, char* text, int32_t kind) {
  // A negative kind selects every file. Any other kind keeps only its low 8 bits, so 0x110 selects
  // DUMP_SERVER_CONTEXT alone.
  const int32_t flags = kind < 0 ? DUMP_EVERYTHING : kind & DUMP_EVERYTHING;
  ServerContext* ctx = ServerCtx();
  // Cleared first, so a caller never reads stale text when no server is running.
  text[0] = '\0';
  if (ctx == nullptr) {
    *status = {ERR_INVALID_SYSTEM_IDENTIFIER, -1};
    std::snprintf(text, 256, "ServerDump: no server running");
    return;
  }
  char digits[16];
  mdr_local_time_text(digits);
  const std::string root = DumpRoot(ctx->parameters.text(PRM_DUMP_PATH), ctx->home);
  // The separator is added only when the root lacks one, so "/db/" and "/db" both give
  // "/db/<name>/".
  const std::string directory =
      root + (root.back() == '/' ? "" : "/") + DumpDirectoryName(digits) + "/";
  WriteServerDump(status, ctx, ctx->storage, directory, flags);
  // The directory is reported even when a step failed, since files written before the failure
  // remain there.
  std::snprintf(text, 256, "%s", directory.c_str());
  if (status->rc != 0) ServerLogStatus(*status, SEV_ERROR, 0, "", ctx->database);
}
