// ServerStartMain: the start of the server process, step by step, and its
// undoing by start level.
#include "server/server_start.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "dk/control_area.h"
#include "kernel/error_report.h"
#include "kernel/word_storage.h"
#include "platform/bytes.h"
#include "platform/databank_io.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/os_status.h"
#include "platform/server_clock.h"
#include "platform/sql_limits.h"
#include "request/request_dispatcher.h"
#include "request/sessions/server_start_work.h"
#include "server/control_area.h"
#include "server/database_entry.h"
#include "server/local_storage.h"
#include "server/request_queue.h"
#include "server/server_abort.h"
#include "server/server_channel.h"
#include "server/server_context.h"
#include "server/server_output.h"
#include "server/server_stop.h"
#include "server/server_threads.h"
#include "server/shell_storage.h"
#include "server/start_services.h"
#include "server/status_report.h"

namespace {

constexpr int32_t kLockBytes = 16;
constexpr int32_t kBannerWidth = 72;

std::unique_ptr<ServerContext> g_server_start_context;

int32_t Fail(StatusPair status, const std::string& parameter, const std::string& database) {
  ServerLogStatus(status, SEV_ERROR, 0, parameter, database);
  return status.rc;
}

// A start that failed after the kernel's storage was made.
int32_t FailAndUndo(StatusPair status, const std::string& parameter, const std::string& database) {
  UndoServerStart();
  return Fail(status, parameter, database);
}

void Banner(const ServerContext& ctx, bool unavailable) {
  char version[80];
  int32_t length = 70;
  version_text(3, version, &length);
  const std::string lines[] = {
      std::string(kBannerWidth, '='),
      "Zavor SQL " + std::string(version, static_cast<size_t>(length)),
      "Zavor SQL server for database " + ctx.database + " STARTED at " + ctx.home,
      "The database remains UNAVAILABLE until the errors reported have been fixed by running the "
      "UTIL program"};
  std::string text;
  std::vector<int32_t> items;
  for (int i = 0; i < (unavailable ? 4 : 3); ++i) {
    text += lines[i];
    items.push_back(static_cast<int32_t>(lines[i].size()));
    items.push_back(0);
  }
  items.pop_back();
  StatusPair st;
  DSLogMsg(&st, SEV_INFORMATION, text.data(), nullptr, items.data(),
           static_cast<int32_t>(items.size()));
}

// Test seam: a pause in the start, once the abort handler is in place and
// before the kernel begins, so that a test can signal a starting server.
void PauseForTest() {
  const char* pause = std::getenv("HARBOUND_TEST_START_PAUSE_MS");
  if (pause == nullptr || *pause == '\0') return;
  std::fprintf(stderr, "harbound: start paused for the test\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause)));
}

// Test seam: the stop time-out (control word 30), which only the control
// area's requester could change otherwise.
void StopTimeoutForTest() {
  const char* seconds = std::getenv("HARBOUND_TEST_STOP_TIMEOUT_S");
  if (seconds != nullptr && *seconds != '\0') ZcsWord(ZCS_STOP_TIMEOUT).store(std::atoi(seconds));
}

// Test seam: the n-th thread of the start is refused, as a CreateThread
// that fails (0: none).
int32_t RefusedThreadForTest() {
  const char* n = std::getenv("HARBOUND_TEST_REFUSE_THREAD");
  return n != nullptr && *n != '\0' ? std::atoi(n) : 0;
}

// Step 18: the server's threads, in the order request, background,
// control, scheduler, communication.
StatusPair CreateThreads(ServerContext& ctx) {
  struct Group {
    int32_t kind, count;
    ServerThreadFunction function;
  };
  const Group groups[] = {{THREAD_REQUEST, ctx.request_threads, RequestThread},
                          {THREAD_BACKGROUND, ctx.background_threads, BackgroundThread},
                          {THREAD_NOTIFY, 1, ControlThread},
                          {THREAD_SCHEDULER, 1, SchedulerThread},
                          {THREAD_COMMUNICATION, ctx.counts.comm_threads, CommThread}};
  int32_t made = 0;
  const int32_t refused = RefusedThreadForTest();
  StatusPair st{0, -1};
  for (const Group& g : groups) {
    for (int32_t ordinal = 1; st.rc == 0 && ordinal <= g.count; ++ordinal) {
      ThreadDescriptor* d = ctx.AddDescriptor(g.kind, ordinal, g.function);
      if (d == nullptr) {
        st = {ERR_NOT_START_DATABASE_SERVER, -1};
        break;
      }
      SetThreadPriorityByKind(d, ctx.parameters);
      st = made + 1 == refused ? StatusPair{ERR_NOT_START_DATABASE_SERVER,
                                            make_os_status(OS_CLASS_WINDOWS,
                                                           win_call::CreateThread, EAGAIN)}
                               : CreateServerThread(d);
      if (st.rc == 0) ++made;
    }
  }
  // The server runs once its threads have attached: a stop that came during
  // the start then finds none of them half-way into the kernel (a thread
  // that cannot attach aborts the server). A failed start waits for them
  // too, so that its stop finds each where a stop would.
  WaitThreadsReady(made, std::chrono::seconds(60));
  return st;
}

// A start whose threads could not all be made: the ones made run and use
// the kernel, the RQ area and the locks the undo frees. They are stopped as
// a stop stops them and the request, control, scheduler and communication
// threads joined; the background threads end in the undo's kernel stop and
// are joined after it. False when one did not end within the stop's
// time-out: nothing is freed then, and the process ends at once.
bool StopThreadsMade() {
  RequestServerStop();
  const int32_t seconds = ZcsWord(ZCS_STOP_TIMEOUT).load();
  if (!WaitThreadsEnded({THREAD_REQUEST, THREAD_SCHEDULER, THREAD_NOTIFY, THREAD_COMMUNICATION},
                        std::chrono::seconds(seconds > 0 ? seconds : 0)))
    return false;
  JoinServerThreads(false);
  return true;
}

// Steps 8 to 11: the thread table, the ENQ/DEQ area, the word storage and
// its blocks, the dump reserve and the directories.
StatusPair LayOut(ServerContext& ctx, const int32_t sizes[2]) {
  const int32_t n = ctx.counts.threads;
  ctx.thread_capacity = n + 6;
  ctx.threads = std::make_unique<ThreadDescriptor[]>(static_cast<size_t>(ctx.thread_capacity));
  for (int32_t slot = 1; slot <= 3; ++slot) ctx.AddDescriptor(THREAD_MAIN, slot, nullptr);
  const int32_t indexes = LocalStorageEnqdeqIndex(ctx.counts);
  ctx.enqdeq_area.assign(static_cast<size_t>(enqdeq_size(indexes) / 4 + 1), 0);
  if (enqdeq_init(ctx.enqdeq_area.data(), indexes, nullptr, nullptr, 0) != 0)
    return {ERR_ERROR_INITIATING_ENQ_DEQ, -1};
  if (enqdeq_attach(ctx.enqdeq_area.data(), ENQDEQ_MAIN_THREAD) != 0)
    return {ERR_ERROR_ATTACHING_THREAD_ENQDEQ, -1};
  ctx.storage = CreateWordStorage(ctx.parameters, sizes);
  if (ctx.storage == nullptr) return {ERR_ERROR_CREATING_MEMORY_POOL, -1};
  ShellSetWordStorage(ctx.storage);
  ServerInstallServices(ctx.storage);
  const int64_t rq = RqAreaSize(2 * ctx.counts.channels, ctx.request_threads);
  if (rq > INT32_MAX) return {ERR_NOT_ALLOCATE_SPACE_SQLPOOL, -1};
  DSGetMem(ctx.storage, &ctx.rq_area, static_cast<int32_t>(rq));
  DSGetMem(ctx.storage, &ctx.threads_ended_lock, kLockBytes);
  DSGetMem(ctx.storage, &ctx.scheduler_wake_lock, kLockBytes);
  if (ctx.rq_area == 0 || ctx.threads_ended_lock == 0 || ctx.scheduler_wake_lock == 0)
    return {ERR_NOT_ALLOCATE_SPACE_SQLPOOL, -1};
  RqInit(ctx.storage, ctx.rq_area, 2 * ctx.counts.channels, ctx.request_threads);
  if (ctx.counts.comm_threads == 1 && IsNtFamily()) ctx.port = std::make_unique<CompletionPort>();
  ctx.channels = std::make_unique<ServerChannel[]>(static_cast<size_t>(ctx.counts.channels) + 1);
  for (int32_t c = 1; c <= ctx.counts.channels; ++c) ctx.channels[static_cast<size_t>(c)].Reset();
  ctx.comm = std::make_unique<CommLayer>();
  if (StatusPair st = ctx.comm->Init(ChannelEventHandler, ctx.counts.channels,
                                     ctx.counts.comm_threads, ctx.port.get());
      st.rc != 0)
    return st;
  ctx.comm->SetSpinThreshold(ctx.request_threads);

  ctx.dump_reserve = AllocDumpReserve(&ctx.dump_reserve_size);
  StatusPair st;
  mdr_set_default_path(&st, ctx.home.data(), static_cast<int32_t>(ctx.home.size()));
  if (st.rc != 0) return {ERR_ERROR_SETTING_DEFAULT_DIRECTORY, st.os_status};
  SetHomeDirectoryCurrent(ctx.database);
  return {0, -1};
}

// MemLock 1 locks the databank kernel's area in memory where the system
// lets it; a refusal is logged and the server runs unlocked.
void LockBufferpool(const ServerContext& ctx) {
  if (ctx.parameters[PRM_MEMLOCK] != 1 || Bufferpool() == nullptr) return;
  if (mlock(Bufferpool(), static_cast<size_t>(BufferpoolWords()) * 4) != 0)
    ServerLogStatus({ERR_NOT_LOCK_BUFFERPOOL_MEMORY,
                     os_status_from_errno(OS_CLASS_WINDOWS, win_call::VirtualAlloc)},
                    SEV_WARNING, 0, "", ctx.database);
}

}  // namespace

bool ParseServerArgs(StatusPair* status, std::string* name, int argc, const char* const* argv) {
  if (argc != 2 || argv[1] == nullptr || std::strlen(argv[1]) > kSqlMaxNameBytes) {
    *status = {ERR_ERROR_LOOKING_UP_DATABASE, -1};
    return false;
  }
  std::string n = argv[1];
  // The registry finds "DEMO", "DEMO " and "DEMO\\" alike; the lock file must
  // too, or a second server of the database would pass it.
  while (!n.empty() &&
         (n.back() == ' ' || n.back() == '\t' || n.back() == '\r' || n.back() == '\\'))
    n.pop_back();
  if (n.empty()) {
    *status = {ERR_ERROR_LOOKING_UP_DATABASE, -1};
    return false;
  }
  for (char& c : n) c = static_cast<char>(kUpperCaseTable[static_cast<uint8_t>(c)]);
  *name = n;
  *status = {0, -1};
  return true;
}

int32_t CheckParameterBlock(ServerParameters* block, int32_t sizes[2]) {
  int32_t status = 0;
  DSStartBgWork(&status, &(*block)[PRM_STATUS], sizes);
  return status;
}

int32_t* CreateWordStorage(const ServerParameters& block, const int32_t sizes[2]) {
  const int64_t most = std::max<int64_t>(int64_t{block[PRM_MAX_SQLPOOL]} * 256, sizes[1]);
  int32_t* base = SqlPoolCreate(most, sizes[1]);
  if (base == nullptr) return nullptr;
  int32_t grow = sizes[1];
  DSPoolMem(base, &grow, -1, 0);
  return base;
}

KernelStart KernelStartFor(const ServerParameters& b, const int32_t sizes[2], int32_t* base,
                           const std::string& home, const std::string& database) {
  KernelStart s;
  s.base = base;
  s.home = home;
  s.database = database;
  s.counts[CNT_SIZE] = sizes[0];
  s.counts[CNT_TRANSACTIONS] = b[PRM_ACTTRANS];
  s.counts[CNT_DATABANKS] = b[PRM_DATABANKS];
  s.counts[CNT_TABLES] = b[PRM_TABLES];
  s.pages[PG_2K] = b[PRM_PAGES_2K];
  s.pages[PG_16K] = b[PRM_PAGES_16K];
  s.pages[PG_64K] = b[PRM_PAGES_64K];
  s.threads[THR_REQUEST] = b[PRM_REQUEST_THREADS];
  s.threads[THR_BACKGROUND] = b[PRM_BACKGROUND_THREADS];
  s.threads[THR_IO_SERVERS] = b[PRM_IO_THREADS];
  s.threads[THR_USERS] = b[PRM_USERS];
  s.check_option = b[PRM_DBCHECK];
  s.group_commit_wait_us = b.group_commit_wait_us;
  return s;
}

int32_t ServerStartMain(int argc, const char* const* argv, const MemoryFigures* memory) {
  SetServerOutputMode(OUTPUT_RUNNING);
  StatusPair st;
  std::string name;
  if (!ParseServerArgs(&st, &name, argc, argv)) return Fail(st, "", "");
  ZcsInit(name);
  StopTimeoutForTest();
  ZcsWord(ZCS_STATE).store(ZCS_STARTING);
  SetServerOutputMode(OUTPUT_COLLECTING);

  g_server_start_context = std::make_unique<ServerContext>();
  ServerContext& ctx = *g_server_start_context;
  SetServerCtx(&ctx);
  ctx.database = name;
  const std::string error = ReadServerParameters(&ctx.parameters, name, memory);
  if (!error.empty()) {
    ReportChannelError(error, {ERR_ERROR_GETTING_DATABASE_SERVER, -1}, SEV_ERROR, 0, "", name);
    return ERR_ERROR_GETTING_DATABASE_SERVER;
  }
  int32_t sizes[2] = {};
  if (const int32_t rc = CheckParameterBlock(&ctx.parameters, sizes); rc != 0)
    return Fail({rc, -1}, "", name);
  ZcsWord(ZCS_AREA_ADDRESS).store(0);  // addresses are not kept in words
  ZcsWord(ZCS_STORAGE_ADDRESS).store(0);
  ZcsWord(ZCS_CONTROL_AREA_ADDRESS).store(0);
  ZcsWord(ZCS_STORAGE_SIZE).store(sizes[1]);
  ZcsWord(ZCS_CONTROL_AREA_SIZE).store(sizes[0]);

  ctx.request_threads = ctx.parameters[PRM_REQUEST_THREADS];
  ctx.background_threads = ctx.parameters[PRM_BACKGROUND_THREADS];
  ctx.counts = ComputeThreadCounts(ctx.parameters[PRM_USERS], ctx.request_threads,
                                   ctx.background_threads, IsNtFamily());
  if (DatabaseHomeDir(name, &ctx.home) != 0)
    return Fail({ERR_NOT_FIND_LOCAL_DEFINITION, -1}, "", name);
  if (StatusPair laid = LayOut(ctx, sizes); laid.rc != 0) return FailAndUndo(laid, ctx.home, name);
  // The TCP/IP listener; a TCPPort beginning with "-" opens none.
  std::string port = ctx.parameters.text(PRM_TCP_PORT);
  if (port.empty() || port[0] != '-') {
    if (StatusPair st = ctx.comm->TcpListen(&port, ctx.parameters.tcp_address); st.rc != 0)
      return FailAndUndo(st, port, name);
    ctx.parameters.set_text(PRM_TCP_PORT, port);
  }
  // The named pipe; a NamedPipe beginning with "-" opens none.
  if (const std::string pipe = ctx.parameters.text(PRM_NAMED_PIPE);
      pipe.empty() || pipe[0] != '-') {
    if (StatusPair st = ctx.comm->PipeListen(pipe, name); st.rc != 0)
      return FailAndUndo(st, pipe, name);
  }
  int32_t status = 0;
  KernelCheckBlockData(&status);
  if (status != 0) return FailAndUndo({status, -1}, ctx.home, name);
  // The level is raised first: an open that fails half-way leaves SYS or
  // the databank kernel's area, which the undo takes down.
  ctx.start_level.store(LEVEL_STORAGE);
  KernelOpenDatabase(&status, KernelStartFor(ctx.parameters, sizes, ctx.storage, ctx.home, name));
  if (status != 0) return FailAndUndo({status, -1}, ctx.home, name);
  KernelAttachThread(ctx.storage, &status);
  if (status != 0) return FailAndUndo({status, -1}, ctx.home, name);
  ctx.start_level.store(LEVEL_THREAD_BLOCKS);
  LockBufferpool(ctx);
  const int32_t codes[6] = {STAT_USECOUNT,       STAT_REQUESTS,        STAT_SPLIT_TRANSFERS,
                            STAT_COMMUNICATIONS, STAT_WAKE_USER_COUNT, STAT_REQUEST_THREADS_ACTIVE};
  for (int i = 0; i < 6; ++i) ctx.counters[i] = DSStatCounter(ctx.storage, codes[i]);
  // The local communication storage: buffer 0 reaches the server even with
  // local channels disabled (tolvek registers and hands connections over).
  // Its thread serves at once, and a connection it adopts runs the event
  // handler, which counts in the kernel's block: made after the kernel and
  // its counters.
  if (StatusPair st =
          CreateCommStorage(name, ctx.counts.channels, ctx.parameters[PRM_COMM_BUFF_SIZE],
                            ctx.parameters.text(PRM_LOCAL_COMM), ctx.comm.get(),
                            {ctx.enqdeq_area.data(), LocalStorageEnqdeqIndex(ctx.counts)});
      st.rc != 0)
    return FailAndUndo(st, "", name);

  StartAbortWatcher(name);
  if (ctx.parameters.text(PRM_DEBUG).find('d') == std::string::npos) InstallAbortHandler();
  PauseForTest();

  int32_t result = 0;
  KernelBegin(ctx.storage, &result);
  ZcsWord(ZCS_BEGIN_RESULT).store(result);
  if (result != 0 && result != -1) {
    // A databank that ended the begin is named in the kernel's reports
    // with the fault and the code: the state -2 would add nothing.
    if (KernelBeginDatabankError(ctx.storage) == 0)
      return FailAndUndo({result, -1}, ctx.home, name);
    UndoServerStart();
    return result;
  }
  ctx.start_level.store(LEVEL_RUNNING);

  ZcsWord(ZCS_STATE).store(ZCS_RUNNING);
  enqdeq_init_semaphore(&sqlpool_word(ctx.storage, ctx.threads_ended_lock),
                        -1 - ctx.request_threads);
  enqdeq_init_semaphore(&sqlpool_word(ctx.storage, ctx.scheduler_wake_lock), 0);
  if (StatusPair made = CreateThreads(ctx); made.rc != 0) {
    if (!StopThreadsMade()) return Fail(made, "", name);
    const int32_t rc = FailAndUndo(made, "", name);
    JoinServerThreads(true);
    return rc;
  }
  Banner(ctx, result == -1);
  StartChannelWatch(ctx.parameters.login_timeout_seconds * 1000);
  SetServerOutputMode(OUTPUT_RUNNING);
  ZcsWord(ZCS_CONTROL_REQUEST).store(0);
  ZcsWord(ZCS_PROCESS_ID).store(static_cast<int32_t>(getpid()));
  return result == -1 ? 1 : 0;
}

void EndServerContext() {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr) return;
  if (ctx->storage != nullptr) {
    ServerRemoveServices();
    ShellSetWordStorage(nullptr);
    SqlPoolDestroy(ctx->storage);
    ctx->storage = nullptr;
  }
  FreeDumpReserve(ctx->dump_reserve);
  ctx->dump_reserve = nullptr;
  SetServerCtx(nullptr);
  g_server_start_context.reset();
}

int32_t UndoServerStart() {
  ReleaseCommStorage();
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || ctx->storage == nullptr) return 0;
  for (int32_t* block : {&ctx->threads_ended_lock, &ctx->scheduler_wake_lock, &ctx->rq_area}) {
    if (*block != 0) DSGetMem(ctx->storage, block, 0);
    *block = 0;
  }
  int32_t first = 0, status = 0;
  auto keep = [&first](int32_t s) {
    if (first == 0) first = s;
  };
  switch (ctx->start_level.exchange(LEVEL_NONE)) {
    case LEVEL_RUNNING:
      KernelStopXA(ctx->storage, &status);
      keep(status);
      [[fallthrough]];
    case LEVEL_THREAD_BLOCKS:
      KernelFreeThread(ctx->storage, &status);
      keep(status);
      [[fallthrough]];
    case LEVEL_STORAGE:
      KernelStop(ctx->storage, &status);
      keep(status);
      break;
    default:
      break;
  }
  return first;
}
