// Request processing between the channel layer and the kernel's request
// entry: each channel's connection state (ServerChannel), the event
// handler the channel layer calls for every completed receive, send and
// accept, the flags that decide when a channel goes to a request thread,
// and the runs of a channel key on a request thread (accept, close,
// request).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/error_numbers.h"
#include "server/comm_channel.h"

struct ThreadDescriptor;

// Channel flags.
inline constexpr int32_t CHF_RECEIVE = 1;   // "r" receive posted
inline constexpr int32_t CHF_SEND = 2;      // "w" send posted
inline constexpr int32_t CHF_AFTER = 4;     // "s" queue once the send is done
inline constexpr int32_t CHF_QUEUED = 8;    // "q" queued for a request thread
inline constexpr int32_t CHF_RUNNING = 16;  // "p" being processed
inline constexpr int32_t CHF_CLOSING = 32;  // "c" closing

// Request thread states beyond Init, Idle and Quit.
inline constexpr int32_t RQT_PREPARING = 2;
inline constexpr int32_t RQT_PROCESSING = 3;
inline constexpr int32_t RQT_WRITING = 4;
inline constexpr int32_t RQT_ACCEPT = 5;
inline constexpr int32_t RQT_CLOSE = 6;
inline constexpr int32_t RQT_RESCHEDULE = 8;

// Sizes and limits of request buffers.
inline constexpr int32_t REQUEST_BUFFER_BYTES = 17000;
inline constexpr int32_t REQUEST_MAX_BYTES = 10000000;
inline constexpr int32_t REQUEST_NUMBER_LAST = 1000000000;
// The longest handshake that is waited for; a longer one is taken with the
// bytes received.
inline constexpr int32_t HANDSHAKE_WAIT_BYTES = 999;

// The request number after `n`: 1 after 1,000,000,000 (0 is the handshake).
constexpr int32_t NextRequestNumber(int32_t n) {
  return n >= REQUEST_NUMBER_LAST ? 1 : n + 1;
}

// One channel's connection. Words the event handler and a request thread
// both touch are atomic; the rest pass from one to the other with the
// channel key (the queue or the port orders them).
struct ServerChannel {
  int32_t cha = 0;  // the kernel channel block; 0 none
  // Channel + 16384 x connection generation; the control thread's cancel
  // reads it while the handshake raises it.
  std::atomic<int32_t> id{0};
  CommIoRecord record[2];                   // record i receives into buffer i
  int32_t buffer[2] = {};                   // storage indexes of the buffers; 0 none
  int32_t size[2] = {};                     // their sizes in bytes
  int32_t request_length[2] = {};           // length of the request a record holds
  std::atomic<int32_t> request_number{-1};  // -1 not connected, 0 handshake, then 1, 2, ...
  std::atomic<int32_t> receive_record{-1};  // the record that receives next; -1 not connected
  std::atomic<int32_t> request_record{-1};  // the record of the request queued last
  int32_t running_record = -1;              // the record of the request being run
  int32_t handshake_result = 0;             // negative: close after the reply
  std::atomic<int32_t> flags{0};
  std::atomic<int32_t> cancels{0};  // cancel messages seen
  int32_t requeues = 0;             // of the current request (non-zero: resumed)
  int32_t requeues_total = 0;
  int32_t skip_length = 0;  // a request being skipped (no storage for it); 0 none
  int32_t skip_seen = 0;    // its bytes seen so far
  int32_t skipped = 0;      // requests skipped
  bool counted = false;     // counted in the control area's connected users
  // The kernel channel block while DSPMD4 runs a request (0 otherwise), and
  // the cancels looking at it: the request thread waits for them before it
  // lets the channel close, so a cancel never lands in a freed block.
  std::atomic<int32_t> running_cha{0};
  std::atomic<int32_t> cancelling{0};
  // The connection's deadline clock (steady milliseconds; 0 none): from
  // its accept until a request of it leaves a session logged in, then from
  // the last bytes of a request begun and not yet whole. The channel watch
  // shuts a TCP/IP connection down whose clock passed LoginTimeout.
  std::atomic<int64_t> waiting_since_ms{0};
  std::atomic<bool> logged_in{false};
  std::atomic<int32_t> comm_generation{0};  // the comm channel's connection when accepted

  // The entry of a new connection: nothing held, not connected.
  void Reset();
};

// The channel watch: every second, each TCP/IP connection that has not
// logged in within `limit_ms` of its accept, or has left a request half
// sent for as long, is shut down. Started once the server runs, ended
// (joined) at its stop.
void StartChannelWatch(int32_t limit_ms);
void StopChannelWatch();
// One look of the watch at `now_ms`: the connections shut down.
int32_t CloseOverdueConnections(int64_t now_ms, int32_t limit_ms);
// The watch's clock: steady milliseconds.
int64_t ChannelClockMs();

// The kernel channel block of the request DSPMD4 runs on `sc`, 0 when
// none: the block stays allocated until LeaveRunning (the request thread
// waits for it before the channel may close).
inline int32_t EnterRunning(ServerChannel& sc) {
  sc.cancelling.fetch_add(1);
  return sc.running_cha.load();
}
inline void LeaveRunning(ServerChannel& sc) {
  sc.cancelling.fetch_sub(1);
}

// The stop's cancel: every request DSPMD4 is running, and every request
// queued for a request thread, is cancelled (REQNO_CANCEL), so that the
// request threads end soon.
void CancelRunningRequests();

// The event handler installed into the channel layer.
void ChannelEventHandler(CommIoRecord* record);

// The flags' one change: keeps `keep`, sets `set`, and with `want_queue`
// asks for the channel to be queued (at once, or once its send is done).
// Returns the bits changed, with "c" whenever the channel is closing; the
// caller queues the channel only when the result has "q" and stops when it
// has "c". The first change to "c" closes the channel (logging a failure
// other than a lost connection), cancels a running request, and queues
// the close key once nothing else is left.
int32_t ChannelSetFlags(CommIoRecord* record, int32_t keep, int32_t set, bool want_queue);

// Runs one channel key (n > 0: accept or a request; n < 0: close) on the
// calling request thread.
void ProcessChannelKey(ThreadDescriptor* d, int32_t key);

// Gives a channel key to the request threads: on the completion road run
// at once on the calling request thread (posted to the port when the
// thread is already running a key), else put into the RQ area.
void QueueChannel(int32_t key, int32_t word = 0);
// A request that asked to run again later: its channel is posted to the
// port (no reply is sent), or put into the RQ area. 0, or 1 when it could
// not be queued (logged with severity 2).
int32_t RequeueViaPort(int32_t channel, int32_t word = 0);

// The request buffer of `record` (buffer `index` of `sc`) made to hold
// `length` bytes, keeping the bytes received: 0, -21136 (longer than
// 10,000,000 bytes) or -11002 (no storage).
int32_t GrowRequestBuffer(CommIoRecord* record, ServerChannel& sc, int32_t index, int32_t length);
