// The loopback server of the client tests (loopback_server.h).
#include "server/testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "request/request_dispatcher.h"
#include "server/kernel_glue.h"
#include "server/testing/inprocess_transport.h"
#include "server/testing/started_database.h"

namespace {

// A handshake whose length field names more than this is not waited for: whatever bytes have
// arrived are taken as the frame.
constexpr size_t kHandshakeMost = 999;
// A request length under 12 bytes is not a request.
constexpr int32_t kShortest = 12;
constexpr int32_t kLongest = 10000000;
// A cancel is two words: a length word and REQ_INTERRUPT_CODE.
constexpr int32_t kCancelBytes = 8;
// Each accepted connection gets the next number from here as its transport's channel number, a
// counter apart from the one in NewConnection.
std::atomic<int32_t> next_channel{48000};

// Loops over partial sends and retries EINTR; MSG_NOSIGNAL turns a closed peer into a failed send
// instead of SIGPIPE.
bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

struct LoopbackServer::Connection {
  int fd = -1;
  std::unique_ptr<InProcessTransport> transport;  // the request thread's
  std::deque<std::vector<uint8_t>> frames;        // under lock_
  // queued means the connection is in ready_, at most once, so one request thread serves it at a
  // time and its frames stay in order; at_end is the reader's last post, ended is set once the
  // transport is gone and the socket closed, and answered once the handshake has been served.
  bool queued = false, at_end = false, ended = false, answered = false;
  // Atomic because the reader reads it while a request thread stores it after the handshake.
  std::atomic<int32_t> cha{0};
  // Each posted request is one Exchange, so this equals the number the transport gave the latest
  // request, which a cancel names.
  int32_t received = 0;  // requests received (the reader's)
  std::thread reader;
};

LoopbackServer::LoopbackServer(int32_t threads, int32_t first_slot) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose a free loopback port, read back with getsockname; on any failure
  // no thread is started.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  for (int32_t k = 0; k < threads; ++k)
    threads_.emplace_back(&LoopbackServer::RequestThread, this, first_slot + k);
  acceptor_ = std::thread(&LoopbackServer::AcceptLoop, this);
}

// The order matters: the acceptor stops first so connections_ stops growing, then every socket is
// shut so each reader ends and posts its end, and only then can the request threads see every
// connection ended.
LoopbackServer::~LoopbackServer() {
  if (listener_ < 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // Every reader sees its stream end and hands its connection over for its
  // end; the request threads stop once none is left.
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& c : connections_)
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
  }
  // Wakes readers still waiting for a handshake answer; stopping_ releases them.
  answered_.notify_all();
  for (auto& c : connections_) c->reader.join();
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    // A failed accept is tried again; only stopping_ ends the loop.
    if (fd < 0) continue;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->transport = std::make_unique<InProcessTransport>(TheStartedDatabase().run, kStartedDbName,
                                                        next_channel.fetch_add(1));
    c->reader = std::thread(&LoopbackServer::ReadLoop, this, c.get());
    connections_.push_back(std::move(c));
  }
}

void LoopbackServer::Post(Connection* c, std::vector<uint8_t>* frame) {
  std::lock_guard<std::mutex> hold(lock_);
  if (frame != nullptr)
    c->frames.push_back(std::move(*frame));
  else
    c->at_end = true;
  // A connection already queued is not queued again; the request thread drains all its frames
  // before clearing queued.
  if (!c->queued) {
    c->queued = true;
    ready_.push_back(c);
    work_.notify_one();
  }
}

void LoopbackServer::ReadLoop(Connection* c) {
  std::vector<uint8_t> in;
  bool handshaken = false, closing = false;
  uint8_t chunk[65536];
  while (!closing) {
    const ssize_t k = recv(c->fd, chunk, sizeof chunk, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    in.insert(in.end(), chunk, chunk + k);
    if (!handshaken) {
      if (in.size() < 4) continue;
      // The handshake length is big-endian in bytes 2 and 3: bytes 00 00 00 28 give 40.
      const size_t length = (size_t{in[2]} << 8) | in[3];
      if (in.size() < length && length <= kHandshakeMost) continue;
      const size_t take = length > kHandshakeMost ? in.size() : length;
      std::vector<uint8_t> frame(in.begin(), in.begin() + static_cast<ptrdiff_t>(take));
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(take));
      Post(c, &frame);
      // Nothing more is read before the handshake is answered.
      std::unique_lock<std::mutex> hold(lock_);
      // Later bytes need the channel (for a cancel and DSCommEvent), which exists only once the
      // handshake is served.
      answered_.wait(hold, [&] { return c->answered || stopping_; });
      handshaken = true;
    }
    while (in.size() >= 4) {
      int32_t length = static_cast<int32_t>(load_le32(in.data()));
      // A negative length becomes 0, which the check below treats as a refusal.
      if (length < 0) length = 0;
      if (in.size() >= kCancelBytes &&
          static_cast<int32_t>(load_le32(in.data() + 4)) == REQ_INTERRUPT_CODE) {
        // The running request is the last one received.
        SetChannelCancel(TheStartedDatabase().base, c->cha.load(), c->received);
        cancels_.fetch_add(1);
        in.erase(in.begin(), in.begin() + kCancelBytes);
        continue;
      }
      if (length < kShortest) {
        // A length of 8 to 11 with fewer than 8 bytes buffered may still turn out to be a cancel,
        // so more is read first; e.g. length 8 with 4 bytes here waits.
        if (length < kCancelBytes || in.size() >= kCancelBytes) closing = true;
        break;
      }
      if (length > kLongest) {
        closing = true;
        break;
      }
      if (in.size() < static_cast<size_t>(length)) break;
      std::vector<int32_t> words(static_cast<size_t>(length) / 4);
      for (size_t w = 0; w < words.size(); ++w)
        words[w] = static_cast<int32_t>(load_le32(in.data() + 4 * w));
      int32_t wanted = 0, kind = 0;
      DSCommEvent(c->cha.load(), words.data(), length, &wanted, &kind);
      // A request DSCommEvent wants longer than its own length closes the connection.
      if (wanted > length) {
        closing = true;
        break;
      }
      std::vector<uint8_t> frame(in.begin(), in.begin() + length);
      in.erase(in.begin(), in.begin() + length);
      ++c->received;
      Post(c, &frame);
    }
  }
  // The stream's end (or a request refused): the request running is
  // cancelled and the connection's sessions are ended after it.
  if (handshaken) SetChannelCancel(TheStartedDatabase().base, c->cha.load(), c->received);
  shutdown(c->fd, SHUT_RDWR);
  Post(c, nullptr);
}

void LoopbackServer::Serve(Connection* c, std::vector<uint8_t> frame) {
  // The first frame is the handshake; after a refusal cha stays 0 but answered keeps later frames
  // from being taken as one.
  const bool handshake = c->cha.load() == 0 && !c->answered;
  const int32_t rc = c->transport->Exchange(&frame);
  bool close_after = rc != 0;
  if (rc == 0) {
    if (!SendAll(c->fd, frame.data(), frame.size())) close_after = true;
    // A refused handshake (word 3, big-endian, not 0) is answered, then
    // the connection closed.
    if (handshake && frame.size() >= 12 && load_le32(frame.data() + 8) != 0) close_after = true;
  }
  if (handshake) {
    // cha is stored before answered is set, so the woken reader sees it.
    c->cha.store(c->transport->cha());
    std::lock_guard<std::mutex> hold(lock_);
    c->answered = true;
    answered_.notify_all();
  }
  if (close_after) shutdown(c->fd, SHUT_RDWR);
}

void LoopbackServer::RequestThread(int32_t slot) {
  const bool attached = ServerAttachThread(TheStartedDatabase().run, slot) == 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Wakes for work, or to stop once stopping_ is set and every connection has ended.
    work_.wait(hold, [&] {
      if (!ready_.empty()) return true;
      if (!stopping_) return false;
      for (auto& c : connections_)
        if (!c->ended) return false;
      return true;
    });
    if (ready_.empty()) break;
    Connection* c = ready_.front();
    ready_.pop_front();
    while (!c->frames.empty()) {
      std::vector<uint8_t> frame = std::move(c->frames.front());
      c->frames.pop_front();
      // The lock is let go while a frame is served, so the reader can keep posting.
      hold.unlock();
      // A thread that failed to attach drops the frames unserved.
      if (attached) Serve(c, std::move(frame));
      hold.lock();
    }
    if (c->at_end && !c->ended) {
      hold.unlock();
      // Done outside the lock, and only after every frame is served.
      c->transport.reset();  // logs the sessions out, frees the channel
      hold.lock();
      close(c->fd);
      c->fd = -1;
      c->ended = true;
      ended_.fetch_add(1);
      // Other request threads recheck whether every connection has ended.
      work_.notify_all();
    }
    c->queued = false;
  }
  hold.unlock();
  if (attached) ServerDetachThread(TheStartedDatabase().run);
}
