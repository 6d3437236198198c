// The communication reports.
#include "server/comm_dumps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/local_layout.h"
#include "server/comm_channel.h"
#include "server/local_storage.h"

namespace {

// Indexed through nth_text_in_list by an I/O record's kind, so kind 0 names "Zero" and kind 5
// names "Sched"; -1 and any index past the list fall back to "Err".
constexpr char kIoKinds[] = "Err\0Zero\0Read\0Write\0Accept\0Cancel\0Sched\0";
// A channel's type value v names text v + 1 of this list; a negative type or one past the end
// prints "Err".
constexpr char kChannelTypes[] =
    "Err\0Free\0Socket\0Decnet\0Local\0Npipe\0Single\0LclAcc\0SckAcc\0NpiAcc\0Rapi\0";
// The names of a client buffer's words, from value 1 on ("Err" else).
constexpr char kBufferStates[] = "Err\0Free\0Connecting\0Connected\0Closing\0";
// Read through NameOf with first 1, like the two lists that follow: word value 1 names "Client", 4
// names "Served", and anything else prints "Err".
constexpr char kOwners[] = "Err\0Client\0Waitserv\0Serving\0Served\0";
constexpr char kClientWakes[] = "Err\0Awake\0Sleeping\0Request ready\0";
constexpr char kServerWakes[] = "Err\0Awake\0Sleeping\0Complete\0Pipe mode\0";
// From value 0 on.
constexpr char kClientClosed[] = "Err\0Open\0Closed\0";
// With first 0, a server-closed word of 2 names "Closed" and 3 falls past the list to "Err".
constexpr char kServerClosed[] = "Err\0Open\0Pend.\0Closed\0";
// Named through NameOf from local::FN_CONNECT on, so the one-shot function word equal to
// FN_CONNECT prints "Connect".
constexpr char kOneShots[] =
    "Err\0Connect\0Get Handle\0Socket Takeover\0Pipe Takeover\0Local Pids\0";

// The name of word value `v` in `list`, whose first name after "Err" is
// value `first`'s; a client may have written anything there.
const char* NameOf(const char* list, int32_t v, int32_t first) {
  // The difference is taken in 64 bits so that a client's INT32_MIN or INT32_MAX cannot overflow;
  // a negative n, or one over 64, becomes -1 and prints "Err". Example: state 3 with first 1 gives
  // n = 2, which is "Connected" in kBufferStates.
  const int64_t n = int64_t{v} - first;
  return nth_text_in_list(list, n < 0 || n > 64 ? -1 : static_cast<int32_t>(n));
}

// A report's lines with their resume positions, in order.
using Lines = std::vector<std::pair<int32_t, std::string>>;

// The format attribute lets the compiler check each Add call's arguments against its format
// string, counting from the third parameter.
void Add(Lines* lines, int32_t position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Add(Lines* lines, int32_t position, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // A negative result (a formatting failure) is clamped below, so that such a line is stored as
  // empty text at its position.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines->emplace_back(position, std::string(line, static_cast<size_t>(std::max(n, 0))));
}

// Writes `lines` from `*position` on while a line's room remains.
void WritePieces(const Lines& lines, char* buffer, int32_t* length, int32_t* position) {
  // *length is both the capacity on entry and the count written on return, so the capacity is
  // saved first.
  const int32_t capacity = *length;
  *length = 0;
  // A buffer smaller than one line's room ends the report at once, so a caller looping until
  // position 0 stops.
  if (capacity < kDumpLineRoom) {
    *position = 0;
    return;
  }
  // Positions ascend: a line gone since the last call (a channel or buffer
  // freed meanwhile) resumes at the next one.
  size_t i = 0;
  while (i < lines.size() && lines[i].first < *position) ++i;
  int32_t written = 0;
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i].second;
    // Writing stops once less than kDumpLineRoom remains. Example: with capacity 1000 and 850
    // written, 150 < 160, so the call returns the next line's position.
    if (capacity - written < kDumpLineRoom) break;
    if (static_cast<int32_t>(line.size()) > capacity - written) {
      // When something is already written, the long line waits for the next call, where it starts
      // at offset 0.
      if (written > 0) break;
      // A line longer than the whole capacity (object names of a long
      // database name) would never be written, and a caller fetching until
      // position 0 would never end: it is cut to the capacity, its end of
      // line kept, and the report goes on at the next line.
      std::memcpy(buffer, line.data(), static_cast<size_t>(capacity - 1));
      buffer[capacity - 1] = '\n';
      written = capacity;
      ++i;
      break;
    }
    std::memcpy(buffer + written, line.data(), line.size());
    written += static_cast<int32_t>(line.size());
  }
  *length = written;
  *position = i < lines.size() ? lines[i].first : 0;
}

}  // namespace

int32_t format_text(char* out, int32_t room, const char* format, ...) {
  // With no room, nothing is written, not even a NUL.
  if (room <= 0) return 0;
  va_list args;
  va_start(args, format);
  int32_t n = 0;
  // Characters beyond room - 1 are dropped, but parsing goes on so that every argument is still
  // consumed; n counts only what was stored.
  auto put = [&](char c) {
    if (n < room - 1) out[n++] = c;
  };
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    // The position of the '%' is kept so that an unknown conversion can be copied whole.
    const char* start = f++;
    const bool left = *f == '-';
    if (left) ++f;
    // The '0' is both the zero flag and the first width digit: "%08X" sets zeros and then reads
    // width 8.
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
        // An int argument is widened to long so that one "%ld" call prints both sizes.
        const long v = is_long ? va_arg(args, long) : va_arg(args, int);
        std::snprintf(digits, sizeof digits, "%ld", v);
        text = digits;
        break;
      }
      case 'x':
      case 'X': {
        const char* set = *f == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        // Only the low 32 bits are printed, so at most 8 digits land in the 16-character scratch
        // array. Example: 0x1F gives 'f' and then '1', which are reversed into "1f".
        v &= 0xFFFFFFFFul;
        char reversed[16];
        int k = 0;
        // The do-while writes a single "0" for a zero value.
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
        // If the format ended right after the '%' or flags, f is stepped back so that the loop's
        // ++f stops at the terminator instead of going past it.
        if (*f == '\0') --f;
        continue;
    }
    // Width is a minimum: longer text is printed whole, and left alignment always pads with
    // spaces, even with the zero flag.
    const int size = static_cast<int>(std::strlen(text));
    if (!left)
      for (int pad = size; pad < width; ++pad) put(zeros ? '0' : ' ');
    for (int j = 0; j < size; ++j) put(text[j]);
    if (left)
      for (int pad = size; pad < width; ++pad) put(' ');
  }
  va_end(args);
  // n is at most room - 1, so the terminating NUL always fits.
  out[n] = '\0';
  return n;
}

const char* nth_text_in_list(const char* list, int32_t n) {
  // A negative n yields the list's first text.
  if (n < 0) return list;
  const char* at = list;
  // The loop steps over n + 1 texts; reaching the empty text that ends the list falls back to the
  // first. Example: n = 1 on kIoKinds passes "Err" and "Zero" and returns "Read".
  for (int32_t i = 0; i <= n; ++i) {
    at += std::strlen(at) + 1;
    if (*at == '\0') return list;
  }
  return at;
}

int32_t comm_format_stats_line(char* out, int32_t room, const CommIoRecord& record) {
  // Kinds outside 0 to 5 are mapped to -1, which prints "Err".
  const int32_t kind = record.kind >= 0 && record.kind <= 5 ? record.kind : -1;
  // The last two columns show 'B' when the record has a data pointer and 'A' when its caller is
  // nonzero; os_status is shown in hex.
  return format_text(out, room, "%6s %8d siz %8d pdu %8d bytes  err:%8d,%8x %c%c",
                     nth_text_in_list(kIoKinds, kind), record.capacity, record.to_send, record.done,
                     record.result, static_cast<unsigned>(record.os_status),
                     record.data != nullptr ? 'B' : '-', record.caller != 0 ? 'A' : '-');
}

void comm_dump_pctx(const CommLayer* comm, const LocalStorage* storage, char* buffer,
                    int32_t* length, int32_t* position) {
  // The lines are rebuilt on every call, numbered 1, 2, 3 and so on in order, so a resumed call
  // skips the lines already written by their numbers.
  Lines lines;
  char node[256] = {};
  // The buffer is zeroed and gethostname is given one byte less, so a truncated name stays
  // NUL-terminated.
  gethostname(node, sizeof node - 1);
  const int32_t pid = static_cast<int32_t>(getpid());
  const int32_t page = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
  int32_t p = 0;
  Add(&lines, ++p, "DUMP OF PCTX for Windows on node %s:\n\n", node);
  Add(&lines, ++p, "pid:            0x%8X (%d)\n", static_cast<unsigned>(pid), pid);
  const int32_t channels = comm != nullptr ? comm->channels() : 0;
  // last_chid is the highest channel number whose opened count is nonzero, or 0 when none is.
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
  // One line per communication thread, each showing handle 0.
  for (int32_t t = 1; t <= threads; ++t) Add(&lines, ++p, "Comm handle%4d:0x%08X\n", t, 0u);
  Add(&lines, ++p, "TCP Listen chid:%8d\n", comm != nullptr ? comm->listener() : -1);
  Add(&lines, ++p, "NP Listen chid: %8d\n", comm != nullptr ? comm->pipe_listener() : -1);
  Add(&lines, ++p, "Named pipe: %s\n", comm != nullptr ? comm->pipe_path().c_str() : "");
  // Only a created storage has its buffer 0, buffer count and size read; otherwise 0 is printed.
  const bool local = storage != nullptr && storage->created();
  // The storage's address is printed truncated to 32 bits.
  Add(&lines, ++p, "CCS start:    0x%08X\n",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(storage)));
  Add(&lines, ++p, "CCS handle:   0x%08X\n", 0u);
  Add(&lines, ++p, "BCS start:    0x%08X\n",
      local ? static_cast<unsigned>(reinterpret_cast<uintptr_t>(storage->buffer(0))) : 0u);
  Add(&lines, ++p, "BCS handle:   0x%08X\n", 0u);
  Add(&lines, ++p, "Local buffers:  %8d\n", local ? storage->buffers() : 0);
  Add(&lines, ++p, "Buffer size:    %8d\n", local ? storage->buffer_size() : 0);
  Add(&lines, ++p, "Local cleanups: %8d\n", comm != nullptr ? comm->local_cleanups() : 0);
  Add(&lines, ++p, "Connect count:  %8d\n", comm != nullptr ? comm->connected() : 0);
  Add(&lines, ++p, "Event opt. lim.:%8d\n", comm != nullptr ? comm->spin_threshold() : 0);
  Add(&lines, ++p, "Event mode:     %8d\n", comm != nullptr && comm->spin_mode() ? 1 : 0);
  Add(&lines, ++p, "Mapstate:       %8d\n", -4);
  Add(&lines, ++p, "MOS channel:  %10d\n", 0);
  WritePieces(lines, buffer, length, position);
}

void comm_dump_channels(const CommLayer* comm, char* buffer, int32_t* length, int32_t* position) {
  Lines lines;
  // The header lines take positions 1 to 5, and channel c takes c * 1024 to c * 1024 + 2, so the
  // positions ascend by channel and a channel freed between calls resumes at the next one.
  Add(&lines, 1, "\n\nDUMP OF CHANNELS on Windows:\n\n");
  Add(&lines, 2, "\nOpen channels:\n");
  Add(&lines, 3, "    Chid   Type  Maxsnd Maxrcv   chansock  readevent  sendevent p-writ node\n");
  Add(&lines, 4, "                 opened p-rc-0     p-rc-1    shmcomm       peer p-read user\n");
  Add(&lines, 5, "             Srv closed       Comm closed Pend. comm Called before   Bufno\n");
  CommLayer* layer = const_cast<CommLayer*>(comm);
  // The channel count is read again on each pass through the table, which is live.
  for (int32_t c = 1; layer != nullptr && c <= layer->channels(); ++c) {
    CommChannel& ch = layer->channel(c);
    const int32_t type = ch.type.load();
    if (type == CHANNEL_FREE) continue;
    // A local channel's wake-ups come and go on its doorbell connection:
    // its descriptor stands for both events.
    const bool local = type == CHANNEL_LOCAL;
    // For a local channel, both send and receive maxima are its buffer size minus the client
    // buffer header; other types show 0.
    const int32_t most = local ? ch.buffer_size.load() - local::CB_HEADER_BYTES : 0;
    // The descriptor is shown as its 32-bit pattern, so -1 prints 0xffffffff.
    const auto fd = static_cast<unsigned long>(static_cast<uint32_t>(ch.fd.load()));
    // A non-local channel's descriptor goes in the socket column; a local one's goes in both event
    // columns instead.
    Add(&lines, c * 1024, "%8d %6s  %6d %6d 0x%08lx 0x%08lx 0x%08lx %6d %s\n", c,
        nth_text_in_list(kChannelTypes, type), most, most, local ? 0ul : fd, local ? fd : 0ul,
        local ? fd : 0ul, 0, ch.node.Get().c_str());
    Add(&lines, c * 1024 + 1, "                 %6d %6d 0x%08lx 0x%08lx 0x%08lx %6d %s\n",
        ch.opened.load(), ch.pending_code.load(), static_cast<unsigned long>(ch.pending_os.load()),
        0ul, static_cast<unsigned long>(ch.client_pid.load()), ch.read_progress.load(),
        ch.user.Get().c_str());
    Add(&lines, c * 1024 + 2, "             %10d        %10d %10d %10d      %d\n",
        ch.close_count.load(), ch.comm_closed.load(), 0, 0,
        type == CHANNEL_LOCAL ? ch.buffer_index.load() : -1);
  }
  WritePieces(lines, buffer, length, position);
}

void comm_dump_buffers(const LocalStorage* storage, char* buffer, int32_t* length,
                       int32_t* position) {
  Lines lines;
  // Without a created storage the report is this one line, at position 1.
  if (storage == nullptr || !storage->created()) {
    Add(&lines, 1, "DUMP OF CCS ILLEGAL FROM CLIENT\n");
    WritePieces(lines, buffer, length, position);
    return;
  }
  // Every word is read once, as the clients may change it meanwhile.
  auto at = [](const char* base, int32_t offset) {
    // Each word is read as one relaxed atomic load; the const_cast only lets local::Word wrap the
    // read-only base.
    return local::Word(const_cast<char*>(base), offset).load(std::memory_order_relaxed);
  };
  // A name field is printed to its NUL, never past the field.
  auto name = [](const char* base, int32_t offset) {
    return std::string(base + offset, strnlen(base + offset, local::NAME_FIELD_BYTES));
  };
  // Buffer 0 holds the header with the names and, at RECORD_AT, the one-shot request record.
  const char* h = storage->buffer(0);
  Add(&lines, 1024, "\nDUMP OF COMM BUFFERS:\n");
  Add(&lines, 2048, "Buf: 0 V%1d MinV%1d MutexInUse: %d Offsets: (%d, %d, %d, %d) ReqSize: %d\n",
      at(h, local::H_VERSION), at(h, local::H_MIN_VERSION), at(h, local::H_MUTEX_IN_USE),
      at(h, local::H_MUTEX_NAME_AT), at(h, local::H_REQUEST_EVENT_AT),
      at(h, local::H_RESPONSE_EVENT_AT), at(h, local::H_RECORD_AT), at(h, local::H_RECORD_SIZE));
  Add(&lines, 2049, "Mutex name: %s\nRequest Event name: %s\n",
      name(h, local::MUTEX_NAME_AT).c_str(), name(h, local::REQUEST_EVENT_AT).c_str());
  Add(&lines, 2050, "Response Event name: %s\n\n", name(h, local::RESPONSE_EVENT_AT).c_str());
  const char* r = h + local::RECORD_AT;
  Add(&lines, 3072, "One shot request buffer: Size: %d Function: %s\n", at(r, local::OS_SIZE),
      NameOf(kOneShots, at(r, local::OS_FUNCTION), local::FN_CONNECT));
  const int32_t pid = at(r, local::OS_PID);
  Add(&lines, 3073, "Rc: %d, 0x%08X Pid: %d (0x%08X) Shmcomm: 0x%08X Sendevent: 0x%08X\n",
      at(r, local::OS_RC), static_cast<unsigned>(at(r, local::OS_OS_STATUS)), pid,
      static_cast<unsigned>(pid), static_cast<unsigned>(at(r, local::OS_SHMCOMM)),
      static_cast<unsigned>(at(r, local::OS_SENDEVENT)));
  Add(&lines, 3074, "Readevent: 0x%08X Peer: 0x%08X\n",
      static_cast<unsigned>(at(r, local::OS_READEVENT)),
      static_cast<unsigned>(at(r, local::OS_PEER)));
  Add(&lines, 3075, "LocalBsize: %d, bsxix: %d\n", at(r, local::OS_LOCAL_BSIZE),
      at(r, local::OS_BSXIX));
  // The 12 data words are read once, 4 bytes apart, and both the decimal and the hex rows print
  // this same copy, so the two rows agree.
  int32_t data[12];
  for (int32_t i = 0; i < 12; ++i) data[i] = at(r, local::OS_DATA + 4 * i);
  const auto u = [&](int32_t i) { return static_cast<unsigned>(data[i]); };
  Add(&lines, 3076, "Data D: %11d %11d %11d %11d %11d %11d\n", data[0], data[1], data[2], data[3],
      data[4], data[5]);
  Add(&lines, 3077, "        %11d %11d %11d %11d %11d %11d\n", data[6], data[7], data[8], data[9],
      data[10], data[11]);
  Add(&lines, 3078, "Data H:  0x%08X  0x%08X  0x%08X  0x%08X  0x%08X  0x%08X\n", u(0), u(1), u(2),
      u(3), u(4), u(5));
  Add(&lines, 3079, "         0x%08X  0x%08X  0x%08X  0x%08X  0x%08X  0x%08X\n\n", u(6), u(7), u(8),
      u(9), u(10), u(11));
  // Every client buffer, the last one too.
  for (int32_t k = 1; k <= storage->buffers(); ++k) {
    const char* b = storage->buffer(k);
    const int32_t state = at(b, local::CB_STATE);
    if (state == local::CB_FREE) continue;
    // Client buffer k takes positions 4096 + 1024 * (k - 1) to that plus 3, all above the one-shot
    // lines' 3072 to 3079. Example: buffer 3 uses 6144 to 6147.
    const int32_t p = 4096 + 1024 * (k - 1);
    Add(&lines, p, "Buf: %4d V%1d %s Buf-%s C-%s S-%s C-%s S-%s\n", k, at(b, local::CB_VERSION),
        NameOf(kBufferStates, state, 1), NameOf(kOwners, at(b, local::CB_OWNER), 1),
        NameOf(kClientWakes, at(b, local::CB_CLIENT_WAKE), 1),
        NameOf(kServerWakes, at(b, local::CB_SERVER_WAKE), 1),
        NameOf(kClientClosed, at(b, local::CB_CLIENT_CLOSED), 0),
        NameOf(kServerClosed, at(b, local::CB_SERVER_CLOSED), 0));
    // The server wake count is left-aligned so that it sits next to the slash of "C/Swakes".
    Add(&lines, p + 1, "Csends: %9d C/Swakes: %9d/%-9d Cancel: %9d Size: %6d\n",
        at(b, local::CB_CLIENT_SENDS), at(b, local::CB_CLIENT_WAKES), at(b, local::CB_SERVER_WAKES),
        at(b, local::CB_CANCEL), at(b, local::CB_DATA_SIZE));
    const int32_t client = at(b, local::CB_CLIENT_PID);
    Add(&lines, p + 2,
        "Pipe written: %d Last request pipe: %d Client PID: %d (0x%X), Request thread event "
        "count: %d\n",
        at(b, local::CB_PIPE_WRITTEN), at(b, local::CB_LAST_REQUEST_PIPE), client,
        static_cast<unsigned>(client), at(b, local::CB_THREAD_EVENTS));
    const int32_t tid = at(b, local::CB_REQUEST_THREAD);
    Add(&lines, p + 3, "Req TID: %d (0x%X)\n", tid, static_cast<unsigned>(tid));
  }
  WritePieces(lines, buffer, length, position);
}
