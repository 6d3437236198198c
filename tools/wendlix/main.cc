// wendlix: restarts the server of a database after it aborted. The server
// starts it as "wendlix DB" just before it ends; wendlix waits (at most 60
// seconds) until the old server has let the database's lock go, then starts
// "<PathName>harbound DB" in a session of its own, marked as a restart, and
// ends. PathName is the installation's folder; without one, wendlix's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/database_entry.h"
#include "server/registry_access.h"
#include "server/run_directory.h"
#include "server/server_start.h"
#include "server/shell_helpers.h"

namespace {

constexpr int kWaitMilliseconds = 60 * 1000;

constexpr char kUsage[] =
    "usage: wendlix DATABASE\n"
    "Waits (at most 60 s) until the server of the registered DATABASE has ended\n"
    "and starts it again. Exit status 0 once started; 1 when the database is not\n"
    "registered, the old server did not end in time or the start failed; 2 for\n"
    "a usage error.\n";

// Test seam: a shorter wait for the old server.
int WaitMilliseconds() {
  const char* wait = std::getenv("WENDLIX_TEST_WAIT_MS");
  return wait != nullptr && *wait != '\0' ? std::atoi(wait) : kWaitMilliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  // The name as harbound reads it, so that both take the same lock.
  std::string database;
  StatusPair status;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (!ParseServerArgs(&status, &database, argc, argv)) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // A name the registry does not know has no server to restart; its lock
  // file would only be left behind in the run directory.
  if (!IsRegisteredDatabase(database)) {
    std::fprintf(stderr, "wendlix: database %s is not registered\n", database.c_str());
    return 1;
  }
  DatabaseLock lock;
  std::string error;
  const int wait_ms = WaitMilliseconds();
  switch (lock.Take(database, wait_ms, &error)) {
    case DatabaseLock::kTaken:
      break;
    case DatabaseLock::kBusy:
      std::fprintf(stderr,
                   "wendlix: the server of database %s did not end within %d ms; it is not "
                   "restarted\n",
                   database.c_str(), wait_ms);
      return 1;
    case DatabaseLock::kFailed:
      std::fprintf(stderr, "wendlix: %s\n", error.c_str());
      return 1;
  }
  // The new server takes the lock itself.
  lock.Release();
  std::string folder = InstallPath();
  if (folder.empty()) folder = ProgramFolder();
  const std::string program = folder + "harbound";
  const pid_t pid = StartProgram(program, {database}, {"ZAVOR_RESTARTED=1"});
  if (pid < 0) {
    std::perror(("wendlix: cannot start " + program).c_str());
    return 1;
  }
  std::fprintf(stderr, "wendlix: the server of database %s was started again (process %d)\n",
               database.c_str(), static_cast<int>(pid));
  return 0;
}
