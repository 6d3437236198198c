// Constraint checks over the databank kernel itself, in view 2 (as a login
// makes a session) and view 3: a statement's checks see the rows the
// statement wrote itself, and the checks put off to the commit see the rows
// of the last statement.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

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

}  // namespace

BOTH_VIEWS(KernelConstraints);
