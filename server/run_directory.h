// The run directory of the machine's servers ($ZAVOR_RUNDIR, else
// /tmp/zavor-<uid>, mode 0700) and the lock a running server holds on
// "<run directory>/<DB>.lock": a second server of the database finds it
// taken; whoever takes it removes what a killed server of the database
// left there. The lock file holds the holder's process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The run directory, made (mode 0700) when missing. False with *error set
// when it cannot be made, is no directory, is not the user's own or is open
// to others.
bool RunDirectory(std::string* directory, std::string* error);

// True when `database` can name a file of the run directory (not empty, no
// "/", not "." or "..").
bool UsableDatabaseFileName(const std::string& database);

class DatabaseLock {
 public:
  enum Result { kTaken, kBusy, kFailed };

  DatabaseLock() = default;
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // Takes the database's lock, waiting at most `wait_ms` for a holder to
  // let it go (0: not at all). kTaken writes this process's id into the
  // file and removes the leftovers; kFailed sets *error.
  Result Take(const std::string& database, int32_t wait_ms, std::string* error);
  // Lets the lock go (the file stays: removing it could let two servers
  // hold locks on two different files of one name).
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The process id written in the database's lock file; 0 when there is
// none.
pid_t DatabaseLockHolder(const std::string& database);

// The database's list of shared memory objects in the run directory
// ("<DB>.objects"): a server notes each object it creates and forgets it
// when it removes it, so that whoever takes the lock next removes exactly
// what a killed server left. Shared memory names are the machine's, not
// the run directory's, so nothing else of that name is touched.
void NoteDatabaseObject(const std::string& database, const std::string& name);
void ForgetDatabaseObject(const std::string& database, const std::string& name);

// Writes `text` to a file of the run directory, made the owner's alone
// (mode 0600) when it is new: appended, or in place of what it held.
// False when it could not be written.
bool WriteRunFile(const std::string& path, const std::string& text, bool append);
