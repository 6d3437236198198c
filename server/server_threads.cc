// Server thread creation, the thread entry, and the thread bodies.
#include "server/server_threads.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "dk/background_threads.h"
#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/os_status.h"
#include "server/control_area.h"
#include "server/control_thread.h"
#include "server/kernel_glue.h"
#include "server/kernel_scheduler.h"
#include "server/request_queue.h"
#include "server/server_abort.h"
#include "server/server_channel.h"
#include "server/status_report.h"
#include "server/thread_priorities.h"

namespace {

thread_local ThreadDescriptor* t_descriptor = nullptr;

// Ends of threads, for the stop's waits, and threads that have attached,
// for the start's.
std::mutex g_end_mutex;
std::condition_variable g_ended;
int32_t g_ready = 0;

// One pass of a request thread: the next channel key (n > 0 channel n
// has work, -n close channel n, 0 only look at the server's state) run on
// this thread. On the completion road a finished transfer goes to the
// channel layer, whose event handler runs the channel's key here.
void ServeOneKey(ServerContext* ctx, ThreadDescriptor* d) {
  if (ctx->port == nullptr) {
    int32_t key = 0;
    RqGet(ctx->storage, ctx->rq_area, d->ordinal, &key);
    ProcessChannelKey(d, key);
    return;
  }
  Completion completion;
  int32_t channel = 0;
  switch (WaitCompletion(*ctx->port, &completion, &channel)) {
    case WAIT_SCHEDULE:
      ProcessChannelKey(d, channel);
      return;
    case WAIT_TRANSFER:
      if (ctx->comm != nullptr) ctx->comm->Complete(completion);
      return;
    default:
      ProcessChannelKey(d, 0);
      return;
  }
}

void ServerThreadStart(ThreadDescriptor* d) {
  t_descriptor = d;
  try {
    const StatusPair st = ApplyThreadPriority(d->priority);
    // Linux refuses a higher priority without privilege: the thread runs at
    // the one it has.
    if (st.rc != 0) ServerLogStatus(st, SEV_WARNING, 0, "", ServerCtx()->database);
    d->function(d);
  } catch (const ServerException& e) {
    ServerThreadAborted(SERVER_EXCEPTION_CODE, e.reason());
  } catch (const std::exception&) {
    ServerThreadAborted(CXX_EXCEPTION_CODE, 0);
  }
  {
    std::lock_guard<std::mutex> lock(g_end_mutex);
    d->ended.store(true);
  }
  g_ended.notify_all();
}

// Binds the thread to its ENQ/DEQ entry: a failure ends the server.
void Attach(ThreadDescriptor* d) {
  ServerContext* ctx = ServerCtx();
  if (enqdeq_attach(ctx->enqdeq_area.data(), d->slot) != 0)
    ReportFatalCode(ERR_ERROR_ATTACHING_THREAD_ENQDEQ, ctx->database);
}

// The thread has attached (to ENQ/DEQ and, where it must, to the kernel).
void MarkReady() {
  {
    std::lock_guard<std::mutex> lock(g_end_mutex);
    ++g_ready;
  }
  g_ended.notify_all();
}

void GiveThreadsEnded() {
  ServerContext* ctx = ServerCtx();
  enqdeq_give(&sqlpool_word(ctx->storage, ctx->threads_ended_lock));
}

// Test seam: request thread 1 does not end at the stop, as one held by a
// request that never returns.
bool HeldByTest(const ThreadDescriptor* d) {
  const char* hold = std::getenv("HARBOUND_TEST_HOLD_REQUEST");
  return hold != nullptr && *hold != '\0' && d->ordinal == 1;
}

}  // namespace

StatusPair CreateServerThread(ThreadDescriptor* d) {
  try {
    d->handle = std::thread(ServerThreadStart, d);
  } catch (const std::system_error& e) {
    return {ERR_NOT_START_DATABASE_SERVER,
            make_os_status(OS_CLASS_WINDOWS, win_call::CreateThread, e.code().value())};
  }
  return {0, -1};
}

void SetThreadPriorityByKind(ThreadDescriptor* d, const ServerParameters& p) {
  switch (d->kind) {
    case THREAD_REQUEST:
    case THREAD_SHUTDOWN:
      d->priority = ThreadPriorityValue(p.text(PRM_REQUEST_PRIORITY));
      break;
    case THREAD_BACKGROUND:
      d->priority = ThreadPriorityValue(p.text(PRM_BACKGROUND_PRIORITY));
      break;
    case THREAD_COMMUNICATION:
    case THREAD_NOTIFY:
    case 5:
    case THREAD_MAIN:
      d->priority = ThreadPriorityValue(p.text(PRM_COMM_PRIORITY));
      break;
    default:
      d->priority = 0;
  }
}

ThreadDescriptor* CurrentDescriptor() {
  return t_descriptor;
}

bool WaitThreadsEnded(std::initializer_list<int32_t> kinds, std::chrono::milliseconds limit) {
  ServerContext* ctx = ServerCtx();
  auto all_ended = [&] {
    for (int32_t slot = 1; slot <= ctx->thread_slots.load(); ++slot) {
      const ThreadDescriptor& d = ctx->threads[slot];
      for (int32_t kind : kinds)
        if (d.kind == kind && d.handle.joinable() && !d.ended.load()) return false;
    }
    return true;
  };
  std::unique_lock<std::mutex> lock(g_end_mutex);
  return g_ended.wait_for(lock, limit, all_ended);
}

bool WaitThreadsReady(int32_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_end_mutex);
  return g_ended.wait_for(lock, limit, [count] { return g_ready >= count; });
}

void JoinServerThreads(bool all) {
  ServerContext* ctx = ServerCtx();
  for (int32_t slot = 1; slot <= ctx->thread_slots.load(); ++slot) {
    ThreadDescriptor& d = ctx->threads[slot];
    if (d.handle.joinable() && (all || d.ended.load())) d.handle.join();
  }
}

void WakeRequestThreadsAtStop() {
  ServerContext* ctx = ServerCtx();
  // A request thread spinning on a local channel leaves it first.
  if (ctx->comm != nullptr) ctx->comm->EndSpinMode();
  if (ctx->port != nullptr) {
    WakeRequestThreads(*ctx->port, ctx->request_threads);
    return;
  }
  // The area holds 2C + 5 keys; a full one empties as the request threads
  // take their keys, so a refused wake-up is tried again, for a second at
  // most (a thread held by a request is the stop watcher's to judge).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (int32_t i = 0; i < ctx->request_threads; ++i) {
    while (RqPut(ctx->storage, ctx->rq_area, 0) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ServeChannelKeys(ThreadDescriptor* d) {
  ServerContext* ctx = ServerCtx();
  while (ServerState() == ZCS_RUNNING) ServeOneKey(ctx, d);
}

void WakeWaitingThreads() {
  ServerContext* ctx = ServerCtx();
  if (ctx->comm != nullptr) ctx->comm->Stop();
  for (int32_t slot = 1; slot <= ctx->thread_slots.load(); ++slot) {
    ThreadDescriptor& d = ctx->threads[slot];
    if (d.kind == THREAD_NOTIFY || d.kind == THREAD_COMMUNICATION) d.wake.set();
  }
  ZcsSignalRequest();  // the control thread waits on the area's request event
}

void RequestThread(ThreadDescriptor* d) {
  ServerContext* ctx = ServerCtx();
  Attach(d);
  d->operations.store(0);
  int32_t status = 0;
  KernelAttachThread(ctx->storage, &status);
  if (status != 0) ReportFatalCode(status, ctx->database);
  MarkReady();
  d->state.store(RQT_IDLE);
  ServeChannelKeys(d);
  if (HeldByTest(d)) {
    for (;;) pause();
  }
  d->state.store(RQT_QUIT);
  KernelFreeThread(ctx->storage, &status);
  GiveThreadsEnded();
}

void BackgroundThread(ThreadDescriptor* d) {
  Attach(d);
  MarkReady();
  DKSSD1();
}

void ControlThread(ThreadDescriptor* d) {
  Attach(d);
  MarkReady();
  while (ServerState() == ZCS_RUNNING) {
    ZcsWaitRequest();
    if (ServerState() == ZCS_RUNNING) ServeControlRequests();
  }
  GiveThreadsEnded();
}

void SchedulerThread(ThreadDescriptor* d) {
  ServerContext* ctx = ServerCtx();
  Attach(d);
  MarkReady();
  std::vector<int32_t> numbers, chas, held;
  while (ServerState() == ZCS_RUNNING) {
    // The requests running now: each one's channel block is held for the
    // step, so that it cannot be freed under the scheduler's marks.
    numbers.clear(), chas.clear(), held.clear();
    // The request threads were made before this thread (their descriptors
    // are complete); the ones made after it are not request threads.
    for (int32_t slot = 1; ctx->channels != nullptr && slot < d->slot; ++slot) {
      const ThreadDescriptor& r = ctx->threads[slot];
      const int32_t c = r.channel.load();
      if (r.kind != THREAD_REQUEST || r.state.load() != RQT_PROCESSING || c < 1 ||
          c > ctx->counts.channels)
        continue;
      ServerChannel& sc = ctx->channels[static_cast<size_t>(c)];
      const int32_t cha = EnterRunning(sc);
      held.push_back(c);
      if (cha == 0 || (sc.flags.load() & CHF_RUNNING) == 0) continue;
      chas.push_back(cha);
      numbers.push_back(
          std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, cha + CHA_REQNO)).load());
    }
    int32_t sleep_ms = 0;
    const int32_t result =
        KernelSchedulerStep(ctx->storage, &sleep_ms, -1, static_cast<int32_t>(chas.size()),
                            numbers.data(), chas.data());
    for (int32_t c : held) LeaveRunning(ctx->channels[static_cast<size_t>(c)]);
    d->operations.fetch_add(1);
    // The stop ends the sleep; with fewer connections than request threads
    // the next connection's handshake (or the stop) gives the wake lock.
    ctx->stop_event.wait_for(std::chrono::milliseconds(sleep_ms));
    if (result == 1 && ServerState() == ZCS_RUNNING)
      enqdeq_take(&sqlpool_word(ctx->storage, ctx->scheduler_wake_lock));
  }
  // An abort ends the process with every thread where it waits; only a
  // stop waits for the threads to end (and gives the wake lock).
  if (ServerState() == ZCS_ABORTED) {
    for (;;) enqdeq_take(&sqlpool_word(ctx->storage, ctx->scheduler_wake_lock));
  }
  GiveThreadsEnded();
}

void CommThread(ThreadDescriptor* d) {
  ServerContext* ctx = ServerCtx();
  ctx->comm_thread = d;
  Attach(d);
  MarkReady();
  // The thread's pump: every socket of its channels, until the stop.
  if (ctx->comm != nullptr && ServerState() == ZCS_RUNNING) ctx->comm->pump(d->ordinal).Run();
}

void IoThread(ThreadDescriptor*) {}
