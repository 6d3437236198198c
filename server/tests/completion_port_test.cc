// The completion road's port and socket pump: posts and stop wake-ups
// reach waiting request threads; transfers on real socket pairs complete
// through the pump's own thread (data, the peer's close, a send that must
// wait for the reader, a refused second transfer, a send to a closed
// peer); a send that fits leaves on the thread that starts it, on either
// kind of pump; a listener's accepts go on while their completions wait;
// the request thread that went idle last is woken first; every post is
// taken once while waiting threads come, take their completion and end;
// the waiters' turns at the pump's epoll leave the sockets waited on while
// every waiter is busy.
#include "server/completion_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(CompletionPort, PostedChannelsArriveInOrderAsSchedulingEvents) {
  CompletionPort port;
  for (int32_t channel : {3, 1, 104}) EXPECT_EQ(PostChannel(port, channel).rc, 0);
  for (int32_t channel : {3, 1, 104}) {
    Completion c;
    int32_t got = 0;
    EXPECT_EQ(WaitCompletion(port, &c, &got), WAIT_SCHEDULE);
    EXPECT_EQ(got, channel);
    EXPECT_EQ(c.key, -channel);
  }
  EXPECT_EQ(port.Pending(), 0u);
}

TEST(CompletionPort, AStopWakesEachWaitingRequestThreadOnce) {
  constexpr int32_t kThreads = 3;
  CompletionPort port;
  std::atomic<int32_t> stops{0}, other{0};
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      Completion c;
      int32_t channel = 0;
      if (WaitCompletion(port, &c, &channel) == WAIT_STOP)
        stops.fetch_add(1);
      else
        other.fetch_add(1);
    });
  }
  EXPECT_EQ(WakeRequestThreads(port, kThreads).rc, 0);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stops, kThreads);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(port.Pending(), 0u);
}

TEST(CompletionPort, ASendThatFitsLeavesOnTheStartingThreadAndIsPostedToTheWaiter) {
  // No thread runs the pump: whatever goes out, the starting thread sent.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  CompletionPort port;
  SocketPump pump(&port);
  ASSERT_EQ(pump.Init(), 0);
  ASSERT_EQ(pump.Associate(fds[0], 5, 9), 0);
  // A request thread waits on the port; the sender never has, so its
  // completion wakes the waiter.
  Completion got;
  int32_t channel = 0, kind = -1;
  std::thread waiter([&] { kind = WaitCompletion(port, &got, &channel); });
  char reply[] = "reply";
  SocketTransfer send{fds[0], reply, 5, false, false, 3};
  ASSERT_EQ(pump.Start(&send), 0);
  waiter.join();
  EXPECT_EQ(kind, WAIT_TRANSFER);
  EXPECT_EQ(channel, 5);
  EXPECT_EQ(got.transfer, &send);
  EXPECT_EQ(got.bytes, 5);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.tag, 3);
  char in[8] = {};
  EXPECT_EQ(read(fds[1], in, sizeof in), 5);
  EXPECT_EQ(std::string(in, 5), "reply");
  // A thread that has waited on the port takes its own send's completion
  // at its next wait; the pump is not needed for it either.
  ASSERT_EQ(pump.Start(&send), 0);
  EXPECT_EQ(port.Pending(), 1u);
  EXPECT_EQ(WaitCompletion(port, &got, &channel), WAIT_TRANSFER);
  EXPECT_EQ(got.bytes, 5);
  EXPECT_EQ(read(fds[1], in, sizeof in), 5);
  close(fds[0]);
  close(fds[1]);
}

TEST(CompletionPort, TheThreadThatWentIdleLastIsWokenFirst) {
  CompletionPort port;
  std::atomic<int32_t> first_taker{0};
  auto waiter = [&](int32_t me) {
    Completion c;
    int32_t channel = 0;
    if (WaitCompletion(port, &c, &channel) == WAIT_SCHEDULE) {
      int32_t none = 0;
      first_taker.compare_exchange_strong(none, me);
    }
  };
  std::thread a(waiter, 1);
  while (port.Waiting() < 1) std::this_thread::yield();
  std::thread b(waiter, 2);
  while (port.Waiting() < 2) std::this_thread::yield();
  PostChannel(port, 4);
  while (first_taker.load() == 0) std::this_thread::yield();
  EXPECT_EQ(first_taker.load(), 2);
  EXPECT_EQ(port.Waiting(), 1u);
  WakeRequestThreads(port, 1);
  a.join();
  b.join();
  EXPECT_EQ(port.Pending(), 0u);
}

// A post wakes its waiter after letting the port's lock go: a thread that
// takes its completion and ends at once leaves that late wake-up nothing
// it could touch, and no post is lost or taken twice.
TEST(CompletionPort, EveryPostIsTakenOnceWhileWaitingThreadsComeAndGo) {
  CompletionPort port;
  std::atomic<int32_t> taken{0};
  constexpr int32_t kRounds = 200, kThreads = 4;
  for (int32_t round = 0; round < kRounds; ++round) {
    std::vector<std::thread> waiters;
    for (int32_t k = 0; k < kThreads; ++k) {
      waiters.emplace_back([&] {
        Completion c;
        int32_t channel = 0;
        if (WaitCompletion(port, &c, &channel) == WAIT_SCHEDULE) taken.fetch_add(1);
      });
    }
    for (int32_t k = 1; k <= kThreads; ++k) PostChannel(port, k);
    for (auto& t : waiters) t.join();
  }
  EXPECT_EQ(taken.load(), kRounds * kThreads);
  EXPECT_EQ(port.Pending(), 0u);
  EXPECT_EQ(port.Waiting(), 0u);
}

TEST(SocketPumpDelivering, ASendThatFitsLeavesAtOnceAndIsDeliveredOnThePumpsThread) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  std::mutex mutex;
  std::vector<Completion> delivered;
  std::thread::id delivered_on;
  SocketPump pump([&](const Completion& c) {
    std::lock_guard<std::mutex> lock(mutex);
    delivered.push_back(c);
    delivered_on = std::this_thread::get_id();
  });
  ASSERT_EQ(pump.Init(), 0);
  ASSERT_EQ(pump.Associate(fds[0], 6, 2), 0);
  char reply[] = "answer";
  SocketTransfer send{fds[0], reply, 6, false, false, 2};
  // The pump does not run yet: the bytes are out all the same, and the
  // completion waits for the pump's thread.
  ASSERT_EQ(pump.Start(&send), 0);
  char in[8] = {};
  EXPECT_EQ(read(fds[1], in, sizeof in), 6);
  EXPECT_EQ(std::string(in, 6), "answer");
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(delivered.empty());
  }
  std::thread runner([&] { pump.Run(); });
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until;) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!delivered.empty()) break;
  }
  pump.Stop();
  const std::thread::id pump_thread = runner.get_id();
  runner.join();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].transfer, &send);
  EXPECT_EQ(delivered[0].bytes, 6);
  EXPECT_EQ(delivered[0].key, 6);
  EXPECT_EQ(delivered_on, pump_thread);
  close(fds[0]);
  close(fds[1]);
}

// A listener's accept stays pending while it succeeds: connections are
// taken, one a round, while nobody takes their completions (every request
// thread busy), so the kernel's queue of 5 never fills behind them. The
// accept was once finished by its first connection and started again only
// by the thread that took that completion.
TEST(SocketPumpListening, AcceptsGoOnWhileTheirCompletionsWait) {
  constexpr size_t kClients = 12;
  CompletionPort port;
  SocketPump pump{&port};
  ASSERT_EQ(pump.Init(), 0);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, 5), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ASSERT_EQ(pump.Associate(listener, 1), 0);
  std::thread runner([&] { pump.Run(); });
  SocketTransfer accept{listener, nullptr, 0, true, true};
  ASSERT_EQ(pump.Start(&accept), 0);
  std::vector<int> clients;
  for (size_t i = 0; i < kClients; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(c, 0);
    const int rc = connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
    clients.push_back(c);
  }
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       port.Pending() < kClients && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(port.Pending(), kClients);
  pump.Stop();
  runner.join();
  while (port.Pending() > 0) {
    Completion c;
    int32_t channel = 0;
    ASSERT_EQ(WaitCompletion(port, &c, &channel), WAIT_TRANSFER);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(c.transfer, &accept);
    EXPECT_EQ(c.error, 0);
    if (c.bytes >= 0) close(c.bytes);
  }
  for (int c : clients) close(c);
  close(listener);
}

// The waiters take turns at the pump's epoll: a waiter that leaves with a
// socket's completion passes its turn on, to the pump's own thread when no
// other waiter is idle, so that a second socket's bytes are still received
// while that waiter is away; the pump's thread gives the turn back to the
// next waiter that is idle. Before, a receive was always the pump's.
TEST(CompletionPortTurns, TheSocketsAreWaitedOnWhileEveryWaiterIsBusy) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, b), 0);
  CompletionPort port;
  SocketPump pump(&port);
  ASSERT_EQ(pump.Init(), 0);
  ASSERT_EQ(pump.Associate(a[0], 1), 0);
  ASSERT_EQ(pump.Associate(b[0], 2), 0);
  std::thread runner([&] { pump.Run(); });
  char in_a[8], in_b[8];
  SocketTransfer receive_a{a[0], in_a, sizeof in_a, true};
  SocketTransfer receive_b{b[0], in_b, sizeof in_b, true};
  ASSERT_EQ(pump.Start(&receive_a), 0);
  ASSERT_EQ(pump.Start(&receive_b), 0);
  for (int round = 0; round < 3; ++round) {
    // The one waiter takes the first socket's bytes and stays busy.
    Completion c;
    int32_t channel = 0;
    std::thread waiter([&] { WaitCompletion(port, &c, &channel); });
    ASSERT_EQ(write(a[1], "x", 1), 1);
    waiter.join();
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(c.transfer, &receive_a);
    // Nobody waits: the second socket's bytes are received all the same.
    ASSERT_EQ(write(b[1], "y", 1), 1);
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         port.Pending() < 1 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(port.Pending(), 1u);
    EXPECT_EQ(WaitCompletion(port, &c, &channel), WAIT_TRANSFER);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(c.transfer, &receive_b);
    EXPECT_EQ(c.bytes, 1);
    ASSERT_EQ(pump.Start(&receive_a), 0);
    ASSERT_EQ(pump.Start(&receive_b), 0);
  }
  pump.Stop();
  runner.join();
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

// A pump on its own thread over one end of a socket pair; the test holds
// the other end.
class PumpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    ASSERT_EQ(pump_.Init(), 0);
    ASSERT_EQ(pump_.Associate(fds_[0], 7), 0);
    thread_ = std::thread([this] { pump_.Run(); });
  }
  void TearDown() override {
    pump_.Stop();
    thread_.join();
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  Completion Next() {
    Completion c;
    int32_t channel = 0;
    EXPECT_EQ(WaitCompletion(port_, &c, &channel), WAIT_TRANSFER);
    EXPECT_EQ(channel, 7);
    return c;
  }
  void PeerWrite(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  CompletionPort port_;
  SocketPump pump_{&port_};
  int fds_[2] = {-1, -1};
  std::thread thread_;
};

TEST_F(PumpFixture, AReceiveCompletesWithTheBytesThatArrivedEvenOneByOne) {
  char buffer[16];
  SocketTransfer receive{fds_[0], buffer, sizeof buffer, true};
  std::string got;
  const std::string sent = "request";
  for (char byte : sent) {
    ASSERT_EQ(pump_.Start(&receive), 0);
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(port_.Pending(), 0u);  // nothing arrived: still pending
    PeerWrite(std::string(1, byte));
    const Completion c = Next();
    EXPECT_EQ(c.transfer, &receive);
    EXPECT_EQ(c.error, 0);
    ASSERT_EQ(c.bytes, 1);
    got.append(buffer, 1);
  }
  EXPECT_EQ(got, sent);
  // More than the buffer holds: one receive takes what fits.
  PeerWrite(std::string(40, 'x'));
  ASSERT_EQ(pump_.Start(&receive), 0);
  EXPECT_EQ(Next().bytes, 16);
}

TEST_F(PumpFixture, ASecondTransferOfOneDirectionIsRefusedWhileOneIsPending) {
  char buffer[8];
  SocketTransfer receive{fds_[0], buffer, sizeof buffer, true};
  SocketTransfer again{fds_[0], buffer, sizeof buffer, true};
  ASSERT_EQ(pump_.Start(&receive), 0);
  EXPECT_EQ(pump_.Start(&again), -21020);

  // A send larger than the socket's buffers waits for the reader.
  std::string big(4 << 20, 'b');
  SocketTransfer send{fds_[0], big.data(), static_cast<int32_t>(big.size()), false};
  SocketTransfer send2{fds_[0], big.data(), 1, false};
  ASSERT_EQ(pump_.Start(&send), 0);
  EXPECT_EQ(pump_.Start(&send2), -21021);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(port_.Pending(), 0u);
  size_t read_total = 0;
  std::vector<char> sink(1 << 16);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (read_total < big.size() && std::chrono::steady_clock::now() < until) {
    const ssize_t n = read(fds_[1], sink.data(), sink.size());
    if (n > 0)
      read_total += static_cast<size_t>(n);
    else
      std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(read_total, big.size());
  const Completion c = Next();
  EXPECT_EQ(c.transfer, &send);
  EXPECT_EQ(c.bytes, static_cast<int32_t>(big.size()));
  EXPECT_EQ(c.error, 0);
  EXPECT_EQ(port_.Pending(), 0u);  // the receive still waits

  PeerWrite("ab");
  EXPECT_EQ(Next().transfer, &receive);
  SocketTransfer unknown{fds_[1], buffer, 1, true};
  EXPECT_EQ(pump_.Start(&unknown), -1);
}

TEST_F(PumpFixture, ThePeersCloseCompletesAReceiveWithZeroAndASendWithItsError) {
  char buffer[8];
  SocketTransfer receive{fds_[0], buffer, sizeof buffer, true};
  ASSERT_EQ(pump_.Start(&receive), 0);
  close(fds_[1]);
  fds_[1] = -1;
  Completion c = Next();
  EXPECT_EQ(c.bytes, 0);
  EXPECT_EQ(c.error, 0);
  char out[4] = {1, 2, 3, 4};
  SocketTransfer send{fds_[0], out, sizeof out, false};
  ASSERT_EQ(pump_.Start(&send), 0);  // no SIGPIPE ends the process
  // The hang-up may be told first, while the socket was idle.
  c = Next();
  if (c.transfer == nullptr) c = Next();
  EXPECT_EQ(c.transfer, &send);
  EXPECT_EQ(c.error, EPIPE);
}

// A peer that goes while nothing is pending is told once (no transfer,
// the socket's tag), and not again however long the socket stays idle.
TEST_F(PumpFixture, AnIdleSocketsHangUpIsToldOnce) {
  pump_.Dissociate(fds_[0]);
  ASSERT_EQ(pump_.Associate(fds_[0], 7, 41), 0);
  close(fds_[1]);
  fds_[1] = -1;
  const Completion c = Next();
  EXPECT_EQ(c.transfer, nullptr);
  EXPECT_EQ(c.tag, 41);
  EXPECT_NE(c.error, 0);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(port_.Pending(), 0u);
  // A receive started later meets the end of the stream.
  char buffer[8];
  SocketTransfer receive{fds_[0], buffer, sizeof buffer, true};
  ASSERT_EQ(pump_.Start(&receive), 0);
  const Completion r = Next();
  EXPECT_EQ(r.transfer, &receive);
  EXPECT_EQ(r.bytes, 0);
}

TEST_F(PumpFixture, ADissociatedSocketCompletesNothing) {
  char buffer[8];
  SocketTransfer receive{fds_[0], buffer, sizeof buffer, true};
  ASSERT_EQ(pump_.Start(&receive), 0);
  pump_.Dissociate(fds_[0]);
  PeerWrite("late");
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(port_.Pending(), 0u);
  EXPECT_EQ(pump_.Start(&receive), -1);
}

}  // namespace
