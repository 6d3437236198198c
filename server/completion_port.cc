// The completion port and the socket pump. The pump delivers a round's
// completions after it lets go of its mutex, so a delivery may start the
// next transfer; a transfer's completion still follows its start, which
// made it pending under that mutex.
#include "server/completion_port.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error_numbers.h"

CompletionPort::Waiter* CompletionPort::PopIdle() {
  if (idle_.empty()) return nullptr;
  Waiter* waiter = idle_.back();
  idle_.pop_back();
  waiter->woken = true;
  return waiter;
}

void CompletionPort::Post(const Completion& completion) {
  Waiter* waiter = nullptr;
  SocketPump* interrupt = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.push_back(completion);
    waiter = PopIdle();
    // Nobody idle: the waiter in the epoll takes it.
    if (waiter == nullptr && turn_ == Turn::kWaiter) interrupt = pump_;
  }
  // Woken once the lock is let go, so that the waiter does not wake only
  // to sleep again on the lock. Its waiter belongs to the port, so a thread
  // that has left meanwhile (it saw the flag before this wake-up and took
  // the completion) leaves nothing dangling. The pump outlives the
  // port's waiters (it is detached once their threads have ended).
  if (waiter != nullptr)
    waiter->wake.set();
  else if (interrupt != nullptr)
    interrupt->Interrupt();
}

CompletionPort::Waiter* CompletionPort::PassTurn() {
  turn_ = Turn::kFree;
  if (pump_ == nullptr || pump_stopped_) return nullptr;
  if (Waiter* next = PopIdle()) {
    next->turn = true;
    turn_ = Turn::kWaiter;
    return next;
  }
  // Every other request thread is busy: the communication thread waits on
  // the sockets meanwhile.
  turn_ = Turn::kPump;
  return &pump_waiter_;
}

void CompletionPort::AttachPump(SocketPump* pump) {
  std::lock_guard<std::mutex> lock(mutex_);
  pump_ = pump;
  turn_ = Turn::kPump;
  pump_stopped_ = pump == nullptr;
}

bool CompletionPort::AwaitPumpTurn() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (turn_ != Turn::kPump && !pump_stopped_) {
    lock.unlock();
    pump_waiter_.wake.wait();
    lock.lock();
  }
  return !pump_stopped_;
}

void CompletionPort::EndPumpRound() {
  Waiter* next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (turn_ != Turn::kPump) return;
    next = PopIdle();
    if (next == nullptr) return;
    next->turn = true;
    turn_ = Turn::kWaiter;
  }
  next->wake.set();
}

void CompletionPort::StopPump() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pump_stopped_ = true;
  }
  pump_waiter_.wake.set();
}

namespace {

// The port the calling thread waits on (a request thread's).
thread_local CompletionPort* t_waits_on = nullptr;

}  // namespace

void CompletionPort::PostToSelf(const Completion& completion) {
  if (t_waits_on != this) return Post(completion);
  std::lock_guard<std::mutex> lock(mutex_);
  completions_.push_back(completion);
}

Completion CompletionPort::Wait() {
  t_waits_on = this;
  std::unique_lock<std::mutex> lock(mutex_);
  Waiter& me = waiters_[std::this_thread::get_id()];
  for (;;) {
    Completion mine;
    bool have = false;
    if (me.turn && completions_.empty() && !pump_stopped_) {
      // This thread's turn at the sockets: what it finds ready it serves
      // and runs itself, with no thread in between. A wake-up for a late
      // start, or a stale one, leaves it in its turn. The pump outlives
      // its turns (its detach comes after its threads have ended).
      SocketPump* const pump = pump_;
      do {
        lock.unlock();
        have = pump->PollOne(&mine);
        lock.lock();
      } while (!have && completions_.empty() && !pump_stopped_);
    }
    if (!have && !completions_.empty()) {
      mine = completions_.front();
      completions_.pop_front();
      have = true;
    }
    if (have) {
      // The turn goes on before this thread leaves with its work.
      Waiter* next = nullptr;
      if (me.turn) {
        me.turn = false;
        next = PassTurn();
      }
      lock.unlock();
      if (next != nullptr) next->wake.set();
      return mine;
    }
    if (me.turn) {
      // The pump has stopped.
      me.turn = false;
      PassTurn();
    }
    // Another thread may take the completion this one was woken for; it
    // then waits again, as the last to have gone idle. The wait is on the
    // waiter's own event, outside the lock: a condition variable would take
    // the lock again on waking and mark it contended, so that every
    // request's leaving of the port paid a wake-up call for nobody. A
    // stale wake-up (a post's that came after this thread had left on an
    // earlier one) finds the flag down, and the thread sleeps again.
    me.woken = false;
    idle_.push_back(&me);
    // The communication thread has the turn: it gives it to this thread.
    SocketPump* const recall = turn_ == Turn::kPump && !pump_stopped_ ? pump_ : nullptr;
    lock.unlock();
    if (recall != nullptr) recall->Interrupt();
    me.wake.wait();
    lock.lock();
    while (!me.woken) {
      lock.unlock();
      me.wake.wait();
      lock.lock();
    }
  }
}

size_t CompletionPort::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

size_t CompletionPort::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completions_.size();
}

SocketPump::SocketPump(CompletionPort* port)
    : deliver_([port](const Completion& c) { port->Post(c); }), port_(port), one_shot_(true) {
  port->AttachPump(this);
}

SocketPump::SocketPump(Delivery deliver) : deliver_(std::move(deliver)) {}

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
  if (port_ != nullptr) port_->AttachPump(nullptr);
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

int SocketPump::Associate(int fd, int32_t key, int32_t tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  epoll_event event{};
  event.data.fd = fd;
  // No interest yet: only a failure or hang-up is reported (once).
  event.events = one_shot_ ? static_cast<uint32_t>(EPOLLONESHOT) : 0u;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return errno;
  sockets_[fd] = Socket{key, tag, nullptr, nullptr, false};
  return 0;
}

void SocketPump::Dissociate(int fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The caller closes the socket next: a send on it must be over first.
  sent_.wait(lock, [&] {
    auto f = sockets_.find(fd);
    return f == sockets_.end() || !f->second.sending;
  });
  auto found = sockets_.find(fd);
  if (found == sockets_.end()) return;
  if (!found->second.idle_failed) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  sockets_.erase(found);
  std::erase_if(late_, [fd](const LateStart& late) { return late.transfer->fd == fd; });
}

int32_t SocketPump::Start(SocketTransfer* transfer) {
  if (!transfer->receive) return StartSend(transfer);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sockets_.find(transfer->fd);
  if (found == sockets_.end()) return -1;
  Socket& socket = found->second;
  SocketTransfer*& pending = transfer->receive ? socket.receive : socket.send;
  if (pending != nullptr)
    return transfer->receive ? ERR_MULTIPLE_READ_REQUESTS_CHANNEL
                             : ERR_MULTIPLE_WRITE_REQUESTS_CHANNEL;
  transfer->done = 0;
  socket.tag = transfer->tag;
  pending = transfer;
  // The pump moves it.
  Rearm(transfer->fd, socket);
  return 0;
}

void SocketPump::StartLater(SocketTransfer* transfer, int after_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  late_.push_back(
      {std::chrono::steady_clock::now() + std::chrono::milliseconds(after_ms), transfer});
  // The pump's next wait is bounded by the new start.
  Wake();
}

int SocketPump::StartDue() {
  const auto now = std::chrono::steady_clock::now();
  int next = -1;
  for (size_t i = 0; i < late_.size();) {
    const LateStart late = late_[i];
    if (late.due > now) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(late.due - now).count();
      if (next < 0 || ms < next) next = static_cast<int>(ms);
      ++i;
      continue;
    }
    late_.erase(late_.begin() + static_cast<std::ptrdiff_t>(i));
    auto found = sockets_.find(late.transfer->fd);
    if (found == sockets_.end() || found->second.receive != nullptr) continue;
    late.transfer->done = 0;
    found->second.tag = late.transfer->tag;
    found->second.receive = late.transfer;
    Rearm(late.transfer->fd, found->second);
  }
  return next;
}

int32_t SocketPump::StartSend(SocketTransfer* transfer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sockets_.find(transfer->fd);
    if (found == sockets_.end()) return -1;
    Socket& socket = found->second;
    if (socket.send != nullptr) return ERR_MULTIPLE_WRITE_REQUESTS_CHANNEL;
    transfer->done = 0;
    socket.tag = transfer->tag;
    socket.send = transfer;
    // The pump leaves the send alone meanwhile.
    socket.sending = true;
  }
  // A reply usually fits the socket's buffer: it leaves without a round of
  // the pump. Only this thread touches the transfer until it is handed on.
  const ssize_t n = send(transfer->fd, transfer->data, static_cast<size_t>(transfer->length),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
  const int error = n < 0 ? errno : 0;
  const bool again = n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR);
  if (n > 0) transfer->done = static_cast<int32_t>(n);
  Completion done{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sockets_.find(transfer->fd);
    // A socket taken out meanwhile completes nothing more.
    if (found == sockets_.end() || found->second.send != transfer) return 0;
    Socket& socket = found->second;
    socket.sending = false;
    sent_.notify_all();
    if (transfer->done < transfer->length && (n >= 0 || again)) {
      // The rest waits for room in the socket's buffer: the pump's.
      Rearm(transfer->fd, socket);
      return 0;
    }
    socket.send = nullptr;
    done = {socket.key, transfer->done, transfer, n < 0 ? error : 0, transfer->tag};
    if (port_ == nullptr) {
      // Delivered on the pump's own thread, ahead of its next round's.
      finished_.push_back(done);
      Wake();
      return 0;
    }
  }
  // Only this thread knows of the finished send: its completion needs no
  // lock of the pump to follow its start.
  port_->PostToSelf(done);
  return 0;
}

void SocketPump::Rearm(int fd, Socket& socket) {
  uint32_t want = 0;
  if (socket.receive != nullptr) want |= EPOLLIN | EPOLLRDHUP;
  if (socket.send != nullptr && !socket.sending) want |= EPOLLOUT;
  epoll_event event{};
  event.data.fd = fd;
  event.events = want | (one_shot_ ? static_cast<uint32_t>(EPOLLONESHOT) : 0u);
  if (socket.idle_failed) {
    if (want == 0) return;
    // Back into the wait: the transfer meets the failure in recv or send.
    socket.idle_failed = false;
    socket.armed = want;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    return;
  }
  // A one-shot socket whose event fired holds no interest (0): one whose
  // transfers are all done needs no call.
  if (want == socket.armed) return;
  socket.armed = want;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void SocketPump::Serve(int fd, Socket& socket, uint32_t events, std::vector<Completion>& done) {
  if (socket.receive == nullptr && socket.send == nullptr) {
    // A failure or hang-up is reported whatever the interest: told once,
    // then the socket waits outside the epoll until it is given work.
    if ((events & (EPOLLERR | EPOLLHUP)) == 0) return;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0) error = ECONNRESET;
    done.push_back({socket.key, 0, nullptr, error, socket.tag});
    socket.idle_failed = true;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  if (SocketTransfer* t = socket.receive; t != nullptr && t->accept) {
    // An accept stays pending while it succeeds: the listener takes the
    // next connection at the next round, however long the completions wait
    // for a thread. Left to the taker of each completion, the kernel's
    // queue of 5 filled while every request thread was busy, and the
    // connections it could no longer take were reset or timed out.
    const int accepted = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0) {
      done.push_back({socket.key, accepted, t, 0, t->tag});
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      socket.receive = nullptr;
      done.push_back({socket.key, accepted, t, errno, t->tag});
    }
  } else if (t != nullptr && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
    // Only a socket that has something to read is read: a round for its
    // send alone costs no recv.
    const ssize_t n = recv(fd, t->data, static_cast<size_t>(t->length), MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      t->done = n > 0 ? static_cast<int32_t>(n) : 0;
      socket.receive = nullptr;
      done.push_back({socket.key, t->done, t, n < 0 ? errno : 0, t->tag});
    }
  }
  while (SocketTransfer* t = socket.sending ? nullptr : socket.send) {
    const ssize_t n = send(fd, t->data + t->done, static_cast<size_t>(t->length - t->done),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n > 0) t->done += static_cast<int32_t>(n);
    if (n < 0 || t->done == t->length) {
      socket.send = nullptr;
      done.push_back({socket.key, t->done, t, n < 0 ? errno : 0, t->tag});
    }
  }
  Rearm(fd, socket);
}

void SocketPump::Ready(const epoll_event& event, std::vector<Completion>& done) {
  const int fd = event.data.fd;
  if (fd == wake_) {
    uint64_t count;
    while (read(wake_, &count, sizeof count) > 0) {
    }
    return;
  }
  auto found = sockets_.find(fd);
  if (found == sockets_.end()) return;
  // The event took a one-shot socket's interest away; Serve arms it again
  // for what is still pending. (A socket taken out and its number reused
  // meanwhile is only armed once more than it needs.)
  if (one_shot_) found->second.armed = 0;
  Serve(fd, found->second, event.events, done);
}

bool SocketPump::Round(std::vector<Completion>& done, int* timeout) {
  constexpr int kEvents = 64;
  epoll_event events[kEvents];
  const int ready = epoll_wait(epoll_, events, kEvents, *timeout);
  if (ready < 0 && errno != EINTR) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  *timeout = StartDue();
  if (ready <= 0) return true;
  done.swap(finished_);
  // Every ready socket of the round is served, from a start that moves
  // on each round so that no socket is always served last.
  const uint32_t start = rotation_++;
  for (int i = 0; i < ready; ++i)
    Ready(events[(start + static_cast<uint32_t>(i)) % static_cast<uint32_t>(ready)], done);
  return true;
}

void SocketPump::Run() {
  std::vector<Completion> done;
  int timeout = -1;
  if (port_ == nullptr) {
    for (;;) {
      for (const Completion& c : done) deliver_(c);
      done.clear();
      if (!Round(done, &timeout)) return;
    }
  }
  // A port's pump waits on the sockets only in its turns: while no
  // request thread is idle to wait on them itself.
  while (port_->AwaitPumpTurn()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      timeout = StartDue();
    }
    const bool more = Round(done, &timeout);
    for (const Completion& c : done) port_->Post(c);
    done.clear();
    if (!more) return;
    port_->EndPumpRound();
  }
}

bool SocketPump::PollOne(Completion* completion) {
  int timeout = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    timeout = StartDue();
  }
  // One socket a wait: the others stay ready for the next thread's turn.
  epoll_event event{};
  const int ready = epoll_wait(epoll_, &event, 1, timeout);
  thread_local std::vector<Completion> done;
  done.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    StartDue();
    if (ready <= 0) return false;
    Ready(event, done);
  }
  if (done.empty()) return false;
  *completion = done.front();
  for (size_t i = 1; i < done.size(); ++i) port_->Post(done[i]);
  return true;
}

void SocketPump::Interrupt() {
  Wake();
}

void SocketPump::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void SocketPump::Stop() {
  // The port first: a waiter woken by the stop no longer takes its turn.
  if (port_ != nullptr) port_->StopPump();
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

void PostChannelKey(CompletionPort& port, int32_t key) {
  port.Post({key < 0 ? key : -key, key, nullptr, 0});
}

int32_t WaitCompletion(CompletionPort& port, Completion* completion, int32_t* channel) {
  *completion = port.Wait();
  if (completion->key > 0) {
    *channel = completion->key;
    return WAIT_TRANSFER;
  }
  if (completion->key == 0) {
    *channel = 0;
    return WAIT_STOP;
  }
  *channel = completion->bytes != 0 ? completion->bytes : -completion->key;
  return WAIT_SCHEDULE;
}
