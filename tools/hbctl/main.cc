// hbctl: the operator's requester. It writes a request into a running
// server's shared control area, sets the area's request event and waits
// for the server to set its own response event:
//
//   hbctl DB stop            the stop's lines, then the answer
//   hbctl DB abort           the server aborts (no answer: it is gone)
//   hbctl DB dump KIND       the dump's status and text
//   hbctl DB cancel ID       cancels the connection of channel id ID
//   hbctl DB logins MODE     enable, disable or ask (or -1, 0, 1)
//   hbctl DB no-users        waits until no user is logged in
//
// Exit status 0 when the server did what was asked, 1 otherwise, 2 for a
// usage error.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "client/control_layout.h"
#include "client/local_layout.h"
#include "client/one_shot.h"

namespace {

constexpr int32_t kAnswerWaitMs = 60000;
// The stop may take its time-out (word 30) and then some.
constexpr int32_t kStopSlackMs = 30000;

constexpr char kUsage[] =
    "usage: hbctl DB stop | abort | dump KIND | cancel ID | logins enable|disable|ask|N "
    "| no-users\n"
    "Writes one request into the control area of the running server of DB (found\n"
    "through the run directory, $ZAVOR_RUNDIR): stop it, abort it, dump KIND,\n"
    "cancel the request of channel ID, set or ask the login mode, or wait until\n"
    "no user is logged in. Exit status 0 when the server did what was asked, 1\n"
    "when it refused, did not answer or is not running, 2 for a usage error.\n";

void Usage() {
  std::fprintf(stderr, "%s", kUsage);
}

// The area's name, as the database's server noted it in the run
// directory; empty when no server of this run directory runs. The plain
// name alone is never tried: a server of the same database name under
// another run directory may hold it.
std::string AreaName(const std::string& database) {
  std::ifstream in(zcs::AreaNameFile(local::RunDirectoryPath(), database));
  std::string name;
  if (in >> name && name.rfind("ZAVOR8-ZCS-", 0) == 0) return name;
  return "";
}

// The response event's name, for the signal handler: a requester stopped
// by a signal removes it too.
char g_event_name[64] = {};

void RemoveEventAndEnd(int) {
  shm_unlink(g_event_name);
  _exit(1);
}

// This process's response event, removed when the requester ends.
class ResponseEvent {
 public:
  ResponseEvent()
      : number_(static_cast<int32_t>(getpid())), name_(zcs::ResponseEventName(number_)) {
    std::snprintf(g_event_name, sizeof g_event_name, "/%s", name_.c_str());
    struct sigaction action {};
    action.sa_handler = RemoveEventAndEnd;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    const int fd = shm_open(g_event_name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(int32_t)) == 0) {
      void* at = mmap(nullptr, sizeof(int32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (at != MAP_FAILED) word_ = static_cast<int32_t*>(at);
    }
    close(fd);
  }
  ~ResponseEvent() { shm_unlink(("/" + name_).c_str()); }
  bool ok() const { return word_ != nullptr; }
  int32_t number() const { return number_; }
  bool Wait(int32_t ms) { return local::EventWait(word_, ms); }

 private:
  int32_t number_;
  std::string name_;
  int32_t* word_ = nullptr;
};

class Area {
 public:
  explicit Area(void* base) : base_(static_cast<char*>(base)) {}
  std::atomic_ref<int32_t> word(int32_t n) { return local::Word(base_, 4 * n); }
  const char* bytes(int32_t offset) const { return base_ + offset; }
  // The message buffer's lines.
  void PrintMessages() {
    const int32_t used = word(zcs::kMessageUsed).load();
    if (used <= 0 || used > zcs::kMessageRoom) return;
    const char* at = bytes(zcs::kMessageByte);
    for (int32_t i = 0; i < used;) {
      const size_t n = strnlen(at + i, static_cast<size_t>(used - i));
      std::printf("%.*s\n", static_cast<int>(n), at + i);
      i += static_cast<int32_t>(n) + 1;
    }
  }

 private:
  char* base_;
};

bool ParseInt(const char* text, int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

int Answered(bool answered, const std::string& what) {
  if (answered) return 0;
  std::fprintf(stderr, "hbctl: no answer to the %s request\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (argc < 3) {
    Usage();
    return 2;
  }
  const std::string database = zcs::Upper(argv[1]);
  const std::string command = argv[2];
  const bool with_value = command == "dump" || command == "cancel" || command == "logins";
  if (argc != (with_value ? 4 : 3)) {
    Usage();
    return 2;
  }
  int32_t value = 0;
  if (command == "logins") {
    const std::string mode = argv[3];
    if (mode == "enable")
      value = 0;
    else if (mode == "disable")
      value = 1;
    else if (mode == "ask")
      value = -1;
    else if (!ParseInt(argv[3], &value)) {
      Usage();
      return 2;
    }
    // The request word is 1000 + the mode: a mode whose word is 0 (no
    // request: the server would never answer) or past a word's range
    // cannot be asked.
    const int64_t word = int64_t{value} + zcs::kLoginBase;
    if (word == 0 || word > INT32_MAX) {
      std::fprintf(stderr, "hbctl: login mode %d cannot be asked\n", value);
      return 2;
    }
  } else if (with_value && (!ParseInt(argv[3], &value) || (command == "dump" && value == 0))) {
    Usage();  // a dump kind of 0 would ask for nothing
    return 2;
  } else if (command == "cancel" && value == 0) {
    std::fprintf(stderr, "hbctl: channel id 0 names no connection\n");
    return 2;
  }

  const std::string name = AreaName(database);
  void* base = name.empty() ? nullptr : local::MapObject(name, zcs::kBytes);
  void* request =
      name.empty() ? nullptr : local::MapObject(zcs::RequestEventName(name), sizeof(int32_t));
  if (base == nullptr || request == nullptr) {
    std::fprintf(stderr, "hbctl: no server of database %s is running\n", database.c_str());
    return 1;
  }
  Area area(base);
  if (std::strncmp(area.bytes(0), zcs::kVersion, sizeof zcs::kVersion) != 0 ||
      area.word(zcs::kMessageCapacity).load() != zcs::kMessageRoom) {
    std::fprintf(stderr, "hbctl: %s is not a control area of this version\n", name.c_str());
    return 1;
  }
  if (area.word(zcs::kState).load() != zcs::kRunning) {
    std::fprintf(stderr, "hbctl: the server of database %s is not running (state %d)\n",
                 database.c_str(), area.word(zcs::kState).load());
    return 1;
  }
  ResponseEvent response;
  if (!response.ok()) {
    std::fprintf(stderr, "hbctl: cannot make the response event\n");
    return 1;
  }
  // The response event's number goes in before the request: the server
  // answers as soon as it sees the request.
  auto ask = [&](int32_t response_word, int32_t request_word, int32_t request_value) {
    area.word(response_word).store(response.number());
    area.word(request_word).store(request_value);
    local::EventSet(static_cast<int32_t*>(request));
  };

  if (command == "stop") {
    ask(zcs::kStartResponse, zcs::kControlRequest, zcs::kStop);
    const int32_t seconds = area.word(zcs::kStopTimeout).load();
    const bool answered = response.Wait(std::max(seconds, 0) * 1000 + kStopSlackMs);
    area.PrintMessages();
    if (answered) std::printf("Server of database %s stopped\n", database.c_str());
    return Answered(answered, command);
  }
  if (command == "abort") {
    const pid_t pid = area.word(zcs::kProcessId).load();
    area.word(zcs::kControlRequest).store(zcs::kAbort);
    local::EventSet(static_cast<int32_t*>(request));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (pid <= 0 || kill(pid, 0) != 0 || area.word(zcs::kState).load() == 4) {
        std::printf("Server of database %s aborted\n", database.c_str());
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Answered(false, command);
  }
  if (command == "dump") {
    ask(zcs::kDumpResponse, zcs::kDumpRequest, value);
    if (!response.Wait(kAnswerWaitMs)) return Answered(false, command);
    const int32_t rc = area.word(zcs::kDumpStatus).load();
    std::printf("Dump status: %d, OS status: %d\n%.*s\n", rc, area.word(zcs::kDumpOsStatus).load(),
                zcs::kDumpTextBytes, area.bytes(zcs::kDumpTextByte));
    return rc == 0 ? 0 : 1;
  }
  if (command == "cancel") {
    ask(zcs::kCancelResponse, zcs::kCancelRequest, value);
    if (!response.Wait(kAnswerWaitMs)) return Answered(false, command);
    const int32_t rc = area.word(zcs::kCancelResult).load();
    std::printf("Cancel result: %d\n", rc);
    return rc == 0 ? 0 : 1;
  }
  if (command == "logins") {
    ask(zcs::kLoginResponse, zcs::kLoginRequest, zcs::kLoginBase + value);
    if (!response.Wait(kAnswerWaitMs)) return Answered(false, command);
    const int32_t mode = area.word(zcs::kLoginMode).load();
    std::printf("Login mode: %d\n", mode);
    return mode == 0 || mode == 1 ? 0 : 1;
  }
  if (command == "no-users") {
    ask(zcs::kNoUsersResponse, zcs::kNoUsersRequest, 1);
    if (!response.Wait(-1)) return Answered(false, command);
    std::printf("No user is connected to database %s\n", database.c_str());
    return 0;
  }
  Usage();
  return 2;
}
