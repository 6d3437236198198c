// The scheduler's step over the started database's kernel: the longest
// runners (by their last mark, then their request number) marked to yield
// when their jumps since the last mark pass 1000, no more than asked;
// requests already marked counted; closed channels' blocks given back; a
// step with fewer connections than request threads answers 1.
#include "server/kernel_scheduler.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "server/testing/started_database.h"

namespace {

class SchedulerStepTest : public StartedDatabaseTest {
 protected:
  void TearDown() override {
    for (int32_t cha : chas_) DSFreeChaUsers(base_, cha);
  }
  int32_t NewChannel() {
    int32_t status = 0, cha = 0;
    DSNewCha(base_, &status, 900 + static_cast<int32_t>(chas_.size()), 32, &cha);
    EXPECT_EQ(status, 0);
    chas_.push_back(cha);
    return cha;
  }
  int32_t& W(int32_t block, int32_t field) { return Wd(base_, block, field); }
  int32_t Sys(int32_t field) { return Wd(base_, KernelSys(base_), field); }

  std::vector<int32_t> chas_;
};

TEST_F(SchedulerStepTest, MarksTheLongestRunnersFirst) {
  struct Busy {
    int32_t jumps, stamp, number;
  } busy[] = {{5000, 3, 11}, {2000, 1, 12}, {10, 0, 13}, {3000, 1, 10}, {4000, 2, 14}};
  std::vector<int32_t> chas, numbers;
  for (const Busy& b : busy) {
    const int32_t cha = NewChannel();
    W(cha, CHA_JMC_COUNT_START) = 100;
    W(cha, CHA_JMC_COUNT) = 100 + b.jumps;
    W(cha, CHA_REQUEUE_TIMESTAMP) = b.stamp;
    chas.push_back(cha);
    numbers.push_back(b.number);
  }
  // One more runner was marked before and is still running.
  W(chas[4], CHA_INTERRUPT_REQNO) = 14;
  const int32_t notices = Sys(SYS_REQUEUE_NOTIFICATION_COUNT);
  int32_t sleep_ms = 0;
  KernelSchedulerStep(base_, &sleep_ms, 2, static_cast<int32_t>(chas.size()), numbers.data(),
                      chas.data());
  EXPECT_EQ(sleep_ms, 500);
  // The two oldest by their last mark, the smaller request number first.
  EXPECT_EQ(W(chas[3], CHA_INTERRUPT_REQNO), 10);
  EXPECT_EQ(W(chas[1], CHA_INTERRUPT_REQNO), 12);
  EXPECT_EQ(W(chas[0], CHA_INTERRUPT_REQNO), 0);
  EXPECT_EQ(W(chas[2], CHA_INTERRUPT_REQNO), 0);
  EXPECT_EQ(W(chas[3], CHA_REQUEUE_TIMESTAMP), notices + 1);
  EXPECT_EQ(W(chas[1], CHA_REQUEUE_TIMESTAMP), notices + 2);
  EXPECT_EQ(Sys(SYS_REQUEUE_NOTIFICATION_COUNT), notices + 2);
  EXPECT_EQ(Sys(SYS_ST_THREADS_MARKED_FOR_REQUEUE), 3);
  // A marked request's jumps count again from the mark.
  EXPECT_EQ(W(chas[3], CHA_JMC_COUNT_START), W(chas[3], CHA_JMC_COUNT));
  EXPECT_EQ(W(chas[0], CHA_JMC_COUNT_START), 100);
  // The next step takes the next oldest; the marked ones made no jumps since.
  W(chas[3], CHA_INTERRUPT_REQNO) = 0;
  W(chas[1], CHA_INTERRUPT_REQNO) = 0;
  KernelSchedulerStep(base_, &sleep_ms, 1, static_cast<int32_t>(chas.size()), numbers.data(),
                      chas.data());
  EXPECT_EQ(W(chas[4], CHA_INTERRUPT_REQNO), 14);
  EXPECT_EQ(W(chas[0], CHA_INTERRUPT_REQNO), 0);
  EXPECT_EQ(W(chas[3], CHA_INTERRUPT_REQNO), 0);
}

// A connection that lives long makes its counts wrap past the largest
// word: the calls since the last mark are still told right across it (150
// marked, 20 not).
TEST_F(SchedulerStepTest, CountsThatWrapAreMeasuredFromTheirMark) {
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  constexpr int32_t kBottom = std::numeric_limits<int32_t>::min();
  const int32_t many = NewChannel(), few = NewChannel();
  W(many, CHA_DBK_COUNT_START) = kTop - 49;
  W(many, CHA_DBK_COUNT) = kBottom + 100;
  W(few, CHA_DBK_COUNT_START) = kTop - 9;
  W(few, CHA_DBK_COUNT) = kBottom + 10;
  W(few, CHA_JMC_COUNT_START) = kTop;
  W(few, CHA_JMC_COUNT) = kBottom + 5;
  const std::vector<int32_t> chas = {many, few}, numbers = {21, 22};
  int32_t sleep_ms = 0;
  KernelSchedulerStep(base_, &sleep_ms, 2, 2, numbers.data(), chas.data());
  EXPECT_EQ(W(many, CHA_INTERRUPT_REQNO), 21);
  EXPECT_EQ(W(few, CHA_INTERRUPT_REQNO), 0);
}

TEST_F(SchedulerStepTest, ClosedChannelsBlocksGoBackAndFewConnectionsLetItSleep) {
  const int32_t closed = NewChannel();
  chas_.pop_back();
  DSFreeChaUsers(base_, closed);
  EXPECT_EQ(Sys(SYS_FREE_CHA), closed);
  int32_t sleep_ms = 0;
  const int32_t result = KernelSchedulerStep(base_, &sleep_ms, -1, 0, nullptr, nullptr);
  EXPECT_EQ(Sys(SYS_FREE_CHA), 0);
  // Fewer connections than request threads (the request threads are the
  // kernel threads but the start's own): the step answers 1.
  const int32_t request_threads = Sys(SYS_THR_COUNT) - 1;
  EXPECT_EQ(result, Sys(SYS_CHA_COUNT) < request_threads ? 1 : 0);
}

}  // namespace
