// A session's kernel work areas and DSLogin over the started database:
// sessions as a login makes them, the databank kernel's log table opened
// and closed for them.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/roll_forward.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "request/execute/work_areas.h"
#include "server/database_run.h"
#include "server/tests/catalog_databank.h"

namespace {

class WorkAreaTest : public StartedDatabaseTest {
 protected:
  int32_t& W(int32_t block, int32_t field) { return Wd(base_, block, field); }
  // The session's clean-up entries of kind 3 and the head each names.
  std::vector<int32_t> WorkAreaEntries(int32_t usr) {
    std::vector<int32_t> heads;
    for (int32_t e = W(usr, USR_CLN); e != 0; e = W(e, 0))
      if (W(e, 1) == CLN_WORK_AREA) heads.push_back(W(e, 2));
    return heads;
  }
  int64_t BytesUsed() { return DSPoolSize(base_, sqlpool::ITEM_BYTES_USED); }
  // Opens a work area for `usr`; the parameter block after the call.
  std::array<int32_t, 3> Open(int32_t usr, int32_t version = 1) {
    std::array<int32_t, 3> pb = {version, usr, -1};
    DSOpenWorkArea(base_, pb.data());
    return pb;
  }
  std::array<int32_t, 3> Close(int32_t usr, int32_t area) {
    std::array<int32_t, 3> pb = {0, usr, area};
    DSCloseWorkArea(base_, pb.data());
    return pb;
  }
};

TEST_F(WorkAreaTest, AVersionOtherThanOneIsRefused) {
  for (int32_t version : {0, 2, -1}) {
    W(admin_, USR_RVEC_RCODE) = 0;
    const int64_t before = BytesUsed();
    const auto pb = Open(admin_, version);
    EXPECT_EQ(pb[WKP_STATUS], ERR_REQUEST_NOT_SUPPORTED) << version;
    EXPECT_EQ(W(admin_, USR_RVEC_RCODE), ERR_REQUEST_NOT_SUPPORTED) << version;
    EXPECT_EQ(pb[WKP_AREA], 0);
    EXPECT_EQ(BytesUsed(), before);
    EXPECT_TRUE(WorkAreaEntries(admin_).empty());
  }
}

// Open then close: the head, its area and request block made, the log
// table opened and recorded for the session; afterwards no entry and no
// storage are left.
TEST_F(WorkAreaTest, OpenThenCloseLeavesNoEntryAndNoStorage) {
  const int64_t before = BytesUsed();
  const auto opened = Open(admin_);
  ASSERT_EQ(opened[WKP_STATUS], 0);
  const int32_t head = opened[WKP_AREA];
  ASSERT_NE(head, 0);
  EXPECT_EQ(W(head, WKA_SELF), head);
  EXPECT_EQ(W(head, WKA_KIND), WKA_KIND_KERNEL);
  EXPECT_NE(W(W(head, WKA_REQUEST), WKA_REQ_ENTRY), 0);
  EXPECT_EQ(WorkAreaEntries(admin_), std::vector<int32_t>{head});
  EXPECT_GT(BytesUsed(), before);
  // The area reads the log: a record, or its end.
  LogReader reader{&sqlpool_word(base_, W(head, WKA_AREA))};
  const int32_t read = reader.Next();
  EXPECT_TRUE(read == 0 || read == 1) << read;

  const auto closed = Close(admin_, head);
  EXPECT_EQ(closed[WKP_STATUS], 0);
  EXPECT_EQ(closed[WKP_AREA], 0);
  EXPECT_TRUE(WorkAreaEntries(admin_).empty());
  EXPECT_EQ(BytesUsed(), before);

  // Two at once, closed in the other order.
  const auto a = Open(admin_), b = Open(admin_);
  ASSERT_EQ(a[WKP_STATUS], 0);
  ASSERT_EQ(b[WKP_STATUS], 0);
  EXPECT_EQ(WorkAreaEntries(admin_), (std::vector<int32_t>{b[WKP_AREA], a[WKP_AREA]}));
  EXPECT_EQ(Close(admin_, a[WKP_AREA])[WKP_STATUS], 0);
  EXPECT_EQ(WorkAreaEntries(admin_), std::vector<int32_t>{b[WKP_AREA]});
  EXPECT_EQ(Close(admin_, b[WKP_AREA])[WKP_STATUS], 0);
  EXPECT_EQ(BytesUsed(), before);
}

// A block that is no head, a head closed already, and another session's
// area: the invalid-handle result (also in the session's result vector),
// and the area stays its owner's.
TEST_F(WorkAreaTest, AnAreaThatIsNoHeadOfTheSessionsIsAnInvalidHandle) {
  const auto mine = Open(user_);
  ASSERT_EQ(mine[WKP_STATUS], 0);
  const int32_t head = mine[WKP_AREA];
  const int32_t not_heads[] = {0,        -5,  admin_, W(head, WKA_AREA), W(head, WKA_REQUEST),
                               head + 1, head};
  for (int32_t area : not_heads) {
    W(admin_, USR_RVEC_RCODE) = 0;
    const auto pb = Close(admin_, area);
    EXPECT_EQ(pb[WKP_STATUS], ERR_BAD_STATEMENT_HANDLE) << area;
    EXPECT_EQ(W(admin_, USR_RVEC_RCODE), ERR_BAD_STATEMENT_HANDLE) << area;
  }
  EXPECT_EQ(WorkAreaEntries(user_), std::vector<int32_t>{head});
  EXPECT_EQ(Close(user_, head)[WKP_STATUS], 0);
  // Freed: closing it again is refused.
  EXPECT_EQ(Close(user_, head)[WKP_STATUS], ERR_BAD_STATEMENT_HANDLE);
  // A session outside the storage.
  std::array<int32_t, 3> pb = {1, -7, 0};
  DSOpenWorkArea(base_, pb.data());
  EXPECT_EQ(pb[WKP_STATUS], ERR_INVALID_MOS_PARAMETER);
}

// A session that logs out with its work area open: the logout's clean-up
// closes it, and nothing of it is left.
TEST_F(WorkAreaTest, TheLogoutClosesAnAreaLeftOpen) {
  ServerDatabase* run = TheStartedDatabase().run;
  const int32_t cha = ServerNewChannel(run, 46);
  ASSERT_NE(cha, 0);
  const int64_t before = BytesUsed();
  int32_t usr = 0;
  ASSERT_EQ(ServerLogin(run, cha, kStartedAdmin, kStartedAdminPassword, &usr), 0);
  ASSERT_NE(usr, 0);
  const int64_t logged_in = BytesUsed();
  const auto opened = Open(usr);
  ASSERT_EQ(opened[WKP_STATUS], 0);
  const int32_t request = W(opened[WKP_AREA], WKA_REQUEST);
  EXPECT_EQ(W(request, WKA_REQ_TBL), 8);
  EXPECT_GT(BytesUsed(), logged_in);
  EXPECT_EQ(ServerLogout(run, usr), 0);
  EXPECT_EQ(BytesUsed(), before);
  // Another session's entry of that kind is refused by the clean-up.
  EXPECT_EQ(DSRelStm(base_, admin_, admin_, CLN_WORK_AREA), ERR_BAD_STATEMENT_HANDLE);
}

// DSLogin: the file request for a session; a failure goes to the session's
// result vector with the databank and sequence number, or to the system's
// without a session.
TEST_F(WorkAreaTest, LoginReportsAFailureInTheResultVector) {
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = 99;
  rq[1] = admin_;
  rq[ODF_LID] = 977;
  rq[ODF_SEQNO] = 4;
  W(admin_, USR_RVEC_RCODE) = 0;
  DSLogin(base_, rq.data());
  EXPECT_EQ(rq[ODF_MODE], ERR_MODE_OUT_OF_RANGE);
  EXPECT_EQ(W(admin_, USR_RVEC_RCODE), ERR_MODE_OUT_OF_RANGE);
  EXPECT_EQ(W(admin_, USR_RVEC_LID), 977);
  EXPECT_EQ(W(admin_, USR_RVEC_SEQNO), 4);

  const int32_t sys = KernelSys(base_);
  rq = {};
  rq[ODF_MODE] = 99;
  rq[ODF_LID] = 978;
  rq[ODF_SEQNO] = 5;
  DSLogin(base_, rq.data());
  EXPECT_EQ(rq[ODF_MODE], ERR_MODE_OUT_OF_RANGE);
  EXPECT_EQ(W(sys, SYS_RVEC), ERR_MODE_OUT_OF_RANGE);
  EXPECT_EQ(W(sys, SYS_RVEC_LID), 978);
  EXPECT_EQ(W(sys, SYS_RVEC_SEQNO), 5);
  W(sys, SYS_RVEC) = 0;
}

// A new databank's file made through DSLogin and given back.
TEST_F(WorkAreaTest, LoginMakesADatabanksFile) {
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = 3;
  rq[1] = admin_;
  rq[ODF_LID] = 979;
  rq[ODF_SEQNO] = 1;
  rq[ODF_TYPE] = 1;
  rq[ODF_SIZE] = 8;
  PutBlankPadded(rq.data() + ODF_NAME, "LOGIN_DB", 128);
  PutBlankPadded(rq.data() + ODF_FILE, TheStartedDatabase().home + "/login_db.dbf", 256);
  W(admin_, USR_RVEC_RCODE) = 0;
  DSLogin(base_, rq.data());
  ASSERT_EQ(rq[ODF_MODE], 0);
  EXPECT_EQ(W(admin_, USR_RVEC_RCODE), 0);
  EXPECT_GT(DSGetDcbRefs(base_, 979), 0);
  int32_t cls[CLS_WORDS] = {0, 979, -1};
  DSCloseDcb(base_, cls);
  EXPECT_EQ(cls[0], 0);
}

}  // namespace
