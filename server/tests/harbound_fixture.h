// harbound as a user runs it, for tests: a real process over a database
// that hbcreate made, in a registry, run directory and HOME of the test's
// own; its output, log file and exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/run_directory.h"
#include "server/tests/temp_registry.h"
#include "test_paths.h"

extern char** environ;

namespace harbound_test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kDb[] = "DEMO";
constexpr auto kLimit = seconds(30);

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// HARBOUND_TEST_WAIT_SCALE (a whole number, default 1) stretches every wait
// of these tests: a sanitizer build on a loaded machine starts a server in
// a minute, not in seconds.
inline int WaitScale() {
  static const int scale = [] {
    const char* text = std::getenv("HARBOUND_TEST_WAIT_SCALE");
    const int n = text != nullptr ? std::atoi(text) : 1;
    return n >= 1 && n <= 100 ? n : 1;
  }();
  return scale;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
  const auto end = std::chrono::steady_clock::now() + limit * WaitScale();
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The severity tag of the message whose text holds `part` (the last header
// line before it), e.g. "<Information>".
inline std::string SeverityOf(const std::string& output, const std::string& part) {
  const size_t at = output.rfind(part);
  if (at == std::string::npos) return "(missing)";
  const size_t open = output.rfind('<', at);
  const size_t close = output.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return "(none)";
  return output.substr(open, close - open + 1);
}

// A SharedMemoryId that no other test case of this process starts from
// (nor one of another process, but for process ids 100000 apart): shared
// memory names are the machine's, and a server of one case, or what it
// left, must never answer another case's clients. Each call takes a block
// of 20 ids, as a name held elsewhere moves a server to the next one.
inline int32_t FreshSharedMemoryId() {
  static std::atomic<int32_t> taken{0};
  return static_cast<int32_t>(getpid() % 100000) * 20000 + taken.fetch_add(1) % 1000 * 20;
}

// Stops `pid` (SIGSTOP) and waits until every thread of it is stopped:
// kill returns once the signal is queued, and a thread that runs on
// meanwhile (under load, for a good while) may still serve what the test
// sends next. False when the process did not stop within the limit.
inline bool SuspendProcess(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  return WaitFor([&] {
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      const std::string stat = ReadFile(task.path() / "stat");
      const size_t name_end = stat.rfind(')');
      if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
      const char state = stat[name_end + 2];
      if (state != 'T' && state != 't') return false;
    }
    return !error;
  });
}

// A Python check of server/tests/data/ run with `arguments`: all it
// printed (its errors too) and its wait status.
inline void RunPythonCheck(const std::string& script, const std::string& arguments, int* status,
                           std::string* said) {
  const std::string command =
      "python3 " HARBOUND_SOURCE_DIR "/server/tests/data/" + script + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) *said += line;
  *status = pclose(pipe);
}

// The bufferpool of a test's server: 18 MB, room for about twenty request
// and background threads. A server left to size it by the machine's memory
// takes a quarter of up to 1 GB and lays out every buffer as it starts:
// two to three seconds of processor time a start, most of what the server
// suites cost. The lines come first in a section, so a test's own win.
inline constexpr char kTestBufferpool[] =
    "Pages2K=dword:2000\nPages16K=dword:400\nPages64K=dword:128\n";

class HarboundProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // A server wendlix started is no child of ours; it holds the lock.
    const pid_t holder = DatabaseLockHolder(kDb);
    DatabaseLock lock;
    std::string error;
    if (holder > 0 && lock.Take(kDb, 0, &error) == DatabaseLock::kBusy) {
      kill(holder, SIGKILL);
      // Taking the lock removes what the killed server left in shared
      // memory (its names are the machine's, not the test's).
      WaitFor([&] { return lock.Take(kDb, 0, &error) != DatabaseLock::kBusy; }, seconds(5));
    }
  }

  fs::path Home() const { return registry_.dir() / "db"; }
  fs::path OutputFile() const { return registry_.dir() / "output"; }
  std::string Output() const { return ReadFile(OutputFile()); }
  std::string Log() const { return ReadFile(Home() / "ZAVOR.LOG"); }

  // DEMO made by hbcreate, with `extra` lines added to its section (it
  // listens on no TCP/IP port unless `extra` names one; its bufferpool is
  // kTestBufferpool unless `extra` sizes it).
  void Create(const std::string& extra = "") {
    const fs::path password = registry_.dir() / "password";
    std::ofstream(password) << "secret\n";
    const pid_t pid = Spawn(HBCREATE_PROGRAM,
                            {"--home", Home().string(), "--password-file", password.string(), kDb});
    ASSERT_EQ(ExitStatus(pid), 0) << Output();
    registry_.Database(kDb, std::string(kTestBufferpool) + "TCPPort=sz:-\n" + extra);
  }

  // Starts a program with its output appended to the output file (so that
  // the processes it starts append there too).
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, OutputFile().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> all_args = {program};
    all_args.insert(all_args.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> all_env = env;
    for (char** e = environ; *e != nullptr; ++e) all_env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : all_env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << program;
    if (rc == 0) children_.push_back(pid);
    return pid;
  }

  pid_t Harbound(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return Spawn(HARBOUND_PROGRAM, args, env);
  }

  // The child's wait status once it ended (within the limit; else it is
  // killed and the test fails).
  int WaitStatus(pid_t pid) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      ADD_FAILURE() << "process " << pid << " did not end; output:\n" << Output();
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::erase(children_, pid);
    return status;
  }
  int ExitStatus(pid_t pid) {
    const int status = WaitStatus(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  std::string StartedLine() const {
    return "Zavor SQL server for database DEMO STARTED at " + Home().string();
  }
  bool WaitStarted(size_t times = 1) {
    return WaitFor([&] { return Count(Output(), StartedLine()) >= times; });
  }
  bool LockFree() {
    DatabaseLock lock;
    std::string error;
    return lock.Take(kDb, 0, &error) == DatabaseLock::kTaken;
  }

  TempRegistry registry_;
  std::vector<pid_t> children_;
};

}  // namespace harbound_test
