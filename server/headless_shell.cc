// harbound's headless shell and its message loop.
#include "server/headless_shell.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/messages.h"
#include "server/control_area.h"
#include "server/database_entry.h"
#include "server/registry_access.h"
#include "server/run_directory.h"
#include "server/server_abort.h"
#include "server/server_context.h"
#include "server/server_output.h"
#include "server/server_start.h"
#include "server/server_stop.h"
#include "server/server_threads.h"
#include "server/status_report.h"

namespace {

// The window's messages the shell serves.
constexpr int kMessageStop = 0x800B;
constexpr int kMessageClose = 0x800E;

constexpr uint32_t kMsgStartupDisabled = 0xC0000450;
constexpr uint32_t kMsgRemote = 0xC00003E8;
constexpr uint32_t kMsgLogNotOpened = 0x8000042D;

std::mutex g_mailbox_mutex;
std::condition_variable g_mailbox_posted;
std::deque<int> g_mailbox;

void Post(int message) {
  {
    std::lock_guard<std::mutex> lock(g_mailbox_mutex);
    g_mailbox.push_back(message);
  }
  g_mailbox_posted.notify_one();
}

int Take() {
  std::unique_lock<std::mutex> lock(g_mailbox_mutex);
  g_mailbox_posted.wait(lock, [] { return !g_mailbox.empty(); });
  const int message = g_mailbox.front();
  g_mailbox.pop_front();
  return message;
}

// A hang-up (the terminal that started the server closed) and a quit
// stop the server as SIGTERM does: a clean stop, so that the next start
// runs no checks of an unclean one.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// Turns the stop signals into the stop message; a signal that comes
// during the start waits in the mailbox until the server runs.
class SignalThread {
 public:
  void Start() {
    thread_ = std::thread([this] {
      const sigset_t set = StopSignals();
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (ending_.load()) return;
        Post(kMessageStop);
      }
    });
  }
  void Stop() {
    if (!thread_.joinable()) return;
    ending_.store(true);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> ending_{false};
};

// Steps 8 and 9 of the shell: the installation's folder, then the home
// directory, made current; the log file is opened only in the home, so that
// a database without one leaves no file anywhere.
void EnterHome(const std::string& name) {
  const std::string install = InstallPath();
  if (!install.empty() && chdir(install.c_str()) != 0) {
    // The home directory decides; the installation's folder is only a start.
  }
  std::string home;
  if (DatabaseHomeDir(name, &home) != 0 || SetHomeDirectoryCurrent(name) != 0) return;
  if (!OpenServerLogFile(home + "/ZAVOR.LOG")) {
    msg_os_error(MSG_TITLE_WARNING, kMsgLogNotOpened, "CreateFile", nullptr, nullptr);
  }
}

// The database dialog of a shell with a window: without exactly one name,
// the usage and the databases this machine can start (those that are not
// remote definitions).
void PrintUsage() {
  std::string names;
  for (const std::string& name : ListDatabases())
    if (!IsRemoteDatabase(name)) names += " " + name;
  std::fprintf(stderr, "usage: harbound DATABASE\nlocal databases:%s\n",
               names.empty() ? " (none)" : names.c_str());
}

// Ends the process at once after a stop that left a thread running (a
// request thread that did not end in time): nothing can be joined.
[[noreturn]] void EndNow(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

// Whether a thread of the server's table was made and not joined.
bool ServerThreadLeft() {
  const ServerContext* ctx = ServerCtx();
  if (ctx == nullptr) return false;
  for (int32_t slot = 1; slot <= ctx->thread_slots.load(); ++slot)
    if (ctx->threads[slot].handle.joinable()) return true;
  return false;
}

}  // namespace

int HarboundMain(int argc, char** argv) {
  NoteProcessStart();
  InstallServerOutput();
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Output to a reader that went away must not end the server.
  signal(SIGPIPE, SIG_IGN);
  PrepareSignalStack();

  StatusPair st;
  std::string name;
  if (!ParseServerArgs(&st, &name, argc, argv)) {
    ServerLogStatus(st, SEV_ERROR, 0, "", "");
    if (argc != 2) PrintUsage();
    return 1;
  }
  // A name the registry does not know is refused before its lock and
  // control area are made: nothing of it is left in the run directory.
  if (!UsableDatabaseFileName(name) || !IsRegisteredDatabase(name)) {
    ReportChannelError("Failed to open SQLHOSTS registry key for database " + name,
                       {ERR_ERROR_GETTING_DATABASE_SERVER, -1}, SEV_ERROR, 0, "", name);
    return 1;
  }
  DatabaseLock lock;
  std::string error;
  switch (lock.Take(name, 0, &error)) {
    case DatabaseLock::kTaken:
      break;
    case DatabaseLock::kBusy:
      ServerLogStatus({ERR_SERVER_DATABASE_ALREADY_STARTED, -1}, SEV_ERROR, 0, "", name);
      return 1;
    case DatabaseLock::kFailed:
      ReportChannelError(error, {ERR_ERROR_STARTING_DATABASE_SERVER, -1}, SEV_ERROR, 0, "", name);
      return 1;
  }
  // The control area is shared once the lock is held: whatever a killed
  // server of the database left was removed with the lock's taking.
  if (const StatusPair st = ZcsCreate(name); st.rc != 0) {
    ServerLogStatus(st, SEV_ERROR, 0, "", name);
    return 1;
  }
  SignalThread signals;
  signals.Start();
  EnterHome(name);

  int32_t rc = 0;
  if (IsStartDisabled(name)) {
    msg_text(MSG_TITLE_FATAL, kMsgStartupDisabled, name.c_str());
    rc = -1;
  } else if (IsRemoteDatabase(name)) {
    msg_text(MSG_TITLE_FATAL, kMsgRemote, name.c_str());
    rc = -1;
  } else {
    const char* args[] = {argc > 0 ? argv[0] : "harbound", name.c_str()};
    rc = ServerStartMain(2, args);
  }
  if (rc != 0 && rc != 1) {
    if (rc != ERR_SERVER_DATABASE_ALREADY_STARTED) ZcsWord(ZCS_STATE).store(ZCS_NONE);
    // A failed start stops and joins the threads it made; one that did not
    // end in time may still run, and then nothing is freed.
    if (ServerThreadLeft()) EndNow(1);
    signals.Stop();
    StopAbortWatcher();
    EndServerContext();
    ZcsRelease();
    OpenServerLogFile("");
    return 1;
  }
  ZcsWord(ZCS_LOGIN_MODE).store(0);
  std::atomic<int32_t> stopped_with{0};
  StartStopWatcher([&stopped_with](int32_t severity) {
    stopped_with.store(severity);
    Post(kMessageClose);
  });
  for (;;) {
    const int message = Take();
    if (message == kMessageStop) RequestServerStop();
    if (message == kMessageClose) break;
  }
  JoinStopWatcher();
  const int32_t severity = stopped_with.load();
  if (severity == SEV_ERROR) EndNow(1);
  JoinServerThreads(true);
  signals.Stop();
  StopAbortWatcher();
  EndServerContext();
  ZcsRelease();
  OpenServerLogFile("");
  return severity == SEV_INFORMATION ? 0 : 1;
}
