// The completion road: an in-process completion port (a FIFO of
// completions with the post and wait of an I/O completion port) and the
// socket pump, which plays the system's part for the port's sockets: one
// epoll over every associated socket, the pending transfers moved by
// non-blocking recv and send, one completion per finished transfer. The
// request threads waiting on the port take turns at the pump's epoll
// themselves: the one whose turn it is moves the transfer of the socket it
// finds ready and takes that completion itself, so a request crosses no
// thread between its arrival and its reply. The communication thread takes
// the turn only while no request thread is idle. The channel layer starts
// transfers and takes their completions.
#pragma once

#include <sys/epoll.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/status.h"
#include "platform/thread_event.h"

// One completion. Keys: the channel number for a transfer of a socket
// associated with it, -channel for a channel posted to the request
// threads, 0 for the stop's wake-up.
struct SocketTransfer;
class SocketPump;
struct Completion {
  int32_t key = 0;
  // Bytes moved (0 with no error: the peer closed); an accept's new socket;
  // a post's channel key (n work, -n close; 0 for PostChannel's n).
  int32_t bytes = 0;
  SocketTransfer* transfer = nullptr;  // the transfer finished, null for a post
  int32_t error = 0;                   // errno of a failed transfer, 0 none
  int32_t tag = 0;                     // the transfer's tag when it started
  bool spin = false;                   // a spin-mode wake-up of the local channel `key`
};

// Waiters sleep each on a wait of its own and are woken last come, first
// served, as a system's completion port wakes its threads: the thread that
// went idle last is the one whose stack and processor are still warm, and
// under a light load one thread serves every completion.
//
// With a pump attached, one thread at a time has the turn at its epoll: a
// waiter that finds no completion and the turn free takes it and waits on
// the epoll; once it has a socket's completion (or a post's) it passes the
// turn on to the waiter that went idle last, or, with none idle, to the
// pump's own thread (the communication thread), which gives it back as
// soon as a waiter is idle again. So a cancel message, an accept or a
// slow client's bytes are always read while every request thread runs.
class CompletionPort {
 public:
  void Post(const Completion& completion);
  // The oldest completion; sleeps while there is none, or waits on the
  // pump's epoll in its turn.
  Completion Wait();
  size_t Pending();
  // The threads asleep in Wait.
  size_t Waiting();
  // Posts without waking a waiter when the calling thread has waited on
  // this port before, so that it takes the completion itself at its next
  // wait (a request thread finishing its work); otherwise as Post.
  void PostToSelf(const Completion& completion);

  // The pump whose epoll the waiters take turns at (null: none). The
  // pump's thread has the turn first.
  void AttachPump(SocketPump* pump);
  // The pump's thread: sleeps until the turn is its own; false once the
  // pump stops.
  bool AwaitPumpTurn();
  // The pump's thread after a round: the turn goes to the waiter that went
  // idle last, if one is idle.
  void EndPumpRound();
  // The pump stops: its thread leaves AwaitPumpTurn, no waiter takes the
  // turn again.
  void StopPump();

 private:
  struct Waiter {
    ThreadEvent wake;
    bool woken = false;  // under the port's lock: a post took it off the idle list
    bool turn = false;   // under the port's lock: its turn at the pump's epoll
  };
  // Who has the turn at the pump's epoll: nobody (no pump, or it has
  // stopped), a waiter (the one whose `turn` is set), or the pump's thread.
  enum class Turn { kFree, kWaiter, kPump };
  // Under the lock: the waiter a post or a passed turn wakes (null none).
  Waiter* PopIdle();
  // Under the lock: the turn of the waiter that had it goes on; the
  // waiter (or the pump's) to wake once the lock is let go.
  Waiter* PassTurn();
  std::mutex mutex_;
  std::deque<Completion> completions_;
  std::vector<Waiter*> idle_;  // the waiters asleep, the last one to wake first
  // Each waiting thread's waiter, kept for the port's life: a post wakes
  // its waiter after letting go of the lock, and the waiter may have left.
  std::map<std::thread::id, Waiter> waiters_;
  SocketPump* pump_ = nullptr;
  Turn turn_ = Turn::kFree;
  bool pump_stopped_ = false;
  Waiter pump_waiter_;  // the pump's thread's, waiting for its turn
};

// One direction of a socket's I/O, owned by the channel layer until its
// completion arrives. A receive finishes with whatever bytes one recv
// gives (at most `length`), a send once all `length` bytes are sent.
// An accept (a receive with `accept`) completes once for each accepted
// non-blocking socket and stays pending; a failed accept finishes it.
struct SocketTransfer {
  int fd = -1;
  char* data = nullptr;
  int32_t length = 0;
  bool receive = true;
  bool accept = false;
  int32_t tag = 0;   // the owner's mark, copied into the completion
  int32_t done = 0;  // the pump's count of bytes moved so far
};

class SocketPump {
 public:
  using Delivery = std::function<void(const Completion&)>;
  // Completions go to the port, or to `deliver` on the pump's own thread
  // (called with no lock of the pump held, so it may start transfers).
  explicit SocketPump(CompletionPort* port);
  explicit SocketPump(Delivery deliver);
  ~SocketPump();
  // The epoll and its wake eventfd: 0, or the errno of the failed call.
  int Init();
  SocketPump(const SocketPump&) = delete;
  SocketPump& operator=(const SocketPump&) = delete;

  // Adds a non-blocking socket with its completion key and tag; 0 or
  // errno. A socket that fails or hangs up while no transfer is pending is
  // reported once (a completion without transfer, the error, the socket's
  // tag) and left out of the wait until its next transfer starts.
  int Associate(int fd, int32_t key, int32_t tag = 0);
  // Takes the socket out; a transfer still pending on it never completes.
  // A send a starting thread is moving is waited for first, so that the
  // socket may be closed once this returns.
  void Dissociate(int fd);
  // Starts a transfer on an associated socket: 0, or -21020 (a receive
  // pending already), -21021 (a send pending already), -1 (not associated).
  // A send is tried at once on the calling thread: what one non-blocking
  // send moves goes out without a round of the pump, and a send finished
  // so is posted to the port (PostToSelf) as the pump would post it, or,
  // on a pump that delivers itself, delivered on the pump's thread ahead
  // of its next round's completions; the rest is the pump's.
  int32_t Start(SocketTransfer* transfer);
  // A receive started by the pump `after_ms` milliseconds from now; the
  // socket is out of the wait meanwhile (a transfer pending on it then, or
  // the socket taken out, drops the late start).
  void StartLater(SocketTransfer* transfer, int after_ms);
  // The thread body: serves every ready socket of a round from a rotating
  // start, until Stop; on a port's pump only in its turns.
  void Run();
  void Stop();
  // A port's waiter in its turn: one wait on the epoll, one ready socket
  // served. True with that socket's first completion in *completion (the
  // others are posted); false when the wait ended for a post, a late
  // start, the pump's stop or nothing.
  bool PollOne(Completion* completion);
  // Ends the wait of whoever is in the epoll now (its wake eventfd).
  void Interrupt();

 private:
  struct Socket {
    int32_t key = 0, tag = 0;
    SocketTransfer* receive = nullptr;
    SocketTransfer* send = nullptr;
    bool idle_failed = false;  // out of the wait after an idle failure
    bool sending = false;      // a starting thread moves the send's first bytes
    uint32_t armed = 0;        // the interest the epoll holds (0 once a one-shot event fired)
  };
  // The send's first try on the starting thread.
  int32_t StartSend(SocketTransfer* transfer);
  // Moves what the socket's pending transfers can move now and adds the
  // finished ones to `done`. Called with mutex_ held.
  void Serve(int fd, Socket& socket, uint32_t events, std::vector<Completion>& done);
  void Rearm(int fd, Socket& socket);
  void Wake();
  // A round of the pump's own thread: waits (bounded by the late starts)
  // and serves every ready socket, its completions added to `done`; false
  // once stopped.
  bool Round(std::vector<Completion>& done, int* timeout);
  // Serves a socket the epoll reported; called with mutex_ held.
  void Ready(const epoll_event& event, std::vector<Completion>& done);
  // Starts the late receives now due; the milliseconds to the next one
  // (-1 none). Called with mutex_ held.
  int StartDue();
  struct LateStart {
    std::chrono::steady_clock::time_point due;
    SocketTransfer* transfer;
  };
  std::vector<LateStart> late_;

  Delivery deliver_;
  CompletionPort* port_ = nullptr;  // the port the completions go to, if any
  // A port's pump arms each socket for one event (EPOLLONESHOT): the
  // thread that gets it is the only one to serve it, and a socket whose
  // transfer is done needs no call to take its interest away.
  bool one_shot_ = false;
  int epoll_ = -1, wake_ = -1;
  std::mutex mutex_;
  std::condition_variable sent_;  // a starting thread's send has ended
  std::map<int, Socket> sockets_;
  std::vector<Completion> finished_;  // sends finished by their starting threads
  bool stopping_ = false;
  uint32_t rotation_ = 0;
};

// The process's completion road, on a port made at start.
// A scheduling of `channel`: key -channel. {0, -1} (a post does not fail here).
StatusPair PostChannel(CompletionPort& port, int32_t channel);
// A channel key (n work, -n close) for a request thread: key -|n|.
void PostChannelKey(CompletionPort& port, int32_t key);
// The stop: `request_threads` wake-ups of key 0.
StatusPair WakeRequestThreads(CompletionPort& port, int32_t request_threads);

// What one wait of a request thread gave.
inline constexpr int32_t WAIT_STOP = 0;      // key 0: return without work
inline constexpr int32_t WAIT_SCHEDULE = 1;  // a channel posted: its key in *channel
// A transfer finished, or an idle socket failed (no transfer): *completion.
inline constexpr int32_t WAIT_TRANSFER = 2;
int32_t WaitCompletion(CompletionPort& port, Completion* completion, int32_t* channel);
