// The local communication storage of a real harbound: buffer 0 as another
// program reads it, the one-shot requests over the doorbell, a client that
// dies holding the record, the hand-over of a connected socket, and what a
// stop and a killed server leave.
#include "server/local_storage.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "client/local_transport.h"
#include "client/one_shot.h"
#include "client/session.h"
#include "client/sql_script.h"
#include "client/tcp_transport.h"
#include "platform/enqdeq.h"
#include "server/comm_channel.h"
#include "server/database_entry.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/temp_registry.h"

namespace harbound_test {
namespace {

using namespace local;

class LocalStorageTest : public HarboundProgram {
 protected:
  // DEMO started; `id` is the SharedMemoryId it starts from (each test
  // its own, as shared memory names are the machine's).
  pid_t Start(const std::string& extra = "") {
    Create("SharedMemoryId=dword:" + std::to_string(BaseId()) + "\n" + extra);
    const pid_t pid = Harbound({kDb});
    EXPECT_TRUE(WaitStarted()) << Output();
    return pid;
  }
  int32_t BaseId() const { return base_id_; }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
  int32_t Open(StorageClient* storage) {
    std::string error;
    const int32_t rc = storage->Open(kDb, ReadSharedMemoryId(kDb), &error);
    EXPECT_EQ(rc, 0) << error;
    return rc;
  }
  static off_t ObjectSize(const std::string& name) {
    struct stat st {};
    return stat(("/dev/shm/" + name).c_str(), &st) == 0 ? st.st_size : -1;
  }
  // The database's objects under `id`: shared memory and socket files.
  std::vector<std::string> ObjectsLeft(int32_t id) const {
    std::vector<std::string> left;
    for (const char* pattern : {kCommShmemName, kCommMutexName, kCommResponseEventName})
      if (fs::exists("/dev/shm/" + ObjectName(pattern, kDb, id)))
        left.push_back(ObjectName(pattern, kDb, id));
    for (const auto& entry : fs::directory_iterator(registry_.dir() / "run"))
      if (entry.path().filename().string().rfind("ZAVOR8-", 0) == 0)
        left.push_back(entry.path().filename().string());
    return left;
  }

  const int32_t base_id_ = FreshSharedMemoryId();
};

// Python's mmap and struct read buffer 0: V 2, MinV 2, state 3, the
// offsets 76, 254, 432, 612, ReqSize 204, the object names, the client
// buffers free; then the one-shot requests answer.
TEST_F(LocalStorageTest, BufferZeroAndTheOneShotRequests) {
  const pid_t pid = Start();
  const std::string name = ObjectName(kCommShmemName, kDb, BaseId());
  const off_t size = ObjectSize(name);
  ASSERT_GT(size, 0) << name;
  ASSERT_EQ(size % 65536, 0);  // CommBuffSize 64000 in whole pages
  const int64_t buffers = size / 65536 - 1;
  EXPECT_GE(buffers, 12);  // the channel count: Users (at least 8) and 4
  int status = -1;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(RunPythonCheck("local_storage_check.py",
                                         name + " " + std::to_string(buffers), &status, &said));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  struct Case {
    int32_t size, function, pid;
    int32_t rc;
  };
  const int32_t me = getpid();
  for (const Case& c : {Case{100, FN_GET_HANDLE, me, ERR_UNIMPLEMENTED_FEATURE},
                        Case{204, 99, me, ERR_UNIMPLEMENTED_FEATURE},
                        Case{204, FN_CONNECT, me + 1, ERR_SERVER_REJECTED_CONNECTION_DATABASE},
                        Case{204, FN_GET_HANDLE, me + 1, ERR_DATABASE_SERVER_REQUEST_FAILED},
                        Case{204, FN_GET_HANDLE, me, 0}, Case{204, FN_LOCAL_PIDS, me, 0}}) {
    OneShotRecord record;
    record.set(OS_SIZE, c.size);
    record.set(OS_FUNCTION, c.function);
    if (c.pid != me) record.set(OS_PID, c.pid);
    // Words a connect answers in: a refused one gives none of them back.
    for (const int32_t offset : {OS_SHMCOMM, OS_SENDEVENT, OS_READEVENT, OS_PEER})
      record.set(offset, 0x5A5A);
    ASSERT_EQ(storage.Request(&record), 0) << c.function;
    if (c.function == FN_CONNECT) {
      for (const int32_t offset : {OS_SHMCOMM, OS_SENDEVENT, OS_READEVENT, OS_PEER})
        EXPECT_EQ(record.get(offset), 0) << offset;
    }
    // A process other than the ringing one is not opened: no server
    // process is given to it, and the status names the open.
    if (c.pid != me) {
      EXPECT_EQ(record.get(OS_PEER), 0) << c.function;
      EXPECT_EQ(record.get(OS_OS_STATUS), OsStatus(OSG_OPEN_PROCESS, EPERM)) << c.function;
    }
    EXPECT_EQ(record.get(OS_RC), c.rc) << c.size << " " << c.function;
    EXPECT_EQ(record.get(OS_SIZE), RECORD_SIZE);
    if (c.function == FN_GET_HANDLE && c.rc == 0) {
      EXPECT_EQ(record.get(OS_PEER), pid);
      // TCPPort "-": no TCP/IP; the named pipe by default.
      EXPECT_EQ(record.get(OS_DATA), FLAG_LOCAL | FLAG_PIPE);
    }
    if (c.function == FN_LOCAL_PIDS) {
      EXPECT_EQ(record.get(OS_BSXIX), 0);
    }
  }
  Stop(pid);
}

// "<Disabled>": buffer 0 alone; Connect -21056, Get Handle without flag 1.
TEST_F(LocalStorageTest, LocalCommDisabled) {
  const pid_t pid = Start("LocalComm=sz:<Disabled>\n");
  EXPECT_EQ(ObjectSize(ObjectName(kCommShmemName, kDb, BaseId())), 65536);
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  OneShotRecord connect, handle;
  connect.set(OS_FUNCTION, FN_CONNECT);
  handle.set(OS_FUNCTION, FN_GET_HANDLE);
  ASSERT_EQ(storage.Request(&connect), 0);
  ASSERT_EQ(storage.Request(&handle), 0);
  EXPECT_EQ(connect.get(OS_RC), ERR_LOCAL_COMMUNICATION_DISABLED_DATABASE);
  EXPECT_EQ(handle.get(OS_RC), 0);
  EXPECT_EQ(handle.get(OS_DATA) & FLAG_LOCAL, 0);
  Stop(pid);
}

// A client killed after it rang, holding the mutex and the record, leaves
// MutexInUse 1; the next client takes the abandoned mutex, takes the dead
// client's request back at once (nobody reads its answer) and goes on.
TEST_F(LocalStorageTest, AClientKilledHoldingTheRecord) {
  const pid_t pid = Start();
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  const pid_t child = fork();
  if (child == 0) {
    StorageClient dying;
    std::string error;
    if (dying.Open(kDb, ReadSharedMemoryId(kDb), &error) != 0) _exit(2);
    auto* mutex = static_cast<pthread_mutex_t*>(MapObject(
        static_cast<const char*>(dying.header()) + MUTEX_NAME_AT, sizeof(pthread_mutex_t)));
    if (mutex == nullptr || pthread_mutex_lock(mutex) != 0) _exit(3);
    Word(dying.header(), H_MUTEX_IN_USE).store(1);
    char* record = static_cast<char*>(dying.header()) + RECORD_AT;
    Word(record, OS_SIZE).store(RECORD_SIZE);
    Word(record, OS_FUNCTION).store(FN_GET_HANDLE);
    Word(record, OS_RC).store(ERR_ERROR_CREATING_MAILBOX);
    Word(record, OS_PID).store(getpid());
    const int bell = ConnectUnix(dying.doorbell_path());
    const char ring = 1;
    if (bell < 0 || write(bell, &ring, 1) != 1) _exit(4);
    _exit(0);  // the mutex and the record still held
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  EXPECT_EQ(Word(storage.header(), H_MUTEX_IN_USE).load(), 1);
  OneShotRecord record;
  record.set(OS_FUNCTION, FN_GET_HANDLE);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(storage.Request(&record), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, seconds(10));
  EXPECT_EQ(record.get(OS_RC), 0);
  EXPECT_EQ(record.get(OS_PEER), pid);
  EXPECT_EQ(Word(storage.header(), H_MUTEX_IN_USE).load(), 0);
  Stop(pid);
}

// A server that ends while a client waits for its answer (held stopped
// while the client rings, then killed): the client's request fails as soon
// as the doorbell connection ends, and the next client waiting for the
// mutex fails at once too, instead of both waiting out the minute.
TEST_F(LocalStorageTest, AServerEndingUnderAWaitingClientFailsItsRequestAtOnce) {
  const pid_t pid = Start();
  StorageClient first, second;
  ASSERT_EQ(Open(&first), 0);
  ASSERT_EQ(Open(&second), 0);
  ASSERT_TRUE(SuspendProcess(pid));
  auto ask = [](StorageClient* storage) {
    OneShotRecord record;
    record.set(OS_FUNCTION, FN_GET_HANDLE);
    return storage->Request(&record);
  };
  auto asked = std::async(std::launch::async, ask, &first);
  EXPECT_TRUE(WaitFor([&] { return Word(first.header(), H_MUTEX_IN_USE).load() == 1; }));
  auto next = std::async(std::launch::async, ask, &second);
  std::this_thread::sleep_for(milliseconds(300));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(asked.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(asked.get(), ERR_DATABASE_SERVER_REQUEST_FAILED);
  ASSERT_EQ(next.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(next.get(), ERR_DATABASE_SERVER_REQUEST_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - killed, seconds(10));
  WaitStatus(pid);
}

// A mapping of the storage's name held elsewhere: the server takes the
// next SharedMemoryId, stores it, and clients find it under that id. The
// stop leaves none of its objects; a killed server's are removed by the
// next start, which leaves only its own.
TEST_F(LocalStorageTest, HeldNamesStopAndKill) {
  const std::string held = ObjectName(kCommShmemName, kDb, BaseId());
  const int fd = shm_open(("/" + held).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << held;
  close(fd);
  pid_t pid = Start();
  EXPECT_EQ(ReadSharedMemoryId(kDb), BaseId() + 1);
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  EXPECT_EQ(storage.id(), BaseId() + 1);
  EXPECT_EQ(ObjectsLeft(BaseId() + 1).size(), 5u);
  storage.Close();
  Stop(pid);
  EXPECT_TRUE(ObjectsLeft(BaseId() + 1).empty());
  EXPECT_TRUE(fs::exists("/dev/shm/" + held));  // not the server's
  shm_unlink(("/" + held).c_str());

  pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(2)) << Output();
  kill(pid, SIGKILL);
  WaitStatus(pid);
  EXPECT_EQ(ObjectsLeft(BaseId() + 1).size(), 5u);
  pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(3)) << Output();
  EXPECT_EQ(ObjectsLeft(BaseId() + 1).size(), 5u);  // the new server's alone
  ASSERT_EQ(Open(&storage), 0);
  OneShotRecord record;
  record.set(OS_FUNCTION, FN_GET_HANDLE);
  ASSERT_EQ(storage.Request(&record), 0);
  EXPECT_EQ(record.get(OS_PEER), pid);
  storage.Close();
  Stop(pid);
  EXPECT_TRUE(ObjectsLeft(BaseId() + 1).empty());
}

// The mutex's or the response event's name held elsewhere (a server of
// the same database under another run directory removing its objects as
// this one starts): the start moves to the next SharedMemoryId as for the
// mapping's name, and leaves nothing under the held id. It failed with
// -21018 ("CreateEvent: File exists") instead.
TEST_F(LocalStorageTest, AHeldMutexOrResponseEventNameMovesToTheNextId) {
  Create();
  size_t starts = 0;
  for (const char* pattern : {kCommMutexName, kCommResponseEventName}) {
    SCOPED_TRACE(pattern);
    registry_.Database(kDb,
                       "TCPPort=sz:-\nSharedMemoryId=dword:" + std::to_string(BaseId()) + "\n");
    const std::string held = ObjectName(pattern, kDb, BaseId());
    const int fd = shm_open(("/" + held).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << held;
    close(fd);
    const pid_t pid = Harbound({kDb});
    ASSERT_TRUE(WaitStarted(++starts)) << Output();
    EXPECT_EQ(ReadSharedMemoryId(kDb), BaseId() + 1);
    for (const char* other : {kCommShmemName, kCommMutexName, kCommResponseEventName}) {
      if (other != pattern) {
        EXPECT_FALSE(fs::exists("/dev/shm/" + ObjectName(other, kDb, BaseId()))) << other;
      }
    }
    StorageClient storage;
    ASSERT_EQ(Open(&storage), 0);
    OneShotRecord record;
    record.set(OS_FUNCTION, FN_GET_HANDLE);
    ASSERT_EQ(storage.Request(&record), 0);
    EXPECT_EQ(record.get(OS_PEER), pid);
    storage.Close();
    Stop(pid);
    shm_unlink(("/" + held).c_str());
  }
}

// Every SharedMemoryId a start tries (64 of them) held elsewhere: the
// start ends with -21018 instead of walking on, the registry keeps the last
// id tried, and nothing of the storage is left under any of them.
TEST_F(LocalStorageTest, SixtyFourHeldNamesEndTheStart) {
  Create("SharedMemoryId=dword:" + std::to_string(BaseId()) + "\n");
  struct Held {
    std::vector<std::string> names;
    ~Held() {
      for (const std::string& name : names) shm_unlink(("/" + name).c_str());
    }
  } held;
  for (int32_t i = 0; i < kSharedMemoryIdTries; ++i) {
    held.names.push_back(ObjectName(kCommShmemName, kDb, BaseId() + i));
    const int fd = shm_open(("/" + held.names.back()).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << held.names.back();
    close(fd);
  }
  const pid_t pid = Harbound({kDb});
  EXPECT_EQ(ExitStatus(pid), 1) << Output();
  // -21018 with the mapping's EEXIST.
  EXPECT_NE(Output().find("Error when doing local listen for database DEMO"), std::string::npos)
      << Output();
  EXPECT_NE(Output().find("CreateFileMapping: File exists"), std::string::npos) << Output();
  EXPECT_EQ(Output().find("STARTED"), std::string::npos) << Output();
  EXPECT_EQ(ReadSharedMemoryId(kDb), BaseId() + kSharedMemoryIdTries - 1);
  for (int32_t i = 0; i < kSharedMemoryIdTries; ++i) {
    EXPECT_EQ(ObjectSize(held.names[static_cast<size_t>(i)]), 0) << i;  // left as they were
    for (const char* pattern : {kCommMutexName, kCommResponseEventName})
      EXPECT_FALSE(fs::exists("/dev/shm/" + ObjectName(pattern, kDb, BaseId() + i))) << i;
  }
}

// "<Name Server>": Get Handle reports flag 2; a connection handed over
// with its token becomes a channel whose first receive is the client's
// handshake, on both roads; a token nobody handed over is refused (-21052)
// and adopts nothing.
TEST_F(LocalStorageTest, AHandedOverConnectionIsServed) {
  Create("SharedMemoryId=dword:" + std::to_string(BaseId()) + "\n");
  size_t started = 0;
  for (const char* road : {"Completion", "CommThreads"}) {
    registry_.Database(kDb, std::string("TCPPort=sz:<Name Server>\nRequestRoad=sz:") + road + "\n");
    const pid_t pid = Harbound({kDb});
    ASSERT_TRUE(WaitStarted(++started)) << Output();
    StorageClient storage;
    ASSERT_EQ(Open(&storage), 0);
    OneShotRecord handle, stray;
    handle.set(OS_FUNCTION, FN_GET_HANDLE);
    ASSERT_EQ(storage.Request(&handle), 0);
    EXPECT_EQ(handle.get(OS_DATA), FLAG_LOCAL | FLAG_TCP | FLAG_PIPE);
    stray.set(OS_FUNCTION, FN_SOCKET_TAKEOVER);
    stray.set(OS_SENDEVENT, 12345);
    ASSERT_EQ(storage.Request(&stray), 0);
    EXPECT_EQ(stray.get(OS_RC), ERR_DATABASE_SERVER_REQUEST_FAILED);

    // Our own listener plays tolvek's: the accepted socket goes over.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    client::TcpTransport transport;
    auto opened = std::async(std::launch::async, [&] {
      return transport.Open("127.0.0.1", ntohs(address.sin_port), 20000);
    });
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(opened.get(), 0);
    int32_t rc = 1;
    ASSERT_EQ(storage.HandOver(accepted, &rc), 0);
    EXPECT_EQ(rc, 0);
    close(accepted);  // the server holds its own
    close(listener);
    client::Session session(&transport);
    EXPECT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0) << road;
    EXPECT_EQ(session.Logout(), 0);
    transport.Close();
    storage.Close();
    Stop(pid);
  }
}

// "Pipe Takeover" adopts a pipe connection handed over with its token as a
// type 4 channel; the session over it logs in.
TEST_F(LocalStorageTest, AHandedOverPipeIsServed) {
  const pid_t pid = Start();
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  const std::string path = (registry_.dir() / "run" / "ours").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  client::TcpTransport transport;
  ASSERT_EQ(transport.OpenPipe(path, 20000), 0);
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  int32_t rc = 1;
  ASSERT_EQ(storage.HandOver(accepted, &rc, FN_PIPE_TAKEOVER), 0);
  EXPECT_EQ(rc, 0);
  close(accepted);
  close(listener);
  unlink(path.c_str());
  client::Session session(&transport);
  EXPECT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
  EXPECT_EQ(session.Logout(), 0);
  storage.Close();
  Stop(pid);
}

// A server that takes no connection any more (here a stopped process) has
// its named pipe's queue of connections full after as many as it holds:
// the next pipe client is answered -21042 at once instead of waiting for
// room; once the server runs again, a pipe client logs in.
TEST_F(LocalStorageTest, APipeWhoseQueueIsFullAnswersAtOnce) {
  const pid_t pid = Start();
  const std::string path = PipePath(kDb);
  ASSERT_TRUE(SuspendProcess(pid));
  std::vector<std::unique_ptr<client::TcpTransport>> held;
  int32_t rc = 0;
  std::chrono::steady_clock::duration took{};
  // More than the queue holds (255, and one more).
  for (int i = 0; i < 400 && rc == 0; ++i) {
    auto transport = std::make_unique<client::TcpTransport>();
    const auto began = std::chrono::steady_clock::now();
    rc = transport->OpenPipe(path, 20000);
    took = std::chrono::steady_clock::now() - began;
    if (rc == 0) held.push_back(std::move(transport));
  }
  EXPECT_EQ(rc, ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION);
  EXPECT_LT(took, seconds(5));
  EXPECT_GE(held.size(), 200u);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  held.clear();
  // The server works through the connections that went away first.
  EXPECT_TRUE(WaitFor([&] {
    client::TcpTransport transport;
    if (transport.OpenPipe(path, 20000) != 0) return false;
    client::Session session(&transport);
    if (session.Connect(kDb, "SYSADM", "secret") != 0) return false;
    return session.Logout() == 0;
  }));
  Stop(pid);
}

// What a requester hands over need not be a connection: a file, a pipe's
// end or a Unix-domain socket handed as "Socket Takeover" or "Pipe
// Takeover" is taken with its token and given up again (logged), and the
// server goes on serving and stops cleanly.
TEST_F(LocalStorageTest, AHandedOverDescriptorThatIsNoConnectionIsGivenUp) {
  const pid_t pid = Start();
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  for (const int32_t function : {FN_SOCKET_TAKEOVER, FN_PIPE_TAKEOVER}) {
    int ends[2], pair[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (const int fd : {null, ends[0], ends[1], pair[0]}) {
      int32_t rc = 1;
      ASSERT_EQ(storage.HandOver(fd, &rc, function), 0) << function << " " << fd;
      close(fd);
    }
    // The other end of the pair, written to and closed: nothing answers it
    // but the server's close.
    const char junk[] = "no handshake";
    EXPECT_EQ(write(pair[1], junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    close(pair[1]);
  }
  client::LocalTransport good;
  ASSERT_EQ(good.Open(kDb, ReadSharedMemoryId(kDb), 20000), 0);
  client::Session session(&good);
  EXPECT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
  EXPECT_EQ(session.Logout(), 0);
  good.Close();
  storage.Close();
  Stop(pid);
}

// A local client that writes a data size past its buffer's data area, or
// a negative one, with the owner word "Waitserv": the server takes at most
// the data area (the connection ends on the bytes it cannot read as a
// request) and serves the next client.
TEST_F(LocalStorageTest, ADataSizePastTheBufferIsCut) {
  const pid_t pid = Start();
  for (const int32_t size : {1 << 30, -5, 0x7FFFFFFF}) {
    client::LocalTransport bad;
    ASSERT_EQ(bad.Open(kDb, ReadSharedMemoryId(kDb), 20000), 0);
    client::Session session(&bad);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
    std::memset(bad.buffer() + CB_HEADER_BYTES, 0x7F, 64);
    Word(bad.buffer(), CB_DATA_SIZE).store(size);
    Word(bad.buffer(), CB_OWNER).store(OWNER_WAITSERV);
    ASSERT_EQ(bad.Cancel(), 0);  // rings the server
    client::LocalTransport good;
    ASSERT_EQ(good.Open(kDb, ReadSharedMemoryId(kDb), 20000), 0) << size;
    client::Session next(&good);
    EXPECT_EQ(next.Connect(kDb, "SYSADM", "secret"), 0) << size;
    EXPECT_EQ(next.Logout(), 0);
  }
  Stop(pid);
}

// Words of its buffer's header a local client may write anything into
// (the counters, the owner, the states, the request thread's id): whatever
// it leaves there, its end gives its buffer and channel back, on both
// roads; more clients come and go one after another than there are
// buffers, then one runs SQL, and the server stops cleanly.
TEST_F(LocalStorageTest, WordsAClientScribbledDoNotKeepItsBufferOrChannel) {
  Create("SharedMemoryId=dword:" + std::to_string(BaseId()) +
         "\nUsers=dword:1\nRequestThreads=dword:3\n");
  const struct {
    int32_t offset, value;
  } scribbles[] = {{CB_THREAD_EVENTS, 1000}, {CB_THREAD_EVENTS, -1000},
                   {CB_REQUEST_THREAD, 77},  {CB_SERVER_WAKE, 99},
                   {CB_STATE, 99},           {CB_OWNER, 99},
                   {CB_SERVER_CLOSED, 5},    {CB_CLIENT_CLOSED, 7},
                   {CB_PIPE_WRITTEN, -3},    {CB_CLIENT_WAKE, 42},
                   {CB_THREAD_EVENTS, 1}};
  size_t started = 0;
  for (const char* road : {"Completion", "CommThreads"}) {
    SCOPED_TRACE(road);
    registry_.Database(kDb, std::string("RequestRoad=sz:") + road + "\n");
    const pid_t pid = Harbound({kDb});
    ASSERT_TRUE(WaitStarted(++started)) << Output();
    const int32_t id = ReadSharedMemoryId(kDb);
    // 12 client buffers (Users 1: 8 and 4), fewer channels still.
    for (int round = 0; round < 2; ++round) {
      for (const auto& s : scribbles) {
        client::LocalTransport t;
        ASSERT_TRUE(WaitFor([&] { return t.Open(kDb, id, 20000) == 0; }, seconds(10)))
            << round << " " << s.offset << " " << s.value;
        client::Session session(&t);
        ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
        // The second round claims wake-ups on their way besides.
        if (round == 1) Word(t.buffer(), CB_THREAD_EVENTS).store(5);
        Word(t.buffer(), s.offset).store(s.value);
        if (round == 1) t.Cancel();  // rings the server with the words written
        t.Close();
      }
    }
    client::LocalTransport good;
    ASSERT_TRUE(WaitFor([&] { return good.Open(kDb, id, 20000) == 0; }, seconds(10)));
    client::Session session(&good);
    ASSERT_EQ(session.Connect(kDb, "SYSADM", "secret"), 0);
    ASSERT_EQ(
        client::RunSql(&session, std::string("CREATE TABLE W_") + road + " (A INTEGER)").status, 0);
    ASSERT_EQ(client::RunSql(&session, std::string("INSERT INTO W_") + road + " VALUES (7)").status,
              0);
    const client::SqlOutcome rows =
        client::RunSql(&session, std::string("SELECT A FROM W_") + road);
    EXPECT_EQ(rows.status, 0);
    EXPECT_EQ(rows.rows.size(), 1u);
    session.Commit();
    EXPECT_EQ(session.Logout(), 0);
    good.Close();
    Stop(pid);
  }
}

// 32 local clients connect and log in at the same moment, one-shot after
// one-shot through the storage's mutex: every one gets in.
TEST_F(LocalStorageTest, ThirtyTwoLocalClientsConnectAtOnce) {
  const pid_t pid = Start("Users=dword:40\n");
  std::vector<int32_t> status(32, 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < status.size(); ++i)
    threads.emplace_back([&, i] {
      client::LocalTransport t;
      status[i] = t.Open(kDb, ReadSharedMemoryId(kDb), 20000);
      if (status[i] != 0) return;
      client::Session session(&t);
      status[i] = session.Connect(kDb, "SYSADM", "secret");
      if (status[i] == 0) status[i] = session.Logout();
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i], 0) << i;
  Stop(pid);
}

// 50 local clients, each a process of its own: "Local Pids" gives the
// pids of the first 40 buffers in buffer order; the killed clients' buffers
// are free again.
TEST_F(LocalStorageTest, LocalPidsOfFiftyClientProcesses) {
  const pid_t pid = Start("Users=dword:50\n");
  const int32_t id = ReadSharedMemoryId(kDb);
  std::vector<std::pair<int32_t, pid_t>> by_buffer;
  for (int i = 0; i < 50; ++i) {
    int link[2];
    ASSERT_EQ(pipe(link), 0);
    const pid_t child = fork();
    if (child == 0) {
      client::LocalTransport t;
      const int32_t said[2] = {t.Open(kDb, id, 20000), t.buffer_index()};
      if (write(link[1], said, sizeof said) != sizeof said) _exit(1);
      pause();
      _exit(0);
    }
    children_.push_back(child);
    close(link[1]);
    int32_t said[2] = {1, 0};
    ASSERT_EQ(read(link[0], said, sizeof said), static_cast<ssize_t>(sizeof said));
    close(link[0]);
    ASSERT_EQ(said[0], 0) << i;
    by_buffer.emplace_back(said[1], child);
  }
  std::sort(by_buffer.begin(), by_buffer.end());
  StorageClient storage;
  ASSERT_EQ(Open(&storage), 0);
  OneShotRecord pids;
  pids.set(OS_FUNCTION, FN_LOCAL_PIDS);
  pids.set(OS_BSXIX, 100);  // the capacity is 40 whatever is asked
  ASSERT_EQ(storage.Request(&pids), 0);
  EXPECT_EQ(pids.get(OS_RC), 0);
  ASSERT_EQ(pids.get(OS_BSXIX), 40);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(pids.get(OS_DATA + 4 * i), by_buffer[static_cast<size_t>(i)].second) << i;
  for (const auto& [k, child] : by_buffer) {
    kill(child, SIGKILL);
    WaitStatus(child);
  }
  EXPECT_TRUE(WaitFor([&] {
    pids.set(OS_FUNCTION, FN_LOCAL_PIDS);
    return storage.Request(&pids) == 0 && pids.get(OS_BSXIX) == 0;
  }));
  storage.Close();
  Stop(pid);
}

// The server's event handler as far as an accept goes: the channel is
// queued under a lock of the ENQ/DEQ area (the request queue's).
int32_t* g_queue_lock = nullptr;
std::atomic<int32_t> g_accepts{0};
void QueueUnderTheLock(CommIoRecord* record) {
  if (record->kind != IO_ACCEPT || record->result < 0) return;
  EnqdeqGuard hold(g_queue_lock);
  g_accepts.fetch_add(1);
}

// The storage's serving thread delivers a local client's accept; when the
// queue's lock is held by another thread at that moment, it waits there and
// the client gets in once the lock is given. Before, the serving thread had
// no entry in the ENQ/DEQ area, and the wait ended the process (a server on
// the communication-thread road died now and then under 32 local clients
// connecting while others ran queries).
TEST(LocalStorageThread, AnAcceptWaitsForTheQueueLockHeldElsewhere) {
  TempRegistry registry;
  const int32_t id = FreshSharedMemoryId();
  registry.Database("LOCKDB", "SharedMemoryId=dword:" + std::to_string(id) + "\n");
  constexpr int32_t kThreads = 2;
  std::vector<int32_t> area(static_cast<size_t>(enqdeq_size(kThreads) / 4 + 1), 0);
  ASSERT_EQ(enqdeq_init_beside(area.data(), kThreads), 0);
  alignas(8) int32_t lock[4] = {};
  enqdeq_init_semaphore(lock, 1);
  g_queue_lock = lock;
  g_accepts.store(0);
  std::thread holder;
  {
    CommLayer layer;
    ASSERT_EQ(layer.Init(QueueUnderTheLock, 6, 1, nullptr).rc, 0);
    std::thread pump([&] { layer.pump(1).Run(); });
    LocalStorage storage;
    ASSERT_EQ(storage.Create("LOCKDB", 3, 4096, "", &layer, {area.data(), kThreads}).rc, 0);
    // Another thread of the area holds the lock.
    std::promise<void> give;
    std::promise<void> held;
    holder = std::thread([&] {
      enqdeq_attach(area.data(), 1);
      enqdeq_take(lock);
      held.set_value();
      give.get_future().wait();
      enqdeq_give(lock);
    });
    held.get_future().wait();
    client::LocalTransport client;
    auto opened = std::async(std::launch::async, [&] { return client.Open("LOCKDB", id, 20000); });
    EXPECT_EQ(opened.wait_for(milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(g_accepts.load(), 0);
    give.set_value();
    ASSERT_EQ(opened.wait_for(seconds(20)), std::future_status::ready);
    EXPECT_EQ(opened.get(), 0);
    EXPECT_EQ(g_accepts.load(), 1);
    client.Close();
    // The pump first: the client's end may still be on its way to the
    // channel, which marks it in the storage's mapping.
    layer.Stop();
    pump.join();
    storage.Release();
  }
  holder.join();
  enqdeq_release(area.data());
}

// Accept events of the channel layer, whatever their result.
std::atomic<int32_t> g_adopted{0};
void CountAccepted(CommIoRecord* record) {
  if (record->kind == IO_ACCEPT) g_adopted.fetch_add(1);
}

// A requester gives up while the serving thread has its request taken (`Rc`
// 1) but not yet copied, and the next requester writes its own request (a
// Pipe Takeover) into the record: the first ring serves nothing, and the
// second requester's own ring adopts its connection, once. Before, the copy
// taken after the give-up was served under the first ring (the connection
// adopted for a requester that had gone), and the second requester's ring
// found its connection taken (-21052).
TEST(LocalStorageThread, ARequestWrittenWhileTheGivenUpOneWasTakenIsLeftToItsOwnRing) {
  TempRegistry registry;
  const int32_t id = FreshSharedMemoryId();
  registry.Database("TAKEDB", "SharedMemoryId=dword:" + std::to_string(id) + "\n");
  g_adopted.store(0);
  CommLayer layer;
  ASSERT_EQ(layer.Init(CountAccepted, 6, 1, nullptr).rc, 0);
  std::thread pump([&] { layer.pump(1).Run(); });
  LocalStorage storage;
  ASSERT_EQ(storage.Create("TAKEDB", 3, 4096, "", &layer).rc, 0);
  StorageClient client;
  std::string error;
  ASSERT_EQ(client.Open("TAKEDB", id, &error), 0) << error;
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  uint32_t token = 0;
  ASSERT_EQ(client.PassSocket(pair[0], &token), 0);
  std::promise<void> written;
  bool fired = false;
  storage.request_taken_hook = [&](char* record) {
    if (fired) return;
    fired = true;
    // The first requester gives up; the second writes, then marks its
    // request pending, as a requester does.
    int32_t serving = RC_SERVING;
    Word(record, OS_RC).compare_exchange_strong(serving, RC_ABANDONED);
    Word(record, OS_FUNCTION).store(FN_PIPE_TAKEOVER);
    Word(record, OS_SENDEVENT).store(static_cast<int32_t>(token));
    Word(record, OS_RC).store(ERR_ERROR_CREATING_MAILBOX);
    written.set_value();
  };
  // The first requester: a Get Handle, rung on a doorbell connection of its
  // own.
  char* record = static_cast<char*>(client.header()) + RECORD_AT;
  Word(record, OS_SIZE).store(RECORD_SIZE);
  Word(record, OS_FUNCTION).store(FN_GET_HANDLE);
  Word(record, OS_PID).store(static_cast<int32_t>(getpid()));
  Word(record, OS_RC).store(ERR_ERROR_CREATING_MAILBOX);
  const int first = ConnectUnix(client.doorbell_path());
  ASSERT_GE(first, 0);
  ASSERT_EQ(write(first, "\1", 1), 1);
  ASSERT_EQ(written.get_future().wait_for(seconds(10)), std::future_status::ready);
  // The second requester rings for its own request.
  int32_t rc = 1;
  ASSERT_EQ(client.AskTakeOver(token, &rc, FN_PIPE_TAKEOVER), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(g_adopted.load(), 1);
  close(first);
  client.Close();
  layer.Stop();
  pump.join();
  storage.Release();
  for (int fd : pair) close(fd);
}

// The run directory holds the objects' names and the doorbell sockets: one
// that others may enter or list is refused before anything is made in it,
// and the server does not start.
TEST_F(LocalStorageTest, ARunDirectoryOthersMayEnterIsRefused) {
  Create("SharedMemoryId=dword:" + std::to_string(BaseId()) + "\n");
  const fs::path run = registry_.dir() / "run";
  fs::create_directories(run);
  ASSERT_EQ(chmod(run.c_str(), 0755), 0);
  const pid_t pid = Harbound({kDb});
  EXPECT_NE(ExitStatus(pid), 0) << Output();
  EXPECT_NE(Output().find("mode 0700"), std::string::npos) << Output();
  EXPECT_TRUE(ObjectsLeft(BaseId()).empty());
  chmod(run.c_str(), 0700);
}

}  // namespace
}  // namespace harbound_test
