// Fatal signals and thread exceptions into the server's abort, on a thread
// of its own; the restart through wendlix.
#include "server/server_abort.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/os_status.h"
#include "server/control_area.h"
#include "server/registry_access.h"
#include "server/server_context.h"
#include "server/server_dump.h"
#include "server/server_parameters.h"
#include "server/shell_helpers.h"
#include "server/status_report.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int32_t kLineRoom = 200;
constexpr int32_t kQuit = 0;  // a record that ends the abort thread
constexpr size_t kAltStackBytes = 64 * 1024;

// One abort handed to the abort thread; one write of it is atomic (well
// below PIPE_BUF).
struct AbortRecord {
  int32_t code;
  int32_t reason;
  char line[kLineRoom];
};
static_assert(sizeof(AbortRecord) < 512);

std::atomic<int> g_pipe_write{-1};
// The abort thread itself: a fault there cannot be handed to it.
std::atomic<pthread_t> g_abort_thread_id{};
std::atomic<bool> g_abort_thread_running{false};
int g_pipe_read = -1;
std::thread g_abort_thread;
std::string g_server_abort_database;
std::atomic<bool> g_handler_installed{false};
std::chrono::steady_clock::time_point g_started = std::chrono::steady_clock::now();
bool g_restarted = false;

struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack t_alt_stack;

// Appends text and a hexadecimal number to a buffer without the library:
// the signal handler's only formatting.
struct LineWriter {
  char* out;
  int32_t room;
  int32_t length = 0;
  void Put(const char* text) {
    for (; *text != '\0' && length < room - 1; ++text) out[length++] = *text;
  }
  void Hex(uint64_t v) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v != 0);
    while (n < 8) digits[n++] = '0';
    Put("0x");
    while (n > 0 && length < room - 1) out[length++] = digits[--n];
  }
  int32_t Finish() {
    out[length] = '\0';
    return length;
  }
};

void FatalSignal(int signal, siginfo_t* info, void* context) {
  const int fd = g_pipe_write.load();
  // A signal another process sent (kill) interrupted nothing that cannot go
  // on: the system may hand it to any thread, the abort thread too.
  const bool sent = info != nullptr && info->si_code == SI_USER;
  if (fd < 0 || (!sent && g_abort_thread_running.load() &&
                 pthread_equal(g_abort_thread_id.load(), pthread_self()))) {
    // No abort thread to hand it to: the system's default.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
  const uint64_t instruction = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  // A fault the kernel raised has an address; a signal another process sent
  // has none.
  const bool fault = info != nullptr && info->si_code > 0;
  const uint64_t address = fault ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  const bool written = fault && uc && (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
  AbortRecord r{};
  r.code = signal;
  FatalSignalLine(r.line, kLineRoom, signal, instruction, address, written);
  const ssize_t n = write(fd, &r, sizeof r);
  (void)n;
  // The abort thread ends the process. A sent signal's thread goes back to
  // its work: it may hold a lock the abort's output and dump take (under
  // TSan a signal waits for the thread's next library call, often a mutex's),
  // or be the abort thread, whose read then takes the record. A fault's
  // thread stays where it is.
  if (sent) return;
  for (;;) pause();
}

// AbortServer: the first abort goes on, later ones end their thread (here:
// are passed over). The dump is asked for and its outcome logged.
bool AbortServer() {
  ServerContext* ctx = ServerCtx();
  int32_t expected = 0;
  if (ctx != nullptr && !ctx->abort_flag.compare_exchange_strong(expected, 1)) return false;
  ZcsWord(ZCS_STATE).store(ZCS_ABORTED);
  if (ctx != nullptr) {
    FreeDumpReserve(ctx->dump_reserve);
    ctx->dump_reserve = nullptr;
  }
  StatusPair dump;
  char text[256] = {};
  ServerDump(&dump, text, -1);
  // The message names the dump's directory in its place for the parameter.
  if (dump.rc == 0)
    ReportChannelError("", {ERR_DATABASE_SERVER_HALTED_DUMP, -1}, SEV_ALERT, 0, text,
                       g_server_abort_database);
  else
    ReportChannelError(text, {ERR_DATABASE_SERVER_HALTED_FAILED, dump.os_status}, SEV_ALERT, 0, "",
                       g_server_abort_database);
  return true;
}

// Starts wendlix for the database unless this process was itself a
// restart less than a minute ago.
void Restart() {
  const auto age = std::chrono::steady_clock::now() - g_started;
  if (g_restarted && age < std::chrono::seconds(kRestartQuietSeconds)) {
    LogText("Zavor SQL server for database " + g_server_abort_database + " failed again within " +
                std::to_string(kRestartQuietSeconds) +
                " seconds of its restart; it is not restarted",
            SEV_ERROR);
    return;
  }
  std::string folder = InstallPath();
  if (folder.empty()) folder = ProgramFolder();
  const std::string program = folder + "wendlix";
  if (StartProgram(program, {g_server_abort_database}) < 0) {
    ReportChannelError(program,
                       {ERR_ERROR_STARTING_DATABASE_SERVER,
                        os_status_from_errno(OS_CLASS_WINDOWS, win_call::CreateProcess)},
                       SEV_ERROR, 0, "", g_server_abort_database);
  }
}

// The abort path for one record; returns only when another abort went
// first (the record is then passed over).
void RunAbort(const AbortRecord& r) {
  if (r.code != SERVER_EXCEPTION_CODE && r.line[0] != '\0') {
    StatusPair st;
    char line[kLineRoom + 1];
    std::memcpy(line, r.line, kLineRoom);
    line[kLineRoom] = '\0';
    WriteServerOutput(&st, SEV_ERROR, line, -1);
  }
  const int32_t remembered = ZcsWord(ZCS_STATE).load();
  ZcsWord(ZCS_DUMP_REQUEST).store(-1);
  if (g_handler_installed.load() && !AbortServer()) return;
  if (AutoRestartSwitch() != 0 && remembered != ZCS_STARTING) Restart();
  const bool signalled = r.code > 0 && r.code < 64 && r.code != SERVER_EXCEPTION_CODE;
  // The process ends with every thread where it stands (a faulted one
  // paused, others ended on seeing the abort): nothing is joined, as at
  // the end after a stop that left a thread running. std::_Exit, not
  // _exit: the thread sanitizer's _exit runs its end-of-process checks,
  // which take a thread ended at the abort for a leak and make the status
  // its own.
  std::_Exit(signalled ? 128 + r.code : 1);
}

void AbortThread() {
  g_abort_thread_id.store(pthread_self());
  g_abort_thread_running.store(true);
  PrepareSignalStack();
  for (;;) {
    AbortRecord r{};
    size_t got = 0;
    while (got < sizeof r) {
      const ssize_t n = read(g_pipe_read, reinterpret_cast<char*>(&r) + got, sizeof r - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    if (r.code == kQuit) return;
    RunAbort(r);
  }
}

}  // namespace

int32_t FatalSignalLine(char* out, int32_t room, int signal, uint64_t instruction, uint64_t address,
                        bool written) {
  LineWriter w{out, room};
  if (signal == SIGSEGV) {
    w.Put("The instruction at ");
    w.Hex(instruction);
    w.Put(" referenced memory at ");
    w.Hex(address);
    w.Put(". The memory could not be ");
    w.Put(written ? "written." : "read.");
  } else {
    w.Put("The exception ");
    w.Hex(static_cast<uint32_t>(signal));
    w.Put(" occurred in the database server at location ");
    w.Hex(instruction);
    w.Put(".");
  }
  return w.Finish();
}

void NoteProcessStart() {
  g_started = std::chrono::steady_clock::now();
  const char* mark = std::getenv(kRestartMark);
  g_restarted = mark != nullptr && *mark != '\0';
}

void StartAbortWatcher(const std::string& database) {
  if (g_abort_thread.joinable()) return;
  g_server_abort_database = database;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  g_pipe_read = fds[0];
  g_pipe_write.store(fds[1]);
  g_abort_thread = std::thread(AbortThread);
}

void StopAbortWatcher() {
  const int fd = g_pipe_write.exchange(-1);
  if (fd < 0) return;
  AbortRecord r{};
  r.code = kQuit;
  if (write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
    // Closing the pipe ends the thread's read as well.
  }
  close(fd);
  if (g_abort_thread.joinable()) g_abort_thread.join();
  close(g_pipe_read);
  g_pipe_read = -1;
}

void InstallAbortHandler() {
  struct sigaction action {};
  action.sa_sigaction = FatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
  g_handler_installed.store(true);
  PrepareSignalStack();
}

bool AbortHandlerInstalled() {
  return g_handler_installed.load();
}

void PrepareSignalStack() {
  if (t_alt_stack.memory != nullptr) return;
  void* memory = std::malloc(kAltStackBytes);
  if (memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  t_alt_stack.memory = memory;
}

void ServerThreadAborted(int32_t code, int32_t reason) {
  const int fd = g_pipe_write.load();
  if (fd < 0) return;
  AbortRecord r{};
  r.code = code;
  r.reason = reason;
  if (code != SERVER_EXCEPTION_CODE)
    FatalSignalLine(r.line, kLineRoom, static_cast<int>(code), 0, 0, false);
  const ssize_t n = write(fd, &r, sizeof r);
  (void)n;
}
