// The communication reports.
#include "server/comm_dumps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/comm_channel.h"
#include "server/local_storage.h"

namespace {

constexpr char kIoKinds[] = "Err\0Zero\0Read\0Write\0Accept\0Cancel\0Sched\0";
constexpr char kChannelTypes[] =
    "Err\0Free\0Socket\0Decnet\0Local\0Npipe\0Single\0LclAcc\0SckAcc\0NpiAcc\0Rapi\0";

// A report's lines with their resume positions, in order.
using Lines = std::vector<std::pair<int32_t, std::string>>;

void Add(Lines* lines, int32_t position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Add(Lines* lines, int32_t position, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines->emplace_back(position, std::string(line, static_cast<size_t>(std::max(n, 0))));
}

// Writes `lines` from `*position` on while a line's room remains.
void WritePieces(const Lines& lines, char* buffer, int32_t* length, int32_t* position) {
  const int32_t capacity = *length;
  *length = 0;
  if (capacity < kDumpLineRoom) {
    *position = 0;
    return;
  }
  size_t i = 0;
  if (*position != 0) {
    while (i < lines.size() && lines[i].first != *position) ++i;
  }
  int32_t written = 0;
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i].second;
    if (capacity - written < kDumpLineRoom ||
        static_cast<int32_t>(line.size()) > capacity - written)
      break;
    std::memcpy(buffer + written, line.data(), line.size());
    written += static_cast<int32_t>(line.size());
  }
  *length = written;
  *position = i < lines.size() ? lines[i].first : 0;
}

}  // namespace

int32_t format_text(char* out, int32_t room, const char* format, ...) {
  if (room <= 0) return 0;
  va_list args;
  va_start(args, format);
  int32_t n = 0;
  auto put = [&](char c) {
    if (n < room - 1) out[n++] = c;
  };
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    const char* start = f++;
    const bool left = *f == '-';
    if (left) ++f;
    const bool zeros = *f == '0';
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    const bool is_long = *f == 'l';
    if (is_long) ++f;
    char digits[40];
    const char* text = nullptr;
    switch (*f) {
      case '%':
        put('%');
        continue;
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        digits[1] = '\0';
        text = digits;
        break;
      case 'd': {
        const long v = is_long ? va_arg(args, long) : va_arg(args, int);
        std::snprintf(digits, sizeof digits, "%ld", v);
        text = digits;
        break;
      }
      case 'x':
      case 'X': {
        const char* set = *f == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        v &= 0xFFFFFFFFul;
        char reversed[16];
        int k = 0;
        do {
          reversed[k++] = set[v % 16];
          v /= 16;
        } while (v != 0);
        for (int j = 0; j < k; ++j) digits[j] = reversed[k - 1 - j];
        digits[k] = '\0';
        text = digits;
        break;
      }
      case 's':
        text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        break;
      default:
        // Not ours: copied with its "%".
        for (const char* c = start; c <= f && *c != '\0'; ++c) put(*c);
        if (*f == '\0') --f;
        continue;
    }
    const int size = static_cast<int>(std::strlen(text));
    if (!left)
      for (int pad = size; pad < width; ++pad) put(zeros ? '0' : ' ');
    for (int j = 0; j < size; ++j) put(text[j]);
    if (left)
      for (int pad = size; pad < width; ++pad) put(' ');
  }
  va_end(args);
  out[n] = '\0';
  return n;
}

const char* nth_text_in_list(const char* list, int32_t n) {
  if (n < 0) return list;
  const char* at = list;
  for (int32_t i = 0; i <= n; ++i) {
    at += std::strlen(at) + 1;
    if (*at == '\0') return list;
  }
  return at;
}

int32_t comm_format_stats_line(char* out, int32_t room, const CommIoRecord& record) {
  const int32_t kind = record.kind >= 0 && record.kind <= 5 ? record.kind : -1;
  return format_text(out, room, "%6s %8d siz %8d pdu %8d bytes  err:%8d,%8x %c%c",
                     nth_text_in_list(kIoKinds, kind), record.capacity, record.to_send, record.done,
                     record.result, static_cast<unsigned>(record.os_status),
                     record.data != nullptr ? 'B' : '-', record.caller != 0 ? 'A' : '-');
}

void comm_dump_pctx(const CommLayer* comm, const LocalStorage* storage, char* buffer,
                    int32_t* length, int32_t* position) {
  Lines lines;
  char node[256] = {};
  gethostname(node, sizeof node - 1);
  const int32_t pid = static_cast<int32_t>(getpid());
  const int32_t page = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
  int32_t p = 0;
  Add(&lines, ++p, "DUMP OF PCTX for Windows on node %s:\n\n", node);
  Add(&lines, ++p, "pid:            0x%8X (%d)\n", static_cast<unsigned>(pid), pid);
  const int32_t channels = comm != nullptr ? comm->channels() : 0;
  int32_t last = 0;
  for (int32_t c = 1; comm != nullptr && c <= channels; ++c)
    if (const_cast<CommLayer*>(comm)->channel(c).opened.load() != 0) last = c;
  Add(&lines, ++p, "maxcht:         %8d\n", channels);
  Add(&lines, ++p, "pagesize:       %8d\n", page);
  Add(&lines, ++p, "alloc-gran.     %8d\n", page);
  Add(&lines, ++p, "last_chid:      %8d\n", last);
  Add(&lines, ++p, "Windows 95/NT  :%8d\n", 0);
  const int32_t threads = comm != nullptr ? comm->comm_threads() : 0;
  Add(&lines, ++p, "Comm. threads  :%8d\n", threads);
  for (int32_t t = 1; t <= threads; ++t) Add(&lines, ++p, "Comm handle%4d:0x%08X\n", t, 0u);
  Add(&lines, ++p, "TCP Listen chid:%8d\n", comm != nullptr ? comm->listener() : -1);
  Add(&lines, ++p, "NP Listen chid: %8d\n", comm != nullptr ? comm->pipe_listener() : -1);
  Add(&lines, ++p, "Named pipe: %s\n", comm != nullptr ? comm->pipe_path().c_str() : "");
  const bool local = storage != nullptr && storage->created();
  Add(&lines, ++p, "CCS start:    0x%08X\n",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(storage)));
  Add(&lines, ++p, "CCS handle:   0x%08X\n", 0u);
  Add(&lines, ++p, "BCS start:    0x%08X\n",
      local ? static_cast<unsigned>(reinterpret_cast<uintptr_t>(storage->buffer(0))) : 0u);
  Add(&lines, ++p, "BCS handle:   0x%08X\n", 0u);
  Add(&lines, ++p, "Local buffers:  %8d\n", local ? storage->buffers() : 0);
  Add(&lines, ++p, "Buffer size:    %8d\n", local ? storage->buffer_size() : 0);
  Add(&lines, ++p, "Local cleanups: %8d\n", 0);
  Add(&lines, ++p, "Connect count:  %8d\n", comm != nullptr ? comm->connected() : 0);
  Add(&lines, ++p, "Event opt. lim.:%8d\n", 0);
  Add(&lines, ++p, "Event mode:     %8d\n", 0);
  Add(&lines, ++p, "Mapstate:       %8d\n", -4);
  Add(&lines, ++p, "MOS channel:  %10d\n", 0);
  WritePieces(lines, buffer, length, position);
}

void comm_dump_channels(const CommLayer* comm, char* buffer, int32_t* length, int32_t* position) {
  Lines lines;
  Add(&lines, 1, "\n\nDUMP OF CHANNELS on Windows:\n\n");
  Add(&lines, 2, "\nOpen channels:\n");
  Add(&lines, 3, "    Chid   Type  Maxsnd Maxrcv   chansock  readevent  sendevent p-writ node\n");
  Add(&lines, 4, "                 opened p-rc-0     p-rc-1    shmcomm       peer p-read user\n");
  Add(&lines, 5, "             Srv closed       Comm closed Pend. comm Called before   Bufno\n");
  CommLayer* layer = const_cast<CommLayer*>(comm);
  for (int32_t c = 1; layer != nullptr && c <= layer->channels(); ++c) {
    CommChannel& ch = layer->channel(c);
    const int32_t type = ch.type.load();
    if (type == CHANNEL_FREE) continue;
    Add(&lines, c * 1024, "%8d %6s  %6d %6d 0x%08lx 0x%08lx 0x%08lx %6d %s\n", c,
        nth_text_in_list(kChannelTypes, type), 0, 0, static_cast<unsigned long>(ch.fd.load()), 0ul,
        0ul, 0, ch.node);
    Add(&lines, c * 1024 + 1, "                 %6d %6d 0x%08lx 0x%08lx 0x%08lx %6d %s\n",
        ch.opened.load(), ch.pending_code.load(), static_cast<unsigned long>(ch.pending_os.load()),
        0ul, static_cast<unsigned long>(ch.client_pid), ch.read_progress, ch.user);
    Add(&lines, c * 1024 + 2, "             %10d        %10d %10d %10d      %d\n",
        ch.close_count.load(), ch.comm_closed.load(), 0, 0,
        type == CHANNEL_LOCAL ? ch.buffer_index : -1);
  }
  WritePieces(lines, buffer, length, position);
}
