// The server context and channel reports of the dump files and the
// console's REPORT SERVER. They read the server's structures without its
// locks: values may change while they are written.
#include "diag/server_reports.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/system_block.h"
#include "platform/databank_io.h"
#include "platform/enqdeq.h"
#include "server/comm_dumps.h"
#include "server/request_queue.h"
#include "server/server_context.h"

namespace {

// Room kept free after each line: LineReport stops before a line once less than this would remain.
// Format's line buffer is twice this size.
constexpr int32_t kLineRoom = 160;
// Steps per channel: channel n's lines are steps n*1024 + k. That leaves room for 1024 lines per
// channel, far more than the at most 15 that ChannelLines builds.
constexpr int32_t kChannelSteps = 1024;

std::string Format(const char* format, auto... values) {
  char line[kLineRoom * 2];
  const int32_t n = format_text(line, sizeof line, format, values...);
  return std::string(line, n);
}

// Kind names and request thread states, picked by position; "Error" past
// the end.
const char kKindNames[] =
    "Error\0Unused\0Request\0Background\0Communication\0Notify\0Error\0Main\0Shutdown\0"
    "Scheduler\0IO\0";
const char kStateNames[] =
    "Error\0Init\0Idle\0Preparing\0Processing\0Writing\0Accept\0Close\0Quit\0Reschedule\0";

const char* Nth(const char* list, int32_t n) {
  return nth_text_in_list(list, n);
}

int32_t ThreadCount(const ServerContext* ctx) {
  // Reads the slot count once and bounds it to 0..capacity−1, so a value caught mid-change cannot
  // stretch the thread lines past that many.
  return std::clamp(ctx->thread_slots.load(), 0, std::max(ctx->thread_capacity - 1, 0));
}

std::string ContextLine(const ServerContext* ctx, int32_t step, int32_t* next) {
  // Steps 0 to 20 are fixed lines, and the thread table follows. With 3 threads the steps run from
  // 0 to 23, and step 23 returns next 0.
  constexpr int32_t kFixed = 21;
  const int32_t threads = ThreadCount(ctx);
  *next = step + 1 < kFixed + threads ? step + 1 : 0;
  const int32_t channels = ctx->counts.channels;
  switch (step) {
    case 0:
      return "\n\nDUMP OF SERVER CONTEXT\n";
    case 1:
      return Format("Database:   %s\n", ctx->database.c_str());
    case 2:
      return Format("dblen:      %d\n", static_cast<int32_t>(ctx->database.size()));
    case 3:
      return Format("DB dir:     %s\n", ctx->home.c_str());
    case 4:
      return Format("DB dirlen:  %d\n", static_cast<int32_t>(ctx->home.size()));
    case 5:
      return Format("MOS level:  %d\n", ctx->start_level.load());
    case 6:
      return Format("Adm logouts:%d\n", ctx->operator_cancels.load());
    case 7:
      return Format("    ...last:%d\n", ctx->last_cancelled.load());
    case 8:
      return Format("RQ index:   %d\n", ctx->rq_area);
    case 9:
      return Format("Stop sem:   %d\n", ctx->threads_ended_lock);
    case 10:
      return Format("Sched sem:  %d\n", ctx->scheduler_wake_lock);
    case 11:
      return Format("Dump mem:   %d\n", ctx->dump_reserve_size);
    case 12:
      return Format("ENQDEQ size:%d\n", static_cast<int32_t>(enqdeq_size(ctx->counts.threads)));
    case 13:
      return Format("MIO size:   %d\n", 0);
    case 14:
      return Format("RQ size:    %d\n",
                    static_cast<int32_t>(RqAreaSize(2 * channels, ctx->request_threads)));
    case 15:
      return Format("HW ctl size:%d\n", 0);
    case 16:
      return Format("DMQ(1) DBNO:%d\n", mdr_system_limit(1));
    case 17:
      return Format("DMQ(2)async:%d\n", mdr_system_limit(2));
    case 18:
      return Format("DMQ(3)iosiz:%d\n", mdr_system_limit(3));
    case 19:
      return Format("DMQ(4)align:%d\n", mdr_system_limit(4));
    case 20:
      return "thix          Kind         Ops       State  Chid\n";
    default:
      break;
  }
  // Step 21 is thread slot 1 and step 20 + threads is the last, so slot 0 is never listed.
  const int32_t slot = step - kFixed + 1;
  const ThreadDescriptor& t = ctx->threads[slot];
  const char* kind = Nth(kKindNames, t.kind);
  // Request threads show operations, state and channel. Communication, scheduler and I/O threads
  // show operations only, and any other kind shows its name alone.
  if (t.kind == THREAD_REQUEST)
    return Format("%4d %13s  %10d  %10s  %4d\n", slot, kind, t.operations.load(),
                  Nth(kStateNames, t.state.load()), t.channel.load());
  if (t.kind == THREAD_COMMUNICATION || t.kind == THREAD_SCHEDULER || t.kind == THREAD_IO)
    return Format("%4d %13s  %10d\n", slot, kind, t.operations.load());
  return Format("%4d %13s\n", slot, kind);
}

std::string FlagText(int32_t flags) {
  // Bits 0 to 5 each set one letter in their own position: flags 5 sets bits 0 and 2 and gives
  // "r-s---". Higher bits are ignored.
  std::string s = "------";
  for (int bit = 0; bit < 6; ++bit)
    if (flags & (1 << bit)) s[bit] = "rwsqpc"[bit];
  return s;
}

// The lines of channel n.
std::vector<std::string> ChannelLines(const ServerContext* ctx, int32_t n, bool detail) {
  const ServerChannel& c = ctx->channels[n];
  std::vector<std::string> lines = {"\n"};
  const int32_t running = c.running_record;
  // The running record selects which request length is shown. Any value other than 0 or 1 falls
  // back to entry 0, so only entries 0 and 1 are ever read.
  const int32_t length =
      running == 0 || running == 1 ? c.request_length[running] : c.request_length[0];
  lines.push_back(Format("CH%4d %11d %11d msgs %9d Upbytes  Rb%2d Rr%2d Pr%2d  %s\n", n, c.cha,
                         c.request_number.load(), length, c.receive_record.load(),
                         c.receive_record.load(), running, FlagText(c.flags.load()).c_str()));
  lines.push_back(Format("        %10d /%10d ReSch %8d Cancels\n", c.requeues, c.requeues_total,
                         c.cancels.load()));
  lines.push_back(
      Format("        %10d /%10d Skipb %8d Skips\n", c.skip_seen, c.skip_length, c.skipped));
  lines.push_back(Format("        Bufix (%10d,%10d)  Bufsiz (%8d,%8d)   RC: %7d\n", c.buffer[0],
                         c.buffer[1], c.size[0], c.size[1], c.handshake_result));
  // Without detail, a channel has the blank line and four summary lines. Detail adds two record
  // statistics lines and, per buffer, either one line or four word lines.
  if (!detail) return lines;
  for (int i = 0; i < 2; ++i) {
    char stats[kLineRoom * 2];
    comm_format_stats_line(stats, sizeof stats, c.record[i]);
    lines.push_back(Format("Rqb%d: %s\n", i, stats));
  }
  for (int i = 0; i < 2; ++i) {
    int32_t w[12] = {};
    // A buffer's words are read only when its index is set, storage exists and InStorage accepts
    // twelve words from there. Otherwise a single line stands for that buffer.
    if (c.buffer[i] == 0 || ctx->storage == nullptr || !InStorage(ctx->storage, c.buffer[i], 12)) {
      lines.push_back(Format("Buf%d is not allocated\n", i));
      continue;
    }
    for (int k = 0; k < 12; ++k) w[k] = Wd(ctx->storage, c.buffer[i], k);
    // The same twelve words appear twice, six per line: first in decimal, then in hex.
    const std::string d = Format("Buf%d D:", i), h = Format("Buf%d H:", i);
    lines.push_back(Format("%s %11d %11d %11d %11d %11d %11d\n", d.c_str(), w[0], w[1], w[2], w[3],
                           w[4], w[5]));
    lines.push_back(
        Format("        %11d %11d %11d %11d %11d %11d\n", w[6], w[7], w[8], w[9], w[10], w[11]));
    lines.push_back(Format("%s %11X %11X %11X %11X %11X %11X\n", h.c_str(), w[0], w[1], w[2], w[3],
                           w[4], w[5]));
    lines.push_back(
        Format("        %11X %11X %11X %11X %11X %11X\n", w[6], w[7], w[8], w[9], w[10], w[11]));
  }
  return lines;
}

}  // namespace

void LineReport(const ReportLine& line, char* buffer, int32_t* length, int32_t* step) {
  // The incoming length is the buffer's capacity. It is reset to 0, so a buffer under 160 bytes
  // returns nothing with step 0, ending the report.
  const int32_t capacity = *length;
  *length = 0;
  if (capacity < kLineRoom) {
    *step = 0;
    return;
  }
  int32_t at = *step, used = 0;
  for (;;) {
    int32_t next = 0;
    const std::string text = line(at, &next);
    // Once a line would leave under 160 bytes free, it is dropped and its step kept for the
    // resume; the first line of a call is always taken. With capacity 8192, used 8000 and a
    // 50-byte line: 8000 + 50 + 160 = 8210 > 8192, so the call ends at 8000.
    if (used + static_cast<int32_t>(text.size()) + kLineRoom > capacity && used > 0) break;
    // A first line longer than the whole buffer is cut to the capacity, not split over calls.
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), capacity - used);
    std::memcpy(buffer + used, text.data(), n);
    used += n;
    at = next;
    // A next step of 0 ends the report, and the returned step is then 0 too.
    if (at == 0) break;
  }
  *length = used;
  *step = at;
}

void DumpServerContext(const ServerContext* ctx, char* buffer, int32_t* length, int32_t* step) {
  LineReport([ctx](int32_t s, int32_t* next) { return ContextLine(ctx, s, next); }, buffer, length,
             step);
}

void DumpChannels(const ServerContext* ctx, char* buffer, int32_t* length, int32_t* step,
                  bool detail) {
  // With no channel table the count is 0, and only the heading is written.
  const int32_t channels = ctx->channels == nullptr ? 0 : ctx->counts.channels;
  // The cache lives for one LineReport call and spares rebuilding a channel for each of its lines.
  // A resumed call rebuilds the current channel's lines from the context as it then stands.
  int32_t cached = -1;
  std::vector<std::string> lines;
  LineReport(
      [&](int32_t s, int32_t* next) -> std::string {
        if (s == 0) {
          *next = channels >= 1 ? kChannelSteps : 0;
          return "\n\nDUMP OF SERVER CHANNEL INFO\n";
        }
        const int32_t n = s / kChannelSteps, k = s % kChannelSteps;
        // A resume step outside channels 1..channels ends the report with no text, for instance
        // when a later call sees fewer channels.
        if (n < 1 || n > channels) {
          *next = 0;
          return std::string();
        }
        if (n != cached) {
          lines = ChannelLines(ctx, n, detail);
          cached = n;
        }
        // Within a channel, steps advance by one; after its last line they jump to the next
        // channel's base. A channel of 5 lines uses steps 1024 to 1028, then 2048, or 0 after the
        // last channel.
        if (k + 1 < static_cast<int32_t>(lines.size())) {
          *next = s + 1;
        } else {
          *next = n < channels ? (n + 1) * kChannelSteps : 0;
        }
        // A k past the built lines, possible when a resumed call builds fewer lines than before,
        // yields empty text.
        return k < static_cast<int32_t>(lines.size()) ? lines[k] : std::string();
      },
      buffer, length, step);
}
