// The compiler's lookup cache: an answer is given while the definition
// version it was read at stands, never one read before a change that
// moved it, and the cache starts again empty when full.
#include "dict/lookup_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "du/definition_version.h"

namespace {

class LookupCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DUSetCatalogTableLimit(188);
    cache_.Clear();
  }
  void TearDown() override { cache_.Clear(); }
  // A change of a catalog row outside any transaction.
  static void CatalogChange() {
    static int32_t storage[1];
    DUCatalogRowChanged(storage, 0, 22);
  }
  DDLookupCache cache_;
};

TEST_F(LookupCacheTest, AnAnswerStandsUntilTheVersionMoves) {
  std::string answer;
  EXPECT_FALSE(cache_.Find("T1", &answer));
  cache_.Keep("T1", DUDefinitionVersion(), "one");
  ASSERT_TRUE(cache_.Find("T1", &answer));
  EXPECT_EQ(answer, "one");
  EXPECT_FALSE(cache_.Find("T2", &answer));
  CatalogChange();
  EXPECT_FALSE(cache_.Find("T1", &answer));
  EXPECT_EQ(cache_.Size(), 0u);
  // Kept at the new version, the old answers are gone.
  cache_.Keep("T2", DUDefinitionVersion(), "two");
  EXPECT_FALSE(cache_.Find("T1", &answer));
  EXPECT_TRUE(cache_.Find("T2", &answer));
}

TEST_F(LookupCacheTest, AnAnswerReadBeforeAChangeIsNotKept) {
  const uint64_t before = DUDefinitionVersion();
  CatalogChange();  // while the lookup ran
  cache_.Keep("T1", before, "stale");
  std::string answer;
  EXPECT_FALSE(cache_.Find("T1", &answer));
  EXPECT_EQ(cache_.Size(), 0u);
}

TEST_F(LookupCacheTest, AFullCacheStartsAgainEmpty) {
  const uint64_t now = DUDefinitionVersion();
  const std::string big(1 << 20, 'x');
  for (int k = 0; k < 100; ++k) cache_.Keep("B" + std::to_string(k), now, big);
  EXPECT_LE(cache_.Size(), 64u);
  std::string answer;
  EXPECT_TRUE(cache_.Find("B99", &answer));
  EXPECT_EQ(answer.size(), big.size());
}

}  // namespace
