// DDNewIds over a fake sequence routine installed in the dictionary's
// service table: the block of ids, the request it makes, errors passed
// through, and the answer of an entry nobody installed.
#include "dict/new_ids.h"

#include <gtest/gtest.h>

#include "dict/upper_services.h"

namespace {

// A model of sequence 141: consecutive values from a start, or a fixed error.
struct FakeSequence {
  // The value the first request receives. The first test asks for 5 ids and then 1, so it expects
  // 188 and then 193 (188 + 5).
  int32_t next = 188;
  // When nonzero, FakeSeqValue stores this error as the block's status and returns it, without
  // writing a value or moving next.
  int32_t fail = 0;
  // What the latest call asked for, recorded before any failure. A count still 0 after a call
  // shows the routine was never reached.
  int32_t last_kind = 0, last_usr = 0, last_sequence = 0, last_count = 0;
};
// Global, so the installed routine and the test bodies share one state. SetUp resets it before
// each test.
FakeSequence g_fake;

// The block's DDSEQ_STATUS slot brings the request kind in and takes the result out. It is read
// before it is overwritten.
int32_t FakeSeqValue(int32_t*, int32_t* block, int32_t sequence, int32_t count, int32_t* value) {
  g_fake.last_kind = block[DDSEQ_STATUS];
  g_fake.last_usr = block[DDSEQ_USR];
  g_fake.last_sequence = sequence;
  g_fake.last_count = count;
  if (g_fake.fail) return block[DDSEQ_STATUS] = g_fake.fail;
  *value = g_fake.next;
  // Advancing by the count keeps consecutive blocks apart.
  g_fake.next += count;
  return block[DDSEQ_STATUS] = 0;
}

class NewIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = {};
    // The previous table is kept so that TearDown can put it back for later tests.
    previous_ = DDInstallUpperServices(&services_);
  }
  void TearDown() override { DDInstallUpperServices(previous_); }
  DDUpperServices services_{FakeSeqValue, nullptr, nullptr, nullptr};
  const DDUpperServices* previous_ = nullptr;
};

TEST_F(NewIdsTest, BlocksFollowOneAnotherWithoutOverlap) {
  // A status of -1 proves that a success writes 0. The 77 should reach the routine as its user.
  int32_t block[2] = {-1, 77};
  int32_t first = 0;
  ASSERT_EQ(DDNewIds(nullptr, block, 5, &first), 0);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(first, 188);
  EXPECT_EQ(g_fake.last_kind, DDSEQ_NEXT_VALUES);
  EXPECT_EQ(g_fake.last_usr, 77);
  EXPECT_EQ(g_fake.last_sequence, 141);
  EXPECT_EQ(g_fake.last_count, 5);
  ASSERT_EQ(DDNewIds(nullptr, block, 1, &first), 0);
  EXPECT_EQ(first, 193);
}

TEST_F(NewIdsTest, TheSequencesErrorIsTheStatusAndNoIdIsWritten) {
  for (int32_t error : {-14720, -16150}) {
    g_fake.fail = error;
    int32_t block[2] = {0, 1};
    int32_t first = 12345;
    EXPECT_EQ(DDNewIds(nullptr, block, 3, &first), error);
    EXPECT_EQ(block[0], error);
    EXPECT_EQ(first, 12345);
  }
}

TEST_F(NewIdsTest, ACountBelowOneIsRefusedWithoutAsking) {
  int32_t block[2] = {0, 1};
  int32_t first = 5;
  EXPECT_EQ(DDNewIds(nullptr, block, 0, &first), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(DDNewIds(nullptr, block, -3, &first), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(g_fake.last_count, 0);
  EXPECT_EQ(first, 5);
}

TEST(NewIdsAbsent, AnUninstalledSequenceRoutineAnswersAnErrorNotAnId) {
  const DDUpperServices* previous = DDInstallUpperServices(nullptr);
  int32_t block[2] = {0, 1};
  int32_t first = 9;
  EXPECT_EQ(DDNewIds(nullptr, block, 1, &first), ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_EQ(block[0], ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_EQ(first, 9);
  // A table whose entries are all null answers the same as having no table.
  DDUpperServices empty{};
  DDInstallUpperServices(&empty);
  EXPECT_EQ(DDNewIds(nullptr, block, 1, &first), ERR_INVALID_SYSTEM_IDENTIFIER);
  // Putting the previous table back is this test's own job, because it uses no fixture.
  DDInstallUpperServices(previous);
}

}  // namespace
