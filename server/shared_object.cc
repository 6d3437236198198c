/*
 * Makes a shared memory object under a new name (O_EXCL refuses a name that exists), tells whether
 * an existing name belongs to another account, and draws random numbers for new names.
 */
#include "server/shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

void* CreateSharedObject(const std::string& name, size_t bytes) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  void* at = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
    at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close and shm_unlink, which can overwrite errno, so the caller sees the failure
  // of ftruncate or mmap.
  const int error = errno;
  close(fd);
  if (at == MAP_FAILED) {
    shm_unlink(("/" + name).c_str());
    errno = error;
    return nullptr;
  }
  return at;
}

bool HeldByAnotherAccount(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES;
  struct stat st {};
  const bool other = fstat(fd, &st) == 0 && st.st_uid != geteuid();
  close(fd);
  return other;
}

int32_t UnguessableNameNumber() {
  std::random_device source;
  // The remainder runs from 0 to 2^30-1, and adding one makes the result never 0.
  return static_cast<int32_t>(source() % (1u << 30)) + 1;
}
