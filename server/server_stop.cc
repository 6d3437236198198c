// The stop request, the stop watcher and the stop thread.
#include "server/server_stop.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "kernel/error_report.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/os_status.h"
#include "server/control_area.h"
#include "server/kernel_glue.h"
#include "server/server_channel.h"
#include "server/server_context.h"
#include "server/server_start.h"
#include "server/server_threads.h"
#include "server/status_report.h"
#include "server/thread_priorities.h"

namespace {

std::thread g_watcher;

std::chrono::milliseconds StopTimeout() {
  const int32_t seconds = ZcsWord(ZCS_STOP_TIMEOUT).load();
  return std::chrono::seconds(seconds > 0 ? seconds : 0);
}

// The part of the stop after the stop event; the severity of "STOPPED".
int32_t EndServer(ServerContext& ctx) {
  const std::chrono::milliseconds limit = StopTimeout();
  StopChannelWatch();
  // Every request and scheduler thread is waited for, however many there
  // are, and the control and communication threads as well: the control
  // thread gives the threads-ended lock at its end, whose block the stop
  // thread frees.
  if (!WaitThreadsEnded({THREAD_REQUEST, THREAD_SCHEDULER, THREAD_NOTIFY, THREAD_COMMUNICATION},
                        limit)) {
    ServerLogStatus({ERR_ERROR_STOPPING_DATABASE_SERVER,
                     make_os_status(OS_CLASS_WINDOWS, win_call::WaitForMultipleObjects, ETIMEDOUT)},
                    SEV_ERROR, 0, "", ctx.database);
    return SEV_ERROR;
  }
  ThreadDescriptor* d = ctx.AddDescriptor(THREAD_SHUTDOWN, 1, StopThread);
  const StatusPair made =
      d != nullptr ? CreateServerThread(d) : StatusPair{ERR_NOT_START_DATABASE_SERVER, -1};
  if (made.rc != 0) {
    UndoServerStart();
    ServerLogStatus(made, SEV_ERROR, 0, "", ctx.database);
    return SEV_ERROR;
  }
  if (!WaitThreadsEnded({THREAD_SHUTDOWN}, limit)) {
    ServerLogStatus({ERR_ERROR_STOPPING_DATABASE_SERVER,
                     make_os_status(OS_CLASS_WINDOWS, win_call::WaitForSingleObject, ETIMEDOUT)},
                    SEV_ERROR, 0, "", ctx.database);
    return SEV_WARNING;
  }
  return SEV_INFORMATION;
}

}  // namespace

void RequestServerStop() {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || ZcsWord(ZCS_STATE).load() != ZCS_RUNNING) return;
  int32_t status = 0;
  KernelSetStopping(ctx->storage, &status);
  ZcsWord(ZCS_STATE).store(ZCS_STOPPING);
  enqdeq_give(&sqlpool_word(ctx->storage, ctx->scheduler_wake_lock));
  WakeRequestThreadsAtStop();
  CancelRunningRequests();
  WakeWaitingThreads();
  ctx->stop_event.set();
}

void StartStopWatcher(std::function<void(int32_t severity)> stopped) {
  g_watcher = std::thread([stopped = std::move(stopped)] {
    ServerContext& ctx = *ServerCtx();
    // The watcher may take the kernel's locks when a stop thread cannot be
    // made and it undoes the start itself.
    enqdeq_attach(ctx.enqdeq_area.data(), ENQDEQ_ABORT_THREAD);
    const StatusPair cls = ApplyPriorityClass(ctx.parameters.text(PRM_PRIORITY_CLASS));
    if (cls.rc != 0) ServerLogStatus(cls, SEV_WARNING, 0, "", ctx.database);
    ctx.stop_event.wait();
    const int32_t severity = EndServer(ctx);
    LogText("Zavor SQL server for database " + ctx.database + " STOPPED", severity);
    ZcsWord(ZCS_CONTROL_REQUEST).store(0);
    ZcsSignalResponse(ZcsWord(ZCS_START_RESPONSE).exchange(0));
    stopped(severity);
  });
}

void JoinStopWatcher() {
  if (g_watcher.joinable()) g_watcher.join();
}

void StopThread(ThreadDescriptor*) {
  ServerContext* ctx = ServerCtx();
  if (enqdeq_attach(ctx->enqdeq_area.data(), ENQDEQ_STOP_THREAD) != 0) {
    LogCode(ERR_ERROR_ATTACHING_THREAD_ENQDEQ, SEV_ERROR, 0, "", ctx->database);
    return;
  }
  UndoServerStart();
}
