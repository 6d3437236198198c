// The server context and its small helpers.
#include "server/server_context.h"

#include <algorithm>

#include "server/control_area.h"

namespace {
// The process-wide context pointer; the release store in SetServerCtx and the acquire load in
// ServerCtx make sure a thread that sees the pointer also sees the fields written before it was
// stored.
std::atomic<ServerContext*> g_context{nullptr};
}  // namespace

void ManualEvent::set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  // The event stays set until reset, so any later wait returns at once; notify_all wakes every
  // thread already waiting.
  changed_.notify_all();
}

void ManualEvent::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

void ManualEvent::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate form waits again after a spurious wake-up and does not block when the event is
  // already set.
  changed_.wait(lock, [this] { return set_; });
}

bool ManualEvent::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Answers the predicate's value when the wait ends, so a set that arrives just as the limit runs
  // out still counts as true.
  return changed_.wait_for(lock, limit, [this] { return set_; });
}

ThreadCounts ComputeThreadCounts(int32_t users, int32_t request, int32_t background,
                                 bool completion_queue) {
  ThreadCounts c;
  // Example: Users 20 gives 24 channels; on the communication-thread road 24 / 31 + 1 = 1 thread,
  // and Users 100 gives 104 channels and 4 threads; with T 4, R 8 and B 3, N = 21.
  c.channels = std::max(users, 8) + 4;
  c.comm_threads = completion_queue ? 1 : c.channels / 31 + 1;
  c.threads = c.comm_threads + request + background + 6;
  return c;
}

ThreadDescriptor* ServerContext::AddDescriptor(int32_t kind, int32_t ordinal,
                                               ServerThreadFunction function) {
  // fetch_add answers the old count, so the first slot is 1 and index 0 stays unused; a full table
  // takes its increment back.
  const int32_t slot = thread_slots.fetch_add(1) + 1;
  if (slot >= thread_capacity) {
    thread_slots.fetch_sub(1);
    return nullptr;
  }
  ThreadDescriptor& d = threads[slot];
  d.slot = slot;
  d.kind = kind;
  d.ordinal = ordinal;
  d.function = function;
  return &d;
}

ServerContext* ServerCtx() {
  return g_context.load(std::memory_order_acquire);
}

void SetServerCtx(ServerContext* context) {
  g_context.store(context, std::memory_order_release);
}

int32_t ServerState() {
  return ZcsWord(ZCS_STATE).load();
}
