// Constraint checks over the databank kernel itself, in view 2 (as a login
// makes a session) and view 3: a statement's checks see the rows the
// statement wrote itself, the checks put off to the commit see the rows of
// the last statement, the keys a check read reach the read set so that of
// two users the second to commit a conflicting change loses, a delete of
// every row locks the rows it deletes, and ALTER TABLE's check of a new
// unique key and of a new foreign key runs on tables of the kernel.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "du/alter_table.h"
#include "du/tests/kernel_changes.h"
#include "du/transactions.h"

namespace {

class KernelConstraints : public KernelChanges {};

// Changes made in one statement: in view 2 its reads do not see them, but
// its checks must. Before, the checks read through the statement's view: a
// second insert of key 5 answered 0 and overwrote the first row, a second
// row of unique value 77 went in, and a key change onto a key the
// statement inserted overwrote that row.
TEST_P(KernelConstraints, ChecksOfAStatementSeeTheRowsItWrote) {
  OpenTables(true);
  ASSERT_EQ(Begin(1), 0);
  ASSERT_EQ(Insert(parent_, {1, 10, 1}), 0);
  ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  struct Case {
    const char* name;
    std::function<int32_t()> first, second;
    int32_t answer;
    std::vector<RowValue> after;
  };
  const std::vector<Case> cases = {
      {"second insert of one key",
       [&] {
         return Insert(parent_, {5, std::nullopt, 1});
       },
       [&] {
         return Insert(parent_, {5, std::nullopt, 2});
       },
       1,
       {{1, 10, 1}, {5, std::nullopt, 1}}},
      {"second row of one unique value",
       [&] {
         return Insert(parent_, {6, 77, 1});
       },
       [&] {
         return Insert(parent_, {7, 77, 2});
       },
       -10110,
       {{1, 10, 1}, {6, 77, 1}}},
      {"unique value changed onto the statement's own",
       [&] {
         return Insert(parent_, {6, 77, 1});
       },
       [&] {
         return Update(parent_, 1, {1, 77, 1});
       },
       -10110,
       {{1, 10, 1}, {6, 77, 1}}},
      {"key changed onto a key the statement inserted",
       [&] {
         return Insert(parent_, {9, std::nullopt, 9});
       },
       [&] {
         return Update(parent_, 1, {9, 10, 1});
       },
       -10101,
       {{1, 10, 1}, {9, std::nullopt, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    OneStatement([&] {
      EXPECT_EQ(c.first(), 0);
      EXPECT_EQ(c.second(), c.answer);
    });
    EXPECT_EQ(End(END_AFTER_SUCCESS), 0);
    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(Scan(parent_, true), c.after);
    for (const RowValue& row : c.after) {
      if (row.id != 1) {
        EXPECT_EQ(Delete(parent_, row.id), 0);
      }
    }
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// Checks put off to the commit (SET_MARK_FLAG) are decided by every row of
// the transaction, the last statement's included. Before, in view 2 the
// commit's checks read through the last statement's view: a parent it
// deleted was still there (0, not -10106), a parent it inserted was not
// (-10105 for a valid child).
TEST_P(KernelConstraints, ChecksAtTheCommitSeeTheLastStatement) {
  OpenTables(true);
  PutOffOverAParentAndChild();
  struct Case {
    const char* name;
    std::function<void()> statements;
    int32_t at_commit;
  };
  const std::vector<Case> cases = {
      {"parent deleted by the last statement",
       [&] { OneStatement([&] { EXPECT_EQ(Delete(parent_, 1), 0); }); }, -10106},
      {"child, then its parent by the last statement",
       [&] {
         EXPECT_EQ(Insert(child_, {8, 9, 0}), 0);
         OneStatement([&] { EXPECT_EQ(Insert(parent_, {9, std::nullopt, 0}), 0); });
       },
       0},
      {"child and its parent in one statement",
       [&] {
         OneStatement([&] {
           EXPECT_EQ(Insert(child_, {8, 9, 0}), 0);
           EXPECT_EQ(Insert(parent_, {9, std::nullopt, 0}), 0);
         });
       },
       0},
      {"child of a parent the last statement deletes",
       [&] {
         EXPECT_EQ(Insert(child_, {8, 1, 0}), 0);
         OneStatement([&] {
           EXPECT_EQ(Delete(child_, 7), 0);
           EXPECT_EQ(Delete(parent_, 1), 0);
         });
       },
       -10106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    c.statements();
    const bool committed = c.at_commit == 0;
    EXPECT_EQ(End(END_AFTER_SUCCESS), c.at_commit);
    ASSERT_EQ(Begin(1), 0);
    if (committed) {
      EXPECT_EQ(Delete(child_, 8), 0);
      EXPECT_EQ(Delete(parent_, 9), 0);
    }
    EXPECT_EQ(Scan(parent_, true), (std::vector<RowValue>{{1, 10, 100}}));
    EXPECT_EQ(Scan(child_, true), (std::vector<RowValue>{{7, 1, 0}}));
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// A rollback to a mark takes back what the checks after the mark put off
// or read, and keeps what the checks before it did: a child put off before
// the mark without its parent still fails the commit, and the key an
// insert before the mark found free still makes the commit lose to another
// user's insert of it; after the mark, both are gone with the rows. Before,
// the rollback emptied the whole check set, and the child put off before
// the mark was committed without its parent.
TEST_P(KernelConstraints, RollbackToAMarkKeepsTheChecksBeforeIt) {
  OpenTables(true);
  PutOffOverAParentAndChild();
  constexpr int32_t kMark = 1001;
  auto put_off_child = [&] { EXPECT_EQ(Insert(child_, {8, 9, 0}), 0); };  // no parent 9
  auto read_key = [&] { EXPECT_EQ(Insert(parent_, {5, std::nullopt, 1}), 0); };
  auto nothing = [] {};
  struct Case {
    const char* name;
    std::function<void()> before, after;
    int32_t at_commit;
  };
  const std::vector<Case> cases = {
      {"a child put off before the mark", put_off_child, nothing, -10105},
      {"a key found free before the mark", read_key, nothing, ERR_TRANSACTION_CONFLICT},
      {"both after the mark", nothing,
       [&] {
         put_off_child();
         read_key();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    c.before();
    DUWriteMark(base_, usr_, kMark);
    ASSERT_EQ(W(usr_ + USR_TRV_COND), 0);
    c.after();
    EXPECT_EQ(Insert(parent_, {6, std::nullopt, 1}), 0);
    DSTransRollbackDk(base_, usr_, kMark);
    ASSERT_EQ(W(usr_ + USR_TRV_COND), 0);
    if (c.at_commit != -10105) {
      AsSecondUser([&] {
        ASSERT_EQ(Begin(1), 0);
        EXPECT_EQ(Insert(parent_, {5, std::nullopt, 2}), 0);
        EXPECT_EQ(End(END_AFTER_SUCCESS), 0);
      });
    }
    EXPECT_EQ(End(END_AFTER_SUCCESS), c.at_commit);
    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(Scan(child_, true), (std::vector<RowValue>{{7, 1, 0}}));
    for (const RowValue& row : Scan(parent_, true)) {
      if (row.id != 1) {
        EXPECT_EQ(row, (RowValue{5, std::nullopt, 2}));
      }
    }
    Delete(parent_, 5);
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// The checks from an entry on are run or discarded and taken out of the
// check set; the entries before it (another statement's, here a child put
// off without its parent) stay in it, whole and in order, and decide the
// commit. A check set emptied past its first entries lost that child.
TEST_P(KernelConstraints, ChecksFromAnEntryOnKeepTheEntriesBeforeIt) {
  OpenTables(true);
  PutOffOverAParentAndChild();
  constexpr int32_t kMark = 1002;
  struct Case {
    const char* name;
    int32_t mode, answer;
    bool parent_later;  // the child's parent inserted before the commit
    int32_t at_commit;
  };
  const std::vector<Case> cases = {
      {"run, the later entry violated", 0, -10110, false, -10105},
      {"discarded", -1, 0, false, -10105},
      {"run, the earlier entry resolved before the commit", 0, -10110, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(Insert(child_, {8, 9, 0}), 0);  // no parent 9
    EXPECT_EQ(Insert(child_, {9, 9, 0}), 0);
    DUWriteMark(base_, usr_, kMark);
    EXPECT_EQ(Insert(parent_, {2, 10, 0}), 0);  // unique value 10 twice
    ASSERT_EQ(DUCheckCount(base_, usr_), 3);
    int32_t table = 0, constraint = 0;
    EXPECT_EQ(DUCheckDeferredFrom(base_, usr_, c.mode, 3, &table, &constraint), 0);
    EXPECT_EQ(DUCheckCount(base_, usr_), 3);
    EXPECT_EQ(DUCheckDeferredFrom(base_, usr_, c.mode, 2, &table, &constraint), c.answer);
    EXPECT_EQ(DUCheckCount(base_, usr_), 2);
    if (c.answer != 0) {
      EXPECT_EQ(table, ParentChild::kParent);
      EXPECT_EQ(constraint, 901);
    }
    DSTransRollbackDk(base_, usr_, kMark);
    ASSERT_EQ(W(usr_ + USR_TRV_COND), 0);
    if (c.parent_later) {
      EXPECT_EQ(Insert(parent_, {9, std::nullopt, 0}), 0);
    }
    EXPECT_EQ(End(END_AFTER_SUCCESS), c.at_commit);
    ASSERT_EQ(Begin(1), 0);
    const std::vector<RowValue> committed =
        c.parent_later ? std::vector<RowValue>{{1, 10, 100}, {9, std::nullopt, 0}}
                       : std::vector<RowValue>{{1, 10, 100}};
    EXPECT_EQ(Scan(parent_, true), committed);
    if (c.parent_later) {
      EXPECT_EQ(Delete(child_, 8), 0);
      EXPECT_EQ(Delete(child_, 9), 0);
      EXPECT_EQ(Delete(parent_, 9), 0);
    }
    EXPECT_EQ(Scan(child_, true), (std::vector<RowValue>{{7, 1, 0}}));
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// Entries of both kinds kept before the entry the run starts from go back
// in the order they were put off: the commit reports the first of them
// still violated, and the later entries are gone whether run or discarded.
// The table and constraint named are the first violation's; before, they
// were the last one's (a unique conflict answered with the foreign key's
// table and constraint).
TEST_P(KernelConstraints, KeptEntriesOfBothKindsStayInTheirOrder) {
  OpenTables(true);
  PutOffOverAParentAndChild();
  struct Case {
    const char* name;
    bool parent_first;  // the unique conflict put off before the child
    int32_t mode, kept, answer, at_commit, table, constraint;
  };
  const std::vector<Case> cases = {
      {"unique conflict, then child; later run", true, 0, 2, -10105, -10110, ParentChild::kParent,
       901},
      {"child, then unique conflict; later run", false, 0, 2, -10105, -10105, ParentChild::kChild,
       951},
      {"unique conflict, then child; later discarded", true, -1, 2, 0, -10110, ParentChild::kParent,
       901},
      {"nothing kept; later run", true, 0, 0, -10110, 0, ParentChild::kParent, 901},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    if (c.parent_first) {
      EXPECT_EQ(Insert(parent_, {2, 10, 0}), 0);  // unique value 10 twice
      EXPECT_EQ(Insert(child_, {8, 9, 0}), 0);    // no parent 9
    } else {
      EXPECT_EQ(Insert(child_, {8, 9, 0}), 0);
      EXPECT_EQ(Insert(parent_, {2, 10, 0}), 0);
    }
    EXPECT_EQ(Insert(child_, {9, 8, 0}), 0);  // no parent 8
    ASSERT_EQ(DUCheckCount(base_, usr_), 3);
    int32_t table = 0, constraint = 0;
    EXPECT_EQ(DUCheckDeferredFrom(base_, usr_, c.mode, c.kept, &table, &constraint), c.answer);
    EXPECT_EQ(DUCheckCount(base_, usr_), c.kept);
    if (c.answer != 0) {
      EXPECT_EQ(table, c.answer == -10110 ? ParentChild::kParent : ParentChild::kChild);
      EXPECT_EQ(constraint, c.answer == -10110 ? 901 : 951);
    }
    int32_t commit = End(END_AFTER_SUCCESS);
    EXPECT_EQ(commit, c.at_commit);
    if (c.at_commit != 0) {
      EXPECT_EQ(W(usr_ + USR_CURRENT_TABLE_SYSID), c.table);
      EXPECT_EQ(W(usr_ + USR_CURRENT_CONSTRAINT_SYSID), c.constraint);
    }
    ASSERT_EQ(Begin(1), 0);
    if (commit == 0) {
      EXPECT_EQ(Delete(child_, 8), 0);
      EXPECT_EQ(Delete(child_, 9), 0);
      EXPECT_EQ(Delete(parent_, 2), 0);
    }
    EXPECT_EQ(Scan(parent_, true), (std::vector<RowValue>{{1, 10, 100}}));
    EXPECT_EQ(Scan(child_, true), (std::vector<RowValue>{{7, 1, 0}}));
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// Two users make changes that each check passes alone; together they break
// a constraint. The keys the checks read are in the read set, so the
// second to commit loses (-10001) and the first one's rows stand. Before,
// nothing reached the read set and both committed: the second insert of a
// key overwrote the first row, two rows held one unique value, a child
// stayed without its parent.
TEST_P(KernelConstraints, OfTwoUsersBreakingAConstraintTheSecondLoses) {
  OpenTables(true);
  const std::vector<RowValue> parents{{2, 20, 0}, {3, 30, 0}}, children{{4, 3, 0}};
  auto restore = [&] {
    ASSERT_EQ(Begin(1), 0);
    for (const RowValue& row : Scan(child_, true)) EXPECT_EQ(Delete(child_, row.id), 0);
    for (const RowValue& row : Scan(parent_, true)) EXPECT_EQ(Delete(parent_, row.id), 0);
    for (const RowValue& row : parents) EXPECT_EQ(Insert(parent_, row), 0);
    for (const RowValue& row : children) EXPECT_EQ(Insert(child_, row), 0);
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  };
  restore();
  struct Case {
    const char* name;
    std::function<int32_t()> first, second;
    std::vector<RowValue> parents, children;  // once the first one committed
  };
  const std::vector<Case> cases = {
      {"one key",
       [&] {
         return Insert(parent_, {5, std::nullopt, 1});
       },
       [&] {
         return Insert(parent_, {5, std::nullopt, 2});
       },
       {{2, 20, 0}, {3, 30, 0}, {5, std::nullopt, 1}},
       children},
      {"one key by a key change",
       [&] {
         return Insert(parent_, {5, std::nullopt, 1});
       },
       [&] {
         return Update(parent_, 2, {5, 20, 0});
       },
       {{2, 20, 0}, {3, 30, 0}, {5, std::nullopt, 1}},
       children},
      {"one unique value",
       [&] {
         return Insert(parent_, {1, 77, 1});
       },
       [&] {
         return Insert(parent_, {6, 77, 2});
       },
       {{1, 77, 1}, {2, 20, 0}, {3, 30, 0}},
       children},
      {"one unique value by an update",
       [&] {
         return Insert(parent_, {1, 77, 1});
       },
       [&] {
         return Update(parent_, 2, {2, 77, 0});
       },
       {{1, 77, 1}, {2, 20, 0}, {3, 30, 0}},
       children},
      {"one unique value by an update of a row of its own",
       [&] {
         return Insert(parent_, {6, 77, 2});
       },
       [&] {
         // The row the update changes came from the transaction's own
         // write set: its check reads the value's range all the same.
         if (int32_t rc = Insert(parent_, {1, 50, 1}); rc != 0) return rc;
         return Update(parent_, 1, {1, 77, 1});
       },
       {{2, 20, 0}, {3, 30, 0}, {6, 77, 2}},
       children},
      {"a child moved onto a parent deleted",
       [&] { return Delete(parent_, 2); },
       [&] {
         return Update(child_, 4, {4, 2, 0});
       },
       {{3, 30, 0}},
       children},
      {"a parent's key changed under a new child",
       [&] {
         return Insert(child_, {8, 2, 0});
       },
       [&] {
         return Update(parent_, 2, {12, 20, 0});
       },
       parents,
       {{4, 3, 0}, {8, 2, 0}}},
      {"a child of a parent deleted",
       [&] { return Delete(child_, 4) != 0 ? 1 : Delete(parent_, 3); },
       [&] {
         return Insert(child_, {8, 3, 0});
       },
       {{2, 20, 0}},
       {}},
      {"a parent of a child inserted",
       [&] {
         return Insert(child_, {8, 3, 0});
       },
       [&] { return Delete(child_, 4) != 0 ? 1 : Delete(parent_, 3); },
       parents,
       {{4, 3, 0}, {8, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Begin(1), 0);
    AsSecondUser([&] { ASSERT_EQ(Begin(1), 0); });
    EXPECT_EQ(c.first(), 0);
    AsSecondUser([&] { EXPECT_EQ(c.second(), 0); });
    EXPECT_EQ(End(END_AFTER_SUCCESS), 0);
    AsSecondUser([&] { EXPECT_EQ(End(END_AFTER_SUCCESS), ERR_TRANSACTION_CONFLICT); });
    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(Scan(parent_, true), c.parents);
    EXPECT_EQ(Scan(child_, true), c.children);
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
    restore();
  }
}

// The same races on two threads, as two sessions of a server run them: the
// two users begin, change and commit at once, round after round. Whatever
// the interleaving, exactly one of them commits and the rows are those of
// the one that did: one row of key 5, one row of unique value 77, no child
// without its parent.
TEST_P(KernelConstraints, TwoUsersOnTwoThreadsCommitOneOfTwoConflictingChanges) {
  OpenTables(true);
  struct Session {
    int32_t usr;
    std::vector<int32_t> parent, child;
  };
  // The calls of a change by one user, on blocks of its own.
  auto insert = [&](Session& s, std::vector<int32_t> Session::*table, const RowValue& row) {
    std::vector<int32_t>& r = s.*table;
    Put(r, row);
    DUInsertRow(base_, r.data(), s.usr);
    return r[DUREC_STATUS];
  };
  auto remove = [&](Session& s, std::vector<int32_t> Session::*table, int64_t id) {
    std::vector<int32_t>& r = s.*table;
    Put(r, {id, std::nullopt, 0});
    DUReadRowByKey(base_, r.data(), s.usr);
    if (r[DUREC_STATUS] != 0) return r[DUREC_STATUS];
    DUDEL1(base_, r.data(), s.usr);
    return r[DUREC_STATUS];
  };
  struct Case {
    const char* name;
    std::vector<RowValue> parents;  // committed before each round
    std::function<int32_t(Session&)> first, second;
    // The rows once only the first, or only the second, committed.
    std::vector<RowValue> first_parents, first_children, second_parents, second_children;
  };
  const std::vector<Case> cases = {
      {"one key",
       {},
       [&](Session& s) {
         return insert(s, &Session::parent, {5, std::nullopt, 1});
       },
       [&](Session& s) {
         return insert(s, &Session::parent, {5, std::nullopt, 2});
       },
       {{5, std::nullopt, 1}},
       {},
       {{5, std::nullopt, 2}},
       {}},
      {"one unique value",
       {},
       [&](Session& s) {
         return insert(s, &Session::parent, {1, 77, 1});
       },
       [&](Session& s) {
         return insert(s, &Session::parent, {6, 77, 2});
       },
       {{1, 77, 1}},
       {},
       {{6, 77, 2}},
       {}},
      {"a parent deleted and a child inserted",
       {{3, 30, 0}},
       [&](Session& s) { return remove(s, &Session::parent, 3); },
       [&](Session& s) {
         return insert(s, &Session::child, {8, 3, 0});
       },
       {},
       {},
       {{3, 30, 0}},
       {{8, 3, 0}}},
  };
  constexpr int kRounds = 16;
  Session sessions[2] = {{users_[0], parent_, child_}, {users_[1], parent_, child_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(Begin(1), 0);
      for (const RowValue& row : Scan(child_, true)) EXPECT_EQ(Delete(child_, row.id), 0);
      for (const RowValue& row : Scan(parent_, true)) EXPECT_EQ(Delete(parent_, row.id), 0);
      for (const RowValue& row : c.parents) EXPECT_EQ(Insert(parent_, row), 0);
      ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
      const Race race =
          RaceTwoUsers([&](int n) { return (n == 0 ? c.first : c.second)(sessions[n]); }, false);
      const auto& [answers, committed] = race;
      // A change refused at its check (a key or unique value taken, a parent
      // gone), or a commit that lost; nothing else.
      for (int32_t answer : answers) {
        EXPECT_TRUE(answer == 0 || answer == 1 || answer == ERR_TRANSACTION_CONFLICT ||
                    answer == -10110 || answer == -10105)
            << answer;
      }
      ASSERT_EQ(committed[0] + committed[1], 1) << answers[0] << " " << answers[1];
      ASSERT_EQ(Begin(1), 0);
      EXPECT_EQ(Scan(parent_, true), committed[0] ? c.first_parents : c.second_parents);
      EXPECT_EQ(Scan(child_, true), committed[0] ? c.first_children : c.second_children);
      ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
    }
  }
}

// A delete of every row (DLA, and DRP in a transaction) locks each row it
// deletes that the transaction did not write itself: a row another user
// changed and committed meanwhile makes the delete lose at its commit.
// Before, the delete committed over the other user's change.
TEST_P(KernelConstraints, DeleteOfEveryRowLosesToAChangeCommittedMeanwhile) {
  OpenTables(true);
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "DRP" : "DLA");
    ASSERT_EQ(Begin(1), 0);
    for (int64_t id : {1, 2, 3}) ASSERT_EQ(Insert(child_, {id, std::nullopt, id}), 0);
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);

    ASSERT_EQ(Begin(1), 0);
    ASSERT_EQ(Insert(child_, {4, std::nullopt, 4}), 0);  // its own row needs no lock
    AsSecondUser([&] {
      ASSERT_EQ(Begin(1), 0);
      EXPECT_EQ(Update(child_, 2, {2, std::nullopt, 20}), 0);
      EXPECT_EQ(End(END_AFTER_SUCCESS), 0);
    });
    NextStatement();
    std::vector<int32_t> all = child_;
    (drop ? DUDropRows : DUDeleteAll)(base_, all.data(), usr_, work_);
    EXPECT_EQ(all[DUREC_STATUS], 0);
    EXPECT_TRUE(Scan(child_, true).empty());
    EXPECT_EQ(End(END_AFTER_SUCCESS), ERR_TRANSACTION_CONFLICT);

    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(
        Scan(child_, true),
        (std::vector<RowValue>{{1, std::nullopt, 1}, {2, std::nullopt, 20}, {3, std::nullopt, 3}}));
    // Alone, the delete commits.
    all = child_;
    NextStatement();
    (drop ? DUDropRows : DUDeleteAll)(base_, all.data(), usr_, work_);
    EXPECT_EQ(all[DUREC_STATUS], 0);
    EXPECT_EQ(End(END_AFTER_SUCCESS), 0);
    ASSERT_EQ(Begin(1), 0);
    EXPECT_TRUE(Scan(child_, true).empty());
    ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  }
}

// ALTER TABLE's check of a new unique key over the rows of a kernel table:
// the keys go through the sort run of a temporary table of the kernel.
// Before, that table was asked for under table number 0, which the kernel
// refuses (-16183), so every check failed.
TEST_P(KernelConstraints, NewUniqueKeyIsCheckedOverTheKernelsRows) {
  OpenTables(true);
  ASSERT_EQ(Begin(1), 0);
  ASSERT_EQ(Insert(parent_, {1, 10, 5}), 0);
  ASSERT_EQ(Insert(parent_, {2, 20, 5}), 0);
  ASSERT_EQ(Insert(parent_, {3, std::nullopt, 6}), 0);
  ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  // Column lists: word 2 the mode (5: rows with a null skipped), word 8 the
  // count, triples {offset, length, flag} from word 9.
  auto columns = [](int32_t offset, int32_t mode) {
    std::vector<int32_t> c(12, 0);
    c[2] = mode;
    c[8] = 1;
    c[9] = offset;
    c[10] = 8;
    return c;
  };
  ASSERT_EQ(Begin(1), 0);
  EXPECT_EQ(DUALRCheckUnique(base_, usr_, work_, parent_.data(), columns(8, 5)), 0);
  EXPECT_EQ(DUALRCheckUnique(base_, usr_, work_, parent_.data(), columns(16, 0)), -10110);
  // Rows of the transaction count: a second null is no duplicate in mode 5.
  ASSERT_EQ(Insert(parent_, {4, std::nullopt, 7}), 0);
  EXPECT_EQ(DUALRCheckUnique(base_, usr_, work_, parent_.data(), columns(8, 5)), 0);
  EXPECT_EQ(DUALRCheckUnique(base_, usr_, work_, parent_.data(), columns(8, 0)), -10110);
  EXPECT_EQ(End(END_ROLLBACK), 0);
}

// ALTER TABLE's check of a new foreign key over the rows of a kernel table:
// a value is looked up in the parent by its key, or, when the parent's
// block names one of its unique indexes, through that index's access (the
// unique fetch), opened once for the rows and closed after. A row with a
// null column is skipped; a value no parent row has is -10105; the rows the
// transaction wrote count, another user's not yet committed do not.
TEST_P(KernelConstraints, NewForeignKeyFindsItsParentByTheKeyOrThroughAUniqueIndex) {
  OpenTables(true);
  ASSERT_EQ(Begin(1), 0);
  // Many parents: ids 1 to 300, unique values 1000 + id but every
  // seventh's, which is null.
  for (int64_t id = 1; id <= 300; ++id) {
    std::optional<int64_t> unique;
    if (id % 7 != 0) unique = 1000 + id;
    ASSERT_EQ(Insert(parent_, {id, unique, id}), 0);
  }
  ASSERT_EQ(Insert(child_, {1, 5, 1005}), 0);
  ASSERT_EQ(Insert(child_, {2, std::nullopt, 1010}), 0);
  ASSERT_EQ(Insert(child_, {3, 9, 1290}), 0);
  ASSERT_EQ(End(END_AFTER_SUCCESS), 0);
  // The child's columns: word 8 the count, triples {offset, length, flag}
  // from word 9 (0 the key, 8 the parent's id or null, 16 a number).
  auto columns = [](int32_t offset, int32_t length = 8) {
    std::vector<int32_t> c(12, 0);
    c[2] = 5;
    c[8] = 1;
    c[9] = offset;
    c[10] = length;
    return c;
  };
  std::vector<int32_t> unique = Record(ParentChild::kParentUnique, 3, 16, 16);
  unique[DUREC_TYPE] = DU_TYPE_INDEX;
  unique[DUREC_KEY_FLAG] = ParentChild::kParent;
  const int32_t uses = DUTcbUseCount(base_, ParentChild::kParent);
  struct Case {
    const char* name;
    int32_t offset;
    bool through_unique;
    int32_t answer;
  };
  const std::vector<Case> cases = {
      {"numbers, unique values", 16, true, 0},
      {"numbers, no keys", 16, false, -10105},
      {"keys, keys", 0, false, 0},
      {"ids or null, keys", 8, false, 0},
      {"ids or null, no unique values", 8, true, -10105},
  };
  ASSERT_EQ(Begin(1), 0);
  // The rows' distinct values held all at once, or one or two at a time
  // (each batch looked up before the pass goes on): the same answers.
  for (const size_t held : {kFKDistinctHeld, size_t{1}, size_t{2}})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(held);
      NextStatement();
      int32_t* parent = c.through_unique ? unique.data() : parent_.data();
      EXPECT_EQ(DUALRCheckFKRows(base_, usr_, work_, child_.data(), parent, parent_.data(),
                                 columns(c.offset), held),
                c.answer);
      EXPECT_EQ(unique[DUREC_OBJECT], 0);
      EXPECT_EQ(DUTcbUseCount(base_, ParentChild::kParent), uses);
    }
  // A value of another length than the unique key's.
  EXPECT_EQ(DUALRCheckFKRows(base_, usr_, work_, child_.data(), unique.data(), parent_.data(),
                             columns(16, 4)),
            ERR_BAD_COLUMN_LIST);
  // The transaction's own child row: 1007 is no unique value (id 7's is
  // null), until the transaction gives one that value.
  ASSERT_EQ(Insert(child_, {4, std::nullopt, 1007}), 0);
  NextStatement();
  EXPECT_EQ(DUALRCheckFKRows(base_, usr_, work_, child_.data(), unique.data(), parent_.data(),
                             columns(16)),
            -10105);
  // Another user's parent row, not committed, is not seen.
  AsSecondUser([&] {
    ASSERT_EQ(Begin(1), 0);
    EXPECT_EQ(Insert(parent_, {400, 1007, 0}), 0);
  });
  NextStatement();
  EXPECT_EQ(DUALRCheckFKRows(base_, usr_, work_, child_.data(), unique.data(), parent_.data(),
                             columns(16)),
            -10105);
  AsSecondUser([&] { EXPECT_EQ(End(END_ROLLBACK), 0); });
  ASSERT_EQ(Update(parent_, 7, {7, 1007, 7}), 0);
  NextStatement();
  EXPECT_EQ(DUALRCheckFKRows(base_, usr_, work_, child_.data(), unique.data(), parent_.data(),
                             columns(16)),
            0);
  const uint8_t value[8] = {0, 0, 0, 0, 0, 0, 0x03, 0xef};  // 1007
  EXPECT_EQ(DUALRCheckFKKey(base_, usr_, 0, unique.data(), parent_.data(), value, 8), 0);
  EXPECT_EQ(unique[DUREC_OBJECT], 0);
  EXPECT_EQ(End(END_ROLLBACK), 0);
}

// The unique access opens on a block of one of the open parent's indexes
// that is not open yet, and closes what it opened; anything else is -19077.
TEST_P(KernelConstraints, AParentsUniqueAccessOpensOnlyOnOneOfItsIndexes) {
  OpenTables(true);
  const int32_t uses = DUTcbUseCount(base_, ParentChild::kParent);
  std::vector<int32_t> unique = Record(ParentChild::kParentUnique, 3, 16, 16);
  unique[DUREC_TYPE] = DU_TYPE_INDEX;
  unique[DUREC_KEY_FLAG] = ParentChild::kParent;
  EXPECT_EQ(DUALRCloseParent(base_, unique.data(), parent_.data()), ERR_INDEX_OR_IMAGE_MISSING);
  ASSERT_EQ(DUALROpenParent(base_, usr_, unique.data(), parent_.data()), 0);
  EXPECT_EQ(DUTcbUseCount(base_, ParentChild::kParent), uses + 1);
  EXPECT_EQ(unique[DUREC_LID], parent_[DUREC_LID]);
  EXPECT_EQ(DUALROpenParent(base_, usr_, unique.data(), parent_.data()),
            ERR_INDEX_OR_IMAGE_MISSING);
  EXPECT_EQ(DUALRCloseParent(base_, unique.data(), child_.data()), ERR_INDEX_OR_IMAGE_MISSING);
  EXPECT_EQ(DUALRCloseParent(base_, unique.data(), parent_.data()), 0);
  EXPECT_EQ(DUTcbUseCount(base_, ParentChild::kParent), uses);
  std::vector<int32_t> other = unique;
  other[DUREC_TNAME] = 999;  // no index of the parent
  EXPECT_EQ(DUALROpenParent(base_, usr_, other.data(), parent_.data()), ERR_INDEX_OR_IMAGE_MISSING);
  other = unique;
  other[DUREC_KEY_FLAG] = ParentChild::kChild;  // another table's
  EXPECT_EQ(DUALROpenParent(base_, usr_, other.data(), parent_.data()), ERR_INDEX_OR_IMAGE_MISSING);
  other = unique;
  other[DUREC_KEYLEN] = other[DUREC_RECLEN] = 12;  // not the index's lengths
  EXPECT_EQ(DUALROpenParent(base_, usr_, other.data(), parent_.data()), ERR_INDEX_OR_IMAGE_MISSING);
  EXPECT_EQ(DUTcbUseCount(base_, ParentChild::kParent), uses);
}

}  // namespace

BOTH_VIEWS(KernelConstraints);
