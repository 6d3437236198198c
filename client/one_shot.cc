// One-shot requests of a local client.
#include "client/one_shot.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "platform/error_numbers.h"

namespace local {

std::string ObjectName(const char* pattern, const std::string& database, int32_t id) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, database.c_str(), id);
  return text;
}

std::string RunDirectoryPath() {
  const char* env = std::getenv("ZAVOR_RUNDIR");
  return env && *env ? env : "/tmp/zavor-" + std::to_string(geteuid());
}

std::string SocketPath(const std::string& directory, const std::string& name) {
  const std::string path = directory + "/" + name;
  if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
  uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a
  for (const unsigned char c : name) digest = (digest ^ c) * 0x100000001b3ull;
  char file[32];
  std::snprintf(file, sizeof file, "%sS-%016llx", kObjectPrefix,
                static_cast<unsigned long long>(digest));
  return directory + "/" + file;
}

std::string PipePath(const std::string& name) {
  return SocketPath(RunDirectoryPath() + "/pipe", name);
}

void FutexWait(int32_t* word, int32_t value, int32_t timeout_ms) {
  timespec wait{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000};
  syscall(SYS_futex, word, FUTEX_WAIT, value, timeout_ms >= 0 ? &wait : nullptr, nullptr, 0);
}

void FutexWake(int32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void EventSet(int32_t* word) {
  std::atomic_ref<int32_t>(*word).store(1);
  syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

bool EventWait(int32_t* word, int32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::atomic_ref<int32_t> w(*word);
  for (;;) {
    int32_t set = 1;
    if (w.compare_exchange_strong(set, 0)) return true;
    timespec wait{}, *limit = nullptr;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
      limit = &wait;
    }
    syscall(SYS_futex, word, FUTEX_WAIT, 0, limit, nullptr, 0);
  }
}

int32_t OneShotRecord::get(int32_t offset) const {
  int32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return v;
}

void OneShotRecord::set(int32_t offset, int32_t value) {
  std::memcpy(bytes + offset, &value, 4);
}

void OneShotRecord::Load(const void* shared) {
  for (int32_t offset = 0; offset < RECORD_SIZE; offset += 4)
    set(offset, Word(const_cast<void*>(shared), offset).load(std::memory_order_relaxed));
}

void OneShotRecord::StoreAllButRc(void* shared) const {
  for (int32_t offset = 0; offset < RECORD_SIZE; offset += 4)
    if (offset != OS_RC) Word(shared, offset).store(get(offset), std::memory_order_relaxed);
}

void* MapObject(const std::string& name, size_t bytes) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* at = nullptr;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= bytes)
    at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  else
    errno = EINVAL;
  close(fd);
  return at == MAP_FAILED ? nullptr : at;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The connect does not wait: a server that takes no connection any more
  // (stopped, or its serving thread stuck) has a full queue after as many
  // connects, and a waiting connect would hold its caller, tolvek's one
  // thread or a client holding the storage's mutex, for as long as that
  // lasts. A full queue fails at once (EAGAIN); the connection is then
  // used as a blocking one.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SomeoneListens(const std::string& path) {
  const int fd = ConnectUnix(path);
  // A full queue is a listener's too.
  if (fd < 0) return errno == EAGAIN;
  close(fd);
  return true;
}

bool OtherEndClosed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

namespace {

// A name field of buffer 0, NUL-terminated within its bytes.
bool NameAt(const void* header, int32_t offset, int32_t bytes, std::string* name) {
  const char* at = static_cast<const char*>(header) + offset;
  const void* end = std::memchr(at, 0, static_cast<size_t>(bytes));
  if (end == nullptr) return false;
  *name = std::string(at, static_cast<const char*>(end));
  return !name->empty() && name->find('/') == std::string::npos;
}

}  // namespace

StorageClient::~StorageClient() {
  Close();
}

void StorageClient::Close() {
  if (header_ != nullptr) munmap(header_, header_bytes_);
  if (mutex_ != nullptr) munmap(mutex_, sizeof(pthread_mutex_t));
  if (response_ != nullptr) munmap(response_, sizeof(int32_t));
  header_ = mutex_ = nullptr;
  response_ = nullptr;
}

int32_t StorageClient::Open(const std::string& database, int32_t id, std::string* error,
                            Failure* why) {
  Close();
  Failure unused;
  Failure& failure = why != nullptr ? *why : unused;
  failure = Failure::kOther;
  database_ = database;
  id_ = id;
  const std::string name = ObjectName(kCommShmemName, database, id);
  header_bytes_ = static_cast<size_t>(HEADER_BYTES);
  header_ = MapObject(name, header_bytes_);
  if (header_ == nullptr) {
    if (errno == ENOENT) failure = Failure::kMissing;
    *error = "no local communication storage " + name + ": " + std::strerror(errno);
    return ERR_SERVER_REJECTED_CONNECTION_DATABASE;
  }
  if (Word(header_, H_STATE).load() != STORAGE_READY) {
    failure = Failure::kNotReady;
    *error = "the storage " + name + " is not ready";
    Close();
    return ERR_SERVER_REJECTED_CONNECTION_DATABASE;
  }
  if (Word(header_, H_VERSION).load() != LAYOUT_VERSION ||
      Word(header_, H_MIN_VERSION).load() > LAYOUT_VERSION ||
      Word(header_, H_RECORD_AT).load() != RECORD_AT ||
      Word(header_, H_RECORD_SIZE).load() != RECORD_SIZE) {
    failure = Failure::kLayout;
    *error = "the storage " + name + " has a layout of another version";
    Close();
    return ERR_SERVER_REJECTED_CONNECTION_DATABASE;
  }
  std::string mutex_name, request_name, response_name;
  if (!NameAt(header_, MUTEX_NAME_AT, NAME_FIELD_BYTES, &mutex_name) ||
      !NameAt(header_, REQUEST_EVENT_AT, NAME_FIELD_BYTES, &request_name) ||
      !NameAt(header_, RESPONSE_EVENT_AT, NAME_FIELD_BYTES + 2, &response_name)) {
    *error = "the storage " + name + " names no objects";
    Close();
    return ERR_SERVER_REJECTED_CONNECTION_DATABASE;
  }
  mutex_ = MapObject(mutex_name, sizeof(pthread_mutex_t));
  response_ = static_cast<int32_t*>(MapObject(response_name, sizeof(int32_t)));
  if (mutex_ == nullptr || response_ == nullptr) {
    *error = "the storage's mutex or response event is missing";
    Close();
    return ERR_SERVER_REJECTED_CONNECTION_DATABASE;
  }
  const std::string directory = RunDirectoryPath();
  doorbell_ = SocketPath(directory, request_name);
  hand_over_ = SocketPath(directory, ObjectName(kCommHandOverName, database, id));
  failure = Failure::kNone;
  return 0;
}

namespace {

// A wait's milliseconds: `shipped`, or for a test what the environment
// variable `variable` gives.
int32_t WaitMs(const char* variable, int32_t shipped) {
  const char* value = std::getenv(variable);
  const int32_t ms = value != nullptr ? std::atoi(value) : 0;
  return ms > 0 ? ms : shipped;
}

// The wait for a reply and a round of the wait for the mutex (read once).
int32_t ReplyWaitMs() {
  static const int32_t wait = WaitMs("HARBOUND_TEST_REPLY_WAIT_MS", kReplyWaitMs);
  return wait;
}
int32_t MutexWaitMs() {
  static const int32_t wait = WaitMs("HARBOUND_TEST_MUTEX_WAIT_MS", kMutexWaitMs);
  return wait;
}

// Whether the record's Rc is an answer (not a request on its way).
bool Answered(int32_t rc) {
  return rc != ERR_ERROR_CREATING_MAILBOX && rc != RC_SERVING && rc != RC_ANSWERING;
}

// Takes the record back from a request nobody waits for any more: one the
// server has not taken yet, or still serves, is given up (the server then
// writes nothing of it into the record); one whose answer the server is
// writing is waited for, up to `wait_ms`. True when the record is free:
// answered, or given up.
bool FreeRecord(void* header, int32_t* response, int32_t wait_ms) {
  std::atomic_ref<int32_t> rc = Word(header, RECORD_AT + OS_RC);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int32_t seen = rc.load();
    if (seen == ERR_ERROR_CREATING_MAILBOX || seen == RC_SERVING) {
      if (rc.compare_exchange_strong(seen, RC_ABANDONED)) return true;
      continue;
    }
    if (seen != RC_ANSWERING) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    EventWait(response, 10);
  }
}

// An answer being written is a few stores away from done: a server that
// does not finish it within this long is stuck (stopped, say).
constexpr int32_t kAnswerWaitMs = 1000;

// The thread sanitizer's timed lock counts only a lock that answers 0: an
// abandoned mutex taken with EOWNERDEAD is held all the same, and the
// sanitizer is told so (its unlock would otherwise be reported as one of an
// unlocked mutex).
void NoteAbandonedMutexTaken([[maybe_unused]] pthread_mutex_t* mutex) {
#if defined(__SANITIZE_THREAD__)
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
#endif
}

}  // namespace

int32_t StorageClient::Request(OneShotRecord* record, int* keep_doorbell) {
  if (header_ == nullptr) return ERR_DATABASE_SERVER_REQUEST_FAILED;
  auto* mutex = static_cast<pthread_mutex_t*>(mutex_);
  server_gone_ = server_stopped_ = false;
  int locked;
  for (;;) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const int64_t ns = until.tv_nsec + int64_t{MutexWaitMs() % 1000} * 1000000;
    until.tv_sec += MutexWaitMs() / 1000 + static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    locked = pthread_mutex_timedlock(mutex, &until);
    if (locked != ETIMEDOUT) break;
    // Other clients' requests take their time: the wait goes on while the
    // server is ready and there.
    if (Word(header_, H_STATE).load() != STORAGE_READY || !Alive()) {
      server_stopped_ = true;
      return ERR_DATABASE_SERVER_REQUEST_FAILED;
    }
  }
  // A client that died holding the mutex: the record is the next one's.
  if (locked == EOWNERDEAD) {
    NoteAbandonedMutexTaken(mutex);
    locked = pthread_mutex_consistent(mutex);
  }
  if (locked != 0) return ERR_DATABASE_SERVER_REQUEST_FAILED;
  // A request left by a client that died holding the record (MutexInUse
  // 1), or by one that gave up waiting, is taken back before the record is
  // written: a ring of it the server reads late must not serve this one.
  // An answer the server has begun to write and does not finish would
  // land on this request: the server is stuck, and nothing is asked.
  if (!FreeRecord(header_, response_, kAnswerWaitMs)) {
    pthread_mutex_unlock(mutex);
    return ERR_DATABASE_SERVER_REQUEST_FAILED;
  }
  Word(header_, H_MUTEX_IN_USE).store(1);
  char* at = static_cast<char*>(header_) + RECORD_AT;
  if (record->get(OS_SIZE) == 0) record->set(OS_SIZE, RECORD_SIZE);
  record->set(OS_RC, ERR_ERROR_CREATING_MAILBOX);
  if (record->get(OS_PID) == 0) record->set(OS_PID, static_cast<int32_t>(getpid()));
  // A response of a request nobody waited for any more is not this one's.
  std::atomic_ref<int32_t>(*response_).store(0);
  // Every word but Rc first: the server takes a request only once its Rc
  // says pending, so it never reads one half written.
  record->StoreAllButRc(at);
  std::atomic_ref<int32_t> rc = Word(at, OS_RC);
  rc.store(ERR_ERROR_CREATING_MAILBOX);
  int32_t result = ERR_DATABASE_SERVER_REQUEST_FAILED;
  const int bell = ConnectUnix(doorbell_);
  server_gone_ = bell < 0 && (errno == ECONNREFUSED || errno == ENOENT);
  const char ring = 1;
  if (bell >= 0 && write(bell, &ring, 1) == 1) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyWaitMs());
    // A server that ended meanwhile never answers: its end of the doorbell
    // connection tells, and the wait (and the mutex the other clients wait
    // for) ends at once instead of at the deadline.
    while (!Answered(rc.load()) && std::chrono::steady_clock::now() < deadline &&
           !OtherEndClosed(bell))
      EventWait(response_, 100);
  }
  // Given up (or never rung): the server must not serve the request later,
  // against whatever the record holds by then. An answer that came in the
  // meantime is taken.
  if (!Answered(rc.load())) FreeRecord(header_, response_, kAnswerWaitMs);
  if (const int32_t answer = rc.load(); Answered(answer) && answer != RC_ABANDONED) {
    record->Load(at);
    result = 0;
  }
  if (bell >= 0 && (result != 0 || keep_doorbell == nullptr)) close(bell);
  if (keep_doorbell != nullptr) *keep_doorbell = result == 0 ? bell : -1;
  Word(header_, H_MUTEX_IN_USE).store(0);
  pthread_mutex_unlock(mutex);
  return result;
}

bool StorageClient::Alive() const {
  return header_ != nullptr && SomeoneListens(doorbell_);
}

int32_t StorageClient::PassSocket(int fd, uint32_t* token) {
  if (getrandom(token, sizeof *token, 0) != sizeof *token)
    return ERR_DATABASE_SERVER_REQUEST_FAILED;
  const int link = ConnectUnix(hand_over_);
  if (link < 0) return ERR_DATABASE_SERVER_REQUEST_FAILED;
  iovec piece{token, sizeof *token};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  const bool sent = sendmsg(link, &message, MSG_NOSIGNAL) == sizeof *token;
  close(link);
  return sent ? 0 : ERR_DATABASE_SERVER_REQUEST_FAILED;
}

int32_t StorageClient::AskTakeOver(uint32_t token, int32_t* rc, int32_t function) {
  OneShotRecord record;
  record.set(OS_FUNCTION, function);
  record.set(OS_SENDEVENT, static_cast<int32_t>(token));
  const int32_t result = Request(&record);
  if (result == 0) *rc = record.get(OS_RC);
  return result;
}

int32_t StorageClient::HandOver(int fd, int32_t* rc, int32_t function) {
  uint32_t token = 0;
  if (PassSocket(fd, &token) != 0) return ERR_DATABASE_SERVER_REQUEST_FAILED;
  return AskTakeOver(token, rc, function);
}

}  // namespace local
