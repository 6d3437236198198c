// Request threads on both roads take channel keys until the stop, which
// wakes each of them exactly once with key 0; the communication-thread
// road spreads channels over its threads.
#include "server/server_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "server/completion_port.h"
#include "server/control_area.h"
#include "server/request_queue.h"
#include "server/server_context.h"

namespace {

using namespace std::chrono_literals;

TEST(ServerThreads, ChannelsSpreadOverTheCommunicationThreads) {
  const ThreadCounts counts = ComputeThreadCounts(100, 4, 2, false);
  ASSERT_EQ(counts.channels, 104);
  ASSERT_EQ(counts.comm_threads, 4);
  std::vector<int32_t> second;
  for (int32_t c = 1; c <= counts.channels; ++c)
    if (CommThreadOfChannel(c, counts.comm_threads) == 2) second.push_back(c);
  std::vector<int32_t> expected;
  for (int32_t c = 2; c <= 102; c += 4) expected.push_back(c);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(ComputeThreadCounts(100, 4, 2, true).comm_threads, 1);
  for (int32_t c = 1; c <= 104; ++c) EXPECT_EQ(CommThreadOfChannel(c, 1), 1);
}

// A context with R request threads serving keys on one road: the word
// storage with its RQ area, an ENQ/DEQ area beside the process's (index 1
// the test, the request threads from 2; a database another test started in
// the process keeps its own), and on the completion road the port.
class RequestThreads : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr int32_t kThreads = 3;

  void SetUp() override {
    ctx_.storage = SqlPoolCreate(1 << 20, 1 << 16);
    int32_t w = 1 << 16;
    DSPoolMem(ctx_.storage, &w, -1, 0);
    ctx_.counts = ComputeThreadCounts(8, kThreads, 1, GetParam());
    ctx_.request_threads = kThreads;
    DSGetMem(ctx_.storage, &ctx_.rq_area,
             static_cast<int32_t>(RqAreaSize(2 * ctx_.counts.channels, kThreads)));
    ASSERT_GT(ctx_.rq_area, 0);
    RqInit(ctx_.storage, ctx_.rq_area, 2 * ctx_.counts.channels, kThreads);
    if (GetParam()) ctx_.port = std::make_unique<CompletionPort>();
    ctx_.enqdeq_area.assign(static_cast<size_t>(enqdeq_size(kThreads + 1) / 4 + 1), 0);
    ASSERT_EQ(enqdeq_init_beside(ctx_.enqdeq_area.data(), kThreads + 1), 0);
    ASSERT_EQ(enqdeq_attach(ctx_.enqdeq_area.data(), 1), 0);
    SetServerCtx(&ctx_);
    ZcsWord(ZCS_STATE).store(ZCS_RUNNING);
    for (int32_t i = 0; i < kThreads; ++i) {
      ThreadDescriptor& d = descriptors_[i];
      d.kind = THREAD_REQUEST;
      d.ordinal = i + 1;
      d.slot = i + 2;
      threads_.emplace_back([this, &d] {
        enqdeq_attach(ctx_.enqdeq_area.data(), d.slot);
        ServeChannelKeys(&d);
        d.ended.store(true);
      });
    }
  }
  void TearDown() override {
    if (!AllEnded(0ms)) {
      ZcsWord(ZCS_STATE).store(ZCS_STOPPING);
      WakeRequestThreadsAtStop();
    }
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    ZcsWord(ZCS_STATE).store(0);
    SetServerCtx(nullptr);
    SqlPoolDestroy(ctx_.storage);
    enqdeq_release(ctx_.enqdeq_area.data());
  }
  void Post(int32_t channel) {
    if (ctx_.port != nullptr)
      PostChannel(*ctx_.port, channel);
    else  // a full area is tried again as the threads take keys
      while (RqPut(ctx_.storage, ctx_.rq_area, channel) != 0) std::this_thread::yield();
  }
  int32_t Operations() {
    int32_t sum = 0;
    for (const ThreadDescriptor& d : descriptors_) sum += d.operations.load();
    return sum;
  }
  bool AllEnded(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      bool all = true;
      for (const ThreadDescriptor& d : descriptors_) all = all && d.ended.load();
      if (all) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  ServerContext ctx_;
  ThreadDescriptor descriptors_[kThreads];
  std::vector<std::thread> threads_;
};

TEST_P(RequestThreads, TakeKeysUntilTheStopWakesEachOnceWithKeyZero) {
  constexpr int32_t kKeys = 200;
  for (int32_t i = 1; i <= kKeys; ++i) Post((i - 1) % ctx_.counts.channels + 1);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (Operations() < kKeys && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(Operations(), kKeys);
  for (const ThreadDescriptor& d : descriptors_) EXPECT_FALSE(d.ended.load());

  ZcsWord(ZCS_STATE).store(ZCS_STOPPING);
  WakeRequestThreadsAtStop();
  ASSERT_TRUE(AllEnded(10s));
  // Each thread ends on the first key 0 it takes after the stop, or, when it
  // was still finishing its last key as the state changed, at the state check
  // without taking one; that key 0 stays queued. So no thread took two, and
  // the keys 0 taken and left add up to R.
  const int32_t zeros_taken = Operations() - kKeys;
  EXPECT_GE(zeros_taken, 0);
  EXPECT_LE(zeros_taken, kThreads);
  if (ctx_.port != nullptr)
    EXPECT_EQ(ctx_.port->Pending(), static_cast<size_t>(kThreads - zeros_taken));
  else if (zeros_taken == kThreads)
    EXPECT_EQ(sqlpool_word(ctx_.storage, ctx_.rq_area + RQ_QUEUE_HEAD), 0);
  else
    EXPECT_NE(sqlpool_word(ctx_.storage, ctx_.rq_area + RQ_QUEUE_HEAD), 0);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RequestThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CompletionPort" : "RequestQueue";
                         });

}  // namespace
