// The catalog's definition version: a change of a system table's row moves
// it and marks its transaction until that ends; a user table's row, or a
// transaction that changed no catalog row, moves nothing.
#include "du/definition_version.h"

#include <gtest/gtest.h>

namespace {

TEST(DefinitionVersionTest, CatalogChangesMoveTheVersionAndMarkTheirTransaction) {
  DUSetCatalogTableLimit(188);
  int32_t storage[2] = {};
  int32_t other[2] = {};
  const int32_t* base = storage;
  const uint64_t start = DUDefinitionVersion();
  DUCatalogRowChanged(base, 40, 188);  // a user table
  DUCatalogRowChanged(base, 40, -1);   // a work table
  EXPECT_EQ(DUDefinitionVersion(), start);
  EXPECT_FALSE(DUCatalogChangedBy(base, 40));
  DUCatalogRowChanged(base, 40, 22);
  const uint64_t changed = DUDefinitionVersion();
  EXPECT_GT(changed, start);
  EXPECT_TRUE(DUCatalogChangedBy(base, 40));
  // Another transaction, and the same block of another word storage, hold
  // nothing.
  EXPECT_FALSE(DUCatalogChangedBy(base, 41));
  EXPECT_FALSE(DUCatalogChangedBy(other, 40));
  DUCatalogTransactionEnded(other, 40);
  DUCatalogTransactionEnded(base, 41);
  EXPECT_EQ(DUDefinitionVersion(), changed);
  EXPECT_TRUE(DUCatalogChangedBy(base, 40));
  // Its end (commit or rollback) moves the version once more.
  DUCatalogTransactionEnded(base, 40);
  EXPECT_GT(DUDefinitionVersion(), changed);
  EXPECT_FALSE(DUCatalogChangedBy(base, 40));
  // A change outside any transaction moves it and marks nothing.
  const uint64_t ended = DUDefinitionVersion();
  DUCatalogRowChanged(base, 0, 16);
  EXPECT_GT(DUDefinitionVersion(), ended);
  EXPECT_FALSE(DUCatalogChangedBy(base, 0));
}

// A transaction is older than the catalog when a definition committed
// after the version it was given, the one read before its view was fixed,
// even when that definition came before the transaction was recorded.
TEST(DefinitionVersionTest, ATransactionIsOlderThanADefinitionCommittedBeforeItWasRecorded) {
  DUSetCatalogTableLimit(188);
  int32_t storage[2] = {};
  const int32_t* base = storage;
  const uint64_t before_its_view = DUDefinitionVersion();
  DUCatalogRowChanged(base, 0, 22);  // another session's definition
  DUCatalogTransactionBegan(base, 50, before_its_view);
  EXPECT_TRUE(DUCatalogMovedSince(base, 50));
  DUCatalogTransactionBegan(base, 51, DUDefinitionVersion());
  EXPECT_FALSE(DUCatalogMovedSince(base, 51));
  DUCatalogTransactionEnded(base, 50);
  DUCatalogTransactionEnded(base, 51);
  EXPECT_FALSE(DUCatalogMovedSince(base, 50));
}

}  // namespace
