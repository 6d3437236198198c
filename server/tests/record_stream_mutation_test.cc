// The record stream's requests (107, 108) through DSPMD4 as a client sends
// them, in blocks of the bytes received followed by guard words: rooms,
// request lengths, filters and handles at their edges and at random. Every
// request answers a status of the stream or a failure, its reply never
// passes the block and nothing is written behind it; records with their
// bytes still come. The log holds the inserts of the transactions that
// committed, none of those rolled back, and the table the committed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dk/background_threads.h"
#include "request/request_dispatcher.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/statement_session.h"

namespace {

using statement_session::Session;

constexpr int32_t kStreamGuard = 0x5A5A5A5A, kStreamGuardWords = 64;
constexpr int32_t kStreamPrepareAndRun = 7;
constexpr int32_t kStreamFound = 0, kStreamTransactionEnd = 1, kStreamAtEnd = 2;
constexpr int32_t kStreamBadRequest = -16183, kStreamBadHandle = -19039, kStreamWrongKind = -19073;
// Word 3 of the transaction end (47): 0 commits, any other rolls back.
constexpr int32_t kStreamCommit = 0, kStreamRollback = 87;

class RecordStreamMutationTest : public StartedDatabaseTest {
 protected:
  static inline int32_t channel_number_ = 5107;
};

TEST_F(RecordStreamMutationTest, StreamRequestsOfAnyShapeAnswerWithinTheirBlocks) {
  Session c(base_, ++channel_number_);
  ASSERT_NE(c.usr(), 0);
  auto end_transaction = [&](int32_t how) {
    std::vector<int32_t> end = {4 * 4, 47, how, c.usr()};
    c.Send(end);
    ASSERT_EQ(end[2], 0);
  };
  auto commit = [&] { end_transaction(kStreamCommit); };
  // A logged databank whose log holds rows of several transactions.
  ASSERT_EQ(c.Prepare("CREATE DATABANK RSM_LOGGED IN 'rsm_logged.dbf' (LOG)", kStreamPrepareAndRun)
                .status,
            0);
  commit();
  c.Prepare("DROP TABLE SYSADM.RSM_T", kStreamPrepareAndRun);
  ASSERT_EQ(c.Prepare("CREATE TABLE SYSADM.RSM_T (K INT PRIMARY KEY, TXT CHAR(120)) IN RSM_LOGGED",
                      kStreamPrepareAndRun)
                .status,
            0);
  commit();
  // Sixty inserts, each run once at its prepare (word 3: one set of no
  // parameters), in transactions of five: the second of every four rolled
  // back, the others committed.
  ASSERT_GE(c.TransactionStart(1), 0);
  std::vector<std::string> kept;
  for (int k = 1; k <= 60; ++k) {
    std::vector<int32_t> insert =
        c.PrepareBlock("INSERT INTO SYSADM.RSM_T VALUES (" + std::to_string(k) + ", '" +
                           std::string(size_t(k * 2), 'x') + "')",
                       kStreamPrepareAndRun);
    insert[2] = 1;
    c.Send(insert);
    ASSERT_EQ(insert[2], 0) << k;
    const bool rolled_back = (k - 1) / 5 % 4 == 1;
    if (!rolled_back) kept.push_back(std::to_string(k));
    if (k % 5 == 0) end_transaction(rolled_back ? kStreamRollback : kStreamCommit);
  }
  const int inserts_kept = static_cast<int>(kept.size());
  ASSERT_EQ(inserts_kept, 45);
  {
    const SqlRunResult r = SqlRun(base_, admin_, "SELECT K FROM SYSADM.RSM_T ORDER BY K");
    ASSERT_GE(r.status, 0);
    std::vector<std::string> keys;
    for (const auto& row : r.rows) keys.push_back(SqlRunNumber(row.at(0)));
    EXPECT_EQ(keys, kept);
    const int32_t end[5] = {0, 0, kStreamCommit, 0, admin_};
    EXPECT_GE(DSTransEndReq(base_, end), 0);
  }
  // A scan (78), and a statement's handle, which is no scan.
  auto open_scan = [&] {
    std::vector<int32_t> open = {5 * 4, 78, 1, c.usr(), 0};
    c.Send(open);
    EXPECT_EQ(open[2], 0);
    return open[4];
  };
  const Session::Prepared query = c.Prepare("SELECT K FROM SYSADM.RSM_T");
  ASSERT_EQ(query.status, 0);
  // The log's copy is written as the databank kernel applies the commits:
  // each scan waits until the background threads have applied every commit
  // made so far, and scans are made until one meets every committed insert.
  // A loaded machine applies them late, not never: the deadline only ends a
  // hang. The table's inserts are the insert records (kind 1) of one
  // databank and table whose rows hold 2k "x" for key k: those of the
  // transactions committed, none of those rolled back.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::vector<std::string> logged;
  while (int(logged.size()) < inserts_kept) {
    ASSERT_LT(std::chrono::steady_clock::now(), hang) << logged.size();
    while (DKCommitsWaitingToApply() && std::chrono::steady_clock::now() < hang)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int32_t waiting = open_scan();
    std::map<std::pair<int32_t, int32_t>, std::set<int>> inserts;
    for (int n = 0; n < 10000; ++n) {
      std::vector<int32_t> next(200, 0);
      next[0] = 200 * 4;
      next[1] = 107;
      next[3] = c.usr();
      next[4] = waiting;
      next[7] = 195;
      c.Send(next);
      if (next[2] == kStreamAtEnd || next[2] < 0) break;
      if (next[2] != kStreamFound || next[9] != 1 || next[5] <= 10) continue;
      const std::string bytes(reinterpret_cast<const char*>(&next[15]),
                              size_t(std::clamp(next[12], 0, 4 * 180)));
      const auto x = std::count(bytes.begin(), bytes.end(), 'x');
      if (x >= 2 && bytes.find(std::string(size_t(x), 'x')) != std::string::npos)
        inserts[{next[10], next[11]}].insert(int(x / 2));
    }
    std::vector<int32_t> release = {5 * 4, 74, 0, c.usr(), waiting};
    c.Send(release);
    logged.clear();
    for (const auto& [table, keys] : inserts)
      if (keys.size() > logged.size()) {
        logged.clear();
        for (int key : keys) logged.push_back(std::to_string(key));
      }
    if (int(logged.size()) < inserts_kept)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(logged.begin(), logged.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(logged, kept);
  int32_t scan = open_scan();
  ASSERT_NE(scan, 0);

  std::mt19937 random(1075);
  auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
  int found = 0, with_bytes = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    // Now and then a fresh scan from the log's start, the old one released.
    if (i % 150 == 149) {
      std::vector<int32_t> release = {5 * 4, 74, 0, c.usr(), scan};
      c.Send(release);
      EXPECT_EQ(release[2], 0);
      scan = open_scan();
    }
    const int32_t code = pick(2) == 0 ? 107 : 108;
    const int32_t words = 3 + pick(120);
    std::vector<int32_t> block(size_t(words + kStreamGuardWords), kStreamGuard);
    std::fill(block.begin(), block.begin() + words, 0);
    block[0] = words * 4;
    block[1] = code;
    auto set = [&](int32_t word, int32_t value) {
      if (word <= words) block[size_t(word - 1)] = value;
    };
    set(4, c.usr());
    const int32_t handles[] = {scan,      scan,      scan,     scan,     0,         -1,
                               INT32_MAX, INT32_MIN, scan + 4, scan - 1, query.stm, c.usr()};
    set(5, handles[pick(std::size(handles))]);
    const int32_t rooms[] = {words - 5, words - 5,   words - 5, 0,  -1, INT32_MIN, INT32_MAX,
                             words - 4, words + 100, 10,        11, 12, 1 << 20};
    set(8, rooms[pick(std::size(rooms))]);
    set(9, pick(8) == 0 ? static_cast<int32_t>(random()) : 0);
    set(11, pick(8) == 0 ? static_cast<int32_t>(random()) : 0);
    set(12, pick(8) == 0 ? static_cast<int32_t>(random()) : 0);
    for (int m = pick(3); m > 0 && words > 5; --m)
      block[size_t(5 + pick(uint32_t(words - 5)))] = static_cast<int32_t>(random());
    SCOPED_TRACE(testing::Message() << "request " << i << " code " << code << " words " << words
                                    << " room " << (words >= 8 ? block[7] : 0));
    int32_t result = -1, length = -1;
    DSPMD4(base_, &result, c.cha(), 20000 + i, block.data(), words * 4, &length);
    for (int32_t g = 0; g < kStreamGuardWords; ++g)
      ASSERT_EQ(block[size_t(words + g)], kStreamGuard) << g;
    if (result == ERR_ITEM_CODE_OUT_OF_RANGE) {
      ++refused;
      continue;
    }
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    const int32_t answer = block[2];
    if (answer < 0) {
      EXPECT_TRUE(answer == kStreamBadRequest || answer == kStreamBadHandle ||
                  answer == kStreamWrongKind || answer == ERR_NO_SESSION)
          << answer;
      ++refused;
      continue;
    }
    ASSERT_TRUE(answer == kStreamFound || answer == kStreamTransactionEnd || answer == kStreamAtEnd)
        << answer;
    if (answer == kStreamAtEnd) continue;
    if (code == 107) {
      // The fields in words 9-15, the bytes from 16 when they fit.
      ASSERT_GE(block[5], 10);
      EXPECT_EQ(length, (6 + block[5]) * 4);
      ++found;
      with_bytes += block[5] > 10;
      continue;
    }
    // 108: entries of 8 words and their bytes from word 9, counted in 7.
    EXPECT_EQ(length, (8 + block[5]) * 4);
    int32_t at = 9;
    for (int32_t n = 0; n < block[6]; ++n) {
      ASSERT_LE(at + 7, words);
      ASSERT_GE(block[size_t(at - 1)], 8);
      with_bytes += block[size_t(at - 1)] > 8;
      at += block[size_t(at - 1)];
    }
    EXPECT_EQ(at - 9, block[5]);
    found += block[6];
  }
  EXPECT_GT(found, 50);
  EXPECT_GT(with_bytes, 20);
  EXPECT_GT(refused, 300);
  std::vector<int32_t> release = {5 * 4, 74, 0, c.usr(), scan};
  c.Send(release);
  EXPECT_EQ(release[2], 0);
}

}  // namespace
