// The run directory and the database lock.
#include "server/run_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "client/control_layout.h"

namespace {

std::string LockPath(const std::string& directory, const std::string& database) {
  return directory + "/" + database + ".lock";
}

std::string ObjectsPath(const std::string& directory, const std::string& database) {
  return directory + "/" + database + ".objects";
}

// The names in the database's list of shared memory objects.
std::vector<std::string> ListedObjects(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// True for "ZAVOR8-<kind>-<database>" and "ZAVOR8-<kind>-<database>-<id>",
// the names of a database's socket files.
bool IsObjectOfDatabase(const std::string& name, const std::string& database) {
  const std::string prefix = "ZAVOR8-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos || dash == prefix.size()) return false;
  const std::string rest = name.substr(dash + 1);
  if (rest == database) return true;
  if (rest.size() <= database.size() + 1 || rest.compare(0, database.size(), database) != 0 ||
      rest[database.size()] != '-')
    return false;
  for (size_t i = database.size() + 1; i < rest.size(); ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  return true;
}

// Whether process `pid` runs (a zombie, killed and not yet waited for, is
// no longer running).
bool Running(pid_t pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ||
         (line[end + 2] != 'Z' && line[end + 2] != 'X');
}

// Whether `name` is a control area, or an area's request event, whose
// area a living process other than this one holds (word 9), or one that
// is being made (word 9 not written yet). Area names are the machine's: a
// name this directory's list still holds may have been taken since by a
// server of another run directory, which must keep it.
bool AreaOfTheLiving(const std::string& name) {
  const std::string prefix = "ZAVOR8-ZCS-", event = zcs::RequestEventName(prefix);
  if (name.rfind(prefix, 0) != 0) return false;
  const std::string area = name.rfind(event, 0) == 0 ? prefix + name.substr(event.size()) : name;
  const int fd = shm_open(("/" + area).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  int32_t holder = 0;
  const bool read = pread(fd, &holder, sizeof holder, 4 * zcs::kProcessId) == sizeof holder;
  close(fd);
  // Its maker writes word 9 at once after making it; until then (not
  // sized yet, or 0) the area is another server's in the making.
  if (!read || holder == 0) return true;
  return holder > 0 && holder != getpid() && Running(holder);
}

// What a killed server of the database left: the shared memory objects of
// its list (only those: another run directory's server of a database of
// the same name has objects of the same names) and its socket files (those
// of its list too: a socket named by a digest does not show its database).
void RemoveLeftovers(const std::string& directory, const std::string& database) {
  const std::string list = ObjectsPath(directory, database);
  for (const std::string& name : ListedObjects(list)) {
    if (AreaOfTheLiving(name)) continue;
    shm_unlink(("/" + name).c_str());
    if (name.find('/') == std::string::npos) unlink((directory + "/" + name).c_str());
  }
  unlink(list.c_str());
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsObjectOfDatabase(name, database)) unlink((directory + "/" + name).c_str());
  }
  closedir(dir);
}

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

namespace {

// The database's list of objects changed under an exclusive lock of its own
// (the storage and the control area note and forget from several threads):
// a change lost to another left a removed name listed, which the next start
// removed again when it had become someone else's.
class ListLock {
 public:
  explicit ListLock(const std::string& list)
      : fd_(open((list + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ListLock() {
    if (fd_ >= 0) close(fd_);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  int fd_;
};

}  // namespace

void NoteDatabaseObject(const std::string& database, const std::string& name) {
  std::string directory, error;
  if (!RunDirectory(&directory, &error)) return;
  const std::string list = ObjectsPath(directory, database);
  ListLock lock(list);
  WriteRunFile(list, name + "\n", true);
}

void ForgetDatabaseObject(const std::string& database, const std::string& name) {
  std::string directory, error;
  if (!RunDirectory(&directory, &error)) return;
  const std::string list = ObjectsPath(directory, database);
  ListLock lock(list);
  std::vector<std::string> names = ListedObjects(list);
  std::erase(names, name);
  const std::string fresh = list + ".new";
  std::string text;
  for (const std::string& n : names) text += n + "\n";
  WriteRunFile(fresh, text, false);
  rename(fresh.c_str(), list.c_str());
}

bool WriteRunFile(const std::string& path, const std::string& text, bool append) {
  const int fd = open(path.c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC),
                      0600);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(fd);
  return at == text.size();
}
