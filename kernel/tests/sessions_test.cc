// Channels and sessions over a started database: connect with the login
// statement's answers, the admission by the system's state, logout, reset,
// the login mode, exclusive access, bad connect blocks, and many threads
// connecting at once.
#include <barrier>
#include <thread>

#include "kernel/hash_lists.h"
#include "kernel/sessions.h"
#include "kernel/statements.h"
#include "kernel/table_use.h"
#include "kernel/tests/start_fixture.h"
#include "platform/host_services.h"

namespace {

// Fixture for session tests: a started database whose catalog knows ALICE, BOB and ADMIN by number
// and password, with ADMIN as the only administrator. Its teardown also checks that the count of
// live blocks is back to live_.
class SessionTest : public DbStartTest {
 protected:
  void SetUp() override {
    DbStartTest::SetUp();
    // Each ident maps to its user number and password; ConnectLogsInAndLogoutFrees expects 7 in
    // USR_ID and LVL_ID for ALICE.
    g_catalog.idents["ALICE"] = {7, "secret"};
    g_catalog.idents["BOB"] = {8, "pw"};
    g_catalog.idents["ADMIN"] = {1, "adm"};
    g_catalog.administrators = {"ADMIN"};
    ASSERT_EQ(Start(1), 0);
  }
  void TearDown() override {
    int32_t status = 0;
    // DSStopDb runs only while KernelSys reports a system for base_.
    if (KernelSys(base_) != 0) DSStopDb(base_, &status);
    // Any block a test allocated and the kernel did not free shows up here as a difference from
    // live_.
    EXPECT_EQ(Live(), live_);
    DbStartTest::TearDown();
  }
  // Builds a connect block: header words, then ident, password and time packed byte after byte
  // from CNB_TEXT. The lengths go into their own words, so the text needs no separators.
  static std::vector<int32_t> Block(const std::string& ident, const std::string& password,
                                    int32_t mode = 1, int32_t sim = 0,
                                    const std::string& time = "") {
    const std::string text = ident + password + time;
    // Words are CNB_TEXT plus the text rounded up to whole words, plus one spare word; for
    // "ALICE"+"secret" that is 11 bytes, (11+3)/4 = 3 words, so CNB_TEXT+4 in all. CNB_SIZE
    // repeats this count so the kernel can compare it with the length the caller passes.
    std::vector<int32_t> b(CNB_TEXT + (text.size() + 3) / 4 + 1, 0);
    b[CNB_SIZE] = static_cast<int32_t>(b.size());
    b[CNB_MODE] = mode;
    b[CNB_SIMULATION] = sim;
    b[CNB_IDENT_LENGTH] = static_cast<int32_t>(ident.size());
    b[CNB_PASSWORD_LENGTH] = static_cast<int32_t>(password.size());
    b[CNB_TIME_LENGTH] = static_cast<int32_t>(time.size());
    std::memcpy(b.data() + CNB_TEXT, text.data(), text.size());
    return b;
  }
  int32_t Channel(int32_t number) {
    // status starts at 9, not 0, so the check fails if DSNewCha never writes its answer.
    int32_t status = 9, cha = 0;
    DSNewCha(base_, &status, number, 3, &cha);
    EXPECT_EQ(status, 0);
    return cha;
  }
  // Connects on `cha`; the parameter block.
  std::vector<int32_t> Connect(int32_t cha, const std::string& ident, const std::string& password,
                               int32_t mode = 1) {
    // Only SES_PRM_CHA is filled in; DSConnect writes status, USR and LVL back into the same
    // block.
    std::vector<int32_t> params(SES_PRM_WORDS, 0);
    params[SES_PRM_CHA] = cha;
    auto b = Block(ident, password, mode);
    DSConnect(base_, params.data(), b.data(), static_cast<int32_t>(b.size()));
    return params;
  }
  int32_t Logout(int32_t usr) {
    // The layout is {status, channel, usr, level}; a logout must clear the USR word, which is
    // checked below.
    int32_t params[SES_PRM_WORDS] = {0, 0, usr, 0};
    DSLogout(base_, params);
    EXPECT_EQ(params[SES_PRM_USR], 0);
    return params[SES_PRM_STATUS];
  }
  std::string Text(int32_t block, int32_t field, int32_t bytes) {
    // Reads `bytes` raw bytes starting at a word field, for names and paths stored as text inside
    // a block.
    return std::string(reinterpret_cast<char*>(&W(block, field)), bytes);
  }
  static std::string Padded(const std::string& s, size_t n) {
    std::string p = s;
    p.resize(n, ' ');
    return p;
  }
  // A level path of one schema: its element (a not-null indicator and the
  // blank-padded name), the two other elements absent.
  static std::string OnePath(const std::string& schema) {
    // The element is 129 bytes: a zero indicator plus the 128-byte blank-padded name. The two
    // absent elements are 129 bytes of 0xff each, so 387 bytes in all.
    return std::string(1, '\0') + Padded(schema, 128) + std::string(2 * 129, '\xff');
  }
};

// Every run of the login statement with its parameters 1, 4 and 6 as the
// catalog receives them (indicator byte included).
struct LoginRun {
  // The three parameters keep their leading indicator byte, as the catalog receives them.
  std::string ident, admin_of, node;
};
// Filled by RecordingCatalog; a test clears it before the connect it watches.
std::vector<LoginRun> g_login_runs;

std::string RawParameter(int32_t* base, int32_t stm, int32_t n) {
  uint8_t* f = nullptr;
  int32_t len = 0;
  // A failed field lookup gives "?", which can never equal a padded name, so the comparison fails
  // instead of reading a bad pointer.
  if (StatementField(base, stm, false, n, &f, &len) != 0) return "?";
  return std::string(reinterpret_cast<char*>(f), len);
}

// Records parameters 1, 4 and 6 of every statement whose image number is -250 (the login
// statement). It passes every statement, recorded or not, on to FakeCatalog so the login still
// gets its answers.
void RecordingCatalog(int32_t* base, int32_t* result, int32_t stm, int32_t usr) {
  if (ImageNumber(base, stm) == -250)
    g_login_runs.push_back(
        {RawParameter(base, stm, 1), RawParameter(base, stm, 4), RawParameter(base, stm, 6)});
  FakeCatalog(base, result, stm, usr);
}

// Host services that report the node "client-7" (8 bytes) for whatever channel is asked.
class NodeHost : public HostServices {
 public:
  CommChannelInfo comm_channel_info(int32_t) override {
    CommChannelInfo info;
    std::memcpy(info.node, "client-7", 8);
    info.node_length = 8;
    return info;
  }
};

// The catalog keys its idents by the name blank padded to 128 characters:
// the login and the administrator check hand it names of that form, and
// the client's node likewise.
TEST_F(SessionTest, LoginNamesReachTheCatalogBlankPadded) {
  NodeHost host;
  HostServices* previous = InstallHostServices(&host);
  g_login_runs.clear();
  // The recording catalog is installed only around the one connect. It and the host services are
  // put back before any ASSERT can return early.
  services_.damae2 = RecordingCatalog;
  auto p = Connect(Channel(3), "ADMIN", "adm");
  services_.damae2 = FakeCatalog;
  InstallHostServices(previous);
  EXPECT_EQ(p[SES_PRM_STATUS], 0);
  // Two runs: the login itself and the administrator check that follows it for ADMIN.
  ASSERT_EQ(g_login_runs.size(), 2u);
  const std::string zero(1, '\0');
  EXPECT_EQ(g_login_runs[0].ident, zero + Padded("ADMIN", 128));
  EXPECT_EQ(g_login_runs[0].node, zero + Padded("client-7", 128));
  // The administrator check runs under the ident _SYSTEM_ADM and passes the logged-in name as
  // parameter 4.
  EXPECT_EQ(g_login_runs[1].ident, zero + Padded("_SYSTEM_ADM", 128));
  EXPECT_EQ(g_login_runs[1].admin_of, zero + Padded("ADMIN", 128));
  EXPECT_EQ(g_login_runs[1].node, zero + Padded("client-7", 128));
  EXPECT_EQ(Logout(p[SES_PRM_USR]), 0);
}

TEST_F(SessionTest, ConnectLogsInAndLogoutFrees) {
  const int32_t cha = Channel(5);
  EXPECT_EQ(W(sys_, SYS_CHA_COUNT), 1);
  // The password carries trailing blanks that the catalog's "secret" lacks, and the login still
  // passes. Mode 2 shows up below as USR_TRANSACTION_START 2.
  auto p = Connect(cha, "ALICE", "secret  ", 2);
  ASSERT_EQ(p[SES_PRM_STATUS], 0);
  const int32_t usr = p[SES_PRM_USR], lvl = p[SES_PRM_LVL];
  ASSERT_NE(usr, 0);
  ASSERT_NE(lvl, 0);
  EXPECT_EQ(W(cha, CHA_USR), usr);
  EXPECT_EQ(W(usr, USR_CHA), cha);
  EXPECT_EQ(W(usr, USR_USR), usr);
  EXPECT_EQ(W(usr, USR_LVL), lvl);
  EXPECT_EQ(W(usr, USR_ID), 7);
  EXPECT_EQ(W(usr, USR_USERID), 7);
  EXPECT_EQ(W(lvl, LVL_ID), 7);
  EXPECT_EQ(W(lvl, LVL_USR), usr);
  EXPECT_EQ(Text(usr, USR_NAME, 128), Padded("ALICE", 128));
  EXPECT_EQ(Text(lvl, LVL_NAME, 128), Padded("ALICE", 128));
  EXPECT_EQ(Text(lvl, LVL_PATH, LVL_PATH_BYTES), OnePath("ALICE"));
  // The length words hold the unpadded name length, 5 for "ALICE", while the name fields are
  // padded to 128.
  EXPECT_EQ(W(usr, USR_CURRENT_USER_LENGTH), 5);
  EXPECT_EQ(W(usr, USR_CURRENT_CONNECTED_IDENT_LENGTH), 5);
  EXPECT_EQ(W(usr, USR_TRANSACTION_START), 2);
  EXPECT_EQ(W(usr, USR_TRANSACTION_AUTOCOMMIT), 88);
  EXPECT_EQ(W(usr, USR_TRANSACTION_VIEW), 2);
  EXPECT_EQ(W(usr, USR_TRANSACTION_ENDED), -1);
  EXPECT_EQ(W(usr, USR_SEED), 987654321);
  EXPECT_EQ(W(usr, USR_MARK_ID), 1000);
  EXPECT_EQ(W(usr, USR_TRAN_DIAG_SIZE), 50);
  EXPECT_EQ(W(usr, USR_SESS_DIAG_SIZE), 50);
  EXPECT_EQ(W(usr, USR_SESSION_ISOLATION_LEVEL), 8);
  EXPECT_EQ(W(usr, USR_NEXT_ISOLATION_LEVEL), 8);
  EXPECT_EQ(W(usr, USR_TRANSDB_DID), W(sys_, SYS_TRANSDB_DID));
  EXPECT_EQ(W(usr, USR_LOGDB_DID), W(sys_, SYS_LOGDB_DID));
  EXPECT_EQ(W(usr, USR_SQLDB_DID), W(sys_, SYS_SQLDB_DID));
  // One session in use and one login counted; the logout below brings the use count back to 0 and
  // unbinds the channel.
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 1);
  EXPECT_EQ(W(sys_, SYS_ST_LOGINS), 1);
  EXPECT_EQ(Logout(usr), 0);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 0);
  EXPECT_EQ(W(cha, CHA_USR), 0);
  // The channel's block is reused, cleared.
  DSFreeChaUsers(base_, cha);
  EXPECT_EQ(W(sys_, SYS_CHA_COUNT), 0);
  EXPECT_EQ(W(sys_, SYS_FREE_CHA), cha);
  EXPECT_EQ(Channel(6), cha);
  EXPECT_EQ(W(cha, CHA_CHANNELNO), 6);
  EXPECT_EQ(W(cha, CHA_REQNO), 1);
  EXPECT_EQ(W(cha, CHA_USR), 0);
}

// A logout closes the statements of every level of the session, whatever
// its place on the chain: an entered level on top, the session's own behind
// it, a detached one (USR 0) at the end; it answers 0 and frees each.
TEST_F(SessionTest, LogoutClosesTheStatementsOfEveryLevel) {
  const int32_t cha = Channel(1);
  auto p = Connect(cha, "ALICE", "secret");
  ASSERT_EQ(p[SES_PRM_STATUS], 0);
  const int32_t usr = p[SES_PRM_USR], own = p[SES_PRM_LVL];
  // Builds a level chain entered -> own -> detached on USR_LVL; the detached level gets no
  // LVL_USR.
  const int32_t entered = Alloc(LVL_BYTES), detached = Alloc(LVL_BYTES);
  W(entered, LVL_NEXT) = own;
  W(entered, LVL_ID) = 99;
  W(entered, LVL_USR) = usr;
  W(own, LVL_NEXT) = detached;
  W(detached, LVL_ID) = 98;
  W(usr, USR_LVL) = entered;
  const int32_t counted = W(sys_, SYS_ST_STATEMENTS);
  std::vector<int32_t> statements;
  for (const int32_t lvl : {entered, own, detached}) {
    for (int k = 0; k < 2; ++k) {
      const int32_t stm = Alloc(STM_BYTES);
      // STM_ACTIVE_COM points at the statement's own STM_NEXT_COM word, and each statement goes on
      // the head of its level's LVL_STM list.
      W(stm, STM_ACTIVE_COM) = stm + STM_NEXT_COM;
      W(stm, STM_STATUS) = STM_CREATED;
      W(stm, STM_LVL) = lvl;
      W(stm, STM_NEXT) = W(lvl, LVL_STM);
      W(lvl, LVL_STM) = stm;
      // Each statement is counted in SYS_ST_STATEMENTS as the kernel counts its own, so getting
      // back to `counted` shows the logout took exactly one off per statement.
      W(sys_, SYS_ST_STATEMENTS) += 1;
      statements.push_back(stm);
    }
  }
  EXPECT_EQ(Logout(usr), 0);
  // A pool block size of 0 means the block was freed.
  for (const int32_t stm : statements) EXPECT_EQ(DSPoolBlockWords(base_, stm), 0) << stm;
  EXPECT_EQ(W(sys_, SYS_ST_STATEMENTS), counted);
  DSFreeChaUsers(base_, cha);
}

// A session that owes two references of a databank whose delete is
// pending: the logout gives the first back and drops the databank with
// the last, and every reference is accounted for.
TEST_F(SessionTest, LogoutDropsADatabankPendingDeleteWithItsLastReference) {
  const int32_t cha = Channel(5);
  auto p = Connect(cha, "ALICE", "secret");
  ASSERT_EQ(p[SES_PRM_STATUS], 0);
  const int32_t usr = p[SES_PRM_USR];
  constexpr int32_t kLid = 44;
  const int32_t list = W(sys_, SYS_DCB_LIST);
  // The DCB for lid 44 is pushed on the head of its bucket in the system's DCB hash list, with two
  // references.
  const int32_t head = HashListHead(base_, list, HashListBucket(base_, list, kLid));
  const int32_t dcb = Alloc(DCB_BYTES);
  W(dcb, DCB_LID) = kLid;
  W(dcb, DCB_ACCESS_MODE) = 1;
  W(dcb, DCB_REFCOUNT) = 2;
  W(dcb, DCB_NEXT) = W(head, 0);
  W(head, 0) = dcb;
  // The session's TRS names the DCB, holds both references and marks a pending delete, so the
  // logout owes the DCB two releases.
  const int32_t trs = Alloc(TRS_BYTES);
  W(trs, TRS_DCB) = dcb;
  W(trs, TRS_CDB_COUNT) = 2;
  W(trs, TRS_DELETE_PENDING) = 1;
  W(trs, TRS_DELETE_SEQNO) = 5;
  W(trs, TRS_NEXT) = W(usr, USR_TRS);
  W(usr, USR_TRS) = trs;
  EXPECT_EQ(Logout(usr), 0);
  // The check is only that the bucket head no longer points at the DCB block.
  EXPECT_EQ(W(head, 0) == dcb, false) << "the databank's block is dropped";
}

// A session logged out in backup mode: record access's release sees the
// backup set whole (it gives each databank's exclusive claim back) before
// the kernel frees what is left; without it the logout reports it absent
// and still frees the entries.
int32_t g_released_entries = -1;
int32_t CountingRelease(int32_t* base, int32_t usr) {
  int32_t n = 0;
  for (int32_t e = Wd(base, usr, USR_BACKUP_BFC); e != 0 && n < 100; e = Wd(base, e, 0)) ++n;
  g_released_entries = n;
  return 0;
}

TEST_F(SessionTest, LogoutGivesABackupSetBackThroughRecordAccess) {
  // Runs once with backup_release installed and once without, each on its own channel number.
  for (const bool installed : {true, false}) {
    KernelUpperServices with = services_;
    if (installed) with.backup_release = CountingRelease;
    KernelInstallUpperServices(&with);
    g_released_entries = -1;
    const int32_t cha = Channel(installed ? 6 : 7);
    auto p = Connect(cha, "ALICE", "secret");
    ASSERT_EQ(p[SES_PRM_STATUS], 0);
    const int32_t usr = p[SES_PRM_USR];
    for (int i = 0; i < 2; ++i) {
      // Two 148-byte entries pushed on the head of the session's backup set, linked through word
      // 0.
      const int32_t e = Alloc(148);
      W(e, 0) = W(usr, USR_BACKUP_BFC);
      W(usr, USR_BACKUP_BFC) = e;
    }
    // Without the release service the logout answers ERR_INVALID_SYSTEM_IDENTIFIER and names
    // DUGiveUpBackupSet in the log, yet the entries are still freed for the teardown's live count.
    EXPECT_EQ(Logout(usr), installed ? 0 : ERR_INVALID_SYSTEM_IDENTIFIER);
    EXPECT_EQ(g_released_entries, installed ? 2 : -1);
    EXPECT_EQ(installed, !log_.Contains("DUGiveUpBackupSet")) << installed;
    KernelInstallUpperServices(&services_);
  }
}

TEST_F(SessionTest, RejectedLoginsStayUnboundUntilLogout) {
  const int32_t cha = Channel(1);
  struct Case {
    std::string ident, password;
  } cases[] = {{"ALICE", "abcdefghijklmnopqrs"}, {"ALICE", "wrong"}, {"NOBODY", "secret"}};
  int32_t rejected = 0;
  for (const Case& c : cases) {
    auto p = Connect(cha, c.ident, c.password);
    EXPECT_EQ(p[SES_PRM_STATUS], ERR_AUTHORIZATION_REJECTED) << c.password;
    EXPECT_EQ(p[SES_PRM_LVL], 0);
    EXPECT_EQ(W(sys_, SYS_ST_REJECTED_LOGINS), ++rejected);
    const int32_t usr = p[SES_PRM_USR];
    // A rejected login still binds a USR to the channel, with USR_ID -1 and the placeholder name,
    // until the logout frees it.
    ASSERT_EQ(W(cha, CHA_USR), usr);
    EXPECT_EQ(W(usr, USR_ID), -1);
    EXPECT_EQ(W(usr, USR_RVEC_RCODE), ERR_AUTHORIZATION_REJECTED);
    EXPECT_EQ(Text(usr, USR_NAME, 17), "..not connected..");
    EXPECT_EQ(Logout(usr), 0);
    EXPECT_EQ(W(sys_, SYS_USECOUNT), 0);
  }
  // 18 characters and trailing blanks pass the length check.
  W(sys_, SYS_ST_REJECTED_LOGINS) = 0;
  // An 18-character password followed by three blanks passes, so the length limit counts 18
  // characters without trailing blanks.
  g_catalog.idents["CAROL"] = {9, "abcdefghijklmnopqr"};
  auto p = Connect(cha, "CAROL", "abcdefghijklmnopqr   ");
  EXPECT_EQ(p[SES_PRM_STATUS], 0);
  EXPECT_EQ(Logout(p[SES_PRM_USR]), 0);
}

TEST_F(SessionTest, LoginModeDisablesConnects) {
  // Setting mode 1 answers the new mode; -1 only reads it; 5 is out of range.
  EXPECT_EQ(DSLoginMode(base_, 1), 1);
  EXPECT_EQ(DSLoginMode(base_, -1), 1);
  EXPECT_EQ(DSLoginMode(base_, 5), ERR_INVALID_MOS_PARAMETER);
  const int32_t cha = Channel(1);
  auto p = Connect(cha, "ALICE", "secret");
  // With logins disabled the connect still binds a USR with id -1, which needs a logout like any
  // rejected one.
  EXPECT_EQ(p[SES_PRM_STATUS], ERR_ZAVOR_LOGINS_CURRENTLY_DISABLED);
  EXPECT_EQ(W(cha, CHA_USR), p[SES_PRM_USR]);
  EXPECT_EQ(W(p[SES_PRM_USR], USR_ID), -1);
  EXPECT_EQ(Logout(p[SES_PRM_USR]), 0);
  EXPECT_EQ(DSLoginMode(base_, 0), 0);
  p = Connect(cha, "ALICE", "secret");
  EXPECT_EQ(p[SES_PRM_STATUS], 0);
}

TEST_F(SessionTest, OfflineDatabaseAdmitsTheAdministratorAlone) {
  // While the database is offline, only an administrator who would be alone is admitted. BOB is
  // refused outright, and a second ADMIN is refused for not being alone.
  W(sys_, SYS_DATABASE_OFFLINE) = 1;
  const int32_t a = Channel(1), b = Channel(2), c = Channel(3);
  EXPECT_EQ(Connect(b, "BOB", "pw")[SES_PRM_STATUS], ERR_LOGIN_OFFLINE);
  auto admin = Connect(a, "ADMIN", "adm");
  EXPECT_EQ(admin[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 1);
  EXPECT_EQ(Connect(c, "ADMIN", "adm")[SES_PRM_STATUS], ERR_LOGIN_OFFLINE_NOT_ALONE);
  EXPECT_EQ(Connect(c, "BOB", "pw")[SES_PRM_STATUS], ERR_LOGIN_OFFLINE);
  W(sys_, SYS_DATABASE_OFFLINE) = 0;
  // A SYSDB that is offline refuses in the same way but with its own codes; the administrator
  // session from before keeps the use count at 1.
  W(sys_, SYS_SYSDB_OFFLINE) = 1;
  EXPECT_EQ(Connect(c, "ADMIN", "adm")[SES_PRM_STATUS], ERR_LOGIN_SYSDB_OFFLINE_NOT_ALONE);
  EXPECT_EQ(Connect(c, "BOB", "pw")[SES_PRM_STATUS], ERR_LOGIN_SYSDB_OFFLINE);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 1);
}

TEST_F(SessionTest, AStartWithErrorsAdmitsOnlyTheAdministrator) {
  // A system status of -1 with an error in SYS_RVEC: others get that error and its lid, and the
  // administrator gets a level but the same error as status.
  W(sys_, SYS_SYSTEM_STATUS) = -1;
  W(sys_, SYS_RVEC) = -16142;
  W(sys_, SYS_RVEC_LID) = 3;
  const int32_t a = Channel(1), b = Channel(2);
  auto bob = Connect(b, "BOB", "pw");
  EXPECT_EQ(bob[SES_PRM_STATUS], -16142);
  EXPECT_EQ(W(bob[SES_PRM_USR], USR_RVEC_LID), 3);
  auto admin = Connect(a, "ADMIN", "adm");
  EXPECT_EQ(admin[SES_PRM_STATUS], -16142) << "the system's error stands in the session";
  EXPECT_NE(admin[SES_PRM_LVL], 0);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 1);
  // Once the administrator is in, even another ADMIN is refused as exclusive.
  EXPECT_EQ(Connect(b, "ADMIN", "adm")[SES_PRM_STATUS], ERR_LOGIN_EXCLUSIVE);
}

TEST_F(SessionTest, ASystemNotRunningNeverAdmitsWhateverItsVector) {
  const int32_t cha = Channel(1);
  // States -2, 4 and 1, each with a zero and a nonzero vector, refuse BOB and ADMIN alike with no
  // level.
  for (int32_t state : {-2, 4, 1}) {
    for (int32_t rvec : {0, 7}) {
      W(sys_, SYS_SYSTEM_STATUS) = state;
      W(sys_, SYS_RVEC) = rvec;
      for (const char* who : {"BOB", "ADMIN"}) {
        auto p = Connect(cha, who, who == std::string("BOB") ? "pw" : "adm");
        EXPECT_EQ(p[SES_PRM_STATUS], ERR_ACCESS_DENIED_ZAVOR_MULTIUSER)
            << state << " " << rvec << " " << who;
        EXPECT_EQ(p[SES_PRM_LVL], 0);
      }
    }
  }
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 0);
  W(sys_, SYS_SYSTEM_STATUS) = 0;
}

TEST_F(SessionTest, ResetKeepsTheBaseLevelAndReadsItems) {
  const int32_t cha = Channel(1);
  auto p = Connect(cha, "ALICE", "secret");
  const int32_t usr = p[SES_PRM_USR], lvl = p[SES_PRM_LVL];
  // A level pushed by a routine call goes at the reset.
  int32_t upper = Alloc(LVL_BYTES);
  W(upper, LVL_NEXT) = lvl;
  W(upper, LVL_ID) = 99;
  W(usr, USR_LVL) = upper;
  W(usr, USR_TRAN_DIAG_SIZE) = 3;
  W(usr, USR_TOTAL_ERROR_COUNT) = 4;
  W(usr, USR_RVEC_RCODE) = -5;
  // With this block the reset sets autocommit to 77 and transaction start to 2, and it restores
  // the diagnostics size, error count and return code to their login values.
  const int32_t items[10] = {10, 8, 0, 2, 2, 77, 3, 2, 9, 9};
  // A path set since the login goes back to the level's name alone.
  std::memset(&W(lvl, LVL_PATH), 'x', LVL_PATH_BYTES);
  int32_t params[SES_PRM_WORDS] = {0, 0, usr, 0};
  DSResetSes(base_, params, items, 10);
  EXPECT_EQ(params[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(usr, USR_LVL), lvl);
  EXPECT_EQ(Text(lvl, LVL_PATH, LVL_PATH_BYTES), OnePath("ALICE"));
  EXPECT_EQ(W(lvl, LVL_NEXT), 0);
  EXPECT_EQ(W(usr, USR_TRANSACTION_AUTOCOMMIT), 77);
  EXPECT_EQ(W(usr, USR_TRANSACTION_START), 2);
  EXPECT_EQ(W(usr, USR_TRAN_DIAG_SIZE), 50);
  EXPECT_EQ(W(usr, USR_TOTAL_ERROR_COUNT), 0);
  EXPECT_EQ(W(usr, USR_RVEC_RCODE), 0);
  EXPECT_EQ(W(usr, USR_CURRENT_USER_LENGTH), 5);
  // Without items: the reset's own values.
  const int32_t none[4] = {4, 4, 0, 2};
  DSResetSes(base_, params, none, 4);
  EXPECT_EQ(W(usr, USR_TRANSACTION_AUTOCOMMIT), 89);
  EXPECT_EQ(W(usr, USR_TRANSACTION_START), 1);
  // Malformed blocks change nothing.
  struct Bad {
    std::vector<int32_t> block;
    int32_t words;
  } bad[] = {{{10, 8, 0, 1, 2, 5}, 6},   {{3, 3, 0, 2}, 4},  {{10, 12, 0, 2, 2, 5}, 10},
             {{20, 8, 0, 2, 2, 5}, 6},   {{10, 3, 0, 2}, 4}, {{4, 4, 0, 2}, 3}};
  for (const Bad& b : bad) {
    W(usr, USR_TRANSACTION_START) = 33;
    DSResetSes(base_, params, b.block.data(), b.words);
    EXPECT_EQ(params[SES_PRM_STATUS], ERR_INVALID_MOS_PARAMETER);
    EXPECT_EQ(W(usr, USR_TRANSACTION_START), 33);
  }
}

TEST_F(SessionTest, BadConnectBlocksAreRefused) {
  const int32_t cha = Channel(1);
  const std::string ident129(129, 'A');
  struct Case {
    std::vector<int32_t> block;
    int32_t words;
    int32_t cha;
  };
  std::vector<Case> cases;
  auto good = Block("ALICE", "secret");
  const int32_t n = static_cast<int32_t>(good.size());
  // Passing n-1 words while CNB_SIZE says n must be refused.
  cases.push_back({good, n - 1, cha});                  // size past the real block
  cases.push_back({good, n, 0});                         // no channel
  cases.push_back({Block(ident129, "x"), 50, cha});      // ident over 128
  // SIMULATION_MAGIC_1 with a 17-character time and a 20-word count is refused;
  // SimulationWordsAndTheOtherConnects shows SIMULATION_MAGIC_2 with a 16-character time accepted.
  cases.push_back({Block("A", "x", 1, SIMULATION_MAGIC_1, std::string(17, '1')), 20, cha});
  cases.push_back({Block("ALICE", "secret", 4), n, cha});
  cases.push_back({Block("ALICE", "secret", 1, 12345), n, cha});
  auto lengths = good;
  lengths[CNB_PASSWORD_LENGTH] = 4 * n;  // past the block's size
  cases.push_back({lengths, n, cha});
  auto negative = good;
  negative[CNB_IDENT_LENGTH] = -1;
  cases.push_back({negative, n, cha});
  auto huge = good;
  // Both lengths at 0x7fffffff would overflow a 32-bit sum of the lengths.
  huge[CNB_IDENT_LENGTH] = 0x7fffffff;
  huge[CNB_PASSWORD_LENGTH] = 0x7fffffff;
  cases.push_back({huge, n, cha});
  cases.push_back({good, 5, cha});
  for (size_t i = 0; i < cases.size(); ++i) {
    Case& c = cases[i];
    std::vector<int32_t> params = {0, c.cha, 0, 0};
    // Keeps data() pointing at at least one word for every case.
    c.block.resize(std::max<size_t>(c.block.size(), 1));
    DSConnect(base_, params.data(), c.block.data(), c.words);
    EXPECT_EQ(params[SES_PRM_STATUS], ERR_INVALID_MOS_PARAMETER) << i;
    // No refused block may bind a USR to the channel.
    EXPECT_EQ(W(cha, CHA_USR), 0) << i;
  }
  // With no session bound, the error is recorded in the USR block that starts at SYS_USR_START in
  // the system block.
  EXPECT_EQ(W(sys_ + SYS_USR_START, USR_RVEC_RCODE), ERR_INVALID_MOS_PARAMETER);
}

TEST_F(SessionTest, SimulationWordsAndTheOtherConnects) {
  const int32_t cha = Channel(1);
  std::vector<int32_t> params = {0, cha, 0, 0};
  // SIMULATION_MAGIC_2 with a 16-character time sets simulation mode 100 and stores the time text.
  auto b = Block("ALICE", "secret", 1, SIMULATION_MAGIC_2, "2026121012000000");
  DSConnect(base_, params.data(), b.data(), static_cast<int32_t>(b.size()));
  ASSERT_EQ(params[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(params[SES_PRM_USR], USR_SIMULATION_MODE), 100);
  EXPECT_EQ(Text(params[SES_PRM_USR], USR_SIMULATION_TIME, 16), "2026121012000000");
  b = Block("BOB", "pw", 2);
  // DSConnectReq with mode 2 and DSConnectReq2 with 18-byte blank-padded ident and password both
  // give transaction start 3. They add a second and a third session on the same channel.
  DSConnectReq(base_, params.data(), b.data(), static_cast<int32_t>(b.size()));
  ASSERT_EQ(params[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(params[SES_PRM_USR], USR_TRANSACTION_START), 3);
  const std::string ident = Padded("BOB", 18), password = Padded("pw", 18);
  DSConnectReq2(base_, params.data(), ident.data(), password.data());
  ASSERT_EQ(params[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(params[SES_PRM_USR], USR_TRANSACTION_START), 3);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 3);
  // DSFreeChaUsers ends all three sessions of the channel in one cleanup and frees the channel.
  DSFreeChaUsers(base_, cha);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 0);
  EXPECT_EQ(W(sys_, SYS_ST_CLEANUPS), 1);
  EXPECT_EQ(W(sys_, SYS_CHA_COUNT), 0);
}

TEST_F(SessionTest, ExclusiveAccessOfOneSession) {
  const int32_t a = Channel(1), b = Channel(2);
  auto alice = Connect(a, "ALICE", "secret");
  std::vector<int32_t> params = {0, 0, alice[SES_PRM_USR], 0};
  // Exclusive access is held by ALICE's session; a new connect is then refused as exclusive.
  DSSetExclusive(base_, params.data(), 1);
  EXPECT_EQ(params[SES_PRM_STATUS], 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_EXCLUSIVE), 1);
  EXPECT_EQ(Connect(b, "BOB", "pw")[SES_PRM_STATUS], ERR_LOGIN_EXCLUSIVE);
  DSSetExclusive(base_, params.data(), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_EXCLUSIVE), 0);
  EXPECT_EQ(W(alice[SES_PRM_USR], USR_CLN), 0);
  auto bob = Connect(b, "BOB", "pw");
  EXPECT_EQ(bob[SES_PRM_STATUS], 0);
  DSSetExclusive(base_, params.data(), 1);
  // With BOB connected, exclusive access is refused, and the code is also left in ALICE's
  // USR_RVEC_RCODE.
  EXPECT_EQ(params[SES_PRM_STATUS], ERR_OTHER_SESSIONS_CONNECTED);
  EXPECT_EQ(W(alice[SES_PRM_USR], USR_RVEC_RCODE), ERR_OTHER_SESSIONS_CONNECTED);
  // Exclusive access ends with the session's logout.
  EXPECT_EQ(Logout(bob[SES_PRM_USR]), 0);
  DSSetExclusive(base_, params.data(), 1);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_EXCLUSIVE), 1);
  // Logging out the holder clears SYS_SYSTEM_EXCLUSIVE without a call to release it.
  EXPECT_EQ(Logout(alice[SES_PRM_USR]), 0);
  EXPECT_EQ(W(sys_, SYS_SYSTEM_EXCLUSIVE), 0);
  params[0] = 9;
  // Request code 35 answers 0 in params[0], which starts at 9.
  DSReqCode35(base_, params.data());
  EXPECT_EQ(params[0], 0);
}

TEST_F(SessionTest, SixteenThreadsConnectAndLeaveOnTheirOwnChannels) {
  // Fifteen new threads with a THR each, and the start thread with its own.
  // The THRs are all made before anybody connects: a new THR copies the
  // shared login program's storage, which the first holder's runs write.
  constexpr int32_t kThreadsInAll = 16, kRounds = 20;
  std::atomic<int32_t> failures{0};
  // All 16 threads meet at the barrier before the first connect, so every THR exists before any
  // login runs.
  std::barrier ready(kThreadsInAll);
  auto work = [&](int32_t t, bool own_thr) {
    int32_t status = 0, thr = 0;
    if (own_thr) {
      if (enqdeq_attach(enq_, t + 1) != 0) {
        ++failures;
        // A thread that cannot attach drops out of the barrier, so the others are not left waiting
        // for it.
        ready.arrive_and_drop();
        return;
      }
      DSCreateThr(base_, &status, &thr);
      if (status != 0) ++failures;
    }
    ready.arrive_and_wait();
    // A thread whose THR was not made still reached the barrier, then stops without connecting.
    if (status != 0) return;
    for (int32_t r = 0; r < kRounds; ++r) {
      int32_t cha = 0;
      // Each thread uses its own channel number, 100+t, made again each round.
      DSNewCha(base_, &status, 100 + t, 3, &cha);
      // The channel sits in the thread's TLS slot during the connect and is cleared before the
      // channel is freed.
      SetSlot(TLS_SLOT_CHA, cha);
      std::vector<int32_t> params = {0, cha, 0, 0};
      auto b = Block(r % 2 ? "ALICE" : "BOB", r % 2 ? "secret" : "pw");
      DSConnect(base_, params.data(), b.data(), static_cast<int32_t>(b.size()));
      if (params[SES_PRM_STATUS] != 0) ++failures;
      // Only every third round logs out itself; the other rounds leave the session for
      // DSFreeChaUsers to end.
      if (r % 3 == 0) {
        int32_t out[SES_PRM_WORDS] = {0, 0, params[SES_PRM_USR], 0};
        DSLogout(base_, out);
        if (out[SES_PRM_STATUS] != 0) ++failures;
      }
      SetSlot(TLS_SLOT_CHA, 0);
      DSFreeChaUsers(base_, cha);
    }
    if (own_thr) {
      DSFreeThr(base_, &status);
      if (status != 0) ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int32_t t = 1; t < kThreadsInAll; ++t) threads.emplace_back(work, t, true);
  work(0, false);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(W(sys_, SYS_USECOUNT), 0);
  EXPECT_EQ(W(sys_, SYS_CHA_COUNT), 0);
  // Every round logs in once: 16 threads times 20 rounds gives 320 logins.
  EXPECT_EQ(W(sys_, SYS_ST_LOGINS), kThreadsInAll * kRounds);
  // Each new thread frees its THR, so only the start thread's THR is left.
  EXPECT_EQ(W(sys_, SYS_THR_COUNT), 1);
}

}  // namespace
