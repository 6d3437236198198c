// The local communication storage and its one-shot requests.
#include "server/local_storage.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include "client/one_shot.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "server/comm_channel.h"
#include "server/database_entry.h"
#include "server/run_directory.h"
#include "server/shared_object.h"

using local::CB_CLIENT_PID;
using local::CB_CLIENT_WAKE;
using local::CB_CONNECTED;
using local::CB_CONNECTING;
using local::CB_FREE;
using local::CB_HEADER_BYTES;
using local::CB_HEADER_LENGTH;
using local::CB_OWNER;
using local::CB_SERVER_WAKE;
using local::CB_STATE;
using local::CB_VERSION;
using local::EventSet;
using local::FLAG_LOCAL;
using local::FLAG_PIPE;
using local::FLAG_TCP;
using local::FN_CONNECT;
using local::FN_GET_HANDLE;
using local::FN_LOCAL_PIDS;
using local::FN_PIPE_TAKEOVER;
using local::FN_SHORT_RECORD;
using local::FN_SOCKET_TAKEOVER;
using local::H_MIN_VERSION;
using local::H_MUTEX_IN_USE;
using local::H_MUTEX_NAME_AT;
using local::H_RECORD_AT;
using local::H_RECORD_SIZE;
using local::H_REQUEST_EVENT_AT;
using local::H_RESPONSE_EVENT_AT;
using local::H_STATE;
using local::H_VERSION;
using local::HEADER_BYTES;
using local::kCommHandOverName;
using local::kCommMutexName;
using local::kCommRequestEventName;
using local::kCommResponseEventName;
using local::kCommShmemName;
using local::LAYOUT_VERSION;
using local::MUTEX_NAME_AT;
using local::NAME_FIELD_BYTES;
using local::ObjectName;
using local::OneShotRecord;
using local::OS_BSXIX;
using local::OS_DATA;
using local::OS_FUNCTION;
using local::OS_LOCAL_BSIZE;
using local::OS_MAX_PIDS;
using local::OS_OS_STATUS;
using local::OS_PEER;
using local::OS_PID;
using local::OS_RC;
using local::OS_READEVENT;
using local::OS_SENDEVENT;
using local::OS_SHMCOMM;
using local::OS_SIZE;
using local::OSG_CREATE_EVENT;
using local::OSG_CREATE_MAPPING;
using local::OSG_CREATE_MUTEX;
using local::OSG_OPEN_PROCESS;
using local::OtherEndClosed;
using local::RC_ANSWERING;
using local::RC_SERVING;
using local::RECORD_AT;
using local::RECORD_SIZE;
using local::REQUEST_EVENT_AT;
using local::RESPONSE_EVENT_AT;
using local::SocketPath;
using local::SomeoneListens;
using local::STORAGE_READY;
using local::STORAGE_SETTING_UP;
using local::Word;

namespace {

std::unique_ptr<LocalStorage> g_storage;

// A listening Unix-domain socket at `path`. A file a killed server left
// there is replaced; one a living server listens on is not (EADDRINUSE): a
// name made of a digest may be another database's.
int ListenUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (SomeoneListens(path)) {
    errno = EADDRINUSE;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void WriteName(char* header, int32_t offset, const std::string& name) {
  std::memset(header + offset, 0, static_cast<size_t>(NAME_FIELD_BYTES));
  std::memcpy(header + offset, name.c_str(), std::min<size_t>(name.size(), NAME_FIELD_BYTES - 1));
}

// Tags of the serving thread's epoll: the listeners, the stop, and a
// connection's descriptor itself (>= 0).
constexpr uint64_t kTagDoorbell = 1ull << 40;
constexpr uint64_t kTagHandOver = 2ull << 40;
constexpr uint64_t kTagStop = 3ull << 40;
constexpr uint64_t kTagLink = 4ull << 40;  // | the hand-over connection's descriptor

// A local channel freed by the channel layer gives its buffer back.
void ReleaseClientBuffer(int32_t k) {
  if (g_storage != nullptr) g_storage->FreeClientBuffer(k);
}

}  // namespace

void LocalStorage::Keep(const std::string& name) {
  shm_names_.push_back(name);
  NoteDatabaseObject(database_, name);
}

LocalStorage::~LocalStorage() {
  Release();
}

StatusPair LocalStorage::Create(const std::string& database, int32_t channels,
                                int32_t comm_buff_size, const std::string& local_comm,
                                CommLayer* comm, StorageThreadIndex thread_index) {
  if (base_ != nullptr) return {ERR_ALREADY_LISTENING_SERVICE, -1};
  database_ = database;
  comm_ = comm;
  const int32_t page = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
  const int64_t wanted = std::max<int64_t>(comm_buff_size, HEADER_BYTES);
  buffer_size_ = static_cast<int32_t>((wanted + page - 1) / page * page);
  buffers_ = SameNoCase(local_comm, "<Disabled>") ? 0 : channels;
  bytes_ = static_cast<size_t>(buffers_ + 1) * static_cast<size_t>(buffer_size_);
  owners_ = std::make_unique<std::atomic<pid_t>[]>(static_cast<size_t>(buffers_) + 1);
  owners_[0].store(getpid());

  // The storage's objects, under the next id while one of their names is
  // held elsewhere.
  // A name another account made first (the names are the machine's) sends
  // the storage to an id nobody can guess, stored as the database's
  // SharedMemoryId, where its clients and tolvek read it.
  id_ = ReadSharedMemoryId(database);
  for (int32_t tries = 0;; ++tries) {
    const StatusPair made = CreateObjects();
    if (made.rc == 0) break;
    if (errno != EEXIST || tries + 1 >= kSharedMemoryIdTries) return made;
    id_ = SquattedObjects() ? SetSharedMemoryId(database, UnguessableNameNumber())
                            : NextSharedMemoryId(database);
    if (id_ < 0) return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_MAPPING, EACCES)};
  }
  char* h = base_;
  Word(h, H_VERSION).store(LAYOUT_VERSION);
  Word(h, H_STATE).store(STORAGE_SETTING_UP);
  Word(h, H_MIN_VERSION).store(LAYOUT_VERSION);
  Word(h, H_MUTEX_IN_USE).store(0);
  Word(h, H_MUTEX_NAME_AT).store(MUTEX_NAME_AT);
  Word(h, H_REQUEST_EVENT_AT).store(REQUEST_EVENT_AT);
  Word(h, H_RESPONSE_EVENT_AT).store(RESPONSE_EVENT_AT);
  Word(h, H_RECORD_AT).store(RECORD_AT);
  Word(h, H_RECORD_SIZE).store(RECORD_SIZE);
  for (int32_t k = 1; k <= buffers_; ++k) Word(buffer(k), CB_STATE).store(CB_FREE);

  control_channel_ = comm_ != nullptr ? comm_->AllocChannel(CHANNEL_LOCAL_CONTROL) : -1;
  if (comm_ != nullptr && control_channel_ < 0) return {ERR_NO_AVAILABLE_CHANNEL_ID, -1};
  if (comm_ != nullptr) comm_->SetLocalBufferRelease(ReleaseClientBuffer);

  // The mutex: robust, so that a client that dies holding it hands it on.
  WriteName(h, MUTEX_NAME_AT, ObjectName(kCommMutexName, database, id_));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const int made = pthread_mutex_init(static_cast<pthread_mutex_t*>(mutex_), &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (made != 0) return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_MUTEX, made)};

  // The request event is the doorbell; the response event a futex word.
  WriteName(h, REQUEST_EVENT_AT, ObjectName(kCommRequestEventName, database, id_));
  WriteName(h, RESPONSE_EVENT_AT, ObjectName(kCommResponseEventName, database, id_));

  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (stop_ < 0 || epoll_ < 0)
    return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_EVENT, errno)};
  for (auto [fd, tag] : {std::pair{doorbell_, kTagDoorbell}, std::pair{hand_over_, kTagHandOver},
                         std::pair{stop_, kTagStop}}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = tag;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0)
      return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_EVENT, errno)};
  }
  // The promise is the thread's too: its setter may still be inside when
  // this function has the answer and returns.
  auto attached = std::make_shared<std::promise<bool>>();
  std::future<bool> attaching = attached->get_future();
  thread_ = std::thread([this, thread_index, attached] {
    const bool ok =
        thread_index.area == nullptr || enqdeq_attach(thread_index.area, thread_index.index) == 0;
    attached->set_value(ok);
    if (ok) Run();
  });
  if (!attaching.get()) {
    thread_.join();
    return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_EVENT, EINVAL)};
  }
  Word(h, H_STATE).store(STORAGE_READY);
  return {0, -1};
}

bool LocalStorage::SquattedObjects() const {
  for (const char* pattern : {kCommShmemName, kCommMutexName, kCommResponseEventName})
    if (HeldByAnotherAccount(ObjectName(pattern, database_, id_))) return true;
  return false;
}

StatusPair LocalStorage::CreateObjects() {
  // A server of the same database under another run directory may be
  // removing its objects of this id while this one starts: each name is
  // part of the claim on the id, not the mapping's alone.
  const struct {
    const char* pattern;
    size_t bytes;
    int32_t group;
  } objects[] = {{kCommShmemName, bytes_, OSG_CREATE_MAPPING},
                 {kCommMutexName, sizeof(pthread_mutex_t), OSG_CREATE_MUTEX},
                 {kCommResponseEventName, sizeof(int32_t), OSG_CREATE_EVENT}};
  void* made[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = ObjectName(objects[i].pattern, database_, id_);
    made[i] = CreateSharedObject(name, objects[i].bytes);
    if (made[i] == nullptr) {
      const int error = errno;
      for (size_t j = 0; j < i; ++j) munmap(made[j], objects[j].bytes);
      DropObjects();
      errno = error;
      return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(objects[i].group, error)};
    }
    Keep(name);
  }
  base_ = static_cast<char*>(made[0]);
  mutex_ = made[1];
  response_ = static_cast<int32_t*>(made[2]);

  // The doorbell and the hand-over socket. Their files are noted with the
  // objects: a name made of a digest is not recognisably the database's
  // when a killed server's leftovers are removed.
  std::string directory, error;
  if (!RunDirectory(&directory, &error))
    return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_EVENT, EACCES)};
  for (auto [pattern, fd] :
       {std::pair{kCommRequestEventName, &doorbell_}, std::pair{kCommHandOverName, &hand_over_}}) {
    const std::string path = SocketPath(directory, ObjectName(pattern, database_, id_));
    *fd = ListenUnix(path);
    if (*fd < 0) {
      const int failed = errno;
      DropSockets();
      munmap(base_, bytes_);
      munmap(mutex_, sizeof(pthread_mutex_t));
      munmap(response_, sizeof(int32_t));
      base_ = nullptr;
      mutex_ = nullptr;
      response_ = nullptr;
      DropObjects();
      // A path another server listens on is a name held elsewhere.
      errno = failed == EADDRINUSE ? EEXIST : failed;
      return {ERR_ERROR_DOING_LOCAL_LISTEN, OsStatus(OSG_CREATE_EVENT, failed)};
    }
    socket_paths_.push_back(path);
    Keep(path.substr(directory.size() + 1));
  }
  return {0, -1};
}

void LocalStorage::DropSockets() {
  for (const std::string& path : socket_paths_) unlink(path.c_str());
  socket_paths_.clear();
  for (int* fd : {&doorbell_, &hand_over_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void LocalStorage::DropObjects() {
  for (const std::string& name : shm_names_) {
    shm_unlink(("/" + name).c_str());
    ForgetDatabaseObject(database_, name);
  }
  shm_names_.clear();
}

void LocalStorage::Release() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(stop_, &one, sizeof one) < 0) {
      // The eventfd cannot be full; the thread reads it at once.
    }
    thread_.join();
  }
  DropSockets();
  DropObjects();
  for (int* fd : {&stop_, &epoll_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  for (int link : hand_over_links_) close(link);
  hand_over_links_.clear();
  for (auto& [token, fd] : handed_) close(fd);
  handed_.clear();
  if (base_ != nullptr) munmap(base_, bytes_);
  if (mutex_ != nullptr) munmap(mutex_, sizeof(pthread_mutex_t));
  if (response_ != nullptr) munmap(response_, sizeof(int32_t));
  base_ = nullptr;
  mutex_ = nullptr;
  response_ = nullptr;
  if (comm_ != nullptr && control_channel_ > 0) comm_->FreeChannel(control_channel_);
  control_channel_ = -1;
}

int32_t LocalStorage::Flags() const {
  int32_t flags = 0;
  if (buffers_ > 0) flags |= FLAG_LOCAL;
  if (comm_ != nullptr && comm_->listener() != -1) flags |= FLAG_TCP;
  if (comm_ != nullptr && comm_->pipe_listener() != -1) flags |= FLAG_PIPE;
  return flags;
}

int32_t LocalStorage::AllocClientBuffer(pid_t pid) {
  for (int32_t k = 1; k <= buffers_; ++k) {
    pid_t free = 0;
    if (!owners_[static_cast<size_t>(k)].compare_exchange_strong(free, pid)) continue;
    char* b = buffer(k);
    std::memset(b, 0, static_cast<size_t>(CB_HEADER_BYTES));
    Word(b, CB_VERSION).store(LAYOUT_VERSION);
    Word(b, CB_OWNER).store(1);
    Word(b, CB_HEADER_LENGTH).store(CB_HEADER_BYTES);
    Word(b, CB_CLIENT_WAKE).store(1);
    Word(b, CB_SERVER_WAKE).store(4);
    Word(b, CB_STATE).store(CB_CONNECTING);
    return k;
  }
  return -1;
}

void LocalStorage::FreeClientBuffer(int32_t k) {
  if (k < 1 || k > buffers_) return;
  char* b = buffer(k);
  Word(b, CB_OWNER).store(0);
  Word(b, CB_SERVER_WAKE).store(0);
  Word(b, CB_STATE).store(CB_FREE);
  owners_[static_cast<size_t>(k)].store(0);
}

void LocalStorage::Run() {
  epoll_event events[16];
  for (;;) {
    const int n = epoll_wait(epoll_, events, 16, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kTagStop) return;
      if (tag == kTagHandOver) {
        AcceptHandOvers();
      } else if ((tag & ~((1ull << 40) - 1)) == kTagLink) {
        ReadHandOver(static_cast<int>(tag & 0xFFFFFFFF));
      } else if (tag == kTagDoorbell) {
        for (;;) {
          const int bell = accept4(doorbell_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (bell < 0) break;
          epoll_event e{};
          e.events = EPOLLIN | EPOLLRDHUP;
          e.data.u64 = static_cast<uint64_t>(bell);
          if (epoll_ctl(epoll_, EPOLL_CTL_ADD, bell, &e) != 0) close(bell);
        }
      } else {
        // A ringer: each byte is one ring; its end closes it.
        const int bell = static_cast<int>(tag);
        char rings[16];
        const ssize_t got = read(bell, rings, sizeof rings);
        if (got <= 0) {
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
          epoll_ctl(epoll_, EPOLL_CTL_DEL, bell, nullptr);
          close(bell);
          continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(bell, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) continue;
        for (ssize_t r = 0; r < got; ++r)
          if (ServeOneShot(bell, peer.pid, peer.uid)) break;
      }
    }
  }
}

void LocalStorage::AcceptHandOvers() {
  for (;;) {
    const int link = accept4(hand_over_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (link < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(link, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
      close(link);
      continue;
    }
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.u64 = kTagLink | static_cast<uint32_t>(link);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, link, &e) != 0) {
      close(link);
      continue;
    }
    hand_over_links_.push_back(link);
    ReadHandOver(link);
  }
}

void LocalStorage::ReadHandOver(int link) {
  for (;;) {
    uint32_t token = 0;
    iovec piece{&token, sizeof token};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(link, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Every descriptor that came is kept (the first, with a whole token)
    // or closed.
    int kept = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (kept < 0 && got == sizeof token && (message.msg_flags & MSG_CTRUNC) == 0)
          kept = fd;
        else
          close(fd);
      }
    }
    if (kept >= 0) {
      if (handed_.size() >= kHandOverKept) {
        close(handed_.front().second);
        handed_.erase(handed_.begin());
      }
      handed_.emplace_back(token, kept);
    }
    if (got <= 0) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, link, nullptr);
      close(link);
      hand_over_links_.erase(std::remove(hand_over_links_.begin(), hand_over_links_.end(), link),
                             hand_over_links_.end());
      return;
    }
  }
}

int LocalStorage::TakeHandedOver(uint32_t token) {
  // What the requester sent before it rang is in the sockets' queues now.
  AcceptHandOvers();
  for (int link : std::vector<int>(hand_over_links_)) ReadHandOver(link);
  for (auto it = handed_.begin(); it != handed_.end(); ++it) {
    if (it->first != token) continue;
    const int fd = it->second;
    handed_.erase(it);
    return fd;
  }
  return -1;
}

int32_t LocalStorage::Connect(int bell, pid_t pid, OneShotRecord* record, bool* taken) {
  const int32_t k = AllocClientBuffer(pid);
  if (k < 0) return ERR_ALL_LOCAL_COMMUNICATION_SLOTS;
  char* b = buffer(k);
  Word(b, CB_CLIENT_PID).store(static_cast<int32_t>(pid));
  Word(b, CB_STATE).store(CB_CONNECTED);
  // The connection is the channel's from here on: its wake-ups are the
  // channel layer's to read.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, bell, nullptr);
  const int32_t c = comm_->AdoptLocal(bell, k, b, buffer_size_, pid);
  if (c < 0) {
    FreeClientBuffer(k);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.u64 = static_cast<uint64_t>(bell);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, bell, &e);
    return ERR_NO_AVAILABLE_CHANNEL_ID;
  }
  *taken = true;
  if (c == 0) return ERR_SERVER_REJECTED_CONNECTION_DATABASE;  // adopted and given up again
  record->set(OS_LOCAL_BSIZE, buffer_size_);
  record->set(OS_BSXIX, k);
  record->set(OS_PEER, static_cast<int32_t>(getpid()));
  return 0;
}

bool LocalStorage::ServeOneShot(int bell, pid_t peer_pid, uid_t peer_uid) {
  char* shared = base_ + RECORD_AT;
  std::atomic_ref<int32_t> state = Word(shared, OS_RC);
  // A ring serves only a request that waits for it, taken from pending (a
  // requester that gives up takes it back the same way), and only while
  // the ringer is there: a ring read late, of a requester that gave up or
  // ended, would otherwise serve whatever the record holds by then, as
  // often as not the next requester's request, under this ringer's name.
  int32_t expected = ERR_ERROR_CREATING_MAILBOX;
  if (!state.compare_exchange_strong(expected, RC_SERVING)) return false;
  if (OtherEndClosed(bell)) {
    expected = RC_SERVING;
    state.compare_exchange_strong(expected, ERR_ERROR_CREATING_MAILBOX);
    return false;
  }
  if (request_taken_hook) request_taken_hook(shared);
  // Served from a copy: nothing reaches the record unless the requester
  // still waits when the answer is ready. A requester that gave up during
  // the copy may have let the next one write its request into it: the copy
  // is the ringer's only while `Rc` stayed 1 (a requester swaps it before
  // it writes), else the request is left to its own ring.
  OneShotRecord record;
  record.Load(shared);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (state.load() != RC_SERVING) return false;
  bool taken = false;
  int32_t function = record.get(OS_FUNCTION);
  if (record.get(OS_SIZE) < RECORD_SIZE) function = FN_SHORT_RECORD;
  record.set(OS_SIZE, RECORD_SIZE);
  int32_t rc = 0, os_status = -1;
  // 71 and 72 name their own process: it must be the one that rang (a
  // process given by number alone is never trusted).
  const bool pid_is_ringers = record.get(OS_PID) == peer_pid;
  if (peer_uid != geteuid()) {
    // Only the server's own user reaches the run directory; anyone else is
    // refused whatever it asks.
    rc = ERR_DATABASE_SERVER_REQUEST_FAILED;
    os_status = OsStatus(OSG_OPEN_PROCESS, EPERM);
    function = 0;
  }
  switch (function) {
    case 0:
      break;
    case FN_CONNECT:
      // Nothing of the request's own handles goes back: a refused connect
      // answers none.
      record.set(OS_SHMCOMM, 0);
      record.set(OS_SENDEVENT, 0);
      record.set(OS_READEVENT, 0);
      record.set(OS_PEER, 0);
      if (!pid_is_ringers) {
        rc = ERR_SERVER_REJECTED_CONNECTION_DATABASE;
        os_status = OsStatus(OSG_OPEN_PROCESS, EPERM);
      } else if (buffers_ == 0) {
        rc = ERR_LOCAL_COMMUNICATION_DISABLED_DATABASE;
      } else if (comm_ == nullptr) {
        rc = ERR_NO_AVAILABLE_CHANNEL_ID;
      } else {
        rc = Connect(bell, peer_pid, &record, &taken);
      }
      break;
    case FN_GET_HANDLE:
      record.set(OS_PEER, 0);
      if (!pid_is_ringers) {
        rc = ERR_DATABASE_SERVER_REQUEST_FAILED;
        os_status = OsStatus(OSG_OPEN_PROCESS, EPERM);
        break;
      }
      record.set(OS_PEER, static_cast<int32_t>(getpid()));
      record.set(OS_DATA, Flags());
      break;
    case FN_SOCKET_TAKEOVER:
    case FN_PIPE_TAKEOVER: {
      const int fd = TakeHandedOver(static_cast<uint32_t>(record.get(OS_SENDEVENT)));
      if (fd < 0 || comm_ == nullptr) {
        // Only a connection handed over with this token is adopted.
        if (fd >= 0) close(fd);
        rc = ERR_DATABASE_SERVER_REQUEST_FAILED;
        break;
      }
      const int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      if (function == FN_SOCKET_TAKEOVER)
        comm_->AdoptSocket(fd);
      else
        comm_->AdoptPipe(fd);
      break;
    }
    case FN_LOCAL_PIDS: {
      int32_t count = 0;
      for (int32_t k = 1; k <= buffers_ && count < OS_MAX_PIDS; ++k) {
        const char* b = buffer(k);
        const int32_t pid = Word(const_cast<char*>(b), CB_CLIENT_PID).load();
        if (Word(const_cast<char*>(b), CB_STATE).load() != CB_CONNECTED || pid == 0) continue;
        record.set(OS_DATA + 4 * count, pid);
        ++count;
      }
      record.set(OS_BSXIX, count);
      break;
    }
    default:
      rc = ERR_UNIMPLEMENTED_FEATURE;
      break;
  }
  record.set(OS_OS_STATUS, os_status);
  // The requester gave up while the request was served: its record may be
  // another's already. (A local channel made for it ends with its doorbell
  // connection, which it closed; a socket taken over is served.)
  expected = RC_SERVING;
  if (!state.compare_exchange_strong(expected, RC_ANSWERING)) return taken;
  record.StoreAllButRc(shared);
  state.store(rc);
  EventSet(response_);
  return taken;
}

LocalStorage* TheLocalStorage() {
  return g_storage.get();
}

StatusPair CreateCommStorage(const std::string& database, int32_t channels, int32_t comm_buff_size,
                             const std::string& local_comm, CommLayer* comm,
                             StorageThreadIndex thread_index) {
  if (g_storage != nullptr && g_storage->created()) return {ERR_ALREADY_LISTENING_SERVICE, -1};
  g_storage = std::make_unique<LocalStorage>();
  return g_storage->Create(database, channels, comm_buff_size, local_comm, comm, thread_index);
}

void ReleaseCommStorage() {
  if (g_storage != nullptr) g_storage->Release();
}
