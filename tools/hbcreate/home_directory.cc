// The home directory of a new database. The directory itself is made and
// removed with mkdir and rmdir; the files in it (the unfinished mark too)
// are written, listed and removed through the file system the databank
// files use, so that a test's fault file system sees the same directory the
// databank kernel wrote.
#include "tools/hbcreate/home_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/databank_io.h"
#include "platform/file_system.h"

namespace {

FileSystem& CurrentFileSystem() {
  FileSystem* fs = mdr_install_file_system(nullptr);
  mdr_install_file_system(fs);
  return fs != nullptr ? *fs : PosixFileSystem();
}

// The mark, its text written and synced and its name made durable, so that
// a creation killed at any later point leaves it readable. 0 or an errno.
int WriteMark(FileSystem& fs, const std::string& dir, const std::string& database) {
  const std::string text = database + " " + std::to_string(::getpid()) + "\n";
  int h = -1;
  int err = fs.Open(HomePath(dir, kUnfinishedMark), FileSystem::Create::kCreateNew, true, &h);
  if (err != 0) return err;
  size_t done = 0;
  err = fs.WriteAt(h, 0, text.data(), text.size(), &done);
  if (err == 0 && done != text.size()) err = ENOSPC;
  if (err == 0) err = fs.SyncData(h);
  const int closed = fs.Close(h);
  if (err == 0) err = closed;
  if (err == 0) err = fs.SyncDirectory(dir);
  return err;
}

// The folders above the home that this creation made (the nearest last),
// taken away again with a home removed after a failure.
std::vector<std::string>& MadeParents() {
  static std::vector<std::string> made;
  return made;
}

// Makes the folders above `dir` that do not exist yet. 0 or an errno.
int MakeParents(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string parent = dir;;) {
    const size_t slash = parent.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    parent.resize(slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0) break;
    missing.push_back(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return errno;
    MadeParents().push_back(*it);
  }
  return 0;
}

}  // namespace

std::string HomePath(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool MakeHomeDirectory(const std::string& dir, const std::string& database, bool* made,
                       std::string* error) {
  *made = false;
  FileSystem& fs = CurrentFileSystem();
  if (const int err = MakeParents(dir)) {
    *error = "cannot make the folders above the home directory " + dir + ": " + std::strerror(err);
    RemoveHomeDirectory(dir, false);
    return false;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) {
    *made = true;
  } else {
    const int err = errno;
    std::vector<std::string> names;
    if (err != EEXIST || fs.ListDirectory(dir, &names) != 0 || !names.empty()) {
      *error = "cannot make the home directory " + dir + ": " +
               (err == EEXIST ? std::string("it is not an empty directory") : std::strerror(err));
      return false;
    }
  }
  if (const int err = WriteMark(fs, dir, database)) {
    *error = "cannot write " + HomePath(dir, kUnfinishedMark) + ": " + std::strerror(err);
    RemoveHomeDirectory(dir, *made);
    return false;
  }
  return true;
}

bool FinishHomeDirectory(const std::string& dir) {
  FileSystem& fs = CurrentFileSystem();
  return fs.Remove(HomePath(dir, kUnfinishedMark)) == 0 && fs.SyncDirectory(dir) == 0;
}

bool RemoveHomeDirectory(const std::string& dir, bool made) {
  FileSystem& fs = CurrentFileSystem();
  std::vector<std::string> names;
  bool clean = fs.ListDirectory(dir, &names) == 0;
  for (const std::string& name : names) clean = fs.Remove(HomePath(dir, name)) == 0 && clean;
  if (fs.SyncDirectory(dir) != 0) clean = false;
  if (made && ::rmdir(dir.c_str()) != 0) clean = false;
  // The folders made above it, nearest first.
  std::vector<std::string>& parents = MadeParents();
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) ::rmdir(it->c_str());
  parents.clear();
  return clean;
}

bool ReadUnfinishedMark(const std::string& dir, std::string* database, long* process) {
  database->clear();
  *process = 0;
  std::ifstream in(HomePath(dir, kUnfinishedMark));
  if (!in) return ::access(HomePath(dir, kUnfinishedMark).c_str(), F_OK) == 0;
  std::string name;
  long pid = 0;
  if (in >> name >> pid) {
    *database = name;
    *process = pid;
  }
  return true;
}
