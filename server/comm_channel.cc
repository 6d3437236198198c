// The channel layer (comm_channel.h): the table, receive, send, the two
// closes and the completions of the pumps.
#include "server/comm_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/local_layout.h"
#include "platform/error_numbers.h"
#include "server/server_context.h"
#include "server/shell_helpers.h"

bool IsDisconnectError(int error) {
  return error == 0 || error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

CommLayer::~CommLayer() {
  Stop();
  for (int32_t c = 1; c <= channels_; ++c) {
    CommChannel& ch = channel(c);
    if (const int fd = ch.fd.exchange(-1); fd >= 0) close(fd);
  }
}

StatusPair CommLayer::Init(EventHandler handler, int32_t channels, int32_t comm_threads,
                           CompletionPort* port) {
  handler_ = handler;
  channels_ = channels;
  port_ = port;
  pid_ = static_cast<int32_t>(getpid());
  table_ = std::make_unique<CommChannel[]>(static_cast<size_t>(channels) + 1);
  pumps_.clear();
  pumps_.push_back(nullptr);
  if (port != nullptr) {
    pumps_.push_back(std::make_unique<SocketPump>(port));
  } else {
    for (int32_t t = 1; t <= comm_threads; ++t)
      pumps_.push_back(std::make_unique<SocketPump>([this](const Completion& c) { Complete(c); }));
  }
  for (size_t t = 1; t < pumps_.size(); ++t) {
    if (const int error = pumps_[t]->Init(); error != 0)
      return {ERR_NOT_INITIALIZE_CK_PACKAGE, OsStatus(OSG_ASSOCIATE, error)};
  }
  return {0, -1};
}

SocketPump& CommLayer::PumpOfChannel(int32_t c) {
  return pump(CommThreadOfChannel(c, comm_threads()));
}

int32_t CommLayer::AllocChannel(int32_t type, const ChannelPeer& peer) {
  const int32_t start = last_.load(std::memory_order_relaxed);
  for (int32_t i = 1; i <= channels_; ++i) {
    const int32_t c = (start + i - 1) % channels_ + 1;
    CommChannel& ch = channel(c);
    int32_t closed = 0;
    if (ch.type.load() != CHANNEL_FREE || !ch.opened.compare_exchange_strong(closed, 1)) continue;
    ch.fd.store(peer.fd);
    ch.pending_code.store(0);
    ch.pending_os.store(-1);
    ch.close_count.store(0);
    ch.comm_closed.store(0);
    ch.pending_receive.store(nullptr);
    ch.pending_send.store(nullptr);
    ch.spin_wakeups.store(0);
    ch.read = SocketTransfer{};
    ch.write = SocketTransfer{};
    ch.write.receive = false;
    ch.owner = pid_;
    ch.node.Set(peer.node);
    ch.user.Set(peer.user);
    ch.client_pid.store(peer.pid);
    ch.buffer_index.store(peer.buffer_index);
    ch.buffer_size.store(peer.buffer_size);
    ch.read_progress.store(0);
    ch.send_piece_out = false;
    ch.buffer.store(peer.buffer);  // the buffer check's sign of a local channel
    ch.generation.fetch_add(1);
    ch.type.store(type);
    last_.store(c, std::memory_order_relaxed);
    if (hooks.channel_published) hooks.channel_published(c);
    return c;
  }
  return -1;
}

void CommLayer::FreeChannel(int32_t c) {
  CommChannel& ch = channel(c);
  // A spin-mode wake-up still on its way or running: its end releases.
  if (ch.type.load() == CHANNEL_LOCAL && ch.spin_wakeups.fetch_sub(1) > 0) return;
  ReleaseChannel(c);
}

void CommLayer::ReleaseChannel(int32_t c) {
  CommChannel& ch = channel(c);
  if (const int fd = ch.fd.exchange(-1); fd >= 0) close(fd);
  const int32_t type = ch.type.load();
  if (IsStreamChannel(type) || type == CHANNEL_LOCAL) ConnectCount(-1);
  if (type == CHANNEL_LOCAL) {
    // The buffer leaves the channel before it is given back: a buffer check
    // or a send running now (under the check lock) would otherwise write
    // into the buffer of the next client it is given to.
    {
      std::lock_guard<std::mutex> hold(ch.check_lock);
      ch.buffer.store(nullptr);
    }
    const int32_t k = ch.buffer_index.exchange(-1);
    if (release_local_ != nullptr) release_local_(k);
  }
  ch.opened.store(0);
  ch.close_count.store(2);
  ch.type.store(CHANNEL_FREE);
}

void CommLayer::Fail(CommIoRecord* record, int32_t code, int32_t os_status) {
  record->result = code;
  record->os_status = os_status;
  Deliver(record);
}

bool CommLayer::StoredErrorEnds(CommChannel& ch, std::atomic<CommIoRecord*>& slot,
                                CommIoRecord* record, std::unique_lock<std::mutex>* hold) {
  const int32_t code = ch.pending_code.exchange(0);
  if (code == 0) return false;
  const int32_t os_status = ch.pending_os.exchange(-1);
  CommIoRecord* mine = record;
  if (slot.compare_exchange_strong(mine, nullptr)) {
    Unlock(hold);
    Fail(record, code, os_status);
  } else {
    // Another thread took the record and completes it: the error waits for
    // the next transfer.
    ch.pending_os.store(os_status);
    ch.pending_code.store(code);
  }
  return true;
}

void CommLayer::TakeBackAndFail(std::atomic<CommIoRecord*>& slot, CommIoRecord* record,
                                int32_t code, std::unique_lock<std::mutex>* hold) {
  CommIoRecord* mine = record;
  if (!slot.compare_exchange_strong(mine, nullptr)) return;
  Unlock(hold);
  Fail(record, code, -1);
}

void CommLayer::Unlock(std::unique_lock<std::mutex>* hold) {
  if (hold != nullptr && hold->owns_lock()) hold->unlock();
}

// Once a record is published in its slot, whoever takes it out (a buffer
// check, a completion, a close) is the one to complete it: this side fails
// it only after taking it back itself, so that it is never delivered twice.
// A stream's transfer is set up and handed to its pump under the
// channel's start lock, which the close's drop takes before it takes the
// socket out of the pump. Without it, a close (and the release after it)
// could run between the publication and the start: the socket's number,
// closed and taken at once by the next connection, perhaps on this very
// channel, would then get this connection's reply, or lose that
// connection's first bytes to this connection's receive.
void CommLayer::ChannelReceive(CommIoRecord* record) {
  record->kind = IO_READ;
  const int32_t c = record->channel;
  if (c < 1 || c > channels_ ||
      (!IsStreamChannel(channel(c).type.load()) && channel(c).type.load() != CHANNEL_LOCAL))
    return Fail(record, ERR_ILLEGAL_CHANNEL_ID_SPECIFIED, -1);
  CommChannel& ch = channel(c);
  std::unique_lock<std::mutex> hold(ch.start_lock, std::defer_lock);
  if (ch.type.load() != CHANNEL_LOCAL) hold.lock();
  const auto fail = [&](int32_t code) {
    Unlock(&hold);
    Fail(record, code, -1);
  };
  if (ch.opened.load() == 0) return fail(ERR_CHANNEL_CLOSED);
  if (record->done < 0 || record->done >= record->capacity)
    return fail(ERR_ERROR_READING_DATA_NETWORK);
  // Marked before it is published: a close may take and fail it at once.
  record->result = IO_RECEIVE_PENDING;
  CommIoRecord* none = nullptr;
  if (!ch.pending_receive.compare_exchange_strong(none, record))
    return fail(ERR_MULTIPLE_READ_REQUESTS_CHANNEL);
  if (hooks.published) hooks.published(c, record);
  // An error stored while the channel was idle is looked at after the
  // record is published: one stored later finds the record.
  if (StoredErrorEnds(ch, ch.pending_receive, record, &hold)) return;
  if (ch.type.load() == CHANNEL_LOCAL) return LocalCheck(c);
  ch.read.fd = ch.fd.load();
  ch.read.data = record->data + record->done;
  ch.read.length = record->capacity - record->done;
  ch.read.receive = true;
  ch.read.tag = ch.generation.load();
  if (PumpOfChannel(c).Start(&ch.read) != 0)
    TakeBackAndFail(ch.pending_receive, record, ERR_CHANNEL_CLOSED, &hold);
}

void CommLayer::ChannelSend(CommIoRecord* record) {
  record->kind = IO_WRITE;
  const int32_t c = record->channel;
  if (c < 1 || c > channels_ ||
      (!IsStreamChannel(channel(c).type.load()) && channel(c).type.load() != CHANNEL_LOCAL))
    return Fail(record, ERR_ILLEGAL_CHANNEL_ID_SPECIFIED, -1);
  CommChannel& ch = channel(c);
  std::unique_lock<std::mutex> hold(ch.start_lock, std::defer_lock);
  if (ch.type.load() != CHANNEL_LOCAL) hold.lock();
  const auto fail = [&](int32_t code) {
    Unlock(&hold);
    Fail(record, code, -1);
  };
  if (ch.opened.load() == 0) return fail(ERR_CHANNEL_CLOSED);
  const int32_t end = std::min(record->capacity, record->to_send);
  if (record->done < 0 || record->done >= end) return fail(ERR_ERROR_WRITING_DATA_NETWORK);
  record->result = IO_SEND_PENDING;
  CommIoRecord* none = nullptr;
  if (!ch.pending_send.compare_exchange_strong(none, record))
    return fail(ERR_MULTIPLE_WRITE_REQUESTS_CHANNEL);
  if (hooks.published) hooks.published(c, record);
  if (StoredErrorEnds(ch, ch.pending_send, record, &hold)) return;
  if (ch.owner != pid_)
    return TakeBackAndFail(ch.pending_send, record, ERR_CHANNEL_NOT_ACCESSIBLE_PROCESS, &hold);
  if (ch.type.load() == CHANNEL_LOCAL) return LocalSend(c, record);
  ch.write.fd = ch.fd.load();
  ch.write.data = record->data + record->done;
  ch.write.length = end - record->done;
  ch.write.receive = false;
  ch.write.tag = ch.generation.load();
  if (PumpOfChannel(c).Start(&ch.write) != 0)
    TakeBackAndFail(ch.pending_send, record, ERR_CHANNEL_CLOSED, &hold);
}

void CommLayer::Complete(const Completion& completion) {
  const int32_t c = completion.key;
  if (c < 1 || c > channels_) return;
  CommChannel& ch = channel(c);
  if (completion.tag != ch.generation.load()) return;  // an earlier connection's
  if (completion.spin) return LocalSpin(c);
  if (completion.transfer == nullptr) {
    if (ch.type.load() == CHANNEL_LOCAL) return LocalClientEnded(c);
    ch.pending_os.store(
        IsDisconnectError(completion.error) ? -1 : OsStatus(OSG_TRANSFER, completion.error));
    ch.pending_code.store(IsDisconnectError(completion.error) ? ERR_CHANNEL_CLOSED
                                                              : ERR_ERROR_READING_DATA_NETWORK);
    return;
  }
  if (completion.transfer == &ch.read && ch.read.accept) {
    // Out of descriptors the listener stays ready, and a new accept at once
    // would fail again in a spin: it pauses, and the failure is logged once.
    const bool starved =
        completion.bytes < 0 && (completion.error == EMFILE || completion.error == ENFILE);
    const bool told = starved && accept_starved_.exchange(true);
    if (completion.bytes >= 0) {
      // The pump keeps a successful accept pending.
      accept_starved_.store(false);
      if (c == pipe_listener_.load())
        AdoptPipe(completion.bytes);
      else
        AdoptSocket(completion.bytes);
      return;
    }
    if (!told) {
      CommIoRecord failed;
      failed.kind = IO_ACCEPT;
      failed.result = ERR_ERROR_ASSIGN_CHANNEL_TCP;
      failed.os_status = OsStatus(OSG_ACCEPT, completion.error);
      Deliver(&failed);
    }
    StartAccept(c, starved ? kAcceptPauseMs : 0);
    return;
  }
  const bool receive = completion.transfer == &ch.read;
  if (ch.type.load() == CHANNEL_LOCAL) {
    // Wake-up bytes of the client, or the end of its connection.
    if (!receive) return;
    if (completion.error != 0 || completion.bytes <= 0) return LocalClientEnded(c);
    StartWakeRead(c);
    return LocalCheck(c);
  }
  if (!receive && completion.transfer != &ch.write) return;
  CommIoRecord* record = (receive ? ch.pending_receive : ch.pending_send).exchange(nullptr);
  if (record == nullptr) return;
  if (completion.error != 0 || completion.bytes == 0) {
    // No bytes and no error: the peer has closed.
    if (IsDisconnectError(completion.error)) {
      record->result = ERR_CHANNEL_CLOSED;
      record->os_status = -1;
    } else {
      record->result = receive ? ERR_ERROR_READING_DATA_NETWORK : ERR_ERROR_WRITING_DATA_NETWORK;
      record->os_status = OsStatus(OSG_TRANSFER, completion.error);
    }
  } else {
    record->done += completion.bytes;
    record->result = 0;
  }
  Deliver(record);
}

StatusPair CommLayer::ChannelClose(int32_t c) {
  if (c < 1 || c > channels_) return {ERR_ILLEGAL_CHANNEL_ID_SPECIFIED, -1};
  CommChannel& ch = channel(c);
  if (ch.type.load() == CHANNEL_FREE) return {ERR_CHANNEL_NOT_OPEN, -1};
  ch.opened.store(0);
  if (const int fd = ch.fd.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
  ChannelDrop(c);
  return {0, -1};
}

void CommLayer::ChannelDrop(int32_t c) {
  CommChannel& ch = channel(c);
  {
    // A receive or send starting now finishes its start first; one after
    // this finds the channel closed.
    std::lock_guard<std::mutex> hold(ch.start_lock);
    ch.opened.store(0);
    int32_t open = 0;
    if (!ch.comm_closed.compare_exchange_strong(open, 1)) return;
    if (const int fd = ch.fd.load(); fd >= 0) PumpOfChannel(c).Dissociate(fd);
  }
  if (char* const b = ch.buffer.load(); ch.type.load() == CHANNEL_LOCAL && b != nullptr) {
    local::Word(b, local::CB_STATE).store(local::CB_CLOSING);
    local::Word(b, local::CB_SERVER_CLOSED).store(1);
    // A thread spinning on the channel leaves it.
    if (local::Word(b, local::CB_SERVER_WAKE).exchange(local::SERVER_PIPE_MODE) ==
        local::SERVER_SLEEPING)
      local::FutexWake(reinterpret_cast<int32_t*>(b + local::CB_SERVER_WAKE));
  }
  if (ch.close_count.fetch_add(1) + 1 == 2) {
    FreeChannel(c);
    return;
  }
  // The request side still owns the channel: what it left pending fails.
  for (auto* slot : {&ch.pending_receive, &ch.pending_send}) {
    if (CommIoRecord* record = slot->exchange(nullptr)) Fail(record, ERR_CHANNEL_CLOSED, -1);
  }
}

bool CommLayer::ShutDownConnection(int32_t c, int32_t generation) {
  if (c < 1 || c > channels_) return false;
  CommChannel& ch = channel(c);
  // Under the start lock the socket cannot be dropped (and closed, its
  // descriptor taken by another connection) between the look and the
  // shutdown.
  std::lock_guard<std::mutex> hold(ch.start_lock);
  if (ch.type.load() != CHANNEL_SOCKET || ch.generation.load() != generation ||
      ch.opened.load() == 0 || ch.comm_closed.load() != 0)
    return false;
  const int fd = ch.fd.load();
  return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

StatusPair CommLayer::ChannelRelease(int32_t c) {
  if (c < 1 || c > channels_) return {ERR_ILLEGAL_CHANNEL_ID_SPECIFIED, -1};
  if (channel(c).type.load() == CHANNEL_FREE) return {ERR_CHANNEL_NOT_OPEN, -1};
  CountClose(c);
  return {0, -1};
}

void CommLayer::CountClose(int32_t c) {
  if (channel(c).close_count.fetch_add(1) + 1 == 2) FreeChannel(c);
}

CommChannelInfo CommLayer::ChannelInfo(int32_t id) {
  CommChannelInfo info;
  if (id == -666) {
    info.type = 5;
    info.local = true;
    if (gethostname(info.node, sizeof info.node - 1) == 0)
      info.node_length = static_cast<int32_t>(std::strlen(info.node));
    const std::string user = AccountName(geteuid());
    info.user_length =
        static_cast<int32_t>(std::min({user.find(' '), user.size(), sizeof info.user - 1}));
    std::memcpy(info.user, user.data(), static_cast<size_t>(info.user_length));
    return info;
  }
  const int32_t c = id & 16383;
  if (c < 1 || c > channels_) return info;
  const CommChannel& ch = channel(c);
  const int32_t type = ch.type.load();
  if (type == CHANNEL_LOCAL || type == CHANNEL_PIPE) {
    const std::string user = ch.user.Get();
    info.user_length = static_cast<int32_t>(std::min(user.size(), sizeof info.user - 1));
    std::memcpy(info.user, user.data(), static_cast<size_t>(info.user_length));
  }
  if (type == CHANNEL_LOCAL) {
    info.type = CHANNEL_LOCAL;
    info.local = true;
    info.max_send = info.max_receive = ch.buffer_size.load() - local::CB_HEADER_BYTES;
    info.node_length = std::snprintf(info.node, sizeof info.node, "%08X",
                                     static_cast<uint32_t>(ch.client_pid.load()));
    return info;
  }
  if (!IsStreamChannel(type)) return info;
  info.type = type;
  if (info.type == CHANNEL_PIPE) info.local = true;
  const std::string node = ch.node.Get();
  info.node_length = static_cast<int32_t>(std::min(node.size(), sizeof info.node - 1));
  std::memcpy(info.node, node.data(), static_cast<size_t>(info.node_length));
  return info;
}

void CommLayer::Stop() {
  for (size_t t = 1; t < pumps_.size(); ++t) pumps_[t]->Stop();
  if (pipe_bound_.exchange(false)) unlink(pipe_path_.c_str());
}
