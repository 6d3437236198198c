// The local communication storage of a database server as both sides see
// it: the names of its objects, buffer 0's header and the one-shot record,
// a client buffer's header, and the event words that one side waits on
// alone. The storage is the POSIX shared memory object named by
// kCommShmemName (mode 0600, the server's user alone); the mutex and the
// response event are shared memory objects of their own named in buffer 0;
// the request event is the database's doorbell, a Unix-domain socket of
// the run directory named in buffer 0, on which one byte rings the server
// and whose peer credentials tell the server who rang.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/error_numbers.h"

namespace local {

// Object names: the database's name in upper case and its SharedMemoryId.
inline constexpr char kCommShmemName[] = "ZAVOR8-CommShmem-%s-%d";
inline constexpr char kCommMutexName[] = "ZAVOR8-CommMutex-%s-%d";
inline constexpr char kCommRequestEventName[] = "ZAVOR8-CommRequestEvent-%s-%d";
inline constexpr char kCommResponseEventName[] = "ZAVOR8-CommResponseEvent-%s-%d";
// The socket through which tolvek passes accepted connections (SCM_RIGHTS,
// each with a 4-byte token that a one-shot 73 then names).
inline constexpr char kCommHandOverName[] = "ZAVOR8-CommHandOver-%s-%d";
// Every object of a database begins so (the leftovers of a killed server).
inline constexpr char kObjectPrefix[] = "ZAVOR8-";

// The name with the database and the id put in.
std::string ObjectName(const char* pattern, const std::string& database, int32_t id);
// The run directory ($ZAVOR_RUNDIR, else /tmp/zavor-<uid>); made by the
// server, only looked up here.
std::string RunDirectoryPath();
// The path of the socket file `name` in `directory`. A socket address holds
// at most 107 bytes of path, less than a run directory and a database name
// of 128 characters take: a path that would not fit names its file
// "ZAVOR8-S-" and 16 hexadecimal digits of a 64-bit digest of `name`
// instead. Server and clients derive it alike; the server never takes over
// a path another server listens on (see LocalStorage), so two names of one
// digest cannot reach each other's server.
std::string SocketPath(const std::string& directory, const std::string& name);
// The path of the named pipe `name` ("<run directory>/pipe/", as above).
std::string PipePath(const std::string& name);

// Buffer 0's header: byte offsets.
inline constexpr int32_t H_VERSION = 0;
inline constexpr int32_t H_STATE = 4;
inline constexpr int32_t H_MIN_VERSION = 8;
inline constexpr int32_t H_MUTEX_IN_USE = 12;
inline constexpr int32_t H_MUTEX_NAME_AT = 16;
inline constexpr int32_t H_REQUEST_EVENT_AT = 20;
inline constexpr int32_t H_RESPONSE_EVENT_AT = 24;
inline constexpr int32_t H_RECORD_AT = 28;
inline constexpr int32_t H_RECORD_SIZE = 32;
inline constexpr int32_t MUTEX_NAME_AT = 76;
inline constexpr int32_t REQUEST_EVENT_AT = 254;
inline constexpr int32_t RESPONSE_EVENT_AT = 432;
inline constexpr int32_t RECORD_AT = 612;
inline constexpr int32_t RECORD_SIZE = 204;
inline constexpr int32_t NAME_FIELD_BYTES = 178;  // the response event's field has 180
inline constexpr int32_t HEADER_BYTES = RECORD_AT + RECORD_SIZE;
inline constexpr int32_t LAYOUT_VERSION = 2;
inline constexpr int32_t STORAGE_SETTING_UP = 1;
inline constexpr int32_t STORAGE_READY = 3;

// The one-shot record: byte offsets from its start.
inline constexpr int32_t OS_SIZE = 0;
inline constexpr int32_t OS_FUNCTION = 4;
inline constexpr int32_t OS_RC = 8;
inline constexpr int32_t OS_OS_STATUS = 12;
inline constexpr int32_t OS_PID = 16;
inline constexpr int32_t OS_SHMCOMM = 20;
inline constexpr int32_t OS_SENDEVENT = 24;
inline constexpr int32_t OS_READEVENT = 28;
inline constexpr int32_t OS_PEER = 32;
inline constexpr int32_t OS_LOCAL_BSIZE = 36;
inline constexpr int32_t OS_BSXIX = 40;
inline constexpr int32_t OS_DATA = 44;
inline constexpr int32_t OS_MAX_PIDS = 40;

// One-shot functions.
inline constexpr int32_t FN_CONNECT = 71;
inline constexpr int32_t FN_GET_HANDLE = 72;
inline constexpr int32_t FN_SOCKET_TAKEOVER = 73;
inline constexpr int32_t FN_PIPE_TAKEOVER = 74;
inline constexpr int32_t FN_LOCAL_PIDS = 75;
// A record shorter than RECORD_SIZE is served as this one, which no request
// uses.
inline constexpr int32_t FN_SHORT_RECORD = 51;

// Flags of function 72.
inline constexpr int32_t FLAG_LOCAL = 1;
inline constexpr int32_t FLAG_TCP = 2;
inline constexpr int32_t FLAG_PIPE = 4;

// Rc of a request on its way, never an answer (answers are 0 or negative):
// the server took the request (compared and swapped from ERR_ERROR_CREATING_MAILBOX) and
// serves it; the server writes its answer into the record; the requester
// gave the request up before the server took it, or while it served it
// (compared and swapped from ERR_ERROR_CREATING_MAILBOX or RC_SERVING), and nothing of the
// server's reaches the record any more.
inline constexpr int32_t RC_SERVING = 1;
inline constexpr int32_t RC_ANSWERING = 2;
inline constexpr int32_t RC_ABANDONED = 3;

// OS status groups of the calls that fail here.
inline constexpr int32_t OSG_OPEN_PROCESS = 0x6040;
inline constexpr int32_t OSG_CREATE_MAPPING = 0x6041;
inline constexpr int32_t OSG_CREATE_MUTEX = 0x6042;
inline constexpr int32_t OSG_MAP_VIEW = 0x603B;
inline constexpr int32_t OSG_CREATE_EVENT = 0x602C;
inline constexpr int32_t OSG_SET_EVENT = 0x603F;

// How long a client waits for the mutex and for the server's reply to its
// own request.
inline constexpr int32_t kMutexWaitMs = 60000;
inline constexpr int32_t kReplyWaitMs = 30000;

// A client buffer's header: byte offsets, then the data area.
inline constexpr int32_t CB_VERSION = 0;
inline constexpr int32_t CB_STATE = 4;
inline constexpr int32_t CB_OWNER = 8;
inline constexpr int32_t CB_HEADER_LENGTH = 12;
inline constexpr int32_t CB_PIPE_WRITTEN = 16;
inline constexpr int32_t CB_CLIENT_WAKE = 20;
inline constexpr int32_t CB_CLIENT_PID = 24;
inline constexpr int32_t CB_SERVER_WAKE = 28;
inline constexpr int32_t CB_THREAD_EVENTS = 32;
inline constexpr int32_t CB_REQUEST_THREAD = 36;
inline constexpr int32_t CB_LAST_REQUEST_PIPE = 40;
inline constexpr int32_t CB_CLIENT_SENDS = 44;
inline constexpr int32_t CB_CLIENT_WAKES = 48;
inline constexpr int32_t CB_SERVER_WAKES = 52;
inline constexpr int32_t CB_CLIENT_CLOSED = 56;
inline constexpr int32_t CB_SERVER_CLOSED = 60;
inline constexpr int32_t CB_CANCEL = 64;
inline constexpr int32_t CB_DATA_SIZE = 68;
inline constexpr int32_t CB_HEADER_BYTES = 72;
// Buffer states.
inline constexpr int32_t CB_FREE = 1;
inline constexpr int32_t CB_CONNECTING = 2;
inline constexpr int32_t CB_CONNECTED = 3;
inline constexpr int32_t CB_CLOSING = 4;
// Owners: the client may write; a request (or a piece of one) written;
// the server has it; a reply (or a piece of one) written.
inline constexpr int32_t OWNER_CLIENT = 1;
inline constexpr int32_t OWNER_WAITSERV = 2;
inline constexpr int32_t OWNER_SERVING = 3;
inline constexpr int32_t OWNER_SERVED = 4;
// Wake states of the client.
inline constexpr int32_t WAKE_AWAKE = 1;
inline constexpr int32_t WAKE_SLEEPING = 2;
inline constexpr int32_t WAKE_READY = 3;
// Wake states of the server: in spin mode a request thread stays with the
// channel (1 looking at the buffer, 2 asleep on the word itself, a futex,
// 3 woken by the client); in pipe mode (4) wake-ups come as bytes on the
// doorbell connection.
inline constexpr int32_t SERVER_AWAKE = 1;
inline constexpr int32_t SERVER_SLEEPING = 2;
inline constexpr int32_t SERVER_COMPLETE = 3;
inline constexpr int32_t SERVER_PIPE_MODE = 4;

// Futex wait and wake on a word of a shared mapping (another process's
// futex wake reaches it).
void FutexWait(int32_t* word, int32_t value, int32_t timeout_ms);
void FutexWake(int32_t* word);

// Little-endian words of a mapped buffer, shared with the other process.
inline std::atomic_ref<int32_t> Word(void* base, int32_t offset) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(static_cast<char*>(base) + offset));
}

// An auto-reset event between processes: a futex word in shared memory,
// 1 set, 0 clear. Set wakes one waiter; a wait takes the set state.
void EventSet(int32_t* word);
// True when the event was taken within `timeout_ms` (< 0: no limit).
bool EventWait(int32_t* word, int32_t timeout_ms);

}  // namespace local
