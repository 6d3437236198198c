// The server's local communication storage: the shared memory object of
// N + 1 buffers (buffer 0 the header and the one-shot record, 1..N the
// local clients' buffers), its mutex and response event, the doorbell
// socket on which clients ring, and the hand-over socket through which
// tolvek passes accepted connections. One thread of its own (the local
// control channel's) waits on the doorbell and serves the one-shot
// requests one at a time. Everything is the server's user's alone (shared
// memory 0600, sockets in the 0700 run directory) and is removed at the
// stop; a server that finds the database's lock free removes what a killed
// one left (server/run_directory.cc).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/local_layout.h"
#include "platform/status.h"

namespace local {
struct OneShotRecord;
}

class CommLayer;

inline constexpr int32_t CHANNEL_LOCAL_CONTROL = 6;

// How many SharedMemoryId values a start tries before it gives up (-21018).
inline constexpr int32_t kSharedMemoryIdTries = 64;
// Connections handed over and not yet named by a one-shot 73 that are kept.
inline constexpr size_t kHandOverKept = 64;

// The ENQ/DEQ entry the serving thread attaches to (none: area null). The
// accepts it delivers run the server's event handler, which queues the
// channel under the area's locks: a thread without an entry of its own
// cannot wait there.
struct StorageThreadIndex {
  int32_t* area = nullptr;
  int32_t index = 0;
};

class LocalStorage {
 public:
  LocalStorage() = default;
  ~LocalStorage();
  LocalStorage(const LocalStorage&) = delete;
  LocalStorage& operator=(const LocalStorage&) = delete;

  // `CreateCommStorage`: the objects under the database's SharedMemoryId
  // (the next free one when a name is held elsewhere, stored in the
  // registry), `channels` client buffers unless `local_comm` is
  // "<Disabled>", the control channel (type 6) of `comm`, and the serving
  // thread (attached to `thread_index`); buffer 0's state 3 last. {0, -1},
  // or -21001, -21018 with an OS status, -21024.
  StatusPair Create(const std::string& database, int32_t channels, int32_t comm_buff_size,
                    const std::string& local_comm, CommLayer* comm,
                    StorageThreadIndex thread_index = {});
  // Ends the serving thread and removes every object; idempotent.
  void Release();

  bool created() const { return base_ != nullptr; }
  int32_t buffers() const { return buffers_; }
  int32_t buffer_size() const { return buffer_size_; }
  int32_t id() const { return id_; }
  char* buffer(int32_t k) const { return base_ + static_cast<size_t>(k) * buffer_size_; }
  // The flags one-shot 72 reports.
  int32_t Flags() const;

  // `AllocClientBuffer`: the first free buffer 1..N claimed for `pid`, its
  // header initialised; -1 when none is free. `FreeClientBuffer` frees it.
  int32_t AllocClientBuffer(pid_t pid);
  void FreeClientBuffer(int32_t k);

  // `ServeOneShot` of the record in buffer 0 for the peer that rang on
  // `bell` (its SO_PEERCRED pid and uid), when a request waits there and
  // the peer is still connected.
  // True when the connection became a local channel's (71): the caller
  // lets it go.
  bool ServeOneShot(int bell, pid_t peer_pid, uid_t peer_uid);

  // Tests only: runs on the serving thread once a request is taken (`Rc` 1),
  // before it is copied; `record` is buffer 0's one-shot record.
  std::function<void(char* record)> request_taken_hook;

 private:
  // A shared memory object created: removed at Release, listed for the
  // next server of the database meanwhile.
  void Keep(const std::string& name);
  // The mapping, the mutex's and the response event's objects under `id_`;
  // when one of the names is held elsewhere, what this try made is removed
  // again and errno is EEXIST.
  StatusPair CreateObjects();
  // Whether another account holds a name of the objects of id_.
  bool SquattedObjects() const;
  // Unmaps and removes the shared memory objects made so far.
  void DropObjects();
  // Closes the doorbell and the hand-over socket and removes their files.
  void DropSockets();
  void Run();
  // "Connect": the ringing connection `bell` of `pid` becomes a local
  // channel over a client buffer, whose number and size go into the
  // answer `record`; the code of the answer.
  int32_t Connect(int bell, pid_t pid, local::OneShotRecord* record, bool* taken);
  void AcceptHandOvers();
  void ReadHandOver(int link);
  // The socket handed over with `token`, taken out of the kept ones; -1.
  int TakeHandedOver(uint32_t token);

  std::string database_;
  int32_t id_ = 0;
  int32_t buffers_ = 0;
  int32_t buffer_size_ = 0;
  char* base_ = nullptr;
  size_t bytes_ = 0;
  void* mutex_ = nullptr;
  int32_t* response_ = nullptr;
  std::vector<std::string> shm_names_;  // created, unlinked at Release
  std::vector<std::string> socket_paths_;
  int doorbell_ = -1, hand_over_ = -1, stop_ = -1, epoll_ = -1;
  std::unique_ptr<std::atomic<pid_t>[]> owners_;  // the client buffers' owners, 0 free
  CommLayer* comm_ = nullptr;
  int32_t control_channel_ = -1;
  std::vector<int> hand_over_links_;
  std::vector<std::pair<uint32_t, int>> handed_;  // token, socket; oldest first
  std::thread thread_;
};

// The process's storage (null before the start made it).
LocalStorage* TheLocalStorage();
// The start's `CreateCommStorage` and the stop's release of the process's
// storage.
StatusPair CreateCommStorage(const std::string& database, int32_t channels, int32_t comm_buff_size,
                             const std::string& local_comm, CommLayer* comm,
                             StorageThreadIndex thread_index = {});
void ReleaseCommStorage();
