// The run directory and the database lock.
#include "server/run_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::string LockPath(const std::string& directory, const std::string& database) {
  return directory + "/" + database + ".lock";
}

// What a killed server of the database may have left in the run directory:
// nothing yet, as the server keeps no shared object or socket there so far.
void RemoveLeftovers(const std::string& /*directory*/, const std::string& /*database*/) {}

}  // namespace

bool RunDirectory(std::string* directory, std::string* error) {
  const char* env = std::getenv("ZAVOR_RUNDIR");
  *directory = env && *env ? env : "/tmp/zavor-" + std::to_string(geteuid());
  if (mkdir(directory->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make the run directory " + *directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(directory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the run directory " + *directory + " is no directory";
    return false;
  }
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    *error = "the run directory " + *directory + " must belong to this user alone (mode 0700)";
    return false;
  }
  return true;
}

bool UsableDatabaseFileName(const std::string& database) {
  return !database.empty() && database != "." && database != ".." &&
         database.find('/') == std::string::npos && database.find('\0') == std::string::npos;
}

DatabaseLock::~DatabaseLock() {
  Release();
}

DatabaseLock::Result DatabaseLock::Take(const std::string& database, int32_t wait_ms,
                                        std::string* error) {
  Release();
  std::string directory;
  if (!UsableDatabaseFileName(database)) {
    *error = "no lock file can be named for the database " + database;
    return kFailed;
  }
  if (!RunDirectory(&directory, error)) return kFailed;
  const std::string path = LockPath(directory, database);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = "cannot lock " + path + ": " + std::strerror(errno);
      close(fd);
      return kFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fd_ = fd;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The id is a help for operators and tests; the lock holds without it.
  }
  RemoveLeftovers(directory, database);
  return kTaken;
}

void DatabaseLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

pid_t DatabaseLockHolder(const std::string& database) {
  std::string directory, error;
  if (!UsableDatabaseFileName(database) || !RunDirectory(&directory, &error)) return 0;
  const int fd = open(LockPath(directory, database).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  return n > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}
