// The local transport.
#include "client/local_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "client/status.h"
#include "client/tcp_transport.h"
#include "platform/error_numbers.h"

namespace client {

using local::Word;

LocalTransport::~LocalTransport() {
  Close();
}

int32_t LocalTransport::Open(const std::string& database, int32_t id, int32_t timeout_ms) {
  Close();
  timeout_ms_ = timeout_ms;
  handshaken_ = false;
  local::StorageClient storage;
  std::string error;
  if (storage.Open(database, id, &error) != 0) return ERR_NO_SERVER_CONNECTION;
  local::OneShotRecord record;
  record.set(local::OS_FUNCTION, local::FN_CONNECT);
  int bell = -1;
  if (storage.Request(&record, &bell) != 0) return ERR_NO_SERVER_CONNECTION;
  if (const int32_t rc = record.get(local::OS_RC); rc != 0) {
    if (bell >= 0) close(bell);
    return rc;
  }
  const int32_t size = record.get(local::OS_LOCAL_BSIZE);
  const int32_t k = record.get(local::OS_BSXIX);
  const std::string name = local::ObjectName(local::kCommShmemName, database, id);
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CLOEXEC, 0);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && size > local::CB_HEADER_BYTES && k > 0 &&
      (int64_t{k} + 1) * size <= st.st_size) {
    void* at =
        mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at != MAP_FAILED) {
      map_ = at;
      map_bytes_ = static_cast<size_t>(st.st_size);
    }
  }
  if (fd >= 0) close(fd);
  if (map_ == nullptr) {
    close(bell);
    return ERR_NO_SERVER_CONNECTION;
  }
  buffer_ = static_cast<char*>(map_) + static_cast<size_t>(k) * static_cast<size_t>(size);
  area_ = size - local::CB_HEADER_BYTES;
  index_ = k;
  bell_ = bell;
  return 0;
}

void LocalTransport::Close() {
  if (const int bell = bell_.exchange(-1); bell >= 0) close(bell);
  if (map_ != nullptr) munmap(map_, map_bytes_);
  map_ = nullptr;
  buffer_ = nullptr;
}

int32_t LocalTransport::Fail(int32_t status) {
  Close();
  return status;
}

void LocalTransport::RingServer() {
  auto state = Word(buffer_, local::CB_SERVER_WAKE);
  int32_t now = state.load();
  // Spin mode: a request thread looking at the buffer (1, 3) sees the
  // request by itself; one asleep (2) is woken on the word.
  if (now == local::SERVER_AWAKE || now == local::SERVER_COMPLETE) return;
  if (now == local::SERVER_SLEEPING) {
    if (state.compare_exchange_strong(now, local::SERVER_COMPLETE)) {
      Word(buffer_, local::CB_CLIENT_WAKES).fetch_add(1);
      local::FutexWake(reinterpret_cast<int32_t*>(buffer_ + local::CB_SERVER_WAKE));
      return;
    }
    if (now != local::SERVER_PIPE_MODE) return;
  }
  const char ring = 1;
  Word(buffer_, local::CB_CLIENT_WAKES).fetch_add(1);
  if (send(bell_.load(), &ring, 1, MSG_NOSIGNAL) < 0) {
    // The server's end is gone: the wait for its answer finds it.
  }
}

bool LocalTransport::WaitOwner(int32_t a, int32_t b) {
  auto owner = [this] { return Word(buffer_, local::CB_OWNER).load(); };
  for (;;) {
    int32_t now = owner();
    if (now == a || now == b) return true;
    Word(buffer_, local::CB_CLIENT_WAKE).store(local::WAKE_SLEEPING);
    now = owner();
    if (now == a || now == b) {
      Word(buffer_, local::CB_CLIENT_WAKE).store(local::WAKE_AWAKE);
      return true;
    }
    pollfd p{bell_.load(), POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms_ > 0 ? timeout_ms_ : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char rings[16];
    const ssize_t got = recv(p.fd, rings, sizeof rings, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
    Word(buffer_, local::CB_CLIENT_WAKE).store(local::WAKE_AWAKE);
  }
}

int32_t LocalTransport::Exchange(std::vector<uint8_t>* message) {
  if (bell_.load() < 0 || message->empty()) return ERR_SERVER_NO_REPLY_CONNECTION;
  char* data = buffer_ + local::CB_HEADER_BYTES;
  const uint8_t* from = message->data();
  size_t left = message->size();
  while (left > 0) {
    // The buffer is the client's before a request and once the server has
    // taken the last piece.
    if (!WaitOwner(local::OWNER_CLIENT, local::OWNER_SERVING))
      return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
    const size_t n = std::min(left, static_cast<size_t>(area_));
    std::memcpy(data, from, n);
    Word(buffer_, local::CB_DATA_SIZE).store(static_cast<int32_t>(n));
    Word(buffer_, local::CB_CLIENT_SENDS).fetch_add(1);
    Word(buffer_, local::CB_OWNER).store(local::OWNER_WAITSERV);
    RingServer();
    from += n;
    left -= n;
  }
  std::vector<uint8_t> reply;
  uint32_t length = 0;
  for (;;) {
    if (!WaitOwner(local::OWNER_SERVED, local::OWNER_SERVED))
      return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
    const int32_t n = std::clamp(Word(buffer_, local::CB_DATA_SIZE).load(), 0, area_);
    reply.insert(reply.end(), data, data + n);
    if (length == 0 && reply.size() >= 4 && !ReplyLength(reply.data(), !handshaken_, &length))
      return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
    if (n == 0 || (length != 0 && reply.size() > length))
      return Fail(ERR_SERVER_NO_REPLY_CONNECTION);
    if (length != 0 && reply.size() == length) break;
    // More of it: the piece is taken.
    Word(buffer_, local::CB_OWNER).store(local::OWNER_SERVING);
    RingServer();
  }
  Word(buffer_, local::CB_OWNER).store(local::OWNER_CLIENT);
  *message = std::move(reply);
  handshaken_ = true;
  return 0;
}

int32_t LocalTransport::Cancel() {
  if (!handshaken_ || bell_.load() < 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Word(buffer_, local::CB_CANCEL).store(1);
  RingServer();
  return 0;
}

}  // namespace client
