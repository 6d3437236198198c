// tolvek's side of a database server's one-shot requests: "Get Handle"
// (72), which registers tolvek and names the server's process, and
// "Socket Takeover" (73), which gives the server an accepted connection.
// A server that is not running is started when its start type is
// automatic, and the request tried once more.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "client/one_shot.h"
#include "platform/error_numbers.h"

// Composite OS statuses of the calls that fail here.
inline constexpr int32_t HOS_CREATE_PROCESS = 0x60380000;
inline constexpr int32_t HOS_WAIT_IDLE = 0x60390000;
inline constexpr int32_t HOS_OPEN_MAPPING = 0x603A0000;
inline constexpr int32_t HOS_OPEN_PROCESS = 0x60400000;
inline constexpr int32_t HOS_WAIT = 0x603E0000;

// How long an automatic start may take before buffer 0 is ready.
inline constexpr int32_t kAutoStartWaitMs = 60000;

// What tolvek needs of the machine besides the database's storage: where
// the program to start lies (the installation's folder with a "/" at its
// end) and an event that ends a wait for a start (-1: none).
struct HandOverContext {
  std::string install_path;
  int stop = -1;
};

// One request of `record` (Function and inputs filled) to the server of
// `name` (upper-cased in place first); the record holds the answer or the
// failure (Rc, OS status) on return. Functions 71 and 72 start a server
// that is not running when its start type is automatic.
void oneshot_call(local::OneShotRecord* record, std::string* name, const HandOverContext& context);

// Registers with the server of `name`: a pidfd of its process (the caller
// owns it) and its flags, or -1 with the request's code in *rc and flags 0.
int oneshot_register(int32_t* rc, int32_t* flags, std::string* name,
                     const HandOverContext& context);

// How a hand-over ended.
enum class HandOverResult {
  kTaken,    // the server adopted the connection
  kNotSent,  // the connection could not be passed to the server
  kRefused,  // the server answered but adopted nothing
  kUnknown,  // the request got no answer
};

// Gives the connection `socket` to the server of `name`: the socket goes
// over the server's hand-over socket with a token that a "Socket
// Takeover" then names. The caller's descriptor stays its own.
HandOverResult oneshot_take_socket(int socket, std::string* name);
