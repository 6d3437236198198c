// The client side of a server's local communication storage: the storage
// opened by its name, and one-shot requests written into buffer 0's record
// under the storage's mutex, the doorbell rung, the response waited for.
// tolvek registers and hands connections over through it; the local
// transport connects through it.
#pragma once

#include <cstdint>
#include <string>

#include "client/local_layout.h"
#include "platform/error_numbers.h"

namespace local {

struct OneShotRecord {
  uint8_t bytes[RECORD_SIZE] = {};
  int32_t get(int32_t offset) const;
  void set(int32_t offset, int32_t value);
  // The record in shared memory is read and written a word at a time with
  // atomic word accesses: the other process, and a dump of buffer 0, read
  // it while it is written.
  void Load(const void* shared);
  // Every word but Rc, which tells the other side when the rest is whole.
  void StoreAllButRc(void* shared) const;
};

class StorageClient {
 public:
  StorageClient() = default;
  ~StorageClient();
  StorageClient(const StorageClient&) = delete;
  StorageClient& operator=(const StorageClient&) = delete;

  // Why an Open failed: no storage of that name (the server is not
  // running), a storage not ready (state other than 3), a layout this
  // client does not speak, anything else (its mutex or response event
  // missing, a map failed).
  enum class Failure { kNone, kMissing, kNotReady, kLayout, kOther };

  // Opens the storage of `database` (upper case) under `id` and its
  // mutex and response event: 0, or ERR_SERVER_REJECTED_CONNECTION_DATABASE when there is none
  // or it is not a ready storage of layout 2 (*error says why, *why too
  // when given).
  int32_t Open(const std::string& database, int32_t id, std::string* error, Failure* why = nullptr);
  void Close();

  // One request: `record` goes in with its Function and inputs (Rc is
  // filled here, Size and Pid when they are 0) and comes back answered. 0 when the server
  // answered (the answer's code is in Rc), else ERR_DATABASE_SERVER_REQUEST_FAILED (the
  // mutex, the doorbell or the response failed or timed out).
  // `keep_doorbell`: the doorbell connection the request rang on is kept
  // open and given back (the connection of a local channel), else closed.
  int32_t Request(OneShotRecord* record, int* keep_doorbell = nullptr);
  // Whether the last Request found no server behind the doorbell (its
  // socket file left by a server that was killed, or gone): the storage
  // is a dead server's.
  bool server_gone() const { return server_gone_; }
  // Whether the last Request gave up waiting for the mutex because the
  // server was no longer ready or there (a wait round passed first).
  bool server_stopped() const { return server_stopped_; }
  // Whether a server answers at the doorbell (a connection made and
  // closed, no ring).
  bool Alive() const;

  // Hands a connected socket to the server: the socket goes over the
  // hand-over socket with a token, then a one-shot 73 names the token.
  // 0 with the answer's Rc in *rc, else ERR_DATABASE_SERVER_REQUEST_FAILED. The caller's
  // descriptor stays open (the server holds its own).
  // `function` 74 hands a pipe connection (a Unix-domain socket) over.
  int32_t HandOver(int fd, int32_t* rc, int32_t function = FN_SOCKET_TAKEOVER);
  // The first step of HandOver alone: the socket sent with a new token
  // (*token); 0, or ERR_DATABASE_SERVER_REQUEST_FAILED when the server's hand-over socket
  // took nothing. AskTakeOver is the second: the one-shot naming it.
  int32_t PassSocket(int fd, uint32_t* token);
  int32_t AskTakeOver(uint32_t token, int32_t* rc, int32_t function = FN_SOCKET_TAKEOVER);

  // Buffer 0's header and the whole mapping's address (null when closed).
  void* header() const { return header_; }
  int32_t buffer_size() const { return buffer_size_; }
  const std::string& doorbell_path() const { return doorbell_; }
  const std::string& database() const { return database_; }
  int32_t id() const { return id_; }

 private:
  void* header_ = nullptr;
  size_t header_bytes_ = 0;
  void* mutex_ = nullptr;
  int32_t* response_ = nullptr;
  int32_t buffer_size_ = 0;
  std::string doorbell_, hand_over_, database_;
  int32_t id_ = 0;
  bool server_gone_ = false;
  bool server_stopped_ = false;
};

// Maps a named shared memory object of `bytes` bytes read-write: its
// address, or null (errno set).
void* MapObject(const std::string& name, size_t bytes);
// Connects a Unix-domain stream socket to `path`: the descriptor (blocking),
// or -1 with errno; EAGAIN when the listener's queue is full (a server that
// takes no connection): the connect never waits.
int ConnectUnix(const std::string& path);
// Whether a server listens at `path` (a connect gets through, or its queue
// is full): a file a killed server left is no one's.
bool SomeoneListens(const std::string& path);
// Whether the other end of the connected socket `fd` is closed (its
// process closed it, or ended).
bool OtherEndClosed(int fd);

}  // namespace local
