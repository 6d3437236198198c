// Local channels (type 3), members of CommLayer: a client buffer of the
// local storage carries one request or reply at a time (in pieces of the
// data area when longer), and the client's doorbell connection carries the
// wake-ups both ways, one byte each; its end is the client's end.
//
// The protocol of a client buffer, as both sides keep it:
// - the client writes a piece into the data area, its length into the
//   data size, sets the owner 2 ("Waitserv") and rings;
// - the buffer check copies it into the pending receive (as much as the
//   record holds; the rest goes to the next receive) and, once the piece
//   is copied whole, sets the owner 3 ("Serving");
// - a send copies a piece of the reply, sets the owner 4 ("Served"); while
//   more of it is left, the client takes the piece, sets the owner 3 and
//   rings, and the check writes the next piece; the last one completes the
//   send; the client then sets the owner 1 ("Client").
// Whoever waits for the other sets its wake state 2 ("Sleeping") and looks
// again before it sleeps; the other side rings only when it swaps a
// sleeping wake state, so that a wake-up is never lost nor sent in vain.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "client/local_layout.h"
#include "platform/error_numbers.h"
#include "server/comm_channel.h"

using local::Word;

namespace {

// Rings the other side of a doorbell connection (a full socket holds a
// ring already).
void Ring(int fd) {
  const char ring = 1;
  if (send(fd, &ring, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // EAGAIN: bytes wait unread there; other errors end the connection,
    // which the wake-up read finds.
  }
}

// Tells the client: its wake state becomes 3 ("Request ready"), and a
// sleeping client is rung.
void WakeClient(CommChannel& ch, char* b) {
  if (Word(b, local::CB_CLIENT_WAKE).exchange(local::WAKE_READY) == local::WAKE_SLEEPING) {
    Word(b, local::CB_SERVER_WAKES).fetch_add(1);
    Ring(ch.fd.load());
  }
}

// A thread spinning on the channel leaves it: the server wake state
// becomes 4 and a sleeping thread is woken.
void WakeSpinner(char* b) {
  if (Word(b, local::CB_SERVER_WAKE).exchange(local::SERVER_PIPE_MODE) == local::SERVER_SLEEPING)
    local::FutexWake(reinterpret_cast<int32_t*>(b + local::CB_SERVER_WAKE));
}

// The count of spin-mode wake-ups on their way, as the buffer shows it.
void ShowSpinWakeups(char* b, int32_t count) {
  Word(b, local::CB_THREAD_EVENTS).store(std::max(count, 0));
}

// A spinning thread sleeps at most this long before it looks again.
constexpr int32_t kSpinSleepMs = 20;

}  // namespace

void CommLayer::SetSpinThreshold(int32_t request_threads) {
  spin_threshold_ = port_ != nullptr ? std::max(0, request_threads - 1) : 0;
}

void CommLayer::EndSpinMode() {
  std::lock_guard<std::mutex> hold(spin_switch_);
  spin_threshold_ = 0;
  SpinOff();
}

void CommLayer::ConnectCount(int32_t n) {
  // One switch at a time, each after its own count: two switches run out
  // of the order of their counts could leave every channel in pipe mode with one
  // connected.
  std::lock_guard<std::mutex> hold(spin_switch_);
  const int32_t now = connected_.fetch_add(n) + n;
  const int32_t threshold = spin_threshold_.load();
  if (port_ == nullptr || threshold <= 0) return;
  if (now < threshold) {
    SpinOn();
  } else if (now > threshold) {
    SpinOff();
  }
}

void CommLayer::SpinOn() {
  for (int32_t c = 1; c <= channels_; ++c) {
    CommChannel& ch = channel(c);
    char* const b = ch.buffer.load();
    if (ch.type.load() != CHANNEL_LOCAL || b == nullptr || ch.opened.load() == 0) continue;
    int32_t pipe = local::SERVER_PIPE_MODE;
    if (!Word(b, local::CB_SERVER_WAKE).compare_exchange_strong(pipe, local::SERVER_AWAKE))
      continue;
    ShowSpinWakeups(b, ch.spin_wakeups.fetch_add(1) + 1);
    Completion wake;
    wake.key = c;
    wake.spin = true;
    wake.tag = ch.generation.load();
    port_->Post(wake);
  }
}

void CommLayer::SpinOff() {
  for (int32_t c = 1; c <= channels_; ++c) {
    CommChannel& ch = channel(c);
    char* const b = ch.buffer.load();
    if (ch.type.load() != CHANNEL_LOCAL || b == nullptr) continue;
    if (Word(b, local::CB_STATE).load() == local::CB_CLOSING) continue;
    WakeSpinner(b);
  }
}

void CommLayer::LocalSpin(int32_t c) {
  CommChannel& ch = channel(c);
  char* const b = ch.buffer.load();
  if (b == nullptr) return;
  auto state = Word(b, local::CB_SERVER_WAKE);
  int32_t* word = reinterpret_cast<int32_t*>(b + local::CB_SERVER_WAKE);
  const int32_t me = static_cast<int32_t>(gettid());
  // At most one request thread fewer than the threshold spins, so that a
  // thread is always left for the port's other work.
  if (spinners_.fetch_add(1) >= std::max(1, spin_threshold_.load() - 1)) {
    int32_t awake = local::SERVER_AWAKE;
    if (state.compare_exchange_strong(awake, local::SERVER_PIPE_MODE)) LocalCheck(c);
    spinners_.fetch_sub(1);
    EndSpinWakeup(c, b);
    return;
  }
  for (;;) {
    int32_t none = 0;
    // Another thread holds the buffer: it serves the channel.
    if (!Word(b, local::CB_REQUEST_THREAD).compare_exchange_strong(none, me)) break;
    LocalCheck(c);
    for (;;) {
      int32_t now = state.load();
      if (now == local::SERVER_PIPE_MODE) {
        LocalCheck(c);
        break;
      }
      if (now == local::SERVER_SLEEPING) {
        // The sleep is bounded: a wake-up missed on the way costs a short
        // wait, not the client's request.
        local::FutexWait(word, local::SERVER_SLEEPING, kSpinSleepMs);
        now = local::SERVER_SLEEPING;
        if (state.compare_exchange_strong(now, local::SERVER_AWAKE)) LocalCheck(c);
        continue;
      }
      // Awake (announce the sleep, then look once more) or woken.
      if (state.compare_exchange_strong(
              now, now == local::SERVER_AWAKE ? local::SERVER_SLEEPING : local::SERVER_AWAKE))
        LocalCheck(c);
    }
    Word(b, local::CB_REQUEST_THREAD).store(0);
    // Spin mode came back while this thread was leaving: the wake-up posted
    // then found the buffer held, so this thread stays.
    if (state.load() == local::SERVER_PIPE_MODE) break;
  }
  spinners_.fetch_sub(1);
  EndSpinWakeup(c, b);
}

void CommLayer::EndSpinWakeup(int32_t c, char* b) {
  CommChannel& ch = channel(c);
  // The buffer is shown the count first: once the wake-up is off the count,
  // a free running meanwhile may give the buffer to the next client.
  ShowSpinWakeups(b, ch.spin_wakeups.load() - 1);
  const int32_t before = ch.spin_wakeups.fetch_sub(1);
  if (hooks.spin_wakeup_taken) hooks.spin_wakeup_taken(c);
  // A channel freed meanwhile is released by its last wake-up.
  if (before == 0) ReleaseChannel(c);
}

int32_t CommLayer::AdoptLocal(int bell, int32_t k, char* buffer, int32_t bytes, pid_t pid) {
  const std::string user = PeerUserName(bell);
  ChannelPeer peer;
  peer.fd = bell;
  peer.user = user.c_str();
  peer.pid = pid;
  peer.buffer_index = k;
  peer.buffer = buffer;
  peer.buffer_size = bytes;
  const int32_t c = AllocChannel(CHANNEL_LOCAL, peer);
  if (c < 0) return -1;
  CommChannel& ch = channel(c);
  // Pipe mode first: the count may switch the channel to spin mode at once.
  Word(buffer, local::CB_SERVER_WAKE).store(local::SERVER_PIPE_MODE);
  ConnectCount(1);
  CommIoRecord accepted;
  accepted.kind = IO_ACCEPT;
  accepted.result = 0;
  if (const int error = PumpOfChannel(c).Associate(bell, c, ch.generation.load()); error != 0) {
    ch.close_count.store(1);
    FreeChannel(c);  // gives the buffer back and closes the connection
    accepted.result = ERR_ERROR_ASSIGN_CHANNEL_TCP;
    accepted.os_status = OsStatus(OSG_ASSOCIATE, error);
    Deliver(&accepted);
    return 0;
  }
  StartWakeRead(c);
  accepted.channel = c;
  Deliver(&accepted);
  return c;
}

void CommLayer::StartWakeRead(int32_t c) {
  CommChannel& ch = channel(c);
  ch.read.fd = ch.fd.load();
  ch.read.data = ch.wake_bytes;
  ch.read.length = sizeof ch.wake_bytes;
  ch.read.receive = true;
  ch.read.accept = false;
  ch.read.tag = ch.generation.load();
  PumpOfChannel(c).Start(&ch.read);
}

void CommLayer::LocalClientEnded(int32_t c) {
  CommChannel& ch = channel(c);
  if (ch.opened.load() != 0) local_cleanups_.fetch_add(1);
  if (char* const b = ch.buffer.load(); b != nullptr) {
    Word(b, local::CB_CLIENT_CLOSED).store(1);
    WakeSpinner(b);
  }
  ch.opened.store(0);
  for (auto* slot : {&ch.pending_receive, &ch.pending_send}) {
    if (CommIoRecord* record = slot->exchange(nullptr)) Fail(record, ERR_CHANNEL_CLOSED, -1);
  }
  // No record pending: the request side learns it at its next transfer.
  ch.pending_code.store(ERR_CHANNEL_CLOSED);
}

void CommLayer::LocalCheck(int32_t c) {
  CommChannel& ch = channel(c);
  std::vector<CommIoRecord*> done;
  bool cancel = false;
  {
    std::lock_guard<std::mutex> hold(ch.check_lock);
    char* const b = ch.buffer.load();
    if (b == nullptr || ch.type.load() != CHANNEL_LOCAL) return;
    const int32_t area = ch.buffer_size.load() - local::CB_HEADER_BYTES;
    char* data = b + local::CB_HEADER_BYTES;
    // A request (or a piece of one) written by the client.
    if (Word(b, local::CB_OWNER).load() == local::OWNER_WAITSERV) {
      if (CommIoRecord* r = ch.pending_receive.exchange(nullptr)) {
        const int32_t size = std::clamp(Word(b, local::CB_DATA_SIZE).load(), 0, area);
        const int32_t progress = std::min(ch.read_progress.load(), size);
        const int32_t n = std::min(size - progress, r->capacity - r->done);
        std::memcpy(r->data + r->done, data + progress, static_cast<size_t>(n));
        r->done += n;
        r->result = 0;
        ch.read_progress.store(progress + n);
        if (progress + n >= size) {
          ch.read_progress.store(0);
          Word(b, local::CB_OWNER).store(local::OWNER_SERVING);
          WakeClient(ch, b);
        }
        done.push_back(r);
      }
    }
    // The client took a piece of a longer reply: the next one.
    if (ch.send_piece_out && Word(b, local::CB_OWNER).load() == local::OWNER_SERVING) {
      ch.send_piece_out = false;
      if (CommIoRecord* s = ch.pending_send.exchange(nullptr)) {
        const int32_t end = std::min(s->capacity, s->to_send);
        const int32_t n = std::min(end - s->done, area);
        std::memcpy(data, s->data + s->done, static_cast<size_t>(n));
        Word(b, local::CB_DATA_SIZE).store(n);
        s->done += n;
        Word(b, local::CB_OWNER).store(local::OWNER_SERVED);
        if (s->done < end) {
          ch.send_piece_out = true;
          ch.pending_send.store(s);
          // A close that looked while the record was out of its slot found
          // nothing to fail: it is failed here.
          if (ch.comm_closed.load() != 0 || ch.opened.load() == 0) {
            CommIoRecord* mine = s;
            if (ch.pending_send.compare_exchange_strong(mine, nullptr)) {
              s->result = ERR_CHANNEL_CLOSED;
              s->os_status = -1;
              done.push_back(s);
            }
          }
        } else {
          s->result = 0;
          done.push_back(s);
        }
        WakeClient(ch, b);
      }
    }
    cancel = Word(b, local::CB_CANCEL).exchange(0) != 0;
  }
  for (CommIoRecord* r : done) Deliver(r);
  if (cancel) {
    CommIoRecord cancelled;
    cancelled.kind = IO_CANCEL;
    cancelled.channel = c;
    cancelled.result = 0;
    Deliver(&cancelled);
  }
}

void CommLayer::LocalSend(int32_t c, CommIoRecord* record) {
  CommChannel& ch = channel(c);
  bool serving = false, whole = false;
  {
    std::lock_guard<std::mutex> hold(ch.check_lock);
    char* const b = ch.buffer.load();
    serving = b != nullptr && Word(b, local::CB_OWNER).load() == local::OWNER_SERVING;
    if (serving) {
      const int32_t area = ch.buffer_size.load() - local::CB_HEADER_BYTES;
      const int32_t end = std::min(record->capacity, record->to_send);
      const int32_t n = std::min(end - record->done, area);
      std::memcpy(b + local::CB_HEADER_BYTES, record->data + record->done, static_cast<size_t>(n));
      Word(b, local::CB_DATA_SIZE).store(n);
      record->done += n;
      Word(b, local::CB_OWNER).store(local::OWNER_SERVED);
      // The rest once the client has taken this piece.
      whole = record->done >= end;
      ch.send_piece_out = !whole;
      WakeClient(ch, b);
    }
  }
  if (!serving) return TakeBackAndFail(ch.pending_send, record, ERR_LOCAL_WRITE_NOT_OWNING);
  if (!whole) return;
  // A close that took the record meanwhile has completed it.
  CommIoRecord* mine = record;
  if (!ch.pending_send.compare_exchange_strong(mine, nullptr)) return;
  record->result = 0;
  Deliver(record);
}
