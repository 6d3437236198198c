// Status pairs into log entries; fatal failures of server threads; the
// dump-file, time-text and reserve helpers.
#include "server/status_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kernel/error_report.h"
#include "kernel/storage_dump.h"
#include "platform/comm_errors.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/os_status.h"
#include "server/control_area.h"

namespace {

// AllocDumpReserve tries this many bytes first, then 500 fewer each time, down to 500.
constexpr int32_t kReserveBytes = 50000;
constexpr int32_t kReserveStep = 500;

// The items of one DSLogMsg entry.
struct Entry {
  // text holds every text piece joined together. items has one entry per piece: the piece's
  // length, -1 for the next value in values, or 0 for a line end.
  std::string text;
  std::vector<int32_t> values, items;

  void Text(const std::string& t) {
    // An empty piece adds no item, so a length of 0 is never confused with a line end.
    if (t.empty()) return;
    text += t;
    items.push_back(static_cast<int32_t>(t.size()));
  }
  void Value(int32_t v) {
    values.push_back(v);
    items.push_back(-1);
  }
  void EndLine() { items.push_back(0); }
  void Write(int32_t severity) {
    StatusPair st;
    // A trailing line end is dropped so the entry does not finish with an empty line.
    if (!items.empty() && items.back() == 0) items.pop_back();
    DSLogMsg(&st, severity, text.data(), values.data(), items.data(),
             static_cast<int32_t>(items.size()));
  }
};

}  // namespace

void ReportChannelError(const std::string& text, StatusPair status, int32_t severity,
                        int32_t channel, const std::string& parameter,
                        const std::string& database) {
  Entry e;
  // Channel 0 means the entry has no channel line.
  if (channel != 0) {
    e.Text("Error detected in channel");
    e.Value(channel);
    e.EndLine();
  }
  if (!text.empty()) {
    e.Text(text);
    e.EndLine();
  }
  if (status.rc != 0) {
    if (IsCommunicationError(status.rc)) {
      char area[COMM_ERROR_TEXT_ROOM];
      // The database fills the first slot and the parameter fills the other three.
      const CommErrorValue values[4] = {
          {database.c_str(), static_cast<int32_t>(database.size())},
          {parameter.c_str(), static_cast<int32_t>(parameter.size())},
          {parameter.c_str(), static_cast<int32_t>(parameter.size())},
          {parameter.c_str(), static_cast<int32_t>(parameter.size())}};
      int32_t length = 0;
      // length gives how much of area comm_error_text filled.
      comm_error_text(area, 0, COMM_ERROR_TEXT_ROOM, &length, status.rc, nullptr, values);
      e.Text(std::string(area, static_cast<size_t>(length)));
    } else {
      e.Text("ZAVOR error code");
      e.Value(status.rc);
    }
    e.EndLine();
  }
  // An os_status of -1 means there is no system status to add.
  if (status.os_status != -1) e.Text(os_status_string(status.os_status));
  e.Write(severity);
}

void ServerLogStatus(StatusPair status, int32_t severity, int32_t channel,
                     const std::string& parameter, const std::string& database) {
  ReportChannelError("", status, severity, channel, parameter, database);
}

void LogCode(int32_t code, int32_t severity, int32_t channel, const std::string& parameter,
             const std::string& database) {
  ServerLogStatus({code, -1}, severity, channel, parameter, database);
}

void LogText(const std::string& text, int32_t severity) {
  Entry e;
  e.Text(text);
  e.Write(severity);
}

void ReportFatal(StatusPair status, int32_t channel, const std::string& parameter,
                 const std::string& database) {
  // The log entry is written first, then the control word is reset, and only then is the exception
  // raised.
  ServerLogStatus(status, SEV_ERROR, channel, parameter, database);
  // A start still waiting on its answer learns that it ended: the response
  // event of word 14 has nobody to wake until the area is shared.
  if (ZcsWord(ZCS_STATE).load() == ZCS_STARTING) ZcsWord(ZCS_CONTROL_REQUEST).store(0);
  RaiseServerException(2);
}

void ReportFatalCode(int32_t code, const std::string& database) {
  ReportFatal({code, -1}, 0, "", database);
}

StatusPair DumpMakeDirectory(const std::string& path) {
  // Mode 0700 limits the folder to its owner. A folder that already exists also fails here.
  if (mkdir(path.c_str(), 0700) == 0) return {0, -1};
  return {ERR_NOT_CREATE_NEW_DIRECTORY,
          os_status_from_errno(OS_CLASS_WINDOWS, win_call::CreateDirectory)};
}

StatusPair DumpDirStub() {
  return {0, -1};
}

StatusPair DumpWriteImage(const std::string& file, const int32_t* words, int64_t count,
                          const void* header, int32_t header_bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return {ERR_ERROR_CREATING_DUMPFILE, os_status_from_errno(OS_CLASS_ERRNO, crt_call::open)};
  // A write interrupted by a signal is retried. A write of 0 bytes counts as a failure so the loop
  // cannot spin.
  auto write_all = [fd](const void* data, int64_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
      const ssize_t n = write(fd, p, static_cast<size_t>(bytes));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      bytes -= n;
    }
    return true;
  };
  // The words are copied in pieces as they stand (the other threads go on
  // changing them) and each piece written.
  std::vector<int32_t> piece(static_cast<size_t>(std::clamp<int64_t>(count, 0, 1 << 16)));
  bool written = header_bytes <= 0 || write_all(header, header_bytes);
  for (int64_t at = 0; written && at < count; at += static_cast<int64_t>(piece.size())) {
    const int64_t n = std::min<int64_t>(count - at, static_cast<int64_t>(piece.size()));
    DumpCopyLiveWords(words + at, n, piece.data());
    written = write_all(piece.data(), n * 4);
  }
  // The error's system status is taken before close, which may change errno.
  if (!written) {
    const StatusPair st = {ERR_ERROR_WRITING_DUMPFILE,
                           os_status_from_errno(OS_CLASS_ERRNO, crt_call::write)};
    close(fd);
    return st;
  }
  // A failing close is also reported as a write failure of the dump file.
  if (close(fd) != 0)
    return {ERR_ERROR_WRITING_DUMPFILE, os_status_from_errno(OS_CLASS_ERRNO, crt_call::close)};
  return {0, -1};
}

void DumpEmptySource(char* text, int32_t* length, int32_t* status) {
  // The text is emptied only when it has room for the terminator.
  if (text != nullptr && *length > 0) text[0] = '\0';
  *length = 0;
  *status = 0;
}

void* AllocDumpReserve(int32_t* size) {
  // With 50000 bytes refused, the next try is 49500, and so on down to 500: at most 100 tries.
  for (int32_t bytes = kReserveBytes; bytes >= kReserveStep; bytes -= kReserveStep) {
    if (void* p = std::malloc(static_cast<size_t>(bytes))) {
      *size = bytes;
      return p;
    }
  }
  *size = 0;
  return nullptr;
}

void FreeDumpReserve(void* address) {
  std::free(address);
}

// Digits 12 to 15 are not read, and a '\0' separator is left out. With digits "1234567890123456"
// and separators "-", " ", ":", the result is "34-56-78 90:12", or "1234-56-78 90:12" with
// century.
std::string FormatTimeDigits(const char digits[16], const char separators[3], bool century) {
  std::string out;
  auto sep = [&](char c) {
    if (c != '\0') out += c;
  };
  out.append(digits + (century ? 0 : 2), century ? 4 : 2);
  sep(separators[0]);
  out.append(digits + 4, 2);
  sep(separators[0]);
  out.append(digits + 6, 2);
  sep(separators[1]);
  out.append(digits + 8, 2);
  sep(separators[2]);
  out.append(digits + 10, 2);
  return out;
}
