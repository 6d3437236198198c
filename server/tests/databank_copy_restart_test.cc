// A database started again after a copy of one of its databanks went
// offline by a committed disconnect: the database comes up, the copy is
// still offline, the databank's other copy is online and whole, and the
// offline copy is put online again by its utility record. Each test runs on
// a database of its own (the program's started one is stopped first and
// again at the end), so that a restart that fails leaves no later test
// without its database.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ddl/physical_tables.h"
#include "dict/work_block.h"
#include "dk/databank_copies.h"
#include "dk/request.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "kernel/utility_requests.h"
#include "request/sessions/databank_requests.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/started_database.h"
#include "server/tests/catalog_databank.h"

namespace {

class DatabankCopyRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StopTheStartedDatabase();
    const StartedDatabase& db = TheStartedDatabase();
    ASSERT_TRUE(db.failure.empty()) << db.failure;
    Take();
  }
  void TearDown() override { StopTheStartedDatabase(); }
  // The storage and sessions of the database as it now runs.
  void Take() {
    const StartedDatabase& db = TheStartedDatabase();
    base_ = db.base;
    admin_ = db.admin_usr;
    user_ = db.user_usr;
  }
  // Starts the database again; "" or what failed, with the kernel's log.
  std::string Restart() {
    std::string failed = RestartTheStartedDatabase();
    if (failed.empty()) {
      Take();
      return "";
    }
    return failed + "\n" + KernelLog();
  }
  std::string KernelLog() const {
    std::string text;
    std::error_code ec;
    for (const auto& f :
         std::filesystem::recursive_directory_iterator(TheStartedDatabase().home, ec)) {
      const std::string name = f.path().filename().string();
      if (name.find(".log") == std::string::npos && name.find("err") == std::string::npos) continue;
      std::ifstream in(f.path());
      text += "== " + name + "\n" +
              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return text;
  }

  // The kernel core's file request `mode` for databank `lid` (named
  // GM_COPYDB) on a file of the database's home.
  int32_t FileRequest(int32_t lid, int32_t mode, int32_t seqno, int32_t type,
                      const std::string& name) {
    return DatabankFileRequest(base_, user_, lid, mode, seqno, type, "GM_COPYDB",
                               TheStartedDatabase().home + "/" + name)[0];
  }
  int32_t Begin(int32_t usr) {
    int32_t begin[2] = {1, usr};
    DSBTR3(base_, begin);
    return begin[0];
  }
  int32_t End(int32_t usr, bool commit) {
    int32_t end[8] = {0, 0, 0, commit ? 0 : 1, usr};
    return DSTransEndReq(base_, end);
  }
  // DSDisconnect `kind` of databank `lid`, copy `seqno`: the answer.
  int32_t Disconnect(int32_t kind, int32_t usr, int32_t lid, int32_t seqno) {
    int32_t block[16] = {kind, usr, lid, 0, seqno};
    DSDisconnect(base_, block);
    return block[0];
  }
  // The databank closed in the databank kernel and its control block given
  // back.
  void CloseDatabank(int32_t lid) {
    EXPECT_EQ(Disconnect(2, user_, lid, -1), 0);
    int32_t cls[CLS_WORDS] = {1, lid, -1};
    DSCloseDcb(base_, cls);
  }

  // A databank number as a definition takes one: from the dictionary's
  // numbers, none a kernel table carries (a restart set's TBL is its
  // databank's number).
  int32_t NewLid(int32_t* lid) {
    int32_t begin[2] = {0, admin_};
    DDBegWork(base_, begin);
    if (begin[0] != 0) return begin[0];
    const int32_t rc = NewKernelIds(base_, admin_, 1, lid);
    int32_t end[2] = {rc == 0 ? 0 : 1, admin_};
    DDEndWork(base_, end);
    return rc != 0 ? rc : end[0];
  }

  int32_t* base_ = nullptr;
  int32_t admin_ = 0, user_ = 0;
};

// A scenario's way of taking the shadow offline before the restart.
enum class Way {
  kOneSession,              // one committed transaction
  kTwoSessionsAndAUtility,  // two sessions ask; the refused one commits a
                            // utility record of the system databank
};

struct RestartCase {
  const char* name;
  Way way;
  bool closed;  // the databank closed before the stop
};

constexpr RestartCase kRestartCases[] = {
    {"one session, closed", Way::kOneSession, true},
    {"one session, left open", Way::kOneSession, false},
    {"two sessions and a utility record, closed", Way::kTwoSessionsAndAUtility, true},
    {"two sessions and a utility record, left open", Way::kTwoSessionsAndAUtility, false},
};

// A databank of two copies (its file, SEQNO 1, and a shadow, SEQNO 2)
// whose shadow a committed disconnect took offline; the database started
// again comes up, and the databank's own file opens again online and
// answers for its copies.
TEST_F(DatabankCopyRestartTest, GmADatabankWithAnOfflineShadowSurvivesARestart) {
  int n = 0;
  for (const RestartCase& c : kRestartCases) {
    SCOPED_TRACE(c.name);
    if (n++ > 0) {
      StopTheStartedDatabase();
      const StartedDatabase& db = TheStartedDatabase();
      ASSERT_TRUE(db.failure.empty()) << db.failure;
      Take();
    }
    int32_t lid = 0;
    ASSERT_EQ(NewLid(&lid), 0);
    const std::string file = "gm_restart" + std::to_string(n) + "_";
    ASSERT_EQ(FileRequest(lid, 3, 1, 1, file + "1.dbf"), 0);
    ASSERT_EQ(FileRequest(lid, 9, 2, 5, file + "2.dbf"), 0);
    ASSERT_EQ(CopyOfflineFlag(lid, 2), 0);
    const int32_t a = admin_, b = user_;
    ASSERT_EQ(Begin(a), 0);
    ASSERT_EQ(Disconnect(1, a, lid, 2), 0);
    if (c.way == Way::kTwoSessionsAndAUtility) {
      ASSERT_EQ(Begin(b), 0);
      EXPECT_EQ(Disconnect(1, b, lid, 2), -57 + ERR_DATABANK_KERNEL_BASE);
    }
    ASSERT_EQ(End(a, true), 0) << Wd(base_, a, USR_RVEC_RCODE);
    ASSERT_TRUE(AwaitCopyOffline(lid, 2, 1));
    if (c.way == Way::kTwoSessionsAndAUtility) {
      ASSERT_EQ(Disconnect(3, b, 1, -1), 0);
      ASSERT_EQ(End(b, true), 0) << Wd(base_, b, USR_RVEC_RCODE);
    }
    EXPECT_EQ(CopyOfflineFlag(lid, 1), 0);
    if (c.closed) CloseDatabank(lid);

    ASSERT_EQ(Restart(), "");
    // Both sessions work on after the restart.
    for (int32_t usr : {admin_, user_}) {
      ASSERT_EQ(Begin(usr), 0);
      EXPECT_EQ(End(usr, true), 0);
    }
    // The databank's own file opens again (an existing file, mode 7) and
    // is online; the restart left nothing for a copy it does not know.
    ASSERT_EQ(FileRequest(lid, 7, 1, 1, file + "1.dbf"), 0);
    EXPECT_EQ(CopyOfflineFlag(lid, 1), 0);
    EXPECT_LT(CopyOfflineFlag(lid, 2), 0) << "no shadow until one is named again";
    CloseDatabank(lid);
    // And the database starts once more as it stands.
    ASSERT_EQ(Restart(), "");
  }
}

}  // namespace
