/*
 * Each DbStartTest case drives the fixture's Start with a mode, reads the SYS words it left
 * through W, and usually ends with DSStopDb and a comparison of Live() with live_, so a good or
 * failed start must give back all the word storage it took. g_catalog and g_rows set what the
 * catalog reports, and a file of 8192 'x' bytes serves as a damaged databank file. ErrStateTest's
 * Classify writes a failed start's error vector into SYS, calls DSSysErrState and returns the
 * action and status it chose.
 */
#include <fstream>
// DSStartDb, DSBEG2 and DSStopDb over a database made in a scratch home,
// and DSSysErrState's classification of a failed start.
#include "kernel/hash_lists.h"
#include "kernel/tests/start_fixture.h"

namespace {

// A full start in mode 1: status 0, action 1, and the TRANS, LOG and SQL databanks' ids stored in
// SYS under logical ids 2, 3 and 4.
TEST_F(DbStartTest, StartOpensTheDatabanksAndStopFreesEverything) {
  ASSERT_EQ(Start(1), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), 0);
  EXPECT_EQ(W(sys_, SYS_GBS_ACTION), 1);
  EXPECT_EQ(W(sys_, SYS_MODE), 1);
  EXPECT_NE(Did(2), 0);
  EXPECT_EQ(W(sys_, SYS_TRANSDB_DID), Did(2));
  EXPECT_EQ(W(sys_, SYS_SQLDB_DID), Did(4));
  EXPECT_EQ(W(sys_, SYS_LOGDB_DID), Did(3));
  EXPECT_EQ(W(sys_, SYS_MLEN), static_cast<int32_t>(dir_.size()));
  EXPECT_EQ(W(sys_, SYS_DLEN), 6);
  // SYS_DATABASE holds the name's SYS_DLEN bytes, here 6, unpadded.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&W(sys_, SYS_DATABASE)), 6), "TESTDB");
  EXPECT_EQ(g_catalog.check_runs, 1);
  // The system databank was opened again from its catalog row and its first
  // handle given back: one open in the databank kernel. Its row says N, yet
  // its tables stay written through the dictionary's transactions.
  EXPECT_EQ(W(Find(1), DCB_TRANS_MODE), 2);
  int32_t status = 9;
  DSStopDb(base_, &status);
  EXPECT_EQ(status, 0);
  // After the stop the pool's RESERV word is 0 and KernelSys finds no SYS.
  EXPECT_EQ(base_[sqlpool::RESERV], 0);
  EXPECT_EQ(KernelSys(base_), 0);
  EXPECT_EQ(Live(), live_);
  // A second stop finds nothing started and reports ERR_SERVER_KERNEL_NOT_STARTED rather than 0.
  DSStopDb(base_, &status);
  EXPECT_EQ(status, ERR_SERVER_KERNEL_NOT_STARTED);
  // The same database starts again in the same process.
  ASSERT_EQ(Start(1), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), 0);
}

TEST_F(DbStartTest, AnotherCatalogVersionIsLoggedAndRefused) {
  g_catalog.version_error = ERR_CATALOG_VERSION_NOT_COMPATIBLE;
  g_catalog.version = "00.09.01";
  EXPECT_EQ(Start(1), ERR_CATALOG_VERSION_NOT_COMPATIBLE);
  EXPECT_TRUE(log_.Contains("ZAVOR/DB kernel error -19050 in function DSBEG2"));
  EXPECT_TRUE(log_.Contains("Catalog version, 00.09.01, not compatible with server version"));
  EXPECT_EQ(W(sys_, SYS_RVEC), ERR_CATALOG_VERSION_NOT_COMPATIBLE);
  // Status -2 with action 4 is the pair the ErrStateTest table gives for -19050 with no databank.
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), -2);
  EXPECT_EQ(W(sys_, SYS_GBS_ACTION), 4);
  int32_t status = 0;
  DSStopDb(base_, &status);
  EXPECT_EQ(Live(), live_);
}

// Mode -242 opens only the system databank: no DCB for logical ids 2 to 4, no catalog check, yet
// SYS still gets a thread block with its STM_MOS_TABLEX set.
TEST_F(DbStartTest, ModeMinus242OpensNothingPastTheLookUp) {
  ASSERT_EQ(Start(-242), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), 0);
  EXPECT_EQ(Find(2), 0);
  EXPECT_EQ(Find(3), 0);
  EXPECT_EQ(Find(4), 0);
  EXPECT_EQ(W(sys_, SYS_TRANSDB_DID), 0);
  EXPECT_EQ(g_catalog.check_runs, 0);
  // The system databank is marked for its own transactions.
  EXPECT_EQ(W(Find(1), DCB_TRANS_MODE), 1);
  const int32_t thr = W(sys_, SYS_THR);
  ASSERT_NE(thr, 0);
  EXPECT_NE(W(thr, THR_STM_MOS_TABLEX), 0);
  int32_t status = 0;
  DSStopDb(base_, &status);
  EXPECT_EQ(Live(), live_);
}

TEST_F(DbStartTest, DeferredErrorOfTransIsTheWarningOnce) {
  // A copy of TRANS and a copy of LOG whose files are damaged: both opens
  // go on, and only the first deferred error is kept.
  g_rows[2].insert(g_rows[2].begin(), DatabankRow{"TRANSDB", "bad2.dbf", "S"});
  g_rows[3].insert(g_rows[3].begin(), DatabankRow{"LOGDB", "bad3.dbf", "S"});
  // Sequence numbers 2 and 3 tell the damaged copies apart; the expected SYS_RVEC_SEQNO of 2 with
  // logical id 2 and a counter of 1 shows the TRANS copy's error is the one kept.
  g_rows[2][0].seqno = 2;
  g_rows[3][0].seqno = 3;
  for (const char* f : {"bad2.dbf", "bad3.dbf"}) std::ofstream(f) << std::string(8192, 'x');
  int32_t status = Start(1);
  EXPECT_EQ(W(sys_, SYS_RVEC_LID), 2);
  EXPECT_EQ(W(sys_, SYS_RVEC_SEQNO), 2);
  EXPECT_EQ(W(sys_, SYS_RVEC_ATTRIBUTE), 5);
  EXPECT_EQ(W(sys_, SYS_RVEC_COUNTER), 1);
  // Any error below -16140 passes, since the code a damaged file yields is not fixed here.
  EXPECT_LT(W(sys_, SYS_RVEC), -16140);
  EXPECT_EQ(W(sys_, SYS_RVEC_BITVEC), RVEC_MASK_DATABANK);
  // The begin went through to its end and returned the warning.
  EXPECT_NE(Did(3), 0);
  EXPECT_NE(W(sys_, SYS_LOGDB_DID), 0);
  EXPECT_EQ(g_catalog.check_runs, 1);
  EXPECT_EQ(status, W(sys_, SYS_RVEC));
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), -2);
  EXPECT_EQ(W(sys_, SYS_GBS_ACTION), 4);
  DSStopDb(base_, &status);
  EXPECT_EQ(Live(), live_);
}

// A failed mode-1 start must be stopped before the next start; check_runs is reset so the mode
// -242 start is seen from zero.
TEST_F(DbStartTest, Minus242StartsOverAFailedTrans) {
  std::ofstream("transdb.dbf") << std::string(8192, 'x');
  int32_t status = Start(1);
  ASSERT_EQ(status, W(sys_, SYS_RVEC));
  DSStopDb(base_, &status);
  g_catalog.check_runs = 0;
  // A start in mode -242 never opens TRANS.
  EXPECT_EQ(Start(-242), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), 0);
}

TEST_F(DbStartTest, DamagedTransFailsTheStart) {
  std::ofstream("transdb.dbf") << std::string(8192, 'x');
  int32_t status = Start(1);
  EXPECT_LT(W(sys_, SYS_RVEC), -16140);
  EXPECT_EQ(W(sys_, SYS_RVEC_LID), 2);
  EXPECT_EQ(W(sys_, SYS_RVEC_SEQNO), 1);
  // The failure on TRANS stops the start before the SQL databank is opened and before the catalog
  // check runs.
  EXPECT_EQ(W(sys_, SYS_SQLDB_DID), 0);
  EXPECT_EQ(g_catalog.check_runs, 0);
  // Restricted to the administrator the start answers 0, else the error.
  const int32_t state = W(sys_, SYS_SYSTEM_STATUS);
  EXPECT_TRUE(state == -1 || state == -2) << state;
  // Status -1 means restricted to the administrator, where the start answers 0; with -2 it answers
  // SYS_RVEC.
  EXPECT_EQ(status, state == -1 ? 0 : W(sys_, SYS_RVEC));
  DSStopDb(base_, &status);
  EXPECT_EQ(Live(), live_);
}

TEST_F(DbStartTest, WithoutUpperServicesTheStartEndsFailed) {
  // Only the information items: no record access, no interpreter.
  KernelUpperServices info{};
  info.info_build = InfoOk;
  info.info_error_table = InfoOk;
  info.reg_esc_callbacks = EscOk;
  KernelInstallUpperServices(&info);
  // Without record access the start fails inside DUCrtTcbHash, yet a SYS is made and holds the
  // failed state.
  EXPECT_EQ(Start(1), ERR_INVALID_SYSTEM_IDENTIFIER);
  ASSERT_NE(sys_, 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), -2);
  EXPECT_EQ(W(sys_, SYS_RVEC), ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_TRUE(log_.Contains("DUCrtTcbHash"));
  // The fixture's full services go back in before the test ends.
  KernelInstallUpperServices(&services_);
}

TEST_F(DbStartTest, BadStartBlocksAreRefusedBeforeAnythingIsMade) {
  struct Case {
    int32_t mlen, dlen, bytes;
  } cases[] = {{257, 0, 1024}, {0, 129, 1024}, {-1, 0, 1024}, {0, -5, 1024},
               {100, 100, 200}, {0, 0, 12}};
  for (const Case& c : cases) {
    std::vector<int32_t> block(256, 0);
    block[STB_MODE] = 1;
    block[STB_MLEN] = c.mlen;
    block[STB_DLEN] = c.dlen;
    DSStartDb(base_, block.data(), c.bytes);
    EXPECT_EQ(block[STB_MODE], ERR_INVALID_MOS_PARAMETER) << c.mlen << " " << c.dlen;
    EXPECT_EQ(KernelSys(base_), 0);
  }
  EXPECT_EQ(Live(), live_);
}

TEST_F(DbStartTest, MarkSysdbTransTouchesOnlyRequestFour) {
  ASSERT_EQ(Start(1), 0);
  const int32_t dcb = Find(1);
  W(dcb, DCB_TRANS_MODE) = 3;
  const int32_t other[1] = {3};
  // Request 3 leaves the DCB's mode at 3: only request 4 acts.
  DSMarkSysdbTrans(base_, other);
  EXPECT_EQ(W(dcb, DCB_TRANS_MODE), 3);
  // Open tables of the system databank and of another one.
  const int32_t tcbs = HashListCreate(base_, 400, 4, 4);
  W(sys_, SYS_TCB_LIST) = tcbs;
  int32_t tcb[3];
  for (int32_t i = 0; i < 3; ++i) {
    tcb[i] = Alloc(TCB_BYTES);
    W(tcb[i], TCB_LID) = i == 2 ? 4 : 1;
    W(tcb[i], TCB_TRANS_MODE) = 3;
    // TCB 0 sits in bucket 17 and TCBs 1 and 2 share bucket 399, so marking must walk every bucket
    // and follow each TCB_NEXT chain.
    const int32_t head = HashListHead(base_, tcbs, i == 0 ? 17 : 399);
    W(tcb[i], TCB_NEXT) = sqlpool_word(base_, head);
    sqlpool_word(base_, head) = tcb[i];
  }
  const int32_t four[1] = {4};
  DSMarkSysdbTrans(base_, four);
  EXPECT_EQ(W(dcb, DCB_TRANS_MODE), 1);
  EXPECT_EQ(W(tcb[0], TCB_TRANS_MODE), 1);
  EXPECT_EQ(W(tcb[1], TCB_TRANS_MODE), 1);
  // The TCB of logical id 4 keeps mode 3: only the system databank's tables are marked.
  EXPECT_EQ(W(tcb[2], TCB_TRANS_MODE), 3);
  W(sys_, SYS_TCB_LIST) = 0;
}

TEST(BannerTest, NamesTheProduct) {
  int32_t request[2] = {7, 1};
  char field[21] = {}, area[41] = {};
  int32_t length = 0;
  DSBanner(request, field, area, &length);
  EXPECT_EQ(std::string(field, 20), "ZAVOR/DB            ");
  EXPECT_EQ(std::string(area, 40), std::string(40, ' '));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(request[0], 0);
  request[1] = 0;
  DSBanner(request, field, area, &length);
  EXPECT_EQ(std::string(field, 8), "ZAVOR/??");
}

// DSSysErrState's table over a SYS whose start failed.
class ErrStateTest : public CoreTest {
 protected:
  std::pair<int32_t, int32_t> Classify(int32_t e, int32_t lid, int32_t type, int32_t files = 1) {
    // Status 1 marks a failed start; with 0 DSSysErrState answers as for a good start, as
    // GoodStartAndNoSys shows.
    W(sys_, SYS_SYSTEM_STATUS) = 1;
    W(sys_, SYS_RVEC) = e;
    W(sys_, SYS_RVEC_LID) = lid;
    W(sys_, SYS_RVEC_ATTRIBUTE) = type;
    W(sys_, SYS_RVEC_COUNTER) = files;
    W(sys_, SYS_RVEC_SEQNO) = 7;
    int32_t status = 9, result[SES_WORDS] = {};
    DSSysErrState(base_, &status, result);
    EXPECT_EQ(result[SES_RVEC], e);
    EXPECT_EQ(result[SES_LID], lid);
    EXPECT_EQ(result[SES_SEQNO], 7);
    EXPECT_EQ(result[SES_ATTRIBUTE], type);
    // Flag 1 marks a classified failure, against flag 2 for a good start.
    EXPECT_EQ(result[SES_FLAG], 1);
    EXPECT_EQ(W(sys_, SYS_GBS_ACTION), result[SES_ACTION]);
    EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), status);
    return {result[SES_ACTION], status};
  }
};

// The same error splits on file type: -16144 on logical id 4 gives action 3 and status -1 for type
// 5 but 4 and -2 for type 1; -16141 on ids 7 or 0 counts as no error.
TEST_F(ErrStateTest, ActionsByErrorDatabankAndFileType) {
  struct Case {
    int32_t e, lid, type, files, action, status;
  } cases[] = {
      {0, 0, 0, 1, 1, 0},          {-18013, 1, 3, 1, 8, -1},    {-16150, 2, 5, 1, 3, -1},
      {-16160, 2, 3, 1, 4, -2},    {-16144, 4, 5, 1, 3, -1},    {-16144, 4, 1, 1, 4, -2},
      {-16141, 7, 3, 1, 1, 0},     {-16141, 0, 3, 1, 1, 0},     {-16159, 1, 5, 1, 3, -1},
      {-16159, 1, 3, 1, 7, -1},    {-16142, 1, 6, 1, 3, -1},    {-16142, 1, 3, 1, 4, -2},
      {-18012, 2, 3, 1, 9, -1},    {-16143, 2, 6, 1, 3, -1},    {-16147, 3, 5, 1, 3, -1},
      {-16148, 3, 3, 0, 5, -1},    {-16149, 4, 3, 1, 5, -1},    {-16101, 2, 3, 1, 4, -2},
      {-19050, 0, 0, 0, 4, -2},    {-11002, 0, 0, 0, 4, -2},
  };
  for (const Case& c : cases) {
    const auto got = Classify(c.e, c.lid, c.type, c.files);
    EXPECT_EQ(got, std::make_pair(c.action, c.status)) << c.e << " lid " << c.lid;
  }
}

TEST_F(ErrStateTest, LogWithFilesOpenedAlternatesCheckAndRestore) {
  Classify(-16148, 3, 3, 0);  // resets the alternation
  // With files opened, -16187 on LOG alternates actions 8 and 3 between calls; the earlier -16148
  // with no files, or a type-5 copy, starts the alternation again at 8.
  EXPECT_EQ(Classify(-16187, 3, 3).first, 8);
  EXPECT_EQ(Classify(-16187, 3, 3).first, 3);
  EXPECT_EQ(Classify(-16187, 3, 3).first, 8);
  EXPECT_EQ(Classify(-16187, 3, 5).first, 3);  // a copy resets it
  EXPECT_EQ(Classify(-16187, 3, 3).first, 8);
}

TEST_F(ErrStateTest, TransWithoutDatabankKernelAnswerIsAFailedStart) {
  // The databank kernel is not started: its answer is an error.
  EXPECT_EQ(Classify(-16141, 2, 3), std::make_pair(4, -2));
}

TEST_F(ErrStateTest, GoodStartAndNoSys) {
  W(sys_, SYS_SYSTEM_STATUS) = 0;
  W(sys_, SYS_RVEC) = -16141;
  int32_t status = 9, result[SES_WORDS] = {};
  DSSysErrState(base_, &status, result);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result[SES_ACTION], 1);
  EXPECT_EQ(result[SES_FLAG], 2);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_STATUS), 0);
  // Zeroing RESERV leaves no SYS, and DSSysErrState then answers status -2 and action 4.
  base_[sqlpool::RESERV] = 0;
  DSSysErrState(base_, &status, result);
  EXPECT_EQ(status, -2);
  EXPECT_EQ(result[SES_ACTION], 4);
}

}  // namespace
