// The request queue in a block of a real word storage, served by threads
// attached to a real ENQ/DEQ area: sizes, order, a full area, who is woken,
// many producers and servers at once (beside a database running in the
// process too), and the dump.
#include "server/request_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"

namespace {

using namespace std::chrono_literals;

// A word storage with an RQ area for `capacity` keys and `servers` request
// threads, and an ENQ/DEQ area of the test's threads (index 1 the test's own
// thread, servers from 2, producers after them) beside the process's, so a
// database another test started in the process keeps its own.
class RqFixture {
 public:
  static constexpr int32_t kThreads = 40;

  RqFixture(int32_t capacity, int32_t servers)
      : base_(SqlPoolCreate(1 << 20, 1 << 16)),
        enqdeq_(static_cast<size_t>(enqdeq_size(kThreads) / 4 + 1)) {
    int32_t w = 1 << 16;
    DSPoolMem(base_, &w, -1, 0);
    EXPECT_EQ(enqdeq_init_beside(enqdeq_.data(), kThreads), 0);
    EXPECT_EQ(enqdeq_attach(enqdeq_.data(), 1), 0);
    size_ = RqAreaSize(capacity, servers);
    // The area followed by a guard word that must stay untouched.
    DSGetMem(base_, &area_, static_cast<int32_t>(size_ + 4));
    EXPECT_GT(area_, 0);
    guard() = 0x5A5A5A5A;
    EXPECT_EQ(RqInit(base_, area_, capacity, servers), 0);
  }
  ~RqFixture() {
    SqlPoolDestroy(base_);
    enqdeq_release(enqdeq_.data());
  }

  int32_t put(int32_t key) { return RqPut(base_, area_, key); }
  int32_t get(int32_t server) {
    int32_t key = -7;
    RqGet(base_, area_, server, &key);
    return key;
  }
  int32_t& word(int32_t n) { return sqlpool_word(base_, area_ + n); }
  int32_t& guard() { return sqlpool_word(base_, area_ + size_ / 4); }
  int32_t idle(int32_t server) {
    return std::atomic_ref<int32_t>(word(word(RQ_IDLE_FLAGS) / 4 + server - 1)).load();
  }
  int32_t slot_count(int32_t server) {
    return std::atomic_ref<int32_t>(word(RQ_WAIT_SLOTS + RQ_WAIT_SLOT_WORDS * (server - 1))).load();
  }
  // Attaches the calling thread to ENQ/DEQ index `index`.
  void attach(int32_t index) { EXPECT_EQ(enqdeq_attach(enqdeq_.data(), index), 0); }
  std::string dump(int32_t room) {
    std::string all;
    int32_t resume = 0;
    do {
      std::vector<char> text(static_cast<size_t>(room));
      int32_t length = room;
      RqDump(base_, area_, text.data(), &length, &resume);
      EXPECT_LE(length, room);
      EXPECT_GT(length, 0);
      all.append(text.data(), static_cast<size_t>(length));
    } while (resume != 0);
    return all;
  }

 private:
  int32_t* base_;
  std::vector<int32_t> enqdeq_;
  int64_t size_ = 0;
  int32_t area_ = 0;
};

TEST(RequestQueue, AreaSizeAndLayoutFitTheBlock) {
  struct Case {
    int32_t capacity, servers;
    int64_t bytes;
  } cases[] = {{0, 1, 144}, {24, 1, 432}, {208, 4, 2700}, {25, 3, 484}, {2 * 1004, 8, 24380}};
  for (const Case& c : cases) {
    EXPECT_EQ(RqAreaSize(c.capacity, c.servers), c.bytes) << c.capacity << " " << c.servers;
    RqFixture rq(c.capacity, c.servers);
    EXPECT_EQ(rq.word(RQ_ENTRIES), c.capacity + 5);
    EXPECT_EQ(rq.word(RQ_SERVERS), c.servers);
    EXPECT_EQ(rq.word(RQ_IDLE_FLAGS), 56 + 16 * c.servers);
    EXPECT_EQ(rq.word(RQ_FREE_LOCK), 1);
    EXPECT_EQ(rq.word(RQ_QUEUE_LOCK), 1);
    // Every entry put and taken again stays inside the block.
    for (int32_t i = 0; i < c.capacity + 5; ++i) ASSERT_EQ(rq.put(1000 + i), 0);
    EXPECT_EQ(rq.put(1), 1);
    for (int32_t i = 0; i < c.capacity + 5; ++i) ASSERT_EQ(rq.get(1), 1000 + i);
    EXPECT_EQ(rq.guard(), 0x5A5A5A5A);
  }
}

TEST(RequestQueue, KeysLeaveInOrderKeyZeroLikeAny) {
  RqFixture rq(10, 2);
  const int32_t keys[] = {7, 0, -3, 12, 0, 104};
  for (int32_t key : keys) EXPECT_EQ(rq.put(key), 0);
  for (int32_t key : keys) EXPECT_EQ(rq.get(2), key);
  EXPECT_EQ(rq.word(RQ_QUEUE_HEAD), 0);
  EXPECT_EQ(rq.word(RQ_QUEUE_TAIL), 0);
  // Entries come back to the free list: the area serves again and again.
  for (int round = 0; round < 5; ++round) {
    for (int32_t i = 0; i < 15; ++i) ASSERT_EQ(rq.put(round * 100 + i), 0);
    for (int32_t i = 0; i < 15; ++i) ASSERT_EQ(rq.get(1), round * 100 + i);
  }
}

TEST(RequestQueue, PutIntoAFullAreaReturnsOneQueueUnchanged) {
  RqFixture rq(4, 1);
  for (int32_t i = 1; i <= 9; ++i) ASSERT_EQ(rq.put(i), 0);
  const std::string before = rq.dump(100000);
  EXPECT_EQ(rq.put(99), 1);
  EXPECT_EQ(rq.put(0), 1);
  EXPECT_EQ(rq.dump(100000), before);
  EXPECT_EQ(rq.word(RQ_FREE_HEAD), 0);
  for (int32_t i = 1; i <= 9; ++i) EXPECT_EQ(rq.get(1), i);
  EXPECT_EQ(rq.put(10), 0);  // one freed entry is enough again
  EXPECT_EQ(rq.get(1), 10);
}

TEST(RequestQueue, PutWakesOneIdleServerAndNobodyWhenAllAreBusy) {
  RqFixture rq(10, 3);
  // Every server busy (no idle flag): puts wake nobody.
  EXPECT_EQ(rq.put(5), 0);
  EXPECT_EQ(rq.put(6), 0);
  for (int32_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(rq.idle(s), 0);
    EXPECT_EQ(rq.slot_count(s), 0) << s;
  }
  // A server with work takes it without sleeping.
  EXPECT_EQ(rq.get(3), 5);
  EXPECT_EQ(rq.get(3), 6);
  EXPECT_EQ(rq.idle(3), 0);

  // Servers 2 and 3 find the queue empty and sleep; a put wakes exactly
  // the lower one.
  std::atomic<int32_t> got2{-1}, got3{-1};
  std::thread s2([&] {
    rq.attach(2);
    got2 = rq.get(2);
  });
  std::thread s3([&] {
    rq.attach(3);
    got3 = rq.get(3);
  });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while ((rq.idle(2) != 1 || rq.idle(3) != 1) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(rq.idle(2), 1);
  ASSERT_EQ(rq.idle(3), 1);
  EXPECT_EQ(rq.put(41), 0);
  s2.join();
  EXPECT_EQ(got2, 41);
  EXPECT_EQ(rq.idle(2), 0);
  EXPECT_EQ(rq.idle(3), 1);
  EXPECT_EQ(got3, -1);
  EXPECT_EQ(rq.put(0), 0);  // the stop wake-up
  s3.join();
  EXPECT_EQ(got3, 0);
  EXPECT_EQ(rq.idle(3), 0);
}

// `producers` threads put `keys` keys each while `servers` threads take
// them: no key is lost or taken twice, and every server takes its stop.
void ServeManyKeys(RqFixture& rq, int32_t servers, int32_t producers, int32_t keys) {
  std::vector<std::atomic<int32_t>> seen(static_cast<size_t>(producers * keys + 1));
  std::atomic<int32_t> stops{0};
  std::vector<std::thread> threads;
  for (int32_t s = 1; s <= servers; ++s) {
    threads.emplace_back([&, s] {
      rq.attach(1 + s);
      for (;;) {
        const int32_t key = rq.get(s);
        if (key == 0) break;
        seen[static_cast<size_t>(key)].fetch_add(1);
      }
      stops.fetch_add(1);
    });
  }
  std::vector<std::thread> producing;
  for (int32_t p = 0; p < producers; ++p) {
    producing.emplace_back([&, p] {
      rq.attach(2 + servers + p);
      for (int32_t i = 1; i <= keys; ++i) {
        // A full area refuses: the producer tries again, as a channel's
        // event is queued again later.
        while (rq.put(p * keys + i) != 0) std::this_thread::yield();
      }
    });
  }
  for (std::thread& t : producing) t.join();
  for (int32_t s = 1; s <= servers; ++s)
    while (rq.put(0) != 0) std::this_thread::yield();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stops, servers);
  for (size_t key = 1; key < seen.size(); ++key) ASSERT_EQ(seen[key].load(), 1) << key;
  EXPECT_EQ(rq.word(RQ_QUEUE_HEAD), 0);
}

TEST(RequestQueue, ManyProducersAndServersLoseAndRepeatNoKey) {
  constexpr int32_t kServers = 4;
  RqFixture rq(2 * 16, kServers);
  ServeManyKeys(rq, kServers, 4, 5000);
}

// A database started in the process goes on while the queue's threads
// wait and wake in an ENQ/DEQ area of their own, and after it: a session's
// definitions (each committed, so the database's background threads work)
// run on a thread of the database's area meanwhile, and on the test's own
// thread, which served in the queue's area, once that area is gone. The
// test fixtures' areas once replaced the process's: the database's threads
// then met wait lists of indexes they never attached ("Corrupt semaphore
// linkage in wakelist") or held no index at all, and its stop hung.
using RequestQueueBesideADatabase = StartedDatabaseTest;

TEST_F(RequestQueueBesideADatabase, TheDatabaseCommitsWhileTheQueueServesAndAfter) {
  auto define = [&](const std::string& name) {
    return SqlDefine(base_, admin_, "CREATE TABLE " + name + " (K INT, PRIMARY KEY (K))").status;
  };
  ASSERT_EQ(define("RQ_BESIDE_0"), 0);
  {
    constexpr int32_t kServers = 4;
    RqFixture rq(2 * 16, kServers);
    std::atomic<bool> served{false};
    std::vector<int32_t> statuses;
    std::thread session([&] {
      if (ServerAttachThread(TheStartedDatabase().run, 20) != 0) {
        statuses.push_back(-1);
        return;
      }
      for (int32_t n = 1; n <= 3 || !served.load(); ++n)
        statuses.push_back(define("RQ_BESIDE_" + std::to_string(n)));
      ServerDetachThread(TheStartedDatabase().run);
    });
    for (int32_t round = 0; round < 4; ++round) ServeManyKeys(rq, kServers, 4, 2000);
    served = true;
    session.join();
    EXPECT_EQ(statuses, std::vector<int32_t>(statuses.size(), 0));
  }
  EXPECT_EQ(define("RQ_BESIDE_AFTER"), 0);
}

TEST(RequestQueue, DumpInPiecesEqualsTheWholeDump) {
  RqFixture rq(2, 2);
  ASSERT_EQ(rq.put(17), 0);
  ASSERT_EQ(rq.put(0), 0);
  const std::string whole = rq.dump(100000);
  const int32_t first = rq.word(RQ_IDLE_FLAGS) + 8;  // 56 + 32 + 8 is a multiple of 8
  char expected[2000];
  std::snprintf(expected, sizeof expected,
                "\nDUMP OF RQ AREA:\n\n"
                "Capacity:  7\n"
                "Servers:   2\n"
                "    0: %10d    (free head)\n"
                "    4: %10d %10d   (queue head)\n"
                "   24: %10d %10d   (free semaphore)\n"
                "   40: %10d %10d   (queue semaphore)\n",
                first + 24, first, first + 12, 1, 0, 1, 0);
  EXPECT_EQ(whole.substr(0, std::string(expected).size()), expected);
  char entries[200];
  std::snprintf(entries, sizeof entries,
                "%5d: %10d    %10d  Queued\n%5d: %10d    %10d  Queued\n%5d: %10d    %10d  Free\n",
                first, first + 12, 17, first + 12, 0, 0, first + 24, first + 36, 0);
  EXPECT_NE(whole.find(entries), std::string::npos) << whole;
  EXPECT_NE(whole.find("\nServer     Wait semaphore        State\n"
                       "  1,    56:          0          0 Executing\n"
                       "  2,    72:          0          0 Executing\n"),
            std::string::npos)
      << whole;
  for (int32_t room : {160, 200, 333}) EXPECT_EQ(rq.dump(room), whole) << room;

  char text[200];
  int32_t length = sizeof text, resume = 0;
  RqDump(nullptr, 0, text, &length, &resume);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "RQ area not initiated\n");
  EXPECT_EQ(resume, 0);
}

}  // namespace
