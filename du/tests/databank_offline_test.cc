// Databanks and the database offline and online, over a recording stand-in
// of the dictionary, the kernel core and the request interface: every call
// kept with its words and checked against the order each operation makes
// them; transactions begin through record access's own DSBTR3.
#include "du/databank_offline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <deque>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "du/tests/utility_recorder.h"

namespace {

using namespace utility_test;

// Each OpN helper packs the mode or step into pb[0] and the user block into pb[1], runs the
// operation over base_ and returns pb[0], which the operation overwrites with its status.
class DatabankOfflineTest : public UtilityTest {
 protected:
  int32_t Op7(int32_t mode) {
    int32_t pb[2] = {mode, usr_};
    DSBkpOp7(base_, pb);
    return pb[0];
  }
  // The name goes in with its string length. The operation cuts longer names to their field, as
  // NamesStopAtTheirFields checks.
  int32_t Op8(int32_t mode, const std::string& name) {
    int32_t pb[2] = {mode, usr_};
    DSBkpOp8(base_, pb, name.data(), static_cast<int32_t>(name.size()));
    return pb[0];
  }
  // The default empty name serves the steps that take no name, such as 3, 5 and 0.
  int32_t Op9(int32_t step, const std::string& name = "") {
    int32_t pb[2] = {step, usr_};
    DSBkpOp9(base_, pb, name.data(), static_cast<int32_t>(name.size()));
    return pb[0];
  }
};

// Mode 3 takes the whole database offline. The expected trace is the privilege check, a
// transaction end, the kind 3 disconnect and a second end. The databanks are then walked with one
// DDCurDatabank lookup of first word 3 and then lookups of first word 0. Each databank whose flag
// is clear is opened with kind 1 and closed again. Last, the log databank's row is updated with
// first word 4, and the walk ends with a transaction end.
TEST_F(DatabankOfflineTest, DatabaseOfflineWalksTheDatabanksInOrder) {
  ASSERT_EQ(Op7(3), 0);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 1);
  const int32_t u = usr_;
  const std::vector<Recorded> expected = {
      {"DDChkPrivilege", {OFF_PRIVILEGE_BACKUP, 0}, "ADMIN"},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
      {"DSDisconnect", {3, u, 1, 0, -1}, ""},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
      {"DDCurDatabank", {3, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DSOpenDbReq", {1, u, 5, 15, -1}, ""},  // SALES; STOCK's flag is set
      {"DSCloseDbReq", {1, u, 5, -1, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DSOpenDbReq", {1, u, 7, 17, -1}, ""},
      {"DSCloseDbReq", {1, u, 7, -1, 0}, ""},
      {"DDCurDatabank", {0, 0}, ""},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
      {"DDUpdDatabankFile", {4, 3, 13}, "LOGDB_S"},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
  };
  EXPECT_EQ(rec_.calls, expected);

  // A second offline finds the field set and touches nothing.
  rec_.calls.clear();
  // The field is already 1, so the answer is 3 and no disconnect is sent.
  EXPECT_EQ(Op7(3), 3);
  EXPECT_EQ(Calls("DSDisconnect").size(), 0u);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 1);
}

TEST_F(DatabankOfflineTest, OtherSessionsKeepTheDatabaseOnlineAndTheFieldAsItWas) {
  // SYS_USECOUNT of 2 stands for another session. Mode 3 answers 6 whether or not the field was
  // set, and the field keeps its earlier value.
  for (int32_t before : {0, 1}) {
    rec_.calls.clear();
    W(sys_ + SYS_USECOUNT) = 2;
    W(sys_ + SYS_DATABASE_OFFLINE) = before;
    EXPECT_EQ(Op7(3), 6);
    EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), before);
    EXPECT_TRUE(Calls("DSDisconnect").empty());
  }
  // Back to a single session, the same call succeeds. This shows the 6 came from the use count
  // alone.
  W(sys_ + SYS_USECOUNT) = 1;
  W(sys_ + SYS_DATABASE_OFFLINE) = 0;
  EXPECT_EQ(Op7(3), 0);
}

// Sessions taking the database offline at once: the test and the set of the
// field are one step, so exactly one of them walks the databanks.
TEST_F(DatabankOfflineTest, OneOfManySessionsTakesTheDatabaseOffline) {
  // With 6 sessions and 40 rounds, the totals below must be 40 taken, 200 refused and no other
  // answer.
  constexpr int kSessions = 6, kRounds = 40;
  std::vector<int32_t> users;
  for (int i = 0; i < kSessions; ++i) {
    users.push_back(NewUser());
    W(users.back() + USR_DDUCOM) = ducom_;
  }
  std::atomic<int> taken{0}, refused{0}, other{0};
  // The main thread also takes part in the barrier, hence kSessions + 1 parties. Every round
  // passes the barrier twice: once to start all sessions together, and once so the main thread
  // checks the field only after every session has returned.
  std::barrier round(kSessions + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      // Each session thread attaches under its own number, starting at 2, before it calls
      // DSBkpOp7.
      enqdeq_attach(enq_.data(), 2 + i);
      for (int k = 0; k < kRounds; ++k) {
        round.arrive_and_wait();
        int32_t pb[2] = {3, users[i]};
        DSBkpOp7(base_, pb);
        (pb[0] == 0 ? taken : pb[0] == 3 ? refused : other)++;
        round.arrive_and_wait();
      }
    });
  }
  for (int k = 0; k < kRounds; ++k) {
    // The field is cleared before the first wait of the round, so all six sessions race for the
    // same 0 to 1 change.
    W(sys_ + SYS_DATABASE_OFFLINE) = 0;
    round.arrive_and_wait();
    round.arrive_and_wait();
    EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 1);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kRounds);
  EXPECT_EQ(refused.load(), kRounds * (kSessions - 1));
  EXPECT_EQ(other.load(), 0);
  // One disconnect per round confirms that only the winner walked the databanks.
  EXPECT_EQ(Calls("DSDisconnect").size(), static_cast<size_t>(kRounds));
}

TEST_F(DatabankOfflineTest, FailedOfflineClearsTheFieldAndRollsBack) {
  // Whichever of the three calls fails, its status is passed back, the field returns to 0 and the
  // last call is a DSTransEndReq with first word 1, which the other tests mark as the rollback.
  for (const char* failing : {"DSDisconnect", "DDCurDatabank", "DDUpdDatabankFile"}) {
    SCOPED_TRACE(failing);
    rec_.calls.clear();
    rec_.answers[failing] = {-16001};
    EXPECT_EQ(Op7(3), -16001);
    EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 0);
    ASSERT_FALSE(rec_.calls.empty());
    EXPECT_EQ(rec_.calls.back(), (Recorded{"DSTransEndReq", {1, usr_, 0, 0, 0}, ""}));
  }
}

// With no privileges, modes 3 and 1 both answer 2 and leave the field untouched.
TEST_F(DatabankOfflineTest, RefusalsBeforeAnyChange) {
  rec_.privileges.clear();
  EXPECT_EQ(Op7(3), 2);
  EXPECT_EQ(Op7(1), 2);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 0);
  // A failing privilege check passes its own status back, in place of the 2.
  rec_.answers["DDChkPrivilege"] = {-19001};
  EXPECT_EQ(Op7(3), -19001);
  rec_.privileges = {OFF_PRIVILEGE_BACKUP};
  // Mode 7 is out of range and answers 0.
  EXPECT_EQ(Op7(7), 0);
  // A user block whose USR_DDUCOM is 0 is refused with the same code by all three operations.
  W(usr_ + USR_DDUCOM) = 0;
  EXPECT_EQ(Op7(3), ERR_USER_NO_DICTIONARY_WORK);
  EXPECT_EQ(Op8(3, "SALES"), ERR_USER_NO_DICTIONARY_WORK);
  EXPECT_EQ(Op9(1), ERR_USER_NO_DICTIONARY_WORK);
}

TEST_F(DatabankOfflineTest, OnlineDatabaseAnswersAfterThreeKindEightRequests) {
  struct Case {
    int32_t mode;
    int32_t answer;
    std::deque<int32_t> kind8;
    int32_t expected;
  };
  // Mode 1 answers 4 and mode 2 answers 5 when every kind 8 request succeeds. The deque feeds the
  // answers of the successive DSOpenDbReq calls, and the first failing answer is returned:
  // {-16150, -16140} gives -16150.
  const Case cases[] = {{1, 4, {}, 4}, {2, 5, {}, 5}, {1, 4, {0, -16140}, -16140},
                        {2, 5, {-16150, -16140}, -16150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    rec_.calls.clear();
    rec_.answers["DSOpenDbReq"] = c.kind8;
    EXPECT_EQ(Op7(c.mode), c.expected);
    const std::vector<Recorded> expected = {
        {"DSOpenDbReq", {8, usr_, 1, 0, -1}, ""},
        {"DSOpenDbReq", {8, usr_, 2, 0, -1}, ""},
        {"DSOpenDbReq", {8, usr_, 3, 0, -1}, ""},
    };
    // All three kind 8 requests go out, for ids 1, 2 and 3, even after one has failed.
    EXPECT_EQ(Calls("DSOpenDbReq"), expected);
    EXPECT_TRUE(Calls("DDUpdDatabankFile").empty());
  }
}

TEST_F(DatabankOfflineTest, SetOnlineMarksTheLogDatabankAndClearsTheField) {
  W(sys_ + SYS_DATABASE_OFFLINE) = 1;
  ASSERT_EQ(Op7(1), 0);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 0);
  const std::vector<std::string> names = {"DDChkPrivilege", "DSTransEndReq", "DDCurDatabank",
                                          "DDUpdDatabankFile", "DSTransEndReq"};
  EXPECT_EQ(Names(), names);
  // Setting the database online looks up the log databank with {2, 3} and updates its row with
  // first word 3, where going offline used 4.
  EXPECT_EQ(Calls("DDCurDatabank")[0].words, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Calls("DDUpdDatabankFile")[0], (Recorded{"DDUpdDatabankFile", {3, 3, 13}, "LOGDB_S"}));

  // A failing update keeps the database offline and rolls back.
  W(sys_ + SYS_DATABASE_OFFLINE) = 1;
  rec_.calls.clear();
  // A failing row update leaves the field at 1 and rolls back.
  rec_.answers["DDUpdDatabankFile"] = {-19010};
  EXPECT_EQ(Op7(1), -19010);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 1);
  EXPECT_EQ(rec_.calls.back(), (Recorded{"DSTransEndReq", {1, usr_, 0, 0, 0}, ""}));
}

TEST_F(DatabankOfflineTest, ReattachOpensTheDatabanksAndWritesTheirRows) {
  W(sys_ + SYS_DATABASE_OFFLINE) = 1;
  // The user's GBS_ACTION of 1 is what makes each databank's DDInsDbfile DL call appear. With 0,
  // as in the next test, none is made.
  W(usr_ + USR_GBS_ACTION) = 1;
  ASSERT_EQ(Op7(2), 0);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 0);
  const int32_t u = usr_;
  // Lookups and the privilege check are dropped, which leaves only the requests whose order
  // matters.
  std::vector<Recorded> requests;
  for (const auto& c : rec_.calls)
    if (c.name != "DDCurDatabank" && c.name != "DDChkPrivilege") requests.push_back(c);
  // Mode 2 disconnects, attaches, ends the backup record and commits. Then, for each databank, it
  // opens with kind 3, reads the root numbers, closes with mode 0 and inserts its row. Last, it
  // marks the log databank online and commits.
  const std::vector<Recorded> expected = {
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
      {"DSDisconnect", {3, u, 1, 0, -1}, ""},
      {"DSAttach", {3, u, 1, 0, -1}, ""},
      {"DSBkpEndRecord", {1, u, 1, 0, -1}, ""},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
      {"DSOpenDbReq", {3, u, 1, 11, -1}, ""},
      {"DSGetDbRootNums", {0, u}, Padded("SYSDB")},
      {"DSCloseDbReq", {0, u, 1, -1, 0}, ""},
      {"DDInsDbfile DL", {0, 76}, "SYSDB"},
      {"DSOpenDbReq", {3, u, 5, 15, -1}, ""},
      {"DSGetDbRootNums", {0, u}, Padded("SALES")},
      {"DSCloseDbReq", {0, u, 5, -1, 0}, ""},
      {"DDInsDbfile DL", {0, 76}, "SALES"},
      {"DSOpenDbReq", {3, u, 7, 17, -1}, ""},
      {"DSGetDbRootNums", {0, u}, Padded("PARTS")},
      {"DSCloseDbReq", {0, u, 7, -1, 0}, ""},
      {"DDInsDbfile DL", {0, 76}, "PARTS"},
      {"DDUpdDatabankFile", {3, 3, 13}, "LOGDB_S"},
      {"DSTransEndReq", {0, u, 0, 0, 0}, ""},
  };
  EXPECT_EQ(requests, expected);
}

TEST_F(DatabankOfflineTest, ReattachFailureClosesTheDatabankAndStaysOffline) {
  W(sys_ + SYS_DATABASE_OFFLINE) = 1;
  // The root-number reads take their answers in turn: 0 for SYSDB, then -16140 for SALES.
  rec_.answers["DSGetDbRootNums"] = {0, -16140};  // SYSDB reads, SALES fails
  EXPECT_EQ(Op7(2), -16140);
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 1);
  EXPECT_TRUE(Calls("DDInsDbfile DL").empty());  // the user's GBS_ACTION is 0
  const auto closes = Calls("DSCloseDbReq");
  ASSERT_EQ(closes.size(), 2u);
  // The failing SALES is closed with mode 1, and nothing is inserted for it.
  EXPECT_EQ(closes[1].words, (std::vector<int32_t>{1, usr_, 5, -1, 0}));
  EXPECT_EQ(rec_.calls.back(), (Recorded{"DSTransEndReq", {1, usr_, 0, 0, 0}, ""}));

  // The system databank closes with mode 0.
  rec_.calls.clear();
  // When SYSDB is the one that fails, its close carries mode 0.
  rec_.answers["DSGetDbRootNums"] = {-16140};
  EXPECT_EQ(Op7(2), -16140);
  EXPECT_EQ(Calls("DSCloseDbReq")[0].words, (std::vector<int32_t>{0, usr_, 1, -1, 0}));
}

// The three databanks named in the loop are refused with 2 in both modes, and an unknown name
// answers 1.
TEST_F(DatabankOfflineTest, OneDatabankRefusals) {
  for (const char* name : {"TRANSDB", "LOGDB", "SQLDB"}) {
    EXPECT_EQ(Op8(3, name), 2) << name;
    EXPECT_EQ(Op8(1, name), 2) << name;
  }
  EXPECT_EQ(Op8(3, "NOSUCH"), 1);
  rec_.privileges = {};
  // Without privileges, a databank of another creator answers 2. The check is made with BACKUP
  // under the name ADMIN.
  EXPECT_EQ(Op8(3, "PARTS"), 2);  // another creator, no BACKUP
  EXPECT_TRUE(Calls("DSBkpApplyMode").empty());
  EXPECT_EQ(Calls("DDChkPrivilege").back(),
            (Recorded{"DDChkPrivilege", {OFF_PRIVILEGE_BACKUP, 0}, "ADMIN"}));
  rec_.calls.clear();
  // For the creator's own databank no privilege check is made. Every path leaves the list chain
  // empty.
  EXPECT_EQ(Op8(3, "SALES"), 0);  // the creator himself
  EXPECT_TRUE(Calls("DDChkPrivilege").empty());
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
}

TEST_F(DatabankOfflineTest, OneDatabankByMode) {
  struct Case {
    int32_t mode;
    std::string name;
    std::map<std::string, std::deque<int32_t>> answers;
    int32_t expected;
    std::vector<std::string> calls;  // after the row read
  };
  // In mode 3, ERR_SYSDB_OFFLINE from the apply becomes 3, ERR_DATABANK_LOCKED_OTHER_ZAVOR becomes
  // 6, and any other error passes through. STOCK, whose flag is set, answers 3 with no call at
  // all. Mode 1 on STOCK updates the row, then refreshes the files, and rolls back on a failed
  // update. Mode 1 on the online SALES sends only a kind 8 request and answers 4; mode 2 does the
  // same and answers 5. Mode 9 does nothing.
  const Case cases[] = {
      {3, "SALES", {}, 0, {"DSBkpApplyMode"}},
      {3, "SYSDB", {{"DSBkpApplyMode", {ERR_SYSDB_OFFLINE}}}, 3, {"DSBkpApplyMode"}},
      {3, "SALES", {{"DSBkpApplyMode", {ERR_DATABANK_LOCKED_OTHER_ZAVOR}}}, 6, {"DSBkpApplyMode"}},
      {3, "SALES", {{"DSBkpApplyMode", {-16001}}}, -16001, {"DSBkpApplyMode"}},
      {3, "STOCK", {}, 3, {}},
      {1, "STOCK", {}, 0, {"DDUpdDatabank", "DSBkpRefreshFiles"}},
      {1, "STOCK", {{"DDUpdDatabank", {-16150}}}, -16150, {"DDUpdDatabank", "DSTransEndReq"}},
      {1, "SALES", {}, 4, {"DSOpenDbReq"}},
      {1, "SALES", {{"DSOpenDbReq", {-16140}}}, -16140, {"DSOpenDbReq"}},
      {2, "STOCK", {}, 0, {"DSBkpApplyMode", "DSBkpRecordFiles"}},
      {2,
       "STOCK",
       {{"DSBkpRecordFiles", {-16150}}},
       -16150,
       {"DSBkpApplyMode", "DSBkpRecordFiles"}},
      {2, "STOCK", {{"DSBkpApplyMode", {-16001}}}, -16001, {"DSBkpApplyMode"}},
      {2, "SALES", {}, 5, {"DSOpenDbReq"}},
      {9, "SALES", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.name);
    rec_.calls.clear();
    rec_.chains.clear();
    rec_.answers = c.answers;
    EXPECT_EQ(Op8(c.mode, c.name), c.expected);
    std::vector<std::string> after;
    for (const auto& n : Names())
      if (n != "DDCurDatabank" && n != "DDChkPrivilege") after.push_back(n);
    EXPECT_EQ(after, c.calls);
    // Each recorded chain holds two words for its one databank, as the {6, 16} for STOCK below.
    for (const auto& chain : rec_.chains) EXPECT_EQ(chain.size(), 2u);
    EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  }
  rec_.calls.clear();
  EXPECT_EQ(Op8(2, "STOCK"), 0);
  // The apply marks the row online itself, in its own transaction.
  EXPECT_EQ(Calls("DSBkpApplyMode")[0].words[0], BKP_APPLY_MARK_ONLINE);
  EXPECT_EQ(Calls("DSBkpRecordFiles")[0].words[0], 0);
  EXPECT_TRUE(Calls("DDUpdDatabank").empty());
  EXPECT_EQ(rec_.chains[0], (std::vector<int32_t>{6, 16}));
  rec_.calls.clear();
  // Op8's kind 8 request carries 0 as its fourth word, where the list step carries the file
  // number.
  EXPECT_EQ(Op8(1, "SALES"), 4);
  EXPECT_EQ(Calls("DSOpenDbReq")[0].words, (std::vector<int32_t>{8, usr_, 5, 0, -1}));
}

class DatabankListTest : public DatabankOfflineTest {
 protected:
  DatabankListTest() {
    const auto& d = rec_.databanks;
    // SALES_A and SALES_B share databank SALES and number 15. SALES_C has number 25 and its second
    // flag set, SALES_OLD has its first flag set, and the other rows name PARTS, STOCK and SYSDB.
    rec_.files = {FileRow(d[4], 15, "SALES_A"), FileRow(d[4], 15, "SALES_B"),
                  FileRow(d[4], 25, "SALES_C", 0, 1), FileRow(d[6], 17, "PARTS_A"),
                  FileRow(d[5], 16, "STOCK_A"), FileRow(d[4], 35, "SALES_OLD", 1),
                  FileRow(d[0], 11, "SYSDB_A")};
  }
};

TEST_F(DatabankListTest, TheSameDatabankTwice) {
  ASSERT_EQ(Op9(3), 0);
  // Step 3 stores the mode in DDUCOM_DBU_MODE for the later name steps.
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_MODE), 3);
  EXPECT_EQ(Op9(4, "SALES_A"), 0);
  // A second row of an already listed databank answers 6 for the same number and 7 for a different
  // one. A row whose first flag is set answers 1, like an unknown name.
  EXPECT_EQ(Op9(4, "SALES_B"), 6);  // same number
  EXPECT_EQ(Op9(4, "SALES_C"), 7);  // another number
  EXPECT_EQ(Op9(4, "SALES_OLD"), 1);  // first flag set
  EXPECT_EQ(Op9(4, "NOSUCH"), 1);
  EXPECT_EQ(Op9(4, "SYSDB_A"), 0);
  EXPECT_EQ(Op9(6), 0);
  ASSERT_EQ(Op9(5), 0);
  // The apply leaves one chain of databank and number pairs in listing order, SYSDB then SALES,
  // and frees the list.
  EXPECT_EQ(rec_.chains, (std::vector<std::vector<int32_t>>{{1, 11, 5, 15}}));
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
}

TEST_F(DatabankListTest, PrivilegesOfTheList) {
  struct Case {
    int32_t mode;
    std::set<int32_t> held;
    std::string name;
    int32_t expected;
  };
  // In mode 3, BACKUP or SHADOW is needed, and SHADOW covers only the caller's own databank. Mode
  // 2 asks for neither and answers 5 with the online refusal. Mode 1 with BACKUP still answers 4
  // for an online databank.
  const Case cases[] = {
      {3, {}, "SALES_A", 2},                    // neither BACKUP nor SHADOW
      {3, {OFF_PRIVILEGE_SHADOW}, "SALES_A", 0},  // SHADOW, own databank
      {3, {OFF_PRIVILEGE_SHADOW}, "PARTS_A", 2},  // another creator's
      {2, {}, "SALES_A", 5},                    // mode 2 asks no SHADOW
      {1, {OFF_PRIVILEGE_BACKUP}, "PARTS_A", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.mode));
    rec_.privileges = c.held;
    ASSERT_EQ(Op9(c.mode), 0);
    EXPECT_EQ(Op9(4, c.name), c.expected);
    EXPECT_EQ(Op9(0), 0);
    Op9(5);
  }
  // A failing privilege check is reported as 2, not as its own status.
  rec_.answers["DDChkPrivilege"] = {-19001};
  Op9(3);
  EXPECT_EQ(Op9(4, "SALES_A"), 2);
}

TEST_F(DatabankListTest, OnlineRefusalsSendTheKindEightRequest) {
  for (int32_t mode : {1, 2, 3}) {
    rec_.calls.clear();
    Op9(mode);
    const int32_t plain = Op9(4, "SALES_A");
    const int32_t marked = Op9(4, "PARTS_A");
    // Modes 1 and 2 refuse each online name with 4 or 5 after a kind 8 request for it. Mode 3
    // accepts the name and sends no request.
    EXPECT_EQ(plain, mode == 3 ? 0 : mode == 1 ? 4 : 5);
    EXPECT_EQ(marked, mode == 3 ? 0 : mode == 1 ? 4 : 5);
    Op9(0);
    // SALES_C answers 7 in every mode, as it does when SALES is already listed.
    EXPECT_EQ(Op9(4, "SALES_C"), 7);
    if (mode != 3) {
      const std::vector<Recorded> expected = {{"DSOpenDbReq", {8, usr_, 5, 15, -1}, ""},
                                              {"DSOpenDbReq", {8, usr_, 7, 17, -1}, ""}};
      EXPECT_EQ(Calls("DSOpenDbReq"), expected);
    } else {
      EXPECT_TRUE(Calls("DSOpenDbReq").empty());
    }
    Op9(5);
  }
  Op9(3);
  // In mode 3, a row with its second flag set answers 3.
  EXPECT_EQ(Op9(4, "SALES_C"), 3);  // second flag set
  Op9(5);
}

TEST_F(DatabankListTest, OfflineDatabankFailsTheNameAndFreesTheList) {
  Op9(1);
  ASSERT_EQ(Op9(4, "SALES_A"), 4);
  // In mode 1, an offline STOCK row fails with ERR_DATABANK_FLAG_SET. The status, logical id 6,
  // sequence number -1 and bit 4 of the bit vector are written to the user's return vector, and
  // the whole list is freed.
  EXPECT_EQ(Op9(4, "STOCK_A"), ERR_DATABANK_FLAG_SET);
  EXPECT_EQ(W(usr_ + USR_RVEC_RCODE), ERR_DATABANK_FLAG_SET);
  EXPECT_EQ(W(usr_ + USR_RVEC_LID), 6);
  EXPECT_EQ(W(usr_ + USR_RVEC_SEQNO), -1);
  EXPECT_EQ(W(usr_ + USR_RVEC_BITVEC) & 4, 4);
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
}

TEST_F(DatabankListTest, ApplyByMode) {
  struct Case {
    int32_t mode;
    int32_t gbs_action;
    std::map<std::string, std::deque<int32_t>> answers;
    int32_t expected;
    std::vector<Recorded> calls;
  };
  const int32_t u = usr_;
  // Mode 3 passes 4 to the apply when the system's GBS_ACTION is 0 or 1, and 5 when it is 2. Mode
  // 1 only refreshes the files. Mode 2 refreshes first, then opens the listed databanks with kind
  // 3 in reverse listing order, PARTS, SALES, SYSDB, and records the files with 1. A failed open
  // closes the databanks already opened with mode 0 and stops.
  const Case cases[] = {
      {3, 1, {}, 0, {{"DSBkpApplyMode", {4}, ""}}},
      {3, 2, {}, 0, {{"DSBkpApplyMode", {5}, ""}}},
      {3, 0, {{"DSBkpApplyMode", {-16001}}}, -16001, {{"DSBkpApplyMode", {4}, ""}}},
      {1, 0, {}, 0, {{"DSBkpRefreshFiles", {0}, ""}}},
      {2,
       0,
       {},
       0,
       {{"DSBkpRefreshFiles", {0}, ""},
        {"DSOpenDbReq", {3, u, 7, 17, -1}, ""},
        {"DSOpenDbReq", {3, u, 5, 15, -1}, ""},
        {"DSOpenDbReq", {3, u, 1, 11, -1}, ""},
        {"DSBkpRecordFiles", {1}, ""}}},
      // The copies come back before anything reads the databanks; a
      // refresh that fails stops the apply there.
      {2,
       0,
       {{"DSBkpRefreshFiles", {-16185}}},
       -16185,
       {{"DSBkpRefreshFiles", {0}, ""}}},
      {2,
       0,
       {{"DSOpenDbReq", {0, -16140}}},
       -16140,
       {{"DSBkpRefreshFiles", {0}, ""},
        {"DSOpenDbReq", {3, u, 7, 17, -1}, ""},
        {"DSOpenDbReq", {3, u, 5, 15, -1}, ""},
        {"DSCloseDbReq", {0, u, 7, -1, 0}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.gbs_action));
    W(sys_ + SYS_GBS_ACTION) = c.gbs_action;
    rec_.privileges = {OFF_PRIVILEGE_BACKUP};
    ASSERT_EQ(Op9(c.mode), 0);
    // Marked as offline already, so no kind 8 request while collecting.
    rec_.files[0].second_flag = 1;
    rec_.files[3].second_flag = 1;
    rec_.files[6].second_flag = 1;
    Op9(4, "SYSDB_A");
    Op9(4, "SALES_A");
    Op9(4, "PARTS_A");
    rec_.calls.clear();
    rec_.answers = c.answers;
    EXPECT_EQ(Op9(5), c.expected);
    EXPECT_EQ(rec_.calls, c.calls);
    EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  }
}

TEST_F(DatabankOfflineTest, NamesStopAtTheirFields) {
  const std::string longer(300, 'N');
  // A 300-character name is cut to 128 before the lookup, so it matches only after a databank of
  // 128 N is added.
  EXPECT_EQ(Op8(3, longer), 1);
  EXPECT_EQ(Calls("DDCurDatabank")[0].text, std::string(128, 'N'));
  rec_.databanks.push_back(Databank(9, 19, std::string(128, 'N')));
  rec_.calls.clear();
  EXPECT_EQ(Op8(3, longer), 0);
  ASSERT_EQ(rec_.chains.size(), 1u);

  rec_.files = {FileRow(rec_.databanks.back(), 19, std::string(128, 'F'))};
  Op9(3);
  EXPECT_EQ(Op9(4, std::string(200, 'F')), 0);
  const int32_t e = W(ducom_ + DDUCOM_DBU_CHAIN);
  ASSERT_NE(e, 0);
  // The list entry keeps both names at their 128-byte fields, with lengths of 128.
  EXPECT_EQ(W(e + DBU_SECOND_LENGTH), 128);
  EXPECT_EQ(W(e + DBU_NAME_LENGTH), 128);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&W(e + DBU_SECOND_NAME)), 128),
            std::string(128, 'F'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&W(e + DBU_NAME)), 128), std::string(128, 'N'));
  Op9(5);
}

TEST_F(DatabankOfflineTest, TimestampsFollowTheUsersSimulatedTime) {
  ASSERT_EQ(Op7(3), 0);
  ASSERT_EQ(rec_.timestamp.size(), 16u);
  // Without simulation, the timestamp is 16 digits.
  EXPECT_EQ(rec_.timestamp.find_first_not_of("0123456789"), std::string::npos) << rec_.timestamp;
  const std::string simulated = "2031020304050607";
  // With USR_SIMULATION_MODE 1, the user's 16-character simulation time is used as the timestamp
  // unchanged.
  W(usr_ + USR_SIMULATION_MODE) = 1;
  std::memcpy(&W(usr_ + USR_SIMULATION_TIME), simulated.data(), 16);
  EXPECT_EQ(Op8(3, "SALES"), 0);
  EXPECT_EQ(rec_.timestamp, simulated);
}

TEST_F(DatabankOfflineTest, AnAbsentServiceAnswersAndNamesItself) {
  DUUtilityServices partial = *Recorder::Table();
  // With the disconnect entry absent, mode 3 answers ERR_INVALID_SYSTEM_IDENTIFIER, logs the
  // missing call's name and leaves the field at 0.
  partial.disconnect = nullptr;
  DUInstallUtilityServices(&partial);
  EXPECT_EQ(Op7(3), ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_TRUE(log_.Has("DSDisconnect"));
  EXPECT_EQ(W(sys_ + SYS_DATABASE_OFFLINE), 0);
  // With apply_mode also cleared, Op8 answers the same code, names DSBkpApplyMode and leaves no
  // chain behind.
  partial.apply_mode = nullptr;
  EXPECT_EQ(Op8(3, "SALES"), ERR_INVALID_SYSTEM_IDENTIFIER);
  EXPECT_TRUE(log_.Has("DSBkpApplyMode"));
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  // The recorder's table is put back for the tests that follow.
  DUInstallUtilityServices(Recorder::Table());
}

}  // namespace

namespace {

// Over record access's own apply: databank 1 taken offline while it is
// already answers 3 and leaves its field set; a second databank goes.
TEST_F(DatabankOfflineTest, TheSystemDatabankOfflineTwiceThroughTheOwnApply) {
  DUUtilityServices own = *Recorder::Table();
  // DUUtilityOwnEntries sets record access's own entries in the copy, which is then installed in
  // place of the recorder's.
  DUUtilityOwnEntries(&own);
  DUInstallUtilityServices(&own);
  // The semaphore at SYS_S is set up with a count of 1 before the own apply runs.
  enqdeq_init_semaphore(&W(sys_ + SYS_S), 1);
  EXPECT_EQ(Op8(3, "SYSDB"), 0);
  EXPECT_EQ(W(sys_ + SYS_SYSDB_OFFLINE), 1);
  rec_.calls.clear();
  // A second offline of SYSDB answers 3 with no disconnect, and SYS_SYSDB_OFFLINE stays 1.
  EXPECT_EQ(Op8(3, "SYSDB"), 3);
  EXPECT_EQ(W(sys_ + SYS_SYSDB_OFFLINE), 1);
  EXPECT_TRUE(Calls("DSDisconnect").empty());
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  EXPECT_EQ(Op8(3, "SALES"), 0);
  // The other databank's first request carries first word 7.
  EXPECT_EQ(Calls("DSOpenDbReq").at(0).words[0], 7);
  DUInstallUtilityServices(Recorder::Table());
}

// Over record access's own apply, mode 2 marks the databank's row online
// (STOCK is 6) in the transaction of its disconnect: a failing mark leaves
// the databank offline, its row unmarked and no backup rows written.
TEST_F(DatabankOfflineTest, ModeTwoMarksOnlineInTheApplysTransaction) {
  DUUtilityServices own = *Recorder::Table();
  DUUtilityOwnEntries(&own);
  DUInstallUtilityServices(&own);
  // The lambda collects each call from DSDisconnect onwards as its name and first word.
  const auto after_disconnect = [&] {
    std::vector<std::string> out;
    bool seen = false;
    for (const auto& c : rec_.calls) {
      seen = seen || c.name == "DSDisconnect";
      if (seen) out.push_back(c.name + ":" + std::to_string(c.words.at(0)));
    }
    return out;
  };
  EXPECT_EQ(Op8(2, "STOCK"), 0);
  std::vector<std::string> trace = after_disconnect();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 3),
            (std::vector<std::string>{"DSDisconnect:3", "DDUpdDatabank:0", "DSTransEndReq:0"}));
  // The row is updated with {0, 6, 0}, and 6 is STOCK, inside the transaction that follows the
  // disconnect.
  EXPECT_EQ(Calls("DDUpdDatabank").at(0).words, (std::vector<int32_t>{0, 6, 0}));
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);

  rec_.calls.clear();
  // A failing mark rolls back with word 1, then closes the databank with mode 0.
  rec_.answers = {{"DDUpdDatabank", {-16150}}};
  EXPECT_EQ(Op8(2, "STOCK"), -16150);
  EXPECT_EQ(after_disconnect(), (std::vector<std::string>{"DSDisconnect:3", "DDUpdDatabank:0",
                                                          "DSTransEndReq:1", "DSCloseDbReq:0"}));
  EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  rec_.answers.clear();
  DUInstallUtilityServices(Recorder::Table());
}

// Modes the statements never give: nothing done, status 0, no call made
// past the refusals every mode passes (the work block, the databank row, the
// privilege).
TEST_F(DatabankOfflineTest, ModesOutOfRangeDoNothing) {
  // No mode in this list is one Op7 or Op8 acts on. Each answers 0, makes none of the listed calls
  // and leaves no chain.
  for (const int32_t mode : {0, 4, -1, 99, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(mode);
    rec_.calls.clear();
    EXPECT_EQ(Op7(mode), 0);
    EXPECT_EQ(Op8(mode, "SALES"), 0);
    for (const char* kept : {"DSBkpApplyMode", "DSBkpRefreshFiles", "DSOpenDbReq", "DSCloseDbReq"})
      EXPECT_TRUE(Calls(kept).empty()) << kept;
    EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
    // Op9 treats 1 to 5 as real steps, so 4 is skipped here. The other values answer 0 and leave
    // no list.
    if (mode >= 1 && mode <= 5) continue;
    EXPECT_EQ(Op9(mode, "SALES"), 0);
    EXPECT_EQ(W(ducom_ + DDUCOM_DBU_CHAIN), 0);
  }
}

}  // namespace
