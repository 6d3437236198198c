// The table handles a large-object request may use, and the objects a
// statement delivered, which a piece read may serve.
#include "kernel/lob_checks.h"

#include <array>

#include "kernel/statements.h"
#include "kernel/table_use.h"
#include "kernel/tests/core_fixture.h"
#include "kernel/tests/statement_fixture.h"
#include "kernel/word_storage.h"

namespace {

class LobChkTest : public CoreTest {
 protected:
  // A statement whose section lists handles of (access, table) pairs.
  int32_t Statement(const std::vector<std::pair<int32_t, int32_t>>& handles) {
    const int32_t n = static_cast<int32_t>(handles.size());
    const int32_t sd = Alloc(4 * (SD_MIN_WORDS + n + 1));
    const int32_t words = HANDLE_WORDS * (n + 1);
    const int32_t stg = Alloc(4 * words);
    W(sd, SD_STORAGE_WORDS) = words;
    W(sd, SD_TABLE_HANDLES) = SD_MIN_WORDS;
    W(sd, SD_TABLE_HANDLES + 1) = n;
    for (int32_t i = 0; i < n; ++i) {
      W(sd, SD_MIN_WORDS + i) = HANDLE_WORDS * i;
      W(stg, HANDLE_WORDS * i + HANDLE_ACCESS) = handles[i].first;
      W(stg, HANDLE_WORDS * i + HANDLE_TNAME) = handles[i].second;
    }
    const int32_t stm = Alloc(STM_BYTES);
    W(stm, STM_ACTIVE_COM) = stm + STM_NEXT_COM;
    W(stm, STM_SD) = sd;
    W(stm, STM_STG) = stg;
    return stm;
  }
};

TEST_F(LobChkTest, WriteTakesTheFirstWrittenTableAndReadTheNamedOne) {
  const int32_t stm = Statement({{5, 100}, {3, 200}, {1, 300}});
  const int32_t stg = W(stm, STM_STG);
  EXPECT_EQ(DSLobChkPut(base_, stm), stg + HANDLE_WORDS);
  EXPECT_EQ(DSLobChkGet(base_, stm, 300), stg + 2 * HANDLE_WORDS);
  EXPECT_EQ(DSLobChkGet(base_, stm, 100), stg);
  EXPECT_EQ(DSLobChkGet(base_, stm, 400), ERR_INVALID_MOS_PARAMETER);
  EXPECT_EQ(DSLobChkPut(base_, Statement({{4, 1}, {5, 2}})), ERR_INVALID_MOS_PARAMETER);
  EXPECT_EQ(DSLobChkPut(base_, Statement({})), ERR_INVALID_MOS_PARAMETER);
  EXPECT_EQ(DSLobChkPut(base_, 0), ERR_INVALID_MOS_PARAMETER);
}

}  // namespace

namespace {

TEST_F(LobChkTest, LevelPathTakesAllItsBytes) {
  // The level with a word to spare: the field ends the block, and the word
  // after it stays as it was.
  const int32_t usr = Alloc(USR_BYTES), lvl = Alloc(LVL_BYTES + 4);
  W(usr, USR_LVL) = lvl;
  uint8_t* field = reinterpret_cast<uint8_t*>(&W(lvl, LVL_PATH));
  ASSERT_EQ(reinterpret_cast<uint8_t*>(&W(lvl, LVL_WORDS)), field + LVL_PATH_BYTES + 1);
  W(lvl, LVL_WORDS) = 0x5a5a5a5a;
  field[LVL_PATH_BYTES] = 0x77;
  std::vector<uint8_t> path(LVL_PATH_BYTES, 'p');
  path.back() = 'q';
  EXPECT_EQ(DSSetLevelPath(base_, usr, path.data()), 0);
  EXPECT_EQ(std::string(field, field + LVL_PATH_BYTES), std::string(path.begin(), path.end()));
  EXPECT_EQ(field[LVL_PATH_BYTES], 0x77);
  EXPECT_EQ(W(lvl, LVL_WORDS), 0x5a5a5a5a);
  EXPECT_EQ(DSSetLevelPath(base_, Alloc(USR_BYTES), path.data()), ERR_INVALID_MOS_PARAMETER);
}

}  // namespace

namespace {

// The objects a statement delivered are its own and its database's: another
// statement, or the same block number in another database, has none of
// them; past the bound the oldest go first; forgetting the block forgets all.
TEST_F(LobChkTest, DeliveredObjectsAreTheStatementsOwnAndBounded) {
  int32_t other_base[1] = {};
  const int32_t stm = 4000, second = 4100;
  auto id = [](int32_t n) { return std::array<int32_t, 3>{n, n >> 8, 77}; };
  for (int32_t n = 1; n <= LOB_MOST_DELIVERED; ++n) DSLobDelivered(base_, stm, id(n).data());
  DSLobDelivered(base_, stm, id(5).data());  // again: still one of the bound
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, id(1).data()));
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, id(LOB_MOST_DELIVERED).data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, second, id(1).data()));
  EXPECT_FALSE(DSLobWasDelivered(other_base, stm, id(1).data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, std::array<int32_t, 3>{1, 0, 78}.data()));
  DSLobDelivered(base_, stm, id(LOB_MOST_DELIVERED + 1).data());
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, id(1).data()));
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, id(2).data()));
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, id(LOB_MOST_DELIVERED + 1).data()));
  DSLobForgetDelivered(base_, stm);
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, id(2).data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, id(LOB_MOST_DELIVERED + 1).data()));
}

}  // namespace

namespace {

// A statement made from a precompiled image has delivered nothing,
// whatever a statement that had its block before delivered: a block given
// back without its statement's close (a road that frees the block alone)
// is the next one the word storage hands out.
TEST_F(LobChkTest, AStatementMadeFromAnImageHasDeliveredNothing) {
  services_.open_com_tables = [](int32_t*, int32_t, int32_t) { return 0; };
  services_.close_sec_tables = [](int32_t*, int32_t, int32_t, int32_t) { return 0; };
  const int32_t usr = Alloc(USR_BYTES), lvl = Alloc(LVL_BYTES);
  W(usr, USR_USR) = usr;
  W(usr, USR_LVL) = lvl;
  W(lvl, LVL_USR) = usr;
  int16_t header[SD_MIN_WORDS] = {};
  header[SD_PROGRAM] = SD_MIN_WORDS;
  header[SD_CALL_LIST] = -1;
  const int32_t body[] = {-4, 0, 2, 11, 12};
  int32_t first = 0;
  ASSERT_EQ(DSCreateStm(base_, usr, -255, header, SD_MIN_WORDS, body, 5, &first), 0);
  const std::array<int32_t, 3> id{7, 8, 9};
  DSLobDelivered(base_, first, id.data());
  ASSERT_TRUE(DSLobWasDelivered(base_, first, id.data()));
  W(lvl, LVL_STM) = W(first, STM_NEXT);
  int32_t block = first;
  DSGetMem(base_, &block, 0);
  int32_t again = 0;
  ASSERT_EQ(DSCreateStm(base_, usr, -255, header, SD_MIN_WORDS, body, 5, &again), 0);
  ASSERT_EQ(again, first) << "the word storage gave another block";
  EXPECT_FALSE(DSLobWasDelivered(base_, again, id.data()));
}

}  // namespace

namespace {

// A run saved keeps its objects while the statement runs again, and has
// them back, and only them, when it is restored; runs saved on top of each
// other come back last first. Forgetting the block forgets the saved runs'
// objects too; a restore with nothing saved leaves nothing.
TEST_F(LobChkTest, ASavedRunKeepsItsObjectsUntilItIsRestored) {
  const int32_t stm = 4200;
  const std::array<int32_t, 3> a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
  DSLobDelivered(base_, stm, a.data());
  DSLobSaveDelivered(base_, stm);
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, a.data())) << "the run goes on until it ends";
  DSLobEndRun(base_, stm);
  DSLobDelivered(base_, stm, b.data());
  DSLobSaveDelivered(base_, stm);
  DSLobEndRun(base_, stm);
  DSLobDelivered(base_, stm, c.data());
  DSLobRestoreDelivered(base_, stm);
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, b.data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, a.data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, c.data()));
  DSLobRestoreDelivered(base_, stm);
  EXPECT_TRUE(DSLobWasDelivered(base_, stm, a.data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, b.data()));
  DSLobRestoreDelivered(base_, stm);
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, a.data()));
  DSLobDelivered(base_, stm, a.data());
  DSLobSaveDelivered(base_, stm);
  DSLobForgetDelivered(base_, stm);
  DSLobRestoreDelivered(base_, stm);
  EXPECT_FALSE(DSLobWasDelivered(base_, stm, a.data()));
}

}  // namespace

namespace {

// The objects a session was handed outlive its statements' runs and are
// its own and its database's; past the bound the oldest go first, and the
// logout's forgetting leaves none to a session made later in the block.
TEST_F(LobChkTest, HandedObjectsAreTheSessionsOwnOutliveRunsAndAreBounded) {
  int32_t other_base[1] = {};
  const int32_t usr = 5000, second = 5200, stm = 5400;
  auto id = [](int32_t n) { return std::array<int32_t, 3>{n, n >> 8, 91}; };
  for (int32_t n = 1; n <= LOB_MOST_DELIVERED; ++n) DSLobHanded(base_, usr, id(n).data());
  DSLobHanded(base_, usr, id(7).data());  // again: still one of the bound
  DSLobForgetDelivered(base_, stm);
  DSLobEndRun(base_, stm);
  EXPECT_TRUE(DSLobWasHanded(base_, usr, id(1).data())) << "a run's end keeps the session's";
  EXPECT_TRUE(DSLobWasHanded(base_, usr, id(LOB_MOST_DELIVERED).data()));
  EXPECT_FALSE(DSLobWasHanded(base_, second, id(1).data()));
  EXPECT_FALSE(DSLobWasHanded(other_base, usr, id(1).data()));
  EXPECT_FALSE(DSLobWasDelivered(base_, usr, id(1).data())) << "the statements' sets are apart";
  EXPECT_FALSE(DSLobWasHanded(base_, usr, std::array<int32_t, 3>{1, 0, 92}.data()));
  DSLobHanded(base_, usr, id(LOB_MOST_DELIVERED + 1).data());
  EXPECT_FALSE(DSLobWasHanded(base_, usr, id(1).data()));
  EXPECT_TRUE(DSLobWasHanded(base_, usr, id(2).data()));
  DSLobForgetHanded(base_, usr);
  EXPECT_FALSE(DSLobWasHanded(base_, usr, id(2).data()));
  EXPECT_FALSE(DSLobWasHanded(base_, usr, id(LOB_MOST_DELIVERED + 1).data()));
}

}  // namespace
