// Request processing (server_channel.h): the event handler, the flags and
// the runs of a channel key.
#include "server/server_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/sessions.h"
#include "kernel/word_storage.h"
#include "platform/bytes.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "request/request_dispatcher.h"
#include "request/sessions/connection_handshake.h"
#include "server/control_area.h"
#include "server/control_thread.h"
#include "server/kernel_glue.h"
#include "server/request_queue.h"
#include "server/server_context.h"
#include "server/server_threads.h"
#include "server/status_report.h"

namespace {

// Test seam: every new request is marked for a requeue, as the scheduler
// marks a long one, so that it yields once and resumes.
bool InterruptEveryRequest() {
  static const bool on = [] {
    const char* value = std::getenv("HARBOUND_TEST_INTERRUPT_REQUESTS");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

// Keys run by this thread right now: a key queued from inside one goes to
// the port instead of running nested in it.
thread_local int32_t t_running_keys = 0;

// The counters of the SYS block, by their place in ServerContext::counters.
enum Counter { kUseCount, kRequests, kSplitTransfers, kCommunications, kWakeUsers, kActive };

void Count(ServerContext* ctx, Counter counter, int32_t n = 1) {
  if (const int32_t index = ctx->counters[counter]; index != 0)
    std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, index))
        .fetch_add(n, std::memory_order_relaxed);
}

ServerChannel& ChannelOf(ServerContext* ctx, int32_t c) {
  return ctx->channels[static_cast<size_t>(c)];
}

char* BufferData(ServerContext* ctx, int32_t index) {
  return reinterpret_cast<char*>(&sqlpool_word(ctx->storage, index));
}

int32_t IndexOf(const ServerChannel& sc, const CommIoRecord* record) {
  return record == &sc.record[0] ? 0 : 1;
}

int32_t FirstWord(const char* data) {
  return static_cast<int32_t>(load_le32(reinterpret_cast<const uint8_t*>(data)));
}

void FreeBuffers(ServerContext* ctx, ServerChannel& sc) {
  for (int i = 0; i < 2; ++i) {
    if (sc.buffer[i] != 0) DSGetMem(ctx->storage, &sc.buffer[i], 0);
    sc.buffer[i] = 0;
    sc.size[i] = 0;
  }
}

// Cancels the request DSPMD4 is running on the channel, if any.
void CancelRunning(ServerContext* ctx, ServerChannel& sc) {
  if (const int32_t cha = EnterRunning(sc); cha != 0) {
    const int32_t number =
        std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, cha + CHA_REQNO)).load();
    SetChannelCancel(ctx->storage, cha, number);
  }
  LeaveRunning(sc);
}

// Marks request `number` of the channel's kernel block cancelled, unless
// the block is gone: Close takes the block out of the channel first and
// frees it once no canceller that may have seen it is left.
void CancelOnBlock(ServerContext* ctx, ServerChannel& sc, int32_t number) {
  sc.cancelling.fetch_add(1);
  if (const int32_t cha = std::atomic_ref<int32_t>(sc.cha).load(); cha != 0)
    SetChannelCancel(ctx->storage, cha, number);
  sc.cancelling.fetch_sub(1);
}

// The record asks to be queued; the caller had its flags changed.
void QueueIfAsked(ServerChannel& sc, int32_t changed, int32_t channel) {
  if ((changed & CHF_QUEUED) == 0 || (changed & CHF_CLOSING) != 0) return;
  sc.requeues = 0;
  QueueChannel(channel);
}

// Whether the bytes a record holds are for the event handler now: a whole
// message (a request, a cancel message), or a full buffer, which no receive
// can add to (the start of a longer request: the handler has it grown).
bool HoldsWholeMessage(const CommIoRecord& r) {
  if (r.done >= r.capacity) return true;
  if (r.done < 4) return false;
  return r.done >= std::max(0, FirstWord(r.data));
}

void ReceiveDone(ServerContext* ctx, ServerChannel& sc, CommIoRecord* r) {
  const int32_t c = r->channel;
  const int32_t index = IndexOf(sc, r);
  if (sc.request_number.load() < 0) {
    // The handshake: its big-endian length in bytes 2 and 3.
    const auto* bytes = reinterpret_cast<const uint8_t*>(r->data);
    const int32_t length = r->done >= 4 ? (bytes[2] << 8 | bytes[3]) : 0;
    if (r->done >= 4 && (r->done >= length || length > HANDSHAKE_WAIT_BYTES)) {
      const int32_t changed = ChannelSetFlags(r, ~CHF_RECEIVE, CHF_QUEUED, false);
      if ((changed & CHF_CLOSING) != 0) return;
      sc.request_number.store(0);
      sc.request_record.store(index);
      sc.requeues = 0;
      if ((changed & CHF_QUEUED) != 0) QueueChannel(c);
      return;
    }
    if ((ChannelSetFlags(r, -1, CHF_RECEIVE, false) & CHF_CLOSING) == 0)
      ctx->comm->ChannelReceive(r);
    return;
  }
  for (;;) {
    const int32_t received = r->done;
    const int32_t length = sc.skip_length != 0 ? sc.skip_length
                           : received < 4      ? 4
                                               : std::max(0, FirstWord(r->data));
    if (sc.skip_length == 0 && length > r->capacity) {
      // Longer than the buffer: the request thread makes room for it.
      sc.request_length[index] = length;
      sc.request_record.store(index);
      QueueIfAsked(sc, ChannelSetFlags(r, ~CHF_RECEIVE, 0, true), c);
      return;
    }
    if (sc.skip_seen + received < length) {
      // A request begun: its sender has LoginTimeout from its last bytes.
      if (sc.logged_in.load()) sc.waiting_since_ms.store(ChannelClockMs());
      if (sc.skip_length != 0) {
        sc.skip_seen += received;
        r->done = 0;
      }
      if ((ChannelSetFlags(r, -1, CHF_RECEIVE, false) & CHF_CLOSING) == 0)
        ctx->comm->ChannelReceive(r);
      return;
    }
    if (sc.skip_length == 0) {
      int32_t counted = 0, kind = COMM_REQUEST;
      const auto* words = reinterpret_cast<const int32_t*>(r->data);
      DSCommEvent(sc.cha, words, length, &counted, &kind);
      if (kind == COMM_INTERRUPT && length == 8) {
        // A cancel message: the running request is cancelled and the bytes
        // behind the message are handled as if they came alone.
        sc.cancels.fetch_add(1);
        CancelOnBlock(ctx, sc, sc.request_number.load());
        std::memmove(r->data, r->data + 8, static_cast<size_t>(received - 8));
        r->done = received - 8;
        continue;
      }
      if (length < REQ_SHORT_REPLY || (counted > 0 && length < counted)) {
        // Shorter than its own fixed words: no request the kernel could
        // answer, so the connection ends.
        r->result = ERR_BAD_NETWORK_PACKET_LENGTH;
        ChannelSetFlags(r, ~CHF_RECEIVE, 0, false);
        return;
      }
    }
    sc.request_length[index] = length;
    sc.request_record.store(index);
    if (sc.logged_in.load()) sc.waiting_since_ms.store(0);
    sc.request_number.store(NextRequestNumber(sc.request_number.load()));
    QueueIfAsked(sc, ChannelSetFlags(r, ~CHF_RECEIVE, 0, true), c);
    return;
  }
}

void SendDone(ServerContext* ctx, ServerChannel& sc, CommIoRecord* r) {
  const int32_t c = r->channel;
  if (sc.request_number.load() != 0) {
    QueueIfAsked(sc, ChannelSetFlags(r, ~(CHF_SEND | CHF_AFTER), 0, false), c);
    return;
  }
  // The handshake's reply went out: a refused one closes the connection.
  if (sc.handshake_result < 0) {
    r->result = sc.handshake_result;
    ChannelSetFlags(r, ~CHF_SEND, CHF_CLOSING, false);
    return;
  }
  sc.request_number.store(1);
  r->done = 0;
  if ((ChannelSetFlags(r, ~CHF_SEND, CHF_RECEIVE, false) & CHF_CLOSING) == 0)
    ctx->comm->ChannelReceive(r);
}

// The handshake of a new connection, answered on its record.
void Handshake(ServerContext* ctx, ServerChannel& sc, CommIoRecord* r) {
  int32_t result = 0, reply_length = 0, level = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(r->data);
  DSHandshake(&result, r->channel, bytes, r->done, &reply_length, ctx->database.data(),
              static_cast<int32_t>(ctx->database.size()), &level);
  if (result < 0) {
    r->result = result;
    ChannelSetFlags(r, ~CHF_QUEUED, 0, false);
    return;
  }
  sc.handshake_result = 0;
  if (result == 0) {
    sc.id.fetch_add(16384);
    int32_t status = 0, cha = 0;
    DSNewCha(ctx->storage, &status, sc.id, level, &cha);
    enqdeq_give(&sqlpool_word(ctx->storage, ctx->scheduler_wake_lock));
    // A client's cancel may look at the block from another thread.
    std::atomic_ref<int32_t>(sc.cha).store(status == 0 ? cha : 0);
    if (status != 0) {
      // The client is told, and the connection without a channel ends.
      store_be32(bytes + 8, static_cast<uint32_t>(status));
      sc.handshake_result = status;
    }
  } else {
    // A refused handshake carries its code in the reply's third word: the
    // connection ends once the reply is out.
    sc.handshake_result = static_cast<int32_t>(load_be32(bytes + 8));
    if (sc.handshake_result >= 0) sc.handshake_result = ERR_DATABASE_NAME_DIFFERS_DATABASE;
  }
  r->to_send = reply_length;
  r->done = 0;
  if ((ChannelSetFlags(r, ~CHF_QUEUED, CHF_SEND, false) & CHF_CLOSING) == 0)
    ctx->comm->ChannelSend(r);
}

void ProcessRequest(ServerContext* ctx, ThreadDescriptor* d, int32_t c) {
  ServerChannel& sc = ChannelOf(ctx, c);
  const bool resumed = sc.requeues != 0;
  const int32_t index = resumed ? sc.running_record : sc.request_record.load();
  CommIoRecord* r = &sc.record[index];
  r->caller = 0;
  if (!resumed && sc.request_number.load() == 0) return Handshake(ctx, sc, r);
  int32_t length = sc.request_length[index];
  bool skipped = false;
  if (!resumed) {
    const int32_t have = sc.skip_length != 0 ? length : r->done;
    if (have < length) {
      // The rest of a request longer than the buffer is still coming.
      if (sc.logged_in.load()) sc.waiting_since_ms.store(ChannelClockMs());
      const int32_t grown = GrowRequestBuffer(r, sc, index, length);
      if (grown == ERR_BAD_NETWORK_PACKET_LENGTH) {
        r->result = ERR_BAD_NETWORK_PACKET_LENGTH;
        ChannelSetFlags(r, ~CHF_QUEUED, 0, false);
        return;
      }
      if (grown != 0) {
        // No room: the request is read to its end and refused.
        sc.skip_length = length;
        sc.skip_seen = r->done;
        r->done = 0;
      }
      if ((ChannelSetFlags(r, ~CHF_QUEUED, CHF_RECEIVE, false) & CHF_CLOSING) == 0)
        ctx->comm->ChannelReceive(r);
      return;
    }
    // The next request is received into the other record meanwhile, with
    // whatever came behind this one.
    const int32_t end = sc.skip_length != 0 ? sc.skip_length - sc.skip_seen : length;
    // Done with skipping before the next receive starts: its bytes are a
    // new request's.
    skipped = sc.skip_length != 0;
    sc.skip_length = 0;
    sc.skip_seen = 0;
    const int32_t other = 1 - index;
    CommIoRecord* next = &sc.record[other];
    next->data = BufferData(ctx, sc.buffer[other]);
    next->capacity = sc.size[other];
    next->done = 0;
    // A grown buffer can hold more behind the request than the other one:
    // that one grows too, as no byte of a stream may be dropped.
    const int32_t behind = std::max(0, r->done - end);
    if (behind > next->capacity && GrowRequestBuffer(next, sc, other, behind) != 0) {
      r->result = ERR_SQLPOOL_EXHAUSTED;
      ChannelSetFlags(r, ~CHF_QUEUED, 0, false);
      return;
    }
    next->done = behind;
    if (behind > 0) std::memcpy(next->data, r->data + end, static_cast<size_t>(behind));
    sc.running_record = index;
    if ((ChannelSetFlags(r, ~CHF_QUEUED, CHF_RUNNING | CHF_RECEIVE, false) & CHF_CLOSING) != 0)
      return;
    sc.receive_record.store(other);
    if (HoldsWholeMessage(*next)) {
      next->kind = IO_READ;
      next->result = 0;
      ChannelEventHandler(next);
    } else {
      ctx->comm->ChannelReceive(next);
    }
  } else if ((ChannelSetFlags(r, ~CHF_QUEUED, CHF_RUNNING, false) & CHF_CLOSING) != 0) {
    return;
  }
  Count(ctx, kRequests);
  int32_t reply_length = 0;
  if (!skipped) {
    d->state.store(RQT_PROCESSING);
    if (!resumed && InterruptEveryRequest() && sc.cha != 0)
      std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, sc.cha + CHA_INTERRUPT_REQNO))
          .store(sc.request_number.load());
    int32_t result = 0;
    sc.running_cha.store(sc.cha);
    DSPMD4(ctx->storage, &result, sc.cha, sc.request_number.load(),
           reinterpret_cast<int32_t*>(r->data), length, &reply_length);
    sc.running_cha.store(0);
    while (sc.cancelling.load() != 0) std::this_thread::yield();
    // A login ends the connection's deadline; a logout starts it again, so
    // a connection whose session ended holds its channel no longer than
    // one that never logged in.
    const bool has_session =
        sc.cha != 0 &&
        std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, sc.cha + CHA_USR)).load() != 0;
    if (!sc.logged_in.load() && has_session) {
      sc.logged_in.store(true);
      sc.waiting_since_ms.store(0);
    } else if (sc.logged_in.load() && !has_session) {
      sc.logged_in.store(false);
      sc.waiting_since_ms.store(ChannelClockMs());
    }
    if (result == DISPATCH_REQUEUE) {
      // The kernel asked to run it again later: no reply meanwhile.
      d->state.store(RQT_RESCHEDULE);
      if (InterruptEveryRequest() && sc.requeues_total == 0)
        std::fprintf(stderr, "harbound: request requeued for the test\n");
      ++sc.requeues;
      ++sc.requeues_total;
      const int32_t changed = ChannelSetFlags(r, ~CHF_RUNNING, CHF_QUEUED, false);
      if ((changed & CHF_QUEUED) != 0 && (changed & CHF_CLOSING) == 0) RequeueViaPort(c, r->caller);
      return;
    }
    if (reply_length < REQ_SHORT_REPLY) {
      r->result = ERR_BAD_NETWORK_PACKET_LENGTH;
      ChannelSetFlags(r, ~CHF_RUNNING, 0, false);
      return;
    }
  } else {
    ++sc.skipped;
    const int32_t refusal[3] = {REQ_SHORT_REPLY, -1, ERR_SQLPOOL_EXHAUSTED};
    for (int i = 0; i < 3; ++i)
      store_le32(reinterpret_cast<uint8_t*>(r->data) + 4 * i, static_cast<uint32_t>(refusal[i]));
    reply_length = REQ_SHORT_REPLY;
  }
  sc.requeues = 0;
  d->state.store(RQT_WRITING);
  r->to_send = reply_length;
  r->done = 0;
  if ((ChannelSetFlags(r, ~CHF_RUNNING, CHF_SEND, false) & CHF_CLOSING) == 0)
    ctx->comm->ChannelSend(r);
}

void Accept(ServerContext* ctx, ThreadDescriptor* d, int32_t c) {
  d->state.store(RQT_ACCEPT);
  ServerChannel& sc = ChannelOf(ctx, c);
  for (int i = 0; i < 2; ++i) {
    DSGetMemRaw(ctx->storage, &sc.buffer[i], REQUEST_BUFFER_BYTES);
    sc.size[i] = sc.buffer[i] != 0 ? REQUEST_BUFFER_BYTES : 0;
  }
  if (sc.buffer[0] == 0 || sc.buffer[1] == 0) {
    FreeBuffers(ctx, sc);
    ServerLogStatus({ERR_SQLPOOL_EXHAUSTED, -1}, SEV_WARNING, c, "", ctx->database);
    ctx->comm->ChannelClose(c);
    ctx->comm->ChannelRelease(c);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    CommIoRecord& r = sc.record[i];
    r = CommIoRecord{};
    r.data = BufferData(ctx, sc.buffer[i]);
    r.capacity = sc.size[i];
    r.channel = c;
  }
  sc.receive_record.store(0);
  sc.comm_generation.store(ctx->comm->channel(c).generation.load());
  sc.logged_in.store(false);
  sc.waiting_since_ms.store(ChannelClockMs());
  sc.flags.store(CHF_RECEIVE);
  sc.counted = true;
  ZcsWord(ZCS_USERS).fetch_add(1);
  ctx->comm->ChannelReceive(&sc.record[0]);
}

void Close(ServerContext* ctx, ThreadDescriptor* d, int32_t c) {
  d->state.store(RQT_CLOSE);
  ServerChannel& sc = ChannelOf(ctx, c);
  FreeBuffers(ctx, sc);
  // The block goes once no cancel that saw it still looks at it.
  const int32_t cha = std::atomic_ref<int32_t>(sc.cha).exchange(0);
  while (sc.cancelling.load() != 0) std::this_thread::yield();
  if (cha != 0) DSFreeChaUsers(ctx->storage, cha);
  if (sc.counted) ZcsWord(ZCS_USERS).fetch_sub(1);
  sc.counted = false;
  sc.flags.store(0);
  if (StatusPair st = ctx->comm->ChannelRelease(c); st.rc != 0)
    ServerLogStatus(st, SEV_WARNING, c, "", ctx->database);
  ServeNoUsersRequest();
}

}  // namespace

void ServerChannel::Reset() {
  cha = 0;
  for (int i = 0; i < 2; ++i) {
    buffer[i] = size[i] = request_length[i] = 0;
    record[i] = CommIoRecord{};
  }
  request_number.store(-1);
  receive_record.store(-1);
  request_record.store(-1);
  running_record = -1;
  handshake_result = 0;
  flags.store(0);
  cancels.store(0);
  requeues = requeues_total = 0;
  skip_length = skip_seen = skipped = 0;
  counted = false;
  running_cha.store(0);
  cancelling.store(0);
  waiting_since_ms.store(0);
  logged_in.store(false);
  comm_generation.store(0);
}

int64_t ChannelClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t CloseOverdueConnections(int64_t now_ms, int32_t limit_ms) {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || ctx->comm == nullptr || ctx->channels == nullptr) return 0;
  int32_t closed = 0;
  for (int32_t c = 1; c <= ctx->comm->channels(); ++c) {
    ServerChannel& sc = ChannelOf(ctx, c);
    const int64_t since = sc.waiting_since_ms.load();
    // A request the server runs is not the client's delay.
    if (since == 0 || now_ms - since < limit_ms || (sc.flags.load() & CHF_RUNNING) != 0) continue;
    if (ctx->comm->ShutDownConnection(c, sc.comm_generation.load())) ++closed;
  }
  return closed;
}

namespace {

std::thread g_channel_watch;

}  // namespace

void StartChannelWatch(int32_t limit_ms) {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || g_channel_watch.joinable()) return;
  g_channel_watch = std::thread([ctx, limit_ms] {
    // The stop event ends the wait, and the watch with it (the stop joins
    // it). An abort leaves it waiting until the process ends: ended there
    // by the state alone, it was a thread nobody would ever join.
    while (!ctx->stop_event.wait_for(std::chrono::seconds(1))) {
      if (ServerState() == ZCS_RUNNING) CloseOverdueConnections(ChannelClockMs(), limit_ms);
    }
  });
}

void StopChannelWatch() {
  if (g_channel_watch.joinable()) g_channel_watch.join();
}

void CancelRunningRequests() {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || ctx->channels == nullptr) return;
  for (int32_t c = 1; c <= ctx->counts.channels; ++c) {
    ServerChannel& sc = ChannelOf(ctx, c);
    const int32_t flags = sc.flags.load();
    if ((flags & CHF_RUNNING) != 0) {
      CancelRunning(ctx, sc);
    } else if ((flags & (CHF_QUEUED | CHF_CLOSING)) == CHF_QUEUED) {
      // A request still waiting for a thread is cancelled before it runs:
      // a thread that takes it before its stop key answers it at once.
      // Its channel block outlives the stop (no close key is queued once
      // the server has left "running").
      if (const int32_t number = sc.request_number.load(); number > 0)
        CancelOnBlock(ctx, sc, number);
    }
  }
}

int32_t ChannelSetFlags(CommIoRecord* record, int32_t keep, int32_t set, bool want_queue) {
  ServerContext* ctx = ServerCtx();
  const int32_t c = record->channel;
  ServerChannel& sc = ChannelOf(ctx, c);
  const bool running = ServerState() == ZCS_RUNNING;
  int32_t old = sc.flags.load(), now = 0;
  do {
    if (record->result == 0 && (old & CHF_CLOSING) == 0 && running) {
      now = (old & keep) | set;
      if (!want_queue) {
        if ((old & CHF_AFTER) != 0 && (now & CHF_AFTER) == 0) now |= CHF_QUEUED;
      } else if ((old & (CHF_SEND | CHF_RUNNING)) == 0) {
        now |= CHF_QUEUED;
      } else {
        // A reply still going out, or a request still running: the channel
        // is queued once its send is done.
        now |= CHF_AFTER;
      }
    } else {
      now = ((old | CHF_CLOSING) & keep) & ~CHF_AFTER;
    }
  } while (!sc.flags.compare_exchange_weak(old, now));
  if ((now & CHF_CLOSING) != 0 && running) {
    if ((old & CHF_CLOSING) == 0) {
      if (record->result < 0 && record->result != ERR_CHANNEL_CLOSED)
        ServerLogStatus({record->result, record->os_status},
                        record->result == ERR_CHANNEL_CLOSED_ADMINISTRATOR ? 1 : 3, c, "",
                        ctx->database);
      if (StatusPair st = ctx->comm->ChannelClose(c); st.rc != 0)
        ServerLogStatus(st, SEV_WARNING, c, "", ctx->database);
    }
    if ((now & CHF_RUNNING) != 0) CancelRunning(ctx, sc);
    if (now == CHF_CLOSING && old != CHF_CLOSING) QueueChannel(-c, record->caller);
  }
  return (now ^ old) | (now & CHF_CLOSING);
}

void ChannelEventHandler(CommIoRecord* record) {
  ServerContext* ctx = ServerCtx();
  Count(ctx, kCommunications);
  if (record->kind == IO_ACCEPT) {
    if (record->result < 0) {
      ServerLogStatus({record->result, record->os_status}, SEV_ERROR, 0, "", ctx->database);
      return;
    }
    ServerChannel& sc = ChannelOf(ctx, record->channel);
    const int32_t id = sc.id;
    sc.Reset();
    sc.id = (id & ~16383) | record->channel;
    QueueChannel(record->channel);
    return;
  }
  const int32_t c = record->channel;
  if (c < 1 || c > ctx->comm->channels()) return;
  ServerChannel& sc = ChannelOf(ctx, c);
  switch (record->kind) {
    case IO_READ:
      if (record->result < 0) {
        ChannelSetFlags(record, ~CHF_RECEIVE, 0, false);
        return;
      }
      return ReceiveDone(ctx, sc, record);
    case IO_WRITE:
      if (record->result < 0) {
        ChannelSetFlags(record, ~CHF_SEND, 0, false);
        return;
      }
      return SendDone(ctx, sc, record);
    case IO_CANCEL:
      // A local client's cancel comes whenever it asks, a close of the
      // channel running meanwhile included.
      sc.cancels.fetch_add(1);
      CancelOnBlock(ctx, sc, sc.request_number.load());
      return;
    case IO_SCHED:
      QueueChannel(c);
      return;
    default:
      return;
  }
}

int32_t GrowRequestBuffer(CommIoRecord* record, ServerChannel& sc, int32_t index, int32_t length) {
  if (length > REQUEST_MAX_BYTES) return ERR_BAD_NETWORK_PACKET_LENGTH;
  ServerContext* ctx = ServerCtx();
  if (length > sc.size[index]) {
    int32_t block = 0;
    DSGetMemRaw(ctx->storage, &block, length);
    if (block == 0) return ERR_SQLPOOL_EXHAUSTED;
    char* data = BufferData(ctx, block);
    if (record->done > 0) std::memcpy(data, record->data, static_cast<size_t>(record->done));
    DSGetMem(ctx->storage, &sc.buffer[index], 0);
    sc.buffer[index] = block;
    sc.size[index] = length;
  }
  Count(ctx, kSplitTransfers);
  record->data = BufferData(ctx, sc.buffer[index]);
  record->capacity = sc.size[index];
  return 0;
}

void ProcessChannelKey(ThreadDescriptor* d, int32_t key) {
  d->operations.fetch_add(1);
  ServerContext* ctx = ServerCtx();
  if (key == 0 || ctx->comm == nullptr) return;
  const int32_t c = key < 0 ? -key : key;
  if (c > ctx->comm->channels()) return;
  Count(ctx, kActive);
  ++t_running_keys;
  d->channel.store(c);
  if (key < 0) {
    Close(ctx, d, c);
  } else if (ChannelOf(ctx, c).receive_record.load() < 0) {
    Accept(ctx, d, c);
  } else {
    d->state.store(RQT_PREPARING);
    ProcessRequest(ctx, d, c);
  }
  --t_running_keys;
  if (t_running_keys == 0) d->channel.store(0);
  Count(ctx, kActive, -1);
  d->state.store(RQT_IDLE);
}

void QueueChannel(int32_t key, int32_t word) {
  ServerContext* ctx = ServerCtx();
  if (ctx->port != nullptr) {
    ThreadDescriptor* d = CurrentDescriptor();
    if (d != nullptr && d->kind == THREAD_REQUEST && t_running_keys == 0)
      ProcessChannelKey(d, key);
    else
      PostChannelKey(*ctx->port, key);
    return;
  }
  if (RqPut(ctx->storage, ctx->rq_area, key, word) != 0)
    ServerLogStatus({ERR_UNEXPECTED_COMMUNICATION_ERROR, -1}, SEV_WARNING, key < 0 ? -key : key, "",
                    ctx->database);
}

int32_t RequeueViaPort(int32_t channel, int32_t word) {
  ServerContext* ctx = ServerCtx();
  if (ctx->port != nullptr) {
    PostChannelKey(*ctx->port, channel);
    return 0;
  }
  if (RqPut(ctx->storage, ctx->rq_area, channel, word) == 0) return 0;
  ServerLogStatus({ERR_UNEXPECTED_COMMUNICATION_ERROR, -1}, SEV_WARNING, channel, "",
                  ctx->database);
  return 1;
}
