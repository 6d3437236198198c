// The change calls of du/tests/change_operations.h over the databank kernel
// itself: the parent and child tables of du/tests/descriptions.h made in
// the kernel, each call a statement of its own unless a test runs several
// as one (`OneStatement`), and the calls of the second user
// (`AsSecondUser`).
#pragma once

#include <functional>

#include "du/tests/change_operations.h"
#include "du/tests/kernel_fixture.h"

class KernelChangesFixture : public ChangeTestOn<KernelRecordAccessTest> {
 protected:
  void SetUp() override {
    ChangeTestOn<KernelRecordAccessTest>::SetUp();
    if (HasFatalFailure()) return;
    CreateDescribedTable(ParentChild::kParent, ParentChild::Parent(kLid));
    CreateDescribedTable(ParentChild::kChild, ParentChild::Child(kLid));
  }
  void NextStatement() override {
    if (!one_statement_) NextCursorOrder(usr_);
  }

  // Runs `changes` as one statement: all under one cursor order number, so
  // that in view 2 none of them is seen by the statement's own reads.
  void OneStatement(const std::function<void()>& changes) {
    NextCursorOrder(usr_);
    one_statement_ = true;
    changes();
    one_statement_ = false;
  }
  // Runs `calls` as the second user (usr_ names it meanwhile), on the same
  // open tables.
  void AsSecondUser(const std::function<void()>& calls) {
    const int32_t first = usr_;
    usr_ = users_[1];
    calls();
    usr_ = first;
  }

  bool one_statement_ = false;
};

class KernelChanges : public InBothViews<KernelChangesFixture> {};
