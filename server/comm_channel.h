// The channel layer: a fixed table of channels 1..C, each a TCP/IP client
// socket (type 1) or the TCP/IP listener (type 7), on which the server
// starts a receive or a send by handing over an I/O record; the layer
// completes it later and passes it to the one event handler the server
// installed. The sockets are moved by socket pumps (epoll over
// non-blocking sockets): on the completion road one pump whose completions
// go to the completion port and reach the event handler on the request
// thread that takes them; on the communication-thread road one pump a
// communication thread, which runs the event handler itself. The layer
// holds no lock of its own: a channel's words change by compare-and-swap.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/status.h"
#include "server/completion_port.h"

// Channel types.
inline constexpr int32_t CHANNEL_FREE = 0;
inline constexpr int32_t CHANNEL_SOCKET = 1;
inline constexpr int32_t CHANNEL_LOCAL = 3;
inline constexpr int32_t CHANNEL_PIPE = 4;
inline constexpr int32_t CHANNEL_SOCKET_LISTENER = 7;
inline constexpr int32_t CHANNEL_PIPE_LISTENER = 8;

// The channels whose connection is a stream socket: TCP/IP clients and
// named-pipe clients (Unix-domain sockets).
constexpr bool IsStreamChannel(int32_t type) {
  return type == CHANNEL_SOCKET || type == CHANNEL_PIPE;
}

// Event kinds of an I/O record.
inline constexpr int32_t IO_READ = 1;
inline constexpr int32_t IO_WRITE = 2;
inline constexpr int32_t IO_ACCEPT = 3;
inline constexpr int32_t IO_CANCEL = 4;
inline constexpr int32_t IO_SCHED = 5;

// Results of a record while its transfer is pending.
inline constexpr int32_t IO_RECEIVE_PENDING = 3;
inline constexpr int32_t IO_SEND_PENDING = 2;

// Communication codes.
// How long the listener waits out of the wait after an accept found the
// process (or the system) out of descriptors.
inline constexpr int kAcceptPauseMs = 100;

// OS status groups of the calls that fail here.
inline constexpr int32_t OSG_SOCKET = 0x4001;
inline constexpr int32_t OSG_BIND = 0x4003;
inline constexpr int32_t OSG_ACCEPT = 0x4004;
inline constexpr int32_t OSG_LISTEN = 0x4005;
inline constexpr int32_t OSG_PEER_NAME = 0x400A;
inline constexpr int32_t OSG_SOCKET_OPTION = 0x4011;
inline constexpr int32_t OSG_SERVICE = 0x4012;
inline constexpr int32_t OSG_CREATE_PIPE = 0x601F;
inline constexpr int32_t OSG_READ = 0x6022;
inline constexpr int32_t OSG_WRITE = 0x6023;
inline constexpr int32_t OSG_TRANSFER = 0x602A;
inline constexpr int32_t OSG_ASSOCIATE = 0x6050;

// {group << 16 | the error's low 16 bits}.
constexpr int32_t OsStatus(int32_t group, int error) {
  return static_cast<int32_t>((static_cast<uint32_t>(group) << 16) |
                              (static_cast<uint32_t>(error) & 0xFFFF));
}

// One direction of a connection's I/O, owned by the caller (the server
// keeps two a connection), handed to the layer by ChannelReceive or
// ChannelSend and given back through the event handler.
struct CommIoRecord {
  char* data = nullptr;  // the buffer
  int32_t kind = 0;      // IO_READ ... IO_SCHED
  int32_t capacity = 0;  // bytes the buffer holds
  int32_t to_send = 0;   // bytes of a send
  int32_t done = 0;      // bytes received into, or sent from, the buffer so far
  int32_t channel = 0;
  int32_t result = 0;  // IO_RECEIVE_PENDING, IO_SEND_PENDING, 0 done, negative an error
  int32_t os_status = -1;
  int32_t caller = 0;  // the caller's word
};

// `IsDisconnectError`: the errors that mean the peer is gone (end of file,
// ECONNRESET, EPIPE, ENOTCONN).
bool IsDisconnectError(int error);

// A name a channel carries (its peer's address or user): the dumps and
// `ChannelInfo` read it while the channel may be taken again for another
// peer, so its bytes are relaxed atomics (a reader may see a name half
// old, half new, never undefined behaviour). Always NUL-ended within N.
template <size_t N>
struct ChannelText {
  std::atomic<char> bytes[N] = {};
  void Set(const char* text) {
    size_t n = 0;
    for (; text != nullptr && n + 1 < N && text[n] != '\0'; ++n)
      bytes[n].store(text[n], std::memory_order_relaxed);
    bytes[n].store('\0', std::memory_order_relaxed);
  }
  std::string Get() const {
    std::string text;
    for (size_t n = 0; n + 1 < N; ++n) {
      const char c = bytes[n].load(std::memory_order_relaxed);
      if (c == '\0') break;
      text.push_back(c);
    }
    return text;
  }
};

// Who a new channel's peer is: written into the channel before it is
// published (its type set), so that whoever finds the channel in use finds
// its peer too.
struct ChannelPeer {
  int fd = -1;                // the connection (-1: none yet)
  const char* node = "";      // a TCP/IP peer's address, dotted
  const char* user = "";      // a Unix-domain peer's user name, upper case
  pid_t pid = 0;              // a local client's process
  int32_t buffer_index = -1;  // a local client's buffer, its address and size
  char* buffer = nullptr;
  int32_t buffer_size = 0;
};

struct CommChannel {
  std::atomic<int32_t> type{CHANNEL_FREE};
  std::atomic<int32_t> opened{0};  // 1 while allocated (claimed 0 -> 1)
  std::atomic<int> fd{-1};         // the socket; closed when the channel is freed
  // An error found while no record was pending: the next receive or send
  // completes with it at once.
  std::atomic<int32_t> pending_code{0};
  std::atomic<int32_t> pending_os{-1};
  std::atomic<int32_t> close_count{2};  // the second close frees the channel
  std::atomic<int32_t> comm_closed{0};  // dropped from its pump
  std::atomic<int32_t> generation{0};   // raised at every allocation
  std::atomic<CommIoRecord*> pending_receive{nullptr};
  std::atomic<CommIoRecord*> pending_send{nullptr};
  SocketTransfer read, write;  // the transfers the pump moves
  int32_t owner = 0;           // the server's process id
  ChannelText<64> node;        // the peer's IPv4 address, dotted
  ChannelText<33> user;        // a pipe's or local client's user name, upper case
  // A local channel (type 3): its client buffer in the local storage (fd
  // is the client's doorbell connection, on which its wake-ups come and
  // the server's go), the bytes of the data area copied so far, the
  // pending send's piece waiting for the client to take it, and the lock
  // of the buffer check (deliveries are made outside it).
  // The words the dumps read too are atomic.
  std::atomic<int32_t> buffer_index{-1};
  // Loaded once by each user: a release clears it while others may look
  // (the storage stays mapped until the process's stop).
  std::atomic<char*> buffer{nullptr};
  std::atomic<int32_t> buffer_size{0};
  std::atomic<pid_t> client_pid{0};
  std::atomic<int32_t> read_progress{0};  // changed under check_lock
  bool send_piece_out = false;
  // Spin-mode wake-ups posted for the channel and not yet ended (the
  // buffer's word 32 shows it; the client may write anything there, so
  // the release never goes by that word).
  std::atomic<int32_t> spin_wakeups{0};
  std::mutex check_lock;
  // A stream's receive or send holds it from its look at `opened` to its
  // pump's start; the close's drop holds it to take the socket out of the
  // pump (comm_channel.cc). No delivery is made under it.
  std::mutex start_lock;
  char wake_bytes[16] = {};
};

class CommLayer {
 public:
  using EventHandler = void (*)(CommIoRecord* record);

  CommLayer() = default;
  ~CommLayer();
  CommLayer(const CommLayer&) = delete;
  CommLayer& operator=(const CommLayer&) = delete;

  // `CommInit`: C channels of type 0 (close count 2), the pumps (one
  // posting to `port` when it is given, else `comm_threads` delivering on
  // their own threads). {0, -1}, or {-21041, OS status}.
  StatusPair Init(EventHandler handler, int32_t channels, int32_t comm_threads,
                  CompletionPort* port);

  int32_t channels() const { return channels_; }
  int32_t comm_threads() const { return static_cast<int32_t>(pumps_.size()) - 1; }
  CommChannel& channel(int32_t c) { return table_[static_cast<size_t>(c)]; }
  // The pump of communication thread t (1..T).
  SocketPump& pump(int32_t t) { return *pumps_[static_cast<size_t>(t)]; }
  SocketPump& PumpOfChannel(int32_t c);

  // A channel of `type` claimed (its generation raised) with its peer
  // written before its type is, or -1 when none is free; FreeChannel makes
  // it type 0 again and closes its socket.
  int32_t AllocChannel(int32_t type, const ChannelPeer& peer = {});
  void FreeChannel(int32_t c);
  int32_t connected() const { return connected_.load(); }

  // Start a record's transfer; it comes back through the event handler
  // (at once for a refusal or a stored error).
  void ChannelReceive(CommIoRecord* record);
  void ChannelSend(CommIoRecord* record);
  // The server's close: the socket shut down and dropped from its pump at
  // once (this layer's communication side), counting one close.
  StatusPair ChannelClose(int32_t c);
  // The request side has finished with the channel: one close.
  StatusPair ChannelRelease(int32_t c);
  // A TCP/IP channel still of connection `generation` shut down (its
  // pending receive ends as a hang-up does, and the request side closes
  // it); false when the channel holds another connection or none now.
  bool ShutDownConnection(int32_t c, int32_t generation);

  // A completion the pump of the channel's road gave: the pending record
  // of its direction gets the bytes (or the error) and goes to the event
  // handler; a completion of a transfer no longer pending, or of an
  // earlier connection of the channel, is dropped. A listener's accept
  // adopts the new socket.
  // A pump's report of a failure on an idle socket (no transfer given)
  // is kept as the channel's pending error.
  void Complete(const Completion& completion);

  // The TCP/IP listener: -1 none, else its channel.
  int32_t listener() const { return listener_.load(); }
  // `TcpListen` with a TCPPort text (an empty one becomes "1360"), bound
  // to the IPv4 `address` (empty or "*": every local address).
  StatusPair TcpListen(std::string* port_text, const std::string& address = "");
  // `AdoptSocket`: a socket accepted on the listener (or handed over) as a
  // type 1 channel; the accept event goes to the event handler either way.
  void AdoptSocket(int fd);
  // The port the listener is bound to (host order), 0 without one.
  int32_t ListenerPort() const;

  // The named-pipe listener: -1 none, else its channel (type 8).
  int32_t pipe_listener() const { return pipe_listener_.load(); }
  // `PipeListen` with a NamedPipe value: nothing for "<Disabled>"; else a
  // Unix-domain socket "<run directory>/pipe/<name>" (the database's name
  // for "<Database Name>") whose connections the pump accepts and adopts.
  // {0, -1}, -21001, -21046 with an OS status, -21024.
  StatusPair PipeListen(const std::string& value, const std::string& database);
  // `AdoptPipe`: a connection accepted on the pipe listener as a type 4
  // channel, its user the peer's user name; the accept event goes to the
  // event handler either way.
  void AdoptPipe(int fd);
  const std::string& pipe_path() const { return pipe_path_; }

  // `AdoptLocal`: a local client that connected (one-shot 71) as a type 3
  // channel over client buffer `k` (`bytes` long at `buffer`), its doorbell
  // connection `bell` the channel's; the channel, or -1 when none is free
  // (the caller keeps the buffer and the connection then). The accept
  // event goes to the event handler.
  int32_t AdoptLocal(int bell, int32_t k, char* buffer, int32_t bytes, pid_t pid);
  // Gives a local channel's client buffer back when the channel is freed.
  void SetLocalBufferRelease(void (*release)(int32_t k)) { release_local_ = release; }
  // The completion road's spin threshold (R - 1 of R request threads):
  // while fewer channels than that are connected, a request thread stays
  // with each busy local channel (spin mode); with more, local channels
  // wake the server by their doorbell (pipe mode).
  void SetSpinThreshold(int32_t request_threads);
  // The stop: spin mode ends for good, every spinning thread leaves.
  void EndSpinMode();
  int32_t spin_threshold() const { return spin_threshold_.load(); }
  // Spin mode is on: fewer channels connected than the threshold.
  bool spin_mode() const {
    const int32_t threshold = spin_threshold_.load();
    return threshold > 0 && connected_.load() < threshold;
  }
  // Local clients whose doorbell connection ended while their channel was
  // still open (the client went away without the server closing it).
  int32_t local_cleanups() const { return local_cleanups_.load(); }

  // `comm_channel_info` for a channel id (the channel in its low 14 bits):
  // a TCP/IP client's type 1, sizes 0 and the peer's address as node; a
  // local client's sizes, pid ("%08X") and user; a pipe client's user; id
  // -666 the process itself (local, the computer's name, its user as the
  // system spells it, up to the first blank, type 5); zeros for any other
  // channel.
  CommChannelInfo ChannelInfo(int32_t id);

  // Ends the pumps' threads.
  void Stop();

  // Points where a test holds a thread to force an interleaving; empty in
  // the server.
  struct Hooks {
    // A receive's or send's record just published on channel `c`, before
    // the channel's stored error is looked at.
    std::function<void(int32_t c, CommIoRecord* record)> published;
    // A spin-mode wake-up of channel `c` just taken off its count.
    std::function<void(int32_t c)> spin_wakeup_taken;
    // Channel `c` just published (its type set) by its allocation.
    std::function<void(int32_t c)> channel_published;
  };
  Hooks hooks;

 private:
  void Deliver(CommIoRecord* record) { handler_(record); }
  // An accepted connection `fd` on its new channel `c` counted, handed to
  // the channel's pump and its accept event delivered; when the pump takes
  // it not, the event carries `refused` and the OS status, the channel
  // freed.
  void DeliverAccepted(int32_t c, int fd, int32_t refused, CommIoRecord* accepted);
  void Fail(CommIoRecord* record, int32_t code, int32_t os_status);
  // An error the channel stored while idle, for the record just published
  // in `slot`: true when there was one (the record failed with it if this
  // thread took it back, else the error kept for the next transfer).
  bool StoredErrorEnds(CommChannel& ch, std::atomic<CommIoRecord*>& slot, CommIoRecord* record,
                       std::unique_lock<std::mutex>* hold = nullptr);
  // Fails `record` with `code` if it is still in `slot` (taken out here);
  // a thread that took it first completes it.
  void TakeBackAndFail(std::atomic<CommIoRecord*>& slot, CommIoRecord* record, int32_t code,
                       std::unique_lock<std::mutex>* hold = nullptr);
  // Lets go of a start lock `hold` owns (null: none) before a delivery.
  static void Unlock(std::unique_lock<std::mutex>* hold);
  // The communication side's close: out of the pump, pending records
  // completed with -21036 unless it is the second close.
  void ChannelDrop(int32_t c);
  void CountClose(int32_t c);
  // `after_ms` > 0: the listener waits out of the pump's wait that long
  // first (the process is out of descriptors).
  void StartAccept(int32_t c, int after_ms = 0);
  // The local buffer check of a type 3 channel: a request written by the
  // client goes into the pending receive, the next piece of a pending
  // send into the buffer, a cancel asked for is delivered.
  void LocalCheck(int32_t c);
  // A send on a type 3 channel: the next piece into the data area.
  void LocalSend(int32_t c, CommIoRecord* record);
  // The one-byte wake-up read on a local channel's doorbell connection.
  void StartWakeRead(int32_t c);
  // A local channel's doorbell connection ended or failed: the client is
  // gone.
  void LocalClientEnded(int32_t c);
  // `ConnectCount`: the connected channels change by n; spin mode goes on
  // below the threshold (each local channel in pipe mode posted to a
  // request thread once) and off above it.
  void ConnectCount(int32_t n);
  void SpinOn();
  void SpinOff();
  // A spin-mode wake-up on the request thread that took it.
  void LocalSpin(int32_t c);
  // A spin-mode wake-up of channel `c` (buffer `b`) ended: the last one of
  // a channel freed meanwhile releases it.
  void EndSpinWakeup(int32_t c, char* b);
  // Frees the entry whatever is left of it (FreeChannel's work, which a
  // local channel still held by a spinning thread leaves to that thread).
  void ReleaseChannel(int32_t c);

  EventHandler handler_ = nullptr;
  int32_t channels_ = 0;
  std::unique_ptr<CommChannel[]> table_;
  std::vector<std::unique_ptr<SocketPump>> pumps_;  // index 0 unused
  std::atomic<int32_t> last_{0};
  std::atomic<int32_t> connected_{0};
  std::atomic<int32_t> listener_{-1};
  std::atomic<int32_t> pipe_listener_{-1};
  // Written once at the start, before the other threads exist, and read
  // by them (the dumps) until the process ends: the stop removes the file
  // but leaves the name, and `pipe_bound_` tells whether the file is ours.
  std::string pipe_path_;
  std::atomic<bool> pipe_bound_{false};
  void (*release_local_)(int32_t k) = nullptr;
  CompletionPort* port_ = nullptr;
  // Set at the start and zeroed by the stop while channels connect and close.
  std::atomic<int32_t> spin_threshold_{0};
  std::atomic<int32_t> spinners_{0};  // request threads in LocalSpin
  std::mutex spin_switch_;            // ConnectCount's switch, EndSpinMode
  std::atomic<int32_t> local_cleanups_{0};
  // Accepts fail for want of descriptors: logged at the first failure
  // only, until an accept succeeds again.
  std::atomic<bool> accept_starved_{false};
  int32_t pid_ = 0;
};

// The port of a TCP service text: a number 1..65535, else the service of
// that name ("tcp"); -21005 with OS group 0x4012 when there is none. An
// empty text is replaced by "1360".
StatusPair ServicePort(std::string* text, int32_t* port);
// The user name of a Unix-domain socket's peer (SO_PEERCRED), upper case,
// at most 32 characters; empty when it cannot be read.
std::string PeerUserName(int fd);
// A parameter text against a keyword ("<Disabled>", ...), without regard
// to case.
bool SameNoCase(const std::string& a, const char* b);
