// Large objects over the databank kernel itself, in view 2 and view 3: a
// table whose rows hold an object column and the databank's directory
// table are kernel tables, the reference counts change through the write
// set and reach the stored directory rows with the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "du/large_objects.h"
#include "du/tests/descriptions.h"
#include "du/tests/kernel_fixture.h"
#include "platform/bytes.h"

namespace {

class KernelLargeObjects : public InBothViews<KernelRecordAccessTest> {
 protected:
  static constexpr int32_t kTable = 40, kDirectory = 50, kRecLen = 40, kColumn = 16;

  void SetUp() override {
    InBothViews<KernelRecordAccessTest>::SetUp();
    if (HasFatalFailure()) return;
    // A description with its large-object entry: {9, pairs, columns, pairs
    // of {type, offset}}.
    std::vector<int32_t> d = Description(kLid, 8, kRecLen, 740, {}, {});
    d.pop_back();
    d.insert(d.end(), {DESC_LOB_COLUMNS, 2, 1, 1, 8, 31, kColumn, DESC_END});
    CreateDescribedTable(kTable, d);
    CreateDescribedTable(kDirectory, Description(kLid, LDIR_KEY_BYTES, LDIR_BYTES, 0, {}, {}));
    table_ = Record(kTable, 3, 8, kRecLen);
    directory_ = Record(kDirectory, 3, LDIR_KEY_BYTES, LDIR_BYTES);
    ASSERT_EQ(Open(table_), 0);
    ASSERT_EQ(Open(directory_), 0);
    ASSERT_GT(table_[DUREC_MERGE], 0);
    W(dcb_ + DCB_LOBDIR_TCB) = directory_[DUREC_OBJECT];
  }

  static uint8_t* Row(std::vector<int32_t>& r) {
    return reinterpret_cast<uint8_t*>(r.data() + DUREC_RECORD);
  }
  // A new object's identifier and directory row (count 0), in a statement
  // of its own unless the caller runs one.
  std::vector<int32_t> NewObject(int32_t usr) {
    std::vector<int32_t> d(LOBD_WORDS, 0);
    int32_t status = 1;
    DUGetLobdir1(base_, &status, d.data(), table_.data());
    EXPECT_EQ(status, 0);
    for (int32_t k = 0; k < LOBD_LOCATION_WORDS; ++k) d[LOBD_LOCATION + k] = 1000 * d[1] + k;
    DUInsLobdir1(base_, &status, table_.data(), usr, d.data());
    EXPECT_EQ(status, 0);
    return {d.begin(), d.begin() + LOB_ID_WORDS};
  }
  // A row of key `key` whose column holds the object `id`, through the
  // record block `r` (the table's when null; a thread passes a copy of its
  // own).
  int32_t Insert(int32_t usr, int64_t key, const std::vector<int32_t>& id,
                 std::vector<int32_t>* r = nullptr) {
    std::vector<int32_t>& t = r ? *r : table_;
    std::memset(Row(t), 0, kRecLen);
    store_be32(Row(t) + 4, static_cast<uint32_t>(key));
    std::memcpy(Row(t) + kColumn, id.data(), LOB_ID_BYTES);
    DUInsertRow(base_, t.data(), usr);
    return t[DUREC_STATUS];
  }
  int32_t Delete(int32_t usr, int64_t key, std::vector<int32_t>* r = nullptr) {
    std::vector<int32_t>& t = r ? *r : table_;
    std::memset(Row(t), 0, kRecLen);
    store_be32(Row(t) + 4, static_cast<uint32_t>(key));
    DUReadRowByKey(base_, t.data(), usr);
    if (t[DUREC_STATUS] != 0) return t[DUREC_STATUS];
    DUDEL1(base_, t.data(), usr);
    return t[DUREC_STATUS];
  }
  // The committed count of the object, -1 when its directory row is gone.
  int32_t Count(const std::vector<int32_t>& id) {
    const std::vector<std::string> rows = TransactionTest::Rows(
        Table{directory_[DUREC_TBL], directory_[DUREC_TNAME], LDIR_KEY_BYTES, LDIR_BYTES});
    for (const std::string& row : rows) {
      const auto* r = reinterpret_cast<const uint8_t*>(row.data());
      if (load_be32(r) == uint32_t(id[0]) && load_be32(r + 4) == uint32_t(id[1]) &&
          load_be32(r + 8) == uint32_t(id[2]))
        return static_cast<int32_t>(load_le32(r + LDIR_COUNT));
    }
    return -1;
  }

  // A transaction of `usr` whose `statements` begin as one statement;
  // committed, or rolled back with `rollback`.
  void Transaction(int32_t usr, const std::function<void()>& statements, bool rollback = false) {
    ASSERT_EQ(Begin(1, usr), 0);
    NextCursorOrder(usr);
    statements();
    ASSERT_EQ(End(rollback ? END_ROLLBACK : END_AFTER_SUCCESS, usr), 0);
  }

  std::vector<int32_t> table_, directory_;
};

// An object stored and referenced by two rows in one statement counts both
// references, and survives the delete of one of the rows. Before, in view 2
// the statement's walk over the directory did not see the directory row it
// had written itself: the count stayed 0, and the delete of one row then
// dropped the object the other row still named.
TEST_P(KernelLargeObjects, ReferencesOfOneStatementAreAllCounted) {
  const int32_t a = users_[0];
  std::vector<int32_t> id;
  Transaction(a, [&] {
    id = NewObject(a);
    ASSERT_EQ(Insert(a, 1, id), 0);
    ASSERT_EQ(Insert(a, 2, id), 0);
  });
  EXPECT_EQ(Count(id), 2);
  Transaction(a, [&] { ASSERT_EQ(Delete(a, 1), 0); });
  EXPECT_EQ(Count(id), 1);
  // A third row and the delete of the second in one statement: the object
  // stays with the third, then goes with it.
  Transaction(a, [&] {
    ASSERT_EQ(Insert(a, 3, id), 0);
    ASSERT_EQ(Delete(a, 2), 0);
  });
  EXPECT_EQ(Count(id), 1);
  Transaction(a, [&] { ASSERT_EQ(Delete(a, 3), 0); });
  EXPECT_EQ(Count(id), -1);
}

// Counts change with the transaction: nothing before the commit, nothing
// after a rollback.
TEST_P(KernelLargeObjects, CountsChangeWithTheTransaction) {
  const int32_t a = users_[0];
  std::vector<int32_t> id;
  Transaction(a, [&] {
    id = NewObject(a);
    EXPECT_EQ(W(W(a + USR_TP) + TP_FLUSH_LOB_FLAG), 1);
    NextCursorOrder(a);
    ASSERT_EQ(Insert(a, 1, id), 0);
    EXPECT_EQ(Count(id), -1);  // nothing stored before the commit
  });
  EXPECT_EQ(Count(id), 1);
  Transaction(
      a,
      [&] {
        ASSERT_EQ(Insert(a, 2, id), 0);
        NextCursorOrder(a);
        ASSERT_EQ(Delete(a, 1), 0);
      },
      true);
  EXPECT_EQ(Count(id), 1);
}

// Two users add a reference to one object at once: the count is read and
// written back by each, so the directory row is locked in the read set and
// the second to commit loses instead of writing the count the first one
// already raised. Before, both committed and one reference went uncounted:
// the object was freed with the delete of one of the three rows.
TEST_P(KernelLargeObjects, OfTwoUsersCountingOneObjectTheSecondLoses) {
  const int32_t a = users_[0], b = users_[1];
  ASSERT_EQ(Begin(1, a), 0);
  NextCursorOrder(a);
  const std::vector<int32_t> id = NewObject(a);
  ASSERT_EQ(Insert(a, 1, id), 0);
  ASSERT_EQ(End(END_AFTER_SUCCESS, a), 0);

  ASSERT_EQ(Begin(1, a), 0);
  ASSERT_EQ(Begin(1, b), 0);
  NextCursorOrder(a);
  NextCursorOrder(b);
  ASSERT_EQ(Insert(a, 2, id), 0);
  ASSERT_EQ(Insert(b, 3, id), 0);
  EXPECT_EQ(End(END_AFTER_SUCCESS, a), 0);
  EXPECT_EQ(End(END_AFTER_SUCCESS, b), ERR_TRANSACTION_CONFLICT);
  EXPECT_EQ(Count(id), 2);
  // Done again, the second one's reference is counted.
  ASSERT_EQ(Begin(1, b), 0);
  NextCursorOrder(b);
  ASSERT_EQ(Insert(b, 3, id), 0);
  ASSERT_EQ(End(END_AFTER_SUCCESS, b), 0);
  EXPECT_EQ(Count(id), 3);
}

// Two users change the count of one object at once by releasing a
// reference, or one releases the last reference while the other takes a
// new one: whichever commits first wins, the other loses, and the count is
// that of the rows left. Unlocked, the second release wrote over the count
// of the first, and an object whose last reference went was dropped under
// a row that had just taken it.
TEST_P(KernelLargeObjects, ReleasesRacingOnOneObjectLeaveItsCountRight) {
  const int32_t a = users_[0], b = users_[1];
  std::vector<int32_t> id;
  std::vector<int64_t> keys;
  int64_t next = 1;
  auto release = [&](size_t k) { return [&, k](int32_t usr) { return Delete(usr, keys[k]); }; };
  auto take = [&](int32_t usr) { return Insert(usr, 1000 + next++, id); };
  struct Case {
    const char* name;
    int rows;
    std::function<int32_t(int32_t)> first, second;
    int32_t count_first_wins, count_second_wins;  // -1: the object is gone
  };
  const std::vector<Case> cases = {
      {"two releases", 3, release(0), release(1), 2, 2},
      {"the last release and a new reference", 1, release(0), take, -1, 2},
  };
  for (const Case& c : cases) {
    for (bool first_wins : {true, false}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(first_wins ? "the first commits first" : "the second commits first");
      keys.clear();
      Transaction(a, [&] {
        id = NewObject(a);
        for (int n = 0; n < c.rows; ++n) {
          keys.push_back(next);
          ASSERT_EQ(Insert(a, next++, id), 0);
        }
      });
      ASSERT_EQ(Count(id), c.rows);
      ASSERT_EQ(Begin(1, a), 0);
      ASSERT_EQ(Begin(1, b), 0);
      NextCursorOrder(a);
      NextCursorOrder(b);
      EXPECT_EQ(c.first(a), 0);
      EXPECT_EQ(c.second(b), 0);
      const int32_t winner = first_wins ? a : b, loser = first_wins ? b : a;
      EXPECT_EQ(End(END_AFTER_SUCCESS, winner), 0);
      EXPECT_EQ(End(END_AFTER_SUCCESS, loser), ERR_TRANSACTION_CONFLICT);
      EXPECT_EQ(Count(id), first_wins ? c.count_first_wins : c.count_second_wins);
    }
  }
}

// The same races on two threads, as two sessions of a server run them:
// both users change the count of one object and commit at once, round
// after round.
// Exactly one commits, and the count is that of the rows left: two releases
// of three references leave 2, the last release against a new reference
// leaves the object gone or counted twice, two new references leave 2.
TEST_P(KernelLargeObjects, TwoUsersOnTwoThreadsLeaveTheCountOfTheRowsLeft) {
  std::vector<int32_t> blocks[2] = {table_, table_};
  int64_t next = 1;
  struct Case {
    const char* name;
    int rows;  // the object's references before the round
    // Whether user 0 and user 1 each release a reference (delete one of
    // the object's rows) or take a new one (insert a row naming it).
    bool release[2];
    int32_t count_first_wins, count_second_wins;  // -1: the object is gone
  };
  const Case cases[] = {
      {"two releases", 3, {true, true}, 2, 2},
      {"the last release and a new reference", 1, {true, false}, -1, 2},
      {"two new references", 1, {false, false}, 2, 2},
  };
  constexpr int kRounds = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      std::vector<int32_t> id;
      std::vector<int64_t> keys;
      Transaction(users_[0], [&] {
        id = NewObject(users_[0]);
        for (int n = 0; n < c.rows; ++n) {
          keys.push_back(next);
          ASSERT_EQ(Insert(users_[0], next++, id), 0);
        }
      });
      ASSERT_EQ(Count(id), c.rows);
      const int64_t fresh[2] = {next, next + 1};
      next += 2;
      // Both changes are made before either commits: a reference taken
      // after the last one's release committed finds no directory row and
      // counts nothing.
      const Race race = RaceTwoUsers(
          [&](int n) {
            const size_t mine = std::min(static_cast<size_t>(n), keys.size() - 1);
            return c.release[n] ? Delete(users_[n], keys[mine], &blocks[n])
                                : Insert(users_[n], fresh[n], id, &blocks[n]);
          },
          true);
      const auto& [answers, committed] = race;
      for (int32_t answer : answers) {
        EXPECT_TRUE(answer == 0 || answer == ERR_TRANSACTION_CONFLICT) << answer;
      }
      ASSERT_EQ(committed[0] + committed[1], 1) << answers[0] << " " << answers[1];
      EXPECT_EQ(Count(id), committed[0] ? c.count_first_wins : c.count_second_wins);
    }
  }
}

}  // namespace

BOTH_VIEWS(KernelLargeObjects);
