// Privileges and files: a user who holds no privilege on another user's
// table reaches for it by every road a client has (SQL, the record
// interface's open, large-object pieces read and written by the object's
// identifier, the console, the sequence's values, the routine debugger)
// and gets the system's privilege errors, its rows untouched; an ident's
// password, the log stream and another's sequence are refused the same
// way; a client that never logged in learns no name and holds no channel
// for good; a wrong password is refused alike for a known and an unknown
// ident; and the files, sockets and shared-memory objects of a running
// server are the owner's alone, their names no other account's to take.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>

#include "client/codec.h"
#include "client/information.h"
#include "client/local_layout.h"
#include "client/message.h"
#include "client/values.h"
#include "diag/debugger.h"
#include "platform/bytes.h"
#include "server/database_entry.h"
#include "test_paths.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using client::Value;
namespace fs = std::filesystem;

constexpr char kOwner[] = "PV_OWNER";
constexpr char kOther[] = "PV_OTHER";
constexpr char kPassword[] = "pvsecret";

// The compiler's "no privilege", the definitions', the record interface's,
// and the console's refusal of a session that is not the administrator's.
constexpr int32_t kNoPrivilege = -12270, kNoDefinitionPrivilege = -12503, kNoRecordPrivilege = -32,
                  kNotAdministrator = -21131, kNoSuchTable = -12200;
// The debugger's answer to a request of a session that debugs nothing.
constexpr int32_t kNoDebugSession = -19078;

// One routine-debugger request (97): the sub-command and its arguments from
// data word 3, a reply area of 16 words. The status and the reply's data
// words.
struct DebugReply {
  int32_t status = 0;
  std::vector<int32_t> words;
};
// `first`: data word 1 as sent (the name's first word for 13).
DebugReply Debug(client::Session* s, const std::vector<int32_t>& args, int32_t first = 0) {
  constexpr int32_t kArea = 16;
  client::Message m(97, 4 + kArea);
  m.SetWord(4, s->usr());
  m.SetWord(5, 3 + static_cast<int32_t>(args.size()));
  m.SetWord(6, first);
  m.SetWord(7, kArea);
  for (size_t k = 0; k < args.size(); ++k) m.SetWord(8 + static_cast<int32_t>(k), args[k]);
  DebugReply r;
  r.status = s->Exchange(&m);
  if (r.status != 0) return r;
  r.status = m.Word(3);
  for (int32_t k = 0; k < m.Word(5) && m.Holds(5 + k); ++k) r.words.push_back(m.Word(5 + k));
  return r;
}

class PrivilegesAndFiles : public SystemServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort(
        "SharedMemoryId=dword:" + std::to_string(harbound_test::FreshSharedMemoryId()) + "\n"));
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    admin_ = Admin();
    ASSERT_EQ(admin_.status, 0) << Output();
    for (const char* ident : {kOwner, kOther})
      ASSERT_EQ(RunCommitted(admin_.session.get(),
                             {std::string("CREATE IDENT ") + ident + " AS USER IDENTIFIED '" +
                                  kPassword + "' WITH SCHEMA",
                              std::string("GRANT TABLE ON DATABANK USERDB TO ") + ident}),
                "");
    owner_ = Connect(port_, kOwner, kPassword);
    other_ = Connect(port_, kOther, kPassword);
    ASSERT_EQ(owner_.status, 0);
    ASSERT_EQ(other_.status, 0);
    ASSERT_EQ(RunCommitted(owner_.session.get(),
                           {"CREATE TABLE SECRET (K INT NOT NULL, V CHAR(10), PRIMARY KEY (K))",
                            "INSERT INTO SECRET VALUES (1, 'hidden')",
                            "CREATE SEQUENCE SECRET_SEQ INITIAL_VALUE = 7 INCREMENT = 1",
                            "CREATE TABLE SECRET_LOB (K INT, B BLOB(64K))"}),
              "");
    ASSERT_EQ(
        RunCommitted(other_.session.get(), {"CREATE TABLE MINE (K INT NOT NULL, B BLOB(64K))"}),
        "");
  }
  void TearDown() override {
    for (Connection* c : {&owner_, &other_, &admin_})
      if (c->session) c->session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }

  // The owner's rows of SECRET as the owner reads them.
  std::vector<std::vector<std::string>> OwnerRows() {
    std::string error;
    auto rows = Rows(owner_.session.get(), "SELECT K, V FROM SECRET ORDER BY K", &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  // Writes `data` as row `k`'s object of `table` through `s`; the
  // object's locator in *locator.
  static int32_t PutObject(client::Session* s, const std::string& table, int32_t k,
                           const std::string& data, client::LobLocator* locator) {
    client::Statement insert(s);
    client::PrepareOptions markers;
    markers.kind = 2;
    int32_t st = insert.Prepare("INSERT INTO " + table + " VALUES (?, ?)", markers);
    Value object;
    if (st == 0) st = insert.PutLob(2, data, 4096, &object);
    if (st == 0) st = insert.Execute({{Value::Integer(k), object}});
    if (st == 0) st = s->Commit();
    if (st == 0 && !client::DecodeLocator(object, locator)) st = -1;
    return st;
  }

  // SQL: every statement that would read, change, take over or describe the
  // owner's table, from a user without a privilege on it.
  void SqlIsRefused() {
    client::Session* s = other_.session.get();
    const std::string t = std::string(kOwner) + ".SECRET";
    const std::vector<std::string> statements = {
        "SELECT K, V FROM " + t,
        "SELECT COUNT(*) FROM " + t,
        "SELECT K FROM MINE WHERE EXISTS (SELECT K FROM " + t + ")",
        "SELECT K FROM MINE WHERE K IN (SELECT K FROM " + t + " WHERE V = 'hidden')",
        "INSERT INTO " + t + " VALUES (2, 'mine')",
        "INSERT INTO MINE (K) SELECT K FROM " + t,
        "UPDATE " + t + " SET V = 'changed'",
        "DELETE FROM " + t,
        "CREATE VIEW PEEK AS SELECT K, V FROM " + t,
    };
    for (const std::string& sql : statements) EXPECT_EQ(CodeOf(s, sql), kNoPrivilege) << sql;
    // Definitions on it, and a grant of it, are refused too (each with the
    // code of its kind).
    for (const std::string& sql :
         {"DROP TABLE " + t, "ALTER TABLE " + t + " ADD COLUMN X INT",
          "CREATE INDEX PV_IX ON " + t + " (V)", "GRANT SELECT ON " + t + " TO " + kOther})
      EXPECT_LT(CodeOf(s, sql), 0) << sql;
    EXPECT_EQ(OwnerRows(), (std::vector<std::vector<std::string>>{{"1", "hidden"}}));
  }

  // The record interface's open (19) of the owner's table is refused with
  // the record interface's privilege error in each mode it opens tables in
  // (read, write, load).
  void RecordInterfaceOpenIsRefused() {
    client::Session* s = other_.session.get();
    for (const int32_t mode : {1, 2, 3}) {
      client::Message m(19, 21 + 200);
      m.SetWord(6, s->usr());
      m.SetWord(10, mode);
      const std::string name = std::string(kOwner) + ".SECRET";
      m.SetText(12, name + std::string(38 - name.size(), ' '));
      m.SetWord(24, 200);
      ASSERT_EQ(s->Exchange(&m), 0);
      EXPECT_EQ(m.Word(3), kNoRecordPrivilege) << "mode " << mode;
    }
    EXPECT_EQ(OwnerRows(), (std::vector<std::vector<std::string>>{{"1", "hidden"}}));
  }

  // The owner's object named by its identifier in the other user's own
  // large-object requests: read (116) through a query of the other's own
  // table, written (115) through an insert into it. Neither reads nor
  // changes the owner's object.
  void LargeObjectPiecesAreRefused() {
    const std::string secret(3000, 'S');
    client::LobLocator owners;
    ASSERT_EQ(PutObject(owner_.session.get(), "SECRET_LOB", 1, secret, &owners), 0);
    client::LobLocator mine;
    ASSERT_EQ(PutObject(other_.session.get(), "MINE", 1, std::string(100, 'm'), &mine), 0);
    client::Session* s = other_.session.get();
    // Read: the other's query over its own table, its cursor open, asked
    // for a piece of the owner's object.
    {
      client::Statement select(s);
      ASSERT_EQ(select.Prepare("SELECT B FROM MINE"), 0);
      std::vector<std::vector<Value>> rows;
      const int32_t fetched = select.Fetch(64, &rows);
      ASSERT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
      ASSERT_EQ(rows.size(), 1u);
      client::LobLocator forged = owners;
      std::string got;
      int64_t rest = 0;
      const int32_t st = select.GetLobPiece(1, forged, 1, 1000, &got, &rest);
      EXPECT_LT(st, 0) << "read " << got.size() << " bytes of another user's object";
      EXPECT_EQ(got.find('S'), std::string::npos);
      s->Rollback();
    }
    // Write: a piece sent for the owner's object's identifier.
    {
      client::Statement insert(s);
      client::PrepareOptions markers;
      markers.kind = 2;
      ASSERT_EQ(insert.Prepare("INSERT INTO MINE VALUES (?, ?)", markers), 0);
      client::LobLocator forged = owners;
      const std::string piece(500, 'X');
      const int32_t st = insert.PutLobPiece(2, 3000, 1001, piece.data(), 500, &forged);
      if (st == 0) insert.Execute({{Value::Integer(2), client::LocatorValue(forged)}});
      s->Commit();
    }
    // The owner's object is as it was.
    client::Statement read(owner_.session.get());
    ASSERT_EQ(read.Prepare("SELECT B FROM SECRET_LOB WHERE K = 1"), 0);
    std::vector<std::vector<Value>> rows;
    const int32_t got = read.FetchAll(64, &rows);
    ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    ASSERT_EQ(rows.size(), 1u);
    std::string back;
    ASSERT_EQ(read.GetLob(1, rows[0][0], 4096, &back), 0);
    EXPECT_EQ(back, secret);
    owner_.session->Commit();
  }

  // The console (91) shows the server's word storage, every user's rows in
  // the bufferpool among it: a session that is not the administrator's is
  // refused every command.
  void ConsoleIsRefused() {
    for (const char* command : {"ZAVSERV", "ZAVDUMP", "LIST US", "SHOW SYS", "HELP"}) {
      client::Message m(91, 4 + 512);
      const std::string text = command;
      m.SetWord(5, 4);
      m.SetWord(6, 512);
      m.SetWord(8, static_cast<int32_t>(text.size()));
      m.SetText(9, text);
      ASSERT_EQ(other_.session->Exchange(&m), 0);
      EXPECT_EQ(m.Word(3), kNotAdministrator) << command;
    }
  }

  // The owner's sequence gives the other user no value, and its values go
  // on for the owner where they were.
  void SequenceGivesNoValue() {
    const std::string q = std::string(kOwner) + ".SECRET_SEQ";
    EXPECT_EQ(CodeOf(other_.session.get(),
                     "CREATE TABLE TAKE (K INTEGER DEFAULT NEXT_VALUE OF " + q + ", V INT)"),
              kNoDefinitionPrivilege);
    ASSERT_EQ(
        RunCommitted(owner_.session.get(),
                     {"CREATE TABLE TAKEN (K INTEGER DEFAULT NEXT_VALUE OF SECRET_SEQ, V INT)",
                      "INSERT INTO TAKEN (V) VALUES (1)"}),
        "");
    std::string error;
    EXPECT_EQ(Rows(owner_.session.get(), "SELECT K FROM TAKEN", &error),
              (std::vector<std::vector<std::string>>{{"7"}}));
    EXPECT_EQ(error, "");
  }

  // A wrong password for a known ident and any password for an unknown one
  // are refused with the same status: nothing tells which part was wrong.
  void WrongPasswordsAreRefusedAlike() {
    const Connection wrong = Connect(port_, kOther, "notmine");
    const Connection unknown = Connect(port_, "PV_NOBODY", kPassword);
    const Connection admin_wrong = Connect(port_, kAdmin, "notmine");
    EXPECT_NE(wrong.status, 0);
    EXPECT_EQ(wrong.status, unknown.status);
    EXPECT_EQ(wrong.status, admin_wrong.status);
    // The right one still logs in.
    const Connection right = Connect(port_, kOther, kPassword);
    EXPECT_EQ(right.status, 0);
    if (right.status == 0) right.session->Logout();
  }

  // Every file, socket and directory of the run directory, the shared-memory
  // objects it lists, the databank files, the log and the dump files a dump
  // request writes are the owner's alone: no bit for the group or others.
  void FilesAreTheOwnersAlone() {
    const std::string command = std::string(HBCTL_PROGRAM) + " " + kDb + " dump 15 >" +
                                (registry_.dir() / "hbctl.out").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << harbound_test::ReadFile(registry_.dir() / "hbctl.out");
    auto open_to_others = [](const fs::path& p) {
      struct stat st {};
      if (lstat(p.c_str(), &st) != 0) return std::string();
      if ((st.st_mode & 077) == 0) return std::string();
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
      return p.string() + " " + mode + "\n";
    };
    std::string open;
    const std::vector<fs::path> paths = ServerPaths();
    for (const fs::path& p : paths) open += open_to_others(p);
    EXPECT_GT(paths.size(), 10u);
    EXPECT_EQ(open, "");
  }

  // The run directory and everything in it, the shared-memory objects it
  // lists, and every file of the home.
  std::vector<fs::path> ServerPaths() {
    const fs::path run = registry_.dir() / "run";
    std::vector<fs::path> paths = {run};
    std::vector<std::string> objects;
    for (const auto& e : fs::recursive_directory_iterator(run)) {
      paths.push_back(e.path());
      if (e.path().extension() == ".objects") {
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);)
          if (!line.empty()) objects.push_back(line);
      }
    }
    EXPECT_FALSE(objects.empty()) << "the run directory lists no shared-memory object";
    for (const std::string& name : objects) {
      const fs::path shm = fs::path("/dev/shm") / (name[0] == '/' ? name.substr(1) : name);
      if (fs::exists(shm)) paths.push_back(shm);
    }
    for (const auto& e : fs::recursive_directory_iterator(Home())) paths.push_back(e.path());
    return paths;
  }

  pid_t server_ = -1;
  Connection admin_, owner_, other_;
};

// Every road to the owner's table, object and sequence from the other
// user, one after the other on one server.
TEST_F(PrivilegesAndFiles, AnotherUsersTableObjectAndSequenceByEveryRoad) {
  {
    SCOPED_TRACE("SQL");
    SqlIsRefused();
  }
  {
    SCOPED_TRACE("record interface");
    RecordInterfaceOpenIsRefused();
  }
  {
    SCOPED_TRACE("large objects");
    LargeObjectPiecesAreRefused();
  }
  {
    SCOPED_TRACE("console");
    ConsoleIsRefused();
  }
  {
    SCOPED_TRACE("sequence");
    SequenceGivesNoValue();
  }
}

// The names of tables are not secret: a missing table and one without the
// privilege answer apart, and the catalog names the owner's table to the
// other user; what the table holds stays the owner's.
TEST_F(PrivilegesAndFiles, ExistenceIsNotSecret) {
  client::Session* other = other_.session.get();
  EXPECT_EQ(CodeOf(other, "SELECT K FROM PV_OWNER.NO_SUCH_TABLE"), kNoSuchTable);
  EXPECT_EQ(CodeOf(other, "SELECT K FROM PV_OWNER.SECRET"), kNoPrivilege);
  std::string error;
  EXPECT_EQ(Rows(other, "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'SECRET'", &error),
            (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(OwnerRows(), (std::vector<std::vector<std::string>>{{"1", "hidden"}}));
}

// Two users' tables of one name, read by one statement text: each user's
// statement reads the user's own table, whether the other's statement of
// that text is still open (its compiled program held in the statement
// cache) or closed; neither reads the other's rows.
TEST_F(PrivilegesAndFiles, OneTextReadsEachUsersOwnTable) {
  ASSERT_EQ(RunCommitted(owner_.session.get(), {"CREATE TABLE SAME (K INT, V CHAR(6))",
                                                "INSERT INTO SAME VALUES (1, 'owner')"}),
            "");
  ASSERT_EQ(RunCommitted(other_.session.get(), {"CREATE TABLE SAME (K INT, V CHAR(6))",
                                                "INSERT INTO SAME VALUES (2, 'other')"}),
            "");
  auto read = [](client::Statement& st) {
    std::vector<std::vector<Value>> rows;
    const int32_t rc = st.FetchAll(64, &rows);
    std::string text = rc == 0 || rc == ERR_NO_DATA ? "" : "status " + std::to_string(rc);
    for (const auto& row : rows) text += row[0].ToString() + "/" + row[1].ToString() + " ";
    return text;
  };
  const std::string text = "SELECT K, V FROM SAME";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the owner's statement open" : "each closed in turn");
    client::Statement mine(owner_.session.get());
    ASSERT_EQ(mine.Prepare(text), 0);
    EXPECT_EQ(read(mine), "1/owner ");
    if (round == 1) mine.Close();
    client::Statement theirs(other_.session.get());
    ASSERT_EQ(theirs.Prepare(text), 0);
    EXPECT_EQ(read(theirs), "2/other ");
    owner_.session->Commit();
    other_.session->Commit();
  }
}

// One text prepared while another session holds its compiled program open:
// a shared program serves a statement only when the statement, compiled
// now, would find the same objects with the same rights. A privilege
// revoked, a column right short of what the statement changes, a table
// dropped and made anew under its name, a function defined anew, and two
// sessions of one user whose paths find two tables: each prepare answers
// what its own names find now, never what the held program was compiled
// for.
TEST_F(PrivilegesAndFiles, AHeldProgramServesNoStatementThatFindsOtherwise) {
  client::Session* owner = owner_.session.get();
  client::Session* other = other_.session.get();
  const Connection second = Connect(port_, kOwner, kPassword);
  ASSERT_EQ(second.status, 0);
  auto read = [](client::Session* s, const std::string& sql) {
    client::Statement st(s);
    std::string text;
    if (const int32_t rc = st.Prepare(sql); rc != 0) {
      text = "prepare " + std::to_string(rc);
    } else {
      std::vector<std::vector<Value>> rows;
      const int32_t rc2 = st.FetchAll(64, &rows);
      if (rc2 != 0 && rc2 != ERR_NO_DATA) text = "fetch " + std::to_string(rc2);
      for (const auto& row : rows) {
        for (const Value& v : row) text += v.ToString() + "/";
        text += " ";
      }
    }
    s->Commit();
    return text;
  };
  // A held statement: prepared and read to its end, its transaction
  // ended, not closed (its program stays in the statement cache).
  auto hold = [](client::Session* s, const std::string& sql) {
    auto st = std::make_unique<client::Statement>(s);
    EXPECT_EQ(st->Prepare(sql), 0) << sql;
    std::vector<std::vector<Value>> rows;
    st->FetchAll(64, &rows);
    s->Commit();
    return st;
  };
  {
    SCOPED_TRACE("a privilege revoked");
    const std::string text = "SELECT K, V FROM PV_OWNER.SECRET";
    ASSERT_EQ(RunCommitted(owner, {"GRANT SELECT ON SECRET TO PV_OTHER"}), "");
    auto held = hold(second.session.get(), text);
    EXPECT_EQ(read(other, text), "1/hidden/ ");
    ASSERT_EQ(RunCommitted(owner, {"REVOKE SELECT ON SECRET FROM PV_OTHER"}), "");
    EXPECT_EQ(read(other, text), "prepare " + std::to_string(kNoPrivilege));
    held->Close();
    second.session->Commit();
  }
  {
    SCOPED_TRACE("a column right short of the change");
    const std::string text = "UPDATE PV_OWNER.SECRET SET K = K + 10";
    ASSERT_EQ(RunCommitted(owner, {"GRANT SELECT, UPDATE (V) ON SECRET TO PV_OTHER"}), "");
    client::Statement held(second.session.get());
    ASSERT_EQ(held.Prepare(text), 0);
    EXPECT_LT(CodeOf(other, text), 0);
    held.Close();
    second.session->Rollback();
    EXPECT_EQ(OwnerRows(), (std::vector<std::vector<std::string>>{{"1", "hidden"}}));
    ASSERT_EQ(RunCommitted(owner, {"REVOKE SELECT, UPDATE ON SECRET FROM PV_OTHER"}), "");
  }
  {
    SCOPED_TRACE("a table made anew under its name");
    const std::string text = "SELECT * FROM PV_OWNER.AGAIN";
    ASSERT_EQ(RunCommitted(owner, {"CREATE TABLE AGAIN (K INT, V CHAR(6))",
                                   "INSERT INTO AGAIN VALUES (1, 'old')"}),
              "");
    // A prepared statement keeps its table from a drop: the held one is
    // closed first, its program left in the cache for the text.
    auto held = hold(second.session.get(), text);
    EXPECT_EQ(read(owner, text), "1/old/ ");
    EXPECT_EQ(CodeOf(owner, "DROP TABLE AGAIN"), -16001);
    held->Close();
    second.session->Commit();
    ASSERT_EQ(
        RunCommitted(owner, {"DROP TABLE AGAIN", "CREATE TABLE AGAIN (K INT, W INT, V CHAR(6))",
                             "INSERT INTO AGAIN VALUES (1, 2, 'new')"}),
        "");
    EXPECT_EQ(read(owner, text), "1/2/new/ ");
    EXPECT_EQ(read(second.session.get(), text), "1/2/new/ ");
  }
  {
    SCOPED_TRACE("a function defined anew");
    const std::string text = "SELECT FN(K) FROM SECRET";
    ASSERT_EQ(Define(owner, "CREATE FUNCTION FN (x INT) RETURNS INT RETURN x + 100"), 0);
    auto held = hold(second.session.get(), text);
    EXPECT_EQ(read(owner, text), "101/ ");
    // A statement that runs the function keeps it from a drop (-12752), as
    // a prepared statement keeps its table: the held one is closed first,
    // its program left in the cache for the text.
    EXPECT_EQ(CodeOf(owner, "DROP FUNCTION FN"), -12752);
    held->Close();
    second.session->Commit();
    ASSERT_EQ(RunCommitted(owner, {"DROP FUNCTION FN"}), "");
    ASSERT_EQ(Define(owner, "CREATE FUNCTION FN (x INT) RETURNS INT RETURN x + 200"), 0);
    EXPECT_EQ(read(owner, text), "201/ ");
    EXPECT_EQ(read(second.session.get(), text), "201/ ");
  }
  {
    SCOPED_TRACE("two paths of one user");
    const Connection admin2 = Connect(port_);
    ASSERT_EQ(admin2.status, 0);
    ASSERT_EQ(
        RunCommitted(
            admin_.session.get(),
            {"CREATE SCHEMA PV_PA", "CREATE SCHEMA PV_PB", "CREATE TABLE PV_PA.ON_PATH (K INT)",
             "CREATE TABLE PV_PB.ON_PATH (K INT)", "INSERT INTO PV_PA.ON_PATH VALUES (1)",
             "INSERT INTO PV_PB.ON_PATH VALUES (2)", "SET PATH PV_PA"}),
        "");
    ASSERT_EQ(RunCommitted(admin2.session.get(), {"SET PATH PV_PB"}), "");
    const std::string text = "SELECT K FROM ON_PATH";
    auto held = hold(admin_.session.get(), text);
    EXPECT_EQ(read(admin2.session.get(), text), "2/ ");
    EXPECT_EQ(read(admin_.session.get(), text), "1/ ");
    held->Close();
    admin2.session->Logout();
  }
  second.session->Logout();
}

// The routine debugger (97) drives a debugged session's run and reads what
// it computes. Another user can neither join the owner's debug session
// (refused with the privilege error, no log line, the session left to its
// debuggee) nor, having joined none, reach the owner's run by any of the
// debugger's requests; nor debug the owner's routine from a debug session
// of its own: the routine is not its to call, so toggling its breakpoint by
// the routine's number or at the owner's statement plants nothing and tells
// nothing. The administrator may join the owner's session but stops in no
// routine of the owner's; a second session of the owner's ident joins and
// stops in it; a second session of the other user's own ident joins the
// other's.
TEST_F(PrivilegesAndFiles, TheDebuggerReachesNoOtherUsersSessionOrRoutine) {
  client::Session* owner = owner_.session.get();
  client::Session* other = other_.session.get();
  client::Session* admin = admin_.session.get();
  ASSERT_EQ(Define(owner,
                   "CREATE PROCEDURE SECRET_P (IN k INT) MODIFIES SQL DATA\n"
                   "BEGIN\n"
                   "  DECLARE x CHAR(10);\n"
                   "  SELECT V INTO x FROM SECRET WHERE K = k;\n"
                   "  INSERT INTO SECRET VALUES (k + 100, x);\n"
                   "END"),
            0);
  std::string error;
  const auto id = Rows(
      admin, "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = 'SECRET_P'", &error);
  admin->Commit();
  ASSERT_EQ(error, "");
  ASSERT_EQ(id.size(), 1u);
  const int32_t routine = std::stoi(id[0][0]);

  // The owner's session opens a debug session and prepares the CALL.
  const DebugReply open = Debug(owner, {1});
  ASSERT_EQ(open.status, 0);
  ASSERT_EQ(open.words.size(), 4u);
  const int32_t dbs = open.words[3];
  client::Statement call(owner);
  ASSERT_EQ(call.Prepare("CALL SECRET_P(1)"), 0);

  {
    SCOPED_TRACE("joining the owner's session");
    const size_t logged = harbound_test::Count(Log(), "DSDBG2");
    EXPECT_EQ(Debug(other, {2, dbs}).status, kNotAdministrator);
    EXPECT_EQ(harbound_test::Count(Log(), "DSDBG2"), logged) << "a refusal is the client's alone";
    // Joined to nothing, every request that drives a run answers that.
    const std::vector<std::vector<int32_t>> drives = {
        {12, routine}, {101, 1011}, {101, 1014}, {1121}, {1141},
        {1142},        {1143},      {111, 0},    {1152}, {1161, 0}};
    for (const auto& args : drives)
      EXPECT_EQ(Debug(other, args).status, kNoDebugSession) << "sub-command " << args[0];
  }
  {
    // The administrator may join it, but stops only in routines of its
    // own: the owner's routine is refused as another user's would be.
    SCOPED_TRACE("the administrator");
    const Connection admin2 = Connect(port_);
    ASSERT_EQ(admin2.status, 0);
    ASSERT_EQ(Debug(admin2.session.get(), {2, dbs}).status, 0);
    const DebugReply r = Debug(admin2.session.get(), {12, routine});
    EXPECT_EQ(r.status, kNotAdministrator);
    EXPECT_EQ(r.words.size(), 3u);
    admin2.session->Logout();
  }
  // A second session of the owner's ident joins it: the routine's
  // breakpoint toggled on and off names the owner's statement that runs it.
  const Connection owner2 = Connect(port_, kOwner, kPassword);
  ASSERT_EQ(owner2.status, 0);
  ASSERT_EQ(Debug(owner2.session.get(), {2, dbs}).status, 0);
  int32_t stm = 0;
  for (const int32_t expected : {DBG_PLANTED, DBG_REMOVED}) {
    const DebugReply r = Debug(owner2.session.get(), {12, routine});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.words.size(), 7u);
    EXPECT_EQ(r.words[6], expected);
    stm = r.words[4];
  }
  ASSERT_NE(stm, 0);

  {
    SCOPED_TRACE("the other's own debug session");
    const DebugReply mine = Debug(other, {1});
    ASSERT_EQ(mine.status, 0);
    ASSERT_EQ(mine.words.size(), 4u);
    const Connection debugger = Connect(port_, kOther, kPassword);
    ASSERT_EQ(debugger.status, 0);
    EXPECT_EQ(Debug(debugger.session.get(), {2, mine.words[3]}).status, 0) << "one ident";
    client::Statement theirs(other);
    EXPECT_LT(theirs.Prepare("CALL PV_OWNER.SECRET_P(1)"), 0);
    other->Rollback();
    // The owner's routine by its number: not on the tree, the words as sent.
    const DebugReply by_number = Debug(debugger.session.get(), {12, routine});
    EXPECT_EQ(by_number.status, 0);
    EXPECT_EQ(by_number.words, (std::vector<int32_t>{5, 0, 16, 12, routine}));
    // The owner's statement: not of the other's tree.
    for (const std::vector<int32_t>& args :
         {std::vector<int32_t>{1151, stm, 2}, {111, stm}, {1161, stm}})
      EXPECT_EQ(Debug(debugger.session.get(), args).status, kNoDebugSession)
          << "sub-command " << args[0];
    debugger.session->Logout();
  }
  // The owner's CALL runs through, no breakpoint left in it.
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(owner->Commit(), 0);
  EXPECT_EQ(OwnerRows(),
            (std::vector<std::vector<std::string>>{{"1", "hidden"}, {"101", "hidden"}}));
}

// A routine runs with its owner's rights, so a user that may EXECUTE the
// owner's routine may not debug it: debugging its own CALL of its own
// procedure, which calls the owner's, the other user gets the privilege
// refusal for a breakpoint in the owner's routine, and a step into at the
// call passes over the owner's routine (every stop is in the other's own
// procedure or the CALL's statement) and stops on the line behind the
// call. The CALL ends as it would undebugged, the owner's row written
// with the owner's rights.
TEST_F(PrivilegesAndFiles, TheDebuggerStopsOnlyInItsOwnUsersRoutines) {
  client::Session* owner = owner_.session.get();
  client::Session* other = other_.session.get();
  ASSERT_EQ(Define(owner,
                   "CREATE PROCEDURE SECRET_COPY (IN k INT) MODIFIES SQL DATA\n"
                   "BEGIN\n"
                   "  DECLARE x CHAR(10);\n"
                   "  SELECT V INTO x FROM PV_OWNER.SECRET WHERE K = k;\n"
                   "  INSERT INTO PV_OWNER.SECRET VALUES (k + 300, x);\n"
                   "END"),
            0);
  ASSERT_EQ(
      RunCommitted(owner, {"GRANT EXECUTE ON PROCEDURE SECRET_COPY TO PV_OTHER WITH GRANT OPTION"}),
      "");
  ASSERT_EQ(Define(other,
                   "CREATE PROCEDURE MINE_P (IN k INT) MODIFIES SQL DATA\n"
                   "BEGIN\n"
                   "  DECLARE t INT;\n"
                   "  SET t = k;\n"
                   "  CALL PV_OWNER.SECRET_COPY(t);\n"
                   "  SET t = t + 1;\n"
                   "END"),
            0);
  std::string error;
  auto id_of = [&](const std::string& name) {
    const auto id = Rows(
        admin_.session.get(),
        "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = '" + name + "'", &error);
    admin_.session->Commit();
    EXPECT_EQ(error, "");
    EXPECT_EQ(id.size(), 1u) << name;
    return id.size() == 1 ? std::stoi(id[0][0]) : 0;
  };
  const int32_t secret = id_of("SECRET_COPY"), mine = id_of("MINE_P");

  const DebugReply open = Debug(other, {1});
  ASSERT_EQ(open.words.size(), 4u);
  const Connection debugger = Connect(port_, kOther, kPassword);
  ASSERT_EQ(debugger.status, 0);
  client::Session* d = debugger.session.get();
  ASSERT_EQ(Debug(d, {2, open.words[3]}).status, 0);
  client::Statement call(other);
  ASSERT_EQ(call.Prepare("CALL MINE_P(1)"), 0);
  const DebugReply refused = Debug(d, {12, secret});
  EXPECT_EQ(refused.status, kNotAdministrator);
  EXPECT_EQ(refused.words.size(), 3u);
  const DebugReply planted = Debug(d, {12, mine});
  ASSERT_EQ(planted.words.size(), 7u);
  ASSERT_EQ(planted.words[6], DBG_PLANTED);
  const int32_t stm = planted.words[4];

  std::future<int32_t> ran = std::async(std::launch::async, [other, &call] {
    EXPECT_EQ(Debug(other, {1141}).status, 0);
    const int32_t rc = call.Execute();
    EXPECT_EQ(rc == 0 ? other->Commit() : other->Rollback(), 0);
    EXPECT_EQ(Debug(other, {1142}).status, 0);
    return rc;
  });
  const DebugReply stopped = Debug(d, {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  ASSERT_EQ(stopped.words[4], stm);
  // Line by line into every call: each stop is in the other's procedure,
  // until the CALL is done (108: the stopped statement no longer runs).
  int32_t stops = 0;
  bool done = false;
  for (int n = 0; n < 20 && !done; ++n) {
    const DebugReply step = Debug(d, {101, 1012});
    ASSERT_EQ(step.status, 0);
    ASSERT_EQ(step.words.size(), 7u);
    // A stop is in the other's procedure, or in the CALL's own statement
    // once the procedure is done ("DML-program"), never in the owner's.
    if (step.words[4] != stm) {
      const DebugReply named = Debug(d, {13}, 5);
      ASSERT_EQ(named.status, 0) << "a stop in the owner's routine";
      ASSERT_GT(named.words.size(), 5u);
      std::string name(4 * (named.words.size() - 5), '\0');
      std::memcpy(name.data(), &named.words[5], name.size());
      EXPECT_EQ(name.substr(0, name.find('\xFF')), "DML-program");
    }
    const DebugReply state = Debug(d, {108, 0});
    ASSERT_EQ(state.status, 0);
    done = state.words.size() < 4 || state.words[3] != DBG_REPLY_VALUES;
    if (!done) ++stops;
  }
  EXPECT_TRUE(done);
  EXPECT_GE(stops, 3) << "the lines before, at and behind the call";
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(OwnerRows(),
            (std::vector<std::vector<std::string>>{{"1", "hidden"}, {"301", "hidden"}}));
  d->Logout();
}

// A debugger that logs out while its debuggee stands stopped at a
// breakpoint: the logout succeeds and the debuggee's CALL runs to its end,
// and its session goes on.
TEST_F(PrivilegesAndFiles, ADebuggerLoggingOutReleasesItsStoppedDebuggee) {
  client::Session* other = other_.session.get();
  ASSERT_EQ(Define(other,
                   "CREATE PROCEDURE GONE_P (IN k INT) MODIFIES SQL DATA\n"
                   "BEGIN\n"
                   "  DECLARE t INT;\n"
                   "  SET t = k;\n"
                   "  SET t = t + 1;\n"
                   "END"),
            0);
  std::string error;
  const auto id =
      Rows(admin_.session.get(),
           "SELECT ROUTINE_ID FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME = 'GONE_P'", &error);
  admin_.session->Commit();
  ASSERT_EQ(id.size(), 1u) << error;
  const DebugReply open = Debug(other, {1});
  ASSERT_EQ(open.words.size(), 4u);
  Connection debugger = Connect(port_, kOther, kPassword);
  ASSERT_EQ(debugger.status, 0);
  client::Session* d = debugger.session.get();
  ASSERT_EQ(Debug(d, {2, open.words[3]}).status, 0);
  client::Statement call(other);
  ASSERT_EQ(call.Prepare("CALL GONE_P(1)"), 0);
  const DebugReply planted = Debug(d, {12, std::stoi(id[0][0])});
  ASSERT_EQ(planted.words.size(), 7u);
  ASSERT_EQ(planted.words[6], DBG_PLANTED);
  std::future<int32_t> ran = std::async(std::launch::async, [other, &call] {
    EXPECT_EQ(Debug(other, {1141}).status, 0);
    const int32_t rc = call.Execute();
    EXPECT_EQ(rc == 0 ? other->Commit() : other->Rollback(), 0);
    return rc;
  });
  const DebugReply stopped = Debug(d, {101, 1011});
  ASSERT_EQ(stopped.words.size(), 7u);
  EXPECT_EQ(stopped.words[4], planted.words[4]);
  EXPECT_EQ(d->Logout(), 0);
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the debuggee waits on a debugger that is gone";
  EXPECT_EQ(ran.get(), 0);
  // The debuggee's session goes on.
  EXPECT_EQ(call.Execute(), 0);
  EXPECT_EQ(other->Commit(), 0);
}

// An ident's scrambled password is the administrator's alone to read:
// every other user reads the rest of SYSTEM.IDENTS as before, but a
// statement that names the password column, or takes it with "*", is
// refused by every road a statement takes (a query, a view, a routine, a
// text another session holds compiled); the administrator reads it.
TEST_F(PrivilegesAndFiles, AnIdentsPasswordIsTheAdministratorsAlone) {
  client::Session* other = other_.session.get();
  std::string error;
  EXPECT_EQ(
      Rows(other, "SELECT IDENT_NAME, IDENT_TYPE FROM SYSTEM.IDENTS WHERE IDENT_NAME = 'SYSADM'",
           &error),
      (std::vector<std::vector<std::string>>{{"SYSADM", "USER"}}));
  EXPECT_EQ(error, "");
  const std::string held = "SELECT IDENT_NAME, PASSWORD FROM SYSTEM.IDENTS";
  client::Statement admins(admin_.session.get());
  ASSERT_EQ(admins.Prepare(held), 0) << "the administrator reads the password";
  for (const std::string& sql : {
           held,
           std::string("SELECT * FROM SYSTEM.IDENTS"),
           std::string("SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE PASSWORD IS NOT NULL"),
           std::string("SELECT I.IDENT_NAME FROM SYSTEM.IDENTS I, MINE M WHERE I.PASSWORD = "
                       "I.PASSWORD"),
           std::string("INSERT INTO MINE (K) SELECT COUNT(*) FROM SYSTEM.IDENTS GROUP BY PASSWORD"),
           std::string("CREATE VIEW PEEK_PASSWORD AS SELECT PASSWORD FROM SYSTEM.IDENTS"),
       })
    EXPECT_EQ(CodeOf(other, sql), kNoPrivilege) << sql;
  EXPECT_LT(Define(other,
                   "CREATE FUNCTION PEEK_FN () RETURNS INT READS SQL DATA\n"
                   "BEGIN\n"
                   "  DECLARE n INT;\n"
                   "  SELECT COUNT(*) INTO n FROM SYSTEM.IDENTS WHERE PASSWORD IS NOT NULL;\n"
                   "  RETURN n;\n"
                   "END"),
            0);
  // The record interface's open (19) of SYSTEM.IDENTS would hand out
  // whole records, the password among them: refused in each mode.
  for (const int32_t mode : {1, 2, 3}) {
    client::Message m(19, 21 + 200);
    m.SetWord(6, other->usr());
    m.SetWord(10, mode);
    const std::string name = "SYSTEM.IDENTS";
    m.SetText(12, name + std::string(38 - name.size(), ' '));
    m.SetWord(24, 200);
    ASSERT_EQ(other->Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), kNoRecordPrivilege) << "mode " << mode;
  }
  admins.Close();
  admin_.session->Commit();
  EXPECT_EQ(Rows(admin_.session.get(),
                 "SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE PASSWORD IS NOT NULL AND IDENT_NAME = "
                 "'SYSADM'",
                 &error),
            (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(error, "");
}

// The log stream reads every logged row of every table, the catalog's
// rows with their passwords among them: only the administrator opens a
// scan (78) or reads one (107, 108); another user gets the refusal of the
// administrator's requests, whatever scan handle it names.
TEST_F(PrivilegesAndFiles, TheLogStreamIsTheAdministratorsAlone) {
  constexpr int32_t kNotTheAdministrator = -12506;
  auto open = [](client::Session* s) {
    client::Message m(78, 5);
    m.SetWord(3, 1);
    m.SetWord(4, s->usr());
    EXPECT_EQ(s->Exchange(&m), 0);
    return std::pair<int32_t, int32_t>{m.Word(3), m.Word(5)};
  };
  auto read = [](client::Session* s, int32_t code, int32_t scan) {
    client::Message m(code, 200);
    m.SetWord(4, s->usr());
    m.SetWord(5, scan);
    m.SetWord(8, 195);
    EXPECT_EQ(s->Exchange(&m), 0);
    return m.Word(3);
  };
  const auto admins = open(admin_.session.get());
  ASSERT_EQ(admins.first, 0);
  EXPECT_GE(read(admin_.session.get(), 107, admins.second), 0);
  client::Session* other = other_.session.get();
  EXPECT_EQ(open(other).first, kNotTheAdministrator);
  for (const int32_t code : {107, 108}) {
    EXPECT_EQ(read(other, code, 0), kNotTheAdministrator) << code;
    EXPECT_EQ(read(other, code, admins.second), kNotTheAdministrator) << code;
  }
}

// A client whose login was refused, on the connection it keeps, asks the
// server information request (70) with no session: the server's own facts
// (its version, its product) are answered, and every kind that names a
// table, column, ident or databank, or reads a session, is refused as a
// request without a session is.
TEST_F(PrivilegesAndFiles, AClientThatNeverLoggedInLearnsNoNames) {
  constexpr int32_t kNoSession = -19039, kNoSessionOfTheChannel = -19041;
  std::string error;
  const auto ids = Rows(admin_.session.get(),
                        "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'PV_OWNER' AND "
                        "OBJECT_NAME = 'SECRET'",
                        &error);
  ASSERT_EQ(ids.size(), 1u) << error;
  const int32_t secret = std::stoi(ids[0][0]);
  const Connection refused = Connect(port_, kOther, "notmine");
  ASSERT_NE(refused.status, 0);
  ASSERT_EQ(refused.session->usr(), 0);
  auto ask = [&](int32_t kind, int32_t word5, int32_t word6, const std::string& text) {
    client::Message m = client::ServerInformationRequest(0, kind, 80, 0, text);
    m.SetWord(5, word5);
    m.SetWord(6, word6);
    if (!text.empty()) m.SetWord(8, static_cast<int32_t>(text.size()));
    EXPECT_EQ(refused.session->Exchange(&m), 0) << "kind " << kind;
    return m;
  };
  struct Case {
    int32_t kind, word5, word6;
    std::string text;
  };
  const std::vector<Case> naming = {{11, secret, 0, ""},  {12, secret, 0, ""}, {13, secret, 1, ""},
                                    {14, secret, 0, ""},  {20, secret, 0, ""}, {24, secret, 0, ""},
                                    {21, 0, 0, "USERDB"}, {2, 0, 0, ""},       {19, 0, 0, ""},
                                    {23, 0, 0, ""},       {28, 0, 0, ""},      {29, 0, 0, ""}};
  for (const Case& c : naming) {
    const client::Message m = ask(c.kind, c.word5, c.word6, c.text);
    EXPECT_EQ(m.Word(3), kNoSession) << "kind " << c.kind;
    const std::string reply(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
    EXPECT_EQ(reply.find("SECRET"), std::string::npos) << "kind " << c.kind;
  }
  for (const int32_t kind : {1, 25}) {
    const client::Message m = ask(kind, 0, 0, "");
    EXPECT_EQ(m.Word(3), 0) << "kind " << kind;
    EXPECT_GT(m.Word(8), 0) << "kind " << kind;
  }
  // The record interface's look-up of an open databank (15) names it by
  // its logical id, and names no session: it answers a logged-in channel
  // only.
  const auto databank =
      Rows(admin_.session.get(),
           "SELECT LOGICAL_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'USERDB'", &error);
  ASSERT_EQ(databank.size(), 1u) << error;
  auto find_databank = [&](client::Session* s) {
    client::Message m(15, 12);
    m.SetWord(4, std::stoi(databank[0][0]));
    EXPECT_EQ(s->Exchange(&m), 0);
    return m;
  };
  const client::Message unnamed = find_databank(refused.session.get());
  EXPECT_EQ(unnamed.Word(3), kNoSessionOfTheChannel);
  // Every request code from that connection: each one that needs a session
  // is refused as a request without one, and no reply of the others names
  // an object, a column or a databank of the database.
  const std::set<int32_t> without_session = {1,  8,  11, 35, 36, 43, 46, 53, 59, 70, 71, 75,
                                             77, 79, 80, 81, 82, 83, 84, 89, 90, 91, 92, 94};
  for (int32_t code = 1; code <= 119; ++code) {
    if (code == 40 || code == 86 || code == 95) continue;  // the logins themselves
    client::Message m(code, 128);
    ASSERT_EQ(refused.session->Exchange(&m), 0) << "code " << code;
    if (!without_session.contains(code)) {
      EXPECT_EQ(m.Word(3), kNoSessionOfTheChannel) << "code " << code;
    }
    const std::string reply(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
    for (const char* name : {"SECRET", "USERDB", "PV_OWNER", "SYSADM"})
      EXPECT_EQ(reply.find(name), std::string::npos) << "code " << code << " named " << name;
  }
  // The same connection logs in afterwards and asks as a session.
  ASSERT_EQ(refused.session->Connect(kDb, kOther, kPassword), 0);
  client::Message named = client::ServerInformationRequest(refused.session->usr(), 12, 80);
  named.SetWord(5, secret);
  ASSERT_EQ(refused.session->Exchange(&named), 0);
  EXPECT_EQ(named.Word(3), 0);
  EXPECT_EQ(named.Text(9, named.Word(8)), "SECRET");
  const client::Message found = find_databank(refused.session.get());
  EXPECT_EQ(found.Word(3), 0);
  EXPECT_EQ(found.Text(7, 6), "USERDB");
  refused.session->Logout();
}

// A statement that draws a value of another user's sequence, or reads its
// current one, needs the sequence's privilege as a column default naming
// it does: a query, an insert, an update and a routine of the other user
// are refused, and the owner's numbering goes on where it was; granted
// USAGE, the other user draws the next value.
TEST_F(PrivilegesAndFiles, ASequenceGivesValuesOnlyToItsPrivilegeHolders) {
  client::Session* other = other_.session.get();
  const std::string q = std::string(kOwner) + ".SECRET_SEQ";
  for (const std::string& sql : {
           "SELECT NEXT_VALUE OF " + q + " FROM MINE",
           "SELECT CURRENT_VALUE OF " + q + " FROM MINE",
           "INSERT INTO MINE (K) VALUES (NEXT_VALUE OF " + q + ")",
           "UPDATE MINE SET K = NEXT_VALUE OF " + q,
       })
    EXPECT_EQ(CodeOf(other, sql), kNoPrivilege) << sql;
  EXPECT_LT(Define(other,
                   "CREATE PROCEDURE DRAW_P () MODIFIES SQL DATA\n"
                   "BEGIN\n"
                   "  INSERT INTO MINE (K) VALUES (NEXT_VALUE OF " +
                       q +
                       ");\n"
                       "END"),
            0);
  std::string error;
  ASSERT_EQ(
      RunCommitted(owner_.session.get(), {"CREATE TABLE DRAWN (K INT)",
                                          "INSERT INTO DRAWN VALUES (NEXT_VALUE OF SECRET_SEQ)"}),
      "");
  EXPECT_EQ(Rows(owner_.session.get(), "SELECT K FROM DRAWN", &error),
            (std::vector<std::vector<std::string>>{{"7"}}));
  ASSERT_EQ(RunCommitted(owner_.session.get(),
                         {std::string("GRANT USAGE ON SEQUENCE SECRET_SEQ TO ") + kOther}),
            "");
  ASSERT_EQ(RunCommitted(other, {"INSERT INTO MINE (K) VALUES (NEXT_VALUE OF " + q + ")"}), "");
  EXPECT_EQ(Rows(other, "SELECT K FROM MINE", &error),
            (std::vector<std::vector<std::string>>{{"8"}}));
  EXPECT_EQ(error, "");
}

// --- What anyone who reaches the port can do -------------------------------

// A TCP/IP connection of this test's own, without the client library: it
// sends what the test says, as much as the test says.
class RawConnection {
 public:
  explicit RawConnection(int32_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(const std::vector<uint8_t>& bytes, size_t count) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), count, MSG_NOSIGNAL) == ssize_t(count);
  }
  // One reply framed by its first word (big-endian for the handshake's):
  // empty when the connection closed or nothing came within `limit`.
  std::vector<uint8_t> Reply(bool handshake, std::chrono::milliseconds limit) {
    std::vector<uint8_t> bytes(4);
    if (!Read(bytes.data(), 4, limit)) return {};
    const uint32_t length = handshake ? load_be32(bytes.data()) : load_le32(bytes.data());
    if (length < 4 || length > 1000000) return {};
    bytes.resize(length);
    if (!Read(bytes.data() + 4, length - 4, limit)) return {};
    return bytes;
  }
  // Whether the server ended the connection (an end of stream or a reset)
  // within `limit`; bytes that come meanwhile are read and dropped.
  bool EndedWithin(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (fd_ >= 0 && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char drop[256];
      if (recv(fd_, drop, sizeof drop, 0) <= 0) return true;
    }
    return false;
  }
  // The handshake sent and its reply's result word (1 without a reply).
  int32_t Handshake() {
    const std::vector<uint8_t> hello =
        client::EncodeHandshake(kDb, client::kClientLowLevel, client::kClientHighLevel);
    if (!Send(hello, hello.size())) return 1;
    const std::vector<uint8_t> reply = Reply(true, std::chrono::seconds(20));
    client::HandshakeReply decoded;
    return client::DecodeHandshake(reply, &decoded) ? decoded.result : 1;
  }

 private:
  bool Read(uint8_t* into, size_t count, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    size_t got = 0;
    while (got < count && fd_ >= 0 && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = recv(fd_, into + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return got == count;
  }
  int fd_ = -1;
};

class Connections : public SystemServer {
 protected:
  void Start(const std::string& lines) {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort(lines));
    server_ = StartServer();
    ASSERT_GT(server_, 0);
  }
  void TearDown() override {
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  // A login, tried for a while: the channels come free as the server
  // closes the connections that held them.
  Connection LoginSoon() {
    Connection c = Connect(port_);
    for (int n = 0; n < 100 && c.status != 0; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c = Connect(port_);
    }
    return c;
  }
  pid_t server_ = -1;
};

// Connections that never log in are closed once LoginTimeout (here 1 s)
// has passed since their accept: silent ones, one that sent half a
// handshake, one that sent a whole handshake and no login, one whose login
// was refused; so is a logged-in client's request sent in part and never
// finished. More of them than the server has channels hold none for good:
// a logged-in client's session, idle meanwhile, goes on, and a client that
// comes after them logs in.
TEST_F(Connections, ThoseThatNeverLogInAreClosed) {
  ASSERT_NO_FATAL_FAILURE(Start("LoginTimeout=dword:1\nUsers=dword:8\n"));
  const Connection idle = Connect(port_);
  ASSERT_EQ(idle.status, 0);
  RawConnection half(port_), no_login(port_), refused(port_), half_request(port_);
  const std::vector<uint8_t> hello =
      client::EncodeHandshake(kDb, client::kClientLowLevel, client::kClientHighLevel);
  ASSERT_TRUE(half.Send(hello, 20));
  EXPECT_EQ(no_login.Handshake(), 0);
  EXPECT_EQ(refused.Handshake(), 0);
  client::Message wrong = client::ConnectRequest(client::ConnectOptions{}.code, kAdmin, "notmine",
                                                 client::ConnectOptions{}.mode);
  EXPECT_TRUE(refused.Send(wrong.bytes(), wrong.bytes().size()));
  EXPECT_FALSE(refused.Reply(false, std::chrono::seconds(20)).empty());
  ASSERT_EQ(half_request.Handshake(), 0);
  client::Message login = client::ConnectRequest(client::ConnectOptions{}.code, kAdmin,
                                                 kAdminPassword, client::ConnectOptions{}.mode);
  ASSERT_TRUE(half_request.Send(login.bytes(), login.bytes().size()));
  const std::vector<uint8_t> logged = half_request.Reply(false, std::chrono::seconds(20));
  ASSERT_GE(logged.size(), 16u);
  ASSERT_EQ(static_cast<int32_t>(load_le32(logged.data() + 8)), 0) << "the login";
  client::Message begun(56, 64);
  begun.SetWord(4, static_cast<int32_t>(load_le32(logged.data() + 12)));
  ASSERT_TRUE(half_request.Send(begun.bytes(), 24));
  // More connections than the server has channels left, sending nothing.
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 30; ++i) silent.push_back(std::make_unique<RawConnection>(port_));

  const auto limit = std::chrono::seconds(30);
  for (size_t i = 0; i < silent.size(); ++i)
    EXPECT_TRUE(silent[i]->EndedWithin(limit)) << "silent connection " << i;
  EXPECT_TRUE(half.EndedWithin(limit)) << "half a handshake";
  EXPECT_TRUE(no_login.EndedWithin(limit)) << "a handshake and no login";
  EXPECT_TRUE(refused.EndedWithin(limit)) << "a refused login";
  EXPECT_TRUE(half_request.EndedWithin(limit)) << "a request sent in part";
  std::string error;
  EXPECT_EQ(
      Rows(idle.session.get(), "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_ID < 0", &error),
      (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(error, "");
  const Connection after = LoginSoon();
  EXPECT_EQ(after.status, 0);
  for (const Connection* c : {&idle, &after})
    if (c->session) c->session->Logout();
}

// A client that logged in and then logged out holds no session: its
// connection is closed within the login deadline as one that never logged
// in would be, while a logged-in one stays.
TEST_F(Connections, OneThatLoggedOutIsClosedLikeOneThatNeverLoggedIn) {
  ASSERT_NO_FATAL_FAILURE(Start("LoginTimeout=dword:1\nUsers=dword:8\n"));
  const Connection idle = Connect(port_);
  ASSERT_EQ(idle.status, 0);
  RawConnection left(port_);
  ASSERT_EQ(left.Handshake(), 0);
  client::Message login = client::ConnectRequest(client::ConnectOptions{}.code, kAdmin,
                                                 kAdminPassword, client::ConnectOptions{}.mode);
  ASSERT_TRUE(left.Send(login.bytes(), login.bytes().size()));
  const std::vector<uint8_t> logged = left.Reply(false, std::chrono::seconds(20));
  ASSERT_GE(logged.size(), 16u);
  ASSERT_EQ(static_cast<int32_t>(load_le32(logged.data() + 8)), 0) << "the login";
  client::Message logout = client::SessionRequest(
      client::kCodeLogout, static_cast<int32_t>(load_le32(logged.data() + 12)), 0);
  ASSERT_TRUE(left.Send(logout.bytes(), logout.bytes().size()));
  const std::vector<uint8_t> ended = left.Reply(false, std::chrono::seconds(20));
  ASSERT_GE(ended.size(), 12u);
  EXPECT_GE(static_cast<int32_t>(load_le32(ended.data() + 8)), 0) << "the logout";
  EXPECT_TRUE(left.EndedWithin(std::chrono::seconds(30))) << "a logged-out connection";
  std::string error;
  EXPECT_EQ(
      Rows(idle.session.get(), "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_ID < 0", &error),
      (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(error, "");
  if (idle.session) idle.session->Logout();
}

// A burst of connections past the server's channels, each sending its
// handshake and waiting for the reply: every one is answered at once,
// either taken (0) or refused with the system's "no free channel", none
// left to the client's own time limit (the login deadline at its default,
// the taken ones keep their channels meanwhile).
TEST_F(Connections, OnePastTheLastChannelIsRefusedAtOnce) {
  constexpr int32_t kNoFreeChannel = -21024;
  ASSERT_NO_FATAL_FAILURE(Start("Users=dword:8\n"));
  std::vector<std::unique_ptr<RawConnection>> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(std::make_unique<RawConnection>(port_));
  int32_t taken = 0, refused = 0;
  std::string other;
  for (auto& c : burst) {
    const int32_t result = c->Handshake();
    if (result == 0)
      ++taken;
    else if (result == kNoFreeChannel)
      ++refused;
    else
      other += std::to_string(result) + " ";
  }
  EXPECT_EQ(other, "") << "connections answered neither taken nor refused";
  EXPECT_GT(taken, 0);
  EXPECT_GT(refused, 0);
  burst.clear();
  const Connection admin = LoginSoon();
  EXPECT_EQ(admin.status, 0);
  if (admin.session) admin.session->Logout();
}

// A port given with leading zeros is that port, not a service name looked
// up: the server starts and listens on it.
TEST_F(Connections, APortWithLeadingZerosIsThatPort) {
  port_ = harbound_test::FreeLoopbackPort();
  ASSERT_NE(port_, 0);
  Create("TCPPort=sz:00" + std::to_string(port_) + "\n");
  server_ = StartServer();
  ASSERT_GT(server_, 0) << Output();
  const Connection admin = Connect(port_);
  EXPECT_EQ(admin.status, 0);
  if (admin.session) admin.session->Logout();
}

// A hang-up and a quit stop the server cleanly, as SIGTERM does: it ends
// with status 0 and the next start finds what was committed.
TEST_F(Connections, AHangUpAndAQuitStopTheServerCleanly) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  for (const int sig : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string table = "T" + std::to_string(sig);
    {
      const Connection admin = Connect(port_);
      ASSERT_EQ(admin.status, 0);
      ASSERT_EQ(RunCommitted(admin.session.get(), {"CREATE TABLE " + table + " (K INT)"}), "");
      admin.session->Logout();
    }
    kill(server_, sig);
    EXPECT_EQ(ExitStatus(server_), 0) << Output();
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    const Connection admin = Connect(port_);
    ASSERT_EQ(admin.status, 0);
    std::string error;
    EXPECT_EQ(Rows(admin.session.get(), "SELECT COUNT(*) FROM " + table, &error),
              (std::vector<std::vector<std::string>>{{"0"}}));
    admin.session->Logout();
  }
}

// The registry's TCPAddress keeps the server to one address: bound to the
// loopback address 127.0.0.1 it answers there and not on 127.0.0.2 (this
// machine too); a text that is no address fails the start.
TEST_F(Connections, TheServerListensOnTheAddressItIsGiven) {
  ASSERT_NO_FATAL_FAILURE(Start("TCPAddress=sz:127.0.0.1\n"));
  const Connection admin = Connect(port_);
  EXPECT_EQ(admin.status, 0);
  if (admin.session) admin.session->Logout();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  StopServer(server_);
  server_ = -1;
  registry_.Database(kDb, "TCPAddress=sz:not an address\n");
  const pid_t failed = Harbound({kDb});
  EXPECT_NE(ExitStatus(failed), 0);
}

// --- Another user of the machine ---------------------------------------------

// What another OS user tries, in a process of this program run as that
// user: to read or write each path of HB_OS_PATHS (one a line), to connect
// to each socket among them, to log in over the local channel
// (HB_OS_SHM_ID), and to log in over TCP/IP (HB_OS_PORT) with a wrong and
// with the right password. One line each on its output.
TEST(OtherOsUserProbe, Attempts) {
  if (Env("HB_OS_PORT").empty()) GTEST_SKIP() << "a process of PrivilegesAndFiles";
  std::istringstream paths(Env("HB_OS_PATHS"));
  for (std::string path; std::getline(paths, path);) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      std::printf("stat %s %s\n", path.c_str(), std::strerror(errno));
      continue;
    }
    if (S_ISSOCK(st.st_mode)) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      const int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      std::printf("connect %s %s\n", path.c_str(), rc == 0 ? "OK" : std::strerror(errno));
      close(fd);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
      std::printf("list %s %s\n", path.c_str(), fd >= 0 ? "OK" : std::strerror(errno));
      if (fd >= 0) close(fd);
      continue;
    }
    for (const int mode : {O_RDONLY, O_WRONLY}) {
      const int fd = open(path.c_str(), mode);
      std::printf("%s %s %s\n", mode == O_RDONLY ? "read" : "write", path.c_str(),
                  fd >= 0 ? "OK" : std::strerror(errno));
      if (fd >= 0) close(fd);
    }
  }
  const int32_t port = std::atoi(Env("HB_OS_PORT").c_str());
  const std::string ident = Env("HB_OS_IDENT"), password = Env("HB_OS_PASSWORD");
  const Connection local =
      OpenLocal(std::atoi(Env("HB_OS_SHM_ID").c_str()), kDb, ident, password, 10000);
  std::printf("local login %d\n", local.status);
  std::printf("wrong login %d\n", Connect(port, ident, "notmine").status);
  Connection right = Connect(port, ident, password);
  std::printf("right login %d\n", right.status);
  if (right.status == 0) {
    std::string error;
    const auto rows = Rows(right.session.get(), "SELECT COUNT(*) FROM MINE", &error);
    std::printf("query %s\n",
                error.empty() && rows.size() == 1 ? rows[0][0].c_str() : error.c_str());
    right.session->Logout();
  }
  std::fflush(stdout);
}

// Another user of the machine (nobody) reaches the server only through the
// login: no file of the home, no file, socket or directory of the run
// directory and no shared-memory object is open to it (the directories
// above them opened to all, so that their own modes are what refuses), so
// the local channel and the sockets are closed to it too; over TCP/IP a
// wrong password is refused and the right one logs in.
TEST_F(PrivilegesAndFiles, AnotherUserOfTheMachineGetsInOnlyThroughTheLogin) {
  if (getuid() != 0) GTEST_SKIP() << "needs root, to run a process as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  fs::permissions(registry_.dir(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  std::string paths;
  size_t files = 0;
  for (const fs::path& p : ServerPaths()) {
    if (p == Home() / "ZAVOR.LOG" || fs::is_regular_file(p)) ++files;
    paths += p.string() + "\n";
  }
  EXPECT_GT(files, 5u);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  // The probe runs this program as nobody: a build under a folder only its
  // owner may enter (a clone made by mktemp -d) cannot be run that way.
  const pid_t probe = fork();
  if (probe == 0) {
    _exit(setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0 && access(self, X_OK) == 0
              ? 0
              : 1);
  }
  int probe_status = 0;
  ASSERT_EQ(waitpid(probe, &probe_status, 0), probe);
  if (!WIFEXITED(probe_status) || WEXITSTATUS(probe_status) != 0) {
    GTEST_SKIP() << "the account nobody cannot run " << self
                 << ": a folder above the build is closed to other accounts";
  }
  const fs::path out = registry_.dir() / "other_user.out";
  const pid_t pid = Spawn(
      "/usr/sbin/runuser", {"-u", "nobody", "--", self, "--gtest_filter=OtherOsUserProbe.Attempts"},
      {"HB_OS_PORT=" + std::to_string(port_), "HB_OS_PATHS=" + paths,
       "HB_OS_SHM_ID=" + std::to_string(ReadSharedMemoryId(kDb)),
       std::string("HB_OS_IDENT=") + kOther, std::string("HB_OS_PASSWORD=") + kPassword});
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  const std::string said = Output();
  // Every attempt on a path was refused.
  size_t refused = 0;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("read ", 0) == 0 || line.rfind("write ", 0) == 0 ||
        line.rfind("connect ", 0) == 0 || line.rfind("list ", 0) == 0 ||
        line.rfind("stat ", 0) == 0) {
      EXPECT_EQ(line.find(" OK"), std::string::npos) << line;
      ++refused;
    }
  }
  EXPECT_GT(refused, files) << said;
  EXPECT_EQ(said.find("local login 0\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("wrong login 0\n"), std::string::npos) << said;
  EXPECT_NE(said.find("right login 0\n"), std::string::npos) << said;
  EXPECT_NE(said.find("query 0\n"), std::string::npos) << said;
}

TEST_F(PrivilegesAndFiles, WrongPasswordsAndTheFilesOfARunningServer) {
  {
    SCOPED_TRACE("passwords");
    WrongPasswordsAreRefusedAlike();
  }
  {
    SCOPED_TRACE("files");
    FilesAreTheOwnersAlone();
  }
}

// Another account of the machine makes, before the server starts, every
// shared-memory name of the local storage a start of the database would
// try (its objects for 64 ids). The server starts all the same (under an
// id nobody could have guessed, stored where clients read it), its local
// clients, its TCP/IP clients and its control program find it, and the
// squatted names stay the other account's. (The control area's names:
// server/tests/control_area_test.cc, under a database name of its own.)
TEST_F(Connections, AnotherAccountCannotKeepTheServerFromStarting) {
  if (getuid() != 0) GTEST_SKIP() << "needs root, to make names as another user";
  const int32_t id = harbound_test::FreshSharedMemoryId();
  port_ = harbound_test::FreeLoopbackPort();
  Create("TCPPort=sz:" + std::to_string(port_) + "\nSharedMemoryId=dword:" + std::to_string(id) +
         "\n");
  std::vector<std::string> names;
  for (int32_t n = 0; n < 64; ++n) {
    for (const char* pattern :
         {local::kCommShmemName, local::kCommMutexName, local::kCommResponseEventName})
      names.push_back(local::ObjectName(pattern, kDb, id + n));
  }
  // Names a server of another test holds now are held already; the others
  // are made by nobody (and removed again by this test, whatever happens).
  std::string touch = "/usr/sbin/runuser -u nobody -- /bin/sh -c 'for f in";
  for (const std::string& name : names) touch += " /dev/shm/" + name;
  touch += "; do [ -e \"$f\" ] || touch \"$f\"; done'";
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  auto squatted = [&] {
    std::vector<std::string> made;
    for (const std::string& name : names) {
      struct stat st {};
      if (stat(("/dev/shm/" + name).c_str(), &st) == 0 && st.st_uid == nobody) made.push_back(name);
    }
    return made;
  };
  struct Unsquat {
    std::function<std::vector<std::string>()> made;
    ~Unsquat() {
      for (const std::string& name : made()) unlink(("/dev/shm/" + name).c_str());
    }
  } unsquat{squatted};
  ASSERT_EQ(std::system(touch.c_str()), 0);
  const std::vector<std::string> made = squatted();
  EXPECT_GT(made.size(), names.size() / 2);
  server_ = StartServer();
  ASSERT_GT(server_, 0) << Output();
  const Connection local =
      OpenLocal(ReadSharedMemoryId(kDb), kDb, kAdmin, kAdminPassword, kTcpTestTimeoutMs);
  EXPECT_EQ(local.status, 0);
  if (local.session) local.session->Logout();
  const Connection tcp = Connect(port_);
  EXPECT_EQ(tcp.status, 0);
  if (tcp.session) tcp.session->Logout();
  const std::string command = std::string(HBCTL_PROGRAM) + " " + kDb + " dump 15 >" +
                              (registry_.dir() / "hbctl.out").string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << harbound_test::ReadFile(registry_.dir() / "hbctl.out");
  EXPECT_EQ(squatted(), made) << "the other account's names are its own still";
}

}  // namespace
