// The kernel's operator statements of a thread over catalog rows: the login
// and administrator check (-250), a code's severity (-252) and its message
// lines (-253), each against the rows it reads, and through the kernel's
// own callers where one runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dict/statement_run.h"
#include "dict/tests/lookup_fixture.h"
#include "interp/message_statements.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/xa_branches.h"
#include "platform/packed_decimal.h"
#include "platform/password_scramble.h"
#include "platform/sql_limits.h"

namespace {

// Ids of the idents that Idents() inserts. The two groups are stored without a password and the
// two users with one. Login() must hand back exactly these ids for the users.
constexpr int32_t kAdminGroupId = 301, kPublicId = 302, kAdminId = 303, kEveId = 304;

// Pads s with blanks up to n bytes, so Padded("EVE", 128) is EVE followed by 125 blanks. s must be
// no longer than n: a longer s makes n - s.size() wrap around as size_t, and the std::string
// constructor then throws.
std::string Padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Fixture for the operator statements. Each test inserts catalog rows inside a unit of work,
// prepares one statement into a numbered slot with DDSlotStatement, and binds parameters with the
// DSSetPar* calls. It runs the statement with DDSelectRun and reads columns back. Some tests also
// store the statement in a thread slot so a kernel caller runs it.
class OperatorStatementsTest : public CatalogRowsTest {
 protected:
  // Builds the catalog from the listed table numbers. The HasFatalFailure check is needed because
  // a failed ASSERT inside SetUpCatalog returns only from that helper.
  void SetUp() override {
    SetUpCatalog({11, 14, 15, 22, 27, 30, 32, 44, 48, 49, 50});
    if (HasFatalFailure()) return;
    // The kernel's damae2 hook gets (stm, usr) but DDExecStm takes (usr, stm), so the hook swaps
    // them. The status goes into result[0].
    kernel_services_.damae2 = [](int32_t* base, int32_t* result, int32_t stm, int32_t usr) {
      result[0] = DDExecStm(base, usr, stm);
    };
    Protocol(21);
  }

  // The seed rows of the message tables, as a created database holds them.
  void SeedMessages() {
    // Copies only the seed rows of tables 48 to 50 (both bounds inclusive) out of the full seed
    // list. Each row is imaged into a buffer of that table's record_length and inserted, and the
    // table number is reported on failure.
    for (int32_t k = 0; k < kCatalogSeedRowCount; ++k) {
      const CatalogRow& row = kCatalogSeedRows[k];
      if (row.table < 48 || row.table > 50) continue;
      const CatalogTable* t = CatalogFindTable(row.table);
      std::vector<uint8_t> record(static_cast<size_t>(t->record_length));
      ASSERT_EQ(DDRowImage(row, record), 0);
      ASSERT_EQ(InsertRow(row.table, record), 0) << row.table;
    }
  }

  // An ident as the dictionary stores one, its password scrambled with its
  // name as the login scrambles it.
  void Ident(const std::string& name, int32_t id, bool user, const std::string& password) {
    // In this parameter block, pb[0] starts at 0 and holds the status the call leaves, and pb[1]
    // carries the user. The same layout is used by every pb below.
    int32_t pb[2] = {0, usr_};
    uint8_t scrambled[kPasswordBytes];
    // Uses the same Scramble as Login(), so the stored password and the bound login parameter
    // match byte for byte. Groups (user == false) get a null password of length 0 and the value 3
    // or 1 in place of 3 for users.
    Scramble(name, password, scrambled);
    DDInsIdent(base_, pb, name.data(), static_cast<int32_t>(name.size()), id, user ? 3 : 1,
               user ? scrambled : nullptr, user ? kPasswordBytes : 0);
    ASSERT_EQ(pb[0], 0) << name;
  }
  // A sequence's object row.
  int32_t InsObject(int32_t id, const std::string& schema, const std::string& name) {
    // Always inserts with kind 14. It returns the status instead of asserting, so the caller can
    // ASSERT on it with its own context.
    int32_t pb[2] = {0, usr_};
    DDInsObject(base_, pb, id, 14, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                static_cast<int32_t>(name.size()));
    return pb[0];
  }
  void Member(int32_t group, const std::string& grantee) {
    // The grantee needs no ident row of its own: ZOE is made a member here without one, and the
    // administrator check later accepts ZOE on membership alone. The grantor is always "SYSTEM",
    // length 6.
    int32_t pb[2] = {0, usr_};
    DDInsPrivilege(base_, pb, 4, group, false, grantee.data(),
                   static_cast<int32_t>(grantee.size()), "SYSTEM", 6);
    ASSERT_EQ(pb[0], 0) << grantee;
  }
  // Name and password are each blank-padded to kPasswordBytes, or cut to that length, before
  // scrambling. So "APPLE" scrambles as APPLE plus blanks, and two passwords that differ only
  // beyond kPasswordBytes scramble alike.
  static void Scramble(const std::string& name, const std::string& password, uint8_t* out) {
    uint8_t pw[kPasswordBytes], ident[kPasswordBytes];
    std::memset(pw, ' ', sizeof pw);
    std::memset(ident, ' ', sizeof ident);
    std::memcpy(pw, password.data(), std::min<size_t>(password.size(), sizeof pw));
    std::memcpy(ident, name.data(), std::min<size_t>(name.size(), sizeof ident));
    mdr_password_scramble_ident(out, pw, ident);
  }
  // The idents of a created database and one more user.
  void Idents() {
    // All idents and memberships are written in one unit of work and committed by EndWork(0).
    // Every test that calls this then begins a fresh unit before preparing statements.
    ASSERT_EQ(BegWork(), 0);
    Ident("_SYSTEM_ADM", kAdminGroupId, false, "");
    Ident("PUBLIC", kPublicId, false, "");
    Ident("ADMIN", kAdminId, true, "SECRET");
    Ident("EVE", kEveId, true, "APPLE");
    Member(kAdminGroupId, "ADMIN");
    Member(kPublicId, "EVE");
    Member(kAdminGroupId, "ZOE");
    ASSERT_EQ(EndWork(0), 0);
  }

  // The thread's login statement, prepared from its image.
  int32_t LoginStatement() {
    // Slot 131 is also used by the other tests. Each test runs in its own fixture instance, so
    // they don't clash. EXPECT rather than ASSERT lets a failure return 0, which the callers then
    // ASSERT on.
    int32_t pb[2] = {0, usr_};
    const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_IDENT);
    EXPECT_NE(stm, 0);
    return stm;
  }
  // A login as the kernel binds one: the row's id and name, or -status.
  int32_t Login(int32_t stm, const std::string& name, const std::string& password,
                std::string* ident) {
    // Binds parameter 1 (name), 3 (scrambled password, padded), 4 (null) and 6 ("node").
    // Parameters 2 and 5 are not set here. Any DSSetPar* failure leaves st nonzero.
    uint8_t scrambled[kPasswordBytes];
    Scramble(name, password, scrambled);
    int32_t st = 0;
    DSSetParChar(base_, &st, stm, 1, reinterpret_cast<const uint8_t*>(name.data()), 0,
                 static_cast<int32_t>(name.size()));
    DSSetParPad(base_, &st, stm, 3, scrambled, 0, kPasswordBytes);
    DSSetParNull(base_, &st, stm, 4);
    DSSetParChar(base_, &st, stm, 6, reinterpret_cast<const uint8_t*>("node"), 0, 4);
    EXPECT_EQ(st, 0);
    int32_t pb[2] = {0, usr_};
    // Passing true opens the statement afresh on every call. This is why a refused run cannot
    // affect the next login.
    const int32_t rc = DDSelectRun(base_, pb, stm, true);
    // Both a nonzero rc and a zero program counter mean no row. A refused login returns rc 1 and
    // so -1; an rc of 0 with no row becomes -100, which stands apart from every expected value.
    if (rc != 0 || W(stm + STM_PC) == 0) return -(rc == 0 ? 100 : rc);
    int32_t id = 0;
    DSGetColInt(base_, &st, stm, 1, &id);
    uint8_t* f = nullptr;
    int32_t len = 0;
    EXPECT_EQ(StatementField(base_, stm, true, 2, &f, &len), 0);
    // The field's first byte is the null indicator and the value follows it, so len - 1 bytes are
    // copied. The ident comes back blank-padded to 128 bytes.
    ident->assign(reinterpret_cast<char*>(f) + 1, static_cast<size_t>(len - 1));
    // If reading the id column failed, the negative status is returned instead of the id.
    return st == 0 ? id : -st;
  }
};

TEST_F(OperatorStatementsTest, ALoginFindsTheIdentByNameAndPassword) {
  Idents();
  ASSERT_EQ(BegWork(), 0);
  const int32_t stm = LoginStatement();
  ASSERT_NE(stm, 0);
  std::string ident;
  // Each user's own password finds that user's row. The same prepared statement is reused between
  // logins without being prepared again.
  EXPECT_EQ(Login(stm, "ADMIN", "SECRET", &ident), kAdminId);
  EXPECT_EQ(ident, Padded("ADMIN", 128));
  EXPECT_EQ(Login(stm, "EVE", "APPLE", &ident), kEveId);
  EXPECT_EQ(ident, Padded("EVE", 128));
  // A wrong password, an unknown name, a group (no password), another
  // ident's password: no row.
  struct Case {
    const char *name, *password;
  } const refused[] = {{"ADMIN", "APPLE"}, {"ADMIN", ""},       {"NOBODY", "SECRET"},
                       {"PUBLIC", ""},     {"_SYSTEM_ADM", ""}, {"EVE", "APPLEX"}};
  // Every refusal must end in rc 1. An empty password scrambles as all blanks, which matches
  // neither a user's stored password nor a group's missing one. "APPLEX" differs from EVE's
  // password within the padded width.
  for (const Case& c : refused)
    EXPECT_EQ(Login(stm, c.name, c.password, &ident), -1) << c.name << "/" << c.password;
  // A row again after refusals: nothing of a refused run stays behind.
  EXPECT_EQ(Login(stm, "EVE", "APPLE", &ident), kEveId);
  EXPECT_EQ(EndWork(0), 0);
}

// The administrator check through the kernel's own DSChkAdmIdent: a row
// exactly for a MEMBER of "_SYSTEM_ADM", whatever the login ran before.
TEST_F(OperatorStatementsTest, TheKernelsAdministratorCheckAsksForMembership) {
  // Memberships come from Idents(): ADMIN and ZOE belong to _SYSTEM_ADM, and EVE belongs only to
  // PUBLIC.
  Idents();
  ASSERT_EQ(BegWork(), 0);
  const int32_t stm = LoginStatement();
  ASSERT_NE(stm, 0);
  // DSChkAdmIdent runs the statement it finds in this thread slot. Clearing the slot later shows
  // the check cannot run without it.
  W(thr_ + THR_STM_MOS_IDENT) = stm;
  auto check = [&](const std::string& name) {
    // The check reads the name from the user block, so each call overwrites all 128 bytes of
    // USR_NAME with the blank-padded name before checking.
    std::memcpy(&W(usr_ + USR_NAME), Padded(name, 128).data(), 128);
    return DSChkAdmIdent(base_, usr_);
  };
  EXPECT_EQ(check("ADMIN"), 0);
  // A non-member and an unknown name give the same result code, as this test expects from the
  // kernel.
  EXPECT_EQ(check("EVE"), ERR_SESSION_ALREADY_INSIDE_PREPARE);
  EXPECT_EQ(check("NOBODY"), ERR_SESSION_ALREADY_INSIDE_PREPARE);
  EXPECT_EQ(check("ZOE"), 0);
  // A login between two checks leaves the check's answer alone.
  std::string ident;
  // The login and the check share one statement. The checks after this login must still answer by
  // membership, so the check sets its own parameters rather than relying on what the login bound.
  EXPECT_EQ(Login(stm, "EVE", "APPLE", &ident), kEveId);
  EXPECT_EQ(check("ADMIN"), 0);
  EXPECT_EQ(check("EVE"), ERR_SESSION_ALREADY_INSIDE_PREPARE);
  // Without the thread's statement there is no check.
  W(thr_ + THR_STM_MOS_IDENT) = 0;
  // With slot 0 the kernel reports a missing statement instead of a membership answer.
  EXPECT_EQ(check("ADMIN"), ERR_NO_THREAD_BLOCK_NO_CATALOG);
  EXPECT_EQ(EndWork(0), 0);
}

// Severities and message lines of every seeded code against the generated
// message texts; a code without a message gives null columns.
TEST_F(OperatorStatementsTest, MessagesAndSeveritiesOfEveryCode) {
  ASSERT_EQ(BegWork(), 0);
  // The message rows are inserted in this same unit of work and read back before it ends.
  SeedMessages();
  int32_t pb[2] = {0, usr_};
  // Severity and message statements get slots 132 and 133, so both stay prepared at once and are
  // reused for every code.
  const int32_t severity = DDSlotStatement(base_, pb, 132, IMAGE_STM_MOS_SEVERITY);
  const int32_t message = DDSlotStatement(base_, pb, 133, IMAGE_STM_MOS_MESSAGE);
  ASSERT_NE(severity, 0);
  ASSERT_NE(message, 0);
  // An indicator byte of 255 marks a null column and is shown as "<null>". Otherwise the len - 1
  // bytes after the indicator are the value.
  auto text = [&](int32_t stm, int32_t n) {
    uint8_t* f = nullptr;
    int32_t len = 0;
    EXPECT_EQ(StatementField(base_, stm, true, n, &f, &len), 0);
    return f[0] == 255 ? std::string("<null>")
                       : std::string(reinterpret_cast<char*>(f) + 1, static_cast<size_t>(len - 1));
  };
  // Binds the integers to parameters 1, 2, … in order and opens the statement with a fresh run
  // each time.
  auto run = [&](int32_t stm, std::vector<int32_t> params) {
    int32_t st = 0;
    for (size_t k = 0; k < params.size(); ++k)
      DSSetParInt(base_, &st, stm, static_cast<int32_t>(k) + 1, params[k]);
    EXPECT_EQ(st, 0);
    int32_t b[2] = {0, usr_};
    return DDSelectRun(base_, b, stm, true);
  };
  int32_t count = 0;
  for (const CatalogMessage* m = kCatalogMessages; m != kCatalogMessages + kCatalogMessageCount;
       ++m, ++count) {
    // The third parameter is always 0. Column 2 must hold the code's severity, column 3 its
    // number, column 1 text starting with the fixed prefix, and column 4 must not be null.
    ASSERT_EQ(run(severity, {m->source, m->number, 0}), 0) << m->number;
    int32_t value = 0, st = 0;
    DSGetColInt(base_, &st, severity, 2, &value);
    EXPECT_EQ(value, m->severity) << m->number;
    DSGetColInt(base_, &st, severity, 3, &value);
    EXPECT_EQ(value, m->number);
    EXPECT_EQ(text(severity, 1).substr(0, 8), "ZAVOR/DB");
    EXPECT_NE(text(severity, 4), "<null>");
    for (int32_t line = 1; line <= m->line_count + 1; ++line) {
      const int32_t rc = run(message, {m->source, m->number, 0, line});
      if (line > m->line_count) {
        EXPECT_EQ(rc, 1) << m->number;
        EXPECT_EQ(text(message, 1), "<null>");
      } else {
        ASSERT_EQ(rc, 0) << m->number << " line " << line;
        EXPECT_EQ(text(message, 1), Padded(m->lines[line - 1], 80));
      }
    }
  }
  // Guards against an empty generated message list, in which case the loop would check nothing.
  EXPECT_GT(count, 10);
  // No message of a code: 1 and null columns, after a code that had one.
  EXPECT_EQ(run(severity, {1, 12345, 0}), 1);
  EXPECT_EQ(text(severity, 1), "<null>");
  EXPECT_EQ(text(severity, 4), "<null>");
  int32_t st = 0, value = 0;
  DSGetColInt(base_, &st, severity, 2, &value);
  // Reading an integer from the null severity column must leave a nonzero status.
  EXPECT_NE(st, 0);
  EXPECT_EQ(run(message, {2, -19078, 0, 1}), 1);
  EXPECT_EQ(EndWork(0), 0);
}


// A databank file row of the model: what the statement hands back of it.
struct DatabankFile {
  // One file row as the test expects to read it back. The text fields are compared after trailing
  // blanks and NULs are trimmed. lid and seqno come from the generator below, in the ranges 1–5
  // and 1–4.
  int32_t lid, seqno;
  std::string name, file, letter, copy, owner, offline;
  int32_t lobdir = 0;  // the large-object directory's table, 0 for none (null)
};

// The databank statement against a model of table 15: random files of a
// few logical ids, every file of each id in the order of their ids, or the
// one of a sequence number; and through the kernel's DSGetObjectName.
TEST_F(OperatorStatementsTest, TheFilesOfADatabankAgainstAModel) {
  // The fixed seed makes the model, and any failure, the same on every run.
  std::mt19937 random(15);
  std::map<int32_t, DatabankFile> model;  // by databank id
  ASSERT_EQ(BegWork(), 0);
  // Forty draws of an id in 1..500, with repeated ids skipped, so the model may hold fewer than
  // forty files.
  for (int32_t n = 0; n < 40; ++n) {
    const int32_t id = static_cast<int32_t>(random() % 500) + 1;
    if (model.count(id) != 0) continue;
    // The members of a braced list are evaluated left to right, so the random() calls always fill
    // lid, seqno, letter, copy and offline in that order. offline is "Y" about one time in three.
    DatabankFile f{static_cast<int32_t>(random() % 5) + 1, static_cast<int32_t>(random() % 4) + 1,
                   "DB" + std::to_string(id), "f" + std::to_string(id) + ".dbf",
                   std::string(1, "NTLWS"[random() % 5]), random() % 2 ? "Y" : "N", "OWNER",
                   random() % 3 ? "N" : "Y"};
    f.lobdir = random() % 2 ? 0 : 1000 + id;
    // Each value is {column, 0 with an integer or 1 with a text, integer, text}.
    std::vector<CatalogValue> row = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                     {DATABANKS_SEQUENCE_NO, 0, f.seqno, nullptr},
                                     {DATABANKS_LOGICAL_ID, 0, f.lid, nullptr},
                                     {DATABANKS_DATABANK_NAME, 1, 0, f.name.c_str()},
                                     {DATABANKS_DATABANK_OWNER, 1, 0, f.owner.c_str()},
                                     {DATABANKS_FILE_NAME, 1, 0, f.file.c_str()},
                                     {DATABANKS_TRANS_OPTION, 1, 0, "TRANS"},
                                     {DATABANKS_DATABANK_TYPE, 1, 0, f.letter.c_str()},
                                     {DATABANKS_SECOND_FLAG, 1, 0, f.copy.c_str()},
                                     {DATABANKS_OFFLINE_FLAG, 1, 0, f.offline.c_str()}};
    // A databank without a directory leaves the column null.
    if (f.lobdir != 0) row.push_back({DATABANKS_INT_561, 0, f.lobdir, nullptr});
    // A failed insert stops the test before the model records a row the catalog lacks.
    ASSERT_EQ(InsertValues(CAT_DATABANKS, row), 0);
    // The model is keyed by databank id, so walking it visits files in ascending id. That is the
    // order the statement must hand rows back in.
    model[id] = f;
  }
  // Committed: the kernel reads them under the thread's own session.
  ASSERT_EQ(EndWork(0), 0);
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_DATABANK);
  ASSERT_NE(stm, 0);
  // Trailing blanks and NULs are trimmed. A null indicator gives "<null>" whatever the bytes after
  // it hold.
  auto text = [&](int32_t n) {
    uint8_t* f = nullptr;
    int32_t len = 0;
    EXPECT_EQ(StatementField(base_, stm, true, n, &f, &len), 0);
    std::string s(reinterpret_cast<char*>(f) + 1, static_cast<size_t>(len - 1));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return f[0] == 255 ? std::string("<null>") : s;
  };
  auto number = [&](int32_t n) {
    int32_t st = 0, v = 0;
    DSGetColInt(base_, &st, stm, n, &v);
    EXPECT_EQ(st, 0) << n;
    return v;
  };
  // Every row handed back, in order, as the kernel's open reads them.
  auto rows = [&](int32_t lid, int32_t seqno) {
    int32_t st = 0;
    DSSetParInt(base_, &st, stm, 1, lid);
    if (seqno == 0)
      DSSetParNull(base_, &st, stm, 2);
    else
      DSSetParInt(base_, &st, stm, 2, seqno);
    EXPECT_EQ(st, 0);
    std::vector<std::string> got;
    // The first run opens and later runs fetch. The loop ends on a nonzero rc or a zero program
    // counter, and the end of rows must be rc 1. The cap of 100 stops a statement that never ends.
    for (bool first = true; got.size() < 100; first = false) {
      int32_t b[2] = {0, usr_};
      const int32_t rc = DDSelectRun(base_, b, stm, first);
      if (rc != 0 || W(stm + STM_PC) == 0) {
        EXPECT_EQ(rc, 1);
        break;
      }
      EXPECT_EQ(text(9), "TRANS");
      int32_t high = 0, low = 0, null = 0;
      // Column 4 is read as a 64-bit value split into high and low halves. Only low is used,
      // because the directory ids go no higher than 1500.
      DSGetColInt64(base_, &null, stm, 4, &high, &low);
      const std::string lobdir = null != 0 ? "null" : std::to_string(low);
      // Column order is 1 name, 2 seqno, 3 file, 5 type letter, 6 copy flag, 7 owner, 8 offline
      // flag, then the directory. The wanted strings below are built in the same order.
      got.push_back(text(1) + "|" + std::to_string(number(2)) + "|" + text(3) + "|" + text(5) +
                    "|" + text(6) + "|" + text(7) + "|" + text(8) + "|" + lobdir);
    }
    return got;
  };
  // Logical ids 0 and 6 and seqno 0 are included on purpose. lid 0 and 6 are never generated and
  // must give no rows, while seqno 0 means "all".
  for (int32_t lid = 0; lid <= 6; ++lid)
    for (int32_t seqno = 0; seqno <= 4; ++seqno) {
      std::vector<std::string> want;
      for (const auto& [id, f] : model)
        if (f.lid == lid && (seqno == 0 || f.seqno == seqno))
          want.push_back(f.name + "|" + std::to_string(f.seqno) + "|" + f.file + "|" + f.letter +
                         "|" + f.copy + "|" + f.owner + "|" + f.offline + "|" +
                         (f.lobdir == 0 ? "null" : std::to_string(f.lobdir)));
      EXPECT_EQ(rows(lid, seqno), want) << lid << "/" << seqno;
    }
  // The kernel's names of a databank: its first file's row.
  W(thr_ + THR_STM_MOS_DATABANK) = stm;
  for (int32_t lid = 1; lid <= 6; ++lid) {
    uint8_t names[OBJECT_NAME_BYTES];
    const DatabankFile* first = nullptr;
    for (const auto& [id, f] : model)
      if (f.lid == lid && first == nullptr) first = &f;
    // The area holds the databank name in bytes 0–127, blank-padded, and the file name from byte
    // 128. Only as many file bytes are compared as the model's file name has.
    const int32_t rc = DSGetObjectName(base_, -1, lid, names, sizeof names);
    if (first == nullptr) {
      // Logical id 6 never has a file, and ids 1–5 may lack one too, depending on the draws.
      EXPECT_EQ(rc, NAME_NOT_FOUND) << lid;
      continue;
    }
    ASSERT_EQ(rc, 0) << lid;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(names), 128), Padded(first->name, 128));
    std::string file(reinterpret_cast<char*>(names) + 128, first->file.size());
    EXPECT_EQ(file, first->file);
  }
  // The slot is cleared before the unit ends, as in the other tests that use the kernel's callers.
  W(thr_ + THR_STM_MOS_DATABANK) = 0;
  EXPECT_EQ(EndWork(0), 0);
}

// Column names by table id and column number against a model of table 22,
// through the kernel's DSGetColumnName; a missing column gives 1 and
// blanks, whatever the run before found.
TEST_F(OperatorStatementsTest, ColumnNamesThroughTheKernel) {
  // Seeds 60 draws over tables 900–903 and column numbers 1–12. Repeated pairs are skipped, and
  // the name carries its column number after the underscore.
  std::mt19937 random(22);
  std::map<std::pair<int32_t, int32_t>, std::string> model;
  ASSERT_EQ(BegWork(), 0);
  for (int32_t n = 0; n < 60; ++n) {
    const int32_t table = static_cast<int32_t>(random() % 4) + 900;
    const int32_t number = static_cast<int32_t>(random() % 12) + 1;
    if (model.count({table, number}) != 0) continue;
    const std::string name = "C" + std::to_string(random() % 1000) + "_" + std::to_string(number);
    const CatalogValue row[] = {{COLUMNS_TABLE_ID, 0, table, nullptr},
                                {COLUMNS_COLUMN_NAME, 1, 0, name.c_str()},
                                {COLUMNS_COLUMN_ID, 0, number, nullptr}};
    ASSERT_EQ(InsertValues(CAT_COLUMNS, row), 0);
    model[{table, number}] = name;
  }
  ASSERT_EQ(EndWork(0), 0);
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_COLUMN);
  ASSERT_NE(stm, 0);
  // DSGetColumnName runs the statement from this thread slot.
  W(thr_ + THR_STM_MOS_COLUMN) = stm;
  // The sweep reaches table ids 899 and 904 and column numbers 0 and 13, which are outside what
  // was generated. Misses therefore follow hits, which checks that a miss leaves nothing of the
  // earlier name.
  for (int32_t table = 899; table <= 904; ++table)
    for (int32_t number = 0; number <= 13; ++number) {
      // The request block is {status, user, table id, column number}, and the status is read back
      // through COLREQ_STATUS.
      int32_t request[4] = {0, usr_, table, number};
      uint8_t name[kSqlMaxNameBytes];
      DSGetColumnName(base_, request, name);
      const auto it = model.find({table, number});
      // A missing column must give status 1 and an area of kSqlMaxNameBytes blanks. A found one
      // gives 0 and its name blank-padded.
      EXPECT_EQ(request[COLREQ_STATUS], it == model.end() ? 1 : 0) << table << "/" << number;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(name), kSqlMaxNameBytes),
                Padded(it == model.end() ? "" : it->second, kSqlMaxNameBytes))
          << table << "/" << number;
    }
  W(thr_ + THR_STM_MOS_COLUMN) = 0;
  EXPECT_EQ(EndWork(0), 0);
}

// A databank's ids by its name: one row for a name of the catalog,
// -12523 for another, among names that share a prefix.
TEST_F(OperatorStatementsTest, ADatabankByItsName) {
  ASSERT_EQ(BegWork(), 0);
  // SALES and SALES2 share a prefix, so a lookup by prefix or with a partial match would return
  // the wrong bank.
  const std::vector<std::tuple<int32_t, int32_t, std::string>> banks = {
      {1, 1, "SYSDB"}, {5, 2, "TRANSDB"}, {9, 7, "SALES"}, {10, 8, "SALES2"}};
  for (const auto& [id, lid, name] : banks) {
    const CatalogValue row[] = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                {DATABANKS_LOGICAL_ID, 0, lid, nullptr},
                                {DATABANKS_DATABANK_NAME, 1, 0, name.c_str()}};
    ASSERT_EQ(InsertValues(CAT_DATABANKS, row), 0);
  }
  // The rows are not committed, so the statement reads them inside the unit of work that inserted
  // them.
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_DBSIZE);
  ASSERT_NE(stm, 0);
  auto run = [&](const std::string& name, int32_t* lid, int32_t* id) {
    int32_t st = 0;
    DSSetParChar(base_, &st, stm, 1, reinterpret_cast<const uint8_t*>(name.data()), 0,
                 static_cast<int32_t>(name.size()));
    EXPECT_EQ(st, 0);
    int32_t b[2] = {0, usr_};
    const int32_t rc = DDSelectRun(base_, b, stm, true);
    // The ids are read only on a row: column 1 is the logical id and column 2 the databank id.
    if (rc == 0) {
      DSGetColInt(base_, &st, stm, 1, lid);
      DSGetColInt(base_, &st, stm, 2, id);
      EXPECT_EQ(st, 0);
    }
    return rc;
  };
  for (const auto& [id, lid, name] : banks) {
    int32_t got_lid = 0, got_id = 0;
    ASSERT_EQ(run(name, &got_lid, &got_id), 0) << name;
    EXPECT_EQ(got_lid, lid);
    EXPECT_EQ(got_id, id);
  }
  int32_t lid = 0, id = 0;
  // A longer name, a shorter prefix, the empty name and an absent name must each give the status
  // -12523.
  for (const char* name : {"SALES1", "SALE", "", "LOGDB"}) EXPECT_EQ(run(name, &lid, &id), -12523);
  EXPECT_EQ(EndWork(0), 0);
}

// Sequence values by id against a model of tables 32 and 11: a sequence
// without its object row gives null names, an unknown id 1 and null
// columns are not left from the run before.
TEST_F(OperatorStatementsTest, SequenceValuesAgainstAModel) {
  struct Sequence {
    int32_t current, increment, minimum, maximum, block_end;
    std::string cycle, schema, name;
  };
  std::mt19937 random(32);
  std::map<int32_t, Sequence> model;
  ASSERT_EQ(BegWork(), 0);
  for (int32_t n = 0; n < 30; ++n) {
    // Ids fall in 700..799. Each sequence has a current value up to 99,999, an increment of 1–9
    // and a block end 0–49 above the current value.
    const int32_t id = static_cast<int32_t>(random() % 100) + 700;
    if (model.count(id) != 0) continue;
    const int32_t current = static_cast<int32_t>(random() % 100000);
    Sequence q{current, static_cast<int32_t>(random() % 9) + 1, 1, 2147483647,
               current + static_cast<int32_t>(random() % 50), random() % 2 ? "YES" : "NO",
               "", ""};
    const CatalogValue row[] = {{SEQUENCES_SEQUENCE_ID, 0, id, nullptr},
                                {SEQUENCES_INCREMENT, 0, q.increment, nullptr},
                                {SEQUENCES_CURRENT_VALUE, 0, q.current, nullptr},
                                {SEQUENCES_MINIMUM_VALUE, 0, q.minimum, nullptr},
                                {SEQUENCES_MAXIMUM_VALUE, 0, q.maximum, nullptr},
                                {SEQUENCES_CYCLE_OPTION, 1, 0, q.cycle.c_str()},
                                {SEQUENCES_BLOCK_END, 0, q.block_end, nullptr}};
    ASSERT_EQ(InsertValues(CAT_SEQUENCES, row), 0);
    // About three sequences in four get an object row (kind 14) with schema S0–S2. The others keep
    // empty schema and name in the model and must read back null names.
    if (random() % 4 != 0) {
      q.schema = "S" + std::to_string(id % 3);
      q.name = "SEQ" + std::to_string(id);
      ASSERT_EQ(InsObject(id, q.schema, q.name), 0);
    }
    model[id] = q;
  }
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_SEQUENCE);
  ASSERT_NE(stm, 0);
  auto text = [&](int32_t n) {
    uint8_t* f = nullptr;
    int32_t len = 0;
    EXPECT_EQ(StatementField(base_, stm, true, n, &f, &len), 0);
    std::string s(reinterpret_cast<char*>(f) + 1, static_cast<size_t>(len - 1));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return f[0] == 255 ? std::string("<null>") : s;
  };
  auto number = [&](int32_t n) {
    int32_t st = 0, v = 0;
    DSGetColInt(base_, &st, stm, n, &v);
    // A column that cannot be read as an integer gives -1, so a failed read does not look like a
    // value of 0.
    return st == 0 ? v : -1;
  };
  // The sweep includes 699 and 800, outside the generated ids. Every id without a row must give rc
  // 1.
  for (int32_t id = 699; id <= 800; ++id) {
    int32_t st = 0;
    DSSetParInt(base_, &st, stm, 1, id);
    int32_t b[2] = {0, usr_};
    const int32_t rc = DDSelectRun(base_, b, stm, true);
    const auto it = model.find(id);
    if (it == model.end()) {
      EXPECT_EQ(rc, 1) << id;
      continue;
    }
    ASSERT_EQ(rc, 0) << id;
    const Sequence& q = it->second;
    // Columns 1–4 are current, increment, minimum and maximum, and column 6 is the block end.
    // Column 5 is the cycle option, read as text.
    EXPECT_EQ((std::vector<int32_t>{number(1), number(2), number(3), number(4), number(6)}),
              (std::vector<int32_t>{q.current, q.increment, q.minimum, q.maximum, q.block_end}))
        << id;
    EXPECT_EQ(text(5), q.cycle);
    // Columns 7 and 8 are the schema and name from the object row. Both are null when the sequence
    // has none.
    EXPECT_EQ(text(7), q.name.empty() ? "<null>" : q.schema) << id;
    EXPECT_EQ(text(8), q.name.empty() ? "<null>" : q.name) << id;
  }
  EXPECT_EQ(EndWork(0), 0);
}

// The kernel's name look-up of kinds below -2 through the real
// DSGetObjectName over STM_MOS_DOMAIN (-246) in the thread's slot: an object
// of the id as -3 and -4, a routine or trigger as -7 too, a routine's
// specific name as -8; an id without them gives 1.
TEST_F(OperatorStatementsTest, ObjectNamesOfTheOtherKindsThroughTheKernel) {
  ASSERT_EQ(BegWork(), 0);
  struct Object {
    int32_t id, kind;
    const char* schema;
    const char* name;
  } objects[] = {{800, 2, "S", "DOM"}, {801, 11, "S", "PROC"}, {802, 13, "T", "TRG"},
                 {803, 6, "T", "TAB"}};
  for (const Object& o : objects) {
    int32_t pb[2] = {0, usr_};
    DDInsObject(base_, pb, o.id, o.kind, o.schema, 1, o.name, static_cast<int32_t>(std::strlen(o.name)));
    ASSERT_EQ(pb[0], 0);
  }
  // Each specific name is 8 bytes ("SPEC_801"). Id 804 gets a routine name row but no object row,
  // so kind -8 must return a blank schema for it.
  for (int32_t id : {801, 804}) {  // 804: a specific name without object row
    int32_t pb[2] = {0, usr_};
    const std::string specific = "SPEC_" + std::to_string(id);
    DDInsRoutineName(base_, pb, id, "PROC", 4, specific.c_str(), 8);
    ASSERT_EQ(pb[0], 0);
  }
  ASSERT_EQ(EndWork(0), 0);
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_DOMAIN);
  ASSERT_NE(stm, 0);
  W(thr_ + THR_STM_MOS_DOMAIN) = stm;
  auto names = [&](int32_t kind, int32_t id, std::string* first, std::string* second) {
    uint8_t area[OBJECT_NAME_BYTES];
    // The area is filled with '?' first, so a returned name can only pass if the kernel wrote both
    // 128-byte halves, blanks included.
    std::memset(area, '?', sizeof area);
    const int32_t rc = DSGetObjectName(base_, kind, id, area, sizeof area);
    auto trim = [](std::string t) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    };
    *first = trim(std::string(reinterpret_cast<char*>(area), 128));
    *second = trim(std::string(reinterpret_cast<char*>(area) + 128, 128));
    return rc;
  };
  struct Case {
    int32_t kind, id, status;
    const char* first;
    const char* second;
  } cases[] = {{-3, 800, 0, "S", "DOM"},  {-4, 800, 0, "S", "DOM"},  {-7, 800, 1, "", ""},
               {-3, 803, 0, "T", "TAB"},  {-7, 801, 0, "S", "PROC"}, {-7, 802, 0, "T", "TRG"},
               {-8, 801, 0, "S", "SPEC_801"}, {-8, 804, 0, "", "SPEC_804"},
               {-8, 800, 1, "", ""},       {-3, 805, 1, "", ""},       {-5, 800, 1, "", ""}};
  for (const Case& c : cases) {
    std::string first, second;
    EXPECT_EQ(names(c.kind, c.id, &first, &second), c.status) << c.kind << "/" << c.id;
    // For a nonzero status the area's contents are not checked.
    if (c.status != 0) continue;
    EXPECT_EQ(first, c.first) << c.kind << "/" << c.id;
    EXPECT_EQ(second, c.second) << c.kind << "/" << c.id;
  }
  W(thr_ + THR_STM_MOS_DOMAIN) = 0;
  EXPECT_EQ(EndWork(0), 0);
}

// Kind -9, a routine with its owner: the schema's own name for a schema of
// its ident's name (an object row without schema), the schema column of a
// schema CREATE SCHEMA made, nothing for a schema the catalog lacks or an
// object that is no routine; the area must hold the owner.
TEST_F(OperatorStatementsTest, ARoutinesOwnerIsItsSchemasIdent) {
  ASSERT_EQ(BegWork(), 0);
  struct Object {
    int32_t id, kind;
    const char* schema;
    const char* name;
  } objects[] = {{810, 15, "", "ALICE"},       {811, 15, "BOB", "SALES"},
                 {812, 11, "ALICE", "P1"},     {813, 12, "SALES", "F1"},
                 {814, 13, "SALES", "TRG"},    {815, 11, "NOWHERE", "P2"},
                 {816, 6, "ALICE", "TAB"},     {817, 15, "", "SALESX"}};
  for (const Object& o : objects) {
    int32_t pb[2] = {0, usr_};
    DDInsObject(base_, pb, o.id, o.kind, o.schema, static_cast<int32_t>(std::strlen(o.schema)),
                o.name, static_cast<int32_t>(std::strlen(o.name)));
    ASSERT_EQ(pb[0], 0) << o.id;
  }
  {
    int32_t pb[2] = {0, usr_};
    // Only 813 gets a specific name, so kind -8 gives 1 for 812 and SPEC_813 for 813.
    DDInsRoutineName(base_, pb, 813, "F1", 2, "SPEC_813", 8);
    ASSERT_EQ(pb[0], 0);
  }
  ASSERT_EQ(EndWork(0), 0);
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_DOMAIN);
  ASSERT_NE(stm, 0);
  W(thr_ + THR_STM_MOS_DOMAIN) = stm;
  auto text = [](const uint8_t* at, size_t n) {
    std::string t(reinterpret_cast<const char*>(at), n);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  struct Case {
    int32_t id, status;
    const char *schema, *name, *kind, *owner;
  } cases[] = {{812, 0, "ALICE", "P1", "PROCEDURE", "ALICE"},
               {813, 0, "SALES", "F1", "FUNCTION", "BOB"},
               {814, 0, "SALES", "TRG", "TRIGGER", "BOB"},
               {815, 1, "", "", "", ""},
               {816, 1, "", "", "", ""},
               {818, 1, "", "", "", ""}};
  for (const Case& c : cases) {
    uint8_t area[ROUTINE_OWNER_NAME_BYTES];
    std::memset(area, '?', sizeof area);
    EXPECT_EQ(DSGetObjectName(base_, OBJECT_KIND_ROUTINE_OWNER, c.id, area, sizeof area), c.status)
        << c.id;
    if (c.status != 0) continue;
    // The owner area holds schema, name, a 20-byte kind word and the owner at fixed offsets. Each
    // field is compared with its trailing blanks trimmed.
    EXPECT_EQ(text(area + OBJECT_NAME_FIRST, 128), c.schema) << c.id;
    EXPECT_EQ(text(area + OBJECT_NAME_SECOND, 128), c.name) << c.id;
    EXPECT_EQ(text(area + OBJECT_NAME_KIND_WORD, 20), c.kind) << c.id;
    EXPECT_EQ(text(area + OBJECT_NAME_OWNER, 128), c.owner) << c.id;
  }
  // The other kinds of a routine answer as before: the specific name
  // (813's, before its owner's row), none for 812.
  uint8_t area[ROUTINE_OWNER_NAME_BYTES];
  // Running kind -9 first must not change what kinds -8 and -7 return for the same ids.
  EXPECT_EQ(DSGetObjectName(base_, -8, 812, area, sizeof area), 1);
  EXPECT_EQ(DSGetObjectName(base_, -8, 813, area, sizeof area), 0);
  EXPECT_EQ(text(area + OBJECT_NAME_SECOND, 128), "SPEC_813");
  EXPECT_EQ(DSGetObjectName(base_, -7, 813, area, sizeof area), 0);
  EXPECT_EQ(text(area + OBJECT_NAME_SECOND, 128), "F1");
  // An area only OBJECT_NAME_BYTES long is too small to hold the owner, and kind -9 must then
  // return -19078 instead of writing.
  EXPECT_EQ(DSGetObjectName(base_, OBJECT_KIND_ROUTINE_OWNER, 812, area, OBJECT_NAME_BYTES),
            -19078);
  W(thr_ + THR_STM_MOS_DOMAIN) = 0;
  EXPECT_EQ(EndWork(0), 0);
}

// The sequence write-back (-245): the current value and block end of the
// row of the id; 1 for an id without a row.
TEST_F(OperatorStatementsTest, ASequenceIsWrittenBackByItsId) {
  ASSERT_EQ(BegWork(), 0);
  // Increment 3 is set here and must still be 3 after the write-back, which shows that only the
  // current value and block end change.
  const CatalogValue row[] = {{SEQUENCES_SEQUENCE_ID, 0, 700, nullptr},
                              {SEQUENCES_INCREMENT, 0, 3, nullptr},
                              {SEQUENCES_CURRENT_VALUE, 0, 10, nullptr},
                              {SEQUENCES_BLOCK_END, 0, 10, nullptr}};
  ASSERT_EQ(InsertValues(CAT_SEQUENCES, row), 0);
  int32_t pb[2] = {0, usr_};
  const int32_t stm = DDSlotStatement(base_, pb, 131, IMAGE_STM_MOS_UPDSEQ);
  ASSERT_NE(stm, 0);
  // Parameter 1 is the id, 2 the new current value, 3 is always 0, and 4 the new block end.
  auto write = [&](int32_t id, int32_t current, int32_t end) {
    int32_t st = 0;
    DSSetParInt(base_, &st, stm, 1, id);
    DSSetParInt(base_, &st, stm, 2, current);
    DSSetParInt(base_, &st, stm, 3, 0);
    DSSetParInt(base_, &st, stm, 4, end);
    EXPECT_EQ(st, 0);
    int32_t b[2] = {0, usr_};
    return DDSelectRun(base_, b, stm, true);
  };
  EXPECT_EQ(write(700, 40, 3040), 0);
  // An id without a row must give 1, not an error status.
  EXPECT_EQ(write(701, 40, 3040), 1);
  const CatalogValue key[] = {{SEQUENCES_SEQUENCE_ID, 0, 700, nullptr}};
  std::vector<uint8_t> got;
  ASSERT_EQ(ReadRow(CAT_SEQUENCES, key, &got), 0);
  auto value = [&](int32_t offset) {
    int32_t v = 0;
    // Each column is decoded from the raw row at its column constant used as an offset, with the
    // descriptor {offset, 11, 0, 0} this test uses for all three columns.
    EXPECT_EQ(decimal_to_int(&v, ConstByteSpan(got.data(), got.size()), {offset, 11, 0, 0}),
              kDecimalOk);
    return v;
  };
  EXPECT_EQ(value(SEQUENCES_CURRENT_VALUE), 40);
  EXPECT_EQ(value(SEQUENCES_BLOCK_END), 3040);
  EXPECT_EQ(value(SEQUENCES_INCREMENT), 3);
  EXPECT_EQ(EndWork(0), 0);
}

// The request interface's catalog queries (-205 to -209) against the rows
// written.
TEST_F(OperatorStatementsTest, TheRequestInterfacesCatalogQueries) {
  ASSERT_EQ(BegWork(), 0);
  // T1 exists as a base table (kind 6) in schemas S and R and as a view (kind 7) in S. This lets
  // the object query be checked by name, kind and schema together.
  for (auto [id, kind, schema, name] :
       {std::tuple{900, 6, "S", "T1"}, std::tuple{901, 7, "S", "T1"}, std::tuple{902, 6, "R", "T1"},
        std::tuple{903, 6, "R", "T2"}}) {
    int32_t pb[2] = {0, usr_};
    DDInsObject(base_, pb, id, kind, schema, 1, name, 2);
    ASSERT_EQ(pb[0], 0);
  }
  for (auto [number, name] : {std::pair{1, "A"}, std::pair{2, "B"}}) {
    // Table 900 gets columns A and B with byte offset 7 × number and length 7. So B reads back as
    // offset 14.
    const CatalogValue row[] = {{COLUMNS_TABLE_ID, 0, 900, nullptr},
                                {COLUMNS_COLUMN_NAME, 1, 0, name},
                                {COLUMNS_COLUMN_ID, 0, number, nullptr},
                                {COLUMNS_ORDINAL_POSITION, 0, number, nullptr},
                                {COLUMNS_DATA_TYPE, 1, 0, "INTEGER"},
                                {COLUMNS_BYTE_OFFSET, 0, 7 * number, nullptr},
                                {COLUMNS_BYTE_LENGTH, 0, 7, nullptr}};
    ASSERT_EQ(InsertValues(CAT_COLUMNS, row), 0);
  }
  const CatalogValue info[] = {{CATALOG_INFO_INFO_NAME, 1, 0, "CATALOG VERSION"},
                               {CATALOG_INFO_INFO_VALUE, 1, 0, "01.00.00"}};
  ASSERT_EQ(InsertValues(44, info), 0);
  int32_t pb[2] = {0, usr_};
  auto text = [&](int32_t stm, int32_t n) {
    uint8_t* f = nullptr;
    int32_t len = 0;
    EXPECT_EQ(StatementField(base_, stm, true, n, &f, &len), 0);
    std::string t(reinterpret_cast<char*>(f) + 1, static_cast<size_t>(len - 1));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  auto number = [&](int32_t stm, int32_t n) {
    int32_t st = 0, v = 0;
    DSGetColInt(base_, &st, stm, n, &v);
    return st == 0 ? v : -1;
  };
  // Each run's rows, as the request reads them: (columns...) per row.
  auto rows = [&](int32_t stm, auto row) {
    std::vector<std::string> got;
    int32_t b[2] = {0, usr_};
    // Opens with true and fetches with false, stopping on a nonzero rc, a zero program counter or
    // 20 rows. Unlike the databank test, the final rc is not checked.
    for (int32_t rc = DDSelectRun(base_, b, stm, true); rc == 0 && W(stm + STM_PC) != 0 && got.size() < 20;
         rc = DDSelectRun(base_, b, stm, false))
      got.push_back(row());
    return got;
  };
  using V = std::vector<std::string>;
  const int32_t relogin = DDSlotStatement(base_, pb, 131, IMAGE_STM_RQ_RELOGIN);
  ASSERT_NE(relogin, 0);
  EXPECT_EQ(rows(relogin, [&] { return text(relogin, 1) + "=" + text(relogin, 2); }),
            (V{"CATALOG VERSION=01.00.00"}));
  const int32_t column = DDSlotStatement(base_, pb, 132, IMAGE_STM_RQ_COLUMN);
  const int32_t column_name = DDSlotStatement(base_, pb, 133, IMAGE_STM_RQ_COLUMN_NAME);
  const int32_t objects = DDSlotStatement(base_, pb, 134, IMAGE_STM_RQ_OBJECTS);
  const int32_t object = DDSlotStatement(base_, pb, 135, IMAGE_STM_RQ_OBJECT);
  ASSERT_TRUE(column != 0 && column_name != 0 && objects != 0 && object != 0);
  // The columns are column id, ordinal position, data type, byte offset and length. A name absent
  // from table 900, and table 901 with no column rows, must both give no rows.
  for (auto [table, name, want] : {std::tuple{900, "B", "2 2 INTEGER 14 7"}, std::tuple{900, "C", ""},
                                   std::tuple{901, "A", ""}}) {
    int32_t st = 0;
    DSSetParInt(base_, &st, column, 1, table);
    DSSetParChar(base_, &st, column, 2, reinterpret_cast<const uint8_t*>(name), 0, 1);
    ASSERT_EQ(st, 0);
    const V got = rows(column, [&] {
      return std::to_string(number(column, 1)) + " " + std::to_string(number(column, 2)) + " " +
             text(column, 3) + " " + std::to_string(number(column, 4)) + " " +
             std::to_string(number(column, 5));
    });
    // An empty want string means no rows are expected.
    EXPECT_EQ(got, *want ? V{want} : V{}) << name;
  }
  for (auto [table, n, want] : {std::tuple{900, 1, "A"}, std::tuple{900, 2, "B"}, std::tuple{900, 3, ""}}) {
    int32_t st = 0;
    DSSetParInt(base_, &st, column_name, 1, table);
    DSSetParInt(base_, &st, column_name, 2, n);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rows(column_name, [&] { return text(column_name, 1); }), *want ? V{want} : V{}) << n;
  }
  // Both base tables named T1 must come back with 902 in schema R before 900 in schema S, so the
  // order is not by id. The view must come back only for kind "VIEW".
  for (auto [name, kind, want] : {std::tuple{"T1", "BASE TABLE", V{"902 R T1", "900 S T1"}},
                                  std::tuple{"T1", "VIEW", V{"901 S T1"}},
                                  std::tuple{"T3", "BASE TABLE", V{}}}) {
    int32_t st = 0;
    DSSetParChar(base_, &st, objects, 1, reinterpret_cast<const uint8_t*>(name), 0, 2);
    DSSetParChar(base_, &st, objects, 2, reinterpret_cast<const uint8_t*>(kind), 0,
                 static_cast<int32_t>(std::strlen(kind)));
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rows(objects, [&] {
                return std::to_string(number(objects, 1)) + " " + text(objects, 2) + " " + text(objects, 3);
              }),
              want)
        << name << kind;
  }
  // Kind 6 reads back as "BASE TABLE", followed by schema and name. Id 904 has no object row and
  // gives no rows.
  for (auto [id, want] : {std::pair{903, "903 BASE TABLE R T2"}, std::pair{904, ""}}) {
    int32_t st = 0;
    DSSetParInt(base_, &st, object, 1, id);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rows(object, [&] {
                return std::to_string(number(object, 1)) + " " + text(object, 2) + " " +
                       text(object, 3) + " " + text(object, 4);
              }),
              *want ? V{want} : V{})
        << id;
  }
  EXPECT_EQ(EndWork(1), 0);
}

}  // namespace
