// The channel layer over real loopback sockets, on both roads (the
// completion port's pump with a request thread taking its completions,
// and two communication threads' pumps delivering themselves): a second
// receive or send refused at once, an error found while idle kept for the
// next receive, a channel freed by the second of its two closes in either
// order, the TCP port of a service text and the one listener.
#include "server/comm_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/local_layout.h"
#include "client/one_shot.h"
#include "server/shell_helpers.h"
#include "server/tests/loopback_port.h"
#include "server/tests/temp_registry.h"

namespace {

using namespace std::chrono_literals;
using harbound_test::FreeLoopbackPort;

struct Delivered {
  CommIoRecord* record;
  int32_t kind, result, channel;
  std::thread::id thread;
};

std::mutex g_mutex;
std::condition_variable g_delivered_cv;
std::vector<Delivered> g_delivered;

void Handler(CommIoRecord* r) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.push_back({r, r->kind, r->result, r->channel, std::this_thread::get_id()});
  }
  g_delivered_cv.notify_all();
}

// The parameter: true for the completion road.
class ChannelLayer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_delivered.clear();
    }
    const bool port_road = GetParam();
    ASSERT_EQ(layer_.Init(Handler, 6, port_road ? 1 : 2, port_road ? &port_ : nullptr).rc, 0);
    std::string text = std::to_string(FreeLoopbackPort());
    ASSERT_EQ(layer_.TcpListen(&text, "127.0.0.1").rc, 0);
    for (int32_t t = 1; t <= layer_.comm_threads(); ++t)
      threads_.emplace_back([this, t] { layer_.pump(t).Run(); });
    if (port_road) {
      threads_.emplace_back([this] {
        for (;;) {
          Completion c;
          int32_t channel = 0;
          const int32_t what = WaitCompletion(port_, &c, &channel);
          if (what == WAIT_STOP) return;
          if (what == WAIT_TRANSFER) layer_.Complete(c);
        }
      });
    }
  }
  void TearDown() override {
    StopThreads();
    for (int fd : clients_) close(fd);
  }
  // The pumps and the request thread ended: what they were running is done.
  void StopThreads() {
    layer_.Stop();
    if (GetParam() && !threads_.empty()) WakeRequestThreads(port_, 1);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  // The first delivery after `from` that `match` accepts, within 5 s.
  template <typename Match>
  bool WaitDelivered(size_t from, Match match, Delivered* out) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_delivered_cv.wait_for(lock, 5s, [&] {
      for (size_t i = from; i < g_delivered.size(); ++i) {
        if (match(g_delivered[i])) {
          *out = g_delivered[i];
          return true;
        }
      }
      return false;
    });
  }
  size_t DeliveredCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_delivered.size();
  }

  // A client connected to the listener and the channel it became.
  int32_t Connect(int* client) {
    const size_t from = DeliveredCount();
    *client = socket(AF_INET, SOCK_STREAM, 0);
    clients_.push_back(*client);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(layer_.ListenerPort()));
    EXPECT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Delivered d{};
    EXPECT_TRUE(WaitDelivered(
        from, [](const Delivered& x) { return x.kind == IO_ACCEPT; }, &d));
    EXPECT_EQ(d.result, 0);
    return d.channel;
  }

  // A local client adopted as a type 3 channel over `local_buffer_`: the
  // channel, and the client's end of its doorbell connection in *bell.
  int32_t AdoptLocalClient(int* bell) {
    int pair[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    *bell = pair[0];
    clients_.push_back(pair[0]);
    fcntl(pair[1], F_SETFL, fcntl(pair[1], F_GETFL) | O_NONBLOCK);
    std::fill(std::begin(local_buffer_), std::end(local_buffer_), 0);
    const size_t from = DeliveredCount();
    const int32_t c = layer_.AdoptLocal(pair[1], 1, LocalBuffer(),
                                        static_cast<int32_t>(sizeof local_buffer_), getpid());
    Delivered d{};
    EXPECT_TRUE(WaitDelivered(
        from, [](const Delivered& x) { return x.kind == IO_ACCEPT; }, &d));
    EXPECT_EQ(d.channel, c);
    return c;
  }
  char* LocalBuffer() { return reinterpret_cast<char*>(local_buffer_); }
  // The client writes a request of `n` bytes into its buffer and rings.
  void WriteLocalRequest(int bell, int32_t n) {
    char* b = LocalBuffer();
    for (int32_t i = 0; i < n; ++i) b[local::CB_HEADER_BYTES + i] = static_cast<char>('a' + i % 26);
    local::Word(b, local::CB_DATA_SIZE).store(n);
    local::Word(b, local::CB_OWNER).store(local::OWNER_WAITSERV);
    ASSERT_EQ(write(bell, "\1", 1), 1);
  }
  size_t DeliveriesOf(const CommIoRecord* r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<size_t>(std::count_if(g_delivered.begin(), g_delivered.end(),
                                             [&](const Delivered& x) { return x.record == r; }));
  }

  CommIoRecord Record(int32_t channel, std::vector<char>& buffer) {
    CommIoRecord r;
    r.data = buffer.data();
    r.capacity = static_cast<int32_t>(buffer.size());
    r.channel = channel;
    return r;
  }

  int64_t local_buffer_[512] = {};  // a client buffer of 4096 bytes
  CompletionPort port_;
  CommLayer layer_;
  std::vector<std::thread> threads_;
  std::vector<int> clients_;
};

TEST_P(ChannelLayer, ASecondReceiveOrSendIsRefusedAtOnce) {
  int client = -1;
  const int32_t c = Connect(&client);
  ASSERT_GT(c, 0);
  std::vector<char> b1(64), b2(64), big(8 << 20), b4(64);
  CommIoRecord first = Record(c, b1), second = Record(c, b2);
  const size_t from = DeliveredCount();
  layer_.ChannelReceive(&first);
  EXPECT_EQ(first.result, IO_RECEIVE_PENDING);
  layer_.ChannelReceive(&second);
  EXPECT_EQ(second.result, ERR_MULTIPLE_READ_REQUESTS_CHANNEL);
  // A send the peer does not read stays pending.
  CommIoRecord out = Record(c, big), again = Record(c, b4);
  out.to_send = out.capacity;
  again.to_send = 4;
  layer_.ChannelSend(&out);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(out.result, IO_SEND_PENDING);
  layer_.ChannelSend(&again);
  EXPECT_EQ(again.result, ERR_MULTIPLE_WRITE_REQUESTS_CHANNEL);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_EQ(g_delivered.size(), from + 2);
    EXPECT_EQ(g_delivered[from].record, &second);
    EXPECT_EQ(g_delivered[from + 1].record, &again);
    EXPECT_EQ(g_delivered[from].thread, std::this_thread::get_id());
  }
  // The pending receive is still the first one's.
  ASSERT_EQ(send(client, "abc", 3, 0), 3);
  Delivered d{};
  ASSERT_TRUE(WaitDelivered(
      from, [&](const Delivered& x) { return x.record == &first; }, &d));
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(first.done, 3);
  EXPECT_EQ(std::string(b1.data(), 3), "abc");
  layer_.ChannelClose(c);
  ASSERT_TRUE(WaitDelivered(
      from, [&](const Delivered& x) { return x.record == &out; }, &d));
  EXPECT_EQ(d.result, ERR_CHANNEL_CLOSED);
  layer_.ChannelRelease(c);
}

TEST_P(ChannelLayer, AnErrorWhileIdleCompletesTheNextReceiveOnce) {
  int client = -1;
  const int32_t c = Connect(&client);
  ASSERT_GT(c, 0);
  // The peer resets the connection while nothing is pending.
  linger reset{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(client);
  clients_.pop_back();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (layer_.channel(c).pending_code.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(layer_.channel(c).pending_code.load(), ERR_CHANNEL_CLOSED);
  std::vector<char> buffer(64);
  CommIoRecord r = Record(c, buffer);
  const size_t from = DeliveredCount();
  layer_.ChannelReceive(&r);
  // Completed at once, on this thread, with the error kept.
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_EQ(g_delivered.size(), from + 1);
    EXPECT_EQ(g_delivered[from].result, ERR_CHANNEL_CLOSED);
    EXPECT_EQ(g_delivered[from].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(layer_.channel(c).pending_code.load(), 0);
  // The next receive goes to the socket and meets its end there.
  layer_.ChannelReceive(&r);
  Delivered d{};
  ASSERT_TRUE(WaitDelivered(
      from + 1, [&](const Delivered& x) { return x.record == &r; }, &d));
  EXPECT_EQ(d.result, ERR_CHANNEL_CLOSED);
  EXPECT_NE(d.thread, std::this_thread::get_id());
  layer_.ChannelClose(c);
  layer_.ChannelRelease(c);
}

TEST_P(ChannelLayer, AChannelIsFreedByTheSecondCloseInEitherOrder) {
  int a_client = -1, b_client = -1;
  const int32_t a = Connect(&a_client), b = Connect(&b_client);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(layer_.connected(), 2);
  std::vector<char> buffer(64);
  CommIoRecord r = Record(a, buffer);
  layer_.ChannelReceive(&r);
  const size_t from = DeliveredCount();
  // The server's close first: the pending receive fails, the channel stays.
  EXPECT_EQ(layer_.ChannelClose(a).rc, 0);
  Delivered d{};
  ASSERT_TRUE(WaitDelivered(
      from, [&](const Delivered& x) { return x.record == &r; }, &d));
  EXPECT_EQ(d.result, ERR_CHANNEL_CLOSED);
  EXPECT_EQ(layer_.channel(a).type.load(), CHANNEL_SOCKET);
  EXPECT_EQ(layer_.ChannelRelease(a).rc, 0);
  EXPECT_EQ(layer_.channel(a).type.load(), CHANNEL_FREE);
  // The request side's release first.
  EXPECT_EQ(layer_.ChannelRelease(b).rc, 0);
  EXPECT_EQ(layer_.channel(b).type.load(), CHANNEL_SOCKET);
  EXPECT_EQ(layer_.ChannelClose(b).rc, 0);
  EXPECT_EQ(layer_.channel(b).type.load(), CHANNEL_FREE);
  EXPECT_EQ(layer_.connected(), 0);
  // Closing a free channel is refused.
  EXPECT_EQ(layer_.ChannelClose(b).rc, ERR_CHANNEL_NOT_OPEN);
  // Both peers see the end.
  char byte;
  EXPECT_EQ(recv(a_client, &byte, 1, 0), 0);
  EXPECT_EQ(recv(b_client, &byte, 1, 0), 0);
}

// What a login learns of its connection: a TCP/IP client's peer address,
// the process itself for id -666, nothing for a free channel.
TEST_P(ChannelLayer, ChannelInfoNamesThePeer) {
  int client = -1;
  const int32_t c = Connect(&client);
  ASSERT_GT(c, 0);
  CommChannelInfo info = layer_.ChannelInfo(c + 3 * 16384);
  EXPECT_EQ(info.type, CHANNEL_SOCKET);
  EXPECT_FALSE(info.local);
  EXPECT_EQ(std::string(info.node, static_cast<size_t>(info.node_length)), "127.0.0.1");
  EXPECT_EQ(info.user_length, 0);
  info = layer_.ChannelInfo(-666);
  EXPECT_EQ(info.type, 5);
  EXPECT_TRUE(info.local);
  EXPECT_GT(info.node_length, 0);
  EXPECT_EQ(std::string(info.user, static_cast<size_t>(info.user_length)), AccountName(geteuid()));
  layer_.ChannelClose(c);
  layer_.ChannelRelease(c);
  info = layer_.ChannelInfo(c);
  EXPECT_EQ(info.type, 0);
  EXPECT_EQ(info.node_length, 0);
}

// Whoever finds a channel in use (a login's ChannelInfo, the dumps, the
// user list) finds its peer: a TCP/IP client's address, a pipe's and a
// local client's user, a local client's process. Before, a local channel
// was published and only then given its user and process (a pipe its
// user, a TCP/IP channel its address), so a look in between saw a type 3
// channel of process 0 and no user.
TEST_P(ChannelLayer, ANewChannelIsPublishedWithItsPeer) {
  TempRegistry registry;
  ASSERT_EQ(layer_.PipeListen("<Database Name>", "PEERS").rc, 0);
  std::string me = AccountName(geteuid()).substr(0, 32);
  for (char& c : me) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char pid[16];
  std::snprintf(pid, sizeof pid, "%08X", static_cast<uint32_t>(getpid()));
  struct Road {
    const char* name;
    int32_t type;
    std::string node, user;
  } roads[] = {
      {"TCP/IP", CHANNEL_SOCKET, "127.0.0.1", ""},
      {"named pipe", CHANNEL_PIPE, "", me},
      {"local", CHANNEL_LOCAL, pid, me},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    CommChannelInfo seen;
    std::atomic<int32_t> published{0};
    layer_.hooks.channel_published = [&](int32_t c) {
      if (layer_.channel(c).type.load() != road.type) return;
      seen = layer_.ChannelInfo(c);
      published.store(c);
    };
    int32_t c = -1;
    int client = -1;
    if (road.type == CHANNEL_SOCKET) {
      c = Connect(&client);
    } else if (road.type == CHANNEL_PIPE) {
      const size_t from = DeliveredCount();
      client = local::ConnectUnix(layer_.pipe_path());
      ASSERT_GE(client, 0);
      clients_.push_back(client);
      Delivered d{};
      ASSERT_TRUE(WaitDelivered(
          from, [](const Delivered& x) { return x.kind == IO_ACCEPT; }, &d));
      c = d.channel;
    } else {
      c = AdoptLocalClient(&client);
    }
    layer_.hooks.channel_published = nullptr;
    ASSERT_GT(c, 0);
    ASSERT_EQ(published.load(), c);
    EXPECT_EQ(seen.type, road.type);
    EXPECT_EQ(std::string(seen.node, static_cast<size_t>(seen.node_length)), road.node);
    EXPECT_EQ(std::string(seen.user, static_cast<size_t>(seen.user_length)), road.user);
    layer_.ChannelClose(c);
    layer_.ChannelRelease(c);
  }
}

// With no descriptor left, an accept fails while the listener stays ready:
// the failure is told once, the listener rests instead of spinning, a
// connected session is still served, and once descriptors are free again
// the waiting connection is accepted.
TEST_P(ChannelLayer, AcceptsOutOfDescriptorsPauseAndResume) {
  int session = -1;
  const int32_t c = Connect(&session);
  ASSERT_GT(c, 0);
  const int waiting = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(waiting, 0);
  clients_.push_back(waiting);
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
  // The lowest free descriptor as the limit: no new one can be made.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit starved = kept;
  starved.rlim_cur = static_cast<rlim_t>(lowest);
  const size_t from = DeliveredCount();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &starved), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(layer_.ListenerPort()));
  const int connected = connect(waiting, reinterpret_cast<sockaddr*>(&a), sizeof a);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(300ms);
  // The session is served meanwhile.
  std::vector<char> buffer(64);
  CommIoRecord in = Record(c, buffer);
  layer_.ChannelReceive(&in);
  const bool sent = send(session, "xyz", 3, 0) == 3;
  Delivered d{};
  const bool received = WaitDelivered(
      from, [&](const Delivered& x) { return x.record == &in; }, &d);
  std::this_thread::sleep_for(300ms);
  getrusage(RUSAGE_SELF, &after);
  size_t failures = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (size_t i = from; i < g_delivered.size(); ++i)
      failures +=
          g_delivered[i].kind == IO_ACCEPT && g_delivered[i].result == ERR_ERROR_ASSIGN_CHANNEL_TCP;
  }
  const size_t resumed_from = DeliveredCount();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_TRUE(sent);
  ASSERT_TRUE(received);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(std::string(buffer.data(), 3), "xyz");
  EXPECT_EQ(failures, 1u);
  // A spinning listener burns the whole interval; a resting one next to nothing.
  const auto cpu_us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
           r.ru_stime.tv_usec;
  };
  EXPECT_LT(cpu_us(after) - cpu_us(before), 200000L);
  ASSERT_TRUE(WaitDelivered(
      resumed_from, [](const Delivered& x) { return x.kind == IO_ACCEPT; }, &d));
  EXPECT_EQ(d.result, 0);
  EXPECT_GT(d.channel, 0);
  layer_.ChannelClose(c);
  layer_.ChannelRelease(c);
}

TEST_P(ChannelLayer, OneListenerOnly) {
  std::string text = "1360";
  EXPECT_EQ(layer_.TcpListen(&text, "127.0.0.1").rc, ERR_ALREADY_LISTENING_SERVICE);
  EXPECT_GT(layer_.listener(), 0);
  EXPECT_EQ(layer_.channel(layer_.listener()).type.load(), CHANNEL_SOCKET_LISTENER);
}

// NamedPipe "<Database Name>" for SALES listens on "<run
// directory>/pipe/SALES" (a type 8 channel), "<Disabled>" on nothing, a
// second listener is refused; a connection becomes a type 4 channel named
// by its user, whose receives and sends are a stream's.
TEST_P(ChannelLayer, NamedPipeListenerAdoptsPipes) {
  TempRegistry registry;
  EXPECT_EQ(layer_.PipeListen("<disabled>", "SALES").rc, 0);
  EXPECT_EQ(layer_.pipe_listener(), -1);
  ASSERT_EQ(layer_.PipeListen("<Database Name>", "SALES").rc, 0);
  const std::string path = (registry.dir() / "run" / "pipe" / "SALES").string();
  EXPECT_EQ(layer_.pipe_path(), path);
  ASSERT_GT(layer_.pipe_listener(), 0);
  EXPECT_EQ(layer_.channel(layer_.pipe_listener()).type.load(), CHANNEL_PIPE_LISTENER);
  EXPECT_EQ(layer_.PipeListen("OTHER", "SALES").rc, ERR_ALREADY_LISTENING_SERVICE);

  const size_t from = DeliveredCount();
  const int client = local::ConnectUnix(path);
  ASSERT_GE(client, 0);
  clients_.push_back(client);
  Delivered d{};
  ASSERT_TRUE(WaitDelivered(
      from, [](const Delivered& x) { return x.kind == IO_ACCEPT; }, &d));
  ASSERT_EQ(d.result, 0);
  const CommChannel& ch = layer_.channel(d.channel);
  EXPECT_EQ(ch.type.load(), CHANNEL_PIPE);
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  std::string user = me->pw_name;
  for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ch.user.Get(), user.substr(0, 32));
  EXPECT_EQ(layer_.ChannelInfo(d.channel).type, CHANNEL_PIPE);

  std::vector<char> buffer(16);
  CommIoRecord r = Record(d.channel, buffer);
  const size_t before = DeliveredCount();
  layer_.ChannelReceive(&r);
  ASSERT_EQ(write(client, "abc", 3), 3);
  ASSERT_TRUE(WaitDelivered(
      before, [&](const Delivered& x) { return x.record == &r; }, &d));
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(std::string(buffer.data(), 3), "abc");
  layer_.ChannelClose(r.channel);
  layer_.ChannelRelease(r.channel);
  layer_.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  // A second stop leaves alone a file another server has since put there;
  // the name stays readable for the dumps of a stopping server.
  { std::ofstream(path) << "x"; }
  layer_.Stop();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(layer_.pipe_path(), path);
}

// A receive on a local channel whose record the buffer check takes (the
// client's request arrived) between its publication and the receive's own
// look at the channel's stored error: the record is delivered once, with
// the request. Before, the receive failed it a second time (an error
// stored while the channel was idle, or the record it found full), so one
// record reached the event handler twice.
TEST_P(ChannelLayer, ALocalRecordTakenWhileItIsPublishedIsDeliveredOnce) {
  struct Case {
    const char* name;
    int32_t stored;  // the channel's stored error, 0 none
  };
  for (const Case& k :
       {Case{"stored error", ERR_ERROR_READING_DATA_NETWORK}, Case{"record filled", 0}}) {
    SCOPED_TRACE(k.name);
    int bell = -1;
    const int32_t c = AdoptLocalClient(&bell);
    ASSERT_GT(c, 0);
    layer_.channel(c).pending_code.store(k.stored);
    std::vector<char> buffer(40);
    CommIoRecord r = Record(c, buffer);
    bool fired = false;
    layer_.hooks.published = [&](int32_t channel, CommIoRecord* record) {
      if (channel != c || record != &r || fired) return;
      fired = true;
      // The request fills the record whole.
      WriteLocalRequest(bell, 40);
      Delivered d{};
      EXPECT_TRUE(WaitDelivered(
          0, [&](const Delivered& x) { return x.record == &r; }, &d));
    };
    layer_.ChannelReceive(&r);
    layer_.hooks.published = nullptr;
    ASSERT_TRUE(fired);
    EXPECT_EQ(DeliveriesOf(&r), 1u);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.done, 40);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    // The stored error is kept for the next transfer.
    EXPECT_EQ(layer_.channel(c).pending_code.load(), k.stored);
    layer_.channel(c).pending_code.store(0);
    layer_.ChannelClose(c);
    layer_.ChannelRelease(c);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_delivered.clear();
    }
  }
}

// A send published on a local channel whose client ends meanwhile: the
// client's end fails the record, and the send, finding the error it
// stored, leaves the record to it (it failed it a second time before).
TEST_P(ChannelLayer, ALocalSendFailedByTheClientsEndIsDeliveredOnce) {
  int bell = -1;
  const int32_t c = AdoptLocalClient(&bell);
  ASSERT_GT(c, 0);
  std::vector<char> buffer(16, 'x');
  CommIoRecord r = Record(c, buffer);
  r.to_send = 16;
  bool fired = false;
  layer_.hooks.published = [&](int32_t channel, CommIoRecord* record) {
    if (channel != c || record != &r || fired) return;
    fired = true;
    close(bell);
    clients_.erase(std::find(clients_.begin(), clients_.end(), bell));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (layer_.channel(c).pending_code.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
  };
  layer_.ChannelSend(&r);
  layer_.hooks.published = nullptr;
  ASSERT_TRUE(fired);
  EXPECT_EQ(DeliveriesOf(&r), 1u);
  EXPECT_EQ(r.result, ERR_CHANNEL_CLOSED);
  layer_.ChannelClose(c);
  layer_.ChannelRelease(c);
}

// The last spin-mode wake-up of a local channel ends while the channel is
// freed: its buffer goes back to the storage, which gives it to the next
// client at once. Nothing of the ended wake-up may be written into it
// then; before, the wake-up's count was written into word 32 after it was
// taken off, over the next client's buffer.
char* g_released_buffer = nullptr;
std::atomic<int32_t> g_releases{0};
constexpr int32_t kNextClientsWord = 0x5A5A;
void MarkReleasedBuffer(int32_t) {
  // The next client's set-up of the buffer.
  local::Word(g_released_buffer, local::CB_THREAD_EVENTS).store(kNextClientsWord);
  g_releases.fetch_add(1);
}

TEST_P(ChannelLayer, ASpinWakeupEndingWhileItsChannelIsFreedLeavesTheBufferAlone) {
  if (!GetParam()) GTEST_SKIP() << "spin mode is the completion road's";
  g_released_buffer = LocalBuffer();
  g_releases.store(0);
  layer_.SetLocalBufferRelease(MarkReleasedBuffer);
  // Two of three request threads: one local channel connected is spin mode.
  layer_.SetSpinThreshold(3);
  int bell = -1;
  const int32_t c = AdoptLocalClient(&bell);
  ASSERT_GT(c, 0);
  // The request thread spins on the channel.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (local::Word(LocalBuffer(), local::CB_REQUEST_THREAD).load() == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_NE(local::Word(LocalBuffer(), local::CB_REQUEST_THREAD).load(), 0);
  // The request side's release comes just after the wake-up is taken off.
  layer_.hooks.spin_wakeup_taken = [&](int32_t channel) {
    if (channel != c) return;
    // After the close has counted (it wakes the spinner before).
    const auto counted = std::chrono::steady_clock::now() + 5s;
    while (layer_.channel(c).close_count.load() < 1 && std::chrono::steady_clock::now() < counted)
      std::this_thread::sleep_for(1ms);
    layer_.ChannelRelease(c);
  };
  layer_.ChannelClose(c);  // the spinning thread leaves
  const auto released = std::chrono::steady_clock::now() + 5s;
  while (g_releases.load() == 0 && std::chrono::steady_clock::now() < released)
    std::this_thread::sleep_for(1ms);
  StopThreads();
  layer_.hooks.spin_wakeup_taken = nullptr;
  EXPECT_EQ(g_releases.load(), 1);
  EXPECT_EQ(local::Word(LocalBuffer(), local::CB_THREAD_EVENTS).load(), kNextClientsWord);
  EXPECT_EQ(layer_.channel(c).type.load(), CHANNEL_FREE);
}

// A receive or send whose channel is closed and freed between the record's
// publication and the transfer's start, while the next connection arrives
// and, every other channel being busy, gets the same channel: nothing of
// the old transfer may reach the new connection.
// Before, the old reply went out to the new client, and the old receive
// took the new client's first bytes (the hostile-client fuzz saw replies
// no client could frame and logins that hung).
TEST_P(ChannelLayer, ATransferOfAClosedChannelNeverReachesTheNextConnection) {
  // The listener and four clients leave one of the six channels free.
  for (int i = 0; i < 4; ++i) {
    int filler = -1;
    ASSERT_GT(Connect(&filler), 0);
  }
  for (const bool send : {true, false}) {
    SCOPED_TRACE(send ? "send" : "receive");
    int old_client = -1;
    const int32_t c = Connect(&old_client);
    ASSERT_GT(c, 0);
    std::vector<char> buffer(16, 'o');
    CommIoRecord r = Record(c, buffer);
    r.to_send = 16;
    int next_client = -1;
    int32_t next = 0;
    std::atomic<bool> closed{false};
    std::thread closer;
    bool fired = false;
    layer_.hooks.published = [&](int32_t channel, CommIoRecord* record) {
      if (channel != c || record != &r || fired) return;
      fired = true;
      closer = std::thread([&] {
        layer_.ChannelClose(c);
        layer_.ChannelRelease(c);
        closed.store(true);
      });
      // A close nothing holds back is over at once: the next client comes
      // while this transfer has still to start.
      const auto until = std::chrono::steady_clock::now() + 300ms;
      while (!closed.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
      if (closed.load()) next = Connect(&next_client);
    };
    if (send)
      layer_.ChannelSend(&r);
    else
      layer_.ChannelReceive(&r);
    layer_.hooks.published = nullptr;
    ASSERT_TRUE(fired);
    closer.join();
    if (next == 0) next = Connect(&next_client);
    ASSERT_EQ(next, c);
    Delivered d{};
    EXPECT_TRUE(WaitDelivered(
        0, [&](const Delivered& x) { return x.record == &r; }, &d));
    EXPECT_EQ(DeliveriesOf(&r), 1u);
    // The new connection's first bytes reach its own receive, and its
    // client gets nothing it did not ask for.
    ASSERT_EQ(write(next_client, "fresh", 5), 5);
    std::vector<char> in(16);
    CommIoRecord mine = Record(next, in);
    layer_.ChannelReceive(&mine);
    EXPECT_TRUE(WaitDelivered(
        0, [&](const Delivered& x) { return x.record == &mine; }, &d));
    EXPECT_EQ(mine.result, 0);
    EXPECT_EQ(std::string(in.data(), static_cast<size_t>(std::max(mine.done, 0))), "fresh");
    if (!send) {
      EXPECT_EQ(r.done, 0);
    }
    pollfd p{next_client, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "the closed connection's reply reached the next one";
    layer_.ChannelClose(next);
    layer_.ChannelRelease(next);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ChannelLayer, ::testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "CompletionPort" : "CommThreads");
});

// TCPPort texts: empty is 1360 (and the text becomes "1360"), a number
// 1..65535 its port; "65536", "0" and other texts are service names.
TEST(ServicePort, NumbersAndServiceNames) {
  struct Case {
    std::string text;
    int32_t rc, port;
    std::string after;
  } cases[] = {
      {"", 0, 1360, "1360"},
      {"1", 0, 1, "1"},
      {"65535", 0, 65535, "65535"},
      {"65536", ERR_ERROR_GETTING_PORT_NUMBER, 0, "65536"},
      {"0", ERR_ERROR_GETTING_PORT_NUMBER, 0, "0"},
      {"no-such-service-x", ERR_ERROR_GETTING_PORT_NUMBER, 0, "no-such-service-x"},
  };
  for (Case& c : cases) {
    int32_t port = 0;
    std::string text = c.text;
    const StatusPair st = ServicePort(&text, &port);
    EXPECT_EQ(st.rc, c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(st.os_status >> 16, OSG_SERVICE) << c.text;
    }
    EXPECT_EQ(text, c.after) << c.text;
  }
}

}  // namespace
