// The server process's context: one per process, made at start and reached
// through ServerCtx(). It holds the parameter block, the counts of channels
// and threads, the thread table, the ENQ/DEQ area, the start level and the
// blocks the start took from the kernel word storage (the request queue's
// area and two locks).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_event.h"
#include "server/comm_channel.h"
#include "server/completion_port.h"
#include "server/server_channel.h"
#include "server/server_parameters.h"

// Thread kinds.
inline constexpr int32_t THREAD_REQUEST = 1;
inline constexpr int32_t THREAD_BACKGROUND = 2;
inline constexpr int32_t THREAD_COMMUNICATION = 3;
inline constexpr int32_t THREAD_NOTIFY = 4;
inline constexpr int32_t THREAD_MAIN = 6;
inline constexpr int32_t THREAD_SHUTDOWN = 7;
inline constexpr int32_t THREAD_SCHEDULER = 8;
inline constexpr int32_t THREAD_IO = 9;

// Request thread states.
inline constexpr int32_t RQT_INIT = 0;
inline constexpr int32_t RQT_IDLE = 1;
inline constexpr int32_t RQT_QUIT = 7;

// ENQ/DEQ indexes of the process's own threads: the main thread, the stop
// thread and the abort thread.
inline constexpr int32_t ENQDEQ_MAIN_THREAD = 1;
inline constexpr int32_t ENQDEQ_STOP_THREAD = 2;
inline constexpr int32_t ENQDEQ_ABORT_THREAD = 3;

// Start levels (what UndoServerStart has to take down).
inline constexpr int32_t LEVEL_NONE = 0;
inline constexpr int32_t LEVEL_STORAGE = 1;
inline constexpr int32_t LEVEL_THREAD_BLOCKS = 2;
inline constexpr int32_t LEVEL_RUNNING = 3;

struct ThreadDescriptor;
using ServerThreadFunction = void (*)(ThreadDescriptor*);

struct ThreadDescriptor {
  int32_t slot = 0;
  int32_t kind = 0;
  int32_t ordinal = 0;
  std::atomic<int32_t> operations{0};
  std::atomic<int32_t> state{RQT_INIT};
  std::atomic<int32_t> channel{0};  // the channel a request thread is running a key of
  ServerThreadFunction function = nullptr;
  std::thread handle;
  int32_t priority = 0;  // 0 leaves it as it is
  std::atomic<bool> ended{false};
  ThreadEvent wake;  // the thread's own wake-up (control and communication threads)
};

// A manual-reset event that any thread may wait on, with or without a time
// limit.
class ManualEvent {
 public:
  void set();
  void reset();
  void wait();
  // False when the time ran out first.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The counts a start computes: channels C = max(Users, 8) + 4;
// communication threads T = 1 on the completion-queue road, else C / 31 + 1;
// server threads N = T + R + B + 6.
struct ThreadCounts {
  int32_t channels = 0, comm_threads = 0, threads = 0;
};
ThreadCounts ComputeThreadCounts(int32_t users, int32_t request, int32_t background,
                                 bool completion_queue);
// The ENQ/DEQ index of the local storage's serving thread, after every
// server thread's: the accepts it delivers queue their channels under the
// area's locks, and a wait there needs an index of its own.
constexpr int32_t LocalStorageEnqdeqIndex(const ThreadCounts& counts) {
  return counts.threads + 1;
}

// The communication thread (1..comm_threads) that serves channel c on the
// communication-thread road: ((c - 1) mod T) + 1.
constexpr int32_t CommThreadOfChannel(int32_t channel, int32_t comm_threads) {
  return (channel - 1) % comm_threads + 1;
}

struct ServerContext {
  std::atomic<int32_t> abort_flag{0};
  ManualEvent stop_event;
  ServerParameters parameters;
  std::string database;
  std::string home;
  ThreadCounts counts;
  int32_t request_threads = 0, background_threads = 0;
  // Descriptors 1..N + 5 (index 0 unused); a descriptor never moves, since
  // threads hold it.
  std::unique_ptr<ThreadDescriptor[]> threads;
  int32_t thread_capacity = 0;  // N + 6 descriptors, index 0 unused
  std::atomic<int32_t> thread_slots{0};
  std::vector<int32_t> enqdeq_area;
  int32_t* storage = nullptr;  // the kernel word storage
  int32_t rq_area = 0;         // word index of the request queue's block
  int32_t threads_ended_lock = 0, scheduler_wake_lock = 0;  // 16-byte blocks
  std::atomic<int32_t> start_level{LEVEL_NONE};
  // Storage indexes of USECOUNT, ST_REQUESTS, ST_SPLIT_TRANSFERS,
  // ST_COMMUNICATIONS, ST_WAKE_USER_COUNT, ST_REQUEST_THREADS_ACTIVE.
  int32_t counters[6] = {};
  void* dump_reserve = nullptr;
  int32_t dump_reserve_size = 0;
  std::atomic<int32_t> operator_cancels{0}, last_cancelled{0};
  std::atomic<ThreadDescriptor*> comm_thread{nullptr};
  // The completion road's port (null on the communication-thread road,
  // whose request threads take keys from the RQ area).
  std::unique_ptr<CompletionPort> port;
  // The channel layer (its pumps: the port's one, or one a communication
  // thread) and the connections of channels 1..C (index 0 unused).
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<ServerChannel[]> channels;

  // A new descriptor of `kind` in the next slot; nullptr when the table is
  // full.
  ThreadDescriptor* AddDescriptor(int32_t kind, int32_t ordinal, ServerThreadFunction function);
};

// The process's context (nullptr before the start and after the end).
ServerContext* ServerCtx();
void SetServerCtx(ServerContext* context);

// The server's state as the control area holds it.
int32_t ServerState();
