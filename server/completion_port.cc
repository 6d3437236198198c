// The completion port and the socket pump. Lock order: the pump's mutex,
// then the port's; a completion is posted with the pump's mutex held, so a
// transfer's completion always follows its start.
#include "server/completion_port.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

void CompletionPort::Post(const Completion& completion) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.push_back(completion);
  }
  posted_.notify_one();
}

Completion CompletionPort::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait(lock, [this] { return !completions_.empty(); });
  const Completion completion = completions_.front();
  completions_.pop_front();
  return completion;
}

size_t CompletionPort::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completions_.size();
}

SocketPump::SocketPump(CompletionPort* port) : port_(port) {}

int SocketPump::Init() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return errno;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return errno;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) return errno;
  return 0;
}

SocketPump::~SocketPump() {
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

int SocketPump::Associate(int fd, int32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  epoll_event event{};
  event.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return errno;
  sockets_[fd] = Socket{key, nullptr, nullptr};
  return 0;
}

void SocketPump::Dissociate(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sockets_.erase(fd) != 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

int32_t SocketPump::Start(SocketTransfer* transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sockets_.find(transfer->fd);
  if (found == sockets_.end()) return -1;
  Socket& socket = found->second;
  SocketTransfer*& pending = transfer->receive ? socket.receive : socket.send;
  if (pending != nullptr) return transfer->receive ? -21020 : -21021;
  transfer->done = 0;
  pending = transfer;
  // The pump moves it: a transfer never completes on the starting thread.
  Rearm(transfer->fd, socket);
  return 0;
}

void SocketPump::Rearm(int fd, const Socket& socket) {
  epoll_event event{};
  event.data.fd = fd;
  if (socket.receive != nullptr) event.events |= EPOLLIN | EPOLLRDHUP;
  if (socket.send != nullptr) event.events |= EPOLLOUT;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void SocketPump::Serve(int fd, Socket& socket) {
  if (SocketTransfer* t = socket.receive) {
    const ssize_t n = recv(fd, t->data, static_cast<size_t>(t->length), MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      t->done = n > 0 ? static_cast<int32_t>(n) : 0;
      socket.receive = nullptr;
      port_->Post({socket.key, t->done, t, n < 0 ? errno : 0});
    }
  }
  while (SocketTransfer* t = socket.send) {
    const ssize_t n = send(fd, t->data + t->done, static_cast<size_t>(t->length - t->done),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n > 0) t->done += static_cast<int32_t>(n);
    if (n < 0 || t->done == t->length) {
      socket.send = nullptr;
      port_->Post({socket.key, t->done, t, n < 0 ? errno : 0});
    }
  }
  Rearm(fd, socket);
}

void SocketPump::Run() {
  constexpr int kEvents = 64;
  epoll_event events[kEvents];
  for (;;) {
    const int ready = epoll_wait(epoll_, events, kEvents, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    // Every ready socket of the round is served, from a start that moves
    // on each round so that no socket is always served last.
    const uint32_t start = rotation_++;
    for (int i = 0; i < ready; ++i) {
      const int fd =
          events[(start + static_cast<uint32_t>(i)) % static_cast<uint32_t>(ready)].data.fd;
      if (fd == wake_) {
        uint64_t count;
        while (read(wake_, &count, sizeof count) > 0) {
        }
        continue;
      }
      auto found = sockets_.find(fd);
      if (found != sockets_.end()) Serve(fd, found->second);
    }
  }
}

void SocketPump::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void SocketPump::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
}

StatusPair PostChannel(CompletionPort& port, int32_t channel) {
  port.Post({-channel, 0, nullptr, 0});
  return {0, -1};
}

StatusPair WakeRequestThreads(CompletionPort& port, int32_t request_threads) {
  for (int32_t i = 0; i < request_threads; ++i) port.Post({0, 0, nullptr, 0});
  return {0, -1};
}

int32_t WaitCompletion(CompletionPort& port, Completion* completion, int32_t* channel) {
  *completion = port.Wait();
  *channel = completion->key < 0 ? -completion->key : completion->key;
  if (completion->transfer != nullptr) return WAIT_TRANSFER;
  return completion->key == 0 ? WAIT_STOP : WAIT_SCHEDULE;
}
