// The shared control area of a real harbound, as other processes reach it:
// Python reads its words, and hbctl, the operator's requester, stops the
// server, switches logins, cancels a connection, asks for a dump and the
// no-users notice, and aborts it. A stop leaves none of the area's objects;
// a killed server's are gone once the next one starts.
#include "server/control_area.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "client/control_layout.h"
#include "client/one_shot.h"
#include "client/session.h"
#include "client/tcp_transport.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"

namespace harbound_test {
namespace {

struct Ran {
  int status = -1;
  std::string out;
};

class ControlAreaTest : public HarboundProgram {
 protected:
  void TearDown() override {
    HarboundProgram::TearDown();
    if (area_ != nullptr) munmap(area_, zcs::kBytes);
  }
  // DEMO started listening on a free loopback port.
  pid_t Start(const std::string& extra = "") {
    port_ = FreeLoopbackPort();
    Create("TCPPort=sz:" + std::to_string(port_) + "\n" + extra);
    const pid_t pid = Harbound({kDb});
    EXPECT_TRUE(WaitStarted(++starts_)) << Output();
    return pid;
  }
  fs::path RunDir() const { return registry_.dir() / "run"; }
  // The area's name as the server noted it in the run directory.
  std::string AreaName() const {
    std::string name = ReadFile(RunDir() / (std::string(kDb) + ".zcs"));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  // The area mapped as a requester maps it (kept after the server ends).
  void MapArea() {
    const int fd = shm_open(("/" + AreaName()).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0) << AreaName();
    void* at = mmap(nullptr, zcs::kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(at, MAP_FAILED);
    area_ = static_cast<int32_t*>(at);
  }
  int32_t Word(int32_t n) const { return std::atomic_ref<int32_t>(area_[n]).load(); }
  // Rings the area's request event, as a requester does after writing its
  // request word.
  void SignalRequest() const {
    void* event = local::MapObject(zcs::RequestEventName(AreaName()), sizeof(int32_t));
    ASSERT_NE(event, nullptr);
    local::EventSet(static_cast<int32_t*>(event));
    munmap(event, sizeof(int32_t));
  }
  // hbctl run to its end: its exit status and output.
  Ran Hbctl(const std::vector<std::string>& args) {
    const fs::path out = registry_.dir() / "hbctl.out";
    fs::remove(out);
    std::string command = std::string(HBCTL_PROGRAM) + " " + kDb;
    for (const std::string& a : args) command += " " + a;
    command += " >" + out.string() + " 2>&1";
    Ran ran;
    const int status = std::system(command.c_str());
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = ReadFile(out);
    return ran;
  }
  std::unique_ptr<client::Session> Login(client::TcpTransport* transport, int32_t* rc) {
    *rc = transport->Open("127.0.0.1", port_, 20000);
    auto session = std::make_unique<client::Session>(transport);
    if (*rc == 0) *rc = session->Connect(kDb, "SYSADM", "secret");
    return session;
  }
  // The channel id of the one connection: the id whose cancel succeeds
  // (channel c, generation g, id g x 16384 + c). 0 when none did.
  int32_t CancelTheConnection(int32_t* refused) {
    for (int32_t g = 1; g <= 4; ++g)
      for (int32_t c = 1; c <= 64; ++c) {
        const int32_t id = g * 16384 + c;
        const Ran ran = Hbctl({"cancel", std::to_string(id)});
        if (ran.status == 0) return id;
        EXPECT_NE(ran.out.find("Cancel result: -21123"), std::string::npos) << ran.out;
        ++*refused;
      }
    return 0;
  }
  // True while the object `area` names server `pid` (shared memory names
  // are the machine's: a server of another test may take the name once it
  // is free).
  static bool Holds(const std::string& area, pid_t pid) {
    const int fd = shm_open(("/" + area).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    int32_t holder = 0;
    if (pread(fd, &holder, sizeof holder, 4 * zcs::kProcessId) != sizeof holder) holder = 0;
    close(fd);
    return holder == pid;
  }
  // An area of DEMO held by `pid` under the first free name (servers of
  // other tests on the machine may hold the first names): its name, "" when
  // none could be made.
  static std::string MakeArea(int32_t pid) {
    for (int32_t n = 0; n < 32; ++n) {
      const std::string name = zcs::AreaName(kDb, n);
      const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0) continue;
      const bool made = ftruncate(fd, zcs::kBytes) == 0 &&
                        pwrite(fd, &pid, sizeof pid, 4 * zcs::kProcessId) == sizeof pid;
      close(fd);
      if (made) return name;
      shm_unlink(("/" + name).c_str());
      return "";
    }
    return "";
  }
  // What server `pid` left: its area and request event, the database's
  // object list and "<DB>.zcs".
  std::vector<std::string> Left(const std::string& area, pid_t pid) const {
    std::vector<std::string> left;
    if (Holds(area, pid)) {
      left.push_back(area);
      if (fs::exists("/dev/shm/" + zcs::RequestEventName(area)))
        left.push_back(zcs::RequestEventName(area));
    }
    const std::string listed = ReadFile(RunDir() / (std::string(kDb) + ".objects"));
    if (!listed.empty()) left.push_back("listed: " + listed);
    if (fs::exists(RunDir() / (std::string(kDb) + ".zcs"))) left.push_back("DEMO.zcs");
    return left;
  }

  int port_ = 0;
  size_t starts_ = 0;
  int32_t* area_ = nullptr;
};

// Python reads the running server's area: "ZCS V821 area", word 32 2000,
// word 30 120, state 2, the server's pid, mode 0600. hbctl's stop prints
// the stop's lines ("STOPPED" among them) and then its answer; the server
// ends with 0 and leaves nothing of the area, nor hbctl its response event.
TEST_F(ControlAreaTest, PythonReadsTheAreaAndTheRequesterStopsTheServer) {
  const pid_t pid = Start();
  const std::string name = AreaName();
  ASSERT_EQ(name.rfind("ZAVOR8-ZCS-DEMO", 0), 0u) << name;
  int status = -1;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(RunPythonCheck(
      "control_area_check.py", name + " " + std::to_string(pid) + " DEMO", &status, &said));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

  std::set<std::string> events_before;
  for (const auto& entry : fs::directory_iterator("/dev/shm"))
    events_before.insert(entry.path().filename().string());
  const Ran stop = Hbctl({"stop"});
  EXPECT_EQ(stop.status, 0) << stop.out;
  const size_t stopped = stop.out.find("Zavor SQL server for database DEMO STOPPED");
  const size_t answer = stop.out.find("Server of database DEMO stopped");
  EXPECT_NE(stopped, std::string::npos) << stop.out;
  EXPECT_NE(answer, std::string::npos) << stop.out;
  EXPECT_LT(stopped, answer) << stop.out;
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  EXPECT_EQ(Left(name, pid), std::vector<std::string>{});
  // The requester's response event went with it.
  const std::string prefix = zcs::ResponseEventName(0).substr(0, 25);
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(prefix, 0) == 0 && events_before.count(file) == 0) {
      EXPECT_TRUE(fs::exists("/proc/" + file.substr(prefix.size()))) << file;
    }
  }
  // With no server, the requester says so.
  const Ran none = Hbctl({"stop"});
  EXPECT_EQ(none.status, 1) << none.out;
}

// Login mode 1 refuses new logins and word 27 shows it; mode 0 lets them
// in again; -1 asks; a mode outside -1..1 is refused with -19078.
TEST_F(ControlAreaTest, LoginModes) {
  const pid_t pid = Start();
  MapArea();
  client::TcpTransport early_transport;
  int32_t rc = 0;
  auto early = Login(&early_transport, &rc);
  ASSERT_EQ(rc, 0);

  Ran ran = Hbctl({"logins", "disable"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("Login mode: 1"), std::string::npos) << ran.out;
  EXPECT_EQ(Word(zcs::kLoginMode), 1);
  {
    client::TcpTransport transport;
    Login(&transport, &rc);
    EXPECT_NE(rc, 0) << "a login got in with logins disabled";
  }
  EXPECT_EQ(early->Logout(), 0);  // who was in stays in
  ran = Hbctl({"logins", "ask"});
  EXPECT_NE(ran.out.find("Login mode: 1"), std::string::npos) << ran.out;
  ran = Hbctl({"logins", "5"});
  EXPECT_EQ(ran.status, 1) << ran.out;
  EXPECT_NE(ran.out.find("Login mode: -19078"), std::string::npos) << ran.out;
  // A mode whose request word would be 0 asks nothing: hbctl refuses it
  // rather than wait for an answer that never comes. A word far below the
  // base, written straight into the area, names no mode either.
  ran = Hbctl({"logins", "-1000"});
  EXPECT_EQ(ran.status, 2) << ran.out;
  std::atomic_ref<int32_t>(area_[zcs::kLoginRequest]).store(INT32_MIN);
  SignalRequest();
  EXPECT_TRUE(WaitFor([&] { return Word(zcs::kLoginRequest) == 0; }));
  EXPECT_EQ(Word(zcs::kLoginMode), -19078);
  ran = Hbctl({"logins", "enable"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(Word(zcs::kLoginMode), 0);
  {
    client::TcpTransport transport;
    auto session = Login(&transport, &rc);
    EXPECT_EQ(rc, 0);
    if (rc == 0) {
      EXPECT_EQ(session->Logout(), 0);
    }
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

// A cancelled connection is closed with -21122 logged at severity 1; the
// id of an earlier connection on the channel is refused (-21123), as is
// any id no connection has. The no-users notice comes once the last user
// is gone.
TEST_F(ControlAreaTest, CancelAConnectionAndTheNoUsersNotice) {
  const pid_t pid = Start();
  client::TcpTransport transport;
  int32_t rc = 0;
  auto session = Login(&transport, &rc);
  ASSERT_EQ(rc, 0);
  int32_t refused = 0;
  const int32_t id = CancelTheConnection(&refused);
  ASSERT_NE(id, 0) << Output();
  EXPECT_TRUE(WaitFor([&] {
    return Output().find("Channel closed by administrator") != std::string::npos;
  })) << Output();
  EXPECT_EQ(SeverityOf(Output(), "Channel closed by administrator"), "<Information>") << Output();
  EXPECT_NE(session->Begin(), 0);  // the connection is gone
  transport.Close();
  // The connection ended: its id is refused, now and once another
  // connection holds the channel.
  Ran again = Hbctl({"cancel", std::to_string(id)});
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("Cancel result: -21123"), std::string::npos) << again.out;
  client::TcpTransport next_transport;
  auto next = Login(&next_transport, &rc);
  ASSERT_EQ(rc, 0);
  again = Hbctl({"cancel", std::to_string(id)});
  EXPECT_NE(again.out.find("Cancel result: -21123"), std::string::npos) << again.out;
  EXPECT_EQ(Hbctl({"cancel", "0"}).status, 2);  // 0 would ask for nothing
  EXPECT_EQ(Hbctl({"cancel", "-5"}).status, 1);

  // A requester stopped while it waits takes its response event along.
  const pid_t stopped = Spawn(HBCTL_PROGRAM, {kDb, "no-users"});
  const std::string event = "/dev/shm/" + zcs::ResponseEventName(stopped);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(event); }));
  kill(stopped, SIGTERM);
  EXPECT_EQ(ExitStatus(stopped), 1);
  EXPECT_FALSE(fs::exists(event));

  // No-users: asked while a user is in, told once it logs out.
  const fs::path out = registry_.dir() / "nousers.out";
  const pid_t waiter =
      Spawn("/bin/sh", {"-c", std::string(HBCTL_PROGRAM) + " DEMO no-users >" + out.string()});
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(ReadFile(out), "");
  EXPECT_EQ(next->Logout(), 0);
  next_transport.Close();
  EXPECT_EQ(ExitStatus(waiter), 0);
  EXPECT_NE(ReadFile(out).find("No user is connected to database DEMO"), std::string::npos)
      << ReadFile(out);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

// A dump request is answered with the dump's status; an abort request
// (word 13 = 4) ends the server through its abort: state 4, halted.
TEST_F(ControlAreaTest, DumpAndAbort) {
  const pid_t pid = Start();
  MapArea();
  const Ran dump = Hbctl({"dump", "1"});
  EXPECT_NE(dump.out.find("Dump status: "), std::string::npos) << dump.out;
  EXPECT_EQ(Word(zcs::kDumpRequest), 0);
  const Ran abort = Hbctl({"abort"});
  EXPECT_EQ(abort.status, 0) << abort.out;
  EXPECT_NE(ExitStatus(pid), 0) << Output();
  EXPECT_EQ(Word(zcs::kState), 4);
  EXPECT_NE(Output().find("Database server halted."), std::string::npos) << Output();
}

// A killed server's area goes when the next server takes the lock: only
// the new server's is there, and a stop removes that one too.
TEST_F(ControlAreaTest, AfterAKillOnlyTheNewServersArea) {
  const pid_t first = Start();
  const std::string name = AreaName();
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  // The killed server left its list of objects and DEMO.zcs behind.
  EXPECT_GE(Left(name, first).size(), 2u);
  const pid_t second = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(++starts_)) << Output();
  EXPECT_FALSE(Holds(name, first));
  const std::string again = AreaName();
  MapArea();
  EXPECT_EQ(Word(zcs::kProcessId), second);
  EXPECT_EQ(Word(zcs::kState), 2);
  EXPECT_EQ(Hbctl({"stop"}).status, 0);
  EXPECT_EQ(ExitStatus(second), 0) << Output();
  EXPECT_EQ(Left(again, second), std::vector<std::string>{});
}

// An area a killed server of another run directory left is not taken
// over: that directory's next start removes the names it listed, and the
// area with them. The server takes the next name and its requester still
// finds it once the left one is gone.
TEST_F(ControlAreaTest, AnAreaLeftByAnotherRunDirectoryIsNotTakenOver) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string left = MakeArea(dead);
  ASSERT_FALSE(left.empty());
  const pid_t pid = Start();
  EXPECT_NE(AreaName(), left);
  EXPECT_TRUE(Holds(left, dead)) << "the left area was taken over";
  shm_unlink(("/" + left).c_str());  // the other directory's next start
  const Ran stop = Hbctl({"stop"});
  EXPECT_EQ(stop.status, 0) << stop.out;
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

// The run directory's object list names an area that a living server of
// another run directory holds now (a name this directory's killed server
// once had, freed since and taken by the other), and one that such a
// server is making this moment (its word 9 not written yet): the next
// start here removes the list's leftovers but leaves those areas and the
// request event alone, so the other servers' requesters still find them.
// (The one being made was removed: a ControlAreaTest of another checkout
// then found its area gone, "no server of database DEMO is running".)
TEST_F(ControlAreaTest, AListedAreaALivingServerHoldsIsLeftAlone) {
  const std::string other = MakeArea(getpid());  // the living holder
  ASSERT_FALSE(other.empty());
  const std::string making = MakeArea(0);
  ASSERT_FALSE(making.empty());
  const std::string event = zcs::RequestEventName(other);
  const int fd = shm_open(("/" + event).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << event;
  close(fd);
  fs::create_directories(RunDir());
  fs::permissions(RunDir(), fs::perms::owner_all);
  std::ofstream(RunDir() / (std::string(kDb) + ".objects")) << other << "\n"
                                                            << event << "\n"
                                                            << making << "\n";
  const pid_t pid = Start();
  EXPECT_TRUE(Holds(other, getpid())) << "another server's area was removed";
  EXPECT_TRUE(fs::exists("/dev/shm/" + event));
  EXPECT_TRUE(fs::exists("/dev/shm/" + making)) << "an area being made was removed";
  EXPECT_NE(AreaName(), other);
  EXPECT_NE(AreaName(), making);
  shm_unlink(("/" + other).c_str());
  shm_unlink(("/" + event).c_str());
  shm_unlink(("/" + making).c_str());
  const Ran stop = Hbctl({"stop"});
  EXPECT_EQ(stop.status, 0) << stop.out;
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

// Start messages past the buffer's 2000 bytes are cut: what fits is kept
// whole, the used count never passes 2000.
TEST(ControlAreaMessages, CutPastTwoThousandBytes) {
  ZcsInit("DEMO");
  const std::string line(95, 'x');  // 96 bytes with its NUL
  for (int i = 0; i < 30; ++i) ZcsAppendMessage(line.c_str(), static_cast<int32_t>(line.size()));
  EXPECT_EQ(ZcsWord(ZCS_MESSAGE_USED).load(), 2000);
  const std::string kept = ZcsMessages();
  EXPECT_EQ(kept.size(), 2000u);
  EXPECT_EQ(kept.substr(0, 96), line + "\n");
  ZcsAppendMessage("late", 4);
  EXPECT_EQ(ZcsWord(ZCS_MESSAGE_USED).load(), 2000);
  ZcsInit("DEMO");
}

// Another account of the machine makes the names of a database's control
// area (the plain one and the next 63) before its server starts: the area
// is made all the same under a name nobody could have guessed, found
// through "<DB>.zcs", and the other account's names stay its own.
TEST(ControlAreaNames, AnotherAccountCannotTakeTheAreasNames) {
  if (getuid() != 0) GTEST_SKIP() << "needs root, to make names as another user";
  TempRegistry registry;
  const std::string db = "SQUAT" + std::to_string(getpid());
  std::vector<std::string> names;
  for (int32_t n = 0; n < 64; ++n) names.push_back(zcs::AreaName(db, n));
  std::string touch = "/usr/sbin/runuser -u nobody -- /usr/bin/touch";
  for (const std::string& name : names) touch += " /dev/shm/" + name;
  struct Unsquat {
    const std::vector<std::string>& names;
    ~Unsquat() {
      for (const std::string& name : names) shm_unlink(("/" + name).c_str());
    }
  } unsquat{names};
  ASSERT_EQ(std::system(touch.c_str()), 0);
  ASSERT_EQ(ZcsCreate(db).rc, 0);
  const std::string taken = ZcsAreaName();
  EXPECT_EQ(std::find(names.begin(), names.end(), taken), names.end()) << taken;
  EXPECT_EQ(taken.rfind(zcs::AreaName(db, 0) + "-", 0), 0u) << taken;
  EXPECT_EQ(ReadFile(registry.dir() / "run" / (db + ".zcs")), taken + "\n");
  ZcsRelease();
  for (const std::string& name : names) {
    struct stat st {};
    EXPECT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0) << name;
    EXPECT_NE(st.st_uid, 0u) << name;
  }
}

}  // namespace
}  // namespace harbound_test
